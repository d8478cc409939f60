/*
 * Bit-bangs a clause-22 management bus from the slave's side. Writes to CTRL update the pin state,
 * and a rising edge on a driven clock advances one phase machine: bits the host drives go through
 * Sample, while the turnaround and data of a read are handled in RisingEdge. Completed frames go
 * to the joined PHY part unless the reset pin is held low, and are recorded either way. Register
 * reads only look at the pins and never advance a frame. The loader at the end checks the options
 * and builds the part.
 */
#include "simulator/adapters/gbe/sim_gbe_mdio_pins.h"

#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "simulator/adapters/gbe/sim_gbe_sfp.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr char kPath[] = "mdio_pins";
constexpr unsigned kHeaderBits = 12;     // opcode, address, register
constexpr unsigned kWriteRestBits = 18;  // turnaround and data
constexpr unsigned kDataBits = 16;
constexpr unsigned kOpWrite = 0b01;
constexpr unsigned kOpRead = 0b10;

}  // namespace

MdioPinsPart::MdioPinsPart(MdioPinsSetup setup) : setup_(setup) {}

std::vector<Part::Field> MdioPinsPart::Fields() const {
    std::vector<Field> fields = {{kCtrl, kMdioPinsCtrlMask}};
    // Without the reset pin CTRL_EXT is not claimed, so WriteField never starts a reset and
    // PhyInReset stays false.
    if (setup_.resetPin) fields.push_back({kCtrlExt, kPhyResetPinMask});
    return fields;
}

void MdioPinsPart::Joined(Part& other) {
    // The pointer is borrowed and stays null if no PHY part joins; frames are then still decoded
    // and recorded, with reads giving 0xFFFF.
    if (auto* phy = dynamic_cast<PhyPart*>(&other)) phy_ = phy;
}

uint32_t MdioPinsPart::ReadField(uint64_t reg, uint64_t) {
    if (reg == kCtrlExt) return ext_;
    // The data bit as written counts only while the host drives the line; otherwise the reader
    // sees the slave's bit or the idle level.
    uint32_t value = ctrl_ & ~kMdioPinData;
    if ((ctrl_ & kMdioPinDataOut) != 0) {
        value |= ctrl_ & kMdioPinData;
    } else if (driving_ ? drivenBit_ : setup_.idleHigh) {
        value |= kMdioPinData;
    }
    return value;
}

void MdioPinsPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == kCtrlExt) {
        ResetPin((ext_ & ~lanes) | (value & lanes & kPhyResetPinMask), nowNs);
        return;
    }
    const uint32_t before = ctrl_;
    // Only bits set in lanes change, so a partial write keeps the other pins. The state is updated
    // before the edge is handled, so data set in the same write as the rising clock is the data
    // sampled.
    ctrl_ = (ctrl_ & ~lanes) | (value & lanes & kMdioPinsCtrlMask);
    const bool rising = (before & kMdioPinClock) == 0 && (ctrl_ & kMdioPinClock) != 0;
    if (rising && (ctrl_ & kMdioPinClockOut) != 0) RisingEdge(nowNs);
}

void MdioPinsPart::DeviceReset(uint64_t) {
    ctrl_ = 0;
    ext_ = 0;
    // Clearing this directly, not through ResetPin, ends a held reset without a record and without
    // touching the PHY's pages.
    resetLowSinceNs_.reset();
    Idle();
}

void MdioPinsPart::Idle() {
    phase_ = Phase::kPreamble;
    ones_ = 0;
    bits_ = 0;
    shifted_ = 0;
    driving_ = false;
}

void MdioPinsPart::RisingEdge(uint64_t nowNs) {
    if (phase_ == Phase::kReadTurnaround) {
        if ((ctrl_ & kMdioPinDataOut) != 0) {
            Idle();  // the host still drives where it should have let go: the frame is dropped
            return;
        }
        // The host has let go of the line: the PHY answers with the turnaround's 0, then the data.
        const unsigned address = header_ >> 5 & 0x1F;
        const unsigned reg = header_ & 0x1F;
        readData_ = 0xFFFF;
        // The register is read once, here, and latched, so later changes in the PHY do not alter
        // the bits being shifted out.
        if (phy_ != nullptr && !PhyInReset()) readData_ = phy_->ManagementRead(kPath, address, reg, nowNs);
        Record(false, address, reg, readData_, nowNs);
        driving_ = true;
        drivenBit_ = false;
        phase_ = Phase::kReadData;
        bits_ = 0;
        return;
    }
    if (phase_ == Phase::kReadData) {
        // The 16th bit stays on the line until one more edge releases it; that edge is not counted
        // as a preamble one.
        if (bits_ == kDataBits) {
            Idle();
            return;
        }
        // MSB first: for 0x01E1 the first seven edges give 0, and the eighth, with bits_ at 7,
        // shifts by 8 and gives the first 1.
        drivenBit_ = (readData_ >> (kDataBits - 1 - bits_) & 1u) != 0;
        ++bits_;
        return;
    }
    if ((ctrl_ & kMdioPinDataOut) == 0) return;  // nobody drives: nothing to sample
    Sample((ctrl_ & kMdioPinData) != 0, nowNs);
}

void MdioPinsPart::Sample(bool bit, uint64_t nowNs) {
    switch (phase_) {
        case Phase::kPreamble:
            if (bit) {
                ++ones_;
            } else if (ones_ >= setup_.preambleOnes) {
                phase_ = Phase::kStart;  // the start's 0
            } else {
                ones_ = 0;  // a frame without its preamble
            }
            return;
        case Phase::kStart:
            if (!bit) {
                Idle();
                return;
            }
            phase_ = Phase::kHeader;
            bits_ = 0;
            shifted_ = 0;
            return;
        case Phase::kHeader: {
            shifted_ = shifted_ << 1 | (bit ? 1u : 0u);
            if (++bits_ < kHeaderBits) return;
            header_ = shifted_;
            // The 12 bits are opcode (2), address (5) and register (5): 0x822 gives opcode 2
            // (read), address 1, register 2.
            const unsigned op = header_ >> 10;
            bits_ = 0;
            shifted_ = 0;
            if (op == kOpWrite) {
                phase_ = Phase::kWriteRest;
            } else if (op == kOpRead) {
                phase_ = Phase::kReadTurnaround;
            } else {
                Idle();
            }
            return;
        }
        case Phase::kWriteRest: {
            shifted_ = shifted_ << 1 | (bit ? 1u : 0u);
            if (++bits_ < kWriteRestBits) return;
            const unsigned address = header_ >> 5 & 0x1F;
            const unsigned reg = header_ & 0x1F;
            // The cast drops the two turnaround bits, whose values are not checked: 0x21234
            // becomes 0x1234.
            const auto data = static_cast<uint16_t>(shifted_);
            if (phy_ != nullptr && !PhyInReset()) phy_->ManagementWrite(kPath, address, reg, data, nowNs);
            Record(true, address, reg, data, nowNs);
            Idle();
            return;
        }
        case Phase::kReadTurnaround:
        case Phase::kReadData:
            return;  // the slave's phases: RisingEdge takes them
    }
}

void MdioPinsPart::Record(bool write, unsigned address, unsigned reg, uint16_t data, uint64_t nowNs) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(address), static_cast<uint8_t>(reg)};
    // The data follows address and register low byte first, so a write of 0x1140 to register 0 of
    // PHY 1 is stored as 1, 0, 0x40, 0x11.
    le::Append16(bytes, data);
    std::vector<std::string> arguments = {write ? "write" : "read"};
    if (PhyInReset()) arguments.emplace_back("phy_in_reset");
    Current().GetRecord().Add({.kind = "gbe_mdio_frame",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(bytes),
                               .value = data,
                               .timeNs = nowNs});
}

void MdioPinsPart::ResetPin(uint32_t ext, uint64_t nowNs) {
    ext_ = ext;
    // Low needs both the direction bit set and the value bit clear: 0x100 holds the PHY in reset,
    // while 0x110 and 0x000 both release it.
    const bool low = (ext_ & kPhyResetPinOut) != 0 && (ext_ & kPhyResetPinValue) == 0;
    if (low && !resetLowSinceNs_) {
        resetLowSinceNs_ = nowNs;
        return;
    }
    // Repeated writes while low keep the first timestamp, so the recorded time covers the whole
    // hold; a write that is not low with no hold pending does nothing.
    if (low || !resetLowSinceNs_) return;
    const uint64_t heldNs = nowNs - *resetLowSinceNs_;
    resetLowSinceNs_.reset();
    if (phy_ != nullptr) phy_->ResetPages();
    Current().GetRecord().Add(
        {.kind = "gbe_mdio_pin_reset", .subject = Subject(), .value = static_cast<int64_t>(heldNs), .timeNs = nowNs});
}

namespace {

using description::json;
using description::Malformed;

// LoadMdioPins refuses keys that are not in this list, so a new option must be added here as well
// as parsed there.
constexpr std::string_view kMdioPinsKeyList[] = {"preamble_ones", "idle_high", "reset_pin"};
constexpr description::ObjectKeys kMdioPinsKeys{"gbe.mdio_pins", kMdioPinsKeyList};
constexpr const description::ObjectKeys* kMdioPinsObjectList[] = {&kMdioPinsKeys};

}  // namespace

std::span<const description::ObjectKeys* const> MdioPinsObjects() {
    return kMdioPinsObjectList;
}

std::shared_ptr<Part> LoadMdioPins(const json& options, const std::string& where) {
    if (!options.is_object()) Malformed(where, "must be an object");
    description::OnlyKeys(options, kMdioPinsKeys, where);
    MdioPinsSetup setup;
    if (options.contains("preamble_ones")) {
        const std::string at = where + ".preamble_ones";
        setup.preambleOnes = static_cast<unsigned>(description::NumberAtMost(options["preamble_ones"], 64, at));
        // The upper limit is checked by the call above, zero here: with zero, any 0 bit in the
        // preamble phase would pass as the first start bit.
        if (setup.preambleOnes == 0) Malformed(at, "must be 1 to 64");
    }
    setup.idleHigh = description::Flag(options, "idle_high", true, where);
    setup.resetPin = description::Flag(options, "reset_pin", true, where);
    return std::make_shared<MdioPinsPart>(setup);
}

}  // namespace sim::gbe
