// What the fuzz targets of the information tool's smaller clients (kernel,
// attestation, NFC, touch, keybox) share: a fresh machine whose firmware is
// in normal operation, the client's model with the input's replies in front
// of it (reply_sequence.h), and the tool's units as at start.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "fuzz/reply_sequence.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/getfeature.h"
#include "telvis/nvar_support.h"
#include "telvis/plat_info.h"
#include "telvis/tplex.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovioctllib.h"

namespace client_reply_fuzz {

// FWSTS1 to FWSTS6 of a firmware in normal operation: the variable reads
// ask the firmware's state before the kernel client.
inline constexpr std::array<uint32_t, 6> kNormalFwStatus{0x90000255, 0x50000000, 0x00000030,
                                                         0x00E00004, 0x00000005, 0x40000000};

// The tool's units as at start, and the platform layer as a driverless
// process starts it.
inline void ResetUnits() {
    vrask_client_testing::ResetState();
    getfeature_testing::ResetState();
    plat_info_testing::ResetState();
    nvar_support_testing::ResetState();
    tplex_testing::ResetState();
    _ToviLinuxClearOsTables();
    Global_ToviDeviceFileDescriptor = -1;
    Global_DevMemFilePtr = 0;
    Global_TryMapUserSpace = FALSE;
    Global_CanMapUserSpace = FALSE;
    Global_DriverlessMode = TRUE;
}

// The client `install` puts on a fresh machine, answered by `input` first.
template <typename Install>
void Answer(reply_sequence::Input& input, const sim::ClientId& id, Install install) {
    sim::HostInterfaceDevice& device = reply_sequence::FreshDevice({ResetUnits});
    sim::InstallFwStatusFunction(sim::Current(), sim::HostInterfaceKind::kPresent, kNormalFwStatus);
    install(device);
    reply_sequence::AnswerFromInput(device, id, input);
}

}  // namespace client_reply_fuzz
