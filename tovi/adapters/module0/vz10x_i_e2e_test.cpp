// Module 0 against a bundled machine, through the library alone: it opens its own controllers, reaches their
// registers through the memory BAR or through the window in configuration space, their MSI-X tables through the
// MSI-X BAR, and gives every mapping back at release.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

// Both tests write this register and read it back, each with a pattern of its own.
constexpr UINT32 kVlanFilter = 0x5600;
// The byte offsets of dwords 38 and 39, which the module uses for the window's address and data.
constexpr UINT32 kCsrAddressOffset = 0x98;
constexpr UINT32 kCsrDataOffset = 0x9C;

using Write = tovi_e2e::RegisterWrite;

// Each test starts from a fresh fixture with the machine described by the JSON file. The tests
// look at the machine's event record as well as at the library's answers.
class Module0EndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    Module0EndToEnd() : BundledMachineTest("gbe-module0.json") {}

    void SetUp() override {
        BundledMachineTest::SetUp();
        // The base class sets the machine up first, as the library needs it when it opens.
        // Whatever the opening prints is captured and thrown away.
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }

    // Mapping and unmapping requests to the driver.
    size_t Requests(const std::string& function) const {
        size_t count = 0;
        for (const sim::Event& event : machine_->GetRecord().OfKind("tovi_request")) {
            const std::string& subject = event.subject;
            // Counts subjects that end in the given text and have something in front of it. The
            // slash in "/25" keeps a subject ending in "/125" from matching.
            count += subject.size() > function.size() &&
                     subject.compare(subject.size() - function.size(), function.size(), function) == 0;
        }
        return count;
    }
};

TEST_F(Module0EndToEnd, ItOpensItsOwnControllerAndReachesItsRegistersAndMsixTable) {
    _TOVI_DEVICE_LOCATION location = tovi_test::Slot(3, 0);
    EXPECT_EQ(ToviGetDeviceFamily(&location), 0u);
    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(location, nullptr, &handle, 0), TOVI_SUCCESS);
    EXPECT_EQ(ToviGetMacType(handle), 60u);
    // Type 60 is the lowest of the range that reports an MSI-X window.
    EXPECT_EQ(ToviGetMsixMemorySize(handle), 0x4000u);
    // The register window and the MSI-X table.
    EXPECT_EQ(Requests("/25"), 2u);
    // Drops what initialisation recorded, so that the list compared below holds only this test's
    // own two writes.
    machine_->GetRecord().Clear();

    EXPECT_EQ(ToviWriteMacRegister32(handle, kVlanFilter, 0xA5C3F00D), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, kVlanFilter, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0xA5C3F00Du);
    // Index 3 is a dword index, which is why the machine records the write at byte 0x000C.
    EXPECT_EQ(ToviWriteMsixMemory32(handle, 3, 0x12345678), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMsixMemory32(handle, 3, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(RegisterWrites("0000:03:00.0"),
              (std::vector<Write>{{kVlanFilter, 0xA5C3F00D, "memory"}, {0x000C, 0x12345678, "msix"}}));

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // Matches the two mappings counted after initialisation; one left behind would show here.
    EXPECT_EQ(Requests("/26"), 2u) << "both windows given back";
}

TEST_F(Module0EndToEnd, ThroughTheConfigurationWindowNoBarIsMappedAndTheRegistersStillAnswer) {
    TOVI_ADAPTER_HANDLE handle = nullptr;
    // The flag asks for the configuration window in place of a mapped BAR.
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(4, 0), nullptr, &handle, TOVI_INIT_FLAG_PCI_CSR_IO), TOVI_SUCCESS);
    // Type 64 is the first one above 63, the bound from which every type has this window.
    EXPECT_EQ(ToviGetMacType(handle), 64u);
    // Null here is the expected answer for a valid handle: no memory window stands behind the
    // registers.
    EXPECT_EQ(ToviGetRegisterSetAddress(handle, nullptr), nullptr);
    EXPECT_EQ(Requests("/25"), 0u);
    machine_->GetRecord().Clear();

    EXPECT_EQ(ToviWriteMacRegister32(handle, kVlanFilter, 0x0BADCAFE), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, kVlanFilter, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0BADCAFEu);
    // Address with the enable bit, the value, the address without it; then the read's address pair.
    EXPECT_EQ(ConfigWrites("0000:04:00.0", kCsrAddressOffset),
              (std::vector<UINT32>{0x80005600, 0x00005600, 0x80005600, 0x00005600}));
    // One entry only, because the read puts its offset in the address dword but writes nothing to
    // the data dword.
    EXPECT_EQ(ConfigWrites("0000:04:00.0", kCsrDataOffset), (std::vector<UINT32>{0x0BADCAFE}));
    const std::vector<Write> writes = RegisterWrites("0000:04:00.0");
    // Shows that the pair of configuration writes arrived at the device as a single register
    // write.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, kVlanFilter);
    EXPECT_EQ(writes[0].value, 0x0BADCAFEu);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // Nothing was mapped, so release must not try to give anything back.
    EXPECT_EQ(Requests("/26"), 0u);
}

}  // namespace
