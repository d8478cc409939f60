// Tests only: the rows of the plain adapter operations' tests (device_i_api_*test.cpp, one binary), each
// operation checked for what a bad handle, an empty slot, each refused argument and a good call answer, and
// what reaches the slot.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace device_i_api_rows {

using Table = TOVI_NDI_FUNCTION_TABLE;
using tovi_test_module::SlotRecorder;

inline constexpr TOVI_STATUS kH = tovi_test::kAdapterHandleInvalid;
inline constexpr TOVI_STATUS kNI = tovi_test::kNotImplemented;
// Compared exactly with what ToviGetStatusCodeDescription returns after the call.
inline constexpr char kHText[] = "Adapter handle is invalid";
inline constexpr char kNIText[] = "Not Implemented";

// What a bad handle and an empty slot answer, and whether the operation makes H itself.
struct Pattern {
    // Held as UINT64 so one pattern type serves all result types; As<R> converts it for the
    // comparison.
    UINT64 bad;
    UINT64 empty;
    // When set, the empty-slot call must leave kNI's text registered, and a refusal that answers
    // kH must leave kH's text.
    bool status;
    // When set, kH's text must be registered after the call with a null handle.
    bool makesH;
};
inline constexpr Pattern S{kH, kNI, true, true};
// The bad handle answer is a plain 1, so no text is expected for it.
inline constexpr Pattern P{1, kNI, true, false};
inline constexpr Pattern Z{0, kNI, true, false};
// Once read without a handle check; a bad handle now answers H.
inline constexpr Pattern N{kH, kNI, true, true};
// For results that are not status codes: no text is looked up, whatever the numbers are.
inline constexpr Pattern V(UINT64 bad, UINT64 empty) {
    return {bad, empty, false, false};
}
inline constexpr Pattern V(UINT64 value) {
    return V(value, value);
}

template <typename T>
T As(UINT64 value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(value));
    } else {
        return static_cast<T>(value);
    }
}

// What a filled slot answers: distinct from every default and status the operations make.
template <typename T>
T Distinct() {
    // Pointers and enums are sorted out before sizes are looked at; a one-byte enum would
    // otherwise get 0x02.
    if constexpr (std::is_pointer_v<T>)
        return As<T>(0x7A5A5000);
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(1);
    else if constexpr (sizeof(T) == 1)
        return static_cast<T>(0x02);  // a BOOLEAN that is not TRUE
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(0xBEEF);
    else
        return static_cast<T>(0x12345678);
}

// Parameter i points at byte 64 * i, so pointer arguments have different addresses and a swap is
// noticed. The 16 blocks allow indexes up to 15.
alignas(16) inline unsigned char Storage[64 * 16];

template <typename Function>
struct NoOp;
template <typename Result, typename... Arguments>
struct NoOp<Result (*)(Arguments...)> {
    static Result Call(Arguments...) { return Result(); }
};

// A good argument for parameter `index`. Narrow integers are given wider
// values (0x5A5A01A0 + index) at the call, so only their low bits reach the slot.
template <typename T>
T Argument(size_t index) {
    // Function pointers are pointers too and have to be caught first: they get a function that can
    // really be called, not an address in Storage.
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
        return &NoOp<T>::Call;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(&Storage[64 * index]);
    } else if constexpr (std::is_enum_v<T>) {
        // The same value for each enum parameter; rows with two of them need With to tell them
        // apart.
        return static_cast<T>(1);
    } else if constexpr (std::is_integral_v<T>) {
        // For p2 a 16-bit type gets 0x01A2 and an 8-bit type 0xA2. The index in the low digits
        // keeps neighbouring integers different.
        const UINT64 wide = 0x5A5A5A5A5A5A01A0ull + index;
        return static_cast<T>(wide);
    } else {
        T value;
        std::memset(&value, 0x5A + static_cast<int>(index), sizeof value);
        return value;
    }
}

// Types without == are compared byte by byte, padding included.
template <typename T>
bool Same(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return std::memcmp(&a, &b, sizeof a) == 0;
}

// Returns an empty string when all elements match. Element 0 is the handle, so "argument 2
// differs" means p2.
template <typename Tuple, size_t... I>
std::string Differences(const Tuple& got, const Tuple& want, std::index_sequence<I...>) {
    std::string text;
    ((text += Same(std::get<I>(got), std::get<I>(want)) ? "" : " argument " + std::to_string(I) + " differs;"), ...);
    return text;
}
template <typename... T>
std::string Differences(const std::tuple<T...>& got, const std::tuple<T...>& want) {
    return Differences(got, want, std::index_sequence_for<T...>{});
}

// p<N> (counted after the handle) set to `value`.
template <size_t N, typename Value>
struct Setting {
    Value value;
};
template <size_t N, typename Value>
Setting<N, Value> Set(Value value) {
    return {value};
}
// Keeps the type nullptr_t, so it converts to a pointer parameter but does not compile for a
// UINT32 one.
template <size_t N>
Setting<N, std::nullptr_t> Null() {
    return {nullptr};
}

// Owns both structures, while the global table just points at the live one. The table must be
// reset before this object goes, or it would keep a dangling pointer.
class Adapters {
public:
    // After the adapter table is reset.
    void List() {
        // Function 1 makes ToviGetLanPort's answer for an empty slot, 1, differ from its bad
        // handle answer, 0.
        live_->DeviceLocation = tovi_test::Slot(3, 0, 1);
        // Takes the first free entry and stops; with a full table nothing would be listed.
        for (auto& entry : Global_ToviAdapters) {
            if (entry == nullptr) {
                entry = live_.get();
                break;
            }
        }
    }
    TOVI_ADAPTER_HANDLE Live() const { return live_.get(); }
    // The live adapter's copy, slots and all, that the table does not list.
    TOVI_ADAPTER_HANDLE Stray() {
        *stray_ = *live_;
        // Copied anew on each call, so it carries the recorder installed at that moment. A wrapper
        // that skipped the table lookup would find a filled slot and be caught.
        return stray_.get();
    }

private:
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> live_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> stray_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
};

// One operation's row, checked when the object goes:
//   Row<&Table::Member>(adapters, "Name", Name, S).Refuse(1, Null<2>()).Good(Set<1>(16));
template <auto Member, typename Function>
class Row;

// Matches functions whose first parameter is the handle; the others become Params, which is why
// settings count from 1 after it.
template <auto Member, typename R, typename... Params>
class Row<Member, R (*)(TOVI_ADAPTER_HANDLE, Params...)> {
    using Wrapper = R (*)(TOVI_ADAPTER_HANDLE, Params...);
    using Arguments = std::tuple<Params...>;
    using Slot = std::remove_cvref_t<decltype(std::declval<Table&>().*Member)>;
    static_assert(std::is_same_v<Slot, Wrapper>, "the operation takes its slot's parameters");

public:
    // The default argument is evaluated where the row is written, so failures are reported at that
    // row and not in this header.
    Row(Adapters& adapters, const char* name, Wrapper wrapper, Pattern pattern,
        std::source_location where = std::source_location::current())
        : adapters_(adapters), name_(name), where_(where), wrapper_(wrapper), pattern_(pattern), good_(Good()) {}

    // The destructor runs the checks, so a copy would run them a second time.
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Changes the good call's arguments.
    template <typename... Settings>
    Row& With(Settings... settings) {
        (Apply(good_, settings), ...);
        return *this;
    }
    // The good call with these changes is refused with `answer`.
    template <typename... Settings>
    Row& Refuse(UINT64 answer, Settings... settings) {
        // Starts from the good arguments as they are now; a With that comes later in the chain
        // does not reach this refusal.
        Arguments arguments = good_;
        (Apply(arguments, settings), ...);
        refused_.push_back({arguments, As<R>(answer)});
        return *this;
    }
    // The good call with these changes also reaches the slot.
    template <typename... Settings>
    Row& Passes(Settings... settings) {
        Arguments arguments = good_;
        (Apply(arguments, settings), ...);
        passes_.push_back(arguments);
        return *this;
    }
    // What the filled slot answers.
    Row& Answering(UINT64 answer) {
        answer_ = As<R>(answer);
        return *this;
    }

    ~Row() { Check(); }

private:
    template <size_t N, typename Value>
    static void Apply(Arguments& arguments, const Setting<N, Value>& setting) {
        using T = std::tuple_element_t<N - 1, Arguments>;
        // The cast happens here, so the expected arguments hold the narrowed value as well:
        // 0x1ABCD is stored as 0xABCD for a 16-bit parameter.
        std::get<N - 1>(arguments) = static_cast<T>(setting.value);
    }

    static Arguments Good() {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return Arguments{Argument<std::tuple_element_t<I, Arguments>>(I + 1)...};
        }
        (std::index_sequence_for<Params...>{});
    }

    R Call(TOVI_ADAPTER_HANDLE handle, const Arguments& arguments) const {
        return std::apply(wrapper_, std::tuple_cat(std::make_tuple(handle), arguments));
    }

    // Goes from bad handles through refusals to good calls with one recorder in the slot, then
    // removes it for the empty-slot call. The order matters: until the good calls, the recorder
    // must have seen nothing.
    void Check() {
        testing::ScopedTrace trace(where_.file_name(), static_cast<int>(where_.line()), name_);
        const TOVI_ADAPTER_HANDLE live = adapters_.Live();
        // Optional so that the recorder can be removed halfway through, which empties the slot.
        std::optional<SlotRecorder<Member>> slot;
        slot.emplace(live, answer_);

        // Clears registered texts so that an earlier row cannot satisfy the text check below.
        tovicodes_testing::ResetState();
        EXPECT_EQ(Call(nullptr, good_), As<R>(pattern_.bad)) << "null handle";
        if (pattern_.makesH) ExpectText(kH, kHText);
        EXPECT_EQ(Call(adapters_.Stray(), good_), As<R>(pattern_.bad)) << "unlisted handle";
        EXPECT_TRUE(slot->Calls().empty()) << "a bad handle reached the slot";

        for (size_t i = 0; i < refused_.size(); ++i) {
            tovicodes_testing::ResetState();
            EXPECT_EQ(Call(live, refused_[i].first), refused_[i].second) << "refusal " << i;
            // Compiled just for status results, because a pointer result could not be compared
            // with kH.
            if constexpr (std::is_same_v<R, TOVI_STATUS>) {
                if (pattern_.status && refused_[i].second == kH) ExpectText(kH, kHText);
            }
            // Calls add up, so after one refusal gets through, the later ones fail here too; the
            // first reported index is the culprit.
            EXPECT_TRUE(slot->Calls().empty()) << "refusal " << i << " reached the slot";
        }

        EXPECT_EQ(Call(live, good_), answer_) << "the slot's answer passes unchanged";
        std::vector<Arguments> expected{good_};
        for (const Arguments& arguments : passes_) {
            EXPECT_EQ(Call(live, arguments), answer_);
            expected.push_back(arguments);
        }
        const auto& calls = slot->Calls();
        EXPECT_EQ(calls.size(), expected.size()) << "each good call reaches the slot once";
        // The shorter length keeps the loop inside both vectors when the counts already differ.
        for (size_t i = 0; i < std::min(calls.size(), expected.size()); ++i) {
            const auto want = std::tuple_cat(std::make_tuple(live), expected[i]);
            EXPECT_EQ(Differences(calls[i], want), "") << "call " << i;
        }

        // Without this the slot would still answer and the empty-slot answer could not be seen.
        slot.reset();
        tovicodes_testing::ResetState();
        EXPECT_EQ(Call(live, good_), As<R>(pattern_.empty)) << "empty slot";
        if (pattern_.status) ExpectText(kNI, kNIText);
    }

    static void ExpectText(TOVI_STATUS status, const char* text) {
        const CHAR* registered = ToviGetStatusCodeDescription(status);
        EXPECT_STREQ(registered == nullptr ? "(none)" : registered, text) << "made with its text";
    }

    Adapters& adapters_;
    const char* name_;
    std::source_location where_;
    Wrapper wrapper_;
    Pattern pattern_;
    Arguments good_;
    R answer_ = Distinct<R>();
    std::vector<std::pair<Arguments, R>> refused_;
    std::vector<Arguments> passes_;
};

// Uses the fixture's adapters_, so it works inside ApiTableTest tests. The object has no name,
// which is what makes the check run at the semicolon.
#define ROW(member, wrapper, pattern) Row<&Table::member, decltype(&wrapper)>(adapters_, #wrapper, &wrapper, pattern)

class ApiTableTest : public testing::Test {
protected:
    void SetUp() override {
        // The reset comes first because it clears the table that List then enters the adapter
        // into.
        Reset();
        adapters_.List();
    }
    // Runs before adapters_ is destroyed, so the table lets go of the live structure first.
    void TearDown() override { Reset(); }
    static void Reset() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
    }

    Adapters adapters_;
    TOVI_ADAPTER_HANDLE Live() const { return adapters_.Live(); }
};

// Different from the receive count on purpose of the bounds: index 3 is valid for transmit and
// refused for receive, so a wrapper that asks for the wrong count fails.
inline constexpr UINT32 kTxQueues = 4;
inline constexpr UINT32 kRxQueues = 3;
inline constexpr UINT32 kMsixBytes = 0x40;

}  // namespace device_i_api_rows
