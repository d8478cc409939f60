// The "phy" part's VZ139 kind (two page selects, page-encoded registers, a page select reading back wrong) and
// the M88 identifiers of the older families, driven by hand through MDIC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace {

using sim::description::json;

// MDIC: bits 0-15 data, 16-20 register, 21-25 address, 26 write, 27 read, 28 ready, 30 error.
constexpr uint64_t kMdic = 0x0020;
constexpr uint32_t kMdicWrite = 0x04000000;
constexpr uint32_t kMdicRead = 0x08000000;
constexpr uint32_t kMdicReady = 0x10000000;
// Checked together with the ready bit, so that a command which completes with an error does not
// pass as an answer.
constexpr uint32_t kMdicError = 0x40000000;

// Binds exactly one PHY entry, and the helpers below talk to address 1 only. Tests name the
// register and nothing else, because this kind selects pages by registers 22 and 29, not by a
// second address.
class GbePhyVz139Test : public sim_gbe_test::GbeFixture {
protected:
    void Bind(const std::string& phy) { BindGbe(json::parse(R"({"phy": {"phys": [)" + phy + "]}}")); }

    // Returns the whole answer word, so that the callers can check the status bits before cutting
    // it down to data.
    uint32_t Mdic(uint32_t command) {
        Write32(kMdic, command);
        return Read32(kMdic);
    }
    // One masked comparison requires ready to be set and error to be clear. Reading register 22
    // sends 0x00200000 | 0x00160000 | 0x08000000 = 0x08360000.
    uint16_t Get(unsigned reg) {
        const uint32_t answer = Mdic(1u << 21 | reg << 16 | kMdicRead);
        EXPECT_EQ(answer & (kMdicReady | kMdicError), kMdicReady) << "read " << reg;
        return static_cast<uint16_t>(answer);
    }
    void Put(unsigned reg, uint16_t value) {
        const uint32_t answer = Mdic(1u << 21 | reg << 16 | kMdicWrite | value);
        EXPECT_EQ(answer & (kMdicReady | kMdicError), kMdicReady) << "write " << reg;
    }
    // Reads the store by page and register, leaving both page selects as they are.
    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*controller_)->Phy(1); }
};

// The two selects are moved separately, to 193 and 5, and the store is checked at the end to see
// which page each write reached.
TEST_F(GbePhyVz139Test, RegisterTwentyTwoPagesRegistersUpTo29AndRegister29PagesThirtyAndThirtyOne) {
    Bind(R"({"address": 1, "kind": "vz139", "registers": {"193.16": "0x0800", "5.30": "0x1234"}})");
    EXPECT_EQ(Get(2), 0x0D5E);
    EXPECT_EQ(Get(3), 0x0020);

    Put(22, 193);
    EXPECT_EQ(Get(22), 193);
    EXPECT_EQ(Get(16), 0x0800);
    Put(26, 0x2000);
    // Register 30 stays on register 29's page (0) whatever register 22 selects.
    Put(30, 0x00AA);
    // Only registers 30 and 31 move to page 5. Register 22 still selects 193 for the others.
    Put(29, 5);
    EXPECT_EQ(Get(29), 5);
    EXPECT_EQ(Get(30), 0x1234);
    Put(31, 0x0055);
    // The identifier is on every page.
    EXPECT_EQ(Get(2), 0x0D5E);

    EXPECT_EQ(Phy().Register(193, 26), 0x2000);
    EXPECT_EQ(Phy().Register(0, 30), 0x00AA);
    EXPECT_EQ(Phy().Register(5, 31), 0x0055);
    // These two zeros show that register 31 did not follow register 22, and that register 26 was
    // not also written on page 0.
    EXPECT_EQ(Phy().Register(193, 31), 0);
    EXPECT_EQ(Phy().Register(0, 26), 0);
}

// Both selects are moved away from 0 first, so the zeros read afterwards come from the reset. The
// described values must still be there once the pages are selected again.
TEST_F(GbePhyVz139Test, ADeviceResetSelectsPageZeroOnBothSelects) {
    Bind(R"({"address": 1, "kind": "vz139", "registers": {"2.21": 7, "3.31": 9}})");
    Put(22, 2);
    Put(29, 3);
    Write32(sim::gbe::kCtrl, sim::gbe::kCtrlReset);
    // Read straight after the reset with no wait, so this kind has to answer at once.
    EXPECT_EQ(Get(22), 0);
    EXPECT_EQ(Get(29), 0);
    Put(22, 2);
    Put(29, 3);
    EXPECT_EQ(Get(21), 7);
    EXPECT_EQ(Get(31), 9);
}

// "select_reads" changes only what registers 22 and 29 read back. Register 26 still comes from
// page 5, where the 3 was described, though the select claims page 1.
TEST_F(GbePhyVz139Test, AWrongReadBackLeavesTheSelectedPageAsWritten) {
    Bind(R"({"address": 1, "kind": "vz139", "select_reads": "0x0001", "registers": {"5.26": 3}})");
    Put(22, 5);
    EXPECT_EQ(Get(22), 0x0001);
    Put(29, 0);
    EXPECT_EQ(Get(29), 0x0001);
    EXPECT_EQ(Get(26), 3);
}

TEST_F(GbePhyVz139Test, AVz139WithALinkLinksOnPageZero) {
    Bind(R"({"address": 1, "kind": "vz139", "link": {"autoneg_us": 100}})");
    // The standard MII status register latches a lost link until it is read, so it is read once
    // before the wait.
    Get(1);
    Wait(200);
    // 0x0020 is autonegotiation complete and 0x0004 is link up. Both are due, as 200 microseconds
    // exceed the 100 described.
    EXPECT_EQ(Get(1) & 0x0024, 0x0024);
}

// The identifier is passed as a decimal number and split unchanged: 0x01410C50 reads 0x0141 in
// register 2 and 0x0C50 in register 3.
TEST_F(GbePhyVz139Test, TheOlderFamiliesM88IdentifiersAreGiven) {
    for (const uint32_t id : {0x01410C20u, 0x01410C50u, 0x01410C30u}) {
        SCOPED_TRACE(id);
        Bind(R"({"address": 1, "kind": "m88", "id": )" + std::to_string(id) + "}");
        EXPECT_EQ(Get(2), id >> 16);
        EXPECT_EQ(Get(3), id & 0xFFFF);
        // The M88 page select still pages register 16.
        Put(22, 2);
        // Written on page 2, so page 0 must still read 0 below.
        Put(16, 0x0044);
        Put(22, 0);
        EXPECT_EQ(Get(16), 0);
    }
}

// Besides bad values, this covers options that do not fit the kind. "1.3" is refused because
// register 3 is the identifier and has no page of its own, and 0x10000 is one more than a 16-bit
// register can hold.
TEST(GbePhyVz139Description, RefusesMalformedVz139Entries) {
    const struct {
        const char* phy;
        const char* message;
    } cases[] = {
        {R"({"phys": [{"address": 1, "kind": "m88", "select_reads": 1}]})", "only a \"vz139\""},
        {R"({"phys": [{"address": 1, "kind": "vz139", "select_reads": "0x10000"}]})", "at most 65535"},
        {R"({"phys": [{"address": 1, "kind": "vz139", "select_reads": "x"}]})", "select_reads"},
        {R"({"phys": [{"address": 1, "kind": "vz139", "registers": {"1.3": 0}}]})", "on every page"},
        {R"({"phys": [{"address": 1, "kind": "vz139", "emi": {"1": 0}}]})", "EMI"},
        {R"({"phys": [{"address": 1, "kind": "vz13"}]})", "\"vz139\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy);
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(R"({"phy": )" + std::string(c.phy) + "}"),
                                         c.message);
    }
}

}  // namespace
