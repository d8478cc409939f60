/*
 * Answers questions about the platform from firmware messages, PCI configuration and memory reads,
 * processor identification and firmware status registers. InitializePlatInfo must run first for
 * the predicates over the capability, feature-state and platform-type words: it fills global reply
 * caches that those predicates test without further traffic. The chipset functions keep a separate
 * cache, filled on demand by matching a table of device identifiers against the buses. Other
 * queries go to the firmware on each call, over client handles that stay in a static array. The
 * globals have no locking, so callers must not run these functions concurrently.
 */
#include "telvis/plat_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/product_ids.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "common/vendor_ids.h"
#include "machine/machine.h"
#include "telvis/lpc_dev_id.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/vobi_exchange.h"
#include "telvis/zelmfwstatus.h"

// These replies are zero until a query succeeds, and a failed query leaves the earlier contents in
// place. Functions that read them without looking at gPlatInfoInit therefore see zeros before
// InitializePlatInfo.
_FWU_GET_VERSION_REPLY gFwuVersionMsg{};
_FWU_FEATURE_WORD_REPLY gFwuFeatureCapMsg{};
// FeatureWord fills the first four bytes from the reply's word; nothing here fills the other 28,
// but RetrieveSkuMngMap still copies them out.
UINT8 gSkuBits[32]{};
_FWU_FEATURE_WORD_REPLY gFwuFeatureStateMsg{};
UINT8 gFeatEnableBits[32]{};
_FWU_PLATFORM_TYPE_REPLY gFwuPlatformTypeMsg{};
// Becomes 1 once the feature-state, capability and version queries have all succeeded, even if the
// platform-type query after them fails.
UINT32 gPlatInfoInit = 0;

namespace {

constexpr uint32_t kCapabilitiesLine = 100;  // "FW Capabilities value is 0x%X\n"
constexpr uint32_t kEnablementLine = 101;    // "Feature enablement is 0x%X\n"
constexpr uint32_t kPlatformTypeLine = 102;  // "Platform type is 0x%X\n"
constexpr UINT32 kUpdateClientError = 86;
constexpr UINT8 kSkuBit4m = 0x04;

// Handles persist between calls and are passed on by reference, so a later exchange finds the
// handle as an earlier one left it. ResetState goes over the whole array to disconnect those in
// use.
constexpr size_t kHandleCount = 255;
// Indexed like GuidList; slot 0 the management client, slot 1 the update client.
std::array<VOBI_CLIENT_HANDLE, kHandleCount> VobiClients{};

// Clears the whole output first, so a short reply leaves zeros behind its data. With length 4,
// offset 4 and a 6-byte reply, two bytes are copied and two stay 0. The test on offset must come
// before the subtraction, which would wrap for an offset past the end.
void CopyOut(void* out, size_t length, std::span<const UINT8> reply, size_t offset = 0) {
    std::memset(out, 0, length);
    if (offset < reply.size()) std::memcpy(out, reply.data() + offset, std::min(length, reply.size() - offset));
}

// Bytes beyond a short reply read as 0, as from the cleared reply buffer.
template <typename T>
T RecordAt(std::span<const UINT8> reply, size_t offset) {
    T value{};
    CopyOut(&value, sizeof value, reply, offset);
    return value;
}

UINT32 WordAt(std::span<const UINT8> reply, size_t offset) {
    // Going through a 4-byte array pads a word cut off by the end of the reply with zeros;
    // ReplyWord, by contrast, refuses such a word.
    return le::Read32Or(RecordAt<std::array<UINT8, 4>>(reply, offset), 0);
}

// The span is a view of the record and must not outlive it. Callers here pass a local or a
// parameter that lives until the exchange returns.
template <typename T>
std::span<const UINT8> BytesOf(const T& record) {
    return {reinterpret_cast<const UINT8*>(&record), sizeof record};
}

UINT32 UpdateQuery(std::span<const UINT8> request, UINT32 minimum, std::vector<UINT8>& reply) {
    return PlatInfoQuery(VobiClients[VOBI_CLIENT_UPDATE], VOBI_CLIENT_UPDATE, request, minimum, reply);
}

UINT32 UpdateQuery(UINT32 type, UINT32 minimum, std::vector<UINT8>& reply) {
    return UpdateQuery(BytesOf(type), minimum, reply);
}

UINT32 UpdateReplyInto(UINT32 type, UINT32 minimum, void* out, size_t length) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(type, minimum, reply);
    if (status == STATUS_SUCCESS) CopyOut(out, length, reply);
    return status;
}

// The management-client reply's status, or the query's failure.
UINT32 BrxQuery(UINT32 command, std::span<const UINT8> body, UINT32 minimum, std::vector<UINT8>& reply) {
    // The result says whether the exchange worked. The status that the firmware puts inside the
    // reply is not looked at here; callers that need it use BrxReplyStatus.
    const std::vector<UINT8> request = BuildBrxRequest(command, body);
    return PlatInfoQuery(VobiClients[VOBI_CLIENT_MANAGEMENT], VOBI_CLIENT_MANAGEMENT, request, minimum, reply);
}

// The reply's u32 at `offset` into `out`; a reply too short for it is a
// failed exchange and leaves `out` alone.
UINT32 ReplyWord(std::span<const UINT8> reply, size_t offset, UINT32& out) {
    const std::optional<UINT32> word = le::Read32(reply, offset);
    if (!word) return TELVIS_STATUS_UNEXPECTED_RESULT;
    out = *word;
    return STATUS_SUCCESS;
}

// The management-client reply's status field, or 32 for a reply without one.
UINT32 BrxReplyStatus(std::span<const UINT8> reply) {
    UINT32 status = 0;
    const UINT32 read = ReplyWord(reply, BRX_STATUS_OFFSET, status);
    return read != STATUS_SUCCESS ? read : status;
}

// Two failures are possible and both end up in the result: the exchange itself, then the status
// inside the reply. The buffer is worth decoding only after STATUS_SUCCESS, and the callers pick
// their field out of it by offset.
UINT32 InterfaceSettings(int wired, std::vector<UINT8>& reply) {
    const UINT32 interface = wired != 0 ? BRX_INTERFACE_WIRED : BRX_INTERFACE_WIRELESS;
    const UINT32 status =
        BrxQuery(BRX_GET_INTERFACE_SETTINGS, BytesOf(interface), BRX_INTERFACE_SETTINGS_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    return BrxReplyStatus(reply);
}

// Serves both the provisioning mode and the provisioning state, whose replies carry their value as
// a word at offset 16. The output is written in the last step only, so any failure leaves it as it
// was.
UINT32 ProvisioningWord(UINT32 command, UINT32* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    UINT32 status = BrxQuery(command, {}, BRX_PROVISIONING_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    status = BrxReplyStatus(reply);
    if (status != STATUS_SUCCESS) return status;
    return ReplyWord(reply, 16, *out);
}

// `out.size()` bytes of the reply from `offset`, or 32 (and `out` untouched)
// when the reply does not hold them all.
UINT32 ReplyBytes(std::span<const UINT8> reply, size_t offset, std::span<UINT8> out) {
    if (!le::Fits(reply.size(), offset, out.size())) return TELVIS_STATUS_UNEXPECTED_RESULT;
    std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return STATUS_SUCCESS;
}

// Keeps a reply cache and its byte array in step: both change on success and neither on failure.
// The array is what the predicates and Retrieve functions read, while InitializePlatInfo prints
// the word of the cache.
UINT32 FeatureWord(UINT32 type, _FWU_FEATURE_WORD_REPLY& cache, UINT8 (&bits)[32]) {
    const UINT32 status = UpdateReplyInto(type, FWU_FEATURE_MIN_LENGTH, &cache, sizeof cache);
    if (status == STATUS_SUCCESS) std::memcpy(bits, &cache.word, sizeof cache.word);
    return status;
}

template <size_t N>
constexpr _PHUV_INSTANCE_ID_MAP_ENTRY Phuv(UINT32 id, const char (&name)[N]) {
    // N counts the terminating zero, so a name may have up to 51 characters. The rest of the field
    // is zero from the initialiser.
    static_assert(N <= 52);
    _PHUV_INSTANCE_ID_MAP_ENTRY entry{.instanceId = id, .name = {}};
    for (size_t i = 0; i < N; ++i) entry.name[i] = name[i];
    return entry;
}

}  // namespace

// Rows are found by their identifier, not by position, so the order carries no meaning; each
// identifier must appear once, because the search stops at the first match.
const _PHUV_INSTANCE_ID_MAP_ENTRY PhuvInstanceIdMap[NumPhuvId] = {
    Phuv(0, "Unknown"),
    Phuv(1, "English"),
    Phuv(2, "French"),
    Phuv(3, "German"),
    Phuv(4, "Chinese Traditional"),
    Phuv(5, "Japanese"),
    Phuv(6, "Russian"),
    Phuv(7, "Italian"),
    Phuv(8, "Spanish"),
    Phuv(9, "Brazilian Portuguese"),
    Phuv(10, "Korean"),
    Phuv(11, "Chinese Simplified"),
    Phuv(12, "Arabic"),
    Phuv(13, "Czech"),
    Phuv(14, "Danish"),
    Phuv(15, "Greek"),
    Phuv(16, "Finnish"),
    Phuv(17, "Hebrew"),
    Phuv(18, "Hungarian"),
    Phuv(19, "Dutch"),
    Phuv(20, "Norwegian"),
    Phuv(21, "Polish"),
    Phuv(22, "Portuguese"),
    Phuv(23, "Slovak"),
    Phuv(24, "Slovenian"),
    Phuv(25, "Swedish"),
    Phuv(26, "Thai"),
    Phuv(27, "Turkish"),
};

std::vector<UINT8> BuildBrxRequest(UINT32 command, std::span<const UINT8> body) {
    // The length field counts the body without the header: a 4-byte interface number gives length
    // 4, and no body gives 0.
    const _BRX_MESSAGE_HEADER header{.majorVersion = 1,
                                     .minorVersion = 1,
                                     .reserved = 0,
                                     .command = command,
                                     .length = static_cast<UINT32>(body.size())};
    std::vector<UINT8> request(sizeof header + body.size(), 0);
    std::memcpy(request.data(), &header, sizeof header);
    std::copy(body.begin(), body.end(), request.begin() + sizeof header);
    return request;
}

// The index picks both the client's GUID and the error number handed to the exchange, so handle
// and index must belong to the same client. Do not pass a request that views the reply buffer: the
// buffer is cleared before the request is sent.
UINT32 PlatInfoQuery(VOBI_CLIENT_HANDLE& handle, size_t index, std::span<const UINT8> request, UINT32 minimum,
                     std::vector<UINT8>& reply) {
    const UINT32 clientError = index == VOBI_CLIENT_MANAGEMENT ? TELVIS_ERROR_MANAGEMENT_CLIENT : kUpdateClientError;
    // Empty on every failure, also those before the exchange touches it.
    reply.clear();
    return VobiExchange(handle, GuidList[index], request, minimum, std::numeric_limits<UINT32>::max(), clientError,
                        reply);
}

UINT32 GetFwuFeatureStateMsg() {
    return FeatureWord(FWU_GET_FEATURE_STATE, gFwuFeatureStateMsg, gFeatEnableBits);
}

UINT32 GetFwuFeatureCapMsg() {
    return FeatureWord(FWU_GET_FEATURE_CAPABILITY, gFwuFeatureCapMsg, gSkuBits);
}

UINT32 GetFwuVersionMsg() {
    return UpdateReplyInto(FWU_GET_VERSION, FWU_VERSION_MIN_LENGTH, &gFwuVersionMsg, sizeof gFwuVersionMsg);
}

// Requires a reply that holds all FWU_INFO_LENGTH bytes; a shorter one is an error here, not
// padded as for the platform type.
UINT32 GetFwuInfoMsg(UINT8 out[FWU_INFO_LENGTH]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(FWU_GET_INFO, FWU_INFO_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    return ReplyBytes(reply, 0, {out, FWU_INFO_LENGTH});
}

UINT32 GetFwuPlatformTypeMsg(UINT8 out[FWU_PLATFORM_TYPE_REPLY_LENGTH]) {
    return UpdateReplyInto(FWU_GET_PLATFORM_TYPE, FWU_FEATURE_MIN_LENGTH, out, FWU_PLATFORM_TYPE_REPLY_LENGTH);
}

UINT32 GetFwuIpuAttrbMsgWlanUcodeInfo(UINT32* installed, UINT32* expected) {
    // Success does not mean that an entry matched. If no entry carries the BYMT tag, both outputs
    // keep the caller's values, so set them before the call.
    if (installed == nullptr || expected == nullptr) return STATUS_NULL_ARGUMENT;
    const _FWU_IPU_ATTRIBUTES_MSG request{.type = FWU_GET_IPU_ATTRIBUTES, .extended = 0};
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(BytesOf(request), FWU_IPU_ATTRIBUTES_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;

    // The count is the firmware's: at most four entries, and only those the
    // reply holds whole.
    constexpr size_t kEntries = offsetof(_FWU_IPU_PARTITION_ATTRIBUTES, entries);
    constexpr size_t kEntry = sizeof(FWU_IPU_PARTITION_ENTRY);
    // Whole entries that fit behind the fixed part: the division drops a partial last entry, and
    // the size test keeps the subtraction from wrapping on a very short reply.
    const size_t held = reply.size() > kEntries ? (reply.size() - kEntries) / kEntry : 0;
    const size_t count =
        std::min<size_t>({WordAt(reply, offsetof(_FWU_IPU_PARTITION_ATTRIBUTES, count)), FWU_IPU_MAX_PARTITIONS, held});
    for (size_t i = 0; i < count; ++i) {
        const auto entry = RecordAt<FWU_IPU_PARTITION_ENTRY>(reply, kEntries + i * kEntry);
        if (entry.tag != FWU_PARTITION_TAG_BYMT) continue;
        *installed = entry.installedInstance;
        *expected = entry.expectedInstance;
        break;
    }
    return STATUS_SUCCESS;
}

UINT32 InitializePlatInfo() {
    // A repeated call returns at once. If one of the three required queries fails, the flag stays
    // 0 and the next call starts over with the first query.
    if (gPlatInfoInit == 1) return STATUS_SUCCESS;
    for (UINT32 (*query)() : {GetFwuFeatureStateMsg, GetFwuFeatureCapMsg, GetFwuVersionMsg}) {
        const UINT32 status = query();
        if (status != STATUS_SUCCESS) return status;
    }
    // The platform type is not needed to go on; its failure is still the result.
    const UINT32 status = GetFwuPlatformTypeMsg(reinterpret_cast<UINT8*>(&gFwuPlatformTypeMsg));
    // Set before the platform-type status is returned, so a failure of that last query is reported
    // once and later calls answer success with whatever the platform-type cache holds.
    gPlatInfoInit = 1;
    const UINT32 platformType = le::Read32Or(gFwuPlatformTypeMsg.platformType, 0);
    TextOutput(MSG_VERBOSE, GetCommonString(kCapabilitiesLine), gFwuFeatureCapMsg.word);
    TextOutput(MSG_VERBOSE, GetCommonString(kEnablementLine), gFwuFeatureStateMsg.word);
    TextOutput(MSG_VERBOSE, GetCommonString(kPlatformTypeLine), platformType);
    return status;
}

UINT32 RetrieveFwVersion(UINT64* version) {
    if (version == nullptr) return STATUS_NULL_ARGUMENT;
    // Taken from the cached version reply without checking the flag, so before a version query has
    // succeeded the result is 0 with STATUS_SUCCESS.
    std::memcpy(version, &gFwuVersionMsg.version, sizeof *version);
    return STATUS_SUCCESS;
}

UINT32 RetrieveVendorId(UINT8 out[4]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    std::memcpy(out, &gFwuVersionMsg.vendorId, sizeof gFwuVersionMsg.vendorId);
    return STATUS_SUCCESS;
}

UINT32 RetrieveSkuMngMap(UINT8 out[32]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    return ByteCopy(out, sizeof gSkuBits, gSkuBits, sizeof gSkuBits);
}

UINT32 RetrieveFeatEnablement(UINT8 out[32]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    return ByteCopy(out, sizeof gFeatEnableBits, gFeatEnableBits, sizeof gFeatEnableBits);
}

// The bit works in reverse: a first byte of 0x04 gives 0, and 0x00 gives 1. An unfilled cache
// therefore also gives 1.
UINT32 IsRunning4mSku(UINT32* result) {
    if (result == nullptr) return STATUS_NULL_ARGUMENT;
    *result = (gSkuBits[0] & kSkuBit4m) == 0 ? 1 : 0;
    return STATUS_SUCCESS;
}

UINT32 IsRunningCorrectFwVersion() {
    return 1;
}

UINT32 RetrieveMacAddress(UINT8 mac[6], int wired) {
    if (mac == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = InterfaceSettings(wired, reply);
    if (status != STATUS_SUCCESS) return status;
    // The address takes bytes 30 to 35 of the settings reply, so at least 36 bytes must have
    // arrived.
    return ReplyBytes(reply, 30, {mac, 6});
}

UINT32 RetrieveIpv4Address(UINT32* address, int wired) {
    if (address == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = InterfaceSettings(wired, reply);
    if (status != STATUS_SUCCESS) return status;
    return ReplyWord(reply, 20, *address);
}

UINT32 RetrieveProvisioningState(UINT32* state) {
    return ProvisioningWord(BRX_GET_PROVISIONING_STATE, state);
}

UINT32 RetrieveProvisioningMode(UINT32* mode) {
    return ProvisioningWord(BRX_GET_PROVISIONING_MODE, mode);
}

UINT32 RetrieveSystemUuid(UINT8 uuid[16]) {
    if (uuid == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = BrxQuery(BRX_GET_SYSTEM_UUID, {}, BRX_SYSTEM_UUID_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    // Bytes 16 to 31 hold the identifier; a reply shorter than 32 bytes gives an error and leaves
    // the output alone.
    return ReplyBytes(reply, 16, {uuid, 16});
}

// Sends the same request as GetFwuInfoMsg and keeps one word of the reply. Nothing is cached, so
// each call costs an exchange.
UINT32 RetrieveBiosBootState(UINT32* state) {
    if (state == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(FWU_GET_INFO, FWU_INFO_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    return ReplyWord(reply, FWU_INFO_BIOS_BOOT_STATE_OFFSET, *state);
}

UINT32 RetrievePhuvName(UINT32 identifier, UINT8 out[56]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const auto* found = std::find_if(std::begin(PhuvInstanceIdMap), std::end(PhuvInstanceIdMap),
                                     [identifier](const auto& entry) { return entry.instanceId == identifier; });
    if (found == std::end(PhuvInstanceIdMap)) return TELVIS_STATUS_PHUV_NOT_FOUND;
    // Copies the whole table entry: the identifier comes first and the name text follows it, so a
    // caller must step over the identifier to print the name.
    std::memcpy(out, found, sizeof *found);
    return STATUS_SUCCESS;
}

// ---- chipset identification ----------------------------------------------------------

_LPC_DEVICE_CACHE gLpcDevice{};

namespace {

constexpr uint32_t kLpcCountLine = 20;         // "Number of LPC Devices supported: %d\n"
constexpr uint32_t kLpcIdLine = 21;            // "LPC Device Id: %X.\n"
constexpr uint32_t kPlatformLine = 22;         // "Platform: %s \n"
constexpr uint32_t kUnknownPlatformLine = 23;  // "Platform ID is not known.  \n"
constexpr uint32_t kUnsupportedLine = 24;      // "Platform: \"%s\" is not supported in version of program.\n"

// Register 0 of device 31, function 0 on bus 0.
constexpr UINT32 kLpcBridgeAddress = PCI_CONFIG_ENABLE | 31u << 11;

// Shifts the bus into bits 23:16. Bus 0 gives 0x8000F800 and bus 1 gives 0x8001F800.
constexpr UINT32 LpcBridgeAddress(uint32_t bus) {
    return kLpcBridgeAddress | bus << 16;
}

// The address of the first bus's device 31, function 0 that reads
// `identity`; a failing read is no match.
std::optional<UINT32> FindLpcBridge(UINT32 identity) {
    // With an unreadable host bridge the count is 0, no bus is tried and the result is empty. The
    // scan stops at the lowest matching bus.
    const uint32_t buses = GetPciLength();
    for (uint32_t bus = 0; bus < buses; ++bus) {
        UINT32 value = 0;
        if (ReadPCI(LpcBridgeAddress(bus), &value) == 0 && value == identity) return LpcBridgeAddress(bus);
    }
    return std::nullopt;
}

// The look-up into the cache; the region count only when a row was not
// refused, so that a refused chipset is looked up again.
UINT32 FillLpcCache() {
    // LpcPlatType writes straight into the cache. A region count of 0 marks the cache as unfilled
    // for RetrieveNumRegions, so it is set only after an answer other than refusal; an answer of
    // not found is treated like a supported one here.
    const UINT32 answer = LpcPlatType(&gLpcDevice.vqtType, &gLpcDevice.descOffset, &gLpcDevice.platformType, 0);
    if (answer != LPC_PLAT_NOT_SUPPORTED) gLpcDevice.numRegions = NumRegionsOfVqtType(gLpcDevice.vqtType);
    return answer;
}

// The cached chipset type, looked up when the cache holds none; nullopt
// for a refused chipset.
std::optional<INT32> CachedVqtType() {
    if (gLpcDevice.vqtType == VQT_TYPE_NOT_LOOKED_UP && FillLpcCache() == LPC_PLAT_NOT_SUPPORTED) {
        return std::nullopt;
    }
    return gLpcDevice.vqtType;
}

}  // namespace

UINT8 NumRegionsOfVqtType(INT32 vqtType) {
    if (vqtType >= 6 && vqtType <= 13) return 5;
    if (vqtType == 14 || vqtType == 15 || vqtType == 17) return 10;
    if (vqtType == VQT_TYPE_WORKSTATION) return 16;
    return NUM_REGIONS_UNKNOWN;
}

// Tries the table rows in order and scans the buses for each, so the first row found on any bus
// decides, not the first bus with a known device. The chipset type is written for any row found,
// the descriptor offset is 0 unless that row is supported, and the platform type stays as it was
// when no row is found.
UINT32 LpcPlatType(int* chipsetType, UINT32* descriptorOffset, UINT32* platformType, int /*verbose*/) {
    if (chipsetType == nullptr || descriptorOffset == nullptr || platformType == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    *chipsetType = VQT_TYPE_NO_ROW;
    *descriptorOffset = 0;
    TextOutput(MSG_VERBOSE, GetCommonString(kLpcCountLine), static_cast<int>(LpcDeviceIds.size()));
    // The bus count is asked again for every row.
    for (const _LPC_DEVICE_ID& row : LpcDeviceIds) {
        if (!FindLpcBridge(static_cast<UINT32>(row.id) << 16 | CORVA_PCI_VENDOR_ID)) continue;
        *chipsetType = row.vqtType;
        *platformType = row.platformType;
        TextOutput(MSG_VERBOSE, GetCommonString(kLpcIdLine), static_cast<unsigned>(row.id));
        if (IsSupportedVqtType(row.vqtType)) {
            *descriptorOffset = FLASH_DESCRIPTOR_OFFSET;
            TextOutput(MSG_VERBOSE, GetCommonString(kPlatformLine), row.name);
            return LPC_PLAT_SUPPORTED;
        }
        if (row.id == LPC_UNKNOWN_DEVICE_ID) {
            TextOutput(MSG_VERBOSE, "%s", GetCommonString(kUnknownPlatformLine));
        } else {
            TextOutput(MSG_VERBOSE, GetCommonString(kUnsupportedLine), row.name);
        }
        return LPC_PLAT_NOT_SUPPORTED;
    }
    return LPC_PLAT_NOT_FOUND;
}

UINT32 FindVqtDeviceId(UINT16 vendor, UINT16 device) {
    // 0 can stand for no match because a found address has its enable bit set.
    return FindLpcBridge(static_cast<UINT32>(device) << 16 | vendor).value_or(0);
}

// Looks the chipset up again on each call and refreshes the cache. Only a refused chipset gives 0;
// one that matches no row still gives 1.
UINT32 IsSupportedPlatform() {
    return FillLpcCache() == LPC_PLAT_NOT_SUPPORTED ? 0 : 1;
}

INT32 RetrieveVqtType() {
    return CachedVqtType().value_or(VQT_TYPE_REFUSED);
}

UINT32 RetrieveNumRegions() {
    if (gLpcDevice.numRegions != 0) return gLpcDevice.numRegions;
    if (FillLpcCache() == LPC_PLAT_NOT_SUPPORTED) return 0;
    return gLpcDevice.numRegions;
}

UINT32 RetrieveDescOffset() {
    // Just the low byte is tested, so an offset whose low byte is 0 is looked up again on each
    // call.
    if ((gLpcDevice.descOffset & 0xFF) != 0) return gLpcDevice.descOffset;
    if (FillLpcCache() == LPC_PLAT_NOT_SUPPORTED) return 0;
    return gLpcDevice.descOffset;
}

UINT32 RetrievePlatformType() {
    if (gLpcDevice.platformType != 0) return gLpcDevice.platformType;
    if (FillLpcCache() == LPC_PLAT_NOT_SUPPORTED) return 0;
    return gLpcDevice.platformType & 0xFF;
}

UINT32 IsVqtWorkstation() {
    const std::optional<INT32> type = CachedVqtType();
    return type && (*type & 0xFF) == VQT_TYPE_WORKSTATION ? 1 : 0;
}

void IsQdxVqtPlatform(int* out) {
    const UINT32 workstation = IsVqtWorkstation();
    if (out != nullptr) *out = static_cast<int>(workstation);
}

// ---- platform predicates ----------------------------------------------------------------

namespace {

enum class CachedWord : uint8_t { kCapability, kFeatureState, kPlatformType };

// A predicate over one cached word: true when the bits of `mask` read `value`.
struct BitTest {
    CachedWord word;
    UINT32 mask;
    UINT32 value;
};

constexpr BitTest Bit(CachedWord word, unsigned bit) {
    return {word, 1u << bit, 1u << bit};
}

// The values index kPredicates, so enumerators and table rows must keep the same order. A row left
// out at the end would be zero-filled, and with mask 0 and value 0 its predicate would answer 1
// for any word.
enum Predicate : uint8_t {
    kSmbSku,
    kStdMngSku,
    kBrxSku,
    kBrx,
    kBrxFeatureStateEnable,
    kOrbiskor,
    kXbn,
    kZoq,
    kNfc,
    kTirplx,
    kPlatLp,
    kPlatH,
    kYelq,
    kIpv6En,
    kDesktop,
    kMobile,
    kServer,
    kWorkStation,
    kPredicateCount,
};

// A mask wider than the value lets a row demand cleared bits too. For a capability word of 0x06,
// kStdMngSku holds since 0x06 & 0x07 is 0x06, kSmbSku fails since 0x06 & 0x0D is 0x04, and kBrx
// holds since bit 2 is set.
constexpr std::array<BitTest, kPredicateCount> kPredicates = {{
    {CachedWord::kCapability, 0b1101, 0b1100},  // bits 3, 2, 0 are 1, 1, 0
    {CachedWord::kCapability, 0b0111, 0b0110},  // bits 2, 1, 0 are 1, 1, 0
    {CachedWord::kCapability, 0b0101, 0b0101},
    Bit(CachedWord::kCapability, 2),
    Bit(CachedWord::kFeatureState, 2),
    Bit(CachedWord::kCapability, 28),
    Bit(CachedWord::kCapability, 29),
    Bit(CachedWord::kFeatureState, 10),
    Bit(CachedWord::kFeatureState, 31),
    Bit(CachedWord::kFeatureState, 4),
    Bit(CachedWord::kCapability, 9),
    Bit(CachedWord::kCapability, 8),
    Bit(CachedWord::kCapability, 6),
    Bit(CachedWord::kCapability, 17),
    Bit(CachedWord::kPlatformType, 1),
    Bit(CachedWord::kPlatformType, 0),
    Bit(CachedWord::kPlatformType, 2),
    Bit(CachedWord::kPlatformType, 3),
}};

UINT32 WordOf(CachedWord word) {
    switch (word) {
        case CachedWord::kCapability:
            return le::Read32Or(gSkuBits, 0, 0);
        case CachedWord::kFeatureState:
            return le::Read32Or(gFeatEnableBits, 0, 0);
        case CachedWord::kPlatformType:
            return le::Read32Or(gFwuPlatformTypeMsg.platformType, 0, 0);
    }
    return 0;
}

UINT32 CachedStatus() {
    return gPlatInfoInit == 1 ? STATUS_SUCCESS : TELVIS_STATUS_PLAT_INFO_NOT_INIT;
}

// The answer is written even when the cache was never filled; the caller learns from the status
// that it rests on zeros.
UINT32 Answer(Predicate predicate, int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const BitTest& test = kPredicates[predicate];
    *out = (WordOf(test.word) & test.mask) == test.value ? 1 : 0;
    return CachedStatus();
}

// Picks a 4-bit field: for a platform word of 0x00530000, shift 20 gives 5 and shift 16 gives 3.
UINT32 PlatformTypeField(unsigned shift, int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = static_cast<int>(WordOf(CachedWord::kPlatformType) >> shift & 0xF);
    return CachedStatus();
}

// Gives no sign of an unfilled cache, so callers test gPlatInfoInit first.
bool BrxCapable() {
    const BitTest& test = kPredicates[kBrxSku];
    return (WordOf(test.word) & test.mask) == test.value;
}

}  // namespace

UINT32 IsSmbSku(int* out) {
    return Answer(kSmbSku, out);
}
UINT32 IsStdMngSku(int* out) {
    return Answer(kStdMngSku, out);
}
UINT32 IsBrxSku(int* out) {
    return Answer(kBrxSku, out);
}
// Needs bit 2 alone, where IsBrxSku needs bits 0 and 2: a capability word of 0x04 gives 1 here and
// 0 there.
UINT32 IsBrx(int* out) {
    return Answer(kBrx, out);
}
UINT32 IsBrxFeatureStateEnable(int* out) {
    return Answer(kBrxFeatureStateEnable, out);
}
UINT32 IsOrbiskor(int* out) {
    return Answer(kOrbiskor, out);
}
UINT32 IsXbn(int* out) {
    return Answer(kXbn, out);
}
UINT32 IsZoq(int* out) {
    return Answer(kZoq, out);
}
UINT32 IsNfc(int* out) {
    return Answer(kNfc, out);
}
UINT32 IsTirplx(int* out) {
    return Answer(kTirplx, out);
}
UINT32 IsPlatLp(int* out) {
    return Answer(kPlatLp, out);
}
UINT32 IsPlatH(int* out) {
    return Answer(kPlatH, out);
}
UINT32 IsYelq(int* out) {
    return Answer(kYelq, out);
}
UINT32 IsIpv6En(int* out) {
    return Answer(kIpv6En, out);
}
UINT32 IsDesktop(int* out) {
    return Answer(kDesktop, out);
}
UINT32 IsMobile(int* out) {
    return Answer(kMobile, out);
}
UINT32 IsServer(int* out) {
    return Answer(kServer, out);
}
UINT32 IsWorkStation(int* out) {
    return Answer(kWorkStation, out);
}

UINT32 GetChipsetType(int* out) {
    return PlatformTypeField(20, out);
}

UINT32 GetCpuType(int* out) {
    return PlatformTypeField(16, out);
}

UINT32 IsLiveHwSupportedPlatform(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    // Returns before Answer so that, unlike in IsBrx, an unfilled cache leaves the output
    // untouched.
    if (gPlatInfoInit != 1) return TELVIS_STATUS_PLAT_INFO_NOT_INIT;
    return Answer(kBrx, out);
}

UINT32 IsCorvaLanEnable(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 1;
    return STATUS_SUCCESS;
}

// ---- PCI and processor predicates ----------------------------------------------------------

namespace {

constexpr UINT32 PciConfigAddress(UINT32 bus, UINT32 device, UINT32 function, UINT32 offset = 0) {
    return PCI_CONFIG_ENABLE | bus << 16 | device << 11 | function << 8 | offset;
}

constexpr UINT32 kGfxAddress = PciConfigAddress(0, 2, 0);
constexpr UINT32 kGbeAddress = PciConfigAddress(0, 25, 0);
constexpr UINT32 kGbeBarAddress = PciConfigAddress(0, 25, 0, 0x14);
constexpr UINT32 kSubsystemOffset = 0x2C;
constexpr UINT32 kSubsystemBrandBit = 1u << 28;  // set: not the platform brand's adapter
static_assert(kGbeAddress == 0x8000C800 && kGbeBarAddress == 0x8000C814);

UINT32 ReadLpcIdentity(UINT32* out) {
    // Reads bus 0 alone, with no scan of the other buses as in FindLpcBridge.
    return ReadPCI(kLpcBridgeAddress, out);
}

// The subsystem dword of the function at configuration address `address`.
UINT32 ReadSubsystem(UINT32 address, UINT32* out) {
    // The mask keeps bus, device and function and drops any offset in the address: 0x80400010
    // becomes 0x8040002C.
    return ReadPCI(PCI_CONFIG_ENABLE | (address & 0x00FFFF00u) | kSubsystemOffset, out);
}

}  // namespace

UINT32 GetSubVqtType(UINT32* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const UINT32 status = ReadLpcIdentity(out);
    if (status == STATUS_SUCCESS) *out >>= 16;
    return status;
}

UINT32 IsHEDTPlatform(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    UINT32 identity = 0;
    const UINT32 status = ReadLpcIdentity(&identity);
    if (status == STATUS_SUCCESS) *out = identity >> 16 == product_ids::WQM_HEDT_LPC_ID ? 1 : 0;
    return status;
}

UINT32 Is1SWSPlatform(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    UINT32 identity = 0;
    const UINT32 status = ReadLpcIdentity(&identity);
    const UINT32 device = identity >> 16;
    if (status == STATUS_SUCCESS) {
        *out = device == product_ids::WQM_1SWS_LPC_ID_0 || device == product_ids::WQM_1SWS_LPC_ID_1 ? 1 : 0;
    }
    return status;
}

UINT32 IsCorvaGfxEnable(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 identity = 0;
    // A failed read counts as no adapter, so the identity is put back to 0 in case the read stored
    // something, and the status is success either way.
    if (ReadPCI(kGfxAddress, &identity) != STATUS_SUCCESS) identity = 0;
    *out = (identity & 0xFFFF) == CORVA_PCI_VENDOR_ID ? 1 : 0;
    return STATUS_SUCCESS;
}

UINT32 ReadGbeBaseAddress(UINT32* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    UINT32 identity = 0;
    // An absent device and one of another vendor give the same status, and neither reaches the
    // memory read below.
    if (ReadPCI(kGbeAddress, &identity) != STATUS_SUCCESS || (identity & 0xFFFF) != CORVA_PCI_VENDOR_ID) {
        return TELVIS_STATUS_GBE_NOT_FOUND;
    }
    UINT32 bar = 0;
    UINT32 status = ReadPCI(kGbeBarAddress, &bar);
    if (status != STATUS_SUCCESS) return status;
    UINT32 value = 0;
    // The low 12 bits are cleared to get a page-aligned address, so 0xF7E01004 becomes 0xF7E01000,
    // and the first dword of that page is read.
    status = CommonMemIoRead32(bar & ~0xFFFu, 1, &value);
    if (status != STATUS_SUCCESS) return status;
    *out = value;
    return STATUS_SUCCESS;
}

UINT32 GetCpuId() {
    // CPUID leaf 0 returns the highest basic leaf in its first register. Leaf 1, the processor
    // signature, is asked for only when that maximum is at least 1; otherwise the answer is 1.
    UINT32 registers[4]{};
    machine::Cpuid(0, 0, registers);
    if (registers[0] == 0) return 1;
    machine::Cpuid(1, 0, registers);
    return registers[0];
}

// ---- status-register predicates -------------------------------------------------------------

namespace {

// Bits 19:16 of the first status word: 0x00020005 gives mode 2, and CurrentState gives 5 for it.
constexpr UINT32 OperationMode(UINT32 fwsts1) {
    return fwsts1 >> 16 & 0xF;
}
constexpr UINT32 CurrentState(UINT32 fwsts1) {
    return fwsts1 & 0xF;
}
constexpr UINT32 kStateNormal = 2;  // with operation mode 0 the recovery state

struct FwStatus {
    UINT32 fs[6]{};
    UINT32 status = STATUS_SUCCESS;
};

FwStatus ReadAllFwStatus() {
    FwStatus read;
    read.status = ReadFwStatus(&read.fs[0], &read.fs[1], &read.fs[2], &read.fs[3], &read.fs[4], &read.fs[5], 0);
    return read;
}

}  // namespace

// The output is written whatever the read's status, from words that start at zero, so the status
// must be checked first.
UINT32 ManufacturingModeEnabled(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const FwStatus read = ReadAllFwStatus();
    *out = (read.fs[0] & 0x10) != 0 ? 1 : 0;
    return read.status;
}

UINT32 IsOpCodeNormal() {
    const FwStatus read = ReadAllFwStatus();
    if (read.status != STATUS_SUCCESS) return read.status;
    if (OperationMode(read.fs[0]) == 0 || CurrentState(read.fs[0]) == kStateNormal) return STATUS_SUCCESS;
    return TELVIS_STATUS_ZELM_DISABLED;
}

UINT32 IsZelmAlive() {
    // The registers are read twice in full; the mode and state come from the first reading and the
    // recovery bit from the second. If either reading fails, the two statuses are joined with OR
    // into one result.
    const FwStatus first = ReadAllFwStatus();
    const FwStatus second = ReadAllFwStatus();
    if (first.status != STATUS_SUCCESS || second.status != STATUS_SUCCESS) return first.status | second.status;
    const UINT32 fwsts1 = first.fs[0];
    const UINT32 fwsts2 = second.fs[1];
    switch (OperationMode(fwsts1)) {
        case 0:
            // In mode 0 any state but 2 counts as running. For state 2, bit 0 of the second word
            // tells recovery from an undefined state.
            if (CurrentState(fwsts1) != kStateNormal) return STATUS_SUCCESS;
            return (fwsts2 & 1) != 0 ? TELVIS_STATUS_ZELM_RECOVERY : TELVIS_STATUS_ZELM_UNDEFINED_STATE;
        case 2:
        case 3:
            return TELVIS_STATUS_ZELM_ALREADY_DISABLED;
        case 4:
        case 5:
            return TELVIS_STATUS_ZELM_DISABLE_NOT_NEEDED;
        default:
            return TELVIS_STATUS_ZELM_UNDEFINED_STATE;
    }
}

void DisplayDebugKZUStatus() {}

// ---- wireless adapters -------------------------------------------------------------------------

namespace {

constexpr uint32_t kNonTulkLine = 0;  // "Found an Corva non-tUlk Wireless device\n"
constexpr uint32_t kTulkLine = 1;     // "Found an Corva tUlk Wireless device\n"
constexpr uint32_t kNoWlanLine = 2;   // "No Corva Wireless device was found\n"

// Row `index` of the wireless identifiers, padded within its fields.
template <size_t N, size_t M>
constexpr _BYMT_INSTANCE_ID Wlan(size_t index, const char (&name)[N], const char (&codeName)[M], UINT32 flag,
                                 UINT32 known) {
    static_assert(N <= sizeof(_BYMT_INSTANCE_ID::name) && M <= sizeof(_BYMT_INSTANCE_ID::codeName));
    _BYMT_INSTANCE_ID row{
        .id = product_ids::WIRELESS_DEVICE_IDS[index], .name = {}, .codeName = {}, .flag = flag, .known = known};
    for (size_t i = 0; i < N; ++i) row.name[i] = name[i];
    for (size_t i = 0; i < M; ++i) row.codeName[i] = codeName[i];
    return row;
}

// Its identifier 0 ends the search in LookupCorvaWlanHw, while GetCorvaWlanInfo returns this row
// for identifier 0.
constexpr _BYMT_INSTANCE_ID kUnknownWlan{.id = 0, .name = "Unknown", .codeName = "UNKNOWN", .flag = 0, .known = 0};

}  // namespace

// The first family is no longer supported: its rows are kept so that its
// adapters are still found, but their names are not printed.
const _BYMT_INSTANCE_ID BymtInstanceIds[NumKnownBymtId] = {
    Wlan(0, "Corva(R) Airlane 110", "Fernhollow", 0, 0),
    Wlan(1, "Corva(R) Airlane 111", "Fernhollow", 0, 0),
    Wlan(2, "Corva(R) Airlane 120", "Fernhollow", 0, 0),
    Wlan(3, "Corva(R) Airlane 121", "Fernhollow", 0, 0),
    Wlan(4, "Corva(R) Airlane 130 Dual Band", "Fernhollow", 1, 0),
    Wlan(5, "Corva(R) Airlane 131 Dual Band", "Fernhollow", 1, 0),
    Wlan(6, "Corva(R) Airlane 140 Dual Band", "Fernhollow", 1, 0),
    Wlan(7, "Corva(R) Airlane 141 Dual Band", "Fernhollow", 1, 0),
    Wlan(8, "Corva(R) Airlane 210", "Marlcove", 0, 1),
    Wlan(9, "Corva(R) Airlane 211", "Marlcove", 0, 1),
    Wlan(10, "Corva(R) Airlane 220", "Marlcove", 0, 1),
    Wlan(11, "Corva(R) Airlane 221", "Marlcove", 0, 1),
    Wlan(12, "Corva(R) Airlane 230 Dual Band", "Marlcove", 1, 1),
    Wlan(13, "Corva(R) Airlane 231 Dual Band", "Marlcove", 1, 1),
    Wlan(14, "Corva(R) Airlane 240 Dual Band", "Marlcove", 1, 1),
    Wlan(15, "Corva(R) Airlane 241 Dual Band", "Marlcove", 1, 1),
    Wlan(16, "Corva(R) Airlane 310", "Tisbury", 0, 1),
    Wlan(17, "Corva(R) Airlane 311", "Tisbury", 0, 1),
    Wlan(18, "Corva(R) Airlane 320 Dual Band", "Tisbury", 1, 1),
    Wlan(19, "Corva(R) Airlane 321 Dual Band", "Tisbury", 1, 1),
    Wlan(20, "Corva(R) Airlane 330 Dual Band", "Tisbury", 1, 1),
    Wlan(21, "Corva(R) Airlane 331 Dual Band", "Tisbury", 1, 1),
    Wlan(22, "Corva(R) Airlane 340 Tri Band", "Tisbury", 1, 1),
    Wlan(23, "Corva(R) Airlane 341 Tri Band", "Tisbury", 1, 1),
    Wlan(24, "Corva(R) Airlane 410 Dual Band", "Quillmoor", 1, 1),
    Wlan(25, "Corva(R) Airlane 411 Dual Band", "Quillmoor", 1, 1),
    Wlan(26, "Corva(R) Airlane 420 Dual Band", "Quillmoor", 1, 1),
    Wlan(27, "Corva(R) Airlane 421 Dual Band", "Quillmoor", 1, 1),
    Wlan(28, "Corva(R) Airlane 430 Tri Band", "Quillmoor", 1, 1),
    Wlan(29, "Corva(R) Airlane 431 Tri Band", "Quillmoor", 1, 1),
    Wlan(30, "Corva(R) Airlane 440 Tri Band", "Quillmoor", 1, 1),
    Wlan(31, "Corva(R) Airlane 441 Tri Band", "Quillmoor", 1, 1),
    Wlan(32, "Corva(R) Airlane 510 Dual Band", "Ashgrove", 1, 1),
    Wlan(33, "Corva(R) Airlane 511 Dual Band", "Ashgrove", 1, 1),
    Wlan(34, "Corva(R) Airlane 520 Dual Band", "Ashgrove", 1, 1),
    Wlan(35, "Corva(R) Airlane 521 Dual Band", "Ashgrove", 1, 1),
    Wlan(36, "Corva(R) Airlane 530 Tri Band", "Ashgrove", 1, 1),
    Wlan(37, "Corva(R) Airlane 531 Tri Band", "Ashgrove", 1, 1),
    Wlan(38, "Corva(R) Airlane 540 Tri Band", "Ashgrove", 1, 1),
    Wlan(39, "Corva(R) Airlane 541 Tri Band", "Ashgrove", 1, 1),
    Wlan(40, "Corva(R) Airlane 550 Tri Band", "Ashgrove", 1, 1),
    Wlan(41, "Corva(R) Airlane 551 Tri Band", "Ashgrove", 1, 1),
    kUnknownWlan,
};
static_assert(product_ids::WIRELESS_DEVICE_IDS.size() == NumKnownBymtId - 1);

UINT32 LookupCorvaWlanHw(_BYMT_INSTANCE_ID* out, UINT32* location) {
    if (out == nullptr) return 0;
    // Each row costs a scan of the buses by FindPciDevice, and table order decides which adapter
    // is reported when several are installed.
    for (const _BYMT_INSTANCE_ID& row : BymtInstanceIds) {
        if (row.id == 0) break;
        const UINT32 found = FindPciDevice(CORVA_PCI_VENDOR_ID, row.id);
        if (location != nullptr) *location = found;
        if (found != 0) {
            *out = row;
            return 1;
        }
    }
    return 0;
}

// Answers 1 for found and 0 for not found, not a status, except that a null output gives
// STATUS_NULL_ARGUMENT.
UINT32 GetCorvaWlanInfo(UINT16 identifier, _BYMT_INSTANCE_ID* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const auto* found = std::find_if(std::begin(BymtInstanceIds), std::end(BymtInstanceIds),
                                     [identifier](const _BYMT_INSTANCE_ID& row) { return row.id == identifier; });
    if (found == std::end(BymtInstanceIds)) return 0;
    *out = *found;
    return 1;
}

UINT32 IsCorvaTulkWlanFound(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    _BYMT_INSTANCE_ID row{};
    UINT32 location = 0;
    // No adapter is a valid answer: the output stays 0 and the status is success. Going on would
    // read the subsystem dword at location 0, which is the host bridge.
    if (LookupCorvaWlanHw(&row, &location) == 0) {
        TextOutput(MSG_VERBOSE, "%s", GetCommonString(kNoWlanLine));
        return STATUS_SUCCESS;
    }
    UINT32 subsystem = 0;
    const UINT32 status = ReadSubsystem(location, &subsystem);
    if (status != STATUS_SUCCESS) return status;
    if ((subsystem & kSubsystemBrandBit) != 0) {
        TextOutput(MSG_VERBOSE, "%s", GetCommonString(kNonTulkLine));
    } else {
        *out = 1;
        TextOutput(MSG_VERBOSE, "%s", GetCommonString(kTulkLine));
    }
    return STATUS_SUCCESS;
}

UINT32 IsTulkWlan(UINT32 address, int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    UINT32 subsystem = 0;
    const UINT32 status = ReadSubsystem(address, &subsystem);
    // A clear bit 28 means yes: subsystem 0x00001E7C gives 1 and 0x10001E7C gives 0. After a
    // failed read the output is left alone.
    if (status == STATUS_SUCCESS) *out = (subsystem & kSubsystemBrandBit) == 0 ? 1 : 0;
    return status;
}

// ---- probes of the firmware --------------------------------------------------------------------

namespace {

constexpr UINT32 kProbeReceiveCapacity = 2048;
constexpr UINT32 kIpv4ProbeMinLength = 36;
constexpr UINT32 kIpv6ProbeMinLength = 212;
constexpr UINT32 kOemIdProbeMinLength = 24;
constexpr UINT32 kRuleProbeMinLength = 9;
constexpr size_t kRuleLengthOffset = 8;
constexpr size_t kRuleDataOffset = 9;
constexpr UINT8 kKernelGroupRules = 3;
constexpr UINT8 kKernelReadRule = 2;

// One request to client `index` on its handle of VobiClients. An empty reply,
// or one too short for the `needed` bytes the probe decodes, prints the
// client's error line and answers 0 with `reply` empty.
UINT32 Probe(size_t index, std::span<const UINT8> request, UINT32 minimum, UINT32 clientError, size_t needed,
             std::vector<UINT8>& reply) {
    reply.clear();
    const UINT32 status =
        VobiExchange(VobiClients[index], GuidList[index], request, minimum, kProbeReceiveCapacity, clientError, reply);
    // An exchange without a message becomes success with an empty reply, so callers must test
    // reply.empty() before decoding.
    if (status == STATUS_NO_MESSAGE) return STATUS_SUCCESS;
    if (status != STATUS_SUCCESS) return status;
    if (reply.size() < needed) {
        reply.clear();
        PrintClientError(clientError);
    }
    return STATUS_SUCCESS;
}

UINT32 NetworkProbe(UINT32 command, UINT32 interface, UINT32 minimum, int* present, int* count) {
    *present = 0;
    if (count != nullptr) *count = 0;
    // The outputs are zeroed before this test, and a platform without the capability answers 0
    // with success and sends no message.
    if (gPlatInfoInit != 1) return TELVIS_STATUS_PLAT_INFO_NOT_INIT;
    if (!BrxCapable()) return STATUS_SUCCESS;
    const std::vector<UINT8> request = BuildBrxRequest(command, BytesOf(interface));
    std::vector<UINT8> reply;
    // The needed length covers the status word, so the decoding below reads a received value and
    // not its fallback.
    const UINT32 status =
        Probe(VOBI_CLIENT_MANAGEMENT, request, minimum, TELVIS_ERROR_MANAGEMENT_CLIENT, BRX_STATUS_OFFSET + 4, reply);
    if (status != STATUS_SUCCESS || reply.empty()) return status;
    *present = le::Read32Or(reply, BRX_STATUS_OFFSET, 0) != BRX_STATUS_INTERFACE_ABSENT ? 1 : 0;
    // The count is the reply's whatever its status, when the reply holds it.
    if (count != nullptr) *count = static_cast<int>(le::Read32Or(reply, BRX_IPV6_ADDRESS_COUNT_OFFSET, 0));
    return STATUS_SUCCESS;
}

}  // namespace

UINT32 IsIpv4WlanHwSupport(int* present) {
    if (present == nullptr) return STATUS_NULL_ARGUMENT;
    return NetworkProbe(BRX_GET_INTERFACE_SETTINGS, BRX_INTERFACE_WIRELESS, kIpv4ProbeMinLength, present, nullptr);
}

UINT32 IsIpv4LanHwSupport(int* present) {
    if (present == nullptr) return STATUS_NULL_ARGUMENT;
    return NetworkProbe(BRX_GET_INTERFACE_SETTINGS, BRX_INTERFACE_WIRED, kIpv4ProbeMinLength, present, nullptr);
}

// A null count is refused here because NetworkProbe takes null to mean that no count is wanted, as
// the IPv4 probes do.
UINT32 IsIpv6WlanHwSupport(int* present, int* count) {
    if (present == nullptr || count == nullptr) return STATUS_NULL_ARGUMENT;
    return NetworkProbe(BRX_GET_IPV6_SETTINGS, BRX_INTERFACE_WIRELESS, kIpv6ProbeMinLength, present, count);
}

UINT32 IsIpv6LanHwSupport(int* present, int* count) {
    if (present == nullptr || count == nullptr) return STATUS_NULL_ARGUMENT;
    return NetworkProbe(BRX_GET_IPV6_SETTINGS, BRX_INTERFACE_WIRED, kIpv6ProbeMinLength, present, count);
}

UINT32 IsWlanMacAddrAvailable(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    if (gPlatInfoInit != 1) return TELVIS_STATUS_PLAT_INFO_NOT_INIT;
    if (!BrxCapable()) return STATUS_SUCCESS;
    // Two exchanges are needed, and the answer is 1 only for mode 1 or 2 together with state 2; a
    // failure in either leaves 0.
    UINT32 mode = 0;
    UINT32 status = RetrieveProvisioningMode(&mode);
    if (status != STATUS_SUCCESS) return status;
    UINT32 state = 0;
    status = RetrieveProvisioningState(&state);
    if (status != STATUS_SUCCESS) return status;
    *out = (mode == 1 || mode == 2) && state == 2 ? 1 : 0;
    return STATUS_SUCCESS;
}

UINT32 IsOemIdMsg(int* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    *out = 0;
    const UINT32 request = FWU_OEM_ID_SUPPORT_REQUEST;
    std::vector<UINT8> reply;
    // Eight bytes are needed because the reply's type and its status, a word each, must both
    // match. A different type gives 0 with success.
    const UINT32 status =
        Probe(VOBI_CLIENT_UPDATE, BytesOf(request), kOemIdProbeMinLength, TELVIS_ERROR_UPDATE_CLIENT, 8, reply);
    if (status != STATUS_SUCCESS || reply.empty()) return status;
    const bool supported =
        le::Read32Or(reply, 0, 0) == FWU_OEM_ID_SUPPORT_REPLY && le::Read32Or(reply, 4, 1) == STATUS_SUCCESS;
    *out = supported ? 1 : 0;
    return STATUS_SUCCESS;
}

// The buffer carries no size, so it must have room for the largest value of the length byte, 255
// bytes. When no usable reply arrives the result is still success and the buffer is untouched.
UINT32 GetGlobalLockFromRule(UINT8* buffer) {
    if (buffer == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> request{kKernelGroupRules, kKernelReadRule, 0, 0};
    le::Append32(request, KZU_RULE_GLOBAL_LOCK);
    std::vector<UINT8> reply;
    const UINT32 status =
        Probe(VOBI_CLIENT_KERNEL, request, kRuleProbeMinLength, TELVIS_ERROR_KERNEL_CLIENT, kRuleDataOffset, reply);
    if (status != STATUS_SUCCESS || reply.empty()) return status;
    // The length byte is the firmware's: only bytes received are copied.
    const auto count = static_cast<UINT32>(std::min<size_t>(reply[kRuleLengthOffset], reply.size() - kRuleDataOffset));
    // With a length byte of 4 in an 11-byte reply, two bytes follow the 9-byte prefix, so count is
    // 2.
    return ByteCopy(buffer, count, reply.data() + kRuleDataOffset, count);
}

namespace plat_info_testing {
// Disconnects the open handles and returns the caches and the flag to their starting values, so
// the next InitializePlatInfo asks the firmware again. Without it one test would see the replies
// of the one before.
void ResetState() {
    for (VOBI_CLIENT_HANDLE& handle : VobiClients) {
        if (handle.connected != 0) VobiUninitialize(&handle);
    }
    gFwuVersionMsg = {};
    gFwuFeatureCapMsg = {};
    gFwuFeatureStateMsg = {};
    gFwuPlatformTypeMsg = {};
    std::memset(gSkuBits, 0, sizeof gSkuBits);
    std::memset(gFeatEnableBits, 0, sizeof gFeatEnableBits);
    gPlatInfoInit = 0;
    gLpcDevice = {};
}
}  // namespace plat_info_testing
