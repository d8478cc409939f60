// The VZ107/VZ108 family: set-up, reset by revision, initialisation, copper link, LEDs and counters, and the
// tuning of its YDK PHY (script, DSP and FFE adjustment, cable length, D3 low-power link-up, TTL and FIFO
// workarounds).
#include "tovi/adapters/module0/kevra_VZ107.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kInterruptCause = 0x00C0;
constexpr UINT32 kInterruptMaskClear = 0x00D8;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kLedCtl = 0x0E00;
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kTxFifoHead = 0x3410;
constexpr UINT32 kTxFifoTail = 0x3418;
constexpr UINT32 kTxFifoSavedHead = 0x3420;
constexpr UINT32 kTxFifoSavedTail = 0x3428;
constexpr UINT32 kTxDescHead = 0x3810;
constexpr UINT32 kTxDescTail = 0x3818;
constexpr UINT32 kTxDescControl = 0x3828;
constexpr UINT32 kManc = 0x5820;

constexpr UINT32 kCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kCtrlForceSpeedDuplex = (1u << 11) | (1u << 12);
constexpr UINT32 kCtrlDeviceReset = 1u << 26;
constexpr UINT32 kCtrlPhyReset = 1u << 31;
constexpr UINT32 kEecdGeometry = 1u << 10;
constexpr UINT32 kEecdSpi = 1u << 13;
// The enable bit, bit 1, is clear in this value, so writing it during a reset also stops the
// transmitter.
constexpr UINT32 kTctlDuringReset = 0x00000008;
constexpr UINT32 kTctlEnable = 1u << 1;
constexpr UINT32 kLedCtlClear = 0x00000F00;
constexpr UINT32 kLedCtlFamily = 0x07000300;
constexpr UINT32 kTxDescControlClear = 0x013F0000;
// These bits lie within the clear mask above, so the update replaces that field and does not merge
// with what it held before.
constexpr UINT32 kTxDescControlSet = 0x01010000;
constexpr UINT32 kMancPhyKept = 1u << 0;
constexpr UINT32 kMancClearAfterReset = 1u << 13;

// The size field is bits 10 to 12 of this word; kevra_init_nvm_params_VZ107 turns it into a word
// count.
constexpr UINT16 kNvmSizeWord = 0x0012;
constexpr UINT16 kNvmSizeShift = 10;
constexpr UINT16 kNvmSizeMask = 0x7;

// PHY registers, page-encoded as the YDK paths take them.
constexpr UINT32 kPhyControl = 0x0000;
constexpr UINT32 kPhyExpansion = 0x0006;
constexpr UINT32 kPhyPartnerAbility = 0x0005;
constexpr UINT32 kPhy1000tStatus = 0x000A;
constexpr UINT32 kPhyPortConfig = 0x0010;
constexpr UINT32 kPhySpecificControl = 0x0014;
constexpr UINT32 kPhyDspMode = 0x2F5B;
constexpr UINT32 kPhyFfe = 0x1F35;
constexpr UINT32 kPhyTtlDsp = 0x1F33;
constexpr UINT32 kPhyFuseStatus = 0x20D0;
constexpr UINT32 kPhyFuseControl = 0x20D1;
constexpr UINT32 kPhyFuseValues = 0x20DC;
constexpr UINT32 kPhyFuseCommit = 0x20DE;
// One register for each of the four wire pairs; the DSP setting must be the same in all four, so
// they are always changed together by ChangeDspSettings.
constexpr std::array<UINT32, 4> kPhyDsp = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr std::array<UINT32, 4> kPhySignalLevel = {0x1172, 0x1272, 0x1472, 0x1872};

constexpr UINT16 kControlForced1000Full = 0x0140;
constexpr UINT16 kControlAutonegRestart = 0x3300;
constexpr UINT16 kDspModeChanging = 0x0003;
constexpr UINT16 kFfeActive = 0x0069;
constexpr UINT16 kFfeDefault = 0x002A;
// Only the top two bits of a DSP register belong to this setting. After a lost link they become
// 0x8000, for a long cable at 1000 Mb/s they become 0, and the other fourteen bits are kept.
constexpr UINT16 kDspSettingMask = 0xC000;
constexpr UINT16 kDspSettingLinkDown = 0x8000;
constexpr UINT16 kExpansionPartnerAutoneg = 1u << 0;
constexpr UINT16 kExpansionParallelFault = 1u << 4;
constexpr UINT16 kPartner100Full = 1u << 8;
constexpr UINT16 kPartner10Full = 1u << 6;
constexpr UINT16 kSpdLedBit = 1u << 5;
constexpr UINT16 kSpecificD3Lplu = 1u << 4;
constexpr UINT16 kPortConfigSmartSpeed = 1u << 7;
constexpr UINT16 kFuseSkip = 1u << 8;
constexpr UINT16 kFuseFine = 0x0F80;
constexpr UINT16 kFuseCoarse = 0x0070;
constexpr UINT16 kFuseKept = 0xF000;
constexpr UINT16 kFuseCoarseMid = 0x0040;
constexpr UINT16 kFuseCoarseStep = 0x0010;
constexpr UINT16 kFuseFineStep = 0x0080;
constexpr UINT16 kFuseFineMidStep = 0x0500;
constexpr UINT16 kFuseCommitValue = 0x0002;
constexpr UINT16 kIdleErrorMask = 0x00FF;
constexpr UINT16 kHalfDuplex = 1;
constexpr UINT16 kFullDuplex = 2;
// Low-power link-up in D3 is entered only when the advertised modes equal one of these values
// exactly; a subset or a mixture does not count.
constexpr std::array<UINT16, 3> kLpluAdvertisements = {0x0003, 0x000F, 0x002F};

constexpr UINT32 kDspChangeSettleMs = 20;
constexpr UINT32 kScriptStartMs = 20;
constexpr UINT32 kScriptForcedMs = 5;
constexpr UINT32 kResetQuietMs = 10;
constexpr UINT32 kPhyResetMs = 5;
constexpr UINT32 kDeviceResetMs = 20;
constexpr UINT16 kDspMinCableLength = 50;
// The limit itself is still tolerated: the FFE setting changes once six idle errors have been
// counted.
constexpr UINT32 kFfeIdleErrorLimit = 5;
constexpr UINT32 kFfeWaitMs = 20;
constexpr UINT32 kFfeExtendedWaitMs = 100;
constexpr UINT32 kFfePollUs = 1000;
constexpr UINT16 kTtlMaxSteps = 10;
constexpr UINT16 kTtlToggleValue = 0x0002;
constexpr UINT32 kFifoHeader = 16;
constexpr UINT32 kFifoPadThreshold = 0x3E0;
constexpr UINT32 kFifoNoRisk = 1008;

struct PhyWrite {
    UINT32 reg;
    UINT16 value;
};
// The table is written from top to bottom while the PHY is held in the script's forced mode, so
// entries belong in the order the PHY is to receive them.
constexpr std::array<PhyWrite, 9> kScriptFirstRevisions = {{{0x1F95, 0x0001},
                                                            {0x1F71, 0xBD21},
                                                            {0x1F79, 0x0018},
                                                            {0x1F30, 0x1600},
                                                            {0x1F31, 0x0014},
                                                            {0x1F32, 0x161C},
                                                            {0x1F94, 0x0003},
                                                            {0x1F96, 0x003F},
                                                            {0x2010, 0x0008}}};
constexpr PhyWrite kScriptSecondRevisions = {0x1F73, 0x0099};

kevra_dev_spec_VZ107& Spec(kevra_hw* hw) {
    return hw->dev_spec._VZ107;
}

// This split decides the init script, the LED set-up, the DSP default, the TTL workaround and the
// D3 handling. It is separate from the I/O window split in kevra_reset_hw_VZ107, which groups
// kevra_VZ107 with kevra_VZ107_rev_2 instead.
bool FirstRevision(const kevra_hw* hw) {
    return hw->mac.type == kevra_VZ107 || hw->mac.type == kevra_VZ108;
}

// Without a read routine this reports success and leaves *value alone, which is why callers set
// their variable to 0 first and then see a register with no bits set.
INT32 ReadPhy(kevra_hw* hw, UINT32 reg, UINT16* value) {
    return hw->phy.ops.read_reg != nullptr ? hw->phy.ops.read_reg(hw, reg, value) : KEVRA_SUCCESS;
}

INT32 WritePhy(kevra_hw* hw, UINT32 reg, UINT16 value) {
    return hw->phy.ops.write_reg != nullptr ? hw->phy.ops.write_reg(hw, reg, value) : KEVRA_SUCCESS;
}

// The set bits are applied after the clear bits, so a bit present in both ends up set. A failed
// read stops here and the register is not written with a made-up value.
INT32 ModifyPhy(kevra_hw* hw, UINT32 reg, UINT16 clear, UINT16 set) {
    UINT16 value = 0;
    const INT32 status = ReadPhy(hw, reg, &value);
    if (status != KEVRA_SUCCESS) return status;
    return WritePhy(hw, reg, static_cast<UINT16>((value & ~clear) | set));
}

void SetFamilyLeds(kevra_hw* hw) {
    KevraUpdateReg(hw, kLedCtl, kLedCtlClear, kLedCtlFamily);
}

// The FIFO space a packet takes: its length and header, rounded up to the header size.
constexpr UINT32 FifoSpace(UINT32 length) {
    // Adding 31 before masking counts the 16-byte header and rounds up in one step: a 60-byte
    // packet gives 91, masked to 80, and a 1514-byte packet gives 1545, masked to 1536. The mask
    // works only while kFifoHeader is a power of two.
    return (length + 2 * kFifoHeader - 1) & ~(kFifoHeader - 1);
}

// The PHY's DSP settings may only change with 0x2F5B held at 3 and the PHY forced to 1000 Mb/s full duplex;
// autonegotiation is restarted afterwards.
template <typename Change>
INT32 DspChangeBracket(kevra_hw* hw, Change change) {
    // The mode found here is written back as the very last step, 20 ms after autonegotiation
    // restarts, so the PHY leaves the changing mode only once the new settings are in.
    UINT16 saved = 0;
    INT32 status = ReadPhy(hw, kPhyDspMode, &saved);
    if (status != KEVRA_SUCCESS) return status;
    status = WritePhy(hw, kPhyDspMode, kDspModeChanging);
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMilliseconds(kDspChangeSettleMs);
    status = WritePhy(hw, kPhyControl, kControlForced1000Full);
    if (status != KEVRA_SUCCESS) return status;
    // The callback runs with the PHY already forced and must return a status of its own. It should
    // write only the settings to be changed, since the mode and control registers belong to the
    // steps around it.
    status = change();
    if (status != KEVRA_SUCCESS) return status;
    status = WritePhy(hw, kPhyControl, kControlAutonegRestart);
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMilliseconds(kDspChangeSettleMs);
    return WritePhy(hw, kPhyDspMode, saved);
}

// A failure part way leaves the remaining registers unwritten. The callers move dsp_config only on
// success, so the whole set is written again at the next matching link change.
INT32 ChangeDspSettings(kevra_hw* hw, UINT16 setting) {
    for (const UINT32 reg : kPhyDsp) {
        const INT32 status = ModifyPhy(hw, reg, kDspSettingMask, setting);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// Trims the analog fuses on VZ108: one coarse step down when above the middle, and the fine value with it. The
// fine value stops at 0 rather than wrapping into a larger one.
void AdjustFuses(kevra_hw* hw) {
    UINT16 control = 0;
    // The skip bit means the fuses need no trimming, and a failed read is handled the same way:
    // nothing is written.
    if (ReadPhy(hw, kPhyFuseControl, &control) != KEVRA_SUCCESS || (control & kFuseSkip) != 0) return;
    UINT16 fused = 0;
    if (ReadPhy(hw, kPhyFuseStatus, &fused) != KEVRA_SUCCESS) return;
    UINT16 fine = fused & kFuseFine;
    UINT16 coarse = fused & kFuseCoarse;
    // The subtraction happens only when the value is larger than the step. A fine value of 0x0600
    // less 0x0500 gives 0x0100, while 0x0500 or anything smaller gives 0.
    const auto lower = [](UINT16 value, UINT16 step) { return static_cast<UINT16>(value > step ? value - step : 0); };
    // Above the middle, coarse 0x0050 with fine 0x0100 becomes 0x0040 with 0x0080. Exactly at the
    // middle, coarse stays at 0x0040 and only fine drops, by the larger step. Below the middle
    // both values are written back as they were read.
    if (coarse > kFuseCoarseMid) {
        coarse = static_cast<UINT16>(coarse - kFuseCoarseStep);
        fine = lower(fine, kFuseFineStep);
    } else if (coarse == kFuseCoarseMid) {
        fine = lower(fine, kFuseFineMidStep);
    }
    // The top four bits are carried over from the fuses and the low four bits are written as 0.
    // The new values must be in place before the commit write that follows.
    WritePhy(hw, kPhyFuseValues, static_cast<UINT16>((fused & kFuseKept) | coarse | (fine & kFuseFine)));
    WritePhy(hw, kPhyFuseCommit, kFuseCommitValue);
}

INT32 DspAfterLinkUp(kevra_hw* hw) {
    constexpr char kName[] = "kevra_config_dsp_after_link_change_VZ107";
    kevra_dev_spec_VZ107& family = Spec(hw);
    UINT16 speed = 0;
    UINT16 duplex = 0;
    INT32 status =
        hw->mac.ops.get_link_up_info != nullptr ? hw->mac.ops.get_link_up_info(hw, &speed, &duplex) : KEVRA_SUCCESS;
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: Error getting link speed and duplex\n", kName);
        return status;
    }
    // Both adjustments are meant for 1000 Mb/s only. At lower speeds the PHY is left alone, and
    // dsp_config and ffe_config keep their states for a later link.
    if (speed != 1000) return KEVRA_SUCCESS;
    if (hw->phy.ops.get_cable_length != nullptr) {
        // This refreshes phy.min_cable_length, on which both tests below depend; without the
        // routine they work on the value stored earlier.
        status = hw->phy.ops.get_cable_length(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    // For dsp_config, enabled means armed, activated means the long-cable setting is in the PHY,
    // and disabled keeps this step from running at all. The minimum is the estimate less 10, so
    // the limit of 50 is reached by an estimate of 60.
    if (family.dsp_config == kevra_dsp_config_enabled && hw->phy.min_cable_length >= kDspMinCableLength) {
        status = ChangeDspSettings(hw, 0);
        if (status != KEVRA_SUCCESS) return status;
        family.dsp_config = kevra_dsp_config_activated;
    }
    // FFE tuning is for short cables only, so a link gets either the DSP change above or the idle
    // error count below, never both.
    if (family.ffe_config != kevra_ffe_config_enabled || hw->phy.min_cable_length >= kDspMinCableLength) {
        return KEVRA_SUCCESS;
    }
    // The counter clears when read: this read starts the count afresh.
    UINT16 value = 0;
    status = ReadPhy(hw, kPhy1000tStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    UINT32 idleErrors = 0;
    UINT32 timeout = kFfeWaitMs;
    // One poll a millisecond adds up the errors seen since the previous read. With reads of 2, 3
    // and 1 the sum reaches 6 on the third poll and the FFE setting is written; a clean link ends
    // after 20 polls with nothing changed.
    for (UINT32 i = 0; i < timeout; ++i) {
        ToviDelayMicroseconds(kFfePollUs);
        status = ReadPhy(hw, kPhy1000tStatus, &value);
        if (status != KEVRA_SUCCESS) return status;
        idleErrors += value & kIdleErrorMask;
        if (idleErrors > kFfeIdleErrorLimit) {
            // The state moves only with the setting in place, so a failed write is tried again at the next link.
            status = WritePhy(hw, kPhyFfe, kFfeActive);
            if (status == KEVRA_SUCCESS) family.ffe_config = kevra_ffe_config_active;
            return status;
        }
        // The first error stretches the watch to 100 polls counted from the start, not 100 more,
        // so a link with a few errors gets a longer look before it is judged good.
        if (idleErrors != 0) timeout = kFfeExtendedWaitMs;
    }
    return KEVRA_SUCCESS;
}

// Undoes what DspAfterLinkUp put in place, so that the next link is judged from the default
// settings. Only the activated or active states cause writes, which makes repeated calls while the
// link stays down cheap: after the first success both states are back to enabled.
INT32 DspAfterLinkDown(kevra_hw* hw) {
    kevra_dev_spec_VZ107& family = Spec(hw);
    if (family.dsp_config == kevra_dsp_config_activated) {
        const INT32 status = DspChangeBracket(hw, [hw] { return ChangeDspSettings(hw, kDspSettingLinkDown); });
        if (status != KEVRA_SUCCESS) return status;
        family.dsp_config = kevra_dsp_config_enabled;
    }
    if (family.ffe_config == kevra_ffe_config_active) {
        const INT32 status = DspChangeBracket(hw, [hw] { return WritePhy(hw, kPhyFfe, kFfeDefault); });
        if (status != KEVRA_SUCCESS) return status;
        family.ffe_config = kevra_ffe_config_enabled;
    }
    return KEVRA_SUCCESS;
}

constexpr char kYdkOnly[] = "%s: Supported only on YDK (Rev 1) PHY.\n";

// An accessor's entry: whether the PHY is the kind its state belongs to, `message` printed when not.
bool YdkAccessor(kevra_hw* hw, const char* routine, const char* message = kYdkOnly) {
    KevraTraceEntry(routine);
    if (hw->phy.type == kevra_phy_ydk) return true;
    // The message serves as the format string with the routine name as its one argument, so a
    // replacement text must contain exactly one %s.
    KevraReport(message, routine);
    return false;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_VZ107");
    hw->mac.ops.init_params = kevra_init_mac_params_VZ107;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ107;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ107;
}

INT32 kevra_init_mac_params_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ107");
    kevra_mac_info& mac = hw->mac;
    hw->phy.media_type = kevra_media_type_copper;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = TRUE;
    kevra_mac_operations& ops = mac.ops;
    ops.get_bus_info = kevra_get_bus_info_pci_generic;
    ops.set_lan_id = kevra_set_lan_id_single_port;
    ops.reset_hw = kevra_reset_hw_VZ107;
    ops.init_hw = kevra_init_hw_VZ107;
    ops.setup_link = kevra_setup_link_generic;
    ops.setup_physical_interface = kevra_setup_copper_link_VZ107;
    ops.check_for_link = kevra_check_for_link_VZ107;
    ops.get_link_up_info = kevra_get_link_up_info_VZ107;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    ops.write_vfta = kevra_write_vfta_generic;
    ops.clear_vfta = kevra_clear_vfta_generic;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.setup_led = kevra_setup_led_VZ107;
    ops.cleanup_led = kevra_cleanup_led_VZ107;
    ops.led_on = kevra_led_on_generic;
    ops.led_off = kevra_led_off_generic;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ107;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ107");
    kevra_nvm_info& nvm = hw->nvm;
    const UINT32 eecd = kevra_read_reg(hw, kEecd);
    // The strapping read from the device gives the defaults, and an override replaces them.
    // `large` matters only for Microwire: the SPI overrides leave it alone because the SPI branch
    // never looks at it.
    bool spi = (eecd & kEecdSpi) != 0;
    bool large = (eecd & kEecdGeometry) != 0;
    switch (nvm.override) {
        case kevra_nvm_override_spi_small:
        case kevra_nvm_override_spi_large:
            spi = true;
            break;
        case kevra_nvm_override_microwire_small:
            spi = false;
            large = false;
            break;
        case kevra_nvm_override_microwire_large:
            spi = false;
            large = true;
            break;
        default:
            break;
    }
    kevra_nvm_operations& ops = nvm.ops;
    ops.acquire = kevra_acquire_nvm_generic;
    ops.release = kevra_release_nvm_generic;
    ops.update = kevra_update_nvm_checksum_generic;
    ops.validate = kevra_validate_nvm_checksum_generic;
    ops.valid_led_default = kevra_valid_led_default_generic;
    if (!spi) {
        nvm.type = kevra_nvm_eeprom_microwire;
        nvm.opcode_bits = 3;
        nvm.delay_usec = 50;
        nvm.address_bits = large ? 8 : 6;
        nvm.word_size = large ? 256 : 64;
        ops.read = kevra_read_nvm_microwire;
        ops.write = kevra_write_nvm_microwire;
        return KEVRA_SUCCESS;
    }
    nvm.type = kevra_nvm_eeprom_spi;
    KevraSetSpiGeometry(hw, eecd);
    // A provisional size that covers the size word at 0x12, so that word can be read before the
    // real size is known. It also stays in force when the size field is 0.
    nvm.word_size = 64;
    ops.read = kevra_read_nvm_spi;
    ops.write = kevra_write_nvm_spi;
    UINT16 sizeWord = 0;
    const INT32 status = kevra_read_nvm_spi(hw, kNvmSizeWord, 1, &sizeWord);
    if (status != KEVRA_SUCCESS) return status;
    const UINT16 size = (sizeWord >> kNvmSizeShift) & kNvmSizeMask;
    // A size word of 0x0800 has 2 in the field, giving 1 << 9, or 512 words. The largest field
    // value, 7, gives 16384, which still fits the 16-bit word_size.
    if (size != 0) nvm.word_size = static_cast<UINT16>(1u << (size + 7));
    return status;
}

INT32 kevra_init_phy_params_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_VZ107");
    kevra_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.autoneg_mask = 0x2F;
    phy.reset_delay_us = 10000;
    // The type is set before the ID is read, so it does not prove that the PHY was recognised;
    // only a successful return does. A PHY with any other ID makes the set-up fail with
    // KEVRA_ERR_PHY.
    phy.type = kevra_phy_ydk;
    kevra_phy_operations& ops = phy.ops;
    ops.check_polarity = kevra_check_polarity_ydk;
    ops.force_speed_duplex = kevra_phy_force_speed_duplex_ydk;
    ops.get_cable_length = kevra_get_cable_length_ydk_VZ107;
    ops.get_cfg_done = kevra_get_cfg_done_generic;
    ops.get_info = kevra_get_phy_info_ydk;
    ops.read_reg = kevra_read_phy_reg_ydk;
    ops.write_reg = kevra_write_phy_reg_ydk;
    ops.reset = kevra_phy_hw_reset_VZ107;
    ops.set_d3_lplu_state = kevra_set_d3_lplu_state_VZ107;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_VZ107;
    const INT32 status = kevra_get_phy_id(hw);
    if (status != KEVRA_SUCCESS) return status;
    return phy.id == PHYID_YDK2 ? KEVRA_SUCCESS : KEVRA_ERR_PHY;
}

// ---- reset, initialisation and link ------------------------------------------------------------------

INT32 kevra_reset_hw_VZ107(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ107";
    KevraTraceEntry(kName);
    // The VZ107 kinds take their reset only through the I/O window: without an I/O BAR it cannot be issued, so
    // nothing is touched.
    const bool throughIoWindow = hw->mac.type == kevra_VZ107 || hw->mac.type == kevra_VZ107_rev_2;
    if (throughIoWindow && hw->io_base == 0) return KEVRA_ERR_CONFIG;
    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts, receive and transmit are stopped first, and the flush pushes these posted writes
    // to the device, so the quiet time that follows starts when they have arrived.
    kevra_write_reg(hw, kInterruptMaskClear, 0xFFFFFFFF);
    kevra_write_reg(hw, kRctl, 0);
    kevra_write_reg(hw, kTctl, kTctlDuringReset);
    kevra_write_flush(hw);
    // The software count of the FIFO position has to start at 0 again, since the FIFO's contents
    // do not survive the reset.
    Spec(hw).tx_fifo_head = 0;
    ToviDelayMilliseconds(kResetQuietMs);

    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    if (FirstRevision(hw)) {
        // On the first revisions the PHY is reset before the MAC. The later device reset is built
        // from the value read above, so it does not carry this PHY reset bit along.
        kevra_write_reg(hw, kCtrl, ctrl | kCtrlPhyReset);
        kevra_write_flush(hw);
        ToviDelayMilliseconds(kPhyResetMs);
    }
    KevraReport("%s: Issuing a global reset to VZ107/VZ108 MAC\n", kName);
    if (throughIoWindow) {
        _ToviKEVRAWriteMacRegPortIo(hw->back, kCtrl, ctrl | kCtrlDeviceReset);
    } else {
        kevra_write_reg(hw, kCtrl, ctrl | kCtrlDeviceReset);
    }
    // Nothing may touch the device's registers during this wait; the MANC update after it is the
    // first access once the reset is done.
    ToviDelayMilliseconds(kDeviceResetMs);
    KevraUpdateReg(hw, kManc, kMancClearAfterReset, 0);
    if (FirstRevision(hw)) {
        // The reset undoes the PHY tuning and the LED set-up, so both are applied again here. The
        // script's status is dropped: a tuning failure does not fail the reset.
        kevra_phy_init_script_VZ107(hw);
        SetFamilyLeds(hw);
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    kevra_write_reg(hw, kInterruptMaskClear, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kInterruptCause);
    // The cause register's value is thrown away above; that read is made only for its effect on
    // the device, after the interrupts have been masked again.
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_VZ107(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ107";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    kevra_dev_spec_VZ107& family = Spec(hw);
    // A failure here costs only the identification LED, so it is reported and initialisation goes
    // on.
    if (mac.ops.id_led_init != nullptr && mac.ops.id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    // Keeps the register's normal value for kevra_cleanup_led_VZ107, which writes it back after an
    // LED test.
    INT32 status = ReadPhy(hw, kPhySpecificControl, &family.spd_default);
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 pba = kevra_read_reg(hw, kPba);
    // The upper half of PBA holds the transmit FIFO size in units of 1024 bytes, the lower half
    // its start. For 0x000A0030 the size is 10 * 1024 = 10240 and the start is 0x30 << 7 = 0x1800.
    // The FIFO workaround relies on both values.
    family.tx_fifo_size = (pba >> 16) * 1024;
    family.tx_fifo_start = (pba & 0xFFFF) << 7;

    KevraReport("%s: Initializing the IEEE VLAN\n", kName);
    if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) {
        kevra_write_reg(hw, KevraMta(i), 0);
        kevra_write_flush(hw);
    }
    // The link status is held back until the end, so the descriptor control and the counters are
    // set up even when the link could not be.
    status = mac.ops.setup_link != nullptr ? mac.ops.setup_link(hw) : KEVRA_SUCCESS;
    KevraUpdateReg(hw, kTxDescControl, kTxDescControlClear, kTxDescControlSet);
    kevra_clear_hw_cntrs_VZ107(hw);
    return status;
}

INT32 kevra_setup_copper_link_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_VZ107");
    kevra_dev_spec_VZ107& family = Spec(hw);
    // Speed and duplex forcing is cleared in the MAC, leaving it to follow what the PHY
    // negotiates, and the link is marked as up from the MAC's side.
    KevraUpdateReg(hw, kCtrl, kCtrlForceSpeedDuplex, kCtrlSetLinkUp);
    hw->phy.reset_disable = FALSE;
    if (FirstRevision(hw)) {
        // Disabled keeps the link-change code away from the DSP registers on the first revisions,
        // unless kevra_set_dsp_config_VZ107 later says otherwise.
        family.dsp_config = kevra_dsp_config_disabled;
        hw->phy.mdix = 1;
    } else {
        family.dsp_config = kevra_dsp_config_enabled;
    }
    const INT32 status = kevra_copper_link_setup_ydk(hw);
    if (status != KEVRA_SUCCESS) return status;
    // DspAfterLinkUp counts idle errors only in the enabled state. Putting an active state back to
    // enabled lets the newly negotiated link be measured afresh.
    if (hw->mac.autoneg && family.ffe_config == kevra_ffe_config_active) family.ffe_config = kevra_ffe_config_enabled;
    SetFamilyLeds(hw);
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_check_for_link_VZ107(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_link_VZ107";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    // A link already handled needs no more work until something sets get_link_status again. While
    // there is no link the flag stays set, so the next call looks again.
    if (!mac.get_link_status) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) return kevra_config_dsp_after_link_change_VZ107(hw, FALSE);
    // The flag is cleared before the remaining steps, so an error from them does not make the next
    // call repeat this work.
    mac.get_link_status = FALSE;
    (void)kevra_check_downshift_generic(hw);
    // With forced speed and duplex there is no negotiated result to configure from. The error code
    // tells the caller that the steps below were skipped, although the link itself is up.
    if (!mac.autoneg) return KEVRA_ERR_CONFIG;
    (void)kevra_config_dsp_after_link_change_VZ107(hw, TRUE);
    if (mac.ops.config_collision_dist != nullptr) mac.ops.config_collision_dist(hw);
    status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
    return status;
}

INT32 kevra_get_link_up_info_VZ107(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    KevraTraceEntry("kevra_get_link_up_info_VZ107");
    INT32 status = kevra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    // The downshift check in kevra_check_for_link_VZ107 runs before the DSP code asks for the
    // speed, so the correction below can already apply there.
    if (status != KEVRA_SUCCESS || !hw->phy.speed_downgraded) return status;
    // A downshifted link reports what the partner can do at the lower speed.
    UINT16 expansion = 0;
    status = ReadPhy(hw, kPhyExpansion, &expansion);
    if (status != KEVRA_SUCCESS) return status;
    // A partner that does not autonegotiate cannot announce full duplex, so half duplex is the
    // only sound assumption.
    if ((expansion & kExpansionPartnerAutoneg) == 0) {
        *duplex = kHalfDuplex;
        return KEVRA_SUCCESS;
    }
    UINT16 partner = 0;
    status = ReadPhy(hw, kPhyPartnerAbility, &partner);
    if (status != KEVRA_SUCCESS) return status;
    // Only ever lowered: a partner able to do full duplex leaves what the MAC reported.
    if (*speed == 100 && (partner & kPartner100Full) == 0) *duplex = kHalfDuplex;
    // At 10 Mb/s a partner ability of 0x0021 lacks bit 6, so the link is reported as half duplex;
    // with 0x0061 the MAC's answer stands.
    if (*speed == 10 && (partner & kPartner10Full) == 0) *duplex = kHalfDuplex;
    return KEVRA_SUCCESS;
}

INT32 kevra_phy_hw_reset_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_hw_reset_VZ107");
    const INT32 status = kevra_phy_hw_reset_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    // A PHY reset loses the tuning, so the script runs again after it. Its status is dropped, and
    // success here means only that the reset itself worked.
    kevra_phy_init_script_VZ107(hw);
    if (FirstRevision(hw)) SetFamilyLeds(hw);
    return KEVRA_SUCCESS;
}

void kevra_power_down_phy_copper_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_VZ107");
    // Manageability keeps the PHY up for its own traffic.
    if ((kevra_read_reg(hw, kManc) & kMancPhyKept) == 0) kevra_power_down_phy_copper(hw);
}

INT32 kevra_setup_led_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_led_VZ107");
    kevra_dev_spec_VZ107& family = Spec(hw);
    // The register is saved anew on every set-up. A cleanup must therefore come between two
    // set-ups, or the saved value would already lack the LED bit.
    INT32 status = ReadPhy(hw, kPhySpecificControl, &family.spd_default);
    if (status != KEVRA_SUCCESS) return status;
    // With this bit clear the PHY's smart power-down no longer interferes with the LED while
    // software drives it; the other bits stay as they were.
    status = WritePhy(hw, kPhySpecificControl, static_cast<UINT16>(family.spd_default & ~kSpdLedBit));
    if (status != KEVRA_SUCCESS) return status;
    kevra_write_reg(hw, kLedCtl, hw->mac.ledctl_mode1);
    return KEVRA_SUCCESS;
}

INT32 kevra_cleanup_led_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_VZ107");
    // The value comes from kevra_init_hw_VZ107 or the last LED set-up, so one of them has to run
    // before this.
    const INT32 status = WritePhy(hw, kPhySpecificControl, Spec(hw).spd_default);
    if (status != KEVRA_SUCCESS) return status;
    kevra_write_reg(hw, kLedCtl, hw->mac.ledctl_default);
    return KEVRA_SUCCESS;
}

void kevra_clear_hw_cntrs_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ107");
    KevraClearFamilyCounters(hw, 21);
}

// ---- PHY tuning and workarounds ----------------------------------------------------------------------

INT32 kevra_phy_init_script_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_init_script_VZ107");
    // The script is off unless kevra_init_script_state_VZ107 has turned it on; a skipped script
    // counts as success.
    if (!Spec(hw).phy_init_script) return KEVRA_SUCCESS;
    ToviDelayMilliseconds(kScriptStartMs);
    // The script is best effort: only the first read's status is reported.
    UINT16 saved = 0;
    const INT32 status = ReadPhy(hw, kPhyDspMode, &saved);
    // The sequence mirrors DspChangeBracket but carries on after a failed write, so that
    // autonegotiation is still restarted and the PHY is not left forced at 1000 Mb/s.
    WritePhy(hw, kPhyDspMode, kDspModeChanging);
    ToviDelayMilliseconds(kDspChangeSettleMs);
    WritePhy(hw, kPhyControl, kControlForced1000Full);
    ToviDelayMilliseconds(kScriptForcedMs);
    if (FirstRevision(hw)) {
        for (const auto& [reg, value] : kScriptFirstRevisions) WritePhy(hw, reg, value);
    } else {
        WritePhy(hw, kScriptSecondRevisions.reg, kScriptSecondRevisions.value);
    }
    WritePhy(hw, kPhyControl, kControlAutonegRestart);
    ToviDelayMilliseconds(kDspChangeSettleMs);
    WritePhy(hw, kPhyDspMode, saved);
    // The fuses are trimmed last, after the saved mode is back, and only on VZ108, although VZ107
    // shares the same script.
    if (hw->mac.type == kevra_VZ108) AdjustFuses(hw);
    return status;
}

INT32 kevra_config_dsp_after_link_change_VZ107(kevra_hw* hw, BOOLEAN link_up) {
    KevraTraceEntry("kevra_config_dsp_after_link_change_VZ107");
    return link_up ? DspAfterLinkUp(hw) : DspAfterLinkDown(hw);
}

INT32 kevra_get_cable_length_ydk_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_ydk_VZ107");
    constexpr UINT16 kLevelShift = 7;
    constexpr UINT16 kLevelMax = 126;
    UINT32 sum = 0;
    // Starts above the highest accepted level of 126, so the first pair always replaces it.
    UINT32 minimum = 128;
    for (const UINT32 reg : kPhySignalLevel) {
        UINT16 value = 0;
        const INT32 status = ReadPhy(hw, reg, &value);
        if (status != KEVRA_SUCCESS) return status;
        const UINT32 level = value >> kLevelShift;
        // A level of 0 or 127 and above is not a usable reading. One such pair fails the whole
        // measurement, and the lengths stored earlier stay as they are.
        if (level == 0 || level > kLevelMax) return KEVRA_ERR_PHY;
        sum += level;
        minimum = std::min(minimum, level);
    }
    // A long cable weakens every pair alike; a short one is judged without its weakest pair.
    const UINT32 index = sum > 199 ? sum / 4 : (sum - minimum) / 3;
    // The accepted levels keep the index between 1 and 126. Levels 40, 44, 48 and 52 add up to
    // 184, so the weakest is left out and the index is (184 - 40) / 3 = 48; four levels of 60 add
    // up to 240 and give 60.
    const UINT16 cable = kevra_VZ107_cable_length_table[index];
    kevra_phy_info& phy = hw->phy;
    // The result is a range of 10 either side of the table value, with the lower end held at 0 to
    // avoid unsigned wrap. A table value of 60 gives 50 to 70; a value of 8 gives 0 to 18 and a
    // midpoint of 9.
    phy.min_cable_length = cable > 10 ? static_cast<UINT16>(cable - 10) : 0;
    phy.max_cable_length = static_cast<UINT16>(cable + 10);
    phy.cable_length = static_cast<UINT16>((phy.min_cable_length + phy.max_cable_length) / 2);
    return KEVRA_SUCCESS;
}

INT32 kevra_set_d3_lplu_state_VZ107(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d3_lplu_state_VZ107");
    if (FirstRevision(hw)) return kevra_set_d3_lplu_state_generic(hw, active);
    kevra_phy_info& phy = hw->phy;
    UINT16 value = 0;
    INT32 status = ReadPhy(hw, kPhySpecificControl, &value);
    if (status != KEVRA_SUCCESS) return status;
    if (active) {
        // For any other advertisement the request is quietly ignored: success is returned with
        // both registers untouched.
        if (std::ranges::find(kLpluAdvertisements, phy.autoneg_advertised) == kLpluAdvertisements.end()) {
            return KEVRA_SUCCESS;
        }
        status = WritePhy(hw, kPhySpecificControl, static_cast<UINT16>(value | kSpecificD3Lplu));
        if (status != KEVRA_SUCCESS) return status;
        // Smart speed would undo the low-power link-up.
        return ModifyPhy(hw, kPhyPortConfig, kPortConfigSmartSpeed, 0);
    }
    // Leaving the low-power state also puts smart speed back as the driver was configured. With
    // neither on nor off chosen, the port configuration is left as it stands.
    status = WritePhy(hw, kPhySpecificControl, static_cast<UINT16>(value & ~kSpecificD3Lplu));
    if (status != KEVRA_SUCCESS) return status;
    switch (phy.smart_speed) {
        case kevra_smart_speed_on:
            return ModifyPhy(hw, kPhyPortConfig, 0, kPortConfigSmartSpeed);
        case kevra_smart_speed_off:
            return ModifyPhy(hw, kPhyPortConfig, kPortConfigSmartSpeed, 0);
        default:
            return status;
    }
}

INT32 kevra_ydk_ttl_workaround_VZ108(kevra_hw* hw) {
    KevraTraceEntry("kevra_ydk_ttl_workaround_VZ108");
    kevra_dev_spec_VZ107& family = Spec(hw);
    if (!FirstRevision(hw) || !family.ttl_workaround) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (link) {
        // A counter of 0 means no toggling is under way, so a healthy link costs no PHY write.
        // Otherwise the link has come up in the middle of a run, and the setting goes back to 0.
        if (family.dsp_reset_counter == 0) return KEVRA_SUCCESS;
        family.dsp_reset_counter = 0;
        return WritePhy(hw, kPhyTtlDsp, 0);
    }
    // While a parallel detection fault keeps the link down, the DSP setting is toggled a bounded number of times.
    if (family.dsp_reset_counter == 0) {
        UINT16 expansion = 0;
        status = ReadPhy(hw, kPhyExpansion, &expansion);
        if (status != KEVRA_SUCCESS) return status;
        if ((expansion & kExpansionParallelFault) == 0) return KEVRA_SUCCESS;
        // The fault is looked up only to start a run. Once the counter is above 0, later calls go
        // on toggling without reading the expansion register again.
        family.dsp_reset_counter = 1;
    }
    UINT16 value = 0;
    // One call makes one step. Counts 1 to 10 write 2 and 0 in turn, starting with 2; the eleventh
    // call writes 0 and clears the counter, so a new run needs the fault to be seen again.
    if (family.dsp_reset_counter > kTtlMaxSteps) {
        family.dsp_reset_counter = 0;
    } else {
        value = (family.dsp_reset_counter & 1) != 0 ? kTtlToggleValue : 0;
        ++family.dsp_reset_counter;
    }
    return WritePhy(hw, kPhyTtlDsp, value);
}

BOOLEAN kevra_ttl_workaround_enabled_VZ107(kevra_hw* hw) {
    KevraTraceEntry("kevra_ttl_workaround_enabled_VZ107");
    // Other revisions always answer FALSE, and the setter below ignores them, so the stored flag
    // has meaning only on the first revisions.
    return FirstRevision(hw) ? Spec(hw).ttl_workaround : FALSE;
}

void kevra_set_ttl_workaround_state_VZ107(kevra_hw* hw, BOOLEAN state) {
    KevraTraceEntry("kevra_set_ttl_workaround_state_VZ107");
    if (FirstRevision(hw)) Spec(hw).ttl_workaround = state;
}

INT32 kevra_fifo_workaround_VZ108(kevra_hw* hw, UINT16 length) {
    KevraTraceEntry("kevra_fifo_workaround_VZ108");
    if (hw->mac.type != kevra_VZ108) return KEVRA_SUCCESS;
    kevra_dev_spec_VZ107& family = Spec(hw);
    const UINT32 space = FifoSpace(length);
    // Packets of up to 992 bytes take at most 1008 with their header and pass without any check;
    // one of 993 bytes takes 1024 and goes on.
    if (space <= kFifoNoRisk) return KEVRA_SUCCESS;
    // With a FIFO of 10240 bytes, a 1514-byte packet takes 1536, so it passes while the head is
    // below 10240 + 992 - 1536 = 9696. From there on the pointers must be moved first.
    if (space + family.tx_fifo_head < family.tx_fifo_size + kFifoPadThreshold) return KEVRA_SUCCESS;
    // The packet would wrap the FIFO: only an idle FIFO may have its pointers moved back to the start.
    const auto same = [hw](UINT32 tail, UINT32 head) {
        const UINT32 tailValue = kevra_read_reg(hw, tail);
        return tailValue == kevra_read_reg(hw, head);
    };
    // The descriptor ring, the FIFO and its saved pointers must all be drained. KEVRA_ERR_FIFO
    // means that nothing was changed and the packet must not be sent yet; the caller has to hold
    // it and ask again.
    if (!same(kTxDescTail, kTxDescHead) || !same(kTxFifoTail, kTxFifoHead) ||
        !same(kTxFifoSavedTail, kTxFifoSavedHead)) {
        return KEVRA_ERR_FIFO;
    }
    const UINT32 tctl = kevra_read_reg(hw, kTctl);
    // The transmitter is stopped while the pointers move, so it never sees a head and tail that
    // disagree. The earlier control value then goes back in full, which leaves a transmitter that
    // was already off still off.
    kevra_write_reg(hw, kTctl, tctl & ~kTctlEnable);
    for (const UINT32 reg : {kTxFifoTail, kTxFifoHead, kTxFifoSavedTail, kTxFifoSavedHead}) {
        kevra_write_reg(hw, reg, family.tx_fifo_start);
    }
    kevra_write_reg(hw, kTctl, tctl);
    kevra_write_flush(hw);
    // The software position counts from the start of the FIFO, so it becomes 0 here while the
    // device registers take tx_fifo_start.
    family.tx_fifo_head = 0;
    return KEVRA_SUCCESS;
}

void kevra_update_tx_fifo_head_VZ108(kevra_hw* hw, UINT32 length) {
    KevraTraceEntry("kevra_update_tx_fifo_head_VZ108");
    if (hw->mac.type != kevra_VZ108) return;
    kevra_dev_spec_VZ107& family = Spec(hw);
    // Nothing else here advances the position, so the caller has to report each packet it sends,
    // with the same length it gave to kevra_fifo_workaround_VZ108, or the wrap check will work
    // from a wrong head.
    family.tx_fifo_head += FifoSpace(length);
    // With a size of 10240, a head of 9600 plus 1536 gives 11136, which wraps to 896. One
    // subtraction is enough as long as a packet takes no more than the whole FIFO.
    if (family.tx_fifo_head > family.tx_fifo_size) family.tx_fifo_head -= family.tx_fifo_size;
}

void kevra_set_dsp_config_VZ107(kevra_hw* hw, kevra_dsp_config dsp_config) {
    // This changes only the recorded state; the PHY registers follow at the next link change.
    // Setting activated by hand makes the next link loss write the link-down setting.
    if (YdkAccessor(hw, "kevra_set_dsp_config_VZ107")) Spec(hw).dsp_config = dsp_config;
}

void kevra_get_dsp_config_VZ107(kevra_hw* hw, kevra_dsp_config* dsp_config) {
    // On any other PHY the output is left unwritten, so the caller should give it a value
    // beforehand.
    if (YdkAccessor(hw, "kevra_get_dsp_config_VZ107")) *dsp_config = Spec(hw).dsp_config;
}

void kevra_set_ffe_config_VZ107(kevra_hw* hw, kevra_ffe_config ffe_config) {
    if (YdkAccessor(hw, "kevra_set_ffe_config_VZ107")) Spec(hw).ffe_config = ffe_config;
}

void kevra_get_ffe_config_VZ107(kevra_hw* hw, kevra_ffe_config* ffe_config) {
    if (YdkAccessor(hw, "kevra_get_ffe_config_VZ107")) *ffe_config = Spec(hw).ffe_config;
}

void kevra_init_script_state_VZ107(kevra_hw* hw, BOOLEAN state) {
    if (YdkAccessor(hw, "kevra_init_script_state_VZ107", "%s: Initialization script not necessary.\n")) {
        // The flag takes effect the next time the script is called, which happens during a PHY
        // reset or, on the first revisions, a MAC reset; setting it does not run the script.
        Spec(hw).phy_init_script = state;
    }
}
