// The VZ402 and VZ403 flash modules: where the shadow RAM's pointer words put them, how large they are, their
// bytes cut out of a combined image, read back, and replaced (the VZ402 by swapping a module with the free area,
// the VZ403 through the free area and the firmware's authentication), one by one or as a whole combined image.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_flash.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_FLASH;

// Selects the family's entry in kNames, kBankBytes and each module row, so the values 0 and 1 must
// match the order of those arrays. The exported functions supply it and the shared helpers take it
// as a parameter. The helpers often go back out through library calls such as
// ToviGetFlashModuleSize and ToviWriteFlashRegion instead of calling their neighbours here
// directly.
enum Family : unsigned { kVz402 = 0, kVz403 = 1 };

// The names the failure lines carry.
struct Names {
    const CHAR* combo;
    const CHAR* read;
    const CHAR* write;
    const CHAR* update;
    const CHAR* image;
};
// Indexed by Family, the VZ402's names first, so that one shared helper can report a failure under
// a name of the right family.
constexpr std::array<Names, 2> kNames = {{
    {"_ToviVZ402GetModuleFromComboImage", "_ToviVZ402ReadFlashModule", "_ToviVZ402WriteFlashModule",
     "_ToviVZ402UpdateFlashModule", "_ToviVZ402WriteSharedFlashImage"},
    {"_ToviVZ403GetModuleFromComboImage", "_ToviVZ403ReadFlashModule", "_ToviVZ403WriteFlashModule",
     "_ToviVZ403UpdateFlashModule", "_ToviVZ403WriteSharedFlashImage"},
}};

// ---- the module table ----

enum class SizeRule {
    kFixed,
    kOptionRomToFlashEnd,  // VZ402: 0x80000, cut to end at the usable flash size
    kByFlashSize,          // VZ403: 0x7D000 on a flash of at most 2 MB, else 0x80000
    kFreeAreaWord,         // VZ403: EEPROM word 65 in 4 KB units
};
// Where one family keeps a module's pointer and which rule gives its size. `bytes` counts only for
// kFixed and kOptionRomToFlashEnd; the rows of the other two rules leave it 0, and SizeOf takes
// the size from the flash size or from EEPROM word 65.
struct Column {
    UINT16 pointerWord;  // kNoPointerWord: the module sits at offset 0
    SizeRule rule;
    UINT32 bytes;
};
// One module as both families see it. The same module can have its pointer in different words: the
// EMP image's is in word 15 on the VZ402 and in word 58 on the VZ403, so a word number must be
// taken from the column of the family at hand.
struct ModuleRow {
    TOVI_FLASH_MODULES module;
    std::array<Column, 2> family;
    // Goes into the low 16 bits of the VZ403's update register by way of _ToviVZ403GetModuleId.
    // The VZ402 swaps pointers instead and does not use it.
    UINT16 updateId;
};
// A marker, not a word number. OffsetOf answers offset 0 for it without reading the EEPROM, and
// PointerOf reports it as 0.
constexpr UINT16 kNoPointerWord = 0xFFFF;
constexpr UINT32 kLargeModule = 0x80000;
constexpr UINT32 kSmallModule = 0x7D000;
constexpr UINT32 kSmallModuleFlash = 0x200000;
constexpr UINT32 kVz402Module = 0x40000;

// A new module needs a row here and its bit in kSupportedModules; the static_assert below stops
// the build when the two disagree. A row with kNoPointerWord also needs its own branch in
// CutModule, as the shadow RAM has, because the general branch there turns the pointer word into a
// byte position in the image.
constexpr std::array<ModuleRow, 5> kModules = {{
    {TOVI_FLASH_MODULE_SHADOW_RAM,
     {{{kNoPointerWord, SizeRule::kFixed, 0x1000}, {kNoPointerWord, SizeRule::kFixed, 0x4000}}},
     0xFF},
    {TOVI_FLASH_MODULE_OPTION_ROM,
     {{{5, SizeRule::kOptionRomToFlashEnd, kLargeModule}, {5, SizeRule::kByFlashSize, 0}}},
     0xFE},
    {TOVI_FLASH_MODULE_EMP_IMAGE, {{{15, SizeRule::kFixed, kVz402Module}, {58, SizeRule::kByFlashSize, 0}}}, 1},
    {TOVI_FLASH_MODULE_PHY_FIRMWARE, {{{4, SizeRule::kFixed, kVz402Module}, {4, SizeRule::kByFlashSize, 0}}}, 5},
    {TOVI_FLASH_MODULE_FREE_AREA_1, {{{62, SizeRule::kFixed, kVz402Module}, {64, SizeRule::kFreeAreaWord, 0}}}, 0},
}};

// One bit for each module number: 0x2681 has bits 0, 7, 9, 10 and 13 set, which gives the five
// modules of the table.
constexpr UINT32 kSupportedModules = 0x2681;
// The highest bit set in kSupportedModules; it has to grow with the mask.
constexpr UINT32 kHighestModule = 13;
constexpr UINT32 kFreeAreaSizeWord = 65;

// The range test comes first because a shift by 32 or more would be undefined for a large module
// number; it also turns away numbers past the mask's last bit.
constexpr bool Supported(TOVI_FLASH_MODULES Module) {
    const auto module = static_cast<UINT32>(Module);
    return module <= kHighestModule && ((kSupportedModules >> module) & 1) != 0;
}
// Null for a module without a row. Some callers below use the result without a test, having passed
// Supported first or naming a module known to be in the table.
constexpr const ModuleRow* Row(TOVI_FLASH_MODULES Module) {
    for (const ModuleRow& row : kModules) {
        if (row.module == Module) return &row;
    }
    return nullptr;
}
// Ties the mask to the table at build time: each module number below TOVI_FLASH_MODULE_COUNT is
// either in both or in neither. Code that has checked Supported relies on this when it
// dereferences Row's result.
static_assert([] {
    for (UINT32 m = 0; m < TOVI_FLASH_MODULE_COUNT; ++m) {
        if (Supported(static_cast<TOVI_FLASH_MODULES>(m)) != (Row(static_cast<TOVI_FLASH_MODULES>(m)) != nullptr))
            return false;
    }
    return true;
}());

// ---- pointer words and images ----

constexpr UINT16 kInBlocks = 0x8000;
constexpr UINT32 kBlockShift = 12;
constexpr UINT32 kBlockBytes = 1u << kBlockShift;

// Bit 15 says how the other bits count: set, they are a number of 4 KB blocks; clear, the word is
// a byte offset itself. So 0x8050 gives 0x50 << 12 = 0x50000, while 0x1234 stays 0x1234. The
// widest result, 0x7FFF000, fits 32 bits.
constexpr UINT32 PointerToOffset(UINT16 Pointer) {
    return (Pointer & kInBlocks) != 0 ? UINT32{static_cast<UINT16>(Pointer & 0x7FFF)} << kBlockShift : Pointer;
}
// The reverse of PointerToOffset for block pointers: 0x50000 becomes 0x8050. The low 12 bits of
// the offset are dropped, so the caller has to make sure it is a multiple of 4 KB first.
constexpr UINT16 OffsetToPointer(UINT32 Offset) {
    return static_cast<UINT16>(kInBlocks | (Offset >> kBlockShift));
}

// The size of one shadow RAM bank by family, equal to the shadow RAM's fixed size in the table. A
// combined image begins with two such banks back to back.
constexpr std::array<UINT32, 2> kBankBytes = {0x1000, 0x4000};
// The top two bits of a bank's first byte must be 01: 0x40 >> 6 is 1 and valid, while an erased
// 0xFF gives 3 and is not.
constexpr bool BankValid(UINT8 FirstByte) {
    return (FirstByte >> 6) == 1;
}
// Bit 11 of image word 16.
constexpr UINT32 kOptionRomAbsentByte = 0x21;
constexpr UINT8 kOptionRomAbsentBit = 0x08;

// ---- the VZ403 update register and the PHY firmware's load ----

constexpr UINT32 kUpdateRegister = 0x15F54;
constexpr UINT32 kUpdateStart = 1u << 31;
constexpr UINT32 kUpdateBad = 1u << 30;
constexpr UINT32 kUpdateDone = 1u << 29;
constexpr UINT32 kUpdateIdMask = 0xFFFF;
constexpr UINT32 kAuthenticationStepMs = 200;
constexpr UINT32 kAuthenticationBudgetMs = 5000;
// Used in place of the 5 seconds when the shared code says the device is an FPGA; at 200 ms a step
// it allows 250 polls instead of 25.
constexpr UINT32 kFpgaAuthenticationBudgetMs = 50000;

constexpr UINT32 kPhyVersionWord = 25;
// Positions in the PHY firmware's own bytes, high byte first, unlike the image's pointer words.
// WriteVz403Module refuses a buffer that does not reach the second one.
constexpr UINT32 kPhyVersionHighByte = 0x5FE;
constexpr UINT32 kPhyVersionLowByte = 0x5FF;
constexpr UINT32 kPhyFirmwareLoad = 0x10210;
constexpr UINT32 kPhyFirmwareLoadBit = 1u << 6;
constexpr TOVI_REGISTER kPhyKeepBitZero = 0xC474;
constexpr TOVI_REGISTER kPhySetBitZero = 0xC442;

constexpr UINT32 kEmpVersionByte = 0x290;
// The least room a caller of _ToviVZ403GetFirmwareVersion must provide. The longest text,
// "REV:255.255", takes 12 bytes with its terminator.
constexpr UINT32 kVersionBytes = 32;

// ---- helpers ----

TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}
TOVI_STATUS PointersCorrupted() {
    return ToviMakeCode(TOVI_ERR_SHADOW_RAM_POINTERS_CORRUPTED);
}
TOVI_STATUS BadImage() {
    return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
}
TOVI_STATUS RegionEmpty() {
    return ToviMakeCode(TOVI_ERR_FLASH_REGION_EMPTY);
}
TOVI_STATUS TooSmall() {
    return ToviMakeCode(TOVI_ERR_FLASH_TOO_SMALL);
}
TOVI_STATUS NoMemory() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
}

// Passes the status through unchanged, so it can wrap a return value or a condition. Success
// prints nothing.
TOVI_STATUS Traced(TOVI_STATUS Status, const CHAR* Name) {
    if (Status != TOVI_SUCCESS) ToviMaskedDebugPrint(kTrace, "Error: %s returned %x\n", Name, Status);
    return Status;
}

void Report(TOVI_WRITE_FLASH_CALLBACK Progress, UINT32 Percent) {
    if (Progress != nullptr) Progress(Percent & 0xFF);
}

// Answers the number of the EEPROM word that holds the pointer, not that word's content, and reads
// nothing from the device: the EMP image gives 15 on a VZ402 and 58 on a VZ403. OffsetOf is the
// one that follows the pointer.
TOVI_STATUS PointerOf(Family F, TOVI_FLASH_MODULES Module, UINT16* ModulePointer) {
    const ModuleRow* row = Row(Module);
    if (ModulePointer == nullptr || !Supported(Module) || row == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT16 word = row->family[F].pointerWord;
    *ModulePointer = word == kNoPointerWord ? 0 : word;
    return TOVI_SUCCESS;
}

// Reads the module's pointer word from the device's EEPROM and turns it into a byte offset. It
// does not check the handle itself, so callers do that first. WriteShared depends on an unusable
// pointer coming back as exactly the PointersCorrupted code, distinct from a failed EEPROM read.
TOVI_STATUS OffsetOf(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT32* ModuleOffset) {
    if (ModuleOffset == nullptr || static_cast<UINT32>(Module) > kHighestModule) return TOVI_INVALID_PARAMETER;
    const ModuleRow* row = Row(Module);
    if (row == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT16 word = row->family[F].pointerWord;
    if (word == kNoPointerWord) {
        *ModuleOffset = 0;
        return TOVI_SUCCESS;
    }
    UINT16 pointer = 0;
    const TOVI_STATUS status = ToviReadEeprom16(Handle, word, &pointer);
    if (status != TOVI_SUCCESS) return status;
    // 0xFFFF is refused on both families, 0 on the VZ402 only; on the VZ403 a pointer word of 0
    // stands for offset 0.
    if (pointer == 0xFFFF || (F == kVz402 && pointer == 0)) {
        ToviMaskedDebugPrint(kTrace, "Shadow RAM pointer corrupted!\n");
        return PointersCorrupted();
    }
    *ModuleOffset = PointerToOffset(pointer);
    return TOVI_SUCCESS;
}

// Finds the module's size by its column's rule. Depending on the rule this may read the EEPROM or
// ask for the flash size, so it can fail for a supported module too. `*ModuleSize` may already
// have been written when an error is returned; callers must check the status before using it.
TOVI_STATUS SizeOf(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT32* ModuleSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return HandleInvalid();
    const ModuleRow* row = Row(Module);
    if (ModuleSize == nullptr || !Supported(Module) || row == nullptr) return TOVI_INVALID_PARAMETER;
    const Column& column = row->family[F];
    switch (column.rule) {
        case SizeRule::kFixed:
            *ModuleSize = column.bytes;
            return TOVI_SUCCESS;
        case SizeRule::kOptionRomToFlashEnd: {
            *ModuleSize = column.bytes;
            UINT32 offset = 0;
            const TOVI_STATUS status = OffsetOf(Handle, F, Module, &offset);
            if (status != TOVI_SUCCESS) return status;
            const UINT32 usable = adapter->FlashInfo.UsableFlashSize;
            // A module starting at or past the flash's end has no bytes; its pointer cannot be right.
            if (offset >= usable) return PointersCorrupted();
            // The sum is taken in 64 bits so that it cannot wrap. With an option ROM at 0xE0000 on
            // 0x100000 usable bytes, 0xE0000 + 0x80000 passes the end, and the size becomes
            // 0x100000 - 0xE0000 = 0x20000.
            if (UINT64{offset} + column.bytes > usable) {
                *ModuleSize = usable - offset;
                ToviMaskedDebugPrint(kTrace, "Warning! OROM size decreased to 0x%x", *ModuleSize);
            }
            return TOVI_SUCCESS;
        }
        case SizeRule::kByFlashSize: {
            UINT32 flash = 0;
            // The status is returned after the size is set, so a failed query still leaves a value
            // in `*ModuleSize`.
            const TOVI_STATUS status = ToviGetFlashSize(Handle, &flash);
            *ModuleSize = flash <= kSmallModuleFlash ? kSmallModule : kLargeModule;
            return status;
        }
        case SizeRule::kFreeAreaWord: {
            UINT16 blocks = 0;
            const TOVI_STATUS status = ToviReadEeprom16(Handle, kFreeAreaSizeWord, &blocks);
            if (status != TOVI_SUCCESS) return status;
            // Neither a blank nor a zero word can be a size. Any other value fits: 0x7D blocks
            // give 0x7D000 bytes, and even 0xFFFE blocks stay below 32 bits.
            if (blocks == 0 || blocks == 0xFFFF) {
                ToviMaskedDebugPrint(kTrace, "Shadow RAM FPA size corrupted!\n");
                return PointersCorrupted();
            }
            *ModuleSize = UINT32{blocks} * kBlockBytes;
            return TOVI_SUCCESS;
        }
    }
    return TOVI_INVALID_PARAMETER;
}

// Finds a module inside a combined image without copying: `*ModuleBuffer` points into
// `ComboBuffer` and is valid only as long as that buffer is. The place normally comes from the
// image's own pointer words, the length always from the device. RegionEmpty means the image
// carries no such module, which WriteModules treats as a reason to skip it, not to stop.
TOVI_STATUS CutModule(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                      UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    if (ComboBuffer == nullptr || ModuleBuffer == nullptr || ModuleBufferSize == nullptr || !Supported(Module)) {
        return TOVI_INVALID_PARAMETER;
    }
    *ModuleBuffer = nullptr;
    // The length is what the connected device gives the module. The VZ402's option ROM is
    // therefore cut to the space left behind the device's own pointer, whatever the image's
    // pointer says.
    TOVI_STATUS status = ToviGetFlashModuleSize(Handle, Module, ModuleBufferSize);
    if (status != TOVI_SUCCESS) return status;
    UINT64 offset = 0;
    if (Module == TOVI_FLASH_MODULE_SHADOW_RAM) {
        const UINT32 bank = kBankBytes[F];
        // Both banks must be there even if the first is valid: 0x2000 bytes for a VZ402, 0x8000
        // for a VZ403.
        if (ComboBufferSize < 2 * bank) {
            ToviMaskedDebugPrint(kTrace, "Given image is too small!\n");
            return BadImage();
        }
        // The first bank wins when both carry the valid mark; the second is looked at only when
        // the first does not.
        if (BankValid(ComboBuffer[0])) {
            offset = 0;
        } else if (BankValid(ComboBuffer[bank])) {
            offset = bank;
        } else {
            ToviMaskedDebugPrint(kTrace, "No valid Shadow RAM bank found in image!\n");
            return BadImage();
        }
    } else if (F == kVz403 && Module == TOVI_FLASH_MODULE_OPTION_ROM) {
        // Here the place comes from the device's pointer, not from the image's word 5, so the
        // image must hold its option ROM at the same offset as the device.
        UINT32 deviceOffset = 0;
        status = OffsetOf(Handle, F, Module, &deviceOffset);
        if (status != TOVI_SUCCESS) return status;
        offset = deviceOffset;
        // An image too short for the mark fails the size check below.
        if (ComboBufferSize > kOptionRomAbsentByte && (ComboBuffer[kOptionRomAbsentByte] & kOptionRomAbsentBit) != 0) {
            // Only noted, not returned yet: the bounds check below still runs, and a too short
            // image turns this into BadImage. If it passes, the caller gets RegionEmpty along with
            // a filled-in pointer and length.
            status = RegionEmpty();
        }
    } else {
        // Word numbers become byte positions: word 15 lies in bytes 30 and 31, low byte first.
        // Bytes 0x22 and 0x80 there make 0x8022, which puts the module at 0x22000. The image must
        // hold both bytes before they are read.
        const UINT64 at = UINT64{Row(Module)->family[F].pointerWord} * 2;
        if (UINT64{ComboBufferSize} < at + 2) return BadImage();
        const auto pointer = static_cast<UINT16>(ComboBuffer[at] | ComboBuffer[at + 1] << 8);
        // In an image 0 counts as empty on both families, although OffsetOf accepts a 0 read from
        // a VZ403 device.
        if (pointer == 0xFFFF || pointer == 0) {
            ToviMaskedDebugPrint(kTrace, "Pointer for module %d is empty\n", static_cast<int>(Module));
            *ModuleBufferSize = 0;
            return RegionEmpty();
        }
        offset = PointerToOffset(pointer);
    }
    // `offset` is 64 bits wide, so the sum cannot wrap and let a bad pointer through. A module
    // ending exactly at the image's end is accepted.
    if (offset + *ModuleBufferSize > ComboBufferSize) {
        ToviMaskedDebugPrint(kTrace, "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
        *ModuleBufferSize = 0;
        return BadImage();
    }
    *ModuleBuffer = ComboBuffer + offset;
    return status;
}

// Copies part of a module from the flash, addressed from the module's start. A request running
// past the module is shortened rather than refused, but one starting at or past its end is an
// invalid parameter, and so is a failure to get the module's size.
TOVI_STATUS ReadModule(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer,
                       UINT32 BufferSize) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    UINT32 moduleSize = 0;
    if (!Supported(Module) || Buffer == nullptr ||
        ToviGetFlashModuleSize(Handle, Module, &moduleSize) != TOVI_SUCCESS || Offset >= moduleSize) {
        return TOVI_INVALID_PARAMETER;
    }
    // Done before the length is cut down, so bytes past the module's end read as 0xFF, like erased
    // flash. A read that fails later also leaves 0xFF in the bytes it did not reach.
    std::fill_n(Buffer, BufferSize, UINT8{0xFF});
    UINT32 length = BufferSize;
    // Subtracting is safe because Offset is known to be below moduleSize here; adding Offset and
    // BufferSize could wrap.
    if (moduleSize - Offset < BufferSize) {
        length = moduleSize - Offset;
        ToviMaskedDebugPrint(kTrace,
                             "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d",
                             static_cast<int>(length));
    }
    UINT32 moduleOffset = 0;
    TOVI_STATUS status = OffsetOf(Handle, F, Module, &moduleOffset);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kTrace, "Requested to read Module=%d of size=0x%X from offset=0x%X", static_cast<int>(Module),
                         length, Offset);
    UINT32 flashSize = 0;
    const UINT64 end = UINT64{Offset} + moduleOffset + length;
    if (ToviGetFlashSize(Handle, &flashSize) != TOVI_SUCCESS || end >= flashSize) {
        ToviMaskedDebugPrint(kTrace, "Error: Requested read region overlaps flash size!");
        return TOVI_INVALID_PARAMETER;
    }
    // The checks that return directly are all above. From here on a failed read must leave its
    // loop instead of returning, or the ownership would not be given back.
    status = ToviAcquireFlashOwnership(Handle, FALSE);
    // No ownership to take on this family: nothing to give back either.
    const bool took = status == TOVI_SUCCESS;
    if (!took && status != ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED)) return status;

    const UINT32 start = Offset + moduleOffset;
    ToviFirstFailure result;
    UINT32 i = 0;
    // Whole dwords first. `i` never passes `length`, so the unsigned difference cannot wrap: for
    // 0x106 bytes the loop runs 0x41 times, up to 0x104, and leaves two bytes to the loop below.
    for (; length - i >= 4; i += 4) {
        UINT32 value = 0;
        if (ToviReadFlash32(Handle, start + i, &value) != TOVI_SUCCESS) {
            result.Note(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED));
            break;
        }
        // Takes the dword apart low byte first, so the buffer has the flash's byte order whatever
        // the host's own is.
        for (UINT32 b = 0; b < 4; ++b) Buffer[i + b] = static_cast<UINT8>(value >> (8 * b));
    }
    // The up to three bytes left over, read singly so that nothing behind the requested range is
    // touched. The loop is skipped when a dword read has failed.
    for (; result.Status() == TOVI_SUCCESS && i < length; ++i) {
        if (ToviReadFlash8(Handle, start + i, &Buffer[i]) != TOVI_SUCCESS) {
            result.Note(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED));
        }
    }
    if (took) result.Note(ToviReleaseFlashOwnership(Handle));
    return result.Status();
}

// Puts an EMP image or PHY firmware into the free area, then exchanges the two pointer words, so
// that the old place becomes the next free area. The option ROM is written over its own place and
// no pointer changes. `*BufferSize` is only read.
TOVI_STATUS WriteVz402Module(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer, UINT32* BufferSize) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    // The shadow RAM and the free area have no pointer word to swap with the free area's.
    if (!Supported(Module) || Buffer == nullptr || BufferSize == nullptr || Module == TOVI_FLASH_MODULE_SHADOW_RAM ||
        Module == TOVI_FLASH_MODULE_FREE_AREA_1) {
        return TOVI_INVALID_PARAMETER;
    }
    const bool inPlace = Module == TOVI_FLASH_MODULE_OPTION_ROM;
    const TOVI_FLASH_MODULES target = inPlace ? Module : TOVI_FLASH_MODULE_FREE_AREA_1;
    UINT32 areaOffset = 0;
    UINT32 areaSize = 0;
    TOVI_STATUS status = OffsetOf(Handle, kVz402, target, &areaOffset);
    if (status == TOVI_SUCCESS) status = ToviGetFlashModuleSize(Handle, target, &areaSize);
    if (status != TOVI_SUCCESS) return status;
    // The limit is the size of the area written to: the free area's for a swapped module, the
    // option ROM's own for one written in place.
    if (*BufferSize > areaSize) {
        ToviMaskedDebugPrint(kTrace, "Module too big for provisioning area.\n");
        return TooSmall();
    }
    UINT32 current = 0;
    if (!inPlace) {
        // Taken before anything is written, since this offset becomes the new free area's place
        // and the module's pointer word is about to be overwritten.
        status = OffsetOf(Handle, kVz402, Module, &current);
        if (status != TOVI_SUCCESS) return status;
        // A pointer word names 4 KB blocks only: an offset between them could not be swapped in.
        if (areaOffset % kBlockBytes != 0 || current % kBlockBytes != 0) return PointersCorrupted();
    }
    ToviMaskedDebugPrint(kTrace, "Writing new image to free area\n");
    // The data goes first: if this write fails, the pointer words have not been touched and the
    // device still finds the old module. The option ROM is finished here.
    status = ToviWriteFlashRegion(Handle, Buffer, *BufferSize, areaOffset, nullptr);
    if (status != TOVI_SUCCESS || inPlace) return status;
    // With the free area at 0x50000 and the EMP image at 0x10000, word 15 becomes 0x8050 and word
    // 62 becomes 0x8010. PHY firmware written next from 0x90000 then lands at 0x10000, and word 62
    // becomes 0x8090.
    status = ToviWriteEeprom16(Handle, Row(Module)->family[kVz402].pointerWord, OffsetToPointer(areaOffset));
    if (status != TOVI_SUCCESS) return status;
    status = ToviWriteEeprom16(Handle, Row(TOVI_FLASH_MODULE_FREE_AREA_1)->family[kVz402].pointerWord,
                               OffsetToPointer(current));
    if (status != TOVI_SUCCESS) return status;
    // Last, because both pointer words have to hold their new values when the checksum is
    // computed.
    return ToviUpdateEepromChecksumAndCrc(Handle);
}

// Polled every 200 ms until bit 29 shows, for the budget.
TOVI_STATUS AwaitAuthentication(TOVI_ADAPTER_HANDLE Handle, UINT32 BudgetMs) {
    UINT32 value = 0;
    for (;;) {
        const TOVI_STATUS status = ToviReadMacRegister32(Handle, kUpdateRegister, &value);
        if (status != TOVI_SUCCESS) return status;
        if ((value & kUpdateDone) != 0) break;
        ToviDelayMilliseconds(kAuthenticationStepMs);
        // Taking off at most what is left keeps the unsigned budget from wrapping below 0 should
        // it not be a multiple of the step. A budget of 5000 ms gives 25 reads of the register.
        BudgetMs -= std::min(BudgetMs, kAuthenticationStepMs);
        if (BudgetMs == 0) {
            ToviMaskedDebugPrint(kTrace, "FW authentication timeout.\n");
            return ToviMakeCode(TOVI_ERR_FIRMWARE_AUTHENTICATION_TIMEOUT);
        }
    }
    ToviMaskedDebugPrint(kTrace, "FW Image authentication finished.\n");
    // The bad bit is judged only once the done bit shows; a bad image and a timeout give the
    // caller different codes.
    if ((value & kUpdateBad) != 0) {
        ToviMaskedDebugPrint(kTrace, "Bad FW image!\n");
        return ToviMakeCode(TOVI_ERR_FLASH_AUTHENTICATION_FAILED);
    }
    ToviMaskedDebugPrint(kTrace, "FW image authenticated.\n");
    return TOVI_SUCCESS;
}

// After a triggered PHY firmware update, whatever its outcome: the image's version into word 25 and the PHY
// told to load. Failures here are traced only.
void LoadPhyFirmware(TOVI_ADAPTER_HANDLE Handle, const UINT8* Buffer) {
    // Traces a failure and tells whether to go on with the steps that depend on it. The version
    // word, the load bit and the two PHY registers are handled independently, so a failure in one
    // does not keep the others from being tried.
    const auto ok = [](TOVI_STATUS status) { return Traced(status, kNames[kVz403].write) == TOVI_SUCCESS; };
    (void)ok(ToviWriteEeprom16(Handle, kPhyVersionWord,
                               static_cast<UINT16>(Buffer[kPhyVersionHighByte] << 8 | Buffer[kPhyVersionLowByte])));
    // Bit 6 is pulsed: set, then cleared on a freshly read value, so that the other bits are
    // written back as the register last showed them.
    UINT32 load = 0;
    if (ok(ToviReadMacRegister32(Handle, kPhyFirmwareLoad, &load)) &&
        ok(ToviWriteMacRegister32(Handle, kPhyFirmwareLoad, load | kPhyFirmwareLoadBit)) &&
        ok(ToviReadMacRegister32(Handle, kPhyFirmwareLoad, &load))) {
        (void)ok(ToviWriteMacRegister32(Handle, kPhyFirmwareLoad, load & ~kPhyFirmwareLoadBit));
    }
    UINT16 phy = 0;
    // Clears bits 1 to 15 and leaves bit 0 as it was read.
    if (ok(ToviReadPhyRegister16(Handle, kPhyKeepBitZero, &phy))) {
        (void)ok(ToviWritePhyRegister16(Handle, kPhyKeepBitZero, static_cast<UINT16>(phy & 0x0001)));
    }
    // Sets bit 0 and leaves the other bits as they were read.
    if (ok(ToviReadPhyRegister16(Handle, kPhySetBitZero, &phy))) {
        (void)ok(ToviWritePhyRegister16(Handle, kPhySetBitZero, static_cast<UINT16>(phy | 0x0001)));
    }
}

// Writes the module into the free area and has the firmware authenticate it under the module's id.
// Unlike the VZ402's writer it changes no pointer word. The order is fixed: the previous update
// must be done, the LAN address is saved, the data is written, the update is triggered and
// awaited, and the address is put back. `*BufferSize` is only read.
TOVI_STATUS WriteVz403Module(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer, UINT32* BufferSize) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    const tanvo_hw* hw = ToviTanvoSharedCode(Handle);
    UINT32 budgetMs = kAuthenticationBudgetMs;
    if (hw != nullptr && hw->mac.is_fpga != FALSE) {
        // PHY firmware is skipped on an FPGA and reported as success before the other arguments
        // are looked at, so a combined image can go on to its remaining modules.
        if (Module == TOVI_FLASH_MODULE_PHY_FIRMWARE) return TOVI_SUCCESS;
        budgetMs = kFpgaAuthenticationBudgetMs;
    }
    if (!Supported(Module) || Buffer == nullptr || BufferSize == nullptr) return TOVI_INVALID_PARAMETER;
    // The PHY firmware's version is taken from its bytes 0x5FE and 0x5FF afterwards.
    if (Module == TOVI_FLASH_MODULE_PHY_FIRMWARE && *BufferSize <= kPhyVersionLowByte) return TOVI_INVALID_PARAMETER;
    UINT32 areaOffset = 0;
    UINT32 areaSize = 0;
    UINT32 flashSize = 0;
    TOVI_STATUS status = OffsetOf(Handle, kVz403, TOVI_FLASH_MODULE_FREE_AREA_1, &areaOffset);
    if (status == TOVI_SUCCESS) status = ToviGetFlashModuleSize(Handle, TOVI_FLASH_MODULE_FREE_AREA_1, &areaSize);
    if (status == TOVI_SUCCESS) status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) return status;
    // Area offset and size come from two separate EEPROM words; together they must stay inside the
    // flash before either is used for a write. The sum is 64 bits wide so that it cannot wrap.
    if (UINT64{areaOffset} + areaSize > flashSize) return PointersCorrupted();
    if (*BufferSize > areaSize) {
        ToviMaskedDebugPrint(kTrace, "Module too big for provisioning area.\n");
        return TooSmall();
    }
    ToviMaskedDebugPrint(kTrace, "Upgrading NVM module - redirecting writes to 1st free area\n");
    UINT32 update = 0;
    status = ToviReadMacRegister32(Handle, kUpdateRegister, &update);
    if (status != TOVI_SUCCESS) return status;
    // The done bit must already be set from before, or nothing is written: the free area may still
    // hold an image whose update has not finished.
    if ((update & kUpdateDone) == 0) {
        ToviMaskedDebugPrint(kTrace, "Previous FW update not succeeded.\n");
        return ToviMakeCode(TOVI_ERR_FIRMWARE_AUTHENTICATION_FAILED);
    }
    ToviMaskedDebugPrint(kTrace, "Previous FW update succeeded.\n");
    ToviMaskedDebugPrint(kTrace, "Storing current MAC address.\n");
    // Read before the flash is written and put back after a successful authentication, so that the
    // device keeps its LAN address over the update. If it cannot be read, the module is not
    // written at all.
    std::array<UINT8, 6> mac{};
    status = ToviReadMacAddressFromEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data());
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error: Cannot read MAC address!\n");
        return status;
    }
    ToviMaskedDebugPrint(kTrace, "Writing new image to free area\n");
    status = ToviWriteFlashRegion(Handle, Buffer, *BufferSize, areaOffset, nullptr);
    // Read again after the flash write, so that the upper bits written back with the trigger are
    // current ones and not those from before it.
    if (status == TOVI_SUCCESS) status = ToviReadMacRegister32(Handle, kUpdateRegister, &update);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kTrace, "Triggering the update\n");
    // Keeps the upper half, replaces the id and sets the start bit in a single write. For the EMP
    // image, id 1, a register reading 0x20000000 is written as 0xA0000001.
    status = ToviWriteMacRegister32(Handle, kUpdateRegister,
                                    (update & ~kUpdateIdMask) | _ToviVZ403GetModuleId(Module) | kUpdateStart);
    if (status != TOVI_SUCCESS) return status;
    // The done bit was required to be set before the trigger, so the first poll is held back by
    // one step instead of reading the register straight after the write.
    ToviDelayMilliseconds(kAuthenticationStepMs);
    ToviMaskedDebugPrint(kTrace, "Waiting for authentication\n");
    status = AwaitAuthentication(Handle, budgetMs);
    if (status == TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Reverting MAC Address\n");
        ToviFirstFailure restored;
        restored.Note(ToviWriteMacAddressToEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data()));
        // The address is part of the EEPROM's words, so checksum and CRC are brought up to date
        // after it. Both steps are tried, and a failure in either becomes the result although the
        // image itself was accepted.
        restored.Note(ToviUpdateEepromChecksumAndCrc(Handle));
        status = restored.Status();
    }
    // Reached even when authentication failed or timed out, but not when an earlier step returned.
    // It reads bytes 0x5FE and 0x5FF, which the length check near the top guarantees, and does not
    // change the status returned.
    if (Module == TOVI_FLASH_MODULE_PHY_FIRMWARE) LoadPhyFirmware(Handle, Buffer);
    return status;
}

// Goes through the exported writers, so a failed write is traced under the writer's name before
// the updater adds its own line.
TOVI_STATUS WriteModule(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                        UINT32* BufferSize) {
    return F == kVz402 ? _ToviVZ402WriteFlashModule(Handle, Module, Buffer, BufferSize)
                       : _ToviVZ403WriteFlashModule(Handle, Module, Buffer, BufferSize);
}

// Lays bytes over part of a module. Both writers fill their target from its start, so a change
// that begins further in is made on a copy of the whole module in memory, which is then written in
// full.
TOVI_STATUS UpdateModule(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer,
                         UINT32 BufferSize) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    if (!Supported(Module) || Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 moduleSize = 0;
    TOVI_STATUS status = ToviGetFlashModuleSize(Handle, Module, &moduleSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error reading module size.\n");
        return status;
    }
    // The first test makes the subtraction in the second one safe. For a module of 0x40000 bytes
    // and an offset of 0x3FF00, at most 0x100 bytes are accepted.
    if (Offset >= moduleSize || BufferSize > moduleSize - Offset) {
        ToviMaskedDebugPrint(kTrace, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return TOVI_INVALID_PARAMETER;
    }
    UINT8* bytes = Buffer;
    UINT32 length = BufferSize;
    tovi_heap::Array<UINT8> whole;
    if (Offset != 0) {
        // Freed on each return path by its owner; `bytes` points into it later, so it has to live
        // until the writer is done.
        whole = tovi_heap::AllocateArray<UINT8>(moduleSize);
        if (whole == nullptr) return NoMemory();
        std::fill_n(whole.get(), moduleSize, UINT8{0xFF});
        status = ToviReadFlashModule(Handle, Module, 0, whole.get(), moduleSize);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kTrace, "Error reading module %d.\n", static_cast<int>(Module));
            return status;
        }
        std::memcpy(whole.get() + Offset, Buffer, BufferSize);
        // From here the writer gets the merged copy and the full module size instead of the
        // caller's bytes.
        bytes = whole.get();
        length = moduleSize;
    }
    status = WriteModule(Handle, F, Module, bytes, &length);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kTrace, "Error writing module %d.\n", static_cast<int>(Module));
    return status;
}

TOVI_STATUS CutModuleTraced(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                            UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
    return Traced(CutModule(Handle, F, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize),
                  kNames[F].combo);
}
TOVI_STATUS UpdateModuleTraced(TOVI_ADAPTER_HANDLE Handle, Family F, TOVI_FLASH_MODULES Module, UINT32 Offset,
                               UINT8* Buffer, UINT32 BufferSize) {
    return Traced(UpdateModule(Handle, F, Module, Offset, Buffer, BufferSize), kNames[F].update);
}

// Cuts each module out of the combined image and writes it, in order of module number. The shadow
// RAM is left to WriteShadowRam. A failure other than an empty region ends the walk, and modules
// written before it stay written.
TOVI_STATUS WriteModules(TOVI_ADAPTER_HANDLE Handle, Family F, UINT8* Image, UINT32 ImageSize,
                         TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    Report(DisplayPercent, 0);
    TOVI_STATUS status = TOVI_SUCCESS;
    // Starting at 1 leaves out the shadow RAM, number 0, and ending at 11 leaves out the free
    // area, number 13. Of the rest only 7, 9 and 10 are supported.
    for (UINT32 k = 1; k <= 11; ++k) {
        const auto module = static_cast<TOVI_FLASH_MODULES>(k);
        if (!Supported(module)) continue;
        UINT8* bytes = nullptr;
        UINT32 length = 0;
        status = CutModuleTraced(Handle, F, module, Image, ImageSize, &bytes, &length);
        if (status == RegionEmpty()) {
            ToviMaskedDebugPrint(kTrace, "Warning: Empty module pointer %x\n", k);
            continue;
        }
        // Offset 0 passes the cut bytes straight to the family's writer, with no read-back or copy
        // in between.
        if (status == TOVI_SUCCESS) status = UpdateModuleTraced(Handle, F, module, 0, bytes, length);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x\n", k);
            break;
        }
        // Reported after a module is written, so a skipped one makes no call. Modules 7, 9 and 10
        // give 700 / 12 = 58, 900 / 12 = 75 and 1000 / 12 = 83; 100 is not reported here.
        Report(DisplayPercent, 100 * k / 12);
    }
    return status;
}

// The image's shadow RAM through the EEPROM's shared write, which keeps the device's addresses and firmware
// pointers.
TOVI_STATUS WriteShadowRam(TOVI_ADAPTER_HANDLE Handle, Family F, UINT8* Image, UINT32 ImageSize) {
    UINT8* bank = nullptr;
    UINT32 length = 0;
    TOVI_STATUS status = CutModuleTraced(Handle, F, TOVI_FLASH_MODULE_SHADOW_RAM, Image, ImageSize, &bank, &length);
    if (status == RegionEmpty()) {
        ToviMaskedDebugPrint(kTrace, "Warning: Empty module pointer %x\n", 0u);
        return status;
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x\n", 0u);
        return status;
    }
    const UINT32 words = length / 2;
    tovi_heap::Array<UINT16> buffer = tovi_heap::AllocateArray<UINT16>(words);
    if (buffer == nullptr) return NoMemory();
    // Joins the bytes low byte first, without relying on the host's byte order or on the image's
    // alignment. A VZ402 bank gives 0x800 words, a VZ403 bank 0x2000.
    for (UINT32 w = 0; w < words; ++w) buffer[w] = static_cast<UINT16>(bank[2 * w] | bank[2 * w + 1] << 8);
    if (F == kVz403) {
        // The free area stays where the device has it.
        for (const UINT32 word :
             {UINT32{Row(TOVI_FLASH_MODULE_FREE_AREA_1)->family[kVz403].pointerWord}, kFreeAreaSizeWord}) {
            // Replaces words 64 and 65 of the copy, the free area's pointer and size, with the
            // device's own. The caller's image is not changed, and if either word cannot be read
            // nothing is written.
            status = ToviReadEeprom16(Handle, word, &buffer[word]);
            if (status != TOVI_SUCCESS) {
                ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x\n", 0u);
                return status;
            }
        }
    }
    ToviMaskedDebugPrint(kTrace, "Writing EEPROM portion of shared flash image.\n");
    status = ToviWriteSharedEepromImage(Handle, buffer.get(), words, FALSE, FALSE, nullptr);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kTrace, "Error: Problem updating module %x\n", 0u);
    return status;
}

// Writes the flash modules first and the shadow RAM after them, so a failed module write leaves
// the EEPROM portion alone.
TOVI_STATUS WriteShared(TOVI_ADAPTER_HANDLE Handle, Family F, UINT8* Image, UINT32 ImageSize,
                        TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    if (F == kVz402) {
        UINT32 firmware = 0;
        // A VZ402 whose EMP pointer word is 0 or 0xFFFF cannot be updated module by module, so the
        // whole image goes to the library's generic writer. Any other failure to read the pointer
        // does not divert and is left for the write below to meet.
        if (OffsetOf(Handle, F, TOVI_FLASH_MODULE_EMP_IMAGE, &firmware) == PointersCorrupted()) {
            return ToviGenericWriteSharedFlashImage(Handle, Image, ImageSize, DisplayPercent);
        }
    }
    const TOVI_STATUS status = ToviWriteFlashImage(Handle, Image, ImageSize, DisplayPercent);
    if (status != TOVI_SUCCESS) return status;
    // On a VZ403 that is not in protected mode the image write is the whole job; only the other
    // modes go on to the EEPROM portion.
    if (F == kVz403 && ToviGetFlashProgrammingMode(Handle) == TOVI_FLASH_MODE_UNPROTECTED) return TOVI_SUCCESS;
    return WriteShadowRam(Handle, F, Image, ImageSize);
}

}  // namespace

// ---- VZ402 ----

BOOLEAN _ToviVZ402IsFlashModuleSupported(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module) {
    return Supported(Module) ? TRUE : FALSE;
}
TOVI_STATUS _ToviVZ402GetFlashModulePointer(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module, UINT16* ModulePointer) {
    return PointerOf(kVz402, Module, ModulePointer);
}
TOVI_STATUS _ToviVZ402GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                           UINT32* ModuleOffset) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    return OffsetOf(Handle, kVz402, Module, ModuleOffset);
}
TOVI_STATUS _ToviVZ402GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize) {
    return SizeOf(Handle, kVz402, Module, ModuleSize);
}
TOVI_STATUS _ToviVZ402GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
    return CutModuleTraced(Handle, kVz402, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize);
}
TOVI_STATUS _ToviVZ402ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize) {
    return Traced(ReadModule(Handle, kVz402, Module, Offset, Buffer, BufferSize), kNames[kVz402].read);
}
TOVI_STATUS _ToviVZ402WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                       UINT32* BufferSize) {
    return Traced(WriteVz402Module(Handle, Module, Buffer, BufferSize), kNames[kVz402].write);
}
TOVI_STATUS _ToviVZ402UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize) {
    return UpdateModuleTraced(Handle, kVz402, Module, Offset, Buffer, BufferSize);
}
TOVI_STATUS _ToviVZ402WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    return Traced(WriteModules(Handle, kVz402, Image, ImageSize, DisplayPercent), kNames[kVz402].image);
}
TOVI_STATUS _ToviVZ402WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    return Traced(WriteShared(Handle, kVz402, Image, ImageSize, DisplayPercent), kNames[kVz402].image);
}

// ---- VZ403 ----

BOOLEAN _ToviVZ403IsFlashModuleSupported(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module) {
    return Supported(Module) ? TRUE : FALSE;
}
TOVI_STATUS _ToviVZ403GetFlashModulePointer(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES Module, UINT16* ModulePointer) {
    return PointerOf(kVz403, Module, ModulePointer);
}
// Needs no handle, since the ids are fixed in the table: 0xFE for the option ROM, 1 for the EMP
// image, 5 for the PHY firmware.
UINT16 _ToviVZ403GetModuleId(TOVI_FLASH_MODULES Module) {
    const ModuleRow* row = Row(Module);
    return row != nullptr ? row->updateId : 0;
}
TOVI_STATUS _ToviVZ403GetFlashModuleOffset(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module,
                                           UINT32* ModuleOffset) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    return OffsetOf(Handle, kVz403, Module, ModuleOffset);
}
TOVI_STATUS _ToviVZ403GetFlashModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize) {
    return SizeOf(Handle, kVz403, Module, ModuleSize);
}
TOVI_STATUS _ToviVZ403GetModuleFromComboImage(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer,
                                              UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
    return CutModuleTraced(Handle, kVz403, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize);
}
TOVI_STATUS _ToviVZ403ReadFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                      UINT8* Buffer, UINT32 BufferSize) {
    return Traced(ReadModule(Handle, kVz403, Module, Offset, Buffer, BufferSize), kNames[kVz403].read);
}
TOVI_STATUS _ToviVZ403WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                       UINT32* BufferSize) {
    return Traced(WriteVz403Module(Handle, Module, Buffer, BufferSize), kNames[kVz403].write);
}
TOVI_STATUS _ToviVZ403UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize) {
    return UpdateModuleTraced(Handle, kVz403, Module, Offset, Buffer, BufferSize);
}
TOVI_STATUS _ToviVZ403WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    return Traced(WriteModules(Handle, kVz403, Image, ImageSize, DisplayPercent), kNames[kVz403].image);
}
TOVI_STATUS _ToviVZ403WriteSharedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                            TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    return Traced(WriteShared(Handle, kVz403, Image, ImageSize, DisplayPercent), kNames[kVz403].image);
}

// Reads the version out of the EMP image in the flash, at the place the device's pointer word 58
// names. `Buffer` is written only on success.
TOVI_STATUS _ToviVZ403GetFirmwareVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer) {
    if (_ToviLiveAdapter(Handle) == nullptr) return HandleInvalid();
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    // Asked first so that a missing flash gets its own error code instead of a failed pointer or
    // flash read.
    if (ToviGetFlashProgrammingMode(Handle) == TOVI_FLASH_MODE_NO_FLASH_DETECTED) {
        ToviMaskedDebugPrint(kTrace, "Flash not present");
        return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    }
    UINT32 firmware = 0;
    TOVI_STATUS status = OffsetOf(Handle, kVz403, TOVI_FLASH_MODULE_EMP_IMAGE, &firmware);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error reading EEPROM");
        return status;
    }
    UINT16 version = 0;
    // One 16-bit read covers both numbers: with the image at 0x85000 it is made at 0x85290.
    status = ToviReadFlash16(Handle, firmware + kEmpVersionByte, &version);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "Error reading FLASH");
        return status;
    }
    // The high byte is the first number: bytes 0x02 and 0x01 in the flash read as 0x0102 and print
    // "REV:1.2".
    std::snprintf(Buffer, kVersionBytes, "REV:%d.%d", version >> 8, version & 0xFF);
    return TOVI_SUCCESS;
}
