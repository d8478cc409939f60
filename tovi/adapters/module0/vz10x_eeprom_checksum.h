// Module 0's EEPROM checksum update, the size word and the VZ111 procedure for a locked word 0x12; the public
// routines are declared in vz10x_eeprom.h with the rest of the EEPROM unit.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/tovicodes.h"

// Words 0x200-0x243 that the VZ111 firmware takes as its patch while it rewrites a locked word 0x12.
inline constexpr UINT32 TOVI_VZ111_PATCH_WORDS = 68;

// The patch is the maker's firmware and is not carried by the library: a program (or a test) installs it for the
// whole process, TOVI_VZ111_PATCH_WORDS words that are copied. A null table removes it; a table of any other length
// is refused with 1 and the installed one is kept. Until one is installed, a locked word 0x12 of a VZ111 or VZ112
// with more than 580 EEPROM words cannot be rewritten: ToviUpdateEepromSizeWord (no image) and ToviWriteEepromImage
// answer "Not Implemented" (0xC86A0003), ToviEraseEepromImage leaves the word. See tovi/adapters/module0/README.md.
TOVI_STATUS _ToviVz111InstallFirmwarePatch(const UINT16* Patch, UINT32 WordCount);

// `EepromImage` null, or an image of `ImageSize` words that supplies the current size word when it holds it.
TOVI_STATUS _ToviVz10xCalculateEepromSizeWord(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord, UINT16* EepromImage,
                                              UINT32 ImageSize);
// Writes word 0x12, through the firmware patch when the hardware has locked the word; `EepromSize` in words.
TOVI_STATUS _ToviVz111WriteWord12h(TOVI_ADAPTER_HANDLE Handle, UINT16 Value, UINT32 EepromSize);
