// How the getters write their values: every text goes into the 4096-byte
// value buffer through one bounded composer, and a formatting failure is
// reported like any failing step. Shared by the getters' sources only.
#pragma once

#include <cstdint>

#include "common/errorlist.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/getfeature.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

namespace getfeature_values {

inline constexpr uint32_t kUnknown = 19;  // of the common table: "Unknown"
inline constexpr uint32_t kEnabled = 22;
inline constexpr uint32_t kDisabled = 23;

// A failing step: reported (its text only) and returned.
inline uint32_t Fail(uint32_t status) {
    SetTelvisError(status, "");
    return status;
}

template <typename... Args>
uint32_t Compose(char* value, const char* format, Args... args) {
    const uint32_t status = ComposeStr(value, TELVIS_VALUE_SIZE, TELVIS_VALUE_SIZE - 1, format, args...);
    return status == STATUS_SUCCESS ? status : Fail(status);
}

inline uint32_t Text(char* value, const char* text) {
    return Compose(value, "%s", text);
}
inline uint32_t TelvisText(char* value, uint32_t row) {
    return Text(value, GetTelvisString(row));
}
inline uint32_t UnknownText(char* value) {
    return Text(value, GetCommonString(kUnknown));
}
inline uint32_t EnabledText(char* value, bool enabled) {
    return TelvisText(value, enabled ? kEnabled : kDisabled);
}

}  // namespace getfeature_values
