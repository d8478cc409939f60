// Register access of the shared code: every register read and write of subsystem 6 goes through these, with the
// rest of its glue onto the adapter library (configuration words, ports, the flash window, the software flag).
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"

inline constexpr UINT32 KEVRA_STATUS = 0x0008;
inline constexpr UINT32 KEVRA_EXTCNF_CTRL = 0x0F00;
inline constexpr UINT32 KEVRA_EXTCNF_CTRL_SWFLAG = 0x00000020;

// The oldest family's register layout; offsets outside its table come back unchanged.
UINT32 kevra_translate_register_VZ101(UINT32 reg);

// Through the core's MAC register access, translated below kevra_VZ102. A failed read gives 0.
UINT32 kevra_read_reg(kevra_hw* hw, UINT32 reg);
void kevra_write_reg(kevra_hw* hw, UINT32 reg, UINT32 value);
// Read, clear the `clear` bits, set the `set` bits, write.
inline void KevraUpdateReg(kevra_hw* hw, UINT32 reg, UINT32 clear, UINT32 set) {
    kevra_write_reg(hw, reg, (kevra_read_reg(hw, reg) & ~clear) | set);
}
// A STATUS read whose value is dropped: makes earlier writes reach the device.
void kevra_write_flush(kevra_hw* hw);

// ---- PCI configuration of the adapter hw->back ------------------------------------------------
// The word at byte offset reg (0 when the read fails); above 256 *value is left as it is.
void kevra_read_pci_cfg(kevra_hw* hw, UINT32 reg, UINT16* value);
void kevra_write_pci_cfg(kevra_hw* hw, UINT32 reg, UINT16* value);
// Reads nothing: always 1.
INT32 kevra_read_pcie_cap_reg(kevra_hw* hw, UINT32 reg, UINT16* value);
// Memory-write-invalidate in the command register, only when the adapter may write its configuration.
void kevra_pci_set_mwi(kevra_hw* hw);
void kevra_pci_clear_mwi(kevra_hw* hw);

// ---- ports ------------------------------------------------------------------------------------------
UINT32 kevra_io_read(kevra_hw* hw, UINT16 port);
void kevra_io_write(kevra_hw* hw, UINT16 port, UINT32 value);
// MAC registers through the I/O window; a failed read gives 0.
void _ToviKEVRAWriteMacRegPortIo(TOVI_ADAPTER_HANDLE handle, UINT32 register_offset, UINT32 value);
UINT32 _ToviKEVRAReadMacRegPortIo(TOVI_ADAPTER_HANDLE handle, UINT32 register_offset);

// ---- the VTH/VQT flash-controller window (flash_address + reg; the handle is not used) --------------
UINT8 _ToviKEVRAReadVth8Reg8(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg);
void _ToviKEVRAWriteVth8Reg8(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg, UINT8 value);
UINT16 _ToviKEVRAReadVth8Reg16(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg);
void _ToviKEVRAWriteVth8Reg16(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg, UINT16 value);
UINT32 _ToviKEVRAReadVth8Reg(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg);
void _ToviKEVRAWriteVth8Reg(TOVI_ADAPTER_HANDLE handle, UINT8* flash_address, UINT32 reg, UINT32 value);

// ---- the software flag (EXTCNF_CTRL bit 5) of the VTH/VQT PHY tables --------------------------------
// Lax on purpose: both time-outs only print, and the caller goes on as if it held the flag.
INT32 kevra_acquire_swflag_vth8lan_zj(kevra_hw* hw);
void kevra_release_swflag_vth8lan_zj(kevra_hw* hw);
