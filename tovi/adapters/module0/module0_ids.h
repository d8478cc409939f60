// Module 0's device identifiers: the maker's vendor, the virtual functions it drives and the two devices it
// identifies as another controller of the family. Each is defined here once.
#pragma once

#include <algorithm>
#include <array>

#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_api.h"

// A device of any other vendor is never driven by module 0.
inline constexpr UINT16 TOVI_MAKER_VENDOR_ID = CORVA_PCI_VENDOR_ID;

// Two virtual functions of the VZ122 family and two of the vz124 family.
inline constexpr std::array<UINT16, 4> VZ10X_VF_DEVICE_IDS = {
    KEVRA_DEV_ID_VFADAPT_0,
    KEVRA_DEV_ID_VFADAPT_1,
    KEVRA_DEV_ID_VFADAPT_VZ124_0,
    KEVRA_DEV_ID_VFADAPT_VZ124_1,
};
// The VZ122 family's VF, as the device records of its enabled VFs name it.
inline constexpr UINT16 VZ10X_VZ122_VF_DEVICE_ID = KEVRA_DEV_ID_VFADAPT_0;

// Each alias is identified as its target; only the shared code's record sees the target.
inline constexpr UINT16 VZ10X_VTH9LAN_ALIAS_DEVICE_ID = product_ids::GIGABIT_ALIAS_DEVICE_IDS[0];
inline constexpr UINT16 VZ10X_VTH9LAN_TARGET_DEVICE_ID = KEVRA_DEV_ID_VTH9LAN_0;
inline constexpr UINT16 VZ10X_VZ121_ALIAS_DEVICE_ID = product_ids::GIGABIT_ALIAS_DEVICE_IDS[1];
inline constexpr UINT16 VZ10X_VZ121_TARGET_DEVICE_ID = KEVRA_DEV_ID_VZ121_0;

namespace module0_ids_detail {
constexpr bool KnownToSharedCode(UINT16 Id) {
    return std::ranges::any_of(kevra_device_ids, [Id](const kevra_device_id_entry& e) { return e.device_id == Id; });
}
}  // namespace module0_ids_detail

// The one list of identifiers does not hold the shared code's controllers, so the aliases are kept apart here.
static_assert(!module0_ids_detail::KnownToSharedCode(VZ10X_VTH9LAN_ALIAS_DEVICE_ID) &&
              !module0_ids_detail::KnownToSharedCode(VZ10X_VZ121_ALIAS_DEVICE_ID));

// Two vz125 backplane boards whose link capability is fixed, not read from the PHY.
inline constexpr UINT16 VZ10X_VZ125_BACKPLANE_1G_DEVICE_ID = KEVRA_DEV_ID_VZ125_2;
inline constexpr UINT16 VZ10X_VZ125_BACKPLANE_2_5G_DEVICE_ID = KEVRA_DEV_ID_VZ125_3;

// Boards of types 20 to 59 wired for one queue where their type has two.
inline constexpr std::array<UINT16, 4> VZ10X_SINGLE_QUEUE_DEVICE_IDS = {
    KEVRA_DEV_ID_VZ111_11,
    KEVRA_DEV_ID_VZ113_2,
    KEVRA_DEV_ID_VZ114_1,
    KEVRA_DEV_ID_VTH10LAN_5,
};

// The one VZ114 board (copper) that takes the plain shared-code set-up.
inline constexpr UINT16 VZ10X_VZ114_SPECIAL_DEVICE_ID = KEVRA_DEV_ID_VZ114_0;

// The VZ121-family FPGA platform that loops back at 100 Mb where the others loop back at 10 Mb.
inline constexpr UINT16 TOVI_FPGA_DEVICE_ID_100M = KEVRA_DEV_ID_VZ121_6;

// The board whose 1 Gb external loopback is a plain link reset: the shared code's last physical function.
inline constexpr UINT16 TOVI_EXTLB_LINK_RESET_DEVICE_ID = KEVRA_DEV_ID_VZ127_2;

// The Wirelok defaults' built-in key word, repeated in all four words of the first transmit and receive keys: a
// diagnostic test pattern, not a secret, so that frames of a test set-up can be told apart.
inline constexpr UINT32 VZ10X_WIRELOK_TEST_KEY_PATTERN = 0x3C5AA5C3;

// The NVM header of the image that the on-board flash's erase trial commits: a locally administered placeholder
// MAC address (02:00:00:00:00:01), initialisation-control words with their valid signature, a VZ113's device
// identifier under the maker's vendor identifier and the 4 KB-sector size word 0x7E14; zeros elsewhere. Word 0x23
// has its low byte clear, so that a test byte reads 0xFF only after an erase.
// Eight words a row, each row named.
// clang-format off
inline constexpr std::array<UINT16, 80> VZ10X_ONBOARD_FLASH_TEST_HEADER = {
    0x0002, 0x0000, 0x0100, 0x0000, 0xFFFF, 0x0000, 0x0000, 0x0000,  // 0x00: MAC address, compatibility
    0x0000, 0x0000, 0x420A, 0x0000, KEVRA_DEV_ID_VZ113_0, KEVRA_DEV_ID_VZ113_0, TOVI_MAKER_VENDOR_ID,
    TOVI_MAKER_VENDOR_ID,                                            // 0x08: control 1, device and vendor
    0x0000, 0x2000, 0x7E14, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x10: control 2 (opcodes set later), size
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x18
    0x4000, 0x0000, 0x0000, 0x0E00, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x20: control 3; word 0x23 low byte 0
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x28
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x30
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x38: checksum word 0x3F left to the image
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x40
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x48: word 0x4A set by each commit
};
// clang-format on

// The vz126 variant whose flash carries no modules: its module queries and updates are left empty.
inline constexpr UINT16 TOVI_VZ126_MODULELESS_DEVICE_ID = KEVRA_DEV_ID_VZ126_9;
