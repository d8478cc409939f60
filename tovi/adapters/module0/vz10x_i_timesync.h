// Time synchronisation of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// Sets up, reads, sets and corrects the hardware clock of module 0, and hands out or releases the
// packet stamps it latches. The offload set-up comes first: it enables stamping, programs the
// timer and, on types that have one, the target-time clock, then releases stale stamps. After that
// the clock can be read or corrected and stamps fetched. Functions of the same purpose exist more
// than once because register forms differ by adapter type. Results come back as a TOVI_STATUS,
// values through pointers.
TOVI_STATUS _ToviVz10xCheckValidTimeStamp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xTimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment);
TOVI_STATUS _ToviVz10xTimesyncClearRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xTimesyncClearTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xTimesyncGetRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp);
TOVI_STATUS _ToviVz10xTimesyncGetRxSequenceId(TOVI_ADAPTER_HANDLE Handle, UINT16* SequenceId);
TOVI_STATUS _ToviVz10xTimesyncGetSystemTime(TOVI_ADAPTER_HANDLE Handle, UINT64* SystemTime);
TOVI_STATUS _ToviVz10xTimesyncGetTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp);
TOVI_STATUS _ToviVz10xTimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution);
TOVI_STATUS _ToviVz10xTimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
TOVI_STATUS _ToviVz10xUpdateTargetTimeClock(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz123TimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment);
TOVI_STATUS _ToviVz123TimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution);
TOVI_STATUS _ToviVz126TimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
// Reached by the offload defaults at initialisation.
TOVI_STATUS _ToviVz10xSetupTimesyncDefaults(TOVI_ADAPTER_HANDLE Handle);
// Reached by the offload-mode operation; 0xC86A2026 on a type without the clock.
TOVI_STATUS _ToviVz10xSetupTimesyncOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
// With the clock stopped while both halves are written.
TOVI_STATUS _ToviVz10xTimesyncSetSystemTime(TOVI_ADAPTER_HANDLE Handle, UINT64 SystemTime);
// Enable only decides the output bit: with FALSE the target registers are still zeroed and the
// clock's stop bit is still cleared.
TOVI_STATUS _ToviVz10xTimesyncSetupTargetTimeClock(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
