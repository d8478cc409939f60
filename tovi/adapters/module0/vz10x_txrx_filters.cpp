// Receive filters and pools of module 0's data path: promiscuous modes, bad packets, the VLAN filter table, the
// receive-address table and its pools, and the two-priority arbitration of the VZ122 family.
#include <array>
#include <bit>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlVlanMode = 1u << 30;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kCtrlExtTwoPriorities = 1u << 29;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRctlStoreBadPackets = 1u << 2;
constexpr UINT32 kRctlUnicastPromiscuous = 1u << 3;
constexpr UINT32 kRctlMulticastPromiscuous = 1u << 4;
constexpr UINT32 kRctlBroadcastAccept = 1u << 15;
constexpr UINT32 kRctlVlanFilter = 1u << 18;
constexpr UINT32 kRctlClearedWithVlanFilter = 1u << 19;
constexpr UINT32 kRxFifoPartition = 0x2404;
// Each 16-bit half holds one buffer's size in KB: 0x0020 is 32 here, and 0x0014 is 20 in the
// transmit value below.
constexpr UINT32 kRxTwo32KbBuffers = 0x00200020;
constexpr UINT32 kTxFifoPartition = 0x3404;
constexpr UINT32 kTxTwo20KbBuffers = 0x00140014;
constexpr UINT32 kMultipleQueues = 0x5818;
constexpr UINT32 kMultipleQueuesPools = 1u << 0;
constexpr UINT32 kMacClassification = 0x581C;

constexpr UINT32 kRarValid = 1u << 31;
constexpr UINT32 kRarPoolShift = 18;
constexpr UINT32 kRarPoolBits = 0xFF;

// Every VLAN identifier passes but 32 to 63, and of 4064 to 4095 only the odd ones.
constexpr UINT32 kVlanAllPass = 0xFFFFFFFF;
// A table word covers 32 identifiers, so word 1 holds 32 to 63 and word 127 starts at 127 * 32 =
// 4064. In 0xAAAAAAAA the odd bits are set, which lets 4065, 4067 and so on up to 4095 pass.
constexpr UINT32 kVlanNonePassWord = 1;
constexpr UINT32 kVlanOddPassWord = 127;
constexpr UINT32 kVlanOddPass = 0xAAAAAAAA;
constexpr UINT32 kVlanWordBits = 0x7F;

constexpr UINT32 kArbiterTrace = TOVI_DEBUG_OFFLOAD | TOVI_DEBUG_TRANSMIT_RING;
constexpr UINT32 kUserPriorities = 2;
constexpr UINT32 kQueuesPerPriority = 8;

// How one MAC type divides its receive queues: type 62, for example, has 8 pools of 2 queues, 16
// in all. The last field tells whether the queues of a pool are adjacent.
struct PoolGeometry {
    TOVI_MAC_TYPE type;
    UINT32 pools;
    UINT32 queues_per_pool;
    BOOLEAN contiguous;
};
constexpr std::array<PoolGeometry, 6> kPoolGeometries = {{
    {52, 2, 2, FALSE},
    {60, 4, 1, TRUE},
    {62, 8, 2, FALSE},
    {64, 8, 1, TRUE},
    {65, 8, 1, TRUE},
    {67, 8, 1, TRUE},
}};
// The fallback for types without a row. Its pool count is 1 and not 0, because the classification
// code divides by it; its type field is never compared.
constexpr PoolGeometry kOnePool = {0, 1, 1, TRUE};

constexpr PoolGeometry GeometryOf(TOVI_MAC_TYPE Type) {
    for (const PoolGeometry& row : kPoolGeometries) {
        if (row.type == Type) return row;
    }
    return kOnePool;
}

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// The pool field as the adapter gives it: a number below type 62, a set of pools (its highest) from type 62 on.
UINT64 PoolOf(TOVI_MAC_TYPE Type, UINT32 High) {
    // The shift binds tighter than the mask, so this takes bits 18 to 25.
    const UINT32 field = High >> kRarPoolShift & kRarPoolBits;
    if (Type <= 61) return field;
    // A set of 0x05 has a bit width of 3 and gives pool 2. Zero is caught first because width 0
    // minus 1 would wrap to a huge unsigned number; an empty set therefore reads as pool 0, just
    // like a set of 0x01.
    return field <= 1 ? 0 : std::bit_width(field) - 1;
}

}  // namespace

TOVI_STATUS _ToviVz10xSetPromiscuousMode(TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    // The mode replaces all three bits together: a flag missing from Mode switches its bit off, so
    // a Mode of 0 also ends broadcast acceptance.
    UINT32 set = 0;
    if ((Mode & TOVI_PROMISCUOUS_BROADCAST_ACCEPT) != 0) set |= kRctlBroadcastAccept;
    if ((Mode & TOVI_PROMISCUOUS_MULTICAST) != 0) set |= kRctlMulticastPromiscuous;
    if ((Mode & TOVI_PROMISCUOUS_UNICAST) != 0) set |= kRctlUnicastPromiscuous;
    ToviVz10xUpdateMacRegister(Handle, kRctl,
                               kRctlUnicastPromiscuous | kRctlMulticastPromiscuous | kRctlBroadcastAccept, set);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetStoreBadPacket(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    // Only the exact value TRUE turns storing on; any other value clears the bit.
    const bool store = Enable == TRUE;
    ToviVz10xUpdateMacRegister(Handle, kRctl, store ? 0 : kRctlStoreBadPackets, store ? kRctlStoreBadPackets : 0);
    return TOVI_SUCCESS;
}

// ---- VLAN filter table --------------------------------------------------------------------------------------------

BOOLEAN _ToviVz10xIsVlanIdEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return FALSE;
    // This family gets no table lookup: every identifier is reported as enabled.
    if (ToviVz10xIsVthFamily(adapter->ToviMacType)) return TRUE;
    UINT32 base = KevraVfta(0);
    const kevra_hw* hw = ToviVz10xSharedCode(adapter);
    // The raw register read needs the address this MAC really uses, so older types have the
    // table's base translated first. The word offset is added afterwards, which relies on the
    // words lying next to each other there too.
    if (hw != nullptr && hw->mac.type <= kevra_VZ101) base = kevra_translate_register_VZ101(base);
    // Identifier 100 is in word 100 >> 5 = 3, read at base + 12, and is bit 100 & 31 = 4 of it.
    // The mask keeps the index within 128 words, so 4096 wraps round to the entry of identifier 0.
    const UINT32 word = _ToviReadMacReg(Handle, base + 4 * (VlanId >> 5 & kVlanWordBits));
    return (word >> (VlanId & 31) & 1) != 0 ? TRUE : FALSE;
}

TOVI_STATUS _ToviVz10xSetupVlanFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    const bool vth = ToviVz10xIsVthFamily(adapter->ToviMacType);
    const bool enable = Enable == TRUE;
    UINT32 ctrl = _ToviReadMacReg(Handle, kCtrl);
    // For the VTH family the receive control register is neither read here nor written below; the
    // zero is only a filler.
    UINT32 rctl = vth ? 0 : _ToviReadMacReg(Handle, kRctl);
    if (enable) {
        ctrl |= kCtrlVlanMode;
        // Enabling also clears bit 19, while disabling leaves that bit as it was found.
        rctl = (rctl | kRctlVlanFilter) & ~kRctlClearedWithVlanFilter;
    } else {
        ctrl &= ~kCtrlVlanMode;
        rctl &= ~kRctlVlanFilter;
    }
    (void)ToviWriteMacRegister32(Handle, kCtrl, ctrl);
    // The VTH family is finished once the control bit is written; the filter bit and the table are
    // for the other types.
    if (vth) return TOVI_SUCCESS;
    (void)ToviWriteMacRegister32(Handle, kRctl, rctl);
    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    // The table is written through the shared code's structure. Without one, the two registers
    // have already changed, the table keeps its contents and the call still succeeds.
    if (hw == nullptr) return TOVI_SUCCESS;
    if (enable) {
        // The whole table is opened first and the two exceptional words are overwritten
        // afterwards; in the other order this loop would undo them.
        for (UINT32 i = 0; i < KEVRA_VFTA_DWORDS; ++i) kevra_write_vfta_generic(hw, i, kVlanAllPass);
        kevra_write_vfta_generic(hw, kVlanNonePassWord, 0);
        kevra_write_vfta_generic(hw, kVlanOddPassWord, kVlanOddPass);
    } else {
        kevra_clear_vfta(hw);
    }
    return TOVI_SUCCESS;
}

// ---- receive addresses and pools ----------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return InvalidHandle();
    kevra_hw* hw = ToviVz10xSharedCode(adapter);
    // Valid entries run from 0 to the count minus 1. A missing shared-code structure is reported
    // as an invalid parameter too, since the entry is written through it.
    if (MacAddress == nullptr || hw == nullptr || RarEntry >= ToviGetNumberOfRarEntries(Handle)) {
        return TOVI_INVALID_PARAMETER;
    }
    kevra_rar_set(hw, MacAddress, RarEntry);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind,
                                  BOOLEAN* Av) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    if (MacAddress == nullptr || RarEntryOffset >= ToviGetNumberOfRarEntries(Handle)) return TOVI_INVALID_PARAMETER;
    const UINT32 low = _ToviReadMacReg(Handle, KevraRarLow(RarEntryOffset));
    const UINT32 high = _ToviReadMacReg(Handle, KevraRarHigh(RarEntryOffset));
    // The address is stored lowest byte first: a low word of 0x44332211 gives 11 22 33 44, and the
    // bottom 16 bits of the high word give the last two bytes. The bytes are returned even for an
    // entry that is not marked valid, so a caller who cares must ask for Av.
    for (UINT32 i = 0; i < 4; ++i) MacAddress[i] = static_cast<UINT8>(low >> (8 * i));
    MacAddress[4] = static_cast<UINT8>(high);
    MacAddress[5] = static_cast<UINT8>(high >> 8);
    if (Vind != nullptr) *Vind = PoolOf(ToviGetMacType(Handle), high);
    if (Av != nullptr) *Av = (high & kRarValid) != 0 ? TRUE : FALSE;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    // The mode field is two bits wide on type 52 and three bits on the others, so the mask and the
    // mode value below both depend on the type.
    const UINT32 mode_bits = type == 52 ? 0x3 : 0x7;
    // Switching off clears only the mode field; the receive-address entries keep the pools and
    // valid bits they were given.
    if (Enable == FALSE) {
        ToviVz10xUpdateMacRegister(Handle, kMultipleQueues, mode_bits, 0);
        return TOVI_SUCCESS;
    }
    const UINT32 mode = type == 52 ? 2 : 3;
    // The new value is worked out here but written only after the classification register has been
    // zeroed, so the mode does not take effect with old contents there.
    const UINT32 queues = (_ToviReadMacReg(Handle, kMultipleQueues) & ~mode_bits) | mode;
    if (type != 52) (void)ToviWriteMacRegister32(Handle, kMacClassification, 0);
    (void)ToviWriteMacRegister32(Handle, kMultipleQueues, queues);
    const UINT32 pools = GeometryOf(type).pools;
    for (UINT32 i = 0; i < ToviGetNumberOfRarEntries(Handle); ++i) {
        UINT32 high = _ToviReadMacReg(Handle, KevraRarHigh(i));
        // Entries are dealt to the pools in turn: with 4 pools, entries 0 to 3 get pools 0 to 3
        // and entry 4 starts again at pool 0.
        const UINT32 k = i % pools;
        // Types 52 and 60 take the pool as a number: entry 6 on type 60 gives k = 2 and adds 2 <<
        // 18 = 0x00080000. Types above 60 take one bit per pool: entry 10 on type 62 also gives k
        // = 2 but adds bit 20, 0x00100000. For the remaining types the word is written back as
        // read.
        if (type == 52 || type == 60) {
            high |= kRarValid | k << kRarPoolShift;
        } else if (type > 60) {
            high |= kRarValid | 1u << (kRarPoolShift + k);
        }
        (void)ToviWriteMacRegister32(Handle, KevraRarHigh(i), high);
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                                 BOOLEAN* ContiguousQueuesInPool) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    // This is the same table that spreads the receive addresses, so the reported pool count
    // matches the one used there. Each output may be null, and a type without a row reports one
    // pool with one queue.
    const PoolGeometry geometry = GeometryOf(ToviGetMacType(Handle));
    if (Pools != nullptr) *Pools = geometry.pools;
    if (QueuesPerPool != nullptr) *QueuesPerPool = geometry.queues_per_pool;
    if (ContiguousQueuesInPool != nullptr) *ContiguousQueuesInPool = geometry.contiguous;
    return TOVI_SUCCESS;
}

// ---- two-priority arbitration -------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                   UINT32* NumberOfUserPriorities) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    if (NumberOfUserPriorities == nullptr) return TOVI_INVALID_PARAMETER;
    *NumberOfUserPriorities = kUserPriorities;
    // The priority count has already been stored, so the caller gets 2 on this path as well. Here
    // the receive resources are freed and both current queues go back to 0.
    if (Enable == FALSE || ToviGetMacType(Handle) != 62) {
        (void)ToviFreeReceiveResources(Handle);
        (void)ToviSetCurrentTxQueue(Handle, 0);
        (void)ToviSetCurrentRxQueue(Handle, 0);
        return TOVI_SUCCESS;
    }
    ToviMaskedDebugPrint(kArbiterTrace, "Setting TX FIFO size to 2 buffers of 20K\n");
    (void)ToviWriteMacRegister32(Handle, kTxFifoPartition, kTxTwo20KbBuffers);
    ToviMaskedDebugPrint(kArbiterTrace, "Setting RX FIFO size to 2 buffers of 32K\n");
    (void)ToviWriteMacRegister32(Handle, kRxFifoPartition, kRxTwo32KbBuffers);
    // These two updates clear nothing and only add a bit, so other settings in the registers stay.
    // They come after the FIFO sizes, so both buffers are laid out before two priorities are
    // switched on.
    ToviVz10xUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtTwoPriorities);
    ToviVz10xUpdateMacRegister(Handle, kMultipleQueues, 0, kMultipleQueuesPools);
    (void)ToviSetTxDescriptorType(Handle, TOVI_DESCRIPTOR_ADVANCED);
    (void)ToviSetRxDescriptorType(Handle, TOVI_DESCRIPTOR_ADVANCED);
    TOVI_STATUS status = TOVI_SUCCESS;
    // The bound is the 2 stored above, not anything the caller passed in. The loop selects queue 0
    // and then queue 8 in both directions, so queue 8 is the current one on return.
    for (UINT32 i = 0; i < *NumberOfUserPriorities; ++i) {
        (void)ToviSetCurrentTxQueue(Handle, kQueuesPerPriority * i);
        status = ToviSetCurrentRxQueue(Handle, kQueuesPerPriority * i);
    }
    // This is the result of selecting receive queue 8, the last step of the loop.
    return status;
}
