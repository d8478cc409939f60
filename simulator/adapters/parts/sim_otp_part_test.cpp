// The "otp" part: units that only gain bits, lock bits by granule, failing
// units and the shadow RAM, through the generic model's registers and from
// a description, and the entries that cannot build it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/generic/sim_generic_adapter.h"
#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/adapters/parts/sim_otp_part.h"
#include "simulator/sim_machine.h"

namespace {

using sim::GenericAdapter;

// One function at 0000:03:00.0, memory decoding on, BAR 0 of 128 KB; its
// adapters[] entry holds `keys` besides the address.
std::string Description(const std::string& keys) {
    // The two bytes at config offset 4 are the PCI command register, 0x0006: bit 1 turns on memory
    // decoding and bit 2 bus mastering. `keys` is pasted in as raw JSON members, so it must be
    // valid after a comma.
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x2410", "hex": "06 00", "at": 4,
                        "bars": [{"index": 0, "address": "0xf7c00000", "size": "0x20000"}]}],
               "adapters": [{"address": "0000:03:00.0", )" +
           keys + "}]}";
}

// The adapter and the test work on the same part: the tests drive it through registers and then
// check otp_ directly, or prepare otp_ first and watch what the registers answer.
class OtpPartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The part records into the current machine, so the reset comes first and the exact event
        // counts below cover one test alone.
        machine_ = &sim::Reset();
        sim::ConnectParts(adapter_, {.otp = otp_});
    }

    // Writing the index clears the failure flag, so Failed() afterwards tells how this one read
    // went.
    uint32_t Unit(uint32_t index) {
        adapter_.Write(GenericAdapter::kOtpUnitIndex, 4, index);
        return static_cast<uint32_t>(adapter_.Read(GenericAdapter::kOtpUnitData, 4));
    }
    void Program(uint32_t index, uint32_t value) {
        adapter_.Write(GenericAdapter::kOtpUnitIndex, 4, index);
        adapter_.Write(GenericAdapter::kOtpUnitData, 4, value);
    }
    // Reading the index register does not clear the flag, so this can be asked repeatedly.
    uint32_t Failed() {
        return static_cast<uint32_t>(adapter_.Read(GenericAdapter::kOtpUnitIndex, 4)) & sim::OtpRegisters::kFailed;
    }
    // The lock index stays selected afterwards, so a following write to kOtpLockBit acts on the
    // same bit. The failure flag is not cleared here, unlike in Unit and Program.
    uint32_t LockBit(uint32_t bit) {
        adapter_.Write(GenericAdapter::kOtpLockIndex, 4, bit);
        return static_cast<uint32_t>(adapter_.Read(GenericAdapter::kOtpLockBit, 4));
    }

    sim::Machine* machine_ = nullptr;
    // Declared before adapter_ and otp_ because both are initialized from it.
    const sim::PciAddress address_{.bus = 3};
    GenericAdapter adapter_{address_};
    // 10 units, 4 per lock bit: lock bits 0 to 2, the last guarding units 8 and 9.
    std::shared_ptr<sim::OtpPart> otp_ = std::make_shared<sim::OtpPart>(address_, 10, 4);
};

TEST_F(OtpPartTest, AUnitOnlyGainsBitsAndEachWriteIsRecorded) {
    Program(3, 0x0000000F);
    Program(3, 0x000000F0);
    // Adds no bits but is an accepted write, which is why three events are expected.
    Program(3, 0x00000000);
    EXPECT_EQ(Unit(3), 0x000000FFu);
    EXPECT_EQ(Failed(), 0u);
    const auto writes = machine_->GetRecord().OfKind("otp_write");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].subject, "0000:03:00.0");
    EXPECT_EQ(writes[1].value, 3);
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00})) << "the unit after the write";
    // Byte 12 is the lowest byte of unit 3, at 3 * 4.
    EXPECT_EQ(otp_->Bytes()[12], 0xFF);
}

TEST_F(OtpPartTest, ALockedGranuleRefusesWritesForGood) {
    EXPECT_EQ(otp_->LockBits(), 3u);
    EXPECT_EQ(LockBit(2), 0u);
    adapter_.Write(GenericAdapter::kOtpLockBit, 4, 0);
    EXPECT_EQ(LockBit(2), 0u) << "bit 0 clear does nothing";
    // Acts on lock bit 2, which the LockBit(2) call above left selected.
    adapter_.Write(GenericAdapter::kOtpLockBit, 4, 1);
    EXPECT_EQ(LockBit(2), 1u);
    adapter_.Write(GenericAdapter::kOtpLockBit, 4, 0);
    EXPECT_EQ(LockBit(2), 1u) << "a lock cannot be undone";
    const auto locks = machine_->GetRecord().OfKind("otp_lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].value, 2);

    Program(9, 0x1);
    EXPECT_EQ(Failed(), sim::OtpRegisters::kFailed) << "unit 9 lies in the partial last granule";
    EXPECT_EQ(otp_->Unit(9), 0u);
    // Unit 7 belongs to lock bit 1 (7 / 4), which is still open.
    Program(7, 0x1);
    EXPECT_EQ(Failed(), 0u) << "the next index write clears the failure";
    EXPECT_EQ(otp_->Unit(7), 1u);
    EXPECT_EQ(machine_->GetRecord().Count("otp_write"), 1u) << "a refused write changes nothing";
}

TEST_F(OtpPartTest, FailingUnitsAndAccessesBeyondThePartSetTheFailureBit) {
    otp_->FailUnit(4);
    // SetUnit ignores the failure, so the stored value is known to be nonzero. A read of 0 then
    // comes from the failure, and a write of 1 that got through would show as 0x12345679.
    otp_->SetUnit(4, 0x12345678);
    const struct {
        const char* what;
        uint32_t index;
    } cases[] = {{"a failing unit", 4}, {"beyond the units", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Unit(c.index), 0u);
        EXPECT_EQ(Failed(), sim::OtpRegisters::kFailed);
        Program(c.index, 1);
        EXPECT_EQ(Failed(), sim::OtpRegisters::kFailed);
    }
    EXPECT_EQ(otp_->Unit(4), 0x12345678u);
    // A good access to unit 0 clears the flag left by the last case, so the failure checked next
    // can only come from the lock access.
    Program(0, 0);
    EXPECT_EQ(LockBit(3), 0u);
    EXPECT_EQ(Failed(), sim::OtpRegisters::kFailed) << "lock bit 3 of 3";
}

TEST_F(OtpPartTest, TheShadowRamHoldsWhatWasCopiedThere) {
    EXPECT_TRUE(otp_->ShadowRam().empty());
    const std::vector<uint8_t> bytes{1, 2, 3};
    // Replaces the whole shadow RAM directly, without going through the index and data registers.
    otp_->WriteShadow(bytes);
    EXPECT_EQ(otp_->ShadowRam(), bytes);
    EXPECT_EQ(machine_->GetRecord().Events().size(), 0u) << "no registers, no record";
}

TEST_F(OtpPartTest, ADescriptionBuildsThePartBehindTheGenericRegisters) {
    // The five data bytes fill unit 0 and the lowest byte of unit 1. With 2 units per lock bit,
    // locked bit 1 covers units 2 and 3.
    sim::LoadDescription(*machine_, Description(R"("otp": {"units": 8, "units_per_lock_bit": 2,
                                                          "data": "01 02 03 04 05", "locked": [1],
                                                          "failing_units": [6]})"));
    // Address and size are those of BAR 0 in Description, so the accesses below reach the adapter
    // built from the description and not the fixture's adapter_.
    auto* bar = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(bar, nullptr);
    // Offset 0x50 takes the unit index and 0x54 gives the unit's data; 0x58 and 0x5C below do the
    // same for the lock bits.
    auto unit = [&](uint32_t index) {
        machine::Store32(bar + 0x50, index);
        return machine::Load32(bar + 0x54);
    };
    EXPECT_EQ(unit(0), 0x04030201u);
    EXPECT_EQ(unit(1), 0x00000005u);
    machine::Store32(bar + 0x58, 1);
    EXPECT_EQ(machine::Load32(bar + 0x5C), 1u);
    machine::Store32(bar + 0x58, 0);
    EXPECT_EQ(machine::Load32(bar + 0x5C), 0u);
    machine::Store32(bar + 0x50, 2);
    machine::Store32(bar + 0x54, 0xFF);
    // The register returns the failure bit 0x80000000 together with the index 2 that was written.
    EXPECT_EQ(machine::Load32(bar + 0x50), 0x80000002u) << "unit 2 lies in locked granule 1";
    EXPECT_EQ(unit(6), 0u);
    EXPECT_EQ(machine::Load32(bar + 0x50), 0x80000006u) << "a failing unit";
    // Selecting unit 5 clears the failure of unit 6, so the index then reads as a plain 5.
    EXPECT_EQ(unit(5), 0u);
    EXPECT_EQ(machine::Load32(bar + 0x50), 5u);
    machine::UnmapPhysical(bar, 0x20000);
}

TEST_F(OtpPartTest, RefusesPartsItCannotBuild) {
    // Several cases sit just past a limit: 65536 is one more than 16 bits hold, five data bytes
    // exceed the 4 of a single unit, and 8 units at 4 per bit have only lock bits 0 and 1, so 2 is
    // refused. Without "units_per_lock_bit" even lock bit 0 is refused.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {R"("otp": 8)", "adapters[0].otp: expected an object"},
        {R"("otp": {})", "adapters[0].otp: needs \"units\""},
        {R"("otp": {"units": 0})", "adapters[0].otp.units: an OTP holds at least one unit"},
        {R"("otp": {"units": 65536})", "adapters[0].otp.units: does not fit 16 bits"},
        {R"("otp": {"units": 8, "units_per_lock_bit": 256})", "adapters[0].otp.units_per_lock_bit: does not fit 8"},
        {R"("otp": {"units": 1, "data": "01 02 03 04 05"})", "adapters[0].otp.data: more bytes than the OTP holds"},
        {R"("otp": {"units": 1, "data": 5})", "adapters[0].otp.data: expected hex bytes"},
        {R"("otp": {"units": 8, "units_per_lock_bit": 4, "locked": [2]})",
         "adapters[0].otp.locked: a lock-bit index below"},
        {R"("otp": {"units": 8, "locked": [0]})", "adapters[0].otp.locked: a lock-bit index below"},
        {R"("otp": {"units": 8, "failing_units": [8]})", "adapters[0].otp.failing_units: a unit index below"},
        {R"("otp": {"units": 8, "failing_units": 1})", "adapters[0].otp.failing_units: expected a list"},
        {R"("otp": {"units": 8, "size": 1})", "adapters[0].otp: unknown key \"size\""},
    };
    // The trace names the failing entry's JSON, since the cases share one assertion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        sim_adapters_test::ExpectRefused(Description(c.keys), c.message);
    }
}

}  // namespace
