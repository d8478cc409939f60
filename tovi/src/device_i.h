// Device locations, device records, configuration headers, I/O resources,
// the device-id substitution table and the adapter handle table of the
// adapter library.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/tovicodes.h"

// ---- device locations ----------------------------------------------------
typedef struct _PCI_SLOT_ID {
    UINT32 Bus : 8;
    UINT32 Device : 5;
    UINT32 Function : 3;
    UINT32 Dword : 6;
    UINT32 _Byte : 2;
    UINT32 Segment : 8;
} PCI_SLOT_ID;

typedef struct _PCI_EXPRESS_SLOT_ID {
    UINT32 Bus : 8;
    UINT32 Device : 5;
    UINT32 Function : 3;
    UINT32 Dword : 10;
    UINT32 _Byte : 2;
    UINT32 Reserved : 4;
} PCI_EXPRESS_SLOT_ID;

typedef struct _VF_PCI_SLOT_ID {
    UINT32 Bus : 8;
    UINT32 Device : 7;
    UINT32 Function : 1;
    UINT32 Dword : 10;
    UINT32 _Byte : 2;
    UINT32 Reserved : 4;
} VF_PCI_SLOT_ID;

typedef union _VF_SLOT_ID {
    struct {
        UINT32 SlotId;
        UINT32 ReservedForSignature;
        UINT32 ParentSlotId;
        UINT16 SupportedModule;
        BOOLEAN IsVirtualDevice;
        UINT8 Pad;
    };
    struct {
        VF_PCI_SLOT_ID vf_slot_id;
        UINT32 VfReservedForSignature;
        PCI_EXPRESS_SLOT_ID ParentDevice;
    };
} VF_SLOT_ID;

typedef struct _CARDBUS_SLOT_ID {
    UINT32 _Byte : 2;
    UINT32 Dword : 6;
    UINT32 Function : 3;
    UINT32 Device : 5;
    UINT32 Bus : 8;
    UINT32 Reserved : 7;
    UINT32 Enable : 1;
} CARDBUS_SLOT_ID;

typedef struct _TOVI_OS_SLOT_ID {
    PCI_SLOT_ID Pci;
    UINT32 Signature;
} TOVI_OS_SLOT_ID;

typedef union _TOVI_DEVICE_LOCATION {
    PCI_SLOT_ID Pci;
    PCI_EXPRESS_SLOT_ID PciExpress;
    VF_SLOT_ID Vf;
    CARDBUS_SLOT_ID Cardbus;
    TOVI_OS_SLOT_ID OsDeviceLocation;
    UINT64 Reserved;
} TOVI_DEVICE_LOCATION;

static_assert(sizeof(PCI_SLOT_ID) == 4);
static_assert(sizeof(PCI_EXPRESS_SLOT_ID) == 4);
static_assert(sizeof(CARDBUS_SLOT_ID) == 4);
static_assert(sizeof(VF_SLOT_ID) == 16);
static_assert(sizeof(TOVI_OS_SLOT_ID) == 8);
static_assert(sizeof(_TOVI_DEVICE_LOCATION) == 16);
static_assert(offsetof(VF_SLOT_ID, ParentSlotId) == 8);
static_assert(offsetof(VF_SLOT_ID, SupportedModule) == 12);
static_assert(offsetof(VF_SLOT_ID, IsVirtualDevice) == 14);
static_assert(offsetof(TOVI_OS_SLOT_ID, Signature) == 4);

// ---- I/O resources -----------------------------------------------------
constexpr UINT32 TOVI_IO_TYPE_UNUSED = 0;
constexpr UINT32 TOVI_IO_TYPE_IO = 1;
constexpr UINT32 TOVI_IO_TYPE_MEM = 2;

#pragma pack(push, 1)
typedef struct _TOVI_IO_RESOURCE {
    UINT32 Type;
    UINT64 MemoryAddress;
} TOVI_IO_RESOURCE;
#pragma pack(pop)
static_assert(sizeof(_TOVI_IO_RESOURCE) == 12);
static_assert(offsetof(_TOVI_IO_RESOURCE, MemoryAddress) == 4);

// ---- kinds of location ------------------------------------------------------
// Second dword of an operating-system location; also the first dword of a
// filled device record.
constexpr UINT32 TOVI_DEVICE_SIGNATURE = 0xA55A5AA5;
// Modules that understand virtual-function locations.
constexpr UINT16 TOVI_VF_MODULE_GIGABIT = 0;
constexpr UINT16 TOVI_VF_MODULE_10GIGABIT = 3;

// Vendor identifier of the RDMA-capable 10-gigabit family, which device
// records keep through a substitution.
constexpr UINT16 TOVI_SECOND_VENDOR_ID = 0x1F3B;

// ---- device record -----------------------------------------------------------
using TOVI_DEVICE_CLASS = UINT32;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_LEGACY = 0;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_STORAGE = 1;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_NETWORK = 2;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_DISPLAY = 3;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_MULTIMEDIA = 4;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_MEMORY_CONTROLLER = 5;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_BRIDGE_DEVICES = 6;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_SIMPLE_COMMUNICATION = 7;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_SYSTEM = 8;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_USB = 9;
constexpr TOVI_DEVICE_CLASS TOVI_CLASS_UNKNOWN = 255;

constexpr UINT32 TOVI_MAX_IO_RESOURCES = 6;

#pragma pack(push, 1)
typedef struct _TOVI_INTERRUPT_INFO {
    BOOLEAN Valid;
    UINT32 Irq;
    UINT32 Vector;
    UINT32 Trigger;
    UINT32 Affinity;
    UINT32 Mode;
    UINT64 Reserved;
} TOVI_INTERRUPT_INFO;

typedef struct _TOVI_DEVICE {
    UINT32 Signature;
    UINT16 VendorId;
    UINT16 DeviceId;
    UINT16 SubSystemId;
    UINT16 SubVendorId;
    UINT8 RevisionId;
    TOVI_DEVICE_CLASS Class;
    UINT8 SubClass;
    UINT32 ResourceCount;
    _TOVI_IO_RESOURCE IoResource[TOVI_MAX_IO_RESOURCES];
    _TOVI_INTERRUPT_INFO InterruptInfo;
    _TOVI_DEVICE_LOCATION DeviceLocation;
    BOOLEAN DeviceIsOsConfigured;
} TOVI_DEVICE;
#pragma pack(pop)
static_assert(sizeof(_TOVI_INTERRUPT_INFO) == 29);
static_assert(sizeof(_TOVI_DEVICE) == 140);
static_assert(offsetof(_TOVI_DEVICE, VendorId) == 4);
static_assert(offsetof(_TOVI_DEVICE, DeviceId) == 6);
static_assert(offsetof(_TOVI_DEVICE, SubSystemId) == 8);
static_assert(offsetof(_TOVI_DEVICE, SubVendorId) == 10);
static_assert(offsetof(_TOVI_DEVICE, RevisionId) == 12);
static_assert(offsetof(_TOVI_DEVICE, Class) == 13);
static_assert(offsetof(_TOVI_DEVICE, SubClass) == 17);
static_assert(offsetof(_TOVI_DEVICE, ResourceCount) == 18);
static_assert(offsetof(_TOVI_DEVICE, IoResource) == 22);
static_assert(offsetof(_TOVI_DEVICE, InterruptInfo) == 94);
static_assert(offsetof(_TOVI_DEVICE, DeviceLocation) == 123);
static_assert(offsetof(_TOVI_DEVICE, DeviceIsOsConfigured) == 139);

// ---- configuration header ------------------------------------------------------
constexpr UINT32 TOVI_PCI_CONFIG_DWORDS = 64;
// Dwords that a device record is filled from.
constexpr UINT32 TOVI_PCI_HEADER_DWORDS = 16;

typedef struct _PCI_DEVICE {
    UINT16 VendorId;
    UINT16 DeviceId;
    UINT16 CommandRegister;
    UINT16 StatusRegister;
    UINT8 RevisionId;
    UINT8 ProgIf;
    UINT8 SubclassCode;
    UINT8 ClassCode;
    UINT8 CacheLineSize;
    UINT8 LatencyTimer;
    UINT8 HeaderType;
    UINT8 Bist;
    UINT32 Bar0;
    UINT32 Bar1;
    UINT32 Bar2;
    UINT32 Bar3;
    UINT32 Bar4;
    UINT32 Bar5;
    UINT32 CardBusCisPointer;
    UINT16 SubsystemVendorId;
    UINT16 SubsystemId;
    UINT32 ExpansionRomBaseAddress;
    UINT8 CapabilitiesPointer;
    UINT8 Reserved[3];
    UINT32 Reserved2;
    UINT8 InterruptLine;
    UINT8 InterruptPin;
    UINT8 MinGrant;
    UINT8 MaxLatency;
    UINT32 ConfigSpace[48];
} PCI_DEVICE;
static_assert(sizeof(_PCI_DEVICE) == 256);
static_assert(offsetof(_PCI_DEVICE, StatusRegister) == 6);
static_assert(offsetof(_PCI_DEVICE, RevisionId) == 8);
static_assert(offsetof(_PCI_DEVICE, ClassCode) == 11);
static_assert(offsetof(_PCI_DEVICE, HeaderType) == 14);
static_assert(offsetof(_PCI_DEVICE, Bar0) == 16);
static_assert(offsetof(_PCI_DEVICE, Bar5) == 36);
static_assert(offsetof(_PCI_DEVICE, SubsystemVendorId) == 44);
static_assert(offsetof(_PCI_DEVICE, SubsystemId) == 46);
static_assert(offsetof(_PCI_DEVICE, CapabilitiesPointer) == 52);
static_assert(offsetof(_PCI_DEVICE, InterruptLine) == 60);
static_assert(offsetof(_PCI_DEVICE, ConfigSpace) == 64);

// ---- device-id substitution table ---------------------------------------
constexpr UINT32 TOVI_SUBST_DEVICE_TABLE_SIZE = 128;

#pragma pack(push, 1)
typedef struct _TOVI_SUBST_DEVICE_ENTRY {
    UINT16 DeviceId;  // 0: free
    _TOVI_DEVICE_LOCATION DeviceLocation;
} TOVI_SUBST_DEVICE_ENTRY;
#pragma pack(pop)
static_assert(sizeof(_TOVI_SUBST_DEVICE_ENTRY) == 18);
static_assert(offsetof(_TOVI_SUBST_DEVICE_ENTRY, DeviceLocation) == 2);

extern _TOVI_SUBST_DEVICE_ENTRY Global_SubstDeviceTable[TOVI_SUBST_DEVICE_TABLE_SIZE];

// ---- locations and records -------------------------------------------------------
// Non-null and its first dword is the signature.
BOOLEAN ToviIsDeviceAToviDevice(const void* Record);
// Non-null and its second dword is the signature (an operating-system location).
BOOLEAN ToviIsDeviceLocationAToviDeviceLocation(const _TOVI_DEVICE_LOCATION* Location);
// Both non-null and their first 8 bytes equal.
BOOLEAN ToviDoDeviceLocationsMatch(const _TOVI_DEVICE_LOCATION* A, const _TOVI_DEVICE_LOCATION* B);
// Byte 14 is 1.
BOOLEAN _ToviIsVirtualDeviceLocation(const _TOVI_DEVICE_LOCATION* Location);

// The address of the Index-th resource of Type among the record's used
// entries; 0 when there is none or the record is not filled.
UINT64 ToviGetMemoryResource(const _TOVI_DEVICE* Device, UINT32 Index, UINT32 Type);

// The record of the device at Location, substitution applied; a
// virtual-function location is answered by the module it names (0 or 3).
TOVI_STATUS ToviGetDeviceInformation(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviFillDeviceStructure(const _TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviFillDeviceStructureFromPci(const _TOVI_DEVICE_LOCATION* Location, _TOVI_DEVICE* Device);
// 16 dwords of the record's device into Config.
TOVI_STATUS ToviGetPciDeviceFromToviDevice(const _TOVI_DEVICE* Device, _PCI_DEVICE* Config);
TOVI_STATUS _ToviGetPciDeviceFromToviDevice(const _TOVI_DEVICE* Device, _PCI_DEVICE* Config);
TOVI_STATUS ToviGetDeviceLocationFromToviDevice(const _TOVI_DEVICE* Device, _TOVI_DEVICE_LOCATION* Location);

// Record may be a _TOVI_DEVICE (told by its signature), a _PCI_DEVICE or null.
TOVI_STATUS ToviSubstituteDeviceId(const _TOVI_DEVICE_LOCATION* Location, UINT16 DeviceId, void* Record);
TOVI_STATUS ToviGetSubstitutedDeviceId(const _TOVI_DEVICE_LOCATION* Location, UINT16* DeviceId);

// *Count: the capacity of List on input (List may be null to ask for the
// number of devices).
TOVI_STATUS _ToviScanForDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count);
TOVI_STATUS ToviScanForDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count);
TOVI_STATUS ToviScanForPhysicalDevices(_TOVI_DEVICE_LOCATION* List, UINT32* Count);
UINT32 ToviGetDeviceCount(void);

// Slot points at a location (or at least its first dword).
TOVI_STATUS ToviGetDeviceLocationFromPciSlot(const void* Slot, _TOVI_DEVICE_LOCATION* Location);
// 0xC86A4006 when no listed device has the slot's bus, device and function.
TOVI_STATUS ToviGetDeviceLocationFromPciExpressSlot(PCI_EXPRESS_SLOT_ID Slot, _TOVI_DEVICE_LOCATION* Location);
TOVI_STATUS ToviGetDeviceLocationFromPciDevice(const _PCI_DEVICE* Config, _TOVI_DEVICE_LOCATION* Location);

// ---- device information of virtual functions -------------------------------------
// Each module's entry point; modules 0 and 3 fill records of their virtual
// functions, the others answer 0 and fill nothing.
using TOVI_MODULE_GET_DEVICE_INFORMATION = TOVI_STATUS (*)(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device);
TOVI_STATUS ToviModuleGetDeviceInformationModule0(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device);
TOVI_STATUS ToviModuleGetDeviceInformationModule3(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device);

// Where ToviGetDeviceInformation sends a virtual-function location; a
// location for any other module answers 1. Tests put doubles here.
struct TOVI_VIRTUAL_DEVICE_INFORMATION {
    TOVI_MODULE_GET_DEVICE_INFORMATION Gigabit;     // SupportedModule 0
    TOVI_MODULE_GET_DEVICE_INFORMATION TenGigabit;  // SupportedModule 3
};
extern TOVI_VIRTUAL_DEVICE_INFORMATION Global_VirtualDeviceInformation;

// ---- adapter handle table ------------------------------------------------
// The adapter structure itself is defined with the adapter lifecycle; the
// table only holds pointers to it.
struct _TOVI_ADAPTER_STRUCTURE;
typedef void* TOVI_ADAPTER_HANDLE;

constexpr UINT32 TOVI_MAX_ADAPTERS = 128;
extern _TOVI_ADAPTER_STRUCTURE* Global_ToviAdapters[TOVI_MAX_ADAPTERS];
