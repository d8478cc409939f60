/*
 * Runs the driver's PHY bring-up, init-params, reset and workaround routines against a simulated
 * device and checks what they write, in what order and how far apart in time. A test prepares the
 * model for a MAC type, a PHY description and an FWSM value, calls the routine under test on hw_,
 * then compares the status, the write log, the model's registers or the installed function slots.
 * The fixture's write handler fills the timed log, while doubles placed in the PHY slots record or
 * refuse calls through file-level globals. Table-driven tests reuse one fixture for all their
 * rows, so preparation has to clear what the previous row left.
 */
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_vth8lan_test_support.h"

namespace {

using kevra_test::PhyOffset;
using sim::description::json;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kMdic = 0x0020;
constexpr UINT32 kLanPhyPc = 0x003C;
constexpr UINT32 kExtcnfCtrl = 0x0F00;
// Bits 5 and 7 are looked for in EXTCNF_CTRL, bits 16 and 31 in CTRL, and bit 11 in CTRL_EXT. The
// masks carry no register of their own, so pair them with the right offset.
constexpr UINT32 kSwflag = 1u << 5;
constexpr UINT32 kGate = 1u << 7;
constexpr UINT32 kPulse = 1u << 16;
constexpr UINT32 kPhyReset = 1u << 31;
constexpr UINT32 kSmbusForced = 1u << 11;
constexpr UINT32 kResetAllowed = 0x0040;            // FWSM bit 6
constexpr UINT32 kFirmwareValid = 0x8000 | 0x0040;  // FWSM bit 15, resets still allowed

using kevra_test::PhyWrite;

// What the doubles in the PHY slots saw.
using kevra_test::g_phy_writes;
// A latch: ArmingRead sets it and only the fixture's constructor clears it. A second refusing row
// in the same test would therefore start with acquires already refused.
bool g_refuse_acquire = false;
// Counts releases made once the latch is set. It must stay 0, because code whose acquire failed
// does not own the flag and must not release it.
int g_releases_after_refusal = 0;

// Logs the write before forwarding it, so a write that fails is in the log too. The model still
// receives the value, which lets a test compare both the call order and the final register
// contents.
INT32 RecordingWrite(kevra_hw* hw, UINT32 offset, UINT16 data) {
    g_phy_writes.push_back({offset, data});
    return kevra_write_phy_reg_qk(hw, offset, data);
}
// Nothing reaches the model here. Writes succeed until 770.16, which is logged and then fails, so
// a caller that stops at the first error leaves 770.16 as the last entry of the log.
INT32 FailingWrite(kevra_hw*, UINT32 offset, UINT16 data) {
    g_phy_writes.push_back({offset, data});
    return offset == PhyOffset(770, 16) ? KEVRA_ERR_PHY : KEVRA_SUCCESS;
}
// Once the identifier's register 3 has been read through the plain slot, every acquire is refused.
INT32 ArmingRead(kevra_hw* hw, UINT32 offset, UINT16* data) {
    const INT32 status = kevra_read_phy_reg_qk(hw, offset, data);
    // Armed only after the real read has returned, so the acquire and release belonging to that
    // read are neither refused nor counted. The next acquire is the first to fail.
    if (offset == 3) g_refuse_acquire = true;
    return status;
}
// A refusal returns before the real acquire runs, so the flag in the model is left untouched.
INT32 RefusingAcquire(kevra_hw* hw) {
    return g_refuse_acquire ? KEVRA_ERR_CONFIG : kevra_acquire_swflag_vth8lan(hw);
}
// The real release still runs after counting, so the model's flag state stays true to what the
// driver did.
void CountingRelease(kevra_hw* hw) {
    if (g_refuse_acquire) ++g_releases_after_refusal;
    kevra_release_swflag_vth8lan(hw);
}

// Adds a time-stamped log of register writes to the base fixture, with helpers that search it.
// Tests use it where the order or spacing of writes matters, and the model's registers where only
// the final state does.
class KevraVthBringupTest : public kevra_test::VthAdapterTest {
protected:
    // The time is taken after the model has handled the write, so the difference between two
    // entries includes whatever delay the driver made between them.
    struct TimedWrite {
        UINT32 offset;
        UINT32 value;
        uint64_t us;
    };

    // The globals outlive a fixture object, and gtest builds a new fixture for each test, so
    // clearing them here keeps one test's records out of the next.
    KevraVthBringupTest() {
        g_phy_writes.clear();
        g_refuse_acquire = false;
        g_releases_after_refusal = 0;
        // As the base's, with the time of each write.
        writes_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
            // This handler replaces the base's, so it has to go on feeding the model and accesses_
            // itself. Without the first, registers would never change; without the second, the
            // checks on accesses_ would see nothing.
            gbe_->Write(offset, 4, value);
            accesses_.push_back({'W', offset, value});
            timed_.push_back({offset, value, NowUs()});
            return TOVI_STATUS{0};
        });
    }

    // The model with a VQT-kind PHY and FWSM, LAN init and PHY reset status on; the VQT slots as the VQT
    // init-params install them.
    void PrepareVqt(kevra_mac_type type, json options, UINT16 device_id = 0) {
        // Replaces any "vth" entry the caller passed, so rows cannot configure that part through
        // their options.
        options["vth"] = json::object();
        // A fatal assertion leaves only the function it is in. Callers therefore wrap PrepareVqt
        // in ASSERT_NO_FATAL_FAILURE again, or they would carry on with a half-prepared device.
        ASSERT_NO_FATAL_FAILURE(Prepare(type, options, kevra_test::VthBank0(), device_id));
        // The PHY type starts as unknown. Tests of routines that branch on the type set
        // hw_.phy.type themselves after this call.
        UseQkPhySlots(kevra_phy_unknown);
        hw_.phy.ops.get_cfg_done = kevra_get_cfg_done_vth8lan;
        hw_.phy.reset_delay_us = 100;
        // Drops writes logged by earlier rows or during preparation, so that timed_.front() is the
        // first write of the code under test.
        timed_.clear();
        g_phy_writes.clear();
    }
    static json Fwsm(UINT32 fwsm, json others = json::object()) {
        // Replaces a "registers" entry already in `others` instead of merging with it. A test that
        // needs a further register beside FWSM has to build the whole entry itself, as the VQT2
        // post-reset test does for 0x0F00.
        others["registers"] = Registers({{"0x5B54", fwsm}});
        return others;
    }

    // Looks at written values, not at register state. A write matches when its masked bits equal
    // `bits`, so a bit that is in the mask but not in `bits` must be clear: mask kPulse | 1u << 17
    // with bits kPulse wants bit 16 set and bit 17 clear. `after` is inclusive, and nullopt means
    // that no such write was made.
    std::optional<TimedWrite> FirstWrite(UINT32 offset, UINT32 mask, UINT32 bits, uint64_t after = 0) const {
        for (const TimedWrite& write : timed_) {
            if (write.offset == offset && (write.value & mask) == bits && write.us >= after) return write;
        }
        return std::nullopt;
    }
    bool Pulsed() const { return FirstWrite(kCtrl, kPulse, kPulse).has_value(); }
    bool PhyReset() const { return FirstWrite(kCtrl, kPhyReset, kPhyReset).has_value(); }
    // MDIC reads of this register at PHY address 1.
    size_t MdicReads(UINT32 reg) const {
        // A read has 10 in bits 27:26, the PHY address in bits 25:21 and the register in bits
        // 20:16. Reading register 2 at address 1 is thus 0x08000000 | 0x00200000 | 0x00020000 =
        // 0x08220000. Reads at other addresses are not counted.
        return static_cast<size_t>(std::count_if(timed_.begin(), timed_.end(), [reg](const TimedWrite& write) {
            return write.offset == kMdic && (write.value & 0x0C000000) == 0x08000000 &&
                   ((write.value >> 16) & 0x1F) == reg && ((write.value >> 21) & 0x1F) == 1;
        }));
    }

    // Oldest write first. PrepareVqt empties it but the base's Prepare is not relied on to, so a
    // test that calls Prepare directly and counts writes clears it first.
    std::vector<TimedWrite> timed_;
};

// ---- the bring-up -----------------------------------------------------------------------------------------

TEST_F(KevraVthBringupTest, BringUpPowerCyclesOnlyAnUnreachablePhy) {
    // `outcome`: which of "pulse", "reset" (the PHY reset), "forced" (CTRL_EXT bit 11 set at some time) and "gated"
    // (EXTCNF_CTRL bit 7 at the end) happened.
    struct Row {
        const char* name;
        kevra_mac_type type;
        const char* kind;
        json phy;  // more keys of the PHY
        UINT32 fwsm;
        INT32 status;
        std::string outcome;
        // Compared whole and in order, so a row that lists nothing also requires that nothing was
        // reported.
        std::vector<std::string> reports = {};
        json others = json::object();
        // Puts in the three doubles that let the first acquire through and refuse acquires after
        // the identifier has been read.
        bool refuse_reacquire = false;
        // A substring search is enough because none of the four words contains another.
        bool Has(const char* what) const { return outcome.find(what) != std::string::npos; }
    };
    const std::string blocked = "kevra_init_phy_workarounds_vqtlan: Required LANPHYPC toggle blocked by ZELM\n";
    const std::string no_flag = "kevra_init_phy_workarounds_vqtlan: Failed to initialize PHY flow\n";
    const std::string flag_busy = "kevra_acquire_swflag_vth8lan: SW has already locked the resource.\n";
    const json held = {{"semaphores", {{"swflag", {{"held_forever", true}}}}}};
    const json silent = {{"silent", "until_pulse"}};
    const json all_ones = {{"registers", {{"2", 0xFFFF}, {"3", 0xFFFF}}}};
    const json none = json::object();
    constexpr UINT32 kValid = kFirmwareValid;
    // No valid firmware, but resets are still allowed. Use 0 instead for a blocked reset, as the
    // "VQT2 blocked" row does.
    constexpr UINT32 kNone = kResetAllowed;
    const json never = {{"silent", "always"}};
    const json smbus = {{"silent", "until_smbus_forced"}};
    const json unforced_only = {{"silent", "until_pulse_unforced"}};
    // The first row pairs a PHY that never answers with success, which shows that reachability is
    // not probed there, and the second expects a pulse although its PHY answers. In the VQT2 and
    // VQT-kmo rows the pulse depends on the PHY's answer, and all ones in the identifier registers
    // count as no answer.
    const Row rows[] = {
        {"VQT, firmware valid: no test", kevra_vqtlan, "vz134", never, kValid, 0, "reset"},
        {"VQT without firmware: always a pulse", kevra_vqtlan, "vz134", none, kNone, 0, "pulse reset"},
        {"VQT2 accessible", kevra_vqt2lan, "vz133", none, kNone, 0, "reset"},
        {"VQT2 with firmware stays gated", kevra_vqt2lan, "vz133", none, kValid, 0, "reset gated"},
        {"VQT2 silent until the pulse", kevra_vqt2lan, "vz133", silent, kNone, 0, "pulse reset"},
        {"VQT2 answering all ones", kevra_vqt2lan, "vz133", all_ones, kNone, 0, "pulse reset"},
        {"VQT2 blocked", kevra_vqt2lan, "vz133", silent, 0, KEVRA_ERR_PHY, "", {blocked}},
        {"VQT2 flag never free", kevra_vqt2lan, "vz133", none, kNone, KEVRA_ERR_CONFIG, "", {flag_busy, no_flag}, held},
        {"VQT2 re-acquire refused", kevra_vqt2lan, "vz133", silent, kNone, KEVRA_ERR_CONFIG, "", {}, none, true},
        {"VQT-kmo accessible", kevra_vqt_kmo, "vz131", none, kNone, 0, "reset gated"},
        {"VQT-kmo answers once forced", kevra_vqt_kmo, "vz131", smbus, kNone, 0, "forced reset gated"},
        {"VQT-kmo answers after the pulse, unforced", kevra_vqt_kmo, "vz131", unforced_only, kNone, 0,
         "forced pulse reset gated"},
        {"VQT-kmo never answers", kevra_vqt_kmo, "vz131", never, kNone, KEVRA_ERR_PHY, "forced pulse gated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareVqt(row.type, WithPhy(row.kind, row.phy, Fwsm(row.fwsm, row.others))));
        // The doubles go in after PrepareVqt, since that sets up the PHY slots itself and would
        // overwrite them.
        if (row.refuse_reacquire) {
            hw_.phy.ops.acquire = RefusingAcquire;
            hw_.phy.ops.release = CountingRelease;
            hw_.phy.ops.read_reg = ArmingRead;
        }
        EXPECT_EQ(kevra_init_phy_workarounds_vqtlan(&hw_), row.status);
        EXPECT_EQ(Pulsed(), row.Has("pulse"));
        EXPECT_EQ(PhyReset(), row.Has("reset"));
        EXPECT_EQ(FirstWrite(kCtrlExt, kSmbusForced, kSmbusForced).has_value(), row.Has("forced"));
        EXPECT_EQ(Reports(), row.reports);
        if (row.refuse_reacquire) {
            EXPECT_EQ(g_releases_after_refusal, 0);
        }
        // The remaining rows must end with the software flag free, and that includes failing ones
        // such as "VQT2 blocked" and "VQT-kmo never answers".
        if (!row.others.contains("semaphores") && !row.refuse_reacquire) {
            EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
        }
        // Holds for all rows, even for "VQT-kmo never answers", where SMBus was forced and the
        // bring-up then failed: the error path has to undo the forcing too.
        EXPECT_EQ(Reg(kCtrlExt) & kSmbusForced, 0u);

        // Gated first on VQT2 and VQT-kmo; only VQT2 without firmware is ungated, 10 ms after the rest.
        const std::optional<TimedWrite> gate = FirstWrite(kExtcnfCtrl, kGate, kGate);
        EXPECT_EQ(gate.has_value(), row.type != kevra_vqtlan);
        if (gate) {
            // The gate has to precede any other register write, including the one that takes the
            // software flag, as the row whose flag is never free shows.
            EXPECT_EQ(timed_.front().offset, kExtcnfCtrl);
        }
        // This reads the final register, while the check above asked whether the gate was ever
        // written. A row can pass through the gate and still end ungated.
        EXPECT_EQ((Reg(kExtcnfCtrl) & kGate) != 0, row.Has("gated"));
        if (row.type == kevra_vqt2lan && !row.Has("gated")) {
            // The spacing check below indexes the last two writes, so at least two must exist. The
            // block also covers the VQT2 rows that fail: blocked, flag never free and re-acquire
            // refused must all lift the gate as their very last write.
            ASSERT_GE(timed_.size(), 2u);
            const TimedWrite& ungate = timed_.back();
            EXPECT_EQ(ungate.offset, kExtcnfCtrl);
            EXPECT_EQ(ungate.value & kGate, 0u);
            EXPECT_GE(ungate.us - timed_[timed_.size() - 2].us, 10000u);
        }

        if (!row.Has("pulse")) continue;
        // 0x003C bit 27 set and bit 26 clear before a pulse of bit 16 with bit 17 clear, 10 µs long.
        const std::optional<TimedWrite> select = FirstWrite(kLanPhyPc, 0x0C000000, 0x08000000);
        const std::optional<TimedWrite> high = FirstWrite(kCtrl, kPulse | (1u << 17), kPulse);
        // Fatal, because both optionals are dereferenced below.
        ASSERT_TRUE(select.has_value() && high.has_value());
        EXPECT_LE(select->us, high->us);
        // The search starts one microsecond later, so a CTRL write made before the pulse or
        // sharing its timestamp cannot pass for the falling edge.
        const std::optional<TimedWrite> low = FirstWrite(kCtrl, kPulse, 0, high->us + 1);
        ASSERT_TRUE(low.has_value());
        // The lower bound is the required pulse width. The upper one catches a pulse held for a
        // millisecond or more.
        EXPECT_GE(low->us - high->us, 10u);
        EXPECT_LT(low->us - high->us, 1000u);
        if (row.type != kevra_vqt_kmo) {
            // On VQT and VQT2 the PHY reset must wait at least 50 ms after the pulse has ended.
            EXPECT_GE(FirstWrite(kCtrl, kPhyReset, kPhyReset)->us - low->us, 50000u);
            continue;
        }
        // VQT-kmo: SMBus forced 50 ms before the pulse; after it the cycle-done poll stops at bit 2 (10 ms), then
        // 30 ms before SMBus is released.
        EXPECT_GE(high->us - FirstWrite(kCtrlExt, kSmbusForced, kSmbusForced)->us, 50000u);
        // Searching from the falling edge skips CTRL_EXT writes made before the pulse, so this
        // finds the release and not an earlier write with bit 11 clear.
        const std::optional<TimedWrite> unforced = FirstWrite(kCtrlExt, kSmbusForced, 0, low->us);
        ASSERT_TRUE(unforced.has_value());
        // The 10 ms poll and the 30 ms wait add up to the 40 ms floor. The 60 ms ceiling fails if
        // the poll runs on for another 20 ms without stopping at its bit.
        EXPECT_GE(unforced->us - low->us, 40000u);
        EXPECT_LT(unforced->us - low->us, 60000u);
    }
}

// ---- the PHY init-params ----------------------------------------------------------------------------------

TEST_F(KevraVthBringupTest, VqtInitParamsInstallTheColumnAndThePhyKind) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        json options;
        INT32 status;
        kevra_phy_type phy_type;
    };
    // The expected type in failing rows tells how far the routine got. An identifier that is
    // recognised but not served leaves its own type, kevra_phy_wy, while a PHY that gave no
    // identifier leaves kevra_phy_unknown.
    const Row rows[] = {
        {"VQT VZ134", kevra_vqtlan, WithPhy("vz134", {}, Fwsm(kFirmwareValid)), KEVRA_SUCCESS, kevra_phy_VZ134},
        {"VQT2 VZ133", kevra_vqt2lan, WithPhy("vz133", {}, Fwsm(kResetAllowed)), KEVRA_SUCCESS, kevra_phy_VZ133},
        {"VQT2 VZ133 read slowly after the pulse", kevra_vqt2lan,
         WithPhy("vz133", {{"silent", "until_pulse"}}, Fwsm(kResetAllowed)), KEVRA_SUCCESS, kevra_phy_VZ133},
        {"VQT2 VZ135", kevra_vqt2lan, WithPhy("vz135", {}, Fwsm(kResetAllowed)), KEVRA_SUCCESS, kevra_phy_VZ135},
        {"VQT-kmo vz131", kevra_vqt_kmo, WithPhy("vz131", {}, Fwsm(kResetAllowed)), KEVRA_SUCCESS, kevra_phy_vz131},
        {"a kind the family does not serve", kevra_vqt2lan, WithPhy("vz133", {{"id", PHYID_WY_1}}, Fwsm(kResetAllowed)),
         KEVRA_ERR_PHY, kevra_phy_wy},
        {"VQT, a PHY that never answers", kevra_vqtlan, WithPhy("vz134", {{"silent", "always"}}, Fwsm(kFirmwareValid)),
         KEVRA_ERR_PHY, kevra_phy_unknown},
        {"the bring-up's failure", kevra_vqt_kmo, WithPhy("vz131", {{"silent", "always"}}, Fwsm(kResetAllowed)),
         KEVRA_ERR_PHY, kevra_phy_unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareVqt(row.type, row.options));
        // Wiping the slots PrepareVqt filled makes sure that the ones compared below come from the
        // two init calls. The generic set goes in first so that the family's own assignments have
        // the last word.
        hw_.phy.ops = {};
        kevra_init_phy_ops_generic(&hw_);
        EXPECT_EQ(kevra_init_phy_params_vqtlan(&hw_), row.status);
        const kevra_phy_info& phy = hw_.phy;
        const kevra_phy_operations& ops = phy.ops;
        // These checks run before failing rows leave the loop, so the common slots have to be
        // installed even when no usable PHY is found.
        EXPECT_EQ(phy.reset_delay_us, 100u);
        EXPECT_EQ(phy.autoneg_mask, 0x002F);
        EXPECT_EQ(ops.acquire, kevra_acquire_swflag_vth8lan);
        EXPECT_EQ(ops.release, kevra_release_swflag_vth8lan);
        EXPECT_EQ(ops.check_reset_block, kevra_check_reset_block_vth8lan);
        EXPECT_EQ(ops.get_cfg_done, kevra_get_cfg_done_vth8lan);
        EXPECT_EQ(ops.reset, kevra_phy_hw_reset_vth8lan);
        EXPECT_EQ(ops.power_up, kevra_power_up_phy_copper);
        EXPECT_EQ(ops.power_down, kevra_power_down_phy_copper_vth8lan);
        EXPECT_EQ(ops.read_reg, kevra_read_phy_reg_qk);
        EXPECT_EQ(ops.write_reg, kevra_write_phy_reg_qk);
        EXPECT_EQ(ops.read_reg_locked, kevra_read_phy_reg_qk_locked);
        EXPECT_EQ(ops.write_reg_locked, kevra_write_phy_reg_qk_locked);
        EXPECT_EQ(ops.read_reg_page, kevra_read_phy_reg_page_qk);
        EXPECT_EQ(ops.write_reg_page, kevra_write_phy_reg_page_qk);
        EXPECT_EQ(ops.set_page, kevra_set_page_ydk);
        EXPECT_EQ(ops.set_d0_lplu_state, kevra_set_lplu_state_vqtlan);
        EXPECT_EQ(ops.set_d3_lplu_state, kevra_set_lplu_state_vqtlan);
        EXPECT_EQ(phy.type, row.phy_type);
        if (row.status != KEVRA_SUCCESS) continue;
        // Register 2 supplies the upper 16 bits and register 3 the lower ones with its last four
        // bits masked off. Contents 0x1234 and 0x5678 would give 0x12345670.
        EXPECT_EQ(phy.id, Phy().Register(0, 2) * 0x10000u + (Phy().Register(0, 3) & 0xFFF0u));
        if (row.phy_type == kevra_phy_VZ134) {
            EXPECT_EQ(ops.check_polarity, kevra_check_polarity_m88);
            EXPECT_EQ(ops.force_speed_duplex, kevra_phy_force_speed_duplex_m88);
            EXPECT_EQ(ops.get_cable_length, kevra_get_cable_length_m88);
            EXPECT_EQ(ops.get_info, kevra_get_phy_info_m88);
            // Only rules out the generic software reset for VZ134 and does not pin which function
            // is installed instead.
            EXPECT_NE(ops.commit, kevra_phy_sw_reset_generic);
        } else {
            EXPECT_EQ(ops.check_polarity, kevra_check_polarity_VZ133);
            EXPECT_EQ(ops.force_speed_duplex, kevra_phy_force_speed_duplex_VZ133);
            EXPECT_EQ(ops.get_cable_length, kevra_get_cable_length_VZ133);
            EXPECT_EQ(ops.get_info, kevra_get_phy_info_VZ133);
            EXPECT_EQ(ops.commit, kevra_phy_sw_reset_generic);
        }
        // The bring-up left no identifier after the pulse: it was read again in slow mode.
        if (row.options["phy"]["phys"][0].contains("silent")) {
            // Bit 10 of 769.16 is the slow-mode bit. Only the "until_pulse" row gets here, because
            // the rows with a PHY that is always silent fail and have already moved on.
            EXPECT_NE(Phy().Register(769, 16) & 0x0400, 0);
        }
    }
}

TEST_F(KevraVthBringupTest, VthInitParamsScanAndInstallByIdentifier) {
    struct Row {
        const char* name;
        json phy;  // null: no PHY at all
        INT32 status;
        kevra_phy_type phy_type;
        // Checked on success only, so the 0 in failing rows is a filler and not an expectation.
        UINT16 autoneg_mask;
    };
    const Row rows[] = {
        {"OXU", json{{"kind", "plain"}, {"id", PHYID_OXU_2}}, KEVRA_SUCCESS, kevra_phy_oxu, 0x000F},
        {"YDK3", json{{"kind", "ydk"}, {"id", PHYID_YDK3}}, KEVRA_SUCCESS, kevra_phy_ydk_3, 0x002F},
        {"WY", json{{"kind", "wy"}, {"id", PHYID_WY_1}}, KEVRA_SUCCESS, kevra_phy_wy, 0x002F},
        {"a known kind the family does not serve", json{{"kind", "m88"}, {"id", PHYID_M88_1}}, KEVRA_ERR_PHY,
         kevra_phy_unknown, 0},
        {"no PHY", nullptr, KEVRA_ERR_PHY_TYPE, kevra_phy_unknown, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        json phys = json::array();
        // A null row leaves the array empty, which gives a bus without a PHY. The others all sit
        // at address 1, the address the scan must report.
        if (!row.phy.is_null()) {
            phys.push_back(row.phy);
            phys.back()["address"] = 1;
        }
        const json options = {{"phy", {{"phys", phys}}}};
        ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vth8lan, options));
        EXPECT_EQ(kevra_init_phy_params_vth8lan(&hw_), row.status);
        const kevra_phy_info& phy = hw_.phy;
        const kevra_phy_operations& ops = phy.ops;
        EXPECT_EQ(phy.reset_delay_us, 100u);
        EXPECT_EQ(ops.acquire, kevra_acquire_swflag_vth8lan);
        EXPECT_EQ(ops.release, kevra_release_swflag_vth8lan);
        EXPECT_EQ(ops.check_reset_block, kevra_check_reset_block_vth8lan);
        EXPECT_EQ(ops.get_cfg_done, kevra_get_cfg_done_vth8lan);
        EXPECT_EQ(ops.reset, kevra_phy_hw_reset_vth8lan);
        EXPECT_EQ(ops.power_down, kevra_power_down_phy_copper_vth8lan);
        EXPECT_EQ(ops.get_cable_length, kevra_get_cable_length_ydk_2);
        EXPECT_EQ(ops.set_d0_lplu_state, kevra_set_d0_lplu_state_vth8lan);
        EXPECT_EQ(ops.set_d3_lplu_state, kevra_set_d3_lplu_state_vth8lan);
        EXPECT_EQ(ops.set_page, kevra_null_set_page);
        if (row.phy.is_null()) {
            // Both accessor pairs scanned in vain.
            EXPECT_EQ(ops.read_reg, kevra_read_phy_reg_wy);
            EXPECT_EQ(ops.write_reg, kevra_write_phy_reg_wy);
            EXPECT_EQ(Reports(), std::vector<std::string>{
                                     "kevra_init_phy_params_vth8lan: Cannot determine PHY addr. Erroring out\n"});
            continue;
        }
        EXPECT_TRUE(Reports().empty());
        // Checked before failing rows leave: for the kind that is not served, the scan does find
        // the PHY, and the routine fails only afterwards. That is also why its status differs from
        // the one for an empty bus.
        EXPECT_EQ(phy.addr, 1u);
        if (row.status != KEVRA_SUCCESS) continue;
        EXPECT_EQ(phy.type, row.phy_type);
        EXPECT_EQ(phy.autoneg_mask, row.autoneg_mask);
        const bool wy = row.phy_type == kevra_phy_wy;
        EXPECT_EQ(ops.read_reg, wy ? kevra_read_phy_reg_wy : kevra_read_phy_reg_ydk);
        EXPECT_EQ(ops.write_reg, wy ? kevra_write_phy_reg_wy : kevra_write_phy_reg_ydk);
        const bool ydk3 = row.phy_type == kevra_phy_ydk_3;
        // Comparing the equality with a bool tests both directions: YDK3 must have the locked ydk
        // accessors and the other kinds must not. The commit check below does the same for WY.
        EXPECT_EQ(ops.read_reg_locked == kevra_read_phy_reg_ydk_locked, ydk3);
        EXPECT_EQ(ops.write_reg_locked == kevra_write_phy_reg_ydk_locked, ydk3);
        EXPECT_EQ(ops.commit == kevra_phy_sw_reset_generic, wy);
        switch (row.phy_type) {
            case kevra_phy_oxu:
                EXPECT_EQ(ops.get_info, kevra_get_phy_info_oxu);
                EXPECT_EQ(ops.check_polarity, kevra_check_polarity_oxu);
                EXPECT_EQ(ops.force_speed_duplex, kevra_phy_force_speed_duplex_oxu);
                break;
            case kevra_phy_ydk_3:
                EXPECT_EQ(ops.get_info, kevra_get_phy_info_ydk);
                EXPECT_EQ(ops.check_polarity, kevra_check_polarity_ydk);
                EXPECT_EQ(ops.force_speed_duplex, kevra_phy_force_speed_duplex_ydk);
                break;
            // Only WY is left for this branch, since the rows that fail have already moved on.
            default:
                EXPECT_EQ(ops.get_info, kevra_get_phy_info_m88);
                EXPECT_EQ(ops.check_polarity, kevra_check_polarity_m88);
                EXPECT_EQ(ops.force_speed_duplex, kevra_phy_force_speed_duplex_m88);
                break;
        }
    }
}

TEST_F(KevraVthBringupTest, VthInitParamsGiveUpAfterAHundredIdentifierReads) {
    // The scan sees a YDK3 once; from then on the identifier is of no kind.
    const json phy = {{"kind", "ydk"},
                      {"address", 1},
                      {"id", PHYID_YDK3},
                      {"values", {{"2", json::array({PHYID_YDK3 >> 16, 0x0BAD})}}}};
    // Register 2 answers with the YDK3 value on its first read and with 0x0BAD from then on, so
    // the scan succeeds but the identifier reads that follow never match.
    ASSERT_NO_FATAL_FAILURE(Prepare(kevra_vth8lan, {{"phy", {{"phys", json::array({phy})}}}}));
    timed_.clear();
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_init_phy_params_vth8lan(&hw_), KEVRA_ERR_PHY);
    // One read from the scan plus one from each of the hundred attempts. With the time check
    // below, that comes to at least 1 ms per attempt, so the limit bounds the wait as well as the
    // count.
    EXPECT_EQ(MdicReads(2), 1u + 100u);
    EXPECT_GE(NowUs() - start, 100000u);
    EXPECT_TRUE(Reports().empty());
}

// ---- the PHY reset and the post-reset sequence -------------------------------------------------------------

TEST_F(KevraVthBringupTest, PostResetSequenceByType) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        json options;
        UINT16 device_id;
        std::vector<PhyWrite> writes;  // through the plain write slot
    };
    // Register 769.17 starts at 0x0F1F so that both edits show: keeping the low byte gives 0x001F,
    // and clearing bit 4 then gives 0x000F, the value the VQT rows expect to be written last.
    const json vqt = WithPhy("vz133", {{"registers", {{"769.17", 0x0F1F}}}}, Fwsm(kResetAllowed));
    const std::vector<PhyWrite> tuning = {
        {PhyOffset(769, 25), 0x4431}, {PhyOffset(770, 16), 0xA204}, {0x69, 0x66C0}, {0x5E, 0xFFFF}};
    // The qk workarounds' slow mode, then (with the tuning device) its four writes, then 769.17 bit 4 cleared
    // after the workarounds kept only its low byte.
    std::vector<PhyWrite> tuned = {{PhyOffset(769, 16), 0x0400}};
    // The tuning writes belong between slow mode and the 769.17 write. The vectors are compared
    // element by element, so a change of order fails as well as a missing write.
    tuned.insert(tuned.end(), tuning.begin(), tuning.end());
    tuned.push_back({PhyOffset(769, 17), 0x000F});
    const Row rows[] = {
        {"VQT", kevra_vqtlan, vqt, 0, {{PhyOffset(769, 16), 0x0400}, {PhyOffset(769, 17), 0x000F}}},
        {"VQT, the tuning device", kevra_vqtlan, vqt, KEVRA_DEV_ID_QK_TUNING, tuned},
        {"VTH9: nothing", kevra_vth9lan, WithPhy("vz133", {}, Fwsm(kResetAllowed)), 0, {}},
        {"blocked", kevra_vqt2lan, WithPhy("vz133", {}, Fwsm(0)), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareVqt(row.type, row.options, row.device_id));
        // PrepareVqt leaves the type unknown, and the workarounds choose their writes by type.
        hw_.phy.type = kevra_phy_VZ133;
        hw_.phy.ops.write_reg = RecordingWrite;
        g_phy_writes.clear();
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_post_phy_reset_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(g_phy_writes, row.writes);
        // FWSM 0 has bit 6 clear, which makes the routine return success at once, without the 10
        // ms wait and without touching the PHY. VTH9 does wait those 10 ms but makes no PHY access
        // either.
        const bool blocked = row.options["registers"]["0x5B54"] == 0;
        if (blocked) {
            EXPECT_TRUE(WritesTo(kMdic).empty());
            EXPECT_LT(NowUs() - start, 10000u);
        } else {
            EXPECT_GE(NowUs() - start, 10000u);
        }
        if (row.type == kevra_vqtlan) {
            EXPECT_EQ(Phy().Register(769, 17), 0x000F);
            EXPECT_EQ(Phy().Emi(0x0887), 0x0034);
        }
        if (row.type == kevra_vth9lan) {
            EXPECT_TRUE(WritesTo(kMdic).empty());
        }
    }
}

TEST_F(KevraVthBringupTest, Vqt2PostResetUngatesAndWritesTheEmiRegisters) {
    // Both values allow resets and differ only in bit 15, which decides whether the gate is
    // lifted. The gate is preset in 0x0F00 so that lifting it is a visible change.
    for (const UINT32 fwsm : {kResetAllowed, kFirmwareValid}) {
        SCOPED_TRACE(fwsm);
        ASSERT_NO_FATAL_FAILURE(
            PrepareVqt(kevra_vqt2lan, WithPhy("vz133", {{"registers", {{"769.17", 0x0F1F}}}},
                                              {{"registers", Registers({{"0x5B54", fwsm}, {"0x0F00", kGate}})}})));
        hw_.phy.type = kevra_phy_VZ133;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_post_phy_reset_vth8lan(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(Phy().Emi(0x084F), 0x0034);
        EXPECT_EQ(Phy().Emi(0x2411), 0x0005);
        EXPECT_EQ(Phy().Emi(0x4805), 0x1387);
        EXPECT_NE(Phy().Register(769, 16) & 0x0400, 0);
        // Only bit 4 is cleared here, 0x0F1F to 0x0F0F. Unlike on VQT, the upper byte survives,
        // because the step that keeps only the low byte is not part of the VQT2 sequence.
        EXPECT_EQ(Phy().Register(769, 17), 0x0F0F);
        // Comparing the whole register also requires the software flag to be free at the end.
        EXPECT_EQ(Reg(kExtcnfCtrl), fwsm == kFirmwareValid ? kGate : 0u);
        EXPECT_GE(NowUs() - start, 10000u);
        // Ungated 10 ms after the write before it.
        const auto ungate = std::find_if(timed_.begin(), timed_.end(), [](const TimedWrite& write) {
            return write.offset == kExtcnfCtrl && (write.value & kGate) == 0;
        });
        // With valid firmware no write at all may have bit 7 clear, so writes that take or free
        // the software flag must carry the gate bit along unchanged.
        EXPECT_EQ(ungate != timed_.end(), fwsm != kFirmwareValid);
        if (ungate != timed_.end() && ungate != timed_.begin()) {
            EXPECT_GE(ungate->us - std::prev(ungate)->us, 10000u);
        }
        EXPECT_TRUE(Reports().empty());
    }

    // A failed zr EMI write is returned before anything else is written.
    json options = WithPhy("vz133", {}, Fwsm(kResetAllowed));
    // Makes MDIC writes to register 17 fail. The slow-mode write goes to register 16 and still
    // succeeds, so the sequence breaks off at the first EMI write.
    options["phy"]["mdic"] = {{"fail", json::array({json{{"register", 17}, {"direction", "write"}}})}};
    ASSERT_NO_FATAL_FAILURE(PrepareVqt(kevra_vqt2lan, options));
    hw_.phy.type = kevra_phy_VZ133;
    hw_.phy.ops.write_reg = RecordingWrite;
    EXPECT_EQ(kevra_post_phy_reset_vth8lan(&hw_), KEVRA_ERR_PHY);
    // Only the slow-mode write went through the plain slot. The flag check after it shows that the
    // error path still releases the software flag.
    EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{{PhyOffset(769, 16), 0x0400}}));
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
}

TEST_F(KevraVthBringupTest, PhyResetGatesVqt2WithoutFirmwareThenRunsThePostResetSequence) {
    struct Row {
        const char* name;
        kevra_mac_type type;
        UINT32 fwsm;
        bool gated;  // a gate write before the reset
        bool reset;
    };
    // The gate is written before the reset-block check, so the blocked VQT2 row is gated although
    // no reset follows. With valid firmware, or on VQT-kmo, the reset routine writes no gate.
    const Row rows[] = {
        {"VQT2 without firmware", kevra_vqt2lan, kResetAllowed, true, true},
        {"VQT2 with firmware", kevra_vqt2lan, kFirmwareValid, false, true},
        {"VQT-kmo", kevra_vqt_kmo, kResetAllowed, false, true},
        {"blocked", kevra_vqt2lan, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(PrepareVqt(row.type, WithPhy("vz133", {}, Fwsm(row.fwsm))));
        hw_.phy.type = kevra_phy_VZ133;
        EXPECT_EQ(kevra_phy_hw_reset_vth8lan(&hw_), KEVRA_SUCCESS);
        const std::optional<TimedWrite> gate = FirstWrite(kExtcnfCtrl, kGate, kGate);
        const std::optional<TimedWrite> reset = FirstWrite(kCtrl, kPhyReset, kPhyReset);
        EXPECT_EQ(gate.has_value(), row.gated);
        EXPECT_EQ(reset.has_value(), row.reset);
        if (gate && reset) {
            EXPECT_LT(gate->us, reset->us);
        }
        if (row.reset && row.type == kevra_vqt2lan) {
            // The post-reset sequence ran: its last EMI write, and the gate lifted when firmware is not valid.
            EXPECT_EQ(Phy().Emi(0x4805), 0x1387);
            // For the firmware row this holds because the gate was never set, and for the other
            // because the post-reset sequence cleared it.
            EXPECT_EQ(Reg(kExtcnfCtrl) & kGate, 0u);
        }
    }
}

// ---- the workarounds' writes -------------------------------------------------------------------------------

TEST_F(KevraVthBringupTest, QkWorkaroundsByPhyAndRevision) {
    // Both revisions matter. PHY revisions 1 and 2 get the 769.25 and 770.16 writes, while the
    // long EMI list appears for PHY revisions 2 and 3 on PCI revision 2 but not for revision 4 on
    // the same PCI revision.
    struct Row {
        const char* name;
        kevra_phy_type phy_type;
        UINT32 phy_revision;
        UINT8 pci_revision;
        std::vector<PhyWrite> writes;  // through the plain write slot
    };
    std::vector<PhyWrite> early = {{PhyOffset(769, 16), 0x0400}};
    for (const auto& [address, value] : std::vector<std::pair<UINT16, UINT16>>{{0x8823, 0x0018},
                                                                               {0x8824, 0x0016},
                                                                               {0x8825, 0x001A},
                                                                               {0x888C, 0x0007},
                                                                               {0x888D, 0x0007},
                                                                               {0x888E, 0x0007},
                                                                               {0x8827, 0x0001},
                                                                               {0x8835, 0x0001},
                                                                               {0x8834, 0x0001},
                                                                               {0x8833, 0x0002}}) {
        // An EMI write through the plain slot takes two register writes, the address to 16 and
        // then the value to 17. The first pair thus becomes {16, 0x8823}, {17, 0x0018}.
        early.push_back({16, address});
        early.push_back({17, value});
    }
    // The row for PHY revision 3 cuts entries by their distance from the end, so these four must
    // stay last and in this order. The repeated 768.25 write is expected twice.
    early.push_back({PhyOffset(769, 25), 0x4431});
    early.push_back({PhyOffset(770, 16), 0xA204});
    early.push_back({PhyOffset(768, 25), 0x0400});
    early.push_back({PhyOffset(768, 25), 0x0400});
    const Row rows[] = {
        {"VZ133 rev 2 on PCI rev 2", kevra_phy_VZ133, 2, 2, early},
        {"VZ133 rev 3 on PCI rev 2: no 769.25", kevra_phy_VZ133, 3, 2,
         [&] {
             std::vector<PhyWrite> writes = early;
             // Of the last four entries this removes the first two, 769.25 and 770.16, and keeps
             // both writes to 768.25.
             writes.erase(writes.end() - 4, writes.end() - 2);
             return writes;
         }()},
        {"VZ133 rev 1 on PCI rev 3",
         kevra_phy_VZ133,
         1,
         3,
         {{PhyOffset(769, 16), 0x0400}, {PhyOffset(769, 25), 0x4431}, {PhyOffset(770, 16), 0xA204}}},
        {"VZ133 rev 4", kevra_phy_VZ133, 4, 2, {{PhyOffset(769, 16), 0x0400}}},
        {"VZ134 rev 1 on PCI rev 2",
         kevra_phy_VZ134,
         1,
         2,
         {{PhyOffset(769, 25), 0x4431},
          {PhyOffset(770, 16), 0xA204},
          {0x69, 0x66C0},
          {0x5E, 0xFFFF},
          {0, 0x8000},  // the software reset
          {0, 0x3140}}},
        {"VZ134 rev 2 on PCI rev 3", kevra_phy_VZ134, 2, 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(
            PrepareVqt(kevra_vqtlan, WithPhy(row.phy_type == kevra_phy_VZ134 ? "vz134" : "vz133",
                                             {{"registers", {{"769.17", 0x0F1F}}}}, Fwsm(kResetAllowed))));
        hw_.phy.type = row.phy_type;
        hw_.phy.revision = row.phy_revision;
        hw_.revision_id = row.pci_revision;
        hw_.phy.addr = 2;
        hw_.phy.ops.write_reg = RecordingWrite;
        EXPECT_EQ(kevra_qk_phy_workarounds_vth8lan(&hw_), KEVRA_SUCCESS);
        // The 769.17 change checked below is absent from these lists, so it must not go through
        // the plain write slot. It applies to all rows, even the VZ134 one that expects no plain
        // writes.
        EXPECT_EQ(g_phy_writes, row.writes);
        // 769.17's low byte kept and EMI 0x0887 at the end.
        EXPECT_EQ(Phy().Register(769, 17), 0x001F);
        if (row.phy_type == kevra_phy_VZ133) {
            EXPECT_EQ(Phy().Emi(0x0887), 0x0034);
        }
        EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);
    }

    // Other types: nothing; a failed write is returned at once.
    ASSERT_NO_FATAL_FAILURE(PrepareVqt(kevra_vqt2lan, WithPhy("vz133", {}, Fwsm(kResetAllowed))));
    // Even with a failing write slot the call must succeed, since on VQT2 this routine makes no
    // register access at all.
    hw_.phy.ops.write_reg = FailingWrite;
    EXPECT_EQ(kevra_qk_phy_workarounds_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());
    // Switching the type in place reuses the prepared device. With PHY revision 1 the sequence
    // reaches 770.16, where the double fails.
    hw_.mac.type = kevra_vqtlan;
    hw_.phy.type = kevra_phy_VZ133;
    hw_.phy.revision = 1;
    EXPECT_EQ(kevra_qk_phy_workarounds_vth8lan(&hw_), KEVRA_ERR_PHY);
    // The failed write being the last entry shows that nothing was written through the slot after
    // it.
    EXPECT_EQ(g_phy_writes.back(), (PhyWrite{PhyOffset(770, 16), 0xA204}));
}

TEST_F(KevraVthBringupTest, ZrWorkaroundsAndTuningWrites) {
    ASSERT_NO_FATAL_FAILURE(PrepareVqt(kevra_vqt2lan, WithPhy("vz133", {}, Fwsm(kResetAllowed))));
    hw_.phy.ops.write_reg = RecordingWrite;
    EXPECT_EQ(kevra_zr_phy_workarounds_vth8lan(&hw_), KEVRA_SUCCESS);
    // Only the slow-mode write passes through the plain slot. The two EMI values are checked in
    // the model instead, because they take another path.
    EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{{PhyOffset(769, 16), 0x0400}}));
    EXPECT_EQ(Phy().Emi(0x084F), 0x0034);
    EXPECT_EQ(Phy().Emi(0x2411), 0x0005);
    EXPECT_EQ(Reg(kExtcnfCtrl) & kSwflag, 0u);

    // Not VQT2: nothing.
    hw_.mac.type = kevra_vqtlan;
    // accesses_ still holds the first call's accesses, so they are dropped before checking that
    // the second call makes none.
    Forget();
    EXPECT_EQ(kevra_zr_phy_workarounds_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_TRUE(accesses_.empty());

    // The tuning writes in order, stopping at the first failure.
    g_phy_writes.clear();
    EXPECT_EQ(kevra_qk_phy_tuning_workaround_vth8lan(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(g_phy_writes,
              (std::vector<PhyWrite>{
                  {PhyOffset(769, 25), 0x4431}, {PhyOffset(770, 16), 0xA204}, {0x69, 0x66C0}, {0x5E, 0xFFFF}}));
    // The log only grows, so it is emptied again or the successful run's four writes would precede
    // the failing run's.
    g_phy_writes.clear();
    hw_.phy.ops.write_reg = FailingWrite;
    EXPECT_EQ(kevra_qk_phy_tuning_workaround_vth8lan(&hw_), KEVRA_ERR_PHY);
    // The second write fails, so 0x69 and 0x5E are never attempted.
    EXPECT_EQ(g_phy_writes, (std::vector<PhyWrite>{{PhyOffset(769, 25), 0x4431}, {PhyOffset(770, 16), 0xA204}}));
}

}  // namespace
