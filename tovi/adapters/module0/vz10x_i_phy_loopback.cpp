// PHY loopback: the script for each PHY family and adapter type, and the one-time PHY script of type 40.
#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_linkmode.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_LINK;
constexpr UINT32 kPollTrace = TOVI_DEBUG_PCIEXP | TOVI_DEBUG_LINK;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kPcsLctl = 0x4208;
// The two speed bits of the control register: 0x200 stands for 1000 Mb, 0x100 for 100 Mb and
// neither for 10 Mb, as in the words 0x1A01, 0x1901 and 0x1801 used below.
constexpr UINT32 kCtrlSpeedField = 0x0300;
constexpr UINT32 kStatusFullDuplex = 1u << 0;
constexpr UINT32 kStatusLinkBits = 0x3;
constexpr UINT32 kStatusSpeed100 = 1u << 6;
constexpr UINT32 kStatusSpeed1000 = 1u << 7;
// Despite the name, these bits are ORed into the value for the control register, when the status
// register does not report full duplex on media other than copper.
constexpr UINT32 kStatusForcedBits = 0xC0;
// The complement leaves 0x00C00000, bits 22 and 23, which the vz126 script clears.
constexpr UINT32 kCtrlExtLinkModeBits = ~0xFF3FFFFFu;
constexpr UINT32 kCtrlExtRulvikSet = 0x8000;
constexpr UINT32 kCtrlExtRulvikClear = 0x80000;
constexpr UINT32 kPcsLctlSpeedField = 0x3F;
// Added to the control word for the Vth family. The words it is added to have bit 6 clear, so the
// sum equals an OR: 0x1901 becomes 0x1941.
constexpr UINT32 kVthSpeedWordExtra = 0x40;

constexpr UINT32 kPhyControl = 0;
constexpr UINT32 kPhySpecificControl = 16;
constexpr UINT32 kPhy20 = 20;
constexpr UINT32 kPhy21 = 21;
constexpr UINT32 kM88PageSelect = 22;
constexpr UINT32 kDebugAddress = 29;
constexpr UINT32 kDebugData = 30;

// PHY control words: loopback at each speed, and the same with the reset bit.
constexpr UINT16 kLoopback10 = 0x4100;
// Bit 14 is loopback, bit 8 full duplex, and bits 13 and 6 select the speed: 0x6100 is 0x4000 +
// 0x2000 + 0x0100, and 0x4140 is 0x4000 + 0x0100 + 0x0040.
constexpr UINT16 kLoopback100 = 0x6100;
constexpr UINT16 kLoopback1000 = 0x4140;
// Both reset words have bit 15 set but bit 14 clear, so a reset alone does not loop back; the
// matching loopback word has to follow it.
constexpr UINT16 kReset10 = 0x8100;
constexpr UINT16 kReset1000 = 0x8140;
// The 100 Mb words whose first write carries the reset bit: the 100 Mb word with bit 15 set, the pair the Fexmor
// script writes too (0xA100, 0x6100), and for the vz126 its 100 Mb word OR 0x8000, as its other speeds have it.
constexpr UINT16 kM88Reset100 = 0xA100;
// Unlike 0xA100 this word keeps bit 14, so loopback is already requested together with the reset.
constexpr UINT16 kVz126Reset100 = 0xE100;

// PHYs with one of these IDs get the short M88 script. The whole ID is compared, so one that
// differs in any bit takes the long form with its resets.
constexpr std::array<UINT32, 4> kShortM88Ids = {0x01410C00, 0x01410DC0, 0x01410DF0, 0x01410EA0};

constexpr UINT32 kNonIntegratedTries = 10;
// Together with the 10 ms step this bounds the wait for link at 500 * 10 ms = 5 seconds.
constexpr UINT32 kSoltrimPolls = 500;
constexpr UINT32 kSoltrimPollMs = 10;
constexpr UINT32 kSettleUs = 500;

// The status is dropped on purpose of the scripts' shape: they run to their end even if a write
// fails. A script that returns TRUE therefore says that its sequence was run, not that every write
// succeeded, unless it reads the registers back itself.
void WritePhy(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT16 Value) {
    (void)ToviWritePhyRegister16(Handle, Register, Value);
}

void WritePagedPhy(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16 Value) {
    (void)ToviWritePhyRegister16Ex(Handle, Page, Register, Value);
}

UINT16 ReadPhy(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    // Starts at 0 so that the result is defined even if the read fails without storing anything.
    UINT16 value = 0;
    (void)ToviReadPhyRegister16(Handle, Register, &value);
    return value;
}

UINT32 ReadMac(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    // A failed read that stores nothing gives 0, which callers take as no link, or as full duplex
    // not reported.
    UINT32 value = 0;
    (void)ToviReadMacRegister32(Handle, Register, &value);
    return value;
}

void TraceInvalidSpeed(UINT16 Speed) {
    ToviMaskedDebugPrint(kTrace, "Invalid speed value loopback mode \"%d\"\n", static_cast<int>(Speed));
}

void TraceM88() {
    ToviMaskedDebugPrint(kTrace, "Enabling M88KEVRA loopback mode.\n");
}

void TraceVz14() {
    ToviMaskedDebugPrint(kTrace, "Enabling VZ14 loopback mode.\n");
}

// Replaces the low six bits of the PCS control register, and only in SGMII mode; in other link
// modes the register is not touched. The scripts call it before their PHY writes.
void SetSgmiiSpeed(TOVI_ADAPTER_STRUCTURE* Adapter, bool Sgmii, UINT32 Speed) {
    if (Sgmii) ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, kPcsLctlSpeedField, Speed);
}

// The long form's opening: the PHY's own settings, then two resets at 1000 Mb.
void M88LongOpening(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The order matters: register 16 is set first, then two resets follow. 0x9140 still carries
    // the autonegotiation bit 0x1000; the second word, 0x8140, is the same without it.
    WritePhy(Adapter, kPhySpecificControl, 0x0808);
    WritePhy(Adapter, kPhyControl, 0x9140);
    WritePhy(Adapter, kPhyControl, kReset1000);
}

// The M88 script at 10 or 100 Mb: the long form's last two steps and the words differ by speed.
struct M88SlowSpeed {
    // One row per speed. The short form uses neither phy20 nor lastReset, and sgmiiSpeed counts
    // only in SGMII mode; loopback and ctrlWord are written in every case.
    const CHAR* text;
    UINT32 sgmiiSpeed;
    UINT16 phy20;
    UINT16 lastReset;
    UINT16 loopback;
    UINT32 ctrlWord;
};
constexpr M88SlowSpeed kM88At100 = {
    "Setting M88KEVRA PHY into loopback at 100 Mbps\n", 0x3B, 0x0C14, kM88Reset100, kLoopback100, 0x19C1};
constexpr M88SlowSpeed kM88At10 = {
    "Setting M88KEVRA PHY into loopback at 10 Mbps\n", 0x39, 0x0C04, kReset10, kLoopback10, 0x18C1};

// Shared by 10 and 100 Mb. The loopback word comes after any reset, because the reset words lack
// the loopback bit, and the MAC's control register is set to the same speed last.
void M88SlowLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, const M88SlowSpeed& Row, bool Sgmii, bool ShortForm) {
    ToviMaskedDebugPrint(kTrace, "%s", Row.text);
    SetSgmiiSpeed(Adapter, Sgmii, Row.sgmiiSpeed);
    if (ShortForm) {
        // Selects page 0, so that the write to the PHY control register below reaches that page.
        WritePhy(Adapter, kM88PageSelect, 0);
    } else {
        M88LongOpening(Adapter);
        // This reset is at 10 Mb for both rows; the row's own speed comes in with lastReset two
        // writes later.
        WritePhy(Adapter, kPhyControl, kReset10);
        WritePhy(Adapter, kPhy20, Row.phy20);
        WritePhy(Adapter, kPhyControl, Row.lastReset);
    }
    WritePhy(Adapter, kPhyControl, Row.loopback);
    (void)Vz10xSetCtrlSpeedWord(Adapter, Row.ctrlWord);
}

// Picks the script in three stages: by MAC type, then by PHY type for the Vth family, then by PHY
// type alone for types not listed. Each script's result is handed on unchanged. The caller has
// already made sure that the shared code exists.
BOOLEAN Dispatch(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const BOOLEAN copper = Vz10xIsCopper(Adapter);
    switch (type) {
        case 3:
        case 6:
            // Types 3 and 6 are served on copper only; other media are refused before any register
            // is touched.
            if (!copper) {
                ToviMaskedDebugPrint(kTrace, "kevra_set_phy_loopback called on non-supported adapter.  No action.\n");
                return FALSE;
            }
            if (type == 6) {
                TraceM88();
                return _ToviVz10xSetIntegratedM88PhyLoopback(Adapter, Speed);
            }
            ToviMaskedDebugPrint(kTrace, "Enabling VZ102-{GC,PC} PHYloopback workaround\n");
            // This script checks its own result by reading back three registers, so it is worth
            // repeating. The first success ends the loop, and ten failures give FALSE.
            for (UINT32 attempt = 0; attempt < kNonIntegratedTries; ++attempt) {
                if (_ToviVz10xSetNonIntegratedPhyLoopback(Adapter, Speed)) return TRUE;
            }
            return FALSE;
        case 7:
        case 8:
        case 30:
            TraceM88();
            return _ToviVz10xSetIntegratedM88PhyLoopback(Adapter, Speed);
        case 11:
        case 13:
        case 20:
            TraceVz14();
            return _ToviVz10xSetYdkPhyLoopback(Adapter, Speed);
        case 31:
            ToviMaskedDebugPrint(kTrace, "Enabling Drevok for Quelmar loopback mode.\n");
            return _ToviVz10xSetDrevokPhyLoopback(Adapter, Speed);
        case 40:
            // Type 40 comes with two kinds of PHY: ydk_3 takes the common YDK script, anything
            // else the Fexmor one.
            if (hw->phy.type == kevra_phy_ydk_3) {
                TraceVz14();
                return _ToviVz10xSetYdkPhyLoopback(Adapter, Speed);
            }
            TraceM88();
            return _ToviVz10xSetFexmorPhyLoopback(Adapter, Speed);
        case 60:
        case 62:
            ToviMaskedDebugPrint(kTrace, "Enabling Pruk/Tevrik/Cobraltine/Soltrim loopback mode.\n");
            return _ToviVz10xSetSoltrimPhyLoopback(Adapter, Speed);
        case 68:
        case 69:
            ToviMaskedDebugPrint(kTrace, "Enabling Holdvek/Ostrel loopback mode.\n");
            return _ToviVz126SetYdkPhyLoopback(Adapter, Speed);
        default:
            break;
    }
    // Reached only by types without a case above. A new case for a Vth type would therefore bypass
    // this choice by PHY.
    if (ToviVz10xIsVthFamily(type)) {
        ToviMaskedDebugPrint(kTrace, "Enabling Rulvik loopback mode for phy %d.\n", static_cast<int>(hw->phy.type));
        switch (hw->phy.type) {
            case kevra_phy_wy:
                return _ToviVz10xSetDrevokPhyLoopback(Adapter, Speed);
            case kevra_phy_VZ133:
            case kevra_phy_VZ135:
            case kevra_phy_vz131:
            case kevra_phy_VZ123:
                return _ToviVz10xSetLsiPhyLoopback(Adapter, Speed);
            case kevra_phy_VZ134:
                return _ToviVz10xSetAthPhyLoopback(Adapter, Speed);
            default:
                // Further PHY types end here; the Rulvik routine returns FALSE for those it has no
                // script for.
                return _ToviVz10xSetRulvikLoopback(Adapter, Speed);
        }
    }
    ToviMaskedDebugPrint(kTrace, "Falling to DEFAULT PHY LB enable\n");
    if (hw->phy.type == kevra_phy_m88) {
        TraceM88();
        return _ToviVz10xSetIntegratedM88PhyLoopback(Adapter, Speed);
    }
    TraceVz14();
    return _ToviVz10xSetYdkPhyLoopback(Adapter, Speed);
}

}  // namespace

BOOLEAN _ToviVz10xSetPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    if (ToviVz10xSharedCode(Adapter) == nullptr) return FALSE;
    // The stop flag is lowered while the script runs, so that the calls made from it see a running
    // adapter. The old value must be put back on failure too, which is why the result is kept in a
    // variable instead of being returned directly.
    const BOOLEAN stopped = Adapter->AdapterStopped;
    Adapter->AdapterStopped = FALSE;
    const BOOLEAN result = Dispatch(Adapter, Speed);
    Adapter->AdapterStopped = stopped;
    // Remembered only after success. A failed script may already have changed PHY or MAC
    // registers, and those changes are not undone here.
    if (result) Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_PHY);
    return result;
}

BOOLEAN _ToviVz10xSetIntegratedM88PhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // Loopback runs at a forced speed, so autonegotiation is turned off first. It stays off even
    // if the speed is refused further down.
    hw->mac.autoneg = FALSE;
    const bool sgmii = ToviGetLinkMode(Adapter) == _ToviMakeLinkMode(VZ10X_LINK_MODE_SGMII, "SGMII");
    const bool shortForm = std::ranges::find(kShortM88Ids, hw->phy.id) != kShortM88Ids.end();
    const TOVI_MEDIA_TYPE media = ToviGetMediaType(Adapter);
    BOOLEAN result = TRUE;
    switch (Speed) {
        case 100:
            M88SlowLoopback(Adapter, kM88At100, sgmii, shortForm);
            break;
        case 1000: {
            ToviMaskedDebugPrint(kTrace, "Setting M88KEVRA PHY into loopback at 1000 Mbps\n");
            SetSgmiiSpeed(Adapter, sgmii, 0x3D);
            if (shortForm) {
                WritePhy(Adapter, kM88PageSelect, 0);
            } else {
                M88LongOpening(Adapter);
            }
            WritePhy(Adapter, kPhyControl, kLoopback1000);
            // The speed bits are cleared before the new word is ORed in; without that, an old 100
            // Mb bit would remain beside the 1000 Mb bit 0x200.
            const UINT32 cleared = ReadMac(Adapter, kCtrl) & ~kCtrlSpeedField;
            UINT32 value = cleared | 0x1A01;
            // Internal SerDes gets the forced word at once and 100 ms to settle before its status
            // is judged. The register is then read again, so that the final write starts from what
            // it holds now.
            if (media == TOVI_MEDIA_INTERNAL_SERDES) {
                (void)ToviWriteMacRegister32(Adapter, kCtrl, value);
                ToviDelayMilliseconds(100);
                value = ReadMac(Adapter, kCtrl);
            }
            if (media != TOVI_MEDIA_COPPER) {
                // Without full duplex in the status, 0xC0 is added to the control value. This
                // applies to all media other than copper, after the SerDes step above where there
                // is one.
                if ((ReadMac(Adapter, kStatus) & kStatusFullDuplex) == 0) {
                    ToviMaskedDebugPrint(kTrace, "Link seems unstable in PHY Loopback setup\n");
                    value |= kStatusForcedBits;
                }
            } else if (hw->phy.type == kevra_phy_m88) {
                // Copper with an M88 PHY adds bit 7: 0x1A81 in place of 0x1A01. It is built from
                // the cleared value again, not from the word chosen above.
                value = cleared | 0x1A81;
            }
            (void)ToviWriteMacRegister32(Adapter, kCtrl, value);
            break;
        }
        case 10:
            M88SlowLoopback(Adapter, kM88At10, sgmii, shortForm);
            break;
        default:
            TraceInvalidSpeed(Speed);
            result = FALSE;
            break;
    }
    (void)ReadPhy(Adapter, kPhyControl);
    // The steps after the switch run for a refused speed as well: the receiver is turned off and
    // the settle time passes before FALSE is returned.
    _ToviVz10xDisableM88PhyReceiver(Adapter);
    ToviDelayMicroseconds(kSettleUs);
    (void)ReadPhy(Adapter, kPhySpecificControl);
    (void)ReadPhy(Adapter, kPhy20);
    return result;
}

// Register 29 selects an internal register and register 30 carries its data, so each address must
// be written directly before its value. The address left behind, 0x001A, is one of the values the
// non-integrated script checks at its end.
void _ToviVz10xDisableM88PhyReceiver(TOVI_ADAPTER_STRUCTURE* Adapter) {
    WritePhy(Adapter, kDebugAddress, 0x001F);
    WritePhy(Adapter, kDebugData, 0x8FFC);
    WritePhy(Adapter, kDebugAddress, 0x001A);
    WritePhy(Adapter, kDebugData, 0x8FF0);
}

// Undoes the disabling by writing 0 to the same two internal registers, again with the address
// before the data.
void _ToviVz10xEnableM88PhyReceiver(TOVI_ADAPTER_STRUCTURE* Adapter) {
    WritePhy(Adapter, kDebugAddress, 0x001F);
    WritePhy(Adapter, kDebugData, 0);
    WritePhy(Adapter, kDebugAddress, 0x001A);
    WritePhy(Adapter, kDebugData, 0);
}

// Sets bits 0x0070 in register 20 and 0x0800 in register 16 and leaves the others alone. The
// non-integrated script repeats it after each step that resets or reconfigures the PHY.
void _ToviVz10xResetTrevakClkAndCrs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    Vz10xUpdatePhyRegister(Adapter, kPhy20, 0, 0x0070);
    Vz10xUpdatePhyRegister(Adapter, kPhySpecificControl, 0, 0x0800);
}

// The speed argument is ignored: this script loops back at 10 Mb whatever was asked for. Its
// result comes from reading the PHY back, which lets the dispatcher try again.
BOOLEAN _ToviVz10xSetNonIntegratedPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16) {
    ToviVz10xUpdateMacRegister(Adapter, kCtrl, 0, 0x1A81);
    // The mask works out as 0x0060, so bits 5 and 6 of register 16 are cleared and nothing is set.
    // The commit that follows comes before the clock bits are set again.
    Vz10xUpdatePhyRegister(Adapter, kPhySpecificControl, static_cast<UINT16>(~0xFF9Fu), 0);
    (void)kevra_phy_commit(ToviVz10xSharedCode(Adapter));
    _ToviVz10xResetTrevakClkAndCrs(Adapter);
    WritePhy(Adapter, kPhyControl, kReset10);
    ToviDelayMicroseconds(kSettleUs);
    _ToviVz10xResetTrevakClkAndCrs(Adapter);
    _ToviVz10xDisableM88PhyReceiver(Adapter);
    // Adds the loopback bit to what the reset left. Once the reset bit has cleared itself, 0x0100
    // becomes 0x4100.
    Vz10xUpdatePhyRegister(Adapter, kPhyControl, 0, 0x4000);
    _ToviVz10xResetTrevakClkAndCrs(Adapter);
    const UINT16 control = ReadPhy(Adapter, kPhyControl);
    const UINT16 phy20 = ReadPhy(Adapter, kPhy20);
    const UINT16 debugAddress = ReadPhy(Adapter, kDebugAddress);
    // All three values must match exactly. If the reset were still pending, the control register
    // would read 0xC100 instead of 0x4100 and this attempt would count as failed.
    return control == kLoopback10 && phy20 == 0x0070 && debugAddress == 0x001A ? TRUE : FALSE;
}

// The common script, which the Soltrim and Drevok routines also end in. It writes the PHY's
// loopback word first and then forces the MAC to the same speed. Only 10, 100 and 1000 are
// accepted; another speed gives FALSE with autonegotiation already off but no PHY or control
// register written.
BOOLEAN _ToviVz10xSetYdkPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    ToviVz10xSharedCode(Adapter)->mac.autoneg = FALSE;
    UINT32 word = 0;
    switch (Speed) {
        case 100:
            ToviMaskedDebugPrint(kTrace, "Setting VZ141 PHY into loopback at 100 Mbps\n");
            WritePhy(Adapter, kPhyControl, kLoopback100);
            word = 0x1901;
            break;
        case 1000:
            ToviMaskedDebugPrint(kTrace, "Setting VZ141 PHY into loopback at 1000 Mbps\n");
            WritePhy(Adapter, kPhyControl, kLoopback1000);
            ToviDelayMilliseconds(250);
            word = 0x1A01;
            break;
        case 10:
            ToviMaskedDebugPrint(kTrace, "Setting VZ141 PHY into loopback at 10 Mbps\n");
            WritePhy(Adapter, kPhyControl, kLoopback10);
            // Only 10 Mb needs this further bit in register 16.
            Vz10xUpdatePhyRegister(Adapter, kPhySpecificControl, 0, 0x4000);
            word = 0x1801;
            break;
        default:
            TraceInvalidSpeed(Speed);
            ToviDelayMicroseconds(kSettleUs);
            return FALSE;
    }
    if (ToviVz10xIsVthFamily(Adapter->ToviMacType)) word += kVthSpeedWordExtra;
    // The helper returns the control value, which may gain the 0xC0 bits on media other than
    // copper and is then written once more.
    UINT32 value = Vz10xSetCtrlSpeedWord(Adapter, word);
    if (!Vz10xIsCopper(Adapter) && (ReadMac(Adapter, kStatus) & kStatusFullDuplex) == 0) value |= kStatusForcedBits;
    (void)ToviWriteMacRegister32(Adapter, kCtrl, value);
    ToviDelayMicroseconds(kSettleUs);
    return TRUE;
}

// A request for 1000 returns TRUE although the loopback runs at 100 Mb, so a caller cannot take
// the requested speed as the actual one. The control words here already include bit 0x40.
BOOLEAN _ToviVz10xSetOxuPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    ToviVz10xSharedCode(Adapter)->mac.autoneg = FALSE;
    BOOLEAN result = TRUE;
    if (Speed == 10) {
        ToviMaskedDebugPrint(kTrace, "Setting OXU PHY into loopback at 10 Mbps\n");
        WritePhy(Adapter, kPhyControl, kLoopback10);
        (void)Vz10xSetCtrlSpeedWord(Adapter, 0x1841);
    } else if (Speed == 100 || Speed == 1000) {
        // This PHY loops back at 100 Mb at most.
        ToviMaskedDebugPrint(kTrace, "Setting OXU PHY into loopback at 100 Mbps\n");
        WritePhy(Adapter, kPhyControl, kLoopback100);
        (void)Vz10xSetCtrlSpeedWord(Adapter, 0x1941);
    } else {
        TraceInvalidSpeed(Speed);
        result = FALSE;
    }
    ToviDelayMicroseconds(kSettleUs);
    return result;
}

BOOLEAN _ToviVz10xSetLsiPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    if (ToviVz10xSharedCode(Adapter)->phy.type == kevra_phy_VZ135) {
        ToviMaskedDebugPrint(kTrace, "Entering Morvane special PHY setup\n");
        // The mask works out as 0x0008: bit 3 of register 21 is cleared and nothing is set. This
        // setup must come before the loopback word and applies to the VZ135 only.
        Vz10xUpdatePhyRegister(Adapter, kPhy21, static_cast<UINT16>(~0xFFF7u), 0);
        Vz10xUpdatePagedPhyRegister(Adapter, 776, 18, 0, 0x0001);
        WritePagedPhy(Adapter, 0, 19, 0x8001);
    }
    // Any speed other than 10 or 100 is treated as 1000, and the routine returns TRUE in every
    // case. It does not set the MAC's control register.
    WritePhy(Adapter, kPhyControl, Speed == 10 ? kLoopback10 : Speed == 100 ? kLoopback100 : kLoopback1000);
    ToviDelayMilliseconds(500);
    return TRUE;
}

BOOLEAN _ToviVz10xSetAthPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    ToviMaskedDebugPrint(kTrace, "Enabling Ath PHY Loopback\n");
    if (Speed == 10) {
        WritePhy(Adapter, kPhyControl, kLoopback10);
    } else if (Speed == 100) {
        WritePhy(Adapter, kPhyControl, kLoopback100);
    } else {
        // Register 20 is written only on the 1000 Mb path, which also takes every speed other than
        // 10 and 100.
        WritePhy(Adapter, kPhy20, 0x002C);
        WritePhy(Adapter, kPhyControl, kLoopback1000);
    }
    // Pairs of internal address and data. Each pair goes through registers 29 and 30 in that
    // order, since the address decides where the data lands.
    constexpr std::array<std::array<UINT16, 2>, 4> kDebugWrites = {{{0x29, 0}, {0x11, 0}, {0x0B, 0}, {0x03, 0x03FF}}};
    for (const auto& [address, data] : kDebugWrites) {
        WritePhy(Adapter, kDebugAddress, address);
        WritePhy(Adapter, kDebugData, data);
    }
    // The paged writes wait until 250 ms after the debug writes, and another 500 ms follow them,
    // so a call takes at least 750 ms.
    ToviDelayMilliseconds(250);
    WritePagedPhy(Adapter, 769, 16, 0x21C0);
    WritePagedPhy(Adapter, 776, 16, 0x0440);
    WritePagedPhy(Adapter, 776, 18, 0x0101);
    ToviDelayMilliseconds(500);
    return TRUE;
}

BOOLEAN _ToviVz10xSetSoltrimPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    if (Speed == 1000) {
        ToviMaskedDebugPrint(kTrace, "Setting Soltrim PHY into loopback at 1000 Mbps\n");
        WritePhy(Adapter, kPhyControl, kLoopback1000);
    } else if (Speed == 100) {
        ToviMaskedDebugPrint(kTrace, "Setting Soltrim PHY into loopback at 100 Mbps\n");
        WritePhy(Adapter, kPhyControl, kLoopback100);
    }
    // The YDK script writes the same loopback word again and then sets up the MAC. Its result is
    // what this routine returns; the polling below only waits and does not change it, even if no
    // link appears.
    const BOOLEAN result = _ToviVz10xSetYdkPhyLoopback(Adapter, Speed);
    int elapsed = 0;
    for (UINT32 poll = 0; poll < kSoltrimPolls; ++poll) {
        ToviDelayMilliseconds(kSoltrimPollMs);
        // Counts milliseconds although the trace texts speak of iterations: link at the third poll
        // is reported as 30.
        elapsed += static_cast<int>(kSoltrimPollMs);
        const UINT32 status = ReadMac(Adapter, kStatus);
        // Either of the two bits is enough to go on to the speed check.
        if ((status & kStatusLinkBits) == 0) continue;
        ToviMaskedDebugPrint(kPollTrace, "Soltrim link up indication after %d iterations\n", elapsed);
        if (Speed == 1000) {
            // Link without the expected speed bit does not end the wait; the loop polls on until
            // both are seen or the time is up.
            if ((status & kStatusSpeed1000) == 0) continue;
            ToviMaskedDebugPrint(kPollTrace, "Soltrim 1gb loopback link detected after %d iterations\n", elapsed);
        } else if (Speed == 100) {
            if ((status & kStatusSpeed100) == 0) continue;
            ToviMaskedDebugPrint(kPollTrace, "Soltrim 100mbit loopback link detected after %d iterations\n", elapsed);
        } else {
            ToviMaskedDebugPrint(kPollTrace, "Soltrim 10mbit loopback link detected after %d iterations\n", elapsed);
        }
        break;
    }
    return result;
}

BOOLEAN _ToviVz10xSetDrevokPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    const bool type31 = ToviGetMacType(Adapter) == 31;
    if (type31) ToviVz10xUpdateMacRegister(Adapter, kCtrl, 0, 0x80);
    // The mode is 4 for 10 Mb, 5 for 100 and 6 for 1000. An unknown speed also gets 4 here, but
    // the YDK script at the end refuses it, so the routine still returns FALSE.
    UINT16 mode = 4;
    if (Speed == 1000) {
        ToviMaskedDebugPrint(kTrace, "Setting Drevok PHY into loopback at 1000 Mbps\n");
        mode = 6;
    } else if (Speed == 100) {
        ToviMaskedDebugPrint(kTrace, "Setting Drevok PHY into loopback at 100 Mbps\n");
        mode = 5;
    } else {
        ToviMaskedDebugPrint(kTrace, "Setting Drevok PHY into loopback at 10 Mbps\n");
    }
    Vz10xUpdatePagedPhyRegister(Adapter, 2, kPhy21, 0x7, mode);
    // The reset bit is set only after the mode has been chosen, and the next register access waits
    // 1 ms. The YDK script then writes the loopback word over the control register.
    Vz10xUpdatePhyRegister(Adapter, kPhyControl, 0, 0x8000);
    ToviDelayMilliseconds(1);
    // Type 31 skips these paged settings; it had bit 0x80 set in the control register at the start
    // instead.
    if (!type31) {
        Vz10xUpdatePagedPhyRegister(Adapter, 769, 16, 0, 0x000C);
        Vz10xUpdatePagedPhyRegister(Adapter, 776, 16, 0, 0x0040);
        Vz10xUpdatePagedPhyRegister(Adapter, 769, 16, 0, 0x0040);
        Vz10xUpdatePagedPhyRegister(Adapter, 769, 20, 0, 0x0400);
    }
    return _ToviVz10xSetYdkPhyLoopback(Adapter, Speed);
}

BOOLEAN _ToviVz10xSetFexmorPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    ToviVz10xSharedCode(Adapter)->mac.autoneg = FALSE;
    WritePhy(Adapter, 0x1830, 0x01CC);
    BOOLEAN result = TRUE;
    switch (Speed) {
        case 100:
            ToviMaskedDebugPrint(kTrace, "Setting Fexmor PHY into loopback at 100 Mbps\n");
            // The last digit of this word follows the speed: 0x1044 for 10 Mb, 0x1045 for 100 and
            // 0x1046 for 1000. It is written before the control register. Only 10 and 100 Mb then
            // send a reset word ahead of the loopback word.
            WritePhy(Adapter, 0x55, 0x1045);
            WritePhy(Adapter, kPhyControl, kM88Reset100);
            WritePhy(Adapter, kPhyControl, kLoopback100);
            break;
        case 1000:
            ToviMaskedDebugPrint(kTrace, "Setting Fexmor PHY into loopback at 1000 Mbps\n");
            WritePhy(Adapter, 0x55, 0x1046);
            WritePhy(Adapter, kPhyControl, kLoopback1000);
            break;
        case 10:
            ToviMaskedDebugPrint(kTrace, "Setting Fexmor PHY into loopback at 10 Mbps\n");
            WritePhy(Adapter, 0x55, 0x1044);
            WritePhy(Adapter, kPhyControl, kReset10);
            WritePhy(Adapter, kPhyControl, kLoopback10);
            break;
        default:
            TraceInvalidSpeed(Speed);
            result = FALSE;
            break;
    }
    (void)ReadPhy(Adapter, kPhyControl);
    return result;
}

BOOLEAN _ToviVz10xSetRulvikLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const bool ydkOrWy = hw->phy.type == kevra_phy_ydk_3 || hw->phy.type == kevra_phy_wy;
    if (ydkOrWy) {
        ToviMaskedDebugPrint(kTrace, "Enabling Rulvik Jaltor phy loopback mode.\n");
        // Speeds other than 100 and 1000 get the 10 Mb word; an invalid one is refused later, by
        // the script called below.
        const UINT16 speedWord = Speed == 100 ? 0x2390 : Speed == 1000 ? 0x2590 : 0x2190;
        (void)kevra_write_jltr_reg(hw, 0x1F, speedWord);
        UINT16 value = 0;
        // The register is written back only if the read succeeded; otherwise a stale value would
        // overwrite its other bits. Here bit 1 is cleared, and in register 3 below bit 12.
        if (kevra_read_jltr_reg(hw, 2, &value) == KEVRA_SUCCESS) {
            (void)kevra_write_jltr_reg(hw, 2, static_cast<UINT16>(value & ~0x0002));
        }
        if (kevra_read_jltr_reg(hw, 3, &value) == KEVRA_SUCCESS) {
            (void)kevra_write_jltr_reg(hw, 3, static_cast<UINT16>(value & ~0x1000));
        }
        if (Speed < 1000) Vz10xUpdatePhyRegister(Adapter, kPhySpecificControl, 0, 0x4000);
    }
    // Stays FALSE for a PHY that is neither ydk_3, wy nor oxu, so the routine ends without
    // touching the extended control register.
    BOOLEAN result = FALSE;
    if (ydkOrWy) {
        result = _ToviVz10xSetSoltrimPhyLoopback(Adapter, Speed);
    } else if (hw->phy.type == kevra_phy_oxu) {
        result = _ToviVz10xSetOxuPhyLoopback(Adapter, Speed);
    }
    if (!result) return FALSE;
    // Done only after the PHY script has succeeded: clears bit 0x80000 and sets bit 0x8000.
    ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, kCtrlExtRulvikClear, kCtrlExtRulvikSet);
    return TRUE;
}

BOOLEAN _ToviVz126SetYdkPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed) {
    // In each row the first word is the second with the reset bit added, for example 0x4140 OR
    // 0x8000 = 0xC140. The value in ctrlExtra completes the base 0x1801, so 1000 Mb gives 0x1A01.
    struct Row {
        UINT16 speed;
        const CHAR* text;
        UINT32 ctrlExtra;
        UINT16 mode;
        UINT16 first;
        UINT16 second;
    };
    constexpr std::array<Row, 3> kRows = {{
        {100, "Setting Vz126 PHY into loopback at 100 Mbps\n", 0x100, 5, kVz126Reset100, kLoopback100},
        {1000, "Setting Vz126 PHY into loopback at 1000 Mbps\n", 0x200, 6, 0xC140, kLoopback1000},
        {10, "Setting Vz126 PHY into loopback at 10 Mbps\n", 0, 4, 0xC100, kLoopback10},
    }};
    const auto row = std::ranges::find(kRows, Speed, &Row::speed);
    // A speed without a row is refused before any register is changed; only the settle time
    // passes.
    if (row == kRows.end()) {
        ToviDelayMicroseconds(kSettleUs);
        return FALSE;
    }
    ToviMaskedDebugPrint(kTrace, "%s", row->text);
    ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, kCtrlExtLinkModeBits, 0);
    (void)Vz10xSetCtrlSpeedWord(Adapter, 0x1801 | row->ctrlExtra);
    // Replaces the low three bits with the mode and sets bit 14 as well: 0x4006 for 1000 Mb. The
    // mode has to be in place before the reset word is written.
    Vz10xUpdatePagedPhyRegister(Adapter, 2, kPhy21, 0x7, static_cast<UINT16>(0x4000 | row->mode));
    // Loopback together with reset, then the same word without the reset bit, each followed by 250
    // ms. Page 0 is named explicitly because the write before went to page 2.
    WritePagedPhy(Adapter, 0, kPhyControl, row->first);
    ToviDelayMilliseconds(250);
    WritePagedPhy(Adapter, 0, kPhyControl, row->second);
    ToviDelayMilliseconds(250);
    ToviDelayMicroseconds(kSettleUs);
    return TRUE;
}

void _ToviVz10xPhyInitScripts(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A handle that is not live is ignored, as is any other MAC type, so callers need not check
    // the type first.
    if (adapter == nullptr || adapter->ToviMacType != 40) return;
    if (ToviVz10xSharedCode(adapter)->phy.type != kevra_phy_ydk_3) return;
    // The order is part of the script: it opens with a reset of the control register, 0x8000, and
    // ends with 0x1340, which restarts autonegotiation after all the settings are in place.
    constexpr std::array<std::array<UINT16, 2>, 30> kScript = {{
        {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
        {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x001F, 0x0000},
        {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065},
        {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210},
        {0x1895, 0x0003}, {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
    }};
    for (const auto& [reg, value] : kScript) WritePhy(Handle, reg, value);
}
