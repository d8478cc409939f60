// The VZ411 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ411 operations over the generic ones.
INT32 tanvo_init_ops_VZ411(tanvo_hw* hw);
