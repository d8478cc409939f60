// The touch client's reply to the information tool's one request for the
// sensor's record, from the input (reply_sequence.h; the operation chooses
// a getter over the record, or the record alone).
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/client_reply_fuzz.h"
#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_touch_client.h"
#include "telvis/tplex.h"

namespace {

using Getter = uint32_t (*)(char*);
constexpr std::array<Getter, 10> kGetters{
    GetTouchVendorId,     GetTouchDevId,      GetTouchHwRev,       GetTouchFwRev,   GetTouchFrameSize,
    GetTouchFeedbackSize, GetTouchSensorMode, GetTouchMaxNumPoint, GetTouchSpiFreq, GetTouchSpiIoMode};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    client_reply_fuzz::Answer(input, sim::TouchClientId(),
                              [](sim::HostInterfaceDevice& device) { sim::InstallTouchClient(device); });
    // One past the getters reads the record alone.
    const size_t getter = input.Operation() % (kGetters.size() + 1);
    if (getter == kGetters.size()) {
        std::array<UINT8, TOUCH_RECORD_LENGTH> record{};
        RetrieveTouchInfo(record.data());
    } else {
        std::array<char, TELVIS_VALUE_SIZE> value{};
        kGetters[getter](value.data());
    }
    return 0;
}
