// Every device identifier the project gives the maker's products, in one
// list: the chipset table, the update tool's platform check and the adapter
// library's device tables all take their identifiers from here, so that one
// identifier cannot come to mean two products.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace product_ids {

enum class Role : uint8_t {
    kLpcBridge,        // the chipset's LPC bridge at device 31, function 0
    kHostInterface,    // the host-interface function at 00:16.0
    kHostBridge,       // the host bridge at 00:00.0
    kSpiController,    // the SPI flash controller at device 31, function 5
    kWireless,         // wireless adapters
    kAdapterEmbedded,  // the adapter library's embedded devices
    kAdapterBranding,  // the adapter library's branding devices
    kGigabitAlias,     // gigabit devices identified as another controller of the family
    kTenGigabit,       // the 10-gigabit module's controllers and virtual functions
};

// The identifiers first to first + count - 1.
struct IdBlock {
    uint16_t first;
    uint16_t count;
};

// ---- LPC bridges ----------------------------------------------------------------------
// One block per chipset family, in the chipset table's order (the table's
// rows of a family take its identifiers in turn); block k is the family of
// chipset type k, and a second family of type 16 follows.
inline constexpr std::array<IdBlock, 19> LPC_BRIDGE_ID_BLOCKS = {{
    {0x1C00, 16},  // family 0
    {0x1C40, 16},  // family 1
    {0x1C80, 16},  // family 2
    {0x1CC0, 16},  // family 3
    {0x1D00, 16},  // family 4
    {0x1D40, 16},  // family 5
    {0x1D80, 20},  // family 6
    {0x1DC0, 20},  // family 7
    {0x1E00, 20},  // family 8
    {0x1E40, 20},  // family 9
    {0x1E80, 20},  // family 10
    {0x1EC0, 20},  // family 11
    {0x1F00, 20},  // family 12
    {0x1F40, 20},  // family 13
    {0x1F80, 24},  // family 14
    {0x1FC0, 24},  // family 15
    {0x2000, 28},  // server family 16
    {0x2040, 24},  // family 17
    {0x2080, 28},  // server family 16 refresh
}};

// The high-end desktop rows of family 15 and the workstation rows of family
// 17 start 12 rows into their blocks.
inline constexpr uint16_t WQM_HEDT_LPC_ID = LPC_BRIDGE_ID_BLOCKS[15].first + 12;
inline constexpr uint16_t WQM_1SWS_LPC_ID_0 = LPC_BRIDGE_ID_BLOCKS[17].first + 12;
inline constexpr uint16_t WQM_1SWS_LPC_ID_1 = WQM_1SWS_LPC_ID_0 + 1;

// ---- host-interface devices -------------------------------------------------------------
// Bits 6 and 7 of a host-interface identifier tell variants of one device
// apart; the list holds the identifiers with them clear.
inline constexpr uint16_t HOST_INTERFACE_DEVICE_ID_MASK = 0xFF3F;
inline constexpr std::array<uint16_t, 7> HOST_INTERFACE_DEVICE_IDS = {
    0x4B10, 0x4B18, 0x5A20, 0x5A28, 0x6C10, 0x7D18, 0x7D20,
};

// ---- host bridges ------------------------------------------------------------------------
inline constexpr std::array<uint16_t, 1> HOST_BRIDGE_DEVICE_IDS = {0x2F00};

// ---- SPI flash controllers -----------------------------------------------------------------
inline constexpr std::array<uint16_t, 1> SPI_CONTROLLER_DEVICE_IDS = {0x2F20};

// ---- the adapters (their tables come with their modules) ------------------------------
// Wireless adapters, found on the PCI bus as function b:0.0; one family a line.
inline constexpr std::array<uint16_t, 42> WIRELESS_DEVICE_IDS = {
    0x3100, 0x3101, 0x3102, 0x3103, 0x3104, 0x3105, 0x3106, 0x3107,          //
    0x3120, 0x3121, 0x3122, 0x3123, 0x3124, 0x3125, 0x3126, 0x3127,          //
    0x3140, 0x3141, 0x3142, 0x3143, 0x3144, 0x3145, 0x3146, 0x3147,          //
    0x3160, 0x3161, 0x3162, 0x3163, 0x3164, 0x3165, 0x3166, 0x3167,          //
    0x3180, 0x3181, 0x3182, 0x3183, 0x3184, 0x3185, 0x3186, 0x3187, 0x3188,  //
    0x3189,
};
// The adapter library's embedded controllers.
inline constexpr std::array<uint16_t, 5> ADAPTER_EMBEDDED_DEVICE_IDS = {0x2401, 0x2402, 0x2403, 0x2404, 0x2405};
// The adapter library's branding devices: five manageability and DMA functions
// named by the generic branding table, then the gigabit device of the one
// branding override.
inline constexpr std::array<uint16_t, 6> ADAPTER_BRANDING_DEVICE_IDS = {0x2440, 0x2441, 0x2442, 0x2443, 0x2444, 0x2450};
// The gigabit module's two alias devices, past the shared code's own block of controllers (0x7A00-0x7A9F): the
// first is identified as a vth9lan controller, the second as a VZ121.
inline constexpr std::array<uint16_t, 2> GIGABIT_ALIAS_DEVICE_IDS = {0x7AA0, 0x7AA1};
// The 10-gigabit module's seven identifier lists, one block each, end to end from 0x7B00 in the module's list
// order: VZ411, VZ412, VZ412 VFs, VZ402, VZ402 VFs, VZ403, VZ403 VFs.
inline constexpr std::array<IdBlock, 7> TEN_GIGABIT_ID_BLOCKS = {{
    {0x7B00, 12},
    {0x7B0C, 20},
    {0x7B20, 2},
    {0x7B22, 5},
    {0x7B27, 2},
    {0x7B29, 4},
    {0x7B2D, 2},
}};

constexpr bool BlocksEndToEnd(std::span<const IdBlock> blocks) {
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].first != blocks[i - 1].first + blocks[i - 1].count) return false;
    }
    return true;
}
static_assert(BlocksEndToEnd(TEN_GIGABIT_ID_BLOCKS));

// ---- the list as one table ---------------------------------------------------------------
struct ProductId {
    uint16_t id;
    Role role;
};

constexpr size_t BlockIdCount(std::span<const IdBlock> blocks) {
    size_t count = 0;
    for (const IdBlock& block : blocks) count += block.count;
    return count;
}

inline constexpr size_t PRODUCT_ID_COUNT =
    BlockIdCount(LPC_BRIDGE_ID_BLOCKS) + HOST_INTERFACE_DEVICE_IDS.size() + HOST_BRIDGE_DEVICE_IDS.size() +
    SPI_CONTROLLER_DEVICE_IDS.size() + WIRELESS_DEVICE_IDS.size() + ADAPTER_EMBEDDED_DEVICE_IDS.size() +
    ADAPTER_BRANDING_DEVICE_IDS.size() + GIGABIT_ALIAS_DEVICE_IDS.size() + BlockIdCount(TEN_GIGABIT_ID_BLOCKS);

// Every identifier of the list with its role.
constexpr std::array<ProductId, PRODUCT_ID_COUNT> AllProductIds() {
    std::array<ProductId, PRODUCT_ID_COUNT> all{};
    size_t at = 0;
    auto addBlocks = [&](std::span<const IdBlock> blocks, Role role) {
        for (const IdBlock& block : blocks) {
            for (uint16_t i = 0; i < block.count; ++i) all[at++] = {static_cast<uint16_t>(block.first + i), role};
        }
    };
    addBlocks(LPC_BRIDGE_ID_BLOCKS, Role::kLpcBridge);
    auto add = [&](std::span<const uint16_t> ids, Role role) {
        for (const uint16_t id : ids) all[at++] = {id, role};
    };
    add(HOST_INTERFACE_DEVICE_IDS, Role::kHostInterface);
    add(HOST_BRIDGE_DEVICE_IDS, Role::kHostBridge);
    add(SPI_CONTROLLER_DEVICE_IDS, Role::kSpiController);
    add(WIRELESS_DEVICE_IDS, Role::kWireless);
    add(ADAPTER_EMBEDDED_DEVICE_IDS, Role::kAdapterEmbedded);
    add(ADAPTER_BRANDING_DEVICE_IDS, Role::kAdapterBranding);
    add(GIGABIT_ALIAS_DEVICE_IDS, Role::kGigabitAlias);
    addBlocks(TEN_GIGABIT_ID_BLOCKS, Role::kTenGigabit);
    return all;
}

// Whether two list entries name the same device: a host-interface entry
// stands for all its variants.
constexpr bool SameDevice(const ProductId& a, const ProductId& b) {
    const bool masked = a.role == Role::kHostInterface || b.role == Role::kHostInterface;
    const uint16_t mask = masked ? HOST_INTERFACE_DEVICE_ID_MASK : 0xFFFF;
    return (a.id & mask) == (b.id & mask);
}

// The first two entries of `list` that name one device (in one role or in
// two), or nullopt.
constexpr std::optional<std::pair<ProductId, ProductId>> FindSharedIdentifier(std::span<const ProductId> list) {
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (SameDevice(list[i], list[j])) return std::pair{list[i], list[j]};
        }
    }
    return std::nullopt;
}

constexpr bool IsListed(uint16_t id, Role role) {
    const auto all = AllProductIds();
    return std::any_of(all.begin(), all.end(), [&](const ProductId& p) { return p.role == role && p.id == id; });
}

static_assert(IsListed(WQM_HEDT_LPC_ID, Role::kLpcBridge) && IsListed(WQM_1SWS_LPC_ID_1, Role::kLpcBridge));

}  // namespace product_ids
