/*
 * Runs a firmware update tool from the command line: it parses the arguments, sets up logging,
 * checks the platform and hands over to one command. The three update commands first pass a common
 * check of the firmware's state, then make their own checks, send the image and end in a shared
 * polling loop that reports the result. Apart from the partition version query, the commands end
 * the process themselves and never return to the dispatcher. Options are read from globals, so
 * parsing must come before anything that uses them, and g_fwuError carries the error code between
 * the steps.
 */
#include "rendlet/rendlet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "common/command_line_parser.h"
#include "common/display.h"
#include "common/fw_status_registers.h"
#include "common/os_interface.h"
#include "common/rights_notice.h"
#include "common/timer.h"
#include "machine/machine.h"
#include "rendlet/command_line_syntax.h"
#include "rendlet/common.h"
#include "rendlet/linux_wrapper.h"
#include "rendlet/platform_check.h"
#include "rendlet/rendlelib.h"

namespace {

// Upper limit of status queries in one polling cycle. The second and third are made only when the
// one before got no response, and there is no sleep between them.
constexpr uint32_t kPollsPerCycle = 3;
constexpr char kSpinner[] = "|/-\\";  // by cycle number mod 4

constexpr char kDoNotInterrupt[3][80] = {
    "                       Do not Interrupt",
    "                       Do not Interrupt",
    "                       Do not Interrupt",
};

constexpr char kDoNotExitWarning[] =
    "\nWarning: Do not exit the process or power off the machine before the firmware update process ends.\n";

// Called once at the information level at start, and again at the verbose level when a log file is
// in use.
void PrintBanner(uint32_t type) {
    TextOutput(type, RENDLET_BANNER_FORMAT, RENDLET_VERSION_MAJOR, RENDLET_VERSION_MINOR, RENDLET_VERSION_HOTFIX,
               RENDLET_VERSION_BUILD);
    TextOutput(type, "%s", ZELM_RIGHTS_NOTICE);
}

// Prints the code's message and ends with it.
[[noreturn]] void FailWith(uint32_t code) {
    DisplayTextForReturnErrorCode(code);
    progExit(code);
}

// The paths the tool ends on purpose without an error: the user's refusals
// and the partial-update cases with nothing to do.
[[noreturn]] void EndWithoutError() {
    // Overwrites any code an earlier call left behind, so the global agrees with the exit code.
    g_fwuError = FWU_SUCCESS;
    progExit(FWU_SUCCESS);
}

// Gives no value for an unknown name, which leaves the caller to choose the error.
std::optional<uint32_t> PartitionTagOfName(const char* name) {
    static constexpr struct {
        const char* name;
        uint32_t tag;
    } kNames[] = {{"BYMT", PARTITION_TAG_BYMT}, {"PHUV", PARTITION_TAG_PHUV}, {"ZOQC", PARTITION_TAG_ZOQC}};
    for (const auto& entry : kNames) {
        if (_stringcompare(name, entry.name) == 0) return entry.tag;
    }
    return std::nullopt;
}

uint32_t PartitionTagOrFail(const char* name) {
    const std::optional<uint32_t> tag = PartitionTagOfName(name);
    if (!tag) FailWith(FWU_INVALID_PARTITION_ID);
    return *tag;
}

// `name` is not empty.
bool HasBinExtension(const char* name) {
    // The text after the last dot decides: "fw.bin" passes and "fw.bin.old" does not. Without a
    // dot the comparison starts at the second character, which is why an empty name must not get
    // here: name + 1 would lie past its terminator.
    const char* dot = std::strrchr(name, '.');
    return _stringcompare(dot != nullptr ? dot + 1 : name + 1, "bin") == 0;
}

// Hex digits after an optional "0x"; a value beyond 32 bits is refused
// rather than cut down to another instance.
std::optional<uint32_t> ParseInstanceId(const char* text) {
    std::string_view digits(text);
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    // The cast is needed because isxdigit is undefined for negative char values other than EOF.
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // strtoull would accept leading spaces and a sign and would stop quietly at the first bad
    // character. Checking each character first refuses inputs such as "-1" or "12G".
    if (!std::all_of(digits.begin(), digits.end(), isHex)) return std::nullopt;
    // strtoull does not clear errno on success, so an old ERANGE would otherwise look like an
    // overflow here.
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 16);
    // ERANGE catches values beyond 64 bits, and the comparison catches those between 33 and 64
    // bits. "0x1A" gives 26, while "0x100000000" is refused.
    if (errno == ERANGE || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Uses the monotonic clock so that a change of the wall time cannot trigger or delay the stall
// time-out. 5 s and 250000000 ns give 5250.
uint64_t MonotonicMs() {
    timespec now{};
    machine::ClockGetTime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// How long the firmware's update state and progress have stayed as they are.
class StallWatch {
public:
    // True once (state, progress) has not changed for the stall time-out.
    bool Stalled(uint32_t state, uint32_t progress) {
        const uint64_t now = MonotonicMs();
        // A change in either value restarts the clock, so a slow update is not cut off as long as
        // it keeps moving.
        if (state != state_ || progress != progress_) {
            state_ = state;
            progress_ = progress;
            since_ = now;
            return false;
        }
        return now - since_ >= UPDATE_STALL_TIMEOUT_MS;
    }

private:
    // The start values equal a first reading of state 0 and progress 0. Such a reading does not
    // restart the clock, and the time then counts from construction.
    uint32_t state_ = 0;
    uint32_t progress_ = 0;
    uint64_t since_ = MonotonicMs();
};

// After a successful transfer: polls until the update has ended and reports
// its result. `lastStatus` is the value read before the update.
[[noreturn]] void PollUntilUpdateEnds(uint32_t lastStatus) {
    std::puts("\n");
    std::printf("\nFW Update:  [  0 %% ]\r");
    for (const char* row : kDoNotInterrupt) {
        TextOutput(MSG_INFO, "%s\r", row);
        // One poll interval passes after each row, so the firmware gets three intervals before the
        // first status query.
        SleepInMilliseconds(UPDATE_POLL_INTERVAL_MS);
    }

    uint32_t state = 0;
    uint32_t reserved = 0;
    uint32_t progress = 0;
    uint32_t resetType = 0;
    uint32_t result = FWU_SUCCESS;
    // Created after the opening pauses so that they do not count towards the stall time-out.
    StallWatch watch;
    bool timedOut = false;
    bool ended = false;
    for (uint32_t cycle = 1;; ++cycle) {
        const char spinner = kSpinner[cycle % 4];
        for (uint32_t polls = 1;; ++polls) {
            // Overwrites the status from before the update. The values of the final query are the
            // ones judged after the loop.
            result = Rendle_QueryStatus_Get_Response(&state, &reserved, &progress, &lastStatus, &resetType);
            // Must directly follow the query it refers to, since a later query in the same cycle
            // replaces the answer.
            ended = PollCollectedEndReply();
            // A value above the complete mark is not a percentage, so it is neither printed nor
            // asked for again in this cycle.
            if (progress > FW_PROGRESS_COMPLETE) break;
            std::printf("FW Update:  [ %d%% (%c)]\r", static_cast<int>(progress), spinner);
            // The line ends in a carriage return, not a newline, so a line-buffered console would
            // hold it back without the flush.
            std::fflush(stdout);
            if (polls >= kPollsPerCycle || result != FWU_NO_RESPONSE) break;
        }
        SleepInMilliseconds(UPDATE_POLL_INTERVAL_MS);

        // The end reply is the update's result, even while the status
        // register still shows the update: another poll would find no
        // reply and lose its reset type.
        if (ended) break;
        // Zero and the "no end reply" status both mean that no final result has been read yet.
        // Another status ends the polling.
        const bool waiting = lastStatus == 0 || lastStatus == static_cast<uint32_t>(FW_STATUS_NO_END_REPLY);
        // While the state shows an update, polling goes on until progress is complete or a final
        // status appears: progress 40 with status 0 polls again. In another state, only the "no
        // end reply" status keeps it going, so status 0 there ends the loop.
        const bool goOn = state == FW_STATE_UPDATE ? progress != FW_PROGRESS_COMPLETE && waiting
                                                   : lastStatus == static_cast<uint32_t>(FW_STATUS_NO_END_REPLY);
        if (!goOn) break;
        // Checked only when the loop would go on, so an update that has just ended is not reported
        // as timed out.
        if (watch.Stalled(state, progress)) {
            timedOut = true;
            break;
        }
    }

    if (timedOut) {
        g_fwuError = FWU_TIMED_OUT;
        FailWith(FWU_TIMED_OUT);
    }
    if (result == FWU_NO_MEMORY || result == FWU_DRIVER_LOAD_FAILED) {
        TextOutput(MSG_ERROR, "\nError %d: Polling for FW Update Failed.\n", FWU_POLLING_FAILED);
    } else if (result == FWU_UPDATE_FAILED) {
        TextOutput(MSG_ERROR, "\nError %d: FW Update Failed.\n", FWU_UPDATE_FAILED);
    } else if (result == FWU_NO_RESPONSE) {
        FailWith(FWU_NO_RESPONSE);
    }

    TextOutput(MSG_VERBOSE, "Last Update Status %d\n", static_cast<int>(lastStatus));
    if (lastStatus != 0) {
        g_fwuError = result;
        FailWith(result);
    }
    // The loop can end with 99 as the last reading, which would leave the progress line short of
    // 100.
    if (progress == 99) std::printf("\nFW Update:  [  100 %% ]\r");

    // A forced reset replaces the closing messages about the reset type. progExit still ends the
    // process if the restart call returns.
    if (_forceReset != 0) {
        SystemReset("Firmware Update finished successfully but requires a reboot.");
        progExit(FWU_SUCCESS);
    }
    TextOutput(MSG_VERBOSE, "Firmware last update reset type = %d\n", static_cast<int>(resetType));
    // Types 0 and 2 need no reboot. This matches UpdatePrologue, which refuses a new update while
    // the last one left type 1 or 3.
    if (resetType == 0 || resetType == 2) {
        TextOutput(MSG_SUCCESS, "\nFW Update is completed successfully.\n");
    } else {
        TextOutput(MSG_SUCCESS, "\nFW Update is complete and a reboot will run the new FW.\n");
    }
    progExit(FWU_SUCCESS);
}

// The firmware's state checks every update passes first; answers the last
// status read.
uint32_t UpdatePrologue() {
    uint32_t lastStatus = 0;
    if (const uint32_t status = GetLastStatus(&lastStatus); status != FWU_SUCCESS) FailWith(status);
    // Both ends of the range count as an update already running, and a second one must not be
    // started on top of it.
    if (lastStatus >= static_cast<uint32_t>(FW_STATUS_UPDATE_ACTIVE_FIRST) &&
        lastStatus <= static_cast<uint32_t>(FW_STATUS_UPDATE_ACTIVE_LAST)) {
        FailWith(FWU_UPDATE_IN_PROGRESS);
    }
    uint32_t resetType = 0;
    if (const uint32_t status = GetLastUpdateResetType(&resetType); status != FWU_SUCCESS) FailWith(status);
    // The previous update still waits for a reboot, so a new one is refused until that has
    // happened.
    if (resetType == 1 || resetType == 3) FailWith(FWU_REBOOT_REQUIRED);
    TextOutput(MSG_INFO, "Communication Mode: YRO\n");
    return lastStatus;
}

// Goes from checks that only read to the transfer: interface setting, OEM ID, image policy, power
// source, update type. The user can still decline before anything is sent.
[[noreturn]] void FullUpdate(uint32_t lastStatus) {
    uint16_t interfaces = 0;
    if (const uint32_t status = GetInterfaces(&interfaces); status != FWU_SUCCESS) FailWith(status);
    switch (interfaces) {
        case FWU_INTERFACES_DISABLED:
            TextOutput(MSG_VERBOSE, "Local Rendle is Disabled\n");
            FailWith(FWU_LOCAL_UPDATE_DISABLED);
        case FWU_INTERFACES_PASSWORD:
            TextOutput(MSG_VERBOSE, "Local Rendle is Password Protected\n");
            // Only a missing password is caught here. Whether a given one is right is left to the
            // update call, which receives it.
            if (_password == nullptr) FailWith(FWU_PASSWORD_NOT_PROVIDED);
            break;
        case FWU_INTERFACES_ENABLED:
            TextOutput(MSG_VERBOSE, "Local Rendle is Enabled\n");
            break;
        default:
            break;
    }

    if (VerifyOemId(gOemId) == 0) {
        TextOutput(MSG_INFO, "VerifyOemId\n");
        // VerifyOemId answers only yes or no, so the reason is taken from the global error code.
        FailWith(g_fwuError);
    }

    TextOutput(MSG_INFO, "Checking firmware parameters...\n");
    uint32_t updateType = 0;
    _FWU_VERSION imageVersion{};
    // Besides judging the image, this fills in the update type that EvaluateUpdateType needs below
    // and the version that is printed.
    if (const uint32_t status = CheckPolicy(_imageFile, _allowsv, &updateType, &imageVersion); status != FWU_SUCCESS) {
        FailWith(status);
    }
    TextOutput(MSG_VERBOSE, "\n*****\tImage Info\t******\n");
    TextOutput(MSG_VERBOSE, "Version  \t\t: %d.%d.%d.%d \n", imageVersion.major, imageVersion.minor,
               imageVersion.hotfix, imageVersion.build);
    std::fflush(stdout);

    uint32_t go = 0;
    if (const uint32_t status = CheckPowerSource(&go); status != FWU_SUCCESS) FailWith(status);
    // Success with go at 0 means that the user answered no at the power prompt, which is not an
    // error.
    if (go == 0) EndWithoutError();
    TextOutput(MSG_WARNING, kDoNotExitWarning);
    if (EvaluateUpdateType(updateType) == 0) EndWithoutError();

    uint32_t isRestorePoint = 0;
    if (const uint32_t status = IsRestorePointImage(_imageFile, &isRestorePoint); status != FWU_SUCCESS) {
        FailWith(status);
    }
    uint32_t flags = 0;
    uint32_t status = FWU_SUCCESS;
    // A restore point image goes through its own call with the matching flag. The other arguments
    // are the same for both.
    if (isRestorePoint != 0) {
        flags |= FWU_START_FLAG_RESTORE_POINT;
        status = RendleRestore(_imageFile, _password, _forceReset, 0, gOemId, flags, DisplaySendStatus);
    } else {
        status = RendleFull(_imageFile, _password, _forceReset, 0, gOemId, flags, DisplaySendStatus);
    }
    if (status != FWU_SUCCESS) FailWith(status);
    PollUntilUpdateEnds(lastStatus);
}

// Looks the partition up in the firmware's own table before sending, so a partition the firmware
// does not list is never transferred.
[[noreturn]] void PartialUpdate(uint32_t lastStatus) {
    const uint32_t tag = PartitionTagOrFail(_partId);
    _FWU_IPU_PARTITION_ATTRIBUTES attributes{};
    if (const uint32_t status = GetExtendedIpuPartitionAttributes(&attributes, 1); status != FWU_SUCCESS) {
        FailWith(status);
    }
    // The count is the firmware's word; the record holds four entries.
    const uint32_t count = std::min<uint32_t>(attributes.count, FWU_IPU_MAX_PARTITIONS);
    const _FWU_IPU_PARTITION_ENTRY* const begin = attributes.entries;
    const _FWU_IPU_PARTITION_ENTRY* const end = attributes.entries + count;
    // An empty table also lands here, because none_of is true for an empty range.
    if (std::none_of(begin, end, [&](const auto& entry) { return entry.tag == tag; })) {
        DisplayTextForReturnErrorCode(FWU_CANNOT_READ_FILE_VERSION);
        TextOutput(MSG_INFO, "ParID: 0x%x\tInstId: 0x%x\n", tag, 0u);
        EndWithoutError();
    }
    // The transfer is skipped only when both version and instance match what is expected.
    // Installed version 5 with 5 expected, but instance 2 with 3 expected, still goes on. A
    // nonzero _allowsv forces the update even when both match.
    if (tag == PARTITION_TAG_BYMT && _allowsv == 0 && std::any_of(begin, end, [&](const auto& entry) {
            return entry.tag == tag && entry.installedUpv == entry.expectedUpv &&
                   entry.installedInstance == entry.expectedInstance;
        })) {
        TextOutput(MSG_INFO, "\n WLAN uCode is already updated and exists. No further action will be taken.\n");
        EndWithoutError();
    }
    TextOutput(MSG_INFO, kDoNotExitWarning);
    uint32_t upv = 0;
    if (const uint32_t status =
            RendlePartial(_imageFile, tag, _forceReset, &upv, _password, 0, gOemId, 0, DisplaySendStatus);
        status != FWU_SUCCESS) {
        FailWith(status);
    }
    PollUntilUpdateEnds(lastStatus);
}

// Takes the instance from the command line instead of comparing it with the firmware's partition
// table, so the "already updated" shortcut of PartialUpdate does not apply.
[[noreturn]] void PartialUpdateWithInstanceId(uint32_t lastStatus) {
    const std::optional<uint32_t> instance = ParseInstanceId(_instId);
    if (!instance) {
        TextOutput(MSG_ERROR, "\nError: Key entered has invalid hex values\n");
        EndWithoutError();
    }
    const uint32_t tag = PartitionTagOrFail(_partId);
    uint32_t out = 0;
    if (const uint32_t status =
            RendlePartialWithInstanceId(_imageFile, tag, *instance, _forceReset, &out, 0, DisplaySendStatus);
        status != FWU_SUCCESS) {
        FailWith(status);
    }
    PollUntilUpdateEnds(lastStatus);
}

[[noreturn]] void SaveRestorePointCommand() {
    if (const uint32_t status = SaveRestorePoint(_imageFile); status != FWU_SUCCESS) {
        DisplayTextForReturnErrorCode(status);
        TextOutput(MSG_ERROR, "\nError %d: Restore point operation failed. \n", FWU_RESTORE_POINT_OPERATION_FAILED);
        // The process ends with the specific status, while the general restore point code appears
        // only in the message.
        progExit(status);
    }
    TextOutput(MSG_SUCCESS, "\nSTATUS: restore point operation success.\n");
    progExit(FWU_SUCCESS);
}

[[noreturn]] void FwVersionCommand() {
    // The extension is checked only when a name was given. A null or empty name skips the check,
    // which also keeps the precondition of HasBinExtension.
    if (_imageFile != nullptr && *_imageFile != '\0' && !HasBinExtension(_imageFile)) FailWith(FWU_INVALID_FILE);
    uint16_t major = 0, minor = 0, hotfix = 0, build = 0;
    if (const uint32_t status = GetFwVersion(_imageFile, &major, &minor, &hotfix, &build); status != FWU_SUCCESS) {
        DisplayTextForReturnErrorCode(status);
        TextOutput(MSG_ERROR, "\nError %d: Display FW Version failed.\n", FWU_DISPLAY_FW_VERSION_FAILED);
        progExit(status);
    }
    TextOutput(MSG_INFO, "FW Version: %i.%i.%i.%i\n", major, minor, hotfix, build);
    progExit(FWU_SUCCESS);
}

// Returns 0 on success, unlike the other commands, so the dispatcher must pass its result on.
// Failures still end the process here.
int PartitionVersionCommand() {
    const uint32_t tag = PartitionTagOrFail(_partId);
    uint16_t major = 0, minor = 0, hotfix = 0, build = 0;
    if (const uint32_t status = GetPartVersion(tag, &major, &minor, &hotfix, &build); status != FWU_SUCCESS) {
        DisplayTextForReturnErrorCode(status);
        TextOutput(MSG_ERROR, "\nError %d: Display Partition Version failed. \n", FWU_DISPLAY_PARTITION_VERSION_FAILED);
        progExit(status);
    }
    TextOutput(MSG_INFO, "%s Version: %i.%i.%i.%i\n", _partId, major, minor, hotfix, build);
    return 0;
}

}  // namespace

// The return value tells whether the check itself worked, and go tells whether to proceed. A
// caller must test both, because a user's refusal returns success with go at 0.
uint32_t CheckPowerSource(uint32_t* go) {
    if (go == nullptr) {
        g_fwuError = FWU_INVALID_POINTER;
        return FWU_INVALID_POINTER;
    }
    *go = 0;
    uint32_t source = POWER_SOURCE_UNKNOWN;
    // Any failure of the query is reported as an unknown power source, whatever its own code was.
    // A query that succeeds but names neither AC nor DC leads to the prompt below instead.
    if (RendleCheckPowerSource(&source) != FWU_SUCCESS) {
        g_fwuError = FWU_POWER_SOURCE_UNKNOWN;
        return FWU_POWER_SOURCE_UNKNOWN;
    }
    if (source == POWER_SOURCE_AC) {
        *go = 1;
        return FWU_SUCCESS;
    }
    if (source == POWER_SOURCE_DC) {
        TextOutput(MSG_WARNING,
                   "\nWarning: The system is in DC mode, if the system loses power you will have to run firmware "
                   "update again to recover. It is recommended to plug in AC power before continuing.");
    } else {
        TextOutput(MSG_WARNING,
                   "\nWarning: It is recommended to plug in AC power. Please verify power source before continuing.");
    }
    TextOutput(MSG_INFO, "\nDo you wish to continue with firmware update? (Y/N): ");
    *go = HandleYesNoPrompt();
    if (*go == 0) TextOutput(MSG_INFO, "\nFirmware Update will NOT proceed. Request cancelled by user. \n");
    return FWU_SUCCESS;
}

// Progress callback handed to the transfer calls. 512 of 2048 prints 25 %.
void DisplaySendStatus(float sent, float total) {
    const float percent = sent / total * 100.0f;
    // The exact comparison works because equal nonzero finite values divide to exactly 1. A
    // reading of 99.7 prints as 100 % but still ends in a carriage return, so the next line
    // overwrites it.
    if (percent == 100.0f) {
        TextOutput(MSG_INFO, "Sending the update image to FW for verification:  [ COMPLETE ] \n");
    } else {
        TextOutput(MSG_INFO, "Sending the update image to FW for verification:  [ %3.0f %% ]\r",
                   static_cast<double>(percent));
    }
}

void SystemReset(const char* message) {
    std::fputs(message, stderr);
    // What the console has not shown yet would be lost with the restart.
    std::fflush(nullptr);
    RestartSystem();
}

// The order matters: parse, set up logging, judge the parse result, answer help, check the
// platform, then run the command.
int RendletMain(int argc, char** argv) {
    PrintBanner(MSG_INFO);
    InitCommandLine(ParamList, SubParamList, ExecutableName, HelpStart, HelpEnd, &DefaultExample[0][0]);
    const _PARSE_RESULT parse = ParseCommandLine(argc, argv, RuleSequences, 0);

    // Comes before the parse result is judged, so usage errors are printed with verbose mode and
    // the log file already set up.
    if (gVerbose != 0) {
        const bool logged = gLogFileName[0] != '\0';
        if (logged && SetLogFilePath(gLogFileName) != 0) {
            TextOutput(MSG_ERROR, "\nError %d: Firmware update not initiated due to file [%s] open or read failure\n",
                       FWU_FILE_OPEN_OR_READ, gLogFileName);
            progExit(FWU_FILE_OPEN_OR_READ);
        }
        SetVerbose(1);
        // The first banner was printed before the log path was set, so it is repeated once a log
        // is in use.
        if (logged) PrintBanner(MSG_VERBOSE);
    }

    if ((parse.flags & PARSE_FLAG_VALID) == 0) {
        // The parser leaves this code for a malformed UUID, which gets its own message. Other
        // parse failures are folded into the usage error.
        if (g_fwuError == FWU_OEM_ID_INCORRECT) {
            TextOutput(MSG_ERROR, "\nError %d: Invalid UUID provided with the OEMID switch\n", FWU_OEM_ID_INCORRECT);
        } else {
            TextOutput(MSG_ERROR, "\nError %d: Invalid usage\n", FWU_INVALID_USAGE);
            g_fwuError = FWU_INVALID_USAGE;
        }
        progExit(g_fwuError);
    }
    // Answered before the platform check, so help, examples and the version banner also work on an
    // unsupported machine.
    if ((parse.flags & (PARSE_FLAG_HELP | PARSE_FLAG_EXAMPLE)) != 0 || parse.id == SEQUENCE_VERSION_BANNER) {
        progExit(FWU_SUCCESS);
    }

    // A present but unsupported device is refused with the same lines as a
    // missing one: no failing path ends without a message.
    uint32_t device = 0;
    if (CheckVobiBasedPlatformId(&device) != 0) {
        g_fwuError = FWU_UNSUPPORTED_PLATFORM;
        TextOutput(MSG_ERROR, "\nError %d: Unknown or Unsupported Platform\n", FWU_UNSUPPORTED_PLATFORM);
        TextOutput(MSG_ERROR, "Cannot locate hardware platform identification\n");
        TextOutput(MSG_ERROR, "This program cannot be run on the current platform.\n");
        progExit(FWU_UNSUPPORTED_PLATFORM);
    }

    // The cases without a break cannot fall through, because the functions they call are marked
    // noreturn. A command that can return needs its own return statement here.
    switch (parse.id) {
        case SEQUENCE_SAVE_RESTORE_POINT:
            SaveRestorePointCommand();
        case SEQUENCE_FW_VERSION:
            FwVersionCommand();
        case SEQUENCE_PARTITION_VERSION:
            return PartitionVersionCommand();
        case SEQUENCE_FULL_UPDATE:
            // UpdatePrologue runs first as the argument, so a refused state ends the process
            // before FullUpdate starts.
            FullUpdate(UpdatePrologue());
        case SEQUENCE_PARTIAL_UPDATE:
            PartialUpdate(UpdatePrologue());
        case SEQUENCE_PARTIAL_UPDATE_INSTANCE:
            PartialUpdateWithInstanceId(UpdatePrologue());
        default:
            // The rule table names no other command.
            TextOutput(MSG_ERROR, "\nError %d: Invalid usage\n", FWU_INVALID_USAGE);
            progExit(FWU_INVALID_USAGE);
    }
}
