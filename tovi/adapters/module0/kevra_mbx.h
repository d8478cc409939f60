// PF/VF mailbox: the default mailbox table, the physical and virtual functions' sides of the mailbox, the posted
// (polling) operations over them and the dispatchers the adapter module sends and receives mail through.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

// The physical function serves this many virtual functions: bits n and 16 + n of the VF interrupt cause.
inline constexpr UINT16 KEVRA_MBX_PF_VF_LIMIT = 16;

void kevra_init_mbx_ops_generic(kevra_hw* hw);
// The physical function's settings and routines on the types with virtual functions; the others are left as
// they are.
INT32 kevra_init_mbx_params_pf(kevra_hw* hw);
// The virtual function's settings and routines.
INT32 kevra_init_mbx_params_vf(kevra_hw* hw);

INT32 kevra_null_mbx_transact(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_null_mbx_check_for_flag(kevra_hw* hw, UINT16 mbx_id);

// ---- dispatchers --------------------------------------------------------------------------------------------
// A read moves at most mbx.size words; a longer write is refused.
INT32 kevra_read_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_write_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_check_for_msg(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_check_for_ack(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_check_for_rst(kevra_hw* hw, UINT16 mbx_id);

// ---- posted operations: polls of mbx.timeout tries, mbx.usec_delay apart; a poll running out turns them off ----
INT32 kevra_poll_for_msg(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_poll_for_ack(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_read_posted_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_write_posted_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);

// ---- the physical function's side; mbx_id is the VF number, below KEVRA_MBX_PF_VF_LIMIT ---------------------
INT32 kevra_obtain_mbx_lock_pf(kevra_hw* hw, UINT16 vf_number);
// Clears and answers the VF interrupt cause bits of `mask` that are set.
INT32 kevra_check_for_bit_pf(kevra_hw* hw, UINT32 mask);
INT32 kevra_check_for_msg_pf(kevra_hw* hw, UINT16 vf_number);
INT32 kevra_check_for_ack_pf(kevra_hw* hw, UINT16 vf_number);
INT32 kevra_check_for_rst_pf(kevra_hw* hw, UINT16 vf_number);
INT32 kevra_read_mbx_pf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);
INT32 kevra_write_mbx_pf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);

// ---- the virtual function's side; mbx_id is not used ----------------------------------------------------------
// The VF mailbox register with the read-to-clear bits kept from earlier reads that no check has consumed yet.
UINT32 kevra_read_v2p_mailbox(kevra_hw* hw);
// Consumes the kept bits of `mask`; 0 when one of them was set.
INT32 kevra_check_for_bit_vf(kevra_hw* hw, UINT32 mask);
INT32 kevra_obtain_mbx_lock_vf(kevra_hw* hw);
INT32 kevra_check_for_msg_vf(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_check_for_ack_vf(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_check_for_rst_vf(kevra_hw* hw, UINT16 mbx_id);
INT32 kevra_read_mbx_vf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
INT32 kevra_write_mbx_vf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
