/*
 * Pins down the tool's status tables, the lookups over them, the printed form of an error and the
 * way the process ends. The table tests read ErrorMap and ErrorMessageMap directly, then check
 * that both lookups agree with the rows, including codes and statuses that no row has. The display
 * tests need a fresh simulated machine, a working directory of their own and cleared display
 * state, because printing an error also writes error.log and is remembered. The exit tests run
 * progExit in a child process, since it never returns.
 */
#include "rendlet/common.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/display.h"
#include "common/test_workdir.h"
#include "simulator/sim_machine.h"

namespace {

TEST(ErrorTables, HaveTheirRowCountsAndOrder) {
    EXPECT_EQ(ErrorMap.size(), 61u);
    EXPECT_EQ(ErrorMessageMap.size(), 112u);
    EXPECT_EQ(ErrorMap.front().fwStatus, 0);
    EXPECT_EQ(ErrorMap.front().fwuError, 0);
    EXPECT_EQ(ErrorMap.back().fwStatus, 767);
    EXPECT_EQ(ErrorMap.back().fwuError, 8834);
    // 572 appears twice; only the first row can ever answer.
    EXPECT_EQ(ErrorMap[26].fwStatus, 572);
    EXPECT_EQ(ErrorMap[26].fwuError, 8758);
    EXPECT_EQ(ErrorMap[47].fwStatus, 572);
    EXPECT_EQ(ErrorMap[47].fwuError, 8815);
    EXPECT_EQ(ErrorMessageMap.front().code, 8193);
    EXPECT_EQ(ErrorMessageMap.back().code, 8834);
}

TEST(ErrorTables, EveryMessageShowsItsCodeButTheLostConnection) {
    std::set<int32_t> codes;
    for (const _FWU_ERROR_MESSAGE_ROW& row : ErrorMessageMap) {
        SCOPED_TRACE(row.code);
        // insert().second is false when the code is already in the set. The filled set is used
        // again below to look up the codes of the firmware map.
        EXPECT_TRUE(codes.insert(row.code).second) << "duplicate code";
        const std::string_view message = row.message;
        if (row.code == 8742) {
            EXPECT_EQ(message, "Vobi connection lost during FW Update process.\n");
        } else {
            EXPECT_TRUE(message.starts_with("\nError %d: ")) << message;
            EXPECT_EQ(message.find('%', 1), message.find("%d")) << "one argument only";
        }
    }
    // Every code the firmware map gives has a text of its own.
    for (const _FWU_ERROR_MAP_ROW& row : ErrorMap) {
        // Code 0 is success and has no message row; looking it up gives the unknown-code text.
        if (row.fwuError != 0) {
            EXPECT_TRUE(codes.count(row.fwuError)) << row.fwuError;
        }
    }
}

TEST(FromQarToFwuErrorCode, MapsByTheFirstMatchingRow) {
    struct Case {
        int32_t status;
        uint32_t code;
    };
    // 572 must give 8758 from its first row, not 8815. 561 and 562 share one code. 12345 and -1
    // are in no row and fall back to 8834, the code that 767 has by a row of its own.
    constexpr std::array<Case, 12> cases = {{
        {0, 0},
        {5, 8746},
        {149, 8708},
        {531, 8724},
        {530, 8784},
        {572, 8758},
        {561, 8767},
        {562, 8767},
        {584, 8827},
        {767, 8834},
        {12345, 8834},
        {-1, 8834},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(FromQarToFwuErrorCode(c.status), c.code) << c.status;
    }
    // Each row answers unless an earlier row has the same status.
    std::set<int32_t> seen;
    for (const _FWU_ERROR_MAP_ROW& row : ErrorMap) {
        // Only the first row of a status passes, so row 47, the second 572, is left out of the
        // comparison.
        if (seen.insert(row.fwStatus).second) {
            EXPECT_EQ(FromQarToFwuErrorCode(row.fwStatus), static_cast<uint32_t>(row.fwuError)) << row.fwStatus;
        }
    }
}

// Texts are compared byte for byte, with their spelling, double spaces and line ends, so any edit
// to a message in the table has to be made here too. 8706, for one, ends without a newline.
TEST(FromFwuErrorCodeToErrorMsg, KeepsTheTextsAsTheyStand) {
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8771), "\nError %d: Invalid File. \n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8815), "\nError %d: Dwongrade is not allowed, VCN restriction. \n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8805),
                 "\nError %d: FW downgrade is not allowed due to SVN restrication. \n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8819), "\nError %d: Rejested by update policy. \n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8706),
                 "\nError %d: Firmware update not initiated due to integrity failure or invalid FW image");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(8756),
                 "\nError %d: Firmware update failed due to an internal error\nFirmware failed  on image "
                 "version history check.\n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(9999), "\nError %d: Unknown error code. \n");
    EXPECT_STREQ(FromFwuErrorCodeToErrorMsg(0), "\nError %d: Unknown error code. \n");
}

class DisplayErrorTest : public testing::Test {
protected:
    void SetUp() override { display_testing::ResetState(); }
    void TearDown() override { display_testing::ResetState(); }

    static std::string Shown(uint32_t code) {
        testing::internal::CaptureStdout();
        DisplayTextForReturnErrorCode(code);
        return testing::internal::GetCapturedStdout();
    }

    sim::Machine& m_ = sim::Reset();
    ScopedWorkDir work_;
};

TEST_F(DisplayErrorTest, PrintsTheMessageWithItsCodeAsAnError) {
    // The colour sequences wrap the console output only; the remembered error is the plain text.
    EXPECT_EQ(Shown(8771), "\x1b[31m\nError 8771: Invalid File. \n\x1b[0m");
    EXPECT_STREQ(GetLastKnownError(), "\nError 8771: Invalid File. \n");
    EXPECT_TRUE(std::filesystem::exists(work_.Path() / "error.log"));
}

TEST_F(DisplayErrorTest, UnknownCodesAndTheCodelessMessage) {
    EXPECT_EQ(Shown(9999), "\x1b[31m\nError 9999: Unknown error code. \n\x1b[0m");
    // This message has no %d, so the code handed to the formatter goes unused.
    EXPECT_EQ(Shown(8742), "\x1b[31mVobi connection lost during FW Update process.\n\x1b[0m");
}

// The exit code and g_fwuError as the process ends.
void ReportAtExit() {
    // Written to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
    std::fprintf(stderr, "g_fwuError=%u\n", g_fwuError);
}

// Runs in the death test's child, so the changed g_fwuError does not reach the other tests. The
// handler has to be registered first, as progExit does not come back.
void ExitWith(uint32_t earlier, uint32_t code) {
    std::atexit(ReportAtExit);
    g_fwuError = earlier;
    progExit(code);
}

TEST(ProgExit, KeepsTheFirstErrorAndEndsWithItsStatus) {
    struct Case {
        uint32_t earlier;
        uint32_t code;
        int status;
        const char* kept;
    };
    // An earlier error decides the status even when progExit gets 0: 8771 then 0 ends with 1. 246
    // shows that the status is not simply 0 or 1.
    constexpr std::array<Case, 6> cases = {{
        {0, 0, 0, "g_fwuError=0\n"},
        {0, 8714, 1, "g_fwuError=8714\n"},
        {8771, 0, 1, "g_fwuError=8771\n"},
        {8771, 8714, 1, "g_fwuError=8771\n"},
        {0, 8834, 1, "g_fwuError=8834\n"},
        {0, 246, 2, "g_fwuError=246\n"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.earlier << " then " << c.code);
        // The newline in the expected text marks the end of the number, so a longer code with the
        // same first digits does not match.
        EXPECT_EXIT(ExitWith(c.earlier, c.code), testing::ExitedWithCode(c.status), c.kept);
    }
}

}  // namespace
