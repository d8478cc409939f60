/*
 * Answers the three flash software interface registers, serving bursts that fall in the EEPROM's
 * words itself and passing the rest to a chip's interface. A control write picks the side, and the
 * data accesses after it follow that choice until the next one. The counter has to be written
 * before the control register, because a command latches it as its length. AddEeprom gives the
 * engine and this part the same words, so a word stored here is read back through EERD; AddFlsw
 * builds the part with no words, which sends each command to the chip.
 */
#include "simulator/adapters/xgbe/sim_xgbe_eeprom.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "simulator/adapters/parts/sim_duration.h"
#include "simulator/adapters/parts/sim_flash_part.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace sim::xgbe {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kCommandBits = FlswRegisters::kAddressMask | 0xFu << FlswRegisters::kOpcodeShift;
constexpr uint32_t kRead = 0;
constexpr uint32_t kWrite = 1;

// Holds for the three adjacent registers of Fields() alone: control 0, data 1, counter 2. Another
// offset would index past written_.
size_t FlswIndex(uint64_t reg) {
    return static_cast<size_t>((reg - kFlswControl) / 4);
}

}  // namespace

// noChip_ takes its time from setup_ and not from the parameter, which has been moved from by
// then. This relies on setup_ being declared before noChip_, since members are initialised in
// declaration order.
ShadowFlswPart::ShadowFlswPart(std::shared_ptr<adapter::EepromEngine> eeprom, ShadowFlswSetup setup)
    : eeprom_(std::move(eeprom)),
      setup_(std::move(setup)),
      noChip_(std::make_shared<SerialFlash>(SerialFlashOptions{}),
              FlswRegisters::Layout{.control = kFlswControl, .data = kFlswData, .counter = kFlswCounter},
              FlswTimings{.wordNs = setup_.wordNs}, FlswFaults{}) {}

void ShadowFlswPart::Joined(Part& other) {
    // Other parts, and a flash part without an interface, leave chip_ on noChip_. The pointer is
    // borrowed, so the flash part has to live as long as this one uses it.
    if (auto* flash = dynamic_cast<adapter::FlashPart*>(&other); flash != nullptr && flash->Flsw() != nullptr) {
        chip_ = flash->Flsw();
    }
}

std::vector<adapter::Part::Field> ShadowFlswPart::Fields() const {
    return {{kFlswControl, kAllBits}, {kFlswData, kAllBits}, {kFlswCounter, kAllBits}};
}

uint32_t ShadowFlswPart::ReadField(uint64_t reg, uint64_t nowNs) {
    // The counter is read from the chip even during a shadow burst, which works because WriteField
    // hands it each counter write.
    if (shadow_ && reg != kFlswCounter) return ReadShadow(reg, nowNs);
    return chip_->Read(reg);
}

uint32_t ShadowFlswPart::ReadShadow(uint64_t reg, uint64_t nowNs) {
    if (reg == kFlswControl) {
        uint32_t state = FlswRegisters::kDone;
        // Protected wins over the busy states: done and busy together are its mark, and it does
        // not wear off with time.
        if (protected_) {
            state = FlswRegisters::kDone | FlswRegisters::kBusy;
        } else if (neverDone_ || nowNs < busyUntilNs_) {
            state = FlswRegisters::kBusy;
        }
        return command_ | FlswRegisters::kAccepted | state | (failed_ ? FlswRegisters::kError : 0);
    }
    // A data read in a write burst, or after the last byte, gives 0 and moves nothing.
    if (writing_ || left_ == 0) return 0;
    const uint32_t count = std::min<uint32_t>(4, left_);
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t byte = address_ + i;
        // Bytes past the end read 0 and raise the error bit but still count as transferred. With
        // 64 words, a 4-byte burst at 126 returns word 63 and fails on the two bytes after it.
        if (byte >= ShadowBytes()) {
            failed_ = true;
            continue;
        }
        const uint16_t word = eeprom_->Words()[byte / 2];
        value |= uint32_t{static_cast<uint8_t>(byte % 2 == 0 ? word : word >> 8)} << (8 * i);
    }
    address_ += count;
    left_ -= count;
    return value;
}

void ShadowFlswPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    uint32_t& written = written_[FlswIndex(reg)];
    // Merges the written lanes into the last value, so a narrow write acts on the full register.
    // Even a one-byte control write thus starts a command.
    written = (written & ~lanes) | (value & lanes);
    if (reg == kFlswCounter) {
        // Kept on both sides, as the next command may go to either.
        counter_ = written & FlswRegisters::kCounterMask;
        chip_->Write(reg, written);
        return;
    }
    if (reg == kFlswControl) {
        const uint64_t address = written & FlswRegisters::kAddressMask;
        const uint32_t opcode = written >> FlswRegisters::kOpcodeShift & 0xF;
        // Without an EEPROM ShadowBytes() is 0, so this is never true and the null engine is never
        // touched. Other opcodes, such as an erase, go to the chip even at a low address.
        shadow_ = address < ShadowBytes() && (opcode == kRead || opcode == kWrite);
        if (!shadow_) {
            chip_->Write(reg, written);
            return;
        }
        command_ = written & kCommandBits;
        writing_ = opcode == kWrite;
        address_ = address;
        // Latched here: a counter write during the burst changes the next command, not this one.
        left_ = counter_;
        failed_ = protected_ = neverDone_ = false;
        busyUntilNs_ = 0;
        return;
    }
    if (!shadow_) {
        chip_->Write(reg, written);
        return;
    }
    // Data written to a read burst or beyond the count is dropped.
    if (writing_ && left_ != 0) WriteShadowData(written, nowNs);
}

void ShadowFlswPart::WriteShadowData(uint32_t value, uint64_t nowNs) {
    const uint32_t count = std::min<uint32_t>(4, left_);
    // The words the bytes reach, in order, each written once with all its bytes of this data word.
    std::vector<std::pair<uint32_t, uint16_t>> touched;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t byte = address_ + i;
        if (byte >= ShadowBytes()) {
            failed_ = true;
            continue;
        }
        const auto word = static_cast<uint32_t>(byte / 2);
        // Starts from the stored word so that a burst covering half of it keeps the other half.
        // Writing 0x44332211 at byte 5 touches three words: 0x11 becomes the high byte of word 2,
        // word 3 becomes 0x3322, and 0x44 becomes the low byte of word 4.
        if (touched.empty() || touched.back().first != word) touched.emplace_back(word, eeprom_->Words()[word]);
        uint16_t& held = touched.back().second;
        const auto in = static_cast<uint8_t>(value >> (8 * i));
        held = byte % 2 == 0 ? static_cast<uint16_t>((held & 0xFF00) | in)
                             : static_cast<uint16_t>((held & 0x00FF) | in << 8);
    }
    address_ += count;
    left_ -= count;
    for (const auto& [word, held] : touched) {
        if (setup_.protectedWords.contains(word)) {
            // Still goes through the engine, marked "protected", so that the attempt is recorded
            // while the word keeps its value.
            eeprom_->WriteWord(word, held, "flsw", nowNs, "protected");
            protected_ = true;
        } else if (!eeprom_->WriteWord(word, held, "flsw", nowNs) && eeprom_->FailedWritesNeverDone()) {
            neverDone_ = true;
        }
    }
    // The words have been handed to the engine by now; only the done bit is held back.
    if (setup_.neverDone) neverDone_ = true;
    // Each data word starts the busy time anew. It ends at exactly this time, since ReadShadow
    // compares with less-than.
    busyUntilNs_ = nowNs + setup_.wordNs;
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kEepromKeyList[] = {
    "address_bits", "words", "word_count", "page_bytes",     "write_us", "write_never_ready",
    "grant",        "eerd",  "eewr",       "failing_writes", "flsw"};
constexpr std::string_view kFlswKeyList[] = {"word_us", "never_done", "protected_words"};

ShadowFlswSetup LoadFlsw(const json& options, size_t words, const std::string& where) {
    description::OnlyKeys(options, kEepromFlswKeys, where);
    ShadowFlswSetup setup;
    if (options.contains("word_us")) setup.wordNs = adapter::DurationNs(options, "word_us", where);
    setup.neverDone = description::Flag(options, "never_done", false, where);
    if (setup.neverDone && options.contains("word_us")) {
        Malformed(where, "\"word_us\" and \"never_done\" exclude each other");
    }
    if (options.contains("protected_words")) {
        for (const uint16_t word :
             adapter::LoadEepromWordList(options["protected_words"], words, where + ".protected_words")) {
            setup.protectedWords.insert(word);
        }
    }
    return setup;
}

}  // namespace

// External linkage comes from the extern declarations in the header; a plain const here would be
// local to this source file.
const description::ObjectKeys kEepromKeys{"xgbe.eeprom", kEepromKeyList};
const description::ObjectKeys kEepromGrantKeys{"xgbe.eeprom.grant", adapter::kEepromGrantKeyList};
const description::ObjectKeys kEepromEerdKeys{"xgbe.eeprom.eerd", adapter::kEepromEerdKeyList};
const description::ObjectKeys kEepromEewrKeys{"xgbe.eeprom.eewr", adapter::kEepromEewrKeyList};
const description::ObjectKeys kEepromFailingWritesKeys{"xgbe.eeprom.failing_writes",
                                                       adapter::kEepromFailingWritesKeyList};
const description::ObjectKeys kEepromFlswKeys{"xgbe.eeprom.flsw", kFlswKeyList};

void AddEeprom(adapter::Controller& controller, const json& options, const std::string& where) {
    description::OnlyKeys(options, kEepromKeys, where);
    const adapter::EepromObjects objects{&kEepromGrantKeys, &kEepromEerdKeys, &kEepromEewrKeys,
                                         &kEepromFailingWritesKeys};
    // Built before the "flsw" option is read, because the protected words are checked against its
    // word count.
    auto eeprom = std::make_shared<adapter::EepromEngine>(
        adapter::LoadEepromSetup(options, adapter::EepromProtocol::kSpi, objects, where), kEepromLayout);
    ShadowFlswSetup flsw;
    if (options.contains("flsw")) flsw = LoadFlsw(options["flsw"], eeprom->Words().size(), where + ".flsw");
    controller.AddPart(eeprom);
    controller.AddPart(std::make_shared<ShadowFlswPart>(eeprom, std::move(flsw)));
}

void AddFlsw(adapter::Controller& controller) {
    controller.AddPart(std::make_shared<ShadowFlswPart>(nullptr, ShadowFlswSetup{}));
}

}  // namespace sim::xgbe
