// The register paths the hardware layers share: the MAC registers through
// the window of two dwords in PCI configuration space (for modules whose
// memory BAR cannot be mapped), 16-bit PCI Express configuration words,
// register reads that answer the value, paged PHY access and the module's
// split of a PHY register number into page and register.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/tovicodes.h"

// A paged PHY register number: page << 5 | register, 16 bits.
inline constexpr UINT32 TOVI_PHY_PAGE_SHIFT = 5;
inline constexpr UINT32 TOVI_PHY_PAGE_MASK = 0x7FF;
inline constexpr UINT32 TOVI_PHY_PAGE_REGISTER_MASK = 0x1F;

// The gigabit module's window: configuration bytes 0x98 and 0x9C.
inline constexpr TOVI_REGISTER TOVI_GIGABIT_CSR_ADDRESS_DWORD = 38;
inline constexpr TOVI_REGISTER TOVI_GIGABIT_CSR_DATA_DWORD = 39;
inline constexpr UINT32 TOVI_GIGABIT_CSR_ENABLE_MASK = 0x80000000;

// ---- the register window -----------------------------------------------------------------
// The handle is the module's own, unchecked; the adapter's PciCsrIoInfo
// must be filled and its lock initialised. 1 when the window is not
// configured, else the first failing configuration access's status; the
// lock is free again in every case.
TOVI_STATUS _ToviGenericReadMacRegister32Pci(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value);
TOVI_STATUS _ToviGenericWriteMacRegister32Pci(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value);

// ---- configuration words and register values -----------------------------------------------
// The bytes read, little-endian; a failed read leaves 0 where a byte was not read.
UINT16 _ToviReadPciExWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset);
TOVI_STATUS _ToviWritePciExWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value);
// A failed read answers 0.
UINT32 _ToviReadMacReg(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset);
// Offset + 4 in the high half, Offset in the low; a failed half is 0.
UINT64 _ToviRead64BitMacReg(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset);

// ---- paged PHY registers --------------------------------------------------------------------
TOVI_STATUS _ToviGenericReadPhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16* Value);
TOVI_STATUS _ToviGenericWritePhyRegister16Ex(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT16 Value);
// 1 for a handle that is not live; the module's answer; 3 (a true value)
// when the module does not split register numbers.
BOOLEAN _ToviExtractPhyPage(TOVI_ADAPTER_HANDLE Handle, UINT32 PhyRegister, UINT16* PhyPage);
