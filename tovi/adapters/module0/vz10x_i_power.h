// Energy-efficient Ethernet, wake-up, LEDs and thermal sensing of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

INT32 _ToviVz10xAccessPhyWakeupRegMemory(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Data, BOOLEAN Read,
                                         BOOLEAN UseMng);
TOVI_STATUS _ToviVz10xBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);
TOVI_STATUS _ToviVz10xClearWakeUpStatus(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32* DataPtr);
TOVI_STATUS _ToviVz10xGetEeeStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus);
TOVI_STATUS _ToviVz10xGetWakeUpStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus);
TOVI_STATUS _ToviVz10xSetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32 Data);
TOVI_STATUS _ToviVz10xSetEeeParametersDefaults(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetEeeSupport(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled);
TOVI_STATUS _ToviVz10xSetWakeUpFilters(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters);
TOVI_STATUS _ToviVz124BlinkAdapterLeds(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);
TOVI_STATUS _ToviVz124CheckOverheating(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);
TOVI_STATUS _ToviVz124GetOverheatingMitigation(TOVI_ADAPTER_HANDLE Handle,
                                               TOVI_OVH_MITIGATION_TYPES* OverheatingMitigationType);
TOVI_STATUS _ToviVz124ReadThermalData(TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA* ThermalData);
