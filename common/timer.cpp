/*
 * Takes stamps from the machine seam's clock and turns two of them into an elapsed time. A caller
 * stamps before and after the work and passes both in that order. Nothing is kept between calls,
 * and the sleeps go to the same seam.
 */
#include "common/timer.h"

#include <limits>

#include "common/errorlist.h"
#include "machine/machine.h"

uint32_t GetTime(_TIME_STAMP* stamp) {
    if (stamp == nullptr) return STATUS_NULL_ARGUMENT;
    stamp->seconds = static_cast<int64_t>(machine::Time());
    stamp->milliseconds = 0;
    return STATUS_SUCCESS;
}

uint32_t GetTimeDiffInMilliseconds(const _TIME_STAMP* start, const _TIME_STAMP* end, uint64_t* milliseconds) {
    if (start == nullptr || end == nullptr || milliseconds == nullptr) return STATUS_NULL_ARGUMENT;
    // Doubles hold differences that would overflow int64_t. For 100.250 to 103.100: 3000 - 150 =
    // 2850.
    const double difference = (static_cast<double>(end->seconds) - static_cast<double>(start->seconds)) * 1000.0 +
                              (static_cast<double>(end->milliseconds) - static_cast<double>(start->milliseconds));
    // A clock set back would make a negative difference, which has no
    // unsigned value; count it as no time passed.
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    // The upper bound is tested before the cast, since converting 2^64 or more to uint64_t is
    // undefined.
    if (!(difference > 0.0)) {
        *milliseconds = 0;
    } else if (difference >= kLimit) {
        *milliseconds = std::numeric_limits<uint64_t>::max();
    } else {
        *milliseconds = static_cast<uint64_t>(difference);
    }
    return STATUS_SUCCESS;
}

// Only whole seconds count. Subtracting as unsigned stays exact even from INT64_MIN to INT64_MAX:
// 2^64 - 1.
uint32_t GetTimeDiffInSeconds(const _TIME_STAMP* start, const _TIME_STAMP* end, uint64_t* seconds) {
    if (start == nullptr || end == nullptr || seconds == nullptr) return STATUS_NULL_ARGUMENT;
    // As for milliseconds: a clock set back counts as no time passed.
    *seconds =
        end->seconds > start->seconds ? static_cast<uint64_t>(end->seconds) - static_cast<uint64_t>(start->seconds) : 0;
    return STATUS_SUCCESS;
}

int SleepInMilliseconds(uint32_t milliseconds) {
    return machine::SleepMicroseconds(static_cast<uint64_t>(milliseconds) * 1000);
}

unsigned SleepInSeconds(uint32_t seconds) {
    return machine::SleepSeconds(seconds);
}

void DelayUsingLoop() {}
