/*
 * Reads the host interface's PCI configuration space through sysfs and decides from its first
 * bytes whether the tool supports the platform. The check uses the short overload, which asks the
 * general one for the identifier bytes at offset 0.
 */
#include "rendlet/platform_check.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <span>

#include "common/fw_status_registers.h"
#include "common/little_endian.h"
#include "common/vendor_ids.h"
#include "machine/machine.h"
#include "machine/seam_io.h"

ssize_t pci_sysfs_read_config(uint8_t* buffer, off_t offset, size_t length) {
    char path[64];
    std::snprintf(path, sizeof path, PCI_SYSFS_CONFIG_FORMAT, machine::kSysfsPciDevices, HOST_INTERFACE_PCI_SEGMENT,
                  HOST_INTERFACE_PCI_BUS, HOST_INTERFACE_PCI_DEVICE,
                  static_cast<unsigned>(HOST_INTERFACE_PCI_FUNCTION));
    const machine::UniqueFd file(path, O_RDONLY);
    if (!file) return -errno;
    if (machine::Seek(file.Get(), offset, SEEK_SET) != offset) return -errno;
    // Short reads go on until the file ends; the count tells the caller.
    const ssize_t got = machine::ReadFully(file.Get(), buffer, length);
    return got < 0 ? -errno : got;
}

ssize_t pci_sysfs_read_config(uint8_t* buffer) {
    return pci_sysfs_read_config(buffer, 0, PCI_ID_BYTES);
}

uint32_t CheckVobiBasedPlatformId(uint32_t* device) {
    if (device == nullptr) return 1;
    *device = 0;
    uint8_t id[PCI_ID_BYTES] = {};
    // A short read fails like an error does, and *device stays 0.
    if (pci_sysfs_read_config(id) != static_cast<ssize_t>(PCI_ID_BYTES)) return 1;
    const std::span<const uint8_t> bytes(id);
    if (le::Read16Or(bytes, 0) != CORVA_PCI_VENDOR_ID) return 1;
    const uint16_t deviceId = le::Read16Or(bytes, 2);
    *device = deviceId;
    // The identifier is stored before this test, so device 0x5A30 from the right vendor gives
    // result 1 with *device set to 0x5A30.
    return IsSupportedHostInterfaceDevice(deviceId) ? 0 : 1;
}
