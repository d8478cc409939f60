// The "gbe" model's options as a description gives them, and the ones refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/sim_machine.h"

namespace {

// 0000:03:00.0 with memory BARs 0 (`memorySize` bytes) and 1 and I/O BAR 2, with `entries` as its adapters.
std::string WithEntries(const std::string& entries, const std::string& memorySize = "0x20000") {
    // The raw literal breaks off inside the quotes of the size and again before the adapters'
    // value. Both arguments are pasted in as they are, so entries must be a complete JSON array.
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66",
        "bars": [{"kind": "mem32", "address": "0xf7c00000", "size": ")" +
           memorySize + R"("},
                 {"kind": "mem32", "address": "0xf7e00000", "size": "0x10000"},
                 {"kind": "io", "address": "0xe000", "size": "0x20"}]}],
        "adapters": )" +
           entries + "}";
}

// The function of WithEntries with one "gbe" of `options`.
std::string Description(const std::string& options, const std::string& memorySize = "0x20000") {
    // The options are the text of one whole JSON object; "{}" gives a model with no options.
    return WithEntries(R"([{"address": "0000:03:00.0", "model": "gbe", "model_options": )" + options + "}]",
                       memorySize);
}

TEST(GbeDescription, ALoadedControllerAnswersItsBarAndWindow) {
    sim::Machine& machine = sim::Reset();
    // Command 0x0003 sets the I/O space bit and the memory space bit; BAR 2 is the I/O BAR at
    // 0xE000.
    sim::LoadDescription(
        machine, Description(R"({"registers": {"0x0010": "0x200"}, "io_bar": 2, "config": {"command": "0x0003"}})"));
    // The window's first dword selects a register and the one four bytes on carries its data:
    // 0x0010 goes to 0xE000, then 0xE004 reads the described 0x200.
    machine::PortOut32(0xE000, 0x0010);
    EXPECT_EQ(machine::PortIn32(0xE004), 0x200u);
    machine::PortOut32(0xE004, 0x300);
    // Selecting a register through 0xE000 leaves no such record, so the data write is the single
    // one. Its value is the register's offset, 0x10, and not the 0x300 written.
    const auto writes = machine.GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:03:00.0");
    EXPECT_EQ(writes[0].value, 0x10);
}

// The flash window's and the MSI-X table's BARs: each a store of its own, which a device reset leaves, recorded on its
// own path.
TEST(GbeDescription, TheWindowBarsAreStoresOfTheirOwn) {
    for (const char* key : {"flash_bar", "msix_bar"}) {
        SCOPED_TRACE(key);
        // A fresh machine for each key, so the record checked at the end holds this round's writes
        // alone.
        sim::Machine& machine = sim::Reset();
        sim::LoadDescription(machine,
                             Description(std::string(R"({")") + key + R"(": 1, "config": {"command": "0x0002"}})"));
        // Maps the first 0x1000 bytes of BAR 1, while the registers' BAR 0 is mapped whole.
        auto* window = static_cast<uint8_t*>(machine::MapPhysical(0xF7E00000, 0x1000, true));
        auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
        ASSERT_NE(window, nullptr);
        ASSERT_NE(registers, nullptr);
        // 0xFFC is the last dword of the mapped part.
        EXPECT_EQ(machine::Load32(window + 0xFFC), 0u) << "zero at start";
        machine::Store32(window + 0x10, 0xCAFE);
        EXPECT_EQ(machine::Load32(window + 0x10), 0xCAFEu);
        // The same offset, 0x10, is read in the other BAR: a store shared by both would show
        // 0xCAFE here.
        EXPECT_EQ(machine::Load32(registers + 0x10), 0u) << "not the register file";
        machine::Store32(registers + 0x0000, sim::gbe::kCtrlReset);
        EXPECT_EQ(machine::Load32(window + 0x10), 0xCAFEu) << "a device reset leaves it";
        machine::UnmapPhysical(window, 0x1000);
        machine::UnmapPhysical(registers, 0x20000);
        std::vector<std::pair<int64_t, std::vector<std::string>>> writes;
        // Keeps the offset and the arguments of each write; the data written isn't compared.
        for (const auto& write : machine.GetRecord().OfKind("adapter_register_write")) {
            writes.emplace_back(write.value, write.arguments);
        }
        const std::string path = std::string(key) == "flash_bar" ? "flash_window" : "msix";
        // The order counts: first the window's write, with its path as the argument, then the CTRL
        // write, which came through the registers' own BAR and names no path.
        EXPECT_EQ(writes, (std::vector<std::pair<int64_t, std::vector<std::string>>>{{0x10, {path}}, {0x0000, {}}}));
    }
}

// The first two cases clash inside one entry, between a window and the parallel flash. The last
// two clash between entries in both orders, and the later entry, adapters[1], is the one blamed.
TEST(GbeDescription, AWindowBarTakenTwiceIsRefused) {
    const struct {
        const char* entries;
        const char* message;
    } cases[] = {
        {R"([{"address": "0000:03:00.0", "model": "gbe", "model_options": {"msix_bar": 1},
              "parallel_flash": {"bar": 1, "id": "0xBFD5"}}])",
         "adapters[0]: binds BAR 1 twice"},
        {R"([{"address": "0000:03:00.0", "model": "gbe", "model_options": {"flash_bar": 1},
              "parallel_flash": {"bar": 1, "id": "0xBFD5"}}])",
         "adapters[0]: binds BAR 1 twice"},
        {R"([{"address": "0000:03:00.0", "bar": 1},
             {"address": "0000:03:00.0", "bar": 0, "model": "gbe", "model_options": {"msix_bar": 1}}])",
         "adapters[1]: binds BAR 1 twice"},
        {R"([{"address": "0000:03:00.0", "model": "gbe", "model_options": {"msix_bar": 1}},
             {"address": "0000:03:00.0", "bar": 1}])",
         "adapters[1]: binds BAR 1 twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        sim_adapters_test::ExpectRefused(WithEntries(c.entries), c.message);
    }
}

// The power state in configuration dword 51 is the pci entry's: the model, its window and its resets leave it.
TEST(GbeDescription, ThePowerStateDwordIsThePciEntrys) {
    sim::Machine& machine = sim::Reset();
    // Offsets follow from the dword numbers times 4: the window's address dword 38 is 0x98, its
    // data dword 39 is 0x9C, and dword 51 is 0xCC. The config words are given too, so the check
    // covers them as well.
    sim::LoadDescription(machine, R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66",
        "bars": [{"kind": "mem32", "address": "0xf7c00000", "size": "0x20000"},
                 {"kind": "io", "address": "0xe000", "size": "0x20"}],
        "capabilities": [{"id": 1, "length": 8}], "dwords": {"0xCC": "0x3"}}],
        "adapters": [{"address": "0000:03:00.0", "model": "gbe",
                      "model_options": {"registers": {"0x0010": "0x200"},
                                        "config": {"header_type": "0x80", "command": "0x0003",
                                                   "pcix_command": "0x000C"}},
                      "csr_window": {"address_dword": 38, "data_dword": 39, "enable_mask": "0x80000000"}}]})");
    const auto function = sim::FindPciFunction(machine, {.bus = 3});
    ASSERT_NE(function, nullptr);
    // Read before any window access, so this shows that loading the model and its config words
    // kept the 3.
    EXPECT_EQ(function->ReadDword(0xCC), 3u);
    // Bit 31 enables the window and the low bits select the register, so this pair writes 5 to
    // 0x0010. The next pair selects CTRL at 0x0000 and writes the reset bit.
    function->WriteDword(0x98, 0x80000010);
    function->WriteDword(0x9C, 5);
    function->WriteDword(0x98, 0x80000000);
    function->WriteDword(0x9C, sim::gbe::kCtrlReset);
    // The window still points at CTRL after the reset write, so 0x0010 has to be selected again
    // before the read.
    function->WriteDword(0x98, 0x80000010);
    // The described 0x200 is back in place of the 5, which proves that the reset took place;
    // without that, the next check would say nothing.
    EXPECT_EQ(function->ReadDword(0x9C), 0x200u) << "the device reset";
    EXPECT_EQ(function->ReadDword(0xCC), 3u) << "a device reset leaves it";
    // State 0 in the low two bits is D0, and 3 is D3hot.
    function->WriteDword(0xCC, 0);
    EXPECT_EQ(function->ReadDword(0xCC), 0u) << "a write to D0 is kept";
}

// Each message is a piece that the error text must contain, often just the key at fault. The
// number cases sit on or just past a limit: 0x0002 is misaligned, 0x20000 is the first offset
// beyond the registers, and 0x100000000 is one more than 32 bits hold. BAR 4 is in range but not
// among the function's BARs, while 6 fails the range check itself.
TEST(GbeDescription, RefusesBadOptions) {
    const struct {
        const char* options;
        const char* message;
    } cases[] = {
        {R"({"mac_type": 3})", "mac_type"},
        {R"({"registers": {"0x0002": 1}})", "multiple of 4 below 0x20000"},
        {R"({"registers": {"0x20000": 1}})", "multiple of 4 below 0x20000"},
        {R"({"registers": {"0x0010": "0x100000000"}})", "at most"},
        {R"({"registers": {"0x0010": []}})", "a list of values"},
        {R"({"registers": {"0x0010": {"mask": 1}}})", "mask"},
        {R"({"registers": {"0x0010": {"change": {"to": 1}}}})", "needs \"bits\""},
        {R"({"registers": {"0x0010": {"change": {"bits": 1, "on_write": {"register": 0}}}}})", "needs \"register\""},
        {R"({"registers": {"0x0010": {"change": {"bits": 1, "on_write": {"register": 0, "bits": 0}}}}})", "not 0"},
        {R"({"gio_master_disable": {"reads": 3}})", "reads"},
        {R"({"io_bar": 0})", "not an I/O BAR"},
        {R"({"flash_bar": 2})", "not a memory BAR"},
        {R"({"flash_bar": 0})", "the registers' own BAR"},
        {R"({"flash_window": {}})", "needs \"flash_bar\""},
        {R"({"msix_bar": 0})", "msix_bar: the registers' own BAR"},
        {R"({"msix_bar": 2})", "msix_bar: not a memory BAR"},
        {R"({"msix_bar": 4})", "msix_bar: not a memory BAR"},
        {R"({"msix_bar": 6})", "msix_bar: at most 5"},
        {R"({"flash_bar": 1, "msix_bar": 1})", "msix_bar: another window's BAR"},
        {R"({"config": {"command": "0x10000"}})", "at most"},
        {R"({"semaphores": {"swsm": {}}})", "swsm"},
        {R"({"semaphores": {"smbi": {"held_us": 5, "held_forever": true}}})", "exclude each other"},
        {R"({"semaphores": {"smbi": {"held_us": "0x100000000000000"}}})", "held_us: at most"},
        {R"({"registers": {"0x0010": {"change": {"bits": 1, "after_us": "0x100000000000000"}}}})", "after_us: at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        sim_adapters_test::ExpectRefused(Description(c.options), c.message);
    }
    // The options are empty here, so the refusal can come from the BAR's size alone.
    sim_adapters_test::ExpectRefused(Description("{}", "0x10000"), "0x20000 bytes");
}

}  // namespace
