/*
 * Turns register accesses into calls on a shared SerialFlash, along two independent paths. On the
 * pin path a data write only parks the input level, and the clock register's changed bits become
 * chip select and clock edges that carry it into the chip. On the command path a control write
 * starts an erase at once or opens a burst, which the data register then moves in words of up to
 * four bytes until none are left. The counter must be written before the control register, since a
 * burst copies its length when it opens.
 */
#include "simulator/adapters/parts/sim_serial_flash_part.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/little_endian.h"

namespace sim {

SerialFlashPins::SerialFlashPins(std::shared_ptr<SerialFlash> flash, Layout layout)
    : flash_(std::move(flash)), layout_(layout) {}

uint32_t SerialFlashPins::Read(uint64_t offset) {
    if (offset == layout_.clock) return clock_;
    // The chip alone drives SO, so a level the program wrote to that bit is masked out before the
    // line is merged in.
    return (data_ & ~kSo) | (flash_->So() ? kSo : 0);
}

void SerialFlashPins::Write(uint64_t offset, uint32_t value) {
    if (offset != layout_.clock) {
        data_ = value;
        return;
    }
    // Edges come from the difference to the last value, so writing the same value again clocks
    // nothing.
    const uint32_t changed = clock_ ^ value;
    clock_ = value;
    // A write that moves chip select and the clock together: the clock edge lies inside the frame.
    if ((changed & kCs) != 0 && (value & kCs) == 0) flash_->SetChipSelect(false);
    if ((changed & kSck) != 0) {
        if ((value & kSck) != 0) {
            flash_->RaiseClock((data_ & kSi) != 0);
        } else {
            flash_->LowerClock();
        }
    }
    if ((changed & kCs) != 0 && (value & kCs) != 0) flash_->SetChipSelect(true);
}

FlswRegisters::FlswRegisters(std::shared_ptr<SerialFlash> flash, Layout layout, FlswTimings timings, FlswFaults faults)
    : flash_(std::move(flash)), layout_(layout), timings_(timings), faults_(faults) {}

uint32_t FlswRegisters::Read(uint64_t offset) {
    if (offset == layout_.counter) return counter_;
    if (offset == layout_.control) {
        const bool busy = (faults_.neverDone && commanded_) || flash_->Busy();
        return control_ | (accepted_ ? kAccepted : 0) | (busy ? kBusy : kDone) | (failed_ ? kError : 0);
    }
    if (burst_ != Burst::kRead || left_ == 0) return 0;
    const uint32_t count = std::min<uint32_t>(4, left_);
    std::array<uint8_t, 4> bytes{};
    // A refused read marks the error but still uses up its bytes, so the burst ends after the same
    // number of accesses.
    if (!flash_->ReadBytes(address_, std::span<uint8_t>(bytes).first(count))) failed_ = true;
    address_ += count;
    left_ -= count;
    return le::Read32Or(bytes, 0, 0);
}

void FlswRegisters::Write(uint64_t offset, uint32_t value) {
    if (offset == layout_.counter) {
        counter_ = value & kCounterMask;
    } else if (offset == layout_.control) {
        control_ = value & (kAddressMask | 0xFu << kOpcodeShift);
        commanded_ = true;
        // A new command ends the running burst, even when it is rejected or out of range.
        burst_ = Burst::kNone;
        accepted_ = !faults_.rejectCommands;
        if (!accepted_) return;
        const uint64_t address = value & kAddressMask;
        const uint32_t opcode = value >> kOpcodeShift & 0xF;
        const bool inside = address < flash_->Bytes().size();
        failed_ = !inside;
        if (!inside) return;
        switch (opcode) {
            case 0:
            case 1:
                burst_ = opcode == 0 ? Burst::kRead : Burst::kWrite;
                address_ = address;
                left_ = counter_;
                return;
            case 2:
                failed_ = !flash_->EraseBlock(address, kSectorBytes, timings_.sectorNs);
                return;
            case 3:
                failed_ = !flash_->EraseAll(flash_->Timings().chipEraseNs);
                return;
            default:
                failed_ = true;
                return;
        }
    } else if (burst_ == Burst::kWrite && left_ != 0) {
        const uint32_t count = std::min<uint32_t>(4, left_);
        std::array<uint8_t, 4> bytes{};
        le::Write32(bytes, 0, value);
        if (!flash_->ProgramBytes(address_, std::span<const uint8_t>(bytes).first(count), timings_.wordNs)) {
            failed_ = true;
        }
        address_ += count;
        left_ -= count;
    }
}

}  // namespace sim
