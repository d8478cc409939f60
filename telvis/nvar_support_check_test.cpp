// Checking a variable against an expected value, the listing of the
// variables that can be named and the listing of one variable's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/nvar_support.h"
#include "telvis/nvar_support_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using nvar_test::ResetUnits;
using nvar_test::Row;
using nvar_test::Shown;
using telvis_test::Bytes;

constexpr char kHostNameFile[] = "/home/brx/rtfd/host.fqdn";
constexpr char kOemIdFile[] = "/home/rendle/fwuoemid";
constexpr char kXbnFile[] = "/home/policy/skumgr/ftpm_enable";

// Kept with its "%s" as in the error text; Failed57 puts the name in by replacing those two
// characters.
constexpr char kFailed57[] =
    "Failed getting variable \"%s\",\nPlease make sure you are running on appropriate SKU\n\n\n";

std::string Failed57(const std::string& name) {
    std::string text = kFailed57;
    text.replace(text.find("%s"), 2, name);
    return text;
}

// The verbose compare of "No Such": its 57 lines as errors or warnings; the
// zero-length line of 252 is always an error line.
std::string UnknownNameLines(const std::string& kind) {
    // The same block stands on both sides of the 252 lines, because the unknown-name branch prints
    // it once itself and once more through ReportNoData.
    const std::string failed = "\n" + kind + " 57: " + Failed57("No Such");
    return "\nRetrieving Variable \"No Such\" \nInvalid variable name No Such!\n" + failed +
           "\nVariable: \"No Such\" not found\n\nError 252: File size is zero\n" + failed;
}

// ---- the variable listing ---------------------------------------------------------------------

constexpr char kListingHead[] = "\nSupported Variables:\n====================\n\n";
// A second copy of the listing's closing notes, joined into one string. A change to the printed
// notes has to be made here too, or Entries fails for both listings.
constexpr char kListingNotes[] =
    "\n Note: Some of these variables are not supported when running with \n"
    "       1.5MB ZELM FW on the target system.\n"
    "\n Note: The '#' for hash variables should be replaced with an entry index.\n"
    "       The valid range is 0 to 31. Variables \"OEM Default Certificate\",\n"
    "       \"OEMCustomCert1\", \"OEMCustomCert2\", and \"OEMCustomCert3\"\n"
    "       correspond to all three fields for Hash Entries: \"Active\",\n"
    "       \"Friendly Name\", and \"Stream\" for Hash entries 19-22\n";

// Runs the listing without a simulated machine, since it reads only the variable table. The units
// are reset before and after each test so that no setting leaks into the next one.
class NvarListingTest : public testing::Test {
protected:
    NvarListingTest() { ResetUnits(); }
    ~NvarListingTest() override { ResetUnits(); }

    // The entries between the head and the notes, each line " <entry> \n".
    std::vector<std::string> Entries(bool filtered) {
        // Takes the output apart from both ends: the head must open it and the notes must close
        // it, and whatever lies between is read as entries, one a line.
        const std::string printed = Shown([&] { DisplaySupportedNvars(filtered); });
        const std::string head = kListingHead;
        const std::string notes = kListingNotes;
        EXPECT_EQ(printed.substr(0, head.size()), head);
        EXPECT_GE(printed.size(), head.size() + notes.size());
        EXPECT_EQ(printed.substr(printed.size() - notes.size()), notes);
        std::vector<std::string> entries;
        size_t at = head.size();
        const size_t end = printed.size() - notes.size();
        while (at < end) {
            const size_t eol = printed.find('\n', at);
            const std::string line = printed.substr(at, eol - at);
            EXPECT_GE(line.size(), 2u);
            EXPECT_EQ(line.front(), ' ') << line;
            EXPECT_EQ(line.back(), ' ') << line;
            // Drops the blank on each side, so the printed line ` "Rendlet" ` yields the entry
            // `"Rendlet"` with its quotes.
            entries.push_back(line.substr(1, line.size() - 2));
            at = eol + 1;
        }
        return entries;
    }

    static void ExpectSortedIgnoringCase(const std::vector<std::string>& entries) {
        for (size_t i = 1; i < entries.size(); ++i) {
            // Strictly less, so two entries that differ only in case, or not at all, fail as well
            // as two in the wrong order.
            EXPECT_LT(strcasecmp(entries[i - 1].c_str(), entries[i].c_str()), 0)
                << entries[i - 1] << " / " << entries[i];
        }
    }

    ScopedWorkDir work_;
};

TEST_F(NvarListingTest, NamesEveryRowNotHiddenSortedIgnoringCase) {
    const std::string printed = Shown([] { DisplaySupportedNvars(false); });
    // Checked on the raw output, because Entries strips the blanks around an entry and this line
    // shows them in place.
    EXPECT_NE(printed.find(" \"Config Server FQDN\" (same as \"CfgSrvFqdn\") \n"), std::string::npos);

    const std::vector<std::string> entries = Entries(false);
    // 103 variables, 12 of them hidden.
    EXPECT_EQ(entries.size(), 91u);
    ExpectSortedIgnoringCase(entries);
    // Compares whole entries. "LAN Power Well" therefore has to appear without a "same as" part,
    // and "Host Name" has to appear with it.
    const auto has = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    EXPECT_TRUE(has("\"Host Name\" (same as \"HostName\")"));
    EXPECT_TRUE(has("\"OEM Default Certificate Friendly Name\""));
    EXPECT_TRUE(has("\"LAN Power Well\""));
    EXPECT_TRUE(has("\"System Integrator ID used by Corva(R) Services\" (same as \"SystemIntegratorID\")"));
    for (const char* hidden :
         {"Corva(R) Tiravel", "NFC Reset GPIO Select", "NFC IRQ GPIO Select", "NFC DFU GPIO Select", "MCTP EC Address",
          "PETS over PLDM", "Error Enforcement Policy", "Measured Boot Enabled", "Verified Boot Enabled",
          "Force Orbisk ACM Enabled", "Protect BIOS Environment Enabled", "ZELMManufacturingModeDone"}) {
        // The quotes on both sides keep a longer name that merely contains a hidden one from
        // counting as a hit. The search runs over all the output, so a hidden name shown as a
        // short name would be caught too.
        EXPECT_EQ(printed.find(std::string("\"") + hidden + "\""), std::string::npos) << hidden;
    }
    // A byte-wise sort would put the lower-case "eDP" after every capital.
    const auto at = [&](const std::string& prefix) {
        // Matches by prefix, so the checks below need not spell out the short names. The closing
        // quote in the prefix keeps it to the full name.
        return std::find_if(entries.begin(), entries.end(),
                            [&](const std::string& e) { return e.starts_with(prefix); });
    };
    // Without case, "edp" comes before "embedded" because 'd' sorts before 'm', and "domain" comes
    // before both.
    EXPECT_LT(at("\"eDP Port Configuration\""), at("\"Embedded Host Based Configuration Enabled\""));
    EXPECT_LT(at("\"Domain Name\""), at("\"eDP Port Configuration\""));
}

TEST_F(NvarListingTest, TheFilteredListingHoldsTheFlaggedRowsOnly) {
    // Each entry is given as printed, short name included, so a renamed alias fails here just like
    // a row that gained or lost its flag.
    const std::set<std::string> expected = {
        "\"ZRPkPassword\"",
        "\"OEMSkuRule\"",
        "\"FeatureShipState\"",
        "\"Config Server FQDN\" (same as \"CfgSrvFqdn\")",
        "\"OEM Customizable Certificate 1\" (same as \"OEMCustomCert1\")",
        "\"OEM Customizable Certificate 2\" (same as \"OEMCustomCert2\")",
        "\"OEM Customizable Certificate 3\" (same as \"OEMCustomCert3\")",
        "\"RCFG/ZTC\" (same as \"Rcfg\")",
        "\"Redirection\"",
        "\"Opt-in Policy\" (same as \"OptInPolicy\")",
        "\"Host Name\" (same as \"HostName\")",
        "\"Domain Name\" (same as \"DomainName\")",
        "\"Config Server IPv6/IPv4 Address\" (same as \"CfgSrvAdr\")",
        "\"Config Server IPv6/IPv4 Port\" (same as \"CfgSrvPort\")",
        "\"Disable All Pre-Installed Certificate Hashes\" (same as \"DisCertHash\")",
        "\"Redirection Privacy / Security Level\" (same as \"Privacy/SecurityLevel\")",
        "\"Corva(R) BRX Idle Timeout\" (same as \"IdleTO\")",
        "\"Firmware KVM Screen Blanking\" (same as \"ScreenBlankingEn\")",
        "\"Corva(R) BRX Watchdog Automatic Reset Enabled\" (same as \"BrxWdAutoReset\")",
        "\"WLAN Power Well\" (same as \"SetWLANPowerWell\")",
        "\"OEM Tag\" (same as \"OEM_TAG\")",
        "\"Corva(R) XBN Supported\" (same as \"XBNEnable\")",
        "\"XBN Override Enforcement\" (same as \"XBNOvrEnforcement\")",
        "\"Rendlet\"",
        "\"NFC SMBus Address\" (same as \"NfcSmbusAddr\")",
        "\"GPIO\" (same as \"GpioNvar\")",
        "\"ODM ID used by Corva(R) Services\" (same as \"ODM_ID\")",
        "\"System Integrator ID used by Corva(R) Services\" (same as \"SystemIntegratorID\")",
        "\"Reserved ID used by Corva(R) Services\" (same as \"ReservedID\")",
        "\"PKI Domain Name Suffix\" (same as \"PkiDns\")",
        "\"Embedded Host Based Configuration Enabled\" (same as \"EhbcState\")",
        "\"eDP Port Configuration\" (same as \"EDP_PORT_CFG\")",
        "\"LSPCON Port Configuration\" (same as \"LSPCON_PORT\")",
        "\"Delayed Authentication Mode Configuration\" (same as \"Dam\")",
    };
    const std::vector<std::string> entries = Entries(true);
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
    // The set above swallows duplicates; comparing the counts catches a row that is listed twice.
    EXPECT_EQ(entries.size(), expected.size());
    ExpectSortedIgnoringCase(entries);
}

// ---- compare on a simulated machine -----------------------------------------------------------

class NvarCompareTest : public nvar_test::KernelClientTest {
protected:
    // Gives the simulated machine known values for the variables the tests compare: the record
    // holds the four bytes read back as "OEM Tag", and the three files hold the host name, the XBN
    // byte and the OEM ID. The host name is padded with zeros to 256 bytes, so a text compare has
    // to stop at the terminator and not at the length of the reply.
    NvarCompareTest() {
        kernel_->AddRuleRecord(43, 516, Bytes{0xDE, 0xAD, 0xBE, 0xEF});
        Bytes hostNames(256, 0);
        std::memcpy(hostNames.data(), "host1", 5);
        kernel_->GetInfo().files[kHostNameFile] = hostNames;
        kernel_->GetInfo().files[kXbnFile] = Bytes{0x01};
        Bytes oemId(16);
        // Sixteen different bytes, 0x10 to 0x1F, so that any swapped position shows up in the GUID
        // text.
        for (size_t i = 0; i < oemId.size(); ++i) oemId[i] = static_cast<uint8_t>(0x10 + i);
        kernel_->GetInfo().files[kOemIdFile] = oemId;
    }
    // Runs after each test, so a compare that leaves a descriptor open fails even where its status
    // and output are right.
    ~NvarCompareTest() override { EXPECT_EQ(device_->OpenDescriptors(), 0u); }

    // Keeps both forms of the output: the tests compare wording on `printed` and look for colours
    // in `raw`.
    struct Outcome {
        UINT32 status;
        std::string printed;  // without the colours
        std::string raw;
    };
    Outcome Check(const char* name, const void* expected, UINT32 length, bool asText, bool asWarning = false) {
        Outcome outcome{};
        outcome.raw =
            telvis_test::Printed([&] { outcome.status = CompareNvarValue(name, expected, length, asText, asWarning); });
        outcome.printed = StripEscapes(outcome.raw);
        return outcome;
    }
    // The length leaves out the terminator, as the text compare expects a count of characters.
    Outcome CheckText(const char* name, const char* text, bool asWarning = false) {
        return Check(name, text, static_cast<UINT32>(std::strlen(text)), true, asWarning);
    }
};

TEST_F(NvarCompareTest, AMalformedGuidTextGetsTheFormatHint) {
    const Outcome outcome = CheckText("Firmware Update OEM ID", "1234");
    // A text that cannot be parsed is reported as a mismatch and has no status of its own. The
    // hint on the expected format appears although verbose output is off.
    EXPECT_EQ(outcome.status, 344u);
    EXPECT_EQ(outcome.printed,
              "Invalid string format \"1234\"\nExpected format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n"
              "\nError 344: Checking variable \"Firmware Update OEM ID\" failed.\n");
}

TEST_F(NvarCompareTest, MatchesAsBytesAndAsText) {
    // The "passed" lines are verbose output, so without this the expected text below would be
    // empty.
    SetVerbose(1);
    const Bytes tag = {0xDE, 0xAD, 0xBE, 0xEF};
    // The name is found by its short form and without regard to case. The opening and closing
    // lines repeat it as the caller typed it, while the "Variable:" line shows the name from the
    // table.
    Outcome outcome = Check("oem_tag", tag.data(), 4, false);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.printed,
              "\nRetrieving Variable \"oem_tag\" \n\nVariable: \"OEM Tag\"\nData match!\n"
              "Checking variable \"oem_tag\" passed\n\n");

    struct Case {
        const char* name;
        const char* text;
    };
    // The host name matches whatever its case, and the XBN byte 0x01 matches both as its word and
    // as hex digits. In the GUID the first three groups are read in little-endian order, so the
    // bytes 10 11 12 13 appear as 13121110, then 14 15 as 1514 and 16 17 as 1716; the other eight
    // bytes stay in stored order.
    for (const Case& c : {Case{"Host Name", "HOST1"}, Case{"XBNEnable", "enabled"}, Case{"XBNEnable", "01"},
                          Case{"Firmware Update OEM ID", "13121110-1514-1716-1819-1a1b1c1d1e1f"}}) {
        outcome = CheckText(c.name, c.text);
        EXPECT_EQ(outcome.status, 0u) << c.name << " " << c.text << outcome.printed;
        // Only the ending is compared, since the lines before it differ from one kind of variable
        // to the next.
        EXPECT_TRUE(outcome.printed.ends_with("Checking variable \"" + std::string(c.name) + "\" passed\n\n"))
            << outcome.printed;
    }

    // A text is its first `expectedLength` characters: nothing is read past them.
    const std::vector<char> unterminated = {'h', 'o', 's', 't', '1'};
    EXPECT_EQ(Check("Host Name", unterminated.data(), 5, true).status, 0u);
    EXPECT_EQ(Check("Host Name", "host1-and-more", 5, true).status, 0u);
    // Four characters make the expected text "host", which is only the start of the stored
    // "host1": a prefix is no match.
    EXPECT_EQ(Check("Host Name", "host1", 4, true).status, NVAR_STATUS_MISMATCH);

    // Quiet unless verbose.
    SetVerbose(0);
    outcome = Check("OEM Tag", tag.data(), 4, false);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.printed, "");
}

TEST_F(NvarCompareTest, AMismatchIs344) {
    // Differs from the stored record in its last byte only, EE for EF, so a compare that stopped
    // early would miss it.
    const Bytes other = {0xDE, 0xAD, 0xBE, 0xEE};
    Outcome outcome = Check("OEM Tag", other.data(), 4, false);
    EXPECT_EQ(outcome.status, 344u);
    // Both values are printed without verbose output, so the user can see the difference in a
    // quiet run as well.
    EXPECT_EQ(outcome.printed,
              "\nVariable: \"OEM Tag\"\nData Mismatch!\n\nExpecting:DE AD BE EE \n\nFW Returned:DE AD BE EF \n"
              "\nError 344: Checking variable \"OEM Tag\" failed.\n");
    // Red is the colour of error output; the warning test looks for yellow in the same place.
    EXPECT_NE(outcome.raw.find("\x1b[31m\nError 344: "), std::string::npos);

    // The three given bytes equal the start of the record, yet the length alone makes this a
    // mismatch, with its own message.
    outcome = Check("OEM Tag", other.data(), 3, false);
    EXPECT_EQ(outcome.status, 344u);
    EXPECT_TRUE(outcome.printed.starts_with("\nVariable: \"OEM Tag\"\nData Size Mismatch!\n")) << outcome.printed;

    outcome = CheckText("XBNEnable", "Disabled");
    EXPECT_EQ(outcome.status, 344u);
    // The expected side shows the caller's text, while the firmware's side shows the stored byte
    // as word and hex digits, "Enabled / 01".
    EXPECT_EQ(outcome.printed,
              "\nVariable: \"Corva(R) XBN Supported\"\nData Mismatch!\n\nExpecting: \"Disabled\"\n\nFW Returned:"
              "Enabled / 01\n\nError 344: Checking variable \"XBNEnable\" failed.\n");
}

TEST_F(NvarCompareTest, AsWarningTheFailuresAreWarnings) {
    const Bytes other = {0x00};
    // One byte against a record of four, so the data cannot match. The status stays 344:
    // `asWarning` changes how the failure is reported and not what is returned.
    Outcome outcome = Check("OEM Tag", other.data(), 1, false, true);
    EXPECT_EQ(outcome.status, 344u);
    EXPECT_TRUE(outcome.printed.ends_with("\nWarning 344: Checking variable \"OEM Tag\" failed.\n")) << outcome.printed;
    EXPECT_FALSE(telvis_test::HasErrorLine(outcome.printed, 344));
    EXPECT_NE(outcome.raw.find("\x1b[33m\nWarning 344: "), std::string::npos);
    // The newline that closes a mismatch is written separately and has to follow the same choice,
    // so it is expected in yellow too.
    EXPECT_NE(outcome.raw.find("\x1b[33m\n\x1b[0m"), std::string::npos);
    // A warning is no error for the error log.
    EXPECT_EQ(GetLastKnownError(), nullptr);

    // The unknown name prints most of its lines only in verbose mode, and this case checks all of
    // them in the warning form.
    SetVerbose(1);
    outcome = CheckText("No Such", "x", true);
    EXPECT_EQ(outcome.status, 57u);
    EXPECT_EQ(outcome.printed, UnknownNameLines("Warning"));
    EXPECT_EQ(GetLastKnownError(), nullptr);
}

TEST_F(NvarCompareTest, AnUnknownNameIs57) {
    SetVerbose(1);
    // An open variable file is put in place first, because the compare has to let go of it when
    // the name is unknown. The handle is expected to be null afterwards.
    gVarFileHandle = std::fopen("values.txt", "w");
    ASSERT_NE(gVarFileHandle, nullptr);
    const Outcome outcome = CheckText("No Such", "x");
    EXPECT_EQ(outcome.status, 57u);
    EXPECT_EQ(outcome.printed, UnknownNameLines("Error"));
    EXPECT_EQ(gVarFileHandle, nullptr);
    // The name is looked up before anything is sent, so a wrong one costs no request to the
    // firmware.
    EXPECT_TRUE(kernel_->Requests().empty());
}

TEST_F(NvarCompareTest, NoDataOrAFailedReadIs57) {
    SetVerbose(1);
    // The ending shared by both causes below. What tells them apart is the "not found" line, which
    // is printed only if no data came.
    const std::string noData = "\nError 252: File size is zero\n\nError 57: " + Failed57("Host Name");
    // No such file: the firmware's refusal carries no data.
    kernel_->GetInfo().files.erase(kHostNameFile);
    Outcome outcome = CheckText("Host Name", "host1");
    EXPECT_EQ(outcome.status, 57u);
    EXPECT_EQ(outcome.printed, "\nRetrieving Variable \"Host Name\" \n\nVariable: \"Host Name\" not found\n" + noData);

    // Data with a failed result.
    kernel_->GetInfo().files[kHostNameFile] = Bytes(256, 0x41);
    // The reply still carries its 256 bytes but reports a failed result, which separates the check
    // on the status from the check on the length.
    kernel_->InjectFault(0x0A, 0x02, {.result = 5});
    outcome = CheckText("Host Name", "host1");
    EXPECT_EQ(outcome.status, 57u);
    EXPECT_EQ(outcome.printed, "\nRetrieving Variable \"Host Name\" \n" + noData);

    // Quiet: only the 57 line is left.
    SetVerbose(0);
    // The injected fault has to be still in force here. Without it the 256 'A' bytes would be
    // compared with "host1" and give 344 instead of 57.
    outcome = CheckText("Host Name", "host1");
    EXPECT_EQ(outcome.status, 57u);
    EXPECT_EQ(outcome.printed, "\nError 57: " + Failed57("Host Name"));
}

TEST_F(NvarCompareTest, UnusableArguments) {
    // 3 is STATUS_NULL_ARGUMENT. Both calls return before the first line is printed or the table
    // is searched, which is why no request may have been recorded.
    EXPECT_EQ(CompareNvarValue(nullptr, "x", 1, true, false), 3u);
    EXPECT_EQ(CompareNvarValue("Host Name", nullptr, 1, true, false), 3u);
    EXPECT_TRUE(kernel_->Requests().empty());
}

// ---- the value-text listing -------------------------------------------------------------------

class NvarValueTextsTest : public testing::Test {
protected:
    // The listing hands its block over to the caller, who has to release it with free; this lets a
    // unique_ptr do so.
    struct FreeBlock {
        void operator()(char* block) const { std::free(block); }
    };
    // Owns the block as well as copies of the texts, so a test can look at the slots while the
    // memory is still released at its end.
    struct Listing {
        UINT32 status;
        std::unique_ptr<char, FreeBlock> block;
        UINT32 count;
        std::string first;
        std::vector<std::string> slots;  // the first `count`
    };

    // The listing in slots of `slotSize`; the first-text output has guard bytes after it.
    static Listing List(const char* name, UINT32 slotSize) {
        const _NVAR_SUPPORT_ENTRY row = Row(name);
        char* block = nullptr;
        // A value no listing can return, so a count that was left unset stands out.
        UINT32 count = 0xDEAD;
        // The output gets exactly `slotSize` bytes, and the eight '#' behind them show a write
        // that goes too far.
        std::vector<char> first(slotSize + 8, '#');
        Listing listing{};
        listing.status = RetrieveStringListForNvar(&row, &block, &count, slotSize, first.data());
        // Taken over before the status is looked at. After a failure the pointer is still null,
        // and then there is nothing to free.
        listing.block.reset(block);
        listing.count = count;
        EXPECT_EQ(std::string(first.begin() + slotSize, first.end()), std::string(8, '#')) << name;
        if (listing.status != 0) return listing;
        listing.first = first.data();
        // Each text is read as a string from the start of its slot, so a slot without a terminator
        // would run into the next one and fail the comparison.
        for (UINT32 i = 0; i < count; ++i) listing.slots.emplace_back(block + static_cast<size_t>(i) * slotSize);
        // The slots past the texts are empty.
        for (UINT32 i = count; i < 95; ++i) EXPECT_EQ(block[static_cast<size_t>(i) * slotSize], '\0') << name << i;
        return listing;
    }
};

TEST_F(NvarValueTextsTest, EachKindOfVariable) {
    const std::string hashExample =
        "5A 3C 91 E7 0D 42 B8 66 1F 9E 27 C4 73 08 AD 5B E2 39 84 6F D1 0A 57 BC 92 4E 13 F8 6D 25 C0 7B";
    struct Case {
        const char* name;
        std::vector<std::string> slots;
        std::string first;
    };
    // The first three rows have value texts, and their first text equals slot 0. The others have
    // none and cover the branches of the format hint in turn: text, hashed, the two variables
    // picked by name, and the plain hex default. For these the single slot and the first text
    // differ.
    const Case cases[] = {
        {"Corva(R) XBN Supported", {"Enabled", "Disabled", "00", "01"}, "Enabled"},
        {"WLAN Power Well",
         {"Disabled", "Sus Well", "ZELM Well", "SLP_M#||SPDA", "WLAN Sleep via SLP_WLAN#", "80", "82", "83", "84", "85",
          "86"},
         "Disabled"},
        {"PROC_MISSING", {"No onboard glue logic"}, "No onboard glue logic"},
        {"Host Name", {"String"}, "Any"},
        {"ZRPkPassword", {"32 hex pairs with space between pairs"}, hashExample},
        {"ODM_ID", {"32 hex pairs with space between pairs"}, hashExample},
        {"GPIO", {"Hex"}, hashExample},
        {"Firmware Update OEM ID", {"Hex"}, "00000000-0000-0000-0000-000000000000"},
        {"OEM Tag", {"Hex"}, "0x0"},
    };
    for (const Case& c : cases) {
        // 128 leaves room for the longest text here, the hash example: 32 pairs and 31 blanks make
        // 95 characters plus the terminator.
        const Listing listing = List(c.name, 128);
        ASSERT_EQ(listing.status, 0u) << c.name;
        EXPECT_EQ(listing.count, c.slots.size()) << c.name;
        EXPECT_EQ(listing.slots, c.slots) << c.name;
        EXPECT_EQ(listing.first, c.first) << c.name;
    }
}

TEST_F(NvarValueTextsTest, ASmallSlotCutsTheTexts) {
    Listing listing = List("Corva(R) XBN Supported", 4);
    ASSERT_EQ(listing.status, 0u);
    // A slot of 4 holds three characters and the terminator, so the words are cut and "00" and
    // "01" fit whole. The count does not shrink with the slots.
    EXPECT_EQ(listing.slots, (std::vector<std::string>{"Ena", "Dis", "00", "01"}));
    EXPECT_EQ(listing.first, "Ena");

    listing = List("ZRPkPassword", 8);
    ASSERT_EQ(listing.status, 0u);
    // Seven characters fit, and the seventh is the blank after "hex". The first text is cut at the
    // same length although it comes from the example and not from a slot.
    EXPECT_EQ(listing.slots, (std::vector<std::string>{"32 hex "}));
    EXPECT_EQ(listing.first, "5A 3C 9");
}

TEST_F(NvarValueTextsTest, UnusableArguments) {
    const _NVAR_SUPPORT_ENTRY row = Row("Corva(R) XBN Supported");
    // The outputs start with recognisable values, so the checks at the end can tell that a refused
    // call wrote to none of them.
    char* block = nullptr;
    UINT32 count = 7;
    char first[16] = "kept";
    // A slot size of zero is refused like a null pointer and with the same status, since it leaves
    // no room even for a terminator.
    EXPECT_EQ(RetrieveStringListForNvar(&row, &block, &count, 0, first), 3u);
    EXPECT_EQ(RetrieveStringListForNvar(nullptr, &block, &count, 16, first), 3u);
    EXPECT_EQ(RetrieveStringListForNvar(&row, nullptr, &count, 16, first), 3u);
    EXPECT_EQ(RetrieveStringListForNvar(&row, &block, nullptr, 16, first), 3u);
    EXPECT_EQ(RetrieveStringListForNvar(&row, &block, &count, 16, nullptr), 3u);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 7u);
    EXPECT_STREQ(first, "kept");
}

}  // namespace
