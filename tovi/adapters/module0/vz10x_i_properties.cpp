// Statistics, the station address, the part number, bus information, interrupt masks, the LED, counts the core asks
// for, and the VTH/VQT family's switches of module 0.
#include "tovi/adapters/module0/vz10x_i_properties.h"

#include <algorithm>
#include <cstring>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/pciexp_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// Answers the adapter-level requests of module 0 by reading and writing MAC registers directly or
// by calling the shared kevra code through the interface's Shared structure. The handle doubles as
// a pointer to the adapter structure, and the MAC type number found there picks the registers,
// masks and limits. Statistics are kept as running totals in the interface's HwStats: a query adds
// the current register counts to them, and a clear empties both the hardware counters and the
// totals. The later functions switch single features on or off by changing selected bits and
// keeping the rest of the register.
constexpr UINT32 kSwitchTrace = TOVI_DEBUG_PCIEXP;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kInterruptMaskSet = 0x00D0;
constexpr UINT32 kInterruptMaskClear = 0x00D8;
constexpr UINT32 kMediaStrap = 0x0400;
constexpr UINT32 kLedControl = 0x0E00;
constexpr UINT32 kPacketBufferEcc = 0x100C;
constexpr UINT32 kExtendedInterruptMaskClear = 0x1528;
constexpr UINT32 kMsixMaskClear = 0x5B68;
constexpr UINT32 kReceiveAddressLow = 0x5400;
constexpr UINT32 kReceiveAddressHigh = 0x5404;
// _ToviVz10xInitializeChickenBits reads these four registers, changes selected bits and writes
// them back, so bits it does not name keep their value.
constexpr UINT32 kTxChickenA = 0x3828;
constexpr UINT32 kTxChickenB = 0x3840;
constexpr UINT32 kTxChickenC = 0x3928;
constexpr UINT32 kTxChickenD = 0x3940;

constexpr UINT32 kAllCauses = 0xFFFFFFFF;
// Every cause but bit 3, which type 1 leaves as it is.
constexpr UINT32 kVz101CausesToMask = 0xFFFFFFF7;
// The disable masks differ in width by type: 0x3FF covers bits 0 to 9, 0x1F bits 0 to 4, and
// 0x01FFFFFF bits 0 to 24.
constexpr UINT32 kVz121MsixCauses = 0x000003FF;
constexpr UINT32 kVz115MsixCauses = 0x0000001F;
constexpr UINT32 kLaterMsixCauses = 0x01FFFFFF;
constexpr UINT32 kVz121MsixMask = 0xC0000F0F;

// Bits 6, 14 and 22, the same bit in each of the three low bytes.
constexpr UINT32 kVz115LedBits = 0x00404040;
constexpr UINT32 kReceiveAddressValid = 1u << 31;
constexpr UINT32 kJumboLow = 0xFFFFFFFF;
// Just the low 16 bits of the high dword carry address bytes, so together with kJumboLow this
// spells FF:FF:FF:FF:FF:FF. Bit 31 is clear here and has to be set separately.
constexpr UINT32 kJumboHigh = 0x0000FFFF;
constexpr UINT32 kCtrlExtJumboBit = 1u << 12;
constexpr UINT32 kEccEnable = 1u << 16;

constexpr UINT32 kEthernetFilters = 8;
constexpr UINT32 kTupleFilters = 8;
constexpr UINT32 kFewReceiveAddresses = 8;
constexpr UINT32 kManyReceiveAddresses = 24;
constexpr UINT32 kSriovInitialVfsDword = 91;
constexpr UINT32 kSriovTotalVfsDword = 92;

constexpr UINT32 kMacAddressBytes = 6;
constexpr CHAR kNoPartNumber[] = "N/A";
// sizeof counts the terminating 0, so this is 4 for the three visible characters.
constexpr UINT32 kNoPartNumberBytes = sizeof kNoPartNumber;
constexpr UINT32 kPbaStringBytes = 11;

TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// The status is dropped and value starts at 0, so a failed read that stores nothing counts as 0.
// Code that must not write such a 0 back calls ToviReadMacRegister32 itself, as
// _ToviVqtConfigureEcc does.
UINT32 ReadMac(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    UINT32 value = 0;
    (void)ToviReadMacRegister32(Handle, Register, &value);
    return value;
}

void WriteMac(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

// The low dword of receive-address entry n; its high dword is 4 above.
constexpr UINT32 ReceiveAddressLow(UINT32 Entry) {
    // The entries lie in two blocks with a gap between them. Entry 15 is at 0x5478, but entry 16
    // is at 0x5460 + 0x80 = 0x54E0, not at 0x5480.
    return Entry < 16 ? 0x5400 + 8 * Entry : 0x5460 + 8 * Entry;
}

// Walks the table in its own order and adds each reading to its total. This relies on the
// registers starting again from 0 once read; counters that kept their value would be added twice.
void AccumulateCounters(TOVI_ADAPTER_HANDLE Handle, TOVI_MAC_TYPE Type, kevra_hw_stats& Totals) {
    for (const Vz10xStatisticsCounter& counter : VZ10X_STATISTICS_COUNTERS) {
        if (!Vz10xCounterApplies(counter.Types, Type)) continue;
        UINT64 value = ReadMac(Handle, counter.Register);
        // The low half is read first and the high half is widened before the shift, which would
        // otherwise exceed 32 bits. Low 0x10 and high 0x2 give 0x200000010.
        if (counter.HighRegister != 0) value |= UINT64{ReadMac(Handle, counter.HighRegister)} << 32;
        Totals.*counter.Field += value;
    }
}

// Bit 28 of the word follows the opposite of bit 28 of the media strap register.
UINT32 WithStrapBit28(UINT32 Word, UINT32 Strap) {
    constexpr UINT32 kBit28 = 1u << 28;
    return (Strap & kBit28) != 0 ? Word & ~kBit28 : Word | kBit28;
}

}  // namespace

// ---- statistics -----------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                          UINT32 BufferSizeInBytes) {
    // The handle is checked first because the interface is dereferenced below without a null test.
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    (void)ToviVz10xUpdateTxRxStatistics(Handle, TRUE, TRUE);
    (void)_ToviVz10xGetHwStatFailures(Handle);
    // A reference, not a copy: the additions go straight into the interface and last until
    // ToviVz10xClearAdapterStatistics.
    kevra_hw_stats& totals = ToviVz10xInterface(Handle)->HwStats;
    AccumulateCounters(Handle, type, totals);
    // The totals above are kept whatever the caller's buffer.
    if (StatisticsBuffer == nullptr) return TOVI_INVALID_PARAMETER;
    // A larger buffer is accepted, and just the size of kevra_hw_stats is written to it.
    if (BufferSizeInBytes < sizeof(kevra_hw_stats)) return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    std::memcpy(StatisticsBuffer, &totals, sizeof(kevra_hw_stats));
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xClearAdapterStatistics(TOVI_ADAPTER_HANDLE Handle) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // Both steps are needed. Counts left in the registers would be added to the fresh totals by
    // the next query, and totals left standing would outlive the clear.
    kevra_clear_hw_cntrs(&interface->Shared);
    interface->HwStats = kevra_hw_stats{};
    return TOVI_SUCCESS;
}

// ---- station address ------------------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    if (MacAddress == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT32 low = ReadMac(Handle, kReceiveAddressLow);
    const UINT32 high = ReadMac(Handle, kReceiveAddressHigh);
    // The lowest byte of the low dword comes first. Low 0x44332211 and a high dword ending in
    // 0x6655 give 11:22:33:44:55:66; the upper half of the high dword, with the valid bit, is
    // dropped.
    const UINT8 address[kMacAddressBytes] = {
        static_cast<UINT8>(low),       static_cast<UINT8>(low >> 8), static_cast<UINT8>(low >> 16),
        static_cast<UINT8>(low >> 24), static_cast<UINT8>(high),     static_cast<UINT8>(high >> 8),
    };
    kevra_hw& hw = ToviVz10xInterface(Handle)->Shared;
    std::ranges::copy(address, MacAddress);
    // The shared code's current and permanent addresses both take the value just read, so after
    // this call the permanent one mirrors the register.
    std::ranges::copy(address, hw.mac.addr);
    std::ranges::copy(address, hw.mac.perm_addr);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    // Type 63 falls between the two conditions and has 8 entries, so index 8 is refused there but
    // accepted for types 62 and 64.
    const UINT32 entries = type == 62 || type >= 64 ? kManyReceiveAddresses : kFewReceiveAddresses;
    if (Index >= entries || Address == nullptr) return TOVI_INVALID_PARAMETER;
    kevra_rar_set(&ToviVz10xInterface(Handle)->Shared, Address, Index);
    return TOVI_SUCCESS;
}

UINT32 _ToviVz10xGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // The count comes from the shared code's own record, not from the fixed limits
    // _ToviVz10xSetMacAddress checks. A missing interface counts as no entries.
    return interface == nullptr ? 0 : interface->Shared.mac.rar_entry_count;
}

// ---- part number and bus ------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xReadPartNumberString(TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize) {
    const TOVI_STATUS invalid = InvalidHandle();
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    const TOVI_FLASH_MODE mode = ToviGetFlashProgrammingMode(Handle);
    if (_ToviLiveAdapter(Handle) == nullptr) return invalid;
    if (PartNumberSize == nullptr) return TOVI_INVALID_PARAMETER;
    // These adapters get the fixed text without asking the shared code: type 69 in any case, type
    // 68 just when no flash was detected.
    if (type == 69 || (type == 68 && mode == TOVI_FLASH_MODE_NO_FLASH_DETECTED)) {
        if (PartNumber == nullptr) return TOVI_INVALID_PARAMETER;
        // The text with its terminating 0 needs four bytes: say so rather than write past the caller's buffer.
        if (*PartNumberSize < kNoPartNumberBytes) {
            *PartNumberSize = kNoPartNumberBytes;
            return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
        }
        std::memcpy(PartNumber, kNoPartNumber, kNoPartNumberBytes);
        return TOVI_SUCCESS;
    }
    // PartNumberSize gives the capacity on entry. When space is short it is set to the size to
    // retry with, 11 bytes on this path.
    switch (kevra_read_pba_string(&ToviVz10xInterface(Handle)->Shared, reinterpret_cast<UINT8*>(PartNumber),
                                  *PartNumberSize)) {
        case KEVRA_SUCCESS:
            return TOVI_SUCCESS;
        case KEVRA_NOT_SUPPORTED:
            return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
        case KEVRA_ERR_NO_SPACE:
            *PartNumberSize = kPbaStringBytes;
            return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
        default:
            return ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED);
    }
}

TOVI_STATUS _ToviVz10xGetBusInfo(TOVI_ADAPTER_HANDLE Handle, BOOLEAN) {
    TOVI_KEVRA_INTERFACE* interface = ToviVz10xInterface(Handle);
    // Without an interface there is nothing to fill in, and that counts as success.
    if (interface == nullptr) return TOVI_SUCCESS;
    kevra_hw& hw = interface->Shared;
    (void)kevra_get_bus_info(&hw);
    const auto* adapter = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle);
    // This has to follow kevra_get_bus_info, so that for types up to 59 the function number from
    // the adapter's PCI location is the one that stays.
    if (adapter->ToviMacType <= 59) hw.bus.func = static_cast<UINT16>(adapter->DeviceLocation.PciExpress.Function);
    return TOVI_SUCCESS;
}

// ---- interrupts and the LED -----------------------------------------------------------------------------------------

TOVI_STATUS ToviVz10xSetInterrupts(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    if (Enable == TRUE) {
        WriteMac(Handle, kInterruptMaskSet, kAllCauses);
    } else if (Enable == FALSE && type == 1) {
        WriteMac(Handle, kInterruptMaskClear, kVz101CausesToMask);
    } else if (Enable == FALSE) {
        WriteMac(Handle, kInterruptMaskClear, kAllCauses);
        // These types have further mask registers beside the common one cleared above, and the
        // width of the last mask depends on the type. Type 61 matches no branch and gets just the
        // common write.
        if (type == 60) {
            WriteMac(Handle, kExtendedInterruptMaskClear, kAllCauses);
            WriteMac(Handle, kMsixMaskClear, kVz121MsixCauses);
        } else if (type == 31) {
            WriteMac(Handle, kMsixMaskClear, kVz115MsixCauses);
        } else if (type >= 62) {
            WriteMac(Handle, kExtendedInterruptMaskClear, kAllCauses);
            WriteMac(Handle, kMsixMaskClear, kLaterMsixCauses);
        }
    }
    return TOVI_SUCCESS;
}

// Returns a mask without touching a register. Types 62 to 67 get 0x01FFFFFF, while type 31 and
// those from 68 up get 0x1F; 0 means the type has no such mask.
UINT32 _ToviVz10xGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    if (type == 60) return kVz121MsixMask;
    if (type == 31 || type > 67) return kVz115MsixCauses;
    if (type >= 62 && type <= 67) return kLaterMsixCauses;
    return 0;
}

TOVI_STATUS ToviVz10xToggleAdapterLed(TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    // Any nonzero value means on, unlike in ToviVz10xSetInterrupts.
    const bool on = LedOn != FALSE;
    if (ToviGetMacType(Handle) == 31) {
        // The third argument holds the bits to clear and the fourth those to set, so on sets the
        // three LED bits and off clears them.
        ToviVz10xUpdateMacRegister(Handle, kLedControl, on ? 0 : kVz115LedBits, on ? kVz115LedBits : 0);
        return TOVI_SUCCESS;
    }
    kevra_hw* hw = &ToviVz10xInterface(Handle)->Shared;
    (void)(on ? kevra_led_on(hw) : kevra_led_off(hw));
    return TOVI_SUCCESS;
}

// ---- counts ---------------------------------------------------------------------------------------------------------

UINT32 _ToviVz10xGetFilterCount(TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type) {
    // Ether filters do not depend on the type. Tuple filters start at type 64, so type 63 reports
    // 0, as does any other filter kind.
    if (Type == TOVI_HW_FILTER_ETHER) return kEthernetFilters;
    if (Type == TOVI_HW_FILTER_TUPLE && ToviGetMacType(Handle) > 63) return kTupleFilters;
    return 0;
}

TOVI_STATUS _ToviVz10xGetVfDeviceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count) {
    // An adapter of another type gets the same code as a null Count.
    if (ToviGetMacType(Handle) != 62 || Count == nullptr) return TOVI_INVALID_PARAMETER;
    const auto* adapter = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle);
    return ToviReadPciExConfig32(adapter->DeviceLocation, kSriovTotalVfsDword, Count);
}

// Each virtual function needs 64 KB of the flash the EEPROM configures.
UINT32 _ToviVz10xGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE Handle) {
    if (ToviGetMacType(Handle) != 62) return 0;
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle);
    UINT32 capability = 0;
    (void)ToviReadPciExConfig32(adapter->DeviceLocation, kSriovInitialVfsDword, &capability);
    const UINT32 flash = _ToviVz10xGetEepromFlashSize(adapter);
    if ((flash & 0xFFFF0000) == 0) {
        ToviMaskedDebugPrint(kSwitchTrace, " _ToviVz10xGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
    }
    // The upper half of each word is a count, and the smaller one limits the result. A flash size
    // of 0x00040000 has room for 4, so a capability count of 8 still gives 4. Flash below 64 KB
    // gives 0, as does a capability word left at 0.
    return std::min(capability >> 16, flash >> 16);
}

// ---- VTH/VQT switches -----------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xConfigureK1(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    if (_ToviLiveAdapter(Handle) == nullptr) return InvalidHandle();
    ToviMaskedDebugPrint(kSwitchTrace, "K1 %s\n", Enable ? "enabled" : "disabled");
    // A refusal by the shared code is reported with the invalid-handle code too, so that code
    // alone does not show the handle to be dead.
    if (kevra_configure_k1_vth8lan(&ToviVz10xInterface(Handle)->Shared, Enable) != KEVRA_SUCCESS) {
        return InvalidHandle();
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVqt2ConfigureJumboFrames(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    ToviMaskedDebugPrint(kSwitchTrace, "Jumbo Frames workaround %s\n", Enable != 0 ? "enabled" : "disabled");
    kevra_hw* hw = &ToviVz10xInterface(Handle)->Shared;
    // Anything but TRUE takes the disabling path.
    if (Enable != TRUE) {
        if (kevra_zr_jumbo_workaround_vth8lan(hw, FALSE) != KEVRA_SUCCESS) {
            return ToviMakeCode(TOVI_ERR_CONFIGURATION_FAILED);
        }
        ToviVz10xUpdateMacRegister(Handle, kCtrlExt, kCtrlExtJumboBit, 0);
        return TOVI_SUCCESS;
    }
    // The entry one past the last index takes the all-ones address, and is marked valid with the others.
    const UINT32 entries = ToviGetNumberOfRarEntries(Handle);
    // With 7 entries this fills entry 7, at 0x5438 and 0x543C.
    WriteMac(Handle, ReceiveAddressLow(entries), kJumboLow);
    WriteMac(Handle, ReceiveAddressLow(entries) + 4, kJumboHigh);
    // The bound is inclusive to reach the extra entry. The loop must come after the address
    // writes, because kJumboHigh has bit 31 clear and would wipe a valid bit set earlier.
    for (UINT32 entry = 0; entry <= entries; ++entry) {
        ToviVz10xUpdateMacRegister(Handle, ReceiveAddressLow(entry) + 4, 0, kReceiveAddressValid);
    }
    if (kevra_zr_jumbo_workaround_vth8lan(hw, TRUE) != KEVRA_SUCCESS)
        return ToviMakeCode(TOVI_ERR_CONFIGURATION_FAILED);
    // Set last, once the shared code has succeeded; after a failure above, the bit is left
    // untouched while the receive addresses have already changed.
    ToviVz10xUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtJumboBit);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVqtConfigureEcc(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc) {
    UINT32 value = 0;
    // A failed read ends here, because writing back a made-up value would overwrite the register's
    // other bits.
    if (const TOVI_STATUS status = ToviReadMacRegister32(Handle, kPacketBufferEcc, &value); status != TOVI_SUCCESS) {
        return status;
    }
    value = EnableEcc == TRUE ? value | kEccEnable : value & ~kEccEnable;
    return ToviWriteMacRegister32(Handle, kPacketBufferEcc, value);
}

// Registers A and B are read first, adjusted by type in local copies and written once at the end.
// A type within 20 to 59 that has no branch, such as 21, still gets these common changes. Adapter
// must not be null.
void _ToviVz10xInitializeChickenBits(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_MAC_TYPE type = Adapter->ToviMacType;
    if (type < 20 || type > 59) return;
    UINT32 a = ReadMac(Adapter, kTxChickenA) | 1u << 22;
    // Clears bits 27 to 30 before a branch adds its own bits.
    UINT32 b = ReadMac(Adapter, kTxChickenB) & 0x87FFFFFF;
    if (type == 20) {
        const UINT32 c = ReadMac(Adapter, kTxChickenC) | 1u << 22;
        UINT32 d = ReadMac(Adapter, kTxChickenD);
        const UINT32 strap = ReadMac(Adapter, kMediaStrap);
        // Bits 24 to 26 end up set, and bit 28 is then decided by the strap.
        d = WithStrapBit28((d & 0xF9FFFFFF) | 0x07000000, strap);
        b |= 0x03A00000;
        WriteMac(Adapter, kTxChickenC, c);
        WriteMac(Adapter, kTxChickenD, d);
    } else if (type == 30 || type == 31) {
        const UINT32 ctrlExt = (ReadMac(Adapter, kCtrlExt) & ~(1u << 23)) | 1u << 22;
        const UINT32 ctrl = ReadMac(Adapter, kCtrl) & ~(1u << 29);
        WriteMac(Adapter, kCtrlExt, ctrlExt);
        WriteMac(Adapter, kCtrl, ctrl);
    } else if (type == 40) {
        if (ToviGetMediaType(Adapter) != TOVI_MEDIA_COPPER) b |= 1u << 20;
        const UINT32 strap = ReadMac(Adapter, kMediaStrap);
        WriteMac(Adapter, kTxChickenD, WithStrapBit28(ReadMac(Adapter, kTxChickenD), strap));
        a |= 1u << 14;
        ToviVz10xUpdateMacRegister(Adapter, kTxChickenC, 0, 1u << 22);
    } else if (type >= 50 && type <= 52) {
        ToviVz10xUpdateMacRegister(Adapter, kTxChickenC, 0, 1u << 22);
        ToviVz10xUpdateMacRegister(Adapter, kCtrlExt, 0, 1u << 22);
        b |= 0x05800000;
        const UINT32 d = ReadMac(Adapter, kTxChickenD);
        const UINT32 strap = ReadMac(Adapter, kMediaStrap);
        // 0x05000000 is bits 24 and 26, so adding it last leaves the strap's choice for bit 28
        // intact.
        WriteMac(Adapter, kTxChickenD, WithStrapBit28(d, strap) | 0x05000000);
    }
    WriteMac(Adapter, kTxChickenA, a);
    WriteMac(Adapter, kTxChickenB, b);
}
