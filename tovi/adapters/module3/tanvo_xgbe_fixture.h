// Tests and check programs only: a fresh simulated machine with a 10-gigabit controller at 0000:04:00.0 (an
// "xgbe" behind memory BAR 0, I/O BAR 2 at 0xE000, decoding on), or the controller of a described machine,
// opened through the test module, with the
// hardware layer's record filled as the module's initialisation fills it before the family set-up; or opened
// through module 3 itself, or not opened at all. Every
// register access the model sees is kept in order. The bodies are in tanvo_xgbe_fixture.cpp, compiled once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module3/tanvo_hw.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/test_module/tovi_test_module.h"

namespace tanvo_fixture {

struct XgbeSetup {
    UINT16 device = 0;
    UINT32 moduleSlot = 0;  // below 3, ahead of module 3
    UINT32 initFlags = 0;
    std::string modelOptions = "{}";
    UINT64 barBytes = 0x20000;
    UINT32 debugMask = 0x10000 | 0x40;  // entry lines and the hardware layer's messages
    // Through module 3's own initialisation, no test module in the way: Hw() is then the module's record, and the
    // accesses and lines of the initialisation are kept.
    bool throughModule3 = false;
    // false: the platform is up and the function there, but nothing opens it.
    bool open = true;
    // A fresh machine only: more BARs of the function (an MSI-X table's BAR, with the model option "msix_bar").
    std::vector<std::pair<unsigned, sim::PciBar>> bars;
    // A fresh machine only: the register window in configuration dwords 38 and 39, enable bit 0x80000000.
    bool csrWindow = false;
    // Every mapping that touches BAR 0 fails.
    bool mappingFails = false;
};

// One register access as the model saw it.
struct Access {
    char kind;  // 'R' or 'W'
    UINT32 offset;
    UINT32 value;
    bool operator==(const Access&) const = default;
};

class XgbeAdapter {
public:
    static constexpr UINT16 kIoBase = 0xE000;
    static constexpr UINT64 kMemoryBar = 0xF0000000;

    explicit XgbeAdapter(const XgbeSetup& setup);
    // On a machine a description has built: the controller at 0000:04:00.0 with the model bound to its BAR 0
    // (the setup's device, slot, flags and debug mask; its model options and BAR size are the description's).
    XgbeAdapter(sim::Machine& machine, const XgbeSetup& setup);
    ~XgbeAdapter();
    XgbeAdapter(const XgbeAdapter&) = delete;
    XgbeAdapter& operator=(const XgbeAdapter&) = delete;

    TOVI_STATUS OpenStatus() const { return status_; }
    // Hands the adapter back to the library now, not at the fixture's end.
    TOVI_STATUS Release();
    TOVI_ADAPTER_HANDLE Handle() const { return handle_; }
    tanvo_hw& Hw() { return shared_ != nullptr ? *shared_ : *hw_; }
    sim::Machine& Machine() { return *machine_; }
    sim::PciFunction& Function() { return *function_; }
    sim::xgbe::Controller& Model() { return *model_; }
    uint64_t NowUs() const { return machine_->Clock().MonotonicNs() / 1000; }

    // The register accesses since the open (or the last Forget), unfolded and in order.
    std::vector<Access> Accesses() const;
    // The debug lines written with `mask` since the open (or the last Forget).
    std::vector<std::string> Lines(UINT32 mask);
    void Forget();

private:
    void StartPlatform(const XgbeSetup& setup);
    void Open(const XgbeSetup& setup);

    sim::Machine* machine_ = nullptr;
    sim::FileNode* log_ = nullptr;
    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<sim::xgbe::Controller> model_;
    std::optional<tovi_test_module::ScopedModule> module_;
    TOVI_STATUS status_ = TOVI_SUCCESS;
    TOVI_ADAPTER_HANDLE handle_ = nullptr;
    std::unique_ptr<tanvo_hw> hw_ = std::make_unique<tanvo_hw>();
    tanvo_hw* shared_ = nullptr;  // the module's own record, when module 3 opened the adapter
};

}  // namespace tanvo_fixture
