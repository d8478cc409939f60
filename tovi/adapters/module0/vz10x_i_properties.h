// Statistics, station address, interrupts and adapter properties of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

TOVI_STATUS ToviVz10xClearAdapterStatistics(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer, UINT32 BufferSizeInBytes);
TOVI_STATUS ToviVz10xReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress);
TOVI_STATUS ToviVz10xSetInterrupts(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS ToviVz10xToggleAdapterLed(TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
TOVI_STATUS _ToviVqt2ConfigureJumboFrames(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVqtConfigureEcc(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);
TOVI_STATUS _ToviVz10xConfigureK1(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _ToviVz10xGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetBusInfo(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseSharedFunction);
UINT32 _ToviVz10xGetFilterCount(TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type);
UINT32 _ToviVz10xGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetVfDeviceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
TOVI_STATUS _ToviVz10xReadPartNumberString(TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize);
TOVI_STATUS _ToviVz10xSetMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
