// Link settings and state of module 0 between the library's records and the shared code's, link and PHY reset, the
// link-change test, media and link capabilities, pause time, the MAC-PHY link modes and the SFP module.
#include "tovi/adapters/module0/vz10x_i_link.h"

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_linkmode.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// The state query, the link reset and the PHY reset each trace under their own mask; the two reset
// masks also go to Vz10xRaisedTrace around the shared-code call.
constexpr UINT32 kStateTrace = TOVI_DEBUG_MEDIA;
constexpr UINT32 kResetTrace = TOVI_DEBUG_LINK;
constexpr UINT32 kPhyResetTrace = TOVI_DEBUG_ADAPTER_START;

// Written to the Size field of the settings record and of the scratch state record alike, so a
// change in the layout of either one touches this value.
constexpr UINT32 kLinkRecordSize = 28;
// Serves both as the default advertisement on copper and as the capability mask that
// _ToviVz10xGetLinkCapabilities starts from for copper and SGMII.
constexpr TOVI_SPEED_DUPLEX kCopperAdvertised = static_cast<TOVI_SPEED_DUPLEX>(0x2F);
// Tested for a non-zero overlap, not for equality: InitFlags of 0x01000000 passes, 0x00FFFFFF does
// not.
constexpr UINT32 kFullInitFlags = 0xFF000000;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kEec = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kConnsw = 0x0034;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kPauseTime = 0x0170;
constexpr UINT32 kPcsLctl = 0x4208;

constexpr UINT32 kStatusLinkUp = 1u << 1;
constexpr UINT32 kIcrLinkStatusChange = 1u << 2;
constexpr UINT32 kEecBit8 = 1u << 8;
constexpr UINT32 kCtrlExtBit6 = 1u << 6;
constexpr UINT32 kCtrlExtBit10 = 1u << 10;
constexpr UINT32 kCtrlExtLinkModeShift = 22;
// Covers the two-bit link mode field, 0x00C00000. kCtrlExtKx and kCtrlExtSgmii below are its
// values 1 and 2, both bits together mean SerDes and none means copper, which must stay in step
// with the order of kModeByCtrlExt.
constexpr UINT32 kCtrlExtLinkModeMask = 3u << kCtrlExtLinkModeShift;
constexpr UINT32 kCtrlExtKx = 1u << 22;
constexpr UINT32 kCtrlExtSgmii = 1u << 23;
constexpr UINT32 kConnswBit2 = 1u << 2;
constexpr UINT32 kPcsLctlBit16 = 1u << 16;
constexpr UINT32 kPcsLctlBit18 = 1u << 18;
constexpr UINT32 kCtrlBit7 = 1u << 7;
// Bits 6, 9 and 11, set together when 1000BASE-KX is selected.
constexpr UINT32 kCtrlKxBits = 0x0A40;

constexpr UINT32 kPhyStatus = 1;
constexpr UINT16 kPhyStatusLink = 1u << 2;
constexpr UINT32 kPhySpecificControl = 16;
constexpr UINT16 kPhySmartSpeed = 1u << 7;
constexpr UINT32 kK1PhyRegister = 0x6053;
constexpr UINT16 kK1PhyValue = 0x0100;

// The duplex codes that SpeedDuplexOf expects from kevra_get_speed_and_duplex; zero is neither, so
// an unfilled answer matches no row.
constexpr UINT16 kHalfDuplex = 1;
constexpr UINT16 kFullDuplex = 2;

constexpr UINT32 kVz125SettleMs = 100;

struct NamedLinkMode {
    TOVI_LINK_MODE mode;
    const CHAR* name;
};
constexpr NamedLinkMode kUnknownMode = {TOVI_LINK_MODE_UNKNOWN, "Unknown"};
constexpr NamedLinkMode kCopperMode = {TOVI_LINK_MODE_COPPER, "Copper"};
constexpr NamedLinkMode kSgmiiMode = {VZ10X_LINK_MODE_SGMII, "SGMII"};
constexpr NamedLinkMode kSerdesMode = {TOVI_LINK_MODE_SERDES, "SerDes"};
constexpr NamedLinkMode kKxMode = {VZ10X_LINK_MODE_1000BASE_KX, "1000BASE-KX"};
// In the order the supported list gives them; the last only from type 64 on.
constexpr std::array<NamedLinkMode, 4> kSupportedModes = {kCopperMode, kSgmiiMode, kSerdesMode, kKxMode};
// By CTRL_EXT bits 22-23.
constexpr std::array<NamedLinkMode, 4> kModeByCtrlExt = {kCopperMode, kKxMode, kSgmiiMode, kSerdesMode};

TOVI_LINK_MODE Named(const NamedLinkMode& Mode) {
    return _ToviMakeLinkMode(Mode.mode, Mode.name);
}

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// Reduces the capability mask to one full-duplex speed, as a forced setting or a reported link
// speed needs a single value. The mask starts as none, so a query that leaves it unwritten gives
// 100 full.
TOVI_SPEED_DUPLEX FullSpeedOfCapabilities(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_SPEED_DUPLEX capabilities = TOVI_SPEED_DUPLEX_NONE;
    (void)ToviGetLinkCapabilities(Adapter, &capabilities);
    return (capabilities & TOVI_1000_FULL) != 0 ? TOVI_1000_FULL : TOVI_100_FULL;
}

// Both values must match a row exactly: 1000 with duplex 2 gives TOVI_1000_FULL, 100 with duplex 1
// gives TOVI_100_HALF, and 0 with 0 falls through to the invalid value.
TOVI_SPEED_DUPLEX SpeedDuplexOf(UINT16 Speed, UINT16 Duplex) {
    struct Row {
        UINT16 speed;
        UINT16 duplex;
        TOVI_SPEED_DUPLEX value;
    };
    constexpr Row kRows[] = {
        {1000, kFullDuplex, TOVI_1000_FULL}, {100, kFullDuplex, TOVI_100_FULL}, {10, kFullDuplex, TOVI_10_FULL},
        {1000, kHalfDuplex, TOVI_1000_HALF}, {100, kHalfDuplex, TOVI_100_HALF}, {10, kHalfDuplex, TOVI_10_HALF},
    };
    for (const Row& row : kRows) {
        if (row.speed == Speed && row.duplex == Duplex) return row.value;
    }
    return TOVI_SPEED_DUPLEX_INVALID;
}

// A failed query and a pair the table does not hold look the same to the caller: both give
// TOVI_SPEED_DUPLEX_INVALID.
TOVI_SPEED_DUPLEX QuerySpeedAndDuplex(kevra_hw* Hw) {
    UINT16 speed = 0;
    UINT16 duplex = 0;
    if (kevra_get_speed_and_duplex(Hw, &speed, &duplex) != KEVRA_SUCCESS) return TOVI_SPEED_DUPLEX_INVALID;
    return SpeedDuplexOf(speed, duplex);
}

// Relies on the MAC type numbers being ordered. There is no upper limit, so a type added above the
// present ones counts as family members too and gets the link mode and SFP paths.
bool IsVz121Family(TOVI_MAC_TYPE Type) {
    return Type >= 60;
}

// Called before the loopback switch in ToviVz10xResetLink rewrites LoopbackMode, so the trace
// shows what the caller passed in.
void TraceNewSettings(const TOVI_LINK_SETTINGS& Settings) {
    ToviMaskedDebugPrint(kResetTrace, "ToviVz10xResetLink - New specified settings:\n");
    ToviMaskedDebugPrint(kResetTrace, " AutoNegEnabled               = %d\n",
                         static_cast<int>(Settings.AutoNegEnabled));
    ToviMaskedDebugPrint(kResetTrace, " AutoNegAdvertisedFlowControl = 0x%X\n",
                         static_cast<unsigned>(Settings.AutoNegAdvertisedFlowControl));
    ToviMaskedDebugPrint(kResetTrace, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                         static_cast<unsigned>(Settings.AutoNegAdvertisedSpeedDuplex));
    ToviMaskedDebugPrint(kResetTrace, " ForcedSpeedDuplex            = 0x%X\n",
                         static_cast<unsigned>(Settings.ForcedSpeedDuplex));
    ToviMaskedDebugPrint(kResetTrace, " LoopbackMode                 = 0x%X\n",
                         static_cast<unsigned>(Settings.LoopbackMode));
}

// The link reset with the caller's settings: the shared code's link set-up and the per-type work after it.
TOVI_STATUS SetUpLink(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // Replaced only when kevra_setup_link succeeds, so a failed set-up is returned under this code
    // as well.
    TOVI_STATUS status = InvalidHandle();
    {
        // The inner block bounds the lifetime of this object: it ends before the per-type work, so
        // the raised trace covers the set-up call and its result lines only.
        const Vz10xRaisedTrace raised(kResetTrace);
        if (kevra_setup_link(hw) == KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(kResetTrace, "kevra_setup_link success\n");
            status = TOVI_SUCCESS;
        } else {
            ToviMaskedDebugPrint(kResetTrace, "kevra_setup_link failed\n");
        }
    }
    // The per-type steps run whether or not the set-up succeeded, and their own results do not
    // change the returned status.
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    if (type == 53) {
        ToviMaskedDebugPrint(kResetTrace, "Reset Link: VQT disabling K1\n");
        (void)kevra_configure_k1_vth8lan(hw, FALSE);
    }
    if (type == 60 || type == 62) {
        ToviMaskedDebugPrint(kResetTrace, "Reset Link: Disabling SmartSpeed functionality.\n");
        UINT16 value = 0;
        // The write depends on the read: after a failed read the value may still be 0, and writing
        // that back would clear the other bits of the register. With a good read only bit 7 goes,
        // for example 0x0188 becomes 0x0108.
        if (ToviReadPhyRegister16(Adapter, kPhySpecificControl, &value) == TOVI_SUCCESS) {
            (void)ToviWritePhyRegister16(Adapter, kPhySpecificControl, static_cast<UINT16>(value & ~kPhySmartSpeed));
        }
    }
    return status;
}

}  // namespace

// ---- settings -------------------------------------------------------------------------------------------------------

void _ToviVz10xSetDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings) {
    TOVI_LINK_SETTINGS& settings = *LinkSettings;
    settings.Size = kLinkRecordSize;
    settings.AutoNegEnabled = TRUE;
    settings.AutoNegAdvertisedFlowControl = TOVI_FLOW_CONTROL_NONE;
    // Invalid stands for "no loopback request" here: ToviVz10xResetLink then sets up the link
    // without calling the loopback setter.
    settings.LoopbackMode = TOVI_LOOPBACK_MODE_INVALID;
    settings.WaitForAutoNegToComplete = FALSE;
    // Copper negotiates over the whole advertised mask and has no forced speed. Other media have
    // one speed, which is entered both as advertised and as forced.
    if (ToviGetMediaType(Adapter) == TOVI_MEDIA_COPPER) {
        settings.AutoNegAdvertisedSpeedDuplex = kCopperAdvertised;
        settings.ForcedSpeedDuplex = TOVI_SPEED_DUPLEX_INVALID;
    } else {
        settings.AutoNegAdvertisedSpeedDuplex = FullSpeedOfCapabilities(Adapter);
        settings.ForcedSpeedDuplex = settings.AutoNegAdvertisedSpeedDuplex;
    }
}

// Fills fields of the shared code's record and touches no register, so the settings take effect
// only at a later link set-up. LoopbackMode is not carried over; ToviVz10xResetLink handles it
// separately.
void _ToviVz10xMapLinkSettingsToShared(TOVI_LINK_SETTINGS* LinkSettings, kevra_hw* Hw) {
    Hw->mac.autoneg = LinkSettings->AutoNegEnabled;
    // A plain cast in both directions, so the two flow control enumerations must keep equal
    // values.
    Hw->fc.current_mode = static_cast<kevra_fc_mode>(LinkSettings->AutoNegAdvertisedFlowControl);
    Hw->phy.autoneg_advertised = static_cast<UINT16>(LinkSettings->AutoNegAdvertisedSpeedDuplex);
    Hw->phy.autoneg_wait_to_complete = LinkSettings->WaitForAutoNegToComplete;
    _ToviVz10xSetForcedSpeedDuplexSettings(LinkSettings, Hw);
}

// The reverse of _ToviVz10xMapLinkSettingsToShared. Loopback is not looked up here and is given as
// invalid, so passing the result to a reset leaves the loopback setting alone.
void _ToviVz10xMapSharedToLinkSettings(kevra_hw* Hw, TOVI_LINK_SETTINGS* LinkSettings) {
    LinkSettings->Size = kLinkRecordSize;
    LinkSettings->AutoNegEnabled = Hw->mac.autoneg;
    LinkSettings->AutoNegAdvertisedFlowControl = static_cast<TOVI_FLOW_CONTROL>(Hw->fc.current_mode);
    LinkSettings->AutoNegAdvertisedSpeedDuplex = static_cast<TOVI_SPEED_DUPLEX>(Hw->phy.autoneg_advertised);
    LinkSettings->WaitForAutoNegToComplete = Hw->phy.autoneg_wait_to_complete;
    (void)_ToviVz10xGetForcedSpeedDuplexSettings(Hw, LinkSettings);
    LinkSettings->LoopbackMode = TOVI_LOOPBACK_MODE_INVALID;
}

// Cannot fail; the status is there for the signature, and the caller above drops it.
TOVI_STATUS _ToviVz10xGetForcedSpeedDuplexSettings(kevra_hw* Hw, TOVI_LINK_SETTINGS* LinkSettings) {
    LinkSettings->ForcedSpeedDuplex = static_cast<TOVI_SPEED_DUPLEX>(Hw->mac.forced_speed_duplex);
    return TOVI_SUCCESS;
}

void _ToviVz10xSetForcedSpeedDuplexSettings(TOVI_LINK_SETTINGS* LinkSettings, kevra_hw* Hw) {
    // The shared field has eight bits, so only the low byte of the setting is kept.
    Hw->mac.forced_speed_duplex = static_cast<UINT8>(LinkSettings->ForcedSpeedDuplex);
}

// Returns the copy cached in the adapter, which ToviVz10xResetLink replaces when it is given
// settings. Neither the hardware nor the shared code's record is consulted.
TOVI_STATUS ToviVz10xGetLinkSettings(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The handle is tested before the pointer, so with both bad the caller sees the invalid handle
    // code.
    if (adapter == nullptr) return InvalidHandle();
    if (LinkSettings == nullptr) return TOVI_INVALID_PARAMETER;
    *LinkSettings = adapter->LinkSettings;
    return TOVI_SUCCESS;
}

// ---- state ----------------------------------------------------------------------------------------------------------

void _ToviVz10xReadCopperLinkState(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_STATE* LinkState) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    TOVI_LINK_STATE& state = *LinkState;
    // Its link bit latches low: the second read tells the link now.
    UINT16 phyStatus = 0;
    (void)ToviReadPhyRegister16(Adapter, kPhyStatus, &phyStatus);
    (void)ToviReadPhyRegister16(Adapter, kPhyStatus, &phyStatus);
    // Set before the early return below, so a link that is down without loopback reports no speed.
    state.LinkSpeedDuplex = TOVI_SPEED_DUPLEX_INVALID;
    state.LinkEstablished = (phyStatus & kPhyStatusLink) != 0 ? TRUE : FALSE;
    ToviMaskedDebugPrint(kStateTrace, "Loopback mode %d\n", static_cast<int>(state.LoopbackMode));
    // Needs LoopbackMode filled in beforehand, which is why ToviVz10xGetLinkState queries the
    // loopback mode before it calls here. Any value other than none counts, the invalid one
    // included.
    const bool loopback = state.LoopbackMode != TOVI_LOOPBACK_MODE_NONE;
    // In loopback the speed is still queried without a link, since the PHY need not see a partner
    // then.
    if (!state.LinkEstablished && !loopback) return;
    if (Adapter->ToviMacType == 50 && loopback) {
        // The workaround resets the PHY when the interconnect loses its lock, which a loopback must not see.
        const BOOLEAN workaround = kevra_get_jltr_lock_loss_workaround_vth8lan(hw);
        kevra_set_jltr_lock_loss_workaround_vth8lan(hw, FALSE);
        ToviMaskedDebugPrint(kStateTrace, "Disable jtlr lock loss for loopback mode %d\n",
                             static_cast<int>(state.LoopbackMode));
        state.LinkSpeedDuplex = QuerySpeedAndDuplex(hw);
        // Switched back on only if it was on before, so a workaround that was already disabled
        // stays disabled.
        if (workaround) kevra_set_jltr_lock_loss_workaround_vth8lan(hw, TRUE);
        return;
    }
    state.LinkSpeedDuplex = QuerySpeedAndDuplex(hw);
}

// Refreshes the shared code's view if the link changed, reads the loopback mode, then takes link
// and speed by a route that depends on the medium. A link that is down is still a successful
// query: the caller must look at LinkEstablished, not at the status.
TOVI_STATUS ToviVz10xGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || LinkState == nullptr) {
        // Here the null record wins over a bad handle, the other way round from
        // ToviVz10xGetLinkSettings.
        const TOVI_STATUS status = LinkState == nullptr ? TOVI_INVALID_PARAMETER : InvalidHandle();
        ToviMaskedDebugPrint(kStateTrace, "ToviVz10xGetLinkState: returning(%08X)\n", status);
        return status;
    }
    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    TOVI_LINK_STATE& state = *LinkState;
    // Cleared first and set again only when the change test says yes, so the flag does not carry
    // over from an earlier query.
    hw->mac.get_link_status = FALSE;
    if (ToviHasLinkChanged(Handle)) {
        hw->mac.get_link_status = TRUE;
        // Without any of the top eight flags set, the change is noted in get_link_status but the
        // shared code's link check and the K1 step are left out.
        if ((adapter->InitFlags & kFullInitFlags) != 0) {
            (void)kevra_check_for_link(hw);
            if (adapter->ToviMacType == 53) {
                ToviMaskedDebugPrint(kStateTrace, "VQT disabling K1\n");
                // The register write needs this PHY type, and the operation pointer may be empty,
                // so it is tested before the call. The K1 configuration after it runs for type 53
                // in either case.
                if (hw->phy.type == kevra_phy_VZ134 && hw->phy.ops.write_reg_locked != nullptr) {
                    (void)hw->phy.ops.write_reg_locked(hw, kK1PhyRegister, kK1PhyValue);
                }
                (void)kevra_configure_k1_vth8lan(hw, FALSE);
            }
        }
    }
    // The media type the caller's record holds, as the loopback query has always been given.
    (void)_ToviVz10xGetLoopbackMode(adapter, &state.LoopbackMode, state.MediaType);
    // Copper asks the PHY, internal SerDes asks the shared code, and the rest, fiber included,
    // reads the MAC status register.
    switch (hw->phy.media_type) {
        case kevra_media_type_copper:
            _ToviVz10xReadCopperLinkState(adapter, &state);
            break;
        case kevra_media_type_internal_serdes:
            // Cleared before the check so that a link found by an earlier query cannot be reported
            // again if this check finds none.
            hw->mac.serdes_has_link = FALSE;
            (void)kevra_check_for_link(hw);
            state.LinkEstablished = hw->mac.serdes_has_link;
            // Derived from the capabilities rather than measured, and filled in even when the link
            // is down, unlike in the other two branches.
            state.LinkSpeedDuplex = FullSpeedOfCapabilities(adapter);
            break;
        default:
            state.LinkEstablished = (_ToviReadMacReg(adapter, kStatus) & kStatusLinkUp) != 0 ? TRUE : FALSE;
            // On this path a link is taken to be 1000 full: a status value with bit 1 set, such as
            // 0x02, gives TOVI_1000_FULL, and with it clear the speed is invalid.
            state.LinkSpeedDuplex = state.LinkEstablished ? TOVI_1000_FULL : TOVI_SPEED_DUPLEX_INVALID;
            break;
    }
    // Presence is not detected separately; it simply follows the link, so a connected cable
    // without a link reads as no media.
    state.MediaPresent = state.LinkEstablished;
    state.LinkFlowControl = static_cast<TOVI_FLOW_CONTROL>(hw->fc.current_mode);
    // Must stay after the loopback query, which takes the value the caller's record came in with.
    state.MediaType = ToviGetMediaType(Handle);
    ToviMaskedDebugPrint(kStateTrace, "ToviVz10xGetLinkState: returning(%08X)\n", TOVI_SUCCESS);
    ToviMaskedDebugPrint(kStateTrace, " LinkEstablished = %d\n", static_cast<int>(state.LinkEstablished));
    ToviMaskedDebugPrint(kStateTrace, " LinkSpeedDuplex = 0x%x\n", static_cast<unsigned>(state.LinkSpeedDuplex));
    ToviMaskedDebugPrint(kStateTrace, " MediaType       = %d\n", static_cast<int>(state.MediaType));
    ToviMaskedDebugPrint(kStateTrace, " LoopbackMode    = 0x%x\n", static_cast<unsigned>(state.LoopbackMode));
    return TOVI_SUCCESS;
}

BOOLEAN ToviVz10xHasLinkChanged(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return FALSE;
    // Bit 2 of the cause register alone decides: 0x04 gives TRUE, 0x03 gives FALSE. An invalid
    // handle has already been answered as no change.
    return (_ToviReadMacReg(adapter, kIcr) & kIcrLinkStatusChange) != 0 ? TRUE : FALSE;
}

// ---- resets ---------------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings,
                               TOVI_LINK_STATE* LinkState) {
    // Both scratch records are allocated up front and freed on every return. They stand in for
    // whichever of the two optional arguments is null.
    const tovi_heap::Array<TOVI_LINK_STATE> scratchState = tovi_heap::AllocateArray<TOVI_LINK_STATE>(1);
    const tovi_heap::Array<TOVI_LINK_SETTINGS> scratchSettings = tovi_heap::AllocateArray<TOVI_LINK_SETTINGS>(1);
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | kResetTrace, "Entering ToviVz10xResetLink ....\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A failed allocation is reported in the same way as a bad handle.
    if (adapter == nullptr || scratchState == nullptr || scratchSettings == nullptr) {
        ToviMaskedDebugPrint(kResetTrace, "ToviVz10x failed because parameters were invalid\n");
        return InvalidHandle();
    }
    TOVI_STATUS status = InvalidHandle();
    TOVI_LINK_SETTINGS* settings = LinkSettings;
    if (settings != nullptr) {
        _ToviVz10xMapLinkSettingsToShared(settings, ToviVz10xSharedCode(adapter));
        // Cached before the loopback switch below alters the record, so the adapter keeps the
        // LoopbackMode the caller asked for.
        adapter->LinkSettings = *settings;
        TraceNewSettings(*settings);
    } else {
        // With no settings given, the current ones are fetched only to pick the loopback branch;
        // they are not mapped again, so the shared code sets up the link with the values it
        // already holds.
        settings = scratchSettings.get();
        (void)ToviGetLinkSettings(Handle, settings);
    }
    // None turns loopback off and then sets up the link, invalid sets up the link only, and a real
    // loopback mode replaces the link set-up altogether.
    switch (settings->LoopbackMode) {
        case TOVI_LOOPBACK_MODE_NONE:
            (void)_ToviVz10xSetLoopbackMode(adapter, settings);
            // Marks the request as handled; the line after the switch turns it back into none.
            settings->LoopbackMode = TOVI_LOOPBACK_MODE_INVALID;
            status = SetUpLink(adapter);
            break;
        case TOVI_LOOPBACK_MODE_INVALID:
            status = SetUpLink(adapter);
            break;
        default:
            // If the loopback setter refuses, the status keeps its starting error value.
            if (_ToviVz10xSetLoopbackMode(adapter, settings)) status = TOVI_SUCCESS;
            break;
    }
    // Writes to the caller's own record when one was passed: a request of invalid comes back as
    // none, while a real loopback mode is left as it was.
    if (settings->LoopbackMode == TOVI_LOOPBACK_MODE_INVALID) settings->LoopbackMode = TOVI_LOOPBACK_MODE_NONE;

    TOVI_LINK_STATE* state = LinkState;
    if (state == nullptr) {
        state = scratchState.get();
        // The scratch record has no caller to fill in its Size, so it is done here.
        state->Size = kLinkRecordSize;
    }
    ToviMaskedDebugPrint(kResetTrace, "Calling ToviGetLinkState\n");
    (void)ToviVz10xGetLinkState(Handle, state);
    // The absence of a link overrides whatever status came before, a failed set-up included. A
    // reset that went through still returns TOVI_ERR_NO_LINK if the link is not up by the time of
    // this query.
    if (!state->LinkEstablished) status = ToviMakeCode(TOVI_ERR_NO_LINK);
    // The wait comes after the state has been read, so it delays the return but cannot change the
    // result.
    if (adapter->ToviMacType == 67) ToviDelayMilliseconds(kVz125SettleMs);
    return status;
}

TOVI_STATUS ToviVz10xResetPhy(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A PHY id of 0 is turned down with the same code as a bad handle, before the shared code is
    // called.
    if (adapter == nullptr || ToviVz10xSharedCode(adapter)->phy.id == 0) return InvalidHandle();
    ToviMaskedDebugPrint(kPhyResetTrace, "Calling into shared code to reset the PHY\n");
    INT32 result = KEVRA_SUCCESS;
    {
        // Limits the raised trace to the reset call; the result is declared outside the block so
        // that it outlives it.
        const Vz10xRaisedTrace raised(kPhyResetTrace);
        result = kevra_phy_hw_reset(ToviVz10xSharedCode(adapter));
    }
    // Every shared-code failure becomes this one code; the original number is not passed on.
    return result != KEVRA_SUCCESS ? ToviMakeCode(TOVI_ERR_ADAPTER_RESET_FAILED) : TOVI_SUCCESS;
}

// ---- media, capabilities, pause time ------------------------------------------------------------------------------

TOVI_MEDIA_TYPE _ToviVz10xGetMediaType(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_MEDIA_NONE;
    switch (ToviVz10xSharedCode(adapter)->phy.media_type) {
        case kevra_media_type_copper:
            return TOVI_MEDIA_COPPER;
        case kevra_media_type_fiber:
            return TOVI_MEDIA_FIBER;
        case kevra_media_type_internal_serdes:
            return TOVI_MEDIA_INTERNAL_SERDES;
        // A medium the shared code does not know gives the same answer as an invalid handle.
        default:
            return TOVI_MEDIA_NONE;
    }
}

TOVI_STATUS _ToviVz10xGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Capabilities == nullptr) return TOVI_INVALID_PARAMETER;
    const kevra_hw* hw = ToviVz10xSharedCode(adapter);
    const TOVI_MEDIA_TYPE media = _ToviVz10xGetMediaType(Handle);
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    bool sgmii = false;
    bool fx = false;
    // The _VZ121 flags are consulted from type 64 on; for lower types both stay false, so the
    // medium alone decides.
    if (type > 63) {
        sgmii = hw->dev_spec._VZ121.sgmii_active != FALSE;
        fx = hw->dev_spec._VZ121.eth_flags.fx_100 != 0;
    }
    UINT32 capabilities = 0;
    // SGMII is treated like copper whatever the medium. Fiber without SGMII gives 1000 full,
    // copper without the fx flag gives kCopperAdvertised, and SGMII with the flag gives 100 full
    // only.
    if (media != TOVI_MEDIA_COPPER && !sgmii) {
        capabilities = TOVI_1000_FULL;
    } else {
        capabilities = fx ? TOVI_100_FULL : kCopperAdvertised;
    }
    // Removes the gigabit bit and leaves the others, so this PHY never reports 1000 full from the
    // steps above.
    if (hw->phy.type == kevra_phy_oxu) capabilities &= ~static_cast<UINT32>(TOVI_1000_FULL);
    // Comes last because it replaces the mask instead of adjusting it: a backplane device has
    // exactly one speed. The vendor is checked too, since device ids are unique only within a
    // vendor.
    if (type == 67 && adapter->VendorInfo.Vendor == TOVI_MAKER_VENDOR_ID) {
        if (adapter->VendorInfo.Device == VZ10X_VZ125_BACKPLANE_1G_DEVICE_ID) capabilities = TOVI_1000_FULL;
        if (adapter->VendorInfo.Device == VZ10X_VZ125_BACKPLANE_2_5G_DEVICE_ID) capabilities = TOVI_2_5G_FULL;
    }
    *Capabilities = static_cast<TOVI_SPEED_DUPLEX>(capabilities);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    // Keeps the low 16 bits, so 0x12345 is stored as 0x2345. Only the shared code's record changes
    // here; no register is written.
    ToviVz10xSharedCode(adapter)->fc.pause_time = static_cast<UINT16>(PauseTime);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (PauseTime == nullptr) return TOVI_INVALID_PARAMETER;
    *PauseTime = _ToviReadMacReg(adapter, kPauseTime);
    return TOVI_SUCCESS;
}

// ---- link modes and the SFP module ----------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xGetSupportedLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes,
                                           UINT32* LinkModeCount) {
    // The type test precedes the pointer tests, so an unsupported MAC gets the feature error even
    // with null arguments.
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    if (!IsVz121Family(type)) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    if (ToviSupportedLinkModes == nullptr || LinkModeCount == nullptr) return TOVI_INVALID_PARAMETER;
    // The count is output only and its incoming value is not looked at, so the caller's array must
    // have room for four entries. Types 60 to 63 get the first three.
    const UINT32 count = type >= 64 ? 4 : 3;
    for (UINT32 index = 0; index < count; ++index) ToviSupportedLinkModes[index] = Named(kSupportedModes[index]);
    *LinkModeCount = count;
    return TOVI_SUCCESS;
}

TOVI_LINK_MODE _ToviVz10xGetLinkMode(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || !IsVz121Family(adapter->ToviMacType)) return Named(kUnknownMode);
    // Masking two bits and shifting them down gives 0 to 3, so the table index is always in range.
    // For example 0x00800000 gives 2, which is SGMII.
    const UINT32 bits = (_ToviReadMacReg(adapter, kCtrlExt) & kCtrlExtLinkModeMask) >> kCtrlExtLinkModeShift;
    return Named(kModeByCtrlExt[bits]);
}

// Reads four registers, edits the copies for the requested mode, and writes back only those that
// the mode changes. CTRL_EXT, which holds the mode itself, is written last, after the registers
// the mode depends on.
TOVI_STATUS _ToviVz10xSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    if (!IsVz121Family(type)) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    UINT32 ctrlExt = _ToviReadMacReg(adapter, kCtrlExt);
    UINT32 connsw = _ToviReadMacReg(adapter, kConnsw);
    UINT32 pcsLctl = _ToviReadMacReg(adapter, kPcsLctl);
    UINT32 ctrl = _ToviReadMacReg(adapter, kCtrl);
    // The field starts at 0, which is copper, so each case only has to set the bits it needs.
    ctrlExt &= ~kCtrlExtLinkModeMask;
    // Type 63 is in neither group: for it, the copper and SGMII cases change nothing beyond the
    // mode field.
    const bool vz121OrVz122 = type <= 62;
    const bool vz123OrLater = type >= 64;
    auto write = [adapter](UINT32 Register, UINT32 Value) { return ToviWriteMacRegister32(adapter, Register, Value); };
    auto eecBit8Clear = [adapter] { return (_ToviReadMacReg(adapter, kEec) & kEecBit8) == 0; };
    switch (ToviLinkMode) {
        case TOVI_LINK_MODE_COPPER:
            // Bit 10 is left as read when EEC bit 8 is set; the SGMII case applies the same
            // condition.
            if (vz121OrVz122 && eecBit8Clear()) ctrlExt &= ~kCtrlExtBit10;
            break;
        case VZ10X_LINK_MODE_SGMII:
            ctrlExt |= kCtrlExtSgmii;
            if (vz121OrVz122) {
                if (eecBit8Clear()) {
                    // Two writes on purpose: the first puts out the new mode with bit 10 set, and
                    // the write at the end of the function then clears bit 6. Merging them would
                    // change both in one step.
                    ctrlExt |= kCtrlExtBit10;
                    (void)write(kCtrlExt, ctrlExt);
                    ctrlExt &= ~kCtrlExtBit6;
                }
            } else if (vz123OrLater) {
                connsw &= ~kConnswBit2;
                // The three modes differ in this pair of bits: SGMII sets 16 and clears 18, SerDes
                // sets both, 1000BASE-KX clears both.
                pcsLctl = (pcsLctl | kPcsLctlBit16) & ~kPcsLctlBit18;
                (void)write(kConnsw, connsw);
                (void)write(kPcsLctl, pcsLctl);
            }
            break;
        case TOVI_LINK_MODE_SERDES:
            // Below type 64 the mode bits stay cleared: the write below leaves copper.
            if (vz123OrLater) {
                // Both mode bits set is value 3, SerDes in kModeByCtrlExt.
                ctrlExt |= kCtrlExtLinkModeMask;
                pcsLctl |= kPcsLctlBit16 | kPcsLctlBit18;
                connsw |= kConnswBit2;
                ctrl |= kCtrlBit7;
                (void)write(kCtrl, ctrl);
                (void)write(kConnsw, connsw);
                (void)write(kPcsLctl, pcsLctl);
            }
            break;
        case VZ10X_LINK_MODE_1000BASE_KX:
            // Leaves before any write, so a refused request does not disturb the registers.
            if (!vz123OrLater) return TOVI_INVALID_PARAMETER;
            ctrlExt |= kCtrlExtKx;
            pcsLctl &= ~(kPcsLctlBit16 | kPcsLctlBit18);
            connsw &= ~kConnswBit2;
            ctrl |= kCtrlKxBits;
            (void)write(kCtrl, ctrl);
            (void)write(kConnsw, connsw);
            (void)write(kPcsLctl, pcsLctl);
            break;
        default:
            break;
    }
    // Only the status of this last write reaches the caller; those of the earlier writes are
    // dropped.
    return write(kCtrlExt, ctrlExt);
}

TOVI_SFP_TYPE _ToviVz10xGetSfpType(TOVI_ADAPTER_HANDLE Handle) {
    // Tested first because the medium says nothing about whether a module is there. MAC types
    // below 60 also end here, as the plug test answers FALSE for them.
    if (!_ToviVZ10xIsSfpModulePlugged(Handle)) return TOVI_SFP_NOT_PRESENT;
    switch (_ToviVz10xGetMediaType(Handle)) {
        case TOVI_MEDIA_COPPER:
            return TOVI_SFP_COPPER;
        case TOVI_MEDIA_FIBER:
        case TOVI_MEDIA_INTERNAL_SERDES:
            return TOVI_SFP_FIBER;
        default:
            return TOVI_SFP_UNKNOWN;
    }
}

BOOLEAN _ToviVZ10xIsSfpModulePlugged(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || !IsVz121Family(adapter->ToviMacType)) return FALSE;
    // Reports the flag as the shared code last stored it; the module is not probed here. The
    // family test above has to come first, because the flag lives in the part of the record used
    // for these types.
    return ToviVz10xSharedCode(adapter)->dev_spec._VZ121.module_plugged;
}
