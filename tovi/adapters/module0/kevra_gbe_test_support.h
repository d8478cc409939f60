// Tests only: adapter 0000:03:00.0 reached through the simulated driver, a
// "gbe" bound on its memory BAR 0 (I/O BAR 2 at 0xE000, decoding on), the
// adapter's MAC register slots going to the model, or to a test's script for
// one register, and every access kept; `hw_.back` is the adapter.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module0/kevra_access_test_support.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace kevra_test {

class GbeAdapterTest : public tovi_api_test::LiveAdapterTest {
protected:
    static constexpr uint16_t kIoBase = 0xE000;
    static constexpr UINT32 kTrace = 0x10000;
    static constexpr UINT32 kError = 0x40;

    GbeAdapterTest() {
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, 0x7A66,
                                            sim::PciFunction::kExtendedConfigSize);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        function_->SetWord(sim::kPciCommandOffset, 0x0007);
        adapter_.DeviceLocation = tovi_test::Slot(3, 0);
        adapter_.HardwareIoAddress = kIoBase;
        hw_.back = h_;
        hw_.io_base = kIoBase;
        reads_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
            const auto script = scripts_.find(offset);
            *value = script != scripts_.end() ? script->second() : static_cast<UINT32>(gbe_->Read(offset, 4));
            accesses_.push_back({'R', offset, *value});
            return TOVI_STATUS{0};
        });
        writes_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
            gbe_->Write(offset, 4, value);
            accesses_.push_back({'W', offset, value});
            return TOVI_STATUS{0};
        });
        ToviEnableDebugPrint(kTrace | kError);
        // The sink's first line costs virtual time; spend it here, not inside a timed access.
        KevraTraceEntry("GbeAdapterTest");
        SystemLog().clear();
    }
    ~GbeAdapterTest() override {
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
    }

    // A fresh model with these model options; the access lists, the record and the messages start empty.
    void BindJson(const sim::description::json& options) {
        gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
        ASSERT_NE(gbe_, nullptr);
        Forget();
    }
    void Bind(const std::string& options) { BindJson(sim::description::json::parse(options)); }
    void Forget() {
        gbe_->ClearLog();
        accesses_.clear();
        machine_.GetRecord().Clear();
        SystemLog().clear();
    }

    // The values written to one register, and how many reads it had, in the kept accesses.
    std::vector<UINT32> WritesTo(UINT32 offset) const {
        std::vector<UINT32> values;
        for (const Access& access : accesses_) {
            if (access.kind == 'W' && access.offset == offset) values.push_back(access.value);
        }
        return values;
    }
    // The words the EEPROM read register (0x0014) was started on, in order.
    std::vector<unsigned> EerdWords() const {
        std::vector<unsigned> words;
        for (const UINT32 value : WritesTo(0x0014)) words.push_back((value >> 2) & 0x3FFF);
        return words;
    }
    // One word through the EEPROM read register.
    UINT16 Word(UINT16 offset) {
        UINT16 word = 0;
        EXPECT_EQ(kevra_read_nvm_eerd(&hw_, offset, 1, &word), KEVRA_SUCCESS);
        return word;
    }
    size_t ReadsOf(UINT32 offset) const {
        size_t reads = 0;
        for (const Access& access : accesses_) reads += access.kind == 'R' && access.offset == offset ? 1 : 0;
        return reads;
    }
    // The message lines (not the entry traces).
    std::vector<std::string> Messages() {
        std::vector<std::string> lines;
        for (const auto& [mask, text] : LogLines()) {
            if (mask == kError) lines.push_back(text);
        }
        return lines;
    }
    uint64_t NowUs() { return machine_.Clock().MonotonicNs() / 1000; }
    // A zeroed record of `deviceId` on this adapter, as the module hands it to the family set-up.
    void FreshRecord(UINT16 deviceId) {
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.hw_addr = mapped_;
        hw_.io_base = kIoBase;
        hw_.device_id = deviceId;
    }

    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
    std::shared_ptr<sim::gbe::Controller> gbe_;
    kevra_hw hw_{};
    // Only needs to be non-null: the register slots, not this window, carry the accesses.
    UINT8 mapped_[4] = {};
    std::vector<Access> accesses_;
    // A register answering reads from a script in place of the model.
    std::map<UINT32, std::function<UINT32()>> scripts_;
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32> reads_{h_, 0};
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteMacRegister32> writes_{h_, 0};
};

}  // namespace kevra_test
