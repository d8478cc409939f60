// Energy-efficient Ethernet parameters, the wake-up filters and status, LED identification blinking, the thermal
// sensor and overheat queries, and the PHY's wake-up register memory.
#include "tovi/adapters/module0/vz10x_i_power.h"

#include <algorithm>
#include <cstring>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_vz126.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kLedControl = 0x0E00;
constexpr UINT32 kWakeUpFilterControl = 0x5808;
constexpr UINT32 kWakeUpStatus = 0x5810;
constexpr UINT32 kThermalSensor0 = 0x8104;
constexpr UINT32 kThermalSensor1 = 0x8108;
constexpr UINT32 kThermalSensor2 = 0x810C;
constexpr UINT32 kThermalStatus = 0x8110;
constexpr UINT32 kLedMultiplexer = 0x8130;

// Set once the blink path has done its NVM setup, so a later blink skips that work. Bit 29 also
// lies inside kInitFlagsPhyLeds, which spans bits 24 to 31, so this flag alone satisfies that test
// too.
constexpr UINT32 kInitFlagNvmReady = 1u << 29;
constexpr UINT32 kInitFlagsPhyLeds = 0xFF000000;

// One nibble for each LED, lowest first: LED 0 gets 1, LED 1 gets 8, LED 2 gets 9 and LED 3 gets
// 1. ApplyIdLedWord decodes them.
constexpr UINT16 kIdLedWord = 0x1981;
constexpr UINT32 kLedModeOff = 0x0E;
constexpr UINT32 kLedModeOn = 0x0F;

constexpr UINT32 kVz125LedMultiplexing = 0x3210;
constexpr UINT32 kPhyLedPage = 3;
constexpr UINT32 kPhyLedFunction = 16;
constexpr UINT32 kPhyLedTimer = 18;
constexpr UINT32 kVz125LedMask = 0xBFBFBFB1;
constexpr UINT32 kVz125PassMultiplier = 5;

// Bits 29, 21 and 13, the same three that _ToviVz124GetOverheatingMitigation pairs with sensors 0,
// 1 and 2.
constexpr UINT32 kOverheated = 0x20202000;
constexpr UINT32 kThermalPowerDown = 1u << 0;
constexpr UINT32 kThermalThrottle = 1u << 1;
constexpr UINT32 kSensorInterruptEnable = 1u << 24;

// In IEEE 802.3 clause 45 terms, register 0x3C (60) of device 7, auto-negotiation, holds the EEE
// advertisement. Bit 1 stands for 100BASE-TX and bit 2 for 1000BASE-T, hence the mask 0x6.
constexpr UINT16 kEeeAdvertisementMmd = 0x3C;
constexpr UINT8 kEeeAdvertisementDevice = 7;
constexpr UINT16 kEeeAdvertised100And1000 = 0x6;

// The wake-up access: MDIC at address 1, pages selected through register 31 as page << 5.
constexpr UINT32 kWakeUpPhyAddress = 1;
constexpr UINT32 kPageSelect = 31;
constexpr UINT16 kPortControlPage = 0x6020;  // 769
constexpr UINT16 kWakeUpPage = 0x6400;       // 800
constexpr UINT16 kWakeUpHostPage = 0x6420;   // 801
constexpr UINT32 kPortControl = 17;
// Clears bits 4 and 5 and keeps the rest. Bit 2, the wake-up access bit, is then set by a separate
// write.
constexpr UINT16 kPortControlKeep = 0xFFCF;
constexpr UINT16 kPortControlWakeUpAccess = 0x4;
constexpr UINT32 kWakeUpAddressOpcode = 17;
constexpr UINT32 kWakeUpData = 18;
constexpr UINT32 kWakeUpTrace = TOVI_DEBUG_HARDWARE_LAYER | TOVI_DEBUG_PHY_READ | TOVI_DEBUG_PHY_WRITE;

UINT32 Read(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    return _ToviReadMacReg(Handle, Register);
}
// The write status is dropped, so functions built on this helper cannot report a failed register
// write.
void Write(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}
kevra_hw* SharedOf(TOVI_ADAPTER_HANDLE Handle) {
    return ToviVz10xSharedCode(AdapterOf(Handle));
}

// ToviDelayMilliseconds takes 32 bits; a blink may last longer.
void WaitMs(UINT64 Milliseconds) {
    // Splits the wait into pieces that fit 32 bits: 0x100000000 ms becomes one delay of 0xFFFFFFFF
    // and one of 1. Zero returns without a delay.
    while (Milliseconds > 0) {
        const auto chunk = static_cast<UINT32>(std::min<UINT64>(Milliseconds, 0xFFFFFFFF));
        ToviDelayMilliseconds(chunk);
        Milliseconds -= chunk;
    }
}

TOVI_STATUS ResourceUnavailable() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
}

// Finds the table row for a parameter, or null when there is none. The enumeration value is the
// index, so the table must keep the enumeration's order. The unsigned cast turns a negative value
// into a huge one, which the bound check rejects; rows marked None are gaps within the range.
const Vz10xEeeField* EeeRow(TOVI_EEE_PARAMS ParamId) {
    const auto index = static_cast<UINT32>(ParamId);
    if (index >= VZ10X_EEE_FIELDS.size()) return nullptr;
    const Vz10xEeeField& row = VZ10X_EEE_FIELDS[index];
    return row.Register == Vz10xEeeRegister::None ? nullptr : &row;
}

// Byte i of `Mode` becomes `Value`.
UINT32 WithLedMode(UINT32 Mode, unsigned Led, UINT32 Value) {
    // With Mode 0x11223344, LED 1 and value 0x0F the result is 0x11220F44. Value is not masked, so
    // it must fit in a byte, and Led must stay below 4 to keep the shift within 32 bits.
    const unsigned shift = Led * 8;
    return (Mode & ~(0xFFu << shift)) | Value << shift;
}

// The ID-LED word's modes over the saved LEDCTL, as the shared code keeps them.
void ApplyIdLedWord(kevra_mac_info& Mac, UINT32 Saved) {
    // All three words start from the saved register, so an LED whose nibble matches no case below
    // keeps its present mode.
    Mac.ledctl_default = Saved;
    Mac.ledctl_mode1 = Saved;
    Mac.ledctl_mode2 = Saved;
    for (unsigned led = 0; led < 4; ++led) {
        const unsigned nibble = (kIdLedWord >> (4 * led)) & 0xF;
        // Nibbles 2 to 9 encode a pair of choices. The group of three (4 to 6, 7 to 9) picks off
        // or on for mode1; the place within the group picks it for mode2. For 0x1981, LED 1 (8) is
        // on in mode1 and off in mode2, LED 2 (9) is on in both, and LEDs 0 and 3 (1) are
        // unchanged.
        if (nibble >= 4 && nibble <= 6) Mac.ledctl_mode1 = WithLedMode(Mac.ledctl_mode1, led, kLedModeOff);
        if (nibble >= 7 && nibble <= 9) Mac.ledctl_mode1 = WithLedMode(Mac.ledctl_mode1, led, kLedModeOn);
        if (nibble == 2 || nibble == 5 || nibble == 8) {
            Mac.ledctl_mode2 = WithLedMode(Mac.ledctl_mode2, led, kLedModeOff);
        }
        if (nibble == 3 || nibble == 6 || nibble == 9) {
            Mac.ledctl_mode2 = WithLedMode(Mac.ledctl_mode2, led, kLedModeOn);
        }
    }
}

// Chooses between toggling the LED from a loop and letting the hardware blink it. The PHY type
// counts as well as the MAC type, so Hw.phy.type must already be filled in.
bool BlinksInSoftware(TOVI_MAC_TYPE Type, const kevra_hw& Hw) {
    return Type == 31 || Type < 20 || Hw.phy.type == kevra_phy_oxu || (Type >= 53 && Type <= 55);
}

// A PHY LED register of type 67 changed for the sequence; put back only when it was read.
struct SavedPhyLed {
    UINT32 Register;
    UINT16 Value = 0;
    // Stays false when the save failed, which turns both the change and the restore into no-ops. A
    // value that was never read is thus never written back.
    bool Read = false;
};

void SavePhyLed(TOVI_ADAPTER_HANDLE Handle, SavedPhyLed& Saved) {
    Saved.Read = ToviReadPhyRegister16Ex(Handle, kPhyLedPage, Saved.Register, &Saved.Value) == TOVI_SUCCESS;
}

// Writes the saved value with the bits outside Keep cleared and the Set bits added. A saved 0x1234
// with Keep 0x0FF0 and Set 0xB00B gives 0x0230, then 0xB23B. Saved itself is unchanged, so
// RestorePhyLed can still use it.
void ChangePhyLed(TOVI_ADAPTER_HANDLE Handle, const SavedPhyLed& Saved, UINT16 Keep, UINT16 Set) {
    if (!Saved.Read) return;
    (void)ToviWritePhyRegister16Ex(Handle, kPhyLedPage, Saved.Register,
                                   static_cast<UINT16>((Saved.Value & Keep) | Set));
}

void RestorePhyLed(TOVI_ADAPTER_HANDLE Handle, const SavedPhyLed& Saved) {
    if (Saved.Read) (void)ToviWritePhyRegister16Ex(Handle, kPhyLedPage, Saved.Register, Saved.Value);
}

// One MDIC access of the wake-up sequence; its failure prints `Failure`.
INT32 WakeUpStep(INT32 Status, const char* Failure) {
    if (Status != KEVRA_SUCCESS) ToviMaskedDebugPrint(kWakeUpTrace, Failure);
    return Status;
}

// Opens wake-up access on page 769, moves one word on page 800 or 801, then puts page 769 back.
// The caller must hold the PHY and have set its address, since these are raw MDIC accesses. The
// first step that fails ends the sequence and its status is returned.
INT32 WakeUpSequence(kevra_hw* Hw, UINT32 Offset, UINT16* Data, bool Read, bool UseMng) {
    constexpr char kPage769Read[] = "Couldnt read PHY page 769\n";
    constexpr char kAddressOpcode[] = "Couldnt write address opcode to page 800\n";
    constexpr char kDataValue[] = "Couldnt read data value from page 800\n";
    constexpr char kRestore[] = "Couldnt clear PHY page 769 bit 2\n";
    // Keeps the register as first read for the final write. If it reads 0x0030, the sequence
    // writes 0x0000, then 0x0004, and at the end 0x0030 again.
    UINT16 portControl = 0;
    INT32 status = WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPageSelect, kPortControlPage), kPage769Read);
    if (status != KEVRA_SUCCESS) return status;
    status = WakeUpStep(kevra_read_phy_reg_mdic(Hw, kPortControl, &portControl), kPage769Read);
    if (status != KEVRA_SUCCESS) return status;
    const auto cleared = static_cast<UINT16>(portControl & kPortControlKeep);
    status = WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPortControl, cleared), "Couldnt clear PHY page 769 bit 4\n");
    if (status != KEVRA_SUCCESS) return status;
    status = WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPortControl, cleared | kPortControlWakeUpAccess),
                        "Couldnt write PHY page 769 bit 2\n");
    if (status != KEVRA_SUCCESS) return status;
    // The page select has no text of its own: it is the first half of writing the address opcode.
    status =
        WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPageSelect, UseMng ? kWakeUpHostPage : kWakeUpPage), kAddressOpcode);
    if (status != KEVRA_SUCCESS) return status;
    // The opcode register takes 16 bits, so only the low half of Offset reaches the PHY. It must
    // be written before the data register is touched, because it selects the word that register 18
    // then exposes.
    status =
        WakeUpStep(kevra_write_phy_reg_mdic(Hw, kWakeUpAddressOpcode, static_cast<UINT16>(Offset)), kAddressOpcode);
    if (status != KEVRA_SUCCESS) return status;
    // A read fills *Data; a write takes its value from *Data and leaves it alone. A failure in
    // either direction prints the same text.
    status = WakeUpStep(
        Read ? kevra_read_phy_reg_mdic(Hw, kWakeUpData, Data) : kevra_write_phy_reg_mdic(Hw, kWakeUpData, *Data),
        kDataValue);
    if (status != KEVRA_SUCCESS) return status;
    // Register 17 is the address opcode on the wake-up page and port control on page 769. Without
    // this page select the restore below would overwrite the opcode instead.
    status = WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPageSelect, kPortControlPage), kRestore);
    if (status != KEVRA_SUCCESS) return status;
    return WakeUpStep(kevra_write_phy_reg_mdic(Hw, kPortControl, portControl), kRestore);
}

}  // namespace

// ---- EEE ----------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xGetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32* DataPtr) {
    const Vz10xEeeField* row = EeeRow(ParamId);
    if (row == nullptr || DataPtr == nullptr) return TOVI_INVALID_PARAMETER;
    // Both registers are read whichever one holds the field; the row then decides which value is
    // used.
    const UINT32 eeer = Read(Handle, VZ10X_EEER);
    const UINT32 eeeSu = Read(Handle, VZ10X_EEE_SU);
    const UINT32 value = row->Register == Vz10xEeeRegister::Eeer ? eeer : eeeSu;
    *DataPtr = (value & Vz10xEeeFieldMask(*row)) >> row->Shift;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32 Data) {
    const Vz10xEeeField* row = EeeRow(ParamId);
    // Status fields are marked read-only in the table and are refused here, though the getter
    // accepts them.
    if (row == nullptr || row->ReadOnly) return TOVI_INVALID_PARAMETER;
    UINT32 eeer = Read(Handle, VZ10X_EEER);
    UINT32 eeeSu = Read(Handle, VZ10X_EEE_SU);
    // A reference to one of the two local copies: the field is changed in that copy, and the other
    // register is written back as it was read.
    UINT32& value = row->Register == Vz10xEeeRegister::Eeer ? eeer : eeeSu;
    const UINT32 mask = Vz10xEeeFieldMask(*row);
    // Data is cut to the field's width, not rejected. For a field with shift 4 and mask 0x30, Data
    // 5 becomes 0x50 and then 0x10, which stores 1.
    value = (value & ~mask) | ((Data << row->Shift) & mask);
    Write(Handle, VZ10X_EEE_SU, eeeSu);
    Write(Handle, VZ10X_EEER, eeer);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetEeeParametersDefaults(TOVI_ADAPTER_HANDLE Handle) {
    constexpr struct {
        TOVI_EEE_PARAMS Parameter;
        UINT32 Value;
    } kDefaults[] = {
        {TOVI_EEE_MIN_WAKE_TIME_100, 33}, {TOVI_EEE_MIN_WAKE_TIME_1000, 60}, {TOVI_EEE_WAKE_MINIMUM, 0},
        {TOVI_EEE_XXMII_LPI_STOP, 1},     {TOVI_EEE_LPI_CLOCK_STOP, 1},      {TOVI_EEE_TX_LINK_UP_LPI_DELAY, 3},
        {TOVI_EEE_TEEE_DELAY, 2},
    };
    // Each row goes through the setter, so each does its own read and write of both registers. A
    // row the setter refuses is skipped and the result is still success.
    for (const auto& row : kDefaults) (void)_ToviVz10xSetEeeParameter(Handle, row.Parameter, row.Value);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetEeeSupport(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled) {
    kevra_hw* hw = SharedOf(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    // The shared code keeps the opposite sense, a disable flag. It has to be stored before the
    // call below, which takes no argument for the choice. That call's status is dropped, so
    // success here only means that the shared code was found.
    hw->dev_spec._VZ121.eee_disable = EeeSupportEnabled ? FALSE : TRUE;
    (void)(ToviGetMacType(Handle) == 67 ? kevra_set_eee_vz125(hw) : kevra_set_eee_vz124(hw));
    return TOVI_SUCCESS;
}

// Reports what the local port advertises, not what was agreed with the link partner. Either speed
// is enough: a value of 0x2 or 0x4 gives TRUE, 0x1 gives FALSE. On failure *EeeStatus is left
// untouched.
TOVI_STATUS _ToviVz10xGetEeeStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus) {
    kevra_hw* hw = SharedOf(Handle);
    if (hw == nullptr || EeeStatus == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 value = 0;
    if (kevra_read_xmdio_reg(hw, kEeeAdvertisementMmd, kEeeAdvertisementDevice, &value) != KEVRA_SUCCESS) {
        return TOVI_INVALID_PARAMETER;
    }
    *EeeStatus = (value & kEeeAdvertised100And1000) != 0 ? TRUE : FALSE;
    return TOVI_SUCCESS;
}

// ---- wake-up ------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetWakeUpFilters(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters) {
    // Replaces the whole register, so filters set earlier and absent from Filters are turned off.
    Write(Handle, kWakeUpFilterControl, static_cast<UINT32>(Filters));
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xClearWakeUpStatus(TOVI_ADAPTER_HANDLE Handle) {
    // Ones, not zeros: the status bits are cleared by writing a one to each.
    Write(Handle, kWakeUpStatus, 0xFFFFFFFF);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGetWakeUpStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus) {
    if (WakeUpStatus == nullptr) return TOVI_INVALID_PARAMETER;
    // Copied, not cast: bits the filters do not name are outside the enumeration's range.
    static_assert(sizeof(TOVI_WAKEUP_STATUS) == sizeof(UINT32));
    const UINT32 status = Read(Handle, kWakeUpStatus);
    std::memcpy(WakeUpStatus, &status, sizeof status);
    return TOVI_SUCCESS;
}

// Takes the PHY, runs WakeUpSequence and releases the PHY again. It returns shared-code KEVRA
// values, not TOVI_STATUS. The parameter Read hides the file's Read helper inside this function.
INT32 _ToviVz10xAccessPhyWakeupRegMemory(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Data, BOOLEAN Read,
                                         BOOLEAN UseMng) {
    kevra_hw* hw = SharedOf(Handle);
    if (hw == nullptr || Data == nullptr) return KEVRA_ERR_PARAM;
    const INT32 acquired = kevra_acquire_phy(hw);
    if (acquired != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(kWakeUpTrace, "Couldnt acquire PHY\n");
        return acquired;
    }
    // Changed only once the PHY is held, because the MDIC calls in the sequence take their address
    // from hw. It remains 1 after the return.
    hw->phy.addr = kWakeUpPhyAddress;
    const INT32 status = WakeUpSequence(hw, Offset, Data, Read != FALSE, UseMng != FALSE);
    // Released whether or not the sequence succeeded; only a failed acquire skips it, as nothing
    // is held then.
    kevra_release_phy(hw);
    return status;
}

// ---- LEDs ---------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    kevra_hw* hw = SharedOf(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const bool vqt = type >= 53 && type <= 55;

    // Runs on the first blink only; the flag remembers it. For types 53 to 55 outside the Vth
    // family this also satisfies the next test, so the flash mapping is left to those inside the
    // family.
    if (!ToviVz10xIsVthFamily(type) && (adapter->InitFlags & kInitFlagNvmReady) == 0) {
        _ToviVz10xInitNvmParams(adapter);
        adapter->InitFlags |= kInitFlagNvmReady;
    }
    if (vqt && (adapter->InitFlags & kInitFlagNvmReady) == 0) {
        adapter->InitFlags |= kInitFlagNvmReady;
        (void)_ToviVz10xMapAndIdFlash(adapter);
    }
    // The replacement stays installed after the blink, so later writes through this pointer use it
    // too.
    if (type >= 53 && type <= 56) hw->phy.ops.write_reg = kevra_write_phy_reg_qk;
    // Types up to 5 are neither read here nor written back at the end; for them saved is just 0.
    const UINT32 saved = type > 5 ? Read(Handle, kLedControl) : 0;
    // With the NVM ready the shared code derives the LED modes. Otherwise, which leaves Vth family
    // types other than 53 to 55 with the flag still clear, the fixed ID-LED word is applied over
    // the current register.
    if ((adapter->InitFlags & kInitFlagNvmReady) != 0) {
        UINT32 words = 0;
        (void)ToviGetEepromSize(Handle, &words);
        (void)kevra_id_led_init(hw);
        (void)kevra_setup_led(hw);
    } else {
        ApplyIdLedWord(hw->mac, saved);
    }

    // A zero interval blinks nothing and returns this value, but the setup above and the restore
    // below still run.
    TOVI_STATUS result = TOVI_INVALID_PARAMETER;
    if (TimeInterval != 0 && BlinkInterval != 0) {
        if (BlinksInSoftware(type, *hw)) {
            const UINT64 toggles = Vz10xSoftwareBlinkToggles(TimeInterval, BlinkInterval);
            // Even passes send FALSE and odd ones TRUE, so the sequence starts with FALSE. The
            // counter is 64 bits wide to match the toggle count.
            for (UINT64 k = 0; k < toggles; ++k) {
                (void)ToviToggleAdapterLed(Handle, (k & 1) != 0 ? TRUE : FALSE);
                ToviDelayMilliseconds(BlinkInterval);
            }
        } else {
            (void)kevra_blink_led(hw);
            // The hardware sets its own rhythm: BlinkInterval had to be non-zero but has no other
            // effect on this branch. The wait keeps the LED blinking for the whole duration before
            // cleanup stops it.
            WaitMs(Vz10xBlinkDurationMs(TimeInterval));
            (void)kevra_cleanup_led(hw);
        }
        result = TOVI_SUCCESS;
    }

    // Types 53 to 55 are left to the shared code's cleanup, so their saved value is not written
    // back.
    if (vqt) {
        (void)kevra_cleanup_led(hw);
    } else if (type > 5) {
        Write(Handle, kLedControl, saved);
    }
    return result;
}

// Plays a light sequence by writing the LED register directly and restores what it changed. Type
// 67 flips one LED mode each pass; other types step through 16 count words. With no passes nothing
// is shown, yet the saved values are still written back.
TOVI_STATUS _ToviVz124BlinkAdapterLeds(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval) {
    const TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const bool vz125 = type == 67;
    const bool phyLeds = vz125 && (adapter->InitFlags & kInitFlagsPhyLeds) != 0;
    const UINT32 savedLeds = Read(Handle, kLedControl);
    const Vz124LedSequenceTiming timing = _ToviVz124LedSequenceTiming(type, TimeInterval, BlinkInterval);

    UINT32 savedMultiplexer = 0;
    SavedPhyLed function{kPhyLedFunction};
    SavedPhyLed timer{kPhyLedTimer};
    if (vz125) {
        savedMultiplexer = Read(Handle, kLedMultiplexer);
        // Saved first, since this overwrites the whole multiplexer register; the old value returns
        // after the sequence.
        Write(Handle, kLedMultiplexer, kVz125LedMultiplexing);
        if (phyLeds) {
            // Both saved before either changes.
            SavePhyLed(Handle, function);
            SavePhyLed(Handle, timer);
            ChangePhyLed(Handle, function, 0x0FF0, 0xB00B);
            ChangePhyLed(Handle, timer, 0xF8FF, 0x0400);
        }
    }

    UINT32 leds = 0;
    for (UINT64 pass = 0; pass < timing.Passes; ++pass) {
        if (vz125) {
            // The mask drops bits 1 to 3 of the low byte, the OR sets them again, and the XOR
            // flips bit 0. From 0 the first pass writes 0x0F, the next 0x0E, then 0x0F again, so
            // the LED alternates between on and off modes.
            leds = ((leds & kVz125LedMask) | kLedModeOff) ^ 1;
            Write(Handle, kLedControl, leds);
            // A pass here has one step in place of 16, so it is held for five times the step
            // length.
            WaitMs(kVz125PassMultiplier * timing.StepMs);
            continue;
        }
        for (UINT32 step = 0; step < 16; ++step) {
            Write(Handle, kLedControl, Vz124LedCountWord(step));
            WaitMs(timing.StepMs);
        }
    }

    Write(Handle, kLedControl, savedLeds);
    if (vz125) {
        Write(Handle, kLedMultiplexer, savedMultiplexer);
        if (phyLeds) {
            RestorePhyLed(Handle, function);
            RestorePhyLed(Handle, timer);
        }
    }
    return TOVI_SUCCESS;
}

// ---- thermal sensing ----------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz124ReadThermalData(TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA*) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering _ToviVz124ReadThermalData");
    kevra_hw* hw = SharedOf(Handle);
    // A missing shared code and a failed sensor read both return the same not-implemented code.
    if (hw == nullptr || kevra_get_thermal_sensor_data(hw) != KEVRA_SUCCESS) {
        return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz124CheckOverheating(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated) {
    if (AdapterOverheated == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = SharedOf(Handle);
    // The semaphore guards the status read. If it cannot be taken, *AdapterOverheated is not
    // written, so callers must check the result before using it.
    if (hw == nullptr || kevra_get_hw_semaphore_generic(hw) != KEVRA_SUCCESS) return ResourceUnavailable();
    *AdapterOverheated = (Read(Handle, kThermalStatus) & kOverheated) != 0 ? TRUE : FALSE;
    kevra_put_hw_semaphore_generic(hw);
    return TOVI_SUCCESS;
}

// Reports the strongest reaction in force: power-down before throttling, throttling before a host
// interrupt. Both sensor and status reads happen under the semaphore, so no return may be added
// between taking and releasing it.
TOVI_STATUS _ToviVz124GetOverheatingMitigation(TOVI_ADAPTER_HANDLE Handle,
                                               TOVI_OVH_MITIGATION_TYPES* OverheatingMitigationType) {
    if (OverheatingMitigationType == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = SharedOf(Handle);
    if (hw == nullptr) return ResourceUnavailable();
    // Decided before the semaphore is taken, so other media get an answer even while it is busy.
    if (hw->phy.media_type != kevra_media_type_copper) {
        *OverheatingMitigationType = TOVI_OVH_NOT_SUPPORTED;
        return TOVI_SUCCESS;
    }
    if (kevra_get_hw_semaphore_generic(hw) != KEVRA_SUCCESS) return ResourceUnavailable();
    const UINT32 status = Read(Handle, kThermalStatus);
    // A sensor whose interrupt is enabled and whose threshold the status reports crossed.
    const auto interrupting = [&](UINT32 Sensor, UINT32 StatusBit) {
        // Both conditions are needed. With status 0x00200000, sensor 1 counts only if bit 24 of
        // its own register is set; otherwise the result stays TOVI_OVH_NO_ACTION. Sensor registers
        // are read only when neither power-down nor throttling is reported.
        return (Read(Handle, Sensor) & kSensorInterruptEnable) != 0 && (status & StatusBit) != 0;
    };
    TOVI_OVH_MITIGATION_TYPES mitigation = TOVI_OVH_NO_ACTION;
    if ((status & kThermalPowerDown) != 0) {
        mitigation = TOVI_OVH_ADAPTER_POWER_DOWN;
    } else if ((status & kThermalThrottle) != 0) {
        mitigation = TOVI_OVH_LINK_THROTTLING;
    } else if (interrupting(kThermalSensor2, 1u << 13) || interrupting(kThermalSensor1, 1u << 21) ||
               interrupting(kThermalSensor0, 1u << 29)) {
        mitigation = TOVI_OVH_HOST_INTERRUPT;
    }
    *OverheatingMitigationType = mitigation;
    kevra_put_hw_semaphore_generic(hw);
    return TOVI_SUCCESS;
}
