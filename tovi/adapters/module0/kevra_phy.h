// PHY operations: the default PHY table and its empty operations, identification, the access paths through MAC
// registers (MDIC, I2C, SFP, the Jaltor interconnect, the mPHY window), the paged register operations of the PHY
// families, copper link set-up, and PHY status, resets and power.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_hw.h"

// Ties an adapter's PHY to the link code through a table of function pointers held in kevra_hw.
// The generic table is filled first and a family then assigns its own slots over it; in the
// reverse order the defaults would replace the family's choices. Link set-up reads and writes the
// PHY through those slots, so the same routine runs over M88 or YDK access, and it reaches commit,
// reset and the low-power steps the same way. Settings and results travel in kevra_hw, and most
// routines answer with a status to check before using an output parameter.
void kevra_init_phy_ops_generic(kevra_hw* hw);

INT32 kevra_null_read_reg(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_null_write_reg(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_null_set_page(kevra_hw* hw, UINT16 data);
INT32 kevra_null_lplu_state(kevra_hw* hw, BOOLEAN active);
INT32 kevra_read_i2c_byte_null(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
INT32 kevra_write_i2c_byte_null(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
void kevra_null_phy_generic(kevra_hw* hw);

// ---- identification ------------------------------------------------------------------------------
INT32 kevra_get_phy_id(kevra_hw* hw);
kevra_phy_type kevra_get_phy_type_from_id(UINT32 phy_id);
INT32 kevra_determine_phy_address(kevra_hw* hw);

// ---- access paths through MAC registers ----------------------------------------------------------
INT32 kevra_read_phy_reg_mdic(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_mdic(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_i2c(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_i2c(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8* data);
INT32 kevra_write_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8 data);
INT32 __kevra_read_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked);
INT32 __kevra_write_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked);
INT32 kevra_read_jltr_reg_generic(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_jltr_reg_generic(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_jltr_reg_locked(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_jltr_reg_locked(kevra_hw* hw, UINT32 offset, UINT16 data);
BOOLEAN kevra_is_mphy_ready(kevra_hw* hw);
INT32 kevra_read_phy_reg_mphy(kevra_hw* hw, UINT32 address, UINT32* data);
INT32 kevra_write_phy_reg_mphy(kevra_hw* hw, UINT32 address, UINT32 data);

// ---- paged register operations -------------------------------------------------------------------
INT32 __kevra_read_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked);
INT32 __kevra_write_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked);
INT32 kevra_read_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_set_page_ydk(kevra_hw* hw, UINT16 page);
INT32 kevra_read_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_vz143(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_vz143(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_wy(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_wy(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 __kevra_read_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked, BOOLEAN page_set);
INT32 __kevra_write_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked, BOOLEAN page_set);
INT32 kevra_read_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16 data);
INT32 kevra_read_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16 data);
UINT32 kevra_get_phy_addr_for_wy_page(UINT32 page, UINT32 reg);
UINT32 kevra_get_phy_addr_for_qk_page(UINT32 page);
INT32 kevra_access_phy_wakeup_reg_wy(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read, BOOLEAN page_set);
INT32 kevra_enable_phy_wakeup_reg_access_wy(kevra_hw* hw, UINT16* phy_reg);
INT32 kevra_disable_phy_wakeup_reg_access_wy(kevra_hw* hw, UINT16* phy_reg);
INT32 kevra_access_phy_debug_regs_qk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read);

// ---- copper link set-up --------------------------------------------------------------------------
INT32 kevra_phy_setup_autoneg(kevra_hw* hw);
// Limits autoneg_advertised to autoneg_mask and takes the whole mask when nothing is left, so 0x30
// under mask 0x0F becomes 0x0F. After kevra_phy_setup_autoneg it sets the enable and restart bits
// of register 0, for example 0x0140 to 0x1340. With autoneg_wait_to_complete it also waits, and
// running out of passes still counts as success. A failing step leaves get_link_status as it was;
// success sets it to TRUE.
INT32 kevra_copper_link_autoneg(kevra_hw* hw);
// Chooses by mac.autoneg between negotiation and the force_speed_duplex slot, then polls for link.
// Finding no link is not an error: the routine returns success but leaves out the collision
// distance and flow control steps.
INT32 kevra_setup_copper_link_generic(kevra_hw* hw);
// Decides on the second of two reads of register 1 in each pass, because the link bit latches low.
// Check the status before *success, which can be TRUE when the second read failed. Zero iterations
// or an empty read_reg slot give success with *success FALSE.
INT32 kevra_phy_has_link_generic(kevra_hw* hw, UINT32 iterations, UINT32 usec_interval, BOOLEAN* success);
// Changes *phy_ctrl in memory only, so the caller still has to write it to register 0. CTRL is
// written here, and fc.current_mode becomes kevra_fc_none.
void kevra_phy_force_speed_duplex_setup(kevra_hw* hw, UINT16* phy_ctrl);
INT32 kevra_phy_force_speed_duplex_VZ133(kevra_hw* hw);
INT32 kevra_phy_force_speed_duplex_oxu(kevra_hw* hw);
INT32 kevra_phy_force_speed_duplex_ydk(kevra_hw* hw);
INT32 kevra_phy_force_speed_duplex_m88(kevra_hw* hw);
INT32 kevra_copper_link_setup_ydk(kevra_hw* hw);
INT32 kevra_copper_link_setup_m88(kevra_hw* hw);
INT32 kevra_copper_link_setup_m88_gen2(kevra_hw* hw);
INT32 kevra_copper_link_setup_VZ133(kevra_hw* hw);
// Stores the mode found in register 9 in original_ms_type before changing it. Bit 12 forces a role
// and bit 11 picks master, so bit 11 means nothing while bit 12 is clear.
INT32 kevra_set_master_slave_mode(kevra_hw* hw);

// ---- status, resets and power ------------------------------------------------------------------
// Cable length in metres by the M88 specific status's length index; the index after the last is the upper bound.
inline constexpr std::array<UINT16, 7> kevra_m88_cable_length_table = {0, 50, 80, 110, 140, 140, 255};

// Cable length in metres by the ydk_2 signal level (bits 9-15 of a pair's level register).
inline constexpr std::array<UINT16, 113> kevra_ydk_2_cable_length_table = {
    0,   0,  0,  0,   0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,   //
    0,   0,  0,  3,   6,   10,  13,  16,  19,  23,  26,  29,  32,  35,  38,  41,   //
    6,   10, 14, 18,  22,  26,  30,  33,  37,  41,  44,  48,  51,  54,  58,  61,   //
    21,  26, 31, 35,  40,  44,  49,  53,  57,  61,  65,  68,  72,  75,  79,  82,   //
    40,  45, 51, 56,  61,  66,  70,  75,  79,  83,  87,  91,  94,  98,  101, 104,  //
    60,  66, 72, 77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119, 121,  //
    83,  89, 95, 100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121,  //
    124,
};

// In kevra_m88_cable_length_table, entry i is the lower bound and entry i + 1 the upper: index 1
// spans 50 to 80 metres. Index 5 is the last with an upper bound.
INT32 kevra_get_cable_length_m88(kevra_hw* hw);
INT32 kevra_get_cable_length_m88_gen2(kevra_hw* hw);
// A level of seven bits can reach 127 while kevra_ydk_2_cable_length_table ends at index 112, so a
// level needs a range check before use. A register value of 0x1000 gives 0x1000 >> 9 = 8 and so 3
// metres. The entries are not sorted: 21 at index 15 is followed by 0.
INT32 kevra_get_cable_length_ydk_2(kevra_hw* hw);
INT32 kevra_get_cable_length_VZ133(kevra_hw* hw);
INT32 kevra_check_polarity_m88(kevra_hw* hw);
INT32 kevra_check_polarity_ydk(kevra_hw* hw);
INT32 kevra_check_polarity_oxu(kevra_hw* hw);
INT32 kevra_check_polarity_VZ133(kevra_hw* hw);
INT32 kevra_get_phy_info_m88(kevra_hw* hw);
INT32 kevra_get_phy_info_ydk(kevra_hw* hw);
INT32 kevra_get_phy_info_oxu(kevra_hw* hw);
INT32 kevra_get_phy_info_VZ133(kevra_hw* hw);
INT32 kevra_check_downshift_generic(kevra_hw* hw);
INT32 kevra_phy_hw_reset_generic(kevra_hw* hw);
INT32 kevra_phy_sw_reset_generic(kevra_hw* hw);
INT32 kevra_phy_reset_dsp_generic(kevra_hw* hw);
INT32 kevra_check_reset_block_generic(kevra_hw* hw);
INT32 kevra_get_cfg_done_generic(kevra_hw* hw);
void kevra_power_up_phy_copper(kevra_hw* hw);
void kevra_power_down_phy_copper(kevra_hw* hw);
INT32 kevra_set_d3_lplu_state_generic(kevra_hw* hw, BOOLEAN active);
INT32 kevra_phy_init_script_ydk3(kevra_hw* hw);
INT32 kevra_link_stall_workaround_qk(kevra_hw* hw);
