// NVM operations: the default NVM table, the empty NVM operations it names and the configuration reload.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

void kevra_init_nvm_ops_generic(kevra_hw* hw);

INT32 kevra_null_read_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_null_write_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_null_led_default(kevra_hw* hw, UINT16* data);
void kevra_null_nvm_generic(kevra_hw* hw);
// The controller reloads its configuration from the NVM.
void kevra_reload_nvm_generic(kevra_hw* hw);
