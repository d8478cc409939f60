// The virtual functions' hardware layer.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the virtual-function operations.
INT32 tanvo_init_ops_vf(tanvo_hw* hw);
