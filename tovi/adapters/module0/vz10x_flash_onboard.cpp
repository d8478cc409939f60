// The on-board NVM flash of the VZ113 and VZ114/VZ115 families: identification when the serial commands find no
// chip (a trial of erase opcodes through the shadow RAM's commit, or the configuration already in EECD and FLOP),
// and the whole-flash erase.
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace {
constexpr UINT32 kFlashTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kEecd = 0x0010;
// Bits 5:4. 0x20 enables flash writes and 0x10 disables them; the erase through FLA clears both
// bits before it sets FLA bit 31.
constexpr UINT32 kEecdWriteField = 0x30;
constexpr UINT32 kEecdSizeShift = 11;
constexpr UINT32 kEecdSizeMask = 0xF;
constexpr UINT32 kEecdCommit = 1u << 19;
constexpr UINT32 kEecdAutoUpdate = 1u << 20;
// Set, the driver may identify and erase the chip. Clear, the flash is shared with the firmware,
// and the erase refuses.
constexpr UINT32 kEecdFlashProtected = 1u << 25;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlaErase = 1u << 31;
constexpr UINT32 kFlop = 0x103C;
constexpr UINT32 kFlop4KbSectors = 1u << 16;
constexpr UINT32 kFlopBurstWrites = 1u << 18;

constexpr UINT32 kSectorEraseWord = 0x11;
constexpr UINT32 kSizeWord = 0x12;
constexpr UINT32 kDeviceEraseWord = 0x4A;
constexpr UINT16 kSize4KbSectors = 0x7E14;
constexpr UINT16 kSizeSmallSectors = 0x7E10;
constexpr UINT32 kBurstWriteShift = 5;

constexpr UINT32 kShadowRamWords = 2048;
constexpr UINT32 kSector4Kb = 4096;
// The same offset in each of the first two 4 KB sectors; either one reading 0xFF proves an erase.
constexpr UINT32 kTestBytes[] = {0x0046, 0x1046};
constexpr UINT8 kErased = 0xFF;
constexpr UINT32 kTestByteSettleMs = 100;
constexpr UINT32 kCommitMs = 200;
constexpr UINT32 kFlaEraseMs = 3000;

// The trial learns which opcodes work, not the capacity, so a chip found that way is reported as 1
// MB.
constexpr UINT32 kTrialFlashSize = 0x100000;
constexpr UINT32 kSharedFlashSize = 0x80000;
constexpr UINT16 kNoFlashId = 0xFFFF;
constexpr UINT32 kConfiguredSizeUnit = 128;

struct Candidate {
    UINT8 deviceErase;
    UINT8 sectorErase;
    UINT32 sectorBytes;
    bool burst;
    UINT16 id;
};
// Tried in this order. The sector size and burst flag become FLOP bits 16 and 18 and also shape
// NVM words 0x12 and 0x4A.
constexpr Candidate kCandidates[] = {
    {0x60, 0x20, 4096, false, 0xBF86},
    {0xC7, 0xD7, 4096, true, 0x9D86},
    {0x00, 0xDB, 256, true, 0x2086},
};

struct ConfiguredId {
    UINT8 deviceErase;
    UINT16 id;
};
// Keyed on the device-erase opcode alone. Because of the last row, a FLOP low byte of 0 yields
// 0x2086 rather than an unknown chip.
constexpr ConfiguredId kConfiguredIds[] = {{0x62, 0x1F86}, {0x60, 0xBF86}, {0xC7, 0x9D86}, {0x00, 0x2086}};
// Erased through FLA bit 31; the others take the serial commands.
constexpr UINT16 kFlaErasedIds[] = {0x1F86, 0x9D86, 0xBF86};

TOVI_STATUS PopulateById(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Id, UINT32 Size) {
    // The lookup takes a pointer, so it gets a copy. Its status is dropped: the result is what the
    // populate call makes of the row, which is still null if the lookup did not set it.
    UINT16 id = Id;
    TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
    (void)_ToviGetFlashChipInformationById(&id, &row);
    return _ToviSerialPopulateFlashInformation(Adapter, row, Size);
}

// A flash shared with the firmware and protected by it: its configuration comes from the registers and the NVM.
void TakeSharedProtectedFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kFlashTrace, "Shared and protected flash. Reading configuration data from register set");
    (void)_ToviVz10xSetSerialCommandsFromRegisterSet(Adapter);
    // The chip row gives the opcodes only; the record says the flash is the firmware's.
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    // These writes must follow the register-set call, which fills the same record from FLOP's chip
    // row and would overwrite them.
    flash.UsableFlashSize = 0;
    flash.SerialFlash = FALSE;
    // The vendor ID in place of a chip ID marks the flash as the firmware's; the erase tests for
    // it.
    flash.FlashId = TOVI_MAKER_VENDOR_ID;
    flash.ActualFlashSize = kSharedFlashSize;
    UINT32 words = 0;
    (void)ToviGetEepromSize(Adapter, &words);
    ToviMaskedDebugPrint(kFlashTrace, "Validating and correcting EEPROM checksum");
    if (kevra_hw* hw = ToviVz10xSharedCode(Adapter); hw != nullptr) (void)kevra_validate_nvm_checksum(hw);
}
}  // namespace

// Tries the cheapest source first: a chip the serial commands found, then the shared flash, then
// the valid NVM's configuration, and the trial last.
TOVI_STATUS _ToviVz10xIdentifyVarnokOnboardFlash(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_STATUS SerialStatus) {
    if (SerialStatus == TOVI_SUCCESS) {
        // A valid NVM has its own FLOP configuration, which is kept; otherwise FLOP gets the
        // opcodes of the chip just found.
        if (_ToviVz10xIsEepromValid(Adapter) != TRUE) _ToviVz10xSetFlashOpcodesInRegisterSet(Adapter);
        return TOVI_SUCCESS;
    }
    if ((_ToviReadMacReg(Adapter, kEecd) & kEecdFlashProtected) == 0) {
        TakeSharedProtectedFlash(Adapter);
        return TOVI_SUCCESS;
    }
    Adapter->FlashInfo.FlashChipInfo.NeedsUnprotect = TRUE;
    (void)ToviUnprotectFlash(Adapter);
    UINT32 size = 0;
    UINT16 id = 0;
    // The trial overwrites the shadow RAM and two flash bytes, so it must run only when there is
    // no valid NVM to lose.
    const TOVI_STATUS status = _ToviVz10xIsEepromValid(Adapter) == TRUE
                                   ? _ToviVz10xGetConfiguredVarnokFlashIdAndSize(Adapter, &size, &id)
                                   : _ToviVz10xGetVarnokFlashIdAndSize(Adapter, &size, &id);
    // The chip row just taken clears it; the core's later flash operations need the unprotect.
    Adapter->FlashInfo.FlashChipInfo.NeedsUnprotect = TRUE;
    return status;
}

// Both output pointers may be null, and they are filled even when the returned populate status is
// a failure.
TOVI_STATUS _ToviVz10xGetConfiguredVarnokFlashIdAndSize(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32* Size, UINT16* Id) {
    ToviMaskedDebugPrint(kFlashTrace,
                         "Entering _ToviVz10xGetConfiguredVarnokFlashIdAndSize - reading and setting "
                         "flash ID and size from the NVM");
    // The shift binds before the mask, so this takes bits 14:11. Code 5 gives 128 << 5 = 4096
    // bytes, and the largest code, 15, gives 4 MB.
    const UINT32 size = kConfiguredSizeUnit << (_ToviReadMacReg(Adapter, kEecd) >> kEecdSizeShift & kEecdSizeMask);
    // The sector-erase byte in bits 15:8 plays no part: 0x2062 is looked up as 0x62 and gives
    // 0x1F86.
    const UINT32 deviceErase = _ToviReadMacReg(Adapter, kFlop) & 0xFF;
    const auto* found = std::find_if(std::begin(kConfiguredIds), std::end(kConfiguredIds),
                                     [&](const ConfiguredId& row) { return row.deviceErase == deviceErase; });
    const UINT16 id = found != std::end(kConfiguredIds) ? found->id : 0;
    if (Size != nullptr) *Size = size;
    if (Id != nullptr) *Id = id;
    return PopulateById(Adapter, id, size);
}

// Tests one candidate by its effect: sets its opcodes, commits the shadow RAM and looks for an
// erased test byte. The caller must already have written both test bytes to 0 and filled the
// shadow RAM, or an 0xFF proves nothing.
TOVI_STATUS _ToviVz10xFillAndCommitShadowRam(TOVI_ADAPTER_STRUCTURE* Adapter, UINT8 DeviceErase, UINT8 SectorErase,
                                             UINT32 SectorBytes, BOOLEAN Burst) {
    const TOVI_STATUS unknown = ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    ToviMaskedDebugPrint(
        kFlashTrace, "Entering _ToviVz10xFillAndCommitShadowRam - Filling and committing shadow RAM with test image");
    const bool burst = Burst != FALSE;
    // For 0xC7, 0xD7, 4 KB sectors and bursts: 0xD7C7, plus bit 16 and bit 18, is 0x5D7C7. FLOP
    // must hold this before the commit starts.
    UINT32 flop = UINT32{SectorErase} << 8 | DeviceErase;
    if (SectorBytes == kSector4Kb) flop |= kFlop4KbSectors;
    if (burst) flop |= kFlopBurstWrites;
    (void)ToviWriteMacRegister32(Adapter, kFlop, flop);
    (void)ToviWriteEeprom16(Adapter, kSectorEraseWord, static_cast<UINT16>(SectorErase << 8));
    (void)ToviWriteEeprom16(Adapter, kSizeWord, SectorBytes == kSector4Kb ? kSize4KbSectors : kSizeSmallSectors);
    (void)ToviWriteEeprom16(Adapter, kDeviceEraseWord,
                            static_cast<UINT16>(DeviceErase << 8 | (burst ? 1u : 0u) << kBurstWriteShift));
    (void)ToviWriteMacRegister32(Adapter, kEecd, _ToviReadMacReg(Adapter, kEecd) | kEecdCommit);
    // The commit is not polled; this wait is all that separates it from the reads that judge it.
    ToviDelayMilliseconds(kCommitMs);
    for (const UINT32 at : kTestBytes) {
        UINT8 byte = 0;
        // A failed read counts the same as a byte that was not erased.
        if (ToviReadFlash8(Adapter, at, &byte) == TOVI_SUCCESS && byte == kErased) return TOVI_SUCCESS;
    }
    return unknown;
}

// Programs the test bytes to 0, loads a test image into the shadow RAM and commits it once per
// candidate until a test byte returns to 0xFF. Programming can only clear flash bits, so only an
// erase can bring that value back.
TOVI_STATUS _ToviVz10xGetVarnokFlashIdAndSize(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32* Size, UINT16* Id) {
    std::vector<UINT16> image;
    try {
        // Allocated before the first register write, so running out of memory leaves the device
        // and the outputs untouched.
        image.assign(kShadowRamWords, 0xFFFF);
    } catch (const std::bad_alloc&) {
        return ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    }
    ToviMaskedDebugPrint(kFlashTrace,
                         "Entering _ToviVz10xGetVarnokFlashIdAndSize - using protected flash trial and "
                         "error mechanism to detect the flash");
    const UINT32 size = kTrialFlashSize;
    std::copy(VZ10X_ONBOARD_FLASH_TEST_HEADER.begin(), VZ10X_ONBOARD_FLASH_TEST_HEADER.end(), image.begin());

    (void)ToviWriteMacRegister32(Adapter, kEecd, _ToviReadMacReg(Adapter, kEecd) & ~kEecdAutoUpdate);
    (void)_ToviVz10xEnableFlashWrites(Adapter);
    (void)ToviWriteFlash8(Adapter, kTestBytes[0], 0);
    // Gives the first byte time to be programmed before the second write starts.
    ToviDelayMilliseconds(kTestByteSettleMs);
    (void)ToviWriteFlash8(Adapter, kTestBytes[1], 0);
    (void)_ToviVz10xDisableFlashWrites(Adapter);
    ToviDelayMilliseconds(kTestByteSettleMs);

    // Loaded once; each candidate then changes only words 0x11, 0x12 and 0x4A.
    for (UINT32 word = 0; word < kShadowRamWords; ++word) (void)ToviWriteEeprom16(Adapter, word, image[word]);

    UINT16 id = kNoFlashId;
    TOVI_STATUS status = TOVI_SUCCESS;
    // Stopping at the first success leaves the working opcodes in FLOP and in the NVM words.
    for (const Candidate& candidate : kCandidates) {
        status = _ToviVz10xFillAndCommitShadowRam(Adapter, candidate.deviceErase, candidate.sectorErase,
                                                  candidate.sectorBytes, candidate.burst ? TRUE : FALSE);
        if (status == TOVI_SUCCESS) {
            id = candidate.id;
            break;
        }
    }
    if (status != TOVI_SUCCESS) {
        // The record too, which the identification takes its result from: no flash.
        Adapter->FlashInfo.FlashId = kNoFlashId;
        Adapter->FlashInfo.ActualFlashSize = 0;
        if (Size != nullptr) *Size = 0;
        if (Id != nullptr) *Id = kNoFlashId;
        return status;
    }
    if (Size != nullptr) *Size = size;
    if (Id != nullptr) *Id = id;
    (void)PopulateById(Adapter, id, size);
    // Once a candidate has erased, the trial succeeds whatever the populate call returned.
    return TOVI_SUCCESS;
}

// Identifies the flash first, because the chip ID decides between refusal, the serial commands and
// FLA.
TOVI_STATUS _ToviVz10xVarnokEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    (void)_ToviVz10xMapAndIdFlash(adapter);
    const UINT16 id = adapter->FlashInfo.FlashId;
    // Read after the identification, which may change EECD; the same value serves the check and
    // the write below.
    const UINT32 eecd = _ToviReadMacReg(adapter, kEecd);
    if (id == TOVI_MAKER_VENDOR_ID || (eecd & kEecdFlashProtected) == 0) {
        return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    }
    // This takes 0x2086, whose device-erase opcode is 0, and any ID outside the list to the serial
    // erase.
    if (std::find(std::begin(kFlaErasedIds), std::end(kFlaErasedIds), id) == std::end(kFlaErasedIds)) {
        return _ToviSerialEraseFlashImage(Handle);
    }
    (void)ToviWriteMacRegister32(adapter, kEecd, eecd & ~kEecdWriteField);
    (void)ToviWriteMacRegister32(adapter, kFla, _ToviReadMacReg(adapter, kFla) | kFlaErase);
    // A fixed wait, so success on this path means that the erase was started and three seconds
    // have passed.
    ToviDelayMilliseconds(kFlaEraseMs);
    (void)_ToviVz10xDisableFlashWrites(adapter);
    return TOVI_SUCCESS;
}
