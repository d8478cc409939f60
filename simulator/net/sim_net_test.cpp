/*
 * Drives the simulated interfaces through the machine:: calls that a program under test would use,
 * and checks the results against the record. Each test loads a JSON description and then sends
 * requests through the fixture's helpers, which open a fresh socket, issue one ioctl and close it
 * again. Flags set in one call must therefore live in the model and not in the socket. The last
 * test goes the other way and feeds descriptions that loading has to refuse.
 */
#include "simulator/net/sim_net.h"

#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/sim_machine.h"

namespace {

using sim::Network;

// Covers the variations the tests need: eth1 is fully described, eth0 is down and takes the
// default driver, and lo has no bus address at all. The names are out of alphabetical order on
// purpose of the listing test, which must not depend on order.
constexpr char kTwoInterfaces[] = R"({"net": {"interfaces": [
    {"name": "eth1", "bus_info": "0000:03:00.1", "driver": "zjnet"},
    {"name": "eth0", "bus_info": "0000:02:00.0", "up": false},
    {"name": "lo"}]}})";

// The helpers return 0 or an errno as a plain value, so a test can compare a failure directly with
// ENODEV or EIO.
class NetTest : public ::testing::Test {
protected:
    // Loads onto the machine that sim::Reset() hands back, so a test may call it repeatedly and
    // count recorded events from zero after each call.
    void Load(const char* json) { sim::LoadDescription(sim::Reset(), json); }

    int Open() { return machine::Socket(AF_INET, SOCK_DGRAM, 0); }

    // A request naming `name`, cut to what the field holds.
    static struct ifreq Named(const char* name) {
        // The structure starts zeroed and takes at most 15 bytes of the name, so the field ends in
        // a NUL whatever the length.
        struct ifreq ifr {};
        std::memcpy(ifr.ifr_name, name, std::min(std::strlen(name), size_t{IFNAMSIZ - 1}));
        return ifr;
    }

    // The request's result with errno folded in: 0, or the errno.
    static int Errno(int result) { return result == 0 ? 0 : errno; }

    int GetFlags(const char* name, short& flags) {
        struct ifreq ifr = Named(name);
        // A marker no test expects as real flags. If it comes back, the request did not write to
        // its argument.
        ifr.ifr_flags = 0x5555;
        const int fd = Open();
        // errno is taken before Close, which could overwrite it.
        const int result = Errno(machine::Ioctl(fd, SIOCGIFFLAGS, &ifr));
        machine::Close(fd);
        // Copied on failure too, so the caller can see whether the marker survived.
        flags = ifr.ifr_flags;
        return result;
    }
    int SetFlags(const char* name, short flags) {
        struct ifreq ifr = Named(name);
        ifr.ifr_flags = flags;
        const int fd = Open();
        const int result = Errno(machine::Ioctl(fd, SIOCSIFFLAGS, &ifr));
        machine::Close(fd);
        return result;
    }
    int DriverInfo(const char* name, ethtool_drvinfo& info) {
        struct ifreq ifr = Named(name);
        // Zeroing first lets a test tell a failed request from an answered one: after a failure
        // bus_info still starts with a NUL.
        std::memset(&info, 0, sizeof info);
        info.cmd = ETHTOOL_GDRVINFO;
        ifr.ifr_data = reinterpret_cast<char*>(&info);
        const int fd = Open();
        const int result = Errno(machine::Ioctl(fd, SIOCETHTOOL, &ifr));
        machine::Close(fd);
        return result;
    }
    int Run(const char* name, const char* word) {
        // The list holds only the interface and the word; the program's path is not part of it,
        // which matches the count of two the model checks for.
        const std::vector<std::string> arguments = {name, word};
        return machine::RunProgram(Network::kInterfaceProgram, arguments);
    }
};

// These two spell out the starting flags of an interface described as up or down, independently of
// the constants in the model.
constexpr short kUp = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
constexpr short kDown = IFF_BROADCAST | IFF_MULTICAST;

TEST_F(NetTest, ListsTheInterfacesUnsorted) {
    Load(kTwoInterfaces);
    std::vector<std::string> names;
    ASSERT_EQ(machine::ListDirectory(Network::kClassNet, names), 0);
    // Sorting a copy keeps the test from relying on the order in which the directory is read.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{".", "..", "eth0", "eth1", "lo"}));

    // Hiding the folder must not remove the interface, so the listing fails while the flags
    // request still succeeds.
    Load(R"({"net": {"class_net": false, "interfaces": [{"name": "eth1"}]}})");
    EXPECT_EQ(machine::ListDirectory(Network::kClassNet, names), -1);
    short flags = 0;
    EXPECT_EQ(GetFlags("eth1", flags), 0) << "the interface is there without its listing";
}

TEST_F(NetTest, RequestsAnswerFromTheInterfaces) {
    Load(kTwoInterfaces);
    short flags = 0;
    EXPECT_EQ(GetFlags("eth1", flags), 0);
    EXPECT_EQ(flags, kUp);
    EXPECT_EQ(GetFlags("eth0", flags), 0);
    EXPECT_EQ(flags, kDown);
    EXPECT_EQ(GetFlags("eth9", flags), ENODEV);
    EXPECT_EQ(flags, 0x5555) << "a failing request leaves the argument";

    ethtool_drvinfo info{};
    ASSERT_EQ(DriverInfo("eth1", info), 0);
    EXPECT_STREQ(info.bus_info, "0000:03:00.1");
    EXPECT_STREQ(info.driver, "zjnet");
    EXPECT_EQ(info.cmd, ETHTOOL_GDRVINFO);

    // The change is read back through another socket, and exactly one event must stand in the
    // record: reading flags and asking for driver information add none.
    EXPECT_EQ(SetFlags("eth1", kDown), 0);
    EXPECT_EQ(GetFlags("eth1", flags), 0);
    EXPECT_EQ(flags, kDown);
    const auto writes = sim::Current().GetRecord().OfKind("net_flags");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "eth1");
    EXPECT_EQ(writes[0].value, kDown);

    const int fd = Open();
    // The null argument shows the order of checks: an unsupported request is refused as ENOTTY
    // before its argument is looked at.
    EXPECT_EQ(machine::Ioctl(fd, SIOCGIFADDR, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    machine::Close(fd);
}

TEST_F(NetTest, EachRequestFailsAsDescribed) {
    // Three different errnos, one for each request, so a mix-up between the fields would show.
    Load(R"({"net": {"interfaces": [{"name": "eth1", "bus_info": "03:00.1", "fail_driver_info": "EBUSY",
        "fail_read_flags": "EIO", "fail_write_flags": "EPERM"}]}})");
    short flags = 0;
    ethtool_drvinfo info{};
    EXPECT_EQ(GetFlags("eth1", flags), EIO);
    EXPECT_EQ(SetFlags("eth1", kDown), EPERM);
    EXPECT_EQ(DriverInfo("eth1", info), EBUSY);
    EXPECT_EQ(info.bus_info[0], '\0');
    // A refused write must not appear as an accepted one.
    EXPECT_EQ(sim::Current().GetRecord().Count("net_flags"), 0u);
}

TEST_F(NetTest, InterfaceProgram) {
    struct Case {
        const char* description;
        const char* name;
        const char* word;
        int exit;
        short flagsAfter;
    };
    // The second row expects kUp without IFF_UP rather than kDown, because "down" leaves
    // IFF_RUNNING set. The rows after it each fail in another way and must leave the flags at kUp:
    // unknown interface, unknown word, configured exit status 3, and a program that cannot be
    // started, which gives -1.
    const Case cases[] = {
        {R"({"net": {"interfaces": [{"name": "eth1", "up": false}]}})", "eth1", "up", 0, kUp},
        {R"({"net": {"interfaces": [{"name": "eth1"}]}})", "eth1", "down", 0, kUp & ~IFF_UP},
        {R"({"net": {"interfaces": [{"name": "eth1"}]}})", "eth2", "down", 1, kUp},
        {R"({"net": {"interfaces": [{"name": "eth1"}]}})", "eth1", "sideways", 1, kUp},
        {R"({"net": {"program_exit": 3, "interfaces": [{"name": "eth1"}]}})", "eth1", "down", 3, kUp},
        {R"({"net": {"program_missing": true, "interfaces": [{"name": "eth1"}]}})", "eth1", "down", -1, kUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        Load(c.description);
        EXPECT_EQ(Run(c.name, c.word), c.exit);
        short flags = 0;
        // The socket shows the effect independently of the program, which also works in the row
        // where the program is missing.
        EXPECT_EQ(GetFlags("eth1", flags), 0);
        EXPECT_EQ(flags, c.flagsAfter);
        // A run is recorded even when it fails or cannot start.
        const auto runs = sim::Current().GetRecord().OfKind("program");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{c.name, c.word}));
    }
}

TEST_F(NetTest, Sockets) {
    Load(R"({"net": {"socket_error": "EACCES"}})");
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(errno, EACCES);
    Load(R"({"net": {}})");
    EXPECT_EQ(machine::Socket(AF_INET6, SOCK_DGRAM, 0), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
    EXPECT_EQ(machine::Socket(AF_INET, SOCK_STREAM, 0), -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);

    // Without the section: no listing, no interfaces, a socket that works.
    sim::Reset();
    std::vector<std::string> names;
    EXPECT_EQ(machine::ListDirectory(Network::kClassNet, names), -1);
    short flags = 0;
    ethtool_drvinfo info{};
    // ENODEV rather than a socket error shows that the request reached a model that merely has no
    // interfaces.
    EXPECT_EQ(GetFlags("eth0", flags), ENODEV);
    EXPECT_EQ(SetFlags("eth0", kUp), ENODEV);
    EXPECT_EQ(DriverInfo("eth0", info), ENODEV);
    const int fd = Open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(machine::Close(fd), 0);
    // Closing the same descriptor again has to fail, so the first close really released it.
    EXPECT_EQ(machine::Close(fd), -1);
}

TEST_F(NetTest, LongNamesAreListedButCannotBeAsked) {
    // The name has 16 characters. Named cuts it to the 15 letters "abcdefghijklmno", which match
    // no interface, hence ENODEV below.
    Load(R"({"net": {"interfaces": [{"name": "abcdefghijklmnop", "bus_info": "0000:03:00.1"}]}})");
    std::vector<std::string> names;
    ASSERT_EQ(machine::ListDirectory(Network::kClassNet, names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "abcdefghijklmnop"), names.end());
    ethtool_drvinfo info{};
    EXPECT_EQ(DriverInfo("abcdefghijklmnop", info), ENODEV);
}

TEST_F(NetTest, MalformedDescriptionsAreRefused) {
    struct Case {
        const char* description;
        const char* where;
    };
    // Each row pairs a fault with the path the message must name. An unknown key is reported at
    // the object that holds it, a bad value at the key itself, and a duplicate at the second
    // entry, index 1.
    const Case cases[] = {
        {R"({"net": {"clas_net": true}})", "net"},
        {R"({"net": {"interfaces": [{"name": "eth1", "bus": "03:00.1"}]}})", "net.interfaces[0]"},
        {R"({"net": {"interfaces": [{"bus_info": "03:00.1"}]}})", "net.interfaces[0].name"},
        {R"({"net": {"interfaces": [{"name": "a/b"}]}})", "net.interfaces[0].name"},
        {R"({"net": {"interfaces": [{"name": "eth1"}, {"name": "eth1"}]}})", "net.interfaces[1].name"},
        {R"({"net": {"interfaces": [{"name": "eth1", "fail_read_flags": "ENOSUCH"}]}})",
         "net.interfaces[0].fail_read_flags"},
        {R"({"net": {"interfaces": [{"name": "eth1", "bus_info": 3}]}})", "net.interfaces[0].bus_info"},
        {R"({"net": {"program_exit": "often"}})", "net.program_exit"},
        {R"({"net": {"interfaces": {"name": "eth1"}}})", "net.interfaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        try {
            sim::LoadDescription(sim::Reset(), c.description);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The colon pins the end of the path: a message for "net.interfaces[0].name:" does not
            // satisfy a row that expects "net.interfaces[0]:".
            EXPECT_NE(std::string(error.what()).find(std::string(c.where) + ":"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
