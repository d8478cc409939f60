// The feature catalogue's records: one row per reported item, the names the
// rows print and `FEAT` finds, and the parent and child pairs `FEAT` prints
// after a parent. The rows themselves stand beside the getters
// (getfeature_rows.cpp); the engine that walks them is feature_control.
#pragma once

#include <cstdint>

#include "common/zelm_types.h"

using FEATURE_GETTER = uint32_t (*)(char* value);
using FEATURE_COMPARE = int (*)(const char* expected, const char* actual);

struct _FEATURE_LIST_ENTRY {
    INT32 featureId;  // index into featNames
    FEATURE_GETTER getter;
    FEATURE_COMPARE compareValue;
    UINT64 excludedDeps;
    UINT64 requiredDeps;
    UINT64 altRequiredDeps;  // a second chance when requiredDeps are not met; 0 none
    INT32 hasValue;          // 1: the row answers FEAT and VALUE
    INT32 displayKind;
};

// Display kinds.
inline constexpr INT32 FEATURE_KIND_LINE = 0;
inline constexpr INT32 FEATURE_KIND_HEADING = 1;
inline constexpr INT32 FEATURE_KIND_COLUMN_HEADING = 2;
inline constexpr INT32 FEATURE_KIND_CAPABILITY = 3;
inline constexpr INT32 FEATURE_KIND_FUSE = 4;
inline constexpr INT32 FEATURE_KIND_FUSE_CONFIG = 5;
inline constexpr INT32 FEATURE_KIND_BLOCK = 6;
inline constexpr INT32 FEATURE_KIND_WIDE_LINE = 7;
inline constexpr INT32 FEATURE_KIND_HIDDEN = 8;

// The row shown only with the hidden VORIK option.
inline constexpr INT32 FEATURE_ID_VORIK = 109;

inline constexpr UINT32 FEATURE_LIST_ROWS = 125;
extern const _FEATURE_LIST_ENTRY featureList[FEATURE_LIST_ROWS];
extern const UINT32 featureListSize;

inline constexpr UINT32 FEATURE_NAME_COUNT = 123;
extern const char* const featNames[FEATURE_NAME_COUNT];
extern const char* const featShortNames[FEATURE_NAME_COUNT];

struct _SUB_FEATURE {
    INT32 parentId;
    INT32 childId;
};
inline constexpr UINT32 SUB_FEATURE_PAIRS = 13;
extern const _SUB_FEATURE subFeatures[SUB_FEATURE_PAIRS];
extern const UINT32 subFeaturesCount;

// The row's printed name; "" for an identifier outside featNames.
const char* GetFeatName(INT32 id);
// Null for every identifier of this program.
const char* GetFeatShortName(INT32 id);
