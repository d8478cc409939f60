/*
 * Simulates a serial flash chip both bit by bit at its pins and as whole operations. Chip select
 * opens a frame, rising clock edges gather its bytes, the first byte settles whether an address
 * follows and whether the frame is ignored, and falling edges put the answer out. A frame changes
 * nothing in the chip until chip select rises: it is then recorded and, if its header is whole,
 * executed. Both ways in share the bytes, the stuck bytes, the protection bits and one busy
 * deadline on the machine's virtual clock; the write latches guard frames only.
 */
#include "simulator/spi_flash/sim_serial_flash.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "simulator/sim_machine.h"

namespace sim {

namespace {

constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kStatusWriteEnable = 0x50;
constexpr uint8_t kAutoIncrement = 0xAF;
constexpr uint8_t kJedecId = 0x9F;
constexpr std::array<uint8_t, 3> kLegacyIds{0x90, 0xAB, 0x15};
constexpr std::array<uint8_t, 3> kChipErases{0xC7, 0x60, 0x62};
// Opcodes a sector erase cannot take.
constexpr std::array<uint8_t, 12> kOtherCommands{
    kWriteStatus,       kPageProgram,   kRead,    kWriteDisable, kReadStatus, kWriteEnable,
    kStatusWriteEnable, kAutoIncrement, kJedecId, 0x90,          0xAB,        0x15};
constexpr uint8_t kNoAnswer = 0xFF;
constexpr uint64_t kSmallSector = 0x1000;

template <size_t N>
bool OneOf(const std::array<uint8_t, N>& list, uint8_t opcode) {
    return std::find(list.begin(), list.end(), opcode) != list.end();
}

}  // namespace

SerialFlash::SerialFlash(SerialFlashOptions options) : options_(std::move(options)) {
    for (const auto& [opcode, bytes] : options_.sectorErases) {
        if (bytes == 0) throw std::invalid_argument("a sector erase erases bytes");
        // Execute() looks up sector erases after the program and status commands but before the
        // chip erases, so a shared opcode would either never erase its sector or hide a chip
        // erase.
        if (OneOf(kOtherCommands, opcode) || OneOf(kChipErases, opcode)) {
            throw std::invalid_argument("a sector erase opcode is another command's");
        }
    }
    if (options_.chip) chip_.emplace(std::vector<FlashComponent>{*options_.chip});
    // Bits 0 and 1 are not stored, because Status() derives them from the latch and the clock: an
    // option of 0xFF is kept as 0xFC.
    status_ = options_.status & static_cast<uint8_t>(~(kStatusBusy | kStatusWriteEnabled));
}

std::span<uint8_t> SerialFlash::Bytes() {
    return chip_ ? chip_->Bytes() : std::span<uint8_t>{};
}

std::span<const uint8_t> SerialFlash::Bytes() const {
    return chip_ ? chip_->Bytes() : std::span<const uint8_t>{};
}

bool SerialFlash::Busy() const {
    // The chip is ready at the deadline itself, so a busy time of 0 ends at once. An absent chip
    // is never busy, even with neverReady set.
    return chip_ && (options_.neverReady || Current().Clock().MonotonicNs() < busyUntilNs_);
}

uint8_t SerialFlash::Status() const {
    return static_cast<uint8_t>(status_ | (writeEnabled_ ? kStatusWriteEnabled : 0) | (Busy() ? kStatusBusy : 0));
}

void SerialFlash::BusyFor(uint64_t ns) {
    busyUntilNs_ = Current().Clock().MonotonicNs() + ns;
}

uint64_t SerialFlash::Wrapped(uint64_t address) const {
    return address % chip_->Size();
}

template <typename Change>
bool SerialFlash::KeepingStuck(Change change) {
    // Needs a chip. The change may write across stuck bytes freely, since their old values are put
    // back whatever it returns; stuck addresses beyond the chip are skipped.
    std::vector<std::pair<uint64_t, uint8_t>> kept;
    const std::span<uint8_t> bytes = chip_->Bytes();
    for (const uint64_t at : options_.stuckBytes) {
        if (at < bytes.size()) kept.emplace_back(at, bytes[at]);
    }
    const bool done = change(*chip_);
    for (const auto& [at, value] : kept) bytes[at] = value;
    return done;
}

// ---- the pins ----

void SerialFlash::SetChipSelect(bool high) {
    // Repeating the current level does nothing. The latches and the auto-increment state are left
    // alone here because they must outlive the frame that set them.
    if (!high && !selected_) {
        selected_ = true;
        so_ = true;
        inBits_ = 0;
        inCount_ = 0;
        frame_.clear();
        opcodeKnown_ = false;
        carriesAddress_ = false;
        ignored_ = false;
        address_ = 0;
        answerBit_ = 0;
        answerByte_ = kNoAnswer;
    } else if (high && selected_) {
        EndFrame();
        selected_ = false;
        so_ = true;
    }
}

void SerialFlash::RaiseClock(bool si) {
    if (!selected_) return;
    inBits_ = static_cast<uint8_t>(inBits_ << 1 | (si ? 1 : 0));
    // Bits arrive most significant first. Only whole bytes reach the frame, so up to seven
    // trailing bits are dropped when it ends.
    if (++inCount_ < 8) return;
    frame_.push_back(inBits_);
    inBits_ = 0;
    inCount_ = 0;
    // This has to come before the address test below, which reads what it decides. With 20 00 12
    // 34 the fourth byte makes the address 0x001234.
    if (frame_.size() == 1) TakeOpcode();
    if (carriesAddress_ && frame_.size() == 4) {
        address_ = uint64_t{frame_[1]} << 16 | uint64_t{frame_[2]} << 8 | frame_[3];
    }
}

void SerialFlash::LowerClock() {
    if (!selected_ || !HeaderComplete()) return;
    // The falling edge of the header's last bit puts the answer's first bit out.
    const size_t bit = answerBit_ % 8;
    // A byte is fetched once per eight falling edges, so a streamed status is fresh in each byte
    // but does not change within one.
    if (bit == 0) answerByte_ = AnswerByte(answerBit_ / 8);
    so_ = (answerByte_ >> (7 - bit) & 1) != 0;
    ++answerBit_;
}

bool SerialFlash::So() const {
    return !chip_ || so_;
}

void SerialFlash::TakeOpcode() {
    const uint8_t opcode = frame_[0];
    opcodeKnown_ = true;
    // Settled once at the opcode: a frame begun while busy stays ignored even if the chip becomes
    // ready before the frame ends.
    ignored_ = Busy() && opcode != kReadStatus;
    // Once a stream runs, the header shrinks to the opcode alone and the data byte follows it
    // directly.
    const bool addressedAutoIncrement = opcode == kAutoIncrement && !autoIncrement_;
    carriesAddress_ = opcode == 0x90 || opcode == 0xAB || opcode == kRead || opcode == kPageProgram ||
                      addressedAutoIncrement || options_.sectorErases.contains(opcode);
}

uint8_t SerialFlash::AnswerByte(size_t index) const {
    if (!chip_ || ignored_) return kNoAnswer;
    const uint8_t opcode = frame_[0];
    if (opcode == kReadStatus) return Status();
    if (opcode == kRead) return chip_->Bytes()[Wrapped(address_ + index)];
    if (!options_.identifies.contains(opcode)) return kNoAnswer;
    if (opcode == kJedecId) {
        const std::vector<uint8_t> id = chip_->Identifier(0);
        return index < id.size() ? id[index] : kNoAnswer;
    }
    if (OneOf(kLegacyIds, opcode) && index < 2) {
        // Without an identifier of its own, 0xEF4016 becomes 0xEF40, answered as 0xEF and then
        // 0x40.
        const uint16_t legacy = options_.legacyId.value_or(static_cast<uint16_t>(options_.chip->jedecId >> 8));
        return static_cast<uint8_t>(index == 0 ? legacy >> 8 : legacy);
    }
    return kNoAnswer;
}

// ---- the frame's end ----

void SerialFlash::Record(bool complete) const {
    Event event{.kind = "spi_command", .subject = options_.owner, .value = frame_[0]};
    if (carriesAddress_ && complete) {
        std::array<char, 16> text{};
        std::snprintf(text.data(), text.size(), "0x%06llx", static_cast<unsigned long long>(address_));
        event.arguments.emplace_back(text.data());
    }
    if (ignored_) event.arguments.emplace_back("busy");
    // What SI held while an answer was clocked out is no data.
    const uint8_t opcode = frame_[0];
    const bool answers = opcode == kReadStatus || opcode == kRead || opcode == kJedecId || OneOf(kLegacyIds, opcode);
    if (complete && !answers) {
        event.data.assign(frame_.begin() + static_cast<std::ptrdiff_t>(HeaderBytes()), frame_.end());
    }
    Machine& machine = Current();
    event.timeNs = machine.Clock().MonotonicNs();
    machine.GetRecord().Add(std::move(event));
}

void SerialFlash::EndFrame() {
    // A selection without one whole byte has no opcode and leaves no record.
    if (frame_.empty()) return;
    const bool complete = HeaderComplete();
    Record(complete);
    // Such frames are recorded but change nothing, not even a latch.
    if (!chip_ || ignored_ || !complete) return;
    Execute(address_, std::span<const uint8_t>(frame_).subspan(HeaderBytes()));
}

void SerialFlash::Execute(uint64_t address, std::span<const uint8_t> data) {
    const uint8_t opcode = frame_[0];
    // Programs and erases need the latch; refused while protected they clear it and change nothing.
    auto mayChange = [&] {
        if (!writeEnabled_) return false;
        if (!Protected()) return true;
        writeEnabled_ = false;
        // The stream ends with the latch, so the next 0xAF frame carries an address again.
        autoIncrement_ = false;
        return false;
    };
    if (opcode == kWriteEnable) {
        writeEnabled_ = true;
    } else if (opcode == kStatusWriteEnable) {
        statusWriteEnabled_ = true;
    } else if (opcode == kWriteDisable) {
        writeEnabled_ = false;
        autoIncrement_ = false;
    } else if (opcode == kWriteStatus) {
        if (data.empty() || !(writeEnabled_ || statusWriteEnabled_)) return;
        status_ = data[0] & static_cast<uint8_t>(~(kStatusBusy | kStatusWriteEnabled));
        writeEnabled_ = false;
        statusWriteEnabled_ = false;
        BusyFor(options_.timings.statusWriteNs);
    } else if (opcode == kPageProgram) {
        // The data test comes first because mayChange() can clear the latch; a program without
        // data leaves it as it was.
        if (data.empty() || !mayChange()) return;
        PageProgram(Wrapped(address), data);
        writeEnabled_ = false;
        BusyFor(options_.timings.pageProgramNs);
    } else if (opcode == kAutoIncrement) {
        if (data.empty() || !mayChange()) return;
        // Only the first data byte of the frame is programmed. The latch stays set afterwards, so
        // the next byte needs no new write enable.
        const uint64_t at = autoIncrement_ ? autoIncrementNext_ : Wrapped(address);
        KeepingStuck([&](FlashChip& chip) { return chip.Program(at, data.first(1)); });
        autoIncrement_ = true;
        autoIncrementNext_ = Wrapped(at + 1);
        BusyFor(options_.timings.autoIncrementByteNs);
    } else if (const auto sector = options_.sectorErases.find(opcode); sector != options_.sectorErases.end()) {
        if (!mayChange()) return;
        KeepingStuck([&](FlashChip& chip) { return chip.Erase(Wrapped(address), sector->second); });
        writeEnabled_ = false;
        // The size picks the time: 0x100 and 0x1000 count as small, 0x8000 as large.
        BusyFor(sector->second <= kSmallSector ? options_.timings.smallSectorEraseNs
                                               : options_.timings.largeSectorEraseNs);
    } else if (OneOf(kChipErases, opcode)) {
        if (!mayChange()) return;
        KeepingStuck([&](FlashChip& chip) { return chip.Erase(0, chip.Size()); });
        writeEnabled_ = false;
        BusyFor(options_.timings.chipEraseNs);
    }
}

void SerialFlash::PageProgram(uint64_t address, std::span<const uint8_t> data) {
    // The page buffer: a longer frame wraps and its later bytes replace the earlier ones.
    const uint64_t page = address - address % kPageBytes;
    std::array<uint8_t, kPageBytes> buffer{};
    // Programming only clears bits, so places the frame did not fill hold the erased value and
    // leave the chip's bytes unchanged.
    buffer.fill(kFlashErased);
    // From address 0x1FE, four bytes land at offsets 0xFE, 0xFF, 0x00 and 0x01 of the page at
    // 0x100.
    for (size_t i = 0; i < data.size(); ++i) buffer[(address + i) % kPageBytes] = data[i];
    // The last page is shorter when the chip's size is no multiple of 256.
    const uint64_t length = std::min<uint64_t>(kPageBytes, chip_->Size() - page);
    KeepingStuck([&](FlashChip& chip) { return chip.Program(page, std::span<const uint8_t>(buffer).first(length)); });
}

// ---- whole operations ----

bool SerialFlash::ReadBytes(uint64_t address, std::span<uint8_t> out) const {
    // Protection does not stop a read.
    if (!chip_ || Busy()) return false;
    return chip_->Read(address, out);
}

bool SerialFlash::ProgramBytes(uint64_t address, std::span<const uint8_t> data, uint64_t busyNs) {
    // Unlike a page program this does not wrap: a range past the end is refused whole. The latch
    // is neither needed nor cleared.
    if (!chip_ || Busy() || Protected() || !chip_->Holds(address, data.size())) return false;
    KeepingStuck([&](FlashChip& chip) { return chip.Program(address, data); });
    BusyFor(busyNs);
    return true;
}

bool SerialFlash::EraseBlock(uint64_t address, uint64_t blockBytes, uint64_t busyNs) {
    if (!chip_ || Busy() || Protected() || blockBytes == 0 || address >= chip_->Size()) return false;
    // The whole aligned block must fit, not just the address: 0x0FFF with 0x1000 bytes means the
    // block at 0. The zero test above has to precede this division.
    if (!chip_->Holds(address - address % blockBytes, blockBytes)) return false;
    KeepingStuck([&](FlashChip& chip) { return chip.Erase(address, blockBytes); });
    BusyFor(busyNs);
    return true;
}

bool SerialFlash::EraseAll(uint64_t busyNs) {
    if (!chip_ || Busy() || Protected()) return false;
    KeepingStuck([&](FlashChip& chip) { return chip.Erase(0, chip.Size()); });
    BusyFor(busyNs);
    return true;
}

}  // namespace sim
