// Module 3's link, media and loopback operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// Takes the adapter structure rather than a handle, as does the next declaration, so the caller
// must already have resolved the handle.
TOVI_STATUS _ToviTanvoSetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
void _ToviTanvoSetupDefaultLinkSettings(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviTanvoGetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime);
TOVI_STATUS _ToviTanvoGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities);
// The mode is the return value itself, so there is no status with which to report a failure; the
// media and module type queries below share this limit.
TOVI_LINK_MODE _ToviTanvoGetLinkMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetLinkSettings(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviTanvoGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState);
TOVI_MEDIA_TYPE _ToviTanvoGetMediaType(TOVI_ADAPTER_HANDLE Handle);
TOVI_SFP_TYPE _ToviTanvoGetSfpType(TOVI_ADAPTER_HANDLE Handle);
// Two outputs go with one status; on the "Not Implemented" answer both keep the caller's values.
TOVI_STATUS _ToviTanvoGetSupportedLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes,
                                           UINT32* LinkModeCount);
TOVI_STATUS _ToviTanvoGetSupportedPhysicalLayerType(TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_LAYER_TYPE* Type);
// With no status beside it, FALSE cannot tell "unchanged" from "could not be asked".
BOOLEAN _ToviTanvoHasLinkChanged(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings,
                                TOVI_LINK_STATE* LinkState);
TOVI_STATUS _ToviTanvoSetFlowControlPauseTime(TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime);
TOVI_STATUS _ToviTanvoSetLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetLinkMode(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode);
