// Register access and the glue onto the adapter library.
#include "tovi/adapters/module0/kevra_osdep.h"

#include <array>

#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pci_i.h"

namespace {

// One register, or a register array whose elements keep their distance from the translated base.
struct Vz101Range {
    // Offsets from here up to from + bytes - 1 belong to the entry, and the element at from + n
    // moves to to + n.
    UINT32 from;
    UINT32 bytes;
    UINT32 to;
};

// The ranges do not overlap, so the first match is the only one and the order of the entries is
// free. A single register is 4 bytes wide, which leaves a gap such as 0x2164, between 0x2160 and
// 0x2168, untranslated.
constexpr std::array<Vz101Range, 26> kVz101Layout = {{
    {0x2160, 4, 0x0168},       {0x2168, 4, 0x0160}, {0x2410, 4, 0x8000}, {0x2418, 4, 0x8008},
    {0x2800, 4, 0x0110},       {0x2804, 4, 0x0114}, {0x2808, 4, 0x0118}, {0x2810, 4, 0x0120},
    {0x2818, 4, 0x0128},       {0x2820, 4, 0x0108}, {0x2900, 4, 0x0138}, {0x2904, 4, 0x013C},
    {0x2908, 4, 0x0140},       {0x2910, 4, 0x0148}, {0x2918, 4, 0x0150}, {0x3410, 4, 0x8010},
    {0x3418, 4, 0x8018},       {0x3800, 4, 0x0420}, {0x3804, 4, 0x0424}, {0x3808, 4, 0x0428},
    {0x3810, 4, 0x0430},       {0x3818, 4, 0x0438}, {0x3820, 4, 0x0440}, {0x05200, 128 * 4, 0x0200},  // multicast table
    {0x05400, 16 * 8, 0x0040},  // receive addresses, two registers each
    {0x5600, 128 * 4, 0x0600},  // VLAN filter table
}};

constexpr UINT32 kPciCommand = 0x04;
constexpr UINT16 kPciCommandMwi = 0x0010;
// Offsets past the 256-byte header space are not read at all.
constexpr UINT32 kLastConfigOffset = 256;

constexpr char kAcquireName[] = "kevra_acquire_swflag_vth8lan_zj";
constexpr char kReleaseName[] = "kevra_release_swflag_vth8lan_zj";
constexpr UINT32 kSwflagFreePolls = 100;
constexpr UINT32 kSwflagSetPolls = 200;

// hw->back must already point at the adapter structure, because the cast checks nothing. The const
// of hw does not extend to the adapter it leads to.
TOVI_ADAPTER_STRUCTURE& Adapter(const kevra_hw* hw) {
    return *static_cast<TOVI_ADAPTER_STRUCTURE*>(hw->back);
}

// Depends on the order of the mac type values: everything below kevra_VZ102 uses the old layout,
// so a hw still at kevra_undefined gets translated offsets too.
UINT32 RegisterOffset(const kevra_hw* hw, UINT32 reg) {
    return hw->mac.type < kevra_VZ102 ? kevra_translate_register_VZ101(reg) : reg;
}

// The two bytes the offset selects; false when the read failed (*word is then 0).
bool ReadConfigWord(const kevra_hw* hw, UINT32 reg, UINT16* word) {
    // The library is asked for a dword by index, with a mask for the two bytes wanted. For reg
    // 0x0E that is dword 3 with mask 0xC, and the word is then taken from bits 16-31.
    const bool aligned = reg % 4 == 0;
    UINT32 dword = 0;
    const bool read =
        ToviReadPciConfigVariable(Adapter(hw).DeviceLocation, reg / 4, aligned ? 0x3 : 0xC, &dword) == TOVI_SUCCESS;
    // Whatever a failed call left in dword is dropped, so the caller gets a definite 0.
    if (!read) dword = 0;
    *word = static_cast<UINT16>(aligned ? dword : dword >> 16);
    return read;
}

// Only bit 4 changes, in the word the device holds now: nothing fills a saved copy before this runs, and writing
// one back would stop decoding and bus mastering.
void ChangeMwi(kevra_hw* hw, bool enable) {
    // Without this flag the configuration is neither read nor written, and both MWI calls do
    // nothing.
    if ((Adapter(hw).InitFlags & TOVI_INIT_FLAG_COMMAND_REGISTER) == 0) return;
    UINT16 command = 0;
    // A failed read leaves command at 0; writing that back would clear every other command bit.
    if (!ReadConfigWord(hw, kPciCommand, &command)) return;
    // A command word of 0x0007 becomes 0x0017 when enabling and returns to 0x0007 when disabling.
    command = enable ? static_cast<UINT16>(command | kPciCommandMwi) : static_cast<UINT16>(command & ~kPciCommandMwi);
    kevra_write_pci_cfg(hw, kPciCommand, &command);
}

}  // namespace

UINT32 kevra_translate_register_VZ101(UINT32 reg) {
    for (const Vz101Range& range : kVz101Layout) {
        // Offset 0x540C lies 0xC into the range at 0x5400, so it comes out as 0x0040 + 0xC =
        // 0x004C.
        if (reg >= range.from && reg - range.from < range.bytes) return range.to + (reg - range.from);
    }
    return reg;
}

// A result of 0 has two meanings, a register that holds 0 or a read that failed, and no status
// tells them apart.
UINT32 kevra_read_reg(kevra_hw* hw, UINT32 reg) {
    return _ToviReadMacReg(hw->back, RegisterOffset(hw, reg));
}

// The status of the write is dropped; a caller that must know whether a value took effect reads
// the register back, as the software flag routine does.
void kevra_write_reg(kevra_hw* hw, UINT32 reg, UINT32 value) {
    (void)ToviWriteMacRegister32(hw->back, RegisterOffset(hw, reg), value);
}

// Writes may be posted on their way to the device, and a read behind them completes only after
// they have arrived. STATUS is outside the translation table, so its offset holds for every
// family.
void kevra_write_flush(kevra_hw* hw) {
    (void)kevra_read_reg(hw, KEVRA_STATUS);
}

// ---- PCI configuration ------------------------------------------------------------------------------

void kevra_read_pci_cfg(kevra_hw* hw, UINT32 reg, UINT16* value) {
    // Offset 256 itself passes this test; the library refuses dword 64 and *value becomes 0. From
    // 257 on *value keeps what the caller put there.
    if (reg > kLastConfigOffset) return;
    (void)ReadConfigWord(hw, reg, value);
}

void kevra_write_pci_cfg(kevra_hw* hw, UINT32 reg, UINT16* value) {
    (void)_ToviWritePciConfig16(Adapter(hw).DeviceLocation, reg, *value);
}

// *value is never set, so a caller has to test the result before using it.
INT32 kevra_read_pcie_cap_reg(kevra_hw*, UINT32, UINT16*) {
    return 1;
}

void kevra_pci_set_mwi(kevra_hw* hw) {
    ChangeMwi(hw, true);
}

void kevra_pci_clear_mwi(kevra_hw* hw) {
    ChangeMwi(hw, false);
}

// ---- ports --------------------------------------------------------------------------------------------

UINT32 kevra_io_read(kevra_hw*, UINT16 port) {
    return ToviReadPort32(port);
}

void kevra_io_write(kevra_hw*, UINT16 port, UINT32 value) {
    (void)ToviWritePort32(port, value);
}

// The offset goes to the I/O window as it is, without the translation that kevra_write_reg
// applies.
void _ToviKEVRAWriteMacRegPortIo(TOVI_ADAPTER_HANDLE handle, UINT32 register_offset, UINT32 value) {
    (void)ToviVz10xWriteMacRegisterIo32(handle, register_offset, value);
}

UINT32 _ToviKEVRAReadMacRegPortIo(TOVI_ADAPTER_HANDLE handle, UINT32 register_offset) {
    UINT32 value = 0;
    if (ToviVz10xReadMacRegisterIo32(handle, register_offset, &value) != TOVI_SUCCESS) return 0;
    return value;
}

// ---- the flash-controller window -------------------------------------------------------------------

UINT8 _ToviKEVRAReadVth8Reg8(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg) {
    // Nothing here knows the size of the window: the caller must keep reg plus the access width
    // inside the mapping. This holds for all six window routines.
    return ToviReadRegister8(flash_address + reg);
}

void _ToviKEVRAWriteVth8Reg8(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg, UINT8 value) {
    (void)ToviWriteRegister8(flash_address + reg, value);
}

UINT16 _ToviKEVRAReadVth8Reg16(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg) {
    return ToviReadRegister16(flash_address + reg);
}

void _ToviKEVRAWriteVth8Reg16(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg, UINT16 value) {
    (void)ToviWriteRegister16(flash_address + reg, value);
}

UINT32 _ToviKEVRAReadVth8Reg(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg) {
    return ToviReadRegister32(flash_address + reg);
}

void _ToviKEVRAWriteVth8Reg(TOVI_ADAPTER_HANDLE, UINT8* flash_address, UINT32 reg, UINT32 value) {
    (void)ToviWriteRegister32(flash_address + reg, value);
}

// ---- the software flag -------------------------------------------------------------------------------

INT32 kevra_acquire_swflag_vth8lan_zj(kevra_hw* hw) {
    (void)kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    KevraTraceEntry(kAcquireName);
    UINT32 extcnf_ctrl = 0;
    bool free = false;
    // A taken flag costs 1 ms per poll, so the wait ends after about 100 ms. The last value read
    // stays in extcnf_ctrl and is the base of the write below.
    for (UINT32 poll = 0; poll < kSwflagFreePolls && !free; ++poll) {
        extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
        free = (extcnf_ctrl & KEVRA_EXTCNF_CTRL_SWFLAG) == 0;
        if (!free) ToviDelayMilliseconds(1);
    }
    // Nothing is written on this path, so EXTCNF_CTRL stays as the other holder left it.
    if (!free) {
        KevraReport("%s: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it set.\n",
                    kAcquireName);
        return KEVRA_SUCCESS;
    }
    kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl | KEVRA_EXTCNF_CTRL_SWFLAG);
    // The flag counts as set only once the device shows it on a read; it gets about 200 ms for
    // that.
    for (UINT32 poll = 0; poll < kSwflagSetPolls; ++poll) {
        if ((kevra_read_reg(hw, KEVRA_EXTCNF_CTRL) & KEVRA_EXTCNF_CTRL_SWFLAG) != 0) return KEVRA_SUCCESS;
        ToviDelayMilliseconds(1);
    }
    KevraReport("%s: Failed to acquire the semaphore. Ignoring anyway\n", kAcquireName);
    return KEVRA_SUCCESS;
}

void kevra_release_swflag_vth8lan_zj(kevra_hw* hw) {
    KevraTraceEntry(kReleaseName);
    // Read first so that the other bits survive: 0x800000E5 is written back as 0x800000C5.
    const UINT32 extcnf_ctrl = kevra_read_reg(hw, KEVRA_EXTCNF_CTRL);
    kevra_write_reg(hw, KEVRA_EXTCNF_CTRL, extcnf_ctrl & ~KEVRA_EXTCNF_CTRL_SWFLAG);
}
