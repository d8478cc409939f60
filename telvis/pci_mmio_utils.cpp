/*
 * Reads and writes PCI configuration dwords and copies blocks of physical memory by calling the
 * Tovi library. The two ways of naming a dword, by parts or by a packed address, both end in a
 * device location and a dword index for the same library call. The device search and the bus count
 * each read the host bridge register afresh, so no state is kept between calls. The memory
 * functions turn an element count into a byte length and meet in CommonMemIo, which maps the
 * range, moves the data and unmaps it again.
 */
#include "telvis/pci_mmio_utils.h"

#include <iterator>
#include <limits>
#include <span>

#include "common/little_endian.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pci_i.h"

namespace {

// Masking keeps the device in 0 to 31 and the function in 0 to 7, so an oversized argument wraps
// instead of spilling into another field: device 33 becomes 1.
_TOVI_DEVICE_LOCATION PciLocation(uint8_t bus, uint8_t device, uint8_t function) {
    _TOVI_DEVICE_LOCATION location{};
    location.Pci.Bus = bus;
    location.Pci.Device = device & 0x1Fu;
    location.Pci.Function = function & 0x07u;
    return location;
}

struct ConfigAddress {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint32_t dword;
};

constexpr ConfigAddress Split(uint32_t address) {
    return {.bus = static_cast<uint8_t>(address >> 16),
            .device = static_cast<uint8_t>(address >> 11 & 0x1F),
            .function = static_cast<uint8_t>(address >> 8 & 0x07),
            .dword = address >> 2 & 0x3F};
}
static_assert(Split(0x8000F800).device == 31 && Split(0x8000F800).dword == 0);

TOVI_STATUS ReadHostBridgeBar(uint32_t* value) {
    return ReadPciDword(0, 0, 0, PCIEXBAR_OFFSET, value);
}

TOVI_STATUS MemIoUnits(uint32_t direction, uint64_t physical, uint32_t count, uint32_t unit, void* buffer) {
    // The product is formed in 64 bits so that an oversized count is refused instead of wrapping:
    // 0x40000000 units of 4 bytes make 0x100000000, which 32 bits would turn into 0.
    const uint64_t length = uint64_t{count} * unit;
    if (length > std::numeric_limits<uint32_t>::max()) return TOVI_INVALID_PARAMETER;
    return CommonMemIo(direction, physical, static_cast<uint32_t>(length), buffer);
}

}  // namespace

TOVI_STATUS ReadPciDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t* value) {
    return ToviReadPciConfig32(PciLocation(bus, device, function), offset >> 2, value);
}

TOVI_STATUS WritePciDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t value) {
    return ToviWritePciConfig32(PciLocation(bus, device, function), offset >> 2, value);
}

TOVI_STATUS ReadPCI(uint32_t address, uint32_t* value) {
    const ConfigAddress a = Split(address);
    return ToviReadPciConfig32(PciLocation(a.bus, a.device, a.function), a.dword, value);
}

TOVI_STATUS WritePCI(uint32_t address, uint32_t value) {
    const ConfigAddress a = Split(address);
    return ToviWritePciConfig32(PciLocation(a.bus, a.device, a.function), a.dword, value);
}

TOVI_STATUS ReadPciSpace(uint8_t bus, uint8_t device, uint8_t function, uint32_t buffer[PCI_CONFIG_DWORDS]) {
    if (buffer == nullptr) return TOVI_INVALID_PARAMETER;
    const _TOVI_DEVICE_LOCATION location = PciLocation(bus, device, function);
    for (uint32_t dword = 0; dword < PCI_CONFIG_DWORDS; ++dword) {
        if (const TOVI_STATUS status = ToviReadPciConfig32(location, dword, &buffer[dword]); status != TOVI_SUCCESS) {
            return status;
        }
    }
    return TOVI_SUCCESS;
}

uint32_t FindPciDevice(uint16_t vendor, uint16_t device) {
    uint32_t bar = 0;
    if (ReadHostBridgeBar(&bar) != TOVI_SUCCESS) return 0;
    static constexpr uint32_t kLastBus[] = {255, 127, 63};
    const uint32_t field = bar >> 1 & 0x3;
    // Field value 3 has no entry in the table and must be turned away before it is used as an
    // index.
    if (field >= std::size(kLastBus)) return 0;
    const uint32_t wanted = uint32_t{device} << 16 | vendor;
    // The counter is 32 bits wide because an 8-bit one would wrap from 255 to 0 and never pass the
    // last bus.
    for (uint32_t bus = 0; bus <= kLastBus[field]; ++bus) {
        uint32_t id = 0;
        if (ReadPciDword(static_cast<uint8_t>(bus), 0, 0, 0, &id) == TOVI_SUCCESS && id == wanted) {
            return PCI_CONFIG_ENABLE | bus << 16;
        }
    }
    return 0;
}

uint32_t GetPciLength() {
    uint32_t bar = 0;
    // A failed read gives 0 buses, so a caller's loop over the count does not run at all.
    if (ReadHostBridgeBar(&bar) != TOVI_SUCCESS) return 0;
    return (bar & 0x5) == 0 ? 256 : 64;
}

TOVI_STATUS CommonMemIo(uint32_t direction, uint64_t physical, uint32_t length, void* buffer) {
    // Both argument checks come before the mapping, so a refused call has nothing to unmap.
    if (direction != MEMIO_READ && direction != MEMIO_WRITE) return TOVI_INVALID_PARAMETER;
    if (buffer == nullptr) return TOVI_INVALID_PARAMETER;
    void* mapped = nullptr;
    if (const TOVI_STATUS status = ToviMmapAddress(&mapped, physical, &length); status != TOVI_SUCCESS) {
        return status;
    }
    auto* window = static_cast<uint8_t*>(mapped);
    auto* user = static_cast<uint8_t*>(buffer);
    const auto copy = [&](uint32_t offset, uint32_t count) {
        if (direction == MEMIO_READ) {
            ToviKtoUMemcpy(user + offset, window + offset, count);
        } else {
            ToviUtoKMemcpy(window + offset, user + offset, count);
        }
    };
    // The chipset's registers want whole 32-bit accesses, which the
    // platform's copies (byte by byte) do not make: each 4-byte unit is one
    // register access. A ragged tail gets one short copy, so nothing past
    // the caller's bytes is touched.
    const std::span<uint8_t> bytes(user, length);
    const auto unit = [&](uint32_t offset) {
        if (direction == MEMIO_READ) {
            le::Write32(bytes, offset, ToviReadRegister32(window + offset));
        } else {
            ToviWriteRegister32(window + offset, le::Read32Or(bytes, offset));
        }
    };
    uint32_t offset = 0;
    // Since offset never exceeds length, the subtraction cannot wrap, whereas offset + 4 could
    // near the 32-bit limit. With length 7 one unit moves bytes 0 to 3, then copy moves the 3
    // bytes from offset 4.
    for (; length - offset >= 4; offset += 4) unit(offset);
    if (offset < length) copy(offset, length - offset);
    // Once the mapping has succeeded, the status returned is the unmap's.
    return ToviUnmapAddress(mapped, physical, length);
}

TOVI_STATUS CommonMemIoRead8(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_READ, physical, count, 1, buffer);
}
TOVI_STATUS CommonMemIoRead16(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_READ, physical, count, 2, buffer);
}
TOVI_STATUS CommonMemIoRead32(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_READ, physical, count, 4, buffer);
}
TOVI_STATUS CommonMemIoWrite8(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_WRITE, physical, count, 1, buffer);
}
TOVI_STATUS CommonMemIoWrite16(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_WRITE, physical, count, 2, buffer);
}
TOVI_STATUS CommonMemIoWrite32(uint64_t physical, uint32_t count, void* buffer) {
    return MemIoUnits(MEMIO_WRITE, physical, count, 4, buffer);
}

const char* PciMmioGetErrMsg(TOVI_STATUS status) {
    return ToviGetStatusCodeDescription(status);
}
