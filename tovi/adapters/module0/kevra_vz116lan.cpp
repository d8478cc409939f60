// The vz116lan family: set-up, SW_FW_SYNC and the resources it guards, the Jaltor and VZ139 register access,
// copper link set-up, reset, initialisation, the NVM write and the counters.
#include "tovi/adapters/module0/kevra_vz116lan.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// Byte offsets of device registers, as handed to kevra_read_reg, kevra_write_reg and
// KevraUpdateReg.
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kJaltorCtrl = 0x0034;
constexpr UINT32 kIcr = 0x00C0;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTxControl404 = 0x0404;
constexpr UINT32 kTxControl410 = 0x0410;
constexpr UINT32 kMngConfigStatus = 0x1010;
// Initialisation walks both registers twice, once before link set-up and once after it, and gives
// them the same bits each time.
constexpr std::array<UINT32, 2> kTxdctl = {0x3828, 0x3928};
constexpr UINT32 kTarc0 = 0x3840;
constexpr UINT32 kTarc1 = 0x3940;
constexpr UINT32 kReg5008 = 0x5008;
constexpr UINT32 kFwsm = 0x5B54;
constexpr UINT32 kReg5F04 = 0x5F04;

constexpr UINT32 kCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kCtrlForceSpeedDuplex = 0x3u << 11;
constexpr UINT32 kCtrlDeviceReset = 1u << 26;
// The NVM size is a power of two: the four-bit field plus the bias is the exponent, capped at the
// maximum. Field 0 gives 2^6 = 64 words.
constexpr UINT32 kEecdSizeShift = 11;
constexpr UINT32 kEecdSizeMask = 0xF;
constexpr UINT32 kEecdSizeBias = 6;
constexpr UINT32 kEecdSizeMax = 14;
constexpr UINT32 kCtrlExtLinkMode = 0x3u << 22;
// A Jaltor command is one 32-bit word: data in bits 0-15, register number in bits 16-20, and bit
// 21 set for a read or clear for a write.
constexpr UINT32 kJaltorRegisterShift = 16;
constexpr UINT32 kJaltorRegisterMask = 0x001F0000;
constexpr UINT32 kJaltorReadEnable = 1u << 21;
constexpr UINT32 kTctlInitBit = 1u << 24;
constexpr UINT32 kTctlMultipleRequests = 1u << 28;
constexpr UINT32 kTctlAtReset = 0x00000008;
constexpr UINT32 kCfgDonePort0 = 1u << 18;
constexpr UINT32 kCfgDonePort1 = 1u << 19;
constexpr UINT32 kTxdctlBit22 = 1u << 22;
// A mask of the bits to keep, so it is complemented before use as a clear mask: ~0xFE80FFFF is
// 0x017F0000, bits 16-22 and 24. The set value 0x01410000 (bits 16, 22 and 24) lies inside that
// range.
constexpr UINT32 kTxdctlKeep = 0xFE80FFFF;
constexpr UINT32 kTxdctlSet = 0x01410000;
constexpr UINT32 kTarc0Clear = 0xFu << 27;
constexpr UINT32 kTarc0NotCopper = 1u << 20;
constexpr UINT32 kTarc1Bit28 = 1u << 28;
constexpr UINT32 kReg5008Set = 0x3u << 16;
constexpr UINT32 kReg404Field = 0x3FFu << 10;
constexpr UINT32 kReg404Value = 0x40u << 10;
constexpr UINT32 kReg410Field = 0x3FF;
constexpr UINT32 kReg5F04Bit20 = 1u << 20;
constexpr UINT32 kFwsmModeMask = 0xE;

// Jaltor registers, passed as the callers of the family have always passed them.
constexpr UINT32 kJaltorLinkSetup = 0x00;
constexpr UINT32 kJaltor2 = 0x02;
// Only the low five bits reach the hardware, because the command is masked with 0x001F0000: 0x684
// addresses register 4 and 0x689 register 9.
constexpr UINT32 kJaltor4 = 0x684;
constexpr UINT32 kJaltor9 = 0x689;
constexpr UINT32 kJaltorSpeed = 0x10;
constexpr UINT32 kJaltorMode = 0x1F;
constexpr UINT16 kJaltor2Bit4 = 0x0010;
constexpr UINT16 kJaltor9Low = 0x003F;
constexpr UINT16 kJaltor9Bit9 = 0x0200;
constexpr UINT16 kJaltorModeBit13 = 0x2000;
constexpr UINT16 kJaltorModeField = 0x000C;
constexpr UINT16 kJaltorModeNoCheck = 0x0004;

// VZ139 registers, page << 5 | register.
constexpr UINT32 kPhyControl = 0;
constexpr UINT32 kPscr = 16;
constexpr UINT32 kPhyReg26 = 26;
// The page sits above the five register bits, so 193.16 is 193 * 32 + 16 = 0x1830.
// PageSelectAndAccess splits it again the same way.
constexpr UINT32 kPhy2_21 = 2u << 5 | 21;
constexpr UINT32 kPhy5_26 = 5u << 5 | 26;
constexpr UINT32 kPhy193_16 = 193u << 5 | 16;
constexpr UINT32 kPhy193_20 = 193u << 5 | 20;
constexpr UINT32 kPhy194_18 = 194u << 5 | 18;
// Registers 0-29 have their page selected through register 22, registers 30 and 31 through
// register 29.
constexpr UINT32 kPageSelectLow = 22;
constexpr UINT32 kPageSelectHigh = 29;
constexpr UINT32 kFirstHighRegister = 30;
constexpr UINT16 kPhyControlReset = 0x8000;
constexpr UINT16 kPscrPolarityReversalDisable = 1u << 1;
constexpr UINT16 kPscrCrossoverField = 0x3u << 5;
constexpr UINT16 kPscrMdix = 1u << 5;
// Equal to the whole crossover field, so the field must be cleared before kPscrMdix is set, or an
// old automatic setting would survive.
constexpr UINT16 kPscrAutoCrossover = 0x3u << 5;
constexpr UINT16 kPhy2_21Field = 0x0007;
constexpr UINT16 kPhy2_21Forced10 = 4;
constexpr UINT16 kPhy2_21Forced = 5;
constexpr UINT16 kPhy2_21Bit4 = 0x0010;
constexpr UINT16 kPhy2_21Setup = 0x0017;
constexpr UINT16 kPhyReg26Bit13 = 0x2000;
constexpr UINT16 kCableIndexMask = 0x0007;
constexpr UINT16 kPhy193_16Bit11 = 1u << 11;
constexpr UINT16 kPhy193_20Bit0 = 0x0001;
constexpr UINT16 kPhy194_18Bit4 = 0x0010;
// Either of the two low bits of forced_speed_duplex picks kPhy2_21Forced10; with both clear,
// kPhy2_21Forced is used.
constexpr UINT8 kForced10Mask = 0x03;
constexpr UINT16 kSpeed1000 = 1000;
constexpr UINT16 kHalfDuplex = 1;

constexpr UINT32 kSyncTries = 50;
constexpr UINT32 kPageCheckUs = 200;
constexpr UINT32 kJaltorSettleUs = 2;
// One millisecond between polls makes the whole wait about 100 ms before the routine gives up.
constexpr UINT32 kCfgDonePolls = 100;
constexpr UINT32 kCfgDonePollMs = 1;
constexpr UINT32 kLinkPolls = 20;
constexpr UINT32 kLinkPollUs = 100000;
constexpr UINT32 kStablePairs = 5;
constexpr UINT32 kResetSettleMs = 10;

constexpr UINT16 kNvmPowerWord = 0x0019;
constexpr UINT16 kNvmPowerSet = 1u << 12;
constexpr UINT16 kNvmLedWord = 0x001B;
constexpr UINT16 kNvmLedClear = 0xFu << 6;

// Depends on media_type, which kevra_init_mac_params_vz116lan sets; the PHY parameters and the MAC
// table are chosen by it, so it must be set before either.
bool IsCopper(const kevra_hw* hw) {
    return hw->phy.media_type == kevra_media_type_copper;
}

// Goes through the slot without testing it, so the slot must be filled. The cable length and
// forced speed routines can meet an empty slot and test for it before they call this.
INT32 ReadPhy(kevra_hw* hw, UINT32 offset, UINT16* data) {
    return hw->phy.ops.read_reg(hw, offset, data);
}

// Read, clear `clear`, set `set`, write; the first failure returned.
INT32 UpdatePhy(kevra_hw* hw, UINT32 offset, UINT16 clear, UINT16 set) {
    // Bits in both masks end up set, since the clear comes first. With clear 0x0007 and set
    // 0x0014, a register holding 0x0037 becomes 0x0030 and then 0x0034.
    UINT16 value = 0;
    const INT32 status = ReadPhy(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, offset, static_cast<UINT16>((value & ~clear) | set));
}

// A failed read returns before the write, so the register is never rewritten from the zero that
// `value` starts with. The read and the write each take and release the MAC CSR semaphore, so the
// caller must not already hold it.
INT32 SetJaltorBits(kevra_hw* hw, UINT32 offset, UINT16 set) {
    UINT16 value = 0;
    const INT32 status = kevra_read_jltr_reg_vz116lan(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_write_jltr_reg_vz116lan(hw, offset, static_cast<UINT16>(value | set));
}

// 193.16 is read in pairs until two reads agree (at most five pairs); bit 11 is then cleared or set.
INT32 SetStable193_16(kevra_hw* hw, bool bit11) {
    UINT16 value = 0;
    for (UINT32 pair = 0; pair < kStablePairs; ++pair) {
        UINT16 first = 0;
        INT32 status = ReadPhy(hw, kPhy193_16, &first);
        if (status != KEVRA_SUCCESS) return status;
        status = ReadPhy(hw, kPhy193_16, &value);
        if (status != KEVRA_SUCCESS) return status;
        // Agreement ends the loop early. If all five pairs differ, the last value read is used and
        // no error is raised, so the routine costs at most ten reads and one write.
        if (first == value) break;
    }
    value = bit11 ? value | kPhy193_16Bit11 : value & ~kPhy193_16Bit11;
    return hw->phy.ops.write_reg(hw, kPhy193_16, value);
}

// The per-speed set-up after link: the Jaltor speed word, register 0x0410's low field and 193.16 bit 11.
INT32 CfgJaltor(kevra_hw* hw, const char* routine, UINT16 jaltor, UINT32 reg410, bool bit11) {
    // The caller's name for the step is traced, so the 1000 and the 10/100 set-up can be told
    // apart in the log though they share this body.
    KevraTraceEntry(routine);
    // A failure here leaves register 0x0410 and 193.16 untouched, so the speed-dependent settings
    // are not half changed by a refused semaphore.
    const INT32 status = kevra_write_jltr_reg_vz116lan(hw, kJaltorSpeed, jaltor);
    if (status != KEVRA_SUCCESS) return status;
    KevraUpdateReg(hw, kTxControl410, kReg410Field, reg410);
    return SetStable193_16(hw, bit11);
}

// Reaches a paged register in two MDIC accesses: write the page, then read or write the register
// within it. For 0x1830 that is page 193 into register 22, then register 16. The selected page is
// state of the PHY itself, so the semaphore is held from the select to the end of the access;
// otherwise another user could change the page in between.
INT32 PageSelectAndAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool write) {
    const INT32 acquired = kevra_acquire_phy_vz116lan(hw);
    // Nothing is held yet, so this is the one exit that skips the release below.
    if (acquired != KEVRA_SUCCESS) return acquired;
    const auto page = static_cast<UINT16>(offset >> 5);
    const UINT32 reg = offset & 0x1F;
    const UINT32 select = reg < kFirstHighRegister ? kPageSelectLow : kPageSelectHigh;
    INT32 status = kevra_write_phy_reg_mdic(hw, select, page);
    if (status == KEVRA_SUCCESS && hw->dev_spec._vz116lan.mdic_wa_enable) {
        // Some parts drop a page select; the access goes on only once the page is seen selected.
        ToviDelayMicroseconds(kPageCheckUs);
        UINT16 selected = 0;
        status = kevra_read_phy_reg_mdic(hw, select, &selected);
        // A select that did not take is reported as a PHY error and not tried again. Going on
        // would read or overwrite the same register number in some other page.
        if (status == KEVRA_SUCCESS && selected != page) status = KEVRA_ERR_PHY;
        if (status == KEVRA_SUCCESS) ToviDelayMicroseconds(kPageCheckUs);
    }
    if (status == KEVRA_SUCCESS) {
        // `data` is the source for a write and the destination for a read. A read that fails
        // before this point leaves the caller's value as it was.
        status = write ? kevra_write_phy_reg_mdic(hw, reg, *data) : kevra_read_phy_reg_mdic(hw, reg, data);
        if (hw->dev_spec._vz116lan.mdic_wa_enable) ToviDelayMicroseconds(kPageCheckUs);
    }
    // Reached on success and on every failure after the acquire, so an error in the select or the
    // access cannot leave the semaphore taken.
    kevra_release_phy_vz116lan(hw);
    return status;
}

// Prepares 2.21 and the PSCR, then commits. The commit slot holds the PHY software reset, so it
// comes after both writes; its failure is reported as well as returned.
INT32 CopperLinkSetupVz139(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_setup_vz139_vz116lan";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    INT32 status = UpdatePhy(hw, kPhy2_21, 0, kPhy2_21Setup);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 pscr = 0;
    status = ReadPhy(hw, kPscr, &pscr);
    if (status != KEVRA_SUCCESS) return status;
    pscr &= ~kPscrCrossoverField;
    // The crossover field was just cleared, so mdix 1 leaves it 00, mdix 2 makes it 01, and any
    // other value, 0 included, makes it 11 for automatic crossover.
    if (phy.mdix == 2) pscr |= kPscrMdix;
    if (phy.mdix != 1 && phy.mdix != 2) pscr |= kPscrAutoCrossover;
    pscr &= ~kPscrPolarityReversalDisable;
    // The register bit disables the correction, so it is cleared by default and set only when the
    // caller asked for no polarity correction.
    if (phy.disable_polarity_correction) pscr |= kPscrPolarityReversalDisable;
    status = phy.ops.write_reg(hw, kPscr, pscr);
    if (status != KEVRA_SUCCESS) return status;
    status = phy.ops.commit(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error Resetting the PHY\n", kName);
    return status;
}

// Needs media_type already set. Only the link check and the physical interface slots differ by
// medium here; kevra_get_link_up_info_vz116lan makes its own choice when called.
void InstallMacTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    if (IsCopper(hw)) {
        ops.check_for_link = kevra_check_for_copper_link_generic;
        ops.setup_physical_interface = kevra_setup_copper_link_vz116lan;
    } else {
        ops.check_for_link = kevra_check_for_serdes_link_generic;
        ops.setup_physical_interface = kevra_setup_fiber_serdes_link_generic;
    }
    ops.get_bus_info = kevra_get_bus_info_pcie_generic;
    ops.reset_hw = kevra_reset_hw_vz116lan;
    ops.init_hw = kevra_init_hw_vz116lan;
    ops.setup_link = kevra_setup_link_generic;
    ops.check_mng_mode = kevra_check_mng_mode_generic;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    ops.write_vfta = kevra_write_vfta_generic;
    ops.clear_vfta = kevra_clear_vfta_generic;
    ops.read_mac_addr = kevra_read_mac_addr_vz116lan;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.blink_led = kevra_blink_led_generic;
    ops.setup_led = kevra_setup_led_generic;
    ops.cleanup_led = kevra_cleanup_led_generic;
    ops.led_on = kevra_led_on_generic;
    ops.led_off = kevra_led_off_generic;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_vz116lan;
    ops.get_link_up_info = kevra_get_link_up_info_vz116lan;
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_vz116lan(kevra_hw* hw) {
    // Only the three init_params slots are filled here; the rest of each table is filled when that
    // slot is run. The MAC one must run before the PHY one, which reads the media type it sets.
    KevraTraceEntry("kevra_init_function_pointers_vz116lan");
    hw->mac.ops.init_params = kevra_init_mac_params_vz116lan;
    hw->nvm.ops.init_params = kevra_init_nvm_params_vz116lan;
    hw->phy.ops.init_params = kevra_init_phy_params_vz116lan;
}

INT32 kevra_init_mac_params_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_vz116lan");
    kevra_mac_info& mac = hw->mac;
    hw->phy.media_type =
        hw->device_id == KEVRA_DEV_ID_VZ116LAN_SERDES ? kevra_media_type_internal_serdes : kevra_media_type_copper;
    // Kept in the record because initialisation uses both counts: it zeroes this many MTA
    // registers and passes rar_entry_count to the receive address set-up.
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = TRUE;
    mac.has_fwsm = TRUE;
    // Any of bits 1-3 of FWSM being set counts as a valid subsystem; the other bits are ignored.
    mac.arc_subsystem_valid = (kevra_read_reg(hw, kFwsm) & kFwsmModeMask) != 0 ? TRUE : FALSE;
    mac.adaptive_ifs = FALSE;
    InstallMacTable(hw);
    // The slot is optional, so a table without it keeps the LAN identity it already has.
    if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_vz116lan");
    kevra_nvm_info& nvm = hw->nvm;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    KevraSetSpiGeometry(hw, eecd);
    nvm.type = kevra_nvm_eeprom_spi;
    // Field 4 gives exponent 10, or 1024 words. Field 9 would give 15 and is held to 14, or 16384
    // words. Without the cap, field 10 and above would shift past 16 bits and word_size would
    // become 0.
    const UINT32 exponent = std::min(((eecd >> kEecdSizeShift) & kEecdSizeMask) + kEecdSizeBias, kEecdSizeMax);
    nvm.word_size = static_cast<UINT16>(1u << exponent);
    kevra_nvm_operations& ops = nvm.ops;
    ops.acquire = kevra_acquire_nvm_vz116lan;
    ops.read = kevra_read_nvm_eerd;
    ops.release = kevra_release_nvm_vz116lan;
    ops.update = kevra_update_nvm_checksum_generic;
    ops.valid_led_default = kevra_valid_led_default_generic;
    ops.validate = kevra_validate_nvm_checksum_generic;
    // Reads go through EERD while writes go through SPI, and the write slot holds the family's own
    // routine because it adjusts two words on the way.
    ops.write = kevra_write_nvm_vz116lan;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_vz116lan");
    kevra_phy_info& phy = hw->phy;
    // Without copper there is no PHY to drive: the type is set to none and the slots are left
    // alone, which is why some routines test read_reg for null.
    if (!IsCopper(hw)) {
        phy.type = kevra_phy_none;
        return KEVRA_SUCCESS;
    }
    phy.addr = 1;
    phy.autoneg_mask = 0x002F;
    phy.reset_delay_us = 100;
    phy.type = kevra_phy_vz139;
    kevra_phy_operations& ops = phy.ops;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_vz116lan;
    ops.acquire = kevra_acquire_phy_vz116lan;
    ops.release = kevra_release_phy_vz116lan;
    ops.check_polarity = kevra_check_polarity_m88;
    ops.check_reset_block = kevra_check_reset_block_generic;
    ops.commit = kevra_phy_sw_reset_generic;
    ops.get_cfg_done = kevra_get_cfg_done_vz116lan;
    ops.get_info = kevra_get_phy_info_m88;
    ops.reset = kevra_phy_hw_reset_generic;
    ops.set_d3_lplu_state = kevra_set_d3_lplu_state_generic;
    ops.force_speed_duplex = kevra_phy_force_speed_duplex_vz116lan;
    ops.get_cable_length = kevra_get_cable_length_vz116lan;
    ops.read_reg = kevra_read_phy_reg_vz139_vz116lan;
    ops.write_reg = kevra_write_phy_reg_vz139_vz116lan;
    ops.cfg_on_link_up = kevra_cfg_on_link_up_vz116lan;
    // Runs after the address and the access slots are in place, so that the PHY can be reached
    // through them.
    const INT32 status = kevra_get_phy_id(hw);
    // The identifier is judged first: any other PHY gives KEVRA_ERR_PHY, even if the read itself
    // failed with a different status. The read's status counts only when the identifier matches.
    return phy.id == PHYID_VZ139 ? status : KEVRA_ERR_PHY;
}

// ---- semaphores ---------------------------------------------------------------------------------------

INT32 kevra_acquire_swfw_sync_vz116lan(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_acquire_swfw_sync_vz116lan";
    KevraTraceEntry(kName);
    // The hardware semaphore routine is passed in as the guard for SW_FW_SYNC, and the release
    // passes the same one; both must use the same guard for changes to the register to exclude
    // each other.
    return kevra_take_swfw_sync(hw, mask, kevra_get_hw_semaphore_generic, kName, kSyncTries);
}

void kevra_release_swfw_sync_vz116lan(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_release_swfw_sync_vz116lan";
    KevraTraceEntry(kName);
    kevra_give_swfw_sync(hw, mask, kevra_get_hw_semaphore_generic, kName);
}

INT32 kevra_acquire_phy_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_phy_vz116lan");
    // Function 0 takes the PHY0 bit and any other function the PHY1 bit. The release works the bit
    // out again from bus.func, so that field must not change while the semaphore is held.
    return kevra_acquire_swfw_sync_vz116lan(hw, hw->bus.func == 0 ? KEVRA_SWFW_PHY0_SM : KEVRA_SWFW_PHY1_SM);
}

void kevra_release_phy_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_phy_vz116lan");
    kevra_release_swfw_sync_vz116lan(hw, hw->bus.func == 0 ? KEVRA_SWFW_PHY0_SM : KEVRA_SWFW_PHY1_SM);
}

INT32 kevra_acquire_mac_csr_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_mac_csr_vz116lan");
    // Covers the Jaltor control register, where command and answer share one address. It uses a
    // different bit from the PHY semaphores but the same SW_FW_SYNC register.
    return kevra_acquire_swfw_sync_vz116lan(hw, KEVRA_SWFW_MAC_CSR_SM);
}

void kevra_release_mac_csr_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_mac_csr_vz116lan");
    kevra_release_swfw_sync_vz116lan(hw, KEVRA_SWFW_MAC_CSR_SM);
}

// Two locks in a fixed order: the SW_FW_SYNC bit first, then the generic NVM acquire. On success
// both are held until kevra_release_nvm_vz116lan.
INT32 kevra_acquire_nvm_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_nvm_vz116lan");
    INT32 status = kevra_acquire_swfw_sync_vz116lan(hw, KEVRA_SWFW_EEP_SM);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_acquire_nvm_generic(hw);
    // A failed second step gives the first lock back, so a caller that gets an error holds nothing
    // and must not release.
    if (status != KEVRA_SUCCESS) kevra_release_swfw_sync_vz116lan(hw, KEVRA_SWFW_EEP_SM);
    return status;
}

void kevra_release_nvm_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_vz116lan");
    // Released in the reverse order of the acquire, so the NVM interface is given up while the
    // SW_FW_SYNC bit still keeps others out.
    kevra_release_nvm_generic(hw);
    kevra_release_swfw_sync_vz116lan(hw, KEVRA_SWFW_EEP_SM);
}

// ---- register access ----------------------------------------------------------------------------------

INT32 kevra_read_jltr_reg_vz116lan(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_jltr_reg_vz116lan");
    const INT32 status = kevra_acquire_mac_csr_vz116lan(hw);
    if (status != KEVRA_SUCCESS) return status;
    // For register 0x689 this writes 0x00290000: register 9 in bits 16-20 plus the read bit 21.
    kevra_write_reg(hw, kJaltorCtrl, ((offset << kJaltorRegisterShift) & kJaltorRegisterMask) | kJaltorReadEnable);
    // Pushes the posted write out to the device, so that the settle time starts after the command
    // has arrived and not while it is still on its way.
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kJaltorSettleUs);
    *data = static_cast<UINT16>(kevra_read_reg(hw, kJaltorCtrl));
    // The answer has been copied out by now. An earlier release would let another user's command
    // replace it in the shared register. If the acquire fails, `data` is left unwritten.
    kevra_release_mac_csr_vz116lan(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_write_jltr_reg_vz116lan(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_jltr_reg_vz116lan");
    const INT32 status = kevra_acquire_mac_csr_vz116lan(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Bit 21 stays clear, which makes this a write: register 0x10 with data 0x0004 goes out as
    // 0x00100004.
    kevra_write_reg(hw, kJaltorCtrl, ((offset << kJaltorRegisterShift) & kJaltorRegisterMask) | data);
    kevra_write_flush(hw);
    // Waits with the semaphore held, so that the next Jaltor command cannot follow before this one
    // has settled.
    ToviDelayMicroseconds(kJaltorSettleUs);
    kevra_release_mac_csr_vz116lan(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_read_phy_reg_vz139_vz116lan(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_vz139_vz116lan");
    return PageSelectAndAccess(hw, offset, data, false);
}

INT32 kevra_write_phy_reg_vz139_vz116lan(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_vz139_vz116lan");
    return PageSelectAndAccess(hw, offset, &data, true);
}

// ---- PHY ----------------------------------------------------------------------------------------------

INT32 kevra_get_cfg_done_vz116lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_cfg_done_vz116lan";
    KevraTraceEntry(kName);
    // Each port has its own done bit; function 1 looks at bit 19 and the others at bit 18.
    const UINT32 done = hw->bus.func == 1 ? kCfgDonePort1 : kCfgDonePort0;
    for (UINT32 poll = 0; poll < kCfgDonePolls; ++poll) {
        // Tested before the delay, so a cycle that is already complete costs no wait.
        if ((kevra_read_reg(hw, kMngConfigStatus) & done) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(kCfgDonePollMs);
    }
    KevraReport("%s: MNG configuration cycle has not completed.\n", kName);
    return KEVRA_ERR_RESET;
}

INT32 kevra_get_cable_length_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_vz116lan");
    kevra_phy_info& phy = hw->phy;
    // With no way to read the PHY, the answer is success and the stored lengths stay as they were.
    if (phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    UINT16 value = 0;
    const INT32 status = ReadPhy(hw, kPhy5_26, &value);
    if (status != KEVRA_SUCCESS) return status;
    const UINT16 index = value & kCableIndexMask;
    // The three-bit index can be 0-7 but only 0-5 have an entry. This also bounds the table: the
    // highest element read below is 5 + 5 = 10.
    if (index > 5) return KEVRA_ERR_PHY;
    phy.min_cable_length = kevra_vz139_cable_length_table[index];
    // One table serves both ends of the range, the maximum lying five entries after the minimum:
    // index 2 reads entries 2 and 7. The reported length is the midpoint, rounded down.
    phy.max_cable_length = kevra_vz139_cable_length_table[index + 5];
    phy.cable_length = static_cast<UINT16>((phy.min_cable_length + phy.max_cable_length) / 2);
    return KEVRA_SUCCESS;
}

INT32 kevra_phy_force_speed_duplex_vz116lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_force_speed_duplex_vz116lan";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    UINT16 value = 0;
    INT32 status = ReadPhy(hw, kPscr, &value);
    if (status != KEVRA_SUCCESS) return status;
    // Leaves the crossover field at 00, the same setting as mdix 1, so a forced link does not use
    // automatic crossover.
    value &= ~kPscrCrossoverField;
    status = phy.ops.write_reg(hw, kPscr, value);
    if (status != KEVRA_SUCCESS) return status;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: VZ139 PSCR: %X\n", kName, static_cast<unsigned>(value));

    status = ReadPhy(hw, kPhyControl, &value);
    if (status != KEVRA_SUCCESS) return status;
    // The helper edits the control value in place, and the reset bit is added to the result, so a
    // single write applies the forced mode and resets the PHY.
    kevra_phy_force_speed_duplex_setup(hw, &value);
    status = phy.ops.write_reg(hw, kPhyControl, value | kPhyControlReset);
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMicroseconds(1);

    if (phy.autoneg_wait_to_complete) {
        KevraReport("%s: Waiting for forced speed/duplex link on VZ139 phy.\n", kName);
        BOOLEAN link = FALSE;
        status = kevra_phy_has_link_generic(hw, kLinkPolls, kLinkPollUs, &link);
        if (status != KEVRA_SUCCESS) return status;
        // No link after the first wait leads to a DSP reset. The second wait runs in both cases,
        // and a link still down after it is not an error: only a failed access stops the routine.
        if (!link) {
            status = kevra_phy_reset_dsp_generic(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
        status = kevra_phy_has_link_generic(hw, kLinkPolls, kLinkPollUs, &link);
        if (status != KEVRA_SUCCESS) return status;
    }

    // Forced 10 ends with 0x14 in the low five bits of 2.21 and other speeds with 0x15. The
    // three-bit field is cleared first, so the old setting cannot mix with the new one.
    const UINT16 field = (hw->mac.forced_speed_duplex & kForced10Mask) != 0 ? kPhy2_21Forced10 : kPhy2_21Forced;
    return UpdatePhy(hw, kPhy2_21, kPhy2_21Field, field | kPhy2_21Bit4);
}

INT32 kevra_cfg_on_link_up_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_cfg_on_link_up_vz116lan");
    if (!IsCopper(hw)) return KEVRA_SUCCESS;
    UINT16 speed = 0;
    UINT16 duplex = 0;
    const INT32 status = kevra_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
    if (status != KEVRA_SUCCESS) return status;
    // 1000 writes Jaltor word 0x0000, puts 8 in register 0x0410 and clears 193.16 bit 11. The
    // slower speeds use 0x0004 and 9, and set bit 11 for half duplex only.
    if (speed == kSpeed1000) return CfgJaltor(hw, "kevra_cfg_jltr_1000_vz116lan", 0x0000, 8, false);
    return CfgJaltor(hw, "kevra_cfg_jltr_10_100_vz116lan", 0x0004, 9, duplex == kHalfDuplex);
}

void kevra_power_down_phy_copper_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_vz116lan");
    // The PHY stays powered while management firmware is in use or a PHY reset is blocked. An
    // empty slot counts as no objection.
    if (hw->mac.ops.check_mng_mode != nullptr && hw->mac.ops.check_mng_mode(hw)) return;
    if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) return;
    kevra_power_down_phy_copper(hw);
}

// ---- MAC ----------------------------------------------------------------------------------------------

INT32 kevra_get_link_up_info_vz116lan(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    KevraTraceEntry("kevra_get_link_up_info_vz116lan");
    if (!IsCopper(hw)) return kevra_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
    const INT32 status = kevra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    // The per-speed set-up is applied each time a copper link's speed is asked for. The hook reads
    // speed and duplex again for itself, and the caller gets the status of the first read, not the
    // hook's.
    if (hw->phy.ops.cfg_on_link_up != nullptr) hw->phy.ops.cfg_on_link_up(hw);
    return status;
}

INT32 kevra_read_mac_addr_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_read_mac_addr_vz116lan");
    const INT32 status = kevra_check_alt_mac_addr_generic(hw);
    // The alternate address is dealt with before the address is read, and a failure there stops
    // the read.
    if (status != KEVRA_SUCCESS) return status;
    return kevra_read_mac_addr_generic(hw);
}

INT32 kevra_setup_copper_link_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_vz116lan");
    // Clears the two force bits and raises the link-up bit in one update, so speed and duplex are
    // not forced by the MAC when the PHY set-up starts.
    KevraUpdateReg(hw, kCtrl, kCtrlForceSpeedDuplex, kCtrlSetLinkUp);

    INT32 status = kevra_write_jltr_reg_vz116lan(hw, kJaltor4, 0xFFFF);
    if (status == KEVRA_SUCCESS) status = SetJaltorBits(hw, kJaltor9, kJaltor9Low);
    if (status == KEVRA_SUCCESS) status = SetJaltorBits(hw, kJaltor2, kJaltor2Bit4);
    // reset_disable skips this step because it ends in a PHY software reset; the Jaltor steps
    // around it still run. From the first failure on, each remaining step of the chain is passed
    // over and that status is returned.
    if (status == KEVRA_SUCCESS && !hw->phy.reset_disable) status = CopperLinkSetupVz139(hw);
    if (status == KEVRA_SUCCESS) status = kevra_write_jltr_reg_vz116lan(hw, kJaltorLinkSetup, 0x0808);
    if (status == KEVRA_SUCCESS) status = SetJaltorBits(hw, kJaltorMode, kJaltorModeBit13);
    if (status == KEVRA_SUCCESS) status = UpdatePhy(hw, kPhyReg26, kPhyReg26Bit13, 0);
    if (status != KEVRA_SUCCESS) return status;

    KevraUpdateReg(hw, kCtrlExt, kCtrlExtLinkMode, 0);

    UINT16 value = 0;
    status = ReadPhy(hw, kPhy193_20, &value);
    if (status != KEVRA_SUCCESS) return status;
    // While management mode is active, 193.20 and 193.16 are left as they are. Otherwise bit 0 of
    // the first is set and bit 11 of the second cleared.
    if (hw->mac.ops.check_mng_mode == nullptr || !hw->mac.ops.check_mng_mode(hw)) {
        status = hw->phy.ops.write_reg(hw, kPhy193_20, value | kPhy193_20Bit0);
        if (status == KEVRA_SUCCESS) status = UpdatePhy(hw, kPhy193_16, kPhy193_16Bit11, 0);
        if (status != KEVRA_SUCCESS) return status;
    }
    status = UpdatePhy(hw, kPhy194_18, 0, kPhy194_18Bit4);
    if (status != KEVRA_SUCCESS) return status;
    // The generic set-up comes last, once the Jaltor and PHY registers have their values.
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_reset_hw_vz116lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_vz116lan";
    KevraTraceEntry(kName);
    // A failure here is only reported, since the reset has to go ahead even if the bus master did
    // not go quiet.
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS)
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);

    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts are masked, then the receiver and transmitter are stopped, and the flush and 10
    // ms wait let that take effect before the device is reset.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kRctl, 0);
    kevra_write_reg(hw, kTctl, kTctlAtReset);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kResetSettleMs);

    // Read before the reset so that the other control bits are written back together with the
    // reset bit.
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    // The reset resets the PHY too: the port's PHY semaphore is held across it.
    INT32 status = kevra_acquire_phy_vz116lan(hw);
    if (status != KEVRA_SUCCESS) return status;
    KevraReport("%s: Issuing a global reset to MAC\n", kName);
    kevra_write_reg(hw, kCtrl, ctrl | kCtrlDeviceReset);
    kevra_release_phy_vz116lan(hw);

    // Comes after the PHY semaphore is released, since it takes the MAC CSR one through the same
    // SW_FW_SYNC routine. Initialisation sets the bit again after link set-up.
    SetJaltorBits(hw, kJaltor9, kJaltor9Bit9);

    status = kevra_get_auto_rd_done_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Interrupts are masked a second time because the device has been reset since the first. ICR
    // is then read only for the effect of the read; its value is dropped.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    kevra_read_reg(hw, kIcr);
    return kevra_check_alt_mac_addr_generic(hw);
}

INT32 kevra_init_hw_vz116lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_vz116lan";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (!mac.disable_hw_init_bits) {
        KevraTraceEntry("kevra_initialize_hw_bits_vz116lan");
        for (const UINT32 txdctl : kTxdctl) KevraUpdateReg(hw, txdctl, 0, kTxdctlBit22);
        // Bits 27-30 are cleared on both media, and bit 20 too when the medium is not copper.
        KevraUpdateReg(hw, kTarc0, IsCopper(hw) ? kTarc0Clear : kTarc0Clear | kTarc0NotCopper, 0);
        const bool multipleRequests = (kevra_read_reg(hw, kTctl) & kTctlMultipleRequests) != 0;
        // Bit 28 here is kept opposite to bit 28 of TCTL: set there means cleared here, clear
        // there means set here.
        KevraUpdateReg(hw, kTarc1, kTarc1Bit28, multipleRequests ? 0 : kTarc1Bit28);
        KevraUpdateReg(hw, kReg5008, 0, kReg5008Set);
    }

    // A missing LED set-up does not stop initialisation; it is only reported.
    if (mac.ops.id_led_init(hw) != KEVRA_SUCCESS) KevraReport("%s: Error initializing identification LED\n", kName);
    KevraReport("%s: Initializing the IEEE VLAN\n", kName);
    mac.ops.clear_vfta(hw);
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    // The VLAN table, receive addresses and multicast table are all put in a known state before
    // link set-up, so old filter entries do not outlive a reset.
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);

    INT32 status = mac.ops.setup_link(hw);
    if (status != KEVRA_SUCCESS) return status;

    SetJaltorBits(hw, kJaltor9, kJaltor9Bit9);

    // A register reading 0 becomes 0x01410000. Bits 0-15, 23 and 25-31 keep their values, and bit
    // 22, set earlier, is in the new value too.
    for (const UINT32 txdctl : kTxdctl) KevraUpdateReg(hw, txdctl, ~kTxdctlKeep, kTxdctlSet);
    KevraUpdateReg(hw, kTctl, 0, kTctlInitBit);
    KevraUpdateReg(hw, kTxControl404, kReg404Field, kReg404Value);
    // The same 8 that CfgJaltor writes for 1000; a slower link changes it to 9 when the link comes
    // up.
    KevraUpdateReg(hw, kTxControl410, kReg410Field, 8);
    KevraUpdateReg(hw, kReg5F04, kReg5F04Bit20, 0);

    // The page check is on unless proved unneeded: it is turned off only if the mode register can
    // be read and its bits 2-3 are 01. A failed read therefore leaves the slower, checked access
    // in use.
    hw->dev_spec._vz116lan.mdic_wa_enable = TRUE;
    UINT16 mode = 0;
    status = kevra_read_jltr_reg_vz116lan(hw, kJaltorMode, &mode);
    if (status == KEVRA_SUCCESS && (mode & kJaltorModeField) == kJaltorModeNoCheck)
        hw->dev_spec._vz116lan.mdic_wa_enable = FALSE;

    // Done after link set-up and even if the mode read failed; the value returned next is that
    // read's status.
    kevra_clear_hw_cntrs_vz116lan(hw);
    return status;
}

void kevra_clear_hw_cntrs_vz116lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_vz116lan");
    // Passes the full size of the family table, so no counter in it is left out.
    KevraClearFamilyCounters(hw, KEVRA_FAMILY_COUNTERS.size());
}

// ---- NVM ----------------------------------------------------------------------------------------------

INT32 kevra_write_nvm_vz116lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_write_nvm_vz116lan");
    KevraTraceEntry("kevra_validate_nvm_bits_vz116lan");
    // Two words are corrected in the caller's own buffer, so the caller sees the changes
    // afterwards. Writing four words from 0x18 sets bit 12 in data[1] (word 0x19) and clears bits
    // 6-9 in data[3] (word 0x1B). Other words pass unchanged.
    if (data != nullptr) {
        for (UINT32 i = 0; i < words; ++i) {
            // Widened to 32 bits so that a range running past 0xFFFF does not wrap round and match
            // one of the two low word numbers.
            const UINT32 word = UINT32{offset} + i;
            if (word == kNvmPowerWord) data[i] |= kNvmPowerSet;
            if (word == kNvmLedWord) data[i] &= static_cast<UINT16>(~kNvmLedClear);
        }
    }
    return kevra_write_nvm_spi(hw, offset, words, data);
}
