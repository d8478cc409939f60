// EEPROM detection and word access of module 0.
#include "tovi/adapters/module0/vz10x_eeprom.h"

#include <algorithm>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovieeprom.h"

namespace {

// Detection runs on behalf of initialisation as well as of EEPROM operations.
constexpr UINT32 kEepromTrace = TOVI_DEBUG_EEPROM | TOVI_DEBUG_INIT;
// Used for the entry messages of the detection routines, so they also show when only EEPROM or
// initialisation tracing is on.
constexpr UINT32 kEntryTrace = TOVI_DEBUG_FUNCTION_ENTRY | kEepromTrace;
// Tested in the adapter's InitFlags by ToviVz10xGetEepromSize. While it is clear the EEPROM counts
// as zero words long, so the word accesses below refuse each index.
constexpr UINT32 kFlagNvm = 0x20000000;

constexpr UINT32 kEecd = 0x00010;
constexpr UINT32 kEerd = 0x00014;
constexpr UINT32 kCtrlExt = 0x00018;
constexpr UINT32 kEecdPresent = 1u << 8;
constexpr UINT32 kEecdAddress8 = 1u << 15;
constexpr UINT32 kEecdAddress16 = 1u << 16;
constexpr UINT32 kEecdWordAccess = 1u << 18;
constexpr UINT32 kEerdStart = 1u << 0;
constexpr UINT32 kEerdDone = 1u << 1;
constexpr UINT32 kEerdAddressShift = 2;
constexpr UINT32 kEerdDataShift = 16;
// Together with the 5 microsecond pause between polls this bounds the wait at about 50 ms, plus
// the time of the register reads themselves.
constexpr UINT32 kEerdPolls = 10000;
constexpr UINT32 kEerdPollDelayUs = 5;
constexpr UINT32 kCtrlExtNvmReload = 1u << 13;
constexpr UINT32 kReloadDelayMs = 100;
constexpr UINT32 kWordAccessDelayUs = 100;

constexpr UINT16 kSizeWord = 0x12;
constexpr UINT16 kChecksumWord = 0x3F;
// Words 0x00 to 0x3F must add up to this value modulo 0x10000; the checksum word supplies whatever
// the 63 words before it lack.
constexpr UINT16 kChecksumTarget = 0xBABA;
constexpr UINT16 kSignature = 0xA5A5;
// Stands in when the probed word already holds kSignature. Writing the same value again would
// prove nothing, as the read-back would match even if the write had no effect.
constexpr UINT16 kOtherSignature = 0xA5A4;
// Upper limit in words for a detected SPI size. It still fits the 16-bit word_size of the shared
// code, and the largest index below it, 0x7FFF, fits the 16-bit word argument.
constexpr UINT32 kLargestEeprom = 0x8000;
constexpr UINT32 kSizeShiftBias = 6;

constexpr UINT32 kSemaphoreDelayOfStoredSettings = 10;

bool IsVthFpga(UINT16 Device) {
    return Device == TOVI_VTH_FPGA_DEVICE_ID_A || Device == TOVI_VTH_FPGA_DEVICE_ID_B;
}

// The size word of an SPI EEPROM: bits 15:14 = 01 mark it as written, bits 13:10 give the size as a power of two
// over 64 words; bits 3:0 (and, on the later types, bit 4) say the field was filled in.
bool IsSizeWordTrusted(TOVI_MAC_TYPE Type, UINT16 Word) {
    // For example 0x5012 passes: its top two bits are 01 and its low four bits are 2. An erased
    // word, 0xFFFF, fails because its top bits are 11, and 0x0000 fails as well.
    const bool marked = (Word >> 14) == 0x1 && (Word & 0xF) != 0;
    if (Type == 20) return marked;
    // 0x5002 is enough for type 20 but not here, because bit 4 is clear. Types not named in either
    // test get false, which sends _ToviVz10xDetectEepromSize to the probe.
    if (Type == 40 || Type == 60 || Type == 62 || Type >= 64) return marked && (Word & 0x10) != 0;
    return false;
}

// With 0x5012 the field in bits 13:10 is 4, so the result is 1 << 10, or 1024 words. The largest
// field, 15, gives 1 << 21, far above kLargestEeprom, so the caller has to cap the result.
UINT32 SizeFromSizeWord(UINT16 Word) {
    return 1u << (((Word >> 10) & 0xF) + kSizeShiftBias);
}

// Two records describe the EEPROM: the shared code's nvm, which its read and write routines work
// from, and EepromInfo, which answers the size queries. This brings the second in line with the
// first. Any nvm type other than Microwire or hardware flash is recorded as SPI.
void _ToviVz10xCopySharedCodeEepromSettings(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const kevra_nvm_info& nvm = ToviVz10xSharedCode(Adapter)->nvm;
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    info.Type = nvm.type == kevra_nvm_eeprom_microwire ? TOVI_EEPROM_MICROWIRE
                : nvm.type == kevra_nvm_flash_hw       ? TOVI_EEPROM_EMULATED
                                                       : TOVI_EEPROM_SPI;
    info.AddressBits = nvm.address_bits;
    info.PageSize = nvm.page_size;
    info.SizeInWords = nvm.word_size;
}

void TraceChecksum(bool Correct) {
    ToviMaskedDebugPrint(kEepromTrace, "Checksum is %s", Correct ? "Correct" : "Incorrect");
}

// Accepts the settings in the shared code's record if the checksum read with them is right. It
// changes state as it goes: EepromInfo is overwritten, and after a first mismatch the address
// width is switched in both records and stays switched even when the second check fails too.
bool _ToviVz10xAreStoredSettingsWorkable(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // Types from 20 up, except 52, report presence in EECD. With that bit clear the function
    // leaves before copying anything, so EepromInfo keeps its earlier values.
    if (type >= 20 && type != 52 && (_ToviReadMacReg(Adapter, kEecd) & kEecdPresent) == 0) {
        ToviMaskedDebugPrint(kEepromTrace,
                             "HW does not believe EEPROM is present and valid. Flagging settings as unworkable.");
        return false;
    }
    // Must come before the checksum test: the word reads compare their index with the size held in
    // EepromInfo, and a stale or zero size would make them refuse words.
    _ToviVz10xCopySharedCodeEepromSettings(Adapter);
    // Types up to 10 are accepted on the shared code's word alone, without a checksum test.
    if (type <= 10) return true;
    ToviMaskedDebugPrint(kEepromTrace, "Verifying EEPROM checksum");
    bool correct = _ToviVz10xVerifyEepromChecksum(Adapter) == TRUE;
    TraceChecksum(correct);
    if (correct) return true;
    // The shared code may have guessed the address width wrong; the other one is worth one more look.
    kevra_nvm_info& nvm = ToviVz10xSharedCode(Adapter)->nvm;
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    // A width of 8 becomes 16 with a page size of 32; any other width becomes 8 with a page size
    // of 8. Both records must change together, as the shared code reads with nvm while the rest of
    // the adapter looks at EepromInfo.
    const bool wasEightBits = info.AddressBits == 8;
    info.AddressBits = wasEightBits ? 16 : 8;
    nvm.address_bits = info.AddressBits;
    nvm.page_size = wasEightBits ? 32 : 8;
    correct = _ToviVz10xVerifyEepromChecksum(Adapter) == TRUE;
    TraceChecksum(correct);
    return correct;
}

// Puts one candidate geometry into force in both records so that _ToviVz10xDoesEepromAccessWork
// can try it. A Kind other than Microwire or SPI changes nothing.
void _ToviVz10xSetEepromMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_EEPROM_TYPE Kind, UINT16 AddressBits) {
    kevra_nvm_info& nvm = ToviVz10xSharedCode(Adapter)->nvm;
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    if (Kind == TOVI_EEPROM_MICROWIRE) {
        ToviMaskedDebugPrint(kEepromTrace, "Setting Microwire %d bit address EEPROM", static_cast<int>(AddressBits));
        info.Type = Kind;
        info.AddressBits = AddressBits;
        // The word count follows from the address width: 6 bits reach 64 words and 8 bits reach
        // 256.
        const UINT16 words = AddressBits == 6 ? 64 : 256;
        nvm.type = kevra_nvm_eeprom_microwire;
        nvm.opcode_bits = 3;
        nvm.delay_usec = 50;
        nvm.address_bits = AddressBits;
        nvm.word_size = words;
        info.SizeInWords = words;
    } else if (Kind == TOVI_EEPROM_SPI) {
        ToviMaskedDebugPrint(kEepromTrace, "Setting SPI %d bit address EEPROM", static_cast<int>(AddressBits));
        info.Type = Kind;
        // Has to be set before the register update on the next line, which reads the width from
        // EepromInfo and not from an argument. SizeInWords is left alone for SPI;
        // _ToviVz10xDetectEepromSize settles it once a width has been chosen.
        info.AddressBits = AddressBits;
        _ToviVz10xUpdateEepromRegister(Adapter);
        nvm.type = kevra_nvm_eeprom_spi;
        nvm.delay_usec = 1;
        if (AddressBits == 16) {
            nvm.opcode_bits = 8;
            nvm.address_bits = 16;
            nvm.page_size = 32;
            nvm.word_size = 16384;
        } else {
            nvm.address_bits = 8;
            nvm.page_size = 8;
            nvm.word_size = 256;
        }
    }
}

// Proves the geometry in force by a signature in the last word, which is given back only when the proof holds.
bool _ToviVz10xDoesEepromAccessWork(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kEntryTrace,
                         "Entering _ToviVz10xDoesEepromAccessWork to test EEPROM settings by trial and error");
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // The probed word depends on the candidate: 0x3F for 6-bit Microwire, 0xFF for the 8-bit modes
    // and 0x3FFF for 16-bit SPI. In the first case that is the checksum word itself, so putting
    // the saved value back matters.
    const auto word = static_cast<UINT16>(hw->nvm.word_size - 1);
    ToviMaskedDebugPrint(kEepromTrace, "Reading word 0x%x from EEPROM to save it off.", static_cast<unsigned>(word));
    UINT16 kept = 0;
    (void)kevra_read_nvm(hw, word, 1, &kept);
    UINT16 signature = kept == kSignature ? kOtherSignature : kSignature;
    ToviMaskedDebugPrint(kEepromTrace, "Writing 0x%x to word 0x%x in EEPROM", static_cast<unsigned>(signature),
                         static_cast<unsigned>(word));
    (void)kevra_write_nvm(hw, word, 1, &signature);
    // Starts at zero, which is neither signature, so a read that fails without storing anything
    // cannot pass for a match.
    UINT16 readBack = 0;
    (void)kevra_read_nvm(hw, word, 1, &readBack);
    ToviMaskedDebugPrint(kEepromTrace, "Read 0x%x from word 0x%x in EEPROM", static_cast<unsigned>(readBack),
                         static_cast<unsigned>(word));
    // The statuses of the three accesses are not looked at; this comparison alone decides whether
    // the geometry works.
    if (readBack != signature) {
        ToviMaskedDebugPrint(kEepromTrace, "Current settings do not work. EEPROM detection not yet complete.");
        return false;
    }
    ToviMaskedDebugPrint(kEepromTrace, "Current settings work. EEPROM detection succeeded");
    (void)kevra_write_nvm(hw, word, 1, &kept);
    return true;
}

bool TryEepromMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_EEPROM_TYPE Kind, UINT16 AddressBits) {
    _ToviVz10xSetEepromMode(Adapter, Kind, AddressBits);
    return _ToviVz10xDoesEepromAccessWork(Adapter);
}

// Finds the kind and address width by trial. The stored settings get a first chance, then
// Microwire with 6 and 8 bits on types below 20, then SPI with 16 and 8 bits. The first candidate
// that passes stays in force in both records.
void _ToviVz10xDetermineEepromType(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kEntryTrace,
                         "Entering _ToviVz10xDetermineEepromType - current EEPROM settings were not workable");
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    Adapter->EepromInfo.ManuallyDetected = TRUE;
    // Presets the shared code's record for these two types, so that the stored-settings test on
    // the next line checks 16-bit SPI instead of what kevra_init_nvm_params left there.
    if (type == 30 || type == 31) _ToviVz10xSetEepromMode(Adapter, TOVI_EEPROM_SPI, 16);
    if (_ToviVz10xAreStoredSettingsWorkable(Adapter)) return;
    if (type < 20 &&
        (TryEepromMode(Adapter, TOVI_EEPROM_MICROWIRE, 6) || TryEepromMode(Adapter, TOVI_EEPROM_MICROWIRE, 8))) {
        return;
    }
    // 8-bit SPI is the last candidate and its result is dropped, so that mode stays in force even
    // when its probe fails. The function has no way to tell its caller that nothing worked.
    if (!TryEepromMode(Adapter, TOVI_EEPROM_SPI, 16)) (void)TryEepromMode(Adapter, TOVI_EEPROM_SPI, 8);
}

// Takes the size from word 0x12 when its marker bits are valid for the type, and otherwise probes
// for it. The address width must be settled before this runs, since both ways depend on working
// word reads.
void _ToviVz10xDetectEepromSize(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    UINT16 sizeWord = 0;
    (void)kevra_read_nvm(hw, kSizeWord, 1, &sizeWord);
    if (IsSizeWordTrusted(Adapter->ToviMacType, sizeWord)) {
        info.SizeInWords = SizeFromSizeWord(sizeWord);
        ToviMaskedDebugPrint(kEepromTrace, "HEPSize different than 0000, took the EEPROM size from word 0x12");
    } else {
        // The probe's word accesses go through the shared code, which must reach every word the probe tries.
        hw->nvm.word_size = static_cast<UINT16>(kLargestEeprom);
        UINT32 probed = 0;
        _ToviGenericDetectEepromSize(Adapter, &probed);
        // Brings the shared code's limit down from the widened probe value to the size found.
        // Capping before the cast keeps a larger size from being cut to 16 bits; 0x10000, for
        // instance, would become 0.
        hw->nvm.word_size = static_cast<UINT16>(std::min(info.SizeInWords, kLargestEeprom));
    }
    // Also covers the size word path: a size field of 9 gives exactly 0x8000 words, and larger
    // fields are cut back to that.
    info.SizeInWords = std::min(info.SizeInWords, kLargestEeprom);
}

// Drops the status on purpose of a simple bounds check: if the query fails and leaves the size at
// 0, each index is out of range for the callers. The query may also start detection when none has
// run yet.
UINT32 EepromSizeThroughCore(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 size = 0;
    (void)ToviGetEepromSize(Handle, &size);
    return size;
}

}  // namespace

// ---- detection ------------------------------------------------------------------------------------------------------

void _ToviVz10xInitNvmParams(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    if (hw == nullptr) return;
    (void)kevra_init_nvm_params(hw);
    // The delay starts at zero for each detection run; _ToviVz10xDetectAndIdEeprom raises it only
    // when it accepts the stored settings directly.
    hw->nvm.semaphore_delay = 0;
}

// Makes the address-size bits in EECD agree with the width in EepromInfo. Only types 30 to 40 and
// those from 60 up are touched.
void _ToviVz10xUpdateEepromRegister(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    if (!((type >= 30 && type <= 40) || type > 59)) return;
    ToviMaskedDebugPrint(kEepromTrace, "Updating the EECD register for EEPROM type");
    const UINT16 addressBits = Adapter->EepromInfo.AddressBits;
    // Until detection has chosen an SPI width there is nothing to bring the bits in line with.
    if (addressBits != 8 && addressBits != 16) return;
    UINT32 eecd = 0;
    if (ToviReadMacRegister32(Adapter, kEecd, &eecd) != TOVI_SUCCESS) return;
    // Only a register with exactly one of the two bits set is corrected. With bit 15 set and a
    // recorded width of 16, bit 15 is cleared and bit 16 set; with both or neither set, EECD is
    // left as it is.
    const UINT32 sizeBits = eecd & (kEecdAddress8 | kEecdAddress16);
    UINT32 wanted = eecd;
    if (sizeBits == kEecdAddress8 && addressBits != 8) wanted = (eecd & ~kEecdAddress8) | kEecdAddress16;
    if (sizeBits == kEecdAddress16 && addressBits != 16) wanted = (eecd & ~kEecdAddress16) | kEecdAddress8;
    if (wanted != eecd) (void)ToviWriteMacRegister32(Adapter, kEecd, wanted);
}

// Fills EepromInfo according to the NVM kind that the shared code reports. Flash and no NVM at all
// are settled at once; the other kinds go through the stored-settings test and, if needed, trial
// and size detection.
void _ToviVz10xDetectAndIdEeprom(TOVI_ADAPTER_STRUCTURE* Adapter, BOOLEAN Force) {
    ToviMaskedDebugPrint(kEntryTrace, "Entering _ToviVz10xDetectAndIdEeprom");
    const Vz10xRaisedTrace raised(TOVI_DEBUG_INIT, TOVI_DEBUG_EEPROM | TOVI_DEBUG_HARDWARE_LAYER);
    _ToviVz10xInitNvmParams(Adapter);
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    TOVI_EEPROM_INFORMATION& info = Adapter->EepromInfo;
    switch (hw->nvm.type) {
        case kevra_nvm_flash_hw:
        case kevra_nvm_flash_sw:
            info.Detected = TRUE;
            info.Present = TRUE;
            info.Type = TOVI_EEPROM_EMULATED;
            info.SizeInWords = hw->nvm.word_size;
            (void)kevra_validate_nvm_checksum(hw);
            break;
        // Detected is still set after the switch, so later size queries answer 0 from the record
        // instead of running detection again.
        case kevra_nvm_none:
            info.Present = FALSE;
            info.Type = TOVI_EEPROM_NONE;
            info.SizeInWords = 0;
            break;
        default:
            // Set before any word access, so that the accesses below answer from the record and do not detect again.
            info.Detected = TRUE;
            info.Present = TRUE;
            // Force skips only this shortcut. _ToviVz10xDetermineEepromType tests the stored
            // settings itself, so a forced run tries other kinds only if that test fails, but it
            // does mark the EEPROM as manually detected and sizes an SPI part anew.
            if (!Force && _ToviVz10xAreStoredSettingsWorkable(Adapter)) {
                hw->nvm.semaphore_delay = kSemaphoreDelayOfStoredSettings;
                break;
            }
            _ToviVz10xDetermineEepromType(Adapter);
            if (info.Type == TOVI_EEPROM_SPI) {
                ToviMaskedDebugPrint(kEepromTrace, "SPI EEPROM Detected");
                _ToviVz10xDetectEepromSize(Adapter);
            } else {
                ToviMaskedDebugPrint(kEepromTrace, "Non-SPI EEPROM Detected. Skipping size detection.");
            }
            ToviMaskedDebugPrint(kEepromTrace, "EepromSize: %d", static_cast<int>(info.SizeInWords));
            info.Present = TRUE;
            break;
    }
    info.Detected = TRUE;
}

TOVI_STATUS ToviVz10xGetEepromSize(TOVI_ADAPTER_HANDLE Handle, UINT32* Size) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Size == nullptr) return TOVI_INVALID_PARAMETER;
    // No NVM is reported as a size of zero with success, not as an error, and detection is not
    // started.
    if ((adapter->InitFlags & kFlagNvm) == 0) {
        *Size = 0;
        return TOVI_SUCCESS;
    }
    // Detection happens on the first query only. The word accesses made during detection come back
    // here through the size query, which is why Detected must already be set by then.
    if (!adapter->EepromInfo.Detected) {
        const Vz10xRaisedTrace raised(TOVI_DEBUG_EEPROM, TOVI_DEBUG_INIT);
        const TOVI_MAC_TYPE type = adapter->ToviMacType;
        // The NVM of these families lives in the platform flash, which has to be reachable first.
        if (ToviVz10xIsVthFamily(type) && !IsVthFpga(adapter->VendorInfo.Device))
            (void)_ToviVz10xMapAndIdFlash(adapter);
        _ToviVz10xDetectAndIdEeprom(adapter, FALSE);
    }
    *Size = adapter->EepromInfo.SizeInWords;
    return TOVI_SUCCESS;
}

// Runs detection again whatever Detected says. Unlike the size query it neither looks at the NVM
// flag nor maps the flash first.
TOVI_STATUS _ToviVz10xManuallyDetectEeprom(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    _ToviVz10xDetectAndIdEeprom(adapter, TRUE);
    return TOVI_SUCCESS;
}

// ---- word access ----------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    if (type >= 65 && type <= 67) ToviVz10xUpdateMacRegister(adapter, kEecd, 0, kEecdWordAccess);
    // Asked before the arguments are checked, so the first read can trigger the whole detection,
    // even one that is then refused for a null Value.
    const UINT32 size = EepromSizeThroughCore(Handle);
    TOVI_STATUS status = TOVI_SUCCESS;
    if (Value == nullptr) {
        status = TOVI_INVALID_PARAMETER;
    } else if (WordIndex >= size) {
        status = ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    } else {
        // The shared code's result is handed on as a number, without being mapped to an adapter
        // error as the write routine does.
        status = static_cast<TOVI_STATUS>(
            kevra_read_nvm(ToviVz10xSharedCode(adapter), static_cast<UINT16>(WordIndex), 1, Value));
    }
    // The pause follows refused reads too; only an invalid handle returns without it.
    ToviDelayMicroseconds(kWordAccessDelayUs);
    return status;
}

TOVI_STATUS ToviVz10xWriteEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (adapter->ToviMacType == 65) ToviVz10xUpdateMacRegister(adapter, kEecd, 0, kEecdWordAccess);
    if (WordIndex >= EepromSizeThroughCore(Handle)) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    const auto word = static_cast<UINT16>(WordIndex);
    // Any shared code failure becomes the one write error. The word read back below is not
    // compared with Data, so the status speaks for the write call alone.
    const TOVI_STATUS status = kevra_write_nvm(hw, word, 1, &Data) == KEVRA_SUCCESS
                                   ? TOVI_SUCCESS
                                   : ToviMakeCode(TOVI_ERR_EEPROM_WRITE_FAILURE);
    UINT16 readBack = 0;
    (void)kevra_read_nvm(hw, word, 1, &readBack);
    ToviDelayMicroseconds(kWordAccessDelayUs);
    return status;
}

// Drives the EEPROM read register directly: start the read, poll for the done bit, then take the
// data from the upper half. The bounds check is the same as in ToviVz10xReadEeprom16.
TOVI_STATUS _ToviVz10xEerdReadEeprom16(TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const UINT32 size = EepromSizeThroughCore(Handle);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (WordIndex >= size) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    // _ToviVz10xPerformEerdRead16, then _ToviVz10xWaitEerdDone.
    (void)ToviWriteMacRegister32(adapter, kEerd, WordIndex << kEerdAddressShift | kEerdStart);
    // For word 0x12 the value written above is 0x12 << 2 | 1, or 0x49. A finished register of
    // 0x12340002 has the done bit set and yields 0x1234.
    UINT32 eerd = 0;
    bool done = false;
    for (UINT32 poll = 0; poll < kEerdPolls && !done; ++poll) {
        eerd = _ToviReadMacReg(adapter, kEerd);
        done = (eerd & kEerdDone) != 0;
        if (!done) ToviDelayMicroseconds(kEerdPollDelayUs);
    }
    *Value = static_cast<UINT16>(eerd >> kEerdDataShift);
    // On a timeout Value has still been stored, from the upper half of the last poll, so callers
    // must look at the status before using it.
    return done ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_TIMEOUT);
}

TOVI_STATUS _ToviVz10xReloadEeprom(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviVz10xUpdateMacRegister(adapter, kCtrlExt, 0, kCtrlExtNvmReload);
    // A fixed wait; no register is polled to learn whether the reload has finished.
    ToviDelayMilliseconds(kReloadDelayMs);
    return TOVI_SUCCESS;
}

// ---- checksum -------------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xCalculateEepromChecksum(TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum) {
    if (!_ToviIsHandleValid(Handle)) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Checksum == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 sum = 0;
    // Stops before word 0x3F, because the stored checksum must not count towards its own
    // calculation.
    for (UINT32 word = 0; word < kChecksumWord; ++word) {
        // Reset for each word, so a read that fails without storing anything adds 0 and not the
        // previous word again. Read failures do not change the returned status.
        UINT16 value = 0;
        (void)ToviReadEeprom16(Handle, word, &value);
        // The sum wraps at 16 bits, and so does the subtraction below: a sum of 0x1234 gives
        // 0xA886, and a sum of 0xC000 gives 0xFABA.
        sum = static_cast<UINT16>(sum + value);
    }
    *Checksum = static_cast<UINT16>(kChecksumTarget - sum);
    return TOVI_SUCCESS;
}

// Detection relies on this to judge a geometry. If the reads deliver only zeros, the calculated
// value is 0xBABA and the stored one 0, so an EEPROM that does not answer fails the test.
BOOLEAN _ToviVz10xVerifyEepromChecksum(TOVI_ADAPTER_STRUCTURE* Adapter) {
    UINT16 calculated = 0;
    UINT16 stored = 0;
    (void)ToviVz10xCalculateEepromChecksum(Adapter, &calculated);
    (void)ToviReadEeprom16(Adapter, kChecksumWord, &stored);
    return calculated == stored ? TRUE : FALSE;
}

// Leaves the check to the shared code, whereas _ToviVz10xVerifyEepromChecksum adds up the words
// itself. Any failure there is answered as a read failure, a wrong checksum included.
TOVI_STATUS _ToviVz10xValidateEepromChecksum(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const Vz10xRaisedTrace raised(TOVI_DEBUG_EEPROM);
    return kevra_validate_nvm_checksum(ToviVz10xSharedCode(adapter)) != KEVRA_SUCCESS
               ? ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED)
               : TOVI_SUCCESS;
}
