// The vz126 flash in its protected programming mode: a module updated from a combined image (the option ROM in
// place, the firmware into the free area and through the controller's authentication), the whole-image write made
// of those updates, and the verify that skips the words each board has of its own.
#include <algorithm>
#include <array>
#include <cstring>

#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {
// Writes, authenticates and checks the regions of a vz126 flash. An update picks one module out of
// the combined image, merges it with the device's bytes when an offset is given and writes it in
// place; firmware instead gets a place clear of the running one, with shadow-RAM words 0x40 and
// 0x41 set around the write. The firmware write needs the previous update finished, then starts
// authentication through register 0x12108 and polls that register for the answer. Verification
// goes through shadow RAM, option ROM and firmware in that order, one VerifyRun carrying image,
// callback and failure offset.
constexpr UINT32 kFlashTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdDumpSucceeded = 1u << 26;
constexpr UINT32 kFirmwareUpdate = 0x12108;
// WriteFirmware sets the start bit and clears the finished bit in one write; AwaitAuthentication
// reads the bad-image bit only once the finished bit is back.
constexpr UINT32 kUpdateStart = 1u << 31;
constexpr UINT32 kUpdateBadImage = 1u << 30;
constexpr UINT32 kUpdateFinished = 1u << 29;
constexpr UINT32 kAuthenticationStepMs = 200;
constexpr UINT32 kAuthenticationLimitMs = 5000;

constexpr UINT32 kFirmwarePointerWord = 0x10;
constexpr UINT32 kVpdPointerWord = 0x2F;
constexpr UINT32 kAltMacPointerWord = 0x37;
constexpr UINT32 kFreeAreaPointerWord = 0x40;
constexpr UINT32 kFreeAreaSizeWord = 0x41;
// Bit 15 of a pointer word marks the other 15 bits as a count of 4 KB blocks.
constexpr UINT16 kPointerInBlocks = 0x8000;
constexpr UINT32 kBlockShift = 12;
constexpr UINT16 kNoPointer = 0xFFFF;
constexpr UINT32 kOptionRomOffset = 0x2000;
// Counted from the start of the firmware module, not of the whole image; the size takes this byte
// and the next.
constexpr UINT32 kMdnsSizeByte = 0x52;

// Byte offset of word 0x12 (0x12 * 2). The word is little-endian, so its bits 15:14 sit in byte
// 0x25.
constexpr UINT32 kBankWordByte = 0x24;
// Byte offset of word 0x10, the firmware pointer, as it lies in the image.
constexpr UINT32 kImageFirmwarePointerByte = 0x20;
constexpr UINT32 kVpdBytes = 0x400;
constexpr UINT32 kAltMacBytes = 6;
// Words that legitimately differ from board to board.
constexpr std::array<UINT32, 11> kSkippedWords = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x30, 0x31, 0x3F, 0x40, 0x41};
constexpr UINT32 kProgressStep = 1000;

// Differing option ROM and firmware bytes answer this code, which bad arguments answer too; a
// differing shadow-RAM byte answers TOVI_ERR_FLASH_READ_FAILED instead.
constexpr TOVI_STATUS kMismatch = TOVI_INVALID_PARAMETER;

// Offset 0x40000 gives block 0x40 and so the pointer 0x8040. The low 12 bits are dropped, so only
// an offset on a 4 KB boundary survives the conversion.
constexpr UINT16 OffsetToPointer(UINT64 Offset) {
    return static_cast<UINT16>((Offset >> kBlockShift) | kPointerInBlocks);
}
// A bank valid when bits 15:14 of word 0x12 read 01.
constexpr bool BankValid(UINT8 HighByte) {
    // High bytes 0x40 to 0x7F pass. Both 0x00 and an erased 0xFF fail, since they shift down to 0
    // and 3.
    return (HighByte >> 6) == 1;
}

void Report(TOVI_WRITE_FLASH_CALLBACK Progress, UINT32 Percent) {
    if (Progress != nullptr) Progress(Percent);
}
void ReportShare(TOVI_WRITE_FLASH_CALLBACK Progress, UINT64 Done, UINT32 Whole) {
    // 1,000 of 4,000 bytes report 25. The multiplication is done in 64 bits so that it cannot
    // wrap, and the cap at 100 covers flash offsets that lie past the end of the image.
    if (Whole != 0) Report(Progress, static_cast<UINT32>(std::min<UINT64>(Done * 100 / Whole, 100)));
}

// The module's size on the device; `Failure` traced when it cannot be had.
TOVI_STATUS DeviceModuleSize(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32& Size, const CHAR* Failure) {
    const TOVI_STATUS status = ToviGetFlashModuleSize(Handle, Module, &Size);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kFlashTrace, "%s", Failure);
    return status;
}

// The whole merged module as it goes to the flash.
struct ModuleBuffer {
    tovi_heap::Array<UINT8> bytes;
    UINT32 length = 0;
};

// The module's bytes to write: the image's own at offset 0, else the current module with the image's bytes laid
// in at `Offset`.
TOVI_STATUS MakeModuleBuffer(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                             const UINT8* ImageModule, UINT32 ImageModuleSize, ModuleBuffer& Out) {
    UINT32 currentSize = 0;
    UINT64 length = ImageModuleSize;
    // Only a merge needs the module as it is now; at offset 0 currentSize stays 0 and the length
    // is the image module's own.
    if (Offset != 0) {
        const TOVI_STATUS status = DeviceModuleSize(Handle, Module, currentSize, "Error reading module size.");
        if (status != TOVI_SUCCESS) return status;
        if (Offset >= ImageModuleSize) {
            ToviMaskedDebugPrint(kFlashTrace, "Error: Requested Offset is bigger than BufferSize.");
            return TOVI_INVALID_PARAMETER;
        }
        // The result never shrinks the current module. With 0x3000 bytes on the device, offset
        // 0x100 and 0x2000 image bytes, the length is max(0x2100, 0x3000) = 0x3000, and the bytes
        // before 0x100 and from 0x2100 on stay the device's. The sum is taken in 64 bits so that
        // the check below can see an overflow.
        length = std::max<UINT64>(UINT64{Offset} + ImageModuleSize, currentSize);
        if (length > UINT32{0xFFFFFFFF}) return TOVI_INVALID_PARAMETER;
    }
    Out.length = static_cast<UINT32>(length);
    Out.bytes = tovi_heap::AllocateArray<UINT8>(Out.length);
    if (Out.bytes == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    if (Offset == 0) {
        std::memcpy(Out.bytes.get(), ImageModule, ImageModuleSize);
        return TOVI_SUCCESS;
    }
    // When the current module ends before Offset, the gap between them keeps this fill, which is
    // the value of erased flash.
    std::fill_n(Out.bytes.get(), Out.length, UINT8{0xFF});
    if (currentSize != 0) {
        const TOVI_STATUS status = ToviReadFlashModule(Handle, Module, 0, Out.bytes.get(), currentSize);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Error reading module %d.", static_cast<int>(Module));
            return status;
        }
    }
    // Laid in last, so that the image's bytes win over those just read; it fits because the length
    // is at least Offset + ImageModuleSize.
    std::memcpy(Out.bytes.get() + Offset, ImageModule, ImageModuleSize);
    return TOVI_SUCCESS;
}

// Where the new firmware of `Length` bytes goes, and the free area it leaves. An image placed over any byte of
// the running firmware is moved past it.
struct FirmwarePlace {
    // `location` is where the new firmware is written, `freeArea` what word 0x40 points to
    // afterwards.
    UINT32 location = 0;
    UINT32 freeArea = 0;
};
TOVI_STATUS PlaceFirmware(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, const UINT8* ImageModule,
                          UINT32 ImageModuleSize, UINT32 Length, UINT32 Current, FirmwarePlace& Out) {
    UINT32 firmware = 0;
    UINT32 freeArea = 0;
    TOVI_STATUS status =
        _ToviVz126GetFlashModuleOffsetFromBuffer(Handle, TOVI_FLASH_MODULE_EMP_IMAGE, Image, ImageSize, &firmware);
    if (status == TOVI_SUCCESS) {
        status = _ToviVz126GetFlashModuleOffsetFromBuffer(Handle, TOVI_FLASH_MODULE_FREE_AREA_1, Image, ImageSize,
                                                          &freeArea);
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Could not get flash module offset from buffer.");
        return status;
    }
    // The image may hold its firmware on either side of its free area; the lower of the two
    // offsets is the candidate place.
    const UINT32 lowest = std::min(firmware, freeArea);
    // True when the running firmware starts inside the candidate range. A candidate above Current
    // makes the unsigned difference wrap: 0x20000 - 0x40000 is 0xFFFE0000, not below a length of
    // 0x20000, so that direction gets its own test with the running size.
    const bool startsOverRunning = Current - lowest < Length;
    UINT32 runningSize = 0;
    if (startsOverRunning || lowest > Current) {
        status = DeviceModuleSize(Handle, TOVI_FLASH_MODULE_EMP_IMAGE, runningSize, "Could not get flash module size.");
        if (status != TOVI_SUCCESS) return status;
    }
    // The candidate is used as it stands when neither range starts inside the other, and the free
    // area then begins right after the new firmware. The end is capped so that it cannot wrap to a
    // low offset.
    if (!startsOverRunning && !(lowest > Current && lowest - Current < runningSize)) {
        Out = {lowest, static_cast<UINT32>(std::min<UINT64>(UINT64{lowest} + Length, 0xFFFFFFFF))};
        return TOVI_SUCCESS;
    }
    // The place must clear the end of the running firmware and also the end of the candidate
    // range, which becomes the free area. With the running firmware at 0x20000, a candidate of
    // 0x20000 and both lengths 0x20000, the new firmware goes to 0x40000 and the free area is
    // 0x20000.
    const UINT64 location = std::max(UINT64{Current} + runningSize, UINT64{lowest} + Length);
    UINT32 flashSize = 0;
    status = ToviGetFlashSize(Handle, &flashSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Could not get correct flash size");
        return status;
    }
    // Kept in 64 bits so that a sum beyond 4 GB is still found too large for the flash.
    UINT64 needed = location + Length;
    UINT16 mdns = 0;
    // The test lets both bytes be read only when the module holds at least 0x54 of them; a shorter
    // module leaves the size at 0.
    if (ImageModuleSize > kMdnsSizeByte + 1) {
        mdns = static_cast<UINT16>(ImageModule[kMdnsSizeByte] | ImageModule[kMdnsSizeByte + 1] << 8);
    }
    // A size of 0 or 0xFFFF reserves no extra room and is only traced; the update goes on.
    if (mdns != 0 && mdns != 0xFFFF) {
        needed += mdns;
    } else {
        ToviMaskedDebugPrint(kFlashTrace, "mDNS size is incorrect");
    }
    if (needed > flashSize) {
        ToviMaskedDebugPrint(kFlashTrace, "Flash device too small");
        return ToviMakeCode(TOVI_ERR_FLASH_TOO_SMALL);
    }
    Out = {static_cast<UINT32>(location), lowest};
    return TOVI_SUCCESS;
}

TOVI_STATUS WriteWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value, const CHAR* Failure) {
    const TOVI_STATUS status = ToviWriteEeprom16(Handle, Word, Value);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kFlashTrace, "%s", Failure);
    return status;
}

// Finds the module in the image, builds its bytes with MakeModuleBuffer and writes them. Modules
// other than the firmware go to their current offset; the firmware goes where PlaceFirmware says.
TOVI_STATUS UpdateModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Image,
                         UINT32 ImageSize) {
    if (Image == nullptr || ToviIsFlashModuleSupported(Handle, Module) != TRUE) return TOVI_INVALID_PARAMETER;
    UINT8* imageModule = nullptr;
    UINT32 imageModuleSize = 0;
    TOVI_STATUS status =
        _ToviVz126GetModuleFromComboImage(Handle, Module, Image, ImageSize, &imageModule, &imageModuleSize);
    // A module of no bytes has nothing to write either.
    if (status == TOVI_ERR_FLASH_REGION_EMPTY.Value() || (status == TOVI_SUCCESS && imageModuleSize == 0)) {
        ToviMaskedDebugPrint(kFlashTrace, "Warning: Empty module pointer %x", static_cast<unsigned>(Module));
        return TOVI_SUCCESS;
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Error: Problem getting module %x from combo image",
                             static_cast<unsigned>(Module));
        return status;
    }
    ModuleBuffer buffer;
    status = MakeModuleBuffer(Handle, Module, Offset, imageModule, imageModuleSize, buffer);
    if (status != TOVI_SUCCESS) return status;
    UINT32 current = 0;
    // The target for a module written in place; for the firmware it is the start of the running
    // copy, which PlaceFirmware must keep clear of.
    status = _ToviVz126GetFlashModuleOffset(Handle, Module, &current);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Could not get flash module offset.");
        return status;
    }
    // _ToviVz126WriteFlashModule takes the length by pointer but only reads it.
    UINT32 written = buffer.length;
    if (Module != TOVI_FLASH_MODULE_EMP_IMAGE) {
        status = _ToviVz126WriteFlashModule(Handle, Module, current, buffer.bytes.get(), &written);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Error writing module %d.", static_cast<int>(Module));
        }
        return status;
    }
    FirmwarePlace place;
    status = PlaceFirmware(Handle, Image, ImageSize, imageModule, imageModuleSize, buffer.length, current, place);
    if (status != TOVI_SUCCESS) return status;
    // Word 0x40 has to name the new firmware's place before the write, because the same call
    // starts the authentication; it is set to the remaining free area only after that has
    // succeeded.
    status = WriteWord(Handle, kFreeAreaPointerWord, OffsetToPointer(place.location), "New FPA pointer write failed.");
    if (status != TOVI_SUCCESS) return status;
    status = _ToviVz126WriteFlashModule(Handle, Module, place.location, buffer.bytes.get(), &written);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Error writing module %d.", static_cast<int>(Module));
        return status;
    }
    status = WriteWord(Handle, kFreeAreaPointerWord, OffsetToPointer(place.freeArea), "Writing FPA pointer failed.");
    if (status != TOVI_SUCCESS) return status;
    // The size is in 4 KB blocks, so 0x20000 bytes are stored as 0x20.
    return WriteWord(Handle, kFreeAreaSizeWord, static_cast<UINT16>(buffer.length >> kBlockShift),
                     "Writing new FPA size failed.");
}

// The controller's answer to the started authentication: polled every 200 ms for 5 s.
TOVI_STATUS AwaitAuthentication(TOVI_ADAPTER_HANDLE Handle) {
    // Read once before any wait, so that an answer already there costs no delay.
    UINT32 value = _ToviReadMacReg(Handle, kFirmwareUpdate);
    UINT32 waitedMs = 0;
    while ((value & kUpdateFinished) == 0) {
        ToviDelayMilliseconds(kAuthenticationStepMs);
        waitedMs += kAuthenticationStepMs;
        // The waits add up to 25 * 200 ms = 5,000 ms; the last one ends the loop with the value
        // read before it.
        if (waitedMs >= kAuthenticationLimitMs) break;
        value = _ToviReadMacReg(Handle, kFirmwareUpdate);
    }
    if ((value & kUpdateFinished) == 0) {
        ToviMaskedDebugPrint(kFlashTrace, "FW authentication timeout.");
        return ToviMakeCode(TOVI_ERR_FIRMWARE_AUTHENTICATION_TIMEOUT);
    }
    ToviMaskedDebugPrint(kFlashTrace, "FW Image authentication finished.");
    // Looked at only after the finished bit, so a controller that gives no answer reports a
    // timeout and not a bad image.
    if ((value & kUpdateBadImage) != 0) {
        ToviMaskedDebugPrint(kFlashTrace, "Bad FW image!");
        return ToviMakeCode(TOVI_ERR_FLASH_AUTHENTICATION_FAILED);
    }
    ToviMaskedDebugPrint(kFlashTrace, "FW image authenticated.");
    return TOVI_SUCCESS;
}

// Writes the image at FlashOffset, has the controller authenticate it and then puts the LAN MAC
// address back. The two register checks and the address read come before the flash write, so a
// failure there leaves the flash region untouched.
TOVI_STATUS WriteFirmware(TOVI_ADAPTER_HANDLE Handle, UINT32 FlashOffset, UINT8* Buffer, UINT32 Length) {
    ToviMaskedDebugPrint(kFlashTrace, "Upgrading EMP Image - redirecting writes to 1st free area");
    const UINT32 update = _ToviReadMacReg(Handle, kFirmwareUpdate);
    // A new update may start only when the last one has finished; without this bit the register
    // still belongs to the earlier one.
    if ((update & kUpdateFinished) == 0) {
        ToviMaskedDebugPrint(kFlashTrace, "Previous FW update not succeeded.");
        return ToviMakeCode(TOVI_ERR_FIRMWARE_AUTHENTICATION_FAILED);
    }
    ToviMaskedDebugPrint(kFlashTrace, "Previous FW update succeeded.");
    if ((_ToviReadMacReg(Handle, kEecd) & kEecdDumpSucceeded) == 0) {
        // Nothing written: the free-area words must stay as they are.
        ToviMaskedDebugPrint(kFlashTrace, "Previous EEPROM dump not succeeded.");
        return ToviMakeCode(TOVI_ERR_FIRMWARE_AUTHENTICATION_FAILED);
    }
    ToviMaskedDebugPrint(kFlashTrace, "Previous EEPROM dump succeeded.");
    ToviMaskedDebugPrint(kFlashTrace, "Storing current MAC address.");
    // Held in memory across the update and written back at the end.
    std::array<UINT8, 6> mac{};
    TOVI_STATUS status = ToviReadMacAddressFromEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data());
    if (status != TOVI_SUCCESS) {
        // The address could not be put back after the update.
        ToviMaskedDebugPrint(kFlashTrace, "Error: Cannot read MAC address!");
        return status;
    }
    ToviMaskedDebugPrint(kFlashTrace, "Writing new image to free area");
    status = ToviWriteFlashRegion(Handle, Buffer, Length, FlashOffset, nullptr);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Writing flash region failed.");
        return status;
    }
    ToviMaskedDebugPrint(kFlashTrace, "Triggering the update");
    // The finished bit was set on entry and must be cleared with the start, or AwaitAuthentication
    // would take the earlier update's answer for this one. A register value of 0x20000000 becomes
    // 0x80000000.
    status = ToviWriteMacRegister32(Handle, kFirmwareUpdate,
                                    (_ToviReadMacReg(Handle, kFirmwareUpdate) | kUpdateStart) & ~kUpdateFinished);
    if (status != TOVI_SUCCESS) return status;
    // Gives the controller one step before the first poll; this wait is on top of
    // AwaitAuthentication's own limit.
    ToviDelayMilliseconds(kAuthenticationStepMs);
    ToviMaskedDebugPrint(kFlashTrace, "Waiting for authentication");
    status = AwaitAuthentication(Handle);
    if (status != TOVI_SUCCESS) return status;
    ToviMaskedDebugPrint(kFlashTrace, "Reverting MAC Address");
    const TOVI_STATUS macStatus = ToviWriteMacAddressToEeprom(Handle, TOVI_MAC_ADDRESS_LAN, mac.data());
    // Writing the address changes words of the shadow RAM, so the checksum is made anew after it.
    // It is made even when the address write failed, and the address error is then the one
    // returned.
    const TOVI_STATUS checksumStatus = ToviUpdateEepromChecksumAndCrc(Handle);
    return macStatus != TOVI_SUCCESS ? macStatus : checksumStatus;
}

// ---- verify ----

struct VerifyRun {
    TOVI_ADAPTER_HANDLE handle;
    const UINT8* image;
    UINT32 imageSize;
    UINT32* failOffset;
    TOVI_WRITE_FLASH_CALLBACK progress;

    // The offset's meaning depends on the failure: a flash byte offset for read errors and
    // differing bytes, a word number for shadow-RAM words, an image index when the image is too
    // short. Failures that do not come through here, such as an unknown module size, leave the
    // caller's value alone.
    TOVI_STATUS FailAt(TOVI_STATUS Status, UINT32 Offset) const {
        if (failOffset != nullptr) *failOffset = Offset;
        return Status;
    }
    TOVI_STATUS FlashReadError(UINT32 Offset) const {
        ToviMaskedDebugPrint(kFlashTrace, "Flash read error at offset 0x%x", Offset);
        return FailAt(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED), Offset);
    }
    TOVI_STATUS VerifyError(TOVI_STATUS Status, UINT32 Offset) const {
        ToviMaskedDebugPrint(kFlashTrace, "Flash verify error at offset 0x%x", Offset);
        return FailAt(Status, Offset);
    }
    TOVI_STATUS Word(UINT32 Word, UINT16& Value) const {
        if (ToviReadEeprom16(handle, Word, &Value) != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Eeprom read error at offset 0x%x", Word);
            return FailAt(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED), Word);
        }
        return TOVI_SUCCESS;
    }
    // A pointer word of the shadow RAM; 0xFFFF is corrupt.
    TOVI_STATUS Pointer(UINT32 Word, UINT16& Value) const {
        // The parameter hides the method of the same name, hence this->.
        const TOVI_STATUS status = this->Word(Word, Value);
        if (status != TOVI_SUCCESS || Value != kNoPointer) return status;
        ToviMaskedDebugPrint(kFlashTrace, "Shadow RAM FW pointer corrupted!");
        return FailAt(ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED), Word);
    }
    // The image's byte; offsets come from the image itself, so it may not reach them.
    TOVI_STATUS ImageByte(UINT64 Index, UINT8& Value) const {
        // An image too short counts as a mismatch. The 64-bit index is capped to fit the 32-bit
        // failure offset.
        if (Index >= imageSize) return VerifyError(kMismatch, static_cast<UINT32>(std::min<UINT64>(Index, 0xFFFFFFFF)));
        Value = image[Index];
        return TOVI_SUCCESS;
    }
    // Flash bytes [FlashStart, FlashStart + Length) against the image's from ImageStart; a differing byte answers
    // `Mismatch`. Progress goes by the index or by the flash offset.
    template <typename Skip>
    TOVI_STATUS Compare(UINT32 FlashStart, UINT64 ImageStart, UINT32 Length, TOVI_STATUS Mismatch, bool ByIndex,
                        Skip skip) const {
        for (UINT32 i = 0; i < Length; ++i) {
            const UINT64 flashOffset = UINT64{FlashStart} + i;
            // The shadow RAM counts from the start of its bank, so its progress does not depend on
            // which bank is valid. The other regions count by flash offset: the option ROM from
            // 0x2000 (8,192) first reports at 9,000, which is 1 percent of a 512 KB image.
            const UINT64 step = ByIndex ? i : flashOffset;
            if (step % kProgressStep == 0) ReportShare(progress, step, imageSize);
            // The index counts from the start of the region. A skipped byte is read from neither
            // side, but it still counts for progress.
            if (skip(i)) continue;
            UINT8 expected = 0;
            const TOVI_STATUS status = ImageByte(ImageStart + i, expected);
            if (status != TOVI_SUCCESS) return status;
            UINT8 value = 0;
            const UINT32 offset = static_cast<UINT32>(flashOffset);
            if (ToviReadFlash8(handle, offset, &value) != TOVI_SUCCESS) return FlashReadError(offset);
            if (value != expected) return VerifyError(Mismatch, offset);
        }
        return TOVI_SUCCESS;
    }
};

// The pointer counts words, so 0x0100 with 0x400 bytes covers bytes 0x200 to 0x5FF. 0xFFFF means
// there is no such area. Subtracting after the start check keeps the unsigned difference from
// wrapping.
bool InArea(UINT32 Byte, UINT16 PointerWord, UINT32 Bytes) {
    if (PointerWord == kNoPointer) return false;
    const UINT32 start = UINT32{PointerWord} * 2;
    return Byte >= start && Byte - start < Bytes;
}

// Compares the valid bank of the flash with the valid bank of the image, which need not be the
// same one. Vpd and AltMac are the device's pointer words, and the areas they name are left out.
TOVI_STATUS VerifyShadowRam(const VerifyRun& Run, UINT16 Vpd, UINT16 AltMac) {
    UINT32 size = 0;
    TOVI_STATUS status =
        DeviceModuleSize(Run.handle, TOVI_FLASH_MODULE_SHADOW_RAM, size, "Error reading flash Shadow Ram module siz");
    if (status != TOVI_SUCCESS) return status;
    UINT16 bankWord = 0;
    // Read from the flash itself, since this word of the first bank decides which bank is
    // compared.
    if (ToviReadFlash16(Run.handle, kBankWordByte, &bankWord) != TOVI_SUCCESS) {
        return Run.FlashReadError(kBankWordByte);
    }
    // The second bank starts one shadow-RAM size after the first: with a size of 0x1000 it is at
    // 0x1000. It is taken whenever the first is not valid, without a look at its own word 0x12.
    const UINT32 flashBank = BankValid(static_cast<UINT8>(bankWord >> 8)) ? 0 : size;
    UINT8 imageBankByte = 0;
    status = Run.ImageByte(kBankWordByte + 1, imageBankByte);
    if (status != TOVI_SUCCESS) return status;
    const UINT32 imageBank = BankValid(imageBankByte) ? 0 : size;
    const auto skipped = [&](UINT32 byte) {
        // Byte / 2 is the word number, so bytes 0x7E and 0x7F both fall under word 0x3F. The VPD
        // and alternate MAC pointer words, 0x2F and 0x37, are not in the list and must match the
        // image.
        return std::find(kSkippedWords.begin(), kSkippedWords.end(), byte / 2) != kSkippedWords.end() ||
               InArea(byte, Vpd, kVpdBytes) || InArea(byte, AltMac, kAltMacBytes);
    };
    return Run.Compare(flashBank, imageBank, size, ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED), true, skipped);
}

TOVI_STATUS VerifyOptionRom(const VerifyRun& Run, UINT32 Firmware, UINT32 FreeArea) {
    // Firmware or free area starting at 0x2000 takes the option ROM's place, so there is nothing
    // to compare.
    if (Firmware == kOptionRomOffset || FreeArea == kOptionRomOffset) {
        ToviMaskedDebugPrint(kFlashTrace, "Option ROM not present in Flash ");
        return TOVI_SUCCESS;
    }
    UINT32 deviceSize = 0;
    TOVI_STATUS status =
        DeviceModuleSize(Run.handle, TOVI_FLASH_MODULE_OPTION_ROM, deviceSize, "Error reading flash module size!");
    if (status != TOVI_SUCCESS) return status;
    UINT32 imageSize = 0;
    // The called function takes a non-const pointer; the image came in as one through
    // _ToviVerifyFlashVz126, so the cast removes only the const added by VerifyRun.
    status = ToviGetFlashModuleSizeFromBuffer(Run.handle, TOVI_FLASH_MODULE_OPTION_ROM, const_cast<UINT8*>(Run.image),
                                              Run.imageSize, &imageSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Error reading flash module size from buffer!");
        return status;
    }
    // Tested before the sizes are compared, so an image without an option ROM passes whatever the
    // device holds.
    if (imageSize == 0) return TOVI_SUCCESS;
    if (imageSize != deviceSize) {
        ToviMaskedDebugPrint(kFlashTrace, "Option ROM in file has different size than Option ROM in NVM!");
        return Run.FailAt(TOVI_INVALID_PARAMETER, kOptionRomOffset);
    }
    return Run.Compare(kOptionRomOffset, kOptionRomOffset, deviceSize, kMismatch, false, [](UINT32) { return false; });
}

// The firmware may lie at different offsets on the two sides, since an update can move it past the
// running copy. The device's start comes from its own pointer, the image's from its bytes 0x20 and
// 0x21, and the length is the device's module size.
TOVI_STATUS VerifyFirmware(const VerifyRun& Run, UINT32 DeviceOffset) {
    UINT8 low = 0;
    UINT8 high = 0;
    TOVI_STATUS status = Run.ImageByte(kImageFirmwarePointerByte, low);
    if (status == TOVI_SUCCESS) status = Run.ImageByte(kImageFirmwarePointerByte + 1, high);
    if (status != TOVI_SUCCESS) return status;
    // Low byte first: 0x40 and 0x80 give the pointer 0x8040.
    const UINT32 imageOffset = _ToviVz126FlashPointerToOffset(static_cast<UINT16>(low | high << 8));
    UINT32 size = 0;
    status = DeviceModuleSize(Run.handle, TOVI_FLASH_MODULE_EMP_IMAGE, size, "Error reading FLASH FW module size");
    if (status != TOVI_SUCCESS) return status;
    return Run.Compare(DeviceOffset, imageOffset, size, kMismatch, false, [](UINT32) { return false; });
}

}  // namespace

// The handle is checked here, before UpdateModule makes its first call with it.
TOVI_STATUS _ToviVz126UpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset,
                                        UINT8* Buffer, UINT32 BufferSize) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    const TOVI_STATUS status = UpdateModule(Handle, Module, Offset, Buffer, BufferSize);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Error: _ToviVz126UpdateFlashModule returned %x", status);
    }
    return status;
}

// For the firmware this writes and authenticates at FlashOffset but sets neither free-area word;
// UpdateModule does that around the call, so a direct caller has to choose the place and keep the
// words itself.
TOVI_STATUS _ToviVz126WriteFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 FlashOffset,
                                       UINT8* Buffer, UINT32* Length) {
    TOVI_STATUS status = TOVI_SUCCESS;
    if (ToviIsFlashModuleSupported(Handle, Module) != TRUE || Buffer == nullptr || Length == nullptr || *Length == 0) {
        ToviMaskedDebugPrint(kFlashTrace, "Flash module not supported.");
        status = TOVI_INVALID_PARAMETER;
    } else if (Module != TOVI_FLASH_MODULE_EMP_IMAGE) {
        status = ToviWriteFlashRegion(Handle, Buffer, *Length, FlashOffset, nullptr);
        if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kFlashTrace, "Writing flash region failed.");
    } else {
        status = WriteFirmware(Handle, FlashOffset, Buffer, *Length);
    }
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kFlashTrace, "Error: _ToviVz126WriteFlashModule returned %x", status);
    }
    return status;
}

// Updates option ROM and firmware, ending at the first failure. Progress runs 0, 30, 70 when the
// option ROM goes first or is not supported, and 0, 40, 70 when it waits for the firmware. Other
// modules of the image are not written here.
TOVI_STATUS _ToviVz126WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                               TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    if (Image == nullptr || ImageSize == 0) return TOVI_INVALID_PARAMETER;
    const auto update = [&](TOVI_FLASH_MODULES module) {
        const TOVI_STATUS status = ToviUpdateFlashModule(Handle, module, Image, ImageSize);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Error: Problem updating module %x", static_cast<unsigned>(module));
        }
        return status;
    };
    Report(DisplayPercent, 0);
    // Stays true for a device without option ROM support, so the later attempt after the firmware
    // is left out as well.
    bool optionRomDone = true;
    if (ToviIsFlashModuleSupported(Handle, TOVI_FLASH_MODULE_OPTION_ROM) == TRUE) {
        UINT32 current = 0;
        UINT32 incoming = 0;
        TOVI_STATUS status = ToviGetFlashModuleSize(Handle, TOVI_FLASH_MODULE_OPTION_ROM, &current);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Error: Could not get module size: %x", status);
            return status;
        }
        status = ToviGetFlashModuleSizeFromBuffer(Handle, TOVI_FLASH_MODULE_OPTION_ROM, Image, ImageSize, &incoming);
        if (status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "Error: Could not get module size from buffer: %x", status);
            return status;
        }
        // A larger option ROM waits for the firmware update, which may move the free area and widen its room.
        optionRomDone = current >= incoming;
        // With 0x10000 bytes on the device, an incoming 0x8000 is written now, while an incoming
        // 0x20000 waits.
        if (optionRomDone) {
            status = update(TOVI_FLASH_MODULE_OPTION_ROM);
            if (status != TOVI_SUCCESS) return status;
        }
    }
    if (optionRomDone) Report(DisplayPercent, 30);
    TOVI_STATUS status = update(TOVI_FLASH_MODULE_EMP_IMAGE);
    if (status != TOVI_SUCCESS) return status;
    if (!optionRomDone) {
        Report(DisplayPercent, 40);
        status = update(TOVI_FLASH_MODULE_OPTION_ROM);
        if (status != TOVI_SUCCESS) return status;
    }
    Report(DisplayPercent, 70);
    return TOVI_SUCCESS;
}

// The starting offset is ignored and the compare covers whole regions. The first failure ends the
// run, so later regions are not read after it.
TOVI_STATUS _ToviVerifyFlashVz126(TOVI_ADAPTER_HANDLE Handle, UINT32 /*StartingOffset*/, UINT8* Image, UINT32 ImageSize,
                                  UINT32* FailOffset, TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    if (Image == nullptr || ImageSize == 0) return TOVI_INVALID_PARAMETER;
    const VerifyRun run{Handle, Image, ImageSize, FailOffset, DisplayPercent};
    UINT16 vpd = 0;
    UINT16 altMac = 0;
    // Read with Word and not Pointer because 0xFFFF is allowed here and means the area is absent;
    // for the firmware and free-area pointers below it is an error.
    TOVI_STATUS status = run.Word(kVpdPointerWord, vpd);
    if (status == TOVI_SUCCESS) status = run.Word(kAltMacPointerWord, altMac);
    if (status == TOVI_SUCCESS) status = VerifyShadowRam(run, vpd, altMac);
    if (status != TOVI_SUCCESS) return status;
    UINT16 freeArea = 0;
    UINT16 firmware = 0;
    status = run.Pointer(kFreeAreaPointerWord, freeArea);
    if (status == TOVI_SUCCESS) status = run.Pointer(kFirmwarePointerWord, firmware);
    if (status != TOVI_SUCCESS) return status;
    status = VerifyOptionRom(run, _ToviVz126FlashPointerToOffset(firmware), _ToviVz126FlashPointerToOffset(freeArea));
    if (status != TOVI_SUCCESS) return status;
    return VerifyFirmware(run, _ToviVz126FlashPointerToOffset(firmware));
}
