// Tests only: one MAC register access as the adapter's register slots saw it, and the fields of a PHY access as
// the simulated controller records it.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "common/little_endian.h"
#include "common/zelm_types.h"

namespace kevra_test {

struct Access {
    char kind;  // 'R' or 'W'
    UINT32 offset;
    UINT32 value;
    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Access& access) {
    return out << access.kind << " 0x" << std::hex << access.offset << " = 0x" << access.value;
}

// The data of a "gbe_phy_access" record: direction, PHY address, page, then a 16- or 32-bit value; a record too
// short to hold them decodes as unknown.
struct PhyAccessData {
    char direction = '?';
    int addr = -1;
    int page = -1;
    uint32_t value = 0;
};

inline PhyAccessData DecodePhyAccessData(std::span<const uint8_t> data) {
    if (data.size() < 4) return {};
    const uint32_t value = data.size() >= 8 ? le::Read32Or(data, 4) : le::Read16(data, 4).value_or(0);
    return {static_cast<char>(data[0]), data[1], le::Read16(data, 2).value_or(0), value};
}

}  // namespace kevra_test
