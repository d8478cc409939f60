// The plain adapter operations' rows (device_i_api_test.cpp): configuration, FIFO, filters, virtual devices,
// time sync, power, offloads, firmware.

#include "tovi/src/device_i_api_test_rows.h"

namespace {

using namespace device_i_api_rows;

// A row is a temporary that runs its whole check when its statement ends, so its slot is filled
// just for that statement. Parameters are numbered from 1 after the handle: Refuse(1, Null<2>())
// repeats the good call with p2 null and expects 1, with nothing reaching the slot.
TEST_F(ApiTableTest, ConfigurationFifoAndFilters) {
    ROW(ToviFuncSetRarEntry, ToviSetRarEntry, P).Refuse(1, Null<1>());
    ROW(ToviFuncGetRarEntry, ToviGetRarEntry, P).Refuse(1, Null<2>());
    ROW(ToviFuncGetConfigurationByteMap, ToviGetConfigurationByteMap, S);
    ROW(ToviFuncSetConfigurationByteMap, ToviSetConfigurationByteMap, S);
    ROW(ToviFuncGetFifoSize, ToviGetFifoSize, V(0));
    ROW(ToviFuncReadFifo32, ToviReadFifo32, P).Refuse(1, Null<2>());
    ROW(ToviFuncWriteFifo32, ToviWriteFifo32, P);
    ROW(ToviFuncReadSelectedFifo32, ToviReadSelectedFifo32, P).Refuse(1, Null<3>());
    // Each output pointer is nulled on its own while the other stays good, so a wrapper that
    // checks just one of them fails here.
    ROW(ToviFuncGetFifoRange, ToviGetFifoRange, P).Refuse(1, Null<2>()).Refuse(1, Null<3>());
    ROW(ToviFuncInitializeOffloadCapabilities, ToviInitializeOffloadCapabilities, P);
    // The result is no status code, so a bad handle and an empty slot both read as FALSE and no
    // status text is looked up.
    ROW(ToviFuncIsVlanIdEnabled, ToviIsVlanIdEnabled, V(FALSE));
    // The setting is cast to p1's own type before the call: in an 8-bit parameter 0x101 becomes
    // 0x01, and that is the value the slot must see.
    ROW(ToviFuncSetupVlanFiltering, ToviSetupVlanFiltering, P).With(Set<1>(0x101u));
    ROW(ToviFuncSetHwMacAddressPacketClassification, ToviSetHwMacAddressPacketClassification, P).With(Set<1>(0x1FFu));
    ROW(ToviFuncGetAdapterMsiXInterruptMask, ToviGetAdapterMsiXInterruptMask, V(0));
    ROW(ToviFuncGetNumberOfRarEntries, ToviGetNumberOfRarEntries, V(0));
    ROW(ToviFuncGetIpSecMaxSaCount, ToviGetIpSecMaxSecurityAssociations, V(0));
    // Both failures answer 0xFFFFFFFF here, while the count queries above answer 0; a caller has
    // to test for the right one.
    ROW(ToviFuncGetAdapterFamily, ToviGetAdapterFamily, V(0xFFFFFFFF));
    ROW(ToviFuncSetStoreBadPacket, ToviSetStoreBadPacket, V(0)).With(Set<1>(0x101u));
    // Four different values make swapped arguments visible. In 8 bits 0x1FE and 0x1FD become 0xFE
    // and 0xFD, and in 16 bits 0x18100 becomes 0x8100.
    ROW(ToviFuncEnableEth2FilterRx, ToviEnableEth2FilterRx, S)
        .With(Set<1>(0x1FEu), Set<2>(0x1FDu), Set<3>(0x18100u), Set<4>(0x101u));
    ROW(ToviFuncUpdatePacketContextInfo, ToviUpdatePacketContextInfo, S);
    ROW(ToviFuncGetDescriptorCacheSize, ToviGetDescriptorCacheSize, V(0));
    ROW(ToviFuncGetDescriptorCacheRange, ToviGetDescriptorCacheRange, S).Refuse(1, Null<2>()).Refuse(1, Null<3>());
    // A null p2 answers 0, just as a bad handle does, so a 0 from this call does not prove that
    // the slot was reached or that p2 was written.
    ROW(ToviFuncReadDescriptorCache32, ToviReadDescriptorCache32, Z).Refuse(0, Null<2>());
    ROW(ToviFuncSetPromiscuousMode, ToviSetPromiscuousMode, Z);
    ROW(ToviFuncSetMacAddress, ToviSetMacAddress, Z);
    ROW(ToviFuncCheckMacAdrForQueue, ToviCheckMacAdrForQueue, V(FALSE));
    ROW(ToviFuncEnableRxFcoeFiltering, ToviEnableRxFcoeFiltering, S).With(Set<1>(0x101u));
    // Slot and wrapper are named separately because the two names need not match; the recorder
    // sits in the named slot and shows that this wrapper really calls it.
    ROW(ToviFuncSetLegacyRxFcoeFiltering, _ToviSetLegacyRxFcoeFiltering, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncWriteIndexedMacRegister32, ToviWriteIndexedMacRegister32, P);
    ROW(ToviFuncReadIndexedMacRegister32, ToviReadIndexedMacRegister32, P).Refuse(1, Null<2>());
    ROW(ToviFuncIsPciCsrSupported, ToviIsPciCsrSupported, V(FALSE));
}

TEST_F(ApiTableTest, VirtualDevicesAndTimesync) {
    ROW(ToviFuncEnableVirtualDevices, ToviEnableVirtualDevices, P).With(Set<2>(0x101u));
    ROW(ToviFuncScanForEnabledVirtualDevices, ToviScanForEnabledVirtualDevices, P).Refuse(1, Null<2>());
    ROW(ToviFuncSendVirtualMail, ToviSendVirtualMail, P);
    ROW(ToviFuncRcvVirtualMail, ToviReceiveVirtualMail, P);
    // The two refusals differ: a bad handle answers 0, but a live handle with a null p1 answers 1.
    ROW(ToviFuncGetVfDeviceCount, ToviGetVfDeviceCount, Z).Refuse(1, Null<1>());
    ROW(ToviFuncGetNumOfSupportedVfs, ToviGetNoOfVfsSupported, V(0));
    ROW(ToviFuncTimesyncGetSystemTime, ToviTimesyncGetSystemTime, P);
    ROW(ToviFuncTimesyncGetTxPacketTimestamp, ToviTimesyncGetTxPacketTimestamp, P);
    ROW(ToviFuncTimesyncGetRxPacketTimestamp, ToviTimesyncGetRxPacketTimestamp, P);
    ROW(ToviFuncTimesyncClearTxPacketTimestamp, ToviTimesyncClearTxPacketTimestamp, P);
    ROW(ToviFuncTimesyncClearRxPacketTimestamp, ToviTimesyncClearRxPacketTimestamp, P);
    ROW(ToviFuncTimesyncGetRxSequenceId, ToviTimesyncGetRxSequenceId, P);
    // A negative value wider than 32 bits shows that sign and upper half survive. Cut to 32 bits
    // it would be 0xDCBA9877 and the argument comparison would fail.
    ROW(ToviFuncTimesyncAdjustForClockRateError, ToviTimesyncAdjustForClockRateError, P)
        .With(Set<2>(INT64{-0x123456789}));
    ROW(ToviFuncTimesyncUpdateTargetTimeClock, ToviTimesyncIncrementTargetTimeClock, P);
    ROW(ToviFuncTimesyncSetupSystemTimer, ToviTimesyncSetupSystemTimer, P);
    ROW(ToviFuncTimesyncWriteTimeAdjustment, ToviTimesyncWriteTimeAdjustment, P);
}

TEST_F(ApiTableTest, PowerOffloadFirmwareAndAltRamSize) {
    ROW(ToviFuncSetWakeUpFilters, ToviSetWakeUpFilters, S);
    ROW(ToviFuncClearWakeUpStatus, ToviClearWakeUpStatus, S);
    ROW(ToviFuncGetWakeUpStatus, ToviGetWakeUpStatus, S);
    ROW(ToviFuncGetCtsSiaHeaderInfo, ToviGetCtsSiaHeaderInfo, S);
    ROW(ToviFuncEnableDoubleVlanTag, ToviEnableDoubleVlanTag, S).With(Set<1>(0x101u));
    ROW(ToviFuncUpdateSiaHeaderInfo, ToviUpdateSiaHeaderInfo, S);
    ROW(ToviFuncSetEeeParameter, ToviSetEeeParameter, S);
    ROW(ToviFuncGetEeeParameter, ToviGetEeeParameter, S);
    ROW(ToviFuncGetEeeStatus, ToviGetEeeStatus, S);
    ROW(ToviFuncSetEeeParametersDefaults, ToviSetEeeParametersDefaults, S);
    ROW(ToviFuncSetEeeSupport, ToviSetEeeSupport, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncConfigureK1, ToviConfigureK1, S).With(Set<1>(0x101u));
    ROW(ToviFuncConfigureJumboFrames, ToviConfigureJumboFrames, S).With(Set<1>(0x101u));
    ROW(ToviFuncCheckOverheating, ToviCheckOverheating, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetOverheatingMitigation, ToviGetOverheatingMitigation, S);
    ROW(ToviFuncGetFirmwareVersion, ToviGetFirmwareVersion, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFirmwareStatus, ToviGetFirmwareStatus, S).Refuse(1, Null<1>());
    // FALSE is also the answer for a bad handle and for an empty slot, so it does not prove that
    // the adapter was asked.
    ROW(ToviFuncCheckIfPhyResetIsBlocked, ToviCheckIfPhyResetIsBlocked, V(FALSE));
    // A bad handle and a null p1 both answer 1 here, whereas the firmware queries above answer kH
    // for the handle and 1 for the pointer.
    ROW(ToviFuncReadThermalData, ToviReadThermalData, P).Refuse(1, Null<1>());
    ROW(ToviFuncGetAltRamSize, ToviGetAltRamSize, P).Refuse(1, Null<1>());
}

}  // namespace
