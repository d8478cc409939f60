#include "tovi/adapters/module0/kevra_mac.h"

#include <cstring>

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"

namespace {

constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kRarValid = 0x80000000;

}  // namespace

// ---- default table -----------------------------------------------------------------------------

void kevra_init_mac_ops_generic(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.init_hw = kevra_null_ops_generic;
    ops.reset_hw = kevra_null_ops_generic;
    ops.setup_physical_interface = kevra_null_ops_generic;
    ops.get_bus_info = kevra_null_ops_generic;
    ops.set_lan_id = kevra_set_lan_id_multi_port_pcie;
    ops.read_mac_addr = kevra_read_mac_addr_generic;
    ops.config_collision_dist = kevra_config_collision_dist_generic;
    ops.clear_hw_cntrs = kevra_null_mac_generic;
    ops.cleanup_led = kevra_null_ops_generic;
    ops.setup_led = kevra_null_ops_generic;
    ops.blink_led = kevra_null_ops_generic;
    ops.led_on = kevra_null_ops_generic;
    ops.led_off = kevra_null_ops_generic;
    ops.setup_link = kevra_null_ops_generic;
    ops.get_link_up_info = kevra_null_link_info;
    ops.check_for_link = kevra_null_ops_generic;
    ops.set_obff_timer = kevra_null_set_obff_timer;
    ops.check_mng_mode = kevra_null_mng_mode;
    ops.update_mc_addr_list = kevra_null_update_mc;
    ops.clear_vfta = kevra_null_mac_generic;
    ops.write_vfta = kevra_null_write_vfta;
    ops.get_mac_addr = kevra_get_mac_addr_generic;
    ops.rar_set = kevra_rar_set_generic;
    ops.validate_mdi_setting = kevra_validate_mdi_setting_generic;
}

// ---- empty operations --------------------------------------------------------------------------

INT32 kevra_null_ops_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_ops_generic");
    return KEVRA_SUCCESS;
}

void kevra_null_mac_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_mac_generic");
}

INT32 kevra_null_link_info(kevra_hw*, UINT16*, UINT16*) {
    KevraTraceEntry("kevra_null_link_info");
    return KEVRA_SUCCESS;
}

BOOLEAN kevra_null_mng_mode(kevra_hw*) {
    KevraTraceEntry("kevra_null_mng_mode");
    return FALSE;
}

INT32 kevra_null_set_obff_timer(kevra_hw*, UINT32) {
    KevraTraceEntry("kevra_null_set_obff_timer");
    return KEVRA_SUCCESS;
}

void kevra_null_update_mc(kevra_hw*, UINT8*, UINT32) {
    KevraTraceEntry("kevra_null_update_mc");
}

void kevra_null_write_vfta(kevra_hw*, UINT32, UINT32) {
    KevraTraceEntry("kevra_null_write_vfta");
}

void kevra_null_rar_set(kevra_hw*, UINT8*, UINT32) {
    KevraTraceEntry("kevra_null_rar_set");
}

void kevra_null_mac_addr(kevra_hw*, UINT8*) {
    KevraTraceEntry("kevra_null_mac_addr");
}

// ---- routines of the default table -------------------------------------------------------------

void kevra_set_lan_id_multi_port_pcie(kevra_hw* hw) {
    hw->bus.func = static_cast<UINT16>((kevra_read_reg(hw, KEVRA_STATUS) >> 2) & 0x3);
}

void kevra_get_mac_addr_generic(kevra_hw* hw, UINT8* mac_addr) {
    const UINT32 low = kevra_read_reg(hw, KevraRarLow(0));
    const UINT32 high = kevra_read_reg(hw, KevraRarHigh(0));
    for (int i = 0; i < 4; ++i) mac_addr[i] = static_cast<UINT8>(low >> (8 * i));
    mac_addr[4] = static_cast<UINT8>(high);
    mac_addr[5] = static_cast<UINT8>(high >> 8);
}

void kevra_rar_set_generic(kevra_hw* hw, UINT8* addr, UINT32 index) {
    KevraTraceEntry("kevra_rar_set_generic");
    const UINT32 low = UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
    UINT32 high = UINT32{addr[4]} | UINT32{addr[5]} << 8;
    // An all-zero address is written invalid: that is how a slot is cleared.
    if (low != 0 || high != 0) high |= kRarValid;
    kevra_write_reg(hw, KevraRarLow(index), low);
    kevra_write_flush(hw);
    kevra_write_reg(hw, KevraRarHigh(index), high);
    kevra_write_flush(hw);
}

INT32 kevra_validate_mdi_setting_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_mdi_setting_generic");
    if (hw->mac.autoneg || (hw->phy.mdix != 0 && hw->phy.mdix != 3)) return KEVRA_SUCCESS;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Invalid MDI setting detected\n", "kevra_validate_mdi_setting_generic");
    hw->phy.mdix = 1;
    return KEVRA_ERR_CONFIG;
}

INT32 kevra_read_mac_addr_generic(kevra_hw* hw) {
    kevra_get_mac_addr_generic(hw, hw->mac.perm_addr);
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
    return KEVRA_SUCCESS;
}

void kevra_config_collision_dist_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_config_collision_dist_generic");
    const UINT32 tctl = (kevra_read_reg(hw, kTctl) & 0xFFC00FFF) | 0x3F000;
    kevra_write_reg(hw, kTctl, tctl);
    kevra_write_flush(hw);
}
