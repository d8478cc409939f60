// PCI configuration space of a device named by a location: dword reads and
// writes (through the kernel driver, or the sysfs `config` file in
// driverless mode), the capability list, and the listing of the machine's
// PCI functions.
//
// Dword indexes count 32-bit words from the start of configuration space;
// a byte mask has bit n for byte n of the dword.
#pragma once

#include "common/zelm_types.h"
#include "machine/seam_io.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// The sysfs folder of the machine's PCI functions, the name of one
// function's folder in it (segment, bus, device, function), and the files
// of that folder the library uses.
inline constexpr const CHAR* TOVI_SYSFS_PCI_DEVICES = machine::kSysfsPciDevices;
inline constexpr const CHAR* TOVI_SYSFS_PCI_FUNCTION = "%04x:%02x:%02x.%x";
inline constexpr const CHAR* TOVI_SYSFS_PCI_CONFIG = "config";
inline constexpr const CHAR* TOVI_SYSFS_PCI_ENABLE = "enable";
// The widest segment a location names: functions of wider domains are not listed.
inline constexpr UINT32 TOVI_PCI_MAX_SEGMENT = 0xFF;

// Capability identifiers the library looks for.
inline constexpr UINT8 TOVI_PCI_CAPABILITY_PCIX = 0x07;
inline constexpr UINT8 TOVI_PCI_CAPABILITY_PCI_EXPRESS = 0x10;
// A walk of the capability list gives up after this many entries: a
// 256-byte space holds at most 48 four-byte-aligned capabilities past the
// header, so a longer walk is a cycle.
inline constexpr UINT32 TOVI_PCI_CAPABILITY_WALK_LIMIT = 48;

// Attempts of a bus scan that finds no device.
inline constexpr UINT32 TOVI_PCI_SCAN_ATTEMPTS = 5;
// Segments the driver-mode probe covers.
inline constexpr UINT32 TOVI_PCI_PROBE_SEGMENTS = 15;

// ---- reads and writes ----------------------------------------------------
// 1 for a null value or an index of 64 or more.
TOVI_STATUS ToviReadPciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
// As ToviReadPciConfig32; a successful read keeps only the masked bytes.
TOVI_STATUS ToviReadPciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32* Value);
// Writes go to the driver only: without a connection they change nothing
// and answer 0 (the adapter modules rely on that answer).
TOVI_STATUS ToviWritePciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS ToviWritePciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32 Value);
// One aligned 16-bit register: 1 for an odd offset or one above 254.
TOVI_STATUS _ToviWritePciConfig16(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT16 Value);

// DwordCount dwords (1 to 64) from dword 0, substitution applied.
TOVI_STATUS ToviGetPciDeviceInformation(_TOVI_DEVICE_LOCATION Location, _PCI_DEVICE* Config, UINT32 DwordCount);

// ---- capabilities ----------------------------------------------------------
// The capability's first byte inside the image, or null (also for a list
// that does not end within TOVI_PCI_CAPABILITY_WALK_LIMIT entries).
UINT8* ToviFindPciCapability(_PCI_DEVICE* Config, UINT8 CapabilityId, UINT32* Offset);
BOOLEAN ToviHasPciCapability(_TOVI_DEVICE_LOCATION* Location, UINT8 CapabilityId, UINT32* Offset);
BOOLEAN ToviIsPcixAdapter(_TOVI_DEVICE_LOCATION* Location);

// ---- listing ------------------------------------------------------------------
// Without a list: *Count becomes the number of functions and the answer is
// 0xC86A0002. With one: *Count is its capacity and is left as it is.
TOVI_STATUS ToviScanPciBus(_TOVI_DEVICE_LOCATION* List, UINT32* Count);
// The scan behind both bus scans, so that they retry and answer alike:
// Read is tried again while it finds nothing.
using ToviBusReader = TOVI_STATUS (*)(_TOVI_DEVICE_LOCATION* List, UINT16* Count);
TOVI_STATUS _ToviScanBusRetrying(ToviBusReader Read, _TOVI_DEVICE_LOCATION* List, UINT32* Count);

// ---- the platform side ---------------------------------------------------------
TOVI_STATUS _ToviOSReadPciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviOSReadPciConfig32Sysfs(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviOSReadPciConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 DwordCount, UINT32* Buffer);
TOVI_STATUS _ToviOSReadPciConfigSpaceSysfs(_TOVI_DEVICE_LOCATION Location, UINT32 DwordCount, UINT32* Buffer);
// Buffer holds at least DwordCount (1 to 64) dwords.
TOVI_STATUS _ToviFillPciConfigSpec(_TOVI_DEVICE_LOCATION Location, UINT32* Buffer, UINT32 DwordCount);
TOVI_STATUS _ToviOSWritePciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS _ToviOSWritePciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask, UINT32 Value);

// *Count: the capacity of List on input (ignored for a null list), the
// number of functions found on output. Entries get their first four bytes
// (bus, device and function, 0, segment); their other bytes stay. The sysfs
// listing leaves out (with a debug line) functions whose domain a location
// cannot name, and counts as it lists.
TOVI_STATUS _ToviReadPciDevice(_TOVI_DEVICE_LOCATION* List, UINT16* Count);
UINT16 _ToviReadPciDeviceCount(void);
TOVI_STATUS _ToviReadPciDeviceScanPci(_TOVI_DEVICE_LOCATION* List, UINT16* Count);
TOVI_STATUS _ToviReadPciDeviceSysfs(_TOVI_DEVICE_LOCATION* List, UINT16* Count);

// The sysfs `enable` switch; both answer 0 whatever happens.
TOVI_STATUS _ToviOsPciDeviceEnableSysfs(_TOVI_DEVICE_LOCATION Location);
TOVI_STATUS _ToviOsPciDeviceDisableSysfs(_TOVI_DEVICE_LOCATION Location);
