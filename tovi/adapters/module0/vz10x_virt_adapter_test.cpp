// The adapter of a VZ122 virtual function, opened through the library from a VF location with the device record
// the module's discovery makes for it. The parent is a simulated "gbe" at 0000:03:00.0 that has enabled four VFs
// (extended configuration dword 92); VF n sits at the routing id offset 128 and stride 2 give (0000:03:10.0,
// 03:10.2, ...), a "gbe" model whose register window starts at 0xF0100000 + 0x20000 n, with its MSI-X window at
// 0xF0200000 + 0x8000 n and a VF mailbox naming the parent.
#include "tovi/adapters/module0/vz10x_virt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/os_i.h"

namespace {

using vz10x_test::RegisterAccess;
using json = sim::description::json;

// The windows don't overlap. The parent's 128 KB end at 0xF0020000, the register BARs of VFs 0 to
// 3 run from 0xF0100000 to 0xF0180000, and the MSI-X windows begin above them. A test can
// therefore tell from a physical address alone whose window was mapped.
constexpr UINT64 kParentBar = 0xF0000000;
constexpr UINT64 kVfRegisters = 0xF0100000;
constexpr UINT64 kVfMsix = 0xF0200000;
// Length of both windows the adapter maps for a VF. The expected mappings use it together with the
// address, and 0x4000 is also the first offset the register tests expect to be refused.
constexpr UINT32 kWindow = 0x4000;
// The "gbe" model answers a BAR of 128 KB; the VF maps its first 16 KB.
constexpr UINT32 kVfBarSize = 0x20000;
// Written into the parent's configuration space and matched by the four entries of its mailbox
// script. The fixture's constructor installs models for VFs 0 to 2 only; the mail tests add VF 3
// with a script of their own.
constexpr UINT32 kEnabledVfs = 4;
// Several tests compare the whole list of traces of one kind, or its first or last line, so the
// mask must include each kind they read.
constexpr UINT32 kTraces = TOVI_DEBUG_INIT | TOVI_DEBUG_RELEASE | TOVI_DEBUG_ADAPTER_START | TOVI_DEBUG_REGISTER_READ |
                           TOVI_DEBUG_REGISTER_WRITE | TOVI_DEBUG_OFFLOAD;

// The statuses are spelled out as numbers, so a test here fails if the value a caller receives
// changes, even when the library's name for it stays the same.
constexpr TOVI_STATUS kInvalidSlot = 0xC86A4002;
constexpr TOVI_STATUS kInitFailed = 0xC86A2002;
constexpr TOVI_STATUS kAllocationFailed = 0xC86A2013;
constexpr TOVI_STATUS kInvalidRegister = 0xC86A2006;
constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kModuleDoesNotSupport = 0xC86A201F;

// The driver's requests that map and unmap physical memory.
constexpr const char* kMapRequest = "0x801/25";
constexpr const char* kUnmapRequest = "0x801/26";

// One map or unmap request. Equality takes both address and length, so a window unmapped with a
// different length than it was mapped with still counts as mapped.
struct Mapping {
    UINT64 physical;
    UINT32 length;
    bool operator==(const Mapping&) const = default;
};
// Lets a failed expectation print the mapping as, for example, 0xf0100000+0x4000. The stream is
// set back to decimal at the end because the caller goes on using it.
std::ostream& operator<<(std::ostream& out, const Mapping& mapping) {
    return out << "0x" << std::hex << mapping.physical << "+0x" << mapping.length << std::dec;
}

// Fixture with a simulated parent and VFs 0 to 2. VF 0 is opened into the inherited h_ and other
// VFs into others_; the destructor releases both. Each VF has its own register model, so a test
// can check which function an access reached: the parent's through pf_ or VF n's through vfs_[n].
class VirtAdapterTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // The link question is reset first because its state belongs to the process, so an earlier
    // test would otherwise change the answer. What the library prints while initialising is
    // captured and dropped. Forget comes last, so nothing from this setup shows up in the traces
    // and records a test examines.
    VirtAdapterTest() {
        vz10x_virt_testing::ResetLinkQuestion();
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
        InstallParent(KEVRA_DEV_ID_VZ122_0);
        for (UINT32 n = 0; n < 3; ++n) InstallVf(n);
        ToviEnableDebugPrint(kTraces);
        Forget();
    }
    // Allocation failures are switched off before anything else, because a test that stopped early
    // may have left them on and the releases below should run normally. Entries of others_ are
    // null where the open failed and are skipped.
    ~VirtAdapterTest() override {
        os_i_testing::FailHeapAllocationsAfter(-1);
        Close();
        for (auto& [n, handle] : others_) {
            if (handle != nullptr) {
                EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
            }
        }
    }

    // Also called by the failed-open test before each of its cases, to put a parent with the
    // wanted device id at the same address. pf_ then refers to the newest model, so a reference
    // kept from before the call would watch the old one.
    void InstallParent(UINT16 deviceId) {
        parent_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, deviceId,
                                          sim::PciFunction::kExtendedConfigSize);
        parent_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kParentBar, .size = 0x20000});
        parent_->SetWord(sim::kPciCommandOffset, 0x0007);
        // Byte offset 0x170 is dword 92, since 92 * 4 = 368 = 0x170. The VF tests depend on this
        // count: a location past the fourth VF is refused.
        parent_->SetDword(0x170, kEnabledVfs);
        pf_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(
            *parent_, 0, "gbe", json::parse(R"({"mailbox": {"side": "pf", "vfs": [{}, {}, {}, {}]}})")));
        ASSERT_NE(pf_, nullptr);
    }
    // VF n with the scripted parent `pf` of its mailbox.
    void InstallVf(UINT32 n, const json& pf = json::object()) {
        // The low three bits are the PCI function and the rest the device. For n = 3 the routing
        // id is 134, so the device is 134 >> 3 = 16 (0x10), the function 134 & 7 = 6, and the VF
        // sits at 0000:03:10.6.
        const unsigned routing = 128 + 2 * n;
        auto function = sim::InstallPciFunction(machine_, tovi_test::Address(3, routing >> 3, routing & 7),
                                                tovi_test::kMakerVendorId, VZ10X_VZ122_VF_DEVICE_ID);
        function->SetBar(
            0, {.kind = sim::PciBarKind::kMemory32, .address = kVfRegisters + kVfBarSize * n, .size = kVfBarSize});
        // The MSI-X window is BAR 3 of the function, yet Record lists it as IoResource[1], as
        // resources are numbered without gaps there. Windows lie two lengths apart: VF 1's starts
        // at 0xF0208000.
        function->SetBar(3,
                         {.kind = sim::PciBarKind::kMemory32, .address = kVfMsix + 2 * kWindow * n, .size = kWindow});
        function->SetWord(sim::kPciCommandOffset, 0x0006);
        // msix_bar has to name the BAR set just above, and pf_function the address InstallParent
        // uses; otherwise the model's MSI-X store and mailbox would not belong to the functions
        // the tests look at.
        json options = {
            {"msix_bar", 3},
            {"mailbox", {{"side", "vf"}, {"vf", n}, {"pf_function", "0000:03:00.0"}, {"reset_done_us", 100}}}};
        if (!pf.empty()) options["mailbox"]["pf"] = pf;
        vfs_[n] = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function, 0, "gbe", options));
        ASSERT_NE(vfs_[n], nullptr);
        // gbe_ is inherited, so what the base class does with it applies to VF 0, the VF that Open
        // uses.
        if (n == 0) gbe_ = vfs_[n];
    }

    // A VF location as the library makes them: bus 3, the 7-bit device field, the parent's slot.
    static _TOVI_DEVICE_LOCATION Location(UINT32 deviceField) {
        // The slot id packs the bus into the low byte and the device field above it. VF n has the
        // field 16 + 2n, so VF 0 gives 0x1003 and VF 1 gives 0x1203. Tests pass other fields to
        // name VFs that are not there.
        _TOVI_DEVICE_LOCATION location{};
        location.Vf.SlotId = 3 | deviceField << 8;
        location.Vf.ReservedForSignature = TOVI_DEVICE_SIGNATURE;
        const _TOVI_DEVICE_LOCATION parent = tovi_test::Slot(3, 0);
        // The first four bytes of the parent's own location serve as its slot id. They are copied
        // bytewise because the two sides view the location through different members.
        std::memcpy(&location.Vf.ParentSlotId, &parent, sizeof(UINT32));
        location.Vf.SupportedModule = TOVI_VF_MODULE_GIGABIT;
        location.Vf.IsVirtualDevice = 1;
        return location;
    }
    // The device record of VF n.
    static _TOVI_DEVICE Record(UINT32 n) {
        // Resource order matters: entry 0 is the register window and entry 1 the MSI-X window, and
        // ResourceCount must cover both. The tests of failing opens start from this record and
        // spoil one field at a time.
        _TOVI_DEVICE device{};
        device.Signature = TOVI_DEVICE_SIGNATURE;
        device.VendorId = tovi_test::kMakerVendorId;
        device.DeviceId = VZ10X_VZ122_VF_DEVICE_ID;
        device.RevisionId = 1;
        device.Class = 2;
        device.ResourceCount = 2;
        device.IoResource[0] = {.Type = TOVI_IO_TYPE_MEM, .MemoryAddress = kVfRegisters + kVfBarSize * n};
        device.IoResource[1] = {.Type = TOVI_IO_TYPE_MEM, .MemoryAddress = kVfMsix + 2 * kWindow * n};
        device.DeviceLocation = Location(16 + 2 * n);
        return device;
    }

    // The record is taken by value, so the library gets the address of a copy and the caller's
    // record stays as it was. On failure the handle is forced to null, which keeps the fixture's
    // cleanup from releasing an adapter that never opened.
    TOVI_STATUS OpenWith(_TOVI_DEVICE device, UINT32 initFlags, TOVI_ADAPTER_HANDLE* handle) {
        const TOVI_STATUS status = ToviInitializeAdapter(device.DeviceLocation, &device, handle, initFlags);
        if (status != TOVI_SUCCESS) *handle = nullptr;
        return status;
    }
    // VF 0 into h_.
    TOVI_STATUS Open(UINT32 initFlags = 0) { return OpenWith(Record(0), initFlags, &h_); }
    // Another VF, released by the fixture.
    TOVI_ADAPTER_HANDLE OpenVf(UINT32 n, UINT32 initFlags = 0) {
        // The map entry exists before the open and owns the handle afterwards. A test that
        // releases such a VF itself must also erase its entry, or the destructor would release it
        // a second time.
        EXPECT_EQ(OpenWith(Record(n), initFlags, &others_[n]), TOVI_SUCCESS);
        return others_[n];
    }

    // A handle is the address of the adapter's structure, so the tests can read and change the
    // library's own state. The reference is valid only until the adapter is released.
    static TOVI_ADAPTER_STRUCTURE& AdapterOf(TOVI_ADAPTER_HANDLE handle) {
        return *static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    }
    static TOVI_KEVRA_INTERFACE& InterfaceOf(TOVI_ADAPTER_HANDLE handle) { return *ToviVz10xInterface(handle); }

    // Gives one element per log entry and drops the entry's repeat count. The model folds repeated
    // reads of a register into one entry, so a test that needs the number of reads has to add up
    // the counts of Log() itself.
    static std::vector<RegisterAccess> LogOf(const sim::gbe::Controller& controller) {
        std::vector<RegisterAccess> accesses;
        for (const sim::gbe::Access& access : controller.Log()) {
            accesses.push_back({access.write, access.path, access.offset, access.value});
        }
        return accesses;
    }
    // With the reads left out, a test can state the exact order of writes without fixing what the
    // adapter reads before each of them.
    static std::vector<RegisterAccess> WritesOf(const sim::gbe::Controller& controller) {
        std::vector<RegisterAccess> writes = LogOf(controller);
        std::erase_if(writes, [](const RegisterAccess& access) { return !access.write; });
        return writes;
    }
    static std::vector<RegisterAccess> AccessesOf(const sim::gbe::Controller& controller, uint64_t offset) {
        std::vector<RegisterAccess> found = LogOf(controller);
        std::erase_if(found, [offset](const RegisterAccess& access) { return access.offset != offset; });
        return found;
    }
    // W and R build expected accesses through the memory path. The value in R is what the read
    // returned, not something the adapter supplied.
    static RegisterAccess W(uint64_t offset, uint64_t value) { return {true, sim::gbe::Path::kMemory, offset, value}; }
    static RegisterAccess R(uint64_t offset, uint64_t value) { return {false, sim::gbe::Path::kMemory, offset, value}; }

    // Takes the requests with the given subject, in the order made. The physical address is the
    // 64-bit little-endian value at byte 32 of the request block and the length the 32-bit value
    // at byte 40. A block too short for a field yields 0 for it.
    std::vector<Mapping> Requests(const std::string& subject) const {
        std::vector<Mapping> mappings;
        for (const sim::Event& event : machine_.GetRecord().OfKind("tovi_request")) {
            if (event.subject != subject) continue;
            const std::span<const uint8_t> block(event.data);
            mappings.push_back({le::Read64(block, 32).value_or(0), le::Read32Or(block, 40, 0)});
        }
        return mappings;
    }
    // Mapped since the record was last cleared and not unmapped.
    std::vector<Mapping> StillMapped() const {
        // Each unmap takes away one equal mapping, so a window mapped twice needs two unmaps
        // before it disappears from the result. An unmap without a partner, such as one for a
        // window mapped before the record was cleared, is ignored.
        std::vector<Mapping> left = Requests(kMapRequest);
        for (const Mapping& unmap : Requests(kUnmapRequest)) {
            if (auto at = std::ranges::find(left, unmap); at != left.end()) left.erase(at);
        }
        return left;
    }
    // Looks at the library's global list rather than at handles, so it also notices a parent that
    // a VF's initialisation opened and did not release.
    static bool NoAdapterListed() {
        return std::ranges::all_of(Global_ToviAdapters, [](const auto* entry) { return entry == nullptr; });
    }
    // The VF mailbox's messages to the parent, their words.
    std::vector<std::vector<UINT32>> MessagesToParent() const {
        // Messages the parent sends are skipped. Each sent message becomes its 32-bit words, read
        // little-endian, and the first word carries the message type the tests look for. The
        // sender is not checked, so messages of different VFs appear in one list.
        std::vector<std::vector<UINT32>> messages;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_mailbox_message")) {
            if (event.arguments.empty() || event.arguments[0] != "vf_to_pf") continue;
            std::vector<UINT32> words;
            for (size_t at = 0; at + 4 <= event.data.size(); at += 4) words.push_back(le::Read32Or(event.data, at));
            messages.push_back(words);
        }
        return messages;
    }
    // Keeps the traces of the given kinds that contain the text, in their order. An empty result
    // means that no such trace was made.
    std::vector<std::string> TracesWith(UINT32 mask, const std::string& part) {
        std::vector<std::string> found = Traces(mask);
        std::erase_if(found, [&](const std::string& text) { return text.find(part) == std::string::npos; });
        return found;
    }

    std::shared_ptr<sim::PciFunction> parent_;
    std::shared_ptr<sim::gbe::Controller> pf_;
    // Indexed by VF number. Entry 3 stays null until a test installs VF 3.
    std::array<std::shared_ptr<sim::gbe::Controller>, 4> vfs_;
    // VFs opened with OpenVf, by number. A null value marks an open that failed.
    std::map<UINT32, TOVI_ADAPTER_HANDLE> others_;
};

// ---- initialisation and release -------------------------------------------------------------------------------------

TEST_F(VirtAdapterTest, InitialisationOpensTheParentAndMapsTheVfsTwoWindows) {
    ASSERT_EQ(Open(), TOVI_SUCCESS);
    TOVI_ADAPTER_STRUCTURE& vf = Adapter();
    EXPECT_EQ(vf.ToviMacType, 63u);
    EXPECT_EQ(vf.VirtualAdapter.IsVirtualDevice, TRUE);
    // Initialising the VF opens the parent as an adapter of its own, with its own handle and with
    // InitFlags 0, whatever flags the VF was given.
    const TOVI_ADAPTER_HANDLE parent = vf.VirtualAdapter.PhysHandle;
    ASSERT_TRUE(_ToviIsHandleValid(parent));
    EXPECT_EQ(ToviGetMacType(parent), 62u);
    EXPECT_EQ(AdapterOf(parent).InitFlags, 0u);
    EXPECT_EQ(vf.VirtualAdapter.PhysLocation.Pci.Bus, 3u);
    EXPECT_EQ(vf.VirtualAdapter.PhysLocation.Pci.Device, 0u);

    EXPECT_EQ(vf.HardwarePhysicalAddress, kVfRegisters);
    EXPECT_EQ(vf.MsixPhysicalAddress, kVfMsix);
    // The list also holds what the parent's open mapped, so the test searches for the VF's two
    // windows instead of comparing the whole list.
    const std::vector<Mapping> mapped = StillMapped();
    EXPECT_NE(std::ranges::find(mapped, Mapping{kVfRegisters, kWindow}), mapped.end());
    EXPECT_NE(std::ranges::find(mapped, Mapping{kVfMsix, kWindow}), mapped.end());
    // Both windows reach the VF's model.
    EXPECT_EQ(ToviWriteMacRegister32(h_, 0x2808, 0x1000), TOVI_SUCCESS);
    EXPECT_EQ(vfs_[0]->Registers().Peek(0x2808), 0x1000u);
    // The MSI-X index counts dwords, so index 3 lands at byte 12 of the VF's store.
    EXPECT_EQ(ToviWriteMsixMemory32(h_, 3, 0xA5A5), TOVI_SUCCESS);
    EXPECT_EQ(vfs_[0]->MsixStore().Peek(12), 0xA5A5u);

    const TOVI_KEVRA_INTERFACE& interface = InterfaceOf(h_);
    EXPECT_EQ(interface.NumberOfTxQueues, 2u);
    EXPECT_EQ(interface.NumberOfRxQueues, 2u);
    EXPECT_NE(interface.TxControl, nullptr);
    EXPECT_NE(interface.RxControl, nullptr);
    EXPECT_EQ(interface.Shared.mac.type, kevra_vfadapt);
    EXPECT_EQ(interface.Shared.back, h_);
    EXPECT_EQ(vf.MaxPacketSize, 9216u);
    // Opening leaves the adapter stopped and the hardware uninitialised. Both change only in
    // ToviStartAdapter, and the second only with the right flags.
    EXPECT_EQ(vf.AdapterStopped, TRUE);
    EXPECT_EQ(vf.AdapterInitialized, FALSE);
    EXPECT_EQ(ToviGetMsixMemorySize(h_), 0x4000u);
    EXPECT_EQ(ToviGetAdapterMsiXInterruptMask(h_), 7u);
    EXPECT_EQ(ToviInitializeOffloadCapabilities(h_), TOVI_SUCCESS);
    EXPECT_EQ(vf.OffloadInfo.SupportedOffload, 0x2055u);
}

// The slots of a VF and what fills each; every other slot stays as the core zeroed it.
TEST_F(VirtAdapterTest, TheFunctionTableHoldsTheVfsSlotsAndNoOthers) {
    ASSERT_EQ(Open(), TOVI_SUCCESS);
    using Table = TOVI_NDI_FUNCTION_TABLE;
    // One expected table entry: the byte offset of the member and the routine that must be there.
    // An offset that has no entry in the list is expected to be null.
    struct Slot {
        size_t offset;
        const void* routine;  // null: any routine
    };
#define VF_SLOT(member, routine)                                        \
    Slot {                                                              \
        offsetof(Table, member), reinterpret_cast<const void*>(routine) \
    }
    const std::vector<Slot> expected = {
        Slot{offsetof(Table, ToviFuncInitializeAdapter), nullptr},
        VF_SLOT(ToviFuncReleaseAdapter, &_ToviVz10xVirtReleaseAdapter),
        VF_SLOT(ToviFuncStartAdapter, &_ToviVz10xVirtStartAdapter),
        VF_SLOT(ToviFuncStopAdapter, &_ToviVz10xVirtStopAdapter),
        VF_SLOT(ToviFuncResetAdapter, &_ToviVz10xVirtResetAdapter),
        VF_SLOT(ToviFuncCalculateMaxPacketSize, &_ToviVz10xVirtCalculateMaxPacketSize),
        VF_SLOT(ToviFuncGetAdapterFamily, &_ToviVz10xVirtGetAdapterFamily),
        VF_SLOT(ToviFuncReadMacRegister32, &_ToviVz10xVirtReadMacRegister32),
        VF_SLOT(ToviFuncWriteMacRegister32, &_ToviVz10xVirtWriteMacRegister32),
        VF_SLOT(ToviFuncSetInterrupts, &_ToviVz10xVirtSetInterrupts),
        VF_SLOT(ToviFuncResetLink, &_ToviVz10xVirtResetLink),
        VF_SLOT(ToviFuncGetLinkState, &_ToviVz10xVirtGetLinkState),
        VF_SLOT(ToviFuncGetLinkCapabilities, &_ToviVz10xVirtGetLinkCapabilities),
        VF_SLOT(ToviFuncHasLinkChanged, &_ToviVz10xVirtHasLinkChanged),
        VF_SLOT(ToviFuncGetMediaType, &_ToviVz10xVirtGetMediaType),
        VF_SLOT(ToviFuncReadAdapterMacAddress, &_ToviVz10xVirtReadAdapterMacAddress),
        VF_SLOT(ToviFuncGetAdapterStatistics, &_ToviVz10xVirtGetAdapterStatistics),
        VF_SLOT(ToviFuncUpdateTxRxStatistics, &_ToviVz10xVirtUpdateTxRxStatistics),
        VF_SLOT(ToviFuncSetRxDescriptorType, &_ToviVz10xVirtSetRxDescriptorType),
        VF_SLOT(ToviFuncSetTxDescriptorType, &_ToviVz10xVirtSetTxDescriptorType),
        VF_SLOT(ToviFuncInitializeOffloadCapabilities, &_ToviVz10xVirtInitializeOffloadCapabilities),
        VF_SLOT(ToviFuncSetTransmitUnit, &_ToviVz10xVirtSetTransmitUnit),
        VF_SLOT(ToviFuncSetReceiveUnit, &_ToviVz10xVirtSetReceiveUnit),
        VF_SLOT(ToviFuncIsQueueEnabled, &_ToviVz10xVirtIsQueueEnabled),
        VF_SLOT(ToviFuncGetAdapterMsiXInterruptMask, &_ToviVz10xVirtGetAdapterMsiXInterruptMask),
        VF_SLOT(ToviFuncGetMsixMemorySize, &_ToviVz10xVirtGetMsixMemorySize),
        VF_SLOT(ToviFuncReadMsixMemory32, &_ToviVz10xReadMsixMemory32),
        VF_SLOT(ToviFuncWriteMsixMemory32, &_ToviVz10xWriteMsixMemory32),
        VF_SLOT(ToviFuncGetRegisterSetAddress, &ToviVz10xGetRegisterSetAddress),
        VF_SLOT(ToviFuncGetLinkSettings, &ToviVz10xGetLinkSettings),
        VF_SLOT(ToviFuncClearAdapterStatistics, &ToviVz10xClearAdapterStatistics),
        VF_SLOT(ToviFuncGetRxDescriptorType, &_ToviVz10xGetRxDescriptorType),
        VF_SLOT(ToviFuncGetTxDescriptorType, &_ToviVz10xGetTxDescriptorType),
        VF_SLOT(ToviFuncGetCurrentRxHwBuffer, &_ToviVz10xGetCurrentRxHwBuffer),
        VF_SLOT(ToviFuncGetCurrentTxHwBuffer, &_ToviVz10xGetCurrentTxHwBuffer),
        VF_SLOT(ToviFuncGiveCurrentRxResourceBackToHw, &_ToviVz10xGiveCurrentRxResourceBackToHw),
        VF_SLOT(ToviFuncGetReceiveResourceCountOnQueue, &_ToviVz10xGetReceiveResourceCountOnQueue),
        VF_SLOT(ToviFuncGetTransmitDescriptorCountOnQueue, &_ToviVz10xGetTransmitDescriptorCountOnQueue),
        VF_SLOT(ToviFuncTransmitDataOnQueueAndConfirm, &_ToviVz10xTransmitDataOnQueueAndConfirm),
        VF_SLOT(ToviFuncTransmitDataOnQueue, &_ToviVz10xTransmitDataOnQueue),
        VF_SLOT(ToviFuncReceiveDataOnQueue, &_ToviVz10xReceiveDataOnQueue),
        VF_SLOT(ToviFuncTransmitDataAndDescriptorOnQueue, &_ToviVz10xTransmitDataAndDescriptorOnQueue),
        VF_SLOT(ToviFuncTransmitDescriptorOnQueue, &_ToviVz10xTransmitDescriptorOnQueue),
        VF_SLOT(ToviFuncReceiveDataAndDescriptorOnQueue, &_ToviVz10xReceiveDataAndDescriptorOnQueue),
        VF_SLOT(ToviFuncLoadPackets, &_ToviVz10xLoadPackets),
        VF_SLOT(ToviFuncTransmitPackets, &_ToviVz10xTransmitPackets),
        VF_SLOT(ToviFuncGetTransmitResourceCountOnQueue, &_ToviGetTransmitResourceCountOnQueue),
        VF_SLOT(ToviFuncSetResourceCalculationMethod, &_ToviVz10xSetResourceCalculationMethod),
        VF_SLOT(ToviFuncGetSupportedResourceMethods, &_ToviVz10xGetSupportedResourceMethods),
        VF_SLOT(ToviFuncGetRxControlStructure, &ToviVz10xGetRxControlStructure),
        VF_SLOT(ToviFuncGetRxControlStructureForQueue, &_ToviVz10xGetRxControlStructureForQueue),
        VF_SLOT(ToviFuncGetTxControlStructure, &ToviVz10xGetTxControlStructure),
        VF_SLOT(ToviFuncGetTxControlStructureForQueue, &_ToviVz10xGetTxControlStructureForQueue),
        VF_SLOT(ToviFuncSetCurrentTxQueue, &_ToviVz10xSetCurrentTxQueue),
        VF_SLOT(ToviFuncSetCurrentRxQueue, &_ToviVz10xSetCurrentRxQueue),
        VF_SLOT(ToviFuncGetCurrentTxQueue, &_ToviVz10xGetCurrentTxQueue),
        VF_SLOT(ToviFuncGetCurrentRxQueue, &_ToviVz10xGetCurrentRxQueue),
        VF_SLOT(ToviFuncGetTxQueueCount, &_ToviVz10xGetTxQueueCount),
        VF_SLOT(ToviFuncGetRxQueueCount, &_ToviVz10xGetRxQueueCount),
        VF_SLOT(ToviFuncGetRxResourceAllocation, &_ToviVz10xGetRxResourceAllocationAmount),
        VF_SLOT(ToviFuncGetTxResourceAllocation, &_ToviVz10xGetTxResourceAllocationAmount),
        VF_SLOT(ToviFuncSetOffloadMode, &_ToviVz10xSetOffloadMode),
        VF_SLOT(ToviFuncAllocateTransmitResources, &ToviVz10xAllocateTransmitResources),
        VF_SLOT(ToviFuncAllocateReceiveResources, &ToviVz10xAllocateReceiveResources),
        VF_SLOT(ToviFuncFreeTransmitResources, &ToviVz10xFreeTransmitResources),
        VF_SLOT(ToviFuncFreeReceiveResources, &ToviVz10xFreeReceiveResources),
        VF_SLOT(ToviFuncSendVirtualMail, &_ToviVz10xSendVirtualFunctionMail),
        VF_SLOT(ToviFuncRcvVirtualMail, &_ToviVz10xRcvVirtualFunctionMail),
    };
#undef VF_SLOT
    // Views the function table as a plain array of pointers, which works because its members are
    // pointer-sized and leave no padding. A member of another size would shift the offsets after
    // it.
    std::array<const void*, sizeof(Table) / sizeof(void*)> slots{};
    std::memcpy(slots.data(), &Adapter().NdiFunctions, sizeof(Table));
    for (size_t index = 0; index < slots.size(); ++index) {
        // The array index is turned back into a byte offset to find the row: with 8-byte pointers,
        // index 5 is offset 40. When the adapter starts to fill another slot, this loop fails
        // until the list above gets a row for it.
        const auto row = std::ranges::find(expected, index * sizeof(void*), &Slot::offset);
        if (row == expected.end()) {
            EXPECT_EQ(slots[index], nullptr) << "slot " << index;
        } else if (row->routine == nullptr) {
            EXPECT_NE(slots[index], nullptr) << "slot " << index;
        } else {
            EXPECT_EQ(slots[index], row->routine) << "slot " << index;
        }
    }
    // The four the VF's table clears are among those left null.
    for (const size_t cleared :
         {offsetof(Table, ToviFuncGetMsiCapabilities), offsetof(Table, ToviFuncGetMsiXCapabilities),
          offsetof(Table, ToviFuncIsVlanIdEnabled), offsetof(Table, ToviFuncSetupVlanFiltering)}) {
        // The loop above would accept one of these slots as filled if it were given a row in the
        // list; this check still fails then.
        EXPECT_EQ(slots[cleared / sizeof(void*)], nullptr);
    }
}

// One way to spoil an otherwise good open, with the status it must give. Each case changes a
// single input: the parent's device id, the device field, the register window or the VF's device
// id.
struct FailedOpen {
    std::string name;
    UINT32 deviceField;     // of the location
    UINT64 registerWindow;  // IoResource[0]
    UINT16 deviceId;        // of the record
    UINT16 parentDeviceId;
    TOVI_STATUS status;
};

// Whatever fails, the status is the failure's, nothing stays mapped, no adapter (the parent included) stays listed.
TEST_F(VirtAdapterTest, AFailedInitialisationGivesItsStatusAndLeavesNothingBehind) {
    // The enabled VFs have the device fields 16, 18, 20 and 22. Field 24 would be VF 4, one more
    // than are enabled, and 14 lies one stride below VF 0. Both are refused with the invalid-slot
    // status.
    const std::vector<FailedOpen> cases = {
        {"parent not initialised", 16, kVfRegisters, VZ10X_VZ122_VF_DEVICE_ID, 0x0001, kModuleDoesNotSupport},
        {"VF beyond the enabled four", 24, kVfRegisters, VZ10X_VZ122_VF_DEVICE_ID, KEVRA_DEV_ID_VZ122_0, kInvalidSlot},
        {"device field below the first VF", 14, kVfRegisters, VZ10X_VZ122_VF_DEVICE_ID, KEVRA_DEV_ID_VZ122_0,
         kInvalidSlot},
        {"no register window", 16, 0, VZ10X_VZ122_VF_DEVICE_ID, KEVRA_DEV_ID_VZ122_0, kInitFailed},
        {"not a device of the module", 16, kVfRegisters, 0x0001, KEVRA_DEV_ID_VZ122_0, kInitFailed},
    };
    for (const FailedOpen& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed anew for each case, because the first case leaves a parent the module does not
        // support and the later ones need a working one.
        InstallParent(c.parentDeviceId);
        // Cleared after the parent is in place and before the open, so StillMapped covers this
        // case's mappings alone.
        machine_.GetRecord().Clear();
        _TOVI_DEVICE device = Record(0);
        device.DeviceLocation = Location(c.deviceField);
        device.IoResource[0].MemoryAddress = c.registerWindow;
        device.DeviceId = c.deviceId;
        TOVI_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(OpenWith(device, 0, &handle), c.status);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(StillMapped(), std::vector<Mapping>{});
        EXPECT_TRUE(NoAdapterListed());
    }
}

TEST_F(VirtAdapterTest, EveryAllocationThatFailsFailsTheInitialisationAndLeavesNothingBehind) {
    std::vector<TOVI_STATUS> statuses;
    // The n-th round grants n allocations and fails the next, so each allocation of the open gets
    // its turn to fail, until a round grants enough and the open succeeds. The limit of 400 only
    // keeps the loop finite.
    for (long successes = 0; successes < 400; ++successes) {
        machine_.GetRecord().Clear();
        os_i_testing::FailHeapAllocationsAfter(successes);
        const TOVI_STATUS status = Open();
        // Lifted straight after the open, so the expectations and a later release are not affected
        // by the failures.
        os_i_testing::FailHeapAllocationsAfter(-1);
        // Leaves the loop with h_ open; the fixture releases it. Failed rounds left h_ null.
        if (status == TOVI_SUCCESS) break;
        SCOPED_TRACE(successes);
        statuses.push_back(status);
        EXPECT_EQ(StillMapped(), std::vector<Mapping>{});
        EXPECT_TRUE(NoAdapterListed());
    }
    // If 400 allocations were still not enough, the last failed round left h_ null and the test
    // stops here instead of passing without a complete run.
    ASSERT_NE(h_, nullptr) << "an initialisation with every allocation granted";
    // Some failures may surface as another status, so the test only asks that the allocation
    // status occurs at least once.
    EXPECT_NE(std::ranges::find(statuses, kAllocationFailed), statuses.end());
}

// Flags given at initialisation and the two independent effects they must have at the start.
struct StartCase {
    std::string name;
    UINT32 flags;
    bool rings;
    bool hardware;
};

TEST_F(VirtAdapterTest, StartSetsUpAdvancedRingsForBit31AndInitialisesTheHardwareForTheOtherHighBits) {
    // 0x80000000 is bit 31 alone and 0x01000000 is bit 24, one of the other high bits. 0x81000000
    // combines the two, which shows that neither effect suppresses the other.
    const std::vector<StartCase> cases = {
        {"rings only", 0x80000000, true, false},
        {"hardware only", 0x01000000, false, true},
        {"both", 0x81000000, true, true},
        {"neither", 0x00000000, false, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TOVI_ADAPTER_HANDLE vf = OpenVf(1, c.flags);
        ASSERT_NE(vf, nullptr);
        // Drops what the open recorded, so the mailbox messages and traces checked below were
        // caused by the start.
        Forget();
        ASSERT_EQ(ToviStartAdapter(vf), TOVI_SUCCESS);
        EXPECT_EQ(AdapterOf(vf).AdapterStopped, FALSE);
        const TOVI_KEVRA_INTERFACE& interface = InterfaceOf(vf);
        for (UINT32 q = 0; q < 2; ++q) {
            // All transmit queues have their rings after the start, but of the receive queues only
            // queue 0.
            EXPECT_EQ(interface.TxControl[q].TxDescVirtual != nullptr, c.rings) << q;
            // The other receive queues get their rings when first selected.
            EXPECT_EQ(interface.RxControl[q].RxDescVirtual != nullptr, c.rings && q == 0) << q;
            if (!c.rings) continue;
            EXPECT_EQ(interface.TxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
            EXPECT_EQ(interface.RxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
        }
        EXPECT_EQ(AdapterOf(vf).AdapterInitialized, c.hardware ? TRUE : FALSE);
        // The VF's reset asks the parent (message type 1).
        const std::vector<std::vector<UINT32>> messages = MessagesToParent();
        // Compares presence with the expected flag, so the test also fails when a start without
        // hardware initialisation sends the reset message.
        EXPECT_EQ(std::ranges::any_of(messages, [](const auto& words) { return !words.empty() && words[0] == 1; }),
                  c.hardware);
        if (c.hardware) {
            EXPECT_EQ(interface.Shared.dev_spec.vf.vf_number, 1u);
        }
        if (c.rings) {
            // 16 KB buffers in KB, bit 25 the advanced type, bit 31 drop enable.
            const std::vector<RegisterAccess> srrctl = AccessesOf(*vfs_[1], 0x280C);
            EXPECT_NE(std::ranges::find(srrctl, W(0x280C, 0x82000010)), srrctl.end());
            EXPECT_NE(TracesWith(TOVI_DEBUG_ADAPTER_START, "VMOLR").size(), 0u);
            // Despite the VMOLR trace, the VF's own log holds no access at or above 0x4000, the
            // end of the window the adapter mapped.
            for (const RegisterAccess& access : LogOf(*vfs_[1])) EXPECT_LT(access.offset, 0x4000u) << access;
        }
        // Released here because the next case opens the same VF with other flags; the entry is
        // then erased, so the destructor does not release it again.
        EXPECT_EQ(ToviReleaseAdapter(vf), TOVI_SUCCESS);
        others_.erase(1);
    }
}

TEST_F(VirtAdapterTest, ResetStopsAndStartsAgainWithTheHardwareInitialisedAnew) {
    ASSERT_EQ(Open(0x01000000), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    ASSERT_EQ(Adapter().AdapterInitialized, TRUE);
    // Starting a started adapter succeeds and does nothing but trace the fact. The reset therefore
    // has to stop the adapter before its start can have an effect.
    EXPECT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    EXPECT_EQ(Traces(TOVI_DEBUG_ADAPTER_START).back(), "Adapter is already started, exiting ToviVz10xStartAdapter\n");
    // Moves one setting away from its default, so the comparison below can show that the reset put
    // the defaults back.
    Adapter().LinkSettings.AutoNegEnabled = FALSE;
    Forget();
    EXPECT_EQ(ToviResetAdapter(h_), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().AdapterStopped, FALSE);
    EXPECT_EQ(Adapter().AdapterInitialized, TRUE);
    // The link defaults again, and a second reset message to the parent.
    TOVI_LINK_SETTINGS defaults{};
    _ToviVz10xSetDefaultLinkSettings(&Adapter(), &defaults);
    // Field by field: the record's padding is whatever the adapter's memory held.
    const TOVI_LINK_SETTINGS& now = Adapter().LinkSettings;
    EXPECT_EQ(now.Size, defaults.Size);
    EXPECT_EQ(now.AutoNegEnabled, defaults.AutoNegEnabled);
    EXPECT_EQ(now.AutoNegAdvertisedSpeedDuplex, defaults.AutoNegAdvertisedSpeedDuplex);
    EXPECT_EQ(now.AutoNegAdvertisedFlowControl, defaults.AutoNegAdvertisedFlowControl);
    EXPECT_EQ(now.ForcedSpeedDuplex, defaults.ForcedSpeedDuplex);
    EXPECT_EQ(now.LoopbackMode, defaults.LoopbackMode);
    EXPECT_EQ(now.WaitForAutoNegToComplete, defaults.WaitForAutoNegToComplete);
    const std::vector<std::vector<UINT32>> messages = MessagesToParent();
    // Exactly one, as Forget dropped the message the first start sent.
    EXPECT_EQ(std::ranges::count_if(messages, [](const auto& words) { return !words.empty() && words[0] == 1; }), 1);
    EXPECT_EQ(Traces(TOVI_DEBUG_ADAPTER_START).front(),
              "Stopping the transmit unit, receive unit, and masking off interrupts\n");
}

TEST_F(VirtAdapterTest, ReleaseGivesUpTheParentFirstThenTheVfsResourcesAndBothWindows) {
    // Cleared before the open, so the record holds each map and unmap of the adapter's whole life.
    // Bit 31 gives the VF rings at the start, so there is DMA memory for the release to return.
    machine_.GetRecord().Clear();
    ASSERT_EQ(Open(0x80000000), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    // Copied before Close, since the VF's structure that holds the handle is gone afterwards.
    const TOVI_ADAPTER_HANDLE parent = Adapter().VirtualAdapter.PhysHandle;
    SystemLog().clear();
    Close();
    EXPECT_FALSE(_ToviIsHandleValid(parent));
    EXPECT_TRUE(NoAdapterListed());
    EXPECT_EQ(StillMapped(), std::vector<Mapping>{});
    EXPECT_EQ(driver_->LiveBlocks(), 0u) << "release leaves DMA memory";

    // The parent's register window goes before the VF's two.
    const std::vector<Mapping> unmaps = Requests(kUnmapRequest);
    // The parent's window is found by address alone, while the VF's windows must also have the
    // right length.
    const auto parentWindow = std::ranges::find(unmaps, kParentBar, &Mapping::physical);
    const auto vfWindow = std::ranges::find(unmaps, Mapping{kVfRegisters, kWindow});
    const auto vfMsix = std::ranges::find(unmaps, Mapping{kVfMsix, kWindow});
    ASSERT_NE(parentWindow, unmaps.end());
    ASSERT_NE(vfWindow, unmaps.end());
    ASSERT_NE(vfMsix, unmaps.end());
    EXPECT_LT(parentWindow, vfWindow);
    // The parent is dismantled before the VF stops and resets.
    const std::vector<std::string> release = Traces(TOVI_DEBUG_RELEASE);
    // Both releases end with this trace. The first one found is the parent's; the VF's own is the
    // last of the five lines compared below.
    const auto parentGone = std::ranges::find(release, "Starting _ToviReleaseAdapterOs\n");
    const auto vfStops = std::ranges::find(release, "Stopping the adapter\n");
    ASSERT_NE(parentGone, release.end());
    ASSERT_NE(vfStops, release.end());
    EXPECT_LT(parentGone, vfStops);
    // Keeps the range of five traces inside the list, as reading past its end would be undefined.
    ASSERT_GE(release.end() - vfStops, 5);
    EXPECT_EQ(
        std::vector<std::string>(vfStops, vfStops + 5),
        (std::vector<std::string>{"Stopping the adapter\n", "Resetting the hardware\n", "Freeing tx/rx resources\n",
                                  "Unmapping registerset and flash\n", "Starting _ToviReleaseAdapterOs\n"}));
}

// ---- registers ------------------------------------------------------------------------------------------------------

struct RegisterCase {
    // listed tells whether the offset is on the adapter's list of VF registers. That decides only
    // the trace; the status depends on whether the dword fits the window.
    UINT32 offset;
    bool listed;
    TOVI_STATUS status;  // of the access
};

TEST_F(VirtAdapterTest, AnOffsetOffTheListIsTracedAndStillAccessedWithinTheWindow) {
    ASSERT_EQ(Open(), TOVI_SUCCESS);
    // Neighbours probe the edges of the list: 0x083C is on it and 0x0840 is not, 0x2818 is and
    // 0x281C is not. For the window, 0x3FFC is the last dword that fits (0x3FFC + 4 = 0x4000),
    // while a dword at 0x3FFD would end at 0x4001.
    const std::vector<RegisterCase> cases = {
        {0x0000, true, TOVI_SUCCESS},
        {0x0100, false, TOVI_SUCCESS},
        {0x0800, true, TOVI_SUCCESS},
        {0x083C, true, TOVI_SUCCESS},
        {0x0840, false, TOVI_SUCCESS},
        {0x0C40, true, TOVI_SUCCESS},
        {0x2818, true, TOVI_SUCCESS},
        {0x281C, false, TOVI_SUCCESS},
        {0x3828, true, TOVI_SUCCESS},
        {0x393C, true, TOVI_SUCCESS},
        {0x3FFC, false, TOVI_SUCCESS},
        {0x4000, false, kInvalidRegister},
        {0x5B88, false, kInvalidRegister},
        // The last bytes of the window: a dword there would reach past it.
        {0x3FFD, false, kInvalidRegister},
        {0x3FFF, false, kInvalidRegister},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset);
        EXPECT_EQ(_ToviVz10xVirtDoesRegisterExist(c.offset), c.listed ? TRUE : FALSE);
        Forget();
        EXPECT_EQ(ToviWriteMacRegister32(h_, c.offset, 0x00C0FFEE), c.status);
        UINT32 value = 0xFFFFFFFF;
        EXPECT_EQ(ToviReadMacRegister32(h_, c.offset, &value), c.status);
        const bool accessed = c.status == TOVI_SUCCESS;
        const std::vector<RegisterAccess> log = LogOf(*vfs_[0]);
        // One write and one read reach the model, or none at all when the access is refused.
        EXPECT_EQ(std::ranges::count(log, c.offset, &RegisterAccess::offset), accessed ? 2 : 0);
        EXPECT_EQ(log.empty(), !accessed);
        char text[64];
        std::snprintf(text, sizeof text, "Write of illegal register offset 0x%05x\n", c.offset);
        // An offset outside the window is also off the list, so 0x4000 is traced as illegal and
        // refused, while 0x0100 is traced and still carried out.
        EXPECT_EQ(TracesWith(TOVI_DEBUG_REGISTER_WRITE, "illegal"),
                  c.listed ? std::vector<std::string>{} : std::vector<std::string>{text});
        std::snprintf(text, sizeof text, "Read of illegal register offset 0x%05x\n", c.offset);
        EXPECT_EQ(TracesWith(TOVI_DEBUG_REGISTER_READ, "illegal"),
                  c.listed ? std::vector<std::string>{} : std::vector<std::string>{text});
    }
    // Offset 0x0008 lies well inside the window, so the null pointer is what gets refused.
    EXPECT_EQ(ToviReadMacRegister32(h_, 0x0008, nullptr), TOVI_INVALID_PARAMETER);
}

TEST_F(VirtAdapterTest, ConfigurationDwordsOfAVfGoThroughTheParentsWindow) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    // The data register is preset because the model does not fetch the VF's configuration here;
    // the test follows only which parent registers are used.
    pf_->Registers().Poke(0x5B8C, 0x7A9C1E7C);
    pf_->ClearLog();
    UINT32 value = 0;
    EXPECT_EQ(_ToviVz10xVirtReadPciConfig32(vf, 4, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, 0x7A9C1E7Cu);
    // The select value has bit 31 set, the VF number from bit 16 and the byte offset at the
    // bottom. For VF 2 and dword 4 that is 0x80000000 + 0x20000 + 0x10 = 0x80020010. Selecting
    // comes before the data access, and the select register is set back to 0 at the end.
    EXPECT_EQ(LogOf(*pf_), (std::vector<RegisterAccess>{W(0x5B88, 0x80020010), R(0x5B8C, 0x7A9C1E7C), W(0x5B88, 0)}));
    pf_->ClearLog();
    EXPECT_EQ(_ToviVz10xVirtWritePciConfig32(vf, 1, 0x00100406), TOVI_SUCCESS);
    EXPECT_EQ(WritesOf(*pf_),
              (std::vector<RegisterAccess>{W(0x5B88, 0x80020004), W(0x5B8C, 0x00100406), W(0x5B88, 0)}));
    EXPECT_EQ(_ToviVz10xVirtReadPciConfig32(vf, 4, nullptr), TOVI_INVALID_PARAMETER);
}

// A VF's configuration space is 4 KB, dwords 0-1023. A dword beyond it is refused before the window is touched:
// from dword 16384 on its offset would reach the VF-number bits (another VF's space), and from 2^30 it wraps.
TEST_F(VirtAdapterTest, AConfigurationDwordBeyondTheVfsFourKilobytesIsRefusedUntouched) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    struct Case {
        UINT32 dword;
        UINT32 select;  // 0: refused
    };
    // Dword 1023 is byte offset 0xFFC, the last one allowed. Dword 0x4000 would be offset 0x10000,
    // which turns VF number 2 into 3, and 0x40000000 * 4 is 2^32, which becomes 0 in 32 bits and
    // would look like dword 0.
    for (const Case& c :
         {Case{1023, 0x80020FFC}, Case{1024, 0}, Case{0x4000, 0}, Case{0x40000000, 0}, Case{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dword);
        const bool refused = c.select == 0;
        const TOVI_STATUS status = refused ? TOVI_INVALID_PARAMETER : TOVI_SUCCESS;
        pf_->Registers().Poke(0x5B8C, 0x12345678);
        pf_->ClearLog();
        // A recognisable start value, so a refused read can be seen to leave the caller's variable
        // alone.
        UINT32 value = 0xEEEEEEEE;
        EXPECT_EQ(_ToviVz10xVirtReadPciConfig32(vf, c.dword, &value), status);
        EXPECT_EQ(value, refused ? 0xEEEEEEEEu : 0x12345678u);
        const std::vector<RegisterAccess> read = {W(0x5B88, c.select), R(0x5B8C, 0x12345678), W(0x5B88, 0)};
        // The whole log is compared and not just the writes, so a refusal has to come before even
        // a read of the parent's window.
        EXPECT_EQ(LogOf(*pf_), refused ? std::vector<RegisterAccess>{} : read);
        pf_->ClearLog();
        EXPECT_EQ(_ToviVz10xVirtWritePciConfig32(vf, c.dword, 0x00100406), status);
        const std::vector<RegisterAccess> write = {W(0x5B88, c.select), W(0x5B8C, 0x00100406), W(0x5B88, 0)};
        EXPECT_EQ(LogOf(*pf_), refused ? std::vector<RegisterAccess>{} : write);
    }
}

// ---- units, queues and descriptor types ----------------------------------------------------------------------------

TEST_F(VirtAdapterTest, TransmitUnitOnSetsTheVfsBitInTheParentAndTheVfsQueueEnable) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    // Runs once with bit 1 of the parent's 0x0400 clear and once with it set. The adapter must set
    // it when it is missing and must not write the register when it is already there.
    for (const bool tctlEnabled : {false, true}) {
        SCOPED_TRACE(tctlEnabled);
        // Bit 0 belongs to another VF. Switching VF 2 on adds 1 << 2, giving 5, and must keep that
        // bit.
        pf_->Registers().Poke(0x0C90, 0x00000001);
        pf_->Registers().Poke(0x0400, tctlEnabled ? 0x0000000A : 0x00000008);
        // The preset 0x100 has to survive: switching on adds bit 25, which gives 0x02000100.
        vfs_[2]->Registers().Poke(0x3828, 0x00000100);
        pf_->ClearLog();
        vfs_[2]->ClearLog();
        EXPECT_EQ(ToviSetTransmitUnit(vf, TRUE), TOVI_SUCCESS);
        std::vector<RegisterAccess> parent = {W(0x0C90, 0x00000005)};
        if (!tctlEnabled) parent.push_back(W(0x0400, 0x0000000A));
        EXPECT_EQ(WritesOf(*pf_), parent);
        EXPECT_EQ(WritesOf(*vfs_[2]), std::vector<RegisterAccess>{W(0x3828, 0x02000100)});
    }
    // Queue 1's register lies 0x100 above queue 0's. It is set by hand, so that switching off has
    // bit 25 to clear in both queues.
    vfs_[2]->Registers().Poke(0x3928, 0x02000000);
    vfs_[2]->ClearLog();
    pf_->ClearLog();
    EXPECT_EQ(ToviSetTransmitUnit(vf, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(WritesOf(*vfs_[2]), (std::vector<RegisterAccess>{W(0x3828, 0x00000100), W(0x3928, 0)}));
    EXPECT_EQ(WritesOf(*pf_), std::vector<RegisterAccess>{}) << "switching off leaves the parent";
}

TEST_F(VirtAdapterTest, ReceiveUnitOnRestartsQueue0AndOrs0x801AIntoTheParentsRctl) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf(2, 0x80000000);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(ToviStartAdapter(vf), TOVI_SUCCESS);
    // Read from the adapter instead of assumed, because the last write expected below is this
    // ring's highest index, count - 1.
    const UINT32 descriptors = InterfaceOf(vf).RxControl[0].RxDescCount;
    ASSERT_GT(descriptors, 0u);
    // 0x00000002 is already one of the bits of 0x801A, so the OR gives exactly 0x801A. The second
    // value has all of them, and then the parent's register must not be written.
    for (const UINT32 rctl : {0x00000002u, 0x0000801Au}) {
        SCOPED_TRACE(rctl);
        pf_->Registers().Poke(0x0100, rctl);
        pf_->Registers().Poke(0x0C8C, 0);
        // The queue starts out enabled, so a restart shows as two writes, bit 25 off and then on.
        // Then 0x2810 is set to 0 and 0x2818 to the last descriptor.
        vfs_[2]->Registers().Poke(0x2828, 0x02000000);
        pf_->ClearLog();
        vfs_[2]->ClearLog();
        EXPECT_EQ(ToviSetReceiveUnit(vf, TRUE), TOVI_SUCCESS);
        EXPECT_EQ(WritesOf(*vfs_[2]), (std::vector<RegisterAccess>{W(0x2828, 0), W(0x2828, 0x02000000), W(0x2810, 0),
                                                                   W(0x2818, descriptors - 1)}));
        // 4 is 1 << 2, the bit of VF 2 in the parent's receive enable.
        std::vector<RegisterAccess> parent = {W(0x0C8C, 0x00000004)};
        if (rctl != 0x801A) parent.push_back(W(0x0100, 0x0000801A));
        EXPECT_EQ(WritesOf(*pf_), parent);
    }
    EXPECT_EQ(ToviIsQueueEnabled(vf, 0, FALSE), TRUE);
    EXPECT_EQ(ToviIsQueueEnabled(vf, 2, FALSE), FALSE) << "beyond the two queues";
    // Queue 1 is preset with bit 25 and bit 0, so the write of 1 shows that only the enable bit is
    // cleared.
    vfs_[2]->Registers().Poke(0x2928, 0x02000001);
    vfs_[2]->ClearLog();
    EXPECT_EQ(ToviSetReceiveUnit(vf, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(WritesOf(*vfs_[2]), (std::vector<RegisterAccess>{W(0x2828, 0), W(0x2928, 0x00000001)}));
    EXPECT_EQ(ToviIsQueueEnabled(vf, 0, FALSE), FALSE);
}

TEST_F(VirtAdapterTest, EveryDescriptorTypeAskedForLeavesEveryQueueAdvanced) {
    ASSERT_EQ(Open(0x80000000), TOVI_SUCCESS);
    ASSERT_EQ(ToviStartAdapter(h_), TOVI_SUCCESS);
    // Queue 1 gets its ring.
    ASSERT_EQ(ToviSetCurrentRxQueue(h_, 1), TOVI_SUCCESS);
    // Queue 1 was selected only to have its ring set up. Going back to queue 0 lets the last line
    // check that setting the descriptor type leaves the selected queue as it was.
    ASSERT_EQ(ToviSetCurrentRxQueue(h_, 0), TOVI_SUCCESS);
    TOVI_KEVRA_INTERFACE& interface = InterfaceOf(h_);
    ASSERT_NE(interface.RxControl[1].RxDescVirtual, nullptr);
    // Changed behind the adapter's back, so queue 1 really has to be converted while queue 0 is
    // advanced already.
    interface.TxControl[1].DescriptorType = TOVI_DESCRIPTOR_LEGACY;
    interface.RxControl[1].DescriptorType = TOVI_DESCRIPTOR_LEGACY;
    Forget();
    // Asking for the legacy type is not an error: both calls succeed and only trace that advanced
    // is used instead.
    EXPECT_EQ(ToviSetTxDescriptorType(h_, TOVI_DESCRIPTOR_LEGACY), TOVI_SUCCESS);
    EXPECT_EQ(ToviSetRxDescriptorType(h_, TOVI_DESCRIPTOR_LEGACY), TOVI_SUCCESS);
    for (UINT32 q = 0; q < 2; ++q) {
        EXPECT_EQ(interface.TxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
        EXPECT_EQ(interface.RxControl[q].DescriptorType, TOVI_DESCRIPTOR_ADVANCED) << q;
    }
    EXPECT_EQ(Traces(TOVI_DEBUG_ADAPTER_START),
              (std::vector<std::string>{
                  "_ToviVz10xVirtSetTxDescriptorType forcing advanced descriptor type. 0 was requested.\n",
                  "Setting TX descriptor type 1\n",
                  "_ToviVz10xVirtSetRxDescriptorType forcing advanced descriptor type. 0 was requested.\n",
                  "Wrote 0x59010000 to the VMOLR\n"}));
    // Queue 1's ring got its receive defaults again, and only it.
    EXPECT_EQ(WritesOf(*vfs_[0]), std::vector<RegisterAccess>{W(0x290C, 0x82000010)});
    EXPECT_EQ(interface.CurrentRxQueue, 0u);
}

// ---- link, address, statistics --------------------------------------------------------------------------------------

TEST_F(VirtAdapterTest, OnlyTheFirstLinkQuestionOfTheProcessIsAChange) {
    ASSERT_EQ(Open(), TOVI_SUCCESS);
    vfs_[0]->ClearLog();
    EXPECT_EQ(ToviHasLinkChanged(h_), TRUE);
    EXPECT_EQ(ToviHasLinkChanged(h_), FALSE);
    Close();
    // A different adapter, which has never been asked, still gets FALSE because the answer is
    // remembered for the process and not per adapter.
    const TOVI_ADAPTER_HANDLE other = OpenVf(1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ToviHasLinkChanged(other), FALSE);
    // The two reads of VF 0 may share one log entry, so their counts are added. The third question
    // went to VF 1 and does not appear in this log.
    unsigned statusReads = 0;
    for (const sim::gbe::Access& access : vfs_[0]->Log()) {
        if (!access.write && access.offset == 0x0008) statusReads += access.count;
    }
    EXPECT_EQ(statusReads, 2u) << "each question reads STATUS";
}

TEST_F(VirtAdapterTest, LinkMediaAndAddressComeFromTheParent) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    const TOVI_ADAPTER_HANDLE parent = AdapterOf(vf).VirtualAdapter.PhysHandle;
    // Receive-address entry 2 of the parent: 02:1E:7C:AA:BB:CC, valid.
    pf_->Registers().Poke(0x5410, 0xAA7C1E02);
    // The address is stored with its lowest byte first: 0xAA7C1E02 yields 02 1E 7C AA and the low
    // half 0xCCBB yields BB CC. Bit 31 marks the entry valid and is not part of the address.
    pf_->Registers().Poke(0x5414, 0x8000CCBB);
    UINT8 address[6] = {};
    EXPECT_EQ(ToviReadAdapterMacAddress(vf, address), TOVI_SUCCESS);
    EXPECT_EQ(std::vector<UINT8>(address, address + 6), (std::vector<UINT8>{0x02, 0x1E, 0x7C, 0xAA, 0xBB, 0xCC}));

    // Size is filled in by the caller before the call, in both structures.
    TOVI_LINK_STATE fromParent{.Size = sizeof(TOVI_LINK_STATE)};
    TOVI_LINK_STATE fromVf{.Size = sizeof(TOVI_LINK_STATE)};
    // The parent's status is not required to be success. Whatever it is, the VF has to return the
    // same one.
    const TOVI_STATUS parentStatus = ToviGetLinkState(parent, &fromParent);
    EXPECT_EQ(ToviGetLinkState(vf, &fromVf), parentStatus);
    // Field by field: padding bytes are not part of a state.
    const auto same = [](const TOVI_LINK_STATE& a, const TOVI_LINK_STATE& b) {
        return a.Size == b.Size && a.LinkEstablished == b.LinkEstablished && a.LinkSpeedDuplex == b.LinkSpeedDuplex &&
               a.LinkFlowControl == b.LinkFlowControl && a.MediaPresent == b.MediaPresent &&
               a.MediaType == b.MediaType && a.LoopbackMode == b.LoopbackMode;
    };
    EXPECT_TRUE(same(fromVf, fromParent));
    TOVI_LINK_STATE reset{.Size = sizeof(TOVI_LINK_STATE)};
    // The VF's reset of the link accepts null settings and reports the state the parent has.
    EXPECT_EQ(ToviResetLink(vf, nullptr, &reset), TOVI_SUCCESS);
    EXPECT_TRUE(same(reset, fromParent));
    EXPECT_EQ(ToviGetMediaType(vf), ToviGetMediaType(parent));
    TOVI_SPEED_DUPLEX vfSpeeds = TOVI_SPEED_DUPLEX_INVALID;
    TOVI_SPEED_DUPLEX parentSpeeds = TOVI_SPEED_DUPLEX_INVALID;
    EXPECT_EQ(ToviGetLinkCapabilities(vf, &vfSpeeds), ToviGetLinkCapabilities(parent, &parentSpeeds));
    EXPECT_EQ(vfSpeeds, parentSpeeds);
}

// A counter before and after one reading. In each case of the test, the upper 32 bits of a total
// equal its rollover count.
struct StatCase {
    UINT64 total;
    UINT32 value;
    UINT32 rollovers;
    UINT64 wantedTotal;
    UINT32 wantedRollovers;
};

TEST(VirtStatistics, ACounterBelowItsLastValueHasWrapped) {
    // From 0xFFFFFFF0 a reading of 0x10 is smaller, so one wrap is added: 2^32 + 0x10 =
    // 0x100000010. Reading 0x10 again equals the low half and changes nothing, so an idle counter
    // does not wrap. 0xFFFFFFFF lies above the low half 0x10 and only raises it, to 0x1FFFFFFFF.
    for (const StatCase& c :
         {StatCase{0, 5, 0, 5, 0}, StatCase{0xFFFFFFF0, 0x10, 0, 0x100000010, 1},
          StatCase{0x100000010, 0x10, 1, 0x100000010, 1}, StatCase{0x2FFFFFFFF, 3, 2, 0x300000003, 3},
          StatCase{0x100000010, 0xFFFFFFFF, 1, 0x1FFFFFFFF, 1}}) {
        UINT64 total = c.total;
        UINT32 rollovers = c.rollovers;
        _ToviVz10xVirtUpdateStat(&total, c.value, &rollovers);
        EXPECT_EQ(total, c.wantedTotal) << std::hex << c.total << " " << c.value;
        EXPECT_EQ(rollovers, c.wantedRollovers);
    }
}

TEST_F(VirtAdapterTest, StatisticsAdd32BitCountersUpWithTheirWraps) {
    ASSERT_EQ(Open(), TOVI_SUCCESS);
    sim::gbe::Store& vf = vfs_[0]->Registers();
    // The two updates read 0xFFFFFFF0 and then 0x10, which is one wrap. An update has to run at
    // least once per wrap, because two wraps between readings would look like one.
    vf.Poke(0x0F14, 0xFFFFFFF0);
    EXPECT_EQ(ToviUpdateTxRxStatistics(h_, TRUE, FALSE), TOVI_SUCCESS);
    vf.Poke(0x0F14, 0x00000010);
    EXPECT_EQ(ToviUpdateTxRxStatistics(h_, TRUE, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(InterfaceOf(h_).HwStats.tpt, 0x100000010u);
    EXPECT_EQ(Adapter().VirtualAdapter.VfgptcRollovers, 1u);
    EXPECT_EQ(InterfaceOf(h_).HwStats.tpr, 0u) << "receive not asked for";

    // No update is called after these values are set, so the statistics call below must read the
    // registers itself. 0x0F14 still holds 0x10, equal to the low half of its total, and so adds
    // no further wrap.
    vf.Poke(0x0F10, 7);
    vf.Poke(0x0F18, 448);
    vf.Poke(0x0F34, 0x00000040);
    vf.Poke(0x0F3C, 3);
    kevra_hw_stats stats{};
    // 671 bytes are too few for the statistics, and the structure stays zero: nothing is copied in
    // part.
    EXPECT_EQ(ToviGetAdapterStatistics(h_, &stats, 671), kNotEnoughSpace);
    EXPECT_EQ(stats.gptc, 0u) << "nothing copied";
    EXPECT_EQ(ToviGetAdapterStatistics(h_, &stats, sizeof stats), TOVI_SUCCESS);
    EXPECT_EQ(stats.gptc, 0x100000010u);
    EXPECT_EQ(stats.tpt, 0x100000010u);
    EXPECT_EQ(stats.gprc, 7u);
    EXPECT_EQ(stats.gorc, 448u);
    EXPECT_EQ(stats.gotc, 0x40u);
    EXPECT_EQ(stats.mprc, 3u);
    EXPECT_EQ(ToviGetAdapterStatistics(h_, nullptr, sizeof stats), TOVI_INVALID_PARAMETER);
}

// ---- mail ---------------------------------------------------------------------------------------------------------

class VirtMailTest : public VirtAdapterTest {
protected:
    // VF 3, whose scripted parent neither acknowledges nor answers a VLAN request (type 4) and sends
    // `unsolicited` at once.
    TOVI_ADAPTER_HANDLE OpenVf3(const json& unsolicited = json::array()) {
        // The script silences only VLAN requests; other message types keep the model's normal
        // behaviour, so the VF can still open and send.
        json pf = {{"answers", {{"vlan", {{"never_acks", true}, {"reply", "none"}}}}}};
        if (!unsolicited.empty()) pf["unsolicited"] = unsolicited;
        // The script is fixed when the model is bound, so VF 3 is installed here, before it is
        // opened, instead of in the constructor.
        InstallVf(3, pf);
        return OpenVf(3);
    }
    // The log ends with `questions` reads of the VF's mailbox control register, `apartUs` apart (each poll
    // costs the clock a little more).
    void ExpectQuestions(unsigned questions, uint64_t apartUs) const {
        // Call it straight after the mail call, as it examines the last log entry. The polls of
        // the control register are folded into that entry with their count and the times of the
        // first and last one.
        const std::vector<sim::gbe::Access>& log = vfs_[3]->Log();
        ASSERT_FALSE(log.empty());
        const sim::gbe::Access& checks = log.back();
        EXPECT_FALSE(checks.write);
        EXPECT_EQ(checks.offset, 0x0C40u);
        EXPECT_EQ(checks.count, questions);
        // n questions have n - 1 waits between them. For 500 questions 5000 µs apart that is
        // 2,495,000 µs, and the time may exceed it by less than one fiftieth, 49,900 µs.
        const uint64_t waited = (questions - 1) * apartUs;
        EXPECT_GE(checks.lastUs - checks.firstUs, waited);
        EXPECT_LT(checks.lastUs - checks.firstUs, waited + waited / 50);
    }
};

TEST_F(VirtMailTest, ASentMessageWaitsForTheParentsAcknowledge) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf3();
    ASSERT_NE(vf, nullptr);
    // MsgSize counts 32-bit words. Type 7 is not in the script, so the parent acknowledges it and
    // the send succeeds.
    TOVI_VIRTUAL_MAIL_MSG message{.VfNumber = 0, .MsgSize = 2, .MsgData = {0x00000007, 0x12345678}};
    Forget();
    EXPECT_EQ(ToviSendVirtualMail(vf, &message), TOVI_SUCCESS);
    EXPECT_EQ(MessagesToParent(), (std::vector<std::vector<UINT32>>{{0x00000007, 0x12345678}}));

    // Type 4 is the one the scripted parent never acknowledges, so the send polls until its limit
    // and gives the timeout status.
    message = {.VfNumber = 0, .MsgSize = 2, .MsgData = {0x00000004, 0x00000010}};
    vfs_[3]->ClearLog();
    EXPECT_EQ(ToviSendVirtualMail(vf, &message), kTimeout);
    ExpectQuestions(500, 5000);

    // Seventeen words are refused as an invalid parameter, not by a timeout; the receive test
    // checks the same size.
    message.MsgSize = 17;
    EXPECT_EQ(ToviSendVirtualMail(vf, &message), TOVI_INVALID_PARAMETER);
}

TEST_F(VirtMailTest, AMessageIsAwaitedFor501QuestionsAMillisecondApart) {
    const TOVI_ADAPTER_HANDLE vf = OpenVf3();
    ASSERT_NE(vf, nullptr);
    TOVI_VIRTUAL_MAIL_MSG message{.VfNumber = 0, .MsgSize = 2, .MsgData = {}};
    // Clears the mailbox traffic of the open, so the last entry counts only the polls of this
    // receive.
    vfs_[3]->ClearLog();
    EXPECT_EQ(ToviReceiveVirtualMail(vf, &message), kTimeout);
    // 501 questions have 500 waits between them, so the receive gives up after about half a
    // second.
    ExpectQuestions(501, 1000);
    message.MsgSize = 17;
    EXPECT_EQ(ToviReceiveVirtualMail(vf, &message), TOVI_INVALID_PARAMETER);
}

TEST_F(VirtMailTest, AWaitingMessageIsRead) {
    // JSON has no hexadecimal numbers: 536870912 is 0x20000000. With at_us 0 the message is there
    // before the receive starts, so no waiting is needed.
    const TOVI_ADAPTER_HANDLE vf = OpenVf3(json::parse(R"([{"at_us": 0, "words": [536870912, 3]}])"));
    ASSERT_NE(vf, nullptr);
    TOVI_VIRTUAL_MAIL_MSG message{.VfNumber = 0, .MsgSize = 2, .MsgData = {}};
    EXPECT_EQ(ToviReceiveVirtualMail(vf, &message), TOVI_SUCCESS);
    EXPECT_EQ(message.MsgData[0], 0x20000000u);
    EXPECT_EQ(message.MsgData[1], 3u);
}

// ---- the supported-device test ----------------------------------------------------------------------------------

TEST(VirtSupportedDevice, FamiliesAfterTheVz121sAreSupported) {
    struct Case {
        UINT16 deviceId;
        BOOLEAN supported;
    };
    // The physical VZ122 is accepted as well as its VF, so TRUE means that the family is supported
    // and does not tell that the device is a VF.
    for (const Case& c : {Case{KEVRA_DEV_ID_VZ121_0, FALSE}, Case{KEVRA_DEV_ID_VZ122_0, TRUE},
                          Case{VZ10X_VZ122_VF_DEVICE_ID, TRUE}, Case{0x0001, FALSE}}) {
        // Only the vendor and device ids are filled in; the answer does not need the signature,
        // class or location.
        _TOVI_DEVICE device{};
        device.VendorId = tovi_test::kMakerVendorId;
        device.DeviceId = c.deviceId;
        EXPECT_EQ(_ToviVz10xVirtIsSupportedVendorDevice(&device), c.supported) << std::hex << c.deviceId;
    }
    EXPECT_EQ(_ToviVz10xVirtIsSupportedVendorDevice(nullptr), FALSE);
}

// ---- end to end on the bundled machine --------------------------------------------------------------------------

class VirtAdapterEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    VirtAdapterEndToEnd() : BundledMachineTest("gbe-vf.json") {}
    // The base class has to run first, as it provides the machine the library is then initialised
    // on. The link question is reset because its state outlives a test.
    void SetUp() override {
        BundledMachineTest::SetUp();
        vz10x_virt_testing::ResetLinkQuestion();
        testing::internal::CaptureStdout();
        ASSERT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    // Counts the transmitted frames by the PCI address of the function that sent them, so a frame
    // sent by the parent is not mistaken for the VF's.
    size_t FramesFrom(const std::string& subject) const {
        const std::vector<sim::Event> frames = machine_->GetRecord().OfKind("gbe_dma_transmit");
        return static_cast<size_t>(
            std::ranges::count_if(frames, [&](const sim::Event& event) { return event.subject == subject; }));
    }
};

// The user's PF stays open throughout: the VF opens the same function a second time as its parent.
TEST_F(VirtAdapterEndToEnd, AnEnabledVfIsListedOpenedStartedCountsTheFrameItSendsAndGoesWithItsParent) {
    TOVI_ADAPTER_HANDLE pf = nullptr;
    ASSERT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &pf, 0), TOVI_SUCCESS);
    // The VFs have to be enabled before the scan, which lists only VFs that exist at that moment.
    ASSERT_EQ(ToviEnableVirtualDevices(pf, 2, TRUE), TOVI_SUCCESS);
    std::array<_TOVI_DEVICE_LOCATION, 2> locations{};
    // Goes in as the number of locations the array can hold and comes back as the number found.
    UINT32 count = static_cast<UINT32>(locations.size());
    ASSERT_EQ(ToviScanForEnabledVirtualDevices(pf, locations.data(), &count), TOVI_SUCCESS);
    ASSERT_EQ(count, 2u);

    _TOVI_DEVICE device{};
    ASSERT_EQ(ToviGetDeviceInformation(locations[1], &device), TOVI_SUCCESS);
    EXPECT_EQ(device.DeviceId, VZ10X_VZ122_VF_DEVICE_ID);
    TOVI_ADAPTER_HANDLE vf = nullptr;
    // Bit 31 asks for the rings and bit 24 for the hardware initialisation; the transmit below
    // uses the VF's own rings.
    ASSERT_EQ(ToviInitializeAdapter(locations[1], &device, &vf, 0x81000000), TOVI_SUCCESS);
    EXPECT_EQ(ToviGetMacType(vf), 63u);
    const TOVI_ADAPTER_HANDLE parent = static_cast<TOVI_ADAPTER_STRUCTURE*>(vf)->VirtualAdapter.PhysHandle;
    // The VF opens the physical function again instead of borrowing the user's handle, so
    // releasing the VF cannot close the user's adapter.
    ASSERT_NE(parent, pf);
    EXPECT_EQ(ToviGetMacType(parent), 62u);
    ASSERT_EQ(ToviStartAdapter(vf), TOVI_SUCCESS);
    EXPECT_EQ(static_cast<TOVI_ADAPTER_STRUCTURE*>(vf)->AdapterInitialized, TRUE);

    // VF 1's configuration dword 0 through the parent's window: its identifiers.
    UINT32 identifiers = 0;
    EXPECT_EQ(_ToviVz10xVirtReadPciConfig32(vf, 0, &identifiers), TOVI_SUCCESS);
    EXPECT_EQ(identifiers, 0x7A9C1E7Cu);

    ASSERT_EQ(ToviSetTransmitUnit(vf, TRUE), TOVI_SUCCESS);
    // Bytes 0x20 to 0x5F, 64 in all.
    std::vector<UINT8> frame(64);
    std::iota(frame.begin(), frame.end(), UINT8{0x20});
    ASSERT_EQ(ToviTransmitDataOnQueueAndConfirm(vf, 0, frame.data(), 64, 100, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(FramesFrom("0000:03:10.2"), 1u);
    kevra_hw_stats stats{};
    ASSERT_EQ(ToviGetAdapterStatistics(vf, &stats, sizeof stats), TOVI_SUCCESS);
    EXPECT_EQ(stats.gptc, 1u);

    // The VF goes first. Its release closes the parent it opened, while the user's PF stays valid
    // and can then disable the VFs and be released itself.
    ASSERT_EQ(ToviReleaseAdapter(vf), TOVI_SUCCESS);
    EXPECT_FALSE(_ToviIsHandleValid(parent));
    EXPECT_TRUE(_ToviIsHandleValid(pf));
    EXPECT_EQ(RequestCount("0x804/10"), RequestCount("0x804/11")) << "the VF's DMA memory given back";
    ASSERT_EQ(ToviEnableVirtualDevices(pf, 0, FALSE), TOVI_SUCCESS);
    ASSERT_EQ(ToviReleaseAdapter(pf), TOVI_SUCCESS);
    // Both opens of the PF claimed it and gave it back.
    EXPECT_EQ(RequestCount("0x804/3"), 2u);
    EXPECT_EQ(RequestCount("0x804/4"), 2u);
    // The last change recorded must be to zero VFs, after which neither VF function is found on
    // the bus.
    const std::vector<sim::Event> changes = machine_->GetRecord().OfKind("gbe_sriov_vfs");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().value, 0);
    for (const UINT32 function : {0u, 2u}) {
        EXPECT_EQ(sim::FindPciFunction(*machine_, tovi_test::Address(3, 16, function)), nullptr) << function;
    }
}

}  // namespace
