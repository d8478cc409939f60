#include "rendlet/platform_check.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "common/fw_status_registers.h"
#include "common/vendor_ids.h"
#include "machine/machine.h"

ssize_t pci_sysfs_read_config(uint8_t* buffer, off_t offset, size_t length) {
    char path[64];
    std::snprintf(path, sizeof path, PCI_SYSFS_CONFIG_FORMAT, PCI_SYSFS_DEVICES, HOST_INTERFACE_PCI_SEGMENT,
                  HOST_INTERFACE_PCI_BUS, HOST_INTERFACE_PCI_DEVICE,
                  static_cast<unsigned>(HOST_INTERFACE_PCI_FUNCTION));
    const int fd = machine::Open(path, O_RDONLY);
    if (fd < 0) return -errno;
    size_t done = 0;
    ssize_t result = 0;
    while (done < length) {
        // Positioned: every read says where it starts.
        if (machine::Seek(fd, offset + static_cast<off_t>(done), SEEK_SET) < 0) {
            result = -errno;
            break;
        }
        const ssize_t got = machine::Read(fd, buffer + done, length - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            result = -errno;
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    machine::Close(fd);
    return result < 0 ? result : static_cast<ssize_t>(done);
}

ssize_t pci_sysfs_read_config(uint8_t* buffer) { return pci_sysfs_read_config(buffer, 0, PCI_ID_BYTES); }

uint32_t CheckVobiBasedPlatformId(uint32_t* device) {
    if (device == nullptr) return 1;
    *device = 0;
    uint8_t id[PCI_ID_BYTES] = {};
    if (pci_sysfs_read_config(id) != static_cast<ssize_t>(PCI_ID_BYTES)) return 1;
    const auto vendorId = static_cast<uint16_t>(id[0] | id[1] << 8);
    if (vendorId != CORVA_PCI_VENDOR_ID) return 1;
    const auto deviceId = static_cast<uint16_t>(id[2] | id[3] << 8);
    *device = deviceId;
    return IsSupportedHostInterfaceDevice(deviceId) ? 0 : 1;
}
