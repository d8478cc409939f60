// Small helpers above the seam: a descriptor that closes itself, whole
// positioned reads, and reading a small seam file (sysfs, /proc) whole.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "machine/machine.h"

namespace machine {

// Owns one descriptor opened through the seam.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const char* path, int flags, mode_t mode = 0) : fd_(Open(path, flags | O_CLOEXEC, mode)) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return IsOpen(); }
    int Release() { return std::exchange(fd_, -1); }
    // Closes what it held; answers the close's result (0 when nothing was open).
    int Reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        return old >= 0 ? Close(old) : 0;
    }

private:
    int fd_ = -1;
};

// Reads until `length` bytes are in or the file ends; answers the count, or -1.
inline ssize_t ReadFully(int fd, void* buffer, size_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t got = Read(fd, bytes + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// All `length` bytes at `offset`, or false: a short read is no read.
inline bool ReadAt(int fd, off_t offset, void* buffer, size_t length) {
    if (Seek(fd, offset, SEEK_SET) != offset) return false;
    return ReadFully(fd, buffer, length) == static_cast<ssize_t>(length);
}

// The whole of a small file (at most `limit` bytes; a larger one is refused).
inline std::optional<std::string> ReadSmallFile(const char* path, size_t limit = 64 * 1024) {
    UniqueFd file(path, O_RDONLY);
    if (!file) return std::nullopt;
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = Read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (content.size() + static_cast<size_t>(got) > limit) return std::nullopt;
        content.append(chunk, static_cast<size_t>(got));
    }
    return content;
}

// The sysfs folder of every PCI function.
inline constexpr char kSysfsPciDevices[] = "/sys/bus/pci/devices";

}  // namespace machine
