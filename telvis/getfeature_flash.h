// The catalogue's flash getters: the lock-down state of the BIOS and GbE
// configuration, the host's access to the firmware and embedded-controller
// regions, and the JEDEC identifiers of the installed flash devices. They
// only format what the SPI flash unit reports; it keeps the state.
#pragma once

#include <cstdint>

// Each fills the 4096-byte value buffer (at most 4095 characters) and answers
// 0, 3 for a null buffer, or the formatting status (reported). A missing
// controller, device or descriptor gives "Unknown", not a failure.
uint32_t GetBiosConfigLock(char* value);
uint32_t GetGbeConfigLock(char* value);
uint32_t GetHostReadAccessToZelm(char* value);
uint32_t GetHostWriteAccessToZelm(char* value);
uint32_t GetHostReadAccessToEc(char* value);
uint32_t GetHostWriteAccessToEc(char* value);
// Also lists the protected range registers (verbose only); the SPI unit's
// walk over them does not restart, so only the first call lists them.
uint32_t GetSpiFlashId1(char* value);
uint32_t GetSpiFlashId2(char* value);
