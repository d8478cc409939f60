// The firmware tables of the PC platform as the adapter library finds them
// in physical memory: the PCI IRQ routing table, the SMBIOS entry point, the
// RSDP, the RSDT, the MCFG (and ASF) table and the iSCSI boot table. The
// first byte chooses the table the rest of the input is (bits 2:0) and where
// it lies (bits 7:3); the tables that lead to it are planted whole, so the
// input is reached as firmware would lay it out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "tovi/src/device_i.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovibios.h"
#include "tovi/src/tovioctllib.h"

namespace {

// Conventional memory from 0xA0000 to 1 MB and an ACPI area, as the library's tests lay them out.
constexpr uint64_t kLowMemory = TOVI_IBFT_AREA_START;
constexpr uint32_t kLowMemoryLength = TOVI_IBFT_AREA_LENGTH;
constexpr uint64_t kAcpi = 0x7FF00000;
constexpr uint32_t kAcpiLength = 0x10000;
constexpr uint64_t kRsdt = kAcpi;
constexpr uint64_t kAsf = kAcpi + 0x1000;
constexpr uint64_t kMcfg = kAcpi + 0x2000;
constexpr uint64_t kOther = kAcpi + 0x3000;
constexpr uint64_t kInput = kAcpi + 0x8000;       // where an RSDT entry finds the input
constexpr uint64_t kRsdp = TOVI_BIOS_AREA_START;  // the first candidate: each search finds it at once
constexpr uint32_t kEcamBase = 0xE0000000;
constexpr uint32_t kIbftWindow = 0x2000;

enum class Table : uint8_t { kIrqRouting, kSmbios, kRsdp, kRsdt, kMcfg, kIbft, kCount };

// Position 31 puts the input's last paragraph at the end of its area, the
// others step through it.
constexpr uint32_t kLastPosition = 31;

uint64_t Place(uint64_t areaStart, uint32_t areaLength, uint32_t step, uint32_t position, size_t size) {
    if (position != kLastPosition) return areaStart + uint64_t{step} * position % areaLength;
    const uint32_t paragraphs = static_cast<uint32_t>(std::min<size_t>((size + 15) / 16, areaLength / 16));
    return areaStart + areaLength - 16 * paragraphs;
}

void Put(sim::Machine& m, uint64_t address, std::span<const uint8_t> bytes) {
    const std::span<uint8_t> at = m.Memory(address, bytes.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), at.size()), at.begin());
}
void PutText(sim::Machine& m, uint64_t address, std::string_view text) {
    Put(m, address, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
void Put32(sim::Machine& m, uint64_t address, uint32_t value) {
    std::array<uint8_t, 4> bytes{};
    le::Write32(bytes, 0, value);
    Put(m, address, bytes);
}

// The input as much of it as fits from `address` to the end of its area.
void PutInput(sim::Machine& m, uint64_t address, uint64_t areaEnd, std::span<const uint8_t> input) {
    Put(m, address, input.first(std::min<size_t>(input.size(), areaEnd - address)));
}

void PutRsdp(sim::Machine& m, uint64_t address, uint64_t rsdt) {
    PutText(m, address, "RSD PTR ");
    Put32(m, address + 16, static_cast<uint32_t>(rsdt));
}
void PutTableHeader(sim::Machine& m, uint64_t address, std::string_view signature, uint32_t length) {
    PutText(m, address, signature);
    Put32(m, address + 4, length);
}
// An RSDT listing an unrelated table, the ASF table and `last`.
void PutRsdt(sim::Machine& m, uint64_t last) {
    PutTableHeader(m, kRsdt, "RSDT", 36 + 12);
    Put32(m, kRsdt + 36, static_cast<uint32_t>(kOther));
    Put32(m, kRsdt + 40, static_cast<uint32_t>(kAsf));
    Put32(m, kRsdt + 44, static_cast<uint32_t>(last));
}
void PutAcpiTables(sim::Machine& m) {
    PutTableHeader(m, kOther, "APIC", 44);
    PutTableHeader(m, kAsf, "ASF!", 0x72);
    PutTableHeader(m, kMcfg, "MCFG", 60);
    Put32(m, kMcfg + 44, kEcamBase);
}

// A process in mapping mode over /dev/mem with no mapping, no driver and no MCFG base remembered.
void FreshProcess(sim::Machine& m) {
    _ToviLinuxClearOsTables();
    Global_ToviDeviceFileDescriptor = -1;
    Global_DevMemFilePtr = 0;
    Global_AcpiMcfgBaseAddrValid = FALSE;
    Global_AcpiMcfgBaseAddress = 0;
    m.AddFile("/dev/mem", "", true);
    Global_TryMapUserSpace = TRUE;
    Global_CanMapUserSpace = ToviCanMapMemoryToUserSpace();
}

_TOVI_DEVICE_LOCATION Slot(unsigned bus, unsigned device, unsigned function) {
    _TOVI_DEVICE_LOCATION location{};
    location.Pci.Bus = bus;
    location.Pci.Device = device;
    location.Pci.Function = function;
    return location;
}

// Every byte of a mapping is one load through the seam, so each of these
// scans the BIOS area once.
void CopyIrqRoutingTable() {
    std::vector<uint8_t> buffer(0x10000);
    auto size = static_cast<UINT32>(buffer.size());
    ToviGetPciIrqRoutingTable(buffer.data(), &size);
}

void CopySmbiosTables() {
    std::array<uint8_t, TOVI_SMBIOS_ENTRY_POINT_SIZE> entry{};
    std::vector<uint8_t> buffer(0x10000);
    auto size = static_cast<UINT32>(buffer.size());
    ToviGetSmbiosTables(entry.data(), buffer.data(), &size);
}

// Each search maps the candidates of the BIOS area one at a time, so only
// the first and the configuration base's search scan it; the others start
// at the RSDP found.
void SearchAcpi() {
    const UINT64 rsdp = _ToviFindRsdPtrStructureTable(TOVI_BIOS_AREA_START);
    if (rsdp == 0) return;
    UINT32 length = 0;
    _ToviGetAcpiAsfBaseAddress(&length, rsdp);
    _ToviGetAcpiMcfgBaseAddress(rsdp);
    UINT32 address = 0;
    _ToviGetPciExpressBaseAddress(Slot(3, 0, 1), &address);
}

// The whole search copies the iBFT area window by window; it runs only when
// the window around the input holds a table of ours.
void AskIscsiBoot(uint64_t at) {
    const uint64_t window = at & ~uint64_t{kIbftWindow - 1};
    if (_ToviScanMemoryForIscsiTable(window, kIbftWindow) == 0) return;
    _TOVI_DEVICE_LOCATION location = Slot(4, 0, 0);
    ToviIsAdapterIscsiBoot(&location);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto table = static_cast<Table>((data[0] & 7) % static_cast<uint8_t>(Table::kCount));
    const uint32_t position = data[0] >> 3;
    const std::span<const uint8_t> input(data + 1, size - 1);

    sim::Machine& m = sim::Reset();
    FreshProcess(m);
    m.AddMemory(kLowMemory, std::vector<uint8_t>(kLowMemoryLength));
    m.AddMemory(kAcpi, std::vector<uint8_t>(kAcpiLength));
    constexpr uint64_t kBiosEnd = TOVI_BIOS_AREA_START + TOVI_BIOS_AREA_LENGTH;
    constexpr uint64_t kAcpiEnd = kAcpi + kAcpiLength;

    switch (table) {
        case Table::kIrqRouting:
            PutInput(m, Place(TOVI_BIOS_AREA_START, TOVI_BIOS_AREA_LENGTH, 0x1000, position, input.size()), kBiosEnd,
                     input);
            CopyIrqRoutingTable();
            break;
        case Table::kSmbios:
            PutInput(m, Place(TOVI_BIOS_AREA_START, TOVI_BIOS_AREA_LENGTH, 0x1000, position, input.size()), kBiosEnd,
                     input);
            CopySmbiosTables();
            break;
        case Table::kRsdp:
            PutRsdt(m, kMcfg);
            PutAcpiTables(m);
            PutInput(m, Place(TOVI_BIOS_AREA_START, TOVI_BIOS_AREA_LENGTH, 0x1000, position, input.size()), kBiosEnd,
                     input);
            SearchAcpi();
            break;
        case Table::kRsdt:
            PutRsdp(m, kRsdp, kRsdt);
            PutAcpiTables(m);
            PutInput(m, kRsdt, kAcpiEnd, input);
            SearchAcpi();
            break;
        case Table::kMcfg: {
            // The position moves the table through the last part of the ACPI area.
            const uint64_t at = Place(kInput, kAcpiEnd - kInput, 0x100, position, input.size());
            PutRsdp(m, kRsdp, kRsdt);
            PutRsdt(m, at);
            PutAcpiTables(m);
            PutInput(m, at, kAcpiEnd, input);
            SearchAcpi();
            break;
        }
        case Table::kIbft: {
            const uint64_t at = Place(kLowMemory, kLowMemoryLength, 0x3000, position, input.size());
            PutInput(m, at, kLowMemory + kLowMemoryLength, input);
            AskIscsiBoot(at);
            break;
        }
        case Table::kCount:
            break;
    }
    ToviDisableMapMemoryToUserSpace();
    return 0;
}
