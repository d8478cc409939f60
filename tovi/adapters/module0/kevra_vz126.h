// The vz126/vz127 family: NVM in the shadow RAM, flash update and iNVM.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

// Whether an external flash holds the NVM (EECD bit 19).
BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw);

// MMD registers through the PHY table's register operations (registers 13 and 14).
INT32 __kevra_access_xmdio_reg(kevra_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data, BOOLEAN read);
INT32 kevra_read_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16* data);
INT32 kevra_write_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16 data);
