#include "tovi/adapters/module3/tanvo_mbx.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
void tanvo_init_mbx_params_pf(tanvo_hw*) {}
