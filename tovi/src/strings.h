// Names of things for people: the branding string of a device from the
// branding tables, and the name of a flash chip by its identifier.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/tovicodes.h"

// ---- branding tables ----------------------------------------------------------------------
// One row of a branding table. A table's last row is its default.
typedef struct _ADAPTER_NAME_LOOKUP_TABLE_ENTRY {
    UINT16 Vendor;
    UINT16 Device;
    UINT16 SubVendor;  // 0xFFFF: any
    UINT16 SubDevice;  // 0xFFFF: any
    UINT8 Revision;    // 0xFF: any
    UINT8 HeaderType;
    UINT8 ServerBitEeprom;
    const CHAR* AdapterName;
    const CHAR* MacTypeString;
} ADAPTER_NAME_LOOKUP_TABLE_ENTRY;

inline constexpr UINT16 TOVI_BRANDING_ANY_ID = 0xFFFF;
inline constexpr UINT8 TOVI_BRANDING_ANY_REVISION = 0xFF;

// A module's branding rows: for each of its devices, one row for each product of the device's type (a product
// whose SubDevice is TOVI_BRANDING_ANY_ID names every board of any subsystem vendor), then the catch-all row.
// `idOf` and `typeOf` project a device; a product has Type, SubDevice and Name.
template <typename Devices, typename Products, typename TypeOf>
constexpr UINT32 ToviBrandedRowCount(const Devices& devices, const Products& products, TypeOf typeOf) {
    UINT32 rows = 0;
    for (const auto& device : devices) {
        for (const auto& product : products) rows += product.Type == std::invoke(typeOf, device) ? 1 : 0;
    }
    return rows;
}

constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY ToviBrandingRow(UINT16 Vendor, UINT16 Device, UINT16 SubVendor,
                                                          UINT16 SubDevice, const CHAR* Name, const CHAR* MacType) {
    return {.Vendor = Vendor,
            .Device = Device,
            .SubVendor = SubVendor,
            .SubDevice = SubDevice,
            .Revision = TOVI_BRANDING_ANY_REVISION,
            .HeaderType = 0xFF,
            .ServerBitEeprom = 0,
            .AdapterName = Name,
            .MacTypeString = MacType};
}

template <size_t Rows, typename Devices, typename Products, typename IdOf, typename TypeOf, typename MacTypeStrings>
constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, Rows> ToviBrandingRows(const Devices& devices,
                                                                             const Products& products, UINT16 vendor,
                                                                             IdOf idOf, TypeOf typeOf,
                                                                             const MacTypeStrings& macTypeStrings,
                                                                             const CHAR* catchAll) {
    std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, Rows> rows{};
    size_t at = 0;
    for (const auto& device : devices) {
        for (const auto& product : products) {
            if (product.Type != std::invoke(typeOf, device)) continue;
            const UINT16 subVendor = product.SubDevice == TOVI_BRANDING_ANY_ID ? TOVI_BRANDING_ANY_ID : vendor;
            rows[at++] = ToviBrandingRow(vendor, std::invoke(idOf, device), subVendor, product.SubDevice, product.Name,
                                         macTypeStrings[std::invoke(typeOf, device)]);
        }
    }
    rows[at] = ToviBrandingRow(TOVI_BRANDING_ANY_ID, TOVI_BRANDING_ANY_ID, TOVI_BRANDING_ANY_ID, TOVI_BRANDING_ANY_ID,
                               catchAll, nullptr);
    return rows;
}

inline constexpr UINT32 TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS = 6;
// The maker's platform functions that no module serves; the last row is "Unknown Device".
extern const ADAPTER_NAME_LOOKUP_TABLE_ENTRY Global_GenericAdapterLookupTable[TOVI_GENERIC_ADAPTER_LOOKUP_TABLE_ROWS];

// The one adapter whose branding is overridden on adapters initialised with
// the NVM flag whose EEPROM word 3 has bit 11 clear.
inline constexpr UINT16 TOVI_BRANDING_OVERRIDE_VENDOR = CORVA_PCI_VENDOR_ID;
inline constexpr UINT16 TOVI_BRANDING_OVERRIDE_DEVICE = product_ids::ADAPTER_BRANDING_DEVICE_IDS[5];
// A partner's subsystem on that gigabit device.
inline constexpr UINT16 TOVI_BRANDING_OVERRIDE_SUBVENDOR = 0x1E7D;
inline constexpr UINT16 TOVI_BRANDING_OVERRIDE_SUBDEVICE = 0x0001;
inline constexpr CHAR TOVI_BRANDING_OVERRIDE_NAME[] = "Corva(R) Gigabit Server Adapter, Partner Edition";
inline constexpr UINT32 TOVI_BRANDING_OVERRIDE_EEPROM_WORD = 3;
// Set: the adapter keeps its table name.
inline constexpr UINT16 TOVI_BRANDING_OVERRIDE_EEPROM_BIT = 0x0800;

// The name of the first row matching Key (Vendor and Device exactly, the
// others exactly or by their "any" value) that has a name; a first match
// without a name, or none, gives the last row's. *Length (when given) gets
// the returned name's length; it is left as it was for a null name.
const CHAR* _ToviLookupBrandingString(const TOVI_ADAPTER_VENDOR_INFO* Key, UINT32* Length,
                                      const ADAPTER_NAME_LOOKUP_TABLE_ENTRY* Table, UINT32 Rows);

// *BrandingStringLength: the buffer's size on entry, the name's full length
// (without its NUL) on return. The name is cut to fit and always
// terminated; 0xC86A0002 unless the name and its NUL fit (a size of 0
// writes nothing).
TOVI_STATUS _ToviGetDeviceBrandingStringFromModuleTable(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                                        UINT32* BrandingStringLength,
                                                        const ADAPTER_NAME_LOOKUP_TABLE_ENTRY* Table, UINT32 Rows);
// The module that recognises the device names it; the generic table otherwise.
TOVI_STATUS ToviGetDeviceBrandingString(_TOVI_DEVICE_LOCATION* DeviceLocation, CHAR* BrandingString,
                                        UINT32* BrandingStringLength);
TOVI_STATUS ToviGetPciDeviceBrandingString(const _PCI_DEVICE* PciDevice, CHAR* BrandingString,
                                           UINT32* BrandingStringLength);
// 1 for a handle that is not live.
TOVI_STATUS ToviGetAdapterBrandingString(TOVI_ADAPTER_HANDLE Handle, CHAR* BrandingString,
                                         UINT32* BrandingStringLength);

// ---- flash chip names ------------------------------------------------------------------------
// 0xC86A200D for the identifiers that mean no flash is present; any other
// answers 0 with the chip table's row for it, the generic row when the table
// does not list it. Name, when given, gets null or that row's name.
TOVI_STATUS _ToviLookupFlashChipIdAndStatus(UINT16 FlashId, const CHAR** Name);
// The module's name when it gives one, else the chip table's. *IdStringLength:
// the buffer's size on entry, the name's full length on return; a name that
// does not fit is cut, terminated and answered 0xC86A0002. Without a flash
// the buffer gets "No FLASH", for an unknown identifier "Unknown [XXXX]"
// (both cut to fit, terminated, the length left as it was).
TOVI_STATUS ToviGetFlashChipIdString(TOVI_ADAPTER_HANDLE Handle, CHAR* IdString, UINT32* IdStringLength);
