/*
 * Checks the parsing side of the update library against images built in memory: classifying an
 * image, copying its partition table, finding extension records, walking partitions, filling the
 * send buffer and reading versions. Most tests start from a valid image, change one field or cut
 * the bytes short, and compare the status and outputs with the expected ones. Helpers pass each
 * image to the parser in a heap block of its exact size and hand the results back as small
 * structs. The partition table copy behind g_dwqt outlives a single call, so the fixture clears it
 * around each test. Tests that need a path write the image into a work folder first.
 */
#include "rendlet/rendlelib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rendlet/rendlet_test_support.h"

namespace {

using namespace rendlet_test;
using test_image::BuildFullImage;
using test_image::BuildPartition;
using test_image::BuildPartitions;
using test_image::Bytes;
using test_image::FullImageContent;
using test_image::Partition;
using test_image::PartitionContent;
using test_image::PutU32;
using test_image::Tag;

// A heap copy exactly as long as the image, so that the sanitizer sees any
// read past its end.
struct ExactCopy {
    // An empty image still gets a one-byte block, so the parser receives a valid pointer with size
    // 0 and the case stays distinct from that of a null image. The copy is skipped then because
    // the data pointer of an empty vector may be null, which memcpy must not be given.
    explicit ExactCopy(const Bytes& bytes)
        : data(new uint8_t[bytes.empty() ? 1 : bytes.size()]), size(static_cast<uint32_t>(bytes.size())) {
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    }
    std::unique_ptr<uint8_t[]> data;
    uint32_t size;
};

// The first argument is taken by value, so the caller's bytes stay unchanged while the second is
// appended to the copy.
Bytes Concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The base of most table tests: entry 0 is GOLX and entry 1 is WIRQ. Tests that patch
// TableEntryOffset(1) rely on this order to hit the WIRQ entry.
FullImageContent MainPartitions() {
    FullImageContent content;
    content.listed = {Partition(kGolx), Partition(kWirq)};
    return content;
}

// The table copy is global and is filled by the first successful parse. Without the reset before
// each test, a table left by an earlier one would answer for the new image; the reset after it
// does the same for code that runs later in the process.
class RendleLibTest : public testing::Test {
protected:
    void SetUp() override { rendlelib_testing::ResetPartitionTableCache(); }
    void TearDown() override { rendlelib_testing::ResetPartitionTableCache(); }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. A failed write is reported here and the test goes on with
    // the path.
    std::string File(const std::string& name, const Bytes& bytes) {
        const auto path = work_.Path() / name;
        EXPECT_TRUE(test_image::WriteFile(path, bytes));
        return path.string();
    }

    // googletest builds a new fixture object for each test, so this initializer resets the
    // simulated machine every time. Members are initialized in order of declaration, so the reset
    // comes before the work folder is made.
    sim::Machine& m_ = sim::Reset();
    ScopedWorkDir work_;
};

// ---- image types ----------------------------------------------------------

uint32_t TypeOf(const Bytes& bytes) {
    const ExactCopy image(bytes);
    // 99 is none of the image types, so a call that returned 0 without writing the type would show
    // up in the comparison.
    uint32_t type = 99;
    EXPECT_EQ(DetermineImageType(image.data.get(), image.size, &type), 0u);
    return type;
}

TEST_F(RendleLibTest, DetermineImageTypeClassifiesEveryLayout) {
    Bytes full = BuildFullImage(MainPartitions()).bytes;

    // GOLX beside BYMT gives one main entry, which is not enough for a full image. The next image
    // has two GOLX entries and no WIRQ and still counts as full, so what matters is two usable
    // main entries, not one of each tag.
    FullImageContent onlyGolx;
    onlyGolx.listed = {Partition(kGolx), Partition(kBymt)};

    FullImageContent twoGolx;
    twoGolx.listed = {Partition(kGolx), Partition(kGolx)};

    // The entry starts behind the table, so a length equal to the whole file must end past the
    // file.
    Bytes wirqPastEnd = full;
    PutU32(wirqPastEnd, test_image::TableEntryOffset(1) + test_image::kEntryLengthField,
           static_cast<uint32_t>(full.size()));
    // An offset of 0xFFFFFFF0 plus the entry's length overflows 32 bits and would come out as the
    // length less 16, which looks like a place inside the file. The bounds check must not be done
    // on the wrapped sum.
    Bytes wirqWraps = full;
    PutU32(wirqWraps, test_image::TableEntryOffset(1) + test_image::kEntryOffsetField, 0xFFFFFFF0u);
    Bytes wirqEmpty = full;
    PutU32(wirqEmpty, test_image::TableEntryOffset(1) + test_image::kEntryLengthField, 0);
    // A table whose entries run past the file is no table at all.
    Bytes tableTooLong = full;
    // 0x14 is the entry count, 4 bytes into the table header at 0x10. With 32-byte entries,
    // 0x08000000 of them take exactly 2^32 bytes, a product that becomes 0 in 32 bits and would
    // then seem to fit.
    PutU32(tableTooLong, 0x14, 0x08000000u);

    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t type;
    };
    // The two cuts each end one byte before a field is complete. The single-partition name fills
    // bytes 12 to 15 and needs 16 bytes, so 15 are too few; the table marker fills 0x10 to 0x13
    // and needs 0x14. A bare partition is judged by its name: PHUV and BYMT are single partitions,
    // GOLX and WIRQ mark a restore point, ZOQC and JUSK are neither.
    const std::vector<Case> cases = {
        {"full", full, IMAGE_TYPE_FULL},
        {"two GOLX entries", BuildFullImage(twoGolx).bytes, IMAGE_TYPE_FULL},
        {"one main entry", BuildFullImage(onlyGolx).bytes, IMAGE_TYPE_OTHER},
        {"main entry past the end", wirqPastEnd, IMAGE_TYPE_OTHER},
        {"main entry wrapping", wirqWraps, IMAGE_TYPE_OTHER},
        {"main entry of length 0", wirqEmpty, IMAGE_TYPE_OTHER},
        {"table past the end", tableTooLong, IMAGE_TYPE_OTHER},
        {"empty table", BuildFullImage({}).bytes, IMAGE_TYPE_OTHER},
        {"PHUV", BuildPartition(Partition(kPhuv)), IMAGE_TYPE_SINGLE_PARTITION},
        {"BYMT", BuildPartition(Partition(kBymt)), IMAGE_TYPE_SINGLE_PARTITION},
        {"ZOQC", BuildPartition(Partition(kZoqc)), IMAGE_TYPE_OTHER},
        {"JUSK", BuildPartition(Partition(kJusk)), IMAGE_TYPE_OTHER},
        {"GOLX restore point", BuildPartitions(std::vector{Partition(kGolx), Partition(kWirq)}),
         IMAGE_TYPE_RESTORE_POINT},
        {"WIRQ restore point", BuildPartition(Partition(kWirq)), IMAGE_TYPE_RESTORE_POINT},
        {"name cut short", test_image::Truncated(BuildPartition(Partition(kPhuv)), 15), IMAGE_TYPE_OTHER},
        {"table marker cut short", test_image::Truncated(full, 0x13), IMAGE_TYPE_OTHER},
        {"empty file", Bytes{}, IMAGE_TYPE_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypeOf(c.bytes), c.type) << c.name;
    }
    uint32_t type = 0;
    EXPECT_EQ(DetermineImageType(nullptr, 0, &type), FWU_INVALID_POINTER);
}

// ---- partition table ------------------------------------------------------

TEST_F(RendleLibTest, PartitionTableIsCopiedOnceAndGivesTheEndOfItsArea) {
    FullImageContent content = MainPartitions();
    content.listed.push_back(Partition(kBymt, 1));
    // This partition is not in the table, so it must add neither an entry to the copy nor anything
    // to the reported end.
    content.unlisted = {Partition(kJark)};
    const auto built = BuildFullImage(content);
    const ExactCopy image(built.bytes);

    uint32_t end = 0;
    EXPECT_EQ(ParsingImageForDWQ(image.data.get(), image.size, &end), 0u);
    EXPECT_EQ(end, built.tableEnd);
    ASSERT_NE(g_dwqt, nullptr);
    // ASSERT stops the test here when the count is wrong, because the lines below index the third
    // entry.
    ASSERT_EQ(g_dwqt->entries.size(), 3u);
    EXPECT_EQ(g_dwqt->header.count, 3u);
    EXPECT_EQ(g_dwqt->entries[2].tag, kBymt);
    EXPECT_EQ(g_dwqt->entries[2].offset, built.entries[2].offset);
    EXPECT_EQ(g_dwqt->entries[2].length, built.entries[2].length);

    // The end is only raised.
    end = built.tableEnd + 100;
    EXPECT_EQ(ParsingImageForDWQ(image.data.get(), image.size, &end), 0u);
    EXPECT_EQ(end, built.tableEnd + 100);

    // Later parses of the run answer from the first table, even for a file without one.
    const ExactCopy single(BuildPartition(Partition(kPhuv)));
    // Starting again from 0 shows that the end comes from the kept table, since the image passed
    // now has none.
    end = 0;
    EXPECT_EQ(ParsingImageForDWQ(single.data.get(), single.size, &end), 0u);
    EXPECT_EQ(end, built.tableEnd);
}

TEST_F(RendleLibTest, PartitionTableAbsentOrBroken) {
    uint32_t end = 0;
    const ExactCopy single(BuildPartition(Partition(kPhuv)));
    EXPECT_EQ(ParsingImageForDWQ(single.data.get(), single.size, &end), PARSE_NO_PARTITION_TABLE);
    // A failed parse must leave no copy behind. The later parses in this test depend on that,
    // because a kept table would make them succeed.
    EXPECT_EQ(g_dwqt, nullptr);

    Bytes tooLong = BuildFullImage(MainPartitions()).bytes;
    // The largest possible count: times 32 it wraps to 0xFFFFFFE0 in 32 bits, so the size of the
    // entries has to be worked out or bounded without overflow.
    PutU32(tooLong, 0x14, 0xFFFFFFFFu);
    const ExactCopy broken(tooLong);
    EXPECT_EQ(ParsingImageForDWQ(broken.data.get(), broken.size, &end), PARSE_NO_PARTITION_TABLE);
    EXPECT_EQ(g_dwqt, nullptr);

    EXPECT_EQ(ParsingImageForDWQ(nullptr, 0, &end), FWU_INVALID_POINTER);

    // An entry whose end passes 4 GiB saturates rather than wraps.
    Bytes wraps = BuildFullImage(MainPartitions()).bytes;
    // 0xFFFFFF00 leaves 256 bytes up to 4 GiB and the partition is longer than that. The parse
    // itself still succeeds, because entries are not checked against the file at this stage; only
    // the end is capped.
    PutU32(wraps, test_image::TableEntryOffset(1) + test_image::kEntryOffsetField, 0xFFFFFF00u);
    const ExactCopy wrapping(wraps);
    end = 0;
    EXPECT_EQ(ParsingImageForDWQ(wrapping.data.get(), wrapping.size, &end), 0u);
    EXPECT_EQ(end, 0xFFFFFFFFu);
}

// ---- extension records ----------------------------------------------------

Bytes Records(const std::vector<std::pair<uint32_t, uint32_t>>& typeAndLength) {
    // Builds an extension area from pairs of type and claimed length, each record starting where
    // the one before it ends.
    Bytes bytes;
    for (const auto& [type, length] : typeAndLength) {
        const size_t at = bytes.size();
        PutU32(bytes, at, type);
        PutU32(bytes, at + 4, length);
        // Reserves at least the 8 header bytes even when the claimed length is smaller, so that
        // the next record does not overwrite this one's header.
        bytes.resize(at + std::max<uint32_t>(length, 8));
    }
    return bytes;
}

TEST(FindExtension, AcceptsRecordsOfAtLeastEightBytesWithinTheArea) {
    // The records lie at 0, 16 and 24, and the last one ends at 88, exactly the end of the area.
    // This gives the expected positions below, and it is why an area one byte shorter loses the
    // type 3 record.
    const Bytes area = Records({{5, 16}, {12, 8}, {3, 64}});
    const ExactCopy copy(area);
    const uint8_t* base = copy.data.get();
    EXPECT_EQ(FindExtension(base, copy.size, 3), base + 24);
    EXPECT_EQ(FindExtension(base, copy.size, 12), base + 16);
    EXPECT_EQ(FindExtension(base, copy.size, 7), nullptr);
    // The area ends inside the wanted record.
    EXPECT_EQ(FindExtension(base, copy.size - 1, 3), nullptr);
    // Fewer than 8 bytes left.
    EXPECT_EQ(FindExtension(base + copy.size - 7, 7, 3), nullptr);
    EXPECT_EQ(FindExtension(nullptr, 100, 3), nullptr);

    // A record of length 7 (or 0) ends the walk before the wanted one.
    for (const uint32_t shortLength : {7u, 0u}) {
        Bytes broken = Records({{5, 16}, {9, 8}, {3, 64}});
        // Byte 20 is the length field of the second record, which starts at 16. A length of 0
        // would keep the walk at the same record for ever, and 7 would move it into the middle of
        // a header, so both must end it.
        PutU32(broken, 20, shortLength);
        const ExactCopy b(broken);
        EXPECT_EQ(FindExtension(b.data.get(), b.size, 3), nullptr) << shortLength;
    }
}

// ---- one partition ----------------------------------------------------------

struct Info {
    uint32_t status;
    uint32_t name = 0;
    uint32_t upv = 0;
    uint32_t instance = 0;
    uint32_t length = 0;
};

// Runs GetUpvAndInstanceID on an exact copy and returns the status together with the four outputs,
// which start at 0.
Info ReadInfo(const Bytes& bytes, uint32_t offset = 0) {
    const ExactCopy image(bytes);
    Info info{};
    info.status =
        GetUpvAndInstanceID(image.data.get(), image.size, offset, &info.name, &info.upv, &info.instance, &info.length);
    return info;
}

TEST_F(RendleLibTest, GetUpvAndInstanceIdReadsThePartitionInformation) {
    PartitionContent content = Partition(kPhuv, 0x22, 0x00050007);
    // Two other files come first, so the manifest has to be found by its name in the directory and
    // not taken from the first entry. The extra record on the next line does the same for the
    // partition information.
    content.entriesBefore = {"code.bin", "data.met"};
    content.recordsBefore = {{.type = 9, .data = Bytes(20)}};
    content.skuFlag = true;
    // The reported length must be the word stored in the record, not a size derived from the
    // image.
    content.partitionLength = 0x1234;
    const Info info = ReadInfo(BuildPartition(content));
    EXPECT_EQ(info.status, 0u);
    EXPECT_EQ(info.name, kPhuv);
    EXPECT_EQ(info.upv, 0x00050007u);
    EXPECT_EQ(info.instance, 0x22u);
    EXPECT_EQ(info.length, 0x1234u);

    // Every manifest name is recognised, and the partition can lie anywhere.
    for (const char* name : {"GOLX.man", "WIRQ.man", "BYMT.man", "PHUV.man", "JUSK.man", "ZOQC.man", "JARK.man"}) {
        PartitionContent other = Partition(kZoqc, 1);
        // The content stays a ZOQC partition while the manifest name changes, so the name has to
        // be one of the known ones but need not agree with the partition's own tag.
        other.manifestEntry = name;
        // The 100 filler bytes show that offsets inside a partition count from its $CPD header and
        // not from the start of the file.
        Bytes bytes(100, 0xEE);
        const Bytes partition = BuildPartition(other);
        bytes.insert(bytes.end(), partition.begin(), partition.end());
        EXPECT_EQ(ReadInfo(bytes, 100).status, 0u) << name;
    }
    uint32_t name = 0, upv = 0, instance = 0, length = 0;
    EXPECT_EQ(GetUpvAndInstanceID(nullptr, 0, 0, &name, &upv, &instance, &length), FWU_FILE_OPEN_OR_READ);
}

TEST_F(RendleLibTest, GetUpvAndInstanceIdRefusesWhatIsNoValidPartition) {
    struct Case {
        const char* name;
        PartitionContent content;
        uint32_t status;
    };
    // Each case starts from a fresh valid BYMT partition and changes only what its name says, so a
    // refusal can be traced to that change.
    auto with = [](auto change) {
        PartitionContent content = Partition(kBymt, 1);
        change(content);
        return content;
    };
    // The manifest size may run from 162 to 2048 words, and both ends are tested together with the
    // value just outside. BYMT.manx begins with a known name but has another character where the
    // closing zero belongs, so a comparison by prefix would wrongly accept it.
    const std::vector<Case> cases = {
        {"162 words", with([](PartitionContent&) {}), 0},
        {"2048 words", with([](PartitionContent& s) { s.manifestWords = 2048; }), 0},
        {"161 words", with([](PartitionContent& s) { s.manifestWords = 161; }), 1},
        {"2049 words", with([](PartitionContent& s) { s.manifestWords = 2049; }), 1},
        {"header as long as the manifest", with([](PartitionContent& s) { s.headerWords = 162; }), 1},
        {"header one word shorter", with([](PartitionContent& s) {
             // The manifest has 162 words, so a header of 161 leaves one word, 4 bytes, for
             // extension records. That is less than the 8 bytes of a record header, so the search
             // finds nothing.
             s.headerWords = 161;
             s.partitionInfo = false;
         }),
         1},
        {"no manifest entry", with([](PartitionContent& s) {
             s.manifestEntry = "";
             s.entriesBefore = {"x.bin"};
         }),
         1},
        {"empty directory", with([](PartitionContent& s) { s.manifestEntry = ""; }), 1},
        {"name without its zero", with([](PartitionContent& s) { s.manifestEntry = "BYMT.manx"; }), 1},
        {"unknown manifest name", with([](PartitionContent& s) { s.manifestEntry = "QQQQ.man"; }), 1},
        {"no partition information", with([](PartitionContent& s) { s.partitionInfo = false; }), 1},
        {"a record of length 7 ahead", with([](PartitionContent& s) { s.recordsBefore = {{.type = 9, .length = 7}}; }),
         1},
        {"a record of length 8 ahead", with([](PartitionContent& s) { s.recordsBefore = {{.type = 9, .length = 8}}; }),
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadInfo(BuildPartition(c.content)).status, c.status) << c.name;
    }
}

TEST_F(RendleLibTest, GetUpvAndInstanceIdChecksMarkersAndBounds) {
    test_image::PartitionLayout layout{};
    const Bytes good = BuildPartition(Partition(kBymt, 1), &layout);
    ASSERT_EQ(ReadInfo(good).status, 0u);

    // Patches a new copy of the good image each time, so the changes do not add up from one check
    // to the next.
    auto patched = [&](size_t offset, uint32_t value) {
        Bytes bytes = good;
        PutU32(bytes, offset, value);
        return bytes;
    };
    EXPECT_EQ(ReadInfo(patched(0, Tag("$CPX"))).status, 1u);
    // Offset 4 of the $CPD header holds the number of directory entries.
    EXPECT_EQ(ReadInfo(patched(4, 0)).status, 1u) << "no directory entries";
    EXPECT_EQ(ReadInfo(patched(layout.manifest + 28, Tag("$MN3"))).status, 1u);
    // The upper bits of a directory offset are not part of it.
    EXPECT_EQ(ReadInfo(patched(16 + 12, 0xFE000000u | layout.manifest)).status, 0u);
    // 16 + 12 is the offset field of the first entry: past the 16-byte header and the 12-byte
    // name. 0x01FFFFFF is the largest value the 25-bit mask lets through, far beyond this small
    // file.
    EXPECT_EQ(ReadInfo(patched(16 + 12, 0x01FFFFFFu)).status, 1u) << "manifest past the end";
    EXPECT_EQ(ReadInfo(patched(4, 0xFFFFFFFFu)).status, 1u) << "a directory longer than the file";
    // The number of 24-byte entries that fit behind the 16-byte header, rounded down. In a file of
    // 700 bytes that would be 28, ending at 688, while 29 would end at 712. The manifest is the
    // first entry in both checks, so the refusal of one more shows that the whole directory is
    // bounded before its entries are used.
    const auto fitting = static_cast<uint32_t>((good.size() - 16) / 24);
    EXPECT_EQ(ReadInfo(patched(4, fitting)).status, 0u) << "a directory that ends within the file";
    EXPECT_EQ(ReadInfo(patched(4, fitting + 1)).status, 1u) << "one entry more than the file holds";
    EXPECT_EQ(ReadInfo(good, static_cast<uint32_t>(good.size())).status, 1u);
    // 0xFFFFFFFE plus the 16-byte header wraps to 14 in 32 bits, so the offset must be compared
    // with the file length without adding to it in that width.
    EXPECT_EQ(ReadInfo(good, 0xFFFFFFFEu).status, 1u);

    // A partition-information record whose fields would run past the file.
    PartitionContent shortRecord = Partition(kBymt, 1);
    // A header of 160 words out of 162 leaves 8 bytes, just enough for a record header. The record
    // claims that same length, so its fields, which reach up to byte 64, lie behind the manifest.
    shortRecord.headerWords = 160;
    shortRecord.partitionInfoRecordLength = 8;
    test_image::PartitionLayout shortLayout{};
    const Bytes withShortRecord = BuildPartition(shortRecord, &shortLayout);
    EXPECT_EQ(ReadInfo(withShortRecord).status, 0u) << "fields beyond a short record, within the file";
    // The manifest takes 162 * 4 = 648 bytes. A cut right behind it keeps the record header but
    // removes the fields, so the partition is refused although its record can be found.
    EXPECT_EQ(ReadInfo(test_image::Truncated(withShortRecord, shortLayout.manifest + 162 * 4)).status, 1u);

    // A directory that claims more entries than the file holds, none a manifest.
    PartitionContent noManifest = Partition(kBymt, 1);
    noManifest.manifestEntry = "";
    noManifest.entriesBefore = {"a.bin"};
    Bytes endless = BuildPartition(noManifest);
    // With no manifest name to stop at, a search that trusted this count would read on past the
    // end of the file.
    PutU32(endless, 4, 0xFFFFFFFFu);
    EXPECT_EQ(ReadInfo(endless).status, 1u);

    // Every cut of the file is refused without a read past its end.
    for (size_t length = 0; length < good.size(); ++length) {
        // ASSERT ends the loop at the first length that is wrongly accepted and prints it, instead
        // of reporting a failure for many lengths in a row.
        ASSERT_EQ(ReadInfo(test_image::Truncated(good, length)).status, 1u) << length;
    }
}

// ---- walking consecutive partitions ----------------------------------------

struct Walk {
    uint32_t status;
    uint32_t found;
};

// Runs LoadUpvAndInstanceID on an exact copy. In append mode the caller's vector must already have
// a free element at index count, because only its data pointer is passed and it cannot grow.
Walk LoadWalk(const Bytes& bytes, uint32_t start, uint32_t tag, uint32_t instance, uint32_t upv,
              std::vector<_PARTITION_ITEM>& items, uint32_t& count, int replace) {
    const ExactCopy image(bytes);
    // found starts at 7, so an expected 0 or 1 proves that the call has written it.
    Walk walk{0, 7};
    walk.status = LoadUpvAndInstanceID(image.data.get(), image.size, start, tag, instance, upv, items.data(), &count,
                                       &walk.found, replace);
    return walk;
}

TEST_F(RendleLibTest, LoadAppendsTheMatchingPartition) {
    std::vector<uint32_t> offsets;
    // The first partition has the wrong instance and the second the wrong upper half of the UPV,
    // so only the third fits the request below. It asks for 0x0003FFFF and takes 0x00030005: in
    // append mode the upper 16 bits have to agree and the lower ones may differ.
    const std::vector<PartitionContent> contents = {Partition(kPhuv, 1, 0x00020000), Partition(kPhuv, 2, 0x00020009),
                                                    Partition(kPhuv, 2, 0x00030005)};
    const Bytes bytes = BuildPartitions(contents, &offsets);

    std::vector<_PARTITION_ITEM> items(4);
    items[0] = {.tag = kGolx, .order = 1};
    uint32_t count = 1;
    const Walk walk = LoadWalk(bytes, 0, kPhuv, 2, 0x0003FFFF, items, count, 0);
    EXPECT_EQ(walk.status, 0u);
    EXPECT_EQ(walk.found, 1u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(items[1].tag, kPhuv);
    EXPECT_EQ(items[1].upv, 0x00030005u);
    EXPECT_EQ(items[1].instance, 2u);
    EXPECT_EQ(items[1].offset, offsets[2]);
    EXPECT_EQ(items[1].length, static_cast<uint32_t>(bytes.size()) - offsets[2]);
    // A new item is left unplaced; its order is for the caller to set before the items are
    // extracted.
    EXPECT_EQ(items[1].order, 0u);

    // Nothing matches: the walk runs to the end of the file.
    count = 1;
    const Walk none = LoadWalk(bytes, 0, kPhuv, 2, 0x00040000, items, count, 0);
    // Reaching the end of the file without a match is no error, so callers have to look at found
    // as well as the status.
    EXPECT_EQ(none.status, 0u);
    EXPECT_EQ(none.found, 0u);
    EXPECT_EQ(count, 1u);

    // A start at or past the end walks nothing.
    const Walk past = LoadWalk(bytes, static_cast<uint32_t>(bytes.size()), kPhuv, 1, 0x00020000, items, count, 0);
    EXPECT_EQ(past.status, 0u);
    EXPECT_EQ(past.found, 0u);
}

TEST_F(RendleLibTest, LoadReplacesTheItemWithTheSameUpv) {
    std::vector<uint32_t> offsets;
    const Bytes bytes = BuildPartitions(
        std::vector{Partition(kBymt, 3, 0x00070000), Partition(kBymt, 4, 0x00070001), Partition(kBymt, 5, 0x00070001)},
        &offsets);
    // The second item shares its UPV with the last two partitions, but not its instance, which is
    // 9. Replacing therefore goes by tag and UPV, and the instance is overwritten.
    std::vector<_PARTITION_ITEM> items = {
        {.tag = kGolx, .upv = 1, .instance = 1, .offset = 0x100, .length = 0x10, .order = 1},
        {.tag = kBymt, .upv = 0x00070001, .instance = 9, .offset = 0x200, .length = 0x20, .order = 3},
    };
    uint32_t count = 2;
    // Instance 3 matches but its UPV differs from the item's, so the walk goes on.
    const Walk skipped = LoadWalk(bytes, 0, kBymt, 3, 0, items, count, 1);
    EXPECT_EQ(skipped.status, 0u);
    EXPECT_EQ(skipped.found, 0u);
    EXPECT_EQ(items[1].offset, 0x200u);

    // Instance 4 has the same UPV but is passed over because 5 is asked for. The UPV argument is 0
    // in both calls and does not take part in the match here; the partition's full UPV is compared
    // with the item's. The item keeps its order of 3, so its place in the send buffer does not
    // change.
    const Walk replaced = LoadWalk(bytes, 0, kBymt, 5, 0, items, count, 1);
    EXPECT_EQ(replaced.status, 0u);
    EXPECT_EQ(replaced.found, 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(items[1].offset, offsets[2]);
    EXPECT_EQ(items[1].instance, 5u);
    EXPECT_EQ(items[1].order, 3u);
    EXPECT_EQ(items[0].offset, 0x100u);
}

TEST_F(RendleLibTest, LoadRefusesWhatIsNoPartitionInsteadOfLooping) {
    PartitionContent zero = Partition(kBymt, 1);
    // A length of 0 would make the walk visit the same partition again and again.
    zero.partitionLength = 0;
    PartitionContent wraps = Partition(kBymt, 1);
    // At offset 0 this length would not overflow, so the case below puts the partition behind
    // another one. Added to that offset it wraps to 16 bytes before the partition, which would
    // send the walk backwards.
    wraps.partitionLength = 0xFFFFFFF0u;
    PartitionContent pastEnd = Partition(kBymt, 1);
    // 16 MiB passes the end of the file without wrapping. The walk simply ends there, which is why
    // this case expects status 0.
    pastEnd.partitionLength = 0x01000000u;

    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t status;
    };
    const std::vector<Case> cases = {
        {"junk", Bytes(64, 0x5A), FWU_INTERNAL_ERROR},
        {"junk after a partition",
         [] {
             Bytes b = BuildPartition(Partition(kPhuv));
             b.resize(b.size() + 64, 0x5A);
             return b;
         }(),
         FWU_INTERNAL_ERROR},
        {"zero-length partition", BuildPartitions(std::vector{Partition(kPhuv), zero}), FWU_INTERNAL_ERROR},
        {"wrapping length", BuildPartitions(std::vector{Partition(kPhuv), wraps}), FWU_INTERNAL_ERROR},
        {"length past the end", BuildPartition(pastEnd), 0},
        {"truncated partition", test_image::Truncated(BuildPartition(Partition(kPhuv)), 200), FWU_INTERNAL_ERROR},
    };
    for (const Case& c : cases) {
        std::vector<_PARTITION_ITEM> items(2);
        uint32_t count = 0;
        for (const int replace : {0, 1}) {
            // None of the images holds a JUSK partition, so each walk runs until it meets the end
            // or something invalid. Both modes have to stop in the same way.
            const Walk walk = LoadWalk(c.bytes, 0, kJusk, 1, 0, items, count, replace);
            EXPECT_EQ(walk.status, c.status) << c.name << " replace " << replace;
            EXPECT_EQ(walk.found, 0u);
        }
    }

    uint32_t count = 0;
    // Starts at 1 to show that found is cleared even when the call fails on the null image.
    uint32_t found = 1;
    EXPECT_EQ(LoadUpvAndInstanceID(nullptr, 10, 0, kJusk, 1, 0, nullptr, &count, &found, 0), FWU_FILE_OPEN_OR_READ);
    EXPECT_EQ(found, 0u) << "cleared first";
}

TEST_F(RendleLibTest, DisplayBufferContentStopsAtWhatIsNoPartition) {
    PartitionContent zero = Partition(kBymt, 1);
    zero.partitionLength = 0;
    PartitionContent wraps = Partition(kBymt, 1);
    wraps.partitionLength = 0xFFFFFFF0u;
    // With default content the stored partition length equals the built size, so these sizes are
    // also the distances between the expected offsets.
    const uint32_t phuv = static_cast<uint32_t>(BuildPartition(Partition(kPhuv)).size());
    const uint32_t bymt = static_cast<uint32_t>(BuildPartition(Partition(kBymt)).size());
    const std::vector<PartitionContent> three = {Partition(kPhuv), Partition(kBymt), Partition(kJusk)};
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<uint32_t> offsets;
    } cases[] = {
        {"every partition", BuildPartitions(three), {0, phuv, phuv + bymt}},
        {"junk after the second",
         Concat(BuildPartitions(std::vector{Partition(kPhuv), Partition(kBymt)}), Bytes(64, 0xEE)),
         {0, phuv}},
        // A partition that would not move the walk on is the last one seen.
        {"length 0", BuildPartitions(std::vector{Partition(kPhuv), zero, Partition(kJusk)}), {0, phuv}},
        {"length that wraps", BuildPartitions(std::vector{Partition(kPhuv), wraps, Partition(kJusk)}), {0, phuv}},
        {"second cut short", test_image::Truncated(BuildPartitions(three), phuv + 50), {0}},
        {"no partition at the start", Bytes(256, 0), {}},
    };
    // Everything printed from here on is collected until the comparison below. Only EXPECT is used
    // in between, because an ASSERT would leave the test with the captures still running.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactCopy image(c.bytes);
        EXPECT_EQ(BufferPartitionOffsets({image.data.get(), image.size}), c.offsets);
        uint8_t* buffer = image.data.get();
        DisplayBufferContent(&buffer, image.size);
    }
    DisplayBufferContent(nullptr, 0);
    // A pointer to a null buffer with a length of 100 has to return before anything is read, just
    // like the null argument above.
    uint8_t* none = nullptr;
    DisplayBufferContent(&none, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(work_.Path() / "error.log"));
}

// ---- assembling the send buffer -------------------------------------------

TEST_F(RendleLibTest, ExtractPlacesItemsByTheirOrder) {
    Bytes image(64);
    // Each byte equals its own offset, so the expected send buffer shows directly where every byte
    // came from.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    const ExactCopy copy(image);
    // The list is out of order on purpose, and the order field alone decides the place. The
    // lengths add up to 3 + 4 + 2 + 4 = 13, and the BYMT item ends at 64, exactly the end of the
    // image, which is still allowed.
    const std::vector<_PARTITION_ITEM> items = {
        {.tag = kWirq, .offset = 10, .length = 4, .order = 2},
        {.tag = kGolx, .offset = 0, .length = 3, .order = 1},
        {.tag = kBymt, .offset = 60, .length = 4, .order = 4},
        {.tag = kPhuv, .offset = 20, .length = 2, .order = 3},
    };
    std::vector<uint8_t> send(13, 0xEE);
    uint8_t* buffer = send.data();
    EXPECT_EQ(ExtractPartitionsToBuffer(copy.data.get(), copy.size, &buffer, 13, items.data(), 4, 0), 0u);
    EXPECT_EQ(send, (std::vector<uint8_t>{0, 1, 2, 10, 11, 12, 13, 20, 21, 60, 61, 62, 63}));

    // The send buffer bounds the copy.
    std::vector<uint8_t> small(12, 0xEE);
    // The items need 13 bytes and this buffer holds 12. The check asks only for a failure and does
    // not fix which code is returned.
    buffer = small.data();
    EXPECT_NE(ExtractPartitionsToBuffer(copy.data.get(), copy.size, &buffer, 12, items.data(), 4, 0), 0u);
}

TEST_F(RendleLibTest, ExtractRefusesMissingOrdersAndItemsOutsideTheImage) {
    const ExactCopy copy(Bytes(64, 1));
    std::vector<uint8_t> send(64);
    uint8_t* buffer = send.data();
    struct Case {
        const char* name;
        std::vector<_PARTITION_ITEM> items;
        uint32_t status;
    };
    // Positions are looked up from 1, so two items at 1 leave 2 empty, and a single item at 0
    // leaves 1 empty. In the wrapping case 0xFFFFFFF0 + 0x20 becomes 0x10 in 32 bits, which would
    // look like an end inside the 64-byte image.
    const std::vector<Case> cases = {
        {"two first, no second",
         {{.offset = 0, .length = 4, .order = 1}, {.offset = 8, .length = 4, .order = 1}},
         FWU_UPDATE_FAILED},
        {"nothing placed", {{.offset = 0, .length = 4, .order = 0}}, FWU_UPDATE_FAILED},
        {"past the end", {{.offset = 60, .length = 5, .order = 1}}, FWU_INVALID_FILE},
        {"wrapping", {{.offset = 0xFFFFFFF0u, .length = 0x20, .order = 1}}, FWU_INVALID_FILE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractPartitionsToBuffer(copy.data.get(), copy.size, &buffer, 64, c.items.data(),
                                            static_cast<uint32_t>(c.items.size()), 0),
                  c.status)
            << c.name;
    }
    const _PARTITION_ITEM item{.length = 4, .order = 1};
    EXPECT_EQ(ExtractPartitionsToBuffer(nullptr, 0, &buffer, 64, &item, 1, 0), FWU_FILE_OPEN_OR_READ);
}

TEST(CountNonDuplicates, CountsDistinctTagAndInstancePairs) {
    // The first two differ only in their offset and count once. The last two differ only in their
    // UPV and also count once, so all five give the pairs (1, 1), (1, 2) and (2, 1).
    const std::vector<_PARTITION_ITEM> items = {
        {.tag = 1, .instance = 1}, {.tag = 1, .instance = 1, .offset = 5}, {.tag = 1, .instance = 2},
        {.tag = 2, .instance = 1}, {.tag = 2, .upv = 9, .instance = 1},
    };
    EXPECT_EQ(_countNonDuplicates(items.data(), 2), 1u);
    EXPECT_EQ(_countNonDuplicates(items.data(), 5), 3u);
    EXPECT_EQ(_countNonDuplicates(nullptr, 2), 0u);
}

// ---- files ------------------------------------------------------------------

TEST_F(RendleLibTest, CopyFileToBufferLoadsTheWholeFileTerminated) {
    const Bytes bytes = BuildFullImage(MainPartitions()).bytes;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // ASSERT, because the buffer is read right after and is not usable if the load failed.
    ASSERT_EQ(CopyFileToBuffer(File("image.bin", bytes).c_str(), &buffer, &length), 0u);
    ASSERT_EQ(length, bytes.size());
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), length), 0);
    EXPECT_EQ(buffer[length], 0);
    FreeMemory(buffer);

    // An empty file is no error: the buffer is still allocated, holds just the closing zero and
    // has to be freed like any other.
    ASSERT_EQ(CopyFileToBuffer(File("empty.bin", {}).c_str(), &buffer, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], 0);
    FreeMemory(buffer);

    EXPECT_EQ(CopyFileToBuffer((work_.Path() / "missing.bin").c_str(), &buffer, &length), FWU_FILE_OPEN_OR_READ);
    // The failure is also left in g_fwuError, not only returned.
    EXPECT_EQ(g_fwuError, FWU_FILE_OPEN_OR_READ);
    EXPECT_EQ(CopyFileToBuffer(nullptr, &buffer, &length), FWU_FILE_OPEN_OR_READ);
    FreeMemory(nullptr);
}

TEST_F(RendleLibTest, IsRestorePointImageByFileType) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t result;
    };
    // The last file is shorter than a 4-byte marker; it must be reported as no restore point and
    // not as an error.
    const std::vector<Case> cases = {
        {"restore.bin", BuildPartitions(std::vector{Partition(kGolx), Partition(kWirq)}), 1},
        {"full.bin", BuildFullImage(MainPartitions()).bytes, 0},
        {"single.bin", BuildPartition(Partition(kPhuv)), 0},
        {"short.bin", Bytes(3, 0), 0},
    };
    for (const Case& c : cases) {
        uint32_t result = 7;
        EXPECT_EQ(IsRestorePointImage(File(c.name, c.bytes).c_str(), &result), 0u) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
    uint32_t result = 7;
    EXPECT_EQ(IsRestorePointImage((work_.Path() / "missing.bin").c_str(), &result), FWU_FILE_OPEN_OR_READ);
    // The result is set to 0 even when the file cannot be opened, so the old 7 does not survive.
    EXPECT_EQ(result, 0u);
}

struct Version {
    uint32_t status;
    std::array<uint16_t, 4> parts{};
};

Version VersionOf(const std::string& path) {
    Version v{};
    v.status = GetFwVersion(path.c_str(), &v.parts[0], &v.parts[1], &v.parts[2], &v.parts[3]);
    return v;
}

TEST_F(RendleLibTest, GetFwVersionReadsTheFirstGolxManifest) {
    FullImageContent content;
    // WIRQ comes first and GOLX appears twice, each with its own version. The expected result
    // shows that the entry is chosen by its tag, and that the first GOLX in table order wins.
    content.listed = {Partition(kWirq), Partition(kGolx), Partition(kGolx)};
    content.listed[0].version = {9, 9, 9, 9};
    content.listed[1].version = {11, 8, 93, 4340};
    content.listed[2].version = {1, 1, 1, 1};
    const Version full = VersionOf(File("full.bin", BuildFullImage(content).bytes));
    EXPECT_EQ(full.status, 0u);
    EXPECT_EQ(full.parts, (std::array<uint16_t, 4>{11, 8, 93, 4340}));
}

TEST_F(RendleLibTest, GetFwVersionWithoutTableReadsOffsetZero) {
    PartitionContent single = Partition(kPhuv);
    single.version = {3, 0, 65535, 7};
    // 11 words are 44 bytes, exactly up to the end of the version, which starts at 36 and takes
    // four 16-bit parts. GetUpvAndInstanceID would refuse this manifest, as it asks for at least
    // 162 words.
    single.manifestWords = 11;  // no size check for the version
    const Version v = VersionOf(File("single.bin", BuildPartition(single)));
    EXPECT_EQ(v.status, 0u);
    EXPECT_EQ(v.parts, (std::array<uint16_t, 4>{3, 0, 65535, 7}));
}

TEST_F(RendleLibTest, GetFwVersionWithoutPathAsksTheFirmware) {
    // The version is set in a simulated update client, so the values expected below can only have
    // come through the firmware path and not from a file.
    auto client = sim::InstallUpdateClient(*sim::HostInterfaceDevice::Install(m_));
    client->GetState().version = {.major = 16, .minor = 1, .hotfix = 30, .build = 2255};
    const Version v = VersionOf("");
    EXPECT_EQ(v.status, 0u);
    EXPECT_EQ(v.parts, (std::array<uint16_t, 4>{16, 1, 30, 2255}));
    EXPECT_GE(client->CountOf(sim::UpdateClient::kGetVersion), 2u) << "parameters, then the version";

    uint16_t parts[4] = {};
    EXPECT_EQ(GetFwVersion(nullptr, &parts[0], &parts[1], &parts[2], &parts[3]), 0u);
    EXPECT_EQ(parts[3], 2255);
}

TEST_F(RendleLibTest, GetFwVersionRefusesImagesWithoutAManifest) {
    test_image::PartitionLayout layout{};
    const Bytes good = BuildPartition(Partition(kGolx), &layout);
    Bytes badMarker = good;
    // 28 is the place of the $MN2 marker inside the manifest.
    PutU32(badMarker, layout.manifest + 28, 0);
    PartitionContent noEntry = Partition(kGolx);
    noEntry.manifestEntry = "";
    noEntry.entriesBefore = {"GOLX.met"};
    // The table's GOLX entry points at bytes that are no partition.
    Bytes tableToNowhere = BuildFullImage(MainPartitions()).bytes;
    // 0x20 lies in the reserved bytes of the table header, which run from 0x18 to 0x2F, so there
    // is no $CPD marker at that place.
    PutU32(tableToNowhere, test_image::TableEntryOffset(0) + test_image::kEntryOffsetField, 0x20);

    // The version fills bytes 36 to 43 of the manifest, so a file that ends 43 bytes into it lacks
    // the last byte of the build number.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"bad $MN2", badMarker},
        {"no manifest entry", BuildPartition(noEntry)},
        {"version cut off", test_image::Truncated(good, layout.manifest + 43)},
        {"junk", Bytes(100, 0x33)},
        {"empty", Bytes{}},
        {"table to nowhere", tableToNowhere},
    };
    for (const auto& [name, bytes] : cases) {
        // A table copied for one image would be used for the images after it, so each case starts
        // without a copy and the order of the list does not matter.
        rendlelib_testing::ResetPartitionTableCache();
        EXPECT_EQ(VersionOf(File("bad.bin", bytes)).status, FWU_INVALID_FILE) << name;
    }
    // A file that cannot be opened keeps its own code and is not reported as an invalid image.
    EXPECT_EQ(VersionOf((work_.Path() / "missing.bin").string()).status, FWU_FILE_OPEN_OR_READ);
}

}  // namespace
