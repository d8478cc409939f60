// Device locations, I/O resources, the device-id substitution table and the
// adapter handle table of the adapter library.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"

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

// ---- adapter handle table ------------------------------------------------
// The adapter structure itself is defined with the adapter lifecycle; the
// table only holds pointers to it.
struct _TOVI_ADAPTER_STRUCTURE;
typedef void* TOVI_ADAPTER_HANDLE;

constexpr UINT32 TOVI_MAX_ADAPTERS = 128;
extern _TOVI_ADAPTER_STRUCTURE* Global_ToviAdapters[TOVI_MAX_ADAPTERS];
