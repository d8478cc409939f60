/*
 * Asks the kernel for power states through its power-state file and restarts the machine, with
 * each system call going through the machine layer. Support queries search the file's text for the
 * word that a sleep or hibernate request writes.
 */
#include "common/os_interface.h"

#include <fcntl.h>
#include <sys/reboot.h>
#include <algorithm>
#include <array>
#include <string_view>

#include "common/display.h"
#include "common/errorlist.h"
#include "machine/machine.h"
#include "machine/seam_io.h"

namespace {

constexpr uint32_t kFileOpenFailed = 362;
constexpr uint32_t kPowerStatesUnreadable = 460;

uint32_t WritePowerState(std::string_view state) {
    const machine::UniqueFd file(POWER_STATE_FILE, O_WRONLY);
    if (!file.IsOpen()) return STATUS_POWER_PERMISSION;
    const ssize_t written = machine::Write(file.Get(), state.data(), state.size());
    // The size is cast to signed so that a failed write of -1 counts as too short; compared as
    // unsigned, -1 would be huge and pass.
    if (written < static_cast<ssize_t>(state.size())) return STATUS_POWER_PERMISSION;
    return STATUS_SUCCESS;
}

std::string_view PowerStateWord(uint32_t type) {
    switch (type) {
        case PWR_STATE_STANDBY:
            return "standby";
        case PWR_STATE_SLEEP:
        case PWR_STATE_SUSPEND:
            return "mem";
        case PWR_STATE_HIBERNATE:
            return "disk";
        default:
            return {};
    }
}

}  // namespace

uint32_t IsPwrStateSupported(uint32_t type) {
    const machine::UniqueFd file(POWER_STATE_FILE, O_RDONLY);
    if (!file.IsOpen()) {
        TextOutput(MSG_ERROR, GetErrorString(kFileOpenFailed), POWER_STATE_FILE);
        return 1;
    }
    std::array<char, 32> buffer{};
    const ssize_t got = machine::Read(file.Get(), buffer.data(), buffer.size());
    if (got < 0) {
        TextOutput(MSG_ERROR, "%s", GetErrorString(kPowerStatesUnreadable));
        return 1;
    }
    // At most 31 of the 32 bytes are searched, so a word that reaches the last byte is not found.
    const std::string_view text(buffer.data(), std::min(static_cast<size_t>(got), buffer.size() - 1));
    const std::string_view word = PowerStateWord(type);
    // Needed before the search: an empty word is found in any text, and an unknown type would be
    // reported as supported.
    if (word.empty()) return 1;
    return text.find(word) != std::string_view::npos ? 0 : 1;
}

uint32_t HibernateSystem() {
    return WritePowerState("disk");
}

uint32_t SleepSystem() {
    return WritePowerState("mem");
}

int RestartSystem() {
    machine::Sync();
    return machine::Reboot(RB_AUTOBOOT);
}

uint32_t WinReboot() {
    return STATUS_SUCCESS;
}

uint32_t ReadTargetOsSystem() {
    return TARGET_OS_LINUX;
}
