// Module 0's virtual functions: the location test, their device records and their initialisation, and the
// physical function's SR-IOV enabling.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"

// A location the library made (its signature) whose IsVirtualDevice byte is 1.
BOOLEAN _ToviVz10xVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation);
// The VF number a VF location's 7-bit device field encodes (16 + 2 * number); below 16 it is negative (0xFFFFFFFF).
UINT32 _ToviVz10xGetVfNumber(_TOVI_DEVICE_LOCATION DeviceLocation);
// The device record of an enabled VF of a VZ122 parent: 0xC86A4002 for a location that is no VF, a parent of
// another type, a VF number the parent has not enabled or a window beyond 4 GB.
TOVI_STATUS _ToviVz10xGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviVz10xVirtInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                            TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);

// Enables 0 to 15 VFs (1 above) or disables them through the parent's SR-IOV capability at extended offset
// 0x160; a parent without it is left alone. An enable that cannot read the parent's address returns that
// status with nothing written.
TOVI_STATUS _ToviVz10xEnableVirtualDevices(TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable);
// *Count: the room in Location on input, the number of enabled VFs on output; null Location or too little room
// answers 0xC86A0002 with nothing listed.
TOVI_STATUS _ToviVz10xScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location,
                                                   UINT32* Count);

// ---- the VF adapter: its own windows and queues, the parent (PhysHandle) for the rest -----------------------------
// Each window of a VF, the register window and the MSI-X window.
inline constexpr UINT32 VZ10X_VF_WINDOW_SIZE = 0x4000;

void _ToviVz10xVirtInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xVirtInitializeSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
void _ToviVz10xVirtDetermineQueueCounts(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviVz10xVirtGetMemoryAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device, void** VirtualAddress,
                                    TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
void _ToviVz10xVirtGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
BOOLEAN _ToviVz10xVirtInitHardware(TOVI_ADAPTER_STRUCTURE* Adapter);
// Every queue becomes advanced before the rings are set up.
TOVI_STATUS _ToviVz10xVirtSetupTxRxResources(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xVirtStartAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xVirtStopAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xVirtResetAdapter(TOVI_ADAPTER_HANDLE Handle);
// Releases the parent first, then the VF's own resources and both windows.
TOVI_STATUS _ToviVz10xVirtReleaseAdapter(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xVirtCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_DEVICE_FAMILY _ToviVz10xVirtGetAdapterFamily(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xVirtGetMsixMemorySize(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xVirtGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xVirtInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xVirtSetInterrupts(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// A family later than the VZ121's.
BOOLEAN _ToviVz10xVirtIsSupportedVendorDevice(_TOVI_DEVICE* Device);

// The VF register list. An offset off the list is traced and still accessed; one above 0x3FFF is refused.
BOOLEAN _ToviVz10xVirtDoesRegisterExist(UINT32 RegisterOffset);
TOVI_STATUS _ToviVz10xVirtReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value);
TOVI_STATUS _ToviVz10xVirtWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value);
// The VF's configuration dwords 0-1023 through the parent's window (0x5B88 address, 0x5B8C data); a dword beyond
// them is refused with 1 and no access.
TOVI_STATUS _ToviVz10xVirtReadPciConfig32(TOVI_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviVz10xVirtWritePciConfig32(TOVI_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32 Value);

// Enabling also sets the VF's bit in the parent's per-VF enables and the parent's own unit enables.
TOVI_STATUS _ToviVz10xVirtSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xVirtSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _ToviVz10xVirtIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
// Any type asked for leaves every queue advanced.
TOVI_STATUS _ToviVz10xVirtSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviVz10xVirtSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviVz10xVirtSetupRxDefaultsOnQueue(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue);

TOVI_STATUS _ToviVz10xVirtGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState);
TOVI_STATUS _ToviVz10xVirtResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings,
                                    TOVI_LINK_STATE* LinkState);
TOVI_STATUS _ToviVz10xVirtGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities);
TOVI_MEDIA_TYPE _ToviVz10xVirtGetMediaType(TOVI_ADAPTER_HANDLE Handle);
// The parent's receive-address entry numbered with the VF number.
TOVI_STATUS _ToviVz10xVirtReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// TRUE for the first question of the process, on whichever VF; FALSE after.
BOOLEAN _ToviVz10xVirtHasLinkChanged(TOVI_ADAPTER_HANDLE Handle);

// A 32-bit counter into its 64-bit total, counting its wraps.
void _ToviVz10xVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Rollovers);
TOVI_STATUS _ToviVz10xVirtUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats);
TOVI_STATUS _ToviVz10xVirtGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                               UINT32 BufferSizeInBytes);

// Mailbox 0 to the parent: 501 questions 1 ms apart for a message, 500 questions 5 ms apart for the acknowledge.
TOVI_STATUS _ToviVz10xRcvVirtualFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviVz10xSendVirtualFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);

namespace vz10x_virt_testing {
// The process-wide link question is unasked again, as at process start.
void ResetLinkQuestion();
}  // namespace vz10x_virt_testing
