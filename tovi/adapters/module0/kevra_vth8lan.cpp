#include "tovi/adapters/module0/kevra_vth8lan.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_nvm_request.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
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

// ---- the PHY side ----------------------------------------------------------------------------------------

namespace {

constexpr UINT32 kVthPhyCtrlExt = 0x0018;
constexpr UINT32 kVthPhyStrap = 0x000C;
constexpr UINT32 kVthPhyFextnvm = 0x0028;
constexpr UINT32 kVthPhyLedctl = 0x0E00;
constexpr UINT32 kVthPhyExtcnfSize = 0x0F08;
constexpr UINT32 kVthPhyControl = 0x0F10;
constexpr UINT32 kVthPhyFwsm = 0x5B54;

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

constexpr UINT32 VthPhyOffset(UINT32 page, UINT32 reg) {
    return page << 5 | reg;
}
constexpr UINT32 kVthPhyEmiAddress = 16;
constexpr UINT32 kVthPhyEmiData = 17;
constexpr UINT32 kVthPhyIdHigh = 2;
constexpr UINT32 kVthPhyIdLow = 3;
constexpr UINT32 kVthPhyOemBits = VthPhyOffset(768, 25);
constexpr UINT32 kVthPhySmbusAddress = VthPhyOffset(768, 26);
constexpr UINT32 kVthPhyLedConfig = VthPhyOffset(768, 30);
constexpr UINT32 kVthPhyKmrnMode = VthPhyOffset(769, 16);
constexpr UINT32 kVthPhySmbusControl = VthPhyOffset(769, 23);
constexpr UINT32 kVthPhyPageSelect = 0x1F;
constexpr UINT32 kVthPhyRegisterMask = 0x1F;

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

constexpr UINT32 kVthPhyFlagFreePolls = 100;
constexpr UINT32 kVthPhyFlagTakenPolls = 1000;
constexpr UINT32 kVthPhyLanInitPolls = 1500;
constexpr UINT32 kVthPhyLanInitPollUs = 100;
constexpr UINT32 kVthPhyIdAttempts = 2;

void VthPhyReportMutex(const char* text) {
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s", text);
}

bool VthPhyIsVqt(const kevra_hw* hw) {
    return hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo;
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
    VthPhyReportMutex("Shared code requesting mutex acquire, we ignore");

    UINT32 extcnf_ctrl = 0;
    bool free = false;
    for (UINT32 poll = 0; poll < kVthPhyFlagFreePolls && !free; ++poll) {
        extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
        free = (extcnf_ctrl & KEVRA_EXTCNF_CTRL_SWFLAG) == 0;
        if (!free) ToviDelayMilliseconds(1);
    }
    if (!free) {
        KevraReport("%s: SW has already locked the resource.\n", kName);
        VthPhyReportMutex("Shared code requesting mutex release, we ignore");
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
    VthPhyReportMutex("Shared code requesting mutex release, we ignore");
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
    VthPhyReportMutex("Shared code requesting mutex release, we ignore");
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
constexpr UINT32 kPowerARctl = 0x0100;
constexpr UINT32 kPowerARctlJumbo = 1u << 26;
constexpr UINT32 kPowerAPba = 0x1000;
constexpr UINT32 kPowerARarCrc = 0x5F50;
constexpr UINT32 kPowerAReg5F04 = 0x5F04;
constexpr UINT32 kPowerAReg5F04JumboClear = 1u << 14;
constexpr UINT32 kPowerAReg5F04JumboSet = 0x7u << 15;
constexpr UINT32 kPowerAReg5F04JumboAll = 0xFu << 14;
constexpr UINT32 kPowerARarValid = 0x80000000;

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

// Page p, register r as the qk accessors take it: registers above 31 carry their high bits above bit 16.
constexpr UINT32 PowerAPhyReg(UINT32 page, UINT32 reg) {
    return ((reg & ~0x1Fu) << 16) | (page << 5) | (reg & 0x1Fu);
}
constexpr UINT32 kPowerAJumboControl = PowerAPhyReg(769, 20);
constexpr UINT16 kPowerAJumboControlChanging = 1u << 14;
constexpr UINT32 kPowerAPhyReg769_23 = PowerAPhyReg(769, 23);
constexpr UINT32 kPowerAPhyReg769_16 = PowerAPhyReg(769, 16);
constexpr UINT32 kPowerAPhyReg776_20 = PowerAPhyReg(776, 20);
constexpr UINT32 kPowerAPhyReg776_23 = PowerAPhyReg(776, 23);
constexpr UINT32 kPowerAPhyReg770_17 = PowerAPhyReg(770, 17);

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

void PowerASetBits(kevra_hw* hw, UINT32 reg, UINT32 clear, UINT32 set) {
    kevra_write_reg(hw, reg, (kevra_read_reg(hw, reg) & ~clear) | set);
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
        if ((high & kPowerARarValid) == 0) continue;
        const UINT32 low = kevra_read_reg(hw, KevraRarLow(n));
        UINT8 mac[6] = {static_cast<UINT8>(low),       static_cast<UINT8>(low >> 8), static_cast<UINT8>(low >> 16),
                        static_cast<UINT8>(low >> 24), static_cast<UINT8>(high),     static_cast<UINT8>(high >> 8)};
        kevra_write_reg(hw, kPowerARarCrc + 4 * n, kevra_calc_rx_da_crc(mac));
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
        PowerASetBits(hw, kPowerAReg5F04, kPowerAReg5F04JumboClear, kPowerAReg5F04JumboSet);
        PowerASetBits(hw, kPowerARctl, 0, kPowerARctlJumbo);
    } else {
        PowerASetBits(hw, kPowerAReg5F04, kPowerAReg5F04JumboAll, 0);
        PowerASetBits(hw, kPowerARctl, kPowerARctlJumbo, 0);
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
        const INT64 rxa = kevra_read_reg(hw, kPowerAPba) & 0xFFFF;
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
    PowerASetBits(hw, kPowerAObffHighWater, kPowerAObffMarkMask, mark);
    PowerASetBits(hw, kPowerASvcr, 0, kPowerASvcrObffEnable);
    return KEVRA_SUCCESS;
}

INT32 kevra_set_obff_timer_vqt_kmo(kevra_hw* hw, UINT32 itr) {
    KevraTraceEntry("kevra_set_obff_timer_vqt_kmo");
    const UINT32 timer = ((itr & 0xFFFFF) * 256) / 1000;
    PowerASetBits(hw, kPowerASvcr, ~kPowerASvcrKeep, (timer & 0xFFFF) << kPowerASvcrTimerShift);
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
                                     static_cast<UINT16>((high & kPowerARarValid) != 0 ? kPowerAPhyCopyValid : 0)};
            for (UINT32 i = 0; i < 4; ++i) {
                (void)kevra_write_phy_reg_page_qk(hw, PowerAPhyReg(kPowerAWakeupPage, first + i), words[i]);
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
            (void)kevra_write_phy_reg_page_qk(hw, PowerAPhyReg(kPowerAWakeupPage, first), static_cast<UINT16>(word));
            (void)kevra_write_phy_reg_page_qk(hw, PowerAPhyReg(kPowerAWakeupPage, first + 1),
                                              static_cast<UINT16>(word >> 16));
        }
        (void)kevra_disable_phy_wakeup_reg_access_wy(hw, &port_control);
    }
    hw->phy.ops.release(hw);
}

// ---- power features: K1, EEE, low-power link-up, downshift, power-down, suspend and resume ---------------

namespace {

constexpr UINT32 kPowerBCtrl = 0x0000;
constexpr UINT32 kPowerBFextnvm6 = 0x0010;
constexpr UINT32 kPowerBKmrnCtrl = 0x0024;

constexpr UINT32 kPowerBCtrlSpeedMask = 0x3u << 8;
constexpr UINT32 kPowerBCtrlForceSpeed = 1u << 11;
constexpr UINT32 kPowerBCtrlPhyReset = 1u << 31;
constexpr UINT32 kPowerBCtrlExtSpeedBypass = 1u << 15;
constexpr UINT32 kPowerBFextnvm6K1OffEnable = 1u << 8;
constexpr UINT32 kPowerBFwsmValid = 1u << 15;
constexpr UINT32 kPowerBKmrnMask = 0x7;
constexpr UINT32 kPowerBKmrnGig = 7;
constexpr UINT32 kPowerBKmrnSlow = 3;
constexpr UINT32 kPowerBD0Lplu = 1u << 1;
constexpr UINT32 kPowerBNonD0Lplu = 1u << 2;
constexpr UINT32 kPowerBGbeDisable = (1u << 3) | (1u << 6);
constexpr UINT32 kPowerBGbeDisableSuspend = 1u << 6;

constexpr UINT32 kPowerBJltrHalfDuplexCtrl = 3;
constexpr UINT32 kPowerBJltrK1Config = 7;
constexpr UINT16 kPowerBJltrDownshift = 1u << 12;
constexpr UINT16 kPowerBJltrK1Enable = 1u << 1;

// Page p, register r as p << 5 | r; registers above 31 (page 800's) carry their upper bits from bit 21.
constexpr UINT32 PowerBPhyOffset(UINT32 page, UINT32 reg) {
    return (reg & ~0x1Fu) << 16 | page << 5 | (reg & 0x1Fu);
}
constexpr UINT32 kPowerBPartnerAbility = 5;
constexpr UINT32 kPowerBPortConfig = 16;
constexpr UINT32 kPowerBVz134Status = 17;
constexpr UINT32 kPowerBVz133Status = 26;
constexpr UINT32 kPowerBOemBits = PowerBPhyOffset(768, 25);
constexpr UINT32 kPowerBFifoCtrl = PowerBPhyOffset(769, 28);
constexpr UINT32 kPowerBLinkConfig = PowerBPhyOffset(770, 17);
constexpr UINT32 kPowerBK1Link = PowerBPhyOffset(770, 19);
constexpr UINT32 kPowerBLpiCtrl = PowerBPhyOffset(772, 20);
constexpr UINT32 kPowerBUdovCtrl = PowerBPhyOffset(772, 18);
constexpr UINT32 kPowerBPllClock = PowerBPhyOffset(772, 26);
constexpr UINT32 kPowerBHaltMode = PowerBPhyOffset(772, 29);
constexpr UINT32 kPowerBPowerGate = PowerBPhyOffset(776, 18);
constexpr UINT32 kPowerBWakeupSleep = PowerBPhyOffset(800, 70);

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
constexpr UINT16 kPowerBOemLplu = 1u << 2;
constexpr UINT16 kPowerBOemRestartAn = 1u << 10;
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

bool PowerBIsVqt(const kevra_hw* hw) {
    return hw->mac.type == kevra_vqtlan || hw->mac.type == kevra_vqt2lan || hw->mac.type == kevra_vqt_kmo;
}

bool PowerBFirmwareValid(kevra_hw* hw) {
    return (kevra_read_reg(hw, kVthPhyFwsm) & kPowerBFwsmValid) != 0;
}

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
    INT32 status = kevra_read_jltr_reg_locked(hw, kPowerBJltrK1Config, &k1);
    if (status != KEVRA_SUCCESS) return status;
    k1 = k1_enable ? (k1 | kPowerBJltrK1Enable) : (k1 & ~kPowerBJltrK1Enable);
    status = kevra_write_jltr_reg_locked(hw, kPowerBJltrK1Config, k1);
    if (status != KEVRA_SUCCESS) return status;
    ToviDelayMicroseconds(kPowerBK1SettleUs);

    // A forced-speed moment lets the MAC take the new K1 setting.
    const UINT32 ctrl_ext = kevra_read_reg(hw, kVthPhyCtrlExt);
    const UINT32 ctrl = kevra_read_reg(hw, kPowerBCtrl);
    kevra_write_reg(hw, kPowerBCtrl, (ctrl & ~kPowerBCtrlSpeedMask) | kPowerBCtrlForceSpeed);
    kevra_write_reg(hw, kVthPhyCtrlExt, ctrl_ext | kPowerBCtrlExtSpeedBypass);
    kevra_write_flush(hw);
    ToviDelayMicroseconds(kPowerBK1SettleUs);
    kevra_write_reg(hw, kPowerBCtrl, ctrl);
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
    const INT32 status = hw->phy.ops.read_reg(hw, kPowerBOemBits, &oem);
    if (status != KEVRA_SUCCESS) return status;
    oem = active ? (oem | kPowerBOemLplu) : (oem & ~kPowerBOemLplu);
    if (hw->phy.ops.check_reset_block(hw) == KEVRA_SUCCESS) oem |= kPowerBOemRestartAn;
    return hw->phy.ops.write_reg(hw, kPowerBOemBits, oem);
}

INT32 kevra_set_d0_lplu_state_vth8lan(kevra_hw* hw, BOOLEAN active) {
    KevraTraceEntry("kevra_set_d0_lplu_state_vth8lan");
    if (hw->phy.type == kevra_phy_oxu) return KEVRA_SUCCESS;
    return PowerBSetVthLplu(hw, active, kPowerBD0Lplu);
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
    return PowerBSetVthLplu(hw, active, kPowerBNonD0Lplu);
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
        kevra_write_reg(hw, kVthPhyControl, kevra_read_reg(hw, kVthPhyControl) | kPowerBGbeDisable);
        if (hw->mac.type == kevra_vth8lan) kevra_gig_downshift_workaround_vth8lan(hw);

        // The PHY's voltage regulator off; a PHY that does not take it is reset once and asked again.
        UINT16 data = 0;
        (void)hw->phy.ops.read_reg(hw, kPowerBPowerGate, &data);
        data = static_cast<UINT16>((data & ~kPowerBPowerGateMask) | kPowerBPowerGateShutdown);
        (void)hw->phy.ops.write_reg(hw, kPowerBPowerGate, data);
        data = 0;
        (void)hw->phy.ops.read_reg(hw, kPowerBPowerGate, &data);
        if ((data & kPowerBPowerGateMask) == kPowerBPowerGateShutdown || pass == kPowerBYdk3Passes) return;
        kevra_write_reg(hw, kPowerBCtrl, kevra_read_reg(hw, kPowerBCtrl) | kPowerBCtrlPhyReset);
    }
}

INT32 kevra_qk_phy_powerdown_workaround_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_qk_phy_powerdown_workaround_vth8lan");
    if (hw->phy.type != kevra_phy_VZ133 || hw->revision_id > 2) return KEVRA_SUCCESS;
    return hw->phy.ops.write_reg(hw, kPowerBOemBits, kPowerBQkPowerDown);
}

void kevra_suspend_workarounds_vth8lan(kevra_hw* hw) {
    KevraTraceEntry("kevra_suspend_workarounds_vth8lan");
    UINT32 phy_ctrl = kevra_read_reg(hw, kVthPhyControl) | kPowerBGbeDisableSuspend;

    if (hw->phy.type == kevra_phy_vz131) {
        if (hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_A || hw->device_id == KEVRA_DEV_ID_VQT_KMO_CLKREQ_B) {
            kevra_write_reg(hw, kPowerBFextnvm6, kevra_read_reg(hw, kPowerBFextnvm6) & ~kPowerBFextnvm6K1OffEnable);
        }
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
                    phy_ctrl &= ~(kPowerBD0Lplu | kPowerBNonD0Lplu);
                }
            }
            if (advertisement_read) {
                if (!PowerBFirmwareValid(hw)) {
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

    if (!PowerBIsVqt(hw)) return;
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
    if (!PowerBFirmwareValid(hw)) {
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
