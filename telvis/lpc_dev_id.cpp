/*
 * Expands a short list of chipset families into the full table of LPC bridges while compiling. A
 * family crosses its segments with its steppings, and the products take consecutive identifiers
 * from the product list block at the same position. Identifiers therefore depend on the order of
 * the families, segments and steppings, and reordering any of them renames devices. Two fixed rows
 * follow the families, because a lookup takes the first row with an identifier. Static assertions
 * and throws during constant evaluation turn a disagreement in counts, types or name lengths into
 * a build error.
 */
#include "telvis/lpc_dev_id.h"

#include <span>
#include <string_view>

namespace {

// A family's rows: each segment with each stepping, in that order, taking
// the family's identifiers in turn.
struct Segment {
    std::string_view name;
    // Several segments share a value: server, workstation, microserver and storage are 3, so only
    // the row's name tells them apart.
    UINT32 platformType;
};

// The spans point at the constant arrays below and own nothing. The number of segments times the
// number of steppings must equal the count of the family's identifier block.
struct Family {
    std::string_view name;
    INT32 vqtType;
    std::span<const Segment> segments;
    std::span<const std::string_view> steppings;
};

constexpr Segment kDesktop{"desktop", 1};
constexpr Segment kMobile{"mobile", 2};
constexpr Segment kServer{"server", 3};
constexpr Segment kEmbedded{"embedded", 0};
constexpr Segment kWorkstation{"workstation", 3};
constexpr Segment kHighEndDesktop{"high-end desktop", 1};
constexpr Segment kUltraMobile{"ultra-mobile", 2};
constexpr Segment kMicroserver{"microserver", 3};
constexpr Segment kStorage{"storage", 3};

constexpr Segment kClientSegments[] = {kDesktop, kMobile};
constexpr Segment kBroadSegments[] = {kDesktop, kMobile, kServer, kEmbedded};
constexpr Segment kThinSegments[] = {kDesktop, kMobile, kUltraMobile, kEmbedded};
constexpr Segment kEnthusiastSegments[] = {kDesktop, kMobile, kHighEndDesktop, kEmbedded};
constexpr Segment kServerSegments[] = {kServer, kWorkstation, kMicroserver, kStorage};
constexpr Segment kWorkstationSegments[] = {kDesktop, kMobile, kWorkstation, kEmbedded};

// Position matters here: inserting a stepping in the middle would shift the identifiers of the
// ones after it.
constexpr std::string_view kEightSteppings[] = {"A0", "A1", "B0", "B1", "B2", "C0", "C1", "D0"};
constexpr std::string_view kFiveSteppings[] = {"A0", "A1", "B0", "B1", "C0"};
constexpr std::string_view kSixSteppings[] = {"A0", "A1", "A2", "B0", "B1", "C0"};
constexpr std::string_view kSevenSteppings[] = {"A0", "A1", "B0", "B1", "C0", "C1", "D0"};

// Family k takes block k of the product list.
constexpr Family kFamilies[] = {
    {"Zelm chipset family 0", 0, kClientSegments, kEightSteppings},
    {"Zelm chipset family 1", 1, kClientSegments, kEightSteppings},
    {"Zelm chipset family 2", 2, kClientSegments, kEightSteppings},
    {"Zelm chipset family 3", 3, kClientSegments, kEightSteppings},
    {"Zelm chipset family 4", 4, kClientSegments, kEightSteppings},
    {"Zelm chipset family 5", 5, kClientSegments, kEightSteppings},
    {"Zelm chipset family 6", 6, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 7", 7, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 8", 8, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 9", 9, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 10", 10, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 11", 11, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 12", 12, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 13", 13, kBroadSegments, kFiveSteppings},
    {"Zelm chipset family 14", 14, kThinSegments, kSixSteppings},
    {"Zelm chipset family 15", 15, kEnthusiastSegments, kSixSteppings},
    {"Zelm server chipset family 16", 16, kServerSegments, kSevenSteppings},
    {"Zelm chipset family 17", 17, kWorkstationSegments, kSixSteppings},
    {"Zelm server chipset family 16 refresh", 16, kServerSegments, kSevenSteppings},
};
// BuildTable uses one index for both lists, so they must be equally long.
static_assert(std::size(kFamilies) == product_ids::LPC_BRIDGE_ID_BLOCKS.size());

// Block k is the family of chipset type k, as the list says.
constexpr bool FamiliesFollowTheirTypes() {
    // Covers positions 0 to 17. Position 18, the refresh, repeats type 16 and is left out on
    // purpose of the bound, since there position and type differ.
    for (INT32 type = 0; type <= VQT_TYPE_LAST_SUPPORTED; ++type) {
        if (kFamilies[type].vqtType != type) return false;
    }
    return true;
}
static_assert(FamiliesFollowTheirTypes());

// Rows written out whole, after the families.
constexpr _LPC_DEVICE_ID kLastRows[] = {
    {LPC_SHARED_DEVICE_ID, "Zelm chipset family 9 desktop (S0) strap variant", 9, 1},
    {LPC_UNKNOWN_DEVICE_ID, "Unknown platform", -1, 0},
};

// Throws, so the table does not compile, when the name does not fit.
constexpr void Append(_LPC_DEVICE_ID& row, size_t& at, std::string_view text) {
    for (const char c : text) {
        // Keeps one byte for the terminator, so a name has at most 101 characters. The terminator
        // itself is never written: it is there because BuildTable starts from a zeroed table.
        if (at + 1 >= LPC_DEVICE_NAME_SIZE) throw "name too long";
        row.name[at++] = c;
    }
}

constexpr std::array<_LPC_DEVICE_ID, NUM_LPC_DEVICE_IDS> BuildTable() {
    std::array<_LPC_DEVICE_ID, NUM_LPC_DEVICE_IDS> table{};
    size_t next = 0;
    for (size_t k = 0; k < std::size(kFamilies); ++k) {
        const Family& family = kFamilies[k];
        const product_ids::IdBlock block = product_ids::LPC_BRIDGE_ID_BLOCKS[k];
        // Family 0 needs 2 x 8 = 16 identifiers and family 6 needs 4 x 5 = 20. A mismatch would
        // leave identifiers without a row or run into numbers outside the block.
        if (family.segments.size() * family.steppings.size() != block.count) throw "family and block differ";
        UINT16 id = block.first;
        for (const Segment& segment : family.segments) {
            for (const std::string_view stepping : family.steppings) {
                _LPC_DEVICE_ID& row = table.at(next++);
                // The identifier runs on across segments: in family 0 desktop A0 gets the block's
                // first, desktop D0 first + 7 and mobile A0 first + 8.
                row.id = id++;
                // The write position is shared by the six calls that follow, which build a name
                // such as "Zelm chipset family 0 desktop (A0)".
                size_t at = 0;
                Append(row, at, family.name);
                Append(row, at, " ");
                Append(row, at, segment.name);
                Append(row, at, " (");
                Append(row, at, stepping);
                Append(row, at, ")");
                row.vqtType = family.vqtType;
                row.platformType = segment.platformType;
            }
        }
    }
    // These must come last: the shared identifier has to resolve to family 14's row, and the
    // unknown platform closes the table.
    for (const _LPC_DEVICE_ID& row : kLastRows) table.at(next++) = row;
    // The families give 6 x 16 + 8 x 20 + 3 x 24 + 2 x 28 = 384 rows, and the two fixed ones make
    // 386. A shorter result would leave zeroed rows at the end.
    if (next != NUM_LPC_DEVICE_IDS) throw "row count";
    return table;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a
// constexpr variable would be private to this file.
constexpr std::array<_LPC_DEVICE_ID, NUM_LPC_DEVICE_IDS> LpcDeviceIds = BuildTable();
