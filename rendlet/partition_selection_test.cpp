/*
 * Runs the full, partial and restore entry points on images built in memory and compares what a
 * simulated firmware received with slices of those images. A typical test sets the firmware's list
 * of updatable partitions, runs one update, then reads the recorded start request and data
 * payload. Both sides take part in the choice: the image offers tags, instances and UPVs, while
 * the firmware's list decides what is wanted and, for a full update, in which order. Connection
 * and partition table outlive a call, so tests that run several updates call Fresh() in between
 * where that state would matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rendlet/rendlet_test_support.h"

namespace {

using namespace rendlet_test;
using test_image::BuildFullImage;
using test_image::Bytes;
using test_image::FullImage;
using test_image::FullImageContent;
using test_image::Partition;
using test_image::PartitionContent;
using test_image::Tag;

// Sixteen different non-zero values, so an identifier that arrives zeroed, shifted or reordered
// fails the comparison with the start request.
constexpr uint8_t kOemId[16] = {0x10, 0x32, 0x54, 0x76, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Pieces of an image, joined in the given order.
Bytes Join(const Bytes& image, std::initializer_list<std::pair<uint32_t, uint32_t>> pieces) {
    // A piece is an offset and a length, not a begin and an end, and must lie within the image.
    // Pieces {4, 2} and {0, 3} give bytes 4, 5, 0, 1, 2: the order of the list decides, not the
    // order in the file.
    Bytes joined;
    for (const auto& [offset, length] : pieces) {
        joined.insert(joined.end(), image.begin() + offset, image.begin() + offset + length);
    }
    return joined;
}

// Uses the builder's record rather than the table inside the image bytes, so it still gives the
// original place after a test has overwritten a table entry.
std::pair<uint32_t, uint32_t> Piece(const test_image::TableEntry& entry) {
    return {entry.offset, entry.length};
}

// The unlisted partition at `index`, as long as its bytes.
std::pair<uint32_t, uint32_t> Unlisted(const FullImage& image, size_t index) {
    // Only start offsets are recorded for unlisted partitions, so the length is the distance to
    // the next start or, for the last one, to the end of the file. Offsets 1000 and 1400 in a
    // 2000-byte file give lengths 400 and 600. A trailer would be counted into the last partition,
    // so use this only on images without one.
    const uint32_t offset = image.unlistedOffsets[index];
    const uint32_t end = index + 1 < image.unlistedOffsets.size() ? image.unlistedOffsets[index + 1]
                                                                  : static_cast<uint32_t>(image.bytes.size());
    return {offset, end - offset};
}

// Takes tag, instance and UPV in the same order as Partition(), so that a firmware entry and the
// image partition meant to match it can be compared by eye.
sim::UpdatablePartition Expected(uint32_t tag, uint32_t instance, uint32_t upv) {
    return {.tag = tag, .expectedInstance = instance, .expectedUpv = upv};
}

// GOLX is always entry 0 and WIRQ entry 1, so the first partition in `more` is image.entries[2].
// The tests index the entries on that basis; changing the order here breaks them.
FullImageContent MainWith(std::vector<PartitionContent> more, std::vector<PartitionContent> unlisted = {}) {
    FullImageContent content;
    content.listed = {Partition(kGolx), Partition(kWirq)};
    content.listed.insert(content.listed.end(), more.begin(), more.end());
    content.unlisted = std::move(unlisted);
    return content;
}

// Wraps the entry points for tests that hold an image as bytes: these functions take a path, so
// the helpers write the bytes to a file first and fill in the arguments a test does not care
// about.
class PartitionSelectionTest : public UpdateTest {
protected:
    // Replaces the whole list. Its order is significant, since a full update sends partitions in
    // list order.
    void Lists(std::vector<sim::UpdatablePartition> partitions) { fw_->GetState().partitions = std::move(partitions); }

    // What File() returns lives until the end of the full expression, so the pointer from c_str()
    // holds for the whole call. The same goes for the helpers below.
    uint32_t Full(const Bytes& bytes, const char* password = nullptr, uint32_t reserved = 0, uint32_t flags = 0) {
        return RendleFull(File(bytes).c_str(), password, 0, reserved, kOemId, flags, nullptr);
    }
    // The fixed password is six characters long, which the tests find again as passwordLength. A
    // null `upv` is accepted by the entry point.
    uint32_t PartialByName(const Bytes& bytes, uint32_t tag, uint32_t* upv = nullptr) {
        return RendlePartial(File(bytes).c_str(), tag, 0, upv, "secret", 0, kOemId, 0, nullptr);
    }
    uint32_t PartialByInstance(const Bytes& bytes, uint32_t tag, uint32_t instance, uint32_t reset = 0) {
        // A marker value: the entry point gets a pointer to it but must leave it alone, on success
        // and on failure. Even a write of zero would be caught below.
        uint32_t out = 0xABCD;
        const uint32_t result =
            RendlePartialWithInstanceId(File(bytes).c_str(), tag, instance, reset, &out, 0, nullptr);
        EXPECT_EQ(out, 0xABCDu);
        return result;
    }

    // As at the start of a run: no connection (so no end reply pending) and
    // no table copy.
    void Fresh() {
        // Requests already recorded by the firmware survive this, as does its partition list. A
        // later count therefore still includes earlier updates, and a test that needs another list
        // must set it.
        linux_wrapper_testing::ResetState();
        rendlelib_testing::ResetPartitionTableCache();
    }

    // Dereferences without a check, so call it only once a start request has arrived. The tests
    // ensure that with an ASSERT on the update's result beforehand.
    const sim::StartRequest& Start() const { return *fw_->Start(); }
    // Looks at the whole record, not just the latest update; after one successful start it stays
    // true for the rest of the test.
    bool Sent() const { return fw_->CountOf(sim::UpdateClient::kStart) != 0; }
};

// ---- full update ----------------------------------------------------------------

TEST_F(PartitionSelectionTest, FullUpdateSendsMainPartitionsThenTheFirmwaresEntriesThenTheModule) {
    // Entry 0 is BYMT, 1 is WIRQ and 2 is GOLX, the reverse of the order in which they must be
    // sent.
    FullImageContent content;
    // Table order is not send order.
    content.listed = {Partition(kBymt, 5, 0x00030001), Partition(kWirq), Partition(kGolx)};
    content.unlisted = {Partition(kJark)};
    const FullImage image = BuildFullImage(content);
    Lists({Expected(kBymt, 5, 0x00030001)});

    ASSERT_EQ(Full(image.bytes, "pw", 0x1234, 0), 0u);
    EXPECT_EQ(g_fwuError, 0u);
    const auto golx = Piece(image.entries[2]);
    const auto wirq = Piece(image.entries[1]);
    const auto bymt = Piece(image.entries[0]);
    const auto jark = Unlisted(image, 0);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {golx, wirq, bymt, jark}));
    // The module travels at the end of the same payload but is left out of this length; it is
    // announced separately in jarkLength.
    EXPECT_EQ(Start().length, golx.second + wirq.second + bymt.second);
    EXPECT_EQ(Start().jarkLength, jark.second);
    EXPECT_EQ(Start().partial, 0);
    // A full update names no single partition, so the tag stays 0; a partial update puts its tag
    // here.
    EXPECT_EQ(Start().partitionTag, 0u);
    EXPECT_EQ(Start().reserved, 0x1234u);
    // The length counts the two characters without a terminator.
    EXPECT_EQ(Start().passwordLength, 2);
    EXPECT_EQ(std::string(Start().password.begin(), Start().password.begin() + 2), "pw");
    EXPECT_TRUE(std::equal(Start().oemId.begin(), Start().oemId.end(), kOemId));
    EXPECT_EQ(Start().ignore, 0u);
}

TEST_F(PartitionSelectionTest, FullUpdateOrdersPartitionsByTheFirmwaresList) {
    const FullImage image = BuildFullImage(MainWith({Partition(kBymt, 1), Partition(kJusk, 2)}));
    Lists({Expected(kJusk, 2, 0x00010000), Expected(kBymt, 1, 0x00010000)});

    ASSERT_EQ(Full(image.bytes), 0u);
    // The table holds BYMT as entry 2 and JUSK as entry 3, but the firmware lists JUSK first, so
    // entry 3 goes out before entry 2.
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Piece(image.entries[0]), Piece(image.entries[1]),
                                                     Piece(image.entries[3]), Piece(image.entries[2])}));
    // The image has no JARK. A full update still succeeds then and announces a module of length
    // zero.
    EXPECT_EQ(Start().jarkLength, 0u);
}

TEST_F(PartitionSelectionTest, FullUpdateNeedsAPartitionForEveryFirmwareEntry) {
    const FullImage image = BuildFullImage(MainWith({Partition(kBymt, 1)}));
    // BYMT can be found but PHUV is nowhere in the image. One missing partition refuses the whole
    // update before the start request, rather than sending the part that was found.
    Lists({Expected(kBymt, 1, 0x00010000), Expected(kPhuv, 1, 0x00010000)});
    EXPECT_EQ(Full(image.bytes), 8771u);
    EXPECT_EQ(g_fwuError, 8771u);
    EXPECT_FALSE(Sent());
}

TEST_F(PartitionSelectionTest, FullUpdateSkipsAnEmptyZoqcEntryOnly) {
    struct Case {
        uint32_t tag;
        uint32_t result;
    };
    // The entry points at the start of the file, where no partition lies.
    for (const Case c : {Case{kZoqc, 0}, Case{kJusk, 8771}}) {
        SCOPED_TRACE(c.tag == kZoqc ? "ZOQC" : "JUSK");
        Fresh();
        FullImage image = BuildFullImage(MainWith({Partition(c.tag)}));
        test_image::PutU32(image.bytes, test_image::TableEntryOffset(2), c.tag);
        // The entry is patched after building, so the main partitions keep their places and only
        // entry 2 becomes empty.
        test_image::PutU32(image.bytes, test_image::TableEntryOffset(2) + test_image::kEntryOffsetField, 0);
        test_image::PutU32(image.bytes, test_image::TableEntryOffset(2) + test_image::kEntryLengthField, 0);
        // The firmware asks for neither tag, so the two outcomes come from reading the table
        // alone: an empty ZOQC entry is passed over, while an empty JUSK entry is still parsed as
        // a partition and fails.
        Lists({});
        EXPECT_EQ(Full(image.bytes), c.result);
        if (c.result == 0) {
            EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Piece(image.entries[0]), Piece(image.entries[1])}));
        }
    }
}

TEST_F(PartitionSelectionTest, FullUpdateTakesTheExpectedInstanceFromAfterTheTable) {
    const FullImage image = BuildFullImage(
        MainWith({Partition(kBymt, 7, 0x00020000)}, {Partition(kBymt, 5, 0x00020000), Partition(kJark)}));
    // The listed BYMT has the wanted UPV but instance 7, so only the instance number rules it out.
    // The search then continues behind the table and finds instance 5.
    Lists({Expected(kBymt, 5, 0x00020000)});

    ASSERT_EQ(Full(image.bytes), 0u);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Piece(image.entries[0]), Piece(image.entries[1]),
                                                     Unlisted(image, 0), Unlisted(image, 1)}));
    // The BYMT found behind the table is an ordinary partition: only the JARK after it counts as
    // the module.
    EXPECT_EQ(Start().jarkLength, Unlisted(image, 1).second);
}

TEST_F(PartitionSelectionTest, BytesAfterTheTableEndTheModuleSearchButFailTheInstanceSearch) {
    const Bytes junk(64, 0xEE);
    // Every entry matched: only the module search meets the junk.
    FullImageContent matched = MainWith({Partition(kBymt, 5)});
    // There are no unlisted partitions, so the first thing met behind the table is the junk.
    matched.trailer = junk;
    const FullImage image = BuildFullImage(matched);
    Lists({Expected(kBymt, 5, 0x00010000)});
    ASSERT_EQ(Full(image.bytes), 0u);
    EXPECT_EQ(fw_->DataPayload(),
              Join(image.bytes, {Piece(image.entries[0]), Piece(image.entries[1]), Piece(image.entries[2])}));
    EXPECT_EQ(Start().jarkLength, 0u);

    // The listed partition has another instance: the walk after the table finds no partition.
    Fresh();
    // The image is unchanged; only the wanted instance differs. Entry 2 has instance 5, so the
    // search for 6 runs on into the junk and reports 8707. Where nothing follows the table, a
    // missing partition gives 8771 instead.
    Lists({Expected(kBymt, 6, 0x00010000)});
    EXPECT_EQ(Full(image.bytes), 8707u);
    EXPECT_EQ(fw_->CountOf(sim::UpdateClient::kStart), 1u);  // the first update's only
}

TEST_F(PartitionSelectionTest, FullUpdateRefusesAModuleLongerThanTheFile) {
    PartitionContent jark = Partition(kJark);
    // The module claims 1 MiB, more than the file holds. Junk merely ends the module search, but a
    // recognised JARK that overruns the file refuses the update.
    jark.partitionLength = 0x100000;
    const FullImage image = BuildFullImage(MainWith({}, {jark}));
    Lists({});
    EXPECT_EQ(Full(image.bytes), 8771u);
    EXPECT_FALSE(Sent());
}

// The parser's "no valid partition here" is its own: the user sees the image refused.
TEST_F(PartitionSelectionTest, ATableEntryThatIsNoPartitionMakesTheImageInvalid) {
    FullImage image = BuildFullImage(MainWith({Partition(kBymt, 1)}));
    // Only the partition's own first four bytes change. The table still points to it correctly, so
    // the failure appears when the partition itself is parsed.
    test_image::PutU32(image.bytes, image.entries[2].offset, Tag("$CPX"));
    const struct {
        const char* name;
        std::function<uint32_t()> run;
    } kinds[] = {
        {"full", [&] { return Full(image.bytes); }},
        {"partial by name", [&] { return PartialByName(image.bytes, kBymt); }},
        {"partial by instance", [&] { return PartialByInstance(image.bytes, kBymt, 1); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Fresh();
        // Cleared for each kind, so that the code checked below cannot be left over from the
        // previous run.
        g_fwuError = 0;
        Lists({Expected(kBymt, 1, 0x00010000)});
        EXPECT_EQ(kind.run(), 8771u);
        EXPECT_EQ(g_fwuError, 8771u);
        EXPECT_FALSE(Sent());
    }
}

// ---- partial update by name ---------------------------------------------------------

TEST_F(PartitionSelectionTest, PartialUpdateSendsTheTablesPartitionTheFirmwareExpects) {
    const FullImage image =
        BuildFullImage(MainWith({Partition(kPhuv, 3, 0x00050000), Partition(kBymt, 3, 0x00050000)}));
    // The last entry with the tag decides.
    Lists({Expected(kBymt, 9, 0x00090000), Expected(kPhuv, 3, 0x00050000), Expected(kBymt, 3, 0x00050007)});

    // The result is the firmware's UPV, 0x00050007, not the image's 0x00050000. The two match
    // because only the high halves, both 0x0005, are compared. Had the first BYMT entry decided,
    // instance 9 would have matched nothing.
    uint32_t upv = 0;
    ASSERT_EQ(PartialByName(image.bytes, kBymt, &upv), 0u);
    EXPECT_EQ(upv, 0x00050007u);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Piece(image.entries[3])}));
    EXPECT_EQ(Start().length, image.entries[3].length);
    EXPECT_EQ(Start().jarkLength, 0u);
    EXPECT_EQ(Start().partial, 1);
    EXPECT_EQ(Start().partitionTag, kBymt);
    EXPECT_EQ(Start().passwordLength, 6);
    EXPECT_TRUE(std::equal(Start().oemId.begin(), Start().oemId.end(), kOemId));
}

TEST_F(PartitionSelectionTest, PartialUpdateLooksAfterTheTableAndInSinglePartitionFiles) {
    // The table's partition has another UPV major half.
    const FullImage image = BuildFullImage(MainWith(
        {Partition(kBymt, 3, 0x00060000)}, {Partition(kPhuv, 3, 0x00050000), Partition(kBymt, 3, 0x00050001)}));
    // Behind the table the walk steps over PHUV, whose instance and UPV would fit but whose tag
    // does not, and takes the BYMT with 0x00050001; its low half differs from the list and is
    // ignored.
    Lists({Expected(kBymt, 3, 0x00050000)});
    ASSERT_EQ(PartialByName(image.bytes, kBymt), 0u);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Unlisted(image, 1)}));

    // The largest low half still matches 0x00050000. This file has no table at all, just the
    // partition, and is sent whole.
    const Bytes single = test_image::BuildPartition(Partition(kBymt, 3, 0x0005FFFF));
    Fresh();
    ASSERT_EQ(PartialByName(single, kBymt), 0u);
    EXPECT_EQ(fw_->DataPayload(), single);
}

TEST_F(PartitionSelectionTest, PartialUpdateWithTheSamePartitionTwiceFails) {
    // Both entries fit in tag, instance and UPV, so nothing tells them apart. This has its own
    // code, 8741, distinct from the 8771 of a partition that is not found.
    const FullImage image = BuildFullImage(MainWith({Partition(kBymt, 3), Partition(kBymt, 3)}));
    Lists({Expected(kBymt, 3, 0x00010000)});
    EXPECT_EQ(PartialByName(image.bytes, kBymt), 8741u);
    EXPECT_FALSE(Sent());
}

TEST_F(PartitionSelectionTest, PartialUpdateRefusals) {
    const Bytes full = BuildFullImage(MainWith({Partition(kBymt, 3)})).bytes;
    const std::array<PartitionContent, 2> mains = {Partition(kGolx), Partition(kWirq)};
    const Bytes restore = test_image::BuildPartitions(mains);
    struct Case {
        const char* what;
        const Bytes* image;
        uint32_t tag;
        std::vector<sim::UpdatablePartition> listed;
        uint32_t result;
    };
    // The codes separate the causes: 8795 for the tag argument itself, 8789 when the firmware's
    // list is empty or lacks the tag, and 8771 when the image is of the wrong kind or has no
    // matching partition.
    const std::vector<Case> cases = {
        {"restore-point image", &restore, kBymt, {Expected(kBymt, 3, 0x00010000)}, 8771},
        {"tag 0", &full, 0, {Expected(kBymt, 3, 0x00010000)}, 8795},
        {"no entries", &full, kBymt, {}, 8789},
        {"tag not listed", &full, kPhuv, {Expected(kBymt, 3, 0x00010000)}, 8789},
        {"no such instance", &full, kBymt, {Expected(kBymt, 4, 0x00010000)}, 8771},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Lists(c.listed);
        EXPECT_EQ(PartialByName(*c.image, c.tag), c.result);
        EXPECT_EQ(g_fwuError, c.result);
        EXPECT_FALSE(Sent());
    }
}

// ---- partial update by instance identifier ---------------------------------------------

TEST_F(PartitionSelectionTest, InstancePathSkipsZoqcTableEntries) {
    const FullImage image =
        BuildFullImage(MainWith({Partition(kZoqc, 0x12, 0x00070000)}, {Partition(kZoqc, 0x12, 0x00070001)}));
    // Both ZOQC partitions have instance 0x12, so skipping the table entry is what leaves the
    // unlisted one as the choice. The firmware expects instance 1, which does not matter here: the
    // caller's instance is used.
    Lists({Expected(kZoqc, 1, 0x00070000)});

    ASSERT_EQ(PartialByInstance(image.bytes, kZoqc, 0x12, 1), 0u);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Unlisted(image, 0)}));
    EXPECT_EQ(Start().partial, 1);
    EXPECT_EQ(Start().partitionTag, kZoqc);
    // This entry point takes neither password nor OEM identifier, so both reach the firmware
    // empty.
    EXPECT_EQ(Start().passwordLength, 0);
    EXPECT_TRUE(std::all_of(Start().oemId.begin(), Start().oemId.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Start().reserved, 0u);
    // The `reset` argument of 1 arrives in this field; the next test leaves it at 0 and finds 0.
    EXPECT_EQ(Start().ignore, 1u);
}

TEST_F(PartitionSelectionTest, InstancePathTakesTheGivenInstanceWhateverItsUpv) {
    const FullImage image =
        BuildFullImage(MainWith({Partition(kJusk, 0x21, 0x00990000), Partition(kJusk, 0x22, 0x00990000)}));
    // The firmware expects instance 0x21 with UPV high half 0x0001. The caller asks for 0x22,
    // whose high half is 0x0099, and still gets it: on this path the list only has to contain the
    // tag.
    Lists({Expected(kJusk, 0x21, 0x00010000)});

    ASSERT_EQ(PartialByInstance(image.bytes, kJusk, 0x22), 0u);
    EXPECT_EQ(fw_->DataPayload(), Join(image.bytes, {Piece(image.entries[3])}));
    EXPECT_EQ(Start().ignore, 0u);

    Fresh();
    // Now the instance is listed but under another tag, so JUSK is refused although the image
    // holds it.
    Lists({Expected(kBymt, 0x22, 0x00010000)});
    EXPECT_EQ(PartialByInstance(image.bytes, kJusk, 0x22), 8789u);
}

// ---- restore --------------------------------------------------------------------------

TEST_F(PartitionSelectionTest, RestoreSendsTheWholeFile) {
    // GOLX followed by WIRQ with no table in front is what a restore accepts. It is sent as one
    // piece, without picking partitions.
    const std::array<PartitionContent, 2> mains = {Partition(kGolx), Partition(kWirq)};
    const Bytes restore = test_image::BuildPartitions(mains);
    ASSERT_EQ(RendleRestore(File(restore).c_str(), "pw", 1, 7, kOemId, FWU_START_FLAG_RESTORE_POINT, nullptr), 0u);
    EXPECT_EQ(fw_->DataPayload(), restore);
    EXPECT_EQ(Start().length, restore.size());
    EXPECT_EQ(Start().jarkLength, 0u);
    EXPECT_EQ(Start().partial, 0);
    EXPECT_EQ(Start().partitionTag, 0u);
    EXPECT_EQ(Start().reserved, 7u);
    EXPECT_EQ(Start().flags, FWU_START_FLAG_RESTORE_POINT);
    EXPECT_EQ(Start().passwordLength, 2);

    fw_->GetState().partitions.clear();
    const Bytes full = BuildFullImage(MainWith({})).bytes;
    const Bytes single = test_image::BuildPartition(Partition(kBymt));
    // Both files suit other kinds of update, but restore refuses an image with a table and a lone
    // partition alike.
    for (const Bytes* other : {&full, &single}) {
        EXPECT_EQ(RendleRestore(File(*other).c_str(), nullptr, 0, 0, nullptr, 1, nullptr), 8771u);
    }
}

// ---- the file entry points --------------------------------------------------------------

TEST_F(PartitionSelectionTest, AFileThatCannotBeReadEndsEveryKind) {
    const std::string absent = (work_.Path() / "absent.bin").string();
    const std::vector<std::function<uint32_t()>> kinds = {
        [&] { return RendleFull(absent.c_str(), nullptr, 0, 0, nullptr, 0, nullptr); },
        [&] { return RendlePartial(absent.c_str(), kBymt, 0, nullptr, nullptr, 0, nullptr, 0, nullptr); },
        [&] { return RendlePartialWithInstanceId(absent.c_str(), kBymt, 1, 0, nullptr, 0, nullptr); },
        [&] { return RendleRestore(absent.c_str(), nullptr, 0, 0, nullptr, 1, nullptr); },
    };
    // The four entry points must report an unreadable file in the same way, by return value and in
    // g_fwuError.
    for (const auto& kind : kinds) {
        g_fwuError = 0;
        EXPECT_EQ(kind(), 8714u);
        EXPECT_EQ(g_fwuError, 8714u);
    }
    // The file is read before the firmware is contacted, so there is no request of any sort, not
    // merely no start request.
    EXPECT_TRUE(fw_->Requests().empty());
}

}  // namespace
