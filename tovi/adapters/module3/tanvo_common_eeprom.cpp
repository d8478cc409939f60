// The generic EEPROM operations: parameters, the EERD/EEWR engine, the SPI pins of EEC, the flash-register word
// write, the checksum, the PBA, the version words and the protected blocks.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_registers.h"
#include "tovi/adapters/module3/tanvo_trace.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kEec = 0x10010;
constexpr UINT32 kEerd = 0x10014;
constexpr UINT32 kEewr = 0x10018;
constexpr UINT32 kFlswCtl = 0x15F48;
constexpr UINT32 kFlswData = 0x15F4C;
constexpr UINT32 kFlswCnt = 0x15F50;

// The four pins share EEC with the request, grant, presence and size bits, so the pin helpers
// start from a value read back and change their own bits in it rather than write a fresh value.
constexpr UINT32 kEecSk = 1u << 0;
constexpr UINT32 kEecCs = 1u << 1;
constexpr UINT32 kEecDi = 1u << 2;
constexpr UINT32 kEecDo = 1u << 3;
constexpr UINT32 kEecReq = 1u << 6;
constexpr UINT32 kEecGnt = 1u << 7;
constexpr UINT32 kEecPresent = 1u << 8;
constexpr UINT32 kEecAddressWidth16 = 1u << 10;
// The size field is an exponent counted from 6: field 0 means 1 << 6 = 64 words and field 8 means
// 1 << 14 = 16384 words.
constexpr UINT32 kEecSizeShift = 11;
constexpr UINT32 kEecSizeMask = 0xF;
constexpr UINT32 kEecSizeBase = 6;
// The largest size a 16-bit word_size holds as a power of two.
constexpr UINT32 kMaxWordSize = 0x8000;

// EERD and EEWR share one layout: start in bit 0, done in bit 1, the word number from bit 2 and
// the data in the upper half. That is why one polling routine serves both.
constexpr UINT32 kEeStart = 1u << 0;
constexpr UINT32 kEeDone = 1u << 1;
constexpr UINT32 kEeAddressShift = 2;
constexpr UINT32 kEeDataShift = 16;
// Bits 15:2 hold the word: a word at or above this would spill into the data.
constexpr UINT32 kEeWordLimit = 0x4000;
// With 5 microseconds between the reads, an operation gets at least half a second before it counts
// as timed out.
constexpr UINT32 kEeDonePolls = 100000;
constexpr UINT32 kEeDonePollUs = 5;

constexpr UINT16 kSwFwEeprom = 0x1;
constexpr UINT32 kGrantPolls = 1000;
constexpr UINT32 kGrantPollUs = 5;
// The counter moves in steps of 5 up to 5000, so this allows 1000 status reads, not 5000.
constexpr UINT32 kReadyLimit = 5000;
constexpr UINT32 kReadyStep = 5;
constexpr UINT32 kReadyRetryUs = 5;
constexpr UINT32 kSpiWriteMs = 10;
constexpr UINT16 kSpiRead = 0x03;
constexpr UINT16 kSpiWrite = 0x02;
constexpr UINT16 kSpiWriteEnable = 0x06;
constexpr UINT16 kSpiReadStatus = 0x05;
constexpr UINT16 kSpiA8 = 0x08;
constexpr UINT16 kSpiBusy = 0x01;
// Word 128 starts at byte 256, the first byte address that no longer fits 8 bits.
constexpr UINT32 kSpiA8FirstWord = 128;
// The semaphore and the bus grant are given back after each chunk, so a long transfer does not
// hold them from start to end.
constexpr UINT32 kSpiChunkWords = 256;
// Must stay a power of two: the probe's alignment mask and the page test of the SPI write both
// depend on it.
constexpr UINT16 kProbeWords = 128;

constexpr UINT32 kFlswWrite = 0x1000000;
constexpr UINT32 kFlswProtected = 1u << 29;
constexpr UINT32 kFlswDone = 1u << 30;
constexpr UINT32 kFlswGlobalDone = 1u << 31;
// With a microsecond between the reads this is a wait of at least 100 seconds before an operation
// is given up.
constexpr UINT32 kFlswPolls = 100000000;

// The checksum's own word. The sum stops just before it, so storing a new checksum does not change
// what the next calculation finds.
constexpr UINT16 kChecksumWord = 0x3F;
// The covered words plus the stored checksum come to this value modulo 0x10000.
constexpr UINT16 kChecksumTarget = 0xBABA;
constexpr UINT16 kFirstPointer = 0x03;
constexpr UINT16 kLastPointer = 0x0E;

constexpr UINT16 kPbaWord0 = 0x15;
constexpr UINT16 kPbaWord1 = 0x16;
constexpr UINT16 kPbaString = 0xFAFA;
// Word 0x16 is the 23rd word of an image, so a smaller image cannot hold both PBA words.
constexpr UINT32 kPbaImageMinWords = 23;
// Ten characters and the terminating zero.
constexpr UINT32 kPbaNumericBytes = 11;

constexpr UINT16 kOptionRomPointer = 0x17;
constexpr UINT16 kNvmVersionVZ402 = 0x18;
constexpr UINT16 kPhyFwVersionVZ402 = 0x19;
constexpr UINT16 kDevStartVersion = 0x29;
constexpr UINT16 kNvmVersionVZ411 = 0x2A;
// The same word 0x2A serves twice: it is the version word on VZ411EB and is also reported as
// oem_specific on every family.
constexpr UINT16 kOemSpecific = 0x2A;
constexpr UINT16 kEtrackLow = 0x2D;
constexpr UINT16 kEtrackHigh = 0x2E;
constexpr UINT32 kOptionRomLow = 0x83;
constexpr UINT32 kOptionRomHigh = 0x84;

constexpr UINT16 kBlank = 0xFFFF;

using tanvo_registers::Flush;
using tanvo_registers::kStatus;
using tanvo_registers::Message;
using tanvo_registers::Read;
using tanvo_registers::Write;

// The shift is done in int, so bits above 15 appear and the cast drops them: 0x1234 gives
// 0x123412, kept as 0x3412.
UINT16 Swapped(UINT16 word) {
    return static_cast<UINT16>(word << 8 | word >> 8);
}
// Pointers and lengths of 0 or 0xFFFF are taken as not programmed.
bool Valid(UINT16 word) {
    return word != 0 && word != kBlank;
}

// The slot of the computed checksum has no dispatcher of its own.
UINT16 CalcChecksum(tanvo_hw* hw) {
    return hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : UINT16{0};
}

// A range the engine can address: inside the part and inside the 14-bit word field.
bool EngineRange(const tanvo_hw* hw, UINT16 offset, UINT16 words) {
    // The sum is formed in 32 bits, since offset 0xFFFF plus one word would wrap to 0 in 16 bits
    // and pass. The end is exclusive: the last word of the field, 0x3FFF, with a count of 1 ends
    // at 0x4000 and is accepted, with a count of 2 it is not.
    const UINT32 end = static_cast<UINT32>(offset) + words;
    return end <= hw->eeprom.word_size && end <= kEeWordLimit;
}

// ---- SPI pins ----------------------------------------------------------------------------------

void WritePins(tanvo_hw* hw, UINT32 eec) {
    // A register write may be posted on its way to the device. The flush stands before the delay
    // so that the microsecond is counted after the pins have been told to change.
    Write(hw, kEec, eec);
    Flush(hw);
    ToviDelayMicroseconds(1);
}

// Works on the caller's copy of EEC, which then matches the pins; the lowering edge and the next
// data bit build on that copy without another read.
void tanvo_raise_eeprom_clk(tanvo_hw* hw, UINT32* eec) {
    TanvoTraceEntry("tanvo_raise_eeprom_clk");
    *eec |= kEecSk;
    WritePins(hw, *eec);
}

void tanvo_lower_eeprom_clk(tanvo_hw* hw, UINT32* eec) {
    TanvoTraceEntry("tanvo_lower_eeprom_clk");
    *eec &= ~kEecSk;
    WritePins(hw, *eec);
}

// Raises chip select and lowers it again. The rising edge ends the command in progress and the
// falling one lets the next command start, so this goes between two SPI commands and must not fall
// inside one.
void tanvo_standby_eeprom(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_standby_eeprom");
    UINT32 eec = Read(hw, kEec);
    eec |= kEecCs;
    WritePins(hw, eec);
    eec &= ~kEecCs;
    WritePins(hw, eec);
}

// Sends the low `count` bits of data, highest first, one per clock pulse. Bits above the count are
// ignored, which lets a caller pass a full byte address to a part that takes 8 address bits.
void tanvo_shift_out_eeprom_bits(tanvo_hw* hw, UINT16 data, UINT16 count) {
    TanvoTraceEntry("tanvo_shift_out_eeprom_bits");
    UINT32 eec = Read(hw, kEec);
    // The test comes before the decrement takes effect in the body, so a count of 8 visits bits 7
    // down to 0 and a count of 0 sends nothing.
    for (UINT16 bit = count; bit-- > 0;) {
        if (((static_cast<UINT32>(data) >> bit) & 1u) != 0) {
            eec |= kEecDi;
        } else {
            eec &= ~kEecDi;
        }
        // The data pin has to be stable before the clock rises, because the part samples it on
        // that edge.
        WritePins(hw, eec);
        tanvo_raise_eeprom_clk(hw, &eec);
        tanvo_lower_eeprom_clk(hw, &eec);
    }
    // The data pin is left low, so the reply that may follow is clocked in with no stray opcode
    // bit on the line.
    eec &= ~kEecDi;
    Write(hw, kEec, eec);
}

// The counterpart of the shift out: raises the clock, samples the data-out pin, lowers the clock.
// The first bit received ends up highest, so a 16-bit read returns the first byte in the upper
// half.
UINT16 tanvo_shift_in_eeprom_bits(tanvo_hw* hw, UINT16 count) {
    TanvoTraceEntry("tanvo_shift_in_eeprom_bits");
    UINT32 eec = Read(hw, kEec) & ~(kEecDi | kEecDo);
    UINT16 data = 0;
    for (UINT16 i = 0; i < count; ++i) {
        tanvo_raise_eeprom_clk(hw, &eec);
        // EEC is read again after the rising edge because the copy still holds the pin state from
        // before it; the fresh value also becomes the base for the falling edge.
        eec = Read(hw, kEec);
        data = static_cast<UINT16>(data << 1 | ((eec & kEecDo) != 0 ? 1 : 0));
        tanvo_lower_eeprom_clk(hw, &eec);
    }
    return data;
}

// Takes the software/firmware semaphore first, then asks the device for the pins. On success the
// caller owns both and must end with tanvo_release_eeprom; on failure both are already given back.
INT32 tanvo_acquire_eeprom(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_acquire_eeprom";
    TanvoTraceEntry(kName);
    if (tanvo_acquire_swfw_semaphore(hw, kSwFwEeprom) != TANVO_SUCCESS) return TANVO_ERR_SWFW_SYNC;
    UINT32 eec = Read(hw, kEec);
    Write(hw, kEec, eec | kEecReq);
    // Waits for the grant for up to 1000 polls of 5 microseconds, about 5 milliseconds. The last
    // value read decides afterwards whether the loop ended by grant or by running out.
    for (UINT32 poll = 0; poll < kGrantPolls; ++poll) {
        eec = Read(hw, kEec);
        if ((eec & kEecGnt) != 0) break;
        ToviDelayMicroseconds(kGrantPollUs);
    }
    if ((eec & kEecGnt) == 0) {
        // The request is withdrawn before the semaphore goes back, so the device does not grant
        // the pins to a caller that has left.
        Write(hw, kEec, eec & ~kEecReq);
        Message("%s: Could not acquire EEPROM grant\n", kName);
        tanvo_release_swfw_semaphore(hw, kSwFwEeprom);
        return TANVO_ERR_EEPROM;
    }
    // Chip select is active low: clearing it selects the part, and the clock starts low so that
    // the first shifted bit gets a clean rising edge.
    WritePins(hw, eec & ~(kEecCs | kEecSk));
    return TANVO_SUCCESS;
}

// Undoes the acquire in reverse: deselects the part with the clock low, drops the request, then
// gives up the semaphore. Deselecting first ends an unfinished command while the pins are still
// owned.
void tanvo_release_eeprom(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_release_eeprom");
    UINT32 eec = Read(hw, kEec);
    eec |= kEecCs;
    eec &= ~kEecSk;
    WritePins(hw, eec);
    Write(hw, kEec, eec & ~kEecReq);
    tanvo_release_swfw_semaphore(hw, kSwFwEeprom);
    // The pause comes after the semaphore is free, which leaves other users of it time to get in
    // before this caller asks again. The delay is set to 10 milliseconds with the parameters.
    ToviDelayMilliseconds(hw->eeprom.semaphore_delay);
}

// Reads the status byte until its busy bit clears. On success the status command is still open on
// the bus, which is why the read and write routines begin with a standby before their own first
// opcode.
INT32 tanvo_ready_eeprom(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_ready_eeprom";
    TanvoTraceEntry(kName);
    UINT32 round = 0;
    for (; round < kReadyLimit; round += kReadyStep) {
        tanvo_shift_out_eeprom_bits(hw, kSpiReadStatus, 8);
        const UINT16 status = tanvo_shift_in_eeprom_bits(hw, 8);
        if ((status & kSpiBusy) == 0) break;
        ToviDelayMicroseconds(kReadyRetryUs);
        // Ends this status command; without it the next opcode would be taken as more clocks of
        // the running one.
        tanvo_standby_eeprom(hw);
    }
    // The counter reaches the limit only when no round broke out, so a part that turns ready in
    // the last round still succeeds.
    if (round >= kReadyLimit) {
        Message("%s: SPI EEPROM Status error\n", kName);
        return TANVO_ERR_EEPROM;
    }
    return TANVO_SUCCESS;
}

// The ninth address bit of a part with 8 address bits travels in the opcode.
UINT16 SpiOpcode(const tanvo_hw* hw, UINT16 opcode, UINT32 word) {
    // For an 8-bit part, word 200 is byte 400 or 0x190: the read opcode 0x03 becomes 0x0B and the
    // address phase carries the low byte 0x90. A 16-bit part keeps the plain opcode.
    return hw->eeprom.address_bits == 8 && word >= kSpiA8FirstWord ? static_cast<UINT16>(opcode | kSpiA8) : opcode;
}

void SpiCommand(tanvo_hw* hw, UINT16 opcode, UINT32 word) {
    tanvo_shift_out_eeprom_bits(hw, SpiOpcode(hw, opcode, word), 8);
    // The part is addressed in bytes, hence the doubling. The highest word that word_size allows,
    // 0x7FFF, gives 0xFFFE, which still fits 16 bits.
    tanvo_shift_out_eeprom_bits(hw, static_cast<UINT16>(word * 2), hw->eeprom.address_bits);
}

// Reads a run the caller has already checked against word_size. Each word gets a command of its
// own, with a standby in front of it.
INT32 tanvo_read_eeprom_buffer_bit_bang(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    TanvoTraceEntry("tanvo_read_eeprom_buffer_bit_bang");
    INT32 status = tanvo_acquire_eeprom(hw);
    if (status != TANVO_SUCCESS) return status;
    // Once the acquire has succeeded a failure may not return directly; it sets the status and
    // falls through to the release, or the semaphore and the grant would stay taken.
    if (tanvo_ready_eeprom(hw) != TANVO_SUCCESS) {
        status = TANVO_ERR_EEPROM;
    } else {
        for (UINT32 i = 0; i < words; ++i) {
            tanvo_standby_eeprom(hw);
            SpiCommand(hw, kSpiRead, offset + i);
            // The byte at the even address arrives first and lands in the upper half, while it is
            // the word's low byte: bytes 0x34, 0x12 come in as 0x3412 and are stored as 0x1234.
            data[i] = Swapped(tanvo_shift_in_eeprom_bits(hw, 16));
        }
    }
    tanvo_release_eeprom(hw);
    return status;
}

// Writes a checked run in as few commands as the page size allows. Each command covers words up to
// the end of a page or of the run, and needs its own write enable.
INT32 tanvo_write_eeprom_buffer_bit_bang(tanvo_hw* hw, UINT16 offset, UINT16 words, const UINT16* data) {
    TanvoTraceEntry("tanvo_write_eeprom_buffer_bit_bang");
    INT32 status = tanvo_acquire_eeprom(hw);
    if (status != TANVO_SUCCESS) return status;
    if (tanvo_ready_eeprom(hw) != TANVO_SUCCESS) {
        status = TANVO_ERR_EEPROM;
    } else {
        const UINT32 page = hw->eeprom.word_page_size;
        UINT32 i = 0;
        while (i < words) {
            // The write enable is a complete command: it takes effect when chip select rises, so a
            // standby must separate it from the write opcode that follows. The part drops the
            // enable after a write, so it is sent again each round.
            tanvo_standby_eeprom(hw);
            tanvo_shift_out_eeprom_bits(hw, kSpiWriteEnable, 8);
            tanvo_standby_eeprom(hw);
            SpiCommand(hw, kSpiWrite, offset + i);
            for (;;) {
                tanvo_shift_out_eeprom_bits(hw, Swapped(data[i]), 16);
                // Kept before the increment, because the page test is about the word just sent and
                // not the next one.
                const UINT32 sent = offset + i;
                ++i;
                // The command must stop at a page's last word, since the part would wrap to the
                // page's start. With a page of 32, five words from offset 30 go out as 30 and 31,
                // then 32 to 34. A page size of 0 gives one word per command. The mask needs a
                // power of two.
                if (i == words || page == 0 || (sent & (page - 1)) == page - 1) break;
            }
            // The rising chip select starts the part's internal write. The fixed wait that follows
            // lets it finish, as the busy bit is not read between the commands.
            tanvo_standby_eeprom(hw);
            ToviDelayMilliseconds(kSpiWriteMs);
        }
    }
    tanvo_release_eeprom(hw);
    return status;
}

// ---- checksum ----------------------------------------------------------------------------------

// The words 0x00 to 0x3E; a failure ends this stage only.
UINT16 SumFirstWords(tanvo_hw* hw, const char* name) {
    UINT16 sum = 0;
    for (UINT16 i = 0; i < kChecksumWord; ++i) {
        UINT16 word = 0;
        if (tanvo_read_eeprom(hw, i, &word) != TANVO_SUCCESS) {
            Message("%s: EEPROM read failed\n", name);
            break;
        }
        // The cast keeps the sum modulo 0x10000, the arithmetic the checksum target is defined in.
        sum = static_cast<UINT16>(sum + word);
    }
    return sum;
}

// ---- version -----------------------------------------------------------------------------------

UINT16 VersionWord(tanvo_hw* hw, UINT16 offset) {
    // A failed read looks like a blank word. A pointer read this way is then refused by Valid, and
    // a version word splits into fields with all bits set.
    UINT16 word = 0;
    return tanvo_read_eeprom(hw, offset, &word) == TANVO_SUCCESS ? word : kBlank;
}

// ---- PBA ---------------------------------------------------------------------------------------

char HexDigit(UINT32 value) {
    // Only the low four bits count, so callers pass a shifted word without masking it.
    return "0123456789ABCDEF"[value & 0xF];
}

// Words 0x15 and 0x16 from the image or the device.
INT32 PbaWords(tanvo_hw* hw, const UINT16* image, UINT32 image_size, UINT16* words) {
    if (image == nullptr) return tanvo_read_eeprom_buffer(hw, kPbaWord0, 2, words);
    if (image_size < kPbaImageMinWords) return TANVO_ERR_PARAM;
    words[0] = image[kPbaWord0];
    words[1] = image[kPbaWord1];
    return TANVO_SUCCESS;
}

// ---- protected blocks --------------------------------------------------------------------------

// The word at `index` of the image (below its size, else -32) or of the device.
INT32 BlockWord(tanvo_hw* hw, const UINT16* image, UINT32 image_size, UINT32 index, UINT16* word) {
    if (image == nullptr) return tanvo_read_eeprom(hw, static_cast<UINT16>(index), word);
    if (index >= image_size) return TANVO_ERR_INVALID_ARGUMENT;
    *word = image[index];
    return TANVO_SUCCESS;
}

template <typename Each>
INT32 EachBlock(tanvo_eeprom_protected_block* blocks, UINT16 blocks_number, Each each) {
    // A null array is refused even with a count of 0; an array with no blocks succeeds without
    // calling `each`.
    if (blocks == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    if (blocks_number == 0) return TANVO_SUCCESS;
    const std::span<tanvo_eeprom_protected_block> all(blocks, blocks_number);
    // All buffers are looked at before the first block is handled, so a missing one in the middle
    // of the array leaves everything untouched.
    if (std::ranges::any_of(all, [](const auto& block) { return block.buffer == nullptr; })) {
        return TANVO_ERR_INVALID_ARGUMENT;
    }
    for (tanvo_eeprom_protected_block& block : all) {
        const INT32 status = each(block);
        // The first failure ends the walk; the blocks before it stay done.
        if (status != TANVO_SUCCESS) return status;
    }
    return TANVO_SUCCESS;
}

}  // namespace

// ---- parameters --------------------------------------------------------------------------------

INT32 tanvo_init_eeprom_params_generic(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_init_eeprom_params_generic";
    TanvoTraceEntry(kName);
    tanvo_eeprom_info& eeprom = hw->eeprom;
    // The entry points of this file ask for the parameters again and again; after the first run
    // the type is set and the register is not read a second time.
    if (eeprom.type != tanvo_eeprom_uninitialized) return TANVO_SUCCESS;
    // A device without a part keeps this type, so the probe is not repeated. Its word_size and
    // address_bits are not set here.
    eeprom.type = tanvo_eeprom_none;
    eeprom.semaphore_delay = 10;
    eeprom.word_page_size = 0;
    const UINT32 eec = Read(hw, kEec);
    if ((eec & kEecPresent) != 0) {
        eeprom.type = tanvo_eeprom_spi;
        const UINT32 size = 1u << (((eec >> kEecSizeShift) & kEecSizeMask) + kEecSizeBase);
        // Field 15 would give 1 << 21, which a 16-bit word_size would cut to 0 and so make each
        // range invalid; the cap turns it into 0x8000.
        eeprom.word_size = static_cast<UINT16>(std::min(size, kMaxWordSize));
        eeprom.address_bits = (eec & kEecAddressWidth16) != 0 ? 16 : 8;
    }
    Message("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", kName, static_cast<int>(eeprom.type),
            static_cast<int>(eeprom.word_size), static_cast<int>(eeprom.address_bits));
    return TANVO_SUCCESS;
}

// ---- EERD and EEWR -----------------------------------------------------------------------------

INT32 tanvo_poll_eerd_eewr_done(tanvo_hw* hw, UINT32 ee_reg) {
    constexpr const char* kName = "tanvo_poll_eerd_eewr_done";
    TanvoTraceEntry(kName);
    // Any value other than 0 selects EEWR.
    const UINT32 reg = ee_reg == 0 ? kEerd : kEewr;
    for (UINT32 poll = 0; poll < kEeDonePolls; ++poll) {
        // The register is read before the first delay, so an operation that is already finished
        // costs no wait.
        if ((Read(hw, reg) & kEeDone) != 0) return TANVO_SUCCESS;
        ToviDelayMicroseconds(kEeDonePollUs);
    }
    Message("%s: EEPROM read/write done polling timed out", kName);
    return TANVO_ERR_EEPROM;
}

namespace {

// The common entry of the EERD and EEWR buffer operations: the parameters first, then the range taken whole.
INT32 EnterEngineAccess(tanvo_hw* hw, const char* name, UINT16 offset, UINT16 words) {
    // The parameters fill in word_size, which the range test below depends on, so this order
    // matters on the first access.
    TanvoTraceEntry(name);
    (void)tanvo_init_eeprom_params(hw);
    if (words == 0) {
        Message("%s: Invalid EEPROM words", name);
        return TANVO_ERR_INVALID_ARGUMENT;
    }
    // The whole range is judged before the first word moves, so a refused call leaves neither part
    // of the buffer nor part of the EEPROM changed.
    if (!EngineRange(hw, offset, words)) {
        Message("%s: Invalid EEPROM offset", name);
        return TANVO_ERR_EEPROM;
    }
    return TANVO_SUCCESS;
}

}  // namespace

// Runs one engine cycle per word: the word number goes in with the start bit, the poll waits for
// done, and the data comes out of the same register. After a timeout the words before the failing
// one are already in the caller's buffer.
INT32 tanvo_read_eerd_buffer_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr const char* kName = "tanvo_read_eerd_buffer_generic";
    if (const INT32 status = EnterEngineAccess(hw, kName, offset, words); status != TANVO_SUCCESS) return status;
    for (UINT32 i = 0; i < words; ++i) {
        // Word 0x3F gives 0xFC for the address and 0xFD with the start bit.
        Write(hw, kEerd, ((offset + i) << kEeAddressShift) | kEeStart);
        if (tanvo_poll_eerd_eewr_done(hw, 0) != TANVO_SUCCESS) {
            Message("%s: Eeprom read timed out\n", kName);
            return TANVO_ERR_EEPROM;
        }
        // The data is the upper half of the register, so the shift also drops the done bit and the
        // word number.
        data[i] = static_cast<UINT16>(Read(hw, kEerd) >> kEeDataShift);
    }
    return TANVO_SUCCESS;
}

INT32 tanvo_read_eerd_generic(tanvo_hw* hw, UINT16 offset, UINT16* data) {
    TanvoTraceEntry("tanvo_read_eerd_generic");
    return tanvo_read_eerd_buffer_generic(hw, offset, 1, data);
}

INT32 tanvo_write_eewr_buffer_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr const char* kName = "tanvo_write_eewr_buffer_generic";
    if (const INT32 status = EnterEngineAccess(hw, kName, offset, words); status != TANVO_SUCCESS) return status;
    for (UINT32 i = 0; i < words; ++i) {
        // An earlier write may still be running, and starting over it would disturb it. The second
        // poll, after the start, confirms this word before the next one is taken.
        if (tanvo_poll_eerd_eewr_done(hw, 1) != TANVO_SUCCESS) {
            Message("%s: Eeprom write EEWR timed out\n", kName);
            return TANVO_ERR_EEPROM;
        }
        // Data 0x1234 for word 0x10 gives 0x12340041. The range test keeps the word number below
        // 0x4000, so it cannot reach the data half.
        Write(hw, kEewr, (static_cast<UINT32>(data[i]) << kEeDataShift) | ((offset + i) << kEeAddressShift) | kEeStart);
        if (tanvo_poll_eerd_eewr_done(hw, 1) != TANVO_SUCCESS) {
            Message("%s: Eeprom write EEWR timed out\n", kName);
            return TANVO_ERR_EEPROM;
        }
    }
    return TANVO_SUCCESS;
}

INT32 tanvo_write_eewr_generic(tanvo_hw* hw, UINT16 offset, UINT16 data) {
    TanvoTraceEntry("tanvo_write_eewr_generic");
    return tanvo_write_eewr_buffer_generic(hw, offset, 1, &data);
}

// ---- SPI ---------------------------------------------------------------------------------------

INT32 tanvo_read_eeprom_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16* data) {
    TanvoTraceEntry("tanvo_read_eeprom_bit_bang_generic");
    (void)tanvo_init_eeprom_params(hw);
    // The address travels over the pins here, so the 14-bit limit of the engine registers does not
    // apply and the part's size alone decides.
    if (offset >= hw->eeprom.word_size) return TANVO_ERR_EEPROM;
    return tanvo_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

INT32 tanvo_write_eeprom_generic(tanvo_hw* hw, UINT16 offset, UINT16 data) {
    TanvoTraceEntry("tanvo_write_eeprom_generic");
    (void)tanvo_init_eeprom_params(hw);
    if (offset >= hw->eeprom.word_size) return TANVO_ERR_EEPROM;
    return tanvo_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

INT32 tanvo_read_eeprom_buffer_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    TanvoTraceEntry("tanvo_read_eeprom_buffer_bit_bang_generic");
    (void)tanvo_init_eeprom_params(hw);
    if (words == 0) return TANVO_ERR_INVALID_ARGUMENT;
    if (static_cast<UINT32>(offset) + words > hw->eeprom.word_size) return TANVO_ERR_EEPROM;
    // Splits the range into runs with their own acquire and release: 600 words go as 256, 256 and
    // 88. If a later chunk fails, the earlier ones are already in the caller's buffer.
    for (UINT32 done = 0; done < words; done += kSpiChunkWords) {
        const UINT16 count = static_cast<UINT16>(std::min<UINT32>(kSpiChunkWords, words - done));
        const INT32 status =
            tanvo_read_eeprom_buffer_bit_bang(hw, static_cast<UINT16>(offset + done), count, data + done);
        if (status != TANVO_SUCCESS) return status;
    }
    return TANVO_SUCCESS;
}

INT32 tanvo_write_eeprom_buffer_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    TanvoTraceEntry("tanvo_write_eeprom_buffer_bit_bang_generic");
    (void)tanvo_init_eeprom_params(hw);
    if (words == 0) return TANVO_ERR_INVALID_ARGUMENT;
    if (static_cast<UINT32>(offset) + words > hw->eeprom.word_size) return TANVO_ERR_EEPROM;
    // The probe writes over words inside the range, so it has to come before the loop that puts
    // the real data there. Its status is ignored: without a detected page the size stays 0 and the
    // loop writes a word per command.
    if (hw->eeprom.word_page_size == 0 && words > kProbeWords) {
        (void)tanvo_detect_eeprom_page_size_generic(hw, offset, words);
    }
    // A chunk may begin in the middle of a page; its first command is then shorter and the
    // following ones are aligned. A failure leaves the earlier chunks written.
    for (UINT32 done = 0; done < words; done += kSpiChunkWords) {
        const UINT16 count = static_cast<UINT16>(std::min<UINT32>(kSpiChunkWords, words - done));
        const INT32 status =
            tanvo_write_eeprom_buffer_bit_bang(hw, static_cast<UINT16>(offset + done), count, data + done);
        if (status != TANVO_SUCCESS) return status;
    }
    return TANVO_SUCCESS;
}

// Probing at an unaligned offset would overwrite the words before it in its page; a range without a whole
// aligned 128 words is written a word per command.
INT32 tanvo_detect_eeprom_page_size_generic(tanvo_hw* hw, UINT16 offset, UINT16 words) {
    constexpr const char* kName = "tanvo_detect_eeprom_page_size_generic";
    TanvoTraceEntry(kName);
    // Rounds up to a multiple of 128: offset 100 gives 227 with the low seven bits cleared, which
    // is 128.
    const UINT32 first = (static_cast<UINT32>(offset) + kProbeWords - 1) & ~static_cast<UINT32>(kProbeWords - 1);
    // Offset 100 with 200 words reaches 300, so the probe at 128 to 255 fits. With 150 words it
    // ends at 250 and nothing is probed, which still counts as success.
    if (first + kProbeWords > static_cast<UINT32>(offset) + words) return TANVO_SUCCESS;
    std::array<UINT16, kProbeWords> probe{};
    // Each word holds its own index, so the value found afterwards tells which word was the last
    // to land there.
    for (UINT16 i = 0; i < kProbeWords; ++i) probe[i] = i;
    // Set for this one write so that all 128 words go out in a single command, which is what makes
    // a smaller page wrap. The aligned start keeps the page test from ending the run early.
    hw->eeprom.word_page_size = kProbeWords;
    INT32 status = tanvo_write_eeprom_buffer_bit_bang(hw, static_cast<UINT16>(first), kProbeWords, probe.data());
    // Back to 0 before anything is judged, so a failed write, a failed read or an odd result
    // leaves the one-word mode in force.
    hw->eeprom.word_page_size = 0;
    UINT16 last = 0;
    if (status == TANVO_SUCCESS) status = tanvo_read_eeprom(hw, static_cast<UINT16>(first), &last);
    if (status != TANVO_SUCCESS) return status;
    // The page wrapped: the first word holds what was written last into it; anything else is no page.
    if (last < kProbeWords && std::has_single_bit(static_cast<UINT32>(kProbeWords - last))) {
        // With a page of 32 the words 0, 32, 64 and 96 land in turn on the first word; it ends as
        // 96, and 128 - 96 = 32. A page of 128 or more leaves 0 there and gives 128, which also
        // divides any larger power of two. A value such as 100 would give 28 and is refused.
        hw->eeprom.word_page_size = static_cast<UINT16>(kProbeWords - last);
        Message("%s: Detected EEPROM page size = %d words.", kName, static_cast<int>(hw->eeprom.word_page_size));
    }
    return TANVO_SUCCESS;
}

// ---- flash-register word write -----------------------------------------------------------------

INT32 tanvo_get_flsw_op_done(tanvo_hw* hw, BOOLEAN* global_done, BOOLEAN check_protected) {
    TanvoTraceEntry("tanvo_get_flsw_op_done");
    UINT32 flswctl = 0;
    // Stays a failure unless a poll sees the done bit, so running out of polls needs no branch of
    // its own.
    INT32 status = TANVO_ERR_EEPROM;
    for (UINT32 poll = 0; poll < kFlswPolls; ++poll) {
        flswctl = Read(hw, kFlswCtl);
        if ((flswctl & kFlswDone) != 0) {
            status = TANVO_SUCCESS;
            break;
        }
        ToviDelayMicroseconds(1);
    }
    // Taken from the last register value read, so the caller gets it after a timeout as well.
    if (global_done != nullptr) *global_done = (flswctl & kFlswGlobalDone) != 0 ? TRUE : FALSE;
    // Only a finished operation's protected flag counts.
    if (status == TANVO_SUCCESS && check_protected && (flswctl & kFlswProtected) != 0) {
        return TANVO_ERR_FLASH_PROTECTED;
    }
    return status;
}

// Each word takes two handshakes: the address is written and waited for, then the data is written
// and waited for. The range is checked against word_size as a whole before the first register
// write.
INT32 tanvo_write_eeprom_buffer_flsw_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    TanvoTraceEntry("tanvo_write_eeprom_buffer_flsw_generic");
    (void)tanvo_init_eeprom_params(hw);
    if (words == 0) return TANVO_ERR_INVALID_ARGUMENT;
    if (static_cast<UINT32>(offset) + words > hw->eeprom.word_size) return TANVO_ERR_EEPROM;
    bool protectedWord = false;
    for (UINT32 i = 0; i < words; ++i) {
        Write(hw, kFlswCnt, 2);
        // Words are addressed by twice their number: word 0x10 gives 0x1000020.
        Write(hw, kFlswCtl, kFlswWrite + 2 * (offset + i));
        (void)Read(hw, kFlswCtl);
        // The data may not follow until the address step has finished. The protected flag is not
        // asked for here; it is judged after the data step.
        INT32 status = tanvo_get_flsw_op_done(hw, nullptr, FALSE);
        if (status != TANVO_SUCCESS) return status;
        Write(hw, kFlswData, data[i]);
        status = tanvo_get_flsw_op_done(hw, nullptr, TRUE);
        // A protected word ends only itself; the caller learns of it at the end.
        if (status == TANVO_ERR_FLASH_PROTECTED) {
            // Remembered rather than returned, so the remaining words are still tried. A different
            // failure ends the loop at once and then takes the place of this result.
            protectedWord = true;
        } else if (status != TANVO_SUCCESS) {
            return status;
        }
    }
    return protectedWord ? TANVO_ERR_FLASH_PROTECTED : TANVO_SUCCESS;
}

INT32 tanvo_write_eeprom_flsw_generic(tanvo_hw* hw, UINT16 offset, UINT16 data) {
    TanvoTraceEntry("tanvo_write_eeprom_flsw_generic");
    return tanvo_write_eeprom_buffer_flsw_generic(hw, offset, 1, &data);
}

// ---- checksum ----------------------------------------------------------------------------------

// A failed section word counts 0; an unreadable pointer or length, or a section past word 0xFFFF, is left out.
UINT16 tanvo_calc_eeprom_checksum_generic(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_calc_eeprom_checksum_generic";
    TanvoTraceEntry(kName);
    // This part already includes the pointer words 0x03 to 0x0E themselves; the loop below adds
    // the sections they lead to.
    UINT16 sum = SumFirstWords(hw, kName);
    for (UINT16 i = kFirstPointer; i <= kLastPointer; ++i) {
        UINT16 pointer = 0;
        if (tanvo_read_eeprom(hw, i, &pointer) != TANVO_SUCCESS || !Valid(pointer)) continue;
        UINT16 length = 0;
        if (tanvo_read_eeprom(hw, pointer, &length) != TANVO_SUCCESS || !Valid(length)) continue;
        // With the section's last word at or below 0xFFFF, the 16-bit cast of the address in the
        // loop cannot wrap to the start of the EEPROM.
        if (static_cast<UINT32>(pointer) + length > 0xFFFF) continue;
        // The first word of a section is its length, which does not count itself and is not added:
        // pointer 0x100 with length 3 sums the words 0x101 to 0x103.
        for (UINT32 j = 1; j <= length; ++j) {
            UINT16 word = 0;
            if (tanvo_read_eeprom(hw, static_cast<UINT16>(pointer + j), &word) == TANVO_SUCCESS) {
                sum = static_cast<UINT16>(sum + word);
            }
        }
    }
    // A sum of 0x1234 gives 0xA886. A sum above the target wraps: 0xC000 gives 0xFABA.
    return static_cast<UINT16>(kChecksumTarget - sum);
}

INT32 tanvo_validate_eeprom_checksum_generic(tanvo_hw* hw, UINT16* checksum_val) {
    constexpr const char* kName = "tanvo_validate_eeprom_checksum_generic";
    TanvoTraceEntry(kName);
    UINT16 word = 0;
    // The calculation leaves unreadable words out and has no way to report a failure. This trial
    // read catches an EEPROM that does not answer before a meaningless sum is compared.
    INT32 status = tanvo_read_eeprom(hw, 0, &word);
    if (status != TANVO_SUCCESS) {
        Message("%s: EEPROM read failed\n", kName);
        return status;
    }
    const UINT16 checksum = CalcChecksum(hw);
    UINT16 stored = 0;
    status = tanvo_read_eeprom(hw, kChecksumWord, &stored);
    if (status != TANVO_SUCCESS) return status;
    // Handed out on a mismatch too, so the caller can see the expected value; a failed read leaves
    // it untouched.
    if (checksum_val != nullptr) *checksum_val = checksum;
    return stored == checksum ? TANVO_SUCCESS : TANVO_ERR_EEPROM_CHECKSUM;
}

INT32 tanvo_update_eeprom_checksum_generic(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_update_eeprom_checksum_generic";
    TanvoTraceEntry(kName);
    UINT16 word = 0;
    // The same trial read as in the validation; here it keeps a sum formed from failed reads from
    // being written into the checksum word.
    const INT32 status = tanvo_read_eeprom(hw, 0, &word);
    if (status != TANVO_SUCCESS) {
        Message("%s: EEPROM read failed\n", kName);
        return status;
    }
    return tanvo_write_eeprom(hw, kChecksumWord, CalcChecksum(hw));
}

// ---- PBA ---------------------------------------------------------------------------------------

INT32 tanvo_read_pba_num_generic(tanvo_hw* hw, UINT32* pba_num) {
    constexpr const char* kName = "tanvo_read_pba_num_generic";
    TanvoTraceEntry(kName);
    UINT16 high = 0;
    INT32 status = tanvo_read_eeprom(hw, kPbaWord0, &high);
    if (status != TANVO_SUCCESS) {
        Message("%s: NVM Read Error\n", kName);
        return status;
    }
    // With this marker in word 0x15 the next word is a pointer to text and not the lower half of a
    // number, so it must not be combined.
    if (high == kPbaString) {
        Message("%s: NVM Not supported\n", kName);
        return TANVO_NOT_IMPLEMENTED;
    }
    // Words 0x1234 and 0x5678 give 0x12345678. The caller's value is set after both reads have
    // succeeded.
    UINT16 low = 0;
    status = tanvo_read_eeprom(hw, kPbaWord1, &low);
    if (status != TANVO_SUCCESS) {
        Message("%s: NVM Read Error\n", kName);
        return status;
    }
    *pba_num = static_cast<UINT32>(high) << 16 | low;
    return TANVO_SUCCESS;
}

INT32 tanvo_read_pba_string_generic(tanvo_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
    constexpr const char* kName = "tanvo_read_pba_string_generic";
    TanvoTraceEntry(kName);
    if (pba_num == nullptr) {
        Message("%s: PBA string buffer was null\n", kName);
        return TANVO_ERR_INVALID_ARGUMENT;
    }
    const auto readWord = [&](UINT16 offset, UINT16* word) {
        const INT32 status = tanvo_read_eeprom(hw, offset, word);
        if (status != TANVO_SUCCESS) Message("%s: NVM Read Error\n", kName);
        return status;
    };
    UINT16 data = 0;
    UINT16 pointer = 0;
    INT32 status = readWord(kPbaWord0, &data);
    if (status != TANVO_SUCCESS) return status;
    status = readWord(kPbaWord1, &pointer);
    if (status != TANVO_SUCCESS) return status;

    // Without the marker, `pointer` is not an address but the second half of the number.
    if (data != kPbaString) {
        Message("%s: NVM PBA number is not stored as string\n", kName);
        if (pba_num_size < kPbaNumericBytes) {
            Message("%s: PBA string buffer too small\n", kName);
            return TANVO_ERR_NO_SPACE;
        }
        // Words 0x1234 and 0x5678 come out as "123456-078": the dash and a fixed 0 stand before
        // the last two digits.
        const std::array<char, kPbaNumericBytes> text = {HexDigit(data >> 12),
                                                         HexDigit(data >> 8),
                                                         HexDigit(data >> 4),
                                                         HexDigit(data),
                                                         HexDigit(pointer >> 12),
                                                         HexDigit(pointer >> 8),
                                                         '-',
                                                         '0',
                                                         HexDigit(pointer >> 4),
                                                         HexDigit(pointer),
                                                         '\0'};
        std::ranges::copy(text, pba_num);
        return TANVO_SUCCESS;
    }

    UINT16 length = 0;
    status = readWord(pointer, &length);
    if (status != TANVO_SUCCESS) return status;
    // A length of 0 must end here, or the size test below would compute 0 - 1 in unsigned
    // arithmetic.
    if (!Valid(length)) {
        Message("%s: NVM PBA number section invalid length\n", kName);
        return TANVO_ERR_PBA_SECTION;
    }
    // The length counts its own word, so length - 1 words carry two characters each and the
    // terminator adds one: a length of 6 needs 10 + 1 = 11 bytes.
    if (pba_num_size < 2u * length - 1) {
        Message("%s: PBA string buffer too small\n", kName);
        return TANVO_ERR_NO_SPACE;
    }
    UINT32 out = 0;
    // Starts at 1 to step over the length word. A failed read returns with the text so far in the
    // buffer and no terminator behind it.
    for (UINT32 i = 1; i < length; ++i) {
        UINT16 word = 0;
        status = readWord(static_cast<UINT16>(pointer + i), &word);
        if (status != TANVO_SUCCESS) return status;
        // The upper byte is the earlier character: 0x4142 gives "AB".
        pba_num[out++] = static_cast<UINT8>(word >> 8);
        pba_num[out++] = static_cast<UINT8>(word);
    }
    pba_num[out] = '\0';
    return TANVO_SUCCESS;
}

// Gives the length word of a PBA kept as a string, itself counted. A number has no block, so it
// succeeds with size 0; callers tell the two apart by that.
INT32 tanvo_get_pba_block_size(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16* pba_block_size) {
    TanvoTraceEntry("tanvo_get_pba_block_size");
    std::array<UINT16, 2> words{};
    INT32 status = PbaWords(hw, eeprom_buf, eeprom_buf_size, words.data());
    if (status != TANVO_SUCCESS) return status;
    UINT16 length = 0;
    if (words[0] == kPbaString) {
        if (eeprom_buf != nullptr) {
            // The pointer comes from the image itself, so it is checked before it is used as an
            // index.
            if (words[1] >= eeprom_buf_size) return TANVO_ERR_PARAM;
            length = eeprom_buf[words[1]];
        } else {
            status = tanvo_read_eeprom(hw, words[1], &length);
            if (status != TANVO_SUCCESS) return status;
        }
        if (!Valid(length)) return TANVO_ERR_PBA_SECTION;
    }
    if (pba_block_size != nullptr) *pba_block_size = length;
    return TANVO_SUCCESS;
}

// Fetches the two PBA words and, when they announce a string, the block behind them. The words go
// straight into `pba` and so are filled even when a later check on the block fails.
INT32 tanvo_read_pba_raw(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16 max_pba_block_size,
                         tanvo_pba* pba) {
    TanvoTraceEntry("tanvo_read_pba_raw");
    if (pba == nullptr) return TANVO_ERR_PARAM;
    INT32 status = PbaWords(hw, eeprom_buf, eeprom_buf_size, pba->word);
    if (status != TANVO_SUCCESS) return status;
    if (pba->word[0] != kPbaString) return TANVO_SUCCESS;
    if (pba->pba_block == nullptr) return TANVO_ERR_PARAM;
    UINT16 length = 0;
    status = tanvo_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &length);
    if (status != TANVO_SUCCESS) return status;
    // The caller's capacity is compared with the stored length before anything is copied, because
    // the length comes from the EEPROM and may exceed the buffer.
    if (length > max_pba_block_size) return TANVO_ERR_PARAM;
    const UINT16 pointer = pba->word[1];
    if (eeprom_buf == nullptr) return tanvo_read_eeprom_buffer(hw, pointer, length, pba->pba_block);
    // The block may end at the image's last word.
    if (static_cast<UINT32>(pointer) + length > eeprom_buf_size) return TANVO_ERR_PARAM;
    std::copy_n(eeprom_buf + pointer, length, pba->pba_block);
    return TANVO_SUCCESS;
}

// Every check comes before words 0x15 and 0x16 change.
INT32 tanvo_write_pba_raw(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, tanvo_pba* pba) {
    TanvoTraceEntry("tanvo_write_pba_raw");
    if (pba == nullptr) return TANVO_ERR_PARAM;
    if (eeprom_buf != nullptr && eeprom_buf_size < kPbaImageMinWords) return TANVO_ERR_PARAM;
    const bool string = pba->word[0] == kPbaString;
    const UINT16 pointer = pba->word[1];
    UINT16 length = 0;
    if (string) {
        if (pba->pba_block == nullptr) return TANVO_ERR_PARAM;
        // The length is taken from the block to be written, not from what the EEPROM holds now,
        // and it decides how many words are copied.
        length = pba->pba_block[0];
        if (!Valid(length)) return TANVO_ERR_PBA_SECTION;
        if (eeprom_buf != nullptr && static_cast<UINT32>(pointer) + length > eeprom_buf_size) {
            return TANVO_ERR_PARAM;
        }
    }
    // The marker and pointer go in before the block. On the device these are two separate writes,
    // so a failure of the second leaves the new pointer words in place.
    if (eeprom_buf != nullptr) {
        eeprom_buf[kPbaWord0] = pba->word[0];
        eeprom_buf[kPbaWord1] = pba->word[1];
    } else {
        const INT32 status = tanvo_write_eeprom_buffer(hw, kPbaWord0, 2, pba->word);
        if (status != TANVO_SUCCESS) return status;
    }
    if (!string) return TANVO_SUCCESS;
    if (eeprom_buf == nullptr) return tanvo_write_eeprom_buffer(hw, pointer, length, pba->pba_block);
    std::copy_n(pba->pba_block, length, eeprom_buf + pointer);
    return TANVO_SUCCESS;
}

// ---- version -----------------------------------------------------------------------------------

void tanvo_get_nvm_version(tanvo_hw* hw, tanvo_nvm_version* nvm_ver) {
    TanvoTraceEntry("tanvo_get_nvm_version");
    *nvm_ver = tanvo_nvm_version{};
    // Cuts a version word into 4, 8 and 4 bits: 0x1234 gives major 1, minor 0x23 and id 4. Bits
    // 15:12 are the major, so it cannot exceed 15.
    const auto split = [](UINT16 word, UINT8* major, UINT16* minor, UINT8* id) {
        *major = static_cast<UINT8>(word >> 12);
        *minor = static_cast<UINT16>((word >> 4) & 0xFF);
        *id = static_cast<UINT8>(word & 0xF);
    };
    // Families without a case here keep the zeros set above in these fields; the words read after
    // the switch are common to all.
    switch (hw->mac.type) {
        case tanvo_mac_VZ411EB:
            split(VersionWord(hw, kNvmVersionVZ411), &nvm_ver->nvm_major, &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
            break;
        case tanvo_mac_VZ402:
        case tanvo_mac_VZ403:
            split(VersionWord(hw, kNvmVersionVZ402), &nvm_ver->nvm_major, &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
            split(VersionWord(hw, kPhyFwVersionVZ402), &nvm_ver->phy_fw_maj, &nvm_ver->phy_fw_min, &nvm_ver->phy_fw_id);
            break;
        default:
            break;
    }
    // The cast comes before the shift so that the upper half is moved in unsigned 32 bits: low
    // 0x0ABC and high 0x8000 give 0x80000ABC.
    nvm_ver->etk_id = VersionWord(hw, kEtrackLow) | static_cast<UINT32>(VersionWord(hw, kEtrackHigh)) << 16;
    const UINT16 devstart = VersionWord(hw, kDevStartVersion);
    nvm_ver->devstart_major = static_cast<UINT8>(devstart >> 12);
    nvm_ver->devstart_minor = static_cast<UINT8>(devstart & 0xF);
    nvm_ver->oem_specific = VersionWord(hw, kOemSpecific);
    UINT16 phy = 0;
    // A failed call is reported like a blank word, so both version bytes become 255 instead of 0.
    if (tanvo_get_phy_firmware_version(hw, &phy) != TANVO_SUCCESS) phy = kBlank;
    nvm_ver->phy_vend_maj = static_cast<UINT8>(phy >> 8);
    nvm_ver->phy_vend_min = static_cast<UINT8>(phy);

    const UINT16 pointer = VersionWord(hw, kOptionRomPointer);
    // Without an option ROM pointer the or_ fields keep their zeros and or_valid stays FALSE.
    if (!Valid(pointer)) return;
    // Words past 0xFFFF are not read, and a word not read counts 0.
    const auto romWord = [&](UINT32 index) {
        UINT16 word = 0;
        if (index > 0xFFFF || tanvo_read_eeprom(hw, static_cast<UINT16>(index), &word) != TANVO_SUCCESS)
            return UINT16{0};
        return word;
    };
    const UINT16 low = romWord(static_cast<UINT32>(pointer) + kOptionRomLow);
    const UINT16 high = romWord(static_cast<UINT32>(pointer) + kOptionRomHigh);
    // A word that could not be read counts 0 and therefore also ends here, so a half-read version
    // is not marked valid.
    if (low == 0 || high == 0) return;
    nvm_ver->or_valid = TRUE;
    nvm_ver->or_major = static_cast<UINT8>(low >> 8);
    // The build number lies across the two words: low 0x0102 and high 0x0304 give major 1, build
    // 0x0203 and patch 4.
    nvm_ver->or_build = static_cast<UINT16>(low << 8 | high >> 8);
    nvm_ver->or_patch = static_cast<UINT8>(high & 0xFF);
}

// ---- protected blocks --------------------------------------------------------------------------

INT32 tanvo_get_protected_blocks_from_table(tanvo_hw* hw, tanvo_eeprom_protected_block* table, UINT32 table_rows,
                                            tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                            UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_get_protected_blocks_from_table");
    if (blocks_number == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    UINT16 found = 0;
    // Rows are taken by reference, since the size lookup writes its result into the row. The table
    // keeps it, and a later call finds the size already known.
    for (tanvo_eeprom_protected_block& row : std::span(table, table_rows)) {
        if ((row.block_type & block_type_mask) == 0) continue;
        if (row.pointer) {
            // The device's pointer, image or not.
            UINT16 pointer = 0;
            const INT32 status = tanvo_read_eeprom(hw, static_cast<UINT16>(row.word_address), &pointer);
            if (status != TANVO_SUCCESS) return status;
            // A row whose pointer is blank has no block on this board. It is left out of the count
            // and of the filling alike, so the number from a first call fits the second.
            if (pointer == kBlank) continue;
        }
        if (blocks == nullptr) {
            ++found;
            continue;
        }
        // Reached for a row that passes once the array is full; the entries before it are already
        // filled.
        if (found >= *blocks_number) return TANVO_ERR_NO_SPACE;
        const INT32 status = tanvo_get_protected_block_size(hw, &row, eeprom_buffer, eeprom_buffer_size);
        // The copy follows the size lookup, so the caller's entry carries the size found and not
        // the table's 0.
        blocks[found++] = row;
        if (status != TANVO_SUCCESS) return status;
    }
    // The count is written back by the counting call alone; a filling call leaves the caller's
    // number as it was.
    if (blocks == nullptr) *blocks_number = found;
    return TANVO_SUCCESS;
}

INT32 tanvo_get_protected_block_size_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block, UINT16* eeprom_buffer,
                                             UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_get_protected_block_size_generic");
    if (block == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    // A size given in the table, or found by an earlier call, is used as it stands.
    if (block->block_size != 0) return TANVO_SUCCESS;
    UINT32 pointer = block->word_address;
    if (block->pointer) {
        UINT16 word = 0;
        const INT32 status = BlockWord(hw, eeprom_buffer, eeprom_buffer_size, block->word_address, &word);
        if (status != TANVO_SUCCESS) return status;
        // A blank pointer means there is no block: it succeeds with size 0 instead of following
        // 0xFFFF as an address.
        if (word == kBlank) {
            block->block_size = 0;
            return TANVO_SUCCESS;
        }
        pointer = word;
    }
    UINT16 word = 0;
    INT32 status = TANVO_SUCCESS;
    // Only two block types describe their own length. Blocks of other types must bring their size
    // with them, and a 0 there ends in the default case.
    switch (block->block_type) {
        case tanvo_type_iscsi_boot_cfg:
            status = BlockWord(hw, eeprom_buffer, eeprom_buffer_size, pointer + 1, &word);
            // The length is in the second word of this block and is halved to get words: 0x40
            // gives 32.
            if (status == TANVO_SUCCESS) block->block_size = word >> 1;
            return status;
        case tanvo_type_lan_core_module:
            status = BlockWord(hw, eeprom_buffer, eeprom_buffer_size, pointer, &word);
            if (status == TANVO_SUCCESS) block->block_size = word;
            return status;
        default:
            return TANVO_ERR_INVALID_ARGUMENT;
    }
}

// Copies whole words into the block's buffer without applying word_mask; the mask comes into play
// when they are written back.
INT32 tanvo_read_eeprom_protected_block_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block,
                                                UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_read_eeprom_protected_block_generic");
    if (block == nullptr || block->buffer == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    UINT32 start = block->word_address;
    if (block->pointer) {
        UINT16 pointer = 0;
        const INT32 status = BlockWord(hw, eeprom_buffer, eeprom_buffer_size, block->word_address, &pointer);
        if (status != TANVO_SUCCESS) return status;
        // The offset is added after the pointer has been followed, so a block can start some words
        // behind the place the pointer names.
        start = pointer + block->pointed_word_offset;
    }
    if (eeprom_buffer == nullptr) {
        return tanvo_read_eeprom_buffer(hw, static_cast<UINT16>(start), static_cast<UINT16>(block->block_size),
                                        block->buffer);
    }
    // Added in 64 bits, because a large start plus the size could wrap in 32 bits and pass the
    // test.
    if (static_cast<UINT64>(start) + block->block_size > eeprom_buffer_size) return TANVO_ERR_INVALID_ARGUMENT;
    std::copy_n(eeprom_buffer + start, block->block_size, block->buffer);
    return TANVO_SUCCESS;
}

INT32 tanvo_read_protected_blocks_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                          UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_read_protected_blocks_generic");
    return EachBlock(blocks, blocks_number, [&](tanvo_eeprom_protected_block& block) {
        return tanvo_read_eeprom_protected_block_generic(hw, &block, eeprom_buffer, eeprom_buffer_size);
    });
}

// Into an image the image's own bits outside the mask stay: a board's other bits must not enter a new image.
INT32 tanvo_write_eeprom_protected_block_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block,
                                                 UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    constexpr const char* kName = "tanvo_write_eeprom_protected_block_generic";
    TanvoTraceEntry(kName);
    if (block == nullptr || block->buffer == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    UINT32 start = block->word_address;
    if (block->pointer) {
        UINT16 pointer = 0;
        // With an image the pointer is the image's own, so the saved words land where the new
        // image keeps the block, even if the board had it elsewhere.
        const INT32 status = BlockWord(hw, eeprom_buffer, eeprom_buffer_size, block->word_address, &pointer);
        if (status != TANVO_SUCCESS) return status;
        // The saved words would have no place to go, so the merge fails here rather than drop them
        // silently.
        if (pointer == kBlank) {
            Message("%s: Error. Cannot merge record %d", kName, static_cast<int>(block->word_address));
            return TANVO_ERR_EEPROM;
        }
        start = pointer + block->pointed_word_offset;
    }
    // Checked for the whole block before the first word changes, so a refused block leaves the
    // image as it was.
    if (eeprom_buffer != nullptr && static_cast<UINT64>(start) + block->block_size > eeprom_buffer_size) {
        return TANVO_ERR_INVALID_ARGUMENT;
    }
    const UINT16 mask = block->word_mask;
    for (UINT32 i = 0; i < block->block_size; ++i) {
        const UINT32 index = start + i;
        const UINT16 kept = static_cast<UINT16>(block->buffer[i] & mask);
        if (eeprom_buffer != nullptr) {
            // With mask 0x00FF, an image word 0xAB12 and a saved word 0xCD34 give 0xAB34: the
            // upper byte is the image's, the lower one the board's.
            eeprom_buffer[index] = static_cast<UINT16>((eeprom_buffer[index] & ~mask) | kept);
            continue;
        }
        // The device has no masked write, so each word is read, merged and written back. A failure
        // stops here with the earlier words already written.
        UINT16 current = 0;
        INT32 status = tanvo_read_eeprom(hw, static_cast<UINT16>(index), &current);
        if (status != TANVO_SUCCESS) return status;
        status = tanvo_write_eeprom(hw, static_cast<UINT16>(index), static_cast<UINT16>((current & ~mask) | kept));
        if (status != TANVO_SUCCESS) return status;
    }
    return TANVO_SUCCESS;
}

INT32 tanvo_write_protected_blocks_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                           UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_write_protected_blocks_generic");
    // The blocks are written in array order, so where two overlap under their masks the later one
    // decides.
    return EachBlock(blocks, blocks_number, [&](tanvo_eeprom_protected_block& block) {
        return tanvo_write_eeprom_protected_block_generic(hw, &block, eeprom_buffer, eeprom_buffer_size);
    });
}
