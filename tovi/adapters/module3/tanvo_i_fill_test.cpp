// The function table of a physical function of module 3: for each adapter of the case table, every one of the
// table's slots and the private table's against the tables below. The fill starts on a table whose every slot
// holds a marker, so a slot the fill should leave alone but clears shows up as well as a wrong routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_bypass.h"
#include "tovi/adapters/module3/tanvo_eeprom.h"
#include "tovi/adapters/module3/tanvo_flash.h"
#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/adapters/module3/tanvo_i_filters.h"
#include "tovi/adapters/module3/tanvo_i_link.h"
#include "tovi/adapters/module3/tanvo_i_offload.h"
#include "tovi/adapters/module3/tanvo_i_stats.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_txrx.h"
#include "tovi/adapters/module3/tanvo_txrx_VZ411_rev0.h"
#include "tovi/adapters/module3/tanvo_virt.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/device_i_slots.h"
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/toviflash.h"

namespace {

// Turns a function pointer into a plain address, so that routines of different signatures can
// stand in one table column and be compared with ==. F is deduced from the argument, so callers
// pass just the routine's name, or a function-pointer member of a table as the private-slot checks
// do.
template <typename F>
const void* Fn(F* f) {
    // Converting a function pointer to an object pointer is only conditionally supported in C++,
    // so these tests need a platform where both kinds of pointer have the same size and form.
    return reinterpret_cast<const void*>(f);
}

// A slot the fill must not touch keeps this.
const char kMarkerByte = 0;
// Only the address matters, not the byte's value. It belongs to a data object, so it equals
// neither a routine nor null, and a slot has three distinct outcomes: left alone (marker), cleared
// (null) or filled (a routine).
const void* const kKept = &kMarkerByte;
// The initialisation slot holds a forwarding function of its own; checked by calling through it.
const char kForwarderByte = 0;
// A second object gives a second address, so this differs from kKept although both bytes are 0. It
// stands only in the expectation tables as a sign to the comparing loop; no slot is expected to
// contain it.
const void* const kForwarder = &kForwarderByte;

// One entry per slot of the public function table. The name is the key that joins it to the
// expectation tables below, and the offset is how its content is read without knowing the slot's
// function type.
struct Slot {
    std::string_view name;
    // In bytes from the start of TOVI_NDI_FUNCTION_TABLE, as offsetof gives it and SlotContent
    // takes it.
    size_t offset;
};
// Applied by the slot list to each of its entries. Of the seven arguments only member is used:
// #member makes the name text and offsetof the position, while the rest are there because the list
// passes them. The trailing comma separates the array's initialisers.
#define TANVO_FILL_TEST_SLOT(slot, member, type, result, parameters, arguments, operation) \
    Slot{#member, offsetof(TOVI_NDI_FUNCTION_TABLE, member)},
// Built from the slot list itself, so a slot added there appears here without an edit and then
// fails TheTablesCoverEverySlotOnce until one of the expectation tables names it.
const Slot kSlots[] = {TOVI_NDI_FUNCTION_SLOTS(TANVO_FILL_TEST_SLOT)};
#undef TANVO_FILL_TEST_SLOT

// A slot with a single expected routine. The condition under which it applies is not stored here
// but lies in Expected, which uses the type for the unconditional table, for the extra revision 0
// replacements and for the bypass routines.
struct Same {
    std::string_view slot;
    const void* fn;
};

// Every physical function gets these.
const Same kEveryAdapter[] = {
    {"ToviFuncInitializeAdapter", kForwarder},
    {"ToviFuncReleaseAdapter", Fn(_ToviTanvoReleaseAdapter)},
    {"ToviFuncStartAdapter", Fn(_ToviTanvoStartAdapter)},
    {"ToviFuncStopAdapter", Fn(_ToviTanvoStopAdapter)},
    {"ToviFuncResetPhy", Fn(_ToviTanvoResetPhy)},
    {"ToviFuncSetIoMode", Fn(_ToviTanvoSetIoMode)},
    {"ToviFuncCalculateMaxPacketSize", Fn(_ToviTanvoCalculateMaxPacketSize)},
    {"ToviFuncGetRegisterSetAddress", Fn(_ToviTanvoGetRegisterSetAddress)},
    {"ToviFuncGetRegisterSetIoAddress", Fn(_ToviTanvoGetRegisterSetIoAddress)},
    {"ToviFuncReadMsixMemory32", Fn(_ToviTanvoReadMsixMemory32)},
    {"ToviFuncWriteMsixMemory32", Fn(_ToviTanvoWriteMsixMemory32)},
    {"ToviFuncGetMsixMemorySize", Fn(_ToviTanvoGetMsixMemorySize)},
    {"ToviFuncGetPhyAddress", Fn(_ToviTanvoGetPhyAddress)},
    {"ToviFuncGetPhyId", Fn(_ToviTanvoGetPhyId)},
    {"ToviFuncReadPhyRegister16", Fn(_ToviTanvoReadPhyRegister16)},
    {"ToviFuncReadPhyRegister16Ex", Fn(_ToviTanvoReadPhyRegister16Ex)},
    {"ToviFuncWritePhyRegister16", Fn(_ToviTanvoWritePhyRegister16)},
    {"ToviFuncWritePhyRegister16Ex", Fn(_ToviTanvoWritePhyRegister16Ex)},
    {"ToviFuncReadI2CEeprom8", Fn(_ToviTanvoReadI2CEeprom8)},
    {"ToviFuncWriteI2CEeprom8", Fn(_ToviTanvoWriteI2CEeprom8)},
    {"ToviFuncReadI2CByte", Fn(_ToviTanvoReadI2CByte)},
    {"ToviFuncWriteI2CByte", Fn(_ToviTanvoWriteI2CByte)},
    {"ToviFuncSetPhyAddress", Fn(_ToviTanvoSetPhyAddress)},
    {"ToviFuncGetAdapterMsiXInterruptMask", Fn(_ToviTanvoGetAdapterMsiXInterruptMask)},
    {"ToviFuncGetAdapterFamily", Fn(_ToviTanvoGetAdapterFamily)},
    {"ToviFuncResetLink", Fn(_ToviTanvoResetLink)},
    {"ToviFuncGetLinkState", Fn(_ToviTanvoGetLinkState)},
    {"ToviFuncGetLinkSettings", Fn(_ToviTanvoGetLinkSettings)},
    {"ToviFuncGetFlowControlPauseTime", Fn(_ToviTanvoGetFlowControlPauseTime)},
    {"ToviFuncSetFlowControlPauseTime", Fn(_ToviTanvoSetFlowControlPauseTime)},
    {"ToviFuncGetLinkCapabilities", Fn(_ToviTanvoGetLinkCapabilities)},
    {"ToviFuncHasLinkChanged", Fn(_ToviTanvoHasLinkChanged)},
    {"ToviFuncGetMediaType", Fn(_ToviTanvoGetMediaType)},
    {"ToviFuncGetSupportedPhysicalLayerType", Fn(_ToviTanvoGetSupportedPhysicalLayerType)},
    {"ToviFuncGetSfpType", Fn(_ToviTanvoGetSfpType)},
    {"ToviFuncInitializeOffloadCapabilities", Fn(_ToviTanvoInitializeOffloadCapabilities)},
    {"ToviFuncIsRscCapable", Fn(_ToviTanvoIsRscCapable)},
    {"ToviFuncToggleAdapterLed", Fn(_ToviTanvoToggleAdapterLed)},
    {"ToviFuncReadPartNumber", Fn(_ToviTanvoReadPartNumber)},
    {"ToviFuncReadPartNumberString", Fn(_ToviTanvoReadPartNumberString)},
    {"ToviFuncClearAdapterStatistics", Fn(_ToviTanvoClearAdapterStatistics)},
    {"ToviFuncBlinkAdapterLed", Fn(_ToviTanvoBlinkAdapterLed)},
    {"ToviFuncGetFifoSize", Fn(_ToviTanvoGetFifoSize)},
    {"ToviFuncGetFifoRange", Fn(_ToviTanvoGetFifoRange)},
    {"ToviFuncGetDescriptorCacheSize", Fn(_ToviTanvoGetDescriptorCacheSize)},
    {"ToviFuncGetDescriptorCacheRange", Fn(_ToviTanvoGetDescriptorCacheRange)},
    {"ToviFuncSetInterrupts", Fn(_ToviTanvoSetInterrupts)},
    {"ToviFuncReadAdapterMacAddress", Fn(_ToviTanvoReadAdapterMacAddress)},
    {"ToviFuncGetFilterCount", Fn(_ToviTanvoGetFilterCount)},
    {"ToviFuncGetNumberOfRarEntries", Fn(_ToviTanvoGetNumberOfRarEntries)},
    {"ToviFuncEnableEth2FilterRx", Fn(_ToviTanvoEnableEth2FilterRx)},
    {"ToviFuncUpdatePacketContextInfo", Fn(_ToviTanvoUpdatePacketContextInfo)},
    {"ToviFuncSetMacAddress", Fn(_ToviTanvoSetMacAddress)},
    {"ToviFuncStartInterruptThrottleTimer", Fn(_ToviTanvoStartInterruptThrottleTimer)},
    {"ToviFuncGetRssHwSpecs", Fn(_ToviTanvoGetRssHwSpecs)},
    {"ToviFuncGetQueueFromRDTable", Fn(_ToviTanvoGetQueueFromRDTable)},
    {"ToviFuncCheckMacAdrForQueue", Fn(_ToviTanvoCheckMacAdrForQueue)},
    {"ToviFuncGetEepromSize", Fn(_ToviTanvoGetEepromSize)},
    {"ToviFuncCalculateEepromSizeWord", Fn(_ToviTanvoCalculateEepromSizeWord)},
    {"ToviFuncReadEeprom16", Fn(_ToviTanvoReadEeprom16)},
    {"ToviFuncReadEepromBuffer16", Fn(_ToviTanvoReadEepromBuffer16)},
    {"ToviFuncWriteEeprom16", Fn(_ToviTanvoWriteEeprom16)},
    {"ToviFuncWriteEepromBuffer16", Fn(_ToviTanvoWriteEepromBuffer16)},
    {"ToviFuncUpdateEepromChecksum", Fn(_ToviTanvoUpdateEepromChecksum)},
    {"ToviFuncCalculateEepromChecksum", Fn(_ToviTanvoCalculateEepromChecksum)},
    {"ToviFuncGetAsfEepromSupport", Fn(_ToviTanvoGetAsfEepromSupport)},
    {"ToviFuncWriteEepromImage", Fn(_ToviTanvoWriteEepromImage)},
    {"ToviFuncWriteSharedEepromImage", Fn(_ToviTanvoWriteSharedEepromImage)},
    {"ToviFuncWriteEepromImageToBuffer", Fn(_ToviTanvoWriteEepromImageToBuffer)},
    {"ToviFuncManuallyDetectEeprom", Fn(_ToviTanvoManuallyDetectEeprom)},
    {"ToviFuncGetLanPort", Fn(_ToviTanvoGetLanPort)},
    {"ToviFuncReadMacAddressFromEeprom", Fn(_ToviTanvoReadMacAddressFromEeprom)},
    {"ToviFuncWriteMacAddressToEeprom", Fn(_ToviTanvoWriteMacAddressToEeprom)},
    {"ToviFuncGetEepromVersion", Fn(_ToviTanvoGetEepromVersion)},
    {"ToviFuncIsEepromWordPointer", Fn(_ToviTanvoIsEepromWordPointer)},
    {"ToviFuncGetFlashAddress", Fn(_ToviTanvoGetFlashAddress)},
    {"ToviFuncGetFlashSize", Fn(_ToviTanvoGetFlashSize)},
    {"ToviFuncGetFlashChipId", Fn(_ToviTanvoGetFlashChipId)},
    {"ToviFuncGetFlashInfoStructure", Fn(_ToviTanvoGetFlashInfoStructure)},
    {"ToviFuncAllocateTransmitResources", Fn(_ToviTanvoAllocateTransmitResources)},
    {"ToviFuncAllocateReceiveResources", Fn(_ToviTanvoAllocateReceiveResources)},
    {"ToviFuncFreeTransmitResources", Fn(_ToviTanvoFreeTransmitResources)},
    {"ToviFuncFreeReceiveResources", Fn(_ToviTanvoFreeReceiveResources)},
    {"ToviFuncMoveAndSetupRxResourcesToQueue", Fn(_ToviTanvoMoveAndSetupRxResourcesToQueue)},
    {"ToviFuncDisableRxQueue", Fn(_ToviTanvoDisableRxQueue)},
    {"ToviFuncSetTransmitUnit", Fn(_ToviTanvoSetTransmitUnit)},
    {"ToviFuncSetReceiveUnit", Fn(_ToviTanvoSetReceiveUnit)},
    {"ToviFuncSetRxDescriptorType", Fn(_ToviTanvoSetRxDescriptorType)},
    {"ToviFuncSetTxDescriptorType", Fn(_ToviTanvoSetTxDescriptorType)},
    {"ToviFuncGetRxDescriptorType", Fn(_ToviTanvoGetRxDescriptorType)},
    {"ToviFuncGetTxDescriptorType", Fn(_ToviTanvoGetTxDescriptorType)},
    {"ToviFuncSetResourceCalculationMethod", Fn(_ToviTanvoSetResourceCalculationMethod)},
    {"ToviFuncGetSupportedResourceMethods", Fn(_ToviTanvoGetSupportedResourceMethods)},
    {"ToviFuncGetRxControlStructure", Fn(_ToviTanvoGetRxControlStructure)},
    {"ToviFuncGetRxControlStructureForQueue", Fn(_ToviTanvoGetRxControlStructureForQueue)},
    {"ToviFuncGetTxControlStructure", Fn(_ToviTanvoGetTxControlStructure)},
    {"ToviFuncGetTxControlStructureForQueue", Fn(_ToviTanvoGetTxControlStructureForQueue)},
    {"ToviFuncSetCurrentTxQueue", Fn(_ToviTanvoSetCurrentTxQueue)},
    {"ToviFuncSetCurrentRxQueue", Fn(_ToviTanvoSetCurrentRxQueue)},
    {"ToviFuncGetCurrentTxQueue", Fn(_ToviTanvoGetCurrentTxQueue)},
    {"ToviFuncGetCurrentRxQueue", Fn(_ToviTanvoGetCurrentRxQueue)},
    {"ToviFuncGetTxQueueCount", Fn(_ToviTanvoGetTxQueueCount)},
    {"ToviFuncGetRxQueueCount", Fn(_ToviTanvoGetRxQueueCount)},
    {"ToviFuncIsQueueEnabled", Fn(_ToviTanvoIsQueueEnabled)},
    {"ToviFuncAllocateTxBlastResources", Fn(_ToviTanvoAllocateTxBlastResources)},
    {"ToviFuncTransmitDataOnQueue", Fn(_ToviTanvoTransmitDataOnQueue)},
    {"ToviFuncTransmitDataAndDescOnQueueAndConfirm", Fn(_ToviTanvoTransmitDataAndDescOnQueueAndConfirm)},
    {"ToviFuncTransmitDescriptorOnQueue", Fn(_ToviTanvoTransmitDescriptorOnQueue)},
    {"ToviFuncReceiveDataOnQueue", Fn(_ToviTanvoReceiveDataOnQueue)},
    {"ToviFuncLoadBlastPacket", Fn(_ToviTanvoLoadBlastPacket)},
    {"ToviFuncBlastTransmitPackets", Fn(_ToviTanvoBlastTransmitPackets)},
    {"ToviFuncUpdateTxRxStatistics", Fn(_ToviTanvoUpdateTxRxStatistics)},
    {"ToviFuncGetHwStatFailures", Fn(_ToviTanvoGetHwStatFailures)},
    {"ToviFuncSetRarEntry", Fn(_ToviTanvoSetRarEntry)},
    {"ToviFuncGetRarEntry", Fn(_ToviTanvoGetRarEntry)},
    {"ToviFuncSetOffloadMode", Fn(_ToviTanvoSetOffloadMode)},
    {"ToviFuncIsVlanIdEnabled", Fn(_ToviTanvoIsVlanIdEnabled)},
    {"ToviFuncSetupVlanFiltering", Fn(_ToviTanvoSetupVlanFiltering)},
    {"ToviFuncSetStoreBadPacket", Fn(_ToviTanvoSetStoreBadPacket)},
    {"ToviFuncGetNoOfKqselPoolsSupported", Fn(_ToviTanvoGetNoOfKqselPoolsSupported)},
    {"ToviFuncSetPromiscuousMode", Fn(_ToviTanvoSetPromiscuousMode)},
    // Routines of other names.
    {"ToviFuncInitializeAdapterFunctions", Fn(_ToviTanvoInitAdapterFunctions)},
    {"ToviFuncGetPhyFirmwareVersion", Fn(_ToviTanvoGetPhyFwVersion)},
    {"ToviFuncReadAnalogReg8", Fn(_ToviTanvoReadAnalogReg8Ex)},
    {"ToviFuncWriteAnalogReg8", Fn(_ToviTanvoWriteAnalogReg8Ex)},
    {"ToviFuncGetSupportedLinkModes", Fn(_ToviTanvoGetSupportedLinkMode)},
    {"ToviFuncConfigureRssForTest", Fn(_ToviTanvoSetupRss)},
    {"ToviFuncEvaluateManageabilityCrcs", Fn(_ToviTanvoEvaluateEepromManageabilityCrcs)},
    {"ToviFuncWriteEepromImageKeepConfig", Fn(ToviTanvoWriteEepromImageKeepConfig)},
    {"ToviFuncFlashWriteEnable", Fn(_ToviTanvoEnableFlashWrites)},
    {"ToviFuncFlashWriteDisable", Fn(_ToviTanvoDisableFlashWrites)},
    {"ToviFuncReleaseReceiveResourcesPerQueue", Fn(_ToviTanvoFreeReceiveResourcesPerQueue)},
    {"ToviFuncGetTxResourceAllocation", Fn(_ToviTanvoGetTxResourceAllocationAmount)},
    {"ToviFuncGetRxResourceAllocation", Fn(_ToviTanvoGetRxResourceAllocationAmount)},
    {"ToviFuncGetTransmitResourceCountOnQueue", Fn(_ToviGetTransmitResourceCountOnQueue)},
    {"ToviFuncReadFlash32", Fn(ToviMemReadFlash32)},
    {"ToviFuncReadFlash16", Fn(ToviMemReadFlash16)},
    {"ToviFuncReadFlash8", Fn(ToviMemReadFlash8)},
    {"ToviFuncWriteFlash32", Fn(ToviMemWriteFlash32)},
    {"ToviFuncWriteFlash16", Fn(ToviMemWriteFlash16)},
    {"ToviFuncWriteFlash8", Fn(ToviMemWriteFlash8)},
    {"ToviFuncEraseFlashRegion", Fn(_ToviSerialEraseFlashRegion)},
    {"ToviFuncWriteFlashRegion", Fn(ToviGenericWriteFlashRegion)},
    {"ToviFuncVerifyFlash", Fn(_ToviVerifyFlash)},
    {"ToviFuncGetMsiXCapabilities", Fn(_ToviGenericGetMsiXCapabilities)},
    {"ToviFuncGetMsiCapabilities", Fn(_ToviGenericGetMsiCapabilities)},
};

// Columns: VZ411, VZ412, VZ402, VZ403 (and the virtual-function type); kKept where the type gets nothing.
struct ByType {
    std::string_view slot;
    // Indexed by Column, so the order of the four entries must match its return values. Write
    // kKept out where a type gets nothing: an entry left off the end of the list would become
    // null, which means "cleared" and not "left alone".
    std::array<const void*, 4> fn;
};
// A row belongs here as soon as one column differs from the others. For example
// ToviFuncReadThermalData is kKept for VZ411 and the same routine for the other three.
// ToviFuncResetAdapter has four equal columns, but Expected replaces it for virtual-function
// device identifiers.
const ByType kByType[] = {
    {"ToviFuncResetAdapter",
     {Fn(_ToviTanvoResetAdapter), Fn(_ToviTanvoResetAdapter), Fn(_ToviTanvoResetAdapter), Fn(_ToviTanvoResetAdapter)}},
    {"ToviFuncEnableTxRoundRobinQueue",
     {Fn(_ToviTanvoVZ411EnableRoundRobinTxQueue), Fn(_ToviTanvoVZ412EnableRoundRobinTxQueue),
      Fn(_ToviTanvoVZ412EnableRoundRobinTxQueue), Fn(_ToviTanvoVZ412EnableRoundRobinTxQueue)}},
    {"ToviFuncUpdateEepromSizeWord",
     {Fn(_ToviTanvoUpdateEepromSizeWord), Fn(_ToviTanvoUpdateEepromSizeWord), kKept, kKept}},
    {"ToviFuncVerifyEepromSizeWord",
     {Fn(_ToviTanvoVerifyEepromSizeWord), Fn(_ToviTanvoVerifyEepromSizeWord), kKept, kKept}},
    {"ToviFuncWriteFlashImage",
     {Fn(ToviGenericWriteFlashImage), Fn(ToviGenericWriteFlashImage), Fn(_ToviVZ402WriteProtectedFlashImage),
      Fn(ToviGenericWriteFlashImage)}},
    {"ToviFuncEraseFlashImage",
     {Fn(_ToviSerialEraseFlashImage), Fn(_ToviSerialEraseFlashImage), Fn(_ToviSerialEraseFlashImage),
      Fn(_ToviTanvoRegisterSetEraseFlashImage)}},
    {"ToviFuncWriteSharedFlashImage",
     {kKept, kKept, Fn(_ToviVZ402WriteSharedFlashImage), Fn(ToviGenericWriteFlashImage)}},
    {"ToviFuncIsFlashModuleSupported", {kKept, kKept, Fn(_ToviVZ402IsFlashModuleSupported), kKept}},
    {"ToviFuncGetFlashModuleSize", {kKept, kKept, Fn(_ToviVZ402GetFlashModuleSize), kKept}},
    {"ToviFuncReadFlashModule", {kKept, kKept, Fn(_ToviVZ402ReadFlashModule), kKept}},
    {"ToviFuncGetModuleFromComboImage",
     {kKept, kKept, Fn(_ToviVZ402GetModuleFromComboImage), Fn(_ToviVZ403GetModuleFromComboImage)}},
    {"ToviFuncGetFlashProgrammingMode", {kKept, kKept, kKept, Fn(_ToviVZ403GetFlashProgrammingMode)}},
    {"ToviFuncGetFirmwareVersion", {kKept, kKept, Fn(_ToviTanvoGetFirmwareVersion), Fn(_ToviVZ403GetFirmwareVersion)}},
    {"ToviFuncGetFirmwareStatus", {kKept, kKept, Fn(_ToviVZ403GetFirmwareStatus), Fn(_ToviVZ403GetFirmwareStatus)}},
    {"ToviFuncGetAdapterStatistics",
     {Fn(_ToviTanvoVZ411GetAdapterStatistics), Fn(_ToviTanvoGetAdapterStatistics), Fn(_ToviTanvoGetAdapterStatistics),
      Fn(_ToviTanvoGetAdapterStatistics)}},
    {"ToviFuncReadFifo32",
     {Fn(_ToviTanvoVZ411ReadFifo32), Fn(_ToviTanvoVZ412ReadFifo32), Fn(_ToviTanvoVZ412ReadFifo32),
      Fn(_ToviTanvoVZ412ReadFifo32)}},
    {"ToviFuncWriteFifo32",
     {Fn(_ToviTanvoVZ411WriteFifo32), Fn(_ToviTanvoVZ412WriteFifo32), Fn(_ToviTanvoVZ412WriteFifo32),
      Fn(_ToviTanvoVZ412WriteFifo32)}},
    {"ToviFuncGetUltData",
     {Fn(_ToviTanvoGetUltData), Fn(_ToviTanvoVZ412GetUltData), Fn(_ToviTanvoVZ412GetUltData),
      Fn(_ToviTanvoVZ412GetUltData)}},
    {"ToviFuncReadThermalData",
     {kKept, Fn(_ToviTanvoReadThermalData), Fn(_ToviTanvoReadThermalData), Fn(_ToviTanvoReadThermalData)}},
    {"ToviFuncEnableVirtualDevices",
     {kKept, Fn(_ToviTanvoEnableVirtualDevices), Fn(_ToviTanvoEnableVirtualDevices),
      Fn(_ToviTanvoEnableVirtualDevices)}},
    {"ToviFuncScanForEnabledVirtualDevices",
     {kKept, Fn(_ToviTanvoScanForEnabledVirtualDevices), Fn(_ToviTanvoScanForEnabledVirtualDevices),
      Fn(_ToviTanvoScanForEnabledVirtualDevices)}},
    {"ToviFuncSendVirtualMail",
     {kKept, Fn(_ToviTanvoSendPhysicalFunctionMail), Fn(_ToviTanvoSendPhysicalFunctionMail),
      Fn(_ToviTanvoSendPhysicalFunctionMail)}},
    {"ToviFuncRcvVirtualMail",
     {kKept, Fn(_ToviTanvoRcvPhysicalFunctionMail), Fn(_ToviTanvoRcvPhysicalFunctionMail),
      Fn(_ToviTanvoRcvPhysicalFunctionMail)}},
    {"ToviFuncGetNumOfSupportedVfs",
     {kKept, Fn(_ToviTanvoGetNumOfSupportedVfs), Fn(_ToviTanvoGetNumOfSupportedVfs),
      Fn(_ToviTanvoGetNumOfSupportedVfs)}},
    {"ToviFuncSetHwDceArbiterConfiguration",
     {Fn(_ToviTanvoVZ411SetHwDcbArbiterConfiguration), Fn(_ToviTanvoVZ412SetHwDcbArbiterConfiguration),
      Fn(_ToviTanvoVZ412SetHwDcbArbiterConfiguration), Fn(_ToviTanvoVZ412SetHwDcbArbiterConfiguration)}},
    {"ToviFuncSetLineLoopback", {Fn(_ToviTanvoSetLineLoopback), Fn(_ToviTanvoSetLineLoopback), kKept, kKept}},
    {"ToviFuncReadDescriptorCache32",
     {Fn(_ToviVZ411ReadDescriptorCache32), Fn(_ToviVZ412ReadDescriptorCache32), Fn(_ToviVZ412ReadDescriptorCache32),
      Fn(_ToviVZ412ReadDescriptorCache32)}},
    {"ToviFuncGetUsedSaCount",
     {kKept, Fn(_ToviTanvoGetUsedSaCount), Fn(_ToviTanvoGetUsedSaCount), Fn(_ToviTanvoGetUsedSaCount)}},
    {"ToviFuncGetIpSecMaxSaCount",
     {kKept, Fn(_ToviTanvoGetIpSecMaxSaCount), Fn(_ToviTanvoGetIpSecMaxSaCount), Fn(_ToviTanvoGetIpSecMaxSaCount)}},
    {"ToviFuncCheckValidTimeStamp",
     {kKept, Fn(_ToviTanvoCheckValidTimeStamp), Fn(_ToviTanvoCheckValidTimeStamp), Fn(_ToviTanvoCheckValidTimeStamp)}},
    {"ToviFuncEnableRxFcoeFiltering",
     {kKept, Fn(_ToviTanvoEnableRxFcoeFiltering), Fn(_ToviTanvoEnableRxFcoeFiltering),
      Fn(_ToviTanvoEnableRxFcoeFiltering)}},
    {"ToviFuncSetLegacyRxFcoeFiltering",
     {kKept, Fn(_ToviTanvoSetLegacyRxFcoeFiltering), Fn(_ToviTanvoSetLegacyRxFcoeFiltering),
      Fn(_ToviTanvoSetLegacyRxFcoeFiltering)}},
    {"ToviFuncTimesyncGetSystemTime",
     {kKept, Fn(_ToviTanvoTimesyncGetSystemTime), Fn(_ToviTanvoTimesyncGetSystemTime),
      Fn(_ToviTanvoTimesyncGetSystemTime)}},
    {"ToviFuncTimesyncGetTxPacketTimestamp",
     {kKept, Fn(_ToviTanvoTimesyncGetTxPacketTimestamp), Fn(_ToviTanvoTimesyncGetTxPacketTimestamp),
      Fn(_ToviTanvoTimesyncGetTxPacketTimestamp)}},
    {"ToviFuncTimesyncGetRxPacketTimestamp",
     {kKept, Fn(_ToviTanvoTimesyncGetRxPacketTimestamp), Fn(_ToviTanvoTimesyncGetRxPacketTimestamp),
      Fn(_ToviTanvoTimesyncGetRxPacketTimestamp)}},
    {"ToviFuncTimesyncClearTxPacketTimestamp",
     {kKept, Fn(_ToviTanvoTimesyncClearTxPacketTimestamp), Fn(_ToviTanvoTimesyncClearTxPacketTimestamp),
      Fn(_ToviTanvoTimesyncClearTxPacketTimestamp)}},
    {"ToviFuncTimesyncClearRxPacketTimestamp",
     {kKept, Fn(_ToviTanvoTimesyncClearRxPacketTimestamp), Fn(_ToviTanvoTimesyncClearRxPacketTimestamp),
      Fn(_ToviTanvoTimesyncClearRxPacketTimestamp)}},
    {"ToviFuncTimesyncGetRxSequenceId",
     {kKept, Fn(_ToviTanvoTimesyncGetRxTimestampSequenceId), Fn(_ToviTanvoTimesyncGetRxTimestampSequenceId),
      Fn(_ToviTanvoTimesyncGetRxTimestampSequenceId)}},
    {"ToviFuncTimesyncWriteTimeAdjustment",
     {kKept, Fn(_ToviTanvoTimesyncWriteTimeAdjustment), Fn(_ToviTanvoTimesyncWriteTimeAdjustment),
      Fn(_ToviTanvoTimesyncWriteTimeAdjustment)}},
    {"ToviFuncTimesyncAdjustForClockRateError",
     {kKept, Fn(_ToviTanvoTimesyncAdjustForClockRateError), Fn(_ToviTanvoTimesyncAdjustForClockRateError),
      Fn(_ToviTanvoTimesyncAdjustForClockRateError)}},
    {"ToviFuncSetWakeUpFilters",
     {kKept, Fn(_ToviTanvoSetWakeUpFilters), Fn(_ToviTanvoSetWakeUpFilters), Fn(_ToviTanvoSetWakeUpFilters)}},
    {"ToviFuncClearWakeUpStatus",
     {kKept, Fn(_ToviTanvoClearWakeUpStatus), Fn(_ToviTanvoClearWakeUpStatus), Fn(_ToviTanvoClearWakeUpStatus)}},
    {"ToviFuncGetWakeUpStatus",
     {kKept, Fn(_ToviTanvoGetWakeUpStatus), Fn(_ToviTanvoGetWakeUpStatus), Fn(_ToviTanvoGetWakeUpStatus)}},
    {"ToviFuncGetCtsSiaHeaderInfo",
     {kKept, Fn(_ToviTanvoGetCtsSiaHeaderInfo), Fn(_ToviTanvoGetCtsSiaHeaderInfo), Fn(_ToviTanvoGetCtsSiaHeaderInfo)}},
    {"ToviFuncEnableDoubleVlanTag",
     {kKept, Fn(_ToviTanvoEnableDoubleVlanTag), Fn(_ToviTanvoEnableDoubleVlanTag), Fn(_ToviTanvoEnableDoubleVlanTag)}},
    {"ToviFuncUpdateSiaHeaderInfo",
     {kKept, Fn(_ToviTanvoUpdateSiaHeaderInfo), Fn(_ToviTanvoUpdateSiaHeaderInfo), Fn(_ToviTanvoUpdateSiaHeaderInfo)}},
    {"ToviFuncGetLinkMode", {Fn(_ToviTanvoGetLinkMode), Fn(_ToviTanvoGetLinkMode), kKept, kKept}},
    {"ToviFuncSetLinkMode", {Fn(_ToviTanvoSetLinkMode), Fn(_ToviTanvoSetLinkMode), kKept, kKept}},
    {"ToviFuncCheckIfPhyResetIsBlocked",
     {kKept, Fn(_ToviTanvoCheckIfPhyResetIsBlocked), Fn(_ToviTanvoCheckIfPhyResetIsBlocked),
      Fn(_ToviTanvoCheckIfPhyResetIsBlocked)}},
    {"ToviFuncCheckOverheating", {kKept, kKept, Fn(_ToviTanvoCheckOverheating), Fn(_ToviTanvoCheckOverheating)}},
};

// VZ411 of PCI revision 0 and every other adapter.
struct ByRevision {
    std::string_view slot;
    // Applies only when the type is VZ411 and the revision is 0; a VZ412 or VZ402 of revision 0
    // takes the other column.
    const void* revision0;
    // Also the column for a VZ411 whose revision is not 0.
    const void* other;
};
// Both columns hold a routine in every row, so these slots are filled for each adapter and a
// marker left in one is always a failure.
const ByRevision kByRevision[] = {
    {"ToviFuncTransmitDataOnQueueAndConfirm", Fn(_ToviTanvoVZ411Rev0TransmitDataOnQueueAndConfirm),
     Fn(_ToviTanvoTransmitDataOnQueueAndConfirm)},
    {"ToviFuncLoadPackets", Fn(_ToviTanvoVZ411Rev0LoadPackets), Fn(_ToviTanvoLoadPackets)},
    {"ToviFuncTransmitPackets", Fn(_ToviTanvoVZ411Rev0TransmitPackets), Fn(_ToviTanvoTransmitPackets)},
    {"ToviFuncGetReceiveResourceCountOnQueue", Fn(_ToviTanvoVZ411Rev0GetReceiveResourceCountOnQueue),
     Fn(_ToviTanvoGetReceiveResourceCountOnQueue)},
    {"ToviFuncTransmitDataAndDescriptorOnQueue", Fn(_ToviTanvoVZ411Rev0TransmitDataAndDescriptorOnQueue),
     Fn(_ToviTanvoTransmitDataAndDescriptorOnQueue)},
    {"ToviFuncReceiveDataAndDescriptorOnQueue", Fn(_ToviTanvoVZ411Rev0ReceiveDataAndDescriptorOnQueue),
     Fn(_ToviTanvoReceiveDataAndDescriptorOnQueue)},
    {"ToviFuncSetHwMacAddressPacketClassification", Fn(_ToviTanvoVZ411Rev0SetHwMacAddressPacketClassification),
     Fn(_ToviTanvoSetHwMacAddressPacketClassification)},
    {"ToviFuncGetTransmitDescriptorCountOnQueue", Fn(_ToviTanvoVZ411Rev0GetTransmitDescriptorCountOnQueue),
     Fn(_ToviTanvoGetTransmitDescriptorCountOnQueue)},
};
// What revision 0 also replaces, in slots listed above.
const Same kRevision0Also[] = {
    {"ToviFuncGetAdapterStatistics", Fn(_ToviTanvoGetAdapterStatistics)},
    {"ToviFuncGetTransmitResourceCountOnQueue", Fn(_ToviGetTransmitResourceCountOnQueue)},
};

// Function 0 of a bypass board.
const Same kBypass[] = {
    {"ToviFuncSetBypassMode", Fn(_ToviTanvoSetBypassMode)},
    {"ToviFuncSetBypassWatchdogTimer", Fn(_ToviTanvoSetBypassWatchdogTimer)},
    {"ToviFuncEnableBypassWatchdogTimer", Fn(_ToviTanvoEnableBypassWatchdogTimer)},
    {"ToviFuncGetBypassMode", Fn(_ToviTanvoGetBypassMode)},
    {"ToviFuncGetBypassWatchdogSettings", Fn(_ToviTanvoGetBypassWatchdogSettings)},
    {"ToviFuncClearBypassLog", Fn(_ToviTanvoClearBypassLog)},
};

// The register path: memory window, I/O ports, configuration-space window.
struct ByPath {
    std::string_view slot;
    // Also the fallback: expected for any mode that asks for neither the ports nor a window the
    // type can open.
    const void* memory;
    // Expected when the low two bits of the mode are 2, whatever the type.
    const void* port;
    // Expected only when OpensTheWindow holds, which depends on the type as well as on the mode.
    const void* config;
};
// These two slots follow the mode of the latest fill, so a second fill with another mode must
// replace what the first one put there.
const ByPath kByPath[] = {
    {"ToviFuncReadMacRegister32", Fn(_ToviTanvoReadMacRegister32), Fn(_ToviTanvoReadMacRegisterIo32),
     Fn(_ToviGenericReadMacRegister32Pci)},
    {"ToviFuncWriteMacRegister32", Fn(_ToviTanvoWriteMacRegister32), Fn(_ToviTanvoWriteMacRegisterIo32),
     Fn(_ToviGenericWriteMacRegister32Pci)},
};
// Kept out of kByPath because it follows another rule: a fill that opens the window sets it, and a
// later fill by another path does not take it back. Without such a fill it keeps the marker.
constexpr std::string_view kPciCsrSupported = "ToviFuncIsPciCsrSupported";

// No physical function of the module ever gets these; the two of kNulled are cleared, the others left alone.
const std::string_view kNeverFilled[] = {
    "ToviFuncToviInitializeAdminQ",
    "ToviFuncToviShutdownAdminQ",
    "ToviFuncToviSendAdminQCmd",
    "ToviFuncToviClearSendAdminQ",
    "ToviFuncToviReceiveAdminQCmd",
    "ToviFuncReadMacRegister16",
    "ToviFuncReadMacRegister8",
    "ToviFuncWriteMacRegister16",
    "ToviFuncWriteMacRegister8",
    "ToviFuncReadMphyRegister32",
    "ToviFuncWriteMphyRegister32",
    "ToviFuncExtractPhyPage",
    "ToviFuncSetMphyGbeMode",
    "ToviFuncSetMphyKroltMode",
    "ToviFuncSetMphyLoopbackInKroltMode",
    "ToviFuncIsEepromSizeWordReadOnly",
    "ToviFuncValidateEepromChecksum",
    "ToviFuncEraseEepromImage",
    "ToviFuncGetFlashChipIdString",
    "ToviFuncGetFlashModuleSizeFromBuffer",
    "ToviFuncReadFlashImage",
    "ToviFuncUpdateFlashModule",
    "ToviFuncGetFlashWritePercentage",
    "ToviFuncSelectFlashChip",
    "ToviFuncAcquireFlashOwnership",
    "ToviFuncReleaseFlashOwnership",
    "ToviFuncGetFlashVerifyStartOffset",
    "ToviFuncHasInterruptOccurred",
    "ToviFuncInitializeInterrupts",
    "ToviFuncUninitializeInterrupts",
    "ToviFuncIsDeviceDriverLoaded",
    "ToviFuncUnloadDeviceDriver",
    "ToviFuncReloadDeviceDriver",
    "ToviFuncGetCurrentTxHwBuffer",
    "ToviFuncGetCurrentRxHwBuffer",
    "ToviFuncGiveCurrentRxResourceBackToHw",
    "ToviFuncBlinkAdapterLeds",
    "ToviFuncLoadMicroCode",
    "ToviFuncReadMicroCodeInstruction",
    "ToviFuncGetMicroCodeDiagnosticResults",
    "ToviFuncSetPhyDevice",
    "ToviFuncGetConfigurationByteMap",
    "ToviFuncSetConfigurationByteMap",
    "ToviFuncReadSelectedFifo32",
    "ToviFuncIsWirelokCapable",
    "ToviFuncGetVfDeviceCount",
    "ToviFuncWriteIndexedMacRegister32",
    "ToviFuncReadIndexedMacRegister32",
    "ToviFuncGetOtpVersion",
    "ToviFuncTimesyncUpdateTargetTimeClock",
    "ToviFuncTimesyncSetupSystemTimer",
    "ToviFuncSetEeeParameter",
    "ToviFuncGetEeeParameter",
    "ToviFuncGetEeeStatus",
    "ToviFuncSetEeeParametersDefaults",
    "ToviFuncSetEeeSupport",
    "ToviFuncConfigureK1",
    "_ToviFuncConfigureEcc",
    "ToviFuncConfigureJumboFrames",
    "ToviFuncGetOverheatingMitigation",
    "ToviFuncLoadFirmware",
    "ToviFuncInitializeOtp",
    "ToviFuncIsOtpAvailable",
    "ToviFuncGetOtpSize",
    "ToviFuncReadOtp",
    "ToviFuncWriteOtp",
    "ToviFuncWriteOtpToShadowRam",
    "ToviFuncReadOtp32",
    "ToviFuncWriteOtp32",
    "ToviFuncGetOtpLockBit",
    "ToviFuncSetOtpLockBit",
    "ToviFuncGetOtpProtectionStatus",
    "ToviFuncGetAvailableOtpSize",
    "ToviFuncReadAltRam32",
    "ToviFuncWriteAltRam32",
    "ToviFuncReadAltRam",
    "ToviFuncWriteAltRam",
    "ToviFuncGetAltRamSize",
};
// Must stay a subset of kNeverFilled, which the data test checks. Expected turns these from marker
// to null after everything else, so a fill that merely skipped them would fail as well as one that
// put a routine there.
const std::string_view kNulled[] = {"ToviFuncGetFlashChipIdString", "ToviFuncGetFlashWritePercentage"};

// Compared with the logged line as a whole, so the wording and the closing newline must both match
// exactly.
constexpr char kWindowLine[] = "Access to the CSR via PCI I/O Configuration Space - enabled\n";

// One adapter identity with the fills to run on it. Expected derives the result from these fields
// and the test copies them into the adapter, so both sides start from the same input.
struct Case {
    // Shown by SCOPED_TRACE with each failure, since many cases run through the same assertions.
    const char* name;
    TOVI_MAC_TYPE type;
    // Changes the expectation only for VZ411, where 0 is set apart from all other values.
    UINT8 revision;
    // Checked apart from type: it decides whether the board counts as a bypass board and whether
    // the reset routine is the virtual function's.
    UINT16 device;
    // The PCI function number. It matters for bypass boards, where only function 0 gets the bypass
    // routines.
    UINT32 function;
    std::vector<UINT32> modes;  // one fill per entry, in order
};

// Maps a MAC type to its column in ByType::fn.
size_t Column(TOVI_MAC_TYPE Type) {
    switch (Type) {
        case TOVI_TANVO_MAC_VZ411:
            return 0;
        case TOVI_TANVO_MAC_VZ412:
            return 1;
        case TOVI_TANVO_MAC_VZ402:
            return 2;
        // Takes VZ403 and the virtual-function type together. Any type added later would also land
        // here without notice, so give it a case of its own if its routines differ from VZ403's.
        default:
            return 3;
    }
}

// Recognises a virtual function by its device identifier and not by its MAC type, so the reset
// override in Expected does not depend on the type a case carries.
bool IsVfIdentifier(UINT16 Device) {
    // std::ranges::find returns end() when nothing matches, so the identifier counts if either of
    // the two lists holds it.
    return std::ranges::find(TANVO_VZ412_VF_DEVICE_IDS, Device) != TANVO_VZ412_VF_DEVICE_IDS.end() ||
           std::ranges::find(TANVO_VZ402_VF_DEVICE_IDS, Device) != TANVO_VZ402_VF_DEVICE_IDS.end();
}

// Tells whether a fill with this mode should switch register access to the configuration-space
// window. Expected uses it for the slots and the main test for the number of log lines, so the two
// expectations cannot drift apart.
bool OpensTheWindow(const Case& c, UINT32 Mode) {
    // Only the low two bits pick the path, so 1 and 5 ask for the window alike. VZ411 and VZ412
    // never get it: for VZ412 with mode 1 this is false, and since the bits are not 2 either,
    // Expected falls through to the memory routines.
    return (Mode & 0x3) == 1 && c.type != TOVI_TANVO_MAC_VZ411 && c.type != TOVI_TANVO_MAC_VZ412;
}

// Every slot's expected content after the case's fills, from the tables above.
std::map<std::string_view, const void*> Expected(const Case& c) {
    // The steps below run from general to specific and each assignment overwrites earlier ones, so
    // their order is part of the rule. Keys compare by text, which lets names made by the slot
    // macro meet those typed in the tables. A mistyped name would add an extra key that the slot
    // loop never looks up; the data test catches that.
    std::map<std::string_view, const void*> e;
    // Starting from the marker makes "left alone" the default, so the slots of kNeverFilled need
    // no step of their own and at() finds an entry for every slot.
    for (const Slot& s : kSlots) e[s.name] = kKept;
    for (const Same& s : kEveryAdapter) e[s.slot] = s.fn;
    // Rows with kKept in the column simply write the default again.
    for (const ByType& s : kByType) e[s.slot] = s.fn[Column(c.type)];
    // The type has to be tested too, because several cases of other types also have revision 0.
    const bool revision0 = c.type == TOVI_TANVO_MAC_VZ411 && c.revision == 0;
    for (const ByRevision& s : kByRevision) e[s.slot] = revision0 ? s.revision0 : s.other;
    if (revision0) {
        // Must come after kByType: it replaces the VZ411 statistics routine from column 0 with the
        // common one. The transmit resource count gets the same pointer it already had from
        // kEveryAdapter, so that entry states the rule without changing the value.
        for (const Same& s : kRevision0Also) e[s.slot] = s.fn;
    }
    // Decided by the device identifier alone; both a VZ402 and a VZ412 bypass board exist.
    const bool bypass = c.device == TANVO_DEV_ID_VZ402_BYPASS || c.device == TANVO_DEV_ID_VZ412_BYPASS;
    // On any other function of such a board, and on every other board, the six bypass slots keep
    // the marker.
    if (bypass && c.function == 0) {
        for (const Same& s : kBypass) e[s.slot] = s.fn;
    }
    // Replays the fills in order, as the test runs them on one table without resetting it between
    // them.
    for (const UINT32 mode : c.modes) {
        const bool window = OpensTheWindow(c, mode);
        // The window is tested first, then the ports, and memory takes the rest. With modes {1, 2}
        // on a VZ403 the first pass writes the configuration routines and the second the port
        // routines, so the port routines remain.
        for (const ByPath& s : kByPath) e[s.slot] = window ? s.config : (mode & 0x3) == 2 ? s.port : s.memory;
        // There is no else branch because the slot is sticky. For a VZ402 with modes {1, 0} the
        // register slots end on the memory routines while this slot still holds its routine from
        // the first fill.
        if (window) e[kPciCsrSupported] = Fn(_ToviTanvoIsPciCsrSupported);
    }
    // Runs after the first loop, which gave these names the marker like any other unfilled slot.
    for (const std::string_view s : kNulled) e[s] = nullptr;
    // Has to follow kByType, which gave the slot the physical function's reset routine. It is the
    // one slot where a virtual-function identifier departs from the VZ403 column.
    if (IsVfIdentifier(c.device)) e["ToviFuncResetAdapter"] = Fn(_ToviTanvoVfResetAdapter);
    return e;
}

// Reads one slot as a plain address. Copying the bytes avoids reading a function pointer through
// an lvalue of another type, and works for any slot regardless of its signature. Offset is in
// bytes and must leave room for a whole pointer inside the table.
const void* SlotContent(const void* Table, size_t Offset) {
    const void* p = nullptr;
    std::memcpy(&p, static_cast<const char*>(Table) + Offset, sizeof p);
    return p;
}

// Writes kKept into every pointer-sized cell of a table. T is taken by reference so that sizeof
// gives the whole table and not a pointer's size; it serves both the public and the private table
// type.
template <typename T>
void FillWithMarker(T& Table) {
    // Holds the loop to whole cells: if the size were not a multiple of a pointer, the last copy
    // would write past the end of the table.
    static_assert(sizeof(T) % sizeof(void*) == 0);
    for (size_t at = 0; at < sizeof(T); at += sizeof(void*)) {
        // Copies the marker's address, the pointer value itself, and not the byte it points to.
        std::memcpy(reinterpret_cast<char*>(&Table) + at, &kKept, sizeof kKept);
    }
}

// Joins the inherited adapter to a private structure owned by the fixture, so the fill has both
// tables to write to. The log helpers come from the base class as well.
class TanvoFillTest : public tovi_api_test::LiveAdapterTest {
protected:
    TanvoFillTest() {
        // Turns on the level at which the window message is printed; WindowLines counts lines of
        // that level in the log.
        ToviEnableDebugPrint(TOVI_DEBUG_INIT);
        // The fill receives only the adapter, so this pointer is its way to the private function
        // table that the test inspects.
        adapter_.Private = &private_;
    }
    // private_ is destroyed before the base class destructor runs, while adapter_ belongs to the
    // base. Clearing the pointer keeps the base's teardown from following it to a dead object.
    ~TanvoFillTest() override { adapter_.Private = nullptr; }

    // Counts the lines that match in both level and text over the whole log, so a caller who wants
    // the count for one case must clear the log first.
    size_t WindowLines() {
        return static_cast<size_t>(std::ranges::count(LogLines(), tovi_api_test::Line{TOVI_DEBUG_INIT, kWindowLine}));
    }

    // The braces zero the structure, so a test that does not fill in markers begins with null
    // private slots.
    TOVI_ADAPTER_PRIVATE_STRUCTURE private_{};
};

// Guards the tables themselves and needs no adapter: every slot must be named by exactly one
// table, and every name must be a slot. Without it a slot left out of the tables would be expected
// to keep the marker, with nobody having decided so.
TEST(TanvoFillData, TheTablesCoverEverySlotOnce) {
    // Counts mentions per name, so a name repeated inside one table shows up just like one shared
    // by two tables.
    std::map<std::string_view, int> seen;
    for (const Same& s : kEveryAdapter) ++seen[s.slot];
    for (const ByType& s : kByType) ++seen[s.slot];
    for (const ByRevision& s : kByRevision) ++seen[s.slot];
    for (const Same& s : kBypass) ++seen[s.slot];
    for (const ByPath& s : kByPath) ++seen[s.slot];
    // This slot stands in no table, so it is counted by hand.
    ++seen[kPciCsrSupported];
    for (const std::string_view s : kNeverFilled) ++seen[s];
    // operator[] creates a zero entry for an unknown name, so an unlisted slot fails with 0
    // against 1 and one listed twice fails with 2. Erasing each checked name leaves only names
    // that match no slot.
    for (const Slot& s : kSlots) {
        EXPECT_EQ(seen[s.name], 1) << s.name;
        seen.erase(s.name);
    }
    // The map is sorted, so the message gives the first leftover in alphabetical order; further
    // ones appear only once that is corrected.
    EXPECT_TRUE(seen.empty()) << "not a slot: " << (seen.empty() ? std::string_view{} : seen.begin()->first);
    // kNulled is not added to the tally, since its names are already counted through kNeverFilled
    // and would otherwise reach 2.
    for (const std::string_view s : kNulled) EXPECT_NE(std::ranges::find(kNeverFilled, s), std::end(kNeverFilled));
    // kRevision0Also is likewise left out of the tally because kByType and kEveryAdapter already
    // list its slots. These two names are required outright, so dropping either override fails
    // here.
    for (const std::string_view s : {std::string_view{"ToviFuncGetAdapterStatistics"},
                                     std::string_view{"ToviFuncGetTransmitResourceCountOnQueue"}}) {
        // The projection &Same::slot compares the slot name only and ignores the routine.
        EXPECT_NE(std::ranges::find(kRevision0Also, s, &Same::slot), std::end(kRevision0Also));
    }
}

// Runs each case's fills on freshly marked tables, then compares every public slot, the number of
// window messages and the private slots with what the case should give.
TEST_F(TanvoFillTest, EverySlotHoldsWhatTheTypeRevisionDeviceAndPathGiveIt) {
    // Chosen so that each rule of Expected is seen both applying and not applying: VZ411 with
    // revision 0 and 1, bypass boards on function 0 and 1, the window granted to VZ402 and refused
    // to VZ412. The last two cases fill twice to show which slots follow the latest mode and which
    // stay.
    const Case cases[] = {
        {"VZ411 revision 0", TOVI_TANVO_MAC_VZ411, 0, TANVO_DEV_ID_VZ411_BACKPLANE_0, 0, {0}},
        {"VZ411 revision 1", TOVI_TANVO_MAC_VZ411, 1, TANVO_DEV_ID_VZ411_BACKPLANE_0, 0, {0}},
        {"VZ411 ports", TOVI_TANVO_MAC_VZ411, 1, TANVO_DEV_ID_VZ411_CX4_0, 0, {2}},
        {"VZ412 window asked", TOVI_TANVO_MAC_VZ412, 0, TANVO_DEV_ID_VZ412_XAUI, 0, {1}},
        {"VZ412 ports", TOVI_TANVO_MAC_VZ412, 0, TANVO_DEV_ID_VZ412_SFP, 1, {2}},
        {"VZ402 window", TOVI_TANVO_MAC_VZ402, 0, TANVO_DEV_ID_VZ402_0, 0, {1}},
        {"VZ402 memory", TOVI_TANVO_MAC_VZ402, 1, TANVO_DEV_ID_VZ402_1, 0, {0}},
        {"VZ403 memory", TOVI_TANVO_MAC_VZ403, 0, TANVO_DEV_ID_VZ403_0, 0, {0}},
        {"VZ403 ports", TOVI_TANVO_MAC_VZ403, 0, TANVO_DEV_ID_VZ403_FPGA_B, 0, {2}},
        {"VZ412 bypass function 0", TOVI_TANVO_MAC_VZ412, 0, TANVO_DEV_ID_VZ412_BYPASS, 0, {0}},
        {"VZ412 bypass function 1", TOVI_TANVO_MAC_VZ412, 0, TANVO_DEV_ID_VZ412_BYPASS, 1, {0}},
        {"VZ402 bypass function 0", TOVI_TANVO_MAC_VZ402, 0, TANVO_DEV_ID_VZ402_BYPASS, 0, {0}},
        {"VZ402 bypass function 1", TOVI_TANVO_MAC_VZ402, 0, TANVO_DEV_ID_VZ402_BYPASS, 1, {0}},
        {"VZ412 virtual function", TOVI_TANVO_MAC_VF, 0, TANVO_DEVICE_VZ412_VF, 0, {0}},
        {"VZ402 virtual function, window", TOVI_TANVO_MAC_VF, 0, TANVO_DEV_ID_VZ402_VF_1, 0, {1}},
        {"VZ402 window, then memory", TOVI_TANVO_MAC_VZ402, 0, TANVO_DEV_ID_VZ402_2, 0, {1, 0}},
        {"VZ403 window, then ports", TOVI_TANVO_MAC_VZ403, 0, TANVO_DEV_ID_VZ403_1, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // WindowLines looks at the whole log, so messages from earlier cases would otherwise be
        // added to this one's count.
        SystemLog().clear();
        // The adapter is shared by all cases; without new markers a routine left by the previous
        // case could pass for one set by this fill.
        FillWithMarker(adapter_.NdiFunctions);
        FillWithMarker(private_.NdiFunctions);
        // The identity fields must be set before the fill, which selects its routines by them.
        adapter_.ToviMacType = c.type;
        adapter_.VendorInfo.Revision = c.revision;
        adapter_.VendorInfo.Device = c.device;
        // Resets the whole location first, so that only the function number differs from zero.
        adapter_.DeviceLocation = {};
        adapter_.DeviceLocation.Pci.Function = c.function;
        // The markers are not renewed between modes: a second fill works on the result of the
        // first, just as Expected replays it.
        for (const UINT32 mode : c.modes) _ToviTanvoInitAdapterFunctions(&adapter_, mode);

        const auto expected = Expected(c);
        for (const Slot& s : kSlots) {
            // at() would throw for an unknown name, but Expected enters every name of kSlots
            // first.
            const void* want = expected.at(s.name);
            const void* got = SlotContent(&adapter_.NdiFunctions, s.offset);
            // The forwarding function's address cannot be named here, so this checks only that the
            // slot was filled, being neither null nor the marker. What it does when called is the
            // subject of the next test.
            if (want == kForwarder) {
                EXPECT_NE(got, nullptr) << s.name;
                EXPECT_NE(got, kKept) << s.name;
                continue;
            }
            // A plain address comparison covers all three outcomes, since kept and cleared slots
            // have pointer values of their own.
            EXPECT_EQ(got, want) << s.name;
        }
        // One message is expected for each fill that opens the window, not one per case. VZ403
        // with {1, 2} gives 1, VZ412 with {1} gives 0 because the request is refused there, and a
        // case with only mode 0 gives 0.
        const auto calls =
            static_cast<size_t>(std::ranges::count_if(c.modes, [&c](UINT32 mode) { return OpensTheWindow(c, mode); }));
        EXPECT_EQ(WindowLines(), calls);

        // The private table has no slot list here, so its two filled members are checked by name
        // and the cells before them by position.
        const TOVI_NDI_PRIVATE_FUNCTION_TABLE& p = private_.NdiFunctions;
        EXPECT_EQ(Fn(p._ToviFuncReadETrackId), Fn(_ToviTanvoReadETrackId));
        EXPECT_EQ(Fn(p._ToviFuncWriteETrackId), Fn(_ToviTanvoWriteETrackId));
        // Walks the cells from the start up to _ToviFuncReadETrackId, where the filled part
        // begins; all of them must still hold the marker. A failure prints the cell's index, so
        // byte offset 24 with 8-byte pointers is reported as private slot 3.
        for (size_t at = 0; at < offsetof(TOVI_NDI_PRIVATE_FUNCTION_TABLE, _ToviFuncReadETrackId);
             at += sizeof(void*)) {
            EXPECT_EQ(SlotContent(&p, at), kKept) << "private slot " << at / sizeof(void*);
        }
    }
}

// Completes the check the slot loop cannot make: the call through the table and the direct call
// get the same arguments, and their results must agree.
TEST_F(TanvoFillTest, TheInitialisationSlotForwardsToTheModulesInitialisation) {
    adapter_.ToviMacType = TOVI_TANVO_MAC_VZ412;
    // One fill is enough here, because the initialisation slot is the same for every type and
    // mode.
    _ToviTanvoInitAdapterFunctions(&adapter_, 0);
    // ASSERT rather than EXPECT, because the next statement calls through this pointer and a null
    // one would crash the whole test program.
    ASSERT_NE(adapter_.NdiFunctions.ToviFuncInitializeAdapter, nullptr);
    // Without a handle to answer in nothing is opened.
    EXPECT_EQ(adapter_.NdiFunctions.ToviFuncInitializeAdapter(TOVI_DEVICE_LOCATION{}, nullptr, nullptr, 0x80000000),
              _ToviTanvoInitializeAdapter(TOVI_DEVICE_LOCATION{}, nullptr, nullptr, 0x80000000));
}

}  // namespace
