// The VZ403 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ403 operations over the generic ones.
INT32 tanvo_init_ops_VZ403(tanvo_hw* hw);
