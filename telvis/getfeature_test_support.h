// Tests only: one getter run on a fresh value buffer, with what it printed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "telvis/getfeature.h"
#include "telvis/telvis_test_support.h"

namespace getfeature_test {

using Getter = uint32_t (*)(char*);

// What a buffer holds before the getter runs: a getter that writes nothing leaves it.
inline constexpr char kUntouched[] = "untouched";

struct Outcome {
    uint32_t status = 0;
    std::string value;
    std::string printed;
};

inline Outcome RunOn(Getter getter) {
    std::vector<char> value(TELVIS_VALUE_SIZE, '\0');
    std::strcpy(value.data(), kUntouched);
    Outcome out;
    out.printed = telvis_test::Printed([&] { out.status = getter(value.data()); });
    out.value = value.data();
    return out;
}

}  // namespace getfeature_test
