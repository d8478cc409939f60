// The variable table and the value texts: their counts and the invariants
// the lookup and the presenters rely on.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "telvis/nvar_support.h"
#include "telvis/plat_info_dependencies.h"

namespace {

// Kept by hand: a list that a row of gNvars names must be added here, or
// ListsEndWithTheMarkAndNameTexts fails for that row. The same test walks these lists to check
// their indices and end marks.
constexpr const INT32* kLists[] = {gLd1_Ud0,  gHex0_F,   gEnfPolicy, gAcmMinVersion, gNfcSmbusAdd, gPrivLevel,
                                   gPptr,     gTfAn,     gEd23b,     gTfEd,          gTfCnc,       gBootProfile,
                                   gProcEmu,  gProcMis,  gWpwc,      gLpwc,          gFwu,         gM3Pwr,
                                   gYes0_No1, gYes1_No0, gEd0_Dd1,   gEd1_Dd0,       gTrueFalse0};

// A packed row's member, read by value: gtest would bind it by reference.
template <typename T>
T Value(T member) {
    return member;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 7F may be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

const _NVAR_SUPPORT_ENTRY& Row(std::string_view name) {
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        if (name == row.Name) return row;
    }
    ADD_FAILURE() << "no row " << name;
    // Returns a reference into the table, unlike a copy, so a missing name falls back to the
    // terminator row to keep the reference valid after the failure is recorded.
    return gNvars[NVAR_TABLE_ROWS - 1];
}

std::vector<std::string> ListTexts(const INT32* list) {
    std::vector<std::string> texts;
    // A list holds indices into gStringSupportTable, not texts. The walk stops at the first index
    // above STRING_SUPPORT_LAST, so a list without an end mark would be read past its end.
    for (; *list <= STRING_SUPPORT_LAST; ++list) texts.emplace_back(gStringSupportTable[*list].Text);
    return texts;
}

TEST(NvarTable, TerminatorIsLastAndEmpty) {
    const _NVAR_SUPPORT_ENTRY& end = gNvars[NVAR_TABLE_ROWS - 1];
    EXPECT_STREQ(end.Name, "End_Of_NVAR_List");
    _NVAR_SUPPORT_ENTRY expected{};
    std::strcpy(expected.Name, "End_Of_NVAR_List");
    // Comparing all the bytes against a zeroed row also catches stray data after the name's NUL
    // and a handler or list left set on the terminator.
    EXPECT_EQ(std::memcmp(&end, &expected, sizeof expected), 0);
    // Writing i + 1 on the left leaves out the terminator itself. An earlier row with its name
    // would cut short any walk that stops at that name.
    for (UINT32 i = 0; i + 1 < NVAR_TABLE_ROWS; ++i) {
        EXPECT_STRNE(gNvars[i].Name, "End_Of_NVAR_List") << i;
    }
}

TEST(NvarTable, EveryRowCanBeLookedUpAndRead) {
    // Full and short names share this one set in lower case, so a short name may not equal another
    // row's full name, nor its own row's, even if the case differs.
    std::set<std::string> keys;
    for (UINT32 i = 0; i + 1 < NVAR_TABLE_ROWS; ++i) {
        const _NVAR_SUPPORT_ENTRY& row = gNvars[i];
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Value(row.Found), 0u);
        EXPECT_GT(std::strlen(row.FilePath), 0u);
        // A result below the array size proves that a NUL stands inside the array. With no NUL,
        // strnlen returns the size itself and the check fails.
        EXPECT_LT(strnlen(row.FilePath, NVAR_PATH_SIZE), NVAR_PATH_SIZE);
        EXPECT_LT(strnlen(row.Name, NVAR_NAME_SIZE), NVAR_NAME_SIZE);
        EXPECT_LT(strnlen(row.ShortName, NVAR_NAME_SIZE), NVAR_NAME_SIZE);
        EXPECT_NE(Value(row.Handler), nullptr);
        EXPECT_NE(row.Attributes & NVAR_ATTR_BY_NAME, 0);
        EXPECT_EQ(row.Attributes & NVAR_ATTR_COUNTED, 0);
        EXPECT_EQ(row.Reserved[0] | row.Reserved[1] | row.Reserved[2], 0);
        EXPECT_GT(Value(row.Size), 0u);
        // A rule row needs room for its header in addition to the value, so the limit applies to
        // the sum of both. The other rows are measured by Size alone.
        EXPECT_LE(Value(row.Size) + ((row.Flags & NVAR_FLAG_RULE) != 0 ? NVAR_RULE_HEADER : 0), NVAR_DATA_MAX);
        // The lookup takes the first row a name matches, so no name may stand twice.
        EXPECT_TRUE(keys.insert(Lower(row.Name)).second);
        if (row.ShortName[0] != '\0') {
            EXPECT_TRUE(keys.insert(Lower(row.ShortName)).second);
        }
        // Only the platform bits the table speaks of.
        constexpr UINT64 kKnown = CORP | QDX_VQT_DEP | WQM_1SWS_DEP | WQM_HEDT_DEP | ZKV_DEP;
        // Clearing the known bits must leave nothing, so a row that uses a new platform bit fails
        // here until that bit is added to kKnown.
        EXPECT_EQ(Value(row.RequiredDependencies) & ~kKnown, 0u);
        EXPECT_EQ(Value(row.ExcludedDependencies) & ~kKnown, 0u);
    }
}

TEST(NvarTable, RuleRowsAndTheirRecords) {
    int rule28 = 0;
    int rule33 = 0;
    for (UINT32 i = 0; i + 1 < NVAR_TABLE_ROWS; ++i) {
        const _NVAR_SUPPORT_ENTRY& row = gNvars[i];
        SCOPED_TRACE(row.Name);
        const bool rule = (row.Flags & NVAR_FLAG_RULE) != 0;
        // A rule row is marked in three places: the flag, the file path and the RuleId. These two
        // checks make them agree, so code may test any one of them.
        EXPECT_EQ(rule, std::string_view(row.FilePath) == NVAR_RULE_FILE);
        EXPECT_EQ(rule, Value(row.RuleId) != NVAR_NOT_A_RULE);
        if (Value(row.RuleId) == 28) {
            ++rule28;
            // The ten rows of rule 28 are parts of one four-byte record at offset 336, and the
            // three of rule 33 share the one at 396. They must therefore repeat the same offset
            // and size, or a row would read its bits from the wrong place.
            EXPECT_EQ(Value(row.Offset), 336u);
            EXPECT_EQ(Value(row.Size), 4u);
        }
        if (Value(row.RuleId) == 33) {
            ++rule33;
            EXPECT_EQ(Value(row.Offset), 396u);
            EXPECT_EQ(Value(row.Size), 4u);
        }
    }
    EXPECT_EQ(rule28, 10);
    EXPECT_EQ(rule33, 3);
}

TEST(NvarTable, RowsNeverShown) {
    std::set<std::string> hidden;
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        // The terminator has no operations either, being zeroed apart from its name. The test for
        // a file path keeps it out of the set.
        if (row.Operations == 0 && row.FilePath[0] != '\0') hidden.insert(row.Name);
    }
    EXPECT_EQ(hidden,
              (std::set<std::string>{"RCFG/ZTC", "Redirection", "Disable All Pre-Installed Certificate Hashes"}));
}

TEST(NvarTable, CertificateSlotsHaveFourRowsEach) {
    for (UINT32 slot = 1; slot <= 8; ++slot) {
        // Slots are found by position: slot 1 takes rows 4 to 7 and slot 8 takes rows 32 to 35.
        // Inserting or removing a row ahead of them shifts them all and breaks this test.
        const _NVAR_SUPPORT_ENTRY* rows = &gNvars[4 * slot];
        const std::string base = rows[0].Name;
        SCOPED_TRACE(base);
        EXPECT_EQ(rows[1].Name, base + " Active");
        EXPECT_EQ(rows[2].Name, base + " Friendly Name");
        EXPECT_EQ(rows[3].Name, base + " Stream");
        EXPECT_EQ(Value(rows[0].Handler), RetrieveCertData);
        EXPECT_EQ(Value(rows[1].Handler), ProcessCertActive);
        EXPECT_EQ(Value(rows[2].Handler), ProcessCertFriendlyName);
        EXPECT_EQ(Value(rows[3].Handler), ProcessCertStream);
        EXPECT_EQ(rows[0].Operations, 0x15);
        EXPECT_EQ(Value(rows[1].ValueList), gTfAn);
        for (int i = 0; i < 4; ++i) {
            // The four rows of a slot read the same file with the same size and differ in their
            // handler. The three that follow the first carry no short name, so they can be found
            // only by their full name.
            EXPECT_STREQ(rows[i].FilePath, rows[0].FilePath);
            EXPECT_EQ(Value(rows[i].Size), 99u);
            EXPECT_EQ(Value(rows[i].RequiredDependencies), CORP);
            if (i > 0) {
                EXPECT_EQ(rows[i].Operations, 0x0F);
                EXPECT_EQ(rows[i].ShortName[0], '\0');
            }
        }
        // Only the friendly name is a text.
        EXPECT_EQ(rows[2].Flags, rows[1].Flags | NVAR_FLAG_TEXT);
    }
}

TEST(NvarTable, RowsAsTheFirmwareFilesHoldThem) {
    const _NVAR_SUPPORT_ENTRY& tag = Row("OEM Tag");
    EXPECT_STREQ(tag.ShortName, "OEM_TAG");
    EXPECT_EQ(Value(tag.RuleId), 43u);
    EXPECT_EQ(Value(tag.Offset), 516u);
    EXPECT_EQ(Value(tag.Size), 4u);
    EXPECT_EQ(tag.Flags, 0x49);

    const _NVAR_SUPPORT_ENTRY& password = Row("ZRPkPassword");
    EXPECT_STREQ(password.FilePath, "/home/policy/pwdmgr/segreto");
    EXPECT_EQ(password.Attributes, 0x05);
    EXPECT_EQ(Value(password.Size), 32u);

    const _NVAR_SUPPORT_ENTRY& wlan = Row("WLAN Power Well");
    EXPECT_EQ(Value(wlan.ValueList), gWpwc);
    // The mask 87 keeps bit 7 and bits 0 to 2, so 83 passes unchanged while FF would become 87.
    EXPECT_EQ(wlan.ValueMask, 0x87);
    EXPECT_EQ(Value(wlan.RequiredDependencies), CORP);
    EXPECT_EQ(Value(wlan.ExcludedDependencies), QDX_VQT_DEP | WQM_1SWS_DEP | WQM_HEDT_DEP);

    const _NVAR_SUPPORT_ENTRY& domain = Row("Domain Name");
    // Both names live in one file: the domain starts at byte 64 and its 192 bytes reach up to byte
    // 255.
    EXPECT_STREQ(domain.FilePath, Row("Host Name").FilePath);
    EXPECT_EQ(Value(domain.Offset), 64u);
    EXPECT_EQ(Value(domain.Size), 192u);

    EXPECT_EQ(Value(Row("GPIO").Handler), ProcessGpio);
    EXPECT_EQ(Value(Row("NFC DFU GPIO Select").Handler), ProcessGpioSelect);
    EXPECT_EQ(Value(Row("Orbisk Profile Configuration").ValueList), gBootProfile);
    EXPECT_EQ(Value(Row("Firmware Update OEM ID").Handler), ProcessUuId);
    EXPECT_EQ(Value(Row("Delayed Authentication Mode Configuration").RequiredDependencies), QDX_VQT_DEP);
    EXPECT_EQ(Value(Row("XBN Override Enforcement").RequiredDependencies), ZKV_DEP);
}

// The one-bit decoders hand their bit on as bit 0, which their row's mask
// must keep.
TEST(NvarTable, OneBitRowsMaskBitZero) {
    const std::set<NVAR_HANDLER> oneBit = {Field_SecureBootCommit,
                                           Field_PerformVerifiedBootEnabled,
                                           Field_PerformMeasuredBootEnabled,
                                           Field_ProtectBiosEnvEnabled,
                                           Field_DisableBspInit,
                                           Field_DisableCpuDebug,
                                           Field_ForceBootPolicyEnabled,
                                           Field_ZelmAutoBistEnable,
                                           Field_BiosSecure,
                                           Field_BiosPause,
                                           Field_BiosSetup,
                                           Field_BiosReflash,
                                           Field_Xbn,
                                           Field_MngApps,
                                           Field_Touch,
                                           Field_Nfc,
                                           Field_mDNSProxy,
                                           Field_Tls,
                                           Field_Kvm,
                                           Field_Ipv6,
                                           Field_Wek,
                                           Field_Brx,
                                           Field_MngFull,
                                           Field_Hap,
                                           Field_Zelmjoq};
    int rows = 0;
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        if (!oneBit.contains(Value(row.Handler))) continue;
        ++rows;
        // A decoder that returns 1 for a set bit would be masked to 0 by a row whose mask is 02,
        // so the value would look cleared whatever the firmware holds.
        EXPECT_EQ(row.ValueMask & 0x01, 0x01) << row.Name;
    }
    // Without this count the test would pass even if no row used these handlers. It must be
    // updated when a one-bit row is added or removed.
    EXPECT_EQ(rows, 18);
}

TEST(StringSupportTable, NumbersTextsAndEndMark) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(gStringSupportTable[i].Text, "0" + std::to_string(i));
        EXPECT_EQ(gStringSupportTable[i].Value, i);
    }
    // Rows 10 to 27 are the prefixed numbers 0x00 to 0x11, so the value is the index less 10: row
    // 25 is 0x0F with value 15.
    for (int i = 10; i < 28; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", i - 10);
        EXPECT_STREQ(gStringSupportTable[i].Text, text);
        EXPECT_EQ(gStringSupportTable[i].Value, i - 10);
    }
    EXPECT_STREQ(gStringSupportTable[95].Text, "");
    EXPECT_EQ(gStringSupportTable[95].Value, 0);
    // The last row is left out because it is the one allowed an empty text. Since row 95 is empty,
    // it must be that last row.
    for (UINT32 i = 0; i + 1 < STRING_SUPPORT_ROWS; ++i) {
        EXPECT_NE(gStringSupportTable[i].Text[0], '\0') << i;
    }
}

TEST(StringSupportTable, ListsEndWithTheMarkAndNameTexts) {
    for (const INT32* list : kLists) {
        size_t n = 0;
        // The loop ends only at the mark 95, so a list that lacks it would be read beyond its end.
        // An index in between must name a real text, and a list holding nothing but the mark is
        // refused.
        for (; list[n] != 95; ++n) {
            EXPECT_GE(list[n], 0);
            EXPECT_LE(list[n], STRING_SUPPORT_LAST);
        }
        EXPECT_GT(n, 0u);
    }
    // Every list a row names is one of the lists.
    const std::set<const INT32*> known(std::begin(kLists), std::end(kLists));
    // Rows are matched by the list's address, not its content, so an equal copy of a list would
    // still count as unknown.
    for (const _NVAR_SUPPORT_ENTRY& row : gNvars) {
        if (Value(row.ValueList) != nullptr) {
            EXPECT_TRUE(known.contains(Value(row.ValueList))) << row.Name;
        }
    }
    // This list holds words and plain numbers side by side, four texts for two states. The order
    // matters to these checks, as the texts come out in list order.
    EXPECT_EQ(ListTexts(gEd1_Dd0), (std::vector<std::string>{"Enabled", "Disabled", "00", "01"}));
    EXPECT_EQ(ListTexts(gWpwc),
              (std::vector<std::string>{"Disabled", "Sus Well", "ZELM Well", "SLP_M#||SPDA", "WLAN Sleep via SLP_WLAN#",
                                        "80", "82", "83", "84", "85", "86"}));
    EXPECT_EQ(ListTexts(gBootProfile),
              (std::vector<std::string>{"No_FVME", "Profile-1 VE", "VME", "VM", "FVE", "FVME"}));
    EXPECT_EQ(ListTexts(gProcMis), std::vector<std::string>{"No onboard glue logic"});
    EXPECT_EQ(ListTexts(gHex0_F).back(), "0x0F");
}

TEST(GpioGroups, PinNamesCoverTheBuiltList) {
    UINT32 pins = 0;
    // The pin counts are summed over all the groups, including the last one with its empty name,
    // and the total must fit the rows kept for pin names. Changing a group's count therefore means
    // changing the 157 below as well.
    for (const _GPIO_GROUP_ENTRY& group : gGpioGppStr) pins += group.PinCount;
    EXPECT_EQ(pins, 157u);
    EXPECT_LE(pins, GPIO_NAME_ROWS);
    EXPECT_STREQ(gGpioGppStr[1].Name, "GPP_B");
    EXPECT_STREQ(gGpioGppStr[9].Name, "GPD");
    EXPECT_STREQ(gGpioGppStr[GPIO_GROUP_ROWS - 1].Name, "");
    // Twenty bytes are 160 bits, which is the smallest whole number of bytes with a bit for each
    // of the 157 pins.
    EXPECT_EQ(GpioNvarStructureSize(), 20u);
}

}  // namespace
