// Module 3's EEPROM operations in the adapter layer: detection and size, word and buffer access, the checksum and
// size word, whole-image writes that keep the board's own words, the keep-config merge, the manageability CRC walk,
// the MAC addresses, the LAN port, the version text and the ETrack words.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// The version text with its terminator never needs more than this.
inline constexpr UINT32 TANVO_EEPROM_VERSION_BYTES = 32;

// Detection runs on the first size query and again while manual detection has not succeeded and the hardware
// layer still knows no EEPROM; InitFlags without TOVI_INIT_FLAG_NVM give size 0.
TOVI_STATUS _ToviTanvoGetEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
TOVI_STATUS _ToviTanvoManuallyDetectEeprom(TOVI_ADAPTER_HANDLE Handle);

TOVI_STATUS _ToviTanvoReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
// A word the hardware layer finds protected is a write failure here.
TOVI_STATUS _ToviTanvoWriteEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
TOVI_STATUS _ToviTanvoReadEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data);
// Protected words the hardware layer skipped still count as written.
TOVI_STATUS _ToviTanvoWriteEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength,
                                          UINT16* Data);

TOVI_STATUS _ToviTanvoCalculateEepromChecksum(TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum);
BOOLEAN _ToviTanvoVerifyEepromChecksum(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoUpdateEepromChecksum(TOVI_ADAPTER_HANDLE Handle);

// Word 0 with the size code in bits 8-11; an EEPROM under 64 words has no code: 0xC86A201B.
TOVI_STATUS _ToviTanvoCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord);
TOVI_STATUS _ToviTanvoUpdateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize,
                                           BOOLEAN* Updated);
TOVI_STATUS _ToviTanvoVerifyEepromSizeWord(TOVI_ADAPTER_HANDLE Handle);

// At most as many words as the EEPROM holds. A failing word write ends the write with its status and the checksum
// is left alone; words the hardware layer finds protected are skipped.
TOVI_STATUS _ToviTanvoWriteEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                       BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
TOVI_STATUS _ToviTanvoWriteSharedEepromImage(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize,
                                             BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                             UINT16* CurrentHardwareEepromData);
TOVI_STATUS _ToviTanvoWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize);
// ProtectedBlocks: tanvo_eeprom_protected_block records, or null. CurrentHardwareEepromData, when given, holds as
// many words as the image. With the caller's records, the block buffers allocated here are left in them for the
// caller to free (ToviFreeMemory).
TOVI_STATUS ToviTanvoWriteEepromImageKeepConfig(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask,
                                                void* ProtectedBlocks, UINT16 ProtectedBlocksCount);

// A pointer block past word 0xFFFF is not evaluated: 0.
TOVI_STATUS _ToviTanvoEvaluateEepromManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage,
                                                      UINT32 EepromImageSize, BOOLEAN Update);
TOVI_ASF_SUPPORT _ToviTanvoGetAsfEepromSupport(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize);

// Every word is accessed; the first failure is answered. A LAN section pointer of 0 or 0xFFFF: 0xC86A200B.
TOVI_STATUS _ToviTanvoReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress);
TOVI_STATUS _ToviTanvoWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress);
UINT32 _ToviTanvoGetLanPort(TOVI_ADAPTER_HANDLE Handle);

// Version: TANVO_EEPROM_VERSION_BYTES bytes.
TOVI_STATUS _ToviTanvoGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version);
BOOLEAN _ToviTanvoIsEepromWordPointer(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex);
TOVI_STATUS _ToviTanvoReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1);
// Word 45 the low half, then word 46 the high half; the first failure is answered.
TOVI_STATUS _ToviTanvoWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1);
