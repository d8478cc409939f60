// The manageability check values of an EEPROM or of its image in memory, and the size detection.
#include "tovi/src/tovieeprom.h"

#include <array>
#include <cstddef>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"

namespace {

// Stands for x^8 + x^2 + x + 1. The x^8 term is left out because the shift pushes it out of the
// byte.
constexpr UINT8 kCrcPolynomial = 0x07;

// Entry n is the CRC of the single byte n, starting from 0 with the highest bit first. For 1,
// seven shifts give 0x80 and the eighth drops the top bit and applies the polynomial, so entry 1
// is 0x07.
constexpr std::array<UINT8, 256> MakeCrcTable() {
    std::array<UINT8, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        auto crc = static_cast<UINT8>(value);
        for (int bit = 0; bit < 8; ++bit) {
            // The shift happens in int and leaves a ninth bit, which the cast removes.
            crc = static_cast<UINT8>((crc & 0x80) != 0 ? (crc << 1) ^ kCrcPolynomial : crc << 1);
        }
        table[value] = crc;
    }
    return table;
}

constexpr std::array<UINT8, 256> kCrcTable = MakeCrcTable();

// Pointers with these two values lead to no area: 0 counts as success, since there is nothing to
// check, and 0xFFFF as a failed read.
constexpr UINT16 kNoArea = 0x0000;
constexpr UINT16 kErasedPointer = 0xFFFF;
// The sideband and ASF 2 areas lie above these sizes; smaller EEPROMs have none.
constexpr UINT32 kLargestWithoutManageabilityCrc = 510;
// The limits are compared with <=, so 496 words is the smallest size that passes this one.
constexpr UINT32 kLargestWithoutAsf2Checksum = 495;
constexpr UINT32 kLargestWithoutAsf1Crc = 255;
constexpr UINT32 kAsf2PointerWord = 248;
// First and last word are both included, which makes 145 words.
constexpr UINT32 kAsf2FixedFirstWord = 256;
constexpr UINT32 kAsf2FixedLastWord = 400;
// The checksum itself is stored in the word right after these 92.
constexpr UINT32 kAsf2BlockWords = 92;
// An odd number of bytes, so one end of the range takes just half a word.
constexpr UINT32 kAsf1CoveredBytes = 367;

constexpr UINT32 kLargestEeprom = 32768;
constexpr UINT32 kSmallestEeprom = 128;
// Probing ends here, so the smallest size that can be detected is twice this, 64 words.
constexpr UINT32 kSmallestProbe = 32;
constexpr UINT16 kProbePattern = 0xA5A5;
constexpr UINT32 kDetectEntryMask = TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM | TOVI_DEBUG_INIT;

constexpr UINT8 Low(UINT16 Word) {
    return static_cast<UINT8>(Word & 0xFF);
}
constexpr UINT8 High(UINT16 Word) {
    return static_cast<UINT8>(Word >> 8);
}
// Turns 0x1234 into 0x3412. The cast drops what the left shift moves above bit 15.
constexpr UINT16 Swapped(UINT16 Word) {
    return static_cast<UINT16>(Word << 8 | Word >> 8);
}
constexpr UINT16 InHighByte(UINT8 Crc) {
    return static_cast<UINT16>(Crc << 8);
}

// An 8-bit CRC has no bits left over after a whole byte, so the table entry is already the new
// CRC. The index is the XOR of two bytes and stays within 0 to 255.
UINT8 CrcByte(UINT8 Crc, UINT8 Byte) {
    return Global_CrcTable[Crc ^ Byte];
}

// Takes the low byte first. Swapping the order would change the check values: from CRC 0, the word
// 0x0100 feeds 0x00 and then 0x01, giving 0x07.
UINT8 CrcWord(UINT8 Crc, UINT16 Word) {
    return CrcByte(CrcByte(Crc, Low(Word)), High(Word));
}

// Exactly 1 asks for an update. Other nonzero values fall back to checking, so they cannot cause a
// write.
bool IsUpdate(BOOLEAN Update) {
    return Update == 1;
}

// The adapter's EEPROM or the caller's image, as one word array.
class Words {
public:
    Words(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize)
        : handle_(Handle), image_(Image), imageSize_(ImageSize) {}

    // Counts words. If the adapter cannot tell its size the result is 0, which the minimum sizes
    // in the calculations then refuse.
    UINT32 Size() const {
        if (image_ != nullptr) return imageSize_;
        UINT32 size = 0;
        if (ToviGetEepromSize(handle_, &size) != TOVI_SUCCESS) return 0;
        return size;
    }

    // A failed read leaves `Word` as it was, whatever the module wrote meanwhile, so that a
    // calculation feeds the previous word again.
    TOVI_STATUS Read(UINT32 Index, UINT16& Word) const {
        UINT16 value = Word;
        const TOVI_STATUS status = _ToviReadEepromBuffer16(handle_, Index, image_, imageSize_, &value);
        if (status == TOVI_SUCCESS) Word = value;
        return status;
    }

    // The method is const because the view does not change; the EEPROM or the caller's image does.
    TOVI_STATUS Write(UINT32 Index, UINT16 Value) const {
        return _ToviWriteEepromBuffer16(handle_, Index, image_, imageSize_, Value);
    }

private:
    TOVI_ADAPTER_HANDLE handle_;
    UINT16* image_;
    UINT32 imageSize_;
};

// The frame the CRC evaluations share: the area found by the calculation (`Marker` 0: none, 0xFFFF:
// erased) keeps its check value in word `Marker + CheckOffset`, whose correct form `CheckWordOf`
// gives from its current one.
using CheckWordOf = UINT16 (*)(UINT16 Current, UINT8 Crc);

// Checks or repairs, depending on Update. The status of the calculation comes first, because after
// a failure the marker and CRC hold nothing to go by. Its own code is replaced by one common code,
// so callers do not see which read failed.
TOVI_STATUS EvaluateCheckWord(const Words& words, TOVI_STATUS Calculated, UINT16 Marker, UINT32 CheckOffset, UINT8 Crc,
                              CheckWordOf checkWordOf, BOOLEAN Update, const TOVI_CODE& Mismatch) {
    if (Calculated != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    if (Marker == kNoArea) return TOVI_SUCCESS;
    if (Marker == kErasedPointer) return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
    const UINT32 checkWord = UINT32{Marker} + CheckOffset;
    UINT16 current = 0;
    // Read before an update too, since the ASF 2 form keeps one byte of the current word. An
    // unreadable check word is therefore not written.
    if (words.Read(checkWord, current) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
    const UINT16 correct = checkWordOf(current, Crc);
    if (IsUpdate(Update)) {
        if (words.Write(checkWord, correct) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_EEPROM_WRITE_FAILURE);
        return TOVI_SUCCESS;
    }
    // The whole word is compared, so the half that does not hold the CRC must match as well: it
    // has to be zero for the firmware and sideband areas.
    return current == correct ? TOVI_SUCCESS : ToviMakeCode(Mismatch);
}

}  // namespace

// A plain array cannot be initialized from a std::array, so the macros list the 256 elements one
// by one. As a constant initializer it is ready before any constructor of a global object runs.
constinit const UINT8 Global_CrcTable[256] = {
#define TOVI_CRC_4(n) kCrcTable[n], kCrcTable[(n) + 1], kCrcTable[(n) + 2], kCrcTable[(n) + 3]
#define TOVI_CRC_16(n) TOVI_CRC_4(n), TOVI_CRC_4((n) + 4), TOVI_CRC_4((n) + 8), TOVI_CRC_4((n) + 12)
#define TOVI_CRC_64(n) TOVI_CRC_16(n), TOVI_CRC_16((n) + 16), TOVI_CRC_16((n) + 32), TOVI_CRC_16((n) + 48)
    TOVI_CRC_64(0),
    TOVI_CRC_64(64),
    TOVI_CRC_64(128),
    TOVI_CRC_64(192),
#undef TOVI_CRC_64
#undef TOVI_CRC_16
#undef TOVI_CRC_4
};

// ---- word accessors ---------------------------------------------------------------------------

TOVI_STATUS _ToviReadEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* EepromImage,
                                    UINT32 EepromImageSize, UINT16* Value) {
    // Without an image the adapter does the access and its own checks. With one, the handle is not
    // used at all.
    if (EepromImage == nullptr) return ToviReadEeprom16(Handle, Index, Value);
    // The index is checked before the value pointer, so a call with both wrong reports the bad
    // index.
    if (Index >= EepromImageSize) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    *Value = EepromImage[Index];
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviWriteEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* EepromImage,
                                     UINT32 EepromImageSize, UINT16 Value) {
    if (EepromImage == nullptr) return ToviWriteEeprom16(Handle, Index, Value);
    if (Index >= EepromImageSize) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    // Changes the image in memory alone; bringing it to the EEPROM is up to the caller.
    EepromImage[Index] = Value;
    return TOVI_SUCCESS;
}

// ---- firmware area CRC ------------------------------------------------------------------------

TOVI_STATUS _ToviCalculateEepromFwCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                      UINT16 StartWord, UINT8* Crc, UINT16* EndWord) {
    const Words words(Handle, EepromImage, EepromImageSize);
    // A start word equal to the size passes here. Its length cannot be read from an image then,
    // and the area counts as empty.
    if (Crc == nullptr || EndWord == nullptr || StartWord > words.Size()) return TOVI_INVALID_PARAMETER;
    // Stays 0 when the read fails, which gives CRC 0 and an end word equal to the start word.
    UINT16 length = 0;
    (void)words.Read(StartWord, length);
    // The start word holds the length and is itself covered. Start 0x40 with length 0x10 covers
    // 0x40 to 0x4F and ends at 0x50, the word where the evaluation expects the CRC.
    const auto end = static_cast<UINT16>(StartWord + length);
    UINT8 crc = 0;
    // A 16-bit index: an area running past word 65535 goes on from word 0, as the end word does.
    for (UINT16 index = StartWord; index != end; ++index) {
        UINT16 word = 0;
        const TOVI_STATUS status = words.Read(index, word);
        // A failed read ends the calculation and leaves both outputs untouched, unlike the other
        // calculations, which feed the previous word and go on.
        if (status != TOVI_SUCCESS) return status;
        crc = CrcWord(crc, word);
    }
    *Crc = crc;
    *EndWord = end;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviEvaluateEepromFwCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                     UINT16 StartWord, BOOLEAN Update) {
    UINT8 crc = 0;
    UINT16 end = 0;
    const TOVI_STATUS calculated =
        _ToviCalculateEepromFwCrc(Handle, EepromImage, EepromImageSize, StartWord, &crc, &end);
    // The end word doubles as marker and check word, so the offset is 0. The CRC sits in its high
    // byte with a zero low byte: CRC 0x5A is stored as 0x5A00.
    return EvaluateCheckWord(
        Words(Handle, EepromImage, EepromImageSize), calculated, end, 0, crc,
        [](UINT16, UINT8 Crc) { return InHighByte(Crc); }, Update, TOVI_ERR_FIRMWARE_CHECKSUM_FAILED);
}

// ---- sideband CRC -----------------------------------------------------------------------------

TOVI_STATUS _ToviCalculateEepromSidebandCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                            UINT16 PointerWord, UINT8* Crc, UINT16* Pointer) {
    // The area starts with its length, then the word for the CRC, then the data. A pointer of
    // 0x100 with length 4 puts the CRC in 0x101 and the data in 0x102 to 0x105.
    const Words words(Handle, EepromImage, EepromImageSize);
    if (Crc == nullptr || Pointer == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 size = words.Size();
    if (size <= kLargestWithoutManageabilityCrc) return TOVI_INVALID_PARAMETER;
    UINT16 first = 0;
    if (words.Read(PointerWord, first) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    *Pointer = first;
    // Crc is not written on this path, so a caller must look at the pointer before using it.
    if (first == kNoArea || first == kErasedPointer) return TOVI_SUCCESS;
    UINT16 length = 0;
    if (words.Read(first, length) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    // Computed in 32 bits, so a pointer near 65535 gives a large index for the check below instead
    // of wrapping to a small one.
    const UINT32 last = UINT32{first} + 1 + length;
    // Failed reads inside the range are skipped, so a range past the end (a length read from
    // erased EEPROM) would never stop at a failure.
    if (length != 0 && last >= size) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    // If the first data word cannot be read, the length is what gets fed in its place.
    UINT16 word = length;
    UINT8 crc = 0;
    // With length 0 the last word lies before the first index, so nothing is read and the CRC is
    // 0.
    for (UINT32 index = UINT32{first} + 2; index <= last; ++index) {
        (void)words.Read(index, word);
        crc = CrcWord(crc, word);
    }
    *Crc = crc;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviEvaluateEepromSidebandCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                           UINT16 PointerWord, BOOLEAN Update) {
    UINT8 crc = 0;
    UINT16 first = 0;
    const TOVI_STATUS calculated =
        _ToviCalculateEepromSidebandCrc(Handle, EepromImage, EepromImageSize, PointerWord, &crc, &first);
    // The check word is the one after the length, with the CRC in its low byte and a zero high
    // byte: 0x5A is stored as 0x005A.
    return EvaluateCheckWord(
        Words(Handle, EepromImage, EepromImageSize), calculated, first, 1, crc,
        [](UINT16, UINT8 Crc) { return UINT16{Crc}; }, Update, TOVI_ERR_FIRMWARE_MNG_CHECKSUM_FAILED);
}

// ---- ASF 2 CRC --------------------------------------------------------------------------------

TOVI_STATUS _ToviCalculateEepromAsf2Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                        UINT16 PointerWord, UINT8* Crc, UINT16* Pointer) {
    const Words words(Handle, EepromImage, EepromImageSize);
    if (Crc == nullptr || Pointer == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 size = words.Size();
    if (size <= kLargestWithoutManageabilityCrc) return TOVI_INVALID_PARAMETER;
    UINT16 header = 0;
    // Decides where the pointer is kept. The flash branch goes through the adapter even when the
    // caller gave an image, so it needs a working handle.
    if (PointerWord < size) {
        if (words.Read(PointerWord, header) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    } else {
        // Larger controllers keep the pointer in the flash beyond the EEPROM's words.
        UINT32 flashSize = 0;
        if (ToviGetFlashSize(Handle, &flashSize) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
        if (PointerWord >= flashSize) return TOVI_INVALID_PARAMETER;
        UINT16 value = 0;
        // Flash is addressed in bytes, hence twice the word number.
        if (ToviReadFlash16(Handle, UINT32{PointerWord} * 2, &value) != TOVI_SUCCESS) {
            return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
        }
        // The area itself is read from the EEPROM's words, so a pointer beyond them counts as no
        // area. With 2048 words, an erased 0xFFFF from the flash ends here as success, while the
        // same value from the EEPROM is reported as erased.
        header = value < size ? value : kNoArea;
    }
    const UINT16 first = header;
    *Pointer = first;
    if (first == kNoArea || first == kErasedPointer) return TOVI_SUCCESS;
    if (words.Read(first, header) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    // The low byte counts words including the header, so an area has at most 255. A length of 0
    // runs no step and gives CRC 0.
    const UINT32 end = UINT32{first} + Low(header);
    UINT16 word = header;
    UINT8 crc = 0;
    for (UINT32 index = first; index < end; ++index) {
        (void)words.Read(index, word);
        // A header of 0x5A10 feeds 0x10 and then 0x00. Feeding the stored CRC would make the
        // result depend on itself, and an update would change the value it had just computed.
        crc = CrcByte(crc, Low(word));
        // The header's high byte is where the CRC goes.
        crc = CrcByte(crc, index == first ? 0 : High(word));
    }
    *Crc = crc;
    return TOVI_SUCCESS;
}

// The header is its own check word. With CRC 0x5A, a header of 0x3310 should read 0x5A10; its low
// byte is copied from the current word, so a mismatch can lie in the high byte alone.
TOVI_STATUS _ToviEvaluateEepromAsf2Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                       UINT16 PointerWord, BOOLEAN Update) {
    UINT8 crc = 0;
    UINT16 first = 0;
    const TOVI_STATUS calculated =
        _ToviCalculateEepromAsf2Crc(Handle, EepromImage, EepromImageSize, PointerWord, &crc, &first);
    // The header keeps its length in the low byte.
    return EvaluateCheckWord(
        Words(Handle, EepromImage, EepromImageSize), calculated, first, 0, crc,
        [](UINT16 Header, UINT8 Crc) { return static_cast<UINT16>(InHighByte(Crc) | Low(Header)); }, Update,
        TOVI_ERR_FIRMWARE_MNG_CHECKSUM_FAILED);
}

// ---- ASF 2 checksum ---------------------------------------------------------------------------

TOVI_STATUS _ToviCalculateEepromAsf2Checksum(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                             UINT16 BlockStart, UINT16* Checksum) {
    const Words words(Handle, EepromImage, EepromImageSize);
    if (Checksum == nullptr || words.Size() <= kLargestWithoutAsf2Checksum) return TOVI_INVALID_PARAMETER;
    // Holds 237 words of at most 65535 each, so 32 bits cannot overflow.
    UINT32 sum = 0;
    // Shared by both ranges, so a failed read at the start of the block feeds the last word of the
    // fixed range again.
    UINT16 word = 0;
    const auto add = [&](UINT32 first, UINT32 count) {
        for (UINT32 index = first; index < first + count; ++index) {
            (void)words.Read(index, word);
            sum += Swapped(word);
        }
    };
    add(kAsf2FixedFirstWord, kAsf2FixedLastWord - kAsf2FixedFirstWord + 1);
    // The block start is not checked here. The evaluation compares the block's end with the size
    // before it calls.
    add(BlockStart, kAsf2BlockWords);
    *Checksum = static_cast<UINT16>(0u - sum);
    // The result is the negated sum, so that the covered words and the checksum add up to 0 in 16
    // bits: a sum of 0x12345 gives 0xDCBB.
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviEvaluateEepromAsf2Checksum(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                            UINT16 /*Unused1*/, UINT16 /*Unused2*/, BOOLEAN Update) {
    const Words words(Handle, EepromImage, EepromImageSize);
    UINT16 pointer = 0;
    if (words.Read(kAsf2PointerWord, pointer) != TOVI_SUCCESS) return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
    // The pointer is stored with its bytes swapped: 0x2001 means block 0x0120. The two special
    // values read the same either way round.
    const UINT16 block = Swapped(pointer);
    if (block == kNoArea) return TOVI_SUCCESS;
    if (block == kErasedPointer) return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
    const UINT32 storedWord = UINT32{block} + kAsf2BlockWords;
    if ((words.Size() & 0xFFFF) < storedWord) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    UINT16 checksum = 0;
    if (_ToviCalculateEepromAsf2Checksum(Handle, EepromImage, EepromImageSize, block, &checksum) != TOVI_SUCCESS) {
        return ToviMakeCode(TOVI_ERR_MNG_CHECKSUM_FAILED);
    }
    const UINT16 storedForm = Swapped(checksum);
    // Returns the status of the write as it is, where EvaluateCheckWord would give its own code.
    if (IsUpdate(Update)) return words.Write(storedWord, storedForm);
    UINT16 stored = 0;
    const TOVI_STATUS status = words.Read(storedWord, stored);
    // A failed read leaves the stored value at 0, which reports a mismatch unless the expected
    // form is 0 too; then the status passes on the read's failure.
    return stored == storedForm ? status : ToviMakeCode(TOVI_ERR_ASF2_CHECKSUM_FAILED);
}

// ---- ASF 1 CRC --------------------------------------------------------------------------------

TOVI_STATUS _ToviCalculateEepromAsf1Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                        UINT32 StartByte, UINT8* Crc) {
    const Words words(Handle, EepromImage, EepromImageSize);
    if (Crc == nullptr || words.Size() <= kLargestWithoutAsf1Crc) return TOVI_INVALID_PARAMETER;
    UINT16 word = 0;
    UINT8 crc = 0;
    for (UINT32 offset = 0; offset < kAsf1CoveredBytes; ++offset) {
        // Counts in bytes, unlike the other calculations: byte 0x101 is the high byte of word
        // 0x80. The sum is 64 bits wide so that a start near the top of the range does not wrap to
        // word 0.
        const UINT64 address = UINT64{StartByte} + offset;
        (void)words.Read(static_cast<UINT32>(address / 2), word);
        crc = CrcByte(crc, address % 2 == 0 ? Low(word) : High(word));
    }
    *Crc = crc;
    return TOVI_SUCCESS;
}

// The caller says where the CRC is stored, so there is no pointer to follow and no marker to test.
// Failures of the reads and the calculation are passed on unchanged. The parameter CrcWord hides
// the function of that name in here.
TOVI_STATUS _ToviEvaluateEepromAsf1Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                       UINT16 CrcWord, UINT32 StartByte, BOOLEAN Update) {
    const Words words(Handle, EepromImage, EepromImageSize);
    UINT16 stored = 0;
    TOVI_STATUS status = words.Read(CrcWord, stored);
    if (status != TOVI_SUCCESS) return status;
    UINT8 crc = 0;
    status = _ToviCalculateEepromAsf1Crc(Handle, EepromImage, EepromImageSize, StartByte, &crc);
    if (status != TOVI_SUCCESS) return status;
    // Replaces the high byte and keeps the low one, which the check below does not look at.
    if (IsUpdate(Update)) return words.Write(CrcWord, static_cast<UINT16>(InHighByte(crc) | Low(stored)));
    return High(stored) == crc ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_ASF1_CRC_FAILED);
}

// ---- size detection ---------------------------------------------------------------------------

void _ToviGenericDetectEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    ToviMaskedDebugPrint(kDetectEntryMask, "Entering _ToviGenericDetectEepromSize\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Without an adapter the caller's Size stays as it was.
    if (adapter == nullptr) return;
    // A reference to the adapter's own field, so the accessors follow each assignment at once and
    // the result is kept there even when Size is null.
    UINT32& sizeInWords = adapter->EepromInfo.SizeInWords;
    for (UINT32 candidate = kLargestEeprom; candidate >= kSmallestEeprom; candidate /= 2) {
        ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Testing for a %d word EEPROM\n", static_cast<int>(candidate));
        // The word accessors accept indices below the size the adapter has.
        sizeInWords = candidate;
        UINT16 saved = 0;
        (void)ToviReadEeprom16(Handle, candidate - 1, &saved);
        (void)ToviWriteEeprom16(Handle, candidate - 1, kProbePattern);
        // A smaller EEPROM shows the pattern at every power of two down to its own size.
        for (UINT32 probe = candidate; probe >= kSmallestProbe; probe /= 2) {
            // Starts at 0, so a read that fails without storing a value counts as the pattern
            // missing.
            UINT16 word = 0;
            (void)ToviReadEeprom16(Handle, probe - 1, &word);
            if (word != kProbePattern) {
                // The pattern was still seen at twice this probe. With 1024 words, the write to
                // 32767 lands in word 1023; the probes from 32768 down to 1024 see it, 512 does
                // not, and the size becomes 1024. The size has to be set before the saved word is
                // written back, since that write goes to the top word of the size found, here the
                // same cell.
                sizeInWords = 2 * probe;
                ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Size is %d word\n", static_cast<int>(sizeInWords));
                break;
            }
        }
        (void)ToviWriteEeprom16(Handle, sizeInWords - 1, saved);
        // A size above the candidate means that even the word just written did not show the
        // pattern, so the next smaller candidate is tried.
        if (sizeInWords <= candidate) break;
    }
    if (Size != nullptr) *Size = sizeInWords;
}
