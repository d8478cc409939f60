// The VZ111 family (VZ111 to VZ115): set-up, the SWSM and EXTCNF_CTRL semaphores, the NVM with its word fix-ups
// and flash commit, reset, initialisation, the PHY, copper and SerDes link, LEDs, VLAN filter and counters.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"

// The media of a port follows from its device identifier; every other identifier of the family is copper.
inline constexpr std::array<UINT16, 5> FIBER_DEVICE_IDS_VZ111 = {
    KEVRA_DEV_ID_VZ111_8, KEVRA_DEV_ID_VZ111_9, KEVRA_DEV_ID_VZ112_3, KEVRA_DEV_ID_VZ113_2, KEVRA_DEV_ID_VZ114_2};
inline constexpr std::array<UINT16, 4> SERDES_DEVICE_IDS_VZ111 = {KEVRA_DEV_ID_VZ111_10, KEVRA_DEV_ID_VZ111_11,
                                                                  KEVRA_DEV_ID_VZ112_2, KEVRA_DEV_ID_VZ114_1};
inline constexpr UINT16 FPGA_DEVICE_ID_VZ111 = KEVRA_DEV_ID_VZ115_0;

// ---- set-up, semaphores and NVM ---------------------------------------------------------------------------
void kevra_init_function_pointers_VZ111(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ111(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ111(kevra_hw* hw);

INT32 kevra_get_hw_semaphore_VZ111(kevra_hw* hw);
void kevra_put_hw_semaphore_VZ111(kevra_hw* hw);
INT32 kevra_get_hw_semaphore_VZ113(kevra_hw* hw);
void kevra_put_hw_semaphore_VZ113(kevra_hw* hw);
INT32 kevra_get_hw_semaphore_VZ114(kevra_hw* hw);
void kevra_put_hw_semaphore_VZ114(kevra_hw* hw);

INT32 kevra_acquire_nvm_VZ111(kevra_hw* hw);
void kevra_release_nvm_VZ111(kevra_hw* hw);
INT32 kevra_write_nvm_VZ111(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_validate_nvm_checksum_VZ111(kevra_hw* hw);
INT32 kevra_update_nvm_checksum_VZ111(kevra_hw* hw);
INT32 kevra_valid_led_default_VZ111(kevra_hw* hw, UINT16* data);

INT32 kevra_get_cfg_done_VZ111(kevra_hw* hw);
void kevra_set_laa_state_VZ111(kevra_hw* hw, BOOLEAN state);
BOOLEAN kevra_get_laa_state_VZ111(kevra_hw* hw);
INT32 kevra_read_mac_addr_VZ111(kevra_hw* hw);
BOOLEAN kevra_check_mng_mode_VZ114(kevra_hw* hw);

// ---- reset, initialisation, PHY and link --------------------------------------------------------------------
INT32 kevra_reset_hw_VZ111(kevra_hw* hw);
INT32 kevra_init_hw_VZ111(kevra_hw* hw);
INT32 kevra_setup_link_VZ111(kevra_hw* hw);
INT32 kevra_setup_copper_link_VZ111(kevra_hw* hw);
INT32 kevra_setup_fiber_serdes_link_VZ111(kevra_hw* hw);
INT32 kevra_check_for_serdes_link_VZ111(kevra_hw* hw);
void kevra_clear_hw_cntrs_VZ111(kevra_hw* hw);
void kevra_clear_vfta_VZ111(kevra_hw* hw);
INT32 kevra_led_on_VZ114(kevra_hw* hw);

INT32 kevra_init_phy_params_VZ111(kevra_hw* hw);
INT32 kevra_set_d0_lplu_state_VZ111(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d0_lplu_state_VZ114(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d3_lplu_state_VZ114(kevra_hw* hw, BOOLEAN active);
void kevra_power_down_phy_copper_VZ111(kevra_hw* hw);
BOOLEAN kevra_check_phy_VZ114(kevra_hw* hw);
