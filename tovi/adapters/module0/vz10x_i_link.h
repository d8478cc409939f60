// Link settings, link state, link reset, media and link modes of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

TOVI_STATUS ToviVz10xGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime);
TOVI_STATUS ToviVz10xGetLinkSettings(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS ToviVz10xGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState);
BOOLEAN ToviVz10xHasLinkChanged(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings,
                               TOVI_LINK_STATE* LinkState);
TOVI_STATUS ToviVz10xResetPhy(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime);
TOVI_STATUS _ToviVz10xGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities);
TOVI_LINK_MODE _ToviVz10xGetLinkMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_MEDIA_TYPE _ToviVz10xGetMediaType(TOVI_ADAPTER_HANDLE Handle);
TOVI_SFP_TYPE _ToviVz10xGetSfpType(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetSupportedLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes,
                                           UINT32* LinkModeCount);
void _ToviVz10xMapLinkSettingsToShared(TOVI_LINK_SETTINGS* LinkSettings, kevra_hw* Hw);
void _ToviVz10xSetDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviVz10xSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode);
