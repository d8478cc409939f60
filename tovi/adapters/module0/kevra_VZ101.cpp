// The VZ101 family: set-up, the MAC address, bus information, receive addresses, LEDs, link set-up,
// initialisation, reset and counters.
#include "tovi/adapters/module0/kevra_VZ101.h"

#include <algorithm>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// Drives one family of fiber network controllers by filling the operation tables of kevra_hw and
// programming the registers directly. Set-up comes in two stages: the first puts in the
// init_params entries, and these later supply the remaining operations and the sizes of the part.
// After that, control reaches the family's routines through the tables, and they share the state
// kept in kevra_hw. One revision needs memory-write-and-invalidate (MWI) off during reset and
// while receive addresses are programmed, so both routines bracket that work with a clear and a
// restore.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kFcal = 0x0028;
constexpr UINT32 kFcah = 0x002C;
constexpr UINT32 kFct = 0x0030;
constexpr UINT32 kVet = 0x0038;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kFcttv = 0x0170;
constexpr UINT32 kTctl = 0x0400;
// Each slot takes two 32-bit registers, the low half first.
constexpr UINT32 kRarBase = 0x05400;

constexpr UINT32 kCtrlDmaFairness = 1u << 2;
constexpr UINT32 kCtrlSwdpin0 = 1u << 18;
constexpr UINT32 kCtrlSwdpio0 = 1u << 22;
constexpr UINT32 kCtrlReset = 1u << 26;
constexpr UINT32 kRctlReset = 1u << 0;
constexpr UINT32 kTctlQuiesced = 0x8;
constexpr UINT32 kRarValid = 0x80000000;
constexpr UINT16 kPciCommandMwi = 0x0010;

// The pause frame address 01:80:C2:00:00:01, lowest byte first: 01 80 C2 00 gives 0x00C28001, and
// 00 01 gives 0x0100 for the high half.
constexpr UINT32 kFlowControlAddressLow = 0x00C28001;
constexpr UINT32 kFlowControlAddressHigh = 0x0100;
// The EtherType of MAC control frames, to which pause frames belong.
constexpr UINT32 kFlowControlType = 0x8808;

constexpr UINT8 kRevisionWithMwiErratum = 2;
constexpr UINT32 kQuiesceMs = 10;
constexpr UINT32 kReloadSettleMs = 2;
constexpr UINT32 kReceiverResetMs = 5;
constexpr UINT32 kReceiverRestartMs = 1;

constexpr UINT16 kNvmWordSize = 64;
// Six address bits reach 2^6 = 64 words, so this has to change together with the word size.
constexpr UINT16 kNvmAddressBits = 6;
constexpr UINT16 kMicrowireOpcodeBits = 3;
constexpr UINT16 kMicrowireDelayUs = 50;

// Decides both the clearing and the restoring of MWI; the two must follow the same test, or MWI
// would stay off after the work.
bool HasMwiErratum(const kevra_hw* hw) {
    return hw->revision_id == kRevisionWithMwiErratum;
}

// Only when MWI was on before the erratum's work turned it off.
void RestoreMwi(kevra_hw* hw) {
    // Looks at the saved command word, not at the device, so it works only while that word still
    // holds the value from before the clear.
    if ((hw->bus.pci_cmd_word & kPciCommandMwi) != 0) kevra_pci_set_mwi(hw);
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_VZ101");
    // Nothing but these three entries is set here, so the other operations must not be used until
    // the matching init_params has run.
    hw->mac.ops.init_params = kevra_init_mac_params_VZ101;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ101;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ101;
}

// id_led_init, setup_led and cleanup_led stay as the MAC installer leaves them.
INT32 kevra_init_mac_params_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ101");
    hw->phy.media_type = kevra_media_type_fiber;
    // The installer and the assignments below fill different entries, so together they make up the
    // table.
    KevraInstallOldFamilyMac(hw);
    kevra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = kevra_get_bus_info_VZ101;
    ops.reset_hw = kevra_reset_hw_VZ101;
    ops.init_hw = kevra_init_hw_VZ101;
    ops.setup_link = kevra_setup_link_VZ101;
    ops.setup_physical_interface = kevra_setup_fiber_serdes_link_generic;
    ops.check_for_link = kevra_check_for_fiber_link_generic;
    ops.get_link_up_info = kevra_get_speed_and_duplex_fiber_serdes_generic;
    ops.read_mac_addr = kevra_read_mac_addr_VZ101;
    ops.rar_set = kevra_rar_set_VZ101;
    ops.led_on = kevra_led_on_VZ101;
    ops.led_off = kevra_led_off_VZ101;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ101;
    return KEVRA_SUCCESS;
}

// The part has no grant handshake: acquire stays the installer's empty one.
INT32 kevra_init_nvm_params_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ101");
    KevraInstallOldFamilyMicrowire(hw);
    // The shared installer leaves out the size and the address width, because they belong to the
    // single part; a family that calls it has to set both.
    hw->nvm.word_size = kNvmWordSize;
    hw->nvm.address_bits = kNvmAddressBits;
    hw->nvm.ops.release = kevra_stop_nvm;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_VZ101");
    hw->phy.type = kevra_phy_none;
    return KEVRA_SUCCESS;
}

void KevraInstallOldFamilyMac(kevra_hw* hw) {
    // kevra_init_hw_VZ101 zeroes this many multicast table registers and hands the entry count
    // below to the receive address set-up, so both must match the tables of the part.
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    kevra_mac_operations& ops = hw->mac.ops;
    ops.set_lan_id = kevra_set_lan_id_multi_port_pci;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    ops.write_vfta = kevra_write_vfta_generic;
    ops.clear_vfta = kevra_clear_vfta_generic;
}

void KevraInstallOldFamilyMicrowire(kevra_hw* hw) {
    kevra_nvm_info& nvm = hw->nvm;
    nvm.type = kevra_nvm_eeprom_microwire;
    nvm.opcode_bits = kMicrowireOpcodeBits;
    nvm.delay_usec = kMicrowireDelayUs;
    nvm.ops.read = kevra_read_nvm_microwire;
    nvm.ops.write = kevra_write_nvm_microwire;
    nvm.ops.update = kevra_update_nvm_checksum_generic;
    nvm.ops.validate = kevra_validate_nvm_checksum_generic;
}

// ---- MAC address, bus, receive addresses, LEDs --------------------------------------------------------

INT32 KevraReadMacAddrFromNvm(kevra_hw* hw, const char* routine, bool flip_on_lan1) {
    kevra_mac_info& mac = hw->mac;
    for (UINT16 word = 0; word < 3; ++word) {
        UINT16 value = 0;
        // A missing read operation is treated like a failed read: it is reported and ends the
        // loop.
        const INT32 status = hw->nvm.ops.read != nullptr ? hw->nvm.ops.read(hw, word, 1, &value) : KEVRA_ERR_NVM;
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Read Error\n", routine);
            return status;
        }
        // A word 0x1100 gives the bytes 0x00 and 0x11.
        mac.perm_addr[2 * word] = static_cast<UINT8>(value);
        mac.perm_addr[2 * word + 1] = static_cast<UINT8>(value >> 8);
    }
    // Changes only the copy in memory, not the NVM, and comes before the copy below so that both
    // addresses agree.
    if (flip_on_lan1 && hw->bus.func == 1) mac.perm_addr[5] ^= 1;
    // Reached only after all three words were read, so a failed read leaves addr as it was.
    std::copy_n(mac.perm_addr, sizeof(mac.perm_addr), mac.addr);
    return KEVRA_SUCCESS;
}

INT32 kevra_read_mac_addr_VZ101(kevra_hw* hw) {
    constexpr char kName[] = "kevra_read_mac_addr_VZ101";
    KevraTraceEntry(kName);
    return KevraReadMacAddrFromNvm(hw, kName, false);
}

INT32 kevra_get_bus_info_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_VZ101");
    // Nothing is read from the device: the type is fixed, and speed and width are reported as
    // unknown.
    hw->bus.type = kevra_bus_type_pci;
    hw->bus.speed = kevra_bus_speed_unknown;
    hw->bus.width = kevra_bus_width_unknown;
    return KEVRA_SUCCESS;
}

// Every slot follows the first one, 8 bytes apart, and the part needs no flush between the two halves.
void kevra_rar_set_VZ101(kevra_hw* hw, UINT8* addr, UINT32 index) {
    KevraTraceEntry("kevra_rar_set_VZ101");
    // For 00:11:22:33:44:55 the low half is 0x33221100, and the high half is 0x5544, or 0x80005544
    // once the valid bit is added.
    const UINT32 low = UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
    UINT32 high = UINT32{addr[4]} | UINT32{addr[5]} << 8;
    // An all-zero address leaves the valid bit clear, so writing zeros switches a slot off.
    if (low != 0 || high != 0) high |= kRarValid;
    // Slot 2 starts at 0x5400 + 16 = 0x5410. The index is used as given and has to stay below
    // rar_entry_count.
    const UINT32 slot = kRarBase + 8 * index;
    kevra_write_reg(hw, slot, low);
    kevra_write_reg(hw, slot + 4, high);
}

// The pin drives the LED the other way round from the later fiber parts.
INT32 kevra_led_on_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_VZ101");
    // Sets the level bit and the direction bit together, so the pin is driven high.
    KevraUpdateReg(hw, kCtrl, 0, kCtrlSwdpin0 | kCtrlSwdpio0);
    return KEVRA_SUCCESS;
}

INT32 kevra_led_off_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_VZ101");
    // Clears the level but keeps the direction bit set, so the pin is driven low and not left
    // floating.
    KevraUpdateReg(hw, kCtrl, kCtrlSwdpin0, kCtrlSwdpio0);
    return KEVRA_SUCCESS;
}

// ---- link, initialisation, reset, counters ---------------------------------------------------------------

// The part cannot send pause frames: only receive pause, or none when it reports transmits early.
INT32 kevra_setup_link_VZ101(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_link_VZ101";
    KevraTraceEntry(kName);
    INT32 status = kevra_set_default_fc_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    kevra_fc_info& fc = hw->fc;
    // The mode is a set of bits: one that asks for both directions keeps the receive half.
    fc.requested_mode = static_cast<kevra_fc_mode>(fc.requested_mode & ~kevra_fc_tx_pause);
    // Has to follow the masking, since it overrides whatever is left of the request.
    if (hw->mac.report_tx_early) fc.requested_mode = kevra_fc_none;
    // Stored before the physical set-up runs, so that the set-up finds the mode already cut down
    // to what the part can do.
    fc.current_mode = fc.requested_mode;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: After fix-ups FlowControl is now = %x\n", kName,
                         static_cast<unsigned>(fc.current_mode));
    // A missing operation is skipped, while a failing one returns before any flow control register
    // is written.
    if (hw->mac.ops.setup_physical_interface != nullptr) {
        status = hw->mac.ops.setup_physical_interface(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    KevraReport("%s: Initializing Flow Control address, type and timer regs\n", kName);
    kevra_write_reg(hw, kFcal, kFlowControlAddressLow);
    kevra_write_reg(hw, kFcah, kFlowControlAddressHigh);
    kevra_write_reg(hw, kFct, kFlowControlType);
    kevra_write_reg(hw, kFcttv, fc.pause_time);
    return kevra_set_fc_watermarks_generic(hw);
}

// Revision 2 must not have MWI on, nor the receiver running, while its addresses are programmed.
INT32 kevra_init_hw_VZ101(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ101";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    kevra_write_reg(hw, kVet, 0);
    if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);
    if (HasMwiErratum(hw)) {
        KevraReport("%s: Disabling MWI on VZ101 rev 2.0\n", kName);
        kevra_pci_clear_mwi(hw);
        // The receiver is held in reset from here until the register is written with 0 after the
        // addresses. The flush pushes the posted write out to the device, so that the delay is
        // counted from its arrival.
        kevra_write_reg(hw, kRctl, kRctlReset);
        kevra_write_flush(hw);
        ToviDelayMilliseconds(kReceiverResetMs);
    }
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    // Undoes the steps above in reverse order: the receiver leaves reset first, and only then may
    // MWI come back.
    if (HasMwiErratum(hw)) {
        kevra_write_reg(hw, kRctl, 0);
        kevra_write_flush(hw);
        ToviDelayMilliseconds(kReceiverRestartMs);
        RestoreMwi(hw);
    }
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);
    if (hw->dev_spec._VZ101.dma_fairness) KevraUpdateReg(hw, kCtrl, 0, kCtrlDmaFairness);
    // The status is kept until the end, so the counters are cleared even when the link set-up
    // fails.
    const INT32 status = kevra_setup_link_VZ101(hw);
    kevra_clear_hw_cntrs_VZ101(hw);
    return status;
}

INT32 kevra_reset_hw_VZ101(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ101";
    KevraTraceEntry(kName);
    if (HasMwiErratum(hw)) {
        KevraReport("%s: Disabling MWI on VZ101 rev 2\n", kName);
        kevra_pci_clear_mwi(hw);
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts, receiver and transmitter are stopped first, and the flush and the delay let
    // running transfers end before the reset cuts them off.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kRctl, 0);
    kevra_write_reg(hw, kTctl, kTctlQuiesced);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kQuiesceMs);

    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    KevraReport("%s: Issuing a global reset to VZ101/VZ102 MAC\n", kName);
    // The other control bits are written back as read, with only the reset bit added.
    kevra_write_reg(hw, kCtrl, ctrl | kCtrlReset);
    // The reload operation is optional, but the delay after it applies in both cases, as the reset
    // itself needs time too.
    if (hw->nvm.ops.reload != nullptr) hw->nvm.ops.reload(hw);
    ToviDelayMilliseconds(kReloadSettleMs);

    // The reset returns registers to their defaults, so the interrupts are masked a second time;
    // the read that follows drops causes still pending.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kIcr);
    // Pairs with the clear at the start and must wait until the reset is over.
    if (HasMwiErratum(hw)) RestoreMwi(hw);
    return KEVRA_SUCCESS;
}

void kevra_clear_hw_cntrs_VZ101(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ101");
    KevraClearFamilyCounters(hw, 12);
}
