/*
 * Cuts each access into per-register pieces and answers each piece from an attached part, else a
 * script, else the stored value. Writes always reach the stored value, then the part if there is
 * one; the whole access is afterwards kept in `writes_` and in the current machine's record.
 * ConnectParts lays the parts' registers over fixed offsets, so from then on reads there bypass
 * scripts and stored values. The closing registrar offers Build to the model registry, which turns
 * the "registers" option into SetRegister and ScriptRegister calls.
 */
#include "simulator/adapters/generic/sim_generic_adapter.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "common/little_endian.h"
#include "simulator/adapters/parts/sim_eeprom_part.h"
#include "simulator/adapters/parts/sim_otp_part.h"
#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_values.h"

namespace sim {

namespace {

constexpr uint64_t kRegisterSize = 4;

// Rounds down by masking, so the register size has to stay a power of two: 0x0B gives 0x08.
uint64_t RegisterOf(uint64_t offset) {
    return offset & ~(kRegisterSize - 1);
}

// Calls `each(register, first byte in it, bytes in it, place in the access)`
// for every register an access of `width` bytes at `offset` covers.
template <typename Each>
void ForEachRegister(uint64_t offset, unsigned width, Each each) {
    unsigned done = 0;
    while (done < width) {
        const uint64_t at = offset + done;
        const auto byte = static_cast<unsigned>(at - RegisterOf(at));
        // A piece ends at the register's end or the access's end, whichever is nearer. Four bytes
        // at 0x0A become (0x08, 2, 2, 0) and then (0x0C, 0, 2, 2).
        const unsigned count = std::min<unsigned>(width - done, static_cast<unsigned>(kRegisterSize) - byte);
        each(RegisterOf(at), byte, count, done);
        done += count;
    }
}

// Two bytes from byte 2 give 0xFFFF0000. Callers keep byte + count within 4, so no mask bit is
// lost in the narrowing.
uint32_t ByteMask(unsigned byte, unsigned count) {
    const uint64_t bits = count >= 4 ? 0xFFFFFFFFULL : (1ULL << 8 * count) - 1;
    return static_cast<uint32_t>(bits << 8 * byte);
}

}  // namespace

uint32_t GenericAdapter::Visible(uint64_t offset, bool advance) {
    // Parts come first and are read for partial pieces too; `advance` concerns scripts alone.
    if (const auto part = partRegisters_.find(offset); part != partRegisters_.end()) return part->second->Read(offset);
    const auto found = registers_.find(offset);
    if (found == registers_.end()) return 0;
    Register& reg = found->second;
    if (reg.script.empty()) return reg.value;
    const uint32_t value = reg.script[reg.next];
    // Stopping at the last index makes the last value repeat and keeps `next` a valid index.
    if (advance && reg.next + 1 < reg.script.size()) ++reg.next;
    return value;
}

uint64_t GenericAdapter::Read(uint64_t offset, unsigned width) {
    uint64_t result = 0;
    ForEachRegister(offset, width, [&](uint64_t reg, unsigned byte, unsigned count, unsigned place) {
        const uint32_t value = Visible(reg, byte + count == kRegisterSize);
        // The piece is widened before the second shift because `place` reaches 7 in an 8-byte
        // read. Two bytes at 0x0B take the top byte of 0x08 as the low byte and the bottom byte of
        // 0x0C as the high one.
        result |= uint64_t{(value & ByteMask(byte, count)) >> 8 * byte} << 8 * place;
    });
    return result;
}

void GenericAdapter::Write(uint64_t offset, unsigned width, uint64_t value) {
    ForEachRegister(offset, width, [&](uint64_t reg, unsigned byte, unsigned count, unsigned place) {
        const uint32_t mask = ByteMask(byte, count);
        // Brings the piece's bytes to their position in the register; the mask below drops
        // neighbouring bytes. Writing 0x12345678 at 0x0A gives 0x56780000 for register 0x08 and
        // 0x1234 for 0x0C.
        const auto part = static_cast<uint32_t>(value >> 8 * place << 8 * byte);
        uint32_t& stored = registers_[reg].value;
        stored = (stored & ~mask) | (part & mask);
        if (const auto front = partRegisters_.find(reg); front != partRegisters_.end()) {
            // The part gets the whole merged register, so a narrow write also hands it the bytes
            // earlier writes stored there.
            front->second->Write(reg, stored);
        }
    });
    // Width 8 is apart because shifting a 64-bit value by 64 is undefined.
    const uint64_t kept = width >= 8 ? value : value & ((1ULL << 8 * width) - 1);
    writes_.push_back({.offset = offset, .width = width, .value = kept});
    std::vector<uint8_t> data;
    le::Append64(data, kept);
    // The low bytes come first, so cutting the tail leaves exactly the bytes of the access.
    data.resize(width);
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "adapter_register_write",
                             .subject = address_.Text(),
                             .data = std::move(data),
                             .value = static_cast<int64_t>(offset),
                             .timeNs = machine.Clock().MonotonicNs()});
}

void GenericAdapter::SetRegister(uint64_t offset, uint32_t value) {
    registers_[RegisterOf(offset)].value = value;
}

void GenericAdapter::ScriptRegister(uint64_t offset, std::vector<uint32_t> values) {
    Register& reg = registers_[RegisterOf(offset)];
    reg.script = std::move(values);
    // The rewind is needed because the old position may lie past the end of a shorter list.
    reg.next = 0;
}

void GenericAdapter::AttachPartRegisters(std::shared_ptr<PartRegisters> front) {
    // All offsets of a front share one object; a later front takes over registers an earlier one
    // held.
    for (const uint64_t offset : front->Offsets()) partRegisters_[RegisterOf(offset)] = front;
}

void GenericAdapter::ConnectParts(const AdapterParts& parts) {
    if (parts.eeprom != nullptr) {
        AttachPartRegisters(std::make_shared<EepromRegisters>(
            parts.eeprom, EepromRegisters::Layout{.index = kEepromIndex, .data = kEepromData, .led = kLed}));
    }
    // One chip gets two fronts, its pins and the FLSW registers, and both act on the same object.
    // The parallel flash is not wired here, since its loader binds it to a BAR itself.
    if (parts.serialFlash != nullptr) {
        AttachPartRegisters(std::make_shared<SerialFlashPins>(
            parts.serialFlash, SerialFlashPins::Layout{.clock = kSerialClock, .data = kSerialData}));
        const FlswRegisters::Layout flsw{.control = kFlswControl, .data = kFlswData, .counter = kFlswCounter};
        AttachPartRegisters(
            std::make_shared<FlswRegisters>(parts.serialFlash, flsw, parts.flswTimings, parts.flswFaults));
    }
    if (parts.otp != nullptr) {
        const OtpRegisters::Layout otp{.unitIndex = kOtpUnitIndex,
                                       .unitData = kOtpUnitData,
                                       .lockIndex = kOtpLockIndex,
                                       .lockBit = kOtpLockBit,
                                       .shadowIndex = kOtpShadowIndex,
                                       .shadowData = kOtpShadowData};
        AttachPartRegisters(std::make_shared<OtpRegisters>(parts.otp, otp));
    }
}

// Looks past scripts and parts, so it can differ from what Read answers.
uint32_t GenericAdapter::Stored(uint64_t offset) const {
    const auto found = registers_.find(RegisterOf(offset));
    return found == registers_.end() ? 0 : found->second.value;
}

namespace {

using description::json;
using description::Malformed;
using description::Number;
using description::ObjectKeys;

constexpr std::string_view kOptionKeyList[] = {"registers"};
constexpr ObjectKeys kOptionKeys{"model_options", kOptionKeyList};

uint32_t RegisterValue(const json& value, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (number > std::numeric_limits<uint32_t>::max()) Malformed(where, "a register holds 32 bits");
    return static_cast<uint32_t>(number);
}

std::shared_ptr<RegisterBlock> Build(const AdapterBinding& binding, const json& options, const std::string& where) {
    description::OnlyKeys(options, kOptionKeys, where);
    auto adapter = std::make_shared<GenericAdapter>(binding.address);
    if (!options.contains("registers")) return adapter;
    const std::string at = where + ".registers";
    if (!options["registers"].is_object()) Malformed(at, "expected an object of offsets");
    for (const auto& [key, value] : options["registers"].items()) {
        const std::string here = at + "." + key;
        const uint64_t offset = Number(json(key), here);
        // Testing `offset >= barSize` first keeps the subtraction from wrapping. A BAR of 0x1000
        // bytes has its last register at 0xFFC.
        if (offset % kRegisterSize != 0 || offset >= binding.barSize || binding.barSize - offset < kRegisterSize) {
            Malformed(here, "a register lies at a multiple of 4 inside the BAR");
        }
        if (!value.is_array()) {
            adapter->SetRegister(offset, RegisterValue(value, here));
            continue;
        }
        // An empty list would end a script in ScriptRegister rather than start one, so it is
        // refused here.
        if (value.empty()) Malformed(here, "a script needs a value");
        std::vector<uint32_t> values;
        for (const json& each : value) values.push_back(RegisterValue(each, here));
        adapter->ScriptRegister(offset, std::move(values));
    }
    return adapter;
}

constexpr const ObjectKeys* kObjects[] = {&kOptionKeys};

const AdapterModelRegistrar kModel({.name = GenericAdapter::kModelName,
                                    .build = Build,
                                    .doc = "simulator/adapters/generic/README.md",
                                    .objects = kObjects});

}  // namespace

}  // namespace sim
