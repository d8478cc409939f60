/*
 * Simulates a parallel flash chip at the level of single bus reads and writes. Write splits an
 * access into bytes, and WriteByte feeds each one to the state machine of the configured command
 * set, which ends in Program or EraseAll. Those record the command, change the array at once and
 * start a busy period on the virtual clock, during which reads return status and writes are
 * ignored. In page mode, bytes are gathered first and programmed when a read or a write outside
 * the page ends the page.
 */
#include "simulator/adapters/parts/sim_parallel_flash_part.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

constexpr uint8_t kStatusDataBit = 0x80;

}  // namespace

ParallelFlashPart::ParallelFlashPart(ParallelFlashOptions options)
    : options_(std::move(options)), bytes_(options_.size, 0xFF) {
    if (options_.size <= kUnlockFirst) throw std::invalid_argument("a parallel flash holds the unlock addresses");
    // The power of two matters because page addresses are found by masking: with 256-byte pages,
    // 0x1234 belongs to page 0x1200. A size of 0 selects byte programming.
    if (options_.pageBytes != 0 && (!std::has_single_bit(options_.pageBytes) || options_.pageBytes > options_.size)) {
        throw std::invalid_argument("a page is a power of two of bytes within the flash");
    }
}

ParallelFlashPart::ParallelFlashPart(uint64_t size, uint16_t id)
    : ParallelFlashPart(ParallelFlashOptions{.size = size, .id = id}) {}

void ParallelFlashPart::SetBytes(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
        throw std::out_of_range("the bytes lie beyond the parallel flash");
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

bool ParallelFlashPart::Busy() const {
    // The part is ready again at exactly busyUntilNs_. After an operation on a part that never
    // settles, the clock no longer matters.
    return busyForever_ || Current().Clock().MonotonicNs() < busyUntilNs_;
}

void ParallelFlashPart::Start(uint8_t target, uint64_t ns) {
    // Kept for the status that Read derives from it while the part is busy.
    target_ = target;
    if (options_.neverSettles) busyForever_ = true;
    busyUntilNs_ = Current().Clock().MonotonicNs() + ns;
}

void ParallelFlashPart::Record(uint64_t offset, std::string_view kind, std::span<const uint8_t> data) const {
    Machine& machine = Current();
    machine.GetRecord().Add(Event{.kind = "parallel_flash_command",
                                  .subject = options_.owner,
                                  .arguments = {std::string(kind)},
                                  .data = {data.begin(), data.end()},
                                  .value = static_cast<int64_t>(offset),
                                  .timeNs = machine.Clock().MonotonicNs()});
}

void ParallelFlashPart::Program(uint64_t offset, std::span<const uint8_t> data, uint64_t ns, std::string_view kind) {
    Record(offset, kind, data);
    // A part that never settles never gets as far as changing its bytes.
    if (!options_.neverSettles) {
        for (size_t i = 0; i < data.size(); ++i) {
            const uint64_t at = offset + i;
            // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30. Stuck bytes and
            // addresses past the end are skipped silently, though the command is recorded in full.
            if (at < bytes_.size() && !options_.stuckBytes.contains(at)) bytes_[at] &= data[i];
        }
    }
    Start(data.empty() ? 0xFF : data.back(), ns);
}

// `offset` goes only into the record; the whole array is erased apart from stuck bytes.
void ParallelFlashPart::EraseAll(uint64_t offset, uint64_t ns, std::string_view kind) {
    Record(offset, kind, {});
    if (!options_.neverSettles) {
        for (uint64_t at = 0; at < bytes_.size(); ++at) {
            if (!options_.stuckBytes.contains(at)) bytes_[at] = 0xFF;
        }
    }
    Start(0xFF, ns);
}

void ParallelFlashPart::EndPage() {
    if (!page_) return;
    page_.reset();
    // gathered_ is never empty here, because page_ is set together with the page's first byte.
    const uint64_t first = gathered_.begin()->first;
    // Covers the lowest to the highest gathered address. Gaps hold 0xFF, which programming leaves
    // unchanged: bytes at 0x10 and 0x13 give four bytes, the middle two 0xFF.
    std::vector<uint8_t> data(gathered_.rbegin()->first - first + 1, 0xFF);
    for (const auto& [at, value] : gathered_) data[at - first] = value;
    gathered_.clear();
    Program(first, data, options_.timings.pageProgramNs, "page");
}

// Steps through the three-write unlock sequence and returns the command byte only when the third
// write also lands on kUnlockFirst. A wrong write restarts the sequence and drops an armed erase,
// so setup and erase must follow each other unbroken.
std::optional<uint8_t> ParallelFlashPart::Unlocked(uint64_t offset, uint8_t value) {
    switch (cycle_) {
        case 0:
            cycle_ = offset == kUnlockFirst && value == kUnlockFirstByte ? 1 : 0;
            if (cycle_ == 0) eraseArmed_ = false;
            return std::nullopt;
        case 1:
            cycle_ = offset == kUnlockSecond && value == kUnlockSecondByte ? 2 : 0;
            if (cycle_ == 0) eraseArmed_ = false;
            return std::nullopt;
        default:
            cycle_ = 0;
            if (offset != kUnlockFirst) {
                eraseArmed_ = false;
                return std::nullopt;
            }
            return value;
    }
}

void ParallelFlashPart::WriteJedec(uint64_t offset, uint8_t value) {
    // Checked before anything else because the byte after a program command is data, even if it
    // equals a command code.
    if (programArmed_) {
        programArmed_ = false;
        if (options_.pageBytes == 0) {
            const uint8_t data[] = {value};
            Program(offset, data, options_.timings.byteProgramNs, "program");
        } else {
            // Nothing is programmed yet; WriteByte collects further bytes of this page until
            // EndPage runs.
            page_ = offset & ~(options_.pageBytes - 1);
            gathered_[offset] = value;
        }
        return;
    }
    // Outside the third cycle this resets from any address. In the third cycle it goes through
    // Unlocked, which requires the unlock address.
    if (value == kReadArray && cycle_ != 2) {
        identifying_ = false;
        eraseArmed_ = false;
        cycle_ = 0;
        return;
    }
    const std::optional<uint8_t> command = Unlocked(offset, value);
    if (!command) return;
    // Disarmed by whichever command comes next, so a chip erase works only as the command right
    // after the setup.
    const bool armed = std::exchange(eraseArmed_, false);
    switch (*command) {
        case kIdentify:
            identifying_ = true;
            return;
        case kReadArray:
            identifying_ = false;
            return;
        case kJedecProgram:
            programArmed_ = true;
            return;
        case kJedecEraseSetup:
            eraseArmed_ = true;
            return;
        case kJedecChipErase:
            if (armed) EraseAll(kUnlockFirst, options_.timings.chipEraseNs, "chip_erase");
            return;
        default:
            return;
    }
}

void ParallelFlashPart::WriteProgramVerify(uint64_t offset, uint8_t value) {
    if (std::exchange(programPending_, false)) {
        const uint8_t data[] = {value};
        Program(offset, data, options_.timings.byteProgramNs, "program");
        return;
    }
    // The pending flag is cleared even if the write does not match, and that write is then handled
    // as a new command. Erasing takes kErase twice in a row at offset 0.
    if (std::exchange(erasePending_, false) && offset == 0 && value == kErase) {
        cycle_ = 0;
        EraseAll(0, options_.timings.twoCommandEraseNs, "two_command_erase");
        return;
    }
    // After two good unlock writes the byte is left to Unlocked, so it is not mistaken for a
    // single-write command.
    if (cycle_ != 2) {
        switch (value) {
            case kProgram:
                programPending_ = true;
                cycle_ = 0;
                return;
            case kErase:
                erasePending_ = offset == 0;
                cycle_ = 0;
                return;
            case kProgramVerify:
            case kEraseVerify:
                // The next read answers the byte, as any read does here.
                cycle_ = 0;
                return;
            case kReadArray:
                identifying_ = false;
                cycle_ = 0;
                return;
            default:
                break;
        }
    }
    const std::optional<uint8_t> command = Unlocked(offset, value);
    // An empty optional equals neither value, so an unfinished sequence changes nothing.
    if (command == kIdentify) identifying_ = true;
    if (command == kReadArray) identifying_ = false;
}

void ParallelFlashPart::WriteByte(uint64_t offset, uint8_t value) {
    if (page_) {
        if ((offset & ~(options_.pageBytes - 1)) == *page_) {
            gathered_[offset] = value;
            return;
        }
        // Programming the page usually makes the part busy, and the byte that ended the page is
        // then ignored by the check below.
        EndPage();
    }
    if (Busy()) return;
    if (options_.commands == ParallelCommandSet::kJedec) {
        WriteJedec(offset, value);
    } else {
        WriteProgramVerify(offset, value);
    }
}

uint8_t ParallelFlashPart::ReadByte(uint64_t offset) {
    // The high byte of the id is at offset 0 and the low byte at 1: 0x1234 reads as 0x12, then
    // 0x34. Other offsets still give array data.
    if (identifying_ && offset < 2) return static_cast<uint8_t>(offset == 0 ? options_.id >> 8 : options_.id);
    return offset < bytes_.size() ? bytes_[offset] : 0xFF;
}

uint64_t ParallelFlashPart::Read(uint64_t offset, unsigned width) {
    // Must come before the busy check, so that the read ending a page already sees its programming
    // status.
    EndPage();
    uint64_t value = 0;
    if (Busy()) {
        // Flips once per read whatever the width, so two reads in a row differ while the part is
        // busy.
        toggle_ ^= kToggleBit;
        // Bit 7 is the inverse of the target's: a target of 0x0F reads with it set, 0xFF with it
        // clear. The bits other than it and the toggle bit come from the target.
        const auto status =
            static_cast<uint8_t>((~target_ & kStatusDataBit) | toggle_ | (target_ & ~(kStatusDataBit | kToggleBit)));
        for (unsigned byte = 0; byte < width; ++byte) value |= uint64_t{status} << 8 * byte;
        return value;
    }
    for (unsigned byte = 0; byte < width; ++byte) value |= uint64_t{ReadByte(offset + byte)} << 8 * byte;
    return value;
}

void ParallelFlashPart::Write(uint64_t offset, unsigned width, uint64_t value) {
    // The lowest byte goes first, to the lowest offset, and each byte counts as its own command
    // cycle.
    for (unsigned byte = 0; byte < width; ++byte) WriteByte(offset + byte, static_cast<uint8_t>(value >> 8 * byte));
}

}  // namespace sim
