// The "gbe" model's options as a description gives them, and the ones refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/sim_machine.h"

namespace {

std::string Description(const std::string& options, const std::string& memorySize = "0x20000") {
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x7a66",
        "bars": [{"kind": "mem32", "address": "0xf7c00000", "size": ")" +
           memorySize + R"("},
                 {"kind": "mem32", "address": "0xf7e00000", "size": "0x1000"},
                 {"kind": "io", "address": "0xe000", "size": "0x20"}]}],
        "adapters": [{"address": "0000:03:00.0", "model": "gbe", "model_options": )" +
           options + "}]}";
}

TEST(GbeDescription, ALoadedControllerAnswersItsBarAndWindow) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(
        machine, Description(R"({"registers": {"0x0010": "0x200"}, "io_bar": 2, "config": {"command": "0x0003"}})"));
    machine::PortOut32(0xE000, 0x0010);
    EXPECT_EQ(machine::PortIn32(0xE004), 0x200u);
    machine::PortOut32(0xE004, 0x300);
    const auto writes = machine.GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:03:00.0");
    EXPECT_EQ(writes[0].value, 0x10);
}

TEST(GbeDescription, TheFlashBarIsAStoreOfItsOwn) {
    sim::Machine& machine = sim::Reset();
    sim::LoadDescription(machine, Description(R"({"flash_bar": 1, "config": {"command": "0x0002"}})"));
    auto* flash = static_cast<uint8_t*>(machine::MapPhysical(0xF7E00000, 0x1000, true));
    auto* registers = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(registers, nullptr);
    machine::Store32(flash + 0x10, 0xCAFE);
    EXPECT_EQ(machine::Load32(flash + 0x10), 0xCAFEu);
    EXPECT_EQ(machine::Load32(registers + 0x10), 0u);
    machine::UnmapPhysical(flash, 0x1000);
    machine::UnmapPhysical(registers, 0x20000);
    const auto writes = machine.GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x10);
    EXPECT_EQ(writes[0].arguments, std::vector<std::string>{"flash_window"});
}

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
    sim_adapters_test::ExpectRefused(Description("{}", "0x10000"), "0x20000 bytes");
}

}  // namespace
