// The VZ102 and VZ103 family: set-up, reset and initialisation, the M88 PHY (bit-banged through CTRL on VZ102),
// copper and fiber link, LEDs, the VZ103 VLAN filter quirk, counters and the VZ102 TBI compatibility mode.
#include "tovi/adapters/module0/kevra_VZ102.h"

#include <algorithm>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

// The code fills the operation tables of two related controllers and implements the entries that
// differ from the generic ones. The MAC parameters settle the media type first; the PHY parameters
// then rely on it, and the choice of fiber or copper routines follows from it. Link set-up and the
// later link checks share the fields of hw, chiefly the pending-link flag and the TBI flags, whose
// store-bad-packets bit is kept in step with RCTL. PHY registers on VZ102 are reached by shifting
// management frames through CTRL bit by bit, so those accesses are slow and must not interleave
// with other writers of CTRL.
constexpr UINT32 kVz102Ctrl = 0x0000;
constexpr UINT32 kVz102CtrlExt = 0x0018;
constexpr UINT32 kVz102VlanEtherType = 0x0038;
constexpr UINT32 kVz102Icr = 0x00C0;
constexpr UINT32 kVz102Ics = 0x00C8;
constexpr UINT32 kVz102Ims = 0x00D0;
constexpr UINT32 kVz102Imc = 0x00D8;
constexpr UINT32 kVz102Rctl = 0x0100;
constexpr UINT32 kVz102Txcw = 0x0178;
constexpr UINT32 kVz102Rxcw = 0x0180;
constexpr UINT32 kVz102Tctl = 0x0400;

constexpr UINT32 kCtrlFullDuplex = 1u << 0;
constexpr UINT32 kCtrlDmaFairness = 1u << 2;
constexpr UINT32 kCtrlLinkReset = 1u << 3;
constexpr UINT32 kCtrlSetLinkUp = 1u << 6;
// This mask covers bits 7 and 8 only. The gigabit bit is bit 9, so code that clears the speed has
// to clear kCtrlSpeed1000 as well.
constexpr UINT32 kCtrlSpeedBits = 0x3u << 7;
constexpr UINT32 kCtrlSpeed100 = 1u << 8;
constexpr UINT32 kCtrlSpeed1000 = 1u << 9;
constexpr UINT32 kCtrlForceSpeed = 1u << 11;
constexpr UINT32 kCtrlForceDuplex = 1u << 12;
constexpr UINT32 kCtrlLedValue = 1u << 18;
constexpr UINT32 kCtrlNoSignal = 1u << 19;
constexpr UINT32 kCtrlMdioData = 1u << 20;
constexpr UINT32 kCtrlMdc = 1u << 21;
constexpr UINT32 kCtrlLedOutput = 1u << 22;
constexpr UINT32 kCtrlMdioOutput = 1u << 24;
constexpr UINT32 kCtrlMdcOutput = 1u << 25;
constexpr UINT32 kCtrlDeviceReset = 1u << 26;
constexpr UINT32 kCtrlExtPhyResetValue = 1u << 4;
constexpr UINT32 kCtrlExtPhyResetOutput = 1u << 8;
constexpr UINT32 kStatusLinkUp = 1u << 1;
constexpr UINT32 kRctlStoreBadPackets = 1u << 2;
constexpr UINT32 kTxcwAutoneg = 1u << 31;
constexpr UINT32 kRxcwConfig = 1u << 29;
constexpr UINT32 kTctlDuringReset = 0x00000008;
constexpr UINT32 kAllInterrupts = 0xFFFFFFFF;
constexpr UINT32 kForcedInterruptCauseClear = 1u << 2;
constexpr UINT32 kForcedInterruptMask = 0x0000009D;

constexpr UINT32 kTbiCompatibility = 1u << 0;
constexpr UINT32 kTbiStoreBadPackets = 1u << 1;

constexpr UINT32 kMdiClockUs = 10;
constexpr UINT32 kPhyRegisters = 32;
constexpr UINT32 kPhyAddresses = 32;
constexpr UINT32 kMdiPreamble = 0xFFFFFFFF;
constexpr UINT32 kMdiWriteFrame = 0x5002;  // start 01, write 01, turnaround 10
constexpr UINT32 kMdiReadFrame = 0x1800;   // start 01, read 10
// A read sends 2 start bits, 2 opcode bits, 5 for the PHY address and 5 for the register: 14 in
// all. The turnaround and the data belong to the PHY.
constexpr UINT16 kMdiReadBits = 14;

constexpr UINT16 kNvmInitControl3 = 0x000F;
constexpr UINT16 kNvmInitControl3Swdpio = 0x00F0;

constexpr UINT32 kPhyStatus = 1;
constexpr UINT32 kM88SpecificStatus = 17;
constexpr UINT32 kM88DebugAddress = 29;
constexpr UINT32 kM88DebugData = 30;
constexpr UINT16 kM88StatusFullDuplex = 1u << 13;
constexpr UINT16 kM88StatusSpeedShift = 14;
constexpr UINT16 kM88StatusSpeed1000 = 0x2;
constexpr UINT16 kM88StatusSpeed100 = 0x1;
// Every bit except bit 2, the link status of the PHY's standard status register.
constexpr UINT16 kPhyStatusAllButLink = 0xFFFB;
// A mask over two forced-mode bits, so testing for non-zero accepts either of them.
constexpr UINT16 kForced10 = 0x03;
constexpr UINT16 kSpeed1000 = 1000;

// Upper edges of the receive size buckets, in the same order as the bucket pointers in the
// statistics correction. The two arrays are indexed together and must stay equally long.
constexpr UINT32 kFrameSizeBuckets[] = {64, 127, 255, 511, 1023, 1522};

// Fiber is decided by device ID alone, without touching the hardware, so it can be asked before
// any register access works. An ID missing from the list counts as copper.
bool Vz102Fiber(const kevra_hw* hw) {
    return std::find(FIBER_DEVICE_IDS_VZ102.begin(), FIBER_DEVICE_IDS_VZ102.end(), hw->device_id) !=
           FIBER_DEVICE_IDS_VZ102.end();
}

bool Vz102Is102(const kevra_hw* hw) {
    return hw->mac.type == kevra_VZ102;
}

// Only VZ102 has the mode; the others say so and change nothing.
bool Vz102TbiApplies(const kevra_hw* hw, const char* routine) {
    if (Vz102Is102(hw)) return true;
    KevraReport("%s: TBI compatibility workaround for VZ102 only.\n", routine);
    return false;
}

// One full clock period: high, then low, with a flush and a 10 microsecond hold after each edge.
// It leaves the clock low, the state in which the next data bit may change.
void Vz102Clock(kevra_hw* hw, UINT32* ctrl) {
    kevra_raise_mdi_clk_VZ102(hw, ctrl);
    kevra_lower_mdi_clk_VZ102(hw, ctrl);
}

bool Vz102MdiInRange(kevra_hw* hw, UINT32 offset, const char* routine) {
    // An address above 31 would spill into the opcode bits of the frame.
    if (offset < kPhyRegisters && hw->phy.addr < kPhyAddresses) return true;
    // If both values are too large, the register offset is the one reported. An offset of 32 is as
    // harmful as a large address: in a read frame it would set bit 5, the lowest bit of the PHY
    // address.
    const UINT32 shown = offset >= kPhyRegisters ? offset : hw->phy.addr;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY Address %d is out of range\n", routine, static_cast<int>(shown));
    return false;
}

// Management frames are preceded by 32 one bits, which let the PHY find the start pattern that
// follows.
void Vz102Preamble(kevra_hw* hw) {
    kevra_shift_out_mdi_bits_VZ102(hw, kMdiPreamble, 32);
}

INT32 Vz102ReadPhy(kevra_hw* hw, UINT32 offset, UINT16* data) {
    // A missing accessor counts as a PHY error here, so callers that want to treat it as nothing
    // to do must test the pointer themselves first.
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_ERR_PHY;
    return hw->phy.ops.read_reg(hw, offset, data);
}

INT32 Vz102WritePhy(kevra_hw* hw, UINT32 offset, UINT16 data) {
    if (hw->phy.ops.write_reg == nullptr) return KEVRA_ERR_PHY;
    return hw->phy.ops.write_reg(hw, offset, data);
}

INT32 Vz102PollLink(kevra_hw* hw, UINT32 iterations, UINT32 usec_interval, BOOLEAN* link) {
    return kevra_phy_has_link_generic(hw, iterations, usec_interval, link);
}

void Vz102CollisionDistance(kevra_hw* hw) {
    // The hook is optional: without it the collision distance simply stays as it is.
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
}

// The media type selects three entries that belong together: physical set-up, link check and the
// speed and duplex query. Mixing fiber and copper among them would make the link check undo what
// the set-up did. Pointers not assigned here keep the values they had.
void Vz102InstallMacTable(kevra_hw* hw, bool fiber) {
    kevra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = kevra_get_bus_info_pci_generic;
    ops.set_lan_id = kevra_set_lan_id_multi_port_pci;
    ops.reset_hw = kevra_reset_hw_VZ102;
    ops.init_hw = kevra_init_hw_VZ102;
    ops.setup_link = kevra_setup_link_VZ102;
    ops.setup_physical_interface = fiber ? kevra_setup_fiber_link_VZ102 : kevra_setup_copper_link_VZ102;
    ops.check_for_link = fiber ? kevra_check_for_fiber_link_VZ102 : kevra_check_for_copper_link_VZ102;
    ops.get_link_up_info =
        fiber ? kevra_get_speed_and_duplex_fiber_serdes_generic : kevra_get_speed_and_duplex_copper_generic;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    ops.write_vfta = kevra_write_vfta_VZ102;
    ops.clear_vfta = kevra_clear_vfta_generic;
    ops.led_on = kevra_led_on_VZ102;
    ops.led_off = kevra_led_off_VZ102;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ102;
}

void Vz102InstallPhyTable(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper;
    ops.check_polarity = kevra_check_polarity_m88;
    ops.commit = kevra_phy_sw_reset_generic;
    ops.force_speed_duplex = kevra_phy_force_speed_duplex_VZ102;
    ops.get_cable_length = kevra_get_cable_length_m88;
    ops.get_cfg_done = kevra_get_cfg_done_generic;
    ops.get_info = kevra_get_phy_info_m88;
    // Only register access and reset depend on the chip: VZ102 bit-bangs its frames and drives a
    // reset pin itself, while the other uses the shared routines. This must run before the set-up
    // reset, which goes through ops.reset.
    if (Vz102Is102(hw)) {
        ops.read_reg = kevra_read_phy_reg_VZ102;
        ops.write_reg = kevra_write_phy_reg_VZ102;
        ops.reset = kevra_phy_hw_reset_VZ102;
    } else {
        ops.read_reg = kevra_read_phy_reg_m88;
        ops.write_reg = kevra_write_phy_reg_m88;
        ops.reset = kevra_phy_hw_reset_generic;
    }
}

// The PHY reset of set-up, unless VZ102 was told to leave the PHY alone.
INT32 Vz102InitPhyReset(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_disabled_VZ102";
    KevraTraceEntry(kName);
    // The flag counts for VZ102 only; on the other chip the PHY is reset whatever it says.
    // Skipping the reset also skips the 20 ms wait below.
    if (Vz102Is102(hw) && hw->dev_spec._VZ102.init_phy_disabled) return KEVRA_SUCCESS;
    const INT32 status = hw->phy.ops.reset(hw);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: Resetting PHY during init failed.\n", kName);
        return status;
    }
    // The PHY needs time after its reset before it answers, and the caller reads its ID next.
    ToviDelayMilliseconds(20);
    return KEVRA_SUCCESS;
}

// Fewer than `amount` left: the counter stays where it is.
bool Vz102Take(UINT64& counter, UINT64 amount = 1) {
    // The counters are unsigned, so taking 1 from 0 would wrap to 2^64 - 1 and ruin the
    // statistics.
    if (counter < amount) return false;
    counter -= amount;
    return true;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ102(kevra_hw* hw) {
    // Only the three entry points are installed here. They have to run with the MAC before the
    // PHY, because the PHY parameters test the media type that the MAC parameters store.
    KevraTraceEntry("kevra_init_function_pointers_VZ102");
    hw->mac.ops.init_params = kevra_init_mac_params_VZ102;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ102;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ102;
}

INT32 kevra_init_mac_params_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ102");
    const bool fiber = Vz102Fiber(hw);
    hw->phy.media_type = fiber ? kevra_media_type_fiber : kevra_media_type_copper;
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    Vz102InstallMacTable(hw, fiber);
    // On VZ102 fiber this clears the compatibility bit, and on VZ103 the call only reports that
    // the mode does not apply. VZ102 copper is left out, so a setting made earlier survives set-up
    // there.
    if (!Vz102Is102(hw) || fiber) kevra_set_tbi_compatibility_VZ102(hw, FALSE);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ102");
    kevra_nvm_info& nvm = hw->nvm;
    nvm.type = kevra_nvm_eeprom_microwire;
    // The 64 words match the 6 address bits set below, since 2^6 = 64. A larger part would need
    // both values changed, or the upper words could not be addressed.
    nvm.word_size = 64;
    nvm.delay_usec = 50;
    nvm.address_bits = 6;
    nvm.opcode_bits = 3;
    nvm.ops.read = kevra_read_nvm_microwire;
    nvm.ops.write = kevra_write_nvm_microwire;
    nvm.ops.update = kevra_update_nvm_checksum_generic;
    nvm.ops.validate = kevra_validate_nvm_checksum_generic;
    nvm.ops.valid_led_default = kevra_valid_led_default_generic;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_VZ102");
    kevra_phy_info& phy = hw->phy;
    // Fiber has no PHY to manage, so the PHY table is left alone and set-up succeeds at once.
    if (phy.media_type == kevra_media_type_fiber) {
        phy.type = kevra_phy_none;
        return KEVRA_SUCCESS;
    }
    phy.addr = 1;
    phy.autoneg_mask = 0x2F;
    phy.reset_delay_us = 10000;
    phy.type = kevra_phy_m88;
    // The order is fixed: the table supplies the reset and register routines, the reset makes the
    // PHY answer, and only then can its ID be read and compared.
    Vz102InstallPhyTable(hw);
    INT32 status = Vz102InitPhyReset(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_get_phy_id(hw);
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 expected = Vz102Is102(hw) ? PHYID_M88_3 : PHYID_M88_2;
    // A PHY that answers with a different ID fails set-up, because the debug registers and status
    // bits used later belong to this model.
    return phy.id == expected ? KEVRA_SUCCESS : KEVRA_ERR_PHY;
}

// ---- the PHY ---------------------------------------------------------------------------------------------

void kevra_raise_mdi_clk_VZ102(kevra_hw* hw, UINT32* ctrl) {
    KevraTraceEntry("kevra_raise_mdi_clk_VZ102");
    // The clock bit goes into the written value only; *ctrl itself is not changed. Callers can
    // therefore keep one copy holding the data and direction bits over many clocks.
    kevra_write_reg(hw, kVz102Ctrl, *ctrl | kCtrlMdc);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kMdiClockUs);
}

void kevra_lower_mdi_clk_VZ102(kevra_hw* hw, UINT32* ctrl) {
    KevraTraceEntry("kevra_lower_mdi_clk_VZ102");
    kevra_write_reg(hw, kVz102Ctrl, *ctrl & ~kCtrlMdc);
    // The read behind the flush forces the posted write out, so the delay is measured from the
    // real edge and not from a write still on its way.
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kMdiClockUs);
}

void kevra_shift_out_mdi_bits_VZ102(kevra_hw* hw, UINT32 data, UINT16 count) {
    KevraTraceEntry("kevra_shift_out_mdi_bits_VZ102");
    // Both pins are turned to outputs while the other CTRL bits keep their current values, because
    // the same register also holds link and reset controls.
    UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl) | kCtrlMdioOutput | kCtrlMdcOutput;
    // Bits leave highest first: a count of 14 starts at bit 13 and ends at bit 0. Testing before
    // the decrement keeps the unsigned counter from wrapping, and a count of 0 sends nothing.
    for (UINT16 bit = count; bit-- > 0;) {
        // The data line is set before the clock rises and stays put through the whole period,
        // since the receiver samples it on the clock.
        ctrl = (data >> bit & 1u) != 0 ? ctrl | kCtrlMdioData : ctrl & ~kCtrlMdioData;
        kevra_write_reg(hw, kVz102Ctrl, ctrl);
        kevra_write_flush(hw);
        ToviDelayMicroseconds(kMdiClockUs);
        Vz102Clock(hw, &ctrl);
    }
}

INT32 kevra_read_phy_reg_VZ102(kevra_hw* hw, UINT32 offset, UINT16* data) {
    constexpr char kName[] = "kevra_read_phy_reg_VZ102";
    KevraTraceEntry(kName);
    if (!Vz102MdiInRange(hw, offset, kName)) return KEVRA_ERR_PARAM;
    Vz102Preamble(hw);
    // For PHY address 1 and register 17 the frame is 0x20 | 0x1800 | 0x11 = 0x1831, sent as 14
    // bits. The range check above guarantees that the fields do not overlap.
    kevra_shift_out_mdi_bits_VZ102(hw, hw->phy.addr << 5 | kMdiReadFrame | offset, kMdiReadBits);
    // The PHY drives the data line from the turnaround on.
    UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl) & ~(kCtrlMdioOutput | kCtrlMdioData);
    kevra_write_reg(hw, kVz102Ctrl, ctrl);
    kevra_write_flush(hw);
    // This clock carries the turnaround, so the first of the 16 data bits appears on the clock
    // after it.
    Vz102Clock(hw, &ctrl);
    UINT16 value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        kevra_raise_mdi_clk_VZ102(hw, &ctrl);
        // The line is sampled while the clock is high. The first bit read is the highest, so each
        // pass shifts the value left and adds the new bit at the bottom.
        const UINT32 sampled = kevra_read_reg(hw, kVz102Ctrl);
        kevra_lower_mdi_clk_VZ102(hw, &ctrl);
        value = static_cast<UINT16>(value << 1 | ((sampled & kCtrlMdioData) != 0 ? 1 : 0));
    }
    // One more clock closes the frame and leaves the clock line low for the next access.
    Vz102Clock(hw, &ctrl);
    *data = value;
    return KEVRA_SUCCESS;
}

INT32 kevra_write_phy_reg_VZ102(kevra_hw* hw, UINT32 offset, UINT16 data) {
    constexpr char kName[] = "kevra_write_phy_reg_VZ102";
    KevraTraceEntry(kName);
    if (!Vz102MdiInRange(hw, offset, kName)) return KEVRA_ERR_PARAM;
    Vz102Preamble(hw);
    // The upper half holds the address, opcode and register, the lower half the data. Writing
    // 0x0019 to register 29 at address 1 gives 0x80 | 0x5002 | 0x74 = 0x50F6, so the frame is
    // 0x50F60019.
    const UINT32 frame = (hw->phy.addr << 7 | kMdiWriteFrame | offset << 2) << 16 | data;
    kevra_shift_out_mdi_bits_VZ102(hw, frame, 32);
    // The PHY sends no acknowledgement for a write, so success means only that the frame went out.
    return KEVRA_SUCCESS;
}

INT32 kevra_phy_hw_reset_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_hw_reset_VZ102");
    // The reset pin is active low. Clearing the value and enabling the output in one write pulls
    // the line down at once, without a moment in which it drives the old level.
    UINT32 ext = (kevra_read_reg(hw, kVz102CtrlExt) | kCtrlExtPhyResetOutput) & ~kCtrlExtPhyResetValue;
    kevra_write_reg(hw, kVz102CtrlExt, ext);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(10);
    // After 10 ms low the pin is driven high, which ends the reset. The output stays enabled, so
    // the level remains under the driver's control.
    ext |= kCtrlExtPhyResetValue;
    kevra_write_reg(hw, kVz102CtrlExt, ext);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(150);
    return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : KEVRA_SUCCESS;
}

INT32 kevra_phy_force_speed_duplex_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_force_speed_duplex_VZ102");
    const INT32 status = kevra_phy_force_speed_duplex_m88(hw);
    // The workaround runs only if forcing succeeded, autonegotiation is off and one of the two
    // mode bits in 0x03 is set; in the other cases the first result is returned as it is.
    if (status == KEVRA_SUCCESS && !hw->mac.autoneg && (hw->mac.forced_speed_duplex & kForced10) != 0) {
        return kevra_polarity_reversal_workaround_VZ102(hw);
    }
    return status;
}

INT32 kevra_polarity_reversal_workaround_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_polarity_reversal_workaround_VZ102");
    // Without a way to write the PHY there is nothing to work around, and that counts as success,
    // unlike in Vz102WritePhy.
    if (hw->phy.ops.write_reg == nullptr) return KEVRA_SUCCESS;
    for (const auto& [reg, value] :
         {std::pair{kM88DebugAddress, UINT16{0x0019}}, std::pair{kM88DebugData, UINT16{0xFFFF}},
          std::pair{kM88DebugAddress, UINT16{0x0000}}}) {
        const INT32 status = Vz102WritePhy(hw, reg, value);
        if (status != KEVRA_SUCCESS) return status;
    }
    for (int pass = 0; pass < 20; ++pass) {
        UINT16 value = 0;
        INT32 status = Vz102ReadPhy(hw, kPhyStatus, &value);
        // The second read is the one that counts: status bits of this register can be latched, so
        // the first read may still show an earlier event.
        if (status == KEVRA_SUCCESS) status = Vz102ReadPhy(hw, kPhyStatus, &value);
        if (status != KEVRA_SUCCESS) return status;
        // The wait ends early once all bits but the link bit are zero. Otherwise 20 passes of 100
        // ms give about 2 seconds, and running out of passes is not an error: the sequence goes
        // on.
        if ((value & kPhyStatusAllButLink) == 0) break;
        ToviDelayMilliseconds(100);
    }
    ToviDelayMilliseconds(1000);
    struct Step {
        UINT32 reg;
        UINT16 value;
        UINT32 waitMs;
    };
    // Register 29 selects what register 30 writes, so the first entry has to come before the data.
    // The value is then taken down in steps, 0xFFF0, 0xFF00, 0x0000, with 50 ms between them, and
    // the selector goes back to 0 at the end.
    constexpr Step kRestore[] = {{kM88DebugAddress, 0x0019, 50},
                                 {kM88DebugData, 0xFFF0, 50},
                                 {kM88DebugData, 0xFF00, 50},
                                 {kM88DebugData, 0x0000, 0},
                                 {kM88DebugAddress, 0x0000, 0}};
    for (const Step& step : kRestore) {
        const INT32 status = Vz102WritePhy(hw, step.reg, step.value);
        if (status != KEVRA_SUCCESS) return status;
        if (step.waitMs != 0) ToviDelayMilliseconds(step.waitMs);
    }
    BOOLEAN link = FALSE;
    // The poll gets 20 tries at intervals of 100000 microseconds. Whether a link came up is not
    // passed on; the caller learns only whether the PHY could be read.
    return Vz102PollLink(hw, 20, 100000, &link);
}

void kevra_disable_init_phy_VZ102(kevra_hw* hw, BOOLEAN state) {
    KevraTraceEntry("kevra_disable_init_phy_VZ102");
    // The flag is read when the PHY parameters are initialised, so setting it later has no effect
    // on a reset already done.
    if (Vz102Is102(hw)) hw->dev_spec._VZ102.init_phy_disabled = state;
}

// ---- MAC and link ----------------------------------------------------------------------------------------

INT32 kevra_reset_hw_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ102";
    KevraTraceEntry(kName);
    // VZ103 takes its reset only through the I/O window: without an I/O BAR it cannot be issued, so nothing is
    // touched.
    if (!Vz102Is102(hw) && hw->io_base == 0) return KEVRA_ERR_CONFIG;
    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts go first, then the receiver and the transmitter, and the flush makes sure all
    // three have arrived before the 10 ms wait that lets running transfers end.
    kevra_write_reg(hw, kVz102Imc, kAllInterrupts);
    kevra_write_reg(hw, kVz102Rctl, 0);
    kevra_write_reg(hw, kVz102Tctl, kTctlDuringReset);
    kevra_write_flush(hw);
    // Writing 0 to RCTL has just cleared its store-bad-packets bit, so the software flag is
    // cleared with it. Otherwise the next link check would think the bit was still set and would
    // not set it again.
    kevra_set_tbi_sbp_VZ102(hw, FALSE);
    ToviDelayMilliseconds(10);
    const UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl);
    KevraReport("%s: Issuing a global reset to VZ102/VZ103 MAC\n", kName);
    if (Vz102Is102(hw)) {
        // VZ102 takes the reset through its normal register mapping. Adding the bit to the value
        // just read leaves the other CTRL bits unchanged in the write.
        kevra_write_reg(hw, kVz102Ctrl, ctrl | kCtrlDeviceReset);
    } else {
        _ToviKEVRAWriteMacRegPortIo(hw->back, kVz102Ctrl, ctrl | kCtrlDeviceReset);
    }
    if (hw->nvm.ops.reload != nullptr) hw->nvm.ops.reload(hw);
    ToviDelayMilliseconds(2);
    // The reset can undo the earlier mask, so it is written again. The cause read after it throws
    // away anything raised meanwhile, so that no stale interrupt greets the next start.
    kevra_write_reg(hw, kVz102Imc, kAllInterrupts);
    (void)kevra_read_reg(hw, kVz102Icr);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ102";
    KevraTraceEntry(kName);
    // The filters and addresses are emptied before the link is brought up, so that no frame is
    // accepted on the strength of old table contents.
    kevra_write_reg(hw, kVz102VlanEtherType, 0);
    if (hw->mac.ops.clear_vfta != nullptr) hw->mac.ops.clear_vfta(hw);
    kevra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < hw->mac.mta_reg_count; ++i) {
        kevra_write_reg(hw, KevraMta(i), 0);
        // Each entry is flushed on its own, so the writes of the 128-entry table reach the chip
        // one at a time.
        kevra_write_flush(hw);
    }
    if (Vz102Is102(hw) && hw->dev_spec._VZ102.dma_fairness) KevraUpdateReg(hw, kVz102Ctrl, 0, kCtrlDmaFairness);
    kevra_pcix_mmrbc_workaround_generic(hw);
    const INT32 status = hw->mac.ops.setup_link != nullptr ? hw->mac.ops.setup_link(hw) : KEVRA_SUCCESS;
    // The counters are cleared after the link set-up, so what was counted meanwhile is dropped.
    // This happens even if the set-up failed; its status is returned afterwards.
    kevra_clear_hw_cntrs_VZ102(hw);
    return status;
}

INT32 kevra_setup_link_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_link_VZ102";
    KevraTraceEntry(kName);
    if (Vz102Is102(hw)) {
        UINT16 word = 0;
        // The word is needed before the PHY or link is touched, so a missing read routine and a
        // failed read both end the set-up with the same error.
        if (hw->nvm.ops.read == nullptr || hw->nvm.ops.read(hw, kNvmInitControl3, 1, &word) != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Read Error\n", kName);
            return KEVRA_ERR_NVM;
        }
        // Bits 4 to 7 of the word move to bits 8 to 11 of CTRL_EXT: 0x0050 becomes 0x0500. The
        // register is written whole, so its other bits become 0.
        kevra_write_reg(hw, kVz102CtrlExt, UINT32{static_cast<UINT16>(word & kNvmInitControl3Swdpio)} << 4);
    }
    return kevra_setup_link_generic(hw);
}

INT32 kevra_setup_copper_link_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_copper_link_VZ102";
    KevraTraceEntry(kName);
    const UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl) | kCtrlSetLinkUp;
    INT32 status = KEVRA_SUCCESS;
    if (Vz102Is102(hw)) {
        // VZ102 does not pick up speed and duplex from the PHY by itself, so both are forced in
        // the MAC and filled in later by kevra_config_mac_to_phy_VZ102. The other chip has the two
        // force bits cleared instead.
        kevra_write_reg(hw, kVz102Ctrl, ctrl | kCtrlForceSpeed | kCtrlForceDuplex);
        status = hw->phy.ops.reset != nullptr ? hw->phy.ops.reset(hw) : KEVRA_SUCCESS;
        if (status != KEVRA_SUCCESS) return status;
        hw->phy.reset_disable = FALSE;
    } else {
        kevra_write_reg(hw, kVz102Ctrl, ctrl & ~(kCtrlForceSpeed | kCtrlForceDuplex));
    }
    status = kevra_copper_link_setup_m88(hw);
    if (status != KEVRA_SUCCESS) return status;
    if (hw->mac.autoneg) {
        status = kevra_copper_link_autoneg(hw);
        if (status != KEVRA_SUCCESS) return status;
    } else {
        KevraReport("%s: Forcing Speed and Duplex\n", kName);
        status = kevra_phy_force_speed_duplex_VZ102(hw);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Error Forcing Speed and Duplex\n", kName);
            return status;
        }
    }
    BOOLEAN link = FALSE;
    // The poll is short, 10 tries 10 microseconds apart. A link that takes longer is not lost:
    // this routine returns success, and the periodic link check finishes the configuration.
    status = Vz102PollLink(hw, 10, 10, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) {
        KevraReport("%s: Unable to establish link!!!\n", kName);
        return KEVRA_SUCCESS;
    }
    KevraReport("%s: Valid link established!!!\n", kName);
    if (Vz102Is102(hw)) {
        // The MAC must match the PHY's result before flow control is settled, because the pause
        // mode depends on what the link partners agreed.
        status = kevra_config_mac_to_phy_VZ102(hw);
        if (status != KEVRA_SUCCESS) return status;
    } else {
        Vz102CollisionDistance(hw);
    }
    return kevra_config_fc_after_link_up_generic(hw);
}

INT32 kevra_config_mac_to_phy_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_config_mac_to_phy_VZ102");
    // A MAC without PHY access keeps its present settings, and that is no error.
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl);
    UINT16 status = 0;
    const INT32 result = hw->phy.ops.read_reg(hw, kM88SpecificStatus, &status);
    if (result != KEVRA_SUCCESS) return result;
    ctrl |= kCtrlForceSpeed | kCtrlForceDuplex;
    // The old duplex and all three speed bits are cleared first. Otherwise a link that drops from
    // 1000 to 100 would leave both speeds selected.
    ctrl &= ~(kCtrlFullDuplex | kCtrlSpeedBits | kCtrlSpeed1000);
    if ((status & kM88StatusFullDuplex) != 0) ctrl |= kCtrlFullDuplex;
    Vz102CollisionDistance(hw);
    // The top two bits carry the speed. A status of 0xA000 has bit 13 set for full duplex, and
    // shifted by 14 it gives 2, so bits 0 and 9 of CTRL are set. A value of 0 sets neither speed
    // bit, which means 10 Mb/s.
    const UINT16 speed = status >> kM88StatusSpeedShift;
    if (speed == kM88StatusSpeed1000) ctrl |= kCtrlSpeed1000;
    if (speed == kM88StatusSpeed100) ctrl |= kCtrlSpeed100;
    kevra_write_reg(hw, kVz102Ctrl, ctrl);
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_copper_link_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_copper_link_VZ102";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    // The flag marks a link change not yet dealt with. While it is clear, a periodic call costs no
    // PHY access.
    if (!mac.get_link_status) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    INT32 status = Vz102PollLink(hw, 1, 0, &link);
    // Without a link the flag stays set, so the next call looks again. Only a link that is really
    // up clears it.
    if (status != KEVRA_SUCCESS || !link) return status;
    mac.get_link_status = FALSE;
    (void)kevra_check_downshift_generic(hw);
    if (!mac.autoneg) {
        if ((mac.forced_speed_duplex & kForced10) != 0) {
            // The workaround disturbs the link and takes seconds, so interrupts are masked for its
            // duration. Reading the cause register afterwards collects and clears what was raised.
            kevra_write_reg(hw, kVz102Imc, kAllInterrupts);
            (void)kevra_polarity_reversal_workaround_VZ102(hw);
            const UINT32 cause = kevra_read_reg(hw, kVz102Icr);
            // The collected causes are raised again so that they are not lost, except bit 2, which
            // the workaround itself may have caused. The mask comes back only after that.
            kevra_write_reg(hw, kVz102Ics, cause & ~kForcedInterruptCauseClear);
            kevra_write_reg(hw, kVz102Ims, kForcedInterruptMask);
        }
        // With forced settings there is nothing negotiated to carry over, so the configuration
        // below is skipped and this code tells the caller so.
        return KEVRA_ERR_CONFIG;
    }
    if (Vz102Is102(hw)) {
        status = kevra_config_mac_to_phy_VZ102(hw);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Error configuring MAC to PHY settings\n", kName);
            return status;
        }
    } else {
        Vz102CollisionDistance(hw);
    }
    status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
    // For a chip without the mode, or with it switched off, the flow-control result is the final
    // answer.
    if (!kevra_tbi_compatibility_enabled_VZ102(hw)) return status;
    UINT16 speed = 0;
    UINT16 duplex = 0;
    // Without a query routine the speed stays 0, which is handled below like any speed other than
    // 1000.
    const INT32 info = mac.ops.get_link_up_info != nullptr ? mac.ops.get_link_up_info(hw, &speed, &duplex) : 0;
    if (info != KEVRA_SUCCESS) {
        KevraReport("%s: Error getting link speed and duplex\n", kName);
        return info;
    }
    const bool storing = kevra_tbi_sbp_enabled_VZ102(hw) != FALSE;
    // Bad packets are stored only at 1000 Mb/s. The software flag and the RCTL bit change
    // together, and only when the state really changes, so repeated checks do not rewrite RCTL.
    if (speed == kSpeed1000) {
        if (!storing) {
            kevra_set_tbi_sbp_VZ102(hw, TRUE);
            KevraUpdateReg(hw, kVz102Rctl, 0, kRctlStoreBadPackets);
        }
    } else if (storing) {
        kevra_set_tbi_sbp_VZ102(hw, FALSE);
        KevraUpdateReg(hw, kVz102Rctl, kRctlStoreBadPackets, 0);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_fiber_link_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_fiber_link_VZ102";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    const UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl);
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    const UINT32 rxcw = kevra_read_reg(hw, kVz102Rxcw);
    // All three must hold: a signal is present (the no-signal bit is clear), the link is down, and
    // the partner sends no configuration words. That describes a partner that does not
    // autonegotiate.
    if ((ctrl & kCtrlNoSignal) == 0 && (status & kStatusLinkUp) == 0 && (rxcw & kRxcwConfig) == 0) {
        // The first miss may be autonegotiation still running; the second forces the link.
        if (!mac.autoneg_failed) {
            mac.autoneg_failed = TRUE;
            return KEVRA_SUCCESS;
        }
        KevraReport("%s: NOT RXing /C/, disable AutoNeg and force link.\n", kName);
        // Autonegotiation is switched off in the register only. mac.txcw keeps its bit, so the
        // full value can be restored once the partner starts to negotiate.
        kevra_write_reg(hw, kVz102Txcw, mac.txcw & ~kTxcwAutoneg);
        KevraUpdateReg(hw, kVz102Ctrl, 0, kCtrlFullDuplex | kCtrlSetLinkUp);
        const INT32 result = kevra_config_fc_after_link_up_generic(hw);
        if (result != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
        return result;
    }
    // The link was forced, yet configuration words now arrive, so the partner does negotiate. The
    // saved transmit word goes back first, then the forcing bit is dropped so that the negotiated
    // result counts.
    if ((ctrl & kCtrlSetLinkUp) != 0 && (rxcw & kRxcwConfig) != 0) {
        KevraReport("%s: RXing /C/, enable AutoNeg and stop forcing link.\n", kName);
        kevra_write_reg(hw, kVz102Txcw, mac.txcw);
        kevra_write_reg(hw, kVz102Ctrl, ctrl & ~kCtrlSetLinkUp);
        mac.serdes_has_link = TRUE;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_fiber_link_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_fiber_link_VZ102";
    KevraTraceEntry(kName);
    const UINT32 ctrl = kevra_read_reg(hw, kVz102Ctrl);
    Vz102CollisionDistance(hw);
    // The flow-control settings have to be in place before the link leaves reset, because the chip
    // starts negotiating with them as soon as the bit below is cleared.
    const INT32 status = kevra_commit_fc_settings_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    KevraReport("%s: Auto-negotiation enabled\n", kName);
    kevra_write_reg(hw, kVz102Ctrl, ctrl & ~kCtrlLinkReset);
    kevra_write_flush(hw);
    // The wait gives the signal detection a moment to settle before it is read. Without a signal
    // there is no point in polling for a link, and the set-up still counts as done.
    ToviDelayMilliseconds(1);
    if ((kevra_read_reg(hw, kVz102Ctrl) & kCtrlNoSignal) == 0) return kevra_poll_fiber_serdes_link_generic(hw);
    KevraReport("%s: No signal detected\n", kName);
    return KEVRA_SUCCESS;
}

// ---- LEDs, VLAN filter, counters ---------------------------------------------------------------------------

// VZ103 copper lights its LED with a low pin.
INT32 kevra_led_on_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_VZ102");
    if (hw->mac.type == kevra_VZ103 && hw->phy.media_type == kevra_media_type_copper) {
        // The third argument names bits to clear and the fourth bits to set. CTRL 0x1 becomes
        // 0x00400001 here, with the pin driven low, and 0x00440001 in the other branch.
        KevraUpdateReg(hw, kVz102Ctrl, kCtrlLedValue, kCtrlLedOutput);
    } else {
        KevraUpdateReg(hw, kVz102Ctrl, 0, kCtrlLedValue | kCtrlLedOutput);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_led_off_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_VZ102");
    if (hw->mac.type == kevra_VZ103 && hw->phy.media_type == kevra_media_type_copper) {
        // The exact mirror of the routine above: the level that lights one kind of board turns the
        // other off, so both routines must be changed together.
        KevraUpdateReg(hw, kVz102Ctrl, 0, kCtrlLedValue | kCtrlLedOutput);
    } else {
        KevraUpdateReg(hw, kVz102Ctrl, kCtrlLedValue, kCtrlLedOutput);
    }
    return KEVRA_SUCCESS;
}

// On VZ103 a write to an odd entry can corrupt the entry before it: write that one again.
void kevra_write_vfta_VZ102(kevra_hw* hw, UINT32 offset, UINT32 value) {
    KevraTraceEntry("kevra_write_vfta_VZ102");
    if (hw->mac.type != kevra_VZ103 || (offset & 1u) == 0) {
        kevra_write_vfta_generic(hw, offset, value);
        return;
    }
    // The neighbour has to be read before the odd entry is written, while its value is still good.
    // For offset 5 that is entry 4. The flush between the two writes keeps the restoring write
    // behind the one that can do the damage.
    const UINT32 previous = kevra_read_reg(hw, KevraVfta(offset - 1));
    kevra_write_reg(hw, KevraVfta(offset), value);
    kevra_write_flush(hw);
    kevra_write_reg(hw, KevraVfta(offset - 1), previous);
    kevra_write_flush(hw);
}

void kevra_clear_hw_cntrs_VZ102(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ102");
    KevraClearFamilyCounters(hw, 18);
}

// ---- TBI compatibility -------------------------------------------------------------------------------------

void kevra_set_tbi_compatibility_VZ102(kevra_hw* hw, BOOLEAN state) {
    constexpr char kName[] = "kevra_set_tbi_compatibility_VZ102";
    KevraTraceEntry(kName);
    if (!Vz102TbiApplies(hw, kName)) return;
    // Only bit 0 is changed. The store-bad-packets bit in the same word is left alone and has its
    // own routine.
    UINT32& flags = hw->dev_spec._VZ102.tbi_compatibility;
    flags = state ? flags | kTbiCompatibility : flags & ~kTbiCompatibility;
}

BOOLEAN kevra_tbi_compatibility_enabled_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_tbi_compatibility_enabled_VZ102";
    KevraTraceEntry(kName);
    if (!Vz102TbiApplies(hw, kName)) return FALSE;
    return (hw->dev_spec._VZ102.tbi_compatibility & kTbiCompatibility) != 0 ? TRUE : FALSE;
}

BOOLEAN kevra_tbi_sbp_enabled_VZ102(kevra_hw* hw) {
    constexpr char kName[] = "kevra_tbi_sbp_enabled_VZ102";
    KevraTraceEntry(kName);
    if (!Vz102TbiApplies(hw, kName)) return FALSE;
    return (hw->dev_spec._VZ102.tbi_compatibility & kTbiStoreBadPackets) != 0 ? TRUE : FALSE;
}

void kevra_set_tbi_sbp_VZ102(kevra_hw* hw, BOOLEAN state) {
    KevraTraceEntry("kevra_set_tbi_sbp_VZ102");
    UINT32& flags = hw->dev_spec._VZ102.tbi_compatibility;
    // The second bit can be set only while compatibility is enabled; asking for it otherwise
    // clears it. When state is FALSE the query is not made, so a reset on VZ103 clears the bit
    // without a report.
    if (state && kevra_tbi_compatibility_enabled_VZ102(hw)) {
        flags |= kTbiStoreBadPackets;
    } else {
        flags &= ~kTbiStoreBadPackets;
    }
}

void kevra_tbi_adjust_stats_VZ102(kevra_hw* hw, kevra_hw_stats* stats, UINT32 frame_len, UINT8* mac_addr,
                                  UINT32 max_frame_size) {
    KevraTraceEntry("kevra_tbi_adjust_stats_VZ102");
    // A length of 0 has to be turned away here, because the subtraction below would wrap to
    // 4294967295.
    if (stats == nullptr || mac_addr == nullptr || frame_len == 0) return;
    // The correction is needed only while bad packets are being stored. With the mode off, the
    // hardware counters are taken as they are.
    if (!kevra_tbi_sbp_enabled_VZ102(hw)) return;
    // The frame carries one byte too many, so the length without it is used for all the counts.
    // The CRC error it was booked under is taken back, and the frame is counted as good.
    const UINT32 len = frame_len - 1;
    (void)Vz102Take(stats->crcerrs);
    stats->gprc += 1;
    stats->gorc += len;
    // Two leading 0xFF bytes are taken as broadcast. This test must come first, since such an
    // address also has the low bit of its first byte set and would otherwise count as multicast.
    if (mac_addr[0] == 0xFF && mac_addr[1] == 0xFF) {
        stats->bprc += 1;
    } else if ((mac_addr[0] & 1u) != 0) {
        stats->mprc += 1;
    }
    // With the extra byte this frame was one over the limit and was counted as oversized, so that
    // count is taken back.
    if (len == max_frame_size) (void)Vz102Take(stats->roc);
    UINT64* const buckets[] = {&stats->prc64,  &stats->prc127,  &stats->prc255,
                               &stats->prc511, &stats->prc1023, &stats->prc1522};
    for (size_t i = 0; i < std::size(kFrameSizeBuckets); ++i) {
        // Only a length exactly on an upper edge was booked one bucket too high. A frame of 128
        // bytes is really 127: prc127 goes up and prc255 down. A length of 100 was in the right
        // bucket and changes nothing.
        if (len != kFrameSizeBuckets[i]) continue;
        *buckets[i] += 1;
        // The last bucket has no neighbour above it, so at 1522 a frame is added but none is taken
        // away.
        if (i + 1 < std::size(buckets)) (void)Vz102Take(*buckets[i + 1]);
        break;
    }
}
