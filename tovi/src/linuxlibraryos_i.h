// The Linux side's bookkeeping of the operating-system services: the memory
// tables, the process timer record and the alarm handlers. Start-up clears
// all of it with _ToviLinuxClearOsTables.
#pragma once

#include <sys/time.h>

#include "common/zelm_types.h"
#include "tovi/src/os_i.h"

inline constexpr UINT32 TOVI_LINUX_MEMORY_TABLE_SIZE = 50000;

// One mapping of physical memory made in mapping mode.
struct _TOVI_LINUX_MEMORY_MAP_ENTRY {
    UINT32 InUse;
    void* UserAddress;  // MappedBase plus the offset within the page
    void* MappedBase;   // page-aligned start of the mapping
    UINT64 PhysicalAddress;
    UINT32 PageSize;
    UINT32 MappedLength;  // offset within the page plus the requested length
};

// A non-paged block of the driver and its mapping (mapping mode only).
struct _TOVI_LINUX_NON_PAGED_ENTRY {
    UINT32 InUse;
    void* KernelAddress;
    void* UserAddress;
};

struct _TOVI_LINUX_DMA_ENTRY {
    UINT32 InUse;
    void* Address;
    UINT64 PhysicalAddress;
    UINT32 ByteCount;
};

extern _TOVI_LINUX_MEMORY_MAP_ENTRY Global_LinuxMemoryMapTable[TOVI_LINUX_MEMORY_TABLE_SIZE];
extern _TOVI_LINUX_NON_PAGED_ENTRY Global_LinuxNonPagedMemoryTable[TOVI_LINUX_MEMORY_TABLE_SIZE];
extern _TOVI_LINUX_DMA_ENTRY Global_LinuxDmaPciMemoryTable[TOVI_LINUX_MEMORY_TABLE_SIZE];

// The one process timer.
struct _TOVI_TIMER_OBJECTS {
    TOVI_TIMER_CALLBACK Callback;
    UINT32 Registered;        // the registration mark: 1 while a timer is registered
    itimerval TimerSettings;  // interval and first expiry
    void* Context;
};
extern _TOVI_TIMER_OBJECTS Global_TimerObjects;

// Zeroes the timer record and the three memory tables (earlier mappings and
// blocks are forgotten, not released).
void _ToviLinuxClearOsTables(void);

// The alarm-signal handler while a timer is registered: runs the callback.
void _ToviLinuxBeginTimerCallbackLoop(int Signal);
// The handler left in place after unregistering.
void _ToviLinuxDoNothingTimerCallback(int Signal);

namespace linuxlibraryos_i_testing {
// Forgets the processor count kept for the process, as at its start.
void ForgetProcessorCount();
}  // namespace linuxlibraryos_i_testing
