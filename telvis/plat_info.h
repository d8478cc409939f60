// The information tool's firmware queries: the update-client replies cached
// once per run, the update- and management-client requests, and the locale
// partition names. Every query opens its own connection and closes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/fwu_messages.h"
#include "common/vobi_api.h"
#include "common/zelm_types.h"

// ---- update-client requests of the information tool -------------------------
// Smallest maximum message length of the connection for each request.
inline constexpr UINT32 FWU_INFO_MIN_LENGTH = 52;
inline constexpr UINT32 FWU_FEATURE_MIN_LENGTH = 12;  // feature state, capability, platform type
inline constexpr UINT32 FWU_OEM_ID_MIN_LENGTH = 24;
inline constexpr UINT32 FWU_SECURITY_INFO_MIN_LENGTH = 456;
inline constexpr UINT32 FWU_IPU_ATTRIBUTES_MIN_LENGTH = 232;
inline constexpr UINT32 FWU_VERSION_MIN_LENGTH = 56;

inline constexpr UINT32 FWU_INFO_LENGTH = 52;  // bytes of the information reply kept
inline constexpr UINT32 FWU_SECURITY_INFO_LENGTH = 12;
inline constexpr UINT32 FWU_INFO_BIOS_BOOT_STATE_OFFSET = 24;
inline constexpr UINT32 FWU_INFO_FLAGS_OFFSET = 28;
inline constexpr UINT32 FWU_SECURITY_VERSION_OFFSET = 92;
inline constexpr UINT32 FWU_IFR_RECOVERY_OFFSET = 142;  // not 4-byte aligned

// The wireless-microcode partition's tag, "BYMT" read as a little-endian u32.
inline constexpr UINT32 FWU_PARTITION_TAG_BYMT = 0x544D5942;

#pragma pack(push, 1)
// The feature-state and feature-capability replies.
struct _FWU_FEATURE_WORD_REPLY {
    UINT32 type;
    UINT32 status;
    UINT32 word;
};
#pragma pack(pop)
static_assert(sizeof(_FWU_FEATURE_WORD_REPLY) == 12);

// ---- management client ---------------------------------------------------------
inline constexpr UINT32 BRX_GET_LINK_STATUS = 0x01000001;
inline constexpr UINT32 BRX_GET_PROVISIONING_STATE = 0x04000011;
inline constexpr UINT32 BRX_GET_PROVISIONING_MODE = 0x0400002B;
inline constexpr UINT32 BRX_GET_INTERFACE_SETTINGS = 0x04000048;
inline constexpr UINT32 BRX_GET_IPV6_SETTINGS = 0x04000052;
inline constexpr UINT32 BRX_GET_SYSTEM_UUID = 0x0400005C;
inline constexpr UINT32 BRX_GET_PRIVACY_LEVEL = 0x04000075;

inline constexpr UINT32 BRX_LINK_STATUS_MIN_LENGTH = 41;
inline constexpr UINT32 BRX_PROVISIONING_MIN_LENGTH = 20;  // state and mode
inline constexpr UINT32 BRX_INTERFACE_SETTINGS_MIN_LENGTH = 36;
inline constexpr UINT32 BRX_IPV6_SETTINGS_MIN_LENGTH = 212;
inline constexpr UINT32 BRX_SYSTEM_UUID_MIN_LENGTH = 32;
inline constexpr UINT32 BRX_PRIVACY_LEVEL_MIN_LENGTH = 20;

inline constexpr UINT32 BRX_INTERFACE_WIRED = 0;
inline constexpr UINT32 BRX_INTERFACE_WIRELESS = 1;
inline constexpr UINT32 BRX_STATUS_IPV6_DISABLED = 2500;
inline constexpr UINT32 BRX_STATUS_OFFSET = 12;
inline constexpr UINT32 BRX_LINK_STATUS_BODY_LENGTH = 16;  // 15 zero bytes, then 1

#pragma pack(push, 1)
struct _BRX_MESSAGE_HEADER {
    UINT8 majorVersion;  // 1
    UINT8 minorVersion;  // 1
    UINT16 reserved;
    UINT32 command;
    UINT32 length;  // of the body that follows
};
#pragma pack(pop)
static_assert(sizeof(_BRX_MESSAGE_HEADER) == 12);

// A management-client request: the header and `body`.
std::vector<UINT8> BuildBrxRequest(UINT32 command, std::span<const UINT8> body = {});

// ---- the query -----------------------------------------------------------------
inline constexpr UINT32 TELVIS_ERROR_MANAGEMENT_CLIENT = 76;

// One request to client `index` of GuidList on `handle`, connected for it and
// closed again: the connection must allow `minimum` bytes (else 43); the
// reply is received into a buffer of the connection's maximum length.
// On success `reply` holds the reply's bytes (never empty). Failures print
// the client's error (76 management, 86 otherwise; or 43, 25) and return
// the status.
UINT32 PlatInfoQuery(VOBI_CLIENT_HANDLE& handle, size_t index, std::span<const UINT8> request, UINT32 minimum,
                     std::vector<UINT8>& reply);

// ---- caches (zero until InitializePlatInfo fills them) ---------------------------
extern _FWU_GET_VERSION_REPLY gFwuVersionMsg;
extern _FWU_FEATURE_WORD_REPLY gFwuFeatureCapMsg;
extern UINT8 gSkuBits[32];
extern _FWU_FEATURE_WORD_REPLY gFwuFeatureStateMsg;
extern UINT8 gFeatEnableBits[32];
extern _FWU_PLATFORM_TYPE_REPLY gFwuPlatformTypeMsg;
extern UINT32 gPlatInfoInit;

UINT32 InitializePlatInfo();
UINT32 GetFwuFeatureStateMsg();
UINT32 GetFwuFeatureCapMsg();
UINT32 GetFwuVersionMsg();
UINT32 GetFwuInfoMsg(UINT8 out[FWU_INFO_LENGTH]);
UINT32 GetFwuPlatformTypeMsg(UINT8 out[FWU_PLATFORM_TYPE_REPLY_LENGTH]);
// The installed and expected instance of the first "BYMT" partition; both
// are left alone when the firmware lists none.
UINT32 GetFwuIpuAttrbMsgWlanUcodeInfo(UINT32* installed, UINT32* expected);

UINT32 RetrieveFwVersion(UINT64* version);
UINT32 RetrieveVendorId(UINT8 out[4]);
UINT32 RetrieveSkuMngMap(UINT8 out[32]);
UINT32 RetrieveFeatEnablement(UINT8 out[32]);
UINT32 IsRunning4mSku(UINT32* result);
UINT32 IsRunningCorrectFwVersion();
UINT32 RetrieveMacAddress(UINT8 mac[6], int wired);
UINT32 RetrieveIpv4Address(UINT32* address, int wired);
UINT32 RetrieveProvisioningState(UINT32* state);
UINT32 RetrieveProvisioningMode(UINT32* mode);
UINT32 RetrieveSystemUuid(UINT8 uuid[16]);
UINT32 RetrieveBiosBootState(UINT32* state);

// ---- chipset identification ----------------------------------------------------
// The LPC bridge (device 31, function 0) looked up in LpcDeviceIds. Answers
// of the look-up: 0 a supported row, 48 a listed but refused row (also the
// last, unknown row), 1 no row on any bus.
inline constexpr UINT32 LPC_PLAT_SUPPORTED = 0;
inline constexpr UINT32 LPC_PLAT_NOT_FOUND = 1;
inline constexpr UINT32 LPC_PLAT_NOT_SUPPORTED = 48;

inline constexpr INT32 VQT_TYPE_NOT_LOOKED_UP = 0;
inline constexpr INT32 VQT_TYPE_NO_ROW = -1;
inline constexpr INT32 VQT_TYPE_REFUSED = 18;  // RetrieveVqtType's answer for a refused chipset
inline constexpr INT32 VQT_TYPE_WORKSTATION = 16;
inline constexpr UINT32 FLASH_DESCRIPTOR_OFFSET = 16;
inline constexpr UINT8 NUM_REGIONS_UNKNOWN = 255;

// Zero at start: nothing looked up yet.
struct _LPC_DEVICE_CACHE {
    UINT32 descOffset;    // 16 for a supported row, else 0
    INT32 vqtType;        // 0 not looked up, -1 no row, else the row's chipset type
    UINT32 platformType;  // the row's platform type
    UINT8 numRegions;     // 0 not computed, else 5, 10, 16 or 255
};
extern _LPC_DEVICE_CACHE gLpcDevice;

// The flash region count of a chipset type: 5, 10, 16, or 255 (unknown).
UINT8 NumRegionsOfVqtType(INT32 vqtType);

UINT32 LpcPlatType(int* chipsetType, UINT32* descriptorOffset, UINT32* platformType, int verbose);
// The configuration address of the bridge at device 31, function 0 with this
// identity on any bus, or 0.
UINT32 FindVqtDeviceId(UINT16 vendor, UINT16 device);
// Looks up afresh and fills the cache; 0 only for a refused chipset.
UINT32 IsSupportedPlatform();
// From the cache, else by the look-up (which fills it).
INT32 RetrieveVqtType();          // 18 for a refused chipset
UINT32 RetrieveNumRegions();      // 0 for a refused chipset; callers use the low byte
UINT32 RetrieveDescOffset();      // 0 for a refused chipset
UINT32 RetrievePlatformType();    // 0 for a refused chipset
UINT32 IsVqtWorkstation();        // 1 for chipset type 16
void IsQdxVqtPlatform(int* out);  // the same answer through `out`

// ---- locale partitions -------------------------------------------------------------
inline constexpr UINT32 TELVIS_STATUS_PHUV_NOT_FOUND = 59;

struct _PHUV_INSTANCE_ID_MAP_ENTRY {
    UINT32 instanceId;
    char name[52];  // NUL-padded
};
static_assert(sizeof(_PHUV_INSTANCE_ID_MAP_ENTRY) == 56);

inline constexpr UINT32 NumPhuvId = 28;
extern const _PHUV_INSTANCE_ID_MAP_ENTRY PhuvInstanceIdMap[NumPhuvId];

// Copies the whole 56-byte entry of `identifier` (the name from byte 4).
UINT32 RetrievePhuvName(UINT32 identifier, UINT8 out[56]);

namespace plat_info_testing {
// Empties the caches (the chipset cache too) and closes the unit's handles, as at start.
void ResetState();
}  // namespace plat_info_testing
