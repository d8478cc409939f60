#include "common/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "common/errorlist.h"

namespace {

// Closes a file this layer opened for writing. fclose flushes what stdio
// still holds, so its failure is a lost write too.
uint32_t CloseWritten(OwnedFile file, uint32_t status) {
    const bool closed = std::fclose(file.release()) == 0;
    return status == STATUS_SUCCESS && !closed ? STATUS_FILE_WRITE : status;
}

// Writes at the current position. Data still in the stdio buffer has not
// reached the file, so a failing flush counts as a short write.
uint32_t WriteHere(FILE* file, const void* data, uint32_t length) {
    if (length == 0) {
        return STATUS_SUCCESS;
    }
    if (std::fwrite(data, 1, length, file) != length || std::fflush(file) != 0) {
        return STATUS_FILE_WRITE;
    }
    return STATUS_SUCCESS;
}

uint32_t WriteToPath(FILE* opened, const void* data, uint32_t length) {
    if (opened == nullptr) {
        return STATUS_FILE_OPEN;
    }
    OwnedFile file(opened);
    const uint32_t status = FileWrite(file.get(), data, length);
    return CloseWritten(std::move(file), status);
}

}  // namespace

FILE* FileOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    return std::fopen(path, mode);
}

int FileClose(FILE* file) {
    if (file == nullptr) {
        return 0;
    }
    return std::fclose(file);
}

uint32_t FileAppend(FILE* file, const void* data, uint32_t length) {
    if (file == nullptr || (data == nullptr && length != 0)) {
        return STATUS_NULL_ARGUMENT;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return STATUS_FILE_SEEK;
    }
    return WriteHere(file, data, length);
}

uint32_t FileWrite(FILE* file, const void* data, uint32_t length) {
    if (file == nullptr || (data == nullptr && length != 0)) {
        return STATUS_NULL_ARGUMENT;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return STATUS_FILE_SEEK;
    }
    return WriteHere(file, data, length);
}

uint32_t FileRead(FILE* file, void* buffer, uint32_t length, int32_t* count) {
    if (buffer == nullptr || file == nullptr || count == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    *count = static_cast<int32_t>(std::fread(buffer, 1, length, file));
    return STATUS_SUCCESS;
}

uint32_t FileGetSize(FILE* file, int32_t* size) {
    if (file == nullptr || size == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return STATUS_FILE_SEEK;
    }
    const long end = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return STATUS_FILE_SEEK;
    }
    // A position the i32 cannot hold is as unmeasured as a failed ftell.
    if (end < 0 || end > INT32_MAX) {
        return STATUS_FILE_SEEK;
    }
    *size = static_cast<int32_t>(end);
    return STATUS_SUCCESS;
}

uint32_t FileWritePath(const char* path, const void* data, uint32_t length, int binary) {
    if (path == nullptr || data == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    return WriteToPath(std::fopen(path, binary == 1 ? "wb" : "w"), data, length);
}

uint32_t FileReadToBuffer(const char* path, void* buffer, uint32_t length, int binary) {
    if (path == nullptr || buffer == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    OwnedFile file(std::fopen(path, binary == 1 ? "rb" : "r"));
    if (!file) {
        return STATUS_FILE_OPEN;
    }
    std::fread(buffer, 1, length, file.get());
    return STATUS_SUCCESS;
}

uint8_t* FileReadAllToBuffer(const char* path, uint32_t* size, int binary) {
    if (path == nullptr || size == nullptr) {
        return nullptr;
    }
    *size = 0;
    OwnedFile file(std::fopen(path, binary == 1 ? "rb" : "r"));
    if (!file) {
        return nullptr;
    }
    int32_t measured = 0;
    if (FileGetSize(file.get(), &measured) != STATUS_SUCCESS) {
        return nullptr;
    }
    const auto length = static_cast<size_t>(measured);
    // One byte more, zeroed, so that an empty file still gives a buffer and
    // text content can be read as a C string.
    MallocPtr<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(length + 1)));
    if (!buffer) {
        return nullptr;
    }
    if (std::fread(buffer.get(), 1, length, file.get()) != length) {
        return nullptr;
    }
    // A stream that measures 0 may still be unreadable (a directory).
    if (std::fgetc(file.get()) == EOF && std::ferror(file.get()) != 0) {
        return nullptr;
    }
    buffer.get()[length] = 0;
    *size = static_cast<uint32_t>(length);
    return buffer.release();
}

FILE* FileOpenNoFollow(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    const std::string_view kind(mode);
    const bool append = kind == "a" || kind == "ab";
    const bool truncate = kind == "w" || kind == "wb";
    if (!append && !truncate) {
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK so that a planted FIFO fails the open instead of waiting
    // for a reader; the file is checked before anything is truncated.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(path, flags, 0644);
    if (fd < 0) {
        return nullptr;
    }
    const auto refuse = [fd](int error) -> FILE* {
        ::close(fd);
        errno = error;
        return nullptr;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return refuse(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return refuse(EINVAL);
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        return refuse(errno);
    }
    const int current = ::fcntl(fd, F_GETFL);
    if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
        return refuse(errno);
    }
    FILE* file = ::fdopen(fd, mode);
    return file != nullptr ? file : refuse(errno);
}

uint32_t FileWritePathNoFollow(const char* path, const void* data, uint32_t length, int binary) {
    if (path == nullptr || data == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    return WriteToPath(FileOpenNoFollow(path, binary == 1 ? "wb" : "w"), data, length);
}
