// Offload state and feature parameter records of the adapter API.
#include "tovi/src/device_i_offload.h"

#include <algorithm>
#include <array>

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/heap_array.h"

namespace {

// Each offset has no factor in common with 30, so a multiple of 30 plus one of them is not
// divisible by 2, 3 or 5. Index 0 has base 30 and gives 31 and 37. Index 7 has base 240 and gives
// 269, then wraps to the first offset for 241.
constexpr std::array<UINT16, 8> kDoNotMatchPrimes = {1, 7, 11, 13, 17, 19, 23, 29};
// The stride is even and the offsets are odd, so generated values are odd even after wrapping at
// 16 bits. They are therefore never 0, and a caller filter left at zero blocks no pair.
constexpr UINT16 kDoNotMatchStride = 30;
constexpr UINT16 kDoNotMatchVlanId = 1;
constexpr UINT16 kDoNotMatchFlexBytes = 0x0800;
// Entries cycle through protocol values 0, 1 and 2 by their position in the do-not-match list.
constexpr UINT32 kDoNotMatchProtocolKinds = 3;

using OffloadSet = TOVI_OFFLOAD_CAPABILITIES TOVI_OFFLOAD_INFORMATION::*;

// The member pointer picks the supported or the enabled bits, so both queries share one handle
// check. A result of 0 can mean a bad handle or no bits set; a caller that must tell them apart
// has to check the handle itself.
TOVI_OFFLOAD_CAPABILITIES OffloadBits(TOVI_ADAPTER_HANDLE Handle, OffloadSet set) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    return adapter == nullptr ? 0 : adapter->OffloadInfo.*set;
}

// FALSE for a bad handle, whatever the bits.
BOOLEAN HoldsEveryBit(TOVI_ADAPTER_HANDLE Handle, OffloadSet set, TOVI_OFFLOAD_CAPABILITIES bits) {
    // The handle test can't be dropped: asking for 0 bits compares 0 with 0 and would give TRUE
    // for a bad handle. With 0x5 held, asking for 0x3 leaves 0x1, which differs from 0x3, so a
    // partial match is FALSE.
    return _ToviIsHandleValid(Handle) && (OffloadBits(Handle, set) & bits) == bits;
}

// Nothing without both arrays; an array copied onto itself stays as it is.
template <typename Element>
void CopyElements(const Element* from, UINT32 count, Element* to) {
    // The count is in elements, and both arrays must hold at least that many; nothing here can
    // check it.
    if (from != nullptr && to != nullptr && from != to) std::copy_n(from, count, to);
}

// This is a plain assignment, so a pointer inside the record would be handed out as an address.
// Records that carry an array go through CopyOutWithArray instead.
template <typename Record>
TOVI_STATUS CopyOut(TOVI_ADAPTER_HANDLE Handle, Record TOVI_ADAPTER_STRUCTURE::*field, Record* Info) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return TOVI_INVALID_PARAMETER;
    *Info = adapter->*field;
    return TOVI_SUCCESS;
}

// The counterpart of CopyOut, with the same limit: a pointer in the caller's record would end up
// in the adapter. Records with an array use StoreWithArray.
template <typename Record>
TOVI_STATUS CopyIn(TOVI_ADAPTER_HANDLE Handle, Record TOVI_ADAPTER_STRUCTURE::*field, const Record* Info) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return TOVI_INVALID_PARAMETER;
    adapter->*field = *Info;
    return TOVI_SUCCESS;
}

// The adapter's record over the caller's, the caller keeping its own array
// and getting the adapter's elements in it when both arrays exist.
template <typename Record, typename Element>
TOVI_STATUS CopyOutWithArray(TOVI_ADAPTER_HANDLE Handle, Record TOVI_ADAPTER_STRUCTURE::*field, Element* Record::*array,
                             UINT32 count, Record* Info) {
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return TOVI_INVALID_PARAMETER;
    const Record& own = adapter->*field;
    // Saved before the assignment below, which overwrites the caller's pointer with the adapter's.
    Element* callers = Info->*array;
    *Info = own;
    // The caller's array, when there is one, needs room for count elements, the module's full
    // number and not just those in use.
    CopyElements(static_cast<const Element*>(own.*array), count, callers);
    Info->*array = callers;
    return TOVI_SUCCESS;
}

// The caller's record into the adapter's, which keeps its own array
// (allocated first when wanted and missing; nothing is stored when that fails).
template <typename Record, typename Element>
TOVI_STATUS StoreWithArray(TOVI_ADAPTER_STRUCTURE& adapter, Record TOVI_ADAPTER_STRUCTURE::*field,
                           Element* Record::*array, UINT32 count, bool wantArray, const Record& info) {
    Record& own = adapter.*field;
    // Allocation comes before any write to the record, which is what leaves it unchanged on
    // failure. An existing array is reused without resizing, so count must not exceed the number
    // it was allocated for.
    if (own.*array == nullptr && wantArray && count > 0) {
        // The module frees the array in its release.
        tovi_heap::Array<Element> fresh = tovi_heap::AllocateArray<Element>(count);
        if (fresh == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
        own.*array = fresh.release();
    }
    // Read after the allocation step, so it is the new array, the older one, or null when none was
    // wanted or count is 0.
    Element* kept = own.*array;
    // For a moment the adapter's record holds the caller's pointer; the next line must follow, or
    // the module would later free memory the caller owns.
    own = info;
    own.*array = kept;
    return TOVI_SUCCESS;
}

// One candidate pair. The source value goes only into source fields and the destination value only
// into destination fields, and the clash tests compare them the same way.
struct DoNotMatchPair {
    UINT16 source;
    UINT16 dest;
};

// Values no caller filter uses, for the filters that must not match, into
// the record's do-not-match entries; the values wrap at 16 bits, the width
// of the ports they go into.
template <typename Record, typename Filter, typename Uses, typename Fill>
void GenerateDoNotMatchFilters(Record& own, const Filter* callers, UINT32 count, UINT16 lastIndex, Uses uses,
                               Fill fill) {
    // Counts filled entries separately from the candidates tried, so rejected pairs leave no gaps
    // in the list.
    UINT32 written = 0;
    // The last index is included, and the 32-bit counter lets the loop end even for a limit of
    // 65535. If the candidates run out first, the remaining entries keep the values the caller's
    // record gave them.
    for (UINT32 i = 0; i <= lastIndex && written < TOVI_DO_NOT_MATCH_FILTER_COUNT; ++i) {
        const auto index = static_cast<UINT16>(i);
        // The product is computed as int and then cut to 16 bits. Index 2184 gives 65550, which
        // becomes 14, so its pair is 15 and 21.
        const auto base = static_cast<UINT16>(kDoNotMatchStride * index + kDoNotMatchStride);
        const DoNotMatchPair pair{
            .source = static_cast<UINT16>(base + kDoNotMatchPrimes[index % kDoNotMatchPrimes.size()]),
            .dest = static_cast<UINT16>(base + kDoNotMatchPrimes[(index + 1) % kDoNotMatchPrimes.size()])};
        // One clash drops the whole pair: a caller source port of 31 rejects 31/37, and the first
        // entry becomes 67/71. With a count of 0 nothing clashes and every candidate is accepted.
        if (std::any_of(callers, callers + count, [&](const Filter& filter) { return uses(filter, pair); })) continue;
        // The entry already holds the caller's values from the record store, and fill overwrites
        // only the fields it names.
        fill(own.DoNotMatchFilter[written], written, pair);
        ++written;
    }
}

// The caller's filter record into the adapter's; with CopyFilters 1 also its
// filters, and the do-not-match filters generated around them.
template <typename Record, typename Uses, typename Fill>
TOVI_STATUS StoreFilters(TOVI_ADAPTER_HANDLE Handle, const Record* Info, BOOLEAN CopyFilters, TOVI_HW_FILTER_TYPE type,
                         Record TOVI_ADAPTER_STRUCTURE::*field, UINT16 lastIndex, Uses uses, Fill fill) {
    ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    const UINT32 count = ToviGetFilterCount(Handle, type);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return TOVI_INVALID_PARAMETER;
    // Only the exact value TRUE asks for filters; another nonzero value such as 2 stores the
    // record alone.
    const bool copyFilters = CopyFilters == TRUE;
    const TOVI_STATUS status = StoreWithArray(*adapter, field, &Record::FilterInfo, count, copyFilters, *Info);
    if (status != TOVI_SUCCESS || !copyFilters) return status;
    const auto* callers = Info->FilterInfo;
    // This has to come before the generator, which walks the caller's array and would otherwise
    // start from a null pointer.
    if (callers == nullptr) return TOVI_INVALID_PARAMETER;
    Record& own = adapter->*field;
    // With a count of 0 the adapter may have no array here; CopyElements then does nothing, and
    // the do-not-match filters are still generated.
    CopyElements(callers, count, own.FilterInfo);
    GenerateDoNotMatchFilters(own, callers, count, lastIndex, uses, fill);
    return TOVI_SUCCESS;
}

}  // namespace

// ---- offload bits -------------------------------------------------------------------

TOVI_OFFLOAD_CAPABILITIES ToviGetOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle) {
    return OffloadBits(Handle, &TOVI_OFFLOAD_INFORMATION::SupportedOffload);
}

BOOLEAN ToviIsOffloadCapable(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload) {
    return HoldsEveryBit(Handle, &TOVI_OFFLOAD_INFORMATION::SupportedOffload, Offload);
}

TOVI_OFFLOAD_CAPABILITIES ToviGetOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return OffloadBits(Handle, &TOVI_OFFLOAD_INFORMATION::EnabledOffload);
}

BOOLEAN ToviIsOffloadEnabled(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offload) {
    return HoldsEveryBit(Handle, &TOVI_OFFLOAD_INFORMATION::EnabledOffload, Offload);
}

TOVI_STATUS ToviSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    TOVI_OFFLOAD_INFORMATION& offload = adapter->OffloadInfo;
    // Both shortcuts answer without calling the module. They come before the support test, so
    // repeating the current mode succeeds.
    if ((EnableOffloadMode == 0 && offload.SupportedOffload == 0) || EnableOffloadMode == offload.EnabledOffload) {
        return TOVI_SUCCESS;
    }
    // With 0x30 supported, a request for 0x50 leaves 0x40 and is refused before the module or the
    // recorded mode is touched. A request for 0 passes.
    if ((EnableOffloadMode & ~offload.SupportedOffload) != 0) return TOVI_INVALID_PARAMETER;
    const auto slot = adapter->NdiFunctions.ToviFuncSetOffloadMode;
    const TOVI_STATUS status = slot == nullptr ? notImplemented : slot(Handle, EnableOffloadMode);
    // A missing slot counts as a refusal too, so bits that were on before the call are recorded as
    // off.
    offload.EnabledOffload = status == TOVI_SUCCESS ? EnableOffloadMode : 0;
    return status;
}

TOVI_STATUS ToviSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                             UINT32* NumberOfUserPriorities) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || NumberOfUserPriorities == nullptr) return TOVI_INVALID_PARAMETER;
    const auto slot = adapter->NdiFunctions.ToviFuncSetHwDceArbiterConfiguration;
    const TOVI_STATUS status = slot == nullptr ? notImplemented : slot(Handle, Enable, NumberOfUserPriorities);
    // The mode is replaced, not merged, so other offloads that were on are switched off. The
    // status returned is the arbiter's own; the result of the mode change isn't part of it.
    if (status == TOVI_SUCCESS) ToviSetOffloadMode(Handle, Enable == TRUE ? TOVI_OFFLOAD_DBC : 0);
    return status;
}

// ---- filter and association records ----------------------------------------------------

TOVI_STATUS ToviGetFDParams(TOVI_ADAPTER_HANDLE Handle, TOVI_STREAMAR_INFO* Info) {
    const UINT32 count = ToviGetFilterCount(Handle, TOVI_HW_FILTER_FLOW_DIRECTION);
    return CopyOutWithArray(Handle, &TOVI_ADAPTER_STRUCTURE::FDInfo, &TOVI_STREAMAR_INFO::FilterInfo, count, Info);
}

TOVI_STATUS ToviGet5TupleParams(TOVI_ADAPTER_HANDLE Handle, TOVI_5TUPLE_INFO* Info) {
    const UINT32 count = ToviGetFilterCount(Handle, TOVI_HW_FILTER_TUPLE);
    return CopyOutWithArray(Handle, &TOVI_ADAPTER_STRUCTURE::FiveTupleInfo, &TOVI_5TUPLE_INFO::FilterInfo, count, Info);
}

TOVI_STATUS ToviGetIpSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_INFO* Info) {
    const UINT32 count = ToviGetIpSecMaxSecurityAssociations(Handle);
    return CopyOutWithArray(Handle, &TOVI_ADAPTER_STRUCTURE::IpSecInfo, &TOVI_IPSEC_INFO::SaInfo, count, Info);
}

TOVI_STATUS ToviSetIpSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_INFO* Info) {
    ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    const UINT32 count = ToviGetIpSecMaxSecurityAssociations(Handle);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Info == nullptr) return TOVI_INVALID_PARAMETER;
    // Unlike the filter setters, this asks for the adapter's array even when the caller brings
    // none, so a later store finds it in place.
    const TOVI_STATUS status =
        StoreWithArray(*adapter, &TOVI_ADAPTER_STRUCTURE::IpSecInfo, &TOVI_IPSEC_INFO::SaInfo, count, true, *Info);
    if (status != TOVI_SUCCESS) return status;
    // A caller without an array changes only the record's other fields; the associations already
    // held stay.
    CopyElements(static_cast<const TOVI_IPSEC_SA_INFO*>(Info->SaInfo), count, adapter->IpSecInfo.SaInfo);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviSetFDParams(TOVI_ADAPTER_HANDLE Handle, TOVI_STREAMAR_INFO* Info, BOOLEAN CopyFilters) {
    return StoreFilters(
        Handle, Info, CopyFilters, TOVI_HW_FILTER_FLOW_DIRECTION, &TOVI_ADAPTER_STRUCTURE::FDInfo,
        TOVI_STREAMAR_DO_NOT_MATCH_LAST_INDEX,
        [](const TOVI_STREAMAR_FILTER_INFO& filter, DoNotMatchPair pair) {
            const TOVI_ATR_INPUT& flow = filter.FlowId;
            return flow.SourceIp[0] == pair.source || flow.DestIp[0] == pair.dest || flow.SourcePort == pair.source ||
                   flow.DestPort == pair.dest;
        },
        [](TOVI_STREAMAR_FILTER_INFO& filter, UINT32 entry, DoNotMatchPair pair) {
            TOVI_ATR_INPUT& flow = filter.FlowId;
            flow.VlanId = kDoNotMatchVlanId;
            flow.SourceIp[3] = pair.source;
            flow.DestIp[3] = pair.dest;
            flow.SourcePort = pair.source;
            flow.DestPort = pair.dest;
            flow.FlexBytes = kDoNotMatchFlexBytes;
            // Uses the entry's position and not the candidate index, so skipped pairs don't
            // disturb the 0, 1, 2 cycle.
            flow.L4Type = static_cast<UINT8>(entry % kDoNotMatchProtocolKinds);
        });
}

TOVI_STATUS ToviSetTupleParams(TOVI_ADAPTER_HANDLE Handle, TOVI_5TUPLE_INFO* Info, BOOLEAN CopyFilters) {
    // Read once and captured by value, so all entries of one store follow the same rule.
    const bool protocolKinds = ToviGetMacType(Handle) <= TOVI_5TUPLE_PROTOCOL_LAST_MAC_TYPE;
    return StoreFilters(
        Handle, Info, CopyFilters, TOVI_HW_FILTER_TUPLE, &TOVI_ADAPTER_STRUCTURE::FiveTupleInfo,
        TOVI_5TUPLE_DO_NOT_MATCH_LAST_INDEX,
        [](const TOVI_5TUPLE_FILTER_INFO& filter, DoNotMatchPair pair) {
            return filter.SourceIpaddress == pair.source || filter.DestIpaddress == pair.dest ||
                   filter.SourcePort == pair.source || filter.DestPort == pair.dest;
        },
        [protocolKinds](TOVI_5TUPLE_FILTER_INFO& filter, UINT32 entry, DoNotMatchPair pair) {
            filter.SourceIpaddress = pair.source;
            filter.DestIpaddress = pair.dest;
            filter.SourcePort = pair.source;
            filter.DestPort = pair.dest;
            // Above the MAC type limit 0 is written explicitly, replacing whatever protocol the
            // caller's entry carried.
            filter.ProtocolType = protocolKinds ? static_cast<UINT8>(entry % kDoNotMatchProtocolKinds) : 0;
        });
}

// ---- whole records -----------------------------------------------------------------------

TOVI_STATUS ToviSetRssParams(TOVI_ADAPTER_HANDLE Handle, TOVI_RSS_INFO* Info) {
    return CopyIn(Handle, &TOVI_ADAPTER_STRUCTURE::RssInfo, Info);
}

TOVI_STATUS ToviGetTsoParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TSO_INFO* Info) {
    return CopyOut(Handle, &TOVI_ADAPTER_STRUCTURE::TsoInfo, Info);
}

TOVI_STATUS ToviSetTsoParams(TOVI_ADAPTER_HANDLE Handle, TOVI_TSO_INFO* Info) {
    return CopyIn(Handle, &TOVI_ADAPTER_STRUCTURE::TsoInfo, Info);
}

TOVI_STATUS ToviGetMacSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_MACSEC_INFO* Info) {
    return CopyOut(Handle, &TOVI_ADAPTER_STRUCTURE::MacSecInfo, Info);
}

TOVI_STATUS ToviSetMacSecParams(TOVI_ADAPTER_HANDLE Handle, TOVI_MACSEC_INFO* Info) {
    return CopyIn(Handle, &TOVI_ADAPTER_STRUCTURE::MacSecInfo, Info);
}

TOVI_STATUS ToviGetUltData(TOVI_ADAPTER_HANDLE Handle, TOVI_ULT_DATA* Data) {
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    const TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || Data == nullptr) return TOVI_INVALID_PARAMETER;
    *Data = TOVI_ULT_DATA{};
    // The record is cleared before the slot is looked up, so a module without the slot still
    // leaves the caller with zeros and not old data.
    const auto slot = adapter->NdiFunctions.ToviFuncGetUltData;
    return slot == nullptr ? notImplemented : slot(Handle, Data);
}
