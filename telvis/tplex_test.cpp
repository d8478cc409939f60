/*
 * Runs the touch getters against a simulated firmware client and checks their texts, their error
 * lines and the number of requests that reach the client. TplexTest installs the simulated device
 * and client in code, fills the record and injects faults; DescribedTouchTest builds the same kind
 * of machine from a JSON description. The record cache under test lives as long as the process, so
 * tests empty it before they change the record or the machine and expect a fresh request. Both
 * fixtures also check around a getter that no descriptor stays open.
 */
#include "telvis/tplex.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "machine/machine.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_touch_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_test_support.h"
#include "telvis/plat_info.h"
#include "telvis/telvis_test_support.h"

namespace {

using sim::TouchClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

using getfeature_test::Getter;
using getfeature_test::Outcome;
using getfeature_test::RunOn;

struct NamedGetter {
    const char* name;
    Getter getter;
};

// The order is part of the tests: ExpectRows pairs entry i with expected text i.
const NamedGetter kTouchGetters[] = {
    {"vendor", GetTouchVendorId},        {"device", GetTouchDevId},
    {"hw revision", GetTouchHwRev},      {"fw revision", GetTouchFwRev},
    {"frame size", GetTouchFrameSize},   {"feedback size", GetTouchFeedbackSize},
    {"sensor mode", GetTouchSensorMode}, {"touch points", GetTouchMaxNumPoint},
    {"spi frequency", GetTouchSpiFreq},  {"spi i/o mode", GetTouchSpiIoMode},
};

// The ten rows in the order of kTouchGetters, each answering 0 and printing nothing.
template <typename Runner>
void ExpectRows(Runner run, const char* const (&expected)[std::size(kTouchGetters)]) {
    // The array reference in the signature fixes the length, so a list of expected texts with a
    // row too many does not compile.
    for (size_t i = 0; i < std::size(kTouchGetters); ++i) {
        SCOPED_TRACE(kTouchGetters[i].name);
        const Outcome out = run(kTouchGetters[i].getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, expected[i]);
        EXPECT_EQ(out.printed, "");
    }
}

// Display state and the touch cache outlive a single test. The fixtures reset them on the way in
// and out, so neither an earlier test nor a later one sees this one's record.
void ResetUnits() {
    display_testing::ResetState();
    tplex_testing::ResetState();
}

// A record of a working sensor, every field distinct.
void FillRecord(TouchClient& touch, uint32_t status) {
    // Writes straight into the simulated client's record, so a change takes effect with the next
    // request and not in a row answered from the cache.
    auto& r = touch.Record();
    le::Write32(r, TouchClient::kStatusOffset, status);
    le::Write16(r, TouchClient::kVendorOffset, 0x1E7C);
    // Has a zero leading digit as a 16-bit number, which shows that the hex format does not pad:
    // "0xA5B".
    le::Write16(r, TouchClient::kDeviceOffset, 0xA5B);
    le::Write32(r, TouchClient::kHwRevisionOffset, 0x11);
    // The top bit is set, so a signed conversion on the way to the text would show up.
    le::Write32(r, TouchClient::kFwRevisionOffset, 0xDEADBEEF);
    le::Write32(r, TouchClient::kFrameSizeOffset, 0x1000);
    le::Write32(r, TouchClient::kFeedbackSizeOffset, 0x40);
    le::Write32(r, TouchClient::kSensorModeOffset, 1);
    r[TouchClient::kMaxPointsOffset] = 200;
    r[TouchClient::kSpiFrequencyOffset] = 2;
    r[TouchClient::kSpiIoModeOffset] = 2;
}

class TplexTest : public testing::Test {
protected:
    TplexTest() { ResetUnits(); }
    ~TplexTest() override { ResetUnits(); }

    // The default of 4096 lies above TOUCH_RECEIVE_LIMIT, so the connection's maximum does not
    // shorten the receive unless a test passes a smaller one.
    std::shared_ptr<TouchClient> Touch(uint32_t maxLength = 4096) {
        return sim::InstallTouchClient(*device_, maxLength);
    }

    // Every path leaves no handle open.
    Outcome Run(Getter getter) {
        // device_ must be the device of the current machine here, so a test that resets the
        // simulator also replaces device_ first.
        Outcome out = RunOn(getter);
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return out;
    }

    // Asks for the current machine rather than m_, because some tests reset the simulator midway.
    std::vector<Bytes> SentToTouchClient() const {
        return sim::SentMessages(sim::Current().GetRecord(), sim::TouchClientId());
    }

    ScopedWorkDir work_;
    // Members are initialised in this order: the machine has to exist before the device is
    // installed on it, and the constructor's body empties the cache after both.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
};

TEST_F(TplexTest, FieldsOfAWorkingSensor) {
    FillRecord(*Touch(), 0);
    const char* const expected[] = {"0x1E7C", "0xA5B",    "0x11", "0xDEADBEEF", "0x1000",
                                    "0x40",   "Raw Data", "200",  "30 Mhz",     "Quad"};
    ExpectRows([this](Getter getter) { return Run(getter); }, expected);
    // One request for the ten rows, byte-exact.
    EXPECT_EQ(SentToTouchClient(), (std::vector<Bytes>{{0x01, 0x00, 0x00, 0x00}}));
    // The first getter connects and fills the cache; the other nine are answered from it without
    // connecting.
    EXPECT_EQ(m_.GetRecord().Count("vobi_connect"), 1u);
}

// Covers the codes on both sides of the named ranges: a field's names end after its last listed
// code, and the SPI frequency's also start at 1 instead of 0.
TEST_F(TplexTest, NamedCodesAndOthers) {
    struct Case {
        size_t offset;
        uint8_t code;
        Getter getter;
        const char* value;
    };
    const Case cases[] = {
        {TouchClient::kSensorModeOffset, 0, GetTouchSensorMode, "HID"},
        {TouchClient::kSensorModeOffset, 1, GetTouchSensorMode, "Raw Data"},
        {TouchClient::kSensorModeOffset, 2, GetTouchSensorMode, "0x2"},
        {TouchClient::kSpiFrequencyOffset, 0, GetTouchSpiFreq, "0x0"},
        {TouchClient::kSpiFrequencyOffset, 1, GetTouchSpiFreq, "17 Mhz"},
        {TouchClient::kSpiFrequencyOffset, 2, GetTouchSpiFreq, "30 Mhz"},
        {TouchClient::kSpiFrequencyOffset, 3, GetTouchSpiFreq, "0x3"},
        {TouchClient::kSpiIoModeOffset, 0, GetTouchSpiIoMode, "Single"},
        {TouchClient::kSpiIoModeOffset, 1, GetTouchSpiIoMode, "Dual"},
        {TouchClient::kSpiIoModeOffset, 2, GetTouchSpiIoMode, "Quad"},
        {TouchClient::kSpiIoModeOffset, 0xFF, GetTouchSpiIoMode, "0xFF"},
        {TouchClient::kMaxPointsOffset, 0xFF, GetTouchMaxNumPoint, "255"},
    };
    auto touch = Touch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Without this the getter would show the record cached by the case before.
        tplex_testing::ResetState();
        // Uses status 10, the second valid one, while FieldsOfAWorkingSensor uses 0, so both are
        // shown to let the fields through.
        FillRecord(*touch, 10);
        // One byte is enough for the four-byte sensor mode as well: it is stored little-endian and
        // FillRecord wrote 1, so the upper three bytes are 0 and code 2 reads as 0x2.
        touch->Record()[c.offset] = c.code;
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, c.value);
    }
}

// The fields hold good values throughout, so the status alone must keep them from being shown.
TEST_F(TplexTest, SensorStatusDecidesEveryRow) {
    struct Case {
        uint32_t status;
        const char* value;
    };
    auto touch = Touch();
    // 1 and 11 sit right above the valid values 0 and 10, which catches a range test in place of
    // the two exact ones.
    for (const Case& c : {Case{6, "Sensor Not Found"}, Case{1, "Not Available"}, Case{11, "Not Available"}}) {
        SCOPED_TRACE(c.status);
        tplex_testing::ResetState();
        FillRecord(*touch, c.status);
        for (const NamedGetter& g : kTouchGetters) {
            SCOPED_TRACE(g.name);
            const Outcome out = Run(g.getter);
            EXPECT_EQ(out.status, 0u);
            EXPECT_EQ(out.value, c.value);
            // The request worked, so even "Not Available" comes without an error line here, unlike
            // in the tests where the exchange fails.
            EXPECT_EQ(out.printed, "");
        }
    }
}

// No client is installed, so the connection fails. A getter still answers 0 and puts the failure
// into its text and the error line.
TEST_F(TplexTest, EveryRowOfAnAbsentClientReportsAndAsksAgain) {
    for (const NamedGetter& g : kTouchGetters) {
        SCOPED_TRACE(g.name);
        const Outcome out = Run(g.getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not Available");
        EXPECT_TRUE(HasErrorLine(out.printed, TELVIS_ERROR_TOUCH_CLIENT)) << out.printed;
    }
    // One attempt for each of the ten getters, as a failure is not cached.
    EXPECT_EQ(m_.GetRecord().Count("vobi_connect"), std::size(kTouchGetters));
}

TEST_F(TplexTest, FailedRequests) {
    struct Case {
        const char* name;
        std::function<void(sim::HostInterfaceDevice&)> setUp;
        // The exact value is checked where it is fixed by the tool: 31 for the time-out, 43 for
        // the connection length, 32 for a short reply.
        uint32_t status;  // 0: any failing status
        uint32_t errorLine;
        size_t sent;  // requests that reached the client
    };
    // The limits are taken from just outside: 87 is one below the 88 bytes the connection must
    // allow, and a reply of 51 is one below the 52 that hold the record. The length case stops
    // before sending, so it has its own error line and no request.
    const Case cases[] = {
        {"refused",
         [](sim::HostInterfaceDevice& d) {
             sim::InstallTouchClient(d);
             d.FindClient(sim::TouchClientId())->refuseError = EBUSY;
         },
         0, 483, 0},
        {"no reply", [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d)->InjectFault({.noReply = true}); }, 0,
         483, 1},
        {"past the time-out",
         [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d)->InjectFault({.delayMs = 10'001}); }, 31, 483, 1},
        {"maximum length 87", [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d, 87); }, 43, 43, 0},
        {"empty reply", [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d)->InjectFault({.length = 0}); }, 0,
         483, 1},
        {"40-byte reply", [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d)->InjectFault({.length = 40}); },
         32, 483, 1},
        {"51-byte reply", [](sim::HostInterfaceDevice& d) { sim::InstallTouchClient(d)->InjectFault({.length = 51}); },
         32, 483, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetUnits();
        // A new machine for each case keeps the previous client, its fault and its recorded
        // messages out of the counts below.
        device_ = sim::HostInterfaceDevice::Install(sim::Reset());
        c.setUp(*device_);
        std::array<UINT8, TOUCH_RECORD_LENGTH> record{};
        UINT32 status = 0;
        // Calls RetrieveTouchInfo directly, since a getter would turn the failing status into 0
        // and "Not Available".
        const std::string printed = Printed([&] { status = RetrieveTouchInfo(record.data()); });
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        if (c.status != 0) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0u);
        }
        EXPECT_TRUE(HasErrorLine(printed, c.errorLine)) << printed;
        EXPECT_EQ(SentToTouchClient().size(), c.sent);
        // The cache stays empty: the row prints its error again and the client is asked again.
        const Outcome out = Run(GetTouchVendorId);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not Available");
        EXPECT_TRUE(HasErrorLine(out.printed, c.errorLine)) << out.printed;
        // Twice the first count, as the second call went the same way: 2 where the client was
        // reached, still 0 where the connection already failed.
        EXPECT_EQ(SentToTouchClient().size(), 2 * c.sent);
    }
}

// Forty bytes reach past the vendor field, at bytes 8 and 9 of the reply, yet the reply is refused
// as a whole and nothing of it is cached.
TEST_F(TplexTest, ShortReplyIsNotAZeroRecord) {
    auto touch = Touch();
    FillRecord(*touch, 0);
    touch->InjectFault({.length = 40});
    EXPECT_EQ(Run(GetTouchVendorId).value, "Not Available");
    // Once the whole record comes, the row has it.
    touch->InjectFault({});
    EXPECT_EQ(Run(GetTouchVendorId).value, "0x1E7C");
    // The refused reply and the good one; a cached failure would have left it at one.
    EXPECT_EQ(SentToTouchClient().size(), 2u);
}

TEST_F(TplexTest, LeastLengthsPass) {
    // The smallest connection and a reply that ends with the record.
    auto touch = Touch(TOUCH_MIN_LENGTH);
    FillRecord(*touch, 0);
    // The delay checks that a slow answer within the time-out is still taken.
    touch->InjectFault({.length = TouchClient::kReplyLength, .delayMs = 500});
    EXPECT_EQ(Run(GetTouchFwRev).value, "0xDEADBEEF");
}

// The receive asks for the smaller of the connection's maximum and TOUCH_RECEIVE_LIMIT: 88 of 88,
// and 2048 of 4096. The injected reply of 3000 bytes is longer than both, so the size read shows
// which bound held.
TEST_F(TplexTest, ReceiveStaysWithinTheReplyBuffer) {
    struct Case {
        uint32_t maxLength;
        size_t read;
    };
    for (const Case& c : {Case{TOUCH_MIN_LENGTH, TOUCH_MIN_LENGTH}, Case{4096, TOUCH_RECEIVE_LIMIT}}) {
        SCOPED_TRACE(c.maxLength);
        ResetUnits();
        device_ = sim::HostInterfaceDevice::Install(sim::Reset());
        auto touch = Touch(c.maxLength);
        FillRecord(*touch, 0);
        touch->InjectFault({.length = 3000});
        // The hardware revision is at bytes 12 to 15 of the reply, inside even the 88-byte read,
        // so a cut reply still gives the value.
        EXPECT_EQ(Run(GetTouchHwRev).value, "0x11");
        const auto receives = sim::Current().GetRecord().OfKind("vobi_receive");
        ASSERT_EQ(receives.size(), 1u);
        EXPECT_EQ(receives[0].data.size(), c.read);
    }
}

// The client is installed so that a request sent in spite of the null buffer would be recorded and
// fail the last check.
TEST_F(TplexTest, NullBuffersAnswer3) {
    Touch();
    EXPECT_EQ(RetrieveTouchInfo(nullptr), 3u);
    for (const NamedGetter& g : kTouchGetters) EXPECT_EQ(g.getter(nullptr), 3u) << g.name;
    EXPECT_TRUE(SentToTouchClient().empty());
}

// ---- a described machine -------------------------------------------------------------------

class DescribedTouchTest : public testing::Test {
protected:
    // There is no device object to ask for open descriptors here, so this fixture compares the
    // lowest free descriptor instead.
    DescribedTouchTest() { ResetUnits(); }
    ~DescribedTouchTest() override { ResetUnits(); }

    // `section` is pasted as JSON behind "touch_client", on top of the base machine, so it must be
    // a complete JSON value.
    void Load(const std::string& section) {
        ResetUnits();
        sim::Machine& m = sim::Reset();
        sim::LoadDescription(m, R"({"base": ")" + std::string(ZELM_TELVIS_MACHINES) +
                                    R"(/getters-base.json", "touch_client": )" + section + "}");
        // Taken after loading, so that descriptors the load may have opened are part of the
        // baseline.
        firstFree_ = LowestFreeDescriptor();
    }

    // The descriptor the next open gets: the same after a getter as before
    // it when the getter closed what it opened.
    static int LowestFreeDescriptor() {
        // Open hands out the lowest free number, as POSIX does; a descriptor left open by a getter
        // would push it up by one.
        const int fd = machine::Open(VOBI_DEVICE_NODE, O_RDWR);
        if (fd >= 0) machine::Close(fd);
        return fd;
    }

    Outcome Run(Getter getter) {
        Outcome out = RunOn(getter);
        EXPECT_EQ(LowestFreeDescriptor(), firstFree_);
        return out;
    }

    ScopedWorkDir work_;
    int firstFree_ = -1;
};

TEST_F(DescribedTouchTest, EveryGetterOnTheDescription) {
    // The hex bytes start the record, so they set the status to 10, and the named fields fill the
    // rest. Sensor mode 2 and SPI frequency 3 have no name and must appear as hex.
    Load(R"({"hex": "0A000000", "record": {"vendor": "0x1E7C", "device": "0x0A5B", "hw_revision": 3,
             "fw_revision": "0x10020", "frame_size": 4096, "feedback_size": 64, "sensor_mode": 2,
             "max_points": 10, "spi_frequency": 3, "spi_io_mode": 1}})");
    const char* const expected[] = {"0x1E7C", "0xA5B", "0x3", "0x10020", "0x1000", "0x40", "0x2", "10", "0x3", "Dual"};
    ExpectRows([this](Getter getter) { return Run(getter); }, expected);
    EXPECT_EQ(sim::SentMessages(sim::Current().GetRecord(), sim::TouchClientId()),
              (std::vector<Bytes>{{0x01, 0x00, 0x00, 0x00}}));
}

// The same faults as in FailedRequests, this time written as description sections, which shows
// that the loader passes them on to the client.
TEST_F(DescribedTouchTest, SectionFaults) {
    struct Case {
        const char* section;
        uint32_t errorLine;
    };
    const Case cases[] = {
        {R"({"max_length": 87})", 43},
        {R"({"refused": true})", 483},
        {R"({"fault": {"no_reply": true}})", 483},
        {R"({"fault": {"length": 40}})", 483},
        {R"({"fault": {"delay_ms": 20000}})", 483},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // Load also empties the touch cache, so no case is answered from an earlier one.
        Load(c.section);
        const Outcome out = Run(GetTouchSensorMode);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not Available");
        EXPECT_TRUE(HasErrorLine(out.printed, c.errorLine)) << out.printed;
    }
    Load(R"({"record": {"status": 6}})");
    EXPECT_EQ(Run(GetTouchSpiIoMode).value, "Sensor Not Found");
    // A record of 49 bytes, a field too wide, unknown keys.
    const std::string tooLong = R"({"touch_client": {"hex": ")" + std::string(98, '0') + R"("}})";
    for (const std::string& bad : {tooLong, std::string(R"({"touch_client": {"record": {"max_points": 256}}})"),
                                   std::string(R"({"touch_client": {"record": {"colour": 1}}})"),
                                   std::string(R"({"touch_client": {"fault": {"status": 1}}})"),
                                   std::string(R"({"touch_client": {"mode": 1}})")}) {
        EXPECT_THROW(sim::LoadDescription(sim::Reset(), bad), std::exception) << bad;
    }
}

}  // namespace
