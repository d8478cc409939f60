// What the two targets of the update client's replies share (one per tool,
// as the tools cannot link into one program): the update and kernel clients
// of the bundled corporate machine, with the input's replies in front.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace update_reply_fuzz {

inline constexpr uint32_t kBymt = sim::PartitionTagOf("BYMT");
inline constexpr uint32_t kPhuv = sim::PartitionTagOf("PHUV");
inline constexpr uint16_t kHostInterfaceDeviceId = 0x1234;

inline void ShapeFirmware(sim::UpdateClient& fw, sim::KernelClient& kernel) {
    constexpr sim::FirmwareVersion kVersion{11, 8, 93, 4340};
    sim::UpdateClient::State& state = fw.GetState();
    state.version = kVersion;
    state.sku = 3;
    state.vendorId = 0x1E7C;
    state.featureCapability = 0x20021105;
    state.featureState = 0x20021105;
    state.platformType = 0x00120300;
    state.biosBootState = 2;
    state.infoFlags = 0x11;
    state.securityVersion = 3;
    state.ifrRecovery = 1;
    state.oemId = std::array<uint8_t, 16>{0x52, 0x56, 0x4F, 0x4C, 0x11, 0x00, 0x00, 0x4A,
                                          0x8E, 0x17, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE};
    state.partitions = {{.tag = kBymt, .version = kVersion, .installedInstance = 0x3164, .expectedInstance = 0x3164},
                        {.tag = kPhuv, .version = kVersion, .installedInstance = 1, .expectedInstance = 1}};
    state.restorePoint.assign(600, 0x5A);
    kernel.Partitions() = {{.tag = kBymt, .version = kVersion}};
}

// The clients on `device` of the current machine, with its status registers
// following the update.
inline void InstallFirmware(sim::HostInterfaceDevice& device, reply_sequence::Input& input) {
    auto pci = sim::InstallHostInterfaceFunction(sim::Current(), kHostInterfaceDeviceId);
    auto fw = sim::InstallUpdateClient(device, input.MaxLength());
    auto kernel = sim::InstallKernelClient(device, input.MaxLength());
    fw->DriveStatusRegisters(pci);
    ShapeFirmware(*fw, *kernel);
    reply_sequence::AnswerFromInput(device, sim::UpdateClientId(), input);
    reply_sequence::AnswerFromInput(device, sim::KernelClientId(), input);
}

}  // namespace update_reply_fuzz
