// Helpers the simulator's client-model tests share: little-endian fields of
// a reply and a connection that talks to one client as a host program does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/host_interface/sim_host_interface.h"

namespace sim_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t U32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
inline uint16_t U16(const Bytes& bytes, size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}
inline Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return bytes;
}

// The kernel client's file-read request: name, offset and size at their places.
// A request block of the library's kernel driver: the function, `size`
// parameter bytes, and 8-byte fields at their offsets from the block's start.
inline Bytes DriverRequestBlock(uint64_t function, uint32_t size,
                                std::initializer_list<std::pair<size_t, uint64_t>> fields) {
    Bytes block(16 + size, 0);
    std::memcpy(block.data(), &function, 8);
    std::memcpy(block.data() + 8, &size, 4);
    for (const auto& [at, value] : fields) std::memcpy(block.data() + at, &value, 8);
    return block;
}

inline Bytes FileRead(const std::string& name, uint32_t offset, uint32_t size) {
    Bytes request(77, 0);
    request[0] = 0x0A;
    request[1] = 0x02;
    std::memcpy(request.data() + 4, name.data(), name.size());
    std::memcpy(request.data() + 68, &offset, 4);
    std::memcpy(request.data() + 72, &size, 4);
    return request;
}

// A descriptor of the host-interface device connected to one client.
class Connection {
public:
    explicit Connection(const sim::ClientId& id) : fd_(machine::Open(sim::HostInterfaceDevice::kNode, O_RDWR)) {
        std::array<uint8_t, 16> block = id;
        EXPECT_EQ(machine::Ioctl(fd_, sim::HostInterfaceDevice::kConnectRequest, block.data()), 0);
    }
    ~Connection() { machine::Close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Send(const Bytes& request) {
        EXPECT_EQ(machine::Write(fd_, request.data(), request.size()), ssize_t(request.size()));
    }
    // The next reply, or nullopt when none will come.
    std::optional<Bytes> Receive() {
        if (machine::Poll(fd_, POLLIN, 60000) != 1) return std::nullopt;
        Bytes reply(8192);
        const ssize_t got = machine::Read(fd_, reply.data(), reply.size());
        if (got < 0) return std::nullopt;
        reply.resize(static_cast<size_t>(got));
        return reply;
    }
    std::optional<Bytes> Ask(const Bytes& request) {
        Send(request);
        return Receive();
    }

private:
    int fd_;
};

}  // namespace sim_test
