// External (plug) loopback: the PHY prepared to link with itself at the settings' forced speed.
#include <array>

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// Two categories joined, so the messages belong to both PCI Express and link tracing.
constexpr UINT32 kTrace = TOVI_DEBUG_PCIEXP | TOVI_DEBUG_LINK;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kMdic = 0x0020;
constexpr UINT32 kRctl = 0x0100;
// The complement leaves 0x00C00000, bits 22 and 23, ready to be used as a mask of bits to clear.
constexpr UINT32 kCtrlExtLinkModeBits = ~0xFF3FFFFFu;
// The fastest speed the PHY has a script for.
constexpr auto kSpeedDuplexMax = static_cast<TOVI_SPEED_DUPLEX>(0x8000);

constexpr UINT32 kPhyControl = 0;
constexpr UINT32 kPhy1000tControl = 9;
constexpr UINT32 kPhy18 = 18;
// Registers 29 and 30 work as a pair: the first takes an address, the second then gives access to
// the data behind it.
constexpr UINT32 kDebugAddress = 29;
constexpr UINT32 kDebugData = 30;

// Register 29 := 0x000B, 30 := 0x3C00, 29 := 0x0011, 30 := 0x7553 of the PHY at address 2.
constexpr std::array<UINT32, 4> kVz134MdicWrites = {0x045D000B, 0x045E3C00, 0x045D0011, 0x045E7553};

// The status is dropped here and in the paged variant, so a script runs to its end even if one
// write fails. A TRUE from this file therefore means that a script was run, not that each write
// succeeded.
void WritePhy(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT16 Value) {
    (void)ToviWritePhyRegister16(Handle, Register, Value);
}

void WritePagedPhy(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16 Value) {
    (void)ToviWritePhyRegister16Ex(Handle, Page, Register, Value);
}

// Through the module's link reset, which takes any loopback down first.
void LinkResetAdvertising(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_SPEED_DUPLEX Advertised) {
    // Value-initialised, so that the fields not set below reach the link reset as zero.
    TOVI_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = TRUE;
    settings.AutoNegAdvertisedSpeedDuplex = Advertised;
    settings.AutoNegAdvertisedFlowControl = TOVI_FLOW_CONTROL_NONE;
    settings.ForcedSpeedDuplex = TOVI_SPEED_DUPLEX_NONE;
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    // The reset is asked to wait for negotiation, so the steps after it do not run in the middle
    // of one.
    settings.WaitForAutoNegToComplete = TRUE;
    (void)ToviResetLink(Adapter, &settings, nullptr);
}

bool IsVz134OrVz133(const kevra_hw* Hw) {
    return Hw->phy.type == kevra_phy_VZ134 || Hw->phy.type == kevra_phy_VZ133;
}

void AutonegFor(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_SPEED_DUPLEX Advertised) {
    LinkResetAdvertising(Adapter, Advertised);
    // Has to follow the link reset, since that takes any loopback down first.
    WritePagedPhy(Adapter, 776, 18, 0x0101);
    ToviDelayMilliseconds(500);
}

// Both control words are the same except for bit 15, the standard reset bit: 0xA100 is 0x2100 with
// reset. The second write sets the wanted speed and duplex again without it. The MAC's speed word
// goes last, once the PHY has settled.
void Forced(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Reset, UINT16 Control, UINT32 SpeedWord) {
    WritePhy(Adapter, kPhyControl, Reset);
    ToviDelayMilliseconds(10);
    WritePhy(Adapter, kPhyControl, Control);
    ToviDelayMilliseconds(10);
    (void)Vz10xSetCtrlSpeedWord(Adapter, SpeedWord);
}

void Forced100(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // 0x2100 is 100 Mbit full duplex in the standard control register. The speed words 0x1841,
    // 0x1941 and 0x1A41 differ only in bits 8 and 9, which hold 0, 1 and 2 for 10, 100 and 1000
    // Mbit.
    Forced(Adapter, 0xA100, 0x2100, 0x1941);
}

void Vz134Gigabit(TOVI_ADAPTER_STRUCTURE* Adapter) {
    (void)Vz10xSetCtrlSpeedWord(Adapter, 0x1A41);
    ToviDelayMilliseconds(100);
    Vz10xUpdatePagedPhyRegister(Adapter, 0, 11, 0, 0x8000);
    Vz10xUpdatePagedPhyRegister(Adapter, 0, 17, 0, 0x0001);
    // These commands go straight to MDIC and bypass the PHY routines. Completion is not polled, so
    // the delay has to give each command time to finish before the next one overwrites the
    // register.
    for (const UINT32 command : kVz134MdicWrites) {
        (void)ToviWriteMacRegister32(Adapter, kMdic, command);
        ToviDelayMilliseconds(100);
    }
    // Reset together with full duplex and the gigabit speed bit. The paged writes come after it,
    // so that the reset does not undo them.
    WritePhy(Adapter, kPhyControl, 0x8140);
    ToviDelayMilliseconds(100);
    WritePagedPhy(Adapter, 769, 16, 0x21C0);
    WritePagedPhy(Adapter, 776, 16, 0x0440);
    WritePagedPhy(Adapter, 776, 18, 0x0101);
    ToviDelayMilliseconds(500);
    (void)Vz10xSetCtrlSpeedWord(Adapter, 0x1A41);
    ToviDelayMilliseconds(100);
}

// The tests run from top to bottom and the first match wins, so their order is part of the
// behaviour: some go by PHY kind, one by device identifier, some by MAC type. The parameter hides
// the function Forced in here; Forced100 lies outside and still reaches it.
BOOLEAN Gigabit(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_SPEED_DUPLEX Forced) {
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const kevra_phy_type phy = hw->phy.type;
    if (phy == kevra_phy_ydk) {
        _ToviVz10xEnableObrinExternalLoopback1000(Adapter);
        return TRUE;
    }
    if (phy == kevra_phy_ydk_2) {
        _ToviVz10xEnableCazmoExternalLoopback1000(Adapter);
        return TRUE;
    }
    // Decided by the PCI device identifier, ahead of the remaining PHY kinds, so such a device
    // never gets to the scripts below.
    if (Adapter->VendorInfo.Device == TOVI_EXTLB_LINK_RESET_DEVICE_ID) {
        ToviMaskedDebugPrint(kTrace, "Setting up 1gb external loopback\n");
        LinkResetAdvertising(Adapter, TOVI_1000_FULL);
        ToviDelayMilliseconds(1000);
        return TRUE;
    }
    // The range test relies on the order of the enumeration; a kind inserted between the two ends
    // would be caught here as well.
    if (phy == kevra_phy_m88 || (phy >= kevra_phy_VZ133 && phy <= kevra_phy_VZ123)) {
        // On types 68 and 69 the registers are prepared first and the link reset comes last. The
        // other branch resets the link first and then updates register 19.
        if (type == 68 || type == 69) {
            WritePagedPhy(Adapter, 6, 18, 0x0008);
            ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, kCtrlExtLinkModeBits, 0);
            // In the standard control register 0x4000 is loopback, 0x1100 is auto-negotiation with
            // full duplex, 0x0200 restarts negotiation and 0x8000 resets. They go in as three
            // separate updates, with the reset last.
            Vz10xUpdatePagedPhyRegister(Adapter, 0, kPhyControl, 0x4000, 0x1100);
            Vz10xUpdatePagedPhyRegister(Adapter, 0, kPhyControl, 0, 0x0200);
            Vz10xUpdatePagedPhyRegister(Adapter, 0, kPhyControl, 0, 0x8000);
            LinkResetAdvertising(Adapter, TOVI_1000_FULL);
        } else {
            LinkResetAdvertising(Adapter, TOVI_1000_FULL);
            Vz10xUpdatePagedPhyRegister(Adapter, 0, 19, 0, 0x0080);
        }
        ToviDelayMilliseconds(100);
        return TRUE;
    }
    if (phy == kevra_phy_VZ134) {
        Vz134Gigabit(Adapter);
        return TRUE;
    }
    // Type 31 takes this path whatever its PHY kind is, unless an earlier test has matched.
    if (phy == kevra_phy_vz139 || phy == kevra_phy_wy || type == 31) {
        ToviMaskedDebugPrint(kTrace, "Setting up FEXMOR 1gb external loopback\n");
        Vz10xUpdatePagedPhyRegister(Adapter, 6, 16, 0, 0x0020);
        LinkResetAdvertising(Adapter, TOVI_1000_FULL);
        ToviDelayMilliseconds(1000);
        return TRUE;
    }
    if (phy == kevra_phy_ydk_3) {
        // 0x0140 forces gigabit full duplex with auto-negotiation off. In register 9, 0x1B00 sets
        // the master role by hand and advertises 1000 Mbit in both duplex modes.
        WritePhy(Adapter, kPhyControl, 0x0140);
        WritePhy(Adapter, kPhy1000tControl, 0x1B00);
        WritePhy(Adapter, kPhy18, 0x1610);
        WritePhy(Adapter, 0x1F37, 0x3F1C);
        return TRUE;
    }
    if (type == 30) {
        ToviMaskedDebugPrint(kTrace, "Setting up Varnok external loopback at 1gb\n");
        WritePhy(Adapter, kPhy18, 0);
        WritePhy(Adapter, kPhy1000tControl, 0x1B00);
        // The PHY is reset after registers 18 and 9 are written, and before the debug bits are
        // touched.
        Vz10xUpdatePhyRegister(Adapter, kPhyControl, 0, 0x8000);
        constexpr std::array<std::array<UINT16, 2>, 3> kDebugBits = {{{0x07, 0x0008}, {0x10, 0x0002}, {0x12, 0x0001}}};
        // Each pair first puts the address in register 29 and then changes one bit in register 30.
        // The two steps must stay together, as register 30 refers to the address written last.
        for (const auto& [address, bit] : kDebugBits) {
            WritePhy(Adapter, kDebugAddress, address);
            Vz10xUpdatePhyRegister(Adapter, kDebugData, 0, bit);
        }
        return TRUE;
    }
    // Only a request for the maximum may fall back to 100 Mbit. An explicit 1000 Mbit request goes
    // on to the error, so the caller is not given a slower link without being told.
    if (Forced == kSpeedDuplexMax) {
        ToviMaskedDebugPrint(kTrace,
                             "Warning: No script provided for this PHY so defaulting to 'max' 100mbit extlb.\n");
        Forced100(Adapter);
        return TRUE;
    }
    ToviMaskedDebugPrint(kTrace, "Error: 1gb or max external loopback specified but no PHY type programmed.\n");
    return FALSE;
}

}  // namespace

// Picks the script by forced speed and answers whether one was run. Half-duplex and unset speeds
// match no branch and give FALSE.
BOOLEAN _ToviVz10xSetExternalLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings) {
    const kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // No record means that the adapter is not initialised, and its PHY kind, which the choices
    // below need, cannot be read.
    if (hw == nullptr || LinkSettings == nullptr) return FALSE;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    const TOVI_SPEED_DUPLEX forced = LinkSettings->ForcedSpeedDuplex;
    BOOLEAN result = FALSE;
    if (forced == TOVI_10_FULL) {
        // These two kinds reach 10 and 100 Mbit by negotiating with that single speed on offer;
        // the others have the speed forced in the control register.
        if (IsVz134OrVz133(hw)) {
            ToviMaskedDebugPrint(kTrace, "Using AutoNeg with only 10M FULL for external loopback\n");
            AutonegFor(Adapter, TOVI_10_FULL);
        } else {
            Forced(Adapter, 0x8100, 0x0100, 0x1841);
        }
        result = TRUE;
    } else if (forced == TOVI_100_FULL) {
        if (IsVz134OrVz133(hw)) {
            ToviMaskedDebugPrint(kTrace, "Using AutoNeg with only 100M FULL for external loopback\n");
            AutonegFor(Adapter, TOVI_100_FULL);
        } else {
            Forced100(Adapter);
        }
        result = TRUE;
    } else if (forced == TOVI_1000_FULL || forced == kSpeedDuplexMax) {
        result = Gigabit(Adapter, forced);
    }
    // Runs whatever the result, so on these types the PHY is written even when FALSE is returned.
    // The same holds for type 67 below.
    if (type == 53 || type == 54) WritePhy(Adapter, 0x6051, 0x9004);
    if (type == 67) WritePagedPhy(Adapter, 6, 18, 0x0008);
    // Recorded only after the scripts, because the link reset some of them use takes any loopback
    // down first. A failed request leaves the record alone.
    if (result) Vz10xRememberLoopback(Adapter, TOVI_LOOPBACK_MODE_EXTERNAL);
    return result;
}

void _ToviVz10xEnableCazmoExternalLoopback1000(TOVI_ADAPTER_HANDLE Handle) {
    WritePhy(Handle, kPhyControl, 0x0140);
    ToviDelayMilliseconds(10);
    // The order counts: register 18 is written twice, first 0x0C10 and then 0x1C10, which adds bit
    // 12. 0x1A00 in register 9 sets the master role by hand and advertises only 1000 Mbit full
    // duplex.
    constexpr std::array<std::array<UINT16, 2>, 8> kScript = {{{kPhy1000tControl, 0x1A00},
                                                               {kPhy18, 0x0C10},
                                                               {kPhy18, 0x1C10},
                                                               {0x1F35, 0x0065},
                                                               {0x1837, 0x3F7C},
                                                               {0x1437, 0x3FDC},
                                                               {0x1237, 0x3F7C},
                                                               {0x1137, 0x3FDC}}};
    for (const auto& [reg, value] : kScript) WritePhy(Handle, reg, value);
    // Gives the PHY time to settle after the last write, before the caller goes on.
    ToviDelayMilliseconds(50);
}

void _ToviVz10xEnableObrinExternalLoopback1000(TOVI_ADAPTER_HANDLE Handle) {
    (void)ToviWriteMacRegister32(Handle, kCtrl, 0x00000040);
    (void)ToviWriteMacRegister32(Handle, kRctl, 0x0000803E);
    (void)ToviWriteMacRegister32(Handle, kCtrlExt, 0x00000DD0);
    // The three MAC registers above are overwritten whole, not updated, so bits they held before
    // are lost. Only then is the PHY forced to gigabit full duplex.
    WritePhy(Handle, kPhyControl, 0x0140);
    ToviDelayMilliseconds(10);
    // The last two entries write 1 and then 0 to the same register, so neither may be dropped as a
    // duplicate or moved.
    constexpr std::array<std::array<UINT16, 2>, 6> kScript = {{{kPhy1000tControl, 0x1A00},
                                                               {kPhy18, 0x0C10},
                                                               {kPhy18, 0x1C10},
                                                               {0x1F37, 0x0076},
                                                               {0x1F33, 0x0001},
                                                               {0x1F33, 0x0000}}};
    for (const auto& [reg, value] : kScript) WritePhy(Handle, reg, value);
    ToviDelayMilliseconds(50);
}
