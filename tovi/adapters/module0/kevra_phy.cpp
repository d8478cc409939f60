/*
 * Reaches the registers of the PHY behind the MAC and builds the copper link on them:
 * identification, negotiation or forced modes, cable and polarity information, resets and power.
 * The access routines form families that differ in how an offset names a page, and most of them
 * end in one MDIC transaction in MdicAccess. Routines above that level go through the slots in
 * hw->phy.ops, so they run over whichever family is installed. hw->phy.addr is shared state: paged
 * accesses set it, and the next transaction uses what was left there. Unlocked routines take the
 * semaphore through ops.acquire, while locked ones expect the caller to hold it.
 */
#include "tovi/adapters/module0/kevra_phy.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kMdic = 0x0020;
constexpr UINT32 kMphyControl = 0x0024;
constexpr UINT32 kJaltor = 0x0034;
constexpr UINT32 kMphyData = 0x0E10;
constexpr UINT32 kPhyControl = 0x0F10;
constexpr UINT32 kI2ccmd = 0x1028;

// MDIC carries a whole transaction in one register: data in bits 0-15, the PHY register in bits
// 16-20, the PHY address from bit 21, and above them the opcode, ready and error bits.
constexpr UINT32 kMdicWrite = 0x04000000;
constexpr UINT32 kMdicRead = 0x08000000;
constexpr UINT32 kMdicReady = 0x10000000;
constexpr UINT32 kMdicError = 0x40000000;
// 1920 polls spaced 50 microseconds apart give a transaction about 96 ms before it counts as not
// completed.
constexpr UINT32 kMdicPolls = 1920;
constexpr UINT32 kMdicPollUs = 50;
// Both fields are five bits wide in the command, hence 31 for the register and for the address.
constexpr UINT32 kMdicLastRegister = 31;
constexpr UINT32 kMdicLastAddress = 31;

// In I2CCMD the register offset starts at bit 16 and the PHY address takes bits 24-26, directly
// below this opcode bit. There is no opcode for writing: a command without this bit is a write.
constexpr UINT32 kI2cRead = 0x08000000;
constexpr UINT32 kI2cReady = 0x20000000;
constexpr UINT32 kI2cError = 0x80000000;
// Together with the 50 microsecond interval this allows about 10 ms.
constexpr UINT32 kI2cPolls = 200;
constexpr UINT32 kI2cPollUs = 50;
constexpr UINT32 kI2cLastAddress = 7;
constexpr UINT32 kI2cLastRegister = 255;
// Offsets up to 511 need nine bits, so an SFP access uses bits 16-24 of I2CCMD and also covers the
// lowest bit of what the other accesses use as the PHY address.
constexpr UINT16 kSfpLastOffset = 511;

constexpr UINT32 kJaltorReadEnable = 0x00200000;

constexpr UINT32 kMphyBusy = 0x00010000;
constexpr UINT32 kMphyEnable = 0x40000000;
constexpr UINT32 kMphyDisabled = 0x80000000;

constexpr UINT32 kPhyControlGigDisable = 0x40;

// Registers 0-15 are the same on every page.
constexpr UINT32 kLastUnpagedRegister = 15;
// The two page registers take different forms: register 31 gets the page already shifted left by
// 5, register 22 gets the bare page number. Mixing them up selects another page without an error.
constexpr UINT32 kYdkPageSelect = 31;
constexpr UINT32 kPageSelect = 22;
constexpr UINT32 kPortControlPage = 769;
constexpr UINT32 kWakeupPage = 800;
constexpr UINT32 kFirstQkPhyPage = 768;
constexpr UINT32 kPortControlRegister = 17;
// While page 800 is open this bit is set in the port control register and the two host bits below
// are cleared; the value from before is put back afterwards.
constexpr UINT16 kWakeupAccessEnable = 0x0004;
constexpr UINT16 kWakeupHostBits = 0x0030;
constexpr UINT32 kWakeupAddressOpcode = 17;
constexpr UINT32 kWakeupDataOpcode = 18;
constexpr UINT16 kPowerDown = 0x0800;
constexpr UINT32 kQkPowerDownDebugOffset = 0x43;
constexpr UINT16 kQkPowerDownDebugValue = 0x7EFF;

// Compared for equality, so an entry needs its low four bits clear: kevra_get_phy_id moves those
// bits into the revision before the lookup.
constexpr std::array<std::pair<UINT32, kevra_phy_type>, 30> kPhyKinds = {{
    {PHYID_M88_1, kevra_phy_m88},     {PHYID_M88_2, kevra_phy_m88},
    {PHYID_M88_3, kevra_phy_m88},     {PHYID_M88_4, kevra_phy_m88},
    {PHYID_M88_5, kevra_phy_m88},     {PHYID_M88_6, kevra_phy_m88},
    {PHYID_M88_7, kevra_phy_m88},     {PHYID_M88_8, kevra_phy_m88},
    {PHYID_M88_9, kevra_phy_m88},     {PHYID_VZ126_INTERNAL, kevra_phy_vz126},
    {PHYID_VZ139, kevra_phy_vz139},   {PHYID_WY_1, kevra_phy_wy},
    {PHYID_WY_2, kevra_phy_wy},       {PHYID_OXU_1, kevra_phy_oxu},
    {PHYID_OXU_2, kevra_phy_oxu},     {PHYID_OXU_3, kevra_phy_oxu},
    {PHYID_OXU_4, kevra_phy_oxu},     {PHYID_VZ134_1, kevra_phy_VZ134},
    {PHYID_VZ134_2, kevra_phy_VZ134}, {PHYID_VZ134_3, kevra_phy_VZ134},
    {PHYID_VZ134_4, kevra_phy_VZ134}, {PHYID_VZ133_1, kevra_phy_VZ133},
    {PHYID_VZ133_2, kevra_phy_VZ133}, {PHYID_VZ133_3, kevra_phy_VZ133},
    {PHYID_VZ133_4, kevra_phy_VZ133}, {PHYID_VZ135, kevra_phy_VZ135},
    {PHYID_VZ131, kevra_phy_vz131},   {PHYID_VZ123_INTERNAL, kevra_phy_VZ123},
    {PHYID_YDK2, kevra_phy_ydk_2},    {PHYID_YDK3, kevra_phy_ydk_3},
}};

// The two bytes travel in the opposite order on the I2C path: 0x1234 becomes 0x3412. Bits above 15
// are ignored, so a whole I2CCMD value can be passed in.
constexpr UINT16 SwapBytes(UINT32 value) {
    return static_cast<UINT16>(((value & 0x00FF) << 8) | ((value >> 8) & 0x00FF));
}

// The register a qk or wake-up offset names: bits 5-15 of it ride in bits 21-31 of the offset.
constexpr UINT16 WideRegister(UINT32 offset) {
    // Offset 0x00206411 gives 0x11 from its low bits and 0x20 from bit 21, together register 0x31.
    // Its page is still 800, because the callers cut offset >> 5 to 16 bits and bit 21 drops out.
    return static_cast<UINT16>((offset & 0x1F) | ((offset >> 16) & ~0x1Fu));
}

// The PHY semaphore around one access; an empty acquire slot means no semaphore.
class PhySemaphore {
public:
    // hw_ is non-null exactly while the semaphore is held. If none is to be taken, or there is no
    // acquire slot, it stays null and the status is success.
    PhySemaphore(kevra_hw* hw, bool take) : hw_(take && hw->phy.ops.acquire != nullptr ? hw : nullptr) {
        if (hw_ != nullptr) status_ = hw_->phy.ops.acquire(hw_);
        // A failed acquire leaves nothing to give back, so the destructor must find null here.
        if (status_ != KEVRA_SUCCESS) hw_ = nullptr;
    }
    // Runs on every return of the enclosing routine, so the early error returns of the access
    // functions need no release of their own.
    ~PhySemaphore() {
        if (hw_ != nullptr && hw_->phy.ops.release != nullptr) hw_->phy.ops.release(hw_);
    }
    // A copy would release the semaphore a second time.
    PhySemaphore(const PhySemaphore&) = delete;
    PhySemaphore& operator=(const PhySemaphore&) = delete;
    // Has to be checked before the first access, since the constructor has no other way to report
    // a failed acquire.
    INT32 Status() const { return status_; }

private:
    kevra_hw* hw_;
    INT32 status_ = KEVRA_SUCCESS;
};

// One complete MDIC transaction: check the ranges, write the command, poll for ready, then check
// the answer. It takes no semaphore, which is the caller's task. *data is set only by a read that
// succeeded in full, and for a write it is only read.
INT32 MdicAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool write) {
    const char* const routine = write ? "kevra_write_phy_reg_mdic" : "kevra_read_phy_reg_mdic";
    KevraTraceEntry(routine);
    // A wider value would spill into the address field or the opcodes.
    if (offset > kMdicLastRegister || hw->phy.addr > kMdicLastAddress) {
        // The offset is reported first when both values are out of range.
        const UINT32 wrong = offset > kMdicLastRegister ? offset : hw->phy.addr;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY Address %d is out of range\n", routine,
                             static_cast<int>(wrong));
        return KEVRA_ERR_PARAM;
    }
    // Reading register 2 at address 1 gives 0x00200000 | 0x00020000 | 0x08000000 = 0x08220000. A
    // write puts its 16 data bits into the same word, so one register write starts either kind.
    const UINT32 command = hw->phy.addr << 21 | offset << 16 | (write ? kMdicWrite | *data : kMdicRead);
    kevra_write_reg(hw, kMdic, command);
    // Revisions 0 to 2 of this PHY get 10 ms before the first poll.
    if (hw->phy.type == kevra_phy_VZ133 && hw->revision_id <= 2) ToviDelayMilliseconds(10);

    UINT32 mdic = 0;
    for (UINT32 poll = 0; poll < kMdicPolls; ++poll) {
        // The wait comes before the read, so the command has at least 50 microseconds before its
        // state is looked at.
        ToviDelayMicroseconds(kMdicPollUs);
        mdic = kevra_read_reg(hw, kMdic);
        if ((mdic & kMdicReady) != 0) break;
    }
    // The loop ends both on ready and when the polls run out; the ready bit of the last value
    // tells the two apart.
    if ((mdic & kMdicReady) == 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                             write ? "%s: MDI Write did not complete\n" : "%s: MDI Read did not complete\n", routine);
        return KEVRA_ERR_PHY;
    }
    if ((mdic & kMdicError) != 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: MDI Error\n", routine);
        return KEVRA_ERR_PHY;
    }
    // The device hands back the register number it served. An answer for another register is
    // treated as a failure, so its data do not reach the caller.
    const UINT32 answered = (mdic >> 16) & 0x1F;
    if (answered != offset) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                             write ? "%s: MDI Write offset error - requested %d, returned %d\n"
                                   : "%s: MDI Read offset error - requested %d, returned %d\n",
                             routine, static_cast<int>(offset), static_cast<int>(answered));
        return KEVRA_ERR_PHY;
    }
    if (!write) *data = static_cast<UINT16>(mdic);
    // This MAC gets a pause after each successful transaction, which spaces out the page select
    // and the access that follows it.
    if (hw->mac.type == kevra_vqt2lan) ToviDelayMicroseconds(100);
    return KEVRA_SUCCESS;
}

// Lets the paged routines handle both directions with one call. The pointer is needed for reads; a
// write passes the value on and leaves *data alone.
INT32 Mdic(kevra_hw* hw, UINT32 offset, UINT16* data, bool read) {
    return read ? kevra_read_phy_reg_mdic(hw, offset, data) : kevra_write_phy_reg_mdic(hw, offset, *data);
}

// Polls I2CCMD for its ready bit; the last value read, 0 when none was.
UINT32 PollI2c(kevra_hw* hw) {
    UINT32 i2ccmd = 0;
    for (UINT32 poll = 0; poll < kI2cPolls; ++poll) {
        ToviDelayMicroseconds(kI2cPollUs);
        i2ccmd = kevra_read_reg(hw, kI2ccmd);
        if ((i2ccmd & kI2cReady) != 0) break;
    }
    // Comes back even when ready never showed up; I2cOutcome turns that case into an error.
    return i2ccmd;
}

// Judges the last value polled. The error bit is looked at only when ready is set, so a time-out
// is always reported as not completed.
INT32 I2cOutcome(const char* routine, UINT32 i2ccmd, bool write) {
    if ((i2ccmd & kI2cReady) == 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                             write ? "%s: I2CCMD Write did not complete\n" : "%s: I2CCMD Read did not complete\n",
                             routine);
        return KEVRA_ERR_PHY;
    }
    if ((i2ccmd & kI2cError) != 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: I2CCMD Error bit set\n", routine);
        return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

// 511 is the last offset accepted; 512 prints the message and the caller returns before touching
// I2CCMD.
bool SfpOffsetValid(const char* routine, UINT16 offset) {
    if (offset <= kSfpLastOffset) return true;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: I2CCMD command address exceeds upper limit\n", routine);
    return false;
}

// Without an acquire slot an unlocked call reports success, does no access and leaves *data as it
// was. A locked call goes ahead regardless of the slot, as its caller already holds the semaphore.
INT32 JaltorAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked) {
    KevraTraceEntry(read ? "__kevra_read_jltr_reg" : "__kevra_write_jltr_reg");
    if (!locked && hw->phy.ops.acquire == nullptr) return KEVRA_SUCCESS;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    // The offset is cut to five bits and sits in bits 16-20. A read sends the enable bit where a
    // write sends its data, then takes the result from the same register.
    kevra_write_reg(hw, kJaltor, (offset & 0x1F) << 16 | (read ? kJaltorReadEnable : *data));
    // Gets the command to the device before the delay starts; otherwise the 2 microseconds could
    // pass while the write is still on its way.
    kevra_write_flush(hw);
    ToviDelayMicroseconds(2);
    if (read) *data = static_cast<UINT16>(kevra_read_reg(hw, kJaltor));
    return KEVRA_SUCCESS;
}

// An access takes an address step through the control register and a data step through the data
// register. The PHY must be ready before each of them, and one that stays busy ends the routine
// with KEVRA_ERR_PHY.
INT32 MphyAccess(kevra_hw* hw, UINT32 address, UINT32* data, bool read) {
    KevraTraceEntry(read ? "kevra_read_phy_reg_mphy" : "kevra_write_phy_reg_mphy");
    if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
    UINT32 control = kevra_read_reg(hw, kMphyControl);
    bool enabledHere = false;
    // Access that is switched off has to be enabled first. The changed control value is kept, so
    // the address step below does not lose the enable bit.
    if ((control & kMphyDisabled) != 0) {
        if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
        control |= kMphyEnable;
        kevra_write_reg(hw, kMphyControl, control);
        // Remembered because only then is one more ready check made before the closing write.
        enabledHere = true;
    }
    if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
    // The value read back still holds the previous address.
    kevra_write_reg(hw, kMphyControl, (control & ~0xFFFFu) | (address & 0xFFFF));
    if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
    if (read) {
        *data = kevra_read_reg(hw, kMphyData);
    } else {
        kevra_write_reg(hw, kMphyData, *data);
    }
    if (enabledHere && !kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
    // Leaves access disabled after every success, also when it was already enabled on entry, and
    // clears the address bits at the same time.
    kevra_write_reg(hw, kMphyControl, kMphyDisabled);
    return KEVRA_SUCCESS;
}

// Serves the ydk and the m88 family; paged is false for m88, which never selects a page here. An
// unlocked call without an acquire slot returns success and leaves *data as it was.
INT32 YdkAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked, bool paged) {
    if (!locked && hw->phy.ops.acquire == nullptr) return KEVRA_SUCCESS;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    if (paged && offset > kLastUnpagedRegister) {
        // The offset is written whole, not only its page part. For 0x11B1 register 31 gets 0x11B1
        // and the access then goes to register 0x11. Offsets up to 15 skip this step and save a
        // transaction.
        const INT32 status = kevra_write_phy_reg_mdic(hw, kYdkPageSelect, static_cast<UINT16>(offset));
        if (status != KEVRA_SUCCESS) return status;
    }
    return Mdic(hw, offset & 0x1F, data, read);
}

// The page is in the upper half of the offset and the register in the lower: 0x00070015 is page 7,
// register 21. The page is written on every access, page 0 included, so none depends on the page
// left by an earlier one.
INT32 Vz143Access(kevra_hw* hw, UINT32 offset, UINT16* data, bool read) {
    const PhySemaphore semaphore(hw, true);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    const INT32 status = kevra_write_phy_reg_mdic(hw, kPageSelect, static_cast<UINT16>(offset >> 16));
    if (status != KEVRA_SUCCESS) return status;
    // The lower half is passed uncut, so a register above 31 is refused by MdicAccess and does not
    // wrap to another one.
    return Mdic(hw, offset & 0xFFFF, data, read);
}

// The second variant keeps address 1 and selects every page through register 22.
INT32 WyAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool second) {
    const PhySemaphore semaphore(hw, true);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    const UINT32 page = second ? static_cast<UINT16>(offset >> 5) : offset >> 5;
    // Page 800 cannot be selected and read like the others. The wake-up routine does its own page
    // changes, under the semaphore taken above, and false asks it to open and close the page
    // itself.
    if (page == kWakeupPage) return kevra_access_phy_wakeup_reg_wy(hw, offset, data, read, false);
    // The address follows from the page and stays in hw->phy.addr after the access.
    hw->phy.addr = second ? 1 : kevra_get_phy_addr_for_wy_page(page, offset);
    if (offset > kLastUnpagedRegister) {
        // Which page register applies depends on the address just chosen: at address 1 the first
        // variant writes page << 5 to register 31, so page 769 is written as 0x6020. In the other
        // cases register 22 gets the bare page.
        const INT32 status = hw->phy.addr == 1 && !second
                                 ? kevra_write_phy_reg_mdic(hw, kYdkPageSelect, static_cast<UINT16>(page << 5))
                                 : kevra_write_phy_reg_mdic(hw, kPageSelect, static_cast<UINT16>(page));
        if (status != KEVRA_SUCCESS) return status;
    }
    return Mdic(hw, offset & 0x1F, data, read);
}

// locked says that the caller holds the semaphore, pageSet that it has already selected the page
// or opened page 800. Page 800 goes to the wake-up routine, pages 1 to 767 go through the debug
// port pair, and only page 0 and the pages from 768 on use a plain paged access.
INT32 QkAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked, bool pageSet) {
    const char* const routine = read ? "__kevra_read_phy_reg_qk" : "__kevra_write_phy_reg_qk";
    KevraTraceEntry(routine);
    UINT16 page = static_cast<UINT16>(offset >> 5);
    // Kept in a local because kevra_set_page_ydk overwrites hw->phy.addr further down.
    const UINT32 phyAddr = kevra_get_phy_addr_for_qk_page(page);
    hw->phy.addr = phyAddr;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    if (page == kWakeupPage) return kevra_access_phy_wakeup_reg_wy(hw, offset, data, read, pageSet);
    if (page > 0 && page < kFirstQkPhyPage) return kevra_access_phy_debug_regs_qk(hw, offset, data, read);

    const UINT16 reg = WideRegister(offset);
    if (!pageSet) {
        // Page 768 is page 0 of address 1. The address was taken from the original number above,
        // so an offset such as 0x6011 now selects page 0 and reads register 17 at address 1.
        if (page == kFirstQkPhyPage) page = 0;
        // A power-down write on these parts needs the debug register set first.
        if (!read && hw->phy.type == kevra_phy_VZ134 && hw->phy.revision != 0 && hw->phy.addr == 2 &&
            (reg & 0x1F) == 0 && (*data & kPowerDown) != 0) {
            UINT16 value = kQkPowerDownDebugValue;
            const INT32 status = kevra_access_phy_debug_regs_qk(hw, kQkPowerDownDebugOffset, &value, false);
            if (status != KEVRA_SUCCESS) return status;
        }
        // reg includes the bits from the upper part of the offset, so a register whose low five
        // bits are small still gets its page selected when one of those bits is set.
        if (reg > kLastUnpagedRegister) {
            const INT32 status = kevra_set_page_ydk(hw, static_cast<UINT16>(page << 5));
            // Selecting the page leaves address 1 in hw. The access itself has to go to the
            // address that belongs to the page, which is 2 for page 0. The address is put back
            // before the status test, so it is right on the error path too.
            hw->phy.addr = phyAddr;
            if (status != KEVRA_SUCCESS) return status;
        }
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                         read ? "%s: reading PHY page %d (or 0x%x shifted) reg 0x%x\n"
                              : "%s: writing PHY page %d (or 0x%x shifted) reg 0x%x\n",
                         routine, static_cast<int>(page), static_cast<unsigned>(page << 5), static_cast<unsigned>(reg));
    return Mdic(hw, reg & 0x1F, data, read);
}

}  // namespace

// Gives the slots set here do-nothing routines, so a family only has to replace the ones it
// supports and callers need no null test for them. A call through the null routines of this file
// reports success without any access, so success alone does not prove that a family was installed.
void kevra_init_phy_ops_generic(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    ops.init_params = kevra_null_ops_generic;
    ops.acquire = kevra_null_ops_generic;
    ops.cfg_on_link_up = kevra_null_ops_generic;
    ops.check_polarity = kevra_null_ops_generic;
    ops.check_reset_block = kevra_null_ops_generic;
    ops.commit = kevra_null_ops_generic;
    ops.force_speed_duplex = kevra_null_ops_generic;
    ops.get_cfg_done = kevra_null_ops_generic;
    ops.get_cable_length = kevra_null_ops_generic;
    ops.get_info = kevra_null_ops_generic;
    ops.set_page = kevra_null_set_page;
    ops.read_reg = kevra_null_read_reg;
    ops.read_reg_locked = kevra_null_read_reg;
    ops.read_reg_page = kevra_null_read_reg;
    ops.release = kevra_null_phy_generic;
    ops.reset = kevra_null_ops_generic;
    ops.set_d0_lplu_state = kevra_null_lplu_state;
    ops.set_d3_lplu_state = kevra_null_lplu_state;
    ops.write_reg = kevra_null_write_reg;
    ops.write_reg_locked = kevra_null_write_reg;
    ops.write_reg_page = kevra_null_write_reg;
    ops.power_up = kevra_null_phy_generic;
    ops.power_down = kevra_null_phy_generic;
    ops.read_i2c_byte = kevra_read_i2c_byte_null;
    ops.write_i2c_byte = kevra_write_i2c_byte_null;
}

// The output is left alone, so a caller that goes on to use the value must preset it, as the
// routines below do with 0.
INT32 kevra_null_read_reg(kevra_hw*, UINT32, UINT16*) {
    KevraTraceEntry("kevra_null_read_reg");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_write_reg(kevra_hw*, UINT32, UINT16) {
    KevraTraceEntry("kevra_null_write_reg");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_set_page(kevra_hw*, UINT16) {
    KevraTraceEntry("kevra_null_set_page");
    return KEVRA_SUCCESS;
}

INT32 kevra_null_lplu_state(kevra_hw*, BOOLEAN) {
    KevraTraceEntry("kevra_null_lplu_state");
    return KEVRA_SUCCESS;
}

// Here too the output byte keeps what the caller put there.
INT32 kevra_read_i2c_byte_null(kevra_hw*, UINT8, UINT8, UINT8*) {
    KevraTraceEntry("kevra_read_i2c_byte_null");
    return KEVRA_SUCCESS;
}

INT32 kevra_write_i2c_byte_null(kevra_hw*, UINT8, UINT8, UINT8) {
    KevraTraceEntry("kevra_write_i2c_byte_null");
    return KEVRA_SUCCESS;
}

void kevra_null_phy_generic(kevra_hw*) {
    KevraTraceEntry("kevra_null_phy_generic");
}

// ---- identification ------------------------------------------------------------------------------

INT32 kevra_get_phy_id(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_phy_id");
    // Without a read slot the id and the revision keep their old values and the result is still
    // success.
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    // The second attempt is for a PHY that answered with all zeros or all ones. Whatever it
    // returns stands, so success does not mean a usable id; the lookup by id decides that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UINT16 value = 0;
        // Registers 2 and 3 are the standard identifier pair, with the upper half of the id in
        // register 2.
        INT32 status = hw->phy.ops.read_reg(hw, 2, &value);
        if (status != KEVRA_SUCCESS) return status;
        hw->phy.id = static_cast<UINT32>(value) << 16;
        ToviDelayMicroseconds(20);
        value = 0;
        status = hw->phy.ops.read_reg(hw, 3, &value);
        if (status != KEVRA_SUCCESS) return status;
        // Register 3 has the rest of the id in its upper twelve bits and the revision in its lower
        // four. Readings of 0x1234 and 0x5678 give id 0x12345670 and revision 8.
        hw->phy.id |= value & 0xFFF0u;
        hw->phy.revision = value & 0x000Fu;
        // A bus on which nothing answers reads as all ones, and with the revision bits masked out
        // that is 0xFFFFFFF0.
        if (hw->phy.id != 0 && hw->phy.id != 0xFFFFFFF0) break;
    }
    return KEVRA_SUCCESS;
}

// An id missing from the table gives kevra_phy_unknown, which is also the test the address scan
// relies on.
kevra_phy_type kevra_get_phy_type_from_id(UINT32 phy_id) {
    for (const auto& [id, type] : kPhyKinds) {
        if (id == phy_id) return type;
    }
    return kevra_phy_unknown;
}

INT32 kevra_determine_phy_address(kevra_hw* hw) {
    KevraTraceEntry("kevra_determine_phy_address");
    // The scan ignores the status of the reads and looks only at the id. An id from an earlier
    // probe would therefore match at once if the reads failed.
    hw->phy.id = 0;
    // Addresses 0 to 7 get ten tries each with 1 ms after every miss, so a bus without a known PHY
    // costs at least 80 ms. On success hw->phy keeps the id, the revision and the address the last
    // try used.
    for (UINT32 addr = 0; addr < 8; ++addr) {
        hw->phy.addr = addr;
        for (int tries = 0; tries < 10; ++tries) {
            (void)kevra_get_phy_id(hw);
            if (kevra_get_phy_type_from_id(hw->phy.id) != kevra_phy_unknown) return KEVRA_SUCCESS;
            ToviDelayMilliseconds(1);
        }
    }
    return KEVRA_ERR_PHY_TYPE;
}

// ---- access paths through MAC registers ----------------------------------------------------------

INT32 kevra_read_phy_reg_mdic(kevra_hw* hw, UINT32 offset, UINT16* data) {
    return MdicAccess(hw, offset, data, false);
}

INT32 kevra_write_phy_reg_mdic(kevra_hw* hw, UINT32 offset, UINT16 data) {
    return MdicAccess(hw, offset, &data, true);
}

INT32 kevra_read_phy_reg_i2c(kevra_hw* hw, UINT32 offset, UINT16* data) {
    constexpr char kName[] = "kevra_read_phy_reg_i2c";
    KevraTraceEntry(kName);
    // Address 0 is read as it is; a wider one would reach the opcode bits.
    if (hw->phy.addr > kI2cLastAddress) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY I2C Address %d is out of range.\n", kName,
                             static_cast<int>(hw->phy.addr));
        return KEVRA_ERR_CONFIG;
    }
    if (offset > kI2cLastRegister) return KEVRA_ERR_PARAM;
    // Address 2 and register 5 give 0x02000000 | 0x08000000 | 0x00050000 = 0x0A050000.
    kevra_write_reg(hw, kI2ccmd, hw->phy.addr << 24 | kI2cRead | offset << 16);
    const UINT32 i2ccmd = PollI2c(hw);
    const INT32 status = I2cOutcome(kName, i2ccmd, false);
    // Stored only after a complete and error-free transaction, so a failure leaves the caller's
    // value alone.
    if (status == KEVRA_SUCCESS) *data = SwapBytes(i2ccmd);
    return status;
}

INT32 kevra_write_phy_reg_i2c(kevra_hw* hw, UINT32 offset, UINT16 data) {
    constexpr char kName[] = "kevra_write_phy_reg_i2c";
    KevraTraceEntry(kName);
    // Stricter than the read, which accepts address 0. The check comes before I2CCMD is written,
    // so a refused call causes no bus traffic.
    if (hw->phy.addr == 0 || hw->phy.addr > kI2cLastAddress) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY I2C Address %d is out of range.\n", kName,
                             static_cast<int>(hw->phy.addr));
        return KEVRA_ERR_CONFIG;
    }
    if (offset > kI2cLastRegister) return KEVRA_ERR_PARAM;
    // The bytes are swapped on the way out just as they are on the way in, so a value written and
    // read back keeps its order.
    kevra_write_reg(hw, kI2ccmd, offset << 16 | hw->phy.addr << 24 | SwapBytes(data));
    return I2cOutcome(kName, PollI2c(hw), true);
}

INT32 kevra_read_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8* data) {
    constexpr char kName[] = "kevra_read_sfp_data_byte";
    KevraTraceEntry(kName);
    if (!SfpOffsetValid(kName, offset)) return KEVRA_ERR_PHY;
    // The address field is not filled in here: the nine bits of the offset are all the addressing
    // an SFP access has, and hw->phy.addr plays no part.
    kevra_write_reg(hw, kI2ccmd, static_cast<UINT32>(offset) << 16 | kI2cRead);
    const UINT32 i2ccmd = PollI2c(hw);
    const INT32 status = I2cOutcome(kName, i2ccmd, false);
    // The byte at the offset is the low one of the answer, so it is taken without a swap.
    if (status == KEVRA_SUCCESS) *data = static_cast<UINT8>(i2ccmd);
    return status;
}

INT32 kevra_write_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8 data) {
    constexpr char kName[] = "kevra_write_sfp_data_byte";
    KevraTraceEntry(kName);
    if (!SfpOffsetValid(kName, offset)) return KEVRA_ERR_PHY;
    const UINT32 address = static_cast<UINT32>(offset) << 16;
    // The byte cannot be written alone, so the sequence starts with a read at the same offset.
    kevra_write_reg(hw, kI2ccmd, address | kI2cRead);
    // Read the word holding the byte, then write it back with its low byte replaced.
    UINT32 i2ccmd = 0;
    // One loop serves the read and the write that follows it, and they share the 200 polls. The
    // read bit in the polled value tells which of the two has just finished.
    for (UINT32 poll = 0; poll < kI2cPolls; ++poll) {
        ToviDelayMicroseconds(kI2cPollUs);
        i2ccmd = kevra_read_reg(hw, kI2ccmd);
        if ((i2ccmd & kI2cReady) == 0) continue;
        // Ready without the read bit means that the write has completed, which ends the sequence.
        if ((i2ccmd & kI2cRead) == 0) break;
        // Keeps the high byte as read and replaces the low one: a word of 0xABCD with data 0x11
        // goes back as 0xAB11. The mask also drops the read bit, which turns the command into a
        // write.
        kevra_write_reg(hw, kI2ccmd, address | (i2ccmd & 0xFF00) | data);
    }
    return I2cOutcome(kName, i2ccmd, true);
}

// locked is true when the caller already holds the semaphore; false takes it for this one access.
// The generic and locked routines below differ only in this argument.
INT32 __kevra_read_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked) {
    return JaltorAccess(hw, offset, data, true, locked);
}

INT32 __kevra_write_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked) {
    return JaltorAccess(hw, offset, &data, false, locked);
}

INT32 kevra_read_jltr_reg_generic(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_jltr_reg_generic");
    return __kevra_read_jltr_reg(hw, offset, data, false);
}

INT32 kevra_write_jltr_reg_generic(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_jltr_reg_generic");
    return __kevra_write_jltr_reg(hw, offset, data, false);
}

INT32 kevra_read_jltr_reg_locked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_jltr_reg_locked");
    return __kevra_read_jltr_reg(hw, offset, data, true);
}

INT32 kevra_write_jltr_reg_locked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_jltr_reg_locked");
    return __kevra_write_jltr_reg(hw, offset, data, true);
}

// Looks twice, with 20 microseconds after each busy reading, so a busy PHY is reported after about
// 40. This is a short check and not a wait; the caller gives up on FALSE.
BOOLEAN kevra_is_mphy_ready(kevra_hw* hw) {
    constexpr char kName[] = "kevra_is_mphy_ready";
    KevraTraceEntry(kName);
    for (int read = 0; read < 2; ++read) {
        if ((kevra_read_reg(hw, kMphyControl) & kMphyBusy) == 0) return TRUE;
        ToviDelayMicroseconds(20);
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: ERROR READING mPHY control register, phy is busy.\n", kName);
    return FALSE;
}

INT32 kevra_read_phy_reg_mphy(kevra_hw* hw, UINT32 address, UINT32* data) {
    return MphyAccess(hw, address, data, true);
}

INT32 kevra_write_phy_reg_mphy(kevra_hw* hw, UINT32 address, UINT32 data) {
    return MphyAccess(hw, address, &data, false);
}

// ---- paged register operations -------------------------------------------------------------------

INT32 __kevra_read_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked) {
    // The trace line comes before the semaphore is taken, so it appears even for a call that goes
    // no further.
    KevraTraceEntry("__kevra_read_phy_reg_ydk");
    return YdkAccess(hw, offset, data, true, locked, true);
}

INT32 __kevra_write_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked) {
    KevraTraceEntry("__kevra_write_phy_reg_ydk");
    return YdkAccess(hw, offset, &data, false, locked, true);
}

INT32 kevra_read_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_ydk");
    return __kevra_read_phy_reg_ydk(hw, offset, data, false);
}

INT32 kevra_write_phy_reg_ydk(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_ydk");
    return __kevra_write_phy_reg_ydk(hw, offset, data, false);
}

// For callers that hold the semaphore across several accesses; taking it again here could block
// them against themselves.
INT32 kevra_read_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_ydk_locked");
    return __kevra_read_phy_reg_ydk(hw, offset, data, true);
}

INT32 kevra_write_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_ydk_locked");
    return __kevra_write_phy_reg_ydk(hw, offset, data, true);
}

// Expects the page already shifted left by 5, for example 0x6020 for page 769. It leaves address 1
// in hw->phy.addr and takes no semaphore, so the caller must hold it and put back the address it
// needs.
INT32 kevra_set_page_ydk(kevra_hw* hw, UINT16 page) {
    constexpr char kName[] = "kevra_set_page_ydk";
    KevraTraceEntry(kName);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Setting page 0x%x\n", kName, static_cast<unsigned>(page));
    hw->phy.addr = 1;
    return kevra_write_phy_reg_mdic(hw, kYdkPageSelect, page);
}

// Only the low five bits of the offset count. A register on another page is reached by writing
// register 22 first, as PsOnM88Page does.
INT32 kevra_read_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_m88");
    return YdkAccess(hw, offset, data, true, false, false);
}

INT32 kevra_write_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_m88");
    return YdkAccess(hw, offset, &data, false, false, false);
}

// The semaphore covers the page select and the access together, so no other holder can change the
// page between them.
INT32 kevra_read_phy_reg_vz143(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_vz143");
    return Vz143Access(hw, offset, data, true);
}

INT32 kevra_write_phy_reg_vz143(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_vz143");
    return Vz143Access(hw, offset, &data, false);
}

INT32 kevra_read_phy_reg_wy(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_wy");
    return WyAccess(hw, offset, data, true, false);
}

INT32 kevra_write_phy_reg_wy(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_wy");
    return WyAccess(hw, offset, &data, false, false);
}

// Uses address 1 for every page, where the first variant picks the address from the page.
INT32 kevra_read_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_wy2");
    return WyAccess(hw, offset, data, true, true);
}

INT32 kevra_write_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_wy2");
    return WyAccess(hw, offset, &data, false, true);
}

// QkAccess writes the trace line for this routine and for its write twin. page_set must be true
// only when the right page is already selected, because nothing checks it.
INT32 __kevra_read_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN locked, BOOLEAN page_set) {
    return QkAccess(hw, offset, data, true, locked, page_set);
}

INT32 __kevra_write_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16 data, BOOLEAN locked, BOOLEAN page_set) {
    return QkAccess(hw, offset, &data, false, locked, page_set);
}

INT32 kevra_read_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_qk");
    return __kevra_read_phy_reg_qk(hw, offset, data, false, false);
}

INT32 kevra_write_phy_reg_qk(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_qk");
    return __kevra_write_phy_reg_qk(hw, offset, data, false, false);
}

// The semaphore is left to the caller, but the page is still selected on every access.
INT32 kevra_read_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_qk_locked");
    return __kevra_read_phy_reg_qk(hw, offset, data, true, false);
}

INT32 kevra_write_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_qk_locked");
    return __kevra_write_phy_reg_qk(hw, offset, data, true, false);
}

// Skips both the semaphore and the page select. A caller that has done both once can then go
// through several registers of one page without a page write for each.
INT32 kevra_read_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_page_qk");
    return __kevra_read_phy_reg_qk(hw, offset, data, true, true);
}

INT32 kevra_write_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_page_qk");
    return __kevra_write_phy_reg_qk(hw, offset, data, true, true);
}

UINT32 kevra_get_phy_addr_for_wy_page(UINT32 page, UINT32 reg) {
    // WyAccess passes the whole offset as reg, so from there the two register cases apply to page
    // 0 only: offsets 25 and 31 go to address 1 and the rest of page 0 to address 2. From page 768
    // on it is address 1 for every register.
    return page >= kFirstQkPhyPage || (page == 0 && reg == 25) || reg == 31 ? 1 : 2;
}

UINT32 kevra_get_phy_addr_for_qk_page(UINT32 page) {
    // 767 is the last page at address 2, and 768 the first at address 1.
    return page < kFirstQkPhyPage ? 2 : 1;
}

// Registers of page 800 are reached indirectly: open the page through port control on page 769,
// write the register number to opcode 17, move the data through opcode 18, then restore port
// control. With page_set the caller has opened the page and will close it. The semaphore must be
// held throughout, since all the steps depend on the selected page.
INT32 kevra_access_phy_wakeup_reg_wy(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read, BOOLEAN page_set) {
    constexpr char kName[] = "kevra_access_phy_wakeup_reg_wy";
    KevraTraceEntry(kName);
    const UINT16 page = static_cast<UINT16>(offset >> 5);
    // This only prints; the access goes ahead with gigabit still enabled.
    if (hw->mac.type == kevra_vqtlan && (kevra_read_reg(hw, kPhyControl) & kPhyControlGigDisable) == 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Attempting to access page %d while gig enabled.\n", kName,
                             static_cast<int>(page));
    }
    // Carries the port control value from before the page was opened from the enable call to the
    // disable call.
    UINT16 portControl = 0;
    if (!page_set) {
        const INT32 status = kevra_enable_phy_wakeup_reg_access_wy(hw, &portControl);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not enable PHY wakeup reg access\n", kName);
            return status;
        }
    }
    // Wake-up registers can be numbered above 31, so the wide form is needed. The number is sent
    // as data and not as an MDIC offset, which has room for five bits only.
    const UINT16 reg = WideRegister(offset);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Accessing PHY page %d reg 0x%x\n", kName, static_cast<int>(page),
                         static_cast<unsigned>(reg));
    INT32 status = kevra_write_phy_reg_mdic(hw, kWakeupAddressOpcode, reg);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not write address opcode to page %d\n", kName,
                             static_cast<int>(page));
    } else {
        // Opcode 18 acts on the register named through opcode 17, so the two writes cannot change
        // places. It is skipped when the address did not get through, as it would then hit some
        // other register.
        status = Mdic(hw, kWakeupDataOpcode, data, read);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not access PHY reg %d.%d\n", kName,
                                 static_cast<int>(page), static_cast<int>(reg));
        }
    }
    // Once entered, leave on every path so the port control register is not left open on page 800.
    if (!page_set) {
        const INT32 left = kevra_disable_phy_wakeup_reg_access_wy(hw, &portControl);
        // The first failure wins: an error while leaving is reported only when the access itself
        // went well.
        if (status == KEVRA_SUCCESS) status = left;
    }
    return status;
}

// Stores the port control value in *phy_reg before changing it; the caller has to keep it for the
// disable call. On success page 800 is selected and hw->phy.addr is 1. The semaphore must already
// be held.
INT32 kevra_enable_phy_wakeup_reg_access_wy(kevra_hw* hw, UINT16* phy_reg) {
    constexpr char kName[] = "kevra_enable_phy_wakeup_reg_access_wy";
    KevraTraceEntry(kName);
    if (phy_reg == nullptr) return KEVRA_ERR_PARAM;
    hw->phy.addr = 1;
    INT32 status = kevra_set_page_ydk(hw, static_cast<UINT16>(kPortControlPage << 5));
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not set Port Control page\n", kName);
        return status;
    }
    status = kevra_read_phy_reg_mdic(hw, kPortControlRegister, phy_reg);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not read PHY register %d.%d\n", kName,
                             static_cast<int>(kPortControlPage), static_cast<int>(kPortControlRegister));
        return status;
    }
    // A port control value of 0x0031 becomes 0x0005: bit 2 is added and bits 4 and 5 are removed.
    // *phy_reg keeps the value as read, since that is what must be restored.
    const UINT16 opened = static_cast<UINT16>((*phy_reg | kWakeupAccessEnable) & ~kWakeupHostBits);
    status = kevra_write_phy_reg_mdic(hw, kPortControlRegister, opened);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not write PHY register %d.%d\n", kName,
                             static_cast<int>(kPortControlPage), static_cast<int>(kPortControlRegister));
        return status;
    }
    // Comes last, because register 17 can be changed only while page 769 is selected. The value
    // written is 800 << 5 = 0x6400.
    return kevra_set_page_ydk(hw, static_cast<UINT16>(kWakeupPage << 5));
}

// Expects the value that the enable call stored. Page 800 is still selected at this point, so the
// port control page has to be chosen again before register 17 means port control.
INT32 kevra_disable_phy_wakeup_reg_access_wy(kevra_hw* hw, UINT16* phy_reg) {
    constexpr char kName[] = "kevra_disable_phy_wakeup_reg_access_wy";
    KevraTraceEntry(kName);
    if (phy_reg == nullptr) return KEVRA_ERR_PARAM;
    INT32 status = kevra_set_page_ydk(hw, static_cast<UINT16>(kPortControlPage << 5));
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not set Port Control page\n", kName);
        return status;
    }
    status = kevra_write_phy_reg_mdic(hw, kPortControlRegister, *phy_reg);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not restore PHY register %d.%d\n", kName,
                             static_cast<int>(kPortControlPage), static_cast<int>(kPortControlRegister));
    }
    return status;
}

// Registers on pages 1 to 767 sit behind two ports, one for the address and one for the data. Both
// transactions must run under one hold of the semaphore, otherwise another access could change the
// address in between.
INT32 kevra_access_phy_debug_regs_qk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read) {
    constexpr char kName[] = "kevra_access_phy_debug_regs_qk";
    KevraTraceEntry(kName);
    // VZ134 uses registers 0x1D and 0x1E, the other types 0x10 and 0x11; the data port is always
    // the one after the address port.
    const UINT32 addressPort = hw->phy.type == kevra_phy_VZ134 ? 0x1D : 0x10;
    // Stays at 2 after the call, so a caller that goes on with another address has to set it
    // again.
    hw->phy.addr = 2;
    // Only the low six bits of the offset are sent, so the power-down offset 0x43 goes out as
    // 0x03.
    INT32 status = kevra_write_phy_reg_mdic(hw, addressPort, static_cast<UINT16>(offset & 0x3F));
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not write the Address Offset port register\n", kName);
        return status;
    }
    status = Mdic(hw, addressPort + 1, data, read);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not access the Data port register\n", kName);
    }
    return status;
}

// ---- copper link set-up --------------------------------------------------------------------------

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlFullDuplex = 0x00000001;
constexpr UINT32 kCtrlInvertLossOfSignal = 0x00000020;
constexpr UINT32 kCtrlSpeed100 = 0x00000100;
constexpr UINT32 kCtrlSpeedBits = 0x00000300;
constexpr UINT32 kCtrlForceSpeed = 0x00000800;
constexpr UINT32 kCtrlForceDuplex = 0x00001000;

// Registers 0, 1, 4, 9 and 10 belong to the standard set and mean the same on every family. From
// 16 on the numbers depend on the family: 18 is the port control register of ydk and an unrelated
// register of VZ133.
constexpr UINT32 kPhyCtrl = 0;
constexpr UINT32 kPhyStatus = 1;
constexpr UINT32 kAdvertisement = 4;
constexpr UINT32 k1000tCtrl = 9;
constexpr UINT32 kM88SpecificCtrl = 16;
constexpr UINT32 kM88ExtSpecificCtrl = 20;
constexpr UINT32 kM88DebugAddress = 29;
constexpr UINT32 kM88DebugData = 30;
constexpr UINT32 kYdkPortConfig = 16;
constexpr UINT32 kYdkPortCtrl = 18;
constexpr UINT32 kOxuCrossoverCtrl = 28;
constexpr UINT32 kVz133Reg22 = 22;
constexpr UINT32 kVz133Reg18 = 18;

// Speed is coded in two separate bits of register 0: 0x0040 for 1000, 0x2000 for 100 and neither
// for 10 Mb/s.
constexpr UINT16 kPhyCtrlSpeed1000 = 0x0040;
constexpr UINT16 kPhyCtrlFullDuplex = 0x0100;
constexpr UINT16 kPhyCtrlRestartAutoneg = 0x0200;
constexpr UINT16 kPhyCtrlAutonegEnable = 0x1000;
constexpr UINT16 kPhyCtrlSpeed100 = 0x2000;
constexpr UINT16 kStatusLinkUp = 0x0004;
constexpr UINT16 kStatusAutonegComplete = 0x0020;

constexpr UINT16 kAdvertiseSpeedBits = 0x01E0;
constexpr UINT16 kAdvertisePause = 0x0400;
constexpr UINT16 kAdvertiseAsymPause = 0x0800;
constexpr UINT16 k1000tHalf = 0x0100;
constexpr UINT16 k1000tFull = 0x0200;
constexpr UINT16 k1000tMasterValue = 0x0800;
constexpr UINT16 k1000tManualMasterSlave = 0x1000;

constexpr UINT16 kAdvertise1000Full = 0x0020;
// The requested modes use one bit each: 0x01 and 0x02 are 10 half and full, 0x04 and 0x08 are 100
// half and full, 0x20 is 1000 full. So 0x05 matches either half-duplex mode and 0x0C either 100
// Mb/s mode.
constexpr UINT16 kForcedHalfDuplex = 0x05;
constexpr UINT16 kForced100 = 0x0C;

constexpr UINT16 kM88PolarityReversalOff = 0x0002;
constexpr UINT16 kM88CrossoverBits = 0x0060;
constexpr UINT16 kM88Mdix = 0x0020;
constexpr UINT16 kM88ThirdMode = 0x0040;
constexpr UINT16 kM88AutoCrossover = 0x0060;
constexpr UINT16 kM88CrsOnTransmit = 0x0800;
constexpr UINT16 kM88TransmitClock25 = 0x0070;
constexpr UINT16 kYdkSmartSpeed = 0x0080;
constexpr UINT16 kYdkAutoMdix = 0x1000;
constexpr UINT16 kYdkForceMdix = 0x2000;

// 45 passes of 100 ms let negotiation take about 4.5 seconds.
constexpr UINT32 kAutonegPasses = 45;
constexpr UINT32 kAutonegPassMs = 100;
// 20 polls of 100 ms, about 2 seconds for each call of PollForcedLink.
constexpr UINT32 kForcedLinkPolls = 20;
constexpr UINT32 kForcedLinkPollUs = 100000;
constexpr UINT32 kLinkCheckPolls = 10;
constexpr UINT32 kLinkCheckPollUs = 10;

// The PHYs whose crossover works in forced mode and which keep their transmit clock.
bool IsSecondGenerationM88(UINT32 id) {
    return id == PHYID_VZ126_INTERNAL || id == PHYID_M88_4 || id == PHYID_M88_7 || id == PHYID_M88_8 ||
           id == PHYID_M88_9;
}

// Reads a PHY register, changes it and writes it back; the first failure is returned.
template <typename Change>
INT32 ModifyPhyReg(kevra_hw* hw, UINT32 offset, Change change, UINT16* written = nullptr) {
    UINT16 value = 0;
    INT32 status = hw->phy.ops.read_reg(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    // The change functions may return int, because their operands are promoted; the cast brings
    // the result back to the 16 bits of the register.
    value = static_cast<UINT16>(change(value));
    status = hw->phy.ops.write_reg(hw, offset, value);
    // Filled in even when the write failed, so a caller checks the status before it uses or prints
    // the value.
    if (written != nullptr) *written = value;
    return status;
}

INT32 WaitAutoneg(kevra_hw* hw) {
    constexpr char kName[] = "kevra_wait_autoneg";
    KevraTraceEntry(kName);
    for (UINT32 pass = 0; pass < kAutonegPasses; ++pass) {
        UINT16 status = 0;
        // Register 1 holds latched bits, so it is read twice and only the second value counts. An
        // error in either read ends the wait.
        INT32 result = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
        if (result == KEVRA_SUCCESS) result = hw->phy.ops.read_reg(hw, kPhyStatus, &status);
        if (result != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error while waiting for autoneg to complete\n", kName);
            return result;
        }
        if ((status & kStatusAutonegComplete) != 0) break;
        ToviDelayMilliseconds(kAutonegPassMs);
    }
    // Running out of passes is not an error: the link check finds the outcome later.
    return KEVRA_SUCCESS;
}

// link may be used only when the status is success; a link that stays down is not an error.
INT32 PollForcedLink(kevra_hw* hw, BOOLEAN* link) {
    return kevra_phy_has_link_generic(hw, kForcedLinkPolls, kForcedLinkPollUs, link);
}

// Register 0 forced from the requested mode: the first steps of every force routine.
INT32 ForcePhyControl(kevra_hw* hw) {
    UINT16 control = 0;
    INT32 status = hw->phy.ops.read_reg(hw, kPhyCtrl, &control);
    if (status != KEVRA_SUCCESS) return status;
    // Writes the MAC side of the forced mode itself and returns the PHY side in control, which is
    // written next, so both ends get the same speed and duplex.
    kevra_phy_force_speed_duplex_setup(hw, &control);
    return hw->phy.ops.write_reg(hw, kPhyCtrl, control);
}

// The shape shared by the force routines without their own wait: force, the family step, then the optional wait.
template <typename FamilyStep>
INT32 ForceSpeedDuplex(kevra_hw* hw, const char* routine, const char* waiting, FamilyStep step) {
    KevraTraceEntry(routine);
    INT32 status = ForcePhyControl(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Runs after register 0 has been forced and before any wait, so the family's crossover setting
    // is in place when the link is polled.
    status = step();
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMicroseconds(1);
    // Without the wait flag the routine returns as soon as the mode is set and does not look at
    // the link.
    if (!hw->phy.autoneg_wait_to_complete) return KEVRA_SUCCESS;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, waiting, routine);
    BOOLEAN link = FALSE;
    status = PollForcedLink(hw, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Link taking longer than expected.\n", routine);
    // A missing link only prints and gets a second round, so the wait can last about 4 seconds.
    // The result is a failure only when reading the PHY fails; a link that is still down returns
    // success.
    return PollForcedLink(hw, &link);
}

// Maps the mdix setting to bits 5 and 6 of the m88 control register: 1 and 2 select fixed wirings,
// 3 a mode the caller supplies, and any other value, 0 included, automatic crossover.
UINT16 M88Crossover(UINT8 mdix, UINT16 thirdMode) {
    switch (mdix) {
        case 1:
            return 0;
        case 2:
            return kM88Mdix;
        case 3:
            return thirdMode;
        default:
            return kM88AutoCrossover;
    }
}

UINT16 WithPolarityCorrection(const kevra_hw* hw, UINT16 value) {
    // Cleared first, so a bit left from an earlier set-up does not outlive a change of the
    // setting.
    value = static_cast<UINT16>(value & ~kM88PolarityReversalOff);
    return hw->phy.disable_polarity_correction ? static_cast<UINT16>(value | kM88PolarityReversalOff) : value;
}

INT32 CommitPhy(kevra_hw* hw, const char* routine) {
    // The slot is called without a null test and must be filled before a set-up routine runs; the
    // same goes for reset in ResetPhy.
    const INT32 status = hw->phy.ops.commit(hw);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error committing the PHY changes\n", routine);
    }
    return status;
}

INT32 ResetPhy(kevra_hw* hw, const char* routine) {
    const INT32 status = hw->phy.ops.reset(hw);
    if (status != KEVRA_SUCCESS) ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error resetting the PHY.\n", routine);
    return status;
}

}  // namespace

// Rebuilds the speed and pause bits of register 4 and the speed bits of register 9 and keeps all
// other bits as read. It does not restart negotiation; until kevra_copper_link_autoneg does so,
// the partner still sees the old offer.
INT32 kevra_phy_setup_autoneg(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_setup_autoneg";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    // Modes the part lacks are dropped for good, as the narrowed value stays in hw->phy.
    phy.autoneg_advertised &= phy.autoneg_mask;
    // Decided by what the part can do and not by what is requested. Register 9 is therefore
    // rewritten also when no gigabit mode is wanted, which removes an offer made earlier.
    const bool gigabit = (phy.autoneg_mask & kAdvertise1000Full) != 0;

    UINT16 advertisement = 0;
    INT32 status = phy.ops.read_reg(hw, kAdvertisement, &advertisement);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 gigabitCtrl = 0;
    if (gigabit) {
        status = phy.ops.read_reg(hw, k1000tCtrl, &gigabitCtrl);
        if (status != KEVRA_SUCCESS) return status;
    }
    // All speed bits are cleared before the wanted ones are added, so the registers hold just the
    // modes requested now.
    advertisement = static_cast<UINT16>(advertisement & ~kAdvertiseSpeedBits);
    gigabitCtrl = static_cast<UINT16>(gigabitCtrl & ~(k1000tHalf | k1000tFull));
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: autoneg_advertised %x\n", kName,
                         static_cast<unsigned>(phy.autoneg_advertised));

    struct Speed {
        UINT16 advertised;
        UINT16* reg;
        UINT16 bit;
        const char* message;
    };
    // The rows turn requested modes into register bits: a request of 0x0F sets 0x0020, 0x0040,
    // 0x0080 and 0x0100, together 0x01E0 in register 4. 1000 half has no register, so asking for
    // it prints a refusal and changes nothing.
    const Speed speeds[] = {
        {0x01, &advertisement, 0x0020, "%s: Advertise 10mb Half duplex\n"},
        {0x02, &advertisement, 0x0040, "%s: Advertise 10mb Full duplex\n"},
        {0x04, &advertisement, 0x0080, "%s: Advertise 100mb Half duplex\n"},
        {0x08, &advertisement, 0x0100, "%s: Advertise 100mb Full duplex\n"},
        {0x10, nullptr, 0, "%s: Advertise 1000mb Half duplex request denied!\n"},
        {0x20, &gigabitCtrl, k1000tFull, "%s: Advertise 1000mb Full duplex\n"},
    };
    for (const Speed& speed : speeds) {
        if ((phy.autoneg_advertised & speed.advertised) == 0) continue;
        if (speed.reg != nullptr) *speed.reg = static_cast<UINT16>(*speed.reg | speed.bit);
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, speed.message, kName);
    }

    // The two pause bits cannot ask for receive pause alone. That mode therefore advertises the
    // same as full flow control, while transmit pause sets the asymmetric bit alone.
    switch (hw->fc.current_mode) {
        case kevra_fc_none:
            advertisement = static_cast<UINT16>(advertisement & ~(kAdvertisePause | kAdvertiseAsymPause));
            break;
        case kevra_fc_rx_pause:
        case kevra_fc_full:
            advertisement = static_cast<UINT16>(advertisement | kAdvertisePause | kAdvertiseAsymPause);
            break;
        case kevra_fc_tx_pause:
            advertisement = static_cast<UINT16>((advertisement | kAdvertiseAsymPause) & ~kAdvertisePause);
            break;
        // Leaves before either register is written, so a wrong mode does not change the offer.
        default:
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Flow control param set incorrectly\n", kName);
            return KEVRA_ERR_CONFIG;
    }

    status = phy.ops.write_reg(hw, kAdvertisement, advertisement);
    if (status != KEVRA_SUCCESS) return status;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Auto-Neg Advertising %x\n", kName,
                         static_cast<unsigned>(advertisement));
    // Register 9 was read only on gigabit parts, so only there is a value to write back.
    return gigabit ? phy.ops.write_reg(hw, k1000tCtrl, gigabitCtrl) : KEVRA_SUCCESS;
}

// Order matters: the advertisement goes into the PHY first, then negotiation is restarted so that
// the new offer is the one sent, and only then is there something to wait for.
INT32 kevra_copper_link_autoneg(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_autoneg";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    phy.autoneg_advertised &= phy.autoneg_mask;
    // With no usable mode requested everything the part supports is advertised; an empty offer
    // could not lead to a link.
    if (phy.autoneg_advertised == 0) phy.autoneg_advertised = phy.autoneg_mask;

    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Reconfiguring auto-neg advertisement params\n", kName);
    INT32 status = kevra_phy_setup_autoneg(hw);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error Setting up Auto-Negotiation\n", kName);
        return status;
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Restarting Auto-Neg\n", kName);
    status = ModifyPhyReg(hw, kPhyCtrl, [](UINT16 v) { return v | kPhyCtrlAutonegEnable | kPhyCtrlRestartAutoneg; });
    if (status != KEVRA_SUCCESS) return status;

    // WaitAutoneg calls the read slot without testing it, so the test is made here.
    if (phy.autoneg_wait_to_complete && phy.ops.read_reg != nullptr) {
        status = WaitAutoneg(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    // Reached only after a complete set-up; on the error returns above the flag keeps its old
    // value.
    hw->mac.get_link_status = TRUE;
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_copper_link_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_copper_link_generic";
    KevraTraceEntry(kName);
    INT32 status = KEVRA_SUCCESS;
    // Both branches leave the PHY configured but do not promise a link. Whether there is one is
    // settled below in the same way for both.
    if (hw->mac.autoneg) {
        status = kevra_copper_link_autoneg(hw);
        if (status != KEVRA_SUCCESS) return status;
    } else {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Forcing Speed and Duplex\n", kName);
        status = hw->phy.ops.force_speed_duplex(hw);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error Forcing Speed and Duplex\n", kName);
            return status;
        }
    }
    BOOLEAN link = FALSE;
    // A quick look of ten polls, 10 microseconds apart. The long waits belong to the branches
    // above and happen only when the wait flag is set.
    status = kevra_phy_has_link_generic(hw, kLinkCheckPolls, kLinkCheckPollUs, &link);
    if (status != KEVRA_SUCCESS) return status;
    // No link, for example with no cable plugged in, is a normal outcome and returns success.
    // Collision distance and flow control are then not configured here, as they follow from the
    // speed and duplex of a real link.
    if (!link) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Unable to establish link!!!\n", kName);
        return KEVRA_SUCCESS;
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Valid link established!!!\n", kName);
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    return kevra_config_fc_after_link_up_generic(hw);
}

INT32 kevra_phy_has_link_generic(kevra_hw* hw, UINT32 iterations, UINT32 usec_interval, BOOLEAN* success) {
    KevraTraceEntry("kevra_phy_has_link_generic");
    // Callers read the answer even when there is nothing to poll.
    *success = FALSE;
    // Without a read slot the answer is no link together with success.
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    INT32 status = KEVRA_SUCCESS;
    UINT32 pass = 0;
    // pass doubles as the result: reaching iterations means that no poll saw a link. With 0
    // iterations nothing is read and the answer is FALSE.
    for (; pass < iterations; ++pass) {
        // The first read clears a latched link-down indication; only the second decides.
        UINT16 value = 0;
        // A failure of the first read only adds a wait; the status of the second read is the one
        // that counts.
        if (hw->phy.ops.read_reg(hw, kPhyStatus, &value) != KEVRA_SUCCESS) ToviDelayMicroseconds(usec_interval);
        status = hw->phy.ops.read_reg(hw, kPhyStatus, &value);
        // Callers test the returned status before *success, because a failed read also leaves the
        // loop before the polls run out.
        if (status != KEVRA_SUCCESS || (value & kStatusLinkUp) != 0) break;
        // Intervals from 1 ms up use the millisecond delay and are rounded down, so 1500
        // microseconds wait 1 ms. The forced-link interval of 100000 takes this branch.
        if (usec_interval >= 1000) {
            ToviDelayMilliseconds(usec_interval / 1000);
        } else {
            ToviDelayMicroseconds(usec_interval);
        }
    }
    *success = pass < iterations ? TRUE : FALSE;
    return status;
}

// Works on two values side by side: ctrl for the MAC, written here at the end, and control for the
// PHY, handed back through *phy_ctrl for the caller to write to register 0. It also replaces the
// flow control mode in hw->fc.
void kevra_phy_force_speed_duplex_setup(kevra_hw* hw, UINT16* phy_ctrl) {
    constexpr char kName[] = "kevra_phy_force_speed_duplex_setup";
    KevraTraceEntry(kName);
    // Pause is agreed through negotiation, which a forced link does not have.
    hw->fc.current_mode = kevra_fc_none;
    UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    ctrl |= kCtrlForceSpeed | kCtrlForceDuplex;
    // Cleared speed bits mean 10 Mb/s, so below only 100 has to set one.
    ctrl &= ~(kCtrlSpeedBits | kCtrlInvertLossOfSignal);
    UINT16 control = static_cast<UINT16>(*phy_ctrl & ~kPhyCtrlAutonegEnable);

    // Taking 0x08, 100 full, with register 0 at 0x1140: the negotiation bit goes, full duplex
    // stays, 0x2000 is added and 0x0040 removed, which gives 0x2100.
    if ((hw->mac.forced_speed_duplex & kForcedHalfDuplex) != 0) {
        control = static_cast<UINT16>(control & ~kPhyCtrlFullDuplex);
        ctrl &= ~kCtrlFullDuplex;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Half Duplex\n", kName);
    } else {
        control = static_cast<UINT16>(control | kPhyCtrlFullDuplex);
        ctrl |= kCtrlFullDuplex;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Full Duplex\n", kName);
    }
    if ((hw->mac.forced_speed_duplex & kForced100) != 0) {
        // The 1000 bit has to go when 100 is set, since the two bits together are a different
        // code. A forced mode is either 10 or 100 here, never 1000.
        control = static_cast<UINT16>((control | kPhyCtrlSpeed100) & ~kPhyCtrlSpeed1000);
        ctrl |= kCtrlSpeed100;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Forcing 100mb\n", kName);
    } else {
        control = static_cast<UINT16>(control & ~(kPhyCtrlSpeed100 | kPhyCtrlSpeed1000));
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Forcing 10mb\n", kName);
    }
    *phy_ctrl = control;
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    kevra_write_reg(hw, kCtrl, ctrl);
}

// This family needs nothing between forcing register 0 and waiting, so its step just reports
// success.
INT32 kevra_phy_force_speed_duplex_VZ133(kevra_hw* hw) {
    return ForceSpeedDuplex(hw, "kevra_phy_force_speed_duplex_VZ133",
                            "%s: Waiting for forced speed/duplex link on VZ133 phy\n", [] { return KEVRA_SUCCESS; });
}

INT32 kevra_phy_force_speed_duplex_oxu(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_force_speed_duplex_oxu";
    // The value that ModifyPhyReg wrote is printed only on success. A failure returns from
    // ForceSpeedDuplex before the wait.
    return ForceSpeedDuplex(hw, kName, "%s: Waiting for forced speed/duplex link on OXU phy.\n", [hw, kName] {
        UINT16 value = 0;
        const INT32 status = ModifyPhyReg(
            hw, kOxuCrossoverCtrl, [](UINT16 v) { return v & ~0x00C0; }, &value);
        if (status == KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: OXU PMC: %X\n", kName, static_cast<unsigned>(value));
        }
        return status;
    });
}

INT32 kevra_phy_force_speed_duplex_ydk(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_force_speed_duplex_ydk";
    return ForceSpeedDuplex(hw, kName, "%s: Waiting for forced speed/duplex link on YDK phy.\n", [hw, kName] {
        UINT16 value = 0;
        // With the automatic bit and the force bit both clear the port stays on plain MDI, because
        // a forced mode has no negotiation to sort out the crossover.
        const INT32 status = ModifyPhyReg(
            hw, kYdkPortCtrl, [](UINT16 v) { return v & ~(kYdkAutoMdix | kYdkForceMdix); }, &value);
        if (status == KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: YDK PSCR: %X\n", kName, static_cast<unsigned>(value));
        }
        return status;
    });
}

// Does not use ForceSpeedDuplex: here crossover is set before register 0, a commit follows, and a
// link that stays away gets a DSP restart between the two polls.
INT32 kevra_phy_force_speed_duplex_m88(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_force_speed_duplex_m88";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    INT32 status = KEVRA_SUCCESS;
    // The internal PHY keeps automatic crossover in forced mode; the others need MDI fixed.
    if (phy.type != kevra_phy_vz126) {
        UINT16 value = 0;
        status = ModifyPhyReg(
            hw, kM88SpecificCtrl, [](UINT16 v) { return v & ~kM88CrossoverBits; }, &value);
        if (status != KEVRA_SUCCESS) return status;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: M88KEVRA PSCR: %X\n", kName, static_cast<unsigned>(value));
    }
    status = ForcePhyControl(hw);
    if (status != KEVRA_SUCCESS) return status;
    // The forced mode takes effect with the commit, so it comes before any poll for the link.
    status = phy.ops.commit(hw);
    if (status != KEVRA_SUCCESS) return status;

    // Settles two things below: whether a missing link leads to a DSP restart, and whether
    // registers 20 and 16 need repair at the end.
    const bool secondGeneration = IsSecondGenerationM88(phy.id);
    if (phy.autoneg_wait_to_complete) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Waiting for forced speed/duplex link on M88 phy.\n", kName);
        BOOLEAN link = FALSE;
        status = PollForcedLink(hw, &link);
        if (status != KEVRA_SUCCESS) return status;
        if (!link) {
            if (!secondGeneration && phy.type == kevra_phy_m88) {
                // The first generation needs its DSP restarted to find a forced link.
                status = phy.ops.write_reg(hw, kM88DebugAddress, 0x001D);
                if (status != KEVRA_SUCCESS) return status;
                // Writes register 30, the data side of the debug address just put into register
                // 29, so the two calls must stay in this order.
                status = kevra_phy_reset_dsp_generic(hw);
                if (status != KEVRA_SUCCESS) return status;
            } else {
                ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Link taking longer than expected.\n", kName);
            }
        }
        // Only the status of this second round is used. A link that is still down does not fail
        // the routine, so the register repair below is still done.
        status = PollForcedLink(hw, &link);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (phy.type != kevra_phy_m88 || secondGeneration) return KEVRA_SUCCESS;
    // Forcing resets the first generation's transmit clock and its carrier sense on transmit.
    status = ModifyPhyReg(hw, kM88ExtSpecificCtrl, [](UINT16 v) { return v | kM88TransmitClock25; });
    // Both repairs run whether or not the wait was asked for, because the commit above is made in
    // either case.
    if (status != KEVRA_SUCCESS) return status;
    return ModifyPhyReg(hw, kM88SpecificCtrl, [](UINT16 v) { return v | kM88CrsOnTransmit; });
}

INT32 kevra_copper_link_setup_ydk(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_setup_ydk";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    // Leaves the PHY exactly as it is, without even a read, and reports success. The other set-up
    // routines treat the flag in the same way.
    if (phy.reset_disable) return KEVRA_SUCCESS;
    INT32 status = ResetPhy(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    // Gives the PHY time after the reset before its registers are touched.
    ToviDelayMilliseconds(100);

    // Low-power link-up is switched off for the first ydk type only. The D3 slot must be filled,
    // while the D0 slot is optional.
    if (phy.type == kevra_phy_ydk) {
        status = phy.ops.set_d3_lplu_state(hw, FALSE);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error Disabling LPLU D3\n", kName);
            return status;
        }
        if (phy.ops.set_d0_lplu_state != nullptr) {
            status = phy.ops.set_d0_lplu_state(hw, FALSE);
            if (status != KEVRA_SUCCESS) {
                ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error Disabling LPLU D0\n", kName);
                return status;
            }
        }
    }
    // Setting 1 clears both bits, 2 sets the force bit alone, and anything else turns on automatic
    // crossover. In the automatic case the force bit stays as it was read.
    status = ModifyPhyReg(hw, kYdkPortCtrl, [&phy](UINT16 v) {
        v = static_cast<UINT16>(v & ~kYdkAutoMdix);
        switch (phy.mdix) {
            case 1:
                return static_cast<UINT16>(v & ~kYdkForceMdix);
            case 2:
                return static_cast<UINT16>(v | kYdkForceMdix);
            default:
                return static_cast<UINT16>(v | kYdkAutoMdix);
        }
    });
    if (status != KEVRA_SUCCESS) return status;

    // What follows concerns negotiation only, so a forced link is finished here.
    if (!hw->mac.autoneg) return KEVRA_SUCCESS;
    // Gigabit alone: smart speed would fall back to a speed not advertised, and master/slave is left to the PHY.
    if (phy.autoneg_advertised == kAdvertise1000Full) {
        status = ModifyPhyReg(hw, kYdkPortConfig, [](UINT16 v) { return v & ~kYdkSmartSpeed; });
        if (status != KEVRA_SUCCESS) return status;
        status = ModifyPhyReg(hw, k1000tCtrl, [](UINT16 v) { return v & ~k1000tManualMasterSlave; });
        if (status != KEVRA_SUCCESS) return status;
    }
    // Comes after the manual bit has been cleared for gigabit alone, so that case is recorded as
    // automatic in original_ms_type; an explicit ms_type can still set the bit again.
    return kevra_set_master_slave_mode(hw);
}

// Builds the whole control register value first, writes it, adjusts register 20 for the types that
// need it, and then commits. Each step returns its first failure, so a failed call can leave some
// of the registers changed but not committed.
INT32 kevra_copper_link_setup_m88(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_setup_m88";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    if (phy.reset_disable) return KEVRA_SUCCESS;
    UINT16 value = 0;
    INT32 status = phy.ops.read_reg(hw, kM88SpecificCtrl, &value);
    if (status != KEVRA_SUCCESS) return status;

    // The wy type is left out because its bit is set further down, after one of its parts has had
    // a write with the bit clear.
    if (phy.type != kevra_phy_wy) value = static_cast<UINT16>(value | kM88CrsOnTransmit);
    value = static_cast<UINT16>((value & ~kM88CrossoverBits) | M88Crossover(phy.mdix, kM88ThirdMode));
    value = WithPolarityCorrection(hw, value);

    if (phy.type == kevra_phy_wy) {
        // This part gets register 16 twice: once with carrier sense on transmit clear, followed by
        // a commit, and then with it set. The second commit comes at the end of the routine.
        if (phy.id == PHYID_WY_2) {
            status = phy.ops.write_reg(hw, kM88SpecificCtrl, static_cast<UINT16>(value & ~kM88CrsOnTransmit));
            if (status != KEVRA_SUCCESS) return status;
            status = CommitPhy(hw, kName);
            if (status != KEVRA_SUCCESS) return status;
        }
        value = static_cast<UINT16>(value | kM88CrsOnTransmit);
    }
    status = phy.ops.write_reg(hw, kM88SpecificCtrl, value);
    if (status != KEVRA_SUCCESS) return status;

    if (phy.type == kevra_phy_m88 && phy.revision <= 3 && phy.id != PHYID_WY_2) {
        const bool fifthRevisionTwo = phy.revision == 2 && phy.id == PHYID_M88_5;
        // Both branches set the clock bits and then settle bits 9-11: revision 2 of PHYID_M88_5
        // ends with 0x0800 there, the others with 0. The others also get bit 8 set, which the
        // first branch leaves as read.
        status = ModifyPhyReg(hw, kM88ExtSpecificCtrl, [fifthRevisionTwo](UINT16 v) {
            v = static_cast<UINT16>(v | kM88TransmitClock25);
            return fifthRevisionTwo ? static_cast<UINT16>((v & ~0x0600) | 0x0800)
                                    : static_cast<UINT16>((v & ~0x0E00) | 0x0100);
        });
        if (status != KEVRA_SUCCESS) return status;
    }
    // Register 29 names the debug register and 30 carries its value, so the address has to be
    // written first.
    if (phy.type == kevra_phy_wy && phy.id == PHYID_WY_2) {
        status = phy.ops.write_reg(hw, kM88DebugAddress, 0x0003);
        if (status != KEVRA_SUCCESS) return status;
        status = phy.ops.write_reg(hw, kM88DebugData, 0x0000);
        if (status != KEVRA_SUCCESS) return status;
    }
    status = CommitPhy(hw, kName);
    if (status != KEVRA_SUCCESS) return status;

    // The VZ134 change is made after the commit, so it is not part of what the commit covers.
    if (phy.type != kevra_phy_VZ134) return KEVRA_SUCCESS;
    return ModifyPhyReg(hw, kM88ExtSpecificCtrl, [](UINT16 v) { return (v | 0x0020) & ~0x001C; });
}

// Much the same as the first-generation set-up, but everything goes into register 16 with one
// write, and register 20 is not touched.
INT32 kevra_copper_link_setup_m88_gen2(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_setup_m88_gen2";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    if (phy.reset_disable) return KEVRA_SUCCESS;
    UINT16 value = 0;
    INT32 status = phy.ops.read_reg(hw, kM88SpecificCtrl, &value);
    if (status != KEVRA_SUCCESS) return status;

    // For mdix 3 one part falls back to automatic crossover, while the others get the third mode.
    const UINT16 thirdMode = phy.id == PHYID_M88_4 ? kM88AutoCrossover : kM88ThirdMode;
    value = static_cast<UINT16>((value & ~kM88CrossoverBits) | M88Crossover(phy.mdix, thirdMode));
    value = WithPolarityCorrection(hw, value);
    // Sets bits 11, 12 and 14 and clears bit 13, so bits 12-14 read 101 whatever they held before.
    // Bit 11 is carrier sense on transmit, as in the first generation.
    value = static_cast<UINT16>((value | 0x5800) & ~0x2000);
    status = phy.ops.write_reg(hw, kM88SpecificCtrl, value);
    if (status != KEVRA_SUCCESS) return status;
    status = CommitPhy(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    return phy.type == kevra_phy_vz126 ? kevra_set_master_slave_mode(hw) : KEVRA_SUCCESS;
}

INT32 kevra_copper_link_setup_VZ133(kevra_hw* hw) {
    constexpr char kName[] = "kevra_copper_link_setup_VZ133";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    if (phy.reset_disable) return KEVRA_SUCCESS;
    INT32 status = KEVRA_SUCCESS;
    // Only this type is reset here, and before the register changes, as a reset afterwards could
    // undo them.
    if (phy.type == kevra_phy_VZ123) {
        status = ResetPhy(hw, kName);
        if (status != KEVRA_SUCCESS) return status;
    }
    // Two types get 0x0C00 alone in register 22; the rest get bit 15 on top, which makes 0x8C00.
    const bool bit15 = phy.type != kevra_phy_VZ135 && phy.type != kevra_phy_vz131;
    status = ModifyPhyReg(hw, kVz133Reg22, [bit15](UINT16 v) { return v | (bit15 ? 0x8000 : 0) | 0x0C00; });
    if (status != KEVRA_SUCCESS) return status;
    // Bits 9 and 10 are cleared before the mode goes in: 1 leaves them at 0, 2 gives 0x0200 and
    // anything else gives 0x0400.
    status = ModifyPhyReg(hw, kVz133Reg18, [&phy](UINT16 v) {
        v = static_cast<UINT16>(v & ~0x0600);
        switch (phy.mdix) {
            case 1:
                return v;
            case 2:
                return static_cast<UINT16>(v | 0x0200);
            default:
                return static_cast<UINT16>(v | 0x0400);
        }
    });
    if (status != KEVRA_SUCCESS) return status;
    return kevra_set_master_slave_mode(hw);
}

// Records the setting found in register 9 before replacing it. Each call overwrites the record, so
// after a second call original_ms_type describes what the first one wrote.
INT32 kevra_set_master_slave_mode(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_master_slave_mode");
    kevra_phy_info& phy = hw->phy;
    UINT16 value = 0;
    INT32 status = phy.ops.read_reg(hw, k1000tCtrl, &value);
    if (status != KEVRA_SUCCESS) return status;
    if ((value & k1000tManualMasterSlave) == 0) {
        phy.original_ms_type = kevra_ms_auto;
    } else {
        // The master bit means something only when the manual bit is set, which is why the
        // automatic case is sorted out first.
        phy.original_ms_type = (value & k1000tMasterValue) != 0 ? kevra_ms_force_master : kevra_ms_force_slave;
    }
    switch (phy.ms_type) {
        case kevra_ms_force_master:
            value = static_cast<UINT16>(value | k1000tManualMasterSlave | k1000tMasterValue);
            break;
        case kevra_ms_force_slave:
            value = static_cast<UINT16>((value | k1000tManualMasterSlave) & ~k1000tMasterValue);
            break;
        case kevra_ms_auto:
            // Clearing the manual bit is enough: the master bit may stay, since it is ignored
            // without the manual one.
            value = static_cast<UINT16>(value & ~k1000tManualMasterSlave);
            break;
        // Any other type writes the register back as it was read.
        default:
            break;
    }
    return phy.ops.write_reg(hw, k1000tCtrl, value);
}

// ---- status, resets and power: private helpers ---------------------------------------------------
namespace {

constexpr UINT32 kCtrlPhyReset = 0x80000000;
constexpr UINT32 kPsManageControl = 0x5820;
constexpr UINT32 kPsManageResetBlocked = 0x00040000;
constexpr UINT32 kPsHwResetSettleUs = 150;
constexpr UINT32 kPsCfgDoneMs = 10;

constexpr UINT32 kPs1000tStatus = 10;
constexpr UINT32 kPsM88SpecificStatus = 17;
constexpr UINT32 kPsM88PageSelect = 22;
constexpr UINT32 kPsM88FpgaRegister = 24;
constexpr UINT32 kPsDspReset = 30;
constexpr UINT32 kPsYdkPortStatus = 17;
constexpr UINT32 kPsYdkLinkHealth = 19;
constexpr UINT32 kPsYdkPowerManage = 25;
constexpr UINT32 kPsYdkPairPolarity = 0xB4;
constexpr UINT32 kPsOxuSpecificCtrl = 16;
constexpr UINT32 kPsOxuSpecificStatus = 17;
constexpr UINT32 kPsOxuCrossoverStatus = 28;
constexpr UINT32 kPsVz133Status = 26;
constexpr UINT32 kPsVz133CableLength = 31;
constexpr UINT32 kPsVz126PowerReg = 16;
constexpr UINT32 kPsGen2CablePage = 7;
constexpr UINT32 kPsGen2CableLength = 16;
constexpr UINT32 kPsGen2CableUnits = 21;
constexpr UINT32 kPsM88_4CablePage = 5;
constexpr UINT32 kPsM88_4CableStatus = 26;
constexpr UINT32 kPsQkStallOffset = 0x6110;  // page 776 register 16

constexpr UINT16 kPhyCtrlLoopback = 0x4000;
constexpr UINT16 kPhyCtrlReset = 0x8000;
constexpr UINT16 kPsRemoteRxOk = 0x1000;
constexpr UINT16 kPsLocalRxOk = 0x2000;
// The same bit value is used for two registers: the correction setting is in control register 16,
// the reversed indication in status register 17.
constexpr UINT16 kPsM88PolarityCorrection = 0x0002;
constexpr UINT16 kPsM88PolarityReversed = 0x0002;
constexpr UINT16 kPsM88Downshift = 0x0020;
constexpr UINT16 kPsM88Mdix = 0x0040;
constexpr UINT16 kPsM88SpeedBits = 0xC000;
constexpr UINT16 kPsM88Speed1000 = 0x8000;
constexpr UINT16 kPsYdkPolarityReversed = 0x0002;
constexpr UINT16 kPsYdkMdix = 0x0800;
constexpr UINT16 kPsYdkSpeed1000 = 0xC000;
constexpr UINT16 kPsYdkDownshift = 0x8000;
constexpr UINT16 kPsYdkPairPolarityBits = 0x0078;
constexpr UINT16 kPsYdkD3Lplu = 0x0004;
constexpr UINT16 kPsOxuPolarityReversed = 0x0100;
constexpr UINT16 kPsOxuPolarityCorrectionOff = 0x0010;
constexpr UINT16 kPsOxuPolarityReversedUncorrected = 0x0020;
constexpr UINT16 kPsOxuMdix = 0x0020;
constexpr UINT16 kPsVz133SpeedBits = 0x0300;
constexpr UINT16 kPsVz133Speed1000 = 0x0200;
constexpr UINT16 kPsVz133PolarityReversed = 0x0400;
constexpr UINT16 kPsVz133Mdix = 0x0800;
constexpr UINT16 kPsVz126PowerDown = 0x0002;
constexpr UINT16 kPsGen2UnitsMetres = 0x0400;
// Marks a length as unknown rather than measured; PsGigabitFields stores it when the link is not
// at 1000 Mb/s.
constexpr UINT16 kPsUndefinedLength = 255;
constexpr UINT16 kPsM88FpgaValue = 0x4104;

// The advertisements D3 low-power link-up may narrow: 10/100 half and full, with or without 1000 full.
constexpr std::array<UINT16, 3> kPsLpluAdvertisements = {0x0003, 0x000F, 0x002F};

// Written from first to last by kevra_phy_init_script_ydk3. Register 0 appears twice with
// different values, so the entries must not be sorted or merged.
constexpr std::array<std::pair<UINT32, UINT16>, 32> kPsYdk3Script = {{
    {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0}, {0x2011, 0x0000},
    {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x0000, 0x0140}, {0x1F30, 0x1606},
    {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
    {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
    {0x1796, 0x0008}, {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
    {0x0014, 0x0045}, {0x0000, 0x1340},
}};

constexpr std::array<UINT32, 4> kPsYdk2LevelRegisters = {0x11B1, 0x12B1, 0x14B1, 0x18B1};

constexpr kevra_rev_polarity PsPolarity(bool reversed) {
    return reversed ? kevra_rev_polarity_reversed : kevra_rev_polarity_normal;
}

constexpr kevra_1000t_rx_status PsRxStatus(UINT16 value, UINT16 bit) {
    return (value & bit) != 0 ? kevra_1000t_rx_status_ok : kevra_1000t_rx_status_not_ok;
}

INT32 PsReadPhy(kevra_hw* hw, UINT32 offset, UINT16* value) {
    return hw->phy.ops.read_reg(hw, offset, value);
}

// Sets the M88 table's bounds for one length index; indices past the last full pair are not measurements.
INT32 PsM88LengthFromIndex(kevra_hw* hw, UINT16 index) {
    // A length index stands for the span from its own table entry to the next, so the last entry
    // serves only as an upper bound. A refused index leaves the three length fields as they were.
    if (index + 1u >= kevra_m88_cable_length_table.size()) return KEVRA_ERR_PHY;
    kevra_phy_info& phy = hw->phy;
    phy.min_cable_length = kevra_m88_cable_length_table[index];
    phy.max_cable_length = kevra_m88_cable_length_table[index + 1u];
    // The middle of the span: bounds of 50 and 80 would give 65.
    phy.cable_length = static_cast<UINT16>((phy.min_cable_length + phy.max_cable_length) / 2);
    return KEVRA_SUCCESS;
}

UINT16 PsM88LengthIndex(UINT16 value) {
    // The index is in bits 7-9, so it runs from 0 to 7; 0x0180 gives 3.
    return static_cast<UINT16>((value >> 7) & 0x7);
}

// The second generation reports centimetres unless the units register says metres.
void PsSetGen2Length(kevra_hw* hw, UINT16 length, UINT16 units) {
    // Centimetres are divided with the remainder dropped, so 1234 becomes 12 metres.
    const UINT16 metres = (units & kPsGen2UnitsMetres) != 0 ? length : static_cast<UINT16>(length / 100);
    // This generation returns one length and not a span, so the bounds and the estimate are all
    // the same.
    hw->phy.min_cable_length = metres;
    hw->phy.max_cable_length = metres;
    hw->phy.cable_length = metres;
}

// Reads the cable measurement of a paged second-generation part with `page` selected in register 22, and puts
// the saved page back whatever happened once it was changed; the first failure wins.
template <typename Measure>
INT32 PsOnM88Page(kevra_hw* hw, UINT16 page, Measure measure) {
    // If this read fails the page has not been touched yet and there is nothing to put back.
    UINT16 saved = 0;
    INT32 status = PsReadPhy(hw, kPsM88PageSelect, &saved);
    if (status != KEVRA_SUCCESS) return status;
    status = hw->phy.ops.write_reg(hw, kPsM88PageSelect, page);
    if (status == KEVRA_SUCCESS) status = measure();
    // Runs after a failed page write or measurement as well. Otherwise later accesses, which do
    // not select a page themselves, would land on the cable page.
    const INT32 restored = hw->phy.ops.write_reg(hw, kPsM88PageSelect, saved);
    return status != KEVRA_SUCCESS ? status : restored;
}

// The link poll the information routines start with: one pass, no wait.
INT32 PsRequireLink(kevra_hw* hw, const char* routine) {
    BOOLEAN link = FALSE;
    // One pass still reads register 1 twice, so a link-down that was latched earlier does not hide
    // a link that is up now.
    const INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Phy info is only valid if link is up\n", routine);
        // Stops the information routines before they overwrite their fields with readings that
        // mean nothing without a link.
        return KEVRA_ERR_CONFIG;
    }
    return KEVRA_SUCCESS;
}

// At 1000 Mb/s: the cable length and both receivers' state from register 10; otherwise all three undefined.
INT32 PsGigabitFields(kevra_hw* hw, bool gigabit) {
    kevra_phy_info& phy = hw->phy;
    if (!gigabit) {
        phy.cable_length = kPsUndefinedLength;
        phy.local_rx = kevra_1000t_rx_status_undefined;
        phy.remote_rx = kevra_1000t_rx_status_undefined;
        return KEVRA_SUCCESS;
    }
    // A missing slot is not an error, but cable_length then keeps its earlier value while both
    // receiver states are still updated.
    INT32 status = phy.ops.get_cable_length != nullptr ? phy.ops.get_cable_length(hw) : KEVRA_SUCCESS;
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = PsReadPhy(hw, kPs1000tStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    // A register 10 value of 0x3000 has both receivers good; 0x1000 alone means the remote one is
    // and the local one is not.
    phy.remote_rx = PsRxStatus(value, kPsRemoteRxOk);
    phy.local_rx = PsRxStatus(value, kPsLocalRxOk);
    return KEVRA_SUCCESS;
}

// Power up and down: register 0's power-down bit, and on the vz126 internal PHY its own one in register 16.
void PsSetCopperPower(kevra_hw* hw, bool down) {
    kevra_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr || phy.ops.write_reg == nullptr) return;
    UINT16 control = 0;
    // The success of this read is kept for the end. After a failure control would hold nothing but
    // the power-down bit or 0, and writing it would wipe the speed, duplex and negotiation
    // settings.
    const bool controlRead = PsReadPhy(hw, kPhyCtrl, &control) == KEVRA_SUCCESS;
    control = static_cast<UINT16>(down ? control | kPowerDown : control & ~kPowerDown);
    if (phy.type == kevra_phy_vz126) {
        // Its status is dropped: the routine has no way to report, and register 0 is handled
        // regardless.
        ModifyPhyReg(hw, kPsVz126PowerReg,
                     [down](UINT16 v) { return down ? v | kPsVz126PowerDown : v & ~kPsVz126PowerDown; });
    }
    if (controlRead) phy.ops.write_reg(hw, kPhyCtrl, control);
}

}  // namespace

// ---- cable length --------------------------------------------------------------------------------

INT32 kevra_get_cable_length_m88(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_m88");
    UINT16 value = 0;
    const INT32 status = PsReadPhy(hw, kPsM88SpecificStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    // Fails when the index has no upper neighbour in the table, which is how a reading that is no
    // measurement shows up here.
    return PsM88LengthFromIndex(hw, PsM88LengthIndex(value));
}

INT32 kevra_get_cable_length_m88_gen2(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_m88_gen2");
    kevra_phy_info& phy = hw->phy;
    // Reads the length register and the units register, and sets the fields once both answered.
    const auto measure = [hw](UINT32 lengthReg, UINT32 unitsReg) {
        UINT16 length = 0;
        // Both registers are read before any field is set, so a failure of the second does not
        // leave a length in the wrong unit.
        INT32 status = PsReadPhy(hw, lengthReg, &length);
        if (status != KEVRA_SUCCESS) return status;
        UINT16 units = 0;
        status = PsReadPhy(hw, unitsReg, &units);
        if (status != KEVRA_SUCCESS) return status;
        PsSetGen2Length(hw, length, units);
        return KEVRA_SUCCESS;
    };
    switch (phy.id) {
        case PHYID_VZ126_INTERNAL:
            // This part takes the page in the upper half of the offset, the form Vz143Access
            // splits. At address 1 the length register is 0x00070011. Each access selects its own
            // page, so nothing has to be saved or restored.
            return measure((kPsGen2CablePage << 16) + kPsGen2CableLength + phy.addr,
                           (kPsGen2CablePage << 16) + kPsGen2CableUnits);
        case PHYID_M88_7:
        case PHYID_M88_8:
        case PHYID_M88_9:
            // These parts take plain register numbers, so page 7 is selected through register 22
            // for as long as measure runs. The length register depends on the PHY address: 17 at
            // address 1.
            return PsOnM88Page(hw, kPsGen2CablePage,
                               [&] { return measure(kPsGen2CableLength + phy.addr, kPsGen2CableUnits); });
        case PHYID_M88_4:
            // Unlike its neighbours this part reports a table index and not a length, so it shares
            // the conversion of the first generation.
            return PsOnM88Page(hw, kPsM88_4CablePage, [hw] {
                UINT16 value = 0;
                const INT32 status = PsReadPhy(hw, kPsM88_4CableStatus, &value);
                if (status != KEVRA_SUCCESS) return status;
                return PsM88LengthFromIndex(hw, PsM88LengthIndex(value));
            });
        // For an id not listed here no register is read and the length fields keep their values.
        default:
            return KEVRA_ERR_PHY;
    }
}

// Reads one level from each of four registers, turns each into a length through the table, drops
// the shortest and the longest, and averages the two left. The fields are set only at the end, so
// a failure on the way leaves them alone.
INT32 kevra_get_cable_length_ydk_2(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_ydk_2");
    constexpr auto& table = kevra_ydk_2_cable_length_table;
    constexpr UINT16 lastLevel = table.size() - 1;
    // The two searches start from opposite ends of the table, so real levels can replace the
    // starting entries.
    UINT16 minIndex = lastLevel;
    UINT16 maxIndex = 0;
    UINT32 sum = 0;
    for (const UINT32 reg : kPsYdk2LevelRegisters) {
        UINT16 value = 0;
        const INT32 status = PsReadPhy(hw, reg, &value);
        if (status != KEVRA_SUCCESS) return status;
        // The level is in the upper seven bits: 0x1400 gives 10.
        const UINT16 level = static_cast<UINT16>(value >> 9);
        // Level 0 and levels beyond the table are not measurements. The test has to come before
        // the lookups below, which use the level as an index.
        if (level == 0 || level > lastLevel) return KEVRA_ERR_PHY;
        if (table[minIndex] > table[level]) minIndex = level;
        if (table[level] > table[maxIndex]) maxIndex = level;
        sum += table[level];
    }
    // The two middle pairs' average, with a margin either side.
    const UINT32 average = (sum - table[minIndex] - table[maxIndex]) / 2;
    // Lengths of 40, 50, 60 and 90 add up to 240; without 40 and 90 that leaves 110, so the
    // average is 55 and the bounds become 40 and 70.
    kevra_phy_info& phy = hw->phy;
    // Averages of 15 and less give 0 here, since the unsigned subtraction would wrap to a huge
    // length. An average of 10 gives bounds of 0 and 25 and a length of 12.
    phy.min_cable_length = static_cast<UINT16>(average > 15 ? average - 15 : 0);
    phy.max_cable_length = static_cast<UINT16>(average + 15);
    phy.cable_length = static_cast<UINT16>((phy.min_cable_length + phy.max_cable_length) / 2);
    return KEVRA_SUCCESS;
}

INT32 kevra_get_cable_length_VZ133(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_cable_length_VZ133");
    UINT16 value = 0;
    const INT32 status = PsReadPhy(hw, kPsVz133CableLength, &value);
    if (status != KEVRA_SUCCESS) return status;
    // Taken from bits 2-9: 0x00C8 gives 50. A field of all ones is not a length and is refused.
    const UINT16 length = static_cast<UINT16>((value >> 2) & 0xFF);
    if (length == 0xFF) return KEVRA_ERR_PHY;
    // Only the estimate is set; this family does not touch the minimum and the maximum.
    hw->phy.cable_length = length;
    return KEVRA_SUCCESS;
}

// ---- polarity ------------------------------------------------------------------------------------

namespace {

// One set bit among those in bits is enough for reversed, so a mask that covers several pairs
// reports a problem on any of them. A failed read leaves cable_polarity unchanged.
INT32 PsPolarityFromBit(kevra_hw* hw, UINT32 offset, UINT16 bits) {
    UINT16 value = 0;
    const INT32 status = PsReadPhy(hw, offset, &value);
    if (status == KEVRA_SUCCESS) hw->phy.cable_polarity = PsPolarity((value & bits) != 0);
    return status;
}

}  // namespace

INT32 kevra_check_polarity_m88(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_polarity_m88");
    return PsPolarityFromBit(hw, kPsM88SpecificStatus, kPsM88PolarityReversed);
}

INT32 kevra_check_polarity_ydk(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_polarity_ydk");
    UINT16 value = 0;
    const INT32 status = PsReadPhy(hw, kPsYdkPortStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    // At 1000 Mb/s each pair has its own polarity.
    if ((value & kPsYdkSpeed1000) == kPsYdkSpeed1000) {
        // Replaces the single bit used at lower speeds by four bits of register 0xB4. The speed
        // test needs both bits of 0xC000 set, since one alone is another speed.
        return PsPolarityFromBit(hw, kPsYdkPairPolarity, kPsYdkPairPolarityBits);
    }
    return PsPolarityFromBit(hw, kPsYdkPortStatus, kPsYdkPolarityReversed);
}

INT32 kevra_check_polarity_oxu(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_polarity_oxu");
    // Relies on polarity_correction, so that field must match the PHY before the call;
    // kevra_get_phy_info_oxu sets it first for this reason.
    return hw->phy.polarity_correction ? PsPolarityFromBit(hw, kPsOxuSpecificCtrl, kPsOxuPolarityReversed)
                                       : PsPolarityFromBit(hw, kPsOxuSpecificStatus, kPsOxuPolarityReversedUncorrected);
}

INT32 kevra_check_polarity_VZ133(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_polarity_VZ133");
    return PsPolarityFromBit(hw, kPsVz133Status, kPsVz133PolarityReversed);
}

// ---- PHY information -----------------------------------------------------------------------------

INT32 kevra_get_phy_info_m88(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_phy_info_m88";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    // Tested before the link, so other media return an error without any PHY access.
    if (phy.media_type != kevra_media_type_copper) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Phy info is only valid for copper media\n", kName);
        return KEVRA_ERR_CONFIG;
    }
    INT32 status = PsRequireLink(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = PsReadPhy(hw, kM88SpecificCtrl, &value);
    if (status != KEVRA_SUCCESS) return status;
    phy.polarity_correction = (value & kPsM88PolarityCorrection) != 0 ? TRUE : FALSE;
    status = kevra_check_polarity_m88(hw);
    if (status != KEVRA_SUCCESS) return status;
    // Read again here because the polarity check keeps its reading to itself; the crossover and
    // speed bits come from this value.
    status = PsReadPhy(hw, kPsM88SpecificStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    phy.is_mdix = (value & kPsM88Mdix) != 0 ? TRUE : FALSE;
    // Both speed bits are compared, so only 10 in bits 15 and 14 counts as gigabit, and 11 does
    // not.
    return PsGigabitFields(hw, (value & kPsM88SpeedBits) == kPsM88Speed1000);
}

INT32 kevra_get_phy_info_ydk(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_phy_info_ydk";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    INT32 status = PsRequireLink(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    // Set without asking the PHY: on this family correction is reported as on in every case.
    // kevra_get_phy_info_VZ133 does the same.
    phy.polarity_correction = TRUE;
    status = kevra_check_polarity_ydk(hw);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = PsReadPhy(hw, kPsYdkPortStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    phy.is_mdix = (value & kPsYdkMdix) != 0 ? TRUE : FALSE;
    // Comes last in each information routine, so a failure while measuring the cable still leaves
    // the polarity and crossover fields up to date.
    return PsGigabitFields(hw, (value & kPsYdkSpeed1000) == kPsYdkSpeed1000);
}

INT32 kevra_get_phy_info_oxu(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_phy_info_oxu";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    INT32 status = PsRequireLink(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = PsReadPhy(hw, kPsOxuSpecificStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    const bool correctionOff = (value & kPsOxuPolarityCorrectionOff) != 0;
    phy.polarity_correction = correctionOff ? FALSE : TRUE;
    // With correction off the value just read already holds the polarity bit, and the check
    // routine would only read the same register again. With correction on the answer comes from
    // register 16.
    if (correctionOff) {
        phy.cable_polarity = PsPolarity((value & kPsOxuPolarityReversedUncorrected) != 0);
    } else {
        status = kevra_check_polarity_oxu(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    status = PsReadPhy(hw, kPsOxuCrossoverStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    phy.is_mdix = (value & kPsOxuMdix) != 0 ? TRUE : FALSE;
    // False on every path, so on this family the cable length and both receiver states are always
    // reported as undefined.
    return PsGigabitFields(hw, false);
}

INT32 kevra_get_phy_info_VZ133(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_phy_info_VZ133";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    INT32 status = PsRequireLink(hw, kName);
    if (status != KEVRA_SUCCESS) return status;
    phy.polarity_correction = TRUE;
    status = kevra_check_polarity_VZ133(hw);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = PsReadPhy(hw, kPsVz133Status, &value);
    if (status != KEVRA_SUCCESS) return status;
    phy.is_mdix = (value & kPsVz133Mdix) != 0 ? TRUE : FALSE;
    // Only 0x0200 in the two speed bits means gigabit; 0x0300 does not.
    return PsGigabitFields(hw, (value & kPsVz133SpeedBits) == kPsVz133Speed1000);
}

// ---- downshift -----------------------------------------------------------------------------------

INT32 kevra_check_downshift_generic(kevra_hw* hw) {
    // Picks the register and the bit by PHY type, then does a single read for all of them. A
    // failed read keeps the earlier speed_downgraded.
    KevraTraceEntry("kevra_check_downshift_generic");
    kevra_phy_info& phy = hw->phy;
    UINT32 offset = 0;
    UINT16 bit = 0;
    switch (phy.type) {
        case kevra_phy_m88:
        case kevra_phy_vz139:
        case kevra_phy_wy:
        case kevra_phy_VZ134:
        case kevra_phy_vz126:
            offset = kPsM88SpecificStatus;
            bit = kPsM88Downshift;
            break;
        case kevra_phy_ydk:
        case kevra_phy_ydk_2:
        case kevra_phy_ydk_3:
            offset = kPsYdkLinkHealth;
            bit = kPsYdkDownshift;
            break;
        // Types without a known bit report no downshift and success, so callers need not know
        // which types support the check.
        default:
            phy.speed_downgraded = FALSE;
            return KEVRA_SUCCESS;
    }
    UINT16 value = 0;
    const INT32 status = PsReadPhy(hw, offset, &value);
    if (status == KEVRA_SUCCESS) phy.speed_downgraded = (value & bit) != 0 ? TRUE : FALSE;
    return status;
}

// ---- resets --------------------------------------------------------------------------------------

INT32 kevra_phy_hw_reset_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_hw_reset_generic");
    kevra_phy_info& phy = hw->phy;
    // Firmware that blocks the reset owns the PHY; not resetting it is not a failure.
    if (phy.ops.check_reset_block != nullptr && phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) {
        return KEVRA_SUCCESS;
    }
    // Taken and released by hand rather than by a PhySemaphore, because it has to be given back
    // before get_cfg_done runs further down.
    if (phy.ops.acquire != nullptr) {
        const INT32 status = phy.ops.acquire(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    // Read once and used twice: with the reset bit added to start the reset, and as it was to end
    // it. A reset bit already set at this point would stay set.
    const UINT32 ctrl = kevra_read_reg(hw, kCtrl);
    kevra_write_reg(hw, kCtrl, ctrl | kCtrlPhyReset);
    // Makes the bit reach the device before the delay starts, so the reset really lasts
    // reset_delay_us. The second flush does the same for the settling time.
    kevra_write_flush(hw);
    ToviDelayMicroseconds(phy.reset_delay_us);
    kevra_write_reg(hw, kCtrl, ctrl);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kPsHwResetSettleUs);
    if (phy.ops.release != nullptr) phy.ops.release(hw);

    // Kept and returned at the end, so the FPGA step below still runs when waiting for the
    // configuration failed.
    const INT32 status = phy.ops.get_cfg_done != nullptr ? phy.ops.get_cfg_done(hw) : KEVRA_SUCCESS;
    // The FPGA build of this PHY needs register 24 set again after every reset.
    if (hw->mac.is_fpga && phy.id == PHYID_M88_6 && phy.ops.write_reg != nullptr) {
        phy.ops.write_reg(hw, kPsM88FpgaRegister, kPsM88FpgaValue);
    }
    return status;
}

INT32 kevra_phy_sw_reset_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_sw_reset_generic");
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    // The other bits go back as read, so the speed, duplex and negotiation settings are written
    // again together with the reset bit.
    const INT32 status = ModifyPhyReg(hw, kPhyCtrl, [](UINT16 v) { return v | kPhyCtrlReset; });
    if (status == KEVRA_SUCCESS) ToviDelayMicroseconds(1);
    return status;
}

INT32 kevra_phy_reset_dsp_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_reset_dsp_generic");
    if (hw->phy.ops.write_reg == nullptr) return KEVRA_SUCCESS;
    // The first write starts the restart and the second ends it; when the first fails the second
    // is not tried.
    const INT32 status = hw->phy.ops.write_reg(hw, kPsDspReset, 0x00C1);
    if (status != KEVRA_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, kPsDspReset, 0x0000);
}

INT32 kevra_check_reset_block_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_reset_block_generic");
    // Reports the block as a status of its own, which kevra_phy_hw_reset_generic takes as a reason
    // to skip the reset and not as a failure.
    return (kevra_read_reg(hw, kPsManageControl) & kPsManageResetBlocked) != 0 ? KEVRA_BLK_PHY_RESET : KEVRA_SUCCESS;
}

INT32 kevra_get_cfg_done_generic(kevra_hw*) {
    KevraTraceEntry("kevra_get_cfg_done_generic");
    // A fixed wait: nothing is polled, so this routine cannot fail.
    ToviDelayMilliseconds(kPsCfgDoneMs);
    return KEVRA_SUCCESS;
}

// ---- power ---------------------------------------------------------------------------------------

void kevra_power_up_phy_copper(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_up_phy_copper");
    PsSetCopperPower(hw, false);
}

void kevra_power_down_phy_copper(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper");
    PsSetCopperPower(hw, true);
    // Gives the PHY a moment to go down before the caller continues; powering up has no such wait.
    ToviDelayMilliseconds(1);
}

INT32 kevra_set_d3_lplu_state_generic(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d3_lplu_state_generic");
    kevra_phy_info& phy = hw->phy;
    if (phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    UINT16 power = 0;
    // Read before the direction is looked at, since both need the other bits of this register for
    // their write.
    INT32 status = PsReadPhy(hw, kPsYdkPowerManage, &power);
    if (status != KEVRA_SUCCESS) return status;

    if (active) {
        // An advertisement outside the list changes nothing and still returns success. Gigabit
        // alone, 0x0020, is such a case.
        if (std::ranges::find(kPsLpluAdvertisements, phy.autoneg_advertised) == kPsLpluAdvertisements.end()) {
            return KEVRA_SUCCESS;
        }
        status = phy.ops.write_reg(hw, kPsYdkPowerManage, static_cast<UINT16>(power | kPsYdkD3Lplu));
        if (status != KEVRA_SUCCESS) return status;
        // Smart speed would undo the low-power link-up.
        return ModifyPhyReg(hw, kYdkPortConfig, [](UINT16 v) { return v & ~kYdkSmartSpeed; });
    }
    status = phy.ops.write_reg(hw, kPsYdkPowerManage, static_cast<UINT16>(power & ~kPsYdkD3Lplu));
    if (status != KEVRA_SUCCESS) return status;
    // Entering the low-power state switched smart speed off, so leaving it sets the configured
    // choice again. Any other setting leaves the bit as it is now.
    switch (phy.smart_speed) {
        case kevra_smart_speed_on:
            return ModifyPhyReg(hw, kYdkPortConfig, [](UINT16 v) { return v | kYdkSmartSpeed; });
        case kevra_smart_speed_off:
            return ModifyPhyReg(hw, kYdkPortConfig, [](UINT16 v) { return v & ~kYdkSmartSpeed; });
        default:
            return status;
    }
}

// ---- fixed scripts and workarounds ---------------------------------------------------------------

INT32 kevra_phy_init_script_ydk3(kevra_hw* hw) {
    constexpr char kName[] = "kevra_phy_init_script_ydk3";
    KevraTraceEntry(kName);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Running YDK 3 PHY init script\n", kName);
    // Checked after the message, so the log line appears even when nothing is written.
    if (hw->phy.ops.write_reg == nullptr) return KEVRA_SUCCESS;
    // The script is best effort: a write that fails leaves the PHY's default.
    for (const auto& [reg, value] : kPsYdk3Script) hw->phy.ops.write_reg(hw, reg, value);
    return KEVRA_SUCCESS;
}

INT32 kevra_link_stall_workaround_qk(kevra_hw* hw) {
    KevraTraceEntry("kevra_link_stall_workaround_qk");
    kevra_phy_info& phy = hw->phy;
    // The only type this applies to; the others return before any register is read.
    if (phy.type != kevra_phy_VZ134) return KEVRA_SUCCESS;
    UINT16 control = 0;
    // control starts at 0, so without an answer the routine carries on as if loopback were off. In
    // loopback there is no link partner and nothing to work around.
    PsReadPhy(hw, kPhyCtrl, &control);
    if ((control & kPhyCtrlLoopback) != 0) return KEVRA_SUCCESS;
    UINT16 value = 0;
    INT32 status = PsReadPhy(hw, kPsM88SpecificStatus, &value);
    if (status != KEVRA_SUCCESS) return status;
    // Link up at 1000 Mb/s with speed and duplex resolved: the stall only shows then.
    if ((value & 0xCC00) != 0x8C00) return KEVRA_SUCCESS;
    // Reached for a status such as 0xAC00, because bit 13 is outside the mask; 0x8800 lacks bit 10
    // and returns above.
    ToviDelayMilliseconds(200);
    // The two writes raise bit 2 and drop it again with bit 10 set in both. If the first fails,
    // the second is not tried.
    status = phy.ops.write_reg(hw, kPsQkStallOffset, 0x0404);
    if (status != KEVRA_SUCCESS) return status;
    return phy.ops.write_reg(hw, kPsQkStallOffset, 0x0400);
}
