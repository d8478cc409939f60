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

INT32 kevra_null_mbx_transact(kevra_hw*, UINT32*, UINT16, UINT16) {
    KevraTraceEntry("kevra_null_mbx_transact");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_mbx_check_for_flag(kevra_hw*, UINT16) {
    KevraTraceEntry("kevra_null_mbx_check_for_flag");
    return KEVRA_SUCCESS;
}
