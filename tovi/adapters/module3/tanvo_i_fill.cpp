// The function table of a physical function of module 3, written in the order of its steps: what every adapter
// gets, the register path, what the type decides, then the revision, bypass and virtual-function exceptions. A
// slot no step writes keeps what it held, so a refill only adds or replaces.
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
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/toviflash.h"

namespace {

// Masks the two low bits of the InitFlags, so other flags cannot disturb the choice: 0x80000000
// gives 0 and 0x80000002 gives 2. The values 0 and 3 have no constant and mean the memory path.
constexpr UINT32 kModeRegisterPath = 0x3;
constexpr UINT32 kModeConfigWindow = 1;
constexpr UINT32 kModeIoWindow = 2;

// The slot hands the device record untyped.
TOVI_STATUS InitializeThroughSlot(TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle,
                                  UINT32 InitFlags) {
    // The cast is unchecked, so a caller going through the slot must pass a _TOVI_DEVICE or null;
    // a null pointer stays null.
    return _ToviTanvoInitializeAdapter(DeviceLocation, static_cast<_TOVI_DEVICE*>(DeviceInfo), Handle, InitFlags);
}

// Fills the slots whose function carries the slot's own name, without looking at the adapter. It
// runs first, so a later step can replace an entry. A slot whose function depends on type,
// revision or register path belongs in one of those steps instead.
void FillSameNameSlots(TOVI_NDI_FUNCTION_TABLE& t) {
    // The wrapper stands in because the initialiser takes a typed device pointer, which does not
    // match the untyped parameter of the slot.
    t.ToviFuncInitializeAdapter = InitializeThroughSlot;
    t.ToviFuncReleaseAdapter = _ToviTanvoReleaseAdapter;
    t.ToviFuncStartAdapter = _ToviTanvoStartAdapter;
    t.ToviFuncStopAdapter = _ToviTanvoStopAdapter;
    t.ToviFuncResetPhy = _ToviTanvoResetPhy;
    t.ToviFuncSetIoMode = _ToviTanvoSetIoMode;
    t.ToviFuncCalculateMaxPacketSize = _ToviTanvoCalculateMaxPacketSize;

    t.ToviFuncGetRegisterSetAddress = _ToviTanvoGetRegisterSetAddress;
    t.ToviFuncGetRegisterSetIoAddress = _ToviTanvoGetRegisterSetIoAddress;
    // MSI-X access does not follow the register path: these functions are installed in every mode,
    // even when registers go through the ports or configuration space.
    t.ToviFuncReadMsixMemory32 = _ToviTanvoReadMsixMemory32;
    t.ToviFuncWriteMsixMemory32 = _ToviTanvoWriteMsixMemory32;
    t.ToviFuncGetMsixMemorySize = _ToviTanvoGetMsixMemorySize;
    t.ToviFuncGetPhyAddress = _ToviTanvoGetPhyAddress;
    t.ToviFuncGetPhyId = _ToviTanvoGetPhyId;
    // The plain and the Ex forms are separate slots because their signatures differ: the Ex forms
    // take a page before the register.
    t.ToviFuncReadPhyRegister16 = _ToviTanvoReadPhyRegister16;
    t.ToviFuncReadPhyRegister16Ex = _ToviTanvoReadPhyRegister16Ex;
    t.ToviFuncWritePhyRegister16 = _ToviTanvoWritePhyRegister16;
    t.ToviFuncWritePhyRegister16Ex = _ToviTanvoWritePhyRegister16Ex;
    t.ToviFuncReadI2CEeprom8 = _ToviTanvoReadI2CEeprom8;
    t.ToviFuncWriteI2CEeprom8 = _ToviTanvoWriteI2CEeprom8;
    t.ToviFuncReadI2CByte = _ToviTanvoReadI2CByte;
    t.ToviFuncWriteI2CByte = _ToviTanvoWriteI2CByte;
    t.ToviFuncSetPhyAddress = _ToviTanvoSetPhyAddress;
    t.ToviFuncGetAdapterMsiXInterruptMask = _ToviTanvoGetAdapterMsiXInterruptMask;
    t.ToviFuncGetAdapterFamily = _ToviTanvoGetAdapterFamily;

    // The link slots here serve all types. Getting and setting the link mode is absent, since
    // FillTypeSlots installs that only up to VZ412.
    t.ToviFuncResetLink = _ToviTanvoResetLink;
    t.ToviFuncGetLinkState = _ToviTanvoGetLinkState;
    t.ToviFuncGetLinkSettings = _ToviTanvoGetLinkSettings;
    t.ToviFuncGetFlowControlPauseTime = _ToviTanvoGetFlowControlPauseTime;
    t.ToviFuncSetFlowControlPauseTime = _ToviTanvoSetFlowControlPauseTime;
    t.ToviFuncGetLinkCapabilities = _ToviTanvoGetLinkCapabilities;
    t.ToviFuncHasLinkChanged = _ToviTanvoHasLinkChanged;
    t.ToviFuncGetMediaType = _ToviTanvoGetMediaType;
    t.ToviFuncGetSupportedPhysicalLayerType = _ToviTanvoGetSupportedPhysicalLayerType;
    t.ToviFuncGetSfpType = _ToviTanvoGetSfpType;

    t.ToviFuncInitializeOffloadCapabilities = _ToviTanvoInitializeOffloadCapabilities;
    t.ToviFuncIsRscCapable = _ToviTanvoIsRscCapable;

    t.ToviFuncToggleAdapterLed = _ToviTanvoToggleAdapterLed;
    t.ToviFuncReadPartNumber = _ToviTanvoReadPartNumber;
    t.ToviFuncReadPartNumberString = _ToviTanvoReadPartNumberString;
    // Clearing the statistics is common to all types, while reading them is chosen by type and,
    // for VZ411, by revision as well.
    t.ToviFuncClearAdapterStatistics = _ToviTanvoClearAdapterStatistics;
    t.ToviFuncBlinkAdapterLed = _ToviTanvoBlinkAdapterLed;
    // Sizes and ranges of the FIFOs and descriptor caches come from common functions; the
    // functions that read their contents differ between VZ411 and the later types and are set in
    // FillTypeSlots.
    t.ToviFuncGetFifoSize = _ToviTanvoGetFifoSize;
    t.ToviFuncGetFifoRange = _ToviTanvoGetFifoRange;
    t.ToviFuncGetDescriptorCacheSize = _ToviTanvoGetDescriptorCacheSize;
    t.ToviFuncGetDescriptorCacheRange = _ToviTanvoGetDescriptorCacheRange;

    t.ToviFuncSetInterrupts = _ToviTanvoSetInterrupts;
    t.ToviFuncReadAdapterMacAddress = _ToviTanvoReadAdapterMacAddress;
    t.ToviFuncGetFilterCount = _ToviTanvoGetFilterCount;
    t.ToviFuncGetNumberOfRarEntries = _ToviTanvoGetNumberOfRarEntries;
    t.ToviFuncEnableEth2FilterRx = _ToviTanvoEnableEth2FilterRx;
    t.ToviFuncUpdatePacketContextInfo = _ToviTanvoUpdatePacketContextInfo;
    t.ToviFuncSetMacAddress = _ToviTanvoSetMacAddress;
    t.ToviFuncStartInterruptThrottleTimer = _ToviTanvoStartInterruptThrottleTimer;
    t.ToviFuncGetRssHwSpecs = _ToviTanvoGetRssHwSpecs;
    t.ToviFuncGetQueueFromRDTable = _ToviTanvoGetQueueFromRDTable;
    t.ToviFuncCheckMacAdrForQueue = _ToviTanvoCheckMacAdrForQueue;

    // The EEPROM slots common to all types. Updating and verifying the size word is added by
    // FillTypeSlots for types up to VZ412 only.
    t.ToviFuncGetEepromSize = _ToviTanvoGetEepromSize;
    t.ToviFuncCalculateEepromSizeWord = _ToviTanvoCalculateEepromSizeWord;
    t.ToviFuncReadEeprom16 = _ToviTanvoReadEeprom16;
    t.ToviFuncReadEepromBuffer16 = _ToviTanvoReadEepromBuffer16;
    t.ToviFuncWriteEeprom16 = _ToviTanvoWriteEeprom16;
    t.ToviFuncWriteEepromBuffer16 = _ToviTanvoWriteEepromBuffer16;
    t.ToviFuncUpdateEepromChecksum = _ToviTanvoUpdateEepromChecksum;
    t.ToviFuncCalculateEepromChecksum = _ToviTanvoCalculateEepromChecksum;
    t.ToviFuncGetAsfEepromSupport = _ToviTanvoGetAsfEepromSupport;
    t.ToviFuncWriteEepromImage = _ToviTanvoWriteEepromImage;
    t.ToviFuncWriteSharedEepromImage = _ToviTanvoWriteSharedEepromImage;
    t.ToviFuncWriteEepromImageToBuffer = _ToviTanvoWriteEepromImageToBuffer;
    t.ToviFuncManuallyDetectEeprom = _ToviTanvoManuallyDetectEeprom;
    t.ToviFuncGetLanPort = _ToviTanvoGetLanPort;
    t.ToviFuncReadMacAddressFromEeprom = _ToviTanvoReadMacAddressFromEeprom;
    t.ToviFuncWriteMacAddressToEeprom = _ToviTanvoWriteMacAddressToEeprom;
    t.ToviFuncGetEepromVersion = _ToviTanvoGetEepromVersion;
    t.ToviFuncIsEepromWordPointer = _ToviTanvoIsEepromWordPointer;

    // Only the queries about the flash are common here. Writing and erasing a whole image depends
    // on the type and is set in FillTypeSlots.
    t.ToviFuncGetFlashAddress = _ToviTanvoGetFlashAddress;
    t.ToviFuncGetFlashSize = _ToviTanvoGetFlashSize;
    t.ToviFuncGetFlashChipId = _ToviTanvoGetFlashChipId;
    t.ToviFuncGetFlashInfoStructure = _ToviTanvoGetFlashInfoStructure;

    t.ToviFuncAllocateTransmitResources = _ToviTanvoAllocateTransmitResources;
    t.ToviFuncAllocateReceiveResources = _ToviTanvoAllocateReceiveResources;
    t.ToviFuncFreeTransmitResources = _ToviTanvoFreeTransmitResources;
    t.ToviFuncFreeReceiveResources = _ToviTanvoFreeReceiveResources;
    t.ToviFuncMoveAndSetupRxResourcesToQueue = _ToviTanvoMoveAndSetupRxResourcesToQueue;
    t.ToviFuncDisableRxQueue = _ToviTanvoDisableRxQueue;
    t.ToviFuncSetTransmitUnit = _ToviTanvoSetTransmitUnit;
    t.ToviFuncSetReceiveUnit = _ToviTanvoSetReceiveUnit;
    t.ToviFuncSetRxDescriptorType = _ToviTanvoSetRxDescriptorType;
    t.ToviFuncSetTxDescriptorType = _ToviTanvoSetTxDescriptorType;
    t.ToviFuncGetRxDescriptorType = _ToviTanvoGetRxDescriptorType;
    t.ToviFuncGetTxDescriptorType = _ToviTanvoGetTxDescriptorType;
    t.ToviFuncSetResourceCalculationMethod = _ToviTanvoSetResourceCalculationMethod;
    t.ToviFuncGetSupportedResourceMethods = _ToviTanvoGetSupportedResourceMethods;
    t.ToviFuncGetRxControlStructure = _ToviTanvoGetRxControlStructure;
    t.ToviFuncGetRxControlStructureForQueue = _ToviTanvoGetRxControlStructureForQueue;
    t.ToviFuncGetTxControlStructure = _ToviTanvoGetTxControlStructure;
    t.ToviFuncGetTxControlStructureForQueue = _ToviTanvoGetTxControlStructureForQueue;
    t.ToviFuncSetCurrentTxQueue = _ToviTanvoSetCurrentTxQueue;
    t.ToviFuncSetCurrentRxQueue = _ToviTanvoSetCurrentRxQueue;
    t.ToviFuncGetCurrentTxQueue = _ToviTanvoGetCurrentTxQueue;
    t.ToviFuncGetCurrentRxQueue = _ToviTanvoGetCurrentRxQueue;
    t.ToviFuncGetTxQueueCount = _ToviTanvoGetTxQueueCount;
    t.ToviFuncGetRxQueueCount = _ToviTanvoGetRxQueueCount;
    t.ToviFuncIsQueueEnabled = _ToviTanvoIsQueueEnabled;

    t.ToviFuncAllocateTxBlastResources = _ToviTanvoAllocateTxBlastResources;
    // Sending without confirmation is common, but ToviFuncTransmitDataOnQueueAndConfirm is left to
    // FillRevisionSlots, because VZ411 revision 0 has its own version.
    t.ToviFuncTransmitDataOnQueue = _ToviTanvoTransmitDataOnQueue;
    t.ToviFuncTransmitDataAndDescOnQueueAndConfirm = _ToviTanvoTransmitDataAndDescOnQueueAndConfirm;
    t.ToviFuncTransmitDescriptorOnQueue = _ToviTanvoTransmitDescriptorOnQueue;
    t.ToviFuncReceiveDataOnQueue = _ToviTanvoReceiveDataOnQueue;
    t.ToviFuncLoadBlastPacket = _ToviTanvoLoadBlastPacket;
    t.ToviFuncBlastTransmitPackets = _ToviTanvoBlastTransmitPackets;

    t.ToviFuncUpdateTxRxStatistics = _ToviTanvoUpdateTxRxStatistics;
    t.ToviFuncGetHwStatFailures = _ToviTanvoGetHwStatFailures;
    t.ToviFuncSetRarEntry = _ToviTanvoSetRarEntry;
    t.ToviFuncGetRarEntry = _ToviTanvoGetRarEntry;
    t.ToviFuncSetOffloadMode = _ToviTanvoSetOffloadMode;
    t.ToviFuncIsVlanIdEnabled = _ToviTanvoIsVlanIdEnabled;
    t.ToviFuncSetupVlanFiltering = _ToviTanvoSetupVlanFiltering;
    t.ToviFuncSetStoreBadPacket = _ToviTanvoSetStoreBadPacket;
    t.ToviFuncGetNoOfKqselPoolsSupported = _ToviTanvoGetNoOfKqselPoolsSupported;
    t.ToviFuncSetPromiscuousMode = _ToviTanvoSetPromiscuousMode;
}

// Fills the slots whose function has a different name from the slot, or comes from the shared code
// rather than this module. Like the step before, it ignores the adapter, so its entries hold for
// every type unless a later step replaces them.
void FillOtherNameSlots(TOVI_NDI_FUNCTION_TABLE& t) {
    // The table carries its own fill function, so a caller holding only the table can run the fill
    // again, for example with another Mode.
    t.ToviFuncInitializeAdapterFunctions = _ToviTanvoInitAdapterFunctions;
    t.ToviFuncGetPhyFirmwareVersion = _ToviTanvoGetPhyFwVersion;
    // The slot takes the Ex form, so callers pass a page as well as a register. The form without a
    // page has a different signature and would not fit.
    t.ToviFuncReadAnalogReg8 = _ToviTanvoReadAnalogReg8Ex;
    t.ToviFuncWriteAnalogReg8 = _ToviTanvoWriteAnalogReg8Ex;
    t.ToviFuncGetSupportedLinkModes = _ToviTanvoGetSupportedLinkMode;
    t.ToviFuncConfigureRssForTest = _ToviTanvoSetupRss;
    t.ToviFuncEvaluateManageabilityCrcs = _ToviTanvoEvaluateEepromManageabilityCrcs;
    t.ToviFuncWriteEepromImageKeepConfig = ToviTanvoWriteEepromImageKeepConfig;
    t.ToviFuncFlashWriteEnable = _ToviTanvoEnableFlashWrites;
    t.ToviFuncFlashWriteDisable = _ToviTanvoDisableFlashWrites;
    t.ToviFuncReleaseReceiveResourcesPerQueue = _ToviTanvoFreeReceiveResourcesPerQueue;
    t.ToviFuncGetTxResourceAllocation = _ToviTanvoGetTxResourceAllocationAmount;
    t.ToviFuncGetRxResourceAllocation = _ToviTanvoGetRxResourceAllocationAmount;
    t.ToviFuncGetTransmitResourceCountOnQueue = _ToviGetTransmitResourceCountOnQueue;
    // Single flash reads and writes go through the shared memory-access functions for all types;
    // only the image operations further down vary by type.
    t.ToviFuncReadFlash32 = ToviMemReadFlash32;
    t.ToviFuncReadFlash16 = ToviMemReadFlash16;
    t.ToviFuncReadFlash8 = ToviMemReadFlash8;
    t.ToviFuncWriteFlash32 = ToviMemWriteFlash32;
    t.ToviFuncWriteFlash16 = ToviMemWriteFlash16;
    t.ToviFuncWriteFlash8 = ToviMemWriteFlash8;
    t.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
    t.ToviFuncWriteFlashRegion = ToviGenericWriteFlashRegion;
    t.ToviFuncVerifyFlash = _ToviVerifyFlash;
    t.ToviFuncGetMsiXCapabilities = _ToviGenericGetMsiXCapabilities;
    t.ToviFuncGetMsiCapabilities = _ToviGenericGetMsiCapabilities;
    // Writing null differs from leaving a slot out: these two are cleared on every fill, while a
    // slot no step writes keeps its earlier value.
    t.ToviFuncGetFlashChipIdString = nullptr;
    t.ToviFuncGetFlashWritePercentage = nullptr;
}

// Installs the memory path first and then lets Mode replace it, so every early return leaves a
// working pair of functions. For example, Mode 1 on a VZ412 returns with the memory functions in
// place, while Mode 1 on a VZ402 gets the configuration-space pair. Reads and writes must be
// switched together, or they would travel by different paths.
void FillRegisterPath(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T, UINT32 Mode) {
    t.ToviFuncReadMacRegister32 = _ToviTanvoReadMacRegister32;
    t.ToviFuncWriteMacRegister32 = _ToviTanvoWriteMacRegister32;
    switch (Mode & kModeRegisterPath) {
        case kModeConfigWindow:
            // VZ411 and VZ412 have no configuration-space window.
            if (T <= TOVI_TANVO_MAC_VZ412) return;
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
            t.ToviFuncReadMacRegister32 = _ToviGenericReadMacRegister32Pci;
            t.ToviFuncWriteMacRegister32 = _ToviGenericWriteMacRegister32Pci;
            // The only step that writes this slot; in the other modes it keeps what it held.
            t.ToviFuncIsPciCsrSupported = _ToviTanvoIsPciCsrSupported;
            return;
        // The ports have no type check, so any type opened with Mode 2 gets them.
        case kModeIoWindow:
            t.ToviFuncReadMacRegister32 = _ToviTanvoReadMacRegisterIo32;
            t.ToviFuncWriteMacRegister32 = _ToviTanvoWriteMacRegisterIo32;
            return;
        // Reached for 0 and 3, both of which keep the memory functions set at the top.
        default:
            return;
    }
}

// Types compare numerically: the virtual-function type is above every family and goes with VZ403.
void FillTypeSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // The default for every type. _ToviTanvoInitAdapterFunctions replaces it afterwards for
    // virtual-function identifiers, so this step has to run before that check.
    t.ToviFuncResetAdapter = _ToviTanvoResetAdapter;

    // The first of three independent splits: VZ411 against everything later. The first seven slots
    // of each branch are the same ones with different functions, so a slot added to one side
    // usually needs its counterpart on the other.
    if (T <= TOVI_TANVO_MAC_VZ411) {
        t.ToviFuncEnableTxRoundRobinQueue = _ToviTanvoVZ411EnableRoundRobinTxQueue;
        // Holds for VZ411 revisions other than 0; FillRevisionSlots puts the common function back
        // for revision 0.
        t.ToviFuncGetAdapterStatistics = _ToviTanvoVZ411GetAdapterStatistics;
        t.ToviFuncReadFifo32 = _ToviTanvoVZ411ReadFifo32;
        t.ToviFuncWriteFifo32 = _ToviTanvoVZ411WriteFifo32;
        t.ToviFuncGetUltData = _ToviTanvoGetUltData;
        t.ToviFuncSetHwDceArbiterConfiguration = _ToviTanvoVZ411SetHwDcbArbiterConfiguration;
        t.ToviFuncReadDescriptorCache32 = _ToviVZ411ReadDescriptorCache32;
    } else {
        t.ToviFuncEnableTxRoundRobinQueue = _ToviTanvoVZ412EnableRoundRobinTxQueue;
        t.ToviFuncGetAdapterStatistics = _ToviTanvoGetAdapterStatistics;
        t.ToviFuncReadFifo32 = _ToviTanvoVZ412ReadFifo32;
        t.ToviFuncWriteFifo32 = _ToviTanvoVZ412WriteFifo32;
        t.ToviFuncGetUltData = _ToviTanvoVZ412GetUltData;
        t.ToviFuncSetHwDceArbiterConfiguration = _ToviTanvoVZ412SetHwDcbArbiterConfiguration;
        t.ToviFuncReadDescriptorCache32 = _ToviVZ412ReadDescriptorCache32;
        // From here to the end of the branch the slots have no VZ411 counterpart. On a VZ411 this
        // fill does not touch them, so a caller must not assume they are set.
        t.ToviFuncReadThermalData = _ToviTanvoReadThermalData;
        t.ToviFuncEnableVirtualDevices = _ToviTanvoEnableVirtualDevices;
        t.ToviFuncScanForEnabledVirtualDevices = _ToviTanvoScanForEnabledVirtualDevices;
        // The slot names are neutral about the two ends of the mailbox; this table gets the
        // physical function's end.
        t.ToviFuncSendVirtualMail = _ToviTanvoSendPhysicalFunctionMail;
        t.ToviFuncRcvVirtualMail = _ToviTanvoRcvPhysicalFunctionMail;
        t.ToviFuncGetNumOfSupportedVfs = _ToviTanvoGetNumOfSupportedVfs;
        t.ToviFuncGetUsedSaCount = _ToviTanvoGetUsedSaCount;
        t.ToviFuncGetIpSecMaxSaCount = _ToviTanvoGetIpSecMaxSaCount;
        t.ToviFuncCheckValidTimeStamp = _ToviTanvoCheckValidTimeStamp;
        t.ToviFuncEnableRxFcoeFiltering = _ToviTanvoEnableRxFcoeFiltering;
        t.ToviFuncSetLegacyRxFcoeFiltering = _ToviTanvoSetLegacyRxFcoeFiltering;
        t.ToviFuncTimesyncGetSystemTime = _ToviTanvoTimesyncGetSystemTime;
        t.ToviFuncTimesyncGetTxPacketTimestamp = _ToviTanvoTimesyncGetTxPacketTimestamp;
        t.ToviFuncTimesyncGetRxPacketTimestamp = _ToviTanvoTimesyncGetRxPacketTimestamp;
        t.ToviFuncTimesyncClearTxPacketTimestamp = _ToviTanvoTimesyncClearTxPacketTimestamp;
        t.ToviFuncTimesyncClearRxPacketTimestamp = _ToviTanvoTimesyncClearRxPacketTimestamp;
        t.ToviFuncTimesyncGetRxSequenceId = _ToviTanvoTimesyncGetRxTimestampSequenceId;
        t.ToviFuncTimesyncWriteTimeAdjustment = _ToviTanvoTimesyncWriteTimeAdjustment;
        t.ToviFuncTimesyncAdjustForClockRateError = _ToviTanvoTimesyncAdjustForClockRateError;
        t.ToviFuncSetWakeUpFilters = _ToviTanvoSetWakeUpFilters;
        t.ToviFuncClearWakeUpStatus = _ToviTanvoClearWakeUpStatus;
        t.ToviFuncGetWakeUpStatus = _ToviTanvoGetWakeUpStatus;
        t.ToviFuncGetCtsSiaHeaderInfo = _ToviTanvoGetCtsSiaHeaderInfo;
        t.ToviFuncEnableDoubleVlanTag = _ToviTanvoEnableDoubleVlanTag;
        t.ToviFuncUpdateSiaHeaderInfo = _ToviTanvoUpdateSiaHeaderInfo;
        t.ToviFuncCheckIfPhyResetIsBlocked = _ToviTanvoCheckIfPhyResetIsBlocked;
    }

    // The second split lies one type higher, so VZ411 and VZ412 are together here. The two
    // branches share no slot: each type gets one group and the other group is left as it was.
    if (T <= TOVI_TANVO_MAC_VZ412) {
        t.ToviFuncUpdateEepromSizeWord = _ToviTanvoUpdateEepromSizeWord;
        t.ToviFuncVerifyEepromSizeWord = _ToviTanvoVerifyEepromSizeWord;
        t.ToviFuncSetLineLoopback = _ToviTanvoSetLineLoopback;
        t.ToviFuncGetLinkMode = _ToviTanvoGetLinkMode;
        t.ToviFuncSetLinkMode = _ToviTanvoSetLinkMode;
    } else {
        t.ToviFuncGetFirmwareStatus = _ToviVZ403GetFirmwareStatus;
        t.ToviFuncCheckOverheating = _ToviTanvoCheckOverheating;
    }

    // The third split decides how flash images are written and erased. VZ411 and VZ412 combine the
    // generic writer with the serial erase, VZ402 has a protected writer with the same erase, and
    // the types above combine the generic writer with an erase of their own. Since types are
    // ordered, this first test selects the same types as a comparison up to VZ412.
    if (T < TOVI_TANVO_MAC_VZ402) {
        t.ToviFuncWriteFlashImage = ToviGenericWriteFlashImage;
        t.ToviFuncEraseFlashImage = _ToviSerialEraseFlashImage;
    } else if (T == TOVI_TANVO_MAC_VZ402) {
        t.ToviFuncWriteFlashImage = _ToviVZ402WriteProtectedFlashImage;
        t.ToviFuncEraseFlashImage = _ToviSerialEraseFlashImage;
        // VZ402 has a separate function for a shared image, while the types above use one writer
        // for both slots.
        t.ToviFuncWriteSharedFlashImage = _ToviVZ402WriteSharedFlashImage;
        // The module queries and the module read are installed for VZ402 alone; on other types
        // these three slots are not written.
        t.ToviFuncIsFlashModuleSupported = _ToviVZ402IsFlashModuleSupported;
        t.ToviFuncGetFlashModuleSize = _ToviVZ402GetFlashModuleSize;
        t.ToviFuncReadFlashModule = _ToviVZ402ReadFlashModule;
        t.ToviFuncGetModuleFromComboImage = _ToviVZ402GetModuleFromComboImage;
        // Firmware version has one function here and another in the branch below; VZ411 and VZ412
        // get none from this fill.
        t.ToviFuncGetFirmwareVersion = _ToviTanvoGetFirmwareVersion;
    } else {
        t.ToviFuncWriteFlashImage = ToviGenericWriteFlashImage;
        t.ToviFuncEraseFlashImage = _ToviTanvoRegisterSetEraseFlashImage;
        t.ToviFuncWriteSharedFlashImage = ToviGenericWriteFlashImage;
        t.ToviFuncGetModuleFromComboImage = _ToviVZ403GetModuleFromComboImage;
        t.ToviFuncGetFlashProgrammingMode = _ToviVZ403GetFlashProgrammingMode;
        t.ToviFuncGetFirmwareVersion = _ToviVZ403GetFirmwareVersion;
    }
}

// Chooses the data-path functions. Only a VZ411 whose revision is exactly 0 takes the special set;
// a VZ411 of revision 1 and every other type take the common one. It must follow FillTypeSlots,
// because it replaces a slot that step has written.
void FillRevisionSlots(TOVI_NDI_FUNCTION_TABLE& t, const TOVI_ADAPTER_STRUCTURE& Adapter) {
    if (Adapter.ToviMacType == TOVI_TANVO_MAC_VZ411 && Adapter.VendorInfo.Revision == 0) {
        t.ToviFuncTransmitDataOnQueueAndConfirm = _ToviTanvoVZ411Rev0TransmitDataOnQueueAndConfirm;
        t.ToviFuncLoadPackets = _ToviTanvoVZ411Rev0LoadPackets;
        t.ToviFuncTransmitPackets = _ToviTanvoVZ411Rev0TransmitPackets;
        t.ToviFuncGetReceiveResourceCountOnQueue = _ToviTanvoVZ411Rev0GetReceiveResourceCountOnQueue;
        t.ToviFuncTransmitDataAndDescriptorOnQueue = _ToviTanvoVZ411Rev0TransmitDataAndDescriptorOnQueue;
        t.ToviFuncReceiveDataAndDescriptorOnQueue = _ToviTanvoVZ411Rev0ReceiveDataAndDescriptorOnQueue;
        t.ToviFuncSetHwMacAddressPacketClassification = _ToviTanvoVZ411Rev0SetHwMacAddressPacketClassification;
        t.ToviFuncGetTransmitDescriptorCountOnQueue = _ToviTanvoVZ411Rev0GetTransmitDescriptorCountOnQueue;
        // Overrides the VZ411 function that FillTypeSlots installed. Were the two steps swapped,
        // revision 0 would end up with the other function.
        t.ToviFuncGetAdapterStatistics = _ToviTanvoGetAdapterStatistics;
        // FillOtherNameSlots has already stored this same function, so the value does not change.
        t.ToviFuncGetTransmitResourceCountOnQueue = _ToviGetTransmitResourceCountOnQueue;
        // Without this return the common functions below would overwrite the first eight slots
        // just set.
        return;
    }
    // These eight slots are the same ones that begin the revision 0 set, so each adapter gets
    // exactly one version of each. A new revision-dependent slot needs an entry in both lists.
    t.ToviFuncTransmitDataOnQueueAndConfirm = _ToviTanvoTransmitDataOnQueueAndConfirm;
    t.ToviFuncLoadPackets = _ToviTanvoLoadPackets;
    t.ToviFuncTransmitPackets = _ToviTanvoTransmitPackets;
    t.ToviFuncGetReceiveResourceCountOnQueue = _ToviTanvoGetReceiveResourceCountOnQueue;
    t.ToviFuncTransmitDataAndDescriptorOnQueue = _ToviTanvoTransmitDataAndDescriptorOnQueue;
    t.ToviFuncReceiveDataAndDescriptorOnQueue = _ToviTanvoReceiveDataAndDescriptorOnQueue;
    t.ToviFuncSetHwMacAddressPacketClassification = _ToviTanvoSetHwMacAddressPacketClassification;
    t.ToviFuncGetTransmitDescriptorCountOnQueue = _ToviTanvoGetTransmitDescriptorCountOnQueue;
}

// Only function 0 of a bypass board drives the bypass logic.
void FillBypassSlots(TOVI_NDI_FUNCTION_TABLE& t, const TOVI_ADAPTER_STRUCTURE& Adapter) {
    // The device identifier decides here, not the type: an ordinary VZ402 or VZ412 has the same
    // type as its bypass board but gets no bypass slots.
    const UINT16 device = Adapter.VendorInfo.Device;
    if (device != TANVO_DEV_ID_VZ402_BYPASS && device != TANVO_DEV_ID_VZ412_BYPASS) return;
    // On the board's other functions the six slots below stay as they were, so a caller has to
    // check for a bypass slot before using it.
    if (Adapter.DeviceLocation.Pci.Function != 0) return;
    t.ToviFuncSetBypassMode = _ToviTanvoSetBypassMode;
    t.ToviFuncSetBypassWatchdogTimer = _ToviTanvoSetBypassWatchdogTimer;
    t.ToviFuncEnableBypassWatchdogTimer = _ToviTanvoEnableBypassWatchdogTimer;
    t.ToviFuncGetBypassMode = _ToviTanvoGetBypassMode;
    t.ToviFuncGetBypassWatchdogSettings = _ToviTanvoGetBypassWatchdogSettings;
    t.ToviFuncClearBypassLog = _ToviTanvoClearBypassLog;
}

}  // namespace

// Runs the steps in an order in which later ones may replace earlier entries. The type, the device
// identifier, the revision and the PCI function number must already be in the adapter, because the
// choices are read from there. A null adapter is ignored, and no status is returned.
void _ToviTanvoInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
    if (Adapter == nullptr) return;
    // A reference, so the steps write straight into the adapter's table and a refill takes effect
    // slot by slot.
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    const TOVI_MAC_TYPE T = Adapter->ToviMacType;
    FillSameNameSlots(t);
    FillOtherNameSlots(t);
    FillRegisterPath(t, T, Mode);
    FillTypeSlots(t, T);
    FillRevisionSlots(t, *Adapter);
    FillBypassSlots(t, *Adapter);
    // Decided by the device identifier and done after FillTypeSlots, which would otherwise put the
    // physical function's reset back. Only the reset slot changes; the other entries stay as the
    // steps above left them.
    if (_ToviTanvoIsVirtualFunction(Adapter->VendorInfo.Device)) t.ToviFuncResetAdapter = _ToviTanvoVfResetAdapter;
    // An adapter without its private part still has a complete public table at this point; only
    // the two private slots below are skipped. A fill done before the private part exists must be
    // repeated to set them.
    if (Adapter->Private == nullptr) return;
    TOVI_NDI_PRIVATE_FUNCTION_TABLE& p = Adapter->Private->NdiFunctions;
    p._ToviFuncReadETrackId = _ToviTanvoReadETrackId;
    p._ToviFuncWriteETrackId = _ToviTanvoWriteETrackId;
}
