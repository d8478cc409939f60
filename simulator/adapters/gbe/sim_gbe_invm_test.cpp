// The gigabit controller's "invm" part: the 64 one-time-programmable dwords at 0x12120, read only, or with an
// unlock value programmed through its register front end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_invm.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;

// The addresses are written out here instead of taken from the part's header, so a changed
// constant there makes these tests fail.
constexpr uint64_t kInvm = 0x12120;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 0x04000000;

class GbeInvmTest : public sim_gbe_test::GbeFixture {};

TEST_F(GbeInvmTest, TheDwordsReadAsGivenAndWritesLeaveThem) {
    // A word-autoload record (word 0x13 = 0x00C2), a CSR record, and a version in dword 61.
    std::string dwords = R"(["0x00C22601", "0x00000002", 7)";
    // Entries 3 to 60 are zero, which puts the next value at index 61; dwords 62 and 63 are not
    // given at all.
    for (unsigned i = 3; i < 61; ++i) dwords += ", 0";
    dwords += R"(, "0x00000108"])";
    BindGbe(json::parse(R"({"invm": {"dwords": )" + dwords + "}}"));

    const struct {
        uint64_t reg;
        uint32_t value;
    } cases[] = {
        {kInvm, 0x00C22601}, {kInvm + 4, 0x00000002}, {kInvm + 8, 7},
        {kInvm + 4 * 3, 0},  {kInvm + 4 * 61, 0x108}, {kInvm + 4 * 63, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        // All ones would show up in any dword that took the write, whatever it held before.
        Write32(c.reg, 0xFFFFFFFF);
        EXPECT_EQ(Read32(c.reg), c.value) << "one-time programmable";
    }
    // Offset 2 selects the upper half of 0x00C22601, and the next check takes byte 1 of
    // 0x00000108.
    EXPECT_EQ(controller_->Read(kInvm + 2, 2), 0x00C2u) << "a narrow read sees its lanes";
    EXPECT_EQ(controller_->Read(kInvm + 4 * 61 + 1, 1), 0x01u);
    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    EXPECT_EQ(Read32(kInvm), 0x00C22601u) << "kept across a device reset";
    // This address, 0x12220, is lock register 0 when there is a front end. Here the part does not
    // claim it, so it keeps the plain value.
    Write32(kInvm + 4 * 64, 0x1234);
    EXPECT_EQ(Read32(kInvm + 4 * 64), 0x1234u) << "the register after the array is the store's";
}

TEST_F(GbeInvmTest, WithoutDwordsTheArrayIsZero) {
    // An empty option object still binds the part, with each dword zero.
    BindGbe(json::parse(R"({"invm": {}})"));
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(Read32(kInvm + 4 * i), 0u) << i;
}

constexpr uint64_t kProtection = 0x12114;
constexpr uint64_t kLock = 0x12220;
constexpr uint64_t kControl = 0x12324;
// Bits 0 and 2 clear, so that the ready bits read on their own.
constexpr uint32_t kUnlock = 0x3C5A9E10;
constexpr uint32_t kReady = 0x1;
constexpr uint32_t kBusy = 0x4;

class GbeInvmFrontEndTest : public sim_gbe_test::GbeFixture {
protected:
    // The part with `frontEnd`'s keys after "unlock" and dwords 0-1 = 0x0F, 0x0F0F0000.
    sim::gbe::InvmPart& Bind(const std::string& frontEnd = "") {
        // The unlock value is inserted as a decimal number, and the extra keys follow it after a
        // comma, so callers pass bare key and value pairs without braces.
        BindGbe(json::parse(R"({"invm": {"dwords": [15, "0x0F0F0000"], "unlock": )" + std::to_string(kUnlock) +
                            (frontEnd.empty() ? "" : ", " + frontEnd) + "}}"));
        auto* part = sim::gbe::FindPart<sim::gbe::InvmPart>(*controller_);
        EXPECT_NE(part, nullptr);
        return *part;
    }
    // The gbe_invm_write records: value, arguments, the register after the write.
    struct Written {
        int64_t index;
        std::vector<std::string> arguments;
        uint32_t after;
        bool operator==(const Written&) const = default;
    };
    // Turns the recorded events into comparable values in the order the writes were made, so a
    // test can check refused writes as well as programmed ones.
    std::vector<Written> Writes() const {
        std::vector<Written> writes;
        for (const sim::Event& event : machine_->GetRecord().OfKind("gbe_invm_write")) {
            writes.push_back({event.value, event.arguments, le::Read32Or(event.data, 0, 0xDEADBEEF)});
        }
        return writes;
    }
};

TEST_F(GbeInvmFrontEndTest, WithoutAnUnlockValueTheOtherRegistersAreTheStores) {
    BindGbe(json::parse(R"({"invm": {"dwords": [15]}})"));
    // The list covers the protection register, the first and last lock registers and the control
    // register, which the part claims only with a front end.
    for (const uint64_t reg : {kProtection, kLock, kLock + 4 * 31, kControl}) {
        Write32(reg, 0x12345678);
        EXPECT_EQ(Read32(reg), 0x12345678u) << reg;
    }
    Write32(kInvm, 0xF0);
    EXPECT_EQ(Read32(kInvm), 15u) << "still read only, unlock value or not";
    EXPECT_TRUE(machine_->GetRecord().OfKind("gbe_invm_write").empty());
}

TEST_F(GbeInvmFrontEndTest, ADataWriteProgramsOnlyWhileUnlockedAndOnlyOneWay) {
    // Lock 2 covers dwords 4 and 5. Dword 6 belongs to lock 3, which is open, so only its write
    // count holds it back.
    sim::gbe::InvmPart& part = Bind(R"("locked": [2], "writes_needed": {"6": 3})");
    Write32(kInvm, 0xF0);
    EXPECT_EQ(Read32(kInvm), 0x0Fu) << "control 0: locked out";
    // The value differs from the unlock value in a single bit, 0x3C5A9F10 against 0x3C5A9E10,
    // which shows that a near match does not unlock.
    Write32(kControl, kUnlock + 0x100);
    Write32(kInvm, 0xF0);
    EXPECT_EQ(Read32(kInvm), 0x0Fu) << "another value in the control register";
    Write32(kControl, kUnlock);
    Write32(kInvm, 0xF0);
    EXPECT_EQ(Read32(kInvm), 0xFFu) << "programmed: the new bits added";
    // Programming ORs the value in: 0x0F0F0000 with 0x000000FF gives 0x0F0F00FF, so the zeros
    // written over set bits change nothing.
    Write32(kInvm + 4, 0x000000FF);
    EXPECT_EQ(Read32(kInvm + 4), 0x0F0F00FFu) << "a bit to clear stays set";
    Write32(kInvm + 4 * 4, 1);
    EXPECT_EQ(Read32(kInvm + 4 * 4), 0u) << "dwords 4 and 5 are lock 2's";
    for (unsigned write = 1; write <= 3; ++write) Write32(kInvm + 4 * 6, 0x80);
    EXPECT_EQ(Read32(kInvm + 4 * 6), 0x80u) << "taken at the third write";
    // One byte at offset 1 lands in bits 8 to 15, so 0xAB becomes 0xAB00 and the other lanes stay
    // 0.
    controller_->Write(kInvm + 4 * 7 + 1, 1, 0xAB);
    EXPECT_EQ(Read32(kInvm + 4 * 7), 0xAB00u) << "a narrow write programs its lanes";
    EXPECT_EQ(part.Dwords()[0], 0xFFu);

    const std::vector<std::string> data{"data"};
    // Refused writes are recorded too, with the reason as second argument and the unchanged
    // register value. Control writes leave no record, so nine entries stand for nine data writes.
    EXPECT_EQ(Writes(), (std::vector<Written>{
                            {0, {"data", "not_unlocked"}, 0x0F},
                            {0, {"data", "not_unlocked"}, 0x0F},
                            {0, data, 0xFF},
                            {1, data, 0x0F0F00FF},
                            {4, {"data", "locked"}, 0},
                            {6, {"data", "not_taken"}, 0},
                            {6, {"data", "not_taken"}, 0},
                            {6, data, 0x80},
                            {7, data, 0xAB00},
                        }));
}

TEST_F(GbeInvmFrontEndTest, ALockIsSetOnceAndKeptAcrossAReset) {
    sim::gbe::InvmPart& part = Bind(R"("locked": [31])");
    EXPECT_EQ(Read32(kLock + 4 * 31), 1u) << "as described";
    // The control register is still 0 here, so this first lock write is refused.
    Write32(kLock + 4 * 3, 1);
    EXPECT_EQ(Read32(kLock + 4 * 3), 0u) << "not unlocked";
    Write32(kControl, kUnlock);
    // Every bit but bit 0 is set, and the lock stays open although the part is unlocked.
    Write32(kLock + 4 * 3, 0xFFFFFFFE);
    EXPECT_EQ(Read32(kLock + 4 * 3), 0u) << "only bit 0 locks";
    Write32(kLock + 4 * 3, 1);
    EXPECT_EQ(Read32(kLock + 4 * 3), 1u);
    Write32(kLock + 4 * 3, 0);
    EXPECT_EQ(Read32(kLock + 4 * 3), 1u) << "a lock cannot be undone";
    // Dwords 6 and 7 both divide down to lock 3, so both writes must be refused even with the
    // unlock value in place.
    Write32(kInvm + 4 * 6, 1);
    Write32(kInvm + 4 * 7, 1);
    EXPECT_EQ(Read32(kInvm + 4 * 6) | Read32(kInvm + 4 * 7), 0u) << "dwords 6 and 7 are lock 3's";
    EXPECT_TRUE(part.Locked(3));

    Write32(kCtrl, kCtrlReset);
    EXPECT_EQ(controller_->DeviceResets(), 1u);
    // The two state bits are masked out because the ready bit reads set even when the stored value
    // is 0.
    EXPECT_EQ(Read32(kControl) & ~(kReady | kBusy), 0u) << "the control register starts over";
    // Dword 8 belongs to lock 4, which is open, so only the cleared control register can refuse
    // this write.
    Write32(kInvm + 4 * 8, 1);
    EXPECT_EQ(Read32(kInvm + 4 * 8), 0u) << "locked out again";
    EXPECT_EQ(Read32(kLock + 4 * 3), 1u);
    EXPECT_EQ(Read32(kInvm), 15u);

    const auto writes = Writes();
    // Four lock writes and three data writes were made. The write of 0 to the set lock counts and
    // looks the same as the one that set it, since both leave the register at 1.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0], (Written{3, {"lock", "not_unlocked"}, 0}));
    EXPECT_EQ(writes[2], (Written{3, {"lock"}, 1}));
    EXPECT_EQ(writes[3], (Written{3, {"lock"}, 1}));
    EXPECT_EQ(writes[4], (Written{6, {"data", "locked"}, 0}));
}

TEST_F(GbeInvmFrontEndTest, ReadyComesASetTimeAfterEachWriteOrNever) {
    // The control register after `waitUs` from a write of it (then, when `data`, from a data write).
    const struct {
        const char* frontEnd;
        bool data;
        uint64_t waitUs;
        uint32_t ready;
    } cases[] = {
        {"", false, 0, kReady},
        {R"("ready_us": 50)", false, 49, kBusy},
        {R"("ready_us": 50)", false, 50, kReady},
        {R"("ready_us": 50)", true, 49, kBusy},
        {R"("ready_us": 50)", true, 50, kReady},
        {R"("ready_never": true)", false, 1000000, kBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frontEnd) + (c.data ? " after a data write" : ""));
        // Each case binds a new part, so no busy time carries over from the case before.
        Bind(c.frontEnd);
        // Bits 0 and 2 are written as ones so that the read below shows they come from the state
        // and not from the written value.
        Write32(kControl, kUnlock | kReady | kBusy);
        if (c.data) {
            // Waiting 50 us ends the busy time of the control write, so a busy read 49 us after
            // the data write proves that the data write started a new one. The control value has
            // bits 0 and 2 set and so is not the unlock value: even a refused write restarts the
            // time.
            Wait(50);
            Write32(kInvm + 4 * 9, 1);
        }
        Wait(c.waitUs);
        EXPECT_EQ(Read32(kControl), kUnlock | c.ready) << "the written bits, bits 0 and 2 the state";
    }
}

TEST_F(GbeInvmFrontEndTest, ProtectionIsBitZeroAsDescribed) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        Bind(enabled ? R"("protected": true)" : "");
        EXPECT_EQ(Read32(kProtection) & 1, enabled ? 1u : 0u);
        // The opposite of the described value is written, so a write that took effect would flip
        // the bit.
        Write32(kProtection, enabled ? 0 : 1);
        EXPECT_EQ(Read32(kProtection) & 1, enabled ? 1u : 0u) << "writes leave it";
    }
}

TEST(GbeInvmDescription, RefusesMalformedOptions) {
    std::string tooMany = "[";
    // Builds 65 zeros, one more than the array holds, with a comma before each entry but the
    // first.
    for (unsigned i = 0; i < 65; ++i) tooMany += std::string(i ? "," : "") + "0";
    tooMany += "]";
    const struct {
        std::string invm;
        const char* message;
    } cases[] = {
        {R"({"words": []})", "words"},
        {R"({"dwords": 1})", "expected an array"},
        {R"({"dwords": ["0x100000000"]})", "at most"},
        {R"({"dwords": )" + tooMany + "}", "at most 64 dwords"},
        {R"({"protected": true})", "\"protected\" needs \"unlock\""},
        {R"({"ready_us": 5})", "\"ready_us\" needs \"unlock\""},
        {R"({"unlock": "0x100000000"})", "at most"},
        {R"({"unlock": 1, "ready_us": 5, "ready_never": true})", "exclude each other"},
        {R"({"unlock": 1, "locked": [32]})", "at most"},
        {R"({"unlock": 1, "locked": 3})", "expected an array"},
        {R"({"unlock": 1, "writes_needed": [2]})", "expected an object"},
        {R"({"unlock": 1, "writes_needed": {"64": 2}})", "at most"},
        {R"({"unlock": 1, "writes_needed": {"3": 0}})", "at least 1"},
    };
    // Each message is a part of the expected refusal, so a description refused for another reason
    // does not pass. The numeric cases sit just outside their range, such as lock 32 where 31 is
    // the last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invm);
        sim_adapters_test::ExpectRefused(sim_gbe_test::GbeDescription(R"({"invm": )" + c.invm + "}"), c.message);
    }
}

}  // namespace
