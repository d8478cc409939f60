// PHY identifiers as the shared code reads them from registers 2 and 3 (revision bits 0-3 zero): the M88 parts of
// the other maker, and the maker's own.
#pragma once

#include "common/zelm_types.h"

// Gives the values a PHY's identity is compared with, register 2 in the upper half and register 3
// in the lower. The revision bits must be masked off before comparing: 0x01410C24 matches
// PHYID_M88_1 as revision 4.
inline constexpr UINT32 PHYID_M88_1 = 0x01410C20;
inline constexpr UINT32 PHYID_M88_2 = 0x01410C30;
inline constexpr UINT32 PHYID_M88_3 = 0x01410C50;
inline constexpr UINT32 PHYID_M88_4 = 0x01410C90;
inline constexpr UINT32 PHYID_M88_5 = 0x01410CC0;
inline constexpr UINT32 PHYID_M88_6 = 0x01410CD0;
inline constexpr UINT32 PHYID_M88_7 = 0x01410DC0;
inline constexpr UINT32 PHYID_M88_8 = 0x01410DF0;
inline constexpr UINT32 PHYID_M88_9 = 0x01410EA0;

// From here on the upper half is 0x0D5E and the values step by 0x10, so neighbours differ just
// above the revision bits.
inline constexpr UINT32 PHYID_VZ126_INTERNAL = 0x0D5E0010;
inline constexpr UINT32 PHYID_VZ139 = 0x0D5E0020;
inline constexpr UINT32 PHYID_WY_1 = 0x0D5E0030;
inline constexpr UINT32 PHYID_WY_2 = 0x0D5E0040;
inline constexpr UINT32 PHYID_OXU_1 = 0x0D5E0050;
inline constexpr UINT32 PHYID_OXU_2 = 0x0D5E0060;
inline constexpr UINT32 PHYID_OXU_3 = 0x0D5E0070;
inline constexpr UINT32 PHYID_OXU_4 = 0x0D5E0080;
inline constexpr UINT32 PHYID_VZ134_1 = 0x0D5E0090;
inline constexpr UINT32 PHYID_VZ134_2 = 0x0D5E00A0;
inline constexpr UINT32 PHYID_VZ134_3 = 0x0D5E00B0;
inline constexpr UINT32 PHYID_VZ134_4 = 0x0D5E00C0;
inline constexpr UINT32 PHYID_VZ133_1 = 0x0D5E00D0;
inline constexpr UINT32 PHYID_VZ133_2 = 0x0D5E00E0;
inline constexpr UINT32 PHYID_VZ133_3 = 0x0D5E00F0;
inline constexpr UINT32 PHYID_VZ133_4 = 0x0D5E0100;
inline constexpr UINT32 PHYID_VZ135 = 0x0D5E0110;
inline constexpr UINT32 PHYID_VZ131 = 0x0D5E0120;
inline constexpr UINT32 PHYID_VZ123_INTERNAL = 0x0D5E0130;
inline constexpr UINT32 PHYID_VZ124_INTERNAL = 0x0D5E0140;
inline constexpr UINT32 PHYID_YDK2 = 0x0D5E0150;
inline constexpr UINT32 PHYID_YDK3 = 0x0D5E0160;
// Despite the name, this differs from PHYID_YDK3 above the revision bits, so masking does not make
// the two equal.
inline constexpr UINT32 PHYID_YDK3_REV1 = 0x0D5E0170;
