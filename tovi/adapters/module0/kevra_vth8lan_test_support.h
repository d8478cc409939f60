// Tests only: a VTH/VQT controller on the gbe model, the platform flash's GbE region on BAR 1 mapped as the
// family's flash window (bank 0 valid unless a test gives another image), the waits on the machine's clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/src/os_i.h"

namespace kevra_test {

inline constexpr UINT64 kVthFlashBar = 0xF7C20000;
inline constexpr UINT32 kVthFlashBarSize = 0x1000;
inline constexpr uint32_t kVthBank0 = 0x1000;  // the default region's bank 0, flash bytes
inline constexpr UINT32 kVthBankWords = 2048;

// A PHY register offset: page p, register r.
constexpr UINT32 PhyOffset(UINT32 page, UINT32 reg) {
    return page << 5 | reg;
}

// Bank 0 valid (word 0x13 signed, words 0x00-0x3F summing to 0xBABA), with these words laid over it from `at`.
inline sim::description::json VthBank0(UINT16 at = 0, const std::vector<uint16_t>& words = {}) {
    std::vector<uint16_t> image(kVthBankWords, 0xFFFF);
    for (uint16_t i = 0; i < 0x3F; ++i) image[i] = static_cast<uint16_t>(0x0100 + i);
    image[0x13] = 0x8013;
    for (size_t i = 0; i < words.size(); ++i) image[at + i] = words[i];
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    return {{"size", 0x10000}, {"contents", sim::description::json::array({{{"at", kVthBank0}, {"words", image}}})}};
}

// One write that a test double in a PHY write slot saw.
struct PhyWrite {
    UINT32 offset;
    UINT16 data;
    bool operator==(const PhyWrite&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const PhyWrite& write) {
    return out << "0x" << std::hex << write.offset << " := 0x" << write.data;
}
// What RecordPhyWrite took, and what it answers; the fixtures that use it reset both.
inline std::vector<PhyWrite> g_phy_writes;
inline INT32 g_phy_write_status = KEVRA_SUCCESS;
inline INT32 RecordPhyWrite(kevra_hw*, UINT32 offset, UINT16 data) {
    g_phy_writes.push_back({offset, data});
    return g_phy_write_status;
}

// A device identifier of each type that no routine treats specially.
constexpr UINT16 VthPlainDeviceId(kevra_mac_type type) {
    switch (type) {
        case kevra_vth8lan:
            return KEVRA_DEV_ID_VTH8LAN_0;
        case kevra_vth9lan:
            return KEVRA_DEV_ID_VTH9LAN_0;
        case kevra_vth10lan:
            return KEVRA_DEV_ID_VTH10LAN_0;
        case kevra_vqtlan:
            return KEVRA_DEV_ID_VQTLAN_0;
        case kevra_vqt2lan:
            return KEVRA_DEV_ID_VQT2LAN_0;
        default:
            return KEVRA_DEV_ID_VQT_KMO_0;
    }
}

class VthAdapterTest : public GbeAdapterTest {
protected:
    using json = sim::description::json;

    VthAdapterTest() {
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kVthFlashBar, .size = kVthFlashBarSize});
        // The waits on the machine's clock without the driver, the flash window through the machine's mapping.
        tovi_test::EnterMappingMode(machine_);
        machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
    }
    ~VthAdapterTest() override { Unmap(); }

    // The model with these options and a fresh record of this type (device `device_id`, or the type's plain one);
    // with a window (null for none) the flash window is mapped and the family's NVM set up. No PHY slots are set.
    void Prepare(kevra_mac_type type, json options, json window = VthBank0(), UINT16 device_id = 0) {
        hw_ = kevra_hw{};
        hw_.back = h_;
        hw_.io_base = kIoBase;
        hw_.hw_addr = registers_marker_;
        hw_.mac.type = type;
        hw_.device_id = device_id != 0 ? device_id : VthPlainDeviceId(type);
        Unmap();
        if (!window.is_null()) {
            options["flash_bar"] = 1;
            options["flash_window"] = std::move(window);
        }
        ASSERT_NO_FATAL_FAILURE(BindJson(options));
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        kevra_init_phy_ops_generic(&hw_);
        if (options.contains("flash_window")) {
            ASSERT_NO_FATAL_FAILURE(MapFlashWindow());
            ASSERT_EQ(kevra_init_nvm_params_vth8lan(&hw_), KEVRA_SUCCESS);
        }
        Forget();
    }

    // As Prepare, then the family's own set-up of this device (the MAC type from its identifier); its status.
    INT32 SetupFamily(UINT16 device_id, json options, json window = VthBank0()) {
        Prepare(kevra_vth8lan, std::move(options), std::move(window), device_id);
        if (testing::Test::HasFatalFailure()) return KEVRA_ERR_CONFIG;
        hw_.mac.type = kevra_undefined;
        const INT32 status = kevra_setup_init_funcs(&hw_, TRUE);
        return status;
    }

    // The flash window mapped as the adapter module maps it, at hw_.flash_address.
    void MapFlashWindow() {
        UINT32 length = kVthFlashBarSize;
        void* address = nullptr;
        ASSERT_EQ(ToviMmapAddress(&address, kVthFlashBar, &length), TOVI_SUCCESS);
        mapped_ = address;
        hw_.flash_address = static_cast<UINT8*>(address);
    }
    void Unmap() {
        if (mapped_ != nullptr) (void)ToviUnmapAddress(mapped_, kVthFlashBar, kVthFlashBarSize);
        mapped_ = nullptr;
        hw_.flash_address = nullptr;
    }

    // A VQT-kind PHY at address 1 of this kind (with these extra keys) and these other options.
    static json WithPhy(const char* kind, json phy = json::object(), json others = json::object()) {
        phy["address"] = 1;
        phy["kind"] = kind;
        others["phy"] = {{"phys", json::array({phy})}};
        return others;
    }
    static json Registers(std::initializer_list<std::pair<const char*, UINT32>> values) {
        json registers = json::object();
        for (const auto& [offset, value] : values) registers[offset] = value;
        return registers;
    }

    const sim::gbe::PhyDevice& Phy() { return *sim::gbe::FindPhy(*gbe_)->Phy(1); }
    UINT32 Reg(UINT32 offset) { return static_cast<UINT32>(gbe_->Read(offset, 4)); }
    // The messages but the lock lines and the accessors' page lines.
    std::vector<std::string> Reports() {
        std::vector<std::string> lines;
        for (std::string& line : Messages()) {
            if (line.rfind("Shared code requesting", 0) == 0 || line.find(" PHY page ") != std::string::npos ||
                line.rfind("kevra_set_page_ydk: ", 0) == 0) {
                continue;
            }
            lines.push_back(std::move(line));
        }
        return lines;
    }

    // After Prepare: the VQT PHY slots over the qk accessors and the family's flag, the PHY at address 1.
    void UseQkPhySlots(kevra_phy_type type) {
        kevra_phy_operations& ops = hw_.phy.ops;
        ops.acquire = kevra_acquire_swflag_vth8lan;
        ops.release = kevra_release_swflag_vth8lan;
        ops.check_reset_block = kevra_check_reset_block_vth8lan;
        ops.read_reg = kevra_read_phy_reg_qk;
        ops.write_reg = kevra_write_phy_reg_qk;
        ops.read_reg_locked = kevra_read_phy_reg_qk_locked;
        ops.write_reg_locked = kevra_write_phy_reg_qk_locked;
        ops.read_reg_page = kevra_read_phy_reg_page_qk;
        ops.write_reg_page = kevra_write_phy_reg_page_qk;
        ops.set_page = kevra_set_page_ydk;
        hw_.phy.addr = 1;
        hw_.phy.type = type;
    }
    // The data stored into one Jaltor register (0x0034 written without bit 21), in order.
    std::vector<UINT16> JaltorStores(UINT32 reg) const {
        std::vector<UINT16> values;
        for (const UINT32 value : WritesTo(0x0034)) {
            if ((value & (1u << 21)) == 0 && ((value >> 16) & 0x1F) == reg) values.push_back(value & 0xFFFF);
        }
        return values;
    }

    void* mapped_ = nullptr;
    UINT8 registers_marker_[4] = {};  // the set-up only asks that the registers be mapped
};

}  // namespace kevra_test
