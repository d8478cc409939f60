// Time-synchronisation periods, the target-time clock and the settings'
// accessors of the adapter API.
#include "tovi/src/device_i_timesync.h"

#include <cinttypes>

#include "tovi/src/device_i_adapter.h"

namespace {

constexpr UINT32 kSdpDelayMask = TOVI_DEBUG_PCIEXP;

// The conversions treat a unit's number as a power of 1000, so neighbouring units differ by one
// factor and subtracting two numbers tells how many factors to apply.
UINT32 UnitIndex(TOVI_TIMESYNC_UNIT unit) {
    return static_cast<UINT32>(unit);
}
TOVI_TIMESYNC_UNIT Unit(UINT32 index) {
    return static_cast<TOVI_TIMESYNC_UNIT>(index);
}

// One setting (chosen by `field`) of a live adapter from or to the caller's value.
template <typename Value, typename Field>
TOVI_STATUS CopyIn(TOVI_ADAPTER_HANDLE Handle, const Value* value, Field field) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || value == nullptr) return TOVI_INVALID_PARAMETER;
    // `field` must return a reference into the adapter's settings, hence the `auto&` on the
    // lambdas below; a copy would take the assignment and lose it.
    field(adapter->TimesyncInfo) = *value;
    return TOVI_SUCCESS;
}

template <typename Value, typename Field>
TOVI_STATUS CopyOut(TOVI_ADAPTER_HANDLE Handle, Value* value, Field field) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || value == nullptr) return TOVI_INVALID_PARAMETER;
    *value = field(adapter->TimesyncInfo);
    return TOVI_SUCCESS;
}

}  // namespace

TOVI_STATUS _ToviTimesyncConvertPeriod(TOVI_TIMESYNC_PERIOD* First, TOVI_TIMESYNC_PERIOD* Second) {
    if (First == nullptr || Second == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 first = UnitIndex(First->Unit);
    const UINT32 second = UnitIndex(Second->Unit);
    // A reference, so the caller's own period is rewritten: {2, unit 2} against {5, unit 0}
    // becomes {2000000, unit 0} and the other stays as it is.
    TOVI_TIMESYNC_PERIOD& coarser = first > second ? *First : *Second;
    const UINT32 steps = first > second ? first - second : second - first;
    // Once a wrapped value reaches 0 further steps keep it there.
    for (UINT32 step = 0; step < steps && coarser.Value != 0; ++step) coarser.Value *= TOVI_TIMESYNC_UNIT_FACTOR;
    coarser.Unit = Unit(UnitIndex(coarser.Unit) - steps);
    return TOVI_SUCCESS;
}

// Starts from 1000 / F one unit above the frequency's and trades a unit for another factor of 1000
// until the division is exact. A value of 16 in unit 2 fails at 1000, then gives 1000000 / 16 =
// 62500 in unit 2. A value of 3 in unit 1 never divides and ends as 333333333 in unit 0.
TOVI_STATUS _ToviTimesyncConvertFrequency(TOVI_TIMESYNC_PERIOD Frequency, TOVI_TIMESYNC_PERIOD* Period) {
    if (Period == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 unit = UnitIndex(Frequency.Unit) + 1;
    Period->Unit = Unit(unit);
    UINT64 numerator = TOVI_TIMESYNC_UNIT_FACTOR;
    // Must come before the loop, whose remainder would otherwise divide by zero. The unit is
    // already written by now, so the caller gets a complete zero period.
    if (Frequency.Value == 0) {
        Period->Value = 0;
        return TOVI_INVALID_PARAMETER;
    }
    while (unit != 0 && numerator % Frequency.Value != 0) {
        numerator *= TOVI_TIMESYNC_UNIT_FACTOR;
        --unit;
    }
    Period->Unit = Unit(unit);
    Period->Value = numerator / Frequency.Value;
    return TOVI_SUCCESS;
}

// Restates Span in Step's unit, then divides, dropping any remainder. Step {8, unit 1} and Span
// {1, unit 2} give 1000 / 8 = 125.
UINT64 _ToviTimesyncCalculateDelay(TOVI_TIMESYNC_PERIOD Step, TOVI_TIMESYNC_PERIOD Span) {
    const UINT32 step = UnitIndex(Step.Unit);
    const UINT32 span = UnitIndex(Span.Unit);
    const UINT32 steps = step > span ? step - span : span - step;
    UINT64 spanValue = Span.Value;
    for (UINT32 i = 0; i < steps && spanValue != 0; ++i) {
        if (step < span) {
            spanValue *= TOVI_TIMESYNC_UNIT_FACTOR;
        } else {
            // A coarser Step loses the part of Span below its unit: 2500 in unit 0 counts as 2 in
            // unit 1.
            spanValue /= TOVI_TIMESYNC_UNIT_FACTOR;
        }
    }
    return Step.Value == 0 ? 0 : spanValue / Step.Value;
}

// Derives the delay from the stored timer resolution, so that has to be set first. A frequency of
// {1, unit 2} is a period of {1000, unit 3}; with a resolution of {8, unit 1} it becomes
// 1000000000 in unit 1, which holds 125000000 timer steps and gives a delay of 62500000.
TOVI_STATUS ToviTimesyncSetupTargetTimeClock(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Frequency,
                                             BOOLEAN EnableSdpClock) {
    UINT64 delay = 0;
    TOVI_STATUS status = TOVI_INVALID_PARAMETER;
    if (TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle)) {
        TOVI_TIMESYNC_INFO& info = adapter->TimesyncInfo;
        TOVI_TIMESYNC_PERIOD period{};
        // The status is not needed here: a zero frequency leaves a period of 0, which is below any
        // non-zero resolution and is refused further down.
        _ToviTimesyncConvertFrequency(Frequency, &period);
        // Works on a copy, because the conversion may rewrite either argument and the adapter's
        // stored resolution must keep its unit.
        TOVI_TIMESYNC_PERIOD resolution = info.SystemTimerResolution;
        _ToviTimesyncConvertPeriod(&period, &resolution);
        // Timer steps in half a clock period: the pin toggles twice a period.
        delay = _ToviTimesyncCalculateDelay(resolution, period) >> 1;
        // The values compare directly only because both periods now share a unit. On refusal
        // SdpPeriod keeps its earlier value.
        if (period.Value < resolution.Value) {
            info.EnableSdpClock = FALSE;
            info.SdpDelay = 0;
        } else {
            info.SdpPeriod = period;
            info.EnableSdpClock = EnableSdpClock;
            info.SdpDelay = delay;
            status = TOVI_SUCCESS;
        }
    }
    // The halved delay stays below 2^63, so it reads the same signed or unsigned.
    ToviMaskedDebugPrint(kSdpDelayMask, "Sdp Delay = %" PRIu64 "\n", delay);
    return status;
}

// Changes the resolution alone. SdpDelay still reflects the old one until the target-time clock is
// set up again.
TOVI_STATUS ToviSetTimesyncSystemTimerResolution(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution) {
    return CopyIn(
        Handle, &Resolution, [](TOVI_TIMESYNC_INFO & info) -> auto& { return info.SystemTimerResolution; });
}

TOVI_STATUS ToviGetTimesyncSystemTimerResolution(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD* Resolution) {
    return CopyOut(
        Handle, Resolution, [](const TOVI_TIMESYNC_INFO& info) -> auto& { return info.SystemTimerResolution; });
}

TOVI_STATUS ToviSetTimesyncMode(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_MODE Mode) {
    return CopyIn(
        Handle, &Mode, [](TOVI_TIMESYNC_INFO & info) -> auto& { return info.Mode; });
}

TOVI_STATUS ToviGetTimesyncMode(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_MODE* Mode) {
    return CopyOut(
        Handle, Mode, [](const TOVI_TIMESYNC_INFO& info) -> auto& { return info.Mode; });
}

// Replaces the whole record, including the resolution and the SDP fields that the clock set-up
// filled in.
TOVI_STATUS ToviSetTimesyncParams(TOVI_ADAPTER_HANDLE Handle, const TOVI_TIMESYNC_INFO* Info) {
    return CopyIn(
        Handle, Info, [](TOVI_TIMESYNC_INFO & info) -> auto& { return info; });
}

TOVI_STATUS ToviGetTimesyncParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_INFO* Info) {
    return CopyOut(
        Handle, Info, [](const TOVI_TIMESYNC_INFO& info) -> auto& { return info; });
}
