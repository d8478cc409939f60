// The "eeprom" part: 16-bit words whose index wraps modulo the part's size
// (a smaller part answers at a lower address), words that fail every access,
// and the identification LED beside it. Every setting of the LED is recorded
//
//   "adapter_led"  subject: the function's address; value: 1 on, 0 off;
//                  at the virtual time of the write
//
// also one that leaves the LED as it was, so each toggle of a blink shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/pci/sim_pci.h"

namespace sim {

class EepromPart {
public:
    // Words as erased.
    static constexpr uint16_t kErasedWord = 0xFFFF;

    // `sizeInWords` at least 1.
    EepromPart(PciAddress address, uint32_t sizeInWords);

    uint32_t SizeInWords() const { return static_cast<uint32_t>(words_.size()); }
    // The word at `index` modulo the size; nullopt when it fails.
    std::optional<uint16_t> ReadWord(uint64_t index) const;
    // Stores the word at `index` modulo the size; false (nothing stored) when it fails.
    bool WriteWord(uint64_t index, uint16_t value);
    // The stored word, failing or not (the test's view).
    uint16_t Word(uint64_t index) const { return words_[index % words_.size()]; }
    void SetWord(uint64_t index, uint16_t value) { words_[index % words_.size()] = value; }
    // Accesses of the word at `index` modulo the size fail.
    void FailWord(uint64_t index) { failing_.insert(index % words_.size()); }

    bool Led() const { return led_; }
    void SetLed(bool on);

private:
    PciAddress address_;
    std::vector<uint16_t> words_;
    std::set<uint64_t> failing_;
    bool led_ = false;
};

// The EEPROM's and LED's registers of a model: an index register (the word
// index; bit 31 set by a failed access, cleared by the next write of the
// index), a data register (the low 16 bits are the indexed word; a failed
// read answers 0xFFFF) and the LED register (bit 0, on when set).
class EepromRegisters : public PartRegisters {
public:
    static constexpr uint32_t kFailed = 0x80000000;
    static constexpr uint32_t kLedOn = 0x1;

    struct Layout {
        uint64_t index = 0;
        uint64_t data = 0;
        uint64_t led = 0;
    };

    EepromRegisters(std::shared_ptr<EepromPart> eeprom, Layout layout) : eeprom_(std::move(eeprom)), layout_(layout) {}

    std::vector<uint64_t> Offsets() const override { return {layout_.index, layout_.data, layout_.led}; }
    uint32_t Read(uint64_t offset) override;
    void Write(uint64_t offset, uint32_t value) override;

private:
    std::shared_ptr<EepromPart> eeprom_;
    Layout layout_;
    uint32_t index_ = 0;
    bool failed_ = false;
};

}  // namespace sim
