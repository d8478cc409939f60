/*
 * Programs the receive address and VLAN filters of the VZ411 family by read-modify-write on its
 * registers, keeping one 4-bit pool index per address entry and per VLAN. The pool routines check
 * the address index against hw->mac.num_rar_entries and the VLAN routine checks the identifier
 * before a register is touched. The clearing loops run to hw->mac.vft_size, so both fields have to
 * be filled in first.
 */
#include "tovi/adapters/module3/tanvo_VZ411.h"

#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_phy.h"
#include "tovi/adapters/module3/tanvo_registers.h"
#include "tovi/adapters/module3/tanvo_trace.h"

namespace {

using tanvo_registers::Message;
using tanvo_registers::Read;
using tanvo_registers::Write;

constexpr UINT32 kRahPoolShift = 18;
constexpr UINT32 kRahPool = 0xFu << kRahPoolShift;
constexpr UINT32 kPoolIndex = 0xF;
constexpr UINT32 kVlanPoolGroups = 4;
constexpr UINT32 kMaxVlan = 4095;

// The entries lie in two banks: entry 15 is at 0x547C, entry 16 at 0xA284.
UINT32 Rah(UINT32 i) {
    return (i < 16 ? 0x5404 : 0xA204) + 8 * i;
}
UINT32 Vfta(UINT32 i) {
    return 0xA000 + 4 * i;
}
// Groups are 512 bytes apart: group 1, register 2 is at 0xA408.
UINT32 VlanPoolTable(UINT32 group, UINT32 reg) {
    return 0xA200 + 512 * group + 4 * reg;
}

bool RarInRange(tanvo_hw* hw, UINT32 index, const char* routine) {
    if (index < hw->mac.num_rar_entries) return true;
    Message("%s: RAR index %d is out of range.\n", routine, static_cast<int>(index));
    return false;
}

}  // namespace

// Only the generic operations so far; the family's own come on top of them.
INT32 tanvo_init_ops_VZ411(tanvo_hw* hw) {
    (void)tanvo_init_phy_ops_generic(hw);
    return tanvo_init_ops_generic(hw);
}

INT32 tanvo_set_kqsel_VZ411(tanvo_hw* hw, UINT32 rar, UINT32 vmdq) {
    TanvoTraceEntry("tanvo_set_kqsel_VZ411");
    if (!RarInRange(hw, rar, "tanvo_set_kqsel_VZ411")) return TANVO_ERR_INVALID_ARGUMENT;
    const UINT32 rah = Read(hw, Rah(rar));
    Write(hw, Rah(rar), (rah & ~kRahPool) | ((vmdq & kPoolIndex) << kRahPoolShift));
    return TANVO_SUCCESS;
}

INT32 tanvo_clear_kqsel_VZ411(tanvo_hw* hw, UINT32 rar, UINT32) {
    TanvoTraceEntry("tanvo_clear_kqsel_VZ411");
    if (!RarInRange(hw, rar, "tanvo_clear_kqsel_VZ411")) return TANVO_ERR_INVALID_ARGUMENT;
    const UINT32 rah = Read(hw, Rah(rar));
    // An index that is already 0 costs no write.
    if ((rah & kRahPool) != 0) Write(hw, Rah(rar), rah & ~kRahPool);
    return TANVO_SUCCESS;
}

INT32 tanvo_set_vfta_VZ411(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on) {
    TanvoTraceEntry("tanvo_set_vfta_VZ411");
    if (vlan > kMaxVlan) return TANVO_ERR_PARAM;
    // VLAN 100 gives register 3, group 0, shift 16 and filter bit 4: its pool index goes to
    // 0xA20C, its bit to 0xA00C.
    const UINT32 reg = (vlan >> 5) & 0x7F;
    const UINT32 table = VlanPoolTable((vlan >> 3) & 3, reg);
    const UINT32 shift = (vlan & 7) * 4;
    // A pool above 15 would spill into the neighbouring VLANs' indexes.
    const UINT32 pools = Read(hw, table);
    // Written even when vlan_on is FALSE; only the filter bit below follows vlan_on.
    Write(hw, table, (pools & ~(kPoolIndex << shift)) | ((vind & kPoolIndex) << shift));
    const UINT32 bit = 1u << (vlan & 0x1F);
    const UINT32 bits = Read(hw, Vfta(reg));
    Write(hw, Vfta(reg), vlan_on ? bits | bit : bits & ~bit);
    return TANVO_SUCCESS;
}

INT32 tanvo_clear_vfta_VZ411(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_clear_vfta_VZ411");
    for (UINT32 i = 0; i < hw->mac.vft_size; ++i) Write(hw, Vfta(i), 0);
    for (UINT32 group = 0; group < kVlanPoolGroups; ++group) {
        for (UINT32 reg = 0; reg < hw->mac.vft_size; ++reg) Write(hw, VlanPoolTable(group, reg), 0);
    }
    return TANVO_SUCCESS;
}
