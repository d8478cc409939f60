/*
 * Produces the text of the network values: link, addresses, privacy and provisioning on the
 * management side, and the wireless adapter and its microcode. A getter rejects a null buffer,
 * fetches its raw data, and writes either a row of the string table or a formatted text. Link,
 * privacy and IPv6 data come through BrxExchange, which has already reported its failures, so
 * those statuses are passed on unchanged; failures of the Retrieve calls and the microcode query
 * go through Fail here. Wired and wireless variants share one helper and differ only in an
 * argument. An unexpected value from the firmware generally becomes a text, not an error.
 */
#include "telvis/getfeature_network.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/vobi_api.h"
#include "common/vobi_devids.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_values.h"
#include "telvis/plat_info.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

namespace {

// Rows of telvisStrings.
constexpr uint32_t kNotStarted = 13;
constexpr uint32_t kInProcess = 14;
constexpr uint32_t kCompleted = 15;
constexpr uint32_t kDefault = 28;
constexpr uint32_t kEnhanced = 29;
constexpr uint32_t kExtreme = 30;
constexpr uint32_t kNoSupportedWlan = 31;
constexpr uint32_t kNoWlan = 32;
constexpr uint32_t kLinkDown = 38;
constexpr uint32_t kLinkUp = 39;
constexpr uint32_t kYes = 41;
constexpr uint32_t kNo = 42;
constexpr uint32_t kNone = 60;
constexpr uint32_t kFourParts = 64;  // "%d.%d.%d.%d"
constexpr uint32_t kMacFormat = 74;
constexpr uint32_t kUnsupported = 75;
constexpr uint32_t kUuidFormat = 76;
constexpr uint32_t kIdFormat = 79;  // "0x%04X"
constexpr uint32_t kPsk = 77;
constexpr uint32_t kPki = 78;

// Counted from the start of the whole reply. The word takes bytes 36 to 39, so the reply must be
// at least 40 bytes long.
constexpr size_t kLinkOffset = 36;
constexpr size_t kPrivacyLevelOffset = 16;
// Entries start at 158, 212, 266 and so on. In each, the address text may use the first 46 of the
// 54 bytes; the other 8 are not shown.
constexpr size_t kIpv6FirstAddress = 158;
constexpr size_t kIpv6EntryLength = 54;
constexpr size_t kIpv6TextLength = 46;

using getfeature_values::Compose;
using getfeature_values::EnabledText;
using getfeature_values::TelvisText;
using getfeature_values::Text;
using getfeature_values::UnknownText;

// The management client's entry of the getters' handles; every exchange closes it.

using getfeature_values::Fail;

// One management-client request; a failure has been reported by the exchange.
uint32_t BrxExchange(UINT32 command, std::span<const UINT8> body, UINT32 minimum, std::vector<UINT8>& reply) {
    // The minimum is handed to the query, but callers still check each field they read against the
    // reply's real size.
    const std::vector<UINT8> request = BuildBrxRequest(command, body);
    return PlatInfoQuery(GetterClient(VOBI_CLIENT_MANAGEMENT), VOBI_CLIENT_MANAGEMENT, request, minimum, reply);
}

// The reply's u32 at `offset`, or 32 for a reply too short for it.
uint32_t BrxWord(UINT32 command, std::span<const UINT8> body, UINT32 minimum, size_t offset, uint32_t& word) {
    // `word` is written only on success, so the caller's initial value survives a failure.
    std::vector<UINT8> reply;
    const uint32_t status = BrxExchange(command, body, minimum, reply);
    if (status != STATUS_SUCCESS) return status;
    const std::optional<uint32_t> read = le::Read32(reply, offset);
    if (!read) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    word = *read;
    return STATUS_SUCCESS;
}

// Encodes the interface as a little-endian word; interface 1, for example, would become 01 00 00
// 00.
std::array<UINT8, 4> InterfaceBody(UINT32 interface) {
    std::array<UINT8, 4> body{};
    le::Write32(body, 0, interface);
    return body;
}

uint32_t Ipv6Enable(char* value, UINT32 interface) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // Two different statuses: `result` tells whether the exchange worked, while `status` is the
    // word in the reply, which here is itself the answer. Zero means enabled, one known code means
    // disabled, and anything else is shown as unsupported.
    uint32_t status = 0;
    const uint32_t result = BrxWord(BRX_GET_IPV6_SETTINGS, InterfaceBody(interface), BRX_IPV6_SETTINGS_MIN_LENGTH,
                                    BRX_STATUS_OFFSET, status);
    if (result != STATUS_SUCCESS) return result;
    if (status == 0) return EnabledText(value, true);
    if (status == BRX_STATUS_IPV6_DISABLED) return EnabledText(value, false);
    return TelvisText(value, kUnsupported);
}

// The count is the firmware's: only entries the reply holds whole are shown,
// and a text that fills its field without a NUL ends there.
uint32_t Ipv6Addresses(char* value, UINT32 interface) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // The loop below appends to what is already in the buffer, so it has to start as an empty
    // string. It is also the complete answer when there are no addresses.
    value[0] = '\0';
    std::vector<UINT8> reply;
    const uint32_t status =
        BrxExchange(BRX_GET_IPV6_SETTINGS, InterfaceBody(interface), BRX_IPV6_SETTINGS_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    const std::optional<uint32_t> replyStatus = le::Read32(reply, BRX_STATUS_OFFSET);
    if (!replyStatus) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    // Unlike Ipv6Enable, this does not single out the disabled code: with any nonzero status the
    // list is unknown.
    if (*replyStatus != 0) return UnknownText(value);
    const std::optional<uint32_t> count = le::Read32(reply, BRX_IPV6_ADDRESS_COUNT_OFFSET);
    if (!count) return Fail(TELVIS_STATUS_UNEXPECTED_RESULT);
    // The size test comes first because the subtraction is unsigned and would wrap for a short
    // reply. A 270-byte reply holds (270 - 158) / 54 = 2 entries, so a count of 5 still shows 2.
    const size_t held = reply.size() > kIpv6FirstAddress ? (reply.size() - kIpv6FirstAddress) / kIpv6EntryLength : 0;
    const size_t shown = std::min<size_t>(*count, held);
    for (size_t i = 0; i < shown; ++i) {
        const auto* text = reinterpret_cast<const char*>(reply.data() + kIpv6FirstAddress + i * kIpv6EntryLength);
        // The bound of 46 lies inside the 54-byte entry, and the entry is known to be whole, so
        // the scan cannot run past the reply.
        const auto length = static_cast<uint32_t>(strnlen(text, kIpv6TextLength));
        // An empty text adds only its tab.
        uint32_t appended = length == 0 ? STATUS_SUCCESS : ConcatStrN(value, TELVIS_VALUE_SIZE, text, length);
        // The tab follows each text, the last included, so two addresses give two tabs.
        if (appended == STATUS_SUCCESS) appended = ConcatStr(value, TELVIS_VALUE_SIZE, "\t");
        if (appended != STATUS_SUCCESS) return Fail(appended);
    }
    return STATUS_SUCCESS;
}

// `wired` is 1 for the wired and 0 for the wireless interface, passed on as it is; Ipv4Address
// uses the same convention.
uint32_t MacAddress(char* value, int wired) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, 6> mac{};
    const uint32_t status = RetrieveMacAddress(mac.data(), wired);
    if (status != STATUS_SUCCESS) return Fail(status);
    auto byte = [&mac](size_t at) { return static_cast<unsigned>(mac[at]); };
    return Compose(value, GetTelvisString(kMacFormat), byte(0), byte(1), byte(2), byte(3), byte(4), byte(5));
}

uint32_t Ipv4Address(char* value, int wired) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 address = 0;
    const uint32_t status = RetrieveIpv4Address(&address, wired);
    if (status != STATUS_SUCCESS) return Fail(status);
    // The most significant byte is the first part: 0xC0A80001 becomes 192.168.0.1.
    auto part = [address](unsigned shift) { return static_cast<int>((address >> shift) & 0xFF); };
    return Compose(value, GetTelvisString(kFourParts), part(24), part(16), part(8), part(0));
}

// Reads both microcode ids in one query. The failure is reported here, so the three callers return
// the status without calling Fail again.
uint32_t UcodeIds(UINT32& installed, UINT32& expected) {
    installed = 0;
    expected = 0;
    const uint32_t status = GetFwuIpuAttrbMsgWlanUcodeInfo(&installed, &expected);
    return status == STATUS_SUCCESS ? status : Fail(status);
}

// The name may fill its field without a NUL, so its length is bounded by the field and given to
// the format as a precision.
uint32_t NameText(char* value, const _BYMT_INSTANCE_ID& row) {
    return Compose(value, "%.*s", static_cast<int>(strnlen(row.name, sizeof row.name)), row.name);
}

// The first adapter on the bus by `show`, or the texts for none and for an unsupported one.
template <typename Show>
uint32_t WlanHardware(char* value, Show show) {
    // `show` runs only for an adapter that was found and is known; it can rely on a filled row and
    // a buffer that is not null. The row is tested only after the lookup has found something.
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    _BYMT_INSTANCE_ID row{};
    if (LookupCorvaWlanHw(&row, nullptr) == 0) return TelvisText(value, kNoWlan);
    if (row.known == 0) return TelvisText(value, kNoSupportedWlan);
    return show(row);
}

}  // namespace

uint32_t GetBrxLinkStatus(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, BRX_LINK_STATUS_BODY_LENGTH> body{};
    // The body is zeros except for this last byte.
    body.back() = 1;
    uint32_t link = 0;
    const uint32_t status = BrxWord(BRX_GET_LINK_STATUS, body, BRX_LINK_STATUS_MIN_LENGTH, kLinkOffset, link);
    if (status != STATUS_SUCCESS) return status;
    // Any nonzero word counts as link up, not just 1.
    return TelvisText(value, link != 0 ? kLinkUp : kLinkDown);
}

uint32_t GetBrxIpv6Enable(char* value) {
    return Ipv6Enable(value, BRX_INTERFACE_WIRED);
}

uint32_t GetBrxWirelessIpv6Enable(char* value) {
    return Ipv6Enable(value, BRX_INTERFACE_WIRELESS);
}

uint32_t GetBrxIpv6Addr(char* value) {
    return Ipv6Addresses(value, BRX_INTERFACE_WIRED);
}

uint32_t GetBrxWirelessIpv6Addr(char* value) {
    return Ipv6Addresses(value, BRX_INTERFACE_WIRELESS);
}

uint32_t GetBrxPrivacyLevel(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t level = 0;
    const uint32_t status =
        BrxWord(BRX_GET_PRIVACY_LEVEL, {}, BRX_PRIVACY_LEVEL_MIN_LENGTH, kPrivacyLevelOffset, level);
    if (status != STATUS_SUCCESS) return status;
    constexpr std::array<uint32_t, 3> kLevels = {kDefault, kEnhanced, kExtreme};
    // Levels count from 1 and the table from 0, so level 2 picks kEnhanced. Zero must be excluded
    // before the subtraction, which would wrap; zero and levels above 3 read as unknown.
    if (level >= 1 && level <= kLevels.size()) return TelvisText(value, kLevels[level - 1]);
    return UnknownText(value);
}

uint32_t GetBrxSystemUuid(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, 16> uuid{};
    const uint32_t status = RetrieveSystemUuid(uuid.data());
    if (status != STATUS_SUCCESS) return Fail(status);
    // The first three fields are stored as little-endian numbers, the last eight bytes in printing
    // order. Stored bytes 33 22 11 00 55 44 77 66 thus give 00112233, 4455 and 6677.
    auto byte = [&uuid](size_t at) { return static_cast<unsigned>(uuid[at]); };
    return Compose(value, GetTelvisString(kUuidFormat), static_cast<unsigned>(le::Read32Or(uuid, 0)),
                   static_cast<unsigned>(le::Read16Or(uuid, 4)), static_cast<unsigned>(le::Read16Or(uuid, 6)), byte(8),
                   byte(9), byte(10), byte(11), byte(12), byte(13), byte(14), byte(15));
}

uint32_t GetBrxMacAddress(char* value) {
    return MacAddress(value, 1);
}

uint32_t GetBrxWirelessMacAddr(char* value) {
    return MacAddress(value, 0);
}

uint32_t GetBrxIpv4Addr(char* value) {
    return Ipv4Address(value, 1);
}

uint32_t GetBrxWirelessIpv4Addr(char* value) {
    return Ipv4Address(value, 0);
}

uint32_t GetBrxConfigState(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 state = 0;
    const uint32_t status = RetrieveProvisioningState(&state);
    if (status != STATUS_SUCCESS) return Fail(status);
    constexpr std::array<uint32_t, 3> kStates = {kNotStarted, kInProcess, kCompleted};
    // The state is the index itself, from 0 to 2; anything higher is unknown.
    return state < kStates.size() ? TelvisText(value, kStates[state]) : UnknownText(value);
}

uint32_t GetBrxProvisioningMode(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 mode = 0;
    const uint32_t status = RetrieveProvisioningMode(&mode);
    if (status != STATUS_SUCCESS) return Fail(status);
    // Zero is handled first because the table lookup below subtracts 1. Mode 1 is then kPsk, 2 is
    // kPki, and a higher mode reads kNone, not unknown.
    if (mode == 0) return UnknownText(value);
    constexpr std::array<uint32_t, 2> kModes = {kPsk, kPki};
    return TelvisText(value, mode <= kModes.size() ? kModes[mode - 1] : kNone);
}

uint32_t GetWlanUcodeMismatch(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 installed = 0, expected = 0;
    const uint32_t status = UcodeIds(installed, expected);
    if (status != STATUS_SUCCESS) return status;
    // The value answers whether there is a mismatch, so equal ids give kNo.
    return TelvisText(value, installed == expected ? kNo : kYes);
}

uint32_t GetWlanUcodeFw(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 installed = 0, expected = 0;
    const uint32_t status = UcodeIds(installed, expected);
    if (status != STATUS_SUCCESS) return status;
    // The format pads to four hex digits but does not cut: 0x2B prints as 0x002B, and an id above
    // 16 bits prints in full.
    return Compose(value, GetTelvisString(kIdFormat), static_cast<unsigned>(installed));
}

uint32_t GetWlanUcodeFwName(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 installed = 0, expected = 0;
    const uint32_t status = UcodeIds(installed, expected);
    if (status != STATUS_SUCCESS) return status;
    _BYMT_INSTANCE_ID row{};
    // The lookup takes a 16-bit id, so only the low half is used: 0x00012723 is looked up as
    // 0x2723. An id it does not find gives the unknown text instead of an error.
    if (GetCorvaWlanInfo(static_cast<UINT16>(installed & 0xFFFF), &row) != 1) return UnknownText(value);
    return NameText(value, row);
}

uint32_t GetWlanHwName(char* value) {
    // `value` is not checked here because WlanHardware rejects a null buffer before it calls the
    // lambda; the same holds for GetWlanHwId.
    return WlanHardware(value, [value](const _BYMT_INSTANCE_ID& row) { return NameText(value, row); });
}

uint32_t GetWlanHwId(char* value) {
    return WlanHardware(value, [value](const _BYMT_INSTANCE_ID& row) {
        return Compose(value, GetTelvisString(kIdFormat), static_cast<unsigned>(row.id));
    });
}
