// A coarse clock for time-outs, and sleeps.
#pragma once

#include <cstdint>

// Seconds since the epoch; milliseconds is the part below one second, which
// this clock does not give (always 0), so differences are whole seconds.
struct _TIME_STAMP {
    int64_t seconds;
    int64_t milliseconds;
};
using TIME_STAMP = _TIME_STAMP;

// 0, or 3 on a null pointer.
uint32_t GetTime(_TIME_STAMP* stamp);
// end - start in milliseconds; a stamp before the start gives 0. 0, or 3 on
// a null pointer.
uint32_t GetTimeDiffInMilliseconds(const _TIME_STAMP* start, const _TIME_STAMP* end, uint64_t* milliseconds);
// end - start in seconds; a stamp before the start gives 0. 0, or 3 on a
// null pointer.
uint32_t GetTimeDiffInSeconds(const _TIME_STAMP* start, const _TIME_STAMP* end, uint64_t* seconds);
// The sleep's own result.
int SleepInMilliseconds(uint32_t milliseconds);
unsigned SleepInSeconds(uint32_t seconds);
// Busy delays are not needed on Linux.
void DelayUsingLoop();
