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

typedef struct _TOVI_ADAPTER_STRUCTURE TOVI_ADAPTER_STRUCTURE;

// clang-format off
// X(slot, member, type, result, (parameters), (arguments))
#define TOVI_NDI_FUNCTION_SLOTS(X) \
    X(0, ToviFuncInitializeAdapter, TOVI_INITIALIZE_ADAPTER, TOVI_STATUS, (TOVI_DEVICE_LOCATION DeviceLocation, void* DeviceInfo, TOVI_ADAPTER_HANDLE* Handle, UINT32 InitFlags), (DeviceLocation, DeviceInfo, Handle, InitFlags)) \
    X(1, ToviFuncReleaseAdapter, TOVI_RELEASE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(2, ToviFuncStartAdapter, TOVI_START_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(3, ToviFuncStopAdapter, TOVI_STOP_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(4, ToviFuncResetAdapter, TOVI_RESET_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(5, ToviFuncResetPhy, TOVI_RESET_PHY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(6, ToviFuncSetIoMode, TOVI_SET_IO_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_IO_MODE RegisterSet, TOVI_IO_MODE Flash), (Handle, RegisterSet, Flash)) \
    X(7, ToviFuncToggleAdapterLed, TOVI_TOGGLE_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn), (Handle, LedOn)) \
    X(8, ToviFuncToviInitializeAdminQ, TOVI_INITIALIZE_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AqSize), (Handle, AqSize)) \
    X(9, ToviFuncToviShutdownAdminQ, TOVI_SHUTDOWN_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(10, ToviFuncToviSendAdminQCmd, TOVI_SEND_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Desc, UINT32 DescSize, UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone), (Handle, Desc, DescSize, Buffer, BufferSize, Postpone)) \
    X(11, ToviFuncToviClearSendAdminQ, TOVI_CLEAR_SEND_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(12, ToviFuncToviReceiveAdminQCmd, TOVI_RECEIVE_ADMINQ, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Desc, UINT32 DescSize, UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCmd), (Handle, Desc, DescSize, Buffer, BufferSize, PendingCmd)) \
    X(13, ToviFuncGetRegisterSetAddress, TOVI_GET_REGISTER_SET_ADDRESS, void*, (TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_ADDRESS* PhysicalAddress), (Handle, PhysicalAddress)) \
    X(14, ToviFuncReadMacRegister32, TOVI_READ_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32* Value), (Handle, RegisterOffset, Value)) \
    X(15, ToviFuncReadMacRegister16, TOVI_READ_MAC_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT16* Value), (Handle, RegisterOffset, Value)) \
    X(16, ToviFuncReadMacRegister8, TOVI_READ_MAC_REGISTER_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT8* Value), (Handle, RegisterOffset, Value)) \
    X(17, ToviFuncWriteMacRegister32, TOVI_WRITE_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT32 Value), (Handle, RegisterOffset, Value)) \
    X(18, ToviFuncWriteMacRegister16, TOVI_WRITE_MAC_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT16 Value), (Handle, RegisterOffset, Value)) \
    X(19, ToviFuncWriteMacRegister8, TOVI_WRITE_MAC_REGISTER_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER RegisterOffset, UINT8 Value), (Handle, RegisterOffset, Value)) \
    X(20, ToviFuncGetRegisterSetIoAddress, TOVI_GET_REGISTER_SET_IO_ADDRESS, PORT_ADDR, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(21, ToviFuncReadMsixMemory32, TOVI_READ_MSIX_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value), (Handle, DwordOffset, Value)) \
    X(22, ToviFuncWriteMsixMemory32, TOVI_WRITE_MSIX_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value), (Handle, DwordOffset, Value)) \
    X(23, ToviFuncGetMsixMemorySize, TOVI_GET_MSIX_MEMORY_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(24, ToviFuncGetPhyAddress, TOVI_GET_PHY_ADDRESS, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(25, ToviFuncGetPhyId, TOVI_GET_PHY_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PhyId), (Handle, PhyId)) \
    X(26, ToviFuncReadPhyRegister16, TOVI_READ_PHY_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16* Value), (Handle, Register, Value)) \
    X(27, ToviFuncReadPhyRegister16Ex, TOVI_READ_PHY_REGISTER_16_EX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16* Value), (Handle, Page, Register, Value)) \
    X(28, ToviFuncWritePhyRegister16, TOVI_WRITE_PHY_REGISTER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Data), (Handle, Register, Data)) \
    X(29, ToviFuncWritePhyRegister16Ex, TOVI_WRITE_PHY_REGISTER_16_EX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16 Data), (Handle, Page, Register, Data)) \
    X(30, ToviFuncReadMphyRegister32, TOVI_READ_MPHY_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32* Value), (Handle, Register, Value)) \
    X(31, ToviFuncWriteMphyRegister32, TOVI_WRITE_MPHY_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32 Value), (Handle, Register, Value)) \
    X(32, ToviFuncExtractPhyPage, TOVI_EXTRACT_PHY_PAGE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyReg, UINT16* PhyPage), (Handle, PhyReg, PhyPage)) \
    X(33, ToviFuncGetPhyFirmwareVersion, TOVI_GET_PHY_FIRMWARE_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion), (Handle, PhyFwVersion)) \
    X(34, ToviFuncReadI2CEeprom8, TOVI_READ_I2C_EEPROM_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value), (Handle, ByteOffset, Value)) \
    X(35, ToviFuncWriteI2CEeprom8, TOVI_WRITE_I2C_EEPROM_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value), (Handle, ByteOffset, Value)) \
    X(36, ToviFuncReadI2CByte, TOVI_READ_I2C_BYTE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8* Value), (Handle, ByteOffset, DeviceAddress, Value)) \
    X(37, ToviFuncWriteI2CByte, TOVI_WRITE_I2C_BYTE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress, UINT8 Value), (Handle, ByteOffset, DeviceAddress, Value)) \
    X(38, ToviFuncReadAnalogReg8, TOVI_READ_ANALOG_REG_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value), (Handle, Page, Register, Value)) \
    X(39, ToviFuncWriteAnalogReg8, TOVI_WRITE_ANALOG_REG_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value), (Handle, Page, Register, Value)) \
    X(40, ToviFuncSetMphyGbeMode, TOVI_SET_MPHY_GBE_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(41, ToviFuncSetMphyKroltMode, TOVI_SET_MPHY_KROLT_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(42, ToviFuncSetMphyLoopbackInKroltMode, TOVI_SET_MPHY_LOOPBACK_IN_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(43, ToviFuncAllocateTransmitResources, TOVI_ALLOCATE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData), (Handle, AllocationAmount, CustomData)) \
    X(44, ToviFuncAllocateTxBlastResources, TOVI_ALLOCATE_TX_BLAST_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize, UINT32* NumOfPackets), (Handle, MaxPacketSize, NumOfPackets)) \
    X(45, ToviFuncAllocateReceiveResources, TOVI_ALLOCATE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData), (Handle, AllocationAmount, CustomData)) \
    X(46, ToviFuncFreeTransmitResources, TOVI_FREE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(47, ToviFuncFreeReceiveResources, TOVI_FREE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(48, ToviFuncReleaseReceiveResourcesPerQueue, TOVI_RELEASE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue)) \
    X(49, ToviFuncMoveAndSetupRxResourcesToQueue, TOVI_MOVE_AND_SETUP_RX_RESOURCES_TO_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 AllocateQueue, UINT32 ReleaseQueue), (Handle, AllocateQueue, ReleaseQueue)) \
    X(50, ToviFuncDisableRxQueue, TOVI_DISABLE_RX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue)) \
    X(51, ToviFuncSetTransmitUnit, TOVI_SET_TRANSMIT_UINT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(52, ToviFuncSetReceiveUnit, TOVI_SET_RECEIVE_UINT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(53, ToviFuncSetInterrupts, TOVI_SET_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(54, ToviFuncTransmitDataOnQueue, TOVI_TRANSMIT_DATA_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags), (Handle, Queue, Data, DataLength, TransmitFlags)) \
    X(55, ToviFuncTransmitDataOnQueueAndConfirm, TOVI_TRANSMIT_DATA_ON_QUEUE_AND_CONFIRM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags), (Handle, Queue, Data, DataLength, Timeout, TransmitFlags)) \
    X(56, ToviFuncTransmitDataAndDescOnQueueAndConfirm, TOVI_TRANSMIT_DATA_AND_DESC_ON_QUEUE_AND_CONFIRM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags, void* TxDescriptor), (Handle, Queue, Data, DataLength, Timeout, TransmitFlags, TxDescriptor)) \
    X(57, ToviFuncTransmitDescriptorOnQueue, TOVI_TRANSMIT_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor), (Handle, Queue, TxDescriptor)) \
    X(58, ToviFuncReceiveDataOnQueue, TOVI_RECEIVE_DATA_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags), (Handle, Queue, Data, DataLength, ReceiveFlags)) \
    X(59, ToviFuncReceiveDataAndDescriptorOnQueue, TOVI_RECEIVE_DATA_AND_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor), (Handle, Queue, Data, DataLength, ReceiveFlags, RxDescriptor)) \
    X(60, ToviFuncGetTransmitResourceCountOnQueue, TOVI_GET_TRANSMIT_RESOURCE_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount)) \
    X(61, ToviFuncGetReceiveResourceCountOnQueue, TOVI_GET_RECEIVE_RESOURCE_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount)) \
    X(62, ToviFuncTransmitDataAndDescriptorOnQueue, TOVI_TRANSMIT_DATA_AND_DESCRIPTOR_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor), (Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor)) \
    X(63, ToviFuncSetRxDescriptorType, TOVI_SET_RX_DESC_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type), (Handle, Type)) \
    X(64, ToviFuncSetTxDescriptorType, TOVI_SET_TX_DESC_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type), (Handle, Type)) \
    X(65, ToviFuncGetRxDescriptorType, TOVI_GET_RX_DESC_TYPE, TOVI_DESCRIPTOR_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(66, ToviFuncGetTxDescriptorType, TOVI_GET_TX_DESC_TYPE, TOVI_DESCRIPTOR_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(67, ToviFuncSetResourceCalculationMethod, TOVI_SET_RESOURCE_CALC_METHOD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method, BOOLEAN Transmit), (Handle, Method, Transmit)) \
    X(68, ToviFuncGetSupportedResourceMethods, TOVI_GET_SUPPORTED_RESOURCE_METHODS, UINT32, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit), (Handle, Transmit)) \
    X(69, ToviFuncResetLink, TOVI_RESET_LINK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings, TOVI_LINK_STATE* LinkState), (Handle, LinkSettings, LinkState)) \
    X(70, ToviFuncGetLinkState, TOVI_GET_LINK_STATE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_STATE* LinkState), (Handle, LinkState)) \
    X(71, ToviFuncGetLinkSettings, TOVI_GET_LINK_SETTINGS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings), (Handle, LinkSettings)) \
    X(72, ToviFuncGetFlowControlPauseTime, TOVI_GET_FLOW_CONTROL_PAUSE_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PauseTime), (Handle, PauseTime)) \
    X(73, ToviFuncSetFlowControlPauseTime, TOVI_SET_FLOW_CONTROL_PAUSE_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PauseTime), (Handle, PauseTime)) \
    X(74, ToviFuncGetLinkCapabilities, TOVI_GET_LINK_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_SPEED_DUPLEX* Capabilities), (Handle, Capabilities)) \
    X(75, ToviFuncHasLinkChanged, TOVI_HAS_LINK_CHANGED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(76, ToviFuncReadAdapterMacAddress, TOVI_READ_ADAPTER_MAC_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress), (Handle, MacAddress)) \
    X(77, ToviFuncGetEepromSize, TOVI_GET_EEPROM_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size)) \
    X(78, ToviFuncCalculateEepromSizeWord, TOVI_CALCULATE_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromSizeWord), (Handle, EepromSizeWord)) \
    X(79, ToviFuncUpdateEepromSizeWord, TOVI_UPDATE_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 ImageSize, BOOLEAN* Updated), (Handle, EepromImage, ImageSize, Updated)) \
    X(80, ToviFuncVerifyEepromSizeWord, TOVI_VERIFY_EEPROM_SIZE_WORD, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(81, ToviFuncIsEepromSizeWordReadOnly, TOVI_IS_EEPROM_SIZE_WORD_READ_ONLY, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(82, ToviFuncReadEeprom16, TOVI_READ_EEPROM_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value), (Handle, WordIndex, Value)) \
    X(83, ToviFuncReadEepromBuffer16, TOVI_READ_EEPROM_BUFFER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data), (Handle, WordIndex, DataLength, Data)) \
    X(84, ToviFuncWriteEeprom16, TOVI_WRITE_EEPROM_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data), (Handle, WordIndex, Data)) \
    X(85, ToviFuncWriteEepromBuffer16, TOVI_WRITE_EEPROM_BUFFER_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 DataLength, UINT16* Data), (Handle, WordIndex, DataLength, Data)) \
    X(86, ToviFuncUpdateEepromChecksum, TOVI_UPDATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(87, ToviFuncValidateEepromChecksum, TOVI_VALIDATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(88, ToviFuncCalculateEepromChecksum, TOVI_CALCULATE_EEPROM_CHECKSUM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* Checksum), (Handle, Checksum)) \
    X(89, ToviFuncEvaluateManageabilityCrcs, TOVI_EVALUATE_MANAGEABILITY_CRCS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize, BOOLEAN Update), (Handle, EepromImage, EepromImageSize, Update)) \
    X(90, ToviFuncGetAsfEepromSupport, TOVI_GET_ASF_EEPROM_SUPPORT, TOVI_ASF_SUPPORT, (TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize), (Handle, EepromImage, EepromImageSize)) \
    X(91, ToviFuncWriteEepromImage, TOVI_WRITE_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, CurrentHardwareEepromData)) \
    X(92, ToviFuncWriteEepromImageKeepConfig, TOVI_WRITE_EEPROM_IMAGE_KEEP_CONFIG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData, UINT32 BlockTypeMask, void* ProtectedBlocks, UINT16 ProtectedBlocksCount), (Handle, ImageToWrite, ImageToWriteSize, WriteToEeprom, CurrentHardwareEepromData, BlockTypeMask, ProtectedBlocks, ProtectedBlocksCount)) \
    X(93, ToviFuncWriteSharedEepromImage, TOVI_WRITE_SHARED_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers, UINT16* CurrentHardwareEepromData), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, WriteFirmwarePointers, CurrentHardwareEepromData)) \
    X(94, ToviFuncWriteEepromImageToBuffer, TOVI_WRITE_EEPROM_IMAGE_TO_BUFFER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite, UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress, UINT16* EepromImageData, UINT32 EepromImageDataSize), (Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, EepromImageData, EepromImageDataSize)) \
    X(95, ToviFuncManuallyDetectEeprom, TOVI_MANUALLY_DETECT_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(96, ToviFuncEraseEepromImage, TOVI_ERASE_EEPROM_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(97, ToviFuncReadPartNumber, TOVI_READ_PART_NUMBER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* PartNumber), (Handle, PartNumber)) \
    X(98, ToviFuncReadPartNumberString, TOVI_READ_PART_NUMBER_STRING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize), (Handle, PartNumber, PartNumberSize)) \
    X(99, ToviFuncGetFlashAddress, TOVI_GET_FLASH_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void** VirtualAddress, TOVI_PHYSICAL_ADDRESS* PhysicalAddress), (Handle, VirtualAddress, PhysicalAddress)) \
    X(100, ToviFuncGetFlashSize, TOVI_GET_FLASH_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size)) \
    X(101, ToviFuncGetFlashChipId, TOVI_GET_FLASH_CHIP_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* ChipId), (Handle, ChipId)) \
    X(102, ToviFuncGetFlashChipIdString, TOVI_GET_FLASH_CHIP_ID_STRING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* IdString, UINT32* IdStringLength), (Handle, IdString, IdStringLength)) \
    X(103, ToviFuncGetFlashInfoStructure, TOVI_GET_FLASH_INFO_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_INFORMATION* FlashInfo), (Handle, FlashInfo)) \
    X(104, ToviFuncGetFlashProgrammingMode, TOVI_GET_FLASH_PROGRAMMING_MODE, TOVI_FLASH_MODE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(105, ToviFuncIsFlashModuleSupported, TOVI_IS_FLASH_MODULE_SUPPORTED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module), (Handle, Module)) \
    X(106, ToviFuncGetFlashModuleSize, TOVI_GET_FLASH_MODULE_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32* ModuleSize), (Handle, Module, ModuleSize)) \
    X(107, ToviFuncGetFlashModuleSizeFromBuffer, TOVI_GET_FLASH_MODULE_SIZE_FROM_BUFFER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES p1, UINT8* p2, UINT32 p3, UINT32* p4), (Handle, p1, p2, p3, p4)) \
    X(108, ToviFuncGetModuleFromComboImage, TOVI_GET_MODULE_FROM_COMBO_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* ComboBuffer, UINT32 ComboBufferSize, UINT8** ModuleBuffer, UINT32* ModuleBufferSize), (Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize)) \
    X(109, ToviFuncReadFlash32, TOVI_READ_FLASH_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value), (Handle, ByteIndex, Value)) \
    X(110, ToviFuncReadFlash16, TOVI_READ_FLASH_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value), (Handle, ByteIndex, Value)) \
    X(111, ToviFuncReadFlash8, TOVI_READ_FLASH_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value), (Handle, ByteIndex, Value)) \
    X(112, ToviFuncReadFlashImage, TOVI_READ_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Buffer, DataSize, DisplayPercent)) \
    X(113, ToviFuncReadFlashModule, TOVI_READ_FLASH_MODULE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize), (Handle, Module, Offset, Buffer, BufferSize)) \
    X(114, ToviFuncFlashWriteEnable, TOVI_FLASH_WRITE_ENABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(115, ToviFuncFlashWriteDisable, TOVI_FLASH_WRITE_DISABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(116, ToviFuncWriteFlash32, TOVI_WRITE_FLASH_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data), (Handle, ByteIndex, Data)) \
    X(117, ToviFuncWriteFlash16, TOVI_WRITE_FLASH_16, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data), (Handle, ByteIndex, Data)) \
    X(118, ToviFuncWriteFlash8, TOVI_WRITE_FLASH_8, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data), (Handle, ByteIndex, Data)) \
    X(119, ToviFuncEraseFlashImage, TOVI_ERASE_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(120, ToviFuncEraseFlashRegion, TOVI_ERASE_FLASH_REGION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize), (Handle, RegionOffset, RegionSize)) \
    X(121, ToviFuncUpdateFlashModule, TOVI_UPDATE_FLASH_MODULE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT32 Offset, UINT8* Buffer, UINT32 BufferSize), (Handle, Module, Offset, Buffer, BufferSize)) \
    X(122, ToviFuncWriteFlashImage, TOVI_WRITE_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Image, ImageSize, DisplayPercent)) \
    X(123, ToviFuncWriteFlashRegion, TOVI_WRITE_FLASH_REGION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT32 p3, TOVI_WRITE_FLASH_CALLBACK p4), (Handle, p1, p2, p3, p4)) \
    X(124, ToviFuncWriteSharedFlashImage, TOVI_WRITE_SHARED_FLASH_IMAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, TOVI_WRITE_FLASH_CALLBACK DisplayPercent), (Handle, Image, ImageSize, DisplayPercent)) \
    X(125, ToviFuncGetFlashWritePercentage, TOVI_GET_FLASH_WRITE_PERCENTAGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1)) \
    X(126, ToviFuncSelectFlashChip, TOVI_SELECT_FLASH_CHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1)) \
    X(127, ToviFuncAcquireFlashOwnership, TOVI_ACQUIRE_FLASH_OWNERSHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Write), (Handle, Write)) \
    X(128, ToviFuncReleaseFlashOwnership, TOVI_RELEASE_FLASH_OWNERSHIP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(129, ToviFuncVerifyFlash, TOVI_VERIFY_FLASH, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, UINT8* p2, UINT32 p3, UINT32* p4, TOVI_WRITE_FLASH_CALLBACK p5), (Handle, p1, p2, p3, p4, p5)) \
    X(130, ToviFuncGetFlashVerifyStartOffset, TOVI_GET_FLASH_VERIFY_START_OFFSET, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* ImageStart), (Handle, ImageStart)) \
    X(131, ToviFuncHasInterruptOccurred, TOVI_HAS_INTERRUPT_OCCURRED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(132, ToviFuncInitializeInterrupts, TOVI_INITIALIZE_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(133, ToviFuncUninitializeInterrupts, TOVI_UNINITIALIZE_INTERRUPTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(134, ToviFuncGetAdapterStatistics, TOVI_GET_ADAPTER_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer, UINT32 BufferSizeInBytes), (Handle, StatisticsBuffer, BufferSizeInBytes)) \
    X(135, ToviFuncClearAdapterStatistics, TOVI_CLEAR_ADAPTER_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(136, ToviFuncUpdateTxRxStatistics, TOVI_UPDATE_TXRX_STATISTICS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats), (Handle, TxStats, RxStats)) \
    X(137, ToviFuncGetHwStatFailures, TOVI_GET_HW_STAT_FAILURES, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(138, ToviFuncIsDeviceDriverLoaded, TOVI_IS_DEVICE_DRIVER_LOADED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(139, ToviFuncUnloadDeviceDriver, TOVI_UNLOAD_DEVICE_DRIVER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(140, ToviFuncReloadDeviceDriver, TOVI_RELOAD_DEVICE_DRIVER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(141, ToviFuncGetLanPort, TOVI_GET_LAN_PORT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(142, ToviFuncGetMediaType, TOVI_GET_MEDIA_TYPE, TOVI_MEDIA_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(143, ToviFuncGetSupportedPhysicalLayerType, TOVI_GET_SUPPORTED_PHYSICAL_LAYER_TYPE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PHYSICAL_LAYER_TYPE* Type), (Handle, Type)) \
    X(144, ToviFuncGetSfpType, TOVI_GET_SFP_TYPE, TOVI_SFP_TYPE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(145, ToviFuncGetRxControlStructure, TOVI_GET_RX_CONTROL_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* RxControl), (Handle, RxControl)) \
    X(146, ToviFuncGetRxControlStructureForQueue, TOVI_GET_RX_CONTROL_STRUCTURE_FOR_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl), (Handle, QueueNumber, RxControl)) \
    X(147, ToviFuncGetTxControlStructure, TOVI_GET_TX_CONTROL_STRUCTURE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, void* TxControl), (Handle, TxControl)) \
    X(148, ToviFuncGetTxControlStructureForQueue, TOVI_GET_TX_CONTROL_STRUCTURE_FOR_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl), (Handle, QueueNumber, TxControl)) \
    X(149, ToviFuncGetCurrentTxHwBuffer, TOVI_GET_CURRENT_TX_HW_BUFFER, void*, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue)) \
    X(150, ToviFuncGetCurrentRxHwBuffer, TOVI_GET_CURRENT_RX_HW_BUFFER, void*, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue)) \
    X(151, ToviFuncGiveCurrentRxResourceBackToHw, TOVI_GIVE_CURRENT_RX_RESOURCE_BACK_TO_HW, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue), (Handle, Queue)) \
    X(152, ToviFuncSetCurrentTxQueue, TOVI_SET_CURRENT_TX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber), (Handle, QueueNumber)) \
    X(153, ToviFuncSetCurrentRxQueue, TOVI_SET_CURRENT_RX_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber), (Handle, QueueNumber)) \
    X(154, ToviFuncEnableTxRoundRobinQueue, TOVI_ENABLE_TX_ROUNDROBIN_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(155, ToviFuncGetCurrentTxQueue, TOVI_GET_CURRENT_TX_QUEUE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(156, ToviFuncGetCurrentRxQueue, TOVI_GET_CURRENT_RX_QUEUE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(157, ToviFuncGetTxQueueCount, TOVI_GET_TX_QUEUE_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(158, ToviFuncGetRxQueueCount, TOVI_GET_RX_QUEUE_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(159, ToviFuncGetFilterCount, TOVI_GET_FILTER_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type), (Handle, Type)) \
    X(160, ToviFuncIsQueueEnabled, TOVI_IS_QUEUE_ENABLED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit), (Handle, QueueNumber, Transmit)) \
    X(161, ToviFuncGetTxResourceAllocation, TOVI_GET_TX_RESOURCE_ALLOCATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count)) \
    X(162, ToviFuncGetRxResourceAllocation, TOVI_GET_RX_RESOURCE_ALLOCATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count)) \
    X(163, ToviFuncBlinkAdapterLed, TOVI_BLINK_ADAPTER_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval), (Handle, TimeInterval, BlinkInterval)) \
    X(164, ToviFuncBlinkAdapterLeds, TOVI_BLINK_ADAPTER_LED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval), (Handle, TimeInterval, BlinkInterval)) \
    X(165, ToviFuncLoadPackets, TOVI_LOAD_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount), (Handle, Queue, Data, BufferSize, PacketSize, PacketCount)) \
    X(166, ToviFuncLoadBlastPacket, TOVI_LOAD_CUSTOM_BLAST, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* TxPacket, UINT32 CurrentPktSize), (Handle, TxPacket, CurrentPktSize)) \
    X(167, ToviFuncTransmitPackets, TOVI_TRANSMIT_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount), (Handle, Queue, Data, BufferSize, PacketSize, PacketCount)) \
    X(168, ToviFuncBlastTransmitPackets, TOVI_BLAST_TRANSMIT_PACKETS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* PacketCount), (Handle, Queue, PacketCount)) \
    X(169, ToviFuncSetRarEntry, TOVI_SET_RAR_ENTRY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry), (Handle, MacAddress, RarEntry)) \
    X(170, ToviFuncGetRarEntry, TOVI_GET_RAR_ENTRY, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind, BOOLEAN* Av), (Handle, RarEntryOffset, MacAddress, Vind, Av)) \
    X(171, ToviFuncLoadMicroCode, TOVI_LOAD_MICRO_CODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1), (Handle, p1)) \
    X(172, ToviFuncReadMicroCodeInstruction, TOVI_READ_MICRO_CODE_INSTRUCTION, TOVI_STATUS, (UINT32 p1, TOVI_ADAPTER_HANDLE p2, UINT64* p3), (p1, p2, p3)) \
    X(173, ToviFuncGetMicroCodeDiagnosticResults, TOVI_GET_MICROCODE_DIAGNOSTIC_RESULTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* p1), (Handle, p1)) \
    X(174, ToviFuncInitializeAdapterFunctions, TOVI_INITIALIZE_ADAPTER_FUNCTIONS, void, (TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 Mode), (Adapter, Mode)) \
    X(175, ToviFuncSetPhyDevice, TOVI_SET_PHY_DEVICE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyId), (Handle, PhyId)) \
    X(176, ToviFuncSetPhyAddress, TOVI_SET_PHY_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 PhyAddress), (Handle, PhyAddress)) \
    X(177, ToviFuncGetConfigurationByteMap, TOVI_GET_CONFIGURATION_BYTE_MAP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* ConfigByteMapBuffer, UINT32* BufferSizeInBytes), (Handle, ConfigByteMapBuffer, BufferSizeInBytes)) \
    X(178, ToviFuncSetConfigurationByteMap, TOVI_SET_CONFIGURATION_BYTE_MAP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* ConfigByteMapBuffer, UINT32* BufferSizeInBytes), (Handle, ConfigByteMapBuffer, BufferSizeInBytes)) \
    X(179, ToviFuncGetFifoSize, TOVI_GET_FIFO_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(180, ToviFuncCalculateMaxPacketSize, TOVI_CALCULATE_MAX_PACKET_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(181, ToviFuncReadFifo32, TOVI_READ_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value), (Handle, DwordOffset, Value)) \
    X(182, ToviFuncWriteFifo32, TOVI_WRITE_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data), (Handle, DwordOffset, Data)) \
    X(183, ToviFuncReadSelectedFifo32, TOVI_READ_SELECTED_FIFO_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE FifoType, UINT32* Value), (Handle, DwordOffset, FifoType, Value)) \
    X(184, ToviFuncGetFifoRange, TOVI_GET_FIFO_RANGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword, UINT32* EndDword), (Handle, FifoType, StartDword, EndDword)) \
    X(185, ToviFuncGetMsiXCapabilities, TOVI_GET_MSI_X_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1, TOVI_PHYSICAL_ADDRESS* p2, UINT32* p3, UINT32* p4, BOOLEAN* p5), (Handle, p1, p2, p3, p4, p5)) \
    X(186, ToviFuncGetMsiCapabilities, TOVI_GET_MSI_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1, BOOLEAN* p2), (Handle, p1, p2)) \
    X(187, ToviFuncGetUltData, TOVI_GET_ULT_DATA, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* UltBuffer), (Handle, UltBuffer)) \
    X(188, ToviFuncInitializeOffloadCapabilities, TOVI_INITIALIZE_OFFLOAD_CAPABILITIES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(189, ToviFuncSetOffloadMode, TOVI_SET_OFFLOAD_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode), (Handle, EnableOffloadMode)) \
    X(190, ToviFuncIsVlanIdEnabled, TOVI_IS_VLAN_ID_ENABLED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId), (Handle, VlanId)) \
    X(191, ToviFuncSetupVlanFiltering, TOVI_SETUP_VLAN_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(192, ToviFuncSetHwMacAddressPacketClassification, TOVI_SET_HW_MAC_ADDRESS_PACKET_CLASSIFICATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(193, ToviFuncSetHwDceArbiterConfiguration, TOVI_SET_HW_DCE_ARBITER_CONFIGURATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32* NumberOfUserPriorities), (Handle, Enable, NumberOfUserPriorities)) \
    X(194, ToviFuncGetAdapterMsiXInterruptMask, TOVI_GET_ADAPTER_INTERRUPT_MASK, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(195, ToviFuncGetNumberOfRarEntries, TOVI_GET_NUMBER_OF_RAR_ENTRIES, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(196, ToviFuncIsWirelokCapable, TOVI_IS_WIRELOK_CAPABLE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(197, ToviFuncGetIpSecMaxSaCount, TOVI_GET_IPSEC_MAX_SA_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(198, ToviFuncIsRscCapable, TOVI_IS_RSC_CAPABLE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(199, ToviFuncGetUsedSaCount, TOVI_GET_USED_SA_COUNT, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(200, ToviFuncEnableVirtualDevices, TOVI_ENABLE_VIRTUAL_DEVICES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices, BOOLEAN Enable), (Handle, NumberOfVirtualDevices, Enable)) \
    X(201, ToviFuncScanForEnabledVirtualDevices, TOVI_SCAN_FOR_ENABLED_VIRTUAL_DEVICES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DEVICE_LOCATION* Location, UINT32* Count), (Handle, Location, Count)) \
    X(202, ToviFuncSendVirtualMail, TOVI_SEND_VIRTUAL_MAIL, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg), (Handle, Msg)) \
    X(203, ToviFuncRcvVirtualMail, TOVI_RCV_VIRTUAL_MAIL, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg), (Handle, Msg)) \
    X(204, ToviFuncGetAdapterFamily, TOVI_GET_ADAPTER_FAMILY, TOVI_DEVICE_FAMILY, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(205, ToviFuncSetStoreBadPacket, TOVI_SET_STORE_BAD_PACKET, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(206, ToviFuncGetVfDeviceCount, TOVI_GET_VF_DEVICE_COUNT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Count), (Handle, Count)) \
    X(207, ToviFuncSetLineLoopback, TOVI_SET_LINE_LOOPBACK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(208, ToviFuncEnableEth2FilterRx, TOVI_ENABLE_ETH2_FILTER_RX, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber, UINT16 Ethertype, BOOLEAN Enable), (Handle, RxQueue, FilterNumber, Ethertype, Enable)) \
    X(209, ToviFuncUpdatePacketContextInfo, TOVI_UPDATE_PACKET_CONTEXT_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo), (Handle, PacketContextInfo)) \
    X(210, ToviFuncGetDescriptorCacheSize, TOVI_GET_DESCRIPTOR_CACHE_SIZE, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(211, ToviFuncGetDescriptorCacheRange, TOVI_GET_DESCRIPTOR_CACHE_RANGE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_CACHE_TYPE DescriptorCacheType, UINT32* StartDword, UINT32* EndDword), (Handle, DescriptorCacheType, StartDword, EndDword)) \
    X(212, ToviFuncReadDescriptorCache32, TOVI_READ_DESCRIPTOR_CACHE_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value), (Handle, Index, Value)) \
    X(213, ToviFuncGetTransmitDescriptorCountOnQueue, TOVI_GET_TRANSMIT_DESCRIPTOR_COUNT_ON_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount), (Handle, Queue, ResourceCount)) \
    X(214, ToviFuncGetNoOfKqselPoolsSupported, TOVI_GET_NO_OF_KQSEL_POOLS_SUPPORTED, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool), (Handle, Pools, QueuesPerPool, ContiguousQueuesInPool)) \
    X(215, ToviFuncCheckValidTimeStamp, TOVI_CHECK_VALID_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(216, ToviFuncSetPromiscuousMode, TOVI_SET_PROMISCUOUS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode), (Handle, Mode)) \
    X(217, ToviFuncSetMacAddress, TOVI_SET_MAC_ADDRESS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address), (Handle, Index, Address)) \
    X(218, ToviFuncStartInterruptThrottleTimer, TOVI_START_INTERRUPT_THROTTLE_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Vector, UINT32 TimerValue), (Handle, Vector, TimerValue)) \
    X(219, ToviFuncGetNumOfSupportedVfs, TOVI_GET_NUM_OF_SUPPORTED_VFS, UINT32, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(220, ToviFuncGetRssHwSpecs, TOVI_GET_RSS_HW_SPECS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries), (Handle, QueueCount, RdTableEntries)) \
    X(221, ToviFuncConfigureRssForTest, TOVI_CONFIGURE_RSS_FOR_TEST, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(222, ToviFuncGetQueueFromRDTable, TOVI_GET_QUEUE_FROM_RDTABLE, UINT32, (TOVI_ADAPTER_HANDLE Handle, UINT32 Index), (Handle, Index)) \
    X(223, ToviFuncCheckMacAdrForQueue, TOVI_CHECK_MACADR_FOR_QUEUE, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue), (Handle, MacAdr, Queue)) \
    X(224, ToviFuncGetLinkMode, TOVI_GET_LINK_MODE, TOVI_LINK_MODE, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(225, ToviFuncSetLinkMode, TOVI_SET_LINK_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE ToviLinkMode), (Handle, ToviLinkMode)) \
    X(226, ToviFuncGetSupportedLinkModes, TOVI_GET_SUPPORTED_LINK_MODES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_MODE* ToviSupportedLinkModes, UINT32* LinkModeCount), (Handle, ToviSupportedLinkModes, LinkModeCount)) \
    X(227, ToviFuncEnableRxFcoeFiltering, TOVI_ENABLE_RX_FCOE_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(228, ToviFuncSetLegacyRxFcoeFiltering, TOVI_SET_LEGACY_RX_FCOE_FILTERING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy), (Handle, SetLegacy)) \
    X(229, ToviFuncReadMacAddressFromEeprom, TOVI_READ_MAC_ADDRESS_FROM_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType, UINT8* MacAddress), (Handle, AddressType, MacAddress)) \
    X(230, ToviFuncWriteMacAddressToEeprom, TOVI_WRITE_MAC_ADDRESS_TO_EEPROM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_ADDRESS_TYPE AddressType, UINT8* MacAddress), (Handle, AddressType, MacAddress)) \
    X(231, ToviFuncWriteIndexedMacRegister32, TOVI_WRITE_INDEXED_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Data), (Handle, RegisterOffset, Data)) \
    X(232, ToviFuncReadIndexedMacRegister32, TOVI_READ_INDEXED_MAC_REGISTER_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value), (Handle, RegisterOffset, Value)) \
    X(233, ToviFuncGetEepromVersion, TOVI_GET_EEPROM_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Version), (Handle, Version)) \
    X(234, ToviFuncGetOtpVersion, TOVI_GET_OTP_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Version), (Handle, Version)) \
    X(235, ToviFuncIsEepromWordPointer, TOVI_IS_EEPROM_WORD_POINTER, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle, UINT32 WordIndex), (Handle, WordIndex)) \
    X(236, ToviFuncTimesyncGetSystemTime, TOVI_GET_TIMESYNC_SYSTEM_TIME, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* SystemTime), (Handle, SystemTime)) \
    X(237, ToviFuncTimesyncGetTxPacketTimestamp, TOVI_GET_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp), (Handle, Timestamp)) \
    X(238, ToviFuncTimesyncGetRxPacketTimestamp, TOVI_GET_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp), (Handle, Timestamp)) \
    X(239, ToviFuncTimesyncClearTxPacketTimestamp, TOVI_CLEAR_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(240, ToviFuncTimesyncClearRxPacketTimestamp, TOVI_CLEAR_TIMESYNC_PACKET_TIMESTAMP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(241, ToviFuncTimesyncGetRxSequenceId, TOVI_GET_TIMESYNC_RX_SEQUENCE_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT16* SequenceId), (Handle, SequenceId)) \
    X(242, ToviFuncTimesyncAdjustForClockRateError, TOVI_TIMESYNC_ADJUST_CLOCK_RATE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment), (Handle, TimeLapsed, Adjustment)) \
    X(243, ToviFuncTimesyncUpdateTargetTimeClock, TOVI_TIMESYNC_UPDATE_TARGET_TIME_CLOCK, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(244, ToviFuncTimesyncSetupSystemTimer, TOVI_TIMESYNC_SETUP_SYSTEM_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution), (Handle, Resolution)) \
    X(245, ToviFuncTimesyncWriteTimeAdjustment, TOVI_TIMESYNC_WRITE_TIME_ADJUSTMENT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment), (Handle, TimeAdjustment)) \
    X(246, ToviFuncSetWakeUpFilters, TOVI_SET_WAKEUP_FILTERS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters), (Handle, Filters)) \
    X(247, ToviFuncClearWakeUpStatus, TOVI_CLEAR_WAKEUP_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(248, ToviFuncGetWakeUpStatus, TOVI_GET_WAKEUP_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus), (Handle, WakeUpStatus)) \
    X(249, ToviFuncGetCtsSiaHeaderInfo, TOVI_GET_CTS_SIA_HEADER_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload, UINT32* LowRegValue, UINT32* HighRegValue, UINT32* SkipOffset, UINT32* GreOffset, UINT32* NibbleOffset), (Handle, Offload, LowRegValue, HighRegValue, SkipOffset, GreOffset, NibbleOffset)) \
    X(250, ToviFuncEnableDoubleVlanTag, TOVI_ENABLE_DOUBLE_VLAN_TAG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(251, ToviFuncUpdateSiaHeaderInfo, TOVI_UPDATE_SIA_HEADER_INFO, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 LowRegVal, UINT32 HighRegVal), (Handle, LowRegVal, HighRegVal)) \
    X(252, ToviFuncIsPciCsrSupported, TOVI_IS_PCI_CSR_SUPPORTED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(253, ToviFuncSetEeeParameter, TOVI_SET_EEE_PARAMETER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32 Data), (Handle, ParamId, Data)) \
    X(254, ToviFuncGetEeeParameter, TOVI_GET_EEE_PARAMETER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32* DataPtr), (Handle, ParamId, DataPtr)) \
    X(255, ToviFuncGetEeeStatus, TOVI_GET_EEE_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus), (Handle, EeeStatus)) \
    X(256, ToviFuncSetEeeParametersDefaults, TOVI_SET_EEE_PARAMETERS_DEFAULTS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(257, ToviFuncSetEeeSupport, TOVI_SET_EEE_SUPPORT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled), (Handle, EeeSupportEnabled)) \
    X(258, ToviFuncConfigureK1, TOVI_CONFIGURE_K1, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(259, _ToviFuncConfigureEcc, TOVI_CONFIGURE_ECC, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc), (Handle, EnableEcc)) \
    X(260, ToviFuncConfigureJumboFrames, TOVI_CONFIGURE_JUMBOFRAMES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable), (Handle, Enable)) \
    X(261, ToviFuncCheckOverheating, TOVI_CHECK_OVERHEATING, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated), (Handle, AdapterOverheated)) \
    X(262, ToviFuncGetOverheatingMitigation, TOVI_GET_OVEHEATING_MITIGATION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_OVH_MITIGATION_TYPES* OverheatingMitigationType), (Handle, OverheatingMitigationType)) \
    X(263, ToviFuncLoadFirmware, TOVI_LOAD_FIRMWARE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize), (Handle, Buffer, BufferSize)) \
    X(264, ToviFuncGetFirmwareVersion, TOVI_GET_FIRMWARE_VERSION, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, CHAR* Buffer), (Handle, Buffer)) \
    X(265, ToviFuncGetFirmwareStatus, TOVI_GET_FIRMWARE_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_FIRMWARE_STATUS* FirmwareStatus), (Handle, FirmwareStatus)) \
    X(266, ToviFuncCheckIfPhyResetIsBlocked, TOVI_CHECK_IF_PHY_RESET_IS_BLOCKED, BOOLEAN, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(267, ToviFuncInitializeOtp, TOVI_INITIALIZE_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(268, ToviFuncIsOtpAvailable, TOVI_IS_OTP_AVAILABLE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* OtpAvailable), (Handle, OtpAvailable)) \
    X(269, ToviFuncGetOtpSize, TOVI_GET_OTP_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1)) \
    X(270, ToviFuncReadOtp, TOVI_READ_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32* p2, BOOLEAN* p3, UINT32* p4), (Handle, p1, p2, p3, p4)) \
    X(271, ToviFuncWriteOtp, TOVI_WRITE_OTP, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* p1, UINT32* p2, BOOLEAN* p3, UINT32* p4), (Handle, p1, p2, p3, p4)) \
    X(272, ToviFuncWriteOtpToShadowRam, TOVI_WRITE_OTP_TO_SHADOW_RAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT8* DataBuffer, UINT32 NoOfBytesInBuffer), (Handle, DataBuffer, NoOfBytesInBuffer)) \
    X(273, ToviFuncReadOtp32, TOVI_READ_OTP_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Buffer), (Handle, ByteOffset, Buffer)) \
    X(274, ToviFuncWriteOtp32, TOVI_WRITE_OTP_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Buffer), (Handle, ByteOffset, Buffer)) \
    X(275, ToviFuncGetOtpLockBit, TOVI_GET_OTP_LOCK_BIT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* LockBit), (Handle, ByteOffset, LockBit)) \
    X(276, ToviFuncSetOtpLockBit, TOVI_SET_OTP_LOCK_BIT, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN LockBit), (Handle, ByteOffset, LockBit)) \
    X(277, ToviFuncGetOtpProtectionStatus, TOVI_GET_OTP_PROTECTION_STATUS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* ProtectingEnabled), (Handle, ProtectingEnabled)) \
    X(278, ToviFuncGetAvailableOtpSize, TOVI_GET_AVAILABLE_OTP_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1)) \
    X(279, ToviFuncReadThermalData, TOVI_READ_THERMAL_DATA, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA* ThermalData), (Handle, ThermalData)) \
    X(280, ToviFuncSetBypassMode, TOVI_SET_BYPASS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT Event, TOVI_BYPASS_MODE Mode), (Handle, Event, Mode)) \
    X(281, ToviFuncSetBypassWatchdogTimer, TOVI_SET_BYPASS_WATCHDOG_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_WD_TIMEOUT TimeoutValue), (Handle, TimeoutValue)) \
    X(282, ToviFuncEnableBypassWatchdogTimer, TOVI_ENABLE_BYPASS_WATCHDOG_TIMER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN WatchdogEnable), (Handle, WatchdogEnable)) \
    X(283, ToviFuncGetBypassMode, TOVI_GET_BYPASS_MODE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, TOVI_BYPASS_EVENT BypassEvent, TOVI_BYPASS_MODE* BypassMode), (Handle, BypassEvent, BypassMode)) \
    X(284, ToviFuncGetBypassWatchdogSettings, TOVI_GET_BYPASS_WATCHDOG_SETTINGS, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, BOOLEAN* WatchdogEnableFlag, TOVI_BYPASS_WD_TIMEOUT* WatchdogTimeout), (Handle, WatchdogEnableFlag, WatchdogTimeout)) \
    X(285, ToviFuncClearBypassLog, TOVI_CLEAR_BYPASS_LOG, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(286, ToviFuncReadAltRam32, TOVI_READ_ALTRAM_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value), (Handle, Address, Value)) \
    X(287, ToviFuncWriteAltRam32, TOVI_WRITE_ALTRAM_32, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value), (Handle, Address, Value)) \
    X(288, ToviFuncReadAltRam, TOVI_READ_ALTRAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer), (Handle, Address, BufferSize, Buffer)) \
    X(289, ToviFuncWriteAltRam, TOVI_WRITE_ALTRAM, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer), (Handle, Address, BufferSize, Buffer)) \
    X(290, ToviFuncGetAltRamSize, TOVI_GET_ALTRAM_SIZE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* Size), (Handle, Size))

#define TOVI_NDI_PRIVATE_FUNCTION_SLOTS(X) \
    X(0, _ToviFuncVfInitializeAdapter, TOVI_VF_INITIALIZE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_ADAPTER_HANDLE* p2, UINT32 p3), (Handle, p1, p2, p3)) \
    X(1, _ToviFuncVfReleaseAdapter, TOVI_VF_RELEASE_ADAPTER, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle), (Handle)) \
    X(2, _ToviFuncVfInitializeAdminQ, TOVI_VF_INITIALIZE_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1)) \
    X(3, _ToviFuncVfShutdownAdminQ, TOVI_VF_SHUTDOWN_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle)) \
    X(4, _ToviFuncVfSendAdminQCmd, TOVI_VF_SEND_ADMINQ_CMD, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT8* p3, UINT32 p4, BOOLEAN p5), (Handle, p1, p2, p3, p4, p5)) \
    X(5, _ToviFuncVfClearSendAdminQ, TOVI_VF_CLEAR_SEND_ADMINQ, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle)) \
    X(6, _ToviFuncVfReceiveAdminQCmd, TOVI_VF_RECEIVE_ADMINQ_CMD, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT8* p1, UINT32 p2, UINT8* p3, UINT32 p4, UINT32* p5), (Handle, p1, p2, p3, p4, p5)) \
    X(7, _ToviFuncVfReset, TOVI_VF_RESET, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle)) \
    X(8, _ToviFuncVfEnableQueue, TOVI_VF_ENABLE_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_QUEUE_TYPE p2), (Handle, p1, p2)) \
    X(9, _ToviFuncVfDisableQueue, TOVI_VF_DISABLE_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, TOVI_QUEUE_TYPE p2), (Handle, p1, p2)) \
    X(10, _ToviFuncVfAllocateTransmitResources, TOVI_VF_ALLOCATE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2), (Handle, p1, p2)) \
    X(11, _ToviFuncVfAllocateTransmitResourcesPerQueue, TOVI_VF_ALLOCATE_TRANSMIT_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2, UINT32 p3), (Handle, p1, p2, p3)) \
    X(12, _ToviFuncVfAllocateReceiveResources, TOVI_VF_ALLOCATE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1, void* p2), (Handle, p1, p2)) \
    X(13, _ToviFuncVfAllocateReceiveResourcesPerQueue, TOVI_VF_ALLOCATE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1, void* p2, UINT32 p3), (Handle, p1, p2, p3)) \
    X(14, _ToviFuncVfFreeTransmitResources, TOVI_VF_FREE_TRANSMIT_RESOURCES, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle)) \
    X(15, _ToviFuncVfFreeTransmitResourcesPerQueue, TOVI_VF_FREE_TRANSMIT_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1)) \
    X(16, _ToviFuncVfFreeReceiveResources, TOVI_VF_FREE_RECEIVE_RESOURCES, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle), (Handle)) \
    X(17, _ToviFuncVfFreeReceiveResourcesPerQueue, TOVI_VF_FREE_RECEIVE_RESOURCES_PER_QUEUE, TOVI_STATUS, (TOVI_VF_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1)) \
    X(18, _ToviFuncReadETrackId, TOVI_READ_ETRACK_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32* p1), (Handle, p1)) \
    X(19, _ToviFuncWriteETrackId, TOVI_WRITE_ETRACK_ID, TOVI_STATUS, (TOVI_ADAPTER_HANDLE Handle, UINT32 p1), (Handle, p1))
// clang-format on

#define TOVI_NDI_DECLARE_SLOT_TYPE(slot, member, type, result, parameters, arguments) typedef result(*type) parameters;
TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_TYPE)
TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_TYPE)
#undef TOVI_NDI_DECLARE_SLOT_TYPE

#define TOVI_NDI_DECLARE_SLOT_MEMBER(slot, member, type, result, parameters, arguments) type member;
// Null slots: the module does not implement the operation.
typedef struct _TOVI_NDI_FUNCTION_TABLE {
    TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_MEMBER)
} TOVI_NDI_FUNCTION_TABLE;

typedef struct _TOVI_NDI_PRIVATE_FUNCTION_TABLE {
    TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_DECLARE_SLOT_MEMBER)
} TOVI_NDI_PRIVATE_FUNCTION_TABLE;
#undef TOVI_NDI_DECLARE_SLOT_MEMBER

inline constexpr UINT32 TOVI_NDI_FUNCTION_SLOT_COUNT = 291;
inline constexpr UINT32 TOVI_NDI_PRIVATE_FUNCTION_SLOT_COUNT = 20;

// Each member sits at its slot number: the list is in slot order, and
// every slot is one pointer.
#define TOVI_NDI_CHECK_SLOT_OFFSET(slot, member, type, result, parameters, arguments) \
    static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, member) == (slot) * sizeof(void*));
TOVI_NDI_FUNCTION_SLOTS(TOVI_NDI_CHECK_SLOT_OFFSET)
#undef TOVI_NDI_CHECK_SLOT_OFFSET
#define TOVI_NDI_CHECK_SLOT_OFFSET(slot, member, type, result, parameters, arguments) \
    static_assert(offsetof(_TOVI_NDI_PRIVATE_FUNCTION_TABLE, member) == (slot) * sizeof(void*));
TOVI_NDI_PRIVATE_FUNCTION_SLOTS(TOVI_NDI_CHECK_SLOT_OFFSET)
#undef TOVI_NDI_CHECK_SLOT_OFFSET

static_assert(sizeof(_TOVI_NDI_FUNCTION_TABLE) == TOVI_NDI_FUNCTION_SLOT_COUNT * sizeof(void*));
static_assert(sizeof(_TOVI_NDI_PRIVATE_FUNCTION_TABLE) == TOVI_NDI_PRIVATE_FUNCTION_SLOT_COUNT * sizeof(void*));
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncInitializeAdapter) == 0);
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncReadMacRegister32) == 14 * sizeof(void*));
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncCalculateMaxPacketSize) == 180 * sizeof(void*));
static_assert(offsetof(_TOVI_NDI_FUNCTION_TABLE, ToviFuncGetAltRamSize) == 290 * sizeof(void*));
