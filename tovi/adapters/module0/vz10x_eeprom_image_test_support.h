// Tests only: a controller module 0 opened itself whose EEPROM is a word array the test shapes: the EEPROM slots
// and the shared code's NVM routines go to it, each read, write and detection noted, chosen words failing. Registers
// stay the simulated controller's.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"

namespace vz10x_test {

// Same value as the library's status for a word number past the end, so callers see what a real
// part would give them.
inline constexpr TOVI_STATUS kStoreBadIndex = 0xC86A200A;
inline constexpr TOVI_STATUS kStoreWriteFailure = 0xC86A200C;

// `reads` and `writes` note attempts: a word set to fail is listed, one out of range is not.
struct WordStore {
    std::vector<UINT16> words;
    std::set<UINT32> failingReads;
    std::set<UINT32> failingWrites;
    std::vector<UINT32> reads;
    std::vector<std::pair<UINT32, UINT16>> writes;
    unsigned detections = 0;
};
// The slots are plain function pointers without a context argument, so the store is reached
// through this pointer. It serves one fixture at a time.
inline WordStore* Global_WordStore = nullptr;

inline TOVI_STATUS WordStoreSize(TOVI_ADAPTER_HANDLE, UINT32* Size) {
    *Size = static_cast<UINT32>(Global_WordStore->words.size());
    return TOVI_SUCCESS;
}
inline TOVI_STATUS WordStoreRead(TOVI_ADAPTER_HANDLE, UINT32 Index, UINT16* Value) {
    if (Index >= Global_WordStore->words.size()) return kStoreBadIndex;
    Global_WordStore->reads.push_back(Index);
    // Noted before it fails, and *Value stays unchanged. A failing read returns the write-failure
    // status too.
    if (Global_WordStore->failingReads.contains(Index)) return kStoreWriteFailure;
    *Value = Global_WordStore->words[Index];
    return TOVI_SUCCESS;
}
inline TOVI_STATUS WordStoreWrite(TOVI_ADAPTER_HANDLE, UINT32 Index, UINT16 Value) {
    if (Index >= Global_WordStore->words.size()) return kStoreBadIndex;
    Global_WordStore->writes.emplace_back(Index, Value);
    // The attempt is in the list, but the word keeps its old value.
    if (Global_WordStore->failingWrites.contains(Index)) return kStoreWriteFailure;
    Global_WordStore->words[Index] = Value;
    return TOVI_SUCCESS;
}
inline TOVI_STATUS WordStoreDetect(TOVI_ADAPTER_HANDLE) {
    // Detection is counted and changes nothing, so the type and size set by OpenStore survive it.
    ++Global_WordStore->detections;
    return TOVI_SUCCESS;
}
inline INT32 WordStoreSharedRead(kevra_hw*, UINT16 Offset, UINT16 Words, UINT16* Data) {
    for (UINT16 i = 0; i < Words; ++i) {
        // Stops at the first failing word, with the earlier ones already in Data. Whatever the
        // status was, the shared code sees its own NVM error.
        if (WordStoreRead(nullptr, Offset + i, &Data[i]) != TOVI_SUCCESS) return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}
inline INT32 WordStoreSharedWrite(kevra_hw*, UINT16 Offset, UINT16 Words, UINT16* Data) {
    for (UINT16 i = 0; i < Words; ++i) {
        // The words before the failing one stay written; nothing is rolled back.
        if (WordStoreWrite(nullptr, Offset + i, Data[i]) != TOVI_SUCCESS) return KEVRA_ERR_NVM;
    }
    return KEVRA_SUCCESS;
}

class Vz10xWordStoreTest : public Vz10xAdapterTest {
protected:
    // Set for the fixture's lifetime and cleared in the destructor, so no pointer to a destroyed
    // store is left behind.
    Vz10xWordStoreTest() { Global_WordStore = &store_; }
    ~Vz10xWordStoreTest() override { Global_WordStore = nullptr; }

    // The controller `device` opened, then given adapter type `type` and an EEPROM of `words` words (all 0) of
    // `kind` and `addressBits`.
    void OpenStore(UINT16 device, TOVI_MAC_TYPE type, UINT32 words, TOVI_EEPROM_TYPE kind = TOVI_EEPROM_MICROWIRE,
                   UINT16 addressBits = 16) {
        // The controller opens on the simulated hardware first. The slots and settings are
        // replaced afterwards, since opening fills them in for the device.
        ASSERT_EQ(Open(device), TOVI_SUCCESS);
        ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
        // Clears words, failures and notes, so a test may call this once per row.
        store_ = {};
        store_.words.assign(words, 0);
        // Type and device are set separately, which lets a test pair one device with several
        // types.
        Adapter().ToviMacType = type;
        TOVI_EEPROM_INFORMATION& info = Adapter().EepromInfo;
        info.SizeInWords = words;
        info.Type = kind;
        info.AddressBits = addressBits;
        info.Present = TRUE;
        info.Detected = TRUE;
        TOVI_NDI_FUNCTION_TABLE& slots = Adapter().NdiFunctions;
        // The library's own slots and, below, the shared code's routines both lead to the same
        // store, so writes from either path land in one ordered list.
        slots.ToviFuncGetEepromSize = WordStoreSize;
        slots.ToviFuncReadEeprom16 = WordStoreRead;
        slots.ToviFuncWriteEeprom16 = WordStoreWrite;
        slots.ToviFuncManuallyDetectEeprom = WordStoreDetect;
        Hw().nvm.ops.read = WordStoreSharedRead;
        Hw().nvm.ops.write = WordStoreSharedWrite;
        Hw().nvm.ops.update = kevra_update_nvm_checksum_generic;
        // Comes last, so the register traffic of the opening is not in the log a test reads.
        Forget();
    }
    // Gives direct access without a note in `reads` or `writes`. at() throws for an index past the
    // size given to OpenStore.
    UINT16& Word(UINT32 index) { return store_.words.at(index); }
    // The words written, in order.
    std::vector<UINT32> WrittenWords() const {
        std::vector<UINT32> words;
        for (const auto& [word, value] : store_.writes) words.push_back(word);
        return words;
    }

    WordStore store_;
};

}  // namespace vz10x_test
