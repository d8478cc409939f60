/*
 * Turns fuse files and configuration variables into display text in the caller's value buffer. A
 * getter hands a reader function, a bit number or a variable name to a shared helper, which checks
 * the buffer, reads into zeroed local storage and then writes either the "Not set" text or the
 * formatted result. Policy switches are cut from one 16-bit word on the fuse side and from a
 * variable's first byte on the configuration side, at different bit positions. Nothing is kept
 * here between calls, so the getters may run in any order.
 */
#include "telvis/getfeature_fpf.h"

#include <array>
#include <cstring>
#include <span>
#include <string>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_values.h"
#include "telvis/getfpf.h"
#include "telvis/nvar_support.h"
#include "telvis/telvis_stringlist.h"

namespace {

// Row numbers of the telvis string table. They must stay in step with it: a row that moves there
// shows a wrong text here without a build error.
constexpr uint32_t kNotSet = 34;
constexpr uint32_t kRevoked = 36;
constexpr uint32_t kNotRevoked = 37;
constexpr uint32_t kHexFormat = 80;   // "0x%X"
constexpr uint32_t kByteFormat = 81;  // "%02X"
constexpr uint32_t kNoPort = 121;     // "None"
// PortText adds the bit number to this row, so the five letters must stay consecutive: bit 2 gives
// row 124, "C".
constexpr uint32_t kFirstPort = 122;  // "A" to "E"
constexpr unsigned kPortBits = 5;

// The policy word's fields.
constexpr unsigned kForceBootBit = 0;
constexpr unsigned kCpuDebugBit = 1;
constexpr unsigned kBspInitBit = 2;
constexpr unsigned kProtectBiosBit = 3;
constexpr unsigned kMeasuredBootBit = 4;
constexpr unsigned kVerifiedBootBit = 5;
// The field is bits 6 to 9, so it takes two bits from each byte of the word: 0x03F9 >> 6 is 0xF.
// The mask applies after the shift.
constexpr unsigned kKeyManifestShift = 6;
constexpr unsigned kKeyManifestMask = 0xF;

using getfeature_values::Compose;
using getfeature_values::EnabledText;
using getfeature_values::Fail;
using getfeature_values::TelvisText;
using getfeature_values::Text;

uint32_t NotSet(char* value) {
    return TelvisText(value, kNotSet);
}

uint32_t HexText(char* value, unsigned number) {
    return Compose(value, GetTelvisString(kHexFormat), number);
}

// "Disabled" when a set bit turns the feature off.
uint32_t DisabledWhenSet(char* value, bool set) {
    return EnabledText(value, !set);
}

// Two upper-case digits per byte, appended one byte at a time.
uint32_t HashText(char* value, std::span<const UINT8> hash) {
    // Digits are appended to what the buffer already holds, so it must start as an empty string.
    value[0] = '\0';
    for (const UINT8 byte : hash) {
        // Two digits and the terminator; the character limit passed below is therefore 2. Byte
        // 0x0A becomes "0A", and 32 bytes make 64 characters.
        std::array<char, 3> digits{};
        uint32_t status =
            ComposeStr(digits.data(), digits.size(), digits.size() - 1, GetTelvisString(kByteFormat), byte);
        if (status == STATUS_SUCCESS) status = ConcatStr(value, TELVIS_VALUE_SIZE, digits.data());
        if (status != STATUS_SUCCESS) return Fail(status);
    }
    return STATUS_SUCCESS;
}

// ---- the fuse column -------------------------------------------------------------------

using FuseHashReader = UINT32 (*)(UINT8*);
using FuseByteReader = UINT32 (*)(UINT8*);

// The null check comes before the read, so a null buffer costs no request. The whole array is
// printed, so `read` has to deliver FPF_HASH_SIZE bytes when it reports success.
uint32_t FuseHash(char* value, FuseHashReader read) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, FPF_HASH_SIZE> hash{};
    if (read(hash.data()) != STATUS_SUCCESS) return NotSet(value);
    return HashText(value, hash);
}

// The number has no leading zeros: a byte of 0x03 shows as "0x3", and 0 as "0x0", which differs
// from the "Not set" of a failed read.
uint32_t FuseNumber(char* value, FuseByteReader read) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT8 byte = 0;
    if (read(&byte) != STATUS_SUCCESS) return NotSet(value);
    return HexText(value, byte);
}

// Any non-zero result counts as on, so picking the switch's bit out of the file is the reader's
// job: a file byte of 0x02 shows as "Disabled" in the override enforcement row.
uint32_t FuseSwitch(char* value, FuseByteReader read) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT8 on = 0;
    if (read(&on) != STATUS_SUCCESS) return NotSet(value);
    return EnabledText(value, on != 0);
}

// One field of the policy word P, formatted by `put`.
template <typename Put>
uint32_t PolicyField(char* value, Put put) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, 2> policy{};
    if (RetrieveFpfSecureBootPolicy(policy.data()) != STATUS_SUCCESS) return NotSet(value);
    // The low byte comes first: file bytes 46 00 make the word 0x0046.
    return put(value, static_cast<unsigned>(le::Read16Or(policy, 0, 0)));
}

uint32_t PolicyEnabledWhenSet(char* value, unsigned bit) {
    // `bit` travels in the capture because PolicyField passes only the buffer and the word. For
    // 0x0046 and bit 3 the shift leaves 8, whose lowest bit is 0: "Disabled".
    return PolicyField(value, [bit](char* out, unsigned word) { return EnabledText(out, ((word >> bit) & 1) != 0); });
}

// For bits whose set state forbids the feature. In 0x0046 bits 1 and 2 are set, so CPU debugging
// and BSP initialization both read "Disabled".
uint32_t PolicyDisabledWhenSet(char* value, unsigned bit) {
    return PolicyField(value,
                       [bit](char* out, unsigned word) { return DisabledWhenSet(out, ((word >> bit) & 1) != 0); });
}

// ---- the configuration column ------------------------------------------------------------

constexpr uint32_t kNvarPolicyBytes = 2;
// The first byte of the boot-policy variables.
constexpr unsigned kNvarForceBootBit = 0;  // of "/home/secureboot/bootpolres"
constexpr unsigned kNvarCpuDebugBit = 1;
constexpr unsigned kNvarBspInitBit = 2;
constexpr unsigned kNvarProtectBiosBit = 3;
// Bit numbers start again at 0 because these fields belong to another variable; they must not be
// mixed with the constants above.
constexpr unsigned kNvarMeasuredBootBit = 0;  // of "/home/secureboot/bootpoltype"
constexpr unsigned kNvarVerifiedBootBit = 1;
constexpr unsigned kNvarKeyManifestShift = 2;
// Applied after the shift, which makes the field bits 2 to 5: 0x3C gives 0xF and 0xC3 gives 0.
constexpr unsigned kNvarKeyManifestMask = 0xF;
// The field sits at the bottom of its byte and needs no shift: 0xFE gives 2.
constexpr unsigned kNvarEnforcementMask = 0x3;

uint32_t NvarHash(char* value, const char* name) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, NVAR_HASH_SIZE> hash{};
    // The size passed is the array's own, so the read is never offered more room than there is.
    if (RetrieveNvarValueSize(name, hash.data(), static_cast<UINT32>(hash.size())) != STATUS_SUCCESS) {
        return NotSet(value);
    }
    return HashText(value, hash);
}

// The first byte of the variable's two leading raw bytes, formatted by `put`.
template <typename Put>
uint32_t NvarPolicyByte(char* value, const char* name, Put put) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, kNvarPolicyBytes> bytes{};
    if (RetrieveNvarValueSize(name, bytes.data(), kNvarPolicyBytes) != STATUS_SUCCESS) return NotSet(value);
    // Only the first byte reaches `put`; the second is read but has no effect on the text.
    return put(value, bytes[0]);
}

uint32_t NvarEnabledWhenSet(char* value, const char* name, unsigned bit) {
    return NvarPolicyByte(value, name,
                          [bit](char* out, UINT8 byte) { return EnabledText(out, ((byte >> bit) & 1) != 0); });
}

uint32_t NvarDisabledWhenSet(char* value, const char* name, unsigned bit) {
    return NvarPolicyByte(value, name,
                          [bit](char* out, UINT8 byte) { return DisabledWhenSet(out, ((byte >> bit) & 1) != 0); });
}

// The decoded value of `name` in a cleared record; false when it cannot be read.
bool NvarRecord(const char* name, bool printErrors, _NVAR_VALUE_RECORD& record) {
    // A decoder may fill only part of the record. NvarSwitch takes a four-byte word from Raw, so
    // leftover bytes there could turn an off switch on.
    record = {};
    return RetrieveNvarValue(name, &record, NvarRetrieve, printErrors) == STATUS_SUCCESS;
}

// `printErrors` decides only whether the read prints its error lines; the value is "Not set" after
// a failure either way.
uint32_t NvarSwitch(char* value, const char* name, bool printErrors) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    _NVAR_VALUE_RECORD record;
    if (!NvarRecord(name, printErrors, record)) return NotSet(value);
    return EnabledText(value, le::Read32Or(record.Raw, 0, 0) != 0);
}

// ---- pins and ports ---------------------------------------------------------------------

uint32_t NvarText(char* value, const char* name) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    _NVAR_VALUE_RECORD record;
    if (!NvarRecord(name, false, record)) return NotSet(value);
    // The decoder's text need not end inside the record.
    return Text(value, std::string(record.Text, strnlen(record.Text, sizeof record.Text)).c_str());
}

// The value's first byte. The presenter puts a value either in `Raw` (one-byte,
// list and 2- to 4-byte values) or in `Text` (texts, longer values) of the
// record cleared before: a value kept in `Raw` leaves Text[0] 0 or equal to
// Raw[0], one kept in `Text` leaves `Raw` zero. So a non-zero Raw[0] is the
// byte, and otherwise Text[0] is.
UINT8 FirstValueByte(const _NVAR_VALUE_RECORD& record) {
    // A two-byte setting 06 00 is found in Raw, while a 32-byte one leaves Raw zero and is taken
    // from Text. The cast keeps bytes of 0x80 and above from turning negative where char is
    // signed.
    return record.Raw[0] != 0 ? record.Raw[0] : static_cast<UINT8>(record.Text[0]);
}

// The port letter's row of the telvis texts.
uint32_t PortText(UINT8 ports) {
    // The lowest set bit wins: 0x06 has bits 1 and 2 and gives row 123, "B". Bits above the fifth
    // are ignored, so 0x20 ends at "None".
    for (unsigned bit = 0; bit < kPortBits; ++bit) {
        if ((ports >> bit) & 1) return kFirstPort + bit;
    }
    return kNoPort;
}

// `reportFormat` false: the formatting status is returned unreported.
uint32_t PortLetter(char* value, const char* name, bool reportFormat) {
    // Reported here, whereas the fuse, policy and pin helpers return the same status silently.
    if (value == nullptr) return Fail(STATUS_NULL_ARGUMENT);
    _NVAR_VALUE_RECORD record;
    if (!NvarRecord(name, false, record)) return NotSet(value);
    const char* letter = GetTelvisString(PortText(FirstValueByte(record)));
    if (reportFormat) return Text(value, letter);
    // The "%s" keeps the table's text from being taken as a format string.
    return ComposeStr(value, TELVIS_VALUE_SIZE, TELVIS_VALUE_SIZE - 1, "%s", letter);
}

}  // namespace

uint32_t GetFpfOemPubKeyHash(char* value) {
    return FuseHash(value, RetrieveFpfOemPublicKeyHash);
}

uint32_t GetFpfAcmSvn(char* value) {
    return FuseNumber(value, RetrieveFpfAcmSvn);
}

uint32_t GetFpfKmSvn(char* value) {
    return FuseNumber(value, RetrieveFpfKmSvn);
}

uint32_t GetFpfBsmmSvn(char* value) {
    return FuseNumber(value, RetrieveFpfBsmmSvn);
}

uint32_t GetFpfHozHash(char* value) {
    return FuseHash(value, RetrieveFpfHozKeyHash);
}

uint32_t GetFpfForceBoot(char* value) {
    return PolicyEnabledWhenSet(value, kForceBootBit);
}

uint32_t GetFpfProtectBios(char* value) {
    return PolicyEnabledWhenSet(value, kProtectBiosBit);
}

uint32_t GetFpfCpuDebug(char* value) {
    return PolicyDisabledWhenSet(value, kCpuDebugBit);
}

uint32_t GetFpfBspInit(char* value) {
    return PolicyDisabledWhenSet(value, kBspInitBit);
}

uint32_t GetFpfMeasuredBoot(char* value) {
    return PolicyEnabledWhenSet(value, kMeasuredBootBit);
}

uint32_t GetFpfVerifiedBoot(char* value) {
    return PolicyEnabledWhenSet(value, kVerifiedBootBit);
}

uint32_t GetFpfKeyManifest(char* value) {
    return PolicyField(
        value, [](char* out, unsigned word) { return HexText(out, (word >> kKeyManifestShift) & kKeyManifestMask); });
}

// The reader joins two fuse files, Enf0 as bit 0 and Enf1 as bit 1: 0 and 1 give "0x2". If either
// cannot be read the row is "Not set".
uint32_t GetFpfEnf(char* value) {
    return FuseNumber(value, RetrieveFpfEnf);
}

uint32_t GetFpfXbn(char* value) {
    return FuseSwitch(value, RetrieveFpfXbn);
}

uint32_t GetFpfXbnOvrEnforcement(char* value) {
    return FuseSwitch(value, RetrieveFpfXbnOvrEnforcement);
}

uint32_t GetFpfAntiHammering(char* value) {
    return FuseNumber(value, RetrieveFpfAntiHammering);
}

uint32_t GetFpfEvokedState(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // The reader writes 16 bits, so this must not shrink to a byte. It also decides which file
    // bits count: file bytes 00 01 come out as not revoked.
    UINT16 revoked = 0;
    if (RetrieveFpfEkRevokeState(&revoked) != STATUS_SUCCESS) return NotSet(value);
    return TelvisText(value, revoked != 0 ? kRevoked : kNotRevoked);
}

// Shown as a plain number and not as a switch: a byte of 0x1A gives "0x1A".
uint32_t GetFpfRtcClearDection(char* value) {
    return FuseNumber(value, RetrieveFpfClearDetection);
}

// The string is the name the variable is looked up by, not a label for display.
uint32_t GetFpfOemPubKeyHashNvar(char* value) {
    return NvarHash(value, "OEM Public Key Hash");
}

uint32_t GetFpfForceBootNvar(char* value) {
    return NvarEnabledWhenSet(value, "Force Orbisk ACM Enabled", kNvarForceBootBit);
}

uint32_t GetFpfProtectBiosNvar(char* value) {
    return NvarEnabledWhenSet(value, "Protect BIOS Environment Enabled", kNvarProtectBiosBit);
}

uint32_t GetFpfMeasuredBootNvar(char* value) {
    return NvarEnabledWhenSet(value, "Measured Boot Enabled", kNvarMeasuredBootBit);
}

uint32_t GetFpfVerifiedBootNvar(char* value) {
    return NvarEnabledWhenSet(value, "Verified Boot Enabled", kNvarVerifiedBootBit);
}

// Reads the same file as the force-boot row under another variable name, and takes bit 1 of it.
uint32_t GetFpfCpuDebugNvar(char* value) {
    return NvarDisabledWhenSet(value, "CPU Debugging", kNvarCpuDebugBit);
}

uint32_t GetFpfBspInitNvar(char* value) {
    return NvarDisabledWhenSet(value, "BSP Initialization", kNvarBspInitBit);
}

uint32_t GetFpfKeyManifestNvar(char* value) {
    return NvarPolicyByte(value, "Key Manifest ID", [](char* out, UINT8 byte) {
        return HexText(out, (byte >> kNvarKeyManifestShift) & kNvarKeyManifestMask);
    });
}

uint32_t GetFpfEnfNvar(char* value) {
    return NvarPolicyByte(value, "Error Enforcement Policy",
                          [](char* out, UINT8 byte) { return HexText(out, byte & kNvarEnforcementMask); });
}

uint32_t GetFpfXbnNvar(char* value) {
    return NvarSwitch(value, "Corva(R) XBN Supported", true);
}

uint32_t GetFpfXbnOvrEnforcementNvar(char* value) {
    return NvarSwitch(value, "XBN Override Enforcement", false);
}

uint32_t GetFpfHozHashNvar(char* value) {
    return NvarHash(value, "HoZ Encryption Key");
}

// The pin rows differ only in the variable name; the decoder picks the matching pin record out of
// one shared file.
uint32_t GetNfcGpioRst(char* value) {
    return NvarText(value, "NFC Reset GPIO Select");
}

uint32_t GetNfcGpioIrq(char* value) {
    return NvarText(value, "NFC IRQ GPIO Select");
}

uint32_t GetNfcGpioFwu(char* value) {
    return NvarText(value, "NFC DFU GPIO Select");
}

uint32_t GetLspconPort(char* value) {
    return PortLetter(value, "LSPCON Port Configuration", true);
}

uint32_t Get5kPort(char* value) {
    return PortLetter(value, "eDP Port Configuration", false);
}

// Nothing is read from the platform, so this row cannot become "Not set".
uint32_t GetHdcpPort(char* value) {
    if (value == nullptr) return Fail(STATUS_NULL_ARGUMENT);
    return Text(value, "\n");
}
