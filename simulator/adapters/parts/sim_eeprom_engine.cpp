/*
 * Simulates a serial EEPROM as a driver sees it through three registers: one whose bits are the
 * part's pins, and one each for reading and writing a word without touching the pins. A write to
 * the pin register is compared with the pins before it; a rising clock on a selected part shifts
 * one bit in or out, and deselecting the part ends the command and carries out its effect. The
 * register engines work on the same words but finish by a count of polls instead of by time. Each
 * command, register access and word write goes into the machine's record. LoadEepromSetup builds
 * the setup from JSON and guarantees at least one word, which the engine needs because it wraps
 * addresses by the word count.
 */
#include "simulator/adapters/parts/sim_eeprom_engine.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/parts/sim_duration.h"
#include "simulator/sim_machine.h"

namespace sim::adapter {

namespace {

// The pins the host drives. Data out and grant are left out because ReadField works them out
// afresh on each read, so a write to them is dropped.
constexpr uint32_t kPinBits = kEeSk | kEeCs | kEeDi | kEeRequest;

constexpr uint32_t kSpiRead = 0x03;
constexpr uint32_t kSpiWrite = 0x02;
// On parts with 8 address bits this bit of the opcode carries the ninth: 0x0B is a read (0x03)
// from the upper 256 bytes.
constexpr uint32_t kSpiA8 = 0x08;
constexpr uint32_t kSpiWriteEnable = 0x06;
constexpr uint32_t kSpiReadStatus = 0x05;
constexpr uint8_t kSpiStatusBusy = 1u << 0;
constexpr uint8_t kSpiStatusWriteEnabled = 1u << 1;

// Microwire opcodes as the start bit and the bits after it read.
constexpr uint32_t kMicrowireRead = 0x6;
constexpr uint32_t kMicrowireWrite = 0x5;
// These two hold the start bit, the two zero bits and the two bits that follow: 0x13 is 1 00 11
// and 0x10 is 1 00 00.
constexpr uint32_t kMicrowireWriteEnable = 0x13;
constexpr uint32_t kMicrowireWriteDisable = 0x10;
// The two bits after the start bit that take two more bits of opcode.
constexpr uint32_t kMicrowireExtended = 0b00;

std::vector<uint8_t> Le16(uint32_t value) {
    std::vector<uint8_t> bytes;
    le::Append16(bytes, static_cast<uint16_t>(value));
    return bytes;
}

}  // namespace

EepromEngine::EepromEngine(EepromSetup setup, EepromEngineLayout layout) : setup_(std::move(setup)), layout_(layout) {}

std::vector<Part::Field> EepromEngine::Fields() const {
    return {{layout_.control, kPinBits | kEeDo | kEeGrant}, {layout_.read, 0xFFFFFFFFu}, {layout_.write, 0xFFFFFFFFu}};
}

// Chip select is active high for Microwire and active low for SPI. With all pins at 0, as after a
// reset, an SPI part therefore counts as selected.
bool EepromEngine::Selected() const {
    const bool cs = (pins_ & kEeCs) != 0;
    return setup_.protocol == EepromProtocol::kMicrowire ? cs : !cs;
}

bool EepromEngine::Busy(uint64_t nowNs) const {
    return busyForever_ || nowNs < busyUntilNs_;
}

// The low byte of a word sits at the even address: if word 1 is 0x1234, address 2 gives 0x34 and
// address 3 gives 0x12. The address must be below twice the word count.
uint8_t EepromEngine::Byte(uint32_t address) const {
    const uint16_t word = setup_.words[address / 2];
    return static_cast<uint8_t>(address % 2 == 0 ? word : word >> 8);
}

bool EepromEngine::WriteFails(uint32_t word) const {
    return std::find(setup_.failingWrites.begin(), setup_.failingWrites.end(), word) != setup_.failingWrites.end();
}

// Records the attempt first and stores the word after, so failed writes show in the record and
// count in `writes_` too. `refused`, when given, is recorded as the reason and keeps the word from
// being stored. The data are the word's index and then the value, both little-endian. Returns
// whether the word was stored.
bool EepromEngine::WriteWord(uint32_t word, uint16_t value, const char* path, uint64_t nowNs, const char* refused) {
    const bool fails = refused != nullptr || WriteFails(word);
    std::vector<std::string> arguments{path};
    if (refused != nullptr) {
        arguments.emplace_back(refused);
    } else if (fails) {
        arguments.emplace_back(setup_.writeFailure == WriteFailure::kNotDone ? "not_done" : "not_stored");
    }
    std::vector<uint8_t> data = Le16(word);
    le::Append16(data, value);
    Record("_write", std::move(arguments), ++writes_, std::move(data), nowNs);
    if (!fails) setup_.words[word] = value;
    return !fails;
}

void EepromEngine::Record(std::string_view kind, std::vector<std::string> arguments, int64_t value,
                          std::vector<uint8_t> data, uint64_t nowNs) {
    Current().GetRecord().Add({.kind = std::string(layout_.records) + std::string(kind),
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(data),
                               .value = value,
                               .timeNs = nowNs});
}

uint32_t EepromEngine::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == layout_.control) {
        uint32_t value = pins_;
        bool out = false;
        // While a command puts out data, the pin shows the bit of the last rising clock. In the
        // other cases not covered below it reads low.
        if (Selected() && command_.output) {
            out = dataOut_;
        } else if (Selected() && setup_.protocol == EepromProtocol::kMicrowire && !command_.started) {
            // Between commands a Microwire part shows on its data line whether it is ready.
            out = !Busy(nowNs);
        }
        if (out) value |= kEeDo;
        // The grant needs a standing request and a grant time; without one it never comes. A
        // request at 5000 ns with a grant time of 2000 ns is granted from 7000 ns on.
        if (requestNs_ && setup_.grantNs && nowNs - *requestNs_ >= *setup_.grantNs) value |= kEeGrant;
        return value;
    }
    if (reg == layout_.read) {
        const bool failing = std::find(setup_.eerdFailingWords.begin(), setup_.eerdFailingWords.end(), eerd_.word) !=
                             setup_.eerdFailingWords.end();
        return ReadEngine(eerd_, setup_.eerd, failing);
    }
    if (reg == layout_.write) return ReadEngine(eewr_, setup_.eewr, eewrNeverDone_);
    return 0;
}

// Each read after a start counts as a poll, the current one included: with `doneAfterPolls` at 3,
// two reads come back without the done bit and the third has it. The data fill the upper 16 bits
// together with the done bit and not before.
uint32_t EepromEngine::ReadEngine(Engine& engine, const EngineSetup& setup, bool failing) const {
    uint32_t value = engine.written & ~(kEeStart | kEeDone);
    if (!engine.started) return layout_.idleDone ? value | kEeDone : value;
    ++engine.polls;
    if (setup.never || failing || engine.polls < setup.doneAfterPolls) return value & 0xFFFFu;
    return (value & 0xFFFFu) | kEeDone | uint32_t{engine.data} << 16;
}

void EepromEngine::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == layout_.read || reg == layout_.write) {
        Engine& engine = reg == layout_.read ? eerd_ : eewr_;
        engine.written = (engine.written & ~lanes) | (value & lanes);
        // The start bit must be set in this very write and within its lanes. One left over in
        // `written` from an earlier write starts nothing.
        if ((value & lanes & kEeStart) == 0) return;
        engine.started = true;
        engine.polls = 0;
        // The word address is taken from bits 2 to 15 and wraps at the word count: 0x0104 gives
        // 65, which is word 1 on a part of 64 words.
        engine.word = static_cast<uint16_t>((engine.written >> 2 & 0x3FFF) % setup_.words.size());
        if (reg == layout_.read) {
            // The word is taken at the start, so a later write to it does not change what the
            // polls return.
            engine.data = setup_.words[engine.word];
            Record("_register", {"eerd"}, engine.word, Le16(engine.data), nowNs);
            return;
        }
        engine.data = static_cast<uint16_t>(engine.written >> 16);
        Record("_register", {"eewr"}, engine.word, Le16(engine.data), nowNs);
        // The word is stored at once and no write cycle begins; the driver's wait comes from the
        // polls alone. A "not_done" failure withholds the done bit for good, while "not_stored"
        // reports done although the word kept its old value.
        eewrNeverDone_ =
            !WriteWord(engine.word, engine.data, "eewr", nowNs) && setup_.writeFailure == WriteFailure::kNotDone;
        return;
    }
    if (reg != layout_.control) return;

    // The pins as they were are kept aside, because the steps below act on edges: selecting,
    // deselecting, a new request and a rising clock.
    const bool wasSelected = Selected();
    const bool wasHigh = (pins_ & kEeSk) != 0;
    const bool requested = (pins_ & kEeRequest) != 0;
    pins_ = (pins_ & ~(lanes & kPinBits)) | (value & lanes & kPinBits);
    // The time is taken when the request first rises. Writing the register again with the request
    // still set does not restart the wait, and dropping it withdraws the grant.
    if ((pins_ & kEeRequest) == 0) {
        requestNs_.reset();
    } else if (!requested) {
        requestNs_ = nowNs;
    }
    if (wasSelected && !Selected()) {
        // The command must be carried out before it is cleared, since EndCommand reads its opcode,
        // address and data from `command_`.
        EndCommand(nowNs);
        command_ = {};
        dataOut_ = false;
    } else if (!wasSelected && Selected()) {
        command_ = {};
    }
    // The clock comes last, after the selection is settled. A write that both selects the part and
    // raises the clock puts its bit into the fresh command, and one that deselects the part clocks
    // nothing. The data pin is sampled as this same write leaves it.
    if (Selected() && !wasHigh && (pins_ & kEeSk) != 0) Clock(nowNs);
}

void EepromEngine::DeviceReset(uint64_t) {
    // The pins and the register engines start over; the words are kept, and so is a
    // write cycle under way in the part itself.
    pins_ = 0;
    dataOut_ = false;
    requestNs_.reset();
    // A command cut off here does not pass through EndCommand, so it is neither recorded nor
    // carried out. The write enable stays as it was, like the busy state.
    command_ = {};
    eerd_ = {};
    eewr_ = {};
    eewrNeverDone_ = false;
}

// Handles one rising clock. Once a command has turned to output, the data-in pin is ignored until
// the part is deselected.
void EepromEngine::Clock(uint64_t nowNs) {
    if (command_.output) {
        dataOut_ = NextOutputBit(nowNs);
        return;
    }
    const bool in = (pins_ & kEeDi) != 0;
    if (setup_.protocol == EepromProtocol::kSpi) {
        ClockSpi(in);
    } else {
        ClockMicrowire(in);
    }
}

// Puts out the highest bit first, from units of 8 bits for SPI and 16 for Microwire. A unit is
// fetched at its first bit and held to its last, so a status read that goes on samples the busy
// bit anew every 8 clocks.
bool EepromEngine::NextOutputBit(uint64_t nowNs) {
    const bool spi = setup_.protocol == EepromProtocol::kSpi;
    const uint32_t width = spi ? 8 : 16;
    if (command_.outBits == 0) {
        if (!spi) {
            command_.outUnit = setup_.words[command_.nextOut];
        } else if (command_.opcode == kSpiReadStatus) {
            command_.outUnit = (Busy(nowNs) ? kSpiStatusBusy : 0) | (writeEnabled_ ? kSpiStatusWriteEnabled : 0);
        } else {
            command_.outUnit = Byte(command_.nextOut);
        }
    }
    const bool bit = (command_.outUnit >> (width - 1 - command_.outBits) & 1) != 0;
    if (++command_.outBits == width) {
        command_.outBits = 0;
        // Reads stream on across the whole part.
        const auto units = static_cast<uint32_t>(spi ? setup_.words.size() * 2 : setup_.words.size());
        // On a Microwire part of 64 words, word 63 is followed by word 0.
        command_.nextOut = (command_.nextOut + 1) % units;
    }
    return bit;
}

// Collects the opcode, the address and then data bytes, clearing the shift register between them.
// Nothing is written here: the effect waits for EndSpi, so that the host can send as many bytes as
// it likes first.
void EepromEngine::ClockSpi(bool in) {
    Command& c = command_;
    c.shift = c.shift << 1 | (in ? 1 : 0);
    ++c.bits;
    const bool narrow = setup_.addressBits == 8;
    if (!c.opcode) {
        if (c.bits < 8) return;
        c.opcode = c.shift & 0xFF;
        c.shift = c.bits = 0;
        c.output = *c.opcode == kSpiReadStatus;
        return;
    }
    // On a narrow part the address bit is taken out before comparing, so 0x0A counts as a write
    // (0x02). Bits after any opcode but read and write are ignored.
    const uint32_t op = *c.opcode & ~(narrow ? kSpiA8 : 0);
    if (op != kSpiRead && op != kSpiWrite) return;
    if (!c.address) {
        if (c.bits < setup_.addressBits) return;
        c.address = c.shift;
        c.shift = c.bits = 0;
        if (op == kSpiRead) {
            // Opcode 0x0B with address 0x10 reads from byte 0x110, wrapped at the part's size in
            // bytes.
            const uint32_t high = narrow && (*c.opcode & kSpiA8) != 0 ? 0x100 : 0;
            c.nextOut = (high | *c.address) % static_cast<uint32_t>(setup_.words.size() * 2);
            c.output = true;
        }
        return;
    }
    // Whole bytes alone are kept; bits of an unfinished byte are lost when the part is deselected.
    if (c.bits == 8) {
        c.data.push_back(static_cast<uint8_t>(c.shift));
        c.shift = c.bits = 0;
    }
}

// Goes from the start bit to the opcode, the address and, for a write, 16-bit data words.
// `started` stays false until a 1 arrives, which also lets ReadField show the ready state until
// then.
void EepromEngine::ClockMicrowire(bool in) {
    Command& c = command_;
    if (!c.started) {
        // Zeros before the start bit are no part of a command.
        c.started = in;
        return;
    }
    c.shift = c.shift << 1 | (in ? 1 : 0);
    ++c.bits;
    if (!c.opcode) {
        // Two bits other than 00 are a whole opcode: 10 becomes 0x6 and 01 becomes 0x5. After 00
        // two more are awaited, so 0011 becomes 0x13.
        if (c.bits == 2 && c.shift != kMicrowireExtended) {
            c.opcode = 0b100 | c.shift;
        } else if (c.bits == 4) {
            c.opcode = 0b10000 | c.shift;
        } else {
            return;
        }
        c.shift = c.bits = 0;
        return;
    }
    const bool extended = *c.opcode >= 0b10000;
    if (!c.address) {
        // The extended opcodes use up the first two address bits, which keeps commands equally
        // long: with 6 address bits, 4 remain to be clocked after a write enable.
        if (c.bits < setup_.addressBits - (extended ? 2 : 0)) return;
        c.address = c.shift;
        c.shift = c.bits = 0;
        if (*c.opcode == kMicrowireRead) {
            c.nextOut = *c.address % static_cast<uint32_t>(setup_.words.size());
            c.output = true;
        }
        return;
    }
    if (*c.opcode == kMicrowireWrite && c.bits == 16) {
        le::Append16(c.data, static_cast<uint16_t>(c.shift));
        c.shift = c.bits = 0;
    }
}

// Runs when the part is deselected. Without a whole opcode there is no command and no record.
// Otherwise the command is recorded before it is judged, so one that the part then ignores is
// still seen.
void EepromEngine::EndCommand(uint64_t nowNs) {
    const Command& c = command_;
    if (!c.opcode) return;
    const bool spi = setup_.protocol == EepromProtocol::kSpi;
    std::vector<uint8_t> record;
    if (c.address) record = Le16(*c.address);
    record.insert(record.end(), c.data.begin(), c.data.end());
    Record("_command", {spi ? "spi" : "microwire"}, *c.opcode, std::move(record), nowNs);
    if (spi) {
        EndSpi(nowNs);
    } else {
        EndMicrowire(nowNs);
    }
}

// `busyForever_` overrides the end time and nothing here sets it back, not even DeviceReset.
void EepromEngine::StartWriteCycle(uint64_t nowNs) {
    if (setup_.writeNeverReady) busyForever_ = true;
    busyUntilNs_ = nowNs + setup_.writeNs;
}

void EepromEngine::EndSpi(uint64_t nowNs) {
    const Command& c = command_;
    const bool narrow = setup_.addressBits == 8;
    const uint32_t op = *c.opcode & ~(narrow ? kSpiA8 : 0);
    if (*c.opcode == kSpiWriteEnable) {
        writeEnabled_ = true;
        return;
    }
    // A write needs a whole address, at least one whole data byte, the write enable and an idle
    // part. An ignored write leaves the write enable as it was.
    if (op != kSpiWrite || !c.address || c.data.empty() || !writeEnabled_ || Busy(nowNs)) return;
    // The part's page buffer: bytes past the page's end wrap to its start.
    const auto size = static_cast<uint32_t>(setup_.words.size() * 2);
    const uint32_t start = ((narrow && (*c.opcode & kSpiA8) != 0 ? 0x100 : 0) | *c.address) % size;
    // With 16-byte pages a write from 0x1E has its page at 0x10, and its bytes go to 0x1E, 0x1F,
    // 0x10, 0x11 and so on.
    const uint32_t page = start - start % setup_.pageBytes;
    // The words the bytes reach, in the order they first reach them, as the bytes leave them.
    std::vector<std::pair<uint32_t, uint16_t>> touched;
    std::map<uint32_t, size_t> placeOf;
    for (size_t i = 0; i < c.data.size(); ++i) {
        const uint32_t address = (page + (start - page + i) % setup_.pageBytes) % size;
        // The size is read before the new entry is added, so it is that entry's index in
        // `touched`. A word met again keeps its place and takes the further byte.
        const auto [place, fresh] = placeOf.try_emplace(address / 2, touched.size());
        // A new entry begins with the stored word, so a half that no byte reaches survives: 0x12
        // written to the odd address of a word 0xABCD gives 0x12CD.
        if (fresh) touched.emplace_back(address / 2, setup_.words[address / 2]);
        uint16_t& word = touched[place->second].second;
        word = address % 2 == 0 ? static_cast<uint16_t>((word & 0xFF00) | c.data[i])
                                : static_cast<uint16_t>((word & 0x00FF) | c.data[i] << 8);
    }
    bool done = true;
    for (const auto& [word, value] : touched) {
        if (!WriteWord(word, value, "spi", nowNs) && setup_.writeFailure == WriteFailure::kNotDone) done = false;
    }
    // An SPI write uses up the write enable, so the next one needs a new enable command. Microwire
    // keeps it until a write disable.
    writeEnabled_ = false;
    StartWriteCycle(nowNs);
    // One word that fails as "not_done" keeps the whole part busy from here on; the other words
    // are stored all the same.
    if (!done) busyForever_ = true;
}

// Commands without a whole address do nothing, which includes the enables: their remaining address
// bits have no meaning but must be clocked.
void EepromEngine::EndMicrowire(uint64_t nowNs) {
    const Command& c = command_;
    if (!c.address) return;
    switch (*c.opcode) {
        case kMicrowireWriteEnable:
            writeEnabled_ = true;
            break;
        case kMicrowireWriteDisable:
            writeEnabled_ = false;
            break;
        case kMicrowireWrite:
            // Exactly one data word is accepted. A second word clocked in makes 4 bytes, and then
            // nothing is written.
            if (c.data.size() == 2 && writeEnabled_ && !Busy(nowNs)) {
                const auto word = static_cast<uint32_t>(*c.address % setup_.words.size());
                const bool stored = WriteWord(word, le::Read16(c.data, 0).value_or(0xFFFF), "microwire", nowNs);
                StartWriteCycle(nowNs);
                if (!stored && setup_.writeFailure == WriteFailure::kNotDone) busyForever_ = true;
            }
            break;
        default:
            break;
    }
}

namespace {

using description::json;
using description::Malformed;

constexpr description::Named<WriteFailure> kWriteFailures[] = {{"not_stored", WriteFailure::kNotStored},
                                                               {"not_done", WriteFailure::kNotDone}};

// About twelve days: longer than any part's write cycle or grant.
constexpr uint64_t kLongestEepromUs = uint64_t{1} << 40;

// Without `done_after_polls` the default of EngineSetup stays. A count of 0 is refused because the
// first poll already counts as 1.
EngineSetup LoadEngine(const json& entry, const description::ObjectKeys& keys, const std::string& where) {
    description::OnlyKeys(entry, keys, where);
    EngineSetup engine;
    if (entry.contains("done_after_polls")) {
        const std::string at = where + ".done_after_polls";
        engine.doneAfterPolls =
            static_cast<unsigned>(description::NumberAtMost(entry["done_after_polls"], 10000000, at));
        if (engine.doneAfterPolls == 0) Malformed(at, "at least 1");
    }
    engine.never = description::Flag(entry, "never", false, where);
    if (engine.never && entry.contains("done_after_polls")) {
        Malformed(where, "\"done_after_polls\" and \"never\" exclude each other");
    }
    return engine;
}

// The words of `setup` must be loaded before this runs, since their count bounds the list. Without
// "how" the failure kind keeps its default.
void LoadFailingWrites(const json& entry, const description::ObjectKeys& keys, EepromSetup& setup,
                       const std::string& where) {
    description::OnlyKeys(entry, keys, where);
    if (!entry.contains("words")) Malformed(where, "needs \"words\"");
    setup.failingWrites = LoadEepromWordList(entry["words"], setup.words.size(), where + ".words");
    if (!entry.contains("how")) return;
    const std::string at = where + ".how";
    const WriteFailure* how =
        entry["how"].is_string() ? description::FindNamed(kWriteFailures, entry["how"].get<std::string>()) : nullptr;
    if (how == nullptr) Malformed(at, "expected \"not_stored\" or \"not_done\"");
    setup.writeFailure = *how;
}

}  // namespace

// `count` must be at least 1, because the highest index allowed is `count - 1`.
std::vector<uint16_t> LoadEepromWordList(const json& list, size_t count, const std::string& where) {
    std::vector<uint16_t> words;
    description::ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        words.push_back(static_cast<uint16_t>(description::NumberAtMost(entry, count - 1, at)));
    });
    return words;
}

// The order matters: the address width sets the capacity, the word count is settled within it, and
// the page size and the word lists are then checked against that count.
EepromSetup LoadEepromSetup(const json& options, EepromProtocol protocol, const EepromObjects& objects,
                            const std::string& where) {
    EepromSetup setup;
    setup.protocol = protocol;
    const bool spi = setup.protocol == EepromProtocol::kSpi;
    if (!options.contains("address_bits")) Malformed(where + ".address_bits", "required");
    setup.addressBits = static_cast<unsigned>(description::Number(options["address_bits"], where + ".address_bits"));
    const unsigned low = spi ? 8 : 6;
    const unsigned high = spi ? 16 : 8;
    if (setup.addressBits != low && setup.addressBits != high) {
        Malformed(where + ".address_bits", spi ? "8 or 16 for spi" : "6 or 8 for microwire");
    }
    // A narrow SPI part reaches 512 bytes through its ninth address bit.
    const size_t capacity = spi ? (setup.addressBits == 8 ? 256 : 0x8000) : size_t{1} << setup.addressBits;

    std::vector<uint16_t> listed;
    if (options.contains("words")) {
        description::ForEachEntry(
            options["words"], where + ".words", [&](const json& entry, const std::string& at, size_t) {
                listed.push_back(static_cast<uint16_t>(description::NumberAtMost(entry, 0xFFFF, at)));
            });
    }
    // "word_count" may exceed the listed words: 3 words with a count of 64 leave 61 at 0xFFFF.
    size_t count = listed.size();
    if (options.contains("word_count")) {
        count = static_cast<size_t>(description::NumberAtMost(options["word_count"], capacity, where + ".word_count"));
        if (listed.size() > count) Malformed(where + ".words", "more words than \"word_count\"");
    }
    if (count == 0) Malformed(where, "needs \"words\" or \"word_count\"");
    if (count > capacity) Malformed(where + ".words", "at most " + std::to_string(capacity) + " words");
    setup.words.assign(count, 0xFFFF);
    std::copy(listed.begin(), listed.end(), setup.words.begin());

    if (options.contains("page_bytes")) {
        const std::string at = where + ".page_bytes";
        if (!spi) Malformed(at, "only for spi");
        setup.pageBytes = static_cast<unsigned>(description::NumberAtMost(options["page_bytes"], count * 2, at));
        // A power of two has a single bit set, so taking away 1 and masking leaves 0: 16 & 15 is
        // 0, but 12 & 11 is 8.
        if (setup.pageBytes == 0 || (setup.pageBytes & (setup.pageBytes - 1)) != 0) {
            Malformed(at, "a power of two");
        }
    } else {
        // The default page must fit the part and be a power of two as well. On a part of 5 words a
        // larger default is cut to 10 bytes, and clearing the lowest set bit until one remains
        // gives 8.
        setup.pageBytes = static_cast<unsigned>(std::min<size_t>(setup.pageBytes, count * 2));
        while ((setup.pageBytes & (setup.pageBytes - 1)) != 0) setup.pageBytes &= setup.pageBytes - 1;
    }

    if (options.contains("write_us")) {
        setup.writeNs = DurationNs(options, "write_us", where, kLongestEepromUs);
    }
    setup.writeNeverReady = description::Flag(options, "write_never_ready", false, where);
    if (setup.writeNeverReady && options.contains("write_us")) {
        Malformed(where, "\"write_us\" and \"write_never_ready\" exclude each other");
    }

    if (options.contains("grant")) {
        const std::string at = where + ".grant";
        const json& grant = options["grant"];
        description::OnlyKeys(grant, *objects.grant, at);
        if (grant.contains("after_us")) setup.grantNs = DurationNs(grant, "after_us", at, kLongestEepromUs);
        // "never" empties the grant time, which ReadField takes as no grant at all. Without a
        // "grant" object the setup's default holds.
        if (description::Flag(grant, "never", false, at)) {
            if (grant.contains("after_us")) Malformed(at, "\"after_us\" and \"never\" exclude each other");
            setup.grantNs.reset();
        }
    }

    if (options.contains("eerd")) {
        const std::string at = where + ".eerd";
        setup.eerd = LoadEngine(options["eerd"], *objects.eerd, at);
        if (options["eerd"].contains("failing_words")) {
            setup.eerdFailingWords = LoadEepromWordList(options["eerd"]["failing_words"], count, at + ".failing_words");
        }
    }
    if (options.contains("eewr")) setup.eewr = LoadEngine(options["eewr"], *objects.eewr, where + ".eewr");
    if (options.contains("failing_writes")) {
        LoadFailingWrites(options["failing_writes"], *objects.failingWrites, setup, where + ".failing_writes");
    }
    return setup;
}

}  // namespace sim::adapter
