// The SMBIOS reader on a table and entry point from the input, placed in
// simulated physical memory where the reader looks for them.
//
// Input: the placement byte, the read byte, the entry point's offset from the
// search base (16 bits), the entry point's length n, then n bytes of entry
// point and the structure table.
// Placement: bits 0-1 where the search starts (the legacy area, or the EFI
// system table file in sysfs or in proc); bit 2 the entry point as given,
// else its table address and length are made to name the table; bit 3 verbose.
// Read: bits 0-1 what is read (the BIOS information's field in bits 2-3, the
// maker's version, the status registers, or the buffer functions straight on
// the entry point and the table); bits 4-7 the text buffer's size (0: 128).
// One read per input: each one through memory copies the whole search area.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/sm_bios_parser.h"

namespace {

constexpr size_t kHeaderLength = 5;
constexpr uint64_t kSystabSearchBase = 0x7FA00000;
constexpr uint32_t kTableAddress = 0x7F8E0123;  // not page aligned, as firmware leaves it
constexpr uint64_t kPage = 4096;
// Something to point at for a table of no bytes.
constexpr uint8_t kNoTable = 0;

enum class Read { kBiosInformation, kMakerVersion, kStatusRegisters, kBuffers };

struct Input {
    unsigned locator;
    bool entryAsGiven;
    bool verbose;
    Read read;
    uint32_t field;
    uint32_t textSize;
    uint16_t entryOffset;
    std::vector<uint8_t> entry;
    std::span<const uint8_t> table;
};

Input Split(std::span<const uint8_t> data) {
    const uint8_t placement = data[0];
    const uint8_t read = data[1];
    Input input{.locator = placement & 3u,
                .entryAsGiven = (placement & 4u) != 0,
                .verbose = (placement & 8u) != 0,
                .read = static_cast<Read>(read & 3u),
                .field = (read >> 2) & 3u,
                .textSize = (read >> 4) == 0 ? 128u : read >> 4,
                .entryOffset = le::Read16Or(data, 2),
                .entry = {},
                .table = {}};
    std::span<const uint8_t> rest = data.subspan(kHeaderLength);
    const size_t entryLength = std::min<size_t>(data[4], rest.size());
    input.entry.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(entryLength));
    input.table = rest.subspan(entryLength);
    return input;
}

void Install(sim::Machine& machine, Input& input) {
    machine.AddFile("/dev/mem", "", true);
    uint64_t base = sim::kSmbiosLegacyBase;
    if (input.locator == 1 || input.locator == 2) {
        base = kSystabSearchBase;
        char line[64];
        std::snprintf(line, sizeof line, "SMBIOS=0x%llx\n", static_cast<unsigned long long>(base));
        machine.AddFile(input.locator == 1 ? sim::kSmbiosSysfsSystab : sim::kSmbiosProcSystab,
                        std::string("ACPI20=0x7f9fe014\nACPI=0x7f9fe000\n") + line);
    }
    if (!input.entryAsGiven) {
        le::Write16(input.entry, 0x16, static_cast<uint16_t>(input.table.size()));
        le::Write32(input.entry, 0x18, kTableAddress);
    }
    // The search area holds the entry point, cut where the area ends.
    std::vector<uint8_t> area(sim::kSmbiosLegacyLength, 0);
    for (size_t i = 0; i < input.entry.size() && input.entryOffset + i < area.size(); ++i) {
        area[input.entryOffset + i] = input.entry[i];
    }
    machine.AddMemory(base, std::move(area));
    // The table's region ends with its last byte, so reading past it fails.
    if (!input.table.empty()) {
        const uint64_t regionBase = kTableAddress - kTableAddress % kPage;
        std::vector<uint8_t> region(kTableAddress - regionBase, 0);
        region.insert(region.end(), input.table.begin(), input.table.end());
        machine.AddMemory(regionBase, std::move(region));
    }
}

// The functions that take a buffer, on copies of exactly the input's bytes.
void ReadBuffers(const Input& input, std::span<char> text) {
    const auto size = static_cast<uint32_t>(text.size());
    ScanSmBiosTableEntryPoint(input.entry);
    const std::vector<uint8_t> table(input.table.begin(), input.table.end());
    const auto tableLength = static_cast<uint32_t>(table.size());
    uint8_t type = 0;
    const uint8_t* structure = nullptr;
    uint32_t length = 0;
    uint8_t formattedLength = 0;
    // An empty vector's null data would continue the previous walk.
    const uint8_t* start = table.empty() ? &kNoTable : table.data();
    while (GetNextTableType(start, &type, &structure, &length, &formattedLength, tableLength) == 0) {
        start = nullptr;
        GetSmBiosTableType0Data(structure, length, static_cast<_TYPEX_FIELDS>(input.field), text.data(), size);
        GetSmBiosTableType131Data(structure, length, text.data(), size);
        GetSmBiosTableType14ZelmFwstsData(structure, length);
        if (type == SMBIOS_TYPE_END) break;
    }
    // An empty table ends the walker's cursor, which must not outlive `table`.
    GetNextTableType(&kNoTable, &type, &structure, &length, &formattedLength, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderLength) return 0;
    sim::Machine& machine = sim::Reset();
    display_testing::ResetState();
    Input input = Split(std::span(data, size));
    gVerbose = input.verbose ? 1 : 0;
    SetVerbose(gVerbose);
    Install(machine, input);

    std::vector<char> text(input.textSize);
    uint8_t registers[24];
    switch (input.read) {
        case Read::kBiosInformation:
            GetSmBiosData(SMBIOS_TYPE_BIOS_INFORMATION, input.field, text.data(), input.textSize);
            break;
        case Read::kMakerVersion:
            GetSmBiosData(SMBIOS_TYPE_MAKER, 0, text.data(), input.textSize);
            break;
        case Read::kStatusRegisters:
            GetFwStsFromSmBios(registers, sizeof registers);
            break;
        case Read::kBuffers:
            ReadBuffers(input, text);
            break;
    }

    display_testing::ResetState();
    gVerbose = 0;
    return 0;
}
