// The platform dependency mask: one word of what this platform can have
// (chipset, firmware status, the cached firmware words, the network and
// wireless probes, the target system), built once per run. The catalogue
// shows a row only when the row's required and excluded masks fit it.
#pragma once

#include "common/zelm_types.h"

// ---- bits of the mask ------------------------------------------------------------
// 24, 31 and 40 to 63 are never set.
inline constexpr UINT64 EOM = 1ULL << 0;
inline constexpr UINT64 IPV6_LAN_ADDR = 1ULL << 1;
inline constexpr UINT64 TULK = 1ULL << 2;
inline constexpr UINT64 STD = 1ULL << 3;
inline constexpr UINT64 SMB = 1ULL << 4;
inline constexpr UINT64 IPV6_WLAN_ADDR = 1ULL << 5;
inline constexpr UINT64 BRX_DIS = 1ULL << 6;
inline constexpr UINT64 Orbiskor = 1ULL << 7;
inline constexpr UINT64 Zertan = 1ULL << 8;
inline constexpr UINT64 NFC = 1ULL << 9;
inline constexpr UINT64 LAN = 1ULL << 10;
inline constexpr UINT64 WLAN = 1ULL << 11;
inline constexpr UINT64 LP = 1ULL << 12;
inline constexpr UINT64 H = 1ULL << 13;
inline constexpr UINT64 OS_TYPE_0_DEP = 1ULL << 14;
inline constexpr UINT64 CORP = 1ULL << 15;
inline constexpr UINT64 CONS = 1ULL << 16;
inline constexpr UINT64 OEM_ID_MSG = 1ULL << 17;
inline constexpr UINT64 yELQ = 1ULL << 18;
inline constexpr UINT64 IPV6 = 1ULL << 19;
inline constexpr UINT64 IPV6_WLAN_HW = 1ULL << 20;
inline constexpr UINT64 IPV6_LAN_HW = 1ULL << 21;
inline constexpr UINT64 IPV4_LAN_HW = 1ULL << 22;
inline constexpr UINT64 IPV4_WLAN_HW = 1ULL << 23;
inline constexpr UINT64 GFX_DEP = 1ULL << 25;
inline constexpr UINT64 OS_TYPE_2_DEP = 1ULL << 26;
inline constexpr UINT64 OS_TYPE_3_DEP = 1ULL << 27;
inline constexpr UINT64 OS_TYPE_1_DEP = 1ULL << 28;
inline constexpr UINT64 WLAN_MAC_ADDR_AVAIL = 1ULL << 29;
inline constexpr UINT64 TOUCH_DEP = 1ULL << 30;
inline constexpr UINT64 ZOQ = 1ULL << 32;
inline constexpr UINT64 DESKTOP_DEP = 1ULL << 33;
inline constexpr UINT64 MOBILE_DEP = 1ULL << 34;
inline constexpr UINT64 SERVER_DEP = 1ULL << 35;
inline constexpr UINT64 QDX_VQT_DEP = 1ULL << 36;
inline constexpr UINT64 WQM_1SWS_DEP = 1ULL << 37;
inline constexpr UINT64 WQM_HEDT_DEP = 1ULL << 38;
inline constexpr UINT64 ZKV_DEP = 1ULL << 39;

// ---- the mask (process-global, zero at start) ------------------------------------
extern UINT64 gPlatformDependencies;
// 1 from the start of the first generation: a failed one is not repeated.
extern int gGenPlatDep;

// Builds the mask once per process, after InitializePlatInfo: 0, or 61 when
// any source could not be read (its bits stay clear, all others are set).
UINT32 GeneratePlatformDependencies();
UINT64 GetPlatformDependencies();
// The names of the set bits joined by "|" (bits 14, 24, 26 to 28, 30, 31 and
// 40 to 63 have none): 0, 3 for a null buffer, 5 when the work buffer cannot
// be had, 2 when the names do not fit in `size` bytes (also for size 0).
UINT32 GetPlatformDependencyStr(UINT64 mask, char* buffer, UINT32 size);

namespace plat_info_dependencies_testing {
// Forgets the mask and that it was generated, as at start.
void ResetState();
}  // namespace plat_info_dependencies_testing
