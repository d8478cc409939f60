// The operating-system face of the framework: power states, restart and the
// kind of system this build targets.
#pragma once

#include <cstdint>

// Power-state types of IsPwrStateSupported.
inline constexpr uint32_t PWR_STATE_STANDBY = 1;
inline constexpr uint32_t PWR_STATE_SLEEP = 2;
inline constexpr uint32_t PWR_STATE_SUSPEND = 3;
inline constexpr uint32_t PWR_STATE_HIBERNATE = 4;

// The operating-system kind of a Linux build (ReadTargetOsSystem).
inline constexpr uint32_t TARGET_OS_LINUX = 1;

inline constexpr char POWER_STATE_FILE[] = "/sys/power/state";

// 0 when the kernel offers the power state, 1 when it does not, the type is
// unknown or the power-state file cannot be read.
uint32_t IsPwrStateSupported(uint32_t type);
// Ask the kernel to hibernate or suspend: 0, or 68 when the power-state
// file cannot be written.
uint32_t HibernateSystem();
uint32_t SleepSystem();
// Flushes the file systems and restarts; returns only when the kernel
// refused, with the reboot call's result.
int RestartSystem();
// Nothing to do on Linux: 0.
uint32_t WinReboot();
uint32_t ReadTargetOsSystem();
