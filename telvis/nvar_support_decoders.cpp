// Decoders of the variables whose bytes are not shown as they are: each turns
// its data into a small value and presents that value.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/nvar_support.h"
#include "telvis/nvar_support_internal.h"

// Each decoder takes a table row, the bytes read for it and an output kind, checks them, and
// builds its value in a zeroed local buffer. That buffer goes to VarDisplayCompare, whose result
// becomes the decoder's own; the OEM identifier instead prints, writes and compares its GUID text
// itself. The row is working state: several decoders rewrite its size, flags or value list before
// handing it on, so it comes back changed. The pin-name table here is shared and has to be built
// before a pin is looked up. The profile decoder also reads two further variables besides the data
// it is given.
_GPIO_NAME_ENTRY gGpioStr[GPIO_NAME_ROWS];
// Grows by one for each row written, over all builds: two builds of 157 rows leave 314 here.
UINT32 gTotalGpioList = 0;

namespace {

using namespace nvar_text;

// Printed as "Error 10" when either of the two variables behind the profile cannot be read.
constexpr UINT32 kErrorReadFile = 10;

// Relies on the order of the enumerators: a value past NvarRetrieve is refused, so a kind added
// after it stays refused until this bound moves.
bool UnknownKind(_NVAR_OUTPUT_KIND kind) {
    return kind > NvarRetrieve;
}

// Prints both sizes and supplies the result, so a caller can report and leave in one return
// statement.
UINT32 ReportShortData(UINT32 length, UINT32 wanted) {
    TextOutput(MSG_VERBOSE, GetCommonString(kUnexpectedSize), static_cast<int>(length), static_cast<int>(wanted));
    return NVAR_RESULT_NOTHING;
}

// The argument check the structured decoders share: a result when the data
// cannot be decoded, nothing when it can.
std::optional<UINT32> UnusableData(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, UINT32 wanted) {
    // The order matters: a null argument or a zero length is invalid and prints nothing, and only
    // a non-zero length is measured against the wanted size. With 20 wanted, length 0 gives
    // NVAR_RESULT_INVALID silently, while 19 prints both sizes and gives NVAR_RESULT_NOTHING.
    if (entry == nullptr || data == nullptr || length == 0) return NVAR_RESULT_INVALID;
    if (length < wanted) return ReportShortData(length, wanted);
    return std::nullopt;
}

// "\nError <code>: " and the text of `textCode` with the variable's name.
void ReportError(UINT32 code, UINT32 textCode, const char* name) {
    // The number printed and the message chosen are independent: the profile decoder prints 10
    // with the text of NVAR_STATUS_FAILED.
    TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), static_cast<int>(code));
    TextOutput(MSG_ERROR, GetErrorString(textCode), name);
}

bool NameIs(const _NVAR_SUPPORT_ENTRY* entry, const char* name) {
    return CompareN(entry->Name, name, sizeof entry->Name) == 0;
}

// ---- bit fields ---------------------------------------------------------------------

struct BitField {
    // Index into the data, which must therefore hold at least byte + 1 bytes.
    UINT8 byte;
    UINT8 shift;
    // Bits kept after the shift. A field lies within one byte, so shift + width must not exceed 8.
    UINT8 width;
};

// Common body of the Field_ decoders. Unlike the structured decoders it answers
// NVAR_RESULT_NOTHING for null arguments, and it leaves the row's Size as it found it.
UINT32 DecodeBitField(BitField field, _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length,
                      _NVAR_OUTPUT_KIND kind, void* text, UINT32 extra) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    // The byte index doubles as the bound: a field in byte 3 needs length 4, and length 3 is
    // reported as such before anything is read.
    if (length <= field.byte) return ReportShortData(length, field.byte + 1u);
    std::array<UINT8, 32> value{};
    // For shift 2 and width 4 the mask is 0x0F, so a byte of 0x2C becomes 0x0B: the bits below the
    // field are shifted out and those above it masked off.
    value[0] = static_cast<UINT8>((data[field.byte] >> field.shift) & ((1u << field.width) - 1u));
    return VarDisplayCompare(entry, value.data(), 1, kind, text, extra);
}

// ---- GPIO ---------------------------------------------------------------------------

constexpr UINT32 kGpioValueArea = 80;
// A record is twenty bytes, with the function at 0, the group at 4 and the pin at 8, each a
// little-endian 32-bit word. The remaining eight bytes are stepped over unread.
constexpr UINT32 kGpioRecordSize = 20;
constexpr size_t kGpioGroupAt = 4;
constexpr size_t kGpioPinAt = 8;

// Ties a variable's name to the function number its record carries; the names must match those of
// the variable table exactly.
struct GpioSelect {
    const char* name;
    UINT32 function;
};
constexpr std::array kGpioSelects = {
    GpioSelect{"NFC Reset GPIO Select", 0},
    GpioSelect{"NFC IRQ GPIO Select", 1},
    GpioSelect{"NFC DFU GPIO Select", 8},
};

// Gives nothing for a row that is not in the table, in which case ProcessGpioSelect presents an
// empty name.
std::optional<UINT32> WantedGpioFunction(const _NVAR_SUPPORT_ENTRY* entry) {
    for (const GpioSelect& select : kGpioSelects) {
        if (NameIs(entry, select.name)) return select.function;
    }
    return std::nullopt;
}

// The pin name of the first whole record carrying `function`; empty when no
// record does or its group or pin is not one of the built names.
std::array<char, kGpioValueArea> GpioPinName(std::span<const UINT8> records, UINT32 function) {
    std::array<char, kGpioValueArea> value{};
    // Only whole records are visited: 39 bytes hold one, because the second would end at 40.
    for (size_t at = 0; at + kGpioRecordSize <= records.size(); at += kGpioRecordSize) {
        if (le::Read32Or(records, at) != function) continue;
        const UINT32 group = le::Read32Or(records, at + kGpioGroupAt);
        const UINT32 pin = le::Read32Or(records, at + kGpioPinAt);
        // The group indexes gGpioGppStr below, so one past the table has to be turned away first.
        // The search ends here, and a later record with the same function is not tried.
        if (group >= GPIO_GROUP_ROWS) return value;
        std::array<char, kGpioValueArea> wanted{};
        // The name is composed the way CreateGpioList composes its rows, so the two formats must
        // stay alike. Group 1 with pin 5 gives "GPP_B_5".
        ComposeStr(wanted.data(), kGpioValueArea, kGpioValueArea - 1, "%s_%d", gGpioGppStr[group].Name,
                   static_cast<int>(pin));
        // Looking the text up checks the pin number without consulting PinCount: pin 8 of a group
        // with eight pins composes a name that no row has, and the value stays empty.
        for (const _GPIO_NAME_ENTRY& row : gGpioStr) {
            if (CompareN(row.Name, wanted.data(), sizeof row.Name) == 0) {
                // One byte less than the area is copied, which keeps the last byte zero as a
                // terminator.
                std::copy_n(row.Name, value.size() - 1, value.data());
                break;
            }
        }
        return value;
    }
    return value;
}

// ---- certificate-hash entries -------------------------------------------------------

constexpr UINT32 kCertEntrySize = 99;
// Byte 0 holds the flags, bytes 1 to 32 the name, 33 the name's length, 34 the algorithm, and the
// hash runs from 35 to the end.
constexpr size_t kCertNameAt = 1;
constexpr UINT32 kCertNameMax = 32;
constexpr size_t kCertNameLengthAt = 33;
constexpr size_t kCertAlgorithmAt = 34;
constexpr size_t kCertHashAt = 35;
// The longest hash, 64 bytes from offset 35, ends exactly at the entry size of 99, so the one
// length check covers each algorithm in this table.
constexpr std::array<UINT8, 5> kCertHashLengths = {48, 20, 32, 48, 64};  // by algorithm
constexpr UINT32 kCertValueArea = 256;

// The other kinds get no caption, since their result is a record, a file line or a comparison and
// not a screen line.
void CertCaption(_NVAR_OUTPUT_KIND kind, UINT32 row) {
    if (kind == NvarDisplay) TextOutput(MSG_INFO, "%s", GetCommonString(row));
}

// The parts take an entry whose length was checked.
UINT32 CertActive(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, _NVAR_OUTPUT_KIND kind, void* text, UINT32 extra) {
    // Size, list, mask and text flag are all set here and in CertBytes, because a whole
    // certificate runs its three parts on the same row and each would otherwise inherit the
    // settings of the one before.
    entry->Size = 1;
    entry->ValueList = gTfAn;
    entry->ValueMask = 0x01;
    entry->Flags &= static_cast<UINT8>(~NVAR_FLAG_TEXT);
    CertCaption(kind, kActiveCaption);
    // The state is bit 1 of the flags: 0x02 gives 1, and 0xFD, with all other bits set, gives 0.
    const std::array<UINT8, 1> value = {static_cast<UINT8>((data[0] >> 1) & 1u)};
    return VarDisplayCompare(entry, value.data(), 1, kind, text, extra);
}

// The name and the hash: `size` bytes from `at`, shown without a list.
UINT32 CertBytes(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, size_t at, UINT32 size, bool isText, UINT32 caption,
                 _NVAR_OUTPUT_KIND kind, void* text, UINT32 extra) {
    // Clears the list and mask that CertActive may have left, so that the bytes are not matched
    // against its true/false texts.
    entry->ValueList = nullptr;
    entry->ValueMask = 0;
    entry->Flags =
        isText ? static_cast<UINT8>(entry->Flags | NVAR_FLAG_TEXT) : static_cast<UINT8>(entry->Flags & ~NVAR_FLAG_TEXT);
    entry->Size = size;
    CertCaption(kind, caption);
    // The zeroed area is larger than the longest part of 64 bytes, so zeros follow the copied
    // bytes.
    std::array<UINT8, kCertValueArea> value{};
    const UINT32 copied = ByteCopy(value.data(), kCertValueArea, data + at, size);
    if (copied != STATUS_SUCCESS) return copied;
    return VarDisplayCompare(entry, value.data(), size, kind, text, extra);
}

UINT32 CertFriendlyName(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, _NVAR_OUTPUT_KIND kind, void* text,
                        UINT32 extra) {
    UINT32 nameLength = data[kCertNameLengthAt];
    // A stored length of 0 or above 32 cannot be used and stands for the whole field: 5 shows five
    // characters, 40 shows all 32. The limit also keeps the copy out of the length byte that
    // follows the name.
    if (nameLength == 0 || nameLength > kCertNameMax) nameLength = kCertNameMax;
    return CertBytes(entry, data, kCertNameAt, nameLength, true, kFriendlyNameCaption, kind, text, extra);
}

UINT32 CertStream(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, _NVAR_OUTPUT_KIND kind, void* text, UINT32 extra) {
    const UINT8 algorithm = data[kCertAlgorithmAt];
    // The algorithm indexes the length table, so it is checked first; 5 and above leave before the
    // caption is printed.
    if (algorithm >= kCertHashLengths.size()) return NVAR_RESULT_NOTHING;
    return CertBytes(entry, data, kCertHashAt, kCertHashLengths[algorithm], false, kStreamCaption, kind, text, extra);
}

using CertPart = UINT32 (*)(_NVAR_SUPPORT_ENTRY*, const UINT8*, _NVAR_OUTPUT_KIND, void*, UINT32);

// Checks the length once for the part, which can then read at its fixed offsets without further
// tests.
UINT32 DecodeCertPart(CertPart part, _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length,
                      _NVAR_OUTPUT_KIND kind, void* text, UINT32 extra) {
    if (const auto refused = UnusableData(entry, data, length, kCertEntrySize)) return *refused;
    return part(entry, data, kind, text, extra);
}

// ---- boot-verification profile ------------------------------------------------------

constexpr char kPolicyResourceVariable[] = "Protect BIOS Environment Enabled";
constexpr char kEnforcementVariable[] = "Error Enforcement Policy";
constexpr UINT32 kProfileWord = 2;
constexpr UINT32 kProfileValueArea = 256;

// One combination of policy bits and the profile number it stands for. The first five fields are
// matched, the last is the answer.
struct ProfileRow {
    UINT8 verified, forced, measured, protect, enforcement;
    UINT8 profile;
};
// Every other combination is profile 0.
constexpr std::array kProfiles = {
    ProfileRow{1, 0, 0, 1, 1, 1}, ProfileRow{1, 0, 1, 1, 1, 2}, ProfileRow{1, 0, 1, 1, 0, 3},
    ProfileRow{1, 1, 0, 1, 3, 4}, ProfileRow{1, 1, 1, 1, 3, 5},
};

// Collects five fields from three bytes and looks for an equal row. Policy type 0x03, resource
// 0x08 and enforcement 0x01 give verified 1, forced 0, measured 1, protect 1, enforcement 1, which
// is profile 2.
UINT8 BootProfile(UINT8 policyType, UINT8 policyResource, UINT8 enforcement) {
    const ProfileRow seen = {.verified = static_cast<UINT8>((policyType >> 1) & 1u),
                             .forced = static_cast<UINT8>(policyResource & 1u),
                             .measured = static_cast<UINT8>(policyType & 1u),
                             .protect = static_cast<UINT8>((policyResource >> 3) & 1u),
                             .enforcement = static_cast<UINT8>(enforcement & 3u),
                             .profile = 0};
    // All five fields must agree, and bits outside them were masked off above and cannot spoil a
    // match.
    for (const ProfileRow& row : kProfiles) {
        if (row.verified == seen.verified && row.forced == seen.forced && row.measured == seen.measured &&
            row.protect == seen.protect && row.enforcement == seen.enforcement) {
            return row.profile;
        }
    }
    return 0;
}

// ---- OEM identifier -----------------------------------------------------------------

constexpr UINT32 kGuidSize = 16;
// Thirty-two digits and four hyphens; GuidText adds one byte for the terminator.
constexpr size_t kGuidTextLength = 36;
using GuidText = std::array<char, kGuidTextLength + 1>;

// Where each byte's two digits stand in the text; hyphens fill the rest.
struct GuidDigits {
    UINT8 at;
    UINT8 byte;
};
// The first three groups are stored low byte first, so their bytes appear reversed in the text,
// while the last eight keep their order. Bytes 00 to 0F read
// "03020100-0504-0706-0809-0A0B0C0D0E0F".
constexpr GuidDigits kGuidLayout[kGuidSize] = {{0, 3},   {2, 2},   {4, 1},   {6, 0},  {9, 5},   {11, 4},
                                               {14, 7},  {16, 6},  {19, 8},  {21, 9}, {24, 10}, {26, 11},
                                               {28, 12}, {30, 13}, {32, 14}, {34, 15}};
constexpr std::array<size_t, 4> kGuidHyphens = {8, 13, 18, 23};

// Reads 16 bytes without a length check, so callers must have made sure of them. The zeroed array
// supplies the terminator.
GuidText ToGuidText(const UINT8* bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    GuidText text{};
    for (const size_t at : kGuidHyphens) text[at] = '-';
    for (const GuidDigits& d : kGuidLayout) {
        text[d.at] = kDigits[bytes[d.byte] >> 4];
        text[d.at + 1u] = kDigits[bytes[d.byte] & 0x0F];
    }
    return text;
}

// Takes either case and gives -1 for anything else. The cast is needed because tolower is
// undefined for negative char values.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// The inverse of ToGuidText over the same layout table, so text and bytes convert both ways in one
// byte order.
std::optional<std::array<UINT8, kGuidSize>> ParseGuid(const char* text) {
    // Looking at 37 characters at most is enough to tell a text of exactly 36 from a longer one,
    // and every index used below then lies inside the text.
    if (::strnlen(text, kGuidTextLength + 1) != kGuidTextLength) return std::nullopt;
    for (const size_t at : kGuidHyphens) {
        if (text[at] != '-') return std::nullopt;
    }
    std::array<UINT8, kGuidSize> bytes{};
    for (const GuidDigits& d : kGuidLayout) {
        const int high = HexDigit(text[d.at]);
        const int low = HexDigit(text[d.at + 1u]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[d.byte] = static_cast<UINT8>(high << 4 | low);
    }
    return bytes;
}

// A match is printed at verbose level, a mismatch at information level.
UINT32 ReportGuidMatch(const _NVAR_SUPPORT_ENTRY* entry) {
    TextOutput(MSG_VERBOSE, GetCommonString(kVariableLine), entry->Name);
    TextOutput(MSG_VERBOSE, "%s", GetCommonString(kDataMatch));
    return NVAR_RESULT_MATCH;
}

// A side without 16 bytes is left out.
UINT32 ReportGuidMismatch(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* expected, const UINT8* returned) {
    TextOutput(MSG_INFO, GetCommonString(kVariableLine), entry->Name);
    TextOutput(MSG_INFO, "%s", GetCommonString(kDataMismatch));
    TextOutput(MSG_INFO, "%s", GetCommonString(kExpecting));
    if (expected != nullptr) DisplayOemId(expected);
    TextOutput(MSG_INFO, "%s", GetCommonString(kFwReturned));
    if (returned != nullptr) DisplayOemId(returned);
    return NVAR_RESULT_DIFFER;
}

UINT32 CompareGuid(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, const UINT8* expected,
                   bool expectedWhole) {
    const bool dataWhole = length >= kGuidSize;
    // `expectedWhole` is tested before the compare, so a null or short expectation is never read.
    // The data must be exactly 16 bytes to match: 17 bytes with an equal beginning still count as
    // different.
    if (expectedWhole && length == kGuidSize && std::memcmp(expected, data, kGuidSize) == 0) {
        return ReportGuidMatch(entry);
    }
    // A null pointer tells the report to leave that side's text blank.
    return ReportGuidMismatch(entry, expectedWhole ? expected : nullptr, dataWhole ? data : nullptr);
}

}  // namespace

// ---- the bit-field family -------------------------------------------------------------

#define NVAR_BIT_FIELD(name, byte, shift, width)                                                                  \
    UINT32 name(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind, void* text, \
                UINT32 extra) {                                                                                   \
        static constexpr BitField kField = {byte, shift, width};                                                  \
        return DecodeBitField(kField, entry, data, length, kind, text, extra);                                    \
    }
// clang-format off
//             decoder                            byte shift width
NVAR_BIT_FIELD(Field_SecureBootCommit,            0,   0,    1)
NVAR_BIT_FIELD(Field_KmId,                        0,   2,    4)
NVAR_BIT_FIELD(Field_Enf,                         0,   0,    2)
NVAR_BIT_FIELD(Field_PerformVerifiedBootEnabled,  0,   1,    1)
NVAR_BIT_FIELD(Field_PerformMeasuredBootEnabled,  0,   0,    1)
NVAR_BIT_FIELD(Field_ProtectBiosEnvEnabled,       0,   3,    1)
NVAR_BIT_FIELD(Field_DisableBspInit,              0,   2,    1)
NVAR_BIT_FIELD(Field_DisableCpuDebug,             0,   1,    1)
NVAR_BIT_FIELD(Field_ForceBootPolicyEnabled,      0,   0,    1)
NVAR_BIT_FIELD(Field_ZelmAutoBistEnable,          0,   0,    1)
NVAR_BIT_FIELD(Field_BiosSecure,                  2,   0,    1)
NVAR_BIT_FIELD(Field_BiosPause,                   0,   4,    1)
NVAR_BIT_FIELD(Field_BiosSetup,                   0,   3,    1)
NVAR_BIT_FIELD(Field_BiosReflash,                 0,   2,    1)
NVAR_BIT_FIELD(Field_Xbn,                         3,   5,    1)
NVAR_BIT_FIELD(Field_MngApps,                     0,   2,    1)
NVAR_BIT_FIELD(Field_Touch,                       0,   4,    1)
NVAR_BIT_FIELD(Field_Nfc,                         3,   7,    1)
NVAR_BIT_FIELD(Field_mDNSProxy,                   3,   6,    1)
NVAR_BIT_FIELD(Field_Tls,                         2,   5,    1)
NVAR_BIT_FIELD(Field_Kvm,                         2,   2,    1)
NVAR_BIT_FIELD(Field_Ipv6,                        2,   1,    1)
NVAR_BIT_FIELD(Field_Wek,                         1,   4,    1)
NVAR_BIT_FIELD(Field_Brx,                         0,   2,    1)
NVAR_BIT_FIELD(Field_MngFull,                     0,   0,    1)
NVAR_BIT_FIELD(Field_Hap,                         2,   0,    1)
NVAR_BIT_FIELD(Field_Zelmjoq,                     2,   4,    1)
// clang-format on
#undef NVAR_BIT_FIELD

// ---- GPIO -----------------------------------------------------------------------------

void CreateGpioList() {
    // Runs on across the groups while `pin` restarts at 0: after the 17 pins of GPP_A, rows 0 to
    // 16, GPP_B_0 lands in row 17.
    UINT32 row = 0;
    for (const _GPIO_GROUP_ENTRY& group : gGpioGppStr) {
        // The second condition stops at the end of the name table even if the groups list more
        // pins than it has rows.
        for (UINT32 pin = 0; pin < group.PinCount && row < GPIO_NAME_ROWS; ++pin, ++row) {
            _GPIO_NAME_ENTRY& name = gGpioStr[row];
            // Clearing the row first makes a rebuild write the same contents as the first build.
            name = {};
            ComposeStr(name.Name, sizeof name.Name, sizeof name.Name - 1, "%s_%d", group.Name, static_cast<int>(pin));
            name.Index = static_cast<UINT8>(row);
            ++gTotalGpioList;
        }
    }
}

UINT32 GpioNvarStructureSize() {
    return kGpioRecordSize;
}

// Passes the raw bytes on, at most 80 of them, after settling what an empty read should look like
// for the requested kind.
UINT32 ProcessGpio(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind, void* text,
                   UINT32 extra) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    if (UnknownKind(kind)) return NVAR_RESULT_INVALID;
    std::array<UINT8, kGpioValueArea> value{};
    std::span<const UINT8> source(data, length);
    UINT32 size = length;
    if (kind == NvarRetrieve) {
        // A getter receives one zero byte for an empty read, in place of the message that the
        // other kinds get.
        if (length == 0) size = 1;
    } else if (length == 0) {
        // The message replaces the data, and the row is marked as text so that it is treated as
        // characters.
        const char* empty = GetCommonString(kNoDataRead);
        entry->Flags |= NVAR_FLAG_TEXT;
        source = {reinterpret_cast<const UINT8*>(empty), std::strlen(empty)};
        size = static_cast<UINT32>(source.size());
    }
    size = std::min(size, kGpioValueArea);
    entry->Size = size;
    // The smaller count matters for a getter with no data, where the size is 1 but the source
    // holds nothing to copy.
    std::copy_n(source.begin(), std::min<size_t>(size, source.size()), value.begin());
    return VarDisplayCompare(entry, value.data(), size, kind, text, extra);
}

UINT32 ProcessGpioSelect(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                         void* text, UINT32 extra) {
    if (const auto refused = UnusableData(entry, data, length, kGpioRecordSize)) return *refused;
    if (UnknownKind(kind)) return NVAR_RESULT_INVALID;
    // Must come before the lookup, which finds names only in built rows. It is repeated on each
    // call, and a rebuild writes the same rows.
    CreateGpioList();
    std::array<char, kGpioValueArea> value{};
    if (const auto function = WantedGpioFunction(entry)) value = GpioPinName({data, length}, *function);
    // A pin that was not found is no failure: the empty text is presented like any other value.
    return VarDisplayCompare(entry, reinterpret_cast<const UINT8*>(value.data()), std::min(entry->Size, kGpioValueArea),
                             kind, text, extra);
}

// ---- opt-in policy and server address -------------------------------------------------

UINT32 ProcessOptInPolicy(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                          void* text, UINT32 extra) {
    constexpr UINT32 kPolicyArea = 16;
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    std::array<UINT8, kPolicyArea> policy{};
    // Data longer than 16 bytes is not copied at all and decodes as 0; shorter data leaves the
    // rest zero, so byte 4 counts as 0 when only four bytes came.
    if (length <= kPolicyArea) std::copy_n(data, length, policy.begin());
    // Bit 0 of byte 4 becomes bit 4, above the low four bits of byte 0: 0xF3 and 0xFF join to
    // 0x13.
    const std::array<UINT8, 1> value = {static_cast<UINT8>((policy[4] & 1u) << 4 | (policy[0] & 0x0Fu))};
    entry->Size = 1;
    return VarDisplayCompare(entry, value.data(), 1, kind, text, extra);
}

UINT32 ProcessIpaddress(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                        void* text, UINT32 extra) {
    // Two bytes of family and sixteen of address. An IPv4 record uses just the first four address
    // bytes but must still be full length.
    constexpr UINT32 kAddressRecord = 18;
    constexpr UINT16 kFamilyIpv4 = 2;
    constexpr UINT16 kFamilyIpv6 = 0x1C;
    if (const auto refused = UnusableData(entry, data, length, kAddressRecord)) return *refused;
    const std::span<const UINT8> record(data, length);
    const UINT8* a = data + 2;
    std::array<char, 80> address{};
    // The family is read low byte first, so 0x1C 0x00 selects IPv6. Any other family leaves the
    // text empty and is presented with size 0.
    switch (le::Read16Or(record, 0)) {
        case kFamilyIpv4:
            std::snprintf(address.data(), address.size(), GetCommonString(kIpv4Format), a[0], a[1], a[2], a[3]);
            break;
        case kFamilyIpv6:
            std::snprintf(address.data(), address.size(),
                          "%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X", a[0], a[1], a[2],
                          a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
            break;
        default:
            break;
    }
    entry->Size = static_cast<UINT32>(::strnlen(address.data(), address.size()));
    return VarDisplayCompare(entry, reinterpret_cast<const UINT8*>(address.data()), entry->Size, kind, text, extra);
}

// ---- certificate-hash entries ---------------------------------------------------------

UINT32 ProcessCertActive(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                         void* text, UINT32 extra) {
    return DecodeCertPart(CertActive, entry, data, length, kind, text, extra);
}

UINT32 ProcessCertFriendlyName(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                               void* text, UINT32 extra) {
    return DecodeCertPart(CertFriendlyName, entry, data, length, kind, text, extra);
}

UINT32 ProcessCertStream(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                         void* text, UINT32 extra) {
    return DecodeCertPart(CertStream, entry, data, length, kind, text, extra);
}

UINT32 RetrieveCertData(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                        void* text, UINT32 extra) {
    if (const auto refused = UnusableData(entry, data, length, kCertEntrySize)) return *refused;
    // The entry holds three values of different forms, so a compare is refused with the three
    // names to use instead. The answer is NVAR_RESULT_DIFFER even for equal data.
    if (kind == NvarCompareData || kind == NvarCompareString) {
        ReportError(NVAR_STATUS_USE_FULL_NAME, NVAR_STATUS_USE_FULL_NAME, entry->Name);
        TextOutput(MSG_VERBOSE, "%s", GetCommonString(kUseFullName));
        for (const UINT32 row : {kUseActive, kUseFriendlyName, kUseStream}) {
            TextOutput(MSG_VERBOSE, GetCommonString(row), entry->Name);
        }
        return NVAR_RESULT_DIFFER;
    }
    UINT32 result = NVAR_RESULT_NOTHING;
    // The parts share the row and the caller's `text`, so a getter's record is written by each in
    // this order and the stream comes last.
    for (const CertPart part : {CertActive, CertFriendlyName, CertStream}) {
        result = part(entry, data, kind, text, extra);
        // Stops at the first part that decodes nothing; what earlier parts printed stays, and its
        // result is the one returned.
        if (result == NVAR_RESULT_NOTHING || result == NVAR_RESULT_INVALID) break;
    }
    return result;
}

// ---- boot-verification profile --------------------------------------------------------

UINT32 RetrieveOrbiskorProfile(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                               void* text, UINT32 extra) {
    if (const auto refused = UnusableData(entry, data, length, kProfileWord)) return *refused;
    if (UnknownKind(kind)) return NVAR_RESULT_INVALID;
    std::array<UINT8, kProfileWord> policyResource{};
    std::array<UINT8, kProfileWord> enforcement{};
    // Both reads are made before either status is looked at, so a failure of one does not keep the
    // other from being attempted.
    const UINT32 resourceRead = RetrieveNvarValueSize(kPolicyResourceVariable, policyResource.data(), kProfileWord);
    const UINT32 enforcementRead = RetrieveNvarValueSize(kEnforcementVariable, enforcement.data(), kProfileWord);
    if (resourceRead != STATUS_SUCCESS || enforcementRead != STATUS_SUCCESS) {
        ReportError(kErrorReadFile, NVAR_STATUS_FAILED, entry->Name);
        return NVAR_RESULT_INVALID;
    }
    std::array<UINT8, kProfileValueArea> value{};
    // `data` is the policy type itself; the first byte of each of the three two-byte values is
    // used.
    value[0] = BootProfile(data[0], policyResource[0], enforcement[0]);
    return VarDisplayCompare(entry, value.data(), std::min(entry->Size, kProfileValueArea), kind, text, extra);
}

// ---- OEM identifier -------------------------------------------------------------------

UINT32 DisplayOemId(const UINT8* bytes) {
    if (bytes == nullptr) return 1;
    // The temporary text lives until the end of this statement, long enough for the call to print
    // it.
    TextOutput(MSG_INFO, "%s\n\n", ToGuidText(bytes).data());
    return 0;
}

UINT32 ProcessUuId(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind, void* text,
                   UINT32 extra) {
    if (entry == nullptr || data == nullptr) return NVAR_RESULT_NOTHING;
    switch (kind) {
        case NvarDisplay:
            // Exactly 16 bytes are required here, whereas the compares below accept other lengths
            // and report them as a mismatch.
            if (length != kGuidSize) return ReportShortData(length, kGuidSize);
            TextOutput(MSG_INFO, "%s", GetCommonString(kValuePrefix));
            DisplayOemId(data);
            return NVAR_RESULT_SHOWN;
        case NvarWriteToFile:
            if (length != kGuidSize) return ReportShortData(length, kGuidSize);
            // The file has to be opened by the caller beforehand; without it nothing is written.
            if (gVarFileHandle == nullptr) return NVAR_RESULT_INVALID;
            std::fprintf(gVarFileHandle, "\"%s\" = %s\n", entry->Name, ToGuidText(data).data());
            return NVAR_RESULT_SHOWN;
        case NvarCompareData: {
            const auto* expected = static_cast<const UINT8*>(text);
            // For this kind `text` points at the expected bytes and `extra` is their length; below
            // 16 they are not looked at.
            return CompareGuid(entry, data, length, expected, expected != nullptr && extra >= kGuidSize);
        }
        case NvarCompareString: {
            const auto* expectedText = static_cast<const char*>(text);
            if (expectedText == nullptr) return NVAR_RESULT_INVALID;
            // For a text compare `extra` plays no part, and a malformed text is reported before
            // any data is compared.
            const auto expected = ParseGuid(expectedText);
            if (!expected) {
                TextOutput(MSG_INFO, GetCommonString(kInvalidFormat), expectedText);
                TextOutput(MSG_INFO, "%s", GetCommonString(kExpectedFormat));
                return NVAR_RESULT_NOTHING;
            }
            return CompareGuid(entry, data, length, expected->data(), true);
        }
        default:
            // NvarRetrieve ends up here, so a getter's record is left untouched for this variable.
            return NVAR_RESULT_NOTHING;
    }
}
