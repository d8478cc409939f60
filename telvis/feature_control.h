// The feature catalogue's engine: whether a row applies to this platform,
// how one row is printed, the default run over every row, and FEAT's look-up
// and compare of one feature by name.
#pragma once

#include "common/zelm_types.h"
#include "telvis/feature_info.h"

inline constexpr UINT32 FEATURE_VALUE_SIZE = 4096;
inline constexpr UINT32 FEATURE_STATUS_NOT_FOUND = 89;
inline constexpr UINT32 FEATURE_STATUS_NOT_AVAILABLE = 90;
inline constexpr UINT32 FEATURE_STATUS_MISMATCH = 91;
inline constexpr UINT32 FEATURE_STATUS_GETTER_FAILED = 110;
inline constexpr UINT32 FEATURE_STATUS_MASKS_OVERLAP = 112;
inline constexpr UINT32 FEATURE_STATUS_INTERNAL = 113;

// The one value buffer every getter writes into.
extern char gPlatformFeatureValue[FEATURE_VALUE_SIZE];

// 0, or 112 when a half of `required` and of `excluded` share a bit
// (`eligible` then untouched); `eligible` 1 when the platform dependency mask
// has every required and no excluded bit.
UINT32 CheckEligibility(UINT64 requiredDeps, UINT64 excludedDeps, INT32* eligible);
// The row's eligibility with its second chance and the VORIK rule.
UINT32 CheckFeatEligibility(INT32* eligible, const _FEATURE_LIST_ENTRY* row);
UINT32 CheckAndDisplayFeature(const _FEATURE_LIST_ENTRY* row);
UINT32 DisplayFeature(const char* value, const _FEATURE_LIST_ENTRY* row);
// The walks take the catalogue and its number of rows (featureList's by default).
UINT32 DisplayAllFeature(const _FEATURE_LIST_ENTRY* list, UINT32 count = featureListSize);
UINT32 GetFeatureValue(const _FEATURE_LIST_ENTRY* list, const char* name, UINT32 count = featureListSize);
UINT32 CompareFeatureValue(const _FEATURE_LIST_ENTRY* list, const char* name, const char* expected,
                           UINT32 count = featureListSize);
// Prints the children of `parentId` that apply, up to the first failing one.
UINT32 PrintSubFeatures(const _FEATURE_LIST_ENTRY* list, INT32 parentId, UINT32 count = featureListSize);
