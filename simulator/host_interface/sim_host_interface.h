// The simulated host-interface device: the driver's device nodes and the
// firmware clients behind them. A firmware client model sees each request
// message whole and answers with at most one reply message; the device moves
// the bytes, keeps the replies until they are read and records every request
// in the machine's record:
//
//   "vobi_open"     subject: node path; value: errno of a failed open, else 0
//   "vobi_connect"  subject: client identifier (text); data: its 16 bytes;
//                   value: errno of a refused connect, else 0
//   "vobi_send"     subject: client; data: the bytes the write took;
//                   value: the length the write was asked for
//   "vobi_receive"  subject: client; data: the bytes the read returned;
//                   value: the whole reply's length
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

// A firmware client's identifier, 16 bytes in memory order.
using ClientId = std::array<uint8_t, 16>;

// The usual text form ("12F80028-B4B7-4B2D-ACA8-46E0FF65814C", either case;
// the first three groups are stored little-endian), or nullopt.
std::optional<ClientId> ClientIdFromText(std::string_view text);
// The text form, upper case.
std::string ClientIdText(const ClientId& id);

// A client's answer to one request.
struct ClientReply {
    std::optional<std::vector<uint8_t>> message;  // nullopt: no reply, ever; empty: an empty reply
    uint64_t delayMs = 0;                         // virtual time until the reply can be read
};

// The model of one firmware client's protocol.
class FirmwareClient {
public:
    virtual ~FirmwareClient() = default;
    virtual ClientReply Answer(std::span<const uint8_t> request) = 0;
};

// Answers each request with the next scripted reply; with none left, it
// does not answer.
class ScriptedClient : public FirmwareClient {
public:
    void Reply(std::vector<uint8_t> message, uint64_t delayMs = 0);
    void NoReply();
    ClientReply Answer(std::span<const uint8_t> request) override;
    size_t RepliesLeft() const { return script_.size(); }

private:
    std::deque<ClientReply> script_;
};

// A client as the driver knows it.
struct HostInterfaceClient {
    ClientId id{};
    uint32_t maxMessageLength = 4096;
    uint8_t protocolVersion = 1;
    // The connect request fails with this errno while it is not 0.
    int refuseError = 0;
    // Null: the client takes requests and never answers.
    std::shared_ptr<FirmwareClient> model;
};

class HostInterfaceFile;

// The driver's device. Where a real driver's behaviour is unknown, this model chooses:
// - the connect request for an unknown client fails with ENOTTY, and on an
//   already connected descriptor with EBUSY;
// - reads and writes before a connect fail with ENODEV; a write longer than
//   the client's maximum message length fails with EFBIG;
// - replies wait in order; one read takes the oldest ready reply whole, and
//   the part beyond the read's size is lost, as a message that did not fit;
// - a read before the reply is ready blocks: it moves the clock to the
//   reply (EAGAIN for a non-blocking descriptor); with no reply to come it
//   fails with EDEADLK, as a real read would never return;
// - readable (ReadyAt) at the oldest reply's time, at once while a read
//   error is injected, never while no reply will come.
class HostInterfaceDevice {
public:
    static constexpr char kNode[] = "/dev/yro";
    static constexpr char kFallbackNode[] = "/dev/yro0";
    static constexpr unsigned long kConnectRequest = 0xC0104801UL;

    enum class Nodes { Primary, Fallback, Both };

    // A fresh device, present at the chosen node paths of `machine`.
    static std::shared_ptr<HostInterfaceDevice> Install(Machine& machine, Nodes nodes = Nodes::Primary);

    // Registers (or replaces) a client by its identifier.
    HostInterfaceClient& AddClient(HostInterfaceClient client);
    // A client answered by a script, returned for filling; it lives as long
    // as the client stays registered.
    ScriptedClient& AddScriptedClient(const ClientId& id, uint32_t maxMessageLength = 4096,
                                      uint8_t protocolVersion = 1);
    HostInterfaceClient* FindClient(const ClientId& id);

    // The next `count` opens fail with ENODEV (the device still coming up).
    void FailOpensWithNoDevice(unsigned count) { noDeviceOpens_ = count; }
    // After those, every open fails with this errno while it is not 0.
    void FailOpen(int error) { openError_ = error; }
    // A write takes at most this many bytes (to model short writes).
    void LimitWrite(std::optional<size_t> limit) { writeLimit_ = limit; }
    // Reads fail with this errno while it is not 0.
    void FailRead(int error) { readError_ = error; }

    // Opens tried, failed ones included; descriptors open now.
    unsigned Opens() const { return opens_; }
    unsigned OpenDescriptors() const { return openDescriptors_; }

private:
    friend class HostInterfaceFile;
    friend class HostInterfaceNode;

    std::map<ClientId, HostInterfaceClient> clients_;
    unsigned noDeviceOpens_ = 0;
    int openError_ = 0;
    std::optional<size_t> writeLimit_;
    int readError_ = 0;
    unsigned opens_ = 0;
    unsigned openDescriptors_ = 0;
};

// The messages sent to `client`, in order, as the record holds them.
std::vector<std::vector<uint8_t>> SentMessages(const Record& record, const ClientId& client);

}  // namespace sim
