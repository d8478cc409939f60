// Flash ownership and the core's own flash geometry and EEPROM operations,
// over a listed adapter whose slots the tests fill with recorders.
#include "tovi/src/device_i_flash.h"
#include "tovi/src/eeprom_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::Line;
using tovi_api_test::LiveAdapterTest;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;

// Two failure codes that differ, so a test that makes two steps fail can tell which status came
// back. In the erase test word 10 fails with this one and word 20 with the other, and the answer
// must be this one.
constexpr TOVI_STATUS kModuleFailure = 0xC86A0004;
constexpr TOVI_STATUS kOtherFailure = 0xC86A2019;
using tovi_test::kEepromBadIndex;
using tovi_test::kFlashDoesNotExist;
constexpr TOVI_STATUS kFeatureNotSupported = 0xC86A2026;

// Each expected log line is a mask and a text. The fixture turns on these same three masks, so a
// line logged under the wrong one does not match.
constexpr UINT32 kEntry = TOVI_DEBUG_FUNCTION_ENTRY;
constexpr UINT32 kFlash = TOVI_DEBUG_FLASH;
constexpr UINT32 kEeprom = TOVI_DEBUG_EEPROM;

// The entry line is written before the handle is looked at, so it is expected even from a call
// with a bad handle.
const Line kAcquireEntry{kEntry, "Entering ToviAcquireFlashOwnership\n"};
const Line kReleaseEntry{kEntry, "Entering ToviReleaseFlashOwnership\n"};
const Line kReacquireWarning{kFlash, "Warning! Trying to reacquire flash ownership!\n"};
const Line kNothingHeldWarning{kFlash, "Warning! Trying to release flash ownership that was not acquired!\n"};

// The tests act on adapter_ through its handle h_, both from the base fixture, and its function
// slots stay empty until a recorder or SlotEeprom fills them. What the core does alone is
// therefore the starting point of each test, and a module's behaviour is added on top.
class FlashTest : public LiveAdapterTest {
protected:
    // Lines outside the enabled masks would be missing from the log, and the tests compare the
    // whole log, so the masks are set before a test body starts.
    FlashTest() { ToviEnableDebugPrint(kEntry | kFlash | kEeprom); }

    // Gives the read flag first and the write flag second, straight from the adapter's record.
    // Checking the record apart from the returned status shows that a failed call left the
    // bookkeeping alone.
    std::pair<bool, bool> Held() const {
        return {adapter_.FlashInfo.FlashReadOwnership != FALSE, adapter_.FlashInfo.FlashWriteOwnership != FALSE};
    }
};

// ---- ownership ------------------------------------------------------------------------------

class OwnershipTest : public FlashTest {
protected:
    // Both recorders append to one list, so a test sees the order between acquire and release and
    // not only their counts. The callbacks read the answer members at the time of the call, which
    // lets a test change the module's status halfway.
    OwnershipTest() {
        acquire_.OnCall([this](TOVI_ADAPTER_HANDLE, BOOLEAN write) {
            // The raw number goes into the text, so a value of 2 shows as "acquire 2" and is not
            // flattened to 1.
            order_.push_back("acquire " + std::to_string(write));
            return acquireAnswer_;
        });
        release_.OnCall([this](TOVI_ADAPTER_HANDLE) {
            order_.push_back("release");
            return releaseAnswer_;
        });
    }
    TOVI_STATUS acquireAnswer_ = 0;
    TOVI_STATUS releaseAnswer_ = 0;
    std::vector<std::string> order_;
    // The recorders are declared after the answers and the list that their callbacks use. Members
    // are destroyed in reverse order, so the callbacks go before the data they refer to.
    SlotRecorder<&Table::ToviFuncAcquireFlashOwnership> acquire_{h_, 0};
    SlotRecorder<&Table::ToviFuncReleaseFlashOwnership> release_{h_, 0};
};

// The second call answers success from the record alone: the module sees one acquire, and the only
// trace of the repeat is the warning after its entry line.
TEST_F(OwnershipTest, TheHeldKindIsNotAcquiredAgain) {
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, FALSE), 0u);
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, FALSE), 0u);
    EXPECT_EQ(order_, (std::vector<std::string>{"acquire 0"}));
    EXPECT_EQ(Held(), std::pair(true, false));
    EXPECT_EQ(LogLines(), (std::vector<Line>{kAcquireEntry, kAcquireEntry, kReacquireWarning}));
}

// Changing from read to write costs two module calls, release and then acquire. The release entry
// line after the warning shows that the change goes through ToviReleaseFlashOwnership, so its
// rules for failures hold here too.
TEST_F(OwnershipTest, TheOtherKindIsGivenUpFirst) {
    ASSERT_EQ(ToviAcquireFlashOwnership(h_, FALSE), 0u);
    // Drops the first acquire's entry line, so the comparison below covers the change of kind
    // alone.
    SystemLog().clear();
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, TRUE), 0u);
    EXPECT_EQ(order_, (std::vector<std::string>{"acquire 0", "release", "acquire 1"}));
    EXPECT_EQ(Held(), std::pair(false, true));
    EXPECT_EQ(LogLines(), (std::vector<Line>{kAcquireEntry, kReacquireWarning, kReleaseEntry}));
    // And back: write given up, read acquired.
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, FALSE), 0u);
    EXPECT_EQ(Held(), std::pair(true, false));
    EXPECT_EQ(ToviReleaseFlashOwnership(h_), 0u);
    EXPECT_EQ(Held(), std::pair(false, false));
    // The list covers the whole test: three acquires and three releases, each acquire of a new
    // kind preceded by the release of the old one.
    EXPECT_EQ(order_,
              (std::vector<std::string>{"acquire 0", "release", "acquire 1", "release", "acquire 0", "release"}));
}

// A 2 sets the read flag, so the following 0 counts as the kind already held and the module is not
// called a second time.
TEST_F(OwnershipTest, OnlyAOneAsksForWrite) {
    // Any other value is a read, passed to the module as it came.
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, 2), 0u);
    EXPECT_EQ(Held(), std::pair(true, false));
    EXPECT_EQ(order_, (std::vector<std::string>{"acquire 2"}));
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, 0), 0u);
    EXPECT_EQ(order_.size(), 1u);
}

// A release with nothing held is a success, not an error, so a caller may release without first
// asking whether it owns the flash. The module is not called.
TEST_F(OwnershipTest, ReleasingWhatIsNotHeldIsAWarning) {
    EXPECT_EQ(ToviReleaseFlashOwnership(h_), 0u);
    EXPECT_TRUE(order_.empty());
    EXPECT_EQ(LogLines(), (std::vector<Line>{kReleaseEntry, kNothingHeldWarning}));
}

// The flags change only after the module has succeeded. A failed acquire sets neither flag, and a
// failed release leaves write marked as held, so the record still agrees with what the module last
// granted.
TEST_F(OwnershipTest, AModuleFailureChangesNothing) {
    acquireAnswer_ = kModuleFailure;
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, TRUE), kModuleFailure);
    EXPECT_EQ(Held(), std::pair(false, false));

    acquireAnswer_ = 0;
    ASSERT_EQ(ToviAcquireFlashOwnership(h_, TRUE), 0u);
    releaseAnswer_ = kModuleFailure;
    EXPECT_EQ(ToviReleaseFlashOwnership(h_), kModuleFailure);
    EXPECT_EQ(Held(), std::pair(false, true));
}

// The change of kind stops at the failed release: "acquire 1" is missing from the list and read
// stays held. Going on would ask the module for write while it still has read out.
TEST_F(OwnershipTest, FailingToGiveUpTheOtherKindAcquiresNothing) {
    ASSERT_EQ(ToviAcquireFlashOwnership(h_, FALSE), 0u);
    releaseAnswer_ = kModuleFailure;
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, TRUE), kModuleFailure);
    EXPECT_EQ(order_, (std::vector<std::string>{"acquire 0", "release"}));
    EXPECT_EQ(Held(), std::pair(true, false));
}

// Uses the plain fixture because the slots have to be empty. Here "Not Implemented" is the final
// answer, as ownership has no fallback of the core's own.
TEST_F(FlashTest, OwnershipWithEmptySlotsOrABadHandle) {
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, TRUE), kNotImplemented);
    EXPECT_EQ(Held(), std::pair(false, false));
    // Set by hand, since an acquire through an empty slot fails and so cannot bring the record
    // into the held state.
    adapter_.FlashInfo.FlashReadOwnership = TRUE;
    EXPECT_EQ(ToviReleaseFlashOwnership(h_), kNotImplemented);
    // The read ownership cannot be given up, so write is not asked for.
    EXPECT_EQ(ToviAcquireFlashOwnership(h_, TRUE), kNotImplemented);
    EXPECT_EQ(Held(), std::pair(true, false));

    SystemLog().clear();
    EXPECT_EQ(ToviAcquireFlashOwnership(bad_, TRUE), kAdapterHandleInvalid);
    EXPECT_EQ(ToviReleaseFlashOwnership(nullptr), kAdapterHandleInvalid);
    EXPECT_EQ(LogLines(), (std::vector<Line>{kAcquireEntry, kReleaseEntry}));
}

// ---- flash geometry -------------------------------------------------------------------------

class GeometryTest : public FlashTest {
protected:
    // The usable and the actual size differ on purpose: an answer of 0x20000 proves that
    // ToviGetFlashSize reports the usable size, where 0x40000 would be the other field.
    GeometryTest() {
        adapter_.FlashInfo.FlashId = 0x20FD;
        adapter_.FlashInfo.UsableFlashSize = 0x20000;
        adapter_.FlashInfo.ActualFlashSize = 0x40000;
        adapter_.FlashInfo.SerialFlash = TRUE;
    }
};

TEST_F(GeometryTest, EmptySlotsAnswerFromTheFlashRecord) {
    UINT16 id = 0;
    UINT32 size = 0;
    TOVI_FLASH_INFORMATION info{};
    EXPECT_EQ(ToviGetFlashChipId(h_, &id), 0u);
    EXPECT_EQ(id, 0x20FD);
    EXPECT_EQ(ToviGetFlashSize(h_, &size), 0u);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(ToviGetFlashInfoStructure(h_, &info), 0u);
    // Comparing the whole structure byte by byte also covers SerialFlash and the actual size,
    // which the two single-value calls do not report.
    EXPECT_EQ(std::memcmp(&info, &adapter_.FlashInfo, sizeof info), 0);

    // An identifier the chip table does not list is still a flash.
    adapter_.FlashInfo.FlashId = 0x1234;
    EXPECT_EQ(ToviGetFlashChipId(h_, &id), 0u);
    EXPECT_EQ(id, 0x1234);
}

// The three fallbacks differ in order. Identifier and size are stored first and the status
// follows, so 0xFFFF and 0x20000 arrive along with the failure, while the structure is copied only
// when the flash is present.
TEST_F(GeometryTest, AnAbsentFlashIsReportedAfterTheValueIsStored) {
    adapter_.FlashInfo.FlashId = 0xFFFF;
    UINT16 id = 0;
    UINT32 size = 0;
    TOVI_FLASH_INFORMATION info{};
    // Neither zero nor the record's 0xFFFF, so both a copy and a clearing of the structure would
    // show.
    info.FlashId = 0xABCD;
    EXPECT_EQ(ToviGetFlashChipId(h_, &id), kFlashDoesNotExist);
    EXPECT_EQ(id, 0xFFFF);
    EXPECT_EQ(ToviGetFlashSize(h_, &size), kFlashDoesNotExist);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(ToviGetFlashInfoStructure(h_, &info), kFlashDoesNotExist);
    EXPECT_EQ(info.FlashId, 0xABCD);  // nothing copied
    EXPECT_EQ(info.UsableFlashSize, 0u);
}

TEST_F(GeometryTest, TheModulesAnswerOtherThanNotImplementedIsKept) {
    SlotRecorder<&Table::ToviFuncGetFlashChipId> idSlot(h_, kModuleFailure);
    SlotRecorder<&Table::ToviFuncGetFlashSize> sizeSlot(h_, 0);
    SlotRecorder<&Table::ToviFuncGetFlashInfoStructure> infoSlot(h_, kModuleFailure);
    // Writes 0x777, which is not the 0x20000 of the record, so the size seen below can only have
    // come from the module.
    sizeSlot.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* size) {
        *size = 0x777;
        return TOVI_STATUS{0};
    });
    UINT16 id = 0x1111;
    UINT32 size = 0;
    TOVI_FLASH_INFORMATION info{};
    // A failure other than "Not Implemented" is final. The record holds a usable identifier, yet
    // id keeps its 0x1111 because the fallback does not run.
    EXPECT_EQ(ToviGetFlashChipId(h_, &id), kModuleFailure);
    EXPECT_EQ(id, 0x1111);
    EXPECT_EQ(ToviGetFlashSize(h_, &size), 0u);
    EXPECT_EQ(size, 0x777u);
    EXPECT_EQ(ToviGetFlashInfoStructure(h_, &info), kModuleFailure);
    EXPECT_EQ(info.FlashId, 0u);

    // The module's own "Not Implemented" falls back as an empty slot does.
    idSlot.Answer(kNotImplemented);
    EXPECT_EQ(ToviGetFlashChipId(h_, &id), 0u);
    EXPECT_EQ(id, 0x20FD);

    // Refused before the module is asked.
    EXPECT_EQ(ToviGetFlashChipId(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetFlashSize(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetFlashInfoStructure(h_, nullptr), 1u);
    EXPECT_EQ(ToviGetFlashChipId(bad_, &id), kAdapterHandleInvalid);
    EXPECT_EQ(ToviGetFlashSize(bad_, &size), kAdapterHandleInvalid);
    EXPECT_EQ(ToviGetFlashInfoStructure(bad_, &info), kAdapterHandleInvalid);
    // Two calls are the failing one and the one answered "Not Implemented". The null outputs and
    // the bad handles add nothing to the three counts, so those checks come before the slot is
    // reached.
    EXPECT_EQ(idSlot.Calls().size(), 2u);
    EXPECT_EQ(sizeSlot.Calls().size(), 1u);
    EXPECT_EQ(infoSlot.Calls().size(), 1u);
}

// ---- EEPROM from single words ---------------------------------------------------------------

using EepromTest = FlashTest;

// Erasing goes on past a failed word, so one bad word does not leave the rest with old contents.
// The status remembered is that of word 10, and the later failure of word 20 does not replace it.
TEST_F(EepromTest, EraseWritesEveryWordAndAnswersTheFirstFailure) {
    // The words start as 0x1234 and not as 0xFFFF, or a word that was skipped would look erased.
    tovi_test::SlotEeprom eeprom(h_, std::vector<UINT16>(64, 0x1234));
    eeprom.Fail(10, kModuleFailure);
    eeprom.Fail(20, kOtherFailure);
    EXPECT_EQ(ToviEraseEepromImage(h_), kModuleFailure);
    ASSERT_EQ(eeprom.writes.size(), 64u);
    for (UINT32 word = 0; word < 64; ++word) {
        EXPECT_EQ(eeprom.writes[word], std::pair(word, UINT16{0xFFFF}));
        // The two refused words keep 0x1234 although a write to each was recorded: attempts and
        // contents are checked separately.
        EXPECT_EQ(eeprom.words[word], eeprom.failingReads.contains(word) ? 0x1234 : 0xFFFF) << word;
    }
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 65u);  // the announcement, then each write's own line
    EXPECT_EQ(lines[0], (Line{kEeprom, "Erasing EEPROM generically\n"}));
    EXPECT_EQ(lines[1], (Line{kEeprom, "Wrote 0xffff to word 0\n"}));
    EXPECT_EQ(lines[64], (Line{kEeprom, "Wrote 0xffff to word 63\n"}));

    // With the failures lifted the same image erases with success, so no status is carried over
    // from the run before.
    eeprom.FailAll({});
    EXPECT_EQ(ToviEraseEepromImage(h_), 0u);
}

// The generic erase needs a size. An empty EEPROM and a failing size query both end in "Not
// Implemented" with no word written, but the announcement is logged before the size is known.
TEST_F(EepromTest, EraseWithoutASizeOrByTheModule) {
    tovi_test::SlotEeprom eeprom(h_, {});
    EXPECT_EQ(ToviEraseEepromImage(h_), kNotImplemented);
    EXPECT_EQ(LogLines(), (std::vector<Line>{{kEeprom, "Erasing EEPROM generically\n"}}));

    eeprom.words.assign(4, 0);
    eeprom.sizeAnswer = kModuleFailure;  // the size it wrote does not count
    EXPECT_EQ(ToviEraseEepromImage(h_), kNotImplemented);
    EXPECT_TRUE(eeprom.writes.empty());

    // Once the module has an erase of its own, its status is the answer whether it fails or
    // succeeds, and the generic loop does not touch the words.
    SlotRecorder<&Table::ToviFuncEraseEepromImage> erase(h_, kModuleFailure);
    EXPECT_EQ(ToviEraseEepromImage(h_), kModuleFailure);
    erase.Answer(0);
    EXPECT_EQ(ToviEraseEepromImage(h_), 0u);
    EXPECT_TRUE(eeprom.writes.empty());
    EXPECT_EQ(ToviEraseEepromImage(bad_), kAdapterHandleInvalid);
    EXPECT_EQ(erase.Calls().size(), 2u);
}

// Each word gives its low byte first: 0x2211 becomes 0x11, 0x22. The fourth word, 0x9999, lies
// outside the address and must be neither read nor seen in the result.
TEST_F(EepromTest, ReadMacAddressFromWordsZeroToTwo) {
    tovi_test::SlotEeprom eeprom(h_, {0x2211, 0x4433, 0x6655, 0x9999});
    std::array<UINT8, 6> mac{};
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), 0u);
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(eeprom.reads, (std::vector<UINT32>{0, 1, 2}));

    // A failed word keeps the one read before; the later words are still read.
    eeprom.reads.clear();
    eeprom.Fail(1, kModuleFailure);
    eeprom.Fail(2, kOtherFailure);
    eeprom.words[0] = 0xBBAA;
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), kModuleFailure);
    // Word 0 gives AA BB. Words 1 and 2 fail, the value 0xBBAA is still in hand both times, and so
    // the pair appears three times. The buffer is filled even though the call fails, so callers
    // must go by the status.
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0xAA, 0xBB, 0xAA, 0xBB, 0xAA, 0xBB}));
    EXPECT_EQ(eeprom.reads, (std::vector<UINT32>{0, 1, 2}));

    eeprom.reads.clear();
    // Reading tells the kinds apart: SAN is "feature not supported" and BMC is "Not Implemented".
    // Writing gives "Not Implemented" for both.
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_SAN, mac.data()), kFeatureNotSupported);
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_BMC, mac.data()), kNotImplemented);
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_LAN, nullptr), 1u);
    EXPECT_EQ(ToviReadMacAddressFromEeprom(bad_, TOVI_MAC_ADDRESS_LAN, mac.data()), kAdapterHandleInvalid);
    EXPECT_TRUE(eeprom.reads.empty());
}

// The module is asked before the kind is checked, which is why a SAN read can succeed here though
// the fallback would refuse it. A failing module write is answered as it is, without a second try
// through the words.
TEST_F(EepromTest, TheModulesMacAddressOperationsComeFirst) {
    tovi_test::SlotEeprom eeprom(h_, {0x2211, 0x4433, 0x6655});
    SlotRecorder<&Table::ToviFuncReadMacAddressFromEeprom> read(h_, 0);
    SlotRecorder<&Table::ToviFuncWriteMacAddressToEeprom> write(h_, kModuleFailure);
    std::array<UINT8, 6> mac{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ToviReadMacAddressFromEeprom(h_, TOVI_MAC_ADDRESS_SAN, mac.data()), 0u);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), kModuleFailure);
    EXPECT_TRUE(eeprom.reads.empty());
    EXPECT_TRUE(eeprom.writes.empty());
    ASSERT_EQ(read.Calls().size(), 1u);
    EXPECT_EQ(std::get<1>(read.Calls()[0]), TOVI_MAC_ADDRESS_SAN);
    // The slot gets the caller's own buffer and not a copy, so what the module writes there lands
    // directly with the caller.
    EXPECT_EQ(std::get<2>(write.Calls()[0]), mac.data());
}

TEST_F(EepromTest, WriteMacAddressToWordsZeroToTwo) {
    // The fourth word is there to show that the write stops after word 2; it must still be 0 at
    // the end.
    tovi_test::SlotEeprom eeprom(h_, {0, 0, 0, 0});
    std::array<UINT8, 6> mac{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), 0u);
    const std::vector<std::pair<UINT32, UINT16>> expected{{0, 0x2211}, {1, 0x4433}, {2, 0x6655}};
    EXPECT_EQ(eeprom.writes, expected);
    EXPECT_EQ(eeprom.words, (std::vector<UINT16>{0x2211, 0x4433, 0x6655, 0}));

    // Every word is written; the first failure is the answer.
    eeprom.writes.clear();
    eeprom.Fail(0, kModuleFailure);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, mac.data()), kModuleFailure);
    // The failure at word 0 does not shorten the list: words 1 and 2 are written just as in the
    // good run.
    EXPECT_EQ(eeprom.writes, expected);

    // Only the LAN address lies in these words.
    eeprom.writes.clear();
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_SAN, mac.data()), kNotImplemented);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_BMC, mac.data()), kNotImplemented);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(h_, TOVI_MAC_ADDRESS_LAN, nullptr), 1u);
    EXPECT_EQ(ToviWriteMacAddressToEeprom(bad_, TOVI_MAC_ADDRESS_LAN, mac.data()), kAdapterHandleInvalid);
    EXPECT_TRUE(eeprom.writes.empty());
}

// The number is word 8 shifted up by 16 bits plus word 9. A half that cannot be read counts as 0
// while the other half is kept, so a failure at word 8 still leaves 0x00005678 in the output.
TEST_F(EepromTest, PartNumberFromWordsEightAndNine) {
    std::vector<UINT16> words(16, 0);
    words[8] = 0x1234;
    words[9] = 0x5678;
    tovi_test::SlotEeprom eeprom(h_, words);
    struct Case {
        std::map<UINT32, TOVI_STATUS> failing;
        TOVI_STATUS status;
        UINT32 partNumber;
    };
    const Case cases[] = {
        {{}, 0, 0x12345678},
        {{{8, kModuleFailure}}, kModuleFailure, 0x00005678},
        {{{9, kModuleFailure}}, kModuleFailure, 0x12340000},
        {{{8, kModuleFailure}, {9, kOtherFailure}}, kModuleFailure, 0},
    };
    for (const Case& c : cases) {
        eeprom.FailAll(c.failing);
        eeprom.reads.clear();
        // Starts as all ones so that a zero half is shown to have been written by the call and not
        // left over.
        UINT32 partNumber = 0xFFFFFFFF;
        EXPECT_EQ(ToviReadPartNumber(h_, &partNumber), c.status);
        EXPECT_EQ(partNumber, c.partNumber);
        // Word 9 is read even after word 8 has failed, as the readable half is still wanted.
        EXPECT_EQ(eeprom.reads, (std::vector<UINT32>{8, 9}));
    }

    eeprom.reads.clear();
    EXPECT_EQ(ToviReadPartNumber(h_, nullptr), 1u);
    UINT32 partNumber = 0;
    EXPECT_EQ(ToviReadPartNumber(bad_, &partNumber), kAdapterHandleInvalid);
    SlotRecorder<&Table::ToviFuncReadPartNumber> slot(h_, kModuleFailure);
    EXPECT_EQ(ToviReadPartNumber(h_, &partNumber), kModuleFailure);
    EXPECT_TRUE(eeprom.reads.empty());
}

// Both steps fail, with different codes. The CRC status is dropped and the checksum still runs,
// and it runs second, so that it is computed with the new CRCs already in place.
TEST_F(EepromTest, ChecksumAndCrcAnswerTheChecksum) {
    std::vector<std::string> order;
    SlotRecorder<&Table::ToviFuncEvaluateManageabilityCrcs> crcs(h_, kModuleFailure);
    SlotRecorder<&Table::ToviFuncUpdateEepromChecksum> checksum(h_, kOtherFailure);
    crcs.OnCall([&](TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN) {
        order.push_back("crcs");
        return kModuleFailure;
    });
    checksum.OnCall([&](TOVI_ADAPTER_HANDLE) {
        order.push_back("checksum");
        return kOtherFailure;
    });
    EXPECT_EQ(ToviUpdateEepromChecksumAndCrc(h_), kOtherFailure);
    EXPECT_EQ(order, (std::vector<std::string>{"crcs", "checksum"}));
    ASSERT_EQ(crcs.Calls().size(), 1u);
    // The CRC slot gets no buffer, a length of 0 and TRUE.
    EXPECT_EQ(crcs.Calls()[0], std::tuple(h_, static_cast<UINT16*>(nullptr), UINT32{0}, BOOLEAN{TRUE}));
    EXPECT_EQ(ToviUpdateEepromChecksumAndCrc(bad_), kAdapterHandleInvalid);
}

TEST_F(EepromTest, EepromInfoGivesTheModuleAChanceToSizeIt) {
    SlotRecorder<&Table::ToviFuncGetEepromSize> size(h_, kModuleFailure);
    // The callback sets the size in the adapter's record and then fails. The function looks at the
    // record again and not at the status, so 128 words count as sized and the second call skips
    // the module.
    size.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32*) {
        adapter_.EepromInfo.SizeInWords = 128;
        return kModuleFailure;  // not what counts
    });
    EXPECT_EQ(ToviGetEepromInfo(h_), &adapter_.EepromInfo);
    EXPECT_EQ(adapter_.EepromInfo.SizeInWords, 128u);
    EXPECT_EQ(ToviGetEepromInfo(h_), &adapter_.EepromInfo);
    EXPECT_EQ(size.Calls().size(), 1u);  // sized: not asked again
    EXPECT_EQ(ToviGetEepromInfo(bad_), nullptr);
    EXPECT_EQ(ToviGetEepromInfo(nullptr), nullptr);
}

// Without a size slot the record is still returned, with SizeInWords at 0. A pointer that is not
// null therefore does not promise a size, and callers have to be ready for 0.
TEST_F(EepromTest, EepromInfoOfAModuleThatCannotSizeIt) {
    EXPECT_EQ(ToviGetEepromInfo(h_), &adapter_.EepromInfo);
    EXPECT_EQ(adapter_.EepromInfo.SizeInWords, 0u);
}

}  // namespace
