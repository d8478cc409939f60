// The hardware clock of the gigabit controllers that have one: system time, packet stamps, time and rate
// adjustments, the target-time clock output and the set-up the offload mode asks for.
#include "tovi/adapters/module0/vz10x_i_timesync.h"

#include <initializer_list>

#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_timesync.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT32 kTrace = TOVI_DEBUG_PCIEXP;

constexpr UINT32 kCtrl = 0x0000;
constexpr UINT32 kSdpControl = 0x003C;
constexpr UINT32 kEtherTypeFilter0 = 0x5CB0;
constexpr UINT32 kTimestampControl = 0x5F50;
constexpr UINT32 kSystiml = 0xB600;
constexpr UINT32 kSystimh = 0xB604;
constexpr UINT32 kTiminca = 0xB608;
constexpr UINT32 kTimadjl = 0xB60C;
constexpr UINT32 kTimadjh = 0xB610;
constexpr UINT32 kTsyncTxCtl = 0xB614;
constexpr UINT32 kTxStmpl = 0xB618;
constexpr UINT32 kTxStmph = 0xB61C;
constexpr UINT32 kTsyncRxCtl = 0xB620;
constexpr UINT32 kRxStmpl = 0xB624;
constexpr UINT32 kRxStmph = 0xB628;
constexpr UINT32 kRxSatrh = 0xB630;
constexpr UINT32 kRxMtrl = 0xB634;
constexpr UINT32 kTsauxc = 0xB640;
constexpr UINT32 kTrgttiml = 0xB644;
constexpr UINT32 kTrgttimh = 0xB648;
constexpr UINT32 kSystimr = 0xB6F8;

// The transmit and the receive control register use the same bit positions, so ReadStamp can test
// either one with this mask.
constexpr UINT32 kTsyncValid = 1u << 0;
constexpr UINT32 kTsyncEnable = 1u << 4;
constexpr UINT32 kTsauxcTargetEnable = 1u << 0;
// Set while the time is being written; _ToviVz10xTimesyncSetupTargetTimeClock clears it so that
// the counter runs.
constexpr UINT32 kTsauxcStopClock = 1u << 31;
constexpr UINT32 kCtrlSdpLevel = 1u << 18;
constexpr UINT32 kSdpClockOn = 0x100;
// The low 16 bits are 0x88F7, the EtherType of PTP (IEEE 1588) frames. The two receive match
// values below carry it in the same place and differ from each other in bit 24 alone.
constexpr UINT32 kPtpEtherTypeFilter = 0xC40088F7;
constexpr UINT32 kMasterTimestampControl = 0x100;
constexpr UINT32 kRxMtrlMaster = 0x010088F7;
constexpr UINT32 kRxMtrlSlave = 0x000088F7;
constexpr UINT32 kSignBit = 1u << 31;

// TIMINCA below type 64: period 1 in bits 24-31, the increment per period in bits 0-23.
constexpr UINT32 kPeriodOne = 0x01000000;
constexpr UINT32 kIncrementBits = 0x00FFFFFF;
// The lower clamp uses an increment of 1, not 0, so a large negative rate correction slows the
// clock without halting it.
constexpr UINT32 kSlowestTiminca = kPeriodOne | 1;
constexpr UINT32 kFastestTiminca = kPeriodOne | kIncrementBits;
// TIMINCA from type 64: sign and magnitude.
constexpr UINT32 kMagnitudeBits = 0x7FFFFFFF;
constexpr unsigned kRateShift = 35;

// The type-68/69 adjustment register holds a 30-bit magnitude; larger steps move the clock itself.
constexpr UINT64 kLargestSingleAdjustment = 999'999'900;
// 999,999,900 is below 2^30 (1,073,741,824), so this mask drops nothing from a magnitude that
// passed the limit above.
constexpr UINT32 kSingleAdjustmentBits = 0x3FFFFFFF;

// Compared with a strict greater-than: 99 tolerated misses in a row still pass and the 100th
// fails.
constexpr UINT32 kNoTimestampLimit = 99;

constexpr TOVI_TIMESYNC_PERIOD kClockBelow64 = {16, TOVI_TIMESYNC_NANOSECONDS};
constexpr TOVI_TIMESYNC_PERIOD kClockFrom64 = {1, TOVI_TIMESYNC_NANOSECONDS};

using Int128 = __int128;
using UInt128 = unsigned __int128;

// Shared by every adapter and unsynchronised: callers serialise.
UINT32 gNoTimestampCount = 0;

UINT32 Read(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    return _ToviReadMacReg(Handle, Register);
}
// The write status is dropped here, so functions that go through this helper report success
// whatever the register write returned.
void Write(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

UINT32 Low(UINT64 Value) {
    return static_cast<UINT32>(Value);
}
UINT32 High(UINT64 Value) {
    return static_cast<UINT32>(Value >> 32);
}
UINT64 Joined(UINT32 HighHalf, UINT32 LowHalf) {
    return (static_cast<UINT64>(HighHalf) << 32) | LowHalf;
}

// |Value| without signed overflow: INT64_MIN gives 2^63.
UINT64 Magnitude(INT64 Value) {
    return Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
}

// A distinct code from a failed check: it says that no stamp was waiting.
TOVI_STATUS NoTimestamp() {
    return ToviMakeCode(TOVI_ERR_NO_TIMESTAMP);
}
TOVI_STATUS StampCheckFailed() {
    return ToviMakeCode(TOVI_ERR_REGISTER_TEST_FAILED);
}

// Compares raw type numbers, so the numeric order matters: a new type numbered above 63 is taken
// to have a clock of the newer kind.
bool HasClock(TOVI_MAC_TYPE Type) {
    return Type == 31 || Type == 52 || Type == 62 || Type > 63;
}

// The valid bit decides whether the stamp registers mean anything, so it is tested first. The low
// half must be read before the high one, because reading the high half releases the latched stamp.
// A null Stamp still performs both reads, which is how the two Clear functions discard a stamp.
// With nothing latched, the output is set to 0.
TOVI_STATUS ReadStamp(TOVI_ADAPTER_HANDLE Handle, UINT32 Control, UINT32 LowRegister, UINT32 HighRegister,
                      UINT64* Stamp) {
    if ((Read(Handle, Control) & kTsyncValid) == 0) {
        if (Stamp != nullptr) *Stamp = 0;
        return NoTimestamp();
    }
    const UINT32 low = Read(Handle, LowRegister);
    const UINT32 high = Read(Handle, HighRegister);
    if (Stamp != nullptr) *Stamp = Joined(high, low);
    return TOVI_SUCCESS;
}

// Both periods in the finer of their units, as the core converts them.
void ToCommonUnit(TOVI_TIMESYNC_PERIOD& Resolution, TOVI_TIMESYNC_PERIOD& Clock) {
    (void)_ToviTimesyncConvertPeriod(&Resolution, &Clock);
}

// The increment is the number of resolution units in one 16 ns clock period. With 1 fs, 16 ns
// becomes 16,000,000 units, which fits the 24-bit field, and TIMINCA is 0x01F42400. With 2 ns the
// increment is 8.
TOVI_STATUS SetupTimerBelow64(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_TIMESYNC_PERIOD Resolution) {
    TOVI_TIMESYNC_PERIOD clock = kClockBelow64;
    ToCommonUnit(Resolution, clock);
    // The zero test guards the division below. It also sends a zero resolution down the same path
    // as one coarser than the clock.
    if (clock.Value >= Resolution.Value && Resolution.Value != 0) {
        Write(Adapter, kTiminca, static_cast<UINT32>(clock.Value / Resolution.Value) | kPeriodOne);
    } else {
        // The stored resolution is replaced by the clock period itself, so it matches an increment
        // of 1 per period: one count is then 16 ns.
        Adapter->TimesyncInfo.SystemTimerResolution = clock;
        Write(Adapter, kTiminca, kSlowestTiminca);
    }
    return TOVI_SUCCESS;
}

// These types count in fixed 1 ns steps, so any other resolution is replaced by the clock's own in
// the adapter's settings. TIMINCA holds a signed rate correction here, not an increment; writing 0
// removes any earlier correction.
TOVI_STATUS SetupTimerFrom64(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_TIMESYNC_PERIOD Resolution) {
    TOVI_TIMESYNC_PERIOD clock = kClockFrom64;
    ToCommonUnit(Resolution, clock);
    if (clock.Value != Resolution.Value) Adapter->TimesyncInfo.SystemTimerResolution = clock;
    Write(Adapter, kTiminca, 0);
    return TOVI_SUCCESS;
}

}  // namespace

TOVI_STATUS _ToviVz10xTimesyncGetSystemTime(TOVI_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
    if (SystemTime == nullptr) return TOVI_INVALID_PARAMETER;
    // Read first on the newer types; its value is not used.
    if (ToviGetMacType(Handle) > 63) (void)Read(Handle, kSystimr);
    const UINT32 low = Read(Handle, kSystiml);
    const UINT32 high = Read(Handle, kSystimh);
    *SystemTime = Joined(high, low);
    return TOVI_SUCCESS;
}

// The counter is stopped around the two half writes so that it cannot carry from the low half to
// the high one between them. Writing the saved value back restores the earlier stop state: a clock
// that was already stopped stays stopped.
TOVI_STATUS _ToviVz10xTimesyncSetSystemTime(TOVI_ADAPTER_HANDLE Handle, UINT64 SystemTime) {
    const UINT32 saved = Read(Handle, kTsauxc);
    Write(Handle, kTsauxc, saved | kTsauxcStopClock);
    Write(Handle, kSystiml, Low(SystemTime));
    Write(Handle, kSystimh, High(SystemTime));
    Write(Handle, kTsauxc, saved);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xTimesyncGetTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
    if (Timestamp == nullptr) return TOVI_INVALID_PARAMETER;
    return ReadStamp(Handle, kTsyncTxCtl, kTxStmpl, kTxStmph, Timestamp);
}

TOVI_STATUS _ToviVz10xTimesyncGetRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
    if (Timestamp == nullptr) return TOVI_INVALID_PARAMETER;
    return ReadStamp(Handle, kTsyncRxCtl, kRxStmpl, kRxStmph, Timestamp);
}

// Returns the no-timestamp code when nothing was latched, which here means there was nothing to
// clear.
TOVI_STATUS _ToviVz10xTimesyncClearTxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle) {
    return ReadStamp(Handle, kTsyncTxCtl, kTxStmpl, kTxStmph, nullptr);
}

TOVI_STATUS _ToviVz10xTimesyncClearRxPacketTimestamp(TOVI_ADAPTER_HANDLE Handle) {
    return ReadStamp(Handle, kTsyncRxCtl, kRxStmpl, kRxStmph, nullptr);
}

// The sequence id is the upper 16 bits of the register. The valid bit is not consulted, so the
// caller has to know that a receive stamp is present.
TOVI_STATUS _ToviVz10xTimesyncGetRxSequenceId(TOVI_ADAPTER_HANDLE Handle, UINT16* SequenceId) {
    if (SequenceId == nullptr) return TOVI_INVALID_PARAMETER;
    *SequenceId = static_cast<UINT16>(Read(Handle, kRxSatrh) >> 16);
    return TOVI_SUCCESS;
}

// The register pair takes sign and magnitude, not two's complement, with the sign in bit 31 of the
// high half. An adjustment of -5 writes 5 to the low half and 0x80000000 to the high half.
TOVI_STATUS _ToviVz10xTimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
    const UINT64 magnitude = Magnitude(TimeAdjustment);
    const UINT32 sign = TimeAdjustment < 0 ? kSignBit : 0;
    Write(Handle, kTimadjl, Low(magnitude));
    Write(Handle, kTimadjh, (High(magnitude) & ~kSignBit) | sign);
    return TOVI_SUCCESS;
}

// Small steps go to one register as sign and magnitude: -100 is written as 0x80000064. Steps
// beyond the limit are made by reading the time and setting it again, so the time that passes
// between the read and the write is not added back.
TOVI_STATUS _ToviVz126TimesyncWriteTimeAdjustment(TOVI_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
    const UINT64 magnitude = Magnitude(TimeAdjustment);
    if (magnitude > kLargestSingleAdjustment) {
        UINT64 now = 0;
        (void)ToviTimesyncGetSystemTime(Handle, &now);
        // Two's complement: adding the unsigned image moves the time either way, wrapping as the counter does.
        return _ToviVz10xTimesyncSetSystemTime(Handle, now + static_cast<UINT64>(TimeAdjustment));
    }
    const UINT32 value = (Low(magnitude) & kSingleAdjustmentBits) | (TimeAdjustment < 0 ? kSignBit : 0);
    // A zero adjustment needs no register write.
    if (TimeAdjustment >= 0 && value == 0) return TOVI_SUCCESS;
    Write(Handle, kTimadjl, value);
    return TOVI_SUCCESS;
}

// Scales the increment by Adjustment / TimeLapsed, both in the same unit. An increment of
// 16,000,000 with an adjustment of 1,000 over 1,000,000,000 gives a delta of 16 and a new
// increment of 16,000,016. The division truncates, so a correction worth less than one increment
// step changes nothing. Zero elapsed time is accepted as nothing to do, whereas the type-64
// variant rejects it.
TOVI_STATUS _ToviVz10xTimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment) {
    if (TimeLapsed == 0) return TOVI_SUCCESS;
    const UINT32 increment = Read(Handle, kTiminca) & kIncrementBits;
    // Wide enough for any increment times any adjustment, so that the clamp sees the true value.
    const UInt128 delta = static_cast<UInt128>(increment) * Magnitude(Adjustment) / TimeLapsed;
    // The signed 128-bit type lets a large negative correction go below zero, where the test that
    // follows catches it instead of seeing a wrapped value.
    const Int128 next = Adjustment > 0 ? static_cast<Int128>(increment) + static_cast<Int128>(delta)
                                       : static_cast<Int128>(increment) - static_cast<Int128>(delta);
    UINT32 value = 0;
    if (next <= 0) {
        value = kSlowestTiminca;
    } else if (next > kIncrementBits) {
        value = kFastestTiminca;
    } else {
        value = static_cast<UINT32>(next) | kPeriodOne;
    }
    Write(Handle, kTiminca, value);
    return TOVI_SUCCESS;
}

// The register holds the rate error as a fraction scaled by 2^35, and each call adds to the
// correction already there. An adjustment of 1,000 over 1,000,000,000 adds 34,359. If the register
// held 0x80000064 (-100), the sum is 34,259. Unlike its counterpart, this function passes on the
// status of the register write.
TOVI_STATUS _ToviVz123TimesyncAdjustForClockRateError(TOVI_ADAPTER_HANDLE Handle, UINT64 TimeLapsed, INT64 Adjustment) {
    if (TimeLapsed == 0) return TOVI_INVALID_PARAMETER;
    const UINT32 current = Read(Handle, kTiminca);
    const INT64 magnitude = current & kMagnitudeBits;
    const INT64 signedCurrent = (current & kSignBit) != 0 ? -magnitude : magnitude;
    // Adjustment x 2^35 needs up to 99 bits.
    const Int128 correction =
        (static_cast<Int128>(Adjustment) * (static_cast<Int128>(1) << kRateShift)) / static_cast<Int128>(TimeLapsed);
    // The register holds 32 bits of the true sum.
    const INT32 next = static_cast<INT32>(static_cast<UINT32>(static_cast<UInt128>(signedCurrent + correction)));
    const UINT32 nextMagnitude = next < 0 ? 0u - static_cast<UINT32>(next) : static_cast<UINT32>(next);
    const UINT32 value = (nextMagnitude & kMagnitudeBits) | (next < 0 ? kSignBit : 0);
    return ToviWriteMacRegister32(Handle, kTiminca, value);
}

TOVI_STATUS _ToviVz10xTimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    return SetupTimerBelow64(adapter, Resolution);
}

TOVI_STATUS _ToviVz123TimesyncSetupSystemTimer(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMESYNC_PERIOD Resolution) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    return SetupTimerFrom64(adapter, Resolution);
}

// Picks master mode and the finest resolution the code uses for the type. Below type 64, 1 fs
// gives an increment of 16,000,000, so one step of rate adjustment is a sixteen-millionth of the
// rate; from type 64 the clock counts whole nanoseconds.
TOVI_STATUS _ToviVz10xSetupTimesyncDefaults(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_TIMESYNC_INFO info{};
    info.Mode = TOVI_TIMESYNC_MASTER;
    info.SystemTimerResolution = ToviGetMacType(Handle) > 63 ? TOVI_TIMESYNC_PERIOD{1, TOVI_TIMESYNC_NANOSECONDS}
                                                             : TOVI_TIMESYNC_PERIOD{1, TOVI_TIMESYNC_FEMTOSECONDS};
    info.EnableSdpClock = FALSE;
    return ToviSetTimesyncParams(Handle, &info);
}

// Prepares the output and starts the counter but does not arm a target: that happens in
// _ToviVz10xUpdateTargetTimeClock, which sets the target enable bit. Zeroing the target registers
// discards any earlier target time.
TOVI_STATUS _ToviVz10xTimesyncSetupTargetTimeClock(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    Write(Handle, kSdpControl, Enable ? kSdpClockOn : 0);
    Write(Handle, kTrgttiml, 0);
    Write(Handle, kTrgttimh, 0);
    ToviVz10xUpdateMacRegister(Handle, kTsauxc, kTsauxcStopClock, 0);
    return TOVI_SUCCESS;
}

// Meant to be called repeatedly: each call leaves a pending target alone or programs the next
// multiple of SdpDelay. Success does not mean that a target was armed, since two of the paths
// return it without writing anything.
TOVI_STATUS _ToviVz10xUpdateTargetTimeClock(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    const UINT64 interval = adapter->TimesyncInfo.SdpDelay;
    if (interval == 0) return TOVI_INVALID_PARAMETER;
    const UINT32 auxiliary = Read(Handle, kTsauxc);
    UINT64 now = 0;
    (void)ToviTimesyncGetSystemTime(Handle, &now);
    if ((auxiliary & kTsauxcTargetEnable) != 0) {
        const UINT32 targetLow = Read(Handle, kTrgttiml);
        const UINT32 targetHigh = Read(Handle, kTrgttimh);
        ToviMaskedDebugPrint(kTrace, "SystemTime   %08X'%08X\n", High(now), Low(now));
        ToviMaskedDebugPrint(kTrace, "TargetTime   %08X'%08X\n", targetHigh, targetLow);
        const UINT64 target = Joined(targetHigh, targetLow);
        // A target within one interval ahead is still pending and is kept. One in the past, or
        // further ahead than that, as after the clock has been set back, is worked out again.
        if (target >= now && target - now <= interval) return TOVI_SUCCESS;
    }
    ToviMaskedDebugPrint(kTrace, "Reset\n");
    // Rounds up to the next multiple strictly after now: with an interval of 1,000 and a time of
    // 2,500 this is 3, for a target of 3,000. The cast comes before the addition so that adding 1
    // cannot wrap.
    const UInt128 intervals = static_cast<UInt128>(now / interval) + 1;
    const UInt128 next = interval * intervals;
    // No multiple of the interval is left before the counter wraps.
    if (next > UINT64_MAX) return TOVI_INVALID_PARAMETER;
    const bool levelHigh = (Read(Handle, kCtrl) & kCtrlSdpLevel) != 0;
    // Ties the pin level to the parity of the multiple. An odd multiple is armed only while the
    // pin reads high and an even one only while it reads low; otherwise this call arms nothing. In
    // the example above, target 3,000 is the third multiple, so it is armed if the pin is high and
    // skipped if it is low.
    if ((intervals % 2 == 0) == levelHigh) return TOVI_SUCCESS;
    Write(Handle, kTrgttiml, Low(static_cast<UINT64>(next)));
    Write(Handle, kTrgttimh, High(static_cast<UINT64>(next)));
    ToviVz10xUpdateMacRegister(Handle, kTsauxc, 0, kTsauxcTargetEnable);
    return TOVI_SUCCESS;
}

// Passes when both directions have latched a stamp that is not zero. A missing receive stamp fails
// at once on every type. The shared miss counter counts consecutive tolerated misses, so each
// outcome that is not a tolerated miss sets it back to 0.
TOVI_STATUS _ToviVz10xCheckValidTimeStamp(TOVI_ADAPTER_HANDLE Handle) {
    const UINT32 rxControl = Read(Handle, kTsyncRxCtl);
    if ((rxControl & kTsyncValid) == 0) {
        ToviMaskedDebugPrint(kTrace, "Valid Bit not set for Rx 0x%X\n", rxControl);
        gNoTimestampCount = 0;
        return StampCheckFailed();
    }
    ToviMaskedDebugPrint(kTrace, "TSYNCRXCTL set to Rx 0x%X\n", rxControl);

    // The type-62 SerDes boards may miss a transmit stamp now and then; only a long run of misses fails.
    bool tolerated = false;
    const UINT32 txControl = Read(Handle, kTsyncTxCtl);
    if ((txControl & kTsyncValid) == 0) {
        ToviMaskedDebugPrint(kTrace, "Valid Bit not set for Tx %d\n", static_cast<int>(txControl));
        if (ToviGetMacType(Handle) != 62 || ToviGetMediaType(Handle) != TOVI_MEDIA_INTERNAL_SERDES) {
            gNoTimestampCount = 0;
            return StampCheckFailed();
        }
        ++gNoTimestampCount;
        tolerated = true;
    }

    // Carries a zero receive stamp through to the end: it fails the check even when the transmit
    // miss is tolerated, and the transmit registers are then not read.
    TOVI_STATUS result = TOVI_SUCCESS;
    const UINT32 rxHigh = Read(Handle, kRxStmph);
    const UINT32 rxLow = Read(Handle, kRxStmpl);
    if (rxHigh == 0 && rxLow == 0) {
        ToviMaskedDebugPrint(kTrace, "Timestamp is 0 for Rx %d %d\n", 0, 0);
        result = StampCheckFailed();
    } else {
        const UINT32 txHigh = Read(Handle, kTxStmph);
        const UINT32 txLow = Read(Handle, kTxStmpl);
        if (txHigh == 0 && txLow == 0) {
            ToviMaskedDebugPrint(kTrace, "Timestamp is 0 for Tx %d %d\n", 0, 0);
            if (!tolerated) {
                gNoTimestampCount = 0;
                return StampCheckFailed();
            }
        }
    }
    if (!tolerated) {
        gNoTimestampCount = 0;
        return result;
    }
    // Once past the limit, further misses keep failing until a check without a tolerated miss
    // resets the counter.
    return gNoTimestampCount > kNoTimestampLimit ? StampCheckFailed() : result;
}

// Defaults, when asked for, are applied before the settings are used, and also when the call turns
// the feature off. The live adapter is needed because the timer set-up may write the resolution
// back into it.
TOVI_STATUS _ToviVz10xSetupTimesyncOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || !HasClock(type)) return ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    if (UseDefault) (void)_ToviVz10xSetupTimesyncDefaults(Handle);
    if (!Enable) {
        // Only the enable bit is changed here. The two reads that follow drop any stamp still
        // latched, so a later session does not pick it up.
        ToviVz10xUpdateMacRegister(Handle, kTsyncTxCtl, kTsyncEnable, 0);
        ToviVz10xUpdateMacRegister(Handle, kTsyncRxCtl, kTsyncEnable, 0);
        (void)Read(Handle, kRxStmph);
        (void)Read(Handle, kTxStmph);
        return TOVI_SUCCESS;
    }
    // Writes the whole control register, leaving the enable bit as the only one set.
    Write(Handle, kTsyncTxCtl, kTsyncEnable);
    Write(Handle, kTsyncRxCtl, kTsyncEnable);
    // A reference to the live settings, so it also sees a resolution that the timer set-up
    // replaces.
    const TOVI_TIMESYNC_INFO& info = adapter->TimesyncInfo;
    if (type > 63) {
        (void)SetupTimerFrom64(adapter, info.SystemTimerResolution);
        (void)_ToviVz10xTimesyncSetupTargetTimeClock(Handle, info.EnableSdpClock);
    } else {
        (void)SetupTimerBelow64(adapter, info.SystemTimerResolution);
        if (type == 62 || type == 63) (void)_ToviVz10xTimesyncSetupTargetTimeClock(Handle, info.EnableSdpClock);
    }
    const bool master = info.Mode == TOVI_TIMESYNC_MASTER;
    // Type 62 is split: its timer is set up like the older types, but its packet matching uses the
    // filter registers of the newer ones.
    if (type == 62 || type > 63) {
        Write(Handle, kEtherTypeFilter0, kPtpEtherTypeFilter);
        Write(Handle, kTimestampControl, master ? kMasterTimestampControl : 0);
    } else {
        // Types 31 and 52; type 31 takes the value twice.
        const unsigned writes = type == 31 ? 2 : 1;
        for (unsigned i = 0; i < writes; ++i) Write(Handle, kRxMtrl, master ? kRxMtrlMaster : kRxMtrlSlave);
    }
    // Reading the high halves releases any stamp latched before.
    for (const UINT32 reg : {kRxStmph, kTxStmph, kRxSatrh, kTsyncTxCtl, kTsyncRxCtl, kTsyncRxCtl}) {
        (void)Read(Handle, reg);
    }
    return TOVI_SUCCESS;
}
