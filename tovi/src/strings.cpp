// Names of things for people.
#include "tovi/src/strings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "tovi/src/toviflash.h"

namespace {

// What the modules read back from a flash that is not fitted (or not answering).
constexpr std::array<UINT16, 5> kAbsentFlashIds{0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};

}  // namespace

TOVI_STATUS _ToviLookupFlashChipIdAndStatus(UINT16 FlashId, const CHAR** Name) {
    if (Name != nullptr) *Name = nullptr;
    const TOVI_STATUS absent = ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    // Made for its text only: an unknown chip still has the generic row's name.
    (void)ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    if (std::ranges::find(kAbsentFlashIds, FlashId) != kAbsentFlashIds.end()) return absent;
    const auto* row = std::ranges::find(Global_FlashChipTable, FlashId, &TOVI_FLASH_CHIP_INFORMATION::FlashId);
    if (row == std::end(Global_FlashChipTable)) row = &Global_FlashChipTable[0];
    if (Name != nullptr) *Name = row->StringName;
    return TOVI_SUCCESS;
}
