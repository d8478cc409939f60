// The vz126 flash: its function table by programming mode, the module layout located by NVM pointer words (on
// the device and in an image), module reads, ownership, the protected firmware area, the whole-flash erase and
// the whole-image writes.
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kEecd = 0x0010;
// Set, it puts the active shadow RAM bank at 0x1000; clear, at 0.
constexpr UINT32 kEecdActiveBank = 1u << 25;
constexpr UINT32 kFla = 0x001C;
// The size field is three bits wide, so the exponent read by _ToviVz126GetSecuredFlashId runs from
// 0 to 7 and the size from 0x10000 to 0x800000 bytes.
constexpr UINT32 kFlaSizeShift = 17;
constexpr UINT32 kFlaSizeMask = 0x7;
constexpr UINT32 kFirmwareStatus = 0x05B54;
constexpr UINT32 kFirmwareValid = 1u << 15;
constexpr UINT32 kEraseRetryRegister = 0x12044;
constexpr UINT32 kEraseRetryClear = 1u << 19;

// Word 0 is handed out as the shadow RAM's pointer word, but the offset functions here do not
// decode it: they take the bank from the EECD register or from the signature bytes of an image.
constexpr UINT32 kShadowRamPointerWord = 0x00;
constexpr UINT32 kFirmwarePointerWord = 0x10;
constexpr UINT32 kFreeAreaPointerWord = 0x40;
constexpr UINT32 kFreeAreaSizeWord = 0x41;
constexpr UINT32 kChecksumWord = 0x3F;
// Words 0x00 through 0x3F, the checksum word included, must add up to this value modulo 0x10000.
constexpr UINT16 kChecksumTarget = 0xBABA;

// With this bit set the low 15 bits count 4 KB blocks; with it clear the word is a plain byte
// offset.
constexpr UINT16 kPointerInBlocks = 0x8000;
constexpr UINT16 kPointerBlockMask = 0x7FFF;
constexpr UINT32 kBlockShift = 12;
constexpr UINT16 kEmptyPointer = 0x0000;
constexpr UINT16 kCorruptPointer = 0xFFFF;
// Word 0x10 of an image whose firmware starts right after the shadow RAM banks: no option ROM.
constexpr UINT16 kFirmwareRightAfterBanks = 0x8002;

constexpr UINT32 kBankBytes = 0x1000;
constexpr UINT32 kBanksBytes = 0x2000;
constexpr UINT32 kOptionRomOffset = 0x2000;
// The limit is strict: a flash of exactly 0x100000 bytes counts as having no option ROM area.
constexpr UINT32 kOptionRomNeedsMoreThan = 0x100000;
constexpr UINT32 kFlaSizeUnit = 0x10000;
// Image byte 0x25 (the high byte of word 0x12) of a valid bank has bits 7:6 = 01.
constexpr UINT32 kBankSignatureByte = 0x25;
constexpr UINT8 kBankSignatureMask = 0xC0;
constexpr UINT8 kBankSignatureValid = 0x40;

// A failed acquire waits after every attempt, the last one included, so giving up takes at least
// 10 x 800 ms = 8 seconds.
constexpr UINT32 kOwnershipTries = 10;
constexpr UINT32 kOwnershipRetryMs = 800;
constexpr size_t kMacBytes = 6;
// Words 0x00 to 0x3F make (0x3F + 1) * 2 = 128 bytes, the shortest image whose checksum can be
// made.
constexpr UINT32 kChecksummedImageBytes = (kChecksumWord + 1) * 2;

TOVI_STATUS Code(const TOVI_CODE& code) {
    return ToviMakeCode(code);
}

// The offset functions call this first. Once shadow RAM and option ROM have been handled as well,
// just the firmware and the free area are left, and both have a pointer word.
bool KnownModule(TOVI_FLASH_MODULES Module) {
    return Module == TOVI_FLASH_MODULE_SHADOW_RAM || Module == TOVI_FLASH_MODULE_OPTION_ROM ||
           Module == TOVI_FLASH_MODULE_EMP_IMAGE || Module == TOVI_FLASH_MODULE_FREE_AREA_1;
}

bool EmptyOrCorrupt(UINT16 Pointer) {
    return Pointer == kEmptyPointer || Pointer == kCorruptPointer;
}

std::span<const UINT8> Bytes(const UINT8* Buffer, UINT32 Size) {
    return {Buffer, Size};
}

// The image's word, or none when the image does not hold it.
std::optional<UINT16> ImageWord(std::span<const UINT8> Image, UINT32 Word) {
    // Words are counted from the start of the image, so word 0x10 is read from byte 0x20.
    return le::Read16(Image, size_t{Word} * 2);
}

// A failed size query gives false too, so callers treat a flash of unknown size as too small for
// an option ROM.
bool FlashLargerThan(TOVI_ADAPTER_HANDLE Handle, UINT32 Bytes) {
    UINT32 size = 0;
    return ToviGetFlashSize(Handle, &size) == TOVI_SUCCESS && size > Bytes;
}

// The option ROM area between the banks and the first of the firmware and the free area.
TOVI_STATUS OptionRomSize(std::optional<UINT16> Firmware, std::optional<UINT16> FreeArea, UINT32* Size) {
    // A pointer that decodes to less than 0x2000 is refused because the subtraction below is
    // unsigned and would wrap to a huge size. Exactly 0x2000 passes and gives a size of 0.
    const bool firmwareBad =
        !Firmware || EmptyOrCorrupt(*Firmware) || _ToviVz126FlashPointerToOffset(*Firmware) < kOptionRomOffset;
    const bool freeAreaBad =
        !FreeArea || EmptyOrCorrupt(*FreeArea) || _ToviVz126FlashPointerToOffset(*FreeArea) < kOptionRomOffset;
    if (firmwareBad) ToviMaskedDebugPrint(kTrace, "Could not read correct FW pointer!");
    if (freeAreaBad) ToviMaskedDebugPrint(kTrace, "Could not read correct Free Area pointer!");
    // Both pointers must be good, since the nearer one ends the area. Firmware 0x8010 (0x10000)
    // and free area 0x8040 (0x40000) give 0x10000 - 0x2000 = 0xE000 bytes.
    if (firmwareBad || freeAreaBad) return Code(TOVI_ERR_SHADOW_RAM_POINTERS_CORRUPTED);
    *Size = std::min(_ToviVz126FlashPointerToOffset(*Firmware), _ToviVz126FlashPointerToOffset(*FreeArea)) -
            kOptionRomOffset;
    return TOVI_SUCCESS;
}

// Converts a count of 4 KB blocks to bytes: 0x0020 becomes 0x20000. The largest count accepted,
// 0xFFFE, becomes 0xFFFE000, which still fits in 32 bits. Corrupted is the text traced when the
// word is empty or all ones.
TOVI_STATUS FreeAreaSize(UINT16 Blocks, const char* Corrupted, UINT32* Size) {
    if (EmptyOrCorrupt(Blocks)) {
        ToviMaskedDebugPrint(kTrace, "%s", Corrupted);
        return Code(TOVI_ERR_SHADOW_RAM_POINTERS_CORRUPTED);
    }
    *Size = UINT32{Blocks} << kBlockShift;
    return TOVI_SUCCESS;
}

// The read status is dropped here, so a failed NVM read reaches OptionRomSize as a missing pointer
// and is reported as corrupted shadow RAM pointers.
std::optional<UINT16> DeviceWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Word) {
    UINT16 value = 0;
    if (ToviReadEeprom16(Handle, Word, &value) != TOVI_SUCCESS) return std::nullopt;
    return value;
}

// The bank of an image whose signature byte marks it valid.
std::optional<UINT32> ImageBank(std::span<const UINT8> Image) {
    // Bank 0 is tried first and wins when both banks carry the signature. The bytes looked at are
    // 0x25 and 0x1025.
    for (const UINT32 bank : {UINT32{0}, kBankBytes}) {
        const size_t at = size_t{bank} + kBankSignatureByte;
        // The bounds test comes first so that a short image skips the bank instead of being read
        // past its end. A byte of 0x7F masks to 0x40 and is valid; an erased 0xFF masks to 0xC0
        // and is not.
        if (at < Image.size() && (Image[at] & kBankSignatureMask) == kBankSignatureValid) return bank;
    }
    return std::nullopt;
}

bool AllBytesAre(std::span<const UINT8> Bytes, UINT8 Value) {
    return std::all_of(Bytes.begin(), Bytes.end(), [Value](UINT8 b) { return b == Value; });
}

// Read ownership for a module read, given back however the read ends.
class ReadOwnership {
public:
    explicit ReadOwnership(TOVI_ADAPTER_HANDLE Handle)
        : handle_(Handle), status_(ToviAcquireFlashOwnership(Handle, FALSE)) {}
    ~ReadOwnership() {
        // Ownership that was not obtained must not be given back, so the destructor looks at the
        // status of the acquire.
        if (status_ == TOVI_SUCCESS) (void)ToviReleaseFlashOwnership(handle_);
    }
    // A copy would release the same ownership a second time when it is destroyed.
    ReadOwnership(const ReadOwnership&) = delete;
    ReadOwnership& operator=(const ReadOwnership&) = delete;
    TOVI_STATUS Status() const { return status_; }

private:
    TOVI_ADAPTER_HANDLE handle_;
    TOVI_STATUS status_;
};

// Fills Out from consecutive flash addresses. If a read fails, the bytes already stored stay in
// Out and the rest keep what the caller put there.
TOVI_STATUS ReadModuleBytes(TOVI_ADAPTER_HANDLE Handle, UINT32 FlashOffset, std::span<UINT8> Out) {
    size_t done = 0;
    // Whole 32-bit reads go first and are stored in little-endian order whatever the host's own
    // order is. Ten bytes take two such reads, at 0 and 4, and leave bytes 8 and 9 to the loop
    // below.
    for (; Out.size() - done >= 4; done += 4) {
        UINT32 value = 0;
        if (ToviReadFlash32(Handle, FlashOffset + static_cast<UINT32>(done), &value) != TOVI_SUCCESS) {
            return Code(TOVI_ERR_FLASH_READ_FAILED);
        }
        (void)le::Write32(Out, done, value);
    }
    for (; done < Out.size(); ++done) {
        if (ToviReadFlash8(Handle, FlashOffset + static_cast<UINT32>(done), &Out[done]) != TOVI_SUCCESS) {
            return Code(TOVI_ERR_FLASH_READ_FAILED);
        }
    }
    return TOVI_SUCCESS;
}

// Passes the status through unchanged. Callers run their body as a lambda and hand over its
// result, so every early return is traced in one place.
TOVI_STATUS Failed(const char* Routine, TOVI_STATUS Status) {
    if (Status != TOVI_SUCCESS) ToviMaskedDebugPrint(kTrace, "Error: %s returned %x", Routine, Status);
    return Status;
}

}  // namespace

// 0x8002 has the block bit set and gives 2 << 12 = 0x2000, while 0x2000 has it clear and is
// returned as it is. 0xFFFF would decode to 0x7FFF000, so callers must refuse that value before
// they convert.
UINT32 _ToviVz126FlashPointerToOffset(UINT16 Pointer) {
    return (Pointer & kPointerInBlocks) != 0 ? UINT32{static_cast<UINT16>(Pointer & kPointerBlockMask)} << kBlockShift
                                             : Pointer;
}

// ---- module layout ------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz126GetFlashModulePointer(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module, UINT8* Word) {
    if (Word == nullptr) return TOVI_INVALID_PARAMETER;
    switch (Module) {
        case TOVI_FLASH_MODULE_SHADOW_RAM:
            *Word = kShadowRamPointerWord;
            return TOVI_SUCCESS;
        case TOVI_FLASH_MODULE_EMP_IMAGE:
            *Word = kFirmwarePointerWord;
            return TOVI_SUCCESS;
        case TOVI_FLASH_MODULE_FREE_AREA_1:
            *Word = kFreeAreaPointerWord;
            return TOVI_SUCCESS;
        // The option ROM ends up here: it has no pointer word, because its offset is the fixed
        // 0x2000.
        default:
            return TOVI_INVALID_PARAMETER;
    }
}

BOOLEAN _ToviVz126IsFlashModuleSupported(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module) {
    if (Module == TOVI_FLASH_MODULE_SHADOW_RAM || Module == TOVI_FLASH_MODULE_EMP_IMAGE ||
        Module == TOVI_FLASH_MODULE_FREE_AREA_1) {
        return TRUE;
    }
    // The option ROM is the one module whose support depends on the device: it needs a flash
    // larger than 0x100000 bytes.
    if (Module == TOVI_FLASH_MODULE_OPTION_ROM && FlashLargerThan(Handle, kOptionRomNeedsMoreThan)) return TRUE;
    ToviMaskedDebugPrint(kTrace, "Flash module not supported: %d", static_cast<int>(Module));
    return FALSE;
}

// Sizes come from the device's NVM words, except for the shadow RAM, whose size is that of one
// bank and not of the pair.
TOVI_STATUS _ToviVz126GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize) {
    if (ModuleSize == nullptr) return TOVI_INVALID_PARAMETER;
    switch (Module) {
        case TOVI_FLASH_MODULE_SHADOW_RAM:
            *ModuleSize = kBankBytes;
            return TOVI_SUCCESS;
        case TOVI_FLASH_MODULE_OPTION_ROM:
            // The option ROM has no size word of its own; its size is the gap from 0x2000 to
            // whichever of the firmware and the free area comes first.
            return OptionRomSize(DeviceWord(Handle, kFirmwarePointerWord), DeviceWord(Handle, kFreeAreaPointerWord),
                                 ModuleSize);
        case TOVI_FLASH_MODULE_EMP_IMAGE:
        // The firmware and the free area share one size word, 0x41, so both modules report the
        // same size.
        case TOVI_FLASH_MODULE_FREE_AREA_1: {
            UINT16 blocks = 0;
            if (const TOVI_STATUS status = ToviReadEeprom16(Handle, kFreeAreaSizeWord, &blocks);
                status != TOVI_SUCCESS) {
                return status;
            }
            return FreeAreaSize(blocks, "Shadow RAM FPA size corrupted!", ModuleSize);
        }
        default:
            return TOVI_INVALID_PARAMETER;
    }
}

// Applies the rules of _ToviVz126GetFlashModuleSize to the words of an image instead of the
// device's; the handle is not used.
TOVI_STATUS _ToviVz126GetFlashModuleSizeFromBuffer(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                                   UINT32 BufferSize, UINT32* ModuleSize) {
    if (Buffer == nullptr || ModuleSize == nullptr) return TOVI_INVALID_PARAMETER;
    const std::span<const UINT8> image = Bytes(Buffer, BufferSize);
    switch (Module) {
        case TOVI_FLASH_MODULE_SHADOW_RAM:
            *ModuleSize = kBankBytes;
            return TOVI_SUCCESS;
        case TOVI_FLASH_MODULE_OPTION_ROM: {
            const std::optional<UINT16> firmware = ImageWord(image, kFirmwarePointerWord);
            const std::optional<UINT16> freeArea = ImageWord(image, kFreeAreaPointerWord);
            // An image too short to hold a pointer word is a bad image. That is kept apart from a
            // word that is present but unusable, which OptionRomSize reports as corrupted
            // pointers.
            if (!firmware || !freeArea) return Code(TOVI_ERR_FLASH_BAD_IMAGE);
            return OptionRomSize(firmware, freeArea, ModuleSize);
        }
        case TOVI_FLASH_MODULE_EMP_IMAGE:
        case TOVI_FLASH_MODULE_FREE_AREA_1: {
            const std::optional<UINT16> blocks = ImageWord(image, kFreeAreaSizeWord);
            if (!blocks) return Code(TOVI_ERR_FLASH_BAD_IMAGE);
            return FreeAreaSize(*blocks, "Shadow RAM FPA size offset corrupted!", ModuleSize);
        }
        default:
            return TOVI_INVALID_PARAMETER;
    }
}

TOVI_STATUS _ToviVz126GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* Offset) {
    if (Offset == nullptr || !KnownModule(Module)) return TOVI_INVALID_PARAMETER;
    // The device keeps two banks and the register tells which is in use: bit 25 set means the one
    // at 0x1000, clear the one at 0.
    if (Module == TOVI_FLASH_MODULE_SHADOW_RAM) {
        *Offset = (_ToviReadMacReg(Handle, kEecd) & kEecdActiveBank) != 0 ? kBankBytes : 0;
        return TOVI_SUCCESS;
    }
    if (Module == TOVI_FLASH_MODULE_OPTION_ROM) {
        if (!FlashLargerThan(Handle, kOptionRomNeedsMoreThan)) return Code(TOVI_ERR_FLASH_REGION_EMPTY);
        *Offset = kOptionRomOffset;
        return TOVI_SUCCESS;
    }
    // The status can be dropped: KnownModule and the two branches above leave just the firmware
    // and the free area, for which the lookup succeeds.
    UINT8 word = 0;
    (void)_ToviVz126GetFlashModulePointer(Handle, Module, &word);
    UINT16 pointer = 0;
    if (const TOVI_STATUS status = ToviReadEeprom16(Handle, word, &pointer); status != TOVI_SUCCESS) return status;
    // Refused before decoding, because 0xFFFF has the block bit set and would otherwise turn into
    // the offset 0x7FFF000.
    if (pointer == kCorruptPointer) {
        ToviMaskedDebugPrint(kTrace, "Shadow RAM FPA pointer corrupted!");
        return Code(TOVI_ERR_SHADOW_RAM_POINTERS_CORRUPTED);
    }
    *Offset = _ToviVz126FlashPointerToOffset(pointer);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz126GetFlashModuleOffsetFromBuffer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                                     UINT8* Buffer, UINT32 BufferSize, UINT32* Offset) {
    if (Buffer == nullptr || Offset == nullptr || !KnownModule(Module)) return TOVI_INVALID_PARAMETER;
    const std::span<const UINT8> image = Bytes(Buffer, BufferSize);
    if (Module == TOVI_FLASH_MODULE_SHADOW_RAM) {
        // The register describes the device and not the image, so the bank is found by its
        // signature byte.
        const std::optional<UINT32> bank = ImageBank(image);
        if (!bank) {
            ToviMaskedDebugPrint(kTrace, "No valid Shadow RAM bank found in image!");
            return Code(TOVI_ERR_FLASH_BAD_IMAGE);
        }
        *Offset = *bank;
        return TOVI_SUCCESS;
    }
    // The option ROM's place does not depend on the image: it is 0x2000 on a device whose flash is
    // large enough, and an empty region otherwise.
    if (Module == TOVI_FLASH_MODULE_OPTION_ROM) return _ToviVz126GetFlashModuleOffset(Handle, Module, Offset);
    UINT8 word = 0;
    (void)_ToviVz126GetFlashModulePointer(Handle, Module, &word);
    const std::optional<UINT16> pointer = ImageWord(image, word);
    if (!pointer) return Code(TOVI_ERR_FLASH_BAD_IMAGE);
    // A module without a usable pointer is reported as an empty region and not as a bad image, so
    // a caller can tell an absent module from a damaged file.
    if (EmptyOrCorrupt(*pointer)) {
        ToviMaskedDebugPrint(kTrace, "Pointer for module %d is empty", static_cast<int>(Module));
        return Code(TOVI_ERR_FLASH_REGION_EMPTY);
    }
    *Offset = _ToviVz126FlashPointerToOffset(*pointer);
    return TOVI_SUCCESS;
}

// Finds a module inside a whole image by its size and offset, then checks that it fits. The result
// points into ComboBuffer and nothing is copied, so it is valid only as long as that buffer, and
// changes made through it change the image.
TOVI_STATUS _ToviVz126GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
    const auto locate = [&]() -> TOVI_STATUS {
        if (ComboBuffer == nullptr || ModuleBuffer == nullptr || ModuleBufferSize == nullptr ||
            _ToviVz126IsFlashModuleSupported(Handle, Module) != TRUE) {
            return TOVI_INVALID_PARAMETER;
        }
        UINT32 size = 0;
        TOVI_STATUS status =
            _ToviVz126GetFlashModuleSizeFromBuffer(Handle, Module, ComboBuffer, ComboBufferSize, &size);
        if (status != TOVI_SUCCESS) return status;
        UINT32 offset = 0;
        if (Module == TOVI_FLASH_MODULE_SHADOW_RAM) {
            // Both banks must be present even though one is returned, so an image shorter than
            // 0x2000 bytes is refused before the signatures are searched.
            if (ComboBufferSize < kBanksBytes) {
                ToviMaskedDebugPrint(kTrace, "Given image is too small!");
                return Code(TOVI_ERR_FLASH_BAD_IMAGE);
            }
            status = _ToviVz126GetFlashModuleOffsetFromBuffer(Handle, Module, ComboBuffer, ComboBufferSize, &offset);
        } else if (Module == TOVI_FLASH_MODULE_OPTION_ROM) {
            status = _ToviVz126GetFlashModuleOffset(Handle, Module, &offset);
            // A firmware pointer of 0x8002 decodes to 0x2000, the option ROM's own start, which
            // leaves it no room. The size found above is then 0, and the module is reported as
            // empty instead of as a zero-length success.
            if (status == TOVI_SUCCESS &&
                ImageWord(Bytes(ComboBuffer, ComboBufferSize), kFirmwarePointerWord) == kFirmwareRightAfterBanks) {
                status = Code(TOVI_ERR_FLASH_REGION_EMPTY);
            }
        } else {
            status = _ToviVz126GetFlashModuleOffsetFromBuffer(Handle, Module, ComboBuffer, ComboBufferSize, &offset);
        }
        if (status != TOVI_SUCCESS) return status;
        // A module may end exactly at the end of the image: the bank at 0x1000 with size 0x1000
        // fits an image of 0x2000 bytes. When it does not fit, the size is set to 0 and
        // ModuleBuffer is left alone.
        if (UINT64{offset} + size > ComboBufferSize) {
            *ModuleBufferSize = 0;
            ToviMaskedDebugPrint(kTrace, "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size");
            return Code(TOVI_ERR_FLASH_BAD_IMAGE);
        }
        *ModuleBuffer = ComboBuffer + offset;
        *ModuleBufferSize = size;
        return TOVI_SUCCESS;
    };
    return Failed("_ToviVz126GetModuleFromComboImage", locate());
}

// ---- reading a module, ownership ------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz126ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize) {
    const auto read = [&]() -> TOVI_STATUS {
        UINT32 moduleSize = 0;
        // An Offset at or past the module's end is refused, which keeps moduleSize - Offset below
        // at least 1.
        if (Buffer == nullptr || _ToviVz126IsFlashModuleSupported(Handle, Module) != TRUE ||
            _ToviVz126GetFlashModuleSize(Handle, Module, &moduleSize) != TOVI_SUCCESS || Offset >= moduleSize) {
            return TOVI_INVALID_PARAMETER;
        }
        // The whole buffer is preset to 0xFF, the value of erased flash. Whatever lies past the
        // module's end therefore looks erased, and so does the unread part after a later failure.
        std::fill_n(Buffer, BufferSize, UINT8{0xFF});
        UINT32 size = BufferSize;
        // A request that runs past the module is shortened, not refused. With a module of 0x1000,
        // Offset 0xF00 and BufferSize 0x200, 0x100 bytes are read. The sum is taken in 64 bits
        // because a large BufferSize could wrap it in 32 and slip by this test.
        if (UINT64{Offset} + BufferSize > moduleSize) {
            size = moduleSize - Offset;
            ToviMaskedDebugPrint(
                kTrace, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d", size);
        }
        UINT32 moduleOffset = 0;
        if (const TOVI_STATUS status = _ToviVz126GetFlashModuleOffset(Handle, Module, &moduleOffset);
            status != TOVI_SUCCESS) {
            return status;
        }
        ToviMaskedDebugPrint(kTrace, "Requested to read Module=%d of size=0x%X from offset=0x%X",
                             static_cast<int>(Module), size, moduleOffset + Offset);
        UINT32 flashSize = 0;
        // A read ending at the very end of the flash is refused as well.
        if (ToviGetFlashSize(Handle, &flashSize) != TOVI_SUCCESS || UINT64{moduleOffset} + Offset + size >= flashSize) {
            ToviMaskedDebugPrint(kTrace, "Error: Requested read region overlaps flash size!");
            return TOVI_INVALID_PARAMETER;
        }
        // Taken after all the checks, so a refused request does not touch ownership. The object
        // lives until the read in the return statement has finished and is released on the error
        // path too.
        const ReadOwnership ownership(Handle);
        if (ownership.Status() != TOVI_SUCCESS) return ownership.Status();
        return ReadModuleBytes(Handle, moduleOffset + Offset, std::span<UINT8>(Buffer, size));
    };
    return Failed("_ToviVz126ReadFlashModule", read());
}

TOVI_STATUS _ToviVz126AcquireFlashOwnership(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write) {
    // Reads do not take the semaphore; the rest of the function serves writers.
    if (Write == FALSE) return TOVI_SUCCESS;
    kevra_hw* hw = ToviVz10xSharedCode(_ToviLiveAdapter(Handle));
    if (hw == nullptr || hw->nvm.ops.acquire == nullptr) return TOVI_INVALID_PARAMETER;
    // Each failed attempt is followed by a wait. Whatever error the acquire hook returns is
    // retried alike, and after the last attempt the caller sees a timeout instead of that error.
    for (UINT32 attempt = 0; attempt < kOwnershipTries; ++attempt) {
        INT32 result = 0;
        {
            // The inner block limits this object to the acquire call, so it is gone before the
            // delay below.
            const Vz10xRaisedTrace raised(kTrace);
            result = hw->nvm.ops.acquire(hw);
        }
        if (result == KEVRA_SUCCESS) return TOVI_SUCCESS;
        ToviDelayMilliseconds(kOwnershipRetryMs);
    }
    ToviMaskedDebugPrint(kTrace, "Error: Unable to acquire SW semaphore");
    return Code(TOVI_ERR_TIMEOUT);
}

// The release hook's outcome is not checked: success here means that the hook existed and was
// called.
TOVI_STATUS _ToviVz126ReleaseFlashOwnership(TOVI_ADAPTER_HANDLE Handle) {
    kevra_hw* hw = ToviVz10xSharedCode(_ToviLiveAdapter(Handle));
    if (hw == nullptr || hw->nvm.ops.release == nullptr) return TOVI_INVALID_PARAMETER;
    const Vz10xRaisedTrace raised(kTrace);
    hw->nvm.ops.release(hw);
    return TOVI_SUCCESS;
}

// ---- the protected firmware area
// --------------------------------------------------------------------------------------

BOOLEAN _ToviVz126IsFlashRegionProtected(TOVI_ADAPTER_HANDLE Handle, UINT32 Start, UINT32 Size) {
    // The two shadow RAM banks are protected whatever the firmware pointer says, and whatever Size
    // is.
    if (Start < kBanksBytes) return TRUE;
    UINT32 firmwareOffset = 0;
    // When the firmware's place or size cannot be read, the region counts as protected, so an
    // unreadable pointer blocks a write instead of letting it through.
    if (_ToviVz126GetFlashModuleOffset(Handle, TOVI_FLASH_MODULE_EMP_IMAGE, &firmwareOffset) != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error reading FLASH module offset");
        return TRUE;
    }
    UINT32 firmwareSize = 0;
    if (_ToviVz126GetFlashModuleSize(Handle, TOVI_FLASH_MODULE_EMP_IMAGE, &firmwareSize) != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error reading FLASH module size");
        return TRUE;
    }
    // Both ends are exclusive and held in 64 bits, so a Start near the top of the 32-bit range
    // cannot wrap to a small end and miss the overlap.
    const UINT64 firmwareEnd = UINT64{firmwareOffset} + firmwareSize;
    const UINT64 end = UINT64{Start} + Size;
    // The traces show the last byte inside each range, hence the - 1.
    ToviMaskedDebugPrint(kTrace, "Protected module Start 0x%x, End 0x%x", firmwareOffset,
                         static_cast<UINT32>(firmwareEnd - 1));
    ToviMaskedDebugPrint(kTrace, "Tried to write from 0x%x to 0x%x", Start, static_cast<UINT32>(end - 1));
    // Ranges that merely touch do not overlap. With firmware from 0x10000 to 0x30000, a write of
    // 0x1000 bytes at 0xF000 ends at 0x10000 and is allowed; one byte more is refused.
    if (Start < firmwareEnd && end > firmwareOffset) {
        ToviMaskedDebugPrint(kTrace, "Tried to write to protected region!");
        return TRUE;
    }
    return FALSE;
}

TOVI_STATUS _ToviVz126WriteFlashRegionWithProtectionCheck(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                                          UINT32 Offset, TOVI_WRITE_FLASH_CALLBACK Progress) {
    const TOVI_STATUS handleInvalid = Code(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Tested before the protection check, which answers TRUE when it cannot read the layout and
    // would make a dead handle look like a protected region.
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    if (_ToviVz126IsFlashRegionProtected(Handle, Offset, Size) == TRUE) {
        ToviMaskedDebugPrint(kTrace, "ERROR: Trying to write to protected region");
        return Code(TOVI_ERR_FLASH_REGION_PROTECTED);
    }
    return _ToviFlswWriteFlashRegion(Handle, Image, Size, Offset, Progress);
}

// ---- erase
// --------------------------------------------------------------------------------------------------------------

namespace {

// Refused means the erase command was not accepted. TimedOut means it was accepted but the wait
// for its end did not succeed, whatever the wait's error was. The callers treat the two
// differently.
enum class FlswErase { Done, Refused, TimedOut };

FlswErase EraseThroughFlsw(TOVI_ADAPTER_HANDLE Handle) {
    if (_ToviWriteFlswFlashCommand(Handle, TOVI_FLSW_OPCODE_DEVICE_ERASE, 0) != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Command not valid!");
        return FlswErase::Refused;
    }
    return _ToviGetFlswFlashOperationDone(Handle, nullptr) == TOVI_SUCCESS ? FlswErase::Done : FlswErase::TimedOut;
}

// The erase once more after the firmware's hold on the interface is released.
bool RetryErase(TOVI_ADAPTER_HANDLE Handle) {
    // Must come before the command: this register update is what sets the retry apart from the
    // first attempt.
    ToviVz10xUpdateMacRegister(Handle, kEraseRetryRegister, kEraseRetryClear, 0);
    const FlswErase result = EraseThroughFlsw(Handle);
    if (result == FlswErase::TimedOut) ToviMaskedDebugPrint(kTrace, "Flash erase timed out.");
    // Refused and TimedOut both become false, which sends the caller on to the serial erase.
    return result == FlswErase::Done;
}

// The first erase while the firmware is valid; none when the interface is not idle or refuses it.
std::optional<FlswErase> EraseWithValidFirmware(TOVI_ADAPTER_HANDLE Handle) {
    if (_ToviGetFlswFlashOperationDone(Handle, nullptr) != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Flash not ready!");
        return std::nullopt;
    }
    const FlswErase result = EraseThroughFlsw(Handle);
    // A refusal is folded into the empty result, so _ToviVz126EraseFlashImage skips the retry and
    // goes straight to the serial erase.
    if (result == FlswErase::Refused) return std::nullopt;
    if (result == FlswErase::Done) {
        ToviMaskedDebugPrint(kTrace, "Flash erased successfully.");
    } else {
        ToviMaskedDebugPrint(kTrace, "Flash erase timed out Retrying.");
    }
    return result;
}

}  // namespace

// Tries up to three ways in turn: the erase with valid firmware, the retry after the register
// update, and the serial erase, whose status is the final result.
TOVI_STATUS _ToviVz126EraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kTrace, "Entering _ToviVz126EraseFlashmage");
    // Stays true when the firmware is not valid, so the first attempt is skipped and the erase
    // starts with RetryErase.
    bool retry = true;
    if ((_ToviReadMacReg(Handle, kFirmwareStatus) & kFirmwareValid) != 0) {
        const std::optional<FlswErase> first = EraseWithValidFirmware(Handle);
        // An empty result does not compare equal to Done, so it falls through to the next line.
        if (first == FlswErase::Done) return TOVI_SUCCESS;
        // With Done already returned, a value here can only be TimedOut, the one outcome of the
        // first attempt that is worth a retry.
        retry = first.has_value();
    } else {
        ToviMaskedDebugPrint(kTrace, "Firmware is corrupted!.");
    }
    if (retry && RetryErase(Handle)) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(kTrace, "Erase operation failed using FLSW! Trying to erase using Bit-banging");
    return _ToviSerialEraseFlashImage(Handle);
}

// ---- whole images
// -------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz126ProtectMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    std::array<UINT8, kMacBytes> mac{};
    if (const TOVI_STATUS status = ToviReadMacAddressFromEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data());
        status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "MAC Address cannot be saved");
        return status;
    }
    // An address of all zeros or all ones is a blank one, not a board's own. The image then keeps
    // the address it came with, and this counts as success.
    if (AllBytesAre(mac, 0x00) || AllBytesAre(mac, 0xFF)) return TOVI_SUCCESS;
    // The address takes the first six bytes of the image, words 0 to 2. The minimum keeps the copy
    // inside an image shorter than that.
    std::copy_n(mac.begin(), std::min<size_t>(kMacBytes, ImageSize), Image);
    return TOVI_SUCCESS;
}

// Sums the words below the checksum word and stores the difference to 0xBABA. A sum of 0x1234
// gives 0xA886; a sum of 0xC000 gives 0xFABA, since the subtraction wraps at 16 bits.
TOVI_STATUS _ToviVZ10xUpdateChecksumInImage(UINT8* Image, UINT32 ImageSize) {
    if (Image == nullptr || ImageSize < kChecksummedImageBytes) return Code(TOVI_ERR_FLASH_BAD_IMAGE);
    const std::span<UINT8> image(Image, ImageSize);
    UINT16 sum = 0;
    // The old checksum word is left out of the sum, so running this again on the same image gives
    // the same result.
    for (UINT32 word = 0; word < kChecksumWord; ++word) {
        sum = static_cast<UINT16>(sum + le::Read16Or(image, size_t{word} * 2));
    }
    (void)le::Write16(image, size_t{kChecksumWord} * 2, static_cast<UINT16>(kChecksumTarget - sum));
    return TOVI_SUCCESS;
}

// Replaces the whole flash: checks first, then the address, then the erase, then the write. The
// caller's image is changed in place by the address step.
TOVI_STATUS _ToviVz126WriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    ToviMaskedDebugPrint(kTrace, "Entering _ToviVz126WriteFlashImage");
    UINT32 flashSize = 0;
    TOVI_STATUS status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Flash size cannot be defined");
        return status;
    }
    // Has to come before the erase, because an image that cannot be written would otherwise cost
    // the device its present contents.
    if (Image == nullptr || ImageSize == 0 || ImageSize > flashSize) {
        ToviMaskedDebugPrint(kTrace, "Flash image doesn't fit flash device");
        return Code(TOVI_ERR_FLASH_BAD_IMAGE);
    }
    // The address is read while the NVM still holds it. After the whole-flash erase it could no
    // longer be fetched, so a failure here stops the write.
    status = _ToviVz126ProtectMacAddress(Handle, Image, ImageSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "MAC Address cannot be saved");
        return status;
    }
    status = ToviEraseFlashImage(Handle);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Flash region cannot be erased");
        return status;
    }
    // Writes from flash offset 0, so byte 0 of the image, where the address starts, lands at byte
    // 0 of the flash.
    status = _ToviFlswWriteFlashData(Handle, 0, ImageSize, reinterpret_cast<UINT32*>(Image), DisplayPercent);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kTrace, "Flash region cannot be written");
    return status;
}

namespace {

// The board's LAN address, its alternate addresses cleared and the checksum word made again, in the image of an
// unprotected flash; the image is left as it was when the address cannot be read.
TOVI_STATUS KeepBoardIdentity(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
    std::array<UINT8, kMacBytes> mac{};
    // Read into a local array first, so a failed read leaves the image untouched.
    TOVI_STATUS status = ToviReadMacAddressFromEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data());
    if (status != TOVI_SUCCESS) return status;
    // There is no length check here: the caller must already have made sure of the 128 bytes that
    // the checksum needs, which covers these six too.
    std::copy(mac.begin(), mac.end(), Image);
    // This call takes the image size in 16-bit words, hence the division by two.
    status = _ToviClearAlternateMacAddressToImage(Handle, Image, ImageSize / 2);
    if (status != TOVI_SUCCESS) return status;
    // Comes last because the address copied above lies in words 0 to 2, which the checksum covers;
    // a checksum made earlier would no longer match.
    return _ToviVZ10xUpdateChecksumInImage(Image, ImageSize);
}

// The image's shadow RAM, with the device's free-area words, into the NVM.
TOVI_STATUS WriteEepromPortion(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
    // Points into Image after the call below and is not freed here.
    UINT8* module = nullptr;
    UINT32 moduleSize = 0;
    TOVI_STATUS status =
        _ToviVz126GetModuleFromComboImage(Handle, TOVI_FLASH_MODULE_SHADOW_RAM, Image, ImageSize, &module, &moduleSize);
    if (status == Code(TOVI_ERR_FLASH_REGION_EMPTY)) {
        ToviMaskedDebugPrint(kTrace, "Warning: Empty module pointer %x", TOVI_FLASH_MODULE_SHADOW_RAM);
        return TOVI_SUCCESS;
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x", TOVI_FLASH_MODULE_SHADOW_RAM);
        return status;
    }
    std::vector<UINT16> words;
    try {
        // One bank of 0x1000 bytes gives 2048 words. The allocation failure is caught here so that
        // it reaches the caller as a status and not as an exception.
        words.resize(moduleSize / 2);
    } catch (const std::bad_alloc&) {
        return Code(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    }
    const std::span<const UINT8> bytes(module, moduleSize);
    for (size_t word = 0; word < words.size(); ++word) words[word] = le::Read16Or(bytes, word * 2);
    // Words 0x40 and 0x41 say where the device's free area lies and how large it is. The image's
    // own values could point elsewhere, so the device's replace them before the write. Both
    // indexes are well inside the 2048 words.
    for (const UINT32 word : {kFreeAreaPointerWord, kFreeAreaSizeWord}) {
        status = ToviReadEeprom16(Handle, word, &words.at(word));
        if (status != TOVI_SUCCESS) return status;
    }
    ToviMaskedDebugPrint(kTrace, "Writing EEPROM portion of shared flash image.");
    status = ToviWriteEepromImage(Handle, words.data(), static_cast<UINT32>(words.size()), FALSE, nullptr);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x", TOVI_FLASH_MODULE_SHADOW_RAM);
    }
    return status;
}

}  // namespace

// Writes an image shared by several modules in one of two ways. An unprotected flash takes the
// whole image after the board's address is put in; a protected one has its flash written first and
// its shadow RAM words written separately afterwards.
TOVI_STATUS _ToviVz126WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    const auto write = [&]() -> TOVI_STATUS {
        // The board's words go into the image's first words before anything else is checked.
        if (Image == nullptr || ImageSize < kChecksummedImageBytes) return Code(TOVI_ERR_FLASH_BAD_IMAGE);
        const bool isProtected = ToviGetFlashProgrammingMode(Handle) == TOVI_FLASH_MODE_PROTECTED;
        TOVI_STATUS status = TOVI_SUCCESS;
        // An unprotected write replaces the words holding the board's address too, so the image
        // must carry that address before it is written.
        if (!isProtected) {
            status = KeepBoardIdentity(Handle, Image, ImageSize);
            if (status != TOVI_SUCCESS) return status;
        }
        status = ToviWriteFlashImage(Handle, Image, ImageSize, DisplayPercent);
        // In unprotected mode the image write has already covered the shadow RAM banks. In
        // protected mode a failed flash write ends here, before the NVM words are touched.
        if (status != TOVI_SUCCESS || !isProtected) return status;
        return WriteEepromPortion(Handle, Image, ImageSize);
    };
    return Failed("_ToviVz126WriteSharedFlashImage", write());
}

// ---- identification and the function table --------------------------------------------------------------------------

TOVI_STATUS _ToviVz126GetSecuredFlashId(TOVI_ADAPTER_STRUCTURE* Adapter) {
    UINT16 id = TOVI_PROTECTED_FLASH_ID;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    // When the chip table has a row for the protected flash id, that row describes the chip but
    // the size comes from the device's register.
    if (_ToviGetFlashChipInformationById(&id, &row) == TRUE) {
        // The shift binds tighter than the mask. A register value of 0x60000 gives 3, and 0x10000
        // << 3 is a flash of 0x80000 bytes.
        const UINT32 exponent = _ToviReadMacReg(Adapter, kFla) >> kFlaSizeShift & kFlaSizeMask;
        return _ToviSerialPopulateFlashInformation(Adapter, row, kFlaSizeUnit << exponent);
    }
    // Without such a row, the id already recorded in the adapter selects the chip, and the size is
    // the one in its table row.
    UINT16 detected = Adapter->FlashInfo.FlashId;
    (void)_ToviGetFlashChipInformationById(&detected, &row);
    return _ToviSerialPopulateFlashInformation(Adapter, row, row->FlashSize);
}

namespace {

// `Routine` where `Installed`, else an empty slot.
template <typename Slot>
Slot Where(bool Installed, Slot Routine) {
    return Installed ? Routine : nullptr;
}

}  // namespace

void _ToviVz126InitFlashFunctions(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // Adapters of other MAC types keep the table they have.
    if (Adapter == nullptr || Adapter->ToviMacType != 68) return;
    // The mode is read once and the slots are chosen from it, so they do not follow a later change
    // of mode until this function runs again.
    const TOVI_FLASH_MODE mode = ToviGetFlashProgrammingMode(Adapter);
    const bool flash = mode != TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    const bool secure = mode == TOVI_FLASH_MODE_PROTECTED;
    // The module slots need a detected flash and a device other than the one id that has no
    // modules.
    const bool modules = flash && Adapter->VendorInfo.Device != TOVI_VZ126_MODULELESS_DEVICE_ID;
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    // Without a detected flash these slots are cleared, not left as they were, so an earlier
    // routine cannot remain in the table.
    t.ToviFuncReadFlash8 = Where(flash, ToviFlswReadFlash8);
    t.ToviFuncReadFlash16 = Where(flash, ToviFlswReadFlash16);
    t.ToviFuncReadFlash32 = Where(flash, ToviFlswReadFlash32);
    t.ToviFuncWriteFlash8 = Where(flash, ToviFlswWriteFlash8);
    t.ToviFuncWriteFlash16 = Where(flash, ToviFlswWriteFlash16);
    t.ToviFuncWriteFlash32 = Where(flash, ToviFlswWriteFlash32);
    t.ToviFuncFlashWriteEnable = Where(flash, _ToviFlswFlashWriteEnable);
    t.ToviFuncFlashWriteDisable = Where(flash, _ToviFlswFlashWriteDisable);
    t.ToviFuncEraseFlashRegion = Where(flash, ToviFlswEraseFlashRegion);
    t.ToviFuncReadFlashImage = _ToviFlswReadFlashImage;
    // Protected mode puts the overlap check in front of region writes; in the other modes with a
    // flash the write goes straight to the FLSW routine.
    t.ToviFuncWriteFlashRegion =
        secure ? _ToviVz126WriteFlashRegionWithProtectionCheck : Where(flash, _ToviFlswWriteFlashRegion);
    t.ToviFuncWriteFlashImage = secure ? _ToviVz126WriteProtectedFlashImage : Where(flash, _ToviVz126WriteFlashImage);
    t.ToviFuncWriteSharedFlashImage = Where(flash, _ToviVz126WriteSharedFlashImage);
    // Secure mode never erases the whole flash: the firmware would go with it.
    t.ToviFuncEraseFlashImage = Where(flash && !secure, _ToviVz126EraseFlashImage);
    t.ToviFuncVerifyFlash = secure ? _ToviVerifyFlashVz126 : Where(flash, _ToviVerifyFlash);
    t.ToviFuncIsFlashModuleSupported = Where(modules, _ToviVz126IsFlashModuleSupported);
    t.ToviFuncGetFlashModuleSize = Where(modules, _ToviVz126GetFlashModuleSize);
    // Installed whatever the mode, because it works on the caller's buffer alone and does not
    // touch the device.
    t.ToviFuncGetFlashModuleSizeFromBuffer = _ToviVz126GetFlashModuleSizeFromBuffer;
    t.ToviFuncReadFlashModule = Where(modules, _ToviVz126ReadFlashModule);
    t.ToviFuncUpdateFlashModule = Where(modules, _ToviVz126UpdateFlashModule);
    // Both ownership slots are filled in every mode, so acquire and release are present as a pair.
    t.ToviFuncAcquireFlashOwnership = _ToviVz126AcquireFlashOwnership;
    t.ToviFuncReleaseFlashOwnership = _ToviVz126ReleaseFlashOwnership;
}
