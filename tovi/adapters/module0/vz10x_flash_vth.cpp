// The VTH/VQT families' GbE flash behind the platform flash controller: the controller window's mapping, the
// hardware-sequencing accessors over the shared code's NVM-bank routines, and the software-sequencing path that
// programs the opcode menu and runs single cycles when the flash descriptor is not valid.
#include <array>

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/strings.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/toviflash.h"

namespace {

constexpr UINT32 kFlashTrace = TOVI_DEBUG_FLASH;

constexpr UINT32 kRegion = 0x00;
constexpr UINT32 kHwStatus = 0x04;
constexpr UINT32 kAddress = 0x08;
constexpr UINT32 kData0 = 0x10;
// Status and control share offset 0x90. Status is the low byte, reached with 8-bit accesses, and
// control is the upper 24 bits of the 32-bit register, which is why the control accessors shift by
// 8.
constexpr UINT32 kSwStatus = 0x90;
constexpr UINT32 kSwControl = 0x90;
constexpr UINT32 kPrefix = 0x94;
constexpr UINT32 kTypes = 0x96;
constexpr UINT32 kMenuLow = 0x98;
constexpr UINT32 kMenuHigh = 0x9C;
constexpr UINT32 kWindowLength = 0xA0;

// Serves as the rounding step in RegionFits, the stride of the sector erase loop and the unit of
// the base and limit fields in the region register.
constexpr UINT32 kSectorBytes = 4096;
constexpr UINT32 kSectorField = 0x1FFF;
constexpr UINT16 kVthFlashId = 0xA086;
// Placeholder chip ID set when the window is mapped. Its high byte is 0xFF, so
// ToviVthFlashControlWriteEnable does not take the part for an SST chip.
constexpr UINT16 kNoChipId = 0xFFFF;
constexpr UINT16 kHwInProgress = 1u << 5;
constexpr UINT16 kDescriptorValid = 1u << 14;

constexpr UINT8 kInProgress = 1u << 0;
constexpr UINT8 kDone = 1u << 2;
constexpr UINT8 kError = 1u << 3;
// A bit of the control word as ToviVthFlashControlSSReadCtrl returns it, so it lands in bit 9 of
// the 32-bit register, not in the status byte.
constexpr UINT32 kGo = 1u << 1;
constexpr UINT32 kPrepareReads = 5000;
constexpr UINT32 kCyclePolls = 5000;
// Each poll in ToviVthFlashControlSSCycle waits one microsecond first, so an erase gets at least
// 15 seconds, while kCyclePolls gives the other cycles at least 5 milliseconds.
constexpr UINT32 kErasePolls = 15'000'000;

// The first four flash bytes read as a little-endian word, so the flash holds 5A A5 F0 0F in that
// order.
constexpr UINT32 kSignature = 0x0FF0A55A;
constexpr UINT32 kSmallestDensity = 0x80000;
constexpr UINT16 kOpcodeTypes = 0xFA6F;
// Tried in this order by ToviVthFlashControlInitSwSeq, which stops at the first opcode that yields
// a known chip ID.
constexpr std::array<UINT8, 4> kReadIdOpcodes{0x90, 0xAB, 0x15, 0x9F};
constexpr UINT8 kSstManufacturer = 0xBF;
constexpr UINT8 kSstStatusBits = 0x32;
constexpr UINT32 kDefaultChipSize = 0x10000;

// A cycle of the controller: its control word bits cleared and set, and its poll count.
struct Cycle {
    // Applied before the set bits, so a bit in both masks ends up set, as 0x0020 does in
    // kReadByteCycle. It has to cover the fields an earlier cycle may have left behind.
    UINT32 clear;
    UINT32 set;
    UINT32 polls;
};
// No cycle in this table clears or sets kGo. ToviVthFlashControlSSCycle adds that bit in a
// separate write, once address, data and control are in place.
constexpr Cycle kReadIdCycle{0x0374, 0x4250, kCyclePolls};
constexpr Cycle kReadByteCycle{0x0374, 0x4020, kCyclePolls};
constexpr Cycle kWriteByteCycle{0x0378, 0x4014, kCyclePolls};
constexpr Cycle kWriteDisableCycle{0x4370, 0x0030, kCyclePolls};
constexpr Cycle kSstWriteEnableCycle{0x0370, 0x400C, kCyclePolls};
constexpr Cycle kSectorEraseCycle{0x4078, 0x0064, kErasePolls};
constexpr Cycle kBlockEraseCycle{0x4378, 0x0074, kErasePolls};

TOVI_ADAPTER_STRUCTURE* AdapterOf(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
}

// The software-sequencing functions answer a null handle with this code, while the
// hardware-sequencing accessors answer it with TOVI_INVALID_PARAMETER.
TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// Null until _ToviVz10xMapVthFlashController has stored a mapping, so callers test it before any
// register access.
UINT8* Window(TOVI_ADAPTER_STRUCTURE* Adapter) {
    return static_cast<UINT8*>(Adapter->FlashInfo.MappedFlashAddress);
}

TOVI_STATUS NoFlash() {
    return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
}

// The shared code's record once the controller window is mapped into it; null otherwise.
kevra_hw* MappedSharedCode(TOVI_ADAPTER_STRUCTURE* Adapter) {
    kevra_hw* hw = ToviVz10xSharedCode(Adapter);
    if (hw == nullptr) return nullptr;
    // The mapping status is dropped because flash_address, tested next, decides the outcome.
    // Callers turn the null result into their own read or write error.
    if (hw->flash_address == nullptr) (void)_ToviVz10xMapAndIdFlash(Adapter);
    return hw->flash_address != nullptr ? hw : nullptr;
}

// Translates any shared-code status, success included. Every failure collapses into the one read
// error code.
TOVI_STATUS ReadFailed(INT32 Status) {
    return Status == KEVRA_SUCCESS ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
}

TOVI_STATUS WriteFailed(INT32 Status) {
    return Status == KEVRA_SUCCESS ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
}

// The region rounded out to whole sectors ends within the usable flash.
bool RegionFits(const TOVI_FLASH_INFORMATION& Flash, UINT32 Offset, UINT32 Size) {
    // The sum is done in 64 bits so that a large offset cannot wrap: 0xFFFFF000 + 0x1000 would be
    // 0 in 32 bits and would pass. For offset 0x2000 and size 0x1800 the end 0x3800 rounds up to
    // 0x4000.
    const UINT64 end = (UINT64{Offset} + Size + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    return end <= Flash.UsableFlashSize;
}

// The shared code answers -1 alike for a refused bank geometry, failed cycles and a cycle that never ended; only
// the last leaves a cycle in progress (its own, or the foreign one it waited out).
TOVI_STATUS EraseFailed(kevra_hw* hw) {
    // Must run straight after the failed erase, since it judges by the live status register and
    // not by anything the shared code returned.
    const bool inProgress = hw->flash_address != nullptr &&
                            (_ToviKEVRAReadVth8Reg16(hw->back, hw->flash_address, kHwStatus) & kHwInProgress) != 0;
    return ToviMakeCode(inProgress ? TOVI_ERR_TIMEOUT : TOVI_ERR_FLASH_WRITE_FAILED);
}

TOVI_STATUS EraseBothBanks(kevra_hw* hw) {
    // Stops at the first failing bank, so after a failure on bank 0 bank 1 has not been touched.
    for (const UINT32 bank : {0u, 1u}) {
        if (kevra_erase_flash_bank_vth8lan(hw, bank) != KEVRA_SUCCESS) return EraseFailed(hw);
    }
    return TOVI_SUCCESS;
}

// The prepared cycle at `Address`, the data byte (when given) in flash data 0 first.
TOVI_STATUS RunCycle(TOVI_ADAPTER_STRUCTURE* Adapter, const Cycle& What, UINT32 Address, const UINT8* Data = nullptr) {
    // Preparation comes first because it waits out a running cycle and resets the result bits. It
    // also fails when no window is mapped, so the window is non-null for the rest of the function
    // and the control accessors' results can be ignored.
    if (const TOVI_STATUS status = ToviVthFlashControlSSInitCycle(Adapter); status != TOVI_SUCCESS) return status;
    UINT8* window = Window(Adapter);
    _ToviKEVRAWriteVth8Reg(Adapter, window, kAddress, Address);
    // Data is passed by pointer so that a data byte of 0x00 differs from a cycle without data.
    if (Data != nullptr) _ToviKEVRAWriteVth8Reg(Adapter, window, kData0, *Data);
    // The control word is read, changed and written back so that bits outside the cycle's masks
    // survive. If a read-ID cycle left 0x4250, a read-byte cycle computes (0x4250 & ~0x0374) |
    // 0x4020 = 0x4020.
    UINT32 control = 0;
    (void)ToviVthFlashControlSSReadCtrl(Adapter, &control);
    (void)ToviVthFlashControlSSWriteCtrl(Adapter, (control & ~What.clear) | What.set);
    return ToviVthFlashControlSSCycle(Adapter, What.polls);
}

// Only the read-ID and erase opcodes vary by chip. The whole menu is rewritten on each call, so a
// caller passes all three again even if just one changes.
void WriteMenu(TOVI_ADAPTER_STRUCTURE* Adapter, UINT8 ReadId, UINT8 SmallErase, UINT8 LargeErase) {
    SW_SEQ_OPCODE_MENU menu{};
    menu.WriteStatusReg = 0x01;
    menu.ProgramData = 0x02;
    menu.ReadData = 0x03;
    menu.WriteDisable = 0x04;
    menu.ReadStatusReg = 0x05;
    menu.ReadId = ReadId;
    menu.SmallSectorErase = SmallErase;
    menu.LargeBlockErase = LargeErase;
    (void)ToviVthFlashControlSSWriteOpcodeMenu(Adapter, &menu);
}

}  // namespace

// Maps the window, checks the region register and only then publishes the pointer, both in
// FlashInfo and in the shared code's record. The two paths read different copies, so they have to
// be set together.
TOVI_STATUS _ToviVz10xMapVthFlashController(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_FLASH_INFORMATION& flash = Adapter->FlashInfo;
    if (flash.FlashAddress == 0) return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    ToviMaskedDebugPrint(kFlashTrace, "Mapping VTH8 Flash Controller");
    void* mapped = nullptr;
    UINT32 length = kWindowLength;
    const TOVI_STATUS status = ToviMmapAddress(&mapped, flash.FlashAddress, &length);
    if (status != TOVI_SUCCESS) return status;
    if (mapped == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_DOES_NOT_EXIST);
    // Read through the local pointer, because Adapter->FlashInfo does not hold the mapping until
    // the region has been checked.
    const UINT32 region = _ToviKEVRAReadVth8Reg(Adapter, static_cast<UINT8*>(mapped), kRegion);
    const UINT32 base = region & kSectorField;
    // The shift binds tighter than the mask, so this takes the 13-bit field starting at bit 16.
    const UINT32 limit = region >> 16 & kSectorField;
    // A limit below the base would size the region near 4 GB and bound no erase or write: the window stays unmapped.
    if (limit < base) {
        (void)ToviUnmapAddress(mapped, flash.FlashAddress, length);
        return ToviMakeCode(TOVI_ERR_HARDWARE_FAILURE);
    }
    flash.MappedFlashAddress = mapped;
    if (kevra_hw* hw = ToviVz10xSharedCode(Adapter); hw != nullptr) hw->flash_address = static_cast<UINT8*>(mapped);
    // Base and limit are both inclusive sector numbers, hence the extra sector. A region value of
    // 0x00020001 gives base 1, limit 2 and a size of 8192 bytes. The largest span, 0x2000 sectors,
    // is 32 MB and fits in 32 bits.
    const UINT32 size = (limit - base) * kSectorBytes + kSectorBytes;
    flash.FlashId = kVthFlashId;
    flash.FlashChipInfo.FlashId = kNoChipId;
    flash.ActualFlashSize = size;
    // This is the bound RegionFits checks against, so the erase functions need the mapping done
    // before they test a region.
    flash.UsableFlashSize = size;
    flash.FlashWritePercentage = 0;
    return TOVI_SUCCESS;
}

// ---- hardware sequencing ----

TOVI_STATUS _ToviVth8ReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr || Value == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
    return ReadFailed(kevra_read_flash_byte_vth8lan(hw, ByteIndex, Value));
}

TOVI_STATUS _ToviVth8ReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr || Value == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
    // The word routine is given a word index, so the low bit of ByteIndex is lost: 4 and 5 both
    // read word 2.
    return ReadFailed(kevra_read_flash_word_vth8lan(hw, ByteIndex / 2, Value));
}

// A failing low half is the result: the high half alone would report a half-read value as read.
TOVI_STATUS _ToviVth8ReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr || Value == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_READ_FAILED);
    UINT16 low = 0;
    UINT16 high = 0;
    // The low half comes from the lower address: ByteIndex 8 reads words 4 and 5. Both reads are
    // attempted and the output is stored even if one fails, so callers have to check the status
    // before using it.
    const TOVI_STATUS lowStatus = ReadFailed(kevra_read_flash_word_vth8lan(hw, ByteIndex / 2, &low));
    const TOVI_STATUS highStatus = ReadFailed(kevra_read_flash_word_vth8lan(hw, ByteIndex / 2 + 1, &high));
    *Value = UINT32{high} << 16 | low;
    return lowStatus != TOVI_SUCCESS ? lowStatus : highStatus;
}

TOVI_STATUS _ToviVth8WriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    return WriteFailed(kevra_write_flash_byte_vth8lan(hw, ByteIndex, Data));
}

TOVI_STATUS _ToviVth8WriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    return WriteFailed(kevra_write_flash_word_vth8lan(hw, ByteIndex / 2, Data));
}

TOVI_STATUS _ToviVth8WriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    // Writes the halves in the order _ToviVth8ReadFlash32 reads them: 0x11223344 at ByteIndex 8
    // puts 0x3344 in word 4 and 0x1122 in word 5. The high half is tried even if the low one
    // failed, and the low half's error takes precedence.
    const TOVI_STATUS low =
        WriteFailed(kevra_write_flash_word_vth8lan(hw, ByteIndex / 2, static_cast<UINT16>(Data & 0xFFFF)));
    const TOVI_STATUS high =
        WriteFailed(kevra_write_flash_word_vth8lan(hw, ByteIndex / 2 + 1, static_cast<UINT16>(Data >> 16)));
    return low != TOVI_SUCCESS ? low : high;
}

TOVI_STATUS _ToviVth8EraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Called directly, and not just through MappedSharedCode, so that a mapping failure reaches
    // the caller with its own code and not as a general write failure.
    if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter); status != TOVI_SUCCESS) return status;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    return EraseBothBanks(hw);
}

TOVI_STATUS _ToviVth8EraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter); status != TOVI_SUCCESS) return status;
    if (!RegionFits(adapter->FlashInfo, RegionOffset, RegionSize)) return TOVI_INVALID_PARAMETER;
    kevra_hw* hw = MappedSharedCode(adapter);
    if (hw == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
    // The shared code erases by bank, so the region serves only for the bounds check above. Both
    // banks are erased whatever offset and size were given.
    return EraseBothBanks(hw);
}

// ---- software sequencing ----

TOVI_STATUS ToviVthDetectFlashComponents(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (const TOVI_STATUS status = _ToviVz10xMapAndIdFlash(adapter); status != TOVI_SUCCESS) return status;
    if (Window(adapter) == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    const UINT16 hwStatus = _ToviKEVRAReadVth8Reg16(adapter, Window(adapter), kHwStatus);
    // The switch comes before the first ToviReadFlash8 below, so that the descriptor reads can
    // already go through single software cycles.
    if ((hwStatus & kDescriptorValid) == 0) (void)ToviVthSetSoftwareSequencing(adapter);
    UINT32 signature = 0;
    for (UINT32 i = 0; i < 4; ++i) {
        UINT8 byte = 0;
        (void)ToviReadFlash8(adapter, i, &byte);
        // Assembles the bytes little-endian. A byte that a failed read leaves at 0 makes the
        // signature differ, which is how such a failure shows up here.
        signature |= UINT32{byte} << 8 * i;
    }
    if (signature != kSignature) return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    UINT8 sectionByte = 0;
    UINT8 countByte = 0;
    (void)ToviReadFlash8(adapter, 4, &sectionByte);
    (void)ToviReadFlash8(adapter, 5, &countByte);
    // The descriptor stores the section's address in units of 16 bytes, so a byte of 0x03 means
    // offset 0x30.
    const UINT32 section = UINT32{sectionByte} * 16;
    std::array<UINT8, 3> component{};
    for (UINT32 i = 0; i < component.size(); ++i) (void)ToviReadFlash8(adapter, section + i, &component[i]);
    // The low three bits are a power-of-two step above 512 KB: 0 gives 512 KB, 5 gives 16 MB and 7
    // gives 64 MB.
    const UINT32 size = kSmallestDensity << (component[0] & 7);
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    flash.FlashChipInfo.FlashSize = size;
    flash.ActualFlashSize = size;
    // Replaces the size derived from the region register at mapping time, so later bounds checks
    // allow the size decoded here and no longer just the mapped region.
    flash.UsableFlashSize = size;
    return TOVI_SUCCESS;
}

// Redirects the adapter's flash entries to the single-cycle functions below and touches no
// hardware. Those functions rely on the opcode menu, which ToviVthFlashControlInitSwSeq programs
// separately.
TOVI_STATUS ToviVthSetSoftwareSequencing(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    TOVI_NDI_FUNCTION_TABLE& t = adapter->NdiFunctions;
    t.ToviFuncReadFlash8 = ToviVthFlashControlSSReadData;
    t.ToviFuncWriteFlash8 = ToviVthFlashControlSSWriteData;
    t.ToviFuncEraseFlashImage = ToviVthFlashControlSSEraseFlash;
    t.ToviFuncEraseFlashRegion = ToviVthFlashControlSSEraseRegion;
    t.ToviFuncFlashWriteEnable = ToviVthFlashControlWriteEnable;
    t.ToviFuncFlashWriteDisable = ToviVthFlashControlWriteDisable;
    t.ToviFuncWriteFlashImage = _ToviVthFlashControlSSWriteFlashImage;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSReadCtrl(TOVI_ADAPTER_HANDLE Handle, UINT32* Control) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    if (Control == nullptr) return TOVI_INVALID_PARAMETER;
    *Control = _ToviKEVRAReadVth8Reg(adapter, Window(adapter), kSwControl) >> 8;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSWriteCtrl(TOVI_ADAPTER_HANDLE Handle, UINT32 Control) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    // The shift leaves the status byte zero in this 32-bit write, so the done and error bits are
    // not written as ones here. Resetting them is left to ToviVthFlashControlSSInitCycle.
    _ToviKEVRAWriteVth8Reg(adapter, Window(adapter), kSwControl, Control << 8);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSReadStatus(TOVI_ADAPTER_HANDLE Handle, UINT8* Status) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    if (Status == nullptr) return TOVI_INVALID_PARAMETER;
    *Status = _ToviKEVRAReadVth8Reg8(adapter, Window(adapter), kSwStatus);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSWriteStatus(TOVI_ADAPTER_HANDLE Handle, UINT8 Status) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    // An 8-bit write keeps the control bytes in the same 32-bit register unchanged.
    _ToviKEVRAWriteVth8Reg8(adapter, Window(adapter), kSwStatus, Status);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSWriteOpcodeMenu(TOVI_ADAPTER_HANDLE Handle, const SW_SEQ_OPCODE_MENU* Menu) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    if (Menu == nullptr) return TOVI_INVALID_PARAMETER;
    // The eight opcodes fill two 32-bit registers, so the menu is briefly half old and half new.
    // It must not be rewritten while a cycle is running.
    _ToviKEVRAWriteVth8Reg(adapter, Window(adapter), kMenuLow, Menu->OpcodeMenuLow32());
    _ToviKEVRAWriteVth8Reg(adapter, Window(adapter), kMenuHigh, Menu->OpcodeMenuHigh32());
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVthFlashControlSSWriteOpcodeTypes(TOVI_ADAPTER_HANDLE Handle, UINT16 Types) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Window(adapter) == nullptr) return NoFlash();
    _ToviKEVRAWriteVth8Reg16(adapter, Window(adapter), kTypes, Types);
    return TOVI_SUCCESS;
}

// Makes the controller ready for a new cycle: waits until none is in progress, then resets the
// result bits of the previous one. RunCycle calls it before it touches address, data or control.
TOVI_STATUS ToviVthFlashControlSSInitCycle(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    UINT8 status = 0;
    if (const TOVI_STATUS read = ToviVthFlashControlSSReadStatus(adapter, &status); read != TOVI_SUCCESS) return read;
    // A status that already shows an error skips the wait and goes straight to the reset below.
    if ((status & kError) == 0) {
        UINT32 reads = 0;
        while ((status & kInProgress) != 0) {
            // The counter is raised before the test, so the wait gives up after 4999
            // one-microsecond delays.
            if (++reads >= kPrepareReads) return ToviMakeCode(TOVI_ERR_TIMEOUT);
            ToviDelayMicroseconds(1);
            (void)ToviVthFlashControlSSReadStatus(adapter, &status);
        }
    }
    // Done and error are written as ones to reset them. If either stayed set,
    // ToviVthFlashControlSSCycle would take it for the new cycle's result on its first poll.
    return ToviVthFlashControlSSWriteStatus(adapter, static_cast<UINT8>(status | kDone | kError));
}

// Starts whatever cycle the registers describe and polls for its end. Address, data and control
// must be in place beforehand, and the done bit stays set until the next preparation. A Timeout of
// 0 still starts the cycle but reports a timeout at once.
TOVI_STATUS ToviVthFlashControlSSCycle(TOVI_ADAPTER_HANDLE Handle, UINT32 Timeout) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    UINT32 control = 0;
    if (const TOVI_STATUS read = ToviVthFlashControlSSReadCtrl(adapter, &control); read != TOVI_SUCCESS) return read;
    (void)ToviVthFlashControlSSWriteCtrl(adapter, control | kGo);
    for (UINT32 poll = 0; poll < Timeout; ++poll) {
        ToviDelayMicroseconds(1);
        UINT8 status = 0;
        (void)ToviVthFlashControlSSReadStatus(adapter, &status);
        // Error is tested before done, so a cycle that ends with both bits set counts as failed.
        if ((status & kError) != 0) return ToviMakeCode(TOVI_ERR_HARDWARE_FAILURE);
        if ((status & kDone) != 0) return TOVI_SUCCESS;
    }
    return ToviMakeCode(TOVI_ERR_TIMEOUT);
}

TOVI_STATUS _ToviVthFlashControlGetFlashId(TOVI_ADAPTER_HANDLE Handle, UINT16* FlashId) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (FlashId == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS status = RunCycle(adapter, kReadIdCycle, 0);
    // Without a window there is no data register to read, so FlashId is left untouched. After a
    // failed cycle on a mapped window the ID is still stored, and the status tells the caller not
    // to rely on it.
    if (Window(adapter) == nullptr) return status;
    const UINT32 data = _ToviKEVRAReadVth8Reg(adapter, Window(adapter), kData0);
    // Swaps the two low data bytes so that the first one becomes the high byte of the ID: data
    // 0x1740 gives 0x4017.
    UINT16 id = static_cast<UINT16>((data & 0xFF) << 8 | (data >> 8 & 0xFF));
    // Two equal bytes mean the chip repeated a single ID byte, so the high byte is replaced by
    // 0xEF: 0x1313 becomes 0xEF13. Zero is excluded so that it still reads as no answer.
    if (id != 0 && (id >> 8) == (id & 0xFF)) id = static_cast<UINT16>(0xEF00 | (id & 0xFF));
    *FlashId = id;
    return status;
}

// Finds the read-ID opcode the chip answers to, loads the chip's data into FlashInfo and programs
// the final opcode menu from it. It needs a mapped window and a VTH-family MAC.
TOVI_STATUS ToviVthFlashControlInitSwSeq(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (!ToviVz10xIsVthFamily(adapter->ToviMacType) || Window(adapter) == nullptr) {
        return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    }
    TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    for (const UINT8 opcode : kReadIdOpcodes) {
        // The erase opcodes are still unknown at this point, so they stay 0 until the chip has
        // been identified and the menu is written again.
        WriteMenu(adapter, opcode, 0, 0);
        (void)ToviVthFlashControlSSWriteOpcodeTypes(adapter, kOpcodeTypes);
        UINT16 id = 0;
        (void)_ToviVthFlashControlGetFlashId(adapter, &id);
        if (_ToviLookupFlashChipIdAndStatus(id, nullptr) != TOVI_SUCCESS) {
            ToviMaskedDebugPrint(kFlashTrace, "FlashId 0x%04x is not recognized, trying another method to ID", id);
            continue;
        }
        if (id == 0 || id == 0xFFFF) continue;
        TOVI_FLASH_CHIP_INFORMATION* row = nullptr;
        // The lookup takes a pointer to the ID, so it is given a copy and the trace below still
        // prints the ID that was read.
        UINT16 rowId = id;
        (void)_ToviGetFlashChipInformationById(&rowId, &row);
        if (row != nullptr) (void)_ToviSerialPopulateFlashInformation(adapter, row, 0);
        // A reference into FlashInfo, taken after the chip row was loaded, so the erase opcodes
        // and prefix below come from the current chip data.
        const TOVI_FLASH_CHIP_INFORMATION& chip = flash.FlashChipInfo;
        WriteMenu(adapter, opcode, chip.SmallSectorErase, chip.LargeSectorErase);
        _ToviKEVRAWriteVth8Reg16(adapter, Window(adapter), kPrefix, chip.PreOpMenu);
        if (row == nullptr || row->FlashSize == 0) {
            ToviMaskedDebugPrint(kFlashTrace, "Flash 0x%04x not in table, setting size to 64k default", id);
            // Without a size, ToviVthFlashControlSSEraseFlash would refuse to run, because it
            // divides the chip size into blocks.
            flash.FlashChipInfo.FlashSize = kDefaultChipSize;
        }
        return TOVI_SUCCESS;
    }
    return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
}

TOVI_STATUS ToviVthFlashControlSSReadData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Data == nullptr) return TOVI_INVALID_PARAMETER;
    // Only 24 address bits are sent, so offset 0x01000010 reads address 0x10.
    const TOVI_STATUS status = RunCycle(adapter, kReadByteCycle, Offset & 0xFFFFFF);
    // The output is written only after a successful cycle, so on failure the caller keeps its
    // earlier value.
    if (status == TOVI_SUCCESS) *Data = _ToviKEVRAReadVth8Reg8(adapter, Window(adapter), kData0);
    return status;
}

TOVI_STATUS ToviVthFlashControlSSWriteData(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Data) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    return RunCycle(adapter, kWriteByteCycle, Offset & 0xFFFFFF, &Data);
}

TOVI_STATUS ToviVthFlashSSTWriteEnable(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    UINT8 status = 0;
    if (const TOVI_STATUS read = ToviVthFlashControlSSReadStatus(adapter, &status); read != TOVI_SUCCESS) return read;
    if ((status & (kDone | kError)) == 0) return TOVI_SUCCESS;
    ToviDelayMicroseconds(1000);
    (void)ToviVthFlashControlSSReadStatus(adapter, &status);
    const auto data = static_cast<UINT8>(status & kSstStatusBits);
    return RunCycle(adapter, kSstWriteEnableCycle, 0, &data);
}

TOVI_STATUS ToviVthFlashControlWriteEnable(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    // The high byte of the chip ID is the manufacturer. Other makers' chips need no separate cycle
    // here, so the call succeeds without touching the controller.
    if ((adapter->FlashInfo.FlashChipInfo.FlashId >> 8) != kSstManufacturer) return TOVI_SUCCESS;
    return ToviVthFlashSSTWriteEnable(adapter);
}

TOVI_STATUS ToviVthFlashControlWriteDisable(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    return RunCycle(adapter, kWriteDisableCycle, 0);
}

// Bounded as the hardware path is: a region past the usable flash would erase what the library may not address.
TOVI_STATUS ToviVthFlashControlSSEraseRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Size) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (!RegionFits(adapter->FlashInfo, Offset, Size)) return TOVI_INVALID_PARAMETER;
    (void)ToviVthFlashSSTWriteEnable(adapter);
    // Kept in 64 bits, like the loop address, so that stepping past the end cannot wrap to 0 and
    // start over. Offset 0x2000 with size 0x1800 erases at 0x2000 and 0x3000. A size of 0 erases
    // nothing.
    const UINT64 end = UINT64{Offset} + Size;
    for (UINT64 address = Offset; address < end; address += kSectorBytes) {
        const TOVI_STATUS status = RunCycle(adapter, kSectorEraseCycle, static_cast<UINT32>(address));
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

// A chip row without sizes has nothing to divide by: refused, not a division by zero.
TOVI_STATUS _ToviVthFlashControlSSWriteFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                                  TOVI_WRITE_FLASH_CALLBACK DisplayPercent) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    if (Image == nullptr || ImageSize > adapter->FlashInfo.UsableFlashSize) {
        return ToviMakeCode(TOVI_ERR_FLASH_BAD_IMAGE);
    }
    // An empty image ends here, before the percentage below divides by ImageSize.
    if (ImageSize == 0) return TOVI_SUCCESS;
    // Programming can only turn one bits into zeros, so the target sectors must be erased to 0xFF
    // first. Skipping 0xFF bytes in the loop also depends on this erase.
    if (const TOVI_STATUS erased = ToviVthFlashControlSSEraseRegion(adapter, 0, ImageSize); erased != TOVI_SUCCESS) {
        return erased;
    }
    (void)ToviVthFlashControlWriteEnable(adapter);
    TOVI_STATUS status = TOVI_SUCCESS;
    UINT32 shown = 0;
    // Stops at the first failed byte, leaving the flash erased and partly programmed.
    for (UINT32 i = 0; i < ImageSize && status == TOVI_SUCCESS; ++i) {
        // Erased bytes need no cycle. No read-back: the verify reads every byte once and is the check.
        if (Image[i] != 0xFF) status = ToviVthFlashControlSSWriteData(adapter, i, Image[i]);
        // Widened to 64 bits because the product passes 32 bits for images above about 42 million
        // bytes. With 200 bytes, the first gives 0 percent and no callback, and the second gives 1
        // and reports it.
        const auto percent = static_cast<UINT32>(UINT64{i + 1} * 100 / ImageSize);
        if (DisplayPercent != nullptr && percent != shown) DisplayPercent(percent);
        shown = percent;
    }
    (void)ToviVthFlashControlWriteDisable(adapter);
    // Writes are disabled again after a failure too, and that call's result is dropped so that the
    // programming error is what the caller sees.
    return status;
}

// Erases the whole chip block by block, using the sizes in FlashChipInfo. These must have been
// filled in first, for instance by ToviVthFlashControlInitSwSeq.
TOVI_STATUS ToviVthFlashControlSSEraseFlash(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = AdapterOf(Handle);
    if (adapter == nullptr) return InvalidHandle();
    const TOVI_FLASH_CHIP_INFORMATION& chip = adapter->FlashInfo.FlashChipInfo;
    if (chip.LargeSectorSize == 0 || chip.FlashSize == 0) return TOVI_INVALID_PARAMETER;
    // A chip of 0x400000 bytes with 0x10000-byte blocks gives 64 cycles, at addresses 0 to
    // 0x3F0000.
    const UINT32 blocks = chip.FlashSize / chip.LargeSectorSize;
    // Each block's cycle is prepared by the one before; the last preparation is the result.
    for (UINT32 block = 0; block < blocks; ++block) {
        const TOVI_STATUS status = RunCycle(adapter, kBlockEraseCycle, block * chip.LargeSectorSize);
        if (status != TOVI_SUCCESS) return status;
    }
    // One more preparation resets the result bits of the last erase. With no whole block to erase,
    // its result is ignored and the call succeeds.
    const TOVI_STATUS last = ToviVthFlashControlSSInitCycle(adapter);
    return blocks == 0 ? TOVI_SUCCESS : last;
}
