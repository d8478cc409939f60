// Tests only: a VZ107/VZ108 adapter on the simulated controller with its YDK PHY at address 1, and the PHY
// accesses decoded from the MDIC commands (page-encoded offsets as the family names them).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_VZ107.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"

namespace kevra_test {

class VZ107Test : public GbeAdapterTest {
protected:
    using json = sim::description::json;
    struct PhyAccess {
        char kind;
        UINT32 offset;
        UINT16 value;  // a read's: 0
        bool operator==(const PhyAccess&) const = default;
    };

    static UINT16 DeviceId(kevra_mac_type type) {
        switch (type) {
            case kevra_VZ107:
                return KEVRA_DEV_ID_VZ107_0;
            case kevra_VZ107_rev_2:
                return KEVRA_DEV_ID_VZ107_REV_2_0;
            case kevra_VZ108:
                return KEVRA_DEV_ID_VZ108_0;
            default:
                return KEVRA_DEV_ID_VZ108_REV_2_0;
        }
    }
    // The record as set-up leaves it for `type`, with the MAC parameters and the PHY table installed.
    void Family(kevra_mac_type type) {
        FreshRecord(DeviceId(type));
        ASSERT_EQ(kevra_setup_init_funcs(&hw_, FALSE), KEVRA_SUCCESS);
        ASSERT_EQ(hw_.mac.type, type);
        ASSERT_EQ(kevra_init_mac_params_VZ107(&hw_), KEVRA_SUCCESS);
    }
    // A YDK PHY (identifier PHYID_YDK2 unless `phy` names another) with the keys of `phy`, beside `options`; the
    // PHY parameters set up over it, then the lists forgotten.
    void BindYdk(json phy = json::object(), json options = json::object()) {
        phy["address"] = 1;
        phy["kind"] = "ydk";
        if (!phy.contains("id")) phy["id"] = PHYID_YDK2;
        options["phy"] = {{"phys", json::array({phy})}};
        BindJson(options);
        ASSERT_EQ(kevra_init_phy_params_VZ107(&hw_), KEVRA_SUCCESS);
        Forget();
    }
    // Level registers of the four pairs, each reading `level` << 7.
    static json Levels(std::initializer_list<unsigned> levels) {
        json registers = json::object();
        const char* const names[] = {"139.18", "147.18", "163.18", "195.18"};
        size_t pair = 0;
        for (const unsigned level : levels) registers[names[pair++]] = level << 7;
        return registers;
    }

    // The PHY accesses in order, from the MDIC commands; register 31 page selects left out. A register above 15 is
    // named by the page select before it, which the YDK path writes with the whole offset.
    std::vector<PhyAccess> PhyAccesses() const {
        std::vector<PhyAccess> list;
        UINT32 select = 0;
        for (const Access& access : accesses_) {
            if (access.kind != 'W' || access.offset != 0x0020) continue;
            const UINT32 reg = (access.value >> 16) & 0x1F;
            const bool write = (access.value & (1u << 26)) != 0;
            if (reg == 31 && write) {
                select = access.value & 0xFFFF;
                continue;
            }
            list.push_back(
                {write ? 'W' : 'R', reg <= 15 ? reg : select, static_cast<UINT16>(write ? access.value & 0xFFFF : 0)});
        }
        return list;
    }
    std::vector<PhyAccess> PhyWrites() const {
        std::vector<PhyAccess> writes = PhyAccesses();
        std::erase_if(writes, [](const PhyAccess& access) { return access.kind != 'W'; });
        return writes;
    }
    std::vector<UINT16> PhyWritesTo(UINT32 offset) const {
        std::vector<UINT16> values;
        for (const PhyAccess& access : PhyWrites()) {
            if (access.offset == offset) values.push_back(access.value);
        }
        return values;
    }
    size_t PhyReadsOf(UINT32 offset) const {
        const std::vector<PhyAccess> list = PhyAccesses();
        return std::count_if(list.begin(), list.end(), [offset](const PhyAccess& access) {
            return access.kind == 'R' && access.offset == offset;
        });
    }
    // The PHY's register at a page-encoded offset, read without side effects.
    UINT16 PhyRegister(UINT32 offset) {
        const sim::gbe::PhyPart* part = sim::gbe::FindPhy(*gbe_);
        const UINT16 page = offset > 15 ? static_cast<UINT16>(offset >> 5) : 0;
        return part->Phy(1)->Register(page, offset & 0x1F);
    }
    UINT32 Reg(UINT32 offset) { return static_cast<UINT32>(gbe_->Read(offset, 4)); }
    bool Entered(const std::string& routine) {
        const std::string line = "Entering " + routine + "\n";
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&line](const auto& entry) { return entry.first == kTrace && entry.second == line; });
    }

    kevra_dev_spec_VZ107& Spec() { return hw_.dev_spec._VZ107; }
};

}  // namespace kevra_test
