// The function table of a physical function: which routine each decisive slot holds, by adapter type, register
// path, flash and device identifier, and what a refill through the I/O-mode operation leaves alone.
#include <gtest/gtest.h>

#include <array>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_fifo.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/adapters/module0/vz10x_i_otp.h"
#include "tovi/adapters/module0/vz10x_i_power.h"
#include "tovi/adapters/module0/vz10x_i_timesync.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_otp.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/toviflash.h"

namespace {

// Byte offset of the register; SetFlashPresent divides it by 4 to index the array of 32-bit words,
// so 0x10 becomes element 4.
constexpr UINT32 kEecd = 0x0010;
// Bit 19, 0x00080000. For type 68 it decides whether the flash slots are filled.
constexpr UINT32 kEecdFlashPresent = 1u << 19;
// Mode flag ORed onto the register path bits. The refill test starts with 1 | 0x20000000 =
// 0x20000001 and expects the OTP slots to be filled.
constexpr UINT32 kModeOtp = 0x20000000;

// Runs the real fill routine on one adapter whose register window is a plain array, then compares
// slots with the expected routines. The table lives in the adapter and keeps its contents between
// fills, so a test that expects a null slot has to clear NdiFunctions first if an earlier fill
// could have set it.
class Vz10xFillTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The adapter borrows pointers to members of this fixture. The device identifier is one that
    // gets the ordinary reset routine; the virtual function test replaces it to see the other
    // choice.
    Vz10xFillTest() {
        // The vz126 flash test reads EECD straight from registers_.
        tovi_test::EnterMappingMode(machine_);
        adapter_.AdapterInterface = &interface_;
        adapter_.Private = &private_;
        adapter_.RegisterSet = registers_.data();
        adapter_.VendorInfo.Device = KEVRA_DEV_ID_VZ121_0;
    }
    // The members declared here are destroyed before the base class destructor runs, while the
    // adapter belongs to the base. Clearing the pointers keeps it from being left with addresses
    // of dead objects.
    ~Vz10xFillTest() override {
        adapter_.AdapterInterface = nullptr;
        adapter_.Private = nullptr;
        adapter_.RegisterSet = nullptr;
    }
    // Returns a reference to the live table, not a copy. A later Fill therefore changes what an
    // earlier reference shows, so expectations on one type must come before the next Fill.
    TOVI_NDI_FUNCTION_TABLE& Fill(TOVI_MAC_TYPE Type, UINT32 Mode) {
        adapter_.ToviMacType = Type;
        _ToviVz10xInitAdapterFunctions(&adapter_, Mode);
        return adapter_.NdiFunctions;
    }
    // Overwrites the whole word, so no other bit of the register survives. Call it before Fill,
    // because the flash test reads the register during the fill.
    void SetFlashPresent(bool Present) { registers_[kEecd / 4] = Present ? kEecdFlashPresent : 0; }

    TOVI_KEVRA_INTERFACE interface_{};
    TOVI_ADAPTER_PRIVATE_STRUCTURE private_{};
    // EECD and FLA, read through the memory window by the vz126 flash test.
    std::array<UINT32, 64> registers_{};
};

// The low two mode bits pick the register path: 1 asks for the configuration window, 2 for I/O,
// and 0 or 3 for the memory window. Types without the configuration window fall back to the memory
// routines when asked for 1.
TEST_F(Vz10xFillTest, TheConfigurationWindowRoutinesGoOnlyToTheTypesThatHaveTheWindow) {
    for (const TOVI_MAC_TYPE type : {1, 13, 20, 40, 50, 53, 56, 60, 62, 63}) {
        // Keeps the null expectation below from depending on what an earlier pass left in the
        // table.
        adapter_.NdiFunctions = {};
        const TOVI_NDI_FUNCTION_TABLE& t = Fill(type, 1);
        SCOPED_TRACE(type);
        EXPECT_EQ(t.ToviFuncReadMacRegister32, ToviVz10xReadMacRegister32);
        EXPECT_EQ(t.ToviFuncWriteMacRegister32, ToviVz10xWriteMacRegister32);
        EXPECT_EQ(t.ToviFuncIsPciCsrSupported, nullptr);
    }
    // The table still holds type 63's memory routines and its null CSR slot here, so the first
    // pass also shows that the fill replaces them.
    for (const TOVI_MAC_TYPE type : {54, 55, 64, 65, 67, 68, 69}) {
        const TOVI_NDI_FUNCTION_TABLE& t = Fill(type, 1);
        SCOPED_TRACE(type);
        EXPECT_EQ(t.ToviFuncReadMacRegister32, _ToviGenericReadMacRegister32Pci);
        EXPECT_EQ(t.ToviFuncWriteMacRegister32, _ToviGenericWriteMacRegister32Pci);
        EXPECT_EQ(t.ToviFuncIsPciCsrSupported, _ToviVz10xIsPciCsrSupported);
    }
    // Mode 2 takes the I/O routines for a type that has no configuration window.
    EXPECT_EQ(Fill(20, 2).ToviFuncReadMacRegister32, ToviVz10xReadMacRegisterIo32);
    EXPECT_EQ(Fill(20, 2).ToviFuncWriteMacRegister32, ToviVz10xWriteMacRegisterIo32);
    // Both bits mean the memory window.
    EXPECT_EQ(Fill(64, 3).ToviFuncReadMacRegister32, ToviVz10xReadMacRegister32);
    // With neither bit set, type 64 gets the memory routine even though it has the configuration
    // window.
    EXPECT_EQ(Fill(64, 0).ToviFuncWriteMacRegister32, ToviVz10xWriteMacRegister32);
}

// Two inputs besides the type can move flash access to the I/O routines: PCI-X mode, shown with
// type 6, and mode bit 0x8, shown with type 20.
TEST_F(Vz10xFillTest, FlashRoutinesFollowTheTypeAndTheFlashWindow) {
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 mode;
        BOOLEAN pciX;
        // Taking the member types from the table itself means a routine with the wrong signature
        // for its slot does not compile.
        decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncReadFlash32) read32;
        decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteFlash8) write8;
        decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncEraseFlashImage) erase;
        decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncEraseFlashRegion) region;
        decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteFlashImage) image;
    };
    // Neighbouring rows isolate one choice each. The two type 6 rows differ in PCI-X alone, which
    // switches the 32-bit read and 8-bit write but not the erase routines. Type 52 keeps its own
    // routines although 0x8 is set, type 40 departs from the memory routines only in the byte
    // write, and type 31 is the one row with its own image writer.
    const Case cases[] = {
        {6, 0, TRUE, ToviVz10xReadFlashIo32, ToviVz10xWriteFlashIo8, ToviGenericEraseFlashImage,
         _ToviGenericEraseFlashRegion, ToviGenericWriteFlashImage},
        {6, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, ToviGenericEraseFlashImage, _ToviGenericEraseFlashRegion,
         ToviGenericWriteFlashImage},
        {20, 0x8, FALSE, ToviVz10xReadFlashIo32, ToviVz10xWriteFlashIo8, _ToviSerialEraseFlashImage,
         _ToviSerialEraseFlashRegion, ToviGenericWriteFlashImage},
        {30, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, _ToviVz10xVarnokEraseFlashImage,
         _ToviSerialEraseFlashRegion, ToviGenericWriteFlashImage},
        {31, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, _ToviVz10xQuelmarEraseFlashImage,
         _ToviSerialEraseFlashRegion, _ToviVz10xQuelmarWriteFlashImage},
        {40, 0, FALSE, ToviMemReadFlash32, ToviSerialWriteFlash8, _ToviSerialEraseFlashImage,
         _ToviSerialEraseFlashRegion, ToviGenericWriteFlashImage},
        {52, 0x8, FALSE, _ToviVth8ReadFlash32, _ToviVth8WriteFlash8, _ToviVth8EraseFlashImage,
         _ToviVth8EraseFlashRegion, ToviGenericWriteFlashImage},
        {7, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, _ToviSerialEraseFlashImage, _ToviSerialEraseFlashRegion,
         ToviGenericWriteFlashImage},
        {3, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, ToviGenericEraseFlashImage, _ToviGenericEraseFlashRegion,
         ToviGenericWriteFlashImage},
        {64, 0, FALSE, ToviMemReadFlash32, ToviMemWriteFlash8, _ToviVz10xRegisterSetEraseFlashImage,
         _ToviSerialEraseFlashRegion, ToviGenericWriteFlashImage},
    };
    for (const Case& c : cases) {
        // Must be set before Fill, which consults it while choosing the routines.
        adapter_.IsPciXMode = c.pciX;
        const TOVI_NDI_FUNCTION_TABLE& t = Fill(c.type, c.mode);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        EXPECT_EQ(t.ToviFuncReadFlash32, c.read32);
        EXPECT_EQ(t.ToviFuncWriteFlash8, c.write8);
        EXPECT_EQ(t.ToviFuncEraseFlashImage, c.erase);
        EXPECT_EQ(t.ToviFuncEraseFlashRegion, c.region);
        EXPECT_EQ(t.ToviFuncWriteFlashImage, c.image);
        EXPECT_EQ(t.ToviFuncFlashWriteEnable, _ToviVz10xEnableFlashWrites);
        // The table is not cleared between cases, so null here also means that no earlier case
        // left a routine in this slot.
        EXPECT_EQ(t.ToviFuncGetFlashWritePercentage, nullptr);
    }
}

// Type 68 follows the flash-present bit, while the other rows go against it: 67 and 69 get no
// flash slots with the bit set, and 64 gets them with the bit clear.
TEST_F(Vz10xFillTest, AdaptersWithoutFlashGetNoFlashSlotsAndTheShadowRamWriter) {
    struct Case {
        TOVI_MAC_TYPE type;
        bool flashPresent;
        bool flashSlots;
        // Kept apart from flashSlots because the two disagree: type 67 has no flash slots but
        // still gets the version routine.
        bool eepromVersion;
    };
    const Case cases[] = {
        {67, true, false, true},  {68, true, true, true},  {68, false, false, false},
        {69, true, false, false}, {64, false, true, true},
    };
    for (const Case& c : cases) {
        // Type 68 without flash comes right after type 68 with flash, so leftover routines could
        // otherwise be mistaken for the result of this fill.
        adapter_.NdiFunctions = {};
        SetFlashPresent(c.flashPresent);
        const TOVI_NDI_FUNCTION_TABLE& t = Fill(c.type, 0);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flash " << c.flashPresent);
        EXPECT_EQ(t.ToviFuncReadFlash8 != nullptr, c.flashSlots);
        EXPECT_EQ(t.ToviFuncWriteFlash32 != nullptr, c.flashSlots);
        EXPECT_EQ(t.ToviFuncEraseFlashImage != nullptr, c.flashSlots);
        EXPECT_EQ(t.ToviFuncWriteFlashImage != nullptr, c.flashSlots);
        EXPECT_EQ(t.ToviFuncFlashWriteEnable != nullptr, c.flashSlots);
        EXPECT_EQ(t.ToviFuncVerifyFlash != nullptr, c.flashSlots && c.type != 69);
        // The reverse of the flash slots: the shadow RAM writer is expected exactly where they are
        // empty.
        EXPECT_EQ(t.ToviFuncWriteOtpToShadowRam, c.flashSlots ? nullptr : _ToviVz126WriteOtpToShadowRam);
        EXPECT_EQ(t.ToviFuncGetEepromVersion, c.eepromVersion ? _ToviVz10xGetEepromVersion : nullptr);
    }
    // Type 69 does not write the flash information slots at all.
    adapter_.NdiFunctions = {};
    const TOVI_NDI_FUNCTION_TABLE& t = Fill(69, 0);
    EXPECT_EQ(t.ToviFuncGetFlashInfoStructure, nullptr);
    EXPECT_EQ(t.ToviFuncGetFlashChipId, nullptr);
    // The last case left the flash-present bit clear, so type 68 gets this routine even when it
    // has no flash.
    EXPECT_EQ(Fill(68, 0).ToviFuncGetFlashProgrammingMode, _ToviVz126GetFlashProgrammingMode);
}

// Types 67 and 68 nearly mirror each other: 67 gets the MPHY slots and reads EEE status but cannot
// set it, while 68 can set EEE parameters but has neither of the others. Types 20 and 40 serve as
// older contrasts, and differ in EEPROM erase and size calculation.
TEST_F(Vz10xFillTest, TheNewestTypesGetTheirMphyEeeAndTimeSlots) {
    const TOVI_NDI_FUNCTION_TABLE& t67 = Fill(67, 0);
    EXPECT_EQ(t67.ToviFuncReadMphyRegister32, TovIVz10xReadMphyRegister32);
    EXPECT_EQ(t67.ToviFuncSetMphyGbeMode, _ToviVz10xSetMphyGbeMode);
    EXPECT_EQ(t67.ToviFuncGetEeeStatus, _ToviVz10xGetEeeStatus);
    EXPECT_EQ(t67.ToviFuncSetEeeParameter, nullptr);
    EXPECT_EQ(t67.ToviFuncSetEeeParametersDefaults, nullptr);
    EXPECT_EQ(t67.ToviFuncTimesyncGetRxSequenceId, _ToviVz10xTimesyncGetRxSequenceId);
    EXPECT_EQ(t67.ToviFuncCheckIfPhyResetIsBlocked, _ToviVz10xCheckIfPhyResetIsBlocked);

    // Without this, the MPHY, EEE status and receive sequence routines of type 67 could still be
    // present where type 68 expects null.
    adapter_.NdiFunctions = {};
    const TOVI_NDI_FUNCTION_TABLE& t68 = Fill(68, 0);
    EXPECT_EQ(t68.ToviFuncReadMphyRegister32, nullptr);
    EXPECT_EQ(t68.ToviFuncSetEeeParameter, _ToviVz10xSetEeeParameter);
    EXPECT_EQ(t68.ToviFuncGetEeeStatus, nullptr);
    EXPECT_EQ(t68.ToviFuncTimesyncGetRxSequenceId, nullptr);
    EXPECT_EQ(t68.ToviFuncTimesyncWriteTimeAdjustment, _ToviVz126TimesyncWriteTimeAdjustment);
    EXPECT_EQ(t68.ToviFuncGetFifoSize, _ToviVz126GetFifoSize);

    adapter_.NdiFunctions = {};
    const TOVI_NDI_FUNCTION_TABLE& t20 = Fill(20, 0);
    EXPECT_EQ(t20.ToviFuncTimesyncGetSystemTime, nullptr);
    EXPECT_EQ(t20.ToviFuncGetMsiXCapabilities, nullptr);
    EXPECT_EQ(t20.ToviFuncCheckIfPhyResetIsBlocked, nullptr);
    EXPECT_EQ(t20.ToviFuncEraseEepromImage, _ToviVz111EraseEepromImage);
    EXPECT_EQ(t20.ToviFuncCalculateEepromSizeWord, ToviVz10xCalculateEepromSizeWord);
    adapter_.NdiFunctions = {};
    const TOVI_NDI_FUNCTION_TABLE& t40 = Fill(40, 0);
    EXPECT_EQ(t40.ToviFuncEraseEepromImage, nullptr);
    EXPECT_EQ(t40.ToviFuncCalculateEepromSizeWord, _ToviVz10xGenericCalculateEepromSizeWord);
    EXPECT_EQ(t40.ToviFuncWriteEepromImage, ToviVz10xWriteEepromImage);
    // This refills the table that t40 refers to, so it has to stay after the checks on type 40.
    EXPECT_EQ(Fill(64, 0).ToviFuncWriteEepromImage, _ToviVz12xWriteEepromImage);
}

// The adapter type stays 62 throughout, so the change of reset routine comes from the device
// identifier alone.
TEST_F(Vz10xFillTest, AVirtualFunctionIdentifierGetsTheResetThatDoesNothing) {
    EXPECT_EQ(Fill(62, 0).ToviFuncResetAdapter, ToviVz10xResetAdapter);
    adapter_.VendorInfo.Device = VZ10X_VF_DEVICE_IDS[0];
    EXPECT_EQ(Fill(62, 0).ToviFuncResetAdapter, _ToviVz10xVfResetAdapter);
    // Goes through the public entry point, showing that the substituted routine reports success to
    // callers.
    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    // The same fill also writes a second table, in the private structure reached through
    // adapter_.Private.
    EXPECT_EQ(private_.NdiFunctions._ToviFuncReadETrackId, _ToviVz10xReadETrackId);
    EXPECT_EQ(private_.NdiFunctions._ToviFuncWriteETrackId, _ToviVz10xWriteETrackId);
}

TEST_F(Vz10xFillTest, ARefillThroughTheIoModeKeepsWhatItDoesNotWrite) {
    // The reference stays bound to the live table, so the later checks through t see the result of
    // each refill.
    const TOVI_NDI_FUNCTION_TABLE& t = Fill(68, 1 | kModeOtp);
    // These are preconditions: if the slots were empty to begin with, finding them unchanged after
    // the refill would prove nothing, hence ASSERT rather than EXPECT.
    ASSERT_EQ(t.ToviFuncInitializeOtp, _ToviVz126InitializeOtp);
    ASSERT_EQ(t.ToviFuncIsPciCsrSupported, _ToviVz10xIsPciCsrSupported);
    // Set after the first fill, so the table starts without flash routines. With the bit on, the
    // missing flash after the switch to port mode comes from the access path and not from the
    // register's value.
    SetFlashPresent(true);

    EXPECT_EQ(ToviSetIoMode(h_, TOVI_IO_MODE_PORT, TOVI_IO_MODE_PORT), TOVI_SUCCESS);
    EXPECT_EQ(t.ToviFuncReadMacRegister32, ToviVz10xReadMacRegisterIo32);
    // The flash test now reads EECD through the I/O window, which this adapter lacks: no flash.
    EXPECT_EQ(t.ToviFuncReadFlash16, nullptr);
    // The refill does not write the OTP slots, so those from the first fill remain.
    EXPECT_EQ(t.ToviFuncInitializeOtp, _ToviVz126InitializeOtp);
    EXPECT_EQ(t.ToviFuncGetOtpSize, _ToviGetOtpSize);
    // Kept from the first fill as well, although the register path is no longer the configuration
    // window.
    EXPECT_EQ(t.ToviFuncIsPciCsrSupported, _ToviVz10xIsPciCsrSupported);

    // MEMORY and AUTO pick the same flash routines; the register path goes back to the memory window.
    EXPECT_EQ(_ToviVz10xSetIoMode(h_, TOVI_IO_MODE_AUTO, TOVI_IO_MODE_MEMORY), TOVI_SUCCESS);
    EXPECT_EQ(t.ToviFuncReadMacRegister32, ToviVz10xReadMacRegister32);
    // The flash test reads the memory window again and finds the bit set above, so the flash slots
    // appear.
    EXPECT_EQ(t.ToviFuncReadFlash16, ToviMemReadFlash16);

    // A copy this time, not a reference, so that it still holds the old routines for comparison
    // after the failing call.
    const TOVI_NDI_FUNCTION_TABLE before = t;
    // A bad handle must be refused with the error code and leave this adapter's table as it was.
    EXPECT_EQ(_ToviVz10xSetIoMode(bad_, TOVI_IO_MODE_PORT, TOVI_IO_MODE_PORT),
              ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE));
    EXPECT_EQ(t.ToviFuncReadMacRegister32, before.ToviFuncReadMacRegister32);
}

TEST_F(Vz10xFillTest, SlotsNoStepWritesStayEmptyAndEveryTypeGetsTheLifecycle) {
    for (const TOVI_MAC_TYPE type :
         {1, 3, 6, 7, 8, 11, 13, 20, 30, 31, 40, 50, 51, 52, 53, 54, 55, 60, 62, 63, 64, 65, 67, 68, 69}) {
        // The null expectations below need a table free of the previous type's routines.
        adapter_.NdiFunctions = {};
        const TOVI_NDI_FUNCTION_TABLE& t = Fill(type, 0);
        SCOPED_TRACE(type);
        EXPECT_EQ(t.ToviFuncInitializeAdapterFunctions, _ToviVz10xInitAdapterFunctions);
        EXPECT_NE(t.ToviFuncInitializeAdapter, nullptr);
        EXPECT_EQ(t.ToviFuncReleaseAdapter, ToviVz10xReleaseAdapter);
        EXPECT_EQ(t.ToviFuncStartAdapter, ToviVz10xStartAdapter);
        EXPECT_EQ(t.ToviFuncStopAdapter, ToviVz10xStopAdapter);
        EXPECT_EQ(t.ToviFuncReadPhyRegister16Ex, _TovIVz10xReadPhyRegister16Ex);
        EXPECT_EQ(t.ToviFuncReadMacRegister16, nullptr);
        EXPECT_EQ(t.ToviFuncToviInitializeAdminQ, nullptr);
        EXPECT_EQ(t.ToviFuncReadAnalogReg8, nullptr);
        EXPECT_EQ(t.ToviFuncSetBypassMode, nullptr);
        // Of the listed types this selects 68 and 69.
        EXPECT_EQ(t.ToviFuncGetOtpVersion, type > 67 ? _ToviVz10xGetOtpVersion : nullptr);
        // The boundary falls between 13 and 20 in the list.
        EXPECT_EQ(t.ToviFuncGetMsiCapabilities != nullptr, type > 19);
        // The boundary falls between 55 and 60, with type 31 as the exception below it.
        EXPECT_EQ(t.ToviFuncGetMsiXCapabilities != nullptr, type > 59 || type == 31);
    }
    // The loop leaves the adapter at type 69, so this is the family reported for that type.
    EXPECT_EQ(_ToviVz10xGetAdapterFamily(h_), 0u);
}

}  // namespace
