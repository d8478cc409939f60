/*
 * Fills in the operation tables of a network adapter family and supplies the family's own routines
 * for them. The MAC set-up detects the media first, and that choice then picks link routines, PHY
 * register access and reset method, so it has to run before the PHY set-up. The flags in
 * dev_spec._VZ121, chiefly sgmii_active, and phy.media_type are the state shared by link, reset
 * and PHY code. Access to NVM, PHY and I2C bus is bracketed by ownership bits in a register
 * guarded by a hardware semaphore. Each routine reports failure through a status code.
 */
#include "tovi/adapters/module0/kevra_VZ121.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/kevra_vz126.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kCtrl = 0x00000;
constexpr UINT32 kStatus = 0x00008;
constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kCtrlExt = 0x00018;
constexpr UINT32 kSerdesCtl = 0x00024;
constexpr UINT32 kMdicnfg = 0x00E04;
constexpr UINT32 kPhyPowerManagement = 0x00E14;
constexpr UINT32 kMngEepromCtrl = 0x01010;
constexpr UINT32 kFwsm = 0x05B54;
constexpr UINT32 kSwFwSync = 0x05B5C;

constexpr UINT32 kEecdPresent = 1u << 8;
constexpr UINT32 kCtrlExtCagePowerDown = 1u << 7;
constexpr UINT32 kCtrlExtI2cEnable = 1u << 25;
constexpr UINT32 kLinkModeShift = 22;
constexpr UINT32 kLinkModeKx = 1;
constexpr UINT32 kLinkModeSgmii = 2;
// MDIC (VZ121, VZ122) and MDICNFG (later types): the PHY sits on the external MDIO.
constexpr UINT32 kMdioExternal = 1u << 31;
// The M88 PHYs' page select.
constexpr UINT32 kM88PageSelect = 22;
constexpr UINT16 kM88CopperPage = 0;
constexpr UINT32 kEecdSizeShift = 11;
constexpr UINT32 kEecdSizeMask = 0xF;
constexpr UINT32 kEecdSizeBias = 6;
constexpr UINT32 kEecdSizeMax = 15;
constexpr UINT32 kEecdErrorVZ123 = 1u << 15;
constexpr UINT32 kEecdErrorsVz124 = 0x7u << 15;
constexpr UINT32 kEecdClearErrorsVz124 = 1u << 18;
constexpr UINT32 kFwsmModeMask = 0xE;
constexpr UINT32 kCfgDonePort0 = 1u << 18;

constexpr UINT16 kLargestWordSize = 0x8000;
constexpr UINT16 kWordsPerSection = 64;
constexpr UINT16 kNvmCompatibility = 0x0003;
constexpr UINT16 kAllSectionsChecksummed = 0x8000;
constexpr UINT16 kNvmIdLedSettings = 0x0004;
constexpr UINT16 kLedDefaultSerdes = 0x1118;
constexpr UINT16 kLedDefaultCopper = 0x8911;

// The checksum sections in port order.
constexpr std::array<UINT16, 4> kSectionOffsets = {0x000, 0x080, 0x0C0, 0x100};
// Indexed by hw->bus.func, so the order must follow the port numbers; the PHY acquire and release
// routines check the port against this array's size before indexing.
constexpr std::array<UINT16, 4> kPhyMasks = {KEVRA_SWFW_PHY0_SM, KEVRA_SWFW_PHY1_SM, KEVRA_SWFW_PHY2_SM,
                                             KEVRA_SWFW_PHY3_SM};

constexpr UINT32 kSyncRetryMs = 5;
constexpr UINT32 kCfgDonePolls = 100;
constexpr UINT32 kCfgDonePollMs = 1;

// An empty read slot turns into KEVRA_ERR_NVM and leaves *word untouched, which is why callers
// start their word at 0 or test the status before using it.
INT32 ReadWord(kevra_hw* hw, UINT16 offset, UINT16* word) {
    if (hw->nvm.ops.read == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.read(hw, offset, 1, word);
}

INT32 WriteWord(kevra_hw* hw, UINT16 offset, UINT16 word) {
    if (hw->nvm.ops.write == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.write(hw, offset, 1, &word);
}

// Sections in port order until the first failure.
INT32 ForEachSection(kevra_hw* hw, std::span<const UINT16> sections, INT32 (*routine)(kevra_hw*, UINT16)) {
    for (const UINT16 offset : sections) {
        const INT32 status = routine(hw, offset);
        // Work on earlier sections stands when a later one fails. If the update routine fails at
        // 0x0C0, sections 0x000 and 0x080 already carry new checksums while 0x0C0 and 0x100 keep
        // their old ones.
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// Reads phy.media_type to choose the physical link routine, so the media must be known by now. The
// <= and >= tests depend on the kevra_mac_type values rising from kevra_VZ121 to the latest type;
// a new type inserted in the wrong place would silently get another type's routines.
void InstallMacTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const kevra_mac_type type = hw->mac.type;
    ops.get_bus_info = kevra_get_bus_info_pcie_generic;
    ops.reset_hw = type <= kevra_VZ122 ? kevra_reset_hw_VZ121 : kevra_reset_hw_VZ123;
    ops.init_hw = kevra_init_hw_VZ121;
    ops.setup_link = kevra_setup_link_generic;
    ops.setup_physical_interface =
        hw->phy.media_type == kevra_media_type_copper ? kevra_setup_copper_link_VZ121 : kevra_setup_serdes_link_VZ121;
    ops.shutdown_serdes = kevra_shutdown_serdes_link_VZ121;
    ops.power_up_serdes = kevra_power_up_serdes_link_VZ121;
    ops.check_for_link = kevra_check_for_link_VZ121;
    ops.read_mac_addr = kevra_read_mac_addr_VZ121;
    ops.config_collision_dist = kevra_config_collision_dist_VZ121;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    // These two types need each VLAN table write repeated, so they get their own pair; writing and
    // clearing must be switched together.
    if (type == kevra_vz124 || type == kevra_vz125) {
        ops.write_vfta = kevra_write_vfta_vz124;
        ops.clear_vfta = kevra_clear_vfta_vz124;
    } else {
        ops.write_vfta = kevra_write_vfta_generic;
        ops.clear_vfta = kevra_clear_vfta_generic;
    }
    // For the two earliest types the slot keeps whatever it held before this call.
    if (type >= kevra_VZ123) ops.validate_mdi_setting = kevra_validate_mdi_setting_crossover_generic;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.blink_led = kevra_blink_led_generic;
    ops.setup_led = kevra_setup_led_generic;
    ops.cleanup_led = kevra_cleanup_led_generic;
    ops.led_on = kevra_led_on_generic;
    ops.led_off = kevra_led_off_generic;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ121;
    ops.get_link_up_info = kevra_get_link_up_info_VZ121;
    ops.get_thermal_sensor_data = kevra_get_thermal_sensor_data_generic;
    ops.init_thermal_sensor_thresh = kevra_init_thermal_sensor_thresh_generic;
    // Acquire and release must come from the same pair, since both sides have to agree on how the
    // semaphore in front of the ownership bits is obtained.
    if (type <= kevra_vz125) {
        ops.acquire_swfw_sync = kevra_acquire_swfw_sync_VZ121;
        ops.release_swfw_sync = kevra_release_swfw_sync_VZ121;
    } else {
        ops.acquire_swfw_sync = kevra_acquire_swfw_sync_vz126;
        ops.release_swfw_sync = kevra_release_swfw_sync_vz126;
    }
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_VZ121");
    // The init_params routines are installed here but not run. The MAC one has to run before the
    // PHY one, because it sets phy.media_type and sgmii_active, which the PHY set-up reads, and
    // because it installs check_for_link, which the PHY set-up may replace.
    hw->mac.ops.init_params = kevra_init_mac_params_VZ121;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ121;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ121;
    hw->mbx.ops.init_params = kevra_init_mbx_params_pf;
}

// Sets the table sizes and capability flags of the MAC type and then installs its operations. It
// returns success even if the media detection failed, as the detection falls back to a usable
// media type on its own.
INT32 kevra_init_mac_params_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ121");
    kevra_mac_info& mac = hw->mac;
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    // The MAC table's link routines and the PHY set-up follow the media.
    (void)kevra_get_media_type_VZ121(hw);
    mac.mta_reg_count = 128;
    // A count of 0 makes the unicast table loop in kevra_init_hw_VZ121 do nothing for kevra_VZ121.
    mac.uta_reg_count = mac.type == kevra_VZ121 ? 0 : 128;
    // The number of receive address entries, later handed to kevra_init_rx_addrs_generic. The
    // types not listed, kevra_VZ121 among them, have 16.
    switch (mac.type) {
        case kevra_VZ122:
        case kevra_VZ123:
            mac.rar_entry_count = 24;
            break;
        case kevra_vz124:
        case kevra_vz125:
            mac.rar_entry_count = 32;
            break;
        default:
            mac.rar_entry_count = 16;
            break;
    }
    if (mac.type > kevra_VZ123) family.eee_disable = FALSE;
    if (mac.type > kevra_vz125) family.clear_semaphore_once = TRUE;
    mac.asf_firmware_present = TRUE;
    mac.has_fwsm = TRUE;
    // Three mode bits (1 to 3) are tested together: any nonzero mode counts as a running
    // management subsystem. A register value of 0x4 gives TRUE, while 0x1 lies outside the mask
    // and gives FALSE.
    mac.arc_subsystem_valid = (kevra_read_reg(hw, kFwsm) & kFwsmModeMask) != 0 ? TRUE : FALSE;
    InstallMacTable(hw);
    // The PHY set-up reads this flag later: on such a device it drops the PHY ownership routines
    // and skips the normal identification.
    mac.is_fpga = std::find(FPGA_DEVICE_IDS_VZ121.begin(), FPGA_DEVICE_IDS_VZ121.end(), hw->device_id) !=
                          FPGA_DEVICE_IDS_VZ121.end()
                      ? TRUE
                      : FALSE;
    if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
    return KEVRA_SUCCESS;
}

// Derives the size of the NVM from the EECD register and chooses the access routines from that
// size and the MAC type. The checksum slots get the generic routines first, and the switch at the
// end replaces them for types with several checksummed sections.
INT32 kevra_init_nvm_params_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ121");
    kevra_nvm_info& nvm = hw->nvm;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    // The size field is a power-of-two exponent less 6. A field of 2 gives 8, hence 256 words; a
    // field of 9 gives 15, hence 32768 words. Anything larger is held at 15, because 1 << 16 would
    // turn to 0 when narrowed to the 16-bit word_size.
    const UINT32 exponent = std::min(((eecd >> kEecdSizeShift) & kEecdSizeMask) + kEecdSizeBias, kEecdSizeMax);
    nvm.word_size = static_cast<UINT16>(1u << exponent);
    if (hw->mac.type >= kevra_vz126) {
        nvm.type = kevra_nvm_flash_hw;
    } else {
        KevraSetSpiGeometry(hw, eecd);
        // Placed after the geometry call so that 128 is the value that remains for a part of 32768
        // words.
        if (nvm.word_size == kLargestWordSize) nvm.page_size = 128;
        nvm.type = kevra_nvm_eeprom_spi;
    }
    kevra_nvm_operations& ops = nvm.ops;
    ops.acquire = kevra_acquire_nvm_VZ121;
    ops.release = kevra_release_nvm_VZ121;
    // The EEPROM read register cannot address the largest part.
    ops.read = nvm.word_size == kLargestWordSize ? kevra_read_nvm_spi : kevra_read_nvm_eerd;
    ops.write = kevra_write_nvm_spi;
    ops.validate = kevra_validate_nvm_checksum_generic;
    ops.update = kevra_update_nvm_checksum_generic;
    ops.valid_led_default = kevra_valid_led_default_VZ121;
    // The other types keep the generic checksum routines, and their get_protected_blocks slot is
    // left as it was.
    switch (hw->mac.type) {
        case kevra_VZ122:
            ops.get_protected_blocks = kevra_get_protected_blocks_VZ122;
            break;
        case kevra_VZ123:
            ops.get_protected_blocks = kevra_get_protected_blocks_VZ123;
            ops.validate = kevra_validate_nvm_checksum_VZ123;
            ops.update = kevra_update_nvm_checksum_VZ123;
            break;
        case kevra_vz124:
        case kevra_vz125:
            ops.get_protected_blocks = kevra_get_protected_blocks_VZ123;
            ops.validate = kevra_validate_nvm_checksum_vz124;
            ops.update = kevra_update_nvm_checksum_vz124;
            break;
        default:
            break;
    }
    return KEVRA_SUCCESS;
}

// ---- ownership -------------------------------------------------------------------------------------

INT32 kevra_take_swfw_sync(kevra_hw* hw, UINT16 mask, INT32 (*get_semaphore)(kevra_hw*), const char* routine,
                           UINT32 tries) {
    // A resource has one bit in the low half of the register and its partner 16 places higher, and
    // either one means it is taken. A mask of 0x0002 gives 0x00020002. Just the low bit is set by
    // this routine; the high half is written back as read.
    const UINT32 owners = UINT32{mask} | UINT32{mask} << 16;
    for (UINT32 i = 0; i < tries; ++i) {
        // Failure to get the semaphore ends the attempt at once; the retries are meant for a
        // resource that is busy, not for a semaphore that cannot be had.
        if (get_semaphore(hw) != KEVRA_SUCCESS) return KEVRA_ERR_SWFW_SYNC;
        const UINT32 sync = kevra_read_reg(hw, kSwFwSync);
        // The test and the write that follows form one step under the semaphore. Without it two
        // owners could both see the bits clear and both claim the resource.
        if ((sync & owners) == 0) {
            kevra_write_reg(hw, kSwFwSync, sync | mask);
            kevra_put_hw_semaphore_generic(hw);
            return KEVRA_SUCCESS;
        }
        // The semaphore is dropped before the wait, otherwise the present owner could not get in
        // to clear its bit and the loop would run out for nothing.
        kevra_put_hw_semaphore_generic(hw);
        ToviDelayMilliseconds(kSyncRetryMs);
    }
    KevraReport("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", routine);
    return KEVRA_ERR_SWFW_SYNC;
}

// Counterpart of kevra_take_swfw_sync, called with the same mask and semaphore routine. The caller
// gets no status: when the semaphore is refused KEVRA_SWFW_RELEASE_ATTEMPTS times, the failure is
// reported and the register is left as it is.
void kevra_give_swfw_sync(kevra_hw* hw, UINT16 mask, INT32 (*get_semaphore)(kevra_hw*), const char* routine) {
    UINT32 attempt = 0;
    while (get_semaphore(hw) != KEVRA_SUCCESS) {
        if (++attempt == KEVRA_SWFW_RELEASE_ATTEMPTS) {
            KevraReport(KEVRA_SWFW_RELEASE_FAILED, routine);
            return;
        }
    }
    // Clears just the caller's low-half bits; bits of other resources and the whole upper half are
    // written back as read, and the semaphore keeps them from changing between the read and the
    // write.
    kevra_write_reg(hw, kSwFwSync, kevra_read_reg(hw, kSwFwSync) & ~UINT32{mask});
    kevra_put_hw_semaphore_generic(hw);
}

INT32 kevra_acquire_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_acquire_swfw_sync_VZ121";
    KevraTraceEntry(kName);
    return kevra_take_swfw_sync(hw, mask, kevra_get_hw_semaphore_generic, kName);
}

void kevra_release_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_release_swfw_sync_VZ121";
    KevraTraceEntry(kName);
    kevra_give_swfw_sync(hw, mask, kevra_get_hw_semaphore_generic, kName);
}

// Takes two locks in order: the EEPROM ownership bit first, then the generic NVM grant. On success
// both are held until kevra_release_nvm_VZ121; on failure neither is.
INT32 kevra_acquire_nvm_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_acquire_nvm_VZ121";
    KevraTraceEntry(kName);
    INT32 status = kevra_acquire_swfw_sync_VZ121(hw, KEVRA_SWFW_EEP_SM);
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    // An error flag left by an earlier access is cleared before the new one begins. This type has
    // a separate clear bit (18) for its three error flags (15 to 17), unlike kevra_VZ123 below.
    if (hw->mac.type == kevra_vz124 && (eecd & kEecdErrorsVz124) != 0) {
        kevra_write_reg(hw, kEecd, eecd | kEecdClearErrorsVz124);
        KevraReport("%s: Nvm bit banging access error detected and cleared.\n", kName);
    }
    if (hw->mac.type == kevra_VZ123 && (eecd & kEecdErrorVZ123) != 0) {
        // The flag clears when written back as 1.
        kevra_write_reg(hw, kEecd, eecd | kEecdErrorVZ123);
        KevraReport("%s: Nvm bit banging access error detected and cleared.\n", kName);
    }
    status = kevra_acquire_nvm_generic(hw);
    // Without this release a failed grant would leave the EEPROM bit set, and later callers would
    // find the resource busy.
    if (status != KEVRA_SUCCESS) kevra_release_swfw_sync_VZ121(hw, KEVRA_SWFW_EEP_SM);
    return status;
}

void kevra_release_nvm_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_VZ121");
    // Given back in the reverse order of taking, so the ownership bit still covers the NVM while
    // the grant is being returned.
    kevra_release_nvm_generic(hw);
    kevra_release_swfw_sync_VZ121(hw, KEVRA_SWFW_EEP_SM);
}

// A port outside 0-3 has no PHY mask: nothing is taken or given back.
INT32 kevra_acquire_phy_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_phy_VZ121");
    if (hw->bus.func >= kPhyMasks.size() || hw->mac.ops.acquire_swfw_sync == nullptr) return KEVRA_ERR_SWFW_SYNC;
    return hw->mac.ops.acquire_swfw_sync(hw, kPhyMasks[hw->bus.func]);
}

void kevra_release_phy_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_phy_VZ121");
    if (hw->bus.func >= kPhyMasks.size() || hw->mac.ops.release_swfw_sync == nullptr) return;
    hw->mac.ops.release_swfw_sync(hw, kPhyMasks[hw->bus.func]);
}

// Waits for the port's configuration-done bit after a PHY reset. A timeout is reported but success
// is still returned, so callers cannot tell from the status whether the bit was seen.
INT32 kevra_get_cfg_done_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_cfg_done_VZ121";
    KevraTraceEntry(kName);
    // Each port has its own bit, counted up from bit 18: port 0 waits for bit 18 and port 2 for
    // bit 20. The mask keeps the shift within 0 to 3.
    const UINT32 done = kCfgDonePort0 << (hw->bus.func & 0x3);
    UINT32 poll = 0;
    // At most 100 polls of 1 ms. Leaving by break keeps poll below the limit, which is how the
    // test after the loop tells a timeout from success.
    for (; poll < kCfgDonePolls; ++poll) {
        if ((kevra_read_reg(hw, kMngEepromCtrl) & done) != 0) break;
        ToviDelayMilliseconds(kCfgDonePollMs);
    }
    if (poll == kCfgDonePolls) KevraReport("%s: MNG configuration cycle has not completed.\n", kName);
    // With no EEPROM present nothing has loaded the settings of this PHY type, so the driver
    // writes them with the script.
    if ((kevra_read_reg(hw, kEecd) & kEecdPresent) == 0 && hw->phy.type == kevra_phy_ydk_3) {
        kevra_phy_init_script_ydk3(hw);
    }
    return KEVRA_SUCCESS;
}

// ---- checksums and LED default ----------------------------------------------------------------------

INT32 kevra_validate_nvm_checksum_with_offset(kevra_hw* hw, UINT16 offset) {
    constexpr char kName[] = "kevra_validate_nvm_checksum_with_offset";
    KevraTraceEntry(kName);
    UINT16 sum = 0;
    // Adds all 64 words, the stored checksum included, in 16-bit arithmetic that wraps. The
    // section at 0x080 covers words 0x080 to 0x0BF, and words 0x040 to 0x07F belong to no section
    // in the table.
    for (UINT16 i = 0; i < kWordsPerSection; ++i) {
        UINT16 word = 0;
        const INT32 status = ReadWord(hw, static_cast<UINT16>(offset + i), &word);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Read Error\n", kName);
            return status;
        }
        sum = static_cast<UINT16>(sum + word);
    }
    // The checksum word was chosen to make the total equal KEVRA_NVM_SUM, so a single comparison
    // covers both the data and the checksum.
    if (sum != KEVRA_NVM_SUM) {
        KevraReport("%s: NVM Checksum Invalid\n", kName);
        return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

// Sums the first 63 words and stores in the 64th the value that brings the total to KEVRA_NVM_SUM.
// A read failure returns before anything is written, so the old checksum stays in place.
INT32 kevra_update_nvm_checksum_with_offset(kevra_hw* hw, UINT16 offset) {
    constexpr char kName[] = "kevra_update_nvm_checksum_with_offset";
    KevraTraceEntry(kName);
    UINT16 sum = 0;
    for (UINT16 i = 0; i < kWordsPerSection - 1; ++i) {
        UINT16 word = 0;
        const INT32 status = ReadWord(hw, static_cast<UINT16>(offset + i), &word);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Read Error while updating checksum.\n", kName);
            return status;
        }
        sum = static_cast<UINT16>(sum + word);
    }
    // The subtraction wraps in 16 bits, which is what the validation expects. If the 63 words add
    // up to 0x1234, the stored word is KEVRA_NVM_SUM - 0x1234, and adding it to the sum gives
    // KEVRA_NVM_SUM again. For the section at 0x0C0 it goes to word 0x0FF.
    const INT32 status =
        WriteWord(hw, static_cast<UINT16>(offset + kWordsPerSection - 1), static_cast<UINT16>(KEVRA_NVM_SUM - sum));
    if (status != KEVRA_SUCCESS) KevraReport("%s: NVM Write Error while updating checksum.\n", kName);
    return status;
}

// Bit 15 of the compatibility word tells whether the NVM has a checksum in each of the four
// sections. Without the bit just the first section is checked, since the others may hold no
// checksum at all.
INT32 kevra_validate_nvm_checksum_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_validate_nvm_checksum_VZ123";
    KevraTraceEntry(kName);
    UINT16 compatibility = 0;
    const INT32 status = ReadWord(hw, kNvmCompatibility, &compatibility);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: NVM Read Error\n", kName);
        return status;
    }
    const size_t sections = (compatibility & kAllSectionsChecksummed) != 0 ? kSectionOffsets.size() : 1;
    return ForEachSection(hw, std::span(kSectionOffsets).first(sections), kevra_validate_nvm_checksum_with_offset);
}

// Brings the NVM to the four-section form: the compatibility bit is set if it was missing, then
// each section gets a checksum. Afterwards the validation routine checks all four.
INT32 kevra_update_nvm_checksum_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_nvm_checksum_VZ123";
    KevraTraceEntry(kName);
    UINT16 compatibility = 0;
    INT32 status = ReadWord(hw, kNvmCompatibility, &compatibility);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: NVM Read Error while updating checksum compatibility bit.\n", kName);
        return status;
    }
    // This must come before the checksums are computed: the compatibility word is word 3 and so
    // lies inside section 0. Changing it afterwards would make that section's new checksum wrong.
    if ((compatibility & kAllSectionsChecksummed) == 0) {
        status = WriteWord(hw, kNvmCompatibility, static_cast<UINT16>(compatibility | kAllSectionsChecksummed));
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Write Error while updating checksum compatibility bit.\n", kName);
            return status;
        }
    }
    return ForEachSection(hw, kSectionOffsets, kevra_update_nvm_checksum_with_offset);
}

// These types have four checksummed sections without a compatibility bit to consult, which is the
// difference from the kevra_VZ123 pair.
INT32 kevra_validate_nvm_checksum_vz124(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_nvm_checksum_vz124");
    return ForEachSection(hw, kSectionOffsets, kevra_validate_nvm_checksum_with_offset);
}

INT32 kevra_update_nvm_checksum_vz124(kevra_hw* hw) {
    KevraTraceEntry("kevra_update_nvm_checksum_vz124");
    return ForEachSection(hw, kSectionOffsets, kevra_update_nvm_checksum_with_offset);
}

// Unlike the generic form, a failed read is returned (with the default in *data).
INT32 kevra_valid_led_default_VZ121(kevra_hw* hw, UINT16* data) {
    KevraTraceEntry("kevra_valid_led_default_VZ121");
    const INT32 status = ReadWord(hw, kNvmIdLedSettings, data);
    // The status is tested first, so *data is not looked at when the read failed and may never
    // have been written. Both 0x0000 and 0xFFFF count as an unprogrammed word and are replaced by
    // the default for the media.
    if (status != KEVRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) {
        *data = hw->phy.media_type == kevra_media_type_internal_serdes ? kLedDefaultSerdes : kLedDefaultCopper;
    }
    return status;
}

BOOLEAN kevra_sgmii_active_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_sgmii_active_VZ121");
    return hw->dev_spec._VZ121.sgmii_active;
}

// ---- reset, initialisation and switch controls ------------------------------------------------------------

namespace {

constexpr UINT32 kResetIcr = 0x000C0;
constexpr UINT32 kResetImc = 0x000D8;
constexpr UINT32 kResetRctl = 0x00100;
constexpr UINT32 kResetTctl = 0x00400;
constexpr UINT32 kResetTctlExt = 0x00404;
constexpr UINT32 kResetRlpml = 0x05004;
constexpr UINT32 kResetRfctl = 0x05008;
constexpr UINT32 kResetVmCtl = 0x0581C;
constexpr UINT32 kResetManc = 0x05820;
constexpr UINT32 kResetGcr = 0x05B00;
constexpr UINT32 kResetPcieLaneCtl = 0x05B44;
constexpr UINT32 kResetPcieClkCtl = 0x05B48;
constexpr UINT32 kResetPciePllCtl = 0x05B4C;
constexpr UINT32 kResetSwitchVZ122 = 0x03500;
constexpr UINT32 kResetSwitchVz124 = 0x05ACC;
constexpr UINT32 kResetSerdesCounter = 0x04228;

// Receive queue registers are 0x100 apart, so queue 3 is at 0x02B28.
constexpr UINT32 ResetRxdctl(UINT32 queue) {
    return 0x02828 + 0x100 * queue;
}
// One 32-bit register per index: entry 127, the last one used, is at 0x0A1FC.
constexpr UINT32 ResetUta(UINT32 index) {
    return 0x0A000 + 4 * index;
}
constexpr UINT32 kResetRxQueues = 4;

constexpr UINT32 kResetCtrlMacReset = 1u << 26;
constexpr UINT32 kResetCtrlDeviceReset = 1u << 29;
constexpr UINT32 kResetStatusDeviceReset = 1u << 20;
constexpr UINT32 kResetRctlEnable = 1u << 1;
constexpr UINT32 kResetRctlStoreBad = 1u << 2;
constexpr UINT32 kResetRctlLongPackets = 1u << 5;
constexpr UINT32 kResetTctlPadOff = 8;
constexpr UINT32 kResetTctlExtColdMask = 0x3FFu << 10;
constexpr UINT32 kResetTctlExtColdShift = 10;
constexpr UINT32 kResetCollisionDistance = 63;
constexpr UINT32 kResetMdicnfgShared = 1u << 30;
// The two bits of a port's NVM control word that kevra_reset_mdicnfg_VZ123 carries over into
// MDICNFG.
constexpr UINT16 kResetInitCtlExternal = 1u << 2;
constexpr UINT16 kResetInitCtlShared = 1u << 3;
constexpr UINT16 kResetInitCtlPort0 = 0x24;
constexpr UINT16 kResetInitCtlPortBase = 0x64;
constexpr UINT16 kResetInitCtlPortStride = 0x40;
constexpr UINT32 kResetQueueEnable = 1u << 25;
constexpr UINT32 kResetRfctlLongExtended = 1u << 18;
constexpr UINT32 kResetVmCtlReplication = 1u << 30;
constexpr UINT32 kResetMancReceiveToManager = 1u << 17;
constexpr UINT32 kResetGcrTimeoutValue = 0xFu << 12;
constexpr UINT32 kResetGcrTimeout10ms = 1u << 12;
constexpr UINT32 kResetGcrTimeoutResend = 1u << 16;
constexpr UINT32 kResetGcrCapabilityV2 = 1u << 18;
constexpr UINT32 kResetSwitchLoopback = 1u << 31;
constexpr UINT32 kResetSwitchSpoofChecks = 0xFFFF;
constexpr INT32 kResetLastSpoofPool = 7;
constexpr INT32 kResetSpoofVlanShift = 7;
constexpr UINT32 kResetVftaRepeats = 10;
constexpr UINT32 kResetMtu = 1500;

constexpr UINT32 kResetQuiesceMs = 10;
constexpr UINT32 kResetGlobalSettleMs = 5;
constexpr UINT32 kResetQueueDisablePolls = 10;
constexpr UINT32 kResetFifoDrainMs = 2;

// One entry of the start-up script: an 8-bit value for an 8-bit offset behind the indirect control
// register reg.
struct ResetIndirectWrite {
    UINT32 reg;
    UINT8 offset;
    UINT8 data;
};

// Analog and PLL settings the NVM would otherwise load after the MAC reset.
constexpr std::array<ResetIndirectWrite, 13> kResetInitScript = {{
    {kSerdesCtl, 0x00, 0x0C},
    {kSerdesCtl, 0x01, 0x78},
    {kSerdesCtl, 0x1B, 0x23},
    {kSerdesCtl, 0x23, 0x15},
    {kResetPcieClkCtl, 0x14, 0x00},
    {kResetPcieClkCtl, 0x10, 0x00},
    {kResetPcieLaneCtl, 0x00, 0xEC},
    {kResetPcieLaneCtl, 0x61, 0xDF},
    {kResetPcieLaneCtl, 0x34, 0x05},
    {kResetPcieLaneCtl, 0x2F, 0x81},
    {kResetPciePllCtl, 0x02, 0x47},
    {kResetPciePllCtl, 0x14, 0x00},
    {kResetPciePllCtl, 0x10, 0x00},
}};

// Kilobytes per receive packet-buffer size code.
constexpr std::array<UINT16, 11> kResetRxpbsKilobytes = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// They clear on read; the order is the hardware's, a few read twice.
constexpr std::array<UINT32, 45> kResetFamilyCounters = {
    0x0405C, 0x04060, 0x04064, 0x04068, 0x0406C, 0x04070, 0x040D8, 0x040DC, 0x040E0, 0x040E4, 0x040E8, 0x040EC,
    0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC, 0x040B4, 0x040B8, 0x040BC, 0x04100, 0x04124, 0x04104,
    0x04108, 0x0410C, 0x04110, 0x04118, 0x0411C, 0x04120, 0x0402C, 0x0403C, 0x040FC, 0x04104, 0x04108, 0x0410C,
    0x04110, 0x0411C, 0x04118, 0x04124, 0x04128, 0x0412C, 0x04130, 0x04134, 0x04138,
};
constexpr std::array<UINT32, 3> kResetFlushCounters = {0x040AC, 0x040A0, 0x04010};

// Sets or clears the given bits and leaves the rest of the register as read. The read and the
// write are separate accesses, so nothing else may change the register in between.
void ResetSetBits(kevra_hw* hw, UINT32 reg, UINT32 bits, bool set) {
    const UINT32 value = kevra_read_reg(hw, reg);
    kevra_write_reg(hw, reg, set ? value | bits : value & ~bits);
}

// Interrupts masked, receiver and transmitter off, then time for DMA under way to settle.
void ResetQuiesce(kevra_hw* hw, const char* routine) {
    KevraReport("%s: Masking off all interrupts\n", routine);
    kevra_write_reg(hw, kResetImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kResetRctl, 0);
    kevra_write_reg(hw, kResetTctl, kResetTctlPadOff);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kResetQuiesceMs);
}

// A timeout is reported and not returned: the reset sequence goes on, for instance when no EEPROM
// is there to be read.
void ResetWaitAutoRead(kevra_hw* hw, const char* routine) {
    if (kevra_get_auto_rd_done_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Auto Read Done did not complete\n", routine);
    }
}

// Masking comes first so that no new interrupt is raised while the pending causes are read away;
// the reset may have undone the mask set before it.
void ResetMaskAndClearInterrupts(kevra_hw* hw) {
    kevra_write_reg(hw, kResetImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kResetIcr);
}

// 0 for the types without the switch.
UINT32 ResetSwitchControl(const kevra_hw* hw) {
    switch (hw->mac.type) {
        case kevra_VZ122:
            return kResetSwitchVZ122;
        case kevra_vz124:
        case kevra_vz125:
            return kResetSwitchVz124;
        default:
            return 0;
    }
}

}  // namespace

// Reset for the two earliest types: stop the bus master, silence the MAC, reset it, wait for the
// NVM reload and leave interrupts masked. Failures on the way are reported without stopping it;
// the returned status is that of the alternate address check.
INT32 kevra_reset_hw_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ121";
    KevraTraceEntry(kName);
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);
    }
    if (kevra_set_pcie_completion_timeout(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Set completion timeout has failed.\n", kName);
    }
    ResetQuiesce(hw, kName);
    KevraReport("%s: Issuing a global reset to MAC\n", kName);
    // CTRL is read here, after the quiesce, and written back with the reset bit added, so its
    // other settings go into the reset unchanged.
    ResetSetBits(hw, kCtrl, kResetCtrlMacReset, true);
    ResetWaitAutoRead(hw, kName);
    // With no EEPROM the automatic load had nothing to load, so the script supplies the values.
    // The script routine checks the MAC type itself, and for kevra_VZ122 it does nothing.
    if ((kevra_read_reg(hw, kEecd) & kEecdPresent) == 0) (void)kevra_reset_init_script_VZ121(hw);
    ResetMaskAndClearInterrupts(hw);
    return kevra_check_alt_mac_addr_generic(hw);
}

INT32 kevra_reset_init_script_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_init_script_VZ121";
    KevraTraceEntry(kName);
    if (hw->mac.type != kevra_VZ121) return KEVRA_SUCCESS;
    KevraReport("%s: Running reset init script for VZ121\n", kName);
    for (const ResetIndirectWrite& write : kResetInitScript) {
        (void)kevra_write_8bit_ctrl_reg_generic(hw, write.reg, write.offset, write.data);
    }
    return KEVRA_SUCCESS;
}

// Gives the device a completion timeout if it has none and turns off resending after a timeout.
INT32 kevra_set_pcie_completion_timeout(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_pcie_completion_timeout");
    UINT32 gcr = kevra_read_reg(hw, kResetGcr);
    // The 10 ms value is set just when the four-bit field (12 to 15) is 0 and bit 18 is clear.
    // With bit 18 set the register is left alone in this respect, and a nonzero field is kept as
    // someone's earlier choice.
    if ((gcr & kResetGcrTimeoutValue) == 0 && (gcr & kResetGcrCapabilityV2) == 0) gcr |= kResetGcrTimeout10ms;
    gcr &= ~kResetGcrTimeoutResend;
    kevra_write_reg(hw, kResetGcr, gcr);
    return KEVRA_SUCCESS;
}

// The global (device) reset is taken only under the management resource; without it the MAC reset is done alone.
// After a device reset STATUS bit 20 reads set until written 1: while it is set, the previous one has not been
// acknowledged and a MAC reset is done instead.
INT32 kevra_reset_hw_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ123";
    KevraTraceEntry(kName);
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    // A device reset has to be asked for through the flag in dev_spec and is not done on
    // kevra_VZ123.
    bool global = family.global_device_reset != FALSE && hw->mac.type != kevra_VZ123;
    // The request is good for one reset: it is cleared before anything can fail, so a later reset
    // is a plain MAC reset unless asked again.
    family.global_device_reset = FALSE;

    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);
    }
    ResetQuiesce(hw, kName);

    UINT32 reset_bit = kResetCtrlMacReset;
    if (global) {
        // From here on global means that the management resource is held, not that a device reset
        // follows. If the status bit is still set, reset_bit stays the MAC reset while global
        // stays true, so the extra delay and the final release still happen.
        global = hw->mac.ops.acquire_swfw_sync != nullptr &&
                 hw->mac.ops.acquire_swfw_sync(hw, KEVRA_SWFW_SW_MNG_SM) == KEVRA_SUCCESS;
        if (global && (kevra_read_reg(hw, kStatus) & kResetStatusDeviceReset) == 0) {
            reset_bit = kResetCtrlDeviceReset;
        }
    }
    kevra_write_reg(hw, kCtrl, ctrl | reset_bit);
    kevra_write_flush(hw);
    // The wait follows the ownership and not the kind of reset, so it also runs when the held
    // resource ended in a MAC reset.
    if (global) ToviDelayMilliseconds(kResetGlobalSettleMs);

    ResetWaitAutoRead(hw, kName);
    // Acknowledges the reset by writing the bit as 1; if this were left out, the next request for
    // a device reset would find the bit set and be turned into a MAC reset.
    kevra_write_reg(hw, kStatus, kResetStatusDeviceReset);
    ResetMaskAndClearInterrupts(hw);
    if (kevra_reset_mdicnfg_VZ123(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Could not reset MDICNFG based on EEPROM\n", kName);
    }
    // The status is kept in a variable so that the management resource can be released before
    // returning, whatever the check found.
    const INT32 status = kevra_check_alt_mac_addr_generic(hw);
    if (global && hw->mac.ops.release_swfw_sync != nullptr) hw->mac.ops.release_swfw_sync(hw, KEVRA_SWFW_SW_MNG_SM);
    return status;
}

// Restores the external and shared MDIO settings of a kevra_VZ123 SGMII port from the NVM. It is
// called after a reset and again during PHY set-up, before the code there reads MDICNFG to decide
// how the PHY is reached.
INT32 kevra_reset_mdicnfg_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_mdicnfg_VZ123";
    KevraTraceEntry(kName);
    if (hw->mac.type != kevra_VZ123 || !hw->dev_spec._VZ121.sgmii_active) return KEVRA_SUCCESS;
    const UINT16 port = hw->bus.func;
    // Port 0 uses word 0x24, ports 1 to 3 use 0x0A4, 0x0E4 and 0x124, that is 0x24 words into each
    // port's checksum section. The formula does not fit port 0, hence the separate case.
    const auto offset =
        static_cast<UINT16>(port == 0 ? kResetInitCtlPort0 : kResetInitCtlPortStride * port + kResetInitCtlPortBase);
    UINT16 word = 0;
    const INT32 status = hw->nvm.ops.read != nullptr ? hw->nvm.ops.read(hw, offset, 1, &word) : KEVRA_ERR_NVM;
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: NVM Read Error\n", kName);
        return status;
    }
    UINT32 mdicnfg = kevra_read_reg(hw, kMdicnfg);
    // Bits are added and not removed, so a setting already present in MDICNFG stays even if the
    // NVM word lacks it.
    if ((word & kResetInitCtlExternal) != 0) mdicnfg |= kMdioExternal;
    if ((word & kResetInitCtlShared) != 0) mdicnfg |= kResetMdicnfgShared;
    kevra_write_reg(hw, kMdicnfg, mdicnfg);
    return KEVRA_SUCCESS;
}

// Drains a receive FIFO the management controller may have left packets in.
void kevra_rx_fifo_flush_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_rx_fifo_flush_VZ121";
    KevraTraceEntry(kName);
    // Needed on kevra_VZ121 alone, and there just when the manager receives packets; otherwise the
    // receive registers are not touched.
    if (hw->mac.type != kevra_VZ121 || (kevra_read_reg(hw, kResetManc) & kResetMancReceiveToManager) == 0) return;

    std::array<UINT32, kResetRxQueues> rxdctl{};
    // Each queue's control value is saved before the enable bit is cleared, so the original
    // settings, including queues that were already off, can be put back at the end.
    for (UINT32 queue = 0; queue < kResetRxQueues; ++queue) {
        rxdctl[queue] = kevra_read_reg(hw, ResetRxdctl(queue));
        kevra_write_reg(hw, ResetRxdctl(queue), rxdctl[queue] & ~kResetQueueEnable);
    }
    bool disabled = false;
    for (UINT32 poll = 0; poll < kResetQueueDisablePolls && !disabled; ++poll) {
        ToviDelayMilliseconds(1);
        UINT32 enabled = 0;
        // The four values are ORed together, so the enable bit reads clear only when the last
        // queue has stopped.
        for (UINT32 queue = 0; queue < kResetRxQueues; ++queue) enabled |= kevra_read_reg(hw, ResetRxdctl(queue));
        disabled = (enabled & kResetQueueEnable) == 0;
    }
    if (!disabled) KevraReport("%s: Queue disable timed out after 10ms\n", kName);

    // With a maximum length of 0 and bad-packet storing off, incoming packets are rejected rather
    // than stored. The three registers are saved here because they are put back after the drain.
    const UINT32 rfctl = kevra_read_reg(hw, kResetRfctl);
    kevra_write_reg(hw, kResetRfctl, rfctl & ~kResetRfctlLongExtended);
    const UINT32 rlpml = kevra_read_reg(hw, kResetRlpml);
    kevra_write_reg(hw, kResetRlpml, 0);
    const UINT32 rctl = kevra_read_reg(hw, kResetRctl);
    // The new receive settings are written with the receiver disabled and then once more with it
    // enabled, so it starts with the draining settings already in force.
    const UINT32 drain = (rctl & ~(kResetRctlEnable | kResetRctlStoreBad)) | kResetRctlLongPackets;
    kevra_write_reg(hw, kResetRctl, drain);
    kevra_write_reg(hw, kResetRctl, drain | kResetRctlEnable);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kResetFifoDrainMs);

    for (UINT32 queue = 0; queue < kResetRxQueues; ++queue) kevra_write_reg(hw, ResetRxdctl(queue), rxdctl[queue]);
    kevra_write_reg(hw, kResetRctl, rctl);
    kevra_write_flush(hw);
    kevra_write_reg(hw, kResetRlpml, rlpml);
    kevra_write_reg(hw, kResetRfctl, rfctl);
    // Rejecting packets has run up error counters; reading them clears them, so the drain does not
    // show in the statistics.
    for (const UINT32 counter : kResetFlushCounters) (void)kevra_read_reg(hw, counter);
}

// Brings the MAC from reset to a configured state: LED settings, VLAN table, receive addresses and
// hash tables, then the link. It returns the status of the link set-up; an LED failure is just
// reported, since the port works without it.
INT32 kevra_init_hw_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ121";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (mac.ops.id_led_init != nullptr && mac.ops.id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    KevraReport("%s: Initializing the IEEE VLAN\n", kName);
    if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    // The hash tables are cleared before the link is set up, so leftover entries cannot let
    // unwanted addresses through once packets arrive.
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);
    KevraReport("%s: Zeroing the UTA\n", kName);
    for (UINT32 i = 0; i < mac.uta_reg_count; ++i) kevra_write_reg(hw, ResetUta(i), 0);
    const INT32 status = mac.ops.setup_link != nullptr ? mac.ops.setup_link(hw) : KEVRA_SUCCESS;
    hw->dev_spec._VZ121.mtu = kResetMtu;
    // Comes after the link set-up so that counts caused by it are cleared too, and runs even when
    // that set-up failed.
    kevra_clear_hw_cntrs_VZ121(hw);
    return status;
}

void kevra_clear_hw_cntrs_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ121");
    kevra_clear_hw_cntrs_base_generic(hw);
    // The values are thrown away because the read itself does the clearing.
    for (const UINT32 counter : kResetFamilyCounters) (void)kevra_read_reg(hw, counter);
    // This counter is read just for ports that use the SerDes block, either as the media or as the
    // path to an SGMII PHY.
    if (hw->phy.media_type == kevra_media_type_internal_serdes || kevra_sgmii_active_VZ121(hw)) {
        (void)kevra_read_reg(hw, kResetSerdesCounter);
    }
}

void kevra_config_collision_dist_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_config_collision_dist_VZ121");
    // The ten-bit field at bits 10 to 19 is emptied before the new distance goes in, or old bits
    // would mix with it. 63 << 10 gives 0xFC00.
    const UINT32 tctl_ext = kevra_read_reg(hw, kResetTctlExt) & ~kResetTctlExtColdMask;
    kevra_write_reg(hw, kResetTctlExt, tctl_ext | kResetCollisionDistance << kResetTctlExtColdShift);
    kevra_write_flush(hw);
}

// The generic read is made only after the alternate address check has succeeded, so a failed check
// is returned to the caller instead of an address.
INT32 kevra_read_mac_addr_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_read_mac_addr_VZ121");
    const INT32 status = kevra_check_alt_mac_addr_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_read_mac_addr_generic(hw);
}

// The table's writes may be lost while the receive path is busy; repeating them makes one land.
void kevra_write_vfta_vz124(kevra_hw* hw, UINT32 offset, UINT32 value) {
    KevraTraceEntry("kevra_write_vfta_vz124");
    for (UINT32 i = 0; i < kResetVftaRepeats; ++i) kevra_write_reg(hw, KevraVfta(offset), value);
    kevra_write_flush(hw);
}

void kevra_clear_vfta_vz124(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_vfta_vz124");
    for (UINT32 offset = 0; offset < KEVRA_VFTA_DWORDS; ++offset) {
        // Each entry gets the same repeated writes as in kevra_write_vfta_vz124, then a flush
        // before the next entry, so the burst for one entry has been pushed out before another
        // begins.
        for (UINT32 i = 0; i < kResetVftaRepeats; ++i) kevra_write_reg(hw, KevraVfta(offset), 0);
        kevra_write_flush(hw);
    }
}

void kevra_kqsel_set_replication_pf(kevra_hw* hw, BOOLEAN enable) {
    KevraTraceEntry("kevra_kqsel_set_replication_pf");
    ResetSetBits(hw, kResetVmCtl, kResetVmCtlReplication, enable != FALSE);
}

void kevra_kqsel_set_loopback_pf(kevra_hw* hw, BOOLEAN enable) {
    KevraTraceEntry("kevra_kqsel_set_loopback_pf");
    const UINT32 reg = ResetSwitchControl(hw);
    // A type without the switch gives register 0, and that has to be caught here: 0 is also the
    // offset of CTRL, so writing would change the device control register.
    if (reg != 0) ResetSetBits(hw, reg, kResetSwitchLoopback, enable != FALSE);
}

void kevra_kqsel_set_anti_spoofing_pf(kevra_hw* hw, BOOLEAN enable, INT32 pf) {
    KevraTraceEntry("kevra_kqsel_set_anti_spoofing_pf");
    const UINT32 reg = ResetSwitchControl(hw);
    // Requests for a type without the switch, or for a pool outside 0 to 7, are dropped without a
    // report; the pool number becomes a shift count further down.
    if (reg == 0 || pf < 0 || pf > kResetLastSpoofPool) return;
    UINT32 value = kevra_read_reg(hw, reg);
    if (enable) {
        // The physical function's own pool is left unchecked in both fields.
        value |= kResetSwitchSpoofChecks;
        value ^= 1u << pf | 1u << (pf + kResetSpoofVlanShift);
    } else {
        value &= ~kResetSwitchSpoofChecks;
    }
    kevra_write_reg(hw, reg, value);
}

UINT16 kevra_rxpbs_adjust_VZ123(UINT32 data) {
    KevraTraceEntry("kevra_rxpbs_adjust_VZ123");
    // The table is indexed by the code as it is: code 2 means 144 KB, code 3 means 1 KB and code
    // 10 means 140 KB. Codes from 11 up give 0, which callers must take as no valid size.
    return data < kResetRxpbsKilobytes.size() ? kResetRxpbsKilobytes[data] : 0;
}

// ---- PHY, media and link: media detection, PHY set-up, register paths, low-power link -------------------
namespace {

constexpr UINT32 kPhyMdic = 0x00020;

constexpr UINT32 kPhyLinkModeMask = 0x3u << kLinkModeShift;
constexpr UINT32 kPhyLinkModeInternal = 0;
constexpr UINT32 kPhyLinkModeSerdes = 3;
constexpr UINT32 kPhyMdioAddressShift = 21;
constexpr UINT32 kPhyMdioAddressMask = 0x1F;

constexpr UINT16 kPhySfpIdentifierByte = 0;
constexpr UINT16 kPhySfpComplianceByte = 6;
constexpr UINT8 kPhySfpSoldered = 2;
constexpr UINT8 kPhySfpPluggable = 3;
constexpr UINT32 kPhySfpTries = 3;
constexpr UINT32 kPhySfpRetryMs = 100;

constexpr UINT16 kPhyAutonegMask = 0x2F;
constexpr UINT32 kPhyResetDelayUs = 100;
constexpr UINT32 kPhyInternalAddress = 1;
constexpr UINT32 kPhyFirstI2cAddress = 1;
constexpr UINT32 kPhyLastI2cAddress = 7;
constexpr UINT32 kPhyI2cPowerUpMs = 300;
constexpr UINT32 kPhyIdHighRegister = 2;
constexpr UINT16 kPhyScanVendor = 0x0141;
constexpr UINT32 kPhySgmiiLastRegister = 255;

// The media-swapping PHY's page select and the field of page 2's register 16 naming its media mode.
constexpr UINT16 kPhyM88MacPage = 2;
constexpr UINT32 kPhyM88MacControl = 16;
constexpr UINT16 kPhyM88ModeShift = 7;
constexpr UINT16 kPhyM88ModeMask = 0x7;
constexpr std::array<UINT16, 2> kPhyM88SwapModes = {2, 3};

constexpr UINT32 kPhyEmiAddress = 0x10;
constexpr UINT32 kPhyEmiData = 0x11;
constexpr UINT32 kPhySgmiiResetRegister = 0x1B;
constexpr UINT16 kPhySgmiiResetValue = 0x8084;

constexpr UINT32 kPhyYdkPowerManage = 0x19;
constexpr UINT32 kPhyYdkPortConfig = 0x10;
constexpr UINT16 kPhyYdkD0Lplu = 1u << 1;
constexpr UINT16 kPhyYdkSmartSpeed = 1u << 7;

constexpr UINT32 kPhyPmSmartPowerDown = 1u << 0;
constexpr UINT32 kPhyPmD0Lplu = 1u << 1;
constexpr UINT32 kPhyPmD3Lplu = 1u << 2;
// Low-power link-up in D3 only where every advertised speed allows it.
constexpr std::array<UINT16, 3> kPhyD3LpluAdvertisements = {0x0003, 0x000F, 0x002F};

// The operations an identifier installs; a null slot keeps what the table held.
struct PhyIdentifierRow {
    // Compared with the identifier read from the PHY; PhyInstallOperations takes the first row
    // that matches, so each id should appear once.
    UINT32 id;
    kevra_phy_type type;
    INT32 (*check_polarity)(kevra_hw*);
    INT32 (*get_info)(kevra_hw*);
    INT32 (*get_cable_length)(kevra_hw*);
    INT32 (*force_speed_duplex)(kevra_hw*);
    INT32 (*set_d0_lplu_state)(kevra_hw*, BOOLEAN);
    INT32 (*set_d3_lplu_state)(kevra_hw*, BOOLEAN);
};

constexpr std::array<PhyIdentifierRow, 11> kPhyIdentifierRows = {{
    {PHYID_VZ126_INTERNAL, kevra_phy_vz126, kevra_check_polarity_m88, kevra_get_phy_info_m88,
     kevra_get_cable_length_m88_gen2, kevra_phy_force_speed_duplex_m88, kevra_set_d0_lplu_state_VZ123,
     kevra_set_d3_lplu_state_VZ123},
    {PHYID_M88_4, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_M88_7, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_M88_8, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_M88_9, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88_gen2,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_M88_5, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_M88_6, kevra_phy_m88, kevra_check_polarity_m88, kevra_get_phy_info_m88, kevra_get_cable_length_m88,
     kevra_phy_force_speed_duplex_m88, nullptr, nullptr},
    {PHYID_VZ123_INTERNAL, kevra_phy_VZ123, kevra_check_polarity_VZ133, kevra_get_phy_info_VZ133,
     kevra_get_cable_length_VZ133, kevra_phy_force_speed_duplex_VZ133, kevra_set_d0_lplu_state_VZ123,
     kevra_set_d3_lplu_state_VZ123},
    {PHYID_VZ124_INTERNAL, kevra_phy_VZ123, kevra_check_polarity_VZ133, kevra_get_phy_info_VZ133,
     kevra_get_cable_length_VZ133, kevra_phy_force_speed_duplex_VZ133, kevra_set_d0_lplu_state_VZ123,
     kevra_set_d3_lplu_state_VZ123},
    {PHYID_YDK3, kevra_phy_ydk_3, kevra_check_polarity_ydk, kevra_get_phy_info_ydk, kevra_get_cable_length_ydk_2,
     kevra_phy_force_speed_duplex_ydk, kevra_set_d0_lplu_state_VZ121, kevra_set_d3_lplu_state_generic},
    {PHYID_YDK3_REV1, kevra_phy_ydk_3, kevra_check_polarity_ydk, kevra_get_phy_info_ydk, kevra_get_cable_length_ydk_2,
     kevra_phy_force_speed_duplex_ydk, kevra_set_d0_lplu_state_VZ121, kevra_set_d3_lplu_state_generic},
}};

UINT32 PhyLinkMode(UINT32 ctrl_ext) {
    return (ctrl_ext & kPhyLinkModeMask) >> kLinkModeShift;
}

// VZ121 and VZ122 keep the external MDIO settings in MDIC, the later types in MDICNFG.
UINT32 PhyMdioSettingsRegister(const kevra_hw* hw) {
    // Both registers hold the external flag in bit 31 and the PHY address at bits 21 to 25, so
    // callers can use the same masks whichever one this returns.
    return hw->mac.type <= kevra_VZ122 ? kPhyMdic : kMdicnfg;
}

// The two fields belong together: copper with sgmii_active set selects the SGMII register access,
// reset routine and SerDes set-up, while copper alone means the internal PHY.
void PhyUseSgmiiCopper(kevra_hw* hw) {
    hw->phy.media_type = kevra_media_type_copper;
    hw->dev_spec._VZ121.sgmii_active = TRUE;
}

void PhyRewriteLinkMode(kevra_hw* hw, UINT32 mode) {
    // Read again: the SFP detection left the cage powered, and that must stay.
    const UINT32 ctrl_ext = kevra_read_reg(hw, kCtrlExt);
    kevra_write_reg(hw, kCtrlExt, (ctrl_ext & ~kPhyLinkModeMask) | mode << kLinkModeShift);
}

// Turns the module's identifier byte and the compliance flags already stored in eth_flags into a
// media type. An identifier other than soldered or pluggable leaves the media unknown, and
// kevra_get_media_type_VZ121 then picks the fallback.
void PhyClassifyModule(kevra_hw* hw, UINT8 identifier) {
    constexpr char kName[] = "kevra_set_sfp_media_type_VZ121";
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    if (identifier != kPhySfpSoldered && identifier != kPhySfpPluggable) {
        hw->phy.media_type = kevra_media_type_unknown;
        return;
    }
    family.module_plugged = TRUE;
    const sfp_kevra_flags flags = family.eth_flags;
    // The tests run in order of preference: a module that claims both 1000BASE-SX and 1000BASE-T
    // is treated as SerDes.
    if (flags.sx_1000 || flags.lx_1000) {
        hw->phy.media_type = kevra_media_type_internal_serdes;
    } else if (flags.fx_100) {
        // A 100BASE-FX module sets both SGMII and SerDes media. Code that tests phy.media_type for
        // copper will therefore not treat it as a copper port, although sgmii_active is set.
        family.sgmii_active = TRUE;
        hw->phy.media_type = kevra_media_type_internal_serdes;
    } else if (flags.t_1000) {
        family.sgmii_active = TRUE;
        hw->phy.media_type = kevra_media_type_copper;
    } else {
        hw->phy.media_type = kevra_media_type_unknown;
        KevraReport("%s: PHY module has not been recognized\n", kName);
    }
}

// Register 2 at addresses 1 to 7 over I2C; the first answering the vendor is the PHY.
INT32 PhyScanI2cAddresses(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_params_VZ121";
    for (UINT32 addr = kPhyFirstI2cAddress; addr <= kPhyLastI2cAddress; ++addr) {
        // The address is stored in the shared PHY structure before each read, since the register
        // access takes no address argument; on success it stays there as the result of the scan.
        hw->phy.addr = addr;
        UINT16 vendor = 0;
        if (kevra_read_phy_reg_sgmii_VZ121(hw, kPhyIdHighRegister, &vendor) != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY address %u was unreadable\n", kName, addr);
            // An unreadable address is normal in a scan, so the search moves on to the next one.
            continue;
        }
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Vendor ID 0x%08X read at address %u\n", kName, UINT32{vendor},
                             addr);
        if (vendor == kPhyScanVendor) return KEVRA_SUCCESS;
    }
    // No address answered with the expected vendor, so the last one tried must not stay behind as
    // if it had been found.
    hw->phy.addr = 0;
    return KEVRA_ERR_PHY;
}

// Finds the PHY's address and then reads its identifier. There are three ways: a fixed address for
// the internal PHY, an address taken from the MDIO settings, and a scan over I2C. The register
// access slots must be installed before this runs.
INT32 PhyIdentify(kevra_hw* hw) {
    if (!hw->dev_spec._VZ121.sgmii_active) {
        hw->phy.addr = kPhyInternalAddress;
        return kevra_get_phy_id(hw);
    }
    if (kevra_sgmii_uses_mdio_VZ121(hw)) {
        // The address is the five-bit field at bit 21. A register value of 0x80A00000 gives 5; the
        // external flag in bit 31 falls outside the mask.
        hw->phy.addr = (kevra_read_reg(hw, PhyMdioSettingsRegister(hw)) >> kPhyMdioAddressShift) & kPhyMdioAddressMask;
        return kevra_get_phy_id(hw);
    }
    // The external PHY sits behind the cage's power.
    const UINT32 ctrl_ext = kevra_read_reg(hw, kCtrlExt) & ~kCtrlExtCagePowerDown;
    kevra_write_reg(hw, kCtrlExt, ctrl_ext);
    kevra_write_flush(hw);
    // Gives a PHY that was just powered time to start before the scan; without it addresses would
    // look empty.
    ToviDelayMilliseconds(kPhyI2cPowerUpMs);
    INT32 status = PhyScanI2cAddresses(hw);
    if (status == KEVRA_SUCCESS) status = kevra_get_phy_id(hw);
    kevra_write_reg(hw, kCtrlExt, ctrl_ext);
    return status;
}

void PhySelectRegisterPair(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    // SGMII without external MDIO leaves I2C as the way to the PHY, whatever the MAC type. With
    // MDIO the choice falls through to the MAC type below.
    if (hw->dev_spec._VZ121.sgmii_active && !kevra_sgmii_uses_mdio_VZ121(hw)) {
        ops.read_reg = kevra_read_phy_reg_sgmii_VZ121;
        ops.write_reg = kevra_write_phy_reg_sgmii_VZ121;
        return;
    }
    switch (hw->mac.type) {
        case kevra_VZ123:
        case kevra_vz124:
        case kevra_vz125:
            ops.read_reg = kevra_read_phy_reg_VZ123;
            ops.write_reg = kevra_write_phy_reg_VZ123;
            break;
        case kevra_vz126:
        case kevra_vz127:
            ops.read_reg = kevra_read_phy_reg_vz143;
            ops.write_reg = kevra_write_phy_reg_vz143;
            break;
        default:
            ops.read_reg = kevra_read_phy_reg_ydk;
            ops.write_reg = kevra_write_phy_reg_ydk;
            break;
    }
}

// Page 2's register 16 tells whether the PHY swaps between copper and fibre; the page goes back to 0 even when
// the read fails, or the copper set-up would work on page 2.
INT32 PhyProbeMediaSwap(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    INT32 status = ops.write_reg(hw, kM88PageSelect, kPhyM88MacPage);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 control = 0;
    status = ops.read_reg(hw, kPhyM88MacControl, &control);
    const INT32 restored = ops.write_reg(hw, kM88PageSelect, kM88CopperPage);
    if (status != KEVRA_SUCCESS) return status;
    if (restored != KEVRA_SUCCESS) return restored;
    // The mode is the three-bit field at bit 7: a register value of 0x0100 gives mode 2, one of
    // the two swapping modes.
    const UINT16 mode = (control >> kPhyM88ModeShift) & kPhyM88ModeMask;
    if (std::ranges::find(kPhyM88SwapModes, mode) != kPhyM88SwapModes.end()) {
        // Replaces the routine that InstallMacTable installed, so the MAC set-up must already have
        // run; running it again afterwards would lose this choice.
        hw->mac.ops.check_for_link = kevra_check_for_link_media_swap;
    }
    return KEVRA_SUCCESS;
}

// Looks up phy.id in the table and copies the row into the PHY operations. An identifier not in
// the table fails with KEVRA_ERR_PHY before anything is changed, so a new PHY needs a row here to
// be usable.
INT32 PhyInstallOperations(kevra_hw* hw) {
    const auto row = std::ranges::find(kPhyIdentifierRows, hw->phy.id, &PhyIdentifierRow::id);
    if (row == kPhyIdentifierRows.end()) return KEVRA_ERR_PHY;
    kevra_phy_info& phy = hw->phy;
    phy.type = row->type;
    phy.ops.check_polarity = row->check_polarity;
    phy.ops.get_info = row->get_info;
    phy.ops.get_cable_length = row->get_cable_length;
    phy.ops.force_speed_duplex = row->force_speed_duplex;
    if (row->set_d0_lplu_state != nullptr) phy.ops.set_d0_lplu_state = row->set_d0_lplu_state;
    if (row->set_d3_lplu_state != nullptr) phy.ops.set_d3_lplu_state = row->set_d3_lplu_state;
    // Just this PHY can swap media, and the probe goes through the register slots, which
    // PhySelectRegisterPair has filled by then.
    return phy.id == PHYID_M88_4 ? PhyProbeMediaSwap(hw) : KEVRA_SUCCESS;
}

// The PHY table's ownership around one access; a refused take is returned and nothing is released.
template <typename Access>
INT32 PhyOwnedAccess(kevra_hw* hw, Access access) {
    INT32 status = hw->phy.ops.acquire != nullptr ? hw->phy.ops.acquire(hw) : KEVRA_SUCCESS;
    if (status != KEVRA_SUCCESS) return status;
    // The status of the access is kept while ownership is given back, so a failed access releases
    // the PHY as well.
    status = access();
    if (hw->phy.ops.release != nullptr) hw->phy.ops.release(hw);
    return status;
}

INT32 PhyChangeRegister(kevra_hw* hw, UINT32 offset, UINT16 set, UINT16 clear) {
    UINT16 value = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    // A bit named in both arguments ends up cleared, because the clearing comes last. The register
    // is written even if its value did not change.
    return hw->phy.ops.write_reg(hw, offset, static_cast<UINT16>((value | set) & ~clear));
}

void PhyChangePowerManagement(kevra_hw* hw, UINT32 set, UINT32 clear) {
    // Here too clear wins over set, the opposite of LinkModifyReg further down.
    kevra_write_reg(hw, kPhyPowerManagement, (kevra_read_reg(hw, kPhyPowerManagement) | set) & ~clear);
}

// Leaving low-power link-up hands smart power down to the smart speed setting.
void PhyLeaveLplu(kevra_hw* hw, UINT32 lplu) {
    switch (hw->phy.smart_speed) {
        case kevra_smart_speed_on:
            PhyChangePowerManagement(hw, kPhyPmSmartPowerDown, lplu);
            break;
        case kevra_smart_speed_off:
            PhyChangePowerManagement(hw, 0, lplu | kPhyPmSmartPowerDown);
            break;
        default:
            // With no smart speed preference the smart power down bit is left as it was.
            PhyChangePowerManagement(hw, 0, lplu);
            break;
    }
}

}  // namespace

// Decides between copper, SerDes and SGMII from the link mode in CTRL_EXT, reading the SFP module
// where the mode alone does not tell. It resets module_plugged and sgmii_active first, so results
// of an earlier detection do not linger. MAC and PHY set-up both build on its outcome.
INT32 kevra_get_media_type_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_media_type_VZ121");
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    family.module_plugged = FALSE;
    family.sgmii_active = FALSE;
    const UINT32 mode = PhyLinkMode(kevra_read_reg(hw, kCtrlExt));
    switch (mode) {
        case kPhyLinkModeInternal:
            hw->phy.media_type = kevra_media_type_copper;
            return KEVRA_SUCCESS;
        case kLinkModeKx:
            hw->phy.media_type = kevra_media_type_internal_serdes;
            return KEVRA_SUCCESS;
        case kLinkModeSgmii:
            // An SGMII port with external MDIO has a PHY on the board, so there is no module to
            // ask.
            if (kevra_sgmii_uses_mdio_VZ121(hw)) {
                PhyUseSgmiiCopper(hw);
                return KEVRA_SUCCESS;
            }
            break;
        default:
            break;
    }
    const INT32 status = kevra_set_sfp_media_type_VZ121(hw);
    // The link mode decides when the module could not be read or recognised: SGMII is then taken
    // as copper and any other mode as SerDes. An unrecognised module returns success here, a
    // failed read returns its error, but the media type is usable in both cases.
    if (status != KEVRA_SUCCESS || hw->phy.media_type == kevra_media_type_unknown) {
        if (mode == kLinkModeSgmii) {
            PhyUseSgmiiCopper(hw);
        } else {
            hw->phy.media_type = kevra_media_type_internal_serdes;
        }
        return status;
    }
    // A 100BASE-FX module runs over SGMII whatever the link mode says.
    if (!family.eth_flags.fx_100) {
        PhyRewriteLinkMode(hw, hw->phy.media_type == kevra_media_type_copper ? kLinkModeSgmii : kPhyLinkModeSerdes);
    }
    return KEVRA_SUCCESS;
}

// Powers the SFP cage, turns on I2C, reads the identifier and compliance bytes and has
// PhyClassifyModule judge them. On any read failure the media type becomes unknown, which the
// caller resolves.
INT32 kevra_set_sfp_media_type_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_sfp_media_type_VZ121");
    const UINT32 ctrl_ext = kevra_read_reg(hw, kCtrlExt);
    // Both bits have to be written before the first read: an unpowered module does not answer, and
    // the I2C lines must be enabled.
    kevra_write_reg(hw, kCtrlExt, (ctrl_ext & ~kCtrlExtCagePowerDown) | kCtrlExtI2cEnable);
    kevra_write_flush(hw);

    INT32 status = KEVRA_SUCCESS;
    UINT8 identifier = 0;
    for (UINT32 attempt = 1; attempt <= kPhySfpTries; ++attempt) {
        // Just this first read is retried, up to 3 times with 100 ms between tries, to give a
        // freshly powered module time to answer. Once the identifier has arrived, a failing
        // compliance read ends the loop with its error.
        status = kevra_read_sfp_data_byte(hw, kPhySfpIdentifierByte, &identifier);
        if (status == KEVRA_SUCCESS) {
            UINT8 compliance = 0;
            status = kevra_read_sfp_data_byte(hw, kPhySfpComplianceByte, &compliance);
            // The cast takes the byte over bit by bit, so the field layout of sfp_kevra_flags must
            // match the compliance byte and the type must stay one byte in size. The flags are
            // stored before the classification that reads them.
            if (status == KEVRA_SUCCESS) hw->dev_spec._VZ121.eth_flags = std::bit_cast<sfp_kevra_flags>(compliance);
            break;
        }
        if (attempt < kPhySfpTries) ToviDelayMilliseconds(kPhySfpRetryMs);
    }
    if (status == KEVRA_SUCCESS) {
        PhyClassifyModule(hw, identifier);
    } else {
        hw->phy.media_type = kevra_media_type_unknown;
    }
    // Returns the I2C enable bit to its earlier state but leaves the cage powered, even if it was
    // off before.
    kevra_write_reg(hw, kCtrlExt, ctrl_ext & ~kCtrlExtCagePowerDown);
    return status;
}

BOOLEAN kevra_sgmii_uses_mdio_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_sgmii_uses_mdio_VZ121");
    // A type outside the family's range has no settings register known here, so the answer is
    // FALSE without reading one.
    if (hw->mac.type < kevra_VZ121 || hw->mac.type > kevra_vz127) return FALSE;
    return (kevra_read_reg(hw, PhyMdioSettingsRegister(hw)) & kMdioExternal) != 0 ? TRUE : FALSE;
}

// Fills the PHY operations for the media found by the MAC set-up, finds the PHY and installs the
// routines for its identifier. The order is fixed: ownership and register slots first,
// identification through them next, and the lookup by identifier last.
INT32 kevra_init_phy_params_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_VZ121");
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    ops.read_i2c_byte = kevra_read_i2c_byte_generic;
    ops.write_i2c_byte = kevra_write_i2c_byte_generic;
    // A port without a copper PHY keeps just the two I2C slots, and the type none tells other code
    // that there is no PHY to manage.
    if (phy.media_type != kevra_media_type_copper) {
        phy.type = kevra_phy_none;
        return KEVRA_SUCCESS;
    }

    phy.autoneg_mask = kPhyAutonegMask;
    phy.reset_delay_us = kPhyResetDelayUs;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_VZ121;
    ops.acquire = kevra_acquire_phy_VZ121;
    ops.release = kevra_release_phy_VZ121;
    ops.check_reset_block = kevra_check_reset_block_generic;
    ops.commit = kevra_phy_sw_reset_generic;
    ops.get_cfg_done = kevra_get_cfg_done_VZ121;

    UINT32 ctrl_ext = kevra_read_reg(hw, kCtrlExt);
    // The I2C enable bit follows the kind of PHY: on for SGMII, where the PHY may be reached over
    // I2C, and off for the internal PHY.
    if (hw->dev_spec._VZ121.sgmii_active) {
        ops.reset = kevra_phy_hw_reset_sgmii_VZ121;
        ctrl_ext |= kCtrlExtI2cEnable;
    } else {
        ops.reset = kevra_phy_hw_reset_generic;
        ctrl_ext &= ~kCtrlExtI2cEnable;
    }
    kevra_write_reg(hw, kCtrlExt, ctrl_ext);
    (void)kevra_reset_mdicnfg_VZ123(hw);
    // Comes after the MDICNFG restore above, because the external flag in that register decides
    // between MDIO and I2C access.
    PhySelectRegisterPair(hw);

    INT32 status = KEVRA_SUCCESS;
    // On these devices ownership handling is replaced by empty routines before any PHY access, and
    // the address search result is ignored. The identifier must still match a table row or the
    // lookup below fails.
    if (hw->mac.is_fpga) {
        ops.acquire = kevra_null_ops_generic;
        ops.release = kevra_null_phy_generic;
        (void)kevra_determine_phy_address(hw);
    } else {
        status = PhyIdentify(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    const INT32 installed = PhyInstallOperations(hw);
    return installed != KEVRA_SUCCESS ? installed : status;
}

INT32 kevra_read_phy_reg_sgmii_VZ121(kevra_hw* hw, UINT32 offset, UINT16* data) {
    constexpr char kName[] = "kevra_read_phy_reg_sgmii_VZ121";
    KevraTraceEntry(kName);
    // Register numbers above 255 are refused before the ownership is taken, so nothing needs to be
    // given back on this path.
    if (offset > kPhySgmiiLastRegister) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY Address %u is out of range\n", kName, offset);
        return KEVRA_ERR_PARAM;
    }
    return PhyOwnedAccess(hw, [&] { return kevra_read_phy_reg_i2c(hw, offset, data); });
}

INT32 kevra_write_phy_reg_sgmii_VZ121(kevra_hw* hw, UINT32 offset, UINT16 data) {
    constexpr char kName[] = "kevra_write_phy_reg_sgmii_VZ121";
    KevraTraceEntry(kName);
    if (offset > kPhySgmiiLastRegister) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY Address %d is out of range\n", kName, static_cast<int>(offset));
        return KEVRA_ERR_PARAM;
    }
    return PhyOwnedAccess(hw, [&] { return kevra_write_phy_reg_i2c(hw, offset, data); });
}

INT32 kevra_read_phy_reg_VZ123(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_VZ123");
    return PhyOwnedAccess(hw, [&] { return kevra_read_phy_reg_mdic(hw, offset, data); });
}

INT32 kevra_write_phy_reg_VZ123(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_VZ123");
    return PhyOwnedAccess(hw, [&] { return kevra_write_phy_reg_mdic(hw, offset, data); });
}

// Indirect access in two steps: the address goes to register 0x10, then the data moves through
// register 0x11. If the first write fails, the second is not attempted, as it would hit whatever
// address was selected before. When writing, *data is the input.
INT32 __kevra_access_emi_reg(kevra_hw* hw, UINT16 address, UINT16* data, BOOLEAN read) {
    KevraTraceEntry("__kevra_access_emi_reg");
    const INT32 status = hw->phy.ops.write_reg(hw, kPhyEmiAddress, address);
    if (status != KEVRA_SUCCESS) return status;
    return read ? hw->phy.ops.read_reg(hw, kPhyEmiData, data) : hw->phy.ops.write_reg(hw, kPhyEmiData, *data);
}

INT32 kevra_read_emi_reg(kevra_hw* hw, UINT16 addr, UINT16* data) {
    KevraTraceEntry("kevra_read_emi_reg");
    return __kevra_access_emi_reg(hw, addr, data, TRUE);
}

INT32 kevra_phy_hw_reset_sgmii_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_hw_reset_sgmii_VZ121";
    KevraTraceEntry(kName);
    KevraReport("%s: Soft resetting SGMII attached PHY...\n", kName);
    // An empty slot counts as success, so a table without PHY access does not make the link set-up
    // fail.
    if (hw->phy.ops.write_reg == nullptr) return KEVRA_SUCCESS;
    const INT32 status = hw->phy.ops.write_reg(hw, kPhySgmiiResetRegister, kPhySgmiiResetValue);
    if (status != KEVRA_SUCCESS) return status;
    // The soft reset follows the register write so that the new value takes effect.
    return hw->phy.ops.commit != nullptr ? hw->phy.ops.commit(hw) : KEVRA_SUCCESS;
}

// Powers the PHY down only if the management firmware does not need it and a reset is not blocked.
// With no check_reset_block routine that cannot be known, so the PHY is left powered.
void kevra_power_down_phy_copper_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_VZ121");
    if (hw->phy.ops.check_reset_block == nullptr) return;
    // The management firmware may still be talking through the PHY.
    if (kevra_enable_mng_pass_thru(hw)) return;
    if (hw->phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) return;
    kevra_power_down_phy_copper(hw);
}

// Switches low-power link-up in D0 through registers of the PHY itself, unlike the kevra_VZ123
// version, which uses a MAC register. The first failing access ends it, so the SmartSpeed bit may
// be left unchanged after the other one was written.
INT32 kevra_set_d0_lplu_state_VZ121(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_VZ121");
    kevra_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    if (active) {
        const INT32 status = PhyChangeRegister(hw, kPhyYdkPowerManage, kPhyYdkD0Lplu, 0);
        if (status != KEVRA_SUCCESS) return status;
        // SmartSpeed would undo the low-power link-up.
        return PhyChangeRegister(hw, kPhyYdkPortConfig, 0, kPhyYdkSmartSpeed);
    }
    const INT32 status = PhyChangeRegister(hw, kPhyYdkPowerManage, 0, kPhyYdkD0Lplu);
    if (status != KEVRA_SUCCESS) return status;
    // While low-power link-up was active SmartSpeed was forced off, so it is now set to the
    // configured choice; with no preference it stays as it is.
    switch (phy.smart_speed) {
        case kevra_smart_speed_on:
            return PhyChangeRegister(hw, kPhyYdkPortConfig, kPhyYdkSmartSpeed, 0);
        case kevra_smart_speed_off:
            return PhyChangeRegister(hw, kPhyYdkPortConfig, 0, kPhyYdkSmartSpeed);
        default:
            return status;
    }
}

// Low-power link-up and smart power down exclude each other: turning the first on clears the
// second, and leaving it goes through PhyLeaveLplu.
INT32 kevra_set_d0_lplu_state_VZ123(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_VZ123");
    if (active) {
        PhyChangePowerManagement(hw, kPhyPmD0Lplu, kPhyPmSmartPowerDown);
    } else {
        PhyLeaveLplu(hw, kPhyPmD0Lplu);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_set_d3_lplu_state_VZ123(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d3_lplu_state_VZ123");
    if (active) {
        // The advertised speeds must equal one of the listed sets exactly. When they do not, both
        // masks are 0, the register is written back unchanged and success is still returned.
        const bool allowed =
            std::ranges::find(kPhyD3LpluAdvertisements, hw->phy.autoneg_advertised) != kPhyD3LpluAdvertisements.end();
        PhyChangePowerManagement(hw, allowed ? kPhyPmD3Lplu : 0, allowed ? kPhyPmSmartPowerDown : 0);
    } else {
        PhyLeaveLplu(hw, kPhyPmD3Lplu);
    }
    return KEVRA_SUCCESS;
}

// ---- copper and SerDes link set-up, link checks and EEE ----------------------------------------------
namespace {

constexpr UINT32 kLinkEeeControl = 0x00E30;
constexpr UINT32 kLinkEeeSetup = 0x00E34;
constexpr UINT32 kLinkEeeAdvertise = 0x00E38;
constexpr UINT32 kLinkPcsConfig = 0x04200;
constexpr UINT32 kLinkPcsLctl = 0x04208;
constexpr UINT32 kLinkPcsLstat = 0x0420C;
constexpr UINT32 kLinkPcsAnadv = 0x04218;

constexpr UINT32 kLinkCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kLinkCtrlForceSpeed = 1u << 11;
constexpr UINT32 kLinkCtrlForceDuplex = 1u << 12;
constexpr UINT32 kLinkCtrlSerdesLinkUpBits = 0x3u << 18;
// Full duplex, 1000 Mb/s, forced speed and forced duplex.
constexpr UINT32 kLinkCtrlForced1000Full = 0x1A01;
constexpr UINT32 kLinkStatus2500Shift = 12;
constexpr UINT32 kLinkCtrlExtModeMask = 0x3;
constexpr UINT32 kLinkSerdesCtrlValue = 0x0400;
constexpr UINT32 kLinkPhyPowerGoLinkDown = 1u << 5;

constexpr UINT32 kLinkPcsConfigEnable = 1u << 3;
constexpr UINT32 kLinkPcsForcedLinkValue = 1u << 0;
constexpr UINT32 kLinkPcsForcedSpeedDuplex = 0x3u << 2;
constexpr UINT32 kLinkPcsForceSpeedDuplex = 1u << 4;
constexpr UINT32 kLinkPcsForceLink = 1u << 5;
constexpr UINT32 kLinkPcsForceFlowControl = 1u << 7;
constexpr UINT32 kLinkPcsAutonegEnable = 1u << 16;
constexpr UINT32 kLinkPcsAutonegRestart = 1u << 17;
constexpr UINT32 kLinkPcsAutonegTimeout = 1u << 18;
constexpr UINT32 kLinkPcsLstatUp = 1u << 0;
constexpr UINT32 kLinkPcsLstat100 = 1u << 1;
constexpr UINT32 kLinkPcsLstat1000 = 1u << 2;
constexpr UINT32 kLinkPcsLstatFullDuplex = 1u << 3;
constexpr UINT32 kLinkPcsAnadvPause = 1u << 7;
constexpr UINT32 kLinkPcsAnadvAsymPause = 1u << 8;

constexpr UINT32 kLinkEeeAdvertise100And1000 = 0x3u << 2;
constexpr UINT32 kLinkEeeLpiBits = 0x7u << 16;
constexpr UINT32 kLinkEeeLpiClockStop = 1u << 23;

constexpr UINT16 kLinkNvmCompatibility = 0x0003;
constexpr UINT16 kLinkNvmNoSerdesAutoneg = 1u << 14;

constexpr UINT16 kLinkFullDuplex = 2;
constexpr UINT16 kLinkHalfDuplex = 1;

constexpr UINT32 kLinkSgmiiResetDelayMs = 300;
constexpr UINT32 kLinkSerdesPowerDelayMs = 1;

constexpr UINT32 kLinkPhyStatus = 1;
constexpr UINT16 kLinkPhyStatusLinkUp = 1u << 2;
constexpr UINT16 kLinkM88FiberPage = 1;
constexpr UINT16 kLinkM88EeePage = 18;
constexpr UINT32 kLinkM88EeeControl = 0;
constexpr UINT16 kLinkM88EeeEnable = 1u << 0;
constexpr UINT8 kLinkMmdAutoneg = 7;
constexpr UINT16 kLinkMmdEeeAdvertisement = 0x3C;
constexpr UINT16 kLinkMmdEeeAdvertise100And1000 = 0x3u << 1;
constexpr UINT8 kLinkMmdPcs = 3;
constexpr UINT16 kLinkMmdPcsStatus = 1;
constexpr UINT16 kLinkMmdPcsLpiBits = 0x3u << 10;

// The copper PHYs set up with the second-generation M88 routine.
constexpr std::array<UINT32, 5> kLinkM88Gen2Ids = {PHYID_VZ126_INTERNAL, PHYID_M88_4, PHYID_M88_7, PHYID_M88_8,
                                                   PHYID_M88_9};

// True for SerDes media and for SGMII ports, which reach their copper PHY through the same SerDes
// block. The power and link routines use it to do nothing on ports with the internal PHY.
bool LinkIsSerdesPort(const kevra_hw* hw) {
    return hw->phy.media_type == kevra_media_type_internal_serdes || hw->dev_spec._VZ121.sgmii_active;
}

bool LinkHasEeePhyVz125(const kevra_hw* hw) {
    return hw->phy.media_type == kevra_media_type_copper && hw->phy.id == PHYID_M88_9;
}

void LinkModifyReg(kevra_hw* hw, UINT32 reg, UINT32 set, UINT32 clear) {
    // Set wins over clear when a bit is in both, since the setting comes last; the PHY helpers
    // above work the other way round.
    kevra_write_reg(hw, reg, (kevra_read_reg(hw, reg) & ~clear) | set);
}

INT32 LinkSetupCopperByType(kevra_hw* hw) {
    switch (hw->phy.type) {
        case kevra_phy_m88:
        case kevra_phy_vz126:
            // The identifier decides within the M88 family, not the PHY type. A new
            // second-generation PHY therefore has to be added to kLinkM88Gen2Ids as well as to the
            // identifier table, or it gets the older set-up.
            return std::find(kLinkM88Gen2Ids.begin(), kLinkM88Gen2Ids.end(), hw->phy.id) != kLinkM88Gen2Ids.end()
                       ? kevra_copper_link_setup_m88_gen2(hw)
                       : kevra_copper_link_setup_m88(hw);
        case kevra_phy_ydk_3:
            return kevra_copper_link_setup_ydk(hw);
        case kevra_phy_VZ123:
            return kevra_copper_link_setup_VZ133(hw);
        default:
            return KEVRA_ERR_PHY;
    }
}

// Reads PHY register 1 with the given page of the media-swapping PHY selected.
INT32 LinkReadSwapPageStatus(kevra_hw* hw, UINT16 page, UINT16* status) {
    const INT32 result = kevra_write_phy_reg(hw, kM88PageSelect, page);
    return result != KEVRA_SUCCESS ? result : kevra_read_phy_reg(hw, kLinkPhyStatus, status);
}

INT32 LinkModifyPhyReg(kevra_hw* hw, UINT32 offset, UINT16 set) {
    UINT16 value = 0;
    const INT32 status = kevra_read_phy_reg(hw, offset, &value);
    return status != KEVRA_SUCCESS ? status : kevra_write_phy_reg(hw, offset, static_cast<UINT16>(value | set));
}

// Changes just bits 1 and 2 of the EEE advertisement in the autonegotiation device's registers and
// keeps the other advertised modes.
INT32 LinkModifyMmdEeeAdvertisement(kevra_hw* hw, bool advertise) {
    UINT16 value = 0;
    const INT32 status = kevra_read_xmdio_reg(hw, kLinkMmdEeeAdvertisement, kLinkMmdAutoneg, &value);
    if (status != KEVRA_SUCCESS) return status;
    value = advertise ? static_cast<UINT16>(value | kLinkMmdEeeAdvertise100And1000)
                      : static_cast<UINT16>(value & ~kLinkMmdEeeAdvertise100And1000);
    return kevra_write_xmdio_reg(hw, kLinkMmdEeeAdvertisement, kLinkMmdAutoneg, value);
}

}  // namespace

// Prepares the MAC side, then the SerDes block, then the PHY, and finally hands over to the
// generic copper set-up. Each stage that returns a status must succeed before the next begins.
INT32 kevra_setup_copper_link_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_copper_link_VZ121";
    KevraTraceEntry(kName);
    // The MAC must take speed and duplex from the PHY's negotiation, so both force bits are
    // cleared while link-up is set.
    LinkModifyReg(hw, kCtrl, kLinkCtrlSetLinkUp, kLinkCtrlForceSpeed | kLinkCtrlForceDuplex);
    if (hw->mac.type >= kevra_VZ123) LinkModifyReg(hw, kPhyPowerManagement, 0, kLinkPhyPowerGoLinkDown);

    // Returns at once on a port with the internal PHY. On an SGMII port the path to the PHY has to
    // be up before the PHY is reset and configured.
    INT32 status = kevra_setup_serdes_link_VZ121(hw);
    if (status != KEVRA_SUCCESS) return status;

    if (hw->dev_spec._VZ121.sgmii_active && !hw->phy.reset_disable) {
        // The SGMII PHY needs time after the SerDes comes up before it takes a reset.
        ToviDelayMilliseconds(kLinkSgmiiResetDelayMs);
        status = hw->phy.ops.reset != nullptr ? hw->phy.ops.reset(hw) : KEVRA_SUCCESS;
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Error resetting the PHY.\n", kName);
            return status;
        }
    }

    status = LinkSetupCopperByType(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

// Programs the SerDes block for one of two ways of working: negotiating, or forced to 1000 Mb/s
// full duplex. The CTRL_EXT link mode, mac.autoneg and, on the early types, an NVM bit decide
// which.
INT32 kevra_setup_serdes_link_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_serdes_link_VZ121";
    KevraTraceEntry(kName);
    if (!LinkIsSerdesPort(hw)) return KEVRA_SUCCESS;

    kevra_write_reg(hw, kSerdesCtl, kLinkSerdesCtrlValue);
    UINT32 ctrlExt = kevra_read_reg(hw, kCtrlExt);
    ctrlExt &= ~kCtrlExtCagePowerDown;
    kevra_write_reg(hw, kCtrlExt, ctrlExt);

    const bool earlyType = hw->mac.type == kevra_VZ121 || hw->mac.type == kevra_VZ122;
    UINT32 ctrl = kevra_read_reg(hw, kCtrl) | kLinkCtrlSetLinkUp;
    // The two earliest types need two further bits in CTRL to report link on the SerDes.
    if (earlyType) ctrl |= kLinkCtrlSerdesLinkUpBits;
    UINT32 pcsLctl = kevra_read_reg(hw, kLinkPcsLctl);
    bool autoneg = hw->mac.autoneg != FALSE;

    const UINT32 mode = (ctrlExt >> kLinkModeShift) & kLinkCtrlExtModeMask;
    if (mode == kLinkModeSgmii) {
        // SGMII always negotiates with its PHY, which may take its time.
        autoneg = true;
        pcsLctl &= ~kLinkPcsAutonegTimeout;
    } else {
        // The KX link mode does not negotiate here, whatever mac.autoneg asks for.
        if (mode == kLinkModeKx) autoneg = false;
        if (earlyType) {
            UINT16 word = 0;
            const INT32 status =
                hw->nvm.ops.read != nullptr ? hw->nvm.ops.read(hw, kLinkNvmCompatibility, 1, &word) : KEVRA_ERR_NVM;
            if (status != KEVRA_SUCCESS) {
                KevraReport("%s: NVM Read Error\n", kName);
                // Leaves before CTRL and PCS_LCTL are written, so the link settings stay as they
                // were, though the SerDes control value and the cage power have already been
                // changed.
                return status;
            }
            if ((word & kLinkNvmNoSerdesAutoneg) != 0) autoneg = false;
        }
        ctrl |= kLinkCtrlForced1000Full;
        pcsLctl |= kLinkPcsForcedSpeedDuplex;
    }

    kevra_write_reg(hw, kCtrl, ctrl);
    // Starts from a neutral state, so bits of an earlier configuration cannot combine with the new
    // one. From a register of 0, the forced path ends at 0x9C and a negotiating SerDes port at
    // 0x3000C.
    pcsLctl &= ~(kLinkPcsForcedLinkValue | kLinkPcsForceSpeedDuplex | kLinkPcsForceLink | kLinkPcsAutonegEnable);
    if (autoneg) {
        pcsLctl |= kLinkPcsAutonegEnable | kLinkPcsAutonegRestart;
        // Flow control must not be forced while it is being negotiated; the advertisement written
        // below decides it instead.
        pcsLctl &= ~kLinkPcsForceFlowControl;
        UINT32 anadv = kevra_read_reg(hw, kLinkPcsAnadv) & ~(kLinkPcsAnadvPause | kLinkPcsAnadvAsymPause);
        switch (hw->fc.requested_mode) {
            // Receive-only pause cannot be advertised on its own, so it asks for the same as full
            // pause and the rest is settled after the negotiation. No request leaves both pause
            // bits clear.
            case kevra_fc_rx_pause:
            case kevra_fc_full:
                anadv |= kLinkPcsAnadvPause | kLinkPcsAnadvAsymPause;
                break;
            case kevra_fc_tx_pause:
                anadv |= kLinkPcsAnadvAsymPause;
                break;
            default:
                break;
        }
        kevra_write_reg(hw, kLinkPcsAnadv, anadv);
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Configuring Autoneg:PCS_LCTL=0x%08X\n", kName,
                             static_cast<unsigned>(pcsLctl));
    } else {
        pcsLctl |= kLinkPcsForceSpeedDuplex | kLinkPcsForceFlowControl;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Configuring Forced Link:PCS_LCTL=0x%08X\n", kName,
                             static_cast<unsigned>(pcsLctl));
    }
    kevra_write_reg(hw, kLinkPcsLctl, pcsLctl);
    // An SGMII PHY resolves pause itself; a forced SerDes link has nobody to resolve it with.
    if (!autoneg && !hw->dev_spec._VZ121.sgmii_active) (void)kevra_force_mac_fc_generic(hw);
    return KEVRA_SUCCESS;
}

// Decodes the link status of the SerDes block and records the link state in mac.serdes_has_link,
// which kevra_check_for_link_VZ121 reads afterwards. It returns success with or without link;
// without link both outputs are 0.
INT32 kevra_get_pcs_speed_and_duplex_VZ121(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    constexpr char kName[] = "kevra_get_pcs_speed_and_duplex_VZ121";
    KevraTraceEntry(kName);
    const UINT32 lstat = kevra_read_reg(hw, kLinkPcsLstat);
    if ((lstat & kLinkPcsLstatUp) == 0) {
        hw->mac.serdes_has_link = FALSE;
        *speed = 0;
        *duplex = 0;
        return KEVRA_SUCCESS;
    }
    hw->mac.serdes_has_link = TRUE;
    // The fastest speed is tested first, and with neither speed bit set the link counts as 10
    // Mb/s.
    if ((lstat & kLinkPcsLstat1000) != 0) {
        *speed = 1000;
    } else if ((lstat & kLinkPcsLstat100) != 0) {
        *speed = 100;
    } else {
        *speed = 10;
    }
    *duplex = (lstat & kLinkPcsLstatFullDuplex) != 0 ? kLinkFullDuplex : kLinkHalfDuplex;
    // On this type a two-bit field of STATUS at bit 12 overrides the decoded speed when it equals
    // 1. A status of 0x1000 gives 2500 Mb/s; 0x3000 gives 3 and leaves the speed as decoded.
    if (hw->mac.type == kevra_vz125 && ((kevra_read_reg(hw, KEVRA_STATUS) >> kLinkStatus2500Shift) & 0x3) == 1) {
        *speed = 2500;
        *duplex = kLinkFullDuplex;
        KevraReport("%s: 2500 Mbs, ", kName);
        KevraReport("%s: Full Duplex\n", kName);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_link_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_link_VZ121";
    KevraTraceEntry(kName);
    if (hw->phy.media_type == kevra_media_type_copper) return kevra_check_for_copper_link_generic(hw);
    UINT16 speed = 0;
    UINT16 duplex = 0;
    (void)kevra_get_pcs_speed_and_duplex_VZ121(hw, &speed, &duplex);
    // While there is no link the flag stays TRUE, so the link still counts as needing a check; it
    // turns FALSE once the link is seen.
    hw->mac.get_link_status = hw->mac.serdes_has_link ? FALSE : TRUE;
    const INT32 status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
    return status;
}

// Link check for a PHY that carries copper and fibre on separate pages. It reads the link bit of
// both, and a change of the active medium is recorded in media_port and media_changed instead of
// being handled here.
INT32 kevra_check_for_link_media_swap(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_for_link_media_swap");
    UINT16 copper = 0;
    INT32 status = LinkReadSwapPageStatus(hw, kM88CopperPage, &copper);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 fiber = 0;
    status = LinkReadSwapPageStatus(hw, kLinkM88FiberPage, &fiber);
    if (status != KEVRA_SUCCESS) return status;

    UINT8 port = 0;
    // Fibre wins when both media report link. With neither up, port stays 0, which counts as no
    // change and leads to the ordinary link check.
    if ((fiber & kLinkPhyStatusLinkUp) != 0) {
        port = 2;
    } else if ((copper & kLinkPhyStatusLinkUp) != 0) {
        port = 1;
    }
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    if (port != 0 && port != family.media_port) {
        // The adapter module acts on the change; the link is checked once it has.
        family.media_port = port;
        family.media_changed = TRUE;
    } else {
        (void)kevra_check_for_link_VZ121(hw);
    }
    return KEVRA_SUCCESS;
}

// The choice mirrors kevra_check_for_link_VZ121: copper asks the PHY, anything else asks the
// SerDes block.
INT32 kevra_get_link_up_info_VZ121(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    KevraTraceEntry("kevra_get_link_up_info_VZ121");
    if (hw->phy.media_type == kevra_media_type_copper) {
        return kevra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    }
    return kevra_get_pcs_speed_and_duplex_VZ121(hw, speed, duplex);
}

// Undoes kevra_shutdown_serdes_link_VZ121: enables the PCS and powers the cage, then flushes so
// that the delay starts once the hardware has the new values.
void kevra_power_up_serdes_link_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_up_serdes_link_VZ121");
    if (!LinkIsSerdesPort(hw)) return;
    LinkModifyReg(hw, kLinkPcsConfig, kLinkPcsConfigEnable, 0);
    LinkModifyReg(hw, kCtrlExt, 0, kCtrlExtCagePowerDown);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kLinkSerdesPowerDelayMs);
}

// Switches off the PCS and then the cage power, unless the port has no SerDes or management
// traffic still needs the link.
void kevra_shutdown_serdes_link_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_shutdown_serdes_link_VZ121");
    if (!LinkIsSerdesPort(hw)) return;
    // The firmware still talks over this link.
    if (kevra_enable_mng_pass_thru(hw)) return;
    LinkModifyReg(hw, kLinkPcsConfig, 0, kLinkPcsConfigEnable);
    LinkModifyReg(hw, kCtrlExt, kCtrlExtCagePowerDown, 0);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kLinkSerdesPowerDelayMs);
}

// Turns Energy Efficient Ethernet on or off in the MAC's registers according to eee_disable. Types
// up to kevra_VZ123 and ports without copper media are left alone, and success is returned for
// them.
INT32 kevra_set_eee_vz124(kevra_hw* hw) {
    constexpr char kName[] = "kevra_set_eee_vz124";
    KevraTraceEntry(kName);
    if (hw->mac.type <= kevra_VZ123 || hw->phy.media_type != kevra_media_type_copper) return KEVRA_SUCCESS;
    UINT32 advertise = kevra_read_reg(hw, kLinkEeeAdvertise);
    UINT32 control = kevra_read_reg(hw, kLinkEeeControl);
    if (hw->dev_spec._VZ121.eee_disable) {
        advertise &= ~kLinkEeeAdvertise100And1000;
        control &= ~kLinkEeeLpiBits;
    } else {
        advertise |= kLinkEeeAdvertise100And1000;
        control |= kLinkEeeLpiBits;
        if ((kevra_read_reg(hw, kLinkEeeSetup) & kLinkEeeLpiClockStop) != 0) {
            KevraReport("%s: LPI Clock Stop Bit should not be set!\n", kName);
        }
    }
    // Advertisement and low-power idle control are changed as a pair; the two reads that follow
    // push the writes out to the device.
    kevra_write_reg(hw, kLinkEeeAdvertise, advertise);
    kevra_write_reg(hw, kLinkEeeControl, control);
    (void)kevra_read_reg(hw, kLinkEeeAdvertise);
    (void)kevra_read_reg(hw, kLinkEeeControl);
    return KEVRA_SUCCESS;
}

// Does the same through PHY registers, for the one PHY that LinkHasEeePhyVz125 accepts. Disabling
// just withdraws the advertisement; enabling first sets the enable bit on the PHY's EEE page.
INT32 kevra_set_eee_vz125(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_eee_vz125");
    if (!LinkHasEeePhyVz125(hw)) return KEVRA_SUCCESS;
    if (hw->dev_spec._VZ121.eee_disable) return LinkModifyMmdEeeAdvertisement(hw, false);

    INT32 status = kevra_write_phy_reg(hw, kM88PageSelect, kLinkM88EeePage);
    if (status != KEVRA_SUCCESS) return status;
    status = LinkModifyPhyReg(hw, kLinkM88EeeControl, kLinkM88EeeEnable);
    if (status != KEVRA_SUCCESS) return status;
    // Register accesses elsewhere expect page 0, so it is selected again before the advertisement
    // is changed.
    status = kevra_write_phy_reg(hw, kM88PageSelect, kM88CopperPage);
    if (status != KEVRA_SUCCESS) return status;
    return LinkModifyMmdEeeAdvertisement(hw, true);
}

// *status is written only when the PHY supports the query and the read succeeds. Other ports
// return success with *status untouched, so the caller should give it a value beforehand.
INT32 kevra_get_eee_status_vz125(kevra_hw* hw, BOOLEAN* status) {
    KevraTraceEntry("kevra_get_eee_status_vz125");
    if (!LinkHasEeePhyVz125(hw)) return KEVRA_SUCCESS;
    UINT16 value = 0;
    const INT32 result = kevra_read_xmdio_reg(hw, kLinkMmdPcsStatus, kLinkMmdPcs, &value);
    if (result == KEVRA_SUCCESS) *status = (value & kLinkMmdPcsLpiBits) != 0 ? TRUE : FALSE;
    return result;
}

// ---- the I2C bus and the thermal sensor ----------------------------------------------------------
namespace {

constexpr UINT32 kI2cParams = 0x0102C;
constexpr UINT32 kI2cBitBang = 1u << 8;
constexpr UINT32 kI2cClkOut = 1u << 9;
constexpr UINT32 kI2cDataOut = 1u << 10;
constexpr UINT32 kI2cDataOutDisable = 1u << 11;
constexpr UINT32 kI2cDataIn = 1u << 12;
constexpr UINT32 kI2cClkOutDisable = 1u << 13;
constexpr UINT32 kI2cClkIn = 1u << 14;

constexpr UINT32 kI2cDataSettleUs = 3;
constexpr UINT32 kI2cClkEdgeUs = 1;
constexpr UINT32 kI2cClkHighUs = 4;
constexpr UINT32 kI2cClkLowUs = 5;
constexpr UINT32 kI2cStartSetupUs = 5;
constexpr UINT32 kI2cAckClockPolls = 10;
constexpr UINT32 kI2cBusClearPulses = 9;
constexpr UINT32 kI2cReadAttempts = 9;
constexpr UINT32 kI2cRetryDelayMs = 100;
constexpr UINT16 kI2cOwnershipMask = 0x0002;
constexpr UINT8 kI2cReadBit = 0x01;

constexpr UINT32 kThermalTemperature = 0x08100;
constexpr UINT32 kThermalMaxOpThresh = 0x08104;
constexpr UINT32 kThermalCautionThresh = 0x0810C;
constexpr UINT16 kThermalConfigPointer = 0x003E;
constexpr UINT8 kThermalChipAddress = 0xF8;
constexpr UINT8 kThermalInternalLocation = 1;
constexpr UINT16 kThermalMaxExternalSensors = 3;
constexpr std::array<UINT8, 4> kThermalChipTemperature = {0x00, 0x01, 0x23, 0x2A};
constexpr std::array<UINT8, 4> kThermalChipLimit = {0x20, 0x19, 0x1A, 0x30};

// The flush makes sure the line has changed before the caller's delay starts; otherwise the write
// could still be under way when the delay ends and the bus timing would be too short.
void I2cWriteParams(kevra_hw* hw, UINT32 i2cctl) {
    kevra_write_reg(hw, kI2cParams, i2cctl);
    kevra_write_flush(hw);
}

// One full clock cycle, leaving the clock low. The data line must already hold its value, because
// the receiver samples it while the clock is high.
void I2cClockPulse(kevra_hw* hw, UINT32* i2cctl) {
    kevra_raise_i2c_clk(hw, i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    kevra_lower_i2c_clk(hw, i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
}

INT32 I2cSendAcknowledged(kevra_hw* hw, UINT8 byte) {
    const INT32 status = kevra_clock_out_i2c_byte(hw, byte);
    return status != KEVRA_SUCCESS ? status : kevra_get_i2c_ack(hw);
}

// Start, the device's write address and the register: the opening both byte transactions share.
INT32 I2cSelectRegister(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr) {
    // Leaves the bus with the register selected and no stop sent. A write goes on with its data
    // byte, a read with a second start.
    kevra_i2c_start(hw);
    const INT32 status = I2cSendAcknowledged(hw, dev_addr);
    return status != KEVRA_SUCCESS ? status : I2cSendAcknowledged(hw, byte_offset);
}

// Any failure leaves the bus to the caller's recovery.
INT32 I2cReadByteTransaction(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
    INT32 status = I2cSelectRegister(hw, byte_offset, dev_addr);
    if (status != KEVRA_SUCCESS) return status;
    // A second start turns the direction round without giving up the bus, then the same address is
    // sent with the lowest bit set for reading: address 0xF8 goes out as 0xF9.
    kevra_i2c_start(hw);
    status = I2cSendAcknowledged(hw, dev_addr | kI2cReadBit);
    if (status == KEVRA_SUCCESS) status = kevra_clock_in_i2c_byte(hw, data);
    // A 1 in the acknowledge slot ends the read.
    if (status == KEVRA_SUCCESS) status = kevra_clock_out_i2c_bit(hw, TRUE);
    if (status == KEVRA_SUCCESS) kevra_i2c_stop(hw);
    return status;
}

INT32 I2cWriteByteTransaction(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
    INT32 status = I2cSelectRegister(hw, byte_offset, dev_addr);
    if (status == KEVRA_SUCCESS) status = I2cSendAcknowledged(hw, data);
    if (status == KEVRA_SUCCESS) kevra_i2c_stop(hw);
    return status;
}

// A table without the ownership routines cannot hand the bus over: treated as refused.
bool I2cTakeBus(kevra_hw* hw) {
    // Both slots are checked before taking, so a bus that could not be given back is not taken at
    // all; I2cGiveBus relies on this and does no check of its own.
    return hw->mac.ops.acquire_swfw_sync != nullptr && hw->mac.ops.release_swfw_sync != nullptr &&
           hw->mac.ops.acquire_swfw_sync(hw, kI2cOwnershipMask) == KEVRA_SUCCESS;
}

void I2cGiveBus(kevra_hw* hw) {
    hw->mac.ops.release_swfw_sync(hw, kI2cOwnershipMask);
}

// The sensor belongs to one MAC type and is handled by port 0 alone, so the ports do not program
// the same chip several times.
bool ThermalApplies(const kevra_hw* hw) {
    return hw->mac.type == kevra_vz124 && hw->bus.func == 0;
}

// NVM reads here ignore their status: a word that could not be read stays 0, that is "no sensor block".
UINT16 ThermalNvmWord(kevra_hw* hw, UINT16 offset) {
    UINT16 word = 0;
    if (hw->nvm.ops.read != nullptr) (void)hw->nvm.ops.read(hw, offset, 1, &word);
    return word;
}

struct ThermalConfig {
    UINT16 offset;
    UINT16 count;
    UINT16 interface_type;
    UINT8 delta;
};

// False when the NVM has no sensor block.
bool ThermalReadConfig(kevra_hw* hw, ThermalConfig* config) {
    config->offset = ThermalNvmWord(hw, kThermalConfigPointer);
    // A pointer of 0, which a failed read also gives, or of 0xFFFF means there is no block to
    // follow.
    if (config->offset == 0 || config->offset == 0xFFFF) return false;
    const UINT16 word = ThermalNvmWord(hw, config->offset);
    // The word packs three fields: 0x0142 gives a count of 2, interface type 0 and a delta of 5. A
    // word that could not be read is 0 and gives a count of 0, so the sensor loops do nothing.
    config->count = word & 0x0007;
    config->interface_type = (word >> 3) & 0x0007;
    config->delta = static_cast<UINT8>((word >> 6) & 0x001F);
    return true;
}

struct ThermalSensorWord {
    UINT8 threshold;
    UINT8 index;
    UINT8 location;
};

// For example 0x0564 gives a threshold of 0x64, index 1 and location 1. The index has two bits, so
// it is always within the four-entry register tables.
ThermalSensorWord ThermalDecodeSensor(UINT16 word) {
    return {static_cast<UINT8>(word & 0xFF), static_cast<UINT8>((word >> 8) & 0x3),
            static_cast<UINT8>((word >> 10) & 0xF)};
}

}  // namespace

BOOLEAN kevra_get_i2c_data(UINT32* i2cctl) {
    KevraTraceEntry("kevra_get_i2c_data");
    return (*i2cctl & kI2cDataIn) != 0 ? TRUE : FALSE;
}

// Drives the data line and confirms the level by reading it back. *i2cctl is both the starting
// value and the result: on return it holds the register as read, ready for the clock routines. The
// error means that the line did not follow, for instance because another device holds it low.
INT32 kevra_set_i2c_data(kevra_hw* hw, UINT32* i2cctl, BOOLEAN data) {
    KevraTraceEntry("kevra_set_i2c_data");
    if (data) {
        *i2cctl |= kI2cDataOut;
    } else {
        *i2cctl &= ~kI2cDataOut;
    }
    *i2cctl &= ~kI2cDataOutDisable;
    *i2cctl |= kI2cClkOutDisable;
    I2cWriteParams(hw, *i2cctl);
    ToviDelayMicroseconds(kI2cDataSettleUs);
    *i2cctl = kevra_read_reg(hw, kI2cParams);
    // The input bit shows the real level of the line, not the value written. Both sides are
    // reduced to true or false because BOOLEAN may carry any nonzero value.
    if ((kevra_get_i2c_data(i2cctl) != FALSE) != (data != FALSE)) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error - I2C data was not set to %X.\n", "kevra_set_i2c_data",
                             data != FALSE ? 1u : 0u);
        return KEVRA_ERR_I2C_BUS;
    }
    return KEVRA_SUCCESS;
}

// Drives the clock high without checking that it got there; kevra_get_i2c_ack does the waiting
// where a slave may hold it low.
void kevra_raise_i2c_clk(kevra_hw* hw, UINT32* i2cctl) {
    KevraTraceEntry("kevra_raise_i2c_clk");
    *i2cctl &= ~kI2cClkOutDisable;
    *i2cctl |= kI2cClkOut;
    I2cWriteParams(hw, *i2cctl);
    ToviDelayMicroseconds(kI2cClkEdgeUs);
}

void kevra_lower_i2c_clk(kevra_hw* hw, UINT32* i2cctl) {
    KevraTraceEntry("kevra_lower_i2c_clk");
    *i2cctl &= ~(kI2cClkOut | kI2cClkOutDisable);
    I2cWriteParams(hw, *i2cctl);
    ToviDelayMicroseconds(kI2cClkEdgeUs);
}

// Sends one bit: data is set while the clock is low, then the clock is pulsed. If the line does
// not take the value, no pulse is given and the bus is left as it is.
INT32 kevra_clock_out_i2c_bit(kevra_hw* hw, BOOLEAN data) {
    KevraTraceEntry("kevra_clock_out_i2c_bit");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    if (kevra_set_i2c_data(hw, &i2cctl, data) != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: I2C data was not set to %X\n", "kevra_clock_out_i2c_bit",
                             data != FALSE ? 1u : 0u);
        return KEVRA_ERR_I2C_BUS;
    }
    I2cClockPulse(hw, &i2cctl);
    return KEVRA_SUCCESS;
}

INT32 kevra_clock_in_i2c_bit(kevra_hw* hw, BOOLEAN* data) {
    KevraTraceEntry("kevra_clock_in_i2c_bit");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    // The slave's bit is valid while the clock is high, so the register is read again between
    // raising and lowering the clock.
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    i2cctl = kevra_read_reg(hw, kI2cParams);
    *data = kevra_get_i2c_data(&i2cctl);
    kevra_lower_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
    return KEVRA_SUCCESS;
}

// Sends the highest bit first and stops at the first bit that fails: 0xF8 goes out as 1, 1, 1, 1,
// 1, 0, 0, 0. The data line is released at the end even after a failure, so it is not left driven.
INT32 kevra_clock_out_i2c_byte(kevra_hw* hw, UINT8 data) {
    KevraTraceEntry("kevra_clock_out_i2c_byte");
    INT32 status = KEVRA_SUCCESS;
    for (int bit = 7; bit >= 0 && status == KEVRA_SUCCESS; --bit) {
        status = kevra_clock_out_i2c_bit(hw, (data >> bit) & 1 ? TRUE : FALSE);
    }
    // Hand the data line to the slave for its acknowledge.
    I2cWriteParams(hw, kevra_read_reg(hw, kI2cParams) | kI2cDataOutDisable);
    return status;
}

INT32 kevra_clock_in_i2c_byte(kevra_hw* hw, UINT8* data) {
    KevraTraceEntry("kevra_clock_in_i2c_byte");
    UINT8 byte = 0;
    for (int i = 0; i < 8; ++i) {
        BOOLEAN bit = FALSE;
        (void)kevra_clock_in_i2c_bit(hw, &bit);
        // Bits arrive highest first and each one pushes the earlier ones up: 1, 0, 1, 0, 0, 0, 0,
        // 1 gives 0xA1.
        byte = static_cast<UINT8>(byte << 1 | (bit != FALSE ? 1 : 0));
    }
    *data = byte;
    return KEVRA_SUCCESS;
}

// Clocks the ninth bit after a sent byte and expects the slave to hold the data line low. It
// depends on kevra_clock_out_i2c_byte having released that line.
INT32 kevra_get_i2c_ack(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_i2c_ack");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    // The slave may stretch the clock; past the polls the clock is left raised.
    bool clockHigh = false;
    for (UINT32 poll = 0; poll < kI2cAckClockPolls && !clockHigh; ++poll) {
        ToviDelayMicroseconds(kI2cClkEdgeUs);
        i2cctl = kevra_read_reg(hw, kI2cParams);
        clockHigh = (i2cctl & kI2cClkIn) != 0;
    }
    if (!clockHigh) return KEVRA_ERR_I2C_BUS;
    INT32 status = KEVRA_SUCCESS;
    // A high line means that nobody acknowledged. The clock is still lowered below, so the cycle
    // is completed either way.
    if (kevra_get_i2c_data(&i2cctl)) {
        KevraReport("%s: I2C ack was not received.\n", "kevra_get_i2c_ack");
        status = KEVRA_ERR_I2C_BUS;
    }
    kevra_lower_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
    return status;
}

// A start is the data line falling while the clock is high, so the order here is fixed: data high,
// clock high, data low, clock low. It also serves as the repeated start in the middle of a read.
void kevra_i2c_start(kevra_hw* hw) {
    KevraTraceEntry("kevra_i2c_start");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    (void)kevra_set_i2c_data(hw, &i2cctl, TRUE);
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cStartSetupUs);
    (void)kevra_set_i2c_data(hw, &i2cctl, FALSE);
    ToviDelayMicroseconds(kI2cClkHighUs);
    kevra_lower_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
}

// A stop is the data line rising while the clock is high. Both lines end high, which is the idle
// state of the bus.
void kevra_i2c_stop(kevra_hw* hw) {
    KevraTraceEntry("kevra_i2c_stop");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    (void)kevra_set_i2c_data(hw, &i2cctl, FALSE);
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    (void)kevra_set_i2c_data(hw, &i2cctl, TRUE);
    ToviDelayMicroseconds(kI2cClkLowUs);
}

// Recovers a bus on which a slave is stuck in the middle of a byte. Nine pulses with the data line
// high let it finish eight bits and an acknowledge slot, then a start and a stop bring every
// device back to idle. Call it while the bus is owned.
void kevra_i2c_bus_clear(kevra_hw* hw) {
    KevraTraceEntry("kevra_i2c_bus_clear");
    kevra_i2c_start(hw);
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    (void)kevra_set_i2c_data(hw, &i2cctl, TRUE);
    for (UINT32 pulse = 0; pulse < kI2cBusClearPulses; ++pulse) I2cClockPulse(hw, &i2cctl);
    kevra_i2c_start(hw);
    kevra_i2c_stop(hw);
}

// Reads one byte, with up to 9 attempts. Ownership is taken anew for each attempt, and a refusal
// ends the routine at once with its own code. *data may already have changed when an attempt fails
// later on, so it counts only after success.
INT32 kevra_read_i2c_byte_generic(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
    constexpr const char* kName = "kevra_read_i2c_byte_generic";
    KevraTraceEntry(kName);
    for (UINT32 attempt = 1;; ++attempt) {
        if (!I2cTakeBus(hw)) return KEVRA_OWNERSHIP_NOT_TAKEN;
        const INT32 status = I2cReadByteTransaction(hw, byte_offset, dev_addr, data);
        if (status == KEVRA_SUCCESS) {
            I2cGiveBus(hw);
            return KEVRA_SUCCESS;
        }
        // The bus is shared with the firmware and the other ports: recover it while it is still ours.
        kevra_i2c_bus_clear(hw);
        I2cGiveBus(hw);
        // The wait comes after the bus was given back, so others can use it meanwhile. It also
        // follows the last attempt, so a device that does not answer costs at least 900 ms.
        ToviDelayMilliseconds(kI2cRetryDelayMs);
        if (attempt == kI2cReadAttempts) {
            KevraReport("%s: I2C byte read error.\n", kName);
            return status;
        }
        KevraReport("%s: I2C byte read error - Retrying.\n", kName);
    }
}

// Writes one byte in a single attempt, unlike the read, so a caller that wants a retry must make
// it. The bus is cleared after a failure while still owned, and is given back in either case.
INT32 kevra_write_i2c_byte_generic(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
    constexpr const char* kName = "kevra_write_i2c_byte_generic";
    KevraTraceEntry(kName);
    if (!I2cTakeBus(hw)) return KEVRA_OWNERSHIP_NOT_TAKEN;
    const INT32 status = I2cWriteByteTransaction(hw, byte_offset, dev_addr, data);
    if (status != KEVRA_SUCCESS) {
        kevra_i2c_bus_clear(hw);
        KevraReport("%s: I2C byte write error.\n", kName);
    }
    I2cGiveBus(hw);
    return status;
}

// Hands the I2C lines to software control: the interface is enabled first, then bit banging is
// switched on with both outputs released, so that taking over does not pull either line low.
INT32 kevra_set_i2c_bb(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_i2c_bb");
    kevra_write_reg(hw, kCtrlExt, kevra_read_reg(hw, kCtrlExt) | kCtrlExtI2cEnable);
    kevra_write_flush(hw);
    kevra_write_reg(hw, kI2cParams,
                    kevra_read_reg(hw, kI2cParams) | kI2cBitBang | kI2cDataOutDisable | kI2cClkOutDisable);
    kevra_write_flush(hw);
    return KEVRA_SUCCESS;
}

// Records the thresholds of the internal sensor from registers and those of external sensors from
// the NVM, and programs the external limits into the sensor chip. Without an NVM sensor block the
// internal values alone are kept and success is returned.
INT32 kevra_init_thermal_sensor_thresh_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_thermal_sensor_thresh_generic");
    if (!ThermalApplies(hw)) return KEVRA_NOT_APPLICABLE;
    kevra_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
    // Starts from zero so that a sensor not listed in the NVM has location 0, the mark for an
    // unused entry.
    std::memset(&data, 0, sizeof data);
    data.sensor[0].location = kThermalInternalLocation;
    data.sensor[0].caution_thresh = static_cast<UINT8>(kevra_read_reg(hw, kThermalCautionThresh) & 0xFF);
    data.sensor[0].max_op_thresh = static_cast<UINT8>(kevra_read_reg(hw, kThermalMaxOpThresh) & 0xFF);

    ThermalConfig config{};
    if (!ThermalReadConfig(hw, &config)) return KEVRA_SUCCESS;
    // Interface type 0 is the one handled here. For any other the internal sensor's values,
    // already stored, remain in place although the call reports not applicable.
    if (config.interface_type != 0) return KEVRA_NOT_APPLICABLE;
    for (UINT16 i = 1; i <= config.count; ++i) {
        const ThermalSensorWord sensor = ThermalDecodeSensor(ThermalNvmWord(hw, config.offset + i));
        // The limit is written for each listed sensor, even one that is not recorded below because
        // its location is 0 or its number too high. A failed write is ignored. Index 1 selects
        // chip register 0x19.
        if (hw->phy.ops.write_i2c_byte != nullptr) {
            (void)hw->phy.ops.write_i2c_byte(hw, kThermalChipLimit[sensor.index], kThermalChipAddress,
                                             sensor.threshold);
        }
        // Entry 0 belongs to the internal sensor, so the NVM word at block offset + i maps to
        // entry i. With a threshold of 100 and a delta of 5 the recorded limits are 100 and 95.
        if (i < KEVRA_MAX_SENSORS && sensor.location != 0) {
            data.sensor[i].location = sensor.location;
            data.sensor[i].caution_thresh = sensor.threshold;
            // A delta above the threshold means no margin, not a threshold near 255.
            data.sensor[i].max_op_thresh =
                static_cast<UINT8>(sensor.threshold > config.delta ? sensor.threshold - config.delta : 0);
        }
    }
    return KEVRA_SUCCESS;
}

// Refreshes the temperatures and leaves locations and thresholds as
// kevra_init_thermal_sensor_thresh_generic stored them, so that routine should have run first. The
// internal reading is stored before the NVM is consulted and is there even when no external sensor
// exists.
INT32 kevra_get_thermal_sensor_data_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_thermal_sensor_data_generic");
    if (!ThermalApplies(hw)) return KEVRA_NOT_APPLICABLE;
    kevra_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
    data.sensor[0].temp = static_cast<UINT8>(kevra_read_reg(hw, kThermalTemperature) & 0xFF);

    ThermalConfig config{};
    if (!ThermalReadConfig(hw, &config)) return KEVRA_SUCCESS;
    if (config.interface_type != 0) return KEVRA_NOT_APPLICABLE;
    const UINT16 count = std::min(config.count, kThermalMaxExternalSensors);
    // Sensors 1 to count - 1: one fewer than the threshold routine programs.
    for (UINT16 i = 1; i < count; ++i) {
        const ThermalSensorWord sensor = ThermalDecodeSensor(ThermalNvmWord(hw, config.offset + i));
        // The status of the read is dropped, so a success code from this routine does not prove
        // that each external temperature is fresh.
        if (sensor.location != 0 && hw->phy.ops.read_i2c_byte != nullptr) {
            (void)hw->phy.ops.read_i2c_byte(hw, kThermalChipTemperature[sensor.index], kThermalChipAddress,
                                            &data.sensor[i].temp);
        }
    }
    return KEVRA_SUCCESS;
}
