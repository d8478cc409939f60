/*
 * Runs the keybox functions against a simulated host interface device and keybox client. A test
 * writes a keybox file into a work directory, sets the client's state or injects a fault into its
 * reply, makes the call and compares the status with what the client received. State lives in the
 * current simulated machine, so a reset starts the record of messages again and needs a newly
 * installed device. Expected statuses without a name, such as 21, 31 and 43, come from the
 * exchange layer under the keybox code. The last tests search output and logs for the secret and
 * set the client up from a JSON description.
 */
#include "telvis/keybox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_keybox_client.h"
#include "simulator/sim_machine.h"
#include "telvis/getfeature.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"

namespace {

using telvis_test::Bytes;
using telvis_test::Printed;

// The header of a provisioning request, as the firmware expects it.
const Bytes kProvisionHeader = {0x00, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x0A, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00};
// A query is a header alone: version 0x00010000, command 0x000A000F, status 0 and length 0, each
// little-endian. Raw bytes are used so that a changed constant in the header file makes the
// comparison fail.
const Bytes kQuery = {0x00, 0x00, 0x01, 0x00, 0x0F, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A keybox whose text would stand out wherever it leaked.
Bytes SecretKeybox() {
    // The 12 letters fit 12 times into 144 bytes. Any leaked run of 11 bytes therefore holds
    // SECRET or KEYBOX whole, the two words the leak test searches for.
    const std::string word = "SECRETKEYBOX";
    Bytes keybox;
    while (keybox.size() < KEYBOX_FILE_SIZE) keybox.push_back(static_cast<uint8_t>(word[keybox.size() % word.size()]));
    return keybox;
}

// The members are public because the case tables hold lambdas that take a KeyboxTest&. A test body
// belongs to a derived class, which could not reach protected members through a reference to the
// base.
class KeyboxTest : public testing::Test {
public:
    KeyboxTest() { ResetUnits(); }
    ~KeyboxTest() override {
        // A test that replaces device_ has the new device checked here, not the one it began with.
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        ResetUnits();
    }

    static void ResetUnits() {
        display_testing::ResetState();
        vrask_client_testing::ResetState();
    }

    // A fresh machine with the keybox client at this maximum message length.
    void Reinstall(uint32_t maxLength = 4096) {
        // The reset comes first and empties the record, so Sent() counts from here. State and
        // faults set on the former client go with it.
        device_ = sim::HostInterfaceDevice::Install(sim::Reset());
        keybox_ = sim::InstallKeyboxClient(*device_, maxLength);
    }

    std::string WriteFile(const Bytes& content, const std::string& name = "keybox.bin") const {
        const std::filesystem::path path = work_.Path() / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can use the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return path.string();
    }

    // ProvisionKeybox on `path`, checking that nothing was printed.
    uint32_t Provision(const std::string& path) {
        uint32_t status = 0;
        EXPECT_EQ(Printed([&] { status = ProvisionKeybox(path.c_str()); }), "");
        // Holds for failures as well: each way out of the exchange must have closed the
        // connection.
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        return status;
    }

    // Looks at the current machine's record and picks the messages to the keybox client, so the
    // list starts again after every sim::Reset().
    std::vector<Bytes> Sent() const { return sim::SentMessages(sim::Current().GetRecord(), sim::KeyboxClientId()); }

    ScopedWorkDir work_;
    // Must stay above keybox_, which is installed on this device during initialisation.
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(sim::Reset());
    std::shared_ptr<sim::KeyboxClient> keybox_ = sim::InstallKeyboxClient(*device_);
};

// ---- the file ---------------------------------------------------------------------

TEST_F(KeyboxTest, OnlyARegularFileOfExactly144BytesIsSent) {
    // Opening a FIFO for reading normally waits for a writer. Without O_NONBLOCK in the keybox
    // reader this case would hang instead of failing.
    const std::filesystem::path fifo = work_.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A directory can be opened read-only, so it gets past the open and is refused by the check
    // for a regular file, with the size status.
    std::filesystem::create_directory(work_.Path() / "folder");
    struct Case {
        const char* name;
        std::string path;
        uint32_t status;
    };
    const Case cases[] = {
        {"143 bytes", WriteFile(Bytes(143, 0x5A)), KEYBOX_STATUS_FILE_SIZE},
        {"145 bytes", WriteFile(Bytes(145, 0x5A)), KEYBOX_STATUS_FILE_SIZE},
        {"empty", WriteFile({}), KEYBOX_STATUS_FILE_SIZE},
        {"no file", (work_.Path() / "missing.bin").string(), KEYBOX_STATUS_OPEN_FAILED},
        {"a directory", (work_.Path() / "folder").string(), KEYBOX_STATUS_FILE_SIZE},
        {"a FIFO without a writer", fifo.string(), KEYBOX_STATUS_FILE_SIZE},
        {"a character device", "/dev/null", KEYBOX_STATUS_FILE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Provision(c.path), c.status);
    }
    // Called directly because the helper takes a std::string, which cannot stand for a null path.
    EXPECT_EQ(ProvisionKeybox(nullptr), 2u);
    // The file is checked before the client is contacted, so a refused one causes no connection at
    // all.
    EXPECT_EQ(sim::Current().GetRecord().Count("vobi_connect"), 0u);
}

TEST_F(KeyboxTest, ProvisioningRequestIsByteExact) {
    Bytes keybox(KEYBOX_FILE_SIZE);
    // Each byte equals its index, so a slip where the 16-byte part meets the 128-byte part would
    // show.
    for (size_t i = 0; i < keybox.size(); ++i) keybox[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Provision(WriteFile(keybox)), 0u);

    Bytes expected = kProvisionHeader;
    expected.insert(expected.end(), keybox.begin(), keybox.end());
    ASSERT_EQ(expected.size(), 160u);
    EXPECT_EQ(Sent(), std::vector<Bytes>{expected});
    EXPECT_TRUE(keybox_->GetState().provisioned);
    EXPECT_EQ(keybox_->GetState().keybox, keybox);
}

// ---- the provisioning reply -----------------------------------------------------------

TEST_F(KeyboxTest, ProvisioningStatusesMapToTheirCodes) {
    struct Case {
        uint32_t firmware;
        uint32_t status;
    };
    // Result 1 is not in the table of known results and so takes the general status 446.
    const Case cases[] = {
        {0, 0},
        {0xF0004, KEYBOX_STATUS_BAD_CRC},
        {0xF000B, KEYBOX_STATUS_BAD_MAGIC},
        {0xF0034, KEYBOX_STATUS_CEK_INVALID},
        {0xF0035, KEYBOX_STATUS_CEK_NOT_AVAILABLE},
        {0xF0036, KEYBOX_STATUS_AFTER_EOM},
        {0xF0037, KEYBOX_STATUS_UNKNOWN_ERROR},
        {1, KEYBOX_STATUS_PROVISION_STATUS},
    };
    const std::string path = WriteFile(SecretKeybox());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        keybox_->GetState().status = c.firmware;
        EXPECT_EQ(Provision(path), c.status);
    }
    // A refusal by the firmware comes after the request was received, so every case adds one
    // message; nothing resets the record between them.
    EXPECT_EQ(Sent().size(), std::size(cases));
}

TEST_F(KeyboxTest, ProvisioningReplyFailures) {
    struct Case {
        const char* name;
        std::function<void(KeyboxTest&)> setUp;
        uint32_t status;
        size_t sent;  // requests the client received
    };
    // The 12-byte reply passes the bounded copy, as 12 is below 16, and is then refused as shorter
    // than the header. The late reply arrives after 9 of the 10 seconds and still counts. A
    // maximum of 100 is below the request's 160 bytes, so the send fails and the client receives
    // nothing.
    const Case cases[] = {
        {"wrong version", [](KeyboxTest& t) { t.keybox_->GetState().version = 0x00020000; },
         KEYBOX_STATUS_PROVISION_VERSION, 1},
        {"command without bit 31", [](KeyboxTest& t) { t.keybox_->GetState().command = KEYBOX_COMMAND_PROVISION; },
         KEYBOX_STATUS_PROVISION_COMMAND, 1},
        {"length field 4", [](KeyboxTest& t) { t.keybox_->GetState().length = 4; }, KEYBOX_STATUS_PROVISION_LENGTH, 1},
        {"12-byte reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.length = 12}); }, KEYBOX_STATUS_PROVISION_LENGTH,
         1},
        // A reply longer than the header fails the bounded copy into it.
        {"20-byte reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.length = 20}); }, 52, 1},
        {"empty reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.length = 0}); }, 41, 1},
        {"no reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.noReply = true}); }, 31, 1},
        {"late reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.delayMs = 9000}); }, 0, 1},
        {"refused", [](KeyboxTest& t) { t.device_->FindClient(sim::KeyboxClientId())->refuseError = EBUSY; }, 21, 0},
        {"no client", [](KeyboxTest& t) { t.device_ = sim::HostInterfaceDevice::Install(sim::Reset()); }, 21, 0},
        {"no device",
         [](KeyboxTest& t) {
             // The fixture still needs a device to ask for open descriptors, so it gets one that
             // is installed on no machine. The reset then leaves the current machine without a
             // device.
             t.device_ = std::make_shared<sim::HostInterfaceDevice>();
             sim::Reset();
         },
         39, 0},
        {"maximum length 0", [](KeyboxTest& t) { t.Reinstall(0); }, 43, 0},
        // The send fails: the device refuses a message over the maximum.
        {"maximum length 100", [](KeyboxTest& t) { t.Reinstall(100); }, 28, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before setUp, which changes the client created here; in the other order the
        // change would be lost.
        Reinstall();
        const std::string path = WriteFile(SecretKeybox());
        c.setUp(*this);
        EXPECT_EQ(Provision(path), c.status);
        EXPECT_EQ(Sent().size(), c.sent);
    }
}

TEST_F(KeyboxTest, WaitsTenSecondsForTheReply) {
    keybox_->InjectFault({.noReply = true});
    // This is the simulated machine's clock, so the wait is measured in simulated time.
    const uint64_t start = sim::Current().Clock().MonotonicNs();
    EXPECT_EQ(Provision(WriteFile(SecretKeybox())), 31u);
    const uint64_t waited = sim::Current().Clock().MonotonicNs() - start;
    // The lower bound catches a timeout that is too short; the upper one leaves a second for the
    // rest of the exchange.
    EXPECT_GE(waited, 10'000'000'000u);
    EXPECT_LT(waited, 11'000'000'000u);
}

// ---- the query -----------------------------------------------------------------------

TEST_F(KeyboxTest, QueryAndItsGetter) {
    struct Case {
        const char* name;
        std::function<void(KeyboxTest&)> setUp;
        uint32_t status;
        const char* value;
    };
    // Status 5 shows that a nonzero status means not provisioned. A reply that fails a check, or
    // none at all, must give "Unknown" instead, since it says nothing about the keybox.
    const Case cases[] = {
        {"status 0", [](KeyboxTest& t) { t.keybox_->GetState().status = 0; }, 0, "Provisioned"},
        {"status 5", [](KeyboxTest& t) { t.keybox_->GetState().status = 5; }, KEYBOX_STATUS_NOT_PROVISIONED,
         "Not Provisioned"},
        {"command without bit 31", [](KeyboxTest& t) { t.keybox_->GetState().command = KEYBOX_COMMAND_QUERY; },
         KEYBOX_STATUS_QUERY_COMMAND, "Unknown"},
        {"wrong version", [](KeyboxTest& t) { t.keybox_->GetState().version = 0; }, KEYBOX_STATUS_QUERY_VERSION,
         "Unknown"},
        {"length field 4", [](KeyboxTest& t) { t.keybox_->GetState().length = 4; }, KEYBOX_STATUS_QUERY_LENGTH,
         "Unknown"},
        {"12-byte reply", [](KeyboxTest& t) { t.keybox_->InjectFault({.length = 12}); }, KEYBOX_STATUS_QUERY_LENGTH,
         "Unknown"},
        // The query takes the header's bytes of a longer reply.
        {"20-byte reply",
         [](KeyboxTest& t) {
             // A fresh client reports no keybox, so the flag is set to get status 0 from the part
             // of the reply that is read.
             t.keybox_->GetState().provisioned = true;
             t.keybox_->InjectFault({.length = 20});
         },
         0, "Provisioned"},
        {"maximum length 0", [](KeyboxTest& t) { t.Reinstall(0); }, 43, "Unknown"},
        {"no client", [](KeyboxTest& t) { t.device_ = sim::HostInterfaceDevice::Install(sim::Reset()); }, 21,
         "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reinstall();
        c.setUp(*this);
        uint32_t status = 0;
        EXPECT_EQ(Printed([&] { status = IsKeyboxProvisioned(); }), "");
        EXPECT_EQ(status, c.status);
        // The filler has no terminator, so the string comparison below also depends on the getter
        // writing one.
        std::vector<char> value(TELVIS_VALUE_SIZE, 'x');
        EXPECT_EQ(Printed([&] { status = GetKeyboxProv(value.data()); }), "");
        // This is the status of writing the text, so it is 0 even where the query failed and the
        // text is "Unknown".
        EXPECT_EQ(status, 0u);
        EXPECT_STREQ(value.data(), c.value);
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        // Two equal queries are expected, one from the direct call and one from the getter, which
        // asks the firmware again. With 43 and 21 nothing was sent.
        if (c.status != 43 && c.status != 21) {
            EXPECT_EQ(Sent(), (std::vector<Bytes>{kQuery, kQuery}));
        }
    }
    EXPECT_EQ(GetKeyboxProv(nullptr), 3u);
}

TEST_F(KeyboxTest, ProvisionedAfterAnAcceptedKeybox) {
    // The unit keeps no state of its own, so the change from 450 to 0 between the two queries
    // comes from the client's reply.
    EXPECT_EQ(IsKeyboxProvisioned(), KEYBOX_STATUS_NOT_PROVISIONED);
    EXPECT_EQ(Provision(WriteFile(SecretKeybox())), 0u);
    EXPECT_EQ(IsKeyboxProvisioned(), 0u);
}

// ---- the secret ------------------------------------------------------------------------

TEST_F(KeyboxTest, KeyboxBytesReachNeitherOutputNorLog) {
    const std::filesystem::path log = work_.Path() / "run.log";
    ASSERT_EQ(SetLogFilePath(log.c_str()), 0u);
    // Verbose messages are switched on so that they are part of what is searched.
    SetVerbose(1);
    const std::string path = WriteFile(SecretKeybox());
    std::string output;
    // In order: an accepted keybox, a refusal by the firmware, a reply that is too short, a
    // connection with maximum length 0, and a send that fails because 160 bytes exceed 100.
    const std::function<void()> runs[] = {
        [] {},
        [this] { keybox_->GetState().status = 0xF0004; },
        [this] { keybox_->InjectFault({.length = 12}); },
        [this] { Reinstall(0); },
        [this] { Reinstall(100); },
    };
    for (const auto& setUp : runs) {
        Reinstall();
        setUp();
        // Standard error is captured separately and searched together with what Printed returns.
        testing::internal::CaptureStderr();
        output += Printed([&] { ProvisionKeybox(path.c_str()); });
        output += testing::internal::GetCapturedStderr();
    }
    TextOutput(MSG_VERBOSE, "verbose line\n");  // the log takes what is printed
    display_testing::ResetState();              // closes the log
    const std::string logged = FileContent(log) + FileContent(work_.Path() / "error.log");
    // Shows that the log was really being written; otherwise the searches below would pass on an
    // empty one.
    EXPECT_NE(logged.find("verbose line"), std::string::npos);
    // The secret is searched as text and as hex: 53, 45 and 43 are the codes of S, E and C, in
    // three ways of separating them. They contain no hex letters, so upper or lower case makes no
    // difference.
    for (const std::string& secret : {std::string("SECRET"), std::string("KEYBOX"), std::string("53 45 43"),
                                      std::string("534543"), std::string("53, 45")}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
}

// ---- the machine description ------------------------------------------------------------

TEST_F(KeyboxTest, DescribedKeyboxClient) {
    struct Case {
        const char* section;
        uint32_t provision;
        uint32_t query;
    };
    // A given status answers both commands, so 0xF0036 makes the query report no keybox although
    // provisioned is true. Where version and length are both wrong, the version's status wins
    // because it is checked first. A delay of 10500 ms is past the 10-second wait and ends like no
    // reply.
    const Case cases[] = {
        {R"({})", 0, 0},  // accepted, so provisioned afterwards
        {R"({"provisioned": true, "status": "0xF0036"})", KEYBOX_STATUS_AFTER_EOM, KEYBOX_STATUS_NOT_PROVISIONED},
        {R"({"command": "0x000A000E"})", KEYBOX_STATUS_PROVISION_COMMAND, KEYBOX_STATUS_QUERY_COMMAND},
        {R"({"version": 2, "length": 4})", KEYBOX_STATUS_PROVISION_VERSION, KEYBOX_STATUS_QUERY_VERSION},
        {R"({"length": 4})", KEYBOX_STATUS_PROVISION_LENGTH, KEYBOX_STATUS_QUERY_LENGTH},
        {R"({"fault": {"length": 12}})", KEYBOX_STATUS_PROVISION_LENGTH, KEYBOX_STATUS_QUERY_LENGTH},
        {R"({"fault": {"length": 0}})", 41, 41},
        {R"({"fault": {"no_reply": true}})", 31, 31},
        {R"({"fault": {"delay_ms": 10500}})", 31, 31},
        {R"({"max_length": 0})", 43, 43},
        {R"({"refused": true})", 21, 21},
    };
    const std::string path = WriteFile(SecretKeybox());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        sim::Machine& m = sim::Reset();
        sim::LoadDescription(m, std::string(R"({"keybox_client": )") + c.section + "}");
        // Provisioning has to come first: the first row's query gives 0 only because the keybox
        // was just accepted.
        EXPECT_EQ(ProvisionKeybox(path.c_str()), c.provision);
        EXPECT_EQ(IsKeyboxProvisioned(), c.query);
        // The description brings its own device, so the fixture's device_ cannot count these
        // descriptors; the connection's own descriptor is checked instead.
        EXPECT_EQ(HciClient.fd, -1);
        // Each of the two calls opens the device once, also when the connection is then refused.
        EXPECT_EQ(m.GetRecord().Count("vobi_open"), 2u);
    }
    // An unknown key, a number where a boolean belongs, a status one past the largest 32-bit
    // value, an unknown fault key, and a client list that clashes with the keybox section. Each
    // must be refused with an exception, not ignored.
    const char* malformed[] = {
        R"({"keybox_client": {"provision": true}})",
        R"({"keybox_client": {"provisioned": 1}})",
        R"({"keybox_client": {"status": "0x100000000"}})",
        R"({"keybox_client": {"fault": {"delay": 1}}})",
        R"({"host_interface": {"clients": [{"id": "FBF6FCF1-96CF-4E2E-A6A6-1BAB8CBE36B1"}]}, "keybox_client": {}})",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(sim::LoadDescription(sim::Reset(), text), std::runtime_error) << text;
    }
}

}  // namespace
