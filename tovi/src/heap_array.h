// Arrays of plain records on the library's heap (ToviAllocateMemory), so
// that a failed allocation stays an answer the caller can give.
#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

#include "common/zelm_types.h"
#include "tovi/src/os_i.h"

namespace tovi_heap {

struct Free {
    void operator()(void* block) const { ToviFreeMemory(block); }
};

template <typename Element>
using Array = std::unique_ptr<Element[], Free>;

// Count value-initialised elements; null when they cannot be allocated or
// their bytes do not fit the allocator's 32-bit count.
template <typename Element>
Array<Element> AllocateArray(UINT32 count) {
    static_assert(std::is_trivially_copyable_v<Element>, "heap blocks hold plain records only");
    if (count > std::numeric_limits<UINT32>::max() / sizeof(Element)) return nullptr;
    Array<Element> array(static_cast<Element*>(ToviAllocateMemory(static_cast<UINT32>(count * sizeof(Element)))));
    if (array != nullptr) std::fill_n(array.get(), count, Element{});
    return array;
}

}  // namespace tovi_heap
