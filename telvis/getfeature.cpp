/*
 * Turns platform information into text, one getter per reported item, each refusing a null buffer
 * before it does anything else. The data comes from cached platform records, SMBIOS strings, PCI
 * configuration space, drivers or a request to a firmware client. Shared helpers do the fetching
 * for getters that differ in a bit, a request or an offset, and a small callback or table then
 * picks the text. The client handles live in VobiClients between calls, so requests to the same
 * client share one handle until it is reset.
 */
#include "telvis/getfeature.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "common/utils.h"
#include "common/vobi_api.h"
#include "common/vobi_devids.h"
#include "telvis/getfeature_values.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/plat_info.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"
#include "telvis/vobi_exchange.h"

// Indexed like GuidList; apart from the platform information's handles.
std::array<VOBI_CLIENT_HANDLE, GETFEATURE_HANDLE_COUNT> VobiClients{};

// Hands out a reference, so the caller works on the very handle the getters use. The index is not
// checked and must be below GETFEATURE_HANDLE_COUNT.
VOBI_CLIENT_HANDLE& GetterClient(size_t entry) {
    return VobiClients[entry];
}

namespace {

// Rows of telvisStrings.
constexpr uint32_t kPowerUp = 16;
constexpr uint32_t kGlobalReset = 17;
constexpr uint32_t kFirmwareReset = 18;
constexpr uint32_t kPreBoot = 19;
constexpr uint32_t kPostBoot = 21;
constexpr uint32_t kNotAvailable = 33;
constexpr uint32_t kPasswordProtected = 53;
constexpr uint32_t kPresentEnabled = 57;
constexpr uint32_t kPresentDisabled = 58;
constexpr uint32_t kNotPresent = 59;
constexpr uint32_t kFourParts = 64;  // "%d.%d.%d.%d"
constexpr uint32_t kHex = 66;        // "%X"
constexpr uint32_t kFwVersionFormat = 67;
constexpr uint32_t kSuffixH = 68;
constexpr uint32_t kSuffixLp = 69;
constexpr uint32_t kNfcVersionFormat = 70;
constexpr uint32_t kWordFormat = 71;  // "0x%08X"
constexpr uint32_t kOemIdFormat = 72;
constexpr uint32_t kUnknownIdFormat = 73;  // "Unknown (0x%02X)"
// Rows of commonStrings.
constexpr uint32_t kOneDecimal = 83;  // "%.1f"

constexpr uint32_t kUpdateClientError = 86;

using getfeature_values::Fail;

using getfeature_values::Compose;
using getfeature_values::EnabledText;
using getfeature_values::kDisabled;
using getfeature_values::kEnabled;
using getfeature_values::kUnknown;
using getfeature_values::TelvisText;
using getfeature_values::Text;
using getfeature_values::UnknownText;

// The bit number must be 0 to 31, as a shift by 32 or more is undefined for a 32-bit word.
bool Bit(uint32_t word, uint32_t bit) {
    return ((word >> bit) & 1) != 0;
}

// The first u32 of a cached 32-byte record.
uint32_t CachedWord(UINT32 (*retrieve)(UINT8*), uint32_t& word) {
    // Starts as zeros, so bytes that the retriever leaves unwritten are defined when the word is
    // read. The word is set on failure too, so callers have to look at the status first.
    std::array<UINT8, 32> bits{};
    const uint32_t status = retrieve(bits.data());
    word = le::Read32Or(bits, 0);
    return status;
}

uint32_t Capabilities(uint32_t& word) {
    return CachedWord(RetrieveSkuMngMap, word);
}

uint32_t FeatureState(uint32_t& word) {
    return CachedWord(RetrieveFeatEnablement, word);
}

std::vector<UINT8> RequestOf(std::initializer_list<uint32_t> words) {
    std::vector<UINT8> request;
    for (uint32_t word : words) le::Append32(request, word);
    return request;
}

// One request on the getters' own handle of the client; a failure has been
// reported by the exchange.
uint32_t Exchange(size_t client, std::span<const UINT8> request, UINT32 minimum, UINT32 clientError,
                  std::vector<UINT8>& reply) {
    // One index picks both the handle and the GUID, which is why the two tables must keep the same
    // order. The upper limit for the reply is the largest UINT32, so callers check the length they
    // need themselves.
    return VobiExchange(VobiClients[client], GuidList[client], request, minimum, std::numeric_limits<UINT32>::max(),
                        clientError, reply);
}

uint32_t UpdateExchange(std::initializer_list<uint32_t> words, UINT32 minimum, std::vector<UINT8>& reply) {
    const std::vector<UINT8> request = RequestOf(words);
    return Exchange(VOBI_CLIENT_UPDATE, request, minimum, kUpdateClientError, reply);
}

// A u32 field of an update-client reply, formatted by `show`; a reply too
// short for it fails with 32.
template <typename Show>
uint32_t UpdateWordGetter(char* value, std::initializer_list<uint32_t> request, UINT32 minimum, size_t offset,
                          Show show) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const uint32_t status = UpdateExchange(request, minimum, reply);
    if (status != STATUS_SUCCESS) return status;
    // The offset is checked on its own, since the minimum is a separate number and need not cover
    // it. With offset 44 the reply has to hold 48 bytes.
    const std::optional<uint32_t> word = le::Read32(reply, offset);
    if (!word) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    return show(*word);
}

// An SMBIOS string, or "Not Available" when the reader fails.
uint32_t SmBiosText(char* value, uint32_t type, uint32_t field) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // The reader writes nothing when it finds no such string.
    value[0] = '\0';
    // A failed read becomes text, so the item still shows a value instead of an error. The reader
    // is told TELVIS_VALUE_SIZE, which the caller's buffer must therefore really have.
    if (GetSmBiosData(type, field, value, TELVIS_VALUE_SIZE) != STATUS_SUCCESS) return TelvisText(value, kNotAvailable);
    return STATUS_SUCCESS;
}

// ---- present and enabled ----------------------------------------------------------------

struct PresenceRow {
    UINT32 (*sku)(int*);  // the SKU predicate; null: present by a capability bit
    // Tested in the capability word. When sku is set, the predicate's answer replaces the result,
    // so the 0 in those rows has no effect.
    uint32_t presentBit;
    uint32_t enabledBit;
};

// The order must be that of kPresence, which is indexed by these values. kPresenceCount stays last
// because it sizes the table; a value added without a row would get a zero-filled one, with a null
// predicate and bit 0 for both tests.
enum Presence : size_t { kBrx, kStd, kSmb, kYelq, kWek, kJoq, kMdns, kNfc, kXbn, kTirplx, kVorik, kPresenceCount };

constexpr std::array<PresenceRow, kPresenceCount> kPresence = {{
    {IsBrxSku, 0, 2},
    {IsStdMngSku, 0, 2},
    {IsSmbSku, 0, 2},
    {nullptr, 6, 6},
    {nullptr, 12, 12},
    {nullptr, 20, 20},
    {nullptr, 30, 30},
    {nullptr, 31, 31},
    {nullptr, 29, 29},
    {nullptr, 4, 4},
    {nullptr, 25, 25},
}};

uint32_t PresentEnablement(char* value, Presence which) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    const PresenceRow& row = kPresence[which];
    uint32_t capabilities = 0;
    uint32_t state = 0;
    // Both words are needed: the capability word tells whether the item exists, the state word
    // whether it is on. The second read is skipped when the first fails, so the first failure is
    // the one reported.
    uint32_t status = Capabilities(capabilities);
    if (status == STATUS_SUCCESS) status = FeatureState(state);
    if (status != STATUS_SUCCESS) return Fail(status);
    bool present = Bit(capabilities, row.presentBit);
    if (row.sku != nullptr) {
        int answer = 0;
        status = row.sku(&answer);
        if (status != STATUS_SUCCESS) return Fail(status);
        present = answer != 0;
    }
    // Absence wins over the state bit. For kWek, capability bit 12 set and state bit 12 clear
    // gives kPresentDisabled; with the capability bit clear the answer is kNotPresent whatever the
    // state says.
    if (!present) return TelvisText(value, kNotPresent);
    return TelvisText(value, Bit(state, row.enabledBit) ? kPresentEnabled : kPresentDisabled);
}

// A word of the cached feature state shown as "Enabled" or "Disabled".
template <typename Test>
uint32_t FeatureStateText(char* value, Test enabled) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t state = 0;
    const uint32_t status = FeatureState(state);
    if (status != STATUS_SUCCESS) return Fail(status);
    return EnabledText(value, enabled(state));
}

constexpr uint32_t kPhuvTag = 0x56554850;  // "PHUV" read as a little-endian u32
// The layout of the attributes reply, in bytes: the count at 20, then entries of 48 bytes from 24
// on. The second entry starts at 72 and its instance word lies at 88.
constexpr size_t kPartitionCountOffset = 20;
constexpr size_t kPartitionEntriesOffset = 24;
constexpr size_t kPartitionEntryLength = 48;
constexpr size_t kPartitionInstanceOffset = 16;
constexpr size_t kPhuvNameOffset = 4;  // in a locale-table entry

uint32_t LanguageText(char* value, uint32_t identifier) {
    std::array<UINT8, sizeof(_PHUV_INSTANCE_ID_MAP_ENTRY)> entry{};
    const uint32_t status = RetrievePhuvName(identifier, entry.data());
    // An identifier that is not in the table still gets an answer: 5 gives Unknown (0x05). Other
    // failures go through Fail.
    if (status == TELVIS_STATUS_PHUV_NOT_FOUND) {
        return Compose(value, GetTelvisString(kUnknownIdFormat), static_cast<unsigned>(identifier));
    }
    if (status != STATUS_SUCCESS) return Fail(status);
    // The name need not end in a NUL within the entry, so strnlen limits it to the bytes after the
    // first four, and the precision keeps the formatting from reading further.
    const auto* name = reinterpret_cast<const char*>(entry.data() + kPhuvNameOffset);
    return Compose(value, "%.*s", static_cast<int>(strnlen(name, entry.size() - kPhuvNameOffset)), name);
}

}  // namespace

// ---- versions ------------------------------------------------------------------------

uint32_t GetBiosVer(char* value) {
    return SmBiosText(value, 0, 1);
}

uint32_t GetZrPkVer(char* value) {
    return SmBiosText(value, 131, 3);
}

uint32_t GetGbeVersion(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint16_t word = 0;
    const uint32_t status = RetrieveGbeVersion(&word);
    if (status != STATUS_SUCCESS) return Fail(status);
    if (word == 0) return UnknownText(value);
    // The top four bits count tenths: 0x5000 gives 5, shown as 0.5. A word of 0 has already been
    // answered as unknown.
    const float version = static_cast<float>(word >> 12) / 10.0f;
    return Compose(value, GetCommonString(kOneDecimal), static_cast<double>(version));
}

uint32_t GetVendorInfo(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, 4> vendor{};
    const uint32_t status = RetrieveVendorId(vendor.data());
    if (status != STATUS_SUCCESS) return Fail(status);
    return Compose(value, GetTelvisString(kHex), static_cast<unsigned>(le::Read32Or(vendor, 0)));
}

uint32_t GetVqtVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t dword = 0;
    // Bus 0, device 31, function 0, offset 8: a PCI header keeps the revision identifier in the
    // low byte of this dword and the class code above it, hence the mask.
    const uint32_t status = ReadPciDword(0, 31, 0, 8, &dword);
    if (status != STATUS_SUCCESS) return Fail(status);
    return Compose(value, GetTelvisString(kHex), static_cast<unsigned>(dword & 0xFF));
}

uint32_t GetFwVersion(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT64 version = 0;
    uint32_t capabilities = 0;
    uint32_t status = RetrieveFwVersion(&version);
    if (status == STATUS_SUCCESS) status = Capabilities(capabilities);
    if (status != STATUS_SUCCESS) return Fail(status);
    // Bit 8 is tested first, so it decides when bits 8 and 9 are both set; with neither, the
    // suffix is the unknown text.
    const char* suffix = Bit(capabilities, 8)   ? GetTelvisString(kSuffixH)
                         : Bit(capabilities, 9) ? GetTelvisString(kSuffixLp)
                                                : GetCommonString(kUnknown);
    // Takes 16 bits at a time from the low end: 0x0004000300020001 gives parts 1, 2, 3 and 4.
    auto part = [version](unsigned index) { return static_cast<int>((version >> (16 * index)) & 0xFFFF); };
    return Compose(value, GetTelvisString(kFwVersionFormat), part(0), part(1), part(2), part(3), suffix);
}

uint32_t GetSecurityVersion(char* value) {
    return UpdateWordGetter(value, {FWU_GET_SECURITY_INFO, 0, 0}, FWU_SECURITY_INFO_MIN_LENGTH,
                            FWU_SECURITY_VERSION_OFFSET,
                            [value](uint32_t word) { return Compose(value, "%d", static_cast<int>(word)); });
}

uint32_t GetQwsVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    if (RetrieveQwsVersion() != STATUS_SUCCESS) return TelvisText(value, kNotAvailable);
    return STATUS_SUCCESS;
}

uint32_t GetVobiDriverVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT16, 4> parts{};
    if (GetVobiVersion(parts.data()) != STATUS_SUCCESS) return TelvisText(value, kNotAvailable);
    return Compose(value, GetTelvisString(kFourParts), static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                   static_cast<int>(parts[2]), static_cast<int>(parts[3]));
}

uint32_t GetWirelessDriverVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // GetPellixInfo fills name and version in one call, so both need room though the name is not
    // used here; GetWirelessHwVer shows the other half of the answer.
    std::vector<char> name(TELVIS_VALUE_SIZE), version(TELVIS_VALUE_SIZE);
    const uint32_t status = GetPellixInfo(name.data(), TELVIS_VALUE_SIZE, version.data(), TELVIS_VALUE_SIZE);
    if (status != STATUS_SUCCESS) return Fail(status);
    return Text(value, version.data());
}

uint32_t GetWirelessHwVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<char, 256> name{}, version{};
    const uint32_t status = GetPellixInfo(name.data(), name.size(), version.data(), version.size());
    if (status != STATUS_SUCCESS) return Fail(status);
    return Text(value, name.data());
}

uint32_t GetNfcFwVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    constexpr UINT32 kMinimum = 25;
    constexpr size_t kStatusOffset = 1;
    constexpr size_t kVersionOffset = 12;
    std::array<UINT8, 11> request{};
    le::Write16(request, 8, 1);
    request[10] = 1;
    std::vector<UINT8> reply;
    const uint32_t status = Exchange(VOBI_CLIENT_NFC, request, kMinimum, TELVIS_ERROR_NFC_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    if (reply.size() <= kStatusOffset) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    // The status is looked at before the version's length, so a refusal answers Not Available even
    // if it carries no version. A version needs 12 + 3 = 15 bytes, checked next because the
    // indexing after it has no check of its own.
    if (reply[kStatusOffset] != 0) return TelvisText(value, kNotAvailable);
    if (reply.size() < kVersionOffset + 3) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    return Compose(value, GetTelvisString(kNfcVersionFormat), static_cast<unsigned>(reply[kVersionOffset]),
                   static_cast<unsigned>(reply[kVersionOffset + 1]), static_cast<unsigned>(reply[kVersionOffset + 2]));
}

uint32_t GetInfoVer(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    return Compose(value, GetTelvisString(kFourParts), 11, 8, 93, 4340);
}

// ---- capabilities and firmware state ----------------------------------------------------

uint32_t GetBrxPresentEnablement(char* value) {
    return PresentEnablement(value, kBrx);
}
uint32_t GetStdPresentEnablement(char* value) {
    return PresentEnablement(value, kStd);
}
uint32_t GetSmbPresentEnablement(char* value) {
    return PresentEnablement(value, kSmb);
}
uint32_t GetYelqPresentEnablement(char* value) {
    return PresentEnablement(value, kYelq);
}
uint32_t GetWekPresentEnablement(char* value) {
    return PresentEnablement(value, kWek);
}
uint32_t GetJoqPresentEnablement(char* value) {
    return PresentEnablement(value, kJoq);
}
uint32_t GetMdnsPresentEnablement(char* value) {
    return PresentEnablement(value, kMdns);
}
uint32_t GetNfcPresentEnablement(char* value) {
    return PresentEnablement(value, kNfc);
}
uint32_t GetXbnPresentEnablement(char* value) {
    return PresentEnablement(value, kXbn);
}
uint32_t GetTirplxPresentEnablement(char* value) {
    return PresentEnablement(value, kTirplx);
}
uint32_t GetVorikPresentEnablement(char* value) {
    return PresentEnablement(value, kVorik);
}

uint32_t GetFwCap(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t capabilities = 0;
    const uint32_t status = Capabilities(capabilities);
    if (status != STATUS_SUCCESS) return Fail(status);
    return Compose(value, GetTelvisString(kWordFormat), static_cast<unsigned>(capabilities));
}

uint32_t GetBrxState(char* value) {
    // Needs bits 0 and 2 together: state 5 is enabled, while 4, which is enough for GetStdState,
    // is not.
    return FeatureStateText(value, [](uint32_t state) { return (state & 5) == 5; });
}

uint32_t GetStdState(char* value) {
    return FeatureStateText(value, [](uint32_t state) { return Bit(state, 2); });
}

uint32_t GetVelmor(char* value) {
    return FeatureStateText(value, [](uint32_t state) { return Bit(state, 6); });
}

uint32_t GetReKeyCapabale(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t capabilities = 0;
    uint32_t status = Capabilities(capabilities);
    if (status != STATUS_SUCCESS) return Fail(status);
    // Bit 8 settles the answer without the PCI read, so a failing read cannot affect such a
    // platform.
    if (Bit(capabilities, 8)) return Text(value, "True");
    uint32_t dword = 0;
    status = ReadPciDword(0, 31, 0, 0xF8, &dword);
    if (status != STATUS_SUCCESS) return Fail(status);
    // Uses bits 23:16 of the dword, and the limit is inclusive: 0x003F0000 gives False, 0x00400000
    // gives True.
    return Text(value, ((dword >> 16) & 0xFF) <= 0x3F ? "False" : "True");
}

uint32_t GetCryptographyFuseFeature(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, FWU_INFO_LENGTH> info{};
    // The request reports its own failures.
    const uint32_t status = GetFwuInfoMsg(info.data());
    if (status != STATUS_SUCCESS) return status;
    return EnabledText(value, Bit(le::Read32Or(info, FWU_INFO_FLAGS_OFFSET), 0));
}

uint32_t GetZelmLastReset(char* value) {
    return UpdateWordGetter(value, {FWU_GET_INFO}, FWU_INFO_MIN_LENGTH, FWU_INFO_FLAGS_OFFSET, [value](uint32_t word) {
        // The order of the reasons differs from that of the string rows, so the table is needed:
        // word 0x10 gives reason 1, kFirmwareReset. Two bits can also hold 3, which lies past the
        // table and shows as unknown.
        constexpr std::array<uint32_t, 3> kReasons = {kPowerUp, kFirmwareReset, kGlobalReset};
        const uint32_t reason = (word >> 4) & 3;
        return reason < kReasons.size() ? TelvisText(value, kReasons[reason]) : UnknownText(value);
    });
}

uint32_t GetBiosBootState(char* value) {
    return UpdateWordGetter(value, {FWU_GET_INFO}, FWU_INFO_MIN_LENGTH, FWU_INFO_BIOS_BOOT_STATE_OFFSET,
                            [value](uint32_t word) {
                                if (word == 0) return TelvisText(value, kPreBoot);
                                if (word == 2) return TelvisText(value, kPostBoot);
                                return UnknownText(value);
                            });
}

uint32_t GetLocalFwuState(char* value) {
    constexpr size_t kInterfacesOffset = 44;
    return UpdateWordGetter(value, {FWU_GET_VERSION}, FWU_VERSION_MIN_LENGTH, kInterfacesOffset,
                            [value](uint32_t word) {
                                constexpr std::array<uint32_t, 3> kStates = {kDisabled, kEnabled, kPasswordProtected};
                                const uint32_t state = word & 3;
                                return state < kStates.size() ? TelvisText(value, kStates[state]) : UnknownText(value);
                            });
}

uint32_t GetFwuOemIdMsg(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    constexpr size_t kIdOffset = 8;
    std::vector<UINT8> reply;
    const uint32_t status = UpdateExchange({FWU_GET_OEM_ID}, FWU_OEM_ID_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    // The identifier must be there whole, since the span and the fixed indexes up to 15 are not
    // checked later; a short reply ends here.
    if (reply.size() < kIdOffset + FWU_OEM_ID_LENGTH) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    const std::span<const UINT8> id(reply.data() + kIdOffset, FWU_OEM_ID_LENGTH);
    auto byte = [id](size_t at) { return static_cast<unsigned>(id[at]); };
    // The first three fields are little-endian and the last eight bytes are passed in order, the
    // usual GUID layout. Bytes 78 56 34 12 at the start become 0x12345678.
    return Compose(value, GetTelvisString(kOemIdFormat), static_cast<unsigned long>(le::Read32Or(id, 0)),
                   static_cast<unsigned>(le::Read16Or(id, 4)), static_cast<unsigned>(le::Read16Or(id, 6)), byte(8),
                   byte(9), byte(10), byte(11), byte(12), byte(13), byte(14), byte(15));
}

uint32_t GetIfrRecovery(char* value) {
    // Sends the same request as GetSecurityVersion and reads another word of the reply; a nonzero
    // value counts as enabled.
    return UpdateWordGetter(value, {FWU_GET_SECURITY_INFO, 0, 0}, FWU_SECURITY_INFO_MIN_LENGTH, FWU_IFR_RECOVERY_OFFSET,
                            [value](uint32_t word) { return EnabledText(value, word != 0); });
}

uint32_t GetPhuvIdFeature(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const uint32_t status = UpdateExchange({FWU_GET_IPU_ATTRIBUTES, 0}, FWU_IPU_ATTRIBUTES_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    const std::optional<uint32_t> count = le::Read32(reply, kPartitionCountOffset);
    if (!count) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    // The count is the firmware's: at most four entries, and only those the
    // reply holds whole.
    const size_t held =
        reply.size() > kPartitionEntriesOffset ? (reply.size() - kPartitionEntriesOffset) / kPartitionEntryLength : 0;
    // A reply of 120 bytes holds (120 - 24) / 48 = 2 entries, so a count of 3 still walks two. The
    // size test above keeps the unsigned subtraction from wrapping on a reply shorter than the
    // entries' offset.
    const size_t walked = std::min<size_t>({*count, FWU_IPU_MAX_PARTITIONS, held});
    for (size_t i = 0; i < walked; ++i) {
        const size_t entry = kPartitionEntriesOffset + i * kPartitionEntryLength;
        if (le::Read32Or(reply, entry) != kPhuvTag) continue;
        // The first matching entry ends the search. With no match, or no entries at all, the
        // answer is the unknown text and not an error.
        return LanguageText(value, le::Read32Or(reply, entry + kPartitionInstanceOffset));
    }
    return UnknownText(value);
}

namespace getfeature_testing {
void ResetState() {
    for (VOBI_CLIENT_HANDLE& handle : VobiClients) {
        // The connection is closed first, because clearing the record would lose the handle needed
        // to close it.
        if (handle.connected != 0) VobiUninitialize(&handle);
        handle = {};
    }
}
}  // namespace getfeature_testing
