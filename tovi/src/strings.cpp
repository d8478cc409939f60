// Names of things for people.
#include "tovi/src/strings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/tovimodules.h"

namespace {

// Turns a device location, a PCI header or an adapter handle into a product name, and a handle's
// flash chip into a chip name. The branding entry points funnel into ToviGetDeviceBrandingString,
// which uses a module or falls back to the generic table built here. On the table path ReadKey
// fetches the identifiers, _ToviLookupBrandingString picks a row and CopyName writes the text. The
// caller's length word is both input and output, so the buffer size has to be taken before the
// name's length is stored over it. The flash path follows the same convention.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY MakerRow(size_t Index, const CHAR* Name) {
    return {.Vendor = CORVA_PCI_VENDOR_ID,
            .Device = product_ids::ADAPTER_BRANDING_DEVICE_IDS[Index],
            .SubVendor = TOVI_BRANDING_ANY_ID,
            .SubDevice = TOVI_BRANDING_ANY_ID,
            .Revision = TOVI_BRANDING_ANY_REVISION,
            .HeaderType = 0xFF,
            .ServerBitEeprom = 0,
            .AdapterName = Name,
            .MacTypeString = nullptr};
}

}  // namespace

// The indexes must stay in step with ADAPTER_BRANDING_DEVICE_IDS, and the default must stay last
// because the lookup falls back to the final row. The bound comes from the header: five maker rows
// and the default make 6. Removing a row without lowering that constant would leave a zeroed last
// row, whose null name would become the default. The header's extern declaration gives this
// constexpr array external linkage.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY Global_GenericAdapterLookupTable[TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS] = {
    MakerRow(0, "Corva(R) Platform Manageability Function"),
    MakerRow(1, "Corva(R) Platform Manageability Sideband Function"),
    MakerRow(2, "Corva(R) Platform Manageability Redirection Function"),
    MakerRow(3, "Corva(R) Platform DMA Function"),
    MakerRow(4, "Corva(R) Platform DMA Virtual Function"),
    {.Vendor = TOVI_BRANDING_ANY_ID,
     .Device = TOVI_BRANDING_ANY_ID,
     .SubVendor = TOVI_BRANDING_ANY_ID,
     .SubDevice = TOVI_BRANDING_ANY_ID,
     .Revision = TOVI_BRANDING_ANY_REVISION,
     .HeaderType = 0xFF,
     .ServerBitEeprom = 0,
     .AdapterName = "Unknown Device",
     .MacTypeString = nullptr},
};

namespace {

// What the modules read back from a flash that is not fitted (or not answering).
constexpr std::array<UINT16, 5> kAbsentFlashIds{0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};
constexpr std::string_view kNoFlashName = "No FLASH";

// The count leaves out the NUL, so a buffer needs one byte more than this.
UINT32 LengthOf(std::string_view Text) {
    return static_cast<UINT32>(Text.size());
}

// Cut to the buffer and always terminated, its last byte too; a buffer of 0
// bytes gets nothing. Only a text whose NUL fits as well is whole.
TOVI_STATUS CopyName(std::string_view Name, CHAR* Buffer, UINT32 Size, TOVI_STATUS NotEnoughSpace) {
    // Size is unsigned, so without this return Size - 1 would wrap to a huge count.
    if (Size == 0) return NotEnoughSpace;
    // With "No FLASH" (8 characters) and a Size of 5, 4 characters are copied, giving "No F" and a
    // failure. A Size of 9 is the smallest that succeeds.
    const size_t copied = std::min<size_t>(Name.size(), Size - 1);
    std::memcpy(Buffer, Name.data(), copied);
    Buffer[copied] = '\0';
    // Written even when the name is far shorter, so Size must be the buffer's real capacity and
    // not an estimate.
    Buffer[Size - 1] = '\0';
    return Name.size() < Size ? TOVI_SUCCESS : NotEnoughSpace;
}

// A record that cannot be allocated or read leaves the key as it is: all zero, for the default row.
void ReadKey(const _TOVI_DEVICE_LOCATION& Location, TOVI_ADAPTER_VENDOR_INFO& Key) {
    // The two kinds of location are read through different calls into different records, but both
    // end in the same five key fields. The read's status is dropped in either case, so the key
    // takes whatever the record holds afterwards.
    if (ToviIsDeviceLocationAToviDeviceLocation(&Location)) {
        const auto device = tovi_heap::AllocateArray<_TOVI_DEVICE>(1);
        if (device == nullptr) return;
        (void)ToviGetDeviceInformation(Location, device.get());
        Key = {.Vendor = device[0].VendorId,
               .Device = device[0].DeviceId,
               .SubVendor = device[0].SubVendorId,
               .SubDevice = device[0].SubSystemId,
               .Revision = device[0].RevisionId};
        return;
    }
    const auto config = tovi_heap::AllocateArray<_PCI_DEVICE>(1);
    if (config == nullptr) return;
    (void)ToviGetPciDeviceInformation(Location, config.get(), TOVI_PCI_HEADER_DWORDS);
    Key = {.Vendor = config[0].VendorId,
           .Device = config[0].DeviceId,
           .SubVendor = config[0].SubsystemVendorId,
           .SubDevice = config[0].SubsystemId,
           .Revision = config[0].RevisionId};
}

// Tests the cheap conditions first: the EEPROM is read only for the one matching board, and only
// when its init flags allow it.
bool IsOverridden(TOVI_ADAPTER_HANDLE Handle, const TOVI_ADAPTER_STRUCTURE& Adapter) {
    const TOVI_ADAPTER_VENDOR_INFO& ids = Adapter.VendorInfo;
    if (ids.Vendor != TOVI_BRANDING_OVERRIDE_VENDOR || ids.Device != TOVI_BRANDING_OVERRIDE_DEVICE ||
        ids.SubVendor != TOVI_BRANDING_OVERRIDE_SUBVENDOR || ids.SubDevice != TOVI_BRANDING_OVERRIDE_SUBDEVICE) {
        return false;
    }
    if ((Adapter.InitFlags & TOVI_INIT_FLAG_NVM) == 0) return false;
    UINT16 word = 0;
    // A failed read counts as a word of 0, whose bit is clear, so the override then applies.
    if (ToviReadEeprom16(Handle, TOVI_BRANDING_OVERRIDE_EEPROM_WORD, &word) != TOVI_SUCCESS) word = 0;
    // The sense is inverted: a word of 0x0800 keeps the table name, while 0xF7FF or 0 selects the
    // override name.
    return (word & TOVI_BRANDING_OVERRIDE_EEPROM_BIT) == 0;
}

}  // namespace

// ---- branding ---------------------------------------------------------------------------------

const CHAR* _ToviLookupBrandingString(const TOVI_ADAPTER_VENDOR_INFO* Key, UINT32* Length,
                                      const ADAPTER_NAME_LOOKUP_TABLE_ENTRY* Table, UINT32 Rows) {
    if (Key == nullptr || Table == nullptr || Rows == 0) return nullptr;
    const std::span<const ADAPTER_NAME_LOOKUP_TABLE_ENTRY> rows(Table, Rows);
    // Vendor and Device have no wildcard here, so a catch-all row with 0xFFFF in both does not
    // match an ordinary key. It is reached through the fallback below instead.
    const auto matches = [Key](const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row) {
        // The wildcard works on the row's side: a row Revision of 0xFF accepts a key Revision of
        // 0x02, but a key holding 0xFF does not match a row that asks for 0x02.
        const auto either = [](auto rowValue, auto keyValue, auto any) {
            return rowValue == any || rowValue == keyValue;
        };
        return row.Vendor == Key->Vendor && row.Device == Key->Device &&
               either(row.Revision, Key->Revision, TOVI_BRANDING_ANY_REVISION) &&
               either(row.SubVendor, Key->SubVendor, TOVI_BRANDING_ANY_ID) &&
               either(row.SubDevice, Key->SubDevice, TOVI_BRANDING_ANY_ID);
    };
    // The first match wins, so a row for one particular board has to stand before a row that
    // accepts any board of the same device.
    const auto found = std::ranges::find_if(rows, matches);
    const CHAR* name =
        found != rows.end() && found->AdapterName != nullptr ? found->AdapterName : rows.back().AdapterName;
    if (name != nullptr && Length != nullptr) *Length = LengthOf(name);
    return name;
}

TOVI_STATUS _ToviGetDeviceBrandingStringFromModuleTable(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                                        UINT32* BrandingStringLength,
                                                        const ADAPTER_NAME_LOOKUP_TABLE_ENTRY* Table, UINT32 Rows) {
    // Made before the argument checks, so ToviMakeCode runs even on calls that are then rejected.
    const TOVI_STATUS notEnoughSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    if (DeviceLocation == nullptr || BrandingString == nullptr || BrandingStringLength == nullptr || Table == nullptr ||
        Rows == 0) {
        return TOVI_INVALID_PARAMETER;
    }
    TOVI_ADAPTER_VENDOR_INFO key{};
    ReadKey(*DeviceLocation, key);
    // Starts at 0 because the lookup leaves it alone for a null name, and it is stored in the
    // caller's length word below.
    UINT32 length = 0;
    // For "Unknown Device" (14 characters) and a buffer of 8, the caller gets "Unknown", a length
    // of 14 and the not-enough-space code. A retry needs 15 bytes.
    const CHAR* name = _ToviLookupBrandingString(&key, &length, Table, Rows);
    // A table whose default has no name names the device with nothing.
    const TOVI_STATUS status =
        CopyName(name == nullptr ? "" : name, BrandingString, *BrandingStringLength, notEnoughSpace);
    *BrandingStringLength = length;
    return status;
}

TOVI_STATUS ToviGetDeviceBrandingString(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                        UINT32* BrandingStringLength) {
    if (DeviceLocation == nullptr || BrandingString == nullptr || BrandingStringLength == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    UINT32 module = 0;
    // The call fills in the module number that the next call needs. A recognised device gets the
    // module's answer as it is, even a failure, with no second try in the generic table.
    if (ToviDoesAnyModuleSupportDevice(DeviceLocation, &module)) {
        return ToviModuleGetDeviceBrandingString(DeviceLocation, BrandingString, BrandingStringLength, module);
    }
    return _ToviGetDeviceBrandingStringFromModuleTable(DeviceLocation, BrandingString, BrandingStringLength,
                                                       Global_GenericAdapterLookupTable,
                                                       TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS);
}

TOVI_STATUS ToviGetPciDeviceBrandingString(const _PCI_DEVICE* PciDevice, CHAR* BrandingString,
                                           UINT32* BrandingStringLength) {
    if (PciDevice == nullptr || BrandingString == nullptr || BrandingStringLength == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    // A header no listed device carries leaves the location empty: the default row names it.
    _TOVI_DEVICE_LOCATION location{};
    (void)ToviGetDeviceLocationFromPciDevice(PciDevice, &location);
    // The result goes through the same module-first choice as a location given directly by a
    // caller.
    return ToviGetDeviceBrandingString(&location, BrandingString, BrandingStringLength);
}

TOVI_STATUS ToviGetAdapterBrandingString(TOVI_ADAPTER_HANDLE Handle, CHAR* BrandingString,
                                         UINT32* BrandingStringLength) {
    const TOVI_STATUS notEnoughSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Saved now because the branding call below replaces the size with the name's length. The null
    // test only protects this read; that call rejects null pointers, so the override code below
    // runs with valid ones.
    const UINT32 size = BrandingStringLength == nullptr ? 0 : *BrandingStringLength;
    // A local copy, since the adapter is const here and the branding call takes a non-const
    // pointer.
    _TOVI_DEVICE_LOCATION location = adapter->DeviceLocation;
    const TOVI_STATUS status = ToviGetDeviceBrandingString(&location, BrandingString, BrandingStringLength);
    // The override is considered only after the table or module name fitted. Its own name has 48
    // characters and overwrites the first one, so a 40-byte buffer that held a shorter name can
    // still end with the not-enough-space code.
    if (status != TOVI_SUCCESS || !IsOverridden(Handle, *adapter)) return status;
    *BrandingStringLength = LengthOf(TOVI_BRANDING_OVERRIDE_NAME);
    return CopyName(TOVI_BRANDING_OVERRIDE_NAME, BrandingString, size, notEnoughSpace);
}

// ---- flash chip names ------------------------------------------------------------------------

TOVI_STATUS _ToviLookupFlashChipIdAndStatus(UINT16 FlashId, const CHAR** Name) {
    // Cleared first so that the absent-flash return below leaves the caller with null and not an
    // old pointer.
    if (Name != nullptr) *Name = nullptr;
    const TOVI_STATUS absent = ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    // Made for its text only: an unknown chip still has the generic row's name.
    (void)ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    // Checked before the chip table, so an identifier that stood in both would count as absent.
    if (std::ranges::find(kAbsentFlashIds, FlashId) != kAbsentFlashIds.end()) return absent;
    const auto* row = std::ranges::find(Global_FlashChipTable, FlashId, &TOVI_FLASH_CHIP_INFORMATION::FlashId);
    // Row 0 serves as the generic chip, so the order of the table matters at that position.
    if (row == std::end(Global_FlashChipTable)) row = &Global_FlashChipTable[0];
    if (Name != nullptr) *Name = row->StringName;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviGetFlashChipIdString(TOVI_ADAPTER_HANDLE Handle, CHAR* IdString, UINT32* IdStringLength) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_STATUS notEnoughSpace = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    const TOVI_STATUS noFlash = ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    const TOVI_STATUS unknownId = ToviMakeCode(TOVI_ERR_FLASH_ID_UNKNOWN);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    if (IdString == nullptr || IdStringLength == nullptr) return TOVI_INVALID_PARAMETER;
    // The adapter's module gets the first say. Its not-implemented code is the signal to go on
    // with the chip table; every other status, success or failure, is final.
    const TOVI_STATUS moduleStatus = _ToviCallStatusSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetFlashChipIdString>(
        *adapter, Handle, IdString, IdStringLength);
    if (moduleStatus != notImplemented) return moduleStatus;

    UINT16 flashId = 0;
    TOVI_STATUS status = ToviGetFlashChipId(Handle, &flashId);
    const CHAR* name = nullptr;
    if (status == TOVI_SUCCESS) {
        // A serial flash is named from the adapter's own record, and flashId is not looked up. A
        // null name there is turned into the no-flash status, which also selects the "No FLASH"
        // text below.
        if (adapter->FlashInfo.SerialFlash == TRUE) {
            name = adapter->FlashInfo.FlashChipInfo.StringName;
            if (name == nullptr) status = noFlash;
        } else {
            status = _ToviLookupFlashChipIdAndStatus(flashId, &name);
        }
    }
    // Read before the success branch stores the name's length in the same word.
    const UINT32 size = *IdStringLength;
    if (status == TOVI_SUCCESS) {
        *IdStringLength = LengthOf(name);
        return CopyName(name, IdString, size, notEnoughSpace);
    }
    // The placeholder texts go with a failing status. CopyName's result is dropped so that the
    // caller sees the flash error even when the text was cut.
    if (status == noFlash) {
        (void)CopyName(kNoFlashName, IdString, size, notEnoughSpace);
    } else if (status == unknownId) {
        // An identifier of 0x1F gives "Unknown [001F]": 14 characters and a NUL, within the 16
        // bytes. The table lookup answers success for unlisted chips, so this branch serves an
        // unknown-identifier status from ToviGetFlashChipId.
        std::array<CHAR, 16> unknown{};
        std::snprintf(unknown.data(), unknown.size(), "Unknown [%-4.4X]", static_cast<unsigned>(flashId));
        (void)CopyName(unknown.data(), IdString, size, notEnoughSpace);
    }
    // Other failures get here with no text written by the fallback code, so the buffer should be
    // used only after checking the status.
    return status;
}
