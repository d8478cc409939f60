// The "timesync" part of the gigabit controller: the precision-time clock and
// its stamps. SYSTIML/SYSTIMH (0xB600/0xB604) count with virtual time as
// TIMINCA (0xB608) says, in one of two forms: "period" (bits 24-31 the
// period in 16 ns cycles, bits 0-23 the increment per period; period or
// increment 0 stops the clock) or "signed" (nanoseconds, 8 per 8 ns cycle,
// corrected per cycle by bits 0-30 in 2^-32 ns, subtracted when bit 31 is
// set). A read of SYSTIML holds the high half for the next read of SYSTIMH.
// While TSAUXC (0xB640) bit 31 is set the clock stands still. A write of
// TIMADJH ("pair") or of TIMADJL ("single") moves the clock by the
// adjustment. A transmit or receive stamp latches while its control's enable
// bit 4 is set and its valid bit 0 clear; reading its high half releases it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kSystiml = 0xB600;
inline constexpr uint64_t kSystimh = 0xB604;
inline constexpr uint64_t kTiminca = 0xB608;
inline constexpr uint64_t kTimadjl = 0xB60C;
inline constexpr uint64_t kTimadjh = 0xB610;
inline constexpr uint64_t kTsyncTxCtl = 0xB614;
inline constexpr uint64_t kTxStmpl = 0xB618;
inline constexpr uint64_t kTxStmph = 0xB61C;
inline constexpr uint64_t kTsyncRxCtl = 0xB620;
inline constexpr uint64_t kRxStmpl = 0xB624;
inline constexpr uint64_t kRxStmph = 0xB628;
inline constexpr uint64_t kRxSatrh = 0xB630;
inline constexpr uint64_t kTsauxc = 0xB640;
inline constexpr uint32_t kTsyncValid = 1u << 0;
inline constexpr uint32_t kTsyncEnable = 1u << 4;
inline constexpr uint32_t kTsauxcFreeze = 1u << 31;
// The clock's cycle in each form.
inline constexpr uint64_t kPeriodCycleNs = 16;
inline constexpr uint64_t kSignedCycleNs = 8;

enum class IncrementForm { kPeriod, kSigned };
enum class AdjustForm { kPair, kSingle };
enum class StampDirection { kTx, kRx };

// A stamp the description latches at a virtual time from the start.
struct ScheduledStamp {
    StampDirection direction = StampDirection::kTx;
    uint64_t atNs = 0;
    // nullopt: the system time then.
    std::optional<uint64_t> stamp;
    uint16_t sequenceId = 0;
};

struct TimesyncSetup {
    IncrementForm increment = IncrementForm::kPeriod;
    AdjustForm adjust = AdjustForm::kPair;
    uint32_t timinca = 0;
    uint64_t systemTime = 0;
    // In time order.
    std::vector<ScheduledStamp> stamps;
};

class TimesyncPart : public Part {
public:
    TimesyncPart(TimesyncSetup setup, uint64_t startNs);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // The clock, the controls and the latches back to 0; stamps the description schedules still come.
    void DeviceReset(uint64_t nowNs) override;

    // Latches a stamp now (`stamp`, or the system time); FALSE when its enable bit is clear or one is held.
    bool LatchTx(std::optional<uint64_t> stamp = std::nullopt);
    bool LatchRx(std::optional<uint64_t> stamp = std::nullopt, uint16_t sequenceId = 0);
    // The system time now, without a read's effects.
    uint64_t SystemTime();

private:
    struct Latch {
        uint32_t control = 0;
        uint64_t stamp = 0;
    };
    void Advance(uint64_t nowNs);
    bool DoLatch(StampDirection direction, std::optional<uint64_t> stamp, uint16_t sequenceId);
    Latch& LatchOf(StampDirection direction) { return direction == StampDirection::kTx ? tx_ : rx_; }

    TimesyncSetup setup_;
    uint64_t startNs_;
    uint64_t lastNs_;
    uint64_t systemTime_;
    // Time not yet counted into a whole period or cycle, and the fraction of a nanosecond in 2^-32.
    uint64_t pendingNs_ = 0;
    uint64_t fraction_ = 0;
    uint32_t timinca_;
    uint32_t timadjl_ = 0;
    bool frozen_ = false;
    std::optional<uint32_t> heldHigh_;
    Latch tx_;
    Latch rx_;
    uint16_t sequenceId_ = 0;
    size_t nextStamp_ = 0;
};

// The description objects of the "timesync" option, for the documentation check.
std::span<const description::ObjectKeys* const> TimesyncObjects();
// The part from the "timesync" option.
std::shared_ptr<Part> LoadTimesync(const description::json& options, const std::string& where);

}  // namespace sim::gbe
