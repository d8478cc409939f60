// The VZ412 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ412 operations over the generic ones.
INT32 tanvo_init_ops_VZ412(tanvo_hw* hw);
// Whether the firmware's link-enable state machine is on.
BOOLEAN tanvo_verify_lesm_fw_enabled_VZ412(tanvo_hw* hw);
// Restarts the link pipeline.
INT32 tanvo_reset_pipeline_VZ412(tanvo_hw* hw);
// The family's protected blocks (a copy of its table); -32 without blocks_number.
INT32 tanvo_get_protected_blocks_VZ412(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
