// The adapter's operation slots, written once: slot number, member, function
// type, result, parameters and the argument list that forwards them. The
// function types, both tables and the public wrappers are made from these
// lists.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

// Two row lists, one row per operation, are each expanded three times: into function pointer
// types, into the members of a table struct, and into compile-time checks that a member's offset
// matches its slot number. The expansions have to come in that order, because the members use the
// pointer types and the checks use the finished structs. Nothing here runs or holds state; calls
// go through the pointers that get stored in a table. The adapter structure is declared ahead
// without its definition because public slot 174 takes a pointer to it, and a pointer type needs
// no more than the name.
typedef struct _TOVI_ADAPTER_STRUCTURE TOVI_ADAPTER_STRUCTURE;

// clang-format off
// X(slot, member, type, result, (parameters), (arguments))
#define TOVI_NDI_FUNCTION_SLOTS(X) \
    X(0, ToviFuncInitializeAdapter, TOVI_INITIALIZE_ADAPTER, TOVI_STATUS, (TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags), (DeviceLocation, DeviceInfo, Handle, InitFlags), (NONE, _, _, _, (), _)) \
    X(1, ToviFuncReleaseAdapter, TOVI_RELEASE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(2, ToviFuncStartAdapter, TOVI_START_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(3, ToviFuncStopAdapter, TOVI_STOP_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviStopAdapter, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(4, ToviFuncResetAdapter, TOVI_RESET_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(5, ToviFuncResetPhy, TOVI_RESET_PHY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(6, ToviFuncSetIoMode, TOVI_SET_IO_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash), (Handle, RegisterSet, Flash), (S, ToviSetIoMode, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(7, ToviFuncToggleAdapterLed, TOVI_TOGGLE_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn), (Handle, LedOn), (S, ToviToggleAdapterLed, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(8, ToviFuncToviInitializeAdminQ, TOVI_INITIALIZE_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AqSize), (Handle, AqSize), (S, ToviInitializeAdminQ, TOVI_H, TOVI_NI, (TOVI_NEED(AqSize != 0, 1)), NoTrace)) \
    X(9, ToviFuncToviShutdownAdminQ, TOVI_SHUTDOWN_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviShutdownAdminQ, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(10, ToviFuncToviSendAdminQCmd, TOVI_SEND_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Desc, UINT32 DescSize, UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone), (Handle, Desc, DescSize, Buffer, BufferSize, Postpone), (S, ToviSendAdminQCmd, TOVI_H, TOVI_NI, (TOVI_NEED(Desc != nullptr, 1) TOVI_NEED(DescSize != 0, 1) TOVI_NEED((Buffer == nullptr) == (BufferSize == 0), 1)), NoTrace)) \
    X(11, ToviFuncToviClearSendAdminQ, TOVI_CLEAR_SEND_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviClearSendAdminQ, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(12, ToviFuncToviReceiveAdminQCmd, TOVI_RECEIVE_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Desc, UINT32 DescSize, UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCmd), (Handle, Desc, DescSize, Buffer, BufferSize, PendingCmd), (S, ToviReceiveAdminQCmd, TOVI_H, TOVI_NI, (TOVI_NEED(Desc != nullptr, 1) TOVI_NEED(DescSize != 0, 1) TOVI_NEED((Buffer == nullptr) == (BufferSize == 0), 1)), NoTrace)) \
    X(13, ToviFuncGetRegisterSetAddress, TOVI_GET_REGISTER_SET_ADDRESS, void*, (TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress), (Handle, PhysicalAddress), (V, ToviGetRegisterSetAddress, nullptr, nullptr, (), NoTrace)) \
    X(14, ToviFuncReadMacRegister32, TOVI_READ_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value), (Handle, RegisterOffset, Value), (P, ToviReadMacRegister32, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadMacRegister32)) \
    X(15, ToviFuncReadMacRegister16, TOVI_READ_MAC_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT16* Value), (Handle, RegisterOffset, Value), (P, ToviReadMacRegister16, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadMacRegister16)) \
    X(16, ToviFuncReadMacRegister8, TOVI_READ_MAC_REGISTER_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT8* Value), (Handle, RegisterOffset, Value), (P, ToviReadMacRegister8, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadMacRegister8)) \
    X(17, ToviFuncWriteMacRegister32, TOVI_WRITE_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value), (Handle, RegisterOffset, Value), (S, ToviWriteMacRegister32, TOVI_H, TOVI_NI, (), TraceWriteMacRegister32)) \
    X(18, ToviFuncWriteMacRegister16, TOVI_WRITE_MAC_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT16 Value), (Handle, RegisterOffset, Value), (S, ToviWriteMacRegister16, TOVI_H, TOVI_NI, (), TraceWriteMacRegister16)) \
    X(19, ToviFuncWriteMacRegister8, TOVI_WRITE_MAC_REGISTER_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT8 Value), (Handle, RegisterOffset, Value), (S, ToviWriteMacRegister8, TOVI_H, TOVI_NI, (), TraceWriteMacRegister8)) \
    X(20, ToviFuncGetRegisterSetIoAddress, TOVI_GET_REGISTER_SET_IO_ADDRESS, PORT_ADDR, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetRegisterSetIoAddress, 0, 0, (), NoTrace)) \
    X(21, ToviFuncReadMsixMemory32, TOVI_READ_MSIX_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value), (Handle, DwordOffset, Value), (Z, ToviReadMsixMemory32, 0, TOVI_NI, (TOVI_NEED(4ull * DwordOffset < ToviGetMsixMemorySize(Handle), 1) TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(22, ToviFuncWriteMsixMemory32, TOVI_WRITE_MSIX_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value), (Handle, DwordOffset, Value), (Z, ToviWriteMsixMemory32, 0, TOVI_NI, (TOVI_NEED(4ull * DwordOffset < ToviGetMsixMemorySize(Handle), 1)), NoTrace)) \
    X(23, ToviFuncGetMsixMemorySize, TOVI_GET_MSIX_MEMORY_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetMsixMemorySize, 0, 0, (), NoTrace)) \
    X(24, ToviFuncGetPhyAddress, TOVI_GET_PHY_ADDRESS, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetPhyAddress, 0xFFFFFFFF, 0xFFFFFFFF, (), NoTrace)) \
    X(25, ToviFuncGetPhyId, TOVI_GET_PHY_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId), (Handle, PhyId), (P, ToviGetPhyId, 1, TOVI_NI, (TOVI_NEED(PhyId != nullptr, 1)), NoTrace)) \
    X(26, ToviFuncReadPhyRegister16, TOVI_READ_PHY_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value), (Handle, Register, Value), (S, ToviReadPhyRegister16, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadPhyRegister16)) \
    X(27, ToviFuncReadPhyRegister16Ex, TOVI_READ_PHY_REGISTER_16_EX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16* Value), (Handle, Page, Register, Value), (S, ToviReadPhyRegister16Ex, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadPhyRegister16Ex)) \
    X(28, ToviFuncWritePhyRegister16, TOVI_WRITE_PHY_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data), (Handle, Register, Data), (S, ToviWritePhyRegister16, TOVI_H, TOVI_NI, (), TraceWritePhyRegister16)) \
    X(29, ToviFuncWritePhyRegister16Ex, TOVI_WRITE_PHY_REGISTER_16_EX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16 Data), (Handle, Page, Register, Data), (S, ToviWritePhyRegister16Ex, TOVI_H, TOVI_NI, (), TraceWritePhyRegister16Ex)) \
    X(30, ToviFuncReadMphyRegister32, TOVI_READ_MPHY_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32* Value), (Handle, Register, Value), (S, ToviReadMphyRegister32, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadMphyRegister32)) \
    X(31, ToviFuncWriteMphyRegister32, TOVI_WRITE_MPHY_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32 Value), (Handle, Register, Value), (S, ToviWriteMphyRegister32, TOVI_H, TOVI_NI, (), TraceWriteMphyRegister32)) \
    X(32, ToviFuncExtractPhyPage, TOVI_EXTRACT_PHY_PAGE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyReg, UINT16* PhyPage), (Handle, PhyReg, PhyPage), (NONE, _, _, _, (), _)) \
    X(33, ToviFuncGetPhyFirmwareVersion, TOVI_GET_PHY_FIRMWARE_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion), (Handle, PhyFwVersion), (P, ToviGetPhyFirmwareVersion, 1, TOVI_NI, (TOVI_NEED(PhyFwVersion != nullptr, 1)), NoTrace)) \
    X(34, ToviFuncReadI2CEeprom8, TOVI_READ_I2C_EEPROM_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value), (Handle, ByteOffset, Value), (S, ToviReadI2CEeprom8, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(35, ToviFuncWriteI2CEeprom8, TOVI_WRITE_I2C_EEPROM_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value), (Handle, ByteOffset, Value), (S, ToviWriteI2CEeprom8, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(36, ToviFuncReadI2CByte, TOVI_READ_I2C_BYTE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8* Value), (Handle, ByteOffset, DeviceAddress, Value), (S, ToviReadI2CByte, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(37, ToviFuncWriteI2CByte, TOVI_WRITE_I2C_BYTE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8 Value), (Handle, ByteOffset, DeviceAddress, Value), (S, ToviWriteI2CByte, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(38, ToviFuncReadAnalogReg8, TOVI_READ_ANALOG_REG_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value), (Handle, Page, Register, Value), (S, ToviReadAnalogReg8, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(39, ToviFuncWriteAnalogReg8, TOVI_WRITE_ANALOG_REG_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value), (Handle, Page, Register, Value), (S, ToviWriteAnalogReg8, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(40, ToviFuncSetMphyGbeMode, TOVI_SET_MPHY_GBE_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviSetMphyGbeMode, 1, TOVI_NI, (), TraceSetMphyGbeMode)) \
    X(41, ToviFuncSetMphyKroltMode, TOVI_SET_MPHY_KROLT_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviSetMphyKroltMode, 1, TOVI_NI, (), TraceSetMphyKroltMode)) \
    X(42, ToviFuncSetMphyLoopbackInKroltMode, TOVI_SET_MPHY_LOOPBACK_IN_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviSetMphyLoopbackInKroltMode, 1, TOVI_NI, (), TraceSetMphyLoopbackInKroltMode)) \
    X(43, ToviFuncAllocateTransmitResources, TOVI_ALLOCATE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData), (Handle, AllocationAmount, CustomData), (S, ToviAllocateTransmitResources, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(44, ToviFuncAllocateTxBlastResources, TOVI_ALLOCATE_TX_BLAST_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize, UINT32* NumOfPackets), (Handle, MaxPacketSize, NumOfPackets), (S, ToviAllocateTxBlastResources, TOVI_H, TOVI_NI, (TOVI_NEED(NumOfPackets != nullptr, TOVI_H)), NoTrace)) \
    X(45, ToviFuncAllocateReceiveResources, TOVI_ALLOCATE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData), (Handle, AllocationAmount, CustomData), (S, ToviAllocateReceiveResources, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(46, ToviFuncFreeTransmitResources, TOVI_FREE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviFreeTransmitResources, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(47, ToviFuncFreeReceiveResources, TOVI_FREE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviFreeReceiveResources, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(48, ToviFuncReleaseReceiveResourcesPerQueue, TOVI_RELEASE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue), (S, ToviReleaseReceiveResourcesPerQueue, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(49, ToviFuncMoveAndSetupRxResourcesToQueue, TOVI_MOVE_AND_SETUP_RX_RESOURCES_TO_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocateQueue, UINT32 ReleaseQueue), (Handle, AllocateQueue, ReleaseQueue), (S, ToviMoveAndSetupRxResourcesToQueue, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(50, ToviFuncDisableRxQueue, TOVI_DISABLE_RX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue), (S, ToviDisableRxQueue, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(51, ToviFuncSetTransmitUnit, TOVI_SET_TRANSMIT_UINT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (NONE, _, _, _, (), _)) \
    X(52, ToviFuncSetReceiveUnit, TOVI_SET_RECEIVE_UINT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (NONE, _, _, _, (), _)) \
    X(53, ToviFuncSetInterrupts, TOVI_SET_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviSetInterrupts, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(54, ToviFuncTransmitDataOnQueue, TOVI_TRANSMIT_DATA_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags), (Handle, Queue, Data, DataLength, TransmitFlags), (S, ToviTransmitDataOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetTxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(55, ToviFuncTransmitDataOnQueueAndConfirm, TOVI_TRANSMIT_DATA_ON_QUEUE_AND_CONFIRM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags), (Handle, Queue, Data, DataLength, Timeout, TransmitFlags), (OWN, _, _, _, (), _)) \
    X(56, ToviFuncTransmitDataAndDescOnQueueAndConfirm, TOVI_TRANSMIT_DATA_AND_DESC_ON_QUEUE_AND_CONFIRM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags, void* TxDescriptor), (Handle, Queue, Data, DataLength, Timeout, TransmitFlags, TxDescriptor), (OWN, _, _, _, (), _)) \
    X(57, ToviFuncTransmitDescriptorOnQueue, TOVI_TRANSMIT_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor), (Handle, Queue, TxDescriptor), (S, ToviTransmitDescriptorOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetTxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(58, ToviFuncReceiveDataOnQueue, TOVI_RECEIVE_DATA_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags), (Handle, Queue, Data, DataLength, ReceiveFlags), (S, ToviReceiveDataOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetRxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(59, ToviFuncReceiveDataAndDescriptorOnQueue, TOVI_RECEIVE_DATA_AND_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor), (Handle, Queue, Data, DataLength, ReceiveFlags, RxDescriptor), (S, ToviReceiveDataAndDescriptorOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetRxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(60, ToviFuncGetTransmitResourceCountOnQueue, TOVI_GET_TRANSMIT_RESOURCE_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount), (S, ToviGetTransmitResourceCountOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetTxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(61, ToviFuncGetReceiveResourceCountOnQueue, TOVI_GET_RECEIVE_RESOURCE_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount), (P, ToviGetReceiveResourceCountOnQueue, 1, TOVI_NI, (TOVI_NEED(Queue < ToviGetRxQueueCount(Handle), 1) TOVI_NEED(ResourceCount != nullptr, 1)), NoTrace)) \
    X(62, ToviFuncTransmitDataAndDescriptorOnQueue, TOVI_TRANSMIT_DATA_AND_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor), (Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor), (S, ToviTransmitDataAndDescriptorOnQueue, TOVI_H, TOVI_NI, (TOVI_NEED(Queue < ToviGetTxQueueCount(Handle), TOVI_H)), NoTrace)) \
    X(63, ToviFuncSetRxDescriptorType, TOVI_SET_RX_DESC_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type), (Handle, Type), (Z, ToviSetRxDescriptorType, 0, TOVI_NI, (), NoTrace)) \
    X(64, ToviFuncSetTxDescriptorType, TOVI_SET_TX_DESC_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type), (Handle, Type), (Z, ToviSetTxDescriptorType, 0, TOVI_NI, (), NoTrace)) \
    X(65, ToviFuncGetRxDescriptorType, TOVI_GET_RX_DESC_TYPE, TOVI_DESCRIPTOR_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetRxDescriptorType, 0, 0, (), NoTrace)) \
    X(66, ToviFuncGetTxDescriptorType, TOVI_GET_TX_DESC_TYPE, TOVI_DESCRIPTOR_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetTxDescriptorType, 0, 0, (), NoTrace)) \
    X(67, ToviFuncSetResourceCalculationMethod, TOVI_SET_RESOURCE_CALC_METHOD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method, BOOLEAN Transmit), (Handle, Method, Transmit), (Z, ToviSetResourceCalculationMethod, 0, TOVI_NI, (), NoTrace)) \
    X(68, ToviFuncGetSupportedResourceMethods, TOVI_GET_SUPPORTED_RESOURCE_METHODS, UINT32, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit), (Handle, Transmit), (V, ToviGetSupportedResourceMethods, 0, 0, (), NoTrace)) \
    X(69, ToviFuncResetLink, TOVI_RESET_LINK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings, TOVI_LINK_STATE* LinkState), (Handle, LinkSettings, LinkState), (NONE, _, _, _, (), _)) \
    X(70, ToviFuncGetLinkState, TOVI_GET_LINK_STATE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState), (Handle, LinkState), (S, ToviGetLinkState, TOVI_H, TOVI_NI, (TOVI_NEED(LinkState != nullptr, 1)), NoTrace)) \
    X(71, ToviFuncGetLinkSettings, TOVI_GET_LINK_SETTINGS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings), (Handle, LinkSettings), (S, ToviGetLinkSettings, TOVI_H, TOVI_NI, (TOVI_NEED(LinkSettings != nullptr, 1)), NoTrace)) \
    X(72, ToviFuncGetFlowControlPauseTime, TOVI_GET_FLOW_CONTROL_PAUSE_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime), (Handle, PauseTime), (S, ToviGetFlowControlPauseTime, TOVI_H, TOVI_NI, (TOVI_NEED(PauseTime != nullptr, 1)), NoTrace)) \
    X(73, ToviFuncSetFlowControlPauseTime, TOVI_SET_FLOW_CONTROL_PAUSE_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime), (Handle, PauseTime), (S, ToviSetFlowControlPauseTime, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(74, ToviFuncGetLinkCapabilities, TOVI_GET_LINK_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities), (Handle, Capabilities), (S, ToviGetLinkCapabilities, TOVI_H, TOVI_NI, (TOVI_NEED(Capabilities != nullptr, TOVI_H)), NoTrace)) \
    X(75, ToviFuncHasLinkChanged, TOVI_HAS_LINK_CHANGED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviHasLinkChanged, FALSE, FALSE, (), NoTrace)) \
    X(76, ToviFuncReadAdapterMacAddress, TOVI_READ_ADAPTER_MAC_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress), (Handle, MacAddress), (S, ToviReadAdapterMacAddress, TOVI_H, TOVI_NI, (TOVI_NEED(MacAddress != nullptr, 1)), NoTrace)) \
    X(77, ToviFuncGetEepromSize, TOVI_GET_EEPROM_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size), (S, ToviGetEepromSize, TOVI_H, TOVI_NI, (TOVI_NEED(Size != nullptr, 1)), NoTrace)) \
    X(78, ToviFuncCalculateEepromSizeWord, TOVI_CALCULATE_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord), (Handle, EepromSizeWord), (S, ToviCalculateEepromSizeWord, TOVI_H, TOVI_NI, (TOVI_NEED(EepromSizeWord != nullptr, 1)), NoTrace)) \
    X(79, ToviFuncUpdateEepromSizeWord, TOVI_UPDATE_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize, BOOLEAN* Updated), (Handle, EepromImage, ImageSize, Updated), (S, ToviUpdateEepromSizeWord, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(80, ToviFuncVerifyEepromSizeWord, TOVI_VERIFY_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviVerifyEepromSizeWord, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(81, ToviFuncIsEepromSizeWordReadOnly, TOVI_IS_EEPROM_SIZE_WORD_READ_ONLY, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviIsEepromSizeWordReadOnly, FALSE, FALSE, (), NoTrace)) \
    X(82, ToviFuncReadEeprom16, TOVI_READ_EEPROM_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value), (Handle, WordIndex, Value), (S, ToviReadEeprom16, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), TraceReadEeprom16)) \
    X(83, ToviFuncReadEepromBuffer16, TOVI_READ_EEPROM_BUFFER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data), (Handle, WordIndex, DataLength, Data), (S, ToviReadEepromBuffer16, TOVI_H, TOVI_NI, (TOVI_NEED(DataLength != 0, 1) TOVI_NEED(Data != nullptr, 1)), TraceReadEepromBuffer16)) \
    X(84, ToviFuncWriteEeprom16, TOVI_WRITE_EEPROM_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data), (Handle, WordIndex, Data), (S, ToviWriteEeprom16, TOVI_H, TOVI_NI, (), TraceWriteEeprom16)) \
    X(85, ToviFuncWriteEepromBuffer16, TOVI_WRITE_EEPROM_BUFFER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data), (Handle, WordIndex, DataLength, Data), (S, ToviWriteEepromBuffer16, TOVI_H, TOVI_NI, (TOVI_NEED(DataLength != 0, 1) TOVI_NEED(Data != nullptr, 1)), TraceWriteEepromBuffer16)) \
    X(86, ToviFuncUpdateEepromChecksum, TOVI_UPDATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviUpdateEepromChecksum, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(87, ToviFuncValidateEepromChecksum, TOVI_VALIDATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviValidateEepromChecksum, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(88, ToviFuncCalculateEepromChecksum, TOVI_CALCULATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum), (Handle, Checksum), (S, ToviCalculateEepromChecksum, TOVI_H, TOVI_NI, (TOVI_NEED(Checksum != nullptr, 1)), NoTrace)) \
    X(89, ToviFuncEvaluateManageabilityCrcs, TOVI_EVALUATE_MANAGEABILITY_CRCS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize, BOOLEAN Update), (Handle, EepromImage, EepromImageSize, Update), (OWN, _, _, _, (), _)) \
    X(90, ToviFuncGetAsfEepromSupport, TOVI_GET_ASF_EEPROM_SUPPORT, TOVI_ASF_SUPPORT, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize), (Handle, EepromImage, EepromImageSize), (V, ToviGetAsfEepromSupport, 0, 0, (), NoTrace)) \
    X(91, ToviFuncWriteEepromImage, TOVI_WRITE_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, CurrentHardwareEepromData), (S, ToviWriteEepromImage, TOVI_H, TOVI_NI, (TOVI_NEED(ImageToWrite != nullptr, 1)), NoTrace)) \
    X(92, ToviFuncWriteEepromImageKeepConfig, TOVI_WRITE_EEPROM_IMAGE_KEEP_CONFIG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask, void* ProtectedBlocks, UINT16 ProtectedBlocksCount), (Handle, ImageToWrite, ImageToWriteSize, WriteToEeprom, CurrentHardwareEepromData, BlockTypeMask, ProtectedBlocks, ProtectedBlocksCount), (S, ToviWriteEepromImageKeepConfig, TOVI_H, TOVI_NI, (TOVI_NEED(ImageToWrite != nullptr, 1)), NoTrace)) \
    X(93, ToviFuncWriteSharedEepromImage, TOVI_WRITE_SHARED_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers, UINT16* CurrentHardwareEepromData), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, WriteFirmwarePointers, CurrentHardwareEepromData), (S, ToviWriteSharedEepromImage, TOVI_H, TOVI_NI, (TOVI_NEED(ImageToWrite != nullptr, 1)), NoTrace)) \
    X(94, ToviFuncWriteEepromImageToBuffer, TOVI_WRITE_EEPROM_IMAGE_TO_BUFFER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, UINT16* EepromImageData, UINT32 EepromImageDataSize), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, EepromImageData, EepromImageDataSize), (S, ToviWriteEepromImageToBuffer, TOVI_H, TOVI_NI, (TOVI_NEED(ImageToWrite != nullptr, 1)), NoTrace)) \
    X(95, ToviFuncManuallyDetectEeprom, TOVI_MANUALLY_DETECT_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviManuallyDetectEeprom, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(96, ToviFuncEraseEepromImage, TOVI_ERASE_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(97, ToviFuncReadPartNumber, TOVI_READ_PART_NUMBER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PartNumber), (Handle, PartNumber), (NONE, _, _, _, (), _)) \
    X(98, ToviFuncReadPartNumberString, TOVI_READ_PART_NUMBER_STRING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize), (Handle, PartNumber, PartNumberSize), (S, ToviReadPartNumberString, TOVI_H, TOVI_NI, (TOVI_NEED(PartNumber != nullptr, 1)), NoTrace)) \
    X(99, ToviFuncGetFlashAddress, TOVI_GET_FLASH_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress, TOVI_PHYSICAL_ADDRESS* PhysicalAddress), (Handle, VirtualAddress, PhysicalAddress), (S, ToviGetFlashAddress, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(100, ToviFuncGetFlashSize, TOVI_GET_FLASH_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size), (NONE, _, _, _, (), _)) \
    X(101, ToviFuncGetFlashChipId, TOVI_GET_FLASH_CHIP_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId), (Handle, ChipId), (NONE, _, _, _, (), _)) \
    X(102, ToviFuncGetFlashChipIdString, TOVI_GET_FLASH_CHIP_ID_STRING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* IdString, UINT32* IdStringLength), (Handle, IdString, IdStringLength), (NONE, _, _, _, (), _)) \
    X(103, ToviFuncGetFlashInfoStructure, TOVI_GET_FLASH_INFO_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo), (Handle, FlashInfo), (NONE, _, _, _, (), _)) \
    X(104, ToviFuncGetFlashProgrammingMode, TOVI_GET_FLASH_PROGRAMMING_MODE, TOVI_FLASH_MODE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetFlashProgrammingMode, 1, 3, (), NoTrace)) \
    X(105, ToviFuncIsFlashModuleSupported, TOVI_IS_FLASH_MODULE_SUPPORTED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module), (Handle, Module), (V, ToviIsFlashModuleSupported, FALSE, FALSE, (TOVI_NEED(Module <= 16, FALSE)), NoTrace)) \
    X(106, ToviFuncGetFlashModuleSize, TOVI_GET_FLASH_MODULE_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize), (Handle, Module, ModuleSize), (S, ToviGetFlashModuleSize, TOVI_H, TOVI_NI, (TOVI_NEED(Module <= 16, 1)), NoTrace)) \
    X(107, ToviFuncGetFlashModuleSizeFromBuffer, TOVI_GET_FLASH_MODULE_SIZE_FROM_BUFFER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES p1, UINT8* p2, UINT32 p3, UINT32* p4), (Handle, p1, p2, p3, p4), (S, ToviGetFlashModuleSizeFromBuffer, TOVI_H, TOVI_NI, (TOVI_NEED(p1 <= 16, 1)), NoTrace)) \
    X(108, ToviFuncGetModuleFromComboImage, TOVI_GET_MODULE_FROM_COMBO_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer, UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize), (Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize), (S, ToviGetModuleFromComboImage, TOVI_H, TOVI_NI, (TOVI_NEED(ComboBuffer != nullptr, 1)), NoTrace)) \
    X(109, ToviFuncReadFlash32, TOVI_READ_FLASH_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value), (Handle, ByteIndex, Value), (S, ToviReadFlash32, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(110, ToviFuncReadFlash16, TOVI_READ_FLASH_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value), (Handle, ByteIndex, Value), (S, ToviReadFlash16, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(111, ToviFuncReadFlash8, TOVI_READ_FLASH_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value), (Handle, ByteIndex, Value), (S, ToviReadFlash8, TOVI_H, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(112, ToviFuncReadFlashImage, TOVI_READ_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Buffer, DataSize, DisplayPercent), (S, ToviReadFlashImage, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(113, ToviFuncReadFlashModule, TOVI_READ_FLASH_MODULE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize), (Handle, Module, Offset, Buffer, BufferSize), (S, ToviReadFlashModule, TOVI_H, TOVI_NI, (TOVI_NEED(Buffer != nullptr, 1) TOVI_NEED(BufferSize != 0, 1) TOVI_NEED(Module <= 16, 1)), NoTrace)) \
    X(114, ToviFuncFlashWriteEnable, TOVI_FLASH_WRITE_ENABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviFlashWriteEnable, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(115, ToviFuncFlashWriteDisable, TOVI_FLASH_WRITE_DISABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviFlashWriteDisable, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(116, ToviFuncWriteFlash32, TOVI_WRITE_FLASH_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data), (Handle, ByteIndex, Data), (S, ToviWriteFlash32, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(117, ToviFuncWriteFlash16, TOVI_WRITE_FLASH_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data), (Handle, ByteIndex, Data), (S, ToviWriteFlash16, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(118, ToviFuncWriteFlash8, TOVI_WRITE_FLASH_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data), (Handle, ByteIndex, Data), (S, ToviWriteFlash8, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(119, ToviFuncEraseFlashImage, TOVI_ERASE_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviEraseFlashImage, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(120, ToviFuncEraseFlashRegion, TOVI_ERASE_FLASH_REGION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize), (Handle, RegionOffset, RegionSize), (S, ToviEraseFlashRegion, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(121, ToviFuncUpdateFlashModule, TOVI_UPDATE_FLASH_MODULE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize), (Handle, Module, Offset, Buffer, BufferSize), (OWN, _, _, _, (), _)) \
    X(122, ToviFuncWriteFlashImage, TOVI_WRITE_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Image, ImageSize, DisplayPercent), (S, ToviWriteFlashImage, TOVI_H, TOVI_NI, (TOVI_NEED(Image != nullptr, 1)), NoTrace)) \
    X(123, ToviFuncWriteFlashRegion, TOVI_WRITE_FLASH_REGION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT32 p3, TOVI_WRITE_FLASH_CALLBACK p4), (Handle, p1, p2, p3, p4), (S, ToviWriteFlashRegion, TOVI_H, TOVI_NI, (TOVI_NEED(p1 != nullptr, 1)), NoTrace)) \
    X(124, ToviFuncWriteSharedFlashImage, TOVI_WRITE_SHARED_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Image, ImageSize, DisplayPercent), (S, ToviWriteSharedFlashImage, TOVI_H, TOVI_NI, (TOVI_NEED(Image != nullptr, 1)), NoTrace)) \
    X(125, ToviFuncGetFlashWritePercentage, TOVI_GET_FLASH_WRITE_PERCENTAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1), (S, ToviGetFlashWritePercentage, TOVI_H, TOVI_NI, (TOVI_NEED(p1 != nullptr, 1)), NoTrace)) \
    X(126, ToviFuncSelectFlashChip, TOVI_SELECT_FLASH_CHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1), (Z, ToviSelectFlashChip, 0, TOVI_NI, (), NoTrace)) \
    X(127, ToviFuncAcquireFlashOwnership, TOVI_ACQUIRE_FLASH_OWNERSHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write), (Handle, Write), (NONE, _, _, _, (), _)) \
    X(128, ToviFuncReleaseFlashOwnership, TOVI_RELEASE_FLASH_OWNERSHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(129, ToviFuncVerifyFlash, TOVI_VERIFY_FLASH, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, UINT8* p2, UINT32 p3, UINT32* p4, TOVI_WRITE_FLASH_CALLBACK p5), (Handle, p1, p2, p3, p4, p5), (S, ToviVerifyFlash, TOVI_H, TOVI_NI, (TOVI_NEED(p2 != nullptr, 1)), TraceVerifyFlash)) \
    X(130, ToviFuncGetFlashVerifyStartOffset, TOVI_GET_FLASH_VERIFY_START_OFFSET, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* ImageStart), (Handle, ImageStart), (NONE, _, _, _, (), _)) \
    X(131, ToviFuncHasInterruptOccurred, TOVI_HAS_INTERRUPT_OCCURRED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(132, ToviFuncInitializeInterrupts, TOVI_INITIALIZE_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(133, ToviFuncUninitializeInterrupts, TOVI_UNINITIALIZE_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(134, ToviFuncGetAdapterStatistics, TOVI_GET_ADAPTER_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer, UINT32 BufferSizeInBytes), (Handle, StatisticsBuffer, BufferSizeInBytes), (S, ToviGetAdapterStatistics, TOVI_H, TOVI_NI, (TOVI_NEED(StatisticsBuffer != nullptr, 1)), NoTrace)) \
    X(135, ToviFuncClearAdapterStatistics, TOVI_CLEAR_ADAPTER_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviClearAdapterStatistics, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(136, ToviFuncUpdateTxRxStatistics, TOVI_UPDATE_TXRX_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats), (Handle, TxStats, RxStats), (S, ToviUpdateTxRxStatistics, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(137, ToviFuncGetHwStatFailures, TOVI_GET_HW_STAT_FAILURES, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetHwStatFailures, 0, 0, (), NoTrace)) \
    X(138, ToviFuncIsDeviceDriverLoaded, TOVI_IS_DEVICE_DRIVER_LOADED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviIsDeviceDriverLoaded, FALSE, FALSE, (), NoTrace)) \
    X(139, ToviFuncUnloadDeviceDriver, TOVI_UNLOAD_DEVICE_DRIVER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviUnloadDeviceDriver, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(140, ToviFuncReloadDeviceDriver, TOVI_RELOAD_DEVICE_DRIVER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviReloadDeviceDriver, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(141, ToviFuncGetLanPort, TOVI_GET_LAN_PORT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetLanPort, 0, adapter->DeviceLocation.Pci.Function, (), NoTrace)) \
    X(142, ToviFuncGetMediaType, TOVI_GET_MEDIA_TYPE, TOVI_MEDIA_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetMediaType, 0xFFFF, 0xFFFF, (), NoTrace)) \
    X(143, ToviFuncGetSupportedPhysicalLayerType, TOVI_GET_SUPPORTED_PHYSICAL_LAYER_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_LAYER_TYPE* Type), (Handle, Type), (P, ToviGetSupportedPhysicalLayerType, 1, TOVI_NI, (), NoTrace)) \
    X(144, ToviFuncGetSfpType, TOVI_GET_SFP_TYPE, TOVI_SFP_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetSfpType, 2, 2, (), NoTrace)) \
    X(145, ToviFuncGetRxControlStructure, TOVI_GET_RX_CONTROL_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* RxControl), (Handle, RxControl), (S, ToviGetRxControlStructure, TOVI_H, TOVI_NI, (TOVI_NEED(RxControl != nullptr, 1)), NoTrace)) \
    X(146, ToviFuncGetRxControlStructureForQueue, TOVI_GET_RX_CONTROL_STRUCTURE_FOR_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl), (Handle, QueueNumber, RxControl), (OWN, _, _, _, (), _)) \
    X(147, ToviFuncGetTxControlStructure, TOVI_GET_TX_CONTROL_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* TxControl), (Handle, TxControl), (S, ToviGetTxControlStructure, TOVI_H, TOVI_NI, (TOVI_NEED(TxControl != nullptr, 1)), NoTrace)) \
    X(148, ToviFuncGetTxControlStructureForQueue, TOVI_GET_TX_CONTROL_STRUCTURE_FOR_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl), (Handle, QueueNumber, TxControl), (OWN, _, _, _, (), _)) \
    X(149, ToviFuncGetCurrentTxHwBuffer, TOVI_GET_CURRENT_TX_HW_BUFFER, void*, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue), (V, ToviGetCurrentTxHwBuffer, nullptr, nullptr, (), NoTrace)) \
    X(150, ToviFuncGetCurrentRxHwBuffer, TOVI_GET_CURRENT_RX_HW_BUFFER, void*, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue), (V, ToviGetCurrentRxHwBuffer, nullptr, nullptr, (), NoTrace)) \
    X(151, ToviFuncGiveCurrentRxResourceBackToHw, TOVI_GIVE_CURRENT_RX_RESOURCE_BACK_TO_HW, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue), (P, ToviGiveCurrentRxResourceBackToHw, 1, TOVI_NI, (), NoTrace)) \
    X(152, ToviFuncSetCurrentTxQueue, TOVI_SET_CURRENT_TX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber), (Handle, QueueNumber), (OWN, _, _, _, (), _)) \
    X(153, ToviFuncSetCurrentRxQueue, TOVI_SET_CURRENT_RX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber), (Handle, QueueNumber), (OWN, _, _, _, (), _)) \
    X(154, ToviFuncEnableTxRoundRobinQueue, TOVI_ENABLE_TX_ROUNDROBIN_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviEnableTxRoundRobinQueue, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(155, ToviFuncGetCurrentTxQueue, TOVI_GET_CURRENT_TX_QUEUE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetCurrentTxQueue, 0, 0, (), NoTrace)) \
    X(156, ToviFuncGetCurrentRxQueue, TOVI_GET_CURRENT_RX_QUEUE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetCurrentRxQueue, 0, 0, (), NoTrace)) \
    X(157, ToviFuncGetTxQueueCount, TOVI_GET_TX_QUEUE_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetTxQueueCount, 0, 1, (), NoTrace)) \
    X(158, ToviFuncGetRxQueueCount, TOVI_GET_RX_QUEUE_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetRxQueueCount, 0, 1, (), NoTrace)) \
    X(159, ToviFuncGetFilterCount, TOVI_GET_FILTER_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type), (Handle, Type), (V, ToviGetFilterCount, 0, 0, (), NoTrace)) \
    X(160, ToviFuncIsQueueEnabled, TOVI_IS_QUEUE_ENABLED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit), (Handle, QueueNumber, Transmit), (V, ToviIsQueueEnabled, FALSE, FALSE, (), NoTrace)) \
    X(161, ToviFuncGetTxResourceAllocation, TOVI_GET_TX_RESOURCE_ALLOCATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count), (S, ToviGetTxResourceAllocationAmount, TOVI_H, TOVI_NI, (TOVI_NEED(Count != nullptr, TOVI_H)), NoTrace)) \
    X(162, ToviFuncGetRxResourceAllocation, TOVI_GET_RX_RESOURCE_ALLOCATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count), (S, ToviGetRxResourceAllocationAmount, TOVI_H, TOVI_NI, (TOVI_NEED(Count != nullptr, TOVI_H)), NoTrace)) \
    X(163, ToviFuncBlinkAdapterLed, TOVI_BLINK_ADAPTER_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval), (Handle, TimeInterval, BlinkInterval), (NONE, _, _, _, (), _)) \
    X(164, ToviFuncBlinkAdapterLeds, TOVI_BLINK_ADAPTER_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval), (Handle, TimeInterval, BlinkInterval), (P, ToviBlinkAdapterLeds, 1, TOVI_NI, (), NoTrace)) \
    X(165, ToviFuncLoadPackets, TOVI_LOAD_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount), (Handle, Queue, Data, BufferSize, PacketSize, PacketCount), (OWN, _, _, _, (), _)) \
    X(166, ToviFuncLoadBlastPacket, TOVI_LOAD_CUSTOM_BLAST, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* TxPacket, UINT32 CurrentPktSize), (Handle, TxPacket, CurrentPktSize), (P, ToviLoadBlastPacket, 1, TOVI_NI, (), NoTrace)) \
    X(167, ToviFuncTransmitPackets, TOVI_TRANSMIT_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount), (Handle, Queue, Data, BufferSize, PacketSize, PacketCount), (P, ToviTransmitPackets, 1, TOVI_NI, (TOVI_NEED(Queue < ToviGetTxQueueCount(Handle), 1) TOVI_NEED(PacketCount != nullptr, 1)), NoTrace)) \
    X(168, ToviFuncBlastTransmitPackets, TOVI_BLAST_TRANSMIT_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* PacketCount), (Handle, Queue, PacketCount), (P, ToviBlastTransmitPackets, 1, TOVI_NI, (), NoTrace)) \
    X(169, ToviFuncSetRarEntry, TOVI_SET_RAR_ENTRY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry), (Handle, MacAddress, RarEntry), (P, ToviSetRarEntry, 1, TOVI_NI, (TOVI_NEED(MacAddress != nullptr, 1)), NoTrace)) \
    X(170, ToviFuncGetRarEntry, TOVI_GET_RAR_ENTRY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind, BOOLEAN* Av), (Handle, RarEntryOffset, MacAddress, Vind, Av), (P, ToviGetRarEntry, 1, TOVI_NI, (TOVI_NEED(MacAddress != nullptr, 1)), NoTrace)) \
    X(171, ToviFuncLoadMicroCode, TOVI_LOAD_MICRO_CODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(172, ToviFuncReadMicroCodeInstruction, TOVI_READ_MICRO_CODE_INSTRUCTION, TOVI_STATUS, (UINT32 p1, TOVI_ADAPTER_HANDLE p2, UINT64* p3), (p1, p2, p3), (NONE, _, _, _, (), _)) \
    X(173, ToviFuncGetMicroCodeDiagnosticResults, TOVI_GET_MICROCODE_DIAGNOSTIC_RESULTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(174, ToviFuncInitializeAdapterFunctions, TOVI_INITIALIZE_ADAPTER_FUNCTIONS, void, (TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode), (Adapter, Mode), (NONE, _, _, _, (), _)) \
    X(175, ToviFuncSetPhyDevice, TOVI_SET_PHY_DEVICE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyId), (Handle, PhyId), (S, ToviSetPhyDevice, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(176, ToviFuncSetPhyAddress, TOVI_SET_PHY_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyAddress), (Handle, PhyAddress), (S, ToviSetPhyAddress, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(177, ToviFuncGetConfigurationByteMap, TOVI_GET_CONFIGURATION_BYTE_MAP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* ConfigByteMapBuffer, UINT32* BufferSizeInBytes), (Handle, ConfigByteMapBuffer, BufferSizeInBytes), (S, ToviGetConfigurationByteMap, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(178, ToviFuncSetConfigurationByteMap, TOVI_SET_CONFIGURATION_BYTE_MAP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* ConfigByteMapBuffer, UINT32* BufferSizeInBytes), (Handle, ConfigByteMapBuffer, BufferSizeInBytes), (S, ToviSetConfigurationByteMap, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(179, ToviFuncGetFifoSize, TOVI_GET_FIFO_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetFifoSize, 0, 0, (), NoTrace)) \
    X(180, ToviFuncCalculateMaxPacketSize, TOVI_CALCULATE_MAX_PACKET_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (OWN, _, _, _, (), _)) \
    X(181, ToviFuncReadFifo32, TOVI_READ_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value), (Handle, DwordOffset, Value), (P, ToviReadFifo32, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(182, ToviFuncWriteFifo32, TOVI_WRITE_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data), (Handle, DwordOffset, Data), (P, ToviWriteFifo32, 1, TOVI_NI, (), NoTrace)) \
    X(183, ToviFuncReadSelectedFifo32, TOVI_READ_SELECTED_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE FifoType, UINT32* Value), (Handle, DwordOffset, FifoType, Value), (P, ToviReadSelectedFifo32, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(184, ToviFuncGetFifoRange, TOVI_GET_FIFO_RANGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword, UINT32* EndDword), (Handle, FifoType, StartDword, EndDword), (P, ToviGetFifoRange, 1, TOVI_NI, (TOVI_NEED(StartDword != nullptr, 1) TOVI_NEED(EndDword != nullptr, 1)), NoTrace)) \
    X(185, ToviFuncGetMsiXCapabilities, TOVI_GET_MSI_X_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1, TOVI_PHYSICAL_ADDRESS* p2, UINT32* p3, UINT32* p4, BOOLEAN* p5), (Handle, p1, p2, p3, p4, p5), (OWN, _, _, _, (), _)) \
    X(186, ToviFuncGetMsiCapabilities, TOVI_GET_MSI_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1, BOOLEAN* p2), (Handle, p1, p2), (OWN, _, _, _, (), _)) \
    X(187, ToviFuncGetUltData, TOVI_GET_ULT_DATA, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer), (Handle, UltBuffer), (NONE, _, _, _, (), _)) \
    X(188, ToviFuncInitializeOffloadCapabilities, TOVI_INITIALIZE_OFFLOAD_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviInitializeOffloadCapabilities, 1, TOVI_NI, (), NoTrace)) \
    X(189, ToviFuncSetOffloadMode, TOVI_SET_OFFLOAD_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode), (Handle, EnableOffloadMode), (NONE, _, _, _, (), _)) \
    X(190, ToviFuncIsVlanIdEnabled, TOVI_IS_VLAN_ID_ENABLED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId), (Handle, VlanId), (V, ToviIsVlanIdEnabled, FALSE, FALSE, (), NoTrace)) \
    X(191, ToviFuncSetupVlanFiltering, TOVI_SETUP_VLAN_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (P, ToviSetupVlanFiltering, 1, TOVI_NI, (), NoTrace)) \
    X(192, ToviFuncSetHwMacAddressPacketClassification, TOVI_SET_HW_MAC_ADDRESS_PACKET_CLASSIFICATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (P, ToviSetHwMacAddressPacketClassification, 1, TOVI_NI, (), NoTrace)) \
    X(193, ToviFuncSetHwDceArbiterConfiguration, TOVI_SET_HW_DCE_ARBITER_CONFIGURATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32* NumberOfUserPriorities), (Handle, Enable, NumberOfUserPriorities), (NONE, _, _, _, (), _)) \
    X(194, ToviFuncGetAdapterMsiXInterruptMask, TOVI_GET_ADAPTER_INTERRUPT_MASK, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetAdapterMsiXInterruptMask, 0, 0, (), NoTrace)) \
    X(195, ToviFuncGetNumberOfRarEntries, TOVI_GET_NUMBER_OF_RAR_ENTRIES, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetNumberOfRarEntries, 0, 0, (), NoTrace)) \
    X(196, ToviFuncIsWirelokCapable, TOVI_IS_WIRELOK_CAPABLE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(197, ToviFuncGetIpSecMaxSaCount, TOVI_GET_IPSEC_MAX_SA_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetIpSecMaxSecurityAssociations, 0, 0, (), NoTrace)) \
    X(198, ToviFuncIsRscCapable, TOVI_IS_RSC_CAPABLE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(199, ToviFuncGetUsedSaCount, TOVI_GET_USED_SA_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(200, ToviFuncEnableVirtualDevices, TOVI_ENABLE_VIRTUAL_DEVICES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable), (Handle, NumberOfVirtualDevices, Enable), (P, ToviEnableVirtualDevices, 1, TOVI_NI, (), NoTrace)) \
    X(201, ToviFuncScanForEnabledVirtualDevices, TOVI_SCAN_FOR_ENABLED_VIRTUAL_DEVICES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location, UINT32* Count), (Handle, Location, Count), (P, ToviScanForEnabledVirtualDevices, 1, TOVI_NI, (TOVI_NEED(Count != nullptr, 1)), NoTrace)) \
    X(202, ToviFuncSendVirtualMail, TOVI_SEND_VIRTUAL_MAIL, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg), (Handle, Msg), (P, ToviSendVirtualMail, 1, TOVI_NI, (), NoTrace)) \
    X(203, ToviFuncRcvVirtualMail, TOVI_RCV_VIRTUAL_MAIL, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg), (Handle, Msg), (P, ToviReceiveVirtualMail, 1, TOVI_NI, (), NoTrace)) \
    X(204, ToviFuncGetAdapterFamily, TOVI_GET_ADAPTER_FAMILY, TOVI_DEVICE_FAMILY, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetAdapterFamily, 0xFFFFFFFF, 0xFFFFFFFF, (), NoTrace)) \
    X(205, ToviFuncSetStoreBadPacket, TOVI_SET_STORE_BAD_PACKET, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (V, ToviSetStoreBadPacket, 0, 0, (), NoTrace)) \
    X(206, ToviFuncGetVfDeviceCount, TOVI_GET_VF_DEVICE_COUNT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count), (Z, ToviGetVfDeviceCount, 0, TOVI_NI, (TOVI_NEED(Count != nullptr, 1)), NoTrace)) \
    X(207, ToviFuncSetLineLoopback, TOVI_SET_LINE_LOOPBACK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviSetLineLoopback, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(208, ToviFuncEnableEth2FilterRx, TOVI_ENABLE_ETH2_FILTER_RX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber, UINT16 Ethertype, BOOLEAN Enable), (Handle, RxQueue, FilterNumber, Ethertype, Enable), (S, ToviEnableEth2FilterRx, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(209, ToviFuncUpdatePacketContextInfo, TOVI_UPDATE_PACKET_CONTEXT_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo), (Handle, PacketContextInfo), (S, ToviUpdatePacketContextInfo, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(210, ToviFuncGetDescriptorCacheSize, TOVI_GET_DESCRIPTOR_CACHE_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetDescriptorCacheSize, 0, 0, (), NoTrace)) \
    X(211, ToviFuncGetDescriptorCacheRange, TOVI_GET_DESCRIPTOR_CACHE_RANGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_CACHE_TYPE DescriptorCacheType, UINT32* StartDword, UINT32* EndDword), (Handle, DescriptorCacheType, StartDword, EndDword), (S, ToviGetDescriptorCacheRange, TOVI_H, TOVI_NI, (TOVI_NEED(StartDword != nullptr, 1) TOVI_NEED(EndDword != nullptr, 1)), NoTrace)) \
    X(212, ToviFuncReadDescriptorCache32, TOVI_READ_DESCRIPTOR_CACHE_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value), (Handle, Index, Value), (Z, ToviReadDescriptorCache32, 0, TOVI_NI, (TOVI_NEED(Value != nullptr, 0)), NoTrace)) \
    X(213, ToviFuncGetTransmitDescriptorCountOnQueue, TOVI_GET_TRANSMIT_DESCRIPTOR_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount), (NONE, _, _, _, (), _)) \
    X(214, ToviFuncGetNoOfKqselPoolsSupported, TOVI_GET_NO_OF_KQSEL_POOLS_SUPPORTED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool), (Handle, Pools, QueuesPerPool, ContiguousQueuesInPool), (OWN, _, _, _, (), _)) \
    X(215, ToviFuncCheckValidTimeStamp, TOVI_CHECK_VALID_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (Z, ToviCheckValidTimeStamp, 0, TOVI_NI, (), NoTrace)) \
    X(216, ToviFuncSetPromiscuousMode, TOVI_SET_PROMISCUOUS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode), (Handle, Mode), (Z, ToviSetPromiscuousMode, 0, TOVI_NI, (), NoTrace)) \
    X(217, ToviFuncSetMacAddress, TOVI_SET_MAC_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address), (Handle, Index, Address), (Z, ToviSetMacAddress, 0, TOVI_NI, (), NoTrace)) \
    X(218, ToviFuncStartInterruptThrottleTimer, TOVI_START_INTERRUPT_THROTTLE_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Vector, UINT32 TimerValue), (Handle, Vector, TimerValue), (NONE, _, _, _, (), _)) \
    X(219, ToviFuncGetNumOfSupportedVfs, TOVI_GET_NUM_OF_SUPPORTED_VFS, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviGetNoOfVfsSupported, 0, 0, (), NoTrace)) \
    X(220, ToviFuncGetRssHwSpecs, TOVI_GET_RSS_HW_SPECS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries), (Handle, QueueCount, RdTableEntries), (NONE, _, _, _, (), _)) \
    X(221, ToviFuncConfigureRssForTest, TOVI_CONFIGURE_RSS_FOR_TEST, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (NONE, _, _, _, (), _)) \
    X(222, ToviFuncGetQueueFromRDTable, TOVI_GET_QUEUE_FROM_RDTABLE, UINT32, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index), (Handle, Index), (NONE, _, _, _, (), _)) \
    X(223, ToviFuncCheckMacAdrForQueue, TOVI_CHECK_MACADR_FOR_QUEUE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue), (Handle, MacAdr, Queue), (V, ToviCheckMacAdrForQueue, FALSE, FALSE, (), NoTrace)) \
    X(224, ToviFuncGetLinkMode, TOVI_GET_LINK_MODE, TOVI_LINK_MODE, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(225, ToviFuncSetLinkMode, TOVI_SET_LINK_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode), (Handle, ToviLinkMode), (NONE, _, _, _, (), _)) \
    X(226, ToviFuncGetSupportedLinkModes, TOVI_GET_SUPPORTED_LINK_MODES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes, UINT32* LinkModeCount), (Handle, ToviSupportedLinkModes, LinkModeCount), (NONE, _, _, _, (), _)) \
    X(227, ToviFuncEnableRxFcoeFiltering, TOVI_ENABLE_RX_FCOE_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviEnableRxFcoeFiltering, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(228, ToviFuncSetLegacyRxFcoeFiltering, TOVI_SET_LEGACY_RX_FCOE_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy), (Handle, SetLegacy), (S, _ToviSetLegacyRxFcoeFiltering, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(229, ToviFuncReadMacAddressFromEeprom, TOVI_READ_MAC_ADDRESS_FROM_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType, UINT8* MacAddress), (Handle, AddressType, MacAddress), (NONE, _, _, _, (), _)) \
    X(230, ToviFuncWriteMacAddressToEeprom, TOVI_WRITE_MAC_ADDRESS_TO_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType, UINT8* MacAddress), (Handle, AddressType, MacAddress), (NONE, _, _, _, (), _)) \
    X(231, ToviFuncWriteIndexedMacRegister32, TOVI_WRITE_INDEXED_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Data), (Handle, RegisterOffset, Data), (P, ToviWriteIndexedMacRegister32, 1, TOVI_NI, (), NoTrace)) \
    X(232, ToviFuncReadIndexedMacRegister32, TOVI_READ_INDEXED_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value), (Handle, RegisterOffset, Value), (P, ToviReadIndexedMacRegister32, 1, TOVI_NI, (TOVI_NEED(Value != nullptr, 1)), NoTrace)) \
    X(233, ToviFuncGetEepromVersion, TOVI_GET_EEPROM_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Version), (Handle, Version), (S, ToviGetEepromVersion, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(234, ToviFuncGetOtpVersion, TOVI_GET_OTP_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Version), (Handle, Version), (S, ToviGetOtpVersion, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(235, ToviFuncIsEepromWordPointer, TOVI_IS_EEPROM_WORD_POINTER, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex), (Handle, WordIndex), (V, ToviIsEepromWordPointer, FALSE, FALSE, (), NoTrace)) \
    X(236, ToviFuncTimesyncGetSystemTime, TOVI_GET_TIMESYNC_SYSTEM_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* SystemTime), (Handle, SystemTime), (P, ToviTimesyncGetSystemTime, 1, TOVI_NI, (), NoTrace)) \
    X(237, ToviFuncTimesyncGetTxPacketTimestamp, TOVI_GET_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp), (Handle, Timestamp), (P, ToviTimesyncGetTxPacketTimestamp, 1, TOVI_NI, (), NoTrace)) \
    X(238, ToviFuncTimesyncGetRxPacketTimestamp, TOVI_GET_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp), (Handle, Timestamp), (P, ToviTimesyncGetRxPacketTimestamp, 1, TOVI_NI, (), NoTrace)) \
    X(239, ToviFuncTimesyncClearTxPacketTimestamp, TOVI_CLEAR_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviTimesyncClearTxPacketTimestamp, 1, TOVI_NI, (), NoTrace)) \
    X(240, ToviFuncTimesyncClearRxPacketTimestamp, TOVI_CLEAR_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviTimesyncClearRxPacketTimestamp, 1, TOVI_NI, (), NoTrace)) \
    X(241, ToviFuncTimesyncGetRxSequenceId, TOVI_GET_TIMESYNC_RX_SEQUENCE_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* SequenceId), (Handle, SequenceId), (P, ToviTimesyncGetRxSequenceId, 1, TOVI_NI, (), NoTrace)) \
    X(242, ToviFuncTimesyncAdjustForClockRateError, TOVI_TIMESYNC_ADJUST_CLOCK_RATE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment), (Handle, TimeLapsed, Adjustment), (P, ToviTimesyncAdjustForClockRateError, 1, TOVI_NI, (), NoTrace)) \
    X(243, ToviFuncTimesyncUpdateTargetTimeClock, TOVI_TIMESYNC_UPDATE_TARGET_TIME_CLOCK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (P, ToviTimesyncIncrementTargetTimeClock, 1, TOVI_NI, (), NoTrace)) \
    X(244, ToviFuncTimesyncSetupSystemTimer, TOVI_TIMESYNC_SETUP_SYSTEM_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution), (Handle, Resolution), (P, ToviTimesyncSetupSystemTimer, 1, TOVI_NI, (), NoTrace)) \
    X(245, ToviFuncTimesyncWriteTimeAdjustment, TOVI_TIMESYNC_WRITE_TIME_ADJUSTMENT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment), (Handle, TimeAdjustment), (P, ToviTimesyncWriteTimeAdjustment, 1, TOVI_NI, (), NoTrace)) \
    X(246, ToviFuncSetWakeUpFilters, TOVI_SET_WAKEUP_FILTERS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters), (Handle, Filters), (S, ToviSetWakeUpFilters, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(247, ToviFuncClearWakeUpStatus, TOVI_CLEAR_WAKEUP_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviClearWakeUpStatus, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(248, ToviFuncGetWakeUpStatus, TOVI_GET_WAKEUP_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus), (Handle, WakeUpStatus), (S, ToviGetWakeUpStatus, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(249, ToviFuncGetCtsSiaHeaderInfo, TOVI_GET_CTS_SIA_HEADER_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload, UINT32* LowRegValue, UINT32* HighRegValue, UINT32* SkipOffset, UINT32* GreOffset, UINT32* NibbleOffset), (Handle, Offload, LowRegValue, HighRegValue, SkipOffset, GreOffset, NibbleOffset), (S, ToviGetCtsSiaHeaderInfo, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(250, ToviFuncEnableDoubleVlanTag, TOVI_ENABLE_DOUBLE_VLAN_TAG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviEnableDoubleVlanTag, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(251, ToviFuncUpdateSiaHeaderInfo, TOVI_UPDATE_SIA_HEADER_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 LowRegVal, UINT32 HighRegVal), (Handle, LowRegVal, HighRegVal), (S, ToviUpdateSiaHeaderInfo, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(252, ToviFuncIsPciCsrSupported, TOVI_IS_PCI_CSR_SUPPORTED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviIsPciCsrSupported, FALSE, FALSE, (), NoTrace)) \
    X(253, ToviFuncSetEeeParameter, TOVI_SET_EEE_PARAMETER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32 Data), (Handle, ParamId, Data), (S, ToviSetEeeParameter, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(254, ToviFuncGetEeeParameter, TOVI_GET_EEE_PARAMETER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32* DataPtr), (Handle, ParamId, DataPtr), (S, ToviGetEeeParameter, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(255, ToviFuncGetEeeStatus, TOVI_GET_EEE_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus), (Handle, EeeStatus), (S, ToviGetEeeStatus, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(256, ToviFuncSetEeeParametersDefaults, TOVI_SET_EEE_PARAMETERS_DEFAULTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (S, ToviSetEeeParametersDefaults, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(257, ToviFuncSetEeeSupport, TOVI_SET_EEE_SUPPORT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled), (Handle, EeeSupportEnabled), (S, ToviSetEeeSupport, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(258, ToviFuncConfigureK1, TOVI_CONFIGURE_K1, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviConfigureK1, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(259, _ToviFuncConfigureEcc, TOVI_CONFIGURE_ECC, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc), (Handle, EnableEcc), (NONE, _, _, _, (), _)) \
    X(260, ToviFuncConfigureJumboFrames, TOVI_CONFIGURE_JUMBOFRAMES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable), (S, ToviConfigureJumboFrames, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(261, ToviFuncCheckOverheating, TOVI_CHECK_OVERHEATING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated), (Handle, AdapterOverheated), (S, ToviCheckOverheating, TOVI_H, TOVI_NI, (TOVI_NEED(AdapterOverheated != nullptr, 1)), NoTrace)) \
    X(262, ToviFuncGetOverheatingMitigation, TOVI_GET_OVEHEATING_MITIGATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OVH_MITIGATION_TYPES* OverheatingMitigationType), (Handle, OverheatingMitigationType), (S, ToviGetOverheatingMitigation, TOVI_H, TOVI_NI, (), NoTrace)) \
    X(263, ToviFuncLoadFirmware, TOVI_LOAD_FIRMWARE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize), (Handle, Buffer, BufferSize), (NONE, _, _, _, (), _)) \
    X(264, ToviFuncGetFirmwareVersion, TOVI_GET_FIRMWARE_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer), (Handle, Buffer), (S, ToviGetFirmwareVersion, TOVI_H, TOVI_NI, (TOVI_NEED(Buffer != nullptr, 1)), TraceGetFirmwareVersion)) \
    X(265, ToviFuncGetFirmwareStatus, TOVI_GET_FIRMWARE_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus), (Handle, FirmwareStatus), (S, ToviGetFirmwareStatus, TOVI_H, TOVI_NI, (TOVI_NEED(FirmwareStatus != nullptr, 1)), TraceGetFirmwareStatus)) \
    X(266, ToviFuncCheckIfPhyResetIsBlocked, TOVI_CHECK_IF_PHY_RESET_IS_BLOCKED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle), (V, ToviCheckIfPhyResetIsBlocked, FALSE, FALSE, (), NoTrace)) \
    X(267, ToviFuncInitializeOtp, TOVI_INITIALIZE_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(268, ToviFuncIsOtpAvailable, TOVI_IS_OTP_AVAILABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable), (Handle, OtpAvailable), (NONE, _, _, _, (), _)) \
    X(269, ToviFuncGetOtpSize, TOVI_GET_OTP_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(270, ToviFuncReadOtp, TOVI_READ_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32* p2, BOOLEAN* p3, UINT32* p4), (Handle, p1, p2, p3, p4), (NONE, _, _, _, (), _)) \
    X(271, ToviFuncWriteOtp, TOVI_WRITE_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32* p2, BOOLEAN* p3, UINT32* p4), (Handle, p1, p2, p3, p4), (NONE, _, _, _, (), _)) \
    X(272, ToviFuncWriteOtpToShadowRam, TOVI_WRITE_OTP_TO_SHADOW_RAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* DataBuffer, UINT32 NoOfBytesInBuffer), (Handle, DataBuffer, NoOfBytesInBuffer), (NONE, _, _, _, (), _)) \
    X(273, ToviFuncReadOtp32, TOVI_READ_OTP_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Buffer), (Handle, ByteOffset, Buffer), (NONE, _, _, _, (), _)) \
    X(274, ToviFuncWriteOtp32, TOVI_WRITE_OTP_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Buffer), (Handle, ByteOffset, Buffer), (NONE, _, _, _, (), _)) \
    X(275, ToviFuncGetOtpLockBit, TOVI_GET_OTP_LOCK_BIT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit), (Handle, ByteOffset, LockBit), (NONE, _, _, _, (), _)) \
    X(276, ToviFuncSetOtpLockBit, TOVI_SET_OTP_LOCK_BIT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit), (Handle, ByteOffset, LockBit), (NONE, _, _, _, (), _)) \
    X(277, ToviFuncGetOtpProtectionStatus, TOVI_GET_OTP_PROTECTION_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled), (Handle, ProtectingEnabled), (NONE, _, _, _, (), _)) \
    X(278, ToviFuncGetAvailableOtpSize, TOVI_GET_AVAILABLE_OTP_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(279, ToviFuncReadThermalData, TOVI_READ_THERMAL_DATA, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA* ThermalData), (Handle, ThermalData), (P, ToviReadThermalData, 1, TOVI_NI, (TOVI_NEED(ThermalData != nullptr, 1)), TraceReadThermalData)) \
    X(280, ToviFuncSetBypassMode, TOVI_SET_BYPASS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT Event, TOVI_BYPASS_MODE Mode), (Handle, Event, Mode), (NONE, _, _, _, (), _)) \
    X(281, ToviFuncSetBypassWatchdogTimer, TOVI_SET_BYPASS_WATCHDOG_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_WD_TIMEOUT TimeoutValue), (Handle, TimeoutValue), (NONE, _, _, _, (), _)) \
    X(282, ToviFuncEnableBypassWatchdogTimer, TOVI_ENABLE_BYPASS_WATCHDOG_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN WatchdogEnable), (Handle, WatchdogEnable), (NONE, _, _, _, (), _)) \
    X(283, ToviFuncGetBypassMode, TOVI_GET_BYPASS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT BypassEvent, TOVI_BYPASS_MODE* BypassMode), (Handle, BypassEvent, BypassMode), (NONE, _, _, _, (), _)) \
    X(284, ToviFuncGetBypassWatchdogSettings, TOVI_GET_BYPASS_WATCHDOG_SETTINGS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* WatchdogEnableFlag, TOVI_BYPASS_WD_TIMEOUT* WatchdogTimeout), (Handle, WatchdogEnableFlag, WatchdogTimeout), (NONE, _, _, _, (), _)) \
    X(285, ToviFuncClearBypassLog, TOVI_CLEAR_BYPASS_LOG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(286, ToviFuncReadAltRam32, TOVI_READ_ALTRAM_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value), (Handle, Address, Value), (OWN, _, _, _, (), _)) \
    X(287, ToviFuncWriteAltRam32, TOVI_WRITE_ALTRAM_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value), (Handle, Address, Value), (OWN, _, _, _, (), _)) \
    X(288, ToviFuncReadAltRam, TOVI_READ_ALTRAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer), (Handle, Address, BufferSize, Buffer), (OWN, _, _, _, (), _)) \
    X(289, ToviFuncWriteAltRam, TOVI_WRITE_ALTRAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer), (Handle, Address, BufferSize, Buffer), (OWN, _, _, _, (), _)) \
    X(290, ToviFuncGetAltRamSize, TOVI_GET_ALTRAM_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size), (P, ToviGetAltRamSize, 1, TOVI_NI, (TOVI_NEED(Size != nullptr, 1)), NoTrace))

// Rows have the same seven-argument shape as the public list, so the same helper macros expand
// both. Numbering starts again at 0, so a slot number means something only together with its
// table. The handle type differs by row: slots 0, 1, 10, 11, 12, 18 and 19 take
// TOVI_ADAPTER_HANDLE first and the others TOVI_VF_ADAPTER_HANDLE, so read the row before calling
// or filling a slot. To append a row, end the present last row with a backslash, and put no line
// comment inside the list: lines are joined before comments are removed, so it would swallow the
// rows after it.
#define TOVI_NDI_PRIVATE_FUNCTION_SLOTS(X) \
    X(0, _ToviFuncVfInitializeAdapter, TOVI_VF_INITIALIZE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_ADAPTER_HANDLE* p2, UINT32 p3), (Handle, p1, p2, p3), (NONE, _, _, _, (), _)) \
    X(1, _ToviFuncVfReleaseAdapter, TOVI_VF_RELEASE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(2, _ToviFuncVfInitializeAdminQ, TOVI_VF_INITIALIZE_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(3, _ToviFuncVfShutdownAdminQ, TOVI_VF_SHUTDOWN_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(4, _ToviFuncVfSendAdminQCmd, TOVI_VF_SEND_ADMINQ_CMD, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT8* p3, UINT32 p4, BOOLEAN p5), (Handle, p1, p2, p3, p4, p5), (NONE, _, _, _, (), _)) \
    X(5, _ToviFuncVfClearSendAdminQ, TOVI_VF_CLEAR_SEND_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(6, _ToviFuncVfReceiveAdminQCmd, TOVI_VF_RECEIVE_ADMINQ_CMD, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT8* p3, UINT32 p4, UINT32* p5), (Handle, p1, p2, p3, p4, p5), (NONE, _, _, _, (), _)) \
    X(7, _ToviFuncVfReset, TOVI_VF_RESET, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(8, _ToviFuncVfEnableQueue, TOVI_VF_ENABLE_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_QUEUE_TYPE p2), (Handle, p1, p2), (NONE, _, _, _, (), _)) \
    X(9, _ToviFuncVfDisableQueue, TOVI_VF_DISABLE_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_QUEUE_TYPE p2), (Handle, p1, p2), (NONE, _, _, _, (), _)) \
    X(10, _ToviFuncVfAllocateTransmitResources, TOVI_VF_ALLOCATE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2), (Handle, p1, p2), (NONE, _, _, _, (), _)) \
    X(11, _ToviFuncVfAllocateTransmitResourcesPerQueue, TOVI_VF_ALLOCATE_TRANSMIT_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2, UINT32 p3), (Handle, p1, p2, p3), (NONE, _, _, _, (), _)) \
    X(12, _ToviFuncVfAllocateReceiveResources, TOVI_VF_ALLOCATE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2), (Handle, p1, p2), (NONE, _, _, _, (), _)) \
    X(13, _ToviFuncVfAllocateReceiveResourcesPerQueue, TOVI_VF_ALLOCATE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, void* p2, UINT32 p3), (Handle, p1, p2, p3), (NONE, _, _, _, (), _)) \
    X(14, _ToviFuncVfFreeTransmitResources, TOVI_VF_FREE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(15, _ToviFuncVfFreeTransmitResourcesPerQueue, TOVI_VF_FREE_TRANSMIT_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(16, _ToviFuncVfFreeReceiveResources, TOVI_VF_FREE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle), (NONE, _, _, _, (), _)) \
    X(17, _ToviFuncVfFreeReceiveResourcesPerQueue, TOVI_VF_FREE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(18, _ToviFuncReadETrackId, TOVI_READ_ETRACK_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1), (NONE, _, _, _, (), _)) \
    X(19, _ToviFuncWriteETrackId, TOVI_WRITE_ETRACK_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1), (NONE, _, _, _, (), _))
// clang-format on

#define TOVI_NDI_DECLARE_SLOT_TYPE(slot, member, type, result, parameters, arguments, operation) \
    typedef result(*type) parameters;
// Each row becomes one function pointer type. Slot 3 gives typedef TOVI_STATUS(*TOVI_STOP_ADAPTER)
// (TOVI_ADAPTER_HANDLE Handle). The parameter list can be pasted in as it stands because it
// carries its own parentheses, which also keep its commas from splitting the row into more macro
// arguments. Slot number, member, arguments and operation do not appear in the replacement text,
// so they are dropped and the names inside them need no declaration at this point. Some rows share
// a type name, such as 163 and 164 or 237 and 238; C++ accepts the repeated typedef only while
// both rows give the same result and parameter types.
TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_TYPE)
TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_TYPE)
#undef TOVI_NDI_DECLARE_SLOT_TYPE

#define TOVI_NDI_DECLARE_SLOT_MEMBER(slot, member, type, result, parameters, arguments, operation) type member;
// Null slots: the module does not implement the operation.
typedef struct _TOVI_NDI_FUNCTION_TABLE {
    // Each row becomes one member, so slot 14 turns into TOVI_READ_MAC_REGISTER_32
    // ToviFuncReadMacRegister32. Members with the same access are laid out in declaration order,
    // so the order of the rows, not the number written in them, decides where a pointer sits. No
    // member gets an initialiser: a table declared as a local variable without braces holds
    // indeterminate pointers, and a test for null means something only after the table has been
    // zeroed or value-initialised. A caller has to make that test before calling through a slot
    // that may be unfilled.
    TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_MEMBER)
} TOVI_NDI_FUNCTION_TABLE;

// A separate struct keeps these operations out of the public numbering, so a row added to one list
// shifts nothing in the other. As in the public table, the members are plain function pointers
// with no initialisers, so whoever creates the table has to clear it before a null slot can be
// relied on. Keep it free of virtual functions, base classes with data and members that are not
// pointers: the offset checks further down assume a standard-layout struct whose first pointer is
// at byte 0 and whose pointers follow one another without gaps.
typedef struct _TOVI_NDI_PRIVATE_FUNCTION_TABLE {
    // The member macro is still defined from the public table and is removed only after this
    // second use, so both structs are built by exactly the same rule. The row for slot 18, for
    // example, yields TOVI_READ_ETRACK_ID _ToviFuncReadETrackId, the nineteenth pointer of the
    // struct. The types named here come from the earlier typedef expansion of the same list; a row
    // whose type was not declared there would stop the build on this line.
    TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_MEMBER)
} TOVI_NDI_PRIVATE_FUNCTION_TABLE;
#undef TOVI_NDI_DECLARE_SLOT_MEMBER

// Written by hand rather than counted from the list, so it has to be changed together with the
// rows. Slots start at 0, which makes it the last slot number plus one: 290 + 1 = 291. A row added
// as slot 291 needs 292 here, otherwise the size check below fails, since the struct would hold
// 292 pointers against 291 expected. The number counts slots, not bytes, and valid slot numbers
// run from 0 to one below it. Being an inline constant, it can be included in many translation
// units and still be a single entity.
inline constexpr UINT32 TOVI_NDI_FUNCTION_SLOT_COUNT = 291;
// The last private slot is 19, so the count is 20. It is independent of the public count and must
// be used only with the private table: slot 20 is a valid public number but lies one past the end
// here. As with the public count, adding or removing a row means editing this value as well, and
// the size check on the private struct stops the build when the two disagree.
inline constexpr UINT32 TOVI_NDI_PRIVATE_FUNCTION_SLOT_COUNT = 20;

// Each member sits at its slot number: the list is in slot order, and
// every slot is one pointer.
#define TOVI_NDI_CHECK_SLOT_OFFSET(slot, member, type, result, parameters, arguments, operation) \
    static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, member) == (slot) * sizeof(void*));
// One compile-time check per row ties the number written in the row to the member's real place.
// Slot 5 requires ToviFuncResetPhy at 5 * sizeof(void*), byte 40 with 8-byte pointers. If rows 4
// and 5 changed places but kept their numbers, ToviFuncResetPhy would land at byte 32 and the
// build would stop; a skipped or repeated number fails the same way. The check also needs function
// pointers to be as large as void*. The macro is removed afterwards because the private table
// defines the same name with another struct in its body, and a macro cannot be redefined with
// different text while it is still defined.
TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_CHECK_SLOT_OFFSET)
#undef TOVI_NDI_CHECK_SLOT_OFFSET
#define TOVI_NDI_CHECK_SLOT_OFFSET(slot, member, type, result, parameters, arguments, operation) \
    static_assert(offsetof(_TOVI_NDI_PRIVATE_FUNCTION_TABLE, member) == (slot) * sizeof(void*));
TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_CHECK_SLOT_OFFSET)
#undef TOVI_NDI_CHECK_SLOT_OFFSET

static_assert(sizeof(_TOVI_NDI_FUNCTION_TABLE) == TOVI_NDI_FUNCTION_SLOT_COUNT * sizeof(void*));
// The per-row checks prove where each listed member starts, but not that the list has the expected
// length; this one does. Twenty pointers make 160 bytes with 8-byte pointers and 80 with 4-byte
// ones. A row appended as slot 20 would pass its own offset check, yet bring the struct to 168
// bytes and fail here until the count becomes 21. It also catches padding or an additional member
// placed after the last slot, which no offset check would notice.
static_assert(sizeof(_TOVI_NDI_PRIVATE_FUNCTION_TABLE) == TOVI_NDI_PRIVATE_FUNCTION_SLOT_COUNT * sizeof(void*));
// This and the three checks that follow name a member together with a number written separately
// from the list. They are needed because the per-row checks compare the list only with itself: put
// a new row at the front, renumber everything after it, and each of those still passes. Here the
// first operation would then be found at one pointer's width instead of 0, and the build stops.
// Code compiled against the earlier layout would otherwise call the wrong operation through every
// moved slot, so new operations belong at the end of the list.
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncInitializeAdapter) == 0);
// Guards the rows from 1 to 14 against a shift that was renumbered consistently. With 8-byte
// pointers the member must be at byte 112, with 4-byte pointers at byte 56. A row inserted after
// slot 3, with the later numbers raised by one, would move this member to slot 15 and byte 120,
// and the check would fail. Two neighbouring rows that trade both places and numbers leave this
// offset unchanged, so the order between the fixed points has to be preserved by whoever edits the
// list.
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncReadMacRegister32) == 14 * sizeof(void*));
// Covers the stretch between slot 14 and slot 180, where an insertion leaves the previous check
// satisfied. Adding a renumbered row after slot 100, for example, keeps ToviFuncReadMacRegister32
// at 14 but pushes this member to 181, which is byte 1448 instead of 1440 with 8-byte pointers.
// Removing a row in that range pulls it down to 179 and fails just the same. To retire an
// operation without moving the others, its row has to stay in place and keep its number.
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncCalculateMaxPacketSize) == 180 * sizeof(void*));
// Pins the last slot, and with it the rows from 181 onwards. With 8-byte pointers it starts at
// byte 2320 and ends at 2328, which is exactly 291 pointers, so this check and the size check
// together leave no room for another member behind it. Appending slot 291 does not disturb this
// line, because the existing member stays where it is; only the slot count has to grow to 292. If
// this line fails while the per-row checks pass, a row was added or taken out further up, and the
// cure is to restore the numbering, not to edit the 290.
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncGetAltRamSize) == 290 * sizeof(void*));
