// Identity, context and device helpers of the adapter API: handle-checked
// field reads, the caller's context, PCI header patches and the command
// register, traced device (DMA) memory, and the interrupt and driverless
// questions that the Linux side answers.
#include <algorithm>

#include "common/product_ids.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/linux/library/linuxdevice_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/pci_i.h"

// Answers questions about one adapter and does small jobs on its device, mostly by checking the
// handle and then reading a field or passing the call to the Linux side. The field and interrupt
// functions look the handle up through _ToviLiveAdapter, so a null or unlisted one gets a fixed
// answer; the context, FIFO and DMA functions test for null alone. The command register is read,
// extended and written back only when a bit is missing. This variable is state shared by DMA
// allocations: the source line that was last traced.
UINT32 Global_DeviceDmaTraceLine = 0;

namespace {

// The command register: configuration dword 1, its low two bytes.
constexpr UINT32 kCommandDword = 1;
// One bit for each byte of the dword, so 0x3 covers bytes 0 and 1. The status register in the
// upper two bytes must stay out of the write, because PCI clears many of its bits when ones are
// written to them.
constexpr UINT32 kCommandByteMask = 0x3;
constexpr UINT32 kCommandIoSpace = 0x1;
constexpr UINT32 kCommandMemorySpace = 0x2;
constexpr UINT32 kCommandBusMaster = 0x4;

// All ones in an override field means leave the device's value alone, so an override cannot set a
// field to 0xFFFF, or the revision to 0xFF.
constexpr UINT16 kKeepIdentifier = 0xFFFF;
constexpr UINT8 kKeepRevision = 0xFF;

constexpr UINT32 kCommandRegisterDebugMask = TOVI_DEBUG_PCI_SCAN | TOVI_DEBUG_INIT;

// For the operations whose caller promises a live handle or null.
TOVI_ADAPTER_STRUCTURE* UncheckedAdapter(TOVI_ADAPTER_HANDLE Handle) {
    // A plain cast with no look-up in the adapter table, so callers here have to rule out null
    // before they use the result.
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

// T is deduced from all three arguments, so the field, the override and the keep value must have
// the same type; a keep constant of another width does not compile.
template <typename T>
void ReplaceUnlessKept(T& field, T override, T keep) {
    if (override != keep) field = override;
}

}  // namespace

// ---- identity and context -----------------------------------------------------------

TOVI_MAC_TYPE ToviGetMacType(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? 0 : adapter->ToviMacType;
}

void* ToviGetAdapterInterface(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? nullptr : adapter->AdapterInterface;
}

TOVI_STATUS ToviGetToviInitFlags(TOVI_ADAPTER_HANDLE Handle, UINT32* Flags) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A bad handle and a null output share one answer here, unlike the location and vendor calls
    // below, which have a code of their own for the handle.
    if (adapter == nullptr || Flags == nullptr) return TOVI_INVALID_PARAMETER;
    *Flags = adapter->InitFlags;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviGetAdapterLocation(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The handle is judged before the output, so a call with both wrong reports the handle.
    if (adapter == nullptr) return invalidHandle;
    if (Location == nullptr) return TOVI_INVALID_PARAMETER;
    *Location = adapter->DeviceLocation;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviGetVendorInformation(TOVI_ADAPTER_HANDLE Handle, TOVI_ADAPTER_VENDOR_INFO* Info) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalidHandle;
    if (Info == nullptr) return TOVI_INVALID_PARAMETER;
    *Info = adapter->VendorInfo;
    return TOVI_SUCCESS;
}

TOVI_RESOURCE_METHOD ToviGetCurrentResourceMethod(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_RESOURCE_METHOD_DEFAULT;
    // Only 1 means transmit: any other BOOLEAN value asks for the receive side.
    return Transmit == TRUE ? adapter->TxResourceMethod : adapter->RxResourceMethod;
}

TOVI_TX_CONTROL* ToviGetGenericTxControlPointer(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Points into the adapter itself and is no copy: changes made through it are changes to the
    // adapter, and it is good only as long as the adapter exists.
    return adapter == nullptr ? nullptr : &adapter->TxControl;
}

TOVI_TX_BUFFER* ToviGetTxBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Index) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return nullptr;
    const TOVI_TX_CONTROL& pool = adapter->TxControl;
    // The pool pointer is tested apart from the count, since a count can be set with no buffers
    // behind it. With a count of 3, indexes 0 to 2 are answered and 3 gives null.
    if (pool.Buffers == nullptr || Index >= pool.Count) return nullptr;
    return &pool.Buffers[Index];
}

TOVI_STATUS ToviGetPhyVendor(TOVI_ADAPTER_HANDLE Handle, UINT16* Vendor) {
    if (_ToviLiveAdapter(Handle) == nullptr || Vendor == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 phyId = 0;
    // An identifier that could not be read gives vendor 0, whatever a failing
    // slot left behind.
    if (ToviGetPhyId(Handle, &phyId) != TOVI_SUCCESS) phyId = 0;
    *Vendor = static_cast<UINT16>(phyId >> 16);
    // Success even when the identifier could not be read, so a vendor of 0 is the only sign of
    // that failure.
    return TOVI_SUCCESS;
}

BOOLEAN ToviHasInterruptOccurred(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // FALSE stands for a bad handle as well as for no interrupt, so a polling caller cannot tell
    // the two apart.
    return adapter == nullptr ? FALSE : _ToviHasInterruptOccurredOs(adapter);
}

TOVI_STATUS ToviInitializeInterrupts(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? TOVI_INVALID_PARAMETER : _ToviInitializeInterruptsOs(adapter);
}

TOVI_STATUS ToviUninitializeInterrupts(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? TOVI_INVALID_PARAMETER : _ToviUninitializeInterruptsOs(adapter);
}

void ToviSetAdapterAppContext(TOVI_ADAPTER_HANDLE Handle, void* Context) {
    if (Handle != nullptr) UncheckedAdapter(Handle)->AppContext = Context;
}

void* ToviGetAdapterAppContext(TOVI_ADAPTER_HANDLE Handle) {
    return Handle == nullptr ? nullptr : UncheckedAdapter(Handle)->AppContext;
}

void ToviSetSkipFifoPartitionOnReset(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Skip) {
    if (Handle != nullptr) UncheckedAdapter(Handle)->SkipFifoPartitionReset = Skip;
}

void* _ToviAllocateDeviceDmaMemory(TOVI_ADAPTER_HANDLE Handle, UINT32 Bytes, UINT32 Alignment,
                                   TOVI_PHYSICAL_ADDRESS* PhysicalAddress, const CHAR* File, UINT32 Line) {
    if (Handle == nullptr) return nullptr;
    TOVI_PHYSICAL_ADDRESS local = 0;
    // The allocation stores the address through this pointer and the trace reads it back, so it
    // has to point somewhere even when the caller passed null.
    TOVI_PHYSICAL_ADDRESS* physical = PhysicalAddress != nullptr ? PhysicalAddress : &local;
    // A loop of allocations from one place is traced once.
    if (Line != Global_DeviceDmaTraceLine) {
        Global_DeviceDmaTraceLine = Line;
        ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "Device DMA memory allocation called from file %s line %d\n", File, Line);
    }
    void* address = _ToviAllocateMemoryNonPagedOs(UncheckedAdapter(Handle), Bytes, Alignment, physical);
    if (address != nullptr) {
        // The 64-bit address is printed as two 32-bit halves: 0x123456000 appears as
        // 0x00000001'23456000.
        ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d",
                             static_cast<UINT32>(*physical >> 32), static_cast<UINT32>(*physical), address, Bytes,
                             Alignment);
    } else {
        ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "Allocation failed\n");
    }
    return address;
}

void _ToviFreeDeviceDmaMemory(TOVI_ADAPTER_HANDLE Handle, void* Address, const CHAR* File, UINT32 Line) {
    // Leaves before the trace, so freeing null writes no log line.
    if (Handle == nullptr || Address == nullptr) return;
    ToviMaskedDebugPrint(TOVI_DEBUG_DMA, "File %s, Line %d, Freeing virtual address %p\n", File, Line, Address);
    _ToviFreeMemoryNonPagedOs(UncheckedAdapter(Handle), Address);
}

// ---- device helpers ------------------------------------------------------------------

BOOLEAN ToviIsDriverlessMode(void) {
    // Only the low byte of the Linux side's answer counts: 0x100 would give FALSE.
    return static_cast<BOOLEAN>(_ToviIsDriverlessModeOs() & 0xFF);
}

BOOLEAN ToviIsEmbeddedDevice(PCI_DEVICE* PciDevice) {
    if (PciDevice == nullptr) return FALSE;
    const auto& ids = product_ids::ADAPTER_EMBEDDED_DEVICE_IDS;
    // Decided by the device identifier alone; the vendor is not compared.
    return std::find(ids.begin(), ids.end(), PciDevice->DeviceId) != ids.end() ? TRUE : FALSE;
}

// Changes the structure in memory and not the device. Each field is decided by itself: an override
// with Device 0x1234 and all ones elsewhere replaces the device identifier and nothing more.
TOVI_STATUS ToviModifyPciDeviceStructure(PCI_DEVICE* PciDevice, TOVI_ADAPTER_VENDOR_INFO* Override) {
    if (PciDevice == nullptr || Override == nullptr) return TOVI_INVALID_PARAMETER;
    ReplaceUnlessKept(PciDevice->VendorId, Override->Vendor, kKeepIdentifier);
    ReplaceUnlessKept(PciDevice->DeviceId, Override->Device, kKeepIdentifier);
    ReplaceUnlessKept(PciDevice->RevisionId, Override->Revision, kKeepRevision);
    ReplaceUnlessKept(PciDevice->SubsystemVendorId, Override->SubVendor, kKeepIdentifier);
    ReplaceUnlessKept(PciDevice->SubsystemId, Override->SubDevice, kKeepIdentifier);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviSetUpCommandRegister(TOVI_DEVICE_LOCATION* Location, BOOLEAN EnableIoSpace) {
    if (Location == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32 command = 0;
    // A failed read leaves all ones (driver) or nothing that a write could
    // reach (driverless), so its status does not decide.
    ToviReadPciConfigVariable(*Location, kCommandDword, kCommandByteMask, &command);
    // Bits are added and none is taken away: 0x0501 becomes 0x0507, with the higher bits kept. I/O
    // space that is already on stays on even when the caller does not ask for it.
    UINT32 wanted = command | kCommandMemorySpace | kCommandBusMaster;
    if (EnableIoSpace == TRUE) wanted |= kCommandIoSpace;
    // Skips the write when nothing is missing. This also covers a read that failed with all ones:
    // adding bits to all ones changes nothing, so that value is not written to the device.
    if (wanted != command) {
        ToviMaskedDebugPrint(kCommandRegisterDebugMask, "Updating PCI command register to %04X.\n", wanted);
        ToviWritePciConfigVariable(*Location, kCommandDword, kCommandByteMask, wanted);
    }
    return TOVI_SUCCESS;
}

BOOLEAN ToviIsAsfDevice(void) {
    return FALSE;
}

TOVI_STATUS ToviGetMultipleReceiveQueueConfig(void) {
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviConfigureMultipleReceiveQueues(void) {
    return TOVI_SUCCESS;
}
