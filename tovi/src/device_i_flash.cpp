// Flash ownership and the core's own flash geometry and EEPROM operations.
#include "tovi/src/device_i_flash.h"

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/strings.h"

namespace {

// The generic erase writes this value to every word.
constexpr UINT16 kErasedWord = 0xFFFF;
// The part number takes two words, with its upper half in the lower-numbered one.
constexpr UINT32 kPartNumberHighWord = 8;
constexpr UINT32 kPartNumberLowWord = 9;
// Words 0 to 2 hold the LAN address.
constexpr UINT32 kMacAddressWords = 3;

// Callers build this code first, before looking at the handle, so ToviMakeCode runs for live
// handles as well.
TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// Serves both as an answer and as the value to compare a slot's status with; a match is what sends
// the functions below to their generic path.
TOVI_STATUS NotImplemented() {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}

using FirstFailure = ToviFirstFailure;

// A failed read leaves the word as it was, whatever the module wrote meanwhile.
TOVI_STATUS ReadWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT16& Word) {
    // The module writes to this copy, and the caller's word changes only on success. Callers rely
    // on that: a word they set to 0 stays 0 when its read fails.
    UINT16 value = Word;
    const TOVI_STATUS status = ToviReadEeprom16(Handle, Index, &value);
    if (status == TOVI_SUCCESS) Word = value;
    return status;
}

// A geometry query: the module's answer unless it does not implement it, then what
// the adapter's flash record holds (stored by `fallback`) and whether the flash is there.
template <auto Member, typename Output, typename Fallback>
TOVI_STATUS GeometryQuery(TOVI_ADAPTER_HANDLE Handle, Output* Out, Fallback fallback) {
    // The handle is judged before the output pointer, so a bad handle with a null pointer answers
    // the handle code.
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (Out == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviCallStatusSlot<Member>(*adapter, Handle, Out);
    // Any other answer is final, including a failure: the flash record is used only when the
    // module has no query of its own.
    if (status != NotImplemented()) return status;
    return fallback(adapter->FlashInfo, *Out);
}

}  // namespace

// ---- ownership ------------------------------------------------------------------------------

TOVI_STATUS ToviAcquireFlashOwnership(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering ToviAcquireFlashOwnership\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // Only the value 1 counts as writing; any other value is tracked as reading, while the module
    // receives Write unchanged.
    const bool write = Write == 1;
    // A reference into the adapter's record, so setting it after the slot's success updates the
    // adapter. The other flag is only read and is copied.
    BOOLEAN& requested = write ? flash.FlashWriteOwnership : flash.FlashReadOwnership;
    const BOOLEAN other = write ? flash.FlashReadOwnership : flash.FlashWriteOwnership;
    // Already held: success without asking the module again. Ownership is a flag and not a count,
    // so one release ends it however often it was acquired.
    if (requested != FALSE) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Warning! Trying to reacquire flash ownership!\n");
        return TOVI_SUCCESS;
    }
    // Changing kind means releasing first. With reading held and writing asked for, the release
    // clears both flags and the module is then asked for writing. If the release fails, reading
    // stays held; if the acquisition fails, neither kind is held any more.
    if (other != FALSE) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Warning! Trying to reacquire flash ownership!\n");
        // Still holding the other kind, acquiring as well would leave both flags set.
        const TOVI_STATUS released = ToviReleaseFlashOwnership(Handle);
        if (released != TOVI_SUCCESS) return released;
    }
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncAcquireFlashOwnership>(*adapter, Handle, Write);
    // Marked only on success, so a failed acquisition can be tried again and is not taken for one
    // already held.
    if (status == TOVI_SUCCESS) requested = TRUE;
    return status;
}

TOVI_STATUS ToviReleaseFlashOwnership(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "Entering ToviReleaseFlashOwnership\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // With nothing held the module is not called, and the answer is success.
    if (flash.FlashReadOwnership == FALSE && flash.FlashWriteOwnership == FALSE) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Warning! Trying to release flash ownership that was not acquired!\n");
        return TOVI_SUCCESS;
    }
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReleaseFlashOwnership>(*adapter, Handle);
    // One release ends both kinds. After a failure the flags stay as they were, so a later release
    // calls the module again.
    if (status == TOVI_SUCCESS) {
        flash.FlashReadOwnership = FALSE;
        flash.FlashWriteOwnership = FALSE;
    }
    return status;
}

// ---- flash geometry -------------------------------------------------------------------------

TOVI_STATUS ToviGetFlashChipId(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId) {
    return GeometryQuery<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipId>(
        Handle, FlashId, [](const TOVI_FLASH_INFORMATION& flash, UINT16& out) {
            // Stored before the lookup, so the caller gets the recorded id even when the status
            // reports a failure.
            out = flash.FlashId;
            return _ToviLookupFlashChipIdAndStatus(flash.FlashId, nullptr);
        });
}

TOVI_STATUS ToviGetFlashSize(TOVI_ADAPTER_HANDLE Handle, UINT32* FlashSize) {
    return GeometryQuery<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashSize>(
        Handle, FlashSize, [](const TOVI_FLASH_INFORMATION& flash, UINT32& out) {
            // The size comes from the record, but the status is judged by the chip id, as in
            // ToviGetFlashChipId.
            out = flash.UsableFlashSize;
            return _ToviLookupFlashChipIdAndStatus(flash.FlashId, nullptr);
        });
}

TOVI_STATUS ToviGetFlashInfoStructure(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo) {
    return GeometryQuery<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashInfoStructure>(
        Handle, FlashInfo, [](const TOVI_FLASH_INFORMATION& flash, TOVI_FLASH_INFORMATION& out) {
            // Looked up before copying, unlike the two queries above: on failure the caller's
            // structure is left untouched.
            const TOVI_STATUS status = _ToviLookupFlashChipIdAndStatus(flash.FlashId, nullptr);
            if (status != TOVI_SUCCESS) return status;
            out = flash;
            return TOVI_SUCCESS;
        });
}

// ---- EEPROM from single words ---------------------------------------------------------------

TOVI_STATUS ToviEraseEepromImage(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncEraseEepromImage>(*adapter, Handle);
    // Both success and real failures end here; only "Not Implemented" starts the erase word by
    // word.
    if (status != NotImplemented()) return status;
    UINT32 size = 0;
    // A size left behind by a failed query must not set the length of the loop, so it is put back
    // to 0.
    if (ToviGetEepromSize(Handle, &size) != TOVI_SUCCESS) size = 0;
    ToviMaskedDebugPrint(TOVI_DEBUG_EEPROM, "Erasing EEPROM generically\n");
    // Without a known size no word is written, and the module's "Not Implemented" stands.
    if (size == 0) return NotImplemented();
    FirstFailure result;
    // A failing write does not stop the loop: the remaining words are still erased and every
    // status is noted.
    for (UINT32 word = 0; word < size; ++word) result.Note(ToviWriteEeprom16(Handle, word, kErasedWord));
    return result.Status();
}

TOVI_STATUS ToviWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE Type, UINT8* MacAddress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    // The caller must supply six bytes, two for each of the three words.
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteMacAddressToEeprom>(
        *adapter, Handle, Type, MacAddress);
    // The generic write knows only where the LAN address lies, so for any other type "Not
    // Implemented" is returned as it came.
    if (status != NotImplemented() || Type != TOVI_MAC_ADDRESS_LAN) return status;
    FirstFailure result;
    for (UINT32 word = 0; word < kMacAddressWords; ++word) {
        // The first byte of each pair goes to the low half: 0x12 followed by 0x34 becomes 0x3412.
        // ToviReadMacAddressFromEeprom splits the words in the same order, so both must change
        // together.
        const UINT16 value = static_cast<UINT16>(MacAddress[2 * word] | MacAddress[2 * word + 1] << 8);
        result.Note(ToviWriteEeprom16(Handle, word, value));
    }
    return result.Status();
}

TOVI_STATUS ToviReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE Type, UINT8* MacAddress) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacAddressFromEeprom>(
        *adapter, Handle, Type, MacAddress);
    if (status != NotImplemented()) return status;
    // A SAN address gets its own answer here, while other types besides LAN keep "Not
    // Implemented".
    if (Type == TOVI_MAC_ADDRESS_SAN) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    if (Type != TOVI_MAC_ADDRESS_LAN) return status;
    FirstFailure result;
    // Kept across the passes: if word 0 fails its bytes are 0, and if a later word fails the bytes
    // of the word before are stored again. The status must therefore be checked before the address
    // is used.
    UINT16 value = 0;
    for (UINT32 word = 0; word < kMacAddressWords; ++word) {
        result.Note(ReadWord(Handle, word, value));
        MacAddress[2 * word] = static_cast<UINT8>(value & 0xFF);
        MacAddress[2 * word + 1] = static_cast<UINT8>(value >> 8);
    }
    return result.Status();
}

TOVI_STATUS ToviReadPartNumber(TOVI_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (PartNumber == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status =
        _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadPartNumber>(*adapter, Handle, PartNumber);
    if (status != NotImplemented()) return status;
    FirstFailure result;
    UINT16 high = 0;
    UINT16 low = 0;
    // The upper half is stored before the lower one is read, and both reads are made whatever the
    // first gives. Words 0x1234 and 0x5678 make 0x12345678; a failed read leaves zeros in its
    // half.
    result.Note(ReadWord(Handle, kPartNumberHighWord, high));
    *PartNumber = UINT32{high} << 16;
    result.Note(ReadWord(Handle, kPartNumberLowWord, low));
    *PartNumber |= low;
    return result.Status();
}

TOVI_STATUS ToviUpdateEepromChecksumAndCrc(TOVI_ADAPTER_HANDLE Handle) {
    // A module without manageability areas answers "Not Implemented"; the checksum still matters.
    (void)ToviUpdateManageabilityCrcs(Handle, nullptr, 0);
    // Comes after the CRC update, so the checksum is made over what that update left, and its
    // status is the only one returned.
    return ToviUpdateEepromChecksum(Handle);
}

// Gives a pointer into the adapter's own record, not a copy: the caller must not free it, and
// changes made through it change the adapter. Null when the handle is not live.
TOVI_EEPROM_INFORMATION* ToviGetEepromInfo(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return nullptr;
    // A size of 0 counts as not yet known, so the module is asked again on each call until one is
    // filled in. The record is returned even if the size is still 0.
    if (adapter->EepromInfo.SizeInWords == 0) {
        // Asking for the size lets the module complete the record; its answer is not needed here.
        UINT32 size = 0;
        (void)ToviGetEepromSize(Handle, &size);
    }
    return &adapter->EepromInfo;
}
