/*
 * Composes each message into one static buffer and hands it in turn to the log file, the error
 * log, the pager and the console. The open files, the flags, the last error and the cursor
 * position are file-wide state shared by all these functions. Setters change that state,
 * TextOutput reads it for every message, and ExitHandler closes the files at process exit or on
 * demand. The pager counts character cells since the top of the page and has to run before the
 * text is printed. The hex dumps are built from many small TextOutput calls, so they reach the
 * logs and the pager too.
 */
#include "common/display.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/errorlist.h"
#include "common/fileio.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t kBufferSize = 4096;
constexpr char kEscape = 27;
// Marks the types printed without a colour sequence in front.
constexpr int32_t kNoColor = -1;
constexpr unsigned kDefaultRows = 24;
constexpr unsigned kDefaultColumns = 80;
constexpr uint32_t kBinaryDataHeader = 32;
constexpr uint32_t kPressAnyKey = 33;
constexpr const char* kErrorLogName = "error.log";

// By message type; a type beyond the table is shown as plain information.
constexpr std::array<int32_t, 6> messageTypeColors = {kNoColor, kNoColor, 3, 1, 3, 2};

char s_outputBuffer[kBufferSize];
// Only the value 1 lets verbose messages through, while any nonzero s_pauseScreen turns paging on.
int s_isVerbose = 0;
int s_pauseScreen = 0;
FILE* s_plogFile = nullptr;
FILE* s_errorlogFile = nullptr;
// Its own copy: the output buffer is cleared by the next message.
char s_lastErrorText[kBufferSize];
// Null until the first MSG_ERROR, afterwards it points at s_lastErrorText.
const char* s_lastError = nullptr;
// Cells since the top of the page, as row * columns + column: 85 on an 80-column screen is row 1,
// column 5.
uint64_t s_curPosition = 0;
uint64_t s_prevCurPosition = 0;
// Both sizes stay 0 until the first paged message measures the terminal; later resizes are not
// noticed.
uint32_t maxRowSize = 0;
uint32_t maxColSize = 0;
uint32_t pauseScreenThreshold = 0;
bool s_exitHandlerRegistered = false;

// ExitHandler closes whatever is open, so once per process is enough.
void RegisterExitHandler() {
    // The flag is set only when atexit accepts the handler, so a refused registration is tried
    // again at the next open.
    if (!s_exitHandlerRegistered) {
        s_exitHandlerRegistered = std::atexit(ExitHandler) == 0;
    }
}

void CloseFile(FILE*& file) {
    if (file != nullptr) {
        FileClose(file);
        file = nullptr;
    }
}

uint32_t Append(FILE* file, std::string_view text) {
    return FileAppend(file, text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t AppendToErrorLog(std::string_view text) {
    SurpressFileAccessError(1);
    const uint32_t status = Append(s_errorlogFile, text);
    SurpressFileAccessError(0);
    return status;
}

// A null or empty path counts as success and leaves the current log as it is.
uint32_t OpenLog(FILE*& file, const char* path) {
    if (path == nullptr || *path == '\0') {
        return STATUS_SUCCESS;
    }
    FILE* opened = FileOpen(path, "w");
    if (opened == nullptr) {
        return STATUS_FILE_OPEN;
    }
    // The old file is closed only after the new one has opened, so a failed open keeps the log in
    // use.
    CloseFile(file);
    file = opened;
    RegisterExitHandler();
    return STATUS_SUCCESS;
}

void RecordError(std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), kBufferSize - 1);
    std::memcpy(s_lastErrorText, text.data(), length);
    s_lastErrorText[length] = '\0';
    s_lastError = s_lastErrorText;

    // A log already chosen through SetErrorLogFilePath is kept. If the open fails the pointer
    // stays null, and the next error tries again.
    if (s_errorlogFile == nullptr) {
        // The working directory may be shared; a planted link must not
        // redirect a privileged write.
        s_errorlogFile = FileOpenNoFollow(kErrorLogName, "w");
        if (s_errorlogFile != nullptr) {
            RegisterExitHandler();
        }
    }
}

void MeasureTerminal() {
    unsigned rows = 0;
    unsigned columns = 0;
    // A zero dimension would leave the page arithmetic without a row width.
    if (machine::TerminalSize(0, &rows, &columns) != 0 || rows == 0 || columns == 0) {
        rows = kDefaultRows;
        columns = kDefaultColumns;
    }
    maxRowSize = rows;
    maxColSize = columns;
    pauseScreenThreshold = rows * columns;
}

// Needs maxColSize above zero, which MeasureTerminal ensures. With 80 columns, a newline takes 5
// to 80 and 80 to 160. A return takes 85 to 80, and takes 160 to 80, because a position on a row
// boundary counts as the end of the full row above it.
uint64_t PositionAfter(uint64_t position, std::string_view text) {
    const uint64_t columns = maxColSize;
    for (const char c : text) {
        if (c == '\r') {
            const uint64_t row = position / columns;
            position = (position != 0 && position % columns == 0 ? row - 1 : row) * columns;
        } else if (c == '\n') {
            position = (position / columns + 1) * columns;
        } else {
            ++position;
        }
    }
    return position;
}

// Scrolls the rest of the page away, one newline per row, starting at the next row boundary. From
// 85 on a 24x80 screen the loop starts at 160 and prints 22 newlines to reach 1920.
void PauseBeforePastPage(uint64_t oldPosition) {
    const uint64_t columns = maxColSize;
    for (uint64_t cell = (oldPosition + columns - 1) / columns * columns; cell < pauseScreenThreshold;
         cell += columns) {
        std::printf("\n");
    }
    std::printf("%s", GetCommonString(kPressAnyKey));
    // The prompt has no newline of its own, so it must be flushed before the read blocks.
    std::fflush(nullptr);
    // Any answer, end of input included, turns the page.
    machine::ReadInputChar();
    std::printf("\n");
}

void Page(std::string_view text) {
    if (maxRowSize == 0 && maxColSize == 0) {
        MeasureTerminal();
    }
    if (text.empty()) {
        return;
    }
    uint64_t position = PositionAfter(s_curPosition, text);
    // A message that ends exactly at the threshold still fits. Otherwise the position is counted
    // again from the new page: 1840 plus two short lines gives 2000, and 2000 - 1840 leaves 160.
    if (position > pauseScreenThreshold) {
        PauseBeforePastPage(s_curPosition);
        position -= s_curPosition;
    }
    s_curPosition = position;
}

}  // namespace

uint32_t TextOutput(uint32_t type, const char* format, ...) {
    if (type >= messageTypeColors.size()) {
        type = MSG_INFO;
    }
    const int32_t color = messageTypeColors[type];
    std::memset(s_outputBuffer, 0, sizeof s_outputBuffer);

    // Hidden messages count as success and leave before the logs, so they appear in none of them.
    if ((type == MSG_VERBOSE || type == MSG_VERBOSE_WARNING) && s_isVerbose != 1) {
        return STATUS_SUCCESS;
    }

    va_list arguments;
    va_start(arguments, format);
    const uint32_t status = ComposeStrFromList(s_outputBuffer, kBufferSize, kBufferSize, format, arguments);
    va_end(arguments);
    // Leaving here keeps a failed message out of the logs, the last error and the console.
    if (status != STATUS_SUCCESS) {
        return status;
    }
    const std::string_view text(s_outputBuffer);
    if (text.empty()) {
        return STATUS_COMPOSE_LIST_EMPTY;
    }

    if (s_plogFile != nullptr) {
        Append(s_plogFile, text);
    }

    // Must come before the error log is written: the first error opens that log and is then its
    // first line.
    if (type == MSG_ERROR) {
        RecordError(text);
    }
    // The directory is checked again for each message, so logging resumes once it is writable. A
    // failed append does not stop the console output.
    if (s_errorlogFile != nullptr && CheckWritePermission() == 0) {
        AppendToErrorLog(text);
    }

    if (s_pauseScreen != 0) {
        Page(text);
    }

    if (color != kNoColor) {
        // Colour 1 gives code 31, red; 2 gives 32, green; 3 gives 33, yellow.
        std::printf("%c[%dm", kEscape, 30 + color);
    }
    if (std::printf("%s", s_outputBuffer) < 0) {
        std::fflush(nullptr);
        return STATUS_CONSOLE_PRINT;
    }
    // The reset follows uncoloured messages too, so any successful print ends with it.
    const bool reset = std::printf("%c[0m", kEscape) >= 0;
    // A buffered console takes the text only now, so a full or closed one fails here.
    const bool flushed = std::fflush(stdout) == 0;
    std::fflush(nullptr);
    return reset && flushed ? STATUS_SUCCESS : STATUS_CONSOLE_PRINT;
}

void SetVerbose(int verbose) {
    s_isVerbose = verbose;
}

void SetPauseScreen(int pause) {
    s_pauseScreen = pause;
}

uint32_t SetLogFilePath(const char* path) {
    return OpenLog(s_plogFile, path);
}

uint32_t SetErrorLogFilePath(const char* path) {
    return OpenLog(s_errorlogFile, path);
}

// Without an open log this succeeds even for null text, since the file is checked first.
uint32_t Log(const char* text) {
    if (s_plogFile == nullptr) {
        return STATUS_SUCCESS;
    }
    return LogToFile(s_plogFile, text);
}

uint32_t LogToFile(FILE* file, const char* text) {
    if (file == nullptr) {
        return STATUS_SUCCESS;
    }
    if (text == nullptr) {
        return STATUS_NULL_ARGUMENT;
    }
    return Append(file, text);
}

// Unlike an error message, this never opens a log. It also answers success when nothing was
// written.
uint32_t LogError(const char* text) {
    if (text == nullptr || s_errorlogFile == nullptr || CheckWritePermission() != 0) {
        return STATUS_SUCCESS;
    }
    return AppendToErrorLog(text);
}

// The text behind this pointer changes with the next MSG_ERROR, so copy it to keep it.
const char* GetLastKnownError() {
    return s_lastError;
}

// Only one earlier position is remembered, and a second call overwrites it. A negative value
// wraps: -1 is stored as UINT64_MAX.
uint64_t SetCursorPosition(int position) {
    const uint64_t old = s_curPosition;
    s_prevCurPosition = old;
    s_curPosition = static_cast<uint64_t>(static_cast<int64_t>(position));
    return old;
}

uint64_t ResetCursorPosition() {
    s_curPosition = s_prevCurPosition;
    return s_curPosition;
}

uint32_t CheckWritePermission() {
    char path[kBufferSize];
    if (::getcwd(path, sizeof path) == nullptr) {
        return STATUS_CWD_PATH;
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return STATUS_CWD_PERMISSION;
    }
    // Compares the file type and the owner's write bit alone. Mode 0700 on a directory is 0x41C0,
    // which masks to 0x4080 and passes; mode 0500 is 0x4140, which masks to 0x4000 and does not.
    return (info.st_mode & 0xF080) == 0x4080 ? STATUS_SUCCESS : 0xFFFFFFFFu;
}

// Nothing to suppress or colour on this platform.
void SurpressFileAccessError(int) {}

void SetBackgroundColor() {}

void ExitHandler() {
    CloseFile(s_plogFile);
    CloseFile(s_errorlogFile);
}

// Null text stands for the last recorded error; if there is none, no file is touched. The write
// goes by path and not through s_errorlogFile.
uint32_t _saveLastKnownErrorToLog(const char* text) {
    const char* content = text != nullptr ? text : s_lastError;
    if (content == nullptr) {
        return STATUS_SUCCESS;
    }
    return FileWritePathNoFollow(kErrorLogName, content, static_cast<uint32_t>(std::strlen(content)), 1);
}

void DisplayBuffer(const uint8_t* data, uint32_t length, uint32_t count) {
    if (data == nullptr) {
        return;
    }
    // Never past the buffer the caller described.
    const uint32_t shown = count == 0 ? length : std::min(count, length);
    std::array<char, 17> column{};
    for (uint32_t i = 0; i < shown; ++i) {
        if (i == 0) {
            TextOutput(MSG_INFO, "  ------    ----------------------------------------------- \n");
            TextOutput(MSG_INFO, "  0x%04X : ", 0u);
        } else if (i % 16 == 0) {
            TextOutput(MSG_INFO, ": %s \n", column.data());
            // Cleared so that a shorter last row does not repeat characters of the row above.
            column.fill('\0');
            TextOutput(MSG_INFO, "  0x%04X : ", i);
        }
        TextOutput(MSG_INFO, " %02X", data[i]);
        // Bytes from 0x30 to 0x7E appear as themselves; the rest become dots, space and '/' among
        // them.
        column[i % 16] = data[i] >= 0x30 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '.';
    }
    if (length % 16 != 0) {
        for (uint32_t pad = 0; pad < 16 - length % 16; ++pad) {
            TextOutput(MSG_INFO, "   ");
        }
    }
    // The loop closes a row only when the next one begins, so the last row, full or not, is closed
    // here.
    TextOutput(MSG_INFO, ": %s \n\n", column.data());
}

// The caller must supply count readable bytes. The total is only printed in the heading, and null
// data leaves just the heading lines.
void DisplayHexDataBuffer(uint32_t total, const uint8_t* data, uint32_t count) {
    TextOutput(MSG_INFO, GetCommonString(kBinaryDataHeader), total, count);
    TextOutput(MSG_INFO, "  ------------------------------------------------------------\n");
    if (data != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            if (i % 16 == 0) {
                TextOutput(MSG_INFO, "\n  0x%02X : ", i);
            }
            TextOutput(MSG_INFO, "%02X ", data[i]);
        }
    }
    TextOutput(MSG_INFO, "\n");
}

// Debug dumps are compiled out of this build.
void DbgDisplayDumpBuffer(const uint8_t*, uint32_t) {}

namespace display_testing {

void ResetState() {
    // Closes the files before the state is forgotten. s_exitHandlerRegistered is kept, because an
    // atexit registration cannot be taken back.
    ExitHandler();
    std::memset(s_outputBuffer, 0, sizeof s_outputBuffer);
    std::memset(s_lastErrorText, 0, sizeof s_lastErrorText);
    s_lastError = nullptr;
    s_isVerbose = 0;
    s_pauseScreen = 0;
    s_curPosition = 0;
    s_prevCurPosition = 0;
    maxRowSize = 0;
    maxColSize = 0;
    pauseScreenThreshold = 0;
}

}  // namespace display_testing
