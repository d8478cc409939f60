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
// ---- image writing ----
// The image is the caller's and is changed in place (the board's address words, the size word, the on-board flash's
// parameter words, merged blocks); a caller that needs it as it was passes a copy. An empty image is refused with
// "EEPROM image is bad". `CurrentHardwareEepromData`, when given, holds at least as many words as are written (the
// smaller of the image and the EEPROM); a word equal there is not written. The checksum and the manageability checks
// are brought up to date only after every word was written.
TOVI_STATUS ToviVz10xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                      BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
// The current contents are as long as the image (null: the adapter's EEPROM). `ProtectedBlocks`, when given, is an
// array of `ProtectedBlocksCount` kevra_nvm_protected_block records; each gets a buffer of the current words that
// stays in the record for the caller to free (ToviFreeMemory). A block reaching past either image fails with
// "Failed to read EEPROM or EEPROM image." before anything is merged.
TOVI_STATUS ToviVz10xWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount);
// Without `WriteMacAddress` the buffer keeps its own words 0-2 and the port 1-3 address areas.
TOVI_STATUS _ToviVz10xWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize);
TOVI_STATUS _ToviVz12xWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
// The board's MAC address words (one port's or four, by type) from the EEPROM into the image, where the image holds
// them; on the types above 64 the image's alternate MAC address area is erased. A word that cannot be read keeps the
// image's value and its status is answered.
TOVI_STATUS _ToviVZ10xWriteMacAddressToImage(TOVI_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
// Erases the alternate MAC address areas of both banks of a flash image of `ImageSizeInWords` little-endian words.
TOVI_STATUS _ToviClearAlternateMacAddressToImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSizeInWords);
// Erases the EEPROM's alternate MAC address area on the types above 64.
TOVI_STATUS _ToviClearAlternateMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle);
// ---- identity words ----
// The version texts: the caller's `Version` must hold 32 bytes; at most 32 are written, the terminating zero
// included. No handle or no text: 1.
TOVI_STATUS _ToviVz10xGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
UINT32 _ToviVz10xGetLanPort(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetOtpVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
TOVI_STATUS _ToviVz10xReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1);
// The address words are each accessed and the first failure is answered. A port-1 function's LAN address is port 0's
// with bit 0 of its last byte inverted; a write leaves the caller's six bytes as they were.
TOVI_STATUS _ToviVz10xReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviVz10xWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1);
TOVI_STATUS _ToviVz10xWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
TOVI_STATUS _ToviVz123ReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviVz123WriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
