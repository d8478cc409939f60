// Firmware tables of the PC platform found in physical memory below 1 MB
// and in the ACPI tables they lead to: the PCI IRQ routing table, the
// SMBIOS entry point, the RSDP and RSDT with the ASF and MCFG tables, and
// the iSCSI boot firmware table.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

// The area the routing table and the SMBIOS anchor are searched in, which is
// also where the RSDP search starts.
inline constexpr UINT64 TOVI_BIOS_AREA_START = 0xE0000;
inline constexpr UINT32 TOVI_BIOS_AREA_LENGTH = 0x20000;
// The iSCSI boot table lies between the end of conventional memory and 1 MB.
inline constexpr UINT64 TOVI_IBFT_AREA_START = 0xA0000;
inline constexpr UINT32 TOVI_IBFT_AREA_LENGTH = 0x60000;
inline constexpr UINT64 TOVI_IBFT_LAST_WINDOW_START = 0xFFE29;

// Bytes of each structure that the library reads.
inline constexpr UINT32 TOVI_IRQ_TABLE_HEADER_SIZE = 32;
inline constexpr UINT32 TOVI_SMBIOS_ENTRY_POINT_SIZE = 31;
inline constexpr UINT32 TOVI_RSDP_SIZE = 20;
inline constexpr UINT32 TOVI_ACPI_HEADER_SIZE = 36;
inline constexpr UINT32 TOVI_MCFG_READ_SIZE = 52;
inline constexpr UINT32 TOVI_IBFT_READ_SIZE = 470;
inline constexpr UINT32 TOVI_IBFT_HEADER_SIZE = 48;
inline constexpr UINT32 TOVI_IBFT_NIC1_BDF_OFFSET = 248;
inline constexpr UINT32 TOVI_IBFT_NIC2_BDF_OFFSET = 408;

// Set by the first MCFG search that finds a non-zero base; never cleared.
extern BOOLEAN Global_AcpiMcfgBaseAddrValid;
extern UINT32 Global_AcpiMcfgBaseAddress;

// MappedStart maps the 128 KB BIOS area; the answer points at a "$PIR"
// header whose whole table lies inside it, or is null.
void* _ToviFindIrqRoutingTable(void* MappedStart);
UINT32 _ToviReadMemoryAddress32(void* Address);
UINT32 _ToviFindSmbiosStructureTable(void);
UINT64 _ToviFindRsdPtrStructureTable(UINT64 Start);
UINT32 _ToviGetAcpiAsfBaseAddress(UINT32* TableLength, UINT64 Start);
UINT32 _ToviGetAcpiMcfgBaseAddress(UINT64 Start);
UINT64 _ToviScanMemoryForIscsiTable(UINT64 PhysicalStart, UINT32 Length);
UINT64 _ToviFindIscsiIbftTable(void);
BOOLEAN ToviIsAdapterIscsiBoot(_TOVI_DEVICE_LOCATION* Location);

TOVI_STATUS ToviGetPciIrqRoutingTable(void* Buffer, UINT32* BufferSize);
// EntryPoint receives the 31-byte entry point.
TOVI_STATUS ToviGetSmbiosTables(void* EntryPoint, void* Buffer, UINT32* BufferSize);
TOVI_STATUS ToviTestBiosPciE(void);
TOVI_STATUS ToviTestBiosAcpi(void);
// The device's 4096-byte window in the memory-mapped configuration area.
TOVI_STATUS _ToviGetPciExpressBaseAddress(_TOVI_DEVICE_LOCATION Location, UINT32* Address);

// One mapping of physical memory, unmapped when it goes out of scope.
class ToviPhysicalMapping {
public:
    ToviPhysicalMapping(UINT64 Physical, UINT32 Length);
    ~ToviPhysicalMapping();
    ToviPhysicalMapping(const ToviPhysicalMapping&) = delete;
    ToviPhysicalMapping& operator=(const ToviPhysicalMapping&) = delete;

    bool Mapped() const { return address_ != nullptr; }
    // 0 when mapped, else the mapping's failure (never 0).
    TOVI_STATUS Status() const { return status_; }
    UINT8* Address() const { return static_cast<UINT8*>(address_); }
    UINT32 Length() const { return length_; }
    // Copies out of or into the mapping; false when [Offset, Offset + Count)
    // does not lie inside it.
    bool CopyOut(void* Destination, UINT32 Offset, UINT32 Count) const;
    bool CopyIn(UINT32 Offset, const void* Source, UINT32 Count) const;

private:
    void* address_ = nullptr;
    UINT64 physical_;
    UINT32 length_;
    TOVI_STATUS status_;
};
