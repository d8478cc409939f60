/*
 * Models flash registers behind the flash window path and builds the part from its JSON
 * description. Two engines work on one flash array and share the address and data registers: one
 * takes its cycle kind from the control half of kHsfsts, the other runs opcodes from a menu
 * through kSsfsts. A start changes the array and the data register at once, records the cycle and
 * notes an end time. Nothing runs in the background: later status reads, status writes and starts
 * compare the clock with that time and latch the result. Described faults and foreign cycles
 * change how a cycle ends or whether it starts.
 */
#include "simulator/adapters/gbe/sim_gbe_flash_window.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

// Status bits that software clears by writing 1 to them; WriteField leaves the rest of the low
// half alone.
constexpr uint16_t kHsfstsWriteToClear = kHsfstsDone | kHsfstsError | kHsfstsAccessError;
// Thirteen bits, used both to cut the sector numbers in kGfpreg and as the loader's upper limit
// for them.
constexpr uint32_t kSectorField = 0x1FFF;
// The low half of kHsfsts is status and the high half control, so a write to the control half
// alone must not clear status.
constexpr uint32_t kWordLanes = 0xFFFF;

// `lanes` is a mask of the bits really written: old 0x11223344, value 0xAABBCCDD and lanes 0xFFFF
// give 0x1122CCDD.
uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

// The `match`-th cycle an entry matches takes its fault.
template <typename Fault>
bool Holds(const Fault& fault, uint64_t match) {
    // Matches count from 1. With skip 2 and count 1 the third match alone takes the fault: 3 > 2
    // and 3 - 2 <= 1, while the fourth gives 2. The first test also keeps the subtraction from
    // wrapping below zero.
    return match > fault.skip && (fault.forever || match - fault.skip <= fault.count);
}

}  // namespace

// The names go into the machine's record as arguments, so changing one changes what readers of the
// record see.
const char* FlashCycleName(FlashCycleKind kind) {
    switch (kind) {
        case FlashCycleKind::kRead:
            return "read";
        case FlashCycleKind::kReserved:
            return "reserved";
        case FlashCycleKind::kWrite:
            return "write";
        case FlashCycleKind::kErase:
            return "erase";
    }
    return "read";
}

// kNone has an empty name; both start methods leave the argument out in that case.
const char* FlashFaultName(FlashFaultKind kind) {
    switch (kind) {
        case FlashFaultKind::kNone:
            return "";
        case FlashFaultKind::kError:
            return "error";
        case FlashFaultKind::kHang:
            return "hang";
        case FlashFaultKind::kUnprogrammed:
            return "unprogrammed";
        case FlashFaultKind::kAccessError:
            return "access_error";
    }
    return "";
}

// The counters are sized from setup_ because `setup` has been moved from by then. Members are
// initialised in the order of their declaration, so setup_ has to be declared ahead of the two
// counters.
FlashWindowPart::FlashWindowPart(FlashWindowSetup setup, uint64_t startNs)
    : setup_(std::move(setup)),
      startNs_(startNs),
      faultMatches_(setup_.faults.size(), 0),
      softwareFaultMatches_(setup_.softwareFaults.size(), 0) {}

std::vector<Part::Field> FlashWindowPart::Fields() const {
    // All eight registers are claimed in full width, and on the flash window path alone.
    return {{kGfpreg, 0xFFFFFFFF, Path::kFlashWindow},          {kHsfsts, 0xFFFFFFFF, Path::kFlashWindow},
            {kFlashLinearAddr, 0xFFFFFFFF, Path::kFlashWindow}, {kFlashData, 0xFFFFFFFF, Path::kFlashWindow},
            {kSsfsts, 0xFFFFFFFF, Path::kFlashWindow},          {kPrefixOpcodes, 0xFFFFFFFF, Path::kFlashWindow},
            {kOpcodeMenuLow, 0xFFFFFFFF, Path::kFlashWindow},   {kOpcodeMenuHigh, 0xFFFFFFFF, Path::kFlashWindow}};
}

// Tells whether a described foreign cycle is under way, with times counted from the part's
// creation. The span is half open: from 100 to 200 it is busy at 100 and 199 and free at 200.
// Without an end it lasts for good.
bool FlashWindowPart::ForeignBusy(uint64_t nowNs) const {
    const uint64_t elapsed = nowNs - startNs_;
    return std::any_of(setup_.foreign.begin(), setup_.foreign.end(), [&](const ForeignCycle& cycle) {
        return elapsed >= cycle.fromNs && (!cycle.untilNs || elapsed < *cycle.untilNs);
    });
}

// Ends the own cycle once its time is up, latching how it ended.
uint16_t FlashWindowPart::Status(uint64_t nowNs) {
    // A hanging cycle never passes this test, so it stays in progress and Start keeps refusing new
    // cycles.
    if (running_ && running_->fault != FlashFaultKind::kHang && nowNs >= running_->endNs) {
        // Every cycle that ends sets done, a failed one too. kUnprogrammed sets nothing more, so
        // its status looks like success.
        latched_ |= kHsfstsDone;
        if (running_->fault == FlashFaultKind::kError) latched_ |= kHsfstsError;
        if (running_->fault == FlashFaultKind::kAccessError) latched_ |= kHsfstsError | kHsfstsAccessError;
        running_.reset();
    }
    uint16_t status = latched_ | static_cast<uint16_t>((setup_.eraseSize & 3) << kHsfstsEraseSizeShift);
    // A foreign cycle shows as in progress but leaves no done bit behind, since just the own cycle
    // is latched.
    if (running_ || ForeignBusy(nowNs)) status |= kHsfstsInProgress;
    if (setup_.descriptorValid) status |= kHsfstsDescriptorValid;
    return status;
}

uint32_t FlashWindowPart::ReadField(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kGfpreg:
            // The first sector sits in the low half and the last in the high half: 1 and 3 read as
            // 0x00030001.
            return (setup_.firstSector & kSectorField) | (setup_.lastSector & kSectorField) << 16;
        case kHsfsts:
            // Reading has an effect: Status may end the running cycle and latch its result. The
            // control half never shows the go bit, as WriteField strips it.
            return Status(nowNs) | uint32_t{control_} << 16;
        case kFlashLinearAddr:
            return address_;
        case kFlashData:
            return data_;
        case kSsfsts:
            // Status is the low byte here and control starts at bit 8, unlike kHsfsts, where it
            // starts at bit 16.
            return SoftwareStatus(nowNs) | softwareControl_ << 8;
        case kPrefixOpcodes:
            return prefixAndTypes_;
        case kOpcodeMenuLow:
            return menuLow_;
        case kOpcodeMenuHigh:
            return menuHigh_;
        default:
            return 0;
    }
}

void FlashWindowPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    switch (reg) {
        case kHsfsts: {
            if ((lanes & kWordLanes) != 0) {
                // A cycle whose time is up must be latched before the bits are cleared. Otherwise
                // a write at 600 ns to a cycle that ended at 500 ns would clear nothing, and done
                // would turn up at the next read.
                Status(nowNs);
                latched_ &= static_cast<uint16_t>(~(value & lanes & kHsfstsWriteToClear));
            }
            const auto controlLanes = static_cast<uint16_t>(lanes >> 16);
            const auto control = static_cast<uint16_t>(value >> 16);
            // The control is stored before the start because Start takes the kind and the count
            // from control_. The go bit is dropped, so it reads back as 0.
            control_ = static_cast<uint16_t>(Merge(control_, control, controlLanes) & ~kHsflctlGo);
            // Go counts only if its lane was written. The status bits of the same write are
            // cleared by now, so one 32-bit write can clear the old result and start the next
            // cycle.
            if ((control & controlLanes & kHsflctlGo) != 0) Start(nowNs);
            break;
        }
        case kFlashLinearAddr:
            // Changing the address or the data while a cycle runs does not disturb it, as its work
            // was done at the start.
            address_ = Merge(address_, value, lanes);
            break;
        case kFlashData:
            data_ = Merge(data_, value, lanes);
            break;
        case kSsfsts: {
            if ((lanes & 0xFF) != 0) {
                // As with kHsfsts, a finished cycle is latched first so that this write can clear
                // its result.
                SoftwareStatus(nowNs);
                softwareLatched_ &= static_cast<uint8_t>(~(value & (kSsfstsDone | kSsfstsError)));
            }
            const uint32_t controlLanes = lanes >> 8;
            const uint32_t control = value >> 8;
            // Control is the upper 24 bits of the register, and it has to be in place before
            // StartSoftware reads the menu index and the count from it.
            softwareControl_ = Merge(softwareControl_, control, controlLanes) & ~kSsfctlGo;
            if ((control & controlLanes & kSsfctlGo) != 0) StartSoftware(nowNs);
            break;
        }
        case kPrefixOpcodes:
            // The prefix opcodes and types are just stored for reading back; StartSoftware goes by
            // the opcode's value.
            prefixAndTypes_ = Merge(prefixAndTypes_, value, lanes);
            break;
        case kOpcodeMenuLow:
            menuLow_ = Merge(menuLow_, value, lanes);
            break;
        case kOpcodeMenuHigh:
            menuHigh_ = Merge(menuHigh_, value, lanes);
            break;
        // kGfpreg ends up here too: its sectors come from the description and a write changes
        // nothing.
        default:
            break;
    }
}

// Picks the fault for a cycle on the bytes from `first` on. The first entry in the list that holds
// wins, but later matching entries are counted as well. Two entries of count 1 that match the same
// cycle are therefore both used up by it, and the next cycle runs clean.
FlashFaultKind FlashWindowPart::FaultFor(FlashCycleKind kind, uint64_t first, uint64_t bytes) {
    FlashFaultKind chosen = FlashFaultKind::kNone;
    for (size_t i = 0; i < setup_.faults.size(); ++i) {
        const FlashFault& fault = setup_.faults[i];
        if (fault.kind && *fault.kind != kind) continue;
        // The address is compared by its distance from `first`, so no end address has to be
        // computed that could overflow.
        if (fault.address && (*fault.address < first || *fault.address - first >= bytes)) continue;
        // The increment must stay left of the &&, or an entry would stop counting once another had
        // been chosen.
        if (Holds(fault, ++faultMatches_[i]) && chosen == FlashFaultKind::kNone) chosen = fault.fault;
    }
    return chosen;
}

// Runs one cycle from control_, address_ and data_. Its effect on the flash happens here; just the
// status waits for the end time. A start while the own or a foreign cycle is busy is dropped
// without a record or an error bit.
void FlashWindowPart::Start(uint64_t nowNs) {
    // Ends a cycle whose time is already up, which would otherwise still count as running and
    // block this start.
    Status(nowNs);
    if (running_ || ForeignBusy(nowNs)) return;
    // The shift binds tighter than the &, so this takes two bits, which cover the four kinds.
    const auto kind = static_cast<FlashCycleKind>(control_ >> kHsflctlCycleShift & 3);
    const uint64_t size = setup_.flash.size();
    FlashCycle cycle{.kind = kind, .address = address_, .startNs = nowNs};
    uint64_t durationNs = kind == FlashCycleKind::kWrite ? setup_.writeNs : setup_.readNs;
    if (kind == FlashCycleKind::kErase) {
        cycle.bytes = EraseBlockBytes(setup_.eraseSize);
        // Rounds down to the start of the block, which needs a power of two as block size: 0x1234
        // in a 4096-byte block becomes 0x1000.
        cycle.address = address_ & ~uint64_t{cycle.bytes - 1};
        // eraseNs is the time for 4096 bytes, scaled here to the block. Quotient and remainder are
        // scaled apart to keep the products small without losing the remainder: 5000 ns for 64 KiB
        // gives 1 * 65536 + 904 * 65536 / 4096 = 80000.
        durationNs = setup_.eraseNs / kFlashSectorBytes * cycle.bytes +
                     setup_.eraseNs % kFlashSectorBytes * cycle.bytes / kFlashSectorBytes;
    } else {
        // The field holds the count less one: 0 moves one byte, 3 moves four.
        cycle.bytes = (control_ >> kHsflctlCountShift & 3) + 1u;
    }
    // An erase needs just the first byte of its block inside the flash, as the fill below is cut
    // at the end. A read or write needs all its bytes inside: four bytes at size - 2 are refused.
    const uint64_t coveredEnd = kind == FlashCycleKind::kErase ? cycle.address + 1 : cycle.address + cycle.bytes;
    // The order sets the priority. Reserved and out-of-range cycles fail by themselves and never
    // reach FaultFor, so they use up no entry's matches.
    if (kind == FlashCycleKind::kReserved) {
        cycle.fault = FlashFaultKind::kError;
    } else if (coveredEnd > size) {
        cycle.fault = FlashFaultKind::kAccessError;
    } else {
        cycle.fault = FaultFor(kind, cycle.address, cycle.bytes);
    }
    const bool acts = cycle.fault == FlashFaultKind::kNone;
    const std::span<uint8_t> flash(setup_.flash);
    switch (kind) {
        case FlashCycleKind::kRead:
            // kUnprogrammed stops writes and erases from changing the flash, but a read still
            // returns its data.
            if (acts || cycle.fault == FlashFaultKind::kUnprogrammed) {
                cycle.data.assign(flash.begin() + static_cast<ptrdiff_t>(cycle.address),
                                  flash.begin() + static_cast<ptrdiff_t>(cycle.address + cycle.bytes));
                // The register is cleared first, so a short read leaves zeros above its bytes: 11
                // 22 reads as 0x00002211. A failed read skips this and keeps the old value.
                data_ = 0;
                for (unsigned i = 0; i < cycle.bytes; ++i) data_ |= uint32_t{cycle.data[i]} << 8 * i;
            }
            break;
        case FlashCycleKind::kWrite:
            // All four bytes are appended low byte first and then cut to the count: 0x44332211
            // with a count of two leaves 11 22. This happens for a failed write too, so the record
            // shows what was asked for.
            le::Append32(cycle.data, data_);
            cycle.data.resize(cycle.bytes);
            if (acts) {
                // Programming can turn bits to 0 but not back to 1: 0x3C written over 0xF0 leaves
                // 0x30. Getting ones back takes an erase.
                for (unsigned i = 0; i < cycle.bytes; ++i) flash[cycle.address + i] &= cycle.data[i];
            }
            break;
        case FlashCycleKind::kErase:
            if (acts) {
                // The block may be larger than the flash; the fill stops at the flash's end.
                const auto end = std::min<uint64_t>(cycle.address + cycle.bytes, size);
                std::fill(flash.begin() + static_cast<ptrdiff_t>(cycle.address),
                          flash.begin() + static_cast<ptrdiff_t>(end), uint8_t{0xFF});
            }
            break;
        case FlashCycleKind::kReserved:
            break;
    }
    // A hanging cycle gets an end time as well, but Status ignores it.
    running_ = Running{.endNs = nowNs + durationNs, .fault = cycle.fault};

    // The record lists the kind, the byte count and, for a faulted cycle, the fault's name. For an
    // erase the value is the block's start and not the address written.
    std::vector<std::string> arguments{FlashCycleName(kind), std::to_string(cycle.bytes)};
    if (cycle.fault != FlashFaultKind::kNone) arguments.emplace_back(FlashFaultName(cycle.fault));
    Current().GetRecord().Add({.kind = "gbe_flash_cycle",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = cycle.data,
                               .value = static_cast<int64_t>(cycle.address),
                               .timeNs = nowNs});
    // The move comes last because the record above still needs the cycle's data and address.
    cycles_.push_back(std::move(cycle));
}

// The counterpart of Status for the opcode engine, with its own running cycle and latch. Foreign
// cycles do not show here, and a hanging cycle stays in progress.
uint8_t FlashWindowPart::SoftwareStatus(uint64_t nowNs) {
    if (softwareRunning_ && softwareRunning_->fault != FlashFaultKind::kHang && nowNs >= softwareRunning_->endNs) {
        softwareLatched_ |= kSsfstsDone;
        if (softwareRunning_->fault == FlashFaultKind::kError) softwareLatched_ |= kSsfstsError;
        softwareRunning_.reset();
    }
    return static_cast<uint8_t>(softwareLatched_ | (softwareRunning_ ? kSsfstsInProgress : 0));
}

// Works as FaultFor does, including the counting of entries that lose, but matches by opcode; an
// entry without one matches them all.
FlashFaultKind FlashWindowPart::SoftwareFaultFor(uint8_t opcode) {
    FlashFaultKind chosen = FlashFaultKind::kNone;
    for (size_t i = 0; i < setup_.softwareFaults.size(); ++i) {
        const SoftwareFault& fault = setup_.softwareFaults[i];
        if (fault.opcode && *fault.opcode != opcode) continue;
        if (Holds(fault, ++softwareFaultMatches_[i]) && chosen == FlashFaultKind::kNone) chosen = fault.fault;
    }
    return chosen;
}

// The opcodes a platform flash part knows; any other changes nothing.
void FlashWindowPart::RunOpcode(SoftwareCycle& cycle, unsigned bytes) {
    const std::span<uint8_t> flash(setup_.flash);
    const uint64_t size = flash.size();
    auto eraseBlock = [&](uint64_t block) {
        // Rounds down by division: 0x12345 with a block of 0x8000 gives 0x10000. A block that
        // starts past the flash is ignored, and one that crosses the end is cut there.
        const uint64_t first = cycle.address / block * block;
        if (first >= size) return;
        std::fill(flash.begin() + static_cast<ptrdiff_t>(first),
                  flash.begin() + static_cast<ptrdiff_t>(std::min(first + block, size)), uint8_t{0xFF});
    };
    switch (cycle.opcode) {
        // Reads do not wrap: bytes past the flash's end come back as 0xFF.
        case 0x03:
            data_ = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const uint8_t byte = cycle.address + i < size ? flash[cycle.address + i] : uint8_t{0xFF};
                cycle.data.push_back(byte);
                data_ |= uint32_t{byte} << 8 * i;
            }
            break;
        // As in a hardware write, bits can just be cleared. Bytes past the end are recorded but
        // change nothing.
        case 0x02:
            for (unsigned i = 0; i < bytes; ++i) {
                const auto byte = static_cast<uint8_t>(data_ >> 8 * i);
                cycle.data.push_back(byte);
                if (cycle.address + i < size) flash[cycle.address + i] &= byte;
            }
            break;
        case 0x90:
        case 0xAB:
        case 0x15:
        case 0x9F: {
            // With an identifier opcode described, just that one of the four answers and the
            // others read zeros; without it all four answer. Bytes beyond the identifier are zeros
            // too, and the address plays no part.
            const bool answers = !setup_.identifierOpcode || *setup_.identifierOpcode == cycle.opcode;
            data_ = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const uint8_t byte = answers && i < setup_.identifier.size() ? setup_.identifier[i] : uint8_t{0};
                cycle.data.push_back(byte);
                data_ |= uint32_t{byte} << 8 * i;
            }
            break;
        }
        // The three block erases differ in size alone: 4 KiB, 32 KiB and 64 KiB. The chip erases
        // further down ignore the address.
        case 0x20:
            eraseBlock(kFlashSectorBytes);
            break;
        case 0x52:
            eraseBlock(0x8000);
            break;
        case 0xD8:
            eraseBlock(0x10000);
            break;
        case 0x60:
        case 0xC7:
            std::fill(flash.begin(), flash.end(), uint8_t{0xFF});
            break;
        default:
            // An opcode not listed above still has its outgoing data bytes recorded, while the
            // flash and the data register stay as they are.
            for (unsigned i = 0; i < bytes; ++i) cycle.data.push_back(static_cast<uint8_t>(data_ >> 8 * i));
            break;
    }
}

// Runs one opcode from the menu. It is refused only while an opcode cycle of its own is running;
// neither a hardware cycle nor a foreign one holds it back.
void FlashWindowPart::StartSoftware(uint64_t nowNs) {
    SoftwareStatus(nowNs);
    if (softwareRunning_) return;
    // Three bits choose one of eight menu bytes, with the low register first: entry 5 is bits
    // 47:40 of the joined menu, which is the second byte of the high register.
    const unsigned entry = softwareControl_ >> kSsfctlMenuShift & 7;
    const uint64_t menu = uint64_t{menuHigh_} << 32 | menuLow_;
    // These cycles use 24 address bits, while Start takes the register whole.
    SoftwareCycle cycle{.opcode = static_cast<uint8_t>(menu >> 8 * entry), .address = address_ & 0xFFFFFF};
    const bool dataPhase = (softwareControl_ & kSsfctlDataPhase) != 0;
    // Flash data 0 holds four of the bytes; a longer count moves those.
    const unsigned bytes = dataPhase ? std::min(4u, (softwareControl_ >> kSsfctlCountShift & 0x3F) + 1u) : 0u;
    // The fault is settled before the opcode runs: under any fault RunOpcode is skipped, so flash
    // and data register stay unchanged and the record carries no data beyond the opcode.
    cycle.fault = SoftwareFaultFor(cycle.opcode);
    const bool erase = cycle.opcode == 0x20 || cycle.opcode == 0x52 || cycle.opcode == 0xD8 || cycle.opcode == 0x60 ||
                       cycle.opcode == 0xC7;
    if (cycle.fault == FlashFaultKind::kNone) RunOpcode(cycle, bytes);
    // All erase opcodes take the same eraseNs whatever their block size; the scaling in Start does
    // not apply here.
    const uint64_t durationNs = erase ? setup_.eraseNs : cycle.opcode == 0x02 ? setup_.writeNs : setup_.readNs;
    softwareRunning_ = Running{.endNs = nowNs + durationNs, .fault = cycle.fault};

    std::vector<std::string> arguments{"software", std::to_string(bytes)};
    if (cycle.fault != FlashFaultKind::kNone) arguments.emplace_back(FlashFaultName(cycle.fault));
    // The opcode is put in front of the data, and "software" takes the place of the cycle's name,
    // which tells these records from those of Start.
    std::vector<uint8_t> data{cycle.opcode};
    data.insert(data.end(), cycle.data.begin(), cycle.data.end());
    Current().GetRecord().Add({.kind = "gbe_flash_cycle",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(data),
                               .value = static_cast<int64_t>(cycle.address),
                               .timeNs = nowNs});
    softwareCycles_.push_back(std::move(cycle));
}

FlashWindowPart* FindFlashWindow(Controller& controller) {
    return FindPart<FlashWindowPart>(controller);
}

namespace {

using description::json;
using description::Malformed;
using description::Named;
using description::NumberAtMost;
using description::ObjectKeys;

// 64 MiB.
constexpr uint64_t kLargestFlash = 0x4000000;

// A new option needs its name here as well as its branch in LoadFlashWindow.
constexpr std::string_view kFlashWindowKeyList[] = {"size",
                                                    "fill",
                                                    "contents",
                                                    "first_sector",
                                                    "last_sector",
                                                    "berasesz",
                                                    "descriptor_valid",
                                                    "read_us",
                                                    "write_us",
                                                    "erase_us",
                                                    "foreign_cycles",
                                                    "faults",
                                                    "identifier",
                                                    "identifier_opcode",
                                                    "software_faults",
                                                    "descriptor"};
constexpr ObjectKeys kFlashWindowKeys{"gbe.flash_window", kFlashWindowKeyList};
constexpr std::string_view kContentsKeyList[] = {"at", "bytes", "words"};
constexpr ObjectKeys kContentsKeys{"gbe.flash_window.contents[]", kContentsKeyList};
constexpr std::string_view kForeignKeyList[] = {"from_us", "until_us", "forever"};
constexpr ObjectKeys kForeignKeys{"gbe.flash_window.foreign_cycles[]", kForeignKeyList};
constexpr std::string_view kFaultKeyList[] = {"fault", "cycle", "address", "skip", "count", "forever"};
constexpr ObjectKeys kFaultKeys{"gbe.flash_window.faults[]", kFaultKeyList};
constexpr std::string_view kSoftwareFaultKeyList[] = {"fault", "opcode", "skip", "count", "forever"};
constexpr ObjectKeys kSoftwareFaultKeys{"gbe.flash_window.software_faults[]", kSoftwareFaultKeyList};
constexpr std::string_view kDescriptorKeyList[] = {"component_section", "density"};
constexpr ObjectKeys kDescriptorKeys{"gbe.flash_window.descriptor", kDescriptorKeyList};
// FlashWindowObjects hands out this list, so a further key object has to be added here too.
constexpr const ObjectKeys* kFlashWindowObjectList[] = {&kFlashWindowKeys, &kContentsKeys,      &kForeignKeys,
                                                        &kFaultKeys,       &kSoftwareFaultKeys, &kDescriptorKeys};
// Only these two can be described for opcodes, and they are the ones SoftwareStatus treats
// specially.
constexpr Named<FlashFaultKind> kSoftwareFaultNames[] = {{"error", FlashFaultKind::kError},
                                                         {"hang", FlashFaultKind::kHang}};
constexpr uint8_t kDescriptorSignature[] = {0x5A, 0xA5, 0xF0, 0x0F};

// "access_error" is not offered: Start gives that result by itself when a cycle leaves the flash.
constexpr Named<FlashFaultKind> kFaultNames[] = {{"error", FlashFaultKind::kError},
                                                 {"hang", FlashFaultKind::kHang},
                                                 {"unprogrammed", FlashFaultKind::kUnprogrammed}};
// "reserved" is missing because a reserved cycle never reaches FaultFor, so such an entry could
// not match.
constexpr Named<FlashCycleKind> kCycleNames[] = {
    {"read", FlashCycleKind::kRead}, {"write", FlashCycleKind::kWrite}, {"erase", FlashCycleKind::kErase}};

template <typename Value, size_t N>
Value NameOf(const json& value, const Named<Value> (&table)[N], const std::string& where) {
    // A value that is not a string takes the same path as an unknown name. The dereference below
    // relies on Malformed not returning.
    const Value* found = value.is_string() ? description::FindNamed(table, value.get<std::string>()) : nullptr;
    if (found == nullptr) Malformed(where, "unknown name");
    return *found;
}

void LoadContents(const json& entry, std::vector<uint8_t>& flash, const std::string& where) {
    description::OnlyKeys(entry, kContentsKeys, where);
    if (!entry.contains("at")) Malformed(where, "needs \"at\"");
    // Comparing the two tests refuses both keys together as well as neither.
    if (entry.contains("bytes") == entry.contains("words")) Malformed(where, "needs one of \"bytes\" and \"words\"");
    // `at` may equal the flash's size, where nothing but empty contents fit.
    const uint64_t at = NumberAtMost(entry["at"], flash.size(), where + ".at");
    std::vector<uint8_t> bytes;
    if (entry.contains("bytes")) {
        if (!entry["bytes"].is_string()) Malformed(where + ".bytes", "expected hex text");
        bytes = description::HexBytes(entry["bytes"].get<std::string>(), where + ".bytes");
    } else {
        description::ForEachEntry(entry["words"], where + ".words",
                                  [&](const json& word, const std::string& here, size_t) {
                                      // Words are stored low byte first: 0x1234 becomes 34 12.
                                      le::Append16(bytes, static_cast<uint16_t>(NumberAtMost(word, 0xFFFF, here)));
                                  });
    }
    // `at` is at most the size, so the subtraction cannot wrap, which adding `at` to a length
    // would leave to be checked.
    if (bytes.size() > flash.size() - at) Malformed(where, "does not fit the flash");
    std::copy(bytes.begin(), bytes.end(), flash.begin() + static_cast<ptrdiff_t>(at));
}

ForeignCycle LoadForeign(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kForeignKeys, where);
    ForeignCycle cycle;
    if (entry.contains("from_us")) cycle.fromNs = DurationNs(entry, "from_us", where);
    const bool forever = description::Flag(entry, "forever", false, where);
    // Refuses an end time together with "forever", and also an entry that has neither.
    if (forever == entry.contains("until_us")) Malformed(where, "needs one of \"until_us\" and \"forever\"");
    if (!forever) {
        // untilNs is left empty for a cycle that lasts forever, which is how ForeignBusy
        // recognises it.
        cycle.untilNs = DurationNs(entry, "until_us", where);
        // An end equal to the start is refused, since the half-open span would then never be busy.
        if (*cycle.untilNs <= cycle.fromNs) Malformed(where + ".until_us", "after \"from_us\"");
    }
    return cycle;
}

// `skip`, `count` and `forever` of a fault entry.
template <typename Fault>
void LoadCounts(const json& entry, Fault& fault, const std::string& where) {
    if (entry.contains("skip")) fault.skip = description::Number(entry["skip"], where + ".skip");
    fault.forever = description::Flag(entry, "forever", false, where);
    // "forever": false beside a count is accepted; just a true one excludes it.
    if (fault.forever && entry.contains("count")) Malformed(where, "\"count\" and \"forever\" exclude each other");
    if (entry.contains("count")) {
        fault.count = description::Number(entry["count"], where + ".count");
        // Holds could never be true for a count of 0, so the entry would have no effect.
        if (fault.count == 0) Malformed(where + ".count", "at least 1");
    }
}

FlashFault LoadFault(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kFaultKeys, where);
    FlashFault fault;
    // Without "cycle" or "address" the optional fields stay empty, and FaultFor then matches any
    // kind or any place.
    if (entry.contains("fault")) fault.fault = NameOf(entry["fault"], kFaultNames, where + ".fault");
    if (entry.contains("cycle")) fault.kind = NameOf(entry["cycle"], kCycleNames, where + ".cycle");
    if (entry.contains("address")) fault.address = description::Number(entry["address"], where + ".address");
    LoadCounts(entry, fault, where);
    return fault;
}

SoftwareFault LoadSoftwareFault(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kSoftwareFaultKeys, where);
    SoftwareFault fault;
    if (entry.contains("fault")) fault.fault = NameOf(entry["fault"], kSoftwareFaultNames, where + ".fault");
    if (entry.contains("opcode")) {
        fault.opcode = static_cast<uint8_t>(NumberAtMost(entry["opcode"], 0xFF, where + ".opcode"));
    }
    LoadCounts(entry, fault, where);
    return fault;
}

// The signature at byte 0, the component section's address / 16 at byte 4, one component, its density byte.
void LoadDescriptor(const json& entry, std::vector<uint8_t>& flash, const std::string& where) {
    description::OnlyKeys(entry, kDescriptorKeys, where);
    // The default 3 puts the section at byte 48.
    const auto section =
        entry.contains("component_section")
            ? static_cast<uint8_t>(NumberAtMost(entry["component_section"], 0xFF, where + ".component_section"))
            : uint8_t{3};
    const auto density = entry.contains("density")
                             ? static_cast<uint8_t>(NumberAtMost(entry["density"], 7, where + ".density"))
                             : uint8_t{0};
    // Section 0 would put the density byte over the signature. The largest section, 255, lies at
    // byte 4080.
    if (section == 0 || uint64_t{section} * 16 >= flash.size())
        Malformed(where + ".component_section", "1 on, within the flash");
    std::copy(std::begin(kDescriptorSignature), std::end(kDescriptorSignature), flash.begin());
    flash[4] = section;
    flash[5] = 0;
    flash[uint64_t{section} * 16] = density;
}

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const description::ObjectKeys* const> FlashWindowObjects() {
    return kFlashWindowObjectList;
}

// Looks at the model's options as a whole, because LoadFlashWindow sees just its own object and
// cannot tell whether "flash_bar" is there.
void RequireFlashBar(const json& modelOptions, const std::string& where) {
    if (modelOptions.contains("flash_window") && !modelOptions.contains("flash_bar")) {
        Malformed(where + ".flash_window", "needs \"flash_bar\"");
    }
}

// Builds the setup from the options, leaving the setup's own defaults where a key is missing. The
// flash is sized and filled before contents and descriptor are written into it.
std::shared_ptr<Part> LoadFlashWindow(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFlashWindowKeys, where);
    FlashWindowSetup setup;
    // Without "size" the length of the setup's initial flash is kept, though its bytes are still
    // overwritten by the fill.
    uint64_t size = setup.flash.size();
    if (options.contains("size")) {
        size = NumberAtMost(options["size"], kLargestFlash, where + ".size");
        if (size == 0 || size % kFlashSectorBytes != 0) Malformed(where + ".size", "a multiple of 4096, not 0");
    }
    const auto fill = options.contains("fill")
                          ? static_cast<uint8_t>(NumberAtMost(options["fill"], 0xFF, where + ".fill"))
                          : uint8_t{0xFF};
    setup.flash.assign(size, fill);
    if (options.contains("contents")) {
        description::ForEachEntry(
            options["contents"], where + ".contents",
            [&](const json& entry, const std::string& at, size_t) { LoadContents(entry, setup.flash, at); });
    }
    if (options.contains("first_sector")) {
        setup.firstSector =
            static_cast<uint32_t>(NumberAtMost(options["first_sector"], kSectorField, where + ".first_sector"));
    }
    if (options.contains("last_sector")) {
        setup.lastSector =
            static_cast<uint32_t>(NumberAtMost(options["last_sector"], kSectorField, where + ".last_sector"));
    }
    if (options.contains("berasesz")) {
        // At most 3, as the status register has two bits for it.
        setup.eraseSize = static_cast<unsigned>(NumberAtMost(options["berasesz"], 3, where + ".berasesz"));
    }
    setup.descriptorValid = description::Flag(options, "descriptor_valid", true, where);
    if (options.contains("read_us")) setup.readNs = DurationNs(options, "read_us", where);
    if (options.contains("write_us")) setup.writeNs = DurationNs(options, "write_us", where);
    // A 64 KiB erase takes 16 times the 4 KiB one.
    if (options.contains("erase_us")) setup.eraseNs = DurationNs(options, "erase_us", where, kLongestDurationUs / 16);
    if (options.contains("foreign_cycles")) {
        description::ForEachEntry(
            options["foreign_cycles"], where + ".foreign_cycles",
            [&](const json& entry, const std::string& at, size_t) { setup.foreign.push_back(LoadForeign(entry, at)); });
    }
    if (options.contains("faults")) {
        description::ForEachEntry(
            options["faults"], where + ".faults",
            [&](const json& entry, const std::string& at, size_t) { setup.faults.push_back(LoadFault(entry, at)); });
    }
    // Comes after the contents, so the descriptor's bytes win where the two overlap.
    if (options.contains("descriptor")) LoadDescriptor(options["descriptor"], setup.flash, where + ".descriptor");
    if (options.contains("identifier")) {
        if (!options["identifier"].is_string()) Malformed(where + ".identifier", "expected hex text");
        setup.identifier = description::HexBytes(options["identifier"].get<std::string>(), where + ".identifier");
    }
    if (options.contains("identifier_opcode")) {
        setup.identifierOpcode =
            static_cast<uint8_t>(NumberAtMost(options["identifier_opcode"], 0xFF, where + ".identifier_opcode"));
    }
    if (options.contains("software_faults")) {
        description::ForEachEntry(options["software_faults"], where + ".software_faults",
                                  [&](const json& entry, const std::string& at, size_t) {
                                      setup.softwareFaults.push_back(LoadSoftwareFault(entry, at));
                                  });
    }
    // The time of loading becomes the zero point from which the foreign cycles are counted.
    return std::make_shared<FlashWindowPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
