// PHY operations: the default PHY table and the empty PHY operations it names.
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
