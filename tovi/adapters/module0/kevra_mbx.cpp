#include "tovi/adapters/module0/kevra_mbx.h"

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_trace.h"

// read_posted and write_posted stay empty until the posted routines exist.
void kevra_init_mbx_ops_generic(kevra_hw* hw) {
    kevra_mbx_operations& ops = hw->mbx.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.read = kevra_null_mbx_transact;
    ops.write = kevra_null_mbx_transact;
    ops.check_for_msg = kevra_null_mbx_check_for_flag;
    ops.check_for_ack = kevra_null_mbx_check_for_flag;
    ops.check_for_rst = kevra_null_mbx_check_for_flag;
}

// Posted operations stay off (timeout 0) until a VF reset turns them on.
INT32 kevra_init_mbx_params_pf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mbx_params_pf");
    switch (hw->mac.type) {
        case kevra_VZ122:
        case kevra_vz124:
        case kevra_vz125:
            break;
        default:
            return KEVRA_SUCCESS;
    }
    kevra_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    mbx.usec_delay = 0;
    mbx.size = 16;
    mbx.stats = kevra_mbx_stats{};
    return KEVRA_SUCCESS;
}

INT32 kevra_null_mbx_transact(kevra_hw*, UINT32*, UINT16, UINT16) {
    KevraTraceEntry("kevra_null_mbx_transact");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_mbx_check_for_flag(kevra_hw*, UINT16) {
    KevraTraceEntry("kevra_null_mbx_check_for_flag");
    return KEVRA_SUCCESS;
}
