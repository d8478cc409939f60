// The function table of a physical function of module 0: one pass that chooses each slot by adapter type, the
// register path and a few adapter properties. A slot the pass does not write keeps what it held.
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_fifo.h"
#include "tovi/adapters/module0/vz10x_i_firmware.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/adapters/module0/vz10x_i_otp.h"
#include "tovi/adapters/module0/vz10x_i_power.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_i_queues.h"
#include "tovi/adapters/module0/vz10x_i_rss.h"
#include "tovi/adapters/module0/vz10x_i_security.h"
#include "tovi/adapters/module0/vz10x_i_timesync.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/devicegen_i_otp.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/toviflash.h"

namespace {

// Fills an adapter's function table in place from its type and mode bits, so that later calls
// through a slot reach the routine for that hardware. _ToviVz10xInitAdapterFunctions runs the Fill
// helpers in a fixed order: general assignments first, then ones for narrower type ranges that
// overwrite them, then EmptyFlashSlots, which takes flash routines out again. _ToviVz10xSetIoMode
// turns a choice of register and flash access into mode bits and repeats the pass on a live
// adapter. Moving a helper or adding a type therefore means checking which later step writes the
// same slot.
constexpr UINT32 kModeRegisterPath = 0x3;
// This and kModeIoWindow are values of the two masked bits, compared as a whole and not tested bit
// by bit. The values 0 and 3 match neither and leave the memory path in place.
constexpr UINT32 kModeConfigWindow = 1;
constexpr UINT32 kModeIoWindow = 2;
constexpr UINT32 kModeIoFlash = 0x8;
constexpr UINT32 kModeOtp = 0x20000000;
// Has the same value as kModeIoWindow because it ends up in the same Mode argument; changing one
// without the other would break port access to the registers.
constexpr UINT32 kSetIoModePortRegisters = 2;
constexpr UINT32 kSetIoModeMemoryFlash = 4;

// The slot signature of initialisation hands the device record untyped.
TOVI_STATUS InitializeThroughSlot(TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle,
                                  UINT32 InitFlags) {
    // The cast is unchecked, so DeviceInfo has to point to a _TOVI_DEVICE. The status of the real
    // initialiser is passed back as it is.
    return ToviVz10xInitializeAdapter(DeviceLocation, static_cast<_TOVI_DEVICE*>(DeviceInfo), Handle, InitFlags);
}

// Runs first and does not depend on type or mode. A few of its entries are defaults that later
// steps replace: FillRegisterPath the two 32-bit register slots, FillFinalSlots the reset slot of
// a virtual function.
void FillBasicSlots(TOVI_NDI_FUNCTION_TABLE& t) {
    t.ToviFuncInitializeAdapterFunctions = _ToviVz10xInitAdapterFunctions;
    t.ToviFuncInitializeAdapter = InitializeThroughSlot;
    t.ToviFuncReleaseAdapter = ToviVz10xReleaseAdapter;
    t.ToviFuncStartAdapter = ToviVz10xStartAdapter;
    t.ToviFuncStopAdapter = ToviVz10xStopAdapter;
    t.ToviFuncResetAdapter = ToviVz10xResetAdapter;
    t.ToviFuncResetPhy = ToviVz10xResetPhy;
    t.ToviFuncGetMsixMemorySize = _ToviVz10xGetMsixMemorySize;
    t.ToviFuncReadMsixMemory32 = _ToviVz10xReadMsixMemory32;
    t.ToviFuncWriteMsixMemory32 = _ToviVz10xWriteMsixMemory32;
    t.ToviFuncToggleAdapterLed = ToviVz10xToggleAdapterLed;
    t.ToviFuncBlinkAdapterLed = _ToviVz10xBlinkAdapterLed;
    t.ToviFuncGetRegisterSetAddress = ToviVz10xGetRegisterSetAddress;
    t.ToviFuncGetRegisterSetIoAddress = ToviVz10xGetRegisterSetIoAddress;
    t.ToviFuncSetIoMode = _ToviVz10xSetIoMode;
    t.ToviFuncCalculateMaxPacketSize = _ToviVz10xCalculateMaxPacketSize;
    t.ToviFuncGetAdapterFamily = _ToviVz10xGetAdapterFamily;
    t.ToviFuncReadMacRegister32 = ToviVz10xReadMacRegister32;
    t.ToviFuncWriteMacRegister32 = ToviVz10xWriteMacRegister32;
}

void FillRegisterPath(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T, UINT32 Mode) {
    // Has to run after FillBasicSlots, whose memory routines stay if neither case applies. With
    // Mode 0xA the low bits are 2, so registers go through the I/O window, while the remaining bit
    // 0x8 concerns flash.
    switch (Mode & kModeRegisterPath) {
        case kModeConfigWindow:
            // Asking for the configuration window on a type without one is not reported as an
            // error: the memory routines simply remain.
            if (!ToviVz10xHasPciCsrWindow(T)) return;
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
            t.ToviFuncReadMacRegister32 = _ToviGenericReadMacRegister32Pci;
            t.ToviFuncWriteMacRegister32 = _ToviGenericWriteMacRegister32Pci;
            t.ToviFuncIsPciCsrSupported = _ToviVz10xIsPciCsrSupported;
            return;
        case kModeIoWindow:
            t.ToviFuncReadMacRegister32 = ToviVz10xReadMacRegisterIo32;
            t.ToviFuncWriteMacRegister32 = ToviVz10xWriteMacRegisterIo32;
            return;
        default:
            return;
    }
}

void FillRegisterAndPhySlots(TOVI_NDI_FUNCTION_TABLE& t) {
    // Emptied by an explicit write because the pass can run again over a filled table, where a
    // skipped slot would keep its old routine. Code that uses the 8- and 16-bit register slots has
    // to expect null.
    t.ToviFuncReadMacRegister16 = nullptr;
    t.ToviFuncReadMacRegister8 = nullptr;
    t.ToviFuncWriteMacRegister16 = nullptr;
    t.ToviFuncWriteMacRegister8 = nullptr;
    t.ToviFuncGetPhyAddress = ToviVz10xGetPhyAddress;
    t.ToviFuncGetPhyId = ToviVz10xGetPhyId;
    t.ToviFuncReadPhyRegister16 = ToviVz10xReadPhyRegister16;
    t.ToviFuncReadPhyRegister16Ex = _TovIVz10xReadPhyRegister16Ex;
    t.ToviFuncWritePhyRegister16 = ToviVz10xWritePhyRegister16;
    t.ToviFuncWritePhyRegister16Ex = _ToviVz10xWritePhyRegister16Ex;
    t.ToviFuncSetPhyAddress = _ToviVz10xSetPhyAddress;
    t.ToviFuncExtractPhyPage = _ToviVz10xExtractPhyPage;
    t.ToviFuncReadI2CEeprom8 = _ToviVz10xReadI2CEeprom8;
    t.ToviFuncWriteI2CEeprom8 = _ToviVz10xWriteI2CEeprom8;
}

void FillMphySlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // Both outcomes are written, so a table filled again after a change of type does not hold on
    // to Mphy routines.
    const bool mphy = T == 67;
    t.ToviFuncReadMphyRegister32 = mphy ? TovIVz10xReadMphyRegister32 : nullptr;
    t.ToviFuncWriteMphyRegister32 = mphy ? ToviVz10xWriteMphyRegister32 : nullptr;
    t.ToviFuncSetMphyGbeMode = mphy ? _ToviVz10xSetMphyGbeMode : nullptr;
    t.ToviFuncSetMphyKroltMode = mphy ? _ToviVz10xSetMphyKroltMode : nullptr;
    t.ToviFuncSetMphyLoopbackInKroltMode = mphy ? _ToviVz10xSetMphyLoopbackInKroltMode : nullptr;
}

// Takes neither type nor mode, and no later step of the pass replaces these slots, so its place in
// the order is free.
void FillDataPathSlots(TOVI_NDI_FUNCTION_TABLE& t) {
    t.ToviFuncAllocateTransmitResources = ToviVz10xAllocateTransmitResources;
    t.ToviFuncAllocateReceiveResources = ToviVz10xAllocateReceiveResources;
    t.ToviFuncFreeTransmitResources = ToviVz10xFreeTransmitResources;
    t.ToviFuncFreeReceiveResources = ToviVz10xFreeReceiveResources;
    t.ToviFuncReleaseReceiveResourcesPerQueue = _ToviVz10xFreeReceiveResourcesPerQueue;
    t.ToviFuncSetTransmitUnit = ToviVz10xSetTransmitUnit;
    t.ToviFuncSetReceiveUnit = ToviVz10xSetReceiveUnit;
    t.ToviFuncSetInterrupts = ToviVz10xSetInterrupts;
    t.ToviFuncTransmitDataOnQueue = _ToviVz10xTransmitDataOnQueue;
    t.ToviFuncTransmitDataOnQueueAndConfirm = _ToviVz10xTransmitDataOnQueueAndConfirm;
    t.ToviFuncTransmitDataAndDescOnQueueAndConfirm = _ToviVz10xTransmitDataAndDescOnQueueAndConfirm;
    t.ToviFuncLoadPackets = _ToviVz10xLoadPackets;
    t.ToviFuncTransmitPackets = _ToviVz10xTransmitPackets;
    t.ToviFuncReceiveDataOnQueue = _ToviVz10xReceiveDataOnQueue;
    t.ToviFuncSetRxDescriptorType = _ToviVz10xSetRxDescriptorType;
    t.ToviFuncGetRxDescriptorType = _ToviVz10xGetRxDescriptorType;
    t.ToviFuncSetTxDescriptorType = _ToviVz10xSetTxDescriptorType;
    t.ToviFuncGetTxDescriptorType = _ToviVz10xGetTxDescriptorType;
    t.ToviFuncGetCurrentRxHwBuffer = _ToviVz10xGetCurrentRxHwBuffer;
    t.ToviFuncGetCurrentTxHwBuffer = _ToviVz10xGetCurrentTxHwBuffer;
    t.ToviFuncGiveCurrentRxResourceBackToHw = _ToviVz10xGiveCurrentRxResourceBackToHw;
    t.ToviFuncGetTransmitResourceCountOnQueue = _ToviGetTransmitResourceCountOnQueue;
    t.ToviFuncGetReceiveResourceCountOnQueue = _ToviVz10xGetReceiveResourceCountOnQueue;
    t.ToviFuncSetResourceCalculationMethod = _ToviVz10xSetResourceCalculationMethod;
    t.ToviFuncGetSupportedResourceMethods = _ToviVz10xGetSupportedResourceMethods;
    t.ToviFuncResetLink = ToviVz10xResetLink;
    t.ToviFuncGetLinkState = ToviVz10xGetLinkState;
    t.ToviFuncGetLinkSettings = ToviVz10xGetLinkSettings;
    t.ToviFuncGetFlowControlPauseTime = ToviVz10xGetFlowControlPauseTime;
    t.ToviFuncSetFlowControlPauseTime = ToviVz10xSetFlowControlPauseTime;
    t.ToviFuncGetLinkCapabilities = _ToviVz10xGetLinkCapabilities;
    t.ToviFuncHasLinkChanged = ToviVz10xHasLinkChanged;
    t.ToviFuncReadAdapterMacAddress = ToviVz10xReadAdapterMacAddress;
    t.ToviFuncGetEepromSize = ToviVz10xGetEepromSize;
    t.ToviFuncManuallyDetectEeprom = _ToviVz10xManuallyDetectEeprom;
    t.ToviFuncSetStoreBadPacket = _ToviVz10xSetStoreBadPacket;
    t.ToviFuncReadPartNumberString = _ToviVz10xReadPartNumberString;
}

void FillEepromSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // Types 13 to 20 get their own size-word routines and the rest share the generic three. The
    // erase slot is written in this branch alone; for other types it stays as it was, so a caller
    // cannot count on it.
    if (T >= 13 && T <= 20) {
        t.ToviFuncCalculateEepromSizeWord = ToviVz10xCalculateEepromSizeWord;
        t.ToviFuncUpdateEepromSizeWord = ToviVz10xUpdateEepromSizeWord;
        t.ToviFuncVerifyEepromSizeWord = ToviVz10xVerifyEepromSizeWord;
        t.ToviFuncEraseEepromImage = _ToviVz111EraseEepromImage;
    } else {
        t.ToviFuncCalculateEepromSizeWord = _ToviVz10xGenericCalculateEepromSizeWord;
        t.ToviFuncUpdateEepromSizeWord = _ToviVz10xGenericUpdateEepromSizeWord;
        t.ToviFuncVerifyEepromSizeWord = _ToviVz10xGenericVerifyEepromSizeWord;
    }
    t.ToviFuncIsEepromSizeWordReadOnly = ToviVz10xIsEepromSizeWordReadOnly;
    t.ToviFuncReadEeprom16 = ToviVz10xReadEeprom16;
    t.ToviFuncWriteEeprom16 = ToviVz10xWriteEeprom16;
    t.ToviFuncUpdateEepromChecksum = ToviVz10xUpdateEepromChecksum;
    t.ToviFuncValidateEepromChecksum = _ToviVz10xValidateEepromChecksum;
    t.ToviFuncWriteEepromImageKeepConfig = ToviVz10xWriteEepromImageKeepConfig;
    t.ToviFuncCalculateEepromChecksum = ToviVz10xCalculateEepromChecksum;
    // Types from 64 up take a different pair of image writers. The routines for the MAC address in
    // the EEPROM change at the same limit, but in FillAddressFilterAndLinkModeSlots, so a shift of
    // the limit has to be made in both places.
    if (T > 63) {
        t.ToviFuncWriteEepromImage = _ToviVz12xWriteEepromImage;
        t.ToviFuncWriteEepromImageToBuffer = _ToviVz10xWriteEepromImageToBuffer;
    } else {
        t.ToviFuncWriteEepromImage = ToviVz10xWriteEepromImage;
        t.ToviFuncWriteEepromImageToBuffer = _ToviGenericWriteEepromImageToBuffer;
    }
}

void FillFlashInformationSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // Type 69 leaves with nothing written here, not even the null for the chip id string. Its
    // verify slot is cleared later by EmptyFlashSlots.
    if (T == 69) return;
    t.ToviFuncGetFlashChipIdString = nullptr;
    t.ToviFuncGetFlashInfoStructure = _ToviVz10xGetFlashInfoStructure;
    t.ToviFuncGetFlashSize = _ToviVz10xGetFlashSize;
    t.ToviFuncGetFlashChipId = _ToviVz10xGetFlashChipId;
    t.ToviFuncVerifyFlash = _ToviVerifyFlash;
}

void FillStatisticsQueueAndSecuritySlots(TOVI_NDI_FUNCTION_TABLE& t) {
    t.ToviFuncGetAdapterStatistics = ToviVz10xGetAdapterStatistics;
    t.ToviFuncClearAdapterStatistics = ToviVz10xClearAdapterStatistics;
    t.ToviFuncUpdateTxRxStatistics = ToviVz10xUpdateTxRxStatistics;
    t.ToviFuncGetHwStatFailures = _ToviVz10xGetHwStatFailures;
    t.ToviFuncGetLanPort = _ToviVz10xGetLanPort;
    t.ToviFuncGetMediaType = _ToviVz10xGetMediaType;
    t.ToviFuncGetSfpType = _ToviVz10xGetSfpType;
    t.ToviFuncGetRxControlStructure = ToviVz10xGetRxControlStructure;
    t.ToviFuncGetRxControlStructureForQueue = _ToviVz10xGetRxControlStructureForQueue;
    t.ToviFuncGetTxControlStructure = ToviVz10xGetTxControlStructure;
    t.ToviFuncGetTxControlStructureForQueue = _ToviVz10xGetTxControlStructureForQueue;
    t.ToviFuncTransmitDataAndDescriptorOnQueue = _ToviVz10xTransmitDataAndDescriptorOnQueue;
    t.ToviFuncTransmitDescriptorOnQueue = _ToviVz10xTransmitDescriptorOnQueue;
    t.ToviFuncReceiveDataAndDescriptorOnQueue = _ToviVz10xReceiveDataAndDescriptorOnQueue;
    t.ToviFuncSetCurrentTxQueue = _ToviVz10xSetCurrentTxQueue;
    t.ToviFuncSetCurrentRxQueue = _ToviVz10xSetCurrentRxQueue;
    t.ToviFuncGetCurrentTxQueue = _ToviVz10xGetCurrentTxQueue;
    t.ToviFuncGetCurrentRxQueue = _ToviVz10xGetCurrentRxQueue;
    t.ToviFuncGetTxQueueCount = _ToviVz10xGetTxQueueCount;
    t.ToviFuncGetRxQueueCount = _ToviVz10xGetRxQueueCount;
    t.ToviFuncDisableRxQueue = _ToviVz10xDisableRxQueue;
    t.ToviFuncGetRxResourceAllocation = _ToviVz10xGetRxResourceAllocationAmount;
    t.ToviFuncGetTxResourceAllocation = _ToviVz10xGetTxResourceAllocationAmount;
    t.ToviFuncIsQueueEnabled = _ToviVz10xIsQueueEnabled;
    t.ToviFuncIsWirelokCapable = _ToviVz10xIsWirelokCapable;
    t.ToviFuncGetIpSecMaxSaCount = _ToviVz10xGetIpSecMaxSaCount;
    t.ToviFuncGetUsedSaCount = _ToviVz10xGetUsedSaCount;
    // The virtual mail slots get the physical function's send and receive routines, since this
    // table serves the physical end of the mailbox.
    t.ToviFuncSendVirtualMail = _ToviVz10xSendPhysicalFunctionMail;
    t.ToviFuncRcvVirtualMail = _ToviVz10xRcvPhysicalFunctionMail;
    t.ToviFuncGetTransmitDescriptorCountOnQueue = _ToviVz10xGetTransmitDescriptorCountOnQueue;
}

void FillFifoSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // 62 has to be tested before the range, because it also satisfies T <= 63 and would get the
    // plain set. Size, range, read and write change together: the sets read the size registers
    // differently, so an offset taken from one set's range could be wrong for another set's read.
    if (T == 62) {
        t.ToviFuncGetFifoSize = _ToviYelvanGetFifoSize;
        t.ToviFuncReadFifo32 = _ToviYelvanReadFifo32;
        t.ToviFuncWriteFifo32 = _ToviYelvanWriteFifo32;
        t.ToviFuncGetFifoRange = _ToviYelvanGetFifoRange;
    } else if (T <= 63) {
        t.ToviFuncGetFifoSize = ToviVz10xGetFifoSize;
        t.ToviFuncReadFifo32 = _ToviVz10xReadFifo32;
        t.ToviFuncWriteFifo32 = _ToviVz10xWriteFifo32;
        t.ToviFuncGetFifoRange = _ToviVz10xGetFifoRange;
    } else {
        t.ToviFuncGetFifoSize = _ToviVZ123GetFifoSize;
        t.ToviFuncReadFifo32 = _ToviVZ123ReadFifo32;
        t.ToviFuncWriteFifo32 = _ToviVZ123WriteFifo32;
        t.ToviFuncGetFifoRange = _ToviVZ123GetFifoRange;
        // Selected reads are assigned from type 64 up; the two branches above leave that slot
        // alone. For types above 67 FillVz126Slots later replaces these five entries.
        t.ToviFuncReadSelectedFifo32 = _ToviVZ123ReadSelectedFifo32;
    }
}

bool HasTimesync(TOVI_MAC_TYPE T) {
    // Asked by FillFeatureSlots for the timestamp check and by FillTimesyncAndPowerSlots for the
    // clock slots, so both groups appear for the same types. The single values leave gaps: 60, 61
    // and 63 answer false although 62 and 64 answer true.
    return T == 31 || T == 52 || T == 62 || T > 63;
}

void FillFeatureSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    // The filter count slot is also written for types above 63, but later, in
    // FillAddressFilterAndLinkModeSlots. The other slots of this block are assigned for type 62
    // alone.
    if (T == 62) {
        t.ToviFuncGetFilterCount = _ToviVz10xGetFilterCount;
        t.ToviFuncSetHwDceArbiterConfiguration = _ToviVz10xSetHwDceArbiterConfiguration;
        t.ToviFuncGetVfDeviceCount = _ToviVz10xGetVfDeviceCount;
        t.ToviFuncGetNumOfSupportedVfs = _ToviVz10xGetNumOfSupportedVfs;
        t.ToviFuncEnableVirtualDevices = _ToviVz10xEnableVirtualDevices;
        t.ToviFuncScanForEnabledVirtualDevices = _ToviVz10xScanForEnabledVirtualDevices;
    }
    // The conditions from here on are independent of each other, so a type collects slots from
    // several. Type 52 gets MSI, the MAC address classification, the pool count and the timestamp
    // check, but not MSI-X; type 31 gets MSI, MSI-X and the timestamp check.
    if (T > 19) t.ToviFuncGetMsiCapabilities = _ToviGenericGetMsiCapabilities;
    if (T > 59 || T == 31) t.ToviFuncGetMsiXCapabilities = _ToviGenericGetMsiXCapabilities;
    t.ToviFuncGetUltData = _ToviVz10xGetUltData;
    t.ToviFuncInitializeOffloadCapabilities = _ToviVz10xInitializeOffloadCapabilities;
    t.ToviFuncSetOffloadMode = _ToviVz10xSetOffloadMode;
    t.ToviFuncSetRarEntry = _ToviVz10xSetRarEntry;
    t.ToviFuncGetRarEntry = _ToviVz10xGetRarEntry;
    t.ToviFuncGetAdapterMsiXInterruptMask = _ToviVz10xGetAdapterMsiXInterruptMask;
    if (T > 59 || T == 52) {
        t.ToviFuncSetHwMacAddressPacketClassification = _ToviVz10xSetHwMacAddressPacketClassification;
    }
    if (T > 51) t.ToviFuncGetNoOfKqselPoolsSupported = _ToviVz10xGetNoOfKqselPoolsSupported;
    if (HasTimesync(T)) t.ToviFuncCheckValidTimeStamp = _ToviVz10xCheckValidTimeStamp;
}

void FillFlashAccessSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T, bool MapIoFlash) {
    // Writes a full set of six for the chosen path before the type is looked at. The choice is not
    // final: the Vth branch below replaces the six, and type 40 replaces the three writes.
    if (MapIoFlash) {
        t.ToviFuncReadFlash32 = ToviVz10xReadFlashIo32;
        t.ToviFuncReadFlash16 = ToviVz10xReadFlashIo16;
        t.ToviFuncReadFlash8 = ToviVz10xReadFlashIo8;
        t.ToviFuncWriteFlash32 = ToviVz10xWriteFlashIo32;
        t.ToviFuncWriteFlash16 = ToviVz10xWriteFlashIo16;
        t.ToviFuncWriteFlash8 = ToviVz10xWriteFlashIo8;
    } else {
        t.ToviFuncReadFlash32 = ToviMemReadFlash32;
        t.ToviFuncReadFlash16 = ToviMemReadFlash16;
        t.ToviFuncReadFlash8 = ToviMemReadFlash8;
        t.ToviFuncWriteFlash32 = ToviMemWriteFlash32;
        t.ToviFuncWriteFlash16 = ToviMemWriteFlash16;
        t.ToviFuncWriteFlash8 = ToviMemWriteFlash8;
    }
    // The order of this chain matters: 30 and 40 also lie between 11 and 49 and would otherwise
    // take the branch for that range. A type that matches no branch keeps the erase slots it had
    // before the pass.
    if (T > 59) {
        t.ToviFuncEraseFlashImage = _ToviVz10xRegisterSetEraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
    } else if (ToviVz10xIsVthFamily(T)) {
        t.ToviFuncReadFlash32 = _ToviVth8ReadFlash32;
        t.ToviFuncReadFlash16 = _ToviVth8ReadFlash16;
        t.ToviFuncReadFlash8 = _ToviVth8ReadFlash8;
        t.ToviFuncWriteFlash32 = _ToviVth8WriteFlash32;
        t.ToviFuncWriteFlash16 = _ToviVth8WriteFlash16;
        t.ToviFuncWriteFlash8 = _ToviVth8WriteFlash8;
        t.ToviFuncEraseFlashImage = _ToviVth8EraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviVth8EraseFlashRegion;
    } else if (T == 30) {
        t.ToviFuncEraseFlashImage = _ToviVz10xVarnokEraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
    } else if (T == 40) {
        // The reads stay with the memory or I/O routines chosen above; just the writes move to the
        // serial routines.
        t.ToviFuncWriteFlash8 = ToviSerialWriteFlash8;
        t.ToviFuncWriteFlash16 = ToviSerialWriteFlash16;
        t.ToviFuncWriteFlash32 = ToviSerialWriteFlash32;
        t.ToviFuncEraseFlashImage = _ToviSerialEraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
    } else if (T == 7 || (T >= 11 && T <= 49)) {
        t.ToviFuncEraseFlashImage = _ToviSerialEraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
    } else if (T == 1 || T == 3 || T == 6 || T == 8) {
        t.ToviFuncEraseFlashImage = ToviGenericEraseFlashImage;
        t.ToviFuncEraseFlashRegion = _ToviGenericEraseFlashRegion;
    }
    t.ToviFuncWriteFlashImage = ToviGenericWriteFlashImage;
    t.ToviFuncGetFlashWritePercentage = nullptr;
    t.ToviFuncFlashWriteEnable = _ToviVz10xEnableFlashWrites;
    t.ToviFuncFlashWriteDisable = _ToviVz10xDisableFlashWrites;
    t.ToviFuncGetFlashAddress = ToviVz10xGetFlashAddress;
    t.ToviFuncGetFlashVerifyStartOffset = _ToviVz10xGetFlashVerifyStartOffset;
    // Has to stay below the general assignment of the image writer, which would otherwise
    // overwrite the one for type 31. The region erase slot stays as the chain above left it.
    if (T == 31) {
        t.ToviFuncEraseFlashImage = _ToviVz10xQuelmarEraseFlashImage;
        t.ToviFuncWriteFlashImage = _ToviVz10xQuelmarWriteFlashImage;
    }
}

void FillAddressFilterAndLinkModeSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    t.ToviFuncGetNumberOfRarEntries = _ToviVz10xGetNumberOfRarEntries;
    t.ToviFuncIsVlanIdEnabled = _ToviVz10xIsVlanIdEnabled;
    t.ToviFuncSetupVlanFiltering = _ToviVz10xSetupVlanFiltering;
    t.ToviFuncEvaluateManageabilityCrcs = _ToviVz10xEvaluateManageabilityCrcs;
    t.ToviFuncGetAsfEepromSupport = _ToviVz10xGetAsfEepromSupport;
    t.ToviFuncSetLineLoopback = _ToviVz10xSetLineLoopback;
    t.ToviFuncEnableEth2FilterRx = _ToviVz10xEnableEth2FilterRx;
    t.ToviFuncUpdatePacketContextInfo = _ToviVz10xUpdatePacketContextInfo;
    t.ToviFuncSetPromiscuousMode = _ToviVz10xSetPromiscuousMode;
    t.ToviFuncSetMacAddress = _ToviVz10xSetMacAddress;
    t.ToviFuncReadMacAddressFromEeprom = _ToviVz10xReadMacAddressFromEeprom;
    t.ToviFuncWriteMacAddressToEeprom = _ToviVz10xWriteMacAddressToEeprom;
    // A filled slot does not promise a cache: the size routine can still answer 0 for a type in
    // this range, as it does for 61, and then no index is inside.
    if (T > 59) {
        t.ToviFuncGetDescriptorCacheSize = _ToviVz10xGetDescriptorCacheSize;
        t.ToviFuncGetDescriptorCacheRange = _ToviVz10xGetDescriptorCacheRange;
        t.ToviFuncReadDescriptorCache32 = _ToviVz10xReadDescriptorCache32;
    }
    t.ToviFuncCheckMacAdrForQueue = _ToviVz10xCheckMacAdrForQueue;
    t.ToviFuncGetLinkMode = _ToviVz10xGetLinkMode;
    t.ToviFuncSetLinkMode = _ToviVz10xSetLinkMode;
    t.ToviFuncGetSupportedLinkModes = _ToviVz10xGetSupportedLinkMode;
    // Replaces the two EEPROM MAC address routines assigned a few lines up, so this block has to
    // stay below them. Types up to 63 keep the first pair.
    if (T > 63) {
        t.ToviFuncGetFilterCount = _ToviVz10xGetFilterCount;
        t.ToviFuncGetRssHwSpecs = _ToviVz10xGetRssHwSpecs;
        t.ToviFuncGetQueueFromRDTable = _ToviVz10xGetQueueFromRDTable;
        t.ToviFuncReadMacAddressFromEeprom = _ToviVz123ReadMacAddressFromEeprom;
        t.ToviFuncWriteMacAddressToEeprom = _ToviVz123WriteMacAddressToEeprom;
        t.ToviFuncSetWakeUpFilters = _ToviVz10xSetWakeUpFilters;
        t.ToviFuncClearWakeUpStatus = _ToviVz10xClearWakeUpStatus;
        t.ToviFuncGetWakeUpStatus = _ToviVz10xGetWakeUpStatus;
    }
    // Cleared whatever the type; FillVz126Slots runs later and puts a routine here for types above
    // 67. With the two steps swapped, those types would end up with null.
    t.ToviFuncGetOtpVersion = nullptr;
    t.ToviFuncGetEepromVersion = _ToviVz10xGetEepromVersion;
}

void FillTimesyncAndPowerSlots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T) {
    if (HasTimesync(T)) {
        t.ToviFuncTimesyncGetSystemTime = _ToviVz10xTimesyncGetSystemTime;
        t.ToviFuncTimesyncGetTxPacketTimestamp = _ToviVz10xTimesyncGetTxPacketTimestamp;
        t.ToviFuncTimesyncGetRxPacketTimestamp = _ToviVz10xTimesyncGetRxPacketTimestamp;
        t.ToviFuncTimesyncClearTxPacketTimestamp = _ToviVz10xTimesyncClearTxPacketTimestamp;
        t.ToviFuncTimesyncClearRxPacketTimestamp = _ToviVz10xTimesyncClearRxPacketTimestamp;
        // The routines in this group change at two limits. Above 67 the sequence id slot is left
        // untouched and the time adjustment switches to the vz126 routine, while the clock rate
        // and timer routines below switch as early as 64. Type 65 therefore combines the VZ10x
        // time adjustment with the VZ123 rate and timer routines.
        if (T <= 67) t.ToviFuncTimesyncGetRxSequenceId = _ToviVz10xTimesyncGetRxSequenceId;
        t.ToviFuncTimesyncWriteTimeAdjustment =
            T > 67 ? _ToviVz126TimesyncWriteTimeAdjustment : _ToviVz10xTimesyncWriteTimeAdjustment;
        t.ToviFuncTimesyncUpdateTargetTimeClock = _ToviVz10xUpdateTargetTimeClock;
        t.ToviFuncTimesyncAdjustForClockRateError =
            T > 63 ? _ToviVz123TimesyncAdjustForClockRateError : _ToviVz10xTimesyncAdjustForClockRateError;
        t.ToviFuncTimesyncSetupSystemTimer =
            T > 63 ? _ToviVz123TimesyncSetupSystemTimer : _ToviVz10xTimesyncSetupSystemTimer;
    }
    // Three limits lie close together: type 54 gets jumbo frames and K1 but no ECC, 55 gets the
    // three, and 56 and up get K1 and ECC without jumbo frames.
    if (T == 54 || T == 55) t.ToviFuncConfigureJumboFrames = _ToviVqt2ConfigureJumboFrames;
    if (T > 53) t.ToviFuncConfigureK1 = _ToviVz10xConfigureK1;
    if (T > 54) t._ToviFuncConfigureEcc = _ToviVqtConfigureEcc;
    // What follows is for types from 65 up. The firmware version routine set below is again a
    // default, overwritten for types above 67 by FillVz126Slots.
    if (T <= 64) return;
    t.ToviFuncBlinkAdapterLeds = _ToviVz124BlinkAdapterLeds;
    t.ToviFuncCheckOverheating = _ToviVz124CheckOverheating;
    t.ToviFuncGetOverheatingMitigation = _ToviVz124GetOverheatingMitigation;
    t.ToviFuncReadThermalData = _ToviVz124ReadThermalData;
    t.ToviFuncGetFirmwareVersion = _ToviVz124GetFirmwareVersion;
    t.ToviFuncSetEeeSupport = _ToviVz10xSetEeeSupport;
    // The EEE status and the EEE parameters exclude each other: type 67 gets the status routine,
    // the other types here get the parameter routines. Each branch writes null into the slots of
    // the other, so filling the table again leaves no mixture.
    if (T == 67) {
        t.ToviFuncGetEeeStatus = _ToviVz10xGetEeeStatus;
        t.ToviFuncSetEeeParameter = nullptr;
        t.ToviFuncGetEeeParameter = nullptr;
        t.ToviFuncSetEeeParametersDefaults = nullptr;
    } else {
        t.ToviFuncSetEeeParameter = _ToviVz10xSetEeeParameter;
        t.ToviFuncGetEeeParameter = _ToviVz10xGetEeeParameter;
        t.ToviFuncSetEeeParametersDefaults = _ToviVz10xSetEeeParametersDefaults;
        t.ToviFuncGetEeeStatus = nullptr;
    }
}

void FillVz126Slots(TOVI_NDI_FUNCTION_TABLE& t, TOVI_MAC_TYPE T, UINT32 Mode) {
    // Has to follow FillFifoSlots, FillAddressFilterAndLinkModeSlots and
    // FillTimesyncAndPowerSlots. It replaces the FIFO set and the firmware version routine they
    // wrote and fills the OTP version slot they emptied; run earlier, it would lose these entries
    // again for types above 67.
    if (T <= 67) return;
    t.ToviFuncGetFifoSize = _ToviVz126GetFifoSize;
    t.ToviFuncGetFifoRange = _ToviVz126GetFifoRange;
    t.ToviFuncReadSelectedFifo32 = _ToviVz126ReadSelectedFifo32;
    t.ToviFuncWriteFifo32 = _ToviVz126WriteFifo32;
    t.ToviFuncReadFifo32 = _ToviVz126ReadFifo32;
    t.ToviFuncGetFlashProgrammingMode = _ToviVz126GetFlashProgrammingMode;
    t.ToviFuncLoadFirmware = _ToviVz127LoadFirmware;
    t.ToviFuncGetFirmwareVersion = _ToviVz126GetFirmwareVersion;
    t.ToviFuncGetFirmwareStatus = _ToviVz126GetFirmwareStatus;
    t.ToviFuncGetOtpVersion = _ToviVz10xGetOtpVersion;
    t.ToviFuncGetModuleFromComboImage = _ToviVz126GetModuleFromComboImage;
    // The OTP access slots need a mode bit as well as the type, unlike the OTP version slot above.
    // Without the bit they are not cleared but keep what they held. _ToviVz10xSetIoMode does not
    // pass this bit, so switching the I/O mode leaves them as they were.
    if ((Mode & kModeOtp) == 0) return;
    t.ToviFuncInitializeOtp = _ToviVz126InitializeOtp;
    t.ToviFuncIsOtpAvailable = _ToviVz126IsOtpAvailable;
    t.ToviFuncGetOtpSize = _ToviGetOtpSize;
    t.ToviFuncReadOtp32 = _ToviVz126ReadOtp32;
    t.ToviFuncWriteOtp32 = _ToviVz126WriteOtp32;
    t.ToviFuncReadOtp = _ToviReadOtp;
    t.ToviFuncWriteOtp = _ToviWriteOtp;
    t.ToviFuncGetOtpLockBit = _ToviVz126GetOtpLockBit;
    t.ToviFuncSetOtpLockBit = _ToviVz126SetOtpLockBit;
    t.ToviFuncGetOtpProtectionStatus = _ToviVz126GetOtpProtectionStatus;
    t.ToviFuncGetAvailableOtpSize = _ToviGetAvailableOtpSize;
}

void EmptyFlashSlots(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_MAC_TYPE T) {
    // Types 67 and 69 count as having no flash by their number alone. Type 68 can go either way,
    // so the adapter is asked, and the && keeps that query from running for other types.
    // FillVz126Slots has filled the programming mode slot by then.
    const bool noFlash =
        T == 67 || T == 69 || (T == 68 && ToviGetFlashProgrammingMode(Adapter) == TOVI_FLASH_MODE_NO_FLASH_DETECTED);
    if (!noFlash) return;
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    // Undoes what FillFlashAccessSlots and FillFlashInformationSlots wrote, so it has to run after
    // them. Type 67, for example, first gets the serial region erase as a type above 59 and loses
    // it here.
    t.ToviFuncReadFlash8 = nullptr;
    t.ToviFuncReadFlash16 = nullptr;
    t.ToviFuncReadFlash32 = nullptr;
    t.ToviFuncWriteFlash8 = nullptr;
    t.ToviFuncWriteFlash16 = nullptr;
    t.ToviFuncWriteFlash32 = nullptr;
    t.ToviFuncEraseFlashImage = nullptr;
    t.ToviFuncEraseFlashRegion = nullptr;
    t.ToviFuncWriteFlashRegion = nullptr;
    t.ToviFuncFlashWriteEnable = nullptr;
    t.ToviFuncFlashWriteDisable = nullptr;
    t.ToviFuncIsFlashModuleSupported = nullptr;
    t.ToviFuncGetFlashModuleSize = nullptr;
    t.ToviFuncReadFlashModule = nullptr;
    t.ToviFuncUpdateFlashModule = nullptr;
    t.ToviFuncWriteFlashImage = nullptr;
    t.ToviFuncWriteSharedFlashImage = nullptr;
    t.ToviFuncVerifyFlash = nullptr;
    // The one slot that gains a routine here. For an adapter with flash this function has already
    // returned and the slot keeps its earlier value.
    t.ToviFuncWriteOtpToShadowRam = _ToviVz126WriteOtpToShadowRam;
    // Type 67 keeps the EEPROM version routine from FillAddressFilterAndLinkModeSlots, while 69
    // and a 68 without flash lose it.
    if (T != 67) t.ToviFuncGetEepromVersion = nullptr;
}

void FillFinalSlots(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_MAC_TYPE T) {
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    if (T == 31 || T > 59) t.ToviFuncCheckIfPhyResetIsBlocked = _ToviVz10xCheckIfPhyResetIsBlocked;
    // Comes after FillBasicSlots so that it wins over the normal reset routine. The choice goes by
    // the device id and not by the adapter type.
    if (_ToviVz10xIsVirtualFunction(Adapter->VendorInfo.Device)) t.ToviFuncResetAdapter = _ToviVz10xVfResetAdapter;
    // The private area may not exist. The public table is complete at this point, so leaving early
    // skips just the two ETrackId slots.
    if (Adapter->Private == nullptr) return;
    TOVI_NDI_PRIVATE_FUNCTION_TABLE& p = Adapter->Private->NdiFunctions;
    p._ToviFuncReadETrackId = _ToviVz10xReadETrackId;
    p._ToviFuncWriteETrackId = _ToviVz10xWriteETrackId;
}

}  // namespace

// Can run again on a filled table, as _ToviVz10xSetIoMode does. It then overwrites the slots it
// covers, including routines that were put there by hand such as a replaced EEPROM reader, while
// slots whose condition is not met survive from the earlier run.
void _ToviVz10xInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
    // There is no status to return, so a null adapter is ignored without notice.
    if (Adapter == nullptr) return;
    const TOVI_MAC_TYPE T = Adapter->ToviMacType;
    // Type 6 in PCI-X mode reaches its flash through I/O even when the mode bits ask for memory.
    // The result affects the flash slots alone, not the register path.
    const bool mapIoFlash = (Mode & kModeIoFlash) != 0 || (T == 6 && Adapter->IsPciXMode == TRUE);
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    // Type 68 shows why the order counts: FillFifoSlots gives it the VZ123 set and FillVz126Slots
    // then replaces it; its flash slots are filled by FillFlashAccessSlots and emptied again if no
    // flash is detected.
    FillBasicSlots(t);
    FillRegisterPath(t, T, Mode);
    FillRegisterAndPhySlots(t);
    FillMphySlots(t, T);
    FillDataPathSlots(t);
    FillEepromSlots(t, T);
    FillFlashInformationSlots(t, T);
    FillStatisticsQueueAndSecuritySlots(t);
    FillFifoSlots(t, T);
    FillFeatureSlots(t, T);
    FillFlashAccessSlots(t, T, mapIoFlash);
    FillAddressFilterAndLinkModeSlots(t, T);
    FillTimesyncAndPowerSlots(t, T);
    FillVz126Slots(t, T, Mode);
    EmptyFlashSlots(Adapter, T);
    FillFinalSlots(Adapter, T);
}

TOVI_STATUS _ToviVz10xSetIoMode(TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash) {
    // A register choice other than port counts as memory. Port for both arguments gives 2 | 8 =
    // 0xA; memory for both gives 4, whose low two bits are 0 and so select the memory path. The
    // configuration window, value 1, cannot be asked for here.
    UINT32 mode = RegisterSet == TOVI_IO_MODE_PORT ? kSetIoModePortRegisters : 0;
    // A flash choice that is neither memory nor port adds no bit and gets the same routines as
    // memory, because the pass decides by kModeIoFlash. Type 6 in PCI-X mode is the exception and
    // stays on I/O.
    if (Flash == TOVI_IO_MODE_MEMORY) {
        mode |= kSetIoModeMemoryFlash;
    } else if (Flash == TOVI_IO_MODE_PORT) {
        mode |= kModeIoFlash;
    }
    // Nothing has been changed up to here, so a handle that does not resolve gets the error code
    // and leaves the function tables alone.
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Rebuilds from the basic slots up, so going back from ports to memory needs no undo step:
    // FillBasicSlots puts the memory routines in again.
    _ToviVz10xInitAdapterFunctions(adapter, mode);
    return TOVI_SUCCESS;
}

TOVI_DEVICE_FAMILY _ToviVz10xGetAdapterFamily(TOVI_ADAPTER_HANDLE) {
    // The handle is not looked at, so an invalid one gets the same 0 as a valid one.
    return 0;
}

TOVI_STATUS _ToviVz10xVfResetAdapter(TOVI_ADAPTER_HANDLE) {
    // Installed by FillFinalSlots in place of the real reset. It touches no register and does not
    // check the handle, so a caller cannot take success as a sign that the hardware was reset.
    return TOVI_SUCCESS;
}
