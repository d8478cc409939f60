// The Linux side of the operating-system services. In mapping mode physical
// memory is mapped through /dev/mem and every load, store and copy goes
// through the machine seam; otherwise each is a request to the driver.
#include "tovi/src/linuxlibraryos_i.h"

#include <fcntl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <limits>

#include "machine/machine.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

// An entry is free exactly while its InUse is 0. The three tables share that rule, and because
// searches start at index 0, the lowest freed entry is the next one taken.
_TOVI_LINUX_MEMORY_MAP_ENTRY Global_LinuxMemoryMapTable[TOVI_LINUX_MEMORY_TABLE_SIZE];
_TOVI_LINUX_NON_PAGED_ENTRY Global_LinuxNonPagedMemoryTable[TOVI_LINUX_MEMORY_TABLE_SIZE];
_TOVI_LINUX_DMA_ENTRY Global_LinuxDmaPciMemoryTable[TOVI_LINUX_MEMORY_TABLE_SIZE];
_TOVI_TIMER_OBJECTS Global_TimerObjects;

namespace {

// A failed open leaves -1 in the descriptor and disabling leaves 0, so the test for a positive
// value rejects both. The mode is worked out anew on each call: memory mapped in one mode must be
// unmapped in the same mode, or the request takes the other path.
bool MappingMode() {
    return Global_CanMapUserSpace && Global_DevMemFilePtr > 0;
}

// Unlike the /dev/mem test, 0 counts as connected here, so the unconnected state has to be a
// negative descriptor.
bool DriverConnected() {
    return Global_ToviDeviceFileDescriptor >= 0;
}

// Hands out the entry without marking it. Callers fill it in only once the mapping or allocation
// has succeeded, so a failure in between leaves nothing in the table to undo.
template <typename Entry, size_t N>
Entry* FirstFree(Entry (&table)[N]) {
    for (Entry& entry : table) {
        if (entry.InUse == 0) return &entry;
    }
    return nullptr;
}

// InUse is tested before the matcher runs. Cleared entries hold null addresses, and without that
// order a lookup of null would match the first free entry.
template <typename Entry, size_t N, typename Matches>
Entry* FindInUse(Entry (&table)[N], Matches matches) {
    for (Entry& entry : table) {
        if (entry.InUse != 0 && matches(entry)) return &entry;
    }
    return nullptr;
}

// Matches only the exact pointer that was handed out. For a mapping whose user address is base +
// 0x345, neither base nor base + 0x346 finds the entry.
_TOVI_LINUX_MEMORY_MAP_ENTRY* MapEntryOf(const void* userAddress) {
    return FindInUse(Global_LinuxMemoryMapTable,
                     [userAddress](const auto& entry) { return entry.UserAddress == userAddress; });
}

}  // namespace

// Only the records change: an interval timer that is still armed keeps running, but its handler
// then finds a null Callback and does nothing.
void _ToviLinuxClearOsTables(void) {
    Global_TimerObjects = {};
    std::fill(std::begin(Global_LinuxMemoryMapTable), std::end(Global_LinuxMemoryMapTable),
              _TOVI_LINUX_MEMORY_MAP_ENTRY{});
    std::fill(std::begin(Global_LinuxNonPagedMemoryTable), std::end(Global_LinuxNonPagedMemoryTable),
              _TOVI_LINUX_NON_PAGED_ENTRY{});
    std::fill(std::begin(Global_LinuxDmaPciMemoryTable), std::end(Global_LinuxDmaPciMemoryTable),
              _TOVI_LINUX_DMA_ENTRY{});
}

// ---- mapping mode ---------------------------------------------------------------------

BOOLEAN ToviCanMapMemoryToUserSpace(void) {
    // With the device already open the answer is just the wish flag, so repeated calls do not open
    // a second descriptor. Global_CanMapUserSpace is not set here, although MappingMode needs it
    // too.
    if (Global_DevMemFilePtr > 0) return Global_TryMapUserSpace;
    if (!Global_TryMapUserSpace) return FALSE;
    // A failure stores -1, which does not pass the test for an open device above, so the next call
    // tries again. O_CLOEXEC keeps the descriptor from being inherited by programs started with
    // exec.
    Global_DevMemFilePtr = machine::Open("/dev/mem", O_RDWR | O_CLOEXEC);
    if (Global_DevMemFilePtr >= 0) return TRUE;
    // Saved at once, because the printing below may make calls that change errno.
    const int error = errno;
    ToviMaskedDebugPrint(TOVI_DEBUG_ERROR, "Error opening /dev/mem, errno=%d \n", error);
    return FALSE;
}

// Clearing the wish flag as well keeps ToviCanMapMemoryToUserSpace from reopening the device.
// Closing the descriptor does not end existing mappings or clear their table entries, so unmap
// them first: afterwards ToviUnmapAddress goes to the driver instead of the table.
void ToviDisableMapMemoryToUserSpace(void) {
    if (Global_DevMemFilePtr > 0) machine::Close(Global_DevMemFilePtr);
    Global_DevMemFilePtr = 0;
    Global_TryMapUserSpace = FALSE;
    Global_CanMapUserSpace = FALSE;
}

// Maps from the start of the page that holds PhysicalAddress and returns a pointer to the asked
// byte itself. In mapping mode Length is only read. A full table leaves *VirtualAddress as it was,
// while a refused mapping sets it to null.
TOVI_STATUS ToviMmapAddress(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length) {
    const TOVI_STATUS notMapped = ToviMakeCode(TOVI_ERR_ADDRESS_NOT_MAPPED);
    if (VirtualAddress == nullptr || Length == nullptr) return TOVI_INVALID_PARAMETER;
    if (!MappingMode()) return ToviMmapAddressIoctl(VirtualAddress, PhysicalAddress, Length);

    long pageSize = machine::PageSize();
    // A usable size is needed because the remainder below divides by it.
    if (pageSize <= 0) pageSize = 4096;
    ToviMaskedDebugPrint(TOVI_DEBUG_MEMORY_MAP, "MMAP The page size is %d\n", static_cast<int>(pageSize));
    _TOVI_LINUX_MEMORY_MAP_ENTRY* entry = FirstFree(Global_LinuxMemoryMapTable);
    if (entry == nullptr) return notMapped;

    // With 4096-byte pages, 0x10345 gives offset 0x345 and a mapping that starts at 0x10000. A
    // length of 16 then makes the span 0x355.
    const UINT64 offset = PhysicalAddress % static_cast<UINT64>(pageSize);
    // Added in 64 bits so that the sum cannot wrap: offset 0x345 with length 0xFFFFFFFF gives
    // 0x100000344, which the limit below refuses.
    const UINT64 span = offset + *Length;
    // The table keeps the length in 32 bits; a longer span could not be
    // unmapped whole.
    void* base = span <= std::numeric_limits<UINT32>::max()
                     ? machine::MapPhysical(PhysicalAddress - offset, static_cast<size_t>(span), true)
                     : nullptr;
    if (base == nullptr) {
        // When the span was too long no mapping was tried, so errno would be left over from some
        // earlier call; EINVAL is reported in its place.
        const int error = span <= std::numeric_limits<UINT32>::max() ? errno : EINVAL;
        ToviMaskedDebugPrint(TOVI_DEBUG_ERROR, "MMAP failure, errno=%d\n", error);
        *VirtualAddress = nullptr;
        return notMapped;
    }
    void* user = static_cast<UINT8*>(base) + offset;
    *entry = {.InUse = 1,
              .UserAddress = user,
              .MappedBase = base,
              .PhysicalAddress = PhysicalAddress,
              .PageSize = static_cast<UINT32>(pageSize),
              .MappedLength = static_cast<UINT32>(span)};
    *VirtualAddress = user;
    return TOVI_SUCCESS;
}

// In mapping mode the entry is found by VirtualAddress alone and the other two arguments are
// ignored, which is why _ToviFreeMemoryNonPaged can pass zeros.
TOVI_STATUS ToviUnmapAddress(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length) {
    if (!MappingMode()) return ToviUnmapAddressIoctl(VirtualAddress, PhysicalAddress, Length);
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_MEMORY_MAPPING_FAILED);
    _TOVI_LINUX_MEMORY_MAP_ENTRY* entry = MapEntryOf(VirtualAddress);
    if (entry == nullptr) return TOVI_INVALID_PARAMETER;
    // The base and the full span are released, not the caller's pointer and length. On failure the
    // entry stays in use, so the same address can be tried again.
    if (machine::UnmapPhysical(entry->MappedBase, entry->MappedLength) != 0) return failed;
    *entry = {};
    return TOVI_SUCCESS;
}

// In mapping mode this is a table lookup, not a translation: an address in the middle of a mapping
// gives 0, just as an unknown one does.
UINT64 ToviGetPhysicalMemoryAddress(void* Address) {
    if (!MappingMode()) return ToviGetPhysicalMemoryAddressIoctl(reinterpret_cast<UINT64>(Address));
    const _TOVI_LINUX_MEMORY_MAP_ENTRY* entry = MapEntryOf(Address);
    return entry == nullptr ? 0 : entry->PhysicalAddress;
}

// ---- non-paged and DMA memory -----------------------------------------------------------

void* _ToviAllocateMemoryNonPaged(UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress, const CHAR* File,
                                  UINT32 Line) {
    // Checked before anything else, so an oversized request reaches neither the driver nor
    // *PhysicalAddress.
    if (ByteCount > TOVI_MAX_CONTIGUOUS_ALLOCATION) return nullptr;
    UINT64 physical = 0;
    if (!MappingMode()) {
        void* address = _ToviAllocateMemoryNonPagedIoctl(ByteCount, Alignment, &physical, File, Line);
        // In this mode the output is written even when the allocation failed, and the driver's
        // address goes back to the caller without a table entry.
        if (PhysicalAddress != nullptr) *PhysicalAddress = physical;
        return address;
    }
    // The free entry is found before the driver is asked, so a full table never leaves a block
    // that has to be given back.
    _TOVI_LINUX_NON_PAGED_ENTRY* entry = FirstFree(Global_LinuxNonPagedMemoryTable);
    if (entry == nullptr) return nullptr;
    void* kernel = _ToviAllocateMemoryNonPagedIoctl(ByteCount, Alignment, &physical, File, Line);
    if (kernel == nullptr) return nullptr;
    void* user = nullptr;
    UINT32 length = ByteCount;
    // The mapping takes an entry of its own in the memory map table, so each block uses one entry
    // in both tables. If it fails, the driver's block is freed here, since nobody else holds its
    // kernel address.
    if (ToviMmapAddress(&user, physical, &length) != TOVI_SUCCESS) {
        _ToviFreeMemoryNonPagedIoctl(kernel);
        return nullptr;
    }
    *entry = {.InUse = 1, .KernelAddress = kernel, .UserAddress = user};
    if (PhysicalAddress != nullptr) *PhysicalAddress = physical;
    return user;
}

// In mapping mode the caller holds the mapped address while the driver knows the block by its
// kernel address; the table links the two. Null and unknown addresses are ignored.
void _ToviFreeMemoryNonPaged(void* Address, const CHAR*, UINT32) {
    if (Address == nullptr) return;
    if (!MappingMode()) {
        _ToviFreeMemoryNonPagedIoctl(Address);
        return;
    }
    _TOVI_LINUX_NON_PAGED_ENTRY* entry =
        FindInUse(Global_LinuxNonPagedMemoryTable, [Address](const auto& e) { return e.UserAddress == Address; });
    if (entry == nullptr) return;
    // The mapping goes before the block, so that no user address still leads to memory the driver
    // has taken back.
    ToviUnmapAddress(entry->UserAddress, 0, 0);
    _ToviFreeMemoryNonPagedIoctl(entry->KernelAddress);
    *entry = {};
}

// Works the same in both modes: the driver's address is returned as it is, without a mapping made
// here. The entry keeps the physical address and size because the free request needs them. On
// failure *PhysicalAddress is left alone.
void* _ToviAllocateMemoryNonPagedPci(void* KernelDevice, UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress,
                                     const CHAR* File, UINT32 Line) {
    if (ByteCount > TOVI_MAX_CONTIGUOUS_ALLOCATION) return nullptr;
    for (_TOVI_LINUX_DMA_ENTRY& entry : Global_LinuxDmaPciMemoryTable) {
        if (entry.InUse != 0) continue;
        UINT64 physical = 0;
        void* address = _ToviAllocateMemoryNonPagedPciIoctl(KernelDevice, ByteCount, Alignment, &physical, File, Line);
        if (address == nullptr) continue;  // each free entry earns one more request
        entry = {.InUse = 1, .Address = address, .PhysicalAddress = physical, .ByteCount = ByteCount};
        if (PhysicalAddress != nullptr) *PhysicalAddress = physical;
        return address;
    }
    return nullptr;
}

// The device is not kept in the table, so the caller has to name it again. Since the entry is
// cleared, freeing the same address twice sends only one request.
void _ToviFreeMemoryNonPagedPci(void* KernelDevice, void* Address) {
    if (Address == nullptr) return;
    _TOVI_LINUX_DMA_ENTRY* entry =
        FindInUse(Global_LinuxDmaPciMemoryTable, [Address](const auto& e) { return e.Address == Address; });
    if (entry == nullptr) return;
    _ToviFreeMemoryNonPagedPciIoctl(KernelDevice, Address, entry->PhysicalAddress, entry->ByteCount);
    *entry = {};
}

// ---- copies -------------------------------------------------------------------------------

void* ToviUtoKMemcpy(void* Destination, const void* Source, UINT64 Length) {
    // Destination is the mapped side here and an ordinary buffer in ToviKtoUMemcpy, which is why
    // the two use opposite copy calls of the seam.
    if (!MappingMode()) return ToviUtoKMemcpyIoctl(Destination, Source, Length);
    machine::CopyToMapped(Destination, Source, static_cast<size_t>(Length));
    return Destination;
}

void* ToviKtoUMemcpy(void* Destination, const void* Source, UINT64 Length) {
    if (!MappingMode()) return ToviKtoUMemcpyIoctl(Destination, Source, Length);
    machine::CopyFromMapped(Destination, Source, static_cast<size_t>(Length));
    return Destination;
}

// Both ends are mapped, but each seam copy has one ordinary end, so the data passes through a
// local buffer. A length of 5000 is moved as 4096 and then 904 bytes; 0 moves nothing. Chunks go
// upwards, so a destination that starts inside the source can overwrite bytes of a later chunk
// before they are read.
void* ToviKtoKMemcpy(void* Destination, const void* Source, UINT64 Length) {
    if (!MappingMode()) return ToviKtoKMemcpyIoctl(Destination, Source, Length);
    std::array<UINT8, 4096> chunk;
    const auto* in = static_cast<const UINT8*>(Source);
    auto* out = static_cast<UINT8*>(Destination);
    for (UINT64 done = 0; done < Length;) {
        // The smaller value is chosen in 64 bits and narrowed afterwards, so a huge Length is not
        // cut off before the comparison.
        const size_t count = static_cast<size_t>(std::min<UINT64>(chunk.size(), Length - done));
        machine::CopyFromMapped(chunk.data(), in + done, count);
        machine::CopyToMapped(out + done, chunk.data(), count);
        done += count;
    }
    return Destination;
}

// Only the low byte of Value is stored, as with memset: 0x1A5 fills with 0xA5. The buffer is
// filled once and written out repeatedly, with a shorter last piece.
void* ToviKMemset(void* Destination, UINT32 Value, UINT64 Length) {
    if (!MappingMode()) return ToviKMemsetIoctl(Destination, Value, Length);
    std::array<UINT8, 4096> chunk;
    chunk.fill(static_cast<UINT8>(Value));
    auto* out = static_cast<UINT8*>(Destination);
    for (UINT64 done = 0; done < Length;) {
        const size_t count = static_cast<size_t>(std::min<UINT64>(chunk.size(), Length - done));
        machine::CopyToMapped(out + done, chunk.data(), count);
        done += count;
    }
    return Destination;
}

// ---- registers and ports ----------------------------------------------------------------------

UINT8 ToviReadRegister8(void* Address) {
    // One load of the register's own width. Registers may react to being read, so the width and
    // number of accesses matter.
    if (MappingMode()) return machine::Load8(Address);
    return ToviReadRegister8Ioctl(static_cast<UINT8*>(Address));
}

UINT16 ToviReadRegister16(void* Address) {
    if (MappingMode()) return machine::Load16(Address);
    return ToviReadRegister16Ioctl(static_cast<UINT16*>(Address));
}

UINT32 ToviReadRegister32(void* Address) {
    if (MappingMode()) return machine::Load32(Address);
    return ToviReadRegister32Ioctl(static_cast<UINT32*>(Address));
}

// A mapped store has no status to report, so the result is 0; in driver mode it is whatever the
// request answers.
UINT8 ToviWriteRegister8(void* Address, UINT8 Value) {
    if (!MappingMode()) return ToviWriteRegister8Ioctl(static_cast<UINT8*>(Address), Value);
    machine::Store8(Address, Value);
    return 0;
}

UINT8 ToviWriteRegister16(void* Address, UINT16 Value) {
    if (!MappingMode()) return ToviWriteRegister16Ioctl(static_cast<UINT16*>(Address), Value);
    machine::Store16(Address, Value);
    return 0;
}

UINT8 ToviWriteRegister32(void* Address, UINT32 Value) {
    if (!MappingMode()) return ToviWriteRegister32Ioctl(static_cast<UINT32*>(Address), Value);
    machine::Store32(Address, Value);
    return 0;
}

// The port functions do not look at the mode: /dev/mem maps physical memory, not the port address
// space, so they need the driver even in mapping mode.
UINT8 ToviReadPort8(UINT16 Port) {
    return ToviReadPort8Ioctl(Port);
}
UINT16 ToviReadPort16(UINT16 Port) {
    return ToviReadPort16Ioctl(Port);
}
UINT32 ToviReadPort32(UINT16 Port) {
    return ToviReadPort32Ioctl(Port);
}
UINT8 ToviWritePort8(UINT16 Port, UINT8 Value) {
    return ToviWritePort8Ioctl(Port, Value);
}
UINT8 ToviWritePort16(UINT16 Port, UINT16 Value) {
    return ToviWritePort16Ioctl(Port, Value);
}
UINT8 ToviWritePort32(UINT16 Port, UINT32 Value) {
    return ToviWritePort32Ioctl(Port, Value);
}

// The atomic operations are also requests in both modes. Address is handed on and not dereferenced
// here.
UINT32 ToviAtomicIncrement32(UINT32* Address) {
    return ToviAtomicIncrement32Ioctl(Address);
}
UINT32 ToviAtomicDecrement32(UINT32* Address) {
    return ToviAtomicDecrement32Ioctl(Address);
}
UINT32 ToviAtomicTestSet32(UINT32* Address, UINT32 A, UINT32 B) {
    return ToviAtomicTestSet32Ioctl(Address, A, B);
}

// ---- time -----------------------------------------------------------------------------------------

UINT64 ToviGetTimeStamp(void) {
    timespec now{};
    // The monotonic clock comes first because setting the system time does not move it. The
    // real-time clock is only the fallback, and 0 means that neither could be read.
    if (machine::ClockGetTime(CLOCK_MONOTONIC, &now) != 0 && machine::ClockGetTime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    // The seconds are widened before the multiplication so that the product is formed in 64 bits:
    // 2 s and 5 ns give 2000000005.
    return static_cast<UINT64>(now.tv_sec) * 1000000000ULL + static_cast<UINT64>(now.tv_nsec);
}

void ToviDelayMicroseconds(UINT32 Microseconds) {
    // The choice depends on the driver connection and not on the mode, so with both available the
    // driver does the waiting.
    if (DriverConnected()) {
        ToviDelayMicrosecondsIoctl(Microseconds);
    } else {
        machine::SleepMicroseconds(Microseconds);
    }
}

// ---- the process timer ----------------------------------------------------------------------------

void _ToviLinuxBeginTimerCallbackLoop(int) {
    // Runs as a signal handler, so the callback can interrupt the program at almost any point and
    // has to keep to async-signal-safe work. The null test covers a record that was cleared while
    // the timer was armed.
    if (Global_TimerObjects.Callback != nullptr) Global_TimerObjects.Callback(Global_TimerObjects.Context);
}

// Installed in place of the signal's default action, so that a late alarm is swallowed.
void _ToviLinuxDoNothingTimerCallback(int) {}

TOVI_STATUS ToviRegisterTimerCallback(TOVI_TIMER_CALLBACK Callback, UINT32* PeriodMilliseconds, void* Context,
                                      UINT32* TimerHandle) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_TIMER_CALLBACK_FAILED);
    if (Callback == nullptr || PeriodMilliseconds == nullptr || TimerHandle == nullptr) return TOVI_INVALID_PARAMETER;
    // Refused before the record is touched, so the running timer keeps its callback, context and
    // period.
    if (Global_TimerObjects.Registered != 0) return failed;

    // Stored before the timer is armed, because the handler reads both at the first alarm.
    Global_TimerObjects.Callback = Callback;
    Global_TimerObjects.Context = Context;
    // 1500 ms becomes 1 s and 500000 microseconds. The remainder keeps tv_usec below one million,
    // as an interval timer requires.
    const timeval period{.tv_sec = static_cast<time_t>(*PeriodMilliseconds / 1000),
                         .tv_usec = static_cast<suseconds_t>(*PeriodMilliseconds % 1000 * 1000)};
    // it_value sets the first expiry one period from now and it_interval repeats it. A period of 0
    // makes both zero, which leaves an interval timer disarmed.
    Global_TimerObjects.TimerSettings = {.it_interval = period, .it_value = period};
    Global_TimerObjects.Registered = 1;
    // The handler goes in before the timer is armed: an alarm without it
    // would end the process.
    machine::SetAlarmHandler(_ToviLinuxBeginTimerCallbackLoop);
    if (machine::SetIntervalTimer(&Global_TimerObjects.TimerSettings, nullptr) != 0) {
        // Left set, the mark would refuse every later registration.
        Global_TimerObjects.Registered = 0;
        machine::SetAlarmHandler(_ToviLinuxDoNothingTimerCallback);
        return TOVI_INVALID_PARAMETER;
    }
    *TimerHandle = Global_TimerObjects.Registered;
    return TOVI_SUCCESS;
}

// The handle is simply the registration mark. While nothing is registered the mark is 0, so handle
// 0 is accepted and goes through the same disarming and waiting.
TOVI_STATUS ToviUnregisterTimerCallback(UINT32 TimerHandle) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_TIMER_CALLBACK_FAILED);
    if (TimerHandle != Global_TimerObjects.Registered) return failed;
    // Read before the settings are cleared, because the wait below depends on it: a 250 ms period
    // gives 250000 here and a wait of 250 + 11 = 261 ms.
    const auto intervalMicroseconds = static_cast<UINT32>(Global_TimerObjects.TimerSettings.it_interval.tv_usec);
    // The zeroed settings are both the new record and the value that disarms the timer.
    Global_TimerObjects.TimerSettings = {};
    Global_TimerObjects.Registered = 0;
    // The result is kept until the end, so the wait and the change of handler take place even when
    // disarming fails.
    const int disarmed = machine::SetIntervalTimer(&Global_TimerObjects.TimerSettings, nullptr);
    // A callback already under way ends before its handler is replaced.
    ToviDelayMilliseconds(intervalMicroseconds / 1000 + 11);
    machine::SetAlarmHandler(_ToviLinuxDoNothingTimerCallback);
    return disarmed == 0 ? TOVI_SUCCESS : failed;
}

namespace {
UINT32 g_processorCount = 0;
}  // namespace

UINT32 ToviGetLogicalCpuCount(void) {
    // 0 stands for not asked yet. An answer of 0 or less is stored as 1, so callers never see 0
    // and the system is asked once per process.
    if (g_processorCount == 0) {
        const long count = machine::ConfiguredProcessorCount();
        g_processorCount = count > 0 ? static_cast<UINT32>(count) : 1;
    }
    return g_processorCount;
}

namespace linuxlibraryos_i_testing {
// The count is local to this file, so tests elsewhere need this function to make the next call ask
// the system again.
void ForgetProcessorCount() {
    g_processorCount = 0;
}
}  // namespace linuxlibraryos_i_testing
