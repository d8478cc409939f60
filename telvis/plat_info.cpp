#include "telvis/plat_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "common/vendor_ids.h"
#include "telvis/lpc_dev_id.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/vobi_exchange.h"

_FWU_GET_VERSION_REPLY gFwuVersionMsg{};
_FWU_FEATURE_WORD_REPLY gFwuFeatureCapMsg{};
UINT8 gSkuBits[32]{};
_FWU_FEATURE_WORD_REPLY gFwuFeatureStateMsg{};
UINT8 gFeatEnableBits[32]{};
_FWU_PLATFORM_TYPE_REPLY gFwuPlatformTypeMsg{};
UINT32 gPlatInfoInit = 0;

namespace {

constexpr uint32_t kCapabilitiesLine = 100;  // "FW Capabilities value is 0x%X\n"
constexpr uint32_t kEnablementLine = 101;    // "Feature enablement is 0x%X\n"
constexpr uint32_t kPlatformTypeLine = 102;  // "Platform type is 0x%X\n"
constexpr UINT32 kUpdateClientError = 86;
constexpr UINT8 kSkuBit4m = 0x04;

constexpr size_t kHandleCount = 255;
// Indexed like GuidList; slot 0 the management client, slot 1 the update client.
std::array<VOBI_CLIENT_HANDLE, kHandleCount> VobiClients{};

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
    return le::Read32Or(RecordAt<std::array<UINT8, 4>>(reply, offset), 0);
}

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
    const std::vector<UINT8> request = BuildBrxRequest(command, body);
    return PlatInfoQuery(VobiClients[VOBI_CLIENT_MANAGEMENT], VOBI_CLIENT_MANAGEMENT, request, minimum, reply);
}

UINT32 InterfaceSettings(int wired, std::vector<UINT8>& reply) {
    const UINT32 interface = wired != 0 ? BRX_INTERFACE_WIRED : BRX_INTERFACE_WIRELESS;
    const UINT32 status =
        BrxQuery(BRX_GET_INTERFACE_SETTINGS, BytesOf(interface), BRX_INTERFACE_SETTINGS_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    return WordAt(reply, BRX_STATUS_OFFSET);
}

UINT32 ProvisioningWord(UINT32 command, UINT32* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    UINT32 status = BrxQuery(command, {}, BRX_PROVISIONING_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;
    status = WordAt(reply, BRX_STATUS_OFFSET);
    if (status == STATUS_SUCCESS) *out = WordAt(reply, 16);
    return status;
}

UINT32 FeatureWord(UINT32 type, _FWU_FEATURE_WORD_REPLY& cache, UINT8 (&bits)[32]) {
    const UINT32 status = UpdateReplyInto(type, FWU_FEATURE_MIN_LENGTH, &cache, sizeof cache);
    if (status == STATUS_SUCCESS) std::memcpy(bits, &cache.word, sizeof cache.word);
    return status;
}

template <size_t N>
constexpr _PHUV_INSTANCE_ID_MAP_ENTRY Phuv(UINT32 id, const char (&name)[N]) {
    static_assert(N <= 52);
    _PHUV_INSTANCE_ID_MAP_ENTRY entry{.instanceId = id, .name = {}};
    for (size_t i = 0; i < N; ++i) entry.name[i] = name[i];
    return entry;
}

}  // namespace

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

UINT32 GetFwuInfoMsg(UINT8 out[FWU_INFO_LENGTH]) {
    return UpdateReplyInto(FWU_GET_INFO, FWU_INFO_MIN_LENGTH, out, FWU_INFO_LENGTH);
}

UINT32 GetFwuPlatformTypeMsg(UINT8 out[FWU_PLATFORM_TYPE_REPLY_LENGTH]) {
    return UpdateReplyInto(FWU_GET_PLATFORM_TYPE, FWU_FEATURE_MIN_LENGTH, out, FWU_PLATFORM_TYPE_REPLY_LENGTH);
}

UINT32 GetFwuIpuAttrbMsgWlanUcodeInfo(UINT32* installed, UINT32* expected) {
    if (installed == nullptr || expected == nullptr) return STATUS_NULL_ARGUMENT;
    const _FWU_IPU_ATTRIBUTES_MSG request{.type = FWU_GET_IPU_ATTRIBUTES, .extended = 0};
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(BytesOf(request), FWU_IPU_ATTRIBUTES_MIN_LENGTH, reply);
    if (status != STATUS_SUCCESS) return status;

    // The count is the firmware's: at most four entries, and only those the
    // reply holds whole.
    constexpr size_t kEntries = offsetof(_FWU_IPU_PARTITION_ATTRIBUTES, entries);
    constexpr size_t kEntry = sizeof(FWU_IPU_PARTITION_ENTRY);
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
    if (gPlatInfoInit == 1) return STATUS_SUCCESS;
    for (UINT32 (*query)() : {GetFwuFeatureStateMsg, GetFwuFeatureCapMsg, GetFwuVersionMsg}) {
        const UINT32 status = query();
        if (status != STATUS_SUCCESS) return status;
    }
    // The platform type is not needed to go on; its failure is still the result.
    const UINT32 status = GetFwuPlatformTypeMsg(reinterpret_cast<UINT8*>(&gFwuPlatformTypeMsg));
    gPlatInfoInit = 1;
    const UINT32 platformType = le::Read32Or(gFwuPlatformTypeMsg.platformType, 0);
    TextOutput(MSG_VERBOSE, GetCommonString(kCapabilitiesLine), gFwuFeatureCapMsg.word);
    TextOutput(MSG_VERBOSE, GetCommonString(kEnablementLine), gFwuFeatureStateMsg.word);
    TextOutput(MSG_VERBOSE, GetCommonString(kPlatformTypeLine), platformType);
    return status;
}

UINT32 RetrieveFwVersion(UINT64* version) {
    if (version == nullptr) return STATUS_NULL_ARGUMENT;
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
    if (status == STATUS_SUCCESS) CopyOut(mac, 6, reply, 30);
    return status;
}

UINT32 RetrieveIpv4Address(UINT32* address, int wired) {
    if (address == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = InterfaceSettings(wired, reply);
    if (status == STATUS_SUCCESS) *address = WordAt(reply, 20);
    return status;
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
    std::array<UINT8, 16> bytes{};
    CopyOut(bytes.data(), bytes.size(), reply, 16);
    return ByteCopy(uuid, 16, bytes.data(), 16);
}

UINT32 RetrieveBiosBootState(UINT32* state) {
    if (state == nullptr) return STATUS_NULL_ARGUMENT;
    std::vector<UINT8> reply;
    const UINT32 status = UpdateQuery(FWU_GET_INFO, FWU_INFO_MIN_LENGTH, reply);
    if (status == STATUS_SUCCESS) *state = WordAt(reply, FWU_INFO_BIOS_BOOT_STATE_OFFSET);
    return status;
}

UINT32 RetrievePhuvName(UINT32 identifier, UINT8 out[56]) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    const auto* found = std::find_if(std::begin(PhuvInstanceIdMap), std::end(PhuvInstanceIdMap),
                                     [identifier](const auto& entry) { return entry.instanceId == identifier; });
    if (found == std::end(PhuvInstanceIdMap)) return TELVIS_STATUS_PHUV_NOT_FOUND;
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

constexpr UINT32 LpcBridgeAddress(uint32_t bus) {
    return kLpcBridgeAddress | bus << 16;
}

// The address of the first bus's device 31, function 0 that reads
// `identity`; a failing read is no match.
std::optional<UINT32> FindLpcBridge(UINT32 identity) {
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
    return FindLpcBridge(static_cast<UINT32>(device) << 16 | vendor).value_or(0);
}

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

namespace plat_info_testing {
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
