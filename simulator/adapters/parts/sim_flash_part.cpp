/*
 * Simulates a controller's serial flash at register level, with a clock passed in rather than
 * timers: a write stores its start time, and later reads work out grant, busy and done bits from
 * it. FlashPart sends pin edges to the chip model as serial signals and software interface
 * commands through FlswChipRegisters, while FlashWindowPart reads and writes the same chip's bytes
 * directly. The window must first meet the FlashPart through Joined. The loaders at the end turn a
 * JSON description into the setup, which is complete before the part is built, and then fill the
 * chip's bytes.
 */
#include "simulator/adapters/parts/sim_flash_part.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "simulator/adapters/parts/sim_duration.h"
#include "simulator/sim_machine.h"

namespace sim::adapter {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kPinBits = kFlaSck | kFlaCs | kFlaSi;
constexpr uint32_t kPinFields = kPinBits | kFlaSo | kFlaRequest | kFlaGrant | kFlaBusy | kFlaErase;
constexpr uint32_t kAuthenticationBits = kAuthenticationDone | kAuthenticationBad | kAuthenticationStart;
constexpr uint32_t kModuleIdBits = 0xFFFF;
constexpr uint32_t kDeviceErase = 3;
// What is kept of a hanging command: its address and opcode. Read adds the status bits itself.
constexpr uint32_t kCommandBits = FlswRegisters::kAddressMask | 0xFu << FlswRegisters::kOpcodeShift;
// The serial chip's own chip-erase opcodes.
constexpr std::array<uint32_t, 3> kChipEraseOpcodes{0xC7, 0x60, 0x62};
constexpr unsigned kEraseOpcodeShift = 8;
constexpr uint32_t kWriteFieldMask = 0x3u << 4;
constexpr uint32_t kWritesEnabled = 0x2u << 4;
constexpr uint64_t kDword = 4;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%05llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

FlswChipRegisters::FlswChipRegisters(std::shared_ptr<SerialFlash> chip, FlswRegisters::Layout layout,
                                     const FlswSetup& setup)
    : flsw_(std::move(chip), layout, setup.timings, FlswFaults{.rejectCommands = setup.reject}),
      layout_(layout),
      reject_(setup.reject),
      hangsForever_(setup.eraseHangsForever),
      hangsLeft_(setup.eraseHangs) {}

uint32_t FlswChipRegisters::Read(uint64_t offset) {
    // A hanging erase answers for the interface: control shows the command as accepted and busy,
    // data reads 0. The counter register still goes to flsw_.
    if (hung_ && offset == layout_.control) return *hung_ | FlswRegisters::kAccepted | FlswRegisters::kBusy;
    if (hung_ && offset == layout_.data) return 0;
    return flsw_.Read(offset);
}

void FlswChipRegisters::Write(uint64_t offset, uint32_t value) {
    if (offset == layout_.data && hung_) return;
    if (offset == layout_.control) {
        // A control write ends the hang before the new command is looked at, as otherwise nothing
        // could get past a hung erase. If the new command is also an erase that hangs, hung_ is
        // set again below.
        hung_.reset();
        const bool deviceErase = (value >> FlswRegisters::kOpcodeShift & 0xF) == kDeviceErase;
        // A refused erase is neither counted nor uses up a hang; flsw_ was built with the same
        // reject flag and handles it.
        if (deviceErase && !reject_) {
            ++deviceErases_;
            if (hangsForever_ || hangsLeft_ > 0) {
                // With two hangs set, the first two device erases hang and the third reaches
                // flsw_, while deviceErases_ counts all three.
                if (hangsLeft_ > 0) --hangsLeft_;
                hung_ = value & kCommandBits;
                // Returning here keeps the command from flsw_, so a hanging erase changes no byte
                // of the chip.
                return;
            }
        }
    }
    flsw_.Write(offset, value);
}

// chip_ is built from the member setup_, since the parameter has been moved from by then. This
// relies on setup_ being declared before chip_.
FlashPart::FlashPart(FlashLayout layout, FlashSetup setup)
    : layout_(layout), setup_(std::move(setup)), chip_(std::make_shared<SerialFlash>(setup_.chip)) {
    if (setup_.flsw) flsw_.emplace(chip_, layout_.flsw, *setup_.flsw);
}

bool FlashPart::AnswersFlsw(uint64_t reg) const {
    return flsw_ && layout_.answersFlsw &&
           (reg == layout_.flsw.control || reg == layout_.flsw.data || reg == layout_.flsw.counter);
}

// The optionals are tested for presence, not value: a secure mode given as false still claims bit
// 6, which then reads 0. ReadFla must set no bit outside this mask.
uint32_t FlashPart::FlaMask() const {
    return (setup_.secureMode ? kFlaSecureMode : 0) | (setup_.sizeExponent ? kFlaSizeMask : 0) |
           (setup_.secondSizeExponent ? kFlaSecondSizeMask : 0);
}

uint32_t FlashPart::ReadFla() const {
    return (setup_.secureMode.value_or(false) ? kFlaSecureMode : 0) | setup_.sizeExponent.value_or(0) << kFlaSizeShift |
           setup_.secondSizeExponent.value_or(0) << kFlaSecondSizeShift;
}

std::vector<Part::Field> FlashPart::Fields() const {
    std::vector<Field> fields;
    // When both names mean one register, it is claimed once with the two masks joined, and
    // ReadField joins the two values in the same way. Otherwise the FLA field comes from
    // GuardedFields.
    if (layout_.pins == layout_.fla) {
        fields.push_back({.reg = layout_.pins, .mask = kPinFields | FlaMask()});
    } else {
        fields.push_back({.reg = layout_.pins, .mask = kPinFields});
    }
    // This part's own: a model's part adds its fields to both lists.
    const std::vector<Field> guarded = FlashPart::GuardedFields();
    fields.insert(fields.end(), guarded.begin(), guarded.end());
    return fields;
}

// Leaves out the pin register, including FLA's bits when they share it, so Joined does not refuse
// a part that overlaps there.
std::vector<Part::Field> FlashPart::GuardedFields() const {
    std::vector<Field> fields;
    if (layout_.pins != layout_.fla && FlaMask() != 0) fields.push_back({.reg = layout_.fla, .mask = FlaMask()});
    if (flsw_ && layout_.answersFlsw) {
        for (const uint64_t reg : flsw_->Offsets()) fields.push_back({.reg = reg, .mask = kAllBits});
    }
    if (setup_.authentication) fields.push_back({.reg = layout_.authentication, .mask = kAuthenticationBits});
    return fields;
}

uint32_t FlashPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == layout_.pins) return ReadPins(nowNs) | (reg == layout_.fla ? ReadFla() : 0);
    if (reg == layout_.fla) return ReadFla();
    if (AnswersFlsw(reg)) return flsw_->Read(reg);
    if (reg == layout_.authentication && setup_.authentication) return ReadAuthentication(nowNs);
    return 0;
}

// `lanes` has ones at the bits the access covers. FLA has no branch of its own, so a write to it
// is dropped when it is not also the pin register.
void FlashPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == layout_.pins) {
        WritePins(value, lanes, nowNs);
    } else if (AnswersFlsw(reg)) {
        uint32_t& written = flswWritten_[(reg == layout_.flsw.control) ? 0 : (reg == layout_.flsw.data ? 1 : 2)];
        // Bits outside the lanes keep their last written value, because the interface takes whole
        // registers: 0x11223344 with lanes 0xFF00 and value 0xAA00 becomes 0x1122AA44. A partial
        // write of control therefore issues the merged command at once.
        written = (written & ~lanes) | (value & lanes);
        flsw_->Write(reg, written);
    } else if (reg == layout_.authentication && setup_.authentication) {
        WriteAuthentication(reg, value, lanes, nowNs);
    }
}

uint32_t FlashPart::ReadPins(uint64_t nowNs) const {
    uint32_t value = pins_ | (chip_->So() ? kFlaSo : 0);
    if (requested_) {
        value |= kFlaRequest;
        // A grant time of 0 grants at once, and none never grants. The bit is only reported:
        // WritePins passes the lines on by the request alone.
        if (setup_.grantNs && nowNs >= requestNs_ + *setup_.grantNs) value |= kFlaGrant;
    }
    if (eraseStartNs_ && (!setup_.eraseNs || nowNs < *eraseStartNs_ + *setup_.eraseNs)) value |= kFlaBusy;
    return value;
}

// Turns a register write into chip signals by comparing the lines the chip saw before with those
// it sees after. For example, with the request held and the lines at 0x2 (deselected, clock low),
// writing 0x15 gives 0x5: the chip is selected, then clocked once with data in high.
void FlashPart::WritePins(uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if ((lanes & 0xFF) != 0) {
        const bool request = (value & kFlaRequest) != 0;
        // Only a new request starts the grant time; writes that keep the bit set, as in
        // bit-banging, must not restart it.
        if (request && !requested_) requestNs_ = nowNs;
        // The chip sees the lines only while the program holds its request; else deselected, clock low.
        const bool reached = requested_ && !Sealed();
        // Must be taken before pins_ and requested_ change. Dropping the request makes the lines
        // after it read as kFlaCs, so the chip is deselected and a high clock falls.
        const uint32_t before = reached ? pins_ : kFlaCs;
        pins_ = value & kPinBits;
        requested_ = request;
        const uint32_t after = requested_ && !Sealed() ? pins_ : kFlaCs;
        // Chip select goes first, so a write that moves both lines selects the chip before its
        // clock edge arrives.
        if (((before ^ after) & kFlaCs) != 0) chip_->SetChipSelect((after & kFlaCs) != 0);
        if ((after & kFlaSck) != 0 && (before & kFlaSck) == 0) chip_->RaiseClock((after & kFlaSi) != 0);
        if ((after & kFlaSck) == 0 && (before & kFlaSck) != 0) chip_->LowerClock();
    }
    if ((lanes & kFlaErase) != 0 && (value & kFlaErase) != 0) {
        // The busy time starts even when EraseEmpties says no, so the program sees the same busy
        // bit either way. When the erase does work, the bytes turn 0xFF now, not at the end of the
        // busy time.
        eraseStartNs_ = nowNs;
        if (EraseEmpties()) {
            std::ranges::fill(chip_->Bytes(), uint8_t{0xFF});
            ++erases_;
        }
    }
}

// Without an opcode register an unsealed chip is emptied unconditionally. With one, the part needs
// its controller to look the register up, so a part without an owner erases nothing.
bool FlashPart::EraseEmpties() const {
    if (Sealed()) return false;
    if (!layout_.eraseOpcode) return true;
    Controller* owner = Owner();
    if (owner == nullptr) return false;
    // The opcode is in bits 15:8: a register holding 0xC702 gives 0xC7, which is in the list.
    const uint32_t opcode = owner->Registers().Peek(*layout_.eraseOpcode) >> kEraseOpcodeShift & 0xFF;
    return std::ranges::find(kChipEraseOpcodes, opcode) != kChipEraseOpcodes.end();
}

// A write that misses bit 31 changes nothing here. Writing the bit as 0 only changes how it reads
// back; an authentication already started keeps its start time and still ends. Writing 1 again
// restarts the time.
void FlashPart::WriteAuthentication(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if ((lanes & kAuthenticationStart) == 0) return;
    startWritten_ = (value & kAuthenticationStart) != 0;
    if (!startWritten_) return;
    authenticationStartNs_ = nowNs;
    ++authentications_;
    if (layout_.authenticationRecord.empty() || Owner() == nullptr) return;
    // The store holds the register as the access left it: bits 15:0 name the module.
    const uint32_t module = Owner()->Registers().Peek(reg) & kModuleIdBits;
    Current().GetRecord().Add({.kind = std::string(layout_.authenticationRecord),
                               .subject = Subject(),
                               .value = static_cast<int64_t>(module),
                               .timeNs = nowNs});
}

uint32_t FlashPart::ReadAuthentication(uint64_t nowNs) const {
    const AuthenticationSetup& setup = *setup_.authentication;
    const uint32_t start = startWritten_ ? kAuthenticationStart : 0;
    if (!authenticationStartNs_) return start | (setup.previousFailed ? 0 : kAuthenticationDone);
    // With 1,000,000 ns and a start at 5,000,000, the done bit stays 0 until the time reaches
    // 6,000,000. A result of kNever keeps it 0 for good.
    if (setup.result == AuthenticationResult::kNever || nowNs - *authenticationStartNs_ < setup.ns) return start;
    return start | kAuthenticationDone | (setup.result == AuthenticationResult::kBad ? kAuthenticationBad : 0);
}

// The call is virtual, so fields a derived model adds to GuardedFields are protected too. Sharing
// a register is fine as long as no bit is claimed twice on the same path.
void FlashPart::Joined(Part& other) {
    for (const Field& field : GuardedFields()) {
        for (const Field& theirs : other.Fields()) {
            if (field.path != theirs.path || field.reg != theirs.reg || (field.mask & theirs.mask) == 0) continue;
            description::Malformed(setup_.where, "register " + Hex(field.reg) + " bits " +
                                                     Hex(field.mask & theirs.mask) + " belong to another part");
        }
    }
}

std::vector<Part::Field> FlashWindowPart::Fields() const {
    std::vector<Field> fields;
    for (const FlashWindowSetup::Place& place : setup_.places) {
        // With `fieldBytes` 0x10, a place gets fields at its base and at 4, 8 and 12 bytes past
        // it. With 0 it gets none.
        for (uint64_t at = 0; at < setup_.fieldBytes; at += kDword) {
            fields.push_back({.reg = place.base + at, .mask = kAllBits, .path = place.path});
        }
    }
    return fields;
}

std::optional<uint64_t> FlashWindowPart::Address(uint64_t reg) const {
    for (const FlashWindowSetup::Place& place : setup_.places) {
        // The first test keeps the subtraction from wrapping below the base. With base 0x8000 and
        // `fieldBytes` 0x1000, 0x8010 is flash byte 0x10 and 0x9000 is outside.
        if (reg >= place.base && (setup_.fieldBytes == 0 || reg - place.base < setup_.fieldBytes)) {
            return reg - place.base;
        }
    }
    return std::nullopt;
}

// An empty span stands for a chip out of reach, so the bounds checks of ReadField and WriteField
// cover this case: reads give 0xFF and writes store nothing.
std::span<uint8_t> FlashWindowPart::Reachable() const {
    if (flash_ == nullptr || flash_->Sealed()) return {};
    return flash_->Chip()->Bytes();
}

bool FlashWindowPart::WritesEnabled() const {
    if (!setup_.writeEnable) return true;
    Controller* owner = Owner();
    // Bits 5:4 must be exactly 10b: 0x20 enables writes, 0x30 does not.
    return owner != nullptr && (owner->Registers().Peek(*setup_.writeEnable) & kWriteFieldMask) == kWritesEnabled;
}

uint32_t FlashWindowPart::ReadField(uint64_t reg, uint64_t) {
    const std::optional<uint64_t> address = Address(reg);
    const std::span<const uint8_t> bytes = Reachable();
    uint32_t value = 0;
    for (uint64_t i = 0; i < kDword; ++i) {
        // The check is made per byte, so a dword that straddles the end of the chip still shows
        // its last real bytes. The lowest address goes to bits 7:0: bytes 12 34 56 78 read as
        // 0x78563412.
        const uint32_t byte = address && *address + i < bytes.size() ? bytes[*address + i] : 0xFF;
        value |= byte << 8 * i;
    }
    return value;
}

void FlashWindowPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    const std::optional<uint64_t> address = Address(reg);
    const std::span<uint8_t> bytes = Reachable();
    if (!address || !WritesEnabled()) return;
    for (uint64_t i = 0; i < kDword; ++i) {
        if ((lanes >> 8 * i & 0xFF) == 0 || *address + i >= bytes.size()) continue;
        const auto byte = static_cast<uint8_t>(value >> 8 * i);
        // A programming window only clears bits, as the chip programs.
        bytes[*address + i] = setup_.writeEnable ? static_cast<uint8_t>(bytes[*address + i] & byte) : byte;
    }
}

void FlashWindowPart::Joined(Part& other) {
    // Parts of other types are ignored. The pointer does not own the flash, which must outlive
    // this window.
    if (auto* flash = dynamic_cast<FlashPart*>(&other)) flash_ = flash;
}

namespace {

using description::json;
using description::Malformed;

constexpr description::Named<AuthenticationResult> kResults[] = {
    {"ok", AuthenticationResult::kOk}, {"bad", AuthenticationResult::kBad}, {"never", AuthenticationResult::kNever}};
constexpr description::Named<bool> kPrevious[] = {{"ok", false}, {"failed", true}};

template <typename Value, size_t N>
Value NamedValue(const json& value, const description::Named<Value> (&table)[N], const std::string& where) {
    // A value that is not a string is treated like an unknown name, so both get the message
    // listing the accepted ones.
    const Value* found = value.is_string() ? description::FindNamed(table, value.get<std::string>()) : nullptr;
    if (found == nullptr) {
        std::string names;
        for (const auto& entry : table) names += (names.empty() ? "\"" : ", \"") + std::string(entry.name) + "\"";
        // Malformed must not return, as `found` is null here and is dereferenced below.
        Malformed(where, "one of " + names);
    }
    return *found;
}

// Keys that are absent leave the defaults of FlswSetup in place.
FlswSetup LoadFlsw(const json& options, const description::ObjectKeys& keys, const std::string& where) {
    description::OnlyKeys(options, keys, where);
    FlswSetup setup;
    if (options.contains("word_us")) setup.timings.wordNs = DurationNs(options, "word_us", where);
    if (options.contains("sector_us")) setup.timings.sectorNs = DurationNs(options, "sector_us", where);
    if (options.contains("device_erase_us")) setup.deviceEraseNs = DurationNs(options, "device_erase_us", where);
    if (options.contains("erase_hangs")) {
        setup.eraseHangs =
            static_cast<unsigned>(description::NumberAtMost(options["erase_hangs"], 1'000'000, where + ".erase_hangs"));
    }
    setup.eraseHangsForever = description::Flag(options, "erase_hangs_forever", false, where);
    setup.reject = description::Flag(options, "reject", false, where);
    // The key's presence counts, not its number: even an "erase_hangs" of 0 is refused beside
    // "erase_hangs_forever", and likewise beside "reject" below.
    if (setup.eraseHangsForever && options.contains("erase_hangs")) {
        Malformed(where, "\"erase_hangs\" and \"erase_hangs_forever\" exclude each other");
    }
    if (setup.reject && (options.contains("erase_hangs") || setup.eraseHangsForever)) {
        Malformed(where, "\"reject\" accepts no erase that could hang");
    }
    return setup;
}

AuthenticationSetup LoadAuthentication(const json& options, const description::ObjectKeys& keys,
                                       const std::string& where) {
    description::OnlyKeys(options, keys, where);
    AuthenticationSetup setup;
    if (options.contains("us")) setup.ns = DurationNs(options, "us", where);
    if (options.contains("result")) setup.result = NamedValue(options["result"], kResults, where + ".result");
    if (options.contains("previous")) {
        setup.previousFailed = NamedValue(options["previous"], kPrevious, where + ".previous");
    }
    return setup;
}

std::optional<uint32_t> SizeCode(const json& options, const char* key, const std::string& where) {
    if (!options.contains(key)) return std::nullopt;
    // The limit of 7 is what a three-bit field holds, so ReadFla can shift the code into place
    // without touching neighbouring bits.
    return static_cast<uint32_t>(description::NumberAtMost(options[key], 7, where + "." + key));
}

}  // namespace

// `objects.flsw` and `objects.authentication` are dereferenced only when their option is present
// and must not be null then. The second size code is not read here and stays unset.
FlashSetup LoadFlashSetup(const json& options, const FlashObjects& objects, uint64_t maxBytes, std::string_view maxText,
                          const std::string& where) {
    FlashSetup setup;
    if (options.contains("size")) {
        const uint64_t size = description::Number(options["size"], where + ".size");
        if (size == 0 || size > maxBytes || size % kDword != 0) {
            Malformed(where + ".size", "a multiple of 4 bytes up to " + std::string(maxText));
        }
        if (!options.contains("jedec_id")) Malformed(where, "needs \"jedec_id\" with \"size\"");
        const auto id =
            static_cast<uint32_t>(description::NumberAtMost(options["jedec_id"], 0xFFFFFF, where + ".jedec_id"));
        setup.chip.chip = FlashComponent{.size = size, .jedecId = id};
    } else if (options.contains("data") || options.contains("jedec_id")) {
        Malformed(where, "\"data\" and \"jedec_id\" need \"size\"");
    }
    // Only a true flag conflicts with a time; a false one beside "grant_us" is accepted. The reset
    // matters because the default is 0, a grant at once. The erase keys below work alike.
    if (description::Flag(options, "never_granted", false, where)) {
        if (options.contains("grant_us")) Malformed(where, "\"grant_us\" and \"never_granted\" exclude each other");
        setup.grantNs.reset();
    } else if (options.contains("grant_us")) {
        setup.grantNs = DurationNs(options, "grant_us", where);
    }
    if (description::Flag(options, "erase_never", false, where)) {
        if (options.contains("erase_us")) Malformed(where, "\"erase_us\" and \"erase_never\" exclude each other");
        setup.eraseNs.reset();
    } else if (options.contains("erase_us")) {
        setup.eraseNs = DurationNs(options, "erase_us", where);
    }
    if (options.contains("flsw")) setup.flsw = LoadFlsw(options["flsw"], *objects.flsw, where + ".flsw");
    // The device erase takes as long as the chip's own erase, so its time has to be in the chip's
    // options before FlashPart builds the chip from them.
    if (setup.flsw) setup.chip.timings.chipEraseNs = setup.flsw->deviceEraseNs;
    // Set only when the key is there, because a value of false still makes the part claim and
    // answer the secure mode bit.
    if (options.contains("secure_mode")) setup.secureMode = description::Flag(options, "secure_mode", false, where);
    setup.sizeExponent = SizeCode(options, "size_exponent", where);
    if (options.contains("authentication")) {
        setup.authentication =
            LoadAuthentication(options["authentication"], *objects.authentication, where + ".authentication");
    }
    setup.where = where;
    return setup;
}

void LoadFlashData(FlashPart& part, const json& options, const std::string& where) {
    if (!options.contains("data")) return;
    const json& data = options["data"];
    if (!data.is_string()) Malformed(where + ".data", "expected hex bytes");
    const std::vector<uint8_t> bytes = description::HexBytes(data.get<std::string>(), where + ".data");
    // Must come before the copy, which does not check the end of its target. Shorter data fills
    // the start of the flash and leaves the remaining bytes as they were.
    if (bytes.size() > part.Bytes().size()) Malformed(where + ".data", "more bytes than the flash holds");
    std::ranges::copy(bytes, part.Bytes().begin());
}

}  // namespace sim::adapter
