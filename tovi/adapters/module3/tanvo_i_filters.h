// Module 3's filter, queue-steering, interrupt and mailbox operations.
#pragma once

#include "tovi/adapters/module3/tanvo_i.h"

// Enable has no effect on the result: both values return TOVI_SUCCESS.
TOVI_STATUS _ToviTanvoEnableDoubleVlanTag(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The return type has no room for an error, so a bad handle and an address that does not match
// look alike: both give FALSE.
BOOLEAN _ToviTanvoCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue);
TOVI_STATUS _ToviTanvoEnableEth2FilterRx(TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                         UINT16 Ethertype, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoEnableRxFcoeFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Check the status before reading any of the five outputs; on TOVI_ERR_NOT_IMPLEMENTED they hold
// whatever they held before the call.
TOVI_STATUS _ToviTanvoGetCtsSiaHeaderInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload,
                                          UINT32* LowRegValue, UINT32* HighRegValue, UINT32* SkipOffset,
                                          UINT32* GreOffset, UINT32* NibbleOffset);
// This query and the three after it return a bare UINT32 without a status. Their answer is 0, so
// code that loops up to one of the counts runs no pass.
UINT32 _ToviTanvoGetFilterCount(TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type);
UINT32 _ToviTanvoGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviTanvoGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index);
// Neither QueueCount nor RdTableEntries is written when the call answers TOVI_ERR_NOT_IMPLEMENTED.
TOVI_STATUS _ToviTanvoGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries);
// Msg is left unfilled on TOVI_ERR_NOT_IMPLEMENTED; do not parse it then.
TOVI_STATUS _ToviTanvoRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviTanvoReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress);
TOVI_STATUS _ToviTanvoSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE Handle, TOVI_VIRTUAL_MAIL_MSG* Msg);
TOVI_STATUS _ToviTanvoSetInterrupts(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoSetLegacyRxFcoeFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy);
TOVI_STATUS _ToviTanvoSetMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
TOVI_STATUS _ToviTanvoSetupRss(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviTanvoStartInterruptThrottleTimer(TOVI_ADAPTER_HANDLE Handle, UINT32 Vector, UINT32 TimerValue);
TOVI_STATUS _ToviTanvoUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo);
TOVI_STATUS _ToviTanvoUpdateSiaHeaderInfo(TOVI_ADAPTER_HANDLE Handle, UINT32 LowRegVal, UINT32 HighRegVal);
// The VZ411 and VZ412 forms share one signature and one answer, and both leave
// NumberOfUserPriorities unwritten.
TOVI_STATUS _ToviTanvoVZ411SetHwDcbArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                        UINT32* NumberOfUserPriorities);
TOVI_STATUS _ToviTanvoVZ412SetHwDcbArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                        UINT32* NumberOfUserPriorities);
