// Module 3's offload, security and time-sync operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// Returns nothing, so a caller cannot learn of a failure here; the adapter structure is left as it
// was.
void _ToviTanvoInitOffloadDefaults(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoCheckValidTimeStamp(TOVI_ADAPTER_HANDLE Handle);
// A count without a status: the zero it now answers does not tell "no entries" from "no answer",
// and the same holds for the used count below.
UINT32 _ToviTanvoGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetUsedSaCount(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviTanvoIsRscCapable(TOVI_ADAPTER_HANDLE Handle);
// The elapsed time is unsigned while the adjustment is signed, so a correction can run either way.
TOVI_STATUS _ToviTanvoTimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment);
TOVI_STATUS _ToviTanvoTimesyncClearRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoTimesyncClearTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoTimesyncGetRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp);
TOVI_STATUS _ToviTanvoTimesyncGetRxTimestampSequenceId(TOVI_ADAPTER_HANDLE Handle, UINT16* SequenceId);
TOVI_STATUS _ToviTanvoTimesyncGetSystemTime(TOVI_ADAPTER_HANDLE Handle, UINT64* SystemTime);
TOVI_STATUS _ToviTanvoTimesyncGetTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp);
TOVI_STATUS _ToviTanvoTimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
