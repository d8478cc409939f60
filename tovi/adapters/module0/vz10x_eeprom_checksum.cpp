// The checks an EEPROM image carries besides its words: the checksum with the families' corrections before it, the
// size word, the manageability firmware's CRCs, and the VZ111 rewrite of a locked size word through the firmware.
#include "tovi/adapters/module0/vz10x_eeprom_checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovieeprom.h"

namespace {

// Keeps the checksum, the size word and the manageability CRCs in line with the rest of an EEPROM
// image, the adapter type choosing words and masks. The size word is calculated from the detected
// size and the word's current content, then written to the caller's image or to the EEPROM; on
// type 20 a locked word is rewritten by the firmware, which needs the process-wide patch table
// installed beforehand. The CRC checks share a small walker carrying handle, image and update
// flag, while a function per family decides which blocks are visited and whether a failure ends
// the walk.
constexpr UINT32 kTrace = TOVI_DEBUG_EEPROM;

constexpr UINT32 kEecd = 0x00010;
// Set while word 0x12 cannot be written directly; the read-only query and the choice of the
// firmware route both test this bit.
constexpr UINT32 kEecdWord12Locked = 1u << 8;
// Verification compares the size word while this bit is set; otherwise it answers with the
// register read's status.
constexpr UINT32 kEecdVerifySizeWord = 1u << 13;
constexpr UINT32 kSwsm = 0x05B50;
constexpr UINT32 kSwsmFirmwareRequest = 1u << 2;
constexpr UINT32 kFirmwareControl = 0x08F00;
constexpr UINT32 kFirmwareTakePatch = 0xC0;
constexpr UINT32 kFirmwareSemaphore = 0x05B54;
// Together with the 20 ms pause these 100 polls bound the wait for the firmware at about 2
// seconds.
constexpr UINT32 kSemaphorePolls = 100;
constexpr UINT32 kSemaphorePollMs = 20;
constexpr UINT32 kFirmwareStartUs = 500;

constexpr UINT32 kSizeWord = 0x12;
constexpr UINT32 kVz113SizeWord = 0x0F;
constexpr UINT32 kChecksumWord = 0x3F;
constexpr UINT32 kPatchPointerWord = 0xF8;
constexpr UINT32 kPatchFirstWord = 0x200;
// Has to stay equal to kPatchFirstWord: it goes into word 0xF8 so that it points at the first
// patch word.
constexpr UINT16 kPatchPointer = 0x0200;
// The patch and the pointer to it must fit: words 0x200-0x243 are the last the procedure touches.
constexpr UINT32 kSmallestPatchableEeprom = 580;
constexpr UINT16 kErasedWord = 0xFFFF;
// Differs from an erased word in bit 4, which stays 0 in word 0x12 after an erase.
constexpr UINT16 kErasedSizeWord = 0xFFEF;
// 64 is 2 to the 6th, the base that the exponent calculation subtracts as 6.
constexpr UINT32 kSmallestSizedEeprom = 64;

// The mode is the three-bit field 10:8 and is compared as a whole: 0x0200 is mode 2, 0x0300 is
// not.
constexpr UINT16 kManageabilityModeMask = 0x700;
constexpr UINT16 kManageabilityMode2 = 0x200;
// In word 0x51 this value means there is no section, which counts as success.
constexpr UINT16 kNoSection = 0xFFFF;

// Shared by every adapter in the process; the write routine works on a copy, so swapping words
// with the EEPROM leaves this table as installed.
std::array<UINT16, TOVI_VZ111_PATCH_WORDS> Global_Vz111Patch{};
bool Global_Vz111PatchInstalled = false;

TOVI_STATUS Status(const TOVI_CODE& Code) {
    return ToviMakeCode(Code);
}

// `Info` is set even when the answer is false and may then be null, so it is for use after a true
// answer.
bool IsSpi(TOVI_ADAPTER_HANDLE Handle, TOVI_EEPROM_INFORMATION*& Info) {
    Info = ToviGetEepromInfo(Handle);
    return Info != nullptr && Info->Type == TOVI_EEPROM_SPI;
}

// From the image when it holds the word, else from the EEPROM.
TOVI_STATUS ReadImageOrEeprom(TOVI_ADAPTER_HANDLE Handle, UINT32 Word, const UINT16* Image, UINT32 ImageSize,
                              UINT16& Value) {
    // `ImageSize` counts words, so an image of 0x12 words ends at index 0x11 and word 0x12 is
    // taken from the EEPROM.
    if (Image != nullptr && ImageSize > Word) {
        Value = Image[Word];
        return TOVI_SUCCESS;
    }
    return ToviReadEeprom16(Handle, Word, &Value);
}

using FirstFailure = ToviFirstFailure;

// Sets `Bits` of an NVM word through the core's word operations; a failing read leaves the word unwritten.
void SetWordBits(TOVI_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Bits, FirstFailure& Failure) {
    UINT16 value = 0;
    if (const TOVI_STATUS status = ToviReadEeprom16(Handle, Word, &value); status != TOVI_SUCCESS) {
        Failure.Note(status);
        return;
    }
    // The write happens even when the bits are already set; its failure is noted and does not stop
    // the caller.
    Failure.Note(ToviWriteEeprom16(Handle, Word, static_cast<UINT16>(value | Bits)));
}

// Type 55 gets bit 0 of word 0x03, the other types of the family bit 6 of word 0x19, where 0x0102
// becomes 0x0142.
void FixVthWord(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_TYPE Type, FirstFailure& Failure) {
    if (Type == 55) {
        SetWordBits(Handle, 0x03, 0x0001, Failure);
    } else {
        SetWordBits(Handle, 0x19, 0x0040, Failure);
    }
}

// Rewrites `Word` as `Fix` makes it when that changes it; `Fix` traces what it corrected.
template <typename Fix>
void FixWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Word, FirstFailure& Failure, Fix fix) {
    UINT16 value = 0;
    // A word that cannot be read is not corrected: without its old value the bits outside the
    // correction would be lost.
    if (const TOVI_STATUS status = ToviReadEeprom16(Handle, Word, &value); status != TOVI_SUCCESS) {
        Failure.Note(status);
        return;
    }
    // `fix` may call its `write` callback not at all, once or several times. Each call writes the
    // whole word at once, so a later call must include the earlier correction.
    fix(value, [&](UINT16 corrected, const CHAR* message) {
        value = corrected;
        Failure.Note(ToviWriteEeprom16(Handle, Word, value));
        ToviMaskedDebugPrint(kTrace, "%s", message);
    });
}

// The VZ114's on-board flash takes its erase opcode and sector size from the NVM; they must match the chip.
void FixVz114FlashOpcodes(TOVI_ADAPTER_HANDLE Handle, FirstFailure& Failure) {
    ToviMaskedDebugPrint(kTrace, "Checking and updating VZ114 flash OpCodes");
    TOVI_FLASH_INFORMATION flash{};
    (void)ToviGetFlashInfoStructure(Handle, &flash);
    const TOVI_EEPROM_INFORMATION* eeprom = ToviGetEepromInfo(Handle);
    // For other EEPROM types these words do not describe the on-board flash and are left alone.
    if (eeprom == nullptr || eeprom->Type != TOVI_EEPROM_EMULATED) return;
    const TOVI_FLASH_CHIP_INFORMATION& chip = flash.FlashChipInfo;

    FixWord(Handle, 0x11, Failure, [&](UINT16 value, auto write) {
        // The high byte is the erase opcode and the low byte is kept: 0xD812 with a chip opcode of
        // 0x20 becomes 0x2012.
        if ((value >> 8) != chip.SmallSectorErase) {
            write(static_cast<UINT16>((value & 0x00FF) | chip.SmallSectorErase << 8),
                  "  Fixing word 11h, was incorrect sector erase opcode.");
        }
    });
    FixWord(Handle, 0x12, Failure, [&](UINT16 value, auto write) {
        constexpr UINT16 kSectorSizeBits = 0x000C;
        constexpr UINT16 kSector4k = 0x0004;
        // 256-byte sectors are coded as 00 in bits 3:2 and 4096-byte ones as 01; other sizes leave
        // the field as it is.
        if (chip.SmallSectorSize == 256 && (value & kSectorSizeBits) != 0) {
            value = static_cast<UINT16>(value & ~kSectorSizeBits);
            write(value, "  Fixing word 12h, was incorrect sector erase size.");
        } else if (chip.SmallSectorSize == 4096 && (value & kSectorSizeBits) != kSector4k) {
            // Stored back into `value` so that the write for bit 7 below builds on this
            // correction: 0x4008 is first written as 0x4004, then as 0x4084.
            value = static_cast<UINT16>((value & ~kSectorSizeBits) | kSector4k);
            write(value, "  Fixing word 12h, was incorrect sector erase size.");
        }
        if ((value & 0x0080) == 0) {
            write(static_cast<UINT16>(value | 0x0080), "  Fixing word 12h, setting FLOP loaded from NVM.");
        }
    });
    FixWord(Handle, 0x15, Failure, [&](UINT16 value, auto write) {
        if ((value & 0x0080) != 0) {
            write(static_cast<UINT16>(value & ~0x0080), "  Fixing word 15h, disabling HW NVM ID.");
        }
    });
}

bool UsesVz113SizeWord(TOVI_MAC_TYPE Type) {
    return Type == 30 || Type == 31;
}

// ---- the manageability checks, one walk per family ----------------------------------------------------------------

class CrcWalk {
public:
    // The image pointer is borrowed and has to outlive the walker; with a null image the checks
    // work on the EEPROM.
    CrcWalk(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize, BOOLEAN Update)
        : handle_(Handle), image_(Image), size_(ImageSize), update_(Update) {}

    TOVI_STATUS Read(UINT32 Word, UINT16& Value) const {
        return _ToviReadEepromBuffer16(handle_, Word, image_, size_, &Value);
    }
    // `CrcWord` is a word index while `StartByte` is a byte offset: 0x80 starts at word 0x40.
    TOVI_STATUS Asf1(UINT16 CrcWord, UINT32 StartByte) const {
        return _ToviEvaluateEepromAsf1Crc(handle_, image_, size_, CrcWord, StartByte, update_);
    }
    TOVI_STATUS Asf2(UINT16 PointerWord) const {
        return _ToviEvaluateEepromAsf2Crc(handle_, image_, size_, PointerWord, update_);
    }
    TOVI_STATUS Sideband(UINT16 PointerWord) const {
        return _ToviEvaluateEepromSidebandCrc(handle_, image_, size_, PointerWord, update_);
    }
    TOVI_STATUS Asf2Checksum() const { return _ToviEvaluateEepromAsf2Checksum(handle_, image_, size_, 0, 0, update_); }
    // Each block of `Pointers` in turn, ending at the first that fails.
    template <typename Check>
    TOVI_STATUS Each(std::span<const UINT16> Pointers, Check check) const {
        // The check comes in as a member pointer, so one loop serves the ASF2 and the sideband
        // blocks; those after a failure are neither checked nor updated.
        for (const UINT16 pointer : Pointers) {
            if (const TOVI_STATUS status = (this->*check)(pointer); status != TOVI_SUCCESS) return status;
        }
        return TOVI_SUCCESS;
    }
    // `Mode2` is filled in even when the read failed, so callers look at the status first.
    TOVI_STATUS ModeWord(UINT32 Word, bool& Mode2) const {
        UINT16 mode = 0;
        const TOVI_STATUS status = Read(Word, mode);
        Mode2 = (mode & kManageabilityModeMask) == kManageabilityMode2;
        return status;
    }
    // ASF1 over the block word `BlockWord` points to, when it points anywhere; its check word follows the block.
    TOVI_STATUS PointedAsf1(UINT32 BlockWord) const {
        UINT16 block = 0;
        if (const TOVI_STATUS status = Read(BlockWord, block); status != TOVI_SUCCESS) return status;
        // A pointer of 0 names no block and passes without a check.
        if (block == 0) return TOVI_SUCCESS;
        // The check word sits 0xB7 words after the block's start: block 0x40 gives word 0xF7 and
        // byte 0x80, block 0x80 gives word 0x137 and byte 0x100, the same pairs the fixed layouts
        // use.
        return Asf1(static_cast<UINT16>(block + 0xB7), static_cast<UINT32>(block) * 2);
    }

private:
    TOVI_ADAPTER_HANDLE handle_;
    UINT16* image_;
    UINT32 size_;
    BOOLEAN update_;
};

TOVI_STATUS Vz107Crcs(const CrcWalk& Walk) {
    if (const TOVI_STATUS status = Walk.Asf1(0xF7, 0x80); status != TOVI_SUCCESS) return status;
    return Walk.Asf2Checksum();
}

// The mode is read first, so an unreadable word 0x13 ends the walk before a block is touched.
// Pointers 0xFA and 0xFB are followed in either mode, 0xFC and 0xFD in mode 2 alone.
TOVI_STATUS Vz111Crcs(const CrcWalk& Walk) {
    bool mode2 = false;
    if (const TOVI_STATUS status = Walk.ModeWord(0x13, mode2); status != TOVI_SUCCESS) return status;
    if (const TOVI_STATUS status = Walk.Asf1(0xF7, 0x80); status != TOVI_SUCCESS) return status;
    constexpr std::array<UINT16, 2> kBlocks{0xFA, 0xFB};
    constexpr std::array<UINT16, 2> kMode2Blocks{0xFC, 0xFD};
    if (const TOVI_STATUS status = Walk.Each(kBlocks, &CrcWalk::Asf2); status != TOVI_SUCCESS) return status;
    return mode2 ? Walk.Each(kMode2Blocks, &CrcWalk::Asf2) : TOVI_SUCCESS;
}

TOVI_STATUS Vz113Crcs(const CrcWalk& Walk) {
    UINT16 layout = 0;
    if (const TOVI_STATUS status = Walk.Read(0x10, layout); status != TOVI_SUCCESS) return status;
    // Bit 0 of word 0x10 tells where the block lies: set, it starts at byte 0x100 with its CRC in
    // word 0x137; clear, at byte 0x80 with its CRC in word 0xF7.
    return (layout & 1) != 0 ? Walk.Asf1(0x137, 0x100) : Walk.Asf1(0xF7, 0x80);
}

// vz116lan and the VZ121 family: the same walk over their own words.
struct PointedLayout {
    UINT32 ModeWord;
    UINT32 Asf1BlockWord;
    // Spans do not own their words; the namespace-level arrays below outlive the walks that use
    // them.
    std::span<const UINT16> Blocks;
    std::span<const UINT16> Mode2Blocks;
};

TOVI_STATUS PointedCrcs(const CrcWalk& Walk, const PointedLayout& Layout) {
    bool mode2 = false;
    if (const TOVI_STATUS status = Walk.ModeWord(Layout.ModeWord, mode2); status != TOVI_SUCCESS) return status;
    // ASF1 is checked outside mode 2. In mode 2 the same pointer word (0x44 or 0x56) is among the
    // mode 2 blocks and is checked as ASF2 instead.
    if (!mode2) {
        if (const TOVI_STATUS status = Walk.PointedAsf1(Layout.Asf1BlockWord); status != TOVI_SUCCESS) return status;
    }
    if (const TOVI_STATUS status = Walk.Each(Layout.Blocks, &CrcWalk::Asf2); status != TOVI_SUCCESS) return status;
    return mode2 ? Walk.Each(Layout.Mode2Blocks, &CrcWalk::Asf2) : TOVI_SUCCESS;
}

constexpr std::array<UINT16, 1> kVz116Blocks{0x45};
// The order decides which failure is answered, since the walk ends at the first.
constexpr std::array<UINT16, 5> kVz116Mode2Blocks{0x48, 0x44, 0x40, 0x46, 0x47};
constexpr std::array<UINT16, 2> kVz121Blocks{0x50, 0x57};
constexpr std::array<UINT16, 4> kVz121Mode2Blocks{0x56, 0x58, 0x59, 0x5B};

TOVI_STATUS Vz123Crcs(const CrcWalk& Walk) {
    bool mode2 = false;
    if (const TOVI_STATUS status = Walk.ModeWord(0x54, mode2); status != TOVI_SUCCESS) return status;
    // Outside mode 2 the walk succeeds here, having read word 0x54 alone.
    if (!mode2) return TOVI_SUCCESS;
    // The common block, then each LAN port's area at 0x000, 0x080, 0x0C0 and 0x100.
    constexpr std::array<UINT16, 5> kBlocks{0x57, 0x11, 0x91, 0xD1, 0x111};
    // The last four pointer words are offset 0x11 in each port's area, for example 0x080 + 0x11 =
    // 0x91.
    return Walk.Each(kBlocks, &CrcWalk::Sideband);
}

// Every block is visited; the first failure among the blocks and the word reads is answered.
TOVI_STATUS Vz124Crcs(const CrcWalk& Walk) {
    UINT16 section = 0;
    if (const TOVI_STATUS status = Walk.Read(0x51, section); status != TOVI_SUCCESS) return status;
    if (section == kNoSection) return TOVI_SUCCESS;
    // Pointer words are addressed relative to the section: with the section at 0x100, offset 3 is
    // word 0x103.
    const auto at = [section](UINT16 offset) { return static_cast<UINT16>(section + offset); };
    FirstFailure failure;
    failure.Note(Walk.Asf2(at(3)));
    failure.Note(Walk.Asf2(at(7)));
    failure.Note(Walk.Asf2(at(11)));
    failure.Note(Walk.Sideband(at(15)));
    UINT16 block = 0;
    bool mode2 = false;
    // The mode word lies one past the start of the block that offset 3 points to: a block at 0x200
    // has it in word 0x201.
    if (const TOVI_STATUS status = Walk.Read(at(3), block); status != TOVI_SUCCESS) {
        failure.Note(status);
    } else if (const TOVI_STATUS mode = Walk.ModeWord(static_cast<UINT16>(block + 1), mode2); mode != TOVI_SUCCESS) {
        failure.Note(mode);
        // Without a readable mode word the mode 2 blocks are skipped, whatever ModeWord made of
        // the value.
        mode2 = false;
    }
    if (mode2) {
        // Going on after a failure lets later blocks still be rewritten when the walk updates.
        for (const UINT16 offset : {6, 5, 8, 13, 14}) failure.Note(Walk.Asf2(at(offset)));
    }
    return failure.Status();
}

}  // namespace

TOVI_STATUS _ToviVz111InstallFirmwarePatch(const UINT16* Patch, UINT32 WordCount) {
    // Null is tested before the count, so removal works with any `WordCount`.
    if (Patch == nullptr) {
        Global_Vz111PatchInstalled = false;
        Global_Vz111Patch.fill(0);
        return TOVI_SUCCESS;
    }
    // Refused before anything is copied, so a wrong length cannot leave a half-replaced table.
    if (WordCount != TOVI_VZ111_PATCH_WORDS) return 1;
    std::copy_n(Patch, TOVI_VZ111_PATCH_WORDS, Global_Vz111Patch.begin());
    Global_Vz111PatchInstalled = true;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xUpdateEepromChecksum(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    FirstFailure failure;
    // The corrections come before the checksum because the words they change (0x03, 0x19, 0x11,
    // 0x12 and 0x15) lie below 0x3F and are part of the sum.
    if (ToviVz10xIsVthFamily(type)) FixVthWord(Handle, type, failure);
    if (type == 31) FixVz114FlashOpcodes(Handle, failure);

    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    // Runs even after a failed correction, so the sum matches whatever the words now hold; the
    // earlier failure is still the one answered.
    if (kevra_update_nvm_checksum(hw) != KEVRA_SUCCESS) failure.Note(Status(TOVI_ERR_EEPROM_WRITE_FAILURE));
    UINT16 word0 = 0;
    (void)kevra_read_nvm(hw, 0, 1, &word0);
    return failure.Status();
}

TOVI_STATUS _ToviVz10xCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord, UINT16* EepromImage,
                                              UINT32 ImageSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (EepromSizeWord == nullptr) return 1;
    TOVI_EEPROM_INFORMATION* info = nullptr;
    // Other EEPROM types succeed with `*EepromSizeWord` untouched, so a caller has to give it a
    // value beforehand.
    if (!IsSpi(Handle, info)) return TOVI_SUCCESS;

    (void)ToviManuallyDetectEeprom(Handle);
    UINT32 size = 0;
    if (const TOVI_STATUS status = ToviGetEepromSize(Handle, &size); status != TOVI_SUCCESS) return status;
    // The field counts powers of two from 64 words; a smaller part has no size word to give.
    if (size < kSmallestSizedEeprom) return Status(TOVI_ERR_EEPROM_SIZE_INCORRECT);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    // bit_width less 1 is the base-2 logarithm rounded down: 4096 words give 13 - 1 - 6 = 6, and
    // 580 words give 3, the same as 512.
    UINT32 exponent = static_cast<UINT32>(std::bit_width(size)) - 1 - 6;
    // Types below 20 hold one less, so 4096 words give 5. Both 64 and 128 words give 0; the test
    // for 0 keeps the unsigned value from wrapping.
    if (type < 20 && exponent != 0) --exponent;

    const UINT32 location = UsesVz113SizeWord(type) ? kVz113SizeWord : kSizeWord;
    UINT16 current = 0;
    // The current word is needed because the size field, and bit 9 on types below 20, is replaced
    // inside it.
    if (const TOVI_STATUS status = ReadImageOrEeprom(Handle, location, EepromImage, ImageSize, current);
        status != TOVI_SUCCESS) {
        return status;
    }
    UINT16 result = 0;
    if (UsesVz113SizeWord(type)) {
        // Field in bits 11:8: 0x8000 words give 9, turning 0xFFFF into 0xF9FF.
        result = static_cast<UINT16>((current & 0xF0FF) | exponent << 8);
    } else if (type >= 20) {
        // Field in bits 13:10: 4096 words give 6, turning 0x4003 into 0x5803.
        result = static_cast<UINT16>((current & 0xC3FF) | exponent << 10);
    } else {
        // Field in bits 12:10, with bit 9 for 16-bit addressing: 4096 words and 16 address bits
        // turn 0 into 0x1600, 256 words and 8 bits turn 0xFFFF into 0xE5FF.
        result = static_cast<UINT16>((current & 0xE3FF) | exponent << 10);
        constexpr UINT16 kSixteenBitAddressing = 0x0200;
        result = info->AddressBits == 16 ? static_cast<UINT16>(result | kSixteenBitAddressing)
                                         : static_cast<UINT16>(result & ~kSixteenBitAddressing);
    }
    *EepromSizeWord = result;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord) {
    return _ToviVz10xCalculateEepromSizeWord(Handle, EepromSizeWord, nullptr, 0);
}

TOVI_STATUS ToviVz10xUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                          BOOLEAN* Updated) {
    BOOLEAN ignored = FALSE;
    // Lets a caller pass null for `Updated`; the flag is cleared before the first check, so an
    // early return reports no update.
    BOOLEAN& updated = Updated != nullptr ? *Updated : ignored;
    updated = FALSE;
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    TOVI_EEPROM_INFORMATION* info = nullptr;
    if (!IsSpi(Handle, info)) return TOVI_SUCCESS;

    UINT16 wanted = 0;
    if (const TOVI_STATUS status = _ToviVz10xCalculateEepromSizeWord(Handle, &wanted, EepromImage, ImageSize);
        status != TOVI_SUCCESS) {
        return status;
    }
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const UINT32 location = UsesVz113SizeWord(type) ? kVz113SizeWord : kSizeWord;
    UINT16 current = 0;
    if (const TOVI_STATUS status = ReadImageOrEeprom(Handle, location, EepromImage, ImageSize, current);
        status != TOVI_SUCCESS) {
        return status;
    }
    // An equal word is left alone, which spares a write and, on type 20, the firmware procedure.
    if (current == wanted) return TOVI_SUCCESS;

    ToviMaskedDebugPrint(kTrace, "Word 12h = 0x%04x. Need to write 0x%04x", current, wanted);
    TOVI_STATUS status = TOVI_SUCCESS;
    // An image that holds the word takes the change alone; the EEPROM is not written.
    if (EepromImage != nullptr && ImageSize > location) {
        EepromImage[location] = wanted;
    } else if (type == 20) {
        // On type 20 the word may be locked, so the write goes through the routine that tests the
        // lock.
        status = _ToviVz111WriteWord12h(Handle, wanted, info->SizeInWords);
    } else {
        status = ToviWriteEeprom16(Handle, location, wanted);
    }
    updated = status == TOVI_SUCCESS ? TRUE : FALSE;
    return status;
}

TOVI_STATUS ToviVz10xVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    UINT32 eecd = 0;
    TOVI_STATUS status = ToviReadMacRegister32(Handle, kEecd, &eecd);
    if (status != TOVI_SUCCESS || (eecd & kEecdVerifySizeWord) == 0) return status;
    // Both start at 0 and a failed calculation leaves them so; they then compare equal and the
    // calculation's own status is returned.
    UINT16 calculated = 0;
    UINT16 stored = 0;
    status = ToviVz10xCalculateEepromSizeWord(Handle, &calculated);
    if (status == TOVI_SUCCESS) status = ToviReadEeprom16(Handle, kSizeWord, &stored);
    if (calculated != stored) return Status(TOVI_ERR_EEPROM_SIZE_INCORRECT);
    return status;
}

BOOLEAN ToviVz10xIsEepromSizeWordReadOnly(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || adapter->ToviMacType != 20) return FALSE;
    UINT32 eecd = 0;
    // A register that cannot be read counts as not locked.
    if (ToviReadMacRegister32(Handle, kEecd, &eecd) != TOVI_SUCCESS) return FALSE;
    return (eecd & kEecdWord12Locked) != 0 ? TRUE : FALSE;
}

// Succeeds without touching its output, so the caller's value stays.
TOVI_STATUS _ToviVz10xGenericCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGenericUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGenericVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz111WriteWord12h(TOVI_ADAPTER_HANDLE Handle, UINT16 Value, UINT32 EepromSize) {
    if (!_ToviIsHandleValid(Handle)) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // A local copy, because the loop below swaps its entries with EEPROM words.
    std::array<UINT16, TOVI_VZ111_PATCH_WORDS> words = Global_Vz111Patch;
    UINT16 current = 0;
    if (const TOVI_STATUS status = ToviReadEeprom16(Handle, kSizeWord, &current); status != TOVI_SUCCESS) {
        return status;
    }
    // Tested before the lock, so a word that already holds the value succeeds on a locked part
    // even without a patch.
    if (current == Value) return TOVI_SUCCESS;
    UINT32 eecd = 0;
    if (const TOVI_STATUS status = ToviReadMacRegister32(Handle, kEecd, &eecd); status != TOVI_SUCCESS) return status;
    if ((eecd & kEecdWord12Locked) == 0) return ToviWriteEeprom16(Handle, kSizeWord, Value);

    ToviMaskedDebugPrint(kTrace, "Word 12h is locked, must unlock");
    // Tested before the patch, so a part that is too small answers a bad index whether or not a
    // patch is installed.
    if (EepromSize <= kSmallestPatchableEeprom) {
        ToviMaskedDebugPrint(kTrace,
                             "Cannot update word 12h with FW patch because EEPROM is not large enough to write patch "
                             "data. Size = %d words",
                             EepromSize);
        return Status(TOVI_ERR_EEPROM_BAD_INDEX);
    }
    if (!Global_Vz111PatchInstalled) return Status(TOVI_ERR_NOT_IMPLEMENTED);

    // The patch goes in place of the words it covers; `words` ends holding what they were.
    for (UINT32 i = 0; i < words.size(); ++i) {
        UINT16 old = 0;
        (void)ToviReadEeprom16(Handle, kPatchFirstWord + i, &old);
        (void)ToviWriteEeprom16(Handle, kPatchFirstWord + i, words[i]);
        words[i] = old;
    }
    // Saved so that word 0xF8 can be put back once the firmware is done. Word 0x3F is not saved
    // and still holds `Value` on return, so the checksum has to be made again afterwards.
    UINT16 pointer = 0;
    (void)ToviReadEeprom16(Handle, kPatchPointerWord, &pointer);
    (void)ToviWriteEeprom16(Handle, kPatchPointerWord, kPatchPointer);
    // The firmware takes the new value of word 0x12 from the checksum word.
    (void)ToviWriteEeprom16(Handle, kChecksumWord, Value);

    // Read first so that setting bit 2 keeps the register's other bits.
    UINT32 swsm = 0;
    (void)ToviReadMacRegister32(Handle, kSwsm, &swsm);
    (void)ToviWriteMacRegister32(Handle, kSwsm, swsm | kSwsmFirmwareRequest);
    (void)ToviWriteMacRegister32(Handle, kFirmwareControl, kFirmwareTakePatch);
    ToviDelayMicroseconds(kFirmwareStartUs);

    bool released = false;
    for (UINT32 poll = 0; poll < kSemaphorePolls && !released; ++poll) {
        // Starts as held, so a read that stores nothing counts as not yet released.
        UINT32 semaphore = 1;
        (void)ToviReadMacRegister32(Handle, kFirmwareSemaphore, &semaphore);
        released = (semaphore & 1) == 0;
        if (!released) ToviDelayMilliseconds(kSemaphorePollMs);
    }
    if (!released) {
        ToviMaskedDebugPrint(kTrace, "FW did not release semaphore!");
        return Status(TOVI_ERR_EEPROM_SIZE_WRITE_FAILED);
    }
    (void)ToviWriteEeprom16(Handle, kPatchPointerWord, pointer);
    // `words` now holds the replaced contents, so this puts words 0x200 to 0x243 back.
    for (UINT32 i = 0; i < words.size(); ++i) (void)ToviWriteEeprom16(Handle, kPatchFirstWord + i, words[i]);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz111EraseEepromImage(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    UINT32 size = 0;
    // Size 0 skips the loop, and the caller then gets the invalid-handle status set below.
    if (ToviGetEepromSize(Handle, &size) != TOVI_SUCCESS) size = 0;
    ToviMaskedDebugPrint(kTrace, "Erasing Gandro EEPROM image");
    TOVI_STATUS status = Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    for (UINT32 word = 0; word < size; ++word) {
        // Word 0x12 may be locked and needs its own route. That route leaves 0xFFEF in word 0x3F,
        // which the ascending loop erases when it gets there.
        status = word == kSizeWord ? _ToviVz111WriteWord12h(Handle, kErasedSizeWord, size)
                                   : ToviWriteEeprom16(Handle, word, kErasedWord);
    }
    (void)_ToviVz10xReloadEeprom(Handle);
    // Each word overwrites `status`, so the answer is that of the last word, not of the first
    // failure.
    return status;
}

TOVI_STATUS _ToviVz10xEvaluateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                                BOOLEAN Update) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const CrcWalk walk(Handle, EepromImage, EepromImageSize, Update);
    // Types without a walk, 31 among them, succeed without reading a word.
    switch (adapter->ToviMacType) {
        case 7:
        case 8:
            return walk.Asf1(0xF7, 0x80);
        case 11:
        case 13:
            return Vz107Crcs(walk);
        case 20:
            return Vz111Crcs(walk);
        case 30:
            return Vz113Crcs(walk);
        case 40:
            // The braces fill PointedLayout in order: mode word, ASF1 pointer word, common blocks,
            // mode 2 blocks.
            return PointedCrcs(walk, {0x13, 0x44, kVz116Blocks, kVz116Mode2Blocks});
        case 60:
        case 61:
        case 62:
        case 63:
            return PointedCrcs(walk, {0x54, 0x56, kVz121Blocks, kVz121Mode2Blocks});
        case 64:
            return Vz123Crcs(walk);
        case 65:
        case 67:
        case 68:
            return Vz124Crcs(walk);
        default:
            return TOVI_SUCCESS;
    }
}

TOVI_ASF_SUPPORT _ToviVz10xGetAsfEepromSupport(TOVI_ADAPTER_HANDLE Handle, UINT16*, UINT32) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_ASF_NOT_SUPPORTED;
    // The answer follows from the adapter type alone; the image parameters are unnamed because no
    // word is read.
    switch (adapter->ToviMacType) {
        case 11:
        case 13:
        case 20:
        case 40:
        case 60:
        case 62:
            return TOVI_ASF2;
        case 7:
        case 8:
        case 30:
        case 31:
            return TOVI_ASF1;
        default:
            return TOVI_ASF_NOT_SUPPORTED;
    }
}
