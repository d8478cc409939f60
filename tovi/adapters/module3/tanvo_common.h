// Generic MAC operations of the 10-gigabit families.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the generic MAC operations.
INT32 tanvo_init_ops_generic(tanvo_hw* hw);
