// Module 0's data path: descriptor rings, queues, transmit and receive, offload fields and receive filters.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// One per queue, in the interface record's arrays; their fields come with the rings.
struct _KEVRA_TX_CONTROL_STRUCT {
    UINT32 Reserved;
};
struct _KEVRA_RX_CONTROL_STRUCT {
    UINT32 Reserved;
};

TOVI_DESCRIPTOR_TYPE _ToviVz10xGetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
TOVI_DESCRIPTOR_TYPE _ToviVz10xGetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviVz10xSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS ToviVz10xAllocateReceiveResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS ToviVz10xAllocateTransmitResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS ToviVz10xFreeReceiveResources(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xFreeTransmitResources(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS _ToviVz10xResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetupRxDefaults(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS _ToviVz10xSetupTxDefaults(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS _ToviVz10xSetupTxRxResources(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS ToviVz10xGetRxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* RxControl);
TOVI_STATUS ToviVz10xGetTxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* TxControl);
TOVI_STATUS ToviVz10xSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS ToviVz10xSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xDisableRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
UINT32 _ToviVz10xGetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl);
UINT32 _ToviVz10xGetRxQueueCount(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
UINT32 _ToviVz10xGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
TOVI_STATUS _ToviVz10xGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl);
UINT32 _ToviVz10xGetTxQueueCount(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
BOOLEAN _ToviVz10xIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
TOVI_STATUS _ToviVz10xSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
TOVI_STATUS _ToviVz10xSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
TOVI_STATUS _ToviVz10xSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method,
                                                   BOOLEAN Transmit);
TOVI_STATUS ToviVz10xUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats);
void* _ToviVz10xGetCurrentRxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
void* _ToviVz10xGetCurrentTxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
UINT32 _ToviVz10xGetHwStatFailures(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount);
TOVI_STATUS _ToviVz10xGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        UINT32* ResourceCount);
TOVI_STATUS _ToviVz10xGiveCurrentRxResourceBackToHw(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS _ToviVz10xLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                  UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviVz10xReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                      UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor);
TOVI_STATUS _ToviVz10xReceiveDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags);
TOVI_STATUS _ToviVz10xTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                           UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                           void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                       UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags);
TOVI_STATUS _ToviVz10xTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                    UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags);
TOVI_STATUS _ToviVz10xTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                      UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviVz10xSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode);
TOVI_STATUS _ToviVz10xGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                                 BOOLEAN* ContiguousQueuesInPool);
TOVI_STATUS _ToviVz10xGetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind,
                                  BOOLEAN* Av);
BOOLEAN _ToviVz10xIsVlanIdEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId);
TOVI_STATUS _ToviVz10xSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                   UINT32* NumberOfUserPriorities);
TOVI_STATUS _ToviVz10xSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetPromiscuousMode(TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode);
TOVI_STATUS _ToviVz10xSetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry);
TOVI_STATUS _ToviVz10xSetStoreBadPacket(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetupVlanFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
