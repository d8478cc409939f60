// Generic device helpers that modules install in their function tables or
// call: MSI and MSI-X discovery in configuration space, the MAC address of
// a pool or virtual function, the merge of an EEPROM image into a buffer,
// upper-casing in place, and dispatchers over function-table slots.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

// Capability identifiers searched for.
inline constexpr UINT8 TOVI_PCI_CAPABILITY_MSI = 0x05;
inline constexpr UINT8 TOVI_PCI_CAPABILITY_MSI_X = 0x11;
// Indexes above this one derive no MAC address.
inline constexpr UINT32 TOVI_MAX_DERIVED_MAC_INDEX = 254;
inline constexpr UINT32 TOVI_MAC_ADDRESS_BYTES = 6;

// The handle is the slot's caller's, live. Both answer 0 (1 for a null
// handle or output); nothing found leaves 0 and FALSE.
TOVI_STATUS _ToviGenericGetMsiCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset, BOOLEAN* Present);
// *TableBar is the raw BAR dword, with the next BAR's as its high half for a
// 64-bit BAR; an indicator that names no BAR (6, 7) gives 0.
TOVI_STATUS _ToviGenericGetMsiXCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                            TOVI_PHYSICAL_ADDRESS* TableBar, UINT32* TableOffset,
                                            UINT32* CapabilityOffset, BOOLEAN* Present);

// The base address with byte 2 raised by Index (modulo 256); 1 for an index
// above 254 or a null address.
TOVI_STATUS _ToviComputeMacAddress(UINT8* BaseAddress, UINT32 Index, UINT8* MacAddress);

// Sizes in 16-bit words. Without WriteMacAddress the buffer keeps words 0
// to 2 (the MAC address). 1 for a null handle, 0xC86A200B for a null image
// or buffer.
TOVI_STATUS _ToviGenericWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                 UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                                 UINT16* EepromImageData, UINT32 EepromImageDataSize);

// 'a' to 'z' become upper case in place; null is left.
void _ToviStrUpper(CHAR* String);

// ---- dispatchers: the handle check, then the slot --------------------------------------
// 0 for a handle that is not live or an empty slot.
UINT32 _ToviGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index);
// These answer 0xC86A2001 for a handle that is not live, 0xC86A0003 for an empty slot.
TOVI_STATUS _ToviConfigureEcc(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);
TOVI_STATUS _ToviConfigureRssForTest(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// 1 for a null output.
TOVI_STATUS _ToviGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries);
TOVI_STATUS ToviStartInterruptThrottleTimer(TOVI_ADAPTER_HANDLE Handle, UINT32 Vector, UINT32 TimerValue);
