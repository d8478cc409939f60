// The PHY access paths and the paged PHY operations against the simulated controller's PHYs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapters/module0/kevra_gbe_test_support.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

using kevra_test::Access;
using sim::description::json;

// Traces() compares a log line's mask with this value by equality, so a line logged with a further
// mask bit set would not count as a trace.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;
constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kMdic = 0x0020;
constexpr UINT32 kMphyControl = 0x0024;
constexpr UINT32 kJaltor = 0x0034;
constexpr UINT32 kMphyData = 0x0E10;
constexpr UINT32 kI2ccmd = 0x1028;
// A status that the tests expect from no other cause: bus failures give -2, range refusals -3 or
// -4, a failed scan -6. Seeing it come back shows that the answer of the acquire slot was passed
// up unchanged.
constexpr INT32 kSemaphoreBusy = -13;

// MDIC command words as the register layout gives them.
constexpr UINT32 MdicRead(UINT32 addr, UINT32 reg) {
    // The shifts bind tighter than the ors, and nothing is masked, so both operands must fit in
    // five bits. Address 3 and register 4 give 0x08000000 | 0x00600000 | 0x00040000 = 0x08640000.
    return 0x08000000 | addr << 21 | reg << 16;
}
// The data takes the low 16 bits, and a wider value would run into the register field. Address 3,
// register 0x10 and data 0xABCD give 0x04000000 | 0x00600000 | 0x00100000 | 0xABCD = 0x0470ABCD.
constexpr UINT32 MdicWrite(UINT32 addr, UINT32 reg, UINT32 data) {
    return 0x04000000 | addr << 21 | reg << 16 | data;
}

// One PHY access as the model recorded it.
struct PhyAccess {
    // The bus the access went over, such as "mdic". It is taken from the first argument of the
    // event and stays empty when the event has none.
    std::string path;
    // 'R' for a read and 'W' for a write.
    char direction;
    int addr;
    int page;
    int64_t reg;
    uint32_t value;
    // Memberwise comparison lets a test hold a whole vector of accesses against the expected one,
    // which checks their order and number as well.
    bool operator==(const PhyAccess&) const = default;
};

// gtest prints an access through this operator when a comparison fails. std::hex sticks to the
// stream, so the value after the register comes out in hex too, and the closing std::dec gives the
// stream back as it was for whatever prints next.
std::ostream& operator<<(std::ostream& out, const PhyAccess& a) {
    return out << a.path << ' ' << a.direction << " addr " << a.addr << " page " << a.page << " reg 0x" << std::hex
               << a.reg << " = 0x" << a.value << std::dec;
}

// The shared fixture with a VZ121 record whose PHY semaphore slots count their calls and may refuse.
class KevraPhyTest : public kevra_test::GbeAdapterTest {
protected:
    // The default table has to be installed before the two semaphore slots are replaced, or it
    // would overwrite them. The MAC type together with revision 3 keeps the longer MDIC delays out
    // of the tests, as MdicPollsUntilReadyAndAddsTheFamiliesDelays shows for revision 2.
    KevraPhyTest() {
        hw_.mac.type = kevra_VZ121;
        hw_.revision_id = 3;
        kevra_init_phy_ops_generic(&hw_);
        hw_.phy.ops.acquire = Acquire;
        hw_.phy.ops.release = Release;
        current_ = this;
        Bind("{}");
    }
    // Clearing the pointer means that a callback running after the fixture is gone hits a null
    // pointer instead of writing into a dead object.
    ~KevraPhyTest() override { current_ = nullptr; }

    // The slots hold plain function pointers, which cannot carry an object, so the callback finds
    // its fixture through current_. It counts before it answers, so a refused attempt is counted
    // too.
    static INT32 Acquire(kevra_hw*) {
        ++current_->acquires_;
        return current_->acquireStatus_;
    }
    // Tests compare this count with acquires_: equal after a semaphore that was granted, zero
    // after one that was refused.
    static void Release(kevra_hw*) { ++current_->releases_; }

    // Wraps the PHY description as the "phy" member of the model's JSON and binds it. The restart
    // comes last, so accesses and messages from the binding do not show up in what a test counts.
    void BindPhy(const std::string& phy) {
        Bind(R"({"phy": )" + phy + "}");
        Restart();
    }
    // The logs, counters and messages start empty.
    void Restart() {
        // acquireStatus_ is not reset here. A test that made the semaphore refuse must set it back
        // to KEVRA_SUCCESS before it expects an operation to run.
        Forget();
        acquires_ = 0;
        releases_ = 0;
    }

    // Turns the recorded PHY events into comparable values, in the order in which the record
    // returns them.
    std::vector<PhyAccess> PhyAccesses() const {
        std::vector<PhyAccess> out;
        for (const auto& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
            const kevra_test::PhyAccessData fields = kevra_test::DecodePhyAccessData(event.data);
            // The braces fill PhyAccess by position, so this list has to follow the order of its
            // fields. An event without arguments gives an empty path instead of an index past the
            // end.
            out.push_back({event.arguments.empty() ? "" : event.arguments[0], fields.direction, fields.addr,
                           fields.page, event.value, fields.value});
        }
        return out;
    }
    // Filters the log down to entry traces, keeping their order and their trailing newline, which
    // the expected strings therefore carry as well.
    std::vector<std::string> Traces() {
        std::vector<std::string> lines;
        for (const auto& [mask, text] : LogLines()) {
            if (mask == kTrace) lines.push_back(text);
        }
        return lines;
    }

    // Shared by the two static callbacks. One pointer is enough because gtest builds and destroys
    // one fixture object per test, one after the other.
    static inline KevraPhyTest* current_ = nullptr;
    int acquires_ = 0;
    int releases_ = 0;
    // What Acquire answers. Anything other than KEVRA_SUCCESS stands for a semaphore that could
    // not be taken.
    INT32 acquireStatus_ = KEVRA_SUCCESS;
};

// ---- identification --------------------------------------------------------------------------------

TEST(KevraPhyIds, TheMakersIdentifiersAreDistinctAndCarryNoRevision) {
    const UINT32 ids[] = {
        PHYID_VZ126_INTERNAL, PHYID_VZ139,          PHYID_WY_1,    PHYID_WY_2,    PHYID_OXU_1,     PHYID_OXU_2,
        PHYID_OXU_3,          PHYID_OXU_4,          PHYID_VZ134_1, PHYID_VZ134_2, PHYID_VZ134_3,   PHYID_VZ134_4,
        PHYID_VZ133_1,        PHYID_VZ133_2,        PHYID_VZ133_3, PHYID_VZ133_4, PHYID_VZ135,     PHYID_VZ131,
        PHYID_VZ123_INTERNAL, PHYID_VZ124_INTERNAL, PHYID_YDK2,    PHYID_YDK3,    PHYID_YDK3_REV1, PHYID_M88_1,
        PHYID_M88_2,          PHYID_M88_3,          PHYID_M88_4,   PHYID_M88_5,   PHYID_M88_6,     PHYID_M88_7,
        PHYID_M88_8,          PHYID_M88_9};
    std::set<UINT32> seen;
    for (const UINT32 id : ids) {
        // kevra_get_phy_id moves the low four bits of what it read into the revision, so
        // 0x01410C23 becomes identifier 0x01410C20 and revision 3. An identifier with a low digit
        // other than zero could not match after that split.
        EXPECT_EQ(id & 0xF, 0u) << std::hex << id;
        // insert reports false for a value already in the set. A duplicate would make the lookup
        // by exact match unable to tell two kinds apart.
        EXPECT_TRUE(seen.insert(id).second) << std::hex << id;
    }
}

// The caller must strip the revision first, since 0x01410C21 is unknown while 0x01410C20 is m88.
// 0x01410C40 lies between two known m88 values and is unknown too, so a comparison by range or by
// mask would fail here.
TEST(KevraPhyKinds, EachIdentifierMapsToItsKindByExactMatch) {
    const struct {
        UINT32 id;
        kevra_phy_type kind;
    } cases[] = {
        {0x01410C20, kevra_phy_m88},
        {0x01410C30, kevra_phy_m88},
        {0x01410C50, kevra_phy_m88},
        {0x01410C90, kevra_phy_m88},
        {0x01410CC0, kevra_phy_m88},
        {0x01410CD0, kevra_phy_m88},
        {0x01410DC0, kevra_phy_m88},
        {0x01410DF0, kevra_phy_m88},
        {0x01410EA0, kevra_phy_m88},
        {0x0D5E0010, kevra_phy_vz126},
        {0x0D5E0020, kevra_phy_vz139},
        {0x0D5E0030, kevra_phy_wy},
        {0x0D5E0040, kevra_phy_wy},
        {0x0D5E0050, kevra_phy_oxu},
        {0x0D5E0080, kevra_phy_oxu},
        {0x0D5E0090, kevra_phy_VZ134},
        {0x0D5E00C0, kevra_phy_VZ134},
        {0x0D5E00D0, kevra_phy_VZ133},
        {0x0D5E0100, kevra_phy_VZ133},
        {0x0D5E0110, kevra_phy_VZ135},
        {0x0D5E0120, kevra_phy_vz131},
        {0x0D5E0130, kevra_phy_VZ123},
        {0x0D5E0150, kevra_phy_ydk_2},
        {0x0D5E0160, kevra_phy_ydk_3},
        // not in the table: the later parts, a revision left in, nothing, all ones
        {0x0D5E0140, kevra_phy_unknown},
        {0x0D5E0170, kevra_phy_unknown},
        {0x01410C21, kevra_phy_unknown},
        {0x00000000, kevra_phy_unknown},
        {0xFFFFFFF0, kevra_phy_unknown},
        {0x01410C40, kevra_phy_unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(kevra_get_phy_type_from_id(c.id), c.kind) << std::hex << c.id;
}

TEST_F(KevraPhyTest, TheDefaultTableAnswersZeroInEverySlot) {
    // A zeroed structure of its own is used because the fixture's hw_ has its acquire and release
    // slots replaced.
    kevra_hw hw{};
    kevra_init_phy_ops_generic(&hw);
    const auto& ops = hw.phy.ops;
    // Walks the table as an array of pointers to find a slot left null. This holds as long as the
    // operations structure contains nothing but pointers of the size of void*, so a member of
    // another kind would break the loop.
    const void* const* slots = reinterpret_cast<const void* const*>(&ops);
    for (size_t i = 0; i < sizeof(ops) / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << i;
    // Marker values. The empty reads report success without storing anything, so both variables
    // must still hold these at the end.
    UINT16 word = 0xBEEF;
    UINT8 byte = 0xA5;
    EXPECT_EQ(ops.read_reg(&hw, 2, &word), 0);
    EXPECT_EQ(ops.read_reg_page(&hw, 2, &word), 0);
    EXPECT_EQ(ops.write_reg_locked(&hw, 2, 1), 0);
    EXPECT_EQ(ops.set_page(&hw, 0x20), 0);
    EXPECT_EQ(ops.set_d3_lplu_state(&hw, TRUE), 0);
    EXPECT_EQ(ops.read_i2c_byte(&hw, 0, 0x50, &byte), 0);
    EXPECT_EQ(ops.write_i2c_byte(&hw, 0, 0x50, 1), 0);
    EXPECT_EQ(ops.acquire(&hw), 0);
    ops.release(&hw);
    ops.power_down(&hw);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(byte, 0xA5);
    EXPECT_TRUE(accesses_.empty());
    // Each empty operation still traces its entry.
    const std::vector<std::string> traces = Traces();
    // Several slots share one empty function, which is why there are fewer names than calls above.
    // The search tests that a line is present, not how often or in what order it was logged.
    for (const char* name :
         {"kevra_null_read_reg", "kevra_null_write_reg", "kevra_null_set_page", "kevra_null_lplu_state",
          "kevra_read_i2c_byte_null", "kevra_write_i2c_byte_null", "kevra_null_phy_generic"}) {
        const std::string line = std::string("Entering ") + name + "\n";
        EXPECT_NE(std::find(traces.begin(), traces.end(), line), traces.end()) << name;
    }
}

// The identifier is built from register 2 as its upper half and register 3 as its lower half, and
// the low four bits become the revision. An answer of 0x0000000A counts as empty, because the
// identifier part is 0 once the revision 0xA is taken out.
TEST_F(KevraPhyTest, IdentifierReadTakesRegisters2And3AndRetriesOnlyAnEmptyAnswer) {
    const struct {
        const char* phy;
        UINT32 id;
        UINT32 revision;
        size_t register2Reads;
    } cases[] = {
        {R"({"phys": [{"address": 1, "kind": "plain", "id": "0x01410C23"}]})", 0x01410C20, 3, 1},
        // nothing answers at the address: all ones, twice, and still 0
        {R"({"phys": [{"address": 4, "kind": "plain", "id": "0x01410C23"}]})", 0xFFFFFFF0, 0xF, 2},
        {R"({"phys": [{"address": 1, "kind": "plain", "id": "0x0000000A"}]})", 0x00000000, 0xA, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy);
        BindPhy(c.phy);
        hw_.phy.addr = 1;
        // A value that no row expects, so an identifier left over from before the call would be
        // noticed.
        hw_.phy.id = 0x12345678;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_get_phy_id(&hw_), 0);
        EXPECT_EQ(hw_.phy.id, c.id);
        EXPECT_EQ(hw_.phy.revision, c.revision);
        std::vector<UINT32> expected;
        // A retry repeats both registers, not just the one that looked empty, so two attempts make
        // four commands.
        for (size_t i = 0; i < c.register2Reads; ++i) {
            expected.push_back(MdicRead(1, 2));
            expected.push_back(MdicRead(1, 3));
        }
        EXPECT_EQ(WritesTo(kMdic), expected);
        // Each attempt waits at least 20 microseconds, which makes 40 for a retried read.
        EXPECT_GE(NowUs() - start, 20 * c.register2Reads);
    }

    Restart();
    // With no read slot the function reports success and leaves the identifier alone. A caller
    // therefore cannot take status 0 as proof that an identifier was read.
    hw_.phy.ops.read_reg = nullptr;
    hw_.phy.id = 0x12345678;
    EXPECT_EQ(kevra_get_phy_id(&hw_), 0);
    EXPECT_EQ(hw_.phy.id, 0x12345678u);
    EXPECT_TRUE(accesses_.empty());
}

// A failed bus read ends the function at once, without the retry that an empty answer gets. The
// upper half is stored before register 3 is read, so a failure there leaves 0x01410000 behind
// instead of the old identifier.
TEST_F(KevraPhyTest, IdentifierReadPassesAReadFailureUp) {
    const struct {
        int failing;
        UINT32 id;
        std::vector<UINT32> commands;
    } cases[] = {
        {2, 0x12345678, {MdicRead(1, 2)}},
        {3, 0x01410000, {MdicRead(1, 2), MdicRead(1, 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        json options = json::parse(R"({"phys": [{"address": 1, "kind": "plain", "id": "0x01410C23"}]})");
        // Builds a list with one fault, matched by page, register and direction, so that reads of
        // the other register still succeed.
        options["mdic"]["fail"] = json::array({{{"page", 0}, {"register", c.failing}, {"direction", "read"}}});
        BindPhy(options.dump());
        hw_.phy.addr = 1;
        hw_.phy.id = 0x12345678;
        hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
        EXPECT_EQ(kevra_get_phy_id(&hw_), -2);
        EXPECT_EQ(hw_.phy.id, c.id);
        EXPECT_EQ(WritesTo(kMdic), c.commands);
    }
}

// The PHY at address 3 reports 0x01410C21, which is split into the known identifier 0x01410C20 and
// revision 1. The last command is the register 3 read at address 3, which shows that nothing is
// probed after the match.
TEST_F(KevraPhyTest, AddressScanStopsAtTheFirstKnownIdentifier) {
    BindPhy(R"({"phys": [{"address": 3, "kind": "m88", "id": "0x01410C21"}]})");
    hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
    EXPECT_EQ(kevra_determine_phy_address(&hw_), 0);
    EXPECT_EQ(hw_.phy.addr, 3u);
    EXPECT_EQ(hw_.phy.id, 0x01410C20u);
    EXPECT_EQ(hw_.phy.revision, 1u);
    const std::vector<UINT32> commands = WritesTo(kMdic);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), MdicRead(3, 3));
}

// Eight addresses with ten tries each make the eighty, and at 80000 microseconds in all a try
// takes about a millisecond or more. The PHY at address 2 answers, but its identifier is not in
// the table, so the scan does not accept it.
TEST_F(KevraPhyTest, AddressScanWithNoKnownPhyTriesEightyTimesAndEndsAtAddress7) {
    BindPhy(R"({"phys": [{"address": 2, "kind": "plain", "id": "0x12345670"}]})");
    hw_.phy.ops.read_reg = kevra_read_phy_reg_mdic;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_determine_phy_address(&hw_), -6);
    EXPECT_EQ(hw_.phy.addr, 7u);
    EXPECT_GE(NowUs() - start, 80000u);
    std::map<UINT32, size_t> register2ByAddress;
    for (const UINT32 command : WritesTo(kMdic)) {
        // Takes the command word apart again: bits 16 to 20 are the register and bits 21 to 25 the
        // address. Counting register 2 alone gives the number of identifier attempts.
        if (((command >> 16) & 0x1F) == 2) ++register2ByAddress[(command >> 21) & 0x1F];
    }
    // Ten identifier reads at each address; the empty answers are read twice each.
    EXPECT_EQ(register2ByAddress,
              (std::map<UINT32, size_t>{{0, 20}, {1, 20}, {2, 10}, {3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}}));
}

// ---- MDIC ------------------------------------------------------------------------------------------

TEST_F(KevraPhyTest, MdicReadAndWriteCommandWords) {
    // The expected words are written out as literals instead of through MdicRead and MdicWrite, so
    // this test also ties those helpers to fixed values.
    BindPhy(R"({"phys": [{"address": 3, "kind": "plain", "id": 0, "registers": {"4": "0x01E1"}}]})");
    hw_.phy.addr = 3;
    UINT16 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_mdic(&hw_, 4, &data), 0);
    EXPECT_EQ(data, 0x01E1);
    EXPECT_EQ(kevra_write_phy_reg_mdic(&hw_, 0x10, 0xABCD), 0);
    EXPECT_EQ(WritesTo(kMdic), (std::vector<UINT32>{0x08640000, 0x0470ABCD}));
    // Both accesses find the ready bit on their first poll, so there is one register read for
    // each.
    EXPECT_EQ(ReadsOf(kMdic), 2u);
    EXPECT_EQ(PhyAccesses(),
              (std::vector<PhyAccess>{{"mdic", 'R', 3, 0, 4, 0x01E1}, {"mdic", 'W', 3, 0, 0x10, 0xABCD}}));
    EXPECT_TRUE(Messages().empty());
}

// A bare register store never sets the ready bit: the whole poll runs out.
TEST_F(KevraPhyTest, MdicWithoutAnAnswerPollsFor96Milliseconds) {
    // Only the constructor's empty binding is in place here. The poll gives up after 1920 reads
    // spaced 50 microseconds apart, and 1920 * 50 = 96000.
    hw_.phy.addr = 3;
    UINT16 data = 0xBEEF;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_read_phy_reg_mdic(&hw_, 4, &data), -2);
    EXPECT_GE(NowUs() - start, 96000u);
    EXPECT_EQ(data, 0xBEEF);
    EXPECT_EQ(WritesTo(kMdic), std::vector<UINT32>{0x08640000});
    EXPECT_EQ(ReadsOf(kMdic), 1920u);
    // The one command plus its 1920 polls. No other register may be touched while waiting.
    EXPECT_EQ(accesses_.size(), 1921u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_read_phy_reg_mdic: MDI Read did not complete\n"});
    EXPECT_EQ(Traces(), std::vector<std::string>{"Entering kevra_read_phy_reg_mdic\n"});
}

// A poll costs 50 microseconds, so ready after three gives at least 150. VZ133 with revision 2
// adds 10000 or more, while revision 3, or revision 2 with an m88 PHY, does not. kevra_vqt2lan
// adds 100, and 50 + 100 = 150 sits just above the 149 allowed to the row before it.
TEST_F(KevraPhyTest, MdicPollsUntilReadyAndAddsTheFamiliesDelays) {
    const struct {
        const char* mdic;
        kevra_mac_type mac;
        kevra_phy_type phy;
        UINT8 revisionId;
        size_t polls;
        uint64_t minUs;
        // The upper bounds prove that a delay was not applied. Without them a row for a family
        // with no extra delay would pass even if it waited too long.
        uint64_t maxUs;
    } cases[] = {
        {R"({"ready_after_polls": 3})", kevra_VZ121, kevra_phy_m88, 0, 3, 150, 9999},
        {R"({})", kevra_VZ121, kevra_phy_VZ133, 2, 1, 10050, 19999},
        {R"({})", kevra_VZ121, kevra_phy_VZ133, 3, 1, 50, 9999},
        {R"({})", kevra_VZ121, kevra_phy_m88, 2, 1, 50, 149},
        {R"({})", kevra_vqt2lan, kevra_phy_m88, 2, 1, 150, 9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mdic);
        SCOPED_TRACE(c.mac);
        SCOPED_TRACE(c.phy);
        BindPhy(std::string(R"({"phys": [{"address": 1, "kind": "plain", "id": 0}], "mdic": )") + c.mdic + "}");
        hw_.phy.addr = 1;
        hw_.mac.type = c.mac;
        hw_.phy.type = c.phy;
        hw_.revision_id = c.revisionId;
        UINT16 data = 0;
        const uint64_t start = NowUs();
        EXPECT_EQ(kevra_read_phy_reg_mdic(&hw_, 1, &data), 0);
        const uint64_t took = NowUs() - start;
        EXPECT_EQ(ReadsOf(kMdic), c.polls);
        EXPECT_GE(took, c.minUs);
        EXPECT_LE(took, c.maxUs);
    }
}

// Both fields are five bits wide. Register 0x400 shifted by 16, like address 32 shifted by 21,
// gives 0x04000000, the command bit of a write, so a read of address 32 would carry both command
// bits. The access is refused with -4 before the bus is touched.
TEST_F(KevraPhyTest, MdicRefusesARegisterOrAddressThatWouldSpillIntoOtherFields) {
    const struct {
        UINT32 addr;
        UINT32 offset;
        bool write;
        const char* message;
    } cases[] = {
        {1, 32, false, "kevra_read_phy_reg_mdic: PHY Address 32 is out of range\n"},
        {1, 0x400, true, "kevra_write_phy_reg_mdic: PHY Address 1024 is out of range\n"},
        {32, 1, false, "kevra_read_phy_reg_mdic: PHY Address 32 is out of range\n"},
        {32, 1, true, "kevra_write_phy_reg_mdic: PHY Address 32 is out of range\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Restart();
        hw_.phy.addr = c.addr;
        UINT16 data = 0xBEEF;
        EXPECT_EQ(
            c.write ? kevra_write_phy_reg_mdic(&hw_, c.offset, 1) : kevra_read_phy_reg_mdic(&hw_, c.offset, &data), -4);
        EXPECT_EQ(data, 0xBEEF);
        EXPECT_TRUE(accesses_.empty());
        // The number in the message is the operand that was refused, in decimal, so 0x400 appears
        // as 1024.
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
    // The last ones in range still go out.
    BindPhy(R"({"phys": []})");
    // Address 31 and register 31 fill their fields completely: 0x08000000 | 0x03E00000 |
    // 0x001F0000 = 0x0BFF0000. No PHY sits there, so the test looks at the command and not at the
    // data.
    hw_.phy.addr = 31;
    UINT16 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_mdic(&hw_, 31, &data), 0);
    EXPECT_EQ(WritesTo(kMdic), std::vector<UINT32>{0x0BFF0000});
}

// ---- I2C ---------------------------------------------------------------------------------------------

TEST_F(KevraPhyTest, I2cPhyRegistersTravelByteSwapped) {
    // The command has the address from bit 24, the register from bit 16, and bit 27 set for a
    // read. Address 2 and register 5 give 0x0A050000. The write to register 6 gives 0x0206CDAB,
    // with 0xABCD swapped in the low half.
    BindPhy(R"({"phys": [{"i2c_address": 2, "kind": "plain", "id": 0, "registers": {"5": "0x1234"}}]})");
    hw_.phy.addr = 2;
    UINT16 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_i2c(&hw_, 5, &data), 0);
    EXPECT_EQ(data, 0x1234);
    ASSERT_FALSE(accesses_.empty());
    EXPECT_EQ(accesses_.back().value & 0xFFFF, 0x3412u) << "the bus carries the high byte first";
    EXPECT_EQ(kevra_write_phy_reg_i2c(&hw_, 6, 0xABCD), 0);
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x0A050000, 0x0206CDAB}));
    // Reading back closes the circle, but a round trip would also pass if neither direction
    // swapped. The checks of the raw bus words above are what fix the byte order.
    EXPECT_EQ(kevra_read_phy_reg_i2c(&hw_, 6, &data), 0);
    EXPECT_EQ(data, 0xABCD);
    EXPECT_TRUE(Messages().empty());
}

// The address field is three bits wide. Address 8 shifted by 24 would be 0x08000000, the read bit,
// and turn a write into a read, while offset 256 would run into the address. Bad addresses give -3
// with a message and bad offsets give -4 without one.
TEST_F(KevraPhyTest, I2cRefusesAddressesAndOffsetsOutsideTheirFields) {
    const struct {
        UINT32 addr;
        UINT32 offset;
        bool write;
        INT32 status;
        const char* message;  // nullptr: none
    } cases[] = {
        {0, 1, true, -3, "kevra_write_phy_reg_i2c: PHY I2C Address 0 is out of range.\n"},
        {8, 1, true, -3, "kevra_write_phy_reg_i2c: PHY I2C Address 8 is out of range.\n"},
        {8, 1, false, -3, "kevra_read_phy_reg_i2c: PHY I2C Address 8 is out of range.\n"},
        {1, 256, false, -4, nullptr},
        {1, 256, true, -4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.addr << " " << c.offset << " " << c.write);
        Restart();
        hw_.phy.addr = c.addr;
        UINT16 data = 0xBEEF;
        EXPECT_EQ(c.write ? kevra_write_phy_reg_i2c(&hw_, c.offset, 1) : kevra_read_phy_reg_i2c(&hw_, c.offset, &data),
                  c.status);
        EXPECT_EQ(data, 0xBEEF);
        EXPECT_TRUE(accesses_.empty());
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// Address 0 is refused for a write but accepted for a read, so the two directions need separate
// limits. The write at address 7 and offset 255 fills both fields, and its data 0x0102 goes out as
// 0x0201.
TEST_F(KevraPhyTest, I2cReadAtAddressZeroAndAtTheLastOffsetGoOut) {
    BindPhy(R"({"phys": []})");
    hw_.phy.addr = 0;
    UINT16 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_i2c(&hw_, 255, &data), 0);
    hw_.phy.addr = 7;
    EXPECT_EQ(kevra_write_phy_reg_i2c(&hw_, 255, 0x0102), 0);
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x08FF0000, 0x07FF0201}));
}

// The same faults on both buses: a time-out, the error bit, a wrong register in the answer (MDIC only).
TEST_F(KevraPhyTest, BusFailuresReportTheirCause) {
    // A time-out takes the full poll, 1920 reads on MDIC and 200 on I2C, while an error bit or a
    // wrong register ends the access on the first poll. Whatever the cause, the status is -2, so
    // the message alone tells the cases apart.
    const struct {
        bool mdic;
        const char* fault;
        bool write;
        size_t polls;
        // The rows without a message are both reads. The data check below relies on that, because
        // a successful write would leave the marker in place instead of storing 7.
        const char* message;  // nullptr: the access succeeds
    } cases[] = {
        {true, R"({"never_ready": true})", false, 1920, "kevra_read_phy_reg_mdic: MDI Read did not complete\n"},
        {true, R"({"never_ready": true})", true, 1920, "kevra_write_phy_reg_mdic: MDI Write did not complete\n"},
        {true, R"({"error": true})", false, 1, "kevra_read_phy_reg_mdic: MDI Error\n"},
        {true, R"({"error": true})", true, 1, "kevra_write_phy_reg_mdic: MDI Error\n"},
        {true, R"({"echo_register": 5})", false, 1,
         "kevra_read_phy_reg_mdic: MDI Read offset error - requested 4, returned 5\n"},
        {true, R"({"echo_register": 5})", true, 1,
         "kevra_write_phy_reg_mdic: MDI Write offset error - requested 4, returned 5\n"},
        {true, R"({"ready_after_polls": 4})", false, 4, nullptr},
        {false, R"({"never_ready": true})", false, 200, "kevra_read_phy_reg_i2c: I2CCMD Read did not complete\n"},
        {false, R"({"never_ready": true})", true, 200, "kevra_write_phy_reg_i2c: I2CCMD Write did not complete\n"},
        {false, R"({"error": true})", false, 1, "kevra_read_phy_reg_i2c: I2CCMD Error bit set\n"},
        {false, R"({"error": true})", true, 1, "kevra_write_phy_reg_i2c: I2CCMD Error bit set\n"},
        {false, R"({"ready_after_polls": 4})", false, 4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mdic << " " << c.fault << " " << c.write);
        json options = json::parse(R"({"phys": [{"kind": "plain", "id": 0, "registers": {"4": 7}}]})");
        // The same PHY is placed on one bus or the other by the key that holds its address, so
        // both buses run through one table.
        options["phys"][0][c.mdic ? "address" : "i2c_address"] = 1;
        options[c.mdic ? "mdic" : "i2c"] = json::parse(c.fault);
        BindPhy(options.dump());
        hw_.phy.addr = 1;
        UINT16 data = 0xBEEF;
        const uint64_t start = NowUs();
        INT32 status = 0;
        if (c.mdic) {
            status = c.write ? kevra_write_phy_reg_mdic(&hw_, 4, 0x1111) : kevra_read_phy_reg_mdic(&hw_, 4, &data);
        } else {
            status = c.write ? kevra_write_phy_reg_i2c(&hw_, 4, 0x1111) : kevra_read_phy_reg_i2c(&hw_, 4, &data);
        }
        EXPECT_EQ(status, c.message ? -2 : 0);
        EXPECT_EQ(data, c.message ? 0xBEEF : 7);
        EXPECT_EQ(ReadsOf(c.mdic ? kMdic : kI2ccmd), c.polls);
        // Both buses wait 50 microseconds for each poll, so an I2C time-out comes after about 200
        // * 50 = 10000.
        EXPECT_GE(NowUs() - start, 50 * c.polls);
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// ---- SFP ---------------------------------------------------------------------------------------------

TEST_F(KevraPhyTest, SfpByteReadCoversOffsets0To511) {
    json sfp = json::array();
    // The exclusive or gives every byte within a block of 256 a different value, so an access one
    // offset away would be seen. Offset 6 holds 0x06 ^ 0x5A = 0x5C, and offset 511 holds the low
    // byte of 0x1A5, which is 0xA5.
    for (int i = 0; i < 512; ++i) sfp.push_back((i ^ 0x5A) & 0xFF);
    BindPhy(json{{"phys", json::array()}, {"i2c", {{"sfp", sfp}}}}.dump());
    const struct {
        UINT16 offset;
        INT32 status;
        UINT8 data;
    } cases[] = {{0, 0, 0x5A}, {6, 0, 0x5C}, {511, 0, 0xA5}, {512, -2, 0xEE}, {0xFFFF, -2, 0xEE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Restart();
        UINT8 data = 0xEE;
        EXPECT_EQ(kevra_read_sfp_data_byte(&hw_, c.offset, &data), c.status);
        EXPECT_EQ(data, c.data);
        if (c.status == 0) {
            // The offset takes nine bits from bit 16, so 511 gives 0x09FF0000 and uses bit 24,
            // where PHY accesses over the same register keep their address. The widening comes
            // first to keep the shift unsigned, and the braces would reject an int as narrowing.
            EXPECT_EQ(WritesTo(kI2ccmd), std::vector<UINT32>{UINT32{c.offset} << 16 | 0x08000000});
            EXPECT_TRUE(Messages().empty());
        } else {
            // The limit is tested before any command is sent, and the caller's byte keeps its old
            // value.
            EXPECT_TRUE(accesses_.empty());
            EXPECT_EQ(Messages(), std::vector<std::string>{
                                      "kevra_read_sfp_data_byte: I2CCMD command address exceeds upper limit\n"});
        }
    }
}

// A bus write carries two bytes, so writing one means reading the word first. If the upper half
// were not put back, the byte after the target would be lost, which the loop over all four bytes
// would show at offset 2.
TEST_F(KevraPhyTest, SfpByteWriteReplacesOnlyTheLowByteOfTheWordItRead) {
    BindPhy(R"({"phys": [], "i2c": {"sfp": [17, 34, 51, 68]}})");
    EXPECT_EQ(kevra_write_sfp_data_byte(&hw_, 1, 0x99), 0);
    // First the read of the word at 1 (bytes 1 and 2: 0x3322), then the write keeping its high byte.
    EXPECT_EQ(WritesTo(kI2ccmd), (std::vector<UINT32>{0x08010000, 0x00013399}));
    UINT8 byte = 0;
    const UINT8 expected[] = {17, 0x99, 51, 68};
    for (UINT16 offset = 0; offset < 4; ++offset) {
        EXPECT_EQ(kevra_read_sfp_data_byte(&hw_, offset, &byte), 0);
        EXPECT_EQ(byte, expected[offset]) << offset;
    }

    Restart();
    EXPECT_EQ(kevra_write_sfp_data_byte(&hw_, 512, 0x99), -2);
    EXPECT_TRUE(accesses_.empty());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_write_sfp_data_byte: I2CCMD command address exceeds upper limit\n"});
}

// The fault of the last row matches writes alone, so the read of the old word gets through and the
// second command fails. That is why this row counts two commands.
TEST_F(KevraPhyTest, SfpByteFailuresReportTheirCause) {
    const struct {
        const char* fault;
        bool write;
        size_t commands;
        const char* message;
    } cases[] = {
        {R"({"never_ready": true})", false, 1, "kevra_read_sfp_data_byte: I2CCMD Read did not complete\n"},
        {R"({"error": true})", false, 1, "kevra_read_sfp_data_byte: I2CCMD Error bit set\n"},
        // the word is read, and the write of it back fails
        {R"({"fail": [{"register": 1, "direction": "write"}]})", true, 2,
         "kevra_write_sfp_data_byte: I2CCMD Error bit set\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        json options = json::parse(R"({"phys": [], "i2c": {"sfp": [17, 34, 51, 68]}})");
        // update merges the fault into the "i2c" member, so the SFP bytes set above remain.
        options["i2c"].update(json::parse(c.fault));
        BindPhy(options.dump());
        UINT8 data = 0xEE;
        EXPECT_EQ(c.write ? kevra_write_sfp_data_byte(&hw_, 1, 0x99) : kevra_read_sfp_data_byte(&hw_, 1, &data), -2);
        EXPECT_EQ(data, 0xEE);
        EXPECT_EQ(WritesTo(kI2ccmd).size(), c.commands);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
}

// The poll that runs out belongs to the read of the old word, so no write command follows it. The
// message still names the write, since that is the operation the caller asked for.
TEST_F(KevraPhyTest, SfpByteWriteThatNeverFinishes) {
    BindPhy(R"({"phys": [], "i2c": {"never_ready": true}})");
    EXPECT_EQ(kevra_write_sfp_data_byte(&hw_, 1, 0x99), -2);
    EXPECT_EQ(WritesTo(kI2ccmd), std::vector<UINT32>{0x08010000});
    EXPECT_EQ(ReadsOf(kI2ccmd), 200u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"kevra_write_sfp_data_byte: I2CCMD Write did not complete\n"});
}

// ---- Jaltor ------------------------------------------------------------------------------------------

TEST_F(KevraPhyTest, JaltorReadSelectsTheRegisterFlushesWaitsAndReadsAgain) {
    // The offset is cut to five bits and bit 21 marks a read. Reading 0x25 therefore selects
    // register 5 and sends 0x00250000. The status read between the two accesses flushes the select
    // write before the wait of at least 2 microseconds, so the value is not fetched too early.
    BindPhy(R"({"phys": [], "jaltor": {"registers": {"5": "0xBEEF"}}})");
    UINT16 data = 0;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_read_jltr_reg_generic(&hw_, 0x25, &data), 0);
    EXPECT_GE(NowUs() - start, 2u);
    EXPECT_EQ(data, 0xBEEF);
    ASSERT_EQ(accesses_.size(), 3u);
    EXPECT_EQ(accesses_[0], (Access{'W', kJaltor, 0x00250000}));
    EXPECT_EQ(accesses_[1].kind, 'R');
    EXPECT_EQ(accesses_[1].offset, kStatus);
    EXPECT_EQ(accesses_[2].kind, 'R');
    EXPECT_EQ(accesses_[2].offset, kJaltor);
    EXPECT_EQ(acquires_, 1);
    EXPECT_EQ(releases_, 1);

    Restart();
    EXPECT_EQ(kevra_write_jltr_reg_generic(&hw_, 0x3F, 0x1234), 0);
    EXPECT_EQ(kevra_read_jltr_reg_locked(&hw_, 0x1F, &data), 0);
    EXPECT_EQ(data, 0x1234);
    EXPECT_EQ(kevra_write_jltr_reg_locked(&hw_, 2, 0x0042), 0);
    // Writing 0x3F drops the bit above the register field and sends 0x1F, whereas reading 0x1F
    // sends 0x3F because the read bit is added. Without the cut, a write to 0x3F would go out as a
    // read.
    EXPECT_EQ(WritesTo(kJaltor), (std::vector<UINT32>{0x001F1234, 0x003F0000, 0x00020042}));
    EXPECT_EQ(acquires_, 1) << "the locked forms take no semaphore";
    EXPECT_EQ(releases_, 1);
    // One flush for each of the three accesses since the restart.
    EXPECT_EQ(ReadsOf(kStatus), 3u);
}

// A null acquire slot makes both functions return 0 without touching the hardware or the caller's
// data, so status 0 does not prove that a read took place. A refused semaphore comes back as its
// own status, and in neither case is release called.
TEST_F(KevraPhyTest, JaltorWithoutASemaphoreOrWhenItIsRefused) {
    UINT16 data = 0xBEEF;
    hw_.phy.ops.acquire = nullptr;
    EXPECT_EQ(kevra_read_jltr_reg_generic(&hw_, 5, &data), 0);
    EXPECT_EQ(kevra_write_jltr_reg_generic(&hw_, 5, 1), 0);
    EXPECT_TRUE(accesses_.empty());
    EXPECT_EQ(releases_, 0);

    hw_.phy.ops.acquire = Acquire;
    acquireStatus_ = kSemaphoreBusy;
    EXPECT_EQ(kevra_read_jltr_reg_generic(&hw_, 5, &data), kSemaphoreBusy);
    EXPECT_EQ(kevra_write_jltr_reg_generic(&hw_, 5, 1), kSemaphoreBusy);
    EXPECT_EQ(data, 0xBEEF);
    EXPECT_TRUE(accesses_.empty());
    EXPECT_EQ(acquires_, 2);
    EXPECT_EQ(releases_, 0);
}

// ---- mPHY ----------------------------------------------------------------------------------------------

TEST_F(KevraPhyTest, MphyAccessOpensADisabledWindowAndAlwaysClosesIt) {
    BindPhy(R"({"phys": [], "mphy": {"access_disabled": true, "registers": {"0x1234": "0xCAFEF00D"}}})");
    UINT32 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_mphy(&hw_, 0x1234, &data), 0);
    EXPECT_EQ(data, 0xCAFEF00Du);
    // Three writes make up one read: open, which keeps bit 31 of the disabled state and adds bit
    // 30, then the same with the address in the low 16 bits, then close, which leaves bit 31
    // alone. Both the opening and the address are gone after the last one.
    EXPECT_EQ(WritesTo(kMphyControl), (std::vector<UINT32>{0xC0000000, 0xC0001234, 0x80000000}));
    EXPECT_EQ(kevra_write_phy_reg_mphy(&hw_, 0x0021, 0x01020304), 0);
    EXPECT_EQ(kevra_read_phy_reg_mphy(&hw_, 0x0021, &data), 0);
    EXPECT_EQ(data, 0x01020304u);
    EXPECT_EQ(WritesTo(kMphyData), std::vector<UINT32>{0x01020304});

    // A window not disabled is used as it is, and still left disabled.
    BindPhy(R"({"phys": [], "mphy": {}})");
    EXPECT_EQ(kevra_write_phy_reg_mphy(&hw_, 0x0007, 5), 0);
    EXPECT_EQ(WritesTo(kMphyControl), (std::vector<UINT32>{0x00000007, 0x80000000}));
    EXPECT_TRUE(Messages().empty());
}

// The address replaces the low half instead of being or-ed into it, which would turn 0x0F0F and
// 0x0021 into 0x0F2F. The offset 0x10021 is cut to 16 bits as well, because bit 16 of this
// register is the busy flag.
TEST_F(KevraPhyTest, MphyAddressReplacesTheOneTheControlRegisterStillHolds) {
    scripts_[kMphyControl] = [] { return 0x80000F0Fu; };
    EXPECT_EQ(kevra_write_phy_reg_mphy(&hw_, 0x10021, 5), 0);
    EXPECT_EQ(WritesTo(kMphyControl), (std::vector<UINT32>{0xC0000F0F, 0xC0000021, 0x80000000}));
}

// The busy answers appear after the opening write, so that write is the one command sent. The
// ready test reads twice, at least 20 microseconds apiece, before it gives up, and the access then
// returns without sending a close.
TEST_F(KevraPhyTest, MphyBusyWindowFails) {
    BindPhy(R"({"phys": [], "mphy": {"access_disabled": true, "busy_reads": 2}})");
    UINT32 data = 0xDEAD;
    const uint64_t start = NowUs();
    EXPECT_EQ(kevra_read_phy_reg_mphy(&hw_, 0x1234, &data), -2);
    EXPECT_GE(NowUs() - start, 40u);
    EXPECT_EQ(data, 0xDEADu);
    EXPECT_EQ(WritesTo(kMphyControl), std::vector<UINT32>{0xC0000000});
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"kevra_is_mphy_ready: ERROR READING mPHY control register, phy is busy.\n"});

    Restart();
    // A control register that stays busy fails the very first ready test, so the write must end
    // without having changed the register.
    scripts_[kMphyControl] = [] { return 0x00010000u; };
    EXPECT_FALSE(kevra_is_mphy_ready(&hw_));
    EXPECT_EQ(ReadsOf(kMphyControl), 2u);
    EXPECT_EQ(kevra_write_phy_reg_mphy(&hw_, 1, 1), -2);
    EXPECT_TRUE(WritesTo(kMphyControl).empty());
}

// The control register reads, in order: the first ready test, the control value, the ready test before opening a
// disabled window, then those before the address, the data and (for a window opened here) the close.
TEST_F(KevraPhyTest, MphyWindowBusyAtAStepStopsThere) {
    const struct {
        const char* name;
        bool disabled;
        // Each row names two consecutive reads, because the ready test looks a second time before
        // it reports busy. Read 4 is the first look before the address, for example, and read 5 is
        // its repetition.
        std::set<int> busyReads;
        INT32 status;
        std::vector<UINT32> controlWrites;
        std::vector<UINT32> dataWrites;
    } cases[] = {
        {"before opening", true, {3, 4}, -2, {}, {}},
        {"before the address", true, {4, 5}, -2, {0xC0000000}, {}},
        {"before the data", true, {5, 6}, -2, {0xC0000000, 0xC0000021}, {}},
        {"before closing a window opened here", true, {6, 7}, -2, {0xC0000000, 0xC0000021}, {0x0102}},
        {"a window found open is closed without a test", false, {5, 6}, 0, {0x00000021, 0x80000000}, {0x0102}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        int reads = 0;
        // The script counts the reads itself and answers busy by position, which allows a failure
        // to be placed at one exact step of the sequence.
        scripts_[kMphyControl] = [&c, &reads] {
            ++reads;
            return (c.disabled ? 0x80000000u : 0u) | (c.busyReads.contains(reads) ? 0x00010000u : 0u);
        };
        EXPECT_EQ(kevra_write_phy_reg_mphy(&hw_, 0x0021, 0x0102), c.status);
        EXPECT_EQ(WritesTo(kMphyControl), c.controlWrites);
        EXPECT_EQ(WritesTo(kMphyData), c.dataWrites);
        EXPECT_EQ(Messages().size(), c.status == 0 ? 0u : 1u);
        // The script holds references to this round's row and counter, so it has to go before they
        // do.
        scripts_.erase(kMphyControl);
    }
}

// ---- paged operations -------------------------------------------------------------------------------

using PhyCall = std::function<INT32(kevra_hw*, UINT16*)>;

// Register keys are written as page.register, or as the register alone, while debug and wake-up
// registers have maps of their own. Port control, 769.17, is not given here, and the wake-up rows
// expect it to read 0 and to be put back to 0.
constexpr char kQk[] = R"({"phys": [{"address": 1, "kind": "qk", "id": "0x0D5E0051",
    "registers": {"20": "0x0A14", "5": "0x0505", "0.25": 1}, "debug": {"3": "0x5A5A"},
    "wakeup": {"5": "0x1357"}}]})";
// The debug address and data ports are registers 29 and 30 on this PHY, in place of the 16 and 17
// that the debug rows for kQk use.
constexpr char kVz134[] = R"({"phys": [{"address": 1, "kind": "qk", "id": "0x0D5E0091",
    "debug_ports": [29, 30]}]})";
// Port control, 769.17, starts at 0x0031 so that entering wake-up access shows the whole change:
// bits 4 and 5 are cleared and bit 2 is set, giving 0x0005. Leaving must bring back exactly
// 0x0031.
constexpr char kWy[] = R"({"phys": [{"address": 1, "kind": "wy", "id": "0x0D5E0031",
    "registers": {"769.17": "0x0031", "0.25": "0x2525", "0.26": "0x2626", "768.16": "0x1616"},
    "wakeup": {"5": "0x1357"}}]})";
// The second WY variant's PHY selects every page through register 22, at address 1.
constexpr char kWy2[] = R"({"phys": [{"address": 1, "kind": "vz143", "id": "0x0D5E0041",
    "registers": {"768.16": "0x1616"}}]})";
constexpr char kYdk[] = R"({"phys": [{"address": 1, "kind": "ydk", "id": "0x0D5E0151",
    "registers": {"1.17": "0x0117", "5": "0x0505"}}]})";
constexpr char kVz143[] = R"({"phys": [{"address": 1, "kind": "vz143", "id": 0, "registers": {"3.5": "0x0305"}}]})";
constexpr char kM88[] =
    R"({"phys": [{"address": 1, "kind": "m88", "id": "0x01410C20", "registers": {"5": "0x0505"}}]})";

// Sets the "mdic" member of a PHY description, replacing one already there, so a fault can be
// added to the shared constants without changing them.
std::string WithMdicFault(const char* phy, const char* fault) {
    json options = json::parse(phy);
    options["mdic"] = json::parse(fault);
    return options.dump();
}

// Register 5, below 16, is reached with no page select, while the higher registers get one first
// unless the _page form is used. That form relies on its caller having selected the page already
// and uses the page number as given.
TEST_F(KevraPhyTest, PagedOperationsSelectTheirPageAndAddress) {
    constexpr UINT16 kWritten = 0xFFFF;  // the data a row's call had nothing to read into
    const struct {
        const char* name;
        std::string phy;
        kevra_phy_type type;
        UINT32 revision;
        PhyCall call;
        INT32 status;
        // The complete bus traffic in order, so an extra or repeated page select fails the row.
        // Offsets pack the page above five register bits: 768 << 5 | 20 is 0x6014. WY writes the
        // shifted page 0x6000 to register 31, YDK writes the whole offset 0x0031 there, and the
        // second WY variant writes the plain number 768 to register 22.
        std::vector<UINT32> commands;
        // What the caller's variable holds afterwards. A failed read has to leave the starting
        // value in place, so those rows expect kWritten too.
        UINT16 data;
        // The qk and WY operations store the address of the page in hw->phy.addr and leave it
        // there. Page 2 on a qk PHY, for instance, moves it from 1 to 2, so later raw accesses go
        // to another address.
        UINT32 addrAfter;
        // The messages in order. They show which layer noticed a failure first, since the MDIC
        // error comes before the text of the function that called it.
        std::vector<std::string> messages;
    } cases[] = {
        {"qk page 768 register 20 is page 0 at address 1",
         kQk,
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 768 << 5 | 20, d); },
         0,
         {MdicWrite(1, 31, 0x0000), MdicRead(1, 20)},
         0x0A14,
         1,
         {"kevra_set_page_ydk: Setting page 0x0\n",
          "__kevra_read_phy_reg_qk: reading PHY page 0 (or 0x0 shifted) reg 0x14\n"}},
        {"qk page 2 register 3 is the debug register 3",
         kQk,
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 2 << 5 | 3, d); },
         0,
         {MdicWrite(2, 0x10, 0x03), MdicRead(2, 0x11)},
         0x5A5A,
         2,
         {}},
        {"qk register 5 selects no page",
         kQk,
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 5, d); },
         0,
         {MdicRead(2, 5)},
         0x0505,
         2,
         {"__kevra_read_phy_reg_qk: reading PHY page 0 (or 0x0 shifted) reg 0x5\n"}},
        {"qk through the _page form keeps page 768 as it is",
         kQk,
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_page_qk(hw, 768 << 5 | 20, d); },
         0,
         {MdicRead(1, 20)},
         0x0A14,
         1,
         {"__kevra_read_phy_reg_qk: reading PHY page 768 (or 0x6000 shifted) reg 0x14\n"}},
        {"VZ134 revision 1 power-down sets debug register 3 first",
         kVz134,
         kevra_phy_VZ134,
         1,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 0, 0x0800); },
         0,
         {MdicWrite(2, 0x1D, 0x03), MdicWrite(2, 0x1E, 0x7EFF), MdicWrite(2, 0, 0x0800)},
         kWritten,
         2,
         {"__kevra_write_phy_reg_qk: writing PHY page 0 (or 0x0 shifted) reg 0x0\n"}},
        {"VZ134 revision 0 power-down",
         kVz134,
         kevra_phy_VZ134,
         0,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 0, 0x0800); },
         0,
         {MdicWrite(2, 0, 0x0800)},
         kWritten,
         2,
         {"__kevra_write_phy_reg_qk: writing PHY page 0 (or 0x0 shifted) reg 0x0\n"}},
        {"VZ134 revision 1 power-down through the _page form",
         kVz134,
         kevra_phy_VZ134,
         1,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_page_qk(hw, 0, 0x0800); },
         0,
         {MdicWrite(2, 0, 0x0800)},
         kWritten,
         2,
         {"__kevra_write_phy_reg_qk: writing PHY page 0 (or 0x0 shifted) reg 0x0\n"}},
        {"VZ134 revision 1 control write without power-down",
         kVz134,
         kevra_phy_VZ134,
         1,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 0, 0x1140); },
         0,
         {MdicWrite(2, 0, 0x1140)},
         kWritten,
         2,
         {"__kevra_write_phy_reg_qk: writing PHY page 0 (or 0x0 shifted) reg 0x0\n"}},
        {"WY page 0 register 25 is at address 1",
         kWy,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 25, d); },
         0,
         {MdicWrite(1, 31, 0x0000), MdicRead(1, 25)},
         0x2525,
         1,
         {}},
        {"WY page 0 register 26 is at address 2",
         kWy,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 26, d); },
         0,
         {MdicWrite(2, 22, 0x0000), MdicRead(2, 26)},
         0x2626,
         2,
         {}},
        {"WY page 768 register 16 is at address 1",
         kWy,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 768 << 5 | 16, d); },
         0,
         {MdicWrite(1, 31, 0x6000), MdicRead(1, 16)},
         0x1616,
         1,
         {}},
        {"WY register 5 selects no page",
         kWy,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_wy(hw, 5, 0x0055); },
         0,
         {MdicWrite(2, 5, 0x0055)},
         kWritten,
         2,
         {}},
        {"WY second variant: address 1, page through 22",
         kWy2,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy2(hw, 768 << 5 | 16, d); },
         0,
         {MdicWrite(1, 22, 768), MdicRead(1, 16)},
         0x1616,
         1,
         {}},
        {"WY second variant register 5",
         kWy2,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_wy2(hw, 5, 0x0055); },
         0,
         {MdicWrite(1, 5, 0x0055)},
         kWritten,
         1,
         {}},
        {"YDK page 1 register 17",
         kYdk,
         kevra_phy_ydk_2,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_ydk(hw, 1 << 5 | 17, d); },
         0,
         {MdicWrite(1, 31, 0x0031), MdicRead(1, 17)},
         0x0117,
         1,
         {}},
        {"YDK register 5 selects no page",
         kYdk,
         kevra_phy_ydk_2,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_ydk_locked(hw, 5, d); },
         0,
         {MdicRead(1, 5)},
         0x0505,
         1,
         {}},
        {"YDK page select",
         kYdk,
         kevra_phy_ydk_2,
         0,
         [](kevra_hw* hw, UINT16*) {
             // Starts from another address to show that the page select sets it to 1 itself and
             // leaves it so.
             hw->phy.addr = 4;
             return kevra_set_page_ydk(hw, 0x20);
         },
         0,
         {MdicWrite(1, 31, 0x20)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x20\n"}},
        {"vz143 page from bits 16-31",
         kVz143,
         kevra_phy_unknown,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_vz143(hw, 3 << 16 | 5, d); },
         0,
         {MdicWrite(1, 22, 3), MdicRead(1, 5)},
         0x0305,
         1,
         {}},
        {"M88 takes the low five bits only",
         kM88,
         kevra_phy_m88,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_m88(hw, 1 << 5 | 5, d); },
         0,
         {MdicRead(1, 5)},
         0x0505,
         1,
         {}},
        {"WY wake-up register: enter, access, leave",
         kWy,
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         0,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0005), MdicWrite(1, 31, 0x6400),
          MdicWrite(1, 17, 5), MdicRead(1, 18), MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0031)},
         0x1357,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_set_page_ydk: Setting page 0x6400\n",
          "kevra_access_phy_wakeup_reg_wy: Accessing PHY page 800 reg 0x5\n",
          "kevra_set_page_ydk: Setting page 0x6020\n"}},
        {"qk wake-up register",
         kQk,
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 800 << 5 | 5, 0x2468); },
         0,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0004), MdicWrite(1, 31, 0x6400),
          MdicWrite(1, 17, 5), MdicWrite(1, 18, 0x2468), MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0000)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_set_page_ydk: Setting page 0x6400\n",
          "kevra_access_phy_wakeup_reg_wy: Accessing PHY page 800 reg 0x5\n",
          "kevra_set_page_ydk: Setting page 0x6020\n"}},
        {"a wake-up access failing inside still leaves wake-up access",
         WithMdicFault(kWy, R"({"fail": [{"page": 800, "register": 17, "direction": "write"}]})"),
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         -2,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0005), MdicWrite(1, 31, 0x6400),
          MdicWrite(1, 17, 5), MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0031)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_set_page_ydk: Setting page 0x6400\n",
          "kevra_access_phy_wakeup_reg_wy: Accessing PHY page 800 reg 0x5\n", "kevra_write_phy_reg_mdic: MDI Error\n",
          "kevra_access_phy_wakeup_reg_wy: Could not write address opcode to page 800\n",
          "kevra_set_page_ydk: Setting page 0x6020\n"}},
        {"a failing data access is reported with page and register",
         WithMdicFault(kWy, R"({"fail": [{"page": 800, "register": 18, "direction": "read"}]})"),
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         -2,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0005), MdicWrite(1, 31, 0x6400),
          MdicWrite(1, 17, 5), MdicRead(1, 18), MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0031)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_set_page_ydk: Setting page 0x6400\n",
          "kevra_access_phy_wakeup_reg_wy: Accessing PHY page 800 reg 0x5\n", "kevra_read_phy_reg_mdic: MDI Error\n",
          "kevra_access_phy_wakeup_reg_wy: Could not access PHY reg 800.5\n",
          "kevra_set_page_ydk: Setting page 0x6020\n"}},
        {"entering wake-up access fails at the port control read",
         WithMdicFault(kWy, R"({"fail": [{"page": 769, "register": 17, "direction": "read"}]})"),
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         -2,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_read_phy_reg_mdic: MDI Error\n",
          "kevra_enable_phy_wakeup_reg_access_wy: Could not read PHY register 769.17\n",
          "kevra_access_phy_wakeup_reg_wy: Could not enable PHY wakeup reg access\n"}},
        {"the debug address port failing",
         WithMdicFault(kQk, R"({"fail": [{"page": 0, "register": 16, "direction": "write"}]})"),
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 2 << 5 | 3, d); },
         -2,
         {MdicWrite(2, 0x10, 0x03)},
         kWritten,
         2,
         {"kevra_write_phy_reg_mdic: MDI Error\n",
          "kevra_access_phy_debug_regs_qk: Could not write the Address Offset port register\n"}},
        {"the debug data port failing",
         WithMdicFault(kQk, R"({"fail": [{"page": 0, "register": 17, "direction": "read"}]})"),
         kevra_phy_oxu,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 2 << 5 | 3, d); },
         -2,
         {MdicWrite(2, 0x10, 0x03), MdicRead(2, 0x11)},
         kWritten,
         2,
         {"kevra_read_phy_reg_mdic: MDI Error\n",
          "kevra_access_phy_debug_regs_qk: Could not access the Data port register\n"}},
        {"VZ134 power-down stops when its debug register cannot be set",
         WithMdicFault(kVz134, R"({"fail": [{"page": 0, "register": 29, "direction": "write"}]})"),
         kevra_phy_VZ134,
         1,
         [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 0, 0x0800); },
         -2,
         {MdicWrite(2, 0x1D, 0x03)},
         kWritten,
         2,
         {"kevra_write_phy_reg_mdic: MDI Error\n",
          "kevra_access_phy_debug_regs_qk: Could not write the Address Offset port register\n"}},
        {"entering wake-up access fails at the port control page",
         WithMdicFault(kWy, R"({"fail": [{"page": 0, "register": 31, "direction": "write"}]})"),
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         -2,
         {MdicWrite(1, 31, 0x6020)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_write_phy_reg_mdic: MDI Error\n",
          "kevra_enable_phy_wakeup_reg_access_wy: Could not set Port Control page\n",
          "kevra_access_phy_wakeup_reg_wy: Could not enable PHY wakeup reg access\n"}},
        {"entering wake-up access fails at the port control write",
         WithMdicFault(kWy, R"({"fail": [{"page": 769, "register": 17, "direction": "write"}]})"),
         kevra_phy_wy,
         0,
         [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); },
         -2,
         {MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0005)},
         kWritten,
         1,
         {"kevra_set_page_ydk: Setting page 0x6020\n", "kevra_write_phy_reg_mdic: MDI Error\n",
          "kevra_enable_phy_wakeup_reg_access_wy: Could not write PHY register 769.17\n",
          "kevra_access_phy_wakeup_reg_wy: Could not enable PHY wakeup reg access\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindPhy(c.phy);
        hw_.phy.addr = 1;
        hw_.phy.type = c.type;
        // Matters to the VZ134 rows: writing the power-down bit 0x0800 to register 0 at revision 1
        // sets a debug register first, and at revision 0 it does not.
        hw_.phy.revision = c.revision;
        UINT16 data = kWritten;
        EXPECT_EQ(c.call(&hw_, &data), c.status);
        EXPECT_EQ(WritesTo(kMdic), c.commands);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(hw_.phy.addr, c.addrAfter);
        EXPECT_EQ(Messages(), c.messages);
        // Equality and not a fixed count, because the locked, _page and page select rows take no
        // semaphore at all.
        EXPECT_EQ(acquires_, releases_);
    }
}

// Wake-up access goes in three parts. Entering selects page 769, saves and changes port control,
// then selects page 800. Each access writes the register number to 17 and moves the data through
// 18. Leaving selects page 769 again and restores port control. Several accesses can share one
// such window.
TEST_F(KevraPhyTest, WakeupWindowLeavesPortControlAsItFoundIt) {
    BindPhy(kWy);
    UINT16 saved = 0;
    // Port control lives at address 1, so entering has to move the PHY address there, as the first
    // expected command shows.
    hw_.phy.addr = 2;
    EXPECT_EQ(kevra_enable_phy_wakeup_reg_access_wy(&hw_, &saved), 0);
    EXPECT_EQ(saved, 0x0031);
    UINT16 data = 0;
    // The first flag chooses read or write, and the second says that the window is already open.
    // With it set, the function sends just the two commands of the access and neither enters nor
    // leaves.
    EXPECT_EQ(kevra_access_phy_wakeup_reg_wy(&hw_, 800 << 5 | 5, &data, TRUE, TRUE), 0);
    EXPECT_EQ(data, 0x1357);
    data = 0x4321;
    EXPECT_EQ(kevra_access_phy_wakeup_reg_wy(&hw_, 800 << 5 | 6, &data, FALSE, TRUE), 0);
    EXPECT_EQ(kevra_disable_phy_wakeup_reg_access_wy(&hw_, &saved), 0);
    EXPECT_EQ(WritesTo(kMdic),
              (std::vector<UINT32>{MdicWrite(1, 31, 0x6020), MdicRead(1, 17), MdicWrite(1, 17, 0x0005),
                                   MdicWrite(1, 31, 0x6400), MdicWrite(1, 17, 5), MdicRead(1, 18), MdicWrite(1, 17, 6),
                                   MdicWrite(1, 18, 0x4321), MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0031)}));
    EXPECT_EQ(acquires_, 0) << "the caller holds the semaphore";
    // A full operation opens a window of its own here, which confirms both the value written above
    // and, two lines on, the restored port control.
    EXPECT_EQ(kevra_read_phy_reg_wy(&hw_, 800 << 5 | 6, &data), 0);
    EXPECT_EQ(data, 0x4321);
    EXPECT_EQ(kevra_read_phy_reg_wy(&hw_, 769 << 5 | 17, &data), 0);
    EXPECT_EQ(data, 0x0031);

    Restart();
    // The saved port control is the only way back, so a null pointer is refused with -4 before any
    // access.
    EXPECT_EQ(kevra_enable_phy_wakeup_reg_access_wy(&hw_, nullptr), -4);
    EXPECT_EQ(kevra_disable_phy_wakeup_reg_access_wy(&hw_, nullptr), -4);
    EXPECT_TRUE(accesses_.empty());
}

// Leaving has two steps, and the second is not tried when the page select fails, since the restore
// would then land on whatever page is selected.
TEST_F(KevraPhyTest, LeavingWakeupAccessReportsTheStepThatFailed) {
    const struct {
        const char* fault;
        std::vector<UINT32> commands;
        const char* message;
    } cases[] = {
        {R"({"fail": [{"page": 0, "register": 31, "direction": "write"}]})",
         {MdicWrite(1, 31, 0x6020)},
         "kevra_disable_phy_wakeup_reg_access_wy: Could not set Port Control page\n"},
        {R"({"fail": [{"page": 769, "register": 17, "direction": "write"}]})",
         {MdicWrite(1, 31, 0x6020), MdicWrite(1, 17, 0x0031)},
         "kevra_disable_phy_wakeup_reg_access_wy: Could not restore PHY register 769.17\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        BindPhy(WithMdicFault(kWy, c.fault));
        hw_.phy.addr = 2;
        // Given by hand because the window was not entered here. Leaving writes back what the
        // caller passes and does not read port control to check it.
        UINT16 saved = 0x0031;
        EXPECT_EQ(kevra_disable_phy_wakeup_reg_access_wy(&hw_, &saved), -2);
        EXPECT_EQ(WritesTo(kMdic), c.commands);
        const std::vector<std::string> messages = Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
        // A single bus error shows that the function stopped at the first failure and did not go
        // on to another failing access.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "kevra_write_phy_reg_mdic: MDI Error\n"), 1);
    }
}

// The warning is logged before the access starts and does not stop it, so the value still arrives
// with status 0. When register 0x0F10 reads back 0x40 the warning is left out, and the first
// message is that of the page select.
TEST_F(KevraPhyTest, WakeupAccessOnTheGigEnabledFamilyOnlyWarns) {
    BindPhy(kWy);
    hw_.mac.type = kevra_vqtlan;
    UINT16 data = 0;
    EXPECT_EQ(kevra_read_phy_reg_wy(&hw_, 800 << 5 | 5, &data), 0);
    EXPECT_EQ(data, 0x1357);
    const std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "kevra_access_phy_wakeup_reg_wy: Attempting to access page 800 while gig enabled.\n");

    Restart();
    scripts_[0x0F10] = [] { return 0x40u; };
    EXPECT_EQ(kevra_read_phy_reg_wy(&hw_, 800 << 5 | 5, &data), 0);
    EXPECT_EQ(Messages().front(), "kevra_set_page_ydk: Setting page 0x6020\n");
}

// Every operation that takes the semaphore gives it back, and a refused semaphore stops it before any access.
TEST_F(KevraPhyTest, SemaphoreIsReleasedOnEveryPathThatTookIt) {
    // The table covers plain, paged, debug and wake-up paths, since each of them can fail at a
    // different depth and must still come back through the release.
    const struct {
        const char* name;
        const char* phy;
        PhyCall call;
    } operations[] = {
        {"ydk", kYdk, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_ydk(hw, 1 << 5 | 17, d); }},
        {"ydk write", kYdk, [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_ydk(hw, 1 << 5 | 17, 1); }},
        {"m88", kM88, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_m88(hw, 5, d); }},
        {"m88 write", kM88, [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_m88(hw, 5, 1); }},
        {"vz143", kVz143, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_vz143(hw, 3 << 16 | 5, d); }},
        {"vz143 write", kVz143, [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_vz143(hw, 3 << 16 | 5, 1); }},
        {"wy", kWy, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 768 << 5 | 16, d); }},
        {"wy wake-up", kWy, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_wy(hw, 800 << 5 | 5, d); }},
        {"wy2", kWy2, [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_wy2(hw, 768 << 5 | 16, 1); }},
        {"qk", kQk, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 768 << 5 | 20, d); }},
        {"qk debug", kQk, [](kevra_hw* hw, UINT16*) { return kevra_write_phy_reg_qk(hw, 2 << 5 | 3, 1); }},
        {"qk wake-up", kQk, [](kevra_hw* hw, UINT16* d) { return kevra_read_phy_reg_qk(hw, 800 << 5 | 5, d); }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        UINT16 data = 0;
        // success, then a bus that never answers
        for (const bool fails : {false, true}) {
            BindPhy(fails ? WithMdicFault(op.phy, R"({"never_ready": true})") : std::string(op.phy));
            // The refusal set at the end of the previous operation is still in force, and Restart
            // does not clear it.
            acquireStatus_ = KEVRA_SUCCESS;
            // A qk or WY operation may have moved the address in the previous round.
            hw_.phy.addr = 1;
            EXPECT_EQ(op.call(&hw_, &data), fails ? -2 : 0);
            // One hold covers the whole operation, including the eight bus cycles of a wake-up
            // read. Taking the semaphore again for an inner step would show up as a second count.
            EXPECT_EQ(acquires_, 1);
            EXPECT_EQ(releases_, 1);
        }
        // The bus that never answers is still bound. If a refused operation reached it, the result
        // would be -2 instead of the semaphore's status.
        Restart();
        acquireStatus_ = kSemaphoreBusy;
        EXPECT_EQ(op.call(&hw_, &data), kSemaphoreBusy);
        EXPECT_EQ(releases_, 0);
        EXPECT_TRUE(WritesTo(kMdic).empty());
    }
}

// The _locked and _page forms expect the caller to hold the semaphore already, so counts of zero
// are part of their contract. With a null acquire slot the YDK and M88 forms return 0 without any
// access, and data keeps the value read before.
TEST_F(KevraPhyTest, LockedFormsTakeNoSemaphoreAndYdkM88SkipWithoutOne) {
    BindPhy(kQk);
    UINT16 data = 0;
    hw_.phy.addr = 1;
    EXPECT_EQ(kevra_read_phy_reg_qk_locked(&hw_, 768 << 5 | 20, &data), 0);
    EXPECT_EQ(data, 0x0A14);
    EXPECT_EQ(kevra_write_phy_reg_qk_locked(&hw_, 5, 0x0606), 0);
    EXPECT_EQ(kevra_write_phy_reg_page_qk(&hw_, 5, 0x0707), 0);
    EXPECT_EQ(kevra_read_phy_reg_page_qk(&hw_, 5, &data), 0);
    EXPECT_EQ(data, 0x0707);
    EXPECT_EQ(kevra_write_phy_reg_ydk_locked(&hw_, 5, 0x0808), 0);
    EXPECT_EQ(acquires_, 0);
    EXPECT_EQ(releases_, 0);

    Restart();
    hw_.phy.ops.acquire = nullptr;
    EXPECT_EQ(kevra_read_phy_reg_ydk(&hw_, 5, &data), 0);
    EXPECT_EQ(kevra_write_phy_reg_ydk(&hw_, 5, 1), 0);
    EXPECT_EQ(kevra_read_phy_reg_m88(&hw_, 5, &data), 0);
    EXPECT_EQ(kevra_write_phy_reg_m88(&hw_, 5, 1), 0);
    EXPECT_TRUE(accesses_.empty());
    EXPECT_EQ(releases_, 0);
}

// Pages from 768 up are at address 1 for both, with 767 and 768 marking the border. WY also uses
// address 1 for register 31 on the tested lower pages and for register 25 on page 0, but not for
// register 25 on page 1. For qk the page alone decides.
TEST(KevraPhyAddress, WyAndQkPagesMapToTheirAddresses) {
    const struct {
        UINT32 page;
        UINT32 reg;
        UINT32 wy;
        UINT32 qk;
    } cases[] = {{0, 25, 1, 2},   {0, 26, 2, 2},   {0, 31, 1, 2},  {5, 31, 1, 2}, {767, 16, 2, 2},
                 {768, 16, 1, 1}, {769, 17, 1, 1}, {800, 5, 1, 1}, {0, 0, 2, 2},  {1, 25, 2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(kevra_get_phy_addr_for_wy_page(c.page, c.reg), c.wy) << c.page << "." << c.reg;
        EXPECT_EQ(kevra_get_phy_addr_for_qk_page(c.page), c.qk) << c.page;
    }
}

}  // namespace
