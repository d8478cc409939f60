#include "tovi/adapters/module0/kevra_nvm.h"

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtEeRst = 1u << 13;

}  // namespace

// The protected-block slots stay empty until their routines exist; get_protected_blocks stays empty for good.
void kevra_init_nvm_ops_generic(kevra_hw* hw) {
    kevra_nvm_operations& ops = hw->nvm.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.acquire = kevra_null_ops_generic;
    ops.read = kevra_null_read_nvm;
    ops.release = kevra_null_nvm_generic;
    ops.reload = kevra_reload_nvm_generic;
    ops.update = kevra_null_ops_generic;
    ops.valid_led_default = kevra_null_led_default;
    ops.validate = kevra_null_ops_generic;
    ops.write = kevra_null_write_nvm;
}

INT32 kevra_null_read_nvm(kevra_hw*, UINT16, UINT16, UINT16*) {
    KevraTraceEntry("kevra_null_read_nvm");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_write_nvm(kevra_hw*, UINT16, UINT16, UINT16*) {
    KevraTraceEntry("kevra_null_write_nvm");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_led_default(kevra_hw*, UINT16*) {
    KevraTraceEntry("kevra_null_led_default");
    return KEVRA_SUCCESS;
}

void kevra_null_nvm_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_nvm_generic");
}

void kevra_reload_nvm_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_reload_nvm_generic");
    ToviDelayMicroseconds(10);
    kevra_write_reg(hw, kCtrlExt, kevra_read_reg(hw, kCtrlExt) | kCtrlExtEeRst);
    kevra_write_flush(hw);
}
