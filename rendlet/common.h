// The update tool's status codes: its own numbering from 8193 with a message
// for each, the map from firmware statuses to these codes, the current error
// and the one exit of every failing path; and the policy that decides whether
// an image may be sent in a full update and what kind of update it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/fwu_messages.h"

// ---- tool codes -------------------------------------------------------------
inline constexpr uint32_t FWU_SUCCESS = 0;
inline constexpr uint32_t FWU_DRIVER_LOAD_FAILED = 8193;  // also: update client connection failed
inline constexpr uint32_t FWU_VERSION_MISMATCH_AFTER_UPDATE = 8199;
inline constexpr uint32_t FWU_NO_VERSION_AFTER_UPDATE = 8204;
inline constexpr uint32_t FWU_AUTHENTICATION_FAILED = 8213;
inline constexpr uint32_t FWU_REBOOT_REQUIRED = 8703;
inline constexpr uint32_t FWU_SKU_MISMATCH = 8704;
inline constexpr uint32_t FWU_VERSION_MISMATCH = 8705;
inline constexpr uint32_t FWU_INTEGRITY_FAILURE = 8706;
inline constexpr uint32_t FWU_INTERNAL_ERROR = 8707;  // also: no valid partition where one was expected
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS = 8708;
inline constexpr uint32_t FWU_NO_MEMORY = 8710;
inline constexpr uint32_t FWU_RESTORE_POINT_FAILED = 8712;
inline constexpr uint32_t FWU_INVALID_FW_IMAGE = 8713;
inline constexpr uint32_t FWU_FILE_OPEN_OR_READ = 8714;
inline constexpr uint32_t FWU_CERTIFICATE_REJECTED = 8715;
inline constexpr uint32_t FWU_INVALID_USAGE = 8716;
inline constexpr uint32_t FWU_INVALID_HOSTNAME = 8717;
inline constexpr uint32_t FWU_TIMED_OUT = 8718;
inline constexpr uint32_t FWU_LOCAL_UPDATE_DISABLED = 8719;
inline constexpr uint32_t FWU_SECURE_UPDATE_DISABLED = 8720;
inline constexpr uint32_t FWU_UNSUPPORTED_MESSAGE = 8722;
inline constexpr uint32_t FWU_NO_UPDATE_HAPPENING = 8723;
inline constexpr uint32_t FWU_NO_RESPONSE = 8724;
inline constexpr uint32_t FWU_LAST_STATUS_FAILED = 8725;
inline constexpr uint32_t FWU_GET_PARAMS_FAILED = 8727;
inline constexpr uint32_t FWU_BUFFER_TOO_SMALL = 8728;
inline constexpr uint32_t FWU_WSMAN_NOT_SUPPORTED = 8734;
inline constexpr uint32_t FWU_UNSUPPORTED_OS = 8740;
inline constexpr uint32_t FWU_UPDATE_FAILED = 8741;  // also: an order position without an item
inline constexpr uint32_t FWU_CONNECTION_LOST = 8742;
inline constexpr uint32_t FWU_UNSUPPORTED_PLATFORM = 8743;
inline constexpr uint32_t FWU_OEM_ID_VERIFICATION_FAILED = 8744;
inline constexpr uint32_t FWU_OEM_ID_INCORRECT = 8745;
inline constexpr uint32_t FWU_INVALID_IMAGE_LENGTH = 8746;
inline constexpr uint32_t FWU_NO_GLOBAL_BUFFER = 8747;
inline constexpr uint32_t FWU_INVALID_FW_PARAMETERS = 8748;
inline constexpr uint32_t FWU_INTERNAL_ERROR_2 = 8749;
inline constexpr uint32_t FWU_CLIENT_NOT_READY = 8750;
inline constexpr uint32_t FWU_INVALID_BRX_MODE = 8751;
inline constexpr uint32_t FWU_INVALID_MESSAGE_LENGTH = 8752;
inline constexpr uint32_t FWU_RESTORE_POINT_IMAGE_FAILURE = 8753;
inline constexpr uint32_t FWU_FILE_WRITE_ERROR = 8754;
inline constexpr uint32_t FWU_GET_BLIST_ERROR = 8755;
inline constexpr uint32_t FWU_VERSION_HISTORY_CHECK = 8756;
inline constexpr uint32_t FWU_DISPLAY_FW_VERSION_FAILED = 8757;
inline constexpr uint32_t FWU_IMAGE_NOT_SUPPORTED = 8758;
inline constexpr uint32_t FWU_FW_INTERNAL_ERROR = 8759;
inline constexpr uint32_t FWU_DOWNGRADE_VETOED = 8760;
inline constexpr uint32_t FWU_FW_WRITE_FILE = 8761;
inline constexpr uint32_t FWU_FW_READ_FILE = 8762;  // also: a short read of an image file
inline constexpr uint32_t FWU_FW_DELETE_FILE = 8763;
inline constexpr uint32_t FWU_PARTITION_LAYOUT_INCOMPATIBLE = 8764;
inline constexpr uint32_t FWU_DOWNGRADE_DATA_MISMATCH = 8765;
inline constexpr uint32_t FWU_PASSWORD_MISMATCH = 8766;
inline constexpr uint32_t FWU_PASSWORD_RETRIES_EXCEEDED = 8767;
inline constexpr uint32_t FWU_PASSWORD_NOT_PROVIDED = 8768;
inline constexpr uint32_t FWU_POLLING_FAILED = 8769;
inline constexpr uint32_t FWU_FILE_EXISTS = 8770;
inline constexpr uint32_t FWU_INVALID_FILE = 8771;
inline constexpr uint32_t FWU_SAME_VERSION_NOT_ALLOWED = 8772;
inline constexpr uint32_t FWU_AUDIT_POLICY = 8773;
inline constexpr uint32_t FWU_FAULT_TOLERANT_PARTITION = 8774;
inline constexpr uint32_t FWU_SAL_NOTIFICATION = 8775;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_1 = 8776;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_2 = 8777;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_3 = 8778;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_4 = 8779;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_5 = 8780;
inline constexpr uint32_t FWU_UPDATE_IN_PROGRESS_6 = 8781;
inline constexpr uint32_t FWU_INVALID_FLASH_CODE_PARTITION = 8782;
inline constexpr uint32_t FWU_INVALID_FLASH_NFT_PARTITION = 8783;
inline constexpr uint32_t FWU_FW_INVALID_IMAGE_LENGTH = 8784;
inline constexpr uint32_t FWU_HOST_RESET_REQUIRED = 8785;
inline constexpr uint32_t FWU_INVALID_GLUT = 8786;
inline constexpr uint32_t FWU_GET_PARTITION_ATTRIBUTE_FAILED = 8787;
inline constexpr uint32_t FWU_GET_UPDATE_INFO_STATUS_FAILED = 8788;
inline constexpr uint32_t FWU_CANNOT_READ_FILE_VERSION = 8789;  // also: partition not listed by the firmware
inline constexpr uint32_t FWU_TOOL_NOT_COMPATIBLE = 8790;
inline constexpr uint32_t FWU_BUFFER_COPY_FAILED = 8791;
inline constexpr uint32_t FWU_INVALID_PARTITION_ID = 8795;
inline constexpr uint32_t FWU_RESTORE_POINT_FAILED_2 = 8800;
inline constexpr uint32_t FWU_UPDATE_NOT_ALLOWED = 8804;
inline constexpr uint32_t FWU_SVN_RESTRICTION = 8805;
inline constexpr uint32_t FWU_INVALID_POINTER = 8806;
inline constexpr uint32_t FWU_UPV_MISMATCH = 8807;
inline constexpr uint32_t FWU_INSTANCE_ID_UNEXPECTED = 8808;
inline constexpr uint32_t FWU_FW_INFO_NOT_AVAILABLE = 8809;
inline constexpr uint32_t FWU_IPU_FULL_UPDATE_NEEDED = 8810;
inline constexpr uint32_t FWU_IPU_NAME_NOT_FOUND = 8811;
inline constexpr uint32_t FWU_RESTORE_POINT_INVALID = 8812;
inline constexpr uint32_t FWU_RESTORE_POINT_NOT_LATEST = 8813;
inline constexpr uint32_t FWU_RESTORE_POINT_NOT_ALLOWED = 8814;
inline constexpr uint32_t FWU_VCN_RESTRICTION = 8815;
inline constexpr uint32_t FWU_INVALID_SVN = 8816;
inline constexpr uint32_t FWU_OUT_OF_SVN_RESOURCE = 8817;
inline constexpr uint32_t FWU_RESTORE_IN_RECOVERY = 8818;
inline constexpr uint32_t FWU_REJECTED_BY_POLICY = 8819;
inline constexpr uint32_t FWU_INCOMPATIBLE_TOOL_USAGE = 8820;
inline constexpr uint32_t FWU_CROSSPOINT_NOT_ALLOWED = 8821;
inline constexpr uint32_t FWU_CROSSHOTFIX_NOT_ALLOWED = 8822;
inline constexpr uint32_t FWU_FW_NOT_ELIGIBLE = 8823;
inline constexpr uint32_t FWU_WRONG_UPDATE_OPERATION = 8824;
inline constexpr uint32_t FWU_WRONG_UPDATE_IMAGE = 8825;
inline constexpr uint32_t FWU_IFR_UPDATE_NOT_ALLOWED = 8826;
inline constexpr uint32_t FWU_ROLLBACK_FAILURE = 8827;
inline constexpr uint32_t FWU_RESTORE_POINT_OPERATION_FAILED = 8828;
inline constexpr uint32_t FWU_POWER_SOURCE_UNKNOWN = 8829;
inline constexpr uint32_t FWU_DISPLAY_PARTITION_VERSION_FAILED = 8830;
inline constexpr uint32_t FWU_BINARY_NOT_PRESENT = 8831;
inline constexpr uint32_t FWU_UNEXPECTED_SKU = 8832;
inline constexpr uint32_t FWU_GET_PLATFORM_TYPE_FAILED = 8833;
inline constexpr uint32_t FWU_UNKNOWN_ERROR = 8834;

// ---- firmware statuses the tool itself produces or tests --------------------
inline constexpr int32_t FW_STATUS_SUCCESS = 0;
inline constexpr int32_t FW_STATUS_CONNECT_FAILED = 146;  // poll's last status when it cannot connect
inline constexpr int32_t FW_STATUS_NO_MEMORY = 518;
inline constexpr int32_t FW_STATUS_UPDATE_ACTIVE_FIRST = 522;  // 522 to 527: an update is under way
inline constexpr int32_t FW_STATUS_UPDATE_ACTIVE_LAST = 527;
inline constexpr int32_t FW_STATUS_BAD_END_REPLY_LENGTH = 530;
inline constexpr int32_t FW_STATUS_NO_END_REPLY = 531;
inline constexpr int32_t FW_STATUS_OEM_ID_MISMATCH = 534;

// ---- the tables ---------------------------------------------------------------
struct _FWU_ERROR_MAP_ROW {
    int32_t fwStatus;
    int32_t fwuError;
};

struct _FWU_ERROR_MESSAGE_ROW {
    int32_t code;
    const char* message;
};

inline constexpr size_t ERROR_MAP_ROWS = 61;
inline constexpr size_t ERROR_MESSAGE_MAP_ROWS = 112;

// Searched from the first row; the first match wins.
extern const std::array<_FWU_ERROR_MAP_ROW, ERROR_MAP_ROWS> ErrorMap;
extern const std::array<_FWU_ERROR_MESSAGE_ROW, ERROR_MESSAGE_MAP_ROWS> ErrorMessageMap;

// The message of a code absent from ErrorMessageMap.
inline constexpr const char* UNKNOWN_ERROR_MESSAGE = "\nError %d: Unknown error code. \n";

// ---- current error and lookups ------------------------------------------------
// The tool's current error, 0 while nothing has failed.
extern uint32_t g_fwuError;

// The tool code for a firmware status; 8834 for a status the map lacks.
uint32_t FromQarToFwuErrorCode(int32_t status);
// The message (a printf format taking the code) of a tool code.
const char* FromFwuErrorCodeToErrorMsg(int32_t code);
// Prints the code's message as an error line (which starts the error log).
void DisplayTextForReturnErrorCode(uint32_t code);
// Keeps the first error of the run (sets g_fwuError only while it is 0) and
// ends the process with that error's exit status (SetZelmToolErrorEnvironmentVar:
// 0 for 0, so every tool error ends with 1).
[[noreturn]] void progExit(uint32_t code);

// ---- update policy ----------------------------------------------------------------
// Update types found by the policy check.
inline constexpr uint32_t UPDATE_TYPE_DOWNGRADE = 0;             // confirmed by the user
inline constexpr uint32_t UPDATE_TYPE_DOWNGRADE_NEW_FORMAT = 1;  // refused: 8765
inline constexpr uint32_t UPDATE_TYPE_SAME_VERSION = 2;          // allowed by ALLOWSV
inline constexpr uint32_t UPDATE_TYPE_SAME_VERSION_REFUSED = 3;  // refused: 8772
inline constexpr uint32_t UPDATE_TYPE_UPGRADE = 4;
inline constexpr uint32_t UPDATE_TYPE_NEWER_DATA_FORMAT = 5;  // confirmed by the user

// The difference of the first of major, minor, hotfix, build that differs
// (each part unsigned), 0 when all are equal; 8710 for a null argument.
int32_t VersionCompare(const _FWU_VERSION* a, const _FWU_VERSION* b);

// Loads the file and runs CheckPolicyBuffer on it. The result (the load's
// error or the check's) is also left in g_fwuError.
uint32_t CheckPolicy(const char* path, uint32_t allowSameVersion, uint32_t* type, _FWU_VERSION* imageVersion);

// Whether the image may go to the running firmware in a full update: 8771
// not a usable image, 8704 no usable manifest or another SKU class, 8765 a
// downgrade across data formats, 8772 the same version without permission,
// and the platform-type and connection errors. Writes the image version,
// and the update type where the check finds one. Leaves the connection
// open with fresh parameters.
uint32_t CheckPolicyBuffer(const uint8_t* image, uint32_t length, uint32_t allowSameVersion, uint32_t* type,
                           _FWU_VERSION* imageVersion);

// One yes/no answer from the console (its first non-blank character; the
// rest stays in the input). With gNoPrompt it answers itself. 1 yes, 0 no.
uint32_t HandleYesNoPrompt();

// Asks for the confirmation the update type needs. 1 go on, 0 stop.
uint32_t EvaluateUpdateType(uint32_t type);
