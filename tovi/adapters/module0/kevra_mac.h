// Generic MAC operations: the default MAC table, the empty operations of all four tables and the MAC
// routines the default table names.
#pragma once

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

// Receive-address registers: slot n's low register; the high one is 4 above.
constexpr UINT32 KevraRarLow(UINT32 index) {
    return index < 16 ? 0x05400 + 8 * index : 0x5460 + 8 * index;
}
constexpr UINT32 KevraRarHigh(UINT32 index) {
    return KevraRarLow(index) + 4;
}
