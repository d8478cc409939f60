// Module 0's register paths on adapters brought up through the library on a simulated controller: MAC registers
// through the memory window (the oldest family's layout, the older types' hole), the I/O ports and the
// configuration-space window, the register-set getters, the MSI-X window, PHY registers by PHY kind and page, the
// PHY's identity and the SFP module's bytes, each as the controller saw it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_power.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::gbe::Path;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kHardwareFailure;
using vz10x_test::PhyAccess;
using vz10x_test::PortWrite;
using vz10x_test::RegisterAccess;

// The module's statuses that the shared test constants do not name.
constexpr TOVI_STATUS kInvalidMacRegister = 0xC86A2006;
constexpr TOVI_STATUS kResourceUnavailable = 0xC86A2014;
constexpr TOVI_STATUS kIoFailure = 0xC86A8002;
constexpr TOVI_STATUS kSfpFailed = 0xC86A100A;

// Preloaded into an output variable before a call that is expected to fail, or to do nothing. If
// the variable still holds this pattern afterwards, the routine did not write it; a preload of 0
// could not tell that apart from a routine that clears its output.
constexpr UINT32 kUntouched = 0xDEADBEEF;

constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kManc = 0x5820;

// The value behind debug register 5 is reached by writing 5 to register 29 and then reading
// register 30. Page 0x45 selects it too, because the select value is cut to its low bits: 0x45
// becomes 0x05.
constexpr char kM88Options[] =
    R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410C90", "debug": {"5": "0xBEEF"}}]}})";
// The key "69.30" is page and register in decimal, so a paged read of page 0x45 (69), register 30
// gives 0x4321. The low half of the identifier, 0x0150, is what a read of register 3 gives.
constexpr char kYdkOptions[] =
    R"({"phy": {"phys": [{"address": 1, "kind": "ydk", "id": "0x0D5E0150", "registers": {"69.30": "0x4321"}}]}})";
// Page 3, register 16, both decimal. The paged-read case for this PHY expects 0x1234 from there.
constexpr char kVz126Options[] =
    R"({"phy": {"phys": [{"address": 1, "kind": "vz143", "id": "0x0D5E0010", "registers": {"3.16": "0x1234"}}]}})";

class Vz10xRegisterPathTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // A VZ123 with the M88 PHY `options` give, identified, its page registers holding 3 (29) and 1 (22) where
    // they can be written; the logs start empty.
    void OpenMarvell(const char* options) {
        // The assertions in this helper leave only the helper when they fail, since it is a
        // function of its own; the calling test goes on to its next statement.
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ123_0, options), TOVI_SUCCESS);
        UINT32 id = 0;
        // Identification comes first so that its own PHY traffic is over before the logs are
        // emptied. The results of the two page writes that follow are dropped on purpose: one test
        // makes writes to register 29 fail, and must still get through here with that register at
        // 0.
        ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
        (void)ToviWritePhyRegister16(h_, 29, 3);
        (void)ToviWritePhyRegister16(h_, 22, 1);
        // Also drops the two page writes, so a test can compare the log with an exact list that
        // begins at its own first access.
        Forget();
    }

    // Listed nowhere: every routine must refuse it.
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> stale_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
};

// ---- the memory window ----------------------------------------------------------------------------------------

struct OffsetCase {
    const char* name;
    UINT16 device;
    // The offset as the caller passes it, before a layout is applied or a hole is checked.
    UINT32 offset;
    // Where the access lands; none when it is refused.
    std::optional<UINT32> landsOn;
};

class Vz10xMemoryWindowTest : public Vz10xRegisterPathTest, public testing::WithParamInterface<OffsetCase> {};

// Each case opens its own adapter and sends the same offset through both directions. For
// Type1Receive the caller writes 0x5A002800 to 0x2800, and the log must show that value written to
// and then read from 0x0110. Both statuses are kept rather than asserted at once, so the accepted
// and the refused outcome share the same calls.
TEST_P(Vz10xMemoryWindowTest, AWriteAndAReadLandOnTheTranslatedRegisterOrAreRefused) {
    const OffsetCase& c = GetParam();
    ASSERT_EQ(Open(c.device), TOVI_SUCCESS);
    // Puts the offset into the value, so cases write different patterns: 0x2410 gives 0x5A002410
    // and 0x20000 gives 0x5A020000. The offsets in the table stay below the top byte, so the OR
    // loses nothing.
    const UINT32 value = 0x5A000000 | c.offset;
    const TOVI_STATUS wrote = ToviWriteMacRegister32(h_, c.offset, value);
    UINT32 read = kUntouched;
    const TOVI_STATUS readStatus = ToviReadMacRegister32(h_, c.offset, &read);
    if (c.landsOn) {
        EXPECT_EQ(wrote, TOVI_SUCCESS);
        EXPECT_EQ(readStatus, TOVI_SUCCESS);
        EXPECT_EQ(read, value);
        // The whole log is compared, not just the last entry: a single write and a single read, in
        // that order. A probing or repeated access would fail the case even if the value came back
        // right.
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{true, Path::kMemory, *c.landsOn, value},
                                                      {false, Path::kMemory, *c.landsOn, value}}));
    } else {
        // A refusal has to come before the hardware is reached. The output keeps its pattern and
        // the log stays empty, so neither the given nor a translated offset was touched.
        EXPECT_EQ(wrote, kInvalidMacRegister);
        EXPECT_EQ(readStatus, kInvalidMacRegister);
        EXPECT_EQ(read, kUntouched);
        EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
        EXPECT_STREQ(ToviGetStatusCodeDescription(kInvalidMacRegister), "Invalid MAC register");
    }
}

// The offsets sit on both sides of each limit. For type 3, 0x57FC passes, 0x5800 is refused, and
// 0x10000 passes again; 0x1FFFC is the last 32-bit register below the end at 0x20000. For type 1,
// 0x2410 becomes 0x8000, which lies inside the hole and is still let through, while its neighbour
// 0x8004 is refused.
INSTANTIATE_TEST_SUITE_P(
    ByType, Vz10xMemoryWindowTest,
    testing::Values(
        // Type 1: the oldest family's layout, then the hole but for the descriptor registers the layout moves there.
        OffsetCase{"Type1Receive", KEVRA_DEV_ID_VZ101_0, 0x2800, 0x0110},
        OffsetCase{"Type1Multicast", KEVRA_DEV_ID_VZ101_0, 0x5600, 0x0600},
        OffsetCase{"Type1TransmitBase", KEVRA_DEV_ID_VZ101_0, 0x2410, 0x8000},
        OffsetCase{"Type1TransmitTail", KEVRA_DEV_ID_VZ101_0, 0x3418, 0x8018},
        OffsetCase{"Type1Untranslated", KEVRA_DEV_ID_VZ101_0, 0x0100, 0x0100},
        OffsetCase{"Type1HoleBesideDescriptors", KEVRA_DEV_ID_VZ101_0, 0x8004, std::nullopt},
        OffsetCase{"Type1Hole", KEVRA_DEV_ID_VZ101_0, 0x6000, std::nullopt},
        OffsetCase{"Type1HoleEnd", KEVRA_DEV_ID_VZ101_0, 0xFFFC, std::nullopt},
        OffsetCase{"Type1AboveHole", KEVRA_DEV_ID_VZ101_0, 0x10000, 0x10000},
        OffsetCase{"Type1OutsideSpace", KEVRA_DEV_ID_VZ101_0, 0x20000, std::nullopt},
        // Type 3: no layout, the hole without exceptions.
        OffsetCase{"Type3NotTranslated", KEVRA_DEV_ID_VZ102_0, 0x2800, 0x2800},
        OffsetCase{"Type3BelowHole", KEVRA_DEV_ID_VZ102_0, 0x57FC, 0x57FC},
        OffsetCase{"Type3HoleStart", KEVRA_DEV_ID_VZ102_0, 0x5800, std::nullopt},
        OffsetCase{"Type3NoDescriptorException", KEVRA_DEV_ID_VZ102_0, 0x8000, std::nullopt},
        OffsetCase{"Type3AboveHole", KEVRA_DEV_ID_VZ102_0, 0x10000, 0x10000},
        OffsetCase{"Type3LastRegister", KEVRA_DEV_ID_VZ102_0, 0x1FFFC, 0x1FFFC},
        OffsetCase{"Type3OutsideSpace", KEVRA_DEV_ID_VZ102_0, 0x20000, std::nullopt},
        // Type 6 and later: the whole space.
        OffsetCase{"Type6Hole", KEVRA_DEV_ID_VZ103_0, 0x5800, 0x5800},
        OffsetCase{"Type6BesideDescriptors", KEVRA_DEV_ID_VZ103_0, 0x8004, 0x8004},
        OffsetCase{"Type6OutsideSpace", KEVRA_DEV_ID_VZ103_0, 0x20000, std::nullopt},
        OffsetCase{"Type60LastRegister", KEVRA_DEV_ID_VZ121_0, 0x1FFFC, 0x1FFFC},
        OffsetCase{"Type60OutsideSpace", KEVRA_DEV_ID_VZ121_0, 0x20000, std::nullopt}),
    vz10x_test::CaseName{});

// Two translations meet on this path, one in the shared code and one in the module's memory
// routine. The access works only because 0x8000 is exempt from the type 1 hole and has no further
// translation; dropping that exemption would cut the shared code off from its transmit registers.
TEST_F(Vz10xRegisterPathTest, TheSharedCodesTranslatedTransmitBaseLandsWhereTheModulesDoes) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ101_0), TOVI_SUCCESS);
    ASSERT_EQ(Hw().mac.type, kevra_VZ101);
    // The shared code translates 0x2410 itself; 0x8000 then passes the module's layout unchanged and its hole.
    kevra_write_reg(&Hw(), 0x2410, 0x12345678);
    EXPECT_EQ(kevra_read_reg(&Hw(), 0x2410), 0x12345678u);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{true, Path::kMemory, 0x8000, 0x12345678},
                                                  {false, Path::kMemory, 0x8000, 0x12345678}}));
}

// A null RegisterSet is reached in two steps: open through the configuration window, which maps no
// memory, then switch the adapter to the memory routines. Reads and writes must then answer with a
// status instead of dereferencing the missing mapping.
TEST_F(Vz10xRegisterPathTest, TheMemoryRoutinesWithoutAMappedWindowFailWithoutAccess) {
    // Opened through the configuration window: nothing is mapped.
    Install(KEVRA_DEV_ID_VZ123_0);
    BindConfigurationWindow();
    // The flag has the adapter opened through the configuration window, so that window is bound
    // after the device is installed and before this call.
    ASSERT_EQ(OpenInstalled(TOVI_INIT_FLAG_PCI_CSR_IO), TOVI_SUCCESS);
    ASSERT_EQ(Adapter().RegisterSet, nullptr);
    UINT32 value = 0;
    // Shows that the adapter is reachable before the switch, so the later failures come from the
    // memory routines and not from a dead device. The expected entry uses the value just read;
    // what is pinned here is the path and the offset.
    ASSERT_EQ(ToviReadMacRegister32(h_, kStatus, &value), TOVI_SUCCESS);
    EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{false, Path::kConfigWindow, kStatus, value}}));
    Forget();

    // The automatic mode picks the memory routines even though no window is mapped. The next line
    // checks the function pointer, because otherwise the calls below could still be going through
    // the configuration window and would prove nothing.
    ASSERT_EQ(ToviSetIoMode(h_, TOVI_IO_MODE_AUTO, TOVI_IO_MODE_AUTO), TOVI_SUCCESS);
    ASSERT_EQ(Adapter().NdiFunctions.ToviFuncReadMacRegister32, ToviVz10xReadMacRegister32);
    value = kUntouched;
    EXPECT_EQ(ToviReadMacRegister32(h_, kStatus, &value), kIoFailure);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(ToviWriteMacRegister32(h_, 0x0100, 1), kIoFailure);
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
    EXPECT_STREQ(ToviGetStatusCodeDescription(kIoFailure), "IO Failure");
}

// ---- the I/O window ---------------------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, TheIoWindowTakesTheOffsetAtItsBaseAndTheValueFourAboveUntranslated) {
    // Type 1 is the telling choice here: its memory window would move 0x2800 to 0x0110 and refuse
    // 0x6000. Seeing both offsets arrive unchanged shows that neither rule is applied on the port
    // path.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ101_0), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetIoMode(h_, TOVI_IO_MODE_PORT, TOVI_IO_MODE_AUTO), TOVI_SUCCESS);
    struct Case {
        UINT32 offset;
        UINT32 value;
        bool accepted;
    };
    // Type 1's layout and hole belong to the memory window only.
    const Case cases[] = {{0x2800, 0xA5A50001, true},
                          {0x6000, 0xA5A50002, true},
                          {0x1FFFC, 0xA5A50003, true},
                          {0x20000, 0xA5A50004, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
        Forget();
        UINT32 read = kUntouched;
        // The limit at 0x20000 does hold for the ports. The refusal comes before the first port
        // write, so no offset is left latched in the window.
        if (!c.accepted) {
            EXPECT_EQ(ToviWriteMacRegister32(h_, c.offset, c.value), kInvalidMacRegister);
            EXPECT_EQ(ToviReadMacRegister32(h_, c.offset, &read), kInvalidMacRegister);
            EXPECT_EQ(read, kUntouched);
            EXPECT_EQ(PortWrites(), std::vector<PortWrite>{});
            EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
            continue;
        }
        EXPECT_EQ(ToviWriteMacRegister32(h_, c.offset, c.value), TOVI_SUCCESS);
        EXPECT_EQ(ToviReadMacRegister32(h_, c.offset, &read), TOVI_SUCCESS);
        EXPECT_EQ(read, c.value);
        // A write takes two port writes, offset then value; a read takes one port write for the
        // offset, and its data comes back by a port read that this list does not hold. For 0x2800
        // that gives 0x2800 at the base, 0xA5A50001 at the base plus 4, then 0x2800 at the base
        // again.
        EXPECT_EQ(PortWrites(),
                  (std::vector<PortWrite>{{kIoBase, c.offset}, {kIoBase + 4u, c.value}, {kIoBase, c.offset}}));
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{true, Path::kIo, c.offset, c.value},
                                                      {false, Path::kIo, c.offset, c.value}}));
    }
}

TEST_F(Vz10xRegisterPathTest, TheIoWindowWithoutItsBaseFailsBeforeAnyPortAccess) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    ASSERT_EQ(ToviSetIoMode(h_, TOVI_IO_MODE_PORT, TOVI_IO_MODE_AUTO), TOVI_SUCCESS);
    // Cleared only after the port mode was set, so the port routines stay selected and meet a zero
    // base, which they treat as no window at all.
    Adapter().HardwareIoAddress = 0;
    UINT32 read = kUntouched;
    EXPECT_EQ(ToviReadMacRegister32(h_, kStatus, &read), kIoFailure);
    EXPECT_EQ(read, kUntouched);
    EXPECT_EQ(ToviWriteMacRegister32(h_, 0x0100, 1), kIoFailure);
    // The missing window is told before the offset is looked at.
    EXPECT_EQ(ToviWriteMacRegister32(h_, 0x20000, 1), kIoFailure);
    EXPECT_EQ(PortWrites(), std::vector<PortWrite>{});
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

// The module's routines are called by name, not through the core, so the checks proved here are
// the module's own. The PHY has not been identified yet at this point, so the empty log also shows
// that a bad handle or output is refused before an identification is started.
TEST_F(Vz10xRegisterPathTest, RegisterRoutinesRefuseAStaleHandleAndANullOutput) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ107_0, kYdkOptions), TOVI_SUCCESS);
    TOVI_ADAPTER_STRUCTURE* stale = stale_.get();
    UINT32 value = 0;
    UINT16 word = 0;
    EXPECT_EQ(ToviVz10xReadMacRegister32(stale, kStatus, &value), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xWriteMacRegister32(stale, kStatus, 0), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xReadMacRegisterIo32(stale, kStatus, &value), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xWriteMacRegisterIo32(stale, kStatus, 0), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xReadPhyRegister16(stale, 2, &word), kAdapterHandleInvalid);
    EXPECT_EQ(ToviVz10xWritePhyRegister16(stale, 2, 0), kAdapterHandleInvalid);
    EXPECT_EQ(_TovIVz10xReadPhyRegister16Ex(stale, 0, 2, &word), kAdapterHandleInvalid);
    EXPECT_EQ(_ToviVz10xWritePhyRegister16Ex(stale, 0, 2, 0), kAdapterHandleInvalid);
    // With a valid handle the null output is the only thing wrong, and the status changes from the
    // invalid handle one to the invalid parameter one.
    EXPECT_EQ(ToviVz10xReadMacRegister32(h_, kStatus, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviVz10xReadMacRegisterIo32(h_, kStatus, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviVz10xReadPhyRegister16(h_, 2, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_TovIVz10xReadPhyRegister16Ex(h_, 0, 2, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
    EXPECT_EQ(PortWrites(), std::vector<PortWrite>{});
}

// ---- the configuration window -----------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, OnlyTheTypesWithTheConfigurationWindowGetItConfigured) {
    // One adapter serves the whole table. Its type field is overwritten for each case, which is
    // enough because the routine under test decides by that field.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_INIT);
    struct Case {
        TOVI_MAC_TYPE type;
        bool window;
    };
    // The window does not follow a single threshold: types 54 and 55 have it, 60 to 63 do not, and
    // from 64 on the listed types have it again. A condition written as "from 54" or "from 64"
    // would fail some of these rows.
    const Case cases[] = {{1, false}, {3, false}, {20, false}, {31, false}, {50, false}, {53, false},
                          {54, true}, {55, true}, {60, false}, {62, false}, {63, false}, {64, true},
                          {65, true}, {67, true}, {68, true},  {69, true}};
    // A reference into the adapter, not a copy, so the checks see what the routine stored and the
    // reset further down takes effect for the next case.
    TOVI_PCI_CSR_IO_MODE_INFORMATION& window = Adapter().PciCsrIoInfo;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        Adapter().ToviMacType = c.type;
        SystemLog().clear();
        const TOVI_STATUS status = _ToviVz10xConfigurePciCsr(h_);
        if (c.window) {
            EXPECT_EQ(status, TOVI_SUCCESS);
            EXPECT_EQ(window.PciIoAddrOffset, 38u);
            EXPECT_EQ(window.PciIoDataOffset, 39u);
            EXPECT_EQ(window.PciIoAddrEnMask, 0x80000000u);
            EXPECT_EQ(Traces(TOVI_DEBUG_INIT),
                      std::vector<std::string>{
                          "Registers for access to the CSR via PCI I/O Configuration Space - configured\n"});
            // As release gives it back.
            EXPECT_EQ(ToviFreeSpinLock(&window.SpinLock), TOVI_SUCCESS);
            // Back to zeros before the next type. Without this, type 60 would find the 38 and 39
            // left by type 55 and its checks for an unconfigured window would fail. The lock is
            // freed first, since clearing the structure would lose it.
            window = TOVI_PCI_CSR_IO_MODE_INFORMATION{};
        } else {
            EXPECT_EQ(status, kResourceUnavailable);
            EXPECT_EQ(window.PciIoAddrOffset, 0u);
            EXPECT_EQ(window.PciIoDataOffset, 0u);
            EXPECT_EQ(window.PciIoAddrEnMask, 0u);
            EXPECT_EQ(Traces(TOVI_DEBUG_INIT), std::vector<std::string>{});
        }
    }
    EXPECT_STREQ(ToviGetStatusCodeDescription(kResourceUnavailable), "Resource is unavailable");
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

// The verdict rests on the value of STATUS, not on whether the read succeeded. That is why the
// refused cases still trace the value they read and then an error line carrying status 0.
TEST_F(Vz10xRegisterPathTest, TheSupportTestReadsStatusThroughTheWindowAndRefusesAllOnesAndZero) {
    Install(KEVRA_DEV_ID_VZ123_0);
    BindConfigurationWindow();
    ASSERT_EQ(OpenInstalled(TOVI_INIT_FLAG_PCI_CSR_IO), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_INIT);
    struct Case {
        UINT32 status;
        BOOLEAN supported;
    };
    // All ones is what a PCI read commonly gives when nothing answers, so it cannot count as proof
    // of a working window; zero is refused in the same way. The first value stands for an ordinary
    // answer.
    const Case cases[] = {{0x00080783, TRUE}, {0xFFFFFFFF, FALSE}, {0x00000000, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "STATUS 0x" << std::hex << c.status);
        // Redefines the register's value in the simulated controller, so the next read of STATUS
        // through the window answers with this case's value. The logs are emptied afterwards,
        // which leaves only the support test's own access and traces.
        gbe_->Registers().Define(kStatus, {.reset = c.status});
        Forget();
        EXPECT_EQ(ToviIsPciCsrSupported(h_), c.supported);
        char shown[64];
        std::snprintf(shown, sizeof shown, "CSR via PCI I/O: STATUS #%08X\n", c.status);
        std::vector<std::string> traces = {
            "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n",
            "Registers for access to the CSR via PCI I/O Configuration Space - configured\n", shown};
        // The read itself succeeded; its status is what the refusal shows.
        if (!c.supported) traces.push_back("CSR via PCI I/O: STATUS RD error (#00000000)\n");
        EXPECT_EQ(Traces(TOVI_DEBUG_INIT), traces);
        // One read through the configuration window and nothing else, in the refused cases too:
        // the test neither retries nor falls back to the memory window.
        EXPECT_EQ(Log(), (std::vector<RegisterAccess>{{false, Path::kConfigWindow, kStatus, c.status}}));
    }
}

// The VZ121 is type 60, which the configuration routine turns down. The support test stops at that
// refusal, so STATUS is not read and the window's offsets stay 0.
TEST_F(Vz10xRegisterPathTest, TheSupportTestOfATypeWithoutTheWindowAnswersFalseWithoutAccess) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_INIT);
    EXPECT_EQ(_ToviVz10xIsPciCsrSupported(h_), FALSE);
    EXPECT_EQ(Traces(TOVI_DEBUG_INIT),
              (std::vector<std::string>{"Checking if the access to CSR via PCI I/O Configuration Space is allowed\n",
                                        "Access to CSR via I/O PCI is not supported for this device\n"}));
    EXPECT_EQ(Adapter().PciCsrIoInfo.PciIoAddrOffset, 0u);
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

// ---- register-set getters ---------------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, RegisterSetGettersGiveTheWindowsAndZeroTheAddressFirst) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    ASSERT_NE(Adapter().RegisterSet, nullptr);
    // A preset that matches neither the real address nor 0, so the two checks on it tell a written
    // output from one left alone.
    TOVI_PHYSICAL_ADDRESS physical = 0x1234;
    EXPECT_EQ(ToviGetRegisterSetAddress(h_, &physical), Adapter().RegisterSet);
    EXPECT_EQ(physical, kMemoryBar);
    EXPECT_EQ(ToviGetRegisterSetAddress(h_, nullptr), Adapter().RegisterSet);
    EXPECT_EQ(ToviGetRegisterSetIoAddress(h_), kIoBase);

    // With a handle that is not listed the pointer comes back null and the physical address
    // becomes 0 instead of staying 0x1234. The output is therefore written even when the call
    // fails, and a null output is accepted on both paths.
    physical = 0x1234;
    EXPECT_EQ(ToviVz10xGetRegisterSetAddress(stale_.get(), &physical), nullptr);
    EXPECT_EQ(physical, 0u);
    EXPECT_EQ(ToviVz10xGetRegisterSetAddress(stale_.get(), nullptr), nullptr);
    EXPECT_EQ(ToviVz10xGetRegisterSetIoAddress(stale_.get()), 0);
}

// ---- the MSI-X window -------------------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, OnlyType31AndTypesFrom60HaveAnMsixWindow) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    struct Case {
        TOVI_MAC_TYPE type;
        UINT32 size;
    };
    // Type 31 is the one listed type below 60 with a window; its neighbours 30 and 40 have none.
    // The size is in bytes: 0x4000 bytes hold 0x1000 dwords, so the highest index is 0xFFF.
    const Case cases[] = {{1, 0},  {20, 0},      {30, 0},      {31, 0x4000}, {40, 0},
                          {59, 0}, {60, 0x4000}, {63, 0x4000}, {64, 0x4000}, {69, 0x4000}};
    for (const Case& c : cases) {
        Adapter().ToviMacType = c.type;
        EXPECT_EQ(ToviGetMsixMemorySize(h_), c.size) << "type " << c.type;
    }
}

TEST_F(Vz10xRegisterPathTest, MsixDwordsAreReachedByIndexThroughTheMappedWindow) {
    // The option gives the simulated device a BAR for the MSI-X window. Without it the adapter
    // opens as well, but with a null MsixAddress, as the next test relies on.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0, R"({"msix_bar": 3})"), TOVI_SUCCESS);
    ASSERT_NE(Adapter().MsixAddress, nullptr);
    // The index counts dwords while the window is addressed in bytes: index 5 lands at 5 * 4 =
    // 0x14.
    EXPECT_EQ(ToviWriteMsixMemory32(h_, 5, 0x0000FEE0), TOVI_SUCCESS);
    EXPECT_EQ(gbe_->MsixStore().Peek(0x14), 0x0000FEE0u);
    // The last dword of the window: 0xFFF * 4 = 0x3FFC. Peek and Poke go to the simulator's store
    // directly and leave no log entry, so the log below holds just the two library accesses.
    gbe_->MsixStore().Poke(0x3FFC, 0x00000001);
    UINT32 value = 0;
    EXPECT_EQ(ToviReadMsixMemory32(h_, 0xFFF, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Log(),
              (std::vector<RegisterAccess>{{true, Path::kMsix, 0x14, 0x0000FEE0}, {false, Path::kMsix, 0x3FFC, 1}}));
}

// Success here does not mean that a dword was transferred. A caller that has to know must look at
// MsixAddress, since a read leaves its output as it was.
TEST_F(Vz10xRegisterPathTest, MsixAccessWithoutAWindowDoesNothingAndSucceeds) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    ASSERT_EQ(Adapter().MsixAddress, nullptr);
    UINT32 value = kUntouched;
    EXPECT_EQ(ToviReadMsixMemory32(h_, 5, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(ToviWriteMsixMemory32(h_, 5, 1), TOVI_SUCCESS);
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

// ---- PHY registers, unpaged ------------------------------------------------------------------------------------

struct MdioPinsCase {
    const char* name;
    UINT16 device;
    const char* options;
    bool setsPins;
};

class Vz10xMdioPinsTest : public Vz10xRegisterPathTest, public testing::WithParamInterface<MdioPinsCase> {};

// The pins are set by a read and a write of CTRL_EXT ahead of the PHY access. Only the register
// traffic is judged, so the PHY read's own status is dropped; the type 1 and type 3 cases give no
// PHY options at all.
TEST_P(Vz10xMdioPinsTest, TheOlderTypesSetTheirMdioPinsBeforeEachPhyAccess) {
    const MdioPinsCase& c = GetParam();
    ASSERT_EQ(Open(c.device, c.options), TOVI_SUCCESS);
    // The identification has register work of its own.
    UINT32 id = 0;
    ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    // A known start value makes the expected write computable: 0x00400000 | 0x00000F10 =
    // 0x00400F10. The bit set here must survive, which shows that the routine adds its bits to the
    // register instead of overwriting it.
    gbe_->Registers().Poke(kCtrlExt, 0x00400000);
    Forget();
    UINT16 value = 0;
    (void)ToviReadPhyRegister16(h_, 2, &value);
    const std::vector<RegisterAccess> log = Log();
    if (c.setsPins) {
        // Fatal, because the two lines below index the log and would read past its end if it were
        // shorter.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], (RegisterAccess{false, Path::kMemory, kCtrlExt, 0x00400000}));
        EXPECT_EQ(log[1], (RegisterAccess{true, Path::kMemory, kCtrlExt, 0x00400F10}));
    } else {
        // Newer types may still read CTRL_EXT; only a write to it would mean that the pins were
        // set.
        for (const RegisterAccess& seen : log) EXPECT_FALSE(seen.write && seen.offset == kCtrlExt) << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(ByType, Vz10xMdioPinsTest,
                         testing::Values(MdioPinsCase{"Type1", KEVRA_DEV_ID_VZ101_0, "{}", true},
                                         MdioPinsCase{"Type3", KEVRA_DEV_ID_VZ102_0, "{}", true},
                                         MdioPinsCase{"Type11", KEVRA_DEV_ID_VZ107_0, kYdkOptions, false},
                                         MdioPinsCase{"Type64", KEVRA_DEV_ID_VZ123_0, kM88Options, false}),
                         vz10x_test::CaseName{});

TEST_F(Vz10xRegisterPathTest, ThePhyIsIdentifiedOnceThenReachedThroughTheSharedCode) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ107_0, kYdkOptions), TOVI_SUCCESS);
    // Opening leaves the PHY unidentified. The first register access below triggers the
    // identification, which fills in the identifier and the kind that later paged accesses depend
    // on.
    ASSERT_EQ(Hw().phy.id, 0u);
    UINT16 value = 0;
    ASSERT_EQ(ToviReadPhyRegister16(h_, 3, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x0150);
    EXPECT_EQ(Hw().phy.id, PHYID_YDK2);
    EXPECT_EQ(Hw().phy.type, kevra_phy_ydk);
    // Drops the traffic of the identification. The exact list below then shows that a write and a
    // read cost one PHY access each, with no second identification.
    Forget();

    ASSERT_EQ(ToviWritePhyRegister16(h_, 4, 0x01E1), TOVI_SUCCESS);
    ASSERT_EQ(ToviReadPhyRegister16(h_, 4, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x01E1);
    EXPECT_EQ(PhyAccesses(), (std::vector<PhyAccess>{{'W', 0, 4, 0x01E1}, {'R', 0, 4, 0x01E1}}));
}

TEST_F(Vz10xRegisterPathTest, ASharedCodeFailureIsAHardwareFailure) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ107_0,
                   R"({"phy": {"phys": [{"address": 1, "kind": "ydk", "id": "0x0D5E0150"}],
                       "mdic": {"fail": [{"register": 9, "direction": "read"},
                                         {"register": 9, "direction": "write"}]}}})"),
              TOVI_SUCCESS);
    // Must survive the failed read: the output is written only when the shared code reports
    // success.
    UINT16 value = 0x5555;
    EXPECT_EQ(ToviReadPhyRegister16(h_, 9, &value), kHardwareFailure);
    EXPECT_EQ(value, 0x5555);
    EXPECT_EQ(ToviWritePhyRegister16(h_, 9, 0x0300), kHardwareFailure);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kHardwareFailure), "Hardware Failure");
}

// ---- PHY registers, paged ----------------------------------------------------------------------------------------

// The Marvell PHYs that take the save-select-access-restore sequence, and one M88 that does not.
struct MarvellCase {
    const char* name;
    UINT32 id;
    bool paged;
};

class Vz10xMarvellIdTest : public Vz10xRegisterPathTest, public testing::WithParamInterface<MarvellCase> {};

// Page 0x45, register 30 tells the two routes apart. A listed PHY saves register 29, writes 0x05
// to it, reads 30 and restores 3. The other is handed 0x45 << 5 | 30 = 0x08BE as a register
// number, far above 31, and fails before the PHY is accessed.
TEST_P(Vz10xMarvellIdTest, OnlyTheListedMarvellPhysSelectThePageThroughTheirPageRegister) {
    const MarvellCase& c = GetParam();
    char options[256];
    std::snprintf(options, sizeof options,
                  R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": %u, "debug": {"5": "0xBEEF"}}]}})", c.id);
    OpenMarvell(options);
    ASSERT_EQ(Hw().phy.id, c.id);
    UINT16 value = 0;
    const TOVI_STATUS status = ToviReadPhyRegister16Ex(h_, 0x45, 30, &value);
    if (c.paged) {
        EXPECT_EQ(status, TOVI_SUCCESS);
        EXPECT_EQ(value, 0xBEEF);
        EXPECT_EQ(PhyAccesses(),
                  (std::vector<PhyAccess>{{'R', 0, 29, 3}, {'W', 0, 29, 0x05}, {'R', 0, 30, 0xBEEF}, {'W', 0, 29, 3}}));
    } else {
        // page << 5 | register, which an M88's MDIC access cannot address.
        EXPECT_EQ(status, kHardwareFailure);
        EXPECT_EQ(PhyAccesses(), std::vector<PhyAccess>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByIdentifier, Vz10xMarvellIdTest,
    testing::Values(MarvellCase{"M88_4", PHYID_M88_4, true}, MarvellCase{"M88_5", PHYID_M88_5, true},
                    MarvellCase{"M88_7", PHYID_M88_7, true}, MarvellCase{"M88_8", PHYID_M88_8, true},
                    MarvellCase{"M88_9", PHYID_M88_9, true}, MarvellCase{"M88_6", PHYID_M88_6, false}),
    vz10x_test::CaseName{});

// The target register decides which select register is used: 30 and 31 go through 29, the others
// through 22. The saved value is therefore 3 or 1, as OpenMarvell left them, and has to be written
// back after the access so that later unpaged accesses find the page they expect.
TEST_F(Vz10xRegisterPathTest, MarvellPagedAccessSavesSelectsAccessesAndRestoresThePage) {
    OpenMarvell(kM88Options);
    struct Case {
        UINT32 page;
        UINT32 reg;
        unsigned select;
        unsigned saved;
        unsigned written;
        // The page the PHY puts the target on: register 22's for its own registers (1, where it is not the
        // select), none for the debug register behind 29.
        unsigned targetPage;
    };
    // The page is cut to what the select register takes. With register 29, 0x45 becomes 0x05 and
    // 0x1C0 becomes 0; with register 22, 0x1A5 becomes 0xA5. In the second row the target is
    // register 31, which lands on page 1 because register 22 still holds 1.
    const Case cases[] = {{0x45, 30, 29, 3, 0x05, 0},
                          {0x1C0, 31, 29, 3, 0x00, 1},
                          {0x1A5, 16, 22, 1, 0xA5, 0xA5},
                          {2, 0, 22, 1, 2, 2},
                          {3, 28, 22, 1, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page 0x" << std::hex << c.page << " register " << std::dec << c.reg);
        Forget();
        ASSERT_EQ(ToviWritePhyRegister16Ex(h_, c.page, c.reg, 0x0C0C), TOVI_SUCCESS);
        UINT16 value = 0;
        ASSERT_EQ(ToviReadPhyRegister16Ex(h_, c.page, c.reg, &value), TOVI_SUCCESS);
        const std::vector<PhyAccess> sequence = PhyAccesses();
        // Four accesses for the write and four for the read. The check is fatal because the list
        // is split at its fourth entry below.
        ASSERT_EQ(sequence.size(), 8u);
        EXPECT_EQ(std::vector<PhyAccess>(sequence.begin(), sequence.begin() + 4),
                  (std::vector<PhyAccess>{{'R', 0, c.select, c.saved},
                                          {'W', 0, c.select, c.written},
                                          {'W', c.targetPage, c.reg, 0x0C0C},
                                          {'W', 0, c.select, c.saved}}));
        // The expected read entry uses the value the library returned, which ties the caller's
        // result to what the PHY answered.
        EXPECT_EQ(std::vector<PhyAccess>(sequence.begin() + 4, sequence.end()),
                  (std::vector<PhyAccess>{{'R', 0, c.select, c.saved},
                                          {'W', 0, c.select, c.written},
                                          {'R', c.targetPage, c.reg, value},
                                          {'W', 0, c.select, c.saved}}));
    }
}

// 31 is the highest register a five-bit register number can hold. The check comes before the page
// is saved, so a refused call leaves the select register alone and causes no register traffic.
TEST_F(Vz10xRegisterPathTest, MarvellPagedAccessBeyondRegister31IsRefusedUntouched) {
    OpenMarvell(kM88Options);
    UINT16 value = 0x5555;
    EXPECT_EQ(ToviReadPhyRegister16Ex(h_, 1, 32, &value), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(value, 0x5555);
    EXPECT_EQ(ToviWritePhyRegister16Ex(h_, 1, 32, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(PhyAccesses(), std::vector<PhyAccess>{});
    EXPECT_EQ(Log(), std::vector<RegisterAccess>{});
}

TEST_F(Vz10xRegisterPathTest, MarvellPagedAccessRestoresThePageAlsoWhenTheTargetFails) {
    OpenMarvell(R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410C90"}],
                    "mdic": {"fail": [{"register": 30, "direction": "read"}]}}})");
    UINT16 value = 0x5555;
    EXPECT_EQ(ToviReadPhyRegister16Ex(h_, 0x45, 30, &value), kHardwareFailure);
    EXPECT_EQ(value, 0x5555);
    // The failed read of register 30 leaves no entry, so the restoring write follows the select
    // directly. Without that write, register 29 would keep 0x05 and later accesses through
    // register 30 would reach the wrong debug register. The caller still gets the target's
    // failure, not the success of the restore.
    EXPECT_EQ(PhyAccesses(), (std::vector<PhyAccess>{{'R', 0, 29, 3}, {'W', 0, 29, 0x05}, {'W', 0, 29, 3}}));
}

TEST_F(Vz10xRegisterPathTest, MarvellPagedAccessStopsWhenThePageRegisterFails) {
    struct Case {
        const char* failing;
        std::vector<PhyAccess> carriedOut;
    };
    // A failing write of register 29 also kept it from being set to 3.
    const Case cases[] = {{"read", {}}, {"write", {{'R', 0, 29, 0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // The failure is part of the options an adapter is opened with, so each case needs a fresh
        // one. On the first pass no adapter is open yet.
        Close();
        char options[256];
        std::snprintf(options, sizeof options,
                      R"({"phy": {"phys": [{"address": 1, "kind": "m88", "id": "0x01410C90"}],
                          "mdic": {"fail": [{"register": 29, "direction": "%s"}]}}})",
                      c.failing);
        OpenMarvell(options);
        UINT16 value = 0x5555;
        EXPECT_EQ(ToviReadPhyRegister16Ex(h_, 0x45, 30, &value), kHardwareFailure);
        EXPECT_EQ(ToviWritePhyRegister16Ex(h_, 0x45, 30, 0x0C0C), kHardwareFailure);
        EXPECT_EQ(value, 0x5555);
        // The paged read and the paged write stop at the same point, so the expected log is the
        // case's list twice. For the failing write that is two reads of register 29, both giving
        // 0.
        std::vector<PhyAccess> twice = c.carriedOut;
        twice.insert(twice.end(), c.carriedOut.begin(), c.carriedOut.end());
        EXPECT_EQ(PhyAccesses(), twice);
    }
}

// The other PHY kinds: one unpaged access whose register argument carries the page.
struct PagedCase {
    const char* name;
    UINT16 device;
    const char* options;
    UINT32 page;
    UINT32 reg;
    // The register the module's unpaged access was given, as the core traces it.
    UINT32 unpaged;
    // What the PHY itself sees. The last entry must be the target's read, because its value is
    // also the one the caller is expected to get; the list may not be empty.
    std::vector<PhyAccess> read;
};

class Vz10xPagedKindTest : public Vz10xRegisterPathTest, public testing::WithParamInterface<PagedCase> {};

TEST_P(Vz10xPagedKindTest, OnePagedReadIsOneUnpagedAccessWithThePageInItsRegister) {
    const PagedCase& c = GetParam();
    ASSERT_EQ(Open(c.device, c.options), TOVI_SUCCESS);
    UINT32 id = 0;
    ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    // Tracing is turned on only after the identification, and the logs are emptied after that, so
    // the two lines checked at the end belong to the paged read alone.
    ToviEnableDebugPrint(TOVI_DEBUG_PHY_READ);
    Forget();
    UINT16 value = 0;
    ASSERT_EQ(ToviReadPhyRegister16Ex(h_, c.page, c.reg, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, c.read.back().value);
    EXPECT_EQ(PhyAccesses(), c.read);
    char unpaged[80];
    std::snprintf(unpaged, sizeof unpaged, "Read PHY Register offset 0x%08x = 0x%04x\n", c.unpaged, value);
    char paged[80];
    std::snprintf(paged, sizeof paged, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", c.page, c.reg, value);
    // The inner line comes first: the unpaged access finishes and is traced before the paged call
    // reports its own result. The register number in the inner line is what proves how the page
    // was packed.
    EXPECT_EQ(Traces(TOVI_DEBUG_PHY_READ), (std::vector<std::string>{unpaged, paged}));
}

// The packing, worked out: page 3, register 16 gives 3 << 16 | 16 = 0x00030010, and page 0x45,
// register 30 gives 0x45 << 5 | 30 = 0x08BE. For the second PHY, the packed number is also what is
// written to its page register 31, before register 30 is read on page 69.
INSTANTIATE_TEST_SUITE_P(
    ByKind, Vz10xPagedKindTest,
    testing::Values(
        // The vz126's internal PHY: page << 16 | register, which its shared-code routine splits.
        PagedCase{"Vz126Internal",
                  KEVRA_DEV_ID_VZ126_0,
                  kVz126Options,
                  3,
                  16,
                  0x00030010,
                  {{'W', 0, 22, 3}, {'R', 3, 16, 0x1234}}},
        // The others: page << 5 | register through the core's routine.
        PagedCase{
            "Ydk", KEVRA_DEV_ID_VZ107_0, kYdkOptions, 0x45, 30, 0x08BE, {{'W', 0, 31, 0x08BE}, {'R', 69, 30, 0x4321}}}),
    vz10x_test::CaseName{});

// Pages 800 and 801 have a route of their own. The test does not presume whether that route
// succeeds on the simulated PHY: it asks the wake-up memory routine directly and then demands the
// same status and the same value from the paged routines.
TEST_F(Vz10xRegisterPathTest, TheWakeUpPagesOfAWyPhyGoToTheWakeUpRegisterMemory) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ114_0, R"({"phy": {"phys": [{"address": 1, "kind": "wy", "id": "0x0D5E0040"}]}})"),
              TOVI_SUCCESS);
    UINT32 id = 0;
    ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    ASSERT_EQ(Hw().phy.type, kevra_phy_wy);
    ToviEnableDebugPrint(TOVI_DEBUG_PHY_READ);
    for (const UINT32 page : {800u, 801u}) {
        SCOPED_TRACE(page);
        // What the wake-up register memory answers for this access, asked directly.
        UINT16 expected = 0x5555;
        const auto answer = static_cast<TOVI_STATUS>(
            _ToviVz10xAccessPhyWakeupRegMemory(h_, 5, &expected, TRUE, page == 801 ? TRUE : FALSE));
        // Removes the traces and accesses of the direct question, so that what is checked below
        // comes from the paged read and write only.
        Forget();
        UINT16 value = 0x5555;
        EXPECT_EQ(_TovIVz10xReadPhyRegister16Ex(h_, page, 5, &value), answer);
        EXPECT_EQ(value, expected);
        EXPECT_EQ(_ToviVz10xWritePhyRegister16Ex(h_, page, 5, 0x0A0A), answer);
        char read[80];
        char write[80];
        // The trace wording depends on the outcome, so the expected lines are built from the
        // direct answer. Only the successful read shows a value.
        if (answer == TOVI_SUCCESS) {
            std::snprintf(read, sizeof read, "Read PHY Register Page %u, offset 0x00000005 = 0x%04x\n", page, value);
            std::snprintf(write, sizeof write, "Write PHY Register Page %u, offset 0x00000005 = 0x0a0a\n", page);
        } else {
            std::snprintf(read, sizeof read, "FAILED to read PHY Register Page %u, offset 0x00000005\n", page);
            std::snprintf(write, sizeof write, "FAILED to write PHY Register Page %u, offset 0x00000005\n", page);
        }
        // Only these lines: no unpaged access of page << 5 | register was traced.
        EXPECT_EQ(Traces(TOVI_DEBUG_PHY_READ), (std::vector<std::string>{read, write}));
    }
    // Any other page goes to the PHY as page << 5 | register.
    Forget();
    UINT16 value = 0;
    // 799 is the page just below the special ones: 799 << 5 | 5 = 0x63E5, the offset in the trace.
    // The module's routine is called directly here, so the core's line with page and offset does
    // not appear.
    EXPECT_EQ(_TovIVz10xReadPhyRegister16Ex(h_, 799, 5, &value), TOVI_SUCCESS);
    EXPECT_NE(PhyAccesses(), std::vector<PhyAccess>{});
    EXPECT_EQ(Traces(TOVI_DEBUG_PHY_READ), std::vector<std::string>{"Read PHY Register offset 0x000063e5 = 0x0000\n"});
}

TEST_F(Vz10xRegisterPathTest, APageSelectRegisterGivesItsPageByPhyKind) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    struct Case {
        kevra_phy_type kind;
        UINT32 reg;
        UINT16 value;
        BOOLEAN select;
        UINT16 page;
    };
    // For m88 the page is the low part of the value: 0x12C5 gives 0xC5 in register 22 and 0x05 in
    // 29. For ydk, wy and an unknown kind, register 31 holds the page shifted left by 5: 0x08BE >>
    // 5 = 0x45 and 0x6420 >> 5 = 801. For vz126, register 22 holds the page as it is.
    const Case cases[] = {
        {kevra_phy_m88, 22, 0x12C5, TRUE, 0xC5},      {kevra_phy_m88, 29, 0x12C5, TRUE, 0x05},
        {kevra_phy_m88, 31, 0x12C5, FALSE, 0x12C5},   {kevra_phy_m88, 30, 0x12C5, FALSE, 0x12C5},
        {kevra_phy_vz126, 22, 0x12C5, TRUE, 0x12C5},  {kevra_phy_vz126, 29, 0x12C5, FALSE, 0x12C5},
        {kevra_phy_vz126, 31, 0x12C5, FALSE, 0x12C5}, {kevra_phy_ydk, 31, 0x08BE, TRUE, 0x45},
        {kevra_phy_ydk, 22, 0x08BE, FALSE, 0x08BE},   {kevra_phy_wy, 31, 0x6420, TRUE, 801},
        {kevra_phy_unknown, 31, 0x00A0, TRUE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " register " << c.reg);
        Hw().phy.type = c.kind;
        // The argument works both ways: it takes the value meant for the register and gives back
        // the page. When the register is no page select for this kind, the answer is FALSE and the
        // value stays as passed.
        UINT16 page = c.value;
        EXPECT_EQ(_ToviExtractPhyPage(h_, c.reg, &page), c.select);
        EXPECT_EQ(page, c.page);
    }
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncExtractPhyPage(h_, 22, nullptr), FALSE);
    UINT16 page = 0x12C5;
    EXPECT_EQ(_ToviVz10xExtractPhyPage(stale_.get(), 22, &page), FALSE);
    EXPECT_EQ(page, 0x12C5);
}

// ---- the PHY's identity ---------------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, ThePhyIdentifierAndAddressComeFromOneIdentification) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ107_0, kYdkOptions), TOVI_SUCCESS);
    UINT32 id = 0;
    EXPECT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    EXPECT_EQ(id, PHYID_YDK2);
    Forget();
    // Known now: neither asks the PHY again.
    EXPECT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    EXPECT_EQ(ToviGetPhyAddress(h_), 1u);
    EXPECT_EQ(PhyAccesses(), std::vector<PhyAccess>{});
    EXPECT_EQ(ToviGetPhyId(h_, nullptr), TOVI_INVALID_PARAMETER);
    // This getter reports an unlisted handle as an invalid parameter, unlike the register
    // routines, which have a status of their own for it. The address getter has no status, so all
    // ones stands for no address.
    EXPECT_EQ(ToviVz10xGetPhyId(stale_.get(), &id), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviVz10xGetPhyAddress(stale_.get()), 0xFFFFFFFFu);
}

TEST_F(Vz10xRegisterPathTest, APhyThatWasNotIdentifiedHasNoAddress) {
    ASSERT_EQ(
        Open(KEVRA_DEV_ID_VZ107_0,
             R"({"phy": {"phys": [{"address": 1, "kind": "ydk", "id": "0x0D5E0150"}], "mdic": {"error": true}}})"),
        TOVI_SUCCESS);
    // Opening succeeds although the PHY bus fails, because the PHY is not needed until something
    // asks for it. The identifier still being 0 shows that the identification did not succeed, and
    // the address getter then answers all ones.
    EXPECT_EQ(ToviGetPhyAddress(h_), 0xFFFFFFFFu);
    EXPECT_EQ(Hw().phy.id, 0u);
}

TEST_F(Vz10xRegisterPathTest, SettingThePhyAddressTakesOnlyAddressesUpTo31AndAlwaysAnswersOne) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ107_0, kYdkOptions), TOVI_SUCCESS);
    UINT32 id = 0;
    ASSERT_EQ(ToviGetPhyId(h_, &id), TOVI_SUCCESS);
    struct Case {
        UINT32 address;
        UINT32 kept;
    };
    // The order of the rows matters, because a refused address must leave the previous one in
    // place: 32 keeps the 1 found by identification, and 0xFFFFFFFF keeps the 5 set just before.
    // The return value is 1 in both cases, so only the stored address shows what happened.
    const Case cases[] = {{32, 1}, {5, 5}, {0xFFFFFFFF, 5}, {31, 31}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ToviSetPhyAddress(h_, c.address), 1u) << c.address;
        EXPECT_EQ(Hw().phy.addr, c.kept) << c.address;
    }
    EXPECT_EQ(_ToviVz10xSetPhyAddress(stale_.get(), 5), 1u);
}

TEST_F(Vz10xRegisterPathTest, PhyResetIsBlockedOnlyWhenAskedAndTheManageabilityBitIsSet) {
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0), TOVI_SUCCESS);
    struct Case {
        UINT32 initFlags;
        UINT32 manc;
        BOOLEAN blocked;
    };
    // Bit 4 of the flags asks for the check and bit 18 of MANC gives the answer. The complemented
    // values set the other bits around the one tested, so a test for "not zero" instead of the
    // single bit would fail.
    const Case cases[] = {
        {0x00, 1u << 18, FALSE}, {0x10, 1u << 18, TRUE}, {0x10, ~(1u << 18), FALSE}, {~0x10u, 1u << 18, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.initFlags << " MANC 0x" << c.manc);
        Adapter().InitFlags = c.initFlags;
        gbe_->Registers().Poke(kManc, c.manc);
        Forget();
        EXPECT_EQ(ToviCheckIfPhyResetIsBlocked(h_), c.blocked);
        const std::vector<RegisterAccess> read = {{false, Path::kMemory, kManc, c.manc}};
        // Without the flag the answer is FALSE and MANC is not read at all; with it, one read is
        // made whatever the answer turns out to be.
        EXPECT_EQ(Log(), (c.initFlags & 0x10) != 0 ? read : std::vector<RegisterAccess>{});
    }
}

// ---- the SFP module's bytes -------------------------------------------------------------------------------------

TEST_F(Vz10xRegisterPathTest, SfpBytesComeAndGoThroughTheSharedCodeAndItsFailureIsTheSfpStatus) {
    // The list fills the module's bytes from offset 0, so offset 2 holds 7. Reads fail only at
    // offset 9 and writes only at offset 10, which lets one adapter show success and failure in
    // both directions.
    ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0,
                   R"({"phy": {"i2c": {"sfp": [3, 4, 7], "fail": [{"register": 9, "direction": "read"},
                       {"register": 10, "direction": "write"}]}}})"),
              TOVI_SUCCESS);
    UINT8 byte = 0;
    EXPECT_EQ(ToviReadI2CEeprom8(h_, 2, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 7);
    byte = 0x55;
    EXPECT_EQ(ToviReadI2CEeprom8(h_, 9, &byte), kSfpFailed);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(ToviWriteI2CEeprom8(h_, 20, 0x5A), TOVI_SUCCESS);
    EXPECT_EQ(ToviWriteI2CEeprom8(h_, 10, 0x5A), kSfpFailed);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kSfpFailed), "SFP EEPROM access failed.");
    // Only the low byte of the 16-bit answer reaches the caller: 0xFF07 gives 7. A write reads its
    // offset first, so offset 20 shows a read and then the write, while offset 10 shows just the
    // read because its write failed. The failed read at offset 9 leaves no entry.
    EXPECT_EQ(PhyAccesses(), (std::vector<PhyAccess>{
                                 {'R', 0, 2, 0xFF07}, {'R', 0, 20, 0xFFFF}, {'W', 0, 20, 0x5A}, {'R', 0, 10, 0xFFFF}}));
}

}  // namespace
