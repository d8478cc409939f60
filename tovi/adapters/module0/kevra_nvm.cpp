/*
 * Reads and writes the controller's NVM in 16-bit words, by clocking a serial EEPROM's pins
 * through a control register or by polling a read register, and builds checksum, PBA number,
 * version and protected-block services on top. The services go through the operation table or its
 * dispatchers, which start with routines that report success and do nothing. The serial routines
 * share the type, widths and delays in hw->nvm, so those must be set first. They acquire the part,
 * make it ready, shift bits and release it, keeping that order on errors too.
 */
#include "tovi/adapters/module0/kevra_nvm.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm_request.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/kevra_vz126.h"

namespace {

constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtEeRst = 1u << 13;

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdClock = 1u << 0;
constexpr UINT32 kEecdSelect = 1u << 1;
// In and out are seen from the part: the driver sends on this bit and samples what the part
// answers on kEecdDataOut.
constexpr UINT32 kEecdDataIn = 1u << 2;
constexpr UINT32 kEecdDataOut = 1u << 3;
// Access handshake in the same register as the pins: the driver sets the request and waits for the
// grant bit before it moves a pin.
constexpr UINT32 kEecdRequest = 1u << 6;
constexpr UINT32 kEecdGrant = 1u << 7;

constexpr UINT32 kEerd = 0x0014;
constexpr UINT32 kEewr = 0x102C;
// Shared layout of the read and write registers: start in bit 0, done in bit 1, the word address
// from bit 2 and the data in the upper 16 bits.
constexpr UINT32 kEeStart = 1u << 0;
constexpr UINT32 kEeDone = 1u << 1;
constexpr UINT32 kEeAddressShift = 2;
constexpr UINT32 kEeDataShift = 16;
// With 5 us between polls a wait that fails takes at least 100000 * 5 us = 500 ms.
constexpr UINT32 kEeDonePolls = 100000;
constexpr UINT32 kEeDonePollUs = 5;

constexpr UINT16 kMicrowireRead = 0x6;
constexpr UINT16 kMicrowireWrite = 0x5;
// Write enable and disable are five-bit codes (0x13 is 10011), two bits longer than the read code
// 110, so they can't be sent with opcode_bits alone.
constexpr UINT16 kMicrowireWriteEnable = 0x13;
constexpr UINT16 kMicrowireWriteDisable = 0x10;
// Allows 200 * 50 us = 10 ms for a word to be stored.
constexpr UINT32 kMicrowireReadyPolls = 200;
constexpr UINT32 kMicrowireReadyPollUs = 50;

constexpr UINT16 kSpiRead = 0x03;
constexpr UINT16 kSpiWrite = 0x02;
constexpr UINT16 kSpiWriteEnable = 0x06;
constexpr UINT16 kSpiReadStatus = 0x05;
// Carries the ninth address bit inside the opcode for parts whose address field has just 8 bits.
constexpr UINT16 kSpiA8 = 0x08;
constexpr UINT16 kSpiStatusBusy = 0x01;
// 5000 tries with 5 us between them give 25 ms of waiting, not counting the time spent shifting
// the status command.
constexpr UINT32 kSpiStatusTries = 5000;
constexpr UINT32 kSpiStatusRetryUs = 5;
// Words at this offset and above need the ninth address bit on a part with 8 address bits.
constexpr UINT16 kSpiA8FirstWord = 128;

// Up to 1000 * 5 us = 5 ms of waiting for the grant.
constexpr UINT32 kGrantPolls = 1000;
constexpr UINT32 kGrantPollUs = 5;

constexpr UINT16 kPbaLengthInvalid = 0xFFFF;
// Ten characters and the terminating zero.
constexpr UINT32 kPbaNumericBytes = 11;
// Makes indexes 8 and 9, the two PBA words, exist in an image before they are used.
constexpr UINT32 kPbaImageMinWords = 10;

constexpr UINT16 kNvmImageVersion = 0x0005;
constexpr UINT16 kNvmEtrackLow = 0x0042;
constexpr UINT16 kNvmEtrackHigh = 0x0043;
constexpr UINT16 kNvmComboVersionPtr = 0x003D;
constexpr UINT32 kComboVersionFirst = 0x83;
constexpr UINT32 kComboVersionSecond = 0x84;
constexpr UINT16 kEtrackMarker = 0x8000;
constexpr UINT16 kMajorMask = 0xF000;

// The shift result is wider than 16 bits and the cast drops the excess: 0x1234 gives 0x123400 |
// 0x12, cut to 0x3412. SPI transfers need it because the low byte of a word comes first on the
// wire.
UINT16 Swapped(UINT16 word) {
    return static_cast<UINT16>(word << 8 | word >> 8);
}

bool IsSpi(const kevra_hw* hw) {
    return hw->nvm.type == kevra_nvm_eeprom_spi;
}

bool IsMicrowire(const kevra_hw* hw) {
    return hw->nvm.type == kevra_nvm_eeprom_microwire;
}

// Every pin change is flushed before the wait so that it reaches the part first.
void WritePins(kevra_hw* hw, UINT32 eecd) {
    kevra_write_reg(hw, kEecd, eecd);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(hw->nvm.delay_usec);
}

// Changes the caller's copy as well as the register, so the caller's next pin write keeps the
// clock where this one left it.
void kevra_raise_eec_clk(kevra_hw* hw, UINT32* eecd) {
    KevraTraceEntry("kevra_raise_eec_clk");
    *eecd |= kEecdClock;
    WritePins(hw, *eecd);
}

void kevra_lower_eec_clk(kevra_hw* hw, UINT32* eecd) {
    KevraTraceEntry("kevra_lower_eec_clk");
    *eecd &= ~kEecdClock;
    WritePins(hw, *eecd);
}

// Sends the low `count` bits of `data`, highest first: 0x6 with a count of 3 puts 1, 1, 0 on the
// pin. The clock must be low on entry, and it is low again on return.
void kevra_shift_out_eec_bits(kevra_hw* hw, UINT16 data, UINT16 count) {
    KevraTraceEntry("kevra_shift_out_eec_bits");
    UINT32 eecd = kevra_read_reg(hw, kEecd);
    // The level of the data-out bit differs by part type; a type that is neither keeps the bit as
    // it was read.
    if (IsSpi(hw)) {
        eecd |= kEecdDataOut;
    } else if (IsMicrowire(hw)) {
        eecd &= ~kEecdDataOut;
    }
    // Counts down inside the condition, so the body sees count - 1 to 0 and a count of 0 sends
    // nothing without the unsigned index wrapping.
    for (UINT16 bit = count; bit-- > 0;) {
        eecd &= ~kEecdDataIn;
        if (((static_cast<UINT32>(data) >> bit) & 1u) != 0) eecd |= kEecdDataIn;
        // The data bit is written and given its delay before the clock rises, as the part samples
        // it on that edge.
        WritePins(hw, eecd);
        kevra_raise_eec_clk(hw, &eecd);
        kevra_lower_eec_clk(hw, &eecd);
    }
    // Leaves the data line low whatever the last bit was.
    eecd &= ~kEecdDataIn;
    kevra_write_reg(hw, kEecd, eecd);
}

// Collects up to 16 bits, first bit highest, so a count of 8 returns a byte in the low half.
UINT16 kevra_shift_in_eec_bits(kevra_hw* hw, UINT16 count) {
    KevraTraceEntry("kevra_shift_in_eec_bits");
    UINT32 eecd = kevra_read_reg(hw, kEecd) & ~(kEecdDataOut | kEecdDataIn);
    UINT16 data = 0;
    for (UINT16 i = 0; i < count; ++i) {
        kevra_raise_eec_clk(hw, &eecd);
        // The part's bit appears in the register, so it has to be read again after the rising
        // edge. That value also replaces the local copy used for the falling edge.
        eecd = kevra_read_reg(hw, kEecd);
        data = static_cast<UINT16>(data << 1 | ((eecd & kEecdDataOut) != 0 ? 1 : 0));
        eecd &= ~kEecdDataIn;
        kevra_lower_eec_clk(hw, &eecd);
    }
    return data;
}

// Deselects the part for a moment and selects it again. That ends the current command, and the
// next bits shifted out start a new one.
void kevra_standby_nvm(kevra_hw* hw) {
    KevraTraceEntry("kevra_standby_nvm");
    UINT32 eecd = kevra_read_reg(hw, kEecd);
    if (IsMicrowire(hw)) {
        // Microwire is selected by a high level: select and clock go low, the clock is raised,
        // select comes back, and the clock is lowered again so the following shift starts from
        // low.
        eecd &= ~(kEecdSelect | kEecdClock);
        WritePins(hw, eecd);
        kevra_raise_eec_clk(hw, &eecd);
        eecd |= kEecdSelect;
        WritePins(hw, eecd);
        kevra_lower_eec_clk(hw, &eecd);
    } else if (IsSpi(hw)) {
        // SPI select works the other way round: high releases the part and low selects it, hence
        // set first and clear second.
        eecd |= kEecdSelect;
        WritePins(hw, eecd);
        eecd &= ~kEecdSelect;
        WritePins(hw, eecd);
    }
}

// Leaves the part selected with the clock low. For SPI it also waits until the status byte's busy
// bit is clear; Microwire gets no such wait here.
INT32 kevra_ready_nvm_eeprom(kevra_hw* hw) {
    KevraTraceEntry("kevra_ready_nvm_eeprom");
    UINT32 eecd = kevra_read_reg(hw, kEecd);
    if (IsMicrowire(hw)) {
        eecd &= ~(kEecdDataIn | kEecdClock);
        kevra_write_reg(hw, kEecd, eecd);
        eecd |= kEecdSelect;
        kevra_write_reg(hw, kEecd, eecd);
    } else if (IsSpi(hw)) {
        eecd &= ~(kEecdSelect | kEecdClock);
        kevra_write_reg(hw, kEecd, eecd);
        kevra_write_flush(hw);
        ToviDelayMicroseconds(1);
        // The limit is tested before a try, so exactly 5000 status reads are made before giving
        // up. The loop leaves with the last status command still open, which is why the SPI
        // routines call standby before their own command.
        for (UINT32 tries = 0;; ++tries) {
            if (tries == kSpiStatusTries) {
                KevraReport("%s: SPI NVM Status error\n", "kevra_ready_nvm_eeprom");
                return KEVRA_ERR_NVM;
            }
            kevra_shift_out_eec_bits(hw, kSpiReadStatus, hw->nvm.opcode_bits);
            const UINT16 status = kevra_shift_in_eec_bits(hw, 8);
            if ((status & kSpiStatusBusy) == 0) break;
            ToviDelayMicroseconds(kSpiStatusRetryUs);
            // Closes the status command that answered busy, so the next try is taken as a new
            // opcode.
            kevra_standby_nvm(hw);
        }
    }
    return KEVRA_SUCCESS;
}

// Nothing is acquired for a request outside the part.
// The table's acquire, then the part made ready; a part that is not ready is released again.
INT32 AcquireReady(kevra_hw* hw) {
    INT32 status = KevraNvmAcquire(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_ready_nvm_eeprom(hw);
    // A caller that gets an error holds nothing and must not release; after success it owes one
    // release.
    if (status != KEVRA_SUCCESS) KevraNvmRelease(hw);
    return status;
}

// Microwire write enable and disable: the opcode two bits wider, then zeros for the rest of the address.
void MicrowireWriteControl(kevra_hw* hw, UINT16 opcode) {
    // The two extra opcode bits are taken from the address field, so the command is as long as a
    // read's: with 3 opcode and 6 address bits, 5 + 4 = 9 bits.
    kevra_shift_out_eec_bits(hw, opcode, static_cast<UINT16>(hw->nvm.opcode_bits + 2));
    kevra_shift_out_eec_bits(hw, 0, static_cast<UINT16>(hw->nvm.address_bits - 2));
}

// Word 128 is byte 256, which no longer fits 8 address bits. From there on the read opcode 0x03
// becomes 0x0B and the write opcode 0x02 becomes 0x0A; parts with another address width get the
// opcode unchanged.
UINT16 SpiOpcode(const kevra_hw* hw, UINT16 opcode, UINT32 word) {
    return hw->nvm.address_bits == 8 && word >= kSpiA8FirstWord ? static_cast<UINT16>(opcode | kSpiA8) : opcode;
}

INT32 ReadWords(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    // An empty slot is an error here, unlike the default read routine, which reports success
    // without storing anything.
    if (hw->nvm.ops.read == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.read(hw, offset, words, data);
}

INT32 WriteWords(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    if (hw->nvm.ops.write == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.write(hw, offset, words, data);
}

// One word; a failed read is reported under the caller's name.
INT32 ReadWordReporting(kevra_hw* hw, UINT32 offset, UINT16* word, const char* routine,
                        const char* read_error = "%s: NVM Read Error\n") {
    // The offset is cut to 16 bits, so a caller whose sum could exceed 0xFFFF has to test it
    // beforehand.
    const INT32 status = ReadWords(hw, static_cast<UINT16>(offset), 1, word);
    if (status != KEVRA_SUCCESS) KevraReport(read_error, routine);
    return status;
}

// Words 0 to count - 1 in a 16-bit sum, one read each.
INT32 SumWords(kevra_hw* hw, UINT16 count, UINT16* sum, const char* routine, const char* read_error) {
    *sum = 0;
    // The sum wraps modulo 65536, as the checksum rule needs. On a failed read it holds the words
    // added so far and is not to be used.
    for (UINT16 i = 0; i < count; ++i) {
        UINT16 word = 0;
        const INT32 status = ReadWordReporting(hw, i, &word, routine, read_error);
        if (status != KEVRA_SUCCESS) return status;
        *sum = static_cast<UINT16>(*sum + word);
    }
    return KEVRA_SUCCESS;
}

// Words 8 and 9 in one read from the NVM, or from an image of at least 10 words.
INT32 PbaPointerWords(kevra_hw* hw, const UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16* words) {
    if (eeprom_buf == nullptr) return ReadWords(hw, KEVRA_NVM_PBA_OFFSET_0, 2, words);
    // The size is counted in words; a shorter image is refused before it is indexed.
    if (eeprom_buf_size < kPbaImageMinWords) return KEVRA_ERR_PARAM;
    words[0] = eeprom_buf[KEVRA_NVM_PBA_OFFSET_0];
    words[1] = eeprom_buf[KEVRA_NVM_PBA_OFFSET_1];
    return KEVRA_SUCCESS;
}

// A word whose read fails counts as 0.
UINT16 WordOrZero(kevra_hw* hw, UINT32 offset) {
    UINT16 word = 0;
    // Drops whatever a failing read may have stored, so callers can treat 0 as "nothing there".
    if (ReadWords(hw, static_cast<UINT16>(offset), 1, &word) != KEVRA_SUCCESS) word = 0;
    return word;
}

// Leaves 1 to 0xFFFE. Callers compute length * 2 - 1, which would wrap for 0, and 0xFFFF is
// rejected as no length at all.
bool PbaLengthValid(UINT16 length) {
    return length != 0 && length != kPbaLengthInvalid;
}

}  // namespace

// get_protected_blocks stays empty: only a family with a table of protected blocks fills it.
void kevra_init_nvm_ops_generic(kevra_hw* hw) {
    kevra_nvm_operations& ops = hw->nvm.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.acquire = kevra_null_ops_generic;
    // Until a family replaces it, this read returns success and leaves the caller's words alone,
    // so a result is meaningful only after the real routine is installed.
    ops.read = kevra_null_read_nvm;
    ops.release = kevra_null_nvm_generic;
    ops.reload = kevra_reload_nvm_generic;
    ops.update = kevra_null_ops_generic;
    ops.valid_led_default = kevra_null_led_default;
    ops.validate = kevra_null_ops_generic;
    ops.write = kevra_null_write_nvm;
    ops.get_protected_block_size = kevra_get_protected_block_size_generic;
    ops.get_protected_blocks = nullptr;
    ops.read_protected_blocks = kevra_read_protected_blocks_generic;
    ops.write_protected_blocks = kevra_write_protected_blocks_generic;
}

// Success here does not mean data was delivered: the buffer keeps what the caller put in it.
INT32 kevra_null_read_nvm(kevra_hw*, UINT16, UINT16, UINT16*) {
    KevraTraceEntry("kevra_null_read_nvm");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_write_nvm(kevra_hw*, UINT16, UINT16, UINT16*) {
    KevraTraceEntry("kevra_null_write_nvm");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_led_default(kevra_hw*, UINT16*) {
    KevraTraceEntry("kevra_null_led_default");
    return KEVRA_SUCCESS;
}

void kevra_null_nvm_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_nvm_generic");
}

void kevra_reload_nvm_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_reload_nvm_generic");
    ToviDelayMicroseconds(10);
    // Read, change, write: the other bits of the register must keep their values while the reload
    // bit is set. The flush after it pushes the write out to the device.
    kevra_write_reg(hw, kCtrlExt, kevra_read_reg(hw, kCtrlExt) | kCtrlExtEeRst);
    kevra_write_flush(hw);
}

// ---- serial EEPROMs -----------------------------------------------------------------------------

INT32 kevra_read_nvm_microwire(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_read_nvm_microwire");
    // The range is checked before the acquire, so a refused request moves no pin and needs no
    // release.
    if (!KevraNvmRequestInBounds(hw, offset, words, "kevra_read_nvm_microwire")) return KEVRA_ERR_NVM;
    const INT32 status = AcquireReady(hw);
    if (status != KEVRA_SUCCESS) return status;
    for (UINT16 i = 0; i < words; ++i) {
        // Microwire gets a full command for each word: opcode, address, then 16 bits in. The
        // standby at the end of the round closes it so the next opcode is recognised.
        kevra_shift_out_eec_bits(hw, kMicrowireRead, hw->nvm.opcode_bits);
        kevra_shift_out_eec_bits(hw, static_cast<UINT16>(offset + i), hw->nvm.address_bits);
        data[i] = kevra_shift_in_eec_bits(hw, 16);
        kevra_standby_nvm(hw);
    }
    KevraNvmRelease(hw);
    return KEVRA_SUCCESS;
}

// A part that never signals ready ends the call with write enable still on.
INT32 kevra_write_nvm_microwire(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_write_nvm_microwire");
    if (!KevraNvmRequestInBounds(hw, offset, words, "kevra_write_nvm_microwire")) return KEVRA_ERR_NVM;
    const INT32 status = AcquireReady(hw);
    if (status != KEVRA_SUCCESS) return status;
    // The part accepts writes only between this command and the matching disable, so it is sent
    // once before the first word.
    MicrowireWriteControl(hw, kMicrowireWriteEnable);
    kevra_standby_nvm(hw);
    for (UINT16 i = 0; i < words; ++i) {
        kevra_shift_out_eec_bits(hw, kMicrowireWrite, hw->nvm.opcode_bits);
        kevra_shift_out_eec_bits(hw, static_cast<UINT16>(offset + i), hw->nvm.address_bits);
        kevra_shift_out_eec_bits(hw, data[i], 16);
        // Ends the word's command and selects the part again; from then on its data-out pin tells
        // whether the word has been stored.
        kevra_standby_nvm(hw);
        bool ready = false;
        // The pin is looked at before the first wait, and the loop ends at the first high level.
        // The words before a failing one stay written.
        for (UINT32 poll = 0; poll < kMicrowireReadyPolls && !ready; ++poll) {
            ready = (kevra_read_reg(hw, kEecd) & kEecdDataOut) != 0;
            if (!ready) ToviDelayMicroseconds(kMicrowireReadyPollUs);
        }
        if (!ready) {
            KevraReport("%s: NVM Write did not complete\n", "kevra_write_nvm_microwire");
            // Released here as well, since the failure leaves the function early.
            KevraNvmRelease(hw);
            return KEVRA_ERR_NVM;
        }
        // Closes the ready wait, so that the next word's opcode, or the final disable, starts a
        // new command.
        kevra_standby_nvm(hw);
    }
    MicrowireWriteControl(hw, kMicrowireWriteDisable);
    KevraNvmRelease(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_read_nvm_spi(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_read_nvm_spi");
    if (!KevraNvmRequestInBounds(hw, offset, words, "kevra_read_nvm_spi")) return KEVRA_ERR_NVM;
    const INT32 status = AcquireReady(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Ends the status command left open by the ready check before the read opcode goes out.
    kevra_standby_nvm(hw);
    kevra_shift_out_eec_bits(hw, SpiOpcode(hw, kSpiRead, offset), hw->nvm.opcode_bits);
    // SPI parts are addressed in bytes, hence twice the word offset. With 8 address bits, word 130
    // is byte 260 = 0x104: the shift sends 0x04 and the missing bit travels in the opcode.
    kevra_shift_out_eec_bits(hw, static_cast<UINT16>(offset * 2), hw->nvm.address_bits);
    // One command covers the whole run, as the part moves on to the next byte by itself. The swap
    // puts the byte that came first into the low half.
    for (UINT16 i = 0; i < words; ++i) data[i] = Swapped(kevra_shift_in_eec_bits(hw, 16));
    KevraNvmRelease(hw);
    return KEVRA_SUCCESS;
}

// One command per write page. A8 follows each page's first word: a call crossing word 128 on a part with 8 address
// bits would otherwise send its later pages to the bottom of the part.
INT32 kevra_write_nvm_spi(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_write_nvm_spi");
    if (!KevraNvmRequestInBounds(hw, offset, words, "kevra_write_nvm_spi")) return KEVRA_ERR_NVM;
    // Counts words across pages; the outer loop makes one pass per page and the inner one advances
    // it word by word.
    UINT16 written = 0;
    while (written < words) {
        // Acquired anew for each page because the page's end releases the part. When a later
        // acquire fails, the pages before it are already written.
        const INT32 status = AcquireReady(hw);
        if (status != KEVRA_SUCCESS) return status;
        kevra_standby_nvm(hw);
        kevra_shift_out_eec_bits(hw, kSpiWriteEnable, hw->nvm.opcode_bits);
        // Write enable takes effect when the part is deselected, so it needs its own command ahead
        // of the write opcode.
        kevra_standby_nvm(hw);
        // Kept in 32 bits so the sum can't wrap before it is compared with word 128 and doubled.
        const UINT32 first = static_cast<UINT32>(offset) + written;
        kevra_shift_out_eec_bits(hw, SpiOpcode(hw, kSpiWrite, first), hw->nvm.opcode_bits);
        kevra_shift_out_eec_bits(hw, static_cast<UINT16>(first * 2), hw->nvm.address_bits);
        while (written < words) {
            kevra_shift_out_eec_bits(hw, Swapped(data[written]), 16);
            ++written;
            // A page size of 0 would divide by zero: such a part is written in one command.
            const UINT32 next_byte = (static_cast<UINT32>(offset) + written) * 2;
            // A command must not run past a page, or the part would wrap to the page's start. With
            // 32-byte pages, offset 14 and 5 words, words 14 and 15 reach byte 32 and end the
            // first command; words 16 to 18 go in a second.
            if (hw->nvm.page_size != 0 && next_byte % hw->nvm.page_size == 0) {
                kevra_standby_nvm(hw);
                break;
            }
        }
        // Gives the part time to store the page before it is released.
        ToviDelayMilliseconds(hw->nvm.semaphore_delay);
        KevraNvmRelease(hw);
    }
    return KEVRA_SUCCESS;
}

// ---- the EEPROM read register, the grant ---------------------------------------------------------

// A time-out keeps the words already read.
INT32 kevra_read_nvm_eerd(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_read_nvm_eerd");
    if (!KevraNvmRequestInBounds(hw, offset, words, "kevra_read_nvm_eerd")) return KEVRA_ERR_NVM;
    for (UINT16 i = 0; i < words; ++i) {
        const UINT32 word = static_cast<UINT32>(offset) + i;
        // Writing the address with the start bit begins the read: word 8 gives 8 << 2 | 1 = 0x21.
        kevra_write_reg(hw, kEerd, word << kEeAddressShift | kEeStart);
        UINT32 eerd = 0;
        // The poll hands back the register value that had the done bit set, so the data is taken
        // from that same read and the register needn't be read again.
        const INT32 status = kevra_poll_eerd_eewr_done(hw, 0, &eerd);
        if (status != KEVRA_SUCCESS) return status;
        data[i] = static_cast<UINT16>(eerd >> kEeDataShift);
    }
    return KEVRA_SUCCESS;
}

// Waits for the done bit in the read register when ee_reg is 0, otherwise in the write register.
// last_value may be null; if given, it holds the latest value read, even after a time-out.
INT32 kevra_poll_eerd_eewr_done(kevra_hw* hw, int ee_reg, UINT32* last_value) {
    KevraTraceEntry("kevra_poll_eerd_eewr_done");
    const UINT32 reg = ee_reg == 0 ? kEerd : kEewr;
    for (UINT32 poll = 0; poll < kEeDonePolls; ++poll) {
        const UINT32 value = kevra_read_reg(hw, reg);
        if (last_value != nullptr) *last_value = value;
        if ((value & kEeDone) != 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kEeDonePollUs);
    }
    return KEVRA_ERR_NVM;
}

INT32 kevra_acquire_nvm_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_nvm_generic");
    UINT32 eecd = kevra_read_reg(hw, kEecd);
    // Adds the request to the current value, so the pin levels in the same register don't change
    // before the grant.
    kevra_write_reg(hw, kEecd, eecd | kEecdRequest);
    for (UINT32 poll = 0; poll < kGrantPolls; ++poll) {
        eecd = kevra_read_reg(hw, kEecd);
        if ((eecd & kEecdGrant) != 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kGrantPollUs);
    }
    // Withdraws the request after the last poll, so a call that failed doesn't stay in line for a
    // grant nobody would release.
    kevra_write_reg(hw, kEecd, eecd & ~kEecdRequest);
    KevraReport("%s: Could not acquire NVM grant\n", "kevra_acquire_nvm_generic");
    return KEVRA_ERR_NVM;
}

void kevra_release_nvm_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_generic");
    // The pins are put to rest while the request still stands; dropping it first would give up the
    // access before the part is deselected.
    kevra_stop_nvm(hw);
    // Read afresh because the stop has just changed the pin bits; an older value would undo that.
    kevra_write_reg(hw, kEecd, kevra_read_reg(hw, kEecd) & ~kEecdRequest);
}

// Ends any open command by deselecting the part: select high for SPI, low for Microwire. Microwire
// also gets one clock pulse after that, and both end with the clock low.
void kevra_stop_nvm(kevra_hw* hw) {
    KevraTraceEntry("kevra_stop_nvm");
    UINT32 eecd = kevra_read_reg(hw, kEecd);
    if (IsSpi(hw)) {
        eecd |= kEecdSelect;
        kevra_lower_eec_clk(hw, &eecd);
    } else if (IsMicrowire(hw)) {
        eecd &= ~(kEecdSelect | kEecdDataIn);
        kevra_write_reg(hw, kEecd, eecd);
        kevra_raise_eec_clk(hw, &eecd);
        kevra_lower_eec_clk(hw, &eecd);
    }
}

// ---- checksum ----------------------------------------------------------------------------------

INT32 kevra_validate_nvm_checksum_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_validate_nvm_checksum_generic";
    KevraTraceEntry(kName);
    UINT16 sum = 0;
    // The checksum word itself is part of the sum, hence the + 1; it is the word that brings the
    // total to KEVRA_NVM_SUM.
    const INT32 status = SumWords(hw, KEVRA_NVM_CHECKSUM_REG + 1, &sum, kName, "%s: NVM Read Error\n");
    if (status != KEVRA_SUCCESS) return status;
    if (sum != KEVRA_NVM_SUM) {
        KevraReport("%s: NVM Checksum Invalid\n", kName);
        return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

// No commit here: families whose NVM needs one do it in their own update.
INT32 kevra_update_nvm_checksum_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_nvm_checksum_generic";
    KevraTraceEntry(kName);
    UINT16 sum = 0;
    // Stops before the checksum word, whose old value must not enter the sum that the new one
    // completes.
    INT32 status = SumWords(hw, KEVRA_NVM_CHECKSUM_REG, &sum, kName, "%s: NVM Read Error while updating checksum.\n");
    if (status != KEVRA_SUCCESS) return status;
    // The cast takes the difference modulo 65536, so it works for any sum: one less than
    // KEVRA_NVM_SUM gives 1, one more gives 0xFFFF.
    UINT16 checksum = static_cast<UINT16>(KEVRA_NVM_SUM - sum);
    status = WriteWords(hw, KEVRA_NVM_CHECKSUM_REG, 1, &checksum);
    if (status != KEVRA_SUCCESS) KevraReport("%s: NVM Write Error while updating checksum.\n", kName);
    return status;
}

// ---- PBA -----------------------------------------------------------------------------------------

namespace {

// Words 8 and 9, one read each; a failure is reported under the caller's name.
INT32 ReadPbaWords(kevra_hw* hw, UINT16* words, const char* routine) {
    for (UINT16 i = 0; i < 2; ++i) {
        const INT32 status = ReadWordReporting(hw, KEVRA_NVM_PBA_OFFSET_0 + i, &words[i], routine);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// The string block's length word, 1..0xFFFE.
INT32 ReadPbaBlockLength(kevra_hw* hw, UINT16 pointer, UINT16* length, const char* routine) {
    // Word `pointer` is the length, counted in words and including itself. An unusable length is
    // told apart from a failed read by its own error code.
    const INT32 status = ReadWordReporting(hw, pointer, length, routine);
    if (status != KEVRA_SUCCESS) return status;
    if (!PbaLengthValid(*length)) {
        KevraReport("%s: NVM PBA number section invalid length\n", routine);
        return KEVRA_ERR_NVM_PBA_SECTION;
    }
    return KEVRA_SUCCESS;
}

char HexDigit(UINT32 nibble) {
    // The mask lets callers pass a shifted number without cutting it to four bits first.
    return "0123456789ABCDEF"[nibble & 0xF];
}

}  // namespace

// Serves the numeric form: 0x1234 and 0x5678 become 0x12345678. `*pba_num` is stored last, so a
// failed call leaves it alone.
INT32 kevra_read_pba_num_generic(kevra_hw* hw, UINT32* pba_num) {
    constexpr const char* kName = "kevra_read_pba_num_generic";
    KevraTraceEntry(kName);
    UINT16 words[2] = {};
    INT32 status = ReadWordReporting(hw, KEVRA_NVM_PBA_OFFSET_0, &words[0], kName);
    if (status != KEVRA_SUCCESS) return status;
    // The guard value says the number is stored as a string elsewhere; this routine can't express
    // that and stops before reading the second word.
    if (words[0] == KEVRA_NVM_PBA_PTR_GUARD) {
        KevraReport("%s: NVM Not Supported\n", kName);
        return KEVRA_NOT_SUPPORTED;
    }
    status = ReadWordReporting(hw, KEVRA_NVM_PBA_OFFSET_1, &words[1], kName);
    if (status != KEVRA_SUCCESS) return status;
    *pba_num = static_cast<UINT32>(words[0]) << 16 | words[1];
    return KEVRA_SUCCESS;
}

// Tells how large a buffer kevra_read_pba_string_generic needs, terminator included, using the
// same two cases and the same length rule as that routine.
INT32 kevra_read_pba_length_generic(kevra_hw* hw, UINT32* pba_num_size) {
    constexpr const char* kName = "kevra_read_pba_length_generic";
    KevraTraceEntry(kName);
    if (pba_num_size == nullptr) {
        KevraReport("%s: PBA buffer size was null\n", kName);
        return KEVRA_ERR_INVALID_ARGUMENT;
    }
    UINT16 words[2] = {};
    INT32 status = ReadPbaWords(hw, words, kName);
    if (status != KEVRA_SUCCESS) return status;
    // Without the guard the two words are the number itself, and its printed form has a fixed
    // size.
    if (words[0] != KEVRA_NVM_PBA_PTR_GUARD) {
        *pba_num_size = kPbaNumericBytes;
        return KEVRA_SUCCESS;
    }
    UINT16 length = 0;
    status = ReadPbaBlockLength(hw, words[1], &length, kName);
    if (status != KEVRA_SUCCESS) return status;
    *pba_num_size = static_cast<UINT32>(length) * 2 - 1;
    return KEVRA_SUCCESS;
}

// Writes a zero-terminated string in either storage form. The size is checked before the first
// character is stored, so a buffer that is too small stays untouched.
INT32 kevra_read_pba_string_generic(kevra_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
    constexpr const char* kName = "kevra_read_pba_string_generic";
    KevraTraceEntry(kName);
    if (pba_num == nullptr) {
        KevraReport("%s: PBA string buffer was null\n", kName);
        return KEVRA_ERR_INVALID_ARGUMENT;
    }
    UINT16 words[2] = {};
    INT32 status = ReadPbaWords(hw, words, kName);
    if (status != KEVRA_SUCCESS) return status;

    if (words[0] != KEVRA_NVM_PBA_PTR_GUARD) {
        KevraReport("%s: NVM PBA number is not stored as string\n", kName);
        if (pba_num_size < kPbaNumericBytes) {
            KevraReport("%s: PBA string buffer too small\n", kName);
            return KEVRA_ERR_NO_SPACE;
        }
        // Six digits, '-', '0' and the last two digits: "123456-078" for 0x1234 0x5678.
        const UINT32 pba = static_cast<UINT32>(words[0]) << 16 | words[1];
        // Takes the top six digits: the shift runs from 28 down to 8, leaving the lowest byte for
        // the two digits after the dash.
        for (int i = 0; i < 6; ++i) pba_num[i] = static_cast<UINT8>(HexDigit(pba >> (28 - 4 * i)));
        pba_num[6] = '-';
        pba_num[7] = '0';
        pba_num[8] = static_cast<UINT8>(HexDigit(pba >> 4));
        pba_num[9] = static_cast<UINT8>(HexDigit(pba));
        pba_num[10] = 0;
        return KEVRA_SUCCESS;
    }

    UINT16 length = 0;
    status = ReadPbaBlockLength(hw, words[1], &length, kName);
    if (status != KEVRA_SUCCESS) return status;
    // The length word holds no text, so a length of 6 means 5 words, 10 characters and a
    // terminator: 6 * 2 - 1 = 11 bytes.
    if (pba_num_size < static_cast<UINT32>(length) * 2 - 1) {
        KevraReport("%s: PBA string buffer too small\n", kName);
        return KEVRA_ERR_NO_SPACE;
    }
    // Starts at 1 to skip the length word. A read failing midway returns with the earlier
    // characters stored and no terminator.
    for (UINT16 i = 1; i < length; ++i) {
        UINT16 word = 0;
        status = ReadWordReporting(hw, static_cast<UINT16>(words[1] + i), &word, kName);
        if (status != KEVRA_SUCCESS) return status;
        // The high byte of a word is the earlier character.
        pba_num[(i - 1) * 2] = static_cast<UINT8>(word >> 8);
        pba_num[(i - 1) * 2 + 1] = static_cast<UINT8>(word);
    }
    // Goes right behind the last character; for a length of 1 that is index 0, an empty string.
    pba_num[(length - 1) * 2] = 0;
    return KEVRA_SUCCESS;
}

// Returns the block's length in words, read from the NVM or, when eeprom_buf is given, from the
// image. pba_block_size may be null, which turns the call into a validity check.
INT32 kevra_get_pba_block_size(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16* pba_block_size) {
    KevraTraceEntry("kevra_get_pba_block_size");
    UINT16 words[2] = {};
    INT32 status = PbaPointerWords(hw, eeprom_buf, eeprom_buf_size, words);
    if (status != KEVRA_SUCCESS) return status;
    // A numeric PBA has no block: that is success with size 0, not an error.
    if (words[0] != KEVRA_NVM_PBA_PTR_GUARD) {
        if (pba_block_size != nullptr) *pba_block_size = 0;
        return KEVRA_SUCCESS;
    }
    UINT16 length = 0;
    if (eeprom_buf == nullptr) {
        status = ReadWords(hw, words[1], 1, &length);
        if (status != KEVRA_SUCCESS) return status;
    } else {
        // The pointer comes from the image's own contents, so it is tested before it is used as an
        // index.
        if (words[1] >= eeprom_buf_size) return KEVRA_ERR_PARAM;
        length = eeprom_buf[words[1]];
    }
    if (!PbaLengthValid(length)) return KEVRA_ERR_NVM_PBA_SECTION;
    if (pba_block_size != nullptr) *pba_block_size = length;
    return KEVRA_SUCCESS;
}

// The image forms take a block that ends at the buffer's last word.
INT32 kevra_read_pba_raw(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16 max_pba_block_size,
                         kevra_pba* pba) {
    KevraTraceEntry("kevra_read_pba_raw");
    if (pba == nullptr) return KEVRA_ERR_PARAM;
    // The two words go straight into the caller's structure, so they may be filled in even when a
    // later step fails.
    INT32 status = PbaPointerWords(hw, eeprom_buf, eeprom_buf_size, pba->word);
    if (status != KEVRA_SUCCESS) return status;
    // The numeric form ends here, which is why pba_block may be null for it and is tested just
    // afterwards.
    if (pba->word[0] != KEVRA_NVM_PBA_PTR_GUARD) return KEVRA_SUCCESS;
    if (pba->pba_block == nullptr) return KEVRA_ERR_PARAM;
    UINT16 size = 0;
    status = kevra_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &size);
    if (status != KEVRA_SUCCESS) return status;
    // The stored length decides how much is copied, so it must fit the space the caller declared
    // for pba_block.
    if (size > max_pba_block_size) return KEVRA_ERR_PARAM;
    const UINT16 pointer = pba->word[1];
    if (eeprom_buf == nullptr) return ReadWords(hw, pointer, size, pba->pba_block);
    // Added in 32 bits: pointer 0xFFF0 with size 0x20 gives 0x10010 and is refused, where a 16-bit
    // sum would wrap to 0x0010 and pass.
    if (static_cast<UINT32>(pointer) + size > eeprom_buf_size) return KEVRA_ERR_PARAM;
    std::copy_n(eeprom_buf + pointer, size, pba->pba_block);
    return KEVRA_SUCCESS;
}

// The string block is checked before anything is written, so a refused call leaves the NVM as it was.
INT32 kevra_write_pba_raw(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, kevra_pba* pba) {
    KevraTraceEntry("kevra_write_pba_raw");
    if (pba == nullptr) return KEVRA_ERR_PARAM;
    if (eeprom_buf != nullptr && eeprom_buf_size < kPbaImageMinWords) return KEVRA_ERR_PARAM;
    // The guard in the first word decides whether a block goes along; without it the second word
    // is part of the number and not a pointer.
    const bool block = pba->word[0] == KEVRA_NVM_PBA_PTR_GUARD;
    const UINT16 pointer = pba->word[1];
    UINT16 length = 0;
    if (block) {
        if (pba->pba_block == nullptr) return KEVRA_ERR_PARAM;
        // A block carries its own length in its first word, so pba_block must hold that many
        // words.
        length = pba->pba_block[0];
        if (!PbaLengthValid(length)) return KEVRA_ERR_NVM_PBA_SECTION;
        if (eeprom_buf != nullptr && static_cast<UINT32>(pointer) + length > eeprom_buf_size) return KEVRA_ERR_PARAM;
    }
    if (eeprom_buf == nullptr) {
        // Both pointer words go in one write, then the block. If the first write fails, the block
        // isn't attempted.
        INT32 status = WriteWords(hw, KEVRA_NVM_PBA_OFFSET_0, 2, pba->word);
        if (status == KEVRA_SUCCESS && block) status = WriteWords(hw, pointer, length, pba->pba_block);
        return status;
    }
    eeprom_buf[KEVRA_NVM_PBA_OFFSET_0] = pba->word[0];
    eeprom_buf[KEVRA_NVM_PBA_OFFSET_1] = pba->word[1];
    if (block) std::copy_n(pba->pba_block, length, eeprom_buf + pointer);
    return KEVRA_SUCCESS;
}

// ---- versions ----------------------------------------------------------------------------------

namespace {

// The option-ROM words sit above the pointer in 32 bits: past the last addressable word they are absent, not a
// wrapped word at the bottom.
void ReadOptionRomVersion(kevra_hw* hw, kevra_fw_version* fw_vers) {
    const UINT16 pointer = WordOrZero(hw, kNvmComboVersionPtr);
    // The second word lies higher than the first, so testing it covers both: pointer 0xFF7B
    // reaches 0xFFFF and is taken, 0xFF7C reaches 0x10000 and is not.
    const UINT32 second_at = static_cast<UINT32>(pointer) + kComboVersionSecond;
    if (pointer == 0 || pointer == 0xFFFF || second_at > 0xFFFF) return;
    const UINT16 second = WordOrZero(hw, second_at);
    const UINT16 first = WordOrZero(hw, static_cast<UINT32>(pointer) + kComboVersionFirst);
    const auto present = [](UINT16 word) { return word != 0 && word != 0xFFFF; };
    // 0 and 0xFFFF both count as absent, and one missing word voids the pair; or_valid then keeps
    // the cleared value.
    if (!present(first) || !present(second)) return;
    fw_vers->or_valid = TRUE;
    // The build number straddles the two words: 0x0102 and 0x0304 give major 1, build 0x0203 and
    // patch 4.
    fw_vers->or_major = static_cast<UINT16>(first >> 8);
    fw_vers->or_build = static_cast<UINT16>((first & 0xFF) << 8 | second >> 8);
    fw_vers->or_patch = static_cast<UINT16>(second & 0xFF);
}

}  // namespace

// Failed reads count as 0.
void kevra_get_fw_version(kevra_hw* hw, kevra_fw_version* fw_vers) {
    KevraTraceEntry("kevra_get_fw_version");
    *fw_vers = kevra_fw_version{};
    const UINT16 etrack_test = WordOrZero(hw, kNvmEtrackHigh);
    // The marker is the top four bits of the high word being exactly 8, so 0x8000 to 0x8FFF
    // qualify and 0xFFFF does not.
    const bool has_etrack = (etrack_test & kMajorMask) == kEtrackMarker;

    // A case either returns with its own version format or breaks out to the common decoding below
    // the switch.
    switch (hw->mac.type) {
        case kevra_VZ121:
        case kevra_VZ122:
        case kevra_VZ123:
            if (!has_etrack) {
                const UINT16 version = WordOrZero(hw, kNvmImageVersion);
                fw_vers->eep_major = static_cast<UINT16>(version >> 12);
                // On this path the minor number is taken as plain bits and not as BCD: 0x1234
                // gives major 1, minor 0x23 and build 4.
                fw_vers->eep_minor = static_cast<UINT16>((version >> 4) & 0xFF);
                fw_vers->eep_build = static_cast<UINT16>(version & 0xF);
                return;
            }
            break;
        case kevra_vz126:
            // Without flash the version comes from the iNVM alone, so neither the option ROM nor
            // the image words are consulted.
            if (!kevra_get_flash_presence_vz126(hw)) {
                (void)kevra_read_invm_version(hw, fw_vers);
                return;
            }
            ReadOptionRomVersion(hw, fw_vers);
            break;
        case kevra_vz124:
            ReadOptionRomVersion(hw, fw_vers);
            break;
        case kevra_vz127:
            (void)kevra_read_invm_version(hw, fw_vers);
            return;
        // Other types get the cleared structure, which is how a caller sees that no version was
        // found.
        default:
            return;
    }

    const UINT16 version = WordOrZero(hw, kNvmImageVersion);
    fw_vers->eep_major = static_cast<UINT16>(version >> 12);
    // Bits 4-11 when any of 8-11 is set, else bits 0-7; two BCD digits.
    const UINT16 minor =
        (version & 0x0F00) != 0 ? static_cast<UINT16>((version >> 4) & 0xFF) : static_cast<UINT16>(version & 0xFF);
    // Turns two BCD digits into a number: version 0x1230 has minor 0x23 and yields 23, while
    // 0x1005 has nothing in bits 8-11 and yields 5.
    fw_vers->eep_minor = static_cast<UINT16>((minor >> 4) * 10 + (minor & 0xF));
    if (has_etrack) {
        const UINT16 low = WordOrZero(hw, kNvmEtrackLow);
        const UINT16 high = WordOrZero(hw, kNvmEtrackHigh);
        // The marker bits stay in the upper half of the id; they aren't masked off.
        fw_vers->etrack_id = static_cast<UINT32>(high) << 16 | low;
    }
}

// ---- protected blocks ----------------------------------------------------------------------------

namespace {

// An erased pointer word: the area it would lead to doesn't exist on this part.
constexpr UINT16 kProtectedAbsentPointer = 0xFFFF;
// The NVM read and write take a 16-bit word address and count; anything wider would wrap onto other words.
constexpr uint64_t kProtectedNvmWords = 0x10000;

bool ProtectedFitsNvm(uint64_t offset, uint64_t words) {
    // Word 0xFFFF with a count of 1 ends exactly at 0x10000 and fits; with a count of 2 it
    // doesn't. The count is bounded too, as 0x10000 would be cut to 0 by the 16-bit cast.
    return words < kProtectedNvmWords && offset + words <= kProtectedNvmWords;
}

INT32 ProtectedNvmRead(kevra_hw* hw, uint64_t offset, uint64_t words, UINT16* data) {
    if (!ProtectedFitsNvm(offset, words)) return KEVRA_ERR_INVALID_ARGUMENT;
    // An empty block is a success without a read, but its offset has already been range-checked.
    if (words == 0) return KEVRA_SUCCESS;
    return kevra_read_nvm(hw, static_cast<UINT16>(offset), static_cast<UINT16>(words), data);
}

INT32 ProtectedNvmWrite(kevra_hw* hw, uint64_t offset, UINT16 word) {
    if (!ProtectedFitsNvm(offset, 1)) return KEVRA_ERR_INVALID_ARGUMENT;
    return kevra_write_nvm(hw, static_cast<UINT16>(offset), 1, &word);
}

// The word at `offset` of the image, or of the NVM when there is no image.
INT32 ProtectedWordAt(kevra_hw* hw, uint64_t offset, const UINT16* eeprom_buffer, UINT32 eeprom_buffer_size,
                      UINT16* word) {
    // Image and NVM have different limits: the NVM's is its 16-bit address, the image's is the
    // size the caller gave.
    if (eeprom_buffer == nullptr) return ProtectedNvmRead(hw, offset, 1, word);
    if (offset >= eeprom_buffer_size) return KEVRA_ERR_INVALID_ARGUMENT;
    *word = eeprom_buffer[offset];
    return KEVRA_SUCCESS;
}

// The area's first word: `word_address`, or the pointer word's value plus `pointed_word_offset`, the pointer word
// taken from the image or the NVM; `*pointer` is that word (0 for a plain block).
INT32 ProtectedAreaStart(kevra_hw* hw, const kevra_nvm_protected_block& block, const UINT16* eeprom_buffer,
                         UINT32 eeprom_buffer_size, UINT16* pointer, uint64_t* start) {
    *pointer = 0;
    *start = block.word_address;
    if (!block.pointer) return KEVRA_SUCCESS;
    // If the pointer can't be read, `*start` is computed from 0 and means nothing; callers look at
    // the status first.
    const INT32 status = ProtectedWordAt(hw, block.word_address, eeprom_buffer, eeprom_buffer_size, pointer);
    *start = uint64_t{*pointer} + block.pointed_word_offset;
    return status;
}

// Read many and merge many: every block must have its storage before the first is touched.
template <typename PerBlock>
INT32 ProtectedEachBlock(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number, UINT16* eeprom_buffer,
                         UINT32 eeprom_buffer_size, PerBlock per_block) {
    if (blocks == nullptr) return KEVRA_ERR_INVALID_ARGUMENT;
    // A separate pass, so a missing buffer in a later block is found before an earlier one has
    // been read or merged.
    for (UINT16 i = 0; i < blocks_number; ++i) {
        if (blocks[i].buffer == nullptr) return KEVRA_ERR_INVALID_ARGUMENT;
    }
    for (UINT16 i = 0; i < blocks_number; ++i) {
        const INT32 status = per_block(hw, &blocks[i], eeprom_buffer, eeprom_buffer_size);
        // Stops at the first failing block; the ones before it have been carried out and are not
        // undone.
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

template <size_t Rows>
INT32 ProtectedWalkCopy(kevra_hw* hw, const std::array<kevra_nvm_protected_block, Rows>& table,
                        kevra_nvm_protected_block* blocks, UINT16* blocks_size, UINT32 block_type_mask,
                        UINT16* eeprom_buffer, UINT32 eeprom_size) {
    // The walk stores the sizes it finds into the table rows, so it works on a copy and the shared
    // table keeps its zero sizes for the next call.
    std::array<kevra_nvm_protected_block, Rows> copy = table;
    return kevra_get_protected_blocks_from_table(hw, copy.data(), static_cast<UINT16>(copy.size()), blocks, blocks_size,
                                                 block_type_mask, eeprom_buffer, eeprom_size);
}

}  // namespace

// Meant to be called twice: with null `blocks` it stores the number of matching blocks in
// `*blocks_size`, and with an array it fills in the rows, taking `*blocks_size` as its capacity.
// Sizes are worked out in the second form alone.
INT32 kevra_get_protected_blocks_from_table(kevra_hw* hw, kevra_nvm_protected_block* protected_blocks_table,
                                            UINT16 protected_blocks_table_size, kevra_nvm_protected_block* blocks,
                                            UINT16* blocks_size, UINT32 block_type_mask, UINT16* eeprom_buffer,
                                            UINT32 eeprom_size) {
    KevraTraceEntry("kevra_get_protected_blocks_from_table");
    if (blocks_size == nullptr || (protected_blocks_table == nullptr && protected_blocks_table_size != 0)) {
        return KEVRA_ERR_INVALID_ARGUMENT;
    }
    UINT16 count = 0;
    for (UINT16 i = 0; i < protected_blocks_table_size; ++i) {
        kevra_nvm_protected_block& row = protected_blocks_table[i];
        // Types are bits, so one call can ask for several kinds at once and a mask of 0 matches
        // nothing.
        if ((row.block_type & block_type_mask) == 0) continue;
        if (row.pointer) {
            // Presence is the NVM's, whatever image the sizes come from.
            UINT16 pointer = 0;
            const INT32 status = ProtectedNvmRead(hw, row.word_address, 1, &pointer);
            if (status != KEVRA_SUCCESS) return status;
            if (pointer == kProtectedAbsentPointer) continue;
        }
        if (blocks != nullptr) {
            // Tested when a further block turns up, so an array that is exactly large enough
            // succeeds. On an overflow the rows stored so far remain.
            if (count >= *blocks_size) return KEVRA_ERR_NO_SPACE;
            const INT32 status = kevra_get_protected_block_size(hw, &row, eeprom_buffer, eeprom_size);
            // The row is copied after its size was filled in, and before the status is looked at,
            // so the failing block is visible to the caller.
            blocks[count] = row;
            if (status != KEVRA_SUCCESS) return status;
        }
        ++count;
    }
    // The filling form leaves `*blocks_size` as the caller set it.
    if (blocks == nullptr) *blocks_size = count;
    return KEVRA_SUCCESS;
}

INT32 kevra_get_protected_blocks_VZ122(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_size,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_size) {
    KevraTraceEntry("kevra_get_protected_blocks_VZ122");
    return ProtectedWalkCopy(hw, KEVRA_PROTECTED_BLOCKS_VZ122, blocks, blocks_size, block_type_mask, eeprom_buffer,
                             eeprom_size);
}

INT32 kevra_get_protected_blocks_VZ123(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_size,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_size) {
    KevraTraceEntry("kevra_get_protected_blocks_VZ123");
    return ProtectedWalkCopy(hw, KEVRA_PROTECTED_BLOCKS_VZ123, blocks, blocks_size, block_type_mask, eeprom_buffer,
                             eeprom_size);
}

// Fills in block_size where the table leaves it 0. Sizes are counted in words and can come from
// the image or the NVM.
INT32 kevra_get_protected_block_size_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                             UINT32 eeprom_buffer_size) {
    KevraTraceEntry("kevra_get_protected_block_size_generic");
    if (block == nullptr) return KEVRA_ERR_INVALID_ARGUMENT;
    // A size already known is kept, which also makes a second call on the same block harmless.
    if (block->block_size != 0) return KEVRA_SUCCESS;
    UINT16 pointer = 0;
    if (block->pointer) {
        const INT32 status = ProtectedWordAt(hw, block->word_address, eeprom_buffer, eeprom_buffer_size, &pointer);
        if (status != KEVRA_SUCCESS) return status;
        if (pointer == kProtectedAbsentPointer) {
            // An absent area is a success with size 0, so a walk over several blocks isn't ended
            // by it.
            block->block_size = 0;
            return KEVRA_SUCCESS;
        }
    }
    // This is the one type whose area states its own length; another type with size 0 can't be
    // resolved.
    if (block->block_type != kevra_block_iscsi_boot_config) return KEVRA_ERR_INVALID_ARGUMENT;
    UINT16 length_bytes = 0;
    const INT32 status = ProtectedWordAt(hw, uint64_t{pointer} + 1, eeprom_buffer, eeprom_buffer_size, &length_bytes);
    if (status != KEVRA_SUCCESS) return status;
    // The area's second word gives the length in bytes and blocks are counted in words: 0x0200
    // bytes make 0x100 words.
    block->block_size = length_bytes / 2u;
    return KEVRA_SUCCESS;
}

INT32 kevra_read_protected_block_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                         UINT32 eeprom_buffer_size) {
    KevraTraceEntry("kevra_read_protected_block_generic");
    if (block == nullptr || block->buffer == nullptr) return KEVRA_ERR_INVALID_ARGUMENT;
    UINT16 pointer = 0;
    uint64_t start = 0;
    const INT32 status = ProtectedAreaStart(hw, *block, eeprom_buffer, eeprom_buffer_size, &pointer, &start);
    if (status != KEVRA_SUCCESS) return status;
    // A pointed area's start is a 16-bit word address.
    if (block->pointer) start = static_cast<UINT16>(start);
    if (eeprom_buffer == nullptr) return ProtectedNvmRead(hw, start, block->block_size, block->buffer);
    // Computed in 64 bits, so a large size can't wrap the end back inside the image. The whole
    // area is checked before the first word is copied.
    if (start + block->block_size > eeprom_buffer_size) return KEVRA_ERR_INVALID_ARGUMENT;
    for (uint64_t i = 0; i < block->block_size; ++i) block->buffer[i] = eeprom_buffer[start + i];
    return KEVRA_SUCCESS;
}

// Merges the block's buffer into the image, or into the NVM when there is none, changing just the
// bits in word_mask. The buffer must hold block_size words.
INT32 kevra_write_protected_block_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                          UINT32 eeprom_buffer_size) {
    constexpr char kName[] = "kevra_write_protected_block_generic";
    KevraTraceEntry(kName);
    if (block == nullptr || block->buffer == nullptr) return KEVRA_ERR_INVALID_ARGUMENT;
    UINT16 pointer = 0;
    uint64_t start = 0;
    const INT32 status = ProtectedAreaStart(hw, *block, eeprom_buffer, eeprom_buffer_size, &pointer, &start);
    if (status != KEVRA_SUCCESS) return status;
    // Writing through an absent pointer would land on unrelated words, so it is refused and logged
    // with the pointer's own address.
    if (block->pointer && pointer == kProtectedAbsentPointer) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error. Cannot merge record %d", kName,
                             static_cast<int>(block->word_address));
        return KEVRA_ERR_NVM;
    }
    const uint64_t end = start + block->block_size;
    // The full range is tested before the loop, so a block that doesn't fit changes nothing.
    if (eeprom_buffer != nullptr ? end > eeprom_buffer_size : !ProtectedFitsNvm(start, block->block_size)) {
        return KEVRA_ERR_INVALID_ARGUMENT;
    }
    for (uint64_t i = 0; i < block->block_size; ++i) {
        const uint64_t address = start + i;
        // The bits outside the mask are the target's own: the image's word, or the NVM's.
        UINT16 current = 0;
        if (eeprom_buffer != nullptr) {
            current = eeprom_buffer[address];
        } else {
            const INT32 read_status = ProtectedNvmRead(hw, address, 1, &current);
            // In the NVM the words go one by one; an error here or at the write leaves the earlier
            // words merged.
            if (read_status != KEVRA_SUCCESS) return read_status;
        }
        // With 0x1234 in place, 0xABCD in the buffer and mask 0x00FF, the result is 0x1200 |
        // 0x00CD = 0x12CD.
        const auto merged = static_cast<UINT16>((current & ~block->word_mask) | (block->buffer[i] & block->word_mask));
        if (eeprom_buffer != nullptr) {
            eeprom_buffer[address] = merged;
        } else {
            const INT32 write_status = ProtectedNvmWrite(hw, address, merged);
            if (write_status != KEVRA_SUCCESS) return write_status;
        }
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_read_protected_blocks_generic(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                          UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    KevraTraceEntry("kevra_read_protected_blocks_generic");
    return ProtectedEachBlock(hw, blocks, blocks_number, eeprom_buffer, eeprom_buffer_size,
                              kevra_read_protected_block_generic);
}

INT32 kevra_write_protected_blocks_generic(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                           UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    KevraTraceEntry("kevra_write_protected_blocks_generic");
    return ProtectedEachBlock(hw, blocks, blocks_number, eeprom_buffer, eeprom_buffer_size,
                              kevra_write_protected_block_generic);
}

// Sets the widths and delays the SPI routines depend on, so it has to run before the first SPI
// transfer.
void KevraSetSpiGeometry(kevra_hw* hw, UINT32 eecd) {
    constexpr UINT32 kEecdSixteenBitAddress = 1u << 10;
    kevra_nvm_info& nvm = hw->nvm;
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    // The register bit proposes the size and nvm.override, when it names one, has the last word.
    bool large = (eecd & kEecdSixteenBitAddress) != 0;
    if (nvm.override == kevra_nvm_override_spi_small) large = false;
    if (nvm.override == kevra_nvm_override_spi_large) large = true;
    // In bytes: a small part takes 4 words per write command, a large one 16.
    nvm.page_size = large ? 32 : 8;
    // The value 8 also makes SpiOpcode put the ninth address bit into the opcode; with 16 the
    // address field holds it.
    nvm.address_bits = large ? 16 : 8;
}
