// The flash software interface: commands, completion and bursts through three MAC registers.
#include "tovi/src/toviflash.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "common/little_endian.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// Drives a flash chip through a control, a data and a counter register, whose offsets come from
// the adapter's FlashInfo. An access sets the byte count, writes opcode and address as one
// command, polls the control register until the operation is done, then moves data word by word
// with a further wait for each word of a burst. Single accesses carry up to four bytes, and bursts
// split larger transfers to fit the counter. The region writer erases before it programs. Data
// writes and sector erases hold write ownership in short scopes, so that it is given back between
// bursts and between erase chunks.
constexpr UINT32 kDonePolls = 10'000'000;
// With 10,000,000 polls one microsecond apart, a wait gives up after at least ten seconds.
constexpr UINT32 kPollDelayMicroseconds = 1;
constexpr UINT32 kWriteBurstWords = 64;
// The longest burst of whole words the counter takes: 1023 x 4 = 4092 bytes, while 1024 words
// would need 4096 and exceed the limit of 4095.
constexpr UINT32 kReadBurstWords = 1023;
constexpr UINT32 kWordBytes = 4;
// Four sectors of 0x1000 bytes. It must stay a multiple of the sector size, or a later chunk would
// start inside a sector.
constexpr UINT32 kEraseChunkBytes = 0x4000;
constexpr UINT32 kBetweenChunksMilliseconds = 10;
constexpr UINT32 kRegionMask = TOVI_DEBUG_FLASH | TOVI_DEBUG_ERROR;

using Register = TOVI_FLSW_REGISTER TOVI_FLSW_FLASH_OFFSETS::*;
// Pointers to members let one helper reach any of the three registers, while the offset itself is
// still looked up in the adapter at run time.
constexpr Register kControl = &TOVI_FLSW_FLASH_OFFSETS::FlashFlswCtlRegister;
constexpr Register kData = &TOVI_FLSW_FLASH_OFFSETS::FlashFlswDataRegister;
constexpr Register kCounter = &TOVI_FLSW_FLASH_OFFSETS::FlashFlswCntRegister;

// Null for a handle the table does not list.
const TOVI_FLSW_FLASH_OFFSETS* Offsets(TOVI_ADAPTER_HANDLE Handle) {
    // The result points into the adapter's own record, so it must not be kept beyond the life of
    // the adapter.
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? nullptr : &adapter->FlashInfo.FlswFlashOffsets;
}

TOVI_REGISTER OffsetOf(const TOVI_FLSW_FLASH_OFFSETS& offsets, Register which) {
    return (offsets.*which).RegisterOffset;
}

// A failed read reads as 0: neither accepted nor done.
UINT32 ReadRegister(TOVI_ADAPTER_HANDLE Handle, const TOVI_FLSW_FLASH_OFFSETS& offsets, Register which) {
    UINT32 value = 0;
    // For the control register, a zero makes a command look rejected and keeps a completion wait
    // polling until it times out.
    if (ToviReadMacRegister32(Handle, OffsetOf(offsets, which), &value) != TOVI_SUCCESS) return 0;
    return value;
}

// Write ownership for one data phase, given back however the phase ends. Its own status does not stop
// the phase: the interface still answers for what it did.
class WriteOwnership {
public:
    explicit WriteOwnership(TOVI_ADAPTER_HANDLE Handle) : handle_(Handle) {
        (void)ToviAcquireFlashOwnership(handle_, TRUE);
    }
    ~WriteOwnership() { (void)ToviReleaseFlashOwnership(handle_); }
    // A copy would release the same ownership a second time when it is destroyed.
    WriteOwnership(const WriteOwnership&) = delete;
    WriteOwnership& operator=(const WriteOwnership&) = delete;

private:
    TOVI_ADAPTER_HANDLE handle_;
};

// The sum is formed in 64 bits so it cannot wrap: offset 0xFFFFFFFC with size 8 gives 0x100000004
// and is refused, where 32 bits would give 4. A range that ends exactly at the flash size is
// accepted.
bool Beyond(UINT64 Offset, UINT64 Size, UINT32 FlashSize) {
    return Offset + Size > FlashSize;
}

// Waits for whatever operation is still running before a new one is started, so it can block for
// the full polling time.
TOVI_STATUS FlashReady(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS status = _ToviGetFlswFlashOperationDone(Handle, nullptr);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Flash not ready!\n");
    return status;
}

void Report(TOVI_WRITE_FLASH_CALLBACK Progress, UINT64 Percent) {
    if (Progress != nullptr) Progress(static_cast<UINT32>(Percent));
}

// `Scale` x the full bursts so far / all words: the last, partial burst adds nothing.
UINT64 BurstProgress(UINT64 Scale, UINT32 WordsDone, UINT32 BurstWords, UINT32 TotalWords) {
    // Scale is 100 x the burst length, which makes the result a percentage. Writing 100 words
    // gives 6400 x 1 / 100 = 64 after the first burst and 64 again after the second, as 100 / 64
    // is still 1. TotalWords must not be 0; the callers report only from inside loops that need at
    // least one word.
    return Scale * (WordsDone / BurstWords) / TotalWords;
}

// Shared by single reads and writes. The range and the count are checked before the wait, so a bad
// request fails without polling the interface.
TOVI_STATUS SingleAccessChecks(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Count) {
    UINT32 flashSize = 0;
    const TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    if (Beyond(Offset, Count, flashSize)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Error: Trying to write beyond Flash Size");
        return TOVI_INVALID_PARAMETER;
    }
    // The data register is accessed once per single access, so one word is the most it can carry.
    if (Count > kWordBytes) return TOVI_INVALID_PARAMETER;
    return FlashReady(Handle);
}

// Counter, command, then the interface's completion.
TOVI_STATUS StartAccess(TOVI_ADAPTER_HANDLE Handle, UINT32 Opcode, UINT32 Address, UINT32 Bytes) {
    // The counter must be set before the command that uses it. The first failing step skips the
    // rest, and its status is returned.
    TOVI_STATUS status = _ToviSetFlswFlashBurstCounter(Handle, Bytes);
    if (status == TOVI_SUCCESS) status = _ToviWriteFlswFlashCommand(Handle, Opcode, Address);
    if (status == TOVI_SUCCESS) status = _ToviGetFlswFlashOperationDone(Handle, nullptr);
    return status;
}

// Returns only when the interface has finished with this word, so a caller can send the next one
// straight away.
TOVI_STATUS WriteWord(TOVI_ADAPTER_HANDLE Handle, const TOVI_FLSW_FLASH_OFFSETS& offsets, UINT32 Value) {
    const TOVI_STATUS status = ToviWriteMacRegister32(Handle, OffsetOf(offsets, kData), Value);
    if (status != TOVI_SUCCESS) return status;
    return _ToviGetFlswFlashOperationDone(Handle, nullptr);
}

// Start and End must be sector-aligned, and equal values erase nothing. From 0x1000 to 0x7000 the
// chunks are 0x1000 to 0x5000 with four sectors and 0x5000 to 0x7000 with two. A failure stops at
// once and leaves the earlier sectors erased.
TOVI_STATUS EraseSectors(TOVI_ADAPTER_HANDLE Handle, UINT64 Start, UINT64 End) {
    for (UINT64 chunk = Start; chunk < End; chunk += kEraseChunkBytes) {
        // The previous chunk's ownership ended with its loop pass, so this pause runs without it
        // and leaves the flash free for another owner.
        if (chunk != Start) ToviDelayMilliseconds(kBetweenChunksMilliseconds);
        const WriteOwnership ownership(Handle);
        const UINT64 chunkEnd = std::min<UINT64>(chunk + kEraseChunkBytes, End);
        for (UINT64 sector = chunk; sector < chunkEnd; sector += TOVI_FLSW_SECTOR_SIZE) {
            // The narrowing loses nothing, because the caller has checked End against a 32-bit
            // flash size.
            const auto address = static_cast<UINT32>(sector);
            TOVI_STATUS status = _ToviWriteFlswFlashCommand(Handle, TOVI_FLSW_OPCODE_SECTOR_ERASE, address);
            if (status != TOVI_SUCCESS) {
                ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Cannot erase sector %08x\n", address);
                return status;
            }
            status = _ToviGetFlswFlashOperationDone(Handle, nullptr);
            if (status != TOVI_SUCCESS) {
                ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Sector erase timed out for sector %08x\n", address);
                return status;
            }
        }
    }
    return TOVI_SUCCESS;
}

}  // namespace

// ---- primitives -----------------------------------------------------------------------------

TOVI_STATUS _ToviSetFlswFlashBurstCounter(TOVI_ADAPTER_HANDLE Handle, UINT32 Bytes) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_FLSW_FLASH_OFFSETS* offsets = Offsets(Handle);
    if (offsets == nullptr) return handleInvalid;
    // Longer transfers have to be split by the caller, as the burst functions do.
    if (Bytes > TOVI_FLSW_MAX_BURST_BYTES) return TOVI_INVALID_PARAMETER;
    (void)ToviWriteMacRegister32(Handle, OffsetOf(*offsets, kCounter), Bytes);
    return TOVI_SUCCESS;
}

// Opcode and address share one register, so each must stay within its own mask: erasing the sector
// at 0x5000 writes 0x02000000 | 0x5000 = 0x02005000. Addresses above 0xFFFFFF are refused before
// anything is written. Success means only that the command was accepted; completion has to be
// waited for separately.
TOVI_STATUS _ToviWriteFlswFlashCommand(TOVI_ADAPTER_HANDLE Handle, UINT32 Opcode, UINT32 Address) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_FLSW_FLASH_OFFSETS* offsets = Offsets(Handle);
    if (offsets == nullptr) return handleInvalid;
    if ((Address & ~TOVI_FLSW_ADDRESS_MASK) != 0 || (Opcode & ~TOVI_FLSW_OPCODE_MASK) != 0) {
        return TOVI_INVALID_PARAMETER;
    }
    (void)ToviWriteMacRegister32(Handle, OffsetOf(*offsets, kControl), Opcode | Address);
    // The register is read back because the interface signals acceptance in the same register that
    // took the command.
    if ((ReadRegister(Handle, *offsets, kControl) & TOVI_FLSW_ACCEPTED) != 0) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Hardware rejected opcode=%x, addr=%x\n", Opcode, Address);
    return TOVI_INVALID_PARAMETER;
}

// Polls until the two state bits read exactly done; both bits set together do not count. State is
// optional and refreshed on every poll, so it ends with the last reading. The error bit shows only
// there and does not change the returned status: 0xC0000000 sets State to TRUE and still returns
// success.
TOVI_STATUS _ToviGetFlswFlashOperationDone(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* State) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_FLSW_FLASH_OFFSETS* offsets = Offsets(Handle);
    if (offsets == nullptr) return handleInvalid;
    for (UINT32 poll = 0; poll < kDonePolls; ++poll) {
        const UINT32 control = ReadRegister(Handle, *offsets, kControl);
        if (State != nullptr) {
            *State = (control & TOVI_FLSW_ERROR) != 0 && (control & TOVI_FLSW_STATE_BUSY) == 0 ? TRUE : FALSE;
        }
        if ((control & TOVI_FLSW_STATE_MASK) == TOVI_FLSW_STATE_DONE) return TOVI_SUCCESS;
        ToviDelayMicroseconds(kPollDelayMicroseconds);
    }
    return ToviMakeCode(TOVI_ERR_TIMEOUT);
}

// ---- single accesses ------------------------------------------------------------------------

TOVI_STATUS _ToviFlswReadData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Count, UINT32* Value) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_FLSW_FLASH_OFFSETS* offsets = Offsets(Handle);
    if (offsets == nullptr) return handleInvalid;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    TOVI_STATUS status = SingleAccessChecks(Handle, Offset, Count);
    if (status == TOVI_SUCCESS) status = StartAccess(Handle, TOVI_FLSW_OPCODE_READ, Offset, Count);
    if (status != TOVI_SUCCESS) return status;
    return ToviReadMacRegister32(Handle, OffsetOf(*offsets, kData), Value);
}

TOVI_STATUS _ToviFlswWriteData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Count, UINT32 Value) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_FLSW_FLASH_OFFSETS* offsets = Offsets(Handle);
    if (offsets == nullptr) return handleInvalid;
    TOVI_STATUS status = SingleAccessChecks(Handle, Offset, Count);
    if (status != TOVI_SUCCESS) return status;
    // Taken after the checks, so a refused request never asks for ownership, and held until the
    // data word has completed or a step has failed.
    const WriteOwnership ownership(Handle);
    status = StartAccess(Handle, TOVI_FLSW_OPCODE_WRITE, Offset, Count);
    if (status != TOVI_SUCCESS) return status;
    return WriteWord(Handle, *offsets, Value);
}

TOVI_STATUS ToviFlswReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    // Starting at 0 gives the caller a defined value when the access fails before the data
    // register is read.
    UINT32 word = 0;
    const TOVI_STATUS status = _ToviFlswReadData(Handle, ByteIndex, 1, &word);
    *Value = static_cast<UINT8>(word);
    return status;
}

TOVI_STATUS ToviFlswReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 word = 0;
    const TOVI_STATUS status = _ToviFlswReadData(Handle, ByteIndex, 2, &word);
    *Value = static_cast<UINT16>(word);
    return status;
}

TOVI_STATUS ToviFlswReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
    // Needs no local word, so unlike the narrower reads it leaves Value unchanged when the access
    // fails before the data register is read. The null check is made by the callee, after the
    // handle check.
    return _ToviFlswReadData(Handle, ByteIndex, 4, Value);
}

TOVI_STATUS ToviFlswWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value) {
    return _ToviFlswWriteData(Handle, ByteIndex, 1, Value);
}

TOVI_STATUS ToviFlswWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value) {
    return _ToviFlswWriteData(Handle, ByteIndex, 2, Value);
}

TOVI_STATUS ToviFlswWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value) {
    return _ToviFlswWriteData(Handle, ByteIndex, 4, Value);
}

// ---- bursts ---------------------------------------------------------------------------------

TOVI_STATUS _ToviFlswReadFlashData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size, UINT32* Buffer,
                                   TOVI_WRITE_FLASH_CALLBACK Progress) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviFlswReadFlashData\n");
    UINT32 flashSize = 0;
    TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    // Only whole words can be read here. The range check also keeps the 32-bit address sums below
    // from wrapping.
    if (Size % kWordBytes != 0 || Beyond(Offset, Size, flashSize)) return TOVI_INVALID_PARAMETER;
    if (Buffer == nullptr && Size != 0) return TOVI_INVALID_PARAMETER;
    status = FlashReady(Handle);
    if (status != TOVI_SUCCESS) return status;
    // FlashReady fails for a handle without offsets, so its success makes this dereference valid.
    const TOVI_FLSW_FLASH_OFFSETS& offsets = *Offsets(Handle);
    // Bytes in flash order, whatever the caller's buffer alignment.
    const std::span<UINT8> bytes(reinterpret_cast<UINT8*>(Buffer), Size);
    const UINT32 totalWords = Size / kWordBytes;
    // Reading 4096 bytes takes two bursts: 1023 words with the counter at 4092, then one word at
    // Offset + 4092 with the counter at 4.
    for (UINT32 first = 0; first < totalWords; first += kReadBurstWords) {
        const UINT32 words = std::min(kReadBurstWords, totalWords - first);
        status = _ToviSetFlswFlashBurstCounter(Handle, words * kWordBytes);
        if (status == TOVI_SUCCESS) {
            status = _ToviWriteFlswFlashCommand(Handle, TOVI_FLSW_OPCODE_READ, Offset + first * kWordBytes);
        }
        for (UINT32 word = first; status == TOVI_SUCCESS && word < first + words; ++word) {
            // Each word needs its own wait, as the data register holds one word of the burst at a
            // time.
            status = _ToviGetFlswFlashOperationDone(Handle, nullptr);
            if (status == TOVI_SUCCESS) {
                (void)le::Write32(bytes, size_t{word} * kWordBytes, ReadRegister(Handle, offsets, kData));
            }
        }
        if (status != TOVI_SUCCESS) return status;
        Report(Progress, BurstProgress(102300, first + words, kReadBurstWords, totalWords));
    }
    return TOVI_SUCCESS;
}

// Programs without erasing, so the caller must have erased the range. Size need not be a multiple
// of four: 262 bytes go out as bursts of 64 words and 1 word, then bytes 260 and 261 singly.
TOVI_STATUS _ToviFlswWriteFlashData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size, UINT32* Buffer,
                                    TOVI_WRITE_FLASH_CALLBACK Progress) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviFlswWriteFlashData\n");
    UINT32 flashSize = 0;
    TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    if (Beyond(Offset, Size, flashSize)) return TOVI_INVALID_PARAMETER;
    if (Buffer == nullptr && Size != 0) return TOVI_INVALID_PARAMETER;
    status = FlashReady(Handle);
    if (status != TOVI_SUCCESS) return status;
    const TOVI_FLSW_FLASH_OFFSETS& offsets = *Offsets(Handle);
    const std::span<const UINT8> bytes(reinterpret_cast<const UINT8*>(Buffer), Size);
    const UINT32 totalWords = Size / kWordBytes;
    for (UINT32 first = 0; first < totalWords; first += kWriteBurstWords) {
        const UINT32 words = std::min(kWriteBurstWords, totalWords - first);
        status = StartAccess(Handle, TOVI_FLSW_OPCODE_WRITE, Offset + first * kWordBytes, words * kWordBytes);
        if (status != TOVI_SUCCESS) return status;
        {
            // The inner block ends the ownership before the progress callback runs and before the
            // next burst starts.
            const WriteOwnership ownership(Handle);
            for (UINT32 word = first; status == TOVI_SUCCESS && word < first + words; ++word) {
                // Loads the word in the byte order the burst read stores it, so data read from the
                // flash and written back keeps its order.
                status = WriteWord(Handle, offsets, le::Read32Or(bytes, size_t{word} * kWordBytes));
            }
        }
        if (status != TOVI_SUCCESS) return status;
        Report(Progress, BurstProgress(6400, first + words, kWriteBurstWords, totalWords));
    }
    const UINT32 tail = totalWords * kWordBytes;
    for (UINT32 at = tail; at < Size; ++at) {
        status = ToviWriteFlash8(Handle, Offset + at, bytes[at]);
        if (status != TOVI_SUCCESS) return status;
    }
    // The burst formula can stop short of 100, so a transfer with tail bytes reports its end
    // explicitly.
    if (tail != Size) Report(Progress, 100);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviFlswReadFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* BufferSize,
                                    TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Entering _ToviFlswReadFlashImage\n");
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    if (BufferSize == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 flashSize = 0;
    const TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    // A null Buffer serves as a size query: the flash size goes into BufferSize and the
    // not-enough-space code is returned.
    if (Buffer != nullptr && *BufferSize >= flashSize) {
        return _ToviFlswReadFlashData(Handle, 0, *BufferSize, reinterpret_cast<UINT32*>(Buffer), Progress);
    }
    *BufferSize = flashSize;
    return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
}

// ---- regions --------------------------------------------------------------------------------

TOVI_STATUS ToviFlswEraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering ToviFlswEraseFlashRegion\n");
    UINT32 flashSize = 0;
    TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    // A 64-bit mask keeps the upper bits when inverted, and works because the sector size is a
    // power of two.
    constexpr UINT64 kSectorMask = TOVI_FLSW_SECTOR_SIZE - 1;
    // The end is the region's own, so a region that starts inside a sector keeps its last sector.
    const UINT64 start = UINT64{Offset} & ~kSectorMask;
    const UINT64 end = (UINT64{Offset} + Size + kSectorMask) & ~kSectorMask;
    // The rounded end is tested, so no sector reaching past the flash is ever erased.
    if (end > flashSize) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                             Offset, Size, flashSize);
        return TOVI_INVALID_PARAMETER;
    }
    status = FlashReady(Handle);
    if (status != TOVI_SUCCESS) return status;
    return EraseSectors(Handle, start, end);
}

TOVI_STATUS _ToviFlswWriteFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size, UINT32 Offset,
                                      TOVI_WRITE_FLASH_CALLBACK Progress) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviFlswWriteFlashRegion\n");
    UINT32 flashSize = 0;
    TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kRegionMask, "Flash size cannot be defined\n");
        return status;
    }
    // Checked before the erase, so an unusable image or range does not cost the flash its present
    // contents.
    if (Image == nullptr || Size == 0 || Beyond(Offset, Size, flashSize)) {
        ToviMaskedDebugPrint(kRegionMask, "Flash image doesn't fit flash device\n");
        return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    }
    // Must come before the write, which does not erase. If a later step fails, the old contents of
    // the region are already gone.
    status = ToviEraseFlashRegion(Handle, Offset, Size);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kRegionMask, "Flash region cannot be erased\n");
        return status;
    }
    // The cast only suits the parameter type; the callee goes back to bytes, so Image needs no
    // word alignment.
    status = _ToviFlswWriteFlashData(Handle, Offset, Size, reinterpret_cast<UINT32*>(Image), Progress);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kRegionMask, "Flash region cannot be written\n");
    return status;
}

// Succeeds for any handle, since the write paths here take ownership themselves.
TOVI_STATUS _ToviFlswFlashWriteEnable(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviFlswFlashWriteDisable(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}
