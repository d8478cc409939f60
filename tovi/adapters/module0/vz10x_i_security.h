// IPsec, Wirelok and CM-tag offloads of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

UINT32 _ToviVz10xGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetUsedSaCount(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviVz10xIsWirelokCapable(TOVI_ADAPTER_HANDLE Handle);
// Reached by the offload defaults at initialisation.
TOVI_STATUS _ToviVz10xSetupMacSecDefaults(TOVI_ADAPTER_HANDLE Handle);
