/*
 * Fits the shared flash part to the gigabit controller's registers and ties it to the shadow RAM
 * and EEPROM parts. LoadFlash turns the option into a FlashSetup, builds the part, checks its
 * registers for clashes and only then fills the chip. Joined keeps pointers to the two other
 * parts, and either may stay null. Register accesses and Bytes first call Settle, so that a commit
 * which has ended by now is in the chip before anyone looks. LoadFlashBytes builds a second part
 * from the same option for the windows onto the bytes.
 */
#include "simulator/adapters/gbe/sim_gbe_flash.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "simulator/adapters/gbe/sim_gbe_shadow_ram.h"

namespace sim::gbe {

namespace {

// Both are indexes of 16-bit words, not byte offsets: word 0x10 starts at byte 0x20.
constexpr size_t kFirmwarePointerWord = 0x10;
constexpr size_t kFreeAreaPointerWord = 0x40;
constexpr uint64_t kDword = 4;

adapter::FlashLayout Layout(uint64_t pinsAt) {
    return {.pins = pinsAt,
            .fla = kFla,
            .flsw = {.control = kFlswControl, .data = kFlswData, .counter = kFlswCounter},
            .authentication = kFlashAuthentication};
}

}  // namespace

// Only setup.flash is moved into the base, which is built first; the other members of setup are
// still intact when the fields below read them.
FlashPart::FlashPart(FlashSetup setup)
    : adapter::FlashPart(Layout(setup.pinsAt), std::move(setup.flash)),
      jedec_(setup.jedec),
      barctrl_(setup.barctrl),
      vz126_(setup.vz126) {}

// A register is claimed only when the description gives its value. The conditions must match those
// in ReadField, or a claimed register would fall through to the shared part.
std::vector<Part::Field> FlashPart::Fields() const {
    std::vector<Field> fields = adapter::FlashPart::Fields();
    if (jedec_) fields.push_back({.reg = kFlashJedec, .mask = 0xFFFFFFFF});
    if (barctrl_) {
        fields.push_back({.reg = kBarctrl, .mask = 0xFFFFFFFF});
        fields.push_back({.reg = kBarctrlVz123, .mask = 0xFFFFFFFF});
    }
    const std::vector<Field> vz126 = vz126_.Fields();
    fields.insert(fields.end(), vz126.begin(), vz126.end());
    return fields;
}

// Adds the vz126 bits to those no other part may claim; the JEDEC and BARCTRL registers are not
// among them.
std::vector<Part::Field> FlashPart::GuardedFields() const {
    std::vector<Field> fields = adapter::FlashPart::GuardedFields();
    const std::vector<Field> vz126 = vz126_.Fields();
    fields.insert(fields.end(), vz126.begin(), vz126.end());
    return fields;
}

uint32_t FlashPart::ReadField(uint64_t reg, uint64_t nowNs) {
    Settle();
    if (reg == kFlashJedec && jedec_) return *jedec_;
    if ((reg == kBarctrl || reg == kBarctrlVz123) && barctrl_) return *barctrl_;
    if (vz126_.Answers(reg)) return vz126_.Read(reg);
    const uint32_t value = adapter::FlashPart::ReadField(reg, nowNs);
    // The first read that sees the done bit applies the outcome. If word 0x40 held 0x2000 at the
    // start and the image passed, word 0x10 becomes 0x2000, even if word 0x40 has changed since.
    // The remembered pointer is dropped on failure too, so later reads change nothing.
    if (reg == kFlashAuthentication && authenticatedFreeArea_ && (value & kAuthenticationDone) != 0) {
        if ((value & kAuthenticationBad) == 0 && eeprom_ != nullptr && eeprom_->Words().size() > kFirmwarePointerWord) {
            eeprom_->Words()[kFirmwarePointerWord] = *authenticatedFreeArea_;
        }
        authenticatedFreeArea_.reset();
    }
    return value;
}

void FlashPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    Settle();
    adapter::FlashPart::WriteField(reg, value, lanes, nowNs);
    // The start counts only if the write's lanes cover its bit. Without an EEPROM part, or with
    // one too short to hold word 0x40, nothing is remembered and the later read switches nothing.
    if (reg == kFlashAuthentication && (lanes & value & kAuthenticationStart) != 0 && eeprom_ != nullptr &&
        eeprom_->Words().size() > kFreeAreaPointerWord) {
        authenticatedFreeArea_ = eeprom_->Words()[kFreeAreaPointerWord];
    }
}

void FlashPart::Joined(Part& other) {
    if (auto* shadowRam = dynamic_cast<ShadowRamPart*>(&other)) shadowRam_ = shadowRam;
    if (auto* eeprom = dynamic_cast<EepromPart*>(&other)) eeprom_ = eeprom;
    adapter::FlashPart::Joined(other);
}

std::span<uint8_t> FlashPart::Bytes() {
    Settle();
    return adapter::FlashPart::Bytes();
}

void FlashPart::Settle() {
    // A commit ends in virtual time, seen by the shadow RAM part only when asked.
    if (shadowRam_ != nullptr) shadowRam_->Commits();
}

void FlashPart::StoreShadowRam(std::span<const uint16_t> words) {
    const uint64_t bank = BankOne() ? kShadowRamBankBytes : 0;
    // Goes to the chip directly, because Bytes() would call Settle and ask for the commits again
    // in the middle of storing one.
    const std::span<uint8_t> bytes = Chip()->Bytes();
    // A bank takes 0x800 words and further ones are dropped. Word 5 in bank 1 goes to bytes 0x100A
    // and 0x100B. On a 4096-byte chip bank 1 begins past the end, so nothing is stored.
    for (size_t word = 0; word < words.size() && 2 * word < kShadowRamBankBytes; ++word) {
        const uint64_t at = bank + 2 * word;
        if (at + 1 >= bytes.size()) break;
        bytes[at] = static_cast<uint8_t>(words[word]);
        bytes[at + 1] = static_cast<uint8_t>(words[word] >> 8);
    }
}

bool FlashPart::BankOne() {
    // Tests whether the option was given, not its value: a given bank 0 also overrides the EECD
    // bit in the store. Without an owner the answer is bank 0.
    if (vz126_.ActiveBank()) return *vz126_.ActiveBank();
    adapter::Controller* owner = Owner();
    return owner != nullptr && (owner->Registers().Peek(kEecd) & kEecdActiveBank) != 0;
}

FlashPart* FindFlash(Controller& controller) {
    return FindPart<FlashPart>(controller);
}

namespace {

using description::json;
using description::Malformed;
using description::ObjectKeys;

// OnlyKeys refuses a key that is not listed here, including those read by the shared loader and
// LoadVz126Flash, so a new option must be added to this list.
constexpr std::string_view kFlashKeyList[] = {
    "size",    "jedec_id", "data", "grant_us",    "never_granted", "erase_us",       "erase_never", "jedec",
    "barctrl", "pins_at",  "flsw", "secure_mode", "size_exponent", "firmware_valid", "active_bank", "authentication"};
constexpr ObjectKeys kFlashKeys{"gbe.flash", kFlashKeyList};
const ObjectKeys* const kObjectList[] = {&kFlashKeys, &kFlashFlswKeys, &kFlashAuthenticationKeys};

uint64_t PinsAt(const json& options, const std::string& where) {
    if (!options.contains("pins_at")) return kFla;
    const uint64_t at = description::Number(options["pins_at"], where + ".pins_at");
    // An offset such as 0x12068 passes here even though it is the JEDEC register; whether it
    // clashes depends on the other options and is checked once the part exists.
    if (at % kDword != 0 || at >= kMemoryBarSize) {
        Malformed(where + ".pins_at", "a register lies at a multiple of 4 below 0x20000");
    }
    return at;
}

// The pins moved onto another of the part's registers would answer two ways.
void RefuseSharedRegisters(const FlashPart& part, const std::string& where) {
    std::vector<uint64_t> regs;
    for (const Part::Field& field : part.Fields()) regs.push_back(field.reg);
    // Sorting brings equal offsets together, which adjacent_find needs. Masks are not compared, so
    // two fields sharing a register are refused even if their bits differ.
    std::ranges::sort(regs);
    if (std::ranges::adjacent_find(regs) != regs.end()) Malformed(where + ".pins_at", "another register of the part");
}

}  // namespace

std::span<const description::ObjectKeys* const> FlashObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadFlash(const json& options, const std::string& where) {
    if (!options.is_object()) Malformed(where, "expected an object");
    description::OnlyKeys(options, kFlashKeys, where);
    FlashSetup setup;
    setup.flash = adapter::LoadFlashSetup(options, {&kFlashFlswKeys, &kFlashAuthenticationKeys}, kFlashPartMaxBytes,
                                          "2 MB", where);
    // Presence is kept apart from the value: a given 0 makes the register answer 0, while a
    // missing key leaves it unclaimed.
    if (options.contains("jedec")) {
        setup.jedec = static_cast<uint32_t>(description::NumberAtMost(options["jedec"], 0xFFFFFFFF, where + ".jedec"));
    }
    if (options.contains("barctrl")) {
        setup.barctrl =
            static_cast<uint32_t>(description::NumberAtMost(options["barctrl"], 0xFFFFFFFF, where + ".barctrl"));
    }
    setup.pinsAt = PinsAt(options, where);
    setup.vz126 = LoadVz126Flash(options, where);
    auto part = std::make_shared<FlashPart>(std::move(setup));
    RefuseSharedRegisters(*part, where);
    adapter::LoadFlashData(*part, options, where);
    return part;
}

std::shared_ptr<Part> LoadFlashBytes(const json& options, const std::string& where) {
    // LoadFlash has checked the option.
    const uint64_t size = options.is_object() && options.contains("size")
                              ? description::NumberAtMost(options["size"], kFlashPartMaxBytes, where + ".size")
                              : 0;
    // Byte 9 is at offset 9 of the flash window and at 0x80009 on the memory path. A 2 MB chip
    // shows its first 0x80000 bytes, a 4096-byte chip all of them, and an option without a size
    // none.
    return std::make_shared<adapter::FlashWindowPart>(adapter::FlashWindowSetup{
        .places = {{.path = Path::kFlashWindow, .base = 0}, {.path = Path::kMemory, .base = kIoFlashBase}},
        .fieldBytes = std::min(size, kFlashWindowMaxBytes)});
}

}  // namespace sim::gbe
