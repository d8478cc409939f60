// The manageability check values of an EEPROM or of its image in memory, and the size detection.
//
// Every operation works on the adapter's EEPROM when `EepromImage` is null, else on the image of
// `EepromImageSize` words. `Update` 1 writes the check value; any other value checks it. CRCs are
// 8-bit, polynomial 0x07, fed a word's low byte first.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// The CRC of polynomial 0x07, one entry per byte value.
extern const UINT8 Global_CrcTable[256];

TOVI_STATUS _ToviReadEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* EepromImage,
                                    UINT32 EepromImageSize, UINT16* Value);
TOVI_STATUS _ToviWriteEepromBuffer16(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* EepromImage,
                                     UINT32 EepromImageSize, UINT16 Value);

// Word `StartWord` holds the area's length; the CRC covers the length word and the area, and is
// kept in the high byte of the word after them (`EndWord`).
TOVI_STATUS _ToviCalculateEepromFwCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                      UINT16 StartWord, UINT8* Crc, UINT16* EndWord);
TOVI_STATUS _ToviEvaluateEepromFwCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                     UINT16 StartWord, BOOLEAN Update);

// `PointerWord` holds the area's first word P: P the length, P + 1 the CRC, then the covered words.
// An area reaching past the EEPROM's size answers 0xC86A200A.
TOVI_STATUS _ToviCalculateEepromSidebandCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                            UINT16 PointerWord, UINT8* Crc, UINT16* Pointer);
TOVI_STATUS _ToviEvaluateEepromSidebandCrc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                           UINT16 PointerWord, BOOLEAN Update);

// `PointerWord` holds the area's header word P: the length in its low byte, the CRC in its high byte.
// A pointer word beyond the EEPROM is read from the adapter's flash.
TOVI_STATUS _ToviCalculateEepromAsf2Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                        UINT16 PointerWord, UINT8* Crc, UINT16* Pointer);
TOVI_STATUS _ToviEvaluateEepromAsf2Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                       UINT16 PointerWord, BOOLEAN Update);

// Words 256 to 400 and the 92 words from `BlockStart`, bytes exchanged; the block's pointer is word 248.
TOVI_STATUS _ToviCalculateEepromAsf2Checksum(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                             UINT16 BlockStart, UINT16* Checksum);
// `Unused1` and `Unused2` are kept for the callers' sake and not read.
TOVI_STATUS _ToviEvaluateEepromAsf2Checksum(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                            UINT16 Unused1, UINT16 Unused2, BOOLEAN Update);

// 367 bytes from byte address `StartByte`; the CRC is the high byte of `CrcWord`.
TOVI_STATUS _ToviCalculateEepromAsf1Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                        UINT32 StartByte, UINT8* Crc);
TOVI_STATUS _ToviEvaluateEepromAsf1Crc(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize,
                                       UINT16 CrcWord, UINT32 StartByte, BOOLEAN Update);

// Finds the size by the aliasing of a smaller EEPROM; leaves it in `EepromInfo.SizeInWords` and `*Size`.
void _ToviGenericDetectEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size);
