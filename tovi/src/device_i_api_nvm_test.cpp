// The plain adapter operations' rows (device_i_api_test.cpp): EEPROM and flash.

#include "tovi/src/device_i_api_test_rows.h"

namespace {

using namespace device_i_api_rows;

// Refusals start from the good arguments and change one of them, so a wrong answer points at one
// check. Where a length and a buffer are both required, each gets its own refusal.
TEST_F(ApiTableTest, Eeprom) {
    ROW(ToviFuncGetEepromSize, ToviGetEepromSize, S).Refuse(1, Null<1>());
    ROW(ToviFuncCalculateEepromSizeWord, ToviCalculateEepromSizeWord, S).Refuse(1, Null<1>());
    ROW(ToviFuncUpdateEepromSizeWord, ToviUpdateEepromSizeWord, S);
    ROW(ToviFuncVerifyEepromSizeWord, ToviVerifyEepromSizeWord, S);
    ROW(ToviFuncIsEepromSizeWordReadOnly, ToviIsEepromSizeWordReadOnly, V(FALSE));
    ROW(ToviFuncReadEeprom16, ToviReadEeprom16, S).Refuse(1, Null<2>());
    // A zero p2 is refused even though p3 is a good pointer, and a null p3 is refused even though
    // p2 is not zero.
    ROW(ToviFuncReadEepromBuffer16, ToviReadEepromBuffer16, S).Refuse(1, Set<2>(0u)).Refuse(1, Null<3>());
    // Cast to a 16-bit parameter, 0x1ABCD becomes 0xABCD; the slot must get exactly that, with no
    // stray upper bits.
    ROW(ToviFuncWriteEeprom16, ToviWriteEeprom16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteEepromBuffer16, ToviWriteEepromBuffer16, S).Refuse(1, Set<2>(0u)).Refuse(1, Null<3>());
    ROW(ToviFuncUpdateEepromChecksum, ToviUpdateEepromChecksum, S);
    ROW(ToviFuncValidateEepromChecksum, ToviValidateEepromChecksum, S);
    ROW(ToviFuncCalculateEepromChecksum, ToviCalculateEepromChecksum, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetAsfEepromSupport, ToviGetAsfEepromSupport, V(0));
    ROW(ToviFuncWriteEepromImage, ToviWriteEepromImage, S).With(Set<3>(0x101u)).Refuse(1, Null<1>());
    // With comes before Refuse because a refusal copies the good arguments as they are at that
    // moment; p3 and p7 therefore keep these values in the refused call too.
    ROW(ToviFuncWriteEepromImageKeepConfig, ToviWriteEepromImageKeepConfig, S)
        .With(Set<3>(0x1FFu), Set<7>(0x1ABCDu))
        .Refuse(1, Null<1>());
    // p3 and p4 get different low bytes, 0x01 and 0xFF, so passing them in the wrong order shows
    // up as a difference.
    ROW(ToviFuncWriteSharedEepromImage, ToviWriteSharedEepromImage, S)
        .With(Set<3>(0x101u), Set<4>(0x1FFu))
        .Refuse(1, Null<1>());
    ROW(ToviFuncWriteEepromImageToBuffer, ToviWriteEepromImageToBuffer, S).Refuse(1, Null<1>());
    ROW(ToviFuncManuallyDetectEeprom, ToviManuallyDetectEeprom, S);
    ROW(ToviFuncReadPartNumberString, ToviReadPartNumberString, S).Refuse(1, Null<1>());
    ROW(ToviFuncIsEepromWordPointer, ToviIsEepromWordPointer, V(FALSE));
    // Expects the same as an S row: a bad handle answers kH with its text. ApiReleasedHandleTest
    // checks both version queries again with a handle whose adapter has been released.
    ROW(ToviFuncGetEepromVersion, ToviGetEepromVersion, N);
    ROW(ToviFuncGetOtpVersion, ToviGetOtpVersion, N);
}

// Rows that take a flash module use 16 as the good value and 17 as the refused one, which pins the
// upper bound from both sides. The programming mode row sets its slot answer to 2 because an enum
// result would default to 1, the same as its bad handle answer.
TEST_F(ApiTableTest, Flash) {
    ROW(ToviFuncGetFlashAddress, ToviGetFlashAddress, S);
    // Protected (1) for a bad handle, flash security not supported (3) without the slot.
    ROW(ToviFuncGetFlashProgrammingMode, ToviGetFlashProgrammingMode, V(1, 3)).Answering(TOVI_FLASH_MODE(2));
    // The refusal answers FALSE like an unsupported module would; what proves the range check is
    // that the recorder stays empty for 17.
    ROW(ToviFuncIsFlashModuleSupported, ToviIsFlashModuleSupported, V(FALSE))
        .With(Set<1>(16))
        .Refuse(FALSE, Set<1>(17));
    ROW(ToviFuncGetFlashModuleSize, ToviGetFlashModuleSize, S).With(Set<1>(16)).Refuse(1, Set<1>(17));
    ROW(ToviFuncGetFlashModuleSizeFromBuffer, ToviGetFlashModuleSizeFromBuffer, S)
        .With(Set<1>(16))
        .Refuse(1, Set<1>(17));
    ROW(ToviFuncGetModuleFromComboImage, ToviGetModuleFromComboImage, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash32, ToviReadFlash32, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash16, ToviReadFlash16, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlash8, ToviReadFlash8, S).Refuse(1, Null<2>());
    ROW(ToviFuncReadFlashImage, ToviReadFlashImage, S);
    ROW(ToviFuncReadFlashModule, ToviReadFlashModule, S)
        .With(Set<1>(16))  // the last free area; 17 is the count
        .Refuse(1, Null<3>())
        .Refuse(1, Set<4>(0u))
        .Refuse(1, Set<1>(17));
    ROW(ToviFuncFlashWriteEnable, ToviFlashWriteEnable, S);
    ROW(ToviFuncFlashWriteDisable, ToviFlashWriteDisable, S);
    ROW(ToviFuncWriteFlash32, ToviWriteFlash32, S);
    ROW(ToviFuncWriteFlash16, ToviWriteFlash16, S).With(Set<2>(0x1ABCDu));
    ROW(ToviFuncWriteFlash8, ToviWriteFlash8, S).With(Set<2>(0x1FFu));
    ROW(ToviFuncEraseFlashImage, ToviEraseFlashImage, S);
    ROW(ToviFuncEraseFlashRegion, ToviEraseFlashRegion, S);
    ROW(ToviFuncWriteFlashImage, ToviWriteFlashImage, S).Refuse(1, Null<1>());
    ROW(ToviFuncWriteFlashRegion, ToviWriteFlashRegion, S).Refuse(1, Null<1>());
    ROW(ToviFuncWriteSharedFlashImage, ToviWriteSharedFlashImage, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFlashWritePercentage, ToviGetFlashWritePercentage, S).Refuse(1, Null<1>());
    // A bad handle answers 0 here, unlike the S rows around it; an empty slot still answers kNI
    // with its text.
    ROW(ToviFuncSelectFlashChip, ToviSelectFlashChip, Z);
    ROW(ToviFuncVerifyFlash, ToviVerifyFlash, S).Refuse(1, Null<2>());
}

}  // namespace
