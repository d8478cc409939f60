// The generic MAC operations over a small register map behind a live adapter's MAC register slots, with the NVM
// read slot answering from a word array and PCI configuration from a simulated function.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/adapters/module0/kevra_access_test_support.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovioctllib.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using kevra_test::Access;
using tovi_api_test::Line;
using tovi_test_module::SlotRecorder;

// The two log levels the fixture turns on: together they form the mask for ToviEnableDebugPrint,
// and kError alone picks out the lines that ErrorLines returns.
constexpr UINT32 kTrace = 0x10000;
constexpr UINT32 kError = 0x40;
// Status register. A read of it right after a write is the flush that the expected sequences below
// contain. The bus, LAN id and master-disable tests give it contents of their own.
constexpr UINT32 kStatus = 0x0008;

// Fixture that joins hw_ to simulated hardware. The two slot recorders answer register accesses
// from regs_ or scripts_ and log them in accesses_, NvmRead answers from nvm_, and the tests then
// compare the recorded order and values with exact lists.
class KevraMacTest : public tovi_api_test::LiveAdapterTest {
protected:
    // The driver is installed before its device node is opened, and hw_.back gets the handle the
    // recorders are bound to, so register accesses made through hw_ end up in the callbacks below.
    KevraMacTest() {
        driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, 0x7A66,
                                            sim::PciFunction::kExtendedConfigSize);
        adapter_.DeviceLocation = tovi_test::Slot(3, 0);
        hw_.back = h_;
        hw_.mac.type = kevra_VZ121;
        kevra_init_mac_ops_generic(&hw_);
        kevra_init_nvm_ops_generic(&hw_);
        // Set after kevra_init_nvm_ops_generic so that the table's initialisation cannot replace
        // it.
        hw_.nvm.ops.read = NvmRead;
        // NvmRead is a plain function without a capture, so it finds the running fixture through
        // this static pointer.
        current_ = this;
        reads_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
            // A script takes precedence over the stored value, and its read number advances before
            // the call, so the first read passes 1. A register with neither script nor stored
            // value reads 0, because the map's operator[] creates a zero entry.
            const auto script = scripts_.find(offset);
            *value = script != scripts_.end() ? script->second(++readCount_[offset]) : regs_[offset];
            accesses_.push_back({'R', offset, *value});
            return TOVI_STATUS{0};
        });
        writes_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
            // The value is stored even when the register has a script, which lets a script mix
            // what the code wrote into its answer, as the semaphore tests do.
            regs_[offset] = value;
            accesses_.push_back({'W', offset, value});
            return TOVI_STATUS{0};
        });
        ToviEnableDebugPrint(kTrace | kError);
    }
    // The descriptor is global and outlives the fixture, so it is closed and set back to -1 here
    // for the next test to start from a closed state.
    ~KevraMacTest() override {
        current_ = nullptr;
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        Global_ToviDeviceFileDescriptor = -1;
    }

    // Stands in for the NVM read operation. The offset is recorded before the failure check, so a
    // failed request shows up in nvmReads_ too. Failure is decided by the request's first offset
    // and leaves data untouched; words absent from nvm_ read as 0, and the word address wraps at
    // 16 bits.
    static INT32 NvmRead(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data) {
        current_->nvmReads_.push_back(offset);
        if (current_->nvmFails_.contains(offset)) return KEVRA_ERR_NVM;
        for (UINT16 i = 0; i < words; ++i) data[i] = current_->nvm_[static_cast<UINT16>(offset + i)];
        return KEVRA_SUCCESS;
    }

    // The writes in the order they were made. Flush reads are dropped, so a test that cares about
    // flushes compares accesses_ itself.
    std::vector<Access> Writes() const {
        std::vector<Access> writes;
        for (const Access& access : accesses_) {
            if (access.kind == 'W') writes.push_back(access);
        }
        return writes;
    }
    // Its size tells how many times a polling loop looked at the register since accesses_ was last
    // cleared.
    std::vector<Access> ReadsOf(UINT32 offset) const {
        std::vector<Access> reads;
        for (const Access& access : accesses_) {
            if (access.kind == 'R' && access.offset == offset) reads.push_back(access);
        }
        return reads;
    }
    // Only lines logged at exactly the error level, without the trace lines that are enabled at
    // the same time. Tests that check several cases clear SystemLog() between them so that each
    // sees its own messages.
    std::vector<std::string> ErrorLines() {
        std::vector<std::string> lines;
        for (const Line& line : LogLines()) {
            if (line.first == kError) lines.push_back(line.second);
        }
        return lines;
    }
    // Offset and raw bytes of each PCI configuration write, taken from the machine's record. That
    // record covers the whole test, so clearing accesses_ has no effect on it.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> ConfigWrites() const {
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
        for (const auto& event : machine_.GetRecord().OfKind("pci_config_write"))
            writes.emplace_back(event.value, event.data);
        return writes;
    }
    uint64_t NowUs() { return machine_.Clock().MonotonicNs() / 1000; }
    // Virtual time a call waits, with the debug log off: writing a line takes time of its own.
    template <typename Call>
    uint64_t WaitedUs(Call call) {
        ToviEnableDebugPrint(0);
        const uint64_t start = NowUs();
        call();
        const uint64_t waited = NowUs() - start;
        // Messages from the timed call are lost while the log is off. That is why the timeout
        // tests call the failing routine a second time, outside WaitedUs, before they check
        // ErrorLines().
        ToviEnableDebugPrint(kTrace | kError);
        return waited;
    }

    // Set by the constructor and nulled by the destructor, so NvmRead may run only while a fixture
    // exists.
    static inline KevraMacTest* current_ = nullptr;
    std::shared_ptr<sim::ToviDriver> driver_;
    std::shared_ptr<sim::PciFunction> function_;
    kevra_hw hw_{};
    // Last value written to or preset for each register, by offset.
    std::map<UINT32, UINT32> regs_;
    // A register whose n-th read (from 1) answers as the script says.
    std::map<UINT32, std::function<UINT32(int)>> scripts_;
    // Advances for scripted registers only and is independent of accesses_. A script that depends
    // on n goes on counting from earlier reads unless this map is cleared.
    std::map<UINT32, int> readCount_;
    std::vector<Access> accesses_;
    std::map<UINT16, UINT16> nvm_;
    // First offsets of requests that are to fail with KEVRA_ERR_NVM.
    std::set<UINT16> nvmFails_;
    std::vector<UINT16> nvmReads_;
    // Both recorders are declared after the maps their callbacks use, so they are destroyed before
    // those maps.
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32> reads_{h_, 0};
    SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteMacRegister32> writes_{h_, 0};
};

// ---- receive addresses -------------------------------------------------------------------------

TEST_F(KevraMacTest, RarSetWritesLowThenHighWithAFlushAfterEach) {
    // Byte 0 goes to the low end: 00 1B 21 3C becomes 0x3C211B00, and 4D 5E becomes 0x5E4D with
    // bit 31 added. The all-zero address leaves bit 31 clear. The last row has a zero low half but
    // still gets bit 31, so the whole address decides. Slot 16 lies past the break in the layout:
    // 0x5460 + 8 * 16 = 0x54E0.
    const struct {
        UINT8 addr[6];
        UINT32 index;
        UINT32 low_reg;
        UINT32 low;
        UINT32 high;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 3, 0x05418, 0, 0},
        {{0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}, 0, 0x05400, 0x3C211B00, 0x80005E4D},
        {{0, 0, 0, 0, 0, 0x01}, 16, 0x054E0, 0, 0x80000100},
    };
    for (const auto& c : cases) {
        accesses_.clear();
        UINT8 addr[6];
        std::copy(std::begin(c.addr), std::end(c.addr), addr);
        kevra_rar_set_generic(&hw_, addr, c.index);
        // The low half is in place before the write that carries bit 31. Comparing all accesses,
        // not just the writes, fixes the position of each flush; the status reads give 0 because
        // nothing is stored there.
        EXPECT_EQ(accesses_,
                  (std::vector<Access>{
                      {'W', c.low_reg, c.low}, {'R', kStatus, 0}, {'W', c.low_reg + 4, c.high}, {'R', kStatus, 0}}))
            << c.index;
    }
}

TEST_F(KevraMacTest, InitRxAddrsProgramsSlotZeroAndClearsTheRest) {
    const UINT8 addr[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::copy(std::begin(addr), std::end(addr), hw_.mac.addr);
    // A count of 3 covers slots 0 to 2: slot 0 receives mac.addr, and slots 1 and 2 get zero in
    // both halves, so bit 31 is clear in them.
    kevra_init_rx_addrs_generic(&hw_, 3);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x05400, 0x33221102},
                                             {'W', 0x05404, 0x80005544},
                                             {'W', 0x05408, 0},
                                             {'W', 0x0540C, 0},
                                             {'W', 0x05410, 0},
                                             {'W', 0x05414, 0}}));
    EXPECT_EQ(ErrorLines(),
              (std::vector<std::string>{"kevra_init_rx_addrs_generic: Programming MAC Address into RAR[0]\n",
                                        "kevra_init_rx_addrs_generic: Clearing RAR[1-2]\n"}));
}

TEST_F(KevraMacTest, GetMacAddrTakesBytesLeastSignificantFirst) {
    // Only the low 16 bits of the high register belong to the address. Bit 31 is set here to show
    // that it does not leak into the last two bytes.
    regs_[0x05400] = 0x44332211;
    regs_[0x05404] = 0x80006655;
    UINT8 addr[6] = {};
    kevra_get_mac_addr_generic(&hw_, addr);
    EXPECT_EQ(std::vector<UINT8>(addr, addr + 6), (std::vector<UINT8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

// ---- multicast ---------------------------------------------------------------------------------

TEST_F(KevraMacTest, HashFollowsRegisterCountAndFilterType) {
    // The expected hashes follow from the last two bytes taken as 0x3412. With 128 registers the
    // result has 12 bits, and types 0 to 3 shift right by 4, 3, 2 and 0, giving 0x341, 0x682,
    // 0xD04 and 0x412. For type 0, 32 registers leave 10 bits (0x3412 >> 6 = 0xD0) and 8 registers
    // leave 8 bits (0x3412 >> 8 = 0x34).
    const struct {
        UINT16 registers;
        UINT32 filter_type;
        UINT32 hash;
        bool complaint;
    } cases[] = {
        {128, 0, 0x341, false}, {128, 1, 0x682, false}, {128, 2, 0xD04, false},
        {128, 3, 0x412, false}, {128, 7, 0x341, false},  // above 3 counts as type 0
        {32, 0, 0xD0, false},   {8, 0, 0x34, false},    {0, 0, 0, true},
        {3, 0, 0, true},        {256, 0, 0, true},
    };
    UINT8 addr[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
    for (const auto& c : cases) {
        hw_.mac.mta_reg_count = c.registers;
        hw_.mac.mc_filter_type = c.filter_type;
        // Cleared for each case, since the comparison below expects exactly this case's message or
        // none.
        SystemLog().clear();
        EXPECT_EQ(kevra_hash_mc_addr_generic(&hw_, addr), c.hash) << c.registers << "/" << c.filter_type;
        const std::vector<std::string> expected =
            c.complaint ? std::vector<std::string>{"kevra_hash_mc_addr_generic: Invalid MTA register count " +
                                                   std::to_string(c.registers) + "\n"}
                        : std::vector<std::string>{};
        EXPECT_EQ(ErrorLines(), expected);
    }
}

TEST_F(KevraMacTest, ListIsWrittenFromTheHighestRegisterDownWithOneFlush) {
    hw_.mac.mta_reg_count = 128;
    hw_.mac.mta_shadow[5] = 0xDEAD;  // stale bits are cleared first
    // The same address twice: both set the same bit, so the duplicate changes nothing in the
    // result.
    UINT8 list[12] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34, 0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
    kevra_update_mc_addr_list_generic(&hw_, list, 2);
    std::vector<Access> expected;
    // The hash 0x341 selects register 0x341 >> 5 = 26 and bit 0x341 & 31 = 1, hence the value 2.
    // The loop tests i before it decrements, so the body sees 127 down to 0 without the unsigned
    // index wrapping inside it.
    for (UINT32 i = 128; i-- > 0;) expected.push_back({'W', 0x05200 + 4 * i, i == 26 ? 2u : 0u});
    // One status read follows the whole table, unlike the VLAN table below, where each write has
    // its own.
    expected.push_back({'R', kStatus, 0});
    EXPECT_EQ(accesses_, expected);
}

TEST_F(KevraMacTest, ListWithoutAddressesClearsEveryRegisterAndBadCountsWriteNothing) {
    const struct {
        UINT16 registers;
        size_t writes;
    } cases[] = {{32, 32}, {8, 8}, {0, 0}, {3, 0}, {256, 0}};
    UINT8 list[6] = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
    for (const auto& c : cases) {
        accesses_.clear();
        SystemLog().clear();
        hw_.mac.mta_reg_count = c.registers;
        // A bad register count is tried with one address, so there is something that could have
        // been written; a good count is tried with none, which must still clear the table.
        kevra_update_mc_addr_list_generic(&hw_, list, c.writes == 0 ? 1 : 0);
        const std::vector<std::string> complaint =
            c.writes == 0 ? std::vector<std::string>{"kevra_update_mc_addr_list_generic: Invalid MTA register count " +
                                                     std::to_string(c.registers) + "\n"}
                          : std::vector<std::string>{};
        EXPECT_EQ(ErrorLines(), complaint) << c.registers;
        const std::vector<Access> writes = Writes();
        // An assertion that ends the test, because the loop below indexes by this size.
        ASSERT_EQ(writes.size(), c.writes) << c.registers;
        for (size_t i = 0; i < writes.size(); ++i) {
            // Write number i goes to register count - 1 - i: with 8 registers the first write is
            // to 0x0521C and the last to 0x05200.
            EXPECT_EQ(writes[i], (Access{'W', 0x05200 + 4 * static_cast<UINT32>(c.writes - 1 - i), 0}));
        }
    }
}

TEST_F(KevraMacTest, VlanFilterTable) {
    // Entry 5 is at 0x5600 + 4 * 5 = 0x5614.
    kevra_write_vfta_generic(&hw_, 5, 0x00010000);
    EXPECT_EQ(accesses_, (std::vector<Access>{{'W', 0x5614, 0x00010000}, {'R', kStatus, 0}}));
    accesses_.clear();
    kevra_clear_vfta_generic(&hw_);
    // 128 entries, each a write followed by its own flush; even positions hold the writes and odd
    // ones the status reads.
    ASSERT_EQ(accesses_.size(), 256u);
    for (UINT32 i = 0; i < 128; ++i) {
        EXPECT_EQ(accesses_[2 * i], (Access{'W', 0x5600 + 4 * i, 0}));
        EXPECT_EQ(accesses_[2 * i + 1], (Access{'R', kStatus, 0}));
    }
}

// ---- LEDs --------------------------------------------------------------------------------------

TEST_F(KevraMacTest, IdLedFieldRewritesItsByteOfBothModes) {
    hw_.nvm.ops.valid_led_default = kevra_valid_led_default_generic;
    regs_[0x0E00] = 0x07068302;
    // The changed byte is bits 16 to 23, 0x06 in the default. Fields 4 to 6 put 0x0E in mode 1 and
    // 7 to 9 put 0x0F there; fields 2, 5 and 8 put 0x0E in mode 2 and 3, 6 and 9 put 0x0F there.
    // Fields 0, 1, 10 and 15 leave both modes at the default.
    const struct {
        UINT32 field;
        UINT32 mode1;
        UINT32 mode2;
    } cases[] = {
        {0, 0x07068302, 0x07068302}, {1, 0x07068302, 0x07068302},  {2, 0x07068302, 0x070E8302},
        {3, 0x07068302, 0x070F8302}, {4, 0x070E8302, 0x07068302},  {5, 0x070E8302, 0x070E8302},
        {6, 0x070E8302, 0x070F8302}, {7, 0x070F8302, 0x07068302},  {8, 0x070F8302, 0x070E8302},
        {9, 0x070F8302, 0x070F8302}, {10, 0x07068302, 0x07068302}, {15, 0x07068302, 0x07068302},
    };
    for (const auto& c : cases) {
        // The field fills the empty third digit: field 4 makes the word 0x1411. The other digits
        // are 1, which leaves their bytes alone, so a difference can come only from the field
        // under test.
        nvm_[0x0004] = static_cast<UINT16>(0x1011 | c.field << 8);
        ASSERT_EQ(kevra_id_led_init_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.ledctl_default, 0x07068302u);
        EXPECT_EQ(hw_.mac.ledctl_mode1, c.mode1) << c.field;
        EXPECT_EQ(hw_.mac.ledctl_mode2, c.mode2) << c.field;
    }
}

TEST_F(KevraMacTest, IdLedWordMissingOrBlankMeansTheDefault) {
    hw_.nvm.ops.valid_led_default = kevra_valid_led_default_generic;
    regs_[0x0E00] = 0x07068302;
    // All four rows must give the result of 0x8911. Its digit 8 sets the top byte to 0x0F in mode
    // 1 and 0x0E in mode 2, digit 9 sets the next byte to 0x0F in both, and the two 1 digits keep
    // 0x8302. The last row holds a usable word, but its read fails, and the initialisation still
    // reports success.
    const struct {
        UINT16 word;
        bool fails;
    } cases[] = {{0x8911, false}, {0xFFFF, false}, {0x0000, false}, {0x1234, true}};
    for (const auto& c : cases) {
        nvm_[0x0004] = c.word;
        // Nothing takes the offset out again, so the failing row has to be the last one.
        if (c.fails) nvmFails_.insert(0x0004);
        ASSERT_EQ(kevra_id_led_init_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.mac.ledctl_mode1, 0x0F0F8302u) << c.word;
        EXPECT_EQ(hw_.mac.ledctl_mode2, 0x0E0F8302u) << c.word;
    }
}

TEST_F(KevraMacTest, LedOperationsByMedia) {
    // kevra_setup_led_generic checks that it is itself the installed operation and refuses
    // otherwise, as the end of this test shows.
    hw_.mac.ops.setup_led = kevra_setup_led_generic;
    hw_.mac.ledctl_default = 0x00000040;  // LED 0 inverted
    hw_.mac.ledctl_mode1 = 0x11111111;
    // Byte by byte through the blink: byte 0 goes from 0x0F to 0x8E because its default has the
    // invert bit, byte 2 from 0x4E to 0xCE. Byte 1 (0x02) and byte 3 (0x0F, not inverted) stay as
    // they are.
    hw_.mac.ledctl_mode2 = 0x0F4E020F;
    hw_.phy.media_type = kevra_media_type_copper;
    kevra_setup_led_generic(&hw_);
    kevra_led_on_generic(&hw_);
    kevra_led_off_generic(&hw_);
    kevra_blink_led_generic(&hw_);
    kevra_cleanup_led_generic(&hw_);
    // Blink: LED 0 off but inverted and LED 2 on start blinking; LED 2 keeps its invert bit.
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x0E00, 0x11111111},
                                             {'W', 0x0E00, 0x0F4E020F},
                                             {'W', 0x0E00, 0x11111111},
                                             {'W', 0x0E00, 0x0FCE028E},
                                             {'W', 0x0E00, 0x00000040}}));

    accesses_.clear();
    hw_.phy.media_type = kevra_media_type_fiber;
    // On fiber, setup saves this value as the default and then rewrites only the low byte: 0x78
    // keeps bits 4 and 5 (0x30) and takes 0x0F, which makes 0x3F.
    regs_[0x0E00] = 0x12345678;
    // On fiber, on and off go through register 0 instead of 0x0E00. On clears bit 18 and sets bit
    // 22, giving 0x00400000; off sets both, giving 0x00440000.
    regs_[0x0000] = 0x00040000;
    kevra_setup_led_generic(&hw_);
    kevra_led_on_generic(&hw_);
    kevra_led_off_generic(&hw_);
    kevra_blink_led_generic(&hw_);
    EXPECT_EQ(hw_.mac.ledctl_default, 0x12345678u);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x0E00, 0x1234563F},
                                             {'W', 0x0000, 0x00400000},
                                             {'W', 0x0000, 0x00440000},
                                             {'W', 0x0E00, 0x0000008E}}));

    accesses_.clear();
    // With this media type the three calls touch no register at all, not even to read one.
    hw_.phy.media_type = kevra_media_type_internal_serdes;
    kevra_setup_led_generic(&hw_);
    kevra_led_on_generic(&hw_);
    kevra_led_off_generic(&hw_);
    EXPECT_TRUE(accesses_.empty());

    hw_.phy.media_type = kevra_media_type_copper;
    // With another setup operation installed, the call returns the configuration error before any
    // register access.
    hw_.mac.ops.setup_led = kevra_null_ops_generic;
    EXPECT_EQ(kevra_setup_led_generic(&hw_), KEVRA_ERR_CONFIG);
    EXPECT_TRUE(accesses_.empty());
}

// ---- bus ---------------------------------------------------------------------------------------

TEST_F(KevraMacTest, PciBusInfoFromDeviceStatus) {
    // Bit 13 chooses PCI-X and bit 12 the 64-bit width. On PCI, bit 11 means 66 MHz. On PCI-X,
    // bits 14 and 15 give the speed: 0 is 66, 1 is 100, 2 is 133 and 3 is reserved. So 0xB000 is
    // PCI-X, 64 bits, 133 MHz, and the last row shows bit 11 being ignored on PCI-X.
    const struct {
        UINT32 status;
        kevra_bus_type type;
        kevra_bus_speed speed;
        kevra_bus_width width;
    } cases[] = {
        {0x00000000, kevra_bus_type_pci, kevra_bus_speed_33, kevra_bus_width_32},
        {0x00000800, kevra_bus_type_pci, kevra_bus_speed_66, kevra_bus_width_32},
        {0x00001000, kevra_bus_type_pci, kevra_bus_speed_33, kevra_bus_width_64},
        {0x00002000, kevra_bus_type_pcix, kevra_bus_speed_66, kevra_bus_width_32},
        {0x00006000, kevra_bus_type_pcix, kevra_bus_speed_100, kevra_bus_width_32},
        {0x0000B000, kevra_bus_type_pcix, kevra_bus_speed_133, kevra_bus_width_64},
        {0x0000E80C, kevra_bus_type_pcix, kevra_bus_speed_reserved, kevra_bus_width_32},
    };
    for (const auto& c : cases) {
        regs_[kStatus] = c.status;
        EXPECT_EQ(kevra_get_bus_info_pci_generic(&hw_), KEVRA_SUCCESS);
        EXPECT_EQ(hw_.bus.type, c.type) << std::hex << c.status;
        EXPECT_EQ(hw_.bus.speed, c.speed) << std::hex << c.status;
        EXPECT_EQ(hw_.bus.width, c.width) << std::hex << c.status;
        EXPECT_EQ(hw_.bus.func, (c.status >> 2) & 3) << "set_lan_id ran";
    }
    // Bits 2 and 3 hold the function number here as well: 0x4 >> 2 is 1.
    regs_[kStatus] = 0x4;
    EXPECT_EQ(kevra_get_bus_info_pcie_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(hw_.bus.type, kevra_bus_type_pci_express);
    EXPECT_EQ(hw_.bus.speed, kevra_bus_speed_unknown);
    EXPECT_EQ(hw_.bus.width, kevra_bus_width_unknown);
    EXPECT_EQ(hw_.bus.func, 1);
}

TEST_F(KevraMacTest, LanIdFromTheMultiFunctionHeaderBit) {
    // The status bits alone would give function 2, so the result depends on whether the header bit
    // lets them count.
    regs_[kStatus] = 0x8;
    // Bit 7 of the header word at configuration offset 0x0E marks a multi-function device. The row
    // 0x007F sets the seven bits below it and must still give 0.
    const struct {
        UINT16 header;
        UINT16 func;
    } cases[] = {{0x0080, 2}, {0x0000, 0}, {0x007F, 0}};
    for (const auto& c : cases) {
        function_->SetWord(0x0E, c.header);
        // Starts from 3, a value no row expects, so a call that left the field alone would be
        // noticed.
        hw_.bus.func = 3;
        kevra_set_lan_id_multi_port_pci(&hw_);
        EXPECT_EQ(hw_.bus.func, c.func) << c.header;
    }
    hw_.bus.func = 3;
    kevra_set_lan_id_single_port(&hw_);
    EXPECT_EQ(hw_.bus.func, 0);
}

TEST_F(KevraMacTest, MmrbcLoweredToTheAllowedCountOnPcixOnly) {
    // The programmed count is in bits 2 and 3 of this word and the allowed one in bits 5 and 6 of
    // the word at 0xEA. Lowering 3 to 1 turns 0x000E into 0x0006 and keeps bit 1; the
    // configuration write records it low byte first.
    function_->SetWord(0xE6, 0x000E);  // programmed 3
    function_->SetWord(0xEA, 0x0020);  // allowed 1
    hw_.bus.type = kevra_bus_type_pci;
    kevra_pcix_mmrbc_workaround_generic(&hw_);
    EXPECT_TRUE(ConfigWrites().empty());
    hw_.bus.type = kevra_bus_type_pcix;
    kevra_pcix_mmrbc_workaround_generic(&hw_);
    EXPECT_EQ(ConfigWrites(), (std::vector<std::pair<int64_t, std::vector<uint8_t>>>{{0xE6, {0x06, 0x00}}}));
}

TEST_F(KevraMacTest, MasterDisableWaitsForTheEnableStatusToClear) {
    hw_.bus.type = kevra_bus_type_pci_express;
    regs_[0x0000] = 0x1;
    // The status bit is still set on reads 1 and 2 and clear on read 3, so there are two waits of
    // 100 us, 200 us in total.
    scripts_[kStatus] = [](int n) { return n < 3 ? 0x80000u : 0u; };
    EXPECT_EQ(WaitedUs([this] { EXPECT_EQ(kevra_disable_pcie_master_generic(&hw_), KEVRA_SUCCESS); }), 200u);
    EXPECT_EQ(ReadsOf(kStatus).size(), 3u);
    // The request is bit 2 of register 0, added to the bit already there: 0x1 becomes 0x5.
    EXPECT_EQ(regs_[0x0000], 0x5u);

    readCount_.clear();
    accesses_.clear();
    scripts_[kStatus] = [](int) { return 0x80000u; };
    // With the bit stuck, 800 polls of 100 us each make 80000 us; the last failed poll waits as
    // well.
    EXPECT_EQ(
        WaitedUs([this] { EXPECT_EQ(kevra_disable_pcie_master_generic(&hw_), KEVRA_ERR_MASTER_REQUESTS_PENDING); }),
        80000u);
    EXPECT_EQ(ReadsOf(kStatus).size(), 800u);
    EXPECT_EQ(kevra_disable_pcie_master_generic(&hw_), KEVRA_ERR_MASTER_REQUESTS_PENDING);
    // The request bit stays set after a timeout; kevra_enable_pcie_master_generic below is what
    // takes it away.
    EXPECT_EQ(regs_[0x0000] & 0x4, 0x4u);
    EXPECT_EQ(ErrorLines(),
              (std::vector<std::string>{"kevra_disable_pcie_master_generic: Master requests are pending.\n"}));

    kevra_enable_pcie_master_generic(&hw_);
    EXPECT_EQ(regs_[0x0000], 0x1u);

    accesses_.clear();
    // On a bus other than PCI Express, disable reports success and all three routines leave the
    // registers alone.
    hw_.bus.type = kevra_bus_type_pci;
    EXPECT_EQ(kevra_disable_pcie_master_generic(&hw_), KEVRA_SUCCESS);
    kevra_enable_pcie_master_generic(&hw_);
    kevra_set_pcie_no_snoop_generic(&hw_, 0x3F);
    EXPECT_TRUE(accesses_.empty());
}

TEST_F(KevraMacTest, NoSnoopReplacesTheLowSixBits) {
    hw_.bus.type = kevra_bus_type_pci_express;
    regs_[0x5B00] = 0xFFFFFF80 | 0x15;
    // A request of 0 does not clear the six bits: the routine writes nothing and the register
    // keeps its old setting.
    kevra_set_pcie_no_snoop_generic(&hw_, 0);
    EXPECT_TRUE(Writes().empty());
    // The start value is 0xFFFFFF95. Removing the low six bits leaves 0xFFFFFF80, and adding 0x2A
    // gives 0xFFFFFFAA, so bits 6 and up are preserved.
    kevra_set_pcie_no_snoop_generic(&hw_, 0x2A);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x5B00, 0xFFFFFFAA}}));
}

// ---- SWSM --------------------------------------------------------------------------------------

TEST_F(KevraMacTest, SemaphoreTakesBothBitsWithinWordSizePlusOneTries) {
    // A word size of 3 allows four tries.
    hw_.nvm.word_size = 3;
    // Bit 0 reads as taken three times and free on the fourth, the last try allowed. From then on
    // the script returns the stored value, so the 0x2 that is written reads back and the second
    // stage succeeds.
    scripts_[0x5B50] = [this](int n) { return n <= 3 ? 0x1u : regs_[0x5B50]; };
    EXPECT_EQ(kevra_get_hw_semaphore_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x5B50, 0x2}}));
    kevra_put_hw_semaphore_generic(&hw_);
    EXPECT_EQ(regs_[0x5B50], 0u);
}

TEST_F(KevraMacTest, SemaphoreHeldByFirmwareGivesUpWithoutWriting) {
    hw_.nvm.word_size = 3;
    scripts_[0x5B50] = [](int) { return 0x1u; };
    // Four tries of 50 us each.
    EXPECT_EQ(WaitedUs([this] { EXPECT_EQ(kevra_get_hw_semaphore_generic(&hw_), KEVRA_ERR_NVM); }), 200u);
    EXPECT_EQ(ReadsOf(0x5B50).size(), 4u);
    EXPECT_EQ(kevra_get_hw_semaphore_generic(&hw_), KEVRA_ERR_NVM);
    // Covers both calls: bit 1 is not requested while bit 0 is held, so there is nothing to
    // release either.
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(
        ErrorLines(),
        (std::vector<std::string>{"kevra_get_hw_semaphore_generic: Driver can't access device - SMBI bit is set.\n"}));
}

TEST_F(KevraMacTest, SemaphoreThatNeverSticksIsReleased) {
    hw_.nvm.word_size = 3;
    // Bit 1 never reads back; other bits read as written.
    scripts_[0x5B50] = [this](int) { return regs_[0x5B50] & ~0x2u; };
    // An unrelated bit that must survive both the request and the release.
    regs_[0x5B50] = 0x10;
    EXPECT_EQ(kevra_get_hw_semaphore_generic(&hw_), KEVRA_ERR_NVM);
    // Each of the four tries writes 0x10 | 0x2 = 0x12. After the last one fails, the release
    // writes 0x10 back, so the failed attempt leaves neither semaphore bit set.
    std::vector<Access> expected(4, Access{'W', 0x5B50, 0x12});
    expected.push_back({'W', 0x5B50, 0x10});
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(ErrorLines(),
              (std::vector<std::string>{"kevra_get_hw_semaphore_generic: Driver can't access the NVM\n"}));
}

// ---- adaptive IFS ------------------------------------------------------------------------------

TEST_F(KevraMacTest, AdaptiveIfsRisesByStepsAndDropsWhenTrafficFalls) {
    // adaptive_ifs is still FALSE, so the reset only logs and does not touch the register.
    kevra_reset_adaptive_generic(&hw_);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"kevra_reset_adaptive_generic: Not in Adaptive IFS mode!\n"}));

    hw_.mac.adaptive_ifs = TRUE;
    // Set beforehand so that the check below shows the reset leaving the mode.
    hw_.mac.in_ifs_mode = TRUE;
    kevra_reset_adaptive_generic(&hw_);
    EXPECT_EQ(hw_.mac.current_ifs_val, 0);
    EXPECT_EQ(hw_.mac.ifs_min_val, 40);
    EXPECT_EQ(hw_.mac.ifs_max_val, 80);
    EXPECT_EQ(hw_.mac.ifs_step_size, 10);
    EXPECT_EQ(hw_.mac.ifs_ratio, 4);
    EXPECT_FALSE(hw_.mac.in_ifs_mode);

    // Collisions times the ratio, 600 * 4 = 2400, exceed the 2000 packets, so each update asks for
    // more spacing. The first starts at the minimum 40, the next four add 10 up to 80, and the
    // remaining two of the seven write nothing because the maximum is reached.
    hw_.mac.tx_packet_delta = 2000;
    hw_.mac.collision_delta = 600;
    for (int i = 0; i < 7; ++i) kevra_update_adaptive_generic(&hw_);
    EXPECT_TRUE(hw_.mac.in_ifs_mode);
    // Without collisions and with only 1000 packets, a single update drops straight to 0 and
    // leaves the mode instead of stepping down.
    hw_.mac.tx_packet_delta = 1000;
    hw_.mac.collision_delta = 0;
    kevra_update_adaptive_generic(&hw_);
    EXPECT_FALSE(hw_.mac.in_ifs_mode);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x0458, 0},
                                             {'W', 0x0458, 40},
                                             {'W', 0x0458, 50},
                                             {'W', 0x0458, 60},
                                             {'W', 0x0458, 70},
                                             {'W', 0x0458, 80},
                                             {'W', 0x0458, 0}}));
}

// ---- other helpers -----------------------------------------------------------------------------

TEST_F(KevraMacTest, CountersAreReadInOrder) {
    kevra_clear_hw_cntrs_base_generic(&hw_);
    // Reading is what clears these counters, so no writes are expected. The whole access list is
    // compared, so an extra, missing or swapped read fails the test.
    const UINT32 counters[] = {0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
                               0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
                               0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
                               0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4};
    std::vector<Access> expected;
    for (UINT32 counter : counters) expected.push_back({'R', counter, 0});
    EXPECT_EQ(accesses_, expected);
}

TEST_F(KevraMacTest, EightBitRegisterWaitsForReady) {
    // Bit 31 is the ready flag and appears on the second poll.
    scripts_[0x0024] = [](int n) { return n == 2 ? 0x80000000u : 0u; };
    EXPECT_EQ(kevra_write_8bit_ctrl_reg_generic(&hw_, 0x0024, 0x12, 0xAB), KEVRA_SUCCESS);
    // Offset and data share one word, 0x12 << 8 | 0xAB = 0x12AB, written once and then polled for.
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x0024, 0x12AB}}));
    EXPECT_EQ(ReadsOf(0x0024).size(), 2u);

    accesses_.clear();
    // Every bit except 31 is set, so a test for any nonzero value would wrongly see ready.
    scripts_[0x0024] = [](int) { return 0x7FFFFFFFu; };
    // 640 polls of 5 us each make 3200 us.
    EXPECT_EQ(WaitedUs([this] { EXPECT_EQ(kevra_write_8bit_ctrl_reg_generic(&hw_, 0x0024, 0x1, 0x2), KEVRA_ERR_PHY); }),
              3200u);
    EXPECT_EQ(ReadsOf(0x0024).size(), 640u);
    EXPECT_EQ(kevra_write_8bit_ctrl_reg_generic(&hw_, 0x0024, 0x1, 0x2), KEVRA_ERR_PHY);
    EXPECT_EQ(ErrorLines(),
              (std::vector<std::string>{"kevra_write_8bit_ctrl_reg_generic: Reg 00000024 did not indicate ready\n"}));
}

TEST_F(KevraMacTest, AutoReadDoneWaitsTenMilliseconds) {
    // The done flag, bit 9, shows up on the fourth read, which ends the polling early.
    scripts_[0x0010] = [](int n) { return n == 4 ? 0x200u : 0u; };
    EXPECT_EQ(kevra_get_auto_rd_done_generic(&hw_), KEVRA_SUCCESS);
    EXPECT_EQ(ReadsOf(0x0010).size(), 4u);

    accesses_.clear();
    scripts_[0x0010] = [](int) { return 0u; };
    // Ten polls of 1 ms each.
    EXPECT_EQ(WaitedUs([this] { EXPECT_EQ(kevra_get_auto_rd_done_generic(&hw_), KEVRA_ERR_RESET); }), 10000u);
    EXPECT_EQ(ReadsOf(0x0010).size(), 10u);
    EXPECT_EQ(kevra_get_auto_rd_done_generic(&hw_), KEVRA_ERR_RESET);
    EXPECT_EQ(
        ErrorLines(),
        (std::vector<std::string>{"kevra_get_auto_rd_done_generic: Auto read by HW from NVM has not completed.\n"}));
}

TEST_F(KevraMacTest, StopAdapterMasksInterruptsOnceAndResets) {
    // A function-local static can be used by a lambda without captures, which is what the plain
    // function pointer in the operations table needs.
    static int resets = 0;
    // The initialiser above runs once per process, so a repeated run of the test needs the count
    // set back here.
    resets = 0;
    hw_.mac.ops.reset_hw = [](kevra_hw*) {
        ++resets;
        // The reset reports failure on purpose: the adapter must still be marked as stopped.
        return KEVRA_ERR_RESET;
    };
    BOOLEAN stopped = FALSE;
    kevra_stop_adapter(&hw_, &stopped);
    // The flag set by the first call makes this one log its message and return, so there is one
    // reset and one interrupt mask write in total.
    kevra_stop_adapter(&hw_, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(Writes(), (std::vector<Access>{{'W', 0x00D8, 0xFFFFFFFF}}));
    EXPECT_EQ(ErrorLines(),
              (std::vector<std::string>{"kevra_stop_adapter: Masking off all interrupts\n",
                                        "kevra_stop_adapter: Exiting because the adapter is already stopped!!!\n"}));
}

TEST_F(KevraMacTest, MdiSettingCases) {
    // With autonegotiation off, settings 0 and 3 are rejected and mdix is forced to 1, so a caller
    // that sees the error finds the field already changed. Setting 2 passes unchanged, and with
    // autonegotiation on even 0 is accepted.
    const struct {
        BOOLEAN autoneg;
        UINT8 mdix;
        INT32 status;
        UINT8 after;
    } cases[] = {{FALSE, 0, KEVRA_ERR_CONFIG, 1},
                 {FALSE, 3, KEVRA_ERR_CONFIG, 1},
                 {FALSE, 2, KEVRA_SUCCESS, 2},
                 {TRUE, 0, KEVRA_SUCCESS, 0}};
    for (const auto& c : cases) {
        hw_.mac.autoneg = c.autoneg;
        hw_.phy.mdix = c.mdix;
        EXPECT_EQ(kevra_validate_mdi_setting_generic(&hw_), c.status);
        EXPECT_EQ(hw_.phy.mdix, c.after);
    }
    EXPECT_EQ(kevra_validate_mdi_setting_crossover_generic(&hw_), KEVRA_SUCCESS);
}

// ---- alternate address -------------------------------------------------------------------------

TEST_F(KevraMacTest, AlternateAddressFromTheNvm) {
    // The first three types stop after reading word 0x0003. The others go on to the pointer in
    // word 0x0037, where 0xFFFF and 0 both mean there is no alternate address. Each function has
    // three words, so function 2 reads from 0x0100 + 3 * 2 = 0x0106. In the multicast row bit 0 of
    // the first byte is set, and the address is read but not programmed.
    const struct {
        const char* name;
        kevra_mac_type type;
        UINT16 func;
        UINT16 pointer;
        UINT16 first;  // the address's first word
        std::vector<UINT16> reads;
        bool programmed;
        const char* message;
    } cases[] = {
        {"old", kevra_VZ108_rev_2, 0, 0x0100, 0x1100, {0x0003}, false, nullptr},
        {"vz113", kevra_VZ113, 0, 0x0100, 0x1100, {0x0003}, false, nullptr},
        {"new", kevra_VZ123, 0, 0x0100, 0x1100, {0x0003}, false, nullptr},
        {"none", kevra_VZ121, 0, 0xFFFF, 0x1100, {0x0003, 0x0037}, false, nullptr},
        {"zero", kevra_VZ121, 0, 0x0000, 0x1100, {0x0003, 0x0037}, false, nullptr},
        {"func0", kevra_VZ121, 0, 0x0100, 0x1100, {0x0003, 0x0037, 0x0100, 0x0101, 0x0102}, true, nullptr},
        {"func2", kevra_VZ121, 2, 0x0100, 0x1100, {0x0003, 0x0037, 0x0106, 0x0107, 0x0108}, true, nullptr},
        {"multicast",
         kevra_VZ121,
         0,
         0x0100,
         0x1101,
         {0x0003, 0x0037, 0x0100, 0x0101, 0x0102},
         false,
         "kevra_check_alt_mac_addr_generic: Ignoring Alternate Mac Address with MC bit set\n"},
    };
    for (const auto& c : cases) {
        accesses_.clear();
        nvmReads_.clear();
        SystemLog().clear();
        hw_.mac.type = c.type;
        hw_.bus.func = c.func;
        // Replaces the whole map, so no address from the previous case can be found. The casts
        // wrap the offsets to 16 bits, which matters for the 0xFFFF pointer.
        nvm_ = {{0x0037, c.pointer},
                {static_cast<UINT16>(c.pointer + 3 * c.func), c.first},
                {static_cast<UINT16>(c.pointer + 3 * c.func + 1), 0x3322},
                {static_cast<UINT16>(c.pointer + 3 * c.func + 2), 0x5544}};
        EXPECT_EQ(kevra_check_alt_mac_addr_generic(&hw_), KEVRA_SUCCESS) << c.name;
        EXPECT_EQ(nvmReads_, c.reads) << c.name;
        const std::vector<Access> expected =
            c.programmed
                ? std::vector<Access>{{'W', 0x05400, 0x33221100u | (c.first & 0xFF)}, {'W', 0x05404, 0x80005544}}
                : std::vector<Access>{};
        EXPECT_EQ(Writes(), expected) << c.name;
        EXPECT_EQ(ErrorLines(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(KevraMacTest, AlternateAddressReadFailuresAreReturned) {
    // A failure on word 0x0003 is returned without a message; failures on the pointer and on an
    // address word are logged too. In the last row the first address word has already been read,
    // yet nothing is written, so a partly read address does not reach slot 0.
    const struct {
        UINT16 failing;
        bool message;
    } cases[] = {{0x0003, false}, {0x0037, true}, {0x0101, true}};
    for (const auto& c : cases) {
        SystemLog().clear();
        nvmFails_ = {c.failing};
        // A usable pointer, so the third case gets past word 0x0037 and fails on the second
        // address word, 0x0101.
        nvm_ = {{0x0037, 0x0100}};
        EXPECT_EQ(kevra_check_alt_mac_addr_generic(&hw_), KEVRA_ERR_NVM) << c.failing;
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(ErrorLines(), c.message
                                    ? std::vector<std::string>{"kevra_check_alt_mac_addr_generic: NVM Read Error\n"}
                                    : std::vector<std::string>{});
    }
}

}  // namespace
