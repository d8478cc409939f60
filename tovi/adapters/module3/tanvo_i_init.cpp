// A physical function of module 3 from its location to a usable adapter and back: the interface record, the
// windows, the hardware layer's record, start, stop, reset, the PHY reset, the I/O mode and release.
#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_bypass.h"
#include "tovi/adapters/module3/tanvo_flash.h"
#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/adapters/module3/tanvo_i_link.h"
#include "tovi/adapters/module3/tanvo_i_offload.h"
#include "tovi/adapters/module3/tanvo_mbx.h"
#include "tovi/adapters/module3/tanvo_txrx.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kInitTrace = TOVI_DEBUG_INIT;
constexpr UINT32 kReleaseTrace = TOVI_DEBUG_RELEASE;
constexpr UINT32 kStartTrace = TOVI_DEBUG_ADAPTER_START;

constexpr UINT32 kFlagConfigWindow = TOVI_INIT_FLAG_PCI_CSR_IO;
constexpr UINT32 kFlagIoWindow = TOVI_INIT_FLAG_IO_BAR;
// The two ways to reach the registers without the memory window exclude each other. Initialisation
// compares against both bits together and refuses a request that sets both.
constexpr UINT32 kFlagsRegisterPath = kFlagConfigWindow | kFlagIoWindow;
// Without this bit the PHY reset is reported as not blocked, and the register at kPhyResetBlock is
// not even read.
constexpr UINT32 kFlagPhyResetBlock = 0x00000010;
constexpr UINT32 kFlagCommandRegister = TOVI_INIT_FLAG_COMMAND_REGISTER;
constexpr UINT32 kFlagNvm = TOVI_INIT_FLAG_NVM;
constexpr UINT32 kFlagFlash = TOVI_INIT_FLAG_FLASH;
constexpr UINT32 kFlagFull = TOVI_INIT_FLAG_FULL;
// A virtual function keeps only the low eight flag bits; for example 0x00000110 becomes
// 0x00000010.
constexpr UINT32 kVirtualFunctionFlags = 0x000000FF;

constexpr UINT32 kResourceIo = 1;
constexpr UINT32 kResourceMemory = 2;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlLinkReset = 0x00000008;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtDriverLoaded = 0x10000000;
constexpr UINT32 kDebugSilicon = 0x5010;
constexpr UINT32 kPhyResetBlock = 0x42D0;
constexpr UINT32 kFlashControl = 0x110F4;
// A mask for kFlashControl: one set bit out of it is enough to count the flash as present. The
// pair below works the same way for the larger register window.
constexpr UINT32 kFlashControlPresent = 0x2700;
constexpr UINT32 kFlashControlLarge = 0x11048;
constexpr UINT32 kFlashControlLargePresent = 0x1C4;

// Used at initialisation, 16384 bytes. _ToviTanvoCalculateMaxPacketSize later replaces the result
// with one based on the frame limits below.
constexpr UINT32 kMaxPacketSize = 0x4000;
constexpr UINT32 kMaxFrameVZ411 = 8128;
constexpr UINT32 kMaxFrame = 15872;
constexpr UINT32 kEnabledChecksumOffloads = 0x50;
constexpr TOVI_OFFLOAD_CAPABILITIES kDoubleVlanOffloads = static_cast<TOVI_OFFLOAD_CAPABILITIES>(0x70000000);
// Upper bound of the wait for the link reset bit to clear, one microsecond before each read.
constexpr UINT32 kLinkResetPolls = 10;

// The windows and packet-buffer sizes of each adapter type.
struct TypeSizes {
    // The search key of SizesOf.
    TOVI_MAC_TYPE type;
    // Length asked for when mapping the registers. It is also the distance from the start of the
    // registers to the flash on the types that keep both in one memory resource.
    UINT32 registerWindow;
    UINT32 txFifo;
    UINT32 rxFifo;
    // 0: 1024 bytes per queue.
    UINT32 txDescriptorCache;
    // Like the transmit size, 0 means that the size is worked out from the number of queues, here
    // the receive queues.
    UINT32 rxDescriptorCache;
};
// The virtual function's row has to stay last, because SizesOf falls back to the last row. A new
// type goes in front of it, and the array count grows with it.
constexpr std::array<TypeSizes, 5> kTypeSizes{{
    {TOVI_TANVO_MAC_VZ411, 0x20000, 0x50000, 0x80000, 0, 0},
    {TOVI_TANVO_MAC_VZ412, 0x20000, 0x28000, 0x80000, 81920, 2160},
    {TOVI_TANVO_MAC_VZ402, 0x20000, 0x28000, 0x60000, 81920, 2160},
    {TOVI_TANVO_MAC_VZ403, 0x40000, 0x28000, 0x60000, 81920, 2160},
    {TOVI_TANVO_MAC_VF, 0x40000, 0x28000, 0x60000, 81920, 2160},
}};
constexpr UINT32 kDescriptorCachePerQueue = 1024;

// Only the module's own types reach here; another is read as the virtual function's row, the last.
const TypeSizes& SizesOf(TOVI_MAC_TYPE Type) {
    const auto row = std::ranges::find(kTypeSizes, Type, &TypeSizes::type);
    return row != kTypeSizes.end() ? *row : kTypeSizes.back();
}

// With Low, splits a 64-bit address for the traces, which print it as two 32-bit halves:
// 0x1F0000000 gives 0x1 here and 0xF0000000 from Low.
UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}
UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}

// The length each mapping of this unit came back with, so that it is given back whole.
class MappedLengths {
public:
    void Remember(void* Address, UINT32 Length) {
        const std::scoped_lock lock(mutex_);
        // An address can be handed out again after an earlier mapping is gone. Dropping an older
        // entry first keeps Take from finding the old length.
        Forget(Address);
        lengths_.emplace_back(Address, Length);
    }
    // Returns the remembered length and removes the entry, so a second call for the same address
    // gets Otherwise. The flash window, for one, is not mapped through MapWindow here, and its
    // caller passes its own length.
    UINT32 Take(void* Address, UINT32 Otherwise) {
        const std::scoped_lock lock(mutex_);
        const auto entry = std::ranges::find(lengths_, Address, &std::pair<void*, UINT32>::first);
        if (entry == lengths_.end()) return Otherwise;
        const UINT32 length = entry->second;
        lengths_.erase(entry);
        return length;
    }

private:
    // Takes no lock itself: Remember already holds the mutex, and locking a std::mutex twice on
    // one thread is undefined behaviour.
    void Forget(void* Address) {
        std::erase_if(lengths_, [&](const auto& entry) { return entry.first == Address; });
    }
    std::mutex mutex_;
    std::vector<std::pair<void*, UINT32>> lengths_;
};
// The list is built on first use, and C++ makes that construction happen once even with several
// threads calling.
MappedLengths& Mapped() {
    static MappedLengths lengths;
    return lengths;
}

void* MapWindow(UINT64 PhysicalAddress, UINT32 Size) {
    void* virtualAddress = nullptr;
    // The mapping call takes the length by pointer and may change it. The value after the call is
    // remembered, since the unmapping has to name the same length.
    UINT32 length = Size;
    if (ToviMmapAddress(&virtualAddress, PhysicalAddress, &length) != TOVI_SUCCESS || virtualAddress == nullptr) {
        // A null pointer is the only sign of failure. For the register window, initialisation
        // reads it as the cue to fall back to configuration space.
        return nullptr;
    }
    Mapped().Remember(virtualAddress, length);
    return virtualAddress;
}

template <typename Pointer>
void UnmapWindow(Pointer*& VirtualAddress, UINT64 PhysicalAddress, UINT32 Length) {
    if (VirtualAddress == nullptr) return;
    void* address = VirtualAddress;
    (void)ToviUnmapAddress(address, PhysicalAddress, Mapped().Take(address, Length));
    VirtualAddress = nullptr;
}

template <typename Record>
void FreeAndClear(Record*& Pointer) {
    if (Pointer != nullptr) ToviFreeMemory(Pointer);
    Pointer = nullptr;
}

template <typename Record>
Record* AllocateRecords(UINT32 Count) {
    // An absent array is a null pointer: its users check for it.
    return Count == 0 ? nullptr : static_cast<Record*>(ToviAllocateMemory(Count * sizeof(Record)));
}

// Has to run before FreeInterface, because both array pointers live inside the interface record.
void FreeQueueControls(TOVI_TANVO_INTERFACE* Interface) {
    if (Interface == nullptr) return;
    FreeAndClear(Interface->TxControl);
    FreeAndClear(Interface->RxControl);
}

// Register access through the mapped window ends here, so work on the hardware has to come first.
// The adapter type must still be set, as it selects the fallback length.
void UnmapRegisterWindows(TOVI_ADAPTER_STRUCTURE* Adapter) {
    UnmapWindow(Adapter->RegisterSet, Adapter->HardwarePhysicalAddress, SizesOf(Adapter->ToviMacType).registerWindow);
    UnmapWindow(Adapter->MsixAddress, Adapter->MsixPhysicalAddress, TANVO_MSIX_WINDOW_SIZE);
}

void FreeInterface(TOVI_ADAPTER_STRUCTURE* Adapter) {
    FreeAndClear(Adapter->AdapterInterface);
}

// The lock was made by the first configuration of the window; nobody holds it here.
void FreeCsrWindowLock(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_PCI_CSR_IO_MODE_INFORMATION& window = Adapter->PciCsrIoInfo;
    // A nonzero offset stands for "the lock exists". Clearing it after the release makes a second
    // call harmless and lets a later configuration begin afresh.
    if (window.PciIoAddrOffset == 0) return;
    (void)ToviFreeSpinLock(&window.SpinLock);
    window.PciIoAddrOffset = 0;
}

// Gives back what a failed initialisation made, keeping its status; the core then frees the adapter.
class InitialisationUndo {
public:
    explicit InitialisationUndo(TOVI_ADAPTER_STRUCTURE* Adapter) : adapter_(Adapter) {}
    ~InitialisationUndo() {
        if (kept_) return;
        // The order matters: the queue arrays hang off the interface record and are freed before
        // it. Parts not reached yet are null or zero and are passed over.
        UnmapRegisterWindows(adapter_);
        FreeQueueControls(ToviTanvoInterface(adapter_));
        FreeInterface(adapter_);
        FreeCsrWindowLock(adapter_);
    }
    // A copy would run the teardown a second time.
    InitialisationUndo(const InitialisationUndo&) = delete;
    InitialisationUndo& operator=(const InitialisationUndo&) = delete;
    // Meant for the successful return statement, where it disarms the destructor and supplies the
    // status in one step.
    TOVI_STATUS Keep() {
        kept_ = true;
        return TOVI_SUCCESS;
    }

private:
    TOVI_ADAPTER_STRUCTURE* adapter_;
    bool kept_ = false;
};

// Shared by initialisation and reset, so that both leave a single FIFO in each direction at the
// full size of the type. A start uses the two configuration values to program the packet buffers.
void SetFifoDefaults(TOVI_TANVO_INTERFACE& Interface, const TypeSizes& Sizes) {
    Interface.TxFifoCfg = TANVO_TX_SINGLE_FIFO;
    Interface.RxFifoCfg = TANVO_RX_SINGLE_FIFO;
    Interface.TxFifoSize = Sizes.txFifo;
    Interface.RxFifoSize = Sizes.rxFifo;
}

// Debug silicon keeps what is written to 0x5010; production parts ignore the write.
void ProbeDebugSilicon(TOVI_ADAPTER_STRUCTURE* Adapter, tanvo_hw& Hw) {
    UINT32 first = 0;
    UINT32 again = 0;
    (void)ToviReadMacRegister32(Adapter, kDebugSilicon, &first);
    (void)ToviWriteMacRegister32(Adapter, kDebugSilicon, ~first);
    (void)ToviReadMacRegister32(Adapter, kDebugSilicon, &again);
    if (again == first) return;
    Hw.mac.debug_mode = TRUE;
    (void)ToviWriteMacRegister32(Adapter, kDebugSilicon, first);
}

void FillSharedRecord(TOVI_ADAPTER_STRUCTURE* Adapter, tanvo_hw& Hw) {
    // Wipes the record first, so this has to come before the shared code initialises it and before
    // ProbeDebugSilicon sets debug_mode.
    Hw = tanvo_hw{};
    // Null when the registers are reached through configuration space.
    Hw.hw_addr = static_cast<UINT8*>(Adapter->RegisterSet);
    // Leads from the hardware layer's record back to the adapter it belongs to.
    Hw.back = Adapter;
    // _ToviTanvoStartAdapter returns at once unless this is set, so the first start depends on it.
    Hw.adapter_stopped = TRUE;
    const TOVI_ADAPTER_VENDOR_INFO& info = Adapter->VendorInfo;
    Hw.device_id = info.Device;
    Hw.vendor_id = info.Vendor;
    Hw.subsystem_device_id = info.SubDevice;
    Hw.subsystem_vendor_id = info.SubVendor;
    Hw.revision_id = info.Revision;
    Hw.fc.disable_fc_autoneg = TRUE;
    Hw.phy.smart_speed = tanvo_smart_speed_off;
    Hw.force_full_reset = TRUE;
}

}  // namespace

// ---- the mapping helpers --------------------------------------------------------------------------------------------

void _ToviTanvoGetMemoryAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    const UINT64 physical = ToviGetMemoryResource(Device, 0, kResourceMemory);
    // An existing mapping is kept, and a device without the resource changes nothing. The physical
    // address is stored even if the mapping then fails; the result to test is RegisterSet.
    if (Adapter->RegisterSet != nullptr || physical == 0) return;
    Adapter->HardwarePhysicalAddress = physical;
    Adapter->RegisterSet = MapWindow(physical, SizesOf(Adapter->ToviMacType).registerWindow);
}

void _ToviTanvoGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    // VZ411 keeps its flash in memory resource 1.
    UINT64 physical = 0;
    // For this type the search begins at resource 2, so that the flash resource is not taken for
    // the MSI-X window.
    if (Adapter->ToviMacType == TOVI_TANVO_MAC_VZ411) physical = ToviGetMemoryResource(Device, 2, kResourceMemory);
    if (physical == 0) physical = ToviGetMemoryResource(Device, 1, kResourceMemory);
    Adapter->MsixPhysicalAddress = physical;
    if (physical != 0 && Adapter->MsixAddress == nullptr) {
        Adapter->MsixAddress = MapWindow(physical, TANVO_MSIX_WINDOW_SIZE);
    }
}

void _ToviTanvoGetIoAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    // Only the low 16 bits are kept, the width of an x86 I/O port number.
    Adapter->HardwareIoAddress = static_cast<UINT16>(ToviGetMemoryResource(Device, 0, kResourceIo));
}

// Finds where the flash lies without mapping it. The types other than VZ411 need working register
// access, because a control register tells whether a flash is there.
TOVI_STATUS _ToviTanvoStoreFlashAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    // A failed read counts as "no flash", the same as a register with none of the bits set.
    const auto flagged = [&](UINT32 Register, UINT32 Bits) {
        UINT32 value = 0;
        return ToviReadMacRegister32(Adapter, Register, &value) == TOVI_SUCCESS && (value & Bits) != 0;
    };
    switch (Adapter->ToviMacType) {
        case TOVI_TANVO_MAC_VZ411:
            flash.FlashAddress = ToviGetMemoryResource(Device, 1, kResourceMemory);
            break;
        case TOVI_TANVO_MAC_VZ412:
        case TOVI_TANVO_MAC_VZ402:
            // The flash follows the register window in the same memory resource. With registers at
            // 0xF0000000 and a window of 0x20000 the result is 0xF0020000.
            flash.FlashAddress = flagged(kFlashControl, kFlashControlPresent)
                                     ? Adapter->HardwarePhysicalAddress + SizesOf(Adapter->ToviMacType).registerWindow
                                     : 0;
            break;
        // Takes the types with the larger window. The offset is then 0x40000, so registers at
        // 0xF0000000 give 0xF0040000.
        default:
            flash.FlashAddress = flagged(kFlashControlLarge, kFlashControlLargePresent)
                                     ? Adapter->HardwarePhysicalAddress + SizesOf(Adapter->ToviMacType).registerWindow
                                     : 0;
            break;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH | kInitTrace, "Flash Physical Address: %08X'%08X\n", High(flash.FlashAddress),
                         Low(flash.FlashAddress));
    // Address 0 stands for "no flash" in each branch above.
    return flash.FlashAddress == 0 ? ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST) : TOVI_SUCCESS;
}

// ---- initialisation -------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                        TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | kInitTrace, "Entering _ToviTanvoInitializeAdapter\n");
    (void)DeviceLocation;
    // These checks stand before the first allocation, so they can return without anything to undo.
    if (Handle == nullptr || DeviceInfo == nullptr) return TOVI_INVALID_PARAMETER;
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(*Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);

    UINT32 flags = InitFlags;
    // Start, reset and release read the stored flags: they see the same bits.
    if (_ToviTanvoIsVirtualFunction(DeviceInfo->DeviceId)) {
        // Masking comes before the flags are used. High bits that a virtual function may not have
        // cannot steer any step below.
        flags &= kVirtualFunctionFlags;
        adapter->InitFlags = flags;
    }
    if ((flags & kFlagsRegisterPath) == kFlagsRegisterPath) return TOVI_INVALID_PARAMETER;

    adapter->AdapterInterface = ToviAllocateMemory(sizeof(TOVI_TANVO_INTERFACE));
    if (adapter->AdapterInterface == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    TOVI_TANVO_INTERFACE& interface = *static_cast<TOVI_TANVO_INTERFACE*>(adapter->AdapterInterface);
    // Zeroing precedes the undo object, which would otherwise find undefined queue pointers on an
    // early failure.
    interface = TOVI_TANVO_INTERFACE{};
    InitialisationUndo undo(adapter);

    // The type picks the window size, the place of the flash and the FIFO sizes, so it is settled
    // before anything is mapped.
    if (!_ToviTanvoSetMacTypeFromPci(adapter)) return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const TypeSizes& sizes = SizesOf(type);

    if ((flags & kFlagCommandRegister) != 0) (void)ToviSetUpCommandRegister(&adapter->DeviceLocation, TRUE);
    // Skipping the mapping leaves RegisterSet null, so a forced request goes through the same
    // fallback as a failed mapping.
    if ((flags & kFlagConfigWindow) != 0) {
        ToviMaskedDebugPrint(kInitTrace, "Access to the CSR via PCI I/O Configuration Space is forced\n");
    } else {
        _ToviTanvoGetMemoryAddress(adapter, DeviceInfo);
    }
    if (adapter->RegisterSet == nullptr) {
        ToviMaskedDebugPrint(kInitTrace,
                             "Device could not get mapped memory address or access CSR via PCI I/O was forced\n");
        // Setting the configuration bit while clearing the I/O bit keeps the rule that both are
        // not set together. The new flags are stored because later calls read them from the
        // adapter.
        flags = (flags & ~kFlagIoWindow) | kFlagConfigWindow;
        adapter->InitFlags = flags;
        // The slots are filled with the changed flags before the support check, and the common
        // call further down fills them again for both paths.
        _ToviTanvoInitAdapterFunctions(adapter, flags);
        if (!ToviIsPciCsrSupported(adapter)) return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    }
    // The MSI-X window and the port address are looked up only when the register window is mapped.
    if ((flags & kFlagConfigWindow) == 0) {
        ToviMaskedDebugPrint(kInitTrace, "Hardware physical address: 0x%08x'%08x\n",
                             High(adapter->HardwarePhysicalAddress), Low(adapter->HardwarePhysicalAddress));
        _ToviTanvoGetMsixAddress(adapter, DeviceInfo);
        _ToviTanvoGetIoAddress(adapter, DeviceInfo);
        ToviMaskedDebugPrint(kInitTrace, "Hardware Port I/O address: 0x%04x\n", adapter->HardwareIoAddress);
    }
    // Has to precede the first register access below, since the accessors go through the slots
    // chosen by the flags.
    _ToviTanvoInitAdapterFunctions(adapter, flags);
    interface.HwStats = tanvo_hw_stats{};

    // For types that sort after VZ412 in the enumeration, asking for either the NVM or the flash
    // turns on both. A request with only the flash bit therefore ends with both bits set and
    // stored.
    if (type > TOVI_TANVO_MAC_VZ412 && (flags & (kFlagNvm | kFlagFlash)) != 0) {
        flags |= kFlagNvm | kFlagFlash;
        adapter->InitFlags = flags;
    }

    tanvo_hw& hw = interface.Shared;
    FillSharedRecord(adapter, hw);
    (void)tanvo_init_shared_code(&hw);
    tanvo_init_mbx_params_pf(&hw);
    hw.eeprom.semaphore_delay = 0;

    // Runs after the shared code's own initialisation, so that the debug_mode it sets is not
    // overwritten by that step.
    if ((flags & kFlagFlash) != 0) ProbeDebugSilicon(adapter, hw);
    _ToviTanvoSetupDefaultLinkSettings(adapter, &adapter->LinkSettings);
    // Cleared before the address is stored, so a device without a flash ends with an empty record
    // and release has nothing to unmap.
    adapter->FlashInfo = TOVI_FLASH_INFORMATION{};
    // No flash is no failure: the adapter works without it.
    (void)_ToviTanvoStoreFlashAddress(adapter, DeviceInfo);
    if ((flags & kFlagFlash) != 0) {
        ToviMaskedDebugPrint(kInitTrace, "Mapping the flash\n");
        _ToviTanvoSetFlashDetectRegisters(adapter);
        _ToviTanvoSetFlswFlashRegisters(adapter);
        (void)_ToviTanvoMapAndIdFlash(adapter);
    }

    // The counts come from the hardware layer, so its record must be filled by now. They size the
    // arrays below and bound the later loops over them.
    interface.NumberOfTxQueues = tanvo_get_num_of_tx_queues(&hw);
    interface.NumberOfRxQueues = tanvo_get_num_of_rx_queues(&hw);
    ToviMaskedDebugPrint(kInitTrace, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(interface.NumberOfTxQueues),
                         static_cast<int>(interface.NumberOfRxQueues));
    interface.TxControl = AllocateRecords<TANVO_TX_CONTROL_STRUCT>(interface.NumberOfTxQueues);
    interface.RxControl = AllocateRecords<TANVO_RX_CONTROL_STRUCT>(interface.NumberOfRxQueues);

    SetFifoDefaults(interface, sizes);
    // A fixed size from the table wins. VZ411 has 0 there, so 32 transmit queues, for example,
    // give 32 * 1024 = 32768 bytes.
    interface.TxDescriptorCacheSize =
        sizes.txDescriptorCache != 0 ? sizes.txDescriptorCache : interface.NumberOfTxQueues * kDescriptorCachePerQueue;
    interface.RxDescriptorCacheSize =
        sizes.rxDescriptorCache != 0 ? sizes.rxDescriptorCache : interface.NumberOfRxQueues * kDescriptorCachePerQueue;
    // The smaller limit wins: with 4096 contiguous bytes available the result is 4096, not 16384.
    adapter->MaxPacketSize = std::min(kMaxPacketSize, ToviGetMaximumContiguousAllocationSize());

    if ((flags & kFlagFull) != 0) {
        // Only a full initialisation claims the device for the driver and sets offload defaults.
        // Release tests the same flag before it takes the claim back.
        _ToviTanvoSetDriverLoadedBit(adapter, TRUE);
        (void)_ToviTanvoInitializeOffloadCapabilities(adapter);
        _ToviTanvoInitOffloadDefaults(adapter);
    } else {
        (void)_ToviTanvoInitializeOffloadCapabilities(adapter);
    }
    _ToviTanvoIcspDetectRegister(adapter);
    return undo.Keep();
}

// ---- reset, start, stop ---------------------------------------------------------------------------------------------

BOOLEAN _ToviTanvoCheckIfPhyResetIsBlocked(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || (adapter->InitFlags & kFlagPhyResetBlock) == 0) return FALSE;
    UINT32 value = 0;
    if (ToviReadMacRegister32(Handle, kPhyResetBlock, &value) != TOVI_SUCCESS) return FALSE;
    return (value & 0x1) != 0 ? TRUE : FALSE;
}

void _ToviTanvoSetDriverLoadedBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
    UINT32 value = 0;
    // Nothing read, nothing to write back.
    if (ToviReadMacRegister32(Handle, kCtrlExt, &value) != TOVI_SUCCESS) return;
    // Changes one bit and keeps the others: 0x00000001 becomes 0x10000001 when loaded and goes
    // back to 0x00000001 when not.
    value = Loaded ? value | kCtrlExtDriverLoaded : value & ~kCtrlExtDriverLoaded;
    (void)ToviWriteMacRegister32(Handle, kCtrlExt, value);
}

// Resets the hardware, puts the software state back to its defaults to match, and starts the
// adapter again. The returned status is that of the start; the results of the other steps are
// dropped.
TOVI_STATUS _ToviTanvoResetAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    TOVI_TANVO_INTERFACE* interface = ToviTanvoInterface(adapter);
    if (adapter == nullptr || interface == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    tanvo_hw& hw = interface->Shared;
    const TOVI_MAC_TYPE type = adapter->ToviMacType;

    // These two types get a link reset and a fresh PHY detection before the general reset.
    if (type == TOVI_TANVO_MAC_VZ411 || type == TOVI_TANVO_MAC_VZ412) {
        UINT32 ctrl = 0;
        (void)ToviReadMacRegister32(Handle, kCtrl, &ctrl);
        (void)ToviWriteMacRegister32(Handle, kCtrl, ctrl | kCtrlLinkReset);
        ToviDelayMilliseconds(1);
        for (UINT32 poll = 0; poll < kLinkResetPolls; ++poll) {
            ToviDelayMicroseconds(1);
            // Leaves early once the bit reads as cleared. After ten polls the reset goes on
            // regardless.
            if (ToviReadMacRegister32(Handle, kCtrl, &ctrl) == TOVI_SUCCESS && (ctrl & kCtrlLinkReset) == 0) break;
        }
        ToviDelayMilliseconds(50);
        _ToviTanvoDetectPhy(adapter);
    }

    // Set only around the hardware layer's call, so that the permission to reset an overheated PHY
    // does not leak into later operations.
    hw.phy.reset_if_overtemp = TRUE;
    // A blocked PHY reset turns the full reset into a lesser one.
    hw.force_full_reset = ToviCheckIfPhyResetIsBlocked(Handle) ? FALSE : TRUE;
    (void)tanvo_reset_hw(&hw);
    hw.phy.reset_if_overtemp = FALSE;
    if (hw.mac.is_fpga) ToviDelayMilliseconds(1000);

    (void)_ToviTanvoResetAllTransmitBuffers(Handle);
    // Replaces the enabled set outright, so offloads switched on before the reset are not carried
    // over.
    adapter->OffloadInfo.EnabledOffload = static_cast<TOVI_OFFLOAD_CAPABILITIES>(kEnabledChecksumOffloads);
    (void)ToviSetCurrentTxQueue(Handle, 0);
    (void)ToviSetCurrentRxQueue(Handle, 0);
    // Repeated after the hardware reset, and only for an adapter that was initialised in full.
    if ((adapter->InitFlags & kFlagFull) != 0) _ToviTanvoSetDriverLoadedBit(Handle, TRUE);

    interface->CurrentTxQueue = 0;
    interface->CurrentRxQueue = 0;
    // Goes before the start, which programs the packet buffers from these settings.
    SetFifoDefaults(*interface, SizesOf(type));

    adapter->AdapterInitialized = FALSE;
    // The status is held back until the link, loopback and VLAN settings are restored, which
    // happens even if the start failed.
    const TOVI_STATUS started = ToviStartAdapter(Handle);
    _ToviTanvoSetupDefaultLinkSettings(adapter, &adapter->LinkSettings);
    (void)_ToviTanvoSetLoopbackMode(adapter, &adapter->LinkSettings);
    if ((adapter->OffloadInfo.SupportedOffload & kDoubleVlanOffloads) != 0) {
        (void)ToviEnableDoubleVlanTag(Handle, FALSE);
    }
    return started;
}

// A virtual function's reset does no work and leaves the hardware and software state as they are.
TOVI_STATUS _ToviTanvoVfResetAdapter(TOVI_ADAPTER_HANDLE) {
    return TOVI_SUCCESS;
}

// Starts the hardware and, after a full initialisation, allocates the rings, sets them up and
// programs the defaults. An adapter that is not marked as stopped returns success at once, so
// repeated calls do not allocate again.
TOVI_STATUS _ToviTanvoStartAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    TOVI_TANVO_INTERFACE* interface = ToviTanvoInterface(adapter);
    if (adapter == nullptr || interface == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    tanvo_hw& hw = interface->Shared;
    if (!hw.adapter_stopped) return TOVI_SUCCESS;

    // The result is kept rather than acted on here: the ring resources are prepared first, and
    // only the register setup depends on it.
    const INT32 started = tanvo_start_hw(&hw);
    const bool full = (adapter->InitFlags & kFlagFull) != 0;
    if (full) {
        if (const TOVI_STATUS status = _ToviTanvoAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviTanvoStartAdapter failed to allocate TX resources\n");
            return status;
        }
        if (const TOVI_STATUS status = _ToviTanvoAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviTanvoStartAdapter failed to allocate RX resources\n");
            return status;
        }
        ToviMaskedDebugPrint(kStartTrace, "Setting up tx/rx resources and programming HW descriptor ring locations\n");
        if (const TOVI_STATUS status = _ToviTanvoSetupTxRxResources(adapter); status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kStartTrace, "ToviTanvoStartAdapter setup TX and RX resources failed\n");
            return status;
        }
    }
    // Taken by every start that is not a full one, and when the hardware layer did not report
    // success. The packet buffers and queue defaults are left alone and the call returns
    // TOVI_SUCCESS.
    if (started != TANVO_SUCCESS || !full) {
        ToviMaskedDebugPrint(kStartTrace, "Skipping TX/RX register setup.\n");
        return TOVI_SUCCESS;
    }
    (void)_ToviTanvoSetNumberOfTxPB(adapter, interface->TxFifoCfg);
    (void)_ToviTanvoSetNumberOfRxPB(adapter, interface->RxFifoCfg);
    ToviMaskedDebugPrint(kStartTrace, "Setup tx and rx defaults\n");
    // A failure here is only traced; the status returned at the end comes from the receive side
    // alone.
    if (_ToviTanvoSetupTxDefaults(adapter) != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kStartTrace, "ToviTanvoSetupTxDefaults failed\n");
    }
    const TOVI_STATUS status = _ToviTanvoSetupRxDefaults(adapter);
    if (status != TOVI_SUCCESS) ToviMaskedDebugPrint(kStartTrace, "ToviTanvoSetupRxDefaults failed\n");
    return status;
}

// Only a handle without a live adapter or hardware record makes this fail; the hardware layer's
// own result is not passed on.
TOVI_STATUS _ToviTanvoStopAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    tanvo_hw* hw = ToviTanvoSharedCode(adapter);
    if (adapter == nullptr || hw == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    (void)tanvo_stop_adapter(hw);
    return TOVI_SUCCESS;
}

// Resets the PHY alone, with the same overheating permission as the adapter reset, and translates
// the hardware layer's result into this library's codes.
TOVI_STATUS _ToviTanvoResetPhy(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    tanvo_hw* hw = ToviTanvoSharedCode(adapter);
    if (adapter == nullptr || hw == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviMaskedDebugPrint(kStartTrace, "Calling into shared code to reset the PHY\n");
    // Receives the position of the pushed debug mask. The pop after the reset needs the same
    // value, so no return may come between the two.
    UINT32 index = 0;
    // The hardware layer's messages join the start traces for the call.
    (void)ToviDebugPrintCheckAndPushMask(kStartTrace, TOVI_DEBUG_HARDWARE_LAYER, &index, TRUE);
    hw->phy.reset_if_overtemp = TRUE;
    const INT32 reset = tanvo_reset_phy(hw);
    hw->phy.reset_if_overtemp = FALSE;
    (void)ToviDebugPrintCheckAndPopMask(kStartTrace, index);
    if (reset == TANVO_SUCCESS) return TOVI_SUCCESS;
    // A PHY without a reset operation is told apart from one whose reset failed.
    if (reset == TANVO_NOT_IMPLEMENTED) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    return ToviMakeCode(TOVI_ERR_ADAPTER_RESET_FAILED);
}

// ---- the slots with rules of their own ------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoSetIoMode(TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    TOVI_NDI_FUNCTION_TABLE& slots = adapter->NdiFunctions;
    if (RegisterSet == TOVI_IO_MODE_PORT) {
        slots.ToviFuncReadMacRegister32 = _ToviTanvoReadMacRegisterIo32;
        slots.ToviFuncWriteMacRegister32 = _ToviTanvoWriteMacRegisterIo32;
    } else {
        slots.ToviFuncReadMacRegister32 = _ToviTanvoReadMacRegister32;
        slots.ToviFuncWriteMacRegister32 = _ToviTanvoWriteMacRegister32;
    }
    // The flash has no port path; the register slots stay switched.
    return Flash == TOVI_IO_MODE_PORT ? ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED) : TOVI_SUCCESS;
}

// Stores the limit as well as returning it. With 16384 contiguous bytes available a VZ411 gets
// 8128 and the other types 15872; with 4096 available each gets 4096. A handle that is not live
// gives 0 and changes nothing.
UINT32 _ToviTanvoCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return 0;
    const UINT32 frame = adapter->ToviMacType == TOVI_TANVO_MAC_VZ411 ? kMaxFrameVZ411 : kMaxFrame;
    adapter->MaxPacketSize = std::min(ToviGetMaximumContiguousAllocationSize(), frame);
    return adapter->MaxPacketSize;
}

// Runs the generic reset and then marks each descriptor slot of every allocated ring as having no
// buffer, so that no slot stays tied to a buffer from before the reset. Without transmit queues
// there is nothing to do, and that counts as success.
TOVI_STATUS _ToviTanvoResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_TANVO_INTERFACE* interface = ToviTanvoInterface(_ToviLiveAdapter(Handle));
    if (interface == nullptr || interface->TxControl == nullptr) return TOVI_SUCCESS;
    (void)_ToviResetAllTransmitBuffers(Handle);
    for (UINT32 queue = 0; queue < interface->NumberOfTxQueues; ++queue) {
        TANVO_TX_CONTROL_STRUCT& control = interface->TxControl[queue];
        // A queue whose ring was never allocated has no buffers to forget.
        if (control.BufferIndex == nullptr) continue;
        // TxDescCount must match the length of BufferIndex, since that many entries are written.
        std::fill_n(control.BufferIndex, control.TxDescCount, TOVI_NO_TRANSMIT_BUFFER);
    }
    return TOVI_SUCCESS;
}

// ---- release --------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReleaseAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_SUCCESS;
    TOVI_TANVO_INTERFACE* interface = ToviTanvoInterface(adapter);
    if ((adapter->InitFlags & kFlagFull) != 0 && interface != nullptr) {
        ToviMaskedDebugPrint(kReleaseTrace, "Stopping adapter\n");
        (void)_ToviTanvoStopAdapter(Handle);
        ToviDelayMilliseconds(10);
        ToviMaskedDebugPrint(kReleaseTrace, "Resetting adapter\n");
        (void)ToviResetAdapter(Handle);
        // Must follow the reset, because the reset sets this bit again for an adapter initialised
        // in full.
        _ToviTanvoSetDriverLoadedBit(Handle, FALSE);
    }

    ToviMaskedDebugPrint(kReleaseTrace, "Freeing tx/rx resources\n");
    if (interface != nullptr) {
        (void)_ToviTanvoFreeTransmitResources(Handle);
        (void)_ToviTanvoFreeReceiveResources(Handle);
    }
    FreeAndClear(adapter->FiveTupleInfo.FilterInfo);
    FreeAndClear(adapter->FDInfo.FilterInfo);
    // Comes after the ring resources are freed, as those are reached through the control arrays.
    FreeQueueControls(interface);

    ToviMaskedDebugPrint(kReleaseTrace, "Unmapping register set\n");
    UnmapRegisterWindows(adapter);
    ToviMaskedDebugPrint(kReleaseTrace, "Unmapping flash BAR\n");
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // UsableFlashSize is the length used when the unit's own list has no entry for the flash. A
    // flash that was never mapped has a null pointer and is skipped.
    UnmapWindow(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);

    if (adapter->IpSecInfo.SaInfo != nullptr) {
        FreeAndClear(adapter->IpSecInfo.SaInfo);
        ToviMaskedDebugPrint(kReleaseTrace, "Freed IpSec Sa Info structures.\n");
    }
    ToviMaskedDebugPrint(kReleaseTrace, "Freeing Adapter Interface\n");
    // The local interface pointer is invalid from here on; only the adapter record may still be
    // used.
    FreeInterface(adapter);
    FreeCsrWindowLock(adapter);
    return TOVI_SUCCESS;
}
