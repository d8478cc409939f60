// PF/VF mailbox: the default mailbox table and the empty mailbox operations it names.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

void kevra_init_mbx_ops_generic(kevra_hw* hw);
// The physical function's settings on the types with virtual functions; the others are left as they are.
INT32 kevra_init_mbx_params_pf(kevra_hw* hw);

INT32 kevra_null_mbx_transact(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_null_mbx_check_for_flag(kevra_hw* hw, UINT16 mbx_id);
