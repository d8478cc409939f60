/*
 * Reads the firmware's six status registers and turns them into numbers and text. ReadFwStatus is
 * the common source: it takes the registers from the host interface's PCI configuration space, or
 * from a copy in the BIOS tables when that device doesn't show the expected vendor. GetZelmState
 * and ReadSpecificFwStatusRegValue go through it and pick out single fields or one register.
 * DecodeFWStatus touches no hardware: it looks up the fields of the values passed in, collects one
 * line for each in a Report, and hands the text over only if it fits whole.
 */
#include "telvis/zelmfwstatus.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/fw_status_registers.h"
#include "common/little_endian.h"
#include "common/string_list.h"
#include "common/vendor_ids.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/sm_bios_parser.h"

namespace {

// ReadFwStatus adds the register's index to this row, so rows 3 to 8 must stay together and in
// register order.
constexpr uint32_t kRegisterRow = 3;  // "FW Status Register1: ..." to 6
constexpr uint32_t kZelmStateRow = 9;
constexpr uint32_t kUnknownPhaseRow = 19;
constexpr uint32_t kLineRow = 108;
constexpr uint32_t kNumberedLineRow = 109;

// GetCommonString rows of the phase names, by phase.
constexpr uint32_t kPhaseNameRows[] = {10, 13, 12, 11, 14, 15, 16, 17, 18};

// Both ends are included: Bits(0x30050000, 23, 16) shifts to 0x3005 and masks with 0xFF, giving 5.
// A field must be narrower than 32 bits, because shifting 1u by 32 is undefined.
constexpr uint32_t Bits(uint32_t value, unsigned high, unsigned low) {
    return value >> low & ((1u << (high - low + 1)) - 1);
}
static_assert(Bits(0xF0000000, 31, 28) == 0xF && Bits(0x10, 4, 4) == 1);

// All ones is what a PCI read gives when no device answers, and zero is what ReadFwStatus leaves
// when it has read nothing.
bool Valid(uint32_t fs1) {
    return fs1 != 0 && fs1 != 0xFFFFFFFF;
}

// ---- decoding ---------------------------------------------------------------

using fwsts::FieldNames;
using fwsts::ValueName;

struct Name {
    const char* text;
    bool showNumber;
};

// Finds the name for a field's value. A known value shows its number only if the field lists it as
// numbered; an unknown one gets the fallback text, with the number if the field asks for it.
Name Lookup(const FieldNames& field, uint32_t value) {
    for (const ValueName& entry : field.names) {
        if (entry.value != value) continue;
        bool numbered = false;
        for (uint32_t n : field.numbered) numbered = numbered || n == value;
        return {entry.name, numbered};
    }
    return {field.fallback, field.showFallbackNumber};
}

class Report {
public:
    void Add(const char* label, const char* name) { Append(label, name, std::nullopt); }
    void Add(const char* label, const FieldNames& field, uint32_t value) {
        const Name name = Lookup(field, value);
        Append(label, name.text, name.showNumber ? std::optional<uint32_t>(value) : std::nullopt);
    }
    const std::string& Text() const { return text_; }

private:
    // The formats come from the string list, so those rows must take exactly these arguments: two
    // strings, then an unsigned long in the numbered one. A line over 255 characters is cut.
    void Append(const char* label, const char* name, std::optional<uint32_t> number) {
        std::array<char, 256> line{};
        if (number) {
            std::snprintf(line.data(), line.size(), GetCommonString(kNumberedLineRow), label, name,
                          static_cast<unsigned long>(*number));
        } else {
            std::snprintf(line.data(), line.size(), GetCommonString(kLineRow), label, name);
        }
        text_ += line.data();
    }

    // Grows with the lines: sixteen of them outgrow a fixed 1 KB text.
    std::string text_;
};

// Sets no numbered values, so names found in the table print alone. The operational state needs
// such a list and therefore builds its FieldNames directly.
template <size_t N>
constexpr FieldNames Field(const ValueName (&names)[N], const char* fallback, bool showNumber = false) {
    return {.names = names, .fallback = fallback, .showFallbackNumber = showNumber};
}

}  // namespace

// ---- registers ------------------------------------------------------------------

uint32_t ReadFwStatus(uint32_t* fs1, uint32_t* fs2, uint32_t* fs3, uint32_t* fs4, uint32_t* fs5, uint32_t* fs6,
                      uint32_t print) {
    const std::array<uint32_t*, FWSTS_COUNT> out = {fs1, fs2, fs3, fs4, fs5, fs6};
    bool missing = false;
    // Clears every output that is there before a missing one is reported, so a caller that ignores
    // the status reads zeros and not old values.
    for (uint32_t* p : out) {
        if (p != nullptr) *p = 0;
        missing = missing || p == nullptr;
    }
    if (missing) return STATUS_NULL_ARGUMENT;

    uint32_t id = 0;
    if (const uint32_t status =
            ReadPciDword(HOST_INTERFACE_PCI_BUS, HOST_INTERFACE_PCI_DEVICE, HOST_INTERFACE_PCI_FUNCTION, 0, &id);
        status != 0) {
        return status;
    }
    std::array<uint32_t, FWSTS_COUNT> values{};
    // The first dword of PCI configuration space has the vendor id in its low 16 bits and the
    // device id above it.
    if ((id & 0xFFFF) == CORVA_PCI_VENDOR_ID) {
        std::array<uint32_t, PCI_CONFIG_DWORDS> space{};
        if (const uint32_t status = ReadPciSpace(HOST_INTERFACE_PCI_BUS, HOST_INTERFACE_PCI_DEVICE,
                                                 HOST_INTERFACE_PCI_FUNCTION, space.data());
            status != 0) {
            return status;
        }
        // The offsets count bytes while the space is an array of dwords, hence the division by 4.
        for (uint32_t i = 0; i < FWSTS_COUNT; ++i) values[i] = space[FWSTS_OFFSETS[i] / 4];
    } else {
        // Hidden or absent: the BIOS leaves a copy in its tables.
        std::array<uint8_t, FWSTS_COUNT * 4> record{};
        if (const uint32_t status = GetFwStsFromSmBios(record.data(), record.size()); status != 0) return status;
        for (uint32_t i = 0; i < FWSTS_COUNT; ++i) values[i] = le::Read32Or(record, 4 * size_t{i});
    }
    // The outputs are filled only after all reads have succeeded, so a failed read leaves them at
    // zero.
    for (uint32_t i = 0; i < FWSTS_COUNT; ++i) *out[i] = values[i];

    if (print != 0) {
        for (uint32_t i = 0; i < FWSTS_COUNT; ++i) {
            TextOutput(MSG_INFO, GetCommonString(kRegisterRow + i), static_cast<unsigned long>(values[i]));
        }
    }
    // Only the first register decides whether the set is valid. On this failure the outputs keep
    // the values read, and they have been printed if asked for.
    return Valid(values[0]) ? STATUS_SUCCESS : STATUS_FWSTS_READ_FAILED;
}

uint32_t GetZelmState(uint8_t* phase, uint8_t* phaseStatus, uint32_t print) {
    if (phase != nullptr) *phase = 0;
    if (phaseStatus != nullptr) *phaseStatus = 0;
    if (phase == nullptr || phaseStatus == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t fs[FWSTS_COUNT] = {};
    if (const uint32_t status = ReadFwStatus(&fs[0], &fs[1], &fs[2], &fs[3], &fs[4], &fs[5], 0); status != 0) {
        return status;
    }
    *phase = static_cast<uint8_t>(Bits(fs[1], 31, 28));
    *phaseStatus = static_cast<uint8_t>(Bits(fs[1], 23, 16));
    if (print != 0) {
        // The rows don't follow the phase numbers: phase 1 uses row 13 and phase 3 row 11. The
        // field can hold up to 15 but only phases 0 to 8 have names, so 9 and above take the
        // unknown row.
        const uint32_t row = *phase < std::size(kPhaseNameRows) ? kPhaseNameRows[*phase] : kUnknownPhaseRow;
        TextOutput(MSG_VERBOSE, GetCommonString(kZelmStateRow), static_cast<unsigned>(*phase), GetCommonString(row));
    }
    return STATUS_SUCCESS;
}

uint32_t ReadSpecificFwStatusRegValue(uint32_t number, uint32_t* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    *value = 0;
    // Only the low byte counts, so 0x102 asks for register 2. Registers are numbered from 1.
    const uint32_t n = number & 0xFF;
    if (n < 1 || n > FWSTS_COUNT) return STATUS_NULL_ARGUMENT;
    uint32_t fs[FWSTS_COUNT] = {};
    // The value is stored whatever the status is: zero if the registers could not be read, the
    // real content if they were read but found invalid.
    const uint32_t status = ReadFwStatus(&fs[0], &fs[1], &fs[2], &fs[3], &fs[4], &fs[5], 0);
    *value = fs[n - 1];
    return status;
}

// Sets the output to 1 when the read fails or another vendor id answers. The return value covers
// the read alone, so 0 together with an absent device is a normal outcome.
uint32_t CheckVobiStatus(uint32_t* absent) {
    if (absent == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t id = 0;
    const uint32_t status =
        ReadPciDword(HOST_INTERFACE_PCI_BUS, HOST_INTERFACE_PCI_DEVICE, HOST_INTERFACE_PCI_FUNCTION, 0, &id);
    *absent = status == 0 && (id & 0xFFFF) == CORVA_PCI_VENDOR_ID ? 0 : 1;
    return status;
}

// ---- decoding ---------------------------------------------------------------------

uint64_t DecodeFWStatus(uint32_t fs1, uint32_t fs2, uint32_t fs3, uint32_t fs4, uint32_t fs6, char* text,
                        uint32_t size) {
    // Returns the text's length without its terminator; 0 means that nothing was written.
    if (text == nullptr) return 0;
    using namespace fwsts;
    Report report;
    const auto flag = [&](const char* label, uint32_t bit, const char* set, const char* clear) {
        report.Add(label, bit != 0 ? set : clear);
    };

    report.Add("CurrentState:", Field(kCurrentState, "Unknown", true), Bits(fs1, 3, 0));
    flag("ManufacturingMode:", Bits(fs1, 4, 4), "Enabled", "Disabled");
    flag("FlashPartition:", Bits(fs1, 5, 5), "Invalid", "Valid");
    report.Add("OperationalState:",
               FieldNames{.names = kOperationalState, .fallback = "Unknown", .numbered = kOperationalStateNumbered},
               Bits(fs1, 8, 6));
    flag("InitComplete:", Bits(fs1, 9, 9), "Complete", "Initializing");
    flag("QNVLoadState:", Bits(fs1, 10, 10), "Failure", "Success");
    report.Add("ErrorCode:", Field(kErrorCode, "Unknown Failure", true), Bits(fs1, 15, 12));
    report.Add("ModeOfOperation:", Field(kModeOfOperation, "Unknown"), Bits(fs1, 19, 16));
    flag("SPI Flash Log:", Bits(fs4, 2, 2), "Present", "Not Present");
    // The fuse fields of fs4 count only when this field of fs3 is 3. Otherwise both lines are
    // still printed, as not applicable. The index has four bits, so kFpfPatch needs 16 rows.
    if (Bits(fs3, 6, 4) == 3) {
        const FpfPatchRow& row = kFpfPatch[Bits(fs4, 24, 21)];
        report.Add("FPF HW Source value:", row.source);
        report.Add("ZELM FPF Fusing Patch Status:", row.patch);
    } else {
        report.Add("FPF HW Source value:", "Not Applicable");
        report.Add("ZELM FPF Fusing Patch Status:", "ZELM FPF Fusing patch NOT applicable");
    }
    const uint32_t phase = Bits(fs2, 31, 28);
    report.Add("Phase:", Field(kPhase, "Unknown", true), phase);
    report.Add("ICC:", Field(kIcc, "Unknown"), Bits(fs2, 2, 1));
    flag("ZELM File System Corrupted:", Bits(fs2, 6, 6), "Yes", "No");
    // A phase without a table of status names gets no line at all, not an unknown one.
    if (const auto names = PhaseStatusNames(phase); !names.empty()) {
        report.Add("PhaseStatus:", FieldNames{.names = names, .fallback = "UNKNOWN"}, Bits(fs2, 23, 16));
    }
    report.Add("FPF and ZELM Config Status:", Field(kConfigStatus, "Unknown"), Bits(fs6, 31, 30));

    const std::string& decoded = report.Text();
    // One byte is needed for the terminator, so 100 bytes hold at most 99 characters. A text that
    // is too long is not cut: the buffer stays untouched.
    if (decoded.size() >= size) return 0;
    std::memcpy(text, decoded.c_str(), decoded.size() + 1);
    return decoded.size();
}
