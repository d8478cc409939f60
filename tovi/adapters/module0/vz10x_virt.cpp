// Module 0's virtual functions: their locations and device records, and the VZ122 physical function's SR-IOV
// enabling through its extended configuration space.
#include "tovi/adapters/module0/vz10x_virt.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pciexp_i.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_PCI_SCAN;
// Parents of another MAC type are turned down with TOVI_ERR_INVALID_PCI_SLOT before a single
// SR-IOV dword is read for a VF's record.
constexpr TOVI_MAC_TYPE kSriovParentType = 62;

// The parent's extended configuration dwords; the SR-IOV capability is taken at 0x160 without a walk.
constexpr UINT32 kParentBar1 = 5;
// These are dword indexes, not byte offsets: 88 * 4 is 0x160, the capability header, and 97 * 4 is
// 0x184, the first VF BAR.
constexpr UINT32 kSriovHeader = 88;
constexpr UINT32 kSriovControl = 90;
constexpr UINT32 kSriovNumVfs = 92;
constexpr UINT32 kSriovOffsetStride = 93;
constexpr UINT32 kSriovPageSize = 96;
constexpr UINT32 kSriovVfBar0 = 97;
constexpr UINT32 kSriovVfBar3 = 100;
constexpr UINT32 kExtendedConfigDwords = 1024;

constexpr UINT32 kSriovCapabilityId = 0x0010;
constexpr UINT32 kCapabilityIdMask = 0xFFFF;
constexpr UINT32 kVfEnable = 1u << 0;
// Bits 3 and 4 of the SR-IOV control register: VF memory space enable and ARI capable hierarchy.
constexpr UINT32 kVfMemoryAndAri = 0x18;
// Only the low four bits of the dword are used as the VF count, so kMaxVfs is the largest count
// that fits; 16 would be masked to 0.
constexpr UINT32 kNumVfsMask = 0xF;
constexpr UINT32 kMaxVfs = 15;
constexpr UINT32 kVfEnableSettleMs = 5;
constexpr UINT32 kBarFlags = 0x7;
constexpr UINT64 kPageBytes = 4096;
constexpr UINT64 kMinimumWindow = 0x4000;
// An exclusive limit: a window may end exactly here, with its last byte at 0xFFFFFFFF.
constexpr UINT64 kAddressLimit = 1ULL << 32;

// The parent's registers.
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtEnabledVfs = 1u << 14;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kMultipleQueuesKept = 0x7;
constexpr UINT32 kMultipleQueuesVfPools = 0x3;
constexpr UINT32 kPcieControl = 0x5B00;
constexpr UINT32 kPcieControlVfs = 1u << 0;
constexpr UINT32 kVfAddressEntries = 8;
constexpr UINT32 kRarPoolShift = 18;

// VF locations: the 7-bit device field and the function bit of the slot dword.
constexpr UINT32 kVfDeviceShift = 8;
constexpr UINT32 kVfDeviceMask = 0x7F;
constexpr UINT32 kVfFunctionBit = 1u << 15;
// VF 0 sits at device 16 and each further VF two devices higher, which is the spacing
// _ToviVz10xGetVfNumber undoes.
constexpr INT32 kFirstVfDevice = 16;

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}
TOVI_STATUS InvalidSlot() {
    return ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
}
TOVI_STATUS AllocationFailed() {
    return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
}

// Page size in 4 KB units to the bytes of one VF window, at least 16 KB.
constexpr UINT64 WindowSize(UINT32 PageSize) {
    return std::max(UINT64{PageSize} * kPageBytes, kMinimumWindow);
}

// The parent's SR-IOV dwords a VF's record is built from.
struct SriovWindows {
    UINT32 numVfs;
    UINT32 pageSize;
    UINT32 vfBar0;
    UINT32 vfBar3;
};
// Stops at the first dword that can't be read. The fields before it are filled by then, so the
// caller must not use Windows after a failure.
TOVI_STATUS ReadSriovWindows(_TOVI_DEVICE_LOCATION Parent, SriovWindows& Windows) {
    const std::array<std::pair<UINT32, UINT32*>, 4> reads = {{
        {kSriovNumVfs, &Windows.numVfs},
        {kSriovPageSize, &Windows.pageSize},
        {kSriovVfBar0, &Windows.vfBar0},
        {kSriovVfBar3, &Windows.vfBar3},
    }};
    for (const auto& [dword, value] : reads) {
        if (const TOVI_STATUS status = ToviReadPciExConfig32(Parent, dword, value); status != TOVI_SUCCESS) {
            return status;
        }
    }
    return TOVI_SUCCESS;
}

// The VF's record from its parent's record and windows; false when the VF is not enabled or a window would lie
// beyond the 32-bit address space.
bool FillVfRecord(const _TOVI_DEVICE& Parent, const SriovWindows& Windows, _TOVI_DEVICE_LOCATION Location,
                  _TOVI_DEVICE& Device) {
    const UINT32 number = _ToviVz10xGetVfNumber(Location);
    // The count alone decides whether a VF exists; the enable bit isn't looked at here, so
    // disabling has to clear the count as well. A location below device 16 yields a huge unsigned
    // number and is turned down here too.
    if (number >= (Windows.numVfs & kNumVfsMask)) return false;
    const UINT64 window = WindowSize(Windows.pageSize);
    // The low three flag bits of the BAR are dropped before the offset is added. With a VF BAR 0
    // of 0xE0000000 and a 0x4000 window, VF 2 has its registers at 0xE0008000.
    const UINT64 registers = UINT64{Windows.vfBar0 & ~kBarFlags} + window * number;
    const UINT64 msix = UINT64{Windows.vfBar3 & ~kBarFlags} + 2 * window * number;
    // The sums are 64-bit, so passing 4 GB shows up here instead of wrapping to a low address.
    // Device has not been written yet when this returns false.
    if (registers + window > kAddressLimit || msix + VZ10X_MSIX_WINDOW_SIZE > kAddressLimit) return false;
    Device.Signature = TOVI_DEVICE_SIGNATURE;
    Device.VendorId = Parent.VendorId;
    Device.DeviceId = VZ10X_VZ122_VF_DEVICE_ID;
    Device.SubSystemId = Parent.SubSystemId;
    Device.SubVendorId = Parent.SubVendorId;
    Device.RevisionId = Parent.RevisionId;
    Device.Class = TOVI_CLASS_NETWORK;
    Device.SubClass = Parent.SubClass;
    Device.ResourceCount = 2;
    Device.IoResource[0] = {TOVI_IO_TYPE_MEM, registers};
    Device.IoResource[1] = {TOVI_IO_TYPE_MEM, msix};
    Device.DeviceLocation = Location;
    Device.DeviceIsOsConfigured = FALSE;
    return true;
}

// The receive-address entries of the VF pools: entries i and 8 + i get the parent's address with byte 2
// increased by i, in pool 18 + i.
void ProgramVfAddresses(TOVI_ADAPTER_HANDLE Handle, std::array<UINT8, 6> Base) {
    for (UINT32 i = 0; i < kVfAddressEntries; ++i) {
        std::array<UINT8, 6> address{};
        (void)_ToviComputeMacAddress(Base.data(), i, address.data());
        for (const UINT32 entry : {i, kVfAddressEntries + i}) {
            (void)ToviSetRarEntry(Handle, address.data(), entry);
            ToviVz10xUpdateMacRegister(Handle, KevraRarHigh(entry), 0, 1u << (kRarPoolShift + i));
        }
    }
}

}  // namespace

BOOLEAN _ToviVz10xVirtIsVirtualDevice(_TOVI_DEVICE_LOCATION* DeviceLocation) {
    return ToviIsDeviceLocationAToviDeviceLocation(DeviceLocation) && DeviceLocation->Vf.IsVirtualDevice == 1;
}

// Device 16 gives 0, 18 gives 1 and 20 gives 2; an odd device shares the number of the even one
// below it. Nothing is checked here: device 14 gives -1, which becomes 0xFFFFFFFF, so callers must
// compare the result with the enabled count.
UINT32 _ToviVz10xGetVfNumber(_TOVI_DEVICE_LOCATION DeviceLocation) {
    const auto device = static_cast<INT32>((DeviceLocation.Vf.SlotId >> kVfDeviceShift) & kVfDeviceMask);
    return static_cast<UINT32>((device - kFirstVfDevice) >> 1);
}

// Builds the VF's record without reading the VF's own configuration space: the IDs come from the
// parent's record and the addresses from the parent's SR-IOV dwords. Device stays untouched if an
// allocation fails or the location isn't virtual; later failures leave it zeroed.
TOVI_STATUS _ToviVz10xGetVirtualDeviceInformation(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* Device) {
    if (Device == nullptr) return TOVI_INVALID_PARAMETER;
    const auto parentRecord = tovi_heap::AllocateArray<_TOVI_DEVICE>(1);
    const auto pciImage = tovi_heap::AllocateArray<_PCI_DEVICE>(1);
    const auto scratchHw = tovi_heap::AllocateArray<kevra_hw>(1);
    if (parentRecord == nullptr || pciImage == nullptr || scratchHw == nullptr) return AllocationFailed();
    _TOVI_DEVICE& parent = parentRecord[0];
    _PCI_DEVICE& image = pciImage[0];
    if (DeviceLocation.Vf.IsVirtualDevice == 0) return InvalidSlot();

    *Device = {};
    _TOVI_DEVICE_LOCATION parentLocation{};
    TOVI_STATUS status = ToviGetDeviceLocationFromPciExpressSlot(DeviceLocation.Vf.ParentDevice, &parentLocation);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "ToviGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
        return status;
    }
    status = ToviGetDeviceInformation(parentLocation, &parent);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(kTrace, "ToviGetDeviceInformation for parent device failed 0x%08x\n", status);
        return status;
    }
    // The MAC type lookup takes a PCI configuration image, so the parent's IDs are copied into
    // one. The hardware structure is only scratch space for the call and is dropped afterwards.
    image.VendorId = parent.VendorId;
    image.DeviceId = parent.DeviceId;
    image.SubsystemId = parent.SubSystemId;
    image.SubsystemVendorId = parent.SubVendorId;
    image.RevisionId = parent.RevisionId;
    // This has to come before ReadSriovWindows, which reads fixed dwords and doesn't check that an
    // SR-IOV capability is there.
    if (_ToviVz10xGetMacIdFromPci(&image, scratchHw.get()) != kSriovParentType) {
        Device->DeviceId = 0;
        ToviMaskedDebugPrint(kTrace, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                             parent.DeviceId);
        return InvalidSlot();
    }

    SriovWindows windows{};
    status = ReadSriovWindows(parentLocation, windows);
    if (status != TOVI_SUCCESS) return status;
    if (!FillVfRecord(parent, windows, DeviceLocation, *Device)) {
        *Device = {};
        ToviMaskedDebugPrint(kTrace, "Virtual function %u is not enabled on the parent device\n",
                             _ToviVz10xGetVfNumber(DeviceLocation));
        return InvalidSlot();
    }
    return TOVI_SUCCESS;
}

// ---- SR-IOV enabling and the listing of enabled VFs ----

TOVI_STATUS _ToviVz10xEnableVirtualDevices(TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Enable != FALSE && NumberOfVirtualDevices > kMaxVfs) return TOVI_INVALID_PARAMETER;
    const _TOVI_DEVICE_LOCATION parent = adapter->DeviceLocation;
    const auto config = tovi_heap::AllocateArray<UINT32>(kExtendedConfigDwords);
    if (config == nullptr) {
        ToviMaskedDebugPrint(kTrace, "_ToviVz10xEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n", 0u);
        return AllocationFailed();
    }
    // One snapshot of the whole 4 KB space. The decisions and read-modify-write values below come
    // from it, so they reflect the state before the first write.
    const TOVI_STATUS status = ToviReadPciExConfigspace(parent, 0, kExtendedConfigDwords * 4, config.get());
    if (status != TOVI_SUCCESS) return status;
    const std::span<const UINT32> dwords(config.get(), kExtendedConfigDwords);
    ToviMaskedDebugPrint(kTrace, "_ToviVz10xEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n",
                         dwords[kSriovHeader]);
    // A parent without the capability counts as success with nothing changed, so TOVI_SUCCESS
    // alone doesn't prove that VFs are enabled.
    if ((dwords[kSriovHeader] & kCapabilityIdMask) != kSriovCapabilityId) return TOVI_SUCCESS;

    const bool enabled = (dwords[kSriovControl] & kVfEnable) != 0;
    // VF Enable is cleared before the count because SR-IOV allows NumVFs to change only while that
    // bit is clear.
    if (Enable == FALSE) {
        (void)ToviWritePciExConfig32(parent, kSriovControl, dwords[kSriovControl] & ~kVfEnable);
        (void)ToviWritePciExConfig32(parent, kSriovNumVfs, dwords[kSriovNumVfs] & ~kNumVfsMask);
        // Only an enabling moved the parent's BAR 1 to the VFs; without one dword 97 holds no address of it.
        if (enabled) (void)ToviWritePciExConfig32(parent, kParentBar1, dwords[kSriovVfBar0]);
        return TOVI_SUCCESS;
    }

    // Read before the first write: a failure leaves no VFs enabled without their receive addresses.
    std::array<UINT8, 6> address{};
    if (const TOVI_STATUS read = ToviReadAdapterMacAddress(Handle, address.data()); read != TOVI_SUCCESS) return read;
    if ((dwords[kSriovNumVfs] & kNumVfsMask) != NumberOfVirtualDevices) {
        // While VFs are enabled the range has moved already and BAR 1 reads 0.
        const UINT32 base = enabled ? dwords[kSriovVfBar0] : dwords[kParentBar1];
        // The VFs' BAR 3 area starts right behind their BAR 0 windows. With base 0xE0000000, a
        // 0x4000 window and 7 VFs it starts at 0xE001C000.
        const auto window = static_cast<UINT32>(WindowSize(dwords[kSriovPageSize]));
        (void)ToviWritePciExConfig32(parent, kSriovVfBar0, base);
        (void)ToviWritePciExConfig32(parent, kSriovVfBar3, window * NumberOfVirtualDevices + base);
        (void)ToviWritePciExConfig32(parent, kParentBar1, 0);
        (void)ToviWritePciExConfig32(parent, kSriovNumVfs,
                                     (dwords[kSriovNumVfs] & ~kNumVfsMask) | NumberOfVirtualDevices);
        (void)ToviWritePciExConfig32(parent, kSriovControl, dwords[kSriovControl] | kVfMemoryAndAri);
        // When VFs were off, the memory and ARI bits get this pause before a second write adds the
        // enable bit.
        ToviDelayMilliseconds(kVfEnableSettleMs);
        (void)ToviWritePciExConfig32(parent, kSriovControl, dwords[kSriovControl] | kVfMemoryAndAri | kVfEnable);
    }
    // Also reached when the count already matches: repeating an enable leaves the BARs alone but
    // programs the queue, address and control registers again.
    ToviVz10xUpdateMacRegister(Handle, kMultipleQueues, ~kMultipleQueuesKept, kMultipleQueuesVfPools);
    ProgramVfAddresses(Handle, address);
    ToviVz10xUpdateMacRegister(Handle, kPcieControl, 0, kPcieControlVfs);
    ToviVz10xUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtEnabledVfs);
    return TOVI_SUCCESS;
}

// Count is the room in Location on entry and the number of enabled VFs on return. It is also set
// when the room is too small, so a call with a null Location asks for the size; that call returns
// TOVI_ERR_NOT_ENOUGH_SPACE even when the number is 0.
TOVI_STATUS _ToviVz10xScanForEnabledVirtualDevices(TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location,
                                                   UINT32* Count) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    const _TOVI_DEVICE_LOCATION parent = adapter->DeviceLocation;
    UINT32 numVfs = 0;
    UINT32 offsetStride = 0;
    for (const auto& [dword, value] :
         {std::pair{kSriovNumVfs, &numVfs}, std::pair{kSriovOffsetStride, &offsetStride}}) {
        if (const TOVI_STATUS status = ToviReadPciExConfig32(parent, dword, value); status != TOVI_SUCCESS) {
            return status;
        }
    }
    // Saved first, because *Count is overwritten before the room is compared.
    const UINT32 room = *Count;
    const UINT32 count = numVfs & kNumVfsMask;
    *Count = count;
    if (Location == nullptr || room < count) return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);

    const UINT32 stride = offsetStride >> 16;
    const UINT32 parentSlot = parent.Vf.SlotId;
    const UINT32 function = parent.PciExpress.Function & 1;
    for (UINT32 i = 0; i < count; ++i) {
        // The low half of the dword is the first VF offset and the high half the stride. For
        // 0x00020080 the devices are 16, 18 and 20, which _ToviVz10xGetVfNumber turns back into 0,
        // 1 and 2. The mask also removes the stride bits that the shift by 3 leaves above the
        // offset.
        const UINT32 device = ((offsetStride >> 3) + i * stride) & kVfDeviceMask;
        VF_SLOT_ID& vf = Location[i].Vf;
        // The parent's other slot bits are kept; only device and function are replaced. Device 18
        // on function 1 puts 0x9200 into these bits.
        vf.SlotId = (parentSlot & ~(kVfDeviceMask << kVfDeviceShift | kVfFunctionBit)) | device << kVfDeviceShift |
                    (function != 0 ? kVfFunctionBit : 0);
        vf.ReservedForSignature = TOVI_DEVICE_SIGNATURE;
        vf.ParentSlotId = parentSlot;
        vf.SupportedModule = TOVI_VF_MODULE_GIGABIT;
        vf.IsVirtualDevice = 1;
    }
    return TOVI_SUCCESS;
}
