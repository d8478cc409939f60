/*
 * Runs a virtual function's MAC, which changes its address, filters and frame size by sending
 * requests to the physical function through a mailbox. kevra_init_function_pointers_vf plants the
 * init_params slots, and those fill the MAC, NVM and PHY tables. A request is built as a Message
 * with its type and argument in word 0, goes out through PostedWrite and is answered through
 * PostedRead. Order matters: kevra_reset_hw_vf turns posted operations on through mbx.timeout and
 * brings perm_addr, kevra_read_mac_addr_vf copies that to mac.addr, and kevra_init_hw_vf sends
 * mac.addr to the physical function.
 */
#include "tovi/adapters/module0/kevra_vf.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlFunctionReset = 1u << 26;
constexpr UINT32 kStatusLinkUp = 1u << 1;

// Together with kResetPollUs this bounds the wait: 200 polls of 5 us are 1 ms of delay.
constexpr UINT32 kResetPolls = 200;
constexpr UINT32 kResetPollUs = 5;
constexpr UINT32 kResetReplyWaitMs = 10;
constexpr UINT16 kResetReplyWords = 3;
constexpr UINT16 kAddressWords = 3;
// Replies the VF does not look at still fill the whole mailbox.
constexpr UINT16 kDroppedReplyWords = 16;
constexpr UINT16 kMbxId = 0;

using Message = std::array<UINT32, 16>;

INT32 PostedWrite(kevra_hw* hw, Message& msg, UINT16 words) {
    const auto slot = hw->mbx.ops.write_posted;
    // An empty slot gives the same error as a failed mailbox, so callers need only one failure
    // path.
    return slot != nullptr ? slot(hw, msg.data(), words, kMbxId) : KEVRA_ERR_MBX;
}

INT32 PostedRead(kevra_hw* hw, Message& msg, UINT16 words) {
    const auto slot = hw->mbx.ops.read_posted;
    return slot != nullptr ? slot(hw, msg.data(), words, kMbxId) : KEVRA_ERR_MBX;
}

// 0 while the mailbox shows a reset, as the check slots answer.
INT32 CheckForReset(kevra_hw* hw) {
    const auto slot = hw->mbx.ops.check_for_rst;
    // An empty slot reads as "no reset shown", so the wait in kevra_reset_hw_vf ends at its first
    // check.
    return slot != nullptr ? slot(hw, kMbxId) : KEVRA_ERR_MBX;
}

// The request, then a reply read and dropped: the PF's answer changes nothing here.
void ExchangeWithAck(kevra_hw* hw, Message& msg, UINT16 words) {
    if (PostedWrite(hw, msg, words) != KEVRA_SUCCESS) return;
    Message reply{};
    (void)PostedRead(hw, reply, kDroppedReplyWords);
}

// Words 1 and 2 carry the address bytes in memory order: bytes 0-3, then 4-5 in the low half.
void AddressToWords(const UINT8* addr, Message& msg) {
    const std::span<const uint8_t, 6> bytes(addr, 6);
    // Address 02 1E 7C 00 00 10 becomes 0x007C1E02 here and 0x00001000 in word 2.
    msg[1] = le::Read32Or(bytes, 0);
    msg[2] = le::Read16Or(bytes, 4);
}

// The cast drops the upper half of word 2: 0xABCD6655 yields only the bytes 55 66.
void WordsToAddress(const Message& msg, UINT8* addr) {
    const std::span<uint8_t, 6> bytes(addr, 6);
    (void)le::Write32(bytes, 0, msg[1]);
    (void)le::Write16(bytes, 4, static_cast<UINT16>(msg[2]));
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_vf");
    hw->mac.ops.init_params = kevra_init_mac_params_vf;
    hw->nvm.ops.init_params = kevra_init_nvm_params_vf;
    hw->phy.ops.init_params = kevra_init_phy_params_vf;
    hw->mbx.ops.init_params = kevra_init_mbx_params_vf;
}

INT32 kevra_init_mac_params_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_vf");
    kevra_mac_info& mac = hw->mac;
    hw->phy.media_type = kevra_media_type_unknown;
    mac.asf_firmware_present = FALSE;
    mac.arc_subsystem_valid = FALSE;
    mac.adaptive_ifs = FALSE;
    // 128 registers of 32 bits are 4096 filter bits, which is what makes kevra_hash_mc_addr_vf
    // return 12-bit hashes.
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 1;
    kevra_mac_operations& ops = mac.ops;
    ops.setup_link = kevra_setup_link_vf;
    ops.get_bus_info = kevra_get_bus_info_pcie_vf;
    ops.reset_hw = kevra_reset_hw_vf;
    ops.init_hw = kevra_init_hw_vf;
    ops.check_for_link = kevra_check_for_link_vf;
    ops.get_link_up_info = kevra_get_link_up_info_vf;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_vf;
    ops.rar_set = kevra_rar_set_vf;
    ops.read_mac_addr = kevra_read_mac_addr_vf;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_vf");
    hw->nvm.type = kevra_nvm_none;
    hw->nvm.ops.acquire = kevra_acquire_vf;
    hw->nvm.ops.release = kevra_release_vf;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_vf");
    hw->phy.type = kevra_phy_vf;
    hw->phy.ops.acquire = kevra_acquire_vf;
    hw->phy.ops.release = kevra_release_vf;
    return KEVRA_SUCCESS;
}

INT32 kevra_acquire_vf(kevra_hw*) {
    return KEVRA_ERR_PHY;
}

void kevra_release_vf(kevra_hw*) {}

// ---- MAC operations -----------------------------------------------------------------------------------

INT32 kevra_get_bus_info_pcie_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_pcie_vf");
    hw->bus.speed = kevra_bus_speed_2500;
    hw->bus.type = kevra_bus_type_reserved;
    return KEVRA_SUCCESS;
}

INT32 kevra_read_mac_addr_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_read_mac_addr_vf");
    // perm_addr is filled by the reset reply, so this has to run after the reset and before
    // kevra_init_hw_vf sends mac.addr.
    std::copy_n(hw->mac.perm_addr, sizeof(hw->mac.perm_addr), hw->mac.addr);
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_link_vf(kevra_hw*) {
    KevraTraceEntry("kevra_setup_link_vf");
    return KEVRA_SUCCESS;
}

INT32 kevra_reset_hw_vf(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_vf";
    KevraTraceEntry(kName);
    KevraReport("%s: Issuing a function level reset to MAC\n", kName);
    kevra_write_reg(hw, kCtrl, kevra_read_reg(hw, kCtrl) | kCtrlFunctionReset);

    // The first check, then up to kResetPolls more while the reset is still shown.
    bool resetShown = CheckForReset(hw) == KEVRA_SUCCESS;
    for (UINT32 poll = 0; resetShown && poll < kResetPolls; ++poll) {
        ToviDelayMicroseconds(kResetPollUs);
        resetShown = CheckForReset(hw) == KEVRA_SUCCESS;
    }
    // Leaves before mbx.timeout is set, so posted operations stay off if they were off before.
    if (resetShown) return KEVRA_ERR_MAC_INIT;

    // Set-up leaves the timeout at 0, which keeps posted operations off; it must be set before the
    // reset message is written.
    hw->mbx.timeout = KEVRA_VF_MBX_TIMEOUT;
    Message msg{};
    msg[0] = KEVRA_VF_RESET;
    (void)PostedWrite(hw, msg, 1);
    ToviDelayMilliseconds(kResetReplyWaitMs);

    const INT32 status = PostedRead(hw, msg, kResetReplyWords);
    if (status != KEVRA_SUCCESS) return status;
    // The whole word is compared: a reply that also carries clear to send, 0xA0000001, is refused,
    // and perm_addr keeps its old value.
    if (msg[0] != (KEVRA_VF_RESET | KEVRA_VT_MSGTYPE_ACK)) return KEVRA_ERR_MAC_INIT;
    WordsToAddress(msg, hw->mac.perm_addr);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_hw_vf");
    // Succeeds whatever the physical function answers; after a refusal mac.addr holds perm_addr
    // again, so callers must read the address back from there.
    kevra_rar_set_vf(hw, hw->mac.addr, 0);
    return KEVRA_SUCCESS;
}

void kevra_rar_set_vf(kevra_hw* hw, UINT8* addr, UINT32) {
    KevraTraceEntry("kevra_rar_set_vf");
    Message msg{};
    msg[0] = KEVRA_VF_SET_MAC_ADDR;
    AddressToWords(addr, msg);
    if (PostedWrite(hw, msg, kAddressWords) != KEVRA_SUCCESS) return;
    if (PostedRead(hw, msg, kAddressWords) != KEVRA_SUCCESS) return;
    // Only the clear-to-send bit is ignored: 0x60000002 counts as a refusal, while 0x40010002,
    // with an argument set, does not. A lost or unrelated reply leaves mac.addr alone.
    if ((msg[0] & ~KEVRA_VT_MSGTYPE_CTS) == (KEVRA_VF_SET_MAC_ADDR | KEVRA_VT_MSGTYPE_NACK)) {
        std::copy_n(hw->mac.perm_addr, sizeof(hw->mac.perm_addr), hw->mac.addr);
    }
}

INT32 kevra_check_for_link_vf(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_for_link_vf");
    kevra_mac_info& mac = hw->mac;
    // get_link_status TRUE means the link still has to be examined. A reset shown, or posted
    // operations still off, forces that examination even after an earlier success.
    if (CheckForReset(hw) == KEVRA_SUCCESS || hw->mbx.timeout == 0) {
        mac.get_link_status = TRUE;
    } else if (!mac.get_link_status) {
        return KEVRA_SUCCESS;
    }
    // Without link the flag stays TRUE, so the next call examines the link again.
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kStatusLinkUp) == 0) return KEVRA_SUCCESS;

    // One word as the PF left it: not a posted read, which would wait for a message.
    UINT32 word = 0;
    const auto read = hw->mbx.ops.read;
    if (read == nullptr || read(hw, &word, 1, kMbxId) != KEVRA_SUCCESS) return KEVRA_SUCCESS;
    // Clear to send is tested before the refusal bit, so a word carrying both, 0x60000000, counts
    // as clear.
    if ((word & KEVRA_VT_MSGTYPE_CTS) != 0) {
        // Clear to send with posted operations off: the PF reset us and the VF has not reset since.
        if (hw->mbx.timeout == 0) return KEVRA_ERR_MAC_INIT;
        mac.get_link_status = FALSE;
        return KEVRA_SUCCESS;
    }
    return (word & KEVRA_VT_MSGTYPE_NACK) != 0 ? KEVRA_ERR_MAC_INIT : KEVRA_SUCCESS;
}

INT32 kevra_get_link_up_info_vf(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    constexpr char kName[] = "kevra_get_link_up_info_vf";
    KevraTraceEntry(kName);
    KevraSpeedAndDuplexFromStatus(kevra_read_reg(hw, KEVRA_STATUS), kName, speed, duplex);
    return KEVRA_SUCCESS;
}

void kevra_update_mc_addr_list_vf(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count) {
    constexpr char kName[] = "kevra_update_mc_addr_list_vf";
    KevraTraceEntry(kName);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: MC Addr Count = %d\n", kName, static_cast<int>(mc_addr_count));
    // Word 0 is the header, and the other 15 words hold two hashes each, hence 30; a larger count
    // would run past the message.
    const UINT32 count = std::min(mc_addr_count, KEVRA_VF_MAX_MC_HASHES);
    Message msg{};
    msg[0] = KEVRA_VF_SET_MULTICAST | count << KEVRA_VF_MSG_ARG_SHIFT;
    // The hashes follow word 0 as 16-bit fields, two to a word, the first in the low half.
    for (UINT32 i = 0; i < count; ++i) {
        const UINT32 hash = kevra_hash_mc_addr_vf(hw, mc_addr_list + 6 * i);
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Hash value = 0x%03X\n", kName, hash);
        // Hash 0 lands in the low half of word 1, hash 1 in its high half and hash 2 in the low
        // half of word 2.
        msg[1 + i / 2] |= (hash & 0xFFF) << (16 * (i % 2));
    }
    ExchangeWithAck(hw, msg, kDroppedReplyWords);
}

// The generic hash with filter type 0; a count outside 8-128 or not a power of two (which would make the shift
// search endless) hashes to 0.
UINT32 kevra_hash_mc_addr_vf(kevra_hw* hw, UINT8* mc_addr) {
    KevraTraceEntry("kevra_hash_mc_addr_vf");
    const UINT32 count = hw->mac.mta_reg_count;
    if (count < 8 || count > KEVRA_MTA_SHADOW_DWORDS || (count & (count - 1)) != 0) return 0;
    // For 128 registers the mask is 0xFFF and the shift 4, so bytes 4 and 5 of 0x12 and 0x34 give
    // 0x1 | 0x340 = 0x341.
    const UINT32 hash_mask = count * 32 - 1;
    UINT32 bit_shift = 0;
    while ((hash_mask >> bit_shift) != 0xFF) ++bit_shift;
    return hash_mask & ((UINT32{mc_addr[4]} >> (8 - bit_shift)) | (UINT32{mc_addr[5]} << bit_shift));
}

void kevra_vfta_set_vf(kevra_hw* hw, UINT16 vid, BOOLEAN set) {
    KevraTraceEntry("kevra_vfta_set_vf");
    Message msg{};
    msg[0] = KEVRA_VF_SET_VLAN | (set ? KEVRA_VF_SET_VLAN_ADD : 0);
    msg[1] = vid;
    ExchangeWithAck(hw, msg, 2);
}

void kevra_rlpml_set_vf(kevra_hw* hw, UINT16 max_size) {
    KevraTraceEntry("kevra_rlpml_set_vf");
    Message msg{};
    msg[0] = KEVRA_VF_SET_LPE;
    msg[1] = max_size;
    ExchangeWithAck(hw, msg, 2);
}

INT32 kevra_promisc_set_vf(kevra_hw* hw, kevra_promisc_type type) {
    KevraTraceEntry("kevra_promisc_set_vf");
    // Indexed by kevra_promisc_type, so the entries must stay in the order of the enum's values.
    constexpr std::array<UINT32, kevra_num_promisc_types> kFlags = {
        0, KEVRA_VF_PROMISC_UNICAST, KEVRA_VF_PROMISC_MULTICAST, KEVRA_VF_PROMISC_UNICAST | KEVRA_VF_PROMISC_MULTICAST};
    if (type >= kFlags.size()) return KEVRA_ERR_MAC_INIT;
    Message msg{};
    msg[0] = KEVRA_VF_SET_PROMISC | kFlags[type];
    INT32 status = PostedWrite(hw, msg, 1);
    if (status != KEVRA_SUCCESS) return status;
    status = PostedRead(hw, msg, 1);
    if (status != KEVRA_SUCCESS) return status;
    // Only the acknowledge bit decides; the reply's type is not compared with the request.
    return (msg[0] & KEVRA_VT_MSGTYPE_ACK) != 0 ? KEVRA_SUCCESS : KEVRA_ERR_MAC_INIT;
}
