// The offload fields of module 0's transmit descriptors, the offload results of received descriptors, and the
// offload modes of the MAC.
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_rss.h"
#include "tovi/adapters/module0/vz10x_i_security.h"
#include "tovi/adapters/module0/vz10x_i_timesync.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/devicegen_i_pool.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// These masks go to ToviMaskedDebugPrint as its first argument and select the debug classes a
// message belongs to. They have no effect on what is written to a descriptor or register.
constexpr UINT32 kTraceData = TOVI_DEBUG_DATA_PATH;
constexpr UINT32 kTraceDescriptors = TOVI_DEBUG_TRANSMIT_RING | TOVI_DEBUG_OFFLOAD | TOVI_DEBUG_DATA_PATH;
constexpr UINT32 kTraceChecksum = TOVI_DEBUG_PCIEXP;

// Tested as a group: one enabled member is enough for the transmit path to look at the packet type
// and consider filling checksum and segmentation fields.
constexpr TOVI_OFFLOAD_CAPABILITIES kTxChecksumsAndTso =
    TOVI_OFFLOAD_IPV4_TX_CHECKSUM | TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO | TOVI_OFFLOAD_SCTP_TX_CHECKSUM;
constexpr TOVI_OFFLOAD_CAPABILITIES kTxChecksums =
    TOVI_OFFLOAD_IPV4_TX_CHECKSUM | TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_UDP_TX_CHECKSUM;
constexpr TOVI_OFFLOAD_CAPABILITIES kTcpUdpRx = TOVI_OFFLOAD_TCP_RX_CHECKSUM | TOVI_OFFLOAD_UDP_RX_CHECKSUM;
constexpr TOVI_OFFLOAD_CAPABILITIES kTupleFilters = TOVI_OFFLOAD_5TUPLE | TOVI_OFFLOAD_TUPLE;

// Masks for PacketType. A mask of two bits matches when either bit is set, and kPacketL4Bits
// contains kPacketTcpBit, so a packet with the TCP bit also passes the wider L4 test.
constexpr UINT16 kPacketIpv4Bits = 0x0003;
constexpr UINT16 kPacketTcpBit = 0x0010;
constexpr UINT16 kPacketL4Bits = 0x0030;

// The four receive checksum modes are separate bits of this one register, while segmentation has
// its bit in kTctl. The values below are ready masks, not bit numbers.
constexpr UINT32 kRxChecksumControl = 0x5000;
constexpr UINT32 kRxChecksumIpv4 = 1u << 8;
constexpr UINT32 kRxChecksumTcpUdp = 1u << 9;
constexpr UINT32 kRxChecksumIpv6 = 1u << 10;
constexpr UINT32 kRxChecksumSctp = 1u << 11;
constexpr UINT32 kTctl = 0x0400;
constexpr UINT32 kTctlSegmentation = 1u << 3;

constexpr UINT32 Bit(unsigned n) {
    return 1u << n;
}

// The handle is the adapter pointer in opaque form. It is not checked for null here or in the
// helpers built on it, so callers must pass a live adapter.
TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}
TOVI_MAC_TYPE TypeOf(TOVI_ADAPTER_HANDLE Handle) {
    return AdapterOf(Handle)->ToviMacType;
}
// True when at least one of the given offloads is enabled, not when all are. Passing TCP checksum
// and TSO together therefore asks "is either on?".
bool Enabled(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES Offloads) {
    return (AdapterOf(Handle)->OffloadInfo.EnabledOffload & Offloads) != 0;
}
// A reference into the adapter, not a copy: the fills read whatever packet description the adapter
// holds at that moment, so it must describe the packet whose descriptors are being built.
const TOVI_PACKET_CONTEXT_INFO& Packet(TOVI_ADAPTER_HANDLE Handle) {
    return AdapterOf(Handle)->PacketContextInfo;
}

TOVI_STATUS NotImplemented() {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS NotEnabled() {
    return ToviMakeCode(TOVI_ERR_FEATURE_NOT_ENABLED);
}
TOVI_STATUS NotSupported() {
    return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
}

// Writes the bits both ways: a false condition clears them. This differs from the plain ORs used
// for other fields, which can only add bits and so need those fields to be zero on entry.
void SetIf(UINT32& Dword, UINT32 Mask, bool Condition) {
    Dword = Condition ? Dword | Mask : Dword & ~Mask;
}

// D0 to D3 name the four dwords of a descriptor from lowest to highest. They return references, so
// an assignment or OR through them changes the descriptor itself.
UINT32& D0(TOVI_GENERIC_DESCRIPTOR* D) {
    return D->LowPart.LowDword;
}
UINT32& D1(TOVI_GENERIC_DESCRIPTOR* D) {
    return D->LowPart.HighDword;
}
UINT32& D2(TOVI_GENERIC_DESCRIPTOR* D) {
    return D->HighPart.LowDword;
}
UINT32& D3(TOVI_GENERIC_DESCRIPTOR* D) {
    return D->HighPart.HighDword;
}

// Each quadword is passed high dword first, so the format strings must list D1, D0, D3, D2 in that
// order.
void TraceHighLow(UINT32 Mask, const char* Format, TOVI_GENERIC_DESCRIPTOR* D) {
    ToviMaskedDebugPrint(Mask, Format, D1(D), D0(D), D3(D), D2(D));
}

void TraceTxDescriptor(TOVI_GENERIC_DESCRIPTOR* D) {
    ToviMaskedDebugPrint(kTraceData, "Tx Desc: ");
    _ToviDebugPrintDescriptor(D, VZ10X_DESC_ALL_QUADWORDS);
}

// The queue's record, with or without a ring.
const _KEVRA_TX_CONTROL_STRUCT* TxRecord(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_STATUS& Status) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // The interface is tested before its TxControl array, and both before the queue count is read.
    // Every exit sets Status, so a caller can return it directly when the pointer is null.
    if (interface == nullptr || interface->TxControl == nullptr) {
        Status = ToviMakeCode(TOVI_ERR_RESOURCE_UNAVAILABLE);
        return nullptr;
    }
    // Queue counts from zero: with 4 queues, 3 is the last index accepted and 4 is refused.
    if (Queue >= interface->NumberOfTxQueues) {
        Status = TOVI_INVALID_PARAMETER;
        return nullptr;
    }
    Status = TOVI_SUCCESS;
    return &interface->TxControl[Queue];
}

// The IP header and L4 type bits of a context descriptor, as the advanced and IPsec fills share them.
void FillAdvancedContextHeader(TOVI_ADAPTER_HANDLE Handle, TOVI_GENERIC_DESCRIPTOR* Context) {
    const TOVI_PACKET_CONTEXT_INFO& packet = Packet(Handle);
    // Both type bits are rewritten from the current packet, so a value left in the context by an
    // earlier packet does not survive.
    SetIf(D2(Context), Bit(10), packet.IpPacketType == 1);
    SetIf(D2(Context), Bit(11), packet.L4PacketType == 1);
    D2(Context) |= 0x20200000;
    // The IP header length takes the low byte and the MAC length starts at bit 9. With a 14-byte
    // MAC header and a 20-byte IP header this ORs in 0x1C00 | 0x14 = 0x1C14. Old lengths are not
    // cleared first, so the context must arrive with this field zero or already holding the same
    // lengths.
    D0(Context) |= static_cast<UINT32>(packet.MacLength) << 9 | (packet.IpHeaderLength & 0xFFu);
}

using ReceiveCheck = TOVI_STATUS (*)(const TOVI_GENERIC_DESCRIPTOR&, TOVI_ADAPTER_HANDLE, UINT32&);

// Does the null checks once for the three receive checks, then hands them references. The checks
// OR their findings into the status word, so several can run on one descriptor and add up; bits
// from an earlier descriptor stay unless the caller clears them.
TOVI_STATUS RunCheck(TOVI_ADAPTER_HANDLE Handle, TOVI_GENERIC_DESCRIPTOR** RxDesc, UINT32* StatusWord,
                     ReceiveCheck Check) {
    // The order matters: RxDesc must be known to be non-null before it is dereferenced for the
    // second test.
    if (RxDesc == nullptr || *RxDesc == nullptr || StatusWord == nullptr) return TOVI_INVALID_PARAMETER;
    return Check(**RxDesc, Handle, *StatusWord);
}

// Each mode is one bit of one register; switching it always succeeds.
TOVI_STATUS SwitchMode(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Bit, bool Enable) {
    // The bit goes in the third argument to switch the mode off and in the fourth to switch it on;
    // the other argument is zero. In this function the parameter Bit hides the helper of the same
    // name and is already a mask.
    ToviVz10xUpdateMacRegister(Handle, Register, Enable ? 0 : Bit, Enable ? Bit : 0);
    return TOVI_SUCCESS;
}

}  // namespace

// ---- transmit fields ----------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetupHwOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                           TOVI_GENERIC_DESCRIPTOR* ContextDesc, BOOLEAN* ContextUsed) {
    TOVI_STATUS status = TOVI_SUCCESS;
    const _KEVRA_TX_CONTROL_STRUCT* record = TxRecord(Handle, Queue, status);
    if (record == nullptr) return status;
    // A queue with another descriptor type is not an error: the call succeeds and leaves both
    // descriptors and *ContextUsed as they were.
    if (record->DescriptorType != TOVI_DESCRIPTOR_ADVANCED) return TOVI_SUCCESS;
    // Starts from the caller's value, so the caller must initialise it. If no step below applies,
    // that same value is handed back.
    BOOLEAN used = ContextUsed != nullptr ? *ContextUsed : FALSE;

    const UINT16 packetType = Packet(Handle).PacketType;
    if (Enabled(Handle, kTxChecksumsAndTso) && packetType != 0) {
        // One enabled offload that does not fit the packet skips the whole checksum and
        // segmentation fill. With TSO and IPv4 checksum enabled, packet type 0x0021 has an IPv4
        // bit but no TCP bit, so it is skipped; 0x0011 has both and is filled. Skipping leaves the
        // status at success.
        const bool skipped =
            ((packetType & kPacketTcpBit) == 0 && Enabled(Handle, TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO)) ||
            ((packetType & kPacketL4Bits) == 0 && Enabled(Handle, TOVI_OFFLOAD_SCTP_TX_CHECKSUM)) ||
            ((packetType & kPacketIpv4Bits) == 0 && Enabled(Handle, TOVI_OFFLOAD_IPV4_TX_CHECKSUM));
        if (!skipped) status = _ToviVz10xSetupTxOffloadInDesc(Handle, Queue, DataDesc, ContextDesc, &used);
    }
    // Link security marks only the data descriptor, so the context is reported as unused even if
    // the step above filled it. IPsec is reached when link security is not enabled, or is enabled
    // with its transmit side off.
    if (Enabled(Handle, TOVI_OFFLOAD_MACSEC) && AdapterOf(Handle)->MacSecInfo.EnableTxMacSec != 0) {
        used = FALSE;
        status = _ToviVz10xSetupMacSecInDesc(Handle, Queue, DataDesc);
    } else if (Enabled(Handle, TOVI_OFFLOAD_IPSEC)) {
        status = _ToviVz10xSetupIpSecInDesc(Handle, Queue, DataDesc, ContextDesc);
        // A failed IPsec fill leaves the flag as the checksum step set it.
        if (status == TOVI_SUCCESS) used = TRUE;
    }
    // Kept as the hardware's order has it: a time-stamped packet goes without its context.
    if (Enabled(Handle, TOVI_OFFLOAD_TIMESYNC)) {
        used = FALSE;
        status = _ToviVz10xSetupTimeSyncInDesc(Handle, Queue, DataDesc);
    }
    // Runs last, so its status is the one returned, and on success it turns the context back on
    // after a time stamp or link security had turned it off.
    if (Enabled(Handle, TOVI_OFFLOAD_CM_TAG)) {
        status = _ToviVz10xSetupCmTagOffloadInDesc(Handle, Queue, DataDesc, ContextDesc);
        if (status == TOVI_SUCCESS) used = TRUE;
    }
    // Written once at the end, so the caller sees the combined result of the steps and never an
    // intermediate value.
    if (ContextUsed != nullptr) *ContextUsed = used;
    return status;
}

TOVI_STATUS _ToviVz10xSetupTxOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                           TOVI_GENERIC_DESCRIPTOR* ContextDesc, BOOLEAN* ContextUsed) {
    // Splits the adapters by descriptor layout: 60 and up use the advanced fill, 20 to 59 the
    // extended one, and lower types have neither.
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    if (type >= 60) return _ToviVz10xSetupAdvDescTxOffload(Handle, Queue, DataDesc, ContextDesc, ContextUsed);
    if (type < 20) return NotImplemented();
    const TOVI_STATUS status = _ToviVz10xSetupExtDescTxOffload(Handle, Queue, DataDesc, ContextDesc);
    // The extended fill has no ContextUsed parameter, so its use of a context is reported here.
    // The advanced fill writes the flag itself.
    if (status == TOVI_SUCCESS && ContextUsed != nullptr) *ContextUsed = TRUE;
    return status;
}

TOVI_STATUS _ToviVz10xSetupExtDescTxOffload(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                            TOVI_GENERIC_DESCRIPTOR* DataDesc, TOVI_GENERIC_DESCRIPTOR* ContextDesc) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    // The range is tested again because this function can also be called without going through the
    // dispatcher above.
    if (type < 20 || type > 59) return NotImplemented();
    const bool tso = Enabled(Handle, TOVI_OFFLOAD_TSO);
    if (DataDesc != nullptr) {
        // Without segmentation this ORs in 0x2B100000, with it 0x2F100000; bit 26 is the only
        // difference.
        D2(DataDesc) |= Bit(25) | (tso ? Bit(26) : 0) | 0x29100000;
        // Adds 0x100 on its own, or 0x300 when TCP checksum or TSO is enabled.
        D3(DataDesc) |= Bit(8) | (Enabled(Handle, TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO) ? Bit(9) : 0);
    }
    if (ContextDesc != nullptr) {
        const TOVI_PACKET_CONTEXT_INFO& packet = Packet(Handle);
        // For other packet types these two bits are cleared, not left alone.
        SetIf(D2(ContextDesc), Bit(25), packet.IpPacketType == 1);
        SetIf(D2(ContextDesc), Bit(24), packet.L4PacketType == 1);
        D2(ContextDesc) |= Bit(29);
        // Each value is cut to a byte so that it stays in its own field: the start in bits 0 to 7,
        // the offset in bits 8 to 15.
        D1(ContextDesc) |= (packet.TcpChecksumStart & 0xFFu) | (packet.TcpChecksumOffset & 0xFFu) << 8;
        const UINT32 m = packet.MacLength & 0xFFu;
        // Offsets are counted from the start of the frame, and the end is the last byte of the IP
        // header, hence the minus one. A 14-byte MAC header, 20-byte IP header and checksum offset
        // of 10 give 24 and 33, so D0 receives 0x0021180E. The masks keep a carry or a wrap below
        // zero from reaching the neighbouring field.
        const UINT32 ipcso = (m + packet.Ipv4ChecksumOffset) & 0xFFu;
        const UINT32 ipcse = (m + packet.IpHeaderLength - 1) & 0xFFFFu;
        D0(ContextDesc) |= m | ipcso << 8 | ipcse << 16;
        if (tso) {
            // The payload length shares this dword with flags from bit 24 upward and is not
            // masked, so it must stay below that bit.
            D2(ContextDesc) |= 0x04000000 | packet.PayLength;
            // Segmentation needs the length of all headers together. With 14 + 20 + 20 = 54 bytes
            // and an Mss of 1460, D3 receives 0x05B43600. The sum has eight bits before it would
            // run into the Mss.
            const UINT32 headers = UINT32{packet.MacLength} + packet.L4HeaderLength + packet.IpHeaderLength;
            D3(ContextDesc) |= packet.Mss << 16 | headers << 8;
            if (packet.SnapIndication == 1) D2(ContextDesc) |= Bit(30);
        }
        TraceHighLow(kTraceData, "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", ContextDesc);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupAdvDescTxOffload(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                            TOVI_GENERIC_DESCRIPTOR* DataDesc, TOVI_GENERIC_DESCRIPTOR* ContextDesc,
                                            BOOLEAN* ContextUsed) {
    // Cleared before the type test, so a refused call also reports that no context was used,
    // whatever the caller had stored there.
    if (ContextUsed != nullptr) *ContextUsed = FALSE;
    if (TypeOf(Handle) < 60) return NotImplemented();
    const TOVI_PACKET_CONTEXT_INFO& packet = Packet(Handle);
    const bool tso = Enabled(Handle, TOVI_OFFLOAD_TSO);
    if (DataDesc != nullptr) {
        D2(DataDesc) |= Bit(25);
        D3(DataDesc) |= Bit(9);
        // Bit 9 is already set at this point, so the block's effect is bit 8: D3 gains 0x300 with
        // one of these offloads enabled and 0x200 otherwise.
        if (Enabled(Handle, TOVI_OFFLOAD_IPV4_TX_CHECKSUM | TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_TSO)) {
            D3(DataDesc) |= Bit(8) | Bit(9);
        }
        if (tso) {
            D2(DataDesc) |= Bit(31);
            // The length starts at bit 14, above the two flags just set: 1000 bytes become
            // 0x00FA0000. The field has 18 bits, and higher length bits would be shifted out.
            D3(DataDesc) |= static_cast<UINT32>(packet.PayLength) << 14;
        }
        TraceHighLow(kTraceDescriptors, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", DataDesc);
    }
    if (ContextDesc != nullptr) {
        // The flag follows the pointer: without a context descriptor to fill it stays FALSE,
        // although the call still succeeds.
        if (ContextUsed != nullptr) *ContextUsed = TRUE;
        FillAdvancedContextHeader(Handle, ContextDesc);
        // Completes the L4 type that the shared helper began: type 1 sets bit 11, type 2 sets bit
        // 12, and other values leave both clear.
        SetIf(D2(ContextDesc), Bit(12), packet.L4PacketType == 2);
        if (tso) {
            // Only the L4 header length goes here, unlike the extended layout, because the helper
            // has already put the MAC and IP lengths in D0. An Mss of 1460 and a 20-byte header
            // give 0x05B41400.
            D3(ContextDesc) |= packet.Mss << 16 | static_cast<UINT32>(packet.L4HeaderLength) << 8;
            if (packet.SnapIndication == 1) D2(ContextDesc) |= Bit(9);
        }
        TraceHighLow(kTraceDescriptors, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", ContextDesc);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupTimeSyncInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                          TOVI_GENERIC_DESCRIPTOR* DataDesc) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    // The two groups of types do not overlap, so exactly one of the two stamp bits is set once the
    // type test has passed.
    const bool d2Stamp = type >= 62;
    const bool d3Stamp = type == 31 || type == 52;
    if (!d2Stamp && !d3Stamp) return NotImplemented();
    // Tested after the type, so an adapter without this feature answers "not implemented" even for
    // a null descriptor.
    if (DataDesc == nullptr) return TOVI_INVALID_PARAMETER;
    if (d2Stamp) D2(DataDesc) |= Bit(19);
    if (d3Stamp) D3(DataDesc) |= Bit(4);
    TraceHighLow(kTraceData, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", DataDesc);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupMacSecInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                        TOVI_GENERIC_DESCRIPTOR* DataDesc) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    const bool vz123 = type == 62;
    const bool vz111 = type >= 52 && type <= 55;
    if (!vz123 && !vz111) return NotImplemented();
    if (DataDesc == nullptr) return TOVI_INVALID_PARAMETER;
    // The request sits in the same dword for both groups but at a different bit: 18 for type 62,
    // 28 for types 52 to 55. Other types, including those above 62, have been refused by now.
    D2(DataDesc) |= vz123 ? Bit(18) : Bit(28);
    TraceTxDescriptor(DataDesc);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupCmTagOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                              TOVI_GENERIC_DESCRIPTOR* DataDesc, TOVI_GENERIC_DESCRIPTOR* ContextDesc) {
    // The status speaks for the data descriptor: it turns to success only once that descriptor has
    // been marked, which needs type 62 and a non-null pointer.
    TOVI_STATUS status = NotImplemented();
    if (TypeOf(Handle) == 62 && DataDesc != nullptr) {
        D3(DataDesc) |= Bit(7);
        TraceTxDescriptor(DataDesc);
        status = TOVI_SUCCESS;
    }
    if (ContextDesc != nullptr) D2(ContextDesc) |= 0x20200000;
    return status;
}

TOVI_STATUS _ToviVz10xSetupIpSecInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                       TOVI_GENERIC_DESCRIPTOR* ContextDesc) {
    // Both descriptors are required, since the request goes in the data descriptor and its details
    // in the context. The pointers are tested before the type, so a null one is reported first on
    // any adapter.
    if (DataDesc == nullptr || ContextDesc == nullptr) return TOVI_INVALID_PARAMETER;
    if (TypeOf(Handle) != 62) return NotImplemented();
    D3(DataDesc) |= Bit(10);
    // When the checksum step has already filled this context, the same packet gives the same
    // lengths and type bits, so repeating the fill changes nothing.
    FillAdvancedContextHeader(Handle, ContextDesc);
    TOVI_IPSEC_SA_INFO sa{};
    const UINT8 index = _ToviGetCurrentIpSecSa(Handle, &sa);
    // The index is eight bits wide and is ORed into the low byte of D1, which must be zero
    // beforehand or two indexes would mix.
    D1(ContextDesc) |= index;
    D2(ContextDesc) |= Packet(Handle).EspTrailerLength;
    // The protocol is coded in two bits: type 1 gives 0x2000, type 2 gives 0x6000, and other
    // values clear both.
    SetIf(D2(ContextDesc), Bit(13), sa.ProtocolType == 1 || sa.ProtocolType == 2);
    SetIf(D2(ContextDesc), Bit(14), sa.ProtocolType == 2);
    return TOVI_SUCCESS;
}

// ---- receive checks -------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xCheckRssInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/, TOVI_GENERIC_DESCRIPTOR** RxDesc,
                                       UINT32* StatusWord) {
    return RunCheck(Handle, RxDesc, StatusWord, [](const TOVI_GENERIC_DESCRIPTOR& d, TOVI_ADAPTER_HANDLE h, UINT32& w) {
        const UINT32 rssType = d.LowPart.LowDword & 0xF;
        // Leaves before anything is stored, so CurrentRssHash then still holds the hash of an
        // earlier packet and is meaningful only after a success.
        if (TypeOf(h) < 64 || rssType == 0) return NotEnabled();
        // Moves the four-bit type to bits 23 to 26 of the status word: type 5 becomes 0x02800000.
        w |= rssType << 23;
        // The adapter has one slot for the hash, and the next successful check overwrites it, so
        // it must be read before then.
        AdapterOf(h)->RssInfo.CurrentRssHash = d.LowPart.HighDword;
        // The type is spelled out because a lambda without a declared return type must return the
        // same type on every path.
        return TOVI_STATUS{TOVI_SUCCESS};
    });
}

TOVI_STATUS _ToviVz10xCheckIpSecInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/, TOVI_GENERIC_DESCRIPTOR** RxDesc,
                                         UINT32* StatusWord) {
    return RunCheck(Handle, RxDesc, StatusWord, [](const TOVI_GENERIC_DESCRIPTOR& d, TOVI_ADAPTER_HANDLE h, UINT32& w) {
        const UINT32 d2 = d.HighPart.LowDword;
        // The shift binds tighter than the mask, so the last test takes bits 12 and 13 of the
        // first dword. Both must not be zero together, and bit 17 of the third dword must be set
        // as well.
        if (TypeOf(h) != 62 || (d2 & Bit(17)) == 0 || (d.LowPart.LowDword >> 12 & 3) == 0) return NotEnabled();
        // The two-bit code picks one of bits 16 to 19: code 0 gives 0x10000 and code 2 gives
        // 0x40000. Code 0 also sets a bit, so a success is visible in the status word.
        w |= 0x10000u << (d2 >> 27 & 3);
        return TOVI_STATUS{TOVI_SUCCESS};
    });
}

TOVI_STATUS _ToviVz10xCheckWirelokInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 /*Queue*/,
                                           TOVI_GENERIC_DESCRIPTOR** RxDesc, UINT32* StatusWord) {
    return RunCheck(Handle, RxDesc, StatusWord, [](const TOVI_GENERIC_DESCRIPTOR& d, TOVI_ADAPTER_HANDLE h, UINT32& w) {
        const TOVI_MAC_TYPE type = TypeOf(h);
        const UINT32 d0 = d.LowPart.LowDword;
        const UINT32 d2 = d.HighPart.LowDword;
        // Reads the same flag and code as the IPsec check but reports in bits 12 to 15, so code 3
        // gives 0x8000. The results of the two checks do not overlap in the status word.
        if (type == 62 && (d2 & Bit(17)) != 0) {
            w |= 0x1000u << (d2 >> 27 & 3);
            return TOVI_STATUS{TOVI_SUCCESS};
        }
        // Types 52 to 55 carry the flag and code in the first dword instead: bit 24, and bits 29
        // and 30. Code 1 gives 0x2000, in the same result bits as for type 62.
        if (type >= 52 && type <= 55 && (d0 & Bit(24)) != 0) {
            w |= 0x1000u << (d0 >> 29 & 3);
            return TOVI_STATUS{TOVI_SUCCESS};
        }
        return NotEnabled();
    });
}

// ---- modes ----------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xEnableIpVer4RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    // The receive checksum modes differ only in the mask they pass, and each names just its own
    // bit of the shared register.
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumIpv4, true);
}
TOVI_STATUS _ToviVz10xDisableIpVer4RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumIpv4, false);
}
TOVI_STATUS _ToviVz10xEnableTcpUdpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumTcpUdp, true);
}
TOVI_STATUS _ToviVz10xDisableTcpUdpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumTcpUdp, false);
}
TOVI_STATUS _ToviVz10xEnableIpVer6RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumIpv6, true);
}
TOVI_STATUS _ToviVz10xDisableIpVer6RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumIpv6, false);
}
TOVI_STATUS _ToviVz10xEnableSctpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumSctp, true);
}
TOVI_STATUS _ToviVz10xDisableSctpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kRxChecksumControl, kRxChecksumSctp, false);
}
TOVI_STATUS _ToviVz10xEnableTsoOffloadMode(TOVI_ADAPTER_HANDLE Handle) {
    return SwitchMode(Handle, kTctl, kTctlSegmentation, true);
}

// Each step's status replaces the one before it: the last step run gives the answer.
TOVI_STATUS _ToviVz10xSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode) {
    // Taken once, before a step runs, because both halves below are differences against this set.
    // With IPv4 receive checksum and RSS present, and IPv4 receive checksum and time stamping
    // requested, only time stamping is switched on and only RSS off. This function does not itself
    // record the new set.
    const TOVI_OFFLOAD_CAPABILITIES present = ToviGetOffloadMode(Handle);
    if (TypeOf(Handle) < 20) return NotSupported();
    TOVI_STATUS status = TOVI_SUCCESS;

    const TOVI_OFFLOAD_CAPABILITIES on = EnableOffloadMode & ~present;
    if (on != 0) {
        if ((on & TOVI_OFFLOAD_TSO) != 0) {
            status = _ToviVz10xEnableTsoOffloadMode(Handle);
            // Transmit checksums have no register step here; they are requested packet by packet
            // in the descriptors.
            if ((on & kTxChecksums) != 0) status = TOVI_SUCCESS;
        }
        if ((on & kTcpUdpRx) != 0) status = _ToviVz10xEnableTcpUdpRxChecksumOffloadMode(Handle);
        if ((on & TOVI_OFFLOAD_IPV4_RX_CHECKSUM) != 0) status = _ToviVz10xEnableIpVer4RxChecksumOffloadMode(Handle);
        if ((on & TOVI_OFFLOAD_IPV6_RX_CHECKSUM) != 0) status = _ToviVz10xEnableIpVer6RxChecksumOffloadMode(Handle);
        if ((on & TOVI_OFFLOAD_SCTP_RX_CHECKSUM) != 0) {
            ToviMaskedDebugPrint(kTraceChecksum, "Checksum offload mode enabled\n");
            status = _ToviVz10xEnableSctpRxChecksumOffloadMode(Handle);
        }
        // The last argument gives the direction, TRUE here and FALSE in the switch-off half; the
        // middle one is FALSE in both.
        if ((on & TOVI_OFFLOAD_MACSEC) != 0) status = _ToviVz10xSetupMacSecOffload(Handle, FALSE, TRUE);
        // The test uses the full requested set rather than the new bits, so it also catches link
        // security that was already on and is meant to stay on.
        if ((on & TOVI_OFFLOAD_IPSEC) != 0) {
            // Link security and IPsec exclude each other.
            status = (EnableOffloadMode & TOVI_OFFLOAD_MACSEC) != 0 ? NotSupported()
                                                                    : _ToviVz10xSetupIpSecOffload(Handle, FALSE, TRUE);
        }
        if ((on & TOVI_OFFLOAD_TIMESYNC) != 0) status = _ToviVz10xSetupTimesyncOffload(Handle, FALSE, TRUE);
        if ((on & TOVI_OFFLOAD_CM_TAG) != 0) status = _ToviVz10xSetupCmTagOffload(Handle, TRUE);
        if ((on & TOVI_OFFLOAD_RSS) != 0) status = _ToviVz10xSetupRss(Handle, TRUE);
        if ((on & kTupleFilters) != 0) status = _ToviVz10xSetupTupleFilters(Handle, TRUE);
    }

    // Offloads that are dropped are handled after the new ones are set up, so when one replaces
    // another, the new setup runs while the old is still in place.
    const TOVI_OFFLOAD_CAPABILITIES off = present & ~EnableOffloadMode;
    if (off != 0) {
        if ((off & kTcpUdpRx) != 0) status = _ToviVz10xDisableTcpUdpRxChecksumOffloadMode(Handle);
        if ((off & TOVI_OFFLOAD_IPV4_RX_CHECKSUM) != 0) status = _ToviVz10xDisableIpVer4RxChecksumOffloadMode(Handle);
        if ((off & TOVI_OFFLOAD_IPV6_RX_CHECKSUM) != 0) status = _ToviVz10xDisableIpVer6RxChecksumOffloadMode(Handle);
        if ((off & TOVI_OFFLOAD_SCTP_RX_CHECKSUM) != 0) {
            ToviMaskedDebugPrint(kTraceChecksum, "Checksum offload mode enabled\n");
            status = _ToviVz10xDisableSctpRxChecksumOffloadMode(Handle);
        }
        if ((off & TOVI_OFFLOAD_MACSEC) != 0) status = _ToviVz10xSetupMacSecOffload(Handle, FALSE, FALSE);
        if ((off & TOVI_OFFLOAD_IPSEC) != 0) status = _ToviVz10xSetupIpSecOffload(Handle, FALSE, FALSE);
        if ((off & TOVI_OFFLOAD_TIMESYNC) != 0) status = _ToviVz10xSetupTimesyncOffload(Handle, FALSE, FALSE);
        if ((off & TOVI_OFFLOAD_CM_TAG) != 0) status = _ToviVz10xSetupCmTagOffload(Handle, FALSE);
        if ((off & TOVI_OFFLOAD_RSS) != 0) status = _ToviVz10xSetupRss(Handle, FALSE);
        // Being the last step, it can return at once; its status would be the final answer anyway.
        if ((off & kTupleFilters) != 0) return _ToviVz10xSetupTupleFilters(Handle, FALSE);
    }
    return status;
}
