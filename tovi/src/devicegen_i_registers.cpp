// The register window in configuration space, configuration words, register
// values, paged PHY access and the PHY page split.
#include "tovi/src/devicegen_i_registers.h"

#include <array>
#include <span>

#include "common/little_endian.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pciexp_i.h"

namespace {

// The cast checks nothing, so the handle must already be known to be live; _ToviExtractPhyPage is
// the caller here that tests it first.
TOVI_ADAPTER_STRUCTURE& Adapter(TOVI_ADAPTER_HANDLE Handle) {
    return *static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

// Holds the window's lock for a scope, so that every way out frees it.

bool Configured(const TOVI_PCI_CSR_IO_MODE_INFORMATION& Window) {
    // Zero in any of the three fields means the window was never filled in. Zero cannot be a real
    // offset, because dword 0 of configuration space holds the vendor and device identifiers.
    return Window.PciIoAddrOffset != 0 && Window.PciIoDataOffset != 0 && Window.PciIoAddrEnMask != 0;
}

// The texts of one direction's failures.
struct WindowTexts {
    // Debug class under which this direction's failures are printed, so reads and writes can be
    // traced separately.
    UINT32 mask;
    // The texts are used as format strings: setAddress and moveData take the register offset and
    // then the status, while clearEnable takes the status alone. A changed text must keep those
    // arguments.
    const CHAR* setAddress;
    const CHAR* moveData;
    const CHAR* clearEnable;
};

constexpr const CHAR* kImproperWindow = "Improper PCI I/O registers configuration\n";
constexpr const CHAR* kSetAddressFailed = "Setting address for the CSR register #%08X failed (#%08X)\n";

constexpr WindowTexts kReadTexts{TOVI_DEBUG_REGISTER_READ, kSetAddressFailed,
                                 "Reading the CSR register #%08X value failed (#%08X)\n",
                                 "Clearing PCI I/O enable flag failed (#%08X)\n"};
constexpr WindowTexts kWriteTexts{TOVI_DEBUG_REGISTER_WRITE, kSetAddressFailed,
                                  "Setting new value for the CSR register #%08X failed (#%08X)\n",
                                  "Clearing PCI I/O enable flag flaied (#%08X)\n"};

// Points the window at the register, moves the value with `Move` (the data
// dword's read or write), then clears the enable bits again.
template <typename MoveData>
TOVI_STATUS ThroughWindow(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, const WindowTexts& Texts, MoveData Move) {
    TOVI_ADAPTER_STRUCTURE& adapter = Adapter(Handle);
    TOVI_PCI_CSR_IO_MODE_INFORMATION& window = adapter.PciCsrIoInfo;
    // The address and data dwords form one shared pair, so the lock covers all three accesses.
    // Without it another thread could repoint the window between the address write and the data
    // access.
    ToviSpinLockGuard held(window.SpinLock);
    if (!Configured(window)) {
        ToviMaskedDebugPrint(Texts.mask, "%s", kImproperWindow);
        return TOVI_INVALID_PARAMETER;
    }
    // The register offset and the enable bits travel in one dword: register 0x8 with mask
    // 0x80000000 is written as 0x80000008.
    const UINT32 address = RegisterOffset | window.PciIoAddrEnMask;
    TOVI_STATUS status = ToviWritePciExConfig32(adapter.DeviceLocation, window.PciIoAddrOffset, address);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(Texts.mask, Texts.setAddress, RegisterOffset, status);
        return status;
    }
    status = Move(adapter.DeviceLocation, window.PciIoDataOffset);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(Texts.mask, Texts.moveData, RegisterOffset, status);
        return status;
    }
    // Writes the same address without its enable bits, 0x80000008 becoming 0x8. The data has
    // already moved by now, so a failure here is reported although the register access itself
    // succeeded.
    status = ToviWritePciExConfig32(adapter.DeviceLocation, window.PciIoAddrOffset, address & ~window.PciIoAddrEnMask);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(Texts.mask, Texts.clearEnable, status);
        return status;
    }
    return TOVI_SUCCESS;
}

// Both parts are masked before they are joined, so an oversized page cannot run past 16 bits and
// an oversized register cannot spill into the page. Page 769, register 25 gives 0x6020 | 0x19 =
// 0x6039.
UINT32 PagedRegister(UINT32 Page, UINT32 Register) {
    return (Page & TOVI_PHY_PAGE_MASK) << TOVI_PHY_PAGE_SHIFT | (Register & TOVI_PHY_PAGE_REGISTER_MASK);
}

}  // namespace

// ---- the register window -----------------------------------------------------------------

TOVI_STATUS _ToviGenericReadMacRegister32Pci(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value) {
    return ThroughWindow(Handle, RegisterOffset, kReadTexts, [Value](_TOVI_DEVICE_LOCATION Location, UINT32 Dword) {
        return ToviReadPciExConfig32(Location, Dword, Value);
    });
}

TOVI_STATUS _ToviGenericWriteMacRegister32Pci(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value) {
    return ThroughWindow(Handle, RegisterOffset, kWriteTexts, [Value](_TOVI_DEVICE_LOCATION Location, UINT32 Dword) {
        return ToviWritePciExConfig32(Location, Dword, Value);
    });
}

// ---- configuration words and register values -----------------------------------------------

UINT16 _ToviReadPciExWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset) {
    // Bytes are fetched rather than a dword, so an odd offset works too. They start at zero
    // because the read's status is dropped and the word is built from whatever is there.
    std::array<UINT8, 2> bytes{};
    (void)ToviReadPciExConfigspace(Adapter(Handle).DeviceLocation, Offset, bytes.size(), bytes.data());
    return le::Read16Or(bytes, 0);
}

TOVI_STATUS _ToviWritePciExWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
    return ToviWritePciExConfig16(Adapter(Handle).DeviceLocation, Offset, Value);
}

UINT32 _ToviReadMacReg(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset) {
    UINT32 value = 0;
    // The status is lost here: a caller cannot tell a failed read from a register that holds 0.
    if (ToviReadMacRegister32(Handle, Offset, &value) != TOVI_SUCCESS) return 0;
    return value;
}

UINT64 _ToviRead64BitMacReg(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset) {
    // Two separate reads, low half first, so the pair is not one atomic snapshot of a register
    // that is changing. The presets make a half that was never written count as 0.
    UINT32 low = 0;
    UINT32 high = 0;
    (void)ToviReadMacRegister32(Handle, Offset, &low);
    (void)ToviReadMacRegister32(Handle, Offset + 4, &high);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 0x1 and low 0x2 give 0x100000002.
    return UINT64{high} << 32 | low;
}

// ---- paged PHY registers --------------------------------------------------------------------

TOVI_STATUS _ToviGenericReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16* Value) {
    return ToviReadPhyRegister16(Handle, PagedRegister(Page, Register), Value);
}

TOVI_STATUS _ToviGenericWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16 Value) {
    return ToviWritePhyRegister16(Handle, PagedRegister(Page, Register), Value);
}

BOOLEAN _ToviExtractPhyPage(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyRegister, UINT16* PhyPage) {
    // Has to come before Adapter(), which would dereference a bad handle.
    if (!_ToviIsHandleValid(Handle)) return 1;
    const auto slot = Adapter(Handle).NdiFunctions.ToviFuncExtractPhyPage;
    // BOOLEAN carries only the low byte of the code. The result is non-zero, and PhyPage is left
    // unwritten.
    if (slot == nullptr) return static_cast<BOOLEAN>(ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED) & 0xFF);
    // The module receives the number cut to 16 bits, so 0x16039 arrives as 0x6039.
    return slot(Handle, static_cast<UINT16>(PhyRegister), PhyPage);
}
