// Module 3 against a bundled machine, through the library alone: it opens its own controllers, reaches their
// registers through the memory BAR, the I/O ports or the window in configuration space and the MSI-X table through
// its BAR, resets them, and gives every mapping back at release.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

// The tests write this register and read it back, so a value must return unchanged through the
// library and also appear in the machine's own record.
constexpr UINT32 kVlanFilter = 0x5600;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kDriverLoaded = 0x10000000;
// A register access through configuration space takes two steps: the register's address goes to
// this offset, then its value passes through the data offset below.
constexpr UINT32 kCsrAddressOffset = 0x98;
constexpr UINT32 kCsrDataOffset = 0x9C;

constexpr const char* kVZ412 = "0000:04:00.0";
constexpr const char* kVZ402 = "0000:05:00.0";
constexpr const char* kVZ403 = "0000:06:00.0";

using Write = tovi_e2e::RegisterWrite;

class Module3EndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Module3EndToEnd() : BundledMachineTest("xgbe-module3.json") {}

    // The base class sets up first. What ToviInitializeOs prints is captured and dropped to keep
    // it out of the test log. A failed assertion here keeps the test body from running.
    void SetUp() override {
        BundledMachineTest::SetUp();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // Opens function 0 on the given bus. A failure is only recorded here and may leave the handle
    // null, so each caller asserts on the handle before using it.
    TOVI_ADAPTER_HANDLE Open(unsigned bus, UINT32 flags) {
        TOVI_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(bus, 0), nullptr, &handle, flags), TOVI_SUCCESS);
        return handle;
    }
    // The driver's mapping (25) or unmapping (26) requests.
    size_t Requests(unsigned function) const {
        // Counts the events since the last Clear whose subject is "0x801/" plus the number, so 25
        // matches "0x801/25". Each comparison adds 0 or 1.
        size_t count = 0;
        for (const sim::Event& event : machine_->GetRecord().OfKind("tovi_request")) {
            count += event.subject == "0x801/" + std::to_string(function);
        }
        return count;
    }
    void Clear() { machine_->GetRecord().Clear(); }
};

TEST_F(Module3EndToEnd, AVZ412OpensWithTheDriverLoadedAndReachesItsRegistersAndMsixTable) {
    _TOVI_DEVICE_LOCATION location = tovi_test::Slot(4, 0);
    EXPECT_EQ(ToviGetDeviceFamily(&location), 3u);
    // The low two bits of 0x80000000 are zero, so the fill keeps the memory register path, and the
    // writes checked below are recorded as "memory".
    TOVI_ADAPTER_HANDLE handle = Open(4, 0x80000000);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToviGetMacType(handle), 0x30002u);
    EXPECT_EQ(Requests(25), 2u) << "the register window and the MSI-X table";
    const std::vector<Write> loaded = RegisterWrites(kVZ412, kCtrlExt);
    ASSERT_FALSE(loaded.empty());
    // The register may be written several times while opening, so the last write decides whether
    // the bit is left set.
    EXPECT_NE(loaded.back().value & kDriverLoaded, 0u);
    Clear();

    EXPECT_EQ(ToviWriteMacRegister32(handle, kVlanFilter, 0xA5C3F00D), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, kVlanFilter, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xA5C3F00Du);
    // The index counts 32-bit words: entry 3 is byte 3 * 4 = 0x0C, the offset at which the
    // machine's record is checked below.
    EXPECT_EQ(ToviWriteMsixMemory32(handle, 3, 0x12345678), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMsixMemory32(handle, 3, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(RegisterWrites(kVZ412, kVlanFilter), (std::vector<Write>{{kVlanFilter, 0xA5C3F00D, "memory"}}));
    EXPECT_EQ(RegisterWrites(kVZ412, 0x000C), (std::vector<Write>{{0x000C, 0x12345678, "msix"}}));

    EXPECT_EQ(ToviResetAdapter(handle), TOVI_SUCCESS);
    // Clearing after the reset leaves only the release's own writes and unmappings to be counted.
    Clear();
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    EXPECT_EQ(Requests(26), 2u) << "both windows given back";
    const std::vector<Write> unloaded = RegisterWrites(kVZ412, kCtrlExt);
    ASSERT_FALSE(unloaded.empty());
    EXPECT_EQ(unloaded.back().value & kDriverLoaded, 0u);

    // Opened again, for its ports: the registers are reached through them.
    handle = Open(4, 0x2);
    ASSERT_NE(handle, nullptr);
    // This also drops the first release's two unmappings, so the 2 expected at the end belongs to
    // the second release alone.
    Clear();
    EXPECT_EQ(ToviWriteMacRegister32(handle, kVlanFilter, 0x0BADCAFE), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMacRegister32(handle, kVlanFilter, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0BADCAFEu);
    EXPECT_EQ(RegisterWrites(kVZ412, kVlanFilter), (std::vector<Write>{{kVlanFilter, 0x0BADCAFE, "io"}}));
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // Choosing the ports changes how registers are reached, but there are still two windows to
    // give back.
    EXPECT_EQ(Requests(26), 2u);
}

TEST_F(Module3EndToEnd, AVZ402OpenedThroughItsConfigurationWindowMapsNothing) {
    TOVI_ADAPTER_HANDLE handle = Open(5, 0x1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToviGetMacType(handle), 0x30003u);
    EXPECT_EQ(Requests(25), 0u);
    // The probe of EERD through the window: 0x19, then 0xFFFF * 4 + 9 once it reported done with 0xFFFF on top.
    const std::vector<UINT32> probe = ConfigWrites(kVZ402, kCsrDataOffset);
    // Asserted rather than expected, because the two lines below index the vector.
    ASSERT_GE(probe.size(), 2u);
    EXPECT_EQ(probe[0], 0x19u);
    EXPECT_EQ(probe[1], 0x40005u);
    // The first address written is register 0x10014 with the enable bit, 0x80000000, added.
    EXPECT_EQ(ConfigWrites(kVZ402, kCsrAddressOffset).front(), 0x80010014u);
    Clear();

    EXPECT_EQ(ToviWriteMacRegister32(handle, kVlanFilter, 0x0BADCAFE), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, kVlanFilter, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0BADCAFEu);
    // Address with the enable bit, the value, the address without it; then the read's address pair.
    EXPECT_EQ(ConfigWrites(kVZ402, kCsrAddressOffset),
              (std::vector<UINT32>{0x80005600, 0x00005600, 0x80005600, 0x00005600}));
    // One entry only: the read fetches its value from the data offset and writes nothing there.
    EXPECT_EQ(ConfigWrites(kVZ402, kCsrDataOffset), (std::vector<UINT32>{0x0BADCAFE}));
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    EXPECT_EQ(Requests(26), 0u);
}

TEST_F(Module3EndToEnd, AVZ403ReachesTheUpperHalfOfItsLargerWindow) {
    TOVI_ADAPTER_HANDLE handle = Open(6, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ToviGetMacType(handle), 0x30004u);
    Clear();
    // Offset 0x20000 lies 128 KiB into the window, so the access succeeds only if the larger
    // length was mapped for this type.
    EXPECT_EQ(ToviWriteMacRegister32(handle, 0x20000, 0x600DF00D), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, 0x20000, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x600DF00Du);
    EXPECT_EQ(RegisterWrites(kVZ403, 0x20000), (std::vector<Write>{{0x20000, 0x600DF00D, "memory"}}));
    EXPECT_EQ(ToviResetAdapter(handle), TOVI_SUCCESS);
    Clear();
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // One window is given back here, against two for the VZ412 above.
    EXPECT_EQ(Requests(26), 1u);
}

}  // namespace
