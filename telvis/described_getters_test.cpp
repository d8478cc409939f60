// The bundled machine with every client the getters ask: each getter's value
// on it, and every request it made in the record.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/display.h"
#include "simulator/host_interface/sim_attestation_client.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_management_client.h"
#include "simulator/host_interface/sim_touch_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/keybox.h"
#include "telvis/plat_info.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/tplex.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using Getter = uint32_t (*)(char*);

using telvis_test::ResetUnits;

// Resets the units before and after each test, since some keep what they read, and ends the
// mapping mode the test entered.
class EveryClientTest : public testing::Test {
protected:
    EveryClientTest() { ResetUnits(); }
    ~EveryClientTest() override {
        ResetUnits();
        ToviDisableMapMemoryToUserSpace();
    }
};

TEST_F(EveryClientTest, EveryGetterOnTheBundledMachine) {
    sim::Machine& m = sim::Reset();
    // The mapping mode is entered on the machine that was just reset, and the description is
    // loaded after it, before the first getter runs.
    tovi_test::EnterMappingMode(m);
    sim::LoadDescriptionFile(m, ZELM_TELVIS_MACHINES "/every-client.json");
    struct Row {
        Getter getter;
        std::string value;
    };
    // The texts are compared to the last character. The IPv6 rows, for instance, put a tab after
    // each address, the last one included, and an unused slot reads "Unused" rather than a number.
    const Row rows[] = {
        {GetBrxGlobalState, "Enabled"},
        {GetOemTagFeature, "0x12345678"},
        {GetSlot1SysIndIDFeature, "0x00001234"},
        {GetSlot2SysIndIDFeature, "Unused"},
        {GetAutobistFeature, "Enabled"},
        {GetClinkAllowedStateFeature, "Enabled"},
        {GetReKeyNeeded, "True"},
        {GetQattestGid, "0x1A2B"},
        {GetBrxLinkStatus, "Link Up"},
        {GetBrxIpv6Enable, "Enabled"},
        {GetBrxWirelessIpv6Enable, "Enabled"},
        {GetBrxIpv6Addr, "fe80::1\t2001:db8::7\t"},
        {GetBrxWirelessIpv6Addr, "fe80::2\t"},
        {GetBrxPrivacyLevel, "Enhanced"},
        {GetBrxSystemUuid, "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        {GetBrxMacAddress, "00-11-22-33-44-55"},
        {GetBrxWirelessMacAddr, "00-aa-bb-cc-dd-ee"},
        {GetBrxIpv4Addr, "192.168.0.1"},
        {GetBrxWirelessIpv4Addr, "10.0.0.9"},
        {GetBrxConfigState, "Completed"},
        {GetBrxProvisioningMode, "PKI"},
        {GetWlanUcodeMismatch, "Yes"},
        {GetWlanUcodeFw, "0x3164"},
        {GetWlanHwId, "0x3164"},
        {GetTouchVendorId, "0x1E7C"},
        {GetTouchDevId, "0xA5B"},
        {GetTouchHwRev, "0x3"},
        {GetTouchFwRev, "0x10020"},
        {GetTouchFrameSize, "0x1000"},
        {GetTouchFeedbackSize, "0x40"},
        {GetTouchSensorMode, "0x2"},
        {GetTouchMaxNumPoint, "10"},
        {GetTouchSpiFreq, "0x3"},
        {GetTouchSpiIoMode, "Dual"},
        {GetKeyboxProv, "Provisioned"},
    };
    for (const Row& row : rows) {
        // A new zeroed buffer for each row, so a getter that writes nothing gives an empty text
        // and not the previous row's value.
        std::array<char, TELVIS_VALUE_SIZE> value{};
        // Any value but 0 will do here; it shows up if the getter was never called.
        uint32_t status = 99;
        const std::string printed = telvis_test::Printed([&] { status = row.getter(value.data()); });
        EXPECT_EQ(status, 0u) << row.value;
        EXPECT_EQ(std::string(value.data()), row.value);
        EXPECT_EQ(printed, "") << row.value;
    }
    // Read after the loop, so the counts are totals over all 35 getters. A change in how often a
    // getter asks its client shows here even if the values stay the same.
    const sim::Record& record = m.GetRecord();
    EXPECT_EQ(sim::SentMessages(record, sim::KernelClientId()).size(), 6u);
    EXPECT_EQ(sim::SentMessages(record, sim::AttestationClientId()).size(), 2u);
    // Ten touch getters ran, yet one message was sent.
    EXPECT_EQ(sim::SentMessages(record, sim::TouchClientId()).size(), 1u);  // cached after the first
    // The number of management requests is left open; there just has to be one.
    EXPECT_FALSE(sim::SentMessages(record, sim::ManagementClientId()).empty());
}

}  // namespace
