// Requests to the adapter library's kernel driver.
#include "tovi/src/tovioctllib.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "machine/machine.h"
#include "tovi/src/tovicodes.h"

// A negative value means that no driver is open. _ToviSendDriverRequest then leaves the block
// alone, and the wrappers below return whatever they had put into it themselves.
int Global_ToviDeviceFileDescriptor = -1;

namespace {

// One request block of fixed size: the head and `Parameters` bytes, zero
// unless set. Field offsets are template arguments so that a field that
// would fall outside its block does not compile.
template <size_t Parameters>
class RequestBlock {
public:
    // Offsets used with the block count from its first byte, head included, while Parameters
    // counts only the bytes after the head.
    static constexpr size_t kSize = TOVI_DRIVER_REQUEST_PARAMETERS + Parameters;

    // ParameterSize tells the driver how many bytes follow the head, so it is taken from the
    // template argument and cannot drift from the real size of the block.
    explicit RequestBlock(UINT64 function) {
        Put<offsetof(_TOVI_DRIVER_REQUEST, FunctionId)>(function);
        Put<offsetof(_TOVI_DRIVER_REQUEST, ParameterSize)>(static_cast<UINT32>(Parameters));
    }

    // The type of the argument decides how many bytes are written. That is why callers spell out
    // types such as UINT64{0} or UINT8{InUse}: a plain literal would be stored with the width of
    // an int.
    template <size_t Offset, typename T>
    void Put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(Offset + sizeof(T) <= kSize, "field outside the request block");
        std::memcpy(bytes_.data() + Offset, &value, sizeof(T));
    }

    // The driver answers in the same block, so after Send this reads its reply. If nothing was
    // sent, it reads the value put there earlier, or zero.
    template <size_t Offset, typename T>
    T Get() const {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(Offset + sizeof(T) <= kSize, "field outside the request block");
        T value;
        std::memcpy(&value, bytes_.data() + Offset, sizeof(T));
        return value;
    }

    // Length is only checked against the block at compile time and is not carried by the pointer,
    // so the caller has to keep its own copy within the same bound. The pointer dies with the
    // block.
    template <size_t Offset, size_t Length>
    const UINT8* Bytes() const {
        static_assert(Offset + Length <= kSize, "field outside the request block");
        return bytes_.data() + Offset;
    }

    template <size_t Offset, size_t Length>
    UINT8* MutableBytes() {
        static_assert(Offset + Length <= kSize, "field outside the request block");
        return bytes_.data() + Offset;
    }

    // The result tells whether the request was handed over, not whether the driver carried it out.
    // Where a request has a status field, that outcome is read from the block.
    BOOLEAN Send(unsigned long code) { return _ToviSendDriverRequest(code, bytes_.data()); }

private:
    // Aligned to 8 so that 64-bit fields at offsets such as 16, 24 and 32 are naturally aligned
    // when the block is viewed as a structure. The zero fill makes unset fields and unanswered
    // results read as 0.
    alignas(8) std::array<UINT8, kSize> bytes_{};
};

// Addresses travel as 64-bit numbers, so the field offsets stay the same whatever the pointer size
// of the calling process.
UINT64 AddressOf(const volatile void* address) {
    return reinterpret_cast<uintptr_t>(address);
}

template <typename T = void>
T* PointerOf(UINT64 address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Function numbers of TOVI_IOCTL_OS.
enum OsFunction : UINT64 {
    // These numbers are the contract with the driver, so an entry may be added but an existing
    // value must not be changed or closed up to fill a gap.
    kReadPort8 = 1,
    kReadPort16 = 2,
    kReadPort32 = 3,
    kWritePort8 = 7,
    kWritePort16 = 8,
    kWritePort32 = 9,
    kReadRegister8 = 13,
    kReadRegister16 = 14,
    kReadRegister32 = 15,
    kWriteRegister8 = 19,
    kWriteRegister16 = 20,
    kWriteRegister32 = 21,
    kMmapAddress = 25,
    kUnmapAddress = 26,
    kGetTimeStamp = 27,
    kDelayMicroseconds = 36,
    kGetPhysicalAddress = 37,
    kAllocateNonPaged = 38,
    kFreeNonPaged = 39,
    kAtomicIncrement = 40,
    kAtomicDecrement = 41,
    kAtomicTestSet = 42,
    kDebugPrint = 47,
    kKMemset = 48,
    kKtoUMemcpy = 49,
    kKtoKMemcpy = 50,
    kUtoKMemcpy = 51,
    kEnableDebugPrint = 54,
    kAllocateNonPagedEx = 55,
    kFreeNonPagedEx = 56,
    kMmapAddressEx = 57,
    kUnmapAddressEx = 58,
    kGetPhysicalAddressEx = 59,
};

// Function numbers of TOVI_IOCTL_PCI.
enum PciFunction : UINT64 {
    // Numbers are unique only within one request code: 1 means the device count here but an 8-bit
    // port read under TOVI_IOCTL_OS. A function number must therefore be sent with the code its
    // enum belongs to.
    kPciDeviceCount = 1,
    kPciDeviceList = 2,
    kPciConfigHeader = 3,
    kPciReadConfig32 = 4,
    kPciWriteConfig32 = 5,
    kPciWriteConfigVariable = 6,
};

// Function numbers of TOVI_IOCTL_INTERRUPT.
enum InterruptFunction : UINT64 {
    kEnableInterrupts = 1,
    kDisableInterrupts = 3,
};

// Function numbers of TOVI_IOCTL_DEVICE.
enum DeviceFunction : UINT64 {
    // The resource requests share this request code, but their numbers are the TOVI_DEVICE_
    // constants that callers of _ToviDeviceResourceIoctl pass in.
    kIsAdapterInUse = 1,
    kMarkAdapterInUse = 2,
    kGetReferenceCount = 5,
    kIncrementReferenceCount = 6,
    kDecrementReferenceCount = 7,
    kGetDriverVersion = 9,
    kAllocateNonPagedPci = 10,
    kFreeNonPagedPci = 11,
    kReadPciExByte = 12,
    kWritePciExByte = 13,
    kGetRunDomain = 14,
};

constexpr size_t kPciConfigHeaderLength = 256;
constexpr size_t kResourceBytes = TOVI_DEVICE_RESOURCE_COUNT * sizeof(_TOVI_IO_RESOURCE);
// The resource requests place this array at offset 40 and the kernel device at 112, and 40 + 72 =
// 112. If the structure changed size, the two would overlap or drift apart, so the build stops
// here instead.
static_assert(kResourceBytes == 72);

// The port goes in at 24 and the value comes back at 16 in the width of T. There is no status, so
// a request that was not sent reads as 0 and cannot be told from a port that holds 0.
template <typename T>
T ReadPort(UINT64 function, UINT16 port) {
    RequestBlock<16> block(function);
    block.Put<24>(port);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, T>();
}

// The port sits at 18 here, not at 24 as for a read, because 24 carries the value. The width of T
// must agree with the function number, since nothing else in the block states it.
template <typename T>
UINT8 WritePort(UINT64 function, UINT16 port, T value) {
    RequestBlock<16> block(function);
    block.Put<18>(port);
    block.Put<24>(value);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT8>();
}

// The address is passed on as a number and is not dereferenced in this process; the access is left
// to the driver.
template <typename T>
T ReadRegister(UINT64 function, const T* address) {
    RequestBlock<16> block(function);
    block.Put<24>(AddressOf(address));
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, T>();
}

// The value follows the 8-byte address, at 32, which is why the block has 24 parameter bytes where
// the read needs 16.
template <typename T>
UINT8 WriteRegister(UINT64 function, T* address, T value) {
    RequestBlock<24> block(function);
    block.Put<24>(AddressOf(address));
    block.Put<32>(value);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT8>();
}

// The operation on the counter is the driver's. Without an open driver the counter keeps its value
// and the result is 0.
UINT32 Atomic(UINT64 function, UINT32* address) {
    RequestBlock<16> block(function);
    block.Put<24>(AddressOf(address));
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT32>();
}

// The source comes before the destination in the block, the reverse of the argument order. Like
// memcpy it returns the destination, so the result says nothing about whether the copy took place.
void* Copy(UINT64 function, void* destination, const void* source, UINT64 length) {
    RequestBlock<24> block(function);
    block.Put<16>(AddressOf(source));
    block.Put<24>(AddressOf(destination));
    block.Put<32>(length);
    block.Send(TOVI_IOCTL_OS);
    return destination;
}

TOVI_STATUS Interrupts(UINT64 function, void* kernelModeContext) {
    RequestBlock<16> block(function);
    // Preset to an error, because a zero status means success: a request that was not sent must
    // not look like one that worked. Other requests below preset their status for the same reason.
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<24>(AddressOf(kernelModeContext));
    block.Send(TOVI_IOCTL_INTERRUPT);
    return block.Get<16, TOVI_STATUS>();
}

}  // namespace

// Returns FALSE only when there is no open descriptor or no block. The result of the ioctl itself
// is dropped, so callers judge the outcome by what the driver wrote into the block.
BOOLEAN _ToviSendDriverRequest(unsigned long Code, void* Block) {
    if (Global_ToviDeviceFileDescriptor < 0 || Block == nullptr) return FALSE;
    (void)machine::Ioctl(Global_ToviDeviceFileDescriptor, Code, Block);
    return TRUE;
}

// ---- TOVI_IOCTL_OS ------------------------------------------------------

UINT8 ToviReadPort8Ioctl(UINT16 Port) {
    // The read value appears only in the return type, so the width has to be named here; the write
    // wrappers get it from the type of Value.
    return ReadPort<UINT8>(kReadPort8, Port);
}
UINT16 ToviReadPort16Ioctl(UINT16 Port) {
    return ReadPort<UINT16>(kReadPort16, Port);
}
UINT32 ToviReadPort32Ioctl(UINT16 Port) {
    return ReadPort<UINT32>(kReadPort32, Port);
}
UINT8 ToviWritePort8Ioctl(UINT16 Port, UINT8 Value) {
    return WritePort(kWritePort8, Port, Value);
}
UINT8 ToviWritePort16Ioctl(UINT16 Port, UINT16 Value) {
    return WritePort(kWritePort16, Port, Value);
}
UINT8 ToviWritePort32Ioctl(UINT16 Port, UINT32 Value) {
    return WritePort(kWritePort32, Port, Value);
}

UINT8 ToviReadRegister8Ioctl(UINT8* Address) {
    return ReadRegister(kReadRegister8, Address);
}
UINT16 ToviReadRegister16Ioctl(UINT16* Address) {
    return ReadRegister(kReadRegister16, Address);
}
UINT32 ToviReadRegister32Ioctl(UINT32* Address) {
    return ReadRegister(kReadRegister32, Address);
}
UINT8 ToviWriteRegister8Ioctl(UINT8* Address, UINT8 Value) {
    return WriteRegister(kWriteRegister8, Address, Value);
}
UINT8 ToviWriteRegister16Ioctl(UINT16* Address, UINT16 Value) {
    return WriteRegister(kWriteRegister16, Address, Value);
}
UINT8 ToviWriteRegister32Ioctl(UINT32* Address, UINT32 Value) {
    return WriteRegister(kWriteRegister32, Address, Value);
}

// The driver returns the mapped address at 24 and its own length at 40, over the requested one;
// that length is used for the debug line alone. The pointer is stored whatever the status is, and
// is null when the field stayed zero, so the status has to be looked at first.
TOVI_STATUS ToviMmapAddressIoctl(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length) {
    if (VirtualAddress == nullptr || Length == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<40> block(kMmapAddress);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<32>(PhysicalAddress);
    block.Put<40>(*Length);
    block.Send(TOVI_IOCTL_OS);
    const UINT64 mapped = block.Get<24, UINT64>();
    *VirtualAddress = PointerOf(mapped);
    ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "Mapped VirtualAddress = %08X, PhysAddr = %08X, Req Len: %d, Actual Len: %d\n",
                         static_cast<unsigned>(mapped), static_cast<unsigned>(PhysicalAddress),
                         static_cast<int>(*Length), static_cast<int>(block.Get<40, UINT32>()));
    return block.Get<16, TOVI_STATUS>();
}

// Same layout as the plain mapping, with Extra in bytes 48 to 55. The plain request has the same
// block size and leaves those bytes zero.
TOVI_STATUS ToviMmapAddressExIoctl(void** VirtualAddress, UINT64 PhysicalAddress, UINT32* Length, UINT64 Extra) {
    if (VirtualAddress == nullptr || Length == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<40> block(kMmapAddressEx);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<32>(PhysicalAddress);
    block.Put<40>(*Length);
    block.Put<48>(Extra);
    block.Send(TOVI_IOCTL_OS);
    *VirtualAddress = PointerOf(block.Get<24, UINT64>());
    return block.Get<16, TOVI_STATUS>();
}

// Uses the layout of the mapping request, with the address now going in at 24, where the mapping
// returned it.
TOVI_STATUS ToviUnmapAddressIoctl(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length) {
    if (VirtualAddress == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<40> block(kUnmapAddress);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<24>(AddressOf(VirtualAddress));
    block.Put<32>(PhysicalAddress);
    block.Put<40>(Length);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, TOVI_STATUS>();
}

TOVI_STATUS ToviUnmapAddressExIoctl(void* VirtualAddress, UINT64 PhysicalAddress, UINT32 Length, UINT64 Extra) {
    if (VirtualAddress == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<40> block(kUnmapAddressEx);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<24>(AddressOf(VirtualAddress));
    block.Put<32>(PhysicalAddress);
    block.Put<40>(Length);
    block.Put<48>(Extra);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, TOVI_STATUS>();
}

UINT64 ToviGetTimeStampIoctl(void) {
    RequestBlock<8> block(kGetTimeStamp);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT64>();
}

// Nothing is reported back, and without an open driver the function returns at once without having
// waited.
void ToviDelayMicrosecondsIoctl(UINT32 Microseconds) {
    RequestBlock<4> block(kDelayMicroseconds);
    block.Put<16>(Microseconds);
    block.Send(TOVI_IOCTL_OS);
}

UINT64 ToviGetPhysicalMemoryAddressIoctl(UINT64 VirtualAddress) {
    RequestBlock<24> block(kGetPhysicalAddress);
    block.Put<24>(VirtualAddress);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT64>();
}

UINT64 ToviGetPhysicalMemoryAddressExIoctl(UINT64 VirtualAddress) {
    RequestBlock<24> block(kGetPhysicalAddressEx);
    block.Put<24>(VirtualAddress);
    block.Put<32>(UINT64{0});
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT64>();
}

// The driver returns the virtual address at 16 and the physical one at 32. With no answer both are
// 0, so the caller gets a null pointer. PhysicalAddress may be null if it is not wanted; the two
// unnamed arguments are not sent.
void* _ToviAllocateMemoryNonPagedIoctl(UINT32 ByteCount, UINT32 Alignment, UINT64* PhysicalAddress, const CHAR*,
                                       UINT32) {
    RequestBlock<32> block(kAllocateNonPaged);
    block.Put<24>(ByteCount);
    block.Put<28>(Alignment);
    block.Send(TOVI_IOCTL_OS);
    if (PhysicalAddress != nullptr) *PhysicalAddress = block.Get<32, UINT64>();
    return PointerOf(block.Get<16, UINT64>());
}

void _ToviFreeMemoryNonPagedIoctl(void* Address) {
    RequestBlock<16> block(kFreeNonPaged);
    block.Put<16>(AddressOf(Address));
    block.Send(TOVI_IOCTL_OS);
}

// Extra is placed at 40, behind the physical address that comes back at 32, so the offsets of the
// plain allocation still hold.
void* _ToviAllocateMemoryNonPagedExIoctl(UINT32 ByteCount, UINT32 Alignment, UINT64 Extra, UINT64* PhysicalAddress) {
    RequestBlock<32> block(kAllocateNonPagedEx);
    block.Put<24>(ByteCount);
    block.Put<28>(Alignment);
    block.Put<40>(Extra);
    block.Send(TOVI_IOCTL_OS);
    if (PhysicalAddress != nullptr) *PhysicalAddress = block.Get<32, UINT64>();
    return PointerOf(block.Get<16, UINT64>());
}

void _ToviFreeMemoryNonPagedExIoctl(void* Address, UINT64 Extra) {
    RequestBlock<16> block(kFreeNonPagedEx);
    block.Put<16>(AddressOf(Address));
    block.Put<24>(Extra);
    block.Send(TOVI_IOCTL_OS);
}

UINT32 ToviAtomicIncrement32Ioctl(UINT32* Address) {
    return Atomic(kAtomicIncrement, Address);
}
UINT32 ToviAtomicDecrement32Ioctl(UINT32* Address) {
    return Atomic(kAtomicDecrement, Address);
}

UINT32 ToviAtomicTestSet32Ioctl(UINT32* Address, UINT32 A, UINT32 B) {
    RequestBlock<24> block(kAtomicTestSet);
    block.Put<24>(AddressOf(Address));
    block.Put<32>(A);
    block.Put<36>(B);
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, UINT32>();
}

TOVI_STATUS ToviDebugPrintIoctl(const CHAR* Text) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_DEBUG_PRINT_FAILED);
    if (Text == nullptr) return TOVI_INVALID_PARAMETER;
    // The 204 bytes are 4 for the status at 16, 199 for the text from 20, and 1 for the closing
    // zero. Longer text is cut off, not refused.
    RequestBlock<204> block(kDebugPrint);
    block.Put<16>(failed);
    // The byte after the 199 characters stays zero, so the driver always
    // finds the text's end inside the block.
    std::memcpy(block.MutableBytes<20, TOVI_DEBUG_PRINT_IOCTL_TEXT>(), Text,
                strnlen(Text, TOVI_DEBUG_PRINT_IOCTL_TEXT));
    block.Send(TOVI_IOCTL_OS);
    return block.Get<16, TOVI_STATUS>();
}

void _ToviEnableDebugPrintIoctl(BOOLEAN Enable) {
    RequestBlock<1> block(kEnableDebugPrint);
    // One byte is all the room this block has after its head, so the field has to be written as a
    // UINT8.
    block.Put<16>(UINT8{Enable});
    block.Send(TOVI_IOCTL_OS);
}

void* ToviKMemsetIoctl(void* Destination, UINT32 Value, UINT64 Length) {
    RequestBlock<24> block(kKMemset);
    block.Put<16>(Value);
    block.Put<24>(AddressOf(Destination));
    block.Put<32>(Length);
    block.Send(TOVI_IOCTL_OS);
    return Destination;
}

void* ToviKtoUMemcpyIoctl(void* Destination, const void* Source, UINT64 Length) {
    // The three copies send the same block, and only the function number tells the driver which
    // kind of copy is meant. Mixing the numbers up would compile without complaint.
    return Copy(kKtoUMemcpy, Destination, Source, Length);
}
void* ToviKtoKMemcpyIoctl(void* Destination, const void* Source, UINT64 Length) {
    return Copy(kKtoKMemcpy, Destination, Source, Length);
}
void* ToviUtoKMemcpyIoctl(void* Destination, const void* Source, UINT64 Length) {
    return Copy(kUtoKMemcpy, Destination, Source, Length);
}

// ---- TOVI_IOCTL_PCI -----------------------------------------------------

UINT16 _ToviReadPciDeviceCountIoctl(void) {
    RequestBlock<2> block(kPciDeviceCount);
    block.Send(TOVI_IOCTL_PCI);
    return block.Get<16, UINT16>();
}

// Count gives the number of entries List has room for and is not updated. The size is known only
// at run time, so the block is built by hand with the layout RequestBlock would use: function at
// 0, parameter size at 8, status at 16, count at 20, entries from 24.
TOVI_STATUS _ToviReadPciDeviceIoctl(_TOVI_DEVICE_LOCATION* List, UINT16* Count) {
    if (List == nullptr || Count == nullptr) return TOVI_INVALID_PARAMETER;
    constexpr size_t kListOffset = 24;
    const size_t listBytes = size_t{*Count} * sizeof(_TOVI_DEVICE_LOCATION);
    const UINT32 parameterSize = static_cast<UINT32>(kListOffset + listBytes);
    // Sized to what ParameterSize announces, so a driver that copies that
    // many bytes stays inside the block.
    std::vector<UINT8> block;
    try {
        // The fill with zeros matters as much as the size, since the fields not written below must
        // read as 0. A failed allocation is turned into a status so that no exception leaves the
        // function.
        block.assign(TOVI_DRIVER_REQUEST_PARAMETERS + parameterSize, 0);
    } catch (const std::bad_alloc&) {
        return TOVI_INVALID_PARAMETER;
    }
    const UINT64 function = kPciDeviceList;
    std::memcpy(block.data(), &function, sizeof function);
    std::memcpy(block.data() + 8, &parameterSize, sizeof parameterSize);
    std::memcpy(block.data() + 20, Count, sizeof *Count);
    _ToviSendDriverRequest(TOVI_IOCTL_PCI, block.data());
    TOVI_STATUS status;
    std::memcpy(&status, block.data() + 16, sizeof status);
    // List is left untouched when the driver reports an error, and a Count of 0 skips the copy
    // while still returning the driver's status.
    if (status == 0 && listBytes != 0) std::memcpy(List, block.data() + kListOffset, listBytes);
    return status;
}

// The copy is always 256 bytes, from offsets 44 to 299, whatever Count says, so Config must point
// to at least that much room.
TOVI_STATUS _ToviFillPciConfigSpecIoctl(_TOVI_DEVICE_LOCATION Location, _PCI_DEVICE* Config, UINT32 Count) {
    if (Config == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<288> block(kPciConfigHeader);
    block.Put<24>(Location);
    block.Put<40>(Count);
    const BOOLEAN sent = block.Send(TOVI_IOCTL_PCI);
    const TOVI_STATUS status = block.Get<16, TOVI_STATUS>();
    // An unsent block still has the status 0 it was created with, so the status alone is not
    // enough here: without the test of sent, Config would be overwritten with zeros.
    if (sent && status == 0) std::memcpy(Config, block.Bytes<44, kPciConfigHeaderLength>(), kPciConfigHeaderLength);
    return status;
}

// On an error status Value is set to all ones, the same pattern a PCI read gives when no device
// answers, so it does not keep an old value.
TOVI_STATUS _ToviOSReadPciConfig32Ioctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<32> block(kPciReadConfig32);
    block.Put<24>(Location);
    block.Put<40>(Dword);
    block.Send(TOVI_IOCTL_PCI);
    const TOVI_STATUS status = block.Get<16, TOVI_STATUS>();
    *Value = status == 0 ? block.Get<44, UINT32>() : 0xFFFFFFFFu;
    return status;
}

TOVI_STATUS _ToviOSWritePciConfig32Ioctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    RequestBlock<32> block(kPciWriteConfig32);
    block.Put<24>(Location);
    block.Put<40>(Dword);
    // The value goes in at 44, the offset where the read request returns it.
    block.Put<44>(Value);
    block.Send(TOVI_IOCTL_PCI);
    return block.Get<16, TOVI_STATUS>();
}

TOVI_STATUS _ToviOSWritePciConfigVariableIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask,
                                               UINT32 Value) {
    RequestBlock<40> block(kPciWriteConfigVariable);
    block.Put<24>(Location);
    block.Put<40>(Dword);
    // The mask takes the place that the plain write uses for the value, so the value moves to 48
    // and the block grows to 40 parameter bytes. Bytes 45 to 47 stay zero.
    block.Put<44>(ByteMask);
    block.Put<48>(Value);
    block.Send(TOVI_IOCTL_PCI);
    return block.Get<16, TOVI_STATUS>();
}

// ---- TOVI_IOCTL_INTERRUPT -----------------------------------------------

TOVI_STATUS _ToviEnableInterruptsIoctl(void* KernelModeContext) {
    return Interrupts(kEnableInterrupts, KernelModeContext);
}
TOVI_STATUS _ToviDisableInterruptsIoctl(void* KernelModeContext) {
    return Interrupts(kDisableInterrupts, KernelModeContext);
}

// ---- TOVI_IOCTL_DEVICE --------------------------------------------------

BOOLEAN _ToviIsAdapterInUse(_TOVI_DEVICE_LOCATION Location) {
    RequestBlock<24> block(kIsAdapterInUse);
    // This request has no status field, so Location starts right at 16 and the answer is the
    // single byte at 32.
    block.Put<16>(Location);
    block.Send(TOVI_IOCTL_DEVICE);
    return block.Get<32, UINT8>() != 0 ? TRUE : FALSE;
}

// The unnamed handle is not sent; the driver is told the adapter by its location alone. The new
// state goes in at 33, next to the answer byte at 32.
BOOLEAN _ToviMarkAdapterInUse(TOVI_ADAPTER_HANDLE, _TOVI_DEVICE_LOCATION Location, BOOLEAN InUse) {
    RequestBlock<24> block(kMarkAdapterInUse);
    block.Put<16>(Location);
    block.Put<33>(UINT8{InUse});
    block.Send(TOVI_IOCTL_DEVICE);
    return block.Get<32, UINT8>() != 0 ? TRUE : FALSE;
}

// Accepts just the two requests that return resources. Releasing has its own function because the
// kernel device at 112 goes in there, while here it comes back. Both outputs are optional and are
// filled whatever the status is, with zeros if nothing was answered, so callers must check the
// status before using them.
TOVI_STATUS _ToviDeviceResourceIoctl(UINT64 FunctionId, _TOVI_DEVICE_LOCATION Location, _TOVI_IO_RESOURCE* Resources,
                                     UINT64* KernelDevice) {
    if (FunctionId != TOVI_DEVICE_REQUEST_RESOURCES && FunctionId != TOVI_DEVICE_FILL_RESOURCES) {
        return TOVI_INVALID_PARAMETER;
    }
    RequestBlock<104> block(FunctionId);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<24>(Location);
    block.Put<112>(UINT64{0});
    block.Send(TOVI_IOCTL_DEVICE);
    if (Resources != nullptr) std::memcpy(Resources, block.Bytes<40, kResourceBytes>(), kResourceBytes);
    if (KernelDevice != nullptr) *KernelDevice = block.Get<112, UINT64>();
    return block.Get<16, TOVI_STATUS>();
}

// KernelDevice is the value that the resource request handed back. The status is preset but not
// read again, so the caller does not learn of a failure.
void _ToviReleaseDeviceResourceIoctl(_TOVI_DEVICE_LOCATION Location, UINT64 KernelDevice) {
    RequestBlock<104> block(TOVI_DEVICE_RELEASE_RESOURCES);
    block.Put<16>(TOVI_STATUS{TOVI_INVALID_PARAMETER});
    block.Put<24>(Location);
    block.Put<112>(KernelDevice);
    block.Send(TOVI_IOCTL_DEVICE);
}

UINT32 _ToviDriverGetReferenceCount(void) {
    RequestBlock<4> block(kGetReferenceCount);
    block.Send(TOVI_IOCTL_DEVICE);
    return block.Get<16, UINT32>();
}

void _ToviDriverIncrementReferenceCount(void) {
    RequestBlock<4> block(kIncrementReferenceCount);
    // Prints 0, as the block has just been created; the second print shows what the driver wrote
    // at 16.
    ToviDebugPrint("Return Value in function struct = %d", static_cast<int>(block.Get<16, UINT32>()));
    block.Send(TOVI_IOCTL_DEVICE);
    ToviDebugPrint("Return Value in function struct = %d", static_cast<int>(block.Get<16, UINT32>()));
}

void _ToviDriverDecrementReferenceCount(void) {
    RequestBlock<4> block(kDecrementReferenceCount);
    block.Send(TOVI_IOCTL_DEVICE);
}

// No buffer size is passed, so Version must have room for TOVI_DRIVER_VERSION_LENGTH bytes,
// terminator included. It is written on success only.
TOVI_STATUS ToviGetDriverVersion(CHAR* Version) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    if (Version == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<TOVI_DRIVER_VERSION_LENGTH> block(kGetDriverVersion);
    block.Send(TOVI_IOCTL_DEVICE);
    const auto* field = reinterpret_cast<const CHAR*>(block.Bytes<16, TOVI_DRIVER_VERSION_LENGTH>());
    // The request has no status field. The text starts out as zeros, so an empty first character
    // is the sign that no version came back.
    if (field[0] == '\0') return failed;
    // The caller prints the version as a string: keep room for its end.
    const size_t length = strnlen(field, TOVI_DRIVER_VERSION_LENGTH - 1);
    std::memcpy(Version, field, length);
    Version[length] = '\0';
    return TOVI_SUCCESS;
}

// The kernel device at 16 moves the other fields up by 8 against the plain allocation: the virtual
// address returns at 24 and the physical one at 40. A null result means that no memory was given.
void* _ToviAllocateMemoryNonPagedPciIoctl(void* KernelDevice, UINT32 ByteCount, UINT32 Alignment,
                                          UINT64* PhysicalAddress, const CHAR*, UINT32) {
    RequestBlock<40> block(kAllocateNonPagedPci);
    block.Put<16>(AddressOf(KernelDevice));
    block.Put<32>(ByteCount);
    block.Put<36>(Alignment);
    block.Send(TOVI_IOCTL_DEVICE);
    if (PhysicalAddress != nullptr) *PhysicalAddress = block.Get<40, UINT64>();
    return PointerOf(block.Get<24, UINT64>());
}

// Unlike the plain free, which takes the address alone, this one also sends the device, the
// physical address and the size, so the caller has to keep all of them from the allocation.
void _ToviFreeMemoryNonPagedPciIoctl(void* KernelDevice, void* Address, UINT64 PhysicalAddress, UINT32 ByteCount) {
    RequestBlock<32> block(kFreeNonPagedPci);
    block.Put<16>(AddressOf(KernelDevice));
    block.Put<24>(AddressOf(Address));
    block.Put<32>(PhysicalAddress);
    block.Put<40>(ByteCount);
    block.Send(TOVI_IOCTL_DEVICE);
}

TOVI_STATUS _ToviOsReadPciExByteIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Offset, UINT8* Value) {
    // Offset is unsigned, so one comparison covers the range; the limit itself is already outside.
    // The check comes before the block is built, so a bad offset does not reach the driver.
    if (Value == nullptr || Offset >= TOVI_PCIEXP_BYTE_LIMIT) return TOVI_INVALID_PARAMETER;
    RequestBlock<32> block(kReadPciExByte);
    block.Put<24>(Location);
    block.Put<40>(Offset);
    ToviMaskedDebugPrint(TOVI_DEBUG_PCIEXP, "calling the Ioctl for Config space\n");
    block.Send(TOVI_IOCTL_DEVICE);
    ToviMaskedDebugPrint(TOVI_DEBUG_PCIEXP, "back from the Ioctl for Config space 1\n");
    *Value = block.Get<44, UINT8>();
    ToviMaskedDebugPrint(TOVI_DEBUG_PCIEXP, "bact from the Ioctl for Config space\n");
    return block.Get<16, TOVI_STATUS>();
}

TOVI_STATUS _ToviOsWritePciExByteIoctl(_TOVI_DEVICE_LOCATION Location, UINT32 Offset, UINT8 Value) {
    if (Offset >= TOVI_PCIEXP_BYTE_LIMIT) return TOVI_INVALID_PARAMETER;
    RequestBlock<32> block(kWritePciExByte);
    block.Put<24>(Location);
    block.Put<40>(Offset);
    block.Put<44>(Value);
    block.Send(TOVI_IOCTL_DEVICE);
    return block.Get<16, TOVI_STATUS>();
}

// The status starts as a failure and Domain is written only when the driver has replaced it with
// 0, so the caller's value survives both a refused request and one that was not sent.
TOVI_STATUS ToviGetOsRunDomain(UINT32* Domain) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_DRIVER_IOCTL_FAILED);
    if (Domain == nullptr) return TOVI_INVALID_PARAMETER;
    RequestBlock<8> block(kGetRunDomain);
    block.Put<16>(failed);
    block.Send(TOVI_IOCTL_DEVICE);
    const TOVI_STATUS status = block.Get<16, TOVI_STATUS>();
    if (status == 0) *Domain = block.Get<20, UINT32>();
    return status;
}
