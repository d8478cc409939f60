// File helpers over stdio, each answering a tool status code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

FILE* FileOpen(const char* path, const char* mode);
int FileClose(FILE* file);
// FileAppend and FileWrite flush what they wrote, so bytes the file refuses
// are reported (15) rather than lost in the stdio buffer.
uint32_t FileAppend(FILE* file, const void* data, uint32_t length);
uint32_t FileWrite(FILE* file, const void* data, uint32_t length);
uint32_t FileRead(FILE* file, void* buffer, uint32_t length, int32_t* count);
uint32_t FileGetSize(FILE* file, int32_t* size);
uint32_t FileWritePath(const char* path, const void* data, uint32_t length, int binary);
uint32_t FileReadToBuffer(const char* path, void* buffer, uint32_t length, int binary);
// The whole file in a buffer from malloc (the caller frees it with free), or
// null; `size` receives its length, 0 on failure. A file that cannot be
// measured or read in full gives null; an empty file gives a buffer of size
// 0. A zero byte follows the content, so text reads as a C string.
uint8_t* FileReadAllToBuffer(const char* path, uint32_t* size, int binary);

// Opens a file that a root process writes in a directory others may control
// (error.log, the library's logs): a symbolic link is never followed, a new
// file is created 0644, and anything but a regular file is refused. `mode`
// is "w", "wb", "a" or "ab". Null on refusal or failure.
FILE* FileOpenNoFollow(const char* path, const char* mode);
// FileWritePath through FileOpenNoFollow.
uint32_t FileWritePathNoFollow(const char* path, const void* data, uint32_t length, int binary);

// A file that closes itself, and a block from the system allocator that
// frees itself, for code that holds them across early returns.
struct FileCloser {
    void operator()(FILE* file) const { FileClose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;
struct MallocFree {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, MallocFree>;
