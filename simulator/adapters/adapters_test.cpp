// The adapters section: a model bound to a described function's memory BAR,
// reached through /dev/mem and the kernel driver alike, and the errors of a
// description that cannot bind one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/generic/sim_generic_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"

namespace {

// The descriptions below spell the same address as text, so a change here has to be made there
// too.
constexpr uint64_t kBar0 = 0xF7C00000;

// One function at 0000:03:00.0, memory decoding on, BAR 0 of 128 KB at
// kBar0, I/O BAR 2; `adapters` as given.
std::string Description(const std::string& adapters) {
    // The bytes at offset 4 are the PCI command register: 06 sets memory decoding (bit 1) and bus
    // mastering (bit 2) and leaves I/O decoding (bit 0) off. The adapters text goes in as it
    // stands, so a case can also pass something that is not an array.
    return R"({"tovi_driver": {"loaded": true},
               "pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x2410",
                        "hex": "06 00", "at": 4,
                        "bars": [{"index": 0, "address": "0xf7c00000", "size": "0x20000"},
                                 {"index": 2, "kind": "io", "address": "0xe000", "size": 32}]}],
               "adapters": )" +
           adapters + "}";
}

// The driver's OS requests (0x801) on one descriptor.
class Driver {
public:
    // An ASSERT macro cannot be used in a constructor, so a failed open is recorded and the test
    // runs on with a negative descriptor.
    Driver() : fd_(machine::Open(sim::ToviDriver::kNode, O_RDONLY)) { EXPECT_GE(fd_, 0); }
    ~Driver() { machine::Close(fd_); }
    // A copy would close the same descriptor a second time.
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // A block of `size` parameter bytes with 8-byte fields at their offsets; the block as answered.
    std::vector<uint8_t> Request(uint64_t function, uint32_t size,
                                 std::initializer_list<std::pair<size_t, uint64_t>> fields) {
        // Offsets count from the start of the block, not from the first parameter byte: Read32
        // asks for 16 parameter bytes and still puts its address at 24.
        std::vector<uint8_t> block = sim_test::DriverRequestBlock(function, size, fields);
        // The request is answered in place, so the same buffer is sent and returned.
        EXPECT_EQ(machine::Ioctl(fd_, 0x801, block.data()), 0);
        return block;
    }
    // Maps `length` bytes at `physical` (function 25): the kernel address.
    uint64_t Map(uint64_t physical, uint64_t length) {
        // The kernel address returned at 24 is the base for the addresses that Read32 and Write32
        // take.
        return Field(Request(25, 40, {{32, physical}, {40, length}}), 24);
    }
    // The address goes in at 24 and the value comes back at 16.
    uint32_t Read32(uint64_t address) { return static_cast<uint32_t>(Field(Request(15, 16, {{24, address}}), 16)); }
    void Write32(uint64_t address, uint32_t value) { Request(21, 24, {{24, address}, {32, value}}); }

private:
    static uint64_t Field(const std::vector<uint8_t>& block, size_t at) {
        uint64_t value = 0;
        // The field at 16 is read as four bytes and the others as eight; reading eight there would
        // mix in the bytes of the next field. The zeroed value keeps the upper half clear.
        std::memcpy(&value, block.data() + at, at == 16 ? 4 : 8);
        return value;
    }
    int fd_;
};

class AdaptersTest : public ::testing::Test {
protected:
    // A fresh machine for each test, so the recorded events that a test counts are its own.
    void SetUp() override { machine_ = &sim::Reset(); }
    sim::Machine* machine_ = nullptr;
};

// Goes back and forth between the physical mapping and the driver's kernel mapping of the same
// BAR. A value written on one side must be read on the other, and a scripted register must advance
// for both together.
TEST_F(AdaptersTest, ADescribedAdapterAnswersTheMappingAndTheDriverAlike) {
    sim::LoadDescription(*machine_, Description(R"([{"address": "0000:03:00.0", "model_options":
        {"registers": {"0x0008": "0x80080783", "0x0010": [1, 2, 3]}}}])"));
    auto* mapped = static_cast<uint8_t*>(machine::MapPhysical(kBar0, 0x20000, true));
    ASSERT_NE(mapped, nullptr);
    Driver driver;
    const uint64_t kernel = driver.Map(kBar0, 0x20000);
    ASSERT_NE(kernel, 0u);

    EXPECT_EQ(machine::Load32(mapped + 8), 0x80080783u);
    EXPECT_EQ(driver.Read32(kernel + 8), 0x80080783u);
    EXPECT_EQ(driver.Read32(kernel + 0x100), 0u) << "never written";
    // One script, read in turn by both, the last value repeating.
    EXPECT_EQ(machine::Load32(mapped + 0x10), 1u);
    EXPECT_EQ(driver.Read32(kernel + 0x10), 2u);
    EXPECT_EQ(machine::Load32(mapped + 0x10), 3u);
    EXPECT_EQ(driver.Read32(kernel + 0x10), 3u);

    machine::Store32(mapped + 0x100, 0xCAFEF00D);
    EXPECT_EQ(driver.Read32(kernel + 0x100), 0xCAFEF00Du);
    // 0x1FFFC is the last register of the 0x20000-byte BAR, so this also covers the end of both
    // mappings.
    driver.Write32(kernel + 0x1FFFC, 0x01020304);
    EXPECT_EQ(machine::Load32(mapped + 0x1FFFC), 0x01020304u);
    // A 16-bit store at 0x0A replaces the upper half of register 8: 0x80080783 becomes 0xBEEF0783.
    machine::Store16(mapped + 0x0A, 0xBEEF);
    EXPECT_EQ(driver.Read32(kernel + 8), 0xBEEF0783u);

    // Three stores were made and three events are expected, so neither the reads nor the values
    // from the description may count as writes.
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 3u);
    // Each event holds the byte offset of the access and its bytes in little-endian order. The
    // 16-bit store appears at 0x0A with two bytes, not as a write of the whole register 8.
    const std::pair<int64_t, std::vector<uint8_t>> expected[] = {
        {0x100, {0x0D, 0xF0, 0xFE, 0xCA}}, {0x1FFFC, {0x04, 0x03, 0x02, 0x01}}, {0x0A, {0xEF, 0xBE}}};
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].subject, "0000:03:00.0");
        EXPECT_EQ(writes[i].value, expected[i].first) << i;
        EXPECT_EQ(writes[i].data, expected[i].second) << i;
    }
}

// BAR 0 is an I/O BAR here, so an entry without "bar" has to pass over it and bind BAR 1.
TEST_F(AdaptersTest, TheDefaultBarIsTheFirstMemoryBar) {
    sim::LoadDescription(*machine_, R"({
        "pci": [{"address": "0000:05:00.0", "vendor": "0x1e7c", "device": "0x2410", "hex": "02 00", "at": 4,
                 "bars": [{"kind": "io", "address": "0xe000", "size": 32},
                          {"kind": "mem32", "address": "0xf0000000", "size": "0x1000"}]}],
        "adapters": [{"address": "0000:05:00.0", "model": "generic", "model_options": {"registers": {"4": 7}}}]
    })");
    // Maps just the four bytes of register 4, the one the description sets to 7.
    void* mapped = machine::MapPhysical(0xF0000004, 4, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(mapped), 7u);
}

// Each case has one fault and the text expected for it, which starts with the path of the faulty
// value. The limits are tried from both sides: 0x20000 is the first offset past the BAR, while
// 0x1fffe is inside it but not a multiple of 4. For the window, dword 4 lies in the standard
// configuration header and dword 64 is one past the 256 bytes of configuration space.
TEST_F(AdaptersTest, RefusesWhatCannotBind) {
    const struct {
        const char* adapters;
        // Often just the beginning of the message, as with "a register lies".
        const char* message;
    } cases[] = {
        {R"([{"address": "0000:03:00.1"}])", "adapters[0].address: no function 0000:03:00.1"},
        {R"([{"address": "03:00.0"}])", "adapters[0]: needs an \"address\""},
        {R"([{}])", "adapters[0]: needs an \"address\""},
        {R"([{"address": "0000:03:00.0", "model": "nic9"}])",
         "adapters[0].model: unknown model \"nic9\" (known: \"gbe\", \"generic\", \"xgbe\")"},
        {R"([{"address": "0000:03:00.0", "bar": 2}])", "adapters[0].bar: BAR 2 is an I/O BAR"},
        {R"([{"address": "0000:03:00.0", "bar": 1}])", "adapters[0].bar: the function has no BAR 1"},
        {R"([{"address": "0000:03:00.0", "bar": 6}])", "adapters[0].bar: the function has no BAR 6"},
        {R"([{"address": "0000:03:00.0"}, {"address": "0000:03:00.0", "bar": 0}])", "adapters[1]: binds BAR 0 twice"},
        {R"([{"address": "0000:03:00.0", "modl": "generic"}])", "adapters[0]: unknown key \"modl\""},
        {R"([{"address": "0000:03:00.0", "model_options": []}])", "adapters[0].model_options: expected an object"},
        {R"([{"address": "0000:03:00.0", "model_options": {"register": {}}}])",
         "adapters[0].model_options: unknown key \"register\""},
        {R"([{"address": "0000:03:00.0", "model_options": {"registers": {"0x0006": 1}}}])",
         "adapters[0].model_options.registers.0x0006: a register lies at a multiple of 4 inside the BAR"},
        {R"([{"address": "0000:03:00.0", "model_options": {"registers": {"0x20000": 1}}}])",
         "adapters[0].model_options.registers.0x20000: a register lies"},
        {R"([{"address": "0000:03:00.0", "model_options": {"registers": {"0x1fffe": 1}}}])",
         "adapters[0].model_options.registers.0x1fffe: a register lies"},
        {R"([{"address": "0000:03:00.0", "model_options": {"registers": {"8": "0x100000000"}}}])",
         "adapters[0].model_options.registers.8: a register holds 32 bits"},
        {R"([{"address": "0000:03:00.0", "model_options": {"registers": {"8": []}}}])",
         "adapters[0].model_options.registers.8: a script needs a value"},
        {R"({"address": "0000:03:00.0"})", "adapters: expected an array"},
        {R"([{"address": "0000:03:00.0", "csr_window": 38}])", "adapters[0].csr_window: expected an object"},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 39}}])",
         "adapters[0].csr_window: needs \"enable_mask\""},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 39, "enable_mask": 1,
                                                         "mask": 1}}])",
         "adapters[0].csr_window: unknown key \"mask\""},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 39, "enable_mask": 0}}])",
         "adapters[0].csr_window: the window needs an enable mask"},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 4, "data_dword": 39, "enable_mask": 1}}])",
         "adapters[0].csr_window: the window's dwords must differ"},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 64, "enable_mask": 1}}])",
         "adapters[0].csr_window: the window's dwords must differ"},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 38, "enable_mask": 1}}])",
         "adapters[0].csr_window: the window's dwords must differ"},
        {R"([{"address": "0000:03:00.0", "csr_window": {"address_dword": 38, "data_dword": 39,
                                                         "enable_mask": "0x100000000"}}])",
         "adapters[0].csr_window.enable_mask: does not fit 32 bits"},
    };
    for (const auto& c : cases) {
        // The cases share one line of code, so the trace tells which of them failed.
        SCOPED_TRACE(c.adapters);
        sim_adapters_test::ExpectRefused(Description(c.adapters), c.message);
    }
}

// A function of `bars` (a JSON list) at 0000:03:00.0, I/O decoding on, with `adapters`.
std::string FunctionWith(const std::string& bars, const std::string& adapters) {
    // The bars are passed as JSON text, so "[]" describes a function with no BAR at all.
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66", "hex": "01 00", "at": 4,
                        "bars": )" +
           bars + R"(}], "adapters": )" + adapters + "}";
}

// The explicit index leaves BAR 0 absent, which the refused case naming bar 0 below depends on.
constexpr char kIoOnly[] = R"([{"index": 2, "kind": "io", "address": "0xe000", "size": 32}])";
// A piece of an entry without its own braces, to be pasted between other keys. Dwords 38 and 39
// are the configuration bytes at 38 * 4 = 0x98 and 0x9C, the offsets used below.
constexpr char kWindow[] = R"("csr_window": {"address_dword": 38, "data_dword": 39, "enable_mask": "0x80000000"})";

// A model that answers through other ways than a memory BAR may go without one, when the entry or the function
// gives it such a way; the generic register file may not.
TEST_F(AdaptersTest, AFunctionWithoutAMemoryBarCarriesAModelReachedOtherwise) {
    const struct {
        const char* name;
        std::string bars;
        std::string adapters;
        // Whether the register is written through the I/O BAR; if not, the window is used.
        bool ports;
    } loads[] = {
        {"I/O BAR and window", kIoOnly,
         std::string(R"([{"address": "0000:03:00.0", "model": "gbe", )") + kWindow + "}]", true},
        {"I/O BAR alone", kIoOnly, R"([{"address": "0000:03:00.0", "model": "gbe"}])", true},
        {"no BAR, the window", "[]", std::string(R"([{"address": "0000:03:00.0", "model": "gbe", )") + kWindow + "}]",
         false},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        // The fixture resets the machine once per test, but each load describes a function at the
        // same address and counts its writes from zero, so every round needs its own reset.
        sim::Machine& machine = sim::Reset();
        sim::LoadDescription(machine, FunctionWith(load.bars, load.adapters));
        const auto function = sim::FindPciFunction(machine, {.bus = 3});
        ASSERT_NE(function, nullptr);
        // Read from the case's own text, so it cannot disagree with the description that was
        // loaded.
        const bool window = load.adapters.find("csr_window") != std::string::npos;
        if (load.ports) {
            // The I/O BAR works as an index and data pair: the register offset goes to the first
            // port and its value through the port 4 bytes on.
            machine::PortOut32(0xE000, 0x0010);
            machine::PortOut32(0xE004, 0x1234);
        } else {
            // Bit 31 is the window's enable mask and the rest selects register 0x10, so the next
            // write to 0x9C lands in that register.
            function->WriteDword(0x98, 0x80000010);
            function->WriteDword(0x9C, 0x1234);
        }
        // Where the value went in through the ports, reading it back here shows that both ways
        // reach the same register. The offset is selected again because the port index is not the
        // window's address dword.
        if (window) {
            function->WriteDword(0x98, 0x80000010);
            EXPECT_EQ(function->ReadDword(0x9C), 0x1234u);
        }
        if (load.ports) {
            // Register 0x10 is still selected from the write to 0xE000.
            EXPECT_EQ(machine::PortIn32(0xE004), 0x1234u);
        }
        // Selecting a register, by port or by window, must not count as a register write; the one
        // event is the write of 0x1234.
        EXPECT_EQ(machine.GetRecord().Count("adapter_register_write"), 1u);
    }

    // The first two entries name no model and so get the generic one, which is refused even with a
    // window. The last case has two entries without a memory BAR on one function, which clash
    // although neither names a BAR.
    const struct {
        std::string bars;
        std::string adapters;
        const char* message;
    } refused[] = {
        {kIoOnly, R"([{"address": "0000:03:00.0"}])", "adapters[0]: the function has no memory BAR"},
        {kIoOnly, std::string(R"([{"address": "0000:03:00.0", )") + kWindow + "}]",
         "adapters[0]: the function has no memory BAR"},
        {"[]", R"([{"address": "0000:03:00.0", "model": "gbe"}])",
         "adapters[0]: the function has no memory BAR, nor an I/O BAR, and the entry no \"csr_window\""},
        {kIoOnly, R"([{"address": "0000:03:00.0", "model": "gbe", "bar": 0}])",
         "adapters[0].bar: the function has no BAR 0"},
        {kIoOnly, R"([{"address": "0000:03:00.0", "model": "gbe", "bar": 2}])", "adapters[0].bar: BAR 2 is an I/O BAR"},
        {kIoOnly, R"([{"address": "0000:03:00.0", "model": "gbe"}, {"address": "0000:03:00.0", "model": "gbe"}])",
         "adapters[1]: binds the function twice"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.adapters);
        sim_adapters_test::ExpectRefused(FunctionWith(c.bars, c.adapters), c.message);
    }
}

// The gigabit controller with its registers behind the memory BAR only, no I/O window beside them.
TEST_F(AdaptersTest, AGbeWithAMemoryBarAndNoIoBar) {
    // Command byte 03 turns on I/O decoding as well as memory decoding, so the silent port at the
    // end is due to the missing I/O BAR and not to a cleared bit.
    sim::LoadDescription(*machine_, R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66",
        "hex": "03 00", "at": 4, "bars": [{"address": "0xf7c00000", "size": "0x20000"}]}],
        "adapters": [{"address": "0000:03:00.0", "model": "gbe", "model_options": {"registers": {"0x0010": 9}}}]})");
    void* mapped = machine::MapPhysical(kBar0 + 0x10, 4, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(mapped), 9u);
    // All ones is what a read returns when no device claims the port.
    EXPECT_EQ(machine::PortIn32(0xE004), 0xFFFFFFFFu) << "no port answers";
}

// Binds from C++ without a description and keeps the returned block, so a test can change
// registers while the mapping is in use.
TEST_F(AdaptersTest, CxxCodeBindsAModelAndKeepsItsBlock) {
    auto function = sim::InstallPciFunction(*machine_, {.bus = 3}, 0x1E7C, 0x2410);
    // A 64-bit memory BAR takes two slots, 0 and 1, so the I/O BAR goes to index 2.
    function->SetBar(0, {.kind = sim::PciBarKind::kMemory64, .address = 0x38'0000'0000, .size = 0x4000});
    function->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = 0xE000, .size = 32});
    // Turns on memory decoding, which a PCI memory BAR needs before it answers.
    function->SetByte(sim::kPciCommandOffset, sim::kPciCommandMemorySpace);
    // BindAdapter returns the common block type; SetRegister needs the concrete model, and the
    // cast gives null if another model was bound.
    auto adapter = std::dynamic_pointer_cast<sim::GenericAdapter>(sim::BindAdapter(*function, 0, "generic"));
    ASSERT_NE(adapter, nullptr);
    // Set after the binding, so the read below proves that the kept block is the one behind the
    // BAR and not a copy.
    adapter->SetRegister(0x20, 0x55);
    void* mapped = machine::MapPhysical(0x38'0000'0020, 4, true);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(machine::Load32(mapped), 0x55u);

    // From C++ the refusals are std::invalid_argument: an I/O BAR, a slot taken by a 64-bit BAR
    // and an unknown model name.
    EXPECT_THROW(sim::BindAdapter(*function, 2, "generic"), std::invalid_argument);
    EXPECT_THROW(sim::BindAdapter(*function, 1, "generic"), std::invalid_argument) << "the upper half of BAR 0";
    EXPECT_THROW(sim::BindAdapter(*function, 0, "nic9"), std::invalid_argument);
}

// The window over the registers in configuration space, as the driver's
// configuration requests and the sysfs file reach it.
TEST_F(AdaptersTest, TheConfigurationWindowShowsTheBarsRegisterFile) {
    sim::LoadDescription(*machine_, Description(R"([{"address": "0000:03:00.0",
        "model_options": {"registers": {"0x0008": "0x80080783"}},
        "csr_window": {"address_dword": 38, "data_dword": 39, "enable_mask": "0x80000000"}}])"));
    // Bus 3 with the other fields left at zero is 0000:03:00.0, the function described above.
    const auto function = sim::FindPciFunction(*machine_, {.bus = 3});
    ASSERT_NE(function, nullptr);
    auto* mapped = static_cast<uint8_t*>(machine::MapPhysical(kBar0, 0x20000, true));
    ASSERT_NE(mapped, nullptr);

    // 0x98 is dword 38, the window's address. Bit 31 enables the window and the low bits select
    // register 8, which dword 39 at 0x9C then shows.
    function->WriteDword(0x98, 0x80000008);
    EXPECT_EQ(function->ReadDword(0x9C), 0x80080783u);
    function->WriteDword(0x9C, 0x12345678);
    EXPECT_EQ(machine::Load32(mapped + 8), 0x12345678u) << "one register file";
    // The third argument picks the bytes to write: 0x02 is byte 1 alone, so 0x12345678 becomes
    // 0x1234AB78 and the zero bytes of the value are ignored.
    function->WriteDword(0x9C, 0x0000AB00, 0x02);
    EXPECT_EQ(machine::Load32(mapped + 8), 0x1234AB78u) << "a byte of the register";
    // The other direction: a store through the BAR must be visible through the window.
    machine::Store32(mapped + 0x100, 0xCAFEF00D);
    function->WriteDword(0x98, 0x80000100);
    EXPECT_EQ(function->ReadDword(0x9C), 0xCAFEF00Du);

    // Enable cleared: the data dword is plain storage and the register stays.
    function->WriteDword(0x98, 0x00000100);
    // With bit 31 clear this stays in configuration space, so register 0x100 must keep its old
    // value although the address dword still holds its offset.
    function->WriteDword(0x9C, 0x11111111);
    EXPECT_EQ(function->ReadDword(0x9C), 0x11111111u);
    EXPECT_EQ(machine::Load32(mapped + 0x100), 0xCAFEF00Du);

    // The sysfs file reaches the window alike.
    {
        const int fd = machine::Open("/sys/bus/pci/devices/0000:03:00.0/config", O_RDWR);
        ASSERT_GE(fd, 0);
        // 0x80000008 in little-endian order: the window is enabled again and register 8 selected.
        const uint8_t address[] = {0x08, 0x00, 0x00, 0x80};
        EXPECT_EQ(machine::Seek(fd, 0x98, SEEK_SET), 0x98);
        // The write moves the file position from 0x98 to 0x9C, so the read below takes the data
        // dword without another seek.
        EXPECT_EQ(machine::Write(fd, address, sizeof address), 4);
        uint8_t data[4] = {};
        EXPECT_EQ(machine::Read(fd, data, sizeof data), 4);
        // Register 8 still holds 0x1234AB78 from the single-byte write, here in little-endian
        // order.
        EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0x78, 0xAB, 0x34, 0x12}));
        machine::Close(fd);
    }

    // Writes through the window are the model's writes, at the register's offset.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
    for (const auto& event : machine_->GetRecord().OfKind("adapter_register_write")) {
        writes.emplace_back(event.value, event.data);
    }
    // The single-byte write appears at 0x09 with one byte, and the store through the BAR stands
    // beside the window's writes. The 0x11111111 written with the window disabled is absent,
    // because it never reached a register.
    EXPECT_EQ(writes, (std::vector<std::pair<int64_t, std::vector<uint8_t>>>{
                          {0x08, {0x78, 0x56, 0x34, 0x12}}, {0x09, {0xAB}}, {0x100, {0x0D, 0xF0, 0xFE, 0xCA}}}));
    // Six WriteDword calls and one write to the sysfs file. Those that went on to a register are
    // counted as configuration writes as well.
    EXPECT_EQ(machine_->GetRecord().OfKind("pci_config_write").size(), 7u);
}

// Tries the conditions of BindCsrWindow one at a time, with the remaining arguments valid, so each
// refusal has a single cause.
TEST_F(AdaptersTest, CxxCodeRefusesAWindowWithoutItsParts) {
    auto function = sim::InstallPciFunction(*machine_, {.bus = 3}, 0x1E7C, 0x2410);
    function->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kBar0, .size = 0x1000});
    const auto block = sim::BindAdapter(*function, 0, "generic");
    EXPECT_THROW(sim::BindCsrWindow(*function, nullptr, {38, 39, 1}), std::invalid_argument);
    // Dword 15 is the last of the standard 64-byte configuration header, which a window may not
    // cover.
    EXPECT_THROW(sim::BindCsrWindow(*function, block, {15, 39, 1}), std::invalid_argument);
    EXPECT_THROW(sim::BindCsrWindow(*function, block, {38, 39, 0}), std::invalid_argument);
    // The outermost dwords allowed, bytes 0x40 to 0x43 and 0xFC to 0xFF. It also shows that the
    // refusals before it do not block a later binding.
    EXPECT_NO_THROW(sim::BindCsrWindow(*function, block, {16, 63, 1}));
}

// Needs no machine, since it looks at the list of models alone.
TEST(AdapterModels, EachNameOnce) {
    const auto names = [](const std::vector<sim::AdapterModel>& models) {
        std::vector<std::string> out;
        for (const auto& model : models) out.emplace_back(model.name);
        return out;
    };
    // The names go in unsorted and must come out in order.
    EXPECT_EQ(names(sim::CheckedModels({{.name = "b"}, {.name = "a"}})), (std::vector<std::string>{"a", "b"}));
    // The two equal names are not neighbours in the input, so comparing adjacent entries before
    // sorting would miss them. A duplicate is a std::logic_error, unlike the std::invalid_argument
    // for bad values.
    EXPECT_THROW(sim::CheckedModels({{.name = "a"}, {.name = "b"}, {.name = "a"}}), std::logic_error);
    ASSERT_TRUE(sim::FindAdapterModel("generic"));
    // An unknown name gives an empty result instead of an exception; the adapters section turns
    // that into its own message with the known names.
    EXPECT_FALSE(sim::FindAdapterModel("nic9"));
}

}  // namespace
