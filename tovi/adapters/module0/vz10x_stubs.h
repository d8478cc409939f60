// Stand-ins for routines of the adapter layer that are not built yet, one per rule.
#pragma once

#include "tovi/src/tovicodes.h"

// Reached by initialisation, start, stop, reset or release: does nothing and succeeds (0, FALSE, null), so that
// an adapter comes up and goes down while the rest of the layer is built.
template <typename Result = TOVI_STATUS>
constexpr Result Vz10xQuietStub() {
    return Result();
}

// Any other routine: "Not Implemented", as an empty slot answers.
inline TOVI_STATUS Vz10xNotBuiltStub() {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
// A query that has no status to give answers its empty value.
template <typename Result>
constexpr Result Vz10xNotBuiltStub() {
    return Result();
}
