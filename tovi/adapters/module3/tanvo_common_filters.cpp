// The receive filters of the 10-gigabit families: address entries and their pools, the multicast and unicast
// hash tables, the VLAN filters with their pool entries, and anti-spoofing.
#include <algorithm>

#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_registers.h"
#include "tovi/adapters/module3/tanvo_trace.h"

namespace {

using tanvo_registers::Message;
using tanvo_registers::Read;
using tanvo_registers::Write;

constexpr UINT32 kFctrl = 0x5080;
constexpr UINT32 kFctrlUnicastPromisc = 1u << 9;
constexpr UINT32 kMcstCtrl = 0x5090;
constexpr UINT32 kMcstCtrlEnable = 0x4;
constexpr UINT32 kVtCtl = 0x51B0;
constexpr UINT32 kVtCtlPools = 0x1;
// Also passed as enable_addr to tanvo_set_rar, where the generic routine only tests it for
// nonzero.
constexpr UINT32 kRahValid = 0x80000000;
// Bits 16 to 30 of the high word, which belong neither to the address (bits 0 to 15) nor to the
// valid bit (31). Setting and clearing an entry must carry them over unchanged.
constexpr UINT32 kRahKept = 0x7FFF0000;
constexpr UINT32 kVlvfEnable = 0x80000000;
constexpr UINT32 kVlvfEntries = 64;
constexpr UINT32 kUtaEntries = 128;
constexpr UINT32 kSpoofRegisters = 8;
constexpr UINT32 kPools = 64;
constexpr UINT32 kMaxVlan = 4095;
// 128 words of 32 bits give one bit for each of the 4096 values a 12-bit multicast vector can
// take.
constexpr UINT32 kShadowWords = 128;

UINT32 Ral(UINT32 i) {
    // The entries lie in two banks, but the offset uses the full index in both: entry 15 is at
    // 0x5478 and entry 16 at 0xA280, not at 0xA200.
    return (i < 16 ? 0x5400 : 0xA200) + 8 * i;
}
UINT32 Rah(UINT32 i) {
    return Ral(i) + 4;
}
UINT32 MpsarLo(UINT32 i) {
    return 0xA600 + 8 * i;
}
UINT32 MpsarHi(UINT32 i) {
    return 0xA604 + 8 * i;
}
UINT32 Mta(UINT32 i) {
    return 0x5200 + 4 * i;
}
UINT32 Vfta(UINT32 i) {
    return 0xA000 + 4 * i;
}
UINT32 Vlvf(UINT32 i) {
    return 0xF100 + 4 * i;
}
// Pools 0 to 31 at the entry's first word, 32 to 63 at its second.
UINT32 VlvfPools(UINT32 i, UINT32 pool) {
    return 0xF200 + 8 * i + (pool < 32 ? 0 : 4);
}
UINT32 Uta(UINT32 i) {
    return 0xF400 + 4 * i;
}
UINT32 Pfvfspoof(UINT32 j) {
    return 0x8200 + 4 * j;
}

// Packs the first four address bytes with addr[0] lowest, so 02:11:22:33:44:55 gives 0x33221102
// here and 0x5544 from AddressHigh. The casts keep a byte of 0x80 or more from being shifted into
// the sign bit of an int.
UINT32 AddressLow(const UINT8* addr) {
    return addr[0] | (UINT32{addr[1]} << 8) | (UINT32{addr[2]} << 16) | (UINT32{addr[3]} << 24);
}
UINT32 AddressHigh(const UINT8* addr) {
    return addr[4] | (UINT32{addr[5]} << 8);
}

bool RarInRange(tanvo_hw* hw, UINT32 index, const char* routine) {
    if (index < hw->mac.num_rar_entries) return true;
    Message("%s: RAR index %d is out of range.\n", routine, static_cast<int>(index));
    return false;
}

// A marker for "every pool", outside the valid pool numbers 0 to 63, so a range check on the pool
// has to let it through explicitly.
constexpr UINT32 kAllPools = 0xFFFFFFFF;

// Zeroes entries 1 up to but not including end. Entry 0 holds the station address and is skipped,
// so an end of 0 or 1 does nothing. Unlike tanvo_clear_rar_generic, it also wipes the kept bits of
// the high word.
void ClearEntries(tanvo_hw* hw, UINT32 end) {
    for (UINT32 i = 1; i < end; ++i) {
        Write(hw, Ral(i), 0);
        Write(hw, Rah(i), 0);
    }
}

// Picks 12 bits from the last two address bytes, with the window set by the filter type. For
// addr[4] = 0xAB and addr[5] = 0xCD, type 0 gives 0xCDA and type 3 gives 0xCDAB, cut to 0xDAB by
// the final mask. An unknown type is only logged and yields vector 0. The type used here must
// match the one written to the multicast control register, or the table is filled at positions the
// hardware does not look up.
UINT32 MtaVector(tanvo_hw* hw, const UINT8* addr) {
    UINT32 vector = 0;
    switch (hw->mac.mc_filter_type) {
        case 0:
            vector = (addr[4] >> 4) | (UINT32{addr[5]} << 4);
            break;
        case 1:
            vector = (addr[4] >> 3) | (UINT32{addr[5]} << 5);
            break;
        case 2:
            vector = (addr[4] >> 2) | (UINT32{addr[5]} << 6);
            break;
        case 3:
            vector = addr[4] | (UINT32{addr[5]} << 8);
            break;
        default:
            Message("%s: MC filter type param set incorrectly\n", "tanvo_mta_vector");
            break;
    }
    return vector & 0xFFF;
}

}  // namespace

// ---- receive address table ---------------------------------------------------------------------
INT32 tanvo_set_rar_generic(tanvo_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq, UINT32 enable_addr) {
    TanvoTraceEntry("tanvo_set_rar_generic");
    if (!RarInRange(hw, index, "tanvo_set_rar_generic")) return TANVO_ERR_INVALID_ARGUMENT;
    (void)tanvo_set_kqsel(hw, index, vmdq);
    // The old valid bit is masked out along with the old address, so an enable_addr of 0 leaves
    // the entry disabled even if it was valid before.
    UINT32 rah = Read(hw, Rah(index)) & kRahKept;
    rah |= AddressHigh(addr);
    if (enable_addr != 0) rah |= kRahValid;
    // The low word goes first because the high word carries the valid bit: a newly enabled entry
    // becomes valid only once its whole address is in place.
    Write(hw, Ral(index), AddressLow(addr));
    Write(hw, Rah(index), rah);
    return TANVO_SUCCESS;
}

INT32 tanvo_clear_rar_generic(tanvo_hw* hw, UINT32 index) {
    TanvoTraceEntry("tanvo_clear_rar_generic");
    if (!RarInRange(hw, index, "tanvo_clear_rar_generic")) return TANVO_ERR_INVALID_ARGUMENT;
    // Read before the writes so that the kept bits survive; the address and valid bits are
    // dropped.
    const UINT32 rah = Read(hw, Rah(index));
    Write(hw, Ral(index), 0);
    Write(hw, Rah(index), rah & kRahKept);
    (void)tanvo_clear_kqsel(hw, index, kAllPools);
    return TANVO_SUCCESS;
}

// Brings the receive filters to a known start: station address in entry 0, all other entries
// empty, multicast filtering off and both hash tables cleared. An invalid hw->mac.addr is replaced
// by the address tanvo_get_mac_addr supplies, and entry 0 is then left as it is; a valid one is
// written over entry 0.
INT32 tanvo_init_rx_addrs_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_init_rx_addrs_generic");
    constexpr const char* kRoutine = "tanvo_init_rx_addrs_generic";
    UINT8* addr = hw->mac.addr;
    if (tanvo_validate_mac_addr(addr) != TANVO_SUCCESS) {
        (void)tanvo_get_mac_addr(hw, addr);
        Message("%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", kRoutine, addr[0], addr[1], addr[2]);
        Message("%s: %.2X %.2X %.2X\n", kRoutine, addr[3], addr[4], addr[5]);
    } else {
        Message("%s: Overriding MAC Address in RAR[0]\n", kRoutine);
        Message("%s:  New MAC Addr =%.2X %.2X %.2X ", kRoutine, addr[0], addr[1], addr[2]);
        Message("%s: %.2X %.2X %.2X\n", kRoutine, addr[3], addr[4], addr[5]);
        (void)tanvo_set_rar(hw, 0, addr, 0, kRahValid);
        (void)tanvo_clear_kqsel(hw, 0, kAllPools);
    }
    hw->addr_ctrl.overflow_promisc = 0;
    // Entry 0 counts as used from the start, so tanvo_add_uc_addr hands out secondary entries from
    // 1 upwards.
    hw->addr_ctrl.rar_used_count = 1;
    const UINT32 entries = hw->mac.num_rar_entries;
    Message("%s: Clearing RAR[1-%d]\n", kRoutine, static_cast<int>(entries - 1));
    ClearEntries(hw, entries);
    hw->addr_ctrl.mta_in_use = 0;
    // Written without the enable bit, so multicast filtering stays off until addresses have been
    // loaded.
    Write(hw, kMcstCtrl, static_cast<UINT32>(hw->mac.mc_filter_type));
    Message("%s:  Clearing MTA\n", kRoutine);
    for (UINT32 i = 0; i < hw->mac.mcft_size; ++i) Write(hw, Mta(i), 0);
    (void)tanvo_init_uta_tables(hw);
    return TANVO_SUCCESS;
}

// Takes the next entry in sequence, without looking for duplicates or holes. When the entries run
// out the address is not stored; only overflow_promisc is raised, and
// tanvo_update_uc_addr_list_generic turns that into promiscuous mode.
void tanvo_add_uc_addr(tanvo_hw* hw, UINT8* addr, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_add_uc_addr");
    constexpr const char* kRoutine = "tanvo_add_uc_addr";
    Message("%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", kRoutine, addr[0], addr[1], addr[2], addr[3], addr[4],
            addr[5]);
    tanvo_addr_filter_info& ctrl = hw->addr_ctrl;
    if (ctrl.rar_used_count < hw->mac.num_rar_entries) {
        const UINT32 rar = ctrl.rar_used_count;
        (void)tanvo_set_rar(hw, rar, addr, vmdq, kRahValid);
        Message("%s: Added a secondary address to RAR[%d]\n", kRoutine, static_cast<int>(rar));
        ++ctrl.rar_used_count;
    } else {
        ++ctrl.overflow_promisc;
    }
    Message("%s: tanvo_add_uc_addr Complete\n", kRoutine);
}

// Replaces the whole secondary address list: old entries are cleared, then each address from the
// iterator is added again. The iterator receives a pointer to the cursor, so it can step through
// the list, and fills in the pool of each address.
INT32 tanvo_update_uc_addr_list_generic(tanvo_hw* hw, UINT8* addr_list, UINT32 addr_count, tanvo_mc_addr_itr next) {
    TanvoTraceEntry("tanvo_update_uc_addr_list_generic");
    constexpr const char* kRoutine = "tanvo_update_uc_addr_list_generic";
    tanvo_addr_filter_info& ctrl = hw->addr_ctrl;
    // Both counters are saved before the reset: the old overflow count shows whether the mode has
    // to change, and the old use count bounds the entries to clear.
    const UINT32 old_promisc = ctrl.overflow_promisc;
    const UINT32 used = ctrl.rar_used_count;
    ctrl.rar_used_count = 1;
    ctrl.overflow_promisc = 0;
    Message("%s: Clearing RAR[1-%d]\n", kRoutine, static_cast<int>(used));
    ClearEntries(hw, used);
    UINT8* cursor = addr_list;
    for (UINT32 i = 0; i < addr_count; ++i) {
        Message("%s:  Adding the secondary addresses:\n", kRoutine);
        UINT32 vmdq = 0;
        UINT8* addr = next(hw, &cursor, &vmdq);
        tanvo_add_uc_addr(hw, addr, vmdq);
    }
    // The promiscuous bit is touched only when overflow starts or ends, and not at all while the
    // user has set promiscuous mode. With 20 free entries and 22 addresses the count ends at 2 and
    // the bit is set; a later list of 10 brings it to 0 and clears the bit.
    if (!ctrl.user_set_promisc) {
        if (ctrl.overflow_promisc != 0 && old_promisc == 0) {
            Message("%s:  Entering address overflow promisc mode\n", kRoutine);
            Write(hw, kFctrl, Read(hw, kFctrl) | kFctrlUnicastPromisc);
        } else if (ctrl.overflow_promisc == 0 && old_promisc != 0) {
            Message("%s:  Leaving address overflow promisc mode\n", kRoutine);
            Write(hw, kFctrl, Read(hw, kFctrl) & ~kFctrlUnicastPromisc);
        }
    }
    Message("%s: tanvo_update_uc_addr_list_generic Complete\n", kRoutine);
    return TANVO_SUCCESS;
}

// Adds an address to a pool and returns the entry index, or an error if there is no room. An
// existing valid entry with the same address is preferred and just gains the pool, so one address
// does not take two entries. Next comes the first invalid entry below rar_highwater, and only then
// does the mark move up by one.
INT32 tanvo_insert_mac_addr_generic(tanvo_hw* hw, UINT8* addr, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_insert_mac_addr_generic");
    const UINT32 low = AddressLow(addr);
    const UINT32 high = AddressHigh(addr);
    constexpr UINT32 kNone = 0xFFFFFFFF;
    UINT32 first_empty = kNone;
    UINT32 match = kNone;
    // Entries at or above rar_highwater are not searched, so it must stay above every entry in
    // use. The scan goes on past an empty entry because a match may still follow.
    for (UINT32 i = 0; i < hw->mac.rar_highwater; ++i) {
        const UINT32 rah = Read(hw, Rah(i));
        if ((rah & kRahValid) == 0) {
            if (first_empty == kNone) first_empty = i;
        } else if ((rah & 0xFFFF) == high && Read(hw, Ral(i)) == low) {
            match = i;
            break;
        }
    }
    UINT32 rar = 0;
    if (match != kNone) {
        rar = match;
        (void)tanvo_set_kqsel(hw, rar, vmdq);
    } else if (first_empty != kNone) {
        rar = first_empty;
        (void)tanvo_set_rar(hw, rar, addr, vmdq, kRahValid);
    } else if (hw->mac.rar_highwater < hw->mac.num_rar_entries) {
        rar = hw->mac.rar_highwater++;
        (void)tanvo_set_rar(hw, rar, addr, vmdq, kRahValid);
    } else {
        return TANVO_ERR_INVALID_MAC_ADDR;
    }
    // Entry 0 carries the station address: default-pool traffic must keep arriving through it.
    if (rar == 0) (void)tanvo_clear_kqsel(hw, 0, 0);
    return static_cast<INT32>(rar);
}

// ---- multicast table ---------------------------------------------------------------------------
void tanvo_set_mta(tanvo_hw* hw, UINT8* mc_addr) {
    TanvoTraceEntry("tanvo_set_mta");
    // The counter tells the enable and disable routines that there is something to filter; two
    // addresses with the same vector count twice but share a bit.
    ++hw->addr_ctrl.mta_in_use;
    const UINT32 vector = MtaVector(hw, mc_addr);
    Message("%s:  bit-vector = 0x%03X\n", "tanvo_set_mta", vector);
    // The upper seven bits of the vector choose the word and the lower five the bit: 0xCDA becomes
    // word 102, bit 26. Only the shadow changes here; the caller has to write it to the hardware.
    hw->mac.mta_shadow[(vector >> 5) & 0x7F] |= 1u << (vector & 0x1F);
}

// Builds the table in the shadow and then writes it out whole. Several addresses can share one
// word, so collecting the bits first avoids a register read for each address. Without clear, the
// bits of earlier calls remain and the new ones are added.
INT32 tanvo_update_mc_addr_list_generic(tanvo_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count, tanvo_mc_addr_itr next,
                                        BOOLEAN clear) {
    TanvoTraceEntry("tanvo_update_mc_addr_list_generic");
    constexpr const char* kRoutine = "tanvo_update_mc_addr_list_generic";
    hw->addr_ctrl.num_mc_addrs = mc_addr_count;
    hw->addr_ctrl.mta_in_use = 0;
    if (clear) {
        Message("%s:  Clearing MTA\n", kRoutine);
        std::ranges::fill(hw->mac.mta_shadow, 0u);
    }
    UINT8* cursor = mc_addr_list;
    for (UINT32 i = 0; i < mc_addr_count; ++i) {
        Message("%s:  Adding the multicast addresses:\n", kRoutine);
        UINT32 vmdq = 0;
        tanvo_set_mta(hw, next(hw, &cursor, &vmdq));
    }
    // The shadow holds 128 words; a larger table size must not read past it.
    const UINT32 words = std::min(hw->mac.mcft_size, kShadowWords);
    for (UINT32 i = 0; i < words; ++i) Write(hw, Mta(i), hw->mac.mta_shadow[i]);
    // Filtering is switched on after the table is written, so the hardware does not start matching
    // against a half-loaded table.
    if (hw->addr_ctrl.mta_in_use != 0) {
        Write(hw, kMcstCtrl, static_cast<UINT32>(hw->mac.mc_filter_type) | kMcstCtrlEnable);
    }
    Message("%s: tanvo_update_mc_addr_list_generic Complete\n", kRoutine);
    return TANVO_SUCCESS;
}

INT32 tanvo_enable_mc_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_enable_mc_generic");
    if (hw->addr_ctrl.mta_in_use != 0) {
        Write(hw, kMcstCtrl, static_cast<UINT32>(hw->mac.mc_filter_type) | kMcstCtrlEnable);
    }
    return TANVO_SUCCESS;
}

// Writes the filter type without the enable bit. The table and mta_in_use are left alone, which
// lets tanvo_enable_mc_generic restore filtering without reloading the addresses.
INT32 tanvo_disable_mc_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_disable_mc_generic");
    if (hw->addr_ctrl.mta_in_use != 0) Write(hw, kMcstCtrl, static_cast<UINT32>(hw->mac.mc_filter_type));
    return TANVO_SUCCESS;
}

// ---- pools of the address entries --------------------------------------------------------------
INT32 tanvo_set_kqsel_generic(tanvo_hw* hw, UINT32 rar, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_set_kqsel_generic");
    if (!RarInRange(hw, rar, "tanvo_set_kqsel_generic")) return TANVO_ERR_INVALID_ARGUMENT;
    if (vmdq >= kPools) return TANVO_ERR_INVALID_ARGUMENT;
    // Each entry has 64 pool bits in two registers. The read and OR keep the pools already set:
    // pool 37 becomes bit 5 of the high register.
    const UINT32 reg = vmdq < 32 ? MpsarLo(rar) : MpsarHi(rar);
    Write(hw, reg, Read(hw, reg) | (1u << (vmdq & 31)));
    return TANVO_SUCCESS;
}

// Unlike tanvo_set_kqsel_generic, this replaces the pools instead of adding one: both halves are
// written, so the entry ends up in exactly one pool.
INT32 tanvo_set_kqsel_san_mac_generic(tanvo_hw* hw, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_set_kqsel_san_mac_generic");
    if (vmdq >= kPools) return TANVO_ERR_INVALID_ARGUMENT;
    const UINT32 rar = hw->mac.san_mac_rar_index;
    if (vmdq < 32) {
        Write(hw, MpsarLo(rar), 1u << vmdq);
        Write(hw, MpsarHi(rar), 0);
    } else {
        Write(hw, MpsarLo(rar), 0);
        Write(hw, MpsarHi(rar), 1u << (vmdq - 32));
    }
    return TANVO_SUCCESS;
}

// Removes one pool, or all of them with kAllPools, from an address entry. When the last pool goes,
// the entry itself is cleared too, except entry 0.
INT32 tanvo_clear_kqsel_generic(tanvo_hw* hw, UINT32 rar, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_clear_kqsel_generic");
    if (!RarInRange(hw, rar, "tanvo_clear_kqsel_generic")) return TANVO_ERR_INVALID_ARGUMENT;
    if (vmdq >= kPools && vmdq != kAllPools) return TANVO_ERR_INVALID_ARGUMENT;
    UINT32 lo = Read(hw, MpsarLo(rar));
    UINT32 hi = Read(hw, MpsarHi(rar));
    // This also ends the mutual calls between clearing an entry and clearing its pools:
    // tanvo_clear_rar_generic asks for all pools to be cleared, and this routine clears the entry
    // in turn. The second time round both words are zero and it stops here.
    if (lo == 0 && hi == 0) return TANVO_SUCCESS;
    if (vmdq == kAllPools) {
        if (lo != 0) Write(hw, MpsarLo(rar), 0);
        if (hi != 0) Write(hw, MpsarHi(rar), 0);
    } else if (vmdq < 32) {
        lo &= ~(1u << vmdq);
        Write(hw, MpsarLo(rar), lo);
        // With any pool left in either half the entry is still in use and must keep its address.
        if (lo != 0 || hi != 0) return TANVO_SUCCESS;
    } else {
        hi &= ~(1u << (vmdq - 32));
        Write(hw, MpsarHi(rar), hi);
        if (lo != 0 || hi != 0) return TANVO_SUCCESS;
    }
    // Entry 0 keeps the station address even without a pool.
    if (rar != 0) (void)tanvo_clear_rar(hw, rar);
    return TANVO_SUCCESS;
}

// ---- unicast table -----------------------------------------------------------------------------
INT32 tanvo_init_uta_tables_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_init_uta_tables_generic");
    Message("%s:  Clearing UTA\n", "tanvo_init_uta_tables_generic");
    for (UINT32 i = 0; i < kUtaEntries; ++i) Write(hw, Uta(i), 0);
    return TANVO_SUCCESS;
}

// ---- VLAN filters ------------------------------------------------------------------------------
INT32 tanvo_find_vlvf_slot(tanvo_hw* hw, UINT32 vlan) {
    TanvoTraceEntry("tanvo_find_vlvf_slot");
    if (vlan == 0) return 0;
    // Zero can stand for "none found" because the search starts at slot 1.
    INT32 empty = 0;
    for (UINT32 i = 1; i < kVlvfEntries; ++i) {
        const UINT32 bits = Read(hw, Vlvf(i));
        // The whole table is searched before a free slot is accepted. Removed VLANs leave holes,
        // so the VLAN may sit behind one, and stopping early would register it twice.
        if (bits == 0) {
            if (empty == 0) empty = static_cast<INT32>(i);
        } else if ((bits & 0xFFF) == vlan) {
            return static_cast<INT32>(i);
        }
    }
    if (empty != 0) return empty;
    Message("%s: No space in VLVF.\n", "tanvo_find_vlvf_slot");
    return TANVO_ERR_NO_SPACE;
}

// Adds or removes one pool for a VLAN in the pool-aware filter. On removal it can reset
// *vfta_changed to tell the caller to leave the shared VFTA bit alone; the pointer may be null.
INT32 tanvo_set_vlvf_generic(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on, BOOLEAN* vfta_changed) {
    TanvoTraceEntry("tanvo_set_vlvf_generic");
    if (vlan > kMaxVlan || vind >= kPools) return TANVO_ERR_PARAM;
    // With pools disabled there is nothing to track; success with the flag untouched lets the
    // caller go on and update the VFTA.
    if ((Read(hw, kVtCtl) & kVtCtlPools) == 0) return TANVO_SUCCESS;
    const INT32 slot = tanvo_find_vlvf_slot(hw, vlan);
    if (slot < 0) return slot;
    const UINT32 entry = static_cast<UINT32>(slot);
    const UINT32 reg = VlvfPools(entry, vind);
    const UINT32 bit = 1u << (vind & 31);
    bool pools_left = true;
    if (vlan_on) {
        Write(hw, reg, Read(hw, reg) | bit);
    } else {
        const UINT32 bits = Read(hw, reg) & ~bit;
        Write(hw, reg, bits);
        // Reads the other 32 pools of the entry, since the slot may be freed only when both halves
        // are empty.
        const UINT32 other = Read(hw, VlvfPools(entry, vind < 32 ? 32 : 0));
        pools_left = (bits | other) != 0;
    }
    if (pools_left) {
        Write(hw, Vlvf(entry), vlan | kVlvfEnable);
        // Another pool still uses the VLAN: its VFTA bit stays.
        if (!vlan_on && vfta_changed != nullptr) *vfta_changed = FALSE;
    } else {
        // A zero word is what tanvo_find_vlvf_slot recognises as a free slot.
        Write(hw, Vlvf(entry), 0);
    }
    return TANVO_SUCCESS;
}

// Switches a VLAN on or off for one pool. The VFTA has a single bit per VLAN shared by all pools,
// so the VLVF step runs first and may veto clearing it. For VLAN 100 the bit is number 4 of word
// 3.
INT32 tanvo_set_vfta_generic(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on) {
    TanvoTraceEntry("tanvo_set_vfta_generic");
    if (vlan > kMaxVlan || vind >= kPools) return TANVO_ERR_PARAM;
    const UINT32 reg = Vfta((vlan >> 5) & 0x7F);
    const UINT32 bit = 1u << (vlan & 0x1F);
    UINT32 bits = Read(hw, reg);
    BOOLEAN changed = FALSE;
    if (vlan_on && (bits & bit) == 0) {
        changed = TRUE;
        bits |= bit;
    } else if (!vlan_on && (bits & bit) != 0) {
        changed = TRUE;
        bits &= ~bit;
    }
    const INT32 status = tanvo_set_vlvf_generic(hw, vlan, vind, vlan_on, &changed);
    // On failure, such as a full VLVF table, the VFTA has not been written yet and keeps its old
    // state.
    if (status != TANVO_SUCCESS) return status;
    // An unchanged bit costs no write, but the VLVF step above still had to run, because the pool
    // may be new to a VLAN that is already on.
    if (changed) Write(hw, reg, bits);
    return TANVO_SUCCESS;
}

INT32 tanvo_clear_vfta_generic(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_clear_vfta_generic");
    for (UINT32 i = 0; i < hw->mac.vft_size; ++i) Write(hw, Vfta(i), 0);
    for (UINT32 i = 0; i < kVlvfEntries; ++i) {
        Write(hw, Vlvf(i), 0);
        // Pool numbers 0 and 32 serve only to select the two halves of the entry's pool bits.
        Write(hw, VlvfPools(i, 0), 0);
        Write(hw, VlvfPools(i, 32), 0);
    }
    return TANVO_SUCCESS;
}

// ---- anti-spoofing -----------------------------------------------------------------------------
void tanvo_set_mac_anti_spoofing(tanvo_hw* hw, BOOLEAN enable, int pf) {
    TanvoTraceEntry("tanvo_set_mac_anti_spoofing");
    if (pf < 0) return;
    const UINT32 pools = static_cast<UINT32>(pf);
    const UINT32 full = std::min(pools / 8, kSpoofRegisters);
    UINT32 j = 0;
    for (; j < full; ++j) Write(hw, Pfvfspoof(j), enable ? 0xFF : 0);
    // Skipped when pf is 64 or more, as all eight registers are then already written. If pf is a
    // multiple of eight, the mask works out to 0.
    if (j < kSpoofRegisters) {
        Write(hw, Pfvfspoof(j), enable ? (1u << (pools % 8)) - 1 : 0);
        ++j;
    }
    for (; j < kSpoofRegisters; ++j) Write(hw, Pfvfspoof(j), 0);
}

// Changes the VLAN check of a single pool and keeps all other bits of its register, including the
// MAC checks. These flags sit eight bits above the MAC ones: pool 19 is bit 11 of register 2.
void tanvo_set_vlan_anti_spoofing(tanvo_hw* hw, BOOLEAN enable, int vf) {
    TanvoTraceEntry("tanvo_set_vlan_anti_spoofing");
    if (vf < 0 || static_cast<UINT32>(vf) >= kPools) return;
    const UINT32 pool = static_cast<UINT32>(vf);
    const UINT32 reg = Pfvfspoof(pool / 8);
    const UINT32 bit = 1u << ((pool % 8) + 8);
    const UINT32 bits = Read(hw, reg);
    Write(hw, reg, enable ? bits | bit : bits & ~bit);
}
