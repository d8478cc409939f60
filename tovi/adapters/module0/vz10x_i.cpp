// Register paths of module 0: MAC registers through the memory, I/O and configuration windows, the MSI-X window,
// PHY registers by PHY kind and the SFP module's bytes.
#include "tovi/adapters/module0/vz10x_i.h"

#include <algorithm>
#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_phy_ids.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i_power.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"

namespace {

// The last byte of the 0x20000-byte register window. The memory path and the I/O path both refuse
// any offset above it.
constexpr UINT32 kLastMacRegister = 0x1FFFF;
constexpr UINT16 kIoDataPortDistance = 4;
constexpr UINT32 kCtrlExt = 0x0018;
// Bits 4 and 8 to 11 of CTRL_EXT, set together before every unpaged PHY access on types below 6.
constexpr UINT32 kCtrlExtMdioPins = 0x0F10;
constexpr UINT32 kManc = 0x5820;
constexpr UINT32 kMancBlockPhyReset = 1u << 18;
// Without this bit in InitFlags the reset-block test answers FALSE and never reads MANC.
constexpr UINT32 kInitFlagPhyResetBlockTest = 0x00000010;

// Types 1 and 3 have no registers in this hole.
constexpr UINT32 kOlderHoleFirst = 0x5800;
// Both ends of the hole are inside it: 0x5800 and 0xFFFF are refused, 0x57FC and 0x10000 are not.
constexpr UINT32 kOlderHoleLast = 0xFFFF;
// Where the oldest family keeps its transmit and receive descriptor registers: inside the hole, but real.
constexpr std::array<UINT32, 4> kVz101HoleRegisters = {0x8000, 0x8008, 0x8010, 0x8018};

// Counted in dwords, not bytes: 38 * 4 = 0x98 for the address and 39 * 4 = 0x9C for the data in
// configuration space.
constexpr UINT32 kCsrAddressDword = 38;
constexpr UINT32 kCsrDataDword = 39;
// Goes into the address dword together with the register offset, so an access to 0x5600 writes
// 0x80005600 there.
constexpr UINT32 kCsrEnable = 0x80000000;

// Only these m88 identifiers get the select, access and restore sequence. An m88 PHY with another
// identifier falls through to the generic paged routine.
constexpr std::array<UINT32, 5> kMarvellPagedPhyIds = {PHYID_M88_4, PHYID_M88_5, PHYID_M88_7, PHYID_M88_8, PHYID_M88_9};
constexpr UINT32 kM88PageSelect = 22;
// Serves twice: it is the first register of the high group and also the register that selects the
// page for that group.
constexpr UINT32 kM88HighPageSelect = 29;
constexpr UINT32 kWakeUpPage = 800;
constexpr UINT32 kWakeUpHostPage = 801;
// Page and register share one word for the shared code: page 769, register 16 becomes 0x03010010.
constexpr UINT32 kPagedRegisterShift = 16;
constexpr UINT32 kOtherPhyPageSelect = 31;
// The page sits above the low five bits of the value written to register 31: 0x6020 >> 5 = 0x301,
// page 769.
constexpr UINT32 kOtherPhyPageShift = 5;

// Expects an offset that is already translated. On type 3, 0x8000 is refused; on type 1 it passes
// because it is in the list, while 0x8004 is still refused.
bool RefusedOffset(TOVI_MAC_TYPE Type, UINT32 Offset) {
    if (Offset > kLastMacRegister) return true;
    if (Type >= 6 || Offset < kOlderHoleFirst || Offset > kOlderHoleLast) return false;
    return !(Type == 1 && std::ranges::find(kVz101HoleRegisters, Offset) != kVz101HoleRegisters.end());
}

// The dword the memory window holds for `Offset`, or the status to answer.
TOVI_STATUS MemoryWindowAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8** Address) {
    const auto* adapter = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle);
    // Translation must come before the range test, because the limit, the hole and its four
    // exceptions are all judged on the offset that is really accessed.
    if (adapter->ToviMacType == 1) Offset = _ToviVz101TranslateMacRegister(Handle, Offset);
    if (RefusedOffset(adapter->ToviMacType, Offset)) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    // Set up through another window: the memory routines were put back later without a mapping behind them.
    if (adapter->RegisterSet == nullptr) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    *Address = static_cast<UINT8*>(adapter->RegisterSet) + Offset;
    return TOVI_SUCCESS;
}

// The window's address port for a valid adapter, or the status to answer.
TOVI_STATUS IoWindowPort(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT16* Port) {
    const UINT16 base = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle)->HardwareIoAddress;
    // A zero port means there is no I/O window. This is tested before the offset, so without a
    // window the answer is the I/O failure even for an offset that is out of range.
    if (base == 0) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    // Only the upper limit counts here; the older types' hole is not tested on this path.
    if (RegisterOffset > kLastMacRegister) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    *Port = base;
    return TOVI_SUCCESS;
}

bool MarvellPaged(const kevra_hw& Hw) {
    return Hw.phy.type == kevra_phy_m88 &&
           std::ranges::find(kMarvellPagedPhyIds, Hw.phy.id) != kMarvellPagedPhyIds.end();
}

// Selects the page, runs the access, puts the old page back whatever the access gave.
template <typename Access>
TOVI_STATUS MarvellPagedAccess(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, Access access) {
    // A PHY has 32 directly addressed registers. Refusing here, before the page is touched, leaves
    // the PHY as it was.
    if (Register >= 32) return TOVI_INVALID_PARAMETER;
    // Registers 29 to 31 are paged through register 29 with a six-bit page, registers 0 to 28
    // through register 22 with an eight-bit page. Page 0x1FF thus selects 0x3F for register 30 and
    // 0xFF for register 17.
    const bool high = Register >= kM88HighPageSelect;
    const UINT32 select = high ? kM88HighPageSelect : kM88PageSelect;
    const auto page = static_cast<UINT16>(high ? Page & 0x3F : Page & 0xFF);
    UINT16 saved = 0;
    // The current page is read before anything is changed, since it has to be put back afterwards.
    // If this read fails, no write has happened yet.
    if (const TOVI_STATUS status = ToviReadPhyRegister16(Handle, select, &saved); status != TOVI_SUCCESS) return status;
    // When the page cannot be selected the access is skipped, as it would otherwise hit the same
    // register number on whatever page is current.
    if (const TOVI_STATUS status = ToviWritePhyRegister16(Handle, select, page); status != TOVI_SUCCESS) return status;
    // Kept in a variable so that the restoring write cannot replace it: the caller gets the status
    // of the access itself, and the restore's status is dropped.
    const TOVI_STATUS result = access();
    (void)ToviWritePhyRegister16(Handle, select, saved);
    return result;
}

TOVI_STATUS WakeUpAccess(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Page, UINT32 Register, UINT16* Data, bool Read) {
    // Data is the target of a read and the source of a write; the last argument tells page 801
    // from page 800.
    const INT32 status = _ToviVz10xAccessPhyWakeupRegMemory(Adapter, Register, Data, Read ? TRUE : FALSE,
                                                            Page == kWakeUpHostPage ? TRUE : FALSE);
    if (status == 0) {
        ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ,
                             Read ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                                  : "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n",
                             static_cast<int>(Page), Register, *Data);
    } else {
        // The value is left out of this message because a failed read has none to show.
        ToviMaskedDebugPrint(TOVI_DEBUG_PHY_READ,
                             Read ? "FAILED to read PHY Register Page %d, offset 0x%08x\n"
                                  : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                             static_cast<int>(Page), Register);
    }
    // The shared code's number is handed on unchanged, unlike the unpaged path, which turns each
    // failure into TOVI_ERR_HARDWARE_FAILURE.
    return static_cast<TOVI_STATUS>(status);
}

// The paged access by PHY kind; Value is read into or written from.
template <bool Read>
TOVI_STATUS PagedAccess(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16* Value) {
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    // The shared code's record must exist by now, as the pointer is not tested. The PHY kind is
    // taken as recorded; unlike the unpaged path, this one does not run detection first.
    const kevra_hw& hw = *ToviVz10xSharedCode(adapter);
    // These two pages have an access routine of their own on this PHY kind, so they are picked out
    // before any general paging. Its other pages go on to the generic routine at the end.
    if (hw.phy.type == kevra_phy_wy && (Page == kWakeUpPage || Page == kWakeUpHostPage)) {
        return WakeUpAccess(adapter, Page, Register, Value, Read);
    }
    if (MarvellPaged(hw)) {
        // The lambda runs while the page is selected and uses the ordinary unpaged entry points,
        // so it needs only the register number.
        return MarvellPagedAccess(Handle, Page, Register, [&] {
            return Read ? ToviReadPhyRegister16(Handle, Register, Value)
                        : ToviWritePhyRegister16(Handle, Register, *Value);
        });
    }
    if (hw.phy.type == kevra_phy_vz126 && hw.phy.id == PHYID_VZ126_INTERNAL) {
        // No page-select write is needed here: the page travels in the upper half of the register
        // number, and a single unpaged access does the work.
        const UINT32 paged = Page << kPagedRegisterShift | Register;
        return Read ? ToviReadPhyRegister16(Handle, paged, Value) : ToviWritePhyRegister16(Handle, paged, *Value);
    }
    // Reached by every PHY that matched none of the cases above, including m88 PHYs that are not
    // in the list.
    return Read ? _ToviGenericReadPhyRegister16Ex(Handle, Page, Register, Value)
                : _ToviGenericWritePhyRegister16Ex(Handle, Page, Register, *Value);
}

// Unpaged access through the shared code's routine for the PHY kind.
template <typename Access>
TOVI_STATUS SharedCodePhyAccess(TOVI_ADAPTER_HANDLE Handle, Access access) {
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    // Must stay ahead of both detection and the access, so that the pins are set up before the PHY
    // is first addressed. The update reports no status, so a failure there does not stop the
    // access.
    if (adapter->ToviMacType < 6) {
        // The older families drive their MDIO pins from CTRL_EXT.
        ToviVz10xUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtMdioPins);
    }
    _ToviVz10xDetectPhy(adapter);
    // Whatever the shared code reports, the caller sees one status; the original number is not
    // passed on.
    return access(ToviVz10xSharedCode(adapter)) != KEVRA_SUCCESS ? ToviMakeCode(TOVI_ERR_HARDWARE_FAILURE)
                                                                 : TOVI_SUCCESS;
}

}  // namespace

TOVI_KEVRA_INTERFACE* ToviVz10xInterface(TOVI_ADAPTER_HANDLE Handle) {
    if (Handle == nullptr) return nullptr;
    return static_cast<TOVI_KEVRA_INTERFACE*>(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->AdapterInterface);
}

kevra_hw* ToviVz10xSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Adapter);
    // The null test has to come first: forming a member's address through a null pointer is
    // undefined, even for a first member.
    return interface == nullptr ? nullptr : &interface->Shared;
}

// Clearing comes before setting, so a bit named in both ends up set. With the register at
// 0x00C00010, Clear 0x00C00000 and Set 0x0F10, the value written is 0x00000F10. The read and the
// write are separate accesses, and no lock is taken here around the pair.
void ToviVz10xUpdateMacRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Clear, UINT32 Set) {
    UINT32 value = 0;
    // Writing after a failed read would put Set alone into the register and wipe its other bits.
    // The caller is not told.
    if (ToviReadMacRegister32(Handle, Register, &value) != TOVI_SUCCESS) return;
    (void)ToviWriteMacRegister32(Handle, Register, (value & ~Clear) | Set);
}

// The push fills index_, which the destructor hands back to the pop. The category is kept because
// both calls have to name the same one.
Vz10xRaisedTrace::Vz10xRaisedTrace(UINT32 Category, UINT32 Mask) : category_(Category) {
    (void)ToviDebugPrintCheckAndPushMask(category_, Mask, &index_, TRUE);
}

Vz10xRaisedTrace::~Vz10xRaisedTrace() {
    (void)ToviDebugPrintCheckAndPopMask(category_, index_);
}

// ---- MAC registers ------------------------------------------------------------------------------------------------

UINT32 _ToviVz101TranslateMacRegister(TOVI_ADAPTER_HANDLE, UINT32 RegisterOffset) {
    return kevra_translate_register_VZ101(RegisterOffset);
}

TOVI_STATUS ToviVz10xReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // The handle is tested before the pointer, so a call with both wrong answers with the handle's
    // code.
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT8* address = nullptr;
    // On a refused offset or a missing mapping the status is passed on and *Value keeps what the
    // caller had in it.
    if (const TOVI_STATUS status = MemoryWindowAddress(Handle, RegisterOffset, &address); status != TOVI_SUCCESS) {
        return status;
    }
    *Value = ToviReadRegister32(address);
    return TOVI_SUCCESS;
}

// Success means that the handle, offset and mapping were accepted. The status of the store itself
// is dropped, so only reading back shows whether the device took the value.
TOVI_STATUS ToviVz10xWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    UINT8* address = nullptr;
    if (const TOVI_STATUS status = MemoryWindowAddress(Handle, RegisterOffset, &address); status != TOVI_SUCCESS) {
        return status;
    }
    (void)ToviWriteRegister32(address, Value);
    return TOVI_SUCCESS;
}

// Takes two port accesses, in this order: the offset to the base port, then the value from the
// port four above. With base 0xE000, register 0x5600 is written to 0xE000 and its contents are
// read at 0xE004. Another access to the same window between the two steps would redirect the
// second one.
TOVI_STATUS ToviVz10xReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 port = 0;
    if (const TOVI_STATUS status = IoWindowPort(Handle, RegisterOffset, &port); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort32(port, RegisterOffset);
    *Value = ToviReadPort32(static_cast<UINT16>(port + kIoDataPortDistance));
    return TOVI_SUCCESS;
}

// Uses the same port pair as the read: the offset has to be latched in the address port before the
// value goes out, because the data port acts on the register selected last.
TOVI_STATUS ToviVz10xWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    UINT16 port = 0;
    if (const TOVI_STATUS status = IoWindowPort(Handle, RegisterOffset, &port); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort32(port, RegisterOffset);
    (void)ToviWritePort32(static_cast<UINT16>(port + kIoDataPortDistance), Value);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xConfigurePciCsr(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS unavailable = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // The types without the window get a status of their own, which _ToviVz10xIsPciCsrSupported
    // compares against to choose its message.
    if (!ToviVz10xHasPciCsrWindow(adapter->ToviMacType)) return unavailable;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT,
                         "Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
    // A zero PciIoAddrOffset marks a window that was never configured, so the record must start
    // out zeroed for the lock to be made.
    TOVI_PCI_CSR_IO_MODE_INFORMATION& window = adapter->PciCsrIoInfo;
    // Every support test configures the window again; the lock is made once and freed at release.
    if (window.PciIoAddrOffset == 0) (void)ToviInitializeSpinLock(&window.SpinLock);
    // From here on the offset is 38 and no longer zero, which keeps later calls from making the
    // lock again. This store therefore has to stay behind the lock's creation.
    window.PciIoAddrOffset = kCsrAddressDword;
    window.PciIoDataOffset = kCsrDataDword;
    window.PciIoAddrEnMask = kCsrEnable;
    return TOVI_SUCCESS;
}

// Has a side effect: it fills in the window's description before probing it. The answer is TRUE
// only when the type has the window and STATUS then reads back plausibly.
BOOLEAN _ToviVz10xIsPciCsrSupported(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
    const TOVI_STATUS unavailable = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    const TOVI_STATUS configured = _ToviVz10xConfigurePciCsr(Handle);
    if (configured == unavailable) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Access to CSR via I/O PCI is not supported for this device\n");
        return FALSE;
    }
    // The remaining failure is an invalid handle. It gets no message, but the same answer.
    if (configured != TOVI_SUCCESS) return FALSE;
    UINT32 status = 0;
    // Read through the general entry point, so the probe exercises whichever register routines the
    // adapter has at that moment.
    const TOVI_STATUS read = ToviReadMacRegister32(Handle, KEVRA_STATUS, &status);
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: STATUS #%08X\n", status);
    // All ones is what a PCI read gives when no device answers, and zero is taken as no answer
    // either. A successful status alone is therefore not enough.
    if (read == TOVI_SUCCESS && status != 0 && status != 0xFFFFFFFF) return TRUE;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: STATUS RD error (#%08x)\n", read);
    return FALSE;
}

void* ToviVz10xGetRegisterSetAddress(TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    // Cleared before the handle is looked at, so that a failing call leaves zero and not an old
    // address.
    if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return nullptr;
    if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->HardwarePhysicalAddress;
    // Can be null for a valid adapter too, when its registers are reached without a memory
    // mapping.
    return adapter->RegisterSet;
}

PORT_ADDR ToviVz10xGetRegisterSetIoAddress(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // Zero stands both for a bad handle and for an adapter without an I/O window; the caller
    // cannot tell them apart.
    return adapter == nullptr ? 0 : adapter->HardwareIoAddress;
}

// ---- MSI-X window -------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xReadMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    // The pointer is typed as UINT32 so that the index counts dwords: DwordOffset 3 reaches byte
    // 0x0C.
    auto* window = static_cast<UINT32*>(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->MsixAddress);
    // Without a mapped window *Value stays untouched and the call still succeeds, so a caller that
    // needs a defined value has to preset it.
    if (window != nullptr) *Value = ToviReadRegister32(window + DwordOffset);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xWriteMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
    auto* window = static_cast<UINT32*>(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->MsixAddress);
    // Without a mapped window the value is dropped and success is still reported.
    if (window != nullptr) (void)ToviWriteRegister32(window + DwordOffset, Value);
    return TOVI_SUCCESS;
}

UINT32 _ToviVz10xGetMsixMemorySize(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    // The size is in bytes: 0x4000 gives 0x1000 dwords, so the valid indices run from 0 to 0xFFF.
    // Types below 60, other than 31, report no window at all.
    return type >= 60 || type == 31 ? VZ10X_MSIX_WINDOW_SIZE : 0;
}

// ---- PHY ----------------------------------------------------------------------------------------------------------

void _ToviVz10xDetectPhy(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    // A PHY that is already known costs no bus access. The status is dropped; callers learn of a
    // failure from an identifier that is still zero or from their own access, and the next call
    // tries again.
    if (hw->phy.id == 0 || hw->phy.type == kevra_phy_unknown) (void)kevra_init_phy_params(hw);
}

TOVI_STATUS ToviVz10xReadPhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    // The register number goes through whole, so a page packed into its upper half by the paged
    // path reaches the shared code.
    return SharedCodePhyAccess(Handle, [&](kevra_hw* hw) { return kevra_read_phy_reg(hw, Register, Value); });
}

TOVI_STATUS ToviVz10xWritePhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    // Data is captured by reference, which is fine because the lambda runs before this function
    // returns.
    return SharedCodePhyAccess(Handle, [&](kevra_hw* hw) { return kevra_write_phy_reg(hw, Register, Data); });
}

TOVI_STATUS _TovIVz10xReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                          UINT16* Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    return PagedAccess<true>(Handle, Page, Register, Value);
}

TOVI_STATUS _ToviVz10xWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                           UINT16 Data) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    // PagedAccess takes a pointer in both directions. Here it is the address of this function's
    // own parameter, so the caller's variable is out of reach.
    return PagedAccess<false>(Handle, Page, Register, &Data);
}

// Tells whether a write to PhyReg would select a page. On entry *PhyPage holds the value being
// written; on TRUE it holds the page number, on FALSE it is unchanged.
BOOLEAN _ToviVz10xExtractPhyPage(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyReg, UINT16* PhyPage) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || PhyPage == nullptr) return FALSE;
    switch (ToviVz10xSharedCode(adapter)->phy.type) {
        case kevra_phy_m88:
            if (PhyReg == kM88PageSelect) {
                *PhyPage &= 0xFF;
                return TRUE;
            }
            if (PhyReg == kM88HighPageSelect) {
                *PhyPage &= 0x3F;
                return TRUE;
            }
            return FALSE;
        case kevra_phy_vz126:
            // The value already is the page number here, so nothing is masked off.
            return PhyReg == kM88PageSelect ? TRUE : FALSE;
        default:
            // PHYs of the other kinds select pages through register 31: a value of 0x6000 leaves
            // 0x6000 >> 5 = 0x300, page 768.
            if (PhyReg != kOtherPhyPageSelect) return FALSE;
            *PhyPage = static_cast<UINT16>(*PhyPage >> kOtherPhyPageShift);
            return TRUE;
    }
}

// Succeeds even when detection found nothing; the identifier is then whatever the record holds,
// possibly zero.
TOVI_STATUS ToviVz10xGetPhyId(TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || PhyId == nullptr) return TOVI_INVALID_PARAMETER;
    _ToviVz10xDetectPhy(adapter);
    *PhyId = ToviVz10xSharedCode(adapter)->phy.id;
    return TOVI_SUCCESS;
}

UINT32 ToviVz10xGetPhyAddress(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return 0xFFFFFFFF;
    _ToviVz10xDetectPhy(adapter);
    const kevra_hw& hw = *ToviVz10xSharedCode(adapter);
    // Zero is a legal PHY address, so an unidentified PHY is reported as all ones instead.
    return hw.phy.id != 0 ? hw.phy.addr : 0xFFFFFFFF;
}

TOVI_STATUS _ToviVz10xSetPhyAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Address) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // PHY addresses have five bits. A larger one is ignored and the old address stays in force.
    if (adapter != nullptr && Address <= 31) ToviVz10xSharedCode(adapter)->phy.addr = Address;
    // Callers have always been given 1, whether the address was taken or not.
    return 1;
}

BOOLEAN _ToviVz10xCheckIfPhyResetIsBlocked(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // FALSE also covers the cases in which nothing could be found out: no adapter, a missing flag
    // or a failed read. A caller may take it only as no known block.
    if (adapter == nullptr || (adapter->InitFlags & kInitFlagPhyResetBlockTest) == 0) return FALSE;
    UINT32 manc = 0;
    if (ToviReadMacRegister32(Handle, kManc, &manc) != TOVI_SUCCESS) return FALSE;
    // Only bit 18 counts: 0x00040000 gives TRUE, 0x00020000 gives FALSE.
    return (manc & kMancBlockPhyReset) != 0 ? TRUE : FALSE;
}

TOVI_STATUS _ToviVz10xReadI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
    // Neither the handle nor the record is tested here, so the adapter has to be initialised
    // before the module's bytes are read.
    const INT32 status =
        kevra_read_sfp_data_byte(ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)), ByteOffset, Value);
    return status != KEVRA_SUCCESS ? ToviMakeCode(TOVI_ERR_SFP_EEPROM_ACCESS_FAILED) : TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xWriteI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
    const INT32 status =
        kevra_write_sfp_data_byte(ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)), ByteOffset, Value);
    // Every shared-code failure becomes the one EEPROM status, as on the read side.
    return status != KEVRA_SUCCESS ? ToviMakeCode(TOVI_ERR_SFP_EEPROM_ACCESS_FAILED) : TOVI_SUCCESS;
}
