/*
 * Builds a simulated 10-gigabit controller at slot 4:0, opens it through the library and gives
 * tests its handle, hardware record and traces. One constructor resets the simulator and describes
 * the function itself; the other adopts a machine that already has one. Both end in Open, which
 * goes through module 3 or through a test module whose hardware record the fixture fills. Forget
 * sets the point from which Accesses and Lines report, and the destructor takes everything down in
 * reverse order.
 */
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "simulator/adapters/sim_adapter_models.h"
#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"

namespace tanvo_fixture {

XgbeAdapter::XgbeAdapter(const XgbeSetup& setup) {
    machine_ = &sim::Reset();
    tovicodes_testing::ResetState();
    tovimodules_testing::ResetState();
    device_i_testing::ResetState();
    tovi_test::ResetOsState();
    log_ = &machine_->AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    driver_ = sim::ToviDriver::Install(*machine_, {.loaded = true});
    function_ = sim::InstallPciFunction(*machine_, tovi_test::Address(4, 0), TOVI_VENDOR_ID, setup.device,
                                        sim::PciFunction::kExtendedConfigSize);
    function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = setup.barBytes});
    function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
    // Applied after the two defaults, so a test can give its own BAR 0 or BAR 2.
    for (const auto& [index, bar] : setup.bars) function_->SetBar(index, bar);
    function_->SetWord(sim::kPciCommandOffset, 0x0007);
    StartPlatform(setup);
    // The cast gives null if the bound model is of another type; Open checks for that before using
    // it.
    model_ = std::dynamic_pointer_cast<sim::xgbe::Controller>(
        sim::BindAdapter(*function_, 0, "xgbe", sim::description::json::parse(setup.modelOptions)));
    if (setup.csrWindow && model_ != nullptr) sim::BindCsrWindow(*function_, model_, {38, 39, 0x80000000});
    Open(setup);
}

XgbeAdapter::XgbeAdapter(sim::Machine& machine, const XgbeSetup& setup) : machine_(&machine) {
    log_ = machine.FindFile(TOVI_SYSTEM_LOG_PATH);
    if (log_ == nullptr) log_ = &machine.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    function_ = sim::FindPciFunction(machine, tovi_test::Address(4, 0));
    EXPECT_NE(function_, nullptr);
    if (function_ == nullptr) return;
    // A descriptor of 0 or more means the test has already started the platform, which is then
    // left running as it is.
    if (Global_ToviDeviceFileDescriptor < 0) StartPlatform(setup);
    model_ = std::dynamic_pointer_cast<sim::xgbe::Controller>(function_->BoundRegisters(0));
    Open(setup);
}

void XgbeAdapter::StartPlatform(const XgbeSetup& setup) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
    testing::internal::GetCapturedStdout();
    ToviEnableDebugPrint(setup.debugMask);
    // The sink's first line costs virtual time; spent before the model's clock starts.
    ToviMaskedDebugPrint(setup.debugMask, "%s\n", "tanvo_xgbe_fixture");
}

void XgbeAdapter::Open(const XgbeSetup& setup) {
    EXPECT_NE(model_, nullptr);
    if (model_ == nullptr) return;
    // Set before any open, so that the adapter's own attempt to map BAR 0 meets EIO.
    if (const std::optional<sim::PciBar> bar = function_->Bar(0); setup.mappingFails && bar) {
        machine_->FailMappings(bar->address, bar->size, EIO);
    }
    if (!setup.open) {
        Forget();
        return;
    }
    if (setup.throughModule3) {
        // Cleared before the open, so the traces include the accesses that module 3's
        // initialisation makes. The test-module path clears after its set-up instead.
        Forget();
        status_ = ToviInitializeAdapter(tovi_test::Slot(4, 0), nullptr, &handle_, setup.initFlags);
        if (status_ == TOVI_SUCCESS && handle_ != nullptr) shared_ = ToviTanvoSharedCode(handle_);
        return;
    }
    module_.emplace(setup.moduleSlot, tovi_test_module::Options{.devices = {{TOVI_VENDOR_ID, setup.device}},
                                                                .registerBytes = static_cast<UINT32>(setup.barBytes)});
    status_ = ToviInitializeAdapter(tovi_test::Slot(4, 0), nullptr, &handle_, setup.initFlags);
    // Leaves before Forget, so the log of a failed open stays readable.
    if (status_ != TOVI_SUCCESS || handle_ == nullptr) return;
    auto& adapter = *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle_);
    // As the module's initialisation fills the record before the family set-up.
    tanvo_hw& hw = *hw_;
    hw.hw_addr = static_cast<UINT8*>(adapter.RegisterSet);
    hw.back = handle_;
    hw.adapter_stopped = TRUE;
    hw.device_id = adapter.VendorInfo.Device;
    hw.vendor_id = adapter.VendorInfo.Vendor;
    hw.subsystem_device_id = adapter.VendorInfo.SubDevice;
    hw.subsystem_vendor_id = adapter.VendorInfo.SubVendor;
    hw.revision_id = adapter.VendorInfo.Revision;
    hw.fc.disable_fc_autoneg = TRUE;
    hw.phy.smart_speed = tanvo_smart_speed_off;
    hw.force_full_reset = TRUE;
    Forget();
}

XgbeAdapter::~XgbeAdapter() {
    // The adapter is released while its module is still installed, and the platform closes last.
    // After Release the handle is null, so nothing is released twice.
    if (handle_ != nullptr) {
        EXPECT_EQ(ToviReleaseAdapter(handle_), TOVI_SUCCESS);
    }
    module_.reset();
    if (Global_ToviDeviceFileDescriptor >= 0) ToviExitOs();
    device_i_testing::ResetState();
    tovi_test::ResetOsState();
}

TOVI_STATUS XgbeAdapter::Release() {
    // The handle is dropped whatever the status, and shared_ goes with it because it was obtained
    // from that handle.
    const TOVI_STATUS status = ToviReleaseAdapter(handle_);
    handle_ = nullptr;
    shared_ = nullptr;
    return status;
}

std::vector<Access> XgbeAdapter::Accesses() const {
    std::vector<Access> accesses;
    for (const sim::adapter::TrailEntry& entry : model_->Trail()) {
        if (entry.kind != sim::adapter::TrailEntry::Kind::kRegister) continue;
        accesses.push_back(
            {entry.write ? 'W' : 'R', static_cast<UINT32>(entry.offset), static_cast<UINT32>(entry.value)});
    }
    return accesses;
}

std::vector<std::string> XgbeAdapter::Lines(UINT32 mask) {
    std::vector<std::string> lines;
    for (const auto& [lineMask, text] : tovi_api_test::Lines(log_->Content())) {
        // Compares the whole mask, not single bits: asking for 0x1 does not return a line printed
        // with 0x3.
        if (lineMask == mask) lines.push_back(text);
    }
    return lines;
}

void XgbeAdapter::Forget() {
    // Needs a bound model, which Open makes sure of before its first call.
    model_->ClearLog();
    model_->KeepTrail(true);
    machine_->GetRecord().Clear();
    log_->Content().clear();
}

}  // namespace tanvo_fixture
