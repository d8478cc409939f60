/*
 * Runs the value getters against a simulated machine and compares the status, the text left in the
 * buffer and the printed output. GetFeatureTest builds the machine, the host interface device and
 * the update client by hand and changes single fields between runs, while DescribedMachineTest
 * loads a whole machine from a JSON description. Both pass getters through RunOn, which supplies a
 * fresh buffer and captures what is printed. The units under test and the simulator hold state
 * beyond one test, so both fixtures reset the units before and after. Rows taken from cached words
 * need InitializePlatInfo to run after the firmware state is set.
 */
#include "telvis/getfeature.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_nfc_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature_test_support.h"
#include "telvis/plat_info.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using sim::UpdateClient;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;
using telvis_test::Printed;

using getfeature_test::Getter;
using getfeature_test::Outcome;
using getfeature_test::RunOn;

using telvis_test::ResetUnits;

// Leaves the platform information uninitialized: a test whose getter reads the cached words calls
// Words first, and one test relies on the uninitialized state to see the refusal. Requests to the
// update client work without that step.
class GetFeatureTest : public testing::Test {
protected:
    GetFeatureTest() { ResetUnits(); }
    ~GetFeatureTest() override { ResetUnits(); }

    // Every path leaves no handle open.
    Outcome Run(Getter getter) {
        Outcome out = RunOn(getter);
        // The count is taken from device_, so a test that installs a new machine must also replace
        // device_; otherwise this would look at a device the getter never opened.
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return out;
    }

    // The cached words as InitializePlatInfo finds them.
    void Words(uint32_t capabilities, uint32_t state) {
        // The reset drops the words of an earlier call, so a loop can call this once per case. The
        // firmware state has to be in place before InitializePlatInfo, which fills the cache from
        // it.
        plat_info_testing::ResetState();
        fw_->GetState().featureCapability = capabilities;
        fw_->GetState().featureState = state;
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes
        // on to run its getter.
        ASSERT_EQ(InitializePlatInfo(), 0u);
    }

    std::shared_ptr<sim::NfcClient> Nfc(uint32_t maxLength = 4096) {
        return sim::InstallNfcClient(*device_, maxLength);
    }

    std::vector<Bytes> SentToUpdateClient() const { return sim::SentMessages(m_.GetRecord(), sim::UpdateClientId()); }

    ScopedWorkDir work_;
    // Declaration order matters for these three: the device is installed on the machine and the
    // client on the device, and members are initialized from top to bottom. The constructor body,
    // with its ResetUnits, runs after them.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<UpdateClient> fw_ = sim::InstallUpdateClient(*device_);
};

// ---- versions ------------------------------------------------------------------------

TEST_F(GetFeatureTest, VersionTextsFromTheCaches) {
    fw_->GetState().vendorId = 0x1E7C;
    fw_->GetState().version = {16, 1, 25, 2050};
    struct Case {
        uint32_t capabilities;
        const char* fwVersion;
    };
    // Bits 8 and 9 of the capability word choose the suffix. 0x300 has both and gives H, so bit 8
    // wins; 0x200 has bit 9 alone and gives LP; 0x005 has neither and gives Unknown.
    for (const Case& c :
         {Case{0x300, "16.1.25.2050 H"}, Case{0x200, "16.1.25.2050 LP"}, Case{0x005, "16.1.25.2050 Unknown"}}) {
        Words(c.capabilities, 0);
        EXPECT_EQ(Run(GetFwVersion).value, c.fwVersion);
    }
    EXPECT_EQ(Run(GetVendorInfo).value, "1E7C");
    EXPECT_EQ(Run(GetInfoVer).value, "11.8.93.4340");
    // Not available on this system: the row's own text, no failure.
    for (Getter getter : {GetQwsVer, GetWirelessDriverVer, GetWirelessHwVer}) {
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not Available");
    }
}

TEST_F(GetFeatureTest, ChipsetRevisionFromTheLpcBridge) {
    // No bridge: the failing read is the row's failure.
    EXPECT_NE(Run(GetVqtVer).status, 0u);
    auto lpc = sim::InstallPciFunction(m_, {.bus = 0, .device = 31, .function = 0}, 0x1E7C, 0x1F80);
    // The dword at configuration offset 8 keeps the revision in its lowest byte and the class code
    // above it, so 0x060100A3 must come out as A3 alone.
    lpc->SetDword(8, 0x060100A3);
    EXPECT_EQ(Run(GetVqtVer).value, "A3");
}

TEST_F(GetFeatureTest, DriverVersionFromModinfo) {
    // The trailing newline of the program's output must not reach the value. A nonzero exit code
    // discards the output altogether, so the text "no module" is not shown as a version.
    m_.SetProgramResult("/sbin/modinfo", 0, "5.4.0.7\n");
    EXPECT_EQ(Run(GetVobiDriverVer).value, "5.4.0.7");
    m_.SetProgramResult("/sbin/modinfo", 1, "no module\n");
    const Outcome out = Run(GetVobiDriverVer);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "Not Available");
}

TEST_F(GetFeatureTest, NullBufferAnswers3) {
    for (Getter getter : {GetBiosVer,
                          GetZrPkVer,
                          GetGbeVersion,
                          GetVendorInfo,
                          GetVqtVer,
                          GetFwVersion,
                          GetSecurityVersion,
                          GetQwsVer,
                          GetVobiDriverVer,
                          GetWirelessDriverVer,
                          GetWirelessHwVer,
                          GetNfcFwVer,
                          GetInfoVer,
                          GetBrxPresentEnablement,
                          GetVorikPresentEnablement,
                          GetFwCap,
                          GetBrxState,
                          GetStdState,
                          GetVelmor,
                          GetReKeyCapabale,
                          GetCryptographyFuseFeature,
                          GetZelmLastReset,
                          GetBiosBootState,
                          GetLocalFwuState,
                          GetFwuOemIdMsg,
                          GetIfrRecovery,
                          GetPhuvIdFeature}) {
        // The getter is called directly because RunOn always supplies a buffer. The empty request
        // list below shows that the null check comes before any traffic to the update client.
        EXPECT_EQ(getter(nullptr), 3u);
    }
    EXPECT_TRUE(fw_->Requests().empty());
}

TEST_F(GetFeatureTest, SecurityVersionSendsItsOwnRequest) {
    fw_->GetState().securityVersion = 7;
    const Outcome out = Run(GetSecurityVersion);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "7");
    // The comparison covers the whole list, so a second message or a different length fails as
    // well. The request is 12 bytes long, with 30 in the first byte and zeros after it.
    EXPECT_EQ(SentToUpdateClient(), (std::vector<Bytes>{{30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(GetFeatureTest, SecurityVersionNeedsRoomForItsReply) {
    // One byte below the 456 that this request needs. The getter has to compare the client's
    // maximum length with its reply size before it writes, which is why nothing may have been
    // sent.
    device_->FindClient(sim::UpdateClientId())->maxMessageLength = 455;
    const Outcome out = Run(GetSecurityVersion);
    EXPECT_EQ(out.status, 43u);
    EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
    EXPECT_TRUE(SentToUpdateClient().empty());
}

// ---- the NFC client ---------------------------------------------------------------------

TEST_F(GetFeatureTest, NfcVersion) {
    auto nfc = Nfc();
    nfc->GetState().version = {0x01, 0x2A, 0x03};
    Outcome out = Run(GetNfcFwVer);
    EXPECT_EQ(out.status, 0u);
    // Each part is printed as uppercase hexadecimal without padding: 0x01, 0x2A and 0x03 become 1,
    // 2A and 3.
    EXPECT_EQ(out.value, "1.2A.3");
    EXPECT_EQ(sim::SentMessages(m_.GetRecord(), sim::NfcClientId()),
              (std::vector<Bytes>{{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}}));

    // A reply that arrives whole but carries a nonzero status is an answer, not a failure: the
    // getter still returns 0 and only the text changes.
    nfc->GetState().status = 1;
    out = Run(GetNfcFwVer);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "Not Available");
}

TEST_F(GetFeatureTest, NfcFailures) {
    struct Case {
        const char* name;
        std::function<void(sim::HostInterfaceDevice&)> setUp;
        // A 0 here does not mean success: it stands for any nonzero status, for the cases where
        // the exact code is not pinned down.
        uint32_t status;
        uint32_t errorLine;  // 0: none printed
    };
    // Trouble reaching the client or getting a reply prints error 85, and a client whose maximum
    // length is too small prints 43 and returns it. A reply that arrives too short returns 32 and
    // prints nothing, so the caller's status is the only sign of it.
    const Case cases[] = {
        {"no client", [](sim::HostInterfaceDevice&) {}, 0, 85},
        {"refused",
         [](sim::HostInterfaceDevice& d) {
             sim::InstallNfcClient(d);
             d.FindClient(sim::NfcClientId())->refuseError = EBUSY;
         },
         0, 85},
        {"no reply", [](sim::HostInterfaceDevice& d) { sim::InstallNfcClient(d)->InjectFault({.noReply = true}); }, 0,
         85},
        {"maximum length 24", [](sim::HostInterfaceDevice& d) { sim::InstallNfcClient(d, 24); }, 43, 43},
        {"14-byte reply", [](sim::HostInterfaceDevice& d) { sim::InstallNfcClient(d)->InjectFault({.length = 14}); },
         32, 0},
        {"1-byte reply", [](sim::HostInterfaceDevice& d) { sim::InstallNfcClient(d)->InjectFault({.length = 1}); }, 32,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new machine without an NFC client, so the first case needs no
        // setup. Replacing device_ keeps the handle check in Run on the device in use, and the
        // getters' state is reset so that one case cannot affect the next.
        device_ = sim::HostInterfaceDevice::Install(sim::Reset());
        getfeature_testing::ResetState();
        c.setUp(*device_);
        const Outcome out = Run(GetNfcFwVer);
        if (c.status != 0) {
            EXPECT_EQ(out.status, c.status);
        } else {
            EXPECT_NE(out.status, 0u);
        }
        if (c.errorLine != 0) {
            EXPECT_TRUE(HasErrorLine(out.printed, c.errorLine)) << out.printed;
        } else {
            EXPECT_EQ(out.printed, "");
        }
    }
}

// ---- capabilities and states ---------------------------------------------------------------

TEST_F(GetFeatureTest, RowsFromTheCachedWords) {
    struct Case {
        uint32_t capabilities;
        uint32_t state;
        Getter getter;
        const char* value;
    };
    // For the first three getters, capability bits 0, 1 and 3 select the row and the lower bit
    // wins: 0x07 has bits 0 and 1 and counts as the first kind only. State bit 2 then makes it
    // ENABLED. The later presence rows use one bit position in both words, and a missing
    // capability bit gives NOT PRESENT even when the state word is all ones. GetBrxState needs
    // state bits 0 and 2 together, so 4 and 1 alone are both Disabled. 0xFB and 0xBF are all ones
    // except bit 2 and bit 6.
    const Case cases[] = {
        {0x05, 0, GetBrxPresentEnablement, "PRESENT/DISABLED"},
        {0x05, 0, GetStdPresentEnablement, "NOT PRESENT"},
        {0x05, 0, GetSmbPresentEnablement, "NOT PRESENT"},
        {0x07, 4, GetBrxPresentEnablement, "PRESENT/ENABLED"},
        {0x07, 4, GetStdPresentEnablement, "NOT PRESENT"},
        {0x07, 4, GetSmbPresentEnablement, "NOT PRESENT"},
        {0x06, 4, GetStdPresentEnablement, "PRESENT/ENABLED"},
        {0x0C, 0, GetSmbPresentEnablement, "PRESENT/DISABLED"},
        {1u << 6, 1u << 6, GetYelqPresentEnablement, "PRESENT/ENABLED"},
        {1u << 12, 0, GetWekPresentEnablement, "PRESENT/DISABLED"},
        {1u << 20, 1u << 20, GetJoqPresentEnablement, "PRESENT/ENABLED"},
        {1u << 30, 1u << 30, GetMdnsPresentEnablement, "PRESENT/ENABLED"},
        {1u << 31, 1u << 31, GetNfcPresentEnablement, "PRESENT/ENABLED"},
        {1u << 29, 1u << 29, GetXbnPresentEnablement, "PRESENT/ENABLED"},
        {1u << 4, 1u << 4, GetTirplxPresentEnablement, "PRESENT/ENABLED"},
        {1u << 25, 1u << 25, GetVorikPresentEnablement, "PRESENT/ENABLED"},
        {~(1u << 25), 0xFFFFFFFF, GetVorikPresentEnablement, "NOT PRESENT"},
        {~(1u << 6), 0xFFFFFFFF, GetYelqPresentEnablement, "NOT PRESENT"},
        {0x1234ABCD, 0, GetFwCap, "0x1234ABCD"},
        {0, 5, GetBrxState, "Enabled"},
        {0, 4, GetBrxState, "Disabled"},
        {0, 1, GetBrxState, "Disabled"},
        {0, 4, GetStdState, "Enabled"},
        {0, 0xFB, GetStdState, "Disabled"},
        {0, 0x40, GetVelmor, "Enabled"},
        {0, 0xBF, GetVelmor, "Disabled"},
        {0x100, 0, GetReKeyCapabale, "True"},
    };
    for (const Case& c : cases) {
        Words(c.capabilities, c.state);
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, c.value) << std::hex << c.capabilities << " " << c.state;
    }
}

TEST_F(GetFeatureTest, SkuRowsNeedThePlatformInformation) {
    // Words is deliberately not called here. Without the cached capability word these rows cannot
    // tell which kind is present, so they return 61 instead of claiming NOT PRESENT.
    for (Getter getter : {GetBrxPresentEnablement, GetStdPresentEnablement, GetSmbPresentEnablement}) {
        EXPECT_EQ(Run(getter).status, 61u);
    }
}

TEST_F(GetFeatureTest, ReKeyFromTheLpcBridgeWithoutCapabilityBit8) {
    // All capability bits except bit 8 are set, which forces the getter to ask the bridge. With no
    // bridge installed yet, the failed read must surface as a failure and not as False.
    Words(0xFFFFFEFF, 0);
    EXPECT_NE(Run(GetReKeyCapabale).status, 0u);
    auto lpc = sim::InstallPciFunction(m_, {.bus = 0, .device = 31, .function = 0}, 0x1E7C, 0x1F80);
    // Bit 22 of the dword gives True. The two False values set bits 16 to 21, and then everything
    // outside bits 16 to 23, to show that neighbouring bits do not count.
    for (auto [dword, value] :
         {std::pair{0x003F0000u, "False"}, std::pair{0xFF00FFFFu, "False"}, std::pair{0x00400000u, "True"}}) {
        lpc->SetDword(0xF8, dword);
        EXPECT_EQ(Run(GetReKeyCapabale).value, value) << std::hex << dword;
    }
}

// ---- update-client requests ----------------------------------------------------------------

TEST_F(GetFeatureTest, RequestsAreByteExact) {
    struct Case {
        Getter getter;
        Bytes request;
    };
    // Two getters share the request that starts with 8, since both read fields of the same reply.
    // The trailing zeros are part of the message, so a request of another length fails the
    // comparison.
    const Case cases[] = {
        {GetZelmLastReset, {8, 0, 0, 0}},
        {GetBiosBootState, {8, 0, 0, 0}},
        {GetLocalFwuState, {0, 0, 0, 0}},
        {GetFwuOemIdMsg, {18, 0, 0, 0}},
        {GetIfrRecovery, {30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {GetPhuvIdFeature, {26, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const size_t before = fw_->Requests().size();
        EXPECT_EQ(Run(c.getter).status, 0u);
        // Exactly one new request per run. Asserting the count first also ensures that back()
        // below looks at this getter's message and not at one left by an earlier case.
        ASSERT_EQ(fw_->Requests().size(), before + 1);
        EXPECT_EQ(fw_->Requests().back(), c.request);
    }
}

TEST_F(GetFeatureTest, EachRequestNeedsItsMinimumLength) {
    // The minimum follows from the reply the getter must have room for, not from its request: a
    // 4-byte request needs 52 bytes in one case and 24 in another.
    const std::pair<Getter, uint32_t> cases[] = {{GetZelmLastReset, 52}, {GetBiosBootState, 52},
                                                 {GetLocalFwuState, 56}, {GetFwuOemIdMsg, 24},
                                                 {GetIfrRecovery, 456},  {GetPhuvIdFeature, 232}};
    for (auto [getter, minimum] : cases) {
        SCOPED_TRACE(minimum);
        // Both sides of the limit are tried: with 456, a maximum of 455 gives 43 and no request,
        // while 456 itself succeeds. A check that is off by one fails one of the two.
        device_->FindClient(sim::UpdateClientId())->maxMessageLength = minimum - 1;
        const size_t before = fw_->Requests().size();
        const Outcome out = Run(getter);
        EXPECT_EQ(out.status, 43u);
        EXPECT_TRUE(HasErrorLine(out.printed, 43)) << out.printed;
        EXPECT_EQ(fw_->Requests().size(), before);
        device_->FindClient(sim::UpdateClientId())->maxMessageLength = minimum;
        EXPECT_EQ(Run(getter).status, 0u);
    }
}

TEST_F(GetFeatureTest, FirmwareStateTexts) {
    // The setters below capture this reference and change the live firmware state. Nothing is
    // restored between cases, so each setter assigns the whole field its getter depends on.
    auto& state = fw_->GetState();
    struct Case {
        std::function<void()> set;
        Getter getter;
        const char* value;
    };
    // The reset reason sits in bits 4 and 5 of the flags: 0x1F has the value 1 there and its low
    // bits are ignored, 0x20 has 2, and 0x30 has 3, which has no text. Bit 0 alone decides the
    // fuse row. The recovery value 0x01000000 has an empty low byte, so testing only that byte
    // would miss it. In the identifier, the first three groups are stored little-endian, so bytes
    // 0 to 3 print as 03020100, while the last eight bytes print in order.
    const Case cases[] = {
        {[&] { state.infoFlags = 0x00; }, GetZelmLastReset, "Power up"},
        {[&] { state.infoFlags = 0x1F; }, GetZelmLastReset, "Firmware reset"},
        {[&] { state.infoFlags = 0x20; }, GetZelmLastReset, "Global system reset"},
        {[&] { state.infoFlags = 0x30; }, GetZelmLastReset, "Unknown"},
        {[&] { state.infoFlags = 1; }, GetCryptographyFuseFeature, "Enabled"},
        {[&] { state.infoFlags = 0xFE; }, GetCryptographyFuseFeature, "Disabled"},
        {[&] { state.biosBootState = 0; }, GetBiosBootState, "Pre Boot"},
        {[&] { state.biosBootState = 1; }, GetBiosBootState, "Unknown"},
        {[&] { state.biosBootState = 2; }, GetBiosBootState, "Post Boot"},
        {[&] { state.interfaces = 0; }, GetLocalFwuState, "Disabled"},
        {[&] { state.interfaces = 1; }, GetLocalFwuState, "Enabled"},
        {[&] { state.interfaces = 2; }, GetLocalFwuState, "Password Protected"},
        {[&] { state.interfaces = 3; }, GetLocalFwuState, "Unknown"},
        {[&] { state.ifrRecovery = 0; }, GetIfrRecovery, "Disabled"},
        {[&] { state.ifrRecovery = 0x01000000; }, GetIfrRecovery, "Enabled"},
        {[&] { state.oemId = std::array<uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; },
         GetFwuOemIdMsg, "03020100-0504-0706-0809-0a0b0c0d0e0f"},
    };
    for (const Case& c : cases) {
        c.set();
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, c.value);
    }
}

TEST_F(GetFeatureTest, RequestFailures) {
    for (Getter getter : {GetZelmLastReset, GetBiosBootState, GetLocalFwuState, GetFwuOemIdMsg, GetIfrRecovery,
                          GetPhuvIdFeature, GetSecurityVersion}) {
        // The connection is refused, so the getter fails before it has written anything.
        device_->FindClient(sim::UpdateClientId())->refuseError = EBUSY;
        Outcome out = Run(getter);
        EXPECT_NE(out.status, 0u);
        EXPECT_TRUE(HasErrorLine(out.printed, 86)) << out.printed;

        // The refusal is lifted so that the getter connects and fails one step later, at the
        // write. Both stages must end in the same error line, 86.
        device_->FindClient(sim::UpdateClientId())->refuseError = 0;
        device_->LimitWrite(0);
        out = Run(getter);
        EXPECT_NE(out.status, 0u);
        EXPECT_TRUE(HasErrorLine(out.printed, 86)) << out.printed;
        // The limit belongs to the shared device, so it is removed before the next getter's turn.
        device_->LimitWrite(std::nullopt);
    }
}

TEST_F(GetFeatureTest, ShortRepliesFailWith32) {
    struct Case {
        uint32_t type;
        size_t length;
        Getter getter;
    };
    // Getters that share a message are cut at different lengths, because each needs the reply only
    // as far as its own field: 31 bytes is too short for the reset reason, and the boot state is
    // tried with 27.
    const Case cases[] = {
        {UpdateClient::kGetInfo, 31, GetZelmLastReset},
        {UpdateClient::kGetInfo, 27, GetBiosBootState},
        {UpdateClient::kGetVersion, 47, GetLocalFwuState},
        {UpdateClient::kGetOemId, 23, GetFwuOemIdMsg},
        {UpdateClient::kGetSecurityInfo, 145, GetIfrRecovery},
        {UpdateClient::kGetSecurityInfo, 95, GetSecurityVersion},
        {UpdateClient::kGetIpuAttributes, 23, GetPhuvIdFeature},
    };
    for (const Case& c : cases) {
        fw_->InjectFault(c.type, {.length = c.length});
        const Outcome out = Run(c.getter);
        EXPECT_EQ(out.status, 32u) << c.type;
        EXPECT_EQ(out.printed, "");
        // Faults stay attached to a message type. Left in place, the one for kGetInfo would still
        // shorten replies when that type is used again.
        fw_->ClearFaults();
    }
}

// ---- the localized language ---------------------------------------------------------------

TEST_F(GetFeatureTest, LanguageFromTheLocalePartition) {
    constexpr uint32_t kPhuv = sim::PartitionTagOf("PHUV");
    auto& partitions = fw_->GetState().partitions;
    struct Case {
        std::vector<sim::UpdatablePartition> partitions;
        const char* value;
    };
    // The partition is found by its tag, not by its position, as the second case shows. A known
    // tag with an instance that has no language keeps the number in the text, while a missing tag
    // or an empty table gives plain Unknown. None of these is a failure.
    const Case cases[] = {
        {{{.tag = kPhuv, .installedInstance = 1}}, "English"},
        {{{.tag = sim::PartitionTagOf("BYMT")}, {.tag = kPhuv, .installedInstance = 0x63}}, "Unknown (0x63)"},
        {{{.tag = sim::PartitionTagOf("BYMT")}}, "Unknown"},
        {{}, "Unknown"},
    };
    for (const Case& c : cases) {
        partitions = c.partitions;
        const Outcome out = Run(GetPhuvIdFeature);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, c.value);
        EXPECT_EQ(out.printed, "");
    }
}

// The firmware's count is not trusted: at most four entries, each held whole.
TEST_F(GetFeatureTest, LanguageWalkIsBounded) {
    constexpr size_t kEntry = 48;
    // Builds an editor that stretches the reply to the given length with zeros, claims 200 entries
    // at offset 20 and puts the wanted tag, with instance 1, into one entry. It captures by value
    // because it is called after tagAt has returned.
    auto tagAt = [](size_t index, size_t length) {
        return [index, length](std::vector<uint8_t>& reply) {
            reply.resize(length, 0);
            ASSERT_TRUE(le::Write32(reply, 20, 200));
            le::Write32(reply, 24 + index * kEntry, sim::PartitionTagOf("PHUV"));
            le::Write32(reply, 24 + index * kEntry + 16, 1);
        };
    };
    // A 232-byte reply holds four entries whole and the start of a fifth.
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = tagAt(4, 232)});
    EXPECT_EQ(Run(GetPhuvIdFeature).value, "Unknown");
    // This reply has 312 bytes, so the fifth entry, at 216 to 263, is held whole. It is still
    // ignored, which shows that the limit of four applies independently of the length.
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = tagAt(4, 24 + 6 * kEntry)});
    EXPECT_EQ(Run(GetPhuvIdFeature).value, "Unknown");
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = tagAt(3, 232)});
    EXPECT_EQ(Run(GetPhuvIdFeature).value, "English");
    // A reply cut inside the fourth entry.
    fw_->InjectFault(UpdateClient::kGetIpuAttributes, {.edit = tagAt(3, 24 + 3 * kEntry + 20)});
    EXPECT_EQ(Run(GetPhuvIdFeature).value, "Unknown");
}

// ---- a described machine -------------------------------------------------------------------

class DescribedMachineTest : public testing::Test {
protected:
    DescribedMachineTest() { ResetUnits(); }
    // Load turns on the mapping mode, which a simulator reset is not relied on to undo, so it is
    // switched off here before another test runs.
    ~DescribedMachineTest() override {
        ResetUnits();
        ToviDisableMapMemoryToUserSpace();
    }

    // Spliced in front of the update client's key, so a replacement must end with a comma or be
    // empty.
    static constexpr char kSmbios[] = R"("smbios": {"structures": [
        {"kind": "bios_information", "vendor": "Maker", "version": "B1.2", "date": "01/02/2026"},
        {"kind": "maker_extension", "version": "16.1.30.2307"}]},)";
    // Spliced in after the last key, so a replacement must begin with a comma or be empty.
    static constexpr char kGbe[] = R"(, "spi_controller": {"flash": {"gbe_banks": [{"version": "0x3010"}]}})";

    // The getters' bundled base with firmware data for every getter, the
    // SMBIOS section `smbios` and the keys `more`.
    void Load(const std::string& more = kGbe, const std::string& smbios = kSmbios) {
        const std::string description = R"({"base": ")" + std::string(ZELM_TELVIS_MACHINES) + R"(/getters-base.json",
            "programs": [{"path": "/sbin/modinfo", "output": "5.4.0.7\n"}],)" +
                                        smbios + R"(
            "update_client": {"vendor": "0x1E7C", "version": "16.1.25.2050",
                "feature_capability": "0x80000145", "feature_state": "0x80000045",
                "info_flags": "0x11", "bios_boot_state": 2, "security_version": 7, "ifr_recovery": 1,
                "oem_id": "03020100-0504-0706-0809-0A0B0C0D0E0F",
                "partitions": [{"tag": "BYMT"}, {"tag": "PHUV", "installed_instance": 1}]},
            "nfc_client": {"version": [1, "0x2A", 3]})" +
                                        more + "}";
        // The order matters: units and machine are cleared, the description is loaded, and only
        // then is the platform information read, since it comes from the described firmware. A
        // test may call this repeatedly to change machines.
        ResetUnits();
        sim::Machine& m = sim::Reset();
        tovi_test::EnterMappingMode(m);
        sim::LoadDescription(m, description);
        ASSERT_EQ(InitializePlatInfo(), 0u);
        // The flash setup is skipped when InitializePlatInfo has already done it, so it does not
        // run twice for one machine.
        if (gSpiInit == 0) {
            ASSERT_EQ(InitializeSpiFlashUsage(), 0u);
        }
    }

    ScopedWorkDir work_;
};

TEST_F(DescribedMachineTest, EveryGetterOnTheDescription) {
    Load();
    struct Row {
        Getter getter;
        const char* value;
    };
    // Several rows come from the same words. Capability 0x80000145 has bits 0, 2, 6, 8 and 31,
    // which give the first presence row, the Yelq and NFC rows, the H suffix and the True row.
    // Info flags 0x11 hold 1 in bits 4 and 5, hence Firmware reset, and bit 0, hence Enabled.
    const Row rows[] = {
        {GetBiosVer, "B1.2"},
        {GetZrPkVer, "16.1.30.2307"},
        {GetGbeVersion, "0.3"},
        {GetVendorInfo, "1E7C"},
        {GetVqtVer, "0"},
        {GetFwVersion, "16.1.25.2050 H"},
        {GetSecurityVersion, "7"},
        {GetQwsVer, "Not Available"},
        {GetVobiDriverVer, "5.4.0.7"},
        {GetWirelessDriverVer, "Not Available"},
        {GetWirelessHwVer, "Not Available"},
        {GetNfcFwVer, "1.2A.3"},
        {GetInfoVer, "11.8.93.4340"},
        {GetBrxPresentEnablement, "PRESENT/ENABLED"},
        {GetStdPresentEnablement, "NOT PRESENT"},
        {GetSmbPresentEnablement, "NOT PRESENT"},
        {GetYelqPresentEnablement, "PRESENT/ENABLED"},
        {GetWekPresentEnablement, "NOT PRESENT"},
        {GetJoqPresentEnablement, "NOT PRESENT"},
        {GetMdnsPresentEnablement, "NOT PRESENT"},
        {GetNfcPresentEnablement, "PRESENT/ENABLED"},
        {GetXbnPresentEnablement, "NOT PRESENT"},
        {GetTirplxPresentEnablement, "NOT PRESENT"},
        {GetVorikPresentEnablement, "NOT PRESENT"},
        {GetFwCap, "0x80000145"},
        {GetBrxState, "Enabled"},
        {GetStdState, "Enabled"},
        {GetVelmor, "Enabled"},
        {GetReKeyCapabale, "True"},
        {GetCryptographyFuseFeature, "Enabled"},
        {GetZelmLastReset, "Firmware reset"},
        {GetBiosBootState, "Post Boot"},
        {GetLocalFwuState, "Enabled"},
        {GetFwuOemIdMsg, "03020100-0504-0706-0809-0a0b0c0d0e0f"},
        {GetIfrRecovery, "Enabled"},
        {GetPhuvIdFeature, "English"},
    };
    for (const Row& row : rows) {
        const Outcome out = RunOn(row.getter);
        EXPECT_EQ(out.status, 0u) << row.value;
        EXPECT_EQ(out.value, row.value);
        EXPECT_EQ(out.printed, "") << row.value;
    }
}

// The mask on the same description, as a run of the information tool
// computes it before its catalogue (the flash getters' own test runs them on
// the bundled machine).
TEST_F(DescribedMachineTest, TheMaskOnTheDescription) {
    // Passing an argument replaces the default, so kGbe has to be repeated here to keep the flash
    // bank.
    Load(std::string(kGbe) + R"(, "management_client": {"provisioning_state": 2, "provisioning_mode": 1})");
    EXPECT_EQ(GeneratePlatformDependencies(), 0u);
    // Status register 1 bit 4; capability 0x80000145 (bits 0, 2, 6, 8); feature state 0x80000045 (bit 2 set,
    // bit 31); every probe answering; provisioning mode 1 with state 2.
    EXPECT_EQ(GetPlatformDependencies(), EOM | TULK | NFC | LAN | H | CORP | OEM_ID_MSG | yELQ | IPV6_WLAN_HW |
                                             IPV6_LAN_HW | IPV4_LAN_HW | IPV4_WLAN_HW | OS_TYPE_1_DEP |
                                             WLAN_MAC_ADDR_AVAIL);
}

TEST_F(DescribedMachineTest, GbeVersions) {
    struct Case {
        const char* spi;
        uint32_t status;
        const char* value;  // with status 0
    };
    // The digit after the point is the top hexadecimal digit of the version word: 0x3010 gives 0.3
    // and 0x1234 gives 0.1. When the first bank's signature is bad, the second bank is used; when
    // both are bad, the getter fails with 329. A version of 0 in a good bank is Unknown, not an
    // error.
    const Case cases[] = {
        {R"({"flash": {"gbe_banks": [{"version": "0x3010"}]}})", 0, "0.3"},
        {R"({"flash": {"gbe_banks": [{"signature": "0xFF"}, {"version": "0x1234"}]}})", 0, "0.1"},
        {R"({"flash": {"gbe_banks": [{"version": 0}]}})", 0, "Unknown"},
        {R"({"flash": {"gbe_banks": [{"signature": "0xFF"}, {"signature": "0x40"}]}})", 329, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spi);
        Load(std::string(R"(, "spi_controller": )") + c.spi);
        const Outcome out = RunOn(GetGbeVersion);
        EXPECT_EQ(out.status, c.status);
        if (c.value != nullptr) {
            EXPECT_EQ(out.value, c.value);
        }
    }
    // No GbE region is no failure.
    Load(R"(, "remove": ["/spi_controller/regions/3"])");
    const Outcome out = RunOn(GetGbeVersion);
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.value, "Unknown");
}

TEST_F(DescribedMachineTest, SmbiosWithoutTheStrings) {
    // A table that exists but lacks the wanted structures gives an empty value, which differs from
    // the Not Available text used when reading the table fails.
    Load(kGbe, R"("smbios": {"structures": [{"kind": "group"}]},)");
    for (Getter getter : {GetBiosVer, GetZrPkVer}) {
        const Outcome out = RunOn(getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "");
    }
    // Verbose, the reader fails without a table: the row's own text.
    Load(kGbe, "");
    gVerbose = 1;
    for (Getter getter : {GetBiosVer, GetZrPkVer}) {
        const Outcome out = RunOn(getter);
        EXPECT_EQ(out.status, 0u);
        EXPECT_EQ(out.value, "Not Available");
    }
}

TEST_F(DescribedMachineTest, NfcSectionFaults) {
    struct Case {
        const char* section;
        // With a null value, 0 stands for any nonzero status, and the NFC client's error line is
        // expected as well.
        uint32_t status;
        const char* value;  // with status 0
    };
    const Case cases[] = {
        {R"({"status": 1})", 0, "Not Available"},      {R"({"max_length": 24})", 43, nullptr},
        {R"({"refused": true})", 0, nullptr},          {R"({"fault": {"no_reply": true}})", 0, nullptr},
        {R"({"fault": {"length": 14}})", 32, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The description already has an nfc_client key, so this adds a second one to the same
        // object. The cases depend on the later key taking effect.
        Load(std::string(kGbe) + R"(, "nfc_client": )" + c.section);
        const Outcome out = RunOn(GetNfcFwVer);
        if (c.value != nullptr) {
            EXPECT_EQ(out.status, 0u);
            EXPECT_EQ(out.value, c.value);
        } else if (c.status != 0) {
            EXPECT_EQ(out.status, c.status);
        } else {
            EXPECT_NE(out.status, 0u);
            EXPECT_TRUE(HasErrorLine(out.printed, TELVIS_ERROR_NFC_CLIENT)) << out.printed;
        }
    }
    // Malformed sections must be rejected while loading, so that a mistake in a description does
    // not pass as a working client. Among them are a version with two parts instead of three and a
    // status of 256, which does not fit in a byte.
    for (const char* bad : {R"({"nfc_client": {"version": [1, 2]}})", R"({"nfc_client": {"status": 256}})",
                            R"({"nfc_client": {"fault": {"status": 1}}})", R"({"nfc_client": {"link": 1}})"}) {
        EXPECT_THROW(sim::LoadDescription(sim::Reset(), bad), std::exception) << bad;
    }
}

}  // namespace
