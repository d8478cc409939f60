// The parts of an adapters[] entry: the "eeprom" and "parallel_flash" keys.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/adapters/parts/sim_eeprom_part.h"
#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "simulator/description_values.h"

namespace sim {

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

constexpr std::string_view kEepromKeyList[] = {"size_words", "words", "failing_words"};
constexpr std::string_view kParallelFlashKeyList[] = {"bar", "id", "size", "data"};

// A number of at most `bits` bits.
uint64_t Bounded(const json& value, unsigned bits, const std::string& where) {
    const uint64_t number = Number(value, where);
    if (bits < 64 && number >> bits != 0) Malformed(where, "does not fit " + std::to_string(bits) + " bits");
    return number;
}

std::shared_ptr<EepromPart> LoadEeprom(const PciFunction& function, const json& object, const std::string& where) {
    if (!object.is_object()) Malformed(where, "expected an object");
    OnlyKeys(object, kEepromPartKeys, where);
    if (!object.contains("size_words")) Malformed(where, "needs \"size_words\"");
    const uint64_t size = Bounded(object["size_words"], 32, where + ".size_words");
    if (size == 0) Malformed(where + ".size_words", "an EEPROM holds at least one word");
    auto eeprom = std::make_shared<EepromPart>(function.Address(), static_cast<uint32_t>(size));
    auto index = [&](const json& value, const std::string& here) {
        const uint64_t at = Number(value, here);
        if (at >= size) Malformed(here, "a word index below \"size_words\"");
        return at;
    };
    if (object.contains("words")) {
        if (!object["words"].is_object()) Malformed(where + ".words", "expected an object of word indexes");
        for (const auto& [key, value] : object["words"].items()) {
            const std::string here = where + ".words." + key;
            eeprom->SetWord(index(json(key), here), static_cast<uint16_t>(Bounded(value, 16, here)));
        }
    }
    if (object.contains("failing_words")) {
        if (!object["failing_words"].is_array()) Malformed(where + ".failing_words", "expected a list of indexes");
        for (const json& each : object["failing_words"]) eeprom->FailWord(index(each, where + ".failing_words"));
    }
    return eeprom;
}

std::shared_ptr<ParallelFlashPart> LoadParallelFlash(PciFunction& function, const json& object,
                                                     const std::string& where,
                                                     const std::function<void(unsigned bar)>& claimBar) {
    if (!object.is_object()) Malformed(where, "expected an object");
    OnlyKeys(object, kParallelFlashPartKeys, where);
    for (const char* key : {"bar", "id"}) {
        if (!object.contains(key)) Malformed(where, std::string("needs \"") + key + "\"");
    }
    const uint64_t index = Number(object["bar"], where + ".bar");
    const std::optional<PciBar> bar = index < 6 ? function.Bar(static_cast<unsigned>(index)) : std::nullopt;
    if (!bar) Malformed(where + ".bar", "the function has no BAR " + std::to_string(index));
    if (bar->kind == PciBarKind::kIo) Malformed(where + ".bar", "BAR " + std::to_string(index) + " is an I/O BAR");
    const uint64_t size = object.contains("size") ? Number(object["size"], where + ".size") : bar->size;
    if (size > bar->size) Malformed(where + ".size", "larger than its BAR");
    if (size <= ParallelFlashPart::kUnlockFirst) Malformed(where + ".size", "a parallel flash holds 0x5555");
    const auto id = static_cast<uint16_t>(Bounded(object["id"], 16, where + ".id"));
    auto flash = std::make_shared<ParallelFlashPart>(size, id);
    if (object.contains("data")) {
        if (!object["data"].is_string()) Malformed(where + ".data", "expected hex bytes");
        const std::vector<uint8_t> data = HexBytes(object["data"].get<std::string>(), where + ".data");
        if (data.size() > size) Malformed(where + ".data", "more bytes than the flash holds");
        flash->SetBytes(0, data);
    }
    claimBar(static_cast<unsigned>(index));
    function.BindRegisters(static_cast<unsigned>(index), flash);
    return flash;
}

}  // namespace

const ObjectKeys kEepromPartKeys{"adapters[].eeprom", kEepromKeyList};
const ObjectKeys kParallelFlashPartKeys{"adapters[].parallel_flash", kParallelFlashKeyList};

AdapterParts LoadAdapterParts(PciFunction& function, const json& entry, const std::string& where,
                              const std::function<void(unsigned bar)>& claimBar) {
    AdapterParts parts;
    if (entry.contains("eeprom")) parts.eeprom = LoadEeprom(function, entry["eeprom"], where + ".eeprom");
    if (entry.contains("parallel_flash")) {
        parts.parallelFlash = LoadParallelFlash(function, entry["parallel_flash"], where + ".parallel_flash", claimBar);
    }
    return parts;
}

}  // namespace description

}  // namespace sim
