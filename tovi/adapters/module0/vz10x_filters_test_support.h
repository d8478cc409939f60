// Tests only: a VZ121 opened without its full initialisation, then given the adapter type under test with the
// function table that type gets; it goes back to its own type before release. Register writes come back as
// offset and value.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_test_support.h"

namespace vz10x_filters_test {

struct Write {
    UINT32 offset;
    UINT32 value;
    bool operator==(const Write&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << std::hex << "0x" << w.offset << " := 0x" << w.value << std::dec;
}

class Vz10xTypedAdapterTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void SetUp() override { ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS); }
    void TearDown() override {
        Hw().mac.type = kevra_VZ121;
        Adapter().RssInfo.KqselEnabled = FALSE;
        Interface().NumberOfRxQueues = 4;
        Be(60);
        Close();
        EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";
    }
    void Be(TOVI_MAC_TYPE type) {
        Adapter().ToviMacType = type;
        // As the core does before a module fills the table.
        Adapter().NdiFunctions = {};
        _ToviVz10xInitAdapterFunctions(&Adapter(), 0);
        Forget();
    }
    TOVI_KEVRA_INTERFACE& Interface() { return *static_cast<TOVI_KEVRA_INTERFACE*>(Adapter().AdapterInterface); }
    UINT32 Reg(UINT32 offset) { return gbe_->Registers().Peek(offset); }
    void SetReg(UINT32 offset, UINT32 value) { gbe_->Registers().Poke(offset, value); }
    std::vector<Write> Written() const {
        std::vector<Write> writes;
        for (const vz10x_test::RegisterAccess& w : Writes()) {
            writes.push_back({static_cast<UINT32>(w.offset), static_cast<UINT32>(w.value)});
        }
        return writes;
    }
    // The offsets of every access, in order.
    std::vector<UINT32> Offsets() const {
        std::vector<UINT32> offsets;
        for (const vz10x_test::RegisterAccess& a : Log()) offsets.push_back(static_cast<UINT32>(a.offset));
        return offsets;
    }
};

}  // namespace vz10x_filters_test
