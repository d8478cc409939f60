// Tests only: one MAC register access as the adapter's register slots saw it.
#pragma once

#include <ostream>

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

}  // namespace kevra_test
