// Firmware tables in physical memory. Every byte is reached through the
// platform layer's mapping and copy services, and nothing is read beyond
// the window being scanned or the length a table gives itself: these tables
// come from firmware and are not trusted to be well formed.
#include "tovi/src/tovibios.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/little_endian.h"

// Both globals change only in _ToviGetPciExpressBaseAddress, which stores a non-zero base first
// and then raises the flag. A failed search leaves them alone, so the next call searches again.
BOOLEAN Global_AcpiMcfgBaseAddrValid = FALSE;
UINT32 Global_AcpiMcfgBaseAddress = 0;

namespace {

constexpr UINT32 kBiosDebug = 0x400000;
constexpr UINT32 kIscsiDebug = TOVI_DEBUG_INIT;

constexpr UINT32 kParagraph = 16;
constexpr UINT32 kRsdpScanLength = 0x20000;
// Adding the 0x20000 bytes of the scan to this start gives exactly 2^64, so from here upward the
// end of the range would wrap to 0.
constexpr UINT64 kRsdpLastStart = 0xFFFFFFFFFFFE0000ULL;
// Ten attempts halve the window nine times: 0x60000 becomes 768 bytes, which still exceeds the 470
// a scan needs. One more halving would give 384, too few for any table.
constexpr UINT32 kIbftMapAttempts = 10;

constexpr std::string_view kIrqSignature = "$PIR";
constexpr std::string_view kSmbiosAnchor = "_SM_";
constexpr std::string_view kRsdpSignature = "RSD PTR ";
constexpr std::string_view kRsdtSignature = "RSDT";
constexpr std::string_view kAsfSignature = "ASF!";
constexpr std::string_view kMcfgSignature = "MCFG";
constexpr std::string_view kIbftSignature = "iBFT";
constexpr std::string_view kIbftOemId = "CORVA";

// The range is tested before the bytes are compared, so a short or empty span simply does not
// match. Callers rely on this when CopyPhysical returns nothing.
bool HasSignature(std::span<const UINT8> bytes, size_t offset, std::string_view signature) {
    return offset + signature.size() <= bytes.size() &&
           std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

// The bytes of [Physical, Physical + Length), or nothing when they cannot
// be mapped.
std::vector<UINT8> CopyPhysical(UINT64 Physical, UINT32 Length) {
    ToviPhysicalMapping mapping(Physical, Length);
    // Lengths come from the tables themselves: room is made only for bytes that are there.
    if (!mapping.Mapped()) return {};
    std::vector<UINT8> bytes(Length);
    // CopyOut tests against the length the mapping holds, which the map service was handed by
    // pointer. Should that be less than Length, the answer is empty rather than partly filled.
    if (!mapping.CopyOut(bytes.data(), 0, Length)) return {};
    return bytes;
}

// Offsets of a window at which a structure of Size bytes starts on a
// 16-byte boundary and still fits whole.
template <typename Visit>
void ForEachParagraph(UINT32 WindowLength, UINT32 Size, Visit visit) {
    // Without this test the unsigned WindowLength - Size below would wrap to a huge bound.
    if (Size > WindowLength) return;
    // The bound is inclusive, so a structure may end exactly at the window's end. With 0x20000 and
    // 31 bytes the bound is 0x1FFE1, and the last offset visited is 0x1FFE0.
    for (UINT32 offset = 0; offset <= WindowLength - Size; offset += kParagraph) {
        // True from the visitor ends the walk; false moves on to the next paragraph. A visitor can
        // therefore turn down a malformed match and still find a later good one.
        if (visit(offset)) return;
    }
}

// The two searches over the RSDT differ only in what they want and in
// their debug texts.
struct RsdtSearch {
    std::string_view wanted;
    const CHAR* notFound;  // null: silent
    const CHAR* found;
    const CHAR* badRsdt;
    // This text and entry are passed as format strings themselves, while the others go through
    // "%s". This one must take one UINT32, and entry an int followed by a UINT32.
    const CHAR* maxEntries;
    const CHAR* entry;
    const CHAR* mismatch;
};

constexpr RsdtSearch kAsfSearch{
    .wanted = kAsfSignature,
    .notFound = "Rsdp entry not found in SMBIOS table\n",
    .found = "Rsdp entry found in SMBIOS table\n",
    .badRsdt = "Rsdp signature doesnt match.\n",
    .maxEntries = "max entries 0x%x\n",
    .entry = "The physical address of Entry no. %d is %08x\n",
    .mismatch = "ASF signature doesnt match.\n",
};

constexpr RsdtSearch kMcfgSearch{
    .wanted = kMcfgSignature,
    .notFound = nullptr,
    .found = "Rsdp entry found in SMBIOS table!!\n",
    .badRsdt = "RSDT signature does not match\n",
    .maxEntries = "max entries in hex %x\n",
    .entry = "The physical address of Entry no. %d is 0x%08x\n",
    .mismatch = "ASF signature does not match\n",
};

// The physical address of the first RSDT entry with the wanted signature,
// or 0.
UINT32 SearchRsdt(const RsdtSearch& search, UINT64 Start) {
    // The scan covers 128 KB from Start. A caller that already knows the RSDP may pass its
    // address, and the first candidate then matches.
    const UINT64 rsdp = _ToviFindRsdPtrStructureTable(Start);
    if (rsdp == 0) {
        if (search.notFound != nullptr) ToviMaskedDebugPrint(kBiosDebug, "%s", search.notFound);
        return 0;
    }
    ToviMaskedDebugPrint(kBiosDebug, "%s", search.found);
    UINT32 rsdt = 0;
    {
        // The inner block gives this mapping back before any table is copied. The RSDT address is
        // the dword at byte 16, so reading it ends exactly at the 20 bytes mapped.
        ToviPhysicalMapping mapping(rsdp, TOVI_RSDP_SIZE);
        if (!mapping.Mapped()) return 0;
        rsdt = _ToviReadMemoryAddress32(mapping.Address() + 16);
    }
    ToviMaskedDebugPrint(kBiosDebug, "the physical addres for RSD table is 0x%x\n", rsdt);
    // Firmware that offers only the XSDT leaves the RSDT address 0: there is
    // no table to read there.
    if (rsdt == 0) return 0;

    // The header is copied on its own first, because only its length field tells how many bytes
    // the whole table takes.
    const std::vector<UINT8> header = CopyPhysical(rsdt, TOVI_ACPI_HEADER_SIZE);
    if (header.empty()) return 0;
    if (!HasSignature(header, 0, kRsdtSignature)) {
        ToviMaskedDebugPrint(kBiosDebug, "%s", search.badRsdt);
        return 0;
    }
    // A length below the header would make the entry count wrap.
    const UINT32 length = le::Read32Or(header, 4);
    if (length < TOVI_ACPI_HEADER_SIZE) return 0;
    // Each entry is a 4-byte address after the 36-byte header. Length 48 gives (48 - 36) / 4 = 3
    // entries; length 50 also gives 3, the odd two bytes being dropped.
    const UINT32 entries = (length - TOVI_ACPI_HEADER_SIZE) / 4;
    ToviMaskedDebugPrint(kBiosDebug, search.maxEntries, entries);
    // The size is rebuilt from the entry count and cannot overflow: the largest length,
    // 0xFFFFFFFF, gives 0x3FFFFFF6 entries and a copy of 0xFFFFFFFC bytes. If that many bytes
    // cannot be copied, no entry is used at all.
    const std::vector<UINT8> table = CopyPhysical(rsdt, TOVI_ACPI_HEADER_SIZE + entries * 4);
    if (table.empty()) return 0;

    for (UINT32 i = 0; i < entries; ++i) {
        const UINT32 address = le::Read32Or(table, TOVI_ACPI_HEADER_SIZE + 4 * size_t{i});
        ToviMaskedDebugPrint(kBiosDebug, search.entry, static_cast<int>(i), address);
        // Only the four signature bytes are mapped, since nothing is known yet about the table
        // behind the entry. An entry that cannot be mapped, or whose first byte is 0, is passed
        // over without ending the search.
        const std::vector<UINT8> signature = CopyPhysical(address, 4);
        if (signature.empty() || signature[0] == 0) continue;
        ToviMaskedDebugPrint(kBiosDebug, "Some signature found\n");
        if (!HasSignature(signature, 0, search.wanted)) {
            ToviMaskedDebugPrint(kBiosDebug, "%s", search.mismatch);
            continue;
        }
        return address;
    }
    return 0;
}

// The iSCSI table's bus/device/function word as a location's first dword
// would hold it.
UINT32 SlotOfBdf(UINT16 Bdf) {
    // Bdf 0x0519 is bus 5, device 3, function 1 and becomes 5 | 3 << 8 | 1 << 13 = 0x2305. The
    // three fields fill at most 16 bits, which is why the caller masks the location's dword with
    // 0xFFFF before comparing.
    const UINT32 bus = Bdf >> 8 & 0xFF;
    const UINT32 device = Bdf >> 3 & 0x1F;
    const UINT32 function = Bdf & 0x7;
    return bus | device << 8 | function << 13;
}

}  // namespace

// ---- mappings -------------------------------------------------------------------------

ToviPhysicalMapping::ToviPhysicalMapping(UINT64 Physical, UINT32 Length) : physical_(Physical), length_(Length) {
    void* address = nullptr;
    status_ = ToviMmapAddress(&address, Physical, &length_);
    // A reported success without an address is turned into a failure, so that Status() is 0
    // exactly when Mapped() is true. Callers return Status() as their own result and depend on
    // that.
    if (status_ == TOVI_SUCCESS && address == nullptr) status_ = ToviMakeCode(TOVI_ERR_MEMORY_MAPPING_FAILED);
    // On failure address_ stays null whatever the service left in the local pointer, and the
    // destructor then has nothing to unmap.
    if (status_ == TOVI_SUCCESS) address_ = address;
}

ToviPhysicalMapping::~ToviPhysicalMapping() {
    // The length handed back is the one the map call left in length_, not necessarily the one the
    // constructor was given.
    if (address_ != nullptr) ToviUnmapAddress(address_, physical_, length_);
}

bool ToviPhysicalMapping::CopyOut(void* Destination, UINT32 Offset, UINT32 Count) const {
    // Offset is tested first so that length_ - Offset cannot wrap, and Offset + Count, which could
    // overflow, is never formed. With length 32 and offset 24, a count of 8 passes and 9 fails.
    if (address_ == nullptr || Offset > length_ || Count > length_ - Offset) return false;
    if (Count != 0) ToviKtoUMemcpy(Destination, Address() + Offset, Count);
    return true;
}

bool ToviPhysicalMapping::CopyIn(UINT32 Offset, const void* Source, UINT32 Count) const {
    // The same range rule as in CopyOut guards writes into the mapping, so a refused copy changes
    // no byte of physical memory.
    if (address_ == nullptr || Offset > length_ || Count > length_ - Offset) return false;
    if (Count != 0) ToviUtoKMemcpy(Address() + Offset, Source, Count);
    return true;
}

// ---- scans ------------------------------------------------------------------------------

void* _ToviFindIrqRoutingTable(void* MappedStart) {
    if (MappedStart == nullptr) return nullptr;
    // The scan runs over a private copy of the area taken in one go, while the answer is turned
    // back into a pointer into the caller's mapping.
    std::vector<UINT8> area(TOVI_BIOS_AREA_LENGTH);
    ToviKtoUMemcpy(area.data(), MappedStart, area.size());
    void* found = nullptr;
    ForEachParagraph(TOVI_BIOS_AREA_LENGTH, TOVI_IRQ_TABLE_HEADER_SIZE, [&](UINT32 offset) {
        if (!HasSignature(area, offset, kIrqSignature)) return false;
        // The table's size is the word at byte 6 of its header; it must be a multiple of 16 above
        // 32. A 48-byte table at offset 0x1FFD0 ends exactly at the area's end and passes; at
        // 0x1FFE0 only 32 bytes remain and it is refused.
        const UINT16 size = le::Read16Or(area, offset + 6);
        // The copy takes the table's own size, so it must end inside the area.
        if (size <= TOVI_IRQ_TABLE_HEADER_SIZE || size % 16 != 0 || size > TOVI_BIOS_AREA_LENGTH - offset) {
            ToviMaskedDebugPrint(kBiosDebug, "IRQ table size of %d bytes not valid.\n", size);
            return false;
        }
        found = static_cast<UINT8*>(MappedStart) + offset;
        return true;
    });
    return found;
}

UINT32 _ToviReadMemoryAddress32(void* Address) {
    if (Address == nullptr) return 0;
    UINT32 value = 0;
    // The bytes go through the platform's copy service instead of a dereference, and Address need
    // not be aligned. They are taken in the machine's own byte order.
    ToviKtoUMemcpy(&value, Address, sizeof value);
    return value;
}

UINT32 _ToviFindSmbiosStructureTable(void) {
    const std::vector<UINT8> area = CopyPhysical(TOVI_BIOS_AREA_START, TOVI_BIOS_AREA_LENGTH);
    if (area.empty()) return 0;
    UINT32 found = 0;
    ForEachParagraph(TOVI_BIOS_AREA_LENGTH, TOVI_SMBIOS_ENTRY_POINT_SIZE, [&](UINT32 offset) {
        if (!HasSignature(area, offset, kSmbiosAnchor)) return false;
        // The sum is at most 0xFFFE0, so the cast loses nothing, and it is never 0, which leaves 0
        // free to mean that no anchor was found.
        found = static_cast<UINT32>(TOVI_BIOS_AREA_START) + offset;
        return true;
    });
    return found;
}

UINT64 _ToviFindRsdPtrStructureTable(UINT64 Start) {
    if (Start >= kRsdpLastStart) return 0;
    UINT64 found = 0;
    // Mapped one candidate at a time: the range need not be memory throughout.
    ForEachParagraph(kRsdpScanLength, TOVI_RSDP_SIZE, [&](UINT32 offset) {
        // Only the 8 signature bytes are mapped, although offsets are limited so that all 20 fit.
        // A candidate that cannot be mapped comes back empty, does not match, and the scan goes
        // on. A fruitless search makes 8191 such attempts.
        const std::vector<UINT8> candidate = CopyPhysical(Start + offset, kRsdpSignature.size());
        if (!HasSignature(candidate, 0, kRsdpSignature)) return false;
        found = Start + offset;
        return true;
    });
    return found;
}

UINT32 _ToviGetAcpiAsfBaseAddress(UINT32* TableLength, UINT64 Start) {
    const UINT32 address = SearchRsdt(kAsfSearch, Start);
    if (address != 0 && TableLength != nullptr) {
        // Widening the address first keeps the + 4 from wrapping for a table at the top of the
        // 32-bit range. TableLength is written only if the length could be read, so callers should
        // set it beforehand.
        const std::vector<UINT8> length = CopyPhysical(UINT64{address} + 4, 4);
        if (const auto value = le::Read32(length, 0)) *TableLength = *value;
    }
    return address;
}

UINT32 _ToviGetAcpiMcfgBaseAddress(UINT64 Start) {
    const UINT32 address = SearchRsdt(kMcfgSearch, Start);
    if (address == 0) return 0;
    const std::vector<UINT8> table = CopyPhysical(address, TOVI_MCFG_READ_SIZE);
    // A table too short to hold its first allocation has no base to give.
    if (le::Read32Or(table, 4) < TOVI_MCFG_READ_SIZE) return 0;
    return le::Read32Or(table, 44);
}

UINT64 _ToviScanMemoryForIscsiTable(UINT64 PhysicalStart, UINT32 Length) {
    // This also keeps Length - TOVI_IBFT_READ_SIZE in the loop from wrapping.
    if (Length <= TOVI_IBFT_READ_SIZE) return 0;
    const std::vector<UINT8> window = CopyPhysical(PhysicalStart, Length);
    if (window.empty()) return 0;
    // A match counts only where 470 bytes remain, because the caller later copies that many. For
    // the whole 0x60000 window the bound is 0x5FE2A, so the last offset tried is 0x5FE20.
    for (UINT32 offset = 0; offset < Length - TOVI_IBFT_READ_SIZE; offset += kParagraph) {
        if (!HasSignature(window, offset, kIbftSignature)) continue;
        ToviMaskedDebugPrint(kIscsiDebug, "Found a match for the table's signature. Checking for CORVA OEM ID\n");
        const std::span<const UINT8> header(window.data() + offset, TOVI_IBFT_HEADER_SIZE);
        // Five of the six OEM ID bytes at offset 10 are compared, so the sixth may be anything.
        if (HasSignature(header, 10, kIbftOemId)) {
            ToviMaskedDebugPrint(kIscsiDebug, "OEM ID Matched. Returning address of the table.\n");
            return PhysicalStart + offset;
        }
        // The ID field has no terminator of its own; the seventh, zeroed character ends the string
        // for "%s".
        std::array<CHAR, 7> oemId{};
        std::memcpy(oemId.data(), header.data() + 10, 6);
        ToviMaskedDebugPrint(kIscsiDebug, "OEM ID did not match (%s)\n", oemId.data());
    }
    return 0;
}

UINT64 _ToviFindIscsiIbftTable(void) {
    ToviMakeCode(TOVI_ERR_MEMORY_MAPPING_FAILED);
    UINT32 window = TOVI_IBFT_AREA_LENGTH;
    bool mapped = false;
    for (UINT32 attempt = 0; attempt < kIbftMapAttempts; ++attempt) {
        // The trial mapping only finds a window size the platform accepts and is released at the
        // end of each pass. The scan maps its windows again itself.
        ToviPhysicalMapping trial(TOVI_IBFT_AREA_START, window);
        if (trial.Mapped()) {
            mapped = true;
            break;
        }
        window /= 2;
    }
    ToviMaskedDebugPrint(kIscsiDebug, "Scanning low mem for iBFT table in %d byte chunks\n", static_cast<int>(window));
    if (!mapped) {
        ToviMaskedDebugPrint(kIscsiDebug, "ToviMmapFailed, cannot look for iSCSI table\n");
        return 0;
    }
    // The last start plus 470 is 0xFFFFF, just below 1 MB. A window of 0x30000 gives starts
    // 0xA0000 and 0xD0000. A window that cannot be mapped scans as 0, and the loop moves on to the
    // next.
    for (UINT64 start = TOVI_IBFT_AREA_START; start <= TOVI_IBFT_LAST_WINDOW_START; start += window) {
        const UINT64 table = _ToviScanMemoryForIscsiTable(start, window);
        if (table != 0) {
            ToviMaskedDebugPrint(kIscsiDebug, "Found iSCSI table at address 0x%08x\n", static_cast<UINT32>(table));
            return table;
        }
    }
    return 0;
}

BOOLEAN ToviIsAdapterIscsiBoot(_TOVI_DEVICE_LOCATION* Location) {
    if (Location == nullptr) return FALSE;
    ToviMaskedDebugPrint(kIscsiDebug, "Testing adapter for iSCSI boot\n");
    const UINT64 address = _ToviFindIscsiIbftTable();
    if (address == 0) return FALSE;
    ToviMaskedDebugPrint(kIscsiDebug, "Table was found. Comparing bus/dev/funcs.\n");
    const std::vector<UINT8> table = CopyPhysical(address, TOVI_IBFT_READ_SIZE);
    if (table.empty()) return FALSE;

    UINT32 slot = 0;
    // The location's first dword is copied out as raw bytes; its low 16 bits hold bus, device and
    // function in the layout SlotOfBdf builds.
    std::memcpy(&slot, Location, sizeof slot);
    slot &= 0xFFFF;
    const UINT32 tableLength = le::Read32Or(table, 4);
    bool found = false;
    // The offsets must stay in ascending order, because the loop stops at the first section the
    // table is too short for. A length of 300 covers the word at 248 but not the one at 408.
    constexpr std::array<UINT32, 2> kNics{TOVI_IBFT_NIC1_BDF_OFFSET, TOVI_IBFT_NIC2_BDF_OFFSET};
    for (size_t nic = 0; nic < kNics.size() && !found; ++nic) {
        // A NIC section the table's own length leaves out is not there.
        if (tableLength < kNics[nic] + 2) break;
        const UINT16 bdf = le::Read16Or(table, kNics[nic]);
        ToviMaskedDebugPrint(
            kIscsiDebug,
            nic == 0 ? "Testing against nic 1 @ b/d/f = %d/%d/%d\n" : "Testing against nic 2 @ b/d/f = %d/%d/%d\n",
            bdf >> 8 & 0xFF, bdf >> 3 & 0x1F, bdf & 0x7);
        found = SlotOfBdf(bdf) == slot;
    }
    ToviMaskedDebugPrint(kIscsiDebug, "iSCSI table was %s\n", found ? "Found" : "Not Found");
    return found ? TRUE : FALSE;
}

// ---- copies for callers ---------------------------------------------------------------

TOVI_STATUS ToviGetPciIrqRoutingTable(void* Buffer, UINT32* BufferSize) {
    const TOVI_STATUS noMemory = ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    const TOVI_STATUS absent = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS noSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);

    std::unique_ptr<void, void (*)(void*)> header(ToviAllocateMemory(TOVI_IRQ_TABLE_HEADER_SIZE),
                                                  [](void* block) { ToviFreeMemory(block); });
    if (header == nullptr) return noMemory;
    ToviPhysicalMapping area(TOVI_BIOS_AREA_START, TOVI_BIOS_AREA_LENGTH);
    if (!area.Mapped()) return area.Status();

    auto* table = static_cast<UINT8*>(_ToviFindIrqRoutingTable(area.Address()));
    if (table == nullptr) return absent;
    // CopyOut counts from the start of the mapping, so the pointer found by the scan is turned
    // back into an offset.
    const auto offset = static_cast<UINT32>(table - area.Address());
    area.CopyOut(header.get(), offset, TOVI_IRQ_TABLE_HEADER_SIZE);
    const UINT16 size = le::Read16Or(std::span(static_cast<const UINT8*>(header.get()), TOVI_IRQ_TABLE_HEADER_SIZE), 6);

    // The arguments are tested only after the search, so a platform without the table answers
    // absent even when BufferSize is null.
    if (BufferSize == nullptr) return TOVI_INVALID_PARAMETER;
    if (*BufferSize < size) {
        *BufferSize = size;
        return noSpace;
    }
    *BufferSize = size;
    // Reached only when the given size suffices. A caller asking for the size must therefore pass
    // one that is too small, such as 0, and not just a null Buffer.
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    // The scan made sure the table ends inside the area.
    return area.CopyOut(Buffer, offset, size) ? TOVI_SUCCESS : absent;
}

TOVI_STATUS ToviGetSmbiosTables(void* EntryPoint, void* Buffer, UINT32* BufferSize) {
    const TOVI_STATUS absent = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS noSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);

    const UINT32 anchor = _ToviFindSmbiosStructureTable();
    if (anchor == 0) return absent;
    if (EntryPoint == nullptr) return TOVI_INVALID_PARAMETER;
    const std::vector<UINT8> entry = CopyPhysical(anchor, TOVI_SMBIOS_ENTRY_POINT_SIZE);
    if (entry.empty()) return absent;
    // The entry point is delivered before the buffer is looked at, so a caller that gets noSpace
    // already has it.
    std::memcpy(EntryPoint, entry.data(), entry.size());
    const UINT16 length = le::Read16Or(entry, 22);
    const UINT32 address = le::Read32Or(entry, 24);

    if (Buffer == nullptr && BufferSize == nullptr) return TOVI_SUCCESS;
    if (BufferSize == nullptr) return TOVI_INVALID_PARAMETER;
    // A null Buffer with a BufferSize is a size query here, answered with noSpace and the needed
    // length however large *BufferSize was.
    if (Buffer == nullptr || *BufferSize < length) {
        *BufferSize = length;
        return noSpace;
    }
    ToviPhysicalMapping table(address, length);
    if (!table.Mapped()) return table.Status();
    table.CopyOut(Buffer, 0, length);
    *BufferSize = length;
    return TOVI_SUCCESS;
}

// ---- tests of the platform ---------------------------------------------------------------

TOVI_STATUS ToviTestBiosPciE(void) {
    const TOVI_STATUS noRsdp = ToviMakeCode(TOVI_ERR_RSDP_NOT_FOUND);
    const TOVI_STATUS noTable = ToviMakeCode(TOVI_ERR_ACPI_NOT_FOUND);
    // The MCFG search below answers 0 for a missing RSDP and a missing table alike; this extra
    // search tells the two apart.
    if (_ToviFindRsdPtrStructureTable(TOVI_BIOS_AREA_START) == 0) return noRsdp;
    if (_ToviGetAcpiMcfgBaseAddress(TOVI_BIOS_AREA_START) != 0) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(kBiosDebug, "Mcfg table not found\n");
    return noTable;
}

TOVI_STATUS ToviTestBiosAcpi(void) {
    const TOVI_STATUS noRsdp = ToviMakeCode(TOVI_ERR_RSDP_NOT_FOUND);
    const TOVI_STATUS noTable = ToviMakeCode(TOVI_ERR_ACPI_NOT_FOUND);
    const UINT64 rsdp = _ToviFindRsdPtrStructureTable(TOVI_BIOS_AREA_START);
    if (rsdp == 0) return noRsdp;
    // The RSDP already found is passed as the start, so the second search hits at its first
    // candidate.
    return _ToviGetAcpiAsfBaseAddress(nullptr, rsdp) != 0 ? TOVI_SUCCESS : noTable;
}

TOVI_STATUS _ToviGetPciExpressBaseAddress(_TOVI_DEVICE_LOCATION Location, UINT32* Address) {
    const TOVI_STATUS noTable = ToviMakeCode(TOVI_ERR_ACPI_NOT_FOUND);
    if (Address == nullptr) return TOVI_INVALID_PARAMETER;
    if (Global_AcpiMcfgBaseAddrValid) {
        ToviMaskedDebugPrint(kBiosDebug, "Mcfg ACPI table Base Address was already found = %X\n",
                             Global_AcpiMcfgBaseAddress);
    } else {
        const UINT32 base = _ToviGetAcpiMcfgBaseAddress(TOVI_BIOS_AREA_START);
        if (base == 0) {
            ToviMaskedDebugPrint(kBiosDebug, "Mcfg ACPI table not found\n");
            return noTable;
        }
        ToviMaskedDebugPrint(kBiosDebug, "Mcfg ACPI table Base Address = %X\n", base);
        Global_AcpiMcfgBaseAddress = base;
        Global_AcpiMcfgBaseAddrValid = TRUE;
    }
    // Each function takes 4 KB, each device 32 KB and each bus 1 MB. Bus 3, device 0, function 1
    // adds 0x301000. The fields are joined with OR, so the base must have bits 12 to 27 clear.
    const PCI_SLOT_ID slot = Location.Pci;
    *Address =
        Global_AcpiMcfgBaseAddress | UINT32{slot.Bus} << 20 | UINT32{slot.Device} << 15 | UINT32{slot.Function} << 12;
    ToviMaskedDebugPrint(kBiosDebug, "PCI-E Base Address for current adapter = %X\n", *Address);
    return TOVI_SUCCESS;
}
