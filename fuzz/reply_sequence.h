// Fuzz targets only: firmware clients answered by a sequence of replies from
// the fuzzer's input, in front of their models.
//
// The input: u8 operation, u16 maximum message length of the clients (0:
// 4096; at most 8192), then replies, each a u16 length and that many bytes
// (length 0xFFFF: this request is never answered). The replies answer the
// requests to the clients put under the input, in the order they are sent,
// whichever client takes them; once they are used up, each client's model
// answers. The model sees every request either way, so its session state
// follows the exchange.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/display.h"
#include "common/little_endian.h"
#include "fuzz/fuzz_console.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/sim_machine.h"

namespace reply_sequence {

inline constexpr uint32_t kDefaultMaxLength = 4096;
inline constexpr uint32_t kLargestMaxLength = 8192;
inline constexpr uint16_t kNoReply = 0xFFFF;
inline constexpr size_t kHeaderLength = 3;

class Input {
public:
    Input(const uint8_t* data, size_t size) : bytes_(data, size) {
        if (bytes_.empty()) return;
        operation_ = bytes_[0];
        const uint32_t length = le::Read16(bytes_, 1).value_or(0);
        if (length != 0) maxLength_ = std::min(length, kLargestMaxLength);
        next_ = std::min(kHeaderLength, bytes_.size());
    }

    uint8_t Operation() const { return operation_; }
    uint32_t MaxLength() const { return maxLength_; }

    // The next reply of the input (nullopt inside: no reply); nullopt when
    // the input holds no more. A length beyond the input's end takes the rest.
    std::optional<std::optional<std::vector<uint8_t>>> NextReply() {
        const std::optional<uint16_t> length = le::Read16(bytes_, next_);
        if (!length) return std::nullopt;
        next_ += 2;
        if (*length == kNoReply) return std::optional<std::vector<uint8_t>>{};
        const size_t taken = std::min<size_t>(*length, bytes_.size() - next_);
        std::vector<uint8_t> reply(bytes_.begin() + static_cast<std::ptrdiff_t>(next_),
                                   bytes_.begin() + static_cast<std::ptrdiff_t>(next_ + taken));
        next_ += taken;
        return reply;
    }

private:
    std::span<const uint8_t> bytes_;
    uint8_t operation_ = 0;
    uint32_t maxLength_ = kDefaultMaxLength;
    size_t next_ = 0;
};

// The replies the models gave, in order, for writing seeds from them.
inline std::vector<std::optional<std::vector<uint8_t>>>& ModelReplies() {
    static std::vector<std::optional<std::vector<uint8_t>>> replies;
    return replies;
}

class SequenceClient : public sim::FirmwareClient {
public:
    SequenceClient(std::shared_ptr<sim::FirmwareClient> model, Input& input)
        : model_(std::move(model)), input_(input) {}

    sim::ClientReply Answer(std::span<const uint8_t> request) override {
        sim::ClientReply reply = model_->Answer(request);
        if (auto given = input_.NextReply()) return {.message = std::move(*given), .delayMs = 0};
        ModelReplies().push_back(reply.message);
        return reply;
    }

private:
    std::shared_ptr<sim::FirmwareClient> model_;
    Input& input_;
};

// Puts the input in front of the model registered for `id` and gives the
// client the input's maximum message length.
inline void AnswerFromInput(sim::HostInterfaceDevice& device, const sim::ClientId& id, Input& input) {
    sim::HostInterfaceClient* client = device.FindClient(id);
    if (client == nullptr) return;
    client->maxMessageLength = input.MaxLength();
    client->model = std::make_shared<SequenceClient>(client->model, input);
}

using ::QuietConsole;

// A fresh machine with the host-interface device, the console's state and
// the units' states (`resets`) as at start; the error log goes nowhere, so
// no input leaves a file behind.
inline sim::HostInterfaceDevice& FreshDevice(std::initializer_list<void (*)()> resets) {
    sim::Machine& machine = sim::Reset();
    ModelReplies().clear();
    display_testing::ResetState();
    SetErrorLogFilePath("/dev/null");
    for (auto reset : resets) reset();
    static std::shared_ptr<sim::HostInterfaceDevice> device;
    device = sim::HostInterfaceDevice::Install(machine);
    return *device;
}

}  // namespace reply_sequence
