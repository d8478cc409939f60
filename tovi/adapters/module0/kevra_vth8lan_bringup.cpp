// (temporary split of kevra_vth8lan.cpp) The VQT bring-up, both PHY init-params, the PHY reset and the post-reset
// sequence with the qk, zr and tuning workarounds.
#include <array>
#include <span>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/src/os_i.h"

namespace {

// These offsets go to kevra_read_reg and kevra_write_reg, so they name MAC registers, while the
// page and register pairs further down go to the PHY accessors.
constexpr UINT32 kVthBringupCtrl = 0x0000;
constexpr UINT32 kVthBringupCtrlExt = 0x0018;
constexpr UINT32 kVthBringupLanPhyPcReg = 0x003C;
constexpr UINT32 kVthBringupFwsm = 0x5B54;

// These two bits work as a pair: the value bit counts while the override bit is set, so the power
// cycle sets the override with the value clear and then drops the override alone.
constexpr UINT32 kVthBringupCtrlLanPhyPcOverride = 1u << 16;
constexpr UINT32 kVthBringupCtrlLanPhyPcValue = 1u << 17;
constexpr UINT32 kVthBringupCtrlExtCycleDone = 1u << 2;
constexpr UINT32 kVthBringupCtrlExtSmbusForced = 1u << 11;
constexpr UINT32 kVthBringupLanPhyPcKeep = 0xF3FFFFFF;  // all but bits 26-27
constexpr UINT32 kVthBringupLanPhyPcSet = 0x08000000;   // bit 27 set, bit 26 clear
constexpr UINT32 kVthBringupFwsmValid = 1u << 15;

constexpr UINT32 kVthBringupPulseUs = 10;
constexpr UINT32 kVthBringupCycleMs = 50;
// At 5 ms a poll, 21 polls bound the wait for the cycle-done bit at about 105 ms, and the 30 ms
// settle time comes on top.
constexpr UINT32 kVthBringupKmoCyclePolls = 21;
constexpr UINT32 kVthBringupKmoCyclePollMs = 5;
constexpr UINT32 kVthBringupKmoSettleMs = 30;
constexpr UINT32 kVthBringupSmbusForcedMs = 50;
constexpr UINT32 kVthBringupQuietMs = 10;
constexpr UINT32 kVthBringupUngateMs = 10;
constexpr UINT32 kVthBringupIdReads = 100;
constexpr UINT32 kVthBringupResetDelayUs = 100;
constexpr UINT16 kVthBringupOxuAutonegMask = 0x000F;
constexpr UINT16 kVthBringupAutonegMask = 0x002F;
// All ones above the low four bits. The VQT init-params treats it like zero, as a read that found
// no usable identifier.
constexpr UINT32 kVthBringupNoIdentifier = 0xFFFFFFF0;

// Packs a PHY register into one number: the page from bit 5 up, the register in the low five bits.
// Page 769, register 17 gives 0x6020 | 0x11 = 0x6031. The register must stay below 32, or its
// upper bits would change the page.
constexpr UINT32 VthBringupOffset(UINT32 page, UINT32 reg) {
    return page << 5 | reg;
}
constexpr UINT32 kVthBringupEmiAddress = 16;
constexpr UINT32 kVthBringupEmiData = 17;
constexpr UINT32 kVthBringupPageSelect = 31;
constexpr UINT32 kVthBringupOemBits = VthBringupOffset(768, 25);
constexpr UINT32 kVthBringupPortGeneral = VthBringupOffset(769, 17);
constexpr UINT32 kVthBringupTuning769 = VthBringupOffset(769, 25);
constexpr UINT32 kVthBringupTuning770 = VthBringupOffset(770, 16);
constexpr UINT32 kVthBringupTuning3_9 = VthBringupOffset(3, 9);    // 0x69
constexpr UINT32 kVthBringupTuning2_30 = VthBringupOffset(2, 30);  // 0x5E
// Two separate edits of the port general register: the post-reset sequence clears bit 4, while the
// qk workarounds keep only the low byte.
constexpr UINT16 kVthBringupPortGeneralClear = 0x0010;
constexpr UINT16 kVthBringupPortGeneralLowByte = 0x00FF;

constexpr UINT16 kVthBringupEmiPostReset = 0x4805;
constexpr UINT16 kVthBringupEmiPostResetValue = 0x1387;
constexpr UINT16 kVthBringupEmiQk = 0x0887;
constexpr UINT16 kVthBringupEmiZr1 = 0x084F;
constexpr UINT16 kVthBringupEmiZr2 = 0x2411;

struct VthBringupPhyWrite {
    // A packed page and register as VthBringupOffset builds it, not a bare register number.
    UINT32 offset;
    UINT16 data;
};
// The early VZ133 PHYs' settings, each an address on register 16 then its value on register 17.
constexpr std::array<std::array<UINT16, 2>, 10> kVthBringupEarlyVz133 = {{
    {0x8823, 0x0018},
    {0x8824, 0x0016},
    {0x8825, 0x001A},
    {0x888C, 0x0007},
    {0x888D, 0x0007},
    {0x888E, 0x0007},
    {0x8827, 0x0001},
    {0x8835, 0x0001},
    {0x8834, 0x0001},
    {0x8833, 0x0002},
}};
// The tuning writes; the qk workarounds use the first two and the last two on some PHY revisions.
constexpr std::array<VthBringupPhyWrite, 4> kVthBringupTuning = {{
    {kVthBringupTuning769, 0x4431},
    {kVthBringupTuning770, 0xA204},
    {kVthBringupTuning3_9, 0x66C0},
    {kVthBringupTuning2_30, 0xFFFF},
}};

bool VthBringupIsVqt(const kevra_hw* hw) {
    return hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo;
}
bool VthBringupFirmwareValid(kevra_hw* hw) {
    // Reads the register anew on each call, so the answer can differ between the start and the end
    // of a reset. The bring-up works from one value taken at its entry instead.
    return (kevra_read_reg(hw, kVthBringupFwsm) & kVthBringupFwsmValid) != 0;
}
void VthBringupSetCtrlExt(kevra_hw* hw, bool smbus_forced) {
    const UINT32 ctrl_ext = kevra_read_reg(hw, kVthBringupCtrlExt);
    kevra_write_reg(
        hw, kVthBringupCtrlExt,
        smbus_forced ? ctrl_ext | kVthBringupCtrlExtSmbusForced : ctrl_ext & ~kVthBringupCtrlExtSmbusForced);
}

INT32 VthBringupReadLocked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    // For use while the software flag is held. The slot can be empty, since the VTH8 init-params
    // fills it for one PHY type only; the answer is then KEVRA_ERR_PHY and *data keeps the
    // caller's value.
    return hw->phy.ops.read_reg_locked != nullptr ? hw->phy.ops.read_reg_locked(hw, offset, data) : KEVRA_ERR_PHY;
}
INT32 VthBringupWriteLocked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    // Same rule as the locked read: the flag is held by the caller, and an empty slot gives
    // KEVRA_ERR_PHY with nothing written.
    return hw->phy.ops.write_reg_locked != nullptr ? hw->phy.ops.write_reg_locked(hw, offset, data) : KEVRA_ERR_PHY;
}

// The LANPHYPC power cycle with its wait for the PHY to come back.
void VthBringupToggleLanPhyPc(kevra_hw* hw) {
    KevraTraceEntry("kevra_toggle_lanphypc_vqt_kmo");
    // Puts binary 10 into bits 26-27 before the pulse starts and keeps the rest: 0x04000001
    // becomes 0x08000001.
    kevra_write_reg(hw, kVthBringupLanPhyPcReg,
                    (kevra_read_reg(hw, kVthBringupLanPhyPcReg) & kVthBringupLanPhyPcKeep) | kVthBringupLanPhyPcSet);
    UINT32 ctrl = kevra_read_reg(hw, kVthBringupCtrl);
    // Override and value change in a single write, so the override never takes effect with a stale
    // value bit.
    ctrl = (ctrl | kVthBringupCtrlLanPhyPcOverride) & ~kVthBringupCtrlLanPhyPcValue;
    kevra_write_reg(hw, kVthBringupCtrl, ctrl);
    // Register writes can be posted on the bus. The flush pushes this one out to the device before
    // the delay starts, so that the pulse really lasts its 10 microseconds.
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kVthBringupPulseUs);
    // Built from the same local copy, so the value bit stays clear and only the override is
    // dropped, which ends the pulse.
    kevra_write_reg(hw, kVthBringupCtrl, ctrl & ~kVthBringupCtrlLanPhyPcOverride);
    kevra_write_flush(hw);

    // The other types have no completion bit polled here and simply wait a fixed 50 ms.
    if (hw->mac.type != kevra_vqt_kmo) {
        ToviDelayMilliseconds(kVthBringupCycleMs);
        return;
    }
    // Sleeps before each look, so at least 5 ms pass. Running out of polls is not reported: the
    // settle delay follows in either case, and the accessibility test in VthBringupReachPhy
    // decides whether the PHY came back.
    for (UINT32 poll = 0; poll < kVthBringupKmoCyclePolls; ++poll) {
        ToviDelayMilliseconds(kVthBringupKmoCyclePollMs);
        if ((kevra_read_reg(hw, kVthBringupCtrlExt) & kVthBringupCtrlExtCycleDone) != 0) break;
    }
    ToviDelayMilliseconds(kVthBringupKmoSettleMs);
}

// What the bring-up does with the PHY once the flag is taken.
enum class VthBringupNext {
    kReset,       // reachable: release and reset it
    kPowerCycle,  // not yet reachable
    kFail,        // unreachable: release, -2
    kFlagLost,    // the accessibility test could not take the flag back: its status, nothing to release
};

// The accessibility test as the bring-up asks it; the flag's status comes back through `flag_status`.
VthBringupNext VthBringupAccessible(kevra_hw* hw, INT32* flag_status) {
    // Splits a false answer by the flag's status. With 0 the flag is still held and a power cycle
    // may be tried; with anything else the flag is gone, and the caller must neither touch the PHY
    // nor release.
    if (kevra_phy_is_accessible_flag_vqtlan(hw, flag_status)) return VthBringupNext::kReset;
    return *flag_status != KEVRA_SUCCESS ? VthBringupNext::kFlagLost : VthBringupNext::kPowerCycle;
}

// Steps 2-6 of the bring-up, the flag held: whether the PHY answers, after a power cycle when it must.
VthBringupNext VthBringupReachPhy(kevra_hw* hw, UINT32 fwsm, INT32* flag_status) {
    constexpr char kName[] = "kevra_init_phy_workarounds_vqtlan";
    // The flag is still held on every return except kFlagLost. kPowerCycle is used only inside
    // this function: each path either acts on it or turns it into kFail before returning.
    VthBringupNext next = VthBringupNext::kReset;
    switch (hw->mac.type) {
        case kevra_vqt_kmo:
            next = VthBringupAccessible(hw, flag_status);
            if (next != VthBringupNext::kPowerCycle) return next;
            // First remedy on VQT-kmo: force SMBus, give it 50 ms, then fall through so that the
            // vqt2lan test serves as the second attempt.
            VthBringupSetCtrlExt(hw, true);
            ToviDelayMilliseconds(kVthBringupSmbusForcedMs);
            [[fallthrough]];
        case kevra_vqt2lan:
            next = VthBringupAccessible(hw, flag_status);
            if (next != VthBringupNext::kPowerCycle) return next;
            break;
        case kevra_vqtlan:
            // This type is not tested for accessibility. Valid firmware at entry means no power
            // cycle and a plain reset; without it the power cycle is always wanted, subject to the
            // reset block below.
            if ((fwsm & kVthBringupFwsmValid) != 0) return VthBringupNext::kReset;
            break;
        default:
            return VthBringupNext::kReset;
    }

    // The power cycle resets the PHY, so it obeys the same block as a reset. A blocked cycle is a
    // failure here, because this point is reached only when the cycle is needed.
    if (kevra_check_reset_block(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Required LANPHYPC toggle blocked by ZELM\n", kName);
        return VthBringupNext::kFail;
    }
    VthBringupToggleLanPhyPc(hw);
    // The other types are not tested again after the cycle; the caller goes straight on to the
    // reset.
    if (hw->mac.type != kevra_vqt_kmo) return VthBringupNext::kReset;

    // VQT-kmo is tested first with SMBus still forced, then once more after the force bit is
    // cleared, so either mode can bring the PHY back.
    next = VthBringupAccessible(hw, flag_status);
    if (next != VthBringupNext::kPowerCycle) return next;
    VthBringupSetCtrlExt(hw, false);
    next = VthBringupAccessible(hw, flag_status);
    // The one power cycle is used up, so a further request for it becomes kFail.
    return next != VthBringupNext::kPowerCycle ? next : VthBringupNext::kFail;
}

// In order, stopping at the first failure.
INT32 VthBringupWriteAll(kevra_hw* hw, std::span<const VthBringupPhyWrite> writes) {
    for (const VthBringupPhyWrite& write : writes) {
        // Writes made before a failure stay in place; nothing is rolled back.
        const INT32 status = kevra_write_phy_reg(hw, write.offset, write.data);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// A PHY family's information, polarity and forced-speed routines.
struct VthBringupPhyFamily {
    INT32 (*get_info)(kevra_hw*);
    INT32 (*check_polarity)(kevra_hw*);
    INT32 (*force_speed_duplex)(kevra_hw*);
};
constexpr VthBringupPhyFamily kVthBringupOxuFamily = {kevra_get_phy_info_oxu, kevra_check_polarity_oxu,
                                                      kevra_phy_force_speed_duplex_oxu};
constexpr VthBringupPhyFamily kVthBringupYdkFamily = {kevra_get_phy_info_ydk, kevra_check_polarity_ydk,
                                                      kevra_phy_force_speed_duplex_ydk};
constexpr VthBringupPhyFamily kVthBringupM88Family = {kevra_get_phy_info_m88, kevra_check_polarity_m88,
                                                      kevra_phy_force_speed_duplex_m88};
constexpr VthBringupPhyFamily kVthBringupVz133Family = {kevra_get_phy_info_VZ133, kevra_check_polarity_VZ133,
                                                        kevra_phy_force_speed_duplex_VZ133};

void VthBringupInstallFamily(kevra_phy_operations& ops, const VthBringupPhyFamily& family) {
    // Only these three slots differ as a set. The cable-length and commit slots are left to the
    // caller, since they do not follow the family in both init-params.
    ops.get_info = family.get_info;
    ops.check_polarity = family.check_polarity;
    ops.force_speed_duplex = family.force_speed_duplex;
}

// The slots both PHY init-params install alike.
void VthBringupCommonOps(kevra_hw* hw) {
    // Both init-params call this before their first PHY access, because the address search and the
    // bring-up already need the flag and reset routines in place.
    kevra_phy_operations& ops = hw->phy.ops;
    ops.acquire = kevra_acquire_swflag_vth8lan;
    ops.release = kevra_release_swflag_vth8lan;
    ops.check_reset_block = kevra_check_reset_block_vth8lan;
    ops.get_cfg_done = kevra_get_cfg_done_vth8lan;
    ops.reset = kevra_phy_hw_reset_vth8lan;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_vth8lan;
    hw->phy.addr = 1;
    hw->phy.reset_delay_us = kVthBringupResetDelayUs;
}

}  // namespace

// ---- bring-up, init-params and the PHY reset ---------------------------------------------------------------

INT32 kevra_init_phy_workarounds_vqtlan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_workarounds_vqtlan";
    KevraTraceEntry(kName);
    // Sampled once, before anything is changed. The same value decides both whether vqtlan skips
    // the power cycle and whether the gate is lifted at the end, so the two decisions cannot
    // disagree if firmware changes state meanwhile.
    const UINT32 fwsm = kevra_read_reg(hw, kVthBringupFwsm);
    kevra_gate_hw_phy_config_vth8lan(hw, TRUE);

    INT32 status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: Failed to initialize PHY flow\n", kName);
    } else {
        INT32 flag_status = KEVRA_SUCCESS;
        switch (VthBringupReachPhy(hw, fwsm, &flag_status)) {
            case VthBringupNext::kReset:
                // The flag is given back before the reset, which kevra_phy_hw_reset_vth8lan also
                // calls without holding it.
                kevra_release_phy(hw);
                // The generic reset is called directly, so the post-reset workarounds do not
                // follow from here. During the VQT init-params phy.type is not yet known, and the
                // qk workarounds branch on it.
                status = kevra_phy_hw_reset_generic(hw);
                break;
            case VthBringupNext::kPowerCycle:
            case VthBringupNext::kFail:
                kevra_release_phy(hw);
                status = KEVRA_ERR_PHY;
                break;
            case VthBringupNext::kFlagLost:
                // Firmware may hold the flag now: releasing it would clear their claim.
                status = flag_status;
                break;
        }
    }

    // Placed after the success and failure paths have joined, so that a failed acquire or an
    // unreachable PHY does not leave the hardware's own configuration held back on these parts.
    if (hw->mac.type == kevra_vqt2lan && (fwsm & kVthBringupFwsmValid) == 0) {
        ToviDelayMilliseconds(kVthBringupUngateMs);
        kevra_gate_hw_phy_config_vth8lan(hw, FALSE);
    }
    return status;
}

INT32 kevra_init_phy_params_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_params_vth8lan";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    VthBringupCommonOps(hw);
    ops.read_reg = kevra_read_phy_reg_ydk;
    ops.write_reg = kevra_write_phy_reg_ydk;
    ops.get_cable_length = kevra_get_cable_length_ydk_2;
    ops.set_d0_lplu_state = kevra_set_d0_lplu_state_vth8lan;
    ops.set_d3_lplu_state = kevra_set_d3_lplu_state_vth8lan;

    // Tries the ydk accessors first; if no address answers, the search is repeated with the wy
    // ones, which then stay installed. Only a second failure is an error.
    INT32 status = kevra_determine_phy_address(hw);
    if (status != KEVRA_SUCCESS) {
        ops.read_reg = kevra_read_phy_reg_wy;
        ops.write_reg = kevra_write_phy_reg_wy;
        status = kevra_determine_phy_address(hw);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Cannot determine PHY addr. Erroring out\n", kName);
            return status;
        }
    }

    phy.id = 0;
    // The identifier is checked before each sleep, so a recognised one ends the loop without
    // further delay. An unrecognised one is read again up to 100 times, 1 ms apart, while a
    // failing read returns at once. If the identifier is still unknown after that, the switch
    // below ends in KEVRA_ERR_PHY.
    for (UINT32 read = 0; read < kVthBringupIdReads && kevra_get_phy_type_from_id(phy.id) == kevra_phy_unknown;
         ++read) {
        ToviDelayMilliseconds(1);
        status = kevra_get_phy_id(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    switch (phy.id) {
        case PHYID_OXU_1:
        case PHYID_OXU_2:
        case PHYID_OXU_3:
        case PHYID_OXU_4:
            phy.type = kevra_phy_oxu;
            phy.autoneg_mask = kVthBringupOxuAutonegMask;
            VthBringupInstallFamily(ops, kVthBringupOxuFamily);
            break;
        case PHYID_YDK3:
            phy.type = kevra_phy_ydk_3;
            phy.autoneg_mask = kVthBringupAutonegMask;
            // The only family here that gets locked accessors; for the others the locked helpers
            // above answer KEVRA_ERR_PHY if the slots are empty.
            ops.read_reg_locked = kevra_read_phy_reg_ydk_locked;
            ops.write_reg_locked = kevra_write_phy_reg_ydk_locked;
            VthBringupInstallFamily(ops, kVthBringupYdkFamily);
            break;
        case PHYID_WY_1:
            phy.type = kevra_phy_wy;
            phy.autoneg_mask = kVthBringupAutonegMask;
            // Installed again because the address search may have succeeded with the ydk
            // accessors, which would otherwise stay in use for this PHY.
            ops.read_reg = kevra_read_phy_reg_wy;
            ops.write_reg = kevra_write_phy_reg_wy;
            ops.commit = kevra_phy_sw_reset_generic;
            VthBringupInstallFamily(ops, kVthBringupM88Family);
            break;
        default:
            return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_vqtlan");
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    VthBringupCommonOps(hw);
    phy.autoneg_mask = kVthBringupAutonegMask;
    // Cleared before the bring-up and tested after it, so an identifier found on the way is kept
    // and need not be read again.
    phy.id = 0;
    ops.read_reg = kevra_read_phy_reg_qk;
    ops.write_reg = kevra_write_phy_reg_qk;
    ops.read_reg_locked = kevra_read_phy_reg_qk_locked;
    ops.write_reg_locked = kevra_write_phy_reg_qk_locked;
    ops.read_reg_page = kevra_read_phy_reg_page_qk;
    ops.write_reg_page = kevra_write_phy_reg_page_qk;
    ops.set_page = kevra_set_page_ydk;
    ops.set_d0_lplu_state = kevra_set_lplu_state_vqtlan;
    ops.set_d3_lplu_state = kevra_set_lplu_state_vqtlan;

    // Must come after the slots above are filled and before the identifier is read, since the PHY
    // may not answer until it has been power-cycled or reset.
    INT32 status = kevra_init_phy_workarounds_vqtlan(hw);
    if (status != KEVRA_SUCCESS) return status;

    if (phy.id == 0) {
        bool known = false;
        // Only vqtlan first tries a read at the current MDIO speed. An identifier of 0 or
        // 0xFFFFFFF0 counts as no answer and leads to slow mode; the other types go to slow mode
        // directly.
        if (hw->mac.type == kevra_vqtlan) {
            status = kevra_get_phy_id(hw);
            if (status != KEVRA_SUCCESS) return status;
            known = phy.id != 0 && phy.id != kVthBringupNoIdentifier;
        }
        if (!known) {
            status = kevra_set_mdio_slow_mode_qk(hw);
            if (status != KEVRA_SUCCESS) return status;
            status = kevra_get_phy_id(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
    }

    // The slow-mode identifier is not compared with the two empty values again. One that maps to
    // none of the types below ends in KEVRA_ERR_PHY.
    phy.type = kevra_get_phy_type_from_id(phy.id);
    switch (phy.type) {
        case kevra_phy_VZ134:
            VthBringupInstallFamily(ops, kVthBringupM88Family);
            ops.get_cable_length = kevra_get_cable_length_m88;
            break;
        case kevra_phy_VZ133:
        case kevra_phy_VZ135:
        case kevra_phy_vz131:
            VthBringupInstallFamily(ops, kVthBringupVz133Family);
            ops.get_cable_length = kevra_get_cable_length_VZ133;
            // These three types get a soft-reset commit routine; the VZ134 case leaves that slot
            // as it was.
            ops.commit = kevra_phy_sw_reset_generic;
            break;
        default:
            return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_phy_hw_reset_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_hw_reset_vth8lan");
    // Keeps the hardware from configuring the PHY while software does so after the reset. The
    // matching release is in kevra_post_phy_reset_vth8lan, once the software configuration is
    // written. With valid firmware the gate is left alone.
    if (hw->mac.type == kevra_vqt2lan && !VthBringupFirmwareValid(hw)) kevra_gate_hw_phy_config_vth8lan(hw, TRUE);
    const INT32 status = kevra_phy_hw_reset_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_post_phy_reset_vth8lan(hw);
}

INT32 kevra_post_phy_reset_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_post_phy_reset_vth8lan");
    // A reset block skips the whole sequence and counts as success, so a reset does not fail
    // merely because firmware forbids touching the PHY.
    if (kevra_check_reset_block(hw) != KEVRA_SUCCESS) return KEVRA_SUCCESS;
    ToviDelayMilliseconds(kVthBringupQuietMs);

    INT32 status = KEVRA_SUCCESS;
    if (hw->mac.type == kevra_vqtlan) {
        status = kevra_qk_phy_workarounds_vth8lan(hw);
    } else if (hw->mac.type == kevra_vqt2lan) {
        status = kevra_zr_phy_workarounds_vth8lan(hw);
    }
    if (status != KEVRA_SUCCESS) return status;
    // Chosen by device identifier, not by MAC type, and run after the type's own workarounds.
    if (hw->device_id == KEVRA_DEV_ID_QK_TUNING) {
        status = kevra_qk_phy_tuning_workaround_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    // On vqtlan this follows the qk workarounds, which have already cut the register to its low
    // byte: 0x1234 became 0x0034 there and becomes 0x0024 here. Both statuses are ignored, so a
    // failure does not stop the configuration below.
    if (VthBringupIsVqt(hw)) {
        UINT16 value = 0;
        (void)kevra_read_phy_reg(hw, kVthBringupPortGeneral, &value);
        (void)kevra_write_phy_reg(hw, kVthBringupPortGeneral,
                                  static_cast<UINT16>(value & ~kVthBringupPortGeneralClear));
    }

    // The NVM's PHY configuration goes in before the OEM bits, and a failure here skips them.
    status = kevra_sw_lcd_config_vth8lan(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_oem_bits_config_vth8lan(hw, TRUE);
    if (hw->mac.type != kevra_vqt2lan) return status;

    // Lifts the gate only now that the software configuration is done; lifting it earlier would
    // let the hardware's configuration run into it.
    if (!VthBringupFirmwareValid(hw)) {
        ToviDelayMilliseconds(kVthBringupUngateMs);
        kevra_gate_hw_phy_config_vth8lan(hw, FALSE);
    }
    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    // The EMI routine needs the flag held, and the flag is released whether or not the write
    // succeeds.
    status = kevra_write_emi_reg_locked(hw, kVthBringupEmiPostReset, kVthBringupEmiPostResetValue);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_qk_phy_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_workarounds_vth8lan");
    if (hw->mac.type != kevra_vqtlan) return KEVRA_SUCCESS;
    kevra_phy_info& phy = hw->phy;
    const bool vz133 = phy.type == kevra_phy_VZ133;
    const bool vz134 = phy.type == kevra_phy_VZ134;
    INT32 status = KEVRA_SUCCESS;
    // Slow MDIO is switched on before the first register write below, so that all of them use it.
    if (vz133) {
        status = kevra_set_mdio_slow_mode_qk(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    // Needs MAC revision 2 and PHY revision 2 or 3 together. It selects two steps: the address and
    // value pairs here and the OEM-bits writes further down.
    const bool early_vz133 = hw->revision_id == 2 && vz133 && (phy.revision == 2 || phy.revision == 3);
    if (early_vz133) {
        // The address has to go first, since the value lands wherever register 16 points. Statuses
        // are ignored here, unlike in the tuning writes below.
        for (const auto& [address, value] : kVthBringupEarlyVz133) {
            (void)kevra_write_phy_reg(hw, kVthBringupEmiAddress, address);
            (void)kevra_write_phy_reg(hw, kVthBringupEmiData, value);
        }
    }

    // The PHY revisions overlap with the early set: a VZ133 of revision 2 on MAC revision 2 gets
    // the pairs above and these two tuning writes, one of revision 3 only the pairs.
    if ((vz133 && (phy.revision == 1 || phy.revision == 2)) || (vz134 && phy.revision == 1)) {
        status = VthBringupWriteAll(hw, std::span(kVthBringupTuning).first(2));
        if (status != KEVRA_SUCCESS) return status;
    }

    if (vz134) {
        // The table's last two entries depend on the MAC revision, the soft reset below on the PHY
        // revision, so a VZ134 may get either, both or neither.
        if (hw->revision_id <= 2) {
            status = VthBringupWriteAll(hw, std::span(kVthBringupTuning).subspan(2));
            if (status != KEVRA_SUCCESS) return status;
        }
        // Register 0 is written after the soft reset, because the reset returns that control
        // register to its default and would undo an earlier write.
        if (phy.revision <= 1) {
            (void)kevra_phy_sw_reset_generic(hw);
            (void)kevra_write_phy_reg(hw, 0, 0x3140);
        }
    }

    if (early_vz133) {
        // The same value goes to offset 0x6019 twice in a row, and both writes must succeed.
        for (int twice = 0; twice < 2; ++twice) {
            status = kevra_write_phy_reg(hw, kVthBringupOemBits, 0x0400);
            if (status != KEVRA_SUCCESS) return status;
        }
    }

    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Page 0 is selected by a raw MDIC write at PHY address 1, under the flag so that no other
    // holder changes the page in between. The address stays at 1 after the return.
    phy.addr = 1;
    status = kevra_write_phy_reg_mdic(hw, kVthBringupPageSelect, 0);
    kevra_release_phy(hw);
    if (status != KEVRA_SUCCESS) return status;

    // Called between two flag sections, so the flag is free when it runs. TRUE asks for the
    // link-up handling.
    status = kevra_k1_gig_workaround_qk(hw, TRUE);
    if (status != KEVRA_SUCCESS) return status;

    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    // The flag is held from here to the release, hence the locked accessors. The write is skipped
    // when the read fails, so no made-up value reaches the register.
    status = VthBringupReadLocked(hw, kVthBringupPortGeneral, &value);
    if (status == KEVRA_SUCCESS) {
        status = VthBringupWriteLocked(hw, kVthBringupPortGeneral,
                                       static_cast<UINT16>(value & kVthBringupPortGeneralLowByte));
    }
    // Attempted even if the port general update failed. Both statuses are kept until the flag is
    // released, and the earlier error wins.
    const INT32 emi = kevra_write_emi_reg_locked(hw, kVthBringupEmiQk, 0x0034);
    kevra_release_phy(hw);
    return status != KEVRA_SUCCESS ? status : emi;
}

INT32 kevra_zr_phy_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_zr_phy_workarounds_vth8lan");
    if (hw->mac.type != kevra_vqt2lan) return KEVRA_SUCCESS;
    // Done before the flag is taken, as in the qk workarounds.
    INT32 status = kevra_set_mdio_slow_mode_qk(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_emi_reg_locked(hw, kVthBringupEmiZr1, 0x0034);
    // Skipped when the first EMI write failed; the release below runs in both cases.
    if (status == KEVRA_SUCCESS) status = kevra_write_emi_reg_locked(hw, kVthBringupEmiZr2, 0x0005);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_qk_phy_tuning_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_tuning_workaround_vth8lan");
    // Writes all four entries regardless of PHY type and revision. Some may already have been
    // written by the qk workarounds; the table holds whole register values, so a repeat sends the
    // same data.
    return VthBringupWriteAll(hw, kVthBringupTuning);
}
