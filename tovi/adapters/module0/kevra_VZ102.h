// The VZ102 and VZ103 family: set-up, reset and initialisation, the M88 PHY (bit-banged through CTRL on VZ102),
// copper and fiber link, LEDs, the VZ103 VLAN filter quirk, counters and the VZ102 TBI compatibility mode.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_hw_stats.h"

// The fiber (TBI) adapters; every other identifier of the family is copper.
inline constexpr UINT16 KEVRA_DEV_ID_VZ102_FIBER = KEVRA_DEV_ID_VZ102_1;
inline constexpr UINT16 KEVRA_DEV_ID_VZ103_FIBER = KEVRA_DEV_ID_VZ103_3;
inline constexpr std::array<UINT16, 2> FIBER_DEVICE_IDS_VZ102 = {KEVRA_DEV_ID_VZ102_FIBER, KEVRA_DEV_ID_VZ103_FIBER};

// ---- set-up ----------------------------------------------------------------------------------------------
void kevra_init_function_pointers_VZ102(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ102(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ102(kevra_hw* hw);
INT32 kevra_init_phy_params_VZ102(kevra_hw* hw);

// ---- the PHY: bit-banged management (VZ102), pin reset, forced speed --------------------------------------
void kevra_raise_mdi_clk_VZ102(kevra_hw* hw, UINT32* ctrl);
void kevra_lower_mdi_clk_VZ102(kevra_hw* hw, UINT32* ctrl);
void kevra_shift_out_mdi_bits_VZ102(kevra_hw* hw, UINT32 data, UINT16 count);
INT32 kevra_read_phy_reg_VZ102(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_VZ102(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_phy_hw_reset_VZ102(kevra_hw* hw);
INT32 kevra_phy_force_speed_duplex_VZ102(kevra_hw* hw);
INT32 kevra_polarity_reversal_workaround_VZ102(kevra_hw* hw);
void kevra_disable_init_phy_VZ102(kevra_hw* hw, BOOLEAN state);

// ---- MAC, link, LEDs, VLAN filter, counters ----------------------------------------------------------------
INT32 kevra_reset_hw_VZ102(kevra_hw* hw);
INT32 kevra_init_hw_VZ102(kevra_hw* hw);
INT32 kevra_setup_link_VZ102(kevra_hw* hw);
INT32 kevra_setup_copper_link_VZ102(kevra_hw* hw);
INT32 kevra_setup_fiber_link_VZ102(kevra_hw* hw);
INT32 kevra_config_mac_to_phy_VZ102(kevra_hw* hw);
INT32 kevra_check_for_copper_link_VZ102(kevra_hw* hw);
INT32 kevra_check_for_fiber_link_VZ102(kevra_hw* hw);
INT32 kevra_led_on_VZ102(kevra_hw* hw);
INT32 kevra_led_off_VZ102(kevra_hw* hw);
void kevra_write_vfta_VZ102(kevra_hw* hw, UINT32 offset, UINT32 value);
void kevra_clear_hw_cntrs_VZ102(kevra_hw* hw);

// ---- TBI compatibility (VZ102 copper) ------------------------------------------------------------------------
void kevra_set_tbi_compatibility_VZ102(kevra_hw* hw, BOOLEAN state);
BOOLEAN kevra_tbi_compatibility_enabled_VZ102(kevra_hw* hw);
BOOLEAN kevra_tbi_sbp_enabled_VZ102(kevra_hw* hw);
void kevra_set_tbi_sbp_VZ102(kevra_hw* hw, BOOLEAN state);
// No counter goes below 0; frame_len 0 or a null record or address changes nothing.
void kevra_tbi_adjust_stats_VZ102(kevra_hw* hw, kevra_hw_stats* stats, UINT32 frame_len, UINT8* mac_addr,
                                  UINT32 max_frame_size);
