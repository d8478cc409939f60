#include "tovi/adapters/module3/tanvo_VZ412.h"

#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_phy.h"

// Only the generic operations so far; the family's own come on top of them.
INT32 tanvo_init_ops_VZ412(tanvo_hw* hw) {
    (void)tanvo_init_phy_ops_generic(hw);
    return tanvo_init_ops_generic(hw);
}

// Off until the family's operations exist.
BOOLEAN tanvo_verify_lesm_fw_enabled_VZ412(tanvo_hw*) {
    return FALSE;
}

INT32 tanvo_reset_pipeline_VZ412(tanvo_hw*) {
    return TANVO_SUCCESS;
}
