// The virtual times of an adapter model's description: keys in microseconds, counted by the parts in nanoseconds.
#pragma once

#include <cstdint>
#include <string>

#include "simulator/description_values.h"

namespace sim::adapter {

// The longest time a key may give: one whose nanoseconds still fit the clock's count.
inline constexpr uint64_t kLongestDurationUs = UINT64_MAX / 1000;

// `object[key]`, microseconds up to `longestUs`, in nanoseconds.
inline uint64_t DurationNs(const description::json& object, const char* key, const std::string& where,
                           uint64_t longestUs = kLongestDurationUs) {
    return description::NumberAtMost(object[key], longestUs, where + "." + key) * 1000;
}

}  // namespace sim::adapter
