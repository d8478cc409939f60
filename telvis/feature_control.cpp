/*
 * Finds rows in a feature list, decides from the platform's dependency mask whether each applies,
 * runs its getter, and prints the text or compares it with the user's. Each getter run from here
 * writes into the one buffer gPlatformFeatureValue, so a value must be used before the next getter
 * starts. FetchNamed is the common path of GetFeatureValue and CompareFeatureValue, while
 * CheckAndDisplayFeature serves the full listing and the sub-features. A name without a row is
 * returned unreported, for the caller to deal with.
 */
#include "telvis/feature_control.h"

#include <strings.h>

#include <cstring>
#include <span>
#include <string_view>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/string_list.h"
#include "telvis/plat_info_dependencies.h"
#include "telvis/telvis.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

char gPlatformFeatureValue[FEATURE_VALUE_SIZE];

namespace {

constexpr UINT32 kInvalidParameter = 3;
constexpr UINT32 kCommonUnknown = 19;      // "Unknown"
constexpr UINT32 kTelvisValueMatches = 0;  // "%s: Success - Value matches FW value.\n"
constexpr UINT32 kTelvisNotPresent = 59;   // "NOT PRESENT"
constexpr std::string_view kFuseSuffix = "FPF";
constexpr std::string_view kSensorsInfo = "Sensors Info";
constexpr std::string_view kSensorLuid = "Sensor LUID";

constexpr UINT32 Low(UINT64 mask) {
    return static_cast<UINT32>(mask);
}
constexpr UINT32 High(UINT64 mask) {
    return static_cast<UINT32>(mask >> 32);
}

bool EqualsNoCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// The length test comes first because a view need not end in a zero, and strncasecmp could
// otherwise read past it.
bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
    if (text.size() < prefix.size()) return false;
    if (ignoreCase) return strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
    return text.substr(0, prefix.size()) == prefix;
}

// The list has no end mark that is looked for, so count must not exceed the rows it really has.
std::span<const _FEATURE_LIST_ENTRY> Rows(const _FEATURE_LIST_ENTRY* list, UINT32 count) {
    return {list, count};
}

// A row holds no name of its own; GetFeatName supplies it from the id. Case is ignored and the
// first match wins.
const _FEATURE_LIST_ENTRY* FindByName(const _FEATURE_LIST_ENTRY* list, UINT32 count, const char* name) {
    for (const auto& row : Rows(list, count)) {
        if (EqualsNoCase(GetFeatName(row.featureId), name)) return &row;
    }
    return nullptr;
}

const _FEATURE_LIST_ENTRY* FindById(const _FEATURE_LIST_ENTRY* list, UINT32 count, INT32 id) {
    for (const auto& row : Rows(list, count)) {
        if (row.featureId == id) return &row;
    }
    return nullptr;
}

// A getter may fill the whole buffer: the value stays a terminated text.
UINT32 RunGetter(const _FEATURE_LIST_ENTRY& row) {
    // Clearing first keeps the tail of a longer earlier value out of this one, and leaves an empty
    // text if the getter writes nothing.
    std::memset(gPlatformFeatureValue, 0, sizeof gPlatformFeatureValue);
    const UINT32 status = row.getter(gPlatformFeatureValue);
    gPlatformFeatureValue[FEATURE_VALUE_SIZE - 1] = '\0';
    return status;
}

// FEAT's and VALUE's way to the value: the row of `name` with its getter run,
// or the status (89 unreported; others reported with `name` as typed).
UINT32 FetchNamed(const _FEATURE_LIST_ENTRY* list, UINT32 count, const char* name, const _FEATURE_LIST_ENTRY*& found) {
    const _FEATURE_LIST_ENTRY* row = FindByName(list, count, name);
    if (row == nullptr) return FEATURE_STATUS_NOT_FOUND;
    if (row->getter == nullptr) {
        SetTelvisError(FEATURE_STATUS_NOT_AVAILABLE, name);
        return FEATURE_STATUS_NOT_AVAILABLE;
    }
    INT32 eligible = 0;
    if (CheckFeatEligibility(&eligible, row) != 0) {
        SetTelvisError(FEATURE_STATUS_INTERNAL);
        return FEATURE_STATUS_INTERNAL;
    }
    // A feature that does not apply to this platform and a row without a value get the same
    // answer, and in both cases the getter is not run.
    if (eligible != 1 || row->hasValue != 1) {
        SetTelvisError(FEATURE_STATUS_NOT_AVAILABLE, name);
        return FEATURE_STATUS_NOT_AVAILABLE;
    }
    if (RunGetter(*row) != 0) {
        SetTelvisError(FEATURE_STATUS_GETTER_FAILED, name);
        return FEATURE_STATUS_GETTER_FAILED;
    }
    // Set on success alone, so callers must test the status before they use the row.
    found = row;
    return 0;
}

void DisplayCapability(const char* name, const char* value) {
    // A capability that is not present goes out as a verbose message, so the normal listing is
    // kept to those that are there.
    const UINT32 type = EqualsNoCase(value, GetTelvisString(kTelvisNotPresent)) ? MSG_VERBOSE : MSG_INFO;
    TextOutput(type, "\t%s%s\n", name, value);
}

void DisplayFuse(const char* name, const char* value) {
    std::string_view shown(name);
    // The name is cut at the first "FPF": "ACM SVN FPF" is shown as "ACM SVN ", padded to 45
    // columns. The line is left open, without a line break, so that the FEATURE_KIND_FUSE_CONFIG
    // value can follow on it.
    if (const auto cut = shown.find(kFuseSuffix); cut != std::string_view::npos) shown = shown.substr(0, cut);
    TextOutput(MSG_INFO, "%-45.*s%-15s", static_cast<int>(shown.size()), shown.data(), value);
}

void DisplayBlock(const char* name, const char* value) {
    TextOutput(MSG_INFO, "%-55s\n", name);
    std::string_view rest(value);
    while (!rest.empty()) {
        // Without a further line break find gives npos, substr then takes the whole remainder, and
        // rest becomes empty, which ends the loop. A break at the very end also leaves rest empty,
        // so it adds no line.
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Blank lines and the "Sensors Info" heading are dropped; each "Sensor LUID" line gets an
        // empty line before it, to set the sensors apart.
        if (line.empty() || StartsWith(line, kSensorsInfo, true)) continue;
        if (StartsWith(line, kSensorLuid, false)) TextOutput(MSG_INFO, "\n");
        TextOutput(MSG_INFO, "%-55s%.*s\n", " ", static_cast<int>(line.size()), line.data());
    }
}

}  // namespace

// Eligible means that every required bit is set in the platform's mask and no excluded bit is.
// With required 0x5 and excluded 0x2, the mask 0xD passes, 0x4 lacks a required bit and 0x7 has
// the excluded one. Two zero masks always pass.
UINT32 CheckEligibility(UINT64 requiredDeps, UINT64 excludedDeps, INT32* eligible) {
    if (eligible == nullptr) return kInvalidParameter;
    // A bit both required and excluded could never be met, so the row itself is at fault; that is
    // an error, and *eligible is left unchanged.
    if ((Low(requiredDeps) & Low(excludedDeps)) != 0 || (High(requiredDeps) & High(excludedDeps)) != 0) {
        return FEATURE_STATUS_MASKS_OVERLAP;
    }
    const UINT64 mask = gPlatformDependencies;
    const bool low = (Low(mask) & Low(requiredDeps)) == Low(requiredDeps) && (Low(mask) & Low(excludedDeps)) == 0;
    const bool high = (High(mask) & High(requiredDeps)) == High(requiredDeps) && (High(mask) & High(excludedDeps)) == 0;
    *eligible = low && high ? 1 : 0;
    return 0;
}

UINT32 CheckFeatEligibility(INT32* eligible, const _FEATURE_LIST_ENTRY* row) {
    if (eligible == nullptr || row == nullptr) return kInvalidParameter;
    INT32 result = 0;
    UINT32 status = CheckEligibility(row->requiredDeps, row->excludedDeps, &result);
    // The alternative set is tried only when the first one fails, with the same exclusions. Zero
    // means there is no alternative: tested as a mask it would require nothing and let through any
    // platform without an excluded bit.
    if (status == 0 && result == 0 && row->altRequiredDeps != 0) {
        status = CheckEligibility(row->altRequiredDeps, row->excludedDeps, &result);
    }
    if (status != 0) return status;
    // This row needs gVorik to be set as well, whatever the masks say.
    if (row->featureId == FEATURE_ID_VORIK && gVorik == 0) result = 0;
    *eligible = result;
    return 0;
}

UINT32 DisplayFeature(const char* value, const _FEATURE_LIST_ENTRY* row) {
    if (value == nullptr || row == nullptr) return kInvalidParameter;
    const char* name = GetFeatName(row->featureId);
    switch (row->displayKind) {
        case FEATURE_KIND_COLUMN_HEADING:
            // A heading prints its name in the value column and ignores the value.
            TextOutput(MSG_INFO, "%-45s%s\n", " ", name);
            break;
        case FEATURE_KIND_CAPABILITY:
            DisplayCapability(name, value);
            break;
        case FEATURE_KIND_FUSE:
            DisplayFuse(name, value);
            break;
        case FEATURE_KIND_FUSE_CONFIG:
            // No name is printed, since the value continues the line a fuse row left open.
            TextOutput(MSG_INFO, "%10s%s\n", " ", value);
            break;
        case FEATURE_KIND_BLOCK:
            DisplayBlock(name, value);
            break;
        case FEATURE_KIND_WIDE_LINE:
            TextOutput(MSG_INFO, "%-55s%s\n", name, value);
            break;
        case FEATURE_KIND_HIDDEN:
            break;
        default:  // kinds 0 and 1, and any unknown kind
            TextOutput(MSG_INFO, "%-45s%s\n", name, value);
            break;
    }
    return 0;
}

UINT32 CheckAndDisplayFeature(const _FEATURE_LIST_ENTRY* row) {
    if (row == nullptr) return kInvalidParameter;
    INT32 eligible = 0;
    if (CheckFeatEligibility(&eligible, row) != 0) {
        SetTelvisError(FEATURE_STATUS_INTERNAL);
        return FEATURE_STATUS_INTERNAL;
    }
    // A feature that does not apply is skipped silently and counts as success, so a listing simply
    // goes on.
    if (eligible != 1) return 0;
    // A row without a getter is still shown, with an empty value, which is how headings get
    // printed. FetchNamed treats such a row as not available instead.
    if (row->getter == nullptr) {
        std::memset(gPlatformFeatureValue, 0, sizeof gPlatformFeatureValue);
        DisplayFeature(gPlatformFeatureValue, row);
        return 0;
    }
    if (RunGetter(*row) != 0) {
        // The row stays in the listing with "Unknown" as its value, and the failure goes back as
        // the status without an error being set here.
        DisplayFeature(GetCommonString(kCommonUnknown), row);
        return FEATURE_STATUS_GETTER_FAILED;
    }
    DisplayFeature(gPlatformFeatureValue, row);
    return 0;
}

UINT32 DisplayAllFeature(const _FEATURE_LIST_ENTRY* list, UINT32 count) {
    if (list == nullptr) {
        SetTelvisError(kInvalidParameter);
        return kInvalidParameter;
    }
    UINT32 status = 0;
    // A failing row does not keep the rows after it from being shown.
    for (const auto& row : Rows(list, count)) status = CheckAndDisplayFeature(&row);
    return status;
}

UINT32 PrintSubFeatures(const _FEATURE_LIST_ENTRY* list, INT32 parentId, UINT32 count) {
    if (list == nullptr) return kInvalidParameter;
    // Children appear in the order of the subFeatures table, not of the list. A child the list
    // does not hold is passed over, but the first one that fails ends the loop.
    for (const auto& pair : std::span(subFeatures, subFeaturesCount)) {
        if (pair.parentId != parentId) continue;
        const _FEATURE_LIST_ENTRY* child = FindById(list, count, pair.childId);
        if (child == nullptr) continue;
        if (const UINT32 status = CheckAndDisplayFeature(child); status != 0) return status;
    }
    return 0;
}

UINT32 GetFeatureValue(const _FEATURE_LIST_ENTRY* list, const char* name, UINT32 count) {
    if (list == nullptr || name == nullptr) {
        SetTelvisError(kInvalidParameter);
        return kInvalidParameter;
    }
    const _FEATURE_LIST_ENTRY* row = nullptr;
    if (const UINT32 status = FetchNamed(list, count, name, row); status != 0) return status;
    // Shows the table's spelling of the name, not the one typed. It has to come before
    // PrintSubFeatures, whose getters overwrite the buffer.
    TextOutput(MSG_INFO, "%s: %s\n", GetFeatName(row->featureId), gPlatformFeatureValue);
    TextOutput(MSG_INFO, "\n");
    PrintSubFeatures(list, row->featureId, count);
    return 0;
}

UINT32 CompareFeatureValue(const _FEATURE_LIST_ENTRY* list, const char* name, const char* expected, UINT32 count) {
    if (list == nullptr || name == nullptr || expected == nullptr) {
        SetTelvisError(kInvalidParameter);
        return kInvalidParameter;
    }
    // A name of no row is left to the compare flow to report, as the FEAT flow does.
    const _FEATURE_LIST_ENTRY* row = nullptr;
    if (const UINT32 status = FetchNamed(list, count, name, row); status != 0) return status;
    // A row's own callback decides if there is one, and 0 means equal. Otherwise the texts are
    // compared without regard to case, so "enabled" matches "Enabled".
    const bool matches = row->compareValue != nullptr ? row->compareValue(expected, gPlatformFeatureValue) == 0
                                                      : EqualsNoCase(expected, gPlatformFeatureValue);
    if (matches) {
        // A callback's match is silent.
        if (row->compareValue == nullptr) TextOutput(MSG_SUCCESS, GetTelvisString(kTelvisValueMatches), name);
        return 0;
    }
    SetTelvisError(FEATURE_STATUS_MISMATCH);
    // The error text serves as the format and is given two texts, the name as typed and then the
    // value the firmware gave, so its wording must keep that order.
    TextOutput(MSG_ERROR, GetErrorString(FEATURE_STATUS_MISMATCH), name, gPlatformFeatureValue);
    return FEATURE_STATUS_MISMATCH;
}
