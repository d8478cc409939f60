#include "simulator/adapters/gbe/sim_gbe_invm.h"

#include <string_view>

namespace sim::gbe {

std::vector<Part::Field> InvmPart::Fields() const {
    std::vector<Field> fields;
    for (unsigned i = 0; i < kInvmDwords; ++i) fields.push_back({kInvmData + Store::kRegisterSize * i, 0xFFFFFFFFu});
    return fields;
}

uint32_t InvmPart::ReadField(uint64_t reg, uint64_t) {
    const uint64_t index = (reg - kInvmData) / Store::kRegisterSize;
    return reg >= kInvmData && index < kInvmDwords ? dwords_[index] : 0;
}

void InvmPart::WriteField(uint64_t, uint32_t, uint32_t, uint64_t) {
    // One-time programmable: the driver only reads it.
}

namespace {

constexpr std::string_view kInvmKeyList[] = {"dwords"};
const description::ObjectKeys kInvmKeys{"gbe.invm", kInvmKeyList};
const description::ObjectKeys* const kInvmObjectList[] = {&kInvmKeys};

}  // namespace

std::span<const description::ObjectKeys* const> InvmObjects() {
    return kInvmObjectList;
}

std::shared_ptr<Part> LoadInvm(const description::json& options, const std::string& where) {
    description::OnlyKeys(options, kInvmKeys, where);
    InvmDwords dwords{};
    if (options.contains("dwords")) {
        const std::string at = where + ".dwords";
        if (options["dwords"].is_array() && options["dwords"].size() > kInvmDwords) {
            description::Malformed(at, "at most 64 dwords");
        }
        description::ForEachEntry(
            options["dwords"], at, [&](const description::json& entry, const std::string& here, size_t i) {
                dwords[i] = static_cast<uint32_t>(description::NumberAtMost(entry, 0xFFFFFFFFu, here));
            });
    }
    return std::make_shared<InvmPart>(dwords);
}

}  // namespace sim::gbe
