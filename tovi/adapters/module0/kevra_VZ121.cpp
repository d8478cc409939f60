#include "tovi/adapters/module0/kevra_VZ121.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kMngEepromCtrl = 0x01010;
constexpr UINT32 kFwsm = 0x05B54;
constexpr UINT32 kSwFwSync = 0x05B5C;

constexpr UINT32 kEecdPresent = 1u << 8;
constexpr UINT32 kEecdAddressBits = 1u << 10;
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
constexpr std::array<UINT16, 4> kPhyMasks = {KEVRA_SWFW_PHY0_SM, KEVRA_SWFW_PHY1_SM, KEVRA_SWFW_PHY2_SM,
                                             KEVRA_SWFW_PHY3_SM};

constexpr UINT32 kSyncTries = 200;
constexpr UINT32 kSyncRetryMs = 5;
constexpr UINT32 kCfgDonePolls = 100;
constexpr UINT32 kCfgDonePollMs = 1;

void Report(const char* format, const char* routine) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, format, routine);
}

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
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

void InstallMacTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const kevra_mac_type type = hw->mac.type;
    ops.get_bus_info = kevra_get_bus_info_pcie_generic;
    ops.setup_link = kevra_setup_link_generic;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    if (type < kevra_vz124) {
        ops.write_vfta = kevra_write_vfta_generic;
        ops.clear_vfta = kevra_clear_vfta_generic;
    }
    if (type >= kevra_VZ123) ops.validate_mdi_setting = kevra_validate_mdi_setting_crossover_generic;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.blink_led = kevra_blink_led_generic;
    ops.setup_led = kevra_setup_led_generic;
    ops.cleanup_led = kevra_cleanup_led_generic;
    ops.led_on = kevra_led_on_generic;
    ops.led_off = kevra_led_off_generic;
    ops.get_thermal_sensor_data = kevra_get_thermal_sensor_data_generic;
    ops.init_thermal_sensor_thresh = kevra_init_thermal_sensor_thresh_generic;
    if (type <= kevra_vz125) {
        ops.acquire_swfw_sync = kevra_acquire_swfw_sync_VZ121;
        ops.release_swfw_sync = kevra_release_swfw_sync_VZ121;
    }
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_VZ121");
    hw->mac.ops.init_params = kevra_init_mac_params_VZ121;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ121;
    hw->mbx.ops.init_params = kevra_init_mbx_params_pf;
}

INT32 kevra_init_mac_params_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ121");
    kevra_mac_info& mac = hw->mac;
    kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
    mac.mta_reg_count = 128;
    mac.uta_reg_count = mac.type == kevra_VZ121 ? 0 : 128;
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
    mac.arc_subsystem_valid = (kevra_read_reg(hw, kFwsm) & kFwsmModeMask) != 0 ? TRUE : FALSE;
    InstallMacTable(hw);
    mac.is_fpga = std::find(FPGA_DEVICE_IDS_VZ121.begin(), FPGA_DEVICE_IDS_VZ121.end(), hw->device_id) !=
                          FPGA_DEVICE_IDS_VZ121.end()
                      ? TRUE
                      : FALSE;
    if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ121");
    kevra_nvm_info& nvm = hw->nvm;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    const UINT32 exponent = std::min(((eecd >> kEecdSizeShift) & kEecdSizeMask) + kEecdSizeBias, kEecdSizeMax);
    nvm.word_size = static_cast<UINT16>(1u << exponent);
    if (hw->mac.type >= kevra_vz126) {
        nvm.type = kevra_nvm_flash_hw;
    } else {
        nvm.opcode_bits = 8;
        nvm.delay_usec = 1;
        bool large = false;
        switch (nvm.override) {
            case kevra_nvm_override_spi_small:
                large = false;
                break;
            case kevra_nvm_override_spi_large:
                large = true;
                break;
            default:
                large = (eecd & kEecdAddressBits) != 0;
                break;
        }
        nvm.page_size = large ? 32 : 8;
        nvm.address_bits = large ? 16 : 8;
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
    switch (hw->mac.type) {
        case kevra_VZ123:
            ops.validate = kevra_validate_nvm_checksum_VZ123;
            ops.update = kevra_update_nvm_checksum_VZ123;
            break;
        case kevra_vz124:
        case kevra_vz125:
            ops.validate = kevra_validate_nvm_checksum_vz124;
            ops.update = kevra_update_nvm_checksum_vz124;
            break;
        default:
            break;
    }
    return KEVRA_SUCCESS;
}

// ---- ownership -------------------------------------------------------------------------------------

INT32 kevra_acquire_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_acquire_swfw_sync_VZ121";
    KevraTraceEntry(kName);
    const UINT32 owners = UINT32{mask} | UINT32{mask} << 16;
    for (UINT32 i = 0; i < kSyncTries; ++i) {
        if (kevra_get_hw_semaphore_generic(hw) != KEVRA_SUCCESS) return KEVRA_ERR_SWFW_SYNC;
        const UINT32 sync = kevra_read_reg(hw, kSwFwSync);
        if ((sync & owners) == 0) {
            kevra_write_reg(hw, kSwFwSync, sync | mask);
            kevra_put_hw_semaphore_generic(hw);
            return KEVRA_SUCCESS;
        }
        kevra_put_hw_semaphore_generic(hw);
        ToviDelayMilliseconds(kSyncRetryMs);
    }
    Report("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", kName);
    return KEVRA_ERR_SWFW_SYNC;
}

void kevra_release_swfw_sync_VZ121(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_release_swfw_sync_VZ121";
    KevraTraceEntry(kName);
    UINT32 attempt = 0;
    while (kevra_get_hw_semaphore_generic(hw) != KEVRA_SUCCESS) {
        if (++attempt == KEVRA_SWFW_RELEASE_ATTEMPTS) {
            Report(KEVRA_SWFW_RELEASE_FAILED, kName);
            return;
        }
    }
    kevra_write_reg(hw, kSwFwSync, kevra_read_reg(hw, kSwFwSync) & ~UINT32{mask});
    kevra_put_hw_semaphore_generic(hw);
}

INT32 kevra_acquire_nvm_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_acquire_nvm_VZ121";
    KevraTraceEntry(kName);
    INT32 status = kevra_acquire_swfw_sync_VZ121(hw, KEVRA_SWFW_EEP_SM);
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    if (hw->mac.type == kevra_vz124 && (eecd & kEecdErrorsVz124) != 0) {
        kevra_write_reg(hw, kEecd, eecd | kEecdClearErrorsVz124);
        Report("%s: Nvm bit banging access error detected and cleared.\n", kName);
    }
    if (hw->mac.type == kevra_VZ123 && (eecd & kEecdErrorVZ123) != 0) {
        // The flag clears when written back as 1.
        kevra_write_reg(hw, kEecd, eecd | kEecdErrorVZ123);
        Report("%s: Nvm bit banging access error detected and cleared.\n", kName);
    }
    status = kevra_acquire_nvm_generic(hw);
    if (status != KEVRA_SUCCESS) kevra_release_swfw_sync_VZ121(hw, KEVRA_SWFW_EEP_SM);
    return status;
}

void kevra_release_nvm_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_VZ121");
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

INT32 kevra_get_cfg_done_VZ121(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_cfg_done_VZ121";
    KevraTraceEntry(kName);
    const UINT32 done = kCfgDonePort0 << (hw->bus.func & 0x3);
    UINT32 poll = 0;
    for (; poll < kCfgDonePolls; ++poll) {
        if ((kevra_read_reg(hw, kMngEepromCtrl) & done) != 0) break;
        ToviDelayMilliseconds(kCfgDonePollMs);
    }
    if (poll == kCfgDonePolls) Report("%s: MNG configuration cycle has not completed.\n", kName);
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
    for (UINT16 i = 0; i < kWordsPerSection; ++i) {
        UINT16 word = 0;
        const INT32 status = ReadWord(hw, static_cast<UINT16>(offset + i), &word);
        if (status != KEVRA_SUCCESS) {
            Report("%s: NVM Read Error\n", kName);
            return status;
        }
        sum = static_cast<UINT16>(sum + word);
    }
    if (sum != KEVRA_NVM_SUM) {
        Report("%s: NVM Checksum Invalid\n", kName);
        return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_update_nvm_checksum_with_offset(kevra_hw* hw, UINT16 offset) {
    constexpr char kName[] = "kevra_update_nvm_checksum_with_offset";
    KevraTraceEntry(kName);
    UINT16 sum = 0;
    for (UINT16 i = 0; i < kWordsPerSection - 1; ++i) {
        UINT16 word = 0;
        const INT32 status = ReadWord(hw, static_cast<UINT16>(offset + i), &word);
        if (status != KEVRA_SUCCESS) {
            Report("%s: NVM Read Error while updating checksum.\n", kName);
            return status;
        }
        sum = static_cast<UINT16>(sum + word);
    }
    const INT32 status =
        WriteWord(hw, static_cast<UINT16>(offset + kWordsPerSection - 1), static_cast<UINT16>(KEVRA_NVM_SUM - sum));
    if (status != KEVRA_SUCCESS) Report("%s: NVM Write Error while updating checksum.\n", kName);
    return status;
}

INT32 kevra_validate_nvm_checksum_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_validate_nvm_checksum_VZ123";
    KevraTraceEntry(kName);
    UINT16 compatibility = 0;
    const INT32 status = ReadWord(hw, kNvmCompatibility, &compatibility);
    if (status != KEVRA_SUCCESS) {
        Report("%s: NVM Read Error\n", kName);
        return status;
    }
    const size_t sections = (compatibility & kAllSectionsChecksummed) != 0 ? kSectionOffsets.size() : 1;
    return ForEachSection(hw, std::span(kSectionOffsets).first(sections), kevra_validate_nvm_checksum_with_offset);
}

INT32 kevra_update_nvm_checksum_VZ123(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_nvm_checksum_VZ123";
    KevraTraceEntry(kName);
    UINT16 compatibility = 0;
    INT32 status = ReadWord(hw, kNvmCompatibility, &compatibility);
    if (status != KEVRA_SUCCESS) {
        Report("%s: NVM Read Error while updating checksum compatibility bit.\n", kName);
        return status;
    }
    if ((compatibility & kAllSectionsChecksummed) == 0) {
        status = WriteWord(hw, kNvmCompatibility, static_cast<UINT16>(compatibility | kAllSectionsChecksummed));
        if (status != KEVRA_SUCCESS) {
            Report("%s: NVM Write Error while updating checksum compatibility bit.\n", kName);
            return status;
        }
    }
    return ForEachSection(hw, kSectionOffsets, kevra_update_nvm_checksum_with_offset);
}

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
    if (status != KEVRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) {
        *data = hw->phy.media_type == kevra_media_type_internal_serdes ? kLedDefaultSerdes : kLedDefaultCopper;
    }
    return status;
}

BOOLEAN kevra_sgmii_active_VZ121(kevra_hw* hw) {
    KevraTraceEntry("kevra_sgmii_active_VZ121");
    return hw->dev_spec._VZ121.sgmii_active;
}

// ---- the I2C bus and the thermal sensor ----------------------------------------------------------
namespace {

constexpr UINT32 kI2cCtrlExt = 0x00018;
constexpr UINT32 kI2cCtrlExtEnable = 1u << 25;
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

void I2cReport(const char* format, const char* routine) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, format, routine);
}

void I2cWriteParams(kevra_hw* hw, UINT32 i2cctl) {
    kevra_write_reg(hw, kI2cParams, i2cctl);
    kevra_write_flush(hw);
}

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
    kevra_i2c_start(hw);
    const INT32 status = I2cSendAcknowledged(hw, dev_addr);
    return status != KEVRA_SUCCESS ? status : I2cSendAcknowledged(hw, byte_offset);
}

// Any failure leaves the bus to the caller's recovery.
INT32 I2cReadByteTransaction(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
    INT32 status = I2cSelectRegister(hw, byte_offset, dev_addr);
    if (status != KEVRA_SUCCESS) return status;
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
    return hw->mac.ops.acquire_swfw_sync != nullptr && hw->mac.ops.release_swfw_sync != nullptr &&
           hw->mac.ops.acquire_swfw_sync(hw, kI2cOwnershipMask) == KEVRA_SUCCESS;
}

void I2cGiveBus(kevra_hw* hw) {
    hw->mac.ops.release_swfw_sync(hw, kI2cOwnershipMask);
}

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
    if (config->offset == 0 || config->offset == 0xFFFF) return false;
    const UINT16 word = ThermalNvmWord(hw, config->offset);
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

ThermalSensorWord ThermalDecodeSensor(UINT16 word) {
    return {static_cast<UINT8>(word & 0xFF), static_cast<UINT8>((word >> 8) & 0x3),
            static_cast<UINT8>((word >> 10) & 0xF)};
}

}  // namespace

BOOLEAN kevra_get_i2c_data(UINT32* i2cctl) {
    KevraTraceEntry("kevra_get_i2c_data");
    return (*i2cctl & kI2cDataIn) != 0 ? TRUE : FALSE;
}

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
    if ((kevra_get_i2c_data(i2cctl) != FALSE) != (data != FALSE)) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error - I2C data was not set to %X.\n", "kevra_set_i2c_data",
                             data != FALSE ? 1u : 0u);
        return KEVRA_ERR_I2C_BUS;
    }
    return KEVRA_SUCCESS;
}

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
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    i2cctl = kevra_read_reg(hw, kI2cParams);
    *data = kevra_get_i2c_data(&i2cctl);
    kevra_lower_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
    return KEVRA_SUCCESS;
}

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
        byte = static_cast<UINT8>(byte << 1 | (bit != FALSE ? 1 : 0));
    }
    *data = byte;
    return KEVRA_SUCCESS;
}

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
    if (kevra_get_i2c_data(&i2cctl)) {
        I2cReport("%s: I2C ack was not received.\n", "kevra_get_i2c_ack");
        status = KEVRA_ERR_I2C_BUS;
    }
    kevra_lower_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkLowUs);
    return status;
}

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

void kevra_i2c_stop(kevra_hw* hw) {
    KevraTraceEntry("kevra_i2c_stop");
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    (void)kevra_set_i2c_data(hw, &i2cctl, FALSE);
    kevra_raise_i2c_clk(hw, &i2cctl);
    ToviDelayMicroseconds(kI2cClkHighUs);
    (void)kevra_set_i2c_data(hw, &i2cctl, TRUE);
    ToviDelayMicroseconds(kI2cClkLowUs);
}

void kevra_i2c_bus_clear(kevra_hw* hw) {
    KevraTraceEntry("kevra_i2c_bus_clear");
    kevra_i2c_start(hw);
    UINT32 i2cctl = kevra_read_reg(hw, kI2cParams);
    (void)kevra_set_i2c_data(hw, &i2cctl, TRUE);
    for (UINT32 pulse = 0; pulse < kI2cBusClearPulses; ++pulse) I2cClockPulse(hw, &i2cctl);
    kevra_i2c_start(hw);
    kevra_i2c_stop(hw);
}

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
        ToviDelayMilliseconds(kI2cRetryDelayMs);
        if (attempt == kI2cReadAttempts) {
            I2cReport("%s: I2C byte read error.\n", kName);
            return status;
        }
        I2cReport("%s: I2C byte read error - Retrying.\n", kName);
    }
}

INT32 kevra_write_i2c_byte_generic(kevra_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
    constexpr const char* kName = "kevra_write_i2c_byte_generic";
    KevraTraceEntry(kName);
    if (!I2cTakeBus(hw)) return KEVRA_OWNERSHIP_NOT_TAKEN;
    const INT32 status = I2cWriteByteTransaction(hw, byte_offset, dev_addr, data);
    if (status != KEVRA_SUCCESS) {
        kevra_i2c_bus_clear(hw);
        I2cReport("%s: I2C byte write error.\n", kName);
    }
    I2cGiveBus(hw);
    return status;
}

INT32 kevra_set_i2c_bb(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_i2c_bb");
    kevra_write_reg(hw, kI2cCtrlExt, kevra_read_reg(hw, kI2cCtrlExt) | kI2cCtrlExtEnable);
    kevra_write_flush(hw);
    kevra_write_reg(hw, kI2cParams,
                    kevra_read_reg(hw, kI2cParams) | kI2cBitBang | kI2cDataOutDisable | kI2cClkOutDisable);
    kevra_write_flush(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_thermal_sensor_thresh_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_thermal_sensor_thresh_generic");
    if (!ThermalApplies(hw)) return KEVRA_NOT_APPLICABLE;
    kevra_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
    std::memset(&data, 0, sizeof data);
    data.sensor[0].location = kThermalInternalLocation;
    data.sensor[0].caution_thresh = static_cast<UINT8>(kevra_read_reg(hw, kThermalCautionThresh) & 0xFF);
    data.sensor[0].max_op_thresh = static_cast<UINT8>(kevra_read_reg(hw, kThermalMaxOpThresh) & 0xFF);

    ThermalConfig config{};
    if (!ThermalReadConfig(hw, &config)) return KEVRA_SUCCESS;
    if (config.interface_type != 0) return KEVRA_NOT_APPLICABLE;
    for (UINT16 i = 1; i <= config.count; ++i) {
        const ThermalSensorWord sensor = ThermalDecodeSensor(ThermalNvmWord(hw, config.offset + i));
        if (hw->phy.ops.write_i2c_byte != nullptr) {
            (void)hw->phy.ops.write_i2c_byte(hw, kThermalChipLimit[sensor.index], kThermalChipAddress,
                                             sensor.threshold);
        }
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
        if (sensor.location != 0 && hw->phy.ops.read_i2c_byte != nullptr) {
            (void)hw->phy.ops.read_i2c_byte(hw, kThermalChipTemperature[sensor.index], kThermalChipAddress,
                                            &data.sensor[i].temp);
        }
    }
    return KEVRA_SUCCESS;
}
