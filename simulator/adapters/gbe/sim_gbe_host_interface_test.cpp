// The gigabit controller's "host_interface" part driven by hand: the RAM
// window and cookie, commands answered by the scripted firmware, the
// firmware reset and image load, and the manageability bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_host_interface.h"
#include "simulator/adapters/gbe/sim_gbe_test_support.h"
#include "simulator/sim_machine.h"

namespace {

using sim::description::json;
using sim::gbe::Controller;
using sim::gbe::HostInterfacePart;

// The addresses and bits are spelled out here instead of taken from the header, so a changed
// header constant makes these tests fail.
constexpr uint64_t kRam = 0x8800;
constexpr uint64_t kCookie = 0x8EF0;
constexpr uint64_t kControl = 0x8F00;
constexpr uint64_t kPageSelect = 0x8F40;
constexpr uint64_t kResetStatus = 0x1500;
constexpr uint64_t kFwsm = 0x5B54;
constexpr uint64_t kPowerState = 0x5B30;
constexpr uint64_t kManc = 0x5820;
// Control: bit 0 enabled, 1 pending, 2 status valid, 6-7 reset request, 9 memory base.
constexpr uint32_t kEnabledAndBase = 0x201;
constexpr uint32_t kPending = 0x2;
constexpr uint32_t kStatusValid = 0x4;
constexpr uint32_t kResetBits = 0xC0;
constexpr uint32_t kResetDone = 0x40000;
// FWSM mode 4 (bits 1-3) with bit 15.
constexpr uint32_t kLoadReady = 0x8008;

class GbeHostInterfaceTest : public sim_gbe_test::GbeFixture {
protected:
    // A "gbe" on 0000:03:00.0 with the part loaded from `options`.
    Controller& Bind(const std::string& options = "{}") {
        // The loops bind once per case and then expect exactly one event, so they rely on every
        // call starting with an empty record. The part is loaded after this because the loader
        // reads the current machine's clock.
        BindGbe(json::object());
        // The loader returns the base type; the cast gives access to PageWords, which only the
        // derived part has.
        part_ = std::dynamic_pointer_cast<HostInterfacePart>(sim::gbe::LoadHostInterface(json::parse(options), "t"));
        controller_->AddPart(part_);
        return *controller_;
    }
    uint32_t Read(uint64_t reg) { return Read32(reg); }
    void Write(uint64_t reg, uint32_t value) { Write32(reg, value); }
    std::vector<sim::Event> Events(const char* kind) { return machine_->GetRecord().OfKind(kind); }

    std::shared_ptr<HostInterfacePart> part_;
};

TEST_F(GbeHostInterfaceTest, RamTakesEveryWidthAndHoldsTheCookie) {
    Controller& gbe = Bind(R"({"ram": "11 22 33 44 55"})");
    EXPECT_EQ(Read(kRam), 0x44332211u);
    EXPECT_EQ(Read(kRam + 4), 0x55u);
    // Offsets 5 and 7 are bytes 1 and 3 of the second dword, so 0x00000055 becomes 0xCD00AB55.
    gbe.Write(kRam + 5, 1, 0xAB);
    gbe.Write(kRam + 7, 1, 0xCD);
    EXPECT_EQ(gbe.Read(kRam + 5, 1), 0xABu) << "byte-wide, as the flex window reaches it";
    EXPECT_EQ(Read(kRam + 4), 0xCD00AB55u) << "a byte write keeps its neighbours";
    gbe.Write(kRam + 0x6FC, 4, 0xDEADBEEF);
    // An eight-byte read from 0x6F8 spans two dwords. The last one, at 0x6FC, ends exactly at 1792
    // bytes and supplies the high half.
    EXPECT_EQ(gbe.Read(kRam + 0x6F8, 8), 0xDEADBEEF00000000u) << "the last dword of the window";
    Write(0x9000, 0x1234);
    EXPECT_EQ(Read(0x9000), 0x1234u) << "past the window: a plain register";

    const struct {
        const char* cookie;
        uint32_t words[4];
    } cases[] = {
        // 'Q' 'B' 'R' 'X'; status 1, VLAN 0x0102; sum 0x141, so the checksum 0xBF.
        {R"({"status": 1, "vlan_id": "0x0102"})", {0x58524251, 0x01020001, 0, 0xBF000000}},
        {R"({"signature": "ABCD", "checksum": 7})", {0x44434241, 0, 0, 0x07000000}},
        {R"("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}},
    };
    // The single RAM byte leaves the window far shorter than the cookie's offset, so each case
    // also covers the zero padding between them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cookie);
        Bind(std::string(R"({"ram": "FF", "cookie": )") + c.cookie + "}");
        EXPECT_EQ(Read(kRam), 0xFFu) << "the cookie leaves the rest of the window";
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(Read(kCookie + 4 * i), c.words[i]) << i;
    }
}

// Each case writes two words, starts a command and looks just before and exactly at the due time.
// This pins the delay as inclusive: 300 µs is still pending at 299 and answered at 300.
TEST_F(GbeHostInterfaceTest, FirmwareAnswersEachCommandAsScripted) {
    const struct {
        const char* name;
        const char* command;
        uint64_t beforeUs;  // still pending this long after the start
        uint64_t doneUs;    // and answered at this time (0: never within a second)
        uint32_t answered;  // control once answered
        uint32_t words[2];  // the window's first words then
    } cases[] = {
        {"default: at once with status", "{}", 0, 0, kEnabledAndBase | kStatusValid, {0x11, 0x22}},
        {"after a time with a reply",
         R"({"after_us": 300, "reply": ["0xAABBCCDD", 5]})",
         299,
         300,
         kEnabledAndBase | kStatusValid,
         {0xAABBCCDD, 5}},
        {"cleared without status", R"({"after_us": 10, "no_status": true})", 9, 10, kEnabledAndBase, {0x11, 0x22}},
        {"never", R"({"never": true})", 1000000, 0, 0, {0x11, 0x22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bind(std::string(R"({"commands": [)") + c.command + "]}");
        EXPECT_EQ(Read(kControl), kEnabledAndBase);
        Write(kRam, 0x11);
        Write(kRam + 4, 0x22);
        Write(kControl, kEnabledAndBase | kPending);
        if (c.beforeUs != 0) {
            Wait(c.beforeUs);
            EXPECT_EQ(Read(kControl), kEnabledAndBase | kPending);
            EXPECT_EQ(Read(kRam), 0x11u) << "no reply before the answer";
        }
        // With both times 0 the first read must already show the answer. The never case has a
        // `beforeUs` but no `doneUs`, so it takes neither branch and only its unchanged RAM is
        // checked below.
        if (c.doneUs != 0) {
            Wait(c.doneUs - c.beforeUs);
            EXPECT_EQ(Read(kControl), c.answered);
        } else if (c.beforeUs == 0) {
            EXPECT_EQ(Read(kControl), c.answered);
        }
        EXPECT_EQ(Read(kRam), c.words[0]);
        EXPECT_EQ(Read(kRam + 4), c.words[1]);

        const auto events = Events("gbe_host_command");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].subject, "0000:03:00.0");
        EXPECT_EQ(events[0].value, 8);
        // Holds for the case with a reply too: the command was recorded when it started, before
        // 0xAABBCCDD replaced its first word.
        EXPECT_EQ(events[0].data, (std::vector<uint8_t>{0x11, 0, 0, 0, 0x22, 0, 0, 0}));
    }
}

TEST_F(GbeHostInterfaceTest, CommandsGoInTurnAndControlKeepsTheFirmwareBits) {
    Bind(R"({"commands": [{"after_us": 50, "reply": [1]}, {"after_us": 50, "reply": [2], "no_status": true},
                          {"after_us": 50, "reply": [3]}]})");
    Write(kControl, 0);
    EXPECT_EQ(Read(kControl), kEnabledAndBase) << "bits 0 and 9 are the firmware's";
    Write(kControl, kStatusValid);
    EXPECT_EQ(Read(kControl), kEnabledAndBase) << "so is bit 2";

    const struct {
        uint32_t reply;
        uint32_t control;
    } answers[] = {{1, kStatusValid}, {2, 0}, {3, kStatusValid}, {3, kStatusValid}};
    // There are four rounds for three scripted answers, so the last round shows the final entry
    // repeating.
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.reply);
        Write(kControl, kEnabledAndBase | kPending);
        EXPECT_EQ(Read(kControl), kEnabledAndBase | kPending) << "a new command clears status valid";
        // If this write were accepted it would use up an answer and add an event, and both the
        // replies and the count of four below would be off.
        Write(kControl, kEnabledAndBase | kPending);  // ignored while pending
        Wait(100);
        EXPECT_EQ(Read(kControl), kEnabledAndBase | answer.control);
        EXPECT_EQ(Read(kRam), answer.reply);
    }
    const auto events = Events("gbe_host_command");
    ASSERT_EQ(events.size(), 4u) << "one per command started";
    // The first reply was copied into the window by the firmware side, which does not count
    // towards the length of the next command.
    EXPECT_EQ(events[1].value, 0) << "nothing written since the first";

    Bind(R"({"enabled": false, "memory_base": false})");
    EXPECT_EQ(Read(kControl), 0u);
    Bind(R"({"memory_base": false})");
    EXPECT_EQ(Read(kControl), 1u);
}

// Walks one load from request to start, checking each delay one microsecond before it ends and
// again at its end. The ready delay runs from the answer, so load mode appears 100 + 50 = 150 µs
// after the request.
TEST_F(GbeHostInterfaceTest, FirmwareLoadKeepsTheImagePerPage) {
    Controller& gbe = Bind(R"({"mode": 2, "firmware_reset": {"answer_us": 100, "ready_us": 50, "start_us": 200}})");
    EXPECT_EQ(Read(kFwsm), 0x4u) << "mode 2 in bits 1-3";
    Write(kControl, kEnabledAndBase | 0x40);
    Wait(1000);
    EXPECT_EQ(Read(kResetStatus), 0u) << "bit 6 alone asks nothing";
    Write(kControl, kEnabledAndBase | kResetBits);
    Wait(99);
    EXPECT_EQ(Read(kResetStatus), 0u);
    Wait(1);
    EXPECT_EQ(Read(kResetStatus), kResetDone);
    Wait(49);
    EXPECT_EQ(Read(kFwsm), 0x4u);
    Wait(1);
    EXPECT_EQ(Read(kFwsm), kLoadReady);
    Write(kFwsm, 0);
    EXPECT_EQ(Read(kFwsm), kLoadReady) << "the mode is the firmware's";

    // 257 words fill page 0 and put one word in page 1. At j = 256 the select value becomes
    // 0x10400 and the window offset returns to 0.
    for (uint32_t j = 0; j < 257; ++j) {
        if (j % 256 == 0) Write(kPageSelect, 0x10000 + j / 256 * 1024);
        Write(kRam + 4 * (j % 256), 0xA0000000 + j);
    }
    // Window word 1 still holds 0xA0000001 from page 0, yet page 1 must show 0x7700, because a
    // page merges with its own zeroed words and not with the window.
    gbe.Write(kRam + 5, 1, 0x77);  // page 1, word 1: its byte 1
    Write(kRam + 1024, 0x5555);    // past the first 1024 bytes: the window only
    EXPECT_EQ(Read(kPageSelect), 0x10400u);
    const std::vector<uint32_t> page0 = part_->PageWords(0);
    ASSERT_EQ(page0.size(), 256u);
    EXPECT_EQ(page0[0], 0xA0000000u);
    EXPECT_EQ(page0[255], 0xA00000FFu);
    EXPECT_EQ(part_->PageWords(1), (std::vector<uint32_t>{0xA0000100, 0x7700}));
    EXPECT_TRUE(part_->PageWords(2).empty());

    // Writing back the value read keeps the two request bits set, which is why they still show
    // while the start is pending.
    Write(kControl, Read(kControl) | kPending);
    EXPECT_TRUE(Events("gbe_host_command").empty()) << "in mode 4 bit 1 starts the firmware";
    const auto pages = Events("gbe_firmware_page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].value, 0);
    // 256 words of four bytes each; the last, 0xA00000FF, must come out low byte first.
    ASSERT_EQ(pages[0].data.size(), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(pages[0].data.end() - 4, pages[0].data.end()),
              (std::vector<uint8_t>{0xFF, 0, 0, 0xA0}));
    EXPECT_EQ(pages[1].value, 1);
    EXPECT_EQ(pages[1].data, (std::vector<uint8_t>{0x00, 0x01, 0, 0xA0, 0, 0x77, 0, 0}));

    Wait(199);
    EXPECT_EQ(Read(kControl), kEnabledAndBase | kResetBits | kPending);
    Wait(1);
    EXPECT_EQ(Read(kControl), kEnabledAndBase) << "started: bit 1 and the request clear, no status";
    EXPECT_EQ(Read(kFwsm), 0x4u) << "back in its own mode";
    EXPECT_EQ(Read(kResetStatus), 0u);
    // The finished start leaves the load idle, so the same bit takes the command path again and
    // adds the first command event of this test.
    Write(kControl, kEnabledAndBase | kPending);
    EXPECT_EQ(Events("gbe_host_command").size(), 1u) << "then bit 1 is a command again";
}

// Stops the load at each step in turn. A second is far longer than any delay here, so what has not
// happened by then is taken as never happening.
TEST_F(GbeHostInterfaceTest, FirmwareLoadStepsThatNeverCome) {
    const struct {
        const char* reset;
        uint32_t resetStatus;
        uint32_t fwsm;
        uint32_t afterStart;  // control a second after the start request
    } cases[] = {
        // Before mode 4 bit 1 is a command, answered at once.
        {R"({"never_answered": true})", 0, 0, kEnabledAndBase | kResetBits | kStatusValid},
        {R"({"never_ready": true})", kResetDone, 0, kEnabledAndBase | kResetBits | kStatusValid},
        {R"({"never_starts": true})", kResetDone, kLoadReady, kEnabledAndBase | kResetBits | kPending},
        {"{}", kResetDone, kLoadReady, kEnabledAndBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reset);
        Bind(std::string(R"({"firmware_reset": )") + c.reset + "}");
        // With no delays given, this write alone carries the load through to ready, since the
        // control write settles due steps before it returns.
        Write(kControl, kEnabledAndBase | kResetBits);
        Wait(1000000);
        EXPECT_EQ(Read(kResetStatus), c.resetStatus);
        EXPECT_EQ(Read(kFwsm), c.fwsm);
        // Where the load never became ready, this is an ordinary command: it completes with status
        // valid and leaves the request bits set. A start that completes clears those bits and sets
        // no status.
        Write(kControl, kEnabledAndBase | kResetBits | kPending);
        Wait(1000000);
        EXPECT_EQ(Read(kControl), c.afterStart);
    }
}

TEST_F(GbeHostInterfaceTest, ManageabilityBitsAndTheBusyFlexWindow) {
    Bind(R"({"manc": "0x20001", "clock_gated": true})");
    EXPECT_EQ(Read(kManc), 0x20001u);
    EXPECT_EQ(Read(kPowerState), 0x20000000u);
    // Sets bits 1, 18 and 30 and clears 0 and 17. Bit 30 must not stick, because the part works it
    // out anew on each read.
    Write(kManc, 0x40040002);
    EXPECT_EQ(Read(kManc), 0x00040002u) << "bits 0, 1, 17 kept as written, bit 30 read only, bit 18 plain";
    Write(kPowerState, 0);
    EXPECT_EQ(Read(kPowerState), 0x20000000u);

    const struct {
        const char* busy;
        unsigned busyReads;  // reads that show bit 30, 1 µs apart (100: all of them)
    } cases[] = {
        {"{}", 0},
        {R"({"polls": 10})", 10},
        {R"({"after_us": 5})", 5},
        {R"({"forever": true})", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        Bind(std::string(R"({"manc": 1, "flex_busy": )") + c.busy + "}");
        // Reads happen at 0, 1, 2 µs and so on. A busy time of 5 µs therefore covers the reads at
        // 0 to 4, five in all, and the read at 5 is clear.
        for (unsigned i = 0; i < 100; ++i) {
            EXPECT_EQ(Read(kManc), i < c.busyReads ? 0x40000001u : 0x1u) << i;
            Wait(1);
        }
    }
}

// Goes through a full description and a mapped BAR instead of a part added by hand, so it also
// covers finding the option in the model and byte-wide access through the mapping.
TEST(GbeHostInterfaceDescription, LoadsThroughTheModelAndRefusesMalformedParts) {
    sim::LoadDescription(sim::Reset(), sim_gbe_test::GbeDescription(R"({"config": {"command": "0x0002"},
        "host_interface": {"mode": 3, "cookie": {"status": 1}}})"));
    auto* bar = static_cast<uint8_t*>(machine::MapPhysical(0xF7C00000, 0x20000, true));
    ASSERT_NE(bar, nullptr);
    // Mode 3 shifted into bits 1-3 reads as 0x6.
    EXPECT_EQ(machine::Load32(bar + kFwsm), 0x6u);
    EXPECT_EQ(machine::Load8(bar + kCookie + 4), 1u) << "byte-wide through the mapping";
    // Byte 3 is the top byte of the first dword, and the other three were never given, hence
    // 0x5A000000.
    machine::Store8(bar + kRam + 3, 0x5A);
    EXPECT_EQ(machine::Load32(bar + kRam), 0x5A000000u);
    machine::UnmapPhysical(bar, 0x20000);

    // Each description breaks one rule, and the message names the part of the error expected for
    // it. The values sit just outside their limits: mode 8 against 7, status 256 against 255, and
    // a reply word one above 32 bits.
    const struct {
        const char* part;
        const char* message;
    } cases[] = {
        {R"({"bogus": 1})", "bogus"},
        {R"({"mode": 8})", "at most 7"},
        {R"({"manc": "0x40000000"})", "only bits 0, 1 and 17"},
        {R"({"ram": 5})", "expected hex bytes"},
        {R"({"cookie": "00 01"})", "16 bytes"},
        {R"({"cookie": {"signature": "QB"}})", "4 characters"},
        {R"({"cookie": {"status": 256}})", "at most 255"},
        {R"({"commands": {}})", "expected an array"},
        {R"({"commands": [{"after_us": 1, "never": true}]})", "exclude each other"},
        {R"({"commands": [{"reply": ["0x100000000"]}]})", "at most"},
        {R"({"flex_busy": {"polls": 1, "forever": true}})", "exclude each other"},
        {R"({"firmware_reset": {"ready_us": 1, "never_ready": true}})", "exclude each other"},
        {R"({"firmware_reset": {"start": 1}})", "start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        sim_adapters_test::ExpectRefused(
            sim_gbe_test::GbeDescription(std::string(R"({"host_interface": )") + c.part + "}"), c.message);
    }
}

}  // namespace
