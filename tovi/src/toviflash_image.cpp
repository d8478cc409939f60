// Flash image writing by method, erase and verification, and byte access to a mapped flash.
#include <algorithm>
#include <optional>
#include <span>

#include "common/little_endian.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_serial_i.h"

namespace {

// The two addresses of the unlock sequence of parallel flash chips. ParallelSequence writes to
// them in a fixed order.
constexpr UINT32 kParallelUnlock1 = 0x5555;
constexpr UINT32 kParallelUnlock2 = 0x2AAA;
constexpr UINT8 kErased = 0xFF;
// While a parallel chip is busy programming or erasing, this bit changes on each successive read.
// _ToviFlashWaitBit6Toggle relies on that.
constexpr UINT8 kBit6 = 0x40;

constexpr UINT32 kEraseAttempts = 10;
constexpr UINT32 kSettleBeforeWriteUs = 100;
// A report is made when the byte index is a multiple of this. The page sizes in use, 64, 128 and
// 256, divide it evenly; a page size that did not would skip reports.
constexpr UINT32 kProgressStep = 1024;

constexpr UINT32 kByteAttempts = 25;
constexpr UINT32 kSerialByteSettleUs = 25;
constexpr UINT32 kSerialRetryUs = 100;

constexpr UINT32 kSerialPageBytes = 256;
// 1000 polls of 5 us give each page at least 5 ms to finish before the write is declared failed.
constexpr UINT32 kSerialBusyPolls = 1000;
constexpr UINT32 kSerialBusyPollUs = 5;
constexpr UINT8 kSerialStatusBusy = 0x01;

constexpr UINT8 kProgramCommand = 0x40;
constexpr UINT8 kVerifyCommand = 0xC0;
constexpr UINT32 kProgramSettleUs = 20;
constexpr UINT32 kVerifySettleUs = 10;

constexpr UINT32 kPollingSettleUs = 50;
// Each try is a full _ToviFlashWaitBit6Toggle, up to 10 ms of delay, followed by 50 us. A byte
// whose bit never settles can hold the writer for about two seconds.
constexpr UINT32 kPollingToggleTries = 200;
constexpr UINT32 kPollingReadBacks = 25;

constexpr UINT32 kPageCommandSettleUs = 10;
constexpr UINT32 kPageSettleUs = 50;
constexpr UINT32 kPageToggleTries = 100;
constexpr UINT32 kPageVerifyPasses = 10;

// 1000 rounds of 10 us bound one wait at about 10 ms plus the reads. Callers multiply this by
// their own number of tries.
constexpr UINT32 kToggleRounds = 1000;
constexpr UINT32 kToggleWaitUs = 10;

constexpr UINT32 kSixCommandPolls = 100000;
constexpr UINT32 kSixCommandPollUs = 50;
constexpr UINT8 kEraseCommand = 0x20;
constexpr UINT8 kEraseVerifyCommand = 0xA0;
constexpr UINT32 kTwoCommandPasses = 10;
constexpr UINT32 kTwoCommandEraseMs = 20;
constexpr UINT32 kEraseVerifySettleUs = 10;

// Separate from kProgressStep: verification reports at multiples of 1000 bytes, the writers at
// multiples of 1024.
constexpr UINT32 kVerifyProgressStep = 1000;
// What a verification that found a difference answers.
constexpr TOVI_STATUS kVerifyMismatch = 1;
constexpr UINT32 kMappedWriteSettleUs = 2;

// A shared image starts with two banks of 4096 bytes, 2048 words each, so the flash part begins at
// offset 8192.
constexpr UINT32 kEepromBankBytes = 4096;
constexpr UINT32 kEepromPartBytes = 2 * kEepromBankBytes;
constexpr UINT32 kEepromBankWords = kEepromBankBytes / 2;
// 1 MB. Besides rejecting images that are too short, it guarantees that the first byte of the
// second bank exists and that subtracting the 8192 EEPROM bytes cannot go below zero.
constexpr UINT32 kSharedImageMinimum = 0x100000;
constexpr UINT8 kEepromSignatureFirst = 0x40;
constexpr UINT8 kEepromSignatureLast = 0x7F;

TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

TOVI_STATUS WriteFailed() {
    return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
}

// In 64 bits: i x 100 overflows 32 bits from 43 MB on.
void Report(TOVI_WRITE_FLASH_CALLBACK Progress, UINT64 Done, UINT64 Total) {
    // The percentage is rounded down: 1024 of 3000 gives 34. The check on Total prevents a
    // division by zero for an empty image.
    if (Progress != nullptr && Total != 0) Progress(static_cast<UINT32>(Done * 100 / Total));
}

void ReportEvery(TOVI_WRITE_FLASH_CALLBACK Progress, UINT64 Done, UINT64 Total) {
    // Index 0 qualifies, so the first report is 0. Loops pass the index of the unit about to be
    // written, which stays below Total, so 100 does not come from here: 2048 bytes give 0 and 50.
    if (Done % kProgressStep == 0) Report(Progress, Done, Total);
}

// A read that fails answers a value no check takes for a match or for erased.
UINT8 ReadByte(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Unlike) {
    // The complement differs from the wanted value in all bits: 0xFF becomes 0x00, 0x5A becomes
    // 0xA5. It is assigned again after a failed read, so the result does not depend on what that
    // read left in `value`.
    UINT8 value = static_cast<UINT8>(~Unlike);
    if (ToviReadFlash8(Handle, Offset, &value) != TOVI_SUCCESS) value = static_cast<UINT8>(~Unlike);
    return value;
}

// Each byte in turn, `program` then a read-back, at most 25 times, waiting RetryUs after each mismatch;
// the flash offset of a byte that never read back.
template <typename Program>
std::optional<UINT32> ProgramEachByte(TOVI_ADAPTER_HANDLE Handle, std::span<const UINT8> Data, UINT32 Offset,
                                      TOVI_WRITE_FLASH_CALLBACK Progress, UINT32 RetryUs, Program program) {
    // Stops at the first byte that cannot be written; the bytes before it stay programmed. An
    // empty result therefore means that all the data read back correctly.
    for (UINT32 i = 0; i < Data.size(); ++i) {
        ReportEvery(Progress, i, Data.size());
        // `program` and the caller's failure line both work with flash offsets, while Data is
        // indexed from 0. With Offset 0x1000, data byte 5 goes to 0x1005.
        const UINT32 at = Offset + i;
        bool written = false;
        for (UINT32 attempt = 0; attempt < kByteAttempts && !written; ++attempt) {
            program(at, Data[i]);
            // The read-back alone decides. What `program` wrote is not judged by the status of its
            // calls, so a callback must leave the chip in a state where an ordinary read returns
            // the data.
            written = ReadByte(Handle, at, Data[i]) == Data[i];
            if (!written && RetryUs != 0) ToviDelayMicroseconds(RetryUs);
        }
        if (!written) return at;
    }
    return std::nullopt;
}

void ParallelSequence(TOVI_ADAPTER_HANDLE Handle, UINT8 Command) {
    // The chip acts on the command only after both unlock writes, in this order and with no other
    // write in between. Commands made of two parts, such as the chip erase, need the sequence
    // twice.
    ToviWriteFlash8(Handle, kParallelUnlock1, 0xAA);
    ToviWriteFlash8(Handle, kParallelUnlock2, 0x55);
    ToviWriteFlash8(Handle, kParallelUnlock1, Command);
}

// The flash size the whole-image checks use: a serial flash counts all of the chip.
UINT32 ImageFlashSize(TOVI_ADAPTER_HANDLE Handle, const TOVI_ADAPTER_STRUCTURE& Adapter) {
    // If the size cannot be determined it counts as 0, and any image that is not empty is refused.
    // For a serial flash the result is replaced by the chip's actual size.
    UINT32 size = 0;
    if (ToviGetFlashSize(Handle, &size) != TOVI_SUCCESS) size = 0;
    if (Adapter.FlashInfo.SerialFlash == TRUE) size = Adapter.FlashInfo.ActualFlashSize;
    return size;
}

template <typename Erase>
TOVI_STATUS EraseWithRetries(Erase erase) {
    TOVI_STATUS status = TOVI_SUCCESS;
    // Up to ten complete erases, ending at the first success. After ten failures the status of the
    // last one is returned and a single line is logged, not one per attempt.
    for (UINT32 attempt = 0; attempt < kEraseAttempts; ++attempt) {
        status = erase();
        if (status == TOVI_SUCCESS) return status;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Flash erase error\n");
    return status;
}

// What every write does before its writer: let the erase settle, one dummy read, write enable.
void PrepareWrite(TOVI_ADAPTER_HANDLE Handle) {
    // The caller must pair this with ToviFlashWriteDisable once its writer is done, whether or not
    // the writer succeeded.
    ToviDelayMicroseconds(kSettleBeforeWriteUs);
    UINT8 ignored = 0;
    (void)ToviReadFlash8(Handle, 0, &ignored);
    ToviFlashWriteEnable(Handle);
}

bool InNonPollingGroup(UINT16 FlashId) {
    // Chooses the erase command as well as the writer. An id missing from the table gives false,
    // and the chip is then erased with the six-byte sequence.
    const TOVI_FLASH_WRITE_METHOD_ROW* row = _ToviGetFlashWriteMethod(FlashId);
    return row != nullptr && row->Method == TOVI_FLASH_WRITE_NON_POLLING;
}

// One 256-byte page frame after another over the pins, each waited out on the status register.
template <typename WritePage>
TOVI_STATUS SerialPages(TOVI_ADAPTER_HANDLE Handle, UINT32 Length, UINT32 Offset, TOVI_WRITE_FLASH_CALLBACK Progress,
                        const CHAR* FailureLine, WritePage writePage) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS failed = WriteFailed();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // From here on there must be no return before DisableInterface, or the pins would stay under
    // software control. A page that fails leaves the loop with `break` for this reason.
    toviflash_serial::EnableInterface(*adapter);
    TOVI_STATUS status = TOVI_SUCCESS;
    // The 64-bit counter keeps the loop finite: with a length close to 4 GB, adding 256 to a
    // 32-bit value would wrap to 0 and start again.
    for (UINT64 page = 0; page < Length; page += kSerialPageBytes) {
        const auto i = static_cast<UINT32>(page);
        // The last page may be short: 600 bytes are written as 0-256, 256-512 and 512-600. Pages
        // are counted from Offset, so they line up with the chip's own pages only when Offset is a
        // multiple of 256.
        const auto end = static_cast<UINT32>(std::min<UINT64>(page + kSerialPageBytes, Length));
        ReportEvery(Progress, i, Length);
        // Gets the flash address, then the bounds within the data. `end` is always greater than
        // `i`, so a callback may send the first byte without checking for an empty page.
        writePage(Offset + i, i, end);
        bool ready = false;
        // Waits before the first status read as well, giving the chip time to raise its busy bit.
        // Only the end of the operation is checked; the written bytes are not read back here.
        for (UINT32 poll = 0; poll < kSerialBusyPolls && !ready; ++poll) {
            ToviDelayMicroseconds(kSerialBusyPollUs);
            ready = (_ToviSerialFlashReadStatusRegister(Handle) & kSerialStatusBusy) == 0;
        }
        if (!ready) {
            ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, FailureLine, Offset + i);
            status = failed;
            break;
        }
    }
    toviflash_serial::DisableInterface(*adapter);
    return status;
}

// A mapped access of Value's width, or null when it would leave the mapped flash.
template <typename Value>
void* MappedAt(TOVI_ADAPTER_HANDLE Handle, const TOVI_ADAPTER_STRUCTURE& Adapter, UINT32 ByteIndex) {
    // A null base means the flash is not mapped for this adapter, and the callers answer with an
    // invalid parameter.
    auto* base = static_cast<UINT8*>(Adapter.FlashInfo.MappedFlashAddress);
    if (base == nullptr) return nullptr;
    UINT32 size = 0;
    if (ToviGetFlashSize(Handle, &size) != TOVI_SUCCESS) return nullptr;
    // Added in 64 bits so that an index near 0xFFFFFFFF cannot wrap to a small number. For a flash
    // of 0x10000 bytes the last index allowed for a 32-bit access is 0xFFFC.
    if (UINT64{ByteIndex} + sizeof(Value) > size) return nullptr;
    return base + ByteIndex;
}

template <typename Value, auto Load>
TOVI_STATUS MappedRead(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, Value* Out) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // The handle is judged first, then the pointer, then the range. On each of these failures *Out
    // is left unchanged.
    if (Out == nullptr) return TOVI_INVALID_PARAMETER;
    void* at = MappedAt<Value>(Handle, *adapter, ByteIndex);
    if (at == nullptr) return TOVI_INVALID_PARAMETER;
    *Out = Load(at);
    return TOVI_SUCCESS;
}

template <typename Value, auto Store>
TOVI_STATUS MappedWrite(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, Value In) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    void* at = MappedAt<Value>(Handle, *adapter, ByteIndex);
    if (at == nullptr) return TOVI_INVALID_PARAMETER;
    // The pause comes before the store, so consecutive writes are at least 2 us apart. A refused
    // access returns earlier and costs no wait.
    ToviDelayMicroseconds(kMappedWriteSettleUs);
    Store(at, In);
    return TOVI_SUCCESS;
}

bool HoldsEepromBank(UINT8 FirstByte) {
    // The range 0x40 to 0x7F holds exactly the bytes whose top two bits are 01, so the lower six
    // bits do not matter.
    return FirstByte >= kEepromSignatureFirst && FirstByte <= kEepromSignatureLast;
}

}  // namespace

// ---- methods by chip ------------------------------------------------------------------------

constinit const TOVI_FLASH_WRITE_METHOD_ROW Global_FlashWriteMethods[TOVI_FLASH_WRITE_METHOD_COUNT] = {
    {0x012A, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x2002, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x31B4, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x31B8, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x31B9, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x31BD, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {TOVI_MAKER_PARALLEL_FLASH_128K, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {TOVI_MAKER_PARALLEL_FLASH_256K, TOVI_FLASH_WRITE_NON_POLLING, 0},
    {0x1F03, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F05, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F07, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F13, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F17, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F3D, TOVI_FLASH_WRITE_POLLING, 0},
    {0x2027, TOVI_FLASH_WRITE_POLLING, 0},
    {0xBFB4, TOVI_FLASH_WRITE_POLLING, 0},
    {0xBFD4, TOVI_FLASH_WRITE_POLLING, 0},
    {0xBFD5, TOVI_FLASH_WRITE_POLLING, 0},
    {0xBFD6, TOVI_FLASH_WRITE_POLLING, 0},
    {0xBFD7, TOVI_FLASH_WRITE_POLLING, 0},
    {0x1F35, TOVI_FLASH_WRITE_PAGE, 128},
    {0x1FBA, TOVI_FLASH_WRITE_PAGE, 256},
    {0x1FDC, TOVI_FLASH_WRITE_PAGE, 64},
    {0xBF3D, TOVI_FLASH_WRITE_PAGE, 128},
};

const TOVI_FLASH_WRITE_METHOD_ROW* _ToviGetFlashWriteMethod(UINT16 FlashId) {
    const auto rows = std::span(Global_FlashWriteMethods);
    // The first matching row wins. The returned pointer leads into the constant table, so it stays
    // valid and must not be freed; callers have to handle null for an id that is not listed.
    const auto row = std::ranges::find(rows, FlashId, &TOVI_FLASH_WRITE_METHOD_ROW::FlashId);
    return row == rows.end() ? nullptr : &*row;
}

// ---- whole image and region -----------------------------------------------------------------

TOVI_STATUS ToviGenericWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                       TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS badImage = ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // All checks on the image come before the erase, so a refused image leaves the old contents in
    // place.
    if (Image == nullptr || ImageSize > ImageFlashSize(Handle, *adapter)) return badImage;
    const bool serial = adapter->FlashInfo.SerialFlash == TRUE;
    // A serial flash is erased for the size of the image, a parallel one as a whole. When the
    // erase finally fails, the function returns before writing has been enabled.
    const TOVI_STATUS erased = EraseWithRetries(
        [&] { return serial ? ToviEraseSectorsForImage(Handle, ImageSize) : ToviEraseFlashImage(Handle); });
    if (erased != TOVI_SUCCESS) return erased;
    PrepareWrite(Handle);
    const TOVI_FLASH_WRITE_METHOD_ROW* row = _ToviGetFlashWriteMethod(adapter->FlashInfo.FlashId);
    // An id missing from the table is tried as a serial flash. That writer checks the adapter's
    // flash information itself and answers with an unknown id when the flash is not serial.
    const TOVI_FLASH_WRITE_METHOD method = row != nullptr ? row->Method : TOVI_FLASH_WRITE_VERIFIED_SERIAL;
    TOVI_STATUS status = TOVI_SUCCESS;
    switch (method) {
        case TOVI_FLASH_WRITE_NON_POLLING:
            status = _ToviNonPollingFlashWriteImage(Handle, Image, ImageSize, Progress);
            break;
        case TOVI_FLASH_WRITE_POLLING:
            status = _ToviPollingFlashWriteImage(Handle, Image, ImageSize, Progress);
            break;
        case TOVI_FLASH_WRITE_PAGE:
            status = _ToviPageFlashWriteImage(Handle, Image, ImageSize, Progress);
            break;
        case TOVI_FLASH_WRITE_VERIFIED_SERIAL:
            status = _ToviWriteFlashVerifiedImage(Handle, Image, ImageSize, 0, Progress);
            break;
    }
    // Reached after each of the writers, failed or not, because the switch stores the status
    // instead of returning it.
    ToviFlashWriteDisable(Handle);
    return status;
}

TOVI_STATUS ToviGenericWriteFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, UINT32 RegionOffset,
                                        TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS badIndex = ToviMakeCode(TOVI_ERR_FLASH_BAD_INDEX);
    const TOVI_STATUS badImage = ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // Region writes need a sector erase, so a flash that is not serial is turned away before
    // anything is touched.
    if (flash.SerialFlash != TRUE) return notImplemented;
    const UINT32 size = flash.ActualFlashSize;
    // Must stand before the size check below: `size - RegionOffset` is unsigned and would wrap to
    // a huge number if the offset were larger. An offset equal to the size passes, but leaves room
    // for no byte.
    if (RegionOffset > size) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Incorrect Region Offset 0x%X\n", RegionOffset);
        return badIndex;
    }
    if (Image == nullptr || ImageSize > size - RegionOffset) return badImage;
    // The small sector size is preferred because it allows finer offsets; the large one is used
    // when the chip has no small sectors. Zero in both means there is no sector erase.
    const UINT32 sectorSize = flash.FlashChipInfo.SmallSectorSize != 0 ? flash.FlashChipInfo.SmallSectorSize
                                                                       : flash.FlashChipInfo.LargeSectorSize;
    // The erase works on whole sectors, so an offset inside one would destroy data in front of the
    // region. With 0x1000 sectors, 0x1800 leaves 0x800 and is refused. The zero test comes first
    // because % by zero is undefined.
    if (sectorSize != 0 && RegionOffset % sectorSize != 0) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH,
                             "Flash region offset does not align to Flash sector size.  Sector size = 0x%X and "
                             "requested Region Offset = 0x%X\n",
                             sectorSize, RegionOffset);
        return badIndex;
    }
    // Without a sector size, offset 0 is the only one still accepted.
    if (sectorSize == 0 && RegionOffset != 0) {
        ToviMaskedDebugPrint(
            TOVI_DEBUG_FLASH,
            "Flash sector erase not supported on this hardware.  Unable to program flash at region offset 0x%X\n",
            RegionOffset);
        return badIndex;
    }
    const TOVI_STATUS erased =
        EraseWithRetries([&] { return ToviEraseFlashSectorRange(Handle, RegionOffset, ImageSize); });
    if (erased != TOVI_SUCCESS) return erased;
    PrepareWrite(Handle);
    // Called directly rather than through the method table, since the flash is known to be serial
    // at this point.
    const TOVI_STATUS status = _ToviWriteFlashVerifiedImage(Handle, Image, ImageSize, RegionOffset, Progress);
    ToviFlashWriteDisable(Handle);
    return status;
}

// ---- serial writers -------------------------------------------------------------------------

TOVI_STATUS _ToviWriteFlashVerifiedImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                         TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS unknown = ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    // Starts out zeroed. If the call below fills nothing in, SerialFlash is not TRUE and the
    // answer is an unknown flash id.
    TOVI_FLASH_INFORMATION flash{};
    (void)ToviGetFlashInfoStructure(Handle, &flash);
    if (flash.SerialFlash != TRUE) return unknown;
    // The byte-wise writer is tried first, but only when the whole range lies in the usable part
    // of the flash. If it is skipped or fails, the chip's strategy picks a page writer over the
    // pins, which sends the data again from the beginning; progress then restarts at 0 as well.
    if (UINT64{Offset} + Length <= flash.UsableFlashSize &&
        _ToviSerialFlashUsingBarsWriteImage(Handle, Data, Length, Offset, Progress) == TOVI_SUCCESS) {
        return TOVI_SUCCESS;
    }
    switch (flash.FlashChipInfo.Strategy) {
        case TOVI_FLASH_ATMEL_STRATEGY:
            return _ToviAtmelSerialFlashWriteImage(Handle, Data, Length, Offset, Progress);
        case TOVI_FLASH_SST_STRATEGY:
            return _ToviSstSerialFlashWriteImage(Handle, Data, Length, Offset, Progress);
        default:
            return unknown;
    }
}

TOVI_STATUS _ToviSerialFlashUsingBarsWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                                TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS failed = WriteFailed();
    // An empty write succeeds even with null data, so this test has to stay ahead of the pointer
    // check.
    if (Length == 0) return TOVI_SUCCESS;
    if (Data == nullptr) return TOVI_INVALID_PARAMETER;
    const std::optional<UINT32> stuck =
        ProgramEachByte(Handle, std::span(Data, Length), Offset, Progress, kSerialRetryUs, [&](UINT32 At, UINT8 Value) {
            ToviFlashWriteEnable(Handle);
            ToviWriteFlash8(Handle, At, Value);
            ToviDelayMicroseconds(kSerialByteSettleUs);
            ToviFlashWriteDisable(Handle);
        });
    if (!stuck) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "_ToviSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                         *stuck);
    return failed;
}

TOVI_STATUS _ToviAtmelSerialFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                            TOVI_WRITE_FLASH_CALLBACK Progress) {
    if (Data == nullptr && Length != 0) return TOVI_INVALID_PARAMETER;
    return SerialPages(Handle, Length, Offset, Progress,
                       "_ToviAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                       [&](UINT32 Address, UINT32 First, UINT32 End) {
                           // The write enable has to be complete before the chip is selected,
                           // because it is a command of its own.
                           _ToviSerialFlashWriteEnable(Handle);
                           _ToviSerialFlashSetCS(Handle, FALSE);
                           // The first call sends the address along with the first byte, and the
                           // rest follow without one. Chip select must stay low through the entire
                           // page; raising it is what ends the frame and starts the programming
                           // that SerialPages then waits for.
                           _ToviAtmelSerialWriteFlashFirst8(Handle, Address, Data[First]);
                           for (UINT32 i = First + 1; i < End; ++i) _ToviAtmelSerialWriteFlashNext8(Handle, Data[i]);
                           _ToviSerialFlashSetCS(Handle, TRUE);
                       });
}

TOVI_STATUS _ToviSstSerialFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Data, UINT32 Length, UINT32 Offset,
                                          TOVI_WRITE_FLASH_CALLBACK Progress) {
    if (Data == nullptr && Length != 0) return TOVI_INVALID_PARAMETER;
    return SerialPages(Handle, Length, Offset, Progress,
                       "_ToviSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                       [&](UINT32 Address, UINT32 First, UINT32 End) {
                           // Unlike the Atmel frame, chip select is not driven from here. The
                           // address again goes out with the first byte, and the loop continues at
                           // the second.
                           _ToviSerialFlashWriteEnable(Handle);
                           _ToviSstSerialWriteFlashFirst8(Handle, Address, Data[First]);
                           for (UINT32 i = First + 1; i < End; ++i) _ToviSstSerialWriteFlashNext8(Handle, Data[i]);
                           // Ends the auto-increment mode.
                           _ToviSerialFlashWriteDisable(Handle);
                       });
}

// ---- parallel writers -----------------------------------------------------------------------

TOVI_STATUS _ToviNonPollingFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                           TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS failed = WriteFailed();
    if (ImageSize == 0) return TOVI_SUCCESS;
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    const std::optional<UINT32> stuck =
        ProgramEachByte(Handle, std::span(Image, ImageSize), 0, Progress, 0, [&](UINT32 At, UINT8 Value) {
            // Two-step programming: the command is written at address 0, then the value at its own
            // address. The verify command must follow before the read-back, since these chips
            // answer a read according to the last command given.
            ToviWriteFlash8(Handle, 0, kProgramCommand);
            ToviWriteFlash8(Handle, At, Value);
            ToviDelayMicroseconds(kProgramSettleUs);
            ToviWriteFlash8(Handle, 0, kVerifyCommand);
            ToviDelayMicroseconds(kVerifySettleUs);
        });
    return stuck ? failed : TOVI_SUCCESS;
}

TOVI_STATUS _ToviPollingFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS failed = WriteFailed();
    if (Image == nullptr && ImageSize != 0) return TOVI_INVALID_PARAMETER;
    UINT8 ignored = 0;
    for (UINT32 i = 0; i < ImageSize; ++i) {
        ReportEvery(Progress, i, ImageSize);
        // The chip was erased before, so a 0xFF byte is already in place; skipping it saves a full
        // programming cycle. It is not read back either, so this writer relies on a successful
        // erase.
        if (Image[i] == kErased) continue;
        ParallelSequence(Handle, 0xA0);
        ToviWriteFlash8(Handle, i, Image[i]);
        ToviDelayMicroseconds(kPollingSettleUs);
        // Running out of tries is not an error in itself. The read-back below decides, so a byte
        // that was programmed correctly passes even if bit 6 never settled.
        for (UINT32 attempt = 0; attempt < kPollingToggleTries; ++attempt) {
            if (_ToviFlashWaitBit6Toggle(Handle) == TOVI_SUCCESS) break;
            ToviDelayMicroseconds(kPollingSettleUs);
        }
        bool written = false;
        // Reads up to 25 times, 50 us apart, without programming again. One byte that does not
        // match ends the whole write.
        for (UINT32 read = 0; read < kPollingReadBacks && !written; ++read) {
            written = ReadByte(Handle, i, Image[i]) == Image[i];
            if (!written) ToviDelayMicroseconds(kPollingSettleUs);
        }
        if (!written) {
            (void)ToviReadFlash8(Handle, 0, &ignored);
            return failed;
        }
    }
    // The loop's own reports stop short of 100, so the end is announced here. An image of size 0
    // gets this report too.
    Report(Progress, 100, 100);
    (void)ToviReadFlash8(Handle, 0, &ignored);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviPageFlashWriteImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                     TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS failed = WriteFailed();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (Image == nullptr && ImageSize != 0) return TOVI_INVALID_PARAMETER;
    const TOVI_FLASH_WRITE_METHOD_ROW* row = _ToviGetFlashWriteMethod(adapter->FlashInfo.FlashId);
    // A part outside the table gets the common page size rather than a loop that never advances.
    const UINT32 pageSize = row != nullptr && row->PageSize != 0 ? row->PageSize : 128;
    // Counted in 64 bits for the same reason as in SerialPages: the last step must not wrap past
    // the end of the image.
    for (UINT64 page = 0; page < ImageSize; page += pageSize) {
        const auto first = static_cast<UINT32>(page);
        const auto end = static_cast<UINT32>(std::min<UINT64>(page + pageSize, ImageSize));
        ReportEvery(Progress, first, ImageSize);
        // One unlock serves the whole page. The bytes then have to follow without a pause, because
        // the chip begins programming by itself when no further byte arrives in time.
        ParallelSequence(Handle, 0xA0);
        ToviDelayMicroseconds(kPageCommandSettleUs);
        for (UINT32 i = first; i < end; ++i) ToviWriteFlash8(Handle, i, Image[i]);
        ToviDelayMicroseconds(kPageSettleUs);
        // There is no extra delay between tries because the wait has its own. If it never
        // succeeds, the verification below still gives the verdict.
        for (UINT32 attempt = 0; attempt < kPageToggleTries; ++attempt) {
            if (_ToviFlashWaitBit6Toggle(Handle) == TOVI_SUCCESS) break;
        }
        bool verified = false;
        // Each pass compares the page from its first byte and stops at the first difference. Up to
        // ten passes allow for a chip that is still finishing; the page is not programmed again.
        for (UINT32 pass = 0; pass < kPageVerifyPasses && !verified; ++pass) {
            verified = true;
            for (UINT32 i = first; i < end && verified; ++i) verified = ReadByte(Handle, i, Image[i]) == Image[i];
        }
        if (!verified) return failed;
    }
    return TOVI_SUCCESS;
}

// ---- shared image ---------------------------------------------------------------------------

TOVI_STATUS ToviGenericWriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                             TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS badImage = ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    const TOVI_STATUS badEeprom = ToviMakeCode(TOVI_ERR_EEPROM_BAD_IMAGE);
    const TOVI_STATUS noMemory = ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering ToviGenericWriteSharedFlashImage. \n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_EEPROM_INFORMATION* eeprom = ToviGetEepromInfo(Handle);
    // Only an adapter known to have a real EEPROM is refused. Missing EEPROM information does not
    // stop the write.
    if (eeprom != nullptr && eeprom->Type != TOVI_EEPROM_EMULATED) return notImplemented;
    if (ImageSize < kSharedImageMinimum || ImageSize > ImageFlashSize(Handle, *adapter)) return badImage;

    const std::span<UINT8> image(Image, ImageSize);
    UINT32 bankStart = 0;
    // The first bank is preferred when both carry the signature. If neither does, the image is
    // refused with an EEPROM error before anything has been written.
    if (HoldsEepromBank(image[0])) {
        bankStart = 0;
    } else if (HoldsEepromBank(image[kEepromBankBytes])) {
        bankStart = kEepromBankBytes;
    } else {
        return badEeprom;
    }
    tovi_heap::Array<UINT16> eepromWords = tovi_heap::AllocateArray<UINT16>(kEepromBankWords);
    // With an odd image size the last byte belongs to no word; it takes no part in the checksum
    // update but is still written with the flash part.
    const UINT32 imageWords = ImageSize / 2;
    tovi_heap::Array<UINT16> words = tovi_heap::AllocateArray<UINT16>(imageWords);
    // Both arrays are checked together, before the image or the device has been changed; whichever
    // one was obtained is released when its owner goes out of scope.
    if (eepromWords == nullptr || words == nullptr) return noMemory;
    // The bank is copied before the checksums are updated, so the EEPROM later receives these
    // words as they stood in the image passed in.
    for (UINT32 word = 0; word < kEepromBankWords; ++word)
        eepromWords[word] = le::Read16(image, bankStart + 2 * word).value_or(0);
    for (UINT32 word = 0; word < imageWords; ++word) words[word] = le::Read16(image, 2 * word).value_or(0);
    // Works on a copy. If the update fails, neither the caller's image nor the device has changed.
    const TOVI_STATUS updated = ToviUpdateManageabilityCrcs(Handle, words.get(), imageWords);
    if (updated != TOVI_SUCCESS) return updated;
    // Writes the updated words back into the caller's own buffer. The flash part is sent from that
    // buffer, so without this step the new checksums would not reach the flash; the caller should
    // expect its image to differ afterwards.
    for (UINT32 word = 0; word < imageWords; ++word) le::Write16(image, 2 * word, words[word]);

    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Writing Flash portion of shared flash image.\n");
    // A flash part that did not write is answered; its EEPROM part is then left as it was.
    const TOVI_STATUS written = ToviWriteFlashRegion(Handle, Image + kEepromPartBytes, ImageSize - kEepromPartBytes,
                                                     kEepromPartBytes, Progress);
    if (written != TOVI_SUCCESS) return written;
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH | TOVI_DEBUG_EEPROM, "Writing EEPROM portion of shared flash image.\n");
    return ToviWriteSharedEepromImage(Handle, eepromWords.get(), kEepromBankWords, FALSE, TRUE, nullptr);
}

// ---- whole erase ----------------------------------------------------------------------------

TOVI_STATUS ToviGenericEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // A flash that already reads 0xFF throughout is not erased again, which saves the time and the
    // wear.
    if (_ToviCheckFlashFilled(Handle) == FALSE) return TOVI_SUCCESS;
    return InNonPollingGroup(adapter->FlashInfo.FlashId) ? _ToviTwoByteCommandErase(Handle)
                                                         : _ToviSixByteCommandErase(Handle);
}

TOVI_STATUS _ToviSixByteCommandErase(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS failed = WriteFailed();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    ToviFlashWriteEnable(Handle);
    // Together these are the six writes AA, 55, 80, AA, 55, 10 of the standard chip erase. The
    // first half only prepares the chip; the second starts the erase.
    ParallelSequence(Handle, 0x80);
    ParallelSequence(Handle, 0x10);
    // Each poll waits 50 us and then runs a full toggle wait, so a chip that never settles takes
    // far longer than the 5 s the two constants alone suggest: about 10 ms more for each of the
    // 100000 polls.
    for (UINT32 poll = 0; poll < kSixCommandPolls; ++poll) {
        ToviDelayMicroseconds(kSixCommandPollUs);
        if (_ToviFlashWaitBit6Toggle(Handle) == TOVI_SUCCESS) {
            ToviFlashWriteDisable(Handle);
            return TOVI_SUCCESS;
        }
    }
    ToviFlashWriteDisable(Handle);
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Flash polling didnt work. Checking flash manually\n");
    // The toggle bit is not the final word: if each byte reads 0xFF, the erase counts as
    // successful after all. A byte that cannot be read counts as not erased, since ReadByte then
    // returns 0x00.
    for (UINT32 i = 0; i < adapter->FlashInfo.UsableFlashSize; ++i) {
        const UINT8 value = ReadByte(Handle, i, kErased);
        if (value != kErased) {
            ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Byte %d did not erase. Contains: %02x\n", static_cast<int>(i),
                                 value);
            return failed;
        }
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTwoByteCommandErase(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS ioFailure = ToviMakeCode(TOVI_ERR_IO_FAILURE);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    ToviFlashWriteEnable(Handle);
    // Starts as a failure so that the loop is entered; each pass then assumes success until a byte
    // proves otherwise.
    TOVI_STATUS status = ioFailure;
    for (UINT32 pass = 0; pass < kTwoCommandPasses && status != TOVI_SUCCESS; ++pass) {
        // The command has to be written twice in a row to start the erase. The fixed 20 ms
        // replaces polling, as this path does not use bit 6.
        ToviWriteFlash8(Handle, 0, kEraseCommand);
        ToviWriteFlash8(Handle, 0, kEraseCommand);
        ToviDelayMilliseconds(kTwoCommandEraseMs);
        status = TOVI_SUCCESS;
        for (UINT32 i = 0; i < adapter->FlashInfo.UsableFlashSize && status == TOVI_SUCCESS; ++i) {
            // The verify command is written at the address of the byte about to be read and must
            // be repeated for each byte. The first byte that is not 0xFF ends the pass, and the
            // next pass erases and checks from the start again.
            ToviWriteFlash8(Handle, i, kEraseVerifyCommand);
            ToviDelayMicroseconds(kEraseVerifySettleUs);
            if (ReadByte(Handle, i, kErased) != kErased) status = ioFailure;
        }
    }
    ToviFlashWriteDisable(Handle);
    return status;
}

BOOLEAN _ToviCheckFlashFilled(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Doubt is answered with TRUE: an invalid handle or a failed read counts as filled, so the
    // flash is never taken for blank without proof.
    if (adapter == nullptr) return TRUE;
    for (UINT32 i = 0; i < adapter->FlashInfo.UsableFlashSize; ++i) {
        if (ReadByte(Handle, i, kErased) != kErased) return TRUE;
    }
    return FALSE;
}

TOVI_STATUS _ToviFlashWaitBit6Toggle(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS failed = WriteFailed();
    for (UINT32 round = 0; round < kToggleRounds; ++round) {
        UINT8 first = 0;
        UINT8 second = 0;
        (void)ToviReadFlash8(Handle, 0, &first);
        (void)ToviReadFlash8(Handle, 0, &second);
        // Two reads in a row with the same bit 6 mean the operation has ended. 0x40 followed by
        // 0x00 differ in that bit and mean busy; 0x40 followed by 0x41 agree and mean done,
        // whatever the other bits do.
        if (((first ^ second) & kBit6) == 0) return TOVI_SUCCESS;
        ToviDelayMicroseconds(kToggleWaitUs);
    }
    return failed;
}

TOVI_STATUS _ToviGenericEraseFlashRegion(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return ToviMakeCode(TOVI_ERR_TIMEOUT);
}

// ---- verification ---------------------------------------------------------------------------

TOVI_STATUS _ToviVerifyFlash(TOVI_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer, UINT32 BufferSize,
                             UINT32* FailOffset, TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_STATUS tooSmall = ToviMakeCode(TOVI_ERR_FLASH_TOO_SMALL);
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS readFailed = ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (Buffer == nullptr && BufferSize != 0) return TOVI_INVALID_PARAMETER;
    UINT32 flashSize = 0;
    if (ToviGetFlashSize(Handle, &flashSize) != TOVI_SUCCESS) flashSize = 0;
    // Compares the buffer with the flash alone; the start offset is added further down. An unknown
    // flash size counts as 0, so any data at all is then too large.
    if (flashSize < BufferSize) return tooSmall;
    UINT32 base = 0;
    // Some adapters shift the start of verification by an offset of their own. A slot that is not
    // implemented means no shift, while other failures are returned instead of verifying at the
    // wrong place.
    const TOVI_STATUS baseStatus =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashVerifyStartOffset>(*adapter, Handle, &base);
    if (baseStatus == notImplemented) {
        base = 0;
    } else if (baseStatus != TOVI_SUCCESS) {
        return baseStatus;
    }
    // Added in 64 bits, so a large base and offset cannot wrap round and pass the range check that
    // follows.
    const UINT64 start = UINT64{base} + StartingOffset;
    if (start + BufferSize > flashSize) return tooSmall;
    for (UINT32 i = 0; i < BufferSize; ++i) {
        // 2500 bytes give reports of 0, 40 and 80. There is no closing 100; the returned status
        // marks the end.
        if (i % kVerifyProgressStep == 0) Report(DisplayPercent, i, BufferSize);
        UINT8 value = 0;
        const bool read = ToviReadFlash8(Handle, static_cast<UINT32>(start + i), &value) == TOVI_SUCCESS;
        if (!read || value != Buffer[i]) {
            // The offset reported counts from the start of the buffer, not of the flash. To find
            // the flash address, the caller adds its starting offset and the adapter's base.
            if (FailOffset != nullptr) *FailOffset = i;
            // A byte that differs and a byte that could not be read are told apart by the status;
            // FailOffset is set in both cases.
            return read ? kVerifyMismatch : readFailed;
        }
    }
    return TOVI_SUCCESS;
}

// ---- memory-mapped access -------------------------------------------------------------------

TOVI_STATUS ToviMemReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
    // The register read function is passed as a template argument, so the width of the access
    // follows from the value type and the checks are shared by the three widths.
    return MappedRead<UINT8, ToviReadRegister8>(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviMemReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
    return MappedRead<UINT16, ToviReadRegister16>(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviMemReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
    // ByteIndex counts bytes at every width: the second 32-bit word is at index 4, not 1.
    return MappedRead<UINT32, ToviReadRegister32>(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviMemWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value) {
    // Stores straight into the mapped flash. No unlock sequence, write enable or read-back is done
    // here; code that programs a chip has to supply these itself.
    return MappedWrite<UINT8, ToviWriteRegister8>(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviMemWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value) {
    return MappedWrite<UINT16, ToviWriteRegister16>(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviMemWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value) {
    return MappedWrite<UINT32, ToviWriteRegister32>(Handle, ByteIndex, Value);
}
