// Dispatchers over the operation tables, controller identification and family set-up.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_manage.h"

// ---- device identifiers, consecutive in MAC-type order ------------------------------------------
inline constexpr UINT16 KEVRA_DEV_ID_VZ101_0 = 0x7A00;
// Subtracting 0x7A00 from an ID gives its row in kevra_device_ids, so 0x7A01 is row 1. The
// trailing number only tells apart IDs that share a MAC type: both VZ102 IDs resolve to
// kevra_VZ102, and code that looks at the MAC type alone cannot tell which of them was found.
inline constexpr UINT16 KEVRA_DEV_ID_VZ102_0 = 0x7A01;
inline constexpr UINT16 KEVRA_DEV_ID_VZ102_1 = 0x7A02;
inline constexpr UINT16 KEVRA_DEV_ID_VZ103_0 = 0x7A03;
inline constexpr UINT16 KEVRA_DEV_ID_VZ103_1 = 0x7A04;
inline constexpr UINT16 KEVRA_DEV_ID_VZ103_2 = 0x7A05;
inline constexpr UINT16 KEVRA_DEV_ID_VZ103_3 = 0x7A06;
inline constexpr UINT16 KEVRA_DEV_ID_VZ104_0 = 0x7A07;
inline constexpr UINT16 KEVRA_DEV_ID_VZ104_1 = 0x7A08;
inline constexpr UINT16 KEVRA_DEV_ID_VZ104_2 = 0x7A09;
inline constexpr UINT16 KEVRA_DEV_ID_VZ104_3 = 0x7A0A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ104_4 = 0x7A0B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ105_0 = 0x7A0C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ105_1 = 0x7A0D;
// The REV IDs resolve to their own enumerator, kevra_VZ105_rev_3. A comparison with kevra_VZ105
// alone therefore matches 0x7A0C and 0x7A0D but misses 0x7A0E to 0x7A10.
inline constexpr UINT16 KEVRA_DEV_ID_VZ105_REV_3_0 = 0x7A0E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ105_REV_3_1 = 0x7A0F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ105_REV_3_2 = 0x7A10;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_0 = 0x7A11;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_1 = 0x7A12;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_2 = 0x7A13;
// Seven IDs, 0x7A14 to 0x7A1A, share kevra_VZ106_rev_3, while the three before them stay with
// kevra_VZ106.
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_0 = 0x7A14;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_1 = 0x7A15;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_2 = 0x7A16;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_3 = 0x7A17;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_4 = 0x7A18;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_5 = 0x7A19;
inline constexpr UINT16 KEVRA_DEV_ID_VZ106_REV_3_6 = 0x7A1A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_0 = 0x7A1B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_1 = 0x7A1C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_2 = 0x7A1D;
// From here to 0x7A21 the MAC type is kevra_VZ107_rev_2, again separate from the unrevised
// kevra_VZ107.
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_REV_2_0 = 0x7A1E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_REV_2_1 = 0x7A1F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_REV_2_2 = 0x7A20;
inline constexpr UINT16 KEVRA_DEV_ID_VZ107_REV_2_3 = 0x7A21;
inline constexpr UINT16 KEVRA_DEV_ID_VZ108_0 = 0x7A22;
inline constexpr UINT16 KEVRA_DEV_ID_VZ108_1 = 0x7A23;
// A single ID stands for kevra_VZ108_rev_2, so the run for this MAC type is one row long.
inline constexpr UINT16 KEVRA_DEV_ID_VZ108_REV_2_0 = 0x7A24;
// Suffixes count in decimal while the values are hexadecimal, which is easy to misread in a run
// this long: suffix 10 is 0x7A25 + 0xA = 0x7A2F, and suffix 11 ends the run at 0x7A30.
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_0 = 0x7A25;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_1 = 0x7A26;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_2 = 0x7A27;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_3 = 0x7A28;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_4 = 0x7A29;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_5 = 0x7A2A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_6 = 0x7A2B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_7 = 0x7A2C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_8 = 0x7A2D;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_9 = 0x7A2E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_10 = 0x7A2F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ111_11 = 0x7A30;
inline constexpr UINT16 KEVRA_DEV_ID_VZ112_0 = 0x7A31;
inline constexpr UINT16 KEVRA_DEV_ID_VZ112_1 = 0x7A32;
inline constexpr UINT16 KEVRA_DEV_ID_VZ112_2 = 0x7A33;
inline constexpr UINT16 KEVRA_DEV_ID_VZ112_3 = 0x7A34;
inline constexpr UINT16 KEVRA_DEV_ID_VZ113_0 = 0x7A35;
inline constexpr UINT16 KEVRA_DEV_ID_VZ113_1 = 0x7A36;
inline constexpr UINT16 KEVRA_DEV_ID_VZ113_2 = 0x7A37;
inline constexpr UINT16 KEVRA_DEV_ID_VZ114_0 = 0x7A38;
inline constexpr UINT16 KEVRA_DEV_ID_VZ114_1 = 0x7A39;
inline constexpr UINT16 KEVRA_DEV_ID_VZ114_2 = 0x7A3A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ115_0 = 0x7A3B;
// The macro-style name is upper case but its MAC type is spelt kevra_vz116lan. The enumerators
// stay lower case through kevra_vqt_kmo, so a MAC type name cannot be formed by copying the case
// of the ID.
inline constexpr UINT16 KEVRA_DEV_ID_VZ116LAN_0 = 0x7A3C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ116LAN_1 = 0x7A3D;
inline constexpr UINT16 KEVRA_DEV_ID_VZ116LAN_2 = 0x7A3E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ116LAN_3 = 0x7A3F;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_0 = 0x7A40;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_1 = 0x7A41;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_2 = 0x7A42;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_3 = 0x7A43;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_4 = 0x7A44;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_5 = 0x7A45;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_6 = 0x7A46;
inline constexpr UINT16 KEVRA_DEV_ID_VTH8LAN_7 = 0x7A47;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_0 = 0x7A48;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_1 = 0x7A49;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_2 = 0x7A4A;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_3 = 0x7A4B;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_4 = 0x7A4C;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_5 = 0x7A4D;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_6 = 0x7A4E;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_7 = 0x7A4F;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_8 = 0x7A50;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_9 = 0x7A51;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_10 = 0x7A52;
inline constexpr UINT16 KEVRA_DEV_ID_VTH9LAN_11 = 0x7A53;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_0 = 0x7A54;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_1 = 0x7A55;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_2 = 0x7A56;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_3 = 0x7A57;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_4 = 0x7A58;
inline constexpr UINT16 KEVRA_DEV_ID_VTH10LAN_5 = 0x7A59;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_0 = 0x7A5A;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_1 = 0x7A5B;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_2 = 0x7A5C;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_3 = 0x7A5D;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_4 = 0x7A5E;
inline constexpr UINT16 KEVRA_DEV_ID_VQTLAN_5 = 0x7A5F;
inline constexpr UINT16 KEVRA_DEV_ID_VQT2LAN_0 = 0x7A60;
inline constexpr UINT16 KEVRA_DEV_ID_VQT2LAN_1 = 0x7A61;
inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_0 = 0x7A62;
inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_1 = 0x7A63;
inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_2 = 0x7A64;
inline constexpr UINT16 KEVRA_DEV_ID_VQT_KMO_3 = 0x7A65;
// MAC types return to upper case here, kevra_VZ121 to kevra_VZ123.
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_0 = 0x7A66;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_1 = 0x7A67;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_2 = 0x7A68;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_3 = 0x7A69;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_4 = 0x7A6A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_5 = 0x7A6B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ121_6 = 0x7A6C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_0 = 0x7A6D;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_1 = 0x7A6E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_2 = 0x7A6F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_3 = 0x7A70;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_4 = 0x7A71;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_5 = 0x7A72;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_6 = 0x7A73;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_7 = 0x7A74;
inline constexpr UINT16 KEVRA_DEV_ID_VZ122_8 = 0x7A75;
// Thirteen IDs, 0x7A76 to 0x7A82, collapse into kevra_VZ123, the longest run in the table.
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_0 = 0x7A76;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_1 = 0x7A77;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_2 = 0x7A78;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_3 = 0x7A79;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_4 = 0x7A7A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_5 = 0x7A7B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_6 = 0x7A7C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_7 = 0x7A7D;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_8 = 0x7A7E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_9 = 0x7A7F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_10 = 0x7A80;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_11 = 0x7A81;
inline constexpr UINT16 KEVRA_DEV_ID_VZ123_12 = 0x7A82;
// Lower-case enumerators resume with kevra_vz124 and continue to the end of the list.
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_0 = 0x7A83;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_1 = 0x7A84;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_2 = 0x7A85;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_3 = 0x7A86;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_4 = 0x7A87;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_5 = 0x7A88;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_6 = 0x7A89;
inline constexpr UINT16 KEVRA_DEV_ID_VZ124_7 = 0x7A8A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ125_0 = 0x7A8B;
inline constexpr UINT16 KEVRA_DEV_ID_VZ125_1 = 0x7A8C;
inline constexpr UINT16 KEVRA_DEV_ID_VZ125_2 = 0x7A8D;
inline constexpr UINT16 KEVRA_DEV_ID_VZ125_3 = 0x7A8E;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_0 = 0x7A8F;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_1 = 0x7A90;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_2 = 0x7A91;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_3 = 0x7A92;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_4 = 0x7A93;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_5 = 0x7A94;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_6 = 0x7A95;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_7 = 0x7A96;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_8 = 0x7A97;
inline constexpr UINT16 KEVRA_DEV_ID_VZ126_9 = 0x7A98;
inline constexpr UINT16 KEVRA_DEV_ID_VZ127_0 = 0x7A99;
inline constexpr UINT16 KEVRA_DEV_ID_VZ127_1 = 0x7A9A;
inline constexpr UINT16 KEVRA_DEV_ID_VZ127_2 = 0x7A9B;
// These two IDs resolve to kevra_vfadapt, whichever of them is found.
inline constexpr UINT16 KEVRA_DEV_ID_VFADAPT_0 = 0x7A9C;
inline constexpr UINT16 KEVRA_DEV_ID_VFADAPT_1 = 0x7A9D;
// Although the name contains VZ124, the MAC type is kevra_vfadapt_vz124. Tests for kevra_vz124 or
// for kevra_vfadapt do not match it, so code meant to cover it has to name it or use a range that
// includes it.
inline constexpr UINT16 KEVRA_DEV_ID_VFADAPT_VZ124_0 = 0x7A9E;
// The last value closes the count: 0x7A9F - 0x7A00 = 0x9F = 159, which with row 0 makes 160 IDs,
// the size of kevra_device_ids. A further ID needs a row in the table and a larger array size as
// well as a constant here.
inline constexpr UINT16 KEVRA_DEV_ID_VFADAPT_VZ124_1 = 0x7A9F;

// One row of the identification table, kept a plain aggregate so that the whole table can be
// brace-initialised at compile time. The mapping runs one way: a device ID gives one MAC type, but
// a MAC type may belong to many device IDs and cannot be turned back into one.
struct kevra_device_id_entry {
    // The key of the row. Rows are initialised by position, so this field has to stay ahead of
    // mac_type. Each ID appears in the table once, so the direction of a search does not change
    // its result.
    UINT16 device_id;
    // Family hooks are chosen by ranges of this value, so a wrong entry here affects both the
    // reported type and the family set-up that follows from it.
    kevra_mac_type mac_type;
};

// Rows follow the constants in ascending order without gaps, so the index is the ID minus 0x7A00:
// 0x7A25 gives row 37, kevra_VZ111. IDs outside 0x7A00 to 0x7A9F have no row, and a lookup must
// allow for finding nothing. The size is written out by hand: a 161st row fails to compile, but a
// removed row compiles and leaves a zeroed entry at the end unless the size is lowered too. Being
// inline constexpr, the table is one read-only object shared by the files that include it.
inline constexpr std::array<kevra_device_id_entry, 160> kevra_device_ids = {{
    {KEVRA_DEV_ID_VZ101_0, kevra_VZ101},
    {KEVRA_DEV_ID_VZ102_0, kevra_VZ102},
    {KEVRA_DEV_ID_VZ102_1, kevra_VZ102},
    {KEVRA_DEV_ID_VZ103_0, kevra_VZ103},
    {KEVRA_DEV_ID_VZ103_1, kevra_VZ103},
    {KEVRA_DEV_ID_VZ103_2, kevra_VZ103},
    {KEVRA_DEV_ID_VZ103_3, kevra_VZ103},
    {KEVRA_DEV_ID_VZ104_0, kevra_VZ104},
    {KEVRA_DEV_ID_VZ104_1, kevra_VZ104},
    {KEVRA_DEV_ID_VZ104_2, kevra_VZ104},
    {KEVRA_DEV_ID_VZ104_3, kevra_VZ104},
    {KEVRA_DEV_ID_VZ104_4, kevra_VZ104},
    {KEVRA_DEV_ID_VZ105_0, kevra_VZ105},
    {KEVRA_DEV_ID_VZ105_1, kevra_VZ105},
    {KEVRA_DEV_ID_VZ105_REV_3_0, kevra_VZ105_rev_3},
    {KEVRA_DEV_ID_VZ105_REV_3_1, kevra_VZ105_rev_3},
    {KEVRA_DEV_ID_VZ105_REV_3_2, kevra_VZ105_rev_3},
    {KEVRA_DEV_ID_VZ106_0, kevra_VZ106},
    {KEVRA_DEV_ID_VZ106_1, kevra_VZ106},
    {KEVRA_DEV_ID_VZ106_2, kevra_VZ106},
    {KEVRA_DEV_ID_VZ106_REV_3_0, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_1, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_2, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_3, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_4, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_5, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ106_REV_3_6, kevra_VZ106_rev_3},
    {KEVRA_DEV_ID_VZ107_0, kevra_VZ107},
    {KEVRA_DEV_ID_VZ107_1, kevra_VZ107},
    {KEVRA_DEV_ID_VZ107_2, kevra_VZ107},
    {KEVRA_DEV_ID_VZ107_REV_2_0, kevra_VZ107_rev_2},
    {KEVRA_DEV_ID_VZ107_REV_2_1, kevra_VZ107_rev_2},
    {KEVRA_DEV_ID_VZ107_REV_2_2, kevra_VZ107_rev_2},
    {KEVRA_DEV_ID_VZ107_REV_2_3, kevra_VZ107_rev_2},
    {KEVRA_DEV_ID_VZ108_0, kevra_VZ108},
    {KEVRA_DEV_ID_VZ108_1, kevra_VZ108},
    {KEVRA_DEV_ID_VZ108_REV_2_0, kevra_VZ108_rev_2},
    {KEVRA_DEV_ID_VZ111_0, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_1, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_2, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_3, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_4, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_5, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_6, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_7, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_8, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_9, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_10, kevra_VZ111},
    {KEVRA_DEV_ID_VZ111_11, kevra_VZ111},
    {KEVRA_DEV_ID_VZ112_0, kevra_VZ112},
    {KEVRA_DEV_ID_VZ112_1, kevra_VZ112},
    {KEVRA_DEV_ID_VZ112_2, kevra_VZ112},
    {KEVRA_DEV_ID_VZ112_3, kevra_VZ112},
    {KEVRA_DEV_ID_VZ113_0, kevra_VZ113},
    {KEVRA_DEV_ID_VZ113_1, kevra_VZ113},
    {KEVRA_DEV_ID_VZ113_2, kevra_VZ113},
    {KEVRA_DEV_ID_VZ114_0, kevra_VZ114},
    {KEVRA_DEV_ID_VZ114_1, kevra_VZ114},
    {KEVRA_DEV_ID_VZ114_2, kevra_VZ114},
    {KEVRA_DEV_ID_VZ115_0, kevra_VZ115},
    {KEVRA_DEV_ID_VZ116LAN_0, kevra_vz116lan},
    {KEVRA_DEV_ID_VZ116LAN_1, kevra_vz116lan},
    {KEVRA_DEV_ID_VZ116LAN_2, kevra_vz116lan},
    {KEVRA_DEV_ID_VZ116LAN_3, kevra_vz116lan},
    {KEVRA_DEV_ID_VTH8LAN_0, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_1, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_2, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_3, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_4, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_5, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_6, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH8LAN_7, kevra_vth8lan},
    {KEVRA_DEV_ID_VTH9LAN_0, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_1, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_2, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_3, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_4, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_5, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_6, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_7, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_8, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_9, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_10, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH9LAN_11, kevra_vth9lan},
    {KEVRA_DEV_ID_VTH10LAN_0, kevra_vth10lan},
    {KEVRA_DEV_ID_VTH10LAN_1, kevra_vth10lan},
    {KEVRA_DEV_ID_VTH10LAN_2, kevra_vth10lan},
    {KEVRA_DEV_ID_VTH10LAN_3, kevra_vth10lan},
    {KEVRA_DEV_ID_VTH10LAN_4, kevra_vth10lan},
    {KEVRA_DEV_ID_VTH10LAN_5, kevra_vth10lan},
    {KEVRA_DEV_ID_VQTLAN_0, kevra_vqtlan},
    {KEVRA_DEV_ID_VQTLAN_1, kevra_vqtlan},
    {KEVRA_DEV_ID_VQTLAN_2, kevra_vqtlan},
    {KEVRA_DEV_ID_VQTLAN_3, kevra_vqtlan},
    {KEVRA_DEV_ID_VQTLAN_4, kevra_vqtlan},
    {KEVRA_DEV_ID_VQTLAN_5, kevra_vqtlan},
    {KEVRA_DEV_ID_VQT2LAN_0, kevra_vqt2lan},
    {KEVRA_DEV_ID_VQT2LAN_1, kevra_vqt2lan},
    {KEVRA_DEV_ID_VQT_KMO_0, kevra_vqt_kmo},
    {KEVRA_DEV_ID_VQT_KMO_1, kevra_vqt_kmo},
    {KEVRA_DEV_ID_VQT_KMO_2, kevra_vqt_kmo},
    {KEVRA_DEV_ID_VQT_KMO_3, kevra_vqt_kmo},
    {KEVRA_DEV_ID_VZ121_0, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_1, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_2, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_3, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_4, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_5, kevra_VZ121},
    {KEVRA_DEV_ID_VZ121_6, kevra_VZ121},
    {KEVRA_DEV_ID_VZ122_0, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_1, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_2, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_3, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_4, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_5, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_6, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_7, kevra_VZ122},
    {KEVRA_DEV_ID_VZ122_8, kevra_VZ122},
    {KEVRA_DEV_ID_VZ123_0, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_1, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_2, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_3, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_4, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_5, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_6, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_7, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_8, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_9, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_10, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_11, kevra_VZ123},
    {KEVRA_DEV_ID_VZ123_12, kevra_VZ123},
    {KEVRA_DEV_ID_VZ124_0, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_1, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_2, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_3, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_4, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_5, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_6, kevra_vz124},
    {KEVRA_DEV_ID_VZ124_7, kevra_vz124},
    {KEVRA_DEV_ID_VZ125_0, kevra_vz125},
    {KEVRA_DEV_ID_VZ125_1, kevra_vz125},
    {KEVRA_DEV_ID_VZ125_2, kevra_vz125},
    {KEVRA_DEV_ID_VZ125_3, kevra_vz125},
    {KEVRA_DEV_ID_VZ126_0, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_1, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_2, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_3, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_4, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_5, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_6, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_7, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_8, kevra_vz126},
    {KEVRA_DEV_ID_VZ126_9, kevra_vz126},
    {KEVRA_DEV_ID_VZ127_0, kevra_vz127},
    {KEVRA_DEV_ID_VZ127_1, kevra_vz127},
    {KEVRA_DEV_ID_VZ127_2, kevra_vz127},
    {KEVRA_DEV_ID_VFADAPT_0, kevra_vfadapt},
    {KEVRA_DEV_ID_VFADAPT_1, kevra_vfadapt},
    {KEVRA_DEV_ID_VFADAPT_VZ124_0, kevra_vfadapt_vz124},
    {KEVRA_DEV_ID_VFADAPT_VZ124_1, kevra_vfadapt_vz124},
}};

// ---- family hooks --------------------------------------------------------------------------------
// One row per family by MAC-type range; a family not yet built has no hook, so its init_params stay the
// generic ones. Tests may swap a row's hook and put it back.
struct kevra_family_hook_row {
    // Ranges depend on the numeric order of kevra_mac_type. Moving or inserting an enumerator can
    // shift a MAC type into another family without any change to the rows.
    kevra_mac_type first;
    // The upper end of the family's range. A new MAC type added after it is outside this row until
    // the bound is moved.
    kevra_mac_type last;
    // May be null for a family without a hook, so it has to be tested before the call. The hook
    // returns nothing and receives only hw, so its effects reach the set-up code through that
    // structure and it has no status to hand back. As a plain function pointer it accepts a free
    // function or a captureless lambda, but nothing that carries its own state.
    void (*hook)(kevra_hw* hw);
};

// Unlike kevra_device_ids this array is writable, and extern makes it one object for the whole
// program. A replaced hook is therefore seen by every later reader of that row, for any
// controller, until the old pointer is put back. The row count is part of the type, so the
// definition must also say 10, and rows it does not initialise have a null hook.
extern std::array<kevra_family_hook_row, 10> kevra_family_hooks;

// ---- identification and set-up ------------------------------------------------------------------
INT32 kevra_set_mac_type(kevra_hw* hw);
// A family row can be matched only once the MAC type is known, so identification has to come
// before the choice of hook.
INT32 kevra_setup_init_funcs(kevra_hw* hw, BOOLEAN init_device);
// This and the three calls after it take nothing but hw, so whatever they work from must already
// be in that structure. Each returns its own status, which lets the caller see which area failed.
INT32 kevra_init_mac_params(kevra_hw* hw);
INT32 kevra_init_nvm_params(kevra_hw* hw);
INT32 kevra_init_phy_params(kevra_hw* hw);
INT32 kevra_init_mbx_params(kevra_hw* hw);

// ---- dispatchers: each calls its slot, or gives a fixed answer when the slot is empty ----------------
INT32 kevra_get_bus_info(kevra_hw* hw);
// With no return value, an empty slot looks the same to the caller as a completed call. The same
// holds for the other void dispatchers below.
void kevra_clear_vfta(kevra_hw* hw);
void kevra_write_vfta(kevra_hw* hw, UINT32 offset, UINT32 value);
// The list is a bare byte pointer and the count travels separately, so nothing ties the two
// together: the caller must make sure the buffer really holds mc_addr_count addresses.
void kevra_update_mc_addr_list(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count);
INT32 kevra_check_for_link(kevra_hw* hw);
// Returns a yes or no, not a status like most of its neighbours, so an empty slot's fixed answer
// reads as an ordinary result and cannot be told from a real one.
BOOLEAN kevra_check_mng_mode(kevra_hw* hw);
INT32 kevra_reset_hw(kevra_hw* hw);
INT32 kevra_init_hw(kevra_hw* hw);
INT32 kevra_setup_link(kevra_hw* hw);
// The return value is taken up by the status, so both results travel through pointers. Check the
// status before using them, since the signature does not promise that they are written when the
// slot is empty.
INT32 kevra_get_speed_and_duplex(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_setup_led(kevra_hw* hw);
INT32 kevra_cleanup_led(kevra_hw* hw);
INT32 kevra_blink_led(kevra_hw* hw);
INT32 kevra_id_led_init(kevra_hw* hw);
INT32 kevra_led_on(kevra_hw* hw);
INT32 kevra_led_off(kevra_hw* hw);
void kevra_config_collision_dist(kevra_hw* hw);
// No length is passed with addr, so its size is fixed by convention; an Ethernet MAC address is
// six bytes.
void kevra_rar_set(kevra_hw* hw, UINT8* addr, UINT32 index);
INT32 kevra_validate_mdi_setting(kevra_hw* hw);
// The caller supplies the buffer and no size goes with it, so it must have room for a whole
// address, six bytes for Ethernet.
void kevra_get_mac_addr(kevra_hw* hw, UINT8* mac_addr);
void kevra_clear_hw_cntrs(kevra_hw* hw);
INT32 kevra_set_obff_timer(kevra_hw* hw, UINT32 itr);
void kevra_power_up_fiber_serdes_link(kevra_hw* hw);
void kevra_shutdown_fiber_serdes_link(kevra_hw* hw);
INT32 kevra_get_thermal_sensor_data(kevra_hw* hw);
INT32 kevra_init_thermal_sensor_thresh(kevra_hw* hw);
// There is no output buffer here, in contrast to kevra_get_mac_addr. The caller gets a status
// only, and an address can be passed on only through hw.
INT32 kevra_read_mac_addr(kevra_hw* hw);

INT32 kevra_check_polarity(kevra_hw* hw);
INT32 kevra_check_reset_block(kevra_hw* hw);
// Acquiring can fail but kevra_release_phy returns nothing, so this status is the one place to
// learn whether the PHY was obtained. Pair a release with a successful acquire, on error paths
// too.
INT32 kevra_acquire_phy(kevra_hw* hw);
INT32 kevra_cfg_on_link_up(kevra_hw* hw);
INT32 kevra_get_cable_length(kevra_hw* hw);
INT32 kevra_get_phy_info(kevra_hw* hw);
INT32 kevra_phy_hw_reset(kevra_hw* hw);
INT32 kevra_phy_commit(kevra_hw* hw);
// Each call moves one 16-bit value although the offset is 32 bits wide. The value comes back
// through data because the return carries the status.
INT32 kevra_read_phy_reg(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_phy_reg(kevra_hw* hw, UINT32 offset, UINT16 data);
// One entry point serves both directions: active selects whether the state is turned on or off. D0
// and D3 have separate slots, so setting one through its dispatcher does not call the other.
INT32 kevra_set_d0_lplu_state(kevra_hw* hw, BOOLEAN active);
INT32 kevra_set_d3_lplu_state(kevra_hw* hw, BOOLEAN active);
void kevra_release_phy(kevra_hw* hw);
void kevra_power_down_phy(kevra_hw* hw);
void kevra_power_up_phy(kevra_hw* hw);

// Checksum handling has entry points of its own, separate from the calls that read and write
// words, so either slot may be empty while the others are filled.
INT32 kevra_validate_nvm_checksum(kevra_hw* hw);
INT32 kevra_update_nvm_checksum(kevra_hw* hw);
void kevra_reload_nvm(kevra_hw* hw);
// The count is in 16-bit words, not bytes: words = 3 needs room for three UINT16 values, or 6
// bytes. Since offset is 16 bits too, a sum stored back in a UINT16 wraps, 0xFFFE + 3 becoming 1,
// so range checks should be done in a wider type.
INT32 kevra_read_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Here data is the source, yet the parameter is not const, so a caller holding constant data needs
// a writable copy or a cast.
INT32 kevra_write_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Handles a single block, hence no count. The image buffer is passed with its size, and the two
// must describe the same memory.
INT32 kevra_get_protected_block_size(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                     UINT32 eeprom_buffer_size);
// The count is a pointer here but a plain value in the read and write calls below, so this call
// can hand back a number which the caller then passes on to them. As a mask, block_type_mask can
// select several types in one call by combining bits.
INT32 kevra_get_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_number,
                                 UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
// The count is taken by value, so the caller cannot learn from it how many blocks were handled;
// only the status comes back.
INT32 kevra_read_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                  UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 kevra_write_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                   UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);

// ---- routines that call the generic form whatever the tables hold ---------------------------------
INT32 kevra_read_pba_num(kevra_hw* hw, UINT32* pba_num);
// Gives the size through a UINT32, the same type kevra_read_pba_string takes for its buffer. A
// caller can ask for the length, allocate that much and pass the figure on without narrowing it.
INT32 kevra_read_pba_length(kevra_hw* hw, UINT32* pba_num_size);
// The buffer is UINT8 and not char, so text routines need a cast. Its size must be that of the
// actual allocation, as the pointer says nothing about it.
INT32 kevra_read_pba_string(kevra_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The signature matches kevra_read_phy_reg, but this routine does not go through a replaceable
// slot, so changing the operation tables does not change which form is called here.
INT32 kevra_read_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16 data);
// Both reg and offset are UINT32, so swapping them compiles without complaint. Only data is 8 bits
// wide, and a larger argument loses its upper bits: 0x123 arrives as 0x23.
INT32 kevra_write_8bit_ctrl_reg(kevra_hw* hw, UINT32 reg, UINT32 offset, UINT8 data);
// The return value is the hash itself, not a status, so there is no separate way to signal
// failure.
UINT32 kevra_hash_mc_addr(kevra_hw* hw, UINT8* mc_addr);
INT32 kevra_disable_pcie_master(kevra_hw* hw);
void kevra_update_adaptive(kevra_hw* hw);
void kevra_reset_adaptive(kevra_hw* hw);
INT32 kevra_force_mac_fc(kevra_hw* hw);
INT32 kevra_check_downshift(kevra_hw* hw);
INT32 kevra_mng_enable_host_if(kevra_hw* hw);
INT32 kevra_mng_write_cmd_header(kevra_hw* hw, kevra_host_mng_command_header* hdr);
// The sum is passed by pointer, so one total can be carried over several writes. A byte wraps at
// 256: 0xF0 + 0x20 leaves 0x10. Start it from a known value before the first write.
INT32 kevra_mng_host_if_write(kevra_hw* hw, UINT8* buffer, UINT16 length, UINT16 offset, UINT8* sum);
// Returns UINT8 where the routines around it return INT32, so the result should not be handled as
// one of their status codes.
UINT8 kevra_enable_tx_pkt_filtering(kevra_hw* hw);
// A length above 65535 does not fit the parameter and is cut down silently: 0x10004 would arrive
// as 4. Check larger sizes before the call.
INT32 kevra_mng_write_dhcp_info(kevra_hw* hw, UINT8* buffer, UINT16 length);
