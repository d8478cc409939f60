/*
 * Exchanges short messages of 32-bit words between a network device's physical function and its
 * virtual functions through mailbox registers. An init routine fills the operations table in
 * hw->mbx with one side's routines; callers then go through the dispatchers, or through the posted
 * operations, which also poll for a message or an acknowledgement. Both sides follow one protocol:
 * take the lock, copy the words, then write a control bit that signals the peer and gives the lock
 * up. The message size, retry budget, delay and counters in hw->mbx are shared by all these
 * layers. Posted operations fail while mbx.timeout is 0, which is how both init routines leave it.
 */
#include "tovi/adapters/module0/kevra_mbx.h"

#include <algorithm>
#include <span>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// The physical function's registers, per VF n.
constexpr UINT32 kPfMailboxControl = 0x0C00;  // + 4 n
// One register serves all VFs: bit n is a message from VF n, bit 16 + n its acknowledgement. For
// VF 3 these are bits 3 and 19.
constexpr UINT32 kVfInterruptCause = 0x0C80;
constexpr UINT32 kVfResetEvents = 0x0C88;
constexpr UINT32 kPfMailboxMemory = 0x0800;  // + 64 n
// In bytes, and equal to kMailboxWords 32-bit words (16 * 4), so a full message ends exactly where
// the next VF's mailbox starts. The two constants have to change together.
constexpr UINT32 kPfMailboxStride = 64;

constexpr UINT32 kPfLock = 1u << 3;
constexpr UINT32 kVfAckShift = 16;

// The virtual function's registers.
constexpr UINT32 kVfMailboxControl = 0x0C40;
constexpr UINT32 kVfMailboxMemory = 0x0800;

// The lock is a different bit on each side: bit 2 here, bit 3 in the PF's control register.
constexpr UINT32 kVfLock = 1u << 2;
constexpr UINT32 kVfPfMessage = 1u << 4;
constexpr UINT32 kVfPfAck = 1u << 5;
constexpr UINT32 kVfResetInProgress = 1u << 6;
constexpr UINT32 kVfResetDone = 1u << 7;
// Reading the control register clears these bits, so kevra_read_v2p_mailbox has to save them. The
// lock and reset-in-progress bits are left out because they show a current state, and a saved copy
// would go stale.
constexpr UINT32 kVfReadToClear = kVfPfMessage | kVfPfAck | kVfResetDone;

// Both sides' control registers: message sent, and acknowledge; either one gives the lock up.
constexpr UINT32 kMessageSent = 1u << 0;
constexpr UINT32 kAcknowledge = 1u << 1;

constexpr UINT16 kMailboxWords = 16;

// A VF number past the limit would shift its bits out of the cause register onto other registers.
bool VfInRange(UINT16 vf_number) {
    return vf_number < KEVRA_MBX_PF_VF_LIMIT;
}

UINT32 PfControl(UINT16 vf_number) {
    return kPfMailboxControl + 4u * vf_number;
}

// VF 2's mailbox starts at 0x0800 + 64 * 2 = 0x0880. The caller has to check the VF number first.
UINT32 PfMemory(UINT16 vf_number) {
    return kPfMailboxMemory + kPfMailboxStride * vf_number;
}

void WriteWords(kevra_hw* hw, UINT32 memory, std::span<const UINT32> words) {
    for (size_t i = 0; i < words.size(); ++i) kevra_write_reg(hw, memory + 4u * static_cast<UINT32>(i), words[i]);
}

void ReadWords(kevra_hw* hw, UINT32 memory, std::span<UINT32> words) {
    for (size_t i = 0; i < words.size(); ++i) words[i] = kevra_read_reg(hw, memory + 4u * static_cast<UINT32>(i));
}

// Reads are cut to the mailbox size, while writes that are too long are refused. A request for 20
// words with mbx.size 16 fills 16, and the caller is not told that the last 4 were left alone.
UINT16 ReadableWords(const kevra_hw* hw, UINT16 size) {
    return std::min(size, hw->mbx.size);
}

using CheckSlot = INT32 (*)(kevra_hw*, UINT16);

// Tries the check up to mbx.timeout times; running out turns the posted operations off.
INT32 Poll(kevra_hw* hw, CheckSlot check, UINT16 mbx_id) {
    kevra_mbx_info& mbx = hw->mbx;
    // Tested before the null check, so disabled posted operations fail even when there is no
    // routine to poll with.
    if (mbx.timeout == 0) return KEVRA_ERR_MBX;
    if (check == nullptr) return KEVRA_SUCCESS;
    UINT32 tries_left = mbx.timeout;
    while (check(hw, mbx_id) != KEVRA_SUCCESS) {
        // The delay comes only between tries: a timeout of 3 gives at most three checks and two
        // delays. After the last failure the zeroed timeout makes later posted calls fail at once
        // instead of waiting again, until something sets it nonzero.
        if (--tries_left == 0) {
            mbx.timeout = 0;
            return KEVRA_ERR_MBX;
        }
        ToviDelayMicroseconds(mbx.usec_delay);
    }
    return KEVRA_SUCCESS;
}

// One side's routines, with the posted operations over them.
struct Side {
    UINT32 usec_delay;
    INT32 (*read)(kevra_hw*, UINT32*, UINT16, UINT16);
    INT32 (*write)(kevra_hw*, UINT32*, UINT16, UINT16);
    CheckSlot check_for_msg;
    CheckSlot check_for_ack;
    CheckSlot check_for_rst;
};

// The PF polls with a delay of 0 between tries, the VF with 500 microseconds. Field order has to
// match Side, since several neighbouring slots share a type and a swap would still compile.
constexpr Side kPfSide{
    0, kevra_read_mbx_pf, kevra_write_mbx_pf, kevra_check_for_msg_pf, kevra_check_for_ack_pf, kevra_check_for_rst_pf};
constexpr Side kVfSide{
    500, kevra_read_mbx_vf, kevra_write_mbx_vf, kevra_check_for_msg_vf, kevra_check_for_ack_vf, kevra_check_for_rst_vf};

// Resets the counters and turns posted operations off, so running an init again on a live mailbox
// needs the timeout set anew. The init_params slot is left as it was.
void InstallSide(kevra_hw* hw, const Side& side) {
    kevra_mbx_info& mbx = hw->mbx;
    mbx.timeout = 0;
    mbx.usec_delay = side.usec_delay;
    mbx.size = kMailboxWords;
    mbx.stats = kevra_mbx_stats{};
    kevra_mbx_operations& ops = mbx.ops;
    ops.read = side.read;
    ops.write = side.write;
    ops.read_posted = kevra_read_posted_mbx;
    ops.write_posted = kevra_write_posted_mbx;
    ops.check_for_msg = side.check_for_msg;
    ops.check_for_ack = side.check_for_ack;
    ops.check_for_rst = side.check_for_rst;
}

}  // namespace

// ---- tables and settings --------------------------------------------------------------------------------------

void kevra_init_mbx_ops_generic(kevra_hw* hw) {
    // Fills every slot with a routine that can be called before a side is chosen. This has to run
    // before the side's init, because running it later would replace the real read, write and
    // check routines.
    kevra_mbx_operations& ops = hw->mbx.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.read = kevra_null_mbx_transact;
    ops.write = kevra_null_mbx_transact;
    ops.read_posted = kevra_read_posted_mbx;
    ops.write_posted = kevra_write_posted_mbx;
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
            // Other MAC types keep the table they had and still get success, so the status does
            // not tell whether the PF routines were installed.
            return KEVRA_SUCCESS;
    }
    InstallSide(hw, kPfSide);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_mbx_params_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mbx_params_vf");
    InstallSide(hw, kVfSide);
    return KEVRA_SUCCESS;
}

// Reports success without touching msg, so after a read through this slot the buffer holds
// whatever the caller put there.
INT32 kevra_null_mbx_transact(kevra_hw*, UINT32*, UINT16, UINT16) {
    KevraTraceEntry("kevra_null_mbx_transact");
    return KEVRA_SUCCESS;
}

// Success means "flag set" for the check slots, so this reports every event as pending.
INT32 kevra_null_mbx_check_for_flag(kevra_hw*, UINT16) {
    KevraTraceEntry("kevra_null_mbx_check_for_flag");
    return KEVRA_SUCCESS;
}

// ---- dispatchers ----------------------------------------------------------------------------------------------

INT32 kevra_read_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
    KevraTraceEntry("kevra_read_mbx");
    if (hw->mbx.ops.read == nullptr) return KEVRA_ERR_MBX;
    return hw->mbx.ops.read(hw, msg, ReadableWords(hw, size), mbx_id);
}

INT32 kevra_write_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
    KevraTraceEntry("kevra_write_mbx");
    // Refused whole, since a shortened message would reach the peer as if complete. The size test
    // comes first, so an oversized message fails even when the write slot is empty.
    if (size > hw->mbx.size) return KEVRA_ERR_MBX;
    if (hw->mbx.ops.write == nullptr) return KEVRA_SUCCESS;
    return hw->mbx.ops.write(hw, msg, size, mbx_id);
}

INT32 kevra_check_for_msg(kevra_hw* hw, UINT16 mbx_id) {
    KevraTraceEntry("kevra_check_for_msg");
    return hw->mbx.ops.check_for_msg != nullptr ? hw->mbx.ops.check_for_msg(hw, mbx_id) : KEVRA_ERR_MBX;
}

INT32 kevra_check_for_ack(kevra_hw* hw, UINT16 mbx_id) {
    KevraTraceEntry("kevra_check_for_ack");
    return hw->mbx.ops.check_for_ack != nullptr ? hw->mbx.ops.check_for_ack(hw, mbx_id) : KEVRA_ERR_MBX;
}

INT32 kevra_check_for_rst(kevra_hw* hw, UINT16 mbx_id) {
    KevraTraceEntry("kevra_check_for_rst");
    return hw->mbx.ops.check_for_rst != nullptr ? hw->mbx.ops.check_for_rst(hw, mbx_id) : KEVRA_ERR_MBX;
}

// ---- posted operations ----------------------------------------------------------------------------------------

INT32 kevra_poll_for_msg(kevra_hw* hw, UINT16 mbx_id) {
    KevraTraceEntry("kevra_poll_for_msg");
    return Poll(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

INT32 kevra_poll_for_ack(kevra_hw* hw, UINT16 mbx_id) {
    KevraTraceEntry("kevra_poll_for_ack");
    return Poll(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

// The adapter module calls this slot directly: the size is bounded here as the dispatcher bounds it.
INT32 kevra_read_posted_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
    KevraTraceEntry("kevra_read_posted_mbx");
    if (hw->mbx.ops.read == nullptr) return KEVRA_ERR_MBX;
    const INT32 status = kevra_poll_for_msg(hw, mbx_id);
    if (status != KEVRA_SUCCESS) return status;
    return hw->mbx.ops.read(hw, msg, ReadableWords(hw, size), mbx_id);
}

// The timeout is tested before sending, so no message goes out whose acknowledgement could not be
// waited for. An error can still follow a message that was sent, when the acknowledgement does not
// arrive within the tries.
INT32 kevra_write_posted_mbx(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
    KevraTraceEntry("kevra_write_posted_mbx");
    if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0 || size > hw->mbx.size) return KEVRA_ERR_MBX;
    const INT32 status = hw->mbx.ops.write(hw, msg, size, mbx_id);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_poll_for_ack(hw, mbx_id);
}

// ---- the physical function's side -----------------------------------------------------------------------------

INT32 kevra_obtain_mbx_lock_pf(kevra_hw* hw, UINT16 vf_number) {
    KevraTraceEntry("kevra_obtain_mbx_lock_pf");
    if (!VfInRange(vf_number)) return KEVRA_ERR_MBX;
    // The lock is requested by writing its bit and is held only if the bit reads back set. There
    // is a single attempt; retrying is up to the caller.
    kevra_write_reg(hw, PfControl(vf_number), kPfLock);
    return (kevra_read_reg(hw, PfControl(vf_number)) & kPfLock) != 0 ? KEVRA_SUCCESS : KEVRA_ERR_MBX;
}

// Returns success if any bit of the mask is set, and consumes it. Only the mask is written back,
// so the pending bits of other VFs in the shared register survive.
INT32 kevra_check_for_bit_pf(kevra_hw* hw, UINT32 mask) {
    if ((kevra_read_reg(hw, kVfInterruptCause) & mask) == 0) return KEVRA_ERR_MBX;
    kevra_write_reg(hw, kVfInterruptCause, mask);
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_msg_pf(kevra_hw* hw, UINT16 vf_number) {
    KevraTraceEntry("kevra_check_for_msg_pf");
    if (!VfInRange(vf_number) || kevra_check_for_bit_pf(hw, 1u << vf_number) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_ack_pf(kevra_hw* hw, UINT16 vf_number) {
    KevraTraceEntry("kevra_check_for_ack_pf");
    if (!VfInRange(vf_number) || kevra_check_for_bit_pf(hw, 1u << (kVfAckShift + vf_number)) != KEVRA_SUCCESS) {
        return KEVRA_ERR_MBX;
    }
    // Counts acknowledgements consumed, including stale ones cleared by kevra_write_mbx_pf.
    ++hw->mbx.stats.acks;
    return KEVRA_SUCCESS;
}

// Reads its register before the trace line.
INT32 kevra_check_for_rst_pf(kevra_hw* hw, UINT16 vf_number) {
    if (!VfInRange(vf_number)) return KEVRA_ERR_MBX;
    const UINT32 events = kevra_read_reg(hw, kVfResetEvents);
    KevraTraceEntry("kevra_check_for_rst_pf");
    const UINT32 bit = 1u << vf_number;
    if ((events & bit) == 0) return KEVRA_ERR_MBX;
    // Writes back this VF's bit alone, so reset events of other VFs stay pending for their own
    // checks.
    kevra_write_reg(hw, kVfResetEvents, bit);
    ++hw->mbx.stats.rsts;
    return KEVRA_SUCCESS;
}

// The words stop at mbx.size: more would spill into the next VF's mailbox.
INT32 kevra_write_mbx_pf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
    KevraTraceEntry("kevra_write_mbx_pf");
    if (!VfInRange(vf_number) || size > hw->mbx.size) return KEVRA_ERR_MBX;
    if (kevra_obtain_mbx_lock_pf(hw, vf_number) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    // Only to clear stale bits of this VF.
    (void)kevra_check_for_msg_pf(hw, vf_number);
    (void)kevra_check_for_ack_pf(hw, vf_number);
    // Old flags are cleared before the message goes out, so an acknowledgement seen afterwards
    // belongs to this message. The sent bit comes last because it releases the lock and tells the
    // VF that the words are complete.
    WriteWords(hw, PfMemory(vf_number), std::span<const UINT32>(msg, size));
    kevra_write_reg(hw, PfControl(vf_number), kMessageSent);
    ++hw->mbx.stats.msgs_tx;
    return KEVRA_SUCCESS;
}

// Without the lock the buffer may be the VF's half-written message: nothing is read and nothing acknowledged.
INT32 kevra_read_mbx_pf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
    KevraTraceEntry("kevra_read_mbx_pf");
    if (!VfInRange(vf_number)) return KEVRA_ERR_MBX;
    if (kevra_obtain_mbx_lock_pf(hw, vf_number) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ReadWords(hw, PfMemory(vf_number), std::span<UINT32>(msg, ReadableWords(hw, size)));
    // Acknowledging gives the lock up and lets the VF reuse the buffer, so it has to follow the
    // copy.
    kevra_write_reg(hw, PfControl(vf_number), kAcknowledge);
    ++hw->mbx.stats.msgs_rx;
    return KEVRA_SUCCESS;
}

// ---- the virtual function's side ------------------------------------------------------------------------------

UINT32 kevra_read_v2p_mailbox(kevra_hw* hw) {
    UINT32& sticky = hw->dev_spec.vf.v2p_mailbox;
    const UINT32 value = kevra_read_reg(hw, kVfMailboxControl);
    const UINT32 seen = value | sticky;
    sticky |= value & kVfReadToClear;
    return seen;
}

// Consumes only the masked bits and leaves the others saved. If the register reads 0x30, a message
// check succeeds and keeps 0x20; a later acknowledgement check then succeeds even though the
// register now reads 0.
INT32 kevra_check_for_bit_vf(kevra_hw* hw, UINT32 mask) {
    const UINT32 value = kevra_read_v2p_mailbox(hw);
    hw->dev_spec.vf.v2p_mailbox &= ~mask;
    return (value & mask) != 0 ? KEVRA_SUCCESS : KEVRA_ERR_MBX;
}

INT32 kevra_obtain_mbx_lock_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_obtain_mbx_lock_vf");
    kevra_write_reg(hw, kVfMailboxControl, kVfLock);
    // Read through the saving helper because this read also clears pending message,
    // acknowledgement and reset-done bits. The lock bit itself is not saved, so the answer
    // reflects the register as it is now.
    return (kevra_read_v2p_mailbox(hw) & kVfLock) != 0 ? KEVRA_SUCCESS : KEVRA_ERR_MBX;
}

INT32 kevra_check_for_msg_vf(kevra_hw* hw, UINT16) {
    KevraTraceEntry("kevra_check_for_msg_vf");
    if (kevra_check_for_bit_vf(hw, kVfPfMessage) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ++hw->mbx.stats.reqs;
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_ack_vf(kevra_hw* hw, UINT16) {
    KevraTraceEntry("kevra_check_for_ack_vf");
    if (kevra_check_for_bit_vf(hw, kVfPfAck) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ++hw->mbx.stats.acks;
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_rst_vf(kevra_hw* hw, UINT16) {
    KevraTraceEntry("kevra_check_for_rst_vf");
    // Either bit counts as a reset. Reset-done is saved and consumed once, while reset-in-progress
    // is not saved, so repeated checks succeed, and count again, as long as the register shows it.
    if (kevra_check_for_bit_vf(hw, kVfResetInProgress | kVfResetDone) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ++hw->mbx.stats.rsts;
    return KEVRA_SUCCESS;
}

INT32 kevra_write_mbx_vf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
    KevraTraceEntry("kevra_write_mbx_vf");
    if (size > hw->mbx.size) return KEVRA_ERR_MBX;
    if (kevra_obtain_mbx_lock_vf(hw) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    // Only to clear stale bits.
    (void)kevra_check_for_msg_vf(hw, mbx_id);
    (void)kevra_check_for_ack_vf(hw, mbx_id);
    // Runs with the lock held and stale flags already consumed, both from the register and from
    // the saved bits, so a following poll waits for a fresh acknowledgement.
    WriteWords(hw, kVfMailboxMemory, std::span<const UINT32>(msg, size));
    ++hw->mbx.stats.msgs_tx;
    kevra_write_reg(hw, kVfMailboxControl, kMessageSent);
    return KEVRA_SUCCESS;
}

// The mailbox number is ignored, as a VF has only its own mailbox with the PF. If the lock is not
// obtained, msg is left untouched and nothing is acknowledged.
INT32 kevra_read_mbx_vf(kevra_hw* hw, UINT32* msg, UINT16 size, UINT16) {
    KevraTraceEntry("kevra_read_mbx_vf");
    if (kevra_obtain_mbx_lock_vf(hw) != KEVRA_SUCCESS) return KEVRA_ERR_MBX;
    ReadWords(hw, kVfMailboxMemory, std::span<UINT32>(msg, ReadableWords(hw, size)));
    kevra_write_reg(hw, kVfMailboxControl, kAcknowledge);
    ++hw->mbx.stats.msgs_rx;
    return KEVRA_SUCCESS;
}
