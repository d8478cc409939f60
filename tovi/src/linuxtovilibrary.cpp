// Start-up and shut-down of the Linux platform layer.
#include "tovi/src/linuxtovilibrary.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "machine/seam_io.h"
#include "tovi/src/device_i.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pciexp_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

BOOLEAN Global_DriverlessMode = FALSE;
BOOLEAN Global_TryMapUserSpace = FALSE;
BOOLEAN Global_CanMapUserSpace = FALSE;
int Global_DevMemFilePtr = 0;
const CHAR ToviDriverVersion[8] = "1.1.4.2";

namespace {

// References on the driver this process took and has not dropped yet, so
// that a repeated shut-down never drops another process's reference.
UINT32 referencesHeld = 0;

constexpr size_t kProcDevicesLine = 319;
// /proc/devices is a few hundred bytes; anything far larger is not it.
constexpr size_t kProcDevicesLimit = 64 * 1024;
constexpr unsigned long kMaxMajor = 4095;

void PrintLine(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int Run(const char* program, std::vector<std::string> arguments) {
    // Asking for the output discards the program's error output.
    std::string output;
    return machine::RunProgram(program, arguments, &output);
}

// A kernel release goes into a path: only the characters a release is made
// of, and never a step out of the directory.
bool IsPlainRelease(std::string_view release) {
    if (release.empty() || release.find("..") != std::string_view::npos) return false;
    for (char c : release) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                           c == '-' || c == '_' || c == '+' || c == '~';
        if (!plain) return false;
    }
    return true;
}

// The module file start-up may load, or empty when there is none to trust.
std::string ModuleFile() {
    struct utsname name {};
    if (machine::Uname(&name) != 0) return {};
    const std::string_view release(name.release);
    // Old kernels named the module relative to the working directory; as
    // root that would load whatever lies where the user stands.
    if (release.starts_with("2.4")) return {};
    if (!IsPlainRelease(release)) return {};
    const std::string base = "/lib/modules/" + std::string(release) + "/kernel/drivers/net/";
    if (std::string_view(name.nodename) == "ZEPX") return base + "zjlinux/zjlinux.ko";
    return base + "zjlinux.ko";
}

// The major number at the start of a /proc/devices line, or 0.
unsigned long MajorOf(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    unsigned long major = 0;
    size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        major = major * 10 + static_cast<unsigned long>(line[at] - '0');
        if (major > kMaxMajor) return 0;
    }
    return digits == 0 ? 0 : major;
}

// Makes /dev/tovi from the major number the module registered, unless the
// node can already be opened.
void EnsureDriverNode() {
    if (machine::UniqueFd(TOVI_DRIVER_NODE, O_RDONLY)) return;
    const std::string devices = machine::ReadSmallFile("/proc/devices", kProcDevicesLimit).value_or("");
    std::string_view rest(devices);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Read in pieces of the line buffer's size, as the line reader does.
        for (; !line.empty(); line.remove_prefix(std::min(line.size(), kProcDevicesLine))) {
            const std::string_view piece = line.substr(0, kProcDevicesLine);
            if (piece.find(" tovi") == std::string_view::npos) continue;
            const unsigned long major = MajorOf(piece);
            if (major == 0) return;
            Run(TOVI_MKNOD_PROGRAM, {"-m", "0600", TOVI_DRIVER_NODE, "c", std::to_string(major), "0"});
            return;
        }
    }
}

// Steps from the root check to the run domain; the result of start-up.
TOVI_STATUS ConnectForStartUp() {
    const TOVI_STATUS ioctlFailed = ToviMakeCode(TOVI_ERR_DRIVER_IOCTL_FAILED);
    const TOVI_STATUS incorrectOs = ToviMakeCode(TOVI_ERR_INCORRECT_OS);
    Global_DriverlessMode = FALSE;

    if (const TOVI_STATUS denied = ToviCheckSecurity(); denied != TOVI_SUCCESS) {
        PrintLine("Insufficient security to access the TOVI APIs");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Insufficient security to access the TOVI APIs\n");
        return denied;
    }
    // A driver that is already loaded is taken as it is.
    if (ToviConnectToDriver() == TOVI_SUCCESS) return TOVI_SUCCESS;

    const std::string module = ModuleFile();
    if (module.empty() || machine::Access(module.c_str(), F_OK) != 0) {
        PrintLine("Driverless mode");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Driverless mode\n");
        Global_DriverlessMode = TRUE;
        return TOVI_SUCCESS;
    }
    Run(TOVI_MODULE_LOADER, {module});
    if (ToviConnectToDriver() == TOVI_SUCCESS) return TOVI_SUCCESS;

    EnsureDriverNode();
    if (const TOVI_STATUS status = ToviConnectToDriver(); status != TOVI_SUCCESS) {
        std::printf("Could not connect to the TOVI Driver code: %x\n", status);
        std::fflush(stdout);
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Could not connect to the TOVI Driver code: %x\n", status);
        return status;
    }

    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Trying to get driver version\n");
    std::array<CHAR, TOVI_DRIVER_VERSION_LENGTH> version{};
    if (ToviGetDriverVersion(version.data()) != TOVI_SUCCESS) {
        PrintLine("Could not get Tovi driver version , reinstall driver");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Ioctl driver version failed\n");
        return ioctlFailed;
    }
    // Up to and including the second '.': build numbers may differ.
    unsigned dots = 0;
    for (size_t i = 0; i < version.size() && i < sizeof ToviDriverVersion; ++i) {
        if (version[i] != ToviDriverVersion[i]) {
            PrintLine("Driver version do not match, please reinstall driver");
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Ioctl driver version succeeded version %s\n", version.data());
            return ioctlFailed;
        }
        if (version[i] == '\0' || (version[i] == '.' && ++dots == 2)) break;
    }

    UINT32 domain = 0;
    if (const TOVI_STATUS status = ToviGetOsRunDomain(&domain); status != TOVI_SUCCESS) {
        PrintLine("Could not get kernel run domain info, reinstall driver");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Ioctl run domain failed\n");
        return status;
    }
    if (domain == TOVI_RUN_DOMAIN_DOMU) {
        PrintLine("Unprivileged XEN guests (DomU) are not supported.");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Ioctl run domain succeeded: ");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "DomU\n");
        return incorrectOs;
    }
    return TOVI_SUCCESS;
}

void ClearTables() {
    for (auto& adapter : Global_ToviAdapters) adapter = nullptr;
    _ToviLinuxClearOsTables();
    std::memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
    std::memset(Global_PciExpConfigStore, 0, sizeof Global_PciExpConfigStore);
}

void ChooseMappingMode() {
    Global_DevMemFilePtr = 0;
    const char* wanted = machine::GetEnv("MAP_USER_MODE");
    Global_TryMapUserSpace =
        (wanted != nullptr && std::string_view(wanted) == "1") || Global_DriverlessMode ? TRUE : FALSE;
    Global_CanMapUserSpace = ToviCanMapMemoryToUserSpace();
}

}  // namespace

TOVI_STATUS ToviInitializeOs(void) {
    const TOVI_STATUS incorrectOs = ToviMakeCode(TOVI_ERR_INCORRECT_OS);
    UINT32 mask = 0;
    if (_ToviCheckSystemVariableForDebugMask(&mask)) {
        ToviEnableDebugPrint(mask);
        ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "Debug print enabled by system variable\n");
    }
    if (!ToviIsTargetOperatingSystem(nullptr)) {
        PrintLine("Attempt to Load on Incorrect OS");
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Attempt to Load on Incorrect OS\n");
        return incorrectOs;
    }
    const TOVI_STATUS status = ConnectForStartUp();
    ClearTables();
    ChooseMappingMode();
    return status;
}

TOVI_STATUS ToviExitOs(void) {
    if (Global_FileDebugPrintEnabled) ToviDebugPrintCloseFile();
    return ToviDisconnectFromDriver();
}

TOVI_STATUS ToviConnectToDriver(void) {
    const TOVI_STATUS denied = ToviMakeCode(TOVI_ERR_ACCESS_DENIED);
    const int fd = machine::Open(TOVI_DRIVER_NODE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBADF) {
            PrintLine("Error, the device /dev/tovi is not set up correctly. Perhaps the MAJOR");
            PrintLine("used to mknod the device is not the same as in /proc/devices");
        }
        // An earlier connection of this process stays as it was.
        if (referencesHeld == 0) Global_ToviDeviceFileDescriptor = -1;
        return denied;
    }
    // A repeated start-up takes another reference but keeps one descriptor,
    // so that the last user's close lets the module go.
    if (referencesHeld != 0 && Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
    Global_ToviDeviceFileDescriptor = fd;
    _ToviDriverIncrementReferenceCount();
    ++referencesHeld;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviDisconnectFromDriver(void) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_INITIALIZATION_FAILED);
    if (Global_ToviDeviceFileDescriptor < 0 || referencesHeld == 0) return TOVI_SUCCESS;
    _ToviDriverDecrementReferenceCount();
    --referencesHeld;
    // Another process still uses the driver: it stays loaded.
    if (_ToviDriverGetReferenceCount() != 0) return TOVI_SUCCESS;
    if (machine::Close(Global_ToviDeviceFileDescriptor) != 0) return failed;
    Global_ToviDeviceFileDescriptor = -1;
    referencesHeld = 0;
    Run(TOVI_MODULE_REMOVER, {TOVI_DRIVER_MODULE});
    Run(TOVI_REMOVE_PROGRAM, {"-f", TOVI_DRIVER_NODE});
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsTargetOperatingSystem(UINT32* OsType) {
    if (OsType != nullptr) *OsType = 16;
    struct utsname name {};
    if (machine::Uname(&name) != 0) return FALSE;
    return std::string_view(name.machine) == "x86_64" ? TRUE : FALSE;
}

TOVI_STATUS ToviCheckSecurity(void) {
    const TOVI_STATUS denied = ToviMakeCode(TOVI_ERR_ACCESS_DENIED);
    return machine::GetUid() == 0 ? TOVI_SUCCESS : denied;
}

BOOLEAN _ToviIsDriverlessModeOs(void) {
    return Global_DriverlessMode;
}

int ToviRebootSystem(void) {
    return machine::RunProgram(TOVI_REBOOT_PROGRAM, {});
}

int _ToviClearScreen(void) {
    return machine::RunProgram(TOVI_CLEAR_PROGRAM, {});
}
