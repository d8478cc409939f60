// Tests only: a live adapter whose 32-bit register slots reach simulated
// front ends of a flash (the pins, the software interface) directly, without
// a module or a bus, keeping every register write in order. Registers no
// front end answers hold what was last written.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "tovi/src/device_i_api_test_adapter.h"

namespace toviflash_test {

struct RegisterWrite {
    TOVI_REGISTER offset = 0;
    UINT32 value = 0;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

class FlashRegistersTest : public tovi_api_test::LiveAdapterTest {
protected:
    FlashRegistersTest() {
        current_ = this;
        adapter_.NdiFunctions.ToviFuncReadMacRegister32 = &ReadThunk;
        adapter_.NdiFunctions.ToviFuncWriteMacRegister32 = &WriteThunk;
    }
    ~FlashRegistersTest() override { current_ = nullptr; }

    // The registers `front` names are its from now on.
    void Attach(const std::shared_ptr<sim::PartRegisters>& front) {
        for (const uint64_t offset : front->Offsets()) fronts_[static_cast<TOVI_REGISTER>(offset)] = front;
    }
    // The writes of one register, or of all when `offset` is none.
    std::vector<RegisterWrite> WritesOf(TOVI_REGISTER offset) const {
        std::vector<RegisterWrite> of;
        for (const RegisterWrite& each : writes_) {
            if (each.offset == offset) of.push_back(each);
        }
        return of;
    }

    std::vector<RegisterWrite> writes_;
    // Reads of every register so far (a poll loop's count).
    uint64_t reads_ = 0;

private:
    static TOVI_STATUS ReadThunk(TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
        FlashRegistersTest& self = *current_;
        ++self.reads_;
        const auto front = self.fronts_.find(offset);
        *value = front != self.fronts_.end() ? front->second->Read(offset) : self.stored_[offset];
        return 0;
    }
    static TOVI_STATUS WriteThunk(TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
        FlashRegistersTest& self = *current_;
        self.writes_.push_back({offset, value});
        const auto front = self.fronts_.find(offset);
        if (front != self.fronts_.end()) {
            front->second->Write(offset, value);
        } else {
            self.stored_[offset] = value;
        }
        return 0;
    }

    static inline FlashRegistersTest* current_ = nullptr;
    std::map<TOVI_REGISTER, std::shared_ptr<sim::PartRegisters>> fronts_;
    std::map<TOVI_REGISTER, UINT32> stored_;
};

}  // namespace toviflash_test
