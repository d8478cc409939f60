/*
 * Answers interface requests and the up/down program from one shared list of interfaces. Install
 * puts a socket handler and, unless it is to be missing, a program on the machine; both capture
 * the same model, so a flag changed through one is seen through the other. Interfaces are added
 * afterwards with AddInterface. An ioctl on a socket goes through NetSocket to Request, which
 * finds the interface by name and either fails with its configured errno or reads or changes its
 * state.
 */
#include "simulator/net/sim_net.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

constexpr short kAlwaysSet = IFF_BROADCAST | IFF_MULTICAST;

// Keeps no state of its own: two open sockets see the same flags, and the shared pointer keeps the
// model alive as long as a socket is open.
class NetSocket : public OpenFile {
public:
    explicit NetSocket(std::shared_ptr<Network> network) : network_(std::move(network)) { fileType = S_IFSOCK; }
    int Ioctl(unsigned long request, void* argument) override { return network_->Request(request, argument); }

private:
    std::shared_ptr<Network> network_;
};

// Copies `text` into a fixed field, cut to leave room for its NUL.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    // Clearing the whole field first supplies the NUL and leaves no old bytes behind a short text.
    // A field of 32 bytes takes at most 31 characters.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

std::shared_ptr<Network> Network::Install(Machine& machine, Options options) {
    auto network = std::make_shared<Network>(Key{}, machine, options);
    // The machine owns both handlers, the model holds the machine only by
    // reference: no cycle.
    machine.SetSocketHandler([network](int domain, int type, int, int& error) -> std::unique_ptr<OpenFile> {
        // Only an IPv4 datagram socket takes the interface requests here.
        if (domain != AF_INET || (type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK)) != SOCK_DGRAM) {
            error = EAFNOSUPPORT;
            return nullptr;
        }
        // Tested after the domain and type, so an IPv6 socket still gets EAFNOSUPPORT when another
        // errno is configured.
        if (network->options_.socketError != 0) {
            error = network->options_.socketError;
            return nullptr;
        }
        return std::make_unique<NetSocket>(network);
    });
    // The socket handler is already in place, so requests keep working without the program.
    if (options.programMissing) {
        machine.RemoveProgram(kInterfaceProgram);
        return network;
    }
    machine.SetProgram(kInterfaceProgram,
                       [network](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
                           // Leaving before the lookup is what makes a configured failure change
                           // nothing.
                           if (network->options_.programExit != 0) return ProgramResult{network->options_.programExit};
                           State* state = arguments.size() == 2 ? network->Find(arguments[0]) : nullptr;
                           if (state == nullptr) return ProgramResult{1};
                           if (arguments[1] == "up") {
                               state->flags = static_cast<short>(state->flags | IFF_UP | IFF_RUNNING);
                           } else if (arguments[1] == "down") {
                               // Only IFF_UP is cleared; IFF_RUNNING stays as it was, unlike an
                               // interface described as down, which starts with neither.
                               state->flags = static_cast<short>(state->flags & ~IFF_UP);
                           } else {
                               return ProgramResult{1};
                           }
                           return ProgramResult{0};
                       });
    return network;
}

// Does not look for duplicates; the caller does. The index file must be written before the push:
// its number is the current count plus one, so the first interface gets 1, and the name is moved
// away by the push.
void Network::AddInterface(Interface interface) {
    const short flags = static_cast<short>(kAlwaysSet | (interface.up ? IFF_UP | IFF_RUNNING : 0));
    // The folder is what the listing shows; its index file keeps it there.
    if (options_.classNet) {
        machine_.AddFile(std::string(kClassNet) + "/" + interface.name + "/ifindex",
                         std::to_string(interfaces_.size() + 1) + "\n");
    }
    interfaces_.push_back({std::move(interface), flags});
}

std::optional<short> Network::Flags(std::string_view name) const {
    for (const State& state : interfaces_)
        if (state.description.name == name) return state.flags;
    return std::nullopt;
}

// The pointer leads into the vector, so it must not be kept across an AddInterface, which may
// reallocate.
Network::State* Network::Find(std::string_view name) {
    for (State& state : interfaces_)
        if (state.description.name == name) return &state;
    return nullptr;
}

int Network::Request(unsigned long request, void* argument) {
    // The request code is judged before the argument, so an unknown request with a null argument
    // gives ENOTTY, not EFAULT.
    if (request != SIOCGIFFLAGS && request != SIOCSIFFLAGS && request != SIOCETHTOOL) return -ENOTTY;
    if (argument == nullptr) return -EFAULT;
    auto* ifr = static_cast<struct ifreq*>(argument);
    // strnlen keeps the read inside the field when the caller left no NUL in it.
    State* state = Find(std::string_view(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ)));
    if (state == nullptr) return -ENODEV;
    const Interface& d = state->description;
    if (request == SIOCGIFFLAGS) {
        if (d.readFlagsError != 0) return -d.readFlagsError;
        ifr->ifr_flags = state->flags;
        return 0;
    }
    if (request == SIOCSIFFLAGS) {
        // Returning here leaves the flags alone and records no event.
        if (d.writeFlagsError != 0) return -d.writeFlagsError;
        state->flags = ifr->ifr_flags;
        // Going through uint16_t records a set top bit as 0x8000 rather than as a negative number.
        Event event{.kind = "net_flags", .subject = d.name, .value = static_cast<uint16_t>(ifr->ifr_flags)};
        event.timeNs = machine_.Clock().MonotonicNs();
        machine_.GetRecord().Add(std::move(event));
        return 0;
    }
    auto* info = reinterpret_cast<struct ethtool_drvinfo*>(ifr->ifr_data);
    if (info == nullptr) return -EFAULT;
    // The command is checked before the configured errno, and both before the first copy, so a
    // failing call leaves the caller's structure untouched.
    if (info->cmd != ETHTOOL_GDRVINFO) return -EOPNOTSUPP;
    if (d.driverInfoError != 0) return -d.driverInfoError;
    CopyField(info->driver, d.driver);
    CopyField(info->version, "1.0.0");
    CopyField(info->bus_info, d.busInfo);
    return 0;
}

}  // namespace sim
