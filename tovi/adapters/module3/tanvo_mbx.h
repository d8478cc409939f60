// Module 3's mailbox operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

void tanvo_init_mbx_params_pf(tanvo_hw* hw);
