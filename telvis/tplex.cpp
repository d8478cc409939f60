/*
 * Answers ten touch-sensor rows from one 48-byte record supplied by the firmware's touch client. A
 * getter hands its field description to TouchGetter, which takes the record from
 * RetrieveTouchInfo, lets the sensor status decide whether the fields count, and then writes a
 * name, a decimal or a hex number. RetrieveTouchInfo keeps the record of the first good reply in
 * gTouchData and marks it with retrieved. The two are shared by the whole process without a lock,
 * so calls must not run in parallel.
 */
#include "telvis/tplex.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <vector>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/vobi_api.h"
#include "common/vobi_devids.h"
#include "telvis/getfeature_values.h"
#include "telvis/plat_info.h"
#include "telvis/vobi_exchange.h"

namespace {

// Rows of telvisStrings.
constexpr uint32_t kNotAvailable = 33;
constexpr uint32_t kSensorNotFound = 109;
constexpr uint32_t kHexFormat = 80;  // "0x%X"

constexpr UINT32 kTouchDevice = 2;
constexpr UINT32 kDefaultDevice = 0;

constexpr std::array<UINT8, 4> kTouchInfoRequest = {1, 0, 0, 0};

// Filled by the first successful request; the rest of the run reads it.
UINT8 gTouchData[TOUCH_RECORD_LENGTH] = {};
// Set after a whole record has been copied in and not on a failure, so a failed request is
// repeated by the next call.
bool retrieved = false;

// The touch client sits on its own host-interface device; whatever happens,
// the default one is selected again afterwards.
class TouchDeviceSelected {
public:
    TouchDeviceSelected() { SetVobiDevice(kTouchDevice); }
    ~TouchDeviceSelected() { SetVobiDevice(kDefaultDevice); }
    // A copy would select the default device when it dies, while the first object still needs the
    // touch device.
    TouchDeviceSelected(const TouchDeviceSelected&) = delete;
    TouchDeviceSelected& operator=(const TouchDeviceSelected&) = delete;
};

using getfeature_values::Compose;
using getfeature_values::TelvisText;

enum class Shown { Hex, Decimal };

// One field of the record; codes from `firstNamed` on have the texts of
// `names` (rows of telvisStrings); any other is shown as `shown` says.
struct TouchField {
    // Counted from the start of the record, not of the reply: the vendor at 4 is byte 8 of the
    // reply.
    size_t offset;
    size_t width;  // 1, 2 or 4 bytes
    Shown shown = Shown::Hex;
    uint32_t firstNamed = 0;
    std::span<const uint32_t> names = {};
};

constexpr uint32_t kSensorModeNames[] = {110, 111};      // "HID", "Raw Data"
constexpr uint32_t kSpiFrequencyNames[] = {112, 113};    // "17 Mhz", "30 Mhz"
constexpr uint32_t kSpiIoModeNames[] = {114, 115, 116};  // "Single", "Dual", "Quad"

constexpr TouchField kVendorId{.offset = 4, .width = 2};
constexpr TouchField kDeviceId{.offset = 6, .width = 2};
constexpr TouchField kHwRevision{.offset = 8, .width = 4};
constexpr TouchField kFwRevision{.offset = 12, .width = 4};
constexpr TouchField kFrameSize{.offset = 16, .width = 4};
constexpr TouchField kFeedbackSize{.offset = 20, .width = 4};
constexpr TouchField kSensorMode{.offset = 24, .width = 4, .names = kSensorModeNames};
constexpr TouchField kMaxTouchPoints{.offset = 28, .width = 1, .shown = Shown::Decimal};
// Names start at code 1: code 2 gives index 1, row 113, "30 Mhz", while 0 and 3 have no name and
// come out as "0x0" and "0x3".
constexpr TouchField kSpiFrequency{.offset = 29, .width = 1, .firstNamed = 1, .names = kSpiFrequencyNames};
constexpr TouchField kSpiIoMode{.offset = 30, .width = 1, .names = kSpiIoModeNames};

uint32_t FieldOf(std::span<const UINT8> record, const TouchField& field) {
    switch (field.width) {
        case 1:
            return record[field.offset];
        case 2:
            return le::Read16Or(record, field.offset);
        default:
            return le::Read32Or(record, field.offset);
    }
}

uint32_t TouchGetter(char* value, const TouchField& field) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, TOUCH_RECORD_LENGTH> record{};
    if (RetrieveTouchInfo(record.data()) != STATUS_SUCCESS) return TelvisText(value, kNotAvailable);
    const uint32_t sensorStatus = le::Read32Or(record, 0);
    if (sensorStatus == TOUCH_STATUS_NO_SENSOR) return TelvisText(value, kSensorNotFound);
    // Two status values vouch for the fields. With another one the record did arrive, so the row
    // says "Not Available" without an error line.
    if (sensorStatus != TOUCH_STATUS_VALID && sensorStatus != TOUCH_STATUS_VALID_ALT) {
        return TelvisText(value, kNotAvailable);
    }
    const uint32_t code = FieldOf(record, field);
    // A field without names has an empty span, so no code passes the second test. The first test
    // keeps the subtraction from wrapping below zero.
    if (code >= field.firstNamed && code - field.firstNamed < field.names.size()) {
        return TelvisText(value, field.names[code - field.firstNamed]);
    }
    if (field.shown == Shown::Decimal) return Compose(value, "%d", static_cast<int>(code));
    return Compose(value, GetTelvisString(kHexFormat), code);
}

}  // namespace

UINT32 RetrieveTouchInfo(UINT8 record[TOUCH_RECORD_LENGTH]) {
    if (record == nullptr) return STATUS_NULL_ARGUMENT;
    if (retrieved) return ByteCopy(record, TOUCH_RECORD_LENGTH, gTouchData, TOUCH_RECORD_LENGTH);

    // Placed after the cache test, so an answer from the cache leaves the device selection alone.
    const TouchDeviceSelected selected;
    VOBI_CLIENT_HANDLE handle{};
    std::vector<UINT8> reply;
    // TOUCH_MIN_LENGTH is held against the connection's maximum length, not against the reply, so
    // the reply's own size is tested below.
    const UINT32 status = VobiExchange(handle, GuidList[VOBI_CLIENT_TOUCH], kTouchInfoRequest, TOUCH_MIN_LENGTH,
                                       TOUCH_RECEIVE_LIMIT, TELVIS_ERROR_TOUCH_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    // A reply that ends inside the record must not pass as one of zeros.
    if (!le::Fits(reply.size(), TOUCH_REPLY_RECORD_OFFSET, TOUCH_RECORD_LENGTH)) {
        // The exchange itself succeeded and printed nothing, so the error line has to come from
        // here. The least reply is 4 + 48 = 52 bytes; one of 51 is refused.
        PrintClientError(TELVIS_ERROR_TOUCH_CLIENT);
        return TELVIS_STATUS_UNEXPECTED_RESULT;
    }
    const UINT8* fields = reply.data() + TOUCH_REPLY_RECORD_OFFSET;
    if (ByteCopy(gTouchData, TOUCH_RECORD_LENGTH, fields, TOUCH_RECORD_LENGTH) == STATUS_SUCCESS) retrieved = true;
    return ByteCopy(record, TOUCH_RECORD_LENGTH, fields, TOUCH_RECORD_LENGTH);
}

uint32_t GetTouchVendorId(char* value) {
    return TouchGetter(value, kVendorId);
}
uint32_t GetTouchDevId(char* value) {
    return TouchGetter(value, kDeviceId);
}
uint32_t GetTouchHwRev(char* value) {
    return TouchGetter(value, kHwRevision);
}
uint32_t GetTouchFwRev(char* value) {
    return TouchGetter(value, kFwRevision);
}
uint32_t GetTouchFrameSize(char* value) {
    return TouchGetter(value, kFrameSize);
}
uint32_t GetTouchFeedbackSize(char* value) {
    return TouchGetter(value, kFeedbackSize);
}
uint32_t GetTouchSensorMode(char* value) {
    return TouchGetter(value, kSensorMode);
}
uint32_t GetTouchMaxNumPoint(char* value) {
    return TouchGetter(value, kMaxTouchPoints);
}
uint32_t GetTouchSpiFreq(char* value) {
    return TouchGetter(value, kSpiFrequency);
}
uint32_t GetTouchSpiIoMode(char* value) {
    return TouchGetter(value, kSpiIoMode);
}

namespace tplex_testing {

void ResetState() {
    std::fill(std::begin(gTouchData), std::end(gTouchData), UINT8{0});
    retrieved = false;
}

}  // namespace tplex_testing
