// The VZ412 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ412 operations over the generic ones.
INT32 tanvo_init_ops_VZ412(tanvo_hw* hw);
// Whether the firmware's link-enable state machine is on.
BOOLEAN tanvo_verify_lesm_fw_enabled_VZ412(tanvo_hw* hw);
// Restarts the link pipeline.
INT32 tanvo_reset_pipeline_VZ412(tanvo_hw* hw);
