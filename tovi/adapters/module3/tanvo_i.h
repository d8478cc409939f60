// The adapter layer of module 3: the module's record of an adapter, the register, PHY, I2C, analog-register and
// MSI-X paths, the function-table fill of a physical function and the adapter's life from its location to its
// release.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/adapters/module3/tanvo_hw.h"
#include "tovi/adapters/module3/tanvo_hw_stats.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_slots.h"
#include "tovi/src/tovicodes.h"

// ---- the module's record of an adapter ----------------------------------------------------------------------------
typedef enum _TANVO_TX_FIFO_CONFIG {
    TANVO_TX_SINGLE_FIFO = 0,
    TANVO_TX_8_FIFO = 1,
    TANVO_TX_4_FIFO = 2,
} TANVO_TX_FIFO_CONFIG;
typedef enum _TANVO_RX_FIFO_CONFIG {
    TANVO_RX_SINGLE_FIFO = 0,
    TANVO_RX_8_FIFO = 1,
    TANVO_RX_4_FIFO = 2,
} TANVO_RX_FIFO_CONFIG;

struct _TANVO_TX_CONTROL_STRUCT;
struct _TANVO_RX_CONTROL_STRUCT;

typedef struct _TOVI_TANVO_INTERFACE {
    tanvo_hw Shared;  // first: the block's address is the hardware layer's record
    UINT32 NumberOfTxQueues;
    UINT32 NumberOfRxQueues;
    UINT32 CurrentTxQueue;
    UINT32 CurrentRxQueue;
    TANVO_TX_FIFO_CONFIG TxFifoCfg;
    TANVO_RX_FIFO_CONFIG RxFifoCfg;
    UINT32 TxFifoSize;
    UINT32 RxFifoSize;
    UINT32 TxDescriptorCacheSize;
    UINT32 RxDescriptorCacheSize;
    _TANVO_TX_CONTROL_STRUCT* TxControl;  // NumberOfTxQueues records, or null
    _TANVO_RX_CONTROL_STRUCT* RxControl;  // NumberOfRxQueues records, or null
    TOVI_LOOPBACK_MODE LoopbackMode;
    tanvo_hw_stats HwStats;
} TOVI_TANVO_INTERFACE;
static_assert(offsetof(_TOVI_TANVO_INTERFACE, Shared) == 0);

// The module's record of an adapter and its hardware-layer record; null for a null adapter or before
// initialisation allocated it.
_TOVI_TANVO_INTERFACE* ToviTanvoInterface(TOVI_ADAPTER_HANDLE Handle);
tanvo_hw* ToviTanvoSharedCode(TOVI_ADAPTER_HANDLE Handle);

// Byte lengths by adapter type: the register window (VZ403 and the virtual-function type have the large one) and
// the MSI-X window.
UINT32 ToviTanvoRegisterWindowSize(TOVI_MAC_TYPE Type);
inline constexpr UINT32 TANVO_MSIX_WINDOW_SIZE = 0x4000;

// ---- register, PHY, I2C, analog-register and MSI-X paths ----------------------------------------------------------
TOVI_STATUS _ToviTanvoReadMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value);
TOVI_STATUS _ToviTanvoWriteMacRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value);
TOVI_STATUS _ToviTanvoReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value);
TOVI_STATUS _ToviTanvoWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value);
void* _ToviTanvoGetRegisterSetAddress(TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress);
PORT_ADDR _ToviTanvoGetRegisterSetIoAddress(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoReadMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
TOVI_STATUS _ToviTanvoWriteMsixMemory32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
UINT32 _ToviTanvoGetMsixMemorySize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoConfigurePciCsr(TOVI_ADAPTER_HANDLE Handle);
BOOLEAN _ToviTanvoIsPciCsrSupported(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetPhyAddress(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoSetPhyAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
TOVI_STATUS _ToviTanvoGetPhyId(TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId);
void _ToviTanvoDetectPhy(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoReadPhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value);
TOVI_STATUS _ToviTanvoWritePhyRegister16(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data);
TOVI_STATUS _ToviTanvoReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                          UINT16* Value);
TOVI_STATUS _ToviTanvoWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register,
                                           UINT16 Data);
TOVI_STATUS _ToviTanvoGetPhyFwVersion(TOVI_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion);
TOVI_STATUS _ToviTanvoReadI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
TOVI_STATUS _ToviTanvoWriteI2CEeprom8(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
TOVI_STATUS _ToviTanvoReadI2CByte(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8* Value);
TOVI_STATUS _ToviTanvoWriteI2CByte(TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8 Value);
TOVI_STATUS _ToviTanvoReadAnalogReg8(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT8* Value);
TOVI_STATUS _ToviTanvoWriteAnalogReg8(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT8 Value);
TOVI_STATUS _ToviTanvoReadAnalogReg8Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value);
TOVI_STATUS _ToviTanvoWriteAnalogReg8Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value);
UINT32 _ToviTanvoGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE Handle);
TOVI_DEVICE_FAMILY _ToviTanvoGetAdapterFamily(TOVI_ADAPTER_HANDLE Handle);

// ---- the function table -------------------------------------------------------------------------------------------
// Mode: the adapter's InitFlags; only the register path (bits 0-1) is read.
void _ToviTanvoInitAdapterFunctions(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);

// ---- life of a physical function ----------------------------------------------------------------------------------
TOVI_STATUS _ToviTanvoInitializeAdapter(_TOVI_DEVICE_LOCATION DeviceLocation, _TOVI_DEVICE* DeviceInfo,
                                        TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
TOVI_STATUS _ToviTanvoReleaseAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoResetAdapter(TOVI_ADAPTER_HANDLE Handle);
// Installed for virtual-function identifiers: nothing to do.
TOVI_STATUS _ToviTanvoVfResetAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoStartAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoStopAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoResetPhy(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoSetIoMode(TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash);
void _ToviTanvoSetDriverLoadedBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
BOOLEAN _ToviTanvoCheckIfPhyResetIsBlocked(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle);
// The mapping helpers of initialisation.
void _ToviTanvoGetMemoryAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
void _ToviTanvoGetMsixAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
void _ToviTanvoGetIoAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
TOVI_STATUS _ToviTanvoStoreFlashAddress(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE* Device);
