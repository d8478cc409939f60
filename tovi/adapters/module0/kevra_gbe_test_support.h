// Tests only: adapter 0000:03:00.0 reached through the simulated driver, a
// "gbe" bound on its memory BAR 0 (I/O BAR 2 at 0xE000, decoding on), the
// adapter's MAC register slots going to the model, or to a test's script for
// one register, and every access kept; `hw_.back` is the adapter. The member
// functions are in kevra_gbe_test_support.cpp, compiled once.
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

    GbeAdapterTest();
    ~GbeAdapterTest() override;

    // A fresh model with these model options; the access lists, the record and the messages start empty.
    void BindJson(const sim::description::json& options);
    void Bind(const std::string& options);
    void Forget();

    // The values written to one register, and how many reads it had, in the kept accesses.
    std::vector<UINT32> WritesTo(UINT32 offset) const;
    // The words the EEPROM read register (0x0014) was started on, in order.
    std::vector<unsigned> EerdWords() const;
    // One word through the EEPROM read register.
    UINT16 Word(UINT16 offset);
    size_t ReadsOf(UINT32 offset) const;
    // The message lines (not the entry traces).
    std::vector<std::string> Messages();
    uint64_t NowUs() { return machine_.Clock().MonotonicNs() / 1000; }
    // A zeroed record of `deviceId` on this adapter, as the module hands it to the family set-up.
    void FreshRecord(UINT16 deviceId);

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
