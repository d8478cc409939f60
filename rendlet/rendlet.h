// The update tool's front end: the banner, the command line, the platform
// check and the one command the command line names, from the checks before
// an update to the polling of the firmware until it has ended.
#pragma once

#include <cstdint>

// The tool's own version, shown in the banner.
inline constexpr uint32_t RENDLET_VERSION_MAJOR = 11;
inline constexpr uint32_t RENDLET_VERSION_MINOR = 8;
inline constexpr uint32_t RENDLET_VERSION_HOTFIX = 93;
inline constexpr uint32_t RENDLET_VERSION_BUILD = 4340;
inline constexpr char RENDLET_BANNER_FORMAT[] = "Corva (R) Firmware Update Utility Version: %d.%d.%d.%d\n";

// The status polling's step.
inline constexpr uint32_t UPDATE_POLL_INTERVAL_MS = 250;
// A firmware whose update state and progress have not moved for this long
// is given up on (8718). Real updates move well within it.
inline constexpr uint64_t UPDATE_STALL_TIMEOUT_MS = 10 * 60 * 1000;

// The whole run; it ends the process through progExit on every path but a
// successful partition-version command, which returns 0.
int RendletMain(int argc, char** argv);

// The power-source check with its prompt. *go: 1 to go on, 0 when the user
// declined. 0, or 8829 when the power source cannot be read.
uint32_t CheckPowerSource(uint32_t* go);

// The transfer's progress line, after every chunk.
void DisplaySendStatus(float sent, float total);

// Writes `message` to the error stream, flushes the file systems and
// restarts the machine; returns only when the restart is refused.
void SystemReset(const char* message);
