/*
 * Supplies shared MAC operations, nearly all of them reads and writes of device registers, and
 * fills the MAC and EEPROM tables in tanvo_hw through which callers reach them. Bring-up runs
 * tanvo_reset_hw and then tanvo_start_hw; stopping quiets the queues and ends in
 * tanvo_disable_pcie_master. If the device does not go quiet in time, that function leaves bit 0
 * set in hw->mac.flags, and tanvo_clear_tx_pending acts only when it finds it. Ownership of shared
 * resources is recorded in SW_FW_SYNC, whose updates are made under the two SWSM bits, so each
 * successful acquire needs its release.
 */
#include "tovi/adapters/module3/tanvo_common.h"

#include <array>
#include <span>

#include "tovi/adapters/module3/tanvo_VZ412.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_registers.h"
#include "tovi/adapters/module3/tanvo_trace.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kCtrl = 0x0;
constexpr UINT32 kCtrlExt = 0x18;
constexpr UINT32 kLedCtl = 0x200;
constexpr UINT32 kRxCtrl = 0x3000;
constexpr UINT32 kRtrup2tc = 0x3020;
constexpr UINT32 kAutoc = 0x42A0;
constexpr UINT32 kLinks = 0x42A4;
constexpr UINT32 kHlreg0 = 0x4240;
constexpr UINT32 kSecRxCtrl = 0x8D00;
constexpr UINT32 kSecRxStat = 0x8D04;
constexpr UINT32 kEec = 0x10010;
constexpr UINT32 kSwsm = 0x10140;
constexpr UINT32 kSwFwSync = 0x10160;
constexpr UINT32 kFactps = 0x10150;
constexpr UINT32 kGcrExt = 0x11050;

constexpr UINT32 kStatusMasterEnable = 1u << 19;
constexpr UINT32 kEecPresent = 1u << 8;
constexpr UINT32 kCtrlExtNsDis = 1u << 16;
constexpr UINT32 kSwsmSmbi = 0x1;
constexpr UINT32 kSwsmSwesmbi = 0x2;
// Names the resource that the blink operations claim around their AUTOC writes; acquire and
// release must be given the same mask.
constexpr UINT16 kMacCsrMask = 0x8;
// Each LED owns one byte of the 32-bit LEDCTL. An index of 4 would shift by 32 bits, which C++
// leaves undefined, so the LED operations reject it first.
constexpr UINT32 kLedIndexes = 4;

// These three are offsets in PCI configuration space for _ToviReadPciExWord, not device registers
// for Read and Write.
constexpr UINT32 kPciDeviceStatus = 0xAA;
constexpr UINT32 kPciLinkStatus = 0xB2;
constexpr UINT32 kPciDeviceControl2 = 0xC8;
constexpr UINT32 kMmdPmaPmd = 3;

using tanvo_registers::Flush;
using tanvo_registers::kStatus;
using tanvo_registers::Message;
using tanvo_registers::Read;
using tanvo_registers::Write;

UINT32 TxWriteBackControl(UINT32 q) {
    return 0x600C + 64 * q;
}
// The receive registers lie in three ranges. Queue 15 is at 0x223C, queue 16 at 0x140C and queue
// 64 at 0xD00C; the last base already allows for q starting at 64, so q must not be reduced first.
UINT32 RxWriteBackControl(UINT32 q) {
    if (q < 16) return 0x2200 + 4 * q;
    if (q < 64) return 0x100C + 64 * q;
    return 0xC00C + 64 * q;
}
constexpr UINT32 kTxRelaxedOrdering = 1u << 11;
constexpr UINT32 kRxRelaxedOrdering = (1u << 13) | (1u << 15);

// Changes only the relaxed ordering bits of each queue and keeps the rest by reading first. The
// transmit and receive masks differ, and the loops depend on the queue maximums in hw->mac being
// filled in.
void SetRelaxedOrdering(tanvo_hw* hw, bool on) {
    for (UINT32 q = 0; q < hw->mac.max_tx_queues; ++q) {
        const UINT32 value = Read(hw, TxWriteBackControl(q));
        Write(hw, TxWriteBackControl(q), on ? value | kTxRelaxedOrdering : value & ~kTxRelaxedOrdering);
    }
    for (UINT32 q = 0; q < hw->mac.max_rx_queues; ++q) {
        const UINT32 value = Read(hw, RxWriteBackControl(q));
        Write(hw, RxWriteBackControl(q), on ? value | kRxRelaxedOrdering : value & ~kRxRelaxedOrdering);
    }
}

// ---- the counters, read to clear them ----------------------------------------------------------
enum class Macs { kAll, kVZ411, kOthers };
// One register to read. A stride of 0 suits groups of a single round, and macs limits the read to
// the MAC types that have the register.
struct CounterRead {
    UINT32 base = 0;  // 0 ends a group's list
    UINT32 stride = 0;
    Macs macs = Macs::kAll;
};
// `count` rounds over the list, each register at base + stride * round.
struct CounterGroup {
    // Applies to the whole list, so registers that need a different number of rounds belong in
    // separate groups.
    UINT32 count;
    std::array<CounterRead, 9> reads;
};
constexpr Macs V = Macs::kVZ411;
constexpr Macs O = Macs::kOthers;
// Slots left out of a list are zero-initialised, so their base of 0 ends it; a list that fills all
// nine slots ends at the array bound instead. As an example, {0x3FA0, 4} over 8 rounds reads
// 0x3FA0 to 0x3FBC.
constexpr CounterGroup kCounters[] = {
    {1, {{{0x4000}, {0x4004}, {0x4008}, {0x4010}}}},
    {8, {{{0x3FA0, 4}}}},
    {1,
     {{{0x4034},
       {0x4038},
       {0x4040},
       {0x3F60},
       {0x3F68},
       {0xCF60, 0, V},
       {0xCF68, 0, V},
       {0x41A4, 0, O},
       {0x41A8, 0, O}}}},
    {8, {{{0x3F00, 4}, {0x3F20, 4}, {0xCF00, 4, V}, {0xCF20, 4, V}, {0x4140, 4, O}, {0x4160, 4, O}}}},
    {8, {{{0x3240, 4, O}}}},
    {10, {{{0x405C, 4}}}},
    {1, {{{0x4088}, {0x408C}, {0x4090}, {0x4094}}}},
    {8, {{{0x3FC0, 4, V}}}},
    {6, {{{0x40A4, 4}}}},
    {1, {{{0xCF90}, {0x40C0}, {0x40C4}}}},
    {10, {{{0x40D0, 4}}}},
    {16,
     {{{0x1030, 64},
       {0x6030, 64},
       {0x1034, 64, V},
       {0x6034, 64, V},
       {0x1034, 64, O},
       {0x1038, 64, O},
       {0x8700, 8, O},
       {0x8704, 8, O},
       {0x1430, 64, O}}}},
};
constexpr std::array<UINT32, 4> kPhyCounters = {0xE810, 0xE811, 0xE820, 0xE821};

// For kOthers the inner comparison is false, so the result is true exactly when vz411 is false.
// That lets one table serve both families.
bool Applies(Macs macs, bool vz411) {
    return macs == Macs::kAll || (macs == Macs::kVZ411) == vz411;
}

// ---- semaphore helpers -------------------------------------------------------------------------
bool LesmGuarded(tanvo_hw* hw) {
    // The type test comes first, so the VZ412 check runs only on that MAC. Callers take the
    // semaphore around AUTOC writes only when this is true.
    return hw->mac.type == tanvo_mac_VZ412EB && tanvo_verify_lesm_fw_enabled_VZ412(hw);
}

}  // namespace

// Sets only the entries assigned here and leaves the others as they were, so operations specific
// to a MAC type have to be installed separately. An assignment made earlier to one of these
// entries is overwritten.
INT32 tanvo_init_ops_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_init_ops_generic");
    tanvo_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tanvo_init_eeprom_params_generic;
    // The present bit decides only how words are read: through EERD when it is set, by bit-banging
    // when it is clear. The write entries are the same in both cases.
    if ((Read(hw, kEec) & kEecPresent) != 0) {
        eeprom.read = tanvo_read_eerd_generic;
        eeprom.read_buffer = tanvo_read_eerd_buffer_generic;
    } else {
        eeprom.read = tanvo_read_eeprom_bit_bang_generic;
        eeprom.read_buffer = tanvo_read_eeprom_buffer_bit_bang_generic;
    }
    eeprom.write = tanvo_write_eeprom_generic;
    eeprom.write_buffer = tanvo_write_eeprom_buffer_bit_bang_generic;
    eeprom.validate_checksum = tanvo_validate_eeprom_checksum_generic;
    eeprom.update_checksum = tanvo_update_eeprom_checksum_generic;
    eeprom.calc_checksum = tanvo_calc_eeprom_checksum_generic;
    eeprom.get_protected_block_size = tanvo_get_protected_block_size_generic;
    eeprom.read_protected_blocks = tanvo_read_protected_blocks_generic;
    eeprom.write_protected_blocks = tanvo_write_protected_blocks_generic;

    tanvo_mac_operations& mac = hw->mac.ops;
    mac.init_hw = tanvo_init_hw_generic;
    mac.start_hw = tanvo_start_hw_generic;
    mac.clear_hw_cntrs = tanvo_clear_hw_cntrs_generic;
    mac.get_mac_addr = tanvo_get_mac_addr_generic;
    mac.stop_adapter = tanvo_stop_adapter_generic;
    mac.get_bus_info = tanvo_get_bus_info_generic;
    mac.set_lan_id = tanvo_set_lan_id_multi_port_pcie;
    mac.enable_rx_dma = tanvo_enable_rx_dma_generic;
    mac.acquire_swfw_sync = tanvo_acquire_swfw_sync;
    mac.release_swfw_sync = tanvo_release_swfw_sync;
    mac.led_on = tanvo_led_on_generic;
    mac.led_off = tanvo_led_off_generic;
    mac.blink_led_start = tanvo_blink_led_start_generic;
    mac.blink_led_stop = tanvo_blink_led_stop_generic;
    mac.set_rar = tanvo_set_rar_generic;
    mac.clear_rar = tanvo_clear_rar_generic;
    mac.init_rx_addrs = tanvo_init_rx_addrs_generic;
    mac.update_uc_addr_list = tanvo_update_uc_addr_list_generic;
    mac.update_mc_addr_list = tanvo_update_mc_addr_list_generic;
    mac.enable_mc = tanvo_enable_mc_generic;
    mac.disable_mc = tanvo_disable_mc_generic;
    return TANVO_SUCCESS;
}

// ---- start and counters ------------------------------------------------------------------------
INT32 tanvo_init_hw_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_init_hw_generic");
    // A failed reset ends bring-up here, so the start sequence never runs on a device that was not
    // reset.
    const INT32 status = tanvo_reset_hw(hw);
    if (status != TANVO_SUCCESS) return status;
    return tanvo_start_hw(hw);
}

// The results of clearing the VLAN table and the counters are ignored; only tanvo_setup_fc can
// make the start fail.
INT32 tanvo_start_hw_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_start_hw_generic");
    hw->phy.media_type = tanvo_get_media_type(hw);
    (void)tanvo_clear_vfta(hw);
    (void)tanvo_clear_hw_cntrs(hw);
    Write(hw, kCtrlExt, Read(hw, kCtrlExt) | kCtrlExtNsDis);
    Flush(hw);
    const INT32 status = tanvo_setup_fc(hw);
    if (status != TANVO_SUCCESS) return status;
    // Cleared last, so a start that fails earlier leaves the flag as it was, still TRUE after
    // tanvo_stop_adapter_generic.
    hw->adapter_stopped = FALSE;
    return TANVO_SUCCESS;
}

// Flow control comes with its own operations; until then the start has nothing to advertise.
INT32 tanvo_setup_fc(tanvo_hw*) {
    return TANVO_SUCCESS;
}

INT32 tanvo_start_hw_gen2(tanvo_hw* hw) {
    for (UINT32 q = 0; q < hw->mac.max_tx_queues; ++q) {
        // The queue number goes to 0x4904 before the zero goes to 0x4984 in each pass; the two
        // writes form a pair and must keep this order.
        Write(hw, 0x4904, q);
        Write(hw, 0x4984, 0);
    }
    Flush(hw);
    // Relaxed ordering starts out off on every queue; tanvo_enable_relaxed_ordering_gen2 is the
    // way to turn it on afterwards.
    SetRelaxedOrdering(hw, false);
    return TANVO_SUCCESS;
}

void tanvo_enable_relaxed_ordering_gen2(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_enable_relaxed_ordering_gen2");
    SetRelaxedOrdering(hw, true);
}

// The values are thrown away because the reads themselves do the clearing. Whoever needs the
// totals must collect them before this runs.
INT32 tanvo_clear_hw_cntrs_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_clear_hw_cntrs_generic");
    const bool vz411 = hw->mac.type == tanvo_mac_VZ411EB;
    for (const CounterGroup& group : kCounters) {
        for (UINT32 round = 0; round < group.count; ++round) {
            for (const CounterRead& read : group.reads) {
                // Leaves only the list of this round; the next round walks it again from the first
                // slot.
                if (read.base == 0) break;
                if (Applies(read.macs, vz411)) (void)Read(hw, read.base + read.stride * round);
            }
        }
    }
    if ((hw->mac.type == tanvo_mac_VZ402 || hw->mac.type == tanvo_mac_VZ403) && !hw->mac.is_fpga) {
        // An id of 0 means the PHY has not been identified yet. Identification comes before the
        // read_reg test, so a pointer filled in by it is seen; if the pointer is still null, the
        // PHY counters are skipped.
        if (hw->phy.id == 0) (void)tanvo_identify_phy(hw);
        if (hw->phy.ops.read_reg != nullptr) {
            for (const UINT32 reg : kPhyCounters) {
                UINT16 value = 0;
                (void)hw->phy.ops.read_reg(hw, reg, kMmdPmaPmd, &value);
            }
        }
    }
    return TANVO_SUCCESS;
}

// ---- MAC address -------------------------------------------------------------------------------
INT32 tanvo_get_mac_addr_generic(tanvo_hw* hw, UINT8* mac_addr) {
    TanvoTraceEntry("tanvo_get_mac_addr_generic");
    const UINT32 low = Read(hw, 0x5400);
    const UINT32 high = Read(hw, 0x5404);
    // The lowest byte of the low register comes first. With low 0x44332211 and high 0x80006655 the
    // address is 11 22 33 44 55 66; the upper half of high is ignored. The caller must provide six
    // bytes.
    for (int i = 0; i < 4; ++i) mac_addr[i] = static_cast<UINT8>(low >> (8 * i));
    for (int i = 0; i < 2; ++i) mac_addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
    return TANVO_SUCCESS;
}

INT32 tanvo_validate_mac_addr(UINT8* mac_addr) {
    constexpr const char* kName = "tanvo_validate_mac_addr";
    TanvoTraceEntry(kName);
    // The lowest bit of the first byte marks a group address, so this also turns away the
    // broadcast address FF:FF:FF:FF:FF:FF.
    if ((mac_addr[0] & 0x01) != 0) {
        Message("%s: MAC address is multicast\n", kName);
        return TANVO_ERR_INVALID_MAC_ADDR;
    }
    const std::span<const UINT8> bytes(mac_addr, 6);
    bool zero = true;
    for (const UINT8 byte : bytes) zero = zero && byte == 0;
    if (zero) {
        Message("%s: MAC address is all zeros\n", kName);
        return TANVO_ERR_INVALID_MAC_ADDR;
    }
    return TANVO_SUCCESS;
}

// ---- bus information ---------------------------------------------------------------------------
INT32 tanvo_get_bus_info_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_get_bus_info_generic");
    tanvo_set_pci_config_data_generic(hw, _ToviReadPciExWord(hw->back, kPciLinkStatus));
    return TANVO_SUCCESS;
}

// Works from a link status word supplied by the caller, so the decoding does not depend on where
// the word was read. Unlisted codes become the unknown values rather than an error.
void tanvo_set_pci_config_data_generic(tanvo_hw* hw, UINT16 link_status) {
    TanvoTraceEntry("tanvo_set_pci_config_data_generic");
    hw->bus.type = tanvo_bus_type_pci_express;
    // Bits 4 to 9 hold the width and bits 0 to 3 the speed. For example, 0x1082 gives 8 for the
    // width, so x8, and 2 for the speed, so tanvo_bus_speed_5000.
    switch ((link_status >> 4) & 0x3F) {
        case 1:
            hw->bus.width = tanvo_bus_width_pcie_x1;
            break;
        case 2:
            hw->bus.width = tanvo_bus_width_pcie_x2;
            break;
        case 4:
            hw->bus.width = tanvo_bus_width_pcie_x4;
            break;
        case 8:
            hw->bus.width = tanvo_bus_width_pcie_x8;
            break;
        default:
            hw->bus.width = tanvo_bus_width_unknown;
            break;
    }
    switch (link_status & 0xF) {
        case 1:
            hw->bus.speed = tanvo_bus_speed_2500;
            break;
        case 2:
            hw->bus.speed = tanvo_bus_speed_5000;
            break;
        case 3:
            hw->bus.speed = tanvo_bus_speed_8000;
            break;
        default:
            hw->bus.speed = tanvo_bus_speed_unknown;
            break;
    }
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

void tanvo_set_lan_id_multi_port_pcie(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_set_lan_id_multi_port_pcie");
    const UINT32 status = Read(hw, kStatus);
    hw->bus.func = static_cast<UINT16>((status >> 2) & 0x3);
    hw->bus.lan_id = hw->bus.func;
    // When the ports are swapped only func changes, and lan_id keeps the number read from STATUS.
    // With status bits 2 and 3 giving 1, lan_id stays 1 while func becomes 0.
    if ((Read(hw, kFactps) & (1u << 30)) != 0) hw->bus.func ^= 0x1;
}

UINT16 tanvo_get_pcie_msix_count_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_get_pcie_msix_count_generic");
    UINT32 offset = 0;
    UINT16 cap = 0;
    switch (hw->mac.type) {
        case tanvo_mac_VZ411EB:
            offset = 0x62;
            cap = 19;
            break;
        case tanvo_mac_VZ412EB:
        case tanvo_mac_VZ402:
        case tanvo_mac_VZ403:
            offset = 0x72;
            cap = 64;
            break;
        default:
            return 1;
    }
    // The field holds the table size minus one, hence the added 1: a field of 63 means 64 vectors.
    // The result is then limited to the cap of the MAC type, so a VZ411EB never reports more than
    // 19.
    const UINT16 count = static_cast<UINT16>((_ToviReadPciExWord(hw->back, offset) & 0x7FF) + 1);
    return count > cap ? cap : count;
}

// ---- stop and master disable -------------------------------------------------------------------
INT32 tanvo_stop_adapter_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_stop_adapter_generic");
    // Set before the hardware is touched, so the adapter counts as stopped even if the master
    // disable at the end fails.
    hw->adapter_stopped = TRUE;
    Write(hw, kRxCtrl, 0);
    Write(hw, 0x888, 0xFFFFFFFF);
    (void)Read(hw, 0x800);
    for (UINT32 q = 0; q < hw->mac.max_tx_queues; ++q) Write(hw, 0x6028 + 64 * q, 0x4000000);
    for (UINT32 q = 0; q < hw->mac.max_rx_queues; ++q) {
        // From queue 64 on the registers use a second base: queue 63 is at 0x1FE8 and queue 64 at
        // 0xD028. These registers are read first to keep their other bits, unlike the transmit
        // ones above, which are overwritten whole.
        const UINT32 reg = q < 64 ? 0x1028 + 64 * q : 0xC028 + 64 * q;
        UINT32 value = Read(hw, reg);
        value &= ~(1u << 25);
        value |= 1u << 26;
        Write(hw, reg, value);
    }
    // The queue changes are flushed and given 2 ms to take effect before master access is
    // withdrawn.
    Flush(hw);
    ToviDelayMilliseconds(2);
    return tanvo_disable_pcie_master(hw);
}

// Waits in two stages: up to 80 ms for the master enable bit in STATUS to clear, then on the
// transaction pending bit in configuration space. It fails only if both stages run out.
INT32 tanvo_disable_pcie_master(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_disable_pcie_master";
    TanvoTraceEntry(kName);
    Write(hw, kCtrl, 0x4);
    if ((Read(hw, kStatus) & kStatusMasterEnable) == 0) return TANVO_SUCCESS;
    for (int poll = 0; poll < 800; ++poll) {
        ToviDelayMicroseconds(100);
        if ((Read(hw, kStatus) & kStatusMasterEnable) == 0) return TANVO_SUCCESS;
    }
    Message("%s: GIO Master Disable bit didn't clear - requesting resets\n", kName);
    // Stays set even if the pending bit clears below and the function returns success, so the
    // status alone does not show that further resets were requested.
    hw->mac.flags |= 0x1;
    UINT32 polls = 880;
    // The low four bits select how long to wait, at 100 microseconds a poll. A value of 13 gives
    // 88000 polls, or 8.8 seconds; an unlisted value keeps 880 polls, or 88 ms. The caller is held
    // up for that whole time.
    switch (_ToviReadPciExWord(hw->back, kPciDeviceControl2) & 0xF) {
        case 6:
            polls = 1430;
            break;
        case 9:
            polls = 5720;
            break;
        case 10:
            polls = 22000;
            break;
        case 13:
            polls = 88000;
            break;
        case 14:
            polls = 37400;
            break;
        default:
            break;
    }
    for (UINT32 poll = 0; poll < polls; ++poll) {
        ToviDelayMicroseconds(100);
        if ((_ToviReadPciExWord(hw->back, kPciDeviceStatus) & 0x20) == 0) return TANVO_SUCCESS;
    }
    Message("%s: PCIe transaction pending bit also did not clear.\n", kName);
    return TANVO_ERR_MASTER_REQUESTS_PENDING;
}

// Does nothing unless tanvo_disable_pcie_master raised bit 0 of the flags, and does not clear that
// bit itself.
void tanvo_clear_tx_pending(tanvo_hw* hw) {
    if ((hw->mac.flags & 0x1) == 0) return;
    const UINT32 hlreg0 = Read(hw, kHlreg0);
    const UINT32 gcrExt = Read(hw, kGcrExt);
    // Both registers are changed only for the 20 microseconds of the wait. The saved values are
    // then written back in reverse order, so nothing else may alter these registers in between.
    Write(hw, kHlreg0, hlreg0 | (1u << 15));
    Write(hw, kGcrExt, gcrExt | (1u << 30));
    Flush(hw);
    ToviDelayMicroseconds(20);
    Write(hw, kGcrExt, gcrExt);
    Write(hw, kHlreg0, hlreg0);
}

// ---- LEDs ---------------------------------------------------------------------------------------
INT32 tanvo_led_on_generic(tanvo_hw* hw, UINT32 index) {
    TanvoTraceEntry("tanvo_led_on_generic");
    if (index >= kLedIndexes) return TANVO_ERR_INVALID_ARGUMENT;
    UINT32 ledctl = Read(hw, kLedCtl);
    // Replaces only the low four bits of this LED's byte. For index 1 it clears 0xF00 and sets
    // 0xE00, leaving the other three LEDs as they were.
    ledctl &= ~(0xFu << (8 * index));
    ledctl |= 0xEu << (8 * index);
    Write(hw, kLedCtl, ledctl);
    Flush(hw);
    return TANVO_SUCCESS;
}

INT32 tanvo_led_off_generic(tanvo_hw* hw, UINT32 index) {
    TanvoTraceEntry("tanvo_led_off_generic");
    if (index >= kLedIndexes) return TANVO_ERR_INVALID_ARGUMENT;
    // All four mode bits are to be set, so a single OR is enough and nothing has to be cleared
    // first.
    const UINT32 ledctl = Read(hw, kLedCtl) | (0xFu << (8 * index));
    Write(hw, kLedCtl, ledctl);
    Flush(hw);
    return TANVO_SUCCESS;
}

INT32 tanvo_blink_led_start_generic(tanvo_hw* hw, UINT32 index) {
    TanvoTraceEntry("tanvo_blink_led_start_generic");
    if (index >= kLedIndexes) return TANVO_ERR_INVALID_ARGUMENT;
    const UINT32 autoc = Read(hw, kAutoc);
    UINT32 ledctl = Read(hw, kLedCtl);
    tanvo_link_speed speed = 0;
    BOOLEAN linkUp = FALSE;
    (void)tanvo_check_link(hw, &speed, &linkUp, FALSE);
    // AUTOC is touched only while the link is down, so starting to blink does not disturb a
    // working link. Bit 0, set here, is cleared again by tanvo_blink_led_stop_generic.
    if (!linkUp) {
        const bool guarded = LesmGuarded(hw);
        // A failed claim returns before AUTOC or LEDCTL is written, so the LED keeps its previous
        // state.
        if (guarded && tanvo_acquire_swfw_semaphore(hw, kMacCsrMask) != TANVO_SUCCESS) return TANVO_ERR_SWFW_SYNC;
        Write(hw, kAutoc, autoc | 0x1001);
        Flush(hw);
        if (guarded) tanvo_release_swfw_semaphore(hw, kMacCsrMask);
        ToviDelayMilliseconds(10);
    }
    ledctl &= ~(0xFu << (8 * index));
    // Bit 7 of the LED's byte is the blink bit, so index 2 sets 0x800000.
    ledctl |= 0x80u << (8 * index);
    Write(hw, kLedCtl, ledctl);
    Flush(hw);
    return TANVO_SUCCESS;
}

INT32 tanvo_blink_led_stop_generic(tanvo_hw* hw, UINT32 index) {
    TanvoTraceEntry("tanvo_blink_led_stop_generic");
    if (index >= kLedIndexes) return TANVO_ERR_INVALID_ARGUMENT;
    UINT32 autoc = Read(hw, kAutoc);
    UINT32 ledctl = Read(hw, kLedCtl);
    const bool guarded = LesmGuarded(hw);
    if (guarded && tanvo_acquire_swfw_semaphore(hw, kMacCsrMask) != TANVO_SUCCESS) return TANVO_ERR_SWFW_SYNC;
    autoc &= ~0x1u;
    autoc |= 0x1000u;
    Write(hw, kAutoc, autoc);
    // On this MAC the pipeline reset follows the AUTOC write and must finish before the semaphore
    // is given back.
    if (hw->mac.type == tanvo_mac_VZ412EB) (void)tanvo_reset_pipeline_VZ412(hw);
    if (guarded) tanvo_release_swfw_semaphore(hw, kMacCsrMask);
    // The mask 0x8F takes out the mode bits and the blink bit together; clearing only 0xF would
    // leave the LED blinking.
    ledctl &= ~(0x8Fu << (8 * index));
    ledctl |= 0x4u << (8 * index);
    Write(hw, kLedCtl, ledctl);
    Flush(hw);
    return TANVO_SUCCESS;
}

// ---- link --------------------------------------------------------------------------------------
INT32 tanvo_check_mac_link_generic(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up, BOOLEAN wait) {
    constexpr const char* kName = "tanvo_check_mac_link_generic";
    TanvoTraceEntry(kName);
    constexpr UINT32 kUp = 1u << 30;
    const UINT32 first = Read(hw, kLinks);
    // This second reading decides the result; the first serves only to report a change between the
    // two.
    UINT32 links = Read(hw, kLinks);
    if (first != links) Message("%s: LINKS changed from %08X to %08X\n", kName, first, links);
    if (wait) {
        *link_up = FALSE;
        // Polls at intervals of 100 ms, for about 9 seconds in all, and leaves at once when the
        // link is already up. A link that stays down is reported through link_up, not through the
        // return value.
        for (int round = 0; round < 90; ++round) {
            if ((links & kUp) != 0) {
                *link_up = TRUE;
                break;
            }
            *link_up = FALSE;
            ToviDelayMilliseconds(100);
            links = Read(hw, kLinks);
        }
    } else {
        *link_up = (links & kUp) != 0 ? TRUE : FALSE;
    }
    // Indexed by bits 28 and 29 of LINKS, so the mask keeps the index within the four entries. The
    // speed is written even when the link is down, so callers should look at link_up first.
    constexpr std::array<tanvo_link_speed, 4> kSpeeds = {0, 0x8, 0x20, 0x80};
    *speed = kSpeeds[(links >> 28) & 0x3];
    return TANVO_SUCCESS;
}

// ---- receive path ------------------------------------------------------------------------------
INT32 tanvo_enable_rx_dma_generic(tanvo_hw* hw, UINT32 regval) {
    TanvoTraceEntry("tanvo_enable_rx_dma_generic");
    Write(hw, kRxCtrl, regval);
    return TANVO_SUCCESS;
}

INT32 tanvo_disable_sec_rx_path_generic(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_disable_sec_rx_path_generic";
    TanvoTraceEntry(kName);
    // Requests the disable and then polls for up to about 40 ms. A timeout is only logged and
    // still returns success, so the return value does not prove that the path has stopped.
    Write(hw, kSecRxCtrl, Read(hw, kSecRxCtrl) | 0x2);
    for (int poll = 0; poll < 40; ++poll) {
        if ((Read(hw, kSecRxStat) & 0x1) != 0) return TANVO_SUCCESS;
        ToviDelayMicroseconds(1000);
    }
    Message("%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n", kName);
    return TANVO_SUCCESS;
}

INT32 tanvo_enable_sec_rx_path_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_enable_sec_rx_path_generic");
    Write(hw, kSecRxCtrl, Read(hw, kSecRxCtrl) & ~0x2u);
    Flush(hw);
    return TANVO_SUCCESS;
}

void tanvo_set_rxpba_generic(tanvo_hw* hw, int num_pb, UINT32 headroom, int strategy) {
    constexpr const char* kName = "tanvo_set_rxpba_generic";
    TanvoTraceEntry(kName);
    constexpr int kBuffers = 8;
    // Beyond the eight buffers' registers, or a headroom that wraps the space.
    if (num_pb < 0 || num_pb > kBuffers || headroom > hw->mac.rx_pb_size) {
        Message("%s: Invalid packet buffer configuration\n", kName);
        return;
    }
    // Zero buffers are treated as one, which keeps the divisions below from dividing by zero.
    const UINT32 n = num_pb == 0 ? 1 : static_cast<UINT32>(num_pb);
    UINT32 space = hw->mac.rx_pb_size - headroom;
    UINT32 i = 0;
    if (strategy == 1 || strategy == 0) {
        if (strategy == 1) {
            // Gives the first half of the buffers five eighths of the space. With a space of 512
            // and 8 buffers, the first four get 2560 / 32 = 80 each, and the remaining 192 is
            // split below into 48 each.
            const UINT32 size = (space * 5) / (n * 4);
            for (; i < n / 2; ++i) Write(hw, 0x3C00 + 4 * i, size << 10);
            space -= size * (n / 2);
        }
        // Shares what is left among the buffers not yet written. With strategy 0, i is still 0 and
        // all n get equal parts; with one buffer the weighted half is empty and that buffer gets
        // everything.
        const UINT32 size = space / (n - i);
        for (; i < n; ++i) Write(hw, 0x3C00 + 4 * i, size << 10);
    }
    // The transmit space is split evenly whatever the strategy. For 8 buffers each gets 0x5000
    // bytes, and the second register gets 20 - 10 = 10, counted in units of 1024 bytes.
    const UINT32 txSize = 0x28000 / n;
    for (i = 0; i < n; ++i) {
        Write(hw, 0xCC00 + 4 * i, txSize);
        Write(hw, 0x4950 + 4 * i, txSize / 1024 - 10);
    }
    // Zeroes the sizes of unused buffers, so values from an earlier setup with more buffers do not
    // remain.
    for (i = n; i < kBuffers; ++i) {
        Write(hw, 0x3C00 + 4 * i, 0);
        Write(hw, 0xCC00 + 4 * i, 0);
        Write(hw, 0x4950 + 4 * i, 0);
    }
}

void tanvo_dcb_get_rtrup2tc_generic(tanvo_hw* hw, UINT8* map) {
    TanvoTraceEntry("tanvo_dcb_get_rtrup2tc_generic");
    const UINT32 value = Read(hw, kRtrup2tc);
    // Each entry takes three bits, lowest first: a value of 0x88 gives map[0] = 0, map[1] = 1 and
    // map[2] = 2. The caller's map must hold eight bytes.
    for (UINT32 i = 0; i < 8; ++i) map[i] = static_cast<UINT8>((value >> (3 * i)) & 0x7);
}

// ---- semaphores --------------------------------------------------------------------------------
INT32 tanvo_get_eeprom_semaphore(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_get_eeprom_semaphore";
    TanvoTraceEntry(kName);
    if (hw->mac.debug_mode == 1) return TANVO_SUCCESS;
    constexpr int kTries = 2000;
    bool free = false;
    for (int i = 0; i < kTries && !free; ++i) {
        // There is no write to take SMBI: a read that finds the bit clear counts as obtaining it.
        // Up to 2000 tries, 50 microseconds apart, make this wait about 100 ms.
        free = (Read(hw, kSwsm) & kSwsmSmbi) == 0;
        if (!free) ToviDelayMicroseconds(50);
    }
    if (!free) {
        Message("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n", kName);
        // Clears both semaphore bits and then looks once more, so a bit left set does not block
        // access for good.
        tanvo_release_eeprom_semaphore(hw);
        ToviDelayMicroseconds(50);
        if ((Read(hw, kSwsm) & kSwsmSmbi) != 0) {
            Message("%s: Software semaphore SMBI between device drivers not granted.\n", kName);
            return TANVO_ERR_EEPROM;
        }
    }
    for (int i = 0; i < kTries; ++i) {
        // SWESMBI is taken by setting it and reading it back; it is granted only if the bit stays
        // set. If it never does, SMBI is given back as well before the error is returned.
        Write(hw, kSwsm, Read(hw, kSwsm) | kSwsmSwesmbi);
        if ((Read(hw, kSwsm) & kSwsmSwesmbi) != 0) return TANVO_SUCCESS;
        ToviDelayMicroseconds(50);
    }
    Message("%s: SWESMBI Software EEPROM semaphore not granted.\n", kName);
    tanvo_release_eeprom_semaphore(hw);
    return TANVO_ERR_EEPROM;
}

void tanvo_release_eeprom_semaphore(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_release_eeprom_semaphore");
    if (hw->mac.debug_mode) return;
    Write(hw, kSwsm, Read(hw, kSwsm) & ~(kSwsmSmbi | kSwsmSwesmbi));
    Flush(hw);
}

INT32 tanvo_acquire_swfw_sync(tanvo_hw* hw, UINT16 mask) {
    constexpr const char* kName = "tanvo_acquire_swfw_sync";
    TanvoTraceEntry(kName);
    const UINT32 software = mask;
    // In 32 bits: a firmware bit above bit 15 is not lost.
    const UINT32 firmware = static_cast<UINT32>(mask) << 5;
    for (int round = 0; round < 200; ++round) {
        // The semaphore is held only while SW_FW_SYNC is examined and updated, so two claimants
        // cannot both see the resource as free.
        if (tanvo_get_eeprom_semaphore(hw) != TANVO_SUCCESS) return TANVO_ERR_SWFW_SYNC;
        const UINT32 sync = Read(hw, kSwFwSync);
        // Both the software and the firmware bits must be clear. A mask of 0x8 also tests 0x100,
        // so 0x108 in all, but only 0x8 is then set as the claim.
        if ((sync & (software | firmware)) == 0) {
            Write(hw, kSwFwSync, sync | software);
            tanvo_release_eeprom_semaphore(hw);
            return TANVO_SUCCESS;
        }
        tanvo_release_eeprom_semaphore(hw);
        // Sleeps after giving the semaphore back, so the current owner can get in to clear its
        // bit. The 200 rounds add up to at least one second.
        ToviDelayMilliseconds(5);
    }
    Message("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", kName);
    return TANVO_ERR_SWFW_SYNC;
}

void tanvo_release_swfw_sync(tanvo_hw* hw, UINT16 mask) {
    TanvoTraceEntry("tanvo_release_swfw_sync");
    (void)tanvo_get_eeprom_semaphore(hw);
    // Clears only the software bits in the mask; firmware bits and other claims are written back
    // as read.
    Write(hw, kSwFwSync, Read(hw, kSwFwSync) & ~static_cast<UINT32>(mask));
    tanvo_release_eeprom_semaphore(hw);
}
