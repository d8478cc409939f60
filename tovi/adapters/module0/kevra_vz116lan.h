// The vz116lan family: set-up, the SW_FW_SYNC semaphore and its resource wrappers, the Jaltor registers under
// the shared-CSR lock, the VZ139 PHY's paged access, copper link set-up and the per-speed set-up after link,
// reset, initialisation, the NVM write with its word fix-ups and the counters.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"

// The one serdes port of the family; every other identifier is copper.
inline constexpr UINT16 KEVRA_DEV_ID_VZ116LAN_SERDES = KEVRA_DEV_ID_VZ116LAN_3;

// The SW_FW_SYNC resource of the MAC registers both ports share (the Jaltor window); the NVM and PHY masks are
// those of kevra_VZ121.h.
inline constexpr UINT16 KEVRA_SWFW_MAC_CSR_SM = 0x0008;

// Cable length in metres by the VZ139's length index i (0-5): the minimum at i, the maximum at i + 5.
inline constexpr std::array<UINT16, 11> kevra_vz139_cable_length_table = {0,   60,  115, 150, 150, 60,
                                                                          115, 150, 180, 180, 255};

// ---- set-up ---------------------------------------------------------------------------------------
void kevra_init_function_pointers_vz116lan(kevra_hw* hw);
INT32 kevra_init_mac_params_vz116lan(kevra_hw* hw);
INT32 kevra_init_nvm_params_vz116lan(kevra_hw* hw);
INT32 kevra_init_phy_params_vz116lan(kevra_hw* hw);

// ---- semaphores -----------------------------------------------------------------------------------
// Release gives up after KEVRA_SWFW_RELEASE_ATTEMPTS refusals of the hardware semaphore, writing nothing.
INT32 kevra_acquire_swfw_sync_vz116lan(kevra_hw* hw, UINT16 mask);
void kevra_release_swfw_sync_vz116lan(kevra_hw* hw, UINT16 mask);
INT32 kevra_acquire_phy_vz116lan(kevra_hw* hw);
void kevra_release_phy_vz116lan(kevra_hw* hw);
INT32 kevra_acquire_mac_csr_vz116lan(kevra_hw* hw);
void kevra_release_mac_csr_vz116lan(kevra_hw* hw);
INT32 kevra_acquire_nvm_vz116lan(kevra_hw* hw);
void kevra_release_nvm_vz116lan(kevra_hw* hw);

// ---- register access ------------------------------------------------------------------------------
// Only the offset's low five bits reach the Jaltor register (0x684 is register 4).
INT32 kevra_read_jltr_reg_vz116lan(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_jltr_reg_vz116lan(kevra_hw* hw, UINT32 offset, UINT16 data);
// `offset` is page << 5 | register.
INT32 kevra_read_phy_reg_vz139_vz116lan(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_vz139_vz116lan(kevra_hw* hw, UINT32 offset, UINT16 data);

// ---- PHY ------------------------------------------------------------------------------------------
INT32 kevra_get_cfg_done_vz116lan(kevra_hw* hw);
INT32 kevra_get_cable_length_vz116lan(kevra_hw* hw);
INT32 kevra_phy_force_speed_duplex_vz116lan(kevra_hw* hw);
INT32 kevra_cfg_on_link_up_vz116lan(kevra_hw* hw);
void kevra_power_down_phy_copper_vz116lan(kevra_hw* hw);

// ---- MAC ------------------------------------------------------------------------------------------
INT32 kevra_get_link_up_info_vz116lan(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_read_mac_addr_vz116lan(kevra_hw* hw);
INT32 kevra_setup_copper_link_vz116lan(kevra_hw* hw);
INT32 kevra_reset_hw_vz116lan(kevra_hw* hw);
INT32 kevra_init_hw_vz116lan(kevra_hw* hw);
void kevra_clear_hw_cntrs_vz116lan(kevra_hw* hw);

// ---- NVM ------------------------------------------------------------------------------------------
// Word 0x19 gets bit 12 set and word 0x1B bits 6-9 cleared, in the caller's buffer, before the SPI write.
INT32 kevra_write_nvm_vz116lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
