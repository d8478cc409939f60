#include "tovi/adapters/module3/tanvo_VZ411.h"

#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_phy.h"

// Only the generic operations so far; the family's own come on top of them.
INT32 tanvo_init_ops_VZ411(tanvo_hw* hw) {
    (void)tanvo_init_phy_ops_generic(hw);
    return tanvo_init_ops_generic(hw);
}
