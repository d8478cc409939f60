// EEPROM access, checksums, size word, image writing and identity words of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// ---- EEPROM access: detection and the word-level operations the other EEPROM and flash routines use ----
// Detection runs once, at the first size query; Force re-runs it whole, the trial of kinds included.
void _ToviVz10xDetectAndIdEeprom(TOVI_ADAPTER_STRUCTURE* Adapter, BOOLEAN Force);
// One word through the EEPROM read register, whatever the shared code's NVM routines are.
TOVI_STATUS _ToviVz10xEerdReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
// Asks the controller to reload its settings from the NVM; succeeds for every valid handle.
TOVI_STATUS _ToviVz10xReloadEeprom(TOVI_ADAPTER_HANDLE Handle);
// Word 0x3F holds the checksum that words 0x00-0x3E call for.
BOOLEAN _ToviVz10xVerifyEepromChecksum(TOVI_ADAPTER_STRUCTURE* Adapter);
// ---- end of EEPROM access ----

TOVI_STATUS ToviVz10xCalculateEepromChecksum(TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum);
TOVI_STATUS ToviVz10xGetEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
TOVI_STATUS ToviVz10xReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
TOVI_STATUS ToviVz10xWriteEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
void _ToviVz10xInitNvmParams(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xManuallyDetectEeprom(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xUpdateEepromRegister(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xValidateEepromChecksum(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord);
BOOLEAN ToviVz10xIsEepromSizeWordReadOnly(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xUpdateEepromChecksum(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                          BOOLEAN* Updated);
TOVI_STATUS ToviVz10xVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEvaluateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                                BOOLEAN Update);
TOVI_STATUS _ToviVz10xGenericCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord);
TOVI_STATUS _ToviVz10xGenericUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                                  BOOLEAN* Updated);
TOVI_STATUS _ToviVz10xGenericVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle);
TOVI_ASF_SUPPORT _ToviVz10xGetAsfEepromSupport(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize);
TOVI_STATUS _ToviVz111EraseEepromImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                      BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
TOVI_STATUS ToviVz10xWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount);
TOVI_STATUS _ToviVz10xWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize);
TOVI_STATUS _ToviVz12xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
TOVI_STATUS _ToviVz10xGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
UINT32 _ToviVz10xGetLanPort(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetOtpVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
TOVI_STATUS _ToviVz10xReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1);
TOVI_STATUS _ToviVz10xReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviVz10xWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1);
TOVI_STATUS _ToviVz10xWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
TOVI_STATUS _ToviVz123ReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviVz123WriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
