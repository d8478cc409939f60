/*
 * Supplies the NVM, ownership, MMD and LED operations for vz126 hardware by overriding slots that
 * the VZ121 set-up fills first. A flash-presence bit picks one of two back ends: a shadow RAM
 * reached through request registers, or the iNVM, a 64-dword array of typed records. Shadow-RAM
 * writes do not reach the flash by themselves; the checksum update recomputes the sum, stores it
 * and then starts the commit. Access to the shared NVM goes through a software/firmware sync mask,
 * itself guarded by a two-stage hardware semaphore. Routines that use the EEPROM read register or
 * the SRWR register directly take no ownership, while the chunked entry points take it per chunk.
 */
#include "tovi/adapters/module0/kevra_vz126.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_nvm_request.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdFlashDetected = 1u << 19;
constexpr UINT32 kEecdFlashUpdate = 1u << 23;
constexpr UINT32 kEecdFlashUpdateDone = 1u << 26;
constexpr UINT32 kMmdControl = 13;
constexpr UINT32 kMmdAddressData = 14;
constexpr UINT16 kMmdDataNoIncrement = 0x4000;

constexpr UINT32 kSwsm = 0x05B50;
constexpr UINT32 kSwsmSmbi = 1u << 0;
constexpr UINT32 kSwsmSwesmbi = 1u << 1;
constexpr UINT32 kSemaphorePollUs = 50;

// One SRWR write carries a whole request: start in bit 0, the word address from bit 2 and the data
// from bit 16. Address 0x3FFF shifts to 0xFFFC and just fits below the data; 0x4000 would land on
// bit 16, the lowest data bit.
constexpr UINT32 kSrwr = 0x12018;
constexpr UINT32 kSrwrStart = 1u << 0;
constexpr UINT32 kSrwrDone = 1u << 1;
constexpr UINT32 kSrwrAddressShift = 2;
constexpr UINT32 kSrwrDataShift = 16;
// The delays alone allow 100000 * 5 us = 500 ms for each word written.
constexpr UINT32 kSrwrDonePolls = 100000;
constexpr UINT32 kSrwrDonePollUs = 5;
// The delays allow 20000 * 5 us = 100 ms for each wait on the flash-update done bit.
constexpr UINT32 kFlashUpdatePolls = 20000;
constexpr UINT32 kFlashUpdatePollUs = 5;
constexpr UINT32 kChunkWords = 512;

constexpr UINT16 kNvmIdLedSettings = 0x0004;
constexpr UINT16 kLedDefaultSerdes = 0x0118;
constexpr UINT16 kLedDefaultCopper = 0x0819;

// ---- iNVM ------------------------------------------------------------------------------------------
constexpr UINT32 kInvmData = 0x12120;
constexpr UINT32 kInvmDwords = 64;
constexpr UINT32 kInvmRecordTypeMask = 0x7;
constexpr UINT32 kInvmEmpty = 0;
constexpr UINT32 kInvmWordAutoload = 1;
constexpr UINT32 kInvmCsrAutoload = 2;
constexpr UINT32 kInvmRsaKey = 4;
// Extents count the header dword too, so a CSR record is the header plus one more dword and an RSA
// key record is the header plus eight.
constexpr UINT32 kInvmCsrExtent = 2;
constexpr UINT32 kInvmRsaKeyExtent = 9;
constexpr UINT32 kInvmWordAddressShift = 9;
constexpr UINT32 kInvmWordAddressMask = 0x7F;
constexpr UINT32 kInvmWordValueShift = 16;

constexpr UINT32 kInvmRecordBits = 0x3;
// One version dword packs three fields: bits 3-12 hold a first version, bits 13-22 a second, and
// bits 23-28 the image type. A zero field counts as not written.
constexpr UINT32 kInvmVersionFieldOne = 0x3FFu << 3;
constexpr UINT32 kInvmVersionFieldTwo = 0x3FFu << 13;
constexpr UINT32 kInvmImageTypeField = 0x3Fu << 23;
// The version walk starts at the last two dwords before the two the iNVM keeps for itself.
constexpr UINT32 kInvmVersionBlocks = kInvmDwords - 2;

// The words the iNVM read slot serves besides the MAC address; `fallback` when the iNVM has none.
enum class InvmSource { kInvm, kSubsystemDevice, kSubsystemVendor, kDevice, kVendor };
// `fallback` is read just for kInvm rows; the rows served from the IDs in `hw` carry a 0 that is
// never used.
struct InvmRow {
    UINT16 word;
    InvmSource source;
    UINT16 fallback;
};
constexpr UINT16 kInvmMacWords = 3;
// A word without a row reads as 0xFFFF. The 0xFFFF fallback of word 0x04 matters to
// kevra_valid_led_default_vz126, which takes that value as unset and puts in its own default.
constexpr std::array<InvmRow, 9> kInvmRows = {{
    {0x04, InvmSource::kInvm, 0xFFFF},
    {0x0B, InvmSource::kSubsystemDevice, 0},
    {0x0C, InvmSource::kSubsystemVendor, 0},
    {0x0D, InvmSource::kDevice, 0},
    {0x0E, InvmSource::kVendor, 0},
    {0x0F, InvmSource::kInvm, 0x7243},
    {0x13, InvmSource::kInvm, 0x00C1},
    {0x1C, InvmSource::kInvm, 0x0184},
    {0x1F, InvmSource::kInvm, 0x200C},
}};

// A request that reaches the word the 14-bit address cannot carry would alias onto word 0.
bool ReachesPastShadowRamAddress(UINT16 offset, UINT16 words, const char* routine) {
    // The sum is formed in 32 bits, so a large offset cannot wrap back into range. Offset 0x3FFF
    // with one word gives 0x4000 and passes; with two words it gives 0x4001 and is refused.
    if (UINT32{offset} + words > KEVRA_SHADOW_RAM_ADDRESSABLE_WORDS) {
        KevraReport("%s: nvm parameter(s) out of bounds\n", routine);
        return true;
    }
    return false;
}

// Chunked shadow-RAM access, each chunk under its own acquisition; a failed chunk ends the call with its status.
INT32 ShadowRamChunks(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data,
                      INT32 (*access)(kevra_hw*, UINT16, UINT16, UINT16*)) {
    INT32 status = KEVRA_SUCCESS;
    // 1200 words go out as chunks of 512, 512 and 176. Ownership is given up between chunks, so
    // another owner may get in and a long transfer is not atomic. Zero words return success
    // without acquiring anything.
    for (UINT32 done = 0; done < words; done += kChunkWords) {
        const auto count = static_cast<UINT16>(std::min<UINT32>(kChunkWords, words - done));
        if (KevraNvmAcquire(hw) != KEVRA_SUCCESS) return KEVRA_OWNERSHIP_NOT_TAKEN;
        status = access(hw, static_cast<UINT16>(offset + done), count, data + done);
        // Release comes before the status check so that a failed access does not leave the NVM
        // held. Chunks finished earlier stay read or written.
        KevraNvmRelease(hw);
        if (status != KEVRA_SUCCESS) break;
    }
    return status;
}

// The validation reads through the EEPROM read register while the slot is swapped; every way out puts it back.
class ReadSlotSwap {
public:
    // `saved_` is initialized from the slot before the body overwrites it, so the destructor can
    // restore whichever reader was installed.
    ReadSlotSwap(kevra_hw* hw, INT32 (*read)(kevra_hw*, UINT16, UINT16, UINT16*)) : hw_(hw), saved_(hw->nvm.ops.read) {
        hw_->nvm.ops.read = read;
    }
    ~ReadSlotSwap() { hw_->nvm.ops.read = saved_; }
    // A copy would restore the slot a second time, possibly after someone else had changed it.
    ReadSlotSwap(const ReadSlotSwap&) = delete;
    ReadSlotSwap& operator=(const ReadSlotSwap&) = delete;

private:
    kevra_hw* hw_;
    INT32 (*saved_)(kevra_hw*, UINT16, UINT16, UINT16*);
};

// Makes at most `limit` reads, 50 us apart, and gives false when none of them finds SMBI clear. It
// writes nothing, so the register is left to the caller.
bool PollSwsmSmbiClear(kevra_hw* hw, UINT32 limit) {
    for (UINT32 i = 0; i < limit; ++i) {
        if ((kevra_read_reg(hw, kSwsm) & kSwsmSmbi) == 0) return true;
        ToviDelayMicroseconds(kSemaphorePollUs);
    }
    return false;
}

// A 10-bit version field: bits 4-9 major, bits 0-3 minor.
void StoreInvmVersion(kevra_fw_version* invm_ver, UINT32 field) {
    invm_ver->invm_major = static_cast<UINT8>((field >> 4) & 0x3F);
    invm_ver->invm_minor = static_cast<UINT8>(field & 0xF);
}

UINT32 VersionFieldOne(UINT32 dword) {
    return (dword & kInvmVersionFieldOne) >> 3;
}
UINT32 VersionFieldTwo(UINT32 dword) {
    return (dword & kInvmVersionFieldTwo) >> 13;
}
UINT32 ImageType(UINT32 dword) {
    return (dword & kInvmImageTypeField) >> 23;
}

// Walks back from the end of the array: step n looks at dword p = 62 - n, r = p + 1 is the one after it.
INT32 FindInvmVersion(const std::array<UINT32, kInvmDwords>& buffer, kevra_fw_version* invm_ver) {
    for (UINT32 n = 1; n < kInvmVersionBlocks; ++n) {
        const UINT32 record = buffer[kInvmVersionBlocks - n];
        const UINT32 next = buffer[kInvmVersionBlocks - n + 1];
        // An empty first field in dword 61 means no version was ever written. That is reported as
        // 0.0 with success, not as an error.
        if (n == 1 && (record & kInvmVersionFieldOne) == 0) {
            StoreInvmVersion(invm_ver, 0);
            return KEVRA_SUCCESS;
        }
        if (n == 1 && (record & kInvmVersionFieldTwo) == 0) {
            StoreInvmVersion(invm_ver, VersionFieldOne(record));
            return KEVRA_SUCCESS;
        }
        // The walk has run past the newest version: this dword is blank or belongs to another kind
        // of record, so the answer is field two of the dword seen one step earlier. That step
        // found it filled, or the walk would have ended there. This branch cannot be taken at n ==
        // 1, so dword 62 is loaded as `next` but never used.
        if (((record & kInvmVersionFieldOne) == 0 && (record & kInvmRecordBits) == 0) ||
            ((record & kInvmRecordBits) != 0 && n != 1)) {
            StoreInvmVersion(invm_ver, VersionFieldTwo(next));
            return KEVRA_SUCCESS;
        }
        if ((record & kInvmVersionFieldTwo) == 0 && (record & kInvmRecordBits) == 0) {
            StoreInvmVersion(invm_ver, VersionFieldOne(record));
            return KEVRA_SUCCESS;
        }
    }
    return KEVRA_ERR_INVM_VALUE_NOT_FOUND;
}

// Same downward walk, but with one image type per dword, so the newest is in the last dword before
// a blank or foreign one. With types in 61 and 60 and nothing in 59, step 3 stores the type from
// 60.
INT32 FindInvmImageType(const std::array<UINT32, kInvmDwords>& buffer, kevra_fw_version* invm_ver) {
    for (UINT32 n = 1; n < kInvmVersionBlocks; ++n) {
        const UINT32 record = buffer[kInvmVersionBlocks - n];
        const UINT32 next = buffer[kInvmVersionBlocks - n + 1];
        if (n == 1 && (record & kInvmImageTypeField) == 0) {
            invm_ver->invm_img_type = 0;
            return KEVRA_SUCCESS;
        }
        if (((record & kInvmRecordBits) == 0 && (record & kInvmImageTypeField) == 0) ||
            ((record & kInvmRecordBits) != 0 && n != 1)) {
            invm_ver->invm_img_type = static_cast<UINT8>(ImageType(next));
            return KEVRA_SUCCESS;
        }
    }
    return KEVRA_ERR_INVM_VALUE_NOT_FOUND;
}

}  // namespace

// ---- set-up -----------------------------------------------------------------------------------------

void kevra_init_function_pointers_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_function_pointers_vz126");
    // The VZ121 hook has to run first: the assignment below replaces the init_params slot, and in
    // the other order the VZ121 hook could overwrite it.
    kevra_init_function_pointers_VZ121(hw);
    hw->nvm.ops.init_params = kevra_init_nvm_params_vz126;
}

INT32 kevra_init_nvm_params_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_init_nvm_params_vz126");
    // The VZ121 set-up runs before the overrides so that the slots assigned here are the ones that
    // remain. They are filled whatever its status, which is handed back unchanged at the end.
    const INT32 status = kevra_init_nvm_params_VZ121(hw);
    kevra_nvm_info& nvm = hw->nvm;
    nvm.ops.acquire = kevra_acquire_nvm_vz126;
    nvm.ops.release = kevra_release_nvm_vz126;
    nvm.ops.valid_led_default = kevra_valid_led_default_vz126;
    // The back end is chosen once, here. Later calls go through the slots, so the presence bit is
    // not tested again on each access.
    if (kevra_get_flash_presence_vz126(hw)) {
        nvm.type = kevra_nvm_flash_hw;
        nvm.ops.read = kevra_read_nvm_srrd_vz126;
        nvm.ops.write = kevra_write_nvm_srwr_vz126;
        nvm.ops.validate = kevra_validate_nvm_checksum_vz126;
        nvm.ops.update = kevra_update_nvm_checksum_vz126;
    } else {
        nvm.type = kevra_nvm_invm;
        nvm.ops.read = kevra_read_invm_vz126;
        nvm.ops.write = kevra_null_write_nvm;
        nvm.ops.validate = kevra_null_ops_generic;
        nvm.ops.update = kevra_null_ops_generic;
    }
    return status;
}

BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_flash_presence_vz126");
    return (kevra_read_reg(hw, kEecd) & kEecdFlashDetected) != 0 ? TRUE : FALSE;
}

// ---- shadow RAM and the flash commit ----------------------------------------------------------------------

INT32 kevra_read_nvm_srrd_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_read_nvm_srrd_vz126";
    KevraTraceEntry(kName);
    if (ReachesPastShadowRamAddress(offset, words, kName)) return KEVRA_ERR_NVM;
    return ShadowRamChunks(hw, offset, words, data, kevra_read_nvm_eerd);
}

INT32 kevra_write_nvm_srwr_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_write_nvm_srwr_vz126";
    KevraTraceEntry(kName);
    if (ReachesPastShadowRamAddress(offset, words, kName)) return KEVRA_ERR_NVM;
    return ShadowRamChunks(hw, offset, words, data, kevra_write_nvm_srwr);
}

// Words go out one at a time, each waiting for its done bit before the next request reuses the
// same register. The bounds are checked here as well because the checksum update calls this
// directly, not through the chunked entry point. On failure the words before the failing one stay
// in the shadow RAM.
INT32 kevra_write_nvm_srwr(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_write_nvm_srwr";
    KevraTraceEntry(kName);
    if (!KevraNvmRequestInBounds(hw, offset, words, kName) || ReachesPastShadowRamAddress(offset, words, kName)) {
        return KEVRA_ERR_NVM;
    }
    for (UINT16 i = 0; i < words; ++i) {
        const UINT32 word = UINT32{offset} + i;
        // Word 5 with data 0x1234 is written as 0x12340015: 5 << 2 is 0x14, the start bit makes it
        // 0x15, and the data fills the upper half.
        kevra_write_reg(hw, kSrwr, word << kSrwrAddressShift | kSrwrStart | UINT32{data[i]} << kSrwrDataShift);
        bool done = false;
        for (UINT32 poll = 0; poll < kSrwrDonePolls && !done; ++poll) {
            done = (kevra_read_reg(hw, kSrwr) & kSrwrDone) != 0;
            if (!done) ToviDelayMicroseconds(kSrwrDonePollUs);
        }
        // Going on would report a shadow RAM the checksum update then commits with a word missing.
        if (!done) return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_validate_nvm_checksum_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_validate_nvm_checksum_vz126");
    if (KevraNvmAcquire(hw) != KEVRA_SUCCESS) return KEVRA_OWNERSHIP_NOT_TAKEN;
    INT32 status = KEVRA_SUCCESS;
    {
        // The 64 reads run under this one acquisition instead of one each.
        const ReadSlotSwap swap(hw, kevra_read_nvm_eerd);
        status = kevra_validate_nvm_checksum_generic(hw);
    }
    KevraNvmRelease(hw);
    return status;
}

// Adds up every word below the checksum word, stores the value that brings the total to
// KEVRA_NVM_SUM, then commits the shadow RAM to flash. Any read or write failure returns before
// the commit, leaving the flash without an update from this call.
INT32 kevra_update_nvm_checksum_vz126(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_nvm_checksum_vz126";
    KevraTraceEntry(kName);
    UINT16 word = 0;
    INT32 status = kevra_read_nvm_eerd(hw, 0, 1, &word);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: EEPROM read failed\n", kName);
        return status;
    }
    if (KevraNvmAcquire(hw) != KEVRA_SUCCESS) return KEVRA_OWNERSHIP_NOT_TAKEN;
    UINT16 sum = 0;
    for (UINT16 i = 0; i < KEVRA_NVM_CHECKSUM_REG; ++i) {
        status = kevra_read_nvm_eerd(hw, i, 1, &word);
        if (status != KEVRA_SUCCESS) {
            KevraNvmRelease(hw);
            KevraReport("%s: NVM Read Error while updating checksum.\n", kName);
            return status;
        }
        sum = static_cast<UINT16>(sum + word);
    }
    // Arithmetic is modulo 65536, so a sum above KEVRA_NVM_SUM still works: a sum one higher gives
    // 0xFFFF, and adding the two wraps to KEVRA_NVM_SUM.
    UINT16 checksum = static_cast<UINT16>(KEVRA_NVM_SUM - sum);
    status = kevra_write_nvm_srwr(hw, KEVRA_NVM_CHECKSUM_REG, 1, &checksum);
    if (status != KEVRA_SUCCESS) {
        KevraNvmRelease(hw);
        KevraReport("%s: NVM Write Error while updating checksum.\n", kName);
        return status;
    }
    // The shadow RAM is complete at this point; ownership is given back before the commit, whose
    // two waits can take about 100 ms each.
    KevraNvmRelease(hw);
    return kevra_update_flash_vz126(hw);
}

INT32 kevra_update_flash_vz126(kevra_hw* hw) {
    constexpr char kName[] = "kevra_update_flash_vz126";
    KevraTraceEntry(kName);
    // Waits for any earlier update to finish before asking for a new one; otherwise the wait after
    // the request could not be tied to it.
    if (kevra_pool_flash_update_done_vz126(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Flash update time out\n", kName);
        return KEVRA_ERR_NVM;
    }
    // Read-modify-write keeps the other EECD bits as they are.
    kevra_write_reg(hw, kEecd, kevra_read_reg(hw, kEecd) | kEecdFlashUpdate);
    if (kevra_pool_flash_update_done_vz126(hw) != KEVRA_SUCCESS) {
        KevraReport("%s: Flash update time out\n", kName);
        return KEVRA_ERR_NVM;
    }
    KevraReport("%s: Flash update complete\n", kName);
    return KEVRA_SUCCESS;
}

INT32 kevra_pool_flash_update_done_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_pool_flash_update_done_vz126");
    for (UINT32 poll = 0; poll < kFlashUpdatePolls; ++poll) {
        if ((kevra_read_reg(hw, kEecd) & kEecdFlashUpdateDone) != 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kFlashUpdatePollUs);
    }
    return KEVRA_ERR_NVM;
}

// ---- iNVM ---------------------------------------------------------------------------------------------------

INT32 kevra_read_invm_word_vz126(kevra_hw* hw, UINT8 address, UINT16* data) {
    constexpr char kName[] = "kevra_read_invm_word_vz126";
    KevraTraceEntry(kName);
    UINT32 i = 0;
    while (i < kInvmDwords) {
        const UINT32 dword = kevra_read_reg(hw, kInvmData + 4 * i);
        const UINT32 type = dword & kInvmRecordTypeMask;
        if (type == kInvmEmpty) break;
        // Multi-dword records are stepped over whole, since their payload could otherwise be taken
        // for a record header. A record that runs past dword 63 simply ends the loop.
        if (type == kInvmCsrAutoload) {
            i += kInvmCsrExtent;
        } else if (type == kInvmRsaKey) {
            i += kInvmRsaKeyExtent;
        } else if (type == kInvmWordAutoload && ((dword >> kInvmWordAddressShift) & kInvmWordAddressMask) == address) {
            *data = static_cast<UINT16>(dword >> kInvmWordValueShift);
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Read INVM Word 0x%02x = %x", kName, unsigned{address},
                                 unsigned{*data});
            return KEVRA_SUCCESS;
        } else {
            ++i;
        }
    }
    ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: Requested word 0x%02x not found in OTP\n", kName, unsigned{address});
    return KEVRA_ERR_INVM_VALUE_NOT_FOUND;
}

// At most `words` words are stored; at offset 0 the first three are the MAC address, every other word its own row.
INT32 kevra_read_invm_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    constexpr char kName[] = "kevra_read_invm_vz126";
    KevraTraceEntry(kName);
    INT32 status = KEVRA_SUCCESS;
    UINT16 first = 0;
    if (offset == 0 && words > 0) {
        const UINT16 mac_words = std::min(words, kInvmMacWords);
        INT32 mac_status = KEVRA_SUCCESS;
        for (UINT16 i = 0; i < mac_words; ++i) {
            // The lookup has a single failure status, so OR-ing the results keeps that code
            // intact, provided KEVRA_SUCCESS is zero. A missing word leaves its `data[i]`
            // unwritten.
            mac_status |= kevra_read_invm_word_vz126(hw, static_cast<UINT8>(i), &data[i]);
        }
        if (mac_status != KEVRA_SUCCESS) KevraReport("%s: MAC Addr not found in iNVM\n", kName);
        // Just a missing MAC word makes the call fail, and the remaining words are still filled
        // in. Other words that are absent or unmapped get a substitute value and leave the status
        // alone.
        status = mac_status;
        first = mac_words;
    }
    // MAC handling depends on a request starting at offset 0. A read from offset 1 looks words 1
    // and 2 up in the table, finds no row and stores 0xFFFF.
    for (UINT16 i = first; i < words; ++i) {
        const UINT32 word = UINT32{offset} + i;
        const auto row = std::find_if(kInvmRows.begin(), kInvmRows.end(),
                                      [word](const InvmRow& candidate) { return candidate.word == word; });
        if (row == kInvmRows.end()) {
            ToviMaskedDebugPrint(KEVRA_ERROR_MASK, "%s: NVM word 0x%02x is not mapped.\n", kName,
                                 static_cast<unsigned>(word));
            data[i] = 0xFFFF;
            continue;
        }
        switch (row->source) {
            case InvmSource::kInvm:
                if (kevra_read_invm_word_vz126(hw, static_cast<UINT8>(word), &data[i]) != KEVRA_SUCCESS) {
                    data[i] = row->fallback;
                }
                break;
            case InvmSource::kSubsystemDevice:
                data[i] = hw->subsystem_device_id;
                break;
            case InvmSource::kSubsystemVendor:
                data[i] = hw->subsystem_vendor_id;
                break;
            case InvmSource::kDevice:
                data[i] = hw->device_id;
                break;
            case InvmSource::kVendor:
                data[i] = hw->vendor_id;
                break;
        }
    }
    return status;
}

INT32 kevra_read_invm_version(kevra_hw* hw, kevra_fw_version* invm_ver) {
    KevraTraceEntry("kevra_read_invm_version");
    std::array<UINT32, kInvmDwords> buffer{};
    // Both searches run on one snapshot of the array, so the version and the image type come from
    // the same reads.
    for (UINT32 i = 0; i < kInvmDwords; ++i) buffer[i] = kevra_read_reg(hw, kInvmData + 4 * i);
    const INT32 version_status = FindInvmVersion(buffer, invm_ver);
    const INT32 image_status = FindInvmImageType(buffer, invm_ver);
    // Success means at least one of the two was found. A field whose search failed keeps what the
    // caller had in it, so initialize `invm_ver` beforehand.
    return image_status == KEVRA_SUCCESS ? KEVRA_SUCCESS : version_status;
}

// ---- ownership ----------------------------------------------------------------------------------------------

INT32 kevra_get_hw_semaphore_vz126(kevra_hw* hw) {
    constexpr char kName[] = "kevra_get_hw_semaphore_vz126";
    KevraTraceEntry(kName);
    // The retry budget grows with the NVM size, and the + 1 guarantees one attempt when word_size
    // is 0. A word_size of 0x4000 gives 16385 tries, about 0.82 s of delay per stage.
    const UINT32 limit = UINT32{hw->nvm.word_size} + 1;
    if (!PollSwsmSmbiClear(hw, limit)) {
        kevra_dev_spec_VZ121& family = hw->dev_spec._VZ121;
        bool cleared = false;
        // Set-up allows one forced release, for a semaphore a previous driver left taken.
        if (family.clear_semaphore_once) {
            // The flag is cleared before the forced release, so a later timeout fails instead of
            // forcing the semaphore again.
            family.clear_semaphore_once = FALSE;
            kevra_put_hw_semaphore_generic(hw);
            cleared = PollSwsmSmbiClear(hw, limit);
        }
        if (!cleared) {
            KevraReport("%s: Driver can't access device - SMBI bit is set.\n", kName);
            return KEVRA_ERR_NVM;
        }
    }
    for (UINT32 i = 0; i < limit; ++i) {
        kevra_write_reg(hw, kSwsm, kevra_read_reg(hw, kSwsm) | kSwsmSwesmbi);
        // The write is only a request; ownership counts once the read-back shows the bit set.
        if ((kevra_read_reg(hw, kSwsm) & kSwsmSwesmbi) != 0) return KEVRA_SUCCESS;
        ToviDelayMicroseconds(kSemaphorePollUs);
    }
    // The first stage has already succeeded here, so the semaphore is put back before failing;
    // otherwise later callers could find it still taken.
    kevra_put_hw_semaphore_generic(hw);
    KevraReport("%s: Driver can't access the NVM\n", kName);
    return KEVRA_ERR_NVM;
}

INT32 kevra_acquire_swfw_sync_vz126(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_acquire_swfw_sync_vz126";
    KevraTraceEntry(kName);
    // Passing this family's semaphore getter makes the shared helper use the variant with the
    // one-time forced release. The release path passes the same getter.
    return kevra_take_swfw_sync(hw, mask, kevra_get_hw_semaphore_vz126, kName);
}

void kevra_release_swfw_sync_vz126(kevra_hw* hw, UINT16 mask) {
    constexpr char kName[] = "kevra_release_swfw_sync_vz126";
    KevraTraceEntry(kName);
    kevra_give_swfw_sync(hw, mask, kevra_get_hw_semaphore_vz126, kName);
}

INT32 kevra_acquire_nvm_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_acquire_nvm_vz126");
    // Acquire and release must use the same mask, KEVRA_SWFW_EEP_SM, or the NVM would stay marked
    // as owned.
    return kevra_acquire_swfw_sync_vz126(hw, KEVRA_SWFW_EEP_SM);
}

void kevra_release_nvm_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_release_nvm_vz126");
    kevra_release_swfw_sync_vz126(hw, KEVRA_SWFW_EEP_SM);
}

// ---- MMD registers ------------------------------------------------------------------------------------------

// The first failing step ends the access with its status, the control register left as that step found it.
INT32 __kevra_access_xmdio_reg(kevra_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data, BOOLEAN read) {
    KevraTraceEntry("__kevra_access_xmdio_reg");
    // Register 14 means address or data depending on what register 13 last held, so the order is
    // fixed. For device 3, register 0x10: 13 gets 0x0003, 14 gets 0x0010, 13 gets 0x4003, 14 then
    // carries the data, and 13 is set back to 0.
    INT32 status = kevra_write_phy_reg(hw, kMmdControl, dev_addr);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_phy_reg(hw, kMmdAddressData, address);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_phy_reg(hw, kMmdControl, static_cast<UINT16>(kMmdDataNoIncrement | dev_addr));
    if (status != KEVRA_SUCCESS) return status;
    status = read ? kevra_read_phy_reg(hw, kMmdAddressData, data) : kevra_write_phy_reg(hw, kMmdAddressData, *data);
    if (status != KEVRA_SUCCESS) return status;
    // A failure in this closing write fails the whole access, even though a read has already
    // stored its value in `*data`.
    return kevra_write_phy_reg(hw, kMmdControl, 0);
}

INT32 kevra_read_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16* data) {
    KevraTraceEntry("kevra_read_xmdio_reg");
    return __kevra_access_xmdio_reg(hw, addr, dev_addr, data, TRUE);
}

INT32 kevra_write_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16 data) {
    KevraTraceEntry("kevra_write_xmdio_reg");
    // `data` is a by-value parameter, so its address is valid just for this call; with FALSE the
    // helper reads through it and does not store.
    return __kevra_access_xmdio_reg(hw, addr, dev_addr, &data, FALSE);
}

// ---- LED default ----------------------------------------------------------------------------------------------

INT32 kevra_valid_led_default_vz126(kevra_hw* hw, UINT16* data) {
    KevraTraceEntry("kevra_valid_led_default_vz126");
    const INT32 status = hw->nvm.ops.read != nullptr ? hw->nvm.ops.read(hw, kNvmIdLedSettings, 1, data) : KEVRA_ERR_NVM;
    if (status != KEVRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) {
        *data = hw->phy.media_type == kevra_media_type_internal_serdes ? kLedDefaultSerdes : kLedDefaultCopper;
    }
    return KEVRA_SUCCESS;
}
