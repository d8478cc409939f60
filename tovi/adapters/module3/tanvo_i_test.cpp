// Module 3's register paths on the simulated 10-gigabit controller: MAC registers through the memory window by
// adapter type and through the I/O ports, the MSI-X window, the configuration-window support test, PHY registers,
// the optical module's bytes and the analog registers with their page and semaphore, each as the controller or
// the hardware layer's slots saw it.
#include "tovi/adapters/module3/tanvo_i.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/os_i.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;

// The expected codes are literals and not built with ToviMakeCode, so a change in how codes are
// composed fails these tests instead of shifting both sides of the comparison together.
constexpr TOVI_STATUS kInvalidHandle = 0xC86A2001;
constexpr TOVI_STATUS kInvalidMacRegister = 0xC86A2006;
constexpr TOVI_STATUS kIoFailure = 0xC86A8002;
constexpr TOVI_STATUS kFeatureNotEnabled = 0xC86A0005;
constexpr TOVI_STATUS kHardwareFailure = 0xC86A2019;
// The status expected when a paged analog access meets operation slots that nobody filled; it
// arrives as it is, without being turned into kHardwareFailure.
constexpr TOVI_STATUS kEmptySlot = 0x7FFFFFFF;

// Serves twice: Open puts it in the debug mask so these lines are produced, and the support test
// picks its lines out with the same value.
constexpr UINT32 kInitLines = 0x200;
// Outputs start with this value, so a refused read that still wrote its output would show.
constexpr UINT32 kUntouched = 0xDEADBEEF;
constexpr UINT64 kBarAddress = 0xF0000000;
// Matches the largest window tested: the last VZ403 register, 0x3FFFC, ends at 0x40000. For the
// types limited to 0x20000 the BAR reaches further, so a refusal there comes from the type's limit
// and not from a missing mapping.
constexpr UINT64 kBarBytes = 0x40000;
constexpr char kLargeWindow[] = R"({"register_window": "0x40000"})";
constexpr UINT32 kSwFwSync = 0x10160;
constexpr UINT32 kEerd = 0x10014;

// What the hardware layer's slots were asked, in order.
std::vector<std::string> g_calls;
// What the recording slots answer. It is global, like g_calls, because the slots are plain
// function pointers and cannot carry a test's state; Open sets it back to 0, so a test assigns it
// after opening.
INT32 g_answer = 0;

// Formats one log entry; arguments the format does not use are ignored. Text("read %x.%x", 7,
// 0xC800) gives "read 7.c800". Output beyond 95 characters would be cut off.
std::string Text(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Runs the module's routines against a simulated controller while the adapter carries a module
// record owned by the test. Open saves the adapter's own block and register slots and replaces
// them; Close restores them before the adapter is released. Tests change operation slots through
// Hw(), call the routines with H(), then compare g_calls, the controller's accesses or the port
// writes with what they expect.
class TanvoPathTest : public testing::Test {
protected:
    // A controller behind a 0x40000-byte BAR, opened through the test module, whose adapter then carries this
    // test's own module record, `type` and, from the open, `device`.
    void Open(TOVI_MAC_TYPE type, UINT16 device, const std::string& options = kLargeWindow) {
        // Table-driven tests call Open once per row, so the previous adapter must get its own
        // block back and be released before its successor is made.
        Close();
        xgbe_ = std::make_unique<XgbeAdapter>(tanvo_fixture::XgbeSetup{.device = device,
                                                                       .modelOptions = options,
                                                                       .barBytes = kBarBytes,
                                                                       .debugMask = 0x10000 | 0x40 | kInitLines});
        // A failed ASSERT leaves Open but not the calling test. At this point swapped_ is still
        // false, so Close would restore nothing.
        ASSERT_EQ(xgbe_->OpenStatus(), TOVI_SUCCESS);
        TOVI_ADAPTER_STRUCTURE& adapter = Adapter();
        // Saved before the pointer is overwritten below; Close has no other way of finding the
        // fixture's block.
        moduleBlock_ = adapter.AdapterInterface;
        swapped_ = true;
        // Replacing the pointer frees the record of the previous Open, which is possible because
        // Close has already released the adapter that referred to it.
        interface_ = std::make_unique<TOVI_TANVO_INTERFACE>();
        // Shared is a structure held by value, so slots changed later through Hw() belong to this
        // test's record.
        interface_->Shared = xgbe_->Hw();
        // The adapter gets a bare pointer; interface_ keeps ownership and must outlive the
        // adapter's use of it.
        adapter.AdapterInterface = interface_.get();
        // The test module's register slots read their block from AdapterInterface: the module's own routines
        // stand in for them, as the fill installs them.
        moduleRead_ = adapter.NdiFunctions.ToviFuncReadMacRegister32;
        // Both slots are saved, since the lines below overwrite both.
        moduleWrite_ = adapter.NdiFunctions.ToviFuncWriteMacRegister32;
        adapter.NdiFunctions.ToviFuncReadMacRegister32 = _ToviTanvoReadMacRegister32;
        adapter.NdiFunctions.ToviFuncWriteMacRegister32 = _ToviTanvoWriteMacRegister32;
        // Set after the open, so the type a test asks for replaces whatever the open stored and
        // may differ from what the device ID suggests; the analog test relies on this.
        adapter.ToviMacType = type;
        // Empties the log last, so entries left by an earlier row do not appear in the next one's
        // comparison.
        g_calls.clear();
        g_answer = 0;
    }
    // The test module's block back before the fixture releases the adapter.
    void Close() {
        // Guards against restoring twice or before a successful Open, when there may be no adapter
        // and the saved pointers mean nothing. This is what makes a repeated Close harmless.
        if (swapped_) {
            Adapter().AdapterInterface = moduleBlock_;
            Adapter().NdiFunctions.ToviFuncReadMacRegister32 = moduleRead_;
            Adapter().NdiFunctions.ToviFuncWriteMacRegister32 = moduleWrite_;
        }
        swapped_ = false;
        // Releases the adapter; this has to come after the restoration above, and on an empty
        // pointer it does nothing.
        xgbe_.reset();
    }
    // GoogleTest runs this after a failed assertion too, so the adapter is restored and released
    // on that path as well.
    void TearDown() override { Close(); }

    TOVI_ADAPTER_HANDLE H() const { return xgbe_->Handle(); }
    // The handle is the address of the adapter structure, which is why a test can pass a
    // TOVI_ADAPTER_STRUCTURE of its own as a stale handle.
    TOVI_ADAPTER_STRUCTURE& Adapter() const { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(xgbe_->Handle()); }
    // Refers to the test's own record, and is valid only after Open; the next Open replaces the
    // record, so a reference must not be kept across it.
    tanvo_hw& Hw() { return interface_->Shared; }
    std::vector<Access> Accesses() const { return xgbe_->Accesses(); }
    // Keeps the order of the accesses and drops those to other offsets, for a test concerned with
    // one register amid other traffic.
    std::vector<Access> AccessesOf(UINT32 offset) const {
        std::vector<Access> of;
        for (const Access& access : Accesses()) {
            if (access.offset == offset) of.push_back(access);
        }
        return of;
    }
    // The I/O ports written: {port, value}.
    std::vector<std::pair<UINT32, UINT32>> PortWrites() const {
        std::vector<std::pair<UINT32, UINT32>> writes;
        for (const sim::Event& event : xgbe_->Machine().GetRecord().OfKind("port_out")) {
            UINT32 value = 0;
            // Joins up to four recorded bytes with the lowest first: 00 56 00 00 becomes 0x56 << 8
            // = 0x5600. A shorter write leaves the upper bytes zero.
            for (size_t i = 0; i < event.data.size() && i < 4; ++i) value |= UINT32{event.data[i]} << (8 * i);
            writes.emplace_back(static_cast<UINT32>(event.value), value);
        }
        return writes;
    }

    std::unique_ptr<XgbeAdapter> xgbe_;
    std::unique_ptr<TOVI_TANVO_INTERFACE> interface_;
    void* moduleBlock_ = nullptr;
    // The types are taken from the function table, so the saved pointers follow any change to the
    // slots' signatures.
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncReadMacRegister32) moduleRead_ = nullptr;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteMacRegister32) moduleWrite_ = nullptr;
    // True exactly while the adapter holds the test's record instead of its own block.
    bool swapped_ = false;
};

// ---- the memory window ----------------------------------------------------------------------------------------

struct WindowCase {
    const char* name;
    TOVI_MAC_TYPE type;
    UINT16 device;
    UINT32 offset;
    // Covers both directions: the write and the read at this offset are expected to be accepted or
    // refused together.
    bool accepted;
};

// An access is four bytes long, so it fits when offset + 4 does not exceed the type's length. With
// a length of 0x20000, 0x1FFFC ends exactly at the limit and passes, while 0x1FFFD would end at
// 0x20001 and is refused. VZ403 and VF have the same edge at 0x40000.
TEST_F(TanvoPathTest, TheMemoryWindowTakesWhatLiesWhollyWithinItsTypesLength) {
    const WindowCase cases[] = {
        {"VZ402 last register", TOVI_TANVO_MAC_VZ402, TANVO_DEV_ID_VZ402_0, 0x1FFFC, true},
        {"VZ402 past its window", TOVI_TANVO_MAC_VZ402, TANVO_DEV_ID_VZ402_0, 0x20000, false},
        {"VZ402 three bytes beyond", TOVI_TANVO_MAC_VZ402, TANVO_DEV_ID_VZ402_0, 0x1FFFD, false},
        {"VZ411 two bytes beyond", TOVI_TANVO_MAC_VZ411, TANVO_DEV_ID_VZ411_CX4_0, 0x1FFFE, false},
        {"VZ412 past its window", TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP, 0x20000, false},
        {"VZ403 beyond the small window", TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_0, 0x20000, true},
        {"VZ403 last register", TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_0, 0x3FFFC, true},
        {"VZ403 one byte beyond", TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_0, 0x3FFFD, false},
        {"VF last register", TOVI_TANVO_MAC_VF, TANVO_DEVICE_VZ412_VF, 0x3FFFC, true},
        {"VF past its window", TOVI_TANVO_MAC_VF, TANVO_DEVICE_VZ412_VF, 0x40000, false},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.type, c.device);
        // The offset is part of the value, for example 0x5A01FFFC for 0x1FFFC, so data from a
        // wrong register would not match.
        const UINT32 value = 0x5A000000 | c.offset;
        UINT32 read = kUntouched;
        const TOVI_STATUS wrote = _ToviTanvoWriteMacRegister32(H(), c.offset, value);
        const TOVI_STATUS readStatus = _ToviTanvoReadMacRegister32(H(), c.offset, &read);
        if (c.accepted) {
            EXPECT_EQ(wrote, TOVI_SUCCESS);
            EXPECT_EQ(readStatus, TOVI_SUCCESS);
            EXPECT_EQ(read, value);
            // Comparing the whole list also rules out extra accesses; this device must not show
            // the follow-up read that the second FPGA gets.
            EXPECT_EQ(Accesses(), (std::vector<Access>{{'W', c.offset, value}, {'R', c.offset, value}}));
        } else {
            EXPECT_EQ(wrote, kInvalidMacRegister);
            EXPECT_EQ(readStatus, kInvalidMacRegister);
            EXPECT_EQ(read, kUntouched);
            // The refusal has to come before the hardware is touched, for the write as well as the
            // read.
            EXPECT_EQ(Accesses(), std::vector<Access>{});
        }
    }
    // Uses the adapter left by the last row; offset 0 is within its window, so the null pointer is
    // the reason for the refusal.
    EXPECT_EQ(_ToviTanvoReadMacRegister32(H(), 0, nullptr), TOVI_INVALID_PARAMETER);
}

// The follow-up read of register 0 depends on the device ID, since the ordinary VZ403 rows above
// expect none. The list holds two such reads, one for each write call, and the plain read of
// 0x5600 adds none.
TEST_F(TanvoPathTest, EveryWriteOnTheSecondFpgaIsFollowedByOneReadOfRegisterZero) {
    Open(TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_FPGA_B);
    UINT32 read = 0;
    EXPECT_EQ(_ToviTanvoWriteMacRegister32(H(), 0x5600, 0x12345678), TOVI_SUCCESS);
    // This write lies past the 0x40000 window and leaves no 'W' entry, yet the read of register 0
    // still follows; it is the second of the two in the list.
    EXPECT_EQ(_ToviTanvoWriteMacRegister32(H(), 0x40000, 0x1), kInvalidMacRegister);
    EXPECT_EQ(_ToviTanvoReadMacRegister32(H(), 0x5600, &read), TOVI_SUCCESS);
    EXPECT_EQ(Accesses(),
              (std::vector<Access>{
                  {'W', 0x5600, 0x12345678}, {'R', 0x0000, 0}, {'R', 0x0000, 0}, {'R', 0x5600, 0x12345678}}));
}

// Uses the FPGA device on purpose of its follow-up read: without a mapping, that read must be
// skipped too, or the access list would not be empty.
TEST_F(TanvoPathTest, TheMemoryRoutinesWithoutAMappedWindowFailWithoutAccess) {
    Open(TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_FPGA_B);
    // Kept so that the mapping can be put back before Close hands the adapter over for release.
    void* const mapped = Adapter().RegisterSet;
    Adapter().RegisterSet = nullptr;
    UINT32 read = kUntouched;
    EXPECT_EQ(_ToviTanvoReadMacRegister32(H(), 0x5600, &read), kIoFailure);
    EXPECT_EQ(_ToviTanvoWriteMacRegister32(H(), 0x5600, 1), kIoFailure);
    EXPECT_EQ(read, kUntouched);
    Adapter().RegisterSet = mapped;
    EXPECT_EQ(Accesses(), std::vector<Access>{});
    EXPECT_STREQ(ToviGetStatusCodeDescription(kIoFailure), "IO Failure");
}

// ---- the I/O window -------------------------------------------------------------------------------------------

TEST_F(TanvoPathTest, TheIoWindowTakesTheOffsetAtItsBaseAndTheValueFourAbove) {
    // VZ402 has the 0x20000 limit, which the refusals further down rely on.
    Open(TOVI_TANVO_MAC_VZ402, TANVO_DEV_ID_VZ402_0);
    constexpr UINT32 base = XgbeAdapter::kIoBase;
    // The I/O routines take their port base from this field, so it has to be set before the first
    // call.
    Adapter().HardwareIoAddress = base;
    EXPECT_EQ(_ToviTanvoGetRegisterSetIoAddress(H()), base);
    UINT32 read = kUntouched;
    EXPECT_EQ(_ToviTanvoWriteMacRegisterIo32(H(), 0x5600, 0xCAFE0001), TOVI_SUCCESS);
    EXPECT_EQ(_ToviTanvoReadMacRegisterIo32(H(), 0x5600, &read), TOVI_SUCCESS);
    EXPECT_EQ(read, 0xCAFE0001u);
    // A write makes two port writes, the offset to the base and the value to base + 4. A read
    // makes just the first, because its data comes in from base + 4 and is not among the port_out
    // events; that makes three entries.
    EXPECT_EQ(PortWrites(),
              (std::vector<std::pair<UINT32, UINT32>>{{base, 0x5600}, {base + 4, 0xCAFE0001}, {base, 0x5600}}));
    // Seen from the controller, each pair of port operations is one register access.
    EXPECT_EQ(Accesses(), (std::vector<Access>{{'W', 0x5600, 0xCAFE0001}, {'R', 0x5600, 0xCAFE0001}}));

    // Clears the port events along with the accesses; the checks at the end expect both lists to
    // be empty.
    xgbe_->Forget();
    read = kUntouched;
    // The limit is the same as in the memory window: 0x1FFFD + 4 = 0x20001 exceeds 0x20000.
    EXPECT_EQ(_ToviTanvoWriteMacRegisterIo32(H(), 0x1FFFD, 1), kInvalidMacRegister);
    EXPECT_EQ(_ToviTanvoReadMacRegisterIo32(H(), 0x20000, &read), kInvalidMacRegister);
    // A zero base means there is no I/O window. The offset 0x5600 was accepted above, so the
    // failure is due to the base alone.
    Adapter().HardwareIoAddress = 0;
    EXPECT_EQ(_ToviTanvoWriteMacRegisterIo32(H(), 0x5600, 1), kIoFailure);
    EXPECT_EQ(_ToviTanvoReadMacRegisterIo32(H(), 0x5600, &read), kIoFailure);
    EXPECT_EQ(read, kUntouched);
    EXPECT_EQ(PortWrites(), (std::vector<std::pair<UINT32, UINT32>>{}));
    EXPECT_EQ(Accesses(), std::vector<Access>{});
}

// ---- the MSI-X window -----------------------------------------------------------------------------------------

TEST_F(TanvoPathTest, TheMsixWindowTakesItsFourThousandDwordsAndNothingWithoutAWindow) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    // A part of the BAR stands in for the MSI-X table, so the controller sees every access.
    constexpr UINT32 kTableOffset = 0x20000;
    void* table = nullptr;
    // Passed by address to the mapping, and the same variable goes to ToviUnmapAddress at the end,
    // so the unmapping uses whatever length the mapping left in it.
    UINT32 length = TANVO_MSIX_WINDOW_SIZE;
    ASSERT_EQ(ToviMmapAddress(&table, kBarAddress + kTableOffset, &length), TOVI_SUCCESS);
    // The size is in bytes: 0x4000 / 4 = 0x1000 dwords, so the last valid index is 0xFFF.
    EXPECT_EQ(_ToviTanvoGetMsixMemorySize(H()), 0x4000u);
    const struct {
        // An index in dwords, not a byte offset. In the table 0xFFF and 0x1000 sit on either side
        // of the limit, and 0xFFFFFFFF is an index whose byte offset wraps in 32 bits, to
        // 0xFFFFFFFC, so the bound must hold before the multiplication.
        UINT32 dword;
        bool window;
        TOVI_STATUS status;
    } cases[] = {{0, true, TOVI_SUCCESS},
                 {0xFFF, true, TOVI_SUCCESS},
                 {0x1000, true, TOVI_INVALID_PARAMETER},
                 {0xFFFFFFFF, true, TOVI_INVALID_PARAMETER},
                 {0, false, kFeatureNotEnabled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dword 0x" << std::hex << c.dword << (c.window ? "" : " no window"));
        // A null pointer stands for an adapter without an MSI-X window; the row using it has the
        // valid index 0, so the pointer alone causes kFeatureNotEnabled.
        Adapter().MsixAddress = c.window ? table : nullptr;
        // Drops the previous row's accesses, since this loop does not reopen the adapter.
        xgbe_->Forget();
        const UINT32 value = 0xFEE00000 | c.dword;
        UINT32 read = kUntouched;
        EXPECT_EQ(_ToviTanvoWriteMsixMemory32(H(), c.dword, value), c.status);
        EXPECT_EQ(_ToviTanvoReadMsixMemory32(H(), c.dword, &read), c.status);
        // The offset as the controller sees it: index 0xFFF gives 0x20000 + 0x3FFC = 0x23FFC. For
        // 0xFFFFFFFF the sum wraps, but the refused rows do not use it.
        const UINT32 at = kTableOffset + 4 * c.dword;
        if (c.status == TOVI_SUCCESS) {
            EXPECT_EQ(read, value);
            EXPECT_EQ(Accesses(), (std::vector<Access>{{'W', at, value}, {'R', at, value}}));
        } else {
            EXPECT_EQ(read, kUntouched);
            EXPECT_EQ(Accesses(), std::vector<Access>{});
        }
    }
    // Cleared before the unmapping, so the adapter does not keep a pointer into memory that is
    // gone.
    Adapter().MsixAddress = nullptr;
    EXPECT_EQ(ToviUnmapAddress(table, kBarAddress + kTableOffset, length), TOVI_SUCCESS);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kFeatureNotEnabled), "Feature not enabled in HW");
}

// ---- the configuration window's support test ------------------------------------------------------------------

struct SupportCase {
    const char* name;
    TOVI_MAC_TYPE type;
    UINT16 device;
    // Options for the simulated controller; one row uses them to set register 0x10014 so that the
    // probe cannot complete.
    const char* options;
    BOOLEAN supported;
    // The log lines in order; they show how far the support test got before it gave its answer.
    std::vector<std::string> lines;
    std::vector<Access> accesses;
};

// VZ412 and VZ411 are turned down by type before any access. VZ402 is configured first, then
// probed: 0x19 goes to EERD and the register is read back. If it still reads 0x19 the answer is
// FALSE after one write and one read; if it completes, a second probe with 0x40005 follows before
// the answer is TRUE.
TEST_F(TanvoPathTest, TheSupportTestProbesEerdThroughThePublicRegisterRoutines) {
    const std::string checking = "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n";
    const std::string configured = "Configure registers for Access to the CSR via PCI I/O Configuration Space\n";
    const SupportCase cases[] = {
        {"VZ412 has no window",
         TOVI_TANVO_MAC_VZ412,
         TANVO_DEV_ID_VZ412_SFP,
         kLargeWindow,
         FALSE,
         {checking, "Access to CSR vis I/O PCI is not supported for this device\n"},
         {}},
        {"VZ411 has none either",
         TOVI_TANVO_MAC_VZ411,
         TANVO_DEV_ID_VZ411_CX4_0,
         kLargeWindow,
         FALSE,
         {checking, "Access to CSR vis I/O PCI is not supported for this device\n"},
         {}},
        {"VZ402 whose EERD never completes",
         TOVI_TANVO_MAC_VZ402,
         TANVO_DEV_ID_VZ402_0,
         R"({"register_window": "0x40000", "registers": {"0x10014": 0}})",
         FALSE,
         {checking, configured, "Set #00000019 in #00010014 CSR reg\n", "CSR via PCI I/O: PCIe Gen Config #00000019\n",
          "CSR via PCI I/O: PCIe Gen Config RD error #00000000\n"},
         {{'W', kEerd, 0x19}, {'R', kEerd, 0x19}}},
        {"VZ402 whose EERD completes",
         TOVI_TANVO_MAC_VZ402,
         TANVO_DEV_ID_VZ402_0,
         kLargeWindow,
         TRUE,
         {checking, configured, "Set #00000019 in #00010014 CSR reg\n", "CSR via PCI I/O: PCIe Gen Config #FFFF001A\n",
          "Set #00040005 in #00010014 CSR reg\n", "CSR via PCI I/O: PCIe Gen Config #FFFF0006\n"},
         {{'W', kEerd, 0x19}, {'R', kEerd, 0xFFFF001A}, {'W', kEerd, 0x40005}, {'R', kEerd, 0xFFFF0006}}},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.type, c.device, c.options);
        EXPECT_EQ(_ToviTanvoIsPciCsrSupported(H()), c.supported);
        EXPECT_EQ(xgbe_->Lines(kInitLines), c.lines);
        EXPECT_EQ(Accesses(), c.accesses);
        const TOVI_PCI_CSR_IO_MODE_INFORMATION& window = Adapter().PciCsrIoInfo;
        // Relies on the order of the TOVI_MAC_TYPE values. In this table it is true for both VZ402
        // rows, including the one whose probe fails: the window is configured before the probe and
        // its settings stay in place afterwards.
        const bool configures = c.type > TOVI_TANVO_MAC_VZ412;
        EXPECT_EQ(window.PciIoAddrOffset, configures ? 38u : 0u);
        EXPECT_EQ(window.PciIoDataOffset, configures ? 39u : 0u);
        EXPECT_EQ(window.PciIoAddrEnMask, configures ? 0x80000000u : 0u);
    }
}

// Configuring repeatedly is allowed, but the lock must be initialised once, since a second
// initialisation would discard the state of a lock that somebody holds.
TEST_F(TanvoPathTest, TheWindowsLockIsMadeAtTheFirstConfigurationOnly) {
    Open(TOVI_TANVO_MAC_VZ403, TANVO_DEV_ID_VZ403_0);
    // This first call makes the lock; taking a reference and acquiring it makes sense only after
    // that.
    ASSERT_EQ(_ToviTanvoIsPciCsrSupported(H()), TRUE);
    TOVI_SPIN_LOCK& lock = Adapter().PciCsrIoInfo.SpinLock;
    ASSERT_EQ(ToviAcquireSpinLock(&lock), 0);
    // Made again, the held lock would come back free.
    EXPECT_EQ(_ToviTanvoIsPciCsrSupported(H()), TRUE);
    // Checks the direct route as well as the one through the support test. Both run while this
    // thread holds the lock, so neither may wait for it.
    EXPECT_EQ(_ToviTanvoConfigurePciCsr(H()), TOVI_SUCCESS);
    // EBUSY shows the lock is still held; a freshly initialised mutex would be taken and return 0.
    EXPECT_EQ(pthread_mutex_trylock(&lock), EBUSY);
    // Returned before the fixture tears down the adapter that contains the lock.
    EXPECT_EQ(ToviReleaseSpinLock(&lock), 0);
}

// ---- PHY ------------------------------------------------------------------------------------------------------

INT32 RecordPhyRead(tanvo_hw*, UINT32 reg, UINT32 device, UINT16* value) {
    // The slot receives the register first, but the log puts the device first, so register 0xC800
    // on device 7 reads "read 7.c800".
    g_calls.push_back(Text("read %x.%x", device, reg));
    *value = 0xBEEF;
    // The value has already been stored, even when this answer is a failure; the failing rows
    // therefore expect 0xBEEF in the output.
    return g_answer;
}
// Logs the same device.register form as the read, followed by the value, and stores nothing.
INT32 RecordPhyWrite(tanvo_hw*, UINT32 reg, UINT32 device, UINT16 value) {
    g_calls.push_back(Text("write %x.%x=%x", device, reg, value));
    return g_answer;
}

struct PhyCase {
    const char* name;
    // Chooses between the plain routines, which take no device, and the Ex routines, which pass
    // the page on as the device.
    bool paged;
    // Ignored by the plain rows: there the log shows device 1, as in "read 1.2".
    UINT32 page;
    UINT32 reg;
    // What the slot returns; in the rows refused beforehand no slot is reached and it has no
    // effect.
    INT32 answer;
    TOVI_STATUS status;
    std::optional<std::string> read;  // the call each access makes, with the read's device for the write's
    std::optional<std::string> write;
};

// Devices up to 31 and registers up to 0xFFFF reach the slots; anything above is refused without a
// call. A non-zero answer from the hardware layer is folded into kHardwareFailure, whether it is
// -3 or TANVO_NOT_IMPLEMENTED, so the caller does not see the original code.
TEST_F(TanvoPathTest, PhyRegistersGoToTheHardwareLayerWithTheirDeviceOrAreRefused) {
    const PhyCase cases[] = {
        {"plain", false, 0, 0x0002, 0, TOVI_SUCCESS, "read 1.2", "write 1.2=1234"},
        {"paged", true, 7, 0xC800, 0, TOVI_SUCCESS, "read 7.c800", "write 7.c800=1234"},
        {"last device and register", true, 31, 0xFFFF, 0, TOVI_SUCCESS, "read 1f.ffff", "write 1f.ffff=1234"},
        {"failed in the hardware layer", true, 3, 0x10, -3, kHardwareFailure, "read 3.10", "write 3.10=1234"},
        {"empty slot", false, 0, 0x10, TANVO_NOT_IMPLEMENTED, kHardwareFailure, "read 1.10", "write 1.10=1234"},
        {"device 32", true, 32, 0x10, 0, TOVI_INVALID_PARAMETER, std::nullopt, std::nullopt},
        {"plain register 0x10000", false, 0, 0x10000, 0, TOVI_INVALID_PARAMETER, std::nullopt, std::nullopt},
        {"paged register 0x10000", true, 1, 0x10000, 0, TOVI_INVALID_PARAMETER, std::nullopt, std::nullopt},
    };
    for (const PhyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
        // The id is filled in beforehand, as it would be after an identification, so the log is
        // expected to hold just the register calls.
        Hw().phy.id = 0x1234;
        Hw().phy.ops.read_reg = RecordPhyRead;
        Hw().phy.ops.write_reg = RecordPhyWrite;
        g_answer = c.answer;
        UINT16 read = 0x5555;
        const TOVI_STATUS readStatus = c.paged ? _ToviTanvoReadPhyRegister16Ex(H(), c.page, c.reg, &read)
                                               : _ToviTanvoReadPhyRegister16(H(), c.reg, &read);
        const TOVI_STATUS writeStatus = c.paged ? _ToviTanvoWritePhyRegister16Ex(H(), c.page, c.reg, 0x1234)
                                                : _ToviTanvoWritePhyRegister16(H(), c.reg, 0x1234);
        EXPECT_EQ(readStatus, c.status);
        EXPECT_EQ(writeStatus, c.status);
        // Whether the slot was called decides the value, not whether it succeeded: a failed read
        // delivers 0xBEEF, a refused one leaves 0x5555.
        EXPECT_EQ(read, c.read ? 0xBEEF : 0x5555);
        std::vector<std::string> expected;
        // In this table read and write are both present or both absent, so testing one is enough
        // before using the other.
        if (c.read) expected = {*c.read, *c.write};
        EXPECT_EQ(g_calls, expected);
        EXPECT_EQ(Accesses(), std::vector<Access>{});
        if (c.status == kHardwareFailure) {
            EXPECT_STREQ(ToviGetStatusCodeDescription(kHardwareFailure), "Hardware Failure");
        }
    }
}

TEST_F(TanvoPathTest, PhyRoutinesRefuseAStaleHandleAndANullValue) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    Hw().phy.id = 0x1234;
    Hw().phy.ops.read_reg = RecordPhyRead;
    Hw().phy.ops.write_reg = RecordPhyWrite;
    TOVI_ADAPTER_STRUCTURE stale{};
    // The block pointer is valid, so what gets refused is the unopened structure itself and not a
    // missing module record.
    stale.AdapterInterface = interface_.get();
    UINT16 word = 0;
    UINT32 id = 0;
    // The refusals differ by routine: register accesses and the firmware version answer
    // kInvalidHandle, while the address and id routines below answer TOVI_INVALID_PARAMETER.
    EXPECT_EQ(_ToviTanvoReadPhyRegister16(&stale, 2, &word), kInvalidHandle);
    EXPECT_EQ(_ToviTanvoWritePhyRegister16Ex(&stale, 1, 2, 0), kInvalidHandle);
    EXPECT_EQ(_ToviTanvoGetPhyFwVersion(&stale, &word), kInvalidHandle);
    EXPECT_EQ(_ToviTanvoSetPhyAddress(&stale, 1), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoGetPhyId(&stale, &id), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoReadPhyRegister16(H(), 2, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoReadPhyRegister16Ex(H(), 1, 2, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoGetPhyId(H(), nullptr), TOVI_INVALID_PARAMETER);
    // Neither the bad handles nor the null pointers may get as far as the hardware layer.
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

TEST_F(TanvoPathTest, ThePhyAddressTakesUpTo31AndTheIdIsIdentifiedOnce) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    EXPECT_EQ(_ToviTanvoSetPhyAddress(H(), 31), TOVI_SUCCESS);
    EXPECT_EQ(_ToviTanvoSetPhyAddress(H(), 32), TOVI_INVALID_PARAMETER);
    // Still 31, so the refused 32 did not overwrite the stored address.
    EXPECT_EQ(_ToviTanvoGetPhyAddress(H()), 31u);

    // Stands in for the identification and stores the id as its result. The second request then
    // finds an id and does not ask again, which is why the log holds a single "identify".
    Hw().phy.ops.identify = [](tanvo_hw* hw) {
        g_calls.push_back("identify");
        hw->phy.type = tanvo_phy_tn;
        hw->phy.id = 0x01540140;
        return INT32{0};
    };
    UINT32 id = 0;
    EXPECT_EQ(_ToviTanvoGetPhyId(H(), &id), TOVI_SUCCESS);
    EXPECT_EQ(_ToviTanvoGetPhyId(H(), &id), TOVI_SUCCESS);
    EXPECT_EQ(id, 0x01540140u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"identify"});
}

// The PHY type decides before the slot is called: tn and aq are asked, while the others get
// kFeatureNotEnabled and the output stays 0. For the aq row the slot's -3 comes back as the status
// unchanged, unlike a PHY register failure.
TEST_F(TanvoPathTest, OnlyTnAndAqPhysReportAFirmwareVersion) {
    const struct {
        tanvo_phy_type type;
        INT32 answer;
        TOVI_STATUS status;
        bool asked;
    } cases[] = {{tanvo_phy_tn, 0, TOVI_SUCCESS, true},
                 {tanvo_phy_aq, -3, static_cast<TOVI_STATUS>(-3), true},
                 {tanvo_phy_nl, 0, kFeatureNotEnabled, false},
                 {tanvo_phy_unknown, 0, kFeatureNotEnabled, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "PHY type " << c.type);
        Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
        Hw().phy.type = c.type;
        Hw().phy.ops.get_firmware_version = [](tanvo_hw*, UINT16* version) {
            g_calls.push_back("version");
            *version = 0x0B10;
            return g_answer;
        };
        g_answer = c.answer;
        UINT16 version = 0;
        EXPECT_EQ(_ToviTanvoGetPhyFwVersion(H(), &version), c.status);
        EXPECT_EQ(g_calls, c.asked ? std::vector<std::string>{"version"} : std::vector<std::string>{});
        // The aq row fails and still expects 0x0B10, because the slot writes through the caller's
        // pointer before it answers.
        EXPECT_EQ(version, c.asked ? 0x0B10 : 0);
    }
}

// ---- I2C ------------------------------------------------------------------------------------------------------

TEST_F(TanvoPathTest, I2cBytesPassTheHardwareLayersStatusUnchanged) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    // A reference into the test's record, so the assignments below take effect for the routines
    // called later.
    tanvo_phy_operations& ops = Hw().phy.ops;
    ops.read_i2c_eeprom = [](tanvo_hw*, UINT8 offset, UINT8* value) {
        g_calls.push_back(Text("eeprom read %x", offset));
        *value = 0x03;
        return g_answer;
    };
    ops.write_i2c_eeprom = [](tanvo_hw*, UINT8 offset, UINT8 value) {
        g_calls.push_back(Text("eeprom write %x=%x", offset, value));
        return g_answer;
    };
    ops.read_i2c_byte = [](tanvo_hw*, UINT8 offset, UINT8 device, UINT8* value) {
        g_calls.push_back(Text("byte read %x@%x", offset, device));
        *value = 0x04;
        return g_answer;
    };
    ops.write_i2c_byte = [](tanvo_hw*, UINT8 offset, UINT8 device, UINT8 value) {
        g_calls.push_back(Text("byte write %x@%x=%x", offset, device, value));
        return g_answer;
    };
    // All four slots now fail, which lets one pass check that the code gets through and that the
    // bytes read are delivered regardless.
    g_answer = TANVO_ERR_I2C;
    // The expected status is the hardware layer's own code, just converted in type; here there is
    // no mapping to kHardwareFailure as for PHY registers.
    const auto i2cFailed = static_cast<TOVI_STATUS>(TANVO_ERR_I2C);
    UINT8 eeprom = 0;
    UINT8 byte = 0;
    EXPECT_EQ(_ToviTanvoReadI2CEeprom8(H(), 0x14, &eeprom), i2cFailed);
    EXPECT_EQ(_ToviTanvoWriteI2CEeprom8(H(), 0x7F, 0xAA), i2cFailed);
    EXPECT_EQ(_ToviTanvoReadI2CByte(H(), 0x60, 0xA2, &byte), i2cFailed);
    EXPECT_EQ(_ToviTanvoWriteI2CByte(H(), 0x7B, 0xA2, 0x55), i2cFailed);
    // The log gives offset, then device after the @ sign, which proves that the two byte arguments
    // were not swapped on the way.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"eeprom read 14", "eeprom write 7f=aa", "byte read 60@a2",
                                                 "byte write 7b@a2=55"}));
    EXPECT_EQ(eeprom, 0x03);
    EXPECT_EQ(byte, 0x04);

    TOVI_ADAPTER_STRUCTURE stale{};
    stale.AdapterInterface = interface_.get();
    // Emptied so that the final check speaks for the stale handles alone.
    g_calls.clear();
    EXPECT_EQ(_ToviTanvoReadI2CEeprom8(&stale, 0, &eeprom), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoWriteI2CByte(&stale, 0, 0xA0, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

// ---- analog registers -----------------------------------------------------------------------------------------

INT32 RecordAcquire(tanvo_hw*, UINT16 mask) {
    g_calls.push_back(Text("acquire %x", mask));
    // Lets just the semaphore error through. With TANVO_ERR_PHY in g_answer the semaphore is still
    // granted, so that case can reach the page write.
    return g_answer == TANVO_ERR_SWFW_SYNC ? g_answer : 0;
}
void RecordRelease(tanvo_hw*, UINT16 mask) {
    g_calls.push_back(Text("release %x", mask));
}
// Has no failing answer, so the failures in the table come from the semaphore or from a write.
INT32 RecordAnalogRead(tanvo_hw*, UINT32 reg, UINT8* value) {
    g_calls.push_back(Text("read %x", reg));
    *value = 0x77;
    return 0;
}
INT32 RecordAnalogWrite(tanvo_hw*, UINT32 reg, UINT8 value) {
    g_calls.push_back(Text("write %x=%x", reg, value));
    // The page is selected with an analog write too, so TANVO_ERR_PHY makes a paged access fail at
    // its first step.
    return g_answer == TANVO_ERR_PHY ? g_answer : 0;
}

enum class AnalogOp { kRead, kWrite, kPagedRead, kPagedWrite };

struct AnalogCase {
    const char* name;
    TOVI_MAC_TYPE type;
    AnalogOp op;
    // Written to register 1 for the paged operations; 14 is the highest page accepted, and VZ411
    // does not look at it.
    UINT32 page;
    UINT32 reg;
    INT32 answer;  // TANVO_ERR_SWFW_SYNC: the semaphore is refused; TANVO_ERR_PHY: every analog write fails
    TOVI_STATUS status;
    // The slots' log in order; it is empty where the arguments are refused first.
    std::vector<std::string> calls;
};

// A paged access takes the semaphore with mask 8, writes the page to register 1, accesses the
// register and gives the semaphore back; page 3, register 0x24 gives "acquire 8", "write 1=3",
// "read 24", "release 8". If selecting the page fails, the access is skipped but the release still
// happens. If the semaphore is refused, there is nothing to release. VZ411 goes straight to the
// register, with the 0xFF limit still in force.
TEST_F(TanvoPathTest, AnalogRegistersSelectTheirPageUnderTheSemaphore) {
    const AnalogCase cases[] = {
        {"plain read", TOVI_TANVO_MAC_VZ412, AnalogOp::kRead, 0, 0xFF, 0, TOVI_SUCCESS, {"read ff"}},
        {"plain write", TOVI_TANVO_MAC_VZ402, AnalogOp::kWrite, 0, 0x24, 0, TOVI_SUCCESS, {"write 24=5a"}},
        {"plain read of 0x100", TOVI_TANVO_MAC_VZ412, AnalogOp::kRead, 0, 0x100, 0, TOVI_INVALID_PARAMETER, {}},
        {"plain write of 0x100", TOVI_TANVO_MAC_VZ412, AnalogOp::kWrite, 0, 0x100, 0, TOVI_INVALID_PARAMETER, {}},
        {"plain write failing",
         TOVI_TANVO_MAC_VZ412,
         AnalogOp::kWrite,
         0,
         0x24,
         TANVO_ERR_PHY,
         static_cast<TOVI_STATUS>(TANVO_ERR_PHY),
         {"write 24=5a"}},
        {"paged read",
         TOVI_TANVO_MAC_VZ412,
         AnalogOp::kPagedRead,
         3,
         0x24,
         0,
         TOVI_SUCCESS,
         {"acquire 8", "write 1=3", "read 24", "release 8"}},
        {"paged write",
         TOVI_TANVO_MAC_VZ403,
         AnalogOp::kPagedWrite,
         14,
         0x10,
         0,
         TOVI_SUCCESS,
         {"acquire 8", "write 1=e", "write 10=5a", "release 8"}},
        {"page 15", TOVI_TANVO_MAC_VZ412, AnalogOp::kPagedRead, 15, 0x24, 0, TOVI_INVALID_PARAMETER, {}},
        {"paged read of 0x100", TOVI_TANVO_MAC_VZ412, AnalogOp::kPagedRead, 3, 0x100, 0, TOVI_INVALID_PARAMETER, {}},
        {"paged write of 0x100", TOVI_TANVO_MAC_VZ402, AnalogOp::kPagedWrite, 3, 0x100, 0, TOVI_INVALID_PARAMETER, {}},
        {"VZ411 ignores the page", TOVI_TANVO_MAC_VZ411, AnalogOp::kPagedRead, 20, 0x24, 0, TOVI_SUCCESS, {"read 24"}},
        {"VZ411 paged write", TOVI_TANVO_MAC_VZ411, AnalogOp::kPagedWrite, 20, 0x24, 0, TOVI_SUCCESS, {"write 24=5a"}},
        {"VZ411 paged read of 0x100",
         TOVI_TANVO_MAC_VZ411,
         AnalogOp::kPagedRead,
         0,
         0x100,
         0,
         TOVI_INVALID_PARAMETER,
         {}},
        {"semaphore refused",
         TOVI_TANVO_MAC_VZ412,
         AnalogOp::kPagedRead,
         3,
         0x24,
         TANVO_ERR_SWFW_SYNC,
         static_cast<TOVI_STATUS>(TANVO_ERR_SWFW_SYNC),
         {"acquire 8"}},
        {"page select failing",
         TOVI_TANVO_MAC_VZ412,
         AnalogOp::kPagedWrite,
         3,
         0x24,
         TANVO_ERR_PHY,
         static_cast<TOVI_STATUS>(TANVO_ERR_PHY),
         {"acquire 8", "write 1=3", "release 8"}},
    };
    for (const AnalogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is the same for each row, so differences between rows come from the type
        // stored by Open.
        Open(c.type, TANVO_DEV_ID_VZ412_SFP);
        tanvo_mac_operations& ops = Hw().mac.ops;
        ops.acquire_swfw_sync = RecordAcquire;
        ops.release_swfw_sync = RecordRelease;
        ops.read_analog_reg8 = RecordAnalogRead;
        ops.write_analog_reg8 = RecordAnalogWrite;
        g_answer = c.answer;
        UINT8 read = 0x11;
        // Overwritten in each branch of the switch, which covers the four operations of the enum.
        TOVI_STATUS status = 0;
        switch (c.op) {
            case AnalogOp::kRead:
                status = _ToviTanvoReadAnalogReg8(H(), c.reg, &read);
                break;
            case AnalogOp::kWrite:
                status = _ToviTanvoWriteAnalogReg8(H(), c.reg, 0x5A);
                break;
            case AnalogOp::kPagedRead:
                status = _ToviTanvoReadAnalogReg8Ex(H(), c.page, c.reg, &read);
                break;
            case AnalogOp::kPagedWrite:
                status = _ToviTanvoWriteAnalogReg8Ex(H(), c.page, c.reg, 0x5A);
                break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(g_calls, c.calls);
        // Derives from the expected log whether the read slot ran, so the table needs no column
        // for the output: a "read" entry means 0x77, otherwise 0x11 stays.
        const bool readDone =
            std::ranges::any_of(c.calls, [](const std::string& call) { return call.starts_with("read"); });
        EXPECT_EQ(read, readDone ? 0x77 : 0x11);
        EXPECT_EQ(Accesses(), std::vector<Access>{});
    }
}

TEST_F(TanvoPathTest, APagedAccessWithTheFamilysSlotsEmptyStillGivesTheSemaphoreBack) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    // Puts the semaphore's real routines in place of recording ones, so taking and returning it
    // shows up as register accesses; the analog slots are left as they are.
    Hw().mac.ops.acquire_swfw_sync = tanvo_acquire_swfw_sync;
    Hw().mac.ops.release_swfw_sync = tanvo_release_swfw_sync;
    UINT8 read = 0x11;
    // The empty slot's answer reaches the caller even though the semaphore is returned after the
    // failure, so the release does not replace the status.
    EXPECT_EQ(_ToviTanvoReadAnalogReg8Ex(H(), 3, 0x24, &read), kEmptySlot);
    EXPECT_EQ(read, 0x11);
    // The register is read, gets bit 0x8 set, is read again and has the bit cleared: 0, 0x8, 0x8,
    // 0. Other registers touched on the way are filtered out.
    EXPECT_EQ(
        AccessesOf(kSwFwSync),
        (std::vector<Access>{{'R', kSwFwSync, 0}, {'W', kSwFwSync, 0x8}, {'R', kSwFwSync, 0x8}, {'W', kSwFwSync, 0}}));

    // Without this the accesses of the successful acquisition above would still be in the record
    // and the check for none would fail.
    xgbe_->Forget();
    EXPECT_EQ(_ToviTanvoWriteAnalogReg8Ex(H(), 15, 0x24, 0), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviTanvoReadAnalogReg8Ex(H(), 3, 0x100, &read), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Accesses(), std::vector<Access>{}) << "refused before the semaphore";
}

// ---- fixed answers --------------------------------------------------------------------------------------------

TEST_F(TanvoPathTest, FixedAnswersAndTheRegisterSetAddress) {
    Open(TOVI_TANVO_MAC_VZ412, TANVO_DEV_ID_VZ412_SFP);
    EXPECT_EQ(_ToviTanvoGetAdapterMsiXInterruptMask(H()), 0xFFFFu);
    EXPECT_EQ(_ToviTanvoGetAdapterFamily(H()), 3u);
    TOVI_PHYSICAL_ADDRESS physical = 0;
    // The return value is the mapped address, while the physical one goes out through the pointer.
    EXPECT_EQ(_ToviTanvoGetRegisterSetAddress(H(), &physical), Adapter().RegisterSet);
    EXPECT_EQ(physical, kBarAddress);
    // The physical address is optional: with a null pointer the mapped address is still returned.
    EXPECT_EQ(_ToviTanvoGetRegisterSetAddress(H(), nullptr), Adapter().RegisterSet);
    // The accessors must lead to the record Open installed, not to the block it replaced.
    EXPECT_EQ(ToviTanvoInterface(H()), interface_.get());
    EXPECT_EQ(ToviTanvoSharedCode(H()), &interface_->Shared);
    // A null handle gives a null pointer, so a caller can test the result instead of the handle.
    EXPECT_EQ(ToviTanvoSharedCode(nullptr), nullptr);
}

}  // namespace
