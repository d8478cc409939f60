// The services that do not depend on how the platform reaches the machine:
// heap memory, the delays built on the microsecond delay, the tick rates,
// threads and locks.
#include "tovi/src/os_i.h"

#include <cerrno>
#include <cstdlib>

UINT32 ToviGetMaximumContiguousAllocationSize(void) {
    return TOVI_MAX_CONTIGUOUS_ALLOCATION;
}

namespace {
// Heap allocations still allowed before they fail (tests only); negative: no limit.
long g_heapAllocationsLeft = -1;
}  // namespace

void* _ToviAllocateMemory(UINT32 ByteCount, const CHAR*, UINT32) {
    if (g_heapAllocationsLeft == 0) return nullptr;
    if (g_heapAllocationsLeft > 0) --g_heapAllocationsLeft;
    return std::calloc(1, ByteCount);
}

void _ToviFreeMemory(void* Address, const CHAR*, UINT32) {
    std::free(Address);
}

BOOLEAN ToviOsSupportsIoMode(void) {
    return TRUE;
}

void ToviDelayMilliseconds(UINT32 Milliseconds) {
    for (UINT32 i = 0; i < Milliseconds; ++i) ToviDelayMicroseconds(1000);
}

namespace {

struct KeptTicks {
    UINT64 kept = 0;
    bool measuring = false;
};
KeptTicks g_ticksPerMillisecond;
KeptTicks g_ticksPerMicrosecond;

// Measures the tick rate once. While it measures, the delay (a driver
// request) may itself write debug lines, which ask for the rate again:
// those get 0, and so the prefix without a time.
UINT64 MeasureTicks(KeptTicks& ticks, void (*wait)(UINT32), UINT32 amount, UINT64 divisor) {
    if (ticks.kept != 0 || ticks.measuring) return ticks.kept;
    ticks.measuring = true;
    const UINT64 start = ToviGetTimeStamp();
    wait(amount);
    const UINT64 end = ToviGetTimeStamp();
    ticks.measuring = false;
    ticks.kept = end > start ? (end - start) / divisor : 0;
    return ticks.kept;
}

}  // namespace

UINT64 ToviGetTimeStampsPerMillisecond(void) {
    return MeasureTicks(g_ticksPerMillisecond, ToviDelayMicroseconds, 10000, 10);
}

UINT64 ToviGetTimeStampsPerMicrosecond(void) {
    return MeasureTicks(g_ticksPerMicrosecond, ToviDelayMilliseconds, 100, 100000);
}

TOVI_STATUS ToviCreateThread(TOVI_TIMER_CALLBACK Callback, void* Context, UINT32* ThreadId) {
    if (ThreadId != nullptr) *ThreadId = 0;
    if (Callback != nullptr) Callback(Context);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviTerminateThread(UINT32) {
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsThreadRunning(UINT32) {
    return FALSE;
}

int ToviInitializeSpinLock(TOVI_SPIN_LOCK* Lock) {
    return Lock == nullptr ? EINVAL : pthread_mutex_init(Lock, nullptr);
}

int ToviAcquireSpinLock(TOVI_SPIN_LOCK* Lock) {
    return Lock == nullptr ? EINVAL : pthread_mutex_lock(Lock);
}

int ToviReleaseSpinLock(TOVI_SPIN_LOCK* Lock) {
    return Lock == nullptr ? EINVAL : pthread_mutex_unlock(Lock);
}

int ToviFreeSpinLock(TOVI_SPIN_LOCK* Lock) {
    return Lock == nullptr ? EINVAL : pthread_mutex_destroy(Lock);
}

namespace os_i_testing {
void ForgetTickRates() {
    g_ticksPerMillisecond = {};
    g_ticksPerMicrosecond = {};
}
void FailHeapAllocationsAfter(long successes) {
    g_heapAllocationsLeft = successes;
}
}  // namespace os_i_testing
