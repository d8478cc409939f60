// Resets, starts and transmit/receive enables with the adapter's settling
// delay and the caller's event callbacks, and the identification LED's blink,
// done in software when the module has no blink of its own.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/device_i_slots.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

// The index of an adapter's event callback is its event.
inline constexpr UINT32 TOVI_EVENT_ADAPTER_RESET = 0;
inline constexpr UINT32 TOVI_EVENT_ADAPTER_START = 1;
inline constexpr UINT32 TOVI_EVENT_TRANSMIT_UNIT_SET = 2;
inline constexpr UINT32 TOVI_EVENT_RECEIVE_UNIT_SET = 3;

// ---- callbacks and the reset delay -------------------------------------------------
// A callback runs on the caller's thread, inside the operation, after its slot succeeded.
TOVI_STATUS ToviRegisterEventCallback(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMER_CALLBACK Callback, UINT32 Event,
                                      void* Context);
TOVI_STATUS ToviUnregisterEventCallback(TOVI_ADAPTER_HANDLE Handle, UINT32 Event);
// Milliseconds waited after resets; a bad handle answers 1.
TOVI_STATUS ToviSetResetDelay(TOVI_ADAPTER_HANDLE Handle, UINT32 Milliseconds);

// ---- resets and starts -------------------------------------------------------------
// The adapter and link resets wait the delay whatever the module answered; the PHY reset only after success.
TOVI_STATUS ToviResetAdapter(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviResetPhy(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings, TOVI_LINK_STATE* LinkState);
TOVI_STATUS ToviStartAdapter(TOVI_ADAPTER_HANDLE Handle);
// The callbacks fire for enabling and disabling alike.
TOVI_STATUS ToviSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS ToviSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---- LED ---------------------------------------------------------------------------
// TimeInterval in seconds, BlinkInterval in milliseconds. Without the module's
// blink the LED is toggled off, on, off, ... with BlinkInterval after each
// toggle and switched off at the end (answer 0); a zero value switches it off
// and answers "Not Implemented". A bad handle answers 1.
TOVI_STATUS ToviBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval);

namespace device_i_events {
// How often the software blink toggles: until toggles x BlinkInterval reaches
// TimeInterval x 1000 (that product kept in 32 bits; 0 toggles when it wraps
// to 0). The comparison is in 64 bits, so a large interval cannot wrap the
// count past the total and blink for ever.
constexpr UINT64 SoftwareBlinkToggles(UINT32 TimeInterval, UINT32 BlinkInterval) {
    const UINT64 total = static_cast<UINT32>(TimeInterval * 1000u);
    if (BlinkInterval == 0) return 0;
    return (total + BlinkInterval - 1) / BlinkInterval;
}
}  // namespace device_i_events
