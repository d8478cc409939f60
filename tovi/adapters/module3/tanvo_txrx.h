// Module 3's ring, transmit, receive and data-path filter operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"
#include "tovi/src/devicegen_i_pool.h"

// ---- queue control records ------------------------------------------------------------------------------------
// One per queue, in the interface record's arrays. Callers outside the module get byte copies, so the field order
// and the 72 bytes are fixed.
typedef struct _TANVO_TX_CONTROL_STRUCT {
    // The ring's address as a TOVI_PHYSICAL_ADDRESS, next to the pointer that code uses for the
    // same descriptors. A byte copy of the record carries both unchanged, so the copy still points
    // at the live ring and does nothing to keep it allocated.
    TOVI_PHYSICAL_ADDRESS TxDescPhysical;
    TOVI_GENERIC_DESCRIPTOR* TxDescVirtual;  // null: the queue has no ring
    UINT32 TxDescCount;                      // a multiple of 8
    UINT32 TxOldestUsedDesc;
    UINT32 TxNextAvailDesc;
    // Equal ring indexes fit a full ring as well as an empty one, so the number of available
    // descriptors has a field of its own.
    UINT32 TxNumDescAvail;
    UINT32 HeadOffset;
    UINT32 TailOffset;
    TOVI_PHYSICAL_ADDRESS TxHeadPhysical;
    UINT32* TxHeadVirtual;  // the head write-back word, 16-byte aligned
    // With 8-byte addresses and a 4-byte type, this field sits at offset 56. The four bytes after
    // it are padding that aligns BufferIndex at 64, and 64 + 8 gives the 72.
    TOVI_DESCRIPTOR_TYPE DescriptorType;
    // Indexed by descriptor, not by pool buffer, so its length follows TxDescCount: a ring of 8
    // descriptors needs 8 entries, including those that hold only the marker.
    UINT32* BufferIndex;  // per descriptor: its pool buffer, or TOVI_NO_TRANSMIT_BUFFER
} TANVO_TX_CONTROL_STRUCT;

typedef struct _TANVO_RX_CONTROL_STRUCT {
    TOVI_PHYSICAL_ADDRESS RxDescPhysical;
    TOVI_GENERIC_DESCRIPTOR* RxDescVirtual;  // null: the queue has no ring
    // Runs parallel to the ring: entry 5 here belongs to RxDescVirtual[5]. Being separate storage,
    // it keeps the handed-back image even when the ring's own entry changes afterwards.
    TOVI_GENERIC_DESCRIPTOR* RxDescStored;   // per descriptor: its image when last handed back
    UINT32 RxDescCount;                      // a multiple of 8
    UINT32 RxDescTailIndex;
    UINT32 RxDescDoneCount;
    // This array and RxBuffersVirtual are parallel, so an entry moved in one needs the same move
    // in the other.
    TOVI_PHYSICAL_ADDRESS* RxBuffersPhysical;
    UINT8** RxBuffersVirtual;
    UINT32 RxNumBuffers;
    UINT32 HeadOffset;
    UINT32 TailOffset;
    // Ends the record at offset 68 + 4. The padding here lies earlier, after RxDescDoneCount at
    // offset 36, to align RxBuffersPhysical at 40. The two records therefore share a size but not
    // a layout, and a copy of one cannot be read as the other.
    TOVI_DESCRIPTOR_TYPE DescriptorType;
} TANVO_RX_CONTROL_STRUCT;

// These catch a change of size, not of order: two swapped UINT32 fields still give 72 bytes and
// compile, yet a caller holding byte copies would read the wrong values.
static_assert(sizeof(_TANVO_TX_CONTROL_STRUCT) == 72);
static_assert(sizeof(_TANVO_RX_CONTROL_STRUCT) == 72);

// No queue number is passed here, unlike in _ToviTanvoFreeReceiveResourcesPerQueue, so the choice
// of queue has to come from the adapter's own state.
TOVI_STATUS _ToviTanvoAllocateReceiveResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS _ToviTanvoAllocateTransmitResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS _ToviTanvoFreeReceiveResources(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoFreeTransmitResources(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
TOVI_STATUS _ToviTanvoSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
// The five set-up calls from here on take the adapter record itself instead of a handle. The test
// fixture reaches the same record by casting its handle to TOVI_ADAPTER_STRUCTURE*.
TOVI_STATUS _ToviTanvoSetNumberOfRxPB(TOVI_ADAPTER_STRUCTURE* Adapter, TANVO_RX_FIFO_CONFIG Config);
TOVI_STATUS _ToviTanvoSetNumberOfTxPB(TOVI_ADAPTER_STRUCTURE* Adapter, TANVO_TX_FIFO_CONFIG Config);
TOVI_STATUS _ToviTanvoSetupRxDefaults(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoSetupTxDefaults(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoSetupTxRxResources(TOVI_ADAPTER_STRUCTURE* Adapter);
TOVI_STATUS _ToviTanvoAllocateTxBlastResources(TOVI_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize, UINT32* NumOfPackets);
TOVI_STATUS _ToviTanvoBlastTransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* PacketCount);
TOVI_STATUS _ToviTanvoDisableRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS _ToviTanvoFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
// Returns the number itself, so there is no status through which to report a bad handle; the
// caller needs a valid one beforehand.
UINT32 _ToviTanvoGetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetHwStatFailures(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                                 BOOLEAN* ContiguousQueuesInPool);
TOVI_STATUS _ToviTanvoGetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind,
                                  BOOLEAN* Av);
// This and seven other operations in this header have a VZ411 revision-0 counterpart with the same
// parameter types. Either version fits one function-pointer type, so a changed parameter has to
// change in both headers.
TOVI_STATUS _ToviTanvoGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount);
// RxControl is untyped and comes without a length, so the callee cannot check it: the caller
// supplies room for a whole TANVO_RX_CONTROL_STRUCT, 72 bytes. Passing a transmit record instead
// would compile.
TOVI_STATUS _ToviTanvoGetRxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* RxControl);
TOVI_STATUS _ToviTanvoGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl);
TOVI_DESCRIPTOR_TYPE _ToviTanvoGetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetRxQueueCount(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
UINT32 _ToviTanvoGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
TOVI_STATUS _ToviTanvoGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        UINT32* ResourceCount);
TOVI_STATUS _ToviTanvoGetTxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* TxControl);
TOVI_STATUS _ToviTanvoGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl);
TOVI_DESCRIPTOR_TYPE _ToviTanvoGetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetTxQueueCount(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
BOOLEAN _ToviTanvoIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
BOOLEAN _ToviTanvoIsVlanIdEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId);
TOVI_STATUS _ToviTanvoLoadBlastPacket(TOVI_ADAPTER_HANDLE Handle, UINT8* TxPacket, UINT32 CurrentPktSize);
// Shares its parameter list with _ToviTanvoTransmitPackets, so the compiler does not notice when
// one is called in place of the other.
TOVI_STATUS _ToviTanvoLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                  UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviTanvoMoveAndSetupRxResourcesToQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                     UINT32 ReleaseQueue);
// DataLength is a pointer here, so that a length can go back to the caller; the transmit calls
// take it by value.
TOVI_STATUS _ToviTanvoReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                      UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor);
TOVI_STATUS _ToviTanvoReceiveDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags);
TOVI_STATUS _ToviTanvoSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode);
TOVI_STATUS _ToviTanvoSetPromiscuousMode(TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode);
TOVI_STATUS _ToviTanvoSetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry);
TOVI_STATUS _ToviTanvoSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method,
                                                   BOOLEAN Transmit);
TOVI_STATUS _ToviTanvoSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviTanvoSetStoreBadPacket(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviTanvoSetupVlanFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// DataLength and Timeout are adjacent UINT32 parameters, so swapped arguments compile without a
// warning about their types.
TOVI_STATUS _ToviTanvoTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                           UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                           void* TxDescriptor);
TOVI_STATUS _ToviTanvoTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                       UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor);
TOVI_STATUS _ToviTanvoTransmitDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags);
TOVI_STATUS _ToviTanvoTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                    UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags);
TOVI_STATUS _ToviTanvoTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor);
TOVI_STATUS _ToviTanvoTransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                      UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviTanvoUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats);
// The VZ411 and VZ412 versions have the same signature, so choosing the one that suits the
// controller is left to the caller.
TOVI_STATUS _ToviTanvoVZ411EnableRoundRobinTxQueue(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviTanvoVZ412EnableRoundRobinTxQueue(TOVI_ADAPTER_HANDLE Handle);
