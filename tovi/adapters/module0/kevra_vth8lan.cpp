#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_nvm_request.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdBankKnown = 0x3u << 8;
constexpr UINT32 kEecdBankShift = 22;

constexpr UINT16 kHsfstsDone = 1u << 0;
constexpr UINT16 kHsfstsError = 1u << 1;
constexpr UINT16 kHsfstsAccessError = 1u << 2;
constexpr UINT16 kHsfstsEraseSizeShift = 3;
constexpr UINT16 kHsfstsEraseSizeMask = 0x3;
constexpr UINT16 kHsfstsInProgress = 1u << 5;
constexpr UINT16 kHsfstsDescriptorValid = 1u << 14;

constexpr UINT16 kHsflctlGo = 1u << 0;
constexpr UINT16 kHsflctlKeepForCycle = 0xFCF9;  // all but the cycle kind and the byte count
constexpr UINT16 kHsflctlCountShift = 8;
constexpr UINT16 kHsflctlWriteCycle = 0x0004;
constexpr UINT16 kHsflctlEraseCycle = 0x0006;

constexpr UINT32 kGfpregSectorMask = 0x1FFF;
constexpr UINT32 kGfpregLastShift = 16;
constexpr UINT32 kSectorBytes = 4096;
constexpr UINT32 kMinRegionSectors = 2;
constexpr UINT32 kLinearAddressMask = 0xFFFFFF;

constexpr UINT16 kImageWords = KEVRA_SHADOW_RAM_WORDS;
constexpr UINT16 kErasedWord = 0xFFFF;
constexpr UINT16 kNvmIdLed = 0x04;
constexpr UINT16 kSignatureWord = 0x13;
constexpr UINT16 kSignatureUnsigned = 0xC000;
constexpr UINT32 kSignatureByte = 2 * kSignatureWord + 1;  // 0x27
constexpr UINT8 kSignatureMask = 0xC0;
constexpr UINT8 kSignatureValid = 0x80;
constexpr UINT8 kSignatureSign = 0xBF;  // clears bit 14 of the word: 11b becomes 10b
constexpr UINT8 kSignatureInvalidated = 0x00;

// The checksum-valid flag: VQT-kmo keeps it elsewhere.
constexpr UINT16 kFlagWordKmo = 0x03;
constexpr UINT16 kFlagMaskKmo = 0x0001;
constexpr UINT16 kFlagWord = 0x19;
constexpr UINT16 kFlagMask = 0x0040;

constexpr UINT32 kCyclePolls = 10000000;  // completion wait, 1 µs apart; also the foreign cycle's wait
constexpr UINT32 kCycleAttempts = 11;
constexpr UINT32 kEraseFailuresTolerated = 10;
constexpr UINT32 kByteRetries = 100;
constexpr UINT32 kByteRetryUs = 100;
constexpr UINT32 kCommitPacingUs = 100;
constexpr UINT32 kReloadWaitMs = 10;
constexpr UINT16 kIdLedDefault = 0x1981;

// The erase block sizes `berasesz` selects.
constexpr UINT32 kEraseSectorBytes[] = {256, 4 * 1024, 8 * 1024, 64 * 1024};

UINT16 ReadFlash16(kevra_hw* hw, UINT32 reg) {
    return _ToviKEVRAReadVth8Reg16(hw->back, hw->flash_address, reg);
}
void WriteFlash16(kevra_hw* hw, UINT32 reg, UINT16 value) {
    _ToviKEVRAWriteVth8Reg16(hw->back, hw->flash_address, reg, value);
}
UINT32 ReadFlash32(kevra_hw* hw, UINT32 reg) {
    return _ToviKEVRAReadVth8Reg(hw->back, hw->flash_address, reg);
}
void WriteFlash32(kevra_hw* hw, UINT32 reg, UINT32 value) {
    _ToviKEVRAWriteVth8Reg(hw->back, hw->flash_address, reg, value);
}

void ReportMutex(const char* text) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s", text);
}

void ReportStatus(const char* format, const char* routine, INT32 status) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, format, routine, status);
}

// Without a window every flash access would go through a null pointer.
bool FlashUnmapped(kevra_hw* hw, const char* routine) {
    if (hw->flash_address != nullptr) return false;
    KevraReport("%s: ERROR: Flash registers not mapped\n", routine);
    return true;
}

void CleanShadowRam(kevra_hw* hw) {
    for (kevra_shadow_ram& entry : hw->dev_spec.vth8lan.shadow_ram) entry = {kErasedWord, FALSE};
}

// The table's slots, so that the adapter module's own lock replaces ours when it fills them.
INT32 AcquireNvm(kevra_hw* hw) {
    return hw->nvm.ops.acquire != nullptr ? hw->nvm.ops.acquire(hw) : kevra_acquire_nvm_vth8lan(hw);
}
void ReleaseNvm(kevra_hw* hw) {
    if (hw->nvm.ops.release != nullptr) {
        hw->nvm.ops.release(hw);
    } else {
        kevra_release_nvm_vth8lan(hw);
    }
}

// The bank in force as a word offset in the region; bank 0 when none is found.
UINT32 ValidBankOffset(kevra_hw* hw, const char* routine) {
    UINT32 bank = 0;
    if (kevra_valid_nvm_bank_detect_vth8lan(hw, &bank) != KEVRA_SUCCESS) {
        KevraReport("%s: Could not detect valid bank, assuming bank 0\n", routine);
        bank = 0;
    }
    return bank != 0 ? hw->nvm.flash_bank_size : 0;
}

// A read or write cycle of one or two bytes, with its attempts; `write` carries the data to program.
INT32 RunDataCycle(kevra_hw* hw, UINT32 offset, UINT8 size, const UINT16* write, UINT16* read, const char* routine) {
    const UINT32 linear = (offset & kLinearAddressMask) + hw->nvm.flash_base_addr;
    for (UINT32 attempt = 0; attempt < kCycleAttempts; ++attempt) {
        ToviDelayMicroseconds(1);
        INT32 status = kevra_flash_cycle_init_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
        UINT16 control = static_cast<UINT16>((ReadFlash16(hw, VTH8_FLASH_HSFLCTL) & kHsflctlKeepForCycle) |
                                             (size - 1) << kHsflctlCountShift);
        if (write != nullptr) control |= kHsflctlWriteCycle;
        WriteFlash16(hw, VTH8_FLASH_HSFLCTL, control);
        WriteFlash32(hw, VTH8_FLASH_LINEAR_ADDR, linear);
        if (write != nullptr) WriteFlash32(hw, VTH8_FLASH_DATA, *write);
        status = kevra_flash_cycle_vth8lan(hw, kCyclePolls);
        if (status == KEVRA_SUCCESS) {
            if (read != nullptr) {
                const UINT32 data = ReadFlash32(hw, VTH8_FLASH_DATA);
                *read = static_cast<UINT16>(size == 1 ? data & 0xFF : data & 0xFFFF);
            }
            return KEVRA_SUCCESS;
        }
        const UINT16 hsfsts = ReadFlash16(hw, VTH8_FLASH_HSFSTS);
        if ((hsfsts & (kHsfstsError | kHsfstsDone)) == 0) {
            KevraReport("%s: Timeout error - flash cycle did not complete.\n", routine);
            return KEVRA_ERR_NVM;
        }
    }
    return KEVRA_ERR_NVM;
}

bool BadDataRequest(UINT32 offset, UINT8 size) {
    return (size != 1 && size != 2) || offset > kLinearAddressMask;
}

// A commit's failure past the erase: the lock goes, the caller's status with it.
INT32 CommitFailed(kevra_hw* hw, INT32 status, const char* routine, bool copying) {
    if (copying) KevraReport("%s: Flash commit failed.\n", routine);
    ReleaseNvm(hw);
    ReportStatus("%s: NVM update error: %d\n", routine, status);
    return status;
}

}  // namespace

// ---- the NVM operations ----------------------------------------------------------------------------

INT32 kevra_init_nvm_params_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_nvm_params_vth8lan";
    KevraTraceEntry(kName);
    if (FlashUnmapped(hw, kName)) return KEVRA_ERR_CONFIG;
    const UINT32 gfpreg = ReadFlash32(hw, VTH8_FLASH_GFPREG);
    const UINT32 base = gfpreg & kGfpregSectorMask;
    const UINT32 last = (gfpreg >> kGfpregLastShift) & kGfpregSectorMask;
    // Two banks of at least the image each, or a commit writes past the region.
    if (last < base || last - base + 1 < kMinRegionSectors) {
        KevraReport("%s: ERROR: Invalid GbE flash region\n", kName);
        return KEVRA_ERR_CONFIG;
    }
    hw->nvm.type = kevra_nvm_flash_sw;
    hw->nvm.word_size = kImageWords;
    hw->nvm.flash_base_addr = base * kSectorBytes;
    hw->nvm.flash_bank_size = (last - base + 1) * kSectorBytes / 4;
    CleanShadowRam(hw);
    // The family record's two locks are never used.
    ReportMutex("Shared code requesting mutex init, we ignore");
    ReportMutex("Shared code requesting mutex init, we ignore");
    kevra_nvm_operations& ops = hw->nvm.ops;
    ops.acquire = kevra_acquire_nvm_vth8lan;
    ops.release = kevra_release_nvm_vth8lan;
    ops.read = kevra_read_nvm_vth8lan;
    ops.update = kevra_update_nvm_checksum_vth8lan;
    ops.valid_led_default = kevra_valid_led_default_vth8lan;
    ops.validate = kevra_validate_nvm_checksum_vth8lan;
    ops.write = kevra_write_nvm_vth8lan;
    return KEVRA_SUCCESS;
}

INT32 kevra_acquire_nvm_vth8lan(kevra_hw*) {
    KevraTraceEntry("kevra_acquire_nvm_vth8lan");
    ReportMutex("Shared code requesting mutex acquire, we ignore");
    return KEVRA_SUCCESS;
}

void kevra_release_nvm_vth8lan(kevra_hw*) {
    KevraTraceEntry("kevra_release_nvm_vth8lan");
    ReportMutex("Shared code requesting mutex release, we ignore");
}

INT32 kevra_read_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_read_nvm_vth8lan";
    KevraTraceEntry(kName);
    if (!KevraNvmRequestInBounds(hw, offset, words, kName)) {
        ReportStatus("%s: NVM read error: %d\n", kName, KEVRA_ERR_NVM);
        return KEVRA_ERR_NVM;
    }
    (void)AcquireNvm(hw);
    const UINT32 bank_offset = ValidBankOffset(hw, kName);
    INT32 status = KEVRA_SUCCESS;
    for (UINT16 i = 0; i < words; ++i) {
        const kevra_shadow_ram& entry = hw->dev_spec.vth8lan.shadow_ram[offset + i];
        if (entry.modified) {
            data[i] = entry.value;
            continue;
        }
        UINT16 word = 0;
        status = kevra_read_flash_word_vth8lan(hw, bank_offset + offset + i, &word);
        if (status != KEVRA_SUCCESS) break;
        data[i] = word;
    }
    ReleaseNvm(hw);
    if (status != KEVRA_SUCCESS) ReportStatus("%s: NVM read error: %d\n", kName, status);
    return status;
}

INT32 kevra_write_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_write_nvm_vth8lan";
    KevraTraceEntry(kName);
    if (!KevraNvmRequestInBounds(hw, offset, words, kName)) return KEVRA_ERR_NVM;
    (void)AcquireNvm(hw);
    for (UINT16 i = 0; i < words; ++i) hw->dev_spec.vth8lan.shadow_ram[offset + i] = {data[i], TRUE};
    ReleaseNvm(hw);
    return KEVRA_SUCCESS;
}

INT32 kevra_update_nvm_checksum_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_nvm_checksum_vth8lan";
    KevraTraceEntry(kName);
    INT32 status = kevra_update_nvm_checksum_generic(hw);
    if (status != KEVRA_SUCCESS) {
        ReportStatus("%s: NVM update error: %d\n", kName, status);
        return status;
    }
    if (hw->nvm.type != kevra_nvm_flash_sw) return KEVRA_SUCCESS;

    (void)AcquireNvm(hw);
    const UINT32 old_bank = ValidBankOffset(hw, kName);
    const UINT32 new_bank = old_bank == 0 ? hw->nvm.flash_bank_size : 0;
    status = kevra_erase_flash_bank_vth8lan(hw, old_bank == 0 ? 1 : 0);
    if (status != KEVRA_SUCCESS) return CommitFailed(hw, status, kName, false);

    const kevra_shadow_ram* shadow = hw->dev_spec.vth8lan.shadow_ram;
    for (UINT32 i = 0; i < kImageWords; ++i) {
        UINT16 word = shadow[i].value;
        if (!shadow[i].modified) {
            status = kevra_read_flash_word_vth8lan(hw, old_bank + i, &word);
            if (status != KEVRA_SUCCESS) return CommitFailed(hw, status, kName, true);
        }
        // The new bank stays unsigned until its last byte is in.
        if (i == kSignatureWord) word |= kSignatureUnsigned;
        const UINT32 byte_offset = 2 * (new_bank + i);
        ToviDelayMicroseconds(kCommitPacingUs);
        status = kevra_retry_write_flash_byte_vth8lan(hw, byte_offset, static_cast<UINT8>(word & 0xFF));
        if (status != KEVRA_SUCCESS) return CommitFailed(hw, status, kName, true);
        ToviDelayMicroseconds(kCommitPacingUs);
        status = kevra_retry_write_flash_byte_vth8lan(hw, byte_offset + 1, static_cast<UINT8>(word >> 8));
        if (status != KEVRA_SUCCESS) return CommitFailed(hw, status, kName, true);
    }

    UINT16 signature = 0;
    status = kevra_read_flash_word_vth8lan(hw, new_bank + kSignatureWord, &signature);
    if (status == KEVRA_SUCCESS) {
        status = kevra_retry_write_flash_byte_vth8lan(hw, 2 * new_bank + kSignatureByte,
                                                      static_cast<UINT8>((signature >> 8) & kSignatureSign));
    }
    if (status == KEVRA_SUCCESS) {
        status = kevra_retry_write_flash_byte_vth8lan(hw, 2 * old_bank + kSignatureByte, kSignatureInvalidated);
    }
    if (status != KEVRA_SUCCESS) return CommitFailed(hw, status, kName, false);

    CleanShadowRam(hw);
    ReleaseNvm(hw);
    if (hw->nvm.ops.reload != nullptr) hw->nvm.ops.reload(hw);
    ToviDelayMilliseconds(kReloadWaitMs);
    return KEVRA_SUCCESS;
}

INT32 kevra_validate_nvm_checksum_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_nvm_checksum_vth8lan");
    const bool kmo = hw->mac.type == kevra_vqt_kmo;
    const UINT16 flag_word = kmo ? kFlagWordKmo : kFlagWord;
    const UINT16 flag_mask = kmo ? kFlagMaskKmo : kFlagMask;
    UINT16 data = 0;
    INT32 status = hw->nvm.ops.read(hw, flag_word, 1, &data);
    if (status != KEVRA_SUCCESS) return status;
    if ((data & flag_mask) == 0) {
        data |= flag_mask;
        status = hw->nvm.ops.write(hw, flag_word, 1, &data);
        if (status != KEVRA_SUCCESS) return status;
        status = hw->nvm.ops.update(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    return kevra_validate_nvm_checksum_generic(hw);
}

INT32 kevra_valid_led_default_vth8lan(kevra_hw* hw, UINT16* data) {
    KevraTraceEntry("kevra_valid_led_default_vth8lan");
    const INT32 status = hw->nvm.ops.read(hw, kNvmIdLed, 1, data);
    if (status != KEVRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) *data = kIdLedDefault;
    return KEVRA_SUCCESS;
}

// ---- flash access ----------------------------------------------------------------------------------

INT32 kevra_valid_nvm_bank_detect_vth8lan(kevra_hw* hw, UINT32* bank) {
    constexpr char kName[] = "kevra_valid_nvm_bank_detect_vth8lan";
    KevraTraceEntry(kName);
    if (hw->mac.type == kevra_vth8lan || hw->mac.type == kevra_vth9lan) {
        const UINT32 eecd = kevra_read_reg(hw, kEecd);
        if ((eecd & kEecdBankKnown) == kEecdBankKnown) {
            *bank = (eecd >> kEecdBankShift) & 1;
            return KEVRA_SUCCESS;
        }
        KevraReport("%s: Unable to determine valid NVM bank via EEC - reading flash signature\n", kName);
    }
    *bank = 0;
    UINT8 signature = 0;
    INT32 status = kevra_read_flash_byte_vth8lan(hw, kSignatureByte, &signature);
    if (status != KEVRA_SUCCESS) return status;
    if ((signature & kSignatureMask) == kSignatureValid) return KEVRA_SUCCESS;
    status = kevra_read_flash_byte_vth8lan(hw, 2 * hw->nvm.flash_bank_size + kSignatureByte, &signature);
    if (status != KEVRA_SUCCESS) return status;
    if ((signature & kSignatureMask) == kSignatureValid) {
        *bank = 1;
        return KEVRA_SUCCESS;
    }
    KevraReport("%s: ERROR: No valid NVM bank present\n", kName);
    return KEVRA_ERR_NVM;
}

INT32 kevra_read_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8* data) {
    KevraTraceEntry("kevra_read_flash_byte_vth8lan");
    UINT16 word = 0;
    const INT32 status = kevra_read_flash_data_vth8lan(hw, offset, 1, &word);
    if (status == KEVRA_SUCCESS) *data = static_cast<UINT8>(word);
    return status;
}

INT32 kevra_read_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16* data) {
    KevraTraceEntry("kevra_read_flash_word_vth8lan");
    if (data == nullptr) return KEVRA_ERR_NVM;
    return kevra_read_flash_data_vth8lan(hw, 2 * offset, 2, data);
}

INT32 kevra_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 data) {
    KevraTraceEntry("kevra_write_flash_byte_vth8lan");
    return kevra_write_flash_data_vth8lan(hw, offset, 1, data);
}

INT32 kevra_write_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16 data) {
    KevraTraceEntry("kevra_write_flash_word_vth8lan");
    return kevra_write_flash_data_vth8lan(hw, 2 * offset, 2, data);
}

INT32 kevra_erase_flash_bank_vth8lan(kevra_hw* hw, UINT32 bank) {
    constexpr char kName[] = "kevra_erase_flash_bank_vth8lan";
    KevraTraceEntry(kName);
    if (FlashUnmapped(hw, kName)) return KEVRA_ERR_CONFIG;
    const UINT32 bank_bytes = 2 * hw->nvm.flash_bank_size;
    const UINT16 hsfsts = ReadFlash16(hw, VTH8_FLASH_HSFSTS);
    const UINT32 sector = kEraseSectorBytes[(hsfsts >> kHsfstsEraseSizeShift) & kHsfstsEraseSizeMask];
    const UINT32 start = hw->nvm.flash_base_addr + (bank != 0 ? bank_bytes : 0);
    // Whole sectors inside the bank, or the erase reaches the other bank or past the region.
    if (sector > bank_bytes || bank_bytes % sector != 0 || start % sector != 0) return KEVRA_ERR_NVM;
    const UINT32 sectors = bank_bytes / sector;
    UINT32 failures = 0;
    for (UINT32 j = 0; j < sectors;) {
        INT32 status = kevra_flash_cycle_init_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
        WriteFlash16(hw, VTH8_FLASH_HSFLCTL,
                     static_cast<UINT16>(ReadFlash16(hw, VTH8_FLASH_HSFLCTL) | kHsflctlEraseCycle));
        WriteFlash32(hw, VTH8_FLASH_LINEAR_ADDR, start + j * sector);
        status = kevra_flash_cycle_vth8lan(hw, kCyclePolls);
        if (status == KEVRA_SUCCESS) {
            ++j;
            continue;
        }
        if ((ReadFlash16(hw, VTH8_FLASH_HSFSTS) & (kHsfstsError | kHsfstsDone)) == 0) return KEVRA_ERR_NVM;
        if (++failures == kEraseFailuresTolerated) return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_flash_cycle_init_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_flash_cycle_init_vth8lan";
    KevraTraceEntry(kName);
    if (FlashUnmapped(hw, kName)) return KEVRA_ERR_CONFIG;
    UINT16 hsfsts = ReadFlash16(hw, VTH8_FLASH_HSFSTS);
    if ((hsfsts & kHsfstsDescriptorValid) == 0) {
        KevraReport("%s: Flash descriptor invalid.  SW Sequencing must be used.\n", kName);
        return KEVRA_ERR_NVM;
    }
    hsfsts |= kHsfstsError | kHsfstsAccessError;
    WriteFlash16(hw, VTH8_FLASH_HSFSTS, hsfsts);
    if ((hsfsts & kHsfstsInProgress) != 0) {
        UINT32 polls = 0;
        for (; polls < kCyclePolls; ++polls) {
            hsfsts = ReadFlash16(hw, VTH8_FLASH_HSFSTS);
            if ((hsfsts & kHsfstsInProgress) == 0) break;
            ToviDelayMicroseconds(1);
        }
        if (polls == kCyclePolls) {
            KevraReport("%s: Flash controller busy, cannot get access\n", kName);
            return KEVRA_ERR_NVM;
        }
    }
    WriteFlash16(hw, VTH8_FLASH_HSFSTS, static_cast<UINT16>(hsfsts | kHsfstsDone));
    return KEVRA_SUCCESS;
}

INT32 kevra_flash_cycle_vth8lan(kevra_hw* hw, UINT32 timeout) {
    KevraTraceEntry("kevra_flash_cycle_vth8lan");
    WriteFlash16(hw, VTH8_FLASH_HSFLCTL, static_cast<UINT16>(ReadFlash16(hw, VTH8_FLASH_HSFLCTL) | kHsflctlGo));
    UINT16 hsfsts = 0;
    for (UINT64 poll = 0; poll <= timeout; ++poll) {
        hsfsts = ReadFlash16(hw, VTH8_FLASH_HSFSTS);
        if ((hsfsts & kHsfstsDone) != 0) break;
        ToviDelayMicroseconds(1);
    }
    return (hsfsts & kHsfstsDone) != 0 && (hsfsts & kHsfstsError) == 0 ? KEVRA_SUCCESS : KEVRA_ERR_NVM;
}

INT32 kevra_read_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16* data) {
    constexpr char kName[] = "kevra_read_flash_data_vth8lan";
    KevraTraceEntry(kName);
    if (BadDataRequest(offset, size)) return KEVRA_ERR_NVM;
    return RunDataCycle(hw, offset, size, nullptr, data, kName);
}

INT32 kevra_write_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16 data) {
    constexpr char kName[] = "kevra_write_flash_data_vth8lan";
    KevraTraceEntry(kName);
    if (BadDataRequest(offset, size) || (size == 1 && data > 0xFF)) return KEVRA_ERR_NVM;
    return RunDataCycle(hw, offset, size, &data, nullptr, kName);
}

INT32 kevra_retry_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 byte) {
    constexpr char kName[] = "kevra_retry_write_flash_byte_vth8lan";
    KevraTraceEntry(kName);
    INT32 status = kevra_write_flash_byte_vth8lan(hw, offset, byte);
    for (UINT32 retry = 0; status != KEVRA_SUCCESS && retry < kByteRetries; ++retry) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Retrying Byte %2.2X at offset %u\n", kName, byte, offset);
        ToviDelayMicroseconds(kByteRetryUs);
        status = kevra_write_flash_byte_vth8lan(hw, offset, byte);
    }
    return status == KEVRA_SUCCESS ? KEVRA_SUCCESS : KEVRA_ERR_NVM;
}

// ---- the PHY side, and the registers and helpers the whole unit shares ------------------------------------

namespace {

constexpr UINT32 kVthPhyCtrlExt = 0x0018;
constexpr UINT32 kVthPhyStrap = 0x000C;
constexpr UINT32 kVthPhyFextnvm = 0x0028;
constexpr UINT32 kVthPhyLedctl = 0x0E00;
constexpr UINT32 kVthPhyExtcnfSize = 0x0F08;
constexpr UINT32 kVthPhyControl = 0x0F10;
constexpr UINT32 kVthPhyFwsm = 0x5B54;

// MAC registers and bits more than one part of the unit uses.
constexpr UINT32 kVthCtrl = 0x0000;
constexpr UINT32 kVthFextnvm6 = 0x0010;
constexpr UINT32 kVthLanPhyPc = 0x003C;
constexpr UINT32 kVthRctl = 0x0100;
constexpr UINT32 kVthPba = 0x1000;
constexpr UINT32 kVthRarCrc = 0x5F50;
constexpr UINT32 kVthCtrlForceSpeed = 1u << 11;
constexpr UINT32 kVthCtrlPhyReset = 1u << 31;
constexpr UINT32 kVthFextnvm6K1OffEnable = 1u << 8;
constexpr UINT32 kVthLanPhyPcKeep = 0xF3FFFFFF;  // all but bits 26-27
constexpr UINT32 kVthLanPhyPcSet = 0x08000000;   // bit 27 set, bit 26 clear
constexpr UINT32 kVthFwsmValid = 1u << 15;
constexpr UINT32 kVthRarValid = 0x80000000;

constexpr UINT32 kVthPhyStatusLanInitDone = 1u << 9;
constexpr UINT32 kVthPhyStatusResetAsserted = 1u << 10;
constexpr UINT32 kVthPhyEecdYdk3Configured = 1u << 8;  // clear: the YDK3 PHY still needs its script
constexpr UINT32 kVthPhyCtrlExtSmbusForced = 1u << 11;
constexpr UINT32 kVthPhyFextnvmSwConfig = 1u << 0;
constexpr UINT32 kVthPhyFextnvmSwConfigNew = 1u << 27;
constexpr UINT32 kVthPhyExtcnfLcdWriteDisable = 1u << 0;
constexpr UINT32 kVthPhyExtcnfOemWriteDisable = 1u << 3;
constexpr UINT32 kVthPhyExtcnfGate = 1u << 7;
constexpr UINT32 kVthPhyExtcnfPointerShift = 16;
constexpr UINT32 kVthPhyExtcnfPointerMask = 0xFFF;
constexpr UINT32 kVthPhyExtcnfSizeShift = 16;
constexpr UINT32 kVthPhyExtcnfSizeMask = 0xFF;
constexpr UINT32 kVthPhyFwsmResetPermitted = 1u << 6;
constexpr UINT32 kVthPhyStrapAddressShift = 17;
constexpr UINT32 kVthPhyStrapAddressMask = 0x7F;
constexpr UINT32 kVthPhyStrapFrequencyShift = 12;
constexpr UINT32 kVthPhyStrapFrequencyMask = 0x3;

// PHY control: the LPLU and gigabit-disable requests the OEM bits mirror.
constexpr UINT32 kVthPhyD0Lplu = 1u << 1;
constexpr UINT32 kVthPhyNonD0Lplu = 1u << 2;
constexpr UINT32 kVthPhyNonD0GbeDisable = 1u << 3;
constexpr UINT32 kVthPhyGbeDisable = 1u << 6;
constexpr UINT32 kVthPhyGbeDisableBoth = kVthPhyNonD0GbeDisable | kVthPhyGbeDisable;

// Page p, register r as the accessors take it: registers above 31 (page 800's) carry their upper bits from bit 21.
constexpr UINT32 VthPhyOffset(UINT32 page, UINT32 reg) {
    return (reg & ~0x1Fu) << 16 | page << 5 | (reg & 0x1Fu);
}
constexpr UINT32 kVthPhyEmiAddress = 16;
constexpr UINT32 kVthPhyEmiData = 17;
constexpr UINT32 kVthPhyIdHigh = 2;
constexpr UINT32 kVthPhyIdLow = 3;
constexpr UINT32 kVthPhyOemBits = VthPhyOffset(768, 25);
constexpr UINT32 kVthPhySmbusAddress = VthPhyOffset(768, 26);
constexpr UINT32 kVthPhyLedConfig = VthPhyOffset(768, 30);
constexpr UINT32 kVthPhyKmrnMode = VthPhyOffset(769, 16);
constexpr UINT32 kVthPhyPortGeneral = VthPhyOffset(769, 17);
constexpr UINT32 kVthPhySmbusControl = VthPhyOffset(769, 23);
constexpr UINT32 kVthPhyPageSelect = 0x1F;
constexpr UINT32 kVthPhyRegisterMask = 0x1F;

constexpr UINT16 kVthPhyPortGeneralBit4 = 1u << 4;
constexpr UINT16 kVthPhyMdioSlow = 0x0400;
constexpr UINT16 kVthPhyUnanswered = 0xFFFF;
constexpr UINT32 kVthPhyNoIdentifier = 0xFFFFFFF0;
constexpr UINT16 kVthPhyOemLplu = 1u << 2;
constexpr UINT16 kVthPhyOemGbeDisable = 1u << 6;
constexpr UINT16 kVthPhyOemRestartAn = 1u << 10;
constexpr UINT16 kVthPhySmbusKeep = 0xFF80;
constexpr UINT16 kVthPhySmbusProgrammed = 0x0280;  // bits 7 and 9
constexpr UINT16 kVthPhySmbusFreqLow = 1u << 8;
constexpr UINT16 kVthPhySmbusFreqHigh = 1u << 12;
constexpr UINT16 kVthPhySmbusForceSmbus = 0x0001;

// The Jaltor interconnect's K1 configuration.
constexpr UINT32 kVthJltrK1Config = 7;
constexpr UINT16 kVthJltrK1Enable = 1u << 1;

constexpr UINT32 kVthPhyFlagFreePolls = 100;
constexpr UINT32 kVthPhyFlagTakenPolls = 1000;
constexpr UINT32 kVthPhyLanInitPolls = 1500;
constexpr UINT32 kVthPhyLanInitPollUs = 100;
constexpr UINT32 kVthPhyIdAttempts = 2;

bool VthPhyIsVqt(const kevra_hw* hw) {
    return hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo;
}
// The PHYs of the VQT types: flow-control refresh and a statistics page.
bool VthPhyIsVz(const kevra_hw* hw) {
    const kevra_phy_type type = hw->phy.type;
    return type == kevra_phy_VZ134 || type == kevra_phy_VZ133 || type == kevra_phy_VZ135 || type == kevra_phy_vz131;
}
// The VQT-kmo devices with a clock request.
bool VthClockRequestDevice(const kevra_hw* hw) {
    return hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_A || hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_B;
}
bool VthFirmwareValid(kevra_hw* hw) {
    return (kevra_read_reg(hw, kVthPhyFwsm) & kVthFwsmValid) != 0;
}
// The types whose NVM sits in banks that the configuration-done wait checks.
bool VthPhyHasLanInit(const kevra_hw* hw) {
    return hw->mac.type == kevra_vth10lan || VthPhyIsVqt(hw);
}

// The locked slots, or the PHY error when the table has none: nothing here may call through an empty slot.
INT32 VthPhyReadLocked(kevra_hw* hw, UINT32 offset, UINT16* data) {
    return hw->phy.ops.read_reg_locked != nullptr ? hw->phy.ops.read_reg_locked(hw, offset, data) : KEVRA_ERR_PHY;
}
INT32 VthPhyWriteLocked(kevra_hw* hw, UINT32 offset, UINT16 data) {
    return hw->phy.ops.write_reg_locked != nullptr ? hw->phy.ops.write_reg_locked(hw, offset, data) : KEVRA_ERR_PHY;
}

// One identifier read of the accessibility test: 0 when either half failed or read all ones.
UINT32 VthPhyReadIdLocked(kevra_hw* hw, UINT16* low) {
    UINT16 high = 0;
    if (VthPhyReadLocked(hw, kVthPhyIdHigh, &high) != KEVRA_SUCCESS || high == kVthPhyUnanswered) return 0;
    if (VthPhyReadLocked(hw, kVthPhyIdLow, low) != KEVRA_SUCCESS || *low == kVthPhyUnanswered) return 0;
    return static_cast<UINT32>(high) << 16 | (*low & 0xFFF0u);
}

// The enable bit of the software PHY configuration in the NVM feature register, 0 when the type has none.
UINT32 VthPhyLcdEnableBit(const kevra_hw* hw) {
    switch (hw->mac.type) {
        case kevra_vth8lan:
            if (hw->phy.type != kevra_phy_ydk_3) return 0;
            if (hw->device_id == KEVRA_DEV_ID_VTH8_SWCFG_A || hw->device_id == KEVRA_DEV_ID_VTH8_SWCFG_B) {
                return kVthPhyFextnvmSwConfig;
            }
            return kVthPhyFextnvmSwConfigNew;
        case kevra_vqtlan:
        case kevra_vqt2lan:
        case kevra_vqt_kmo:
            return kVthPhyFextnvmSwConfigNew;
        default:
            return 0;
    }
}

// Steps 3-6 of the software configuration, the flag held: the SMBus address, the LED configuration and the
// NVM's extended-configuration entries.
INT32 VthPhyLcdEntries(kevra_hw* hw) {
    const UINT32 extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    if ((hw->mac.type == kevra_vth8lan || hw->mac.type == kevra_vqtlan) &&
        (extcnf_ctrl & kVthPhyExtcnfLcdWriteDisable) != 0) {
        return KEVRA_SUCCESS;
    }
    const UINT32 entries = (kevra_read_reg(hw, kVthPhyExtcnfSize) >> kVthPhyExtcnfSizeShift) & kVthPhyExtcnfSizeMask;
    if (entries == 0) return KEVRA_SUCCESS;

    if ((hw->mac.type == kevra_vqtlan && (extcnf_ctrl & kVthPhyExtcnfOemWriteDisable) == 0) ||
        hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo) {
        INT32 status = kevra_write_smbus_addr(hw);
        if (status != KEVRA_SUCCESS) return status;
        const UINT16 ledctl = static_cast<UINT16>(kevra_read_reg(hw, kVthPhyLedctl));
        status = kevra_write_phy_reg_qk_locked(hw, kVthPhyLedConfig, ledctl);
        if (status != KEVRA_SUCCESS) return status;
    }

    // The pointer counts dwords; the NVM read counts words.
    UINT32 word = ((extcnf_ctrl >> kVthPhyExtcnfPointerShift) & kVthPhyExtcnfPointerMask) * 2;
    UINT16 page = 0;
    for (UINT32 entry = 0; entry < entries; ++entry, word += 2) {
        UINT16 data = 0;
        UINT16 reg = 0;
        INT32 status = kevra_read_nvm(hw, static_cast<UINT16>(word), 1, &data);
        if (status == KEVRA_SUCCESS) status = kevra_read_nvm(hw, static_cast<UINT16>(word + 1), 1, &reg);
        if (status != KEVRA_SUCCESS) return status;
        if (reg == kVthPhyPageSelect) {
            page = data;
            continue;
        }
        status = VthPhyWriteLocked(hw, (reg & kVthPhyRegisterMask) | page, data);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

}  // namespace

// ---- the software flag --------------------------------------------------------------------------------------

INT32 kevra_acquire_swflag_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_acquire_swflag_vth8lan";
    KevraTraceEntry(kName);
    ReportMutex("Shared code requesting mutex acquire, we ignore");

    UINT32 extcnf_ctrl = 0;
    bool free = false;
    for (UINT32 poll = 0; poll < kVthPhyFlagFreePolls && !free; ++poll) {
        extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
        free = (extcnf_ctrl & KEVRA_EXTCNF_CTRL_SWFLAG) == 0;
        if (!free) ToviDelayMilliseconds(1);
    }
    if (!free) {
        KevraReport("%s: SW has already locked the resource.\n", kName);
        ReportMutex("Shared code requesting mutex release, we ignore");
        return KEVRA_ERR_CONFIG;
    }

    kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl | KEVRA_EXTCNF_CTRL_SWFLAG);
    for (UINT32 poll = 0; poll < kVthPhyFlagTakenPolls; ++poll) {
        extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
        if ((extcnf_ctrl & KEVRA_EXTCNF_CTRL_SWFLAG) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(1);
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK,
                         "%s: Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x EXTCNF_CTRL=0x%8.8x)\n",
                         kName, kevra_read_reg(hw, kVthPhyFwsm), extcnf_ctrl);
    kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl & ~KEVRA_EXTCNF_CTRL_SWFLAG);
    ReportMutex("Shared code requesting mutex release, we ignore");
    return KEVRA_ERR_CONFIG;
}

void kevra_release_swflag_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_release_swflag_vth8lan";
    KevraTraceEntry(kName);
    const UINT32 extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    if ((extcnf_ctrl & KEVRA_EXTCNF_CTRL_SWFLAG) != 0) {
        kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl & ~KEVRA_EXTCNF_CTRL_SWFLAG);
    } else {
        KevraReport("%s: Semaphore unexpectedly released by sw/fw/hw\n", kName);
    }
    ReportMutex("Shared code requesting mutex release, we ignore");
}

// ---- firmware -----------------------------------------------------------------------------------------------

INT32 kevra_check_reset_block_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_reset_block_vth8lan");
    if (hw->phy.reset_disable) return KEVRA_BLK_PHY_RESET;
    return (kevra_read_reg(hw, kVthPhyFwsm) & kVthPhyFwsmResetPermitted) != 0 ? KEVRA_SUCCESS : KEVRA_BLK_PHY_RESET;
}

BOOLEAN kevra_check_mng_mode_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_mng_mode_vth8lan");
    return (kevra_read_reg(hw, kVthPhyFwsm) & 0x800Eu) == 0x8004u;
}

BOOLEAN kevra_check_mng_mode_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_mng_mode_vqtlan");
    return (kevra_read_reg(hw, kVthPhyFwsm) & 0x8004u) == 0x8004u;
}

void kevra_gate_hw_phy_config_vth8lan(kevra_hw* hw, BOOLEAN gate) {
    KevraTraceEntry("kevra_gate_hw_phy_config_vth8lan");
    if (hw->mac.type != kevra_vqt2lan && hw->mac.type != kevra_vqt_kmo) return;
    UINT32 extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    extcnf_ctrl = gate ? extcnf_ctrl | kVthPhyExtcnfGate : extcnf_ctrl & ~kVthPhyExtcnfGate;
    kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl);
}

// ---- PHY access ---------------------------------------------------------------------------------------------

INT32 __kevra_access_emi_reg_locked(kevra_hw* hw, UINT16 address, UINT16* data, BOOLEAN read) {
    KevraTraceEntry("__kevra_access_emi_reg_locked");
    const INT32 status = VthPhyWriteLocked(hw, kVthPhyEmiAddress, address);
    if (status != KEVRA_SUCCESS) return status;
    return read ? VthPhyReadLocked(hw, kVthPhyEmiData, data) : VthPhyWriteLocked(hw, kVthPhyEmiData, *data);
}

INT32 kevra_read_emi_reg_locked(kevra_hw* hw, UINT16 addr, UINT16* data) {
    KevraTraceEntry("kevra_read_emi_reg_locked");
    return __kevra_access_emi_reg_locked(hw, addr, data, TRUE);
}

INT32 kevra_write_emi_reg_locked(kevra_hw* hw, UINT16 addr, UINT16 data) {
    KevraTraceEntry("kevra_write_emi_reg_locked");
    return __kevra_access_emi_reg_locked(hw, addr, &data, FALSE);
}

INT32 kevra_set_mdio_slow_mode_qk(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_mdio_slow_mode_qk");
    UINT16 value = 0;
    const INT32 status = kevra_read_phy_reg(hw, kVthPhyKmrnMode, &value);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_write_phy_reg(hw, kVthPhyKmrnMode, static_cast<UINT16>(value | kVthPhyMdioSlow));
}

BOOLEAN kevra_phy_is_accessible_vqtlan(kevra_hw* hw) {
    INT32 flag_status = KEVRA_SUCCESS;
    return kevra_phy_is_accessible_flag_vqtlan(hw, &flag_status);
}

BOOLEAN kevra_phy_is_accessible_flag_vqtlan(kevra_hw* hw, INT32* flag_status) {
    KevraTraceEntry("kevra_phy_is_accessible_vqtlan");
    *flag_status = KEVRA_SUCCESS;
    kevra_phy_info& phy = hw->phy;
    UINT16 low = 0;
    UINT32 id = 0;
    for (UINT32 attempt = 0; attempt < kVthPhyIdAttempts && id == 0; ++attempt) id = VthPhyReadIdLocked(hw, &low);

    const bool known = phy.id != 0 && phy.id == id;
    if (!known && phy.id == 0 && id != 0) {
        phy.id = id;
        phy.revision = low & 0xFu;
    } else if (!known) {
        // Again without the flag, slowly: the plain accessors take it themselves.
        kevra_release_phy(hw);
        if (kevra_set_mdio_slow_mode_qk(hw) != KEVRA_SUCCESS) {
            *flag_status = kevra_acquire_phy(hw);
            return FALSE;
        }
        const UINT32 saved_id = phy.id;
        const UINT32 saved_revision = phy.revision;
        const INT32 status = kevra_get_phy_id(hw);
        // A PHY that answers all ones (or nothing) has not been read: keep what was known of it.
        const bool answered = status == KEVRA_SUCCESS && phy.id != 0 && phy.id != kVthPhyNoIdentifier;
        if (!answered) {
            phy.id = saved_id;
            phy.revision = saved_revision;
        }
        *flag_status = kevra_acquire_phy(hw);
        if (*flag_status != KEVRA_SUCCESS || !answered) return FALSE;
    }

    if (hw->mac.type == kevra_vqt_kmo) {
        UINT16 smbus = 0;
        (void)VthPhyReadLocked(hw, kVthPhySmbusControl, &smbus);
        (void)VthPhyWriteLocked(hw, kVthPhySmbusControl, static_cast<UINT16>(smbus & ~kVthPhySmbusForceSmbus));
        kevra_write_reg(hw, kVthPhyCtrlExt, kevra_read_reg(hw, kVthPhyCtrlExt) & ~kVthPhyCtrlExtSmbusForced);
    }
    return TRUE;
}

// ---- configuration after a reset ----------------------------------------------------------------------------

INT32 kevra_sw_lcd_config_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_sw_lcd_config_vth8lan");
    const UINT32 enable_bit = VthPhyLcdEnableBit(hw);
    if (enable_bit == 0) return KEVRA_SUCCESS;
    INT32 status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    if ((kevra_read_reg(hw, kVthPhyFextnvm) & enable_bit) != 0) status = VthPhyLcdEntries(hw);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_oem_bits_config_vth8lan(kevra_hw* hw, BOOLEAN d0_state) {
    KevraTraceEntry("kevra_oem_bits_config_vth8lan");
    if (!VthPhyIsVqt(hw)) return KEVRA_SUCCESS;
    INT32 status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;

    const bool firmware_writes =
        hw->mac.type == kevra_vqtlan && (kevra_read_reg(hw, KEVRA_EXTCNF_CTRL) & kVthPhyExtcnfOemWriteDisable) != 0;
    if (firmware_writes || (kevra_read_reg(hw, kVthPhyFextnvm) & kVthPhyFextnvmSwConfigNew) == 0) {
        kevra_release_phy(hw);
        return KEVRA_SUCCESS;
    }

    const UINT32 control = kevra_read_reg(hw, kVthPhyControl);
    UINT16 oem = 0;
    status = VthPhyReadLocked(hw, kVthPhyOemBits, &oem);
    if (status != KEVRA_SUCCESS) {
        kevra_release_phy(hw);
        return status;
    }
    oem = static_cast<UINT16>(oem & ~(kVthPhyOemGbeDisable | kVthPhyOemLplu));
    const UINT32 gbe_disable = d0_state ? kVthPhyGbeDisable : kVthPhyGbeDisable | kVthPhyNonD0GbeDisable;
    const UINT32 lplu = d0_state ? kVthPhyD0Lplu : kVthPhyD0Lplu | kVthPhyNonD0Lplu;
    if ((control & gbe_disable) != 0) oem |= kVthPhyOemGbeDisable;
    if ((control & lplu) != 0) oem |= kVthPhyOemLplu;
    if ((d0_state || hw->mac.type != kevra_vqtlan) && kevra_check_reset_block(hw) == KEVRA_SUCCESS) {
        oem |= kVthPhyOemRestartAn;
    }
    status = VthPhyWriteLocked(hw, kVthPhyOemBits, oem);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_write_smbus_addr(kevra_hw* hw) {
    constexpr char kName[] = "kevra_write_smbus_addr";
    KevraTraceEntry(kName);
    const UINT32 strap = kevra_read_reg(hw, kVthPhyStrap);
    UINT16 value = 0;
    const INT32 status = kevra_read_phy_reg_qk_locked(hw, kVthPhySmbusAddress, &value);
    if (status != KEVRA_SUCCESS) return status;

    value = static_cast<UINT16>((value & kVthPhySmbusKeep) | kVthPhySmbusProgrammed |
                                ((strap >> kVthPhyStrapAddressShift) & kVthPhyStrapAddressMask));
    if (hw->phy.type == kevra_phy_vz131) {
        const UINT32 frequency = (strap >> kVthPhyStrapFrequencyShift) & kVthPhyStrapFrequencyMask;
        if (frequency == 0) {
            KevraReport("%s: Unsupported SMB frequency in PHY\n", kName);
        } else {
            const UINT32 code = frequency - 1;
            value = static_cast<UINT16>(value & ~(kVthPhySmbusFreqLow | kVthPhySmbusFreqHigh));
            if ((code & 1u) != 0) value |= kVthPhySmbusFreqLow;
            if ((code & 2u) != 0) value |= kVthPhySmbusFreqHigh;
        }
    }
    return kevra_write_phy_reg_qk_locked(hw, kVthPhySmbusAddress, value);
}

void kevra_lan_init_done_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_lan_init_done_vth8lan";
    KevraTraceEntry(kName);
    UINT32 status = 0;
    bool done = false;
    for (UINT32 poll = 0; poll < kVthPhyLanInitPolls && !done; ++poll) {
        status = kevra_read_reg(hw, KEVRA_STATUS);
        ToviDelayMicroseconds(kVthPhyLanInitPollUs);
        done = (status & kVthPhyStatusLanInitDone) != 0;
    }
    if (!done) KevraReport("%s: LAN_INIT_DONE not set, increase timeout\n", kName);
    kevra_write_reg(hw, KEVRA_STATUS, status & ~kVthPhyStatusLanInitDone);
}

INT32 kevra_get_cfg_done_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_cfg_done_vth8lan";
    KevraTraceEntry(kName);
    (void)kevra_get_cfg_done_generic(hw);

    if (VthPhyHasLanInit(hw)) {
        kevra_lan_init_done_vth8lan(hw);
    } else if (kevra_get_auto_rd_done_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Auto Read Done did not complete\n", kName);
    }

    const UINT32 status = kevra_read_reg(hw, KEVRA_STATUS);
    if ((status & kVthPhyStatusResetAsserted) != 0) {
        kevra_write_reg(hw, KEVRA_STATUS, status & ~kVthPhyStatusResetAsserted);
    } else {
        KevraReport("%s: PHY Reset Asserted not set - needs delay\n", kName);
    }

    if (VthPhyHasLanInit(hw)) {
        UINT32 bank = 0;
        if (kevra_valid_nvm_bank_detect_vth8lan(hw, &bank) != KEVRA_SUCCESS) {
            KevraReport("%s: EEPROM not present\n", kName);
            return KEVRA_ERR_CONFIG;
        }
    } else if ((kevra_read_reg(hw, kEecd) & kVthPhyEecdYdk3Configured) == 0 && hw->phy.type == kevra_phy_ydk_3) {
        (void)kevra_phy_init_script_ydk3(hw);
    }
    return KEVRA_SUCCESS;
}

void kevra_power_down_phy_copper_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_power_down_phy_copper_vth8lan");
    if (!kevra_check_mng_mode(hw) && kevra_check_reset_block(hw) == KEVRA_SUCCESS) kevra_power_down_phy_copper(hw);
}

// ---- the Jaltor lock-loss workaround --------------------------------------------------------------------------

void kevra_set_jltr_lock_loss_workaround_vth8lan(kevra_hw* hw, BOOLEAN state) {
    constexpr char kName[] = "kevra_set_jltr_lock_loss_workaround_vth8lan";
    KevraTraceEntry(kName);
    if (hw->mac.type != kevra_vth8lan) {
        KevraReport("%s: Workaround applies to VTH8 only.\n", kName);
        return;
    }
    hw->dev_spec.vth8lan.jltr_lock_loss_workaround_enabled = state;
}

BOOLEAN kevra_get_jltr_lock_loss_workaround_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_jltr_lock_loss_workaround_vth8lan";
    KevraTraceEntry(kName);
    if (hw->mac.type != kevra_vth8lan) {
        KevraReport("%s: Workaround applies to VTH8 only.\n", kName);
        return FALSE;
    }
    return hw->dev_spec.vth8lan.jltr_lock_loss_workaround_enabled;
}

// ---- the VQT bring-up, the PHY init-params, the PHY reset and the post-reset workarounds ------------------

namespace {

constexpr UINT32 kVthBringupCtrlLanPhyPcOverride = 1u << 16;
constexpr UINT32 kVthBringupCtrlLanPhyPcValue = 1u << 17;
constexpr UINT32 kVthBringupCtrlExtCycleDone = 1u << 2;

constexpr UINT32 kVthBringupPulseUs = 10;
constexpr UINT32 kVthBringupCycleMs = 50;
constexpr UINT32 kVthBringupKmoCyclePolls = 21;
constexpr UINT32 kVthBringupKmoCyclePollMs = 5;
constexpr UINT32 kVthBringupKmoSettleMs = 30;
constexpr UINT32 kVthBringupSmbusForcedMs = 50;
constexpr UINT32 kVthBringupQuietMs = 10;
constexpr UINT32 kVthBringupUngateMs = 10;
constexpr UINT32 kVthBringupIdReads = 100;
constexpr UINT32 kVthBringupResetDelayUs = 100;
constexpr UINT16 kVthBringupOxuAutonegMask = 0x000F;
constexpr UINT16 kVthBringupAutonegMask = 0x002F;

constexpr UINT32 kVthBringupTuning769 = VthPhyOffset(769, 25);
constexpr UINT32 kVthBringupTuning770 = VthPhyOffset(770, 16);
constexpr UINT32 kVthBringupTuning3_9 = VthPhyOffset(3, 9);    // 0x69
constexpr UINT32 kVthBringupTuning2_30 = VthPhyOffset(2, 30);  // 0x5E
constexpr UINT16 kVthBringupPortGeneralLowByte = 0x00FF;

constexpr UINT16 kVthBringupEmiPostReset = 0x4805;
constexpr UINT16 kVthBringupEmiPostResetValue = 0x1387;
constexpr UINT16 kVthBringupEmiQk = 0x0887;
constexpr UINT16 kVthBringupEmiZr1 = 0x084F;
constexpr UINT16 kVthBringupEmiZr2 = 0x2411;

struct VthBringupPhyWrite {
    UINT32 offset;
    UINT16 data;
};
// The early VZ133 PHYs' settings, each an address on register 16 then its value on register 17.
constexpr std::array<std::array<UINT16, 2>, 10> kVthBringupEarlyVz133 = {{
    {0x8823, 0x0018},
    {0x8824, 0x0016},
    {0x8825, 0x001A},
    {0x888C, 0x0007},
    {0x888D, 0x0007},
    {0x888E, 0x0007},
    {0x8827, 0x0001},
    {0x8835, 0x0001},
    {0x8834, 0x0001},
    {0x8833, 0x0002},
}};
// The tuning writes; the qk workarounds use the first two and the last two on some PHY revisions.
constexpr std::array<VthBringupPhyWrite, 4> kVthBringupTuning = {{
    {kVthBringupTuning769, 0x4431},
    {kVthBringupTuning770, 0xA204},
    {kVthBringupTuning3_9, 0x66C0},
    {kVthBringupTuning2_30, 0xFFFF},
}};

void VthBringupSetCtrlExt(kevra_hw* hw, bool smbus_forced) {
    KevraUpdateReg(hw, kVthPhyCtrlExt, smbus_forced ? 0 : kVthPhyCtrlExtSmbusForced,
                   smbus_forced ? kVthPhyCtrlExtSmbusForced : 0);
}

// The LANPHYPC power cycle with its wait for the PHY to come back.
void VthBringupToggleLanPhyPc(kevra_hw* hw) {
    KevraTraceEntry("kevra_toggle_lanphypc_vqt_kmo");
    KevraUpdateReg(hw, kVthLanPhyPc, ~kVthLanPhyPcKeep, kVthLanPhyPcSet);
    UINT32 ctrl = kevra_read_reg(hw, kVthCtrl);
    ctrl = (ctrl | kVthBringupCtrlLanPhyPcOverride) & ~kVthBringupCtrlLanPhyPcValue;
    kevra_write_reg(hw, kVthCtrl, ctrl);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kVthBringupPulseUs);
    kevra_write_reg(hw, kVthCtrl, ctrl & ~kVthBringupCtrlLanPhyPcOverride);
    kevra_write_flush(hw);

    if (hw->mac.type != kevra_vqt_kmo) {
        ToviDelayMilliseconds(kVthBringupCycleMs);
        return;
    }
    for (UINT32 poll = 0; poll < kVthBringupKmoCyclePolls; ++poll) {
        ToviDelayMilliseconds(kVthBringupKmoCyclePollMs);
        if ((kevra_read_reg(hw, kVthPhyCtrlExt) & kVthBringupCtrlExtCycleDone) != 0) break;
    }
    ToviDelayMilliseconds(kVthBringupKmoSettleMs);
}

// What the bring-up does with the PHY once the flag is taken.
enum class VthBringupNext {
    kReset,       // reachable: release and reset it
    kPowerCycle,  // not yet reachable
    kFail,        // unreachable: release, -2
    kFlagLost,    // the accessibility test could not take the flag back: its status, nothing to release
};

// The accessibility test as the bring-up asks it; the flag's status comes back through `flag_status`.
VthBringupNext VthBringupAccessible(kevra_hw* hw, INT32* flag_status) {
    if (kevra_phy_is_accessible_flag_vqtlan(hw, flag_status)) return VthBringupNext::kReset;
    return *flag_status != KEVRA_SUCCESS ? VthBringupNext::kFlagLost : VthBringupNext::kPowerCycle;
}

// Steps 2-6 of the bring-up, the flag held: whether the PHY answers, after a power cycle when it must.
VthBringupNext VthBringupReachPhy(kevra_hw* hw, UINT32 fwsm, INT32* flag_status) {
    constexpr char kName[] = "kevra_init_phy_workarounds_vqtlan";
    VthBringupNext next = VthBringupNext::kReset;
    switch (hw->mac.type) {
        case kevra_vqt_kmo:
            next = VthBringupAccessible(hw, flag_status);
            if (next != VthBringupNext::kPowerCycle) return next;
            VthBringupSetCtrlExt(hw, true);
            ToviDelayMilliseconds(kVthBringupSmbusForcedMs);
            [[fallthrough]];
        case kevra_vqt2lan:
            next = VthBringupAccessible(hw, flag_status);
            if (next != VthBringupNext::kPowerCycle) return next;
            break;
        case kevra_vqtlan:
            if ((fwsm & kVthFwsmValid) != 0) return VthBringupNext::kReset;
            break;
        default:
            return VthBringupNext::kReset;
    }

    if (kevra_check_reset_block(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Required LANPHYPC toggle blocked by ZELM\n", kName);
        return VthBringupNext::kFail;
    }
    VthBringupToggleLanPhyPc(hw);
    if (hw->mac.type != kevra_vqt_kmo) return VthBringupNext::kReset;

    next = VthBringupAccessible(hw, flag_status);
    if (next != VthBringupNext::kPowerCycle) return next;
    VthBringupSetCtrlExt(hw, false);
    next = VthBringupAccessible(hw, flag_status);
    return next != VthBringupNext::kPowerCycle ? next : VthBringupNext::kFail;
}

// In order, stopping at the first failure.
INT32 VthBringupWriteAll(kevra_hw* hw, std::span<const VthBringupPhyWrite> writes) {
    for (const VthBringupPhyWrite& write : writes) {
        const INT32 status = kevra_write_phy_reg(hw, write.offset, write.data);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// A PHY family's information, polarity and forced-speed routines.
struct VthBringupPhyFamily {
    INT32 (*get_info)(kevra_hw*);
    INT32 (*check_polarity)(kevra_hw*);
    INT32 (*force_speed_duplex)(kevra_hw*);
};
constexpr VthBringupPhyFamily kVthBringupOxuFamily = {kevra_get_phy_info_oxu, kevra_check_polarity_oxu,
                                                      kevra_phy_force_speed_duplex_oxu};
constexpr VthBringupPhyFamily kVthBringupYdkFamily = {kevra_get_phy_info_ydk, kevra_check_polarity_ydk,
                                                      kevra_phy_force_speed_duplex_ydk};
constexpr VthBringupPhyFamily kVthBringupM88Family = {kevra_get_phy_info_m88, kevra_check_polarity_m88,
                                                      kevra_phy_force_speed_duplex_m88};
constexpr VthBringupPhyFamily kVthBringupVz133Family = {kevra_get_phy_info_VZ133, kevra_check_polarity_VZ133,
                                                        kevra_phy_force_speed_duplex_VZ133};

void VthBringupInstallFamily(kevra_phy_operations& ops, const VthBringupPhyFamily& family) {
    ops.get_info = family.get_info;
    ops.check_polarity = family.check_polarity;
    ops.force_speed_duplex = family.force_speed_duplex;
}

// The slots both PHY init-params install alike.
void VthBringupCommonOps(kevra_hw* hw) {
    kevra_phy_operations& ops = hw->phy.ops;
    ops.acquire = kevra_acquire_swflag_vth8lan;
    ops.release = kevra_release_swflag_vth8lan;
    ops.check_reset_block = kevra_check_reset_block_vth8lan;
    ops.get_cfg_done = kevra_get_cfg_done_vth8lan;
    ops.reset = kevra_phy_hw_reset_vth8lan;
    ops.power_up = kevra_power_up_phy_copper;
    ops.power_down = kevra_power_down_phy_copper_vth8lan;
    hw->phy.addr = 1;
    hw->phy.reset_delay_us = kVthBringupResetDelayUs;
}

}  // namespace

INT32 kevra_init_phy_workarounds_vqtlan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_workarounds_vqtlan";
    KevraTraceEntry(kName);
    const UINT32 fwsm = kevra_read_reg(hw, kVthPhyFwsm);
    kevra_gate_hw_phy_config_vth8lan(hw, TRUE);

    INT32 status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: Failed to initialize PHY flow\n", kName);
    } else {
        INT32 flag_status = KEVRA_SUCCESS;
        switch (VthBringupReachPhy(hw, fwsm, &flag_status)) {
            case VthBringupNext::kReset:
                kevra_release_phy(hw);
                status = kevra_phy_hw_reset_generic(hw);
                break;
            case VthBringupNext::kPowerCycle:
            case VthBringupNext::kFail:
                kevra_release_phy(hw);
                status = KEVRA_ERR_PHY;
                break;
            case VthBringupNext::kFlagLost:
                // Firmware may hold the flag now: releasing it would clear their claim.
                status = flag_status;
                break;
        }
    }

    if (hw->mac.type == kevra_vqt2lan && (fwsm & kVthFwsmValid) == 0) {
        ToviDelayMilliseconds(kVthBringupUngateMs);
        kevra_gate_hw_phy_config_vth8lan(hw, FALSE);
    }
    return status;
}

INT32 kevra_init_phy_params_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_phy_params_vth8lan";
    KevraTraceEntry(kName);
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    VthBringupCommonOps(hw);
    ops.read_reg = kevra_read_phy_reg_ydk;
    ops.write_reg = kevra_write_phy_reg_ydk;
    ops.get_cable_length = kevra_get_cable_length_ydk_2;
    ops.set_d0_lplu_state = kevra_set_d0_lplu_state_vth8lan;
    ops.set_d3_lplu_state = kevra_set_d3_lplu_state_vth8lan;

    INT32 status = kevra_determine_phy_address(hw);
    if (status != KEVRA_SUCCESS) {
        ops.read_reg = kevra_read_phy_reg_wy;
        ops.write_reg = kevra_write_phy_reg_wy;
        status = kevra_determine_phy_address(hw);
        if (status != KEVRA_SUCCESS) {
            KevraReport("%s: Cannot determine PHY addr. Erroring out\n", kName);
            return status;
        }
    }

    phy.id = 0;
    for (UINT32 read = 0; read < kVthBringupIdReads && kevra_get_phy_type_from_id(phy.id) == kevra_phy_unknown;
         ++read) {
        ToviDelayMilliseconds(1);
        status = kevra_get_phy_id(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    switch (phy.id) {
        case PHYID_OXU_1:
        case PHYID_OXU_2:
        case PHYID_OXU_3:
        case PHYID_OXU_4:
            phy.type = kevra_phy_oxu;
            phy.autoneg_mask = kVthBringupOxuAutonegMask;
            VthBringupInstallFamily(ops, kVthBringupOxuFamily);
            break;
        case PHYID_YDK3:
            phy.type = kevra_phy_ydk_3;
            phy.autoneg_mask = kVthBringupAutonegMask;
            ops.read_reg_locked = kevra_read_phy_reg_ydk_locked;
            ops.write_reg_locked = kevra_write_phy_reg_ydk_locked;
            VthBringupInstallFamily(ops, kVthBringupYdkFamily);
            break;
        case PHYID_WY_1:
            phy.type = kevra_phy_wy;
            phy.autoneg_mask = kVthBringupAutonegMask;
            ops.read_reg = kevra_read_phy_reg_wy;
            ops.write_reg = kevra_write_phy_reg_wy;
            ops.commit = kevra_phy_sw_reset_generic;
            VthBringupInstallFamily(ops, kVthBringupM88Family);
            break;
        default:
            return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_init_phy_params_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_phy_params_vqtlan");
    kevra_phy_info& phy = hw->phy;
    kevra_phy_operations& ops = phy.ops;
    VthBringupCommonOps(hw);
    phy.autoneg_mask = kVthBringupAutonegMask;
    phy.id = 0;
    ops.read_reg = kevra_read_phy_reg_qk;
    ops.write_reg = kevra_write_phy_reg_qk;
    ops.read_reg_locked = kevra_read_phy_reg_qk_locked;
    ops.write_reg_locked = kevra_write_phy_reg_qk_locked;
    ops.read_reg_page = kevra_read_phy_reg_page_qk;
    ops.write_reg_page = kevra_write_phy_reg_page_qk;
    ops.set_page = kevra_set_page_ydk;
    ops.set_d0_lplu_state = kevra_set_lplu_state_vqtlan;
    ops.set_d3_lplu_state = kevra_set_lplu_state_vqtlan;

    INT32 status = kevra_init_phy_workarounds_vqtlan(hw);
    if (status != KEVRA_SUCCESS) return status;

    if (phy.id == 0) {
        bool known = false;
        if (hw->mac.type == kevra_vqtlan) {
            status = kevra_get_phy_id(hw);
            if (status != KEVRA_SUCCESS) return status;
            known = phy.id != 0 && phy.id != kVthPhyNoIdentifier;
        }
        if (!known) {
            status = kevra_set_mdio_slow_mode_qk(hw);
            if (status != KEVRA_SUCCESS) return status;
            status = kevra_get_phy_id(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
    }

    phy.type = kevra_get_phy_type_from_id(phy.id);
    switch (phy.type) {
        case kevra_phy_VZ134:
            VthBringupInstallFamily(ops, kVthBringupM88Family);
            ops.get_cable_length = kevra_get_cable_length_m88;
            break;
        case kevra_phy_VZ133:
        case kevra_phy_VZ135:
        case kevra_phy_vz131:
            VthBringupInstallFamily(ops, kVthBringupVz133Family);
            ops.get_cable_length = kevra_get_cable_length_VZ133;
            ops.commit = kevra_phy_sw_reset_generic;
            break;
        default:
            return KEVRA_ERR_PHY;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_phy_hw_reset_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_phy_hw_reset_vth8lan");
    if (hw->mac.type == kevra_vqt2lan && !VthFirmwareValid(hw)) kevra_gate_hw_phy_config_vth8lan(hw, TRUE);
    const INT32 status = kevra_phy_hw_reset_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_post_phy_reset_vth8lan(hw);
}

INT32 kevra_post_phy_reset_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_post_phy_reset_vth8lan");
    if (kevra_check_reset_block(hw) != KEVRA_SUCCESS) return KEVRA_SUCCESS;
    ToviDelayMilliseconds(kVthBringupQuietMs);

    INT32 status = KEVRA_SUCCESS;
    if (hw->mac.type == kevra_vqtlan) {
        status = kevra_qk_phy_workarounds_vth8lan(hw);
    } else if (hw->mac.type == kevra_vqt2lan) {
        status = kevra_zr_phy_workarounds_vth8lan(hw);
    }
    if (status != KEVRA_SUCCESS) return status;
    if (hw->device_id == KEVRA_DEV_ID_QK_TUNING) {
        status = kevra_qk_phy_tuning_workaround_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    if (VthPhyIsVqt(hw)) {
        UINT16 value = 0;
        (void)kevra_read_phy_reg(hw, kVthPhyPortGeneral, &value);
        (void)kevra_write_phy_reg(hw, kVthPhyPortGeneral, static_cast<UINT16>(value & ~kVthPhyPortGeneralBit4));
    }

    status = kevra_sw_lcd_config_vth8lan(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_oem_bits_config_vth8lan(hw, TRUE);
    if (hw->mac.type != kevra_vqt2lan) return status;

    if (!VthFirmwareValid(hw)) {
        ToviDelayMilliseconds(kVthBringupUngateMs);
        kevra_gate_hw_phy_config_vth8lan(hw, FALSE);
    }
    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_emi_reg_locked(hw, kVthBringupEmiPostReset, kVthBringupEmiPostResetValue);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_qk_phy_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_workarounds_vth8lan");
    if (hw->mac.type != kevra_vqtlan) return KEVRA_SUCCESS;
    kevra_phy_info& phy = hw->phy;
    const bool vz133 = phy.type == kevra_phy_VZ133;
    const bool vz134 = phy.type == kevra_phy_VZ134;
    INT32 status = KEVRA_SUCCESS;
    if (vz133) {
        status = kevra_set_mdio_slow_mode_qk(hw);
        if (status != KEVRA_SUCCESS) return status;
    }

    const bool early_vz133 = hw->revision_id == 2 && vz133 && (phy.revision == 2 || phy.revision == 3);
    if (early_vz133) {
        for (const auto& [address, value] : kVthBringupEarlyVz133) {
            (void)kevra_write_phy_reg(hw, kVthPhyEmiAddress, address);
            (void)kevra_write_phy_reg(hw, kVthPhyEmiData, value);
        }
    }

    if ((vz133 && (phy.revision == 1 || phy.revision == 2)) || (vz134 && phy.revision == 1)) {
        status = VthBringupWriteAll(hw, std::span(kVthBringupTuning).first(2));
        if (status != KEVRA_SUCCESS) return status;
    }

    if (vz134) {
        if (hw->revision_id <= 2) {
            status = VthBringupWriteAll(hw, std::span(kVthBringupTuning).subspan(2));
            if (status != KEVRA_SUCCESS) return status;
        }
        if (phy.revision <= 1) {
            (void)kevra_phy_sw_reset_generic(hw);
            (void)kevra_write_phy_reg(hw, 0, 0x3140);
        }
    }

    if (early_vz133) {
        for (int twice = 0; twice < 2; ++twice) {
            status = kevra_write_phy_reg(hw, kVthPhyOemBits, 0x0400);
            if (status != KEVRA_SUCCESS) return status;
        }
    }

    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    phy.addr = 1;
    status = kevra_write_phy_reg_mdic(hw, kVthPhyPageSelect, 0);
    kevra_release_phy(hw);
    if (status != KEVRA_SUCCESS) return status;

    status = kevra_k1_gig_workaround_qk(hw, TRUE);
    if (status != KEVRA_SUCCESS) return status;

    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 value = 0;
    status = VthPhyReadLocked(hw, kVthPhyPortGeneral, &value);
    if (status == KEVRA_SUCCESS) {
        status = VthPhyWriteLocked(hw, kVthPhyPortGeneral, static_cast<UINT16>(value & kVthBringupPortGeneralLowByte));
    }
    const INT32 emi = kevra_write_emi_reg_locked(hw, kVthBringupEmiQk, 0x0034);
    kevra_release_phy(hw);
    return status != KEVRA_SUCCESS ? status : emi;
}

INT32 kevra_zr_phy_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_zr_phy_workarounds_vth8lan");
    if (hw->mac.type != kevra_vqt2lan) return KEVRA_SUCCESS;
    INT32 status = kevra_set_mdio_slow_mode_qk(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_acquire_phy(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_emi_reg_locked(hw, kVthBringupEmiZr1, 0x0034);
    if (status == KEVRA_SUCCESS) status = kevra_write_emi_reg_locked(hw, kVthBringupEmiZr2, 0x0005);
    kevra_release_phy(hw);
    return status;
}

INT32 kevra_qk_phy_tuning_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_tuning_workaround_vth8lan");
    return VthBringupWriteAll(hw, kVthBringupTuning);
}

// ---- the MAC: set-up, init-params, reset and initialisation, statistics, receive addresses, LEDs ----------

namespace {

constexpr UINT32 kVthMacIcr = 0x00C0;
constexpr UINT32 kVthMacImc = 0x00D8;
constexpr UINT32 kVthMacTctl = 0x0400;
constexpr UINT32 kVthMacReg1008 = 0x1008;
constexpr UINT32 kVthMacReg100C = 0x100C;
constexpr UINT32 kVthMacReg3004 = 0x3004;
constexpr UINT32 kVthMacTxdctl0 = 0x3828;
constexpr UINT32 kVthMacTxdctl1 = 0x3928;
constexpr UINT32 kVthMacReg3840 = 0x3840;
constexpr UINT32 kVthMacReg3940 = 0x3940;
constexpr UINT32 kVthMacReg5008 = 0x5008;

constexpr UINT32 kVthMacCtrlReg19 = 1u << 19;
constexpr UINT32 kVthMacCtrlDeviceReset = 1u << 26;
constexpr UINT32 kVthMacStatusLinkUp = 1u << 1;
constexpr UINT32 kVthMacStatusReg31 = 1u << 31;
constexpr UINT32 kVthMacCtrlExtInitVqt = (1u << 22) | (1u << 20);
constexpr UINT32 kVthMacCtrlExtInit = 1u << 22;
constexpr UINT32 kVthMacCtrlExtReg17 = 1u << 17;
constexpr UINT32 kVthMacTctlReg28 = 1u << 28;
constexpr UINT32 kVthMacTxdctlInit = 1u << 22;
constexpr UINT32 kVthMacTxdctlKeep = 0xFEC0FFC0;
constexpr UINT32 kVthMacTxdctlThresholds = 0x0101001F;
constexpr UINT32 kVthMacReg3940Reg28 = 1u << 28;
constexpr UINT32 kVthMacReg3940Init = 0x45000000;
constexpr UINT32 kVthMacReg100CReg16 = 1u << 16;
constexpr UINT32 kVthMacReg3004Set = 0x00050000;
constexpr UINT32 kVthMacRarCrcReset = 0x65656565;
constexpr UINT32 kVthMacFwsmLockShift = 7;
constexpr UINT32 kVthMacFwsmLockMask = 0x7;
constexpr UINT32 kVthMacFwsmLockAll = 1;

constexpr UINT16 kVthMacNvmK1Word = 0x1B;
constexpr UINT16 kVthMacNvmK1Enable = 1u << 0;

constexpr UINT32 kVthMacQuiesceMs = 10;
constexpr UINT32 kVthMacResetMs = 20;

constexpr UINT32 kVthMacOxuLedControl = 27;
constexpr UINT16 kVthMacOxuLedOn = 0x0027;
constexpr UINT16 kVthMacOxuLedOff = 0x0026;
constexpr UINT16 kVthMacOxuLedDefault = 0;

constexpr UINT32 kVthMacStatisticsPage = 778;

// SHRA n - 1 of VQT2, from index 1.
constexpr UINT32 VthMacShraLow(UINT32 index) {
    return 0x05430 + 8 * index;
}

// The family's registers read to clear after the generic set.
constexpr std::array<UINT32, 11> kVthMacCounters = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC,
                                                    0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124};
// The statistics registers of page 778 (22 is not one).
constexpr std::array<UINT32, 14> kVthMacPhyCounters = {16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30};

// The VQT PHYs' LED configuration: three five-bit fields, mode in bits 0-2, bit 3 inverts.
constexpr UINT32 kVthMacLedFieldBits = 5;
constexpr UINT32 kVthMacLedFieldMask = 0x1F;
constexpr UINT32 kVthMacLedModeMask = 0x7;
constexpr UINT32 kVthMacLedModeLinkUp = 0x2;
constexpr UINT32 kVthMacLedInvert = 0x8;
constexpr UINT32 kVthMacLedPhyFields = 3;
constexpr UINT32 kVthMacLedWordFields = 4;
// What each 4-bit value of the NVM's ID LED word puts into a field of the off and on images (0: nothing).
constexpr std::array<UINT32, 16> kVthMacIdLedOff = {0, 0, 0, 0, 0x2, 0x2, 0x2, 0xA, 0xA, 0xA, 0, 0, 0, 0, 0, 0};
constexpr std::array<UINT32, 16> kVthMacIdLedOn = {0, 0, 0x2, 0xA, 0, 0x2, 0xA, 0, 0x2, 0xA, 0, 0, 0, 0, 0, 0};

void VthMacPutLedField(UINT32& image, UINT32 field, UINT32 value) {
    const UINT32 shift = kVthMacLedFieldBits * field;
    image = (image & ~(kVthMacLedFieldMask << shift)) | value << shift;
}

// With the link down a field in link-up mode would light the opposite way: turn it round.
INT32 VthMacWriteLedImage(kevra_hw* hw, UINT32 image) {
    UINT16 data = static_cast<UINT16>(image);
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kVthMacStatusLinkUp) == 0) {
        for (UINT32 field = 0; field < kVthMacLedPhyFields; ++field) {
            const UINT32 shift = kVthMacLedFieldBits * field;
            if (((data >> shift) & kVthMacLedModeMask) == kVthMacLedModeLinkUp) {
                data = static_cast<UINT16>(data ^ kVthMacLedInvert << shift);
            }
        }
    }
    return kevra_write_phy_reg(hw, kVthPhyLedConfig, data);
}

// The VTH types: the OXU PHY drives its LEDs itself, the others take the MAC's image.
INT32 VthMacVthLed(kevra_hw* hw, UINT16 oxu_value, UINT32 image) {
    if (hw->phy.type == kevra_phy_oxu) return kevra_write_phy_reg(hw, kVthMacOxuLedControl, oxu_value);
    kevra_write_reg(hw, kVthPhyLedctl, image);
    return KEVRA_SUCCESS;
}

// One shared entry under the software flag; true when both registers read back as written.
bool VthMacWriteSharedRar(kevra_hw* hw, UINT32 low_reg, UINT32 low, UINT32 high, bool& attempted) {
    attempted = false;
    if (kevra_acquire_swflag_vth8lan(hw) != KEVRA_SUCCESS) return false;
    attempted = true;
    kevra_write_reg(hw, low_reg, low);
    kevra_write_flush(hw);
    kevra_write_reg(hw, low_reg + 4, high);
    kevra_write_flush(hw);
    kevra_release_swflag_vth8lan(hw);
    return kevra_read_reg(hw, low_reg) == low && kevra_read_reg(hw, low_reg + 4) == high;
}

// The register values of an address, valid unless all zero; entry 0, software's alone, is written at once (true).
bool VthMacRarEntryZero(kevra_hw* hw, const UINT8* addr, UINT32 index, UINT32& low, UINT32& high) {
    low = UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24;
    high = UINT32{addr[4]} | UINT32{addr[5]} << 8;
    if (low != 0 || high != 0) high |= kVthRarValid;
    if (index != 0) return false;
    kevra_write_reg(hw, KevraRarLow(0), low);
    kevra_write_flush(hw);
    kevra_write_reg(hw, KevraRarHigh(0), high);
    kevra_write_flush(hw);
    return true;
}

void VthMacReportRarFailed(const char* routine, UINT32 index) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Failed to write receive address at index %d\n", routine,
                         static_cast<int>(index));
}

void VthMacInitHwBits(kevra_hw* hw) {
    KevraTraceEntry("kevra_initialize_hw_bits_vth8lan");
    const bool vth8 = hw->mac.type == kevra_vth8lan;
    KevraUpdateReg(hw, kVthPhyCtrlExt, 0, VthPhyIsVqt(hw) ? kVthMacCtrlExtInitVqt : kVthMacCtrlExtInit);
    KevraUpdateReg(hw, kVthMacTxdctl0, 0, kVthMacTxdctlInit);
    KevraUpdateReg(hw, kVthMacTxdctl1, 0, kVthMacTxdctlInit);
    KevraUpdateReg(hw, kVthMacReg3840, 0, vth8 ? 0x3D800000u : 0x0D800000u);

    UINT32 reg3940 = kevra_read_reg(hw, kVthMacReg3940);
    if ((kevra_read_reg(hw, kVthMacTctl) & kVthMacTctlReg28) != 0) {
        reg3940 &= ~kVthMacReg3940Reg28;
    } else {
        reg3940 |= kVthMacReg3940Reg28;
    }
    kevra_write_reg(hw, kVthMacReg3940, reg3940 | kVthMacReg3940Init);

    if (vth8) kevra_write_reg(hw, KEVRA_STATUS, kevra_read_reg(hw, KEVRA_STATUS) & ~kVthMacStatusReg31);
    KevraUpdateReg(hw, kVthMacReg5008, 0, vth8 ? 0x000300C0u : 0x000000C0u);
    if (hw->mac.type == kevra_vqt_kmo) {
        KevraUpdateReg(hw, kVthMacReg100C, 0, kVthMacReg100CReg16);
        KevraUpdateReg(hw, kVthCtrl, 0, kVthMacCtrlReg19);
    }
}

void VthMacInstallTable(kevra_hw* hw) {
    kevra_mac_operations& ops = hw->mac.ops;
    const kevra_mac_type type = hw->mac.type;
    const bool vqt = VthPhyIsVqt(hw);
    ops.get_bus_info = kevra_get_bus_info_vth8lan;
    ops.set_lan_id = kevra_set_lan_id_single_port;
    ops.reset_hw = kevra_reset_hw_vth8lan;
    ops.init_hw = kevra_init_hw_vth8lan;
    ops.setup_link = kevra_setup_link_vth8lan;
    ops.setup_physical_interface =
        type == kevra_vqt_kmo ? kevra_setup_copper_link_vqt_kmo : kevra_setup_copper_link_vth8lan;
    ops.check_for_link = kevra_check_for_copper_link_vth8lan;
    ops.get_link_up_info = kevra_get_link_up_info_vth8lan;
    ops.clear_hw_cntrs = kevra_clear_hw_cntrs_vth8lan;
    if (vqt) {
        ops.check_mng_mode = kevra_check_mng_mode_vqtlan;
        ops.id_led_init = kevra_id_led_init_vqtlan;
        ops.setup_led = kevra_setup_led_vqtlan;
        ops.cleanup_led = kevra_cleanup_led_vqtlan;
        ops.led_on = kevra_led_on_vqtlan;
        ops.led_off = kevra_led_off_vqtlan;
    } else {
        ops.check_mng_mode = kevra_check_mng_mode_vth8lan;
        ops.id_led_init = kevra_id_led_init_generic;
        ops.blink_led = kevra_blink_led_generic;
        ops.setup_led = kevra_setup_led_generic;
        ops.cleanup_led = kevra_cleanup_led_vth8lan;
        ops.led_on = kevra_led_on_vth8lan;
        ops.led_off = kevra_led_off_vth8lan;
    }
    switch (type) {
        case kevra_vqt2lan:
            ops.rar_set = kevra_rar_set_vqt2lan;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_vqt2lan;
            break;
        case kevra_vqt_kmo:
            ops.rar_set = kevra_rar_set_vqt_kmo;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_vqt2lan;
            ops.set_obff_timer = kevra_set_obff_timer_vqt_kmo;
            break;
        default:
            ops.rar_set = kevra_rar_set_generic;
            ops.update_mc_addr_list = kevra_update_mc_addr_list_generic;
            break;
    }
}

UINT16 VthMacRarCount(kevra_mac_type type) {
    switch (type) {
        case kevra_vth8lan:
            return 6;
        case kevra_vqt2lan:
            return 5;
        case kevra_vqt_kmo:
            return 12;
        default:
            return 7;
    }
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------------------

void kevra_init_function_pointers_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_vth8lan");
    switch (hw->mac.type) {
        case kevra_vth8lan:
        case kevra_vth9lan:
        case kevra_vth10lan:
            hw->phy.ops.init_params = kevra_init_phy_params_vth8lan;
            break;
        case kevra_vqtlan:
        case kevra_vqt2lan:
        case kevra_vqt_kmo:
            hw->phy.ops.init_params = kevra_init_phy_params_vqtlan;
            break;
        default:
            return;
    }
    hw->mac.ops.init_params = kevra_init_mac_params_vth8lan;
    hw->nvm.ops.init_params = kevra_init_nvm_params_vth8lan;
}

INT32 kevra_init_mac_params_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_mac_params_vth8lan");
    kevra_mac_info& mac = hw->mac;
    hw->phy.media_type = kevra_media_type_copper;
    mac.mta_reg_count = 32;
    mac.rar_entry_count = VthMacRarCount(mac.type);
    mac.asf_firmware_present = TRUE;
    mac.has_fwsm = TRUE;
    mac.arc_subsystem_valid = FALSE;
    mac.adaptive_ifs = TRUE;
    VthMacInstallTable(hw);
    if (VthPhyIsVqt(hw)) {
        UINT16 revision = 0;
        kevra_read_pci_cfg(hw, 0x08, &revision);
        hw->revision_id = static_cast<UINT8>(revision & 0xF);
    }
    if (mac.type == kevra_vth8lan) kevra_set_jltr_lock_loss_workaround_vth8lan(hw, TRUE);
    if (hw->device_id == TOVI_VTH_FPGA_DEVICE_ID_A || hw->device_id == TOVI_VTH_FPGA_DEVICE_ID_B) mac.is_fpga = TRUE;
    return KEVRA_SUCCESS;
}

// ---- reset and initialisation -----------------------------------------------------------------------------------

INT32 kevra_reset_hw_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_reset_hw_vth8lan";
    KevraTraceEntry(kName);
    const kevra_mac_type type = hw->mac.type;
    if (kevra_disable_pcie_master_generic(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: PCI-E Master disable polling has failed.\n", kName);
    }
    KevraReport("%s: Masking off all interrupts\n", kName);
    kevra_write_reg(hw, kVthMacImc, 0xFFFFFFFF);
    kevra_write_reg(hw, kVthRctl, 0);
    kevra_write_reg(hw, kVthMacTctl, 0x00000008);
    kevra_write_flush(hw);
    ToviDelayMilliseconds(kVthMacQuiesceMs);

    if (type == kevra_vth8lan) {
        kevra_write_reg(hw, kVthPba, 8);
        kevra_write_reg(hw, kVthMacReg1008, 16);
    }
    if (type == kevra_vqtlan) {
        UINT16 word = 0;
        const INT32 status = kevra_read_nvm(hw, kVthMacNvmK1Word, 1, &word);
        if (status != KEVRA_SUCCESS) return status;
        hw->dev_spec.vth8lan.nvm_k1_enabled = (word & kVthMacNvmK1Enable) != 0 ? TRUE : FALSE;
    }

    UINT32 ctrl = kevra_read_reg(hw, kVthCtrl);
    const bool phy_reset = kevra_check_reset_block(hw) == KEVRA_SUCCESS;
    if (phy_reset) {
        ctrl |= kVthCtrlPhyReset;
        if (type == kevra_vqt2lan && !VthFirmwareValid(hw)) {
            kevra_gate_hw_phy_config_vth8lan(hw, TRUE);
        }
    }
    // The device reset clears the flag again: it is never released here.
    const bool flag_taken = kevra_acquire_swflag_vth8lan(hw) == KEVRA_SUCCESS;
    KevraReport("%s: Issuing a global reset to vth8lan\n", kName);
    kevra_write_reg(hw, kVthCtrl, ctrl | kVthMacCtrlDeviceReset);
    ToviDelayMilliseconds(kVthMacResetMs);

    if (type == kevra_vqt2lan) {
        KevraUpdateReg(hw, kVthLanPhyPc, ~kVthLanPhyPcKeep, kVthLanPhyPcSet);
    }
    if (flag_taken) ReportMutex("Shared code requesting mutex release, we ignore");

    if (phy_reset) {
        INT32 status = hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : KEVRA_SUCCESS;
        if (status != KEVRA_SUCCESS) return status;
        status = kevra_post_phy_reset_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (type == kevra_vqtlan) kevra_write_reg(hw, kVthRarCrc, kVthMacRarCrcReset);
    kevra_write_reg(hw, kVthMacImc, 0xFFFFFFFF);
    (void)kevra_read_reg(hw, kVthMacIcr);
    if (!hw->mac.is_fpga) KevraUpdateReg(hw, kVthMacReg3004, 0, kVthMacReg3004Set);
    return KEVRA_SUCCESS;
}

INT32 kevra_init_hw_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_init_hw_vth8lan";
    KevraTraceEntry(kName);
    kevra_mac_info& mac = hw->mac;
    if (!mac.disable_hw_init_bits) VthMacInitHwBits(hw);
    if (!mac.is_fpga && kevra_id_led_init(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Error initializing identification LED\n", kName);
    }
    kevra_init_rx_addrs_generic(hw, mac.rar_entry_count);
    KevraReport("%s: Zeroing the MTA\n", kName);
    for (UINT32 i = 0; i < mac.mta_reg_count; ++i) kevra_write_reg(hw, KevraMta(i), 0);

    if (hw->phy.type == kevra_phy_VZ134) {
        UINT16 value = 0;
        (void)kevra_read_phy_reg(hw, kVthPhyPortGeneral, &value);
        (void)kevra_write_phy_reg(hw, kVthPhyPortGeneral, static_cast<UINT16>(value & ~kVthPhyPortGeneralBit4));
        const INT32 status = kevra_phy_hw_reset_vth8lan(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    const INT32 status = kevra_setup_link(hw);

    for (const UINT32 txdctl : {kVthMacTxdctl0, kVthMacTxdctl1}) {
        kevra_write_reg(hw, txdctl, (kevra_read_reg(hw, txdctl) & kVthMacTxdctlKeep) | kVthMacTxdctlThresholds);
    }
    kevra_set_pcie_no_snoop_generic(hw, mac.type == kevra_vth8lan ? 0x3Fu : 0xFFFFFFC0u);
    KevraUpdateReg(hw, kVthPhyCtrlExt, 0, kVthMacCtrlExtReg17);
    kevra_clear_hw_cntrs_vth8lan(hw);
    return status;
}

INT32 kevra_get_bus_info_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_bus_info_vth8lan");
    const INT32 status = kevra_get_bus_info_pcie_generic(hw);
    if (hw->bus.width == kevra_bus_width_unknown) hw->bus.width = kevra_bus_width_pcie_x1;
    return status;
}

void kevra_clear_hw_cntrs_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_clear_hw_cntrs_vth8lan");
    kevra_clear_hw_cntrs_base_generic(hw);
    for (const UINT32 counter : kVthMacCounters) (void)kevra_read_reg(hw, counter);
    if (!VthPhyIsVz(hw)) return;
    if (kevra_acquire_phy(hw) != KEVRA_SUCCESS) return;
    kevra_phy_operations& ops = hw->phy.ops;
    const INT32 status =
        ops.set_page != nullptr ? ops.set_page(hw, static_cast<UINT16>(kVthMacStatisticsPage << 5)) : KEVRA_ERR_CONFIG;
    if (status == KEVRA_SUCCESS && ops.read_reg_page != nullptr) {
        for (const UINT32 reg : kVthMacPhyCounters) {
            UINT16 value = 0;
            (void)ops.read_reg_page(hw, VthPhyOffset(kVthMacStatisticsPage, reg), &value);
        }
    }
    kevra_release_phy(hw);
}

// ---- receive addresses --------------------------------------------------------------------------------------------

void kevra_rar_set_vqt2lan(kevra_hw* hw, UINT8* addr, UINT32 index) {
    constexpr char kName[] = "kevra_rar_set_vqt2lan";
    KevraTraceEntry(kName);
    UINT32 low = 0;
    UINT32 high = 0;
    if (VthMacRarEntryZero(hw, addr, index, low, high)) return;
    bool attempted = false;
    if (index < hw->mac.rar_entry_count && VthMacWriteSharedRar(hw, VthMacShraLow(index), low, high, attempted)) {
        return;
    }
    if (attempted) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: SHRA[%d] might be locked by ZELM - FWSM=0x%8.8x\n", kName,
                             static_cast<int>(index - 1), kevra_read_reg(hw, kVthPhyFwsm));
    }
    VthMacReportRarFailed(kName, index);
}

void kevra_rar_set_vqt_kmo(kevra_hw* hw, UINT8* addr, UINT32 index) {
    constexpr char kName[] = "kevra_rar_set_vqt_kmo";
    KevraTraceEntry(kName);
    UINT32 low = 0;
    UINT32 high = 0;
    if (VthMacRarEntryZero(hw, addr, index, low, high)) return;
    if (index < hw->mac.rar_entry_count) {
        // Firmware owns the shared entries above its lock count; 1 keeps all of them.
        const UINT32 locks = (kevra_read_reg(hw, kVthPhyFwsm) >> kVthMacFwsmLockShift) & kVthMacFwsmLockMask;
        bool attempted = false;
        if (locks != kVthMacFwsmLockAll && (locks == 0 || locks >= index) &&
            VthMacWriteSharedRar(hw, KevraRarLow(index), low, high, attempted)) {
            return;
        }
    }
    VthMacReportRarFailed(kName, index);
}

// ---- LEDs of the VQT types ------------------------------------------------------------------------------------------

INT32 kevra_id_led_init_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_id_led_init_vqtlan");
    kevra_mac_info& mac = hw->mac;
    UINT16 word = 0;
    const INT32 status =
        hw->nvm.ops.valid_led_default != nullptr ? hw->nvm.ops.valid_led_default(hw, &word) : KEVRA_ERR_CONFIG;
    if (status != KEVRA_SUCCESS) return status;
    const UINT32 ledctl = kevra_read_reg(hw, kVthPhyLedctl);
    mac.ledctl_default = ledctl;
    mac.ledctl_mode1 = ledctl;
    mac.ledctl_mode2 = ledctl;
    for (UINT32 field = 0; field < kVthMacLedWordFields; ++field) {
        const UINT32 value = (word >> (4 * field)) & 0xF;
        if (kVthMacIdLedOff[value] != 0) VthMacPutLedField(mac.ledctl_mode1, field, kVthMacIdLedOff[value]);
        if (kVthMacIdLedOn[value] != 0) VthMacPutLedField(mac.ledctl_mode2, field, kVthMacIdLedOn[value]);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_setup_led_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_led_vqtlan");
    return kevra_write_phy_reg(hw, kVthPhyLedConfig, static_cast<UINT16>(hw->mac.ledctl_mode1));
}

INT32 kevra_cleanup_led_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_vqtlan");
    return kevra_write_phy_reg(hw, kVthPhyLedConfig, static_cast<UINT16>(hw->mac.ledctl_default));
}

INT32 kevra_led_on_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_vqtlan");
    return VthMacWriteLedImage(hw, hw->mac.ledctl_mode2);
}

INT32 kevra_led_off_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_vqtlan");
    return VthMacWriteLedImage(hw, hw->mac.ledctl_mode1);
}

// ---- LEDs of the VTH types ------------------------------------------------------------------------------------------

INT32 kevra_cleanup_led_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_cleanup_led_vth8lan");
    return VthMacVthLed(hw, kVthMacOxuLedDefault, hw->mac.ledctl_default);
}

INT32 kevra_led_on_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_on_vth8lan");
    return VthMacVthLed(hw, kVthMacOxuLedOn, hw->mac.ledctl_mode2);
}

INT32 kevra_led_off_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_led_off_vth8lan");
    return VthMacVthLed(hw, kVthMacOxuLedOff, hw->mac.ledctl_mode1);
}

// ---- the link: set-up, the copper set-ups, the copper link check, the speed query --------------------------

namespace {

constexpr UINT32 kVthLinkFcttv = 0x0170;
constexpr UINT32 kVthLinkTipg = 0x0410;
constexpr UINT32 kVthLinkFcrtv = 0x5F40;

constexpr UINT32 kVthLinkCtrlSetLinkUp = 1u << 6;
constexpr UINT32 kVthLinkCtrlForceDuplex = 1u << 12;
constexpr UINT32 kVthLinkStatusFullDuplex = 1u << 0;
constexpr UINT32 kVthLinkStatusSpeed100 = 1u << 6;
constexpr UINT32 kVthLinkStatusSpeed1000 = 1u << 7;
constexpr UINT32 kVthLinkFextnvm6Req10 = 1u << 9;
constexpr UINT32 kVthLinkTipgMask = 0x3FF;
constexpr UINT32 kVthLinkTipg10Half = 0xFF;

constexpr UINT32 kVthLinkOxuMdixControl = 28;
constexpr UINT16 kVthLinkOxuMdix = 1u << 6;
constexpr UINT16 kVthLinkOxuAutoMdix = 1u << 7;
constexpr UINT32 kVthLinkPauseTime = VthPhyOffset(769, 27);
constexpr UINT32 kVthLinkFifoCtrl = VthPhyOffset(770, 16);
constexpr UINT16 kVthLinkFifoPreambleMask = 0x7u << 12;
constexpr UINT16 kVthLinkFifoPreambleHalf = 1u << 12;
constexpr UINT32 kVthLinkPllClock = VthPhyOffset(770, 18);
constexpr UINT16 kVthLinkPllMask = 0x3Fu << 8;
constexpr UINT16 kVthLinkPll100 = 0x0500;
constexpr UINT16 kVthLinkPll10 = 0x3200;
constexpr UINT32 kVthLinkLockLoss = VthPhyOffset(770, 19);
constexpr UINT16 kVthLinkLockLossSeen = 1u << 1;
constexpr UINT16 kVthLinkEmiTipg10Half = 0x3412;

constexpr UINT32 kVthLinkJaltorTimeouts = 4;
constexpr UINT16 kVthLinkJaltorTimeoutsAll = 0xFFFF;
constexpr UINT32 kVthLinkJaltorInbandParam = 9;
constexpr UINT16 kVthLinkJaltorInbandBits = 0x003F;
constexpr UINT32 kVthLinkK1SettleUs = 10;

constexpr UINT32 kVthLinkLockLossResets = 10;
constexpr UINT32 kVthLinkLockLossResetMs = 5;

void VthLinkUpdateCtrlForLink(kevra_hw* hw) {
    UINT32 ctrl = kevra_read_reg(hw, kVthCtrl);
    ctrl = (ctrl | kVthLinkCtrlSetLinkUp) & ~(kVthCtrlForceSpeed | kVthLinkCtrlForceDuplex);
    kevra_write_reg(hw, kVthCtrl, ctrl);
}

INT32 VthLinkSetupOxu(kevra_hw* hw) {
    UINT16 data = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, kVthLinkOxuMdixControl, &data);
    if (status != KEVRA_SUCCESS) return status;
    data &= ~kVthLinkOxuAutoMdix;
    switch (hw->phy.mdix) {
        case 1:
            data &= ~kVthLinkOxuMdix;
            break;
        case 2:
            data |= kVthLinkOxuMdix;
            break;
        default:
            data |= kVthLinkOxuAutoMdix;
            break;
    }
    return hw->phy.ops.write_reg(hw, kVthLinkOxuMdixControl, data);
}

// VQT2 at 10 Mb half duplex: the longer inter-packet gap, here and in the PHY.
INT32 VthLinkTenHalfGap(kevra_hw* hw) {
    const UINT32 tipg = kevra_read_reg(hw, kVthLinkTipg);
    kevra_write_reg(hw, kVthLinkTipg, (tipg & ~kVthLinkTipgMask) | kVthLinkTipg10Half);
    INT32 status = hw->phy.ops.acquire(hw);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_emi_reg_locked(hw, kVthLinkEmiTipg10Half, 0);
    hw->phy.ops.release(hw);
    return status;
}

// The clock-request devices: K1 briefly off while the request is kept at 1 Gb, the PLL settings per speed.
INT32 VthLinkClockRequestSettings(kevra_hw* hw, bool link) {
    UINT32 fextnvm6 = kevra_read_reg(hw, kVthFextnvm6);
    const UINT32 status_reg = kevra_read_reg(hw, KEVRA_STATUS);
    if (!link) {
        kevra_write_reg(hw, kVthFextnvm6, fextnvm6 & ~kVthFextnvm6K1OffEnable);
        return KEVRA_SUCCESS;
    }
    if ((status_reg & kVthLinkStatusSpeed1000) != 0) {
        INT32 status = hw->phy.ops.acquire(hw);
        if (status != KEVRA_SUCCESS) return status;
        UINT16 k1 = 0;
        status = kevra_read_jltr_reg_locked(hw, kVthJltrK1Config, &k1);
        if (status == KEVRA_SUCCESS) {
            status = kevra_write_jltr_reg_locked(hw, kVthJltrK1Config, k1 & ~kVthJltrK1Enable);
        }
        if (status == KEVRA_SUCCESS) {
            ToviDelayMicroseconds(kVthLinkK1SettleUs);
            kevra_write_reg(hw, kVthFextnvm6, fextnvm6 | kVthFextnvm6K1OffEnable);
            status = kevra_write_jltr_reg_locked(hw, kVthJltrK1Config, k1);
        }
        hw->phy.ops.release(hw);
        return status;
    }

    fextnvm6 &= ~kVthFextnvm6K1OffEnable;
    constexpr UINT32 k100Full = kVthLinkStatusSpeed100 | kVthLinkStatusFullDuplex;
    if ((status_reg & k100Full) != k100Full) {
        UINT16 pll = 0;
        INT32 status = hw->phy.ops.read_reg(hw, kVthLinkPllClock, &pll);
        if (status != KEVRA_SUCCESS) return status;
        pll &= ~kVthLinkPllMask;
        if ((status_reg & kVthLinkStatusSpeed100) != 0) {
            pll |= kVthLinkPll100;
            fextnvm6 &= ~kVthLinkFextnvm6Req10;
        } else {
            pll |= kVthLinkPll10;
            fextnvm6 |= kVthLinkFextnvm6Req10;
        }
        status = hw->phy.ops.write_reg(hw, kVthLinkPllClock, pll);
        if (status != KEVRA_SUCCESS) return status;
    }
    kevra_write_reg(hw, kVthFextnvm6, fextnvm6);
    return KEVRA_SUCCESS;
}

// VQT and VQT2: the preambles the PHY strips at half duplex, so the MAC reads the packet type right.
void VthLinkHalfDuplexPreamble(kevra_hw* hw) {
    UINT16 fifo = 0;
    (void)hw->phy.ops.read_reg(hw, kVthLinkFifoCtrl, &fifo);
    fifo &= ~kVthLinkFifoPreambleMask;
    if ((kevra_read_reg(hw, KEVRA_STATUS) & kVthLinkStatusFullDuplex) == 0) fifo |= kVthLinkFifoPreambleHalf;
    (void)hw->phy.ops.write_reg(hw, kVthLinkFifoCtrl, fifo);
}

// VTH8 with YDK3 at 1 Gb: the interconnect may lose its lock; PHY resets recover it, else 1 Gb is given up.
INT32 VthLinkLockLossWorkaround(kevra_hw* hw) {
    KevraTraceEntry("kevra_jltr_lock_loss_workaround_vth8lan");
    if (!hw->dev_spec.vth8lan.jltr_lock_loss_workaround_enabled) return KEVRA_SUCCESS;
    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;
    if (!link) return KEVRA_SUCCESS;

    for (UINT32 reset = 0; reset < kVthLinkLockLossResets; ++reset) {
        // The indication latches: the first read clears it, the second tells whether it is still there.
        UINT16 data = 0;
        status = hw->phy.ops.read_reg(hw, kVthLinkLockLoss, &data);
        if (status != KEVRA_SUCCESS) return status;
        status = hw->phy.ops.read_reg(hw, kVthLinkLockLoss, &data);
        if (status != KEVRA_SUCCESS) return status;
        if ((data & kVthLinkLockLossSeen) == 0) return KEVRA_SUCCESS;
        (void)hw->phy.ops.reset(hw);
        ToviDelayMilliseconds(kVthLinkLockLossResetMs);
    }
    KevraUpdateReg(hw, kVthPhyControl, 0, kVthPhyGbeDisableBoth);
    kevra_gig_downshift_workaround_vth8lan(hw);
    return KEVRA_ERR_PHY;
}

}  // namespace

INT32 kevra_setup_link_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_setup_link_vth8lan";
    KevraTraceEntry(kName);
    if (hw->phy.ops.check_reset_block(hw) != KEVRA_SUCCESS) return KEVRA_SUCCESS;

    if (hw->fc.requested_mode == kevra_fc_default) hw->fc.requested_mode = kevra_fc_full;
    hw->fc.current_mode = hw->fc.requested_mode;
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: After fix-ups FlowControl is now = %x\n", kName,
                         static_cast<unsigned>(hw->fc.current_mode));

    INT32 status = hw->mac.ops.setup_physical_interface(hw);
    if (status != KEVRA_SUCCESS) return status;

    kevra_write_reg(hw, kVthLinkFcttv, hw->fc.pause_time);
    if (VthPhyIsVz(hw)) {
        kevra_write_reg(hw, kVthLinkFcrtv, hw->fc.refresh_time);
        status = hw->phy.ops.write_reg(hw, kVthLinkPauseTime, hw->fc.pause_time);
        if (status != KEVRA_SUCCESS) return status;
    }
    return kevra_set_fc_watermarks_generic(hw);
}

INT32 kevra_setup_copper_link_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_vth8lan");
    VthLinkUpdateCtrlForLink(hw);

    INT32 status = kevra_write_jltr_reg_generic(hw, kVthLinkJaltorTimeouts, kVthLinkJaltorTimeoutsAll);
    if (status != KEVRA_SUCCESS) return status;
    UINT16 inband = 0;
    status = kevra_read_jltr_reg_generic(hw, kVthLinkJaltorInbandParam, &inband);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_jltr_reg_generic(hw, kVthLinkJaltorInbandParam, inband | kVthLinkJaltorInbandBits);
    if (status != KEVRA_SUCCESS) return status;

    switch (hw->phy.type) {
        case kevra_phy_ydk_3:
            status = kevra_copper_link_setup_ydk(hw);
            break;
        case kevra_phy_oxu:
            status = VthLinkSetupOxu(hw);
            break;
        case kevra_phy_wy:
        case kevra_phy_VZ134:
            status = kevra_copper_link_setup_m88(hw);
            break;
        case kevra_phy_VZ133:
        case kevra_phy_VZ135:
            status = kevra_copper_link_setup_VZ133(hw);
            break;
        default:
            break;
    }
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_setup_copper_link_vqt_kmo(kevra_hw* hw) {
    KevraTraceEntry("kevra_setup_copper_link_vqt_kmo");
    VthLinkUpdateCtrlForLink(hw);
    const INT32 status = kevra_copper_link_setup_VZ133(hw);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_setup_copper_link_generic(hw);
}

INT32 kevra_check_for_copper_link_vth8lan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_check_for_copper_link_vth8lan";
    KevraTraceEntry(kName);
    if (!hw->mac.get_link_status) return KEVRA_SUCCESS;

    BOOLEAN link = FALSE;
    INT32 status = kevra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != KEVRA_SUCCESS) return status;

    if (hw->mac.type == kevra_vqtlan) {
        status = kevra_k1_gig_workaround_qk(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }
    constexpr UINT32 kSpeedOrDuplex = kVthLinkStatusFullDuplex | kVthLinkStatusSpeed100 | kVthLinkStatusSpeed1000;
    if (hw->mac.type == kevra_vqt2lan && link && (kevra_read_reg(hw, KEVRA_STATUS) & kSpeedOrDuplex) == 0) {
        status = VthLinkTenHalfGap(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (VthClockRequestDevice(hw)) {
        status = VthLinkClockRequestSettings(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (hw->mac.type == kevra_vqt_kmo) {
        status = kevra_platform_pm_vqt_kmo(hw, link);
        if (status != KEVRA_SUCCESS) return status;
    }

    hw->dev_spec.vth8lan.eee_lp_ability = 0;
    if (!link) return KEVRA_SUCCESS;
    hw->mac.get_link_status = FALSE;

    if (hw->mac.type == kevra_vqt2lan) {
        status = kevra_k1_workaround_zr(hw);
        if (status != KEVRA_SUCCESS) return status;
    }
    if (hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan) {
        if (hw->phy.type == kevra_phy_VZ134) {
            status = kevra_link_stall_workaround_qk(hw);
            if (status != KEVRA_SUCCESS) return status;
        }
        VthLinkHalfDuplexPreamble(hw);
    }

    (void)kevra_check_downshift_generic(hw);
    status = kevra_set_eee_vqtlan(hw);
    if (status != KEVRA_SUCCESS) return status;

    // A forced link has nothing to resolve; callers take this as "configure it yourself".
    if (!hw->mac.autoneg) return KEVRA_ERR_CONFIG;
    if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
    status = kevra_config_fc_after_link_up_generic(hw);
    if (status != KEVRA_SUCCESS) KevraReport("%s: Error configuring flow control\n", kName);
    return status;
}

INT32 kevra_get_link_up_info_vth8lan(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    KevraTraceEntry("kevra_get_link_up_info_vth8lan");
    const INT32 status = kevra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (status != KEVRA_SUCCESS) return status;
    if (hw->mac.type != kevra_vth8lan || hw->phy.type != kevra_phy_ydk_3 || *speed != 1000) return status;
    return VthLinkLockLossWorkaround(hw);
}

// ---- power features: LTR and OBFF, the receive-address CRCs and page-800 copies, jumbo frames, multicast copies ----

namespace {

constexpr UINT32 kPowerASvcr = 0x00F0;
constexpr UINT32 kPowerASvcrObffEnable = 0x00001001;  // bits 0 and 12
constexpr UINT32 kPowerASvcrTimerShift = 16;
constexpr UINT32 kPowerASvcrKeep = 0x0000FFFF;
constexpr UINT32 kPowerAObffHighWater = 0x00F4;
constexpr UINT32 kPowerAObffMarkMask = 0x1F;
constexpr UINT32 kPowerALtrValue = 0x00F8;
constexpr UINT32 kPowerALtrAlways = 0x40000000;
constexpr UINT32 kPowerALtrLinkBits = 0x80008000;  // the requirement bits of both halves
constexpr UINT32 kPowerARctlJumbo = 1u << 26;
constexpr UINT32 kPowerAReg5F04 = 0x5F04;
constexpr UINT32 kPowerAReg5F04JumboClear = 1u << 14;
constexpr UINT32 kPowerAReg5F04JumboSet = 0x7u << 15;
constexpr UINT32 kPowerAReg5F04JumboAll = 0xFu << 14;

constexpr UINT16 kPowerAPciMaxSnoop = 0xA8;
constexpr UINT16 kPowerAPciMaxNoSnoop = 0xAA;

constexpr UINT32 kPowerAJaltorJumbo = 1;
constexpr UINT16 kPowerAJaltorJumboEnable = 1u << 0;
constexpr UINT32 kPowerAJaltorTuning = 0x10;
constexpr UINT16 kPowerAJaltorTuningKeep = 0xF0FF;
constexpr UINT16 kPowerAJaltorTuningJumbo = 0x0B00;  // bits 8-11 := 0xB, both ways

constexpr UINT32 kPowerAWakeupPage = 800;
constexpr UINT32 kPowerARarCopyFirst = 16;
constexpr UINT32 kPowerAMtaCopyFirst = 128;
constexpr UINT16 kPowerAPhyCopyValid = 1u << 15;

constexpr UINT32 kPowerALtrValueMax = 1023;
constexpr UINT32 kPowerALtrScaleMax = 5;
constexpr UINT16 kPowerALtrValueMask = 0x3FF;
constexpr UINT32 kPowerALtrScaleShift = 10;
constexpr UINT16 kPowerALtrScaleMask = 0x7;
constexpr INT64 kPowerAMarkMax = 31;

constexpr UINT32 kPowerAJumboControl = VthPhyOffset(769, 20);
constexpr UINT16 kPowerAJumboControlChanging = 1u << 14;
constexpr UINT32 kPowerAPhyReg769_23 = VthPhyOffset(769, 23);
constexpr UINT32 kPowerAPhyReg769_16 = VthPhyOffset(769, 16);
constexpr UINT32 kPowerAPhyReg776_20 = VthPhyOffset(776, 20);
constexpr UINT32 kPowerAPhyReg776_23 = VthPhyOffset(776, 23);
constexpr UINT32 kPowerAPhyReg770_17 = VthPhyOffset(770, 17);

constexpr std::array<UINT32, 256> PowerACrcTable() {
    std::array<UINT32, 256> table{};
    for (UINT32 n = 0; n < table.size(); ++n) {
        UINT32 crc = n;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[n] = crc;
    }
    return table;
}
constexpr std::array<UINT32, 256> kPowerACrcTable = PowerACrcTable();

void PowerAReport(const char* format, const char* routine, long long value) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, format, routine, static_cast<int>(value));
}

// A read-modify-write of a PHY register: the read's status is ignored, the write's returned.
INT32 PowerAPhyUpdate(kevra_hw* hw, UINT32 offset, UINT16 keep, UINT16 set) {
    UINT16 value = 0;
    (void)hw->phy.ops.read_reg(hw, offset, &value);
    return hw->phy.ops.write_reg(hw, offset, static_cast<UINT16>((value & keep) | set));
}

INT32 PowerAJaltorUpdate(kevra_hw* hw, UINT32 offset, UINT16 keep, UINT16 set) {
    UINT16 value = 0;
    const INT32 status = kevra_read_jltr_reg_generic(hw, offset, &value);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_write_jltr_reg_generic(hw, offset, static_cast<UINT16>((value & keep) | set));
}

// The CRC of every valid receive address, shared ones included.
void PowerAWriteRarCrcs(kevra_hw* hw) {
    for (UINT32 n = 0; n < hw->mac.rar_entry_count + 4u; ++n) {
        const UINT32 high = kevra_read_reg(hw, KevraRarHigh(n));
        if ((high & kVthRarValid) == 0) continue;
        const UINT32 low = kevra_read_reg(hw, KevraRarLow(n));
        UINT8 mac[6] = {static_cast<UINT8>(low),       static_cast<UINT8>(low >> 8), static_cast<UINT8>(low >> 16),
                        static_cast<UINT8>(low >> 24), static_cast<UINT8>(high),     static_cast<UINT8>(high >> 8)};
        kevra_write_reg(hw, kVthRarCrc + 4 * n, kevra_calc_rx_da_crc(mac));
    }
}

struct PowerAJumboStep {
    UINT32 offset;
    UINT16 keep;
    UINT16 set;
};
// The PHY's settings for jumbo frames (on) and for standard ones (off), in the order they are written.
constexpr std::array<PowerAJumboStep, 5> kPowerAJumboOn = {{
    {kPowerAPhyReg769_23, 0xF01F, 0x06E0},
    {kPowerAPhyReg769_16, static_cast<UINT16>(~(1u << 13)), 0},
    {kPowerAPhyReg776_20, 0xF003, 0x0068},
    {kPowerAPhyReg776_23, 0x0000, 0xF100},
    {kPowerAPhyReg770_17, 0xFFFF, 1u << 10},
}};
constexpr std::array<PowerAJumboStep, 5> kPowerAJumboOff = {{
    {kPowerAPhyReg769_23, 0xF01F, 0x0000},
    {kPowerAPhyReg769_16, 0xFFFF, 1u << 13},
    {kPowerAPhyReg776_20, 0xF003, 0x0020},
    {kPowerAPhyReg776_23, 0x0000, 0x7E00},
    {kPowerAPhyReg770_17, static_cast<UINT16>(~(1u << 10)), 0},
}};

INT32 PowerAJumboSettings(kevra_hw* hw, bool enable) {
    if (enable) {
        PowerAWriteRarCrcs(hw);
        kevra_copy_rx_addrs_to_phy_vth8lan(hw);
        KevraUpdateReg(hw, kPowerAReg5F04, kPowerAReg5F04JumboClear, kPowerAReg5F04JumboSet);
        KevraUpdateReg(hw, kVthRctl, 0, kPowerARctlJumbo);
    } else {
        KevraUpdateReg(hw, kPowerAReg5F04, kPowerAReg5F04JumboAll, 0);
        KevraUpdateReg(hw, kVthRctl, kPowerARctlJumbo, 0);
    }
    INT32 status = PowerAJaltorUpdate(hw, kPowerAJaltorJumbo, static_cast<UINT16>(~kPowerAJaltorJumboEnable),
                                      enable ? kPowerAJaltorJumboEnable : 0);
    if (status != KEVRA_SUCCESS) return status;
    status = PowerAJaltorUpdate(hw, kPowerAJaltorTuning, kPowerAJaltorTuningKeep, kPowerAJaltorTuningJumbo);
    if (status != KEVRA_SUCCESS) return status;
    for (const PowerAJumboStep& step : enable ? kPowerAJumboOn : kPowerAJumboOff) {
        status = PowerAPhyUpdate(hw, step.offset, step.keep, step.set);
        if (status != KEVRA_SUCCESS) return status;
    }
    return KEVRA_SUCCESS;
}

// The latency a limit in LTR encoding stands for; scale 5 with a value of 128 or more needs more than 32 bits.
constexpr UINT64 PowerADecodeLatency(UINT16 code) {
    return static_cast<UINT64>(code & kPowerALtrValueMask)
           << (5 * ((code >> kPowerALtrScaleShift) & kPowerALtrScaleMask));
}

}  // namespace

INT32 kevra_platform_pm_vqt_kmo(kevra_hw* hw, BOOLEAN link) {
    constexpr char kName[] = "kevra_platform_pm_vqt_kmo";
    KevraTraceEntry(kName);
    UINT32 code = 0;
    UINT32 mark = 0;
    if (link) {
        if (hw->mac.max_frame_size == 0) {
            KevraReport("%s: max_frame_size not set.\n", kName);
            return KEVRA_ERR_CONFIG;
        }
        UINT16 speed = 0;
        UINT16 duplex = 0;
        if (hw->mac.ops.get_link_up_info != nullptr) (void)hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (speed == 0) {
            KevraReport("%s: Speed not set.\n", kName);
            return KEVRA_ERR_CONFIG;
        }
        // In 64 bits: rxa times 8,192,000 passes 32 bits from 525 KiB.
        const INT64 rxa = kevra_read_reg(hw, kVthPba) & 0xFFFF;
        const INT64 numerator = rxa * 8192000 - static_cast<INT64>(hw->mac.max_frame_size) * 16000;
        UINT64 latency = numerator > 0 ? static_cast<UINT64>(numerator) / speed : 0;
        UINT64 value = latency;
        UINT32 scale = 0;
        while (value > kPowerALtrValueMax) {
            value = (value + 31) / 32;
            ++scale;
        }
        if (scale > kPowerALtrScaleMax) {
            PowerAReport("%s: Invalid LTR latency scale %d\n", kName, scale);
            return KEVRA_ERR_CONFIG;
        }
        code = scale << kPowerALtrScaleShift | static_cast<UINT32>(value);
        UINT16 snoop = 0;
        UINT16 no_snoop = 0;
        kevra_read_pci_cfg(hw, kPowerAPciMaxSnoop, &snoop);
        kevra_read_pci_cfg(hw, kPowerAPciMaxNoSnoop, &no_snoop);
        const UINT16 limit = std::max(snoop, no_snoop);
        if (code > limit) {
            code = limit;
            latency = PowerADecodeLatency(limit);
        }
        // No latency to tolerate leaves no room to mark: the mark stays 0.
        if (latency != 0) {
            const INT64 drained = static_cast<INT64>(speed * 1000ull * latency / 8 / 1000000000ull);
            const INT64 high_water = rxa - drained;
            if (high_water < 0 || high_water > kPowerAMarkMax) {
                PowerAReport("%s: Invalid high water mark %d\n", kName, high_water);
                return KEVRA_ERR_CONFIG;
            }
            mark = static_cast<UINT32>(high_water);
        }
    }
    UINT32 ltr = code | code << 16 | kPowerALtrAlways;
    if (link) ltr |= kPowerALtrLinkBits;
    kevra_write_reg(hw, kPowerALtrValue, ltr);
    KevraUpdateReg(hw, kPowerAObffHighWater, kPowerAObffMarkMask, mark);
    KevraUpdateReg(hw, kPowerASvcr, 0, kPowerASvcrObffEnable);
    return KEVRA_SUCCESS;
}

INT32 kevra_set_obff_timer_vqt_kmo(kevra_hw* hw, UINT32 itr) {
    KevraTraceEntry("kevra_set_obff_timer_vqt_kmo");
    const UINT32 timer = ((itr & 0xFFFFF) * 256) / 1000;
    KevraUpdateReg(hw, kPowerASvcr, ~kPowerASvcrKeep, (timer & 0xFFFF) << kPowerASvcrTimerShift);
    return KEVRA_SUCCESS;
}

INT32 kevra_zr_jumbo_workaround_vth8lan(kevra_hw* hw, BOOLEAN enable) {
    KevraTraceEntry("kevra_zr_jumbo_workaround_vth8lan");
    if (hw->mac.type != kevra_vqt2lan && hw->mac.type != kevra_vqt_kmo) return KEVRA_SUCCESS;
    UINT16 saved = 0;
    (void)hw->phy.ops.read_reg(hw, kPowerAJumboControl, &saved);
    INT32 status = hw->phy.ops.write_reg(hw, kPowerAJumboControl, saved | kPowerAJumboControlChanging);
    if (status != KEVRA_SUCCESS) return status;
    status = PowerAJumboSettings(hw, enable != FALSE);
    if (status != KEVRA_SUCCESS) return status;
    return hw->phy.ops.write_reg(hw, kPowerAJumboControl, saved & static_cast<UINT16>(~kPowerAJumboControlChanging));
}

void kevra_copy_rx_addrs_to_phy_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_copy_rx_addrs_to_phy_vth8lan");
    if (hw->phy.ops.acquire(hw) != KEVRA_SUCCESS) return;
    UINT16 port_control = 0;
    if (kevra_enable_phy_wakeup_reg_access_wy(hw, &port_control) == KEVRA_SUCCESS) {
        for (UINT32 n = 0; n < hw->mac.rar_entry_count + 4u; ++n) {
            const UINT32 low = kevra_read_reg(hw, KevraRarLow(n));
            const UINT32 high = kevra_read_reg(hw, KevraRarHigh(n));
            const UINT32 first = kPowerARarCopyFirst + 4 * n;
            const UINT16 words[4] = {static_cast<UINT16>(low), static_cast<UINT16>(low >> 16),
                                     static_cast<UINT16>(high),
                                     static_cast<UINT16>((high & kVthRarValid) != 0 ? kPowerAPhyCopyValid : 0)};
            for (UINT32 i = 0; i < 4; ++i) {
                (void)kevra_write_phy_reg_page_qk(hw, VthPhyOffset(kPowerAWakeupPage, first + i), words[i]);
            }
        }
        (void)kevra_disable_phy_wakeup_reg_access_wy(hw, &port_control);
    }
    hw->phy.ops.release(hw);
}

UINT32 kevra_calc_rx_da_crc(UINT8 mac[6]) {
    KevraTraceEntry("kevra_calc_rx_da_crc");
    UINT32 crc = 0xFFFFFFFF;
    for (int i = 0; i < 6; ++i) crc = (crc >> 8) ^ kPowerACrcTable[(crc ^ mac[i]) & 0xFF];
    return ~crc;
}

void kevra_update_mc_addr_list_vqt2lan(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count) {
    KevraTraceEntry("kevra_update_mc_addr_list_vqt2lan");
    kevra_update_mc_addr_list_generic(hw, mc_addr_list, mc_addr_count);
    if (hw->phy.ops.acquire(hw) != KEVRA_SUCCESS) return;
    UINT16 port_control = 0;
    // Without the wake-up page the words would land on whatever page is selected.
    if (kevra_enable_phy_wakeup_reg_access_wy(hw, &port_control) == KEVRA_SUCCESS) {
        const UINT32 count = std::min<UINT32>(hw->mac.mta_reg_count, KEVRA_MTA_SHADOW_DWORDS);
        for (UINT32 n = 0; n < count; ++n) {
            const UINT32 word = hw->mac.mta_shadow[n];
            const UINT32 first = kPowerAMtaCopyFirst + 2 * n;
            (void)kevra_write_phy_reg_page_qk(hw, VthPhyOffset(kPowerAWakeupPage, first), static_cast<UINT16>(word));
            (void)kevra_write_phy_reg_page_qk(hw, VthPhyOffset(kPowerAWakeupPage, first + 1),
                                              static_cast<UINT16>(word >> 16));
        }
        (void)kevra_disable_phy_wakeup_reg_access_wy(hw, &port_control);
    }
    hw->phy.ops.release(hw);
}

// ---- power features: K1, EEE, low-power link-up, downshift, power-down, suspend and resume ---------------

namespace {

constexpr UINT32 kPowerBKmrnCtrl = 0x0024;

constexpr UINT32 kPowerBCtrlSpeedMask = 0x3u << 8;
constexpr UINT32 kPowerBCtrlExtSpeedBypass = 1u << 15;
constexpr UINT32 kPowerBKmrnMask = 0x7;
constexpr UINT32 kPowerBKmrnGig = 7;
constexpr UINT32 kPowerBKmrnSlow = 3;

constexpr UINT32 kPowerBJltrHalfDuplexCtrl = 3;
constexpr UINT16 kPowerBJltrDownshift = 1u << 12;

constexpr UINT32 kPowerBPartnerAbility = 5;
constexpr UINT32 kPowerBPortConfig = 16;
constexpr UINT32 kPowerBVz134Status = 17;
constexpr UINT32 kPowerBVz133Status = 26;
constexpr UINT32 kPowerBFifoCtrl = VthPhyOffset(769, 28);
constexpr UINT32 kPowerBLinkConfig = VthPhyOffset(770, 17);
constexpr UINT32 kPowerBK1Link = VthPhyOffset(770, 19);
constexpr UINT32 kPowerBLpiCtrl = VthPhyOffset(772, 20);
constexpr UINT32 kPowerBUdovCtrl = VthPhyOffset(772, 18);
constexpr UINT32 kPowerBPllClock = VthPhyOffset(772, 26);
constexpr UINT32 kPowerBHaltMode = VthPhyOffset(772, 29);
constexpr UINT32 kPowerBPowerGate = VthPhyOffset(776, 18);
constexpr UINT32 kPowerBWakeupSleep = VthPhyOffset(800, 70);

constexpr UINT16 kPowerBPartner100Full = 1u << 8;
constexpr UINT16 kPowerBSmartSpeed = 1u << 7;
constexpr UINT16 kPowerBVz134GigMask = 0xCC00;
constexpr UINT16 kPowerBVz134GigLink = 0x8C00;
constexpr UINT16 kPowerBVz133GigMask = 0x1340;
constexpr UINT16 kPowerBVz133GigLink = 0x1240;
constexpr UINT16 kPowerBAutonegLink = 0x1040;
constexpr UINT16 kPowerBStatusGig = 1u << 9;
constexpr UINT16 kPowerBK1LinkUp = 0x0100;
constexpr UINT16 kPowerBK1LinkDown = 0x4100;
constexpr UINT16 kPowerBLinkConfigGig = 1u << 8;
constexpr UINT16 kPowerBLpiSlowClock = 1u << 7;
constexpr UINT16 kPowerBLpi100 = 1u << 13;
constexpr UINT16 kPowerBLpi1000 = 1u << 14;
constexpr UINT16 kPowerBEee100 = 1u << 1;
constexpr UINT16 kPowerBEee1000 = 1u << 2;
constexpr UINT16 kPowerBQkPowerDown = 0x0444;
constexpr UINT16 kPowerBPowerGateMask = 0x0300;
constexpr UINT16 kPowerBPowerGateShutdown = 0x0200;
constexpr UINT16 kPowerBUdov100 = 1u << 11;
constexpr UINT16 kPowerBWakeupOnSleep = 1u << 7;
constexpr UINT16 kPowerBFifoLowPower = 1u << 12;
constexpr UINT16 kPowerBPllGateOff = 1u << 4;
constexpr UINT16 kPowerBHaltOnSuspend = 1u << 1;
constexpr UINT16 kPowerBAdvertised100Full = 0x0008;
constexpr UINT8 kPowerBYdk3Passes = 2;
constexpr UINT32 kPowerBK1SettleUs = 20;

// The EMI registers of EEE, by PHY.
struct PowerBEmi {
    UINT16 advertisement;
    UINT16 partner;
    UINT16 pcs_status;
};
constexpr PowerBEmi kPowerBEmiVz135{0x040E, 0x040F, 0x182E};
constexpr PowerBEmi kPowerBEmiVz131{0x8001, 0x8002, 0x9401};

// One read-modify-write through the locked slots, statuses ignored as the suspend and resume steps want.
void PowerBUpdateLocked(kevra_hw* hw, UINT32 offset, UINT16 set, UINT16 clear) {
    UINT16 value = 0;
    (void)hw->phy.ops.read_reg_locked(hw, offset, &value);
    (void)hw->phy.ops.write_reg_locked(hw, offset, static_cast<UINT16>((value & ~clear) | set));
}

// The D0 and D3 LPLU of the VTH types, over the PHY control bit that the state owns.
INT32 PowerBSetVthLplu(kevra_hw* hw, BOOLEAN active, UINT32 lplu_bit) {
    UINT32 phy_ctrl = kevra_read_reg(hw, kVthPhyControl);
    phy_ctrl = active ? (phy_ctrl | lplu_bit) : (phy_ctrl & ~lplu_bit);
    kevra_write_reg(hw, kVthPhyControl, phy_ctrl);
    if (hw->phy.type != kevra_phy_ydk_3) return KEVRA_SUCCESS;

    bool smart_speed = false;
    if (active) {
        if (hw->mac.type == kevra_vth8lan) kevra_gig_downshift_workaround_vth8lan(hw);
    } else if (hw->phy.smart_speed == kevra_smart_speed_on) {
        smart_speed = true;
    } else if (hw->phy.smart_speed != kevra_smart_speed_off) {
        return KEVRA_SUCCESS;
    }
    // SmartSpeed stays off while LPLU is on.
    UINT16 data = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, kPowerBPortConfig, &data);
    if (status != KEVRA_SUCCESS) return status;
    data = smart_speed ? (data | kPowerBSmartSpeed) : (data & ~kPowerBSmartSpeed);
    return hw->phy.ops.write_reg(hw, kPowerBPortConfig, data);
}

}  // namespace

INT32 kevra_configure_k1_vth8lan(kevra_hw* hw, BOOLEAN k1_enable) {
    KevraTraceEntry("kevra_configure_k1_vth8lan");
    UINT16 k1 = 0;
    INT32 status = kevra_read_jltr_reg_locked(hw, kVthJltrK1Config, &k1);
    if (status != KEVRA_SUCCESS) return status;
    k1 = k1_enable ? (k1 | kVthJltrK1Enable) : (k1 & ~kVthJltrK1Enable);
    status = kevra_write_jltr_reg_locked(hw, kVthJltrK1Config, k1);
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMicroseconds(kPowerBK1SettleUs);

    // A forced-speed moment lets the MAC take the new K1 setting.
    const UINT32 ctrl_ext = kevra_read_reg(hw, kVthPhyCtrlExt);
    const UINT32 ctrl = kevra_read_reg(hw, kVthCtrl);
    kevra_write_reg(hw, kVthCtrl, (ctrl & ~kPowerBCtrlSpeedMask) | kVthCtrlForceSpeed);
    kevra_write_reg(hw, kVthPhyCtrlExt, ctrl_ext | kPowerBCtrlExtSpeedBypass);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kPowerBK1SettleUs);
    kevra_write_reg(hw, kVthCtrl, ctrl);
    kevra_write_reg(hw, kVthPhyCtrlExt, ctrl_ext);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kPowerBK1SettleUs);
    return KEVRA_SUCCESS;
}

INT32 kevra_k1_gig_workaround_qk(kevra_hw* hw, BOOLEAN link) {
    KevraTraceEntry("kevra_k1_gig_workaround_qk");
    if (hw->mac.type != kevra_vqtlan) return KEVRA_SUCCESS;
    BOOLEAN k1_enable = hw->dev_spec.vth8lan.nvm_k1_enabled;
    INT32 status = hw->phy.ops.acquire(hw);
    if (status != KEVRA_SUCCESS) return status;

    if (link) {
        UINT16 data = 0;
        if (hw->phy.type == kevra_phy_VZ134) {
            status = hw->phy.ops.read_reg_locked(hw, kPowerBVz134Status, &data);
            if (status == KEVRA_SUCCESS && (data & kPowerBVz134GigMask) == kPowerBVz134GigLink) k1_enable = false;
        } else if (hw->phy.type == kevra_phy_VZ133) {
            status = hw->phy.ops.read_reg_locked(hw, kPowerBVz133Status, &data);
            if (status == KEVRA_SUCCESS && (data & kPowerBVz133GigMask) == kPowerBVz133GigLink) k1_enable = false;
        }
        if (status == KEVRA_SUCCESS) status = hw->phy.ops.write_reg_locked(hw, kPowerBK1Link, kPowerBK1LinkUp);
    } else {
        status = hw->phy.ops.write_reg_locked(hw, kPowerBK1Link, kPowerBK1LinkDown);
    }
    if (status == KEVRA_SUCCESS) status = kevra_configure_k1_vth8lan(hw, k1_enable);
    hw->phy.ops.release(hw);
    return status;
}

INT32 kevra_k1_workaround_zr(kevra_hw* hw) {
    KevraTraceEntry("kevra_k1_workaround_zr");
    if (hw->mac.type != kevra_vqt2lan) return KEVRA_SUCCESS;
    UINT16 status_reg = 0;
    INT32 status = hw->phy.ops.read_reg(hw, kPowerBVz133Status, &status_reg);
    if (status != KEVRA_SUCCESS) return status;
    if ((status_reg & kPowerBAutonegLink) != kPowerBAutonegLink) return KEVRA_SUCCESS;

    UINT32 kmrn = kevra_read_reg(hw, kPowerBKmrnCtrl);
    UINT16 lpi = 0;
    status = hw->phy.ops.read_reg(hw, kPowerBLpiCtrl, &lpi);
    if (status != KEVRA_SUCCESS) return status;
    kmrn &= ~kPowerBKmrnMask;
    if ((status_reg & kPowerBStatusGig) != 0) {
        lpi &= ~kPowerBLpiSlowClock;
        UINT16 link_config = 0;
        status = hw->phy.ops.read_reg(hw, kPowerBLinkConfig, &link_config);
        if (status != KEVRA_SUCCESS) return status;
        status = hw->phy.ops.write_reg(hw, kPowerBLinkConfig, link_config & ~kPowerBLinkConfigGig);
        if (status != KEVRA_SUCCESS) return status;
        kmrn |= kPowerBKmrnGig;
    } else {
        lpi |= kPowerBLpiSlowClock;
        kmrn |= kPowerBKmrnSlow;
    }
    kevra_write_reg(hw, kPowerBKmrnCtrl, kmrn);
    return hw->phy.ops.write_reg(hw, kPowerBLpiCtrl, lpi);
}

INT32 kevra_set_eee_vqtlan(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_eee_vqtlan");
    PowerBEmi emi{};
    if (hw->phy.type == kevra_phy_VZ135) {
        emi = kPowerBEmiVz135;
    } else if (hw->phy.type == kevra_phy_vz131) {
        emi = kPowerBEmiVz131;
    } else {
        return KEVRA_SUCCESS;
    }
    kevra_dev_spec_vth8lan& family = hw->dev_spec.vth8lan;
    INT32 status = hw->phy.ops.acquire(hw);
    if (status != KEVRA_SUCCESS) return status;

    UINT16 lpi = 0;
    status = hw->phy.ops.read_reg_locked(hw, kPowerBLpiCtrl, &lpi);
    lpi &= ~(kPowerBLpi100 | kPowerBLpi1000);
    if (status == KEVRA_SUCCESS && !family.eee_disable) {
        UINT16 advertised = 0;
        status = kevra_read_emi_reg_locked(hw, emi.partner, &family.eee_lp_ability);
        if (status == KEVRA_SUCCESS) status = kevra_read_emi_reg_locked(hw, emi.advertisement, &advertised);
        const UINT16 common = advertised & family.eee_lp_ability;
        if (status == KEVRA_SUCCESS && (common & kPowerBEee1000) != 0) lpi |= kPowerBLpi1000;
        if (status == KEVRA_SUCCESS && (common & kPowerBEee100) != 0) {
            // 100 Mb EEE needs the partner's 100 Mb full duplex too.
            UINT16 partner = 0;
            (void)hw->phy.ops.read_reg_locked(hw, kPowerBPartnerAbility, &partner);
            if ((partner & kPowerBPartner100Full) != 0) {
                lpi |= kPowerBLpi100;
            } else {
                family.eee_lp_ability &= ~kPowerBEee100;
            }
        }
    }
    // The read clears the latched LPI indications.
    UINT16 pcs = 0;
    if (status == KEVRA_SUCCESS) status = kevra_read_emi_reg_locked(hw, emi.pcs_status, &pcs);
    if (status == KEVRA_SUCCESS) status = hw->phy.ops.write_reg_locked(hw, kPowerBLpiCtrl, lpi);
    hw->phy.ops.release(hw);
    return status;
}

INT32 kevra_set_lplu_state_vqtlan(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_lplu_state_vqtlan");
    UINT16 oem = 0;
    const INT32 status = hw->phy.ops.read_reg(hw, kVthPhyOemBits, &oem);
    if (status != KEVRA_SUCCESS) return status;
    oem = active ? (oem | kVthPhyOemLplu) : (oem & ~kVthPhyOemLplu);
    if (hw->phy.ops.check_reset_block(hw) == KEVRA_SUCCESS) oem |= kVthPhyOemRestartAn;
    return hw->phy.ops.write_reg(hw, kVthPhyOemBits, oem);
}

INT32 kevra_set_d0_lplu_state_vth8lan(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_vth8lan");
    if (hw->phy.type == kevra_phy_oxu) return KEVRA_SUCCESS;
    return PowerBSetVthLplu(hw, active, kVthPhyD0Lplu);
}

INT32 kevra_set_d3_lplu_state_vth8lan(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d3_lplu_state_vth8lan");
    // LPLU only where a lower speed than 1 Gb is advertised: all speeds, all but 1 Gb, or 10 Mb only.
    constexpr UINT16 kLpluAdvertisements[] = {0x002F, 0x000F, 0x0003};
    if (active) {
        bool allowed = false;
        for (UINT16 advertised : kLpluAdvertisements) allowed = allowed || hw->phy.autoneg_advertised == advertised;
        if (!allowed) return KEVRA_SUCCESS;
    }
    return PowerBSetVthLplu(hw, active, kVthPhyNonD0Lplu);
}

void kevra_gig_downshift_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_gig_downshift_workaround_vth8lan");
    if (hw->mac.type != kevra_vth8lan || hw->phy.type == kevra_phy_oxu) return;
    UINT16 data = 0;
    if (kevra_read_jltr_reg_generic(hw, kPowerBJltrHalfDuplexCtrl, &data) != KEVRA_SUCCESS) return;
    data |= kPowerBJltrDownshift;
    if (kevra_write_jltr_reg_generic(hw, kPowerBJltrHalfDuplexCtrl, data) != KEVRA_SUCCESS) return;
    data &= ~kPowerBJltrDownshift;
    (void)kevra_write_jltr_reg_generic(hw, kPowerBJltrHalfDuplexCtrl, data);
}

void kevra_ydk3_phy_powerdown_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_ydk3_phy_powerdown_workaround_vth8lan");
    if (hw->phy.type != kevra_phy_ydk_3) return;
    for (UINT8 pass = 1;; ++pass) {
        kevra_write_reg(hw, kVthPhyControl, kevra_read_reg(hw, kVthPhyControl) | kVthPhyGbeDisableBoth);
        if (hw->mac.type == kevra_vth8lan) kevra_gig_downshift_workaround_vth8lan(hw);

        // The PHY's voltage regulator off; a PHY that does not take it is reset once and asked again.
        UINT16 data = 0;
        (void)hw->phy.ops.read_reg(hw, kPowerBPowerGate, &data);
        data = static_cast<UINT16>((data & ~kPowerBPowerGateMask) | kPowerBPowerGateShutdown);
        (void)hw->phy.ops.write_reg(hw, kPowerBPowerGate, data);
        data = 0;
        (void)hw->phy.ops.read_reg(hw, kPowerBPowerGate, &data);
        if ((data & kPowerBPowerGateMask) == kPowerBPowerGateShutdown || pass == kPowerBYdk3Passes) return;
        kevra_write_reg(hw, kVthCtrl, kevra_read_reg(hw, kVthCtrl) | kVthCtrlPhyReset);
    }
}

INT32 kevra_qk_phy_powerdown_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_powerdown_workaround_vth8lan");
    if (hw->phy.type != kevra_phy_VZ133 || hw->revision_id > 2) return KEVRA_SUCCESS;
    return hw->phy.ops.write_reg(hw, kVthPhyOemBits, kPowerBQkPowerDown);
}

void kevra_suspend_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_suspend_workarounds_vth8lan");
    UINT32 phy_ctrl = kevra_read_reg(hw, kVthPhyControl) | kVthPhyGbeDisable;

    if (hw->phy.type == kevra_phy_vz131) {
        if (VthClockRequestDevice(hw)) KevraUpdateReg(hw, kVthFextnvm6, kVthFextnvm6K1OffEnable, 0);
        if (hw->phy.ops.acquire(hw) == KEVRA_SUCCESS) {
            bool advertisement_read = true;
            if (!hw->dev_spec.vth8lan.eee_disable) {
                UINT16 advertised = 0;
                advertisement_read =
                    kevra_read_emi_reg_locked(hw, kPowerBEmiVz131.advertisement, &advertised) == KEVRA_SUCCESS;
                // 100 Mb EEE in Sx needs no LPLU: the link must not drop to 10 Mb.
                if (advertisement_read && (advertised & hw->dev_spec.vth8lan.eee_lp_ability & kPowerBEee100) != 0 &&
                    (hw->phy.autoneg_advertised & kPowerBAdvertised100Full) != 0) {
                    PowerBUpdateLocked(hw, kPowerBUdovCtrl, kPowerBUdov100, 0);
                    phy_ctrl &= ~(kVthPhyD0Lplu | kVthPhyNonD0Lplu);
                }
            }
            if (advertisement_read) {
                if (!VthFirmwareValid(hw)) {
                    PowerBUpdateLocked(hw, kPowerBWakeupSleep, kPowerBWakeupOnSleep, 0);
                    PowerBUpdateLocked(hw, kPowerBFifoCtrl, kPowerBFifoLowPower, 0);
                    PowerBUpdateLocked(hw, kPowerBPllClock, 0, kPowerBPllGateOff);
                }
                PowerBUpdateLocked(hw, kPowerBHaltMode, kPowerBHaltOnSuspend, 0);
            }
            hw->phy.ops.release(hw);
        }
    }

    kevra_write_reg(hw, kVthPhyControl, phy_ctrl);
    if (hw->mac.type == kevra_vth8lan) kevra_gig_downshift_workaround_vth8lan(hw);

    if (!VthPhyIsVqt(hw)) return;
    (void)kevra_oem_bits_config_vth8lan(hw, false);
    if (hw->mac.type == kevra_vqtlan) (void)kevra_phy_hw_reset_generic(hw);
    if (hw->phy.ops.acquire(hw) != KEVRA_SUCCESS) return;
    (void)kevra_write_smbus_addr(hw);
    hw->phy.ops.release(hw);
}

void kevra_resume_workarounds_vqtlan(kevra_hw* hw) {
    constexpr char kName[] = "kevra_resume_workarounds_vqtlan";
    KevraTraceEntry(kName);
    if (hw->mac.type != kevra_vqt2lan && hw->mac.type != kevra_vqt_kmo) return;

    const INT32 init = kevra_init_phy_workarounds_vqtlan(hw);
    if (init != KEVRA_SUCCESS) {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Failed to init PHY flow ret_val=%d\n", kName,
                             static_cast<int>(init));
        return;
    }
    if (hw->phy.type != kevra_phy_vz131) return;
    if (hw->phy.ops.acquire(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Failed to setup uDOV\n", kName);
        return;
    }
    PowerBUpdateLocked(hw, kPowerBUdovCtrl, 0, kPowerBUdov100);

    UINT16 data = 0;
    INT32 status = KEVRA_SUCCESS;
    if (!VthFirmwareValid(hw)) {
        status = hw->phy.ops.read_reg_locked(hw, kPowerBPllClock, &data);
        if (status == KEVRA_SUCCESS) {
            (void)hw->phy.ops.write_reg_locked(hw, kPowerBPllClock, data | kPowerBPllGateOff);
            (void)hw->phy.ops.write_reg_locked(hw, kPowerBWakeupSleep, 0);
        }
    }
    if (status == KEVRA_SUCCESS) status = hw->phy.ops.read_reg_locked(hw, kPowerBHaltMode, &data);
    if (status == KEVRA_SUCCESS) {
        (void)hw->phy.ops.write_reg_locked(hw, kPowerBHaltMode, data & ~kPowerBHaltOnSuspend);
    } else {
        ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Error %d in resume workarounds\n", kName, static_cast<int>(status));
    }
    hw->phy.ops.release(hw);
}
