// The bundled machine descriptions of both tools: each loads and says what it
// is, the LPC bridge each describes is a row of the chipset table with the
// chipset type the description states, each wireless adapter is a row of the
// wireless table, each healthy machine of the information tool has its
// golden report beside it, and each of its machines that is not a healthy
// family or the getters' base is written as its differences from one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "simulator/description_base.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/lpc_dev_id.h"
#include "telvis/plat_info.h"

namespace {

using nlohmann::json;

constexpr uint8_t kLpcDevice = 31;

// What is wrong with the LPC bridges of `description` (bases resolved), one
// line each; empty when nothing is.
std::vector<std::string> ChipsetMismatches(const json& description) {
    std::vector<std::string> wrong;
    if (!description.contains("pci")) return wrong;
    for (const json& entry : description["pci"]) {
        const auto address = sim::PciAddress::FromText(entry.at("address").get<std::string>());
        if (!address || address->device != kLpcDevice || address->function != 0) continue;
        if (sim::description::Number(entry.at("vendor"), "vendor") != CORVA_PCI_VENDOR_ID) continue;
        const uint64_t id = sim::description::Number(entry.at("device"), "device");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04llX", static_cast<unsigned long long>(id));
        const std::string where = address->Text() + " device " + hex;
        if (!description.contains("chipset_type")) {
            wrong.push_back(where + ": the description states no chipset_type");
            continue;
        }
        const int64_t stated = sim::description::SignedNumber(description["chipset_type"], "chipset_type");
        const auto* row =
            std::find_if(LpcDeviceIds.begin(), LpcDeviceIds.end(), [&](const _LPC_DEVICE_ID& r) { return r.id == id; });
        if (row == LpcDeviceIds.end()) {
            wrong.push_back(where + ": no row of the chipset table");
        } else if (row->vqtType != stated) {
            wrong.push_back(where + ": row \"" + row->name + "\" has chipset type " + std::to_string(row->vqtType) +
                            ", the description states " + std::to_string(stated));
        }
    }
    return wrong;
}

// Whether the maker's identifier names a device of another role than a
// wireless adapter (the host bridge at 0:0.0).
bool ListedOtherwise(uint64_t id) {
    const auto all = product_ids::AllProductIds();
    return std::any_of(all.begin(), all.end(), [id](const product_ids::ProductId& p) {
        return p.id == id && p.role != product_ids::Role::kWireless;
    });
}

// The wireless search looks at function 0.0 of every bus: each of the
// maker's functions there that is not listed in another role must be a row
// of the wireless table (not its identifier-0 end, which is never found).
std::vector<std::string> WirelessMismatches(const json& description) {
    std::vector<std::string> wrong;
    if (!description.contains("pci")) return wrong;
    for (const json& entry : description["pci"]) {
        const auto address = sim::PciAddress::FromText(entry.at("address").get<std::string>());
        if (!address || address->device != 0 || address->function != 0) continue;
        if (sim::description::Number(entry.at("vendor"), "vendor") != CORVA_PCI_VENDOR_ID) continue;
        const uint64_t id = sim::description::Number(entry.at("device"), "device");
        if (ListedOtherwise(id)) continue;
        const bool row = id != 0 && std::any_of(std::begin(BymtInstanceIds), std::end(BymtInstanceIds),
                                                [id](const _BYMT_INSTANCE_ID& r) { return r.id == id; });
        if (!row) wrong.push_back(address->Text() + " device " + std::to_string(id) + ": no row of the wireless table");
    }
    return wrong;
}

// The information tool's machines written whole: the healthy families and
// the getters' tests' base.
bool StandsAlone(const std::string& name) {
    return name.starts_with("healthy") || name == "getters-base.json";
}

std::vector<std::filesystem::path> BundledDescriptions() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {ZELM_RENDLET_MACHINES, ZELM_TELVIS_MACHINES}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".json") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(BundledMachines, LoadAndStateTheChipsetOfTheirLpcBridge) {
    const auto files = BundledDescriptions();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const auto& path) {
        return path.parent_path() == std::filesystem::path(ZELM_TELVIS_MACHINES);
    }));
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        EXPECT_NO_THROW(sim::LoadDescriptionFile(sim::Reset(), path.string()));
        const json own = json::parse(std::ifstream(path));
        EXPECT_FALSE(own.value("description", "").empty());
        const std::string name = path.filename().string();
        // The report test runs each healthy machine against its golden report.
        if (path.parent_path() == std::filesystem::path(ZELM_TELVIS_MACHINES) && name.starts_with("healthy")) {
            EXPECT_TRUE(std::filesystem::exists(path.parent_path() / (path.stem().string() + ".report.txt")))
                << "a healthy machine without its golden report";
        }
        if (path.parent_path() == std::filesystem::path(ZELM_TELVIS_MACHINES) && !StandsAlone(name)) {
            EXPECT_TRUE(StandsAlone(own.value("base", "")))
                << "a difference from a healthy machine or the getters' base";
        }
        json description;
        ASSERT_NO_THROW(description = sim::description::ResolveFile(path));
        for (const std::string& line : ChipsetMismatches(description)) ADD_FAILURE() << line;
        for (const std::string& line : WirelessMismatches(description)) ADD_FAILURE() << line;
    }
    sim::Reset();
}

// The check itself, on small descriptions.
TEST(BundledMachines, TheCheckRefusesABridgeOfAnotherType) {
    auto with = [](const std::string& chipset, const std::string& address, const std::string& vendor,
                   const std::string& device) {
        return json::parse(R"({)" + chipset + R"("pci": [{"address": ")" + address + R"(", "vendor": ")" + vendor +
                           R"(", "device": ")" + device + R"("}]})");
    };
    struct Case {
        json description;
        size_t mismatches;
    };
    const Case cases[] = {
        {with(R"("chipset_type": 14, )", "0000:00:1f.0", "0x1E7C", "0x1F80"), 0},
        {with(R"("chipset_type": 9, )", "0000:00:1f.0", "0x1E7C", "0x1F80"), 1},   // its first row is type 14
        {with(R"("chipset_type": 14, )", "0000:00:1f.0", "0x1E7C", "0x0001"), 1},  // no row
        {with("", "0000:00:1f.0", "0x1E7C", "0x1F80"), 1},                         // no type stated
        {with(R"("chipset_type": 14, )", "0000:05:1f.0", "0x1E7C", "0x1E40"), 1},  // type 9, on any bus
        {with(R"("chipset_type": -1, )", "0000:00:1f.0", "0x1E7C", "0xFFFF"), 0},
        {with("", "0000:00:1f.0", "0x1234", "0x1E40"), 0},  // not the maker's
        {with("", "0000:00:1f.2", "0x1E7C", "0x0001"), 0},  // not function 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChipsetMismatches(c.description).size(), c.mismatches) << c.description.dump();
    }
}

TEST(BundledMachines, TheCheckRefusesAnUnlistedWirelessAdapter) {
    auto with = [](const std::string& address, const std::string& vendor, const std::string& device) {
        return json::parse(R"({"pci": [{"address": ")" + address + R"(", "vendor": ")" + vendor + R"(", "device": ")" +
                           device + R"("}]})");
    };
    char listed[8];
    std::snprintf(listed, sizeof listed, "0x%04X", static_cast<unsigned>(product_ids::WIRELESS_DEVICE_IDS[3]));
    char hostBridge[8];
    std::snprintf(hostBridge, sizeof hostBridge, "0x%04X",
                  static_cast<unsigned>(product_ids::HOST_BRIDGE_DEVICE_IDS[0]));
    struct Case {
        json description;
        size_t mismatches;
    };
    const Case cases[] = {
        {with("0000:03:00.0", "0x1E7C", listed), 0},     {with("0000:03:00.0", "0x1E7C", "0x0001"), 1},
        {with("0000:03:00.0", "0x1E7C", "0x0000"), 1},    // the table's end is found by nothing
        {with("0000:00:00.0", "0x1E7C", hostBridge), 0},  // listed in another role
        {with("0000:03:00.0", "0x1234", "0x0001"), 0},    // not the maker's
        {with("0000:03:00.1", "0x1E7C", "0x0001"), 0},    // not function 0.0: never searched
        {with("0000:03:02.0", "0x1E7C", "0x0001"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WirelessMismatches(c.description).size(), c.mismatches) << c.description.dump();
    }
}

}  // namespace
