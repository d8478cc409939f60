// Whether the tool runs on a platform it supports: the host-interface
// function at 0000:00:16.0 must be the maker's and one of the host-interface
// devices this tool knows.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

#include "common/product_ids.h"

using product_ids::HOST_INTERFACE_DEVICE_ID_MASK;

// The supported host-interface devices, as masked identifiers.
inline constexpr const auto& SUPPORTED_HOST_INTERFACE_DEVICE_IDS = product_ids::HOST_INTERFACE_DEVICE_IDS;

constexpr bool IsSupportedHostInterfaceDevice(uint16_t deviceId) {
    const uint16_t masked = deviceId & HOST_INTERFACE_DEVICE_ID_MASK;
    for (const uint16_t supported : SUPPORTED_HOST_INTERFACE_DEVICE_IDS) {
        if (masked == supported) return true;
    }
    return false;
}

static_assert(IsSupportedHostInterfaceDevice(0x5A20) && IsSupportedHostInterfaceDevice(0x5AE0));
static_assert(!IsSupportedHostInterfaceDevice(0x5A30));

// Bytes of the configuration space the check reads: vendor and device.
inline constexpr size_t PCI_ID_BYTES = 4;

// Reads the first PCI_ID_BYTES bytes of the host-interface function's sysfs
// configuration file into `buffer`. The number of bytes read (fewer only when
// the file ends early), or the failed open's or read's errno, negated.
ssize_t pci_sysfs_read_config(uint8_t* buffer);

// Reads `length` bytes at `offset` of the same file into `buffer`; the
// result is as above. The status registers live in that file too, so their
// reads share this one rather than opening the device a second way.
ssize_t pci_sysfs_read_config(uint8_t* buffer, off_t offset, size_t length);

// 0 when the platform is supported, else 1. *device: the device identifier
// when the function carries the maker's vendor identifier, else 0.
uint32_t CheckVobiBasedPlatformId(uint32_t* device);
