// Register paths of module 3: MAC registers through the memory, I/O and configuration windows, the MSI-X window,
// PHY registers, the optical module's I2C bytes and the analog registers, all over the hardware layer's record.
#include "tovi/adapters/module3/tanvo_i.h"

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"

namespace {

// The last dword that fits begins at 0x1FFFC in this window and at 0x3FFFC in the large one.
constexpr UINT32 kSmallRegisterWindow = 0x20000;
constexpr UINT32 kLargeRegisterWindow = 0x40000;
constexpr UINT32 kRegisterBytes = 4;
// The I/O window is a pair of ports: the register offset goes to the base port and the data passes
// through the port 4 above it.
constexpr UINT16 kIoDataPortDistance = 4;
// Offsets into the MSI-X window count dwords, so the size in bytes is divided by 4 before it
// serves as their limit.
constexpr UINT32 kMsixDwords = TANVO_MSIX_WINDOW_SIZE / 4;

// Counted in dwords: 38 * 4 is byte 0x98 of configuration space, and the data dword follows at
// 0x9C. It must not be 0, because _ToviTanvoConfigurePciCsr takes an offset of 0 to mean not yet
// configured.
constexpr UINT32 kCsrAddressDword = 38;
constexpr UINT32 kCsrDataDword = 39;
// The top bit, far above the highest register offset of 0x3FFFC, so the two can share one dword.
constexpr UINT32 kCsrEnable = 0x80000000;
// The probe goes through EERD: a started read must come back done.
constexpr TOVI_REGISTER kEerd = 0x10014;
constexpr UINT32 kProbeStart = 0x19;
// The probe values carry 01 in these two bits and done is 10. A window that merely echoes the
// write therefore fails (0x19 & 3 = 1), and so does one that reads as all ones (3).
constexpr UINT32 kEerdStateMask = 0x3;
constexpr UINT32 kEerdDone = 0x2;

// Wider numbers than the command fields hold would spill into their neighbours.
constexpr UINT32 kLastPhyDevice = 31;
constexpr UINT32 kLastPhyRegister = 0xFFFF;
constexpr UINT32 kLastAnalogRegister = 0xFF;
// The device that the PHY calls without a page argument use.
constexpr UINT32 kPlainPhyDevice = 1;
constexpr UINT32 kAnalogPageSelect = 1;
// Pages run from 0 to 14.
constexpr UINT32 kAnalogPages = 15;
// Acquire and release must name the same bit, which is why both take this constant.
constexpr UINT16 kAnalogSemaphore = 0x8;

constexpr UINT32 kMsiXInterruptMask = 0xFFFF;
constexpr TOVI_DEVICE_FAMILY kFamily = 3;

// Only a cast: it tests neither for null nor for a live adapter, so whoever dereferences the
// result must already know that the handle is good.
TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

// The record of a live adapter with its block; null for any other.
tanvo_hw* LiveSharedCode(TOVI_ADAPTER_HANDLE Handle) {
    return ToviTanvoSharedCode(_ToviLiveAdapter(Handle));
}

bool OutsideWindow(const TOVI_ADAPTER_STRUCTURE& Adapter, TOVI_REGISTER Offset) {
    // The dword size is taken off the window size instead of being added to the offset, because a
    // sum near the top of the range could wrap to a small number and pass. With the small window
    // 0x1FFFC passes and 0x1FFFD does not. Alignment is left to the caller.
    return Offset > ToviTanvoRegisterWindowSize(Adapter.ToviMacType) - kRegisterBytes;
}

// The dword the memory window holds for `Offset`, or the status to answer.
TOVI_STATUS MemoryWindowAddress(const TOVI_ADAPTER_STRUCTURE& Adapter, TOVI_REGISTER Offset, void** Address) {
    // The range is tested before the mapping, so a bad offset is reported as such even when no
    // memory is mapped. IoWindowPort tests in the opposite order.
    if (OutsideWindow(Adapter, Offset)) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    // Opened through the configuration window and switched back later: nothing is mapped behind these routines.
    if (Adapter.RegisterSet == nullptr) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    *Address = static_cast<UINT8*>(Adapter.RegisterSet) + Offset;
    return TOVI_SUCCESS;
}

TOVI_STATUS IoWindowPort(const TOVI_ADAPTER_STRUCTURE& Adapter, TOVI_REGISTER Offset, PORT_ADDR* Port) {
    // An I/O address of 0 means the adapter has no I/O window.
    if (Adapter.HardwareIoAddress == 0) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    if (OutsideWindow(Adapter, Offset)) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    *Port = Adapter.HardwareIoAddress;
    return TOVI_SUCCESS;
}

// The dword of the MSI-X window, or the status to answer.
TOVI_STATUS MsixWindowAddress(const TOVI_ADAPTER_STRUCTURE& Adapter, UINT32 DwordOffset, UINT32** Address) {
    // The index must be in range before the pointer is formed. The addition below scales by four,
    // so dword 3 lies 12 bytes into the window.
    if (DwordOffset >= kMsixDwords) return TOVI_INVALID_PARAMETER;
    if (Adapter.MsixAddress == nullptr) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
    *Address = static_cast<UINT32*>(Adapter.MsixAddress) + DwordOffset;
    return TOVI_SUCCESS;
}

// `Value`: where the access reads into or writes from.
template <typename Access>
TOVI_STATUS PhyAccess(TOVI_ADAPTER_HANDLE Handle, UINT32 Device, TOVI_REGISTER Register, const UINT16* Value,
                      Access access) {
    // Runs the access only once the handle, the pointer and both numbers have passed, so the
    // callables can use them without tests of their own. A bad handle is reported ahead of a bad
    // parameter.
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (Value == nullptr || Device > kLastPhyDevice || Register > kLastPhyRegister) return TOVI_INVALID_PARAMETER;
    // Whatever code the hardware layer returns becomes one general failure here, whereas the I2C
    // and analog calls pass its number on.
    return access(hw) != TANVO_SUCCESS ? ToviMakeCode(TOVI_ERR_HARDWARE_FAILURE) : TOVI_SUCCESS;
}

// The paged access: page select and access under the analog semaphore, or the plain access where there are no
// pages. `access` runs the hardware layer's access of Register.
template <typename Access>
TOVI_STATUS PagedAnalogAccess(tanvo_hw* Hw, TOVI_ADAPTER_HANDLE Handle, UINT32 Page, Access access) {
    // This MAC has no pages, so the page number is ignored, even one out of range, and no
    // semaphore is taken here.
    if (AdapterOf(Handle)->ToviMacType == TOVI_TANVO_MAC_VZ411) return static_cast<TOVI_STATUS>(access());
    if (Page >= kAnalogPages) return TOVI_INVALID_PARAMETER;
    // The selected page is state of the device, shared by all who use it. Holding the semaphore
    // across both steps keeps another holder from changing the page between the selection and the
    // access.
    const INT32 acquired = tanvo_acquire_swfw_semaphore(Hw, kAnalogSemaphore);
    // Nothing was acquired, so this return must not pass through the release.
    if (acquired != TANVO_SUCCESS) return static_cast<TOVI_STATUS>(acquired);
    INT32 status = tanvo_write_analog_reg8(Hw, kAnalogPageSelect, static_cast<UINT8>(Page));
    // If the selection failed, the access is skipped, as it would land on whichever page was
    // selected before.
    if (status == TANVO_SUCCESS) status = access();
    // Reached whether or not the selection and the access succeeded, so the semaphore is not left
    // held. The selected page is not put back.
    tanvo_release_swfw_semaphore(Hw, kAnalogSemaphore);
    return static_cast<TOVI_STATUS>(status);
}

}  // namespace

_TOVI_TANVO_INTERFACE* ToviTanvoInterface(TOVI_ADAPTER_HANDLE Handle) {
    // Passing null through lets LiveSharedCode chain its lookups without a test between them.
    if (Handle == nullptr) return nullptr;
    return static_cast<_TOVI_TANVO_INTERFACE*>(AdapterOf(Handle)->AdapterInterface);
}

tanvo_hw* ToviTanvoSharedCode(TOVI_ADAPTER_HANDLE Handle) {
    _TOVI_TANVO_INTERFACE* interface = ToviTanvoInterface(Handle);
    // The interface can be missing even for a good handle, so it is tested before the address of
    // its member is taken.
    return interface == nullptr ? nullptr : &interface->Shared;
}

UINT32 ToviTanvoRegisterWindowSize(TOVI_MAC_TYPE Type) {
    // Relies on the order of the TOVI_MAC_TYPE values: each type from VZ403 upwards gets the large
    // window, so a new type's place in that enumeration decides its size.
    return Type < TOVI_TANVO_MAC_VZ403 ? kSmallRegisterWindow : kLargeRegisterWindow;
}

// ---- MAC registers ------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value) {
    // Tested before the register is touched, so a refused call causes no read. On every failure
    // *Value keeps its old content.
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    void* address = nullptr;
    if (const TOVI_STATUS status = MemoryWindowAddress(*AdapterOf(Handle), RegisterOffset, &address);
        status != TOVI_SUCCESS) {
        return status;
    }
    *Value = ToviReadRegister32(address);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value) {
    const TOVI_ADAPTER_STRUCTURE& adapter = *AdapterOf(Handle);
    void* address = nullptr;
    const TOVI_STATUS status = MemoryWindowAddress(adapter, RegisterOffset, &address);
    if (status == TOVI_SUCCESS) (void)ToviWriteRegister32(address, Value);
    // This FPGA needs every write flushed, even one refused.
    if (adapter.VendorInfo.Device == TANVO_DEV_ID_VZ403_FPGA_B && adapter.RegisterSet != nullptr) {
        (void)ToviReadRegister32(adapter.RegisterSet);
    }
    // The answer is that of the address check; the flush above does not change it.
    return status;
}

TOVI_STATUS _ToviTanvoReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value) {
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    PORT_ADDR port = 0;
    // The offset write and the data read that follow form a pair. Another access through the same
    // ports between them would change which register is read, so callers must not let two overlap.
    if (const TOVI_STATUS status = IoWindowPort(*AdapterOf(Handle), RegisterOffset, &port); status != TOVI_SUCCESS) {
        return status;
    }
    (void)ToviWritePort32(port, RegisterOffset);
    *Value = ToviReadPort32(static_cast<PORT_ADDR>(port + kIoDataPortDistance));
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value) {
    PORT_ADDR port = 0;
    // The same pairing as in the read: the offset goes out first, since the data port acts on the
    // register named last.
    if (const TOVI_STATUS status = IoWindowPort(*AdapterOf(Handle), RegisterOffset, &port); status != TOVI_SUCCESS) {
        return status;
    }
    (void)ToviWritePort32(port, RegisterOffset);
    (void)ToviWritePort32(static_cast<PORT_ADDR>(port + kIoDataPortDistance), Value);
    return TOVI_SUCCESS;
}

void* _ToviTanvoGetRegisterSetAddress(TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress) {
    const TOVI_ADAPTER_STRUCTURE& adapter = *AdapterOf(Handle);
    // The physical address is optional. The returned mapping is null when the registers are not
    // mapped, so test it before use.
    if (PhysicalAddress != nullptr) *PhysicalAddress = adapter.HardwarePhysicalAddress;
    return adapter.RegisterSet;
}

PORT_ADDR _ToviTanvoGetRegisterSetIoAddress(TOVI_ADAPTER_HANDLE Handle) {
    // An answer of 0 means there is no I/O window.
    return AdapterOf(Handle)->HardwareIoAddress;
}

// ---- MSI-X window -------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT32* address = nullptr;
    if (const TOVI_STATUS status = MsixWindowAddress(*AdapterOf(Handle), DwordOffset, &address);
        status != TOVI_SUCCESS) {
        return status;
    }
    *Value = ToviReadRegister32(address);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoWriteMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
    UINT32* address = nullptr;
    if (const TOVI_STATUS status = MsixWindowAddress(*AdapterOf(Handle), DwordOffset, &address);
        status != TOVI_SUCCESS) {
        return status;
    }
    (void)ToviWriteRegister32(address, Value);
    return TOVI_SUCCESS;
}

UINT32 _ToviTanvoGetMsixMemorySize(TOVI_ADAPTER_HANDLE) {
    // In bytes, whereas the two calls above take dword indexes: a quarter of this is the first
    // index they refuse.
    return TANVO_MSIX_WINDOW_SIZE;
}

// ---- the configuration window -------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoConfigurePciCsr(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE& adapter = *AdapterOf(Handle);
    const TOVI_STATUS unavailable = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
    // These two MAC types are turned away before the window record is touched, so no lock is made
    // for them.
    if (adapter.ToviMacType == TOVI_TANVO_MAC_VZ411 || adapter.ToviMacType == TOVI_TANVO_MAC_VZ412) return unavailable;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT,
                         "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
    TOVI_PCI_CSR_IO_MODE_INFORMATION& window = adapter.PciCsrIoInfo;
    // Every support test configures again; the lock is made once and freed at release.
    if (window.PciIoAddrOffset == 0) (void)ToviInitializeSpinLock(&window.SpinLock);
    // Must stay below the lock test: a nonzero offset here is the sign that the lock exists. Set
    // earlier, it would leave the lock unmade; cleared later, it would have the lock made a second
    // time.
    window.PciIoAddrOffset = kCsrAddressDword;
    window.PciIoDataOffset = kCsrDataDword;
    window.PciIoAddrEnMask = kCsrEnable;
    return TOVI_SUCCESS;
}

BOOLEAN _ToviTanvoIsPciCsrSupported(TOVI_ADAPTER_HANDLE Handle) {
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
    // This call also fills in the window record, and that stays filled when the probe below fails.
    // A FALSE answer therefore does not mean the record is untouched.
    if (_ToviTanvoConfigurePciCsr(Handle) == ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Access to CSR vis I/O PCI is not supported for this device\n");
        return FALSE;
    }

    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Set #%08x in #%08x CSR reg\n", kProbeStart, kEerd);
    // Goes through the general register routine, because _ToviTanvoWriteMacRegister32 would go
    // straight to the memory window and the probe would say nothing about the configuration
    // window.
    TOVI_STATUS status = ToviWriteMacRegister32(Handle, kEerd, kProbeStart);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Gen Config WR error #%08x\n", status);
        return FALSE;
    }
    UINT32 value = 0;
    status = ToviReadMacRegister32(Handle, kEerd, &value);
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Gen Config #%08X\n", value);
    // Both are needed: the register read must succeed and the state bits must say done. The
    // register is looked at once, without waiting, so a read still under way counts as a failure.
    if (status != TOVI_SUCCESS || (value & kEerdStateMask) != kEerdDone) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n", status);
        return FALSE;
    }

    // The upper 16 bits hold the data of the first read, which says where the second one goes.
    // Multiplying by 4 and adding 9 is the same as (data + 2) * 4 + 1, so the two low bits are
    // again 01. For a value of 0x00200002 the data is 0x20 and the result is 32 * 4 + 9 = 137, or
    // 0x89.
    const UINT32 second = (value >> 16) * 4 + 9;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Set #%08x in #%08x CSR reg\n", second, kEerd);
    status = ToviWriteMacRegister32(Handle, kEerd, second);
    if (status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n", status);
        return FALSE;
    }
    // Cleared so that a failed second read does not log the first round's value as its own.
    value = 0;
    status = ToviReadMacRegister32(Handle, kEerd, &value);
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Gen Config #%08X\n", value);
    if (status == TOVI_SUCCESS && (value & kEerdStateMask) == kEerdDone) return TRUE;
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n", status);
    return FALSE;
}

// ---- PHY ----------------------------------------------------------------------------------------------------------

UINT32 _ToviTanvoGetPhyAddress(TOVI_ADAPTER_HANDLE Handle) {
    const tanvo_hw* hw = ToviTanvoSharedCode(Handle);
    // 0 is also a valid PHY address, so the answer alone does not show whether the record was
    // missing.
    return hw == nullptr ? 0 : hw->phy.addr;
}

TOVI_STATUS _ToviTanvoSetPhyAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || PhyAddress > kLastPhyDevice) return TOVI_INVALID_PARAMETER;
    hw->phy.addr = PhyAddress;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviTanvoGetPhyId(TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || PhyId == nullptr) return TOVI_INVALID_PARAMETER;
    // Identification runs only while no id is known, and its status is dropped. The call then
    // still succeeds, so a caller that gets an id of 0 should read it as no PHY identified.
    if (hw->phy.id == 0) (void)tanvo_identify_phy(hw);
    *PhyId = hw->phy.id;
    return TOVI_SUCCESS;
}

void _ToviTanvoDetectPhy(TOVI_ADAPTER_STRUCTURE* Adapter) {
    // Goes by the record alone, without the live-adapter test that the calls around it make.
    tanvo_hw* hw = ToviTanvoSharedCode(Adapter);
    if (hw == nullptr) return;
    (void)tanvo_identify_phy(hw);
    // Called after identification, and only if the family filled the slot. Neither result is
    // reported, so a caller has to look at the record to learn what was found.
    if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
}

TOVI_STATUS _ToviTanvoReadPhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value) {
    return _ToviTanvoReadPhyRegister16Ex(Handle, kPlainPhyDevice, Register, Value);
}

TOVI_STATUS _ToviTanvoWritePhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data) {
    return _ToviTanvoWritePhyRegister16Ex(Handle, kPlainPhyDevice, Register, Data);
}

TOVI_STATUS _ToviTanvoReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                          UINT16* Value) {
    // The page is handed on as the PHY's device number and bounded as one, 0 to 31. The hardware
    // layer takes the register before the device, the reverse of the order here.
    return PhyAccess(Handle, Page, Register, Value,
                     [&](tanvo_hw* hw) { return tanvo_read_phy_reg(hw, Register, Page, Value); });
}

TOVI_STATUS _ToviTanvoWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                           UINT16 Data) {
    // The address of Data only satisfies the shared null test; the value written is the captured
    // Data.
    return PhyAccess(Handle, Page, Register, &Data,
                     [&](tanvo_hw* hw) { return tanvo_write_phy_reg(hw, Register, Page, Data); });
}

TOVI_STATUS _ToviTanvoGetPhyFwVersion(TOVI_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (PhyFwVersion == nullptr) return TOVI_INVALID_PARAMETER;
    // The type is taken as the record has it, with no identification started here, so before
    // detection this answers that the feature is not enabled.
    if (hw->phy.type != tanvo_phy_tn && hw->phy.type != tanvo_phy_aq) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
    return static_cast<TOVI_STATUS>(tanvo_get_phy_firmware_version(hw, PhyFwVersion));
}

// ---- the optical module's I2C bus ---------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    // ByteOffset needs no range test, as its 8 bits cover just the 256 bytes that can be
    // addressed. The hardware layer's code comes back as a number, so failures here can be TANVO
    // values and not TOVI ones.
    return static_cast<TOVI_STATUS>(tanvo_read_i2c_eeprom(hw, ByteOffset, Value));
}

TOVI_STATUS _ToviTanvoWriteI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    return static_cast<TOVI_STATUS>(tanvo_write_i2c_eeprom(hw, ByteOffset, Value));
}

TOVI_STATUS _ToviTanvoReadI2CByte(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8* Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    // Offset and device address are both UINT8, so the compiler does not catch a swap; the offset
    // comes first.
    return static_cast<TOVI_STATUS>(tanvo_read_i2c_byte(hw, ByteOffset, DeviceAddress, Value));
}

TOVI_STATUS _ToviTanvoWriteI2CByte(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8 Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr) return TOVI_INVALID_PARAMETER;
    return static_cast<TOVI_STATUS>(tanvo_write_i2c_byte(hw, ByteOffset, DeviceAddress, Value));
}

// ---- analog registers ---------------------------------------------------------------------------------------------

TOVI_STATUS _ToviTanvoReadAnalogReg8(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT8* Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || Value == nullptr || Register > kLastAnalogRegister) return TOVI_INVALID_PARAMETER;
    // Selects no page and takes no semaphore here. Where the device has pages, the read lands on
    // the one selected last, which may be left over from a paged call.
    return static_cast<TOVI_STATUS>(tanvo_read_analog_reg8(hw, Register, Value));
}

TOVI_STATUS _ToviTanvoWriteAnalogReg8(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT8 Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || Register > kLastAnalogRegister) return TOVI_INVALID_PARAMETER;
    return static_cast<TOVI_STATUS>(tanvo_write_analog_reg8(hw, Register, Value));
}

TOVI_STATUS _ToviTanvoReadAnalogReg8Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || Value == nullptr || Register > kLastAnalogRegister) return TOVI_INVALID_PARAMETER;
    // The page is checked inside PagedAnalogAccess and not here, because one MAC type ignores it
    // and must not be refused for it.
    return PagedAnalogAccess(hw, Handle, Page, [&] { return tanvo_read_analog_reg8(hw, Register, Value); });
}

TOVI_STATUS _ToviTanvoWriteAnalogReg8Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value) {
    tanvo_hw* hw = LiveSharedCode(Handle);
    if (hw == nullptr || Register > kLastAnalogRegister) return TOVI_INVALID_PARAMETER;
    // The register limit was tested above, before the semaphore is taken, so a bad register never
    // costs a page change.
    return PagedAnalogAccess(hw, Handle, Page, [&] { return tanvo_write_analog_reg8(hw, Register, Value); });
}

// ---- fixed answers ------------------------------------------------------------------------------------------------

UINT32 _ToviTanvoGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE) {
    // The low 16 bits, the same for any handle; the handle is not looked at, so even null gets
    // this answer.
    return kMsiXInterruptMask;
}

TOVI_DEVICE_FAMILY _ToviTanvoGetAdapterFamily(TOVI_ADAPTER_HANDLE) {
    return kFamily;
}
