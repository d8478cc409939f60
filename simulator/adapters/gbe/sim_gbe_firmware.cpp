/*
 * Models the firmware's side of the circuit breaker, an indirect way to reach the controller's
 * registers, together with the ULT words and the firmware valid bit. Software writes an address,
 * perhaps data, and then a command; WriteField marks it pending, and later reads of the control
 * register count down until CarryOut performs the access through the owning controller.
 * LoadFirmware builds the setup that decides how many reads that takes, or that it never happens.
 * Joined refuses a description in which another part claims the same bits.
 */
#include "simulator/adapters/gbe/sim_gbe_firmware.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_machine_impl.h"

namespace sim::gbe {

namespace {

// Selects all 32 bits, since the indirect access is of a whole register.
constexpr uint32_t kAllLanes = 0xFFFFFFFF;
// What a circuit-breaker read of an offset outside the register file answers.
constexpr uint32_t kNoRegister = 0xFFFFFFFF;

// Takes the bits selected by `lanes` from the new value and keeps the others: old 0x11223344,
// value 0xAABBCCDD and lanes 0x0000FFFF give 0x1122CCDD.
uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

// The longest result is "0x" plus 16 digits and the terminator, 19 bytes, which fits the buffer.
std::string HexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

FirmwarePart::FirmwarePart(FirmwareSetup setup) : setup_(std::move(setup)) {}

std::vector<Part::Field> FirmwarePart::Fields() const {
    std::vector<Field> fields;
    for (const uint64_t reg : {kCircuitBreakerControl, kCircuitBreakerAddress, kCircuitBreakerReadData,
                               kCircuitBreakerWriteData, kUltLow, kUltHigh}) {
        fields.push_back({reg, 0xFFFFFFFF});
    }
    // The status register is claimed only if the description gives "valid", and then for that one
    // bit, leaving its other bits to other parts.
    if (setup_.valid) fields.push_back({kFirmwareStatus, kFirmwareValid});
    return fields;
}

void FirmwarePart::Joined(Part& other) {
    for (const Field& mine : Fields()) {
        for (const Field& theirs : other.Fields()) {
            if (mine.path != theirs.path || mine.reg != theirs.reg) continue;
            // Two parts may share a register as long as their masks do not overlap; the message
            // names just the bits both want.
            if (const uint32_t both = mine.mask & theirs.mask; both != 0) {
                description::Malformed(setup_.where, "register " + HexText(mine.reg) + " bits " + HexText(both) +
                                                         " belong to another part");
            }
        }
    }
}

// The controller holding this part, found once among the machine's register windows.
Controller* FirmwarePart::Owner() {
    // A failed search is not remembered, so a call made before the controller is registered does
    // not spoil a later one.
    if (owner_ != nullptr) return owner_;
    for (const std::weak_ptr<RegisterWindow>& each : Current().State().windows) {
        const std::shared_ptr<RegisterWindow> window = each.lock();
        auto* controller = window ? dynamic_cast<Controller*>(&window->Registers()) : nullptr;
        if (controller == nullptr) continue;
        const auto& parts = controller->Parts();
        // Compared by address, so with several controllers in the machine each firmware part finds
        // its own.
        if (std::any_of(parts.begin(), parts.end(), [this](const auto& part) { return part.get() == this; })) {
            owner_ = controller;
            break;
        }
    }
    return owner_;
}

void FirmwarePart::CarryOut(uint64_t nowNs) {
    // Cleared before the access below, because the address may be that of the control register
    // itself: reading it with the command still pending would enter this function again.
    pending_ = false;
    control_ |= kCircuitBreakerDone;
    const bool write = (control_ & kCircuitBreakerCommand) == kCircuitBreakerWrite;
    Controller* owner = Owner();
    // A misaligned or too large address, or a missing owner, touches no register. The command
    // still completes and is recorded; a read then answers all ones.
    const bool inFile = address_ % Store::kRegisterSize == 0 && address_ < kMemoryBarSize && owner != nullptr;
    uint32_t value = write ? writeData_ : kNoRegister;
    if (inFile && write) owner->Registers().Write(address_, writeData_, kAllLanes, nowNs);
    if (inFile && !write) value = owner->Registers().Read(address_, kAllLanes, nowNs);
    // A write leaves the result of the last read in place.
    if (!write) readData_ = value;
    ++accesses_;
    // The record's data is the value as four little-endian bytes; its value field is the address.
    std::vector<uint8_t> data;
    le::Append32(data, value);
    Current().GetRecord().Add({.kind = "gbe_circuit_breaker",
                               .subject = Subject(),
                               .arguments = {write ? "write" : "read"},
                               .data = std::move(data),
                               .value = static_cast<int64_t>(address_),
                               .timeNs = nowNs});
}

uint32_t FirmwarePart::ReadField(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kCircuitBreakerControl:
            // Polling drives the command. With done_after_reads 2, two reads return without the
            // done bit and the third carries the access out and returns it set. Address and data
            // are taken at that moment, not when the command was written. Without a count the
            // command stays pending.
            if (pending_ && setup_.doneAfterReads) {
                if (readsLeft_ == 0) {
                    CarryOut(nowNs);
                } else {
                    --readsLeft_;
                }
            }
            return control_;
        case kCircuitBreakerAddress:
            return address_;
        case kCircuitBreakerReadData:
            return readData_;
        case kCircuitBreakerWriteData:
            return writeData_;
        case kUltLow:
            return static_cast<uint32_t>(setup_.ult);
        case kUltHigh:
            return static_cast<uint32_t>(setup_.ult >> 32);
        case kFirmwareStatus:
            return setup_.valid.value_or(false) ? kFirmwareValid : 0;
        default:
            return 0;
    }
}

void FirmwarePart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    switch (reg) {
        case kCircuitBreakerControl: {
            // The done bit is the firmware's.
            const uint32_t written = lanes & ~kCircuitBreakerDone;
            control_ = Merge(control_, value, written);
            const uint32_t command = control_ & kCircuitBreakerCommand;
            // Only a write that reaches the command bits starts an access, so changing other bytes
            // of the register does not repeat the previous command.
            if ((lanes & kCircuitBreakerCommand) != 0 &&
                (command == kCircuitBreakerRead || command == kCircuitBreakerWrite)) {
                // Cleared at the start, so that a poll cannot mistake the previous command's done
                // bit for this one's.
                control_ &= ~kCircuitBreakerDone;
                pending_ = true;
                readsLeft_ = setup_.doneAfterReads.value_or(0);
            }
            break;
        }
        case kCircuitBreakerAddress:
            address_ = Merge(address_, value, lanes);
            break;
        case kCircuitBreakerWriteData:
            writeData_ = Merge(writeData_, value, lanes);
            break;
        default:
            // Read data, the ULT data and the valid bit are read only.
            break;
    }
}

// A pending command is dropped without being carried out or recorded. The setup, the access count
// and the owner found earlier are kept.
void FirmwarePart::DeviceReset(uint64_t) {
    control_ = 0;
    address_ = 0;
    readData_ = 0;
    writeData_ = 0;
    pending_ = false;
    readsLeft_ = 0;
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kFirmwareKeyList[] = {"done_after_reads", "never_done", "ult", "valid"};
constexpr ObjectKeys kFirmwareKeys{"gbe.firmware", kFirmwareKeyList};
constexpr const ObjectKeys* kObjectList[] = {&kFirmwareKeys};

}  // namespace

std::span<const description::ObjectKeys* const> FirmwareObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadFirmware(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFirmwareKeys, where);
    FirmwareSetup setup{.where = where};
    const bool never = description::Flag(options, "never_done", false, where);
    // "never_done": false beside a count is accepted; only true contradicts it.
    if (never && options.contains("done_after_reads")) {
        Malformed(where, "\"done_after_reads\" and \"never_done\" exclude each other");
    }
    if (never) {
        // An empty count is what ReadField takes as never done.
        setup.doneAfterReads.reset();
    } else if (options.contains("done_after_reads")) {
        // The limit is checked before the cast, so a large number is refused instead of being cut
        // down to a small one.
        setup.doneAfterReads = static_cast<unsigned>(NumberAtMost(
            options["done_after_reads"], std::numeric_limits<unsigned>::max(), where + ".done_after_reads"));
    }
    if (options.contains("ult")) setup.ult = description::Number(options["ult"], where + ".ult");
    // Absent and false differ: absent leaves the status register unclaimed, while false claims the
    // bit and reads it as 0.
    if (options.contains("valid")) setup.valid = description::Flag(options, "valid", false, where);
    return std::make_shared<FirmwarePart>(std::move(setup));
}

}  // namespace sim::gbe
