/*
 * Makes 32-bit status values, keeps a process-wide table of their texts, and filters, formats and
 * writes debug lines. A line passes when its mask shares a bit with the current mask, or for
 * masked lines the SDK mask; it is formatted under one lock and goes to the debug file if that is
 * enabled, otherwise to the system log. Masked lines are also copied to the SDK log while SDK
 * printing is on. The current mask mirrors the top of a mask stack whose slot 0 is the base, so
 * ToviEnableDebugPrint comes before pushes, as it discards them.
 */
#include "tovi/src/tovicodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <iterator>
#include <string>
#include <string_view>

#include "common/fileio.h"
#include "machine/machine.h"
#include "machine/seam_io.h"
#include "tovi/src/os_i.h"

_TOVI_CODE_ENTRY Global_CodeStruct[TOVI_CODE_REGISTRY_SIZE];

UINT32 Global_DebugPrintMask = 0;
UINT32 Global_DebugMaskStack[TOVI_DEBUG_MASK_STACK_SIZE];
UINT32 Global_DebugMaskStackIndex = 0;
UINT32 Global_SdkDebugPrintMask = 0;
BOOLEAN Global_FileDebugPrintEnabled = FALSE;
FILE* Global_DebugFilePointer = nullptr;
BOOLEAN Global_SdkDebugPrintEnabled = FALSE;
FILE* Global_SdkDebugFilePointer = nullptr;
CHAR Global_Year[5] = "2013";

// Zero-filled, so usable before ToviEnableDebugPrint initialises it.
TOVI_SPIN_LOCK Global_DebugSyncSpinLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr const CHAR* kOpeningLine = "-------------Opening debuglog file-------------\n";
constexpr const CHAR* kClosingLine = "-------------Closing debuglog file-------------\n";
constexpr const CHAR* kBannerLine = "--- Enabled Debug Print ---";
constexpr const CHAR* kEnvironmentMaskWarning =
    "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n";

// Timestamp of the first timed line; later lines show milliseconds since then. The separate flag
// lets a timestamp of 0 be a valid origin.
UINT64 g_timeOrigin = 0;
bool g_timeOriginSet = false;

// Holds the lock for a scope, so every return path releases it. WriteLine and the sinks under it
// take no lock themselves and can run while it is held.
class DebugLock {
public:
    DebugLock() { ToviAcquireSpinLock(&Global_DebugSyncSpinLock); }
    ~DebugLock() { ToviReleaseSpinLock(&Global_DebugSyncSpinLock); }
    DebugLock(const DebugLock&) = delete;
    DebugLock& operator=(const DebugLock&) = delete;
};

// Initialised once only: a second initialisation could hit the lock while
// another thread holds it.
void InitializeDebugLock() {
    static bool initialised = false;
    if (initialised) return;
    initialised = true;
    ToviInitializeSpinLock(&Global_DebugSyncSpinLock);
}

void WriteToFile(FILE* file, const CHAR* text) {
    if (file == nullptr) return;
    std::fputs(text, file);
    // Flushed at once, so lines already written are not left in the stdio buffer if the process
    // dies.
    std::fflush(file);
}

// Step 5 of every debug line: the debug file or the system log.
void WriteLine(const CHAR* line) {
    if (Global_FileDebugPrintEnabled) {
        WriteToFile(Global_DebugFilePointer, line);
    } else {
        _ToviDebugPrintToDebugger(line);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // keeps its place, counts as 0
}

}  // namespace

// ---- status codes -------------------------------------------------------------------

TOVI_STATUS ToviMakeCode(UINT32 Severity, UINT32 Component, UINT32 Code, const CHAR* Description) {
    // For example, severity 3, component 10, code 0x8010 gives 0xC0000000 | 0x08600000 |
    // 0x000A0000 | 0x8010 = 0xC86A8010.
    const TOVI_STATUS value = ToviCodeValue(Severity, Component, Code);
    if (value == TOVI_SUCCESS) return value;
    _TOVI_CODE_ENTRY* freeEntry = nullptr;
    for (_TOVI_CODE_ENTRY& entry : Global_CodeStruct) {
        if (entry.InUse == 0) {
            // Remembers the first free slot but keeps scanning, so an existing entry for the value
            // is found before a slot is taken.
            if (freeEntry == nullptr) freeEntry = &entry;
        } else if (entry.Status == value) {
            return value;  // the first registration keeps its text
        }
    }
    // With a full table the value is still returned; only its text stays unknown.
    if (freeEntry != nullptr) *freeEntry = {.InUse = 1, .Status = value, .Description = Description};
    return value;
}

TOVI_STATUS ToviMakeCode(const TOVI_CODE& Code) {
    return ToviMakeCode(Code.Severity, TOVI_COMPONENT_LIBRARY, Code.Code, Code.Text);
}

const CHAR* ToviGetStatusCodeDescription(TOVI_STATUS Status) {
    // These two have no table entry. A made value other than 0 carries the 0x08600000 bits, so it
    // cannot collide with 1.
    if (Status == TOVI_SUCCESS) return "Success";
    if (Status == TOVI_INVALID_PARAMETER) return "A parameter was invalid";
    for (const _TOVI_CODE_ENTRY& entry : Global_CodeStruct) {
        // Slots are filled from index 0 without gaps, so the first free one ends the search.
        if (entry.InUse == 0) break;
        if (entry.Status == Status) return entry.Description;
    }
    return nullptr;
}

// ---- debug print ----------------------------------------------------------------------

void ToviMaskedDebugPrint(UINT32 Mask, const CHAR* Format, ...) {
    if ((Mask & (Global_DebugPrintMask | Global_SdkDebugPrintMask)) == 0 || Format == nullptr) return;
    const UINT64 ticksPerMs = ToviGetTimeStampsPerMillisecond();
    DebugLock lock;
    std::array<CHAR, TOVI_MASKED_LINE_LENGTH> line{};
    int prefix;
    // A rate of 0 selects the prefix without a time, which also keeps the division below from
    // dividing by zero.
    if (ticksPerMs != 0) {
        const UINT64 now = ToviGetTimeStamp();
        if (!g_timeOriginSet) {
            g_timeOrigin = now;
            g_timeOriginSet = true;
        }
        // A clock reading before the origin counts as 0 instead of wrapping the unsigned
        // subtraction. At 1000 ticks per millisecond, 70,000,000 ticks after the origin is 70000
        // ms, printed modulo 65536 as 04464, so the field stays five digits wide.
        const UINT64 elapsed = now >= g_timeOrigin ? (now - g_timeOrigin) / ticksPerMs : 0;
        prefix = std::snprintf(line.data(), line.size(), "%08x:%05d: ", Mask, static_cast<int>(elapsed % 65536));
    } else {
        prefix = std::snprintf(line.data(), line.size(), "%08x: ", Mask);
    }
    // snprintf returns a negative value on error and the untruncated length otherwise; the test
    // keeps the offset and the remaining size valid.
    if (prefix > 0 && static_cast<size_t>(prefix) < line.size()) {
        va_list arguments;
        va_start(arguments, Format);
        std::vsnprintf(line.data() + prefix, line.size() - static_cast<size_t>(prefix), Format, arguments);
        va_end(arguments);
    }
    WriteLine(line.data());
    if (Global_SdkDebugPrintEnabled) WriteToFile(Global_SdkDebugFilePointer, line.data());
}

void ToviDebugPrint(const CHAR* Format, ...) {
    // Only the main mask counts here: the SDK mask alone does not let unprefixed lines through,
    // and they are not copied to the SDK log.
    if ((Global_DebugPrintMask & TOVI_DEBUG_UNPREFIXED) == 0 || Format == nullptr) return;
    DebugLock lock;
    std::array<CHAR, TOVI_UNPREFIXED_LINE_LENGTH> line{};
    va_list arguments;
    va_start(arguments, Format);
    std::vsnprintf(line.data(), line.size(), Format, arguments);
    va_end(arguments);
    WriteLine(line.data());
}

UINT32 _ToviDebugPrintToDebugger(const CHAR* Text) {
    if (Text == nullptr) return 0;
    std::string line(Text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    line += '\n';
    // Appended as root: never through a link, never to anything but a
    // regular file, and never waiting on a planted FIFO.
    const machine::UniqueFd log(TOVI_SYSTEM_LOG_PATH, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    // A log that cannot be opened drops the text silently; callers get no error.
    if (!log) return 0;
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file tested is the file written.
    if (machine::Fstat(log.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::string_view rest = line;
        // A short write continues with the rest and an interrupted one is retried; any other
        // failure drops the remainder.
        while (!rest.empty()) {
            const ssize_t written = machine::Write(log.Get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            rest.remove_prefix(static_cast<size_t>(written));
        }
    }
    return 0;
}

void _ToviEnableDebugPrint(BOOLEAN) {
    // The argument is ignored; the banner goes to the system log only while file output is off.
    if (!Global_FileDebugPrintEnabled) _ToviDebugPrintToDebugger(kBannerLine);
}

void ToviEnableDebugPrint(UINT32 Mask) {
    Global_DebugPrintMask = Mask;
    Global_DebugMaskStackIndex = 0;
    Global_DebugMaskStack[0] = Mask;
    if ((Mask & TOVI_DEBUG_MEMORY_MAP) != 0) _ToviEnableDebugPrint(TRUE);
    InitializeDebugLock();
}

TOVI_STATUS ToviDebugPrintPushMask(UINT32 Mask) {
    // Making the code up front registers its text even when the push succeeds.
    const TOVI_STATUS full = ToviMakeCode(TOVI_ERR_DEBUG_STACK_FULL);
    // Slot 0 holds the base mask, so at most 255 pushes fit; a refused push leaves the current
    // mask unchanged.
    if (Global_DebugMaskStackIndex >= TOVI_DEBUG_MASK_STACK_SIZE - 1) return full;
    Global_DebugMaskStack[++Global_DebugMaskStackIndex] = Mask;
    Global_DebugPrintMask = Mask;
    return TOVI_SUCCESS;
}

UINT32 ToviDebugPrintPopMask(void) {
    // Returns the mask in force before the pop. After enabling 0x200 and pushing 0x1000, a pop
    // returns 0x1000 and restores 0x200; at the base nothing is popped and the base mask is
    // returned.
    const UINT32 previous = Global_DebugPrintMask;
    if (Global_DebugMaskStackIndex > 0) Global_DebugPrintMask = Global_DebugMaskStack[--Global_DebugMaskStackIndex];
    return previous;
}

TOVI_STATUS ToviDebugPrintCheckAndPushMask(UINT32 Required, UINT32 Mask, UINT32* StackIndex, BOOLEAN AddCurrent) {
    if (StackIndex == nullptr) return TOVI_INVALID_PARAMETER;
    // All Required bits must be set in the current top. If not, the result is still success but
    // nothing is pushed and *StackIndex is untouched, so a caller should preset it; a value above
    // 255 makes the matching pop do nothing.
    if ((Global_DebugMaskStack[Global_DebugMaskStackIndex] & Required) != Required) return TOVI_SUCCESS;
    const TOVI_STATUS status = ToviDebugPrintPushMask(AddCurrent ? Mask | Global_DebugPrintMask : Mask);
    if (status == TOVI_SUCCESS) *StackIndex = Global_DebugMaskStackIndex;
    return status;
}

UINT32 ToviDebugPrintCheckAndPopMask(UINT32 Required, UINT32 StackIndex) {
    // The index test comes first: it also keeps StackIndex inside the stack.
    if (Global_DebugMaskStackIndex < StackIndex) return 0;
    // Tests the mask stored at StackIndex, so the pushed mask must itself contain Required for the
    // pop to happen. Only the top level is removed, even when StackIndex lies lower.
    if ((Global_DebugMaskStack[StackIndex] & Required) != Required) return 0;
    return ToviDebugPrintPopMask();
}

UINT32 ToviGetCurrentDebugPrintMask(void) {
    return Global_DebugPrintMask;
}

BOOLEAN ToviIsDebugFileOpen(void) {
    return Global_DebugFilePointer != nullptr ? TRUE : FALSE;
}

TOVI_STATUS ToviDebugPrintOpenFile(const CHAR* Path) {
    const TOVI_STATUS unavailable = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    if (Path == nullptr || Global_DebugFilePointer != nullptr) return unavailable;
    // SDK printing is switched off before the open is tried, so it stays off even if the open
    // fails.
    if (Global_SdkDebugPrintEnabled) {
        _ToviSdkDebugPrintCloseFile();
        Global_SdkDebugPrintEnabled = FALSE;
        Global_SdkDebugPrintMask = 0;
    }
    Global_DebugFilePointer = std::fopen(Path, "a");
    if (Global_DebugFilePointer == nullptr) return unavailable;
    // Set only after a successful open, so a failed one leaves lines going to the system log.
    Global_FileDebugPrintEnabled = TRUE;
    WriteToFile(Global_DebugFilePointer, kOpeningLine);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviDebugPrintCloseFile(void) {
    if (Global_DebugFilePointer != nullptr) {
        WriteToFile(Global_DebugFilePointer, kClosingLine);
        std::fclose(Global_DebugFilePointer);
        Global_DebugFilePointer = nullptr;
    }
    Global_FileDebugPrintEnabled = FALSE;
    return TOVI_SUCCESS;
}

void _ToviEnableSdkDebugPrint(UINT32 Mask) {
    // Lines admitted by this mask also reach the debug file or system log. The SDK log itself is
    // opened separately; until then the copies are dropped.
    Global_SdkDebugPrintMask = Mask;
    if ((Mask & TOVI_DEBUG_MEMORY_MAP) != 0) _ToviEnableDebugPrint(TRUE);
    Global_SdkDebugPrintEnabled = TRUE;
    InitializeDebugLock();
}

TOVI_STATUS _ToviSdkDebugPrintOpenFile(void) {
    const TOVI_STATUS unavailable = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    if (Global_SdkDebugFilePointer != nullptr) return unavailable;
    // The working directory may be anyone's: no links, regular files only.
    Global_SdkDebugFilePointer = FileOpenNoFollow(TOVI_SDK_LOG_NAME, "a");
    if (Global_SdkDebugFilePointer == nullptr) return unavailable;
    WriteToFile(Global_SdkDebugFilePointer, kOpeningLine);
    return TOVI_SUCCESS;
}

// Leaves the SDK mask and flag as they are, so matching lines still reach the main sink.
TOVI_STATUS _ToviSdkDebugPrintCloseFile(void) {
    if (Global_SdkDebugFilePointer != nullptr) {
        WriteToFile(Global_SdkDebugFilePointer, kClosingLine);
        std::fclose(Global_SdkDebugFilePointer);
        Global_SdkDebugFilePointer = nullptr;
    }
    return TOVI_SUCCESS;
}

BOOLEAN _ToviCheckSystemVariableForDebugMask(UINT32* Mask) {
    const CHAR* text = machine::GetEnv("ZJ_DEBUG_LOG");
    if (text == nullptr) return FALSE;
    const std::string_view value(text);
    if (value.size() == 10 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        UINT32 mask = 0;
        for (size_t i = 0; i < 8; ++i) {
            // The first digit lands in bits 28 to 31. In "0x00000a00" the 'a' is at i = 5, shifted
            // by 8, giving 0xA00.
            mask |= static_cast<UINT32>(HexDigit(value[2 + i])) << (28 - 4 * i);
        }
        // A zero mask is warned about like a malformed one; an unset variable returns silently
        // above.
        if (mask != 0) {
            if (Mask != nullptr) *Mask = mask;
            return TRUE;
        }
    }
    _ToviDebugPrintToDebugger(kEnvironmentMaskWarning);
    return FALSE;
}

UINT32 ToviDebugPrintSupport(UINT32* Flags) {
    if (Flags != nullptr) *Flags = 11;
    return 0;
}

const CHAR* ToviGetReleaseYear(void) {
    return Global_Year;
}

UINT32 _ToviBitSwap(UINT32 Value, UINT32 Count) {
    UINT32 result = 0;
    for (UINT32 bit = 0; bit < std::min<UINT32>(Count, 32); ++bit) {
        const UINT32 target = Count - 1 - bit;
        // With Count 4, Value 3 (0011) becomes 12 (1100). For Count above 32, targets past bit 31
        // are skipped, since shifting a 32-bit value that far is undefined. Count 0 gives 0.
        if (target < 32 && (Value >> bit & 1u) != 0) result |= 1u << target;
    }
    return result;
}

namespace tovicodes_testing {
// Closes the files without the closing line and leaves the lock alone, so it is not initialised a
// second time.
void ResetState() {
    for (FILE** file : {&Global_DebugFilePointer, &Global_SdkDebugFilePointer}) {
        if (*file != nullptr) std::fclose(*file);
        *file = nullptr;
    }
    std::fill(std::begin(Global_CodeStruct), std::end(Global_CodeStruct), _TOVI_CODE_ENTRY{});
    Global_DebugPrintMask = 0;
    std::fill(std::begin(Global_DebugMaskStack), std::end(Global_DebugMaskStack), 0u);
    Global_DebugMaskStackIndex = 0;
    Global_SdkDebugPrintMask = 0;
    Global_FileDebugPrintEnabled = FALSE;
    Global_SdkDebugPrintEnabled = FALSE;
    g_timeOrigin = 0;
    g_timeOriginSet = false;
}
}  // namespace tovicodes_testing
