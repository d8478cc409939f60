// What every NVM routine does around a request: the bounds of the words it names and the table's ownership slots.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_trace.h"

// False, with "%s: nvm parameter(s) out of bounds\n" under `routine`, for a request of no words or outside the NVM.
inline bool KevraNvmRequestInBounds(const kevra_hw* hw, UINT16 offset, UINT16 words, const char* routine) {
    const UINT32 size = hw->nvm.word_size;
    if (offset >= size || words > size - offset || words == 0) {
        KevraReport("%s: nvm parameter(s) out of bounds\n", routine);
        return false;
    }
    return true;
}

// The NVM table's acquire and release; an empty slot takes nothing.
inline INT32 KevraNvmAcquire(kevra_hw* hw) {
    return hw->nvm.ops.acquire != nullptr ? hw->nvm.ops.acquire(hw) : KEVRA_SUCCESS;
}
inline void KevraNvmRelease(kevra_hw* hw) {
    if (hw->nvm.ops.release != nullptr) hw->nvm.ops.release(hw);
}
