#include "tovi/adapters/module3/tanvo_common.h"

// Nothing to install until the generic operations exist.
INT32 tanvo_init_ops_generic(tanvo_hw*) {
    return TANVO_SUCCESS;
}
