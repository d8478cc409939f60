// (temporary split of kevra_vth8lan.cpp) The family hook, MAC init-params, reset, initialisation, bus information,
// statistics, the receive-address writes and the LEDs.
#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kVthMacCtrl = 0x0000;
constexpr UINT32 kVthMacCtrlExt = 0x0018;
constexpr UINT32 kVthMacReg003C = 0x003C;
constexpr UINT32 kVthMacIcr = 0x00C0;
constexpr UINT32 kVthMacImc = 0x00D8;
constexpr UINT32 kVthMacRctl = 0x0100;
constexpr UINT32 kVthMacTctl = 0x0400;
constexpr UINT32 kVthMacLedctl = 0x0E00;
constexpr UINT32 kVthMacPba = 0x1000;
constexpr UINT32 kVthMacReg1008 = 0x1008;
constexpr UINT32 kVthMacReg100C = 0x100C;
constexpr UINT32 kVthMacReg3004 = 0x3004;
constexpr UINT32 kVthMacTxdctl0 = 0x3828;
constexpr UINT32 kVthMacTxdctl1 = 0x3928;
constexpr UINT32 kVthMacReg3840 = 0x3840;
constexpr UINT32 kVthMacReg3940 = 0x3940;
constexpr UINT32 kVthMacReg5008 = 0x5008;
constexpr UINT32 kVthMacFwsm = 0x5B54;
constexpr UINT32 kVthMacReg5F50 = 0x5F50;

constexpr UINT32 kVthMacCtrlReg19 = 1u << 19;
constexpr UINT32 kVthMacCtrlDeviceReset = 1u << 26;
constexpr UINT32 kVthMacCtrlPhyReset = 1u << 31;
constexpr UINT32 kVthMacStatusLinkUp = 1u << 1;
constexpr UINT32 kVthMacStatusReg31 = 1u << 31;
constexpr UINT32 kVthMacCtrlExtInitVqt = (1u << 22) | (1u << 20);
constexpr UINT32 kVthMacCtrlExtInit = 1u << 22;
constexpr UINT32 kVthMacCtrlExtReg17 = 1u << 17;
// Clears bits 27 and 26 and keeps the rest. With the next constant ORed in, 0xFFFFFFFF would
// become 0xFBFFFFFF.
constexpr UINT32 kVthMacReg003CKeep = 0xF3FFFFFF;
constexpr UINT32 kVthMacReg003CAfterReset = 0x08000000;  // bits 27-26 := 01b
constexpr UINT32 kVthMacTctlReg28 = 1u << 28;
constexpr UINT32 kVthMacTxdctlInit = 1u << 22;
// Opens bits 0-5, 16-21 and 24 for the thresholds below. Bit 22, which VthMacInitHwBits sets
// earlier, lies in the kept part and must stay there.
constexpr UINT32 kVthMacTxdctlKeep = 0xFEC0FFC0;
constexpr UINT32 kVthMacTxdctlThresholds = 0x0101001F;
constexpr UINT32 kVthMacReg3940Reg28 = 1u << 28;
constexpr UINT32 kVthMacReg3940Init = 0x45000000;
constexpr UINT32 kVthMacReg100CReg16 = 1u << 16;
constexpr UINT32 kVthMacReg3004Set = 0x00050000;
constexpr UINT32 kVthMacReg5F50Reset = 0x65656565;
constexpr UINT32 kVthMacFwsmValid = 1u << 15;
constexpr UINT32 kVthMacFwsmLockShift = 7;
constexpr UINT32 kVthMacFwsmLockMask = 0x7;
constexpr UINT32 kVthMacFwsmLockAll = 1;
constexpr UINT32 kVthMacRarValid = 1u << 31;

constexpr UINT16 kVthMacNvmK1Word = 0x1B;
constexpr UINT16 kVthMacNvmK1Enable = 1u << 0;

constexpr UINT32 kVthMacQuiesceMs = 10;
constexpr UINT32 kVthMacResetMs = 20;

constexpr UINT32 kVthMacOxuLedControl = 27;
constexpr UINT16 kVthMacOxuLedOn = 0x0027;
constexpr UINT16 kVthMacOxuLedOff = 0x0026;
constexpr UINT16 kVthMacOxuLedDefault = 0;

// The register number takes the low five bits, so it must stay below 32 or it would spill into the
// page. Page 768, register 30 gives 0x601E.
constexpr UINT32 VthMacPhyOffset(UINT32 page, UINT32 reg) {
    return page << 5 | reg;
}
constexpr UINT32 kVthMacPhyLedConfig = VthMacPhyOffset(768, 30);
constexpr UINT32 kVthMacPhyReg769_17 = VthMacPhyOffset(769, 17);
constexpr UINT16 kVthMacPhyReg769_17Bit4 = 1u << 4;
constexpr UINT32 kVthMacStatisticsPage = 778;

// SHRA n - 1 of VQT2, from index 1.
constexpr UINT32 VthMacShraLow(UINT32 index) {
    // An entry is eight bytes, low half first and high half at +4. Index 1 gives 0x5438, and index
    // 4, the last one for VQT2, gives 0x5450.
    return 0x05430 + 8 * index;
}

// The family's registers read to clear after the generic set.
constexpr std::array<UINT32, 11> kVthMacCounters = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                                    0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124};
// The statistics registers of page 778 (22 is not one).
constexpr std::array<UINT32, 14> kVthMacPhyCounters = {16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30};

// The VQT PHYs' LED configuration: three five-bit fields, mode in bits 0-2, bit 3 inverts.
constexpr UINT32 kVthMacLedFieldBits = 5;
constexpr UINT32 kVthMacLedFieldMask = 0x1F;
constexpr UINT32 kVthMacLedModeMask = 0x7;
constexpr UINT32 kVthMacLedModeLinkUp = 0x2;
constexpr UINT32 kVthMacLedInvert = 0x8;
// Three fields of five bits take 15 bits, which is what fits in the 16-bit PHY register.
constexpr UINT32 kVthMacLedPhyFields = 3;
// The NVM word has one more field than the PHY register. The fourth lands at bits 15-19 of the
// 32-bit image and is mostly cut off when the image is narrowed for the PHY.
constexpr UINT32 kVthMacLedWordFields = 4;
// What each 4-bit value of the NVM's ID LED word puts into a field of the off and on images (0: nothing).
constexpr std::array<UINT32, 16> kVthMacIdLedOff = {0, 0, 0, 0, 0x2, 0x2, 0x2, 0xA, 0xA, 0xA, 0, 0, 0, 0, 0, 0};
constexpr std::array<UINT32, 16> kVthMacIdLedOn = {0, 0, 0x2, 0xA, 0, 0x2, 0xA, 0, 0x2, 0xA, 0, 0, 0, 0, 0, 0};

// Chooses the LED routines, the CTRL_EXT bits and the revision read. A new type of this family has
// to be added here as well as in the switch of kevra_init_function_pointers_vth8lan.
bool VthMacIsVqt(const kevra_hw* hw) {
    return hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo;
}

// This goes by the PHY, not by the MAC type: with another PHY, clearing the counters stops after
// the MAC registers.
bool VthMacHasStatisticsPage(const kevra_hw* hw) {
    switch (hw->phy.type) {
        case kevra_phy_VZ134:
        case kevra_phy_VZ133:
        case kevra_phy_VZ135:
        case kevra_phy_vz131:
            return true;
        default:
            return false;
    }
}

// A plain read followed by a write, with no lock of its own. Bits outside the mask go back as they
// were read.
void VthMacSetBits(kevra_hw* hw, UINT32 reg, UINT32 bits) {
    kevra_write_reg(hw, reg, kevra_read_reg(hw, reg) | bits);
}

// The value is not masked, so it must fit in five bits or it would reach the next field. Field 1
// with 0xA clears bits 5-9 and puts 0x140 there.
void VthMacPutLedField(UINT32& image, UINT32 field, UINT32 value) {
    const UINT32 shift = kVthMacLedFieldBits * field;
    image = (image & ~(kVthMacLedFieldMask << shift)) | value << shift;
}

// With the link down a field in link-up mode would light the opposite way: turn it round.
INT32 VthMacWriteLedImage(kevra_hw* hw, UINT32 image) {
    UINT16 data = static_cast<UINT16>(image);
    // With the link up the image goes out unchanged, so the adjustment reflects the link at the
    // moment of the call and does not follow later changes.
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kVthMacStatusLinkUp) == 0) {
        for (UINT32 field = 0; field < kVthMacLedPhyFields; ++field) {
            const UINT32 shift = kVthMacLedFieldBits * field;
            // Bit 3 is left out of the comparison, so fields already inverted match too: 0x2
            // becomes 0xA and 0xA becomes 0x2. A field in another mode is not touched.
            if (((data >> shift) & kVthMacLedModeMask) == kVthMacLedModeLinkUp) {
                data = static_cast<UINT16>(data ^ kVthMacLedInvert << shift);
            }
        }
    }
    return kevra_write_phy_reg(hw, kVthMacPhyLedConfig, data);
}

// The VTH types: the OXU PHY drives its LEDs itself, the others take the MAC's image.
INT32 VthMacVthLed(kevra_hw* hw, UINT16 oxu_value, UINT32 image) {
    // Returns the result of the PHY write and leaves LEDCTL alone; the MAC path below has no
    // failure to report.
    if (hw->phy.type == kevra_phy_oxu) return kevra_write_phy_reg(hw, kVthMacOxuLedControl, oxu_value);
    kevra_write_reg(hw, kVthMacLedctl, image);
    return KEVRA_SUCCESS;
}

// One shared entry under the software flag; true when both registers read back as written.
bool VthMacWriteSharedRar(kevra_hw* hw, UINT32 low_reg, UINT32 low, UINT32 high, bool& attempted) {
    // Cleared before anything can fail, so that the caller can tell a flag that was not obtained
    // from a write that did not stick.
    attempted = false;
    if (kevra_acquire_swflag_vth8lan(hw) != KEVRA_SUCCESS) return false;
    attempted = true;
    kevra_write_reg(hw, low_reg, low);
    // The high half carries the valid bit, so the low half is pushed out first.
    kevra_write_flush(hw);
    kevra_write_reg(hw, low_reg + 4, high);
    kevra_write_flush(hw);
    kevra_release_swflag_vth8lan(hw);
    // Reading back is how a refused write is noticed, since the register writes themselves return
    // no status.
    return kevra_read_reg(hw, low_reg) == low && kevra_read_reg(hw, low_reg + 4) == high;
}

// The register values of an address, valid unless all zero; entry 0, software's alone, is written at once (true).
bool VthMacRarEntryZero(kevra_hw* hw, const UINT8* addr, UINT32 index, UINT32& low, UINT32& high) {
    // Byte 0 goes lowest. Bytes 1, 2, 3, 4, 5, 6 give low 0x04030201 and high 0x0605, which
    // becomes 0x80000605 with the valid bit.
    low = UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
    high = UINT32{addr[4]} | UINT32{addr[5]} << 8;
    // An all-zero address stays without the valid bit, so writing one disables the entry.
    if (low != 0 || high != 0) high |= kVthMacRarValid;
    // For other entries the halves are handed back through the references and the caller does the
    // write under its own rules.
    if (index != 0) return false;
    // Entry 0 needs neither the software flag nor a read-back, unlike the shared entries in
    // VthMacWriteSharedRar.
    kevra_write_reg(hw, KevraRarLow(0), low);
    kevra_write_flush(hw);
    kevra_write_reg(hw, KevraRarHigh(0), high);
    kevra_write_flush(hw);
    return true;
}

void VthMacReportRarFailed(const char* routine, UINT32 index) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Failed to write receive address at index %d\n", routine,
                         static_cast<int>(index));
}

// Sets register bits that depend on the MAC type, starting from the current values.
// kevra_init_hw_vth8lan runs it before any other step, unless disable_hw_init_bits is set.
void VthMacInitHwBits(kevra_hw* hw) {
    KevraTraceEntry("kevra_initialize_hw_bits_vth8lan");
    const bool vth8 = hw->mac.type == kevra_vth8lan;
    VthMacSetBits(hw, kVthMacCtrlExt, VthMacIsVqt(hw) ? kVthMacCtrlExtInitVqt : kVthMacCtrlExtInit);
    VthMacSetBits(hw, kVthMacTxdctl0, kVthMacTxdctlInit);
    VthMacSetBits(hw, kVthMacTxdctl1, kVthMacTxdctlInit);
    // The first type gets bits 28 and 29 in addition to the common 0x0D800000.
    VthMacSetBits(hw, kVthMacReg3840, vth8 ? 0x3D800000u : 0x0D800000u);

    UINT32 reg3940 = kevra_read_reg(hw, kVthMacReg3940);
    // Bit 28 of 0x3940 is made the opposite of bit 28 in TCTL, so TCTL has to hold its intended
    // value before this runs.
    if ((kevra_read_reg(hw, kVthMacTctl) & kVthMacTctlReg28) != 0) {
        reg3940 &= ~kVthMacReg3940Reg28;
    } else {
        reg3940 |= kVthMacReg3940Reg28;
    }
    // 0x45000000 is bits 30, 26 and 24, so this OR does not disturb the bit 28 just chosen.
    kevra_write_reg(hw, kVthMacReg3940, reg3940 | kVthMacReg3940Init);

    if (vth8) kevra_write_reg(hw, KEVRA_STATUS, kevra_read_reg(hw, KEVRA_STATUS) & ~kVthMacStatusReg31);
    VthMacSetBits(hw, kVthMacReg5008, vth8 ? 0x000300C0u : 0x000000C0u);
    if (hw->mac.type == kevra_vqt_kmo) {
        VthMacSetBits(hw, kVthMacReg100C, kVthMacReg100CReg16);
        VthMacSetBits(hw, kVthMacCtrl, kVthMacCtrlReg19);
    }
}

// Fills the MAC's function slots from mac.type, which must already be set. The choices are made by
// family first and then by single type for the receive-address and multicast routines.
void VthMacInstallTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const kevra_mac_type type = hw->mac.type;
    const bool vqt = VthMacIsVqt(hw);
    ops.get_bus_info = kevra_get_bus_info_vth8lan;
    ops.set_lan_id = kevra_set_lan_id_single_port;
    ops.reset_hw = kevra_reset_hw_vth8lan;
    ops.init_hw = kevra_init_hw_vth8lan;
    ops.setup_link = kevra_setup_link_vth8lan;
    ops.setup_physical_interface =
        type == kevra_vqt_kmo ? kevra_setup_copper_link_vqt_kmo : kevra_setup_copper_link_vth8lan;
    ops.check_for_link = kevra_check_for_copper_link_vth8lan;
    ops.get_link_up_info = kevra_get_link_up_info_vth8lan;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_vth8lan;
    // This branch does not assign blink_led, so for the VQT types that slot keeps what it held
    // before.
    if (vqt) {
        ops.check_mng_mode = kevra_check_mng_mode_vqtlan;
        ops.id_led_init = kevra_id_led_init_vqtlan;
        ops.setup_led = kevra_setup_led_vqtlan;
        ops.cleanup_led = kevra_cleanup_led_vqtlan;
        ops.led_on = kevra_led_on_vqtlan;
        ops.led_off = kevra_led_off_vqtlan;
    } else {
        ops.check_mng_mode = kevra_check_mng_mode_vth8lan;
        ops.id_led_init = kevra_id_led_init_generic;
        ops.blink_led = kevra_blink_led_generic;
        ops.setup_led = kevra_setup_led_generic;
        ops.cleanup_led = kevra_cleanup_led_vth8lan;
        ops.led_on = kevra_led_on_vth8lan;
        ops.led_off = kevra_led_off_vth8lan;
    }
    switch (type) {
        case kevra_vqt2lan:
            ops.rar_set = kevra_rar_set_vqt2lan;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_vqt2lan;
            break;
        case kevra_vqt_kmo:
            ops.rar_set = kevra_rar_set_vqt_kmo;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_vqt2lan;
            ops.set_obff_timer = kevra_set_obff_timer_vqt_kmo;
            break;
        // Takes in kevra_vqtlan as well as the VTH types: the shared-entry routines above serve
        // only the two later VQT types.
        default:
            ops.rar_set = kevra_rar_set_generic;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
            break;
    }
}

// The count includes entry 0, so VQT2's 5 means entry 0 and shared entries 1 to 4. The rar_set
// routines refuse an index at or beyond it, and kevra_init_hw_vth8lan passes it on when it sets up
// the receive addresses.
UINT16 VthMacRarCount(kevra_mac_type type) {
    switch (type) {
        case kevra_vth8lan:
            return 6;
        case kevra_vqt2lan:
            return 5;
        case kevra_vqt_kmo:
            return 12;
        default:
            return 7;
    }
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------------------

void kevra_init_function_pointers_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_vth8lan");
    switch (hw->mac.type) {
        case kevra_vth8lan:
        case kevra_vth9lan:
        case kevra_vth10lan:
            // Just the three init_params slots are filled at this stage; the MAC's other slots
            // follow when kevra_init_mac_params_vth8lan runs.
            hw->phy.ops.init_params = kevra_init_phy_params_vth8lan;
            break;
        case kevra_vqtlan:
        case kevra_vqt2lan:
        case kevra_vqt_kmo:
            hw->phy.ops.init_params = kevra_init_phy_params_vqtlan;
            break;
        default:
            // An unknown type leaves before the two assignments below, so none of the three slots
            // is changed.
            return;
    }
    hw->mac.ops.init_params = kevra_init_mac_params_vth8lan;
    hw->nvm.ops.init_params = kevra_init_nvm_params_vth8lan;
}

INT32 kevra_init_mac_params_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_vth8lan");
    kevra_mac_info& mac = hw->mac;
    hw->phy.media_type = kevra_media_type_copper;
    mac.mta_reg_count = 32;
    // The count depends on mac.type, so the type must be known before this routine is called.
    mac.rar_entry_count = VthMacRarCount(mac.type);
    mac.asf_firmware_present = TRUE;
    mac.has_fwsm = TRUE;
    mac.arc_subsystem_valid = FALSE;
    mac.adaptive_ifs = TRUE;
    VthMacInstallTable(hw);
    if (VthMacIsVqt(hw)) {
        UINT16 revision = 0;
        kevra_read_pci_cfg(hw, 0x08, &revision);
        // The revision is the low four bits of the configuration word at 0x08; a word of 0x0013
        // gives 3.
        hw->revision_id = static_cast<UINT8>(revision & 0xF);
    }
    // The workaround is switched on for this one type; the link readout then resets the PHY when a
    // gigabit link loses its lock.
    if (mac.type == kevra_vth8lan) kevra_set_jltr_lock_loss_workaround_vth8lan(hw, TRUE);
    // The flag is only set here and not cleared for other devices. It makes initialisation skip
    // the identification LED and reset skip register 0x3004.
    if (hw->device_id == TOVI_VTH_FPGA_DEVICE_ID_A || hw->device_id == TOVI_VTH_FPGA_DEVICE_ID_B) mac.is_fpga = TRUE;
    return KEVRA_SUCCESS;
}

// ---- reset and initialisation -----------------------------------------------------------------------------------

INT32 kevra_reset_hw_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_vth8lan";
    KevraTraceEntry(kName);
    const kevra_mac_type type = hw->mac.type;
    // A failure here is only reported, and the reset goes ahead regardless.
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    kevra_write_reg(hw, kVthMacImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kVthMacRctl, 0);
    kevra_write_reg(hw, kVthMacTctl, 0x00000008);
    // Pushes the interrupt mask and both control writes out to the device, so that the wait below
    // starts after they have arrived.
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kVthMacQuiesceMs);

    if (type == kevra_vth8lan) {
        kevra_write_reg(hw, kVthMacPba, 8);
        kevra_write_reg(hw, kVthMacReg1008, 16);
    }
    if (type == kevra_vqtlan) {
        UINT16 word = 0;
        const INT32 status = kevra_read_nvm(hw, kVthMacNvmK1Word, 1, &word);
        // Leaving here means that interrupts are masked and both control registers rewritten, but
        // no reset has been issued.
        if (status != KEVRA_SUCCESS) return status;
        hw->dev_spec.vth8lan.nvm_k1_enabled = (word & kVthMacNvmK1Enable) != 0 ? TRUE : FALSE;
    }

    UINT32 ctrl = kevra_read_reg(hw, kVthMacCtrl);
    // The answer is kept because the PHY steps after the reset must run exactly when the PHY was
    // reset too.
    const bool phy_reset = kevra_check_reset_block(hw) == KEVRA_SUCCESS;
    if (phy_reset) {
        ctrl |= kVthMacCtrlPhyReset;
        // The hardware's own PHY configuration is held back before the reset starts, on VQT2 alone
        // and only if FWSM bit 15 is clear.
        if (type == kevra_vqt2lan && (kevra_read_reg(hw, kVthMacFwsm) & kVthMacFwsmValid) == 0) {
            kevra_gate_hw_phy_config_vth8lan(hw, TRUE);
        }
    }
    // The device reset clears the flag again: it is never released here.
    const bool flag_taken = kevra_acquire_swflag_vth8lan(hw) == KEVRA_SUCCESS;
    KevraReport("%s: Issuing a global reset to vth8lan\n", kName);
    // One write carries both resets: bit 26 for the device and, if phy_reset is set, bit 31 for
    // the PHY already in ctrl. It is issued even if the software flag could not be taken.
    kevra_write_reg(hw, kVthMacCtrl, ctrl | kVthMacCtrlDeviceReset);
    ToviDelayMilliseconds(kVthMacResetMs);

    if (type == kevra_vqt2lan) {
        kevra_write_reg(hw, kVthMacReg003C,
                        (kevra_read_reg(hw, kVthMacReg003C) & kVthMacReg003CKeep) | kVthMacReg003CAfterReset);
    }
    // Only a message is printed; it marks the place where a release would otherwise stand.
    if (flag_taken) ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s", "Shared code requesting mutex release, we ignore");

    if (phy_reset) {
        // The slot is optional, and an empty one counts as success. The wait comes before the
        // post-reset work, which relies on the PHY being configured.
        INT32 status = hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : KEVRA_SUCCESS;
        if (status != KEVRA_SUCCESS) return status;
        status = kevra_post_phy_reset_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (type == kevra_vqtlan) kevra_write_reg(hw, kVthMacReg5F50, kVthMacReg5F50Reset);
    // The mask is written again because the one set at the start came before the device reset. The
    // ICR value read next is dropped; the read is made for its effect on the register.
    kevra_write_reg(hw, kVthMacImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kVthMacIcr);
    if (!hw->mac.is_fpga) VthMacSetBits(hw, kVthMacReg3004, kVthMacReg3004Set);
    return KEVRA_SUCCESS;
}

// Runs in a fixed order: register bits, LED, addresses, multicast table, PHY, link, queues,
// counters. A link failure does not stop the later steps; its status is kept and returned at the
// end.
INT32 kevra_init_hw_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_vth8lan";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (!mac.disable_hw_init_bits) VthMacInitHwBits(hw);
    // On an FPGA device the LED call is not made at all, and elsewhere its failure is reported
    // without ending initialisation.
    if (!mac.is_fpga && kevra_id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);

    if (hw->phy.type == kevra_phy_VZ134) {
        UINT16 value = 0;
        (void)kevra_read_phy_reg(hw, kVthMacPhyReg769_17, &value);
        (void)kevra_write_phy_reg(hw, kVthMacPhyReg769_17, static_cast<UINT16>(value & ~kVthMacPhyReg769_17Bit4));
        const INT32 status = kevra_phy_hw_reset_vth8lan(hw);
        // A failed PHY reset ends initialisation here, before the link, the queue thresholds and
        // the counters are dealt with.
        if (status != KEVRA_SUCCESS) return status;
    }
    const INT32 status = kevra_setup_link(hw);

    for (const UINT32 txdctl : {kVthMacTxdctl0, kVthMacTxdctl1}) {
        // Bits 0-5 become 0x1F, the field at 16-21 becomes 1 and bit 24 is set. With only bit 22
        // set beforehand, 0x00400000 becomes 0x0141001F.
        kevra_write_reg(hw, txdctl, (kevra_read_reg(hw, txdctl) & kVthMacTxdctlKeep) | kVthMacTxdctlThresholds);
    }
    // The two masks are exact complements: the first type passes the low six bits, the others
    // everything above them.
    kevra_set_pcie_no_snoop_generic(hw, mac.type == kevra_vth8lan ? 0x3Fu : 0xFFFFFFC0u);
    VthMacSetBits(hw, kVthMacCtrlExt, kVthMacCtrlExtReg17);
    // Comes last, so that events counted during the steps above are dropped.
    kevra_clear_hw_cntrs_vth8lan(hw);
    return status;
}

INT32 kevra_get_bus_info_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_vth8lan");
    const INT32 status = kevra_get_bus_info_pcie_generic(hw);
    // Applied whatever the status, so the width is not left unknown even if the generic query
    // failed.
    if (hw->bus.width == kevra_bus_width_unknown) hw->bus.width = kevra_bus_width_pcie_x1;
    return status;
}

// Clears by reading and throwing the values away. The routine returns nothing, so trouble with the
// PHY part ends it quietly after the MAC counters have been cleared.
void kevra_clear_hw_cntrs_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_vth8lan");
    kevra_clear_hw_cntrs_base_generic(hw);
    for (const UINT32 counter : kVthMacCounters) (void)kevra_read_reg(hw, counter);
    if (!VthMacHasStatisticsPage(hw)) return;
    if (kevra_acquire_phy(hw) != KEVRA_SUCCESS) return;
    kevra_phy_operations& ops = hw->phy.ops;
    // The page is passed in address form, 778 << 5 or 0x6140. A missing slot is turned into an
    // error rather than a return, so that the release at the end still runs.
    const INT32 status =
        ops.set_page != nullptr ? ops.set_page(hw, static_cast<UINT16>(kVthMacStatisticsPage << 5)) : KEVRA_ERR_CONFIG;
    if (status == KEVRA_SUCCESS && ops.read_reg_page != nullptr) {
        // The page was selected once above, and these reads rely on it staying selected while the
        // PHY is held.
        for (const UINT32 reg : kVthMacPhyCounters) {
            UINT16 value = 0;
            (void)ops.read_reg_page(hw, VthMacPhyOffset(kVthMacStatisticsPage, reg), &value);
        }
    }
    // Reached on every path after a successful acquire, including a failed page selection.
    kevra_release_phy(hw);
}

// ---- receive addresses --------------------------------------------------------------------------------------------

void kevra_rar_set_vqt2lan(kevra_hw* hw, UINT8* addr, UINT32 index) {
    constexpr char kName[] = "kevra_rar_set_vqt2lan";
    KevraTraceEntry(kName);
    UINT32 low = 0;
    UINT32 high = 0;
    if (VthMacRarEntryZero(hw, addr, index, low, high)) return;
    bool attempted = false;
    // The bound is tested first, so an index of 5 or more on VQT2 touches neither the flag nor a
    // register and ends in the plain failure report.
    if (index < hw->mac.rar_entry_count && VthMacWriteSharedRar(hw, VthMacShraLow(index), low, high, attempted)) {
        return;
    }
    // True only if the entry was written but read back differently, which is when a firmware lock
    // is a likely cause. Receive address 1 is shared entry 0, hence index - 1 in the message.
    if (attempted) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: SHRA[%d] might be locked by ZELM - FWSM=0x%8.8x\n", kName,
                             static_cast<int>(index - 1), kevra_read_reg(hw, kVthMacFwsm));
    }
    VthMacReportRarFailed(kName, index);
}

void kevra_rar_set_vqt_kmo(kevra_hw* hw, UINT8* addr, UINT32 index) {
    constexpr char kName[] = "kevra_rar_set_vqt_kmo";
    KevraTraceEntry(kName);
    UINT32 low = 0;
    UINT32 high = 0;
    if (VthMacRarEntryZero(hw, addr, index, low, high)) return;
    if (index < hw->mac.rar_entry_count) {
        // Firmware owns the shared entries above its lock count; 1 keeps all of them.
        const UINT32 locks = (kevra_read_reg(hw, kVthMacFwsm) >> kVthMacFwsmLockShift) & kVthMacFwsmLockMask;
        bool attempted = false;
        // A lock count of 0 leaves the shared entries free and 1 refuses them all. Otherwise
        // entries up to the count may be written: with 3, indexes 1 to 3 go ahead and 4 is
        // refused. The largest count is 7, so indexes 8 to 11 need a count of 0.
        if (locks != kVthMacFwsmLockAll && (locks == 0 || locks >= index) &&
            VthMacWriteSharedRar(hw, KevraRarLow(index), low, high, attempted)) {
            return;
        }
    }
    VthMacReportRarFailed(kName, index);
}

// ---- LEDs of the VQT types ------------------------------------------------------------------------------------------

INT32 kevra_id_led_init_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_id_led_init_vqtlan");
    kevra_mac_info& mac = hw->mac;
    UINT16 word = 0;
    const INT32 status =
        hw->nvm.ops.valid_led_default != nullptr ? hw->nvm.ops.valid_led_default(hw, &word) : KEVRA_ERR_CONFIG;
    // On failure the three LED images keep their earlier contents.
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 ledctl = kevra_read_reg(hw, kVthMacLedctl);
    mac.ledctl_default = ledctl;
    // Both images start as copies of the live register, so a field whose table value is 0 keeps
    // the setting found there.
    mac.ledctl_mode1 = ledctl;
    mac.ledctl_mode2 = ledctl;
    for (UINT32 field = 0; field < kVthMacLedWordFields; ++field) {
        const UINT32 value = (word >> (4 * field)) & 0xF;
        // ledctl_mode1 is the off image and ledctl_mode2 the on image. Value 8 puts 0xA in the
        // first and 0x2 in the second, while value 4 changes only the off image.
        if (kVthMacIdLedOff[value] != 0) VthMacPutLedField(mac.ledctl_mode1, field, kVthMacIdLedOff[value]);
        if (kVthMacIdLedOn[value] != 0) VthMacPutLedField(mac.ledctl_mode2, field, kVthMacIdLedOn[value]);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_led_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_led_vqtlan");
    // Starts from the off image and, unlike the on and off routines, does not adjust it for a link
    // that is down.
    return kevra_write_phy_reg(hw, kVthMacPhyLedConfig, static_cast<UINT16>(hw->mac.ledctl_mode1));
}

INT32 kevra_cleanup_led_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_vqtlan");
    // Puts back the setting that kevra_id_led_init_vqtlan saved, so that routine must have
    // succeeded earlier.
    return kevra_write_phy_reg(hw, kVthMacPhyLedConfig, static_cast<UINT16>(hw->mac.ledctl_default));
}

INT32 kevra_led_on_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_vqtlan");
    return VthMacWriteLedImage(hw, hw->mac.ledctl_mode2);
}

INT32 kevra_led_off_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_vqtlan");
    return VthMacWriteLedImage(hw, hw->mac.ledctl_mode1);
}

// ---- LEDs of the VTH types ------------------------------------------------------------------------------------------

INT32 kevra_cleanup_led_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_vth8lan");
    // The OXU PHY gets a fixed value, while the other PHYs depend on ledctl_default having been
    // captured beforehand.
    return VthMacVthLed(hw, kVthMacOxuLedDefault, hw->mac.ledctl_default);
}

INT32 kevra_led_on_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_vth8lan");
    // The OXU values for on and off, 0x0027 and 0x0026, differ only in bit 0.
    return VthMacVthLed(hw, kVthMacOxuLedOn, hw->mac.ledctl_mode2);
}

INT32 kevra_led_off_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_vth8lan");
    return VthMacVthLed(hw, kVthMacOxuLedOff, hw->mac.ledctl_mode1);
}
