// The parts of an adapters[] entry: the "eeprom", "parallel_flash", "serial_flash" and "otp" keys.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/adapters/parts/sim_eeprom_part.h"
#include "simulator/adapters/parts/sim_otp_part.h"
#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "simulator/description_values.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace sim {

// Hands the loaded parts to the adapter's register block. A model that is no PartOwner is accepted
// as long as none of the parts needs registers; otherwise the description asks for something the
// model cannot answer, and this throws.
void ConnectParts(RegisterBlock& block, const AdapterParts& parts) {
    auto* owner = dynamic_cast<PartOwner*>(&block);
    if (owner == nullptr) {
        if (parts.NeedRegisters()) throw std::invalid_argument("the model has no registers for parts");
        return;
    }
    owner->ConnectParts(parts);
}

namespace description {

namespace {

// These lists name the keys OnlyKeys accepts for each object. A new key has to be added both here
// and in the loader that reads it.
constexpr std::string_view kEepromKeyList[] = {"size_words", "words", "failing_words"};
constexpr std::string_view kParallelFlashKeyList[] = {
    "bar", "id", "size", "data", "commands", "page_bytes", "timings_us", "stuck_bytes", "never_settles"};
constexpr std::string_view kParallelTimingKeyList[] = {"byte_program", "page_program", "chip_erase",
                                                       "two_command_erase"};
constexpr std::string_view kSerialFlashKeyList[] = {"size",          "jedec_id",   "identifies",        "legacy_id",
                                                    "status",        "data",       "stuck_bytes",       "never_ready",
                                                    "sector_erases", "timings_us", "software_interface"};
constexpr std::string_view kSerialTimingKeyList[] = {"page_program",       "auto_increment_byte", "small_sector_erase",
                                                     "large_sector_erase", "chip_erase",          "status_write"};
constexpr std::string_view kSoftwareInterfaceKeyList[] = {"word_us", "sector_us", "reject_commands", "never_done"};
constexpr std::string_view kOtpKeyList[] = {"units", "units_per_lock_bit", "data", "locked", "failing_units"};
// Serial addresses are 24 bits.
constexpr uint64_t kSerialFlashMaxSize = 0x1000000;
// Descriptions give times in microseconds, while the timing fields hold nanoseconds.
constexpr uint64_t kNsPerUs = 1000;

// A number of at most `bits` bits.
uint64_t Bounded(const json& value, unsigned bits, const std::string& where) {
    const uint64_t number = Number(value, where);
    // The width test comes first because a shift by 64 is undefined. With 8 bits, 0xFF passes and
    // 0x100 leaves 1 after the shift and is refused. Callers rely on this check when they cast the
    // result to a narrower type.
    if (bits < 64 && number >> bits != 0) Malformed(where, "does not fit " + std::to_string(bits) + " bits");
    return number;
}

// The "stuck_bytes" list: addresses below `size`.
std::set<uint64_t> StuckBytes(const json& list, uint64_t size, const std::string& where) {
    if (!list.is_array()) Malformed(where, "expected a list of addresses");
    std::set<uint64_t> addresses;
    for (const json& each : list) {
        const uint64_t at = Number(each, where);
        // With a size of 0 every address is refused. Duplicates are harmless, since the set keeps
        // one of each.
        if (at >= size) Malformed(where, "an address below \"size\"");
        addresses.insert(at);
    }
    return addresses;
}

// A time in microseconds, as nanoseconds.
uint64_t Microseconds(const json& value, const std::string& where) {
    // The 32-bit bound keeps the product far inside 64 bits: the longest time is 4294967295 us, a
    // little under 72 minutes.
    return Bounded(value, 32, where) * kNsPerUs;
}

// Builds the EEPROM from its size, then sets the listed words and marks the failing ones. The size
// has to be read first because every index is checked against it; words that are not listed stay
// as the part's constructor left them.
std::shared_ptr<EepromPart> LoadEeprom(const PciFunction& function, const json& object, const std::string& where) {
    if (!object.is_object()) Malformed(where, "expected an object");
    OnlyKeys(object, kEepromPartKeys, where);
    if (!object.contains("size_words")) Malformed(where, "needs \"size_words\"");
    const uint64_t size = Bounded(object["size_words"], 32, where + ".size_words");
    if (size == 0) Malformed(where + ".size_words", "an EEPROM holds at least one word");
    auto eeprom = std::make_shared<EepromPart>(function.Address(), static_cast<uint32_t>(size));
    // Shared by "words" and "failing_words", so both refuse an index at or past the size: with 64
    // words, 63 is the last one accepted.
    auto index = [&](const json& value, const std::string& here) {
        const uint64_t at = Number(value, here);
        if (at >= size) Malformed(here, "a word index below \"size_words\"");
        return at;
    };
    if (object.contains("words")) {
        if (!object["words"].is_object()) Malformed(where + ".words", "expected an object of word indexes");
        for (const auto& [key, value] : object["words"].items()) {
            const std::string here = where + ".words." + key;
            // JSON object keys are strings, so the key is wrapped as a JSON value to go through
            // the same number parsing as the list entries.
            eeprom->SetWord(index(json(key), here), static_cast<uint16_t>(Bounded(value, 16, here)));
        }
    }
    if (object.contains("failing_words")) {
        if (!object["failing_words"].is_array()) Malformed(where + ".failing_words", "expected a list of indexes");
        for (const json& each : object["failing_words"]) eeprom->FailWord(index(each, where + ".failing_words"));
    }
    return eeprom;
}

// The command set, its page, timings and faults.
void LoadParallelCommands(ParallelFlashOptions& options, const json& object, const std::string& where) {
    if (object.contains("commands")) {
        const json& commands = object["commands"];
        if (commands == "program_verify") {
            options.commands = ParallelCommandSet::kProgramVerify;
        } else if (commands != "jedec") {
            Malformed(where + ".commands", "\"jedec\" or \"program_verify\"");
        }
    }
    if (object.contains("page_bytes")) {
        const std::string here = where + ".page_bytes";
        options.pageBytes = Number(object["page_bytes"], here);
        if (options.commands != ParallelCommandSet::kJedec) Malformed(here, "pages are a \"jedec\" part's");
        // Zero has no single bit set, so it is refused along with sizes such as 384; 256 passes if
        // the flash is at least that large.
        if (!std::has_single_bit(options.pageBytes) || options.pageBytes > options.size) {
            Malformed(here, "a power of two within \"size\"");
        }
    }
    if (object.contains("timings_us")) {
        const std::string at = where + ".timings_us";
        const json& timings = object["timings_us"];
        OnlyKeys(timings, kParallelTimingKeys, at);
        // Pairs each key with the field it fills, so a time that is not given keeps its default.
        // The names must match kParallelTimingKeyList, or OnlyKeys would refuse them.
        const std::pair<const char*, uint64_t*> fields[] = {{"byte_program", &options.timings.byteProgramNs},
                                                            {"page_program", &options.timings.pageProgramNs},
                                                            {"chip_erase", &options.timings.chipEraseNs},
                                                            {"two_command_erase", &options.timings.twoCommandEraseNs}};
        for (const auto& [key, field] : fields) {
            if (timings.contains(key)) *field = Microseconds(timings[key], at + "." + key);
        }
    }
    if (object.contains("stuck_bytes")) {
        options.stuckBytes = StuckBytes(object["stuck_bytes"], options.size, where + ".stuck_bytes");
    }
    options.neverSettles = Flag(object, "never_settles", false, where);
}

// Checks the whole description before it touches the function: the BAR is claimed and bound only
// at the end, so a malformed entry leaves the function's BARs as they were. The returned pointer
// and the binding share one flash.
std::shared_ptr<ParallelFlashPart> LoadParallelFlash(PciFunction& function, const json& object,
                                                     const std::string& where,
                                                     const std::function<void(unsigned bar)>& claimBar) {
    if (!object.is_object()) Malformed(where, "expected an object");
    OnlyKeys(object, kParallelFlashPartKeys, where);
    for (const char* key : {"bar", "id"}) {
        if (!object.contains(key)) Malformed(where, std::string("needs \"") + key + "\"");
    }
    const uint64_t index = Number(object["bar"], where + ".bar");
    // The index is compared as 64 bits before the cast, as a huge number could otherwise wrap to a
    // valid BAR. A bad index and a BAR the function lacks both end as an empty optional, and the
    // lines below dereference `bar` on the strength of Malformed not returning.
    const std::optional<PciBar> bar = index < 6 ? function.Bar(static_cast<unsigned>(index)) : std::nullopt;
    if (!bar) Malformed(where + ".bar", "the function has no BAR " + std::to_string(index));
    if (bar->kind == PciBarKind::kIo) Malformed(where + ".bar", "BAR " + std::to_string(index) + " is an I/O BAR");
    // Without "size" the flash fills its BAR. A smaller flash is allowed, a larger one is not,
    // since part of it could not be reached.
    const uint64_t size = object.contains("size") ? Number(object["size"], where + ".size") : bar->size;
    if (size > bar->size) Malformed(where + ".size", "larger than its BAR");
    // The first unlock address must itself lie inside the flash, so a size equal to it is still
    // too small.
    if (size <= ParallelFlashPart::kUnlockFirst) Malformed(where + ".size", "a parallel flash holds 0x5555");
    ParallelFlashOptions options{.size = size,
                                 .id = static_cast<uint16_t>(Bounded(object["id"], 16, where + ".id")),
                                 .owner = function.Address().Text()};
    LoadParallelCommands(options, object, where);
    // `options` is moved from here on; the later checks use the local `size` instead.
    auto flash = std::make_shared<ParallelFlashPart>(std::move(options));
    if (object.contains("data")) {
        if (!object["data"].is_string()) Malformed(where + ".data", "expected hex bytes");
        const std::vector<uint8_t> data = HexBytes(object["data"].get<std::string>(), where + ".data");
        if (data.size() > size) Malformed(where + ".data", "more bytes than the flash holds");
        flash->SetBytes(0, data);
    }
    // The caller hears of the BAR before it is bound, so if `claimBar` throws, nothing has been
    // bound.
    claimBar(static_cast<unsigned>(index));
    function.BindRegisters(static_cast<unsigned>(index), flash);
    return flash;
}

// Overwrites only the times that are given. Each name here has to appear in kSerialTimingKeyList
// too.
void LoadSerialTimings(SerialFlashTimings& timings, const json& object, const std::string& where) {
    OnlyKeys(object, kSerialTimingKeys, where);
    const std::pair<const char*, uint64_t*> fields[] = {{"page_program", &timings.pageProgramNs},
                                                        {"auto_increment_byte", &timings.autoIncrementByteNs},
                                                        {"small_sector_erase", &timings.smallSectorEraseNs},
                                                        {"large_sector_erase", &timings.largeSectorEraseNs},
                                                        {"chip_erase", &timings.chipEraseNs},
                                                        {"status_write", &timings.statusWriteNs}};
    for (const auto& [key, field] : fields) {
        if (object.contains(key)) *field = Microseconds(object[key], where + "." + key);
    }
}

// These settings go into `parts` and not into the chip's options, because they belong to the
// registers in front of the chip; GenericAdapter passes them on to its FlswRegisters. Times left
// out keep their defaults, whereas flags left out are set to false.
void LoadSoftwareInterface(AdapterParts& parts, const json& object, const std::string& where) {
    OnlyKeys(object, kSoftwareInterfaceKeys, where);
    if (object.contains("word_us")) parts.flswTimings.wordNs = Microseconds(object["word_us"], where + ".word_us");
    if (object.contains("sector_us")) {
        parts.flswTimings.sectorNs = Microseconds(object["sector_us"], where + ".sector_us");
    }
    parts.flswFaults.rejectCommands = Flag(object, "reject_commands", false, where);
    parts.flswFaults.neverDone = Flag(object, "never_done", false, where);
}

// Fills `parts` with the chip and its software interface.
void LoadSerialFlash(AdapterParts& parts, const PciFunction& function, const json& object, const std::string& where) {
    OnlyKeys(object, kSerialFlashPartKeys, where);
    SerialFlashOptions options{.owner = function.Address().Text()};
    // Stays 0 when no size is given; the keys that depend on it are refused in that case, so the
    // later checks never compare against this 0.
    uint64_t size = 0;
    if (object.contains("size")) {
        size = Number(object["size"], where + ".size");
        if (size == 0 || size > kSerialFlashMaxSize) Malformed(where + ".size", "1 to 16 MB");
        // Size and id together make up the FlashComponent, so neither is accepted without the
        // other.
        if (!object.contains("jedec_id")) Malformed(where, "needs \"jedec_id\" with \"size\"");
        const auto id = static_cast<uint32_t>(Bounded(object["jedec_id"], 24, where + ".jedec_id"));
        options.chip = FlashComponent{.size = size, .jedecId = id};
    } else {
        for (const char* key : {"jedec_id", "data", "stuck_bytes"}) {
            if (object.contains(key)) Malformed(where + "." + key, "needs \"size\"");
        }
    }
    if (object.contains("identifies")) {
        const std::string here = where + ".identifies";
        if (!object["identifies"].is_array()) Malformed(here, "expected a list of opcodes");
        // The list replaces the default opcodes instead of adding to them; an empty list leaves
        // none.
        options.identifies.clear();
        for (const json& each : object["identifies"]) {
            const uint64_t opcode = Number(each, here);
            if (opcode != 0x9F && opcode != 0x90 && opcode != 0xAB && opcode != 0x15) {
                Malformed(here, "an identification opcode is 0x9F, 0x90, 0xAB or 0x15");
            }
            options.identifies.insert(static_cast<uint8_t>(opcode));
        }
    }
    if (object.contains("legacy_id")) {
        options.legacyId = static_cast<uint16_t>(Bounded(object["legacy_id"], 16, where + ".legacy_id"));
    }
    if (object.contains("status")) {
        options.status = static_cast<uint8_t>(Bounded(object["status"], 8, where + ".status"));
        // The busy and write-enabled bits change as the chip works, so a description may not
        // preset them: 0x1C is accepted, 0x02 is not.
        if ((options.status & (SerialFlash::kStatusBusy | SerialFlash::kStatusWriteEnabled)) != 0) {
            Malformed(where + ".status", "bits 0 and 1 are the chip's");
        }
    }
    if (object.contains("stuck_bytes")) {
        options.stuckBytes = StuckBytes(object["stuck_bytes"], size, where + ".stuck_bytes");
    }
    options.neverReady = Flag(object, "never_ready", false, where);
    // Edits the default erase table entry by entry. Opcode 0x20 with 4096 adds or replaces that
    // erase, with 0 it removes it, and opcodes not mentioned keep their default size.
    if (object.contains("sector_erases")) {
        const std::string at = where + ".sector_erases";
        if (!object["sector_erases"].is_object()) Malformed(at, "expected an object of opcodes");
        for (const auto& [key, value] : object["sector_erases"].items()) {
            const std::string here = at + "." + key;
            const auto opcode = static_cast<uint8_t>(Bounded(json(key), 8, here));
            const uint64_t bytes = Number(value, here);
            if (bytes == 0) {
                options.sectorErases.erase(opcode);
            } else {
                options.sectorErases[opcode] = bytes;
            }
        }
    }
    if (object.contains("timings_us")) LoadSerialTimings(options.timings, object["timings_us"], where + ".timings_us");
    if (object.contains("software_interface")) {
        LoadSoftwareInterface(parts, object["software_interface"], where + ".software_interface");
    }
    // The constructor reports bad options with `invalid_argument`; it is turned into a description
    // error under "sector_erases", so the user sees where to look. `options` is moved from and not
    // used again.
    try {
        parts.serialFlash = std::make_shared<SerialFlash>(std::move(options));
    } catch (const std::invalid_argument& error) {
        Malformed(where + ".sector_erases", error.what());
    }
    if (object.contains("data")) {
        if (!object["data"].is_string()) Malformed(where + ".data", "expected hex bytes");
        const std::vector<uint8_t> data = HexBytes(object["data"].get<std::string>(), where + ".data");
        if (data.size() > size) Malformed(where + ".data", "more bytes than the flash holds");
        // Goes straight into the chip's storage from address 0, without any program command or its
        // delay. The size check above keeps the copy inside; bytes beyond the data keep their
        // initial content.
        std::copy(data.begin(), data.end(), parts.serialFlash->Bytes().begin());
    }
}

// The adapter's record of the area holds its units in 16 bits and the granule in 8.
std::shared_ptr<OtpPart> LoadOtp(const PciFunction& function, const json& object, const std::string& where) {
    if (!object.is_object()) Malformed(where, "expected an object");
    OnlyKeys(object, kOtpPartKeys, where);
    if (!object.contains("units")) Malformed(where, "needs \"units\"");
    const uint64_t units = Bounded(object["units"], 16, where + ".units");
    if (units == 0) Malformed(where + ".units", "an OTP holds at least one unit");
    // A missing key and an explicit 0 reach the part alike, as a granule of 0.
    const uint64_t granule = object.contains("units_per_lock_bit")
                                 ? Bounded(object["units_per_lock_bit"], 8, where + ".units_per_lock_bit")
                                 : 0;
    auto otp =
        std::make_shared<OtpPart>(function.Address(), static_cast<uint32_t>(units), static_cast<uint32_t>(granule));
    if (object.contains("data")) {
        if (!object["data"].is_string()) Malformed(where + ".data", "expected hex bytes");
        const std::vector<uint8_t> data = HexBytes(object["data"].get<std::string>(), where + ".data");
        // The limit is in bytes while "units" counts units, hence the factor; with at most 65535
        // units it stays small.
        if (data.size() > units * OtpPart::kUnitBytes) Malformed(where + ".data", "more bytes than the OTP holds");
        otp->SetBytes(0, data);
    }
    // Reads a list of indexes below `limit`, with `what` as the error text. A missing key gives an
    // empty list, so the loops below simply do nothing.
    auto list = [&](const char* key, uint64_t limit, const char* what) {
        std::vector<uint64_t> indexes;
        if (!object.contains(key)) return indexes;
        const std::string here = where + "." + key;
        if (!object[key].is_array()) Malformed(here, "expected a list of indexes");
        for (const json& each : object[key]) {
            const uint64_t at = Number(each, here);
            if (at >= limit) Malformed(here, what);
            indexes.push_back(at);
        }
        return indexes;
    };
    for (const uint64_t bit : list("locked", otp->LockBits(), "a lock-bit index below the lock bits' count")) {
        otp->SetLocked(bit);
    }
    for (const uint64_t unit : list("failing_units", units, "a unit index below \"units\"")) otp->FailUnit(unit);
    return otp;
}

}  // namespace

// The loaders above already use these names, so they are declared in a header and only defined
// here. The first member is the path of the object in the description, the second its list of
// keys.
const ObjectKeys kEepromPartKeys{"adapters[].eeprom", kEepromKeyList};
const ObjectKeys kParallelFlashPartKeys{"adapters[].parallel_flash", kParallelFlashKeyList};
const ObjectKeys kParallelTimingKeys{"adapters[].parallel_flash.timings_us", kParallelTimingKeyList};
const ObjectKeys kSerialFlashPartKeys{"adapters[].serial_flash", kSerialFlashKeyList};
const ObjectKeys kSerialTimingKeys{"adapters[].serial_flash.timings_us", kSerialTimingKeyList};
const ObjectKeys kSoftwareInterfaceKeys{"adapters[].serial_flash.software_interface", kSoftwareInterfaceKeyList};
const ObjectKeys kOtpPartKeys{"adapters[].otp", kOtpKeyList};

// Loads the parts an adapter entry names; the others stay null, which is what
// GenericAdapter::ConnectParts tests for. Register-based parts are only created here and answer
// nothing until ConnectParts hands them to the block, while the parallel flash is already bound to
// its BAR on return.
AdapterParts LoadAdapterParts(PciFunction& function, const json& entry, const std::string& where,
                              const std::function<void(unsigned bar)>& claimBar) {
    AdapterParts parts;
    if (entry.contains("eeprom")) parts.eeprom = LoadEeprom(function, entry["eeprom"], where + ".eeprom");
    if (entry.contains("parallel_flash")) {
        parts.parallelFlash = LoadParallelFlash(function, entry["parallel_flash"], where + ".parallel_flash", claimBar);
    }
    if (entry.contains("serial_flash")) {
        // Fills `parts` directly instead of returning a pointer, as it sets the interface's
        // timings and faults besides the chip.
        LoadSerialFlash(parts, function, entry["serial_flash"], where + ".serial_flash");
    }
    if (entry.contains("otp")) parts.otp = LoadOtp(function, entry["otp"], where + ".otp");
    return parts;
}

}  // namespace description

}  // namespace sim
