// The Linux side of opening and closing one adapter: its operating-system
// context, the driver's in-use mark, taking the device from its network
// driver (its interface down) and giving it back, the device's resources,
// the kernel-mode context the driver reads, the adapter's DMA memory and
// interrupts, the network interface of a device, and the iSCSI boot test.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovicodes.h"

// Kept in the adapter's OsDeviceDetails.
typedef struct _TOVI_DEVICE_CONTEXT {
    BOOLEAN BaseDriverDown;  // this library took the interface down
    BOOLEAN AdapterInUse;    // marked in use in the driver by this adapter
    void* KernelModeContext;
    void* KernelDevice;  // the driver's handle of the device
} TOVI_DEVICE_CONTEXT;
static_assert(sizeof(_TOVI_DEVICE_CONTEXT) == 24);
static_assert(offsetof(_TOVI_DEVICE_CONTEXT, AdapterInUse) == 1);
static_assert(offsetof(_TOVI_DEVICE_CONTEXT, KernelModeContext) == 8);
static_assert(offsetof(_TOVI_DEVICE_CONTEXT, KernelDevice) == 16);

// Non-paged memory the driver reads.
typedef struct _TOVI_KERNEL_MODE_CONTEXT {
    UINT32 Signature;
    UINT8 InterruptOccurred;  // set by the driver
    void* RegisterSet;
    UINT32 InterruptLine;
    UINT32 AdapterType;  // low 32 bits of ToviMacType
} TOVI_KERNEL_MODE_CONTEXT;
static_assert(sizeof(_TOVI_KERNEL_MODE_CONTEXT) == 24);
static_assert(offsetof(_TOVI_KERNEL_MODE_CONTEXT, InterruptOccurred) == 4);
static_assert(offsetof(_TOVI_KERNEL_MODE_CONTEXT, RegisterSet) == 8);
static_assert(offsetof(_TOVI_KERNEL_MODE_CONTEXT, InterruptLine) == 16);
static_assert(offsetof(_TOVI_KERNEL_MODE_CONTEXT, AdapterType) == 20);

inline constexpr UINT32 TOVI_KERNEL_MODE_CONTEXT_SIGNATURE = 0xA5BABA5A;

// Network interfaces, and the program that sets their flags when the
// interface requests fail (run directly, with the name and "up" or "down").
inline constexpr const CHAR* TOVI_SYSFS_CLASS_NET = "/sys/class/net";
inline constexpr const CHAR* TOVI_INTERFACE_PROGRAM = "/sbin/ifconfig";
// IFNAMSIZ: at most 15 characters and the terminator.
inline constexpr UINT32 TOVI_INTERFACE_NAME_SIZE = 16;
// Names tried when /sys/class/net is missing: eth0 to eth127.
inline constexpr UINT32 TOVI_FALLBACK_INTERFACE_COUNT = 128;

// The low memory scanned for an iBFT, in 16-byte steps.
inline constexpr UINT64 TOVI_IBFT_SCAN_BASE = 0xA0000;
inline constexpr UINT32 TOVI_IBFT_SCAN_LENGTH = 0x60000;
inline constexpr UINT32 TOVI_IBFT_SCAN_STEP = 16;
inline constexpr UINT32 TOVI_IBFT_LAST_OFFSET = 0x5FE29;

TOVI_STATUS _ToviInitializeAdapterOs(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device,
                                     TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
TOVI_STATUS _ToviPostInitializeAdapterOs(TOVI_ADAPTER_STRUCTURE* Adapter);
// Always 0; each step runs whatever the one before answered.
TOVI_STATUS _ToviReleaseAdapterOs(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviFillDeviceContext(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                   TOVI_DEVICE_CONTEXT* Context);
TOVI_STATUS _ToviFillDeviceResourceIoctl(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                         _TOVI_DEVICE* Device);
TOVI_STATUS _ToviRequestDeviceResourceIoctl(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                            _TOVI_DEVICE* Device);

TOVI_STATUS _ToviUnloadDeviceDriverOs(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviReloadDeviceDriverOs(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviUpLinuxDriver(const CHAR* Interface);
TOVI_STATUS _ToviDownLinuxDriver(const CHAR* Interface);
BOOLEAN _ToviIsLinuxDriverUp(const CHAR* Interface);

// Interface, when not null, holds TOVI_INTERFACE_NAME_SIZE characters.
TOVI_STATUS _ToviScanDevicesForMatchingLocation(_TOVI_DEVICE_LOCATION Location, CHAR* Interface);
TOVI_STATUS _ToviGetDeviceFromName(const CHAR* Interface, int Socket, _TOVI_DEVICE_LOCATION* Location);
UINT64 _ToviLinuxAsciiToHex(const CHAR* Text);
TOVI_STATUS ToviGetDeviceConnectionName(_TOVI_DEVICE_LOCATION* Location, CHAR* Name, UINT32* Length);

void* _ToviAllocateMemoryNonPagedOs(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 ByteCount, UINT32 Alignment,
                                    UINT64* PhysicalAddress);
void _ToviFreeMemoryNonPagedOs(TOVI_ADAPTER_STRUCTURE* Adapter, void* Address);
TOVI_STATUS _ToviInitializeInterruptsOs(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviUninitializeInterruptsOs(TOVI_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _ToviHasInterruptOccurredOs(TOVI_ADAPTER_STRUCTURE* Adapter);

BOOLEAN _LinuxToviIsAdapterIscsiBoot(_TOVI_DEVICE_LOCATION* Location);
