#include "tovi/adapters/module0/kevra_phy.h"

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_trace.h"

void kevra_init_phy_ops_generic(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.acquire = kevra_null_ops_generic;
    ops.cfg_on_link_up = kevra_null_ops_generic;
    ops.check_polarity = kevra_null_ops_generic;
    ops.check_reset_block = kevra_null_ops_generic;
    ops.commit = kevra_null_ops_generic;
    ops.force_speed_duplex = kevra_null_ops_generic;
    ops.get_cfg_done = kevra_null_ops_generic;
    ops.get_cable_length = kevra_null_ops_generic;
    ops.get_info = kevra_null_ops_generic;
    ops.set_page = kevra_null_set_page;
    ops.read_reg = kevra_null_read_reg;
    ops.read_reg_locked = kevra_null_read_reg;
    ops.read_reg_page = kevra_null_read_reg;
    ops.release = kevra_null_phy_generic;
    ops.reset = kevra_null_ops_generic;
    ops.set_d0_lplu_state = kevra_null_lplu_state;
    ops.set_d3_lplu_state = kevra_null_lplu_state;
    ops.write_reg = kevra_null_write_reg;
    ops.write_reg_locked = kevra_null_write_reg;
    ops.write_reg_page = kevra_null_write_reg;
    ops.power_up = kevra_null_phy_generic;
    ops.power_down = kevra_null_phy_generic;
    ops.read_i2c_byte = kevra_read_i2c_byte_null;
    ops.write_i2c_byte = kevra_write_i2c_byte_null;
}

INT32 kevra_null_read_reg(kevra_hw*, UINT32, UINT16*) {
    KevraTraceEntry("kevra_null_read_reg");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_write_reg(kevra_hw*, UINT32, UINT16) {
    KevraTraceEntry("kevra_null_write_reg");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_set_page(kevra_hw*, UINT16) {
    KevraTraceEntry("kevra_null_set_page");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_lplu_state(kevra_hw*, BOOLEAN) {
    KevraTraceEntry("kevra_null_lplu_state");
    return KEVRA_SUCCESS;
}

INT32 kevra_read_i2c_byte_null(kevra_hw*, UINT8, UINT8, UINT8*) {
    KevraTraceEntry("kevra_read_i2c_byte_null");
    return KEVRA_SUCCESS;
}

INT32 kevra_write_i2c_byte_null(kevra_hw*, UINT8, UINT8, UINT8) {
    KevraTraceEntry("kevra_write_i2c_byte_null");
    return KEVRA_SUCCESS;
}

void kevra_null_phy_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_phy_generic");
}
