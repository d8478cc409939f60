// Flash ownership as this process keeps it, and the flash and EEPROM
// operations the core builds itself when a module leaves their slots empty:
// the flash geometry from what the module stored at initialisation, and the
// MAC address, part number and whole-EEPROM erase from single-word accesses.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

// ---- ownership (a second acquisition of the held kind never reaches the module) -------------
// Holding the other kind gives it up first; when that fails its status is answered.
TOVI_STATUS ToviAcquireFlashOwnership(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write);
TOVI_STATUS ToviReleaseFlashOwnership(TOVI_ADAPTER_HANDLE Handle);

// ---- flash geometry (a module's "Not Implemented" falls back to FlashInfo) ---------------
// The fallbacks answer 0xC86A200D for an identifier that marks the flash absent;
// the first two still store the identifier or size.
TOVI_STATUS ToviGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId);
TOVI_STATUS ToviGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize);
TOVI_STATUS ToviGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo);

// ---- EEPROM from single words (every step runs; the first failing one is answered) --------
// Words 0 to 2 hold the LAN address, the lower address byte in each word's low half.
TOVI_STATUS ToviEraseEepromImage(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
TOVI_STATUS ToviReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
// Word 8 is the upper half, word 9 the lower.
TOVI_STATUS ToviReadPartNumber(TOVI_ADAPTER_HANDLE Handle, UINT32* PartNumber);

// The manageability CRCs are brought up to date first; only the checksum's status is answered.
TOVI_STATUS ToviUpdateEepromChecksumAndCrc(TOVI_ADAPTER_HANDLE Handle);
// The adapter's own record, after the module had the chance to size an unsized EEPROM; null for
// a bad handle.
TOVI_EEPROM_INFORMATION* ToviGetEepromInfo(TOVI_ADAPTER_HANDLE Handle);
