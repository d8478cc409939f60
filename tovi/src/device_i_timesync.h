// Time synchronisation: the period arithmetic the modules program their
// timers with, the target-time (SDP) clock set-up and the accessors of the
// adapter's time-synchronisation settings. Nothing here touches hardware.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"

// One unit step (femto- to picoseconds and so on) is this factor.
inline constexpr UINT64 TOVI_TIMESYNC_UNIT_FACTOR = 1000;

// ---- period arithmetic (unsigned 64-bit, wrapping) ---------------------------------
// Brings the period with the larger unit (Second on a tie) down to the other's unit.
TOVI_STATUS _ToviTimesyncConvertPeriod(TOVI_TIMESYNC_PERIOD* First, TOVI_TIMESYNC_PERIOD* Second);
// 1000^(k+1) / F in unit U + 1 - k for the smallest k that divides exactly,
// else truncated in unit 0; a zero frequency answers 1 with a value of 0.
TOVI_STATUS _ToviTimesyncConvertFrequency(TOVI_TIMESYNC_PERIOD Frequency, TOVI_TIMESYNC_PERIOD* Period);
// How many Step periods go into Span; 0 for a zero Step.
UINT64 _ToviTimesyncCalculateDelay(TOVI_TIMESYNC_PERIOD Step, TOVI_TIMESYNC_PERIOD Span);

// ---- target-time clock ---------------------------------------------------------------
// A clock faster than the system timer resolves turns the SDP clock off and answers 1.
TOVI_STATUS ToviTimesyncSetupTargetTimeClock(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Frequency,
                                             BOOLEAN EnableSdpClock);

// ---- accessors (a bad handle or a null pointer: 1) ------------------------------------
TOVI_STATUS ToviSetTimesyncSystemTimerResolution(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution);
TOVI_STATUS ToviGetTimesyncSystemTimerResolution(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD* Resolution);
TOVI_STATUS ToviSetTimesyncMode(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_MODE Mode);
TOVI_STATUS ToviGetTimesyncMode(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_MODE* Mode);
TOVI_STATUS ToviSetTimesyncParams(TOVI_ADAPTER_HANDLE Handle, const TOVI_TIMESYNC_INFO* Info);
TOVI_STATUS ToviGetTimesyncParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_INFO* Info);
