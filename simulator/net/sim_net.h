// The simulated network interfaces: `/sys/class/net` and its interface
// folders, the interface requests a datagram socket takes (SIOCGIFFLAGS,
// SIOCSIFFLAGS, SIOCETHTOOL with ETHTOOL_GDRVINFO) in the layouts of
// <net/if.h> and <linux/ethtool.h>, and the interface program
// /sbin/ifconfig run as {name, "up"} or {name, "down"}.
//
// Recorded:
//
//   "net_flags"  subject: the interface; value: the flags written by an
//                accepted SIOCSIFFLAGS
//
// The program's runs are recorded as every program's are.
//
// Behaviour where the system leaves it open:
// - a socket other than an IPv4 datagram one fails with EAFNOSUPPORT;
// - a request for an interface that is not there fails with ENODEV, an
//   ETHTOOL command other than ETHTOOL_GDRVINFO with EOPNOTSUPP, any other
//   request with ENOTTY, a null argument with EFAULT;
// - a failing request leaves its argument as it was;
// - the program exits 1 for arguments other than {known name, "up" | "down"}
//   and, when told to exit non-zero, changes nothing;
// - an interface name longer than 15 characters is listed in
//   `/sys/class/net` but no request can name it (it does not fit a request).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

class Network {
public:
    static constexpr char kClassNet[] = "/sys/class/net";
    static constexpr char kInterfaceProgram[] = "/sbin/ifconfig";

    struct Interface {
        std::string name;
        std::string busInfo;           // ETHTOOL_GDRVINFO's bus_info ("0000:03:00.1")
        std::string driver = "zjnet";  // and its driver name
        bool up = true;                // up: IFF_UP and IFF_RUNNING set
        int driverInfoError = 0;       // errno of a failing SIOCETHTOOL, 0: answers
        int readFlagsError = 0;        // of SIOCGIFFLAGS
        int writeFlagsError = 0;       // of SIOCSIFFLAGS
    };

    struct Options {
        bool classNet = true;         // `/sys/class/net` lists the interfaces
        int socketError = 0;          // the socket call fails with this errno
        bool programMissing = false;  // /sbin/ifconfig cannot be started
        int programExit = 0;          // its exit status; non-zero changes nothing
    };

    struct Key {};
    Network(Key, Machine& machine, Options options) : machine_(machine), options_(options) {}

    // Installs the model's socket and program on `machine`.
    static std::shared_ptr<Network> Install(Machine& machine, Options options);

    void AddInterface(Interface interface);
    // The interface's flags now, or nullopt when there is none of that name.
    std::optional<short> Flags(std::string_view name) const;

    // Answers one request of a socket of the model: 0 or a negative errno.
    int Request(unsigned long request, void* argument);

private:
    struct State {
        Interface description;
        short flags = 0;
    };
    State* Find(std::string_view name);

    Machine& machine_;
    Options options_;
    std::vector<State> interfaces_;
};

}  // namespace sim
