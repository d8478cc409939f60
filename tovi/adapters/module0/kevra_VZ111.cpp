// The VZ111 family: set-up, the SWSM and EXTCNF_CTRL semaphores, the NVM with its fix-ups and flash commit, reset,
// initialisation, the PHY, copper and SerDes link, LEDs, VLAN filter and counters.
#include "tovi/adapters/module0/kevra_VZ111.h"

#include <algorithm>
#include <array>
#include <span>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_manage.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_nvm_request.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kVz111Eecd = 0x00010;
constexpr UINT32 kVz111Eewr = 0x0102C;
constexpr UINT32 kVz111FlashOpcode = 0x0103C;
constexpr UINT32 kVz111MngEepromCtrl = 0x01010;
constexpr UINT32 kVz111Swsm = 0x05B50;
constexpr UINT32 kVz111Fwsm = 0x05B54;
constexpr UINT32 kVz111Swsm2 = 0x05B58;
constexpr UINT32 kVz111HostIfControl = 0x08F00;

// The size field holds an exponent less the bias: a field of 2 means 2^(2 + 6) = 256 words. The
// maximum keeps the result at 16,384 words.
constexpr UINT32 kVz111EecdSizeShift = 11;
constexpr UINT32 kVz111EecdSizeMask = 0xF;
constexpr UINT32 kVz111EecdSizeBias = 6;
constexpr UINT32 kVz111EecdSizeMax = 14;
// Both bits have to be set for the part to count as flash, so tests compare the masked value with
// the mask, not with zero.
constexpr UINT32 kVz111EecdFlashNvm = 0x3u << 15;
// Plays two roles: writing it starts the flash commit, and while it reads as set the commit is
// still running.
constexpr UINT32 kVz111EecdFlashUpdate = 1u << 19;
constexpr UINT32 kVz111EecdAutoUpdate = 1u << 20;
constexpr UINT32 kVz111EewrStart = 1u << 0;
constexpr UINT32 kVz111EewrAddressShift = 2;
constexpr UINT32 kVz111EewrDataShift = 16;
constexpr UINT32 kVz111FlashOpcodeShift = 8;
constexpr UINT32 kVz111FlashOpcodeHostIf = 0xDB;
constexpr UINT32 kVz111HostIfFirst = 0x40;
constexpr UINT32 kVz111HostIfSecond = 0x80;
constexpr UINT32 kVz111CfgDone = 1u << 18;
// The two SWSM bits are taken differently: SMBI by reading it as 0, SWESMBI by writing it and
// reading back that it stuck.
constexpr UINT32 kVz111SwsmSmbi = 1u << 0;
constexpr UINT32 kVz111SwsmSwesmbi = 1u << 1;
constexpr UINT32 kVz111Swsm2Lock = 1u << 1;
constexpr UINT32 kVz111FwsmModeMask = 0xE;

constexpr UINT16 kVz111FlashWords = 2048;
constexpr UINT32 kVz111SemaphorePollUs = 50;
// Beyond this many stuck sightings SMBI is looked at once only: firmware is not going to let go.
constexpr UINT32 kVz111SmbiPatience = 2;
constexpr UINT32 kVz111SwflagTries = 10;
constexpr UINT32 kVz111SwflagRetryMs = 2;
// 2,000 polls a millisecond apart give the flash about two seconds for each wait.
constexpr UINT32 kVz111FlashPolls = 2000;
constexpr UINT32 kVz111FlashPollMs = 1;
constexpr UINT32 kVz111CfgDonePolls = 100;
constexpr UINT32 kVz111CfgDonePollMs = 1;

constexpr UINT16 kVz111NvmLedSettings = 0x0004;
constexpr UINT16 kVz111NvmInitControl2 = 0x000F;
constexpr UINT16 kVz111NvmInitControl2Mng = 0x6000;
constexpr UINT16 kVz111NvmFutureInit = 0x0010;
constexpr UINT16 kVz111NvmFutureInitChecksumFixed = 1u << 4;
constexpr UINT16 kVz111NvmChecksumFixWord = 0x0023;
constexpr UINT16 kVz111NvmChecksumFixBit = 1u << 15;
constexpr UINT16 kVz111LedDefaultVZ113 = 0xF746;
constexpr UINT16 kVz111LedDefaultVZ113Fixed = 0x1811;
constexpr UINT16 kVz111LedDefaultCopper = 0x8911;

// The word fix-ups every write applies.
constexpr UINT16 kVz111FixupPowerWord = 0x0019;
constexpr UINT16 kVz111FixupPowerSet = 1u << 12;
constexpr UINT16 kVz111FixupLedWord = 0x001B;
// VZ114 loses bit 6 alone in this word; the other types lose bits 6 to 9.
constexpr UINT16 kVz111FixupLedClearVZ114 = 1u << 6;
constexpr UINT16 kVz111FixupLedClear = 0xFu << 6;
constexpr UINT16 kVz111FixupFlashWord = 0x004A;
constexpr UINT16 kVz111FixupFlashClear = 1u << 5;

bool Vz111IsAny(const kevra_hw* hw, std::initializer_list<kevra_mac_type> types) {
    return std::find(types.begin(), types.end(), hw->mac.type) != types.end();
}

// EECD is read afresh on each call, and for the flash-capable types alone: the type test comes
// first and cuts the register read off for the rest.
bool Vz111HasFlashNvm(kevra_hw* hw) {
    return Vz111IsAny(hw, {kevra_VZ113, kevra_VZ114, kevra_VZ115}) &&
           (kevra_read_reg(hw, kVz111Eecd) & kVz111EecdFlashNvm) == kVz111EecdFlashNvm;
}

template <size_t N>
bool Vz111Lists(const std::array<UINT16, N>& ids, UINT16 id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Goes through the installed operation so that its locking and access method apply. A table not
// yet filled in gives the same error as a failed read, and callers need handle one case.
INT32 Vz111ReadWord(kevra_hw* hw, UINT16 offset, UINT16* word) {
    if (hw->nvm.ops.read == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.read(hw, offset, 1, word);
}

// The word is passed by value and the address of this copy handed on, because the write routine
// may change the buffer it is given.
INT32 Vz111WriteWord(kevra_hw* hw, UINT16 offset, UINT16 word) {
    if (hw->nvm.ops.write == nullptr) return KEVRA_ERR_NVM;
    return hw->nvm.ops.write(hw, offset, 1, &word);
}

// EECD bit 19 until it clears, polled every millisecond.
bool Vz111FlashIdle(kevra_hw* hw) {
    // The bit is tested before each wait, so an idle part costs one read and no delay.
    for (UINT32 poll = 0; poll < kVz111FlashPolls; ++poll) {
        if ((kevra_read_reg(hw, kVz111Eecd) & kVz111EecdFlashUpdate) == 0) return true;
        ToviDelayMilliseconds(kVz111FlashPollMs);
    }
    return false;
}

void Vz111ApplyFixups(kevra_hw* hw, UINT16 offset, std::span<UINT16> words) {
    // Read once ahead of the loop; the flash setting decides about word 0x4A alone.
    const bool flash = Vz111HasFlashNvm(hw);
    const UINT16 ledClear = hw->mac.type == kevra_VZ114 ? kVz111FixupLedClearVZ114 : kVz111FixupLedClear;
    for (size_t i = 0; i < words.size(); ++i) {
        // Computed in 32 bits, so an offset near 0xFFFF cannot wrap round to a low word number and
        // trigger a fix-up there. A write of four words from 0x18 meets word 0x19 at i = 1 and
        // word 0x1B at i = 3.
        const UINT32 word = UINT32{offset} + static_cast<UINT32>(i);
        if (word == kVz111FixupPowerWord) words[i] |= kVz111FixupPowerSet;
        if (word == kVz111FixupLedWord) words[i] &= static_cast<UINT16>(~ledClear);
        if (word == kVz111FixupFlashWord && flash) words[i] &= static_cast<UINT16>(~kVz111FixupFlashClear);
    }
}

INT32 Vz111WriteEewr(kevra_hw* hw, UINT16 offset, UINT16 words, const UINT16* data) {
    constexpr char kName[] = "kevra_write_nvm_VZ111";
    // Reports under the public routine's name, the one a caller knows.
    if (!KevraNvmRequestInBounds(hw, offset, words, kName)) return KEVRA_ERR_NVM;
    for (UINT16 i = 0; i < words; ++i) {
        // Waited for before the first write as well, because an earlier access may still occupy
        // the register. The wait after the write makes sure the last word is finished before
        // success is returned. An error part way leaves the earlier words written.
        if (kevra_poll_eerd_eewr_done(hw, 1) != KEVRA_SUCCESS) return KEVRA_ERR_NVM;
        const UINT32 word = UINT32{offset} + i;
        // Data goes in the upper half, the word number from bit 2, the start bit lowest. Word 0x23
        // with data 0x8000 gives 0x80000000 + 0x8C + 1 = 0x8000008D.
        kevra_write_reg(hw, kVz111Eewr,
                        UINT32{data[i]} << kVz111EewrDataShift | word << kVz111EewrAddressShift | kVz111EewrStart);
        if (kevra_poll_eerd_eewr_done(hw, 1) != KEVRA_SUCCESS) return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

void Vz111InstallMedia(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const UINT16 id = hw->device_id;
    // Two ID lists decide between fibre and SerDes; an ID in neither is treated as copper. The
    // media type chosen here steers the reset and the PHY set-up later on.
    if (Vz111Lists(FIBER_DEVICE_IDS_VZ111, id) || Vz111Lists(SERDES_DEVICE_IDS_VZ111, id)) {
        const bool fiber = Vz111Lists(FIBER_DEVICE_IDS_VZ111, id);
        hw->phy.media_type = fiber ? kevra_media_type_fiber : kevra_media_type_internal_serdes;
        ops.setup_physical_interface = kevra_setup_fiber_serdes_link_VZ111;
        ops.check_for_link = fiber ? kevra_check_for_fiber_link_generic : kevra_check_for_serdes_link_VZ111;
        ops.get_link_up_info = kevra_get_speed_and_duplex_fiber_serdes_generic;
        return;
    }
    // The FPGA board takes the copper path; the flag later makes the VZ114 and VZ115 PHY set-up
    // choose the M88 type and register access.
    if (id == FPGA_DEVICE_ID_VZ111) hw->mac.is_fpga = TRUE;
    hw->phy.media_type = kevra_media_type_copper;
    ops.setup_physical_interface = kevra_setup_copper_link_VZ111;
    ops.check_for_link = kevra_check_for_copper_link_generic;
    ops.get_link_up_info = kevra_get_speed_and_duplex_copper_generic;
}

void Vz111InstallMacTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = kevra_get_bus_info_pcie_generic;
    ops.reset_hw = kevra_reset_hw_VZ111;
    ops.init_hw = kevra_init_hw_VZ111;
    ops.setup_link = kevra_setup_link_VZ111;
    ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
    ops.write_vfta = kevra_write_vfta_generic;
    ops.clear_vfta = kevra_clear_vfta_VZ111;
    ops.read_mac_addr = kevra_read_mac_addr_VZ111;
    ops.id_led_init = kevra_id_led_init_generic;
    ops.setup_led = kevra_setup_led_generic;
    ops.cleanup_led = kevra_cleanup_led_generic;
    ops.led_off = kevra_led_off_generic;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_VZ111;
    // What differs by type: how manageability is detected, how the LED is lit and whether the port
    // number is fixed. VZ114 and VZ115 get no blink routine here.
    switch (hw->mac.type) {
        case kevra_VZ113:
            hw->mac.has_fwsm = TRUE;
            ops.set_lan_id = kevra_set_lan_id_single_port;
            ops.check_mng_mode = kevra_check_mng_mode_generic;
            ops.led_on = kevra_led_on_generic;
            ops.blink_led = kevra_blink_led_generic;
            // A non-zero firmware mode in bits 1 to 3 means that the management processor is
            // running.
            hw->mac.arc_subsystem_valid = (kevra_read_reg(hw, kVz111Fwsm) & kVz111FwsmModeMask) != 0 ? TRUE : FALSE;
            break;
        case kevra_VZ111:
        case kevra_VZ112:
            hw->mac.has_fwsm = TRUE;
            ops.check_mng_mode = kevra_check_mng_mode_generic;
            ops.led_on = kevra_led_on_generic;
            ops.blink_led = kevra_blink_led_generic;
            break;
        case kevra_VZ114:
        case kevra_VZ115:
            ops.set_lan_id = kevra_set_lan_id_single_port;
            ops.check_mng_mode = kevra_check_mng_mode_VZ114;
            ops.led_on = kevra_led_on_VZ114;
            break;
        default:
            break;
    }
}

// A stuck SMBI left by firmware of an older boot image: report it and clear it once. The two-port types do it
// once per card, the first port to get here setting SWSM2's lock.
void Vz111CleanUpSmbi(kevra_hw* hw) {
    if (Vz111IsAny(hw, {kevra_VZ111, kevra_VZ112})) {
        const UINT32 swsm2 = kevra_read_reg(hw, kVz111Swsm2);
        // The other port has been here already and may hold SMBI rightfully by now; clearing it
        // again would take the semaphore away from it.
        if ((swsm2 & kVz111Swsm2Lock) != 0) return;
        kevra_write_reg(hw, kVz111Swsm2, swsm2 | kVz111Swsm2Lock);
    }
    const UINT32 swsm = kevra_read_reg(hw, kVz111Swsm);
    if ((swsm & kVz111SwsmSmbi) != 0)
        KevraReport("%s: Please update your VZ111 Startvek\n", "kevra_init_mac_params_VZ111");
    // Writes back the value just read less SMBI, so the other semaphore bits keep their state.
    kevra_write_reg(hw, kVz111Swsm, swsm & ~kVz111SwsmSmbi);
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_VZ111(kevra_hw* hw) {
    // Installs the three set-up entry points alone; the rest of the tables is filled when they
    // run. The MAC one has to come before the PHY one, which reads the media type and FPGA flag
    // that it sets.
    KevraTraceEntry("kevra_init_function_pointers_VZ111");
    hw->mac.ops.init_params = kevra_init_mac_params_VZ111;
    hw->nvm.ops.init_params = kevra_init_nvm_params_VZ111;
    hw->phy.ops.init_params = kevra_init_phy_params_VZ111;
}

INT32 kevra_init_mac_params_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_VZ111");
    kevra_mac_info& mac = hw->mac;
    Vz111InstallMedia(hw);
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = TRUE;
    mac.adaptive_ifs = TRUE;
    Vz111InstallMacTable(hw);
    Vz111CleanUpSmbi(hw);
    // Starting from 0 gives the first three stuck acquisitions the full polling time before the
    // patience runs out.
    hw->dev_spec._VZ111.smb_counter = 0;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_nvm_params_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_VZ111");
    kevra_nvm_info& nvm = hw->nvm;
    const UINT32 eecd = kevra_read_reg(hw, kVz111Eecd);
    KevraSetSpiGeometry(hw, eecd);
    const bool flashCapable = Vz111IsAny(hw, {kevra_VZ113, kevra_VZ114, kevra_VZ115});
    // The same EECD value serves the geometry, the flash test and the clearing of auto-update, so
    // the three decisions agree.
    if (flashCapable && (eecd & kVz111EecdFlashNvm) == kVz111EecdFlashNvm) {
        nvm.type = kevra_nvm_flash_hw;
        nvm.word_size = kVz111FlashWords;
        // The driver commits the flash itself; the controller's own updates would race it.
        kevra_write_reg(hw, kVz111Eecd, eecd & ~kVz111EecdAutoUpdate);
    } else {
        nvm.type = kevra_nvm_eeprom_spi;
        // The capped exponent also protects the 16-bit word size: the largest field, 15 + 6 = 21,
        // would otherwise give 2^21, which truncates to 0.
        const UINT32 exponent =
            std::min(((eecd >> kVz111EecdSizeShift) & kVz111EecdSizeMask) + kVz111EecdSizeBias, kVz111EecdSizeMax);
        nvm.word_size = static_cast<UINT16>(1u << exponent);
    }
    kevra_nvm_operations& ops = nvm.ops;
    // VZ114 and VZ115 guard the NVM with the EXTCNF_CTRL flag, the same one their PHY access uses.
    // The others take the SWSM semaphore, on VZ111 and VZ112 followed by the EEPROM grant.
    if (Vz111IsAny(hw, {kevra_VZ114, kevra_VZ115})) {
        ops.acquire = kevra_get_hw_semaphore_VZ114;
        ops.release = kevra_put_hw_semaphore_VZ114;
    } else {
        ops.acquire = kevra_acquire_nvm_VZ111;
        ops.release = kevra_release_nvm_VZ111;
    }
    // Reading is the same for the whole family; writing and the checksum differ by type inside the
    // routines installed below.
    ops.read = kevra_read_nvm_eerd;
    ops.write = kevra_write_nvm_VZ111;
    ops.validate = kevra_validate_nvm_checksum_VZ111;
    ops.update = kevra_update_nvm_checksum_VZ111;
    ops.valid_led_default = kevra_valid_led_default_VZ111;
    return KEVRA_SUCCESS;
}

// ---- semaphores ---------------------------------------------------------------------------------------

// A stuck SMBI does not stop the driver: SWESMBI alone decides.
INT32 kevra_get_hw_semaphore_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_hw_semaphore_VZ111";
    KevraTraceEntry(kName);
    kevra_dev_spec_VZ111& family = hw->dev_spec._VZ111;
    // The NVM size sets the patience: 2,048 words allow 2,049 polls of 50 microseconds, about 102
    // ms. The word size therefore has to be known before the first acquisition; while it is 0
    // there is a single poll.
    const UINT32 limit = UINT32{hw->nvm.word_size} + 1;
    // The counter is compared before this call adds to it. Sightings at 0, 1 and 2 poll in full,
    // and from a count of 3 on SMBI is read once.
    const UINT32 smbiPolls = family.smb_counter > kVz111SmbiPatience ? 1 : limit;
    UINT32 i = 0;
    for (; i < smbiPolls; ++i) {
        // Finding the bit clear is what takes SMBI: no write follows, so this read must not be
        // dropped or repeated.
        if ((kevra_read_reg(hw, kVz111Swsm) & kVz111SwsmSmbi) == 0) break;
        ToviDelayMicroseconds(kVz111SemaphorePollUs);
    }
    if (i == smbiPolls) {
        KevraReport("%s: Driver can't access device - SMBI bit is set.\n", kName);
        ++family.smb_counter;
    }
    for (i = 0; i < limit; ++i) {
        // The bit sticks only if firmware does not hold the semaphore, so the value read back, not
        // the write, tells whether it was obtained.
        kevra_write_reg(hw, kVz111Swsm, kevra_read_reg(hw, kVz111Swsm) | kVz111SwsmSwesmbi);
        if ((kevra_read_reg(hw, kVz111Swsm) & kVz111SwsmSwesmbi) != 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kVz111SemaphorePollUs);
    }
    // Clears both bits, so a failed acquisition does not leave SMBI held.
    kevra_put_hw_semaphore_VZ111(hw);
    KevraReport("%s: Driver can't access the NVM\n", kName);
    return KEVRA_ERR_NVM;
}

void kevra_put_hw_semaphore_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_put_hw_semaphore_VZ111");
    // KevraUpdateReg takes the bits to clear first and the bits to set second. Both semaphore bits
    // go in one write.
    KevraUpdateReg(hw, kVz111Swsm, kVz111SwsmSmbi | kVz111SwsmSwesmbi, 0);
}

INT32 kevra_get_hw_semaphore_VZ113(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_hw_semaphore_VZ113";
    KevraTraceEntry(kName);
    UINT32 extcnf = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    for (UINT32 i = 0; i < kVz111SwflagTries; ++i) {
        // Asks again on each try, using the value last read so that changes to the register's
        // other bits are carried along. Ten tries 2 ms apart make about 20 ms.
        kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf | KEVRA_EXTCNF_CTRL_SWFLAG);
        extcnf = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
        if ((extcnf & KEVRA_EXTCNF_CTRL_SWFLAG) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(kVz111SwflagRetryMs);
    }
    // Withdraws the request, which would otherwise stay pending and could be granted with nobody
    // left to release it.
    kevra_put_hw_semaphore_VZ113(hw);
    KevraReport("%s: Driver can't access the PHY\n", kName);
    return KEVRA_ERR_PHY;
}

void kevra_put_hw_semaphore_VZ113(kevra_hw* hw) {
    KevraTraceEntry("kevra_put_hw_semaphore_VZ113");
    KevraUpdateReg(hw, KEVRA_EXTCNF_CTRL, KEVRA_EXTCNF_CTRL_SWFLAG, 0);
}

// The library lock these would take is not needed: one caller drives an adapter at a time.
INT32 kevra_get_hw_semaphore_VZ114(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_hw_semaphore_VZ114");
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "Shared code requesting mutex acquire, we ignore");
    const INT32 status = kevra_get_hw_semaphore_VZ113(hw);
    // On failure the caller will not call the release routine, so the matching release message is
    // printed here to keep the log in pairs.
    if (status != KEVRA_SUCCESS)
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "Shared code requesting mutex release, we ignore");
    return status;
}

void kevra_put_hw_semaphore_VZ114(kevra_hw* hw) {
    KevraTraceEntry("kevra_put_hw_semaphore_VZ114");
    kevra_put_hw_semaphore_VZ113(hw);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "Shared code requesting mutex release, we ignore");
}

// ---- NVM ----------------------------------------------------------------------------------------------

// VZ113's NVM is reached through EEWR and EERD alone: no EEPROM grant to ask for.
INT32 kevra_acquire_nvm_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_nvm_VZ111");
    INT32 status = kevra_get_hw_semaphore_VZ111(hw);
    if (status != KEVRA_SUCCESS) return status;
    if (hw->mac.type == kevra_VZ113) return KEVRA_SUCCESS;
    status = kevra_acquire_nvm_generic(hw);
    // The caller gets both the semaphore and the grant or neither, since after an error it does
    // not call release.
    if (status != KEVRA_SUCCESS) kevra_put_hw_semaphore_VZ111(hw);
    return status;
}

void kevra_release_nvm_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_VZ111");
    // Undone in the reverse order of acquisition: the EEPROM grant goes while the semaphore still
    // shuts others out.
    kevra_release_nvm_generic(hw);
    kevra_put_hw_semaphore_VZ111(hw);
}

// The fix-ups land in the caller's buffer, so an image written word by word shows what the part holds.
INT32 kevra_write_nvm_VZ111(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    KevraTraceEntry("kevra_write_nvm_VZ111");
    // Applied to the whole range before the type is looked at, so the SPI and the EEWR path send
    // the same adjusted words.
    Vz111ApplyFixups(hw, offset, std::span(data, words));
    switch (hw->mac.type) {
        case kevra_VZ111:
        case kevra_VZ112:
            return kevra_write_nvm_spi(hw, offset, words, data);
        case kevra_VZ113:
        case kevra_VZ114:
        case kevra_VZ115:
            return Vz111WriteEewr(hw, offset, words, data);
        default:
            return KEVRA_ERR_NVM;
    }
}

// Flash images from before word 0x23 bit 15 was defined carry it clear with a checksum to match; the bit is set
// and the checksum made again before the check.
INT32 kevra_validate_nvm_checksum_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_nvm_checksum_VZ111");
    // VZ111, VZ112 and parts with an EEPROM skip the repair and go straight to the check.
    if (Vz111HasFlashNvm(hw)) {
        UINT16 future = 0;
        UINT16 fix = 0;
        // The order of the conditions matters. Nothing is written unless both words were read and
        // both marker bits are clear, and the checksum is made again only if the write of word
        // 0x23 succeeded.
        if (Vz111ReadWord(hw, kVz111NvmFutureInit, &future) == KEVRA_SUCCESS &&
            (future & kVz111NvmFutureInitChecksumFixed) == 0 &&
            Vz111ReadWord(hw, kVz111NvmChecksumFixWord, &fix) == KEVRA_SUCCESS &&
            (fix & kVz111NvmChecksumFixBit) == 0 &&
            Vz111WriteWord(hw, kVz111NvmChecksumFixWord, static_cast<UINT16>(fix | kVz111NvmChecksumFixBit)) ==
                KEVRA_SUCCESS &&
            hw->nvm.ops.update != nullptr) {
            (void)hw->nvm.ops.update(hw);
        }
    }
    // The repair's own status is dropped; a repair that went wrong shows up as a bad checksum
    // here.
    return kevra_validate_nvm_checksum_generic(hw);
}

INT32 kevra_update_nvm_checksum_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_update_nvm_checksum_VZ111");
    const INT32 status = kevra_update_nvm_checksum_generic(hw);
    // An EEPROM is finished once the checksum word is written. For flash the commit follows, and
    // since the word writes do not start one, changed words depend on this routine to be
    // committed.
    if (status != KEVRA_SUCCESS || !Vz111HasFlashNvm(hw)) return status;
    // A commit still running has to end before a new one is requested.
    if (!Vz111FlashIdle(hw)) return KEVRA_ERR_NVM;
    const UINT32 opcode = (kevra_read_reg(hw, kVz111FlashOpcode) >> kVz111FlashOpcodeShift) & 0xFF;
    if (opcode == kVz111FlashOpcodeHostIf) {
        // The flush pushes the first value out to the controller before the second is written; the
        // two must arrive as separate writes.
        kevra_write_reg(hw, kVz111HostIfControl, kVz111HostIfFirst);
        kevra_write_flush(hw);
        kevra_write_reg(hw, kVz111HostIfControl, kVz111HostIfSecond);
    }
    KevraUpdateReg(hw, kVz111Eecd, 0, kVz111EecdFlashUpdate);
    // Waits for the commit to end, so success means it has completed and not merely been started.
    return Vz111FlashIdle(hw) ? KEVRA_SUCCESS : KEVRA_ERR_NVM;
}

INT32 kevra_valid_led_default_VZ111(kevra_hw* hw, UINT16* data) {
    KevraTraceEntry("kevra_valid_led_default_VZ111");
    // An unreadable word is treated like a blank one, so the LED set-up goes on and this routine
    // reports success in either case.
    if (Vz111ReadWord(hw, kVz111NvmLedSettings, data) != KEVRA_SUCCESS) *data = 0xFFFF;
    // On the flash-capable types just one particular value is replaced, and 0 or 0xFFFF is
    // returned as it stands. On VZ111 and VZ112 those two blank values become the copper default.
    if (Vz111IsAny(hw, {kevra_VZ113, kevra_VZ114, kevra_VZ115})) {
        if (*data == kVz111LedDefaultVZ113) *data = kVz111LedDefaultVZ113Fixed;
    } else if (*data == 0 || *data == 0xFFFF) {
        *data = kVz111LedDefaultCopper;
    }
    return KEVRA_SUCCESS;
}

// ---- configuration done, LAA, the MAC address, manageability -----------------------------------------

INT32 kevra_get_cfg_done_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_cfg_done_VZ111";
    KevraTraceEntry(kName);
    // Allows about 100 ms in polls of 1 ms. This is the configuration wait that the YDK PHY of
    // VZ111 and VZ112 installs.
    for (UINT32 poll = 0; poll < kVz111CfgDonePolls; ++poll) {
        if ((kevra_read_reg(hw, kVz111MngEepromCtrl) & kVz111CfgDone) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(kVz111CfgDonePollMs);
    }
    KevraReport("%s: MNG configuration cycle has not completed.\n", kName);
    return KEVRA_ERR_RESET;
}

void kevra_set_laa_state_VZ111(kevra_hw* hw, BOOLEAN state) {
    KevraTraceEntry("kevra_set_laa_state_VZ111");
    // On the other types the request is ignored, and the query below answers FALSE for them.
    if (hw->mac.type != kevra_VZ111) return;
    hw->dev_spec._VZ111.laa_is_present = state;
    // A reset on the other port overwrites the receive addresses: the last slot keeps a copy of the LAA.
    if (state && hw->mac.ops.rar_set != nullptr && hw->mac.rar_entry_count > 0) {
        // With 15 entries the copy goes to slot 14. Initialisation passes one slot fewer to the
        // address set-up while the LAA flag is on, so the copy is not cleared. The count test
        // keeps the subtraction from going below 0.
        hw->mac.ops.rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1u);
    }
}

BOOLEAN kevra_get_laa_state_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_laa_state_VZ111");
    return hw->mac.type == kevra_VZ111 ? hw->dev_spec._VZ111.laa_is_present : FALSE;
}

INT32 kevra_read_mac_addr_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_read_mac_addr_VZ111");
    if (hw->mac.type == kevra_VZ111) {
        // An alternate address has to be dealt with before the permanent one is read; an error
        // here ends the read with no address taken.
        const INT32 status = kevra_check_alt_mac_addr_generic(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    return kevra_read_mac_addr_generic(hw);
}

// An unread word does not show manageability off: answering false would let the PHY be powered down under
// firmware that uses it.
BOOLEAN kevra_check_mng_mode_VZ114(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_mng_mode_VZ114");
    UINT16 word = 0;
    if (Vz111ReadWord(hw, kVz111NvmInitControl2, &word) != KEVRA_SUCCESS) return TRUE;
    // Either of bits 13 and 14 is enough to report management as active.
    return (word & kVz111NvmInitControl2Mng) != 0 ? TRUE : FALSE;
}

// ==== reset, initialisation, PHY and link ====

namespace {

constexpr UINT32 kLinkCtrl = 0x00000;
constexpr UINT32 kLinkCtrlExt = 0x00018;
constexpr UINT32 kLinkSerdesCtl = 0x00024;
constexpr UINT32 kLinkIcr = 0x000C0;
constexpr UINT32 kLinkImc = 0x000D8;
constexpr UINT32 kLinkRctl = 0x00100;
constexpr UINT32 kLinkTxcw = 0x00178;
constexpr UINT32 kLinkRxcw = 0x00180;
constexpr UINT32 kLinkTctl = 0x00400;
constexpr UINT32 kLinkLedctl = 0x00E00;
constexpr UINT32 kLinkPhyPowerMgmt = 0x00F10;
constexpr UINT32 kLinkEccControl = 0x01100;
constexpr UINT32 kLinkTxdctl0 = 0x03828;
constexpr UINT32 kLinkTxdctl1 = 0x03928;
constexpr UINT32 kLinkTarc0 = 0x03840;
constexpr UINT32 kLinkTarc1 = 0x03940;
constexpr UINT32 kLinkRfctl = 0x05008;
constexpr UINT32 kLinkGcr = 0x05B00;
constexpr UINT32 kLinkGcr2 = 0x05B64;

constexpr UINT32 Bit(unsigned n) {
    return 1u << n;
}
// Both ends are included: Bits(6, 7) is 0xFF & ~0x3F = 0xC0. A high end of 31 is handled apart
// because shifting a 32-bit value by 32 is undefined; 0 - 1 gives all ones instead.
constexpr UINT32 Bits(unsigned low, unsigned high) {
    return ((high == 31 ? 0u : 1u << (high + 1)) - 1u) & ~((1u << low) - 1u);
}

constexpr UINT32 kLinkCtrlFullDuplex = Bit(0);
constexpr UINT32 kLinkCtrlSetLinkUp = Bit(6);
constexpr UINT32 kLinkCtrlForceSpeed = Bit(11);
constexpr UINT32 kLinkCtrlForceDuplex = Bit(12);
constexpr UINT32 kLinkCtrlMacReset = Bit(26);
constexpr UINT32 kLinkStatusLinkUp = Bit(1);
constexpr UINT32 kVz111EecdRequestGrant = Bits(6, 7);
constexpr UINT32 kLinkCtrlExtEepromReset = Bit(13);
constexpr UINT32 kLinkTctlEnable = Bit(1);
constexpr UINT32 kLinkTctlMultipleRequests = Bit(28);
constexpr UINT32 kLinkTxcwAutoneg = Bit(31);
constexpr UINT32 kLinkRxcwInvalid = Bit(27);
constexpr UINT32 kLinkRxcwConfig = Bit(29);
constexpr UINT32 kLinkRxcwSynced = Bit(30);
constexpr UINT32 kLinkPmD0Lplu = Bit(1);
constexpr UINT32 kLinkPmD3Lplu = Bit(2);
constexpr UINT32 kLinkSerdesCtlValue = 0x0400;
// The mask is 0x017F0000, and the value below lies wholly inside it. Changing one without the
// other could leave old bits standing or set bits outside the field.
constexpr UINT32 kLinkTxdctlCount = Bits(16, 22) | Bit(24);
constexpr UINT32 kLinkTxdctlCountValue = 0x01410000;

constexpr UINT32 kLinkQuiesceMs = 10;
constexpr UINT32 kLinkEepromResetDelayUs = 10;
constexpr UINT32 kLinkResetSettleMs = 25;
constexpr UINT32 kLinkRxcwSettleUs = 10;
constexpr UINT32 kLinkInvalidSymbolReads = 5;
constexpr UINT32 kLinkPhyIdReadGapUs = 20;

constexpr UINT32 kLinkPhyAddress = 1;
constexpr UINT16 kLinkAutonegMask = 0x2F;
constexpr UINT32 kLinkResetDelayUs = 100;
constexpr UINT32 kLinkPhyIdHigh = 2;
constexpr UINT32 kLinkPhyIdLow = 3;
constexpr UINT16 kLinkPhyRevisionMask = 0x000F;
constexpr UINT16 kLinkPhyIdLowMask = 0xFFF0;
// YDK-style PHY registers of the D0 low-power link-up.
constexpr UINT32 kLinkPhyPowerManage = 0x19;
constexpr UINT16 kLinkPhyD0Lplu = 1u << 1;
constexpr UINT32 kLinkPhyPortConfig = 0x10;
constexpr UINT16 kLinkPhySmartSpeed = 1u << 7;
// The PHY's receive and idle error counters.
constexpr UINT32 kLinkPhyReceiveErrors = 0x15;
constexpr UINT32 kLinkPhyIdleErrors = 0x0A;

// Compared as whole values, not as masks: an advertisement of 0x01 or 0x2E does not qualify.
constexpr std::array<UINT16, 3> kLinkD3LpluAdvertisements = {0x03, 0x0F, 0x2F};

constexpr UINT32 kLinkLedFields = 4;
constexpr UINT32 kLinkLedFieldBits = 8;
// An LED field is 8 bits wide, with its mode in the low four bits and the invert flag in bit 6.
constexpr UINT32 kLinkLedModeMask = 0x0F;
constexpr UINT32 kLinkLedModeOn = 0x0E;
constexpr UINT32 kLinkLedInvert = 1u << 6;

// The range tests rely on the enumerators running in order from VZ111 to VZ115. A type inserted
// between them would join the neighbouring ranges without notice.
bool Vz111LinkIsType(const kevra_hw* hw, kevra_mac_type first, kevra_mac_type last) {
    return hw->mac.type >= first && hw->mac.type <= last;
}
// VZ111 and VZ112.
bool Vz111LinkIsEarly(const kevra_hw* hw) {
    return Vz111LinkIsType(hw, kevra_VZ111, kevra_VZ112);
}
// VZ114 and VZ115.
bool Vz111LinkIsLate(const kevra_hw* hw) {
    return Vz111LinkIsType(hw, kevra_VZ114, kevra_VZ115);
}

// Reads, clears, then sets, so a bit given in both masks ends up set. A failed read returns before
// the write, which would otherwise store a made-up value.
INT32 Vz111LinkChangePhy(kevra_hw* hw, UINT32 offset, UINT16 set, UINT16 clear) {
    UINT16 value = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, offset, static_cast<UINT16>((value & ~clear) | set));
}

// The message is used as a format and must hold exactly one %s, for the routine's name.
void Vz111LinkSetState(kevra_hw* hw, kevra_serdes_link_state state, BOOLEAN has_link, const char* message,
                       const char* routine) {
    hw->mac.serdes_link_state = state;
    hw->mac.serdes_has_link = has_link;
    KevraReport(message, routine);
}

// Autonegotiation again: our configuration words out, the forced link-up off.
void Vz111LinkRestartAutoneg(kevra_hw* hw, UINT32 ctrl) {
    // The configuration word is put back first, since a forced link was brought up with its
    // autonegotiation bit off.
    kevra_write_reg(hw, kLinkTxcw, hw->mac.txcw);
    kevra_write_reg(hw, kLinkCtrl, ctrl & ~kLinkCtrlSetLinkUp);
}

// The partner is synchronised and sends clean symbols: the state decides.
INT32 Vz111LinkCleanSymbols(kevra_hw* hw, UINT32 ctrl, UINT32 status, UINT32 rxcw, const char* routine) {
    // One step of the state machine for each poll. Two facts drive it: whether the MAC reports
    // link, and whether the partner is sending configuration words, the sign that it negotiates.
    kevra_mac_info& mac = hw->mac;
    const bool linkUp = (status & kLinkStatusLinkUp) != 0;
    const bool configWords = (rxcw & kLinkRxcwConfig) != 0;
    switch (mac.serdes_link_state) {
        case kevra_serdes_link_autoneg_complete:
            // A negotiated link that still stands needs no register write. If it is lost, the
            // hardware is still set to negotiate, so a change of state is enough.
            if (linkUp) {
                mac.serdes_has_link = TRUE;
                return KEVRA_SUCCESS;
            }
            Vz111LinkSetState(hw, kevra_serdes_link_autoneg_progress, FALSE, "%s: AN_UP     -> AN_PROG\n", routine);
            return KEVRA_SUCCESS;
        case kevra_serdes_link_forced_up:
            // The link was forced because the partner sent no configuration words. Their
            // appearance means that it now negotiates, so the forcing is given up.
            if (!configWords) {
                mac.serdes_has_link = TRUE;
                return KEVRA_SUCCESS;
            }
            Vz111LinkRestartAutoneg(hw, ctrl);
            Vz111LinkSetState(hw, kevra_serdes_link_autoneg_progress, FALSE, "%s: FORCED_UP -> AN_PROG\n", routine);
            return KEVRA_SUCCESS;
        case kevra_serdes_link_autoneg_progress: {
            if (configWords) {
                if (linkUp) {
                    Vz111LinkSetState(hw, kevra_serdes_link_autoneg_complete, TRUE, "%s: AN_PROG   -> AN_UP\n",
                                      routine);
                } else {
                    // The next poll finds DOWN and restarts negotiation through the default
                    // branch. The link flag needs no change, as the transitions to AN_PROG above
                    // have cleared it.
                    mac.serdes_link_state = kevra_serdes_link_down;
                    KevraReport("%s: AN_PROG   -> DOWN\n", routine);
                }
                return KEVRA_SUCCESS;
            }
            // The partner does not negotiate: force the link up.
            kevra_write_reg(hw, kLinkTxcw, mac.txcw & ~kLinkTxcwAutoneg);
            // Without negotiation the duplex has to be stated along with the link.
            kevra_write_reg(hw, kLinkCtrl, ctrl | kLinkCtrlSetLinkUp | kLinkCtrlFullDuplex);
            const INT32 fc = kevra_config_fc_after_link_up_generic(hw);
            // The state stays at AN_PROG on this path, so the next poll tries to force the link
            // again.
            if (fc != KEVRA_SUCCESS) {
                KevraReport("%s: Error config flow control\n", routine);
                return fc;
            }
            Vz111LinkSetState(hw, kevra_serdes_link_forced_up, TRUE, "%s: AN_PROG   -> FORCED_UP\n", routine);
            return KEVRA_SUCCESS;
        }
        default:
            // Covers DOWN, the state a reset leaves behind on SerDes: the first poll with clean
            // symbols starts negotiation here.
            Vz111LinkRestartAutoneg(hw, ctrl);
            Vz111LinkSetState(hw, kevra_serdes_link_autoneg_progress, FALSE, "%s: DOWN      -> AN_PROG\n", routine);
            return KEVRA_SUCCESS;
    }
}

}  // namespace

// ---- reset and initialisation ---------------------------------------------------------------------------

INT32 kevra_reset_hw_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_VZ111";
    KevraTraceEntry(kName);
    const kevra_mac_type type = hw->mac.type;
    // A master that will not stop is reported, not treated as fatal: the reset goes on.
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    // Interrupts, receive and transmit are shut off in turn ahead of the reset. The flush and the
    // 10 ms wait let traffic already under way drain.
    kevra_write_reg(hw, kLinkImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kLinkRctl, 0);
    KevraUpdateReg(hw, kLinkTctl, kLinkTctlEnable, 0);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kLinkQuiesceMs);

    // The PHY is not to be touched by firmware across the reset; VZ113 keeps the flag afterwards.
    bool flagTaken = false;
    // The two groups take the same EXTCNF_CTRL flag. Failure to get it does not stop the reset.
    if (type == kevra_VZ113) {
        (void)kevra_get_hw_semaphore_VZ113(hw);
    } else if (Vz111LinkIsLate(hw)) {
        flagTaken = kevra_get_hw_semaphore_VZ114(hw) == KEVRA_SUCCESS;
    }
    KevraReport("%s: Issuing a global reset to MAC\n", kName);
    KevraUpdateReg(hw, kLinkCtrl, 0, kLinkCtrlMacReset);
    // Released only if it was really obtained, and straight after the reset is issued so that the
    // flag is not held through the waits below.
    if (flagTaken) kevra_put_hw_semaphore_VZ114(hw);

    // Depends on the NVM set-up having run, as that fills in the type. Flash parts need a separate
    // EEPROM reset to load their settings again.
    if (hw->nvm.type == kevra_nvm_flash_hw) {
        ToviDelayMicroseconds(kLinkEepromResetDelayUs);
        KevraUpdateReg(hw, kLinkCtrlExt, 0, kLinkCtrlExtEepromReset);
        kevra_write_flush(hw);
    }
    // The controller reloads its settings from the NVM after the reset; touching it earlier would
    // race that load.
    INT32 status = kevra_get_auto_rd_done_generic(hw);
    if (status != KEVRA_SUCCESS) return status;

    // VZ111 and VZ112 drop the EEPROM request and grant bits, which matter to their SPI access.
    // The others wait 25 ms instead.
    if (Vz111LinkIsEarly(hw)) {
        KevraUpdateReg(hw, kVz111Eecd, kVz111EecdRequestGrant, 0);
    } else {
        ToviDelayMilliseconds(kLinkResetSettleMs);
    }
    // Masked a second time because the reset has undone the first mask. The read that follows is
    // made for its effect, clearing pending causes, and its value is thrown away.
    kevra_write_reg(hw, kLinkImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kLinkIcr);

    // The reset has overwritten the receive addresses, so on VZ111 the alternate address is looked
    // at again and the LAA copy put back in the last slot.
    if (type == kevra_VZ111) {
        status = kevra_check_alt_mac_addr_generic(hw);
        if (status != KEVRA_SUCCESS) return status;
        kevra_set_laa_state_VZ111(hw, TRUE);
    }
    // The state machine must not go on believing in a link that the reset has taken down.
    if (hw->phy.media_type == kevra_media_type_internal_serdes) hw->mac.serdes_link_state = kevra_serdes_link_down;
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_VZ111";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    const kevra_mac_type type = mac.type;
    const bool early = Vz111LinkIsEarly(hw);
    const bool late = Vz111LinkIsLate(hw);
    const bool flashFamily = Vz111LinkIsType(hw, kevra_VZ113, kevra_VZ115);

    // A caller can switch off this whole block of register presets; the steps after it run
    // regardless.
    if (!mac.disable_hw_init_bits) {
        KevraUpdateReg(hw, kLinkTxdctl0, 0, Bit(22));
        KevraUpdateReg(hw, kLinkTxdctl1, 0, Bit(22));
        // Bits 27 to 30 are cleared on the whole family. VZ111 and VZ112 then set bits 23 to 26,
        // VZ114 and VZ115 bit 26 alone, and VZ113 nothing.
        KevraUpdateReg(hw, kLinkTarc0, Bits(27, 30), early ? Bits(23, 26) : late ? Bit(26) : 0);
        if (early) {
            // Bit 28 of TARC1 has to be the opposite of TCTL's multiple-request bit. With that bit
            // set it moves to the clear mask, otherwise to the set mask, so it lands right
            // whatever it held before.
            const bool multipleRequests = (kevra_read_reg(hw, kLinkTctl) & kLinkTctlMultipleRequests) != 0;
            const UINT32 set = Bit(22) | Bits(24, 26) | (multipleRequests ? 0 : Bit(28));
            KevraUpdateReg(hw, kLinkTarc1, Bits(29, 30) | (multipleRequests ? Bit(28) : 0), set);
        }
        if (flashFamily) {
            KevraUpdateReg(hw, kLinkCtrl, Bit(29), 0);
            KevraUpdateReg(hw, kLinkCtrlExt, Bit(23), Bit(22));
        }
        if (type == kevra_VZ111) KevraUpdateReg(hw, kLinkEccControl, 0, Bit(0));
        if (early) KevraUpdateReg(hw, kLinkCtrlExt, Bit(19), 0);
        if (type >= kevra_VZ111 && type <= kevra_VZ113) KevraUpdateReg(hw, kLinkRfctl, 0, Bits(16, 17));
        if (late) {
            KevraUpdateReg(hw, kLinkGcr, 0, Bit(22));
            KevraUpdateReg(hw, kLinkGcr2, 0, Bit(0));
        }
    }

    // A failure costs the identification LED and nothing else, so it is reported and
    // initialisation goes on.
    if (mac.ops.id_led_init != nullptr && mac.ops.id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    KevraReport("%s: Initializing the IEEE VLAN\n", kName);
    if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);

    // The last slot belongs to the locally administered address.
    const UINT16 slots =
        kevra_get_laa_state_VZ111(hw) ? static_cast<UINT16>(mac.rar_entry_count - 1) : mac.rar_entry_count;
    // With an LAA in use on VZ111 the count is 14 instead of 15, which leaves the copy made by
    // kevra_set_laa_state_VZ111 alone.
    kevra_init_rx_addrs_generic(hw, slots);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);

    // The status is kept, not returned at once: the queue thresholds, filtering and counters below
    // are set up even when the link set-up fails.
    const INT32 status = mac.ops.setup_link != nullptr ? mac.ops.setup_link(hw) : KEVRA_SUCCESS;

    // The mask covers bit 22, set near the top, and the value sets it again, so this write does
    // not undo the earlier one.
    KevraUpdateReg(hw, kLinkTxdctl0, kLinkTxdctlCount, kLinkTxdctlCountValue);
    // VZ113 to VZ115 have these fields set for queue 0 alone.
    if (!flashFamily) KevraUpdateReg(hw, kLinkTxdctl1, kLinkTxdctlCount, kLinkTxdctlCountValue);
    if (type == kevra_VZ113) (void)kevra_enable_tx_pkt_filtering_generic(hw);
    if (flashFamily) KevraUpdateReg(hw, kLinkGcr, 0, Bit(27));

    // Comes last, so what happened on the line during initialisation does not end up in the
    // statistics.
    kevra_clear_hw_cntrs_VZ111(hw);
    return status;
}

// ---- link ---------------------------------------------------------------------------------------------------

INT32 kevra_setup_link_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_link_VZ111");
    // Their NVM holds no flow-control default to fall back on.
    if (Vz111LinkIsType(hw, kevra_VZ113, kevra_VZ115) && hw->fc.requested_mode == kevra_fc_default) {
        hw->fc.requested_mode = kevra_fc_full;
    }
    return kevra_setup_link_generic(hw);
}

INT32 kevra_setup_copper_link_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_VZ111");
    // Speed and duplex are left to negotiation, so both force bits go off while the MAC is told to
    // bring the link up.
    KevraUpdateReg(hw, kLinkCtrl, kLinkCtrlForceSpeed | kLinkCtrlForceDuplex, kLinkCtrlSetLinkUp);
    INT32 status = KEVRA_SUCCESS;
    switch (hw->phy.type) {
        case kevra_phy_m88:
        case kevra_phy_wy:
            status = kevra_copper_link_setup_m88(hw);
            break;
        case kevra_phy_ydk_2:
            status = kevra_copper_link_setup_ydk(hw);
            break;
        // A PHY type without a set-up routine ends here, as does kevra_phy_none.
        default:
            return KEVRA_ERR_PHY;
    }
    if (status != KEVRA_SUCCESS) return status;
    // Reached once the PHY has its own settings; the generic part then starts the link with them
    // in place.
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_setup_fiber_serdes_link_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_fiber_serdes_link_VZ111");
    // VZ111 and VZ112 need this SerDes setting before the generic set-up starts the link.
    if (Vz111LinkIsEarly(hw)) kevra_write_reg(hw, kLinkSerdesCtl, kLinkSerdesCtlValue);
    return kevra_setup_fiber_serdes_link_generic(hw);
}

INT32 kevra_check_for_serdes_link_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_serdes_link_VZ111";
    KevraTraceEntry(kName);
    // Control and status are sampled once, so the decisions of this poll rest on one picture. RXCW
    // is read twice 10 microseconds apart and the first value dropped, so that the second shows
    // the present line.
    const UINT32 ctrl = kevra_read_reg(hw, kLinkCtrl);
    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    (void)kevra_read_reg(hw, kLinkRxcw);
    ToviDelayMicroseconds(kLinkRxcwSettleUs);
    UINT32 rxcw = kevra_read_reg(hw, kLinkRxcw);

    // Without synchronisation nothing else in RXCW can be relied on, so the link is declared down
    // whatever the state was.
    if ((rxcw & kLinkRxcwSynced) == 0) {
        Vz111LinkSetState(hw, kevra_serdes_link_down, FALSE, "%s: ANYSTATE  -> DOWN\n", kName);
        return KEVRA_SUCCESS;
    }
    if ((rxcw & kLinkRxcwInvalid) == 0) return Vz111LinkCleanSymbols(hw, ctrl, status, rxcw, kName);

    // Invalid symbols: give the line a moment before deciding between a lost link and renegotiation.
    for (UINT32 read = 0; read < kLinkInvalidSymbolReads; ++read) {
        // Five reads 10 microseconds apart watch the line for about 50 microseconds.
        ToviDelayMicroseconds(kLinkRxcwSettleUs);
        rxcw = kevra_read_reg(hw, kLinkRxcw);
        const bool syncedWithWords =
            (rxcw & (kLinkRxcwConfig | kLinkRxcwSynced)) == (kLinkRxcwConfig | kLinkRxcwSynced);
        // One bad read is enough to give up. Invalid symbols are tolerated only while the partner
        // is both synchronised and sending configuration words.
        if (!syncedWithWords && (rxcw & kLinkRxcwInvalid) != 0) {
            Vz111LinkSetState(hw, kevra_serdes_link_down, FALSE, "%s: ANYSTATE  -> DOWN\n", kName);
            return KEVRA_SUCCESS;
        }
    }
    // The line held through the five reads, so the partner is there and negotiation is tried
    // again.
    KevraUpdateReg(hw, kLinkTxcw, 0, kLinkTxcwAutoneg);
    Vz111LinkSetState(hw, kevra_serdes_link_autoneg_progress, FALSE, "%s: ANYSTATE  -> AN_PROG\n", kName);
    return KEVRA_SUCCESS;
}

// ---- counters, VLAN filter, LED -------------------------------------------------------------------------------

void kevra_clear_hw_cntrs_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_VZ111");
    // The full length of the counter list is passed, so the family-specific entries are cleared
    // along with the common ones.
    KevraClearFamilyCounters(hw, KEVRA_FAMILY_COUNTERS.size());
}

void kevra_clear_vfta_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_vfta_VZ111");
    // One past the last index, so it matches no entry and the whole table is cleared unless a VLAN
    // is to be kept.
    UINT32 keptEntry = KEVRA_VFTA_DWORDS;
    UINT32 keptBit = 0;
    // The management firmware's VLAN stays in the filter.
    const UINT16 vlan = hw->mng_cookie.vlan_id;
    if (Vz111LinkIsType(hw, kevra_VZ113, kevra_VZ115) && vlan != 0) {
        // The upper bits of the VLAN number pick the entry and the low five the bit: VLAN 100 is
        // entry 3, bit 4, value 0x10. The other bits of that entry are cleared.
        keptEntry = (vlan >> 5) & (KEVRA_VFTA_DWORDS - 1);
        keptBit = 1u << (vlan & 0x1F);
    }
    for (UINT32 entry = 0; entry < KEVRA_VFTA_DWORDS; ++entry) {
        kevra_write_reg(hw, KevraVfta(entry), entry == keptEntry ? keptBit : 0);
        // Flushed entry by entry, so the writes reach the controller one at a time.
        kevra_write_flush(hw);
    }
}

INT32 kevra_led_on_VZ114(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_VZ114");
    // Works on a copy; the stored mode stays without the inversion for the next call, when the
    // link may be up.
    UINT32 ledctl = hw->mac.ledctl_mode2;
    // Without link an "on" LED would stay dark: invert it.
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kLinkStatusLinkUp) == 0) {
        for (UINT32 field = 0; field < kLinkLedFields; ++field) {
            const UINT32 shift = field * kLinkLedFieldBits;
            // Fields in another mode are left alone. For field 1 the shift is 8, so 0x0E00 becomes
            // 0x4E00.
            if (((ledctl >> shift) & kLinkLedModeMask) == kLinkLedModeOn) ledctl |= kLinkLedInvert << shift;
        }
    }
    kevra_write_reg(hw, kLinkLedctl, ledctl);
    return KEVRA_SUCCESS;
}

// ---- PHY ----------------------------------------------------------------------------------------------------

namespace {

struct Vz111LinkPhyRow {
    kevra_mac_type first;
    kevra_mac_type last;
    std::array<UINT32, 2> ids;  // the identifiers the type may carry (0 unused)
};

// A type has to fall in a row's range and carry one of that row's identifiers, so a known PHY on
// the wrong controller is refused.
constexpr std::array<Vz111LinkPhyRow, 3> kLinkExpectedPhys = {{
    {kevra_VZ111, kevra_VZ112, {PHYID_YDK2, 0}},
    {kevra_VZ113, kevra_VZ113, {PHYID_M88_5, 0}},
    {kevra_VZ114, kevra_VZ115, {PHYID_WY_2, PHYID_M88_6}},
}};

bool Vz111LinkPhyExpected(const kevra_hw* hw) {
    const UINT32 id = hw->phy.id;
    return std::ranges::any_of(kLinkExpectedPhys, [hw, id](const Vz111LinkPhyRow& row) {
        // An identifier of 0 is ruled out on its own, as it would otherwise match the filler in
        // the one-identifier rows.
        return Vz111LinkIsType(hw, row.first, row.last) && id != 0 && std::ranges::find(row.ids, id) != row.ids.end();
    });
}

// Shared by VZ113, VZ114 and VZ115, including those with the WY PHY. Register access is not part
// of it and has to be installed separately.
void Vz111LinkM88Operations(kevra_phy_operations& ops) {
    ops.get_cfg_done = kevra_get_cfg_done_generic;
    ops.get_info = kevra_get_phy_info_m88;
    ops.check_polarity = kevra_check_polarity_m88;
    ops.commit = kevra_phy_sw_reset_generic;
    ops.force_speed_duplex = kevra_phy_force_speed_duplex_m88;
    ops.get_cable_length = kevra_get_cable_length_m88;
}

// Registers 2 and 3; register 3's low four bits are the revision, not part of the identifier.
INT32 Vz111LinkReadPhyId(kevra_hw* hw) {
    UINT16 high = 0;
    INT32 status = hw->phy.ops.read_reg(hw, kLinkPhyIdHigh, &high);
    if (status != KEVRA_SUCCESS) return status;
    // A short pause between the two identifier reads.
    ToviDelayMicroseconds(kLinkPhyIdReadGapUs);
    UINT16 low = 0;
    status = hw->phy.ops.read_reg(hw, kLinkPhyIdLow, &low);
    if (status != KEVRA_SUCCESS) return status;
    // High 0x1234 and low 0x5678 give identifier 0x12345670 and revision 8. With the revision left
    // in, the comparison with the expected identifiers would fail.
    hw->phy.id = UINT32{high} << 16 | (low & kLinkPhyIdLowMask);
    hw->phy.revision = low & kLinkPhyRevisionMask;
    return KEVRA_SUCCESS;
}

}  // namespace

INT32 kevra_init_phy_params_VZ111(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_params_VZ111";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    // Fibre and SerDes ports leave without PHY operations being installed here, which is why
    // several routines below test for a null pointer first.
    if (phy.media_type != kevra_media_type_copper) {
        phy.type = kevra_phy_none;
        return KEVRA_SUCCESS;
    }
    phy.addr = kLinkPhyAddress;
    phy.autoneg_mask = kLinkAutonegMask;
    phy.reset_delay_us = kLinkResetDelayUs;
    ops.check_reset_block = kevra_check_reset_block_generic;
    ops.reset = kevra_phy_hw_reset_generic;
    // These are defaults for the family; the VZ114 and VZ115 case replaces both low-power routines
    // further down.
    ops.set_d0_lplu_state = kevra_set_d0_lplu_state_VZ111;
    ops.set_d3_lplu_state = kevra_set_d3_lplu_state_generic;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_VZ111;

    INT32 status = KEVRA_SUCCESS;
    switch (hw->mac.type) {
        case kevra_VZ113:
            phy.type = kevra_phy_m88;
            Vz111LinkM88Operations(ops);
            ops.read_reg = kevra_read_phy_reg_m88;
            ops.write_reg = kevra_write_phy_reg_m88;
            ops.acquire = kevra_get_hw_semaphore_VZ111;
            ops.release = kevra_put_hw_semaphore_VZ111;
            // Needs the register access and semaphore operations installed just above.
            status = kevra_get_phy_id(hw);
            break;
        case kevra_VZ114:
        case kevra_VZ115: {
            // The flag comes from the MAC set-up, so that has to have run before this. It decides
            // the PHY type and the register access routines; the semaphore is the same either way.
            const bool fpga = hw->mac.is_fpga != FALSE;
            phy.type = fpga ? kevra_phy_m88 : kevra_phy_wy;
            Vz111LinkM88Operations(ops);
            ops.read_reg = fpga ? kevra_read_phy_reg_m88 : kevra_read_phy_reg_wy2;
            ops.write_reg = fpga ? kevra_write_phy_reg_m88 : kevra_write_phy_reg_wy2;
            ops.acquire = kevra_get_hw_semaphore_VZ114;
            ops.release = kevra_put_hw_semaphore_VZ114;
            ops.set_d0_lplu_state = kevra_set_d0_lplu_state_VZ114;
            ops.set_d3_lplu_state = kevra_set_d3_lplu_state_VZ114;
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "Shared code requesting mutex init, we ignore");
            // Reads through ops.read_reg, which has to be in place by now.
            status = Vz111LinkReadPhyId(hw);
            break;
        }
        case kevra_VZ111:
        case kevra_VZ112:
            phy.type = kevra_phy_ydk_2;
            ops.get_cfg_done = kevra_get_cfg_done_VZ111;
            ops.get_info = kevra_get_phy_info_ydk;
            ops.check_polarity = kevra_check_polarity_ydk;
            ops.force_speed_duplex = kevra_phy_force_speed_duplex_ydk;
            ops.get_cable_length = kevra_get_cable_length_ydk_2;
            ops.read_reg = kevra_read_phy_reg_ydk;
            ops.write_reg = kevra_write_phy_reg_ydk;
            ops.acquire = kevra_get_hw_semaphore_VZ111;
            ops.release = kevra_put_hw_semaphore_VZ111;
            // The PHY is built in: its identifier is known.
            phy.id = PHYID_YDK2;
            break;
        default:
            return KEVRA_ERR_PHY;
    }
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: Error getting PHY ID\n", kName);
        return status;
    }
    // Also runs for the built-in PHY, whose fixed identifier passes by the first row of the table.
    if (!Vz111LinkPhyExpected(hw)) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY ID unknown: type = 0x%08x\n", kName, phy.id);
        return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_set_d0_lplu_state_VZ111(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_VZ111");
    kevra_phy_info& phy = hw->phy;
    // No PHY access means nothing to change, and that counts as success.
    if (phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    if (active) {
        // If this fails SmartSpeed is left alone, so the two settings do not end up half changed.
        const INT32 status = Vz111LinkChangePhy(hw, kLinkPhyPowerManage, kLinkPhyD0Lplu, 0);
        if (status != KEVRA_SUCCESS) return status;
        // SmartSpeed would undo the low-power link-up.
        return Vz111LinkChangePhy(hw, kLinkPhyPortConfig, 0, kLinkPhySmartSpeed);
    }
    UINT16 power = 0;
    // A failed read must stop the routine, or the write below would store a value built from
    // nothing.
    const INT32 status = phy.ops.read_reg(hw, kLinkPhyPowerManage, &power);
    if (status != KEVRA_SUCCESS) return status;
    (void)phy.ops.write_reg(hw, kLinkPhyPowerManage, static_cast<UINT16>(power & ~kLinkPhyD0Lplu));
    // Activation had switched SmartSpeed off; here it returns to what the configuration asks for.
    // With the default setting the PHY's bit stays as it is.
    switch (phy.smart_speed) {
        case kevra_smart_speed_on:
            return Vz111LinkChangePhy(hw, kLinkPhyPortConfig, kLinkPhySmartSpeed, 0);
        case kevra_smart_speed_off:
            return Vz111LinkChangePhy(hw, kLinkPhyPortConfig, 0, kLinkPhySmartSpeed);
        default:
            return KEVRA_SUCCESS;
    }
}

INT32 kevra_set_d0_lplu_state_VZ114(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_VZ114");
    // The same bit moves between the clear and the set argument, so one call covers both
    // directions. VZ114 and VZ115 keep it in a MAC register, and no PHY access is needed.
    KevraUpdateReg(hw, kLinkPhyPowerMgmt, active ? 0 : kLinkPmD0Lplu, active ? kLinkPmD0Lplu : 0);
    return KEVRA_SUCCESS;
}

INT32 kevra_set_d3_lplu_state_VZ114(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d3_lplu_state_VZ114");
    // Switching off is unconditional, while switching on depends on the advertisement. With one
    // that is not listed the bit stays as it was and the routine still reports success.
    if (!active) {
        KevraUpdateReg(hw, kLinkPhyPowerMgmt, kLinkPmD3Lplu, 0);
    } else if (std::ranges::find(kLinkD3LpluAdvertisements, hw->phy.autoneg_advertised) !=
               kLinkD3LpluAdvertisements.end()) {
        KevraUpdateReg(hw, kLinkPhyPowerMgmt, 0, kLinkPmD3Lplu);
    }
    return KEVRA_SUCCESS;
}

void kevra_power_down_phy_copper_VZ111(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_VZ111");
    // Without the reset-block query there is no way to tell whether firmware protects the PHY, so
    // it stays powered.
    if (hw->phy.ops.check_reset_block == nullptr) return;
    // The management firmware may still be talking through the PHY.
    if (hw->mac.ops.check_mng_mode != nullptr && hw->mac.ops.check_mng_mode(hw)) return;
    // The last check before the power goes off: a PHY blocked against reset is not powered down
    // either.
    if (hw->phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) return;
    kevra_power_down_phy_copper(hw);
}

BOOLEAN kevra_check_phy_VZ114(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_phy_VZ114");
    if (hw->phy.ops.read_reg == nullptr) return FALSE;
    UINT16 value = 0;
    // The receive error counter has to stand at its 16-bit maximum before the second counter is
    // looked at. A failed read counts as "not detected".
    if (hw->phy.ops.read_reg(hw, kLinkPhyReceiveErrors, &value) != KEVRA_SUCCESS || value != 0xFFFF) return FALSE;
    if (hw->phy.ops.read_reg(hw, kLinkPhyIdleErrors, &value) != KEVRA_SUCCESS) return FALSE;
    // The idle error count sits in the low byte, so the upper byte is masked off and 0xFF is its
    // maximum. TRUE therefore means that both counters are full.
    return (value & 0xFF) == 0xFF ? TRUE : FALSE;
}
