/*
 * Gives the adapter library its access to the EEPROM, either a real SPI part or one emulated in
 * flash: finding its type, address width and size, moving words, buffers and whole images, and
 * maintaining the size word, checksum, CRCs and MAC addresses. An entry point that calls the
 * tanvo_* shared code first resolves the handle through LiveOf, then maps the shared code's result
 * to a TOVI status. The detected settings live twice, in the adapter's EepromInfo and in
 * hw.eeprom, and the detection helpers update both. An image write merges selected device words
 * into the caller's image, writes it by buffer or word by word, and finishes with the checksum and
 * CRC update.
 */
#include "tovi/adapters/module3/tanvo_eeprom.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovieeprom.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_EEPROM;
constexpr UINT32 kEntryTrace = TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM;

// Results of the shared code that get a treatment of their own: the first is reported as not
// implemented, the second marks a protected word that writers step over instead of failing.
constexpr INT32 kHwNotProvided = 0x7FFFFFFF;
constexpr INT32 kHwProtectedWord = -37;

constexpr UINT16 kLargestEeprom = 0x8000;
constexpr UINT16 kEightBitEeprom = 256;
constexpr UINT16 kAccessSignature = 0xA5A5;
// Given to the shared code only once the stored settings have passed their checksum; detection
// itself runs with a delay of zero.
constexpr UINT32 kStoredSettingsSemaphoreDelayMs = 10;

// Word indices from here to kFreeSpacePointer are absolute. A word named as a pointer holds the
// index of another block, and 0 or 0xFFFF in it means there is no such block.
constexpr UINT32 kControlWord = 0;
constexpr UINT32 kPhyFirmwarePointer = 4;
constexpr UINT32 kOptionRomPointer = 5;
constexpr UINT32 kPcieSectionPointer = 6;
constexpr UINT32 kLan0Pointer = 9;
constexpr UINT32 kLan1Pointer = 10;
constexpr UINT32 kFirmwarePointer = 15;
constexpr UINT32 kImageRevision = 24;
constexpr UINT32 kAltSanPointer = 39;
constexpr UINT32 kSanPointer = 40;
constexpr UINT32 kDevStarterVersion = 41;
constexpr UINT32 kOemVersion = 42;
constexpr UINT32 kETrackLow = 45;
constexpr UINT32 kETrackHigh = 46;
constexpr UINT32 kAltMacPointer = 55;
constexpr UINT32 kFreeSpacePointer = 62;

// Offsets from here on are relative to the block that a pointer word leads to, so they must be
// added to a checked pointer and never used as word indices by themselves.
constexpr UINT32 kPcieControlOffset = 5;
constexpr UINT32 kPcieMacCopyOffset = 17;
constexpr UINT16 kPortSelectVz411 = 0x0400;
constexpr UINT16 kPortSelectLater = 0x0008;
constexpr UINT32 kMacWords = 3;
constexpr UINT32 kSanBlockWords = 6;
constexpr UINT32 kAltMacBlockWords = 6;
constexpr UINT32 kAltSanPort0Offset = 1;
constexpr UINT32 kAltSanFunction1Offset = 4;

// The size field takes bits 8 to 11 of the control word and holds log2 of the size in words minus
// 6. 256 words give 8 - 6 = 2, stored as 0x0200, and 32768 words give 9, stored as 0x0900.
constexpr UINT16 kSizeCodeMask = 0x0F00;
constexpr UINT32 kSizeCodeShift = 8;
constexpr int kSizeCodeBias = 6;
// Overlaps the SPI size field in the same control word. The two uses stay apart by EEPROM type:
// these bits are carried over for an emulated EEPROM, while the size code is updated for SPI.
constexpr UINT16 kFlashSizeBits = 0x0700;

constexpr UINT32 kCombinedBankWords = 2048;
constexpr UINT32 kCombinedImageWords = 4096;
// Both bits are compared, so 0x0040 marks a bank while 0x00C0 and 0x0000 do not.
constexpr UINT16 kBankMarkMask = 0x00C0;
constexpr UINT16 kBankMark = 0x0040;
// Top bit of a pointer: when set, the low 15 bits count units of 2048 words instead of single
// words. 0x8003 therefore means word 3 * 2048 = 6144.
constexpr UINT16 kFourKbUnits = 0x8000;
constexpr UINT32 kWordsPerFourKb = 2048;
constexpr UINT32 kSmallModuleWords = 0x10000;
constexpr UINT32 kLargeModuleWords = 0x20000;
constexpr UINT16 kSmallModuleFlashSize = 4;
constexpr UINT32 kLastWordIndex = 0xFFFF;
constexpr std::array<UINT32, 6> kAsf2PointerOffsets = {0, 5, 6, 7, 8, 10};
constexpr UINT32 kFirmwareSections = 8;

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}
TOVI_STATUS BadIndex() {
    return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
}
TOVI_STATUS BadImage() {
    return ToviMakeCode(TOVI_ERR_EEPROM_BAD_IMAGE);
}
TOVI_STATUS WriteFailure() {
    return ToviMakeCode(TOVI_ERR_EEPROM_WRITE_FAILURE);
}
TOVI_STATUS ReadFailure() {
    return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
}
TOVI_STATUS NotImplemented() {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS NotEnoughSpace() {
    return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
}
TOVI_STATUS MergeFailed() {
    return ToviMakeCode(TOVI_ERR_EEPROM_MERGE_FAILED);
}
TOVI_STATUS NotSupported() {
    return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
}

// Zero and 0xFFFF both stand for an absent block. Code that follows a pointer asks here first,
// since adding an offset to either value would land on unrelated words.
bool IsValidPointer(UINT16 Value) {
    return Value != 0 && Value != 0xFFFF;
}

using FirstFailure = ToviFirstFailure;

// Adapter and shared code state belong together: the bool conversion is true only when both
// pointers are set, so one test at the top of a method covers both dereferences. Neither pointer
// is owned.
struct Live {
    TOVI_ADAPTER_STRUCTURE* adapter = nullptr;
    tanvo_hw* hw = nullptr;
    explicit operator bool() const { return adapter != nullptr && hw != nullptr; }
};

// Yields an empty pair for a handle without a live adapter. The hw pointer may still be null for a
// live one, which is why callers test the whole result and not just the adapter.
Live LiveOf(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return {};
    return {adapter, ToviTanvoSharedCode(adapter)};
}

// A device word through the public path, or nothing when it cannot be read.
bool ReadDeviceWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16& Value) {
    // Reads into a local first so that Value keeps the caller's content when the read fails.
    // Callers such as _ToviTanvoWriteMacAddressToImage depend on the returned flag and not on a
    // special value.
    UINT16 value = 0;
    if (ToviReadEeprom16(Handle, Index, &value) != TOVI_SUCCESS) return false;
    Value = value;
    return true;
}

// Pointer is overwritten as soon as the word is read, even if it turns out to be 0 or 0xFFFF.
// After a false result its content must not be followed.
bool ReadDevicePointer(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16& Pointer) {
    return ReadDeviceWord(Handle, Index, Pointer) && IsValidPointer(Pointer);
}

// ---- detection ------------------------------------------------------------------------------------------------

void _ToviTanvoFillEepromInfo(TOVI_ADAPTER_STRUCTURE* Adapter, const tanvo_hw& Hw) {
    // Copies the shared code's view into the adapter's record, which is what size queries answer
    // from. Types other than SPI and flash, including uninitialized, give a size of 0 words, and
    // the bounds checks of the read and write paths then refuse every index.
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    switch (Hw.eeprom.type) {
        case tanvo_eeprom_spi:
            info.Present = TRUE;
            info.Detected = TRUE;
            info.Type = TOVI_EEPROM_SPI;
            info.SizeInWords = Hw.eeprom.word_size;
            info.AddressBits = Hw.eeprom.address_bits;
            break;
        case tanvo_flash:
            info.Present = TRUE;
            info.Detected = TRUE;
            info.Type = TOVI_EEPROM_EMULATED;
            info.SizeInWords = Hw.eeprom.word_size;
            break;
        default:
            info.Present = FALSE;
            info.Type = TOVI_EEPROM_NONE;
            info.SizeInWords = 0;
            info.AddressBits = Hw.eeprom.address_bits;
            break;
    }
}

// Forces one SPI width on both records together, so that the shared code drives the part with the
// same settings the library reports. 16 address bits go with 0x8000 words; any other width is
// taken as 256 words.
void _ToviTanvoSetEepromMode(TOVI_ADAPTER_STRUCTURE* Adapter, tanvo_hw& Hw, UINT16 Addressability) {
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    const UINT16 words = Addressability == 16 ? kLargestEeprom : kEightBitEeprom;
    info.Type = TOVI_EEPROM_SPI;
    Hw.eeprom.type = tanvo_eeprom_spi;
    info.AddressBits = Addressability;
    Hw.eeprom.address_bits = Addressability;
    info.SizeInWords = words;
    Hw.eeprom.word_size = words;
    ToviMaskedDebugPrint(kTrace, "Setting SPI %d bit address EEPROM\n", static_cast<int>(Addressability));
}

bool ChecksumValid(TOVI_ADAPTER_STRUCTURE* Adapter) {
    UINT16 checksum = 0;
    // Only the status counts; the computed checksum is dropped. A correct checksum serves as
    // evidence that the address width is right, because words read with the wrong width are
    // unlikely to add up.
    const bool valid = _ToviTanvoCalculateEepromChecksum(Adapter, &checksum) == TOVI_SUCCESS;
    ToviMaskedDebugPrint(kTrace, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
    return valid;
}

// The width may have been guessed wrong: the other one gets one more look, without a write.
bool _ToviTanvoAreStoredSettingsWorkable(TOVI_ADAPTER_STRUCTURE* Adapter, tanvo_hw& Hw) {
    _ToviTanvoFillEepromInfo(Adapter, Hw);
    ToviMaskedDebugPrint(kTrace, "Verifying EEPROM checksum\n");
    if (ChecksumValid(Adapter)) return true;
    // Swaps 8 for 16, and anything else for 8. The swapped width stays in both records even when
    // the second check fails, so a caller that goes on probing has to set the width itself.
    const UINT16 other = Hw.eeprom.address_bits == 8 ? 16 : 8;
    Adapter->EepromInfo.AddressBits = other;
    Hw.eeprom.address_bits = other;
    return ChecksumValid(Adapter);
}

// Proves the width in force on the last word; the old value comes back only when the proof holds.
bool _ToviTanvoDoesEepromAccessWork(tanvo_hw& Hw) {
    // The index follows from the size that _ToviTanvoSetEepromMode has just stored: 0x7FFF for 16
    // bit addressing, 0xFF for 8 bit. The mode must therefore be set before this probe runs.
    const auto word = static_cast<UINT16>(Hw.eeprom.word_size - 1);
    ToviMaskedDebugPrint(kTrace, "Reading word 0x%x from EEPROM to save it off.\n", static_cast<unsigned>(word));
    // The old value has to be fetched before the signature goes out, as the write destroys it.
    // Results of the shared code calls are ignored here because the value read back decides.
    UINT16 kept = 0;
    (void)tanvo_read_eeprom(&Hw, word, &kept);
    ToviMaskedDebugPrint(kTrace, "Writing 0x%x to word 0x%x in EEPROM\n", static_cast<unsigned>(kAccessSignature),
                         static_cast<unsigned>(word));
    (void)tanvo_write_eeprom(&Hw, word, kAccessSignature);
    UINT16 readBack = 0;
    (void)tanvo_read_eeprom(&Hw, word, &readBack);
    ToviMaskedDebugPrint(kTrace, "Read 0x%x from word 0x%x in EEPROM\n", static_cast<unsigned>(readBack),
                         static_cast<unsigned>(word));
    if (readBack != kAccessSignature) {
        ToviMaskedDebugPrint(kTrace, "Current settings do not work. EEPROM detection not yet complete.\n");
        return false;
    }
    ToviMaskedDebugPrint(kTrace, "Current settings work. EEPROM detection succeeded\n");
    (void)tanvo_write_eeprom(&Hw, word, kept);
    return true;
}

bool _ToviTanvoDetermineEepromType(TOVI_ADAPTER_STRUCTURE* Adapter, tanvo_hw& Hw) {
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    // The checksum test comes first because it only reads. The probes further down write to the
    // EEPROM, so they run only when neither width gives a valid checksum.
    if (_ToviTanvoAreStoredSettingsWorkable(Adapter, Hw)) {
        // With no type known, the check above has left the record at type none and 0 words.
        // Setting the mode with the width that passed turns it into a usable SPI entry: 0x8000
        // words for 16 bits, 256 for 8.
        if (Hw.eeprom.type == tanvo_eeprom_none) _ToviTanvoSetEepromMode(Adapter, Hw, Hw.eeprom.address_bits);
        ToviMaskedDebugPrint(kTrace, "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                             static_cast<int>(Hw.eeprom.address_bits));
        // From here on _ToviTanvoGetEepromSize answers from the record without filling it again or
        // starting detection, so a size query made while detection is still under way does not
        // start it a second time.
        info.ManuallyDetected = TRUE;
        return true;
    }
    _ToviTanvoSetEepromMode(Adapter, Hw, 16);
    if (_ToviTanvoDoesEepromAccessWork(Hw)) {
        info.ManuallyDetected = TRUE;
        ToviMaskedDebugPrint(kTrace, "Manually detected working 16 bit addressing mode.\n");
        return true;
    }
    // The 8 bit mode is set only after the 16 bit probe failed, and it remains in both records if
    // this probe fails too.
    _ToviTanvoSetEepromMode(Adapter, Hw, 8);
    if (_ToviTanvoDoesEepromAccessWork(Hw)) {
        info.ManuallyDetected = TRUE;
        ToviMaskedDebugPrint(kTrace, "Manually detected working 8 bit addressing mode.\n");
        return true;
    }
    ToviMaskedDebugPrint(kTrace,
                         "EEPROM addressing mode manual detection not succeeded. No working addressing mode.\n");
    return false;
}

// Takes the shared code's own parameters as the starting point, and falls back to manual detection
// when they name no EEPROM or when their checksum test fails on a MAC type up to VZ412.
TOVI_STATUS _ToviTanvoDetectEeprom(TOVI_ADAPTER_HANDLE Handle) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    tanvo_hw& hw = *live.hw;
    ToviMaskedDebugPrint(kTrace, "Setting shared code EEPROM settings..\n");
    (void)tanvo_init_eeprom_params(&hw);
    // Cleared for the time of detection, which may read the whole image more than once. The delay
    // is set again only where the stored settings prove workable; the manual path leaves it at 0.
    hw.eeprom.semaphore_delay = 0;
    if (hw.eeprom.type == tanvo_eeprom_none) {
        ToviMaskedDebugPrint(kTrace, "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
        return _ToviTanvoManuallyDetectEeprom(Handle);
    }
    ToviMaskedDebugPrint(kTrace, "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
    _ToviTanvoFillEepromInfo(live.adapter, hw);
    ToviMaskedDebugPrint(kTrace, "Validating EEPROM settings work\n");
    if (_ToviTanvoAreStoredSettingsWorkable(live.adapter, hw)) {
        hw.eeprom.semaphore_delay = kStoredSettingsSemaphoreDelayMs;
        return TOVI_SUCCESS;
    }
    // For later MAC types a failed checksum still counts as a finished detection, so the probe
    // that writes to the last word is not started from here. The parameters from the shared code's
    // initialization are enough to report success.
    if (live.adapter->ToviMacType > TOVI_TANVO_MAC_VZ412) return TOVI_SUCCESS;
    ToviMaskedDebugPrint(kTrace, "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
    return _ToviTanvoManuallyDetectEeprom(Handle);
}

// ---- words ------------------------------------------------------------------------------------------------------

// The single-word write with its checks; a protected word is told apart from other failures.
TOVI_STATUS WriteWord(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data, bool& ProtectedWord) {
    // Cleared before the first return, so a caller's loop cannot mistake an earlier word's
    // protection for this one's.
    ProtectedWord = false;
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    UINT32 size = 0;
    const TOVI_STATUS status = ToviGetEepromSize(Handle, &size);
    if (status != TOVI_SUCCESS) return status;
    // The index is compared at its full 32 bits before it is narrowed for the shared code. Cut to
    // 16 bits without this test, index 0x10005 would write word 5.
    if (WordIndex >= size) return BadIndex();
    const INT32 result = tanvo_write_eeprom(live.hw, static_cast<UINT16>(WordIndex), Data);
    if (result == TOVI_SUCCESS) return TOVI_SUCCESS;
    ProtectedWord = result == kHwProtectedWord;
    return WriteFailure();
}

// DataLength words from WordIndex lie inside the EEPROM, counted so that no sum wraps.
bool InsideEeprom(UINT32 WordIndex, UINT32 DataLength, UINT32 Size) {
    // For index 0xFFFFFFFF and length 2 a 32 bit sum would be 1 and pass; in 64 bits it is
    // 0x100000001 and is refused. A block ending exactly at Size is accepted, and so is a length
    // of 0, which callers reject on their own.
    return UINT64{WordIndex} + DataLength <= Size;
}

// ---- size word ----------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoCalculateEepromSizeWordEx(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord,
                                                const UINT16* EepromImage, UINT32 ImageSize) {
    UINT32 size = 0;
    TOVI_STATUS status = ToviGetEepromSize(Handle, &size);
    if (status != TOVI_SUCCESS) return status;
    // Starting at -6 and adding one per halving gives floor(log2(size)) - 6. 32768 words take 15
    // halvings, hence code 9. A size of 0 or 1 takes none and stays at -6, which the range test
    // below turns into an error.
    int code = -kSizeCodeBias;
    for (UINT32 words = size; words > 1; words >>= 1) ++code;
    // Below 64 words the code would run into the bits above the field.
    if (code < 0 || code > static_cast<int>(kSizeCodeMask >> kSizeCodeShift))
        return ToviMakeCode(TOVI_ERR_EEPROM_SIZE_INCORRECT);
    // The remaining bits of the control word are kept and only the size field is replaced. With
    // base 0x1234 and code 9 the result is 0x1034 | 0x0900 = 0x1934. The base comes from the image
    // if there is one, otherwise from the device.
    UINT16 base = 0;
    if (EepromImage != nullptr && ImageSize != 0) {
        base = EepromImage[kControlWord];
    } else {
        status = ToviReadEeprom16(Handle, kControlWord, &base);
        if (status != TOVI_SUCCESS) return status;
    }
    *EepromSizeWord = static_cast<UINT16>((base & ~kSizeCodeMask) | (static_cast<UINT32>(code) << kSizeCodeShift));
    return TOVI_SUCCESS;
}

// ---- image helpers ------------------------------------------------------------------------------------------------

// Indices are counted in 32 bits: a block reaching past the image is cut there, one past the EEPROM is not read,
// and none wraps onto the first words.
void _ToviTanvoWriteMacAddressToImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize) {
    const Live live = LiveOf(Handle);
    if (!live || ImageToWrite == nullptr) return;
    const TOVI_MAC_TYPE type = live.adapter->ToviMacType;
    // Refuses a pointer word that lies beyond a short image as well as one that holds 0 or 0xFFFF,
    // so a truncated image is left alone where it has no such block.
    auto imagePointer = [&](UINT32 word, UINT16& pointer) {
        if (ImageToWriteSize <= word || !IsValidPointer(ImageToWrite[word])) return false;
        pointer = ImageToWrite[word];
        return true;
    };
    // An image word is replaced only after its device word has been read. A failed read leaves
    // that image word as it was and the next words are still tried.
    auto copyFromDevice = [&](UINT32 imageIndex, UINT32 deviceIndex) {
        UINT16 value = 0;
        if (imageIndex < ImageToWriteSize && ReadDeviceWord(Handle, deviceIndex, value))
            ImageToWrite[imageIndex] = value;
    };

    for (const UINT32 lanPointer : {kLan0Pointer, kLan1Pointer}) {
        if (ImageToWriteSize <= lanPointer) continue;
        UINT16 image = 0;
        UINT16 device = 0;
        if (!ReadDevicePointer(Handle, lanPointer, device) || !imagePointer(lanPointer, image)) continue;
        // Image and device may keep the section at different places, so each side follows its own
        // pointer. The address starts one word into the section: with the image pointer at 0x200
        // and the device pointer at 0x300, words 0x301 to 0x303 go to 0x201 to 0x203.
        for (UINT32 k = 0; k < kMacWords; ++k) copyFromDevice(UINT32{image} + 1 + k, UINT32{device} + 1 + k);
    }
    if (type == TOVI_TANVO_MAC_VZ411) return;

    UINT16 altMac = 0;
    // The alternate addresses are not taken from the device: the six words, two addresses of three
    // words each, are blanked in the image so that addresses it was built with are not written
    // out.
    if (imagePointer(kAltMacPointer, altMac)) {
        for (UINT32 k = 0; k < kAltMacBlockWords; ++k) {
            if (UINT32{altMac} + k < ImageToWriteSize) ImageToWrite[altMac + k] = 0xFFFF;
        }
    }
    UINT16 pcie = 0;
    UINT16 lan0 = 0;
    // VZ412 keeps a second copy of the port 0 address in its PCIe section. It is filled from the
    // device's LAN 0 section, the same source as above, so both copies in the image agree.
    if (type == TOVI_TANVO_MAC_VZ412 && imagePointer(kPcieSectionPointer, pcie) &&
        ReadDevicePointer(Handle, kLan0Pointer, lan0)) {
        for (UINT32 k = 0; k < kMacWords; ++k)
            copyFromDevice(UINT32{pcie} + kPcieMacCopyOffset + k, UINT32{lan0} + 1 + k);
    }
    // The SAN block is copied as six words from its very first word, unlike the LAN sections,
    // where the first word is skipped.
    UINT16 imageSan = 0;
    UINT16 deviceSan = 0;
    if (ImageToWriteSize > kSanPointer && ReadDevicePointer(Handle, kSanPointer, deviceSan) &&
        imagePointer(kSanPointer, imageSan)) {
        for (UINT32 k = 0; k < kSanBlockWords; ++k) copyFromDevice(UINT32{imageSan} + k, UINT32{deviceSan} + k);
    }
}

void _ToviTanvoWriteFirmwarePointersToImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize) {
    const Live live = LiveOf(Handle);
    // Applies to an emulated EEPROM only, where the device's own pointers are to outlive the new
    // image. For an SPI part the image's words stay as supplied.
    if (!live || ImageToWrite == nullptr || live.adapter->EepromInfo.Type != TOVI_EEPROM_EMULATED) return;
    // A device word of 0 or 0xFFFF does not replace the image's word, so an image can still bring
    // a pointer that the device lacks.
    auto keep = [&](UINT32 word) {
        UINT16 value = 0;
        if (ImageToWriteSize > word && ReadDevicePointer(Handle, word, value)) ImageToWrite[word] = value;
    };
    keep(kFreeSpacePointer);
    if (live.adapter->ToviMacType == TOVI_TANVO_MAC_VZ402) keep(kFirmwarePointer);
    keep(kPhyFirmwarePointer);
    keep(kOptionRomPointer);
    UINT16 control = 0;
    if (ImageToWriteSize >= 1 && ReadDeviceWord(Handle, kControlWord, control)) {
        // Only bits 8 to 10 come from the device. An image word of 0x2A40 with a device word of
        // 0x0412 becomes 0x2840 | 0x0400 = 0x2C40.
        ImageToWrite[kControlWord] =
            static_cast<UINT16>((ImageToWrite[kControlWord] & ~kFlashSizeBits) | (control & kFlashSizeBits));
    }
}

// ---- CRC walk -------------------------------------------------------------------------------------------------------

TOVI_STATUS EvaluateAsf2Block(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize, UINT32 Location,
                              BOOLEAN Update) {
    // Works through the pointer words in order and stops at the first failure. With Update set,
    // blocks handled before that failure may already have been changed.
    for (const UINT32 offset : kAsf2PointerOffsets) {
        const TOVI_STATUS status =
            _ToviEvaluateEepromAsf2Crc(Handle, Image, ImageSize, static_cast<UINT16>(Location + offset), Update);
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS EvaluateCombinedImage(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize, BOOLEAN Update) {
    // Guarantees that both candidate bank starts, words 0 and 2048, and the words read from the
    // chosen bank lie inside the image. Bank 0 wins when both carry the mark.
    if (ImageSize < kCombinedImageWords) return BadImage();
    auto marked = [](UINT16 word) { return (word & kBankMarkMask) == kBankMark; };
    const UINT16* bank = nullptr;
    if (marked(Image[0])) {
        bank = Image;
    } else if (marked(Image[kCombinedBankWords])) {
        bank = Image + kCombinedBankWords;
    } else {
        return BadImage();
    }
    const UINT16 pointer = bank[kFirmwarePointer];
    // The module must be given in 4 KB units, so the top bit is required. 0xFFFF has that bit too
    // but means no pointer, hence the separate test.
    if ((pointer & kFourKbUnits) == 0 || pointer == 0xFFFF) return BadImage();
    // Pointer 0x8003 gives 3 * 2048 = word 6144. The module length comes from bits 8 to 10 of the
    // bank's control word: 4 means 0x10000 words, any other value 0x20000.
    const UINT32 moduleStart = (pointer & ~kFourKbUnits) * kWordsPerFourKb;
    const UINT32 moduleWords =
        ((bank[kControlWord] & kFlashSizeBits) >> 8) == kSmallModuleFlashSize ? kSmallModuleWords : kLargeModuleWords;
    if (UINT64{moduleStart} + moduleWords > ImageSize) return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    // The module is handed on as an image of its own: its start becomes word 0 and its length the
    // limit, so the pointer offsets count from the module and not from the combined image.
    return EvaluateAsf2Block(Handle, Image + moduleStart, moduleWords, 0, Update);
}

// ---- keep-config ----------------------------------------------------------------------------------------------------

using BlockTable = tovi_heap::Array<tanvo_eeprom_protected_block>;

BlockTable AllocateBlocks(UINT16 Count) {
    return tovi_heap::AllocateArray<tanvo_eeprom_protected_block>(Count);
}

}  // namespace

// ---- size and detection -----------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoGetEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    if (Size == nullptr) return TOVI_INVALID_PARAMETER;
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    // An adapter initialized without NVM access reports 0 words and success. The bounds checks of
    // the word and buffer methods then refuse each access without touching the hardware.
    if ((live.adapter->InitFlags & TOVI_INIT_FLAG_NVM) == 0) {
        *Size = 0;
        return TOVI_SUCCESS;
    }
    TOVI_EEPROM_INFORMATION& info = live.adapter->EepromInfo;
    // One pass per query: a workable EEPROM is never manually detected, so the size comes from the record.
    if (!info.ManuallyDetected) {
        _ToviTanvoFillEepromInfo(live.adapter, *live.hw);
        // The fill above has already recorded a known type, so detection runs just for an
        // uninitialized or absent one. Its result is dropped: after a failure the record holds
        // what detection left there, and that is returned.
        const tanvo_eeprom_type type = live.hw->eeprom.type;
        if (type == tanvo_eeprom_uninitialized || type == tanvo_eeprom_none) (void)_ToviTanvoDetectEeprom(Handle);
    }
    *Size = info.SizeInWords;
    return TOVI_SUCCESS;
}

// Finds a working width first, then measures the size with it, and finally copies the outcome to
// the adapter's record. The size cannot be measured earlier because doing so needs words that read
// correctly.
TOVI_STATUS _ToviTanvoManuallyDetectEeprom(TOVI_ADAPTER_HANDLE Handle) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    tanvo_hw& hw = *live.hw;
    // Start from the largest size so that the stored settings are checked against the full range.
    // A later change of mode replaces it with the size that fits the width being tried.
    hw.eeprom.word_size = kLargestEeprom;
    if (_ToviTanvoDetermineEepromType(live.adapter, hw)) {
        UINT32 size = 0;
        _ToviGenericDetectEepromSize(Handle, &size);
        // The limit is applied before narrowing to 16 bits: a measured 0x10000 words would
        // otherwise be stored as 0.
        hw.eeprom.word_size = static_cast<UINT16>(std::min<UINT32>(size, kLargestEeprom));
        _ToviTanvoFillEepromInfo(live.adapter, hw);
        return TOVI_SUCCESS;
    }
    ToviMaskedDebugPrint(kTrace, "Unable to detect EEPROM\n");
    // The record is refreshed on failure as well, so it shows the settings of the last attempt and
    // not those from before detection.
    _ToviTanvoFillEepromInfo(live.adapter, hw);
    return BadImage();
}

// ---- single words and buffers ---------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 size = 0;
    const TOVI_STATUS status = ToviGetEepromSize(Handle, &size);
    if (status != TOVI_SUCCESS) return status;
    // The size is asked for on each call, which may itself start detection. An index equal to the
    // size is already outside.
    if (WordIndex >= size) return BadIndex();
    return tanvo_read_eeprom(live.hw, static_cast<UINT16>(WordIndex), Value) == TOVI_SUCCESS ? TOVI_SUCCESS
                                                                                             : ReadFailure();
}

TOVI_STATUS _ToviTanvoWriteEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
    bool protectedWord = false;
    return WriteWord(Handle, WordIndex, Data, protectedWord);
}

TOVI_STATUS _ToviTanvoReadEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength,
                                         UINT16* Data) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    UINT32 size = 0;
    (void)ToviGetEepromSize(Handle, &size);
    // The status of the size query is not looked at: on failure size keeps its 0, no block of at
    // least one word fits, and the call ends here with an invalid parameter.
    if (DataLength == 0 || Data == nullptr || !InsideEeprom(WordIndex, DataLength, size)) return TOVI_INVALID_PARAMETER;
    const INT32 result =
        tanvo_read_eeprom_buffer(live.hw, static_cast<UINT16>(WordIndex), static_cast<UINT16>(DataLength), Data);
    if (result == TOVI_SUCCESS) return TOVI_SUCCESS;
    // Telling a missing buffer routine from a failed read lets the caller choose to go word by
    // word.
    return result == kHwNotProvided ? NotImplemented() : ReadFailure();
}

TOVI_STATUS _ToviTanvoWriteEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength,
                                          UINT16* Data) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    UINT32 size = 0;
    (void)ToviGetEepromSize(Handle, &size);
    if (DataLength == 0 || Data == nullptr || !InsideEeprom(WordIndex, DataLength, size)) return TOVI_INVALID_PARAMETER;
    const INT32 result =
        tanvo_write_eeprom_buffer(live.hw, static_cast<UINT16>(WordIndex), static_cast<UINT16>(DataLength), Data);
    // Reaching a protected word counts as success, in line with the word loop of
    // _ToviTanvoWriteSharedEepromImage, which passes over such words. Success therefore does not
    // prove that each word was changed.
    if (result == TOVI_SUCCESS || result == kHwProtectedWord) return TOVI_SUCCESS;
    return result == kHwNotProvided ? NotImplemented() : WriteFailure();
}

// ---- checksum
// ---------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoCalculateEepromChecksum(TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    // The shared code compares the stored checksum with one it computes, and any failure, a read
    // error included, is reported as a bad image. The detection code relies on this to judge an
    // address width.
    return tanvo_validate_eeprom_checksum(live.hw, Checksum) == TOVI_SUCCESS ? TOVI_SUCCESS : BadImage();
}

BOOLEAN _ToviTanvoVerifyEepromChecksum(TOVI_ADAPTER_HANDLE Handle) {
    UINT16 checksum = 0;
    return _ToviTanvoCalculateEepromChecksum(Handle, &checksum) == TOVI_SUCCESS ? TRUE : FALSE;
}

TOVI_STATUS _ToviTanvoUpdateEepromChecksum(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kEntryTrace, "Entering _ToviTanvoUpdateEepromChecksum to update checksum in EEPROM\n");
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    return tanvo_update_eeprom_checksum(live.hw) == TOVI_SUCCESS ? TOVI_SUCCESS : WriteFailure();
}

// ---- size word ------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord) {
    ToviMaskedDebugPrint(kEntryTrace,
                         "Entering _ToviTanvoCalculateEepromSizeWord to calculate the EEPROM size value to be "
                         "written to the EEPROM\n");
    if (EepromSizeWord == nullptr) return TOVI_INVALID_PARAMETER;
    // A null image makes the helper take the other control word bits from the device, so the
    // result can be written back to word 0 as it is.
    return _ToviTanvoCalculateEepromSizeWordEx(Handle, EepromSizeWord, nullptr, 0);
}

// Works on the image when one is given with a size above 0, otherwise on the device's word 0. The
// image is changed in place. EEPROMs that are not SPI have no size code to maintain and return at
// once.
TOVI_STATUS _ToviTanvoUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                           BOOLEAN* Updated) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (live.adapter->EepromInfo.Type != TOVI_EEPROM_SPI) return TOVI_SUCCESS;
    UINT16 computed = 0;
    TOVI_STATUS status = _ToviTanvoCalculateEepromSizeWordEx(Handle, &computed, EepromImage, ImageSize);
    if (status != TOVI_SUCCESS) {
        if (Updated != nullptr) *Updated = FALSE;
        return status;
    }
    const bool inImage = EepromImage != nullptr && ImageSize != 0;
    UINT16 current = 0;
    if (inImage) {
        current = EepromImage[kControlWord];
    } else {
        status = ToviReadEeprom16(Handle, kControlWord, &current);
    }
    // Writes only when the word differs, which spares the device a needless write cycle. A failed
    // read makes this false, and the read's status is returned.
    const bool changed = status == TOVI_SUCCESS && current != computed;
    if (changed) {
        if (inImage) {
            EepromImage[kControlWord] = computed;
        } else {
            status = ToviWriteEeprom16(Handle, kControlWord, computed);
        }
    }
    if (Updated != nullptr) *Updated = changed && status == TOVI_SUCCESS ? TRUE : FALSE;
    return status;
}

TOVI_STATUS _ToviTanvoVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (live.adapter->EepromInfo.Type != TOVI_EEPROM_SPI) return TOVI_SUCCESS;
    UINT16 computed = 0;
    TOVI_STATUS status = ToviCalculateEepromSizeWord(Handle, &computed);
    if (status != TOVI_SUCCESS) return status;
    UINT16 stored = 0;
    status = ToviReadEeprom16(Handle, kControlWord, &stored);
    if (status != TOVI_SUCCESS) return status;
    // The computed word starts from the stored one, so a difference can only lie in the size
    // field. On 32768 words a stored 0x0234 is computed as 0x0934 and reported; 0x0934 matches.
    return stored != computed ? ToviMakeCode(TOVI_ERR_EEPROM_SIZE_INCORRECT) : TOVI_SUCCESS;
}

// ---- whole images ---------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoWriteSharedEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                             BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                             UINT16* CurrentHardwareEepromData) {
    // For the two flags, FALSE means that the device's own values are first merged into the image,
    // and TRUE that the image's values are used. The merge changes the caller's buffer. Protected
    // words are passed over, and the checksum and CRCs are renewed only after the write has gone
    // through.
    const TOVI_FLASH_MODE flashMode = ToviGetFlashProgrammingMode(Handle);
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (ImageToWrite == nullptr) return BadImage();
    UINT32 size = 0;
    (void)ToviGetEepromSize(Handle, &size);
    // The merge must come before either write path, as both send the image as it stands. Done
    // later, the device's addresses would already be overwritten and could not be read back.
    if (WriteMacAddress == FALSE) _ToviTanvoWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
    // Words past the EEPROM are never written, whichever path writes.
    const UINT32 count = std::min(ImageToWriteSize, size);

    bool written = false;
    if (live.adapter->ToviMacType == TOVI_TANVO_MAC_VZ403 && flashMode == TOVI_FLASH_MODE_PROTECTED) {
        // The buffer write is refused in protected mode (Feature not enabled in HW): word by word at once.
    } else {
        if (WriteFirmwarePointers == FALSE)
            _ToviTanvoWriteFirmwarePointersToImage(Handle, ImageToWrite, ImageToWriteSize);
        (void)ToviUpdateEepromSizeWord(Handle, ImageToWrite, count, nullptr);
        written = ToviWriteEepromBuffer16(Handle, 0, count, ImageToWrite) == TOVI_SUCCESS;
    }
    if (!written) {
        ToviMaskedDebugPrint(kTrace, "Writing EEPOM buffer did ont succeed, trying write by word");
        for (UINT32 word = 0; word < count; ++word) {
            // With a copy of the current content, unchanged words are skipped. That copy must hold
            // at least count words, since it is indexed like the image.
            if (CurrentHardwareEepromData != nullptr && CurrentHardwareEepromData[word] == ImageToWrite[word]) continue;
            bool protectedWord = false;
            const TOVI_STATUS status = WriteWord(Handle, word, ImageToWrite[word], protectedWord);
            if (status == TOVI_SUCCESS || protectedWord) continue;
            ToviMaskedDebugPrint(kTrace, "Writing EEPOM word failed, terminating the loop.");
            // Words before this one have already been written, and the checksum update below is
            // not reached, so the caller has to treat the EEPROM as partly written.
            return status;
        }
    }
    return ToviUpdateEepromChecksumAndCrc(Handle);
}

TOVI_STATUS _ToviTanvoWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
    return _ToviTanvoWriteSharedEepromImage(Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, FALSE,
                                            CurrentHardwareEepromData);
}

// Prepares an image the way a device write would, but delivers it to memory. The MAC merge and the
// size word change ImageToWrite itself, and the result is then copied to the output buffer.
TOVI_STATUS _ToviTanvoWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize) {
    if (Handle == nullptr) return TOVI_INVALID_PARAMETER;
    if (ImageToWrite == nullptr || EepromImageData == nullptr) return BadImage();
    if (WriteMacAddress == FALSE) _ToviTanvoWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
    // The shorter of the two sizes limits the copy, so words of the output buffer beyond the image
    // keep their old content.
    const UINT32 count = std::min(ImageToWriteSize, EepromImageDataSize);
    (void)ToviUpdateEepromSizeWord(Handle, ImageToWrite, count, nullptr);
    std::copy_n(ImageToWrite, count, EepromImageData);
    return TOVI_SUCCESS;
}

// ---- keep-config merge ----------------------------------------------------------------------------------------------

TOVI_STATUS ToviTanvoWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount) {
    // Keeps the device's configuration blocks across an image change. The blocks are located in
    // both images, paired by position, read from the current data and written into the new image.
    // A caller that passes its own records replaces the search with them.
    ToviMaskedDebugPrint(kEntryTrace, "Entering ToviTanvoWriteEepromImageKeepConfig\n");
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    tanvo_hw* hw = live.hw;
    auto* callerBlocks = static_cast<tanvo_eeprom_protected_block*>(ProtectedBlocks);

    UINT16 count = ProtectedBlocksCount;
    // Called without a table, the shared code only counts, which gives the size to allocate. The
    // same two-step pattern, count and then fill, is used for the current image below.
    if (callerBlocks == nullptr &&
        tanvo_get_protected_blocks(hw, nullptr, &count, BlockTypeMask, ImageToWrite, ImageToWriteSize) != 0) {
        return NotImplemented();
    }
    // Everything allocated here is given back on every path; only the caller's records keep their buffers.
    BlockTable newBlocks;
    if (count != 0) {
        newBlocks = AllocateBlocks(count);
        if (newBlocks == nullptr) return NotEnoughSpace();
    }
    BlockTable ownBlocks;
    tanvo_eeprom_protected_block* current = callerBlocks;
    UINT16 currentCount = count;
    if (callerBlocks != nullptr) {
        // The caller's records serve as both the old and the new layout, so the comparisons below
        // hold by construction. They are copied because the buffer pointers are set in each table
        // separately.
        std::copy_n(callerBlocks, count, newBlocks.get());
    } else {
        if (count != 0 && tanvo_get_protected_blocks(hw, newBlocks.get(), &count, BlockTypeMask, ImageToWrite,
                                                     ImageToWriteSize) != 0) {
            ToviMaskedDebugPrint(kTrace, "Error: Cannot read new EEPROM blocks!\n");
            return ReadFailure();
        }
        currentCount = 0;
        if (tanvo_get_protected_blocks(hw, nullptr, &currentCount, BlockTypeMask, CurrentHardwareEepromData,
                                       ImageToWriteSize) != 0) {
            return NotImplemented();
        }
        if (currentCount != 0) {
            ownBlocks = AllocateBlocks(currentCount);
            if (ownBlocks == nullptr) return NotEnoughSpace();
            if (tanvo_get_protected_blocks(hw, ownBlocks.get(), &currentCount, BlockTypeMask, CurrentHardwareEepromData,
                                           ImageToWriteSize) != 0) {
                ToviMaskedDebugPrint(kTrace, "Error: Cannot read current EEPROM blocks!\n");
                return ReadFailure();
            }
        }
        current = ownBlocks.get();
    }

    // Blocks are matched by index alone, so the two layouts must agree in number and, block by
    // block, in size. Both checks run before the image is touched, and a mismatch leaves it
    // unchanged.
    if (count != currentCount) {
        ToviMaskedDebugPrint(kTrace, "Cannot merge config data with new EEPROM image!\n");
        return MergeFailed();
    }
    for (UINT16 i = 0; i < count; ++i) {
        if (newBlocks[i].block_size != current[i].block_size) {
            ToviMaskedDebugPrint(kTrace, "Block size mismatch at block %d!\n", static_cast<int>(i));
            return MergeFailed();
        }
    }

    // Keeps the buffers alive until the method returns, because the records hold bare pointers
    // into them and both the read and the write below go through those pointers.
    std::vector<tovi_heap::Array<UINT16>> ownBuffers;
    for (UINT16 i = 0; i < count; ++i) {
        // A block of no words still gets a buffer: the block operations refuse a missing one.
        tovi_heap::Array<UINT16> buffer = tovi_heap::AllocateArray<UINT16>(std::max<UINT32>(current[i].block_size, 1));
        if (buffer == nullptr) return NotEnoughSpace();
        current[i].buffer = buffer.get();
        // With the caller's records the buffer's ownership passes to the record, and the caller
        // has to free it. Otherwise ownBuffers keeps it.
        if (callerBlocks != nullptr) {
            (void)buffer.release();
        } else {
            ownBuffers.push_back(std::move(buffer));
        }
    }
    if (count != 0) {
        if (tanvo_read_protected_blocks(hw, current, count, CurrentHardwareEepromData, ImageToWriteSize) != 0) {
            ToviMaskedDebugPrint(kTrace, "Error: Cannot read current EEPROM blocks content!\n");
            return ReadFailure();
        }
        // The new layout borrows the buffers just filled, so content read at the old position is
        // written at the new one without another copy.
        for (UINT16 i = 0; i < count; ++i) newBlocks[i].buffer = current[i].buffer;
        if (tanvo_write_protected_blocks(hw, newBlocks.get(), count, ImageToWrite, ImageToWriteSize) != 0) {
            ToviMaskedDebugPrint(kTrace, "Error: Cannot write current EEPROM blocks content!\n");
            return ReadFailure();
        }
    }
    // Only the exact value 1 leads to a device write. Any other value ends here, with the merged
    // result in ImageToWrite.
    if (WriteToEeprom != 1) return TOVI_SUCCESS;
    // TRUE is passed for the MAC flag, which in _ToviTanvoWriteSharedEepromImage means that the
    // image's addresses are not replaced by the device's again.
    return ToviWriteEepromImage(Handle, ImageToWrite, ImageToWriteSize, TRUE, CurrentHardwareEepromData);
}

// ---- manageability CRCs ---------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoEvaluateEepromManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage,
                                                      UINT32 EepromImageSize, BOOLEAN Update) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    const TOVI_MAC_TYPE type = live.adapter->ToviMacType;
    // A VZ402 image larger than one bank of 2048 words is taken as a combined image, whose
    // firmware module is found through its marked bank. Smaller images and a null image go the
    // common way below.
    if (EepromImage != nullptr && type == TOVI_TANVO_MAC_VZ402 && EepromImageSize > kCombinedBankWords)
        return EvaluateCombinedImage(Handle, EepromImage, EepromImageSize, Update);

    UINT16 pointer = 0;
    TOVI_STATUS status = _ToviReadEepromBuffer16(Handle, kFirmwarePointer, EepromImage, EepromImageSize, &pointer);
    if (status != TOVI_SUCCESS) return status;
    // No firmware block means no CRCs to check or update, which counts as success.
    if (!IsValidPointer(pointer)) return TOVI_SUCCESS;
    // In 32 bits: a block past word 0xFFFF would otherwise wrap onto the first words.
    const UINT32 location = (pointer & kFourKbUnits) != 0
                                ? UINT32{static_cast<UINT16>(pointer & ~kFourKbUnits)} * kWordsPerFourKb
                                : UINT32{pointer};
    // Pointer 0x801F leads to word 31 * 2048 = 63488 and is followed. 0x8020 leads to 65536, past
    // the last 16 bit index, and the call succeeds without evaluating anything.
    if (location > kLastWordIndex) return TOVI_SUCCESS;
    if (type <= TOVI_TANVO_MAC_VZ402) return EvaluateAsf2Block(Handle, EepromImage, EepromImageSize, location, Update);

    std::array<UINT32, kFirmwareSections> sections{};
    sections[0] = location;
    for (UINT32 k = 1; k < kFirmwareSections; ++k) {
        UINT16 offset = 0;
        status = ToviReadEeprom16(Handle, location + k, &offset);
        if (status != TOVI_SUCCESS) return status;
        // Each offset counts from the word that holds it, not from the start of the block. With
        // location 0x100, word 0x103 holding 0x20 points to 0x123.
        sections[k] = location + k + offset;
    }
    // Tested for the whole list before the first CRC is evaluated, so one section out of range
    // means that none is checked or updated.
    if (std::any_of(sections.begin(), sections.end(), [](UINT32 word) { return word > kLastWordIndex; }))
        return TOVI_SUCCESS;
    for (const UINT32 word : sections) {
        status = _ToviEvaluateEepromFwCrc(Handle, EepromImage, EepromImageSize, static_cast<UINT16>(word), Update);
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

TOVI_ASF_SUPPORT _ToviTanvoGetAsfEepromSupport(TOVI_ADAPTER_HANDLE, UINT16*, UINT32) {
    return TOVI_ASF2;
}

// ---- MAC addresses
// ----------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    if (AddressType == TOVI_MAC_ADDRESS_SAN)
        return tanvo_get_san_mac_addr(live.hw, MacAddress) == TOVI_SUCCESS ? TOVI_SUCCESS : NotSupported();
    if (AddressType != TOVI_MAC_ADDRESS_LAN) return NotSupported();

    // The section follows the LAN port and not the PCI function, since the two can be swapped by a
    // bit in the EEPROM.
    const UINT32 sectionWord = _ToviTanvoGetLanPort(Handle) == 0 ? kLan0Pointer : kLan1Pointer;
    UINT16 section = 0;
    const TOVI_STATUS status = ToviReadEeprom16(Handle, sectionWord, &section);
    if (status != TOVI_SUCCESS) return status;
    if (!IsValidPointer(section)) return BadImage();
    FirstFailure result;
    // The address lies low byte first in the three words after the section's first word: 0x2211
    // gives bytes 0x11 and 0x22. A failed read is noted in result and the loop goes on to the
    // remaining words.
    for (UINT32 k = 0; k < kMacWords; ++k) {
        UINT16 word = 0;
        result.Note(ToviReadEeprom16(Handle, UINT32{section} + 1 + k, &word));
        MacAddress[2 * k] = static_cast<UINT8>(word & 0xFF);
        MacAddress[2 * k + 1] = static_cast<UINT8>(word >> 8);
    }
    return result.Status();
}

TOVI_STATUS _ToviTanvoWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    // The bytes are packed once, first byte into the low half, so 0x11 and 0x22 become 0x2211.
    // Each copy of the address written below uses these same three words.
    std::array<UINT16, kMacWords> words{};
    for (UINT32 k = 0; k < kMacWords; ++k)
        words[k] = static_cast<UINT16>(MacAddress[2 * k] | (MacAddress[2 * k + 1] << 8));
    // Continues after a failed word, so a single error does not keep the other words from being
    // written. The status is collected in the result object the caller supplies.
    auto writeAt = [&](UINT32 first, FirstFailure& result) {
        for (UINT32 k = 0; k < kMacWords; ++k) result.Note(ToviWriteEeprom16(Handle, first + k, words[k]));
    };
    const TOVI_MAC_TYPE type = live.adapter->ToviMacType;

    if (AddressType == TOVI_MAC_ADDRESS_SAN) {
        if (tanvo_set_san_mac_addr(live.hw, MacAddress) == TOVI_SUCCESS) return TOVI_SUCCESS;
        UINT16 block = 0;
        if (ReadDevicePointer(Handle, kAltSanPointer, block)) {
            FirstFailure ignored;
            // The block holds two addresses of three words behind its first word: function 1 uses
            // words 4 to 6, the others words 1 to 3.
            const UINT32 offset =
                live.adapter->DeviceLocation.Pci.Function == 1 ? kAltSanFunction1Offset : kAltSanPort0Offset;
            writeAt(UINT32{block} + offset, ignored);
        }
        return NotSupported();
    }
    if (AddressType != TOVI_MAC_ADDRESS_LAN) return NotSupported();

    const UINT32 port = _ToviTanvoGetLanPort(Handle);
    UINT16 section = 0;
    TOVI_STATUS status = ToviReadEeprom16(Handle, port == 0 ? kLan0Pointer : kLan1Pointer, &section);
    if (status != TOVI_SUCCESS) return status;
    if (!IsValidPointer(section)) return BadImage();
    FirstFailure result;
    writeAt(UINT32{section} + 1, result);
    // VZ411 has just the copy in the LAN section. Later types may keep further copies in the PCIe
    // section and the alternate block, which must follow the new address.
    if (type == TOVI_TANVO_MAC_VZ411) return result.Status();

    // Word 6 is read once, when first needed, and used only when it is a valid pointer.
    bool pcieRead = false;
    UINT16 pcie = 0;
    auto pcieSection = [&]() {
        if (!pcieRead) {
            pcieRead = true;
            status = ToviReadEeprom16(Handle, kPcieSectionPointer, &pcie);
            result.Note(status);
            if (status != TOVI_SUCCESS) pcie = 0;
        }
        return IsValidPointer(pcie);
    };
    // The conditions are evaluated from left to right, so word 6 is not read here unless this is
    // port 0 of a VZ412. This is the copy that _ToviTanvoWriteMacAddressToImage also fills from
    // LAN 0.
    if (type == TOVI_TANVO_MAC_VZ412 && port == 0 && pcieSection()) writeAt(UINT32{pcie} + kPcieMacCopyOffset, result);

    UINT16 altMac = 0;
    status = ToviReadEeprom16(Handle, kAltMacPointer, &altMac);
    result.Note(status);
    if (status != TOVI_SUCCESS || !IsValidPointer(altMac)) return result.Status();
    // Stays 0 when there is no PCIe section, which means ports are not swapped.
    UINT16 control = 0;
    if (pcieSection()) result.Note(ToviReadEeprom16(Handle, UINT32{pcie} + kPcieControlOffset, &control));
    UINT32 core = port;
    // Undoes the swap that _ToviTanvoGetLanPort applied, because this block is ordered by core.
    // With the bit set, function 1 is port 0 and turns back into core 1, so its address goes to
    // altMac + 3.
    if ((control & kPortSelectLater) != 0) core = port == 1 ? 0 : 1;
    writeAt(UINT32{altMac} + kMacWords * core, result);
    return result.Status();
}

// Maps the PCI function to a LAN port. The two are equal unless a select bit in the PCIe section
// swaps them, and an unreadable or absent section counts as not swapped. A handle without a live
// adapter gives port 0.
UINT32 _ToviTanvoGetLanPort(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return 0;
    const UINT32 function = adapter->DeviceLocation.Pci.Function;
    const bool vz411 = adapter->ToviMacType == TOVI_TANVO_MAC_VZ411;
    const UINT16 select = vz411 ? kPortSelectVz411 : kPortSelectLater;
    UINT16 pcie = 0;
    UINT16 control = 0;
    if (ReadDevicePointer(Handle, kPcieSectionPointer, pcie) &&
        !ReadDeviceWord(Handle, UINT32{pcie} + kPcieControlOffset, control)) {
        control = 0;
    }
    const UINT16 device = adapter->VendorInfo.Device;
    // Some VZ411 devices have their ports fixed, so the select bit is ignored for the listed
    // device IDs.
    const bool fixedPort =
        vz411 && std::find(TANVO_VZ411_FIXED_PORT_DEVICE_IDS.begin(), TANVO_VZ411_FIXED_PORT_DEVICE_IDS.end(),
                           device) != TANVO_VZ411_FIXED_PORT_DEVICE_IDS.end();
    // A swap exchanges functions 0 and 1; any function above 0 becomes port 0.
    if ((control & select) != 0 && !fixedPort) return function == 0 ? 1 : 0;
    return function;
}

// ---- versions and pointers
// --------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version) {
    if (Handle == nullptr || Version == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 devStarter = 0;
    UINT16 oem = 0;
    TOVI_STATUS status = ToviReadEeprom16(Handle, kDevStarterVersion, &devStarter);
    if (status != TOVI_SUCCESS) return status;
    status = ToviReadEeprom16(Handle, kOemVersion, &oem);
    if (status != TOVI_SUCCESS) return status;
    // Types up to VZ412 show two whole words in hex, so 0x0001 and 0x0203 give 0001.0203. Version
    // must have room for TANVO_EEPROM_VERSION_BYTES in either format.
    if (ToviGetMacType(Handle) <= TOVI_TANVO_MAC_VZ412) {
        std::snprintf(Version, TANVO_EEPROM_VERSION_BYTES, "%04x.%04x", static_cast<unsigned>(devStarter),
                      static_cast<unsigned>(oem));
        return TOVI_SUCCESS;
    }
    UINT16 revision = 0;
    status = ToviReadEeprom16(Handle, kImageRevision, &revision);
    if (status != TOVI_SUCCESS) return status;
    // The revision word is split into 4, 8 and 4 bits: 0x1234 is shown as 1.23.4.
    std::snprintf(Version, TANVO_EEPROM_VERSION_BYTES, "%.1x.%02x.%.1x", static_cast<unsigned>(revision >> 12),
                  static_cast<unsigned>((revision >> 4) & 0xFF), static_cast<unsigned>(revision & 0xF));
    return TOVI_SUCCESS;
}

BOOLEAN _ToviTanvoIsEepromWordPointer(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || adapter->ToviMacType <= 0x30000) return FALSE;
    // Decides by index alone without reading the word, so TRUE says that the position is meant for
    // a pointer, not that it holds a valid one.
    return WordIndex == 43 || (WordIndex >= 3 && WordIndex <= 15) ? TRUE : FALSE;
}

TOVI_STATUS _ToviTanvoReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1) {
    const Live live = LiveOf(Handle);
    if (!live) return InvalidHandle();
    if (p1 == nullptr) return TOVI_INVALID_PARAMETER;
    // The structure starts zeroed and the call's result is not examined, so the id is whatever the
    // shared code has put there.
    tanvo_nvm_version version{};
    tanvo_get_nvm_version(live.hw, &version);
    *p1 = version.etk_id;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1) {
    // The id is split over two words, low half first: 0x80001234 puts 0x1234 into word 45 and
    // 0x8000 into word 46. If the first write fails, the second is not tried; if the second fails,
    // the new low half is already stored.
    const TOVI_STATUS status = ToviWriteEeprom16(Handle, kETrackLow, static_cast<UINT16>(p1 & 0xFFFF));
    if (status != TOVI_SUCCESS) return status;
    return ToviWriteEeprom16(Handle, kETrackHigh, static_cast<UINT16>(p1 >> 16));
}
