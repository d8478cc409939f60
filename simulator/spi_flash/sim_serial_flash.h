// The flash chip as a serial part speaks: its command set over chip select,
// clock and the two data lines (SPI mode 0: SI is sampled at the rising edge,
// the next output bit is put on SO at the falling edge, so the first answer
// bit is on SO as soon as a command and its address are clocked in). The
// same chip also takes whole operations from a controller that drives it for
// the program (an adapter's flash software interface); both see one busy
// time and one set of bytes.
//
// Commands: 0x9F (three identifier bytes), 0x90 and 0xAB (two identifier
// bytes after three address bytes), 0x15 (two bytes); 0x05 status; 0x06
// write enable, 0x50 status-write enable, 0x04 write disable (also ends an
// auto-increment program); 0x01 status write; 0x03 read, streaming from the
// address on; 0x02 page program (wraps within its 256-byte page); 0xAF
// auto-increment byte program (the address in the first frame only); sector
// erases by opcode; chip erase 0xC7, 0x60, 0x62. Programs, erases and the
// status write need the write-enable latch (0x50 allows one status write
// only) and clear it, except 0xAF, which holds it until 0x04. While the chip
// is busy only 0x05 is answered; other frames change nothing. An absent chip
// leaves SO at 1.
//
// Each frame is recorded at its end as
//
//   "spi_command"  subject: the owner's name (an adapter's address); value:
//                  the opcode; arguments: the address ("0x001000") when the
//                  opcode carries one, then "busy" when the chip ignored the
//                  frame; data: the bytes clocked in after opcode and address
//                  (none for 0x05, 0x03 and the identification opcodes)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/spi_flash/sim_flash_chip.h"

namespace sim {

// Virtual time each operation keeps the chip busy.
struct SerialFlashTimings {
    uint64_t pageProgramNs = 20'000;            // one 0x02 frame, whatever its length
    uint64_t autoIncrementByteNs = 10'000;      // one 0xAF byte: below the 16 us the next opcode takes to clock
    uint64_t smallSectorEraseNs = 50'000'000;   // sectors up to 4 KB
    uint64_t largeSectorEraseNs = 300'000'000;  // larger sectors
    uint64_t chipEraseNs = 2'000'000'000;
    uint64_t statusWriteNs = 10'000'000;
};

struct SerialFlashOptions {
    // The chip; none: no chip answers (SO stays 1).
    std::optional<FlashComponent> chip;
    // The identification opcodes (0x9F, 0x90, 0xAB, 0x15) it answers; the others read as all ones.
    std::set<uint8_t> identifies{0x9F, 0x90, 0xAB, 0x15};
    // What 0x90, 0xAB and 0x15 answer; none: the identifier's manufacturer and device-type bytes.
    std::optional<uint16_t> legacyId;
    // The status register at power-up: its protection bits (2 to 7); bits 0 and 1 are the chip's.
    uint8_t status = 0;
    // Sector erase opcodes and the bytes each erases (the defaults replaced where given).
    std::map<uint8_t, uint64_t> sectorErases{
        {0x20, 0x1000}, {0xD7, 0x1000}, {0xDB, 0x100}, {0x52, 0x8000}, {0xD8, 0x10000}};
    SerialFlashTimings timings;
    // Bytes that neither programming nor erasing changes.
    std::set<uint64_t> stuckBytes;
    // Busy from the start and for ever.
    bool neverReady = false;
    // The record's subject.
    std::string owner;
};

class SerialFlash {
public:
    static constexpr uint8_t kStatusBusy = 0x01;
    static constexpr uint8_t kStatusWriteEnabled = 0x02;
    // Any set protection bit refuses programs and erases.
    static constexpr uint8_t kStatusProtection = 0x3C;
    static constexpr uint64_t kPageBytes = 256;

    // Throws std::invalid_argument for a sector erase of no bytes or on an opcode of another command.
    explicit SerialFlash(SerialFlashOptions options);

    bool Present() const { return chip_.has_value(); }
    const SerialFlashTimings& Timings() const { return options_.timings; }
    // The bytes (empty for an absent chip), to set up and inspect.
    std::span<uint8_t> Bytes();
    std::span<const uint8_t> Bytes() const;
    uint8_t Status() const;
    bool Busy() const;

    // ---- the pins ----
    // Chip select is active low: false selects the chip and starts a frame, true ends it.
    void SetChipSelect(bool high);
    void RaiseClock(bool si);
    void LowerClock();
    bool So() const;

    // ---- whole operations, for a controller in front of the chip ----
    // Each answers false and changes nothing while busy, beyond the chip or
    // when protected; a program or erase then keeps the chip busy for `busyNs`.
    bool ReadBytes(uint64_t address, std::span<uint8_t> out) const;
    bool ProgramBytes(uint64_t address, std::span<const uint8_t> data, uint64_t busyNs);
    bool EraseBlock(uint64_t address, uint64_t blockBytes, uint64_t busyNs);
    bool EraseAll(uint64_t busyNs);

private:
    // What a frame's header is: the opcode, then three address bytes for the opcodes that carry one.
    size_t HeaderBytes() const { return carriesAddress_ ? 4 : 1; }
    bool HeaderComplete() const { return opcodeKnown_ && frame_.size() >= HeaderBytes(); }
    void TakeOpcode();
    // The byte of the answer at `index` (0 the first after the header).
    uint8_t AnswerByte(size_t index) const;
    void EndFrame();
    void Record(bool complete) const;
    void Execute(uint64_t address, std::span<const uint8_t> data);
    void PageProgram(uint64_t address, std::span<const uint8_t> data);
    // Runs `change` on the bytes, the stuck bytes kept as they were.
    template <typename Change>
    bool KeepingStuck(Change change);
    void BusyFor(uint64_t ns);
    bool Protected() const { return (status_ & kStatusProtection) != 0; }
    uint64_t Wrapped(uint64_t address) const;

    SerialFlashOptions options_;
    std::optional<FlashChip> chip_;
    uint8_t status_ = 0;  // bits 2 to 7
    bool writeEnabled_ = false;
    bool statusWriteEnabled_ = false;
    uint64_t busyUntilNs_ = 0;
    // The auto-increment program: running (0xAF frames carry no address) and its next address.
    bool autoIncrement_ = false;
    uint64_t autoIncrementNext_ = 0;

    // The frame: bytes clocked in whole, the bits of the next, what the opcode decided.
    bool selected_ = false;
    bool so_ = true;
    uint8_t inBits_ = 0;
    unsigned inCount_ = 0;
    std::vector<uint8_t> frame_;
    bool opcodeKnown_ = false;
    bool carriesAddress_ = false;
    bool ignored_ = false;
    uint64_t address_ = 0;
    size_t answerBit_ = 0;
    uint8_t answerByte_ = 0xFF;
};

}  // namespace sim
