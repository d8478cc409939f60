// Loopback, mPHY modes, line loopback and the PHY scripts of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

TOVI_STATUS TovIVz10xReadMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32* Value);
TOVI_STATUS ToviVz10xWriteMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32 Value);
TOVI_STATUS _ToviVz10xSetLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetMphyGbeMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetMphyKroltMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetMphyLoopbackInKroltMode(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xPhyInitScripts(TOVI_ADAPTER_HANDLE Handle);
// The one way into a loopback mode; may rewrite the settings' AutoNegEnabled, ForcedSpeedDuplex and LoopbackMode.
BOOLEAN _ToviVz10xSetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviVz10xGetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LOOPBACK_MODE* LoopbackMode,
                                      TOVI_MEDIA_TYPE MediaType);
