/*
 * Looks up feature names by identifier, answering an out-of-range one with an empty string or
 * null.
 */
#include "telvis/feature_info.h"

const char* GetFeatName(INT32 id) {
    if (id < 0 || static_cast<UINT32>(id) >= FEATURE_NAME_COUNT) return "";
    return featNames[id];
}

const char* GetFeatShortName(INT32 id) {
    if (id < 0 || static_cast<UINT32>(id) >= FEATURE_NAME_COUNT) return nullptr;
    return featShortNames[id];
}
