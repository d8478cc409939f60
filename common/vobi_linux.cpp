// The transport over the Linux driver's device node. Every device access and
// the module query go through the machine seam.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/vobi_api.h"
#include "machine/machine.h"
#include "machine/seam_io.h"

namespace {

constexpr int kOpenAttempts = 3;
constexpr uint64_t kOpenRetryWaitUs = 2000;

constexpr char kModinfo[] = "/sbin/modinfo";
constexpr char kDriverModule[] = "yro_zelm";

const char* DeviceNode() {
    for (const char* node : {VOBI_DEVICE_NODE, VOBI_DEVICE_NODE_FALLBACK}) {
        if (machine::Access(node, F_OK) == 0) return node;
    }
    return nullptr;
}

// The device may still be coming up (ENODEV): a short wait between opens.
// The descriptor, or -1 with the status to return.
int OpenDevice(const char* node, UINT32& status) {
    for (int attempt = 1;; ++attempt) {
        const int fd = machine::Open(node, O_RDWR);
        if (fd >= 0) return fd;
        if (errno != ENODEV) {
            status = STATUS_VOBI_CONNECT;
            return -1;
        }
        if (attempt == kOpenAttempts) {
            status = STATUS_VOBI_NO_DEVICE;
            return -1;
        }
        machine::SleepMicroseconds(kOpenRetryWaitUs);
    }
}

int PollTimeout(UINT32 timeoutMs) {
    if (timeoutMs == 0) return static_cast<int>(VOBI_DEFAULT_TIMEOUT_MS);
    return static_cast<int>(std::min<UINT32>(timeoutMs, INT_MAX));
}

}  // namespace

UINT32 VobiConnectClient(VOBI_GUID clientGuid, VOBI_CLIENT_HANDLE* handle) {
    if (handle == nullptr) return STATUS_VOBI_NO_DEVICE;
    if (handle->connected != 0) VobiUninitialize(handle);
    const char* node = DeviceNode();
    if (node == nullptr) return STATUS_VOBI_NO_DEVICE;

    UINT32 status = STATUS_SUCCESS;
    handle->fd = -1;
    // The handle takes the device only once the client has answered.
    machine::UniqueFd device(OpenDevice(node, status));
    if (!device) return status;

    handle->clientGuid = clientGuid;
    std::array<UINT8, 16> block{};
    std::memcpy(block.data(), clientGuid.bytes, block.size());
    if (machine::Ioctl(device.Get(), VOBI_IOCTL_CONNECT_CLIENT, block.data()) < 0) return STATUS_VOBI_CONNECT;
    handle->clientGuid = clientGuid;
    handle->maxMessageLength = le::Read32Or(block, 0);
    handle->protocolVersion = block[4];
    handle->fd = device.Release();
    handle->connected = 1;
    return STATUS_SUCCESS;
}

UINT32 VobiSendMessage(VOBI_CLIENT_HANDLE* handle, const void* buffer, UINT32 length, UINT32) {
    if (handle == nullptr || buffer == nullptr) return STATUS_VOBI_NO_DEVICE;
    const ssize_t written = machine::Write(handle->fd, buffer, length);
    if (written < 0 || static_cast<size_t>(written) != length) return STATUS_VOBI_SEND;
    return STATUS_SUCCESS;
}

UINT32 VobiReceiveMessage(VOBI_CLIENT_HANDLE* handle, void* buffer, UINT32* length, UINT32 timeoutMs) {
    if (handle == nullptr || buffer == nullptr || length == nullptr) return STATUS_VOBI_NO_DEVICE;
    const UINT32 capacity = *length == 0 ? VOBI_DEFAULT_RECEIVE_SIZE : *length;

    // poll would skip a closed handle's -1 and wait out the time-out; the wait
    // fails at once instead, as select's does.
    if (handle->fd < 0) return STATUS_VOBI_SEND;
    // A pending error counts as readable, so that the read reports it.
    const int ready = machine::Poll(handle->fd, POLLIN | POLLERR, PollTimeout(timeoutMs));
    if (ready == 0) return STATUS_VOBI_TIMEOUT;
    if (ready < 0) return STATUS_VOBI_SEND;

    const ssize_t got = machine::Read(handle->fd, buffer, capacity);
    if (got < 0) {
        *length = 0;
        return STATUS_NO_MESSAGE;
    }
    const bool sizeGiven = *length != 0;
    *length = static_cast<UINT32>(got);
    if (got == 0 && sizeGiven) return STATUS_NO_MESSAGE;
    return STATUS_SUCCESS;
}

UINT32 VobiUninitialize(VOBI_CLIENT_HANDLE* handle) {
    if (handle == nullptr) return STATUS_SUCCESS;
    // A zero-initialised handle holds fd 0, which is not ours to close.
    if (handle->fd > STDERR_FILENO) machine::Close(handle->fd);
    *handle = VOBI_CLIENT_HANDLE{};
    handle->fd = -1;
    return STATUS_SUCCESS;
}

UINT32 GetVobiVersion(UINT16 version[4]) {
    if (version == nullptr) return STATUS_VOBI_CONNECT;
    std::fill_n(version, 4, UINT16{0});
    const std::string arguments[] = {"-F", "version", kDriverModule};
    std::string output;
    if (machine::RunProgram(kModinfo, arguments, &output) != 0) return STATUS_VOBI_CONNECT;
    if (std::sscanf(output.c_str(), "%hu.%hu.%hu.%hu", &version[0], &version[1], &version[2], &version[3]) != 4) {
        return STATUS_VOBI_CONNECT;
    }
    if (version[0] == 0 && version[1] == 0 && version[2] != 0 && version[3] != 0) return STATUS_VOBI_CONNECT;
    return STATUS_SUCCESS;
}
