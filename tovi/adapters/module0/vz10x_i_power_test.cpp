// Module 0's EEE parameters, wake-up filters, LED blinking, thermal and overheat queries and the PHY's wake-up
// register memory, on adapters brought up through the library on a simulated controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/vz10x_i_power.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::gbe::Path;
using vz10x_test::PhyAccess;
using vz10x_test::RegisterAccess;

// Status codes are compared as raw numbers, so these tests do not depend on a symbolic name for
// them. The refused-semaphore test also checks the description text of the second one.
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kResourceUnavailable = 0xC86A2014;

// The first two offsets repeat VZ10X_EEER and VZ10X_EEE_SU from the header on purpose: expected
// writes built from them do not move along when the header's constants change.
constexpr UINT32 kEeer = 0x0E30;
constexpr UINT32 kEeeSu = 0x0E34;
constexpr UINT32 kLedctl = 0x0E00;
constexpr UINT32 kSwsm = 0x5B50;
constexpr UINT32 kExtcnfCtrl = 0x0F00;
// A mask within kExtcnfCtrl, used to check that the PHY's software flag was given back.
constexpr UINT32 kSwflag = 0x20;
// A bit of the adapter's InitFlags, not of a device register. The blink tests use it to see
// whether the call went as far as setting up the NVM.
constexpr UINT32 kNvmReady = 0x20000000;

// Builds one expected write. The path is part of the record, so an expectation made with it names
// the memory path as well as the offset and the value.
RegisterAccess W(uint64_t offset, uint64_t value) {
    return {true, Path::kMemory, offset, value};
}

class Vz10xPowerTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The ASSERT inside a helper ends only the helper: after a failed open the test is marked
    // failed, but its body still runs on. Add a HasFatalFailure check if a later step would crash
    // on a missing adapter.
    void OpenOrFail(UINT16 deviceId, const std::string& options = "{}", UINT32 initFlags = 0) {
        ASSERT_EQ(Open(deviceId, options, initFlags), TOVI_SUCCESS);
    }
    struct TimedWrite {
        uint64_t value;
        uint64_t us;
    };
    // The writes of one register with the virtual time of each (a folded run counts once per write).
    std::vector<TimedWrite> TimedWritesTo(uint64_t offset) const {
        // Expands the folded log into one entry per write. In a run of more than two, every write
        // after the first gets the run's last time: three equal writes at 0, 100 and 200 us come
        // out as 0, 200, 200. Gap checks therefore need neighbouring values to differ, or runs of
        // at most two.
        std::vector<TimedWrite> writes;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            if (!access.write || access.offset != offset) continue;
            // A folded run keeps its first and last times; a run of two is exact.
            for (unsigned i = 0; i < access.count; ++i) {
                writes.push_back({access.value, i == 0 ? access.firstUs : access.lastUs});
            }
        }
        return writes;
    }
    // Keeps the log's order across all the listed registers, so a test can check how writes to two
    // registers interleave and not just what each received.
    std::vector<RegisterAccess> WritesTo(std::initializer_list<uint64_t> offsets) const {
        std::vector<RegisterAccess> writes;
        for (const RegisterAccess& access : Writes()) {
            if (std::ranges::find(offsets, access.offset) != offsets.end()) writes.push_back(access);
        }
        return writes;
    }
    // The PHY identified, so that the shared code's PHY routines are in place; then a clean log.
    void DetectPhy() {
        UINT32 id = 0;
        ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
        Forget();
    }
    // Counts reads as well as writes, so a false result means the register was not accessed at all
    // since the log was last cleared.
    bool Touched(uint64_t offset) const {
        return std::ranges::any_of(Log(), [offset](const RegisterAccess& a) { return a.offset == offset; });
    }
};

// ---- the EEE table ----------------------------------------------------------------------------------------------

TEST(Vz10xEeeFields, OneRowPerParameterInOrder) {
    // The array's length is fixed by TOVI_EEE_LAST, so a row left out of the initializer would not
    // fail to compile. It would become a zeroed row at the end, whose Parameter 0 no longer equals
    // its index and fails the loop below. Index and parameter agreeing is what allows a lookup by
    // parameter value.
    ASSERT_EQ(VZ10X_EEE_FIELDS.size(), 16u);
    for (size_t i = 0; i < VZ10X_EEE_FIELDS.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(VZ10X_EEE_FIELDS[i].Parameter), i);
    }
    EXPECT_EQ(VZ10X_EEE_FIELDS[0].Register, Vz10xEeeRegister::None);
    // A width of 0 gives an empty mask. The overlap test further down relies on this for the row
    // that has no register.
    EXPECT_EQ(Vz10xEeeFieldMask(VZ10X_EEE_FIELDS[0]), 0u);
}

// Row 0 is marked read only too, but it has no register and is left out of the list. The remaining
// counts add up to the table: 8 in EEER, 7 in EEE_SU and the one row without a register make 16.
// The list follows table order, so the TX status (bit 31) comes before the RX status (bit 30).
TEST(Vz10xEeeFields, CountsAndReadOnlyStatus) {
    int eeer = 0;
    int eeeSu = 0;
    std::vector<TOVI_EEE_PARAMS> readOnly;
    for (const Vz10xEeeField& row : VZ10X_EEE_FIELDS) {
        if (row.Register == Vz10xEeeRegister::Eeer) ++eeer;
        if (row.Register == Vz10xEeeRegister::EeeSu) ++eeeSu;
        if (row.Register != Vz10xEeeRegister::None && row.ReadOnly) readOnly.push_back(row.Parameter);
        if (row.Register != Vz10xEeeRegister::None) {
            EXPECT_STRNE(row.Field, "");
        }
    }
    EXPECT_EQ(eeer, 8);
    EXPECT_EQ(eeeSu, 7);
    EXPECT_EQ(readOnly, (std::vector<TOVI_EEE_PARAMS>{TOVI_EEE_AUTO_NEGOTIATION_STATUS, TOVI_EEE_TX_LPI_STATUS,
                                                      TOVI_EEE_RX_LPI_STATUS}));
}

TEST(Vz10xEeeFields, FieldsDoNotOverlapAndCoverTheirRegisters) {
    UINT32 eeer = 0;
    UINT32 eeeSu = 0;
    for (const Vz10xEeeField& row : VZ10X_EEE_FIELDS) {
        const UINT32 mask = Vz10xEeeFieldMask(row);
        // Whatever is not EEER is tallied under EEE_SU, including row 0. That does no harm only
        // because row 0's mask is 0.
        UINT32& covered = row.Register == Vz10xEeeRegister::Eeer ? eeer : eeeSu;
        // The overlap has to be checked before the mask is merged: afterwards a bit claimed twice
        // looks the same as a bit claimed once.
        EXPECT_EQ(covered & mask, 0u) << row.Field;
        covered |= mask;
    }
    // EEER: bits 16-19 and 28-31; TwSystemDelay (0-15) and the reserved bits 20-27 are no parameter's.
    EXPECT_EQ(eeer, 0xF00F0000u);
    // EEE_SU has no spare bits: widths 8 + 8 + 6 + 1 + 1 + 2 + 6 fill all 32. A new parameter
    // there could only take bits away from an existing one.
    EXPECT_EQ(eeeSu, 0xFFFFFFFFu);
}

// ---- LED timing -------------------------------------------------------------------------------------------------

TEST(Vz10xLedTiming, SequenceCycleStepTotalAndPasses) {
    // Expected values follow from three rules. A BlinkInterval up to 1599 keeps the 1600 ms cycle;
    // 1601 is rounded down to a multiple of 16, again 1600, with steps of 1601 >> 4 = 100. The
    // total is at least 64 steps, so 2 s becomes 6400 ms while 10 s stays 10000. Passes is (total
    // - 1) / cycle: 6399 / 1600 = 3 and 9999 / 1600 = 6. An exact multiple thus yields one pass
    // less than the quotient, as type 67 shows with 32000 ms, 20 cycles and 19 passes.
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 time;
        UINT32 blink;
        Vz124LedSequenceTiming expected;
    } cases[] = {
        {65, 2, 1000, {1600, 100, 6400, 3}},
        {65, 10, 1000, {1600, 100, 10000, 6}},
        {65, 0, 1601, {1600, 100, 6400, 3}},
        {65, 0, 3200, {3200, 200, 12800, 3}},
        {65, 1, 0, {1600, 100, 6400, 3}},
        {67, 2, 1000, {1600, 100, 32000, 19}},
        // 64-bit results: step << 6, TimeInterval x 1000 and the total x 5 all pass 2^32.
        {65, 0, 0xFFFFFFF0, {0xFFFFFFF0, 0x0FFFFFFF, 0x3FFFFFFC0, 3}},
        {67, 0, 0xFFFFFFF0, {0xFFFFFFF0, 0x0FFFFFFF, 0x13FFFFFEC0, 19}},
        {65, 4294968, 1000, {1600, 100, 4294968000, 2684354}},
        {67, 900000, 1000, {1600, 100, 4500000000, 2812499}},
    };
    // Each field is compared by itself, so a failure names the stage of the calculation that went
    // wrong; the trace line gives the inputs.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.time << " " << c.blink);
        const Vz124LedSequenceTiming timing = _ToviVz124LedSequenceTiming(c.type, c.time, c.blink);
        EXPECT_EQ(timing.CycleMs, c.expected.CycleMs);
        EXPECT_EQ(timing.StepMs, c.expected.StepMs);
        EXPECT_EQ(timing.TotalMs, c.expected.TotalMs);
        EXPECT_EQ(timing.Passes, c.expected.Passes);
    }
}

// The count is rounded up, so the blink never ends early. With 300 ms the result is (1000 + 299) /
// 300 = 4 toggles, which last 1200 ms. With 5000 ms a single toggle outlasts the second that was
// asked for. In 32 bits, 4294968 s would wrap to 704 ms, hence the 64-bit expectations.
TEST(Vz10xLedTiming, SoftwareBlinkTogglesUntilTheWaitsReachTheDuration) {
    EXPECT_EQ(Vz10xBlinkDurationMs(4294968), 4294968000u);
    EXPECT_EQ(Vz10xSoftwareBlinkToggles(1, 250), 4u);
    EXPECT_EQ(Vz10xSoftwareBlinkToggles(1, 300), 4u);
    EXPECT_EQ(Vz10xSoftwareBlinkToggles(1, 1000), 1u);
    EXPECT_EQ(Vz10xSoftwareBlinkToggles(1, 5000), 1u);
    EXPECT_EQ(Vz10xSoftwareBlinkToggles(4294968, 1), 4294968000u);
}

// Each power of two lights exactly one LED, which checks every shift separately: bit 0 stays in
// byte 0, bit 1 moves up by 7 to bit 8, bit 2 by 14 to bit 16 and bit 3 by 21 to bit 24. Steps 0
// and 15 give the all-off and all-on words.
TEST(Vz10xLedTiming, CountWordsShowTheStepOnTheFourLeds) {
    EXPECT_EQ(Vz124LedCountWord(0), 0x0E0E0E0Eu);
    EXPECT_EQ(Vz124LedCountWord(1), 0x0E0E0E0Fu);
    EXPECT_EQ(Vz124LedCountWord(2), 0x0E0E0F0Eu);
    EXPECT_EQ(Vz124LedCountWord(4), 0x0E0F0E0Eu);
    EXPECT_EQ(Vz124LedCountWord(8), 0x0F0E0E0Eu);
    EXPECT_EQ(Vz124LedCountWord(15), 0x0F0F0F0Fu);
}

// ---- EEE parameters ---------------------------------------------------------------------------------------------

// EEER with the three status bits read only, both registers holding a value of every field.
const std::string kEeeOptions = R"({"registers": {"0x0E30": {"value": "0xA00B0064", "read_only": "0xE0000000"},
                                                   "0x0E34": "0x8B6A213C"}})";

// The expected values can be read off the two registers. In EEER 0xA00B0064 the top nibble 1010
// gives bits 31 and 29 set, 30 and 28 clear; the nibble 1011 at bits 16-19 leaves only bit 18
// clear. In EEE_SU 0x8B6A213C the byte 0x6A splits into 0x2A for bits 16-21, then 1 and 0; the
// byte 0x8B splits into 3 for bits 24-25 and 0x22 for bits 26-31.
TEST_F(Vz10xPowerTest, EeeGetReturnsEachFieldRightAligned) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, kEeeOptions);
    const struct {
        TOVI_EEE_PARAMS param;
        UINT32 value;
    } cases[] = {
        {TOVI_EEE_TX_LPI_ENABLE, 1},           {TOVI_EEE_RX_LPI_ENABLE, 1},
        {TOVI_EEE_TX_LPI_FLOW_CONTROL, 0},     {TOVI_EEE_TX_LPI_FORCE, 1},
        {TOVI_EEE_AUTO_NEGOTIATION_FORCED, 0}, {TOVI_EEE_AUTO_NEGOTIATION_STATUS, 1},
        {TOVI_EEE_TX_LPI_STATUS, 1},           {TOVI_EEE_RX_LPI_STATUS, 0},
        {TOVI_EEE_MIN_WAKE_TIME_100, 0x21},    {TOVI_EEE_MIN_WAKE_TIME_1000, 0x3C},
        {TOVI_EEE_WAKE_MINIMUM, 0x2A},         {TOVI_EEE_XXMII_LPI_STOP, 1},
        {TOVI_EEE_LPI_CLOCK_STOP, 0},          {TOVI_EEE_TX_LINK_UP_LPI_DELAY, 3},
        {TOVI_EEE_TEEE_DELAY, 0x22},
    };
    for (const auto& c : cases) {
        // A starting value that none of the cases expects, so a call that reports success without
        // storing anything is caught.
        UINT32 value = 0xDEAD;
        EXPECT_EQ(ToviGetEeeParameter(h_, c.param, &value), TOVI_SUCCESS) << c.param;
        EXPECT_EQ(value, c.value) << c.param;
    }
    // Querying parameters must have no side effect on the device.
    EXPECT_TRUE(Writes().empty());
}

// Calls the module's own functions directly, so the refusals seen here are theirs. TOVI_EEE_LAST
// equals the table's size and is thus the first index past its end. On refusal the caller's
// variable keeps its old value.
TEST_F(Vz10xPowerTest, EeeGetRefusesNoParameterPastTheTableAndANullPointer) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, kEeeOptions);
    UINT32 value = 0xDEAD;
    EXPECT_EQ(_ToviVz10xGetEeeParameter(h_, TOVI_EEE_NO_PARAMETER, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz10xGetEeeParameter(h_, TOVI_EEE_LAST, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(value, 0xDEADu);
    EXPECT_EQ(_ToviVz10xGetEeeParameter(h_, TOVI_EEE_TEEE_DELAY, nullptr), TOVI_INVALID_PARAMETER);
}

// The status bits are also read only in the simulated register, so reading it back could not
// reveal a stray write. The test therefore checks that the log holds no write at all.
TEST_F(Vz10xPowerTest, EeeSetOfAStatusOrUnknownParameterWritesNothing) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, kEeeOptions);
    for (const TOVI_EEE_PARAMS param : {TOVI_EEE_AUTO_NEGOTIATION_STATUS, TOVI_EEE_TX_LPI_STATUS,
                                        TOVI_EEE_RX_LPI_STATUS, TOVI_EEE_NO_PARAMETER, TOVI_EEE_LAST}) {
        EXPECT_EQ(ToviSetEeeParameter(h_, param, 1), TOVI_INVALID_PARAMETER) << param;
    }
    EXPECT_TRUE(Writes().empty());
}

// A set writes both registers even when only one of them changes, EEE_SU first and EEER second.
// Data is cut to the field's width and the neighbours survive: the delay 0xC1 keeps 0x01, which
// lands at bit 26 as 0x04000000, while bits 24-25 stay 3, so the top byte turns from 0x8B into
// 0x07. Likewise, data 2 for a one-bit field clears it.
TEST_F(Vz10xPowerTest, EeeSetKeepsTheFieldsWidthAndWritesSetupThenControl) {
    const struct {
        const char* name;
        TOVI_EEE_PARAMS param;
        UINT32 data;
        UINT32 eeer;
        UINT32 eeeSu;
    } cases[] = {
        {"wake minimum 0x7F stores 0x3F", TOVI_EEE_WAKE_MINIMUM, 0x7F, 0xA00B0064, 0x8B7F213C},
        {"wake minimum 0", TOVI_EEE_WAKE_MINIMUM, 0, 0xA00B0064, 0x8B40213C},
        {"a one-bit field takes bit 0 alone", TOVI_EEE_TX_LPI_ENABLE, 2, 0xA00A0064, 0x8B6A213C},
        {"flow control set", TOVI_EEE_TX_LPI_FLOW_CONTROL, 3, 0xA00F0064, 0x8B6A213C},
        {"forced on the MAC", TOVI_EEE_AUTO_NEGOTIATION_FORCED, 1, 0xB00B0064, 0x8B6A213C},
        {"delay keeps six bits", TOVI_EEE_TEEE_DELAY, 0xC1, 0xA00B0064, 0x076A213C},
        {"link-up delay keeps two bits", TOVI_EEE_TX_LINK_UP_LPI_DELAY, 6, 0xA00B0064, 0x8A6A213C},
        {"1000 wake time", TOVI_EEE_MIN_WAKE_TIME_1000, 0x1FF, 0xA00B0064, 0x8B6A21FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens a fresh adapter, because each expected pair is worked out from
        // kEeeOptions and not from the result of the case before.
        OpenOrFail(KEVRA_DEV_ID_VZ124_0, kEeeOptions);
        ASSERT_EQ(ToviSetEeeParameter(h_, c.param, c.data), TOVI_SUCCESS);
        EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kEeeSu, c.eeeSu), W(kEeer, c.eeer)}));
        Close();
    }
}

// Seven parameters are set one after another, each with its own pair of writes, giving 14. EEE_SU
// builds up from 0: 33 is 0x21 in bits 8-15, 60 is 0x3C in bits 0-7, then bits 22 and 23, 3 at bit
// 24 and 2 at bit 26. Wake minimum 0 changes nothing but is still written. EEER keeps its opening
// value throughout, since no default belongs to it.
TEST_F(Vz10xPowerTest, EeeDefaultsAreSetInTheirOrder) {
    OpenOrFail(KEVRA_DEV_ID_VZ126_0, R"({"registers": {"0x0E30": "0x00030000"}})");
    ASSERT_EQ(ToviSetEeeParametersDefaults(h_), TOVI_SUCCESS);
    const UINT32 eeer = 0x00030000;
    EXPECT_EQ(WritesTo({kEeer, kEeeSu}), (std::vector<RegisterAccess>{
                                             W(kEeeSu, 0x00002100),  // 100 Mb wake time 33
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x0000213C),  // 1000 Mb wake time 60
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x0000213C),  // wake minimum 0
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x0040213C),  // MII clock stop
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x00C0213C),  // clock stop
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x03C0213C),  // link-up delay 3
                                             W(kEeer, eeer),
                                             W(kEeeSu, 0x0BC0213C),  // delay 2
                                             W(kEeer, eeer),
                                         }));
}

TEST_F(Vz10xPowerTest, EeeSupportSetsTheSharedCodesSwitchAndReappliesEee) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"registers": {"0x0E30": "0x00070000", "0x0E38": "0x0000000C"}})");
    // The media type is set by hand, so the outcome does not depend on what opening the adapter
    // detected.
    Hw().phy.media_type = kevra_media_type_copper;
    ASSERT_EQ(ToviSetEeeSupport(h_, FALSE), TOVI_SUCCESS);
    // The shared code's switch has the opposite sense of the argument: asking for support FALSE
    // sets eee_disable to TRUE, and the other way round.
    EXPECT_EQ(Hw().dev_spec._VZ121.eee_disable, TRUE);
    EXPECT_EQ(WritesTo({0x0E38, kEeer}), (std::vector<RegisterAccess>{W(0x0E38, 0), W(kEeer, 0)}));
    // Clears the disabling writes, so that the next comparison sees only those made by enabling.
    Forget();
    ASSERT_EQ(ToviSetEeeSupport(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(Hw().dev_spec._VZ121.eee_disable, FALSE);
    EXPECT_EQ(WritesTo({0x0E38, kEeer}), (std::vector<RegisterAccess>{W(0x0E38, 0xC), W(kEeer, 0x00070000)}));
}

// ---- EEE status (type 67) ---------------------------------------------------------------------------------------

const std::string Vz125PhyOptions(const std::string& extra) {
    // The extra text is spliced in just before the PHY object's closing brace. It must be empty or
    // start with a comma, otherwise the options are not valid JSON.
    return R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410DC0")" + extra + "}]}}";
}

TEST_F(Vz10xPowerTest, EeeStatusIsTheAdvertisementOf100Or1000) {
    const struct {
        const char* value;
        BOOLEAN status;
    } cases[] = {{"0x0002", TRUE}, {"0x0004", TRUE}, {"0x0009", FALSE}};
    // Only bits 1 and 2 of the value count: 0x0002 and 0x0004 each suffice alone, while 0x0009
    // sets bits 0 and 3 around them and must give FALSE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        OpenOrFail(KEVRA_DEV_ID_VZ125_0, Vz125PhyOptions(std::string(R"(, "values": {"14": [")") + c.value + "\"]}"));
        DetectPhy();
        // 2 is neither TRUE nor FALSE, so a status that was never stored shows up.
        BOOLEAN status = 2;
        ASSERT_EQ(ToviGetEeeStatus(h_, &status), TOVI_SUCCESS);
        EXPECT_EQ(status, c.status);
        Close();
    }
}

// A failed PHY read and a null pointer return the same code, so a caller cannot tell them apart by
// status. After the failed read the output variable is left as it was.
TEST_F(Vz10xPowerTest, EeeStatusFailsOnAFailedReadAndANullPointer) {
    OpenOrFail(KEVRA_DEV_ID_VZ125_0, R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410DC0"}],
                                                 "mdic": {"fail": [{"register": 14, "direction": "read"}]}}})");
    DetectPhy();
    BOOLEAN status = 2;
    EXPECT_EQ(_ToviVz10xGetEeeStatus(h_, &status), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(_ToviVz10xGetEeeStatus(h_, nullptr), TOVI_INVALID_PARAMETER);
}

// ---- wake-up filters and status ---------------------------------------------------------------------------------

TEST_F(Vz10xPowerTest, WakeUpFiltersStatusAndItsClearing) {
    // The status register starts with bits 0 and 5 set, which read back as link change and ARP. It
    // is simulated as write-1-to-clear, so clearing it takes a write of ones; a write of 0 would
    // leave the status standing.
    OpenOrFail(KEVRA_DEV_ID_VZ123_0,
               R"({"registers": {"0x5810": {"value": "0x21", "write_1_to_clear": "0xFFFFFFFF"}}})");
    ASSERT_EQ(ToviSetWakeUpFilters(h_, TOVI_WAKEUP_ALL), TOVI_SUCCESS);
    TOVI_WAKEUP_STATUS status = TOVI_WAKEUP_NONE;
    ASSERT_EQ(ToviGetWakeUpStatus(h_, &status), TOVI_SUCCESS);
    EXPECT_EQ(status, TOVI_WAKEUP_LINK_CHANGE | TOVI_WAKEUP_ARP);
    ASSERT_EQ(ToviClearWakeUpStatus(h_), TOVI_SUCCESS);
    ASSERT_EQ(ToviGetWakeUpStatus(h_, &status), TOVI_SUCCESS);
    EXPECT_EQ(status, TOVI_WAKEUP_NONE);
    // Exactly two writes for the whole sequence: the filters, then the all-ones clear. Both status
    // queries only read.
    EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(0x5808, 0xF00FF), W(0x5810, 0xFFFFFFFF)}));
    EXPECT_EQ(_ToviVz10xGetWakeUpStatus(h_, nullptr), TOVI_INVALID_PARAMETER);
}

// ---- the PHY's wake-up register memory --------------------------------------------------------------------------

std::string WyOptions(const std::string& mdic = "") {
    // Register 769.17 starts at 0x0033 so that opening the window visibly changes it and restoring
    // it can be checked. The wake-up memory holds 0xBEEF at offset 5, while 801.18 holds 0x8181,
    // so the value read shows which page was used.
    std::string options = R"({"phy": {"phys": [{"address": 1, "kind": "wy", "id": "0x0D5E0040",
                                                "registers": {"769.17": "0x0033", "801.18": "0x8181"},
                                                "wakeup": {"0x5": "0xBEEF"}}])";
    if (!mdic.empty()) options += R"(, "mdic": )" + mdic;
    // The two braces close the phy object and the whole document. OpenWy depends on the document's
    // brace being the very last character.
    return options + "}}";
}

class Vz10xWakeUpAccessTest : public Vz10xPowerTest {
protected:
    void OpenWy(const std::string& mdic = "", const std::string& more = "") {
        std::string options = WyOptions(mdic);
        // Takes off the final brace and puts it back after the addition, which makes the extra
        // text a top-level key beside "phy" and not a part of it.
        if (!more.empty()) options = options.substr(0, options.size() - 1) + ", " + more + "}";
        OpenOrFail(KEVRA_DEV_ID_VZ114_0, options);
        // Identifying the PHY installs the family's PHY routines, its acquire among them, whatever it answers.
        UINT32 id = 0;
        (void)ToviGetPhyId(h_, &id);
        // Without the right PHY type and an acquire routine the tests below would prove nothing
        // about the access itself, so both are checked first.
        ASSERT_EQ(Hw().phy.type, kevra_phy_wy);
        ASSERT_NE(Hw().phy.ops.acquire, nullptr);
        // The tests compare the texts printed on failure, so the debug classes are switched on
        // before the access under test.
        ToviEnableDebugPrint(TOVI_DEBUG_HARDWARE_LAYER | TOVI_DEBUG_PHY_READ | TOVI_DEBUG_PHY_WRITE);
        Forget();
    }
    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*gbe_)->Phy(1); }
    std::vector<std::string> Texts() { return Traces(0x1C0); }
};

// One access through the window. Of the nine expected PHY accesses six are the same for every
// case; only the three held here, the page select, the address and the value, vary with page and
// direction.
struct WakeUpCase {
    std::string name;
    BOOLEAN read;
    BOOLEAN useMng;
    UINT32 offset;
    UINT16 data;       // written, or what the read gives
    PhyAccess select;  // the page select between opening and closing the window
    PhyAccess address;
    PhyAccess value;
};

class Vz10xWakeUpSequenceTest : public Vz10xWakeUpAccessTest, public testing::WithParamInterface<WakeUpCase> {};

// Checks the order of the whole exchange. The page select written to register 31 is the page
// shifted left by 5: 769 gives 0x6020, 800 gives 0x6400 and 801 gives 0x6420. The window is opened
// in two writes, 0x0033 to 0x0003 (bits 4 and 5 cleared) and then 0x0007 (bit 2 set). Afterwards
// page 769 is selected again and register 17 gets back the value read at the start.
TEST_P(Vz10xWakeUpSequenceTest, OpensTheWindowAccessesAndRestoresPage769Register17) {
    const WakeUpCase& c = GetParam();
    OpenWy();
    // A read starts from 0, so the expected value can only have come from the PHY. For a write the
    // same comparison shows that the caller's data is left alone.
    UINT16 data = c.read ? 0 : c.data;
    ASSERT_EQ(_ToviVz10xAccessPhyWakeupRegMemory(h_, c.offset, &data, c.read, c.useMng), KEVRA_SUCCESS);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(PhyAccesses(), (std::vector<PhyAccess>{
                                 {'W', 0, 31, 0x6020},
                                 {'R', 769, 17, 0x0033},
                                 {'W', 769, 17, 0x0003},
                                 {'W', 769, 17, 0x0007},
                                 c.select,
                                 c.address,
                                 c.value,
                                 {'W', 0, 31, 0x6020},
                                 {'W', 769, 17, 0x0033},
                             }));
    // Only a write through page 800 is looked up in the wake-up memory; for page 801 the access
    // list above is the check.
    if (!c.read && !c.useMng) {
        EXPECT_EQ(Phy().Wakeup(static_cast<uint16_t>(c.offset)), c.data);
    }
    EXPECT_EQ(Phy().Register(769, 17), 0x0033);
    // The PHY address in the shared state must still be that of the opened PHY, or later PHY
    // accesses would go elsewhere.
    EXPECT_EQ(Hw().phy.addr, 1u);
    EXPECT_TRUE(Texts().empty());
}

// Covers both directions on both pages. The two reads expect different values, 0xBEEF from the
// wake-up memory and 0x8181 from register 801.18, so a read on the wrong page cannot pass.
INSTANTIATE_TEST_SUITE_P(
    Accesses, Vz10xWakeUpSequenceTest,
    testing::Values(
        WakeUpCase{
            "ReadPage800", TRUE, FALSE, 5, 0xBEEF, {'W', 0, 31, 0x6400}, {'W', 800, 17, 5}, {'R', 800, 18, 0xBEEF}},
        WakeUpCase{"WritePage800",
                   FALSE,
                   FALSE,
                   0x2A,
                   0x1234,
                   {'W', 0, 31, 0x6400},
                   {'W', 800, 17, 0x2A},
                   {'W', 800, 18, 0x1234}},
        // UseMng selects page 801 (0x6420), though the texts name page 800.
        WakeUpCase{"WritePage801",
                   FALSE,
                   TRUE,
                   0x2A,
                   0x1234,
                   {'W', 0, 31, 0x6420},
                   {'W', 801, 17, 0x2A},
                   {'W', 801, 18, 0x1234}},
        WakeUpCase{
            "ReadPage801", TRUE, TRUE, 7, 0x8181, {'W', 0, 31, 0x6420}, {'W', 801, 17, 7}, {'R', 801, 18, 0x8181}}),
    vz10x_test::CaseName{});

// The field accesses is the failing step's position in the sequence and includes the refused one.
// An address write that is refused as the sixth step therefore leaves five accesses in the log.
struct FailingStepCase {
    std::string name;
    std::string fail;  // a gbe.phy.fail[] entry
    BOOLEAN read;
    BOOLEAN useMng;
    size_t accesses;  // the PHY accesses carried out or refused before the release
    std::string text;
};

class Vz10xWakeUpFailingStepTest : public Vz10xWakeUpAccessTest, public testing::WithParamInterface<FailingStepCase> {};

// Whatever step is refused, the result is the PHY error, exactly one text is printed, no further
// PHY access follows and the acquired flag is given back.
TEST_P(Vz10xWakeUpFailingStepTest, PrintsItsTextAndSkipsToTheRelease) {
    const FailingStepCase& c = GetParam();
    OpenWy(R"({"fail": [)" + c.fail + "]}");
    UINT16 data = 0x1234;
    EXPECT_EQ(_ToviVz10xAccessPhyWakeupRegMemory(h_, 5, &data, c.read, c.useMng), KEVRA_ERR_PHY);
    // A refused access is not recorded: the ones carried out are those before it.
    EXPECT_EQ(PhyAccesses().size(), c.accesses - 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{c.text}));
    // Released: the software flag the acquire took is clear again.
    EXPECT_EQ(_ToviReadMacReg(h_, kExtcnfCtrl) & kSwflag, 0u);
}

// The positions follow the successful sequence: select, read, clear, enable, select, address,
// value. A rule that refuses writes to 769.17 matches both the third and the fourth step, but the
// third meets it first, so that case expects the clearing text.
INSTANTIATE_TEST_SUITE_P(
    Steps, Vz10xWakeUpFailingStepTest,
    testing::Values(FailingStepCase{"Page769Read", R"({"page": 769, "register": 17, "direction": "read"})", TRUE, FALSE,
                                    2, "Couldnt read PHY page 769\n"},
                    FailingStepCase{"Page769Bit4", R"({"page": 769, "register": 17, "direction": "write"})", TRUE,
                                    FALSE, 3, "Couldnt clear PHY page 769 bit 4\n"},
                    FailingStepCase{"AddressOpcode", R"({"page": 800, "register": 17, "direction": "write"})", TRUE,
                                    FALSE, 6, "Couldnt write address opcode to page 800\n"},
                    FailingStepCase{"DataRead", R"({"page": 800, "register": 18, "direction": "read"})", TRUE, FALSE, 7,
                                    "Couldnt read data value from page 800\n"},
                    FailingStepCase{"DataWriteOnPage801", R"({"page": 801, "register": 18, "direction": "write"})",
                                    FALSE, TRUE, 7, "Couldnt read data value from page 800\n"}),
    vz10x_test::CaseName{});

// The software flag never stays set, so the acquire fails before the sequence begins. Not even the
// first page select may go out, since the PHY may be in use by another owner. The exact error code
// is left open; only success is ruled out.
TEST_F(Vz10xWakeUpAccessTest, APhyThatCannotBeAcquiredIsNotTouched) {
    OpenWy("", R"("semaphores": {"swflag": {"never_sticks": true}})");
    UINT16 data = 0;
    EXPECT_NE(_ToviVz10xAccessPhyWakeupRegMemory(h_, 5, &data, TRUE, FALSE), KEVRA_SUCCESS);
    EXPECT_TRUE(PhyAccesses().empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Couldnt acquire PHY\n"}));
}

// ---- the generic blink ------------------------------------------------------------------------------------------

TEST_F(Vz10xPowerTest, BlinkWithAZeroIntervalOnlyRestoresLedctl) {
    // Either interval being 0 is enough for a refusal. LEDCTL has already been saved by then, so
    // its unchanged value is still written back once.
    for (const auto& [time, blink] : {std::pair<UINT32, UINT32>{5, 0}, {0, 100}}) {
        SCOPED_TRACE(testing::Message() << time << " " << blink);
        OpenOrFail(KEVRA_DEV_ID_VTH8LAN_0, R"({"registers": {"0x0E00": "0x12345678"}})");
        EXPECT_EQ(ToviBlinkAdapterLed(h_, time, blink), TOVI_INVALID_PARAMETER);
        EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{W(kLedctl, 0x12345678)}));
        // The ID-LED word 0x1981: LED 1 (nibble 8) on in mode 1, off in mode 2; LED 2 (nibble 9) on in both.
        EXPECT_EQ(Hw().mac.ledctl_default, 0x12345678u);
        // Only the bytes of LEDs 1 and 2 are replaced by 0x0F for on or 0x0E for off. The outer
        // bytes 0x12 and 0x78, of LEDs 3 and 0, come through from the default.
        EXPECT_EQ(Hw().mac.ledctl_mode1, 0x120F0F78u);
        EXPECT_EQ(Hw().mac.ledctl_mode2, 0x120F0E78u);
        // The refused blink does not get as far as the NVM set-up, in contrast to the VQT adapter
        // below, where the bit is set even though the interval is 0.
        EXPECT_EQ(Adapter().InitFlags & kNvmReady, 0u);
        Close();
    }
}

TEST_F(Vz10xPowerTest, SoftwareBlinkTogglesEveryBlinkInterval) {
    // An EEPROM that answers and a write register idle as done, so the NVM set-up of the first blink does not wait
    // out every word.
    OpenOrFail(KEVRA_DEV_ID_VZ115_0,
               R"({"registers": {"0x0E00": "0x00404040"},
            "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64, "eerd": {}},
            "vz111": {}})");
    // 1 s at 250 ms makes four toggles, each followed by a wait; the restoring write ends the last
    // wait. That gives the five writes examined below.
    ASSERT_EQ(ToviBlinkAdapterLed(h_, 1, 250), TOVI_SUCCESS);
    EXPECT_NE(Adapter().InitFlags & kNvmReady, 0u);
    const std::vector<TimedWrite> writes = TimedWritesTo(kLedctl);
    // Only the end of the log is examined, because the set-up before the blink may write LEDCTL
    // too.
    ASSERT_GE(writes.size(), 5u);
    // The last five: off, on, off, on 250 ms apart, then LEDCTL as it was.
    const size_t first = writes.size() - 5;
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Only bits 6, 14 and 22 are compared. They start set, so the first toggle clears them and
        // the fourth leaves them set again.
        EXPECT_EQ(writes[first + k].value & 0x00404040, k % 2 == 0 ? 0u : 0x00404040u);
        const uint64_t gap = writes[first + k + 1].us - writes[first + k].us;
        // The waits run in virtual time, so the lower bound is exact; the upper one leaves 10 ms
        // for the accesses in between.
        EXPECT_GE(gap, 250000u);
        EXPECT_LT(gap, 260000u);
    }
    EXPECT_EQ(writes.back().value, 0x00404040u);
}

TEST_F(Vz10xPowerTest, SharedCodeBlinkLastsTheTimeInterval) {
    OpenOrFail(
        KEVRA_DEV_ID_VZ124_0,
        R"({"registers": {"0x0E00": "0x07068302"}, "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 64, "eerd": {}}})");
    // On this adapter the length is what counts: the writes must span the 2 s that were asked for.
    // No toggling at the 100 ms interval is checked.
    ASSERT_EQ(ToviBlinkAdapterLed(h_, 2, 100), TOVI_SUCCESS);
    const std::vector<TimedWrite> writes = TimedWritesTo(kLedctl);
    ASSERT_GE(writes.size(), 2u);
    // The shared code's set-up and blink at once, its clean-up 2 s later, then the saved LEDCTL.
    const uint64_t span = writes.back().us - writes.front().us;
    EXPECT_GE(span, 2000000u);
    EXPECT_LT(span, 2010000u);
    EXPECT_EQ(writes.back().value, 0x07068302u);
}

// The interval of 0 is refused here as well, yet the preparation has already happened: the PHY
// write routine is replaced and the NVM bit is set. Both remain after the call returns.
TEST_F(Vz10xPowerTest, VqtBlinkInstallsTheQkWriteAndCleansUpInsteadOfRestoring) {
    OpenOrFail(KEVRA_DEV_ID_VQTLAN_0, R"({"registers": {"0x0E00": "0x12345678"}})");
    EXPECT_EQ(ToviBlinkAdapterLed(h_, 1, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Hw().phy.ops.write_reg, kevra_write_phy_reg_qk);
    EXPECT_NE(Adapter().InitFlags & kNvmReady, 0u);
    // The saved LEDCTL value must not appear among the writes; the loop also passes if there were
    // no writes at all.
    for (const RegisterAccess& write : Writes()) EXPECT_NE(write, W(kLedctl, 0x12345678));
}

// ---- the vz124 sequence -----------------------------------------------------------------------------------------

// The 4-bit count on the four LEDs, bit n of the step in byte n (0x0E off, 0x0F on).
constexpr uint64_t kCountWords[16] = {0x0E0E0E0E, 0x0E0E0E0F, 0x0E0E0F0E, 0x0E0E0F0F, 0x0E0F0E0E, 0x0E0F0E0F,
                                      0x0E0F0F0E, 0x0E0F0F0F, 0x0F0E0E0E, 0x0F0E0E0F, 0x0F0E0F0E, 0x0F0E0F0F,
                                      0x0F0F0E0E, 0x0F0F0E0F, 0x0F0F0F0E, 0x0F0F0F0F};

// 2 s is below the 6400 ms minimum, so the timing gives (6400 - 1) / 1600 = 3 passes of 16 steps,
// 48 count words in all. The 49th write restores LEDCTL and also ends the last step, which lets
// the loop measure every gap. Register 0x8130 stays untouched on this adapter.
TEST_F(Vz10xPowerTest, Vz124SequenceRunsThreePassesOfSixteenSteps) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"registers": {"0x0E00": "0x07068302"}})");
    ASSERT_EQ(ToviBlinkAdapterLeds(h_, 2, 1000), TOVI_SUCCESS);
    const std::vector<TimedWrite> writes = TimedWritesTo(kLedctl);
    ASSERT_EQ(writes.size(), 3u * 16 + 1);
    for (size_t i = 0; i < 48; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].value, kCountWords[i % 16]);
        const uint64_t gap = writes[i + 1].us - writes[i].us;
        EXPECT_GE(gap, 100000u);
        EXPECT_LT(gap, 101000u);
    }
    EXPECT_EQ(writes.back().value, 0x07068302u);
    EXPECT_FALSE(Touched(0x8130));
}

TEST_F(Vz10xPowerTest, Vz125SequenceUsesTheMultiplexerAndPhyLedsAndRestoresThem) {
    // The last argument sets the init flag that brings the PHY's own LEDs into the sequence; the
    // next test opens without it and expects no access to page 3.
    OpenOrFail(KEVRA_DEV_ID_VZ125_0,
               R"({"registers": {"0x0E00": "0x07068302", "0x8130": "0x00005555"},
                   "phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410DC0",
                                     "registers": {"3.16": "0x1234", "3.18": "0x5678"}}]}})",
               0x01000000);
    DetectPhy();
    const auto* phy = sim::gbe::FindPhy(*gbe_)->Phy(1);
    ASSERT_EQ(ToviBlinkAdapterLeds(h_, 2, 1000), TOVI_SUCCESS);
    const std::vector<TimedWrite> writes = TimedWritesTo(kLedctl);
    // Total 6400 x 5: 19 passes, one write each, 500 ms apart.
    ASSERT_EQ(writes.size(), 19u + 1);
    for (size_t i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        // On this type a pass is a single write and not sixteen. Even passes write 0xF and odd
        // ones 0xE, each held for five steps of 100 ms.
        EXPECT_EQ(writes[i].value, i % 2 == 0 ? 0xFu : 0xEu);
        const uint64_t gap = writes[i + 1].us - writes[i].us;
        EXPECT_GE(gap, 500000u);
        EXPECT_LT(gap, 501000u);
    }
    EXPECT_EQ(writes.back().value, 0x07068302u);
    // The multiplexer is written exactly twice: switched over for the sequence, then put back to
    // the value it had at the start.
    EXPECT_EQ(WritesTo({0x8130}), (std::vector<RegisterAccess>{W(0x8130, 0x3210), W(0x8130, 0x5555)}));
    std::vector<PhyAccess> ledWrites;
    std::vector<char> ledOrder;
    for (const PhyAccess& access : PhyAccesses()) {
        // Only page 3, which holds the LED registers, is of interest; page selects and other PHY
        // traffic are skipped.
        if (access.page != 3) continue;
        if (access.kind == 'W') ledWrites.push_back(access);
        ledOrder.push_back(access.kind);
    }
    // Both registers saved before either changes.
    ASSERT_GE(ledOrder.size(), 4u);
    EXPECT_EQ(std::vector<char>(ledOrder.begin(), ledOrder.begin() + 4), (std::vector<char>{'R', 'R', 'W', 'W'}));
    // Fields outside the changed bits are kept: 0x1234 becomes 0x0230 | 0xB00B = 0xB23B, and
    // 0x5678 becomes 0x5078 | 0x0400 = 0x5478. The last two writes put the saved values back in
    // the same order.
    EXPECT_EQ(ledWrites, (std::vector<PhyAccess>{{'W', 3, 16, (0x1234 & 0x0FF0) | 0xB00B},
                                                 {'W', 3, 18, (0x5678 & 0xF8FF) | 0x0400},
                                                 {'W', 3, 16, 0x1234},
                                                 {'W', 3, 18, 0x5678}}));
    EXPECT_EQ(phy->Register(3, 16), 0x1234);
    EXPECT_EQ(phy->Register(3, 18), 0x5678);
}

TEST_F(Vz10xPowerTest, Vz125SequenceLeavesThePhyLedsWithoutTheHighInitFlags) {
    OpenOrFail(KEVRA_DEV_ID_VZ125_0, Vz125PhyOptions(""));
    DetectPhy();
    // Zero for both intervals is accepted here, unlike in the generic blink: the sequence falls
    // back to its minimum timing of 100 ms steps and 6400 ms, multiplied by 5 for this type.
    ASSERT_EQ(ToviBlinkAdapterLeds(h_, 0, 0), TOVI_SUCCESS);
    for (const PhyAccess& access : PhyAccesses()) EXPECT_NE(access.page, 3u) << access;
}

// ---- thermal data and overheating -------------------------------------------------------------------------------

TEST_F(Vz10xPowerTest, ThermalDataRefreshesTheSharedCodesReading) {
    // Register 0x8100 supplies the temperature. It ends up in the shared code's sensor data, and
    // that is where the new reading is checked.
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"registers": {"0x8100": "0x0000002A"}})");
    ToviEnableDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY);
    TOVI_THERMAL_DATA data{};
    // A value different from the sensor's 0x2A, so that a copy into the caller's record would be
    // noticed.
    data.sensor[0].Temp = 0x77;
    ASSERT_EQ(ToviReadThermalData(h_, &data), TOVI_SUCCESS);
    EXPECT_EQ(Hw().mac.thermal_sensor_data.sensor[0].temp, 0x2A);
    EXPECT_EQ(data.sensor[0].Temp, 0x77) << "the caller's record is not written";
    const std::vector<std::string> entries = Traces(TOVI_DEBUG_FUNCTION_ENTRY);
    // Matches only the beginning of the text, so anything printed after the function's name does
    // not matter.
    EXPECT_TRUE(std::ranges::any_of(entries, [](const std::string& text) {
        return text.rfind("Entering _ToviVz124ReadThermalData", 0) == 0;
    })) << testing::PrintToString(entries);
}

// A failure of the shared code's thermal reading is turned into a library status, which this type
// shows.
TEST_F(Vz10xPowerTest, ThermalDataTheSharedCodeCannotGiveIsNotImplemented) {
    OpenOrFail(KEVRA_DEV_ID_VZ125_0);
    TOVI_THERMAL_DATA data{};
    EXPECT_EQ(ToviReadThermalData(h_, &data), kNotImplemented);
}

// Bits 13, 21 and 29 each report overheating alone. The last case, 0xDFDFDFFF, is every bit except
// those three and must still give FALSE, so testing for a nonzero register would not pass.
TEST_F(Vz10xPowerTest, OverheatingIsAnyThresholdBitUnderTheSemaphore) {
    const struct {
        const char* status;
        BOOLEAN overheated;
    } cases[] = {{"0x00002000", TRUE}, {"0x00200000", TRUE}, {"0x20000000", TRUE}, {"0xDFDFDFFF", FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        OpenOrFail(KEVRA_DEV_ID_VZ124_0, std::string(R"({"registers": {"0x8110": ")") + c.status + "\"}}");
        BOOLEAN overheated = 2;
        ASSERT_EQ(ToviCheckOverheating(h_, &overheated), TOVI_SUCCESS);
        EXPECT_EQ(overheated, c.overheated);
        // Both low semaphore bits must be clear after the call, or the next user of the semaphore
        // would find it still taken.
        EXPECT_EQ(_ToviReadMacReg(h_, kSwsm) & 0x3, 0u) << "released";
        Close();
    }
}

TEST_F(Vz10xPowerTest, OverheatQueriesWithTheSemaphoreRefused) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"semaphores": {"smbi": {"held_forever": true}}})");
    // Copper is needed for the mitigation query to reach the semaphore: on other media it answers
    // before trying to take it, as the last test shows.
    Hw().phy.media_type = kevra_media_type_copper;
    BOOLEAN overheated = 2;
    EXPECT_EQ(ToviCheckOverheating(h_, &overheated), kResourceUnavailable);
    EXPECT_EQ(overheated, 2);
    TOVI_OVH_MITIGATION_TYPES mitigation = TOVI_OVH_LAST;
    EXPECT_EQ(ToviGetOverheatingMitigation(h_, &mitigation), kResourceUnavailable);
    EXPECT_EQ(mitigation, TOVI_OVH_LAST);
    // The thermal status must not even be read without the semaphore, and both output variables
    // above keep their starting values.
    EXPECT_FALSE(Touched(0x8110));
    EXPECT_STREQ(ToviGetStatusCodeDescription(kResourceUnavailable), "Resource is unavailable");
}

// Calls the module's functions directly, so the null checks proven here are their own.
TEST_F(Vz10xPowerTest, OverheatQueriesRefuseNullPointers) {
    OpenOrFail(KEVRA_DEV_ID_VZ124_0);
    EXPECT_EQ(_ToviVz124CheckOverheating(h_, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz124GetOverheatingMitigation(h_, nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(Vz10xPowerTest, MitigationByThermalStatusAndSensorControls) {
    // The cases fix an order of precedence. Bit 0 wins over bit 1 (0x3 powers down), and bit 1
    // wins over a sensor interrupt (0x20202002 throttles although sensor 2 matches). An interrupt
    // needs a matching pair: bit 13 with 0x810C, bit 21 with 0x8108 or bit 29 with 0x8104, each
    // with bit 24 set in the control register. The last two cases mix bits and controls of
    // different sensors and give no action.
    const struct {
        const char* name;
        std::string registers;
        TOVI_OVH_MITIGATION_TYPES expected;
    } cases[] = {
        {"nothing", R"("0x8110": "0x0")", TOVI_OVH_NO_ACTION},
        {"bit 0 powers down", R"("0x8110": "0x3")", TOVI_OVH_ADAPTER_POWER_DOWN},
        {"bit 1 throttles", R"("0x8110": "0x20202002", "0x810C": "0x01000000")", TOVI_OVH_LINK_THROTTLING},
        {"sensor 2 with bit 13", R"("0x8110": "0x2000", "0x810C": "0x01000000")", TOVI_OVH_HOST_INTERRUPT},
        {"sensor 1 with bit 21", R"("0x8110": "0x200000", "0x8108": "0x01000000")", TOVI_OVH_HOST_INTERRUPT},
        {"sensor 0 with bit 29", R"("0x8110": "0x20000000", "0x8104": "0x01000000")", TOVI_OVH_HOST_INTERRUPT},
        {"bit 13 without its sensor", R"("0x8110": "0x2000", "0x8104": "0x01000000", "0x8108": "0x01000000")",
         TOVI_OVH_NO_ACTION},
        {"sensor 2 without bit 13", R"("0x8110": "0x20200000", "0x810C": "0x01000000")", TOVI_OVH_NO_ACTION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"registers": {)" + c.registers + "}}");
        Hw().phy.media_type = kevra_media_type_copper;
        // Starts from a value no case expects, so an unwritten result fails.
        TOVI_OVH_MITIGATION_TYPES mitigation = TOVI_OVH_LAST;
        ASSERT_EQ(ToviGetOverheatingMitigation(h_, &mitigation), TOVI_SUCCESS);
        EXPECT_EQ(mitigation, c.expected);
        EXPECT_EQ(_ToviReadMacReg(h_, kSwsm) & 0x3, 0u) << "released";
        Close();
    }
}

TEST_F(Vz10xPowerTest, MitigationOffCopperIsNotSupportedWithoutTheSemaphore) {
    // Status bit 0 is set on purpose: on copper it would mean a power-down, so the answer here can
    // come only from the media type.
    OpenOrFail(KEVRA_DEV_ID_VZ124_0, R"({"registers": {"0x8110": "0x1"}})");
    Hw().phy.media_type = kevra_media_type_internal_serdes;
    TOVI_OVH_MITIGATION_TYPES mitigation = TOVI_OVH_LAST;
    // The call succeeds; that mitigation is unavailable is told through the result value, so a
    // caller has to look at both.
    ASSERT_EQ(ToviGetOverheatingMitigation(h_, &mitigation), TOVI_SUCCESS);
    EXPECT_EQ(mitigation, TOVI_OVH_NOT_SUPPORTED);
    // The empty log shows that neither the semaphore nor the thermal status was accessed.
    EXPECT_TRUE(Log().empty());
}

}  // namespace
