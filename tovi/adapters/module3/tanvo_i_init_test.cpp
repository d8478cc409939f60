// A physical function of module 3 from its location to a usable adapter and back, on the simulated controller:
// the refusals and failures of initialisation and what each leaves behind, the flags the adapter keeps, the flash
// window's address, the debug-silicon probe, reset, start, release, the PHY reset and the slots with rules of
// their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_txrx.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;
using tanvo_fixture::XgbeSetup;

// The expected codes are written out as numbers instead of being taken from the module's headers,
// so the tests compare against these exact values.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kInvalidHandle = 0xC86A2001;
constexpr TOVI_STATUS kInitFailed = 0xC86A2002;
constexpr TOVI_STATUS kResetFailed = 0xC86A2005;
constexpr TOVI_STATUS kNoFlash = 0xC86A200D;
constexpr TOVI_STATUS kAllocationFailed = 0xC86A2013;

// Trace mask bits by which the tests pick out printed lines. kFlashLine is kInit's 0x200 together
// with 0x80000, and kTraces contains both of its bits.
constexpr UINT32 kInit = 0x200;
constexpr UINT32 kRelease = 0x400;
constexpr UINT32 kStart = 0x800;
constexpr UINT32 kFlashLine = 0x80200;
constexpr UINT32 kTraces = 0x10000 | 0x40 | kInit | kRelease | kStart | 0x80000;

constexpr UINT64 kBar0 = XgbeAdapter::kMemoryBar;
constexpr UINT64 kMsixBar = 0xF0100000;
constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kDriverLoaded = 0x10000000;
constexpr UINT32 kProbe = 0x5010;

// The driver's mapping requests: physical address and length.
struct Mapping {
    // Equality compares address and length, so whole request lists can be compared as vectors, and
    // such a comparison checks the order of the requests too.
    UINT64 physical = 0;
    UINT32 length = 0;
    bool operator==(const Mapping&) const = default;
};

// The tests reach an adapter in two ways. Make builds a simulated machine and normally opens the
// adapter through module 3, after which X(), Adapter() and Interface() refer to it. With open set
// to false, InitializeDirectly calls the module on direct_, which exposes what a failed call
// leaves in the structure.
class TanvoInit : public ::testing::Test {
protected:
    // The order matters. Allocation failures are switched off first, then a still initialised
    // direct_ is released while its simulated machine exists. Next the global table drops its
    // pointer to a member that is about to die, and the machine goes last. Clearing InitFlags
    // selects the release without bit 31, which neither stops nor resets the hardware.
    ~TanvoInit() override {
        os_i_testing::FailHeapAllocationsAfter(-1);
        if (direct_.AdapterInterface != nullptr) {
            direct_.InitFlags = 0;
            EXPECT_EQ(_ToviTanvoReleaseAdapter(&direct_), TOVI_SUCCESS);
        }
        if (Global_ToviAdapters[0] == &direct_) Global_ToviAdapters[0] = nullptr;
        fixture_.reset();
    }

    // A fresh machine; opened through module 3 itself unless `open` is false.
    XgbeAdapter& Make(XgbeSetup setup) {
        fixture_.reset();
        setup.throughModule3 = true;
        // A mask equal to the setup's default counts as not chosen and is replaced by kTraces. A
        // test that needs bits switched off has to pass a mask of its own, as the PHY reset test
        // does.
        if (setup.debugMask == XgbeSetup{}.debugMask) setup.debugMask = kTraces;
        // The returned reference, like the ones from X(), Adapter() and Interface(), is good only
        // until the next Make, which destroys this machine.
        return fixture_.emplace(setup);
    }
    // Dereferences the optional without a check, so Make has to run first. Adapter() and
    // Interface() rest on the same condition, and they also need an adapter that was opened
    // through the fixture.
    XgbeAdapter& X() { return *fixture_; }
    const XgbeAdapter& X() const { return *fixture_; }
    TOVI_ADAPTER_STRUCTURE& Adapter() { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(X().Handle()); }
    TOVI_TANVO_INTERFACE& Interface() { return *ToviTanvoInterface(X().Handle()); }

    // Straight into the module with `direct_`, listed and set up as the core sets up a located device.
    TOVI_STATUS InitializeDirectly(UINT32 flags) {
        const _TOVI_DEVICE_LOCATION location = tovi_test::Slot(4, 0);
        // The identifiers come from the simulated machine's own device, so Make must already have
        // built it with the device type under test.
        EXPECT_EQ(ToviGetDeviceInformation(location, &device_), TOVI_SUCCESS);
        // Both structures start from zero for each call, so a null pointer checked afterwards is
        // not a leftover from an earlier case. The assignment frees nothing: an adapter that was
        // initialised successfully has to be released before this runs again.
        direct_ = TOVI_ADAPTER_STRUCTURE{};
        directPrivate_ = TOVI_ADAPTER_PRIVATE_STRUCTURE{};
        direct_.Private = &directPrivate_;
        direct_.DeviceLocation = location;
        direct_.InitFlags = flags;
        direct_.VendorInfo = {.Vendor = device_.VendorId,
                              .Device = device_.DeviceId,
                              .SubVendor = device_.SubVendorId,
                              .SubDevice = device_.SubSystemId,
                              .Revision = device_.RevisionId};
        _ToviInitAdapterDefaultFunctions(&direct_);
        // The entry stays after the call, whether it succeeds or fails. A test that loops removes
        // it itself; otherwise the destructor does.
        Global_ToviAdapters[0] = &direct_;
        return _ToviTanvoInitializeAdapter(location, &device_, &d_, flags);
    }

    // Collects the requests with one code in the order they were made: 25 for mapping, 26 for
    // unmapping. The physical address is read from byte 32 of the request block and the length
    // from byte 40. A block too short for a field yields 0 there, so it shows up as a wrong entry
    // instead of vanishing from the list.
    std::vector<Mapping> Requests(const std::string& code) {
        std::vector<Mapping> found;
        for (const sim::Event& event : X().Machine().GetRecord().OfKind("tovi_request")) {
            if (event.subject != "0x801/" + code) continue;
            const std::span<const uint8_t> block(event.data);
            found.push_back({le::Read64(block, 32).value_or(0), le::Read32Or(block, 40, 0)});
        }
        return found;
    }
    std::vector<Mapping> Maps() { return Requests("25"); }
    std::vector<Mapping> Unmaps() { return Requests("26"); }

    // Reads and writes of one register offset, in the order they happened, so a test can check a
    // whole read and write sequence against a literal list.
    std::vector<Access> At(UINT32 offset) const {
        std::vector<Access> found;
        for (const Access& access : X().Accesses()) {
            if (access.offset == offset) found.push_back(access);
        }
        return found;
    }
    // The whole line has to match, including its trailing newline.
    bool Has(UINT32 mask, const std::string& text) {
        const std::vector<std::string> lines = X().Lines(mask);
        return std::ranges::find(lines, text) != lines.end();
    }

    std::optional<XgbeAdapter> fixture_;
    TOVI_ADAPTER_STRUCTURE direct_{};
    TOVI_ADAPTER_PRIVATE_STRUCTURE directPrivate_{};
    // Points at direct_ for the fixture's whole life, because InitializeDirectly passes the handle
    // variable by address while release takes its value.
    TOVI_ADAPTER_HANDLE d_ = &direct_;
    _TOVI_DEVICE device_{};
};

// ---- initialisation -------------------------------------------------------------------------------------------------

TEST_F(TanvoInit, ARefusedOrFailedInitialisationLeavesNothingAllocatedMappedOrLocked) {
    struct Case {
        const char* name;
        UINT16 device;
        UINT32 flags;
        TOVI_STATUS status;
        // Counts the allocations that still succeed. With 0 the first one fails, which is the
        // interface record and gives kAllocationFailed. With 1 that record is obtained and the
        // next allocation fails, which gives kInitFailed.
        long allocationsBeforeFailure;  // -1: none fails
        bool mappingFails = false;
        const char* options = "{}";
        bool csrWindow = false;
        // The record holds requests, not successes, so a mapping that is refused still appears in
        // Maps().
        bool triesTheRegisterBar = false;
    };
    const Case cases[] = {
        {"both register paths", TANVO_DEV_ID_VZ412_SFP, 0x3, kInvalidParameter, -1},
        // Bit 31 is dropped first, the path bits still refuse.
        {"a virtual function's both paths", TANVO_DEVICE_VZ412_VF, 0x80000003, kInvalidParameter, -1},
        {"no interface record", TANVO_DEV_ID_VZ412_SFP, 0, kAllocationFailed, 0},
        {"no scratch record for the type", TANVO_DEV_ID_VZ412_SFP, 0, kInitFailed, 1},
        {"a register BAR that cannot be mapped", TANVO_DEV_ID_VZ412_SFP, 0, kInitFailed, -1, true, "{}", false, true},
        // Named plain, EERD never reports done: the window is configured, then refused.
        {"a configuration window that never answers", TANVO_DEV_ID_VZ402_0, 0x1, kInitFailed, -1, false,
         R"({"registers": {"0x10014": "0"}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({.device = c.device,
              .modelOptions = c.options,
              .open = false,
              .csrWindow = c.csrWindow,
              .mappingFails = c.mappingFails});
        // Armed before InitializeDirectly, so the count also covers the device lookup made there.
        // An allocation added to that lookup would shift which record fails in the two allocation
        // cases.
        os_i_testing::FailHeapAllocationsAfter(c.allocationsBeforeFailure);
        EXPECT_EQ(InitializeDirectly(c.flags), c.status);
        // Switched off before the checks and the next Make, so the failure is confined to the one
        // initialisation.
        os_i_testing::FailHeapAllocationsAfter(-1);
        EXPECT_EQ(direct_.AdapterInterface, nullptr);
        EXPECT_EQ(direct_.RegisterSet, nullptr);
        EXPECT_EQ(direct_.MsixAddress, nullptr);
        EXPECT_EQ(direct_.PciCsrIoInfo.PciIoAddrOffset, 0u) << "the window's lock is given back";
        const std::vector<Mapping> tried =
            c.triesTheRegisterBar ? std::vector<Mapping>{{kBar0, 0x20000}} : std::vector<Mapping>{};
        EXPECT_EQ(Maps(), tried);
        // Bad flags and a missing interface record are refused before any register is touched. The
        // kInitFailed cases are not held to this, since the configuration window has to be tried
        // before it can be found silent.
        if (c.status == kInvalidParameter || c.status == kAllocationFailed) {
            EXPECT_TRUE(X().Accesses().empty());
        }
        // InitializeDirectly listed the adapter although its initialisation failed, so the entry
        // is taken out before the next machine is built.
        Global_ToviAdapters[0] = nullptr;
    }
}

// 0x80000001 loses bit 31 and keeps 0x1, while 0xC0000000 loses bits 31 and 30 and keeps nothing.
// The lost bits are checked by their effects as well as by the stored value: no access to the
// driver-loaded register for bit 31, no probe for bit 30.
TEST_F(TanvoInit, AVirtualFunctionIdentifierKeepsOnlyTheLowFlagsForItsWholeLife) {
    struct Case {
        UINT32 flags;
        UINT32 kept;
        bool csrWindow;
    };
    // The configuration path stores its flags anyway; the memory path shows that the mask is kept too.
    for (const Case& c : {Case{0x80000001, 0x1, true}, Case{0xC0000000, 0x0, false}}) {
        SCOPED_TRACE(c.flags);
        Make({.device = TANVO_DEVICE_VZ412_VF,
              .initFlags = c.flags,
              .modelOptions = R"({"register_window": "0x40000"})",
              .barBytes = 0x40000,
              .csrWindow = c.csrWindow});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        EXPECT_EQ(Adapter().ToviMacType, TOVI_TANVO_MAC_VF);
        EXPECT_EQ(Adapter().InitFlags, c.kept);
        // Registers reached through the configuration window need no mapped BAR, so the pointer is
        // null exactly in the case that uses the window.
        EXPECT_EQ(Adapter().RegisterSet == nullptr, c.csrWindow);
        EXPECT_EQ(Has(kInit, "Access to the CSR via PCI I/O Configuration Space is forced\n"), c.csrWindow);
        EXPECT_TRUE(At(kCtrlExt).empty()) << "no driver-loaded indication";
        EXPECT_TRUE(At(kProbe).empty()) << "bit 30 dropped too";
        // Separates the accesses and lines of opening from those of release, so the checks below
        // speak for release alone.
        X().Forget();
        ASSERT_EQ(X().Release(), TOVI_SUCCESS);
        EXPECT_TRUE(At(kCtrlExt).empty());
        EXPECT_FALSE(Has(kRelease, "Stopping adapter\n"));
    }
}

// The VZ402 turns 0x20000000 into 0x60000000, and the added bit 30 is what brings on the probe.
// The VZ412 stores 0x20000000 unchanged and does not probe.
TEST_F(TanvoInit, EitherFlashBitAboveVZ412SetsBothAndProbesAndLocatesTheFlash) {
    struct Case {
        UINT16 device;
        UINT32 storedFlags;
        bool probed;
    };
    for (const Case& c :
         {Case{TANVO_DEV_ID_VZ402_0, 0x60000000, true}, Case{TANVO_DEV_ID_VZ412_SFP, 0x20000000, false}}) {
        SCOPED_TRACE(c.device);
        Make({.device = c.device, .initFlags = 0x20000000});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        EXPECT_EQ(Adapter().InitFlags, c.storedFlags);
        const std::vector<Access> probe = At(kProbe);
        if (c.probed) {
            // Read-only by default: read, the complement written, the same value read, nothing written back.
            ASSERT_EQ(probe.size(), 3u);
            EXPECT_EQ(probe[0].kind, 'R');
            EXPECT_EQ(probe[1], (Access{'W', kProbe, ~probe[0].value}));
            EXPECT_EQ(probe[2], (Access{'R', kProbe, probe[0].value}));
        } else {
            EXPECT_TRUE(probe.empty());
        }
        // Holds for both devices: one is never probed, and on the other the register returned its
        // old value instead of the complement, so the write did not stick.
        EXPECT_FALSE(X().Hw().mac.debug_mode);
        EXPECT_EQ(Has(kInit, "Mapping the flash\n"), c.probed);
        EXPECT_EQ(At(0x110F4).size(), 1u) << "the flash window's register is read either way";
    }
}

// Bit 30 alone asks for the probe, on a VZ412 too. The register holds 0x12345678, so the
// complement 0xEDCBA987 is written. Reading that same value back proves the register writable and
// sets debug_mode, and the fourth access restores 0x12345678.
TEST_F(TanvoInit, DebugSiliconKeepsTheComplementAndGetsItsValueBack) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP,
          .initFlags = 0x40000000,
          .modelOptions = R"({"registers": {"0x5010": "0x12345678"}})"});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    EXPECT_EQ(At(kProbe), (std::vector<Access>{{'R', kProbe, 0x12345678},
                                               {'W', kProbe, 0xEDCBA987},
                                               {'R', kProbe, 0xEDCBA987},
                                               {'W', kProbe, 0x12345678}}));
    EXPECT_TRUE(X().Hw().mac.debug_mode);
}

// Where the flash shares BAR 0, it starts right after the register window: 0xF0000000 plus 0x20000
// for the VZ412, plus 0x40000 for the VZ403. The VZ411 takes the address of its BAR 1 instead. In
// the case without flash, 0x1C4 contains the 0x4 that counts as present on the VZ403, but the
// VZ412 looks at 0x110F4.
TEST_F(TanvoInit, TheFlashWindowIsFoundByTypeAndItsAbsenceDoesNotStopInitialisation) {
    struct Case {
        const char* name;
        UINT16 device;
        const char* options;
        UINT64 barBytes;
        std::vector<std::pair<unsigned, sim::PciBar>> bars;
        UINT64 flash;
        const char* line;
    };
    const Case cases[] = {
        {"VZ412 flash present",
         TANVO_DEV_ID_VZ412_SFP,
         R"({"registers": {"0x110F4": "0x0400"}})",
         0x40000,
         {},
         kBar0 + 0x20000,
         "Flash Physical Address: 00000000'F0020000\n"},
        {"VZ403 flash present",
         TANVO_DEV_ID_VZ403_0,
         R"({"register_window": "0x40000", "registers": {"0x11048": "0x4"}})",
         0x80000,
         {},
         kBar0 + 0x40000,
         "Flash Physical Address: 00000000'F0040000\n"},
        // Bits of the other register do not count.
        {"VZ412 without flash",
         TANVO_DEV_ID_VZ412_SFP,
         R"({"registers": {"0x11048": "0x1C4"}})",
         0x40000,
         {},
         0,
         "Flash Physical Address: 00000000'00000000\n"},
        {"VZ411 flash BAR",
         TANVO_DEV_ID_VZ411_CX4_0,
         "{}",
         0x20000,
         {{1, {.kind = sim::PciBarKind::kMemory32, .address = 0xF1000000, .size = 0x100000}}},
         0xF1000000,
         "Flash Physical Address: 00000000'F1000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({.device = c.device, .modelOptions = c.options, .barBytes = c.barBytes, .bars = c.bars});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        EXPECT_EQ(Adapter().FlashInfo.FlashAddress, c.flash);
        EXPECT_TRUE(Has(kFlashLine, c.line));
        // The fixture's device_ is filled only by InitializeDirectly, so the device is looked up
        // afresh for the direct call below.
        _TOVI_DEVICE device{};
        ASSERT_EQ(ToviGetDeviceInformation(tovi_test::Slot(4, 0), &device), TOVI_SUCCESS);
        // Called by itself, the lookup reports a missing flash as kNoFlash, although opening the
        // same adapter succeeded. Initialisation therefore must not pass this status on.
        EXPECT_EQ(_ToviTanvoStoreFlashAddress(&Adapter(), &device), c.flash != 0 ? TOVI_SUCCESS : kNoFlash);
    }
}

TEST_F(TanvoInit, InitialisationMapsTheWindowsAndSetsTheSizesOfItsType) {
    struct Case {
        UINT16 device;
        const char* options;
        UINT64 barBytes;
        UINT32 window;
        UINT32 txFifo;
        UINT32 rxFifo;
    };
    // The BAR number in the options has to match the BAR added to the setup below, and a window
    // other than 0x20000 has to be given to the model as well, as the VZ403 row does with 0x40000.
    const Case cases[] = {
        {TANVO_DEV_ID_VZ412_SFP, R"({"msix_bar": 4})", 0x20000, 0x20000, 0x28000, 0x80000},
        {TANVO_DEV_ID_VZ402_0, R"({"msix_bar": 4})", 0x20000, 0x20000, 0x28000, 0x60000},
        {TANVO_DEV_ID_VZ403_0, R"({"msix_bar": 4, "register_window": "0x40000"})", 0x40000, 0x40000, 0x28000, 0x60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        Make({.device = c.device,
              .modelOptions = c.options,
              .barBytes = c.barBytes,
              .bars = {{4, {.kind = sim::PciBarKind::kMemory32, .address = kMsixBar, .size = 0x4000}}}});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        EXPECT_EQ(Maps(), (std::vector<Mapping>{{kBar0, c.window}, {kMsixBar, 0x4000}}));
        EXPECT_EQ(Adapter().HardwareIoAddress, XgbeAdapter::kIoBase);
        EXPECT_TRUE(Has(kInit, "Hardware physical address: 0x00000000'f0000000\n"));
        EXPECT_TRUE(Has(kInit, "Hardware Port I/O address: 0xe000\n"));
        EXPECT_EQ(X().Hw().hw_addr, Adapter().RegisterSet);
        EXPECT_EQ(X().Hw().back, X().Handle());
        // Opening leaves the adapter stopped; starting it is a separate call.
        EXPECT_TRUE(X().Hw().adapter_stopped);
        EXPECT_EQ(Interface().TxFifoSize, c.txFifo);
        EXPECT_EQ(Interface().RxFifoSize, c.rxFifo);
        EXPECT_EQ(Interface().TxDescriptorCacheSize, 81920u);
        EXPECT_EQ(Interface().RxDescriptorCacheSize, 2160u);
        // The stored limit and the calculated one are different numbers here: 0x4000 is 16384,
        // while the calculation gives 15872. On the VZ411 below both are 8128.
        EXPECT_EQ(Adapter().MaxPacketSize, 0x4000u);
        EXPECT_EQ(_ToviTanvoCalculateMaxPacketSize(X().Handle()), 15872u);
        ASSERT_EQ(X().Release(), TOVI_SUCCESS);
        EXPECT_EQ(Unmaps(), (std::vector<Mapping>{{kBar0, c.window}, {kMsixBar, 0x4000}}));
    }
    // The VZ411 is checked apart because its transmit descriptor cache follows from the number of
    // queues, at 1024 for each, where the types above have a fixed 81920.
    Make({.device = TANVO_DEV_ID_VZ411_CX4_0});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    EXPECT_EQ(Interface().TxDescriptorCacheSize, Interface().NumberOfTxQueues * 1024);
    EXPECT_EQ(_ToviTanvoCalculateMaxPacketSize(X().Handle()), 8128u);
    EXPECT_EQ(Adapter().MaxPacketSize, 8128u);
}

// ---- reset, start, stop ---------------------------------------------------------------------------------------------

TEST_F(TanvoInit, ResetOfVZ411PulsesTheLinkResetOnTheVirtualClockAndRestoresTheDefaults) {
    struct Case {
        const char* name;
        UINT16 device;
        const char* options;
        size_t polls;  // 0: no link reset at all
    };
    const Case cases[] = {
        {"bit 3 never clears", TANVO_DEV_ID_VZ411_CX4_0, R"({"ctrl_reset": {"never": true}})", 10},
        {"bit 3 clears at the fourth poll", TANVO_DEV_ID_VZ411_CX4_0, R"({"ctrl_reset": {"reads": 3}})", 4},
        {"VZ402 has none", TANVO_DEV_ID_VZ402_0, "{}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({.device = c.device, .modelOptions = c.options});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        TOVI_TANVO_INTERFACE& interface = Interface();
        // Every value that reset should restore is first set to something else, so a reset that
        // left one alone would be noticed.
        interface.TxFifoCfg = TANVO_TX_8_FIFO;
        interface.RxFifoCfg = TANVO_RX_4_FIFO;
        interface.TxFifoSize = 1;
        interface.RxFifoSize = 2;
        interface.CurrentTxQueue = 3;
        Adapter().OffloadInfo.EnabledOffload = static_cast<TOVI_OFFLOAD_CAPABILITIES>(0x3);
        X().Forget();
        EXPECT_EQ(ToviResetAdapter(X().Handle()), TOVI_SUCCESS);

        // Keeping only register entries makes neighbours in this list consecutive register
        // accesses, which the steps with std::prev and std::next below depend on.
        std::vector<sim::adapter::TrailEntry> trail;
        for (const auto& entry : X().Model().Trail()) {
            if (entry.kind == sim::adapter::TrailEntry::Kind::kRegister) trail.push_back(entry);
        }
        const auto pulse = std::ranges::find_if(
            trail, [](const auto& e) { return e.write && e.offset == kCtrl && (e.value & 0x8) != 0; });
        if (c.polls == 0) {
            EXPECT_EQ(pulse, trail.end());
        } else {
            ASSERT_NE(pulse, trail.end());
            // Stepping back from the first entry would be undefined, so the test ends here if no
            // access precedes the pulse.
            ASSERT_NE(pulse, trail.begin());
            EXPECT_FALSE(std::prev(pulse)->write);
            EXPECT_EQ(std::prev(pulse)->offset, kCtrl);
            // The pulse is a read followed by a write: bit 3 is added to the value just read and
            // the other control bits are kept.
            EXPECT_EQ(pulse->value, std::prev(pulse)->value | 0x8);
            uint64_t last = pulse->timeNs + 1000000;  // 1 ms before the first poll
            size_t polls = 0;
            auto at = std::next(pulse);
            // Counts the unbroken run of control register reads after the pulse, so a write or
            // another register ends it. A further read of the same register added right after the
            // polling would be counted as a poll.
            for (; at != trail.end() && !at->write && at->offset == kCtrl; ++at, ++polls) {
                EXPECT_GE(at->timeNs, last + 1000) << "1 us before each poll";
                last = at->timeNs;
            }
            EXPECT_EQ(polls, c.polls);
            // If the polls are the last register accesses of the reset, the present virtual time
            // stands in for the next access, converted from microseconds to nanoseconds.
            const uint64_t next = at != trail.end() ? at->timeNs : X().NowUs() * 1000;
            EXPECT_GE(next, last + 50000000) << "50 ms after the polls";
        }
        EXPECT_EQ(interface.TxFifoCfg, TANVO_TX_SINGLE_FIFO);
        EXPECT_EQ(interface.RxFifoCfg, TANVO_RX_SINGLE_FIFO);
        const bool vz411 = c.device == TANVO_DEV_ID_VZ411_CX4_0;
        // The restored sizes depend on the type: the VZ411 returns to 0x50000 and 0x80000, the
        // VZ402 to 0x28000 and 0x60000.
        EXPECT_EQ(interface.TxFifoSize, vz411 ? 0x50000u : 0x28000u);
        EXPECT_EQ(interface.RxFifoSize, vz411 ? 0x80000u : 0x60000u);
        EXPECT_EQ(interface.CurrentTxQueue, 0u);
        EXPECT_EQ(static_cast<UINT32>(Adapter().OffloadInfo.EnabledOffload), 0x50u);
        EXPECT_FALSE(X().Hw().phy.reset_if_overtemp);
    }
}

TEST_F(TanvoInit, StartOnAStartedAdapterTouchesNothingAndAStoppedOneSkipsTheRingsWithoutBit31) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    X().Forget();
    EXPECT_EQ(ToviStartAdapter(X().Handle()), TOVI_SUCCESS);
    EXPECT_FALSE(X().Hw().adapter_stopped);
    EXPECT_EQ(X().Lines(kStart), std::vector<std::string>{"Skipping TX/RX register setup.\n"});

    X().Forget();
    // The second start goes straight to the module's function and finds adapter_stopped already
    // false, so it returns success before any register access or trace line.
    EXPECT_EQ(_ToviTanvoStartAdapter(X().Handle()), TOVI_SUCCESS);
    EXPECT_TRUE(X().Accesses().empty());
    EXPECT_TRUE(X().Lines(kStart).empty());

    EXPECT_EQ(ToviStopAdapter(X().Handle()), TOVI_SUCCESS);
    EXPECT_TRUE(X().Hw().adapter_stopped);

    // An adapter structure with no interface record behind it. The four operations must refuse it
    // before using the record. They can share one loop because their signatures are the same.
    TOVI_ADAPTER_STRUCTURE stale{};
    for (auto* operation :
         {_ToviTanvoStartAdapter, _ToviTanvoStopAdapter, _ToviTanvoResetAdapter, _ToviTanvoResetPhy}) {
        EXPECT_EQ(operation(&stale), kInvalidHandle);
    }
}

TEST_F(TanvoInit, ThePhyResetBlockIsReadOnlyWhenBit4AsksForIt) {
    struct Case {
        UINT32 flags;
        const char* options;
        BOOLEAN blocked;
        size_t reads;
    };
    // Bit 0 of the register alone decides: 0x1 blocks, while 0xFFFFFFFE, with every other bit set,
    // does not. In the last row the blocking bit is set, but without flag 0x10 the register is not
    // read and the answer is FALSE.
    const Case cases[] = {
        {0x10, R"({"registers": {"0x42D0": "0x1"}})", TRUE, 1},
        {0x10, R"({"registers": {"0x42D0": "0xFFFFFFFE"}})", FALSE, 1},
        {0x00, R"({"registers": {"0x42D0": "0x1"}})", FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Make({.device = TANVO_DEV_ID_VZ412_SFP, .initFlags = c.flags, .modelOptions = c.options});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        X().Forget();
        EXPECT_EQ(_ToviTanvoCheckIfPhyResetIsBlocked(X().Handle()), c.blocked);
        EXPECT_EQ(At(0x42D0).size(), c.reads);
        // The reset resets the whole PHY only when firmware lets it.
        X().Hw().mac.ops.reset_hw = [](tanvo_hw* hw) { return hw->force_full_reset ? 1 : 2; };
        (void)_ToviTanvoResetAdapter(X().Handle());
        EXPECT_EQ(X().Hw().force_full_reset, c.blocked ? FALSE : TRUE);
    }
}

// ---- release --------------------------------------------------------------------------------------------------------

TEST_F(TanvoInit, ReleaseStopsAndResetsOnlyWithBit31AndGivesEveryMappingBack) {
    for (const UINT32 flags : {0x80000000u, 0u}) {
        SCOPED_TRACE(flags);
        const bool full = flags != 0;
        Make({.device = TANVO_DEV_ID_VZ412_SFP,
              .initFlags = flags,
              .modelOptions = R"({"msix_bar": 4})",
              .bars = {{4, {.kind = sim::PciBarKind::kMemory32, .address = kMsixBar, .size = 0x4000}}}});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        // Taken before Forget, so that the unmappings made by release can be compared with it,
        // order and lengths included.
        const std::vector<Mapping> mapped = Maps();
        EXPECT_EQ(mapped, (std::vector<Mapping>{{kBar0, 0x20000}, {kMsixBar, 0x4000}}));
        const std::vector<Access> loaded = At(kCtrlExt);
        // With bit 31 the last access to this register during opening is a write that sets the
        // driver-loaded bit. The empty check comes first because back() on an empty vector is
        // undefined.
        EXPECT_EQ(!loaded.empty() && loaded.back().kind == 'W' && (loaded.back().value & kDriverLoaded) != 0, full);

        X().Forget();
        const uint64_t before = X().NowUs();
        ASSERT_EQ(X().Release(), TOVI_SUCCESS);
        // The order is part of the check. With bit 31, stopping and resetting come first, as they
        // still need the registers that a later step unmaps.
        std::vector<std::string> expected = {"Freeing tx/rx resources\n", "Unmapping register set\n",
                                             "Unmapping flash BAR\n", "Freeing Adapter Interface\n"};
        if (full) expected.insert(expected.begin(), {"Stopping adapter\n", "Resetting adapter\n"});
        // The core's own release lines follow the module's.
        const std::vector<std::string> lines = X().Lines(kRelease);
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
        EXPECT_EQ(Unmaps(), mapped);

        const std::vector<Access> ctrlExt = At(kCtrlExt);
        if (full) {
            // The reset announces the driver again; release then takes it back.
            ASSERT_FALSE(ctrlExt.empty());
            // The range leaves out the last access, so some earlier write must have set the bit,
            // while the last one, checked below, clears it.
            EXPECT_TRUE(std::any_of(ctrlExt.begin(), ctrlExt.end() - 1,
                                    [](const Access& a) { return a.kind == 'W' && (a.value & kDriverLoaded) != 0; }));
            EXPECT_EQ(ctrlExt.back().kind, 'W');
            EXPECT_EQ(ctrlExt.back().value & kDriverLoaded, 0u);
            const auto& trail = X().Model().Trail();
            const auto reset = std::ranges::find_if(
                trail, [](const auto& e) { return e.write && e.offset == kCtrl && (e.value & 0x8) != 0; });
            ASSERT_NE(reset, trail.end());
            // The trail is in nanoseconds and `before` in microseconds, so the quotient is
            // compared with 10000 microseconds counted from just before release.
            EXPECT_GE(reset->timeNs / 1000, before + 10000) << "10 ms after the stop";
        } else {
            // An adapter that never announced the driver has nothing to take back, so release
            // leaves the register alone.
            EXPECT_TRUE(ctrlExt.empty());
        }
    }
}

// The adapter runs through the configuration window, so there is a lock to give back and no BAR to
// unmap. That is why the list of unmappings must be empty at the end.
TEST_F(TanvoInit, ReleaseFreesTheRecordsTheCoreLeavesToTheModuleAndTheWindowLock) {
    Make({.device = TANVO_DEV_ID_VZ402_0, .open = false, .csrWindow = true});
    ASSERT_EQ(InitializeDirectly(0x1), TOVI_SUCCESS);
    ASSERT_NE(direct_.PciCsrIoInfo.PciIoAddrOffset, 0u);
    // These records have to come from ToviAllocateMemory because release frees them; a local or
    // static object would not do. Release also nulls the pointers, and with AdapterInterface null
    // the destructor does not release the adapter a second time.
    direct_.IpSecInfo.SaInfo = static_cast<TOVI_IPSEC_SA_INFO*>(ToviAllocateMemory(sizeof(TOVI_IPSEC_SA_INFO)));
    direct_.FiveTupleInfo.FilterInfo =
        static_cast<TOVI_5TUPLE_FILTER_INFO*>(ToviAllocateMemory(sizeof(TOVI_5TUPLE_FILTER_INFO)));
    direct_.FDInfo.FilterInfo =
        static_cast<TOVI_STREAMAR_FILTER_INFO*>(ToviAllocateMemory(sizeof(TOVI_STREAMAR_FILTER_INFO)));
    X().Forget();
    EXPECT_EQ(_ToviTanvoReleaseAdapter(d_), TOVI_SUCCESS);
    EXPECT_EQ(direct_.AdapterInterface, nullptr);
    EXPECT_EQ(direct_.IpSecInfo.SaInfo, nullptr);
    EXPECT_EQ(direct_.FiveTupleInfo.FilterInfo, nullptr);
    EXPECT_EQ(direct_.FDInfo.FilterInfo, nullptr);
    EXPECT_EQ(direct_.PciCsrIoInfo.PciIoAddrOffset, 0u);
    EXPECT_TRUE(Has(kRelease, "Freed IpSec Sa Info structures.\n"));
    EXPECT_TRUE(Unmaps().empty());
}

// ---- the slots with rules of their own ------------------------------------------------------------------------------

TEST_F(TanvoInit, TheTransmitBufferResetSkipsAQueueWithoutItsBufferArray) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    TOVI_TANVO_INTERFACE& interface = Interface();
    const UINT32 queues = interface.NumberOfTxQueues;
    TANVO_TX_CONTROL_STRUCT* const controls = interface.TxControl;
    std::array<TANVO_TX_CONTROL_STRUCT, 2> own{};
    std::array<UINT32, 8> buffers{};
    own[0].TxDescCount = 8;  // a ring's size, but no buffer array
    own[1].TxDescCount = 8;
    own[1].BufferIndex = buffers.data();
    interface.TxControl = own.data();
    interface.NumberOfTxQueues = 2;
    EXPECT_EQ(_ToviTanvoResetAllTransmitBuffers(X().Handle()), TOVI_SUCCESS);
    for (const UINT32 index : buffers) EXPECT_EQ(index, 0xFFFFFFFFu);
    // The count is still 2 here, so a missing control array has to be noticed by its pointer.
    interface.TxControl = nullptr;
    EXPECT_EQ(_ToviTanvoResetAllTransmitBuffers(X().Handle()), TOVI_SUCCESS);
    // The real array and count go back before the fixture closes the adapter, whose release frees
    // the transmit resources. The checks above are EXPECTs, which do not leave the test early, so
    // a failed one cannot skip this.
    interface.TxControl = controls;
    interface.NumberOfTxQueues = queues;
}

TEST_F(TanvoInit, PhyResetWidensTheTraceForTheCallAndMapsTheHardwareAnswer) {
    struct Seen {
        INT32 answer = 0;
        UINT32 mask = 0;
        BOOLEAN overTemperature = FALSE;
    };
    // Static because the replaced reset slot is a plain function pointer: its lambda cannot
    // capture, and it must still reach the answer and the observations. Each case overwrites the
    // whole record before the call.
    static Seen seen;
    struct Case {
        INT32 answer;
        TOVI_STATUS status;
    };
    for (const Case& c : {Case{0, TOVI_SUCCESS}, Case{0x7FFFFFFF, kNotImplemented}, Case{-3, kResetFailed}}) {
        SCOPED_TRACE(c.answer);
        // This mask lacks 0x40, so finding that bit inside the callback shows that the call added
        // it, and finding it gone afterwards shows that the old mask is back.
        Make({.device = TANVO_DEV_ID_VZ412_SFP, .debugMask = 0x10000 | kStart});
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        seen = {.answer = c.answer};
        X().Hw().phy.type = tanvo_phy_nl;
        X().Hw().phy.ops.reset = [](tanvo_hw* hw) {
            seen.mask = ToviGetCurrentDebugPrintMask();
            seen.overTemperature = hw->phy.reset_if_overtemp;
            return seen.answer;
        };
        X().Forget();
        EXPECT_EQ(ToviResetPhy(X().Handle()), c.status);
        EXPECT_EQ(X().Lines(kStart), std::vector<std::string>{"Calling into shared code to reset the PHY\n"});
        EXPECT_EQ(seen.mask & 0x40, 0x40u);
        EXPECT_EQ(ToviGetCurrentDebugPrintMask() & 0x40, 0u) << "popped again";
        // The over-temperature permission is set while the hardware reset runs and is gone
        // afterwards, for the two answers that are not success as well.
        EXPECT_TRUE(seen.overTemperature);
        EXPECT_FALSE(X().Hw().phy.reset_if_overtemp);
    }
}

TEST_F(TanvoInit, IoModeSwitchesTheRegisterSlotsEvenWhenTheFlashModeIsRefused) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    struct Case {
        TOVI_IO_MODE registers;
        TOVI_IO_MODE flash;
        TOVI_STATUS status;
        bool ports;
    };
    // The rows run on one adapter and build on each other. The first switches to ports, so the
    // second shows a refused call still moving the slots back to memory, and the third shows the
    // same towards ports. AUTO then returns them to memory access and is accepted for the flash
    // too.
    const Case cases[] = {
        {TOVI_IO_MODE_PORT, TOVI_IO_MODE_MEMORY, TOVI_SUCCESS, true},
        {TOVI_IO_MODE_MEMORY, TOVI_IO_MODE_PORT, kNotImplemented, false},
        {TOVI_IO_MODE_PORT, TOVI_IO_MODE_PORT, kNotImplemented, true},
        {TOVI_IO_MODE_AUTO, TOVI_IO_MODE_AUTO, TOVI_SUCCESS, false},
    };
    // A reference, not a copy, so each row sees the slots as the latest call left them.
    const TOVI_NDI_FUNCTION_TABLE& slots = Adapter().NdiFunctions;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registers << "/" << c.flash);
        EXPECT_EQ(_ToviTanvoSetIoMode(X().Handle(), c.registers, c.flash), c.status);
        EXPECT_EQ(slots.ToviFuncReadMacRegister32,
                  c.ports ? _ToviTanvoReadMacRegisterIo32 : _ToviTanvoReadMacRegister32);
        EXPECT_EQ(slots.ToviFuncWriteMacRegister32,
                  c.ports ? _ToviTanvoWriteMacRegisterIo32 : _ToviTanvoWriteMacRegister32);
    }
    EXPECT_EQ(_ToviTanvoSetIoMode(nullptr, TOVI_IO_MODE_PORT, TOVI_IO_MODE_MEMORY), kNotImplemented);
    EXPECT_EQ(_ToviTanvoVfResetAdapter(X().Handle()), TOVI_SUCCESS);
}

}  // namespace
