// Loopback mode selection and reading, MAC and transceiver loopback, the mPHY modes of type 67 and line loopback.
#include "tovi/adapters/module0/vz10x_i_loopback.h"

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// Doubles as the category of the ordinary messages here and as the first argument of the
// raised-trace objects, so changing it moves both.
constexpr UINT32 kTrace = TOVI_DEBUG_LINK;
constexpr UINT32 kRaisedMask = TOVI_DEBUG_REGISTER_WRITE;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kSerdesControl = 0x0024;
constexpr UINT32 kJltCtrl = 0x0034;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRegister0178 = 0x0178;
constexpr UINT32 kMphyModeSelect = 0x0E0C;
constexpr UINT32 kRegister4200 = 0x4200;
constexpr UINT32 kPcsLctl = 0x4208;
constexpr UINT32 kPcsLstat = 0x420C;

constexpr UINT32 kCtrlSpeedField = 0x0300;
constexpr UINT32 kCtrlIlos = 1u << 7;
// Bits 6 and 7 together: 0x40 is MAC loopback, 0xC0 transceiver loopback, and 0 after a take-down.
// Both bits must be masked before comparing, since the transceiver value contains the MAC one.
constexpr UINT32 kRctlLoopbackField = 0x00C0;
constexpr UINT32 kRctlMacLoopback = 0x0040;
constexpr UINT32 kRctlTransceiverLoopback = 0x00C0;
constexpr UINT32 kPcsLctlBit16 = 1u << 16;
constexpr UINT32 kPcsLstatLinkUp = 1u << 4;
constexpr UINT32 kStatusLinkUp = 1u << 1;
// Differs from the loopback word below only in bit 4 (0x400 against 0x410); both are written
// whole, not merged into the register.
constexpr UINT32 kSerdesDisabled = 0x00000400;
constexpr UINT32 kSerdesLoopback = 0x00000410;
constexpr UINT32 kSerdesSettleMs = 10;

constexpr UINT32 kPhyControl = 0;
constexpr UINT32 kPhyStatus = 1;
constexpr UINT16 kPhyLoopbackBit = 0x4000;
constexpr UINT16 kPhyStatusLink = 1u << 2;
constexpr UINT16 kPhyAutonegEnable = 0x1000;

constexpr UINT32 kJaltorMacBits = 2;
constexpr UINT32 kJaltorLoopback = 3;
constexpr UINT32 kJaltorSpeed = 0x1F;
// Bits 12 and 13. The MAC script writes 0x1000 into this register, and the mode getter masks with
// this field to recognise it.
constexpr UINT16 kJaltorLoopbackField = 0x3000;
constexpr UINT32 kJaltorSettleMs = 500;

constexpr UINT32 kMphyWriteTrace = 0x140;
constexpr UINT32 kMphyReadTrace = 0xC0;

bool IsVth(const TOVI_ADAPTER_STRUCTURE* Adapter) {
    return ToviVz10xIsVthFamily(Adapter->ToviMacType);
}

// One step of an mPHY mode script: a MAC register or an mPHY register.
struct MphyStep {
    // Chooses the address space of `reg`: true for a MAC register write, false for an mPHY
    // register write.
    bool mac;
    UINT32 reg;
    UINT32 value;
};
// Array order is write order, so the mode-select MAC register is written before the three mPHY
// registers.
constexpr std::array<MphyStep, 4> kGbeMode = {{{true, kMphyModeSelect, 0x00820000},
                                               {false, 0x40000000, 0x000100C0},
                                               {false, 0x4000000A, 0x00000800},
                                               {false, 0x40000004, 0x00600060}}};
// The mode-select word differs from the GbE one only in bit 16 (0x00830000 against 0x00820000).
// This script also ends with a SerDes control write, which the GbE script does not have.
constexpr std::array<MphyStep, 4> kKroltMode = {{{true, kMphyModeSelect, 0x00830000},
                                                 {false, 0x40000015, 0x13061A20},
                                                 {false, 0x40000024, 0x1E00001C},
                                                 {true, kSerdesControl, 0x50000000}}};
// Runs on top of the complete Krolt script: it changes one more mPHY register and then issues that
// script's closing SerDes control write again.
constexpr std::array<MphyStep, 2> kKroltLoopbackTail = {
    {{false, 0x00000004, 0x00600770}, {true, kSerdesControl, 0x50000000}}};

// Stops at the first step that fails.
template <size_t N>
TOVI_STATUS RunMphySteps(TOVI_ADAPTER_HANDLE Handle, const std::array<MphyStep, N>& Steps) {
    TOVI_STATUS status = TOVI_SUCCESS;
    for (const MphyStep& step : Steps) {
        status = step.mac ? ToviWriteMacRegister32(Handle, step.reg, step.value)
                          : ToviWriteMphyRegister32(Handle, step.reg, step.value);
        // Steps already written are not rolled back, so a failure can leave the mode half applied;
        // the status returned is that of the failing step.
        if (status != TOVI_SUCCESS) return status;
    }
    return status;
}

// Does nothing on other MAC types. The status is dropped, so a failed script does not stop the
// mode change that called this.
void GbeModeOnType67(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->ToviMacType == 67) (void)_ToviVz10xSetMphyGbeMode(Adapter);
}

// The software record of the last mode set, used where the registers show no loopback. Without an
// interface record the answer is NONE.
TOVI_LOOPBACK_MODE Remembered(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_KEVRA_INTERFACE* iface = ToviVz10xInterface(Adapter);
    return iface != nullptr ? iface->LoopbackMode : TOVI_LOOPBACK_MODE_NONE;
}

UINT32 ReadMac(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    // Starts at 0 because the read status is dropped: a read that stores nothing then yields 0,
    // which the link tests in this unit take as link down.
    UINT32 value = 0;
    (void)ToviReadMacRegister32(Handle, Register, &value);
    return value;
}

// Undoes what the setters leave behind: first the record and the RCTL loopback bits, then the
// SerDes or CTRL_EXT on non-copper media or the PHY's loopback bit on copper, and last the mPHY
// mode of type 67. Register failures are not reported to the caller.
void TakeDownLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, BOOLEAN Copper) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    ToviMaskedDebugPrint(kTrace, "Ensuring loopback mode is not set.\n");
    Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_NONE);
    ToviVz10xUpdateMacRegister(Adapter, kRctl, kRctlLoopbackField, 0);
    if (!Copper) {
        if (type == 20 || type > 59) {
            (void)ToviWriteMacRegister32(Adapter, kSerdesControl, kSerdesDisabled);
        } else if (type == 40) {
            // Initialisation saves CTRL_EXT only when it was asked for the full set-up.
            if (Adapter->DeviceSpecific == nullptr) {
                ToviMaskedDebugPrint(kTrace, "No saved CTRL_EXT value to restore\n");
            } else {
                // MAC loopback on type 40 clears bits 22 and 23 of CTRL_EXT, so the whole saved
                // word is written back here. DeviceSpecific is read as a UINT32 and must point to
                // one on this type.
                const UINT32 saved = *static_cast<const UINT32*>(Adapter->DeviceSpecific);
                ToviMaskedDebugPrint(kTrace, "Writing 0x%08x to CTRL_EXT\n", saved);
                (void)ToviWriteMacRegister32(Adapter, kCtrlExt, saved);
            }
        }
    } else {
        UINT16 control = 0;
        // The PHY is written and reset only if its loopback bit is really set, so taking down a
        // mode that never touched the PHY does not reset it. For example 0x4140 has bit 14 set and
        // is written back as 0x0140 before the reset.
        if (ToviReadPhyRegister16(Adapter, kPhyControl, &control) == TOVI_SUCCESS && (control & kPhyLoopbackBit) != 0) {
            (void)ToviWritePhyRegister16(Adapter, kPhyControl, static_cast<UINT16>(control & ~kPhyLoopbackBit));
            ToviMaskedDebugPrint(kTrace, "Resetting PHY via shared code\n");
            (void)kevra_phy_hw_reset(hw);
        }
    }
    // The mPHY loopback mode leaves type 67 in Krolt mode; this brings it back to GbE mode.
    GbeModeOnType67(Adapter);
    Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_NONE);
}

// Settings is the caller's own structure, so the FPGA branch's changes are visible after the call.
// Otherwise only the forced speed is used, turned into the 10, 100 or 1000 that the PHY loopback
// routine expects.
BOOLEAN SetPhyMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS& Settings) {
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const UINT16 device = Adapter->VendorInfo.Device;
    GbeModeOnType67(Adapter);
    // On these FPGA devices a PHY loopback request becomes an external one, at 100 Mb full duplex
    // for the 100M device ID and 10 Mb full duplex for the rest. The settings are rewritten first
    // because the external routine takes its speed from them.
    if (hw->mac.is_fpga && device != TOVI_VTH_FPGA_DEVICE_ID_B) {
        Settings.AutoNegEnabled = FALSE;
        Settings.LoopbackMode = TOVI_LOOPBACK_MODE_EXTERNAL;
        Settings.ForcedSpeedDuplex = device == TOVI_FPGA_DEVICE_ID_100M ? TOVI_100_FULL : TOVI_10_FULL;
        return _ToviVz10xSetExternalLoopback(Adapter, &Settings);
    }
    // The default for every setting other than 10 or 100 full duplex, so half-duplex and automatic
    // settings also end up at 1000.
    UINT16 speed = 1000;
    if (Settings.ForcedSpeedDuplex == TOVI_10_FULL) {
        ToviMaskedDebugPrint(kTrace, "Setting PHY loopback mode at 10mbit.\n");
        speed = 10;
    } else if (Settings.ForcedSpeedDuplex == TOVI_100_FULL) {
        ToviMaskedDebugPrint(kTrace, "Setting PHY loopback mode at 100mbit.\n");
        speed = 100;
    } else {
        ToviMaskedDebugPrint(kTrace, "Setting PHY loopback mode at 1gb.\n");
    }
    return _ToviVz10xSetPhyLoopback(Adapter, speed);
}

BOOLEAN SetMphyMode(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kTrace, "Setting mPHY loopback mode.\n");
    // The speed field is cleared before 0x1A41 is merged in, so that bits 8-9 end as 0x200
    // whatever they held before.
    ToviVz10xUpdateMacRegister(Adapter, kCtrl, kCtrlSpeedField, 0x1A41);
    ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, kPcsLctlBit16, 0x39);
    // CTRL and PCS_LCTL are already changed at this point and stay so if the script fails; only
    // the record is set to NONE.
    if (_ToviVz10xSetMphyLoopbackInKroltMode(Adapter) != TOVI_SUCCESS) {
        Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_NONE);
        return FALSE;
    }
    // The mode getter probes no mPHY register, so this record is what lets it report mPHY
    // loopback.
    Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_MPHY);
    return TRUE;
}

void SerdesEnable(TOVI_ADAPTER_STRUCTURE* Adapter) {
    (void)ToviWriteMacRegister32(Adapter, kSerdesControl, kSerdesLoopback);
    // Blocks the caller for 10 ms so the SerDes can settle before anything else is done to it.
    ToviDelayMilliseconds(kSerdesSettleMs);
}

void TraceSettingSerdesLoopback() {
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetSerdesLoopback: setting SerDes loopback mode\n");
}

// TRUE when the link was up and loopback is set.
bool SerdesLinkCheck(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // When this finds the link down it writes nothing, and the caller must then program PCS_LCTL
    // and go through SerdesIlos to get loopback at all.
    const UINT32 status = ReadMac(Adapter, kPcsLstat);
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetSerdesLoopback: KEVRA_PCS_LSTAT reads 0x%08x\n", status);
    if ((status & kPcsLstatLinkUp) != 0) {
        ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetSerdesLoopback: Link is up\n");
        TraceSettingSerdesLoopback();
        SerdesEnable(Adapter);
        return true;
    }
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetSerdesLoopback: Link is down\n");
    return false;
}

// The link-down path: ILOS is set in CTRL before the SerDes is switched to loopback.
void SerdesIlos(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetSerdesLoopback: setting ILOS\n");
    ToviVz10xUpdateMacRegister(Adapter, kCtrl, 0, kCtrlIlos);
    TraceSettingSerdesLoopback();
    SerdesEnable(Adapter);
}

// Puts the Vth family into MAC loopback through its Jaltor registers instead of RCTL. The 0x1000
// written to the loopback register is the value the mode getter later reads back as MAC loopback.
void JaltorMacLoopback(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    ToviMaskedDebugPrint(kTrace, "Starting Jaltor loopback script.\n");
    {
        // The inner block limits this object's lifetime to the register writes, so it is gone
        // before the closing message and the long delay.
        const Vz10xRaisedTrace raised(kTrace, kRaisedMask);
        (void)kevra_write_jltr_reg(hw, kJaltorMacBits, 0x05CC);
        (void)kevra_write_jltr_reg(hw, kJaltorLoopback, 0x1000);
        // The FPGA gets two writes that differ only in bit 7 (0x2110, then 0x2190), so their order
        // matters; other parts get a single word that already has bit 7 set.
        if (hw->mac.is_fpga) {
            (void)kevra_write_jltr_reg(hw, kJaltorSpeed, 0x2110);
            (void)kevra_write_jltr_reg(hw, kJaltorSpeed, 0x2190);
        } else {
            (void)kevra_write_jltr_reg(hw, kJaltorSpeed, 0x2590);
        }
    }
    ToviMaskedDebugPrint(kTrace, "Ending Jaltor loopback script.\n");
    // Half a second of blocking wait, which ends before the MAC loopback routine reads and
    // rewrites CTRL.
    ToviDelayMilliseconds(kJaltorSettleMs);
}

}  // namespace

// ---- shared by the loopback units ----

void Vz10xRememberLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LOOPBACK_MODE Mode) {
    // Changes the software record only; the registers are the caller's business.
    if (TOVI_KEVRA_INTERFACE* iface = ToviVz10xInterface(Adapter)) iface->LoopbackMode = Mode;
}

BOOLEAN Vz10xIsCopper(TOVI_ADAPTER_HANDLE Handle) {
    // Any media type other than copper gives FALSE, so callers treat everything else as fiber or
    // SerDes.
    return ToviGetMediaType(Handle) == TOVI_MEDIA_COPPER ? TRUE : FALSE;
}

void Vz10xUpdatePhyRegister(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Clear, UINT16 Set) {
    UINT16 value = 0;
    // The failure is silent: callers cannot tell a skipped update from a finished one. Where Clear
    // and Set overlap, Set wins because it is applied last: 0x3100 with Clear 0x3000 and Set
    // 0x1000 becomes 0x1100.
    if (ToviReadPhyRegister16(Handle, Register, &value) != TOVI_SUCCESS) return;
    (void)ToviWritePhyRegister16(Handle, Register, static_cast<UINT16>((value & ~Clear) | Set));
}

void Vz10xUpdatePagedPhyRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16 Clear,
                                 UINT16 Set) {
    UINT16 value = 0;
    // Same rule as the unpaged form, with the page passed to both the read and the write so that
    // they address the same register.
    if (ToviReadPhyRegister16Ex(Handle, Page, Register, &value) != TOVI_SUCCESS) return;
    (void)ToviWritePhyRegister16Ex(Handle, Page, Register, static_cast<UINT16>((value & ~Clear) | Set));
}

UINT32 Vz10xSetCtrlSpeedWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Word) {
    // Only bits 8-9 are replaced; the rest of Word is merged into what CTRL already holds. For
    // example 0x0381 with Word 0x1A41 gives 0x1AC1, keeping bit 7.
    const UINT32 value = (ReadMac(Handle, kCtrl) & ~kCtrlSpeedField) | Word;
    (void)ToviWriteMacRegister32(Handle, kCtrl, value);
    // This is the computed word, not a read-back, and it is returned even if the write failed.
    return value;
}

// ---- the mode switch ----

BOOLEAN _ToviVz10xSetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings) {
    if (Adapter == nullptr || LinkSettings == nullptr || ToviVz10xInterface(Adapter) == nullptr) return FALSE;
    // A reference to the caller's structure: modes replaced below are seen by the caller after
    // return.
    TOVI_LINK_SETTINGS& settings = *LinkSettings;
    const BOOLEAN copper = Vz10xIsCopper(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // Lives until the function returns, so it covers the setters called from every case.
    const Vz10xRaisedTrace raised(kTrace, kRaisedMask);
    // Stays FALSE for an unknown mode and for transceiver loopback on copper, the two paths that
    // call no setter.
    BOOLEAN result = FALSE;
    // Every case except mPHY puts a type 67 part back into GbE mode, directly or through its
    // helper, so that an earlier Krolt mode does not carry over. A new mode needs the same step.
    switch (settings.LoopbackMode) {
        case TOVI_LOOPBACK_MODE_NONE:
            TakeDownLoopback(Adapter, copper);
            result = TRUE;
            break;
        case TOVI_LOOPBACK_MODE_MAC:
            ToviMaskedDebugPrint(kTrace, "Setting MAC loopback mode.\n");
            GbeModeOnType67(Adapter);
            result = _ToviVz10xSetMacLoopback(Adapter);
            break;
        case TOVI_LOOPBACK_MODE_PHY:
            result = SetPhyMode(Adapter, settings);
            break;
        case TOVI_LOOPBACK_MODE_TRANSCEIVER:
            ToviMaskedDebugPrint(kTrace, "Setting transceiver loopback mode.\n");
            GbeModeOnType67(Adapter);
            // These three types use PHY loopback instead. The mode is rewritten before the nested
            // call, which therefore takes the PHY case and does not return to this one, and the
            // caller sees PHY as the mode chosen.
            if (type == 6 || type == 7 || type == 8) {
                settings.LoopbackMode = TOVI_LOOPBACK_MODE_PHY;
                result = _ToviVz10xSetLoopbackMode(Adapter, &settings);
            } else if (!copper) {
                result = _ToviVz10xSetSerdesLoopback(Adapter);
            }
            break;
        case TOVI_LOOPBACK_MODE_EXTERNAL:
            GbeModeOnType67(Adapter);
            result = _ToviVz10xSetExternalLoopback(Adapter, &settings);
            break;
        case TOVI_LOOPBACK_MODE_MPHY:
            result = SetMphyMode(Adapter);
            break;
        default:
            ToviMaskedDebugPrint(kTrace, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                                 static_cast<unsigned>(settings.LoopbackMode));
            GbeModeOnType67(Adapter);
            // An unknown mode clears the record and the caller's setting, but the loopback
            // registers are not taken down.
            Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_NONE);
            settings.LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
            break;
    }
    return result;
}

TOVI_STATUS _ToviVz10xGetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LOOPBACK_MODE* LoopbackMode,
                                      TOVI_MEDIA_TYPE MediaType) {
    if (LoopbackMode == nullptr) return TOVI_INVALID_PARAMETER;
    *LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // Without shared code there is nothing to probe, and the call still succeeds with the NONE
    // stored above.
    if (hw == nullptr) return TOVI_SUCCESS;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    TOVI_LOOPBACK_MODE mode = TOVI_LOOPBACK_MODE_NONE;
    if (IsVth(Adapter)) {
        UINT16 jaltor = 0;
        // With an oxu PHY the Jaltor register is not read, so the answer comes from the remembered
        // mode; a failed read ends the same way.
        if (hw->phy.type != kevra_phy_oxu && kevra_read_jltr_reg(hw, kJaltorLoopback, &jaltor) == KEVRA_SUCCESS) {
            const UINT16 field = jaltor & kJaltorLoopbackField;
            if (field == 0x2000) mode = TOVI_LOOPBACK_MODE_PHY;
            if (field == 0x3000 || field == 0x1000) mode = TOVI_LOOPBACK_MODE_MAC;
        }
    } else {
        // Register evidence comes first: 0x40 or 0xC0 settles the mode, and any other value, 0x80
        // included, falls through to the PHY check.
        const UINT32 field = ReadMac(Adapter, kRctl) & kRctlLoopbackField;
        if (field == kRctlMacLoopback) {
            mode = TOVI_LOOPBACK_MODE_MAC;
        } else if (field == kRctlTransceiverLoopback) {
            mode = TOVI_LOOPBACK_MODE_TRANSCEIVER;
        } else if (MediaType == TOVI_MEDIA_COPPER || type > 7) {
            // Reached for copper, and above type 7 for any media. A failed read leaves the mode at
            // NONE instead of failing the call.
            UINT16 control = 0;
            if (ToviReadPhyRegister16(Adapter, kPhyControl, &control) == TOVI_SUCCESS &&
                (control & kPhyLoopbackBit) != 0) {
                mode = TOVI_LOOPBACK_MODE_PHY;
            }
        }
    }
    // Covers modes the probed registers do not show, such as mPHY loopback or SerDes loopback on
    // types 20, 60 and 61, whose scripts leave RCTL alone. A mode found in hardware is never
    // overridden by the record.
    if (mode == TOVI_LOOPBACK_MODE_NONE || mode == TOVI_LOOPBACK_MODE_INVALID) mode = Remembered(Adapter);
    *LoopbackMode = mode;
    return TOVI_SUCCESS;
}

// ---- MAC and transceiver loopback ----

BOOLEAN _ToviVz10xSetMacLoopback(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const bool vth = IsVth(Adapter);
    const BOOLEAN copper = Vz10xIsCopper(Adapter);
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xSetMacLoopback\n");
    if (type == 54 || type == 55) (void)_ToviVqt2ConfigureJumboFrames(Adapter, FALSE);
    if (vth) JaltorMacLoopback(Adapter);
    // CTRL is read after the Jaltor script and its delay, then changed in this local copy and
    // written once, so the steps up to that write must not update CTRL behind its back.
    UINT32 ctrl = ReadMac(Adapter, kCtrl);
    if (copper) {
        // Its link bit latches low: the second read tells the link now.
        UINT16 phyStatus = 0;
        (void)ToviReadPhyRegister16(Adapter, kPhyStatus, &phyStatus);
        (void)ToviReadPhyRegister16(Adapter, kPhyStatus, &phyStatus);
        // With no link, ILOS is added to the CTRL word being built. The Vth family is left out and
        // relies on the Jaltor script.
        if ((phyStatus & kPhyStatusLink) == 0 && !vth) {
            ToviMaskedDebugPrint(kTrace, "Setting I_LOS because link is down.\n");
            ctrl |= kCtrlIlos;
        }
    } else if (type == 40) {
        ToviMaskedDebugPrint(kTrace, "WYD2 Fiber/SerDes MAC Loopback - clearing bits 22 & 23 of EXT CTRL\n");
        // The inverted constant is 0x00C00000, that is bits 22 and 23; the take-down restores them
        // from the saved CTRL_EXT.
        ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, ~0xFF3FFFFFu, 0);
    }
    if (!vth) ctrl &= ~kCtrlSpeedField;
    // Within the speed field 0x1941 contributes 0x100 and 0x1A41 contributes 0x200; the other bits
    // are the same in both.
    ctrl |= hw->phy.type == kevra_phy_oxu ? 0x1941 : 0x1A41;
    if (hw->mac.is_fpga && hw->mac.type == kevra_vz124) {
        ToviMaskedDebugPrint(kTrace, "FPGA detected, using 10mb speed\n");
        // Must come after the merge above, which has just set a speed bit: 0x1A41 becomes 0x1841.
        ctrl &= ~kCtrlSpeedField;
    }
    (void)ToviWriteMacRegister32(Adapter, kCtrl, ctrl);
    // The RCTL bit is what the mode getter looks for outside the Vth family; for that family it
    // reads the Jaltor register instead.
    if (!vth) ToviVz10xUpdateMacRegister(Adapter, kRctl, 0, kRctlMacLoopback);
    if (!copper && type == 40) {
        ToviMaskedDebugPrint(kTrace, "Writing 0x1F0582 to JLT CTRL\n");
        (void)ToviWriteMacRegister32(Adapter, kJltCtrl, 0x001F0582);
    }
    if (type == 31) {
        (void)ToviWritePhyRegister16(Adapter, kPhyControl, 0x2140);
        (void)ToviWritePhyRegister16(Adapter, kPhyControl, 0xA140);
    }
    // Only the autonegotiation enable bit is dropped; the PHY's other control bits are kept.
    if (type == 62) Vz10xUpdatePhyRegister(Adapter, kPhyControl, kPhyAutonegEnable, 0);
    ToviMaskedDebugPrint(kTrace, "MAC Loop Back Set\n");
    Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_MAC);
    // TRUE means the sequence was run, not that each register access succeeded.
    return TRUE;
}

BOOLEAN _ToviVz10xSetSerdesLoopback(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // Recorded before the type is examined because every branch below counts as success, and some
    // leave no trace that the mode getter could read.
    Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_TRANSCEIVER);
    if (type == 20) {
        ToviMaskedDebugPrint(kTrace, "Fiber/SerDes Gandro script running.\n");
        ToviVz10xUpdateMacRegister(Adapter, kCtrl, 0, 0x40);
        // The inverted constant is 0x80000000, so only bit 31 is cleared.
        ToviVz10xUpdateMacRegister(Adapter, kRegister0178, ~0x7FFFFFFFu, 0);
        // ILOS is set only when STATUS shows no link, and before the SerDes is switched to
        // loopback.
        if ((ReadMac(Adapter, kStatus) & kStatusLinkUp) == 0) ToviVz10xUpdateMacRegister(Adapter, kCtrl, 0, kCtrlIlos);
        SerdesEnable(Adapter);
    } else if (type == 62) {
        ToviMaskedDebugPrint(kTrace, "Fiber/SerDes Tevrik script running.\n");
        ToviVz10xUpdateMacRegister(Adapter, kRctl, 0, kRctlTransceiverLoopback);
        (void)ToviWriteMacRegister32(Adapter, kSerdesControl, kSerdesLoopback);
        // The inverted constant is 0x18000008: bits 3, 27 and 28 are cleared, then bits 0 and 6
        // are set.
        ToviVz10xUpdateMacRegister(Adapter, kCtrl, ~0xE7FFFFF7u, 0x41);
        ToviVz10xUpdateMacRegister(Adapter, kJltCtrl, 0x4, 0);
        ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, kPcsLctlBit16, 0x3D);
    } else if (type == 60 || type == 61) {
        ToviMaskedDebugPrint(kTrace, "Fiber/SerDes Pruk script running.\n");
        // An earlier run may have left ILOS set; it is cleared before the link check and set again
        // only if the link is down.
        ToviVz10xUpdateMacRegister(Adapter, kCtrl, kCtrlIlos, 0);
        if (!SerdesLinkCheck(Adapter)) {
            ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, 0, 0x3D);
            SerdesIlos(Adapter);
        }
    } else if (type >= 64) {
        ToviMaskedDebugPrint(kTrace, "Fiber/SerDes Cobralt script running.\n");
        // The inverted constant is 0x18000080, which includes bit 7, so ILOS is cleared here too
        // ahead of the link check.
        ToviVz10xUpdateMacRegister(Adapter, kCtrl, ~0xE7FFFF7Fu, 0x41);
        ToviVz10xUpdateMacRegister(Adapter, kRctl, 0, kRctlTransceiverLoopback);
        ToviVz10xUpdateMacRegister(Adapter, kJltCtrl, 0x4, 0);
        // Within this branch that means types 64 to 67; higher types skip the register.
        if (type <= 67) ToviVz10xUpdateMacRegister(Adapter, kRegister4200, 0, 0x1);
        if (!SerdesLinkCheck(Adapter)) {
            ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, kPcsLctlBit16, 0x3D);
            SerdesIlos(Adapter);
        }
    } else {
        // All remaining types, for example 40 and 63, need only the two RCTL bits.
        ToviVz10xUpdateMacRegister(Adapter, kRctl, 0, kRctlTransceiverLoopback);
    }
    return TRUE;
}

// ---- mPHY (type 67) ----

TOVI_STATUS _ToviVz10xSetMphyGbeMode(TOVI_ADAPTER_HANDLE Handle) {
    return RunMphySteps(Handle, kGbeMode);
}

TOVI_STATUS _ToviVz10xSetMphyKroltMode(TOVI_ADAPTER_HANDLE Handle) {
    return RunMphySteps(Handle, kKroltMode);
}

TOVI_STATUS _ToviVz10xSetMphyLoopbackInKroltMode(TOVI_ADAPTER_HANDLE Handle) {
    // The tail builds on Krolt mode, so it is not run when the mode script fails, and that
    // script's status is passed on.
    const TOVI_STATUS status = ToviSetMphyKroltMode(Handle);
    if (status != TOVI_SUCCESS) return status;
    return RunMphySteps(Handle, kKroltLoopbackTail);
}

TOVI_STATUS ToviVz10xWriteMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32 Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Every shared-code failure becomes this one write error; the original code is not passed on.
    if (kevra_write_phy_reg_mphy(ToviVz10xSharedCode(adapter), Register, Value) != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(kMphyWriteTrace, "Could not write mPHY data\n");
        return ToviMakeCode(TOVI_ERR_MPHY_WRITE_FAILED);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS TovIVz10xReadMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The handle is checked before the pointer, so a call with both bad reports the handle.
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (kevra_read_phy_reg_mphy(ToviVz10xSharedCode(adapter), Register, Value) != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(kMphyReadTrace, "Could not read mPHY data\n");
        return ToviMakeCode(TOVI_ERR_MPHY_READ_FAILED);
    }
    return TOVI_SUCCESS;
}

// ---- line loopback ----

TOVI_STATUS _ToviVz10xSetLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    // The answer for every combination not matched below, including non-copper media.
    const TOVI_STATUS status = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!Vz10xIsCopper(Handle)) return status;
    const kevra_phy_type phy = ToviVz10xSharedCode(adapter)->phy.type;
    // The PHY type decides where the loopback bit lives: page 2, register 21 for these two, and
    // page 0, register 20 for an m88 PHY on MAC type 30.
    if (phy == kevra_phy_wy || phy == kevra_phy_vz139) return _ToviVz10xSetMarvellLineLoopback(Handle, Enable, 2, 21);
    if (ToviGetMacType(Handle) == 30 && phy == kevra_phy_m88) {
        return _ToviVz10xSetMarvellLineLoopback(Handle, Enable, 0, 20);
    }
    return status;
}

TOVI_STATUS _ToviVz10xSetMarvellLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32 Page,
                                             TOVI_REGISTER Register) {
    TOVI_LINK_STATE state{};
    state.Size = sizeof(state);
    (void)ToviGetLinkState(Handle, &state);
    // Line loopback cannot be switched on over another loopback mode. Switching it off skips this
    // test, so it can be cleared in any mode.
    if (Enable && state.LoopbackMode != TOVI_LOOPBACK_MODE_NONE) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    UINT16 value = 0;
    const TOVI_STATUS read = ToviReadPhyRegister16Ex(Handle, Page, Register, &value);
    if (read != TOVI_SUCCESS) return read;
    // Only bit 14 changes: enabling turns 0x1046 into 0x5046 and disabling turns it back, and
    // repeating either leaves the value as it is.
    value = Enable ? static_cast<UINT16>(value | kPhyLoopbackBit) : static_cast<UINT16>(value & ~kPhyLoopbackBit);
    return ToviWritePhyRegister16Ex(Handle, Page, Register, value);
}
