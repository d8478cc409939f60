// The vz126/vz127 family: NVM in the shadow RAM, flash update and iNVM.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

// Whether an external flash holds the NVM (EECD bit 19).
BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw);
