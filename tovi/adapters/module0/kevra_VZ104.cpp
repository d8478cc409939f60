// The VZ104 family: set-up, the MAC address, reset, initialisation, copper and fiber/serdes link, the PHY
// power-down and counters.
#include "tovi/adapters/module0/kevra_VZ104.h"

#include <algorithm>

#include "tovi/adapters/module0/kevra_VZ101.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// Fills the hardware record's operation tables for the VZ104 family and supplies the routines
// those tables point to. The hooks installed first run the MAC, NVM and PHY set-up; reset,
// initialisation and link routines then work through the filled slots, so the PHY set-up has to
// come before a link routine that touches the PHY. The device ID chooses copper, fiber or serdes,
// and the MAC type chooses between the early and the third revisions, which differ in their reset
// path and in extra PHY steps. Errors travel back as status codes, mostly from the first step that
// fails, while initialisation carries on past a failed link and returns that status at the end.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlDuplicate = 0x0004;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kVet = 0x0038;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTxdctl = 0x3828;
constexpr UINT32 kManc = 0x5820;

constexpr UINT32 kCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kCtrlForceSpeed = 1u << 11;
constexpr UINT32 kCtrlForceDuplex = 1u << 12;
constexpr UINT32 kCtrlReset = 1u << 26;
constexpr UINT32 kEecdLargeMicrowire = 1u << 9;
constexpr UINT32 kCtrlExtBit17 = 1u << 17;
constexpr UINT32 kTctlQuiesced = 0x8;
// A six-bit field at bits 16 to 21. It is cleared as a whole before the threshold of 1 goes in, as
// an old value such as 2 would otherwise combine with it to 3.
constexpr UINT32 kTxdctlWriteBackThreshold = 0x3Fu << 16;
constexpr UINT32 kTxdctlThresholdOne = 1u << 16;
constexpr UINT32 kTxdctlFullWriteBack = 1u << 24;
constexpr UINT32 kMancSmbus = 1u << 0;
constexpr UINT32 kMancArp = 1u << 13;

constexpr UINT32 kQuiesceMs = 10;
constexpr UINT32 kResetSettleMs = 5;

constexpr UINT32 kPhyAddress = 1;
constexpr UINT16 kPhyAutonegMask = 0x2F;
constexpr UINT32 kPhyResetDelayUs = 10000;

// M88 registers: the specific control, the extended control with the serdes amplitude, and the debug window.
constexpr UINT32 kM88SpecificCtrl = 0x10;
constexpr UINT16 kM88SpecificCtrlBit3 = 1u << 3;
constexpr UINT32 kM88ExtCtrl = 0x1A;
// Debug registers are reached in two steps: the number goes to 0x1D, and 0x1E then reads or writes
// the register selected. An access to 0x1E therefore depends on the last write to 0x1D.
constexpr UINT32 kM88DebugAddress = 0x1D;
constexpr UINT32 kM88DebugData = 0x1E;
constexpr UINT16 kM88PhyModeAddress = 0x000B;
constexpr UINT16 kM88PhyModeValue = 0x8104;
constexpr UINT16 kM88VcoFirstPage = 5;
constexpr UINT16 kM88VcoFirstClear = 1u << 8;
constexpr UINT16 kM88VcoSecondPage = 4;
constexpr UINT16 kM88VcoSecondSet = 1u << 11;

constexpr UINT16 kNvmSerdesAmplitude = 0x0006;
constexpr UINT16 kNvmPhyMode = 0x0007;
// Both readers of these words take 0xFFFF as no setting and leave the PHY as it is.
constexpr UINT16 kNvmReservedWord = 0xFFFF;
constexpr UINT16 kNvmPhyClassA = 0x8000;
constexpr UINT16 kSerdesAmplitudeMask = 0x000F;

// Searches the list from the start; the length is part of the array's type, so lists of different
// sizes share this one helper.
template <size_t N>
bool Lists(const std::array<UINT16, N>& ids, UINT16 id) {
    return std::ranges::find(ids, id) != ids.end();
}

// Decides the reset path and the extra PHY steps. The early revisions are whatever is not named
// here, so a new MAC type falls on the early side by default.
bool IsThirdRevision(const kevra_hw* hw) {
    return hw->mac.type == kevra_VZ105_rev_3 || hw->mac.type == kevra_VZ106_rev_3;
}

// An empty read slot becomes KEVRA_ERR_NVM instead of a call through null. The word is not written
// in that case, so callers look at the status first.
INT32 ReadWord(kevra_hw* hw, UINT16 offset, UINT16* word) {
    if (hw->nvm.ops.read == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.read(hw, offset, 1, word);
}

// Reads, changes and writes back one PHY register. Clearing comes before setting, so a bit named
// in both masks ends up set; bits in neither keep their value. A failed read returns before the
// write, which would otherwise store a made-up value. Both accessor slots have to be filled.
INT32 ChangePhy(kevra_hw* hw, UINT32 offset, UINT16 clear, UINT16 set) {
    UINT16 value = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, offset, static_cast<UINT16>((value & ~clear) | set));
}

void InstallMedia(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const UINT16 id = hw->device_id;
    if (Lists(FIBER_DEVICE_IDS_VZ104, id) || Lists(SERDES_DEVICE_IDS_VZ104, id)) {
        // Fiber is tested first, so an ID found in both lists would count as fiber. An ID in
        // neither list falls through to copper below.
        const bool fiber = Lists(FIBER_DEVICE_IDS_VZ104, id);
        hw->phy.media_type = fiber ? kevra_media_type_fiber : kevra_media_type_internal_serdes;
        ops.setup_physical_interface = kevra_setup_fiber_serdes_link_VZ104;
        ops.check_for_link = fiber ? kevra_check_for_fiber_link_generic : kevra_check_for_serdes_link_generic;
        ops.get_link_up_info = kevra_get_speed_and_duplex_fiber_serdes_generic;
        return;
    }
    hw->phy.media_type = kevra_media_type_copper;
    ops.setup_physical_interface = kevra_setup_copper_link_VZ104;
    ops.check_for_link = kevra_check_for_copper_link_generic;
    ops.get_link_up_info = kevra_get_speed_and_duplex_copper_generic;
}

// A PHY-class-A word asks for the PHY's class A drive through its debug window.
INT32 SetPhyMode(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_phy_mode_VZ104");
    // Applies to kevra_VZ105_rev_3 alone, which is narrower than the third-revision test used
    // elsewhere.
    if (hw->mac.type != kevra_VZ105_rev_3) return KEVRA_SUCCESS;
    UINT16 word = 0;
    const INT32 status = ReadWord(hw, kNvmPhyMode, &word);
    if (status != KEVRA_SUCCESS) return status;
    // The reserved value needs its own test because 0xFFFF also has bit 15 set and would pass for
    // class A. A word of 0x8000 goes on to the writes, and 0x7FFF stops here.
    if (word == kNvmReservedWord || (word & kNvmPhyClassA) == 0) return KEVRA_SUCCESS;
    // The address has to be written before the data. If it fails, the || skips the second write,
    // so the value cannot land in whatever debug register was selected before.
    if (hw->phy.ops.write_reg(hw, kM88DebugAddress, kM88PhyModeAddress) != KEVRA_SUCCESS ||
        hw->phy.ops.write_reg(hw, kM88DebugData, kM88PhyModeValue) != KEVRA_SUCCESS) {
        return KEVRA_ERR_PHY;
    }
    hw->phy.reset_disable = FALSE;
    return KEVRA_SUCCESS;
}

INT32 AdjustSerdesAmplitude(kevra_hw* hw) {
    KevraTraceEntry("kevra_adjust_serdes_amplitude_VZ104");
    UINT16 word = 0;
    const INT32 status = ReadWord(hw, kNvmSerdesAmplitude, &word);
    // One return serves two cases: a read error is passed on, and for the reserved word the status
    // is still success, so the amplitude is left alone without an error.
    if (status != KEVRA_SUCCESS || word == kNvmReservedWord) return status;
    // Just the low four bits are used, so a word of 0x1237 writes 0x0007. The register is written
    // whole and not merged with its old content.
    return hw->phy.ops.write_reg(hw, kM88ExtCtrl, static_cast<UINT16>(word & kSerdesAmplitudeMask));
}

// Two debug registers of the PHY, each reached through 0x1D and 0x1E; the debug address in use is put back.
INT32 SetVcoSpeed(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_vco_speed_VZ104");
    kevra_phy_operations& ops = hw->phy.ops;
    UINT16 kept = 0;
    // The selected address is saved before the first change, since the steps below overwrite it
    // twice.
    INT32 status = ops.read_reg(hw, kM88DebugAddress, &kept);
    if (status != KEVRA_SUCCESS) return status;
    status = ops.write_reg(hw, kM88DebugAddress, kM88VcoFirstPage);
    if (status != KEVRA_SUCCESS) return status;
    // Works on the register selected just above: bit 8 goes off in debug register 5, then bit 11
    // goes on in debug register 4. Swapping a selection with its change would alter the wrong
    // register.
    status = ChangePhy(hw, kM88DebugData, kM88VcoFirstClear, 0);
    if (status != KEVRA_SUCCESS) return status;
    status = ops.write_reg(hw, kM88DebugAddress, kM88VcoSecondPage);
    if (status != KEVRA_SUCCESS) return status;
    status = ChangePhy(hw, kM88DebugData, 0, kM88VcoSecondSet);
    if (status != KEVRA_SUCCESS) return status;
    return ops.write_reg(hw, kM88DebugAddress, kept);
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ104(kevra_hw* hw) {
    // Installs the three hooks and nothing else; no register is touched until a caller runs them.
    KevraTraceEntry("kevra_init_function_pointers_VZ104");
    hw->mac.ops.init_params = kevra_init_mac_params_VZ104;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ104;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ104;
}

INT32 kevra_init_mac_params_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ104");
    InstallMedia(hw);
    // The shared slots go in before the family's own, so the assignments below have the last word
    // wherever both name the same slot.
    KevraInstallOldFamilyMac(hw);
    kevra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = kevra_get_bus_info_pci_generic;
    ops.reset_hw = kevra_reset_hw_VZ104;
    ops.init_hw = kevra_init_hw_VZ104;
    ops.setup_link = kevra_setup_link_generic;
    ops.read_mac_addr = kevra_read_mac_addr_VZ104;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.setup_led = kevra_setup_led_generic;
    ops.cleanup_led = kevra_cleanup_led_generic;
    ops.led_on = kevra_led_on_generic;
    ops.led_off = kevra_led_off_generic;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ104;
    return KEVRA_SUCCESS;
}

// EECD bit 9 tells the large part from the small one unless the override names the size.
INT32 kevra_init_nvm_params_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ104");
    KevraInstallOldFamilyMicrowire(hw);
    kevra_nvm_info& nvm = hw->nvm;
    bool large = false;
    // An override settles the size without reading EECD. Without one, bit 9 decides.
    if (nvm.override == kevra_nvm_override_microwire_large) {
        large = true;
    } else if (nvm.override != kevra_nvm_override_microwire_small) {
        large = (kevra_read_reg(hw, kEecd) & kEecdLargeMicrowire) != 0;
    }
    // Size and address width belong together: 8 address bits reach 256 words and 6 reach 64.
    nvm.word_size = large ? 256 : 64;
    nvm.address_bits = large ? 8 : 6;
    nvm.ops.acquire = kevra_acquire_nvm_generic;
    nvm.ops.release = kevra_release_nvm_generic;
    nvm.ops.valid_led_default = kevra_valid_led_default_generic;
    return KEVRA_SUCCESS;
}

// Every port of the family, fiber and serdes ones too, carries the one M88 part.
INT32 kevra_init_phy_params_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_VZ104");
    kevra_phy_info& phy = hw->phy;
    phy.type = kevra_phy_m88;
    phy.addr = kPhyAddress;
    phy.autoneg_mask = kPhyAutonegMask;
    phy.reset_delay_us = kPhyResetDelayUs;
    kevra_phy_operations& ops = phy.ops;
    ops.check_polarity = kevra_check_polarity_m88;
    ops.commit = kevra_phy_sw_reset_generic;
    ops.force_speed_duplex = kevra_phy_force_speed_duplex_m88;
    ops.get_cable_length = kevra_get_cable_length_m88;
    ops.get_cfg_done = kevra_get_cfg_done_generic;
    ops.get_info = kevra_get_phy_info_m88;
    ops.read_reg = kevra_read_phy_reg_m88;
    ops.reset = kevra_phy_hw_reset_generic;
    ops.write_reg = kevra_write_phy_reg_m88;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_VZ104;

    // The accessors and the address are in place before the identifier is asked for, as the query
    // goes to the PHY. A failure returns here with the slots already filled.
    const INT32 status = kevra_get_phy_id(hw);
    if (status != KEVRA_SUCCESS) return status;
    // This range test relies on the order of the MAC type values, with the whole family lying
    // between the two ends. A type added outside them is refused with KEVRA_ERR_PHY even when the
    // PHY matches.
    const bool family = hw->mac.type >= kevra_VZ104 && hw->mac.type <= kevra_VZ106_rev_3;
    return family && phy.id == PHYID_M88_1 ? KEVRA_SUCCESS : KEVRA_ERR_PHY;
}

// ---- MAC address, reset, initialisation -----------------------------------------------------------------

INT32 kevra_read_mac_addr_VZ104(kevra_hw* hw) {
    constexpr char kName[] = "kevra_read_mac_addr_VZ104";
    KevraTraceEntry(kName);
    return KevraReadMacAddrFromNvm(hw, kName, true);
}

// The first revisions take the reset only through the I/O window; the third ones through the duplicate of device
// control. Without an I/O BAR the first revisions cannot be reset at all: refused before anything is touched.
INT32 kevra_reset_hw_VZ104(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ104";
    KevraTraceEntry(kName);
    if (!IsThirdRevision(hw) && hw->io_base == 0) return KEVRA_ERR_CONFIG;
    KevraReport("%s: Masking off all interrupts\n", kName);
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kRctl, 0);
    kevra_write_reg(hw, kTctl, kTctlQuiesced);
    // The flush pushes the three writes out to the device, so the 10 ms wait starts once they have
    // arrived and traffic under way can drain before the reset.
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kQuiesceMs);

    // Read before the reset so that its bits are kept when bit 26 is added: 0x00000041 would go
    // out as 0x04000041.
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    KevraReport("%s: Issuing a global reset to VZ104/VZ105/VZ106 MAC\n", kName);
    if (IsThirdRevision(hw)) {
        kevra_write_reg(hw, kCtrlDuplicate, ctrl | kCtrlReset);
    } else {
        _ToviKEVRAWriteMacRegPortIo(hw->back, kCtrl, ctrl | kCtrlReset);
    }
    // The device gets 5 ms to come back before it is touched again; an earlier access would meet a
    // MAC still in reset.
    ToviDelayMilliseconds(kResetSettleMs);

    // ARP offload would answer for the host on management-enabled boards.
    KevraUpdateReg(hw, kManc, kMancArp, 0);
    // Interrupts are masked again because the reset lies between this and the first masking. The
    // cause register is then read for its effect, and the value is dropped.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kIcr);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_VZ104(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ104";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    // A failing LED set-up is reported and then ignored, as the port can work without it. An empty
    // slot is simply skipped.
    if (mac.ops.id_led_init != nullptr && mac.ops.id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    KevraReport("%s: Initializing the IEEE VLAN\n", kName);
    // Compares the MAC type by its order, so kevra_VZ105 and the types before it get the write and
    // later ones do not.
    if (mac.type <= kevra_VZ105) kevra_write_reg(hw, kVet, 0);
    if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);

    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) {
        kevra_write_reg(hw, KevraMta(i), 0);
        // A flush after each entry makes the writes reach the device one at a time and in order.
        kevra_write_flush(hw);
    }
    if (mac.type < kevra_VZ105_rev_3) kevra_pcix_mmrbc_workaround_generic(hw);

    // The link status is kept and not acted on, so the transmit settings and the counters below
    // are done even when the link fails. An empty slot counts as success.
    const INT32 status = mac.ops.setup_link != nullptr ? mac.ops.setup_link(hw) : KEVRA_SUCCESS;
    // Clears bits 16 to 21, then sets bits 16 and 24, which adds 0x01010000 and leaves the rest of
    // the register as it was.
    KevraUpdateReg(hw, kTxdctl, kTxdctlWriteBackThreshold, kTxdctlThresholdOne | kTxdctlFullWriteBack);
    // Comes after the link attempt, so that anything counted during it is dropped as well.
    kevra_clear_hw_cntrs_VZ104(hw);
    if (Lists(CTRL_EXT_BIT_17_DEVICE_IDS_VZ104, hw->device_id)) KevraUpdateReg(hw, kCtrlExt, 0, kCtrlExtBit17);
    return status;
}

// ---- link, PHY power, counters --------------------------------------------------------------------------

INT32 kevra_setup_copper_link_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_VZ104");
    // Turns off forced speed and duplex, 0x1800 together, and sets link up, 0x0040, in one update
    // so that the MAC follows what the PHY negotiates.
    KevraUpdateReg(hw, kCtrl, kCtrlForceSpeed | kCtrlForceDuplex, kCtrlSetLinkUp);
    INT32 status = SetPhyMode(hw);
    if (status != KEVRA_SUCCESS) return status;
    // The third revisions need bit 3 of the PHY's control register before the common M88 set-up
    // runs. A failure in this or an earlier step ends the routine before the link is started.
    if (IsThirdRevision(hw)) {
        status = ChangePhy(hw, kM88SpecificCtrl, 0, kM88SpecificCtrlBit3);
        if (status != KEVRA_SUCCESS) return status;
    }
    status = kevra_copper_link_setup_m88(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_setup_fiber_serdes_link_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_fiber_serdes_link_VZ104");
    // Third revisions adjust the PHY first: the amplitude for internal serdes alone, the VCO for
    // fiber as well. This uses the PHY accessors, which is why the PHY set-up fills them for ports
    // without copper too. Early revisions go straight to the generic link.
    if (IsThirdRevision(hw)) {
        INT32 status = KEVRA_SUCCESS;
        if (hw->phy.media_type == kevra_media_type_internal_serdes) {
            status = AdjustSerdesAmplitude(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
        status = SetVcoSpeed(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    return kevra_setup_fiber_serdes_link_generic(hw);
}

// The management controller talks through the PHY while it owns the SMBus.
void kevra_power_down_phy_copper_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_VZ104");
    // With bit 0 of MANC set the PHY stays powered and the caller is not told, since the function
    // returns nothing.
    if ((kevra_read_reg(hw, kManc) & kMancSmbus) != 0) return;
    kevra_power_down_phy_copper(hw);
}

// Initialisation calls this directly and not through the slot, so putting another function into
// the slot does not change what initialisation clears.
void kevra_clear_hw_cntrs_VZ104(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ104");
    KevraClearFamilyCounters(hw, 21);
}
