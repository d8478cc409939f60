/*
 * Turns the "vz10x" option into a controller part whose registers behave as plain storage with
 * described reset values. Loading checks the JSON and fills a map from register offset to reset
 * value; that map decides both which registers the part claims and what a device reset brings
 * back. A second map with the same keys holds the live values that reads and writes use. When
 * another part joins, the claimed bits of both are compared, so that no register bit has two
 * owners.
 */
#include "simulator/adapters/gbe/sim_gbe_vz10x.h"

#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kVz10xKeyList[] = {"tx_fifo", "tx_descriptor", "pba", "manc"};
constexpr description::ObjectKeys kVz10xKeys{"gbe.vz10x", kVz10xKeyList};
constexpr std::string_view kFifoKeyList[] = {"head", "tail", "saved_head", "saved_tail"};
constexpr description::ObjectKeys kFifoKeys{"gbe.vz10x.tx_fifo", kFifoKeyList};
constexpr std::string_view kDescriptorKeyList[] = {"head", "tail"};
constexpr description::ObjectKeys kDescriptorKeys{"gbe.vz10x.tx_descriptor", kDescriptorKeyList};
constexpr const description::ObjectKeys* kVz10xObjectList[] = {&kVz10xKeys, &kFifoKeys, &kDescriptorKeys};

struct Named {
    const char* key;
    uint64_t reg;
};
// The keys here must match those in kFifoKeyList: a name listed only there would be accepted and
// then ignored, and one listed only here would be refused as unknown.
constexpr Named kFifoRegisters[] = {{"head", kVz10xTxFifoHead},
                                    {"tail", kVz10xTxFifoTail},
                                    {"saved_head", kVz10xTxFifoSavedHead},
                                    {"saved_tail", kVz10xTxFifoSavedTail}};
constexpr Named kDescriptorRegisters[] = {{"head", kVz10xTxDescriptorHead}, {"tail", kVz10xTxDescriptorTail}};

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// MANC is shared, so the bits that belong to other parts are left out of the claim; the other
// registers are claimed whole.
uint32_t MaskOf(uint64_t reg) {
    return reg == kVz10xManc ? ~kVz10xMancOthers : 0xFFFFFFFF;
}

// The value is bounded to 32 bits first, so the narrowing cast drops nothing.
uint32_t Value32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

template <size_t N>
void LoadGroup(const json& object, const description::ObjectKeys& keys, const Named (&registers)[N], Vz10xSetup& setup,
               const std::string& where) {
    description::OnlyKeys(object, keys, where);
    for (const Named& named : registers) {
        // Leaving a key out differs from giving 0: without it the register is not claimed at all,
        // with 0 it is claimed and reads 0.
        if (object.contains(named.key)) {
            setup.resetValues[named.reg] = Value32(object[named.key], where + "." + named.key);
        }
    }
}

}  // namespace

// The live values are copied from the member, because the parameter has already been moved from;
// this needs setup_ declared before values_.
Vz10xPart::Vz10xPart(Vz10xSetup setup) : setup_(std::move(setup)), values_(setup_.resetValues) {}

std::vector<Part::Field> Vz10xPart::Fields() const {
    std::vector<Field> fields;
    for (const auto& [reg, value] : setup_.resetValues) fields.push_back({reg, MaskOf(reg)});
    return fields;
}

uint32_t Vz10xPart::ReadField(uint64_t reg, uint64_t) {
    const auto found = values_.find(reg);
    return found != values_.end() ? found->second : 0;
}

void Vz10xPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    const auto found = values_.find(reg);
    // Replaces only the bits in `lanes`: 0x11223344 written with 0x0000AB00 under lanes 0x0000FF00
    // becomes 0x1122AB44. An unknown offset is ignored rather than inserted, which keeps the keys
    // equal to the claimed registers.
    if (found != values_.end()) found->second = (found->second & ~lanes) | (value & lanes);
}

void Vz10xPart::DeviceReset(uint64_t) {
    values_ = setup_.resetValues;
}

void Vz10xPart::Joined(Part& other) {
    for (const Field& mine : Fields()) {
        for (const Field& theirs : other.Fields()) {
            // Offsets are compared by the register they fall in, so claims that start at different
            // bytes of one register still meet. Sharing a register is fine as long as the masks
            // have no bit in common.
            if (mine.path != theirs.path || mine.reg / Store::kRegisterSize != theirs.reg / Store::kRegisterSize) {
                continue;
            }
            if (const uint32_t both = mine.mask & theirs.mask; both != 0) {
                Malformed(setup_.where,
                          "register " + Hex(mine.reg, 4) + " bits " + Hex(both, 8) + " belong to another part");
            }
        }
    }
}

std::span<const description::ObjectKeys* const> Vz10xObjects() {
    return kVz10xObjectList;
}

std::shared_ptr<Part> LoadVz10x(const json& options, const std::string& where) {
    description::OnlyKeys(options, kVz10xKeys, where);
    Vz10xSetup setup;
    // Kept for Joined, which may have to refuse the options after loading is over.
    setup.where = where;
    if (options.contains("tx_fifo")) {
        LoadGroup(options["tx_fifo"], kFifoKeys, kFifoRegisters, setup, where + ".tx_fifo");
    }
    if (options.contains("tx_descriptor")) {
        LoadGroup(options["tx_descriptor"], kDescriptorKeys, kDescriptorRegisters, setup, where + ".tx_descriptor");
    }
    if (options.contains("pba")) setup.resetValues[kVz10xPba] = Value32(options["pba"], where + ".pba");
    if (options.contains("manc")) {
        const uint32_t manc = Value32(options["manc"], where + ".manc");
        // Such bits lie outside the mask this part claims, so a value given for them here is
        // refused instead of being dropped silently.
        if ((manc & kVz10xMancOthers) != 0) {
            Malformed(where + ".manc",
                      "bits 0, 1, 17, 18 and 30 are the host_interface and link parts' (or give them "
                      "in \"registers\")");
        }
        setup.resetValues[kVz10xManc] = manc;
    }
    return std::make_shared<Vz10xPart>(std::move(setup));
}

}  // namespace sim::gbe
