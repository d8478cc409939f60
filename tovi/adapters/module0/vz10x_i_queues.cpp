// Per-adapter resources fixed before traffic: queue counts, the packet-buffer split, the largest packet, the
// offloads and the bit that tells the firmware a driver owns the device.
#include "tovi/adapters/module0/vz10x_i_queues.h"

#include <algorithm>
#include <array>
#include <optional>

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_rss.h"
#include "tovi/adapters/module0/vz10x_i_security.h"
#include "tovi/adapters/module0/vz10x_i_timesync.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_offload.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_INIT;

constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtDriverLoaded = 0x10000000;
constexpr UINT32 kManageability = 0x5820;
constexpr UINT32 kManageabilityDriverLoaded = 0x08000000;
constexpr UINT32 kVz113DriverLoadedRegister = 0x5B50;
constexpr UINT32 kVz113DriverLoaded = 0x00000008;
constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kErt = 0x2008;
// Only bits 0 to 12 count as a threshold. The packet-size calculation takes early receive as on
// when one of them is set, so 0x2000 alone reads as off.
constexpr UINT32 kErtThresholdMask = 0x1FFF;
constexpr UINT32 kErtTwoKbSegments = 0x100;

constexpr UINT32 kPbaRxMinimum = 8;
constexpr UINT32 kPbaTxReserveKb = 8;
constexpr UINT32 kPbaShareMask = 0xFFFF;
constexpr UINT32 kKbShift = 10;
// The descriptor ring's buffers are 16 KB; this much of one is left for the packet.
constexpr UINT32 kLargestPacket = 0x3FEF;
// Headroom the ring code keeps below a packet-buffer share.
constexpr UINT32 kShareHeadroom = 17;
constexpr UINT32 kJumboLimit = 0x2400;
constexpr UINT32 kFastEthernetLimit = 1500;

constexpr UINT32 kQueuePhyPage = 0x308;
constexpr UINT32 kQueuePhyRegister = 19;
constexpr std::array<UINT16, 2> kTwoQueuePhyValues = {0x03C7, 0x01FF};
constexpr UINT32 kFlagFull = 0x80000000;

struct QueueCounts {
    UINT32 tx;
    UINT32 rx;
};

bool IsSingleQueueDevice(UINT16 Device) {
    return std::ranges::find(VZ10X_SINGLE_QUEUE_DEVICE_IDS, Device) != VZ10X_SINGLE_QUEUE_DEVICE_IDS.end();
}

// Two receive queues on these types of the 20-59 range.
bool HasTwoReceiveQueues(TOVI_MAC_TYPE Type) {
    return Type == 31 || (Type >= 52 && Type <= 55);
}

// The cases cover types from 60 up; 61, 63 and 66 have none and fall to one queue each way. From
// 20 to 59 the board decides as well: type 31 gets {2, 2} on an ordinary board and {1, 1} on a
// single-queue one, type 20 gets {2, 1} or {1, 1}. The caller replaces the answer for types 50 and
// 51.
QueueCounts CountsOfType(TOVI_MAC_TYPE Type, UINT16 Device) {
    switch (Type) {
        case 60:
        case 68:
            return {4, 4};
        case 62:
            return {16, 16};
        case 64:
        case 65:
        case 67:
            return {8, 8};
        case 69:
            return {2, 2};
        default:
            break;
    }
    if (Type < 20 || Type > 59) return {1, 1};
    const UINT32 one_or_two = IsSingleQueueDevice(Device) ? 1 : 2;
    return {one_or_two, HasTwoReceiveQueues(Type) ? one_or_two : 1};
}

// The PBA value and message of a type's default split; nullopt where the type keeps the reset value.
struct DefaultSplit {
    // The receive share in kilobytes, which goes into the low half of the PBA register. The
    // message spells the split out by hand, so a changed number has to be changed in both places.
    UINT32 pba;
    const CHAR* message;
};
std::optional<DefaultSplit> DefaultSplitOf(TOVI_MAC_TYPE Type) {
    switch (Type) {
        case 3:
        case 6:
        case 7:
        case 8:
        case 11:
            return DefaultSplit{40, "Setting PBA to 40k Rx, 24k TX.\n"};
        case 13:
            return DefaultSplit{24, "Setting PBA to 24k Rx, 16k TX.\n"};
        case 20:
        case 40:
        case 60:
            return DefaultSplit{32, "Setting PBA to 32k Rx, 16k TX.\n"};
        case 30:
            return DefaultSplit{16, "Setting PBA to 16k Rx, 16k TX.\n"};
        case 31:
            return DefaultSplit{20, "Setting PBA to 20k Rx, 20k TX.\n"};
        case 50:
            return DefaultSplit{10, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"};
        case 51:
        case 52:
            return DefaultSplit{6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"};
        case 54:
        case 55:
            return DefaultSplit{18, "Setting PBA to 18k Rx, 14k TX.\n"};
        default:
            return std::nullopt;
    }
}

void PartitionByType(TOVI_ADAPTER_HANDLE Handle) {
    const auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    const std::optional<DefaultSplit> split = DefaultSplitOf(type);
    if (!split) {
        ToviMaskedDebugPrint(kTrace, "PBA no match for mactype, leaving at default.\n");
        return;
    }
    // Without its I/O BAR this family's PBA is left alone, silently.
    if (type == 8 && adapter->HardwareIoAddress == 0) return;
    // This has to happen before _ToviVz10xPartitionFifo recalculates the packet size, which reads
    // the register back: with a threshold set, the 6 KB receive share no longer bounds the packet.
    if (type == 51 || type == 52) (void)ToviWriteMacRegister32(Handle, kErt, kErtTwoKbSegments);
    (void)ToviWriteMacRegister32(Handle, kPba, split->pba);
    ToviMaskedDebugPrint(kTrace, "%s", split->message);
}

// Gives receive the whole FIFO less the transmit reserve: 0xC000 bytes is 48 KB, so 40 is written.
void PartitionForReceiveMaximum(TOVI_ADAPTER_HANDLE Handle) {
    const UINT32 size = ToviGetFifoSize(Handle);
    ToviMaskedDebugPrint(kTrace, "Part has a 0x%08x sized FIFO\n", size);
    // Stops before the unsigned subtraction below, which would turn a size of 0 into 0xFFFFFFF8.
    if (size == 0) {
        ToviMaskedDebugPrint(kTrace, "ERROR: FIFO Size not set in ToviVz10xGetFifoSize, not changing PBA\n");
        return;
    }
    const UINT32 pba = size / 1024 - kPbaTxReserveKb;
    ToviMaskedDebugPrint(kTrace, "Setting PBA to 0x%08x RX Max\n", pba);
    (void)ToviWriteMacRegister32(Handle, kPba, pba);
}

}  // namespace

void _ToviVz10xDetermineQueueCounts(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Adapter);
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    QueueCounts counts = CountsOfType(type, Adapter->VendorInfo.Device);
    // These two types start from one queue each way, whatever the table said, and get a second
    // pair only if a full initialisation finds an accepted value in the PHY.
    if (type == 50 || type == 51) {
        counts = {1, 1};
        if ((InitFlags & kFlagFull) != 0 && interface->Shared.phy.type != kevra_phy_oxu) {
            // The status of the read is dropped, so the starting value matters: 0 is not among the
            // accepted values, and a read that stores nothing leaves one queue each way.
            UINT16 value = 0;
            (void)ToviReadPhyRegister16Ex(Adapter, kQueuePhyPage, kQueuePhyRegister, &value);
            if (std::ranges::find(kTwoQueuePhyValues, value) != kTwoQueuePhyValues.end()) counts = {2, 2};
        }
    }
    interface->NumberOfTxQueues = counts.tx;
    interface->NumberOfRxQueues = counts.rx;
}

// Mode 1 gives receive the minimum, 2 the maximum, and any other value the default of the type.
// The packet size is recomputed even when the PBA was left alone, and success is returned in all
// cases, including those that wrote nothing.
TOVI_STATUS _ToviVz10xPartitionFifo(TOVI_ADAPTER_HANDLE Handle, UINT32 Partitioning) {
    if (!ToviVz10xInterface(Handle)->Shared.mac.is_fpga && ToviGetMacType(Handle) <= 61) {
        if (Partitioning == 1) {
            ToviMaskedDebugPrint(kTrace, "Setting PBA to 0x%08x RX Min\n", kPbaRxMinimum);
            (void)ToviWriteMacRegister32(Handle, kPba, kPbaRxMinimum);
        } else if (Partitioning == 2) {
            PartitionForReceiveMaximum(Handle);
        } else {
            PartitionByType(Handle);
        }
    }
    (void)_ToviVz10xCalculateMaxPacketSize(Handle);
    return TOVI_SUCCESS;
}

// Two limits come out of this. The return value is what one buffer can hold; the stored
// MaxPacketSize may be lower, since the shares, the type and the PHY cut it further. Run it again
// after a change to the PBA or early-receive register, or the stored size goes stale.
UINT32 _ToviVz10xCalculateMaxPacketSize(TOVI_ADAPTER_HANDLE Handle) {
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    const UINT32 result = std::min(ToviGetMaximumContiguousAllocationSize(), kLargestPacket);
    const bool early_receive = ToviVz10xIsVthFamily(type) && (_ToviReadMacReg(Handle, kErt) & kErtThresholdMask) != 0;
    UINT32 max_packet = result;
    if (type < 62) {
        // In 32 bits: a 64 KB share is 0x10000 bytes, and a share at or below the headroom leaves no packet.
        const UINT32 pba = _ToviReadMacReg(Handle, kPba);
        // The low half of the register is receive and the high half transmit, both in kilobytes:
        // 0x001E000A gives 10240 and 30720 bytes.
        const UINT32 rx_pba = (pba & kPbaShareMask) << kKbShift;
        const UINT32 tx_pba = (pba >> 16) << kKbShift;
        ToviMaskedDebugPrint(kTrace, "RxPba is 0x%x, TxPba is 0x%x\n", rx_pba, tx_pba);
        // With early receive on, the receive share drops out: 0x00080006 then limits to 8192
        // bytes, against 6144 with it off.
        const UINT32 limit = early_receive ? tx_pba : std::min(rx_pba, tx_pba);
        // Shares are whole kilobytes, so only a share of 0 takes the second branch; 10 KB gives
        // 10240 - 17 = 10223.
        if (limit < max_packet) max_packet = limit > kShareHeadroom ? limit - kShareHeadroom : 0;
    }
    // From type 62 up no share is read, so this cap is what holds the size below the 16367-byte
    // buffer limit.
    if (type >= 50) max_packet = std::min(max_packet, kJumboLimit);
    if (ToviVz10xIsVthFamily(type) && ToviVz10xInterface(Handle)->Shared.phy.type == kevra_phy_oxu) {
        max_packet = std::min(max_packet, kFastEthernetLimit);
    }
    adapter->MaxPacketSize = max_packet;
    return result;
}

// Builds the set from a common base plus additions by type. Types below 20 return early and leave
// SupportedOffload as it was, so its content means nothing after a failure.
TOVI_STATUS _ToviVz10xInitializeOffloadCapabilities(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    if (type < 20) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    constexpr TOVI_OFFLOAD_CAPABILITIES kChecksumsAndTso =
        TOVI_OFFLOAD_IPV4_TX_CHECKSUM | TOVI_OFFLOAD_TCP_TX_CHECKSUM | TOVI_OFFLOAD_IPV4_RX_CHECKSUM |
        TOVI_OFFLOAD_TCP_RX_CHECKSUM | TOVI_OFFLOAD_TSO;
    constexpr TOVI_OFFLOAD_CAPABILITIES kFullTimesync = TOVI_OFFLOAD_FULL_TIMESYNC | TOVI_OFFLOAD_TIMESYNC;
    constexpr TOVI_OFFLOAD_CAPABILITIES kNewestFilters =
        TOVI_OFFLOAD_TUPLE | TOVI_OFFLOAD_RSS | TOVI_OFFLOAD_SCTP_TX_CHECKSUM | TOVI_OFFLOAD_SCTP_RX_CHECKSUM;
    TOVI_OFFLOAD_CAPABILITIES supported = kChecksumsAndTso;
    if (type == 52 || type == 53 || type == 54 || type == 62) supported |= TOVI_OFFLOAD_MACSEC;
    if (type == 62) supported |= TOVI_OFFLOAD_IPSEC | TOVI_OFFLOAD_CM_TAG;
    if (type == 31 || type == 52) supported |= TOVI_OFFLOAD_TIMESYNC;
    // Type 63 matches none of these tests and keeps the base set alone, while 62 and the types
    // from 64 up get both timesync flags.
    if (type == 62 || type > 63) supported |= kFullTimesync;
    if (type > 63) supported |= kNewestFilters;
    if (type == 64 || type == 65 || type == 67) supported |= TOVI_OFFLOAD_5TUPLE;
    static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->OffloadInfo.SupportedOffload = supported;
    return TOVI_SUCCESS;
}

// Run this after _ToviVz10xInitializeOffloadCapabilities, since the checks follow the capability
// set recorded there. Statuses are dropped, so a failed setup does not stop the ones after it.
void _ToviVz10xInitOffloadDefaults(TOVI_ADAPTER_HANDLE Handle) {
    if (ToviIsOffloadCapable(Handle, TOVI_OFFLOAD_TSO)) _ToviSetupTsoDefaults(Handle);
    if (ToviIsOffloadCapable(Handle, TOVI_OFFLOAD_MACSEC)) (void)_ToviVz10xSetupMacSecDefaults(Handle);
    if (ToviIsOffloadCapable(Handle, TOVI_OFFLOAD_IPSEC)) (void)_ToviSetupIpSecDefaults(Handle);
    if (ToviIsOffloadCapable(Handle, TOVI_OFFLOAD_TUPLE)) (void)_ToviVz10xSetupTupleDefaults(Handle);
    if (ToviIsOffloadCapable(Handle, TOVI_OFFLOAD_TIMESYNC)) (void)_ToviVz10xSetupTimesyncDefaults(Handle);
}

// Picks the register and bit by type, then changes that one bit. The listed types up to 8 have
// none and return with no register access; a type without a case of its own uses kCtrlExt.
void _ToviVz10xSetDriverLoadedBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
    UINT32 reg = 0;
    UINT32 bit = 0;
    switch (ToviGetMacType(Handle)) {
        case 1:
        case 3:
        case 6:
        case 7:
        case 8:
            return;
        case 11:
        case 13:
            reg = kManageability;
            bit = kManageabilityDriverLoaded;
            break;
        case 30:
        case 31:
            reg = kVz113DriverLoadedRegister;
            bit = kVz113DriverLoaded;
            break;
        default:
            reg = kCtrlExt;
            bit = kCtrlExtDriverLoaded;
            break;
    }
    // The first mask is cleared and the second set; exactly one of them is non-zero, and the
    // register's other bits survive.
    ToviVz10xUpdateMacRegister(Handle, reg, Loaded ? 0 : bit, Loaded ? bit : 0);
}
