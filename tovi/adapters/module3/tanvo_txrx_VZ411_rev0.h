// Module 3's VZ411 revision-0 data path.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// The status and the count travel separately, so *ResourceCount has a meaning only when the status
// reports success. A caller that wants a defined value on other answers sets it before the call.
TOVI_STATUS _ToviTanvoVZ411Rev0GetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                              UINT32* ResourceCount);
TOVI_STATUS _ToviTanvoVZ411Rev0GetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                                 UINT32* ResourceCount);
TOVI_STATUS _ToviTanvoVZ411Rev0LoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                           UINT32 PacketSize, UINT32* PacketCount);
// Data and RxDescriptor are both void*, so the compiler accepts them in the wrong order. Neither
// comes with a size of its own type to check against.
TOVI_STATUS _ToviTanvoVZ411Rev0ReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                               UINT32* DataLength, UINT32* ReceiveFlags,
                                                               void* RxDescriptor);
TOVI_STATUS _ToviTanvoVZ411Rev0SetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                                UINT32 DataLength, UINT32* TransmitFlags,
                                                                void* TxDescriptor);
// The timeout comes straight after the length and has the same type; keep the order DataLength,
// Timeout, as in the version without Rev0.
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                             UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags);
TOVI_STATUS _ToviTanvoVZ411Rev0TransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                               UINT32 PacketSize, UINT32* PacketCount);
