#include "tovi/adapters/module3/tanvo_vf.h"

// Nothing to install until the virtual-function operations exist.
INT32 tanvo_init_ops_vf(tanvo_hw*) {
    return TANVO_SUCCESS;
}
