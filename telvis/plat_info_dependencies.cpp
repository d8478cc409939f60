/*
 * Builds one 64-bit mask of what the platform has and turns a mask into a list of names.
 * Generation lets the flash be set up, then collects bits from probes that report a status of
 * their own and from cached firmware words, which are read through tables of predicates and
 * vouched for by gPlatInfoInit. The platform caches must be filled beforehand, or the result is a
 * failure. The mask and the run-once flag are global, so the first result stays until both are
 * reset; the name list works on the mask passed to it.
 */
#include "telvis/plat_info_dependencies.h"

#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "common/errorlist.h"
#include "common/os_interface.h"
#include "common/product_ids.h"
#include "common/safe_func_wrapper.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"

UINT64 gPlatformDependencies = 0;
int gGenPlatDep = 0;

namespace {

constexpr UINT32 kStatusNoMemory = 5;

// A bit of the cached firmware words, through the predicate that answers it.
// The predicates' status only repeats whether the caches are filled, which
// the generation asks itself.
struct CachedBit {
    UINT64 bit;
    UINT32 (*answer)(int* out);
    // Sets the bit when the predicate answers 0, which lets one predicate feed two opposite bits,
    // as IsBrx does for CORP and CONS.
    bool whenClear = false;
};

// BRX_DIS is the inverted entry here, so a word that was never filled sets it.
constexpr CachedBit kFirmwareWordBits[] = {
    {TULK, IsBrxSku},       {STD, IsStdMngSku},     {SMB, IsSmbSku}, {BRX_DIS, IsBrxFeatureStateEnable, true},
    {Orbiskor, IsOrbiskor}, {Zertan, IsXbn},        {NFC, IsNfc},    {DESKTOP_DEP, IsDesktop},
    {MOBILE_DEP, IsMobile}, {SERVER_DEP, IsServer},
};
constexpr CachedBit kPlatformClassBits[] = {{LP, IsPlatLp}, {H, IsPlatH}};
constexpr CachedBit kCapabilityBits[] = {{CORP, IsBrx}, {CONS, IsBrx, true}, {yELQ, IsYelq}, {IPV6, IsIpv6En}};
constexpr CachedBit kFeatureStateBits[] = {{ZOQ, IsZoq}, {TOUCH_DEP, IsTirplx}};

// Predicate statuses are dropped, and an answer that is not written counts as no. For CONS an
// answer of 0 compares false with true, which differ, so the bit is set.
void SetCachedBits(std::span<const CachedBit> bits) {
    for (const CachedBit& b : bits) {
        int answer = 0;
        b.answer(&answer);
        if ((answer != 0) != b.whenClear) gPlatformDependencies |= b.bit;
    }
}

// The names in the list's order; bit 25 has a text of its own.
struct BitName {
    UINT64 bit;
    const char* name;
};
// Rows stand in the order of the text and not of the bits: IPV6_LAN_ADDR is bit 1 but comes after
// the other network names.
constexpr BitName kBitNames[] = {
    {EOM, "EOM"},
    {TULK, "TULK"},
    {STD, "STD"},
    {SMB, "SMB"},
    {BRX_DIS, "BRX_DIS"},
    {Orbiskor, "Orbiskor"},
    {Zertan, "Zertan"},
    {NFC, "NFC"},
    {LAN, "LAN"},
    {WLAN, "WLAN"},
    {LP, "LP"},
    {H, "H"},
    {CORP, "CORP"},
    {CONS, "CONS"},
    {yELQ, "yELQ"},
    {IPV6, "IPV6"},
    {OEM_ID_MSG, "OEM_ID_MSG"},
    {IPV4_WLAN_HW, "IPV4_WLAN_HW"},
    {IPV4_LAN_HW, "IPV4_LAN_HW"},
    {IPV6_WLAN_HW, "IPV6_WLAN_HW"},
    {IPV6_WLAN_ADDR, "IPV6_WLAN_ADDR"},
    {IPV6_LAN_HW, "IPV6_LAN_HW"},
    {IPV6_LAN_ADDR, "IPV6_LAN_ADDR"},
    {GFX_DEP, "GFX_DEP"},
    {WLAN_MAC_ADDR_AVAIL, "WLAN_MAC_ADDR_AVAIL"},
    {ZOQ, "ZOQ"},
    {DESKTOP_DEP, "DESKTOP_DEP"},
    {MOBILE_DEP, "MOBILE_DEP"},
    {SERVER_DEP, "SERVER_DEP"},
    {WQM_1SWS_DEP, "WQM_1SWS_DEP"},
    {ZKV_DEP, "ZKV_DEP"},
    {WQM_HEDT_DEP, "WQM_HEDT_DEP"},
    {QDX_VQT_DEP, "QDX_VQT_DEP"},
};

}  // namespace

UINT32 GeneratePlatformDependencies() {
    if (gGenPlatDep == 1) return STATUS_SUCCESS;
    // Set before the work, so a caller that cares about failure must keep the status of the first
    // call: later calls answer success whatever it was.
    gGenPlatDep = 1;

    UINT64& mask = gPlatformDependencies;
    UINT32 result = STATUS_SUCCESS;
    // A source that cannot be read fails the generation and leaves its bits clear.
    const auto setWhen = [&](UINT32 status, bool condition, UINT64 bits) {
        // The status outranks the condition, so the output of a failed source is ignored. No later
        // success resets the result.
        if (status != STATUS_SUCCESS) {
            result = TELVIS_STATUS_PLAT_INFO_NOT_INIT;
        } else if (condition) {
            mask |= bits;
        }
    };
    const auto setFrom = [&](UINT32 (*source)(int* out), UINT64 bit) {
        int answer = 0;
        const UINT32 status = source(&answer);
        setWhen(status, answer != 0, bit);
    };
    const auto setFromIpv6 = [&](UINT32 (*probe)(int* present, int* count), UINT64 present, UINT64 address) {
        int found = 0, count = 0;
        const UINT32 status = probe(&found, &count);
        // The address bit needs the interface too: found 1 with count 2 sets both bits, found 1
        // with count 0 the first alone, and found 0 neither.
        setWhen(status, found != 0, present | (count != 0 ? address : 0));
    };

    // A failed flash set-up marks the result but does not end the generation.
    if (InitializeSpiFlashUsage() != STATUS_SUCCESS) result = TELVIS_STATUS_PLAT_INFO_NOT_INIT;

    setFrom(ManufacturingModeEnabled, EOM);

    SetCachedBits(kFirmwareWordBits);
    // LAN has no source and is set on every platform.
    mask |= LAN;
    // Makes up for the predicate statuses that SetCachedBits drops.
    if (gPlatInfoInit != 1) result = TELVIS_STATUS_PLAT_INFO_NOT_INIT;

    setFrom(Is1SWSPlatform, WQM_1SWS_DEP);
    UINT32 lpcId = 0;
    const UINT32 lpcStatus = GetSubVqtType(&lpcId);
    setWhen(lpcStatus, lpcId == product_ids::WQM_1SWS_LPC_ID_0, ZKV_DEP);
    setFrom(IsHEDTPlatform, WQM_HEDT_DEP);

    // This call returns its answer directly and has no status that could fail the generation.
    if (IsVqtWorkstation() == 1) mask |= QDX_VQT_DEP;

    setFrom(IsCorvaTulkWlanFound, WLAN);
    SetCachedBits(kPlatformClassBits);

    if (ReadTargetOsSystem() == 0) mask |= OS_TYPE_0_DEP;
    SetCachedBits(kCapabilityBits);

    setFrom(IsOemIdMsg, OEM_ID_MSG);
    setFrom(IsIpv4WlanHwSupport, IPV4_WLAN_HW);
    setFrom(IsIpv4LanHwSupport, IPV4_LAN_HW);
    setFromIpv6(IsIpv6WlanHwSupport, IPV6_WLAN_HW, IPV6_WLAN_ADDR);
    setFromIpv6(IsIpv6LanHwSupport, IPV6_LAN_HW, IPV6_LAN_ADDR);

    int answer = 0;
    // A failed read of 0:2.0 answers no graphics device.
    IsCorvaGfxEnable(&answer);
    if (answer != 0) mask |= GFX_DEP;

    if (ReadTargetOsSystem() == 2) mask |= OS_TYPE_2_DEP;
    if (ReadTargetOsSystem() == 3) mask |= OS_TYPE_3_DEP;
    if (ReadTargetOsSystem() == TARGET_OS_LINUX) mask |= OS_TYPE_1_DEP;
    SetCachedBits(kFeatureStateBits);

    // All other bits are in the mask by now, so leaving here gives up only WLAN_MAC_ADDR_AVAIL.
    if (gPlatInfoInit != 1) return TELVIS_STATUS_PLAT_INFO_NOT_INIT;
    // Without the capability bits it sends nothing and answers 0.
    if (IsWlanMacAddrAvailable(&answer) != STATUS_SUCCESS) return TELVIS_STATUS_PLAT_INFO_NOT_INIT;
    if (answer != 0) mask |= WLAN_MAC_ADDR_AVAIL;
    return result;
}

UINT64 GetPlatformDependencies() {
    return gPlatformDependencies;
}

UINT32 GetPlatformDependencyStr(UINT64 mask, char* buffer, UINT32 size) {
    if (buffer == nullptr) return STATUS_NULL_ARGUMENT;
    if (size == 0) return STATUS_FAILURE;
    std::vector<char> work;
    try {
        // The names are joined in a zeroed buffer of the caller's size, so the caller's own buffer
        // stays untouched when they do not fit.
        work.resize(size);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    for (const BitName& b : kBitNames) {
        if ((mask & b.bit) == 0) continue;
        // The bar after the last name needs room as well: LAN takes 3 + 1 + 1 = 5 bytes with the
        // terminator, so a size of 4 fails.
        if (ConcatStr(work.data(), size, b.name) != STATUS_SUCCESS ||
            ConcatStr(work.data(), size, "|") != STATUS_SUCCESS) {
            return STATUS_FAILURE;
        }
    }
    const std::string_view text(work.data());
    // Cuts the bar after the last name. Without the check an empty text would make the index wrap
    // around.
    if (!text.empty()) work[text.size() - 1] = '\0';
    return CopyStr(buffer, size, work.data()) == STATUS_SUCCESS ? STATUS_SUCCESS : STATUS_FAILURE;
}

namespace plat_info_dependencies_testing {
void ResetState() {
    gPlatformDependencies = 0;
    gGenPlatDep = 0;
}
}  // namespace plat_info_dependencies_testing
