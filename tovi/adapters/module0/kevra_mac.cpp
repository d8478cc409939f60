/*
 * Shared MAC routines for a family of gigabit controllers, working on device registers and on the
 * kevra_hw record passed to them. A table of function pointers gets defaults first, its slots can
 * then be replaced, and link set-up, link checks and reset call back through it. Link set-up
 * copies the requested flow control mode to the current one, runs the physical set-up and then
 * loads the pause registers; later link checks resolve pause with the partner and force the result
 * into CTRL. Saved values in hw->mac, such as txcw, autoneg_failed and the LEDCTL images, link
 * calls together, so the routine that saves a value must run before those that use it.
 */
#include "tovi/adapters/module0/kevra_mac.h"

#include <array>
#include <cstring>

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kImc = 0x00D8;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kAit = 0x0458;
constexpr UINT32 kLedctl = 0x0E00;
constexpr UINT32 kGcr = 0x5B00;
constexpr UINT32 kSwsm = 0x5B50;

constexpr UINT32 kRarValid = 0x80000000;
constexpr UINT32 kCtrlMasterDisable = 0x4;
// Bit 18 is the level of software pin 0 and bit 22 makes the pin an output. The fiber LED is lit
// by a low level, so switching it on clears the first and sets the second.
constexpr UINT32 kCtrlSwdpin0 = 1u << 18;
constexpr UINT32 kCtrlSwdpio0 = 1u << 22;
constexpr UINT32 kStatusMasterEnable = 0x80000;
constexpr UINT32 kEecdAutoReadDone = 0x200;
constexpr UINT32 kSwsmSmbi = 0x1;
constexpr UINT32 kSwsmSwesmbi = 0x2;

constexpr UINT16 kNvmCompatibility = 0x0003;
constexpr UINT16 kNvmIdLedSettings = 0x0004;
constexpr UINT16 kNvmAltMacAddrPtr = 0x0037;
constexpr UINT16 kIdLedDefault = 0x8911;

constexpr UINT32 kLedOn = 0xE;
constexpr UINT32 kLedOff = 0xF;
constexpr UINT32 kLedModeMask = 0xF;
constexpr UINT32 kLedInvert = 0x40;
constexpr UINT32 kLedBlink = 0x80;

constexpr UINT32 kMasterDisablePolls = 800;
constexpr UINT32 kMasterDisablePollUs = 100;
constexpr UINT32 kSemaphorePollUs = 50;
constexpr UINT32 kReadyPolls = 640;
constexpr UINT32 kReadyPollUs = 5;
constexpr UINT32 kAutoReadPolls = 10;
constexpr UINT32 kMinTxPacketsForIfs = 1000;

// Reading one of these registers resets it to zero, so the list is walked just for that effect. A
// register added here loses its count whenever the counters are cleared.
constexpr std::array<UINT32, 37> kStatisticsCounters = {
    0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038, 0x4040, 0x4048, 0x404C,
    0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080, 0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4,
    0x40A8, 0x40AC, 0x40B0, 0x40C0, 0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4,
};

// Any other count would make the shift search endless and let the shadow index pass the table; a refused count is
// reported under the caller's name.
bool ValidMtaCount(UINT16 count, const char* routine) {
    // A single set bit is what count & (count - 1) == 0 tests. The lower limit is 8 because 8 * 32
    // - 1 is 0xFF, the smallest mask for which the shift search in kevra_hash_mc_addr_generic can
    // end.
    if (count >= 8 && count <= KEVRA_MTA_SHADOW_DWORDS && (count & (count - 1)) == 0) return true;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Invalid MTA register count %u\n", routine, unsigned{count});
    return false;
}

// One NVM word through the table's read slot; the word stays 0 when the read writes nothing.
INT32 ReadNvmWord(kevra_hw* hw, UINT16 offset, UINT16* word) {
    *word = 0;
    // A table without a read slot counts as a failed read, so callers need no null check of their
    // own.
    if (hw->nvm.ops.read == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.read(hw, offset, 1, word);
}

// The function number the device reports in STATUS bits 2-3.
UINT16 FunctionFromStatus(kevra_hw* hw) {
    return static_cast<UINT16>((kevra_read_reg(hw, KEVRA_STATUS) >> 2) & 0x3);
}

// Each LED owns one byte of LEDCTL. The whole byte is replaced, so invert and blink bits are
// cleared along with the old mode: for LED 2 and mode 0xE, bits 16-23 become 0x0E and the other 24
// bits stay.
UINT32 WithLedMode(UINT32 ledctl, int led, UINT32 mode) {
    const int shift = 8 * led;
    return (ledctl & ~(0xFFu << shift)) | mode << shift;
}

}  // namespace

// ---- default table -----------------------------------------------------------------------------

void kevra_init_mac_ops_generic(kevra_hw* hw) {
    // Every assignment is unconditional, so this has to run before a family fills in its own
    // routines; a later call would put the defaults back. Slots with no generic behaviour get an
    // empty operation instead of a null pointer.
    kevra_mac_operations& ops = hw->mac.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.init_hw = kevra_null_ops_generic;
    ops.reset_hw = kevra_null_ops_generic;
    ops.setup_physical_interface = kevra_null_ops_generic;
    ops.get_bus_info = kevra_null_ops_generic;
    ops.set_lan_id = kevra_set_lan_id_multi_port_pcie;
    ops.read_mac_addr = kevra_read_mac_addr_generic;
    ops.config_collision_dist = kevra_config_collision_dist_generic;
    ops.clear_hw_cntrs = kevra_null_mac_generic;
    ops.cleanup_led = kevra_null_ops_generic;
    ops.setup_led = kevra_null_ops_generic;
    ops.blink_led = kevra_null_ops_generic;
    ops.led_on = kevra_null_ops_generic;
    ops.led_off = kevra_null_ops_generic;
    ops.setup_link = kevra_null_ops_generic;
    // The empty version reports success without writing speed or duplex, so callers have to
    // initialise both variables themselves.
    ops.get_link_up_info = kevra_null_link_info;
    ops.check_for_link = kevra_null_ops_generic;
    ops.set_obff_timer = kevra_null_set_obff_timer;
    ops.check_mng_mode = kevra_null_mng_mode;
    ops.update_mc_addr_list = kevra_null_update_mc;
    ops.clear_vfta = kevra_null_mac_generic;
    ops.write_vfta = kevra_null_write_vfta;
    ops.get_mac_addr = kevra_get_mac_addr_generic;
    ops.rar_set = kevra_rar_set_generic;
    ops.validate_mdi_setting = kevra_validate_mdi_setting_generic;
}

// ---- empty operations --------------------------------------------------------------------------

INT32 kevra_null_ops_generic(kevra_hw*) {
    // Success lets a sequence that goes through an unfilled slot carry on as if the step had been
    // done. A caller cannot tell an empty slot from a working one by the status.
    KevraTraceEntry("kevra_null_ops_generic");
    return KEVRA_SUCCESS;
}

void kevra_null_mac_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_mac_generic");
}

// The two output pointers are left untouched even though the call succeeds.
INT32 kevra_null_link_info(kevra_hw*, UINT16*, UINT16*) {
    KevraTraceEntry("kevra_null_link_info");
    return KEVRA_SUCCESS;
}

// FALSE reports management mode as off for a family that does not fill the slot.
BOOLEAN kevra_null_mng_mode(kevra_hw*) {
    KevraTraceEntry("kevra_null_mng_mode");
    return FALSE;
}

INT32 kevra_null_set_obff_timer(kevra_hw*, UINT32) {
    KevraTraceEntry("kevra_null_set_obff_timer");
    return KEVRA_SUCCESS;
}

void kevra_null_update_mc(kevra_hw*, UINT8*, UINT32) {
    KevraTraceEntry("kevra_null_update_mc");
}

void kevra_null_write_vfta(kevra_hw*, UINT32, UINT32) {
    KevraTraceEntry("kevra_null_write_vfta");
}

void kevra_null_rar_set(kevra_hw*, UINT8*, UINT32) {
    KevraTraceEntry("kevra_null_rar_set");
}

void kevra_null_mac_addr(kevra_hw*, UINT8*) {
    KevraTraceEntry("kevra_null_mac_addr");
}

// ---- routines of the default table -------------------------------------------------------------

void kevra_set_lan_id_multi_port_pcie(kevra_hw* hw) {
    // Takes the STATUS bits as they are, without looking at PCI configuration space first as the
    // PCI variant does.
    hw->bus.func = FunctionFromStatus(hw);
}

// Reads the address back from receive address slot 0, lowest byte first. A low word of 0x33221100
// and a high word of 0x80005544 give 00:11:22:33:44:55; the valid bit in the high word is dropped
// by the casts.
void kevra_get_mac_addr_generic(kevra_hw* hw, UINT8* mac_addr) {
    const UINT32 low = kevra_read_reg(hw, KevraRarLow(0));
    const UINT32 high = kevra_read_reg(hw, KevraRarHigh(0));
    for (int i = 0; i < 4; ++i) mac_addr[i] = static_cast<UINT8>(low >> (8 * i));
    mac_addr[4] = static_cast<UINT8>(high);
    mac_addr[5] = static_cast<UINT8>(high >> 8);
}

// Packs six address bytes into the low and high registers of one slot, the reverse of
// kevra_get_mac_addr_generic. The index is not checked against the number of slots, so the caller
// must keep it in range.
void kevra_rar_set_generic(kevra_hw* hw, UINT8* addr, UINT32 index) {
    KevraTraceEntry("kevra_rar_set_generic");
    const UINT32 low = UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
    UINT32 high = UINT32{addr[4]} | UINT32{addr[5]} << 8;
    // An all-zero address is written invalid: that is how a slot is cleared.
    if (low != 0 || high != 0) high |= kRarValid;
    // The low half goes first and the half with the valid bit last. Flushing after each keeps the
    // two writes separate and in order on the bus.
    kevra_write_reg(hw, KevraRarLow(index), low);
    kevra_write_flush(hw);
    kevra_write_reg(hw, KevraRarHigh(index), high);
    kevra_write_flush(hw);
}

INT32 kevra_validate_mdi_setting_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_mdi_setting_generic");
    // Without autonegotiation the crossover setting has to be a fixed one, so 0 and 3 are refused.
    // With autonegotiation on, any value passes.
    if (hw->mac.autoneg || (hw->phy.mdix != 0 && hw->phy.mdix != 3)) return KEVRA_SUCCESS;
    KevraReport("%s: Invalid MDI setting detected\n", "kevra_validate_mdi_setting_generic");
    // The setting is replaced by a fixed one even though an error is returned, so a second call
    // with the same state succeeds.
    hw->phy.mdix = 1;
    return KEVRA_ERR_CONFIG;
}

// The address comes from slot 0, not from the NVM, so an alternate address that
// kevra_check_alt_mac_addr_generic put there earlier ends up in both perm_addr and addr.
INT32 kevra_read_mac_addr_generic(kevra_hw* hw) {
    kevra_get_mac_addr_generic(hw, hw->mac.perm_addr);
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
    return KEVRA_SUCCESS;
}

void kevra_config_collision_dist_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_config_collision_dist_generic");
    // The mask clears bits 12-21 and the new value puts 0x3F, a collision distance of 63, in that
    // field. The other TCTL bits, such as the enables, are carried over from the read.
    const UINT32 tctl = (kevra_read_reg(hw, kTctl) & 0xFFC00FFF) | 0x3F000;
    kevra_write_reg(hw, kTctl, tctl);
    kevra_write_flush(hw);
}

// ---- receive addresses and filters -------------------------------------------------------------

void kevra_init_rx_addrs_generic(kevra_hw* hw, UINT16 rar_count) {
    KevraTraceEntry("kevra_init_rx_addrs_generic");
    KevraReport("%s: Programming MAC Address into RAR[0]\n", "kevra_init_rx_addrs_generic");
    // Slot 0 receives mac.addr, so the address must have been read or set before this call. The
    // generic writer is called directly here and in the loop below, not through ops.rar_set.
    kevra_rar_set_generic(hw, hw->mac.addr, 0);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Clearing RAR[1-%u]\n", "kevra_init_rx_addrs_generic",
                         static_cast<unsigned>(rar_count - 1));
    UINT8 zero[6] = {};
    // Zero addresses are written without the valid bit, so these slots stop matching. Slot 0 is
    // skipped, and a count of 1 clears nothing.
    for (UINT32 i = 1; i < rar_count; ++i) kevra_rar_set_generic(hw, zero, i);
}

INT32 kevra_check_alt_mac_addr_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_alt_mac_addr_generic";
    KevraTraceEntry(kName);
    UINT16 word = 0;
    INT32 status = ReadNvmWord(hw, kNvmCompatibility, &word);
    if (status != KEVRA_SUCCESS) return status;
    const kevra_mac_type type = hw->mac.type;
    // Types outside the supported range end here with success, since having no alternate address
    // is not an error.
    if (type <= kevra_VZ108_rev_2 || type == kevra_VZ113 || type >= kevra_VZ123) return KEVRA_SUCCESS;

    UINT16 pointer = 0;
    status = ReadNvmWord(hw, kNvmAltMacAddrPtr, &pointer);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: NVM Read Error\n", kName);
        return status;
    }
    // Zero and 0xFFFF, the value of an erased word, both mean that no alternate address is stored.
    if (pointer == 0x0000 || pointer == 0xFFFF) return KEVRA_SUCCESS;
    // Three words are stored per port, in function order. With a pointer of 0x40, function 0 reads
    // words 0x40-0x42 and function 2 reads words 0x46-0x48.
    if (hw->bus.func >= 1 && hw->bus.func <= 3) pointer = static_cast<UINT16>(pointer + 3 * hw->bus.func);

    UINT8 alt_mac_addr[6] = {};
    for (UINT16 i = 0; i < 3; ++i) {
        status = ReadNvmWord(hw, static_cast<UINT16>(pointer + i), &word);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: NVM Read Error\n", kName);
            return status;
        }
        // The low byte of each word comes first in the address: words 0x1100, 0x3322 and 0x5544
        // give 00:11:22:33:44:55.
        alt_mac_addr[2 * i] = static_cast<UINT8>(word);
        alt_mac_addr[2 * i + 1] = static_cast<UINT8>(word >> 8);
    }
    // Bit 0 of the first byte marks a group address, which cannot serve as a station address. The
    // stored value is ignored with success, so the normal address stays in use.
    if ((alt_mac_addr[0] & 1) != 0) {
        KevraReport("%s: Ignoring Alternate Mac Address with MC bit set\n", kName);
        return KEVRA_SUCCESS;
    }
    // Just the register slot changes here. mac.addr and perm_addr follow when the address is next
    // read back from slot 0, so this call belongs before that read.
    if (hw->mac.ops.rar_set != nullptr) hw->mac.ops.rar_set(hw, alt_mac_addr, 0);
    return KEVRA_SUCCESS;
}

UINT32 kevra_hash_mc_addr_generic(kevra_hw* hw, UINT8* mc_addr) {
    KevraTraceEntry("kevra_hash_mc_addr_generic");
    const UINT16 count = hw->mac.mta_reg_count;
    if (!ValidMtaCount(count, "kevra_hash_mc_addr_generic")) return 0;
    // The table holds 32 bits per register, and since the count is a power of two the mask is a
    // run of ones: a count of 32 gives 0x3FF. The loop below finds how far the mask reaches beyond
    // eight bits, which is 2 in this case.
    const UINT32 hash_mask = UINT32{count} * 32 - 1;
    UINT32 bit_shift = 0;
    while ((hash_mask >> bit_shift) != 0xFF) ++bit_shift;
    // Filter types above 3 count as type 0.
    constexpr std::array<UINT32, 4> kTypeShift = {0, 1, 2, 4};
    // The filter type chooses which bits of the last two address bytes are used, by moving the
    // window further. It has to agree with the filter type the receiver is set to, or the hardware
    // looks up a different bit from the one set here.
    if (hw->mac.mc_filter_type < kTypeShift.size()) bit_shift += kTypeShift[hw->mac.mc_filter_type];
    // For a count of 32, type 0 and last bytes 0xC4 and 0x5B, the shift is 2: 0xC4 >> 6 is 3, 0x5B
    // << 2 is 0x16C, and the hash is 0x16F.
    return hash_mask & ((UINT32{mc_addr[4]} >> (8 - bit_shift)) | (UINT32{mc_addr[5]} << bit_shift));
}

// Replaces the whole multicast filter: the list is hashed into mta_shadow and the shadow is then
// written to the device. mc_addr_list holds packed six-byte addresses; a count of 0 leaves the
// filter empty.
void kevra_update_mc_addr_list_generic(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count) {
    KevraTraceEntry("kevra_update_mc_addr_list_generic");
    const UINT16 count = hw->mac.mta_reg_count;
    if (!ValidMtaCount(count, "kevra_update_mc_addr_list_generic")) return;
    // Starting from zero is what drops addresses missing from the new list. Bits are not removed
    // one by one, because several addresses can share a bit.
    std::memset(hw->mac.mta_shadow, 0, sizeof(hw->mac.mta_shadow));
    for (UINT32 i = 0; i < mc_addr_count; ++i) {
        const UINT32 hash = kevra_hash_mc_addr_generic(hw, mc_addr_list + 6 * i);
        // The low five hash bits choose the bit and the rest choose the register: hash 0x16F sets
        // bit 15 of register 11. Addresses with equal hashes set the same bit, so frames can pass
        // for an address that was not listed.
        hw->mac.mta_shadow[(hash >> 5) & (count - 1u)] |= 1u << (hash & 31);
    }
    // Writing from the last register down to 0 ends the loop with i-- > 0, which is safe for an
    // unsigned index. One flush after the loop pushes out the whole batch.
    for (UINT32 i = count; i-- > 0;) kevra_write_reg(hw, KevraMta(i), hw->mac.mta_shadow[i]);
    kevra_write_flush(hw);
}

void kevra_write_vfta_generic(kevra_hw* hw, UINT32 offset, UINT32 value) {
    KevraTraceEntry("kevra_write_vfta_generic");
    // The offset counts registers, not bytes, and is not range-checked. The value replaces all 32
    // VLAN bits of that register, so a caller changing one VLAN must merge in the others first.
    kevra_write_reg(hw, KevraVfta(offset), value);
    kevra_write_flush(hw);
}

void kevra_clear_vfta_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_vfta_generic");
    for (UINT32 i = 0; i < KEVRA_VFTA_DWORDS; ++i) {
        kevra_write_reg(hw, KevraVfta(i), 0);
        kevra_write_flush(hw);
    }
}

// ---- LEDs --------------------------------------------------------------------------------------

INT32 kevra_valid_led_default_generic(kevra_hw* hw, UINT16* data) {
    KevraTraceEntry("kevra_valid_led_default_generic");
    // A failed read is hidden behind the default settings.
    if (ReadNvmWord(hw, kNvmIdLedSettings, data) != KEVRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) {
        *data = kIdLedDefault;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_id_led_init_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_id_led_init_generic");
    UINT16 data = 0;
    // Goes through the table so that a family can supply its own default settings; without the
    // slot there is nothing to decode.
    if (hw->nvm.ops.valid_led_default == nullptr) return KEVRA_ERR_CONFIG;
    const INT32 status = hw->nvm.ops.valid_led_default(hw, &data);
    if (status != KEVRA_SUCCESS) return status;

    kevra_mac_info& mac = hw->mac;
    // All three images start from the live register, so this should run while LEDCTL still holds
    // its normal value. kevra_cleanup_led_generic later writes ledctl_default back.
    mac.ledctl_default = kevra_read_reg(hw, kLedctl);
    mac.ledctl_mode1 = mac.ledctl_default;
    mac.ledctl_mode2 = mac.ledctl_default;
    // Per field value 1-9: mode 1 and mode 2 each unchanged (0), on or off.
    struct Modes {
        UINT32 mode1;
        UINT32 mode2;
    };
    // Indexed directly by the NVM field. Entry 0 changes nothing, and a 0 in a pair means that
    // mode keeps the LED's default byte.
    constexpr std::array<Modes, 10> kFieldModes = {{
        {0, 0},
        {0, 0},
        {0, kLedOn},
        {0, kLedOff},
        {kLedOn, 0},
        {kLedOn, kLedOn},
        {kLedOn, kLedOff},
        {kLedOff, 0},
        {kLedOff, kLedOn},
        {kLedOff, kLedOff},
    }};
    // LED 0 uses the lowest four bits of the word. The default 0x8911 therefore gives fields 1, 1,
    // 9 and 8: LEDs 0 and 1 keep their defaults, LED 2 is off in both modes, and LED 3 is off in
    // mode 1 and on in mode 2.
    for (int led = 0; led < 4; ++led) {
        const UINT32 field = (data >> (4 * led)) & 0xF;
        // Fields 10-15 have no entry, so the LED keeps its default in both modes.
        if (field >= kFieldModes.size()) continue;
        const Modes modes = kFieldModes[field];
        if (modes.mode1 != 0) mac.ledctl_mode1 = WithLedMode(mac.ledctl_mode1, led, modes.mode1);
        if (modes.mode2 != 0) mac.ledctl_mode2 = WithLedMode(mac.ledctl_mode2, led, modes.mode2);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_led_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_led_generic");
    // Runs only for a family that installed this routine in its own table. With another routine or
    // the empty default in the slot, the call is refused before any register is touched.
    if (hw->mac.ops.setup_led != kevra_setup_led_generic) return KEVRA_ERR_CONFIG;
    if (hw->phy.media_type == kevra_media_type_fiber) {
        // Saved so that the clean-up can restore it. Copper relies instead on the images made by
        // kevra_id_led_init_generic, which therefore has to run first.
        hw->mac.ledctl_default = kevra_read_reg(hw, kLedctl);
        // LED 0 keeps only bits 4-5 besides the off mode.
        const UINT32 ledctl = (hw->mac.ledctl_default & ~(kLedInvert | kLedBlink | kLedModeMask)) | kLedOff;
        kevra_write_reg(hw, kLedctl, ledctl);
    } else if (hw->phy.media_type == kevra_media_type_copper) {
        kevra_write_reg(hw, kLedctl, hw->mac.ledctl_mode1);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_cleanup_led_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_generic");
    // Restores whatever ledctl_default holds, so set-up or kevra_id_led_init_generic must have
    // saved it before this call.
    kevra_write_reg(hw, kLedctl, hw->mac.ledctl_default);
    return KEVRA_SUCCESS;
}

INT32 kevra_blink_led_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_blink_led_generic");
    // On fiber the whole register becomes 0x8E, which is LED 0 on and blinking. Other media start
    // from the mode 2 image and change just the LEDs picked in the loop.
    UINT32 ledctl_blink = kLedBlink | kLedOn;
    if (hw->phy.media_type != kevra_media_type_fiber) {
        ledctl_blink = hw->mac.ledctl_mode2;
        for (int led = 0; led < 4; ++led) {
            const int shift = 8 * led;
            const UINT32 mode = (hw->mac.ledctl_mode2 >> shift) & kLedModeMask;
            const bool inverted = ((hw->mac.ledctl_default >> shift) & kLedInvert) != 0;
            if (mode == kLedOn || (mode == kLedOff && inverted)) {
                // The mode bits are set to on together with the blink bit, so a LED that was in
                // off mode changes mode as well. For LED 1 this puts 0xE in bits 8-11 and sets bit
                // 15.
                ledctl_blink = (ledctl_blink & ~(kLedModeMask << shift)) | (kLedBlink | kLedOn) << shift;
            }
        }
    }
    kevra_write_reg(hw, kLedctl, ledctl_blink);
    return KEVRA_SUCCESS;
}

INT32 kevra_led_on_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_generic");
    if (hw->phy.media_type == kevra_media_type_fiber) {
        // Fiber drives the LED from a software pin in CTRL rather than from LEDCTL. A clear pin
        // bit with the output bit set lights it; kevra_led_off_generic sets both bits.
        const UINT32 ctrl = (kevra_read_reg(hw, kCtrl) & ~kCtrlSwdpin0) | kCtrlSwdpio0;
        kevra_write_reg(hw, kCtrl, ctrl);
    } else if (hw->phy.media_type == kevra_media_type_copper) {
        // Mode 2 is the "on" image and mode 1 the "off" image, so the pair from
        // kevra_id_led_init_generic decides what on and off look like for each LED.
        kevra_write_reg(hw, kLedctl, hw->mac.ledctl_mode2);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_led_off_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_generic");
    if (hw->phy.media_type == kevra_media_type_fiber) {
        kevra_write_reg(hw, kCtrl, kevra_read_reg(hw, kCtrl) | kCtrlSwdpin0 | kCtrlSwdpio0);
    } else if (hw->phy.media_type == kevra_media_type_copper) {
        kevra_write_reg(hw, kLedctl, hw->mac.ledctl_mode1);
    }
    return KEVRA_SUCCESS;
}

// ---- bus ---------------------------------------------------------------------------------------

INT32 kevra_get_bus_info_pci_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_pci_generic");
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    kevra_bus_info& bus = hw->bus;
    // Bit 13 selects PCI-X, and its speed then comes from bits 14-15. Plain PCI has a single speed
    // bit, 11. The width bit 12 is shared by both.
    if ((status & (1u << 13)) != 0) {
        constexpr std::array<kevra_bus_speed, 4> kPcixSpeeds = {kevra_bus_speed_66, kevra_bus_speed_100,
                                                                kevra_bus_speed_133, kevra_bus_speed_reserved};
        bus.type = kevra_bus_type_pcix;
        bus.speed = kPcixSpeeds[(status >> 14) & 0x3];
    } else {
        bus.type = kevra_bus_type_pci;
        bus.speed = (status & (1u << 11)) != 0 ? kevra_bus_speed_66 : kevra_bus_speed_33;
    }
    bus.width = (status & (1u << 12)) != 0 ? kevra_bus_width_64 : kevra_bus_width_32;
    // The function number comes from a separate slot because how it is found depends on the bus
    // and on the number of ports.
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_get_bus_info_pcie_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_pcie_generic");
    hw->bus.type = kevra_bus_type_pci_express;
    // The capability read never succeeds here, so the link stays unknown.
    UINT16 link_status = 0;
    (void)kevra_read_pcie_cap_reg(hw, 0x12, &link_status);
    hw->bus.speed = kevra_bus_speed_unknown;
    hw->bus.width = kevra_bus_width_unknown;
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
    return KEVRA_SUCCESS;
}

void kevra_set_lan_id_multi_port_pci(kevra_hw* hw) {
    UINT16 header = 0;
    // Offset 0x0E is the PCI header type, whose bit 7 marks a multi-function device. STATUS is
    // consulted only when that bit is set; a single-function device is function 0.
    kevra_read_pci_cfg(hw, 0x0E, &header);
    hw->bus.func = (header & 0x80) != 0 ? FunctionFromStatus(hw) : 0;
}

void kevra_set_lan_id_single_port(kevra_hw* hw) {
    hw->bus.func = 0;
}

void kevra_pcix_mmrbc_workaround_generic(kevra_hw* hw) {
    // Compares the programmed maximum read size in the PCI-X command word with the limit the
    // device reports, and lowers it if it is larger. A value at or below the limit is left alone.
    if (hw->bus.type != kevra_bus_type_pcix) return;
    UINT16 command = 0;
    UINT16 status_high = 0;
    kevra_read_pci_cfg(hw, 0xE6, &command);
    kevra_read_pci_cfg(hw, 0xEA, &status_high);
    UINT16 allowed = (status_high >> 5) & 0x3;
    // A reported limit of 3 is treated as 2, so a programmed 3 is always lowered.
    if (allowed == 3) allowed = 2;
    const UINT16 programmed = (command >> 2) & 0x3;
    if (programmed <= allowed) return;
    // With a command of 0x000C and a limit of 1, the programmed field is 3, so bits 2-3 are
    // rewritten and the command becomes 0x0004.
    command = static_cast<UINT16>((command & ~0xCu) | allowed << 2);
    kevra_write_pci_cfg(hw, 0xE6, &command);
}

INT32 kevra_disable_pcie_master_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_disable_pcie_master_generic");
    if (hw->bus.type != kevra_bus_type_pci_express) return KEVRA_SUCCESS;
    // Setting the bit is a request to stop issuing bus requests; those already under way still
    // have to finish, which is why STATUS is polled afterwards.
    kevra_write_reg(hw, kCtrl, kevra_read_reg(hw, kCtrl) | kCtrlMasterDisable);
    // At most 800 polls of 100 us, about 80 ms. On a timeout the disable bit stays set in CTRL
    // until kevra_enable_pcie_master_generic clears it.
    for (UINT32 poll = 0; poll < kMasterDisablePolls; ++poll) {
        if ((kevra_read_reg(hw, KEVRA_STATUS) & kStatusMasterEnable) == 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kMasterDisablePollUs);
    }
    KevraReport("%s: Master requests are pending.\n", "kevra_disable_pcie_master_generic");
    return KEVRA_ERR_MASTER_REQUESTS_PENDING;
}

void kevra_enable_pcie_master_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_enable_pcie_master_generic");
    if (hw->bus.type != kevra_bus_type_pci_express) return;
    kevra_write_reg(hw, kCtrl, kevra_read_reg(hw, kCtrl) & ~kCtrlMasterDisable);
}

void kevra_set_pcie_no_snoop_generic(kevra_hw* hw, UINT32 no_snoop) {
    KevraTraceEntry("kevra_set_pcie_no_snoop_generic");
    // Zero means "leave the register as it is" rather than "clear all six bits".
    if (hw->bus.type != kevra_bus_type_pci_express || no_snoop == 0) return;
    // The low six bits are replaced as a group: bits absent from no_snoop are cleared, and the
    // rest of GCR is kept.
    kevra_write_reg(hw, kGcr, (kevra_read_reg(hw, kGcr) & ~0x3Fu) | (no_snoop & 0x3F));
}

// ---- the SWSM semaphore ------------------------------------------------------------------------

INT32 kevra_get_hw_semaphore_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_hw_semaphore_generic";
    KevraTraceEntry(kName);
    // The number of tries follows the NVM size, and the added one guarantees a try when word_size
    // is 0. With 16384 words each stage can wait about 0.8 s.
    const UINT32 tries = UINT32{hw->nvm.word_size} + 1;
    UINT32 i = 0;
    for (; i < tries; ++i) {
        if ((kevra_read_reg(hw, kSwsm) & kSwsmSmbi) == 0) break;
        ToviDelayMicroseconds(kSemaphorePollUs);
    }
    // SMBI was set at every try, so this call never got the first stage and must not clear the
    // bits through kevra_put_hw_semaphore_generic.
    if (i == tries) {
        KevraReport("%s: Driver can't access device - SMBI bit is set.\n", kName);
        return KEVRA_ERR_NVM;
    }
    for (i = 0; i < tries; ++i) {
        // The second stage is asked for by writing the bit and is granted only if the bit reads
        // back as set, so the read after the write cannot be dropped.
        kevra_write_reg(hw, kSwsm, kevra_read_reg(hw, kSwsm) | kSwsmSwesmbi);
        if ((kevra_read_reg(hw, kSwsm) & kSwsmSwesmbi) != 0) break;
        ToviDelayMicroseconds(kSemaphorePollUs);
    }
    if (i == tries) {
        // The first stage was already passed, so both bits are cleared before failing; otherwise
        // later callers would find SMBI set.
        kevra_put_hw_semaphore_generic(hw);
        KevraReport("%s: Driver can't access the NVM\n", kName);
        return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

void kevra_put_hw_semaphore_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_put_hw_semaphore_generic");
    // Clears both stages in one write. Call it once for each successful
    // kevra_get_hw_semaphore_generic; a failed get needs no put.
    kevra_write_reg(hw, kSwsm, kevra_read_reg(hw, kSwsm) & ~(kSwsmSmbi | kSwsmSwesmbi));
}

// ---- adaptive inter-frame spacing --------------------------------------------------------------

void kevra_update_adaptive_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_adaptive_generic";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        KevraReport("%s: Not in Adaptive IFS mode!\n", kName);
        return;
    }
    // Collisions weighted by the ratio are compared with the packets sent. With a ratio of 4, 300
    // collisions against 1100 packets give 1200 > 1100, so the spacing grows. At 1000 packets or
    // fewer the sample is too small and nothing changes in this branch.
    if (UINT32{mac.ifs_ratio} * mac.collision_delta > mac.tx_packet_delta) {
        if (mac.tx_packet_delta > kMinTxPacketsForIfs) {
            mac.in_ifs_mode = TRUE;
            if (mac.current_ifs_val < mac.ifs_max_val) {
                // The first step jumps from 0 to the minimum and later ones add the step size.
                // With the values from kevra_reset_adaptive_generic the spacing goes 40, 50, 60,
                // 70, 80 and then stays there.
                mac.current_ifs_val = mac.current_ifs_val == 0
                                          ? mac.ifs_min_val
                                          : static_cast<UINT16>(mac.current_ifs_val + mac.ifs_step_size);
                kevra_write_reg(hw, kAit, mac.current_ifs_val);
            }
        }
    } else if (mac.in_ifs_mode && mac.tx_packet_delta <= kMinTxPacketsForIfs) {
        // Spacing is dropped to 0 in one go, not step by step, and only when collisions are low
        // and traffic is light. Under heavy traffic the current spacing is kept.
        mac.current_ifs_val = 0;
        mac.in_ifs_mode = FALSE;
        kevra_write_reg(hw, kAit, 0);
    }
}

void kevra_reset_adaptive_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_adaptive_generic";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        KevraReport("%s: Not in Adaptive IFS mode!\n", kName);
        return;
    }
    // Loads the limits that kevra_update_adaptive_generic works with, so it has to run before the
    // first update. The register is zeroed too, to match current_ifs_val.
    mac.current_ifs_val = 0;
    mac.ifs_min_val = 40;
    mac.ifs_max_val = 80;
    mac.ifs_step_size = 10;
    mac.ifs_ratio = 4;
    mac.in_ifs_mode = FALSE;
    kevra_write_reg(hw, kAit, 0);
}

// ---- other helpers -----------------------------------------------------------------------------

void kevra_clear_hw_cntrs_base_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_base_generic");
    // The values are thrown away, so a caller that keeps running totals must collect them before
    // this call.
    for (const UINT32 counter : kStatisticsCounters) (void)kevra_read_reg(hw, counter);
}

void KevraClearFamilyCounters(kevra_hw* hw, size_t count) {
    kevra_clear_hw_cntrs_base_generic(hw);
    // count takes that many entries from the start of the family list, so the order of the list
    // matters; a count beyond its end is cut to its size.
    for (size_t i = 0; i < count && i < KEVRA_FAMILY_COUNTERS.size(); ++i) {
        (void)kevra_read_reg(hw, KEVRA_FAMILY_COUNTERS[i]);
    }
}

INT32 kevra_write_8bit_ctrl_reg_generic(kevra_hw* hw, UINT32 reg, UINT32 offset, UINT8 data) {
    KevraTraceEntry("kevra_write_8bit_ctrl_reg_generic");
    // The offset goes above the data byte in a single write: offset 0x12 with data 0x34 writes
    // 0x1234. The offset is not masked, so large values would spill into the upper control bits.
    kevra_write_reg(hw, reg, UINT32{data} | offset << 8);
    for (UINT32 poll = 0; poll < kReadyPolls; ++poll) {
        // The wait comes before the first read, giving the device time to take the command. With
        // 640 polls of 5 us the limit is about 3.2 ms.
        ToviDelayMicroseconds(kReadyPollUs);
        if ((kevra_read_reg(hw, reg) & 0x80000000) != 0) return KEVRA_SUCCESS;
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Reg %08x did not indicate ready\n", "kevra_write_8bit_ctrl_reg_generic",
                         reg);
    return KEVRA_ERR_PHY;
}

INT32 kevra_get_auto_rd_done_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_auto_rd_done_generic");
    // Waits up to about 10 ms for the device to finish loading its settings from the NVM; before
    // that, registers filled from the NVM may not hold their values yet.
    for (UINT32 poll = 0; poll < kAutoReadPolls; ++poll) {
        if ((kevra_read_reg(hw, kEecd) & kEecdAutoReadDone) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(1);
    }
    KevraReport("%s: Auto read by HW from NVM has not completed.\n", "kevra_get_auto_rd_done_generic");
    return KEVRA_ERR_RESET;
}

void kevra_stop_adapter(kevra_hw* hw, BOOLEAN* adapter_stopped) {
    constexpr char kName[] = "kevra_stop_adapter";
    KevraTraceEntry(kName);
    // The caller owns this flag and has to clear it when the adapter is started again, or the next
    // stop does nothing.
    if (*adapter_stopped) {
        KevraReport("%s: Exiting because the adapter is already stopped!!!\n", kName);
        return;
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts are masked before the reset so that the device does not raise one while it is
    // being reset.
    kevra_write_reg(hw, kImc, 0xFFFFFFFF);
    *adapter_stopped = TRUE;
    // The result is dropped, so the adapter counts as stopped even if the reset fails.
    if (hw->mac.ops.reset_hw != nullptr) (void)hw->mac.ops.reset_hw(hw);
}

INT32 kevra_validate_mdi_setting_crossover_generic(kevra_hw*) {
    KevraTraceEntry("kevra_validate_mdi_setting_crossover_generic");
    return KEVRA_SUCCESS;
}

// ---- flow control and link checks --------------------------------------------------------------

namespace {

constexpr UINT32 kFcal = 0x0028;
constexpr UINT32 kFcah = 0x002C;
constexpr UINT32 kFct = 0x0030;
constexpr UINT32 kFcttv = 0x0170;
constexpr UINT32 kTxcw = 0x0178;
constexpr UINT32 kRxcw = 0x0180;
constexpr UINT32 kFcrtl = 0x2160;
constexpr UINT32 kFcrth = 0x2168;
constexpr UINT32 kPcsLctl = 0x4208;
constexpr UINT32 kPcsLstat = 0x420C;
constexpr UINT32 kPcsAnadv = 0x4218;
constexpr UINT32 kPcsLpab = 0x421C;

// The EtherType of MAC control frames and the reserved pause address 01:80:C2:00:00:01, split as
// in a receive address slot: 0x00C28001 holds the first four bytes, lowest first, and 0x0100 the
// last two.
constexpr UINT32 kFlowControlType = 0x8808;
constexpr UINT32 kFlowControlAddressHigh = 0x0100;
constexpr UINT32 kFlowControlAddressLow = 0x00C28001;

constexpr UINT32 kCtrlFullDuplex = 1u << 0;
constexpr UINT32 kCtrlLinkReset = 1u << 3;
constexpr UINT32 kCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kCtrlSignalDetect = 1u << 19;
constexpr UINT32 kCtrlRxPause = 1u << 27;
constexpr UINT32 kCtrlTxPause = 1u << 28;

constexpr UINT32 kStatusFullDuplex = 1u << 0;
constexpr UINT32 kStatusLinkUp = 1u << 1;
constexpr UINT32 kStatusSpeed100 = 1u << 6;
constexpr UINT32 kStatusSpeed1000 = 1u << 7;
constexpr UINT32 kStatusSpeed2500Shift = 12;

constexpr UINT32 kTxcwAutoneg = 1u << 31;
// Bit 31 turns autonegotiation on and bit 5 advertises full duplex. Bit 7 is pause and bit 8
// asymmetric pause, so the symmetric word carries both and the asymmetric word just bit 8.
constexpr UINT32 kTxcwNone = 0x80000020;
constexpr UINT32 kTxcwSymmetric = 0x800001A0;
constexpr UINT32 kTxcwAsymmetric = 0x80000120;
constexpr UINT32 kRxcwInvalid = 1u << 27;
constexpr UINT32 kRxcwConfig = 1u << 29;
constexpr UINT32 kRxcwSync = 1u << 30;

constexpr UINT32 kFcrtlSendXon = 1u << 31;
constexpr UINT32 kPcsForceFlowControl = 1u << 7;
constexpr UINT32 kPcsAutonegComplete = 1u << 16;
constexpr UINT32 kPcsPause = 1u << 7;
constexpr UINT32 kPcsAsymmetric = 1u << 8;

constexpr UINT32 kPhyStatus = 1;
constexpr UINT32 kPhyAdvertisement = 4;
constexpr UINT32 kPhyPartnerAbility = 5;
constexpr UINT16 kPhyStatusAutonegComplete = 1u << 5;
constexpr UINT16 kPhyPause = 1u << 10;
constexpr UINT16 kPhyAsymmetric = 1u << 11;

constexpr UINT16 kNvmInitControl2 = 0x000F;
constexpr UINT16 kNvmFlowControlMask = 0x3000;
constexpr UINT16 kNvmFlowControlTxOnly = 0x2000;

constexpr UINT16 kHalfDuplex = 1;
constexpr UINT16 kFullDuplex = 2;

constexpr UINT32 kFiberPolls = 50;
constexpr UINT32 kFiberPollMs = 10;
constexpr UINT32 kSerdesSettleUs = 10;

// A missing slot reads as a failed access rather than a crash.
INT32 ReadPhy(kevra_hw* hw, UINT32 reg, UINT16* value) {
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_ERR_PHY;
    return hw->phy.ops.read_reg(hw, reg, value);
}

// One side's two advertised pause bits. Copper and SerDes keep them at different bit positions, so
// both are brought into this form before they are compared.
struct PauseAbility {
    bool pause;
    bool asymmetric;
};

// Both sides' pause bits against the requested mode; prints the outcome.
kevra_fc_mode ResolveFlowControl(PauseAbility ours, PauseAbility partner, kevra_fc_mode requested,
                                 const char* routine) {
    kevra_fc_mode mode = kevra_fc_none;
    if (ours.pause && partner.pause) {
        // A receive-only request is advertised as full, so two matching pause bits do not prove
        // that we wanted to send pause frames; the requested mode settles it.
        mode = requested == kevra_fc_full ? kevra_fc_full : kevra_fc_rx_pause;
    } else if (!ours.pause && ours.asymmetric && partner.pause && partner.asymmetric) {
        // We offer asymmetric pause alone and the partner offers both, so pause frames flow from
        // us to it. The next branch is the mirror case, and any other mix gives no flow control.
        mode = kevra_fc_tx_pause;
    } else if (ours.pause && ours.asymmetric && !partner.pause && partner.asymmetric) {
        mode = kevra_fc_rx_pause;
    }
    // Indexed by the mode itself, so the enumeration must keep the order none, receive, transmit,
    // full.
    constexpr std::array<const char*, 4> kMessages = {
        "%s: Flow Control = NONE.\n",
        "%s: Flow Control = Rx PAUSE frames only.\n",
        "%s: Flow Control = Tx PAUSE frames only.\n",
        "%s: Flow Control = FULL.\n",
    };
    KevraReport(kMessages[mode], routine);
    return mode;
}

INT32 ForceCurrentMode(kevra_hw* hw, const char* routine) {
    const INT32 status = kevra_force_mac_fc_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error forcing flow control settings\n", routine);
    return status;
}

INT32 ForceResolved(kevra_hw* hw, kevra_fc_mode mode, const char* routine) {
    // The mode has to be stored first, because kevra_force_mac_fc_generic takes it from hw->fc.
    hw->fc.current_mode = mode;
    return ForceCurrentMode(hw, routine);
}

INT32 ResolveAfterLinkUp(kevra_hw* hw, const char* routine) {
    const INT32 status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", routine);
    return status;
}

// Autonegotiation has failed twice running: stop sending configuration words and force the link up at full duplex.
INT32 ForceFiberLink(kevra_hw* hw, UINT32 ctrl, const char* routine) {
    KevraReport("%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n", routine);
    // Only the register loses the autonegotiation bit. mac.txcw keeps it, so that
    // RestoreFiberAutoneg can write the full word back later.
    kevra_write_reg(hw, kTxcw, hw->mac.txcw & ~kTxcwAutoneg);
    kevra_write_reg(hw, kCtrl, ctrl | kCtrlSetLinkUp | kCtrlFullDuplex);
    return ResolveAfterLinkUp(hw, routine);
}

// The partner sends configuration words again: autonegotiate once more.
void RestoreFiberAutoneg(kevra_hw* hw, UINT32 ctrl, const char* routine) {
    KevraReport("%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n", routine);
    kevra_write_reg(hw, kTxcw, hw->mac.txcw);
    // ctrl is the value the caller read at the start of the check, with the force-link bit still
    // set; clearing it lets negotiation decide the link again.
    kevra_write_reg(hw, kCtrl, ctrl & ~kCtrlSetLinkUp);
    hw->mac.serdes_has_link = TRUE;
}

void SetSerdesLink(kevra_hw* hw, bool up, const char* format, const char* routine) {
    hw->mac.serdes_has_link = up ? TRUE : FALSE;
    KevraReport(format, routine);
}

}  // namespace

INT32 kevra_set_default_fc_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_set_default_fc_generic";
    KevraTraceEntry(kName);
    UINT16 word = 0;
    const INT32 status = ReadNvmWord(hw, kNvmInitControl2, &word);
    if (status != KEVRA_SUCCESS) {
        // The error is still returned, but the request is now full instead of the default, so a
        // later kevra_setup_link_generic no longer consults the NVM.
        hw->fc.requested_mode = kevra_fc_full;
        return status;
    }
    // Two bits carry the choice: 0x0000 means none, 0x2000 transmit only, and both 0x1000 and
    // 0x3000 give full.
    const UINT16 bits = word & kNvmFlowControlMask;
    if (bits == 0) {
        hw->fc.requested_mode = kevra_fc_none;
    } else if (bits == kNvmFlowControlTxOnly) {
        hw->fc.requested_mode = kevra_fc_tx_pause;
    } else {
        hw->fc.requested_mode = kevra_fc_full;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_link_generic";
    KevraTraceEntry(kName);
    // Firmware owning the PHY owns the link too.
    if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0) return KEVRA_SUCCESS;
    if (hw->fc.requested_mode == kevra_fc_default) {
        const INT32 status = kevra_set_default_fc_generic(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    // Done before the physical set-up, since the fiber path builds its advertisement from
    // current_mode. requested_mode is kept because resolving with the partner needs it again.
    hw->fc.current_mode = hw->fc.requested_mode;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: After fix-ups FlowControl is now = %x\n", kName,
                         static_cast<unsigned>(hw->fc.current_mode));
    // A failure here leaves the pause registers below unwritten.
    if (hw->mac.ops.setup_physical_interface != nullptr) {
        const INT32 status = hw->mac.ops.setup_physical_interface(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    KevraReport("%s: Initializing the Flow Control address, type and timer regs\n", kName);
    kevra_write_reg(hw, kFct, kFlowControlType);
    kevra_write_reg(hw, kFcah, kFlowControlAddressHigh);
    kevra_write_reg(hw, kFcal, kFlowControlAddressLow);
    kevra_write_reg(hw, kFcttv, hw->fc.pause_time);
    return kevra_set_fc_watermarks_generic(hw);
}

INT32 kevra_set_fc_watermarks_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_fc_watermarks_generic");
    UINT32 low = 0;
    UINT32 high = 0;
    // The thresholds only matter when we send pause frames.
    if (hw->fc.current_mode == kevra_fc_tx_pause || hw->fc.current_mode == kevra_fc_full) {
        // Both thresholds stay 0 in the other modes. XON, which lets the partner resume once the
        // buffer has drained to the low mark, is a flag in the same register as the low threshold.
        low = hw->fc.low_water;
        if (hw->fc.send_xon) low |= kFcrtlSendXon;
        high = hw->fc.high_water;
    }
    kevra_write_reg(hw, kFcrtl, low);
    kevra_write_reg(hw, kFcrth, high);
    return KEVRA_SUCCESS;
}

INT32 kevra_commit_fc_settings_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_commit_fc_settings_generic";
    KevraTraceEntry(kName);
    UINT32 txcw = 0;
    switch (hw->fc.current_mode) {
        case kevra_fc_none:
            txcw = kTxcwNone;
            break;
        // Receive-only pause cannot be advertised alone: advertise both and let the resolution drop transmit.
        case kevra_fc_rx_pause:
        case kevra_fc_full:
            txcw = kTxcwSymmetric;
            break;
        case kevra_fc_tx_pause:
            txcw = kTxcwAsymmetric;
            break;
        default:
            KevraReport("%s: Flow control param set incorrectly\n", kName);
            return KEVRA_ERR_CONFIG;
    }
    kevra_write_reg(hw, kTxcw, txcw);
    // This copy is what the link checks use to stop and restart autonegotiation, so TXCW and
    // mac.txcw must be changed together.
    hw->mac.txcw = txcw;
    return KEVRA_SUCCESS;
}

INT32 kevra_force_mac_fc_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_force_mac_fc_generic";
    KevraTraceEntry(kName);
    UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: hw->fc.current_mode = %u\n", kName,
                         static_cast<unsigned>(hw->fc.current_mode));
    // Both pause bits are cleared first, so a mode that drops a direction takes effect. On an
    // invalid mode CTRL is not written at all.
    ctrl &= ~(kCtrlRxPause | kCtrlTxPause);
    switch (hw->fc.current_mode) {
        case kevra_fc_none:
            break;
        case kevra_fc_rx_pause:
            ctrl |= kCtrlRxPause;
            break;
        case kevra_fc_tx_pause:
            ctrl |= kCtrlTxPause;
            break;
        case kevra_fc_full:
            ctrl |= kCtrlRxPause | kCtrlTxPause;
            break;
        default:
            KevraReport("%s: Flow control param set incorrectly\n", kName);
            return KEVRA_ERR_CONFIG;
    }
    kevra_write_reg(hw, kCtrl, ctrl);
    return KEVRA_SUCCESS;
}

INT32 kevra_config_fc_after_link_up_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_config_fc_after_link_up_generic";
    KevraTraceEntry(kName);
    const kevra_media_type media = hw->phy.media_type;
    const bool serial = media == kevra_media_type_fiber || media == kevra_media_type_internal_serdes;
    // Without a negotiated answer the MAC keeps the mode we chose.
    if ((hw->mac.autoneg_failed && serial) || (!hw->mac.autoneg_failed && media == kevra_media_type_copper)) {
        const INT32 status = ForceCurrentMode(hw, kName);
        if (status != KEVRA_SUCCESS) return status;
    }

    if (media == kevra_media_type_copper) {
        // With a forced speed there is no partner advertisement to resolve, so the mode already
        // forced above stands.
        if (!hw->mac.autoneg) return KEVRA_SUCCESS;
        UINT16 status_reg = 0;
        // Read twice: the first read may still hold a latched value.
        for (int i = 0; i < 2; ++i) {
            const INT32 status = ReadPhy(hw, kPhyStatus, &status_reg);
            if (status != KEVRA_SUCCESS) return status;
        }
        if ((status_reg & kPhyStatusAutonegComplete) == 0) {
            KevraReport("%s: Copper PHY and Auto Neg has not completed.\n", kName);
            return KEVRA_SUCCESS;
        }
        UINT16 ours = 0;
        UINT16 partner = 0;
        INT32 status = ReadPhy(hw, kPhyAdvertisement, &ours);
        if (status != KEVRA_SUCCESS) return status;
        status = ReadPhy(hw, kPhyPartnerAbility, &partner);
        if (status != KEVRA_SUCCESS) return status;
        kevra_fc_mode mode = ResolveFlowControl({(ours & kPhyPause) != 0, (ours & kPhyAsymmetric) != 0},
                                                {(partner & kPhyPause) != 0, (partner & kPhyAsymmetric) != 0},
                                                hw->fc.requested_mode, kName);
        // Zero equals neither duplex value. If the slot is null or holds kevra_null_link_info,
        // which writes nothing, the resolved mode is therefore kept.
        UINT16 speed = 0;
        UINT16 duplex = 0;
        if (hw->mac.ops.get_link_up_info != nullptr) {
            status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
            if (status != KEVRA_SUCCESS) {
                KevraReport("%s: Error getting link speed and duplex\n", kName);
                return status;
            }
        }
        // Pause frames are a full-duplex feature.
        if (duplex == kHalfDuplex) mode = kevra_fc_none;
        return ForceResolved(hw, mode, kName);
    }

    if (media == kevra_media_type_internal_serdes) {
        if (!hw->mac.autoneg) return KEVRA_SUCCESS;
        // An unfinished negotiation returns success without changing the mode, because the
        // partner's ability register is not meaningful yet.
        if ((kevra_read_reg(hw, kPcsLstat) & kPcsAutonegComplete) == 0) {
            KevraReport("%s: PCS Auto Neg has not completed.\n", kName);
            return KEVRA_SUCCESS;
        }
        const UINT32 ours = kevra_read_reg(hw, kPcsAnadv);
        const UINT32 partner = kevra_read_reg(hw, kPcsLpab);
        const kevra_fc_mode mode = ResolveFlowControl({(ours & kPcsPause) != 0, (ours & kPcsAsymmetric) != 0},
                                                      {(partner & kPcsPause) != 0, (partner & kPcsAsymmetric) != 0},
                                                      hw->fc.requested_mode, kName);
        // Switches the PCS to forced flow control before the resolved mode goes into CTRL, so the
        // forced pause bits are the ones that count.
        kevra_write_reg(hw, kPcsLctl, kevra_read_reg(hw, kPcsLctl) | kPcsForceFlowControl);
        return ForceResolved(hw, mode, kName);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_get_speed_and_duplex_copper_generic(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    constexpr char kName[] = "kevra_get_speed_and_duplex_copper_generic";
    KevraTraceEntry(kName);
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    // The 2500 case is handled apart because the shared decoder knows just 10, 100 and 1000;
    // without this test such a link would be reported at one of those speeds.
    if (hw->mac.type == kevra_vz125 && ((status >> kStatusSpeed2500Shift) & 0x3) == 1) {
        *speed = 2500;
        KevraReport("%s: 2500 Mbs, ", kName);
        *duplex = kFullDuplex;
        KevraReport("%s: Full Duplex\n", kName);
        return KEVRA_SUCCESS;
    }
    KevraSpeedAndDuplexFromStatus(status, kName, speed, duplex);
    return KEVRA_SUCCESS;
}

void KevraSpeedAndDuplexFromStatus(UINT32 status, const char* routine, UINT16* speed, UINT16* duplex) {
    // The 1000 bit is tested first and wins if both speed bits are set. A status of 0x83 gives
    // 1000 full, 0x41 gives 100 full, and neither speed bit means 10.
    if ((status & kStatusSpeed1000) != 0) {
        *speed = 1000;
        KevraReport("%s: 1000 Mbs, ", routine);
    } else if ((status & kStatusSpeed100) != 0) {
        *speed = 100;
        KevraReport("%s: 100 Mbs, ", routine);
    } else {
        *speed = 10;
        KevraReport("%s: 10 Mbs, ", routine);
    }
    if ((status & kStatusFullDuplex) != 0) {
        *duplex = kFullDuplex;
        KevraReport("%s: Full Duplex\n", routine);
    } else {
        *duplex = kHalfDuplex;
        KevraReport("%s: Half Duplex\n", routine);
    }
}

INT32 kevra_get_speed_and_duplex_fiber_serdes_generic(kevra_hw*, UINT16* speed, UINT16* duplex) {
    // Needs no register, since these links run at one speed and duplex. It does not say whether
    // the link is up.
    KevraTraceEntry("kevra_get_speed_and_duplex_fiber_serdes_generic");
    *speed = 1000;
    *duplex = kFullDuplex;
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_copper_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_copper_link_generic";
    KevraTraceEntry(kName);
    // The flag means that a link check is due. It stays set while no link is found, so the next
    // call looks again, and is cleared once the link is up.
    if (!hw->mac.get_link_status) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    const INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) return KEVRA_SUCCESS;
    hw->mac.get_link_status = FALSE;
    (void)kevra_check_downshift_generic(hw);
    // A forced link has nothing to resolve; callers take this as "configure it yourself".
    if (!hw->mac.autoneg) return KEVRA_ERR_CONFIG;
    // The collision distance is set again now that negotiation has settled the link, and before
    // flow control is resolved.
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    return ResolveAfterLinkUp(hw, kName);
}

INT32 kevra_check_for_fiber_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_fiber_link_generic";
    KevraTraceEntry(kName);
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    const UINT32 rxcw = kevra_read_reg(hw, kRxcw);
    const bool configWords = (rxcw & kRxcwConfig) != 0;
    // A signal without link or configuration words suggests a partner that does not negotiate. The
    // first such check just sets autoneg_failed; the next one forces the link.
    if ((ctrl & kCtrlSignalDetect) != 0 && (status & kStatusLinkUp) == 0 && !configWords) {
        // Give the partner one more round before forcing.
        if (!hw->mac.autoneg_failed) {
            hw->mac.autoneg_failed = TRUE;
            return KEVRA_SUCCESS;
        }
        return ForceFiberLink(hw, ctrl, kName);
    }
    // The force-link bit marks a link forced earlier. Seeing configuration words now shows that
    // the partner negotiates after all.
    if ((ctrl & kCtrlSetLinkUp) != 0 && configWords) RestoreFiberAutoneg(hw, ctrl, kName);
    return KEVRA_SUCCESS;
}

INT32 kevra_check_for_serdes_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_serdes_link_generic";
    KevraTraceEntry(kName);
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    const UINT32 rxcw = kevra_read_reg(hw, kRxcw);
    const bool configWords = (rxcw & kRxcwConfig) != 0;
    // Unlike the fiber check, this does not ask for a signal, so missing link and configuration
    // words alone lead to a forced link on the second failing check.
    if ((status & kStatusLinkUp) == 0 && !configWords) {
        if (!hw->mac.autoneg_failed) {
            hw->mac.autoneg_failed = TRUE;
            return KEVRA_SUCCESS;
        }
        return ForceFiberLink(hw, ctrl, kName);
    }
    if ((ctrl & kCtrlSetLinkUp) != 0 && configWords) {
        RestoreFiberAutoneg(hw, ctrl, kName);
    } else if ((kevra_read_reg(hw, kTxcw) & kTxcwAutoneg) == 0) {
        // Reached when autonegotiation is off, as after ForceFiberLink. The receiver gets 10 us to
        // settle before RXCW is read again, so the decision does not rest on the value read at
        // entry.
        ToviDelayMicroseconds(kSerdesSettleUs);
        const UINT32 settled = kevra_read_reg(hw, kRxcw);
        // Without sync the forced link is down, and with sync and no invalid words it is up. Sync
        // together with invalid words leaves serdes_has_link as it was.
        if ((settled & kRxcwSync) == 0) {
            SetSerdesLink(hw, false, "%s: SERDES: Link down - force failed.\n", kName);
        } else if ((settled & kRxcwInvalid) == 0) {
            SetSerdesLink(hw, true, "%s: SERDES: Link up - forced.\n", kName);
        }
    }
    // TXCW is read again because RestoreFiberAutoneg may just have turned autonegotiation back on.
    // status, however, is still the value from entry.
    if ((kevra_read_reg(hw, kTxcw) & kTxcwAutoneg) != 0) {
        if ((status & kStatusLinkUp) == 0) {
            SetSerdesLink(hw, false, "%s: SERDES: Link down - autoneg failed\n", kName);
            return KEVRA_SUCCESS;
        }
        ToviDelayMicroseconds(kSerdesSettleUs);
        const UINT32 settled = kevra_read_reg(hw, kRxcw);
        if ((settled & kRxcwSync) == 0) {
            SetSerdesLink(hw, false, "%s: SERDES: Link down - no sync.\n", kName);
        } else if ((settled & kRxcwInvalid) != 0) {
            SetSerdesLink(hw, false, "%s: SERDES: Link down - invalid codewords detected in autoneg.\n", kName);
        } else {
            SetSerdesLink(hw, true, "%s: SERDES: Link up - autoneg completed successfully.\n", kName);
        }
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_fiber_serdes_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_fiber_serdes_link_generic";
    KevraTraceEntry(kName);
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    // Has to come before the link reset is released below, so that negotiation starts with the
    // right pause bits. An invalid mode stops the set-up here.
    const INT32 status = kevra_commit_fc_settings_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    KevraReport("%s: Auto-negotiation enabled\n", kName);
    // Taking the link out of reset starts negotiation; the flush and the 1 ms wait let the write
    // arrive before the signal bit is read.
    kevra_write_reg(hw, kCtrl, ctrl & ~kCtrlLinkReset);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(1);
    // Without a signal there is nothing to wait for; the link checks pick it up later.
    if (hw->phy.media_type != kevra_media_type_internal_serdes &&
        (kevra_read_reg(hw, kCtrl) & kCtrlSignalDetect) == 0) {
        KevraReport("%s: No signal detected\n", kName);
        return KEVRA_SUCCESS;
    }
    return kevra_poll_fiber_serdes_link_generic(hw);
}

INT32 kevra_poll_fiber_serdes_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_poll_fiber_serdes_link_generic";
    KevraTraceEntry(kName);
    // Up to 50 polls of 10 ms, so the caller may be held for about 500 ms.
    for (UINT32 poll = 0; poll < kFiberPolls; ++poll) {
        ToviDelayMilliseconds(kFiberPollMs);
        if ((kevra_read_reg(hw, KEVRA_STATUS) & kStatusLinkUp) != 0) {
            hw->mac.autoneg_failed = FALSE;
            KevraReport("%s: Valid Link Found\n", kName);
            return KEVRA_SUCCESS;
        }
    }
    KevraReport("%s: Never got a valid link from auto-neg!!!\n", kName);
    // Set by hand so that the check below sees a repeated failure and forces the link at once
    // instead of granting another round. It also makes fiber and SerDes apply the current flow
    // control mode.
    hw->mac.autoneg_failed = TRUE;
    if (hw->mac.ops.check_for_link != nullptr) {
        const INT32 status = hw->mac.ops.check_for_link(hw);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Error while checking for link\n", kName);
            return status;
        }
    }
    // Cleared after a successful check so that the next failure gets its extra round again. If the
    // check returned an error, the flag stays set.
    hw->mac.autoneg_failed = FALSE;
    return KEVRA_SUCCESS;
}
