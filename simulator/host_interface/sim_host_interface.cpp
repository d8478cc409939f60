/*
 * Simulates the device from open to read. A node's Open creates a file on the shared device, the
 * connect ioctl binds that file to one registered client, a write hands the bytes to the client's
 * model, and the answer waits in the file's own queue until a read takes it. Clients, injected
 * errors and counters live in the device and are shared by its descriptors; the binding and the
 * pending replies belong to one descriptor. Time is the machine's virtual clock, which a blocking
 * read moves forward. Calls report failure as a negative errno.
 */
#include "simulator/host_interface/sim_host_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Stamps the event with the clock at the moment of the call, so a read that waited is recorded at
// the time its reply became ready.
void Note(Event event) {
    Machine& machine = Current();
    event.timeNs = machine.Clock().MonotonicNs();
    machine.GetRecord().Add(std::move(event));
}

// Byte k of an identifier in memory is byte kSwap[k] of its text form: the
// first three groups are reversed. The mapping is its own inverse.
constexpr std::array<size_t, 16> kSwap = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

bool IsDashAt(size_t position) {
    return position == 8 || position == 13 || position == 18 || position == 23;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// "12F80028-B4B7-..." starts in memory with 28 00 F8 12 B7 B4. The length test also guards the
// loop: the groups have even lengths, so the last pair starts at 34 and text[i + 1] stays in
// range, and 36 characters less four dashes give exactly 16 bytes.
std::optional<ClientId> ClientIdFromText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    ClientId inTextOrder{};
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        if (IsDashAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        // A dash in the wrong place ends here too, as HexValue gives -1 for it.
        if (high < 0 || low < 0) return std::nullopt;
        inTextOrder[count++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    ClientId id{};
    for (size_t k = 0; k < id.size(); ++k) id[k] = inTextOrder[kSwap[k]];
    return id;
}

std::string ClientIdText(const ClientId& id) {
    std::string text;
    for (size_t k = 0; k < id.size(); ++k) {
        // The groups are 4, 2, 2, 2 and 6 bytes long. kSwap moves bytes only inside a group, so
        // the dash positions hold in either order.
        if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", id[kSwap[k]]);
        text += pair;
    }
    return text;
}

// ---- scripted client ----------------------------------------------------------

void ScriptedClient::Reply(std::vector<uint8_t> message, uint64_t delayMs) {
    script_.push_back({.message = std::move(message), .delayMs = delayMs});
}

void ScriptedClient::NoReply() {
    // An empty entry takes its turn in the script: one request goes unanswered and the following
    // one gets the next reply.
    script_.push_back({});
}

ClientReply ScriptedClient::Answer(std::span<const uint8_t>) {
    ClientReply next;
    if (!script_.empty()) {
        next = std::move(script_.front());
        script_.pop_front();
    }
    return next;
}

// ---- one open descriptor ----------------------------------------------------------

class HostInterfaceFile : public OpenFile {
public:
    // The constructor and destructor keep the device's count of open descriptors. Copying is
    // deleted because a copy would lower the count without having raised it, and the shared
    // pointer keeps the device alive until the count has been lowered.
    HostInterfaceFile(std::shared_ptr<HostInterfaceDevice> device, int flags)
        : device_(std::move(device)), flags_(flags) {
        ++device_->openDescriptors_;
    }
    ~HostInterfaceFile() override { --device_->openDescriptors_; }
    HostInterfaceFile(const HostInterfaceFile&) = delete;
    HostInterfaceFile& operator=(const HostInterfaceFile&) = delete;

    int Ioctl(unsigned long request, void* argument) override {
        if (request != HostInterfaceDevice::kConnectRequest) return -ENOTTY;
        if (argument == nullptr) return -EFAULT;
        // clientId_ is set only after a successful connect, so a refused descriptor may try again,
        // while a connected one cannot switch clients.
        if (clientId_) return -EBUSY;
        ClientId id{};
        std::memcpy(id.data(), argument, id.size());
        const HostInterfaceClient* client = device_->FindClient(id);
        const int error = client == nullptr ? ENOTTY : client->refuseError;
        Note({.kind = "vobi_connect", .subject = ClientIdText(id), .data = {id.begin(), id.end()}, .value = error});
        if (error != 0) return -error;

        // The argument is used both ways: the 16 identifier bytes are overwritten with the maximum
        // length in bytes 0 to 3, in host byte order, the protocol version in byte 4 and zeros
        // after it. A refused connect leaves it untouched.
        std::array<uint8_t, 16> block{};
        std::memcpy(block.data(), &client->maxMessageLength, sizeof client->maxMessageLength);
        block[4] = client->protocolVersion;
        std::memcpy(argument, block.data(), block.size());
        clientId_ = id;
        return 0;
    }

    ssize_t Write(std::span<const uint8_t> data) override {
        HostInterfaceClient* client = Connected();
        if (client == nullptr) return -ENODEV;
        if (data.size() > client->maxMessageLength) return -EFBIG;
        // The maximum length is checked against the full write, before the limit shortens it. With
        // a limit of 10, a 32-byte write records 32 as its value, gives the model 10 bytes as a
        // complete request and returns 10.
        const std::span<const uint8_t> taken =
            data.first(std::min(data.size(), device_->writeLimit_.value_or(data.size())));
        Note({.kind = "vobi_send",
              .subject = ClientIdText(client->id),
              .data = {taken.begin(), taken.end()},
              .value = static_cast<int64_t>(data.size())});
        if (client->model) {
            ClientReply reply = client->model->Answer(taken);
            if (reply.message) {
                // The delay counts from this write, in milliseconds turned into nanoseconds: 5
                // becomes 5000000 after the current time.
                const uint64_t readyAt = Current().Clock().MonotonicNs() + reply.delayMs * 1000000ULL;
                replies_.push_back({.message = std::move(*reply.message), .readyAtNs = readyAt});
            }
        }
        return static_cast<ssize_t>(taken.size());
    }

    ssize_t Read(std::span<uint8_t> buffer) override {
        HostInterfaceClient* client = Connected();
        if (client == nullptr) return -ENODEV;
        // An injected error returns before the queue is touched, so waiting replies can still be
        // read once it is cleared.
        if (device_->readError_ != 0) return -device_->readError_;
        const bool nonBlocking = (flags_ & O_NONBLOCK) != 0;
        if (replies_.empty()) return nonBlocking ? -EAGAIN : -EDEADLK;
        VirtualClock& clock = Current().Clock();
        const Pending& next = replies_.front();
        // Only the oldest reply is considered. If it has a delay of 50 ms and the one behind it
        // none, both wait the 50 ms, which keeps replies in request order.
        if (next.readyAtNs > clock.MonotonicNs()) {
            if (nonBlocking) return -EAGAIN;
            clock.AdvanceTo(next.readyAtNs);
        }
        const size_t count = std::min(buffer.size(), next.message.size());
        std::copy_n(next.message.begin(), count, buffer.begin());
        // The event is built before pop_front because next refers to the queue's front element,
        // which the pop destroys.
        Note({.kind = "vobi_receive",
              .subject = ClientIdText(client->id),
              .data = {next.message.begin(), next.message.begin() + static_cast<ptrdiff_t>(count)},
              .value = static_cast<int64_t>(next.message.size())});
        replies_.pop_front();
        return static_cast<ssize_t>(count);
    }

    std::optional<uint64_t> ReadyAt(short events) override {
        // A time of 0 is never in the future, so it means ready at once; nullopt means no time is
        // known. Asking for POLLOUT is answered at once even when no reply is waiting.
        if (device_->readError_ != 0) return 0;
        if ((events & POLLOUT) != 0) return 0;
        if ((events & POLLIN) == 0 || replies_.empty()) return std::nullopt;
        return replies_.front().readyAtNs;
    }

private:
    struct Pending {
        std::vector<uint8_t> message;
        uint64_t readyAtNs = 0;
    };

    // The client is looked up on each call and not kept as a pointer, so a client replaced through
    // AddClient takes effect on descriptors already connected.
    HostInterfaceClient* Connected() const { return clientId_ ? device_->FindClient(*clientId_) : nullptr; }

    std::shared_ptr<HostInterfaceDevice> device_;
    int flags_;
    std::optional<ClientId> clientId_;
    std::deque<Pending> replies_;
};

// ---- the device at one node path --------------------------------------------------

class HostInterfaceNode : public Node {
public:
    HostInterfaceNode(std::shared_ptr<HostInterfaceDevice> device, std::string path)
        : device_(std::move(device)), path_(std::move(path)) {}

    std::unique_ptr<OpenFile> Open(int flags, int& error) override {
        HostInterfaceDevice& device = *device_;
        ++device.opens_;
        error = 0;
        // The countdown takes precedence over the lasting error: with a count of 2 and an error of
        // EACCES, the first two opens give ENODEV and the third EACCES. Failed opens are counted
        // and recorded as well.
        if (device.noDeviceOpens_ > 0) {
            --device.noDeviceOpens_;
            error = ENODEV;
        } else {
            error = device.openError_;
        }
        Note({.kind = "vobi_open", .subject = path_, .value = error});
        if (error != 0) return nullptr;
        return std::make_unique<HostInterfaceFile>(device_, flags);
    }

private:
    std::shared_ptr<HostInterfaceDevice> device_;
    std::string path_;
};

// ---- the device ------------------------------------------------------------------

std::shared_ptr<HostInterfaceDevice> HostInterfaceDevice::Install(Machine& machine, Nodes nodes) {
    // With both nodes present, the two paths lead to this same device, so they share its clients,
    // counters and injected errors.
    auto device = std::make_shared<HostInterfaceDevice>();
    if (nodes != Nodes::Fallback) machine.AddNode(kNode, std::make_shared<HostInterfaceNode>(device, kNode));
    if (nodes != Nodes::Primary) {
        machine.AddNode(kFallbackNode, std::make_shared<HostInterfaceNode>(device, kFallbackNode));
    }
    return device;
}

HostInterfaceClient& HostInterfaceDevice::AddClient(HostInterfaceClient client) {
    // The identifier is read as the key before the move below empties the argument. Replacing a
    // client assigns into the existing map element, so references to it stay valid but show the
    // new client.
    HostInterfaceClient& added = clients_[client.id];
    added = std::move(client);
    return added;
}

ScriptedClient& HostInterfaceDevice::AddScriptedClient(const ClientId& id, uint32_t maxMessageLength,
                                                       uint8_t protocolVersion) {
    auto script = std::make_shared<ScriptedClient>();
    ScriptedClient& added = *script;
    AddClient({.id = id, .maxMessageLength = maxMessageLength, .protocolVersion = protocolVersion, .model = script});
    return added;
}

HostInterfaceClient* HostInterfaceDevice::FindClient(const ClientId& id) {
    auto found = clients_.find(id);
    return found == clients_.end() ? nullptr : &found->second;
}

std::vector<std::vector<uint8_t>> SentMessages(const Record& record, const ClientId& client) {
    const std::string subject = ClientIdText(client);
    std::vector<std::vector<uint8_t>> messages;
    for (const Event& event : record.Events()) {
        // The data holds what each write took, so a shortened write appears here as its cut
        // message.
        if (event.kind == "vobi_send" && event.subject == subject) messages.push_back(event.data);
    }
    return messages;
}

}  // namespace sim
