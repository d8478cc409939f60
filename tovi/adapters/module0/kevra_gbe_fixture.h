// Tests and check programs only: a gigabit controller of the simulated
// machine opened through the test module, with the shared code's record
// filled as module 0's initialisation fills it before the family set-up.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace kevra_fixture {

class GbeAdapter {
public:
    // Starts the platform layer when it is not running, installs the test module in `moduleSlot` for the
    // controller's identifiers and opens the controller at `location` with `initFlags`.
    GbeAdapter(UINT32 moduleSlot, _TOVI_DEVICE_LOCATION location, UINT16 vendor, UINT16 device, UINT32 initFlags)
        : module_(moduleSlot, {.devices = {{vendor, device}}}) {
        if (Global_ToviDeviceFileDescriptor < 0) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
            testing::internal::GetCapturedStdout();
        }
        status_ = ToviInitializeAdapter(location, nullptr, &handle_, initFlags);
        if (status_ != TOVI_SUCCESS || handle_ == nullptr) return;
        auto& adapter = *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle_);
        _TOVI_DEVICE record{};
        (void)ToviGetDeviceInformation(location, &record);
        hw_.back = handle_;
        hw_.hw_addr = static_cast<UINT8*>(adapter.RegisterSet);
        hw_.flash_address = nullptr;
        const UINT64 ioBase = ToviGetMemoryResource(&record, 0, TOVI_IO_TYPE_IO);
        hw_.io_base = static_cast<unsigned long>(ioBase);
        adapter.HardwareIoAddress = ioBase;
        hw_.vendor_id = adapter.VendorInfo.Vendor;
        hw_.device_id = adapter.VendorInfo.Device;
        hw_.subsystem_vendor_id = adapter.VendorInfo.SubVendor;
        hw_.subsystem_device_id = adapter.VendorInfo.SubDevice;
        hw_.revision_id = adapter.VendorInfo.Revision;
        // As the module's initialisation saves it before the set-up.
        kevra_read_pci_cfg(&hw_, 0x04, &hw_.bus.pci_cmd_word);
    }
    ~GbeAdapter() {
        if (handle_ != nullptr) {
            EXPECT_EQ(ToviReleaseAdapter(handle_), TOVI_SUCCESS);
        }
    }
    GbeAdapter(const GbeAdapter&) = delete;
    GbeAdapter& operator=(const GbeAdapter&) = delete;

    TOVI_STATUS OpenStatus() const { return status_; }
    TOVI_ADAPTER_HANDLE Handle() const { return handle_; }
    kevra_hw& Hw() { return hw_; }

private:
    tovi_test_module::ScopedModule module_;
    TOVI_STATUS status_ = TOVI_SUCCESS;
    TOVI_ADAPTER_HANDLE handle_ = nullptr;
    kevra_hw hw_{};
};

}  // namespace kevra_fixture
