/*
 * Simulates a thermal chip on a bit-banged I2C bus, moving on at register accesses rather than on
 * a timer. Reads and writes first settle a clock hold that has run out; a write then turns pin
 * changes into starts, stops and clock edges. ClockEdge samples data on the rise and, on the fall,
 * hands the bit to two independent followers: WireBit, which collects what the record will show,
 * and TakeBit, which runs the chip's phases. The chip answers through pullData_, which feeds back
 * into the line level that both see.
 */
#include "simulator/adapters/gbe/sim_gbe_i2c.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kDataPins = kI2cDataOut | kI2cDataOutDisable;
constexpr uint32_t kClockPins = kI2cClockOut | kI2cClockOutDisable;
constexpr uint32_t kOutputPins = kClockPins | kDataPins;

bool IsTempRegister(uint8_t reg) {
    return std::find(kThermalTempRegisters.begin(), kThermalTempRegisters.end(), reg) != kThermalTempRegisters.end();
}

std::string ByteToken(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace

// setup_ doubles as live state: bus writes change its registers, while the no-ack count is used up
// in noAckLeft_.
I2cPart::I2cPart(I2cSetup setup) : setup_(setup), noAckLeft_(setup.noAckCount) {}

std::vector<Part::Field> I2cPart::Fields() const {
    return {{kI2cParams, kOutputPins | kI2cDataIn | kI2cClockIn}};
}

bool I2cPart::Clock(uint64_t nowNs) const {
    // Either bit of a pair releases its line; it is driven low when neither is set.
    const bool driverLow = (pins_ & kClockPins) == 0;
    return !driverLow && !(holdUntilNs_ && nowNs < *holdUntilNs_);
}

bool I2cPart::Data() const {
    const bool driverLow = (pins_ & kDataPins) == 0;
    return !driverLow && !pullData_ && !setup_.dataStuckLow;
}

// If the driver has pulled the clock low again during the hold, the hold ends without a rising
// edge and that pulse carries no bit.
void I2cPart::Settle(uint64_t nowNs) {
    if (!holdUntilNs_ || nowNs < *holdUntilNs_) return;
    holdUntilNs_.reset();
    if (Clock(nowNs)) ClockEdge(true);
}

uint32_t I2cPart::ReadField(uint64_t, uint64_t nowNs) {
    Settle(nowNs);
    return (pins_ & kOutputPins) | (Data() ? kI2cDataIn : 0) | (Clock(nowNs) ? kI2cClockIn : 0);
}

void I2cPart::WriteField(uint64_t, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // This comes before the new pins, so an expired hold gets its rising edge with the data level
    // set before this write.
    Settle(nowNs);
    // Pins outside the written lanes keep their value: with pins_ 0x2800 and lanes 0xFF, writing 0
    // leaves 0x2800.
    const uint32_t wanted = (pins_ & ~(lanes & kOutputPins)) | (value & lanes & kOutputPins);
    const bool clockBefore = Clock(nowNs);
    const bool dataBefore = Data();
    const bool releasesClock = (pins_ & kClockPins) == 0 && (wanted & kClockPins) != 0;
    // The hold is set before the pins change, so Clock still reads low below and the rising edge
    // is left to Settle.
    if (stretch_ && releasesClock) {
        stretch_ = false;
        holdUntilNs_ = nowNs + setup_.clockLowNs;
    }
    pins_ = (pins_ & ~kDataPins) | (wanted & kDataPins);
    // Line levels are compared, not pins, so a change hidden by the chip's pull makes no start or
    // stop. The clock pins are still the old ones.
    if (Data() != dataBefore && clockBefore) StartOrStop(dataBefore, nowNs);
    pins_ = wanted;
    if (Clock(nowNs) != clockBefore) ClockEdge(!clockBefore);
}

// The chip's registers and the faults it has used up stay.
void I2cPart::DeviceReset(uint64_t) {
    // pointer_ survives too, and a transaction under way is dropped without a record.
    pins_ = 0;
    sampled_.reset();
    phase_ = Phase::kIdle;
    bits_ = 0;
    shift_ = 0;
    pullData_ = false;
    holdUntilNs_.reset();
    stretch_ = false;
    addressed_ = false;
    reading_ = false;
    pointerSet_ = false;
    open_ = false;
    wireBits_ = 0;
    wireShift_ = 0;
    tokens_.clear();
    bytes_.clear();
}

// `start` is the data level before the change: a fall from high is a start, a rise is a stop.
void I2cPart::StartOrStop(bool start, uint64_t nowNs) {
    sampled_.reset();
    CutShort();
    pullData_ = false;
    addressed_ = false;
    if (start) {
        phase_ = Phase::kReceive;
        bits_ = 0;
        shift_ = 0;
        reading_ = false;
        pointerSet_ = false;
        // A repeated start finds open_ set and extends the same token list, so one event spans
        // both halves.
        if (!open_) {
            open_ = true;
            tokens_.clear();
            bytes_.clear();
        }
        tokens_.emplace_back("start");
        return;
    }
    phase_ = Phase::kIdle;
    if (!open_) return;
    tokens_.emplace_back("stop");
    open_ = false;
    Current().GetRecord().Add({.kind = "gbe_i2c_transaction",
                               .subject = Subject(),
                               .arguments = std::move(tokens_),
                               .data = std::move(bytes_),
                               .value = 0,
                               .timeNs = nowNs});
    // Moved-from vectors have unspecified contents, so they are emptied explicitly.
    tokens_.clear();
    bytes_.clear();
}

// Turns the bits of an interrupted byte into one token, leading zeros kept: three bits with
// wireShift_ 1 give "0b001". At 8 or 9 the byte already has its token.
void I2cPart::CutShort() {
    if (open_ && wireBits_ > 0 && wireBits_ < 8) {
        std::string token = "0b";
        for (unsigned bit = wireBits_; bit-- > 0;) token += (wireShift_ >> bit & 1) != 0 ? '1' : '0';
        tokens_.push_back(std::move(token));
    }
    wireBits_ = 0;
    wireShift_ = 0;
}

void I2cPart::ClockEdge(bool rising) {
    if (rising) {
        sampled_ = Data();
        // The acknowledge counts as the line shows it at the ninth rising edge.
        if (open_ && wireBits_ == 8) {
            tokens_.emplace_back(*sampled_ ? "nack" : "ack");
            ++wireBits_;
        }
        return;
    }
    // The first fall after a start has no sample and so counts as no bit.
    if (!sampled_) return;
    const bool bit = *sampled_;
    sampled_.reset();
    WireBit(bit);
    TakeBit(bit);
}

// wireBits_ reaches 8 with the byte's last fall and 9 at the acknowledge's rise; the fall after
// that resets it. Bytes for other addresses are collected too.
void I2cPart::WireBit(bool bit) {
    if (!open_) return;
    if (wireBits_ == 9) {
        wireBits_ = 0;
        wireShift_ = 0;
        return;
    }
    wireShift_ = wireShift_ << 1 | (bit ? 1 : 0);
    if (++wireBits_ == 8) {
        const auto byte = static_cast<uint8_t>(wireShift_);
        tokens_.push_back(ByteToken(byte));
        bytes_.push_back(byte);
    }
}

// One clock pulse ended, `bit` on the data line while it was high.
void I2cPart::TakeBit(bool bit) {
    switch (phase_) {
        case Phase::kReceive:
            shift_ = static_cast<uint8_t>(shift_ << 1 | (bit ? 1 : 0));
            if (++bits_ == 8) ByteTaken();
            break;
        case Phase::kAckOut:
            // The ninth pulse is over, so the chip frees the line or, in a read, puts out its
            // first bit while the clock is low.
            pullData_ = false;
            bits_ = 0;
            if (reading_) {
                phase_ = Phase::kTransmit;
                Send();
            } else {
                phase_ = Phase::kReceive;
                shift_ = 0;
            }
            break;
        case Phase::kTransmit:
            if (++bits_ < 8) {
                Send();
            } else {
                pullData_ = false;
                phase_ = Phase::kAckIn;
            }
            break;
        case Phase::kAckIn:
            // A high ninth bit ends the read with pointer_ still on the byte just sent. An
            // acknowledge moves it on, wrapping from 0xFF to 0x00.
            if (bit) {
                phase_ = Phase::kIgnore;
                break;
            }
            ++pointer_;
            bits_ = 0;
            phase_ = Phase::kTransmit;
            Send();
            break;
        case Phase::kIdle:
        case Phase::kIgnore:
            break;
    }
}

// The chip drives bit `bits_` (from the top) of the byte at the pointer.
void I2cPart::Send() {
    // For 0x46 (0100 0110), bits_ 0 selects bit 7, a 0, and pulls the line; bits_ 1 selects a 1
    // and lets it float.
    pullData_ = (setup_.registers[pointer_] >> (7 - bits_) & 1) == 0;
}

// Runs on the eighth falling edge, so the acknowledge is on the line before the ninth rise. After
// a start the bytes are address, pointer, then data.
void I2cPart::ByteTaken() {
    bool answer = true;
    if (!addressed_) {
        answer = (shift_ & 0xFE) == kThermalChipAddress;
        // A matching address, for write or read, uses up one missing acknowledge; other addresses
        // leave the count alone.
        if (answer && (setup_.noAckForever || noAckLeft_ > 0)) {
            if (!setup_.noAckForever) --noAckLeft_;
            answer = false;
        }
        addressed_ = answer;
        reading_ = (shift_ & 1) != 0;
    } else if (!pointerSet_) {
        pointer_ = shift_;
        pointerSet_ = true;
    } else {
        // A write to a temperature register is acknowledged and moves the pointer, but its value
        // is dropped.
        if (!IsTempRegister(pointer_)) setup_.registers[pointer_] = shift_;
        ++pointer_;
    }
    if (!answer) {
        phase_ = Phase::kIgnore;
        return;
    }
    pullData_ = true;
    phase_ = Phase::kAckOut;
    stretch_ = setup_.clockLowNs > 0;
}

namespace {

using description::json;
using description::Malformed;
using description::NumberAtMost;

constexpr std::string_view kI2cKeyList[] = {"sensors", "registers", "no_ack", "clock_low_us", "data_stuck_low"};
constexpr std::string_view kSensorKeyList[] = {"index", "temp", "limit"};

uint8_t Byte(const json& value, const std::string& where) {
    return static_cast<uint8_t>(NumberAtMost(value, 0xFF, where));
}

}  // namespace

const description::ObjectKeys kI2cKeys{"gbe.i2c", kI2cKeyList};
const description::ObjectKeys kI2cSensorKeys{"gbe.i2c.sensors[]", kSensorKeyList};

std::span<const description::ObjectKeys* const> I2cObjects() {
    // Static storage keeps the returned span valid after the call.
    static constexpr const description::ObjectKeys* kObjects[] = {&kI2cKeys, &kI2cSensorKeys};
    return kObjects;
}

std::shared_ptr<Part> LoadI2c(const json& options, const std::string& where) {
    description::OnlyKeys(options, kI2cKeys, where);
    I2cSetup setup;
    if (options.contains("registers")) {
        const std::string at = where + ".registers";
        if (!options["registers"].is_object()) Malformed(at, "expected an object of register numbers");
        for (const auto& [key, value] : options["registers"].items()) {
            const std::string here = at + "." + key;
            // The key goes through the same parsing and bound as the value: "0x42" selects
            // register 66 and "0x100" is refused.
            setup.registers[Byte(json(key), here)] = Byte(value, here);
        }
    }
    // Sensors are applied after the plain registers, so they win where both name the same one.
    if (options.contains("sensors")) {
        description::ForEachEntry(
            options["sensors"], where + ".sensors", [&](const json& entry, const std::string& at, size_t) {
                description::OnlyKeys(entry, kI2cSensorKeys, at);
                if (!entry.contains("index")) Malformed(at, "needs \"index\"");
                // The bound of 3 keeps the index inside the four-entry register tables.
                const auto index = NumberAtMost(entry["index"], 3, at + ".index");
                if (entry.contains("temp")) {
                    setup.registers[kThermalTempRegisters[index]] = Byte(entry["temp"], at + ".temp");
                }
                if (entry.contains("limit")) {
                    setup.registers[kThermalLimitRegisters[index]] = Byte(entry["limit"], at + ".limit");
                }
            });
    }
    if (options.contains("no_ack")) {
        const json& noAck = options["no_ack"];
        if (noAck.is_boolean()) {
            setup.noAckForever = noAck.get<bool>();
        } else {
            setup.noAckCount =
                static_cast<unsigned>(NumberAtMost(noAck, std::numeric_limits<unsigned>::max(), where + ".no_ack"));
        }
    }
    if (options.contains("clock_low_us")) {
        setup.clockLowNs = DurationNs(options, "clock_low_us", where);
    }
    setup.dataStuckLow = description::Flag(options, "data_stuck_low", false, where);
    return std::make_shared<I2cPart>(setup);
}

}  // namespace sim::gbe
