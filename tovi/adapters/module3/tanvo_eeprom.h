// Module 3's EEPROM operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

TOVI_STATUS ToviTanvoWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount);
TOVI_STATUS _ToviTanvoCalculateEepromChecksum(TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum);
TOVI_STATUS _ToviTanvoCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord);
TOVI_STATUS _ToviTanvoEvaluateEepromManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage,
                                                      UINT32 EepromImageSize, BOOLEAN Update);
TOVI_ASF_SUPPORT _ToviTanvoGetAsfEepromSupport(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize);
TOVI_STATUS _ToviTanvoGetEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
TOVI_STATUS _ToviTanvoGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
UINT32 _ToviTanvoGetLanPort(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviTanvoIsEepromWordPointer(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex);
TOVI_STATUS _ToviTanvoManuallyDetectEeprom(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1);
TOVI_STATUS _ToviTanvoReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
TOVI_STATUS _ToviTanvoReadEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data);
TOVI_STATUS _ToviTanvoReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviTanvoUpdateEepromChecksum(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                           BOOLEAN* Updated);
TOVI_STATUS _ToviTanvoVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1);
TOVI_STATUS _ToviTanvoWriteEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
TOVI_STATUS _ToviTanvoWriteEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength,
                                          UINT16* Data);
TOVI_STATUS _ToviTanvoWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
TOVI_STATUS _ToviTanvoWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize);
TOVI_STATUS _ToviTanvoWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
TOVI_STATUS _ToviTanvoWriteSharedEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                             BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                             UINT16* CurrentHardwareEepromData);
