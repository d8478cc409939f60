// A physical function of module 0 from its location to a usable adapter and back: the windows, the interface
// record, the shared code's set-up, start, stop, reset and release.
#include <algorithm>

#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_link.h"
#include "tovi/adapters/module0/vz10x_i_loopback.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_i_queues.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_events.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pci_i.h"

namespace {

constexpr UINT32 kInitTrace = TOVI_DEBUG_INIT;
constexpr UINT32 kHardwareTrace = TOVI_DEBUG_ADAPTER_START;
constexpr UINT32 kReleaseTrace = TOVI_DEBUG_RELEASE;
constexpr UINT32 kEntry = TOVI_DEBUG_FUNCTION_ENTRY;

// These two bits pick how registers are reached. At most one may be set on entry, and with neither
// set the mapped memory window is tried first.
constexpr UINT32 kFlagConfigWindow = 0x00000001;
constexpr UINT32 kFlagIoWindow = 0x00000002;
constexpr UINT32 kFlagsBothWindows = kFlagConfigWindow | kFlagIoWindow;
constexpr UINT32 kFlagCommandRegister = 0x08000000;
constexpr UINT32 kFlagPhyReset = 0x10000000;
constexpr UINT32 kFlagNvm = 0x20000000;
constexpr UINT32 kFlagFlash = 0x40000000;
constexpr UINT32 kFlagFull = 0x80000000;
// Covers bits 24 to 30 and leaves out bit 31. InitFlags of 0x80000000 alone therefore gives 0
// under this mask: transmit and receive resources are set up, but start leaves the hardware
// initialisation out.
constexpr UINT32 kFlagsHardwareInit = 0x7F000000;
// A virtual function keeps the low byte only, so the window bits survive while the command
// register, PHY, NVM, flash and full bits are dropped.
constexpr UINT32 kVirtualFunctionFlags = 0x000000FF;

constexpr UINT32 kResourceIo = 1;
constexpr UINT32 kResourceMemory = 2;

// Counted in 32-bit units: index 51 is byte offset 204 (0xCC) of the configuration space.
constexpr UINT32 kPowerStateDword = 51;
constexpr UINT32 kPowerStateMask = 0x3;
constexpr UINT32 kMaxPacketSize = 0x4000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtEepromReload = 0x2000;
constexpr UINT32 kCtrlExtLinkModeBit23 = 1u << 23;
constexpr UINT32 kPcsLctl = 0x4208;
// The range is half open. Stepping by 4 from 0x10000 up to but not including 0x18000 makes 8192
// register writes.
constexpr UINT32 kVz116FifoFirst = 0x10000;
constexpr UINT32 kVz116FifoEnd = 0x18000;
constexpr UINT32 kVth8FlashWindowBytes = 160;
// With the one millisecond pause after each try, a PHY that never answers holds up a reset for at
// least a second.
constexpr UINT32 kPhyDetectTries = 1000;
constexpr UINT32 kEnabledChecksumOffloads = 0x50;

constexpr UINT32 kM88PhyModePage = 2;
constexpr UINT32 kM88PhyModeRegister = 16;
// Selects bits 7 to 9. A mode register of 0x1480 masks to 0x080 and is refused; 0x1500 masks to
// 0x100 and is accepted.
constexpr UINT16 kM88PhyModeMask = 0x380;
constexpr UINT16 kM88UnsupportedMode = 0x80;

// Together with Low this splits a 64-bit address for the trace's paired format, so 0x1F0000000
// prints as 0x00000001'F0000000.
UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}
UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}

// Takes the pointer by reference and leaves it null, so a second call on the same field does
// nothing. The clean-up helpers rely on this.
void FreeAndClear(void*& Pointer) {
    if (Pointer != nullptr) ToviFreeMemory(Pointer);
    Pointer = nullptr;
}

// A typed pointer cannot bind to void*&, so the work goes through an untyped copy and the caller's
// pointer is cleared separately. The inner call picks the plain overload, because a non-template
// wins over an equally good template; without that overload it would call itself forever.
template <typename Record>
void FreeAndClear(Record*& Pointer) {
    void* untyped = Pointer;
    FreeAndClear(untyped);
    Pointer = nullptr;
}

// The length and physical address given here must match those of the mapping, so
// MsixPhysicalAddress has to stay unchanged while MsixAddress is set.
void UnmapMsix(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->MsixAddress == nullptr) return;
    (void)ToviUnmapAddress(Adapter->MsixAddress, Adapter->MsixPhysicalAddress, VZ10X_MSIX_WINDOW_SIZE);
    Adapter->MsixAddress = nullptr;
}

// What release frees and unmaps after the hardware is down, and what a failed initialisation gives back.
void FreeQueueControls(TOVI_ADAPTER_STRUCTURE* Adapter) {
    FreeAndClear(Adapter->FiveTupleInfo.FilterInfo);
    // The control arrays are reachable only through the interface record. They have to be freed
    // before FreeRecords drops that record, or their addresses are lost. The null test lets the
    // helper run when there is no record.
    if (TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Adapter); interface != nullptr) {
        FreeAndClear(interface->TxControl);
        FreeAndClear(interface->RxControl);
    }
}

// Each mapping is judged by its own virtual pointer, so any mix of mapped and unmapped windows is
// handled. The flash length depends on ToviMacType and UsableFlashSize, which must therefore still
// hold the values that go with the mapping.
void UnmapRegistersAndFlash(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter->RegisterSet != nullptr) {
        (void)ToviUnmapAddress(Adapter->RegisterSet, Adapter->HardwarePhysicalAddress, VZ10X_REGISTER_SET_SIZE);
        Adapter->RegisterSet = nullptr;
    }
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    if (flash.MappedFlashAddress != nullptr) {
        const UINT32 length =
            ToviVz10xIsVthFamily(Adapter->ToviMacType) ? kVth8FlashWindowBytes : flash.UsableFlashSize;
        (void)ToviUnmapAddress(flash.MappedFlashAddress, flash.FlashAddress, length);
        flash.MappedFlashAddress = nullptr;
    }
}

// Drops the interface record first, so nothing that needs the shared hw state may run after this
// call. Traced is true only on the release path; the undo path frees the same records silently.
void FreeRecords(TOVI_ADAPTER_STRUCTURE* Adapter, bool Traced) {
    FreeAndClear(Adapter->AdapterInterface);
    if (Adapter->IpSecInfo.SaInfo != nullptr) {
        FreeAndClear(Adapter->IpSecInfo.SaInfo);
        if (Traced) ToviMaskedDebugPrint(kReleaseTrace, "Freed up IpSec SA Info structures.\n");
    }
    FreeAndClear(Adapter->DeviceSpecific);
}

// The lock was made by the first support test of the configuration window; it is not held here.
void FreeCsrWindowLock(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // A non-zero offset stands for "the lock exists". Zeroing it afterwards keeps the lock from
    // being freed twice.
    if (Adapter->PciCsrIoInfo.PciIoAddrOffset == 0) return;
    (void)ToviFreeSpinLock(&Adapter->PciCsrIoInfo.SpinLock);
    Adapter->PciCsrIoInfo.PciIoAddrOffset = 0;
}

// Gives back what a failed initialisation made, keeping its status; the core then frees the adapter.
class InitialisationUndo {
public:
    // The adapter is borrowed, not owned. The guard is built once the interface record exists, and
    // the adapter must outlive it.
    explicit InitialisationUndo(TOVI_ADAPTER_STRUCTURE* Adapter) : adapter_(Adapter) {}
    // Runs on every early return of the initialisation. The order matters in one place: the queue
    // controls go before the records, since they are found through the interface record. Each
    // helper tests its own field, so it does not matter how far the initialisation got.
    ~InitialisationUndo() {
        if (kept_) return;
        UnmapMsix(adapter_);
        FreeQueueControls(adapter_);
        UnmapRegistersAndFlash(adapter_);
        FreeRecords(adapter_, false);
        FreeCsrWindowLock(adapter_);
    }
    // Copying is barred because a copy would have its own kept_ flag and could tear down an
    // adapter the first guard had kept.
    InitialisationUndo(const InitialisationUndo&) = delete;
    InitialisationUndo& operator=(const InitialisationUndo&) = delete;
    // Meant for the return statement: the flag is set while the return value is worked out, before
    // the destructor runs, so success and disarming cannot come apart.
    TOVI_STATUS Keep() {
        kept_ = true;
        return TOVI_SUCCESS;
    }

private:
    TOVI_ADAPTER_STRUCTURE* adapter_;
    bool kept_ = false;
};

// Turns the mapping call's status into a plain pointer, null on failure. The size is copied first
// because the call takes the length by address.
void* MapWindow(UINT64 PhysicalAddress, UINT32 Size) {
    void* virtualAddress = nullptr;
    UINT32 length = Size;
    if (ToviMmapAddress(&virtualAddress, PhysicalAddress, &length) != TOVI_SUCCESS) return nullptr;
    return virtualAddress;
}

// The register path the windows allow, and the function table for it.
TOVI_STATUS ChooseRegisterPath(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32& Flags) {
    // Flags is a reference, so a fallback chosen here is seen by the caller's later steps, the
    // shared code set-up among them. The window test is skipped only when a mapped window or an
    // I/O port is really in hand.
    bool testWindow = true;
    if ((Flags & kFlagIoWindow) != 0 && Adapter->HardwareIoAddress == 0) {
        ToviMaskedDebugPrint(kInitTrace, "Device could not get PortIO address, try CSR via PCI I/O access.\n");
        // The I/O bit is swapped for the configuration bit, not joined by it, since the two must
        // not be set together. Flags of 0x80000002 without a port become 0x80000001.
        Flags = (Flags & ~kFlagIoWindow) | kFlagConfigWindow;
        // The stored copy has to follow, because start, reset and release read InitFlags from the
        // adapter and not this call's local flags.
        Adapter->InitFlags = Flags;
    } else if ((Flags & kFlagConfigWindow) != 0) {
    } else if (Adapter->RegisterSet != nullptr || (Flags & kFlagIoWindow) != 0) {
        // The I/O window found its port and needs no mapping; adding bit 0 would make both bits, the memory path.
        testWindow = false;
    } else {
        ToviMaskedDebugPrint(kInitTrace, "Device could not get mapped memory address, try CSR via PCI I/O access.\n");
        // Reached with neither window bit set and no mapped registers, so adding the bit cannot
        // produce the pair: 0x80000000 becomes 0x80000001.
        Flags |= kFlagConfigWindow;
        Adapter->InitFlags = Flags;
    }
    ToviMaskedDebugPrint(kInitTrace, "Setting up default function mappings ...\n");
    // Flags are final at this point; the function table must be built from the path chosen above,
    // not from the one asked for.
    _ToviVz10xInitAdapterFunctions(Adapter, Flags);
    if (testWindow && !ToviIsPciCsrSupported(Adapter)) return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    return TOVI_SUCCESS;
}

// The flash registers, or a cleared flash description when flash is not asked for.
void DetectFlashRegisters(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Flags) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    if ((Flags & kFlagFlash) != 0) {
        ToviMaskedDebugPrint(kInitTrace, "FLASH init specified. Detecting FLASH registers\n");
        _ToviVz10xSerialFlashDetectRegisters(Adapter);
        _ToviVz10xFlswFlashDetectRegisters(Adapter);
        // Runs after the general detection, so whatever it installs for this type has the last
        // word.
        if (Adapter->ToviMacType == 68) _ToviVz126InitFlashFunctions(Adapter);
        return;
    }
    ToviMaskedDebugPrint(kInitTrace, "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
                         High(flash.FlashAddress), Low(flash.FlashAddress));
    // FlashAddress is left alone: the trace near the end of the initialisation still prints it.
    // The cleared pointer makes the later unmap step pass over flash.
    flash.FlashId = 0;
    flash.UsableFlashSize = 0;
    flash.ActualFlashSize = 0;
    flash.MappedFlashAddress = nullptr;
    flash.FlashWritePercentage = 0;
}

template <typename Record>
Record* AllocateRecords(UINT32 Count) {
    // An absent array is a null pointer: its users check for it.
    return Count == 0 ? nullptr : static_cast<Record*>(ToviAllocateMemory(Count * sizeof(Record)));
}

// The transmit/receive initialisation of InitFlags bit 31.
TOVI_STATUS InitializeTransmitReceive(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const kevra_hw& hw = ToviVz10xInterface(Adapter)->Shared;
    if (Adapter->ToviMacType == 67 && hw.phy.id == PHYID_M88_4) {
        // Starts at 0, which is not the refused mode, so a register read that fails without
        // storing anything lets the initialisation go on.
        UINT16 mode = 0;
        (void)ToviReadPhyRegister16Ex(Adapter, kM88PhyModePage, kM88PhyModeRegister, &mode);
        if ((mode & kM88PhyModeMask) == kM88UnsupportedMode) return ToviMakeCode(TOVI_ERR_PHY_MODE_NOT_SUPPORTED);
    }
    _ToviVz10xSetDriverLoadedBit(Adapter, TRUE);
    ToviMaskedDebugPrint(kInitTrace, "TXRX init flag specified. Repartitioning FIFO\n");
    {
        // The inner braces end this object's life right after the partitioning, so the trace
        // setting it holds does not reach the steps below.
        const Vz10xRaisedTrace raised(kInitTrace, TOVI_DEBUG_REGISTER_WRITE);
        (void)_ToviVz10xPartitionFifo(Adapter, 0);
    }
    if (Adapter->ToviMacType == 40) {
        ToviMaskedDebugPrint(kInitTrace, "Storing EXT Status register for Jaltor loopback restoration\n");
        // Eight bytes are reserved and the 32-bit register read fills the first four. The adapter
        // owns the block and FreeRecords gives it back, also when a later step of the
        // initialisation fails.
        Adapter->DeviceSpecific = ToviAllocateMemory(sizeof(UINT64));
        if (Adapter->DeviceSpecific == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
        (void)ToviReadMacRegister32(Adapter, kCtrlExt, static_cast<UINT32*>(Adapter->DeviceSpecific));
    }
    (void)_ToviVz10xInitializeOffloadCapabilities(Adapter);
    _ToviVz10xInitOffloadDefaults(Adapter);
    return TOVI_SUCCESS;
}

// The per-type work of a reset, after the adapter is started again.
void ResetWorkarounds(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The tests below are separate ifs, not a chain, so one type can collect several steps: type
    // 54 gets both the K1 step and the jumbo frame step, 53 only the first and 55 only the second.
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    kevra_hw* hw = &ToviVz10xInterface(Adapter)->Shared;
    if (type == 40) {
        ToviMaskedDebugPrint(kHardwareTrace, "Zeroing WYD-2 FIFO by writing zeroes through all of it\n");
        for (UINT32 reg = kVz116FifoFirst; reg < kVz116FifoEnd; reg += 4) (void)ToviWriteMacRegister32(Adapter, reg, 0);
    }
    if (type == 64) {
        UINT32 ctrlExt = 0;
        // The link mode bit is trusted only if the read succeeded; otherwise the PCS register
        // stays untouched.
        if (ToviReadMacRegister32(Adapter, kCtrlExt, &ctrlExt) == TOVI_SUCCESS && (ctrlExt & kCtrlExtLinkModeBit23)) {
            ToviVz10xUpdateMacRegister(Adapter, kPcsLctl, 1u << 18, 1u << 16);
        }
    }
    if (type == 53 || type == 54) {
        ToviMaskedDebugPrint(kHardwareTrace, "ResetAdapter: Disabling K1\n");
        (void)kevra_configure_k1_vth8lan(hw, FALSE);
    }
    if (type == 54 || type == 55) {
        ToviMaskedDebugPrint(kHardwareTrace, "ResetAdapter: VQT2 disabling Wirelok\n");
        (void)_ToviVqt2ConfigureJumboFrames(Adapter, TRUE);
    }
    // Limited to revision 0 of types above 67. The register checks in this block only report; a
    // non-zero value is traced and not corrected.
    if (type > 67 && Adapter->VendorInfo.Revision == 0) {
        ToviVz10xUpdateMacRegister(Adapter, 0x1514, 0, 1u << 4);
        struct IvarCheck {
            UINT32 reg;
            const CHAR* text;
        };
        constexpr IvarCheck kIvars[] = {{0x1700, "[HLDV WO]  IVAR0 not set to 0\n"},
                                        {0x1704, "[HLDV WO]  IVAR1 not set to 0\n"},
                                        {0x1740, "[HLDV WO]  MISC IVAR_MISC not set to 0\n"}};
        for (const IvarCheck& ivar : kIvars) {
            // Zeroed for each register, so a failed read cannot show the previous register's value
            // under the wrong name.
            UINT32 value = 0;
            (void)ToviReadMacRegister32(Adapter, ivar.reg, &value);
            if (value != 0) ToviMaskedDebugPrint(kHardwareTrace, "%s", ivar.text);
        }
        // The third argument names the bits to clear and the fourth those to set: bits 16 to 20
        // are emptied, then 0x00020000 puts the value 2 in that field.
        ToviVz10xUpdateMacRegister(Adapter, 0xE028, 0x001F0000, 0x00020000);
        ToviVz10xUpdateMacRegister(Adapter, 0xC028, 0x001F0000, 0x00020000);
    }
}

}  // namespace

// ---- initialisation -------------------------------------------------------------------------------------------------

void _ToviVz10xGetMemoryAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device, void** VirtualAddress,
                                TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    *PhysicalAddress = ToviGetMemoryResource(Device, 0, kResourceMemory);
    // An existing mapping is kept, so a repeated call does not map the registers twice. If the
    // mapping fails the pointer stays null, which is what later sends ChooseRegisterPath to the
    // configuration window.
    if (*VirtualAddress == nullptr && *PhysicalAddress != 0) {
        *VirtualAddress = MapWindow(*PhysicalAddress, VZ10X_REGISTER_SET_SIZE);
    }
    (void)Adapter;
}

// The resource is cut to 16 bits, the width of an I/O port. A port of 0 means there is none, and
// ChooseRegisterPath tests for exactly that.
void _ToviVz10xGetIoAddress(TOVI_ADAPTER_STRUCTURE*, _TOVI_DEVICE* Device, UINT16* Port) {
    *Port = static_cast<UINT16>(ToviGetMemoryResource(Device, 0, kResourceIo));
}

void* _ToviVz10xGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // Type 31 is the one exception below 60: types 31 and 60 go on to look for a window, types 30
    // and 59 get null.
    if (type <= 59 && type != 31) return nullptr;
    // Resource 2 is preferred and resource 1 is the fallback. The address found is stored in the
    // adapter because the unmap call needs it again.
    UINT64 address = ToviGetMemoryResource(Device, 2, kResourceMemory);
    if (address == 0) address = ToviGetMemoryResource(Device, 1, kResourceMemory);
    Adapter->MsixPhysicalAddress = address;
    return address == 0 ? nullptr : MapWindow(address, VZ10X_MSIX_WINDOW_SIZE);
}

// Handle must already point at an adapter made by the caller; this call fills it and does not
// create it. The order is fixed by dependencies: the MAC type decides the windows, the windows
// decide the register path, and the shared code needs that path. On success the adapter is left
// stopped, ready for ToviVz10xStartAdapter.
TOVI_STATUS ToviVz10xInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                       TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
    ToviMaskedDebugPrint(kEntry | kInitTrace, "Entering ToviVz10xInitializeAdapter\n");
    (void)DeviceLocation;
    if (Handle == nullptr || DeviceInfo == nullptr) return TOVI_INVALID_PARAMETER;
    ToviMaskedDebugPrint(kInitTrace, "  DeviceInfo      = 0x%p\n", static_cast<void*>(DeviceInfo));
    ToviMaskedDebugPrint(kInitTrace, "  Handle          = 0x%p\n", static_cast<void*>(Handle));
    ToviMaskedDebugPrint(kInitTrace, "  InitFlags       = 0x%08X\n", InitFlags);
    UINT32 flags = InitFlags;
    // For a virtual function, 0x80000002 becomes 0x00000002, so the NVM, flash and
    // transmit/receive steps below are all skipped.
    if (_ToviVz10xIsVirtualFunction(DeviceInfo->DeviceId)) flags &= kVirtualFunctionFlags;

    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(*Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Asking for both windows is a contradiction and is refused before anything is allocated, so
    // there is nothing to give back yet.
    if ((flags & kFlagsBothWindows) == kFlagsBothWindows) return TOVI_INVALID_PARAMETER;

    adapter->AdapterInterface = ToviAllocateMemory(sizeof(TOVI_KEVRA_INTERFACE));
    if (adapter->AdapterInterface == nullptr) {
        ToviMaskedDebugPrint(kInitTrace, "Failed to allocate memory for adapter interface\n");
        return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    }
    *ToviVz10xInterface(adapter) = TOVI_KEVRA_INTERFACE{};
    // Declared only after the record is allocated and value-initialised, so the clean-up finds
    // null pointers, not leftovers, in the fields it frees. From here on a plain return with an
    // error status is enough.
    InitialisationUndo undo(adapter);

    // Fills in ToviMacType, on which nearly every later choice depends, so it has to come before
    // type is read.
    if (!_ToviVz10xSetMacIdFromPci(adapter)) {
        ToviMaskedDebugPrint(kInitTrace, "Device appears to not be a supported 1gb device\n");
        return ToviMakeCode(TOVI_ERR_ADAPTER_INIT_FAILED);
    }
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    if (type == 55) {
        UINT32 power = 0;
        (void)ToviReadPciConfig32(adapter->DeviceLocation, kPowerStateDword, &power);
        // The low two bits hold the power state and 0 is full power; any other value ends the
        // attempt. As power starts at 0, a failed read that stores nothing counts as full power.
        if ((power & kPowerStateMask) != 0) {
            ToviMaskedDebugPrint(kInitTrace, "Resources not available - D3 state\n");
            return ToviMakeCode(TOVI_ERR_PCI_DEVICE_IN_D3);
        }
    }
    if ((flags & kFlagCommandRegister) != 0) {
        ToviMaskedDebugPrint(kInitTrace, "Setting up command register through PCI\n");
        (void)ToviSetUpCommandRegister(&adapter->DeviceLocation, ToviOsSupportsIoMode() && type > 5 ? TRUE : FALSE);
    }
    // With the configuration window forced, no resource is looked up or mapped, and RegisterSet
    // keeps the value it came with.
    if ((flags & kFlagConfigWindow) != 0) {
        ToviMaskedDebugPrint(kInitTrace, "Access to the CSR via PCI I/O Configuration Space is forced\n");
    } else {
        _ToviVz10xGetMemoryAddress(adapter, DeviceInfo, &adapter->RegisterSet, &adapter->HardwarePhysicalAddress);
        _ToviVz10xGetIoAddress(adapter, DeviceInfo, &adapter->HardwareIoAddress);
        adapter->MsixAddress = _ToviVz10xGetMsixAddress(adapter, DeviceInfo);
    }
    // May change flags. Every test of the window bits below this point sees the path really in
    // use.
    if (const TOVI_STATUS status = ChooseRegisterPath(adapter, flags); status != TOVI_SUCCESS) return status;

    _ToviVz10xDetectFlash(adapter, DeviceInfo);
    (void)ToviInitializeOtp(adapter);

    TOVI_KEVRA_INTERFACE& interface = *ToviVz10xInterface(adapter);
    interface.HwStats = kevra_hw_stats{};
    kevra_hw& hw = interface.Shared;
    hw.back = adapter;
    // This can be null when registers are reached through the configuration window; the shared
    // code set-up has its own branch for that case.
    hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
    hw.io_base = adapter->HardwareIoAddress;
    hw.mac.get_link_status = FALSE;
    std::ranges::fill(hw.mac.addr, UINT8{0});
    // Without this the first start could take its "already started" exit and never touch the
    // hardware.
    adapter->AdapterStopped = TRUE;

    // Flash is mapped and identified ahead of the shared code set-up for this family, and a
    // failure here ends the initialisation.
    if (ToviVz10xIsVthFamily(type) && (flags & kFlagNvm) != 0) {
        if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter); status != TOVI_SUCCESS) return status;
    }
    (void)_ToviVz10xInitializeSharedCode(adapter, flags);
    (void)_ToviVz10xGetBusInfo(adapter, FALSE);
    // The defaults are written to the adapter first and then copied into the shared record. Reset
    // repeats the same pair, and the two views must be changed together.
    _ToviVz10xSetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _ToviVz10xMapLinkSettingsToShared(&adapter->LinkSettings, &hw);
    if (ToviVz10xIsVthFamily(type) && (flags & kFlagFull) != 0) {
        UINT32 size = 0;
        (void)ToviGetEepromSize(adapter, &size);
    }
    DetectFlashRegisters(adapter, flags);

    // Sets the queue counts that size the two control arrays, so it must come before both
    // allocations.
    _ToviVz10xDetermineQueueCounts(adapter, flags);
    interface.TxControl = AllocateRecords<_KEVRA_TX_CONTROL_STRUCT>(interface.NumberOfTxQueues);
    interface.RxControl = AllocateRecords<_KEVRA_RX_CONTROL_STRUCT>(interface.NumberOfRxQueues);

    ToviMaskedDebugPrint(kInitTrace, "  PCI-X mode = %s\n", adapter->IsPciXMode ? "TRUE" : "FALSE");
    ToviMaskedDebugPrint(kInitTrace, "  Memory BAR = 0x%08X'%08X\n", High(adapter->HardwarePhysicalAddress),
                         Low(adapter->HardwarePhysicalAddress));
    ToviMaskedDebugPrint(kInitTrace, "  IO BAR     = 0x%04X\n", adapter->HardwareIoAddress);
    ToviMaskedDebugPrint(kInitTrace, "  Flash BAR  = 0x%08X'%08X\n", High(adapter->FlashInfo.FlashAddress),
                         Low(adapter->FlashInfo.FlashAddress));
    // The smaller limit wins: with 0x10000 contiguous bytes available the result is 0x4000, with
    // 0x2000 available it is 0x2000.
    adapter->MaxPacketSize = std::min(ToviGetMaximumContiguousAllocationSize(), kMaxPacketSize);

    // Comes late because it touches registers and the PHY identifier, which need the shared code
    // set-up above. An error here still unwinds everything through the guard.
    if ((flags & kFlagFull) != 0) {
        if (const TOVI_STATUS status = InitializeTransmitReceive(adapter); status != TOVI_SUCCESS) return status;
    }
    if (type == 67) (void)_ToviVz10xSetMphyGbeMode(adapter);
    return undo.Keep();
}

// Prepares the shared hw record in one of three ways: a reduced path for one device identifier,
// the complete set-up when bit 31 is set, or MAC parameters with optional NVM parameters
// otherwise. The results of the shared calls are dropped, so the status returned says nothing
// about them.
TOVI_STATUS _ToviVz10xInitializeSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags) {
    kevra_hw* hw = &ToviVz10xInterface(Adapter)->Shared;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    if (Adapter->VendorInfo.Device == VZ10X_VZ114_SPECIAL_DEVICE_ID) {
        (void)kevra_setup_init_funcs(hw, FALSE);
        (void)kevra_init_mac_params(hw);
        if ((InitFlags & kFlagNvm) != 0) _ToviVz10xInitNvmParams(Adapter);
        if ((InitFlags & kFlagFull) != 0) {
            (void)kevra_init_phy_params(hw);
            // The hooks are cleared after the PHY parameters are set up and before the identifier
            // is read, so that read runs without them. The family step at the end of the function
            // can install new ones.
            hw->phy.ops.acquire = nullptr;
            hw->phy.ops.release = nullptr;
            // The identifier lands in phy.id; the call's own answer is a status.
            (void)kevra_get_phy_id(hw);
            if (hw->phy.id == PHYID_M88_6) hw->phy.ops.check_polarity = kevra_check_polarity_m88;
        }
    } else {
        // Set before the set-up call below. InitFlags of 0x80000000 disables PHY resets, while
        // 0x90000000, which has bit 28 as well, leaves the field alone.
        if ((InitFlags & kFlagPhyReset) == 0) {
            ToviMaskedDebugPrint(kInitTrace, "Disabling phy reset due to no unload driver init flag\n");
            hw->phy.reset_disable = TRUE;
        }
        if ((InitFlags & kFlagFull) != 0) {
            (void)kevra_setup_init_funcs(hw, TRUE);
            // Both conditions are needed: flags of 0x80000001 on type 68 enter this block, while
            // the same type with a mapped window relies on the set-up call alone.
            if ((InitFlags & kFlagConfigWindow) != 0 && type > 63) {
                // Without a mapped window the set-up refuses the record, so the tables are installed here.
                kevra_init_function_pointers_VZ121(hw);
                kevra_init_mac_ops_generic(hw);
                kevra_init_phy_ops_generic(hw);
                kevra_init_nvm_ops_generic(hw);
                kevra_init_mbx_ops_generic(hw);
                (void)kevra_init_mac_params(hw);
                (void)kevra_init_nvm_params(hw);
                (void)kevra_init_phy_params(hw);
                (void)kevra_init_mbx_params(hw);
            }
            if (type == 67) {
                // Leaves the whole function, so another PHY identifier skips the link check and
                // the hook replacement at the end as well.
                if (hw->phy.id != PHYID_M88_4) return TOVI_SUCCESS;
                (void)kevra_check_for_link(hw);
            }
        } else {
            (void)kevra_setup_init_funcs(hw, FALSE);
            (void)kevra_init_mac_params(hw);
            if ((InitFlags & kFlagNvm) != 0) _ToviVz10xInitNvmParams(Adapter);
        }
    }
    // Kept last so that these two hooks replace whatever the set-up put in phy.ops.
    if (ToviVz10xIsVthFamily(type)) {
        hw->phy.ops.acquire = kevra_acquire_swflag_vth8lan_zj;
        hw->phy.ops.release = kevra_release_swflag_vth8lan_zj;
    }
    return TOVI_SUCCESS;
}

// ---- hardware -------------------------------------------------------------------------------------------------------

BOOLEAN _ToviVz10xInitHardware(TOVI_ADAPTER_STRUCTURE* Adapter) {
    ToviMaskedDebugPrint(kEntry | kHardwareTrace, "Entering _ToviVz10xInitHardware\n");
    // Makes repeated starts cheap: after a plain stop the hardware is not reset again. Reset and
    // release clear the flag to force the full sequence next time.
    if (Adapter->AdapterInitialized) {
        ToviMaskedDebugPrint(kHardwareTrace, "Initialization skipped because NIC is already initialized.\n");
        return TRUE;
    }
    kevra_hw* hw = &ToviVz10xInterface(Adapter)->Shared;
    ToviMaskedDebugPrint(kHardwareTrace, "Reading MAC Address from shared code\n");
    (void)ToviVz10xReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
    if ((Adapter->InitFlags & kFlagCommandRegister) != 0) {
        ToviMaskedDebugPrint(kHardwareTrace, "Enabling PCI command register (PCI writes)\n");
        (void)ToviSetUpCommandRegister(&Adapter->DeviceLocation, Adapter->ToviMacType > 5 ? TRUE : FALSE);
    }
    (void)_ToviVz10xGetBusInfo(Adapter, TRUE);
    // Hardware that was not reset is not initialised either; the next start tries again.
    if (_ToviVz10xPerformHardwareReset(Adapter, FALSE) != TOVI_SUCCESS) return FALSE;
    ToviDelayMilliseconds(5);
    {
        // Lives until the closing brace, so the trace setting covers the shared initialisation,
        // the PHY scripts and the detection, and is gone before the function returns.
        const Vz10xRaisedTrace raised(kHardwareTrace);
        (void)kevra_init_hw(hw);
        if (hw->phy.id == PHYID_M88_7) kevra_power_up_phy(hw);
        (void)ToviVz10xSetReceiveUnit(Adapter, FALSE);
        _ToviVz10xPhyInitScripts(Adapter);
        // Media type is asked for only after the shared initialisation and the PHY scripts have
        // run; fiber parts of types above 7 then have their PHY detected.
        if (_ToviVz10xGetMediaType(Adapter) == TOVI_MEDIA_FIBER && Adapter->ToviMacType > 7) {
            _ToviVz10xDetectPhy(Adapter);
        }
    }
    // Set as the last step, so a reset that was refused above leaves it false.
    Adapter->AdapterInitialized = TRUE;
    return TRUE;
}

TOVI_STATUS _ToviVz10xPerformHardwareReset(TOVI_ADAPTER_STRUCTURE* Adapter, BOOLEAN ForceEepromReload) {
    ToviMaskedDebugPrint(kEntry | kHardwareTrace, "Entering _ToviVz10xPerformHardwareReset\n");
    kevra_hw* hw = &ToviVz10xInterface(Adapter)->Shared;
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    // Detection is tried only while the type is unknown, so later resets of an adapter with a
    // known PHY go straight to the reset.
    if (type == 40 && hw->phy.type == kevra_phy_unknown) {
        ToviMaskedDebugPrint(kHardwareTrace, "Entering wyd2-soltrim PHY detection.\n");
        {
            const Vz10xRaisedTrace raised(kHardwareTrace);
            _ToviVz10xDetectPhy(Adapter);
        }
        ToviMaskedDebugPrint(kHardwareTrace, "Ending wyd2-soltrim PHY detection, phy type = %d.\n",
                             static_cast<int>(hw->phy.type));
    }
    if (type >= 53 && type <= 55) {
        // Stops at the first try that identifies the PHY. Running out of tries is not an error:
        // the reset below is carried out even if the type is still unknown.
        for (UINT32 attempt = 0; attempt < kPhyDetectTries && hw->phy.type == kevra_phy_unknown; ++attempt) {
            ToviMaskedDebugPrint(kHardwareTrace, "VQT Phy not detected, detect try #%d\n", static_cast<int>(attempt));
            _ToviVz10xDetectPhy(Adapter);
            ToviDelayMilliseconds(1);
        }
    }
    INT32 reset = KEVRA_SUCCESS;
    {
        const Vz10xRaisedTrace raised(kHardwareTrace);
        // Kept for the last line and not acted on at once, so the buffer, FIFO and EEPROM steps
        // run whatever the reset reports.
        reset = kevra_reset_hw(hw);
        (void)_ToviVz10xResetAllTransmitBuffers(Adapter);
        if (!Adapter->SkipFifoPartitionReset) (void)_ToviVz10xPartitionFifo(Adapter, 0);
        // The driver loaded bit is set again after each reset, and only for adapters brought up
        // with bit 31.
        if ((Adapter->InitFlags & kFlagFull) != 0) _ToviVz10xSetDriverLoadedBit(Adapter, TRUE);
    }
    // The first initialisation reloads without being asked, because AdapterInitialized is still
    // false then. Release passes TRUE to get the reload on an adapter that is already initialised.
    // Type 60 is left out in both cases.
    if ((ForceEepromReload || !Adapter->AdapterInitialized) && type != 60) {
        ToviMaskedDebugPrint(kHardwareTrace, "Performing EEPROM reload using extended ctrl register\n");
        ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, 0, kCtrlExtEepromReload);
        ToviDelayMilliseconds(10);
    }
    ToviMaskedDebugPrint(kHardwareTrace, "Updating the EECD register for EEPROM type after the reset\n");
    _ToviVz10xUpdateEepromRegister(Adapter);
    // A configuration error means no reset was issued at all; the other failures come around a reset that was,
    // and the adapter goes on as before.
    return reset == KEVRA_ERR_CONFIG ? ToviMakeCode(TOVI_ERR_ADAPTER_RESET_FAILED) : TOVI_SUCCESS;
}

// ---- start, stop, reset, release ------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xStartAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Start is idempotent: a running adapter is left as it is, without the stop and its delay.
    if (!adapter->AdapterStopped) {
        ToviMaskedDebugPrint(kHardwareTrace, "Adapter is already started, exiting ToviVz10xStartAdapter\n");
        return TOVI_SUCCESS;
    }
    (void)ToviVz10xStopAdapter(Handle);
    // Bit 31 is not in the mask, so the hardware part and the transmit/receive part are chosen
    // independently: 0x80000000 runs only the second, 0x20000000 only the first.
    const bool hardwareInitialised = (adapter->InitFlags & kFlagsHardwareInit) != 0;
    // Only a MAC reset that could not be issued leaves the hardware uninitialised; the adapter stays stopped.
    if (hardwareInitialised && _ToviVz10xInitHardware(adapter) != TRUE) {
        return ToviMakeCode(TOVI_ERR_ADAPTER_RESET_FAILED);
    }
    // An error return in this block leaves AdapterStopped true, so the adapter does not count as
    // running and start can be called again. Transmit resources already allocated are not freed
    // here; release does that.
    if ((adapter->InitFlags & kFlagFull) != 0) {
        if (const TOVI_STATUS status = ToviVz10xAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kHardwareTrace, "ToviVz10xStartAdapter failed to allocate TX resources\n");
            return status;
        }
        if (const TOVI_STATUS status = ToviVz10xAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
            status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kHardwareTrace, "ToviVz10xStartAdapter failed to allocate RX resources\n");
            return status;
        }
        if (const TOVI_STATUS status = _ToviVz10xSetupTxRxResources(Handle); status != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kHardwareTrace, "ToviVz10xStartAdapter setup TX and RX resources\n");
            return status;
        }
        // The default register writes are made only if this start also took charge of the
        // hardware.
        if (hardwareInitialised) {
            ToviMaskedDebugPrint(kHardwareTrace,
                                 "Setting up tx/rx defaults by writing to several tx and rx registers\n");
            (void)_ToviVz10xSetupTxDefaults(Handle);
            (void)_ToviVz10xSetupRxDefaults(Handle);
        }
    }
    // Cleared only when every step has succeeded, as it is what makes the next start return early.
    adapter->AdapterStopped = FALSE;
    return TOVI_SUCCESS;
}

// Does not look at AdapterStopped, so stopping twice is allowed and each call masks interrupts
// again. Resources and mappings are kept for the next start.
TOVI_STATUS ToviVz10xStopAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    ToviMaskedDebugPrint(kHardwareTrace, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    (void)ToviVz10xSetTransmitUnit(Handle, FALSE);
    (void)ToviVz10xSetReceiveUnit(Handle, FALSE);
    (void)ToviVz10xSetInterrupts(Handle, FALSE);
    adapter->AdapterStopped = TRUE;
    // Callers pay this half second each time: start, reset and release all go through this
    // function.
    ToviDelayMilliseconds(500);
    return TOVI_SUCCESS;
}

// Stops the adapter, puts the software state back to defaults and starts it again. Link settings,
// offloads, current queues and loopback mode chosen by the caller are lost.
TOVI_STATUS ToviVz10xResetAdapter(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    (void)ToviVz10xStopAdapter(Handle);
    TOVI_KEVRA_INTERFACE& interface = *ToviVz10xInterface(adapter);
    kevra_hw* hw = &interface.Shared;
    // An identifier of 0 means no PHY was found. In that case only type 20 with non-copper media
    // gets a register write in place of the PHY reset.
    if (hw->phy.id != 0) {
        ToviMaskedDebugPrint(kHardwareTrace, "Calling into shared code to reset the PHY\n");
        const Vz10xRaisedTrace raised(kHardwareTrace);
        (void)kevra_phy_hw_reset(hw);
    } else if (adapter->ToviMacType == 20 && ToviGetMediaType(Handle) != TOVI_MEDIA_COPPER) {
        (void)ToviWriteMacRegister32(Handle, 0x0024, 0x00000400);
    }
    adapter->OffloadInfo.EnabledOffload = kEnabledChecksumOffloads;
    (void)ToviSetCurrentTxQueue(Handle, 0);
    (void)ToviSetCurrentRxQueue(Handle, 0);
    _ToviVz10xSetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _ToviVz10xMapLinkSettingsToShared(&adapter->LinkSettings, hw);
    hw->mac.get_link_status = FALSE;
    // Needed before the start below: with the flag still true, _ToviVz10xInitHardware would return
    // at once and no hardware reset would take place.
    adapter->AdapterInitialized = FALSE;
    interface.LoopbackMode = TOVI_LOOPBACK_MODE_NONE;
    // The status is held while the per-type steps run. They run even when the start failed, and
    // the caller gets the start's status.
    const TOVI_STATUS result = ToviStartAdapter(Handle);
    ResetWorkarounds(adapter);
    return result;
}

// Works from the outside in: quiet the hardware, free the buffers it used, unmap the windows, then
// free the records. The adapter structure itself is not freed here.
TOVI_STATUS ToviVz10xReleaseAdapter(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(kReleaseTrace, "ToviVz10xReleaseAdapter: Begin ");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    UnmapMsix(adapter);
    // Only adapters brought up with bit 31 are stopped and reset. The interface test guards the hw
    // pointer, which stays valid until FreeRecords further down.
    if ((adapter->InitFlags & kFlagFull) != 0 && ToviVz10xInterface(adapter) != nullptr) {
        kevra_hw* hw = &ToviVz10xInterface(adapter)->Shared;
        ToviMaskedDebugPrint(kReleaseTrace, "Stopping the adapter\n");
        (void)ToviVz10xStopAdapter(Handle);
        ToviDelayMilliseconds(10);
        if (hw->phy.id != 0) {
            ToviMaskedDebugPrint(kReleaseTrace, "Resetting the PHY\n");
            (void)kevra_phy_hw_reset(hw);
        }
        ToviMaskedDebugPrint(kReleaseTrace, "Resetting the hardware\n");
        (void)_ToviVz10xPerformHardwareReset(adapter, TRUE);
        // Cleared after the reset, so no later start can take the hardware for initialised.
        adapter->AdapterInitialized = FALSE;
        // Hands back the driver loaded mark. It has to follow the reset, which sets the bit again
        // for these adapters.
        _ToviVz10xSetDriverLoadedBit(Handle, FALSE);
        // Comes last of the hardware steps and still needs the register mapping and the shared
        // record.
        if (adapter->ToviMacType == 62) kevra_shutdown_fiber_serdes_link(hw);
    }
    // The buffers are freed only after the units that use them have been stopped, and before the
    // control arrays that follow.
    ToviMaskedDebugPrint(kReleaseTrace, "Freeing tx/rx resources\n");
    (void)ToviVz10xFreeTransmitResources(Handle);
    (void)ToviVz10xFreeReceiveResources(Handle);
    FreeQueueControls(adapter);
    ToviMaskedDebugPrint(kReleaseTrace, "Unmapping registerset and flash\n");
    // From here on registers can no longer be reached through the mapping, so every hardware step
    // has to stand above this line.
    UnmapRegistersAndFlash(adapter);
    FreeRecords(adapter, true);
    FreeCsrWindowLock(adapter);
    return TOVI_SUCCESS;
}
