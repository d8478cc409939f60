// Module 3's statistics, LED, thermal, firmware, FIFO and descriptor-cache operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

TOVI_STATUS _ToviTanvoBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);
TOVI_STATUS _ToviTanvoCheckOverheating(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);
TOVI_STATUS _ToviTanvoClearAdapterStatistics(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoClearWakeUpStatus(TOVI_ADAPTER_HANDLE Handle);
// The buffer is untyped and its size is given in bytes, so the compiler cannot check that the
// caller passed the structure the controller's variant expects.
TOVI_STATUS _ToviTanvoGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                           UINT32 BufferSizeInBytes);
// StartDword and EndDword are separate outputs under one status; read neither unless the call
// succeeded.
TOVI_STATUS _ToviTanvoGetDescriptorCacheRange(TOVI_ADAPTER_HANDLE Handle,
                                              TOVI_DESCRIPTOR_CACHE_TYPE DescriptorCacheType, UINT32* StartDword,
                                              UINT32* EndDword);
// Returns the size directly, so a zero may stand for a failed query as well as for an empty cache.
UINT32 _ToviTanvoGetDescriptorCacheSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword);
UINT32 _ToviTanvoGetFifoSize(TOVI_ADAPTER_HANDLE Handle);
// No buffer length is passed, so the callee has no means of checking the room behind Buffer; the
// caller has to guarantee it.
TOVI_STATUS _ToviTanvoGetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer);
TOVI_STATUS _ToviTanvoGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer);
TOVI_STATUS _ToviTanvoGetWakeUpStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus);
TOVI_STATUS _ToviTanvoReadPartNumber(TOVI_ADAPTER_HANDLE Handle, UINT32* PartNumber);
// Unlike the firmware version, this string comes with a size passed by pointer, which lets a value
// travel in both directions.
TOVI_STATUS _ToviTanvoReadPartNumberString(TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize);
TOVI_STATUS _ToviTanvoReadThermalData(TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA* ThermalData);
TOVI_STATUS _ToviTanvoSetWakeUpFilters(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters);
TOVI_STATUS _ToviTanvoToggleAdapterLed(TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// Shares its signature with the general statistics entry, so either one fits the same
// function-pointer type.
TOVI_STATUS _ToviTanvoVZ411GetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                                UINT32 BufferSizeInBytes);
// The FIFO entries take the position in DwordOffset, ahead of the value; both are UINT32 in the
// write, so swapping them would still compile.
TOVI_STATUS _ToviTanvoVZ411ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviTanvoVZ411WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
TOVI_STATUS _ToviTanvoVZ412GetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer);
TOVI_STATUS _ToviTanvoVZ412ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviTanvoVZ412WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data);
TOVI_STATUS _ToviVZ403GetFirmwareStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus);
// Both descriptor-cache reads have one signature and can stand in the same slot; Index selects the
// entry and the dword comes back through Value.
TOVI_STATUS _ToviVZ411ReadDescriptorCache32(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
TOVI_STATUS _ToviVZ412ReadDescriptorCache32(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
