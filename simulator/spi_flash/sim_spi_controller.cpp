/*
 * Emulates a block of flash controller registers byte by byte and runs the flash cycles started
 * through it. Each bus access first settles a cycle whose time has passed, then reads or stores
 * its bytes; a write with the go bit starts the cycle once its bytes are stored. The cycle works
 * on the flash at once, and only its status bits wait until the virtual clock reaches its end. No
 * timer runs: reads of the status move the clock, and the next access shows the result. Flash
 * content must be in place before a controller is built over it.
 */
#include "simulator/spi_flash/sim_spi_controller.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "common/little_endian.h"

namespace sim {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kClearableBits = kSpiDone | kSpiCycleError | kSpiAccessError;
constexpr uint32_t kAddressMask = 0x07FFFFFF;
constexpr unsigned kPermissionRegions = 8;   // one bit per region in each byte of the permission register
constexpr unsigned kSharedRegionsFrom = 12;  // with more regions, these lie on the protected ranges

std::string CycleName(uint32_t type) {
    switch (type) {
        case kSpiCycleRead:
            return "read";
        case kSpiCycleWrite:
            return "write";
        case kSpiCycleErase4k:
            return "erase_4k";
        case kSpiCycleErase64k:
            return "erase_64k";
        case kSpiCycleReadId:
            return "read_id";
        default:
            return "type_" + std::to_string(type);
    }
}

// Whether [start, end) meets the register's span, base × 4 KB up to (limit + 1) × 4 KB.
bool Meets(uint32_t reg, uint64_t start, uint64_t end) {
    // Bits 15 and 31 are masked off, as they are the protect bits in a range register. 0x00010001
    // spans 0x1000 up to 0x2000, so an 8-byte access at 0xFF8 misses it and one at 0xFFC meets it.
    const uint64_t base = uint64_t{reg & 0x7FFF} * 4096;
    const uint64_t limit = (uint64_t{reg >> 16 & 0x7FFF} + 1) * 4096;
    return start < limit && base < end;
}

// An unused region register holds a base above its limit (0x00007FFF: base 0x7FFF, limit 0), while
// a register of 0 still names the first 4 KB.
bool Exists(uint32_t reg) {
    return (reg >> 16 & 0x7FFF) >= (reg & 0x7FFF);
}

}  // namespace

std::vector<uint32_t> SpiRegionRegisters(const SpiControllerOptions& options) {
    std::vector<uint32_t> registers = RegionRegisters(options.regions, options.regionCount);
    for (unsigned i = kSharedRegionsFrom; i < options.regionCount; ++i) {
        const auto& range = options.protectedRanges[i - kSharedRegionsFrom];
        if (!range) continue;
        const bool listed = std::any_of(options.regions.begin(), options.regions.end(),
                                        [i](const FlashRegion& region) { return region.index == i; });
        if (listed) {
            throw std::invalid_argument("region " + std::to_string(i) + " and protected range " +
                                        std::to_string(i - kSharedRegionsFrom) + " are one register");
        }
        registers[i] = *range;
    }
    return registers;
}

SpiController::SpiController(Machine& machine, std::shared_ptr<FlashChip> flash, SpiControllerOptions options)
    : machine_(machine), flash_(std::move(flash)), regionCount_(options.regionCount) {
    const std::vector<uint32_t> regions = SpiRegionRegisters(options);
    std::span<uint8_t> bytes(bytes_);
    // The ranges go in before the regions because region 12 is at 0x54 + 48 = 0x84, the register
    // of range 0. In the other order an unset range would store 0 over a region listed there.
    for (unsigned r = 0; r < kSpiProtectedRanges; ++r) {
        le::Write32(bytes, kSpiProtectedRange0 + 4 * r, options.protectedRanges[r].value_or(0));
    }
    for (size_t i = 0; i < regions.size(); ++i) le::Write32(bytes, kSpiRegion0 + 4 * i, regions[i]);
    le::Write32(bytes, kSpiPermissions, options.permissions);
    le::Write32(bytes, kSpiOpcodeType, options.opcodeType);
    std::copy(options.opcodes.begin(), options.opcodes.end(), bytes_.begin() + kSpiOpcodeMenu);
    le::Write32(bytes, kSpiLowerVscc, options.lowerVscc);
    le::Write32(bytes, kSpiUpperVscc, options.upperVscc);
    // Signature bytes written or erased later alter neither this flag, nor the status bit made
    // from it, nor the permission check in Denied.
    descriptorValid_ = options.descriptorValid.value_or(le::Read32(flash_->Bytes(), kFlashDescriptorOffset) ==
                                                        kFlashDescriptorSignature);
    fixedStatus_ = (options.saf ? kSpiSaf : 0) | (options.jumperInstalled ? 0 : kSpiJumperNotInstalled) |
                   (descriptorValid_ ? kSpiDescriptorValid : 0) | (options.lockDown ? kSpiLockDown : 0);
}

void SpiController::SetFaults(SpiFaults faults) {
    faults_ = faults;
    // An empty optional does not equal 0u, so this needs an explicit 0. Settle leaves an endless
    // cycle alone and Go returns while one is set, so no cycle starts on this controller again.
    if (faults_.busyForEver == 0u && !running_) running_ = Running{.endNs = kNever};
}

uint32_t SpiController::Status() const {
    return clearable_ | (running_ ? kSpiInProgress : 0) | fixedStatus_;
}

uint32_t SpiController::Dword(uint32_t offset) const {
    if (offset == kSpiStatus)
        return Status() | uint32_t{bytes_[kSpiControlLow]} << 16 | uint32_t{bytes_[kSpiControlLow + 1]} << 24;
    return le::Read32Or(bytes_, offset, 0);
}

uint32_t SpiController::Peek(uint32_t offset) const {
    return Dword(offset & ~3u);
}

void SpiController::Settle() {
    if (!running_ || running_->endNs == kNever || machine_.Clock().MonotonicNs() < running_->endNs) return;
    clearable_ |= running_->statusAtEnd;
    // Errors without done count too: a status of only kSpiCycleError keeps each later poll costing
    // time, until the next go.
    waitingForDone_ = (running_->statusAtEnd & kSpiDone) == 0;
    running_.reset();
}

uint64_t SpiController::Read(uint64_t offset, unsigned width) {
    Settle();
    uint64_t value = 0;
    bool status = false;
    for (unsigned i = 0; i < width; ++i) {
        const uint64_t at = offset + i;
        if (at >= kSpiRegisterBlockSize) break;
        // Each byte is picked from its aligned dword, so an 8-bit read at 0x06 takes bits 23:16 of
        // the dword at 0x04.
        const uint32_t dword = Dword(static_cast<uint32_t>(at & ~3u));
        value |= uint64_t{static_cast<uint8_t>(dword >> (8 * (at & 3)))} << (8 * i);
        // Reads of the control half alone are no poll and leave the clock where it is.
        status = status || at == kSpiStatus || at == kSpiStatus + 1;
    }
    log_.push_back(
        {.write = false, .offset = offset, .width = width, .value = value, .timeNs = machine_.Clock().MonotonicNs()});
    if (status) {
        // The poll waits as the program would: to the cycle's end, or one
        // cycle time on while nothing will end.
        VirtualClock& clock = machine_.Clock();
        if (running_ && running_->endNs != kNever) {
            // The value is already taken, so this poll still reports in progress; the next access
            // settles the cycle.
            clock.AdvanceTo(running_->endNs);
        } else if (running_ || waitingForDone_) {
            clock.Advance(kCycleNs);
        }
    }
    return value;
}

void SpiController::StoreByte(uint32_t offset, uint8_t value) {
    if (offset == kSpiStatus) {
        clearable_ &= ~(value & kClearableBits);
    } else if (offset == kSpiControlLow) {
        uint32_t type = value >> 1 & 0xF;
        // Substituted as the byte is stored, so the read-back, the cycle run and its record all
        // show the same type.
        if (faults_.eraseType == SpiEraseFault::kLargeOnly && type == kSpiCycleErase4k) type = kSpiCycleErase64k;
        if (faults_.eraseType == SpiEraseFault::kUnknown && (type == kSpiCycleErase4k || type == kSpiCycleErase64k)) {
            type = kSpiCycleUnknown;
        }
        // Write has noted the go bit from the byte itself. 0x07 (erase type 3 with go) is kept as
        // 0x06, or as 0x08 under the large-only fault.
        bytes_[offset] = static_cast<uint8_t>((value & 0xE0) | type << 1);  // go reads 0
    } else if (offset == kSpiControlLow + 1 || (offset >= kSpiAddress && offset < kSpiAddress + 4) ||
               (offset >= kSpiData && offset < kSpiData + kSpiDataSize)) {
        bytes_[offset] = value;
    }
}

void SpiController::Write(uint64_t offset, unsigned width, uint64_t value) {
    Settle();
    log_.push_back(
        {.write = true, .offset = offset, .width = width, .value = value, .timeNs = machine_.Clock().MonotonicNs()});
    // Go waits for the last byte: in a dword write at 0x04 the go bit comes in the third byte and
    // the count only in the fourth.
    bool go = false;
    for (unsigned i = 0; i < width; ++i) {
        const uint64_t at = offset + i;
        if (at >= kSpiRegisterBlockSize) break;
        const auto byte = static_cast<uint8_t>(value >> (8 * i));
        go = go || (at == kSpiControlLow && (byte & 1) != 0);
        StoreByte(static_cast<uint32_t>(at), byte);
    }
    if (go) Go();
}

void SpiController::Go() {
    if (running_) return;  // the running cycle holds the controller
    const unsigned cycle = ++cycles_;
    const uint32_t type = bytes_[kSpiControlLow] >> 1 & 0xF;
    const unsigned count = (bytes_[kSpiControlLow + 1] & 0x3F) + 1u;
    const uint64_t address = Dword(kSpiAddress) & kAddressMask;
    // Old results go first, or a poll could take the last cycle's done for this one's.
    clearable_ = 0;
    waitingForDone_ = false;

    Running run{.endNs = machine_.Clock().MonotonicNs() + kCycleNs};
    std::vector<uint8_t> written;
    std::string outcome;
    // A stuck cycle, like one with a forced error, skips RunCycle and touches neither flash nor
    // window, but it is counted and recorded.
    if (faults_.busyForEver == cycle) {
        run.endNs = kNever;
        outcome = "stuck";
    } else {
        if (faults_.cycleError == cycle) {
            run.statusAtEnd = kSpiCycleError;
        } else if (faults_.accessError == cycle) {
            run.statusAtEnd = kSpiAccessError;
        } else {
            run.statusAtEnd = RunCycle(type, address, count, written);
        }
        outcome = (run.statusAtEnd & kSpiAccessError) != 0  ? "access_error"
                  : (run.statusAtEnd & kSpiCycleError) != 0 ? "cycle_error"
                                                            : "done";
        // An empty optional compares unequal to any number, so without the fault done is added to
        // each cycle that ends, failed ones as well. A value of 0 withholds it from each of them.
        if (faults_.doneNever != 0u && faults_.doneNever != cycle) run.statusAtEnd |= kSpiDone;
    }
    running_ = run;
    // Recorded at go, with the address as programmed rather than the block start of an erase; data
    // is filled only by a write that passed its checks.
    machine_.GetRecord().Add({.kind = "spi_cycle",
                              .subject = CycleName(type),
                              .arguments = {std::to_string(count), outcome},
                              .data = std::move(written),
                              .value = static_cast<int64_t>(address),
                              .timeNs = machine_.Clock().MonotonicNs()});
}

// For reads, writes and erases the order is fixed: bounds, then permission, then work. An access
// that fails both tests thus reports the cycle error, and a refused one changes nothing.
uint32_t SpiController::RunCycle(uint32_t type, uint64_t address, unsigned count, std::vector<uint8_t>& written) {
    const std::span<uint8_t> window = std::span<uint8_t>(bytes_).subspan(kSpiData, count);
    switch (type) {
        case kSpiCycleRead:
            if (!flash_->Holds(address, count)) return kSpiCycleError;
            if (Denied(address, count, false)) return kSpiAccessError;
            flash_->Read(address, window);
            return 0;
        case kSpiCycleWrite:
            if (!flash_->Holds(address, count)) return kSpiCycleError;
            if (Denied(address, count, true)) return kSpiAccessError;
            written.assign(window.begin(), window.end());
            flash_->Program(address, window);
            return 0;
        case kSpiCycleErase4k:
        case kSpiCycleErase64k: {
            const uint64_t block = type == kSpiCycleErase4k ? kFlashSmallBlock : kFlashLargeBlock;
            // 0x23456 with a 64-KB block starts at 0x20000. Both checks below cover the whole
            // block, not only the address given.
            const uint64_t start = address - address % block;
            if (!flash_->Holds(start, block)) return kSpiCycleError;
            if (Denied(start, block, true)) return kSpiAccessError;
            flash_->Erase(start, block);
            return 0;
        }
        case kSpiCycleReadId: {
            const std::vector<uint8_t> id = flash_->Identifier(address);
            if (id.empty()) return kSpiCycleError;
            std::fill(window.begin(), window.end(), 0);
            std::copy_n(id.begin(), std::min<size_t>(id.size(), count), window.begin());
            return 0;
        }
        default:
            return kSpiCycleError;
    }
}

// Protected ranges count whatever the descriptor's state; permissions only when it is valid. An
// access that spans two regions needs the permission bit of both, and one outside the listed
// regions needs none.
bool SpiController::Denied(uint64_t address, uint64_t length, bool write) const {
    const uint64_t end = address + length;
    const uint32_t protect = write ? kSpiProtectWrite : kSpiProtectRead;
    for (unsigned r = 0; r < kSpiProtectedRanges; ++r) {
        const uint32_t range = Dword(kSpiProtectedRange0 + 4 * r);
        if ((range & protect) != 0 && Meets(range, address, end)) return true;
    }
    if (!descriptorValid_) return false;
    // 0x0BFB splits into read byte 0xFB and write byte 0x0B; both have bit 2 clear, so region 2
    // can be neither read nor written.
    const uint32_t allowed = Dword(kSpiPermissions) >> (write ? 8 : 0) & 0xFF;
    for (unsigned i = 0; i < std::min(regionCount_, kPermissionRegions); ++i) {
        const uint32_t region = Dword(kSpiRegion0 + 4 * i);
        if (Exists(region) && Meets(region, address, end) && (allowed >> i & 1) == 0) return true;
    }
    return false;
}

std::shared_ptr<SpiController> MakeSpiController(Machine& machine, std::vector<FlashComponent> components,
                                                 const FlashImageForm& form, const SpiControllerOptions& options) {
    auto flash = std::make_shared<FlashChip>(std::move(components));
    // Must come before the controller is made, whose constructor looks for the signature. Both
    // take the region values from the same options, so the descriptor and the registers agree.
    BuildFlashImage(*flash, form, SpiRegionRegisters(options));
    return std::make_shared<SpiController>(machine, std::move(flash), options);
}

std::shared_ptr<PciFunction> InstallSpiFunction(Machine& machine, std::shared_ptr<SpiController> controller,
                                                uint32_t barAddress, uint16_t vendorId, uint16_t deviceId) {
    auto function = std::make_shared<PciFunction>(kSpiPciAddress, vendorId, deviceId);
    function->SetClass(0x0C, 0x80);  // serial bus controller, other
    function->SetBar(0, {.kind = PciBarKind::kMemory32, .address = barAddress, .size = kSpiRegisterBlockSize});
    function->SetWord(kPciCommandOffset, kPciCommandMemorySpace);
    // The BAR and the command word are set first, as binding also installs the function in the
    // machine.
    BindSpiController(machine, function, std::move(controller));
    return function;
}

void BindSpiController(Machine& machine, const std::shared_ptr<PciFunction>& function,
                       std::shared_ptr<SpiController> controller) {
    function->BindRegisters(0, std::move(controller));
    // Installing (again) puts the block into this machine's memory, whichever machine is current.
    InstallPciFunction(machine, function);
}

}  // namespace sim
