// The parts of an adapters[] entry: the EEPROM and LED behind the generic
// model's registers, the parallel flash behind its own BAR, and the entries
// that cannot build them.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "simulator/adapters/adapters_test_support.h"
#include "simulator/adapters/generic/sim_generic_adapter.h"
#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/adapters/parts/sim_eeprom_part.h"
#include "simulator/adapters/parts/sim_parallel_flash_part.h"
#include "simulator/sim_machine.h"

namespace {

// Both constants must equal the BAR addresses written out in Description, since Map passes them to
// MapPhysical.
constexpr uint64_t kBar0 = 0xF7C00000;
constexpr uint64_t kBar1 = 0xF7E00000;

// One function at 0000:03:00.0, memory decoding on, BAR 0 and BAR 1 of
// 128 KB, I/O BAR 2; its adapters[] entry holds `keys` besides the address.
std::string Description(const std::string& keys) {
    // The adapters entry is left open after its address so that `keys` can be spliced in, with a
    // comma only when there are any. It is the sole entry of the array, which is why the refusal
    // messages below begin with adapters[0].
    return R"({"pci": [{"address": "0000:03:00.0", "vendor": "0x1e7c", "device": "0x2410", "hex": "06 00", "at": 4,
                        "bars": [{"index": 0, "address": "0xf7c00000", "size": "0x20000"},
                                 {"index": 1, "address": "0xf7e00000", "size": "0x20000"},
                                 {"index": 2, "kind": "io", "address": "0xe000", "size": 32}]}],
               "adapters": [{"address": "0000:03:00.0")" +
           (keys.empty() ? "" : ", " + keys) + "}]}";
}

class AdapterPartsTest : public ::testing::Test {
protected:
    void SetUp() override { machine_ = &sim::Reset(); }
    // The size must match the one Map used. Tests that never map anything leave `mapped_` null and
    // skip the call.
    void TearDown() override {
        if (mapped_ != nullptr) machine::UnmapPhysical(mapped_, 0x20000);
    }

    // Remembers one mapping for TearDown to release, so a test should call it once; a second call
    // would overwrite the pointer to the first.
    uint8_t* Map(uint64_t bar) {
        mapped_ = static_cast<uint8_t*>(machine::MapPhysical(bar, 0x20000, true));
        EXPECT_NE(mapped_, nullptr);
        return mapped_;
    }

    sim::Machine* machine_ = nullptr;
    uint8_t* mapped_ = nullptr;
};

TEST_F(AdapterPartsTest, TheEepromsWordsWrapAndFailThroughTheGenericRegisters) {
    sim::LoadDescription(*machine_, Description(R"("eeprom": {"size_words": 8, "words": {"2": "0x1234"},
                                                              "failing_words": [5]})"));
    uint8_t* bar = Map(kBar0);
    // Selects a word through the index register at 0x30, then reads it through the data register
    // at 0x34. Writing the index also clears a failure left by an earlier access, so each call
    // starts fresh.
    auto word = [&](uint32_t index) {
        machine::Store32(bar + 0x30, index);
        return machine::Load32(bar + 0x34);
    };
    EXPECT_EQ(word(2), 0x1234u);
    EXPECT_EQ(word(10), 0x1234u) << "index 10 of 8 words is word 2";
    EXPECT_EQ(word(0), 0xFFFFu) << "erased";
    EXPECT_EQ(machine::Load32(bar + 0x30), 0u) << "no failure";

    // Index 11 of 8 words wraps to 3, so the value stored here must come back through the plain
    // index 3 below.
    machine::Store32(bar + 0x30, 11);
    machine::Store32(bar + 0x34, 0xBEEF);
    EXPECT_EQ(word(3), 0xBEEFu);
    EXPECT_EQ(machine::Load32(bar + 0x30), 3u);

    // Word 5 fails: the read answers 0xFFFF and sets bit 31 until the index is written again.
    EXPECT_EQ(word(13), 0xFFFFu);
    // Index 13 wraps to the failing word 5, yet the register keeps the index as written: 0x0D with
    // bit 31 added, not 5.
    EXPECT_EQ(machine::Load32(bar + 0x30), 0x8000000Du);
    machine::Store32(bar + 0x30, 5);
    EXPECT_EQ(machine::Load32(bar + 0x30), 5u);
    machine::Store32(bar + 0x34, 0x0000);
    EXPECT_EQ(machine::Load32(bar + 0x30), 0x80000005u) << "a failed write";
    machine::Store32(bar + 0x30, 4);
    EXPECT_EQ(machine::Load32(bar + 0x30), 4u);

    // The writes are the register file's as ever.
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    // Asserted rather than expected because front() on an empty vector is undefined. The first
    // write is the index of word(2): offset 0x30, with 2 as four little-endian bytes.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().value, 0x30);
    EXPECT_EQ(writes.front().data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST_F(AdapterPartsTest, EverySettingOfTheLedIsRecordedWithTheVirtualTime) {
    sim::LoadDescription(*machine_, Description(R"("eeprom": {"size_words": 64})"));
    uint8_t* bar = Map(kBar0);
    EXPECT_EQ(machine::Load32(bar + 0x40), 0u);
    const uint64_t start = machine_->Clock().MonotonicNs();
    machine::Store32(bar + 0x40, 1);
    machine_->Clock().Advance(500'000'000);
    // Repeats the value already set, through a single byte. It must still produce a record of its
    // own, which is why four entries are expected from four writes.
    machine::Store8(bar + 0x40, 0x01);
    machine_->Clock().Advance(500'000'000);
    // Every bit but bit 0 is set, so the LED goes off and the register reads 0.
    machine::Store32(bar + 0x40, 0xFFFFFFFE);
    EXPECT_EQ(machine::Load32(bar + 0x40), 0u) << "bit 0 only";
    machine::Store32(bar + 0x40, 1);
    EXPECT_EQ(machine::Load32(bar + 0x40), 1u);

    const auto led = machine_->GetRecord().OfKind("adapter_led");
    ASSERT_EQ(led.size(), 4u);
    const int64_t values[] = {1, 1, 0, 1};
    for (size_t i = 0; i < led.size(); ++i) {
        EXPECT_EQ(led[i].subject, "0000:03:00.0");
        EXPECT_EQ(led[i].value, values[i]) << i;
    }
    EXPECT_GE(led[0].timeNs, start);
    EXPECT_GE(led[1].timeNs - led[0].timeNs, 500'000'000u);
    // The virtual clock was advanced by 500 ms between the two writes; the upper bound leaves 1 ms
    // for time that passes during the accesses themselves.
    EXPECT_LT(led[1].timeNs - led[0].timeNs, 501'000'000u);
}

TEST_F(AdapterPartsTest, TheParallelFlashIdentifiesItselfAndReturnsToTheArray) {
    sim::LoadDescription(*machine_, Description(R"("parallel_flash": {"bar": 1, "id": "0xBFD5", "data": "de ad"})"));
    uint8_t* flash = Map(kBar1);
    auto bytes01 = [&] { return std::pair{machine::Load8(flash), machine::Load8(flash + 1)}; };
    // Sends a three-cycle command: two unlock bytes at 0x5555 and 0x2AAA, then the command at
    // 0x5555. The unlock bytes are parameters so that a test can spoil one of them.
    auto cycles = [&](uint8_t first, uint8_t second, uint8_t command) {
        machine::Store8(flash + 0x5555, first);
        machine::Store8(flash + 0x2AAA, second);
        machine::Store8(flash + 0x5555, command);
    };
    using Pair = std::pair<uint8_t, uint8_t>;
    EXPECT_EQ(bytes01(), (Pair{0xDE, 0xAD}));
    EXPECT_EQ(machine::Load8(flash + 2), 0xFF) << "erased";
    cycles(0xAA, 0x55, 0x90);
    // The id 0xBFD5 shows its high byte at offset 0 and its low byte at offset 1, hiding the
    // array's DE AD while identification is on.
    EXPECT_EQ(bytes01(), (Pair{0xBF, 0xD5}));
    EXPECT_EQ(machine::Load8(flash + 2), 0xFF) << "the array beyond the two identification bytes";
    cycles(0xAA, 0x55, 0xF0);
    EXPECT_EQ(bytes01(), (Pair{0xDE, 0xAD}));

    // The second unlock byte is wrong, so the 0x90 that follows must not switch to identification.
    cycles(0xAA, 0x00, 0x90);
    EXPECT_EQ(bytes01(), (Pair{0xDE, 0xAD})) << "a broken unlock";
    cycles(0xAA, 0x55, 0x90);
    // Leaving identification needs neither the unlock cycles nor the command address: one 0xF0 at
    // 0x100 is enough.
    machine::Store8(flash + 0x100, 0xF0);
    EXPECT_EQ(bytes01(), (Pair{0xDE, 0xAD})) << "0xF0 alone";
    // A two-byte read combines the bytes in little-endian order, so DE at offset 0 is the low byte
    // of 0xADDE.
    EXPECT_EQ(machine::Load16(flash), 0xADDEu);
}

// Builds the part and the model directly, without a description. The word is set after connecting,
// so the read passes only if the model reaches the same EepromPart object the test holds.
TEST_F(AdapterPartsTest, CxxCodeConnectsPartsToTheGenericModel) {
    const sim::PciAddress address{.bus = 3};
    sim::GenericAdapter adapter(address);
    auto eeprom = std::make_shared<sim::EepromPart>(address, 4);
    sim::ConnectParts(adapter, {.eeprom = eeprom});
    eeprom->SetWord(1, 0x5A5A);
    adapter.Write(sim::GenericAdapter::kEepromIndex, 4, 5);
    EXPECT_EQ(adapter.Read(sim::GenericAdapter::kEepromData, 2), 0x5A5Au) << "5 of 4 words is word 1";
    adapter.Write(sim::GenericAdapter::kEepromData, 2, 0x1234);
    // Only the low byte is written. The part receives the whole register, 0x12 kept from the
    // previous write and 0x77 new, so word 1 becomes 0x1277.
    adapter.Write(sim::GenericAdapter::kEepromData, 1, 0x77);
    EXPECT_EQ(eeprom->Word(1), 0x1277u) << "the register's other byte as last written";
}

TEST_F(AdapterPartsTest, RefusesPartsItCannotBuild) {
    // Each row pairs the keys with the message expected for them, mostly just past a limit: word
    // index 8 of 8, or a flash one byte larger than its 0x20000-byte BAR. A size of 0x5555 fails
    // because its last offset is 0x5554, leaving out the command address. BAR 0 is refused because
    // it is already bound for the entry.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {R"("eeprom": 8)", "adapters[0].eeprom: expected an object"},
        {R"("eeprom": {})", "adapters[0].eeprom: needs \"size_words\""},
        {R"("eeprom": {"size_words": 0})", "adapters[0].eeprom.size_words: an EEPROM holds at least one word"},
        {R"("eeprom": {"size_words": 8, "words": {"8": 1}})", "adapters[0].eeprom.words.8: a word index below"},
        {R"("eeprom": {"size_words": 8, "words": {"1": "0x10000"}})", "adapters[0].eeprom.words.1: does not fit 16"},
        {R"("eeprom": {"size_words": 8, "failing_words": [9]})", "adapters[0].eeprom.failing_words: a word index"},
        {R"("eeprom": {"size_words": 8, "size": 1})", "adapters[0].eeprom: unknown key \"size\""},
        {R"("parallel_flash": {"id": 1})", "adapters[0].parallel_flash: needs \"bar\""},
        {R"("parallel_flash": {"bar": 1})", "adapters[0].parallel_flash: needs \"id\""},
        {R"("parallel_flash": {"bar": 0, "id": 1})", "adapters[0]: binds BAR 0 twice"},
        {R"("parallel_flash": {"bar": 2, "id": 1})", "adapters[0].parallel_flash.bar: BAR 2 is an I/O BAR"},
        {R"("parallel_flash": {"bar": 3, "id": 1})", "adapters[0].parallel_flash.bar: the function has no BAR 3"},
        {R"("parallel_flash": {"bar": 1, "id": "0x10000"})", "adapters[0].parallel_flash.id: does not fit 16"},
        {R"("parallel_flash": {"bar": 1, "id": 1, "size": "0x20001"})",
         "adapters[0].parallel_flash.size: larger than its BAR"},
        {R"("parallel_flash": {"bar": 1, "id": 1, "size": "0x5555"})",
         "adapters[0].parallel_flash.size: a parallel flash holds 0x5555"},
        {R"("parallel_flash": {"bar": 1, "id": 1, "data": 1})", "adapters[0].parallel_flash.data: expected hex"},
    };
    for (const auto& c : cases) {
        // Adds the row's keys to a failure's output, since all rows share the same check.
        SCOPED_TRACE(c.keys);
        sim_adapters_test::ExpectRefused(Description(c.keys), c.message);
    }
}

}  // namespace
