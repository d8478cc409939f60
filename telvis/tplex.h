// The firmware's touch client: the sensor's identity and configuration,
// asked for once per run, and the catalogue's ten touch getters over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/zelm_types.h"

inline constexpr UINT32 TOUCH_RECORD_LENGTH = 48;
inline constexpr size_t TOUCH_REPLY_RECORD_OFFSET = 4;
inline constexpr UINT32 TOUCH_MIN_LENGTH = 88;
inline constexpr UINT32 TOUCH_RECEIVE_LIMIT = 2048;
inline constexpr UINT32 TELVIS_ERROR_TOUCH_CLIENT = 483;

// Sensor status of the record: 0 and 10 carry valid fields, 6 no sensor.
inline constexpr UINT32 TOUCH_STATUS_VALID = 0;
inline constexpr UINT32 TOUCH_STATUS_VALID_ALT = 10;
inline constexpr UINT32 TOUCH_STATUS_NO_SENSOR = 6;

// The record from the run's cache, else from one request to the client:
// 0 with `record` filled; 3 for a null record; otherwise the failing status,
// its error line printed and the cache left empty, so the next call asks
// again. A reply too short for the record is 32.
UINT32 RetrieveTouchInfo(UINT8 record[TOUCH_RECORD_LENGTH]);

// Each fills the 4096-byte value buffer (at most 4095 characters): the field,
// "Sensor Not Found", or "Not Available" when the record cannot be had, with
// 0; 3 for a null buffer; or the formatting status (reported).
uint32_t GetTouchVendorId(char* value);
uint32_t GetTouchDevId(char* value);
uint32_t GetTouchHwRev(char* value);
uint32_t GetTouchFwRev(char* value);
uint32_t GetTouchFrameSize(char* value);
uint32_t GetTouchFeedbackSize(char* value);
uint32_t GetTouchSensorMode(char* value);
uint32_t GetTouchMaxNumPoint(char* value);
uint32_t GetTouchSpiFreq(char* value);
uint32_t GetTouchSpiIoMode(char* value);

namespace tplex_testing {
// Empties the cache, as at start.
void ResetState();
}  // namespace tplex_testing
