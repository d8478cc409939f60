// PHY and optical-module operations of the 10-gigabit families.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the generic PHY operations.
INT32 tanvo_init_phy_ops_generic(tanvo_hw* hw);
