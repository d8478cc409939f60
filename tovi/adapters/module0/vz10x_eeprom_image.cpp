// EEPROM images written to the adapter or into a buffer, keeping what belongs to the board: its MAC addresses, the
// size word, the on-board flash's parameter words and, on request, the protected blocks of the old image.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_eeprom_checksum.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_EEPROM;
constexpr UINT32 kEntryTrace = TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM;

constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kEecdBeforeFlashWrites = 1u << 20;

constexpr UINT32 kMacWords = 3;
// Indexed by port: the first word of each port's three address words.
constexpr std::array<UINT32, 4> kPortAreas{0x000, 0x080, 0x0C0, 0x100};
constexpr UINT32 kAltMacPointerWord = 0x37;
// A pointer stored in the second bank counts from the start of that bank, so this offset is added
// both to find the pointer and to follow it.
constexpr UINT32 kSecondBank = 0x800;
constexpr UINT32 kSizeWord = 0x12;
constexpr UINT16 kErased = 0xFFFF;

constexpr UINT32 kSectorEraseWord = 0x11;
// The same word as kSizeWord. With the on-board flash of types 30 and 31 it carries flash
// parameters, so the size word update must not run on it as well.
constexpr UINT32 kFlashControlWord = 0x12;
constexpr UINT32 kFlashSizeWord = 0x0F;
constexpr UINT32 kChipEraseWord = 0x4A;

TOVI_STATUS Status(const TOVI_CODE& Code) {
    return ToviMakeCode(Code);
}

bool PointsSomewhere(UINT16 Pointer) {
    // Both 0x0000 and 0xFFFF stand for a pointer that was not set. Following them would erase the
    // start of the image or aim past its end.
    return Pointer >= 1 && Pointer <= 0xFFFE;
}

// The ports whose MAC address area belongs to the board.
UINT32 KeptPorts(TOVI_MAC_TYPE Type) {
    // A type not listed here gets all four areas, so on type 20, for example, words 0x80 to 0x82,
    // 0xC0 to 0xC2 and 0x100 to 0x102 are carried over too.
    const bool onePort =
        Type == 31 || (Type >= 50 && Type <= 55) || Type == 60 || Type == 62 || Type == 68 || Type == 69;
    return onePort ? 1 : 4;
}

// The ports of an alternate MAC address area: none on the earlier types.
UINT32 AlternatePorts(TOVI_MAC_TYPE Type) {
    if (Type <= 64) return 0;
    return Type <= 67 ? 4 : 1;
}

bool InOtherPortArea(UINT32 Word) {
    // Port 0's area is left out because the caller already starts its loop behind it. For port 1,
    // words 0x80 to 0x82 match and 0x83 does not.
    return std::ranges::any_of(std::span(kPortAreas).subspan(1),
                               [Word](UINT32 area) { return Word >= area && Word < area + kMacWords; });
}

// Erases 3 words per port from `From` on, inside the image only.
template <typename Erase>
void EraseArea(UINT32 From, UINT32 Ports, UINT32 ImageWords, Erase erase) {
    // The end is clipped to the image: from 0x140 with four ports it would be 0x14C, but an image
    // of 0x145 words is erased only up to 0x144. An area that starts past the image gives an empty
    // loop.
    const UINT64 end = std::min<UINT64>(UINT64{From} + UINT64{kMacWords} * Ports, ImageWords);
    for (UINT64 word = From; word < end; ++word) erase(static_cast<UINT32>(word));
}

// ---- the on-board flash NVM of the VZ113/VZ114 families ------------------------------------------------------------

void PutFlashParameterWords(TOVI_ADAPTER_STRUCTURE* Adapter, std::span<UINT16> Image) {
    // The chip data must already be filled in, which is why WriteImage identifies the flash before
    // coming here. The words are changed in the caller's image only and reach the hardware later
    // with the other words.
    const TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    const TOVI_FLASH_CHIP_INFORMATION& chip = flash.FlashChipInfo;
    const bool vz114 = Adapter->ToviMacType == 31;
    // Each parameter word is tested against the image length on its own, so a short image gets
    // those it has room for.
    const auto has = [&Image](UINT32 Word) { return Image.size() > Word; };

    if (has(kSectorEraseWord)) {
        // The opcode takes the high byte and the image keeps its low byte: 0x1234 with opcode 0x20
        // becomes 0x2034.
        Image[kSectorEraseWord] = static_cast<UINT16>((Image[kSectorEraseWord] & 0x00FF) | chip.SmallSectorErase << 8);
    }
    if (has(kFlashControlWord)) {
        constexpr UINT16 kBase = 0x7E00;
        constexpr UINT16 kKept = 0x0013;
        // Only bits 0, 1 and 4 survive from the image; the rest is rebuilt. An image word of
        // 0xFFFF with 4096-byte sectors on type 31 becomes 0x7E00 | 0x0013 | 0x0004 | 0x0090 =
        // 0x7E97.
        UINT16 word = static_cast<UINT16>(kBase | (Image[kFlashControlWord] & kKept));
        if (chip.SmallSectorSize == 4096) word |= 0x0004;
        if (vz114) word |= 0x0090;
        Image[kFlashControlWord] = word;
    }
    if (vz114 && has(kFlashSizeWord)) {
        // Bits 11:8 give the flash size as 128 bytes << n; a size with no such n leaves the image's field.
        const UINT32 units = flash.ActualFlashSize >> 7;
        const auto exponent = static_cast<UINT32>(std::countr_zero(units));
        if (units != 0 && exponent <= 0xF) {
            Image[kFlashSizeWord] = static_cast<UINT16>((Image[kFlashSizeWord] & 0xF0FF) | exponent << 8);
        } else {
            ToviMaskedDebugPrint(kTrace, "Flash size 0x%x has no size field in word 0Fh; the image's is kept\n",
                                 flash.ActualFlashSize);
        }
    }
    // Unlike the sector erase word, this one is replaced as a whole, and its low byte becomes 0.
    if (has(kChipEraseWord)) Image[kChipEraseWord] = static_cast<UINT16>(chip.ChipErase << 8);
}

// ---- the image write shared by both families -----------------------------------------------------------------------

enum class Family { Vz10x, Vz12x };

// Prepares the image in place, then writes it word by word, so the caller's buffer is changed even
// if a later step fails. The order matters: the board's addresses and the size or flash words must
// be in the image before the loop compares and writes it, and the checksum comes after the last
// word. Current may be null; otherwise it must hold as many words as are written.
TOVI_STATUS WriteImage(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize, BOOLEAN WriteMacAddress,
                       const UINT16* Current, Family Kind) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Image == nullptr || ImageSize == 0) return Status(TOVI_ERR_EEPROM_BAD_IMAGE);
    UINT32 eepromSize = 0;
    if (const TOVI_STATUS status = ToviGetEepromSize(adapter, &eepromSize); status != TOVI_SUCCESS) return status;
    // An image longer than the EEPROM is cut off, and a shorter one leaves the remaining words
    // alone.
    const UINT32 count = std::min(ImageSize, eepromSize);

    UINT32 start = 0;
    if (!WriteMacAddress) {
        // The words carried over are only those the loop could write; a board address that cannot be read must
        // not be replaced by the image's.
        if (const TOVI_STATUS status = _ToviVZ10xWriteMacAddressToImage(adapter, Image, count);
            status != TOVI_SUCCESS) {
            return status;
        }
        // Port 0's address words are not written at all. The other areas stay in the loop, but on
        // the ports that are kept the image now holds the board's own values for them.
        start = kMacWords;
    }

    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const std::span<UINT16> image(Image, ImageSize);
    // Set once word 0x12 has been written by its own routine, so that the loop does not write it a
    // second time.
    bool sizeWordTakenOver = false;
    // The size word update is best effort: its result is dropped, and the write goes on with
    // whatever the image then holds.
    if (Kind == Family::Vz12x) {
        (void)ToviVz10xUpdateEepromSizeWord(adapter, Image, ImageSize, nullptr);
    } else if (type == 30 || type == 31) {
        if (_ToviVz10xIsVarnokOnboardNvmFlash(adapter) == TRUE) {
            // Opcodes of a flash that was not identified would make the controller erase with the wrong command.
            if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter); status != TOVI_SUCCESS) return status;
            PutFlashParameterWords(adapter, image);
        } else {
            (void)ToviVz10xUpdateEepromSizeWord(adapter, Image, ImageSize, nullptr);
        }
        // Applies to an emulated EEPROM on both branches above, and has to come before the word
        // loop starts writing.
        if (adapter->EepromInfo.Type == TOVI_EEPROM_EMULATED) {
            ToviVz10xUpdateMacRegister(adapter, kEecd, kEecdBeforeFlashWrites, 0);
        }
    } else {
        (void)ToviVz10xUpdateEepromSizeWord(adapter, Image, ImageSize, nullptr);
        UINT16 stored = 0;
        // The length test comes first because it guards image[kSizeWord]. The special routine is
        // used only on type 20, when the word is read-only, already programmed and different from
        // the image's. In the other cases, including a failed read, the word is left to the
        // ordinary loop.
        if (count > kSizeWord && ToviReadEeprom16(adapter, kSizeWord, &stored) == TOVI_SUCCESS &&
            image[kSizeWord] != stored && ToviVz10xIsEepromSizeWordReadOnly(adapter) && stored != kErased &&
            type == 20) {
            if (const TOVI_STATUS status =
                    _ToviVz111WriteWord12h(adapter, image[kSizeWord], adapter->EepromInfo.SizeInWords);
                status != TOVI_SUCCESS) {
                // Returning here means that the loop has not started, so no ordinary image word
                // has been written yet.
                return status;
            }
            sizeWordTakenOver = true;
        }
    }

    TOVI_STATUS status = TOVI_SUCCESS;
    // Stops at the first failing word. Words written before it stay written, and the checksum step
    // is then skipped.
    for (UINT32 word = start; word < count && status == TOVI_SUCCESS; ++word) {
        // A word that matches the caller's snapshot is skipped, so the snapshot must reflect the
        // present EEPROM: a stale one would leave old words in place.
        if (Current != nullptr && Current[word] == image[word]) continue;
        if (word == kSizeWord && sizeWordTakenOver) continue;
        status = ToviVz10xWriteEeprom16(adapter, word, image[word]);
    }
    if (status == TOVI_SUCCESS) status = ToviUpdateEepromChecksumAndCrc(adapter);

    UINT16 word0 = 0;
    (void)ToviReadEeprom16(adapter, 0, &word0);
    // Runs after a failed write too. Its own result is dropped, so the caller sees the status of
    // the writes and the checksum.
    if (adapter->EepromInfo.Type == TOVI_EEPROM_SPI) (void)_ToviVz10xReloadEeprom(adapter);
    return status;
}

// ---- protected blocks ----------------------------------------------------------------------------------------------

using BlockArray = tovi_heap::Array<kevra_nvm_protected_block>;

BlockArray AllocateBlocks(UINT16 Count) {
    // An empty set still gets a record, so that its absence is never taken for a failed allocation.
    return tovi_heap::AllocateArray<kevra_nvm_protected_block>(std::max<UINT32>(Count, 1));
}

// The block's words lie inside `Words` words of `Buffer` (the adapter's EEPROM checks its own bounds).
bool BlockFits(const kevra_nvm_protected_block& Block, const UINT16* Buffer, UINT32 Words) {
    // Without a buffer the blocks live in the adapter's EEPROM, and there is no array here that
    // could be overrun.
    if (Buffer == nullptr) return true;
    UINT64 start = Block.word_address;
    if (Block.pointer) {
        // An unprogrammed pointer points nowhere; the shared code refuses it too.
        if (Block.word_address >= Words || Buffer[Block.word_address] == 0xFFFF) return false;
        // For a pointer block the record names the word that holds the start. If that word
        // contains 0x140 and the offset is 4, the block begins at 0x144. The 64-bit sum cannot
        // wrap round to a small value.
        start = UINT64{Buffer[Block.word_address]} + Block.pointed_word_offset;
    }
    // The end is exclusive: 6 words from 0x7FA fit exactly into 0x800 words, while 7 do not.
    return start + Block.block_size <= Words;
}

// Owns the current blocks' word buffers unless they belong to the caller's records.
class BlockBuffers {
public:
    explicit BlockBuffers(bool Owned) : owned_(Owned) {}
    // Covers each way out of the caller, including an Allocate that stopped halfway, since each
    // buffer is listed as soon as it exists. Buffers placed in the caller's own records are left
    // for the caller to free.
    ~BlockBuffers() {
        if (!owned_) return;
        for (UINT16* buffer : buffers_) ToviFreeMemory(buffer);
    }
    // A copy would hold the same pointers, and the two destructors would free each buffer twice.
    BlockBuffers(const BlockBuffers&) = delete;
    BlockBuffers& operator=(const BlockBuffers&) = delete;

    bool Allocate(std::span<kevra_nvm_protected_block> Blocks) {
        for (kevra_nvm_protected_block& block : Blocks) {
            // At least one word is requested even for an empty block, so a null result can only
            // mean that memory ran out.
            tovi_heap::Array<UINT16> buffer = tovi_heap::AllocateArray<UINT16>(std::max<UINT32>(block.block_size, 1));
            if (buffer == nullptr) return false;
            // The smart pointer gives up the buffer here. From now on the list frees it, or the
            // caller does if the records are the caller's.
            block.buffer = buffer.release();
            buffers_.push_back(block.buffer);
        }
        return true;
    }

private:
    bool owned_;
    std::vector<UINT16*> buffers_;
};

TOVI_STATUS ReadFailure(const CHAR* Message) {
    ToviMaskedDebugPrint(kTrace, "%s", Message);
    return Status(TOVI_ERR_EEPROM_READ_FAILED);
}

// The format may use at most one %d. A message without it simply ignores the block number.
TOVI_STATUS MergeFailure(const CHAR* Format, int Block = 0) {
    ToviMaskedDebugPrint(kTrace, Format, Block);
    return Status(TOVI_ERR_EEPROM_MERGE_FAILED);
}

}  // namespace

// Copies the board's address words from the adapter into the image, for each port the type keeps.
// A failed read does not stop the loop: that word keeps the image's value, the others are still
// filled, and the first error is returned at the end. Callers that go on to write the image must
// therefore check the result.
TOVI_STATUS _ToviVZ10xWriteMacAddressToImage(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Image == nullptr) return Status(TOVI_ERR_EEPROM_BAD_IMAGE);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const UINT32 ports = KeptPorts(type);
    TOVI_STATUS result = TOVI_SUCCESS;
    for (UINT32 port = 0; port < ports; ++port) {
        for (UINT32 i = 0; i < kMacWords; ++i) {
            const UINT32 word = kPortAreas[port] + i;
            // A short image is not an error: words beyond its end are passed over without being
            // read.
            if (word >= ImageSize) continue;
            UINT16 value = 0;
            const TOVI_STATUS status = ToviReadEeprom16(Handle, word, &value);
            if (status == TOVI_SUCCESS) {
                Image[word] = value;
            } else if (result == TOVI_SUCCESS) {
                result = status;
            }
        }
    }
    // The pointer is the image's, not the adapter's, because the area to erase is the one the new
    // image will use. Word 0x37 lies outside the address areas, so the copying above has not
    // changed it.
    if (type > 64 && ImageSize > kAltMacPointerWord && PointsSomewhere(Image[kAltMacPointerWord])) {
        EraseArea(Image[kAltMacPointerWord], ports, ImageSize, [Image](UINT32 word) { Image[word] = kErased; });
    }
    return result;
}

TOVI_STATUS ToviVz10xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                      BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
    return WriteImage(Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, CurrentHardwareEepromData,
                      Family::Vz10x);
}

// Differs from ToviVz10xWriteEepromImage only in its handling of the size word: there is no flash
// parameter step, no EECD update and no special route for a read-only word 0x12.
TOVI_STATUS _ToviVz12xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
    return WriteImage(Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, CurrentHardwareEepromData,
                      Family::Vz12x);
}

// Does the same merge without writing the adapter, though the caller's ImageToWrite is still
// modified on the way. Buffer words past the shorter of the two lengths are left alone.
TOVI_STATUS _ToviVz10xWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize) {
    if (Handle == nullptr) return TOVI_INVALID_PARAMETER;
    if (ImageToWrite == nullptr || ImageToWriteSize == 0 || EepromImageData == nullptr) {
        return Status(TOVI_ERR_EEPROM_BAD_IMAGE);
    }
    UINT32 start = 0;
    if (!WriteMacAddress) {
        // Only the alternate area's erasure reaches the buffer: the address areas keep the buffer's own words.
        (void)_ToviVZ10xWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
        start = kMacWords;
    }
    const UINT32 count = std::min(ImageToWriteSize, EepromImageDataSize);
    (void)ToviUpdateEepromSizeWord(Handle, ImageToWrite, ImageToWriteSize, nullptr);
    for (UINT32 word = start; word < count; ++word) {
        // Skips the areas of ports 1 to 3 whatever the type, even where the type keeps only one
        // port.
        if (!WriteMacAddress && InOtherPortArea(word)) continue;
        EepromImageData[word] = ImageToWrite[word];
    }
    return TOVI_SUCCESS;
}

// Takes the image as bytes but its size in words, so the buffer must hold twice that many bytes.
// Having nothing to erase counts as success.
TOVI_STATUS _ToviClearAlternateMacAddressToImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSizeInWords) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Image == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 ports = AlternatePorts(adapter->ToviMacType);
    if (ports == 0 || ImageSizeInWords <= kAltMacPointerWord) return TOVI_SUCCESS;
    const auto wordAt = [Image](UINT32 word) {
        // Words are stored low byte first: bytes 0x40, 0x01 give the pointer 0x0140. Working on
        // bytes also means that the buffer needs no 16-bit alignment.
        return static_cast<UINT16>(Image[2 * word] | Image[2 * word + 1] << 8);
    };
    const auto erase = [Image](UINT32 word) {
        Image[2 * word] = 0xFF;
        Image[2 * word + 1] = 0xFF;
    };
    if (const UINT16 pointer = wordAt(kAltMacPointerWord); PointsSomewhere(pointer)) {
        EraseArea(pointer, ports, ImageSizeInWords, erase);
    }
    constexpr UINT32 kSecondPointerWord = kSecondBank + kAltMacPointerWord;
    // The second pointer is at word 0x837, so an image needs at least 0x838 words to have one.
    if (ImageSizeInWords > kSecondPointerWord) {
        if (const UINT16 pointer = wordAt(kSecondPointerWord); PointsSomewhere(pointer)) {
            // A pointer of 0x140 found in the second bank erases from word 0x940.
            EraseArea(pointer + kSecondBank, ports, ImageSizeInWords, erase);
        }
    }
    return TOVI_SUCCESS;
}

// Finds the protected blocks in the new image and in the current data, checks that the two sets
// match, reads the current contents and writes them into the new image. Records passed in by the
// caller describe both sides, so the lookup is skipped. The image is changed even when
// WriteToEeprom is false.
TOVI_STATUS ToviVz10xWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount) {
    ToviMaskedDebugPrint(kEntryTrace, "Entering ToviVz10xWriteEepromImageKeepConfig");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (ImageToWrite == nullptr || ImageToWriteSize == 0) return Status(TOVI_ERR_EEPROM_BAD_IMAGE);
    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    UINT16* const image = ImageToWrite;
    UINT16* const current = CurrentHardwareEepromData;
    // This one length bounds both arrays, so a non-null current image must hold at least as many
    // words as the new one.
    const UINT32 size = ImageToWriteSize;
    auto* const callerBlocks = static_cast<kevra_nvm_protected_block*>(ProtectedBlocks);
    const bool withCallerBlocks = callerBlocks != nullptr;

    UINT16 newCount = ProtectedBlocksCount;
    // The call without records only asks for the count, and a second call fills the array
    // allocated from it. The current data goes through the same two steps below.
    if (!withCallerBlocks &&
        kevra_get_protected_blocks(hw, nullptr, &newCount, BlockTypeMask, image, size) != KEVRA_SUCCESS) {
        return Status(TOVI_ERR_NOT_IMPLEMENTED);
    }
    BlockArray newBlocks = AllocateBlocks(newCount);
    if (newBlocks == nullptr) return Status(TOVI_ERR_NOT_ENOUGH_SPACE);

    BlockArray ownCurrentBlocks;
    kevra_nvm_protected_block* currentBlocks = callerBlocks;
    UINT16 currentCount = ProtectedBlocksCount;
    if (withCallerBlocks) {
        // The new side needs its own copy of the records, because its buffer pointers are set
        // separately further down.
        std::copy_n(callerBlocks, newCount, newBlocks.get());
    } else {
        if (kevra_get_protected_blocks(hw, newBlocks.get(), &newCount, BlockTypeMask, image, size) != KEVRA_SUCCESS) {
            return ReadFailure("Error: Cannot read new EEPROM blocks!");
        }
        if (kevra_get_protected_blocks(hw, nullptr, &currentCount, BlockTypeMask, current, size) != KEVRA_SUCCESS) {
            return Status(TOVI_ERR_NOT_IMPLEMENTED);
        }
        ownCurrentBlocks = AllocateBlocks(currentCount);
        if (ownCurrentBlocks == nullptr) return Status(TOVI_ERR_NOT_ENOUGH_SPACE);
        currentBlocks = ownCurrentBlocks.get();
        if (kevra_get_protected_blocks(hw, currentBlocks, &currentCount, BlockTypeMask, current, size) !=
            KEVRA_SUCCESS) {
            return ReadFailure("Error: Cannot read current EEPROM blocks!");
        }
    }
    // The spans are made only now because the lookups take the counts by address and may change
    // them.
    const std::span<kevra_nvm_protected_block> fresh(newBlocks.get(), newCount);
    const std::span<kevra_nvm_protected_block> kept(currentBlocks, currentCount);

    if (newCount != currentCount) return MergeFailure("Cannot merge config data with new EEPROM image!");
    for (UINT16 i = 0; i < newCount; ++i) {
        // Blocks are paired by index and compared by size only. Their positions may differ, so a
        // block found through a pointer can land at a new address in the new image.
        if (fresh[i].block_size != kept[i].block_size) return MergeFailure("Block size mismatch at block %d!", i);
    }
    // A block past either image would be merged only in part.
    for (UINT16 i = 0; i < newCount; ++i) {
        if (!BlockFits(fresh[i], image, size) || !BlockFits(kept[i], current, size)) {
            ToviMaskedDebugPrint(kTrace, "Error: Protected block %d lies outside the EEPROM image!", i);
            return Status(TOVI_ERR_EEPROM_READ_FAILED);
        }
    }

    // Declared before the first step that can fail after allocation, so each later return frees
    // the buffers. It must also outlive the write into the image, which still uses them.
    BlockBuffers buffers(!withCallerBlocks);
    if (!buffers.Allocate(kept)) return Status(TOVI_ERR_NOT_ENOUGH_SPACE);
    if (kevra_read_protected_blocks(hw, currentBlocks, currentCount, current, size) != KEVRA_SUCCESS) {
        return ReadFailure("Error: Cannot read current EEPROM blocks content!");
    }
    // Both sets share the same buffers, so what was read from the current data is what gets
    // written to the image. Only the BlockBuffers object frees them, so no buffer is freed twice.
    for (UINT16 i = 0; i < newCount; ++i) fresh[i].buffer = kept[i].buffer;
    if (kevra_write_protected_blocks(hw, newBlocks.get(), newCount, image, size) != KEVRA_SUCCESS) {
        return ReadFailure("Error: Cannot write current EEPROM blocks content!");
    }
    if (!WriteToEeprom) return TOVI_SUCCESS;
    // TRUE has the address words written as they stand in the merged image, so the board keeps its
    // old addresses here only where a protected block covered them. Passing the current data lets
    // unchanged words be skipped.
    return ToviWriteEepromImage(Handle, image, size, TRUE, current);
}
