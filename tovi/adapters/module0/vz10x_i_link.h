// Link settings, link state, link reset, media and link modes of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// The module's link modes beside the core's own numbers (Copper 2, SerDes 4).
inline constexpr TOVI_LINK_MODE VZ10X_LINK_MODE_SGMII = 3;
inline constexpr TOVI_LINK_MODE VZ10X_LINK_MODE_1000BASE_KX = 5;

// ---- settings ---------------------------------------------------------------------------------------------------
TOVI_STATUS ToviVz10xGetLinkSettings(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings);
void _ToviVz10xSetDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
void _ToviVz10xMapLinkSettingsToShared(TOVI_LINK_SETTINGS* LinkSettings, kevra_hw* Hw);
// LoopbackMode is not the shared code's: it comes back INVALID.
void _ToviVz10xMapSharedToLinkSettings(kevra_hw* Hw, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviVz10xGetForcedSpeedDuplexSettings(kevra_hw* Hw, TOVI_LINK_SETTINGS* LinkSettings);
void _ToviVz10xSetForcedSpeedDuplexSettings(TOVI_LINK_SETTINGS* LinkSettings, kevra_hw* Hw);

// ---- state and reset --------------------------------------------------------------------------------------------
// Clears the interrupt causes (through the link-change test); the state's Size is the caller's.
TOVI_STATUS ToviVz10xGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState);
// The copper part of the link-state reader: link and speed from the PHY, for the LoopbackMode the state holds.
void _ToviVz10xReadCopperLinkState(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_STATE* LinkState);
// Either record may be null. A given settings record comes back with a LoopbackMode of NONE or INVALID as NONE.
TOVI_STATUS ToviVz10xResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings,
                               TOVI_LINK_STATE* LinkState);
TOVI_STATUS ToviVz10xResetPhy(TOVI_ADAPTER_HANDLE Handle);
// Reading the cause register clears every cause, not only the link change.
BOOLEAN ToviVz10xHasLinkChanged(TOVI_ADAPTER_HANDLE Handle);

// ---- media, capabilities, pause time ----------------------------------------------------------------------------
TOVI_MEDIA_TYPE _ToviVz10xGetMediaType(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities);
// Reaches the hardware at the next link set-up.
TOVI_STATUS ToviVz10xSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime);
TOVI_STATUS ToviVz10xGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime);

// ---- link modes (types 60 and above) and the SFP module ---------------------------------------------------------
// Room for four modes.
TOVI_STATUS _ToviVz10xGetSupportedLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes,
                                           UINT32* LinkModeCount);
TOVI_LINK_MODE _ToviVz10xGetLinkMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode);
TOVI_SFP_TYPE _ToviVz10xGetSfpType(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviVZ10xIsSfpModulePlugged(TOVI_ADAPTER_HANDLE Handle);
