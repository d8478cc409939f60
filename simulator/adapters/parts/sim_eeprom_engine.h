// A controller's serial EEPROM engine, at the registers a model's layout
// gives: a serial EEPROM of the SPI or Microwire kind on the pins of the
// EEPROM control register (bit 0 clock, bit 1 chip select, bit 2 data in,
// bit 3 data out), the grant handshake (bit 6 request, bit 7 grant), and the
// same words behind the read and write registers (bit 0 start, bit 1 done,
// bits 15:2 the word, bits 31:16 the data). Data in is taken at a rising
// clock edge; the part's next output bit shows after the following rising
// edge; a command ends when chip select ends (Microwire: bit 1 cleared; SPI:
// bit 1 set). Word addresses on every path alias modulo the part's size.
// Chosen words' writes fail, not stored or never done. Every command, every
// read/write register start and every word write is recorded under the
// layout's kinds, and the word writes counted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/description_values.h"

namespace sim::adapter {

inline constexpr uint32_t kEeSk = 1u << 0;
inline constexpr uint32_t kEeCs = 1u << 1;
inline constexpr uint32_t kEeDi = 1u << 2;
inline constexpr uint32_t kEeDo = 1u << 3;
inline constexpr uint32_t kEeRequest = 1u << 6;
inline constexpr uint32_t kEeGrant = 1u << 7;
inline constexpr uint32_t kEeStart = 1u << 0;
inline constexpr uint32_t kEeDone = 1u << 1;

// Where a model puts the engine, and what it records.
struct EepromEngineLayout {
    uint64_t control = 0;  // the pins and the grant
    uint64_t read = 0;
    uint64_t write = 0;
    // The record's kinds: "<records>_command", "<records>_register", "<records>_write".
    std::string_view records;
    // A read or write register not yet started reads done.
    bool idleDone = false;
};

enum class EepromProtocol { kSpi, kMicrowire };
// How a write of a failing word fails: the word keeps its value, and the write ends as others do, or never.
enum class WriteFailure { kNotStored, kNotDone };

// When a register engine (read, write) shows done.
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

class EepromEngine : public Part {
public:
    EepromEngine(EepromSetup setup, EepromEngineLayout layout);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // The part's words, for the shadow RAM that lies over them.
    std::vector<uint16_t>& Words() { return setup_.words; }
    // The word writes that reached the part's words over its pins, its write register and other paths, failing
    // ones included.
    unsigned Writes() const { return writes_; }
    // A word write from another path (`path` its record's argument): stored unless its writes fail, counted and
    // recorded either way; `refused` (a further argument) stores nothing. False: not stored (and, unless refused,
    // never done when FailedWritesNeverDone()).
    bool WriteWord(uint32_t word, uint16_t value, const char* path, uint64_t nowNs, const char* refused = nullptr);
    bool FailedWritesNeverDone() const { return setup_.writeFailure == WriteFailure::kNotDone; }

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
    void Record(std::string_view kind, std::vector<std::string> arguments, int64_t value, std::vector<uint8_t> data,
                uint64_t nowNs);
    uint32_t ReadEngine(Engine& engine, const EngineSetup& setup, bool failing) const;

    EepromSetup setup_;
    EepromEngineLayout layout_;
    uint32_t pins_ = 0;  // bits 0-2 and 6 as written
    bool dataOut_ = false;
    std::optional<uint64_t> requestNs_;
    Command command_;
    bool writeEnabled_ = false;
    uint64_t busyUntilNs_ = 0;
    bool busyForever_ = false;
    Engine eerd_;
    Engine eewr_;
    // The last write register start was a write that is never done.
    bool eewrNeverDone_ = false;
    unsigned writes_ = 0;
};

// The keys of a model's EEPROM option: the sub-objects' lists, and the model's names for them.
inline constexpr std::string_view kEepromGrantKeyList[] = {"after_us", "never"};
inline constexpr std::string_view kEepromEerdKeyList[] = {"done_after_polls", "never", "failing_words"};
inline constexpr std::string_view kEepromEewrKeyList[] = {"done_after_polls", "never"};
inline constexpr std::string_view kEepromFailingWritesKeyList[] = {"words", "how"};
struct EepromObjects {
    const description::ObjectKeys* grant;
    const description::ObjectKeys* eerd;
    const description::ObjectKeys* eewr;
    const description::ObjectKeys* failingWrites;
};

// The part's setup from a model's EEPROM option, its protocol given: every key but the model's own ("protocol"
// and others it reads itself, after its own OnlyKeys check).
EepromSetup LoadEepromSetup(const description::json& options, EepromProtocol protocol, const EepromObjects& objects,
                            const std::string& where);
// Word addresses below `count`.
std::vector<uint16_t> LoadEepromWordList(const description::json& list, size_t count, const std::string& where);

}  // namespace sim::adapter
