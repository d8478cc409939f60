// The adapter of a virtual function: its own two windows and two queue pairs, the shared code's VF operations,
// and the parent physical function (opened through the core) for what a VF cannot do itself.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/adapters/module0/vz10x_virt.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pciexp_i.h"

namespace {

// Trace masks for the debug prints below. Masks joined with | name more than one category for the
// same print.
constexpr UINT32 kEntry = TOVI_DEBUG_FUNCTION_ENTRY;
constexpr UINT32 kInitTrace = TOVI_DEBUG_INIT;
constexpr UINT32 kStartTrace = TOVI_DEBUG_ADAPTER_START;
constexpr UINT32 kReleaseTrace = TOVI_DEBUG_RELEASE;
constexpr UINT32 kSrrctlTrace = TOVI_DEBUG_ADAPTER_START | TOVI_DEBUG_OFFLOAD;

// Tested in InitFlags by start and release. Start allocates and sets up the rings only with this
// flag, and release stops the adapter and resets the hardware only with it.
constexpr UINT32 kFlagFull = TOVI_INIT_FLAG_FULL;
// Moves the top byte of InitFlags down: 0x81000000 >> 24 gives 0x81.
constexpr UINT32 kHardwareFlagsShift = 24;
// A top byte of exactly 0x80 counts as no request for hardware initialisation, just as 0 does.
// Another bit beside it, as in 0x81, makes start initialise the hardware.
constexpr UINT32 kOnlyFullFlag = 0x80;
constexpr UINT32 kDefaultAmount = 0xFFFFFFFF;

// Sets the length of the two queue control arrays, so it also bounds the loops that switch every
// queue off.
constexpr UINT32 kQueueCount = 2;
// Upper limit in bytes. The largest contiguous allocation lowers it further: with 4096 available
// the packet size is 4096, with 65536 it stays 9216.
constexpr UINT32 kLargestPacket = 9216;
constexpr UINT32 kMsixInterruptMask = 7;
constexpr TOVI_OFFLOAD_CAPABILITIES kSupportedOffloads = 0x2055;

// Last byte offset of a VF window, 0x4000 - 1. The window check uses it together with the four
// bytes of an access.
constexpr UINT32 kLastRegister = 0x3FFF;
// Single offsets that count as known. The list decides only whether an access is traced as illegal
// and what the existence query answers; it does not block an access.
constexpr std::array<UINT32, 39> kListedRegisters = {
    0x0000, 0x0004, 0x0008, 0x0C40, 0x0F04, 0x0F10, 0x0F14, 0x0F18, 0x0F34, 0x0F3C, 0x0F40, 0x0F44, 0x0F48,
    0x0F50, 0x1048, 0x1520, 0x1524, 0x1528, 0x152C, 0x1530, 0x1580, 0x1680, 0x1684, 0x1688, 0x1700, 0x1740,
    0x24E8, 0x2828, 0x2830, 0x2928, 0x2930, 0x30E8, 0x34E8, 0x3828, 0x3838, 0x383C, 0x3928, 0x3938, 0x393C};
// Both ends are inclusive, so 0x2818 belongs to the range that starts at 0x2800.
struct RegisterRange {
    UINT32 first;
    UINT32 last;
};
// Each offset between the ends matches, aligned or not: 0x0801 counts as listed because it lies in
// 0x0800 to 0x083F.
constexpr std::array<RegisterRange, 5> kListedRanges = {
    {{0x0800, 0x083F}, {0x2800, 0x2818}, {0x2900, 0x2918}, {0x3800, 0x3818}, {0x3900, 0x3918}}};

constexpr UINT32 kStatus = 0x0008;
constexpr UINT32 kGoodPacketsReceived = 0x0F10;
constexpr UINT32 kGoodPacketsTransmitted = 0x0F14;
constexpr UINT32 kGoodOctetsReceived = 0x0F18;
constexpr UINT32 kGoodOctetsTransmitted = 0x0F34;
constexpr UINT32 kMulticastPacketsReceived = 0x0F3C;
// Tail and head as the receive unit's enabling writes them, for queue 0 only.
constexpr UINT32 kVfRxTail = 0x2818;
constexpr UINT32 kVfRxHead = 0x2810;
// Lies above 0x3FFF, so the VF's own register functions refuse it for each queue number added to
// it.
constexpr UINT32 kVmolr = 0x5AD0;
constexpr UINT32 kVmolrDefaults = 0x59010000;

// The parent's registers.
constexpr UINT32 kParentRxEnablePerVf = 0x0C8C;
// One bit for each VF, as in the receive register above: VF 3 owns bit 3, value 0x8. Other VFs use
// the remaining bits, so a change has to keep them.
constexpr UINT32 kParentTxEnablePerVf = 0x0C90;
constexpr UINT32 kParentRctl = 0x0100;
// All four bits have to be set already for the write to be skipped. A parent value of 0x8002 has
// only two of them and is written back as 0x801A.
constexpr UINT32 kParentRctlBits = 0x801A;
constexpr UINT32 kParentTctl = 0x0400;
constexpr UINT32 kParentTctlEnable = 1u << 1;
// The address register selects a VF and a byte offset, and the data register then reads or writes
// that dword. The selection is one register for the whole parent, so select, access and clear
// belong together.
constexpr UINT32 kConfigWindowAddress = 0x5B88;
constexpr UINT32 kConfigWindowData = 0x5B8C;
constexpr UINT32 kConfigWindowEnable = 0x80000000;
// Puts the VF number above the 16-bit byte offset. VF 3 and dword 5 give 0x80000000 | 0x30000 |
// 0x14 = 0x80030014.
constexpr UINT32 kConfigWindowVfShift = 16;
// A VF is a PCI Express function: 4 KB of configuration space, well inside the window's 16-bit offset field.
constexpr UINT32 kVfConfigDwords = 1024;
// Dword 92 is byte offset 92 * 4 = 0x170, which is 0x10 into the SR-IOV capability at 0x160, where
// PCI Express keeps the number of VFs.
constexpr UINT32 kParentNumberOfVfsDword = 92;
// Four bits are enough because at most 15 VFs can be enabled.
constexpr UINT32 kNumberOfVfsMask = 0xF;

constexpr UINT16 kParentMailbox = 0;
// Limit for MsgSize, counted in mailbox words and not in bytes. A larger message is refused before
// the mailbox is touched.
constexpr UINT32 kMailWords = 16;
// No wait follows the last question, so 501 questions make 500 waits of 1 ms, about half a second
// at the longest.
constexpr UINT32 kMessageQuestions = 501;
constexpr UINT32 kMessageWaitMs = 1;
constexpr UINT32 kAckQuestions = 500;
constexpr UINT32 kAckWaitMs = 5;

// The comparison that uses this rests on the order of the shared code's MAC type values: a type
// counts as supported if it sorts after kevra_VZ121.
constexpr UINT32 kFirstFamilyAfterVz121 = kevra_VZ121 + 1;

// One flag for the whole process, as every VF shares it.
bool g_linkNotYetAsked = true;

// Can be null, before the interface is allocated or after it is freed. The release and undo paths
// test for that before they use the result.
TOVI_KEVRA_INTERFACE* InterfaceOf(TOVI_ADAPTER_HANDLE Handle) {
    return ToviVz10xInterface(Handle);
}

// Borrowed from the VF adapter, which owns the parent from the end of a successful initialisation
// until ReleaseParent. The result is null after that, and Handle itself must not be null.
TOVI_ADAPTER_HANDLE Parent(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->VirtualAdapter.PhysHandle;
}

// Computed from the location at each call. Device field 18 gives (18 - 16) / 2 = 1. Initialisation
// has checked the number against the parent's enabled VFs, so later callers use it as an index or
// bit number.
UINT32 VfNumber(TOVI_ADAPTER_HANDLE Handle) {
    return _ToviVz10xGetVfNumber(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->DeviceLocation);
}

// Looks in the single offsets first and then in the inclusive ranges. An unaligned offset such as
// 0x0802 passes, since only the bounds are compared.
bool IsListed(UINT32 Offset) {
    if (Offset > kLastRegister) return false;
    if (std::ranges::find(kListedRegisters, Offset) != kListedRegisters.end()) return true;
    return std::ranges::any_of(
        kListedRanges, [Offset](const RegisterRange& range) { return Offset >= range.first && Offset <= range.last; });
}

// Maps one 16 KB window and answers null on failure, so callers test the pointer and never see the
// status. The register window and the MSI-X window both come through here, which is why unmapping
// uses the same length for both.
void* MapWindow(UINT64 PhysicalAddress) {
    void* virtualAddress = nullptr;
    UINT32 length = VZ10X_VF_WINDOW_SIZE;
    if (ToviMmapAddress(&virtualAddress, PhysicalAddress, &length) != TOVI_SUCCESS) return nullptr;
    return virtualAddress;
}

// Unmaps with the physical address and length used for the mapping, so the address fields have to
// stay unchanged while a window is mapped. Each pointer is cleared afterwards, which makes a
// second call harmless and lets the register functions answer an I/O failure instead of using a
// dead mapping.
void UnmapWindows(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->RegisterSet != nullptr) {
        (void)ToviUnmapAddress(Adapter->RegisterSet, Adapter->HardwarePhysicalAddress, VZ10X_VF_WINDOW_SIZE);
        Adapter->RegisterSet = nullptr;
    }
    if (Adapter->MsixAddress != nullptr) {
        (void)ToviUnmapAddress(Adapter->MsixAddress, Adapter->MsixPhysicalAddress, VZ10X_VF_WINDOW_SIZE);
        Adapter->MsixAddress = nullptr;
    }
}

// Takes the pointer by reference so that the owner's field itself becomes null. Cleanup can then
// run on a half-built adapter or a second time without freeing twice.
template <typename Record>
void FreeAndClear(Record*& Pointer) {
    if (Pointer != nullptr) ToviFreeMemory(Pointer);
    Pointer = nullptr;
}

// The array pointers live inside the interface, so this has to run before AdapterInterface is
// freed. With no interface there is nothing to free.
void FreeQueueArrays(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_KEVRA_INTERFACE* interface = InterfaceOf(Adapter);
    if (interface == nullptr) return;
    FreeAndClear(interface->TxControl);
    FreeAndClear(interface->RxControl);
}

// The reference makes the last assignment clear the adapter's own field. Both the undo and the
// release come here, and a null handle means the parent was never opened or is already given back.
void ReleaseParent(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_ADAPTER_HANDLE& parent = Adapter->VirtualAdapter.PhysHandle;
    if (parent == nullptr) return;
    (void)ToviReleaseAdapter(parent);
    parent = nullptr;
}

// Gives back what a failed initialisation took, keeping its status; the core then frees the adapter.
class InitialisationUndo {
public:
    // Create it only once the interface is allocated and zeroed. From then on every early return
    // of the initialisation cleans up through the destructor.
    explicit InitialisationUndo(TOVI_ADAPTER_STRUCTURE* Adapter) : adapter_(Adapter) {}
    // Runs on each return that did not pass through Keep. The arrays go before the interface that
    // holds their pointers; steps that were never reached are still null and are skipped.
    ~InitialisationUndo() {
        if (kept_) return;
        ReleaseParent(adapter_);
        UnmapWindows(adapter_);
        FreeQueueArrays(adapter_);
        FreeAndClear(adapter_->AdapterInterface);
    }
    // A copy would have its own kept_ flag and would tear down the adapter even after the original
    // had kept it.
    InitialisationUndo(const InitialisationUndo&) = delete;
    InitialisationUndo& operator=(const InitialisationUndo&) = delete;
    // Belongs in the return statement of the successful path. Work added after it that fails would
    // no longer be undone.
    TOVI_STATUS Keep() {
        kept_ = true;
        return TOVI_SUCCESS;
    }

private:
    TOVI_ADAPTER_STRUCTURE* adapter_;
    bool kept_ = false;
};

// A VF number beyond the parent's enabled VFs (a location below the first VF gives 0xFFFFFFFF) would pick another
// function's enable bits, configuration dwords and receive address.
TOVI_STATUS CheckVfNumber(const TOVI_ADAPTER_STRUCTURE* Adapter) {
    // Reads through the parent's location rather than a handle, so the check works before the
    // parent is opened; PhysLocation has to be filled in first.
    UINT32 control = 0;
    const TOVI_STATUS read =
        ToviReadPciExConfig32(Adapter->VirtualAdapter.PhysLocation, kParentNumberOfVfsDword, &control);
    if (read != TOVI_SUCCESS) return read;
    // Numbers start at 0: with 7 VFs enabled, 0 to 6 pass and 7 is refused. With none enabled
    // every number is refused, and 0xFFFFFFFF fails against any count.
    if (_ToviVz10xGetVfNumber(Adapter->DeviceLocation) >= (control & kNumberOfVfsMask)) {
        return ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    }
    return TOVI_SUCCESS;
}

// The slot signature of initialisation hands the device record untyped.
TOVI_STATUS InitializeThroughSlot(TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle,
                                  UINT32 InitFlags) {
    // The table's slot takes a void pointer, so it cannot hold the typed function directly. The
    // cast requires callers of the slot to pass a _TOVI_DEVICE.
    return _ToviVz10xVirtInitializeAdapter(DeviceLocation, static_cast<_TOVI_DEVICE*>(DeviceInfo), Handle, InitFlags);
}

// Sets Bits in a parent register unless all of them are set already.
void SetParentBitsIfClear(TOVI_ADAPTER_HANDLE ParentHandle, UINT32 Register, UINT32 Bits) {
    UINT32 value = 0;
    // After a failed read nothing is written, because value would still be 0 and writing it back
    // would wipe the register's other bits.
    if (ToviReadMacRegister32(ParentHandle, Register, &value) != TOVI_SUCCESS) return;
    // Compares with the whole mask, so a register with only some of the bits set is still written.
    // The other bits are carried over from the value just read.
    if ((value & Bits) != Bits) (void)ToviWriteMacRegister32(ParentHandle, Register, value | Bits);
}

// The offset depends on the MAC type, the direction and the queue, so it is computed for each use
// and not kept as a constant.
UINT32 QueueControl(TOVI_ADAPTER_HANDLE Handle, bool Transmit, UINT32 Queue) {
    return Vz10xQueueRegisterOffset(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType, Transmit, Queue,
                                    Vz10xQueueRegister::Control);
}

void ClearEveryQueueEnable(TOVI_ADAPTER_HANDLE Handle, bool Transmit, UINT32 Queues) {
    for (UINT32 q = 0; q < Queues; ++q) {
        // The third argument holds the bits to clear and the fourth the bits to set; enabling a
        // queue passes the same bit in the other position.
        ToviVz10xUpdateMacRegister(Handle, QueueControl(Handle, Transmit, q), VZ10X_QUEUE_ENABLE, 0);
    }
}

}  // namespace

namespace vz10x_virt_testing {
void ResetLinkQuestion() {
    g_linkNotYetAsked = true;
}
}  // namespace vz10x_virt_testing

// ---- initialisation ---------------------------------------------------------------------------------------------

void _ToviVz10xVirtGetMemoryAddress(TOVI_ADAPTER_STRUCTURE*, _TOVI_DEVICE* Device, void** VirtualAddress,
                                    TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    *PhysicalAddress = ToviGetMemoryResource(Device, 0, TOVI_IO_TYPE_MEM);
    // Maps only if the caller has no mapping yet and the device reports memory for resource 0. A
    // failed mapping leaves the pointer null, and the initialisation turns that into an error.
    if (*VirtualAddress == nullptr && *PhysicalAddress != 0) *VirtualAddress = MapWindow(*PhysicalAddress);
}

// Resource 1 holds the MSI-X window. Unlike the register window it is optional: with no address or
// a failed mapping MsixAddress is not usable, and initialisation still goes on.
void _ToviVz10xVirtGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    Adapter->MsixPhysicalAddress = ToviGetMemoryResource(Device, 1, TOVI_IO_TYPE_MEM);
    if (Adapter->MsixPhysicalAddress != 0) Adapter->MsixAddress = MapWindow(Adapter->MsixPhysicalAddress);
}

// Answers success whatever the calls inside return. The interface must exist and the MAC type must
// be known before this runs.
TOVI_STATUS _ToviVz10xVirtInitializeSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32) {
    kevra_hw* hw = &InterfaceOf(Adapter)->Shared;
    (void)kevra_setup_init_funcs(hw, TRUE);
    (void)_ToviVz10xGetBusInfo(Adapter, FALSE);
    // The defaults go into the adapter's settings first and are then copied to the shared code. In
    // the other order the shared code would get the settings from before.
    _ToviVz10xSetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
    _ToviVz10xMapLinkSettingsToShared(&Adapter->LinkSettings, hw);
    // Clears the flash record to empty; nothing in the VF's set-up fills it.
    Adapter->FlashInfo = TOVI_FLASH_INFORMATION{};
    return TOVI_SUCCESS;
}

// Has to run before the control arrays are allocated, since their lengths come from these two
// counts.
void _ToviVz10xVirtDetermineQueueCounts(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_KEVRA_INTERFACE* interface = InterfaceOf(Adapter);
    interface->NumberOfTxQueues = kQueueCount;
    interface->NumberOfRxQueues = kQueueCount;
}

// Builds the VF in dependent steps: interface, MAC type, windows, function table, shared code,
// queue arrays, and last the parent. *Handle must already hold an adapter made by the caller; this
// function fills it and does not allocate it. A failure after the interface exists goes through
// the undo, which leaves the adapter structure itself to the core.
TOVI_STATUS _ToviVz10xVirtInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                            TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
    ToviMaskedDebugPrint(kEntry | kInitTrace, "Entering _ToviVz10xVirtInitializeAdapter\n");
    if (Handle == nullptr || DeviceInfo == nullptr) return TOVI_INVALID_PARAMETER;
    ToviMaskedDebugPrint(kInitTrace, "  InitFlags       = 0x%08X\n", InitFlags);
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(*Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);

    adapter->AdapterInterface = ToviAllocateMemory(sizeof(TOVI_KEVRA_INTERFACE));
    if (adapter->AdapterInterface == nullptr) {
        ToviMaskedDebugPrint(kInitTrace, "Failed to allocate memory for adapter interface\n");
        return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    }
    *InterfaceOf(adapter) = TOVI_KEVRA_INTERFACE{};
    // Placed after the interface is zeroed, because the undo reads the queue array pointers from
    // it. Uninitialised pointers there would be freed as if they were real.
    InitialisationUndo undo(adapter);

    if (!_ToviVz10xSetMacIdFromPci(adapter)) {
        ToviMaskedDebugPrint(kInitTrace, "Device appears to not be a supported 1gb device\n");
        return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    }
    _ToviVz10xVirtGetMemoryAddress(adapter, DeviceInfo, &adapter->RegisterSet, &adapter->HardwarePhysicalAddress);
    _ToviVz10xVirtGetMsixAddress(adapter, DeviceInfo);
    // Only the register window is required. The test comes after both windows were tried, and the
    // undo unmaps the MSI-X window if that one succeeded.
    if (adapter->RegisterSet == nullptr) {
        ToviMaskedDebugPrint(kInitTrace, "Device could not get mapped memory address\n");
        return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    }

    _ToviVz10xVirtInitAdapterFunctions(adapter);
    TOVI_KEVRA_INTERFACE& interface = *InterfaceOf(adapter);
    kevra_hw& hw = interface.Shared;
    // Links the shared code's hardware record back to this adapter and to the mapped registers.
    // Both have to be in place before the shared code is set up below.
    hw.back = adapter;
    hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
    hw.mac.get_link_status = FALSE;
    std::ranges::fill(hw.mac.addr, UINT8{0});
    // Start returns early for an adapter that is not marked stopped, so a new adapter has to begin
    // as stopped.
    adapter->AdapterStopped = TRUE;

    (void)_ToviVz10xVirtInitializeSharedCode(adapter, InitFlags);
    _ToviVz10xVirtDetermineQueueCounts(adapter);
    auto tx = tovi_heap::AllocateArray<_KEVRA_TX_CONTROL_STRUCT>(interface.NumberOfTxQueues);
    auto rx = tovi_heap::AllocateArray<_KEVRA_RX_CONTROL_STRUCT>(interface.NumberOfRxQueues);
    // If only one array was allocated, its owning pointer frees it on this return. The interface
    // takes over both arrays only after this test.
    if (tx == nullptr || rx == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    interface.TxControl = tx.release();
    interface.RxControl = rx.release();
    adapter->MaxPacketSize = std::min(ToviGetMaximumContiguousAllocationSize(), kLargestPacket);
    adapter->VirtualAdapter.IsVirtualDevice = TRUE;

    PCI_EXPRESS_SLOT_ID parentSlot{};
    // The slot is copied out of the VF location as bytes. It names the parent's slot, from which
    // the next call finds the parent's location.
    std::memcpy(&parentSlot, &DeviceLocation.Vf.ParentSlotId, sizeof parentSlot);
    if (const TOVI_STATUS status =
            ToviGetDeviceLocationFromPciExpressSlot(parentSlot, &adapter->VirtualAdapter.PhysLocation);
        status != TOVI_SUCCESS) {
        return status;
    }
    // Comes before the parent is opened, so a location with a bad VF number fails without a parent
    // to give back.
    if (const TOVI_STATUS status = CheckVfNumber(adapter); status != TOVI_SUCCESS) return status;
    const TOVI_STATUS parent =
        ToviInitializeAdapter(adapter->VirtualAdapter.PhysLocation, nullptr, &adapter->VirtualAdapter.PhysHandle, 0);
    if (parent != TOVI_SUCCESS) {
        // The core has freed the parent it could not initialise.
        adapter->VirtualAdapter.PhysHandle = nullptr;
        return parent;
    }
    return undo.Keep();
}

// Fills the slots in three groups: the VF's own operations, the physical function's operations
// that work unchanged on the VF's queues and records, and the mail pair. The reused ones see a VF
// only through its adapter structure, so a change to one of them affects both kinds of adapter.
// Slots not named here keep what they held.
void _ToviVz10xVirtInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_NDI_FUNCTION_TABLE& t = Adapter->NdiFunctions;
    t.ToviFuncInitializeAdapter = InitializeThroughSlot;
    t.ToviFuncReleaseAdapter = _ToviVz10xVirtReleaseAdapter;
    t.ToviFuncStartAdapter = _ToviVz10xVirtStartAdapter;
    t.ToviFuncStopAdapter = _ToviVz10xVirtStopAdapter;
    t.ToviFuncResetAdapter = _ToviVz10xVirtResetAdapter;
    t.ToviFuncCalculateMaxPacketSize = _ToviVz10xVirtCalculateMaxPacketSize;
    t.ToviFuncGetAdapterFamily = _ToviVz10xVirtGetAdapterFamily;
    t.ToviFuncReadMacRegister32 = _ToviVz10xVirtReadMacRegister32;
    t.ToviFuncWriteMacRegister32 = _ToviVz10xVirtWriteMacRegister32;
    t.ToviFuncSetInterrupts = _ToviVz10xVirtSetInterrupts;
    t.ToviFuncResetLink = _ToviVz10xVirtResetLink;
    t.ToviFuncGetLinkState = _ToviVz10xVirtGetLinkState;
    t.ToviFuncGetLinkCapabilities = _ToviVz10xVirtGetLinkCapabilities;
    t.ToviFuncHasLinkChanged = _ToviVz10xVirtHasLinkChanged;
    t.ToviFuncGetMediaType = _ToviVz10xVirtGetMediaType;
    t.ToviFuncReadAdapterMacAddress = _ToviVz10xVirtReadAdapterMacAddress;
    t.ToviFuncGetAdapterStatistics = _ToviVz10xVirtGetAdapterStatistics;
    t.ToviFuncUpdateTxRxStatistics = _ToviVz10xVirtUpdateTxRxStatistics;
    t.ToviFuncSetRxDescriptorType = _ToviVz10xVirtSetRxDescriptorType;
    t.ToviFuncSetTxDescriptorType = _ToviVz10xVirtSetTxDescriptorType;
    t.ToviFuncInitializeOffloadCapabilities = _ToviVz10xVirtInitializeOffloadCapabilities;
    t.ToviFuncSetTransmitUnit = _ToviVz10xVirtSetTransmitUnit;
    t.ToviFuncSetReceiveUnit = _ToviVz10xVirtSetReceiveUnit;
    t.ToviFuncIsQueueEnabled = _ToviVz10xVirtIsQueueEnabled;
    t.ToviFuncGetAdapterMsiXInterruptMask = _ToviVz10xVirtGetAdapterMsiXInterruptMask;
    t.ToviFuncGetMsixMemorySize = _ToviVz10xVirtGetMsixMemorySize;
    t.ToviFuncReadMsixMemory32 = _ToviVz10xReadMsixMemory32;
    t.ToviFuncWriteMsixMemory32 = _ToviVz10xWriteMsixMemory32;
    t.ToviFuncGetRegisterSetAddress = ToviVz10xGetRegisterSetAddress;
    t.ToviFuncGetLinkSettings = ToviVz10xGetLinkSettings;
    t.ToviFuncClearAdapterStatistics = ToviVz10xClearAdapterStatistics;
    t.ToviFuncGetRxDescriptorType = _ToviVz10xGetRxDescriptorType;
    t.ToviFuncGetTxDescriptorType = _ToviVz10xGetTxDescriptorType;
    t.ToviFuncGetCurrentRxHwBuffer = _ToviVz10xGetCurrentRxHwBuffer;
    t.ToviFuncGetCurrentTxHwBuffer = _ToviVz10xGetCurrentTxHwBuffer;
    t.ToviFuncGiveCurrentRxResourceBackToHw = _ToviVz10xGiveCurrentRxResourceBackToHw;
    t.ToviFuncGetReceiveResourceCountOnQueue = _ToviVz10xGetReceiveResourceCountOnQueue;
    t.ToviFuncGetTransmitDescriptorCountOnQueue = _ToviVz10xGetTransmitDescriptorCountOnQueue;
    t.ToviFuncTransmitDataOnQueueAndConfirm = _ToviVz10xTransmitDataOnQueueAndConfirm;
    t.ToviFuncTransmitDataOnQueue = _ToviVz10xTransmitDataOnQueue;
    t.ToviFuncReceiveDataOnQueue = _ToviVz10xReceiveDataOnQueue;
    t.ToviFuncTransmitDataAndDescriptorOnQueue = _ToviVz10xTransmitDataAndDescriptorOnQueue;
    t.ToviFuncTransmitDescriptorOnQueue = _ToviVz10xTransmitDescriptorOnQueue;
    t.ToviFuncReceiveDataAndDescriptorOnQueue = _ToviVz10xReceiveDataAndDescriptorOnQueue;
    t.ToviFuncLoadPackets = _ToviVz10xLoadPackets;
    t.ToviFuncTransmitPackets = _ToviVz10xTransmitPackets;
    t.ToviFuncGetTransmitResourceCountOnQueue = _ToviGetTransmitResourceCountOnQueue;
    t.ToviFuncSetResourceCalculationMethod = _ToviVz10xSetResourceCalculationMethod;
    t.ToviFuncGetSupportedResourceMethods = _ToviVz10xGetSupportedResourceMethods;
    t.ToviFuncGetRxControlStructure = ToviVz10xGetRxControlStructure;
    t.ToviFuncGetRxControlStructureForQueue = _ToviVz10xGetRxControlStructureForQueue;
    t.ToviFuncGetTxControlStructure = ToviVz10xGetTxControlStructure;
    t.ToviFuncGetTxControlStructureForQueue = _ToviVz10xGetTxControlStructureForQueue;
    t.ToviFuncSetCurrentTxQueue = _ToviVz10xSetCurrentTxQueue;
    t.ToviFuncSetCurrentRxQueue = _ToviVz10xSetCurrentRxQueue;
    t.ToviFuncGetCurrentTxQueue = _ToviVz10xGetCurrentTxQueue;
    t.ToviFuncGetCurrentRxQueue = _ToviVz10xGetCurrentRxQueue;
    t.ToviFuncGetTxQueueCount = _ToviVz10xGetTxQueueCount;
    t.ToviFuncGetRxQueueCount = _ToviVz10xGetRxQueueCount;
    t.ToviFuncGetRxResourceAllocation = _ToviVz10xGetRxResourceAllocationAmount;
    t.ToviFuncGetTxResourceAllocation = _ToviVz10xGetTxResourceAllocationAmount;
    t.ToviFuncSetOffloadMode = _ToviVz10xSetOffloadMode;
    t.ToviFuncAllocateTransmitResources = ToviVz10xAllocateTransmitResources;
    t.ToviFuncAllocateReceiveResources = ToviVz10xAllocateReceiveResources;
    t.ToviFuncFreeTransmitResources = ToviVz10xFreeTransmitResources;
    t.ToviFuncFreeReceiveResources = ToviVz10xFreeReceiveResources;
    t.ToviFuncSendVirtualMail = _ToviVz10xSendVirtualFunctionMail;
    t.ToviFuncRcvVirtualMail = _ToviVz10xRcvVirtualFunctionMail;
    // These four are cleared on purpose, so that no operation set earlier in the table stays in
    // place for a VF.
    t.ToviFuncGetMsiCapabilities = nullptr;
    t.ToviFuncGetMsiXCapabilities = nullptr;
    t.ToviFuncIsVlanIdEnabled = nullptr;
    t.ToviFuncSetupVlanFiltering = nullptr;
}

// ---- start, stop, reset, release ----------------------------------------------------------------------------------

BOOLEAN _ToviVz10xVirtInitHardware(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kEntry | kStartTrace, "Entering _ToviVz10xVirtInitHardware\n");
    // Start calls this each time its flags ask for hardware initialisation. The flag keeps a plain
    // stop and start from resetting the hardware again.
    if (Adapter->AdapterInitialized) {
        ToviMaskedDebugPrint(kStartTrace, "Initialization skipped because NIC is already initialized.\n");
        return TRUE;
    }
    // The permanent address is fetched from the parent before the reset and initialisation of the
    // shared code, which work on the same hardware record.
    kevra_hw* hw = &InterfaceOf(Adapter)->Shared;
    ToviMaskedDebugPrint(kStartTrace, "Reading MAC Address from shared code\n");
    (void)_ToviVz10xVirtReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
    (void)kevra_reset_hw(hw);
    ToviDelayMilliseconds(5);
    (void)_ToviVz10xResetAllTransmitBuffers(Adapter);
    {
        // Raises the trace only for the scope of the braces around the shared code's
        // initialisation.
        const Vz10xRaisedTrace raised(kStartTrace);
        (void)kevra_init_hw(hw);
    }
    // Set after the shared code's reset and initialisation, from the location rather than from
    // anything those calls found.
    hw->dev_spec.vf.vf_number = VfNumber(Adapter);
    Adapter->AdapterInitialized = TRUE;
    return TRUE;
}

TOVI_STATUS _ToviVz10xVirtSetupTxRxResources(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The type has to be in the control structures before the common set-up below, which works
    // from those structures.
    for (_KEVRA_TX_CONTROL_STRUCT& queue : Vz10xTxQueues(Adapter)) queue.DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    for (_KEVRA_RX_CONTROL_STRUCT& queue : Vz10xRxQueues(Adapter)) queue.DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
    return _ToviVz10xSetupTxRxResources(Adapter);
}

// Stops first, initialises the hardware if the flags ask for it, then builds the rings and marks
// the adapter started last. A failure on the way leaves AdapterStopped set, so a later start tries
// again instead of returning early. The transmit and receive units are not enabled here.
TOVI_STATUS _ToviVz10xVirtStartAdapter(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kEntry, "_ToviVz10xVirtStartAdapter: Begin ");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!adapter->AdapterStopped) {
        ToviMaskedDebugPrint(kStartTrace, "Adapter is already started, exiting ToviVz10xStartAdapter\n");
        return TOVI_SUCCESS;
    }
    (void)ToviStopAdapter(Handle);
    // Only the top byte of InitFlags matters here. 0x00 and 0x80 skip the hardware initialisation;
    // 0x81 or 0x01 runs it.
    const UINT32 hardwareFlags = adapter->InitFlags >> kHardwareFlagsShift;
    const bool hardwareInitialised =
        hardwareFlags != 0 && hardwareFlags != kOnlyFullFlag && _ToviVz10xVirtInitHardware(adapter) == TRUE;
    // Tested apart from the hardware flags, so the rings can be built without the hardware being
    // initialised, and the other way round.
    const bool full = (adapter->InitFlags & kFlagFull) != 0;
    if (full) {
        if (const TOVI_STATUS status = ToviVz10xAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviVz10xVirtStartAdapter failed to allocate TX resources\n");
            return status;
        }
        if (const TOVI_STATUS status = ToviVz10xAllocateReceiveResources(Handle, kDefaultAmount, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviVz10xVirtStartAdapter failed to allocate RX resources\n");
            return status;
        }
        if (const TOVI_STATUS status = _ToviVz10xVirtSetupTxRxResources(adapter); status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviVz10xStartAdapter setup TX and RX resources\n");
            return status;
        }
    }
    // The register defaults need both halves: initialised hardware and a queue whose type was set
    // with the rings. Only queue 0 gets them.
    if (hardwareInitialised && full) {
        ToviMaskedDebugPrint(kStartTrace, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
        (void)_ToviVz10xVirtSetupRxDefaultsOnQueue(adapter, 0);
    }
    // Cleared last, so each error return above leaves the adapter marked as stopped.
    adapter->AdapterStopped = FALSE;
    return TOVI_SUCCESS;
}

// Switches the units and interrupts off through the core, then marks the adapter stopped and waits
// half a second before it returns. The rings and their buffers stay allocated.
TOVI_STATUS _ToviVz10xVirtStopAdapter(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kEntry, "_ToviVz10xVirtStopAdapter: Begin ");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviMaskedDebugPrint(kStartTrace, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    (void)ToviSetTransmitUnit(Handle, FALSE);
    (void)ToviSetReceiveUnit(Handle, FALSE);
    (void)ToviSetInterrupts(Handle, FALSE);
    adapter->AdapterStopped = TRUE;
    ToviDelayMilliseconds(500);
    return TOVI_SUCCESS;
}

// Goes through the core's stop and start, so that the slots of the table are used. The restart's
// status is the result.
TOVI_STATUS _ToviVz10xVirtResetAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    (void)ToviStopAdapter(Handle);
    // Puts the link settings back to their defaults in both the adapter and the shared code;
    // settings chosen before the reset are lost.
    _ToviVz10xSetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _ToviVz10xMapLinkSettingsToShared(&adapter->LinkSettings, &InterfaceOf(adapter)->Shared);
    // Without this the hardware initialisation in the start below would see the flag still set and
    // skip itself.
    adapter->AdapterInitialized = FALSE;
    return ToviStartAdapter(Handle);
}

// Takes the adapter apart in an order that keeps each step's needs alive: the hardware reset needs
// the mapped registers, freeing the rings needs the control arrays, and the arrays need the
// interface. The adapter structure itself is left allocated.
TOVI_STATUS _ToviVz10xVirtReleaseAdapter(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kEntry | kReleaseTrace, "_ToviVz10xVirtReleaseAdapter: Begin ");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // After this PhysHandle is null. The stop below still works because switching the units off
    // touches only the VF's own registers; a disable path that reached for the parent would break
    // here.
    ReleaseParent(adapter);
    // A missing interface skips the stop and reset, which would need the shared code's record.
    if ((adapter->InitFlags & kFlagFull) != 0 && InterfaceOf(adapter) != nullptr) {
        ToviMaskedDebugPrint(kReleaseTrace, "Stopping the adapter\n");
        (void)ToviStopAdapter(Handle);
        ToviDelayMilliseconds(10);
        ToviMaskedDebugPrint(kReleaseTrace, "Resetting the hardware\n");
        (void)kevra_reset_hw(&InterfaceOf(adapter)->Shared);
        adapter->AdapterInitialized = FALSE;
    }
    ToviMaskedDebugPrint(kReleaseTrace, "Freeing tx/rx resources\n");
    // Rings and buffers are described by the control arrays, so they have to go before
    // FreeQueueArrays.
    if (InterfaceOf(adapter) != nullptr) {
        (void)ToviVz10xFreeTransmitResources(Handle);
        (void)ToviVz10xFreeReceiveResources(Handle);
    }
    FreeQueueArrays(adapter);
    ToviMaskedDebugPrint(kReleaseTrace, "Unmapping registerset and flash\n");
    // Comes after the last register access of the release, the hardware reset above.
    UnmapWindows(adapter);
    FreeAndClear(adapter->AdapterInterface);
    FreeAndClear(adapter->DeviceSpecific);
    return TOVI_SUCCESS;
}

// ---- fixed properties ---------------------------------------------------------------------------------------------

UINT32 _ToviVz10xVirtCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE) {
    // Same formula as in the initialisation, worked out anew instead of returning the stored
    // MaxPacketSize.
    return std::min(ToviGetMaximumContiguousAllocationSize(), kLargestPacket);
}

TOVI_DEVICE_FAMILY _ToviVz10xVirtGetAdapterFamily(TOVI_ADAPTER_HANDLE) {
    // The same answer for every VF; the handle is not looked at.
    return 0;
}

UINT32 _ToviVz10xVirtGetMsixMemorySize(TOVI_ADAPTER_HANDLE) {
    return VZ10X_VF_WINDOW_SIZE;
}

UINT32 _ToviVz10xVirtGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE) {
    return kMsixInterruptMask;
}

// Only records what is supported in the adapter; no register is written and no offload is switched
// on.
TOVI_STATUS _ToviVz10xVirtInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    adapter->OffloadInfo.SupportedOffload = kSupportedOffloads;
    return TOVI_SUCCESS;
}

// Accepts either request without touching a register, so the interrupt step of a stop has no
// effect through this function.
TOVI_STATUS _ToviVz10xVirtSetInterrupts(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    return TOVI_SUCCESS;
}

// Asks the shared code on a scratch record that carries nothing but the device ID, so no adapter
// or mapping is needed. The vendor ID is not compared.
BOOLEAN _ToviVz10xVirtIsSupportedVendorDevice(_TOVI_DEVICE* Device) {
    if (Device == nullptr) return FALSE;
    kevra_hw hw{};
    // Starts from the undefined type, so the comparison below does not depend on what a zeroed
    // record would mean.
    hw.mac.type = kevra_undefined;
    hw.device_id = Device->DeviceId;
    (void)kevra_set_mac_type(&hw);
    return hw.mac.type >= kFirstFamilyAfterVz121 ? TRUE : FALSE;
}

// ---- registers ----------------------------------------------------------------------------------------------------

namespace {
// The four bytes of an access lie in the 16 KB window: 0x3FFD-0x3FFF would reach past the mapping.
bool InWindow(UINT32 RegisterOffset) {
    // The sum is taken in 64 bits so that it cannot wrap. 0x3FFC + 4 = 0x4000 just fits, while
    // 0x3FFD + 4 = 0x4001 does not.
    return RegisterOffset <= kLastRegister && UINT64{RegisterOffset} + sizeof(UINT32) <= VZ10X_VF_WINDOW_SIZE;
}
}  // namespace

BOOLEAN _ToviVz10xVirtDoesRegisterExist(UINT32 RegisterOffset) {
    return IsListed(RegisterOffset) ? TRUE : FALSE;
}

TOVI_STATUS _ToviVz10xVirtWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Traced before the window check, so a refused offset shows up in the trace as well.
    if (!IsListed(RegisterOffset)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_WRITE, "Write of illegal register offset 0x%05x\n", RegisterOffset);
    }
    if (!InWindow(RegisterOffset)) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    // The pointer is null once the windows are unmapped.
    if (adapter->RegisterSet == nullptr) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    (void)ToviWriteRegister32(static_cast<UINT8*>(adapter->RegisterSet) + RegisterOffset, Value);
    return TOVI_SUCCESS;
}

// *Value is written only on success. Callers that ignore the status therefore set their variable
// to a known value first.
TOVI_STATUS _ToviVz10xVirtReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    if (!IsListed(RegisterOffset)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_REGISTER_READ, "Read of illegal register offset 0x%05x\n", RegisterOffset);
    }
    // 0x5AD0 ends here, for example: traced as not listed, then refused with *Value unchanged.
    if (!InWindow(RegisterOffset)) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    if (adapter->RegisterSet == nullptr) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    *Value = ToviReadRegister32(static_cast<UINT8*>(adapter->RegisterSet) + RegisterOffset);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtReadPciConfig32(TOVI_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value) {
    if (_ToviLiveAdapter(Handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Dword 1023 is the last one, at byte offset 4092 = 0xFFC. The limit also keeps the offset
    // clear of the VF number, which starts at bit 16.
    if (Value == nullptr || Dword >= kVfConfigDwords) return TOVI_INVALID_PARAMETER;
    const TOVI_ADAPTER_HANDLE parent = Parent(Handle);
    // For VF 2 and dword 1 this gives 0x80000000 | 0x20000 | 4 = 0x80020004. The address is set
    // back to 0 after the data access, so no VF stays selected.
    const UINT32 select = kConfigWindowEnable | VfNumber(Handle) << kConfigWindowVfShift | Dword * 4;
    (void)ToviWriteMacRegister32(parent, kConfigWindowAddress, select);
    (void)ToviReadMacRegister32(parent, kConfigWindowData, Value);
    (void)ToviWriteMacRegister32(parent, kConfigWindowAddress, 0);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtWritePciConfig32(TOVI_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32 Value) {
    if (_ToviLiveAdapter(Handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Dword >= kVfConfigDwords) return TOVI_INVALID_PARAMETER;
    const TOVI_ADAPTER_HANDLE parent = Parent(Handle);
    // Selection is the same as for a read. The address has to be written before the data, since it
    // decides which VF and dword the data goes to.
    const UINT32 select = kConfigWindowEnable | VfNumber(Handle) << kConfigWindowVfShift | Dword * 4;
    (void)ToviWriteMacRegister32(parent, kConfigWindowAddress, select);
    (void)ToviWriteMacRegister32(parent, kConfigWindowData, Value);
    (void)ToviWriteMacRegister32(parent, kConfigWindowAddress, 0);
    return TOVI_SUCCESS;
}

// ---- units, queues and descriptor types ---------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xVirtSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Clears the enable of both queues and leaves the parent alone: its unit enable serves other
    // VFs too, and during a release the parent is already gone.
    if (Enable == FALSE) {
        ClearEveryQueueEnable(Handle, true, static_cast<UINT32>(Vz10xTxQueues(Handle).size()));
        return TOVI_SUCCESS;
    }
    const TOVI_ADAPTER_HANDLE parent = Parent(Handle);
    // VF 3 sets 1 << 3 = 0x8 and keeps the bits of the other VFs. The & 31 keeps the shift below
    // the width of the integer, which C++ requires.
    ToviVz10xUpdateMacRegister(parent, kParentTxEnablePerVf, 0, 1u << (VfNumber(Handle) & 31));
    SetParentBitsIfClear(parent, kParentTctl, kParentTctlEnable);
    // The VF's own queue comes last, when the parent already lets it transmit. Only queue 0 is
    // enabled, although disabling covers every queue.
    ToviVz10xUpdateMacRegister(Handle, QueueControl(Handle, true, 0), 0, VZ10X_QUEUE_ENABLE);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
    // As for transmit, a disable stays within the VF's own registers, so it also works without a
    // parent.
    if (Enable == FALSE) {
        ClearEveryQueueEnable(Handle, false, static_cast<UINT32>(queues.size()));
        return TOVI_SUCCESS;
    }
    const UINT32 control = QueueControl(Handle, false, 0);
    // The enable is cleared and set again, so that a queue that was already on goes through a
    // disabled state before head and tail are rewritten.
    ToviVz10xUpdateMacRegister(Handle, control, VZ10X_QUEUE_ENABLE, 0);
    ToviVz10xUpdateMacRegister(Handle, control, 0, VZ10X_QUEUE_ENABLE);
    (void)ToviWriteMacRegister32(Handle, kVfRxHead, 0);
    // Without a ring the tail stays at the head rather than 0xFFFFFFFF.
    const UINT32 descriptors = queues.empty() ? 0 : queues[0].RxDescCount;
    (void)ToviWriteMacRegister32(Handle, kVfRxTail, descriptors == 0 ? 0 : descriptors - 1);
    const TOVI_ADAPTER_HANDLE parent = Parent(Handle);
    // The parent lets packets through to this VF only after the queue's head and tail are set.
    ToviVz10xUpdateMacRegister(parent, kParentRxEnablePerVf, 0, 1u << (VfNumber(Handle) & 31));
    SetParentBitsIfClear(parent, kParentRctl, kParentRctlBits);
    return TOVI_SUCCESS;
}

BOOLEAN _ToviVz10xVirtIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
    const UINT32 queues = Transmit ? ToviGetTxQueueCount(Handle) : ToviGetRxQueueCount(Handle);
    // Refuses a queue beyond the count before its register offset is computed; such an offset
    // could belong to something else.
    if (QueueNumber >= queues) return FALSE;
    UINT32 value = 0;
    // A failed read counts as not enabled, so FALSE does not prove that the hardware bit is clear.
    if (ToviReadMacRegister32(Handle, QueueControl(Handle, Transmit == TRUE, QueueNumber), &value) != TOVI_SUCCESS) {
        return FALSE;
    }
    return (value & VZ10X_QUEUE_ENABLE) != 0 ? TRUE : FALSE;
}

// The requested type is only traced when it differs; success is the answer for any type. Changes
// the control structures alone and writes no register.
TOVI_STATUS _ToviVz10xVirtSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type) {
    if (Type != TOVI_DESCRIPTOR_ADVANCED) {
        ToviMaskedDebugPrint(kStartTrace,
                             "_ToviVz10xVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                             Type);
    }
    for (_KEVRA_TX_CONTROL_STRUCT& queue : Vz10xTxQueues(Handle)) {
        if (queue.DescriptorType == TOVI_DESCRIPTOR_ADVANCED) continue;
        queue.DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
        ToviMaskedDebugPrint(kStartTrace, "Setting TX descriptor type %d\n", TOVI_DESCRIPTOR_ADVANCED);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type) {
    if (Type != TOVI_DESCRIPTOR_ADVANCED) {
        ToviMaskedDebugPrint(kStartTrace,
                             "_ToviVz10xVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                             Type);
    }
    const TOVI_KEVRA_INTERFACE* interface = InterfaceOf(Handle);
    // Without an interface there are no queues to change, and the call still counts as done.
    if (interface == nullptr) return TOVI_SUCCESS;
    // Remembered because setting up a queue's defaults below may move the current queue, which
    // callers rely on staying the same.
    const UINT32 current = interface->CurrentRxQueue;
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Handle);
    for (UINT32 q = 0; q < queues.size(); ++q) {
        // Queues that are advanced already are left alone, so repeating the call does not write
        // their registers again.
        if (queues[q].DescriptorType == TOVI_DESCRIPTOR_ADVANCED) continue;
        queues[q].DescriptorType = TOVI_DESCRIPTOR_ADVANCED;
        // Only a queue that already has its ring needs its register defaults written now; for the
        // others the ring set-up comes later and finds the new type.
        if (queues[q].RxDescVirtual != nullptr) (void)_ToviVz10xSetupRxDefaultsOnQueue(Handle, q);
    }
    // The interface is read again here, so the queue is switched back only if the loop really
    // moved it.
    if (interface->CurrentRxQueue != current) (void)ToviSetCurrentRxQueue(Handle, current);
    return TOVI_SUCCESS;
}

// Reads the queue's SRRCTL, fits buffer size and descriptor type into it and writes it back. The
// descriptor type must already be in the control structure. Register statuses are dropped, and the
// answer is success.
TOVI_STATUS _ToviVz10xVirtSetupRxDefaultsOnQueue(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue) {
    const UINT32 rxSize = Vz10xDataBufferSize();
    const std::span<_KEVRA_RX_CONTROL_STRUCT> queues = Vz10xRxQueues(Adapter);
    const TOVI_DESCRIPTOR_TYPE descriptorType =
        Queue < queues.size() ? queues[Queue].DescriptorType : TOVI_DESCRIPTOR_LEGACY;
    const UINT32 reg = Vz10xQueueRegisterOffset(ToviGetMacType(Adapter), false, Queue, Vz10xQueueRegister::Srrctl);
    UINT32 srrctl = 0;
    (void)ToviReadMacRegister32(Adapter, reg, &srrctl);
    srrctl = Vz10xSrrctlForBufferSize(srrctl, rxSize, descriptorType);
    (void)ToviWriteMacRegister32(Adapter, reg, srrctl);
    ToviMaskedDebugPrint(kSrrctlTrace, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
    // Beyond the VF's window: the register access refuses both, so only the traces are left.
    UINT32 vmolr = 0;
    (void)ToviReadMacRegister32(Adapter, kVmolr + 4 * Queue, &vmolr);
    vmolr |= kVmolrDefaults;
    (void)ToviWriteMacRegister32(Adapter, kVmolr + 4 * Queue, vmolr);
    ToviMaskedDebugPrint(kStartTrace, "Wrote 0x%08x to the VMOLR\n", vmolr);
    return TOVI_SUCCESS;
}

// ---- link, media and address through the parent -------------------------------------------------------------------

TOVI_STATUS _ToviVz10xVirtGetLinkState(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState) {
    // The link belongs to the parent, so its state is the answer for each of its VFs.
    return ToviGetLinkState(Parent(Handle), LinkState);
}

// Leaves the link as it is: the requested settings are ignored and only the current state is
// reported, if the caller gave room for it. A reset from one VF would otherwise disturb the parent
// and the other VFs.
TOVI_STATUS _ToviVz10xVirtResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS*, TOVI_LINK_STATE* LinkState) {
    if (LinkState != nullptr) (void)_ToviVz10xVirtGetLinkState(Handle, LinkState);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtGetLinkCapabilities(TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities) {
    return ToviGetLinkCapabilities(Parent(Handle), Capabilities);
}

TOVI_MEDIA_TYPE _ToviVz10xVirtGetMediaType(TOVI_ADAPTER_HANDLE Handle) {
    return ToviGetMediaType(Parent(Handle));
}

TOVI_STATUS _ToviVz10xVirtReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
    // The VF number is the index into the parent's receive-address entries, which is one reason
    // the initialisation checks it. The entry's status is dropped, so a caller cannot tell from
    // the result whether the address was filled in.
    if (MacAddress != nullptr) (void)ToviGetRarEntry(Parent(Handle), VfNumber(Handle), MacAddress, nullptr, nullptr);
    return TOVI_SUCCESS;
}

BOOLEAN _ToviVz10xVirtHasLinkChanged(TOVI_ADAPTER_HANDLE Handle) {
    UINT32 status = 0;
    (void)ToviReadMacRegister32(Handle, kStatus, &status);
    // The answer comes from the process-wide flag alone. The status register is read first, but
    // its value does not enter into it.
    const bool first = g_linkNotYetAsked;
    g_linkNotYetAsked = false;
    return first ? TRUE : FALSE;
}

// ---- statistics ---------------------------------------------------------------------------------------------------

void _ToviVz10xVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Rollovers) {
    // The low half of *Total is the previous raw reading, so a smaller new reading means the
    // counter has wrapped. From 0xFFFFFFF0 to 0x10 the rollover count becomes 1 and the total
    // 0x100000010. Two wraps between calls look like one or none, so the counter has to be read at
    // least once per wrap.
    if (Value < static_cast<UINT32>(*Total)) ++*Rollovers;
    *Total = static_cast<UINT64>(*Rollovers) << 32 | Value;
}

// Reads just the packet counters of the directions asked for; octets are left to the full
// statistics. Each total has its own rollover count in the adapter, and the two have to be kept
// together, since the total is rebuilt from the count each time.
TOVI_STATUS _ToviVz10xVirtUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || InterfaceOf(adapter) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    kevra_hw_stats& stats = InterfaceOf(adapter)->HwStats;
    TOVI_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
    if (TxStats)
        _ToviVz10xVirtUpdateStat(&stats.tpt, _ToviReadMacReg(Handle, kGoodPacketsTransmitted), &vf.VfgptcRollovers);
    if (RxStats)
        _ToviVz10xVirtUpdateStat(&stats.tpr, _ToviReadMacReg(Handle, kGoodPacketsReceived), &vf.VfgprcRollovers);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xVirtGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                               UINT32 BufferSizeInBytes) {
    if (StatisticsBuffer == nullptr) return TOVI_INVALID_PARAMETER;
    // Brings both packet totals up to date and also checks the handle, so the cast and the
    // interface access below need no check of their own.
    if (const TOVI_STATUS status = _ToviVz10xVirtUpdateTxRxStatistics(Handle, TRUE, TRUE); status != TOVI_SUCCESS) {
        return status;
    }
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    kevra_hw_stats& stats = InterfaceOf(adapter)->HwStats;
    TOVI_VIRTUAL_ADAPTER& vf = adapter->VirtualAdapter;
    // The good-packet fields are copies of the totals just updated. Giving them their own register
    // read could show two different values for the same counter.
    stats.gptc = stats.tpt;
    stats.gprc = stats.tpr;
    _ToviVz10xVirtUpdateStat(&stats.tor, _ToviReadMacReg(Handle, kGoodOctetsReceived), &vf.VfgorcRollovers);
    stats.gorc = stats.tor;
    _ToviVz10xVirtUpdateStat(&stats.tot, _ToviReadMacReg(Handle, kGoodOctetsTransmitted), &vf.VfgotcRollovers);
    stats.gotc = stats.tot;
    // The plain 32-bit reading, without a rollover count, so this field starts again from 0 when
    // the register wraps.
    stats.mprc = _ToviReadMacReg(Handle, kMulticastPacketsReceived);
    // Tested only after the counters are read, so a call with too small a buffer still records
    // wraps. Nothing is copied in that case; of a larger buffer only the first
    // sizeof(kevra_hw_stats) bytes are filled.
    if (BufferSizeInBytes < sizeof(kevra_hw_stats)) return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    std::memcpy(StatisticsBuffer, &stats, sizeof stats);
    return TOVI_SUCCESS;
}

// ---- mail to the parent -------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xRcvVirtualFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg) {
    kevra_hw* hw = ToviVz10xSharedCode(_ToviLiveAdapter(Handle));
    if (hw == nullptr || Msg == nullptr || Msg->MsgSize > kMailWords) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS timeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
    for (UINT32 question = 1; kevra_check_for_msg(hw, kParentMailbox) != KEVRA_SUCCESS; ++question) {
        // The count is tested before the wait, so the last unsuccessful question returns at once.
        if (question == kMessageQuestions) return timeout;
        ToviDelayMilliseconds(kMessageWaitMs);
    }
    // A read that could not take the buffer leaves the message unread.
    if (kevra_read_mbx(hw, Msg->MsgData, Msg->MsgSize, kParentMailbox) != KEVRA_SUCCESS) return timeout;
    return TOVI_SUCCESS;
}

// Writes the message and then blocks until the parent acknowledges it. A mailbox that would not
// take the message and an acknowledge that never came give the same timeout code.
TOVI_STATUS _ToviVz10xSendVirtualFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg) {
    kevra_hw* hw = ToviVz10xSharedCode(_ToviLiveAdapter(Handle));
    if (hw == nullptr || Msg == nullptr || Msg->MsgSize > kMailWords) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS timeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
    if (kevra_write_mbx(hw, Msg->MsgData, Msg->MsgSize, kParentMailbox) != KEVRA_SUCCESS) return timeout;
    for (UINT32 question = 1; kevra_check_for_ack(hw, kParentMailbox) != KEVRA_SUCCESS; ++question) {
        // Question 500 gives up without a further wait.
        if (question == kAckQuestions) return timeout;
        ToviDelayMilliseconds(kAckWaitMs);
    }
    return TOVI_SUCCESS;
}
