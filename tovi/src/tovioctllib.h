// Requests to the adapter library's kernel driver through /dev/tovi.
//
// Each request is one ioctl on Global_ToviDeviceFileDescriptor: the request
// code picks a group, the block names the function and carries parameters
// and results at fixed offsets. Without a connection (descriptor -1) a
// wrapper sends nothing and answers from the preset values of its block.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

struct _PCI_DEVICE;

// ---- request codes ------------------------------------------------------
constexpr unsigned long TOVI_IOCTL_OS = 0x801;
constexpr unsigned long TOVI_IOCTL_PCI = 0x802;
constexpr unsigned long TOVI_IOCTL_INTERRUPT = 0x803;
constexpr unsigned long TOVI_IOCTL_DEVICE = 0x804;

// ---- request block --------------------------------------------------------
// The fixed head of every block; ParameterSize bytes of parameters follow
// it from offset 16, laid out per function.
typedef struct _TOVI_DRIVER_REQUEST {
    UINT64 FunctionId;
    UINT32 ParameterSize;
    UINT32 Reserved;
} TOVI_DRIVER_REQUEST;
static_assert(sizeof(_TOVI_DRIVER_REQUEST) == 16);
static_assert(offsetof(_TOVI_DRIVER_REQUEST, ParameterSize) == 8);

constexpr size_t TOVI_DRIVER_REQUEST_PARAMETERS = sizeof(_TOVI_DRIVER_REQUEST);

// Longest debug text the driver takes in one request.
constexpr size_t TOVI_DEBUG_PRINT_IOCTL_TEXT = 199;
// Length of the driver's version field.
constexpr size_t TOVI_DRIVER_VERSION_LENGTH = 32;
// Run domains the driver reports.
constexpr UINT32 TOVI_RUN_DOMAIN_BARE_METAL = 0;
constexpr UINT32 TOVI_RUN_DOMAIN_DOM0 = 1;
constexpr UINT32 TOVI_RUN_DOMAIN_DOMU = 2;
// Size of extended configuration space for the byte requests.
constexpr UINT32 TOVI_PCIEXP_BYTE_LIMIT = 4096;

// Open descriptor of /dev/tovi, -1 without a connection (set by start-up).
extern int Global_ToviDeviceFileDescriptor;

// Sends one block under `Code` when connected; the ioctl's own result is
// deliberately not looked at (the block's result fields are the answer).
// Returns TRUE when the request was sent.
BOOLEAN _ToviSendDriverRequest(unsigned long Code, void* Block);

// ---- TOVI_IOCTL_OS ------------------------------------------------------
UINT8 ToviReadPort8Ioctl(UINT16 Port);
UINT16 ToviReadPort16Ioctl(UINT16 Port);
UINT32 ToviReadPort32Ioctl(UINT16 Port);
UINT8 ToviWritePort8Ioctl(UINT16 Port, UINT8 Value);
UINT8 ToviWritePort16Ioctl(UINT16 Port, UINT16 Value);
UINT8 ToviWritePort32Ioctl(UINT16 Port, UINT32 Value);

UINT8 ToviReadRegister8Ioctl(UINT8* Address);
UINT16 ToviReadRegister16Ioctl(UINT16* Address);
UINT32 ToviReadRegister32Ioctl(UINT32* Address);
UINT8 ToviWriteRegister8Ioctl(UINT8* Address, UINT8 Value);
UINT8 ToviWriteRegister16Ioctl(UINT16* Address, UINT16 Value);
UINT8 ToviWriteRegister32Ioctl(UINT32* Address, UINT32 Value);

TOVI_STATUS ToviMmapAddressIoctl(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length);
TOVI_STATUS ToviUnmapAddressIoctl(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length);
TOVI_STATUS ToviMmapAddressExIoctl(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length, UINT64 Extra);
TOVI_STATUS ToviUnmapAddressExIoctl(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length, UINT64 Extra);

UINT64 ToviGetTimeStampIoctl(void);
void ToviDelayMicrosecondsIoctl(UINT32 Microseconds);

UINT64 ToviGetPhysicalMemoryAddressIoctl(UINT64 VirtualAddress);
UINT64 ToviGetPhysicalMemoryAddressExIoctl(UINT64 VirtualAddress);

// File and Line name the caller's source position; they are not used.
void* _ToviAllocateMemoryNonPagedIoctl(UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress, const CHAR* File,
                                       UINT32 Line);
void _ToviFreeMemoryNonPagedIoctl(void* Address);
void* _ToviAllocateMemoryNonPagedExIoctl(UINT32 ByteCount, UINT32 Alignment, UINT64 Extra, UINT64* PhysicalAddress);
void _ToviFreeMemoryNonPagedExIoctl(void* Address, UINT64 Extra);

UINT32 ToviAtomicIncrement32Ioctl(UINT32* Address);
UINT32 ToviAtomicDecrement32Ioctl(UINT32* Address);
UINT32 ToviAtomicTestSet32Ioctl(UINT32* Address, UINT32 A, UINT32 B);

// Sends at most the first 199 characters of Text.
TOVI_STATUS ToviDebugPrintIoctl(const CHAR* Text);
void _ToviEnableDebugPrintIoctl(BOOLEAN Enable);

// The first argument is the destination and is returned.
void* ToviKMemsetIoctl(void* Destination, UINT32 Value, UINT64 Length);
void* ToviKtoUMemcpyIoctl(void* Destination, const void* Source, UINT64 Length);
void* ToviKtoKMemcpyIoctl(void* Destination, const void* Source, UINT64 Length);
void* ToviUtoKMemcpyIoctl(void* Destination, const void* Source, UINT64 Length);

// ---- TOVI_IOCTL_PCI -----------------------------------------------------
UINT16 _ToviReadPciDeviceCountIoctl(void);
TOVI_STATUS _ToviReadPciDeviceIoctl(_TOVI_DEVICE_LOCATION* List, UINT16* Count);
// Config receives the 256-byte configuration header.
TOVI_STATUS _ToviFillPciConfigSpecIoctl(_TOVI_DEVICE_LOCATION Location, _PCI_DEVICE* Config, UINT32 Count);
TOVI_STATUS _ToviOSReadPciConfig32Ioctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviOSWritePciConfig32Ioctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS _ToviOSWritePciConfigVariableIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask,
                                               UINT32 Value);

// ---- TOVI_IOCTL_INTERRUPT -----------------------------------------------
// Both name the adapter's kernel-mode context; 1 without the driver.
TOVI_STATUS _ToviEnableInterruptsIoctl(void* KernelModeContext);
TOVI_STATUS _ToviDisableInterruptsIoctl(void* KernelModeContext);

// ---- TOVI_IOCTL_DEVICE --------------------------------------------------
constexpr UINT32 TOVI_DEVICE_RESOURCE_COUNT = 6;
constexpr UINT64 TOVI_DEVICE_REQUEST_RESOURCES = 3;  // claim, enable and report
constexpr UINT64 TOVI_DEVICE_RELEASE_RESOURCES = 4;
constexpr UINT64 TOVI_DEVICE_FILL_RESOURCES = 8;  // report only

BOOLEAN _ToviIsAdapterInUse(_TOVI_DEVICE_LOCATION Location);
// TRUE when the driver changed the mark.
BOOLEAN _ToviMarkAdapterInUse(TOVI_ADAPTER_HANDLE Adapter, _TOVI_DEVICE_LOCATION Location, BOOLEAN InUse);

// FunctionId is TOVI_DEVICE_REQUEST_RESOURCES or TOVI_DEVICE_FILL_RESOURCES
// (anything else: 1). Resources receives 6 entries and KernelDevice the
// driver's handle of the device; either may be null.
TOVI_STATUS _ToviDeviceResourceIoctl(UINT64 FunctionId, _TOVI_DEVICE_LOCATION Location, _TOVI_IO_RESOURCE* Resources,
                                     UINT64* KernelDevice);
void _ToviReleaseDeviceResourceIoctl(_TOVI_DEVICE_LOCATION Location, UINT64 KernelDevice);

UINT32 _ToviDriverGetReferenceCount(void);
void _ToviDriverIncrementReferenceCount(void);
void _ToviDriverDecrementReferenceCount(void);

// Version receives the driver's version, at most 31 characters and always
// terminated (a buffer of TOVI_DRIVER_VERSION_LENGTH characters).
TOVI_STATUS ToviGetDriverVersion(CHAR* Version);

void* _ToviAllocateMemoryNonPagedPciIoctl(void* KernelDevice, UINT32 ByteCount, UINT32 Alignment,
                                          UINT64* PhysicalAddress, const CHAR* File, UINT32 Line);
void _ToviFreeMemoryNonPagedPciIoctl(void* KernelDevice, void* Address, UINT64 PhysicalAddress, UINT32 ByteCount);

// Offsets of 4096 and above are refused with 1.
TOVI_STATUS _ToviOsReadPciExByteIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Offset, UINT8* Value);
TOVI_STATUS _ToviOsWritePciExByteIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Offset, UINT8 Value);

TOVI_STATUS ToviGetOsRunDomain(UINT32* Domain);
