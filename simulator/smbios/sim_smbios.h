// SMBIOS images for the simulated machine: a structure table with its 2.x
// entry point ("_SM_"), placed in simulated physical memory where a reader
// finds it, either by scanning the legacy BIOS area from 0xF0000 or through
// the EFI system-table file's "SMBIOS=" line; and the host-interface PCI
// function 0:22.0 with its six firmware status registers.
//
// The structure table lies in a memory region of its own that ends with the
// table's last byte, so a reader that strays past the table leaves the
// simulated memory (and the sanitizer build notices).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

inline constexpr uint64_t kSmbiosLegacyBase = 0xF0000;
inline constexpr uint64_t kSmbiosLegacyLength = 0x10000;
inline constexpr char kSmbiosSysfsSystab[] = "/sys/firmware/efi/systab";
inline constexpr char kSmbiosProcSystab[] = "/proc/efi/systab";
inline constexpr uint8_t kSmbiosEntryPointLength = 0x1F;

inline constexpr uint8_t kSmbiosBiosInformation = 0;
inline constexpr uint8_t kSmbiosGroupAssociations = 14;
inline constexpr uint8_t kSmbiosEndOfTable = 127;
inline constexpr uint8_t kSmbiosMakerExtension = 131;

// One named record of the firmware status structure: FWSTS1 to FWSTS6.
struct SmbiosStatusRecord {
    std::string name;
    std::array<uint32_t, 6> registers{};
};

class SmbiosImage {
public:
    // A structure: the 4-byte header (type, formatted length, handle) is
    // made here; `body` is the formatted part after it. The formatted length
    // is 4 + body size unless `formattedLength` says otherwise (to build a
    // malformed one). Strings are numbered from 1.
    SmbiosImage& Add(uint8_t type, std::vector<uint8_t> body, std::vector<std::string> strings = {},
                     std::optional<uint8_t> formattedLength = std::nullopt);
    // Bytes appended as they are.
    SmbiosImage& AddRaw(std::vector<uint8_t> bytes);

    // Type 0: vendor, version and release date as strings 1, 2 and 3 (string
    // numbers at offsets 4, 5 and 8); the formatted part is `formattedLength`
    // bytes (at least 9).
    SmbiosImage& BiosInformation(const std::string& vendor, const std::string& version, const std::string& date,
                                 uint8_t formattedLength = 0x18);
    // Type 131: four version parts at offsets 8 to 15, `signature` at 0x38.
    SmbiosImage& MakerExtension(std::array<uint16_t, 4> version, const std::string& signature = "tUlk");
    // Type 14 with one item: the group's name (string 1) and the item's type.
    SmbiosImage& Group(const std::string& name, uint8_t itemType, uint16_t itemHandle = 0);
    // The firmware status structure of `type`: marker 1, the record count,
    // then the records (name string number, six registers); `count`
    // overrides the count byte.
    SmbiosImage& StatusRecords(uint8_t type, const std::vector<SmbiosStatusRecord>& records,
                               std::optional<uint8_t> count = std::nullopt);
    // Type 127.
    SmbiosImage& End();

    const std::vector<uint8_t>& Table() const { return table_; }
    uint16_t StructureCount() const { return count_; }
    // The 31-byte entry point for the table at `tableAddress` (checksums set);
    // `tableLength` overrides the announced length.
    std::vector<uint8_t> EntryPoint(uint32_t tableAddress, std::optional<uint16_t> tableLength = std::nullopt) const;

private:
    std::vector<uint8_t> table_;
    uint16_t count_ = 0;
    uint16_t nextHandle_ = 0;
};

enum class SmbiosLocator {
    kLegacyScan,   // the entry point lies in the 64 KB from 0xF0000
    kSysfsSystab,  // "/sys/firmware/efi/systab" names the entry point
    kProcSystab,   // "/proc/efi/systab" names it
};

struct SmbiosPlacement {
    SmbiosLocator locator = SmbiosLocator::kLegacyScan;
    // Where the entry point goes (for the legacy scan, within 0xF0000 to 0xFFFFF).
    uint64_t entryPoint = kSmbiosLegacyBase + 0x880;
    // Where the structure table goes: not page aligned on purpose.
    uint32_t tableAddress = 0x7F8E0123;
    std::optional<uint16_t> announcedLength;
};

// Puts the image into `machine`'s memory as `placement` says, writes the
// system-table file when asked, and adds "/dev/mem" when it is not there.
void InstallSmbios(Machine& machine, const SmbiosImage& image, SmbiosPlacement placement = {});

// ---- the host-interface function and its status registers -------------------
enum class HostInterfaceKind {
    kPresent,      // the maker's vendor id, registers in configuration space
    kOtherVendor,  // another vendor's function answers at 0:22.0
    kHidden,       // the platform hides it: every configuration read is all ones
    kAbsent,       // nothing at 0:22.0 (reads fail)
};
inline constexpr uint16_t kOtherPciVendorId = 0x10EC;

// Installs 0:22.0 as `kind` says, with FWSTS1 to FWSTS6 at their offsets.
void InstallFwStatusFunction(Machine& machine, HostInterfaceKind kind, const std::array<uint32_t, 6>& registers,
                             uint16_t deviceId = 0x7E70);

}  // namespace sim
