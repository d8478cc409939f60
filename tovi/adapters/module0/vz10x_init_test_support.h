// Tests only: the simulated controller of vz10x_test_support.h shaped further (without its I/O or memory BAR, with
// a flash BAR, the configuration window, a memory BAR whose mappings fail), opened by module 0 through the library
// with the traces of initialisation kept, or handed straight to the module's initialisation as the core hands it a
// located device (`direct_`, listed); the driver's mapping requests tell what is mapped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovioctllib.h"

namespace vz10x_init_test {

inline constexpr UINT64 kFlashBar = 0xF7A00000;

// What the function carries besides its identifier: by default the memory and I/O BARs of vz10x_test_support.h.
struct Shape {
    UINT16 device = 0;
    bool memoryBar = true;
    bool ioBar = true;
    // A flash memory BAR (BAR 1), ahead of the MSI-X BAR among the memory resources.
    bool flashBar = false;
    // The MSI-X table's memory BAR (BAR 3), the model's own store.
    bool msixBar = false;
    // The register window in configuration dwords 38 and 39.
    bool csrWindow = false;
    // Every mapping of the memory BAR fails.
    bool mappingFails = false;
    std::string options = "{}";
};

// A mapping or unmapping the driver was asked for: physical address and length.
struct Mapping {
    UINT64 physical = 0;
    UINT32 length = 0;
    bool operator==(const Mapping&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Mapping& mapping) {
    return out << "0x" << std::hex << mapping.physical << "+0x" << mapping.length << std::dec;
}

class Vz10xInitTest : public vz10x_test::Vz10xAdapterTest {
protected:
    static constexpr UINT32 kTraces = TOVI_DEBUG_INIT | TOVI_DEBUG_RELEASE | TOVI_DEBUG_ADAPTER_START;

    Vz10xInitTest() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
        // After start-up, which empties the adapter table.
        Global_ToviAdapters[0] = &direct_;
        FreshDirectAdapter();
        ToviEnableDebugPrint(kTraces);
    }
    ~Vz10xInitTest() override {
        os_i_testing::FailHeapAllocationsAfter(-1);
        FreshDirectAdapter();
        Global_ToviAdapters[0] = nullptr;
    }

    static constexpr Mapping kRegisterSet{kMemoryBar, VZ10X_REGISTER_SET_SIZE};
    static constexpr Mapping kMsixWindow{kMsixBar, VZ10X_MSIX_WINDOW_SIZE};

    // A fresh function on 0000:03:00.0 of this shape, and a fresh `direct_`.
    void Install(const Shape& shape) {
        FreshDirectAdapter();
        sim::description::json options = sim::description::json::parse(shape.options);
        if (shape.msixBar) options["msix_bar"] = 3;
        if (shape.memoryBar && shape.ioBar) {
            Vz10xAdapterTest::Install(shape.device, options.dump());
        } else {
            function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId,
                                                shape.device, sim::PciFunction::kExtendedConfigSize);
            if (shape.memoryBar) {
                function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = 0x20000});
            }
            if (shape.ioBar) function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
            if (shape.msixBar) {
                function_->SetBar(3, {.kind = sim::PciBarKind::kMemory32, .address = kMsixBar, .size = 0x4000});
            }
            function_->SetWord(sim::kPciCommandOffset, 0x0007);
            const std::optional<unsigned> bar = shape.memoryBar ? std::optional<unsigned>(0) : std::nullopt;
            gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, bar, "gbe", options));
            ASSERT_NE(gbe_, nullptr);
        }
        if (shape.flashBar) {
            function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = 0x80000});
        }
        if (shape.csrWindow) BindConfigurationWindow();
        machine_.FailMappings(kMemoryBar, VZ10X_REGISTER_SET_SIZE, shape.mappingFails ? EIO : 0);
        Forget();
    }

    // Through the library, as a program opens the adapter; the traces of initialisation stay.
    TOVI_STATUS Open(UINT32 initFlags) {
        const TOVI_STATUS status = ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &h_, initFlags);
        if (status != TOVI_SUCCESS) h_ = nullptr;
        return status;
    }
    // Handed to the library again at once.
    void Release() {
        Forget();
        Close();
    }
    TOVI_KEVRA_INTERFACE& InterfaceOf(TOVI_ADAPTER_STRUCTURE& adapter) {
        return *static_cast<TOVI_KEVRA_INTERFACE*>(adapter.AdapterInterface);
    }

    // What an earlier initialisation left is released first.
    void FreshDirectAdapter() {
        if (direct_.AdapterInterface != nullptr) {
            EXPECT_EQ(ToviVz10xReleaseAdapter(d_), TOVI_SUCCESS);
        }
        direct_ = TOVI_ADAPTER_STRUCTURE{};
        directPrivate_ = TOVI_ADAPTER_PRIVATE_STRUCTURE{};
        direct_.Private = &directPrivate_;
    }
    // Straight into the module with `direct_`, set up as the core sets up a located device; `deviceId` stands in
    // for the function's own identifier.
    TOVI_STATUS InitializeDirectly(UINT32 initFlags, std::optional<UINT16> deviceId = std::nullopt) {
        const _TOVI_DEVICE_LOCATION location = tovi_test::Slot(3, 0);
        EXPECT_EQ(ToviGetDeviceInformation(location, &device_), TOVI_SUCCESS);
        if (deviceId) device_.DeviceId = *deviceId;
        direct_.DeviceLocation = location;
        direct_.InitFlags = initFlags;
        direct_.VendorInfo = {.Vendor = device_.VendorId,
                              .Device = device_.DeviceId,
                              .SubVendor = device_.SubVendorId,
                              .SubDevice = device_.SubSystemId,
                              .Revision = device_.RevisionId};
        _ToviInitAdapterDefaultFunctions(&direct_);
        return ToviVz10xInitializeAdapter(location, &device_, &d_, initFlags);
    }

    // The driver's mapping (or unmapping) requests since the record was last cleared.
    std::vector<Mapping> Requests(UINT64 function) const {
        const std::string subject = "0x801/" + std::to_string(function);
        std::vector<Mapping> mappings;
        for (const sim::Event& event : machine_.GetRecord().OfKind("tovi_request")) {
            if (event.subject != subject) continue;
            const std::span<const uint8_t> block(event.data);
            mappings.push_back({le::Read64(block, 32).value_or(0), le::Read32Or(block, 40, 0)});
        }
        return mappings;
    }
    std::vector<Mapping> Maps() const { return Requests(kMapRequest); }
    std::vector<Mapping> Unmaps() const { return Requests(kUnmapRequest); }
    // Mapped and not unmapped.
    std::vector<Mapping> StillMapped() const {
        std::vector<Mapping> left = Maps();
        for (const Mapping& unmap : Unmaps()) {
            if (auto at = std::ranges::find(left, unmap); at != left.end()) left.erase(at);
        }
        return left;
    }

    size_t Lines(const std::string& text) {
        return static_cast<size_t>(std::ranges::count(LogLines(), text, &tovi_api_test::Line::second));
    }
    bool HasLine(const std::string& text) { return Lines(text) != 0; }
    // The controller's accesses of one kind to a register, in order.
    std::vector<vz10x_test::RegisterAccess> Accesses(bool write, uint64_t offset) const {
        std::vector<vz10x_test::RegisterAccess> found;
        for (const vz10x_test::RegisterAccess& access : Log()) {
            if (access.write == write && access.offset == offset) found.push_back(access);
        }
        return found;
    }

    // Listed in the adapter table, as the core lists the adapter it hands to the module.
    TOVI_ADAPTER_STRUCTURE direct_{};
    TOVI_ADAPTER_PRIVATE_STRUCTURE directPrivate_{};
    TOVI_ADAPTER_HANDLE d_ = &direct_;
    _TOVI_DEVICE device_{};
    // Listed nowhere.
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> stale_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();

private:
    // The driver's OS requests that map and unmap physical memory.
    static constexpr UINT64 kMapRequest = 25;
    static constexpr UINT64 kUnmapRequest = 26;
};

}  // namespace vz10x_init_test
