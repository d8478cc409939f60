/*
 * Drives the serial flash functions against a simulated chip behind two registers and compares
 * what reached it with what was asked. A test builds a chip, calls a function with the fixture's
 * handle, then checks the decoded frames, the chip's bytes, the simulated clock or the calls that
 * switch the interface. Expected values follow the frame format: opcode, 24-bit address, data.
 * Frames(false) leaves out the status polls, so those lists show just the commands. Tests that
 * loop over cases clear the record and build a new chip each time, because frames and busy state
 * would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tovi/src/device_i_api.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_serial_test_support.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using toviflash_test::Address;
using toviflash_test::Frame;
using toviflash_test::kClockRegister;
using toviflash_test::kDataRegister;
using toviflash_test::RegisterWrite;

constexpr uint64_t kChipSize = 0x400000;
constexpr uint32_t kWinbondJedec = 0xEF4016;
// 100 polls of 100,000,000 ns make 10,000,000,000 ns, or 10 seconds. That does not fit in 32 bits,
// hence the ull.
constexpr uint64_t kEraseTimeoutNs = 100ull * 100'000'000;
// Rows of the chip table the tests erase with.
constexpr size_t kWinbondRow = 31;
// The tests rely on this row having neither a small nor a large sector size, which leads the
// erases to the not-implemented answer.
constexpr size_t kNumonyxFamilyRow = 19;

const TOVI_STATUS kHandleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
const TOVI_STATUS kTimeout = ToviMakeCode(TOVI_ERR_TIMEOUT);

// The code sends this frame twice for each enable, so expected lists hold it in pairs.
const Frame kWriteEnable{0x06, "", {}};

class SerialFlashTest : public toviflash_test::SerialPinsTest {
protected:
    // As the expectations below show, this row has small sectors of 0x1000 erased with 0x20, large
    // ones of 0x10000 erased with 0xD8, and 0xC7 for the whole chip.
    SerialFlashTest() { adapter_.FlashInfo.FlashChipInfo = Global_FlashChipTable[kWinbondRow]; }

    sim::SerialFlash& Chip() { return BuildChip(kChipSize, kWinbondJedec); }
    // This chip reports busy from the start and ignores programs and erases, so every wait runs to
    // its limit.
    sim::SerialFlash& NeverReadyChip() {
        return Build({.chip = sim::FlashComponent{.size = kChipSize, .jedecId = kWinbondJedec}, .neverReady = true});
    }
    void ExpectOneBracket() {
        // The sizes are asserted first because the lines below index the lists. A failed ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_EQ(interfaceCalls_.enables.size(), 1u);
        ASSERT_EQ(interfaceCalls_.disables.size(), 1u);
        // No frame had been sent at the enable, and at the disable all of them had, so the whole
        // exchange lies inside the one bracket.
        EXPECT_EQ(interfaceCalls_.enables[0].frames, 0u);
        EXPECT_EQ(interfaceCalls_.disables[0].frames, FrameCount());
    }
};

TEST_F(SerialFlashTest, ReadsTakeTheLowByteFirstEachInItsOwnBracketedFrame) {
    sim::SerialFlash& chip = Chip();
    const uint8_t bytes[] = {0x44, 0x33, 0x22, 0x11};
    // The four bytes lie in rising addresses from 0x10, so a half word reads 0x3344 and a word
    // 0x11223344. A swapped order would show in either value.
    std::copy(std::begin(bytes), std::end(bytes), chip.Bytes().begin() + 0x10);

    UINT16 half = 0;
    EXPECT_EQ(ToviSerialReadFlash16(h_, 0x10, &half), 0u);
    EXPECT_EQ(half, 0x3344);
    UINT32 word = 0;
    EXPECT_EQ(ToviSerialReadFlash32(h_, 0x10, &word), 0u);
    EXPECT_EQ(word, 0x11223344u);

    std::vector<std::string> addresses;
    for (const Frame& frame : Frames()) {
        EXPECT_EQ(frame.opcode, 0x03);
        addresses.push_back(frame.address);
    }
    // The half word takes two frames and the word four. Since each byte read has a bracket of its
    // own, the six frames also mean six enables and six disables.
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"0x000010", "0x000011", "0x000010", "0x000011", "0x000012", "0x000013"}));
    EXPECT_EQ(interfaceCalls_.enables.size(), 6u);
    EXPECT_EQ(interfaceCalls_.disables.size(), 6u);
}

TEST_F(SerialFlashTest, ImageReadStreamsFromAddressZeroInOneFrame) {
    sim::SerialFlash& chip = Chip();
    // 0x80 and 0x01 have their only set bit at either end. If the first byte were clocked eight
    // times, its top bit would be lost and 0x80 would read as 0x00.
    const uint8_t bytes[] = {0x80, 0x01, 0xFE, 0x7F, 0x5A};
    std::copy(std::begin(bytes), std::end(bytes), chip.Bytes().begin());
    UINT8 buffer[5] = {};
    EXPECT_EQ(ToviSerialReadFlashImage(h_, sizeof buffer, buffer), 0u);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(buffer), std::end(buffer)),
              std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    const std::vector<Frame> frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0x03);
    EXPECT_EQ(frames[0].address, "0x000000");
    ExpectOneBracket();
}

TEST_F(SerialFlashTest, WideWritesEnableAgainBeforeEachFurtherByte) {
    sim::SerialFlash& chip = Chip();
    // The write function enables only from the second byte on, so the test must send the first
    // enable itself.
    _ToviSerialFlashWriteEnable(h_);
    EXPECT_EQ(ToviSerialWriteFlash32(h_, 0x100, 0x44332211), 0u);
    // Four programs, each after a pair of enables. The first pair comes from the test and the
    // other three from the write itself. The polls between the bytes are hidden by the false
    // argument.
    EXPECT_EQ(Frames(false), (std::vector<Frame>{kWriteEnable,
                                                 kWriteEnable,
                                                 {0x02, "0x000100", {0x11}},
                                                 kWriteEnable,
                                                 kWriteEnable,
                                                 {0x02, "0x000101", {0x22}},
                                                 kWriteEnable,
                                                 kWriteEnable,
                                                 {0x02, "0x000102", {0x33}},
                                                 kWriteEnable,
                                                 kWriteEnable,
                                                 {0x02, "0x000103", {0x44}}}));
    EXPECT_EQ(std::vector<uint8_t>(chip.Bytes().begin() + 0x100, chip.Bytes().begin() + 0x104),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(SerialFlashTest, WideWriteToAChipThatStaysBusyFailsAfterAThousandStatusReads) {
    NeverReadyChip();
    const uint64_t start = sim::Current().Clock().MonotonicNs();
    EXPECT_EQ(ToviSerialWriteFlash16(h_, 0x100, 0x2211), ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED));
    const std::vector<Frame> frames = Frames();
    // One program frame and 1000 status reads. Neither an enable nor the second byte follows,
    // because the wait in between gave up.
    ASSERT_EQ(frames.size(), 1001u);
    // The last member is true for a frame to this chip, which ignores it; the lists for a chip
    // that works leave it out.
    EXPECT_EQ(frames[0], (Frame{0x02, "0x000100", {0x11}, true}));
    EXPECT_TRUE(std::all_of(frames.begin() + 1, frames.end(), [](const Frame& f) { return f.opcode == 0x05; }));
    // The delays alone come to 1000 * 5,000 ns = 5 ms. The clocking of the frames adds to that, so
    // only a lower bound is checked.
    EXPECT_GE(sim::Current().Clock().MonotonicNs() - start, 1000u * 5'000);
}

TEST_F(SerialFlashTest, StreamsOfBothStrategiesProgramConsecutiveBytes) {
    sim::SerialFlash& chip = Chip();
    _ToviSerialFlashWriteEnable(h_);
    // The Atmel calls never move chip select, so the test opens the frame here and closes it after
    // the third byte. All three bytes land in one program.
    _ToviSerialFlashSetCS(h_, FALSE);
    EXPECT_EQ(_ToviAtmelSerialWriteFlashFirst8(h_, 0x300, 0xA1), 0u);
    EXPECT_EQ(_ToviAtmelSerialWriteFlashNext8(h_, 0xA2), 0u);
    EXPECT_EQ(_ToviAtmelSerialWriteFlashNext8(h_, 0xA3), 0u);
    _ToviSerialFlashSetCS(h_, TRUE);
    while (chip.Busy()) ToviDelayMicroseconds(1);

    // The chip must be idle before this enable, or it would ignore it and the second stream would
    // write nothing. That is why the loop above waits out the first program.
    _ToviSerialFlashWriteEnable(h_);
    EXPECT_EQ(_ToviSstSerialWriteFlashFirst8(h_, 0x400, 0xB1), 0u);
    EXPECT_EQ(_ToviSstSerialWriteFlashNext8(h_, 0xB2), 0u);
    // Ends the auto-increment stream; without it the chip would keep waiting for further bytes.
    _ToviSerialFlashWriteDisable(h_);

    // One pair of enables covers each stream. The first shows as a single frame with three bytes,
    // the second as a frame for each byte, with the address only in the first.
    EXPECT_EQ(Frames(false), (std::vector<Frame>{kWriteEnable,
                                                 kWriteEnable,
                                                 {0x02, "0x000300", {0xA1, 0xA2, 0xA3}},
                                                 kWriteEnable,
                                                 kWriteEnable,
                                                 {0xAF, "0x000400", {0xB1}},
                                                 {0xAF, "", {0xB2}},
                                                 {0x04, "", {}}}));
    EXPECT_EQ(std::vector<uint8_t>(chip.Bytes().begin() + 0x300, chip.Bytes().begin() + 0x303),
              (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(std::vector<uint8_t>(chip.Bytes().begin() + 0x400, chip.Bytes().begin() + 0x402),
              (std::vector<uint8_t>{0xB1, 0xB2}));
}

TEST_F(SerialFlashTest, RangeEraseSendsOneSmallSectorFramePerSectorInsideOneBracket) {
    sim::SerialFlash& chip = Chip();
    // Three sectors are cleared but only two erased, so the third shows whether the erase went too
    // far.
    std::fill(chip.Bytes().begin(), chip.Bytes().begin() + 0x3000, 0x00);
    ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0, 0x2000), 0u);
    EXPECT_EQ(
        Frames(false),
        (std::vector<Frame>{
            kWriteEnable, kWriteEnable, {0x20, "0x000000", {}}, kWriteEnable, kWriteEnable, {0x20, "0x001000", {}}}));
    ExpectOneBracket();
    // 0x1FFF is the last byte of the second sector and 0x2000 the first beyond the range, so the
    // pair checks the end exactly.
    EXPECT_EQ(chip.Bytes()[0x1FFF], 0xFF);
    EXPECT_EQ(chip.Bytes()[0x2000], 0x00);
    const auto lines = LogLines();
    // Each sector logs its range and then the status that ended its wait, which makes four lines
    // for two sectors. The printed end is the address just after the sector.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (tovi_api_test::Line{TOVI_DEBUG_FLASH, "Erasing Sector cmd(20) range 0-4096\n"}));
    EXPECT_EQ(lines[1], (tovi_api_test::Line{TOVI_DEBUG_FLASH, "Status Register = 00000000\n"}));
    EXPECT_EQ(lines[2], (tovi_api_test::Line{TOVI_DEBUG_FLASH, "Erasing Sector cmd(20) range 4096-8192\n"}));
}

TEST_F(SerialFlashTest, ChipEraseSendsTheRowsOpcodeAndWaitsItOut) {
    sim::SerialFlash& chip = Chip();
    std::fill(chip.Bytes().begin(), chip.Bytes().end(), 0x00);
    EXPECT_EQ(_ToviSerialEraseFlashImage(h_), 0u);
    EXPECT_EQ(Frames(false), (std::vector<Frame>{kWriteEnable, kWriteEnable, {0xC7, "", {}}}));
    // The function may return only after the erase is over, so the chip must already be idle,
    // without any wait in the test.
    EXPECT_FALSE(chip.Busy());
    EXPECT_TRUE(std::all_of(chip.Bytes().begin(), chip.Bytes().end(), [](uint8_t b) { return b == 0xFF; }));
    ExpectOneBracket();
}

// A module whose disable hands the pins back to the controller: until the next enable, SO reads 1, as busy.
class ReleasingPinsTest : public SerialFlashTest {
protected:
    ReleasingPinsTest() {
        // The module's functions are plain function pointers, so their lambdas cannot capture the
        // fixture. They reach it through this static pointer, which allows one such fixture at a
        // time.
        current_ = this;
        TOVI_SERIAL_FLASH_OFFSETS& offsets = adapter_.FlashInfo.SerialFlashOffsets;
        offsets._ToviEnableSerialFlashInterface = [](TOVI_ADAPTER_STRUCTURE*) {
            ++current_->enables_;
            // pins_ is looked up when the function runs, not when it is set, so a chip built later
            // in a test is the one connected.
            current_->Attach(current_->pins_);
        };
        offsets._ToviDisableSerialFlashInterface = [](TOVI_ADAPTER_STRUCTURE*) {
            ++current_->disables_;
            current_->Attach(current_->released_);
        };
        // No chip-erase opcode: the image is erased by its two 64 KB sectors.
        adapter_.FlashInfo.FlashChipInfo.ChipErase = 0;
        // 0x20000 is larger than a small sector of 0x1000, so the large ones are chosen and
        // 0x20000 / 0x10000 gives two erases.
        adapter_.FlashInfo.ActualFlashSize = 0x20000;
    }
    // Cleared so that the functions cannot reach a fixture that is gone.
    ~ReleasingPinsTest() override { current_ = nullptr; }

    static inline ReleasingPinsTest* current_ = nullptr;
    // These pins answer at the same two registers as the real ones, so an access after the disable
    // still lands somewhere but no longer reaches the chip under test.
    std::shared_ptr<sim::SerialFlashPins> released_ = std::make_shared<sim::SerialFlashPins>(
        std::make_shared<sim::SerialFlash>(sim::SerialFlashOptions{}),
        sim::SerialFlashPins::Layout{.clock = kClockRegister, .data = kDataRegister});
    int enables_ = 0;
    int disables_ = 0;
};

TEST_F(ReleasingPinsTest, ChipEraseWithoutTheOpcodeAnswersWhatTheSectorsDid) {
    struct Case {
        bool neverReady;
        TOVI_STATUS status;
    };
    // The first case shows that success is not spoiled by a status read after the pins were
    // released, which would look busy. The second shows that a sector's timeout is passed on.
    const Case cases[] = {{false, 0u}, {true, kTimeout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neverReady);
        sim::Current().GetRecord().Clear();
        enables_ = disables_ = 0;
        sim::SerialFlash& chip = c.neverReady ? NeverReadyChip() : Chip();
        std::fill(chip.Bytes().begin(), chip.Bytes().begin() + 0x20000, 0x00);
        const uint64_t start = sim::Current().Clock().MonotonicNs();
        EXPECT_EQ(_ToviSerialEraseFlashImage(h_), c.status);
        // One pair comes from the chip erase and one from the sector erase that it calls in place
        // of the missing opcode.
        EXPECT_EQ(enables_, 2);
        EXPECT_EQ(disables_, 2);
        std::vector<Frame> erases;
        for (const Frame& frame : Frames(false)) {
            // The last member is set to false so that frames marked as ignored by the chip that is
            // never ready still match the expected ones.
            if (frame.opcode == 0xD8) erases.push_back({frame.opcode, frame.address, {}, false});
        }
        if (c.neverReady) {
            EXPECT_EQ(erases, (std::vector<Frame>{{0xD8, "0x000000", {}}}));
            // The one sector's 100 polls, none after it.
            EXPECT_LT(sim::Current().Clock().MonotonicNs() - start, kEraseTimeoutNs + 100'000'000);
        } else {
            EXPECT_EQ(erases, (std::vector<Frame>{{0xD8, "0x000000", {}}, {0xD8, "0x010000", {}}}));
            EXPECT_TRUE(
                std::all_of(chip.Bytes().begin(), chip.Bytes().begin() + 0x20000, [](uint8_t b) { return b == 0xFF; }));
        }
    }
}

TEST_F(SerialFlashTest, ImageEraseBySectorsPicksTheSectorsByImageSize) {
    struct Case {
        UINT32 imageSize;
        std::vector<Frame> erases;
    };
    // The small sector is 0x1000 bytes. An image of exactly that size still uses it, one byte more
    // moves to the large sector, and 0x20000 needs two large ones.
    const Case cases[] = {
        {0x1000, {{0x20, "0x000000", {}}}},
        {0x1001, {{0xD8, "0x000000", {}}}},
        {0x20000, {{0xD8, "0x000000", {}}, {0xD8, "0x010000", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageSize);
        sim::Current().GetRecord().Clear();
        Chip();
        EXPECT_EQ(ToviEraseSectorsForImage(h_, c.imageSize), 0u);
        std::vector<Frame> erases;
        for (const Frame& frame : Frames(false)) {
            // The polls are already left out, so dropping the write enables leaves just the erase
            // frames.
            if (frame != kWriteEnable) erases.push_back(frame);
        }
        EXPECT_EQ(erases, c.erases);
    }
}

TEST_F(SerialFlashTest, ImageEraseOfAParallelFlashGoesToTheModule) {
    adapter_.FlashInfo.SerialFlash = FALSE;
    // The recorder takes the place of the module's erase function and answers 0x1234, so the check
    // below proves that the module's answer comes back unchanged.
    tovi_test_module::SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncEraseFlashImage> erase(h_, 0x1234);
    EXPECT_EQ(ToviEraseSectorsForImage(h_, 0x1000), 0x1234u);
    EXPECT_EQ(erase.Calls().size(), 1u);
}

TEST_F(SerialFlashTest, ErasesStillBusyAfterAHundredPollsTimeOutAndCloseTheBracket) {
    struct Case {
        const char* name;
        TOVI_STATUS (*erase)(TOVI_ADAPTER_HANDLE);
    };
    const Case cases[] = {
        {"range", [](TOVI_ADAPTER_HANDLE h) { return ToviEraseFlashSectorRange(h, 0, 0x2000); }},
        {"chip", [](TOVI_ADAPTER_HANDLE h) { return _ToviSerialEraseFlashImage(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Current().GetRecord().Clear();
        // The interface calls are kept apart from the record, so they are cleared separately;
        // otherwise the second case would count two disables.
        interfaceCalls_ = {};
        NeverReadyChip();
        const uint64_t start = sim::Current().Clock().MonotonicNs();
        EXPECT_EQ(c.erase(h_), kTimeout);
        ASSERT_EQ(interfaceCalls_.disables.size(), 1u);
        // The time is taken at the disable, which shows that the bracket is closed after the
        // timeout and not left open.
        const uint64_t waited = interfaceCalls_.disables[0].timeNs - start;
        EXPECT_GE(waited, kEraseTimeoutNs);
        // The margin is one poll's wait. The 100 status frames take about 100 * 30 us = 3 ms, so
        // they fit, while a 101st poll would not.
        EXPECT_LT(waited, kEraseTimeoutNs + 100'000'000);
        EXPECT_EQ(Frames().size(), 3u + 100u);  // the enables and the erase, ignored, then the polls
    }
}

TEST_F(SerialFlashTest, SectorLoopsWithoutSectorsOrBytesSendNothing) {
    Chip();
    adapter_.FlashInfo.FlashChipInfo = Global_FlashChipTable[kNumonyxFamilyRow];
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0, 0x1000), ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED));
    EXPECT_EQ(ToviEraseSectorsForImage(h_, 0x1000), ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED));
    // This function takes the sector size from its caller, so the 0 is passed directly and the
    // chip's row plays no part.
    EXPECT_EQ(_ToviEraseFlashSectors(h_, 0x1000, 0x20, 0), ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED));
    adapter_.FlashInfo.FlashChipInfo = Global_FlashChipTable[kWinbondRow];
    // The row with sectors is back, so the timeout code here comes from the empty range alone.
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0x1000, 0), kTimeout);
    EXPECT_EQ(_ToviEraseFlashSectors(h_, 0, 0x20, 0x1000), kTimeout);
    EXPECT_EQ(FrameCount(), 0u);
}

TEST_F(SerialFlashTest, RangeEraseStopsAtTheTopOfTheAddressSpace) {
    Chip();
    // In 32 bits the end would wrap to 0x1000 and erase nothing; in 24-bit frames the second sector would be 0.
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0xFFFFF000, 0x2000), TOVI_INVALID_PARAMETER);
    // 0xFFF000 + 0x1001 is 0x1000001, one past the limit. The call below ends at exactly
    // 0x1000000, which is allowed because the end is exclusive.
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0xFFF000, 0x1001), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(FrameCount(), 0u);
    EXPECT_EQ(ToviEraseFlashSectorRange(h_, 0xFFF000, 0x1000), 0u);
    // Only the frame is checked: the address lies above the 0x400000 bytes of the simulated chip.
    EXPECT_EQ(Frames(false), (std::vector<Frame>{kWriteEnable, kWriteEnable, {0x20, "0xfff000", {}}}));
}

TEST_F(SerialFlashTest, ChipSelectWritesTheClockRegisterBack) {
    Chip();
    const UINT32 idle = pins_->Read(kClockRegister);
    ASSERT_EQ(idle & sim::SerialFlashPins::kCs, sim::SerialFlashPins::kCs);
    struct Case {
        BOOLEAN level;
        UINT32 written;
    };
    // A level of 2 sets and clears nothing, yet still writes the register once. The order matters:
    // 2 is tried while chip select is high, 0 lowers it, and 1 must bring back the idle value.
    const Case cases[] = {{2, idle}, {0, idle & ~sim::SerialFlashPins::kCs}, {1, idle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        writes_.clear();
        _ToviSerialFlashSetCS(h_, c.level);
        EXPECT_EQ(writes_, (std::vector<RegisterWrite>{{kClockRegister, c.written}}));
    }
}

TEST_F(SerialFlashTest, ClockEdgesWaitAMicrosecondEach) {
    Chip();
    const uint64_t start = sim::Current().Clock().MonotonicNs();
    writes_.clear();
    _ToviSerialFlashClockOutCommand(h_, 0xA5);
    // Eight bits with two edges each, held for 1 us, make 16 us. An exact match means that nothing
    // else in the path waits.
    EXPECT_EQ(sim::Current().Clock().MonotonicNs() - start, 16'000u);
    std::vector<UINT32> si;
    // SI is written once for each bit, so the data register's writes spell out the byte: 0xA5 is
    // 10100101 with the highest bit first.
    for (const RegisterWrite& write : WritesOf(kDataRegister)) si.push_back(write.value & sim::SerialFlashPins::kSi);
    const UINT32 one = sim::SerialFlashPins::kSi;
    EXPECT_EQ(si, (std::vector<UINT32>{one, 0, one, 0, 0, one, 0, one}));
}

TEST_F(SerialFlashTest, RefusesBadHandlesAndNullOutputs) {
    Chip();
    UINT8 byte = 0;
    UINT16 half = 0;
    UINT32 word = 0;
    EXPECT_EQ(ToviSerialReadFlash8(bad_, 0, &byte), kHandleInvalid);
    EXPECT_EQ(ToviSerialReadFlash16(bad_, 0, &half), kHandleInvalid);
    EXPECT_EQ(ToviSerialReadFlash32(bad_, 0, &word), kHandleInvalid);
    EXPECT_EQ(ToviSerialReadFlashImage(bad_, 1, &byte), kHandleInvalid);
    EXPECT_EQ(ToviSerialWriteFlash8(bad_, 0, 0), kHandleInvalid);
    EXPECT_EQ(ToviSerialWriteFlash32(bad_, 0, 0), kHandleInvalid);
    EXPECT_EQ(_ToviAtmelSerialWriteFlashFirst8(bad_, 0, 0), kHandleInvalid);
    // The stream's next-byte calls reject only a null handle, so null is passed here instead of
    // bad_.
    EXPECT_EQ(_ToviAtmelSerialWriteFlashNext8(nullptr, 0), kHandleInvalid);
    EXPECT_EQ(_ToviSerialEraseFlashImage(bad_), kHandleInvalid);
    // The range erase and the image erase answer a bad handle with codes of their own, so they are
    // listed apart from the handle code.
    EXPECT_EQ(ToviEraseFlashSectorRange(bad_, 0, 0x1000), kTimeout);
    EXPECT_EQ(ToviEraseSectorsForImage(nullptr, 0x1000), TOVI_INVALID_PARAMETER);
    // With a live handle the null output is what gets refused. The 16-bit and 32-bit reads must
    // catch it themselves, since they hand the byte reads their own locals.
    EXPECT_EQ(ToviSerialReadFlash8(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviSerialReadFlash16(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviSerialReadFlash32(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviSerialReadFlashImage(h_, 1, nullptr), TOVI_INVALID_PARAMETER);
    // Every refusal must come before the pins are touched, so not one frame may have been
    // recorded.
    EXPECT_EQ(FrameCount(), 0u);
}

}  // namespace
