#include "tovi/adapters/module0/kevra_vth8lan.h"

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
