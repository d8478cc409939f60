/*
 * Models an EEPROM with its LED and the three registers that drive them. An access takes two
 * steps: a write of the index register latches the word's index and clears the failure bit, then a
 * read or write of the data register acts on that word and sets the bit again if the word fails.
 */
#include "simulator/adapters/parts/sim_eeprom_part.h"

#include <stdexcept>
#include <utility>

namespace sim {

EepromPart::EepromPart(PciAddress address, uint32_t sizeInWords) : address_(address), words_(sizeInWords, kErasedWord) {
    if (sizeInWords == 0) throw std::invalid_argument("an EEPROM holds at least one word");
}

std::optional<uint16_t> EepromPart::ReadWord(uint64_t index) const {
    // failing_ holds indexes already reduced by FailWord, so the lookup needs the reduced one:
    // with 64 words, index 70 is word 6.
    const uint64_t at = index % words_.size();
    if (failing_.contains(at)) return std::nullopt;
    return words_[at];
}

bool EepromPart::WriteWord(uint64_t index, uint16_t value) {
    const uint64_t at = index % words_.size();
    if (failing_.contains(at)) return false;
    words_[at] = value;
    return true;
}

void EepromPart::SetLed(bool on) {
    led_ = on;
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "adapter_led",
                             .subject = address_.Text(),
                             .value = on ? 1 : 0,
                             .timeNs = machine.Clock().MonotonicNs()});
}

uint32_t EepromRegisters::Read(uint64_t offset) {
    if (offset == layout_.index) return index_ | (failed_ ? kFailed : 0);
    if (offset == layout_.data) {
        const std::optional<uint16_t> word = eeprom_->ReadWord(index_);
        if (!word) failed_ = true;
        return word.value_or(EepromPart::kErasedWord);
    }
    return eeprom_->Led() ? kLedOn : 0;
}

void EepromRegisters::Write(uint64_t offset, uint32_t value) {
    if (offset == layout_.index) {
        // Bit 31 is dropped here, so a written index cannot read back as a failure.
        index_ = value & ~kFailed;
        failed_ = false;
    } else if (offset == layout_.data) {
        if (!eeprom_->WriteWord(index_, static_cast<uint16_t>(value))) failed_ = true;
    } else {
        eeprom_->SetLed((value & kLedOn) != 0);
    }
}

}  // namespace sim
