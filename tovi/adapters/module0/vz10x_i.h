// The adapter layer of module 0: register paths, the adapter's life from its location to its release, and the
// function-table fill of a physical function.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovicodes.h"

// Byte sizes of the windows the module maps.
inline constexpr UINT32 VZ10X_REGISTER_SET_SIZE = 0x20000;
inline constexpr UINT32 VZ10X_MSIX_WINDOW_SIZE = 0x4000;

// Adapter types whose MAC registers are also reachable through the configuration-space window: above 63, and the
// two VQT kinds that have it.
constexpr bool ToviVz10xHasPciCsrWindow(TOVI_MAC_TYPE Type) {
    return Type > 63 || Type == 54 || Type == 55;
}

// The VTH/VQT family's adapter types.
constexpr bool ToviVz10xIsVthFamily(TOVI_MAC_TYPE Type) {
    return Type >= 50 && Type <= 56;
}

struct _TOVI_KEVRA_INTERFACE;
// The module's record of an adapter, and the shared code's record, its first member; null before initialisation
// allocated it (or for a null adapter).
_TOVI_KEVRA_INTERFACE* ToviVz10xInterface(TOVI_ADAPTER_HANDLE Handle);
kevra_hw* ToviVz10xSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter);

// Clears `Clear` and sets `Set` in a MAC register through the adapter's table; nothing is written when the read
// fails.
void ToviVz10xUpdateMacRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Clear, UINT32 Set);

// Adds `Mask` (the shared code's messages by default) to the trace level while it lives, when `Category` is
// traced.
class Vz10xRaisedTrace {
public:
    explicit Vz10xRaisedTrace(UINT32 Category, UINT32 Mask = KEVRA_ERROR_MASK);
    ~Vz10xRaisedTrace();
    Vz10xRaisedTrace(const Vz10xRaisedTrace&) = delete;
    Vz10xRaisedTrace& operator=(const Vz10xRaisedTrace&) = delete;

private:
    UINT32 category_;
    // Past the stack's top until a push happened, so that the pop then does nothing.
    UINT32 index_ = 0xFFFFFFFF;
};

// ---- MAC registers --------------------------------------------------------------------------------------------
// Through the memory window; type 1 offsets go through the oldest family's layout first.
TOVI_STATUS ToviVz10xReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value);
TOVI_STATUS ToviVz10xWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value);
// MAC registers through the I/O window: the offset goes to port HardwareIoAddress, the value through the port four
// above it. No offset translation on this path; the shared code's port-I/O register routines call these directly.
TOVI_STATUS ToviVz10xReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value);
TOVI_STATUS ToviVz10xWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value);
UINT32 _ToviVz101TranslateMacRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset);
// The configuration-space window (dwords 38 and 39), on the types that have it.
TOVI_STATUS _ToviVz10xConfigurePciCsr(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviVz10xIsPciCsrSupported(TOVI_ADAPTER_HANDLE Handle);
void* ToviVz10xGetRegisterSetAddress(TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
PORT_ADDR ToviVz10xGetRegisterSetIoAddress(TOVI_ADAPTER_HANDLE Handle);

// ---- MSI-X window: the core's wrappers have checked the handle, the pointer and the index ------------------------
TOVI_STATUS _ToviVz10xReadMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviVz10xWriteMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
UINT32 _ToviVz10xGetMsixMemorySize(TOVI_ADAPTER_HANDLE Handle);

// ---- PHY ----------------------------------------------------------------------------------------------------------
TOVI_STATUS ToviVz10xReadPhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value);
TOVI_STATUS ToviVz10xWritePhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data);
TOVI_STATUS _TovIVz10xReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                          UINT16* Value);
TOVI_STATUS _ToviVz10xWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                           UINT16 Data);
BOOLEAN _ToviVz10xExtractPhyPage(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyReg, UINT16* PhyPage);
// Identifies the PHY through the shared code until both its identifier and its kind are known.
void _ToviVz10xDetectPhy(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS ToviVz10xGetPhyId(TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId);
UINT32 ToviVz10xGetPhyAddress(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetPhyAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Address);
BOOLEAN _ToviVz10xCheckIfPhyResetIsBlocked(TOVI_ADAPTER_HANDLE Handle);
// The SFP module's ID EEPROM; the core's wrapper has checked the handle.
TOVI_STATUS _ToviVz10xReadI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
TOVI_STATUS _ToviVz10xWriteI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);

// ---- life of a physical function ----------------------------------------------------------------------------------
TOVI_STATUS ToviVz10xInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                       TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
TOVI_STATUS _ToviVz10xInitializeSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
void _ToviVz10xGetMemoryAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device, void** VirtualAddress,
                                TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
void _ToviVz10xGetIoAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device, UINT16* Port);
void* _ToviVz10xGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
BOOLEAN _ToviVz10xInitHardware(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviVz10xPerformHardwareReset(TOVI_ADAPTER_STRUCTURE* Adapter, BOOLEAN ForceEepromReload);
TOVI_STATUS ToviVz10xStartAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xStopAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xResetAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xReleaseAdapter(TOVI_ADAPTER_HANDLE Handle);

// ---- the function table -------------------------------------------------------------------------------------------
// Mode: InitFlags at initialisation, or the word _ToviVz10xSetIoMode builds.
void _ToviVz10xInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
TOVI_STATUS _ToviVz10xSetIoMode(TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash);
TOVI_DEVICE_FAMILY _ToviVz10xGetAdapterFamily(TOVI_ADAPTER_HANDLE Handle);
// The reset of a virtual function's identifier: nothing to do.
TOVI_STATUS _ToviVz10xVfResetAdapter(TOVI_ADAPTER_HANDLE Handle);
