// The EEPROM words that name the board: the LAN port a function drives, its MAC addresses, the version words and
// the ETrack identifier.
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_vz126.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovicodes.h"

namespace {

// Works on the EEPROM words that identify a board, going through ToviReadEeprom16 and
// ToviWriteEeprom16, while the OTP version and the ETrack read go through the shared kevra
// routines. An address call first settles which LAN port the function drives, turns that into a
// first word, then moves three words. One pair of address routines keeps a single LAN address and
// derives port 1's from it; the Vz123 pair gives each port its own area. None of the writers calls
// ToviUpdateEepromChecksum, so a caller that changes words 0x00-0x3F must do it afterwards.
constexpr UINT32 kStatus = 0x00008;
constexpr UINT32 kStatusLanIdShift = 2;
constexpr UINT32 kStatusLanIdMask = 0x3;

constexpr UINT32 kCompatibilityWord = 0x03;
constexpr UINT16 kLanOnMotherboard = 1u << 11;
constexpr UINT32 kImageVersionWord = 0x05;
constexpr UINT32 kPartNumberHighWord = 0x08;
constexpr UINT32 kPartNumberLowWord = 0x09;
constexpr UINT32 kSwapWord = 0x21;
constexpr UINT16 kPortsSwapped = 1u << 12;
constexpr UINT32 kAltMacPointerWord = 0x37;
constexpr UINT32 kETrackLowWord = 0x42;
constexpr UINT32 kETrackHighWord = 0x43;
constexpr UINT16 kErased = 0xFFFF;

constexpr UINT32 kMacWords = 3;
constexpr size_t kMacBytes = 6;
// First word of each port's LAN address, indexed by LAN port: port 2 uses words 0x0C0-0x0C2.
constexpr std::array<UINT32, 4> kPortAreas{0x000, 0x080, 0x0C0, 0x100};
constexpr size_t kVersionTextBytes = 32;

TOVI_STATUS Status(const TOVI_CODE& Code) {
    return ToviMakeCode(Code);
}

// Zero and 0xFFFF (an erased word) both mean that there is no area to follow.
bool PointsSomewhere(UINT16 Pointer) {
    return Pointer >= 1 && Pointer <= 0xFFFE;
}

// The six bytes from three words at `First`, the low byte of each word first; every word is read.
TOVI_STATUS ReadAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 First, UINT8* Mac) {
    TOVI_STATUS result = TOVI_SUCCESS;
    for (UINT32 k = 0; k < kMacWords; ++k) {
        UINT16 word = 0;
        const TOVI_STATUS status = ToviReadEeprom16(Handle, First + k, &word);
        // The first failure is the one reported; later reads still run and must not overwrite it.
        // Mac is filled even then, so its bytes count only on success.
        if (result == TOVI_SUCCESS) result = status;
        Mac[2 * k] = static_cast<UINT8>(word);
        Mac[2 * k + 1] = static_cast<UINT8>(word >> 8);
    }
    return result;
}

// Mirror of ReadAddress: bytes 00 1B 21 3C 4D 5E become words 0x1B00, 0x3C21, 0x5E4D. A failed
// word does not stop the later ones, so after an error the part may hold a mix of old and new
// words.
TOVI_STATUS WriteAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 First, const UINT8* Mac) {
    TOVI_STATUS result = TOVI_SUCCESS;
    for (UINT32 k = 0; k < kMacWords; ++k) {
        const auto word = static_cast<UINT16>(Mac[2 * k] | Mac[2 * k + 1] << 8);
        const TOVI_STATUS status = ToviWriteEeprom16(Handle, First + k, word);
        if (result == TOVI_SUCCESS) result = status;
    }
    return result;
}

// The first of the three words of the address of `Kind` on a family before VZ123; "not supported" for a kind the
// family does not keep.
TOVI_STATUS AddressFirstWord(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_TYPE Type, TOVI_MAC_ADDRESS_TYPE Kind, bool Port1,
                             UINT32& Word) {
    Word = 0;
    // Both ports share the LAN address at word 0; the callers derive port 1's address from it.
    if (Kind == TOVI_MAC_ADDRESS_LAN) return TOVI_SUCCESS;
    if (Kind != TOVI_MAC_ADDRESS_BMC) return Status(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    switch (Type) {
        case 11:
            Word = 0x9B;
            return TOVI_SUCCESS;
        case 20:
        case 40:
            Word = Port1 ? 0x52 : 0x42;
            return TOVI_SUCCESS;
        case 30:
            Word = 0x80;
            return TOVI_SUCCESS;
        case 62: {
            UINT16 pointer = 0;
            const TOVI_STATUS status = ToviReadEeprom16(Handle, Port1 ? 0x59 : 0x56, &pointer);
            // The address starts nine words into the area the pointer names: pointer 0x0100 gives
            // word 0x0109. The sum is made in 32 bits so that it cannot wrap, and Word means
            // something only if the returned status is success.
            Word = UINT32{pointer} + 9;
            return status;
        }
        default:
            return Status(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    }
}

// The port-1 question and the first word of an address of a family before VZ123, for a valid handle and buffer.
TOVI_STATUS LocateAddress(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE Kind, const UINT8* Mac, bool& Port1,
                          UINT32& First) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Mac is only checked here, so that a null buffer is refused before any EEPROM access; its
    // bytes are not looked at.
    if (Mac == nullptr) return TOVI_INVALID_PARAMETER;
    // Only port 1 is singled out; any other port number is handled like port 0.
    Port1 = _ToviVz10xGetLanPort(Handle) == 1;
    return AddressFirstWord(Handle, adapter->ToviMacType, Kind, Port1, First);
}

// A port outside 1-3 falls back to port 0's area, which also keeps the index inside the table.
UINT32 LanArea(UINT32 Port) {
    return Port >= 1 && Port <= 3 ? kPortAreas[Port] : kPortAreas[0];
}

// Cuts the text at 32 bytes including the terminator. The size of the caller's buffer is not
// passed in, so the limit is an assumption about it, and every format used here has to fit.
template <typename... Values>
void PrintVersion(CHAR* Text, const CHAR* Format, Values... values) {
    (void)std::snprintf(Text, kVersionTextBytes, Format, values...);
}

}  // namespace

// An invalid handle also gives 0, which a caller cannot tell from port 0, so the callers here
// check the handle themselves. Types above 63 take the port from bits 2-3 of the status register
// (0x0C gives port 3); the others start from the PCI function number.
UINT32 _ToviVz10xGetLanPort(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return 0;
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    UINT32 port = type > 63 ? (_ToviReadMacReg(adapter, kStatus) >> kStatusLanIdShift) & kStatusLanIdMask
                            : adapter->DeviceLocation.Pci.Function;
    if (type == 20 || type > 59) {
        UINT16 swap = 0;
        // The swap bit changes the result only for type 20 and types 60-63. If the word cannot be
        // read, the ports count as not swapped.
        if (ToviReadEeprom16(Handle, kSwapWord, &swap) == TOVI_SUCCESS && (swap & kPortsSwapped) != 0 && type <= 63) {
            port = port == 0 ? 1 : 0;
        }
    }
    return port;
}

// Finds the first word through LocateAddress, then reads three words. With a stored last byte of
// 0x10, port 0 gets 0x10 and port 1 gets 0x11; a BMC address is returned as stored.
TOVI_STATUS _ToviVz10xReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress) {
    bool port1 = false;
    UINT32 first = 0;
    if (const TOVI_STATUS status = LocateAddress(Handle, AddressType, MacAddress, port1, first);
        status != TOVI_SUCCESS) {
        return status;
    }
    const TOVI_STATUS status = ReadAddress(Handle, first, MacAddress);
    // A port-1 function's LAN address is port 0's with the lowest bit of its last byte inverted.
    if (AddressType == TOVI_MAC_ADDRESS_LAN && port1) MacAddress[kMacBytes - 1] ^= 1;
    return status;
}

// Undoes the port-1 inversion before storing, so that a later read on the same port returns the
// address given. Both ports share the LAN words, so writing through port 1 changes port 0's
// address too: ending 0x11 on port 1 stores 0x10.
TOVI_STATUS _ToviVz10xWriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress) {
    bool port1 = false;
    UINT32 first = 0;
    if (const TOVI_STATUS status = LocateAddress(Handle, AddressType, MacAddress, port1, first);
        status != TOVI_SUCCESS) {
        return status;
    }
    // The caller's address stays as given.
    std::array<UINT8, kMacBytes> stored{};
    std::copy_n(MacAddress, kMacBytes, stored.begin());
    if (AddressType == TOVI_MAC_ADDRESS_LAN && port1) stored[kMacBytes - 1] ^= 1;
    return WriteAddress(Handle, first, stored.data());
}

// Each port has its own three words here, so the address is returned as stored, with no bit
// inverted for port 1.
TOVI_STATUS _ToviVz123ReadMacAddressFromEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                               UINT8* MacAddress) {
    if (!_ToviIsHandleValid(Handle)) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    if (AddressType != TOVI_MAC_ADDRESS_LAN) return Status(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    return ReadAddress(Handle, LanArea(_ToviVz10xGetLanPort(Handle)), MacAddress);
}

TOVI_STATUS _ToviVz123WriteMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType,
                                              UINT8* MacAddress) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    if (AddressType != TOVI_MAC_ADDRESS_LAN) return Status(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    const TOVI_STATUS status = WriteAddress(Handle, LanArea(_ToviVz10xGetLanPort(Handle)), MacAddress);
    // Types above 64 may also keep an alternate address, which is given the same value. This step
    // is optional: a missing pointer or a failed write there does not change the returned status,
    // which covers the main address only.
    if (adapter->ToviMacType > 64) {
        UINT16 pointer = 0;
        if (ToviReadEeprom16(Handle, kAltMacPointerWord, &pointer) == TOVI_SUCCESS && PointsSomewhere(pointer)) {
            const UINT32 function = adapter->DeviceLocation.Pci.Function;
            // Alternate addresses lie back to back, three words each, ordered by PCI function
            // rather than by LAN port. With pointer 0x0200, function 2 uses words 0x0206-0x0208; a
            // function above 3 uses the first slot.
            const UINT32 slot = function >= 1 && function <= 3 ? function : 0;
            (void)WriteAddress(Handle, UINT32{pointer} + kMacWords * slot, MacAddress);
        }
    }
    return status;
}

// Fills the alternate addresses of all ports with 0xFFFF, not just the calling function's, and
// leaves the pointer word alone. Types up to 64 and parts without such an area succeed with
// nothing written.
TOVI_STATUS _ToviClearAlternateMacAddressToEeprom(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    if (type <= 64) return TOVI_SUCCESS;
    // Types 65-67 have four slots, so twelve words are erased; later types have one, so three.
    const UINT32 ports = type <= 67 ? 4 : 1;
    UINT16 pointer = 0;
    TOVI_STATUS status = ToviReadEeprom16(Handle, kAltMacPointerWord, &pointer);
    if (status != TOVI_SUCCESS || !PointsSomewhere(pointer)) return status;
    // Stops at the first failed write, which leaves the remaining words as they were.
    for (UINT32 i = 0; i < kMacWords * ports && status == TOVI_SUCCESS; ++i) {
        status = ToviWriteEeprom16(Handle, UINT32{pointer} + i, kErased);
    }
    return status;
}

// Chooses the text by type and by which words are filled in. All four words are read first, so one
// failed read ends the call with Version untouched, even if that word would not have been used.
TOVI_STATUS _ToviVz10xGetEepromVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Version == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 compatibility = 0;
    UINT16 high = 0;
    UINT16 low = 0;
    UINT16 image = 0;
    for (const auto& [word, value] :
         {std::pair{kCompatibilityWord, &compatibility}, std::pair{kPartNumberHighWord, &high},
          std::pair{kPartNumberLowWord, &low}, std::pair{kImageVersionWord, &image}}) {
        if (const TOVI_STATUS status = ToviReadEeprom16(Handle, word, value); status != TOVI_SUCCESS) return status;
    }
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    if (type <= 10) return Status(TOVI_ERR_NOT_IMPLEMENTED);
    // Without the motherboard bit, the two part number words are printed as eight hex digits:
    // 0xE123 and 0x4567 give "e1234567".
    if (type <= 49 && (compatibility & kLanOnMotherboard) == 0) {
        PrintVersion(Version, "%04x%04x", high, low);
        return TOVI_SUCCESS;
    }
    // With the bit set, the high word holds a version instead: 0x1234 gives "1.35.4", the middle
    // field being 0x23 in decimal. If both words are erased, the image version below is used.
    if (type <= 49 && !(high == kErased && low == kErased)) {
        PrintVersion(Version, "%d.%d.%d", high >> 12, (high >> 4) & 0xFF, high & 0xF);
        return TOVI_SUCCESS;
    }
    if (image == kErased) return Status(TOVI_ERR_NOT_IMPLEMENTED);
    // The same word is split differently by type. 0x1234 gives "1.35" up to type 64, in decimal
    // without the low four bits, and "1.34" above it, in hex without bits 8-11.
    if (type <= 64) {
        PrintVersion(Version, "%d.%d", (image >> 12) & 0x7, (image >> 4) & 0xFF);
    } else {
        PrintVersion(Version, "%x.%x", (image >> 12) & 0xF, image & 0xFF);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGetOtpVersion(TOVI_ADAPTER_HANDLE Handle, CHAR* Version) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Version == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_fw_version version{};
    // A failure of the shared routine is passed on as its own number, not turned into a library
    // code through Status.
    if (const INT32 status = kevra_read_invm_version(ToviVz10xSharedCode(adapter), &version); status != KEVRA_SUCCESS) {
        return static_cast<TOVI_STATUS>(status);
    }
    // The two halves of the major number are printed as separate decimal numbers: major 0x12,
    // minor 3 and image type 4 give "12.3-4".
    PrintVersion(Version, "%d%d.%d-%d", version.invm_major >> 4, version.invm_major & 0xF, version.invm_minor,
                 version.invm_img_type);
    return TOVI_SUCCESS;
}

// The call reports success whatever the shared routine found, so an identifier it did not set
// comes back as 0.
TOVI_STATUS _ToviVz10xReadETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32* p1) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (p1 == nullptr) return TOVI_INVALID_PARAMETER;
    // The shared routine may leave fields it does not know unset.
    kevra_fw_version version{};
    kevra_get_fw_version(ToviVz10xSharedCode(adapter), &version);
    *p1 = version.etrack_id;
    return TOVI_SUCCESS;
}

// Stores the low half first: 0x80001234 puts 0x1234 in word 0x42 and 0x8000 in word 0x43. If the
// first write fails, the high word is not touched; if the second fails, the new low half stays
// beside the old high half.
TOVI_STATUS _ToviVz10xWriteETrackId(TOVI_ADAPTER_HANDLE Handle, UINT32 p1) {
    if (!_ToviIsHandleValid(Handle)) return Status(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (const TOVI_STATUS status = ToviWriteEeprom16(Handle, kETrackLowWord, static_cast<UINT16>(p1));
        status != TOVI_SUCCESS) {
        return status;
    }
    return ToviWriteEeprom16(Handle, kETrackHighWord, static_cast<UINT16>(p1 >> 16));
}
