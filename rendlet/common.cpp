/*
 * Translates firmware status codes into the tool's own error codes and texts, and decides whether
 * a firmware image may be installed over the running version. A raw status goes through ErrorMap
 * to an FWU code, and that code through ErrorMessageMap to a printf format; static assertions keep
 * the two tables consistent. The policy path loads an image, finds its deciding manifest, checks
 * the SKU and compares version and data format with the running firmware, giving an update type
 * that EvaluateUpdateType turns into a yes or no, asking the user where needed. Policy results are
 * also stored in g_fwuError, which progExit prefers over its own argument.
 */
#include "rendlet/common.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/utils.h"
#include "machine/machine.h"
#include "rendlet/command_line_syntax.h"
#include "rendlet/linux_wrapper.h"
#include "rendlet/rendlelib.h"

// Shared result of the last policy check, where 0 means that no error is recorded.
// CheckPolicyBuffer also reads it back when connecting to the firmware fails, so the connection
// helpers are expected to leave their reason here.
uint32_t g_fwuError = 0;

// Row order matters: the first row for a status wins, so a later duplicate
// (572) is never reached.
constexpr std::array<_FWU_ERROR_MAP_ROW, ERROR_MAP_ROWS> ErrorMap{{
    {.fwStatus = 0, .fwuError = FWU_SUCCESS},
    {.fwStatus = 5, .fwuError = FWU_INVALID_IMAGE_LENGTH},
    {.fwStatus = 149, .fwuError = FWU_UPDATE_IN_PROGRESS},
    {.fwStatus = 513, .fwuError = FWU_INVALID_FW_IMAGE},
    {.fwStatus = 514, .fwuError = FWU_INTEGRITY_FAILURE},
    {.fwStatus = 515, .fwuError = FWU_SKU_MISMATCH},
    {.fwStatus = 516, .fwuError = FWU_VERSION_MISMATCH},
    {.fwStatus = 517, .fwuError = FWU_INTERNAL_ERROR},
    {.fwStatus = 518, .fwuError = FWU_NO_MEMORY},
    {.fwStatus = 519, .fwuError = FWU_AUDIT_POLICY},
    {.fwStatus = 520, .fwuError = FWU_FAULT_TOLERANT_PARTITION},
    {.fwStatus = 521, .fwuError = FWU_SAL_NOTIFICATION},
    {.fwStatus = 522, .fwuError = FWU_UPDATE_IN_PROGRESS_1},
    {.fwStatus = 523, .fwuError = FWU_UPDATE_IN_PROGRESS_2},
    {.fwStatus = 524, .fwuError = FWU_UPDATE_IN_PROGRESS_3},
    {.fwStatus = 525, .fwuError = FWU_UPDATE_IN_PROGRESS_4},
    {.fwStatus = 526, .fwuError = FWU_UPDATE_IN_PROGRESS_5},
    {.fwStatus = 527, .fwuError = FWU_UPDATE_IN_PROGRESS_6},
    {.fwStatus = 528, .fwuError = FWU_INVALID_FLASH_CODE_PARTITION},
    {.fwStatus = 529, .fwuError = FWU_INVALID_FLASH_NFT_PARTITION},
    {.fwStatus = 530, .fwuError = FWU_FW_INVALID_IMAGE_LENGTH},
    {.fwStatus = 531, .fwuError = FWU_NO_RESPONSE},
    {.fwStatus = 532, .fwuError = FWU_HOST_RESET_REQUIRED},
    {.fwStatus = 533, .fwuError = FWU_INVALID_GLUT},
    {.fwStatus = 534, .fwuError = FWU_OEM_ID_INCORRECT},
    {.fwStatus = 535, .fwuError = FWU_UPDATE_NOT_ALLOWED},
    {.fwStatus = 572, .fwuError = FWU_IMAGE_NOT_SUPPORTED},
    {.fwStatus = 536, .fwuError = FWU_FW_INTERNAL_ERROR},
    {.fwStatus = 537, .fwuError = FWU_DOWNGRADE_VETOED},
    {.fwStatus = 554, .fwuError = FWU_FW_WRITE_FILE},
    {.fwStatus = 555, .fwuError = FWU_FW_READ_FILE},
    {.fwStatus = 556, .fwuError = FWU_FW_DELETE_FILE},
    {.fwStatus = 557, .fwuError = FWU_PARTITION_LAYOUT_INCOMPATIBLE},
    {.fwStatus = 558, .fwuError = FWU_DOWNGRADE_DATA_MISMATCH},
    {.fwStatus = 559, .fwuError = FWU_LOCAL_UPDATE_DISABLED},
    {.fwStatus = 560, .fwuError = FWU_PASSWORD_MISMATCH},
    {.fwStatus = 561, .fwuError = FWU_PASSWORD_RETRIES_EXCEEDED},
    {.fwStatus = 562, .fwuError = FWU_PASSWORD_RETRIES_EXCEEDED},
    {.fwStatus = 563, .fwuError = FWU_UPV_MISMATCH},
    {.fwStatus = 564, .fwuError = FWU_INSTANCE_ID_UNEXPECTED},
    {.fwStatus = 565, .fwuError = FWU_FW_INFO_NOT_AVAILABLE},
    {.fwStatus = 566, .fwuError = FWU_IPU_FULL_UPDATE_NEEDED},
    {.fwStatus = 567, .fwuError = FWU_IPU_NAME_NOT_FOUND},
    {.fwStatus = 568, .fwuError = FWU_RESTORE_POINT_INVALID},
    {.fwStatus = 569, .fwuError = FWU_RESTORE_POINT_NOT_LATEST},
    {.fwStatus = 570, .fwuError = FWU_RESTORE_POINT_NOT_ALLOWED},
    {.fwStatus = 571, .fwuError = FWU_SVN_RESTRICTION},
    {.fwStatus = 572, .fwuError = FWU_VCN_RESTRICTION},
    {.fwStatus = 573, .fwuError = FWU_INVALID_SVN},
    {.fwStatus = 574, .fwuError = FWU_OUT_OF_SVN_RESOURCE},
    {.fwStatus = 575, .fwuError = FWU_RESTORE_IN_RECOVERY},
    {.fwStatus = 576, .fwuError = FWU_REJECTED_BY_POLICY},
    {.fwStatus = 577, .fwuError = FWU_INCOMPATIBLE_TOOL_USAGE},
    {.fwStatus = 578, .fwuError = FWU_CROSSPOINT_NOT_ALLOWED},
    {.fwStatus = 579, .fwuError = FWU_CROSSHOTFIX_NOT_ALLOWED},
    {.fwStatus = 580, .fwuError = FWU_FW_NOT_ELIGIBLE},
    {.fwStatus = 581, .fwuError = FWU_WRONG_UPDATE_OPERATION},
    {.fwStatus = 582, .fwuError = FWU_WRONG_UPDATE_IMAGE},
    {.fwStatus = 583, .fwuError = FWU_IFR_UPDATE_NOT_ALLOWED},
    {.fwStatus = 584, .fwuError = FWU_ROLLBACK_FAILURE},
    {.fwStatus = 767, .fwuError = FWU_UNKNOWN_ERROR},
}};

// Each message is a printf format whose only argument is the code. Rows must stay in ascending
// order of code, and a new row has to be inserted at its sorted place, or the build stops at the
// assertions below. Different codes may share one text, as the FWU_UPDATE_IN_PROGRESS variants do,
// but a code may not appear twice.
constexpr std::array<_FWU_ERROR_MESSAGE_ROW, ERROR_MESSAGE_MAP_ROWS> ErrorMessageMap{{
    {.code = FWU_DRIVER_LOAD_FAILED,
     .message = "\nError %d: Fail to load YRO device driver (PCI access for Windows)\nAbove error is often caused by "
                "one of below reasons:\nAdministrator privilege needed for running the tool\nZELM is in an error state "
                "causing YRO driver fail\nYRO driver is not installed\n"},
    {.code = FWU_VERSION_MISMATCH_AFTER_UPDATE,
     .message = "\nError %d: Update finished but version mismatch after the update\n"},
    {.code = FWU_NO_VERSION_AFTER_UPDATE,
     .message = "\nError %d: Cannot receive the current version from the firmware after update\n"},
    {.code = FWU_AUTHENTICATION_FAILED,
     .message = "\nError %d: Firmware update failed due to authentication failure\n"},
    {.code = FWU_REBOOT_REQUIRED,
     .message = "\nError %d: PLEASE REBOOT YOUR SYSTEM. Firmware update cannot be initiated without a reboot.\n"},
    {.code = FWU_SKU_MISMATCH,
     .message = "\nError %d: Firmware update operation not initiated due to a SKU mismatch\n"},
    {.code = FWU_VERSION_MISMATCH, .message = "\nError %d: Firmware update not initiated due to version mismatch\n"},
    {.code = FWU_INTEGRITY_FAILURE,
     .message = "\nError %d: Firmware update not initiated due to integrity failure or invalid FW image"},
    {.code = FWU_INTERNAL_ERROR, .message = "\nError %d: Firmware update failed due to an internal error\n"},
    {.code = FWU_UPDATE_IN_PROGRESS,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_NO_MEMORY, .message = "\nError %d: Firmware update tool failed due to insufficient memory\n"},
    {.code = FWU_RESTORE_POINT_FAILED, .message = "\nError %d: Restore point operation failed. \n"},
    {.code = FWU_INVALID_FW_IMAGE,
     .message = "\nError %d: Firmware update not initiated due to an invalid FW image \n"},
    {.code = FWU_FILE_OPEN_OR_READ,
     .message = "\nError %d: Firmware update not initiated due to file open or read failure\n"},
    {.code = FWU_CERTIFICATE_REJECTED,
     .message = "\nError %d: Firmware update qBRX communication failed, HTTP request failed: Certificate rejected\n"},
    {.code = FWU_INVALID_USAGE, .message = "\nError %d: Invalid usage\n"},
    {.code = FWU_INVALID_HOSTNAME,
     .message = "\nError %d: Firmware update not initiated due to invalid hostname specified\n"},
    {.code = FWU_TIMED_OUT,
     .message = "\nError %d: Update operation timed-out; cannot determine if the operation succeeded\n"},
    {.code = FWU_LOCAL_UPDATE_DISABLED,
     .message = "\nError %d: Firmware update cannot be initiated because Local Firmware update is disabled\n"},
    {.code = FWU_SECURE_UPDATE_DISABLED,
     .message = "\nError %d: Firmware update cannot be initiated because Secure FW update is disabled\n"},
    {.code = FWU_UNSUPPORTED_MESSAGE, .message = "\nError %d: Corva (R) ZELM Interface : Unsupported message type\n"},
    {.code = FWU_NO_UPDATE_HAPPENING, .message = "\nError %d: No Firmware update is happening\n"},
    {.code = FWU_NO_RESPONSE, .message = "\nError %d: Platform did not respond to update request.\n"},
    {.code = FWU_LAST_STATUS_FAILED, .message = "\nError %d: Failed to receive last update status from the firmware\n"},
    {.code = FWU_GET_PARAMS_FAILED,
     .message = "\nError %d: Firmware update tool failed to get the firmware parameters\n"},
    {.code = FWU_BUFFER_TOO_SMALL, .message = "\nError %d: Buffer too small\n"},
    {.code = FWU_WSMAN_NOT_SUPPORTED,
     .message = "\nError %d: Firmware update qBRX communication failed, WSMAN not supported\n"},
    {.code = FWU_UNSUPPORTED_OS, .message = "\nError %d: Unsupported Operating System\n"},
    {.code = FWU_UPDATE_FAILED, .message = "\nError %d: FW Update Failed.\n"},
    {.code = FWU_CONNECTION_LOST, .message = "Vobi connection lost during FW Update process.\n"},
    {.code = FWU_UNSUPPORTED_PLATFORM, .message = "\nError %d: Unknown or Unsupported Platform\n"},
    {.code = FWU_OEM_ID_VERIFICATION_FAILED, .message = "\nError %d: OEM ID verification failed.\n"},
    {.code = FWU_OEM_ID_INCORRECT,
     .message = "\nError %d: Firmware update cannot be initiated because the OEM ID provided is incorrect\n"},
    {.code = FWU_INVALID_IMAGE_LENGTH,
     .message = "\nError %d: Firmware update not initiated due to invalid image length\n"},
    {.code = FWU_NO_GLOBAL_BUFFER,
     .message = "\nError %d: Firmware update not initiated due to an unavailable global buffer\n"},
    {.code = FWU_INVALID_FW_PARAMETERS,
     .message = "\nError %d: Firmware update not initiated due to invalid firmware parameters\n"},
    {.code = FWU_INTERNAL_ERROR_2, .message = "\nError %d: Firmware update failed due to an internal error\n"},
    {.code = FWU_CLIENT_NOT_READY,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware Update client is not ready to "
                "perform an update.\n"},
    {.code = FWU_INVALID_BRX_MODE, .message = "\nError %d: Invalid BRX Mode.\n"},
    {.code = FWU_INVALID_MESSAGE_LENGTH, .message = "\nError %d: Invalid message length. \n"},
    {.code = FWU_RESTORE_POINT_IMAGE_FAILURE, .message = "\nError %d: Restore Point Image Failure. \n"},
    {.code = FWU_FILE_WRITE_ERROR, .message = "\nError %d: Encountered error writing to file.\n"},
    {.code = FWU_GET_BLIST_ERROR, .message = "\nError %d: Get blist error. \n"},
    {.code = FWU_VERSION_HISTORY_CHECK,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware failed  on image version "
                "history check.\n"},
    {.code = FWU_DISPLAY_FW_VERSION_FAILED, .message = "\nError %d: Display FW Version failed.\n"},
    {.code = FWU_IMAGE_NOT_SUPPORTED, .message = "\nError %d: The image provided is not supported by the platform.\n"},
    {.code = FWU_FW_INTERNAL_ERROR, .message = "\nError %d: Internal Error.\n"},
    {.code = FWU_DOWNGRADE_VETOED, .message = "\nError %d: Update downgrade vetoed.\n"},
    {.code = FWU_FW_WRITE_FILE,
     .message =
         "\nError %d: Firmware update failed due to an internal error\nFirmware failed with write file issue.\n"},
    {.code = FWU_FW_READ_FILE,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware failed with read file issue.\n"},
    {.code = FWU_FW_DELETE_FILE,
     .message =
         "\nError %d: Firmware update failed due to an internal error\nFirmware failed with delete file issue.\n"},
    {.code = FWU_PARTITION_LAYOUT_INCOMPATIBLE, .message = "\nError %d: Partition layout NOT compatible.\n"},
    {.code = FWU_DOWNGRADE_DATA_MISMATCH, .message = "\nError %d: Downgrade NOT allowed, data mismatched.\n"},
    {.code = FWU_PASSWORD_MISMATCH, .message = "\nError %d: Password did not match.\n"},
    {.code = FWU_PASSWORD_RETRIES_EXCEEDED, .message = "\nError %d: Password exceeded maximum number of retries.\n"},
    {.code = FWU_PASSWORD_NOT_PROVIDED, .message = "\nError %d: Password Not provided when required.\n"},
    {.code = FWU_POLLING_FAILED, .message = "\nError %d: Polling for FW Update Failed.\n"},
    {.code = FWU_FILE_EXISTS, .message = "\nError %d: File already exists. \n"},
    {.code = FWU_INVALID_FILE, .message = "\nError %d: Invalid File. \n"},
    {.code = FWU_SAME_VERSION_NOT_ALLOWED,
     .message = "\nError %d: Invalid usage, -allowsv switch required to update the same version firmware\n"},
    {.code = FWU_AUDIT_POLICY,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware returns Audit policy error, "
                "Please try after ZELM-reset or re-flashing the ZELM image.\n"},
    {.code = FWU_FAULT_TOLERANT_PARTITION,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware failed to create fault tolerant "
                "partition, Please try after ZELM-reset or re-flashing the ZELM image.\n"},
    {.code = FWU_SAL_NOTIFICATION,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware returns SAL notification error, "
                "Please try after ZELM-reset or re-flashing the ZELM image.\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_1,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_2,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_3,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_4,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_5,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_UPDATE_IN_PROGRESS_6,
     .message =
         "\nError %d: Firmware Update operation not initiated because a firmware update is already in progress\n"},
    {.code = FWU_INVALID_FLASH_CODE_PARTITION,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware returns invalid flash code "
                "partition.\n"},
    {.code = FWU_INVALID_FLASH_NFT_PARTITION,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware returns invalid flash NFT "
                "partition.\n"},
    {.code = FWU_FW_INVALID_IMAGE_LENGTH,
     .message =
         "\nError %d: Firmware update failed due to an internal error\nFirmware returns invalid image length.\n"},
    {.code = FWU_HOST_RESET_REQUIRED, .message = "\nError %d: Host reset required. \n"},
    {.code = FWU_INVALID_GLUT,
     .message = "\nError %d: Firmware update failed due to an internal error\nFirmware returns invalid GLUT.\n"},
    {.code = FWU_GET_PARTITION_ATTRIBUTE_FAILED, .message = "\nError %d: Get Partition Attribute Failure. \n"},
    {.code = FWU_GET_UPDATE_INFO_STATUS_FAILED, .message = "\nError %d: Get Update Info Status Failure. \n"},
    {.code = FWU_CANNOT_READ_FILE_VERSION,
     .message = "\nError %d: Unable to read FW version from file. Please verify the update image used.\n"},
    {.code = FWU_TOOL_NOT_COMPATIBLE,
     .message =
         "\nError %d: This version of the Corva (R) FW Update Tool is not compatible with the current platform.\n"},
    {.code = FWU_BUFFER_COPY_FAILED, .message = "\nError %d: Buffer Copy Failure. \n"},
    {.code = FWU_INVALID_PARTITION_ID, .message = "\nError %d: Invalid Partition ID. Try BYMT, PHUV or ZOQC\n"},
    {.code = FWU_RESTORE_POINT_FAILED_2, .message = "\nError %d: Restore point operation failed. \n"},
    {.code = FWU_UPDATE_NOT_ALLOWED,
     .message = "\nError %d: FW update/downgrade is not allowed to the supplied FW image. \n"},
    {.code = FWU_SVN_RESTRICTION, .message = "\nError %d: FW downgrade is not allowed due to SVN restrication. \n"},
    {.code = FWU_INVALID_POINTER, .message = "\nError %d: Invalid pointer. \n"},
    {.code = FWU_UPV_MISMATCH, .message = "\nError %d: UPV version is mismatched. \n"},
    {.code = FWU_INSTANCE_ID_UNEXPECTED, .message = "\nError %d: Instance ID is not expected ID. \n"},
    {.code = FWU_FW_INFO_NOT_AVAILABLE, .message = "\nError %d: FW info not available. \n"},
    {.code = FWU_IPU_FULL_UPDATE_NEEDED, .message = "\nError %d: Rejected, IPU full update needed. \n"},
    {.code = FWU_IPU_NAME_NOT_FOUND, .message = "\nError %d: IPU name ID was not found. \n"},
    {.code = FWU_RESTORE_POINT_INVALID, .message = "\nError %d: Restore point is invalid. \n"},
    {.code = FWU_RESTORE_POINT_NOT_LATEST, .message = "\nError %d: Restore point is valid but not the latest. \n"},
    {.code = FWU_RESTORE_POINT_NOT_ALLOWED, .message = "\nError %d: Restore point operation is not allowed. \n"},
    {.code = FWU_VCN_RESTRICTION, .message = "\nError %d: Dwongrade is not allowed, VCN restriction. \n"},
    {.code = FWU_INVALID_SVN, .message = "\nError %d: Invalid SVN. \n"},
    {.code = FWU_OUT_OF_SVN_RESOURCE, .message = "\nError %d: Out of SVN resource. \n"},
    {.code = FWU_RESTORE_IN_RECOVERY, .message = "\nError %d: Reject restore point request flash in recovery. \n"},
    {.code = FWU_REJECTED_BY_POLICY, .message = "\nError %d: Rejested by update policy. \n"},
    {.code = FWU_INCOMPATIBLE_TOOL_USAGE, .message = "\nError %d: Rejected, incompatible tool usage. \n"},
    {.code = FWU_CROSSPOINT_NOT_ALLOWED, .message = "\nError %d: Rejected, crosspoint update not allowed. \n"},
    {.code = FWU_CROSSHOTFIX_NOT_ALLOWED, .message = "\nError %d: Rejected, crosshotfix update not allowed. \n"},
    {.code = FWU_FW_NOT_ELIGIBLE, .message = "\nError %d: Rejected, current fw is not eligible for update. \n"},
    {.code = FWU_WRONG_UPDATE_OPERATION, .message = "\nError %d: Rejected, wrong update operation. \n"},
    {.code = FWU_WRONG_UPDATE_IMAGE, .message = "\nError %d: Rejected, wrong update image found. \n"},
    {.code = FWU_IFR_UPDATE_NOT_ALLOWED, .message = "\nError %d: Rejected, IFR update not allowed. \n"},
    {.code = FWU_ROLLBACK_FAILURE, .message = "\nError %d: Failure occurred during rollback. \n"},
    {.code = FWU_RESTORE_POINT_OPERATION_FAILED, .message = "\nError %d: Restore point operation failed. \n"},
    {.code = FWU_POWER_SOURCE_UNKNOWN, .message = "\nError %d: Failed to detect power source. \n"},
    {.code = FWU_DISPLAY_PARTITION_VERSION_FAILED, .message = "\nError %d: Display Partition Version failed. \n"},
    {.code = FWU_BINARY_NOT_PRESENT, .message = "\nError %d: Binary is not present. \n"},
    {.code = FWU_UNEXPECTED_SKU, .message = "\nError %d: Unexpected SKU type. \n"},
    {.code = FWU_GET_PLATFORM_TYPE_FAILED, .message = "\nError %d: Get Platform Type Failure. \n"},
    {.code = FWU_UNKNOWN_ERROR, .message = "\nError %d: Unknown error code. \n"},
}};

namespace {

// Being constexpr, this serves both the compile-time table check and the run-time choice in
// DisplayTextForReturnErrorCode. It looks for the literal characters "%d" and nothing else, so a
// message using another integer conversion such as "%u" would count as having no code argument.
constexpr bool HasCodeArgument(std::string_view message) {
    return message.find("%d") != std::string_view::npos;
}

// Walks the table once at compile time and stops at the first row that breaks a rule. It confirms
// that the code argument is present but does not count conversions, so a new message must itself
// keep to a single "%d" and no other conversion, because just one argument is passed when it is
// printed.
constexpr bool MessagesAreWellFormed() {
    // If ERROR_MESSAGE_MAP_ROWS were larger than the number of rows written, the leftover rows
    // would be zero-filled and fail these checks. Too many rows would not compile at all.
    for (size_t i = 0; i < ErrorMessageMap.size(); ++i) {
        const std::string_view message = ErrorMessageMap[i].message;
        // Only the lost-connection text goes without the code.
        const bool expectCode = ErrorMessageMap[i].code != static_cast<int32_t>(FWU_CONNECTION_LOST);
        // Fails in both directions: a normal message that lacks the code, and a lost-connection
        // message that has gained one.
        if (HasCodeArgument(message) != expectCode) return false;
        // The fixed prefix puts the code at the start of the text and on a new line, so "%d" in
        // the wrong position is refused even though the previous test passes it.
        if (expectCode && !message.starts_with("\nError %d: ")) return false;
        // The codes ascend, so each appears once.
        if (i > 0 && ErrorMessageMap[i - 1].code >= ErrorMessageMap[i].code) return false;
    }
    return true;
}

// For each row of ErrorMap, searches the message table for the code it maps to. The quadratic cost
// is paid by the compiler, not at run time.
constexpr bool EveryMappedCodeHasAMessage() {
    return std::all_of(ErrorMap.begin(), ErrorMap.end(), [](const _FWU_ERROR_MAP_ROW& row) {
        // Success needs no error text, so a row that maps to 0 is exempt. Without this, the row
        // for status 0 would fail the check, as the message table has no entry for FWU_SUCCESS.
        return row.fwuError == 0 ||
               std::any_of(ErrorMessageMap.begin(), ErrorMessageMap.end(),
                           [&](const _FWU_ERROR_MESSAGE_ROW& m) { return m.code == row.fwuError; });
    });
}

// Both checks run during compilation, so a misplaced, duplicated or badly formatted row is
// reported as a build error instead of as a wrong message to the user.
static_assert(MessagesAreWellFormed());
// Without this rule a firmware status could translate to a code whose lookup ends in
// UNKNOWN_ERROR_MESSAGE, hiding a cause that was known.
static_assert(EveryMappedCodeHasAMessage());

}  // namespace

// Maps a status reported by the firmware to the tool's code by a linear search from the top. For
// example, 514 gives FWU_INTEGRITY_FAILURE, 561 and 562 both give FWU_PASSWORD_RETRIES_EXCEEDED,
// and 572 gives FWU_IMAGE_NOT_SUPPORTED because that row stands before the other one with the same
// status.
uint32_t FromQarToFwuErrorCode(int32_t status) {
    const auto row = std::find_if(ErrorMap.begin(), ErrorMap.end(),
                                  [status](const _FWU_ERROR_MAP_ROW& r) { return r.fwStatus == status; });
    // A status with no row, such as 600, becomes FWU_UNKNOWN_ERROR and not success, so a new
    // firmware failure is still seen as a failure.
    return row == ErrorMap.end() ? FWU_UNKNOWN_ERROR : static_cast<uint32_t>(row->fwuError);
}

// Returns a format string, not finished text: the caller has to supply the code for "%d", as
// DisplayTextForReturnErrorCode does. The texts in the table are constants with static lifetime,
// so the pointer stays valid and must not be freed.
const char* FromFwuErrorCodeToErrorMsg(int32_t code) {
    const auto row = std::find_if(ErrorMessageMap.begin(), ErrorMessageMap.end(),
                                  [code](const _FWU_ERROR_MESSAGE_ROW& r) { return r.code == code; });
    // The fallback also covers FWU_SUCCESS, which has no row, so callers should ask for a text
    // only after an actual error.
    return row == ErrorMessageMap.end() ? UNKNOWN_ERROR_MESSAGE : row->message;
}

// Looks up the text for a code and prints it at error level. FWU_SKU_MISMATCH, for instance, comes
// out as "Error 8704: Firmware update operation not initiated due to a SKU mismatch".
void DisplayTextForReturnErrorCode(uint32_t code) {
    const char* message = FromFwuErrorCodeToErrorMsg(static_cast<int32_t>(code));
    // The format is tested before use because the argument list must match it: the lost-connection
    // text takes no code, and the fallback text is not covered by the compile-time checks.
    if (HasCodeArgument(message)) {
        // Every message is one of the table's own constant formats.
        TextOutput(MSG_ERROR, message, static_cast<int>(code));
    } else {
        // Passing the text as an argument to "%s" prints it literally, so a percent sign in it
        // could not be taken for a conversion.
        TextOutput(MSG_ERROR, "%s", message);
    }
}

// Ends the process with the first known cause. If a policy check left FWU_SKU_MISMATCH in
// g_fwuError and the caller passes FWU_INTERNAL_ERROR, the SKU code is the one reported. std::exit
// does not return and does not destroy local objects of the calling functions, so whatever depends
// on their destructors has to be finished beforehand.
void progExit(uint32_t code) {
    // Only an empty slot is filled, which keeps a later and more general code from replacing the
    // specific one recorded earlier.
    if (g_fwuError == 0) g_fwuError = code;
    // The exit status is whatever SetZelmToolErrorEnvironmentVar returns for the recorded error,
    // not necessarily the error itself.
    std::exit(static_cast<int>(SetZelmToolErrorEnvironmentVar(g_fwuError)));
}

// ---- update policy ----------------------------------------------------------------

namespace {

// Stores and returns a status in one step, so the return value and g_fwuError cannot differ. It
// stores success as well, which clears an error left by an earlier operation.
uint32_t SetResult(uint32_t status) {
    g_fwuError = status;
    return status;
}

// The platform's SKU class in the high nibble of platform-type byte 2.
constexpr uint8_t kSkuClassFlagged = 1;
// Index into the four bytes filled by GetPlatformType; CheckPolicyBuffer shifts that byte right by
// four to drop its low nibble.
constexpr size_t kSkuClassByte = 2;

// The partition whose manifest decides: the first "GOLX" of a full image's
// table, else the start of the file.
uint32_t PolicyBase(const uint8_t* image, uint32_t length, uint32_t imageType, uint32_t* base) {
    *base = 0;
    // Only a full image carries the partition table searched below. The caller has already refused
    // IMAGE_TYPE_OTHER, so the remaining kinds are read from offset 0.
    if (imageType != IMAGE_TYPE_FULL) return FWU_SUCCESS;
    uint32_t end = 0;
    // The parser demands an output for the end position, but only the table it leaves in g_dwqt
    // matters here. That table is read only after the parser has reported success.
    const uint32_t status = ParsingImageForDWQ(image, length, &end);
    // This status belongs to the parser and is not a code meant for the user, so it is translated,
    // while other failures pass through unchanged.
    if (status == PARSE_NO_PARTITION_TABLE) return FWU_INVALID_FILE;
    if (status != FWU_SUCCESS) return status;
    for (const _DWQ_ENTRY& entry : g_dwqt->entries) {
        // Stopping at the first match settles which entry counts if the tag occurs more than once.
        // If no entry matches, base keeps its 0 and the result is still success, leaving the
        // manifest read to accept or refuse that position.
        if (entry.tag == PARTITION_TAG_GOLX) {
            *base = entry.offset;
            break;
        }
    }
    return FWU_SUCCESS;
}

// The facts about an image that the policy compares with the platform. ReadImageIdentity fills it
// completely only when it returns success, so it must not be used after a failure.
struct ImageIdentity {
    // Compared with g_ver to tell an upgrade from a downgrade or the same version.
    _FWU_VERSION version;
    // Compared with g_DataFormatVersion. It is 0 when the image has no partition-info record,
    // which can never count as newer than the running format.
    uint32_t dataFormat;
    // Has to agree with the platform's SKU class in both directions: set for the flagged class,
    // clear for the others.
    bool skuFlag;
};

// The manifest at `base` with its SKU record; none gives 8704.
uint32_t ReadImageIdentity(const uint8_t* image, uint32_t length, uint32_t base, ImageIdentity* identity) {
    // The area's manifest and extensions members are offsets from the start of the image, not from
    // base, so they can be used directly with the span over the whole file.
    _MANIFEST_AREA area{};
    // Whatever the reason for which no manifest area is found, the caller sees a SKU mismatch; the
    // original status is dropped.
    if (GetManifestArea(image, length, base, &area) != FWU_SUCCESS) return FWU_SKU_MISMATCH;
    const std::span<const uint8_t> bytes(image, length);
    const uint8_t* records = image + area.extensions;
    // Fields past a short record are still read, but never past the image.
    const auto field = [&](const uint8_t* record, size_t at) {
        // Turns a record pointer back into an offset within the image, so that the read is checked
        // against the image's end. With extensions at 1024, a record 32 bytes into them and a
        // field at 4, the result is 1060.
        return size_t{area.extensions} + static_cast<size_t>(record - records) + at;
    };
    // The search is limited to extensionsLength, so a record of the same type elsewhere in the
    // image is not picked up.
    const uint8_t* sku = FindExtension(records, area.extensionsLength, EXTENSION_TYPE_SKU);
    const auto skuFlag = sku != nullptr ? le::Read<uint8_t>(bytes, field(sku, EXT12_SKU_FLAG_OFFSET)) : std::nullopt;
    // An absent record and a flag byte beyond the end of the image both leave the optional empty.
    // Neither may be read as "flag clear", since that would let the image match an unflagged
    // platform.
    if (!skuFlag) return FWU_SKU_MISMATCH;
    identity->skuFlag = (*skuFlag & EXT12_SKU_FLAG) != 0;

    // A checked manifest lies whole within the image.
    const size_t version = size_t{area.manifest} + MN2_VERSION_OFFSET;
    // The version is four consecutive little-endian 16-bit numbers, at 0, 2, 4 and 6 bytes from
    // the version offset, in the order major, minor, hotfix, build.
    identity->version = _FWU_VERSION{.major = le::Read16Or(bytes, version),
                                     .minor = le::Read16Or(bytes, version + 2),
                                     .hotfix = le::Read16Or(bytes, version + 4),
                                     .build = le::Read16Or(bytes, version + 6)};
    // Unlike the SKU record, this one is optional: without it the format is taken as 0 and the
    // read still succeeds. An older image then counts as a plain downgrade only if the running
    // data format is 0 too.
    const uint8_t* info = FindExtension(records, area.extensionsLength, EXTENSION_TYPE_PARTITION_INFO);
    identity->dataFormat = info != nullptr ? le::Read32Or(bytes, field(info, EXT3_DATA_FORMAT_OFFSET)) : 0;
    return FWU_SUCCESS;
}

}  // namespace

// The sign of the result gives the order: negative if a is older, 0 if equal, positive if a is
// newer. A null argument returns an error code in the same integer, which can't be told from an
// ordering, so callers should pass valid pointers, as CheckPolicyBuffer does.
int32_t VersionCompare(const _FWU_VERSION* a, const _FWU_VERSION* b) {
    if (a == nullptr || b == nullptr) return static_cast<int32_t>(FWU_NO_MEMORY);
    // The order of the elements sets their weight, from major down to build. Swapping two of them
    // would change which version counts as newer.
    const std::array<uint16_t, 4> left = {a->major, a->minor, a->hotfix, a->build};
    const std::array<uint16_t, 4> right = {b->major, b->minor, b->hotfix, b->build};
    for (size_t i = 0; i < left.size(); ++i) {
        // The first differing part decides and the rest is ignored: 15.0.10.1447 against
        // 15.0.30.1000 gives 10 - 30 = -20, although its build is higher. Widening to 32 bits
        // first keeps the sign, as the difference lies between -65535 and 65535.
        if (left[i] != right[i]) return static_cast<int32_t>(left[i]) - static_cast<int32_t>(right[i]);
    }
    return 0;
}

// Checks run from the image alone, to the platform, to the comparison of the two, and the first
// failure ends them. imageVersion is written only once the SKU matches, and type only after that,
// so neither output may be relied on after an earlier error. Two refusals, a downgrade across data
// formats and an unpermitted same version, do set type along with their error.
uint32_t CheckPolicyBuffer(const uint8_t* image, uint32_t length, uint32_t allowSameVersion, uint32_t* type,
                           _FWU_VERSION* imageVersion) {
    // Tested first, because both pointers are written without another check further down.
    if (type == nullptr || imageVersion == nullptr) return SetResult(FWU_INVALID_POINTER);
    uint32_t imageType = IMAGE_TYPE_OTHER;
    if (const uint32_t status = DetermineImageType(image, length, &imageType); status != FWU_SUCCESS) {
        return SetResult(status);
    }
    // Recognition can succeed and still find no known kind of image. Refusing it here is what
    // allows PolicyBase to treat everything that is not a full image as starting with its
    // manifest.
    if (imageType == IMAGE_TYPE_OTHER) return SetResult(FWU_INVALID_FILE);

    uint8_t platformType[4] = {};
    // This request has to come before the connection check below, because it closes the connection
    // that the check restores.
    if (const uint32_t status = GetPlatformType(platformType); status != FWU_SUCCESS) return SetResult(status);
    // Keeps just the high nibble: a byte of 0x1A gives class 1, the flagged one, whatever its low
    // nibble holds.
    const auto skuClass = static_cast<uint8_t>(platformType[kSkuClassByte] >> 4);

    // The platform-type request closed the connection; reopening it reads
    // the running version and data format afresh.
    if (fwuclt.connected == 0 && (_initializeVOBI(VOBI_CLIENT_UPDATE, &fwuclt) == 0 || _getParamsFromVOBI() == 0)) {
        // Either helper signals failure by returning 0, and the short circuit skips reading
        // parameters when the connection could not be opened. The reason is taken from g_fwuError
        // because the return values don't carry it.
        return SetResult(g_fwuError);
    }

    uint32_t base = 0;
    if (const uint32_t status = PolicyBase(image, length, imageType, &base); status != FWU_SUCCESS) {
        return SetResult(status);
    }
    ImageIdentity identity{};
    if (const uint32_t status = ReadImageIdentity(image, length, base, &identity); status != FWU_SUCCESS) {
        return SetResult(status);
    }
    // Compares two truth values, so a mismatch in either direction is refused. A flagged image on
    // class 0 fails, as does an unflagged one on class 1, while an unflagged image on class 2
    // passes.
    if (identity.skuFlag != (skuClass == kSkuClassFlagged)) return SetResult(FWU_SKU_MISMATCH);
    *imageVersion = identity.version;

    // The image is the left operand, so a negative result means that it is older than the running
    // firmware.
    const int32_t difference = VersionCompare(&identity.version, &g_ver);
    if (difference < 0) {
        // An older image is accepted only when its data format equals the running one; a lower or
        // a higher format both lead to the mismatch below. Success here still means a downgrade,
        // which EvaluateUpdateType asks the user to confirm.
        if (identity.dataFormat == g_DataFormatVersion) {
            *type = UPDATE_TYPE_DOWNGRADE;
            return SetResult(FWU_SUCCESS);
        }
        *type = UPDATE_TYPE_DOWNGRADE_NEW_FORMAT;
        // The type is set before this error is returned, so a caller can tell this refusal from
        // other failures. EvaluateUpdateType answers 0 for it without a prompt.
        return SetResult(FWU_DOWNGRADE_DATA_MISMATCH);
    }
    *type = UPDATE_TYPE_UPGRADE;
    // Tested before the equal-version case, so an image with the running version but a newer data
    // format is reported as a newer format and does not need allowSameVersion. An image with a
    // newer version and the same or a lower format stays a plain upgrade.
    if (identity.dataFormat > g_DataFormatVersion) {
        *type = UPDATE_TYPE_NEWER_DATA_FORMAT;
    } else if (difference == 0) {
        // The version is known to be equal here and its data format is not newer, so the update
        // needs the caller's explicit permission.
        if (allowSameVersion == 0) {
            *type = UPDATE_TYPE_SAME_VERSION_REFUSED;
            return SetResult(FWU_SAME_VERSION_NOT_ALLOWED);
        }
        *type = UPDATE_TYPE_SAME_VERSION;
    }
    return SetResult(FWU_SUCCESS);
}

// Reads the file into memory and hands it to CheckPolicyBuffer, whose rules for type and
// imageVersion apply here too. If the file cannot be loaded, neither output is touched.
uint32_t CheckPolicy(const char* path, uint32_t allowSameVersion, uint32_t* type, _FWU_VERSION* imageVersion) {
    uint8_t* raw = nullptr;
    uint32_t length = 0;
    if (const uint32_t status = CopyFileToBuffer(path, &raw, &length); status != FWU_SUCCESS) {
        return SetResult(status);
    }
    // Takes ownership right after loading, so the buffer is released with FreeMemory on each way
    // out of the check. Nothing that points into the image may be kept past this function; the
    // version is handed out as a copy.
    const std::unique_ptr<uint8_t, decltype(&FreeMemory)> image(raw, &FreeMemory);
    return CheckPolicyBuffer(image.get(), length, allowSameVersion, type, imageVersion);
}

// Returns 1 for yes and 0 for anything else. It prints no question itself, so the caller writes
// the prompt first.
uint32_t HandleYesNoPrompt() {
    if (gNoPrompt != 0) {
        // Writes the assumed answer after the caller's question, so the output reads as if the
        // user had replied. No input is consumed in this mode.
        TextOutput(MSG_INFO, "Y \n");
        return 1;
    }
    // One non-blank character, blanks and line ends before it skipped; what
    // follows it stays for the next prompt.
    std::array<char, 128> answer{};
    // Kept as an int because EOF has to stay distinct from every character; the loop and the
    // assignment below both test for it before converting. For the input blank, newline, Y, the
    // loop drops the first two and keeps Y. At end of input the zeroed array is left as an empty
    // string, so Compare still gets terminated text.
    int c = machine::ReadInputChar();
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0) c = machine::ReadInputChar();
    if (c != EOF) answer[0] = static_cast<char>(c);
    // A null argument flushes all open output streams, so text still buffered appears before the
    // program goes on.
    std::fflush(nullptr);
    return Compare(answer.data(), "Y") == 0 ? 1 : 0;
}

// Turns the type set by CheckPolicyBuffer into 1 to go on or 0 to stop. It does not change
// g_fwuError, so a cancelled prompt records no error and the caller has to act on the 0 itself.
uint32_t EvaluateUpdateType(uint32_t type) {
    switch (type) {
        case UPDATE_TYPE_DOWNGRADE:
            TextOutput(MSG_INFO, "\nAre you sure you want to perform a Firmware Downgrade? (Y/N): ");
            if (HandleYesNoPrompt() == 0) {
                TextOutput(MSG_INFO, "\nFirmware Downgrade will NOT proceed. Request cancelled by user. \n");
                return 0;
            }
            return 1;
        // The policy check reports success for this type, so this prompt is the only point at
        // which the user can stop a move to a newer data format.
        case UPDATE_TYPE_NEWER_DATA_FORMAT:
            TextOutput(MSG_INFO, "\nAre you sure you want continue with Firmware Update? (Y/N): ");
            if (HandleYesNoPrompt() == 0) {
                TextOutput(MSG_INFO, "\nFirmware Update will NOT proceed. Request cancelled by user. \n");
                return 0;
            }
            return 1;
        // The policy check has already returned an error for these two types, so no question is
        // asked: the user's consent could not override the refusal.
        case UPDATE_TYPE_DOWNGRADE_NEW_FORMAT:
        case UPDATE_TYPE_SAME_VERSION_REFUSED:
            return 0;
        // Reached by a plain upgrade and by a same-version update already permitted through
        // allowSameVersion. An unlisted value also goes ahead, so a new update type that needs
        // consent or refusal must get its own case here.
        default:
            return 1;
    }
}
