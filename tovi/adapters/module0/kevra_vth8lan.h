// The VTH/VQT family (vth8lan): its NVM in the GbE region of the platform flash, the PHY's access, bring-up and
// reset, the MAC's set-up, reset, link and LEDs, and the power features.
#pragma once

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"

// ==== the NVM ====

// The flash controller's status and control words, over their 16-bit register values.
union vth8_hws_flash_status {
    struct {
        UINT16 flcdone : 1;
        UINT16 flcerr : 1;
        UINT16 dael : 1;
        UINT16 berasesz : 2;
        UINT16 flcinprog : 1;
        UINT16 reserved1 : 2;
        UINT16 reserved2 : 6;
        UINT16 fldesvalid : 1;
        UINT16 flockdn : 1;
    } hsf_status;
    UINT16 regval;
};
static_assert(sizeof(vth8_hws_flash_status) == 2);

union vth8_hws_flash_ctrl {
    struct {
        UINT16 flcgo : 1;
        UINT16 flcycle : 2;
        UINT16 reserved : 5;
        UINT16 fldbcount : 2;
        UINT16 flockdn : 6;
    } hsf_ctrl;
    UINT16 regval;
};
static_assert(sizeof(vth8_hws_flash_ctrl) == 2);

// The flash controller's registers, offsets in the window at hw->flash_address.
inline constexpr UINT32 VTH8_FLASH_GFPREG = 0x00;
inline constexpr UINT32 VTH8_FLASH_HSFSTS = 0x04;
inline constexpr UINT32 VTH8_FLASH_HSFLCTL = 0x06;
inline constexpr UINT32 VTH8_FLASH_LINEAR_ADDR = 0x08;
inline constexpr UINT32 VTH8_FLASH_DATA = 0x10;

// The NVM operations of the table.
INT32 kevra_init_nvm_params_vth8lan(kevra_hw* hw);
INT32 kevra_acquire_nvm_vth8lan(kevra_hw* hw);
void kevra_release_nvm_vth8lan(kevra_hw* hw);
INT32 kevra_read_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Into the shadow RAM only; the update commits it.
INT32 kevra_write_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_update_nvm_checksum_vth8lan(kevra_hw* hw);
INT32 kevra_validate_nvm_checksum_vth8lan(kevra_hw* hw);
INT32 kevra_valid_led_default_vth8lan(kevra_hw* hw, UINT16* data);

// ---- flash access (the adapter module also calls these for raw flash access) --------------------
// Offsets are from the GbE region's start: bytes for the byte and data routines, words for the word routines.
INT32 kevra_valid_nvm_bank_detect_vth8lan(kevra_hw* hw, UINT32* bank);
INT32 kevra_read_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8* data);
INT32 kevra_read_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 data);
INT32 kevra_write_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16 data);
// Bank 0, or bank 1 for any other value.
INT32 kevra_erase_flash_bank_vth8lan(kevra_hw* hw, UINT32 bank);

INT32 kevra_flash_cycle_init_vth8lan(kevra_hw* hw);
INT32 kevra_flash_cycle_vth8lan(kevra_hw* hw, UINT32 timeout);
// One or two bytes.
INT32 kevra_read_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16* data);
INT32 kevra_write_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16 data);
INT32 kevra_retry_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 byte);

// ==== the PHY side: the software flag in EXTCNF_CTRL, firmware's reset block and manageability, the EMI window,
// the accessibility test, the bring-up and the PHY reset, the PHY's configuration from the NVM, its OEM bits and
// SMBus address, the waits after a reset ====

// Two VTH8 devices whose software PHY configuration is enabled by NVM feature bit 0 instead of bit 27.
inline constexpr UINT16 KEVRA_DEV_ID_VTH8_SWCFG_A = KEVRA_DEV_ID_VTH8LAN_6;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8_SWCFG_B = KEVRA_DEV_ID_VTH8LAN_7;

// ---- the software flag (EXTCNF_CTRL bit 5) ----------------------------------------------------------------
INT32 kevra_acquire_swflag_vth8lan(kevra_hw* hw);
void kevra_release_swflag_vth8lan(kevra_hw* hw);

// ---- firmware ----------------------------------------------------------------------------------------------
// 0 when a PHY reset is allowed, KEVRA_BLK_PHY_RESET when not.
INT32 kevra_check_reset_block_vth8lan(kevra_hw* hw);
BOOLEAN kevra_check_mng_mode_vth8lan(kevra_hw* hw);
BOOLEAN kevra_check_mng_mode_vqtlan(kevra_hw* hw);
// VQT2 and VQT-kmo only: holds the hardware's own PHY configuration back while software resets the PHY.
void kevra_gate_hw_phy_config_vth8lan(kevra_hw* hw, BOOLEAN gate);

// ---- PHY access (the caller holds the software flag where the name ends in _locked) ----------------------
INT32 __kevra_access_emi_reg_locked(kevra_hw* hw, UINT16 address, UINT16* data, BOOLEAN read);
INT32 kevra_read_emi_reg_locked(kevra_hw* hw, UINT16 addr, UINT16* data);
INT32 kevra_write_emi_reg_locked(kevra_hw* hw, UINT16 addr, UINT16 data);
INT32 kevra_set_mdio_slow_mode_qk(kevra_hw* hw);
// The flag is held on entry and, when the answer is true, on return.
BOOLEAN kevra_phy_is_accessible_vqtlan(kevra_hw* hw);
// As above; *flag_status is the status of taking the flag back after the slow-MDIO retry (0 when the flag is
// held on return). When it is not 0 the answer is false and the flag is not held: the caller must not release.
BOOLEAN kevra_phy_is_accessible_flag_vqtlan(kevra_hw* hw, INT32* flag_status);

// ---- bring-up, init-params and the PHY reset ---------------------------------------------------------------
// The device that gets the qk tuning writes after each PHY reset.
inline constexpr UINT16 KEVRA_DEV_ID_QK_TUNING = KEVRA_DEV_ID_VQTLAN_5;

INT32 kevra_init_phy_workarounds_vqtlan(kevra_hw* hw);
INT32 kevra_init_phy_params_vth8lan(kevra_hw* hw);
INT32 kevra_init_phy_params_vqtlan(kevra_hw* hw);
INT32 kevra_phy_hw_reset_vth8lan(kevra_hw* hw);
INT32 kevra_post_phy_reset_vth8lan(kevra_hw* hw);
INT32 kevra_qk_phy_workarounds_vth8lan(kevra_hw* hw);
INT32 kevra_zr_phy_workarounds_vth8lan(kevra_hw* hw);
INT32 kevra_qk_phy_tuning_workaround_vth8lan(kevra_hw* hw);

// ---- configuration after a reset ------------------------------------------------------------------------
INT32 kevra_sw_lcd_config_vth8lan(kevra_hw* hw);
INT32 kevra_oem_bits_config_vth8lan(kevra_hw* hw, BOOLEAN d0_state);
// The caller holds the software flag.
INT32 kevra_write_smbus_addr(kevra_hw* hw);
void kevra_lan_init_done_vth8lan(kevra_hw* hw);
INT32 kevra_get_cfg_done_vth8lan(kevra_hw* hw);
void kevra_power_down_phy_copper_vth8lan(kevra_hw* hw);

// ---- the Jaltor lock-loss workaround (VTH8 only) ---------------------------------------------------------
void kevra_set_jltr_lock_loss_workaround_vth8lan(kevra_hw* hw, BOOLEAN state);
BOOLEAN kevra_get_jltr_lock_loss_workaround_vth8lan(kevra_hw* hw);

// ==== power features: LTR and OBFF, the receive-address CRCs and page-800 copies, jumbo frames, multicast copies ====

INT32 kevra_platform_pm_vqt_kmo(kevra_hw* hw, BOOLEAN link);
// The MAC slot set_obff_timer of VQT-kmo.
INT32 kevra_set_obff_timer_vqt_kmo(kevra_hw* hw, UINT32 itr);
// VQT2 and VQT-kmo; 0 on the other types.
INT32 kevra_zr_jumbo_workaround_vth8lan(kevra_hw* hw, BOOLEAN enable);
// Receive addresses 0 to rar_entry_count + 3 (the last four are the shared ones) into page 800.
void kevra_copy_rx_addrs_to_phy_vth8lan(kevra_hw* hw);
// The CRC-32 of the six address bytes, as the receive-address CRC registers hold it.
UINT32 kevra_calc_rx_da_crc(UINT8 mac[6]);
// The MAC slot update_mc_addr_list of VQT2 and VQT-kmo: the generic update, then the table into page 800.
void kevra_update_mc_addr_list_vqt2lan(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count);

// ==== power features: K1, EEE, low-power link-up, downshift, power-down, suspend and resume ====

inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_CLKREQ_A = KEVRA_DEV_ID_VQT_KMO_2;
inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_CLKREQ_B = KEVRA_DEV_ID_VQT_KMO_3;

// The caller holds the software flag.
INT32 kevra_configure_k1_vth8lan(kevra_hw* hw, BOOLEAN k1_enable);
INT32 kevra_k1_gig_workaround_qk(kevra_hw* hw, BOOLEAN link);
INT32 kevra_k1_workaround_zr(kevra_hw* hw);
INT32 kevra_set_eee_vqtlan(kevra_hw* hw);

// LPLU: the VQT types use one routine for D0 and D3.
INT32 kevra_set_lplu_state_vqtlan(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d0_lplu_state_vth8lan(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d3_lplu_state_vth8lan(kevra_hw* hw, BOOLEAN active);

void kevra_gig_downshift_workaround_vth8lan(kevra_hw* hw);
void kevra_ydk3_phy_powerdown_workaround_vth8lan(kevra_hw* hw);
INT32 kevra_qk_phy_powerdown_workaround_vth8lan(kevra_hw* hw);
void kevra_suspend_workarounds_vth8lan(kevra_hw* hw);
void kevra_resume_workarounds_vqtlan(kevra_hw* hw);

// ==== the MAC: set-up, reset, initialisation, link, statistics, receive addresses and LEDs ====

// The family's two FPGA boards (VTH9 identifiers); the adapter module knows them too.
inline constexpr UINT16 TOVI_VTH_FPGA_DEVICE_ID_A = KEVRA_DEV_ID_VTH9LAN_10;
inline constexpr UINT16 TOVI_VTH_FPGA_DEVICE_ID_B = KEVRA_DEV_ID_VTH9LAN_11;

// The family hook of the set-up table.
void kevra_init_function_pointers_vth8lan(kevra_hw* hw);
INT32 kevra_init_mac_params_vth8lan(kevra_hw* hw);
INT32 kevra_reset_hw_vth8lan(kevra_hw* hw);
INT32 kevra_init_hw_vth8lan(kevra_hw* hw);
INT32 kevra_setup_link_vth8lan(kevra_hw* hw);
INT32 kevra_setup_copper_link_vth8lan(kevra_hw* hw);
INT32 kevra_setup_copper_link_vqt_kmo(kevra_hw* hw);
INT32 kevra_check_for_copper_link_vth8lan(kevra_hw* hw);
INT32 kevra_get_link_up_info_vth8lan(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_get_bus_info_vth8lan(kevra_hw* hw);
void kevra_clear_hw_cntrs_vth8lan(kevra_hw* hw);
void kevra_rar_set_vqt2lan(kevra_hw* hw, UINT8* addr, UINT32 index);
void kevra_rar_set_vqt_kmo(kevra_hw* hw, UINT8* addr, UINT32 index);
INT32 kevra_id_led_init_vqtlan(kevra_hw* hw);
INT32 kevra_setup_led_vqtlan(kevra_hw* hw);
INT32 kevra_cleanup_led_vqtlan(kevra_hw* hw);
INT32 kevra_led_on_vqtlan(kevra_hw* hw);
INT32 kevra_led_off_vqtlan(kevra_hw* hw);
INT32 kevra_cleanup_led_vth8lan(kevra_hw* hw);
INT32 kevra_led_on_vth8lan(kevra_hw* hw);
INT32 kevra_led_off_vth8lan(kevra_hw* hw);
