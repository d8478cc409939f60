// The information tool's access to PCI configuration dwords (segment 0) and
// to physical memory, over the adapter library's platform layer. Every
// result is a library status, returned unchanged; nothing here prints.
#pragma once

#include <cstdint>

#include "tovi/src/tovicodes.h"

// The host bridge's PCI Express base-address register: 0:0.0, offset 0x60.
inline constexpr uint8_t PCIEXBAR_OFFSET = 0x60;

inline constexpr uint32_t PCI_CONFIG_DWORDS = 64;
inline constexpr uint32_t PCI_CONFIG_ENABLE = 0x80000000u;

// The offset is rounded down to its dword.
TOVI_STATUS ReadPciDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t* value);
TOVI_STATUS WritePciDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset, uint32_t value);
// By a configuration address: bus 23:16, device 15:11, function 10:8,
// dword 7:2; the enable bit and bits 1:0 are ignored.
TOVI_STATUS ReadPCI(uint32_t address, uint32_t* value);
TOVI_STATUS WritePCI(uint32_t address, uint32_t value);
// Dwords 0 to 63 in order, stopping at the first failing read.
TOVI_STATUS ReadPciSpace(uint8_t bus, uint8_t device, uint8_t function, uint32_t buffer[PCI_CONFIG_DWORDS]);

// The configuration address of the first bus whose 0.0 function has this
// identity, or 0.
uint32_t FindPciDevice(uint16_t vendor, uint16_t device);
// The buses the chipset scans visit: 0 (unreadable), 256 or 64.
uint32_t GetPciLength();

// Direction 0 reads physical memory into the buffer, 1 writes it; another
// direction (or a null buffer) answers 1.
inline constexpr uint32_t MEMIO_READ = 0;
inline constexpr uint32_t MEMIO_WRITE = 1;
TOVI_STATUS CommonMemIo(uint32_t direction, uint64_t physical, uint32_t length, void* buffer);
TOVI_STATUS CommonMemIoRead8(uint64_t physical, uint32_t count, void* buffer);
TOVI_STATUS CommonMemIoRead16(uint64_t physical, uint32_t count, void* buffer);
TOVI_STATUS CommonMemIoRead32(uint64_t physical, uint32_t count, void* buffer);
TOVI_STATUS CommonMemIoWrite8(uint64_t physical, uint32_t count, void* buffer);
TOVI_STATUS CommonMemIoWrite16(uint64_t physical, uint32_t count, void* buffer);
TOVI_STATUS CommonMemIoWrite32(uint64_t physical, uint32_t count, void* buffer);

// The status's text, or null for a code nobody has made.
const char* PciMmioGetErrMsg(TOVI_STATUS status);
