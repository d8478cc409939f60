#include "common/utils.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t kPromptFormat = 88;
constexpr uint32_t kInvalidResponse = 455;
// A pass with warnings gets its own exit code so that scripts can tell it apart.
constexpr uint32_t kPassedWithWarnings = 246;
constexpr char kNotAvailable[] = "Not Available";

bool IsLineEnd(int c) {
    return c == '\n' || c == '\r';
}

// What one prompt read: up to five characters, whether the line was cut
// there, and whether standard input ended before the line did.
struct PromptReply {
    std::array<char, 5> chars{};
    size_t count = 0;
    bool cut = false;
    bool ended = false;
};

PromptReply ReadReply() {
    PromptReply reply;
    while (reply.count < reply.chars.size()) {
        const int c = machine::ReadInputChar();
        if (c == EOF) {
            reply.ended = true;
            return reply;
        }
        reply.chars[reply.count++] = static_cast<char>(c);
        if (c == '\n') return reply;
    }
    reply.cut = true;
    return reply;
}

// The rest of a cut line, so that it is not taken as the next answer.
void DiscardLine() {
    for (int c = machine::ReadInputChar(); c != EOF && c != '\n'; c = machine::ReadInputChar()) {}
}

// 0 when the reply answers nothing.
uint8_t Decide(const PromptReply& reply) {
    if (reply.count == 0) return 0;
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(reply.chars[0])));
    if (IsLineEnd(first)) return USER_ANSWER_NO;
    if (reply.count != 2 || reply.chars[1] != '\n') return 0;
    switch (first) {
        case 'y':
            return USER_ANSWER_YES;
        case 'n':
            return USER_ANSWER_NO;
        case 'q':
            return USER_ANSWER_QUIT;
        default:
            return 0;
    }
}

}  // namespace

uint32_t GetKeyboardInput(char* buffer, uint32_t size) {
    if (buffer == nullptr) return STATUS_FAILURE;
    uint32_t stored = 0;
    bool first = true;
    for (;;) {
        const int c = machine::ReadInputChar();
        if (c == EOF) break;
        if (first && IsLineEnd(c)) break;
        first = false;
        // The rest of an overlong line is read and dropped.
        if (stored + 1 < size) buffer[stored++] = static_cast<char>(c);
        if (IsLineEnd(c)) break;
    }
    if (size > 0) buffer[stored] = '\0';
    return STATUS_SUCCESS;
}

uint32_t PromptUser(const char* question, uint8_t* answer, uint32_t autoYes) {
    if (question == nullptr || answer == nullptr) return STATUS_FAILURE;
    if (autoYes != 0) {
        TextOutput(MSG_INFO, "Y \n");
        *answer = USER_ANSWER_YES;
        TextOutput(MSG_INFO, "\n");
        return STATUS_SUCCESS;
    }
    for (;;) {
        TextOutput(MSG_WARNING, GetCommonString(kPromptFormat), question);
        const PromptReply reply = ReadReply();
        uint8_t decided = Decide(reply);
        // Nobody is left to answer: take the safe default rather than ask forever.
        if (decided == 0 && reply.ended) decided = USER_ANSWER_NO;
        if (decided != 0) {
            *answer = decided;
            TextOutput(MSG_INFO, "\n");
            return STATUS_SUCCESS;
        }
        TextOutput(MSG_WARNING, "%s", GetErrorString(kInvalidResponse));
        if (reply.cut) DiscardLine();
    }
}

uint32_t SetZelmToolErrorEnvironmentVar(uint32_t status) {
    if (status == STATUS_SUCCESS) return 0;
    if (status == kPassedWithWarnings) return 2;
    return 1;
}

uint32_t RetrieveQwsVersion() {
    return STATUS_NOT_SUPPORTED;
}

uint32_t GetVobiDeviceIdThroughDriver() {
    return STATUS_NOT_SUPPORTED;
}

uint32_t VerifyPellixDriver() {
    return STATUS_SUCCESS;
}

uint32_t GetPellixInfo(char* name, uint32_t nameSize, char* version, uint32_t versionSize) {
    const uint32_t nameStatus = CopyStr(name, nameSize, kNotAvailable);
    const uint32_t versionStatus = CopyStr(version, versionSize, kNotAvailable);
    return nameStatus != STATUS_SUCCESS ? nameStatus : versionStatus;
}
