// PCI Express extended configuration space: dword, byte and range access,
// capabilities, the listing of PCI Express devices, the store of whole
// configuration spaces kept for writing back after a slot power cycle, the
// hot-plug controls of the slot above a device, and access through the
// memory-mapped configuration window.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

constexpr UINT32 TOVI_PCIEXP_CONFIG_SPACE_SIZE = 4096;
constexpr UINT32 TOVI_PCIEXP_CONFIG_DWORDS = TOVI_PCIEXP_CONFIG_SPACE_SIZE / 4;
constexpr UINT32 TOVI_PCIEXP_CONFIG_STORE_SIZE = 32;
constexpr UINT32 TOVI_PCIEXP_SAVED_LOCATIONS = 32;

constexpr UINT8 TOVI_PCIEXP_CAPABILITY_ID = 0x10;
// A capability walk longer than this is a cycle.
constexpr UINT32 TOVI_PCIEXP_CAPABILITY_WALK_LIMIT = 1024;
// Bus numbers are eight bits, so no hierarchy is deeper than this.
constexpr UINT32 TOVI_PCIEXP_HIERARCHY_LIMIT = 256;

// Free while the image's first dword (vendor and device id) is 0.
typedef struct _TOVI_PCIEXP_CONFIG_STORE_ENTRY {
    _TOVI_DEVICE_LOCATION DeviceLocation;
    UINT8 ConfigSpace[TOVI_PCIEXP_CONFIG_SPACE_SIZE];
} TOVI_PCIEXP_CONFIG_STORE_ENTRY;
static_assert(sizeof(_TOVI_PCIEXP_CONFIG_STORE_ENTRY) == 4112);
static_assert(offsetof(_TOVI_PCIEXP_CONFIG_STORE_ENTRY, ConfigSpace) == 16);

extern _TOVI_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[TOVI_PCIEXP_CONFIG_STORE_SIZE];

// Locations whose configuration a saving power-off stored, from the device
// up to the bridge below the hot-plug slot.
extern _TOVI_DEVICE_LOCATION Global_SavedDeviceLocations[TOVI_PCIEXP_SAVED_LOCATIONS];
extern UINT32 Global_SavedDeviceLocationMaxIndex;

// The first 28 bytes of the PCI Express capability, which the hot-plug
// operations read and write as one block.
#pragma pack(push, 1)
typedef struct _TOVI_PCIEXP_CAPABILITY_REGISTERS {
    UINT8 CapabilityId;
    UINT8 NextPointer;
    UINT16 Capabilities;
    UINT32 DeviceCapabilities;
    UINT16 DeviceControl;
    UINT16 DeviceStatus;
    UINT32 LinkCapabilities;
    UINT16 LinkControl;
    UINT16 LinkStatus;
    UINT32 SlotCapabilities;
    UINT16 SlotControl;
    UINT16 SlotStatus;
} TOVI_PCIEXP_CAPABILITY_REGISTERS;
#pragma pack(pop)
static_assert(sizeof(_TOVI_PCIEXP_CAPABILITY_REGISTERS) == 28);
static_assert(offsetof(_TOVI_PCIEXP_CAPABILITY_REGISTERS, DeviceControl) == 8);
static_assert(offsetof(_TOVI_PCIEXP_CAPABILITY_REGISTERS, SlotCapabilities) == 20);
static_assert(offsetof(_TOVI_PCIEXP_CAPABILITY_REGISTERS, SlotControl) == 24);
static_assert(offsetof(_TOVI_PCIEXP_CAPABILITY_REGISTERS, SlotStatus) == 26);

constexpr UINT32 TOVI_PCIEXP_DEVCTL_PAYLOAD_MASK = 0x7u << 5;
constexpr UINT32 TOVI_PCIEXP_SLOTCAP_POWER_CONTROLLER = 1u << 1;
constexpr UINT32 TOVI_PCIEXP_SLOTCAP_POWER_INDICATOR = 1u << 4;
constexpr UINT32 TOVI_PCIEXP_SLOTCAP_HOT_PLUG_CAPABLE = 1u << 6;
constexpr UINT32 TOVI_PCIEXP_SLOTCAP_PHYSICAL_SLOT_SHIFT = 19;
constexpr UINT16 TOVI_PCIEXP_SLOTCTL_HOT_PLUG_INTERRUPT = 1u << 5;
constexpr UINT16 TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_MASK = 0x3u << 8;
constexpr UINT16 TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_BLINK = 0x2u << 8;
constexpr UINT16 TOVI_PCIEXP_SLOTCTL_POWER_INDICATOR_OFF = 0x3u << 8;
constexpr UINT16 TOVI_PCIEXP_SLOTCTL_POWER_OFF = 1u << 10;
constexpr UINT16 TOVI_PCIEXP_SLOTSTS_PRESENCE_DETECT = 1u << 6;

// Waits of the hot-plug operations, in milliseconds.
constexpr UINT32 TOVI_PCIEXP_HOT_PLUG_SETTLE_MS = 500;
constexpr UINT32 TOVI_PCIEXP_POWER_OFF_WAIT_MS = 200;
constexpr UINT32 TOVI_PCIEXP_POWER_ON_WAIT_MS = 1000;
constexpr UINT32 TOVI_PCIEXP_RESTORE_WAIT_MS = 1000;
constexpr UINT32 TOVI_PCIEXP_LED_BLINK_MS = 10000;

// ---- dwords, bytes, ranges ------------------------------------------------
// Dwords go the way of conventional configuration space, with indexes up
// to 1023; single bytes go to the driver only.
TOVI_STATUS _ToviOSReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviOSWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS ToviReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS ToviWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS ToviReadPciExConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32* Value);
// The status of the last write made.
TOVI_STATUS ToviWritePciExConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask, UINT32 Value);
TOVI_STATUS ToviWritePciExConfig8(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT8 Value);
TOVI_STATUS ToviWritePciExConfig16(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT16 Value);

// Whole dwords from ByteOffset, then the remaining bytes one by one. A
// range must lie inside the 4096 bytes, and one of 4 bytes or more must
// start on a dword; the first failing access ends it with its status.
TOVI_STATUS ToviReadPciExConfigspace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount, void* Buffer);
TOVI_STATUS ToviWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                      const UINT8* Data);
TOVI_STATUS _ToviOsReadPciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                        void* Buffer);
TOVI_STATUS _ToviOsWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                         const UINT8* Data);

// DwordCount dwords (1 to 1024) from dword 0, substitution applied; the
// status of the last read.
TOVI_STATUS ToviGetPciExDeviceInformation(_TOVI_DEVICE_LOCATION Location, UINT32* Buffer, UINT32 DwordCount);

// ---- capabilities ----------------------------------------------------------
UINT8* ToviFindPciExCapability(_PCI_DEVICE* Config, UINT8 CapabilityId, UINT32* Offset);
// 0 when found; 0xC86A4008 for a list without it, also for one that does
// not end within TOVI_PCIEXP_CAPABILITY_WALK_LIMIT steps.
TOVI_STATUS ToviHasPciExCapability(_TOVI_DEVICE_LOCATION* Location, UINT8 CapabilityId, UINT32* Offset);
// 0 for a device with a PCI Express capability.
TOVI_STATUS ToviIsPciExAdapter(_TOVI_DEVICE_LOCATION* Location);
BOOLEAN _ToviIsMultiFunctionDevice(_TOVI_DEVICE_LOCATION Location);
// The memory-mapped configuration window's base.
TOVI_STATUS ToviGetPciExpressBaseAddress(UINT32* Address);

// ---- listing (segment 0) ------------------------------------------------------
// As ToviScanPciBus: without a list *Count becomes the number of devices
// and the answer is 0xC86A0002; with one *Count is its capacity.
TOVI_STATUS ToviScanPciExBus(_TOVI_DEVICE_LOCATION* List, UINT32* Count);
UINT16 _ToviReadPciExDeviceCount(void);
// *Count: the capacity of List on input (ignored for a null list), the
// number found on output.
TOVI_STATUS _ToviReadPciExDevice(_TOVI_DEVICE_LOCATION* List, UINT16* Count);

// ---- store and restore, payload --------------------------------------------------
// The entry holding the device (IsNew FALSE) or the first free one (IsNew
// TRUE); -1 with IsNew untouched when neither exists.
INT32 _ToviFindStorageForConfigSpace(_TOVI_DEVICE_LOCATION Location, BOOLEAN* IsNew);
// Every implemented function of a multi-function device is stored.
TOVI_STATUS _ToviStoreConfigSpace(_TOVI_DEVICE_LOCATION Location);
TOVI_STATUS _ToviRestoreConfigSpace(_TOVI_DEVICE_LOCATION Location);
// Gives the device and its parent bridge the smaller of their maximum
// payload sizes.
TOVI_STATUS _ToviInitializePciExConfig(_TOVI_DEVICE_LOCATION* Location);

// ---- hot plug ------------------------------------------------------------------------
// Registers buffers hold a TOVI_PCIEXP_CAPABILITY_REGISTERS.
TOVI_STATUS ToviGetPciExpParentBridge(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge);
TOVI_STATUS FindHotPlugDevice(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge, void* Registers,
                              UINT32* CapabilityOffset, BOOLEAN Save);
TOVI_STATUS ToviInitHotPlug(_TOVI_DEVICE_LOCATION Location);
TOVI_STATUS ToviPowerOnSlot(_TOVI_DEVICE_LOCATION Location, BOOLEAN Restore);
TOVI_STATUS ToviPowerOffSlot(_TOVI_DEVICE_LOCATION Location, BOOLEAN Save);
TOVI_STATUS ToviFindVirtualBridgeAssociatedWithTheSlot(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Bridge);
// BridgeSlot receives the bridge location's first four bytes.
TOVI_STATUS ToviGetPciExpCapRegSetOfVBridge(_TOVI_DEVICE_LOCATION* Location, BOOLEAN SkipCheck, void* Registers,
                                            UINT32* BridgeSlot, UINT32* CapabilityOffset);
TOVI_STATUS ToviFlashSlotLeds(_TOVI_DEVICE_LOCATION* Location);
// 0xFFFFFFFF when the slot's registers cannot be read.
UINT32 ToviGetPhysicalSlotNumber(_TOVI_DEVICE_LOCATION* Location);
BOOLEAN ToviIsHotplugCapable(_TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE_LOCATION* Parent);
BOOLEAN ToviIsCardPresent(_TOVI_DEVICE_LOCATION* Location);

// ---- the memory-mapped configuration window -------------------------------------------
TOVI_STATUS _ToviGenericReadPciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value);
TOVI_STATUS _ToviGenericWritePciExConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value);
TOVI_STATUS _ToviGenericReadPciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                             void* Buffer);
TOVI_STATUS _ToviGenericWritePciExConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT32 ByteCount,
                                              const void* Data);
