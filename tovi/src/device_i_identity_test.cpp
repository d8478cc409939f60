// The adapter API's identity, context and device helpers, over adapters
// built by hand and listed in the adapter table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/product_ids.h"
#include "machine/machine.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "simulator/tovi_driver/sim_tovi_driver.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linux/library/linuxdevice_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

namespace {

using tovi_test::Address;
using tovi_test::kAdapterHandleInvalid;
using tovi_test::kNotImplemented;
using tovi_test::Slot;

using tovi_test::kAdapterResetFailed;

// The log's lines without their mask and time prefix ("00200000:00012: ").
std::vector<std::string> Messages(const std::string& log) {
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // A last line without a line feed still counts; it runs to the end of the text.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        // A colon at position 8 marks the mask. A space right after it means a prefix without the
        // time, 10 characters; otherwise mask, colon, five digits, colon and space make 16. The
        // length test comes first so that position 9 exists when it is read.
        if (line.size() > 9 && line[8] == ':') line = line.substr(line[9] == ' ' ? 10 : 16);
        messages.push_back(line);
        start = end + 1;
    }
    return messages;
}

// A fresh machine and library state; adapters are zero-filled structures
// that the test lists in the adapter table (or leaves out of it).
class IdentityTest : public testing::Test {
protected:
    void SetUp() override { ResetLibrary(); }
    void TearDown() override {
        // The descriptor is closed while its global still holds it, and only then is the library's
        // state put back.
        if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
        ResetLibrary();
    }

    // Runs before and after each test, since the adapter table, the driverless flag and the debug
    // mask are globals that would otherwise carry over into the next one.
    static void ResetLibrary() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
        tovi_test::ResetOsState();
        Global_DriverlessMode = FALSE;
        ToviEnableDebugPrint(0);
    }

    // make_unique fills the structure with zeros. The vector holds pointers, so references handed
    // out earlier stay good when it grows for another adapter.
    TOVI_ADAPTER_STRUCTURE& Unlisted() { return *adapters_.emplace_back(std::make_unique<TOVI_ADAPTER_STRUCTURE>()); }

    // Puts the adapter into the first free entry of the table, which is what makes its handle
    // count as live. With a full table the test is marked as failed but still gets a usable
    // reference.
    TOVI_ADAPTER_STRUCTURE& Listed() {
        TOVI_ADAPTER_STRUCTURE& adapter = Unlisted();
        for (auto& entry : Global_ToviAdapters) {
            if (entry == nullptr) {
                entry = &adapter;
                return adapter;
            }
        }
        ADD_FAILURE() << "adapter table full";
        return adapter;
    }

    // The assertion returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void ConnectDriver() {
        driver_ = sim::ToviDriver::Install(m_, {.loaded = true});
        Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
        ASSERT_GE(Global_ToviDeviceFileDescriptor, 0);
    }

    // Debug lines of `mask` from here on.
    void Trace(UINT32 mask) {
        ToviEnableDebugPrint(mask);
        // Cleared after the mask is set, so lines from the set-up do not count in what Logged
        // gives.
        log_.Content().clear();
    }
    std::vector<std::string> Logged() const { return Messages(log_.Content()); }

    // Declared first because log_ is created inside this machine, and members are initialised in
    // the order in which they are declared.
    sim::Machine& m_ = sim::Reset();
    sim::FileNode& log_ = m_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    std::shared_ptr<sim::ToviDriver> driver_;
    std::vector<std::unique_ptr<TOVI_ADAPTER_STRUCTURE>> adapters_;
};

// ---- handle checks ----------------------------------------------------------------

TEST_F(IdentityTest, BadHandlesGetEachOperationsOwnAnswerAndNothingIsWritten) {
    // An adapter that is not listed, with fields that differ from every default answer.
    TOVI_ADAPTER_STRUCTURE& stray = Unlisted();
    // A real pool behind the stray adapter: if its handle were accepted, ToviGetTxBuffer would
    // give a buffer and not null.
    TOVI_TX_BUFFER buffers[2] = {};
    stray.ToviMacType = 0x50001;
    stray.AdapterInterface = &stray;
    stray.InitFlags = 0x80000000;
    stray.TxResourceMethod = TOVI_RESOURCE_METHOD_HEAD_TAIL;
    stray.RxResourceMethod = TOVI_RESOURCE_METHOD_WRITE_BACK;
    stray.TxControl = {.Buffers = buffers, .Count = 2};
    // Would yield vendor 0x0141 if it were called. It captures nothing because the slot is a plain
    // function pointer.
    stray.NdiFunctions.ToviFuncGetPhyId = [](TOVI_ADAPTER_HANDLE, UINT32* id) -> TOVI_STATUS {
        *id = 0x01410000;
        return 0;
    };

    // The outputs start with marks that no call would produce, and the checks after the loop
    // compare them again to show that a refused call wrote nothing.
    UINT32 flags = 0xA5A5A5A5;
    TOVI_DEVICE_LOCATION location{};
    location.Reserved = 0x1122334455667788;
    TOVI_ADAPTER_VENDOR_INFO info{.Vendor = 7};
    UINT16 vendor = 0xBEEF;
    UINT32 phyId = 0xCAFE;

    struct Case {
        const char* operation;
        // Pointers, statuses and BOOLEANs are all widened to UINT64, so one table can hold every
        // operation beside its own answer.
        std::function<UINT64(TOVI_ADAPTER_HANDLE)> call;
        UINT64 answer;
    };
    const Case cases[] = {
        {"ToviGetMacType", [](auto h) { return ToviGetMacType(h); }, 0},
        {"ToviGetAdapterInterface", [](auto h) { return reinterpret_cast<UINT64>(ToviGetAdapterInterface(h)); }, 0},
        {"ToviGetToviInitFlags", [&](auto h) { return ToviGetToviInitFlags(h, &flags); }, 1},
        {"ToviGetAdapterLocation", [&](auto h) { return ToviGetAdapterLocation(h, &location); }, kAdapterHandleInvalid},
        {"ToviGetVendorInformation", [&](auto h) { return ToviGetVendorInformation(h, &info); }, kAdapterHandleInvalid},
        {"ToviGetCurrentResourceMethod", [](auto h) { return ToviGetCurrentResourceMethod(h, TRUE); }, 0},
        {"ToviGetGenericTxControlPointer",
         [](auto h) { return reinterpret_cast<UINT64>(ToviGetGenericTxControlPointer(h)); }, 0},
        {"ToviGetTxBuffer", [](auto h) { return reinterpret_cast<UINT64>(ToviGetTxBuffer(h, 0)); }, 0},
        {"ToviGetPhyVendor", [&](auto h) { return ToviGetPhyVendor(h, &vendor); }, 1},
        {"ToviGetPhyId", [&](auto h) { return ToviGetPhyId(h, &phyId); }, 1},
        {"ToviHasInterruptOccurred", [](auto h) { return ToviHasInterruptOccurred(h); }, FALSE},
        {"ToviInitializeInterrupts", [](auto h) { return ToviInitializeInterrupts(h); }, 1},
        {"ToviUninitializeInterrupts", [](auto h) { return ToviUninitializeInterrupts(h); }, 1},
    };
    // Null and a real but unlisted structure have to get the same answers. The second case shows
    // that the table decides and not the contents of the memory.
    for (TOVI_ADAPTER_HANDLE handle : {static_cast<TOVI_ADAPTER_HANDLE>(nullptr), TOVI_ADAPTER_HANDLE{&stray}}) {
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(handle), c.answer) << c.operation << (handle == nullptr ? " (null)" : " (unlisted)");
        }
    }
    EXPECT_EQ(flags, 0xA5A5A5A5u);
    EXPECT_EQ(location.Reserved, 0x1122334455667788u);
    EXPECT_EQ(info.Vendor, 7);
    EXPECT_EQ(vendor, 0xBEEF);
    EXPECT_EQ(phyId, 0xCAFEu);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kAdapterHandleInvalid), "Adapter handle is invalid");
}

TEST_F(IdentityTest, NullOutputsOfAGoodHandleAnswerOneAndTheSlotIsNotCalled) {
    // Static because the slot's lambda cannot capture, and set to 0 on a separate line because a
    // static is initialised only once, even if the test is run again.
    static int calls;
    calls = 0;
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    // The comma expression counts the call and then answers 0, so a call that got through would
    // look like a success and show up only in the count.
    adapter.NdiFunctions.ToviFuncGetPhyId = [](TOVI_ADAPTER_HANDLE, UINT32*) -> TOVI_STATUS { return ++calls, 0; };
    EXPECT_EQ(ToviGetToviInitFlags(&adapter, nullptr), 1u);
    EXPECT_EQ(ToviGetAdapterLocation(&adapter, nullptr), 1u);
    EXPECT_EQ(ToviGetVendorInformation(&adapter, nullptr), 1u);
    EXPECT_EQ(ToviGetPhyVendor(&adapter, nullptr), 1u);
    EXPECT_EQ(ToviGetPhyId(&adapter, nullptr), 1u);
    EXPECT_EQ(calls, 0);
}

// ---- fields ------------------------------------------------------------------------

TEST_F(IdentityTest, AGoodHandleAnswersItsOwnFields) {
    Listed();  // a neighbour in entry 0
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    int block = 0;
    adapter.ToviMacType = 0x30001;
    adapter.AdapterInterface = &block;
    adapter.InitFlags = 0x90000001;
    adapter.DeviceLocation = Slot(3, 0, 1, 2);
    // The Vf members are filled too, so the byte comparison below also covers the part of the
    // location that lies beyond the slot numbers.
    adapter.DeviceLocation.Vf.ParentSlotId = 0xDDCCBBAA;
    adapter.DeviceLocation.Vf.SupportedModule = 3;
    adapter.VendorInfo = {.Vendor = 0x1E7C, .Device = 0x2410, .SubVendor = 0x1234, .SubDevice = 0x5678, .Revision = 9};

    EXPECT_EQ(ToviGetMacType(&adapter), 0x30001u);
    EXPECT_EQ(ToviGetAdapterInterface(&adapter), &block);
    UINT32 flags = 0;
    EXPECT_EQ(ToviGetToviInitFlags(&adapter, &flags), 0u);
    EXPECT_EQ(flags, 0x90000001u);
    TOVI_DEVICE_LOCATION location{};
    EXPECT_EQ(ToviGetAdapterLocation(&adapter, &location), 0u);
    EXPECT_EQ(std::memcmp(&location, &adapter.DeviceLocation, sizeof location), 0);
    TOVI_ADAPTER_VENDOR_INFO info{};
    EXPECT_EQ(ToviGetVendorInformation(&adapter, &info), 0u);
    EXPECT_EQ(info.Vendor, 0x1E7C);
    EXPECT_EQ(info.Device, 0x2410);
    EXPECT_EQ(info.SubVendor, 0x1234);
    EXPECT_EQ(info.SubDevice, 0x5678);
    EXPECT_EQ(info.Revision, 9);
    EXPECT_EQ(ToviGetGenericTxControlPointer(&adapter), &adapter.TxControl);
}

// The two sides hold different methods, so the answer shows which one was read. A 2 counts as true
// in C but is not TRUE, and gets the receive side.
TEST_F(IdentityTest, OnlyOneAsksForTheTransmitResourceMethod) {
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    adapter.TxResourceMethod = TOVI_RESOURCE_METHOD_HEAD_TAIL;
    adapter.RxResourceMethod = TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK;
    EXPECT_EQ(ToviGetCurrentResourceMethod(&adapter, TRUE), TOVI_RESOURCE_METHOD_HEAD_TAIL);
    EXPECT_EQ(ToviGetCurrentResourceMethod(&adapter, FALSE), TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK);
    EXPECT_EQ(ToviGetCurrentResourceMethod(&adapter, 2), TOVI_RESOURCE_METHOD_HEAD_WRITE_BACK);
}

TEST_F(IdentityTest, TransmitBuffersAreAnsweredBelowTheCountOfAPoolThatHasThem) {
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    TOVI_TX_BUFFER buffers[3] = {};
    adapter.TxControl = {.Buffers = buffers, .Count = 3};
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 0), &buffers[0]);
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 2), &buffers[2]);
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 3), nullptr);
    // Read as signed, this index would be -1 and lie below the count; the comparison has to be
    // unsigned to refuse it.
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 0xFFFFFFFF), nullptr);
    adapter.TxControl.Count = 0;
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 0), nullptr);
    adapter.TxControl = {.Buffers = nullptr, .Count = 3};  // no pool, whatever the count says
    EXPECT_EQ(ToviGetTxBuffer(&adapter, 0), nullptr);
}

TEST_F(IdentityTest, TheCallersContextAndTheFifoChoiceAreKeptAndANullHandleIsIgnored) {
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    int context = 0;
    // The adapter is zero-filled, so a context that was not set reads as null, the same answer a
    // null handle gets.
    EXPECT_EQ(ToviGetAdapterAppContext(&adapter), nullptr);
    ToviSetAdapterAppContext(&adapter, &context);
    EXPECT_EQ(adapter.AppContext, &context);
    EXPECT_EQ(ToviGetAdapterAppContext(&adapter), &context);
    ToviSetSkipFifoPartitionOnReset(&adapter, TRUE);
    EXPECT_EQ(adapter.SkipFifoPartitionReset, TRUE);
    ToviSetSkipFifoPartitionOnReset(&adapter, FALSE);
    EXPECT_EQ(adapter.SkipFifoPartitionReset, FALSE);

    ToviSetAdapterAppContext(nullptr, &context);
    ToviSetSkipFifoPartitionOnReset(nullptr, TRUE);
    EXPECT_EQ(ToviGetAdapterAppContext(nullptr), nullptr);
}

// ---- the PHY identifier ---------------------------------------------------------------

// What the PHY-identifier slot does: its answer and what it leaves in *PhyId.
struct PhySlot {
    // Static members, because the slot takes a plain function. They keep their values between
    // uses, so the test sets status and id before it relies on them.
    static inline TOVI_STATUS status = 0;
    static inline UINT32 id = 0;
    static inline TOVI_ADAPTER_HANDLE seen = nullptr;
    static TOVI_STATUS Call(TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId) {
        seen = Handle;
        *PhyId = id;
        return status;
    }
};

TEST_F(IdentityTest, ThePhyVendorIsTheIdentifiersUpperHalfAndZeroWhenItCannotBeRead) {
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    // The marks tell left alone from set to 0: with the empty slot phyId keeps 0xCAFE, while
    // vendor is overwritten with 0.
    UINT32 phyId = 0xCAFE;
    UINT16 vendor = 0xBEEF;

    // An empty slot: "Not Implemented" for the identifier, vendor 0 with success.
    EXPECT_EQ(ToviGetPhyId(&adapter, &phyId), kNotImplemented);
    EXPECT_EQ(phyId, 0xCAFEu);
    EXPECT_STREQ(ToviGetStatusCodeDescription(kNotImplemented), "Not Implemented");
    EXPECT_EQ(ToviGetPhyVendor(&adapter, &vendor), 0u);
    EXPECT_EQ(vendor, 0);

    adapter.NdiFunctions.ToviFuncGetPhyId = PhySlot::Call;
    PhySlot::status = 0;
    PhySlot::id = 0x01410CC2;
    EXPECT_EQ(ToviGetPhyId(&adapter, &phyId), 0u);
    EXPECT_EQ(PhySlot::seen, &adapter);
    EXPECT_EQ(phyId, 0x01410CC2u);
    EXPECT_EQ(ToviGetPhyVendor(&adapter, &vendor), 0u);
    EXPECT_EQ(vendor, 0x0141);

    // A failing slot that still wrote something: the identifier is its, the vendor 0.
    PhySlot::status = kAdapterResetFailed;
    // The upper half is 0xDEAD, so a vendor of 0 proves that the value was thrown away because of
    // the failing status and not because it was empty.
    PhySlot::id = 0xDEAD0000;
    EXPECT_EQ(ToviGetPhyId(&adapter, &phyId), kAdapterResetFailed);
    // Vendor held 0x0141 from the call before; the mark shows that the 0 below is written by this
    // one.
    vendor = 0xBEEF;
    EXPECT_EQ(ToviGetPhyVendor(&adapter, &vendor), 0u);
    EXPECT_EQ(vendor, 0);
}

// ---- device helpers -------------------------------------------------------------------

TEST(DeviceHelpers, OverridesReplaceOnlyTheFieldsThatAreNotKept) {
    _PCI_DEVICE original{};
    original.VendorId = 0x1E7C;
    original.DeviceId = 0x2410;
    // The command register and the interrupt line have no counterpart in the override. They are
    // not zero here so that the comparison of the whole structure would show any change to them.
    original.CommandRegister = 0x0406;
    original.RevisionId = 3;
    original.SubsystemVendorId = 0x1E7C;
    original.SubsystemId = 0x0001;
    original.InterruptLine = 11;

    _PCI_DEVICE config = original;
    TOVI_ADAPTER_VENDOR_INFO onlyDevice{
        .Vendor = 0xFFFF, .Device = 0x1234, .SubVendor = 0xFFFF, .SubDevice = 0xFFFF, .Revision = 0xFF};
    EXPECT_EQ(ToviModifyPciDeviceStructure(&config, &onlyDevice), 0u);
    // The expected result is the original with one field changed, so the comparison checks the new
    // value and all the kept ones at once.
    _PCI_DEVICE expected = original;
    expected.DeviceId = 0x1234;
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);

    config = original;
    TOVI_ADAPTER_VENDOR_INFO every{
        .Vendor = 0x1111, .Device = 0x2222, .SubVendor = 0x3333, .SubDevice = 0x4444, .Revision = 0x55};
    EXPECT_EQ(ToviModifyPciDeviceStructure(&config, &every), 0u);
    expected = original;
    expected.VendorId = 0x1111;
    expected.DeviceId = 0x2222;
    expected.SubsystemVendorId = 0x3333;
    expected.SubsystemId = 0x4444;
    expected.RevisionId = 0x55;
    EXPECT_EQ(std::memcmp(&config, &expected, sizeof config), 0);

    EXPECT_EQ(ToviModifyPciDeviceStructure(nullptr, &every), 1u);
    EXPECT_EQ(ToviModifyPciDeviceStructure(&config, nullptr), 1u);
}

TEST(DeviceHelpers, EmbeddedDevicesAreTheListedIdentifiers) {
    _PCI_DEVICE config{};
    for (const UINT16 id : product_ids::ADAPTER_EMBEDDED_DEVICE_IDS) {
        config.DeviceId = id;
        EXPECT_TRUE(ToviIsEmbeddedDevice(&config)) << std::hex << id;
    }
    // Identifiers outside the list, including both ends of the 16-bit range, must be refused;
    // 0x2410 is the device the other tests install.
    for (const UINT16 id : {0x0000, 0x2400, 0x2406, 0x2410, 0xFFFF}) {
        config.DeviceId = id;
        EXPECT_FALSE(ToviIsEmbeddedDevice(&config)) << std::hex << id;
    }
    // The vendor does not decide.
    config.DeviceId = product_ids::ADAPTER_EMBEDDED_DEVICE_IDS[0];
    config.VendorId = 0xFFFF;
    EXPECT_TRUE(ToviIsEmbeddedDevice(&config));
    EXPECT_FALSE(ToviIsEmbeddedDevice(nullptr));
    // Pins the length of the list, so adding or removing an embedded device means changing this
    // number too.
    EXPECT_EQ(product_ids::ADAPTER_EMBEDDED_DEVICE_IDS.size(), 5u);
}

TEST(DeviceHelpers, TheEmptyStubsAnswerNothingDone) {
    EXPECT_EQ(ToviIsAsfDevice(), FALSE);
    EXPECT_EQ(ToviGetMultipleReceiveQueueConfig(), 0u);
    EXPECT_EQ(ToviConfigureMultipleReceiveQueues(), 0u);
}

TEST_F(IdentityTest, DriverlessModeIsTheLibrarysOwnFlag) {
    Global_DriverlessMode = TRUE;
    EXPECT_EQ(ToviIsDriverlessMode(), TRUE);
    Global_DriverlessMode = FALSE;
    EXPECT_EQ(ToviIsDriverlessMode(), FALSE);
}

// ---- the command register ---------------------------------------------------------------

class CommandRegisterTest : public IdentityTest {
protected:
    // Tracing is turned on last, which also clears the log, so only lines from the test body are
    // compared.
    void SetUp() override {
        IdentityTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ConnectDriver());
        function_ = sim::InstallPciFunction(m_, Address(3, 0), tovi_test::kMakerVendorId, 0x2410);
        Trace(TOVI_DEBUG_PCI_SCAN | TOVI_DEBUG_INIT);
    }

    // The writes to configuration space: {offset, bytes}.
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> ConfigWrites() const {
        // For a configuration write the simulator's event holds the offset in its value and the
        // bytes in its data. Comparing both shows that two bytes were written and not the whole
        // dword.
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
        for (const sim::Event& event : m_.GetRecord().OfKind("pci_config_write")) {
            writes.emplace_back(event.value, event.data);
        }
        return writes;
    }

    std::shared_ptr<sim::PciFunction> function_;
};

TEST_F(CommandRegisterTest, MemorySpaceAndBusMasterAreSetAndIoSpaceOnRequest) {
    using Writes = std::vector<std::pair<int64_t, std::vector<uint8_t>>>;
    struct Case {
        UINT16 command;
        BOOLEAN enableIo;
        Writes writes;
        std::vector<std::string> log;
    };
    // Dword 1 lies at byte offset 4, and the bytes come low one first, so 0x0507 is written as 07
    // 05. A command with the three low bits set, such as 0x0407, needs no write and no log line.
    // The last case passes 2 for I/O space, which is not TRUE, so 0x0002 becomes 0x0006 and not
    // 0x0007.
    const Case cases[] = {
        {0x0006, FALSE, {}, {}},
        {0x0006, TRUE, {{4, {0x07, 0x00}}}, {"Updating PCI command register to 0007."}},
        {0x0000, FALSE, {{4, {0x06, 0x00}}}, {"Updating PCI command register to 0006."}},
        {0x0407, TRUE, {}, {}},
        // The other bits are kept, the status register beside it untouched.
        {0x0501, FALSE, {{4, {0x07, 0x05}}}, {"Updating PCI command register to 0507."}},
        {0x0002, 2, {{4, {0x06, 0x00}}}, {"Updating PCI command register to 0006."}},
    };
    for (const Case& c : cases) {
        // The upper half is the status register, set to 0x0010 so that the check at the end of the
        // loop can see whether it changed.
        function_->SetDword(4, 0x00100000u | c.command);
        m_.GetRecord().Clear();
        log_.Content().clear();
        TOVI_DEVICE_LOCATION location = Slot(3, 0);
        EXPECT_EQ(ToviSetUpCommandRegister(&location, c.enableIo), 0u) << c.command;
        EXPECT_EQ(ConfigWrites(), c.writes) << std::hex << c.command << " io " << int{c.enableIo};
        EXPECT_EQ(Logged(), c.log) << std::hex << c.command;
        EXPECT_EQ(function_->Dword(4) >> 16, 0x0010u);
    }
    EXPECT_EQ(ToviSetUpCommandRegister(nullptr, TRUE), 1u);
}

// The register lacks the I/O bit that is asked for, so a good read would lead to a write. With the
// read refused the value in hand is all ones, nothing seems missing, and neither a write nor a log
// line follows.
TEST_F(CommandRegisterTest, ARegisterTheDriverCannotReadIsNotRewritten) {
    function_->SetDword(4, 0x00100406);
    driver_->AnswerStatus(TOVI_IOCTL_PCI, 4, tovi_test::kInvalidPciSlot);  // configuration reads only
    TOVI_DEVICE_LOCATION location = Slot(3, 0);
    EXPECT_EQ(ToviSetUpCommandRegister(&location, TRUE), 0u);
    EXPECT_EQ(m_.GetRecord().Count("pci_config_write"), 0u);
    EXPECT_EQ(function_->Dword(4), 0x00100406u);
    EXPECT_TRUE(Logged().empty());
}

TEST_F(IdentityTest, DriverlessTheCommandRegisterWriteReachesNothingAndStillAnswersZero) {
    Global_DriverlessMode = TRUE;
    auto function = sim::InstallPciFunction(m_, Address(3, 0), tovi_test::kMakerVendorId, 0x2410);
    // Command 0 lacks every wanted bit, so a write that did reach the device would be seen here.
    function->SetDword(4, 0x00100000);
    TOVI_DEVICE_LOCATION location = Slot(3, 0);
    EXPECT_EQ(ToviSetUpCommandRegister(&location, TRUE), 0u);
    EXPECT_EQ(m_.GetRecord().Count("pci_config_write"), 0u);
    EXPECT_EQ(function->Dword(4), 0x00100000u);
}

// ---- device memory and interrupts ------------------------------------------------------------

// An adapter whose operating-system part the Linux side opened on a device
// the driver knows, as the adapter's initialisation leaves it.
class DeviceContextTest : public IdentityTest {
protected:
    // The device is described first because _ToviInitializeAdapterOs takes that description, and
    // the operating-system part is read only after both initialisation steps have succeeded.
    // Tracing comes last so that the set-up's own lines are dropped.
    void SetUp() override {
        IdentityTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ConnectDriver());
        sim::InstallPciFunction(m_, Address(3, 0), tovi_test::kMakerVendorId, 0x2410);
        _TOVI_DEVICE device{};
        ASSERT_EQ(ToviGetDeviceInformation(Slot(3, 0), &device), 0u);
        adapter_ = &Listed();
        adapter_->DeviceLocation = Slot(3, 0);
        ASSERT_EQ(_ToviInitializeAdapterOs(Slot(3, 0), &device, adapter_, 0), 0u);
        ASSERT_EQ(_ToviPostInitializeAdapterOs(adapter_), 0u);
        ASSERT_NE(adapter_->OsDeviceDetails, nullptr);
        context_ = static_cast<TOVI_DEVICE_CONTEXT*>(adapter_->OsDeviceDetails);
        Trace(TOVI_DEBUG_DMA);
    }
    void TearDown() override {
        // The adapter is released while the driver's descriptor is still open. The count of 0 then
        // shows that the test gave back its own blocks and that the adapter's went with it, and
        // only after that does the base class close the driver.
        _ToviReleaseAdapterOs(adapter_);
        EXPECT_EQ(driver_->LiveBlocks(), 0u);
        IdentityTest::TearDown();
    }

    TOVI_ADAPTER_STRUCTURE* adapter_ = nullptr;
    TOVI_DEVICE_CONTEXT* context_ = nullptr;
};

// Builds the expected text with the same format as the library, so a change there has to be made
// here as well. On Linux %p brings its own 0x, so the address shows 0x twice.
std::string PhysicalLine(UINT64 physical, const void* address, UINT32 bytes, UINT32 alignment) {
    char line[160];
    std::snprintf(line, sizeof line, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d",
                  static_cast<unsigned>(physical >> 32), static_cast<unsigned>(physical), address,
                  static_cast<int>(bytes), static_cast<int>(alignment));
    return line;
}

std::string FreeLine(const char* file, int line, const void* address) {
    char text[400];
    std::snprintf(text, sizeof text, "File %s, Line %d, Freeing virtual address %p", file, line, address);
    return text;
}

TEST_F(DeviceContextTest, DeviceMemoryComesFromTheDriverForTheAdaptersDeviceAndIsTraced) {
    UINT64 physical = 0;
    // The allocation call records the source line it stands on. This constant has to stay directly
    // above the call, or the number in the expected text is wrong.
    const int line = __LINE__ + 1;
    void* block = ToviAllocateDeviceDmaMemory(adapter_, 0x1000, 4096, &physical);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(physical, sim::ToviDriver::kFirstBlockAddress);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    EXPECT_EQ(driver_->LiveBlocks(), 2u);  // with the kernel-mode context

    // Without a place for the physical address the block still comes.
    void* second = ToviAllocateDeviceDmaMemory(adapter_, 0x10, 8, nullptr);
    ASSERT_NE(second, nullptr);

    const int freeLine = __LINE__ + 1;
    ToviFreeDeviceDmaMemory(adapter_, block);
    ToviFreeDeviceDmaMemory(adapter_, second);
    EXPECT_EQ(driver_->LiveBlocks(), 1u);
    // A null address and a null handle are both ignored without a log line. The block passed in
    // the second call has already been freed, so it must not get as far as the driver.
    ToviFreeDeviceDmaMemory(adapter_, nullptr);
    ToviFreeDeviceDmaMemory(nullptr, block);

    const std::vector<std::string> messages = Logged();
    // Two lines for each allocation, the place and the addresses, and one for each of the two real
    // frees.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "Device DMA memory allocation called from file " + std::string(__FILE__) + " line " +
                               std::to_string(line));
    EXPECT_EQ(messages[1], PhysicalLine(physical, block, 0x1000, 4096));
    // rfind with position 0 tests only the start of the text, as the line number and the address
    // of the second block are not fixed here.
    EXPECT_EQ(messages[2].rfind("Device DMA memory allocation called from file ", 0), 0u);
    EXPECT_EQ(messages[3].rfind("Physical: 0x", 0), 0u);
    EXPECT_EQ(messages[4], FreeLine(__FILE__, freeLine, block));
    EXPECT_EQ(messages[5], FreeLine(__FILE__, freeLine + 1, second));
}

TEST_F(DeviceContextTest, AFailedAllocationAnswersNullAndSaysSo) {
    driver_->FailAllocations(true);
    UINT64 physical = 0x77;
    EXPECT_EQ(ToviAllocateDeviceDmaMemory(adapter_, 0x1000, 4096, &physical), nullptr);
    // A failed allocation leaves the caller's physical address as it was, so only the null pointer
    // tells of the failure.
    EXPECT_EQ(physical, 0x77u);
    const std::vector<std::string> messages = Logged();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Allocation failed");
}

TEST_F(IdentityTest, TheCalledFromLineIsWrittenOncePerSourceLine) {
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();  // no operating-system part: every allocation fails
    Trace(TOVI_DEBUG_DMA);
    const int loopLine = __LINE__ + 1;
    // Loop and call share one source line, so the three calls give one line for the place and
    // three for the failures.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ToviAllocateDeviceDmaMemory(&adapter, 64, 8, nullptr), nullptr);
    const int otherLine = __LINE__ + 1;
    EXPECT_EQ(ToviAllocateDeviceDmaMemory(&adapter, 64, 8, nullptr), nullptr);
    EXPECT_EQ(ToviAllocateDeviceDmaMemory(&adapter, 64, 8, nullptr), nullptr);  // a third line
    // The global holds the line of the last traced call, here the one right after otherLine.
    EXPECT_EQ(Global_DeviceDmaTraceLine, static_cast<UINT32>(otherLine + 1));

    const std::string from = "Device DMA memory allocation called from file " + std::string(__FILE__) + " line ";
    const std::vector<std::string> expected = {
        from + std::to_string(loopLine),
        "Allocation failed",
        "Allocation failed",
        "Allocation failed",
        from + std::to_string(otherLine),
        "Allocation failed",
        from + std::to_string(otherLine + 1),
        "Allocation failed",
    };
    EXPECT_EQ(Logged(), expected);

    // A null handle is not traced and leaves the remembered line.
    log_.Content().clear();
    EXPECT_EQ(ToviAllocateDeviceDmaMemory(nullptr, 64, 8, nullptr), nullptr);
    EXPECT_TRUE(Logged().empty());
    // The null handle is turned away before the trace, so the next allocation is still compared
    // with the line remembered earlier.
    EXPECT_EQ(Global_DeviceDmaTraceLine, static_cast<UINT32>(otherLine + 1));
}

// The driver knows the adapter by its kernel-mode context, so the test uses that value to look
// into the driver and to raise the interrupt. Enabling alone reports nothing; only the raised
// interrupt turns the answer to TRUE.
TEST_F(DeviceContextTest, InterruptsAreTheDriversForTheAdaptersKernelModeContext) {
    const auto context = reinterpret_cast<uint64_t>(context_->KernelModeContext);
    ASSERT_NE(context, 0u);
    EXPECT_FALSE(ToviHasInterruptOccurred(adapter_));
    EXPECT_EQ(ToviInitializeInterrupts(adapter_), 0u);
    EXPECT_TRUE(driver_->InterruptsEnabled(context));
    EXPECT_FALSE(ToviHasInterruptOccurred(adapter_));
    ASSERT_TRUE(driver_->RaiseInterrupt(context));
    EXPECT_TRUE(ToviHasInterruptOccurred(adapter_));
    EXPECT_EQ(ToviUninitializeInterrupts(adapter_), 0u);
    EXPECT_FALSE(driver_->InterruptsEnabled(context));
}

// The driver is connected, so the refusal comes from the missing operating-system part and not
// from a missing driver. The request count of 0 shows that the calls stop before the driver is
// asked.
TEST_F(IdentityTest, AnAdapterWithoutAnOperatingSystemPartHasNoInterrupts) {
    ASSERT_NO_FATAL_FAILURE(ConnectDriver());
    TOVI_ADAPTER_STRUCTURE& adapter = Listed();
    EXPECT_EQ(ToviInitializeInterrupts(&adapter), 1u);
    EXPECT_EQ(ToviUninitializeInterrupts(&adapter), 1u);
    EXPECT_FALSE(ToviHasInterruptOccurred(&adapter));
    EXPECT_EQ(m_.GetRecord().Count("tovi_request"), 0u);
}

}  // namespace
