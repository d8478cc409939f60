// Energy-efficient Ethernet, wake-up, LEDs and thermal sensing of module 0.
#pragma once

#include <array>

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

INT32 _ToviVz10xAccessPhyWakeupRegMemory(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Data, BOOLEAN Read,
                                         BOOLEAN UseMng);
TOVI_STATUS _ToviVz10xBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);
TOVI_STATUS _ToviVz10xClearWakeUpStatus(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32* DataPtr);
TOVI_STATUS _ToviVz10xGetEeeStatus(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* EeeStatus);
TOVI_STATUS _ToviVz10xGetWakeUpStatus(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_STATUS* WakeUpStatus);
TOVI_STATUS _ToviVz10xSetEeeParameter(TOVI_ADAPTER_HANDLE Handle, TOVI_EEE_PARAMS ParamId, UINT32 Data);
TOVI_STATUS _ToviVz10xSetEeeParametersDefaults(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetEeeSupport(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EeeSupportEnabled);
TOVI_STATUS _ToviVz10xSetWakeUpFilters(TOVI_ADAPTER_HANDLE Handle, TOVI_WAKEUP_FILTERS Filters);
TOVI_STATUS _ToviVz124BlinkAdapterLeds(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);
TOVI_STATUS _ToviVz124CheckOverheating(TOVI_ADAPTER_HANDLE Handle, BOOLEAN* AdapterOverheated);
TOVI_STATUS _ToviVz124GetOverheatingMitigation(TOVI_ADAPTER_HANDLE Handle,
                                               TOVI_OVH_MITIGATION_TYPES* OverheatingMitigationType);
TOVI_STATUS _ToviVz124ReadThermalData(TOVI_ADAPTER_HANDLE Handle, TOVI_THERMAL_DATA* ThermalData);

// ---- the EEE parameters -------------------------------------------------------------------------------------------
inline constexpr UINT32 VZ10X_EEER = 0x0E30;
inline constexpr UINT32 VZ10X_EEE_SU = 0x0E34;

enum class Vz10xEeeRegister : UINT8 { None, Eeer, EeeSu };

// Where one parameter lives: its register, its field's name there, its lowest bit and width.
struct Vz10xEeeField {
    TOVI_EEE_PARAMS Parameter;
    Vz10xEeeRegister Register;
    const char* Field;
    UINT8 Shift;
    UINT8 Width;
    bool ReadOnly;
};

// One row per parameter, in the parameters' order. EEER's bits 0-15 (TwSystemDelay) and 20-27 (reserved) belong
// to no parameter.
inline constexpr std::array<Vz10xEeeField, TOVI_EEE_LAST> VZ10X_EEE_FIELDS = {{
    {TOVI_EEE_NO_PARAMETER, Vz10xEeeRegister::None, "", 0, 0, true},
    {TOVI_EEE_TX_LPI_ENABLE, Vz10xEeeRegister::Eeer, "LpiStateOnTxEnabled", 16, 1, false},
    {TOVI_EEE_RX_LPI_ENABLE, Vz10xEeeRegister::Eeer, "LpiStateOnRxEnabled", 17, 1, false},
    {TOVI_EEE_TX_LPI_FLOW_CONTROL, Vz10xEeeRegister::Eeer, "LpiStateOnFcEnabled", 18, 1, false},
    {TOVI_EEE_TX_LPI_FORCE, Vz10xEeeRegister::Eeer, "ForceLpiOnTx", 19, 1, false},
    {TOVI_EEE_AUTO_NEGOTIATION_FORCED, Vz10xEeeRegister::Eeer, "ForceLpiOnMac", 28, 1, false},
    {TOVI_EEE_AUTO_NEGOTIATION_STATUS, Vz10xEeeRegister::Eeer, "EeeSupportNegotiated", 29, 1, true},
    {TOVI_EEE_TX_LPI_STATUS, Vz10xEeeRegister::Eeer, "LpiIsActiveOnTx", 31, 1, true},
    {TOVI_EEE_RX_LPI_STATUS, Vz10xEeeRegister::Eeer, "LpiIsActiveOnRx", 30, 1, true},
    {TOVI_EEE_MIN_WAKE_TIME_100, Vz10xEeeRegister::EeeSu, "MinWakeIdleTime100", 8, 8, false},
    {TOVI_EEE_MIN_WAKE_TIME_1000, Vz10xEeeRegister::EeeSu, "MinWakeIdleTime1000", 0, 8, false},
    {TOVI_EEE_WAKE_MINIMUM, Vz10xEeeRegister::EeeSu, "MinLpiWakeRequestTime", 16, 6, false},
    {TOVI_EEE_XXMII_LPI_STOP, Vz10xEeeRegister::EeeSu, "StopMiiGmiiClockInLpi", 22, 1, false},
    {TOVI_EEE_LPI_CLOCK_STOP, Vz10xEeeRegister::EeeSu, "StopClockInLpi", 23, 1, false},
    {TOVI_EEE_TX_LINK_UP_LPI_DELAY, Vz10xEeeRegister::EeeSu, "DelayLpiAfterLinkUp", 24, 2, false},
    {TOVI_EEE_TEEE_DELAY, Vz10xEeeRegister::EeeSu, "DelayLpi", 26, 6, false},
}};

constexpr UINT32 Vz10xEeeFieldMask(const Vz10xEeeField& Row) {
    return Row.Width == 0 ? 0 : static_cast<UINT32>(((UINT64{1} << Row.Width) - 1) << Row.Shift);
}

// ---- LED timing ---------------------------------------------------------------------------------------------------
// The blink's length in ms, kept in 64 bits: TimeInterval seconds x 1000 exceeds 32 bits from 4,294,968 s on.
constexpr UINT64 Vz10xBlinkDurationMs(UINT32 TimeInterval) {
    return UINT64{TimeInterval} * 1000;
}

// The software blink's toggles: one per BlinkInterval until the waits reach the duration.
constexpr UINT64 Vz10xSoftwareBlinkToggles(UINT32 TimeInterval, UINT32 BlinkInterval) {
    if (BlinkInterval == 0) return 0;
    return (Vz10xBlinkDurationMs(TimeInterval) + BlinkInterval - 1) / BlinkInterval;
}

// The vz124 sequence: its cycle, the wait per step, the total (x 5 on type 67) and the passes the total leaves
// after the first cycle, one per cycle; all in 64 bits.
struct Vz124LedSequenceTiming {
    UINT64 CycleMs;
    UINT64 StepMs;
    UINT64 TotalMs;
    UINT64 Passes;
};

constexpr Vz124LedSequenceTiming _ToviVz124LedSequenceTiming(TOVI_MAC_TYPE Type, UINT32 TimeInterval,
                                                             UINT32 BlinkInterval) {
    Vz124LedSequenceTiming timing{1600, 100, 6400, 0};
    if (BlinkInterval > 1599) {
        timing.CycleMs = BlinkInterval & ~UINT32{0xF};
        timing.StepMs = BlinkInterval >> 4;
        timing.TotalMs = timing.StepMs << 6;
    }
    const UINT64 asked = Vz10xBlinkDurationMs(TimeInterval);
    if (asked > timing.TotalMs) timing.TotalMs = asked;
    if (Type == 67) timing.TotalMs *= 5;
    if (timing.TotalMs > timing.CycleMs) {
        timing.Passes = (timing.TotalMs - 1) / timing.CycleMs;
    }
    return timing;
}

// The LEDCTL word of step `Step` (0-15) of a vz124 pass: the step's four bits on the four LEDs.
constexpr UINT32 Vz124LedCountWord(UINT32 Step) {
    return 0x0E0E0E0E | (Step & 1) | (Step & 2) << 7 | (Step & 4) << 14 | (Step & 8) << 21;
}
