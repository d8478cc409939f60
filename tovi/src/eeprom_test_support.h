// Tests only: an adapter's EEPROM as its module's slots give it, over words
// the test sets and inspects, keeping every access.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace tovi_test {

// Slots 77, 82 and 84 of a live adapter over `words`. The size is the adapter's
// EepromInfo.SizeInWords (set to the words' count); indices below it alias modulo
// the count, as a smaller part answers; a failing word answers its status (a read
// writes rubbish first).
class SlotEeprom {
public:
    SlotEeprom(TOVI_ADAPTER_HANDLE handle, std::vector<UINT16> initial)
        : words(std::move(initial)), size_(handle, 0), read_(handle, 0), write_(handle, 0) {
        auto& adapter = *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
        adapter.EepromInfo.SizeInWords = static_cast<UINT32>(words.size());
        size_.OnCall([this, &adapter](TOVI_ADAPTER_HANDLE, UINT32* size) {
            *size = adapter.EepromInfo.SizeInWords;
            return sizeAnswer;
        });
        read_.OnCall([this, &adapter](TOVI_ADAPTER_HANDLE, UINT32 index, UINT16* value) {
            reads.push_back(index);
            if (index >= adapter.EepromInfo.SizeInWords) return kEepromBadIndex;
            if (const auto f = failingReads.find(index); f != failingReads.end()) {
                *value = 0xDEAD;
                return f->second;
            }
            *value = words[index % words.size()];
            return TOVI_STATUS{0};
        });
        write_.OnCall([this, &adapter](TOVI_ADAPTER_HANDLE, UINT32 index, UINT16 data) {
            writes.emplace_back(index, data);
            if (index >= adapter.EepromInfo.SizeInWords) return kEepromBadIndex;
            if (const auto f = failingWrites.find(index); f != failingWrites.end()) return f->second;
            words[index % words.size()] = data;
            return TOVI_STATUS{0};
        });
    }

    // Reads and writes of the word fail alike.
    void Fail(UINT32 index, TOVI_STATUS status) {
        failingReads[index] = status;
        failingWrites[index] = status;
    }
    void FailAll(const std::map<UINT32, TOVI_STATUS>& failing) {
        failingReads = failing;
        failingWrites = failing;
    }

    std::vector<UINT16> words;
    std::map<UINT32, TOVI_STATUS> failingReads;
    std::map<UINT32, TOVI_STATUS> failingWrites;
    // What the size slot answers (it stores the size either way).
    TOVI_STATUS sizeAnswer = 0;
    std::vector<UINT32> reads;
    std::vector<std::pair<UINT32, UINT16>> writes;

private:
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetEepromSize> size_;
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadEeprom16> read_;
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteEeprom16> write_;
};

}  // namespace tovi_test
