// Start-up and shut-down of the adapter library's Linux platform layer, and
// the layer's last operating-system helpers.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/tovicodes.h"

// TRUE when start-up found no driver module file.
extern BOOLEAN Global_DriverlessMode;
// Physical-memory mapping mode, set at the end of start-up: mapping wanted,
// mapping in force, and the /dev/mem descriptor (0 not open, -1 failed).
extern BOOLEAN Global_TryMapUserSpace;
extern BOOLEAN Global_CanMapUserSpace;
extern int Global_DevMemFilePtr;

// The driver version this library expects.
extern const CHAR ToviDriverVersion[8];

// Fixed names of the driver.
inline constexpr const char* TOVI_DRIVER_NODE = "/dev/tovi";
inline constexpr const char* TOVI_DRIVER_MODULE = "zjlinux";
inline constexpr const char* TOVI_DRIVER_DEVICE_NAME = "tovi";

// Fixed programs that start-up and shut-down run (never through a shell).
inline constexpr const char* TOVI_MODULE_LOADER = "/sbin/insmod";
inline constexpr const char* TOVI_MODULE_REMOVER = "/sbin/rmmod";
inline constexpr const char* TOVI_MKNOD_PROGRAM = "/bin/mknod";
inline constexpr const char* TOVI_REMOVE_PROGRAM = "/bin/rm";
inline constexpr const char* TOVI_REBOOT_PROGRAM = "/sbin/reboot";
inline constexpr const char* TOVI_CLEAR_PROGRAM = "/usr/bin/clear";

TOVI_STATUS ToviInitializeOs(void);
TOVI_STATUS ToviExitOs(void);

TOVI_STATUS ToviConnectToDriver(void);
TOVI_STATUS ToviDisconnectFromDriver(void);

BOOLEAN ToviIsTargetOperatingSystem(UINT32* OsType);
TOVI_STATUS ToviCheckSecurity(void);
BOOLEAN _ToviIsDriverlessModeOs(void);

int ToviRebootSystem(void);
int _ToviClearScreen(void);
