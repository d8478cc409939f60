// The adapter library's operating-system services apart from PCI: heap,
// non-paged and DMA memory, physical-memory mapping, copies between process
// and "kernel" memory, register and port access, time stamps, delays, the
// process timer, threads, spin locks, atomics and the processor count.
//
// The Linux side's bookkeeping (the memory tables and the timer record that
// start-up clears) is in linuxlibraryos_i.h.
#pragma once

#include <pthread.h>

#include "common/zelm_types.h"
#include "tovi/src/tovicodes.h"

using TOVI_PHYSICAL_ADDRESS = UINT64;

// A process mutex with default attributes; a zero-filled lock is usable
// before ToviInitializeSpinLock.
using TOVI_SPIN_LOCK = pthread_mutex_t;

// Called by the process timer (inside the alarm-signal handler) and by
// ToviCreateThread.
typedef void (*TOVI_TIMER_CALLBACK)(void* Context);

// ---- heap and kernel memory ---------------------------------------------------
// File and Line name the caller's source position and are not used.
void* _ToviAllocateMemory(UINT32 ByteCount, const CHAR* File, UINT32 Line);
void _ToviFreeMemory(void* Address, const CHAR* File, UINT32 Line);
#define ToviAllocateMemory(ByteCount) _ToviAllocateMemory((ByteCount), __FILE__, __LINE__)
#define ToviFreeMemory(Address) _ToviFreeMemory((Address), __FILE__, __LINE__)

// The largest non-paged or DMA block.
inline constexpr UINT32 TOVI_MAX_CONTIGUOUS_ALLOCATION = 0x20000;
UINT32 ToviGetMaximumContiguousAllocationSize(void);

// Kernel memory from the driver; in mapping mode the caller gets its mapping.
void* _ToviAllocateMemoryNonPaged(UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress, const CHAR* File,
                                  UINT32 Line);
void _ToviFreeMemoryNonPaged(void* Address, const CHAR* File, UINT32 Line);
// DMA memory for one device (the driver's kernel device handle).
void* _ToviAllocateMemoryNonPagedPci(void* KernelDevice, UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress,
                                     const CHAR* File, UINT32 Line);
void _ToviFreeMemoryNonPagedPci(void* KernelDevice, void* Address);
// 0 when the address is not known.
UINT64 ToviGetPhysicalMemoryAddress(void* Address);

// ---- mapping and copies ---------------------------------------------------------
// Stores the address of the physical address's first byte (null on a failed
// mapping); *Length is read, never changed.
TOVI_STATUS ToviMmapAddress(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length);
TOVI_STATUS ToviUnmapAddress(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length);
// TRUE when mapping mode is wanted and /dev/mem is open (opening it if needed).
BOOLEAN ToviCanMapMemoryToUserSpace(void);
void ToviDisableMapMemoryToUserSpace(void);

// "K" is memory the library handed out (a mapping, or the driver's address
// outside mapping mode), "U" ordinary process memory. Each returns the
// destination.
void* ToviUtoKMemcpy(void* Destination, const void* Source, UINT64 Length);
void* ToviKtoKMemcpy(void* Destination, const void* Source, UINT64 Length);
void* ToviKtoUMemcpy(void* Destination, const void* Source, UINT64 Length);
void* ToviKMemset(void* Destination, UINT32 Value, UINT64 Length);

// ---- registers and ports ----------------------------------------------------------
// One access of the given width; writes answer 0 or the driver's status byte.
UINT8 ToviReadRegister8(void* Address);
UINT16 ToviReadRegister16(void* Address);
UINT32 ToviReadRegister32(void* Address);
UINT8 ToviWriteRegister8(void* Address, UINT8 Value);
UINT8 ToviWriteRegister16(void* Address, UINT16 Value);
UINT8 ToviWriteRegister32(void* Address, UINT32 Value);

BOOLEAN ToviOsSupportsIoMode(void);
// Always through the driver: without a connection reads give 0 and writes
// report 0 without writing.
UINT8 ToviReadPort8(UINT16 Port);
UINT16 ToviReadPort16(UINT16 Port);
UINT32 ToviReadPort32(UINT16 Port);
UINT8 ToviWritePort8(UINT16 Port, UINT8 Value);
UINT8 ToviWritePort16(UINT16 Port, UINT16 Value);
UINT8 ToviWritePort32(UINT16 Port, UINT32 Value);

// ---- time, timer, threads -------------------------------------------------------------
// Nanoseconds of the monotonic clock (the real-time clock when it fails, 0
// when both fail).
UINT64 ToviGetTimeStamp(void);
// Measured once per process (10 ms and 100 ms waits); a measured 0 is not kept.
UINT64 ToviGetTimeStampsPerMillisecond(void);
UINT64 ToviGetTimeStampsPerMicrosecond(void);
void ToviDelayMicroseconds(UINT32 Microseconds);
// That many 1000-microsecond delays.
void ToviDelayMilliseconds(UINT32 Milliseconds);

// The one process timer, on the real-time interval timer and its alarm
// signal: the callback runs inside the signal handler every period.
TOVI_STATUS ToviRegisterTimerCallback(TOVI_TIMER_CALLBACK Callback, UINT32* PeriodMilliseconds, void* Context,
                                      UINT32* TimerHandle);
TOVI_STATUS ToviUnregisterTimerCallback(UINT32 TimerHandle);

// No threads on this platform: the callback runs at once on the caller's
// thread. ThreadId, when given, receives 0.
TOVI_STATUS ToviCreateThread(TOVI_TIMER_CALLBACK Callback, void* Context, UINT32* ThreadId = nullptr);
TOVI_STATUS ToviTerminateThread(UINT32 ThreadId);
BOOLEAN ToviIsThreadRunning(UINT32 ThreadId);

UINT32 ToviGetLogicalCpuCount(void);

// ---- locks and atomics --------------------------------------------------------------------
// Each answers the mutex operation's result (EINVAL for a null lock).
int ToviInitializeSpinLock(TOVI_SPIN_LOCK* Lock);
int ToviAcquireSpinLock(TOVI_SPIN_LOCK* Lock);
int ToviReleaseSpinLock(TOVI_SPIN_LOCK* Lock);
int ToviFreeSpinLock(TOVI_SPIN_LOCK* Lock);

// Holds a spin lock for its scope, so that every way out releases it.
class ToviSpinLockGuard {
public:
    explicit ToviSpinLockGuard(TOVI_SPIN_LOCK& Lock) : lock_(Lock) { ToviAcquireSpinLock(&lock_); }
    ~ToviSpinLockGuard() { ToviReleaseSpinLock(&lock_); }
    ToviSpinLockGuard(const ToviSpinLockGuard&) = delete;
    ToviSpinLockGuard& operator=(const ToviSpinLockGuard&) = delete;

private:
    TOVI_SPIN_LOCK& lock_;
};

// Atomic only as the driver performs them; 0 without a connection.
UINT32 ToviAtomicIncrement32(UINT32* Address);
UINT32 ToviAtomicDecrement32(UINT32* Address);
UINT32 ToviAtomicTestSet32(UINT32* Address, UINT32 A, UINT32 B);

namespace os_i_testing {
// Forgets the measured tick rates, as at process start.
void ForgetTickRates();
// After `successes` more heap allocations, every one fails; negative: none
// fails (as at process start).
void FailHeapAllocationsAfter(long successes);
}  // namespace os_i_testing
