// One adapter opened and closed from a bundled machine description, as a
// program of the library would: start-up, the adapter taken from its
// network driver, a register written and read through the adapter's own
// slots, the adapter given back, shut-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

constexpr UINT32 kRegister = 0x100;
constexpr UINT32 kValue = 0xA5C3F00D;

class AdapterEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = &sim::Reset();
        tovicodes_testing::ResetState();
        tovimodules_testing::ResetState();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
        sim::LoadDescriptionFile(*machine_, ZELM_TOVI_MACHINES "/adapter-basic.json");
    }
    void TearDown() override {
        if (Global_ToviDeviceFileDescriptor >= 0) ToviExitOs();
        device_i_testing::ResetState();
        tovi_test::ResetOsState();
    }

    std::vector<std::string> Requests() const {
        std::vector<std::string> subjects;
        for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) subjects.push_back(event.subject);
        return subjects;
    }
    size_t CountOf(const std::string& subject) const {
        size_t count = 0;
        for (const auto& s : Requests()) count += s == subject;
        return count;
    }

    sim::Machine* machine_ = nullptr;
};

TEST_F(AdapterEndToEnd, OpensWritesReadsAndGivesTheAdapterBack) {
    tovi_test_module::ScopedModule module(0, {.devices = {{tovi_test::kMakerVendorId, 0x2410}}});
    testing::internal::CaptureStdout();
    ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
    testing::internal::GetCapturedStdout();

    TOVI_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0, 0), nullptr, &handle, TOVI_INIT_FLAG_TAKE_FROM_DRIVER),
              TOVI_SUCCESS);
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    ASSERT_NE(adapter->RegisterSet, nullptr);
    ASSERT_NE(adapter->NdiFunctions.ToviFuncWriteMacRegister32, nullptr);
    ASSERT_NE(adapter->NdiFunctions.ToviFuncReadMacRegister32, nullptr);

    EXPECT_EQ(adapter->NdiFunctions.ToviFuncWriteMacRegister32(handle, kRegister, kValue), TOVI_SUCCESS);
    UINT32 value = 0;
    EXPECT_EQ(adapter->NdiFunctions.ToviFuncReadMacRegister32(handle, kRegister, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, kValue);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    EXPECT_FALSE(_ToviIsHandleValid(handle));
    EXPECT_EQ(ToviExitOs(), TOVI_SUCCESS);

    // The mark: asked, set, and cleared at release.
    const std::vector<std::string> subjects = Requests();
    std::vector<std::string> marks;
    for (const auto& s : subjects) {
        if (s == "0x804/1" || s == "0x804/2") marks.push_back(s);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"0x804/1", "0x804/2", "0x804/2"}));
    std::vector<uint8_t> wanted;
    for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) {
        if (event.subject == "0x804/2" && event.data.size() > 33) wanted.push_back(event.data[33]);
    }
    EXPECT_EQ(wanted, (std::vector<uint8_t>{1, 0}));

    // eth1: down at the open, then up, down, up at release.
    std::vector<bool> up;
    for (const auto& event : machine_->GetRecord().OfKind("net_flags")) {
        EXPECT_EQ(event.subject, "eth1");
        up.push_back((event.value & 0x1) != 0);  // IFF_UP
    }
    EXPECT_EQ(up, (std::vector<bool>{false, true, false, true}));

    // The register write reached the adapter's registers at its offset.
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:03:00.0");
    EXPECT_EQ(writes[0].value, kRegister);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x0D, 0xF0, 0xC3, 0xA5}));

    // Every kernel block handed out was given back.
    EXPECT_EQ(CountOf("0x801/38"), CountOf("0x801/39"));
    EXPECT_GE(CountOf("0x801/38"), 1u);
}

}  // namespace
