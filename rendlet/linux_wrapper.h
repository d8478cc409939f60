// The update tool's side of the update client: one connection kept open
// across operations (fwuclt), every message exchange of the tool, the
// kernel client's partition versions, the status registers read through
// sysfs, the image transfer with its polling, and the restore point.
//
// Every operation returns a tool status (0 success, codes of rendlet/common.h)
// and leaves it in g_fwuError, unless its comment says otherwise.
#pragma once

#include <cstdint>

#include "common/fwu_messages.h"
#include "common/vobi_api.h"

// ---- connection and the version reply's fields ---------------------------------
// The one connection to the update client.
extern _VOBI_CLIENT_HANDLE fwuclt;
// The connection's maximum message length at the last exchange.
extern uint32_t g_VobiMaxBuffersize;
// Goes to offset 74 of START: 1 when a reset was forced on the instance path.
extern uint32_t g_ignore;

// Refreshed by every successful _getParamsFromVOBI.
extern uint32_t g_sku;
extern uint32_t g_hwSku;
extern uint32_t g_vendor;
extern uint32_t g_lastStatus;
extern _FWU_VERSION g_ver;
extern uint16_t g_interfaces;
extern uint32_t g_DataFormatVersion;
extern uint32_t g_lastResetType;

// The transfer's progress: bytes sent so far and the total.
using FWU_SEND_STATUS_CALLBACK = void (*)(float sent, float total);

// The time-out callers hand to an exchange (the send does not use it).
inline constexpr uint32_t FWU_SEND_TIMEOUT_MS = 15000;
// The smallest maximum message length for the update and most exchanges.
inline constexpr uint32_t FWU_MIN_MESSAGE_LENGTH = 456;

// ---- connection -------------------------------------------------------------
// 1 when `handle` is connected to entry `index` of GuidList; 0 and
// g_fwuError = 8193 otherwise.
uint32_t _initializeVOBI(uint32_t index, _VOBI_CLIENT_HANDLE* handle);

// One request and one reply. The reply is copied to `reply` only when it is
// exactly `expectedLength` bytes long; otherwise the connection is closed and
// 0 returned, so the caller's zero-filled reply shows type 0. Non-zero: the
// transport's status (g_fwuError = `error`), 8728 or 8710; the connection
// is then closed.
uint32_t _sendVobiCmd(_VOBI_CLIENT_HANDLE* handle, const void* request, uint32_t requestLength, void* reply,
                      uint32_t expectedLength, uint32_t timeout, uint32_t error);

// 1 after FWU_GET_VERSION filled the globals above; 0 otherwise (the
// connection closed, the reason in g_fwuError).
uint32_t _getParamsFromVOBI();

// ---- queries -----------------------------------------------------------------
// Reconnects, reads the parameters and answers g_lastStatus; stays open.
uint32_t GetLastStatus(uint32_t* status);
// Reconnects, reads the parameters, closes; answers g_lastResetType.
uint32_t GetLastUpdateResetType(uint32_t* type);
// The interfaces read when the connection was opened; stays open.
uint32_t GetInterfaces(uint16_t* interfaces);
// Asks the running version again; stays open.
uint32_t _GetFwVersion(uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build);
// The 4-byte platform type; closes.
uint32_t GetPlatformType(uint8_t platformType[4]);
// The firmware type from the platform type (2, 0, 1 or 3); 3 for a null output.
uint32_t GetFwType(uint32_t* type);
// The chipset SKU class from the platform type (1, 2 or 0); 3 for a null output.
uint32_t GetVqtSKU(uint32_t* sku);
// 1 when the firmware accepts the 16-byte OEM identifier, else 0 with the
// reason in g_fwuError (8745 a mismatch). Closes.
uint32_t VerifyOemId(const uint8_t oemId[16]);
// The firmware's OEM identifier as text (at most 36 characters) in a buffer
// of more than 36 bytes. Prints its failures as the information tool does:
// 563 for the connection or the exchange. Answers 0, 3, 43, 25 or the
// transport's status, not written to g_fwuError.
uint32_t GetOemID(char* text, uint32_t size);
// The first 216 bytes of the attribute reply (at most four entries).
// Closes. `extended` 1 asks for the extended attributes.
uint32_t GetExtendedIpuPartitionAttributes(_FWU_IPU_PARTITION_ATTRIBUTES* record, uint32_t extended);
uint32_t GetIpuPartitionAttributes(_FWU_IPU_PARTITION_ATTRIBUTES* record);
// The 4 bytes at offset 8 of the update-info reply; closes.
uint32_t GetRendleInfoStatus(uint8_t info[4]);

// The version of partition `tag` from the kernel client: 0; 8741 when no entry
// carries the tag; 43, 25 or the transport's status (each printed). Nothing is
// written to g_fwuError.
uint32_t GetPartVersionVia_VRASK(uint32_t tag, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build);
// The kernel client first, the attribute request when that fails (8830,
// 8831). Closes.
uint32_t GetPartVersion(uint32_t tag, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build);

// ---- update -------------------------------------------------------------------
// Sends one image: START, the DATA chunks of `buffer` (partition data then
// the appended update module) and END. The password (or null) goes to START
// only. `oemId` is 16 bytes (null: all zero). 0 leaves the connection open
// for polling.
uint32_t Update(const uint8_t* buffer, uint32_t length, uint32_t jarkLength, const char* password, uint32_t partial,
                uint32_t partitionTag, uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                FWU_SEND_STATUS_CALLBACK callback);

// Reads the end reply: its status (a firmware status) and its reset type;
// 518, 530 (wrong length) or 531 (nothing received). Not written to
// g_fwuError.
uint32_t _CheckFwuEndErrorStatus(uint32_t* resetType);

// One poll of an update: the state and progress from status register 2,
// the end reply once the update has ended.
uint32_t Rendle_QueryStatus_Get_Response(uint32_t* state, uint32_t* reserved, uint32_t* progress, uint32_t* lastStatus,
                                         uint32_t* resetType);

// Whether the last poll collected the end reply (any result but 531): the
// update has ended then, whatever the status register still shows, and a
// later poll would find nothing more to collect.
bool PollCollectedEndReply();

// ---- status registers ------------------------------------------------------------
// 1 AC, 2 DC, 3 unknown; 8724 when status register 1 cannot be read.
uint32_t RendleCheckPowerSource(uint32_t* source);
// Status register n (1 to 6): 0, or 3 for another number or a short read.
// Not written to g_fwuError.
uint32_t ReadFwStatusRegValue(uint32_t number, uint32_t* value);

// ---- restore point ------------------------------------------------------------
// Reads the restore-point image into a new file at `path`: 8770 when the
// file exists (the firmware is not asked), 8753, 8714, 8754, 8710.
uint32_t SaveRestorePoint(const char* path);

namespace linux_wrapper_testing {
// Closes the connections and clears every global, as at start.
void ResetState();
}  // namespace linux_wrapper_testing
