// The VZ402 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ402 operations over the generic ones.
INT32 tanvo_init_ops_VZ402(tanvo_hw* hw);
// The family's protected blocks (a copy of its table); -32 without blocks_number.
INT32 tanvo_get_protected_blocks_VZ402(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
// Through EERD directly: the caller holds the EEPROM's semaphore.
UINT16 tanvo_calc_eeprom_checksum_VZ402(tanvo_hw* hw);
