// Module 3's bypass operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// Declares module 3's bypass mode, watchdog and log calls. Each one that returns a TOVI_STATUS
// answers TOVI_ERR_NOT_IMPLEMENTED, and the two Get calls leave their out parameters unwritten, so
// a caller must test the status before using them. The ICSP call does nothing.
void _ToviTanvoIcspDetectRegister(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoClearBypassLog(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoEnableBypassWatchdogTimer(TOVI_ADAPTER_HANDLE Handle, BOOLEAN WatchdogEnable);
TOVI_STATUS _ToviTanvoGetBypassMode(TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT BypassEvent,
                                    TOVI_BYPASS_MODE* BypassMode);
TOVI_STATUS _ToviTanvoGetBypassWatchdogSettings(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* WatchdogEnableFlag,
                                                TOVI_BYPASS_WD_TIMEOUT* WatchdogTimeout);
TOVI_STATUS _ToviTanvoSetBypassMode(TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT Event, TOVI_BYPASS_MODE Mode);
TOVI_STATUS _ToviTanvoSetBypassWatchdogTimer(TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_WD_TIMEOUT TimeoutValue);
