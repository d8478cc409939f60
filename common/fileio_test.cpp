#include "common/fileio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/errorlist.h"
#include "common/test_workdir.h"

namespace {

namespace fs = std::filesystem;

struct FileCloser {
    void operator()(FILE* file) const { FileClose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

struct BufferFree {
    void operator()(uint8_t* buffer) const { std::free(buffer); }
};
using OwnedBuffer = std::unique_ptr<uint8_t, BufferFree>;

class FileIo : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

    std::string Put(const char* name, const std::string& content) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    ScopedWorkDir work_{false};  // a scratch folder; the working directory stays
    const fs::path& dir_ = work_.Path();
};

TEST_F(FileIo, NullArgumentsAndOpenFailures) {
    char buffer[8];
    int32_t count = 0;
    const std::string path = Put("a.txt", "abc");
    OwnedFile file(FileOpen(path.c_str(), "r+"));
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(FileOpen(nullptr, "r"), nullptr);
    EXPECT_EQ(FileOpen(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(FileOpen(PathOf("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(FileClose(nullptr), 0);

    EXPECT_EQ(FileAppend(nullptr, "x", 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileWrite(nullptr, "x", 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileRead(file.get(), nullptr, 1, &count), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileRead(nullptr, buffer, 1, &count), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileRead(file.get(), buffer, 1, nullptr), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileGetSize(nullptr, &count), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileWritePath(nullptr, "x", 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileWritePath(path.c_str(), nullptr, 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileWritePathNoFollow(nullptr, "x", 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileWritePathNoFollow(path.c_str(), nullptr, 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileReadToBuffer(nullptr, buffer, 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileReadToBuffer(path.c_str(), nullptr, 1, 1), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(FileContent(path), "abc");

    const std::string noDir = PathOf("no/such/file");
    EXPECT_EQ(FileWritePath(noDir.c_str(), "x", 1, 0), STATUS_FILE_OPEN);
    EXPECT_EQ(FileWritePathNoFollow(noDir.c_str(), "x", 1, 0), STATUS_FILE_OPEN);
    EXPECT_EQ(FileReadToBuffer(noDir.c_str(), buffer, 1, 0), STATUS_FILE_OPEN);
}

TEST_F(FileIo, WriteFromStartAppendAtEndSizeRewinds) {
    const std::string path = Put("data.bin", "0123456789");
    OwnedFile file(FileOpen(path.c_str(), "r+b"));
    ASSERT_NE(file, nullptr);

    ASSERT_EQ(std::fseek(file.get(), 7, SEEK_SET), 0);
    EXPECT_EQ(FileWrite(file.get(), "AB", 2), 0u);
    ASSERT_EQ(std::fseek(file.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(FileAppend(file.get(), "YZ", 2), 0u);
    EXPECT_EQ(FileContent(path), "AB23456789YZ");

    int32_t size = -1;
    EXPECT_EQ(FileGetSize(file.get(), &size), 0u);
    EXPECT_EQ(size, 12);
    char buffer[16] = {};
    int32_t count = -1;
    EXPECT_EQ(FileRead(file.get(), buffer, 4, &count), 0u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "AB23");
    EXPECT_EQ(FileRead(file.get(), buffer, sizeof buffer, &count), 0u);
    EXPECT_EQ(count, 8);
}

TEST_F(FileIo, GetSizeOfAStreamThatCannotSeek) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    OwnedFile reader(::fdopen(ends[0], "r"));
    ::close(ends[1]);
    ASSERT_NE(reader, nullptr);
    int32_t size = 77;
    EXPECT_EQ(FileGetSize(reader.get(), &size), STATUS_FILE_SEEK);
    EXPECT_EQ(size, 77);
}

TEST_F(FileIo, AppendToAFileOpenedForReadingFails) {
    const std::string path = Put("ro.txt", "keep");
    OwnedFile file(FileOpen(path.c_str(), "r"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileAppend(file.get(), "more", 4), STATUS_FILE_WRITE);
    EXPECT_EQ(FileWrite(file.get(), "more", 4), STATUS_FILE_WRITE);
    EXPECT_EQ(FileContent(path), "keep");
}

// A device that refuses every byte: stdio buffers the write, so only a
// flush or close shows the loss.
TEST_F(FileIo, ShortWriteIsReported) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        OwnedFile file(FileOpen("/dev/full", "w"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(FileWrite(file.get(), "abc", 3), STATUS_FILE_WRITE);
    }
    {
        OwnedFile file(FileOpen("/dev/full", "a"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(FileAppend(file.get(), "abc", 3), STATUS_FILE_WRITE);
    }
    EXPECT_EQ(FileWritePath("/dev/full", "abc", 3, 1), STATUS_FILE_WRITE);
    const std::string large(256 * 1024, 'x');
    EXPECT_EQ(FileWritePath("/dev/full", large.data(), static_cast<uint32_t>(large.size()), 0), STATUS_FILE_WRITE);
}

TEST_F(FileIo, WritePathCreatesAndTruncates) {
    const std::string path = Put("out.txt", "a much longer old content");
    EXPECT_EQ(FileWritePath(path.c_str(), "new", 3, 0), 0u);
    EXPECT_EQ(FileContent(path), "new");
    const std::string created = PathOf("created.bin");
    EXPECT_EQ(FileWritePath(created.c_str(), "\x00\x01\x02", 3, 1), 0u);
    EXPECT_EQ(FileContent(created), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(FileWritePath(created.c_str(), "", 0, 1), 0u);
    EXPECT_EQ(FileContent(created), "");
}

TEST_F(FileIo, ReadToBufferReadsUpToLengthAndLeavesTheFile) {
    const std::string path = Put("in.txt", "hello world");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FileReadToBuffer(path.c_str(), buffer, 5, 0), 0u);
    EXPECT_EQ(std::string(buffer, 6), "hello#");
    EXPECT_EQ(FileReadToBuffer(path.c_str(), buffer, sizeof buffer, 1), 0u);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(FileContent(path), "hello world");
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(FileIo, ReadAllToBuffer) {
    uint32_t size = 77;
    EXPECT_EQ(FileReadAllToBuffer(nullptr, &size, 1), nullptr);
    EXPECT_EQ(FileReadAllToBuffer(PathOf("x").c_str(), nullptr, 1), nullptr);

    size = 77;
    EXPECT_EQ(FileReadAllToBuffer(PathOf("missing").c_str(), &size, 1), nullptr);
    EXPECT_EQ(size, 0u);

    const std::string empty = Put("empty", "");
    size = 77;
    OwnedBuffer none(FileReadAllToBuffer(empty.c_str(), &size, 1));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(size, 0u);

    const std::string content("line one\n\0binary\xff", 18);
    const std::string path = Put("full", content);
    OwnedBuffer all(FileReadAllToBuffer(path.c_str(), &size, 0));
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(size, content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.get()), size), content);
    EXPECT_EQ(all.get()[size], 0);
}

TEST_F(FileIo, ReadAllToBufferRefusesWhatCannotBeMeasuredOrRead) {
    // A FIFO with data waiting: it opens, but has no size to measure.
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int keeper = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keeper, 0);
    ASSERT_EQ(::write(keeper, "data", 4), 4);
    uint32_t size = 77;
    EXPECT_EQ(FileReadAllToBuffer(fifo.c_str(), &size, 1), nullptr);
    EXPECT_EQ(size, 0u);
    ::close(keeper);

    size = 77;
    EXPECT_EQ(FileReadAllToBuffer(dir_.c_str(), &size, 1), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(FileIo, OpenNoFollowRefusesSymbolicLinks) {
    const std::string target = Put("target", "secret");
    const std::string link = PathOf("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    for (const char* mode : {"w", "wb", "a", "ab"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(FileOpenNoFollow(link.c_str(), mode), nullptr);
    }
    EXPECT_EQ(FileWritePathNoFollow(link.c_str(), "x", 1, 1), STATUS_FILE_OPEN);
    EXPECT_EQ(FileContent(target), "secret");

    // A dangling link must not create its target either.
    const std::string dangling = PathOf("dangling");
    ASSERT_EQ(::symlink(PathOf("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(FileOpenNoFollow(dangling.c_str(), "a"), nullptr);
    EXPECT_FALSE(fs::exists(PathOf("nowhere")));
}

TEST_F(FileIo, OpenNoFollowRefusesDirectoriesAndFifos) {
    EXPECT_EQ(FileOpenNoFollow(dir_.c_str(), "a"), nullptr);
    EXPECT_EQ(FileOpenNoFollow(dir_.c_str(), "w"), nullptr);

    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a reader the open itself fails at once instead of blocking.
    EXPECT_EQ(FileOpenNoFollow(fifo.c_str(), "w"), nullptr);
    // With a reader the open succeeds, and the type check refuses it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(FileOpenNoFollow(fifo.c_str(), "w"), nullptr);
    EXPECT_EQ(FileOpenNoFollow(fifo.c_str(), "ab"), nullptr);
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    ::close(reader);
}

TEST_F(FileIo, OpenNoFollowWritesRegularFiles) {
    EXPECT_EQ(FileOpenNoFollow(PathOf("x").c_str(), "r"), nullptr);
    EXPECT_EQ(FileOpenNoFollow(PathOf("x").c_str(), "w+"), nullptr);
    EXPECT_EQ(FileOpenNoFollow(nullptr, "w"), nullptr);
    EXPECT_EQ(FileOpenNoFollow(PathOf("x").c_str(), nullptr), nullptr);
    EXPECT_FALSE(fs::exists(PathOf("x")));

    const std::string path = Put("log", "old content");
    {
        OwnedFile file(FileOpenNoFollow(path.c_str(), "w"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(::fcntl(::fileno(file.get()), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(FileContent(path), "");
        EXPECT_GE(std::fputs("first\n", file.get()), 0);
    }
    {
        OwnedFile file(FileOpenNoFollow(path.c_str(), "a"));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file.get(), 0, SEEK_SET), 0);
        EXPECT_GE(std::fputs("second\n", file.get()), 0);
    }
    EXPECT_EQ(FileContent(path), "first\nsecond\n");

    const mode_t mask = ::umask(022);
    const std::string created = PathOf("created");
    {
        OwnedFile file(FileOpenNoFollow(created.c_str(), "ab"));
        ASSERT_NE(file, nullptr);
    }
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    EXPECT_EQ(FileWritePathNoFollow(path.c_str(), "replaced", 8, 0), 0u);
    EXPECT_EQ(FileContent(path), "replaced");
}

}  // namespace
