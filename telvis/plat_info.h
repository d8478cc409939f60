// The information tool's firmware queries: the update-client replies cached
// once per run, the update- and management-client requests, and the locale
// partition names; the chipset identification; the platform predicates over
// those caches, PCI, the processor and the status registers; the wireless
// adapter table; and the one-question probes. Every query opens its own
// connection and closes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/fwu_messages.h"
#include "common/vobi_api.h"
#include "common/zelm_types.h"
#include "telvis/vrask_client.h"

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

// ---- platform predicates --------------------------------------------------------------
// Over the cached words: a null `out` answers 3; else the answer (0 while the
// caches are empty) is written and the result is 0, or 61 when the caches
// were not filled.
inline constexpr UINT32 TELVIS_STATUS_PLAT_INFO_NOT_INIT = 61;
inline constexpr UINT32 TELVIS_STATUS_GBE_NOT_FOUND = 60;
inline constexpr UINT32 TELVIS_STATUS_ZELM_DISABLED = 369;
inline constexpr UINT32 TELVIS_STATUS_ZELM_DISABLE_NOT_NEEDED = 394;
inline constexpr UINT32 TELVIS_STATUS_ZELM_ALREADY_DISABLED = 395;
inline constexpr UINT32 TELVIS_STATUS_ZELM_RECOVERY = 543;
inline constexpr UINT32 TELVIS_STATUS_ZELM_UNDEFINED_STATE = 544;
inline constexpr UINT32 TELVIS_STATUS_UNEXPECTED_RESULT = 32;  // a reply too short for a field read from it

UINT32 IsSmbSku(int* out);
UINT32 IsStdMngSku(int* out);
UINT32 IsBrxSku(int* out);
UINT32 IsBrx(int* out);
UINT32 IsBrxFeatureStateEnable(int* out);
UINT32 IsOrbiskor(int* out);
UINT32 IsXbn(int* out);
UINT32 IsZoq(int* out);
UINT32 IsNfc(int* out);
UINT32 IsTirplx(int* out);
UINT32 IsPlatLp(int* out);
UINT32 IsPlatH(int* out);
UINT32 IsYelq(int* out);
UINT32 IsIpv6En(int* out);
UINT32 IsDesktop(int* out);
UINT32 IsMobile(int* out);
UINT32 IsServer(int* out);
UINT32 IsWorkStation(int* out);

UINT32 GetChipsetType(int* out);  // platform-type bits 23:20
UINT32 GetCpuType(int* out);      // platform-type bits 19:16
// Leaves `out` alone when the caches were not filled.
UINT32 IsLiveHwSupportedPlatform(int* out);
UINT32 IsCorvaLanEnable(int* out);

// Over PCI configuration space and the processor.
UINT32 GetSubVqtType(UINT32* out);
UINT32 IsHEDTPlatform(int* out);
UINT32 Is1SWSPlatform(int* out);
UINT32 IsCorvaGfxEnable(int* out);
// The GbE controller's first memory dword; `out` 0 on every failure.
UINT32 ReadGbeBaseAddress(UINT32* out);
// The processor signature, or 1 without CPUID leaf 1.
UINT32 GetCpuId();

// Over the firmware status registers.
UINT32 ManufacturingModeEnabled(int* out);
UINT32 IsOpCodeNormal();
UINT32 IsZelmAlive();
void DisplayDebugKZUStatus();

// ---- wireless adapters -------------------------------------------------------------------
#pragma pack(push, 1)
struct _BYMT_INSTANCE_ID {
    UINT16 id;  // PCI device identifier, vendor CORVA_PCI_VENDOR_ID; 0 ends the table
    char name[50];
    char codeName[12];
    UINT32 flag;
    UINT32 known;  // names are printed only for known rows
};
#pragma pack(pop)
static_assert(sizeof(_BYMT_INSTANCE_ID) == 72);
static_assert(offsetof(_BYMT_INSTANCE_ID, codeName) == 52 && offsetof(_BYMT_INSTANCE_ID, known) == 68);

inline constexpr UINT32 NumKnownBymtId = 43;
extern const _BYMT_INSTANCE_ID BymtInstanceIds[NumKnownBymtId];

// The first listed adapter on the PCI bus (never the last, identifier-0 row):
// 1 and its row, else 0. `location` (may be null) gets the last search's
// configuration address.
UINT32 LookupCorvaWlanHw(_BYMT_INSTANCE_ID* out, UINT32* location);
// 1 and the row of `identifier` (the last row included), else 0.
UINT32 GetCorvaWlanInfo(UINT16 identifier, _BYMT_INSTANCE_ID* out);
UINT32 IsCorvaTulkWlanFound(int* out);
UINT32 IsTulkWlan(UINT32 address, int* out);

// ---- probes of the firmware -----------------------------------------------------------------
inline constexpr UINT32 BRX_STATUS_INTERFACE_ABSENT = 2501;
inline constexpr UINT32 BRX_IPV6_ADDRESS_COUNT_OFFSET = 154;
inline constexpr UINT32 FWU_OEM_ID_SUPPORT_REQUEST = 18;
inline constexpr UINT32 FWU_OEM_ID_SUPPORT_REPLY = 19;
inline constexpr UINT32 FWU_OEM_ID_NOT_SUPPORTED = 129;
inline constexpr UINT32 KZU_RULE_GLOBAL_LOCK = 31;
inline constexpr UINT32 KZU_RULE_BUFFER_LENGTH = 255;

UINT32 IsIpv4WlanHwSupport(int* present);
UINT32 IsIpv4LanHwSupport(int* present);
UINT32 IsIpv6WlanHwSupport(int* present, int* count);
UINT32 IsIpv6LanHwSupport(int* present, int* count);
UINT32 IsWlanMacAddrAvailable(int* out);
UINT32 IsOemIdMsg(int* out);
// `buffer` holds KZU_RULE_BUFFER_LENGTH bytes.
UINT32 GetGlobalLockFromRule(UINT8* buffer);

namespace plat_info_testing {
// Empties the caches (the chipset cache too) and closes the unit's handles, as at start.
void ResetState();
}  // namespace plat_info_testing

// The dependency mask built over these queries.
#include "telvis/plat_info_dependencies.h"
