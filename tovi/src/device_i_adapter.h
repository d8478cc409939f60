// The adapter: its structure, the lifecycle that turns a device location
// into a live adapter and back, the handle check, the support tests, and
// the identity, context and device helpers of the adapter API.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/device_i_slots.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

typedef struct _TOVI_ADAPTER_PRIVATE_STRUCTURE {
    TOVI_NDI_PRIVATE_FUNCTION_TABLE NdiFunctions;
} TOVI_ADAPTER_PRIVATE_STRUCTURE;

// Valid exactly while listed in Global_ToviAdapters. The core owns the
// structure and its private block; the module owns what hangs from
// AdapterInterface, the Linux side what hangs from OsDeviceDetails.
typedef struct _TOVI_ADAPTER_STRUCTURE {
    TOVI_MAC_TYPE ToviMacType;
    BOOLEAN AdapterInitialized;
    BOOLEAN AdapterStopped;
    UINT32 InitFlags;
    void* RegisterSet;
    TOVI_PHYSICAL_ADDRESS HardwarePhysicalAddress;
    void* MsixAddress;
    TOVI_PHYSICAL_ADDRESS MsixPhysicalAddress;
    UINT16 HardwareIoAddress;
    TOVI_OTP_INFORMATION OtpInfo;
    TOVI_FLASH_INFORMATION FlashInfo;
    void* AdapterInterface;
    _TOVI_DEVICE_LOCATION DeviceLocation;
    TOVI_ADAPTER_VENDOR_INFO VendorInfo;
    BOOLEAN IsPciXMode;
    TOVI_LINK_SETTINGS LinkSettings;
    void* OsDeviceDetails;
    TOVI_NDI_FUNCTION_TABLE NdiFunctions;
    TOVI_EEPROM_INFORMATION EepromInfo;
    UINT32 ResetDelay;
    void* DeviceSpecific;
    TOVI_EVENT_CALLBACK_STRUCTURE EventCallbacks[TOVI_EVENT_CALLBACK_COUNT];
    UINT32 MaxPacketSize;
    TOVI_TX_CONTROL TxControl;
    TOVI_RESOURCE_METHOD TxResourceMethod;
    TOVI_RESOURCE_METHOD RxResourceMethod;
    TOVI_PACKET_CONTEXT_INFO PacketContextInfo;
    TOVI_OFFLOAD_INFORMATION OffloadInfo;
    TOVI_TSO_INFO TsoInfo;
    TOVI_MACSEC_INFO MacSecInfo;
    TOVI_IPSEC_INFO IpSecInfo;
    TOVI_5TUPLE_INFO FiveTupleInfo;
    TOVI_RSS_INFO RssInfo;
    TOVI_STREAMAR_INFO FDInfo;
    TOVI_TIMESYNC_INFO TimesyncInfo;
    TOVI_VIRTUAL_ADAPTER VirtualAdapter;
    void* AppContext;
    BOOLEAN SkipFifoPartitionReset;
    TOVI_PCI_CSR_IO_MODE_INFORMATION PciCsrIoInfo;
    TOVI_ICSP_INFORMATION IcspInformation;
    TOVI_ADAPTER_PRIVATE_STRUCTURE* Private;
} TOVI_ADAPTER_STRUCTURE;

// ---- lifecycle ----------------------------------------------------------------------
// DeviceInfo: null, a _TOVI_DEVICE or a _PCI_DEVICE (what the caller read).
TOVI_STATUS ToviInitializeAdapter(TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle,
                                  UINT32 InitFlags);
TOVI_STATUS ToviReleaseAdapter(TOVI_ADAPTER_HANDLE Handle);
// FileName and LineNumber are the caller's position; they are not used.
BOOLEAN _ToviIsHandleValidFunc(const void* Handle, const char* FileName, UINT32 LineNumber);
#define _ToviIsHandleValid(Handle) _ToviIsHandleValidFunc((Handle), __FILE__, __LINE__)
// The adapter behind a handle the table lists; null for any other.
inline TOVI_ADAPTER_STRUCTURE* _ToviLiveAdapter(TOVI_ADAPTER_HANDLE Handle) {
    return _ToviIsHandleValid(Handle) ? static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle) : nullptr;
}
TOVI_STATUS ToviMarkAdapterNotInUse(TOVI_ADAPTER_HANDLE Handle);

// ---- support tests -------------------------------------------------------------------
BOOLEAN ToviIsSupportedDeviceLocation(TOVI_DEVICE_LOCATION* Location);
BOOLEAN ToviIsSupportedDevice(PCI_DEVICE* PciDevice);
// The first module that recognises the device; 0xFFFFFFFF for none or null.
UINT32 ToviGetDeviceFamily(TOVI_DEVICE_LOCATION* Location);

// ---- identity and context -----------------------------------------------------------
TOVI_MAC_TYPE ToviGetMacType(TOVI_ADAPTER_HANDLE Handle);
void* ToviGetAdapterInterface(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviGetToviInitFlags(TOVI_ADAPTER_HANDLE Handle, UINT32* Flags);
TOVI_STATUS ToviGetAdapterLocation(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location);
TOVI_STATUS ToviGetVendorInformation(TOVI_ADAPTER_HANDLE Handle, TOVI_ADAPTER_VENDOR_INFO* Info);
TOVI_RESOURCE_METHOD ToviGetCurrentResourceMethod(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
TOVI_TX_CONTROL* ToviGetGenericTxControlPointer(TOVI_ADAPTER_HANDLE Handle);
TOVI_TX_BUFFER* ToviGetTxBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Index);
TOVI_STATUS ToviGetPhyVendor(TOVI_ADAPTER_HANDLE Handle, UINT16* Vendor);
BOOLEAN ToviHasInterruptOccurred(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviInitializeInterrupts(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviUninitializeInterrupts(TOVI_ADAPTER_HANDLE Handle);

// These only test the handle for null: the caller passes a live handle or null.
void ToviSetAdapterAppContext(TOVI_ADAPTER_HANDLE Handle, void* Context);
void* ToviGetAdapterAppContext(TOVI_ADAPTER_HANDLE Handle);
void ToviSetSkipFifoPartitionOnReset(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Skip);
void* _ToviAllocateDeviceDmaMemory(TOVI_ADAPTER_HANDLE Handle, UINT32 Bytes, UINT32 Alignment,
                                   TOVI_PHYSICAL_ADDRESS* PhysicalAddress, const CHAR* File, UINT32 Line);
void _ToviFreeDeviceDmaMemory(TOVI_ADAPTER_HANDLE Handle, void* Address, const CHAR* File, UINT32 Line);
#define ToviAllocateDeviceDmaMemory(Handle, Bytes, Alignment, PhysicalAddress) \
    _ToviAllocateDeviceDmaMemory((Handle), (Bytes), (Alignment), (PhysicalAddress), __FILE__, __LINE__)
#define ToviFreeDeviceDmaMemory(Handle, Address) _ToviFreeDeviceDmaMemory((Handle), (Address), __FILE__, __LINE__)

// ---- device helpers ------------------------------------------------------------------
BOOLEAN ToviIsDriverlessMode(void);
BOOLEAN ToviIsEmbeddedDevice(PCI_DEVICE* PciDevice);
// Keep values: 0xFFFF for the identifiers, 0xFF for the revision.
TOVI_STATUS ToviModifyPciDeviceStructure(PCI_DEVICE* PciDevice, TOVI_ADAPTER_VENDOR_INFO* Override);
TOVI_STATUS ToviSetUpCommandRegister(TOVI_DEVICE_LOCATION* Location, BOOLEAN EnableIoSpace);
BOOLEAN ToviIsAsfDevice(void);
TOVI_STATUS ToviGetMultipleReceiveQueueConfig(void);
TOVI_STATUS ToviConfigureMultipleReceiveQueues(void);

// The source line of the last device-memory allocation traced; 0 at start.
extern UINT32 Global_DeviceDmaTraceLine;

namespace device_i_testing {
// Forgets the live adapters (without releasing them) and the line of the
// last traced device-memory allocation, as at process start.
void ResetState();
}  // namespace device_i_testing
