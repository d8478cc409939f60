// Statistics, station address, interrupts and adapter properties of module 0.
#pragma once

#include <array>

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/adapters/module0/kevra_hw_stats.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

// Declares the property calls of module 0 and defines the table that drives its statistics. Each
// table row ties a register, or a low and high pair, to a 64-bit field of kevra_hw_stats and to
// the adapter types that have it. ToviVz10xGetAdapterStatistics walks the rows from first to last,
// asks Vz10xCounterApplies whether a row fits the adapter's type, and adds the reading to the
// field the row points at. Row order is therefore the order of hardware reads, and a new counter
// needs a row here but no new code in the reader.
TOVI_STATUS ToviVz10xClearAdapterStatistics(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xGetAdapterStatistics(TOVI_ADAPTER_HANDLE Handle, void* StatisticsBuffer, UINT32 BufferSizeInBytes);
TOVI_STATUS ToviVz10xReadAdapterMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress);
TOVI_STATUS ToviVz10xSetInterrupts(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS ToviVz10xToggleAdapterLed(TOVI_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// Enabling also writes the all-ones address one entry past the receive-address count and marks the
// entries valid.
TOVI_STATUS _ToviVqt2ConfigureJumboFrames(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVqtConfigureEcc(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);
TOVI_STATUS _ToviVz10xConfigureK1(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _ToviVz10xGetAdapterMsiXInterruptMask(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetBusInfo(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseSharedFunction);
UINT32 _ToviVz10xGetFilterCount(TOVI_ADAPTER_HANDLE Handle, TOVI_HW_FILTER_TYPE Type);
// Gives 0 for types other than 62; otherwise the flash size can lower the number the PCI
// configuration offers.
UINT32 _ToviVz10xGetNumOfSupportedVfs(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetNumberOfRarEntries(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetVfDeviceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
// PartNumberSize is both input and output: the buffer's capacity on entry, and the size needed
// when TOVI_ERR_NOT_ENOUGH_SPACE comes back.
TOVI_STATUS _ToviVz10xReadPartNumberString(TOVI_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* PartNumberSize);
// Index must be below 24 for type 62 and for types from 64 up, and below 8 for the others.
TOVI_STATUS _ToviVz10xSetMacAddress(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
// Types 20 to 59 only; nothing in the library calls it.
void _ToviVz10xInitializeChickenBits(TOVI_ADAPTER_STRUCTURE* Adapter);

// ---- the statistics counters, in the order they are read --------------------------------------------------------
// The adapter types that read a counter.
enum class Vz10xCounterTypes {
    kAll,
    kAbove2,
    // Above 2 but 68 and 69.
    kAbove2ButVz126Family,
    // Type 7 is the first to match.
    kAbove6,
    kAbove59,
    // Shares no type with kAbove59, which lets register 0x403C feed htdpmc on newer types and
    // cexterr on these without being read twice. Types below 3 read neither.
    k3To59,
};

// Decides for a single row. Type 69 passes kAbove2 but not kAbove2ButVz126Family, so it reads
// tsctc and skips tncrs; type 60 passes kAbove59 and fails k3To59.
constexpr bool Vz10xCounterApplies(Vz10xCounterTypes Types, TOVI_MAC_TYPE Type) {
    switch (Types) {
        case Vz10xCounterTypes::kAll:
            return true;
        case Vz10xCounterTypes::kAbove2:
            return Type > 2;
        case Vz10xCounterTypes::kAbove2ButVz126Family:
            return Type > 2 && Type != 68 && Type != 69;
        case Vz10xCounterTypes::kAbove6:
            return Type > 6;
        case Vz10xCounterTypes::kAbove59:
            return Type > 59;
        case Vz10xCounterTypes::k3To59:
            return Type >= 3 && Type <= 59;
    }
    // Reached when Types matches no case. An enumerator added without its own case would end here,
    // and its counters would silently never be read.
    return false;
}

// The member order matters, because the table fills its rows by position.
struct Vz10xStatisticsCounter {
    UINT32 Register;
    // The high half of an octet counter, read after Register; 0 for a 32-bit counter.
    UINT32 HighRegister;
    // A pointer to a member, not to an object: the reader applies it to the totals it was given,
    // so the constant table serves any number of adapters.
    UINT64 kevra_hw_stats::*Field;
    Vz10xCounterTypes Types;
};

// The size must match the number of rows. Too many rows do not compile, but too few leave zeroed
// rows at the end, with a null Field and the type group kAll, which the reader would then use for
// every adapter. A row with a second register, such as gotc with 0x4090 and 0x4094, is read as one
// 64-bit count.
inline constexpr std::array<Vz10xStatisticsCounter, 64> VZ10X_STATISTICS_COUNTERS = {{
    {0x4080, 0, &kevra_hw_stats::gptc, Vz10xCounterTypes::kAll},
    {0x4018, 0, &kevra_hw_stats::ecol, Vz10xCounterTypes::kAll},
    {0x401C, 0, &kevra_hw_stats::mcc, Vz10xCounterTypes::kAll},
    {0x4020, 0, &kevra_hw_stats::latecol, Vz10xCounterTypes::kAll},
    {0x4028, 0, &kevra_hw_stats::colc, Vz10xCounterTypes::kAll},
    {0x4030, 0, &kevra_hw_stats::dc, Vz10xCounterTypes::kAll},
    {0x40D8, 0, &kevra_hw_stats::ptc64, Vz10xCounterTypes::kAll},
    {0x40DC, 0, &kevra_hw_stats::ptc127, Vz10xCounterTypes::kAll},
    {0x40E0, 0, &kevra_hw_stats::ptc255, Vz10xCounterTypes::kAll},
    {0x40E4, 0, &kevra_hw_stats::ptc511, Vz10xCounterTypes::kAll},
    {0x40E8, 0, &kevra_hw_stats::ptc1023, Vz10xCounterTypes::kAll},
    {0x40EC, 0, &kevra_hw_stats::ptc1522, Vz10xCounterTypes::kAll},
    {0x40F0, 0, &kevra_hw_stats::mptc, Vz10xCounterTypes::kAll},
    {0x40F4, 0, &kevra_hw_stats::bptc, Vz10xCounterTypes::kAll},
    {0x404C, 0, &kevra_hw_stats::xontxc, Vz10xCounterTypes::kAll},
    {0x4054, 0, &kevra_hw_stats::xofftxc, Vz10xCounterTypes::kAll},
    {0x40C8, 0x40CC, &kevra_hw_stats::tot, Vz10xCounterTypes::kAll},
    {0x4090, 0x4094, &kevra_hw_stats::gotc, Vz10xCounterTypes::kAll},
    {0x4034, 0, &kevra_hw_stats::tncrs, Vz10xCounterTypes::kAbove2ButVz126Family},
    {0x40F8, 0, &kevra_hw_stats::tsctc, Vz10xCounterTypes::kAbove2},
    {0x40FC, 0, &kevra_hw_stats::tsctfc, Vz10xCounterTypes::kAbove2},
    {0x4074, 0, &kevra_hw_stats::gprc, Vz10xCounterTypes::kAll},
    {0x4008, 0, &kevra_hw_stats::symerrs, Vz10xCounterTypes::kAll},
    {0x4038, 0, &kevra_hw_stats::sec, Vz10xCounterTypes::kAll},
    {0x4010, 0, &kevra_hw_stats::mpc, Vz10xCounterTypes::kAll},
    {0x4014, 0, &kevra_hw_stats::scc, Vz10xCounterTypes::kAll},
    {0x4040, 0, &kevra_hw_stats::rlec, Vz10xCounterTypes::kAll},
    {0x4048, 0, &kevra_hw_stats::xonrxc, Vz10xCounterTypes::kAll},
    {0x4050, 0, &kevra_hw_stats::xoffrxc, Vz10xCounterTypes::kAll},
    {0x4058, 0, &kevra_hw_stats::fcruc, Vz10xCounterTypes::kAll},
    {0x405C, 0, &kevra_hw_stats::prc64, Vz10xCounterTypes::kAll},
    {0x4060, 0, &kevra_hw_stats::prc127, Vz10xCounterTypes::kAll},
    {0x4064, 0, &kevra_hw_stats::prc255, Vz10xCounterTypes::kAll},
    {0x4068, 0, &kevra_hw_stats::prc511, Vz10xCounterTypes::kAll},
    {0x406C, 0, &kevra_hw_stats::prc1023, Vz10xCounterTypes::kAll},
    {0x4070, 0, &kevra_hw_stats::prc1522, Vz10xCounterTypes::kAll},
    {0x4078, 0, &kevra_hw_stats::bprc, Vz10xCounterTypes::kAll},
    {0x407C, 0, &kevra_hw_stats::mprc, Vz10xCounterTypes::kAll},
    {0x40A0, 0, &kevra_hw_stats::rnbc, Vz10xCounterTypes::kAll},
    {0x40A4, 0, &kevra_hw_stats::ruc, Vz10xCounterTypes::kAll},
    {0x40A8, 0, &kevra_hw_stats::rfc, Vz10xCounterTypes::kAll},
    {0x40AC, 0, &kevra_hw_stats::roc, Vz10xCounterTypes::kAll},
    {0x40B0, 0, &kevra_hw_stats::rjc, Vz10xCounterTypes::kAll},
    {0x4088, 0x408C, &kevra_hw_stats::gorc, Vz10xCounterTypes::kAll},
    {0x40C0, 0x40C4, &kevra_hw_stats::tor, Vz10xCounterTypes::kAll},
    {0x400C, 0, &kevra_hw_stats::rxerrc, Vz10xCounterTypes::kAbove2},
    {0x402C, 0, &kevra_hw_stats::cbtmpc, Vz10xCounterTypes::kAbove59},
    {0x403C, 0, &kevra_hw_stats::htdpmc, Vz10xCounterTypes::kAbove59},
    {0x4044, 0, &kevra_hw_stats::cbrdpc, Vz10xCounterTypes::kAbove59},
    // Read just after tsctfc took the count of the same register: what came in between.
    {0x40FC, 0, &kevra_hw_stats::cbrmpc, Vz10xCounterTypes::kAbove59},
    {0x4104, 0, &kevra_hw_stats::rpthc, Vz10xCounterTypes::kAbove59},
    {0x4108, 0, &kevra_hw_stats::dbgc1, Vz10xCounterTypes::kAbove59},
    {0x410C, 0, &kevra_hw_stats::dbgc2, Vz10xCounterTypes::kAbove59},
    {0x4110, 0, &kevra_hw_stats::dbgc3, Vz10xCounterTypes::kAbove59},
    {0x411C, 0, &kevra_hw_stats::dbgc4, Vz10xCounterTypes::kAbove59},
    {0x4118, 0, &kevra_hw_stats::hgptc, Vz10xCounterTypes::kAbove59},
    {0x4124, 0, &kevra_hw_stats::htcbdpc, Vz10xCounterTypes::kAbove59},
    {0x4128, 0x412C, &kevra_hw_stats::hgorc, Vz10xCounterTypes::kAbove59},
    {0x4130, 0x4134, &kevra_hw_stats::hgotc, Vz10xCounterTypes::kAbove59},
    {0x4138, 0, &kevra_hw_stats::lenerrs, Vz10xCounterTypes::kAbove59},
    {0x403C, 0, &kevra_hw_stats::cexterr, Vz10xCounterTypes::k3To59},
    {0x40B4, 0, &kevra_hw_stats::mgprc, Vz10xCounterTypes::kAbove6},
    {0x40B8, 0, &kevra_hw_stats::mgpdc, Vz10xCounterTypes::kAbove6},
    {0x40BC, 0, &kevra_hw_stats::mgptc, Vz10xCounterTypes::kAbove6},
}};
