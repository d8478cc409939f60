// The adapter API over the function table: one public operation per slot
// that checks the handle and the caller's arguments, calls the slot and
// answers "Not Implemented" (or the query's default) for an empty slot.
// The plain operations are declared from the slot list; those with steps
// of their own are declared by hand below.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/device_i_slots.h"
#include "tovi/src/tovicodes.h"

#define TOVI_API_EXPAND(...) __VA_ARGS__
#define TOVI_API_DECLARE_(slot, member, result, parameters, pattern, name, bad, empty, needs, trace) \
    TOVI_API_DECLARE_##pattern(result, name, parameters)
#define TOVI_API_DECLARE_PASS(...) TOVI_API_DECLARE_(__VA_ARGS__)
#define TOVI_API_DECLARE(slot, member, type, result, parameters, arguments, operation) \
    TOVI_API_DECLARE_PASS(slot, member, result, parameters, TOVI_API_EXPAND operation)
#define TOVI_API_DECLARE_S(result, name, parameters) result name parameters;
#define TOVI_API_DECLARE_P(result, name, parameters) result name parameters;
#define TOVI_API_DECLARE_Z(result, name, parameters) result name parameters;
#define TOVI_API_DECLARE_V(result, name, parameters) result name parameters;
#define TOVI_API_DECLARE_OWN(result, name, parameters)
#define TOVI_API_DECLARE_NONE(result, name, parameters)
TOVI_NDI_FUNCTION_SLOTS(TOVI_API_DECLARE)
#undef TOVI_API_DECLARE_S
#undef TOVI_API_DECLARE_P
#undef TOVI_API_DECLARE_Z
#undef TOVI_API_DECLARE_V
#undef TOVI_API_DECLARE_OWN
#undef TOVI_API_DECLARE_NONE
#undef TOVI_API_DECLARE
#undef TOVI_API_DECLARE_PASS
#undef TOVI_API_DECLARE_

// A status slot's answer, or "Not Implemented" (made, so its text is
// registered) for an empty slot; for operations that call a slot directly.
template <auto Member, typename... Arguments>
TOVI_STATUS _ToviCallStatusSlot(const TOVI_ADAPTER_STRUCTURE& Adapter, TOVI_ADAPTER_HANDLE Handle,
                                Arguments... arguments) {
    const auto slot = Adapter.NdiFunctions.*Member;
    return slot == nullptr ? ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED) : slot(Handle, arguments...);
}

// ---- operations with steps of their own -------------------------------------------
// Forms without a queue take the current queue and do not check it against the count.
TOVI_STATUS ToviTransmitData(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength, UINT32* TransmitFlags);
// A time-out of 0 becomes 500.
TOVI_STATUS ToviTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                              UINT32 Timeout, UINT32* TransmitFlags);
TOVI_STATUS ToviTransmitDataAndConfirm(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength, UINT32 Timeout,
                                       UINT32* TransmitFlags);
TOVI_STATUS ToviTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                     UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                     void* TxDescriptor);
TOVI_STATUS ToviTransmitDescriptor(TOVI_ADAPTER_HANDLE Handle, void* TxDescriptor);
TOVI_STATUS ToviReceiveData(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength, UINT32* ReceiveFlags);
TOVI_STATUS ToviReceiveDataAndDescriptor(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags, void* RxDescriptor);
TOVI_STATUS ToviGetTransmitResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount);
TOVI_STATUS ToviGetReceiveResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount);
TOVI_STATUS ToviTransmitDataAndDescriptor(TOVI_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags, void* TxDescriptor);

// Slot 89 with FALSE and with TRUE as its third parameter.
TOVI_STATUS ToviValidateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize);
TOVI_STATUS ToviUpdateManageabilityCrcs(TOVI_ADAPTER_HANDLE Handle, UINT16* EepromImage, UINT32 EepromImageSize);
// Slot 121 with offset 0.
TOVI_STATUS ToviUpdateFlashModule(TOVI_ADAPTER_HANDLE Handle, TOVI_FLASH_MODULES Module, UINT8* Buffer,
                                  UINT32 BufferSize);

// Queue 0 always exists: its control structure is the adapter's own, and
// making it current succeeds where the module has no queue selection.
TOVI_STATUS ToviGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl);
TOVI_STATUS ToviGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl);
TOVI_STATUS ToviSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
TOVI_STATUS ToviSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);

TOVI_STATUS ToviLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize,
                            UINT32* PacketCount);
// Slot 180's calculation stores the size in the adapter; this answers the stored size.
TOVI_STATUS ToviGetMaxPacketSize(TOVI_ADAPTER_HANDLE Handle, UINT32* MaxPacketSize);
// Every output zeroed (FALSE) when the module does not implement the query.
TOVI_STATUS ToviGetMsiXCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* p1, TOVI_PHYSICAL_ADDRESS* p2, UINT32* p3,
                                    UINT32* p4, BOOLEAN* p5);
TOVI_STATUS ToviGetMsiCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* p1, BOOLEAN* p2);
// Outputs preset to 1, 1 and TRUE, kept for a bad handle or an empty slot (answer 0).
TOVI_STATUS ToviGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                           BOOLEAN* ContiguousQueuesInPool);

// Addresses at or past ToviGetAltRamSize are refused (all of them when the size cannot be read).
TOVI_STATUS ToviReadAltRam32(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
TOVI_STATUS ToviWriteAltRam32(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);
TOVI_STATUS ToviReadAltRam(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer);
TOVI_STATUS ToviWriteAltRam(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize, UINT32* Buffer);
