// The plain adapter operations' rows (device_i_api_test.cpp): resources, queues, link and statistics.

#include "tovi/src/device_i_api_test_rows.h"

namespace {

using namespace device_i_api_rows;

// The queue operations compare p1 with the count the adapter reports, so the count slots are
// filled before their rows run. The remaining rows need no such setup.
TEST_F(ApiTableTest, ResourcesAndQueues) {
    ROW(ToviFuncAllocateTransmitResources, ToviAllocateTransmitResources, S);
    // A null p2 answers kH rather than 1, and because this is a status row the text of kH is
    // checked for the refusal as well.
    ROW(ToviFuncAllocateTxBlastResources, ToviAllocateTxBlastResources, S).Refuse(kH, Null<2>());
    ROW(ToviFuncAllocateReceiveResources, ToviAllocateReceiveResources, S);
    ROW(ToviFuncFreeTransmitResources, ToviFreeTransmitResources, S);
    ROW(ToviFuncFreeReceiveResources, ToviFreeReceiveResources, S);
    ROW(ToviFuncReleaseReceiveResourcesPerQueue, ToviReleaseReceiveResourcesPerQueue, S);
    ROW(ToviFuncMoveAndSetupRxResourcesToQueue, ToviMoveAndSetupRxResourcesToQueue, S);
    ROW(ToviFuncDisableRxQueue, ToviDisableRxQueue, S);
    ROW(ToviFuncSetInterrupts, ToviSetInterrupts, S).With(Set<1>(0x101u));
    {
        // The count recorders live to the end of this block and cover all the rows in it. When
        // they go, the count slots are empty again, which the rows after the block depend on.
        SlotRecorder<&Table::ToviFuncGetTxQueueCount> tx(Live(), kTxQueues);
        SlotRecorder<&Table::ToviFuncGetRxQueueCount> rx(Live(), kRxQueues);
        // Queues count from 0: with 4 transmit queues 3 is the last valid index and 4 is refused;
        // with 3 receive queues the limits are 2 and 3.
        const UINT32 lastTx = kTxQueues - 1;
        const UINT32 lastRx = kRxQueues - 1;
        // With is needed because the default p1, 0x5A5A01A1 in 32 bits, is far above the count and
        // the good call itself would be refused.
        ROW(ToviFuncTransmitDataOnQueue, ToviTransmitDataOnQueue, S).With(Set<1>(lastTx)).Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDataOnQueueAndConfirm, ToviTransmitDataOnQueueAndConfirm, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDataAndDescOnQueueAndConfirm, ToviTransmitDataAndDescOnQueueAndConfirm, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncTransmitDescriptorOnQueue, ToviTransmitDescriptorOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        ROW(ToviFuncReceiveDataOnQueue, ToviReceiveDataOnQueue, S).With(Set<1>(lastRx)).Refuse(kH, Set<1>(kRxQueues));
        ROW(ToviFuncReceiveDataAndDescriptorOnQueue, ToviReceiveDataAndDescriptorOnQueue, S)
            .With(Set<1>(lastRx))
            .Refuse(kH, Set<1>(kRxQueues));
        ROW(ToviFuncGetTransmitResourceCountOnQueue, ToviGetTransmitResourceCountOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        // A queue out of range answers 1 here, not kH as in the other receive rows; the null
        // output pointer is tested with a valid queue so that the range check cannot hide it.
        ROW(ToviFuncGetReceiveResourceCountOnQueue, ToviGetReceiveResourceCountOnQueue, P)
            .With(Set<1>(lastRx))
            .Refuse(1, Set<1>(kRxQueues))
            .Refuse(1, Null<2>());
        ROW(ToviFuncTransmitDataAndDescriptorOnQueue, ToviTransmitDataAndDescriptorOnQueue, S)
            .With(Set<1>(lastTx))
            .Refuse(kH, Set<1>(kTxQueues));
        // Follows the same rule as the receive resource count: both the queue at the count and the
        // null p5 answer 1.
        ROW(ToviFuncTransmitPackets, ToviTransmitPackets, P)
            .With(Set<1>(lastTx))
            .Refuse(1, Set<1>(kTxQueues))
            .Refuse(1, Null<5>());
    }
    // Without a count slot there is one queue of each kind.
    ROW(ToviFuncTransmitDataOnQueue, ToviTransmitDataOnQueue, S).With(Set<1>(0u)).Refuse(kH, Set<1>(1u));
    // The fallback count is 1, so index 0 is the one valid queue and index 1 is already refused.
    ROW(ToviFuncGetReceiveResourceCountOnQueue, ToviGetReceiveResourceCountOnQueue, P)
        .With(Set<1>(0u))
        .Refuse(1, Set<1>(1u));

    ROW(ToviFuncSetRxDescriptorType, ToviSetRxDescriptorType, Z);
    ROW(ToviFuncSetTxDescriptorType, ToviSetTxDescriptorType, Z);
    ROW(ToviFuncGetRxDescriptorType, ToviGetRxDescriptorType, V(0));
    ROW(ToviFuncGetTxDescriptorType, ToviGetTxDescriptorType, V(0));
    // A bad handle answers 0 while an empty slot answers kNI. p2 is narrowed to its own type, so
    // 0x101 arrives as 0x01 if that type has 8 bits.
    ROW(ToviFuncSetResourceCalculationMethod, ToviSetResourceCalculationMethod, Z).With(Set<2>(0x101u));
    ROW(ToviFuncGetSupportedResourceMethods, ToviGetSupportedResourceMethods, V(0)).With(Set<1>(0x1FFu));
    ROW(ToviFuncGetRxControlStructure, ToviGetRxControlStructure, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetTxControlStructure, ToviGetTxControlStructure, S).Refuse(1, Null<1>());
    // Pointer or number, the expected 0 is converted to the result type; for a pointer result it
    // means null.
    ROW(ToviFuncGetCurrentTxHwBuffer, ToviGetCurrentTxHwBuffer, V(0));
    ROW(ToviFuncGetCurrentRxHwBuffer, ToviGetCurrentRxHwBuffer, V(0));
    ROW(ToviFuncGiveCurrentRxResourceBackToHw, ToviGiveCurrentRxResourceBackToHw, P);
    ROW(ToviFuncEnableTxRoundRobinQueue, ToviEnableTxRoundRobinQueue, S);
    ROW(ToviFuncGetCurrentTxQueue, ToviGetCurrentTxQueue, V(0));
    ROW(ToviFuncGetCurrentRxQueue, ToviGetCurrentRxQueue, V(0));
    // Without a count slot there is one queue.
    ROW(ToviFuncGetTxQueueCount, ToviGetTxQueueCount, V(0, 1));
    // A bad handle has 0 queues, but a listed adapter with an empty slot has 1, so code that loops
    // over the queues still visits queue 0.
    ROW(ToviFuncGetRxQueueCount, ToviGetRxQueueCount, V(0, 1));
    ROW(ToviFuncGetFilterCount, ToviGetFilterCount, V(0));
    ROW(ToviFuncIsQueueEnabled, ToviIsQueueEnabled, V(FALSE)).With(Set<2>(0x101u));
    // A null p1 answers kH in both allocation queries, unlike the control structure queries above,
    // which answer 1.
    ROW(ToviFuncGetTxResourceAllocation, ToviGetTxResourceAllocationAmount, S).Refuse(kH, Null<1>());
    ROW(ToviFuncGetRxResourceAllocation, ToviGetRxResourceAllocationAmount, S).Refuse(kH, Null<1>());
    ROW(ToviFuncBlinkAdapterLeds, ToviBlinkAdapterLeds, P);
    ROW(ToviFuncLoadBlastPacket, ToviLoadBlastPacket, P);
    ROW(ToviFuncBlastTransmitPackets, ToviBlastTransmitPackets, P);
}

// The getters here refuse a null output before the slot is called. Most answer 1, so the odd one
// out has to be kept as it is when these wrappers are changed.
TEST_F(ApiTableTest, LinkAndStatistics) {
    ROW(ToviFuncGetLinkState, ToviGetLinkState, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetLinkSettings, ToviGetLinkSettings, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetFlowControlPauseTime, ToviGetFlowControlPauseTime, S).Refuse(1, Null<1>());
    ROW(ToviFuncSetFlowControlPauseTime, ToviSetFlowControlPauseTime, S);
    // This null output answers kH, while the link queries above answer 1.
    ROW(ToviFuncGetLinkCapabilities, ToviGetLinkCapabilities, S).Refuse(kH, Null<1>());
    ROW(ToviFuncHasLinkChanged, ToviHasLinkChanged, V(FALSE));
    ROW(ToviFuncReadAdapterMacAddress, ToviReadAdapterMacAddress, S).Refuse(1, Null<1>());
    ROW(ToviFuncGetAdapterStatistics, ToviGetAdapterStatistics, S).Refuse(1, Null<1>());
    ROW(ToviFuncClearAdapterStatistics, ToviClearAdapterStatistics, S);
    // In 8 bits 0x101 becomes 0x01 and 0x100 becomes 0x00: one flag on and one off, so exchanging
    // them changes what the slot sees.
    ROW(ToviFuncUpdateTxRxStatistics, ToviUpdateTxRxStatistics, S).With(Set<1>(0x101u), Set<2>(0x100u));
    ROW(ToviFuncGetHwStatFailures, ToviGetHwStatFailures, V(0));
    ROW(ToviFuncIsDeviceDriverLoaded, ToviIsDeviceDriverLoaded, V(FALSE));
    ROW(ToviFuncUnloadDeviceDriver, ToviUnloadDeviceDriver, S);
    ROW(ToviFuncReloadDeviceDriver, ToviReloadDeviceDriver, S);
    // The live adapter sits at 0000:03:00.1.
    ROW(ToviFuncGetLanPort, ToviGetLanPort, V(0, 1));
    // The failure value is 0xFFFF, not 0, and no status text goes with it.
    ROW(ToviFuncGetMediaType, ToviGetMediaType, V(0xFFFF));
    ROW(ToviFuncGetSupportedPhysicalLayerType, ToviGetSupportedPhysicalLayerType, P);
    // Both failures answer 2, so here neither 0 nor 1 can be read as "no answer".
    ROW(ToviFuncGetSfpType, ToviGetSfpType, V(2));
    ROW(ToviFuncSetLineLoopback, ToviSetLineLoopback, S).With(Set<1>(0x1FFu));
    ROW(ToviFuncCheckValidTimeStamp, ToviCheckValidTimeStamp, Z);
}

}  // namespace
