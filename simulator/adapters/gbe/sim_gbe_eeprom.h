// The "eeprom" part of the gigabit controller: a serial EEPROM of the SPI or
// Microwire kind on the EECD (0x0010) pins (bit 0 clock, bit 1 chip select,
// bit 2 data in, bit 3 data out), the grant handshake (bit 6 request, bit 7
// grant), and the same words behind the read register EERD (0x0014) and the
// write register EEWR (0x102C). Data in is taken at a rising clock edge; the
// part's next output bit shows after the following rising edge; a command
// ends when chip select ends (Microwire: bit 1 cleared; SPI: bit 1 set).
// Word addresses on every path alias modulo the part's size. Chosen words'
// writes fail, not stored or never done. Every command, every EERD/EEWR
// access and every word write is recorded, and the word writes counted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kEecd = 0x0010;
inline constexpr uint32_t kEecdSk = 1u << 0;
inline constexpr uint32_t kEecdCs = 1u << 1;
inline constexpr uint32_t kEecdDi = 1u << 2;
inline constexpr uint32_t kEecdDo = 1u << 3;
inline constexpr uint32_t kEecdRequest = 1u << 6;
inline constexpr uint32_t kEecdGrant = 1u << 7;
inline constexpr uint64_t kEerd = 0x0014;
inline constexpr uint64_t kEewr = 0x102C;
inline constexpr uint32_t kEeStart = 1u << 0;
inline constexpr uint32_t kEeDone = 1u << 1;

enum class EepromProtocol { kSpi, kMicrowire };
// How a write of a failing word fails: the word keeps its value, and the write ends as others do, or never.
enum class WriteFailure { kNotStored, kNotDone };

// When a register engine (EERD, EEWR) shows done.
struct EngineSetup {
    unsigned doneAfterPolls = 1;
    bool never = false;
};

struct EepromSetup {
    EepromProtocol protocol = EepromProtocol::kSpi;
    unsigned addressBits = 8;
    // The whole part, 0xFFFF past the described words.
    std::vector<uint16_t> words;
    unsigned pageBytes = 32;
    uint64_t writeNs = 0;
    bool writeNeverReady = false;
    // nullopt: never granted.
    std::optional<uint64_t> grantNs = 0;
    EngineSetup eerd;
    std::vector<uint16_t> eerdFailingWords;
    EngineSetup eewr;
    std::vector<uint16_t> failingWrites;
    WriteFailure writeFailure = WriteFailure::kNotStored;
};

class EepromPart : public Part {
public:
    explicit EepromPart(EepromSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // The part's words, for the shadow RAM that lies over them.
    std::vector<uint16_t>& Words() { return setup_.words; }
    // The word writes that reached the part's words over its pins and EEWR, failing ones included.
    unsigned Writes() const { return writes_; }

private:
    // A command as the pins have carried it since chip select began.
    struct Command {
        uint32_t bits = 0;     // bits clocked in, after the Microwire start bit
        uint32_t shift = 0;    // the bits of the current field, MSB first
        bool started = false;  // Microwire: the start bit has come
        std::optional<uint32_t> opcode;
        std::optional<uint32_t> address;
        std::vector<uint8_t> data;  // bytes received after the address
        bool output = false;        // the part drives data out
        uint32_t nextOut = 0;       // byte (SPI) or word (Microwire) address streamed out
        uint32_t outBits = 0;       // bits of the current output unit already shown
        uint16_t outUnit = 0;
    };
    struct Engine {
        uint32_t written = 0;
        bool started = false;
        unsigned polls = 0;
        uint16_t word = 0;
        uint16_t data = 0;
    };

    bool Selected() const;
    bool Busy(uint64_t nowNs) const;
    void Clock(uint64_t nowNs);
    void ClockSpi(bool in);
    void ClockMicrowire(bool in);
    bool NextOutputBit(uint64_t nowNs);
    void EndCommand(uint64_t nowNs);
    void EndSpi(uint64_t nowNs);
    void EndMicrowire(uint64_t nowNs);
    void StartWriteCycle(uint64_t nowNs);
    uint8_t Byte(uint32_t address) const;
    bool WriteFails(uint32_t word) const;
    // Stores `value` at `word` unless its writes fail; counted and recorded either way. False: it failed.
    bool WriteWord(uint32_t word, uint16_t value, const char* path, uint64_t nowNs);
    void Record(const char* kind, std::vector<std::string> arguments, int64_t value, std::vector<uint8_t> data,
                uint64_t nowNs);
    static uint32_t ReadEngine(Engine& engine, const EngineSetup& setup, bool failing);

    EepromSetup setup_;
    uint32_t pins_ = 0;  // bits 0-2 and 6 as written
    bool dataOut_ = false;
    std::optional<uint64_t> requestNs_;
    Command command_;
    bool writeEnabled_ = false;
    uint64_t busyUntilNs_ = 0;
    bool busyForever_ = false;
    Engine eerd_;
    Engine eewr_;
    // The last EEWR start was a write that is never done.
    bool eewrNeverDone_ = false;
    unsigned writes_ = 0;
};

// The description objects of the "eeprom" option, for the documentation check.
std::span<const description::ObjectKeys* const> EepromObjects();
// The part from the "eeprom" option.
std::shared_ptr<Part> LoadEeprom(const description::json& options, const std::string& where);

}  // namespace sim::gbe
