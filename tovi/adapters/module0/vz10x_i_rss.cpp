// Receive-side scaling, five-tuple and Ethertype filters, the MAC-address check of a queue and the packet context.
#include "tovi/adapters/module0/vz10x_i_rss.h"

#include <array>
#include <cstring>
#include <tuple>

#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_helpers.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/heap_array.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// The redirection figures belong together: 32 words of 4 one-byte entries make the 128 entries,
// and the mask 0x7C turns an entry index into the byte offset of its word.
constexpr UINT32 kRxChecksumControl = 0x5000;
constexpr UINT32 kRxChecksumRss = 0x2000;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kMultipleQueuesRss = 0x00330002;
constexpr UINT32 kRedirectionTable = 0x5C00;
constexpr UINT32 kRedirectionWords = 32;
constexpr UINT32 kRedirectionEntries = 128;
constexpr UINT32 kRedirectionQueueBits = 0xF;
constexpr UINT32 kRedirectionWordBytes = 0x7C;
constexpr UINT32 kRssKey = 0x5C80;
constexpr UINT32 kRssSettleMs = 100;

constexpr UINT32 kEtherTypeFilter = 0x5CB0;
constexpr UINT32 kCmTagControl = 0x35A4;
constexpr UINT32 kCmTagEtherType = 0xB200;
constexpr UINT16 kCmTagType = 0x8886;
constexpr UINT32 kCmTagEtherTypeEnabled = 0x88860001;
constexpr UINT32 kCmTagControlEnabled = 3;
constexpr UINT32 kCmTagFilterQueue = 0xB400;
constexpr UINT32 kEtherTypeFilterQueue = 0xA400;

// The three words of filter n sit 4 * n bytes past these offsets. The Kept masks name the bits
// that survive from the old register value.
constexpr UINT32 kTupleWordA = 0x59E0;
constexpr UINT32 kTupleWordB = 0x5A80;
constexpr UINT32 kTupleWordC = 0x5AA0;
constexpr UINT32 kTupleAKept = 0xEFFFFFFF;
constexpr UINT32 kTupleAMaskBit4 = 0x10000000;
constexpr UINT32 kTupleAQueueEnable = 0x100;
constexpr UINT32 kTupleBKept = 0x0FFC0000;
constexpr UINT32 kTupleBMaskBit3 = 0x20000;
constexpr UINT32 kTupleCSet = 0x00081FFF;
constexpr UINT32 kTupleBKeptDisabled = 0x0FFE0000;
constexpr UINT32 kTupleCKeptDisabled = 0xFFF80000;
constexpr UINT8 kMaskBit3 = 1u << 3;
constexpr UINT8 kMaskBit4 = 1u << 4;
constexpr UINT8 kRowProgram = 0;
constexpr UINT8 kRowDisable = 1;

// IP protocol numbers of ProtocolType 0, 1 and 2.
constexpr std::array<UINT8, 3> kTupleProtocols = {0x06, 0x11, 0x84};

constexpr UINT32 kEthernetAddressBytes = 6;

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// Guards the modulo operations below: a count of 0 becomes 1, so there is no division by zero and
// the remainder is 0.
UINT32 AtLeastOne(UINT32 Count) {
    return Count == 0 ? 1 : Count;
}

// Programs the three words of one filter by read, modify and write, and returns the status of the
// word C write alone. Filter is not range-checked here; the caller's loop keeps it below the
// filter count.
TOVI_STATUS ProgramTupleFilter(TOVI_ADAPTER_HANDLE Handle, UINT32 Filter, const TOVI_5TUPLE_FILTER_INFO& Row) {
    const UINT32 a_offset = kTupleWordA + 4 * Filter;
    UINT32 a = _ToviReadMacReg(Handle, a_offset) & kTupleAKept;
    if (Row.ProtocolType < kTupleProtocols.size()) a |= kTupleProtocols[Row.ProtocolType];
    if ((Row.Mask & kMaskBit4) != 0) a |= kTupleAMaskBit4;
    if (Row.QueueEnable == TRUE) a |= kTupleAQueueEnable;
    a |= UINT32{Row.RxQueue} << 16;
    (void)ToviWriteMacRegister32(Handle, a_offset, a);

    const UINT32 b_offset = kTupleWordB + 4 * Filter;
    // The port goes in with its two bytes swapped: 0x1234 becomes 0x12 | 0x3400, which is 0x3412.
    const UINT32 port = static_cast<UINT32>(Row.DestPort >> 8 | (Row.DestPort & 0xFF) << 8);
    // Priority fills bits 29 to 31, so values up to 7 fit. An old word of 0xFFFFFFFF with port
    // 0x1234, priority 3 and mask bit 3 gives 0x0FFC0000 | 0x3412 | 0x60000000 | 0x20000 =
    // 0x6FFE3412.
    UINT32 b = (_ToviReadMacReg(Handle, b_offset) & kTupleBKept) | port | UINT32{Row.Priority} << 29;
    if ((Row.Mask & kMaskBit3) != 0) b |= kTupleBMaskBit3;
    (void)ToviWriteMacRegister32(Handle, b_offset, b);

    const UINT32 c_offset = kTupleWordC + 4 * Filter;
    return ToviWriteMacRegister32(Handle, c_offset, _ToviReadMacReg(Handle, c_offset) | kTupleCSet);
}

void DisableTupleFilters(TOVI_ADAPTER_HANDLE Handle, UINT32 Count) {
    for (UINT32 n = 0; n < Count; ++n) (void)_ToviVz10xDisableTupleFilter(Handle, n);
}

// Every field; padding bytes are not part of a context.
auto Fields(const TOVI_PACKET_CONTEXT_INFO& c) {
    // The tuple holds references, so the contexts must outlive the comparison. A field added to
    // the context must be added here too, or the context update will not notice a change in it.
    return std::tie(c.PacketType, c.MacLength, c.IpHeaderLength, c.IpPacketType, c.L4HeaderLength, c.L4PacketType,
                    c.SnapIndication, c.TcpChecksumOffset, c.TcpChecksumStart, c.Mss, c.PayLength, c.Ipv4ChecksumOffset,
                    c.EspTrailerLength, c.UpdatedContext, c.FcoeFrameLength);
}

}  // namespace

// ---- receive-side scaling ---------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (QueueCount == nullptr || RdTableEntries == nullptr) return TOVI_INVALID_PARAMETER;
    *QueueCount = 0;
    if (adapter->RssInfo.KqselEnabled == FALSE) {
        switch (adapter->ToviMacType) {
            case 68:
                *QueueCount = 4;
                break;
            case 69:
                *QueueCount = 2;
                break;
            default:
                *QueueCount = 8;
                break;
        }
        *RdTableEntries = kRedirectionEntries;
    }
    return TOVI_SUCCESS;
}

UINT32 _ToviVz10xGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index) {
    if (_ToviLiveAdapter(Handle) == nullptr) return 0;
    // The mask drops the byte position and wraps an index of 128 or more. Index 0x85 gives word
    // offset 4 and byte 1, the same entry as index 5.
    const UINT32 word = _ToviReadMacReg(Handle, kRedirectionTable + (Index & kRedirectionWordBytes));
    return word >> (8 * (Index & 3)) & kRedirectionQueueBits;
}

TOVI_STATUS _ToviVz10xSetupRssRedirectionTable(TOVI_ADAPTER_HANDLE Handle) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    // Both start at 0 because the status of the query is ignored: if it stores nothing, the count
    // stays 0 and AtLeastOne makes it one queue.
    UINT32 queues = 0;
    UINT32 entries = 0;
    (void)_ToviGetRssHwSpecs(Handle, &queues, &entries);
    queues = AtLeastOne(queues);
    for (UINT32 i = 0; i < kRedirectionWords; ++i) {
        UINT32 word = 0;
        // Entry 4 * i + j lands in byte j of word i, the layout _ToviVz10xGetQueueFromRDTable
        // reads back. With 2 queues, word 0 takes 0, 1, 0, 1 and becomes 0x01000100.
        for (UINT32 j = 0; j < 4; ++j) word |= ((4 * i + j) % queues & kRedirectionQueueBits) << (8 * j);
        (void)ToviWriteMacRegister32(Handle, kRedirectionTable + 4 * i, word);
    }
    return TOVI_SUCCESS;
}

// Switches scaling on in the order table, pause, queue mode, key, checksum-control bit, and off
// for a value other than TRUE. The bit comes last, once table, mode and key are written.
TOVI_STATUS _ToviVz10xSetupRss(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    if (Enable != TRUE) {
        (void)ToviWriteMacRegister32(Handle, kMultipleQueues, 0);
        ToviVz10xUpdateMacRegister(Handle, kRxChecksumControl, kRxChecksumRss, 0);
        return TOVI_SUCCESS;
    }
    (void)_ToviVz10xSetupRssRedirectionTable(Handle);
    ToviDelayMilliseconds(kRssSettleMs);
    ToviVz10xUpdateMacRegister(Handle, kMultipleQueues, 0, kMultipleQueuesRss);
    // The loop follows the size of the key array, four bytes to a register with the first byte
    // lowest: bytes 1, 2, 3, 4 would give 0x04030201.
    for (UINT32 i = 0; i < ToviRssRandomKey.size() / 4; ++i) {
        UINT32 word = 0;
        for (UINT32 j = 0; j < 4; ++j) word |= UINT32{ToviRssRandomKey[4 * i + j]} << (8 * j);
        (void)ToviWriteMacRegister32(Handle, kRssKey + 4 * i, word);
    }
    ToviVz10xUpdateMacRegister(Handle, kRxChecksumControl, 0, kRxChecksumRss);
    return TOVI_SUCCESS;
}

// ---- five-tuple filters -------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xDisableTupleFilter(TOVI_ADAPTER_HANDLE Handle, UINT32 FilterNumber) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    (void)ToviWriteMacRegister32(Handle, kTupleWordA + 4 * FilterNumber, 0);
    // Words B and C are masked, not zeroed: bits 17 to 27 of B and 19 to 31 of C keep their
    // values. A filter of all ones ends as 0, 0x0FFE0000, 0xFFF80000.
    const UINT32 b_offset = kTupleWordB + 4 * FilterNumber;
    (void)ToviWriteMacRegister32(Handle, b_offset, _ToviReadMacReg(Handle, b_offset) & kTupleBKeptDisabled);
    const UINT32 c_offset = kTupleWordC + 4 * FilterNumber;
    return ToviWriteMacRegister32(Handle, c_offset, _ToviReadMacReg(Handle, c_offset) & kTupleCKeptDisabled);
}

TOVI_STATUS _ToviVz10xSetupTupleFilters(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    const UINT32 count = ToviGetFilterCount(Handle, TOVI_HW_FILTER_TUPLE);
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY, "In function _ToviVz10xSetupTupleFilters\n");
    if (Enable == FALSE) {
        DisableTupleFilters(Handle, count);
        return TOVI_SUCCESS;
    }
    const TOVI_5TUPLE_INFO& info = adapter->FiveTupleInfo;
    if (Enable != TRUE || info.FilterInfo == nullptr) return ToviMakeCode(TOVI_ERR_INITIALIZATION_FAILED);
    // Clearing comes before the row loop; the other way round it would wipe the filters just
    // programmed. Filters whose rows the loop skips then stay disabled.
    if (info.DeleteAll == TRUE) DisableTupleFilters(Handle, count);
    for (UINT32 n = 0; n < count; ++n) {
        // The index runs to the hardware filter count, so FilterInfo must hold at least that many
        // rows.
        const TOVI_5TUPLE_FILTER_INFO& row = info.FilterInfo[n];
        // Disabling goes by the Disable field alone, while programming also needs a nonzero
        // destination port. A row of zeros therefore leaves its filter as it was.
        if (row.Disable == kRowDisable) {
            (void)_ToviVz10xDisableTupleFilter(Handle, n);
        } else if (row.Disable == kRowProgram && row.DestPort != 0) {
            (void)ProgramTupleFilter(Handle, n, row);
        }
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupTupleDefaults(TOVI_ADAPTER_HANDLE Handle) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    const UINT32 count = ToviGetFilterCount(Handle, TOVI_HW_FILTER_TUPLE);
    if (count == 0) return TOVI_SUCCESS;
    tovi_heap::Array<TOVI_5TUPLE_FILTER_INFO> rows = tovi_heap::AllocateArray<TOVI_5TUPLE_FILTER_INFO>(count);
    if (rows == nullptr) return TOVI_SUCCESS;
    // Row 0 carries Disable 1, so _ToviVz10xSetupTupleFilters disables filter 0 when it meets this
    // row, and the port, queue and priority given here reach no register.
    rows[0] = {.SourceIpaddress = 20,
               .DestIpaddress = 21,
               .SourcePort = 20,
               .DestPort = 21,
               .ProtocolType = 0,
               .RxQueue = 1,
               .Mask = 0,
               .Priority = 1,
               .QueueEnable = TRUE,
               .Disable = 1};
    TOVI_5TUPLE_INFO info{};
    info.FilterInfo = rows.get();
    info.DeleteAll = TRUE;
    (void)ToviSetTupleParams(Handle, &info, TRUE);
    return TOVI_SUCCESS;
}

// ---- Ethertype filter ---------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xEnableEth2FilterRx(TOVI_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                         UINT16 Ethertype, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    if (ToviGetMacType(Handle) != 62) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const UINT32 filters = ToviGetFilterCount(Handle, TOVI_HW_FILTER_ETHER);
    if (filters == 0) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    // Queue and filter numbers wrap instead of failing: with 4 queues, queue 5 becomes 1; with 8
    // filters, filter 9 becomes 1.
    const UINT32 queue = RxQueue % AtLeastOne(ToviGetRxQueueCount(Handle));
    const UINT32 filter_offset = kEtherTypeFilter + 4 * (FilterNumber % filters);
    UINT32 filter = 0;
    if (Enable != TRUE) {
        (void)ToviWriteMacRegister32(Handle, kCmTagEtherType, 0);
        (void)ToviWriteMacRegister32(Handle, kCmTagControl, 0);
    } else if (Ethertype == kCmTagType) {
        (void)ToviWriteMacRegister32(Handle, kCmTagEtherType, kCmTagEtherTypeEnabled);
        (void)ToviWriteMacRegister32(Handle, kCmTagControl, kCmTagControlEnabled);
        ToviMaskedDebugPrint(TOVI_DEBUG_PCIEXP, "Queue %d and filter %d for BCN\n", RxQueue, FilterNumber);
        filter = (queue + kCmTagFilterQueue) << 16 | kCmTagType;
    } else {
        // The queue is added to the base in the upper half and the Ethertype fills the lower half:
        // queue 1 with 0x0800 gives 0xA4010800. The CM tag registers are not touched on this path.
        filter = (queue + kEtherTypeFilterQueue) << 16 | Ethertype;
    }
    (void)ToviWriteMacRegister32(Handle, filter_offset, filter);
    return TOVI_SUCCESS;
}

// ---- MAC address of a queue ---------------------------------------------------------------------------------------

BOOLEAN _ToviVz10xCheckMacAdrForQueue(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue) {
    if (_ToviLiveAdapter(Handle) == nullptr || MacAdr == nullptr) return FALSE;
    UINT32 per_pool = 0;
    (void)ToviGetNoOfKqselPoolsSupported(Handle, nullptr, &per_pool, nullptr);
    // An entry may match by the queue number itself or by this remainder. With 2 queues per pool,
    // queue 5 gives 1.
    const UINT32 pool_of_queue = Queue % AtLeastOne(per_pool);
    for (UINT32 i = 0; i < ToviGetNumberOfRarEntries(Handle); ++i) {
        // Fresh values for each entry, since the status of the read is ignored: an entry for which
        // nothing is stored keeps valid at FALSE and is skipped.
        std::array<UINT8, kEthernetAddressBytes> address{};
        UINT64 pool = 0;
        BOOLEAN valid = FALSE;
        (void)ToviGetRarEntry(Handle, i, address.data(), &pool, &valid);
        if (valid != TRUE || (pool != Queue && pool != pool_of_queue)) continue;
        if (std::memcmp(address.data(), MacAdr, address.size()) == 0) return TRUE;
    }
    return FALSE;
}

// ---- packet context -------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xUpdatePacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* PacketContextInfo) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (PacketContextInfo == nullptr) return TOVI_INVALID_PARAMETER;
    // This is the stored context with the freely changing fields taken from the caller, so a
    // difference in them does not count. It must be copied before the stored context is
    // overwritten below.
    TOVI_PACKET_CONTEXT_INFO expected = adapter->PacketContextInfo;
    expected.PacketType = PacketContextInfo->PacketType;
    expected.UpdatedContext = PacketContextInfo->UpdatedContext;
    // From type 60 on, a new payload length alone does not mark the context as updated; below 60
    // it does.
    if (adapter->ToviMacType >= 60) expected.PayLength = PacketContextInfo->PayLength;
    adapter->PacketContextInfo = *PacketContextInfo;
    // The flag is raised but not lowered here: a caller's TRUE stays TRUE even when nothing else
    // differs.
    if (Fields(*PacketContextInfo) != Fields(expected)) adapter->PacketContextInfo.UpdatedContext = TRUE;
    return TOVI_SUCCESS;
}
