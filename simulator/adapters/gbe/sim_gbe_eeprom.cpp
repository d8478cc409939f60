/*
 * Turns the "eeprom" option of a gigabit description into a part. LoadEeprom checks the option's
 * keys, picks the protocol by name and hands the rest to the shared loader, whose setup is joined
 * with this controller's register layout. The key tables serve both that check and EepromObjects,
 * which lists them for documentation.
 */
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"

#include <string_view>
#include <utility>

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

// A key missing from this list is refused by LoadEeprom, so a new option must be added here as
// well as in the shared loader.
constexpr std::string_view kEepromKeyList[] = {
    "protocol",          "address_bits", "words", "word_count", "page_bytes",    "write_us",
    "write_never_ready", "grant",        "eerd",  "eewr",       "failing_writes"};

const description::ObjectKeys kEepromKeys{"gbe.eeprom", kEepromKeyList};
const description::ObjectKeys kGrantKeys{"gbe.eeprom.grant", adapter::kEepromGrantKeyList};
const description::ObjectKeys kEerdKeys{"gbe.eeprom.eerd", adapter::kEepromEerdKeyList};
const description::ObjectKeys kEewrKeys{"gbe.eeprom.eewr", adapter::kEepromEewrKeyList};
const description::ObjectKeys kFailingWritesKeys{"gbe.eeprom.failing_writes", adapter::kEepromFailingWritesKeyList};
constexpr const description::ObjectKeys* kEepromObjects[] = {&kEepromKeys, &kGrantKeys, &kEerdKeys, &kEewrKeys,
                                                             &kFailingWritesKeys};
const adapter::EepromObjects kObjects{&kGrantKeys, &kEerdKeys, &kEewrKeys, &kFailingWritesKeys};

constexpr description::Named<adapter::EepromProtocol> kProtocols[] = {
    {"spi", adapter::EepromProtocol::kSpi}, {"microwire", adapter::EepromProtocol::kMicrowire}};

}  // namespace

std::span<const description::ObjectKeys* const> EepromObjects() {
    return kEepromObjects;
}

std::shared_ptr<Part> LoadEeprom(const json& options, const std::string& where) {
    description::OnlyKeys(options, kEepromKeys, where);
    // The type is tested before get<std::string>(), so a number or null is reported with its place
    // in the description instead of as a JSON library exception.
    if (!options.contains("protocol") || !options["protocol"].is_string()) {
        Malformed(where + ".protocol", "required: \"spi\" or \"microwire\"");
    }
    const adapter::EepromProtocol* protocol =
        description::FindNamed(kProtocols, options["protocol"].get<std::string>());
    if (protocol == nullptr) Malformed(where + ".protocol", "expected \"spi\" or \"microwire\"");
    return std::make_shared<EepromPart>(adapter::LoadEepromSetup(options, *protocol, kObjects, where), kEepromLayout);
}

}  // namespace sim::gbe
