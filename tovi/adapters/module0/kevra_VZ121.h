// The VZ121 family (MAC types VZ121 to vz125): set-up, NVM and resource ownership, reset and initialisation, PHY,
// media and link, the I2C bus and the thermal sensor.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_hw.h"

// Identifiers of the maker's FPGA platforms among the family's own devices.
inline constexpr std::array<UINT16, 6> FPGA_DEVICE_IDS_VZ121 = {0x7A6C, 0x7A75, 0x7A81, 0x7A82, 0x7A8A, 0x7A8E};

// SW_FW_SYNC resource masks; the firmware's bit of each is 16 higher.
inline constexpr UINT16 KEVRA_SWFW_EEP_SM = 0x0001;
inline constexpr UINT16 KEVRA_SWFW_PHY0_SM = 0x0002;
inline constexpr UINT16 KEVRA_SWFW_PHY1_SM = 0x0004;
inline constexpr UINT16 KEVRA_SWFW_PHY2_SM = 0x0020;
inline constexpr UINT16 KEVRA_SWFW_PHY3_SM = 0x0040;
inline constexpr UINT16 KEVRA_SWFW_SW_MNG_SM = 0x0100;

// Releasing SW_FW_SYNC gives up after this many takes of the hardware semaphore, printing the text (routine
// name first) and writing nothing: the resource's bits stay set.
inline constexpr UINT32 KEVRA_SWFW_RELEASE_ATTEMPTS = 200;
inline constexpr char KEVRA_SWFW_RELEASE_FAILED[] = "%s: Failed to get hardware semaphore, SW_FW_SYNC not released.\n";

// The SW_FW_SYNC protocol the VZ121, vz126 and vz116lan families share; only the hardware semaphore it is spoken
// under and how often the take asks (5 ms apart) differ. `routine` names the caller in its messages.
INT32 kevra_take_swfw_sync(kevra_hw* hw, UINT16 mask, INT32 (*get_semaphore)(kevra_hw*), const char* routine,
                           UINT32 tries = 200);
void kevra_give_swfw_sync(kevra_hw* hw, UINT16 mask, INT32 (*get_semaphore)(kevra_hw*), const char* routine);

// ---- set-up ---------------------------------------------------------------------------------------
void kevra_init_function_pointers_VZ121(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ121(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ121(kevra_hw* hw);

// ---- ownership ------------------------------------------------------------------------------------
INT32 kevra_acquire_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask);
void kevra_release_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask);
INT32 kevra_acquire_nvm_VZ121(kevra_hw* hw);
void kevra_release_nvm_VZ121(kevra_hw* hw);
// The PHY mask of hw->bus.func through the MAC table's pair.
INT32 kevra_acquire_phy_VZ121(kevra_hw* hw);
void kevra_release_phy_VZ121(kevra_hw* hw);
INT32 kevra_get_cfg_done_VZ121(kevra_hw* hw);

// ---- checksums and LED default ------------------------------------------------------------------------
INT32 kevra_validate_nvm_checksum_with_offset(kevra_hw* hw, UINT16 offset);
INT32 kevra_update_nvm_checksum_with_offset(kevra_hw* hw, UINT16 offset);
INT32 kevra_validate_nvm_checksum_VZ123(kevra_hw* hw);
INT32 kevra_update_nvm_checksum_VZ123(kevra_hw* hw);
INT32 kevra_validate_nvm_checksum_vz124(kevra_hw* hw);
INT32 kevra_update_nvm_checksum_vz124(kevra_hw* hw);
INT32 kevra_valid_led_default_VZ121(kevra_hw* hw, UINT16* data);
BOOLEAN kevra_sgmii_active_VZ121(kevra_hw* hw);

// ---- reset, initialisation and switch controls ------------------------------------------------------------
INT32 kevra_reset_hw_VZ121(kevra_hw* hw);
INT32 kevra_reset_hw_VZ123(kevra_hw* hw);
INT32 kevra_init_hw_VZ121(kevra_hw* hw);
void kevra_clear_hw_cntrs_VZ121(kevra_hw* hw);
void kevra_config_collision_dist_VZ121(kevra_hw* hw);
INT32 kevra_read_mac_addr_VZ121(kevra_hw* hw);
void kevra_write_vfta_vz124(kevra_hw* hw, UINT32 offset, UINT32 value);
void kevra_clear_vfta_vz124(kevra_hw* hw);
INT32 kevra_reset_init_script_VZ121(kevra_hw* hw);
INT32 kevra_set_pcie_completion_timeout(kevra_hw* hw);
INT32 kevra_reset_mdicnfg_VZ123(kevra_hw* hw);
void kevra_rx_fifo_flush_VZ121(kevra_hw* hw);
void kevra_kqsel_set_replication_pf(kevra_hw* hw, BOOLEAN enable);
void kevra_kqsel_set_loopback_pf(kevra_hw* hw, BOOLEAN enable);
// A pool above 7 writes nothing: its second bit would land outside the spoof-check fields.
void kevra_kqsel_set_anti_spoofing_pf(kevra_hw* hw, BOOLEAN enable, INT32 pf);
UINT16 kevra_rxpbs_adjust_VZ123(UINT32 data);

// ---- PHY, media and link ---------------------------------------------------------------------------------
INT32 kevra_get_media_type_VZ121(kevra_hw* hw);
INT32 kevra_set_sfp_media_type_VZ121(kevra_hw* hw);
BOOLEAN kevra_sgmii_uses_mdio_VZ121(kevra_hw* hw);
INT32 kevra_init_phy_params_VZ121(kevra_hw* hw);
INT32 kevra_read_phy_reg_sgmii_VZ121(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_sgmii_VZ121(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_VZ123(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_VZ123(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 __kevra_access_emi_reg(kevra_hw* hw, UINT16 address, UINT16* data, BOOLEAN read);
INT32 kevra_read_emi_reg(kevra_hw* hw, UINT16 addr, UINT16* data);
INT32 kevra_phy_hw_reset_sgmii_VZ121(kevra_hw* hw);
void kevra_power_down_phy_copper_VZ121(kevra_hw* hw);
INT32 kevra_set_d0_lplu_state_VZ121(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d0_lplu_state_VZ123(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d3_lplu_state_VZ123(kevra_hw* hw, BOOLEAN active);
INT32 kevra_setup_copper_link_VZ121(kevra_hw* hw);
INT32 kevra_setup_serdes_link_VZ121(kevra_hw* hw);
INT32 kevra_get_pcs_speed_and_duplex_VZ121(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_check_for_link_VZ121(kevra_hw* hw);
INT32 kevra_check_for_link_media_swap(kevra_hw* hw);
INT32 kevra_get_link_up_info_VZ121(kevra_hw* hw, UINT16* speed, UINT16* duplex);
void kevra_power_up_serdes_link_VZ121(kevra_hw* hw);
void kevra_shutdown_serdes_link_VZ121(kevra_hw* hw);
INT32 kevra_set_eee_vz124(kevra_hw* hw);
INT32 kevra_set_eee_vz125(kevra_hw* hw);
INT32 kevra_get_eee_status_vz125(kevra_hw* hw, BOOLEAN* status);

// ---- the I2C bus and the thermal sensor ----------------------------------------------------------
// ---- pin primitives on the I2C parameters register; i2cctl is the caller's working copy of it -------------
BOOLEAN kevra_get_i2c_data(UINT32* i2cctl);
// 0, or KEVRA_ERR_I2C_BUS when the data input does not follow the level driven.
INT32 kevra_set_i2c_data(kevra_hw* hw, UINT32* i2cctl, BOOLEAN data);
void kevra_raise_i2c_clk(kevra_hw* hw, UINT32* i2cctl);
void kevra_lower_i2c_clk(kevra_hw* hw, UINT32* i2cctl);
INT32 kevra_clock_out_i2c_bit(kevra_hw* hw, BOOLEAN data);
INT32 kevra_clock_in_i2c_bit(kevra_hw* hw, BOOLEAN* data);
INT32 kevra_clock_out_i2c_byte(kevra_hw* hw, UINT8 data);
INT32 kevra_clock_in_i2c_byte(kevra_hw* hw, UINT8* data);
// KEVRA_ERR_I2C_BUS when the slave keeps the clock low or does not acknowledge.
INT32 kevra_get_i2c_ack(kevra_hw* hw);
void kevra_i2c_start(kevra_hw* hw);
void kevra_i2c_stop(kevra_hw* hw);
void kevra_i2c_bus_clear(kevra_hw* hw);

// ---- byte transactions under the I2C ownership (SW_FW_SYNC mask 0x0002) ---------------------------------
// KEVRA_OWNERSHIP_NOT_TAKEN without the ownership, KEVRA_ERR_I2C_BUS when the bus fails.
INT32 kevra_read_i2c_byte_generic(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
INT32 kevra_write_i2c_byte_generic(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
INT32 kevra_set_i2c_bb(kevra_hw* hw);

// ---- the thermal sensor; KEVRA_NOT_APPLICABLE off vz124 port 0 or with an unknown sensor interface --------
INT32 kevra_init_thermal_sensor_thresh_generic(kevra_hw* hw);
INT32 kevra_get_thermal_sensor_data_generic(kevra_hw* hw);
