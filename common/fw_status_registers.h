// The firmware status registers in the host-interface device's PCI
// configuration space, and the bits the update tool reads.
#pragma once

#include <cstdint>

#include "common/zelm_types.h"

// The host-interface device: segment 0, bus 0, device 22, function 0.
inline constexpr UINT16 HOST_INTERFACE_PCI_SEGMENT = 0;
inline constexpr UINT8 HOST_INTERFACE_PCI_BUS = 0;
inline constexpr UINT8 HOST_INTERFACE_PCI_DEVICE = 22;
inline constexpr UINT8 HOST_INTERFACE_PCI_FUNCTION = 0;
// The config file of a function below machine::kSysfsPciDevices.
inline constexpr char PCI_SYSFS_CONFIG_FORMAT[] = "%s/%04x:%02x:%02x.%1u/config";

inline constexpr UINT32 FWSTS_COUNT = 6;
// Configuration offsets of FWSTS1 to FWSTS6.
inline constexpr UINT32 FWSTS_OFFSETS[FWSTS_COUNT] = {0x40, 0x48, 0x60, 0x64, 0x68, 0x6C};

// The configuration offset of register n (1 to 6), or 0 for another number.
constexpr UINT32 FwStatusRegisterOffset(UINT32 number) {
    return number >= 1 && number <= FWSTS_COUNT ? FWSTS_OFFSETS[number - 1] : 0;
}

// FWSTS1 bits 29:28: the power source.
inline constexpr UINT32 FWSTS1_POWER_SOURCE_SHIFT = 28;
inline constexpr UINT32 FWSTS1_POWER_SOURCE_MASK = 0x3;
inline constexpr UINT32 POWER_SOURCE_AC = 1;
inline constexpr UINT32 POWER_SOURCE_DC = 2;
inline constexpr UINT32 POWER_SOURCE_UNKNOWN = 3;

// FWSTS2 bits 31:28: the firmware state; bits 22:16: update progress.
inline constexpr UINT32 FWSTS2_STATE_SHIFT = 28;
inline constexpr UINT32 FWSTS2_STATE_MASK = 0xF;
inline constexpr UINT32 FWSTS2_PROGRESS_SHIFT = 16;
inline constexpr UINT32 FWSTS2_PROGRESS_MASK = 0x7F;
inline constexpr UINT32 FW_STATE_UPDATE = 7;  // an update is in progress
inline constexpr UINT32 FW_PROGRESS_COMPLETE = 100;
inline constexpr UINT32 FW_PROGRESS_END_PENDING = 127;  // ended, its result waits to be read

constexpr UINT32 Fwsts1PowerSource(UINT32 fwsts1) {
    return fwsts1 >> FWSTS1_POWER_SOURCE_SHIFT & FWSTS1_POWER_SOURCE_MASK;
}
constexpr UINT32 Fwsts2State(UINT32 fwsts2) {
    return fwsts2 >> FWSTS2_STATE_SHIFT & FWSTS2_STATE_MASK;
}
constexpr UINT32 Fwsts2Progress(UINT32 fwsts2) {
    return fwsts2 >> FWSTS2_PROGRESS_SHIFT & FWSTS2_PROGRESS_MASK;
}

static_assert(FwStatusRegisterOffset(2) == 0x48 && FwStatusRegisterOffset(6) == 0x6C);
static_assert(FwStatusRegisterOffset(7) == 0 && FwStatusRegisterOffset(0) == 0);
static_assert(Fwsts2State(0x70640000) == 7 && Fwsts2Progress(0x70640000) == 100);
static_assert(Fwsts1PowerSource(0x20000000) == POWER_SOURCE_DC);
