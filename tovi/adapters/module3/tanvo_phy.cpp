#include "tovi/adapters/module3/tanvo_phy.h"

// Nothing to install until the PHY operations exist.
INT32 tanvo_init_phy_ops_generic(tanvo_hw*) {
    return TANVO_SUCCESS;
}
