/*
 * Builds an SMBIOS table structure by structure and puts it, with its entry point, into the
 * simulated machine's memory. The builder methods lay out the formatted part of one structure and
 * hand it to Add, which gives it the next handle, appends its strings and counts it. InstallSmbios
 * copies the finished image, so structures added afterwards do not reach the machine. Apart from
 * that, InstallFwStatusFunction sets up the PCI function that carries the firmware status
 * registers.
 */
#include "simulator/smbios/sim_smbios.h"

#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"

namespace sim {

namespace {

constexpr uint64_t kPage = 4096;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Returns the byte that brings the sum of [from, to) to 0 modulo 256: a sum of 0x1F3 gives 0x0D.
// The checksum's own byte must still be 0 when this runs.
uint8_t Checksum(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    const unsigned sum =
        std::accumulate(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to), 0u);
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

// Writes `bytes` at `address` into a region of `machine` that holds them, or
// a new region from the page below `address` to the end of `bytes`.
void Place(Machine& machine, uint64_t address, const std::vector<uint8_t>& bytes, uint64_t regionEnd) {
    if (bytes.empty()) return;  // an empty table takes no memory
    if (auto existing = machine.Memory(address, bytes.size()); !existing.empty()) {
        std::memcpy(existing.data(), bytes.data(), bytes.size());
        return;
    }
    // Address 0x12345 gives base 0x12000, with the bytes at 0x345 in the region. The copy below
    // relies on regionEnd being no lower than the end of the bytes.
    const uint64_t base = address - address % kPage;
    std::vector<uint8_t> region(regionEnd - base, 0);
    std::memcpy(region.data() + (address - base), bytes.data(), bytes.size());
    machine.AddMemory(base, std::move(region));
}

}  // namespace

SmbiosImage& SmbiosImage::Add(uint8_t type, std::vector<uint8_t> body, std::vector<std::string> strings,
                              std::optional<uint8_t> formattedLength) {
    // The length byte also counts the 4-byte header, so 0xFB + 4 = 255 is the most it can hold.
    if (body.size() > 0xFB) throw std::invalid_argument("SMBIOS formatted part too long");
    const uint16_t handle = nextHandle_++;
    table_.push_back(type);
    // A given formattedLength changes only the announced length; the body is still appended whole.
    table_.push_back(formattedLength.value_or(static_cast<uint8_t>(4 + body.size())));
    table_.push_back(static_cast<uint8_t>(handle));
    table_.push_back(static_cast<uint8_t>(handle >> 8));
    table_.insert(table_.end(), body.begin(), body.end());
    for (const std::string& text : strings) {
        table_.insert(table_.end(), text.begin(), text.end());
        table_.push_back(0);
    }
    // The string set ends with an extra zero after the last string's own, so "AB" is stored as 41
    // 42 00 00. With no strings, two zeros are still needed.
    if (strings.empty()) table_.push_back(0);
    table_.push_back(0);
    ++count_;
    return *this;
}

// Appends the bytes as they are, using no handle and leaving the structure count unchanged, which
// allows malformed tables.
SmbiosImage& SmbiosImage::AddRaw(std::vector<uint8_t> bytes) {
    table_.insert(table_.end(), bytes.begin(), bytes.end());
    return *this;
}

SmbiosImage& SmbiosImage::BiosInformation(const std::string& vendor, const std::string& version,
                                          const std::string& date, uint8_t formattedLength) {
    if (formattedLength < 9) throw std::invalid_argument("type 0 needs its string numbers");
    // Body indexes are structure offsets less the 4-byte header. The minimum length of 9 leaves 5
    // bytes, just enough for body[4].
    std::vector<uint8_t> body(formattedLength - 4u, 0);
    body[0] = 1;  // offset 4: vendor
    body[1] = 2;  // offset 5: version
    body[4] = 3;  // offset 8: release date
    return Add(kSmbiosBiosInformation, std::move(body), {vendor, version, date});
}

SmbiosImage& SmbiosImage::MakerExtension(std::array<uint16_t, 4> version, const std::string& signature) {
    std::vector<uint8_t> body(0x40 - 4, 0);
    for (size_t i = 0; i < version.size(); ++i) Put16(body, 8 - 4 + 2 * i, version[i]);
    // The signature starts at offset 0x38 of a 0x40-byte structure; keeping one byte for its
    // terminating zero leaves room for 7 characters.
    if (signature.size() > body.size() - (0x38 - 4) - 1) throw std::invalid_argument("signature too long");
    std::memcpy(body.data() + (0x38 - 4), signature.data(), signature.size());
    return Add(kSmbiosMakerExtension, std::move(body));
}

SmbiosImage& SmbiosImage::Group(const std::string& name, uint8_t itemType, uint16_t itemHandle) {
    std::vector<uint8_t> body(4, 0);
    body[0] = 1;  // offset 4: group name, string 1
    body[1] = itemType;
    Put16(body, 2, itemHandle);
    return Add(kSmbiosGroupAssociations, std::move(body), {name});
}

SmbiosImage& SmbiosImage::StatusRecords(uint8_t type, const std::vector<SmbiosStatusRecord>& records,
                                        std::optional<uint8_t> count) {
    // A record takes 25 bytes: a string number and six 4-byte registers. Nine records make 227
    // bytes; a tenth would make 252, which Add rejects.
    std::vector<uint8_t> body(2 + 25 * records.size(), 0);
    body[0] = 1;
    // A given count is announced in place of the real number of records, without changing the
    // records stored.
    body[1] = count.value_or(static_cast<uint8_t>(records.size()));
    std::vector<std::string> names;
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 2 + 25 * i;
        // String numbers start at 1, matching the order in which names are collected.
        body[at] = static_cast<uint8_t>(i + 1);
        for (size_t r = 0; r < 6; ++r) Put32(body, at + 1 + 4 * r, records[i].registers[r]);
        names.push_back(records[i].name);
    }
    return Add(type, std::move(body), std::move(names));
}

SmbiosImage& SmbiosImage::End() {
    return Add(kSmbiosEndOfTable, {});
}

std::vector<uint8_t> SmbiosImage::EntryPoint(uint32_t tableAddress, std::optional<uint16_t> tableLength) const {
    std::vector<uint8_t> ep(kSmbiosEntryPointLength, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = kSmbiosEntryPointLength;
    ep[6] = 2;            // major version
    ep[7] = 8;            // minor version
    Put16(ep, 8, 0x100);  // largest structure
    std::memcpy(ep.data() + 0x10, "_DMI_", 5);
    Put16(ep, 0x16, tableLength.value_or(static_cast<uint16_t>(table_.size())));
    Put32(ep, 0x18, tableAddress);
    Put16(ep, 0x1C, count_);
    ep[0x1E] = 0x28;
    // This checksum covers the part from "_DMI_" on and must be set first, because its byte lies
    // within the range of the one at offset 4.
    ep[0x15] = Checksum(ep, 0x10, kSmbiosEntryPointLength);
    ep[4] = Checksum(ep, 0, kSmbiosEntryPointLength);
    return ep;
}

void InstallSmbios(Machine& machine, const SmbiosImage& image, SmbiosPlacement placement) {
    if (machine.FindNode("/dev/mem") == nullptr) machine.AddFile("/dev/mem", "", true);
    const std::vector<uint8_t>& table = image.Table();
    const std::vector<uint8_t> entry = image.EntryPoint(placement.tableAddress, placement.announcedLength);

    uint64_t searchBase = kSmbiosLegacyBase;
    if (placement.locator != SmbiosLocator::kLegacyScan) {
        // With a systab locator the reader finds the address in the SMBIOS= line, so its 64 KB
        // window begins at the entry point itself.
        searchBase = placement.entryPoint;
        char line[64];
        std::snprintf(line, sizeof line, "SMBIOS=0x%llx\n", static_cast<unsigned long long>(placement.entryPoint));
        const char* path = placement.locator == SmbiosLocator::kSysfsSystab ? kSmbiosSysfsSystab : kSmbiosProcSystab;
        machine.AddFile(path, std::string("ACPI20=0x7f9fe014\nACPI=0x7f9fe000\n") + line + "MPS=0xfc9b0\n");
    }
    // The reader copies the 64 KB from its search base.
    Place(machine, placement.entryPoint, entry, searchBase + kSmbiosLegacyLength);
    // Placed second, so a table that falls inside the entry point's region is copied into it.
    Place(machine, placement.tableAddress, table, uint64_t{placement.tableAddress} + table.size());
}

void InstallFwStatusFunction(Machine& machine, HostInterfaceKind kind, const std::array<uint32_t, 6>& registers,
                             uint16_t deviceId) {
    // Removing any earlier function first means that kAbsent leaves none at the address.
    RemovePciFunction(machine, kHostInterfacePciAddress);
    if (kind == HostInterfaceKind::kAbsent) return;
    const uint16_t vendor = kind == HostInterfaceKind::kPresent ? CORVA_PCI_VENDOR_ID : kOtherPciVendorId;
    auto function = InstallPciFunction(machine, kHostInterfacePciAddress, vendor, deviceId);
    for (size_t i = 0; i < registers.size(); ++i) function->SetDword(kFwstsOffsets[i], registers[i]);
    if (kind == HostInterfaceKind::kHidden) {
        for (uint32_t at = 0; at < PciFunction::kStandardConfigSize; at += 4) {
            // Every dword of the space reads as all ones, as when no PCI device answers, while the
            // registers set above stay stored.
            function->SetDwordReader(at, [](uint32_t) { return 0xFFFFFFFFu; });
        }
    }
}

}  // namespace sim
