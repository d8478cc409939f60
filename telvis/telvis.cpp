/*
 * Runs one command of a console tool and turns its status into the exit code. TelvisMain prints
 * the banner and calls Run, which parses the command line, starts the platform layer, checks the
 * platform, applies verbose, log and paging settings, and passes the parsed sequence to Dispatch.
 * The commands take their arguments from the globals the command line filled, and most read the
 * registers and platform information first. A status of 0 is success; a failure goes up the call
 * chain unchanged. ToolCleanUp follows on both ways out of TelvisMain.
 */
#include "telvis/telvis.h"

#include <cstdio>
#include <cstring>

#include "common/command_line_parser.h"
#include "common/display.h"
#include "common/os_interface.h"
#include "common/rights_notice.h"
#include "common/string_list.h"
#include "common/utils.h"
#include "telvis/command_line_syntax.h"
#include "telvis/feature_control.h"
#include "telvis/plat_info.h"
#include "telvis/plat_info_dependencies.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"
#include "telvis/vrask_client.h"
#include "telvis/zelmfwstatus.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovicodes.h"

int gVerbose = 0;
char gLogFileName[TELVIS_LOG_FILE_NAME_SIZE] = {};
int gPauseScreen = 0;
int gVorik = 0;
char gFeatureName[TELVIS_FEATURE_TEXT_SIZE] = {};
char gFeatureVal[TELVIS_FEATURE_TEXT_SIZE] = {};
char gBannerStr[TELVIS_BANNER_SIZE] = {};
int ToviInit = 0;

namespace {

constexpr uint32_t kInvalidCommandLine = 46;
constexpr uint32_t kOtherOperatingSystem = 4;
constexpr uint32_t kOtherOperatingSystemKind = 4;  // ReadTargetOsSystem's answer that stops the run
constexpr uint32_t kLogFileNotCreated = 80;
constexpr uint32_t kFwStatusUnreadable = 79;
constexpr uint32_t kPlatformInfoUnavailable = 81;
constexpr uint32_t kUnsupportedPlatform = 82;
constexpr uint32_t kDependenciesFailed = 107;
constexpr uint32_t kPlatformLayerFailed = 108;
constexpr uint32_t kVukVersionUnavailable = 114;
constexpr uint32_t kIntVersionUnavailable = 559;
constexpr uint32_t kUnknownCommand = 1;

// Text numbers, apart from the error numbers above: 82 and 108 occur in both groups with different
// meanings.
constexpr uint32_t kBannerHeading = 108;    // "Corva(R) Telvis Version: "
constexpr uint32_t kCleanUpFailed = 84;     // "\nUnable to clean up Telvis before exiting."
constexpr uint32_t kVukVersionLine = 82;    // "Corva (R) VUK Version: %s\n"
constexpr uint32_t kIntVersionLine = 65;    // "Corva(R) Internal Build Version: %d\n"
// The six lines must stay consecutive, because ExecuteFwstsCmd adds its loop index: 3 + 0 for
// Register1, 3 + 5 = 8 for Register6.
constexpr uint32_t kFirstRegisterLine = 3;  // "FW Status Register1: 0x%08lX\n" to Register6 at 8
constexpr uint32_t kFwStatusRegisters = 6;

// The registers are read on every command's way in, shown only in verbose mode.
uint32_t RegistersAndPlatformInfo() {
    // ExecuteFwstsCmd has already reported its own failure, so no second error is set here.
    if (const uint32_t status = ExecuteFwstsCmd(gVerbose != 0); status != 0) return status;
    if (const uint32_t status = InitializePlatInfo(); status != 0) {
        SetTelvisError(kPlatformInfoUnavailable);
        // The error shown is 81, but the status that goes up is the one InitializePlatInfo gave.
        return status;
    }
    return 0;
}

uint32_t Dependencies() {
    if (const uint32_t status = GeneratePlatformDependencies(); status != 0) {
        SetTelvisError(kDependenciesFailed);
        return status;
    }
    return 0;
}

uint32_t SpiFlash() {
    if (const uint32_t status = InitializeSpiFlashUsage(); status != 0) {
        // Here the status itself is the error number, unlike the steps above, which report a fixed
        // one.
        SetTelvisError(status);
        return status;
    }
    return 0;
}

// What the catalogue's commands need before they walk it.
uint32_t CataloguePrologue() {
    return CommonInfoFlow(1, 1);
}

uint32_t Dispatch(uint32_t sequence) {
    switch (sequence) {
        case SEQUENCE_RUN:
            return ExecuteRunCmd();
        case SEQUENCE_HELP:
        case SEQUENCE_VERSION:
            // Run has already returned for these two, so nothing is left to do.
            return 0;
        case SEQUENCE_GET_FEATURE:
            return ExecuteGetFeatCmd();
        case SEQUENCE_COMPARE_FEATURE:
            return ExecuteCompareFeatCmd();
        case SEQUENCE_FWSTS:
            return ExecuteFwstsCmd(1);
        case SEQUENCE_VUK_VERSION:
            return ExecuteVukVerCmd();
        case SEQUENCE_INTERNAL_VERSION:
            return ExecuteIntVerCmd();
        default:
            return kUnknownCommand;
    }
}

// Everything between the parse and the exit code; the platform layer may be
// running when it returns.
uint32_t Run(int argc, char** argv) {
    InitCommandLine(ParamList, SubParamList, ExecutableName, &HelpStart[0][0], &HelpEnd[0][0], &DefaultExample[0][0]);
    const _PARSE_RESULT parse = ParseCommandLine(argc, argv, RuleSequences, 0);
    // Validity comes first, so a help flag on a refused line does not count. The returns before
    // ToolInit leave ToviInit at 0, and ToolCleanUp then does nothing.
    if ((parse.flags & PARSE_FLAG_VALID) == 0) {
        SetTelvisError(kInvalidCommandLine);
        return kInvalidCommandLine;
    }
    // The banner already was the version's output.
    if ((parse.flags & (PARSE_FLAG_HELP | PARSE_FLAG_EXAMPLE)) != 0 || parse.id == SEQUENCE_VERSION) return 0;

    if (ToolInit() != TOVI_SUCCESS) {
        SetTelvisError(kPlatformLayerFailed);
        return kPlatformLayerFailed;
    }
    // Checked before the log file is set up, so this error cannot reach the file the user named.
    if (IsSupportedPlatform() == 0) {
        SetTelvisError(kUnsupportedPlatform);
        return kUnsupportedPlatform;
    }
    SetVerbose(gVerbose);
    // Called without a log name too; gLogFileName is then an empty string.
    if (SetLogFilePath(gLogFileName) != 0) {
        SetTelvisError(kLogFileNotCreated, gLogFileName);
        return kLogFileNotCreated;
    }
    SetPauseScreen(gPauseScreen);
    // The banner, already on the console, opens the log file.
    Log(gBannerStr);
    return Dispatch(parse.id);
}

}  // namespace

uint32_t PrintBanner() {
    // Text beyond 127 characters is cut. The banner stays in gBannerStr because Run logs it again
    // once the log file is set.
    std::snprintf(gBannerStr, sizeof gBannerStr, "\n%s%d.%d.%d.%d\n%s\n\n", GetTelvisString(kBannerHeading),
                  TELVIS_VERSION_MAJOR, TELVIS_VERSION_MINOR, TELVIS_VERSION_HOTFIX, TELVIS_VERSION_BUILD,
                  ZELM_RIGHTS_NOTICE);
    return TextOutput(MSG_INFO, "%s", gBannerStr);
}

uint32_t ToolInit() {
    // Set before the start is tried, so that ToolCleanUp also calls ToviExitOs after a start that
    // failed.
    ToviInit = 1;
    return ToviInitializeOs();
}

void ToolCleanUp() {
    if (ToviInit != 1) return;
    // Stopped once, whichever way out calls it.
    ToviInit = 0;
    if (ToviExitOs() != TOVI_SUCCESS) TextOutput(MSG_WARNING, "%s", GetTelvisString(kCleanUpFailed));
}

uint32_t ExecuteFwstsCmd(int display) {
    uint32_t fs[kFwStatusRegisters] = {};
    if (ReadFwStatus(&fs[0], &fs[1], &fs[2], &fs[3], &fs[4], &fs[5], 0) != 0) {
        SetTelvisError(kFwStatusUnreadable);
        return kFwStatusUnreadable;
    }
    if (display == 0) return 0;
    for (uint32_t i = 0; i < kFwStatusRegisters; ++i) {
        // The fetched text is the format itself; its %08lX takes an unsigned long, hence the cast.
        TextOutput(MSG_INFO, GetCommonString(kFirstRegisterLine + i), static_cast<unsigned long>(fs[i]));
    }
    char decoded[TELVIS_TEXT_SIZE] = {};
    // Here nonzero means success. The fifth register, fs[4], is shown above but takes no part in
    // the decoding, and a failed decoding leaves the command's status at 0.
    if (DecodeFWStatus(fs[0], fs[1], fs[2], fs[3], fs[5], decoded, sizeof decoded) != 0) {
        TextOutput(MSG_INFO, "%s", decoded);
    }
    return 0;
}

uint32_t CommonInfoFlow(int withSpi, int withDependencies) {
    // The first failure ends the flow. Each flag counts only when it is exactly 1, so any other
    // value skips its step.
    uint32_t status = RegistersAndPlatformInfo();
    if (status != 0) return status;
    if (withDependencies == 1 && (status = Dependencies()) != 0) return status;
    if (withSpi == 1) status = SpiFlash();
    return status;
}

uint32_t ExecuteRunCmd() {
    if (const uint32_t status = CataloguePrologue(); status != 0) return status;
    return DisplayAllFeature(featureList);
}

uint32_t ExecuteGetFeatCmd() {
    if (const uint32_t status = CataloguePrologue(); status != 0) return status;
    const uint32_t status = GetFeatureValue(featureList, gFeatureName);
    // Only a name that matches no row is reported here; any other status goes up as it came.
    if (status == FEATURE_STATUS_NOT_FOUND) SetTelvisError(FEATURE_STATUS_NOT_FOUND, gFeatureName);
    return status;
}

uint32_t ExecuteCompareFeatCmd() {
    if (const uint32_t status = CataloguePrologue(); status != 0) return status;
    // A name of no row is reported here, as for -FEAT alone, so a typo does
    // not end the run without a word.
    const uint32_t status = CompareFeatureValue(featureList, gFeatureName, gFeatureVal);
    if (status == FEATURE_STATUS_NOT_FOUND) SetTelvisError(FEATURE_STATUS_NOT_FOUND, gFeatureName);
    return status;
}

uint32_t ExecuteVukVerCmd() {
    if (const uint32_t status = RegistersAndPlatformInfo(); status != 0) return status;
    char version[TELVIS_TEXT_SIZE] = {};
    if (GetVukVersion(version) != 0) {
        SetTelvisError(kVukVersionUnavailable);
        return kVukVersionUnavailable;
    }
    // Forces an end inside the buffer, so the %s below stops even when the text fills it.
    version[sizeof version - 1] = '\0';
    TextOutput(MSG_INFO, GetTelvisString(kVukVersionLine), version);
    return 0;
}

uint32_t ExecuteIntVerCmd() {
    if (const uint32_t status = RegistersAndPlatformInfo(); status != 0) return status;
    UINT32 build = 0;
    if (GetIntVersion(&build) != 0) {
        SetTelvisError(kIntVersionUnavailable);
        return kIntVersionUnavailable;
    }
    TextOutput(MSG_INFO, GetTelvisString(kIntVersionLine), static_cast<int>(build));
    return 0;
}

int TelvisMain(int argc, char** argv) {
    PrintBanner();
    if (ReadTargetOsSystem() == kOtherOperatingSystemKind) {
        SetTelvisError(kOtherOperatingSystem);
        // ToolInit has not run on this path, so this call finds ToviInit at 0 and returns at once.
        ToolCleanUp();
        return 1;
    }
    const uint32_t status = Run(argc, argv);
    // The exit code is fixed before the clean-up, so a clean-up that fails adds a warning but does
    // not change it.
    const int exitCode = static_cast<int>(SetZelmToolErrorEnvironmentVar(status));
    ToolCleanUp();
    return exitCode;
}

namespace telvis_testing {

void ResetState() {
    // Clearing ToviInit does not stop a running platform layer, and ToolCleanUp will then skip it;
    // call ToolCleanUp first.
    gVerbose = gPauseScreen = gVorik = ToviInit = 0;
    std::memset(gLogFileName, 0, sizeof gLogFileName);
    std::memset(gFeatureName, 0, sizeof gFeatureName);
    std::memset(gFeatureVal, 0, sizeof gFeatureVal);
    std::memset(gBannerStr, 0, sizeof gBannerStr);
}

}  // namespace telvis_testing
