// Generic MAC operations: the default MAC table, the empty operations of all four tables and the MAC
// routines the default table names.
#pragma once

#include <array>
#include <cstddef>

#include "tovi/adapters/module0/kevra_hw.h"

void kevra_init_mac_ops_generic(kevra_hw* hw);

INT32 kevra_null_ops_generic(kevra_hw* hw);
void kevra_null_mac_generic(kevra_hw* hw);
INT32 kevra_null_link_info(kevra_hw* hw, UINT16* speed, UINT16* duplex);
BOOLEAN kevra_null_mng_mode(kevra_hw* hw);
INT32 kevra_null_set_obff_timer(kevra_hw* hw, UINT32 itr);
void kevra_null_update_mc(kevra_hw* hw, UINT8* list, UINT32 count);
void kevra_null_write_vfta(kevra_hw* hw, UINT32 offset, UINT32 value);
void kevra_null_rar_set(kevra_hw* hw, UINT8* addr, UINT32 index);
void kevra_null_mac_addr(kevra_hw* hw, UINT8* addr);

void kevra_set_lan_id_multi_port_pcie(kevra_hw* hw);
void kevra_get_mac_addr_generic(kevra_hw* hw, UINT8* mac_addr);
void kevra_rar_set_generic(kevra_hw* hw, UINT8* addr, UINT32 index);
INT32 kevra_validate_mdi_setting_generic(kevra_hw* hw);
// Receive-address slot 0 into perm_addr, copied to addr.
INT32 kevra_read_mac_addr_generic(kevra_hw* hw);
void kevra_config_collision_dist_generic(kevra_hw* hw);

void kevra_init_rx_addrs_generic(kevra_hw* hw, UINT16 rar_count);
INT32 kevra_check_alt_mac_addr_generic(kevra_hw* hw);
// 0 when mta_reg_count is not a power of two from 8 to 128.
UINT32 kevra_hash_mc_addr_generic(kevra_hw* hw, UINT8* mc_addr);
void kevra_update_mc_addr_list_generic(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count);
void kevra_write_vfta_generic(kevra_hw* hw, UINT32 offset, UINT32 value);
void kevra_clear_vfta_generic(kevra_hw* hw);

INT32 kevra_valid_led_default_generic(kevra_hw* hw, UINT16* data);
INT32 kevra_id_led_init_generic(kevra_hw* hw);
INT32 kevra_setup_led_generic(kevra_hw* hw);
INT32 kevra_cleanup_led_generic(kevra_hw* hw);
INT32 kevra_blink_led_generic(kevra_hw* hw);
INT32 kevra_led_on_generic(kevra_hw* hw);
INT32 kevra_led_off_generic(kevra_hw* hw);

INT32 kevra_get_bus_info_pci_generic(kevra_hw* hw);
INT32 kevra_get_bus_info_pcie_generic(kevra_hw* hw);
void kevra_set_lan_id_multi_port_pci(kevra_hw* hw);
void kevra_set_lan_id_single_port(kevra_hw* hw);
void kevra_pcix_mmrbc_workaround_generic(kevra_hw* hw);

INT32 kevra_disable_pcie_master_generic(kevra_hw* hw);
void kevra_enable_pcie_master_generic(kevra_hw* hw);
void kevra_set_pcie_no_snoop_generic(kevra_hw* hw, UINT32 no_snoop);

INT32 kevra_get_hw_semaphore_generic(kevra_hw* hw);
void kevra_put_hw_semaphore_generic(kevra_hw* hw);

// The caller fills mac.tx_packet_delta and mac.collision_delta before each update.
void kevra_update_adaptive_generic(kevra_hw* hw);
void kevra_reset_adaptive_generic(kevra_hw* hw);

void kevra_clear_hw_cntrs_base_generic(kevra_hw* hw);
// The family counters that the older families read to clear after the generic set: each reads the first so many
// of this one list, in its order (VZ101 12, VZ102/VZ103 18, VZ104 and VZ107/VZ108 21, VZ111 and vz116lan all 30).
inline constexpr std::array<UINT32, 30> KEVRA_FAMILY_COUNTERS = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4,
    0x40E8, 0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8,
    0x40BC, 0x4100, 0x4124, 0x4104, 0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120,
};
// The generic set, then the first `count` family counters.
void KevraClearFamilyCounters(kevra_hw* hw, size_t count);
INT32 kevra_write_8bit_ctrl_reg_generic(kevra_hw* hw, UINT32 reg, UINT32 offset, UINT8 data);
INT32 kevra_get_auto_rd_done_generic(kevra_hw* hw);
void kevra_stop_adapter(kevra_hw* hw, BOOLEAN* adapter_stopped);
INT32 kevra_validate_mdi_setting_crossover_generic(kevra_hw* hw);
// ---- flow control and link checks ----------------------------------------------------------------
INT32 kevra_set_default_fc_generic(kevra_hw* hw);
INT32 kevra_setup_link_generic(kevra_hw* hw);
INT32 kevra_set_fc_watermarks_generic(kevra_hw* hw);
INT32 kevra_commit_fc_settings_generic(kevra_hw* hw);
INT32 kevra_force_mac_fc_generic(kevra_hw* hw);
INT32 kevra_config_fc_after_link_up_generic(kevra_hw* hw);
INT32 kevra_get_speed_and_duplex_copper_generic(kevra_hw* hw, UINT16* speed, UINT16* duplex);
// 10, 100 or 1000 Mb/s and half or full duplex from a STATUS value, each reported under `routine`'s name.
void KevraSpeedAndDuplexFromStatus(UINT32 status, const char* routine, UINT16* speed, UINT16* duplex);
INT32 kevra_get_speed_and_duplex_fiber_serdes_generic(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_check_for_copper_link_generic(kevra_hw* hw);
INT32 kevra_check_for_fiber_link_generic(kevra_hw* hw);
INT32 kevra_check_for_serdes_link_generic(kevra_hw* hw);
INT32 kevra_setup_fiber_serdes_link_generic(kevra_hw* hw);
INT32 kevra_poll_fiber_serdes_link_generic(kevra_hw* hw);

// Receive-address registers: slot n's low register; the high one is 4 above.
constexpr UINT32 KevraRarLow(UINT32 index) {
    return index < 16 ? 0x05400 + 8 * index : 0x5460 + 8 * index;
}
constexpr UINT32 KevraRarHigh(UINT32 index) {
    return KevraRarLow(index) + 4;
}
constexpr UINT32 KevraMta(UINT32 index) {
    return 0x05200 + 4 * index;
}
constexpr UINT32 KevraVfta(UINT32 index) {
    return 0x5600 + 4 * index;
}
inline constexpr UINT32 KEVRA_VFTA_DWORDS = 128;
