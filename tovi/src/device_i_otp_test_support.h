// Tests only: the OTP slots of a live adapter played by a module over the
// simulated "otp" part (units, lock bits per granule, failing units), with
// the core's byte-level operations in slots 269 to 271 and 278 as the
// gigabit module installs them. Every slot is a recorder, so a test sees
// what each layer asked of the one below.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "simulator/adapters/parts/sim_otp_part.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/devicegen_i_otp.h"
#include "tovi/test_module/tovi_test_module.h"

namespace tovi_otp_test {

// What the stand-in module answers for a failed unit or lock access.
inline constexpr TOVI_STATUS kAccessFailed = 0xC86A1009;
inline constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
inline constexpr TOVI_STATUS kNoOtp = 0xC86A0005;
// The lines' masks: entry lines, status lines.
inline constexpr UINT32 kEntry = 0x10000;
inline constexpr UINT32 kResult = 0x40000;

using Table = TOVI_NDI_FUNCTION_TABLE;
template <auto Member>
using Recorder = tovi_test_module::SlotRecorder<Member>;

class OtpModelTest : public tovi_api_test::LiveAdapterTest {
protected:
    // A fresh area of `units` units with the geometry in OtpInfo; `unitSize` other than 4 only for its refusal.
    void Build(UINT16 units, UINT8 unitsPerLockBit, UINT8 unitSize = 4) {
        adapter_.OtpInfo = {.AccessUnitSizeInBytes = unitSize,
                            .SizeInAccessUnits = units,
                            .AccessUnitsPerLockBit = unitsPerLockBit,
                            .OneBitWriteTimeoutUs = 0};
        part_ = std::make_shared<sim::OtpPart>(sim::PciAddress{.bus = 3}, units, unitsPerLockBit);
    }

    // The lock bit that covers a byte, as the module finds it.
    std::optional<UINT64> LockBitOf(UINT32 offset) const {
        const UINT32 granule = _ToviOtpLockGranuleBytes(adapter_.OtpInfo);
        if (granule == 0) return std::nullopt;
        return offset / granule;
    }

    sim::OtpPart& Part() { return *part_; }

    std::shared_ptr<sim::OtpPart> part_;
    Recorder<&Table::ToviFuncIsOtpAvailable> available_{h_, 0};
    Recorder<&Table::ToviFuncGetOtpSize> size_{h_, 0};
    Recorder<&Table::ToviFuncReadOtp> read_{h_, 0};
    Recorder<&Table::ToviFuncWriteOtp> write_{h_, 0};
    Recorder<&Table::ToviFuncReadOtp32> read32_{h_, 0};
    Recorder<&Table::ToviFuncWriteOtp32> write32_{h_, 0};
    Recorder<&Table::ToviFuncGetOtpLockBit> getLock_{h_, 0};
    Recorder<&Table::ToviFuncSetOtpLockBit> setLock_{h_, 0};
    Recorder<&Table::ToviFuncGetAvailableOtpSize> free_{h_, 0};

    OtpModelTest() {
        ToviEnableDebugPrint(kEntry | kResult | TOVI_DEBUG_ERROR);
        Build(64, 4);
        available_.OnCall([](TOVI_ADAPTER_HANDLE, BOOLEAN* available) {
            *available = TRUE;
            return TOVI_STATUS{0};
        });
        size_.OnCall(_ToviGetOtpSize);
        read_.OnCall(_ToviReadOtp);
        write_.OnCall(_ToviWriteOtp);
        free_.OnCall(_ToviGetAvailableOtpSize);
        read32_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT32* value) {
            const std::optional<uint32_t> unit = Part().ReadUnit(offset / 4);
            if (!unit) return kAccessFailed;
            *value = *unit;
            return TOVI_STATUS{0};
        });
        write32_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, UINT32 value) {
            return Part().WriteUnit(offset / 4, value) ? TOVI_STATUS{0} : kAccessFailed;
        });
        getLock_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, BOOLEAN* locked) {
            const std::optional<UINT64> bit = LockBitOf(offset);
            const std::optional<bool> state = bit ? Part().ReadLock(*bit) : std::nullopt;
            if (!state) return kAccessFailed;
            *locked = *state ? TRUE : FALSE;
            return TOVI_STATUS{0};
        });
        setLock_.OnCall([this](TOVI_ADAPTER_HANDLE, UINT32 offset, BOOLEAN) {
            const std::optional<UINT64> bit = LockBitOf(offset);
            return bit && Part().Lock(*bit) ? TOVI_STATUS{0} : kAccessFailed;
        });
    }
};

}  // namespace tovi_otp_test
