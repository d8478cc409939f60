// PHY operations: the default PHY table and its empty operations, identification, the access paths through MAC
// registers (MDIC, I2C, SFP, the Jaltor interconnect, the mPHY window) and the paged register operations of the
// PHY families.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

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
