#include "tovi/adapters/module0/kevra_phy.h"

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

constexpr UINT32 kMdicWrite = 0x04000000;
constexpr UINT32 kMdicRead = 0x08000000;
constexpr UINT32 kMdicReady = 0x10000000;
constexpr UINT32 kMdicError = 0x40000000;
constexpr UINT32 kMdicPolls = 1920;
constexpr UINT32 kMdicPollUs = 50;
constexpr UINT32 kMdicLastRegister = 31;
constexpr UINT32 kMdicLastAddress = 31;

constexpr UINT32 kI2cRead = 0x08000000;
constexpr UINT32 kI2cReady = 0x20000000;
constexpr UINT32 kI2cError = 0x80000000;
constexpr UINT32 kI2cPolls = 200;
constexpr UINT32 kI2cPollUs = 50;
constexpr UINT32 kI2cLastAddress = 7;
constexpr UINT32 kI2cLastRegister = 255;
constexpr UINT16 kSfpLastOffset = 511;

constexpr UINT32 kJaltorReadEnable = 0x00200000;

constexpr UINT32 kMphyBusy = 0x00010000;
constexpr UINT32 kMphyEnable = 0x40000000;
constexpr UINT32 kMphyDisabled = 0x80000000;

constexpr UINT32 kPhyControlGigDisable = 0x40;

// Registers 0-15 are the same on every page.
constexpr UINT32 kLastUnpagedRegister = 15;
constexpr UINT32 kYdkPageSelect = 31;
constexpr UINT32 kPageSelect = 22;
constexpr UINT32 kPortControlPage = 769;
constexpr UINT32 kWakeupPage = 800;
constexpr UINT32 kFirstQkPhyPage = 768;
constexpr UINT32 kPortControlRegister = 17;
constexpr UINT16 kWakeupAccessEnable = 0x0004;
constexpr UINT16 kWakeupHostBits = 0x0030;
constexpr UINT32 kWakeupAddressOpcode = 17;
constexpr UINT32 kWakeupDataOpcode = 18;
constexpr UINT16 kPowerDown = 0x0800;
constexpr UINT32 kQkPowerDownDebugOffset = 0x43;
constexpr UINT16 kQkPowerDownDebugValue = 0x7EFF;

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

constexpr UINT16 SwapBytes(UINT32 value) {
    return static_cast<UINT16>(((value & 0x00FF) << 8) | ((value >> 8) & 0x00FF));
}

// The register a qk or wake-up offset names: bits 5-15 of it ride in bits 21-31 of the offset.
constexpr UINT16 WideRegister(UINT32 offset) {
    return static_cast<UINT16>((offset & 0x1F) | ((offset >> 16) & ~0x1Fu));
}

// The PHY semaphore around one access; an empty acquire slot means no semaphore.
class PhySemaphore {
public:
    PhySemaphore(kevra_hw* hw, bool take) : hw_(take && hw->phy.ops.acquire != nullptr ? hw : nullptr) {
        if (hw_ != nullptr) status_ = hw_->phy.ops.acquire(hw_);
        if (status_ != KEVRA_SUCCESS) hw_ = nullptr;
    }
    ~PhySemaphore() {
        if (hw_ != nullptr && hw_->phy.ops.release != nullptr) hw_->phy.ops.release(hw_);
    }
    PhySemaphore(const PhySemaphore&) = delete;
    PhySemaphore& operator=(const PhySemaphore&) = delete;
    INT32 Status() const { return status_; }

private:
    kevra_hw* hw_;
    INT32 status_ = KEVRA_SUCCESS;
};

INT32 MdicAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool write) {
    const char* const routine = write ? "kevra_write_phy_reg_mdic" : "kevra_read_phy_reg_mdic";
    KevraTraceEntry(routine);
    // A wider value would spill into the address field or the opcodes.
    if (offset > kMdicLastRegister || hw->phy.addr > kMdicLastAddress) {
        const UINT32 wrong = offset > kMdicLastRegister ? offset : hw->phy.addr;
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY Address %d is out of range\n", routine,
                             static_cast<int>(wrong));
        return KEVRA_ERR_PARAM;
    }
    const UINT32 command = hw->phy.addr << 21 | offset << 16 | (write ? kMdicWrite | *data : kMdicRead);
    kevra_write_reg(hw, kMdic, command);
    if (hw->phy.type == kevra_phy_VZ133 && hw->revision_id <= 2) ToviDelayMilliseconds(10);

    UINT32 mdic = 0;
    for (UINT32 poll = 0; poll < kMdicPolls; ++poll) {
        ToviDelayMicroseconds(kMdicPollUs);
        mdic = kevra_read_reg(hw, kMdic);
        if ((mdic & kMdicReady) != 0) break;
    }
    if ((mdic & kMdicReady) == 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                             write ? "%s: MDI Write did not complete\n" : "%s: MDI Read did not complete\n", routine);
        return KEVRA_ERR_PHY;
    }
    if ((mdic & kMdicError) != 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: MDI Error\n", routine);
        return KEVRA_ERR_PHY;
    }
    const UINT32 answered = (mdic >> 16) & 0x1F;
    if (answered != offset) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                             write ? "%s: MDI Write offset error - requested %d, returned %d\n"
                                   : "%s: MDI Read offset error - requested %d, returned %d\n",
                             routine, static_cast<int>(offset), static_cast<int>(answered));
        return KEVRA_ERR_PHY;
    }
    if (!write) *data = static_cast<UINT16>(mdic);
    if (hw->mac.type == kevra_vqt2lan) ToviDelayMicroseconds(100);
    return KEVRA_SUCCESS;
}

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
    return i2ccmd;
}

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

bool SfpOffsetValid(const char* routine, UINT16 offset) {
    if (offset <= kSfpLastOffset) return true;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: I2CCMD command address exceeds upper limit\n", routine);
    return false;
}

INT32 JaltorAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked) {
    KevraTraceEntry(read ? "__kevra_read_jltr_reg" : "__kevra_write_jltr_reg");
    if (!locked && hw->phy.ops.acquire == nullptr) return KEVRA_SUCCESS;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    kevra_write_reg(hw, kJaltor, (offset & 0x1F) << 16 | (read ? kJaltorReadEnable : *data));
    kevra_write_flush(hw);
    ToviDelayMicroseconds(2);
    if (read) *data = static_cast<UINT16>(kevra_read_reg(hw, kJaltor));
    return KEVRA_SUCCESS;
}

INT32 MphyAccess(kevra_hw* hw, UINT32 address, UINT32* data, bool read) {
    KevraTraceEntry(read ? "kevra_read_phy_reg_mphy" : "kevra_write_phy_reg_mphy");
    if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
    UINT32 control = kevra_read_reg(hw, kMphyControl);
    bool enabledHere = false;
    if ((control & kMphyDisabled) != 0) {
        if (!kevra_is_mphy_ready(hw)) return KEVRA_ERR_PHY;
        control |= kMphyEnable;
        kevra_write_reg(hw, kMphyControl, control);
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
    kevra_write_reg(hw, kMphyControl, kMphyDisabled);
    return KEVRA_SUCCESS;
}

INT32 YdkAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked, bool paged) {
    if (!locked && hw->phy.ops.acquire == nullptr) return KEVRA_SUCCESS;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    if (paged && offset > kLastUnpagedRegister) {
        const INT32 status = kevra_write_phy_reg_mdic(hw, kYdkPageSelect, static_cast<UINT16>(offset));
        if (status != KEVRA_SUCCESS) return status;
    }
    return Mdic(hw, offset & 0x1F, data, read);
}

INT32 Vz143Access(kevra_hw* hw, UINT32 offset, UINT16* data, bool read) {
    const PhySemaphore semaphore(hw, true);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    const INT32 status = kevra_write_phy_reg_mdic(hw, kPageSelect, static_cast<UINT16>(offset >> 16));
    if (status != KEVRA_SUCCESS) return status;
    return Mdic(hw, offset & 0xFFFF, data, read);
}

// The second variant keeps address 1 and selects every page through register 22.
INT32 WyAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool second) {
    const PhySemaphore semaphore(hw, true);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    const UINT32 page = second ? static_cast<UINT16>(offset >> 5) : offset >> 5;
    if (page == kWakeupPage) return kevra_access_phy_wakeup_reg_wy(hw, offset, data, read, false);
    hw->phy.addr = second ? 1 : kevra_get_phy_addr_for_wy_page(page, offset);
    if (offset > kLastUnpagedRegister) {
        const INT32 status = hw->phy.addr == 1 && !second
                                 ? kevra_write_phy_reg_mdic(hw, kYdkPageSelect, static_cast<UINT16>(page << 5))
                                 : kevra_write_phy_reg_mdic(hw, kPageSelect, static_cast<UINT16>(page));
        if (status != KEVRA_SUCCESS) return status;
    }
    return Mdic(hw, offset & 0x1F, data, read);
}

INT32 QkAccess(kevra_hw* hw, UINT32 offset, UINT16* data, bool read, bool locked, bool pageSet) {
    const char* const routine = read ? "__kevra_read_phy_reg_qk" : "__kevra_write_phy_reg_qk";
    KevraTraceEntry(routine);
    UINT16 page = static_cast<UINT16>(offset >> 5);
    const UINT32 phyAddr = kevra_get_phy_addr_for_qk_page(page);
    hw->phy.addr = phyAddr;
    const PhySemaphore semaphore(hw, !locked);
    if (semaphore.Status() != KEVRA_SUCCESS) return semaphore.Status();
    if (page == kWakeupPage) return kevra_access_phy_wakeup_reg_wy(hw, offset, data, read, pageSet);
    if (page > 0 && page < kFirstQkPhyPage) return kevra_access_phy_debug_regs_qk(hw, offset, data, read);

    const UINT16 reg = WideRegister(offset);
    if (!pageSet) {
        if (page == kFirstQkPhyPage) page = 0;
        // A power-down write on these parts needs the debug register set first.
        if (!read && hw->phy.type == kevra_phy_VZ134 && hw->phy.revision != 0 && hw->phy.addr == 2 &&
            (reg & 0x1F) == 0 && (*data & kPowerDown) != 0) {
            UINT16 value = kQkPowerDownDebugValue;
            const INT32 status = kevra_access_phy_debug_regs_qk(hw, kQkPowerDownDebugOffset, &value, false);
            if (status != KEVRA_SUCCESS) return status;
        }
        if (reg > kLastUnpagedRegister) {
            const INT32 status = kevra_set_page_ydk(hw, static_cast<UINT16>(page << 5));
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
    if (hw->phy.ops.read_reg == nullptr) return KEVRA_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        UINT16 value = 0;
        INT32 status = hw->phy.ops.read_reg(hw, 2, &value);
        if (status != KEVRA_SUCCESS) return status;
        hw->phy.id = static_cast<UINT32>(value) << 16;
        ToviDelayMicroseconds(20);
        value = 0;
        status = hw->phy.ops.read_reg(hw, 3, &value);
        if (status != KEVRA_SUCCESS) return status;
        hw->phy.id |= value & 0xFFF0u;
        hw->phy.revision = value & 0x000Fu;
        if (hw->phy.id != 0 && hw->phy.id != 0xFFFFFFF0) break;
    }
    return KEVRA_SUCCESS;
}

kevra_phy_type kevra_get_phy_type_from_id(UINT32 phy_id) {
    for (const auto& [id, type] : kPhyKinds) {
        if (id == phy_id) return type;
    }
    return kevra_phy_unknown;
}

INT32 kevra_determine_phy_address(kevra_hw* hw) {
    KevraTraceEntry("kevra_determine_phy_address");
    hw->phy.id = 0;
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
    kevra_write_reg(hw, kI2ccmd, hw->phy.addr << 24 | kI2cRead | offset << 16);
    const UINT32 i2ccmd = PollI2c(hw);
    const INT32 status = I2cOutcome(kName, i2ccmd, false);
    if (status == KEVRA_SUCCESS) *data = SwapBytes(i2ccmd);
    return status;
}

INT32 kevra_write_phy_reg_i2c(kevra_hw* hw, UINT32 offset, UINT16 data) {
    constexpr char kName[] = "kevra_write_phy_reg_i2c";
    KevraTraceEntry(kName);
    if (hw->phy.addr == 0 || hw->phy.addr > kI2cLastAddress) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: PHY I2C Address %d is out of range.\n", kName,
                             static_cast<int>(hw->phy.addr));
        return KEVRA_ERR_CONFIG;
    }
    if (offset > kI2cLastRegister) return KEVRA_ERR_PARAM;
    kevra_write_reg(hw, kI2ccmd, offset << 16 | hw->phy.addr << 24 | SwapBytes(data));
    return I2cOutcome(kName, PollI2c(hw), true);
}

INT32 kevra_read_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8* data) {
    constexpr char kName[] = "kevra_read_sfp_data_byte";
    KevraTraceEntry(kName);
    if (!SfpOffsetValid(kName, offset)) return KEVRA_ERR_PHY;
    kevra_write_reg(hw, kI2ccmd, static_cast<UINT32>(offset) << 16 | kI2cRead);
    const UINT32 i2ccmd = PollI2c(hw);
    const INT32 status = I2cOutcome(kName, i2ccmd, false);
    if (status == KEVRA_SUCCESS) *data = static_cast<UINT8>(i2ccmd);
    return status;
}

INT32 kevra_write_sfp_data_byte(kevra_hw* hw, UINT16 offset, UINT8 data) {
    constexpr char kName[] = "kevra_write_sfp_data_byte";
    KevraTraceEntry(kName);
    if (!SfpOffsetValid(kName, offset)) return KEVRA_ERR_PHY;
    const UINT32 address = static_cast<UINT32>(offset) << 16;
    kevra_write_reg(hw, kI2ccmd, address | kI2cRead);
    // Read the word holding the byte, then write it back with its low byte replaced.
    UINT32 i2ccmd = 0;
    for (UINT32 poll = 0; poll < kI2cPolls; ++poll) {
        ToviDelayMicroseconds(kI2cPollUs);
        i2ccmd = kevra_read_reg(hw, kI2ccmd);
        if ((i2ccmd & kI2cReady) == 0) continue;
        if ((i2ccmd & kI2cRead) == 0) break;
        kevra_write_reg(hw, kI2ccmd, address | (i2ccmd & 0xFF00) | data);
    }
    return I2cOutcome(kName, i2ccmd, true);
}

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

INT32 kevra_read_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_ydk_locked");
    return __kevra_read_phy_reg_ydk(hw, offset, data, true);
}

INT32 kevra_write_phy_reg_ydk_locked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_ydk_locked");
    return __kevra_write_phy_reg_ydk(hw, offset, data, true);
}

INT32 kevra_set_page_ydk(kevra_hw* hw, UINT16 page) {
    constexpr char kName[] = "kevra_set_page_ydk";
    KevraTraceEntry(kName);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Setting page 0x%x\n", kName, static_cast<unsigned>(page));
    hw->phy.addr = 1;
    return kevra_write_phy_reg_mdic(hw, kYdkPageSelect, page);
}

INT32 kevra_read_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_m88");
    return YdkAccess(hw, offset, data, true, false, false);
}

INT32 kevra_write_phy_reg_m88(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_m88");
    return YdkAccess(hw, offset, &data, false, false, false);
}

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

INT32 kevra_read_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_wy2");
    return WyAccess(hw, offset, data, true, true);
}

INT32 kevra_write_phy_reg_wy2(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_wy2");
    return WyAccess(hw, offset, &data, false, true);
}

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

INT32 kevra_read_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_qk_locked");
    return __kevra_read_phy_reg_qk(hw, offset, data, true, false);
}

INT32 kevra_write_phy_reg_qk_locked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_qk_locked");
    return __kevra_write_phy_reg_qk(hw, offset, data, true, false);
}

INT32 kevra_read_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_phy_reg_page_qk");
    return __kevra_read_phy_reg_qk(hw, offset, data, true, true);
}

INT32 kevra_write_phy_reg_page_qk(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_phy_reg_page_qk");
    return __kevra_write_phy_reg_qk(hw, offset, data, true, true);
}

UINT32 kevra_get_phy_addr_for_wy_page(UINT32 page, UINT32 reg) {
    return page >= kFirstQkPhyPage || (page == 0 && reg == 25) || reg == 31 ? 1 : 2;
}

UINT32 kevra_get_phy_addr_for_qk_page(UINT32 page) {
    return page < kFirstQkPhyPage ? 2 : 1;
}

INT32 kevra_access_phy_wakeup_reg_wy(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read, BOOLEAN page_set) {
    constexpr char kName[] = "kevra_access_phy_wakeup_reg_wy";
    KevraTraceEntry(kName);
    const UINT16 page = static_cast<UINT16>(offset >> 5);
    if (hw->mac.type == kevra_vqtlan && (kevra_read_reg(hw, kPhyControl) & kPhyControlGigDisable) == 0) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Attempting to access page %d while gig enabled.\n", kName,
                             static_cast<int>(page));
    }
    UINT16 portControl = 0;
    if (!page_set) {
        const INT32 status = kevra_enable_phy_wakeup_reg_access_wy(hw, &portControl);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not enable PHY wakeup reg access\n", kName);
            return status;
        }
    }
    const UINT16 reg = WideRegister(offset);
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Accessing PHY page %d reg 0x%x\n", kName, static_cast<int>(page),
                         static_cast<unsigned>(reg));
    INT32 status = kevra_write_phy_reg_mdic(hw, kWakeupAddressOpcode, reg);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not write address opcode to page %d\n", kName,
                             static_cast<int>(page));
    } else {
        status = Mdic(hw, kWakeupDataOpcode, data, read);
        if (status != KEVRA_SUCCESS) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not access PHY reg %d.%d\n", kName,
                                 static_cast<int>(page), static_cast<int>(reg));
        }
    }
    // Once entered, leave on every path so the port control register is not left open on page 800.
    if (!page_set) {
        const INT32 left = kevra_disable_phy_wakeup_reg_access_wy(hw, &portControl);
        if (status == KEVRA_SUCCESS) status = left;
    }
    return status;
}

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
    const UINT16 opened = static_cast<UINT16>((*phy_reg | kWakeupAccessEnable) & ~kWakeupHostBits);
    status = kevra_write_phy_reg_mdic(hw, kPortControlRegister, opened);
    if (status != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Could not write PHY register %d.%d\n", kName,
                             static_cast<int>(kPortControlPage), static_cast<int>(kPortControlRegister));
        return status;
    }
    return kevra_set_page_ydk(hw, static_cast<UINT16>(kWakeupPage << 5));
}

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

INT32 kevra_access_phy_debug_regs_qk(kevra_hw* hw, UINT32 offset, UINT16* data, BOOLEAN read) {
    constexpr char kName[] = "kevra_access_phy_debug_regs_qk";
    KevraTraceEntry(kName);
    const UINT32 addressPort = hw->phy.type == kevra_phy_VZ134 ? 0x1D : 0x10;
    hw->phy.addr = 2;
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
