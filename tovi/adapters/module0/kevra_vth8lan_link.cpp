// (temporary split of kevra_vth8lan.cpp) Link set-up, both copper set-ups, the copper link check and the speed
// query with the lock-loss workaround.
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// Brings up the copper link on the VTH/VQT family and follows its state afterwards. Set-up settles
// the flow control mode, runs the physical set-up through the ops table, then programs pause
// timers and watermarks. The link check works while hw->mac.get_link_status is set: it applies
// per-chip corrections for the current link state and clears the flag once the link is up. The
// speed query can end in PHY resets when an VTH8 reports 1 Gb. Methods return the first status
// they treat as fatal, and PHY or interconnect accesses with "locked" in their name run between
// phy.ops.acquire and release.
constexpr UINT32 kVthLinkCtrl = 0x0000;
constexpr UINT32 kVthLinkFextnvm6 = 0x0010;
constexpr UINT32 kVthLinkFcttv = 0x0170;
constexpr UINT32 kVthLinkTipg = 0x0410;
constexpr UINT32 kVthLinkPhyCtrl = 0x0F10;
constexpr UINT32 kVthLinkFcrtv = 0x5F40;

constexpr UINT32 kVthLinkCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kVthLinkCtrlForceSpeed = 1u << 11;
constexpr UINT32 kVthLinkCtrlForceDuplex = 1u << 12;
constexpr UINT32 kVthLinkStatusFullDuplex = 1u << 0;
constexpr UINT32 kVthLinkStatusSpeed100 = 1u << 6;
constexpr UINT32 kVthLinkStatusSpeed1000 = 1u << 7;
constexpr UINT32 kVthLinkFextnvm6K1Off = 1u << 8;
constexpr UINT32 kVthLinkFextnvm6Req10 = 1u << 9;
constexpr UINT32 kVthLinkTipgMask = 0x3FF;
constexpr UINT32 kVthLinkTipg10Half = 0xFF;
constexpr UINT32 kVthLinkPhyCtrlGbeDisable = (1u << 3) | (1u << 6);

// Packs a page and a register into one address with the register in the low five bits, so reg must
// stay below 32 or it would spill into the page. Page 769, register 27 gives 0x6020 | 0x1B =
// 0x603B.
constexpr UINT32 VthLinkPhyReg(UINT32 page, UINT32 reg) {
    return page << 5 | reg;
}
constexpr UINT32 kVthLinkOxuMdixControl = 28;
constexpr UINT16 kVthLinkOxuMdix = 1u << 6;
constexpr UINT16 kVthLinkOxuAutoMdix = 1u << 7;
constexpr UINT32 kVthLinkPauseTime = VthLinkPhyReg(769, 27);
constexpr UINT32 kVthLinkFifoCtrl = VthLinkPhyReg(770, 16);
constexpr UINT16 kVthLinkFifoPreambleMask = 0x7u << 12;
constexpr UINT16 kVthLinkFifoPreambleHalf = 1u << 12;
constexpr UINT32 kVthLinkPllClock = VthLinkPhyReg(770, 18);
// Both PLL values below lie inside this 0x3F00 field, so clearing the mask and OR-ing one of them
// in replaces the field without touching its neighbours.
constexpr UINT16 kVthLinkPllMask = 0x3Fu << 8;
constexpr UINT16 kVthLinkPll100 = 0x0500;
constexpr UINT16 kVthLinkPll10 = 0x3200;
constexpr UINT32 kVthLinkLockLoss = VthLinkPhyReg(770, 19);
constexpr UINT16 kVthLinkLockLossSeen = 1u << 1;
constexpr UINT16 kVthLinkEmiTipg10Half = 0x3412;

constexpr UINT32 kVthLinkJaltorTimeouts = 4;
constexpr UINT16 kVthLinkJaltorTimeoutsAll = 0xFFFF;
constexpr UINT32 kVthLinkJaltorInbandParam = 9;
constexpr UINT16 kVthLinkJaltorInbandBits = 0x003F;
constexpr UINT32 kVthLinkJaltorK1Config = 7;
constexpr UINT16 kVthLinkJaltorK1Enable = 1u << 1;
constexpr UINT32 kVthLinkK1SettleUs = 10;

constexpr UINT32 kVthLinkLockLossResets = 10;
constexpr UINT32 kVthLinkLockLossResetMs = 5;

bool VthLinkPhyHasFlowControlRefresh(const kevra_hw* hw) {
    const kevra_phy_type type = hw->phy.type;
    return type == kevra_phy_VZ134 || type == kevra_phy_VZ133 || type == kevra_phy_VZ135 || type == kevra_phy_vz131;
}

bool VthLinkClockRequest(const kevra_hw* hw) {
    return hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_A || hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_B;
}

// Sets link-up and drops both force bits in one read-modify-write, leaving the other control bits
// as read. Both copper set-ups do this before they touch the PHY.
void VthLinkUpdateCtrlForLink(kevra_hw* hw) {
    UINT32 ctrl = kevra_read_reg(hw, kVthLinkCtrl);
    ctrl = (ctrl | kVthLinkCtrlSetLinkUp) & ~(kVthLinkCtrlForceSpeed | kVthLinkCtrlForceDuplex);
    kevra_write_reg(hw, kVthLinkCtrl, ctrl);
}

// Turns phy.mdix into the two crossover bits. Starting from 0x00C0, mdix 1 writes 0x0000, mdix 2
// writes 0x0040, and other values write 0x00C0: the automatic bit is set again and the manual bit
// stays as it was read.
INT32 VthLinkSetupOxu(kevra_hw* hw) {
    UINT16 data = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, kVthLinkOxuMdixControl, &data);
    if (status != KEVRA_SUCCESS) return status;
    data &= ~kVthLinkOxuAutoMdix;
    switch (hw->phy.mdix) {
        case 1:
            data &= ~kVthLinkOxuMdix;
            break;
        case 2:
            data |= kVthLinkOxuMdix;
            break;
        default:
            data |= kVthLinkOxuAutoMdix;
            break;
    }
    return hw->phy.ops.write_reg(hw, kVthLinkOxuMdixControl, data);
}

// VQT2 at 10 Mb half duplex: the longer inter-packet gap, here and in the PHY.
INT32 VthLinkTenHalfGap(kevra_hw* hw) {
    // Only the low ten bits change, so 0x00602008 becomes 0x006020FF and the fields above keep
    // their values.
    const UINT32 tipg = kevra_read_reg(hw, kVthLinkTipg);
    kevra_write_reg(hw, kVthLinkTipg, (tipg & ~kVthLinkTipgMask) | kVthLinkTipg10Half);
    // The EMI helper used here is the locked variant, so the PHY must be acquired first. Release
    // happens whether or not the write worked, and the write's status is what the caller sees.
    INT32 status = hw->phy.ops.acquire(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_emi_reg_locked(hw, kVthLinkEmiTipg10Half, 0);
    hw->phy.ops.release(hw);
    return status;
}

// The clock-request devices: K1 briefly off while the request is kept at 1 Gb, the PLL settings per speed.
INT32 VthLinkClockRequestSettings(kevra_hw* hw, bool link) {
    // This one snapshot is the base for the register write in each branch below, so bits not named
    // there go back as they were read.
    UINT32 fextnvm6 = kevra_read_reg(hw, kVthLinkFextnvm6);
    const UINT32 status_reg = kevra_read_reg(hw, KEVRA_STATUS);
    if (!link) {
        kevra_write_reg(hw, kVthLinkFextnvm6, fextnvm6 & ~kVthLinkFextnvm6K1Off);
        return KEVRA_SUCCESS;
    }
    // The whole sequence runs under one acquire: clear K1 enable, wait 10 microseconds, set the
    // request bit, then write back the saved k1 value. Restoring the saved value rather than
    // setting the enable bit keeps K1 off if it was off before. If either of the first two
    // interconnect accesses fails, FEXTNVM6 is left untouched.
    if ((status_reg & kVthLinkStatusSpeed1000) != 0) {
        INT32 status = hw->phy.ops.acquire(hw);
        if (status != KEVRA_SUCCESS) return status;
        UINT16 k1 = 0;
        status = kevra_read_jltr_reg_locked(hw, kVthLinkJaltorK1Config, &k1);
        if (status == KEVRA_SUCCESS) {
            status = kevra_write_jltr_reg_locked(hw, kVthLinkJaltorK1Config, k1 & ~kVthLinkJaltorK1Enable);
        }
        if (status == KEVRA_SUCCESS) {
            ToviDelayMicroseconds(kVthLinkK1SettleUs);
            kevra_write_reg(hw, kVthLinkFextnvm6, fextnvm6 | kVthLinkFextnvm6K1Off);
            status = kevra_write_jltr_reg_locked(hw, kVthLinkJaltorK1Config, k1);
        }
        hw->phy.ops.release(hw);
        return status;
    }

    fextnvm6 &= ~kVthLinkFextnvm6K1Off;
    constexpr UINT32 k100Full = kVthLinkStatusSpeed100 | kVthLinkStatusFullDuplex;
    // Reached with link up below 1 Gb. At 100 Mb full duplex both bits match and the PLL is left
    // alone; 100 half and both 10 Mb modes reprogram it. At 10 Mb a PLL value of 0x1234 becomes
    // 0x0034 | 0x3200 = 0x3234.
    if ((status_reg & k100Full) != k100Full) {
        UINT16 pll = 0;
        INT32 status = hw->phy.ops.read_reg(hw, kVthLinkPllClock, &pll);
        if (status != KEVRA_SUCCESS) return status;
        pll &= ~kVthLinkPllMask;
        if ((status_reg & kVthLinkStatusSpeed100) != 0) {
            pll |= kVthLinkPll100;
            fextnvm6 &= ~kVthLinkFextnvm6Req10;
        } else {
            pll |= kVthLinkPll10;
            fextnvm6 |= kVthLinkFextnvm6Req10;
        }
        status = hw->phy.ops.write_reg(hw, kVthLinkPllClock, pll);
        if (status != KEVRA_SUCCESS) return status;
    }
    // Written last, so a failed PLL access above returns with this register unchanged.
    kevra_write_reg(hw, kVthLinkFextnvm6, fextnvm6);
    return KEVRA_SUCCESS;
}

// VQT and VQT2: the preambles the PHY strips at half duplex, so the MAC reads the packet type right.
void VthLinkHalfDuplexPreamble(kevra_hw* hw) {
    UINT16 fifo = 0;
    (void)hw->phy.ops.read_reg(hw, kVthLinkFifoCtrl, &fifo);
    // The three-bit field is cleared for both duplex modes and set to 1 only at half duplex:
    // 0x3004 becomes 0x1004 at half and 0x0004 at full, which also undoes an earlier half-duplex
    // setting.
    fifo &= ~kVthLinkFifoPreambleMask;
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kVthLinkStatusFullDuplex) == 0) fifo |= kVthLinkFifoPreambleHalf;
    (void)hw->phy.ops.write_reg(hw, kVthLinkFifoCtrl, fifo);
}

// VTH8 with YDK3 at 1 Gb: the interconnect may lose its lock; PHY resets recover it, else 1 Gb is given up.
INT32 VthLinkLockLossWorkaround(kevra_hw* hw) {
    // Returns success when the workaround is switched off, the link is down, or a double read
    // finds the indication gone. Otherwise it resets the PHY and waits 5 ms, up to ten times. The
    // reset's own status is dropped because the next pass reads the indication again.
    KevraTraceEntry("kevra_jltr_lock_loss_workaround_vth8lan");
    if (!hw->dev_spec.vth8lan.jltr_lock_loss_workaround_enabled) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) return KEVRA_SUCCESS;

    for (UINT32 reset = 0; reset < kVthLinkLockLossResets; ++reset) {
        // The indication latches: the first read clears it, the second tells whether it is still there.
        UINT16 data = 0;
        status = hw->phy.ops.read_reg(hw, kVthLinkLockLoss, &data);
        if (status != KEVRA_SUCCESS) return status;
        status = hw->phy.ops.read_reg(hw, kVthLinkLockLoss, &data);
        if (status != KEVRA_SUCCESS) return status;
        if ((data & kVthLinkLockLossSeen) == 0) return KEVRA_SUCCESS;
        (void)hw->phy.ops.reset(hw);
        ToviDelayMilliseconds(kVthLinkLockLossResetMs);
    }
    // Reached only after ten resets, so at least 50 ms of waiting. The gigabit-disable bits are
    // added to what the register already holds, and the caller gets KEVRA_ERR_PHY even though the
    // link may still be reported up.
    kevra_write_reg(hw, kVthLinkPhyCtrl, kevra_read_reg(hw, kVthLinkPhyCtrl) | kVthLinkPhyCtrlGbeDisable);
    kevra_gig_downshift_workaround_vth8lan(hw);
    return KEVRA_ERR_PHY;
}

}  // namespace

// When PHY resets are blocked, this returns success without changing anything, leaving the
// existing link configuration in place.
INT32 kevra_setup_link_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_link_vth8lan";
    KevraTraceEntry(kName);
    if (hw->phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) return KEVRA_SUCCESS;

    // The default is replaced in requested_mode itself, so later calls see full flow control as
    // the request. current_mode starts as a copy of it.
    if (hw->fc.requested_mode == kevra_fc_default) hw->fc.requested_mode = kevra_fc_full;
    hw->fc.current_mode = hw->fc.requested_mode;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: After fix-ups FlowControl is now = %x\n", kName,
                         static_cast<unsigned>(hw->fc.current_mode));

    INT32 status = hw->mac.ops.setup_physical_interface(hw);
    if (status != KEVRA_SUCCESS) return status;

    kevra_write_reg(hw, kVthLinkFcttv, hw->fc.pause_time);
    // These PHY types hold a pause time of their own, so the same fc.pause_time goes to both MAC
    // and PHY; changing one without the other would make them disagree.
    if (VthLinkPhyHasFlowControlRefresh(hw)) {
        kevra_write_reg(hw, kVthLinkFcrtv, hw->fc.refresh_time);
        status = hw->phy.ops.write_reg(hw, kVthLinkPauseTime, hw->fc.pause_time);
        if (status != KEVRA_SUCCESS) return status;
    }
    return kevra_set_fc_watermarks_generic(hw);
}

INT32 kevra_setup_copper_link_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_vth8lan");
    VthLinkUpdateCtrlForLink(hw);

    INT32 status = kevra_write_jltr_reg_generic(hw, kVthLinkJaltorTimeouts, kVthLinkJaltorTimeoutsAll);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 inband = 0;
    // Read first because the bits are OR-ed in: 0x0100 becomes 0x013F.
    status = kevra_read_jltr_reg_generic(hw, kVthLinkJaltorInbandParam, &inband);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_jltr_reg_generic(hw, kVthLinkJaltorInbandParam, inband | kVthLinkJaltorInbandBits);
    if (status != KEVRA_SUCCESS) return status;

    switch (hw->phy.type) {
        case kevra_phy_ydk_3:
            status = kevra_copper_link_setup_ydk(hw);
            break;
        case kevra_phy_oxu:
            status = VthLinkSetupOxu(hw);
            break;
        case kevra_phy_wy:
        case kevra_phy_VZ134:
            status = kevra_copper_link_setup_m88(hw);
            break;
        case kevra_phy_VZ133:
        case kevra_phy_VZ135:
            status = kevra_copper_link_setup_VZ133(hw);
            break;
        // PHY types without a case keep the success status from the interconnect writes and go
        // straight on to the generic set-up.
        default:
            break;
    }
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

// Unlike the VTH8 set-up, this skips the interconnect timeouts and the choice by PHY type, and
// uses the VZ133 set-up unconditionally.
INT32 kevra_setup_copper_link_vqt_kmo(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_vqt_kmo");
    VthLinkUpdateCtrlForLink(hw);
    const INT32 status = kevra_copper_link_setup_VZ133(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_check_for_copper_link_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_copper_link_vth8lan";
    KevraTraceEntry(kName);
    // The flag means the link state still needs evaluating. It stays set while there is no link,
    // so the next call polls again.
    if (!hw->mac.get_link_status) return KEVRA_SUCCESS;

    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;

    if (hw->mac.type == kevra_vqtlan) {
        status = kevra_k1_gig_workaround_qk(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }
    // 10 Mb half duplex is recognised by all three bits being clear. A status of 0x40 (100 half)
    // or 0x01 (10 full) fails the test.
    constexpr UINT32 kSpeedOrDuplex = kVthLinkStatusFullDuplex | kVthLinkStatusSpeed100 | kVthLinkStatusSpeed1000;
    if (hw->mac.type == kevra_vqt2lan && link && (kevra_read_reg(hw, KEVRA_STATUS) & kSpeedOrDuplex) == 0) {
        status = VthLinkTenHalfGap(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (VthLinkClockRequest(hw)) {
        status = VthLinkClockRequestSettings(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (hw->mac.type == kevra_vqt_kmo) {
        status = kevra_platform_pm_vqt_kmo(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }

    // Cleared for link up and link down alike, so the previous partner's ability does not outlive
    // its link. The steps above run in both states; those after the next line need a link.
    hw->dev_spec.vth8lan.eee_lp_ability = 0;
    if (!link) return KEVRA_SUCCESS;
    hw->mac.get_link_status = FALSE;

    if (hw->mac.type == kevra_vqt2lan) {
        status = kevra_k1_workaround_zr(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan) {
        if (hw->phy.type == kevra_phy_VZ134) {
            status = kevra_link_stall_workaround_qk(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
        VthLinkHalfDuplexPreamble(hw);
    }

    (void)kevra_check_downshift_generic(hw);
    status = kevra_set_eee_vqtlan(hw);
    if (status != KEVRA_SUCCESS) return status;

    // A forced link has nothing to resolve; callers take this as "configure it yourself".
    if (!hw->mac.autoneg) return KEVRA_ERR_CONFIG;
    // This hook is optional, hence the null check.
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
    return status;
}

// The workaround runs only for this MAC and PHY pair at 1000. speed and duplex are already filled
// in by then, so they hold the values read before any PHY reset, even when an error is returned.
INT32 kevra_get_link_up_info_vth8lan(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    KevraTraceEntry("kevra_get_link_up_info_vth8lan");
    const INT32 status = kevra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (status != KEVRA_SUCCESS) return status;
    if (hw->mac.type != kevra_vth8lan || hw->phy.type != kevra_phy_ydk_3 || *speed != 1000) return status;
    return VthLinkLockLossWorkaround(hw);
}
