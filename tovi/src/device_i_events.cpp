// Resets, starts and transmit/receive enables around the module's slots,
// with the settling delay and the caller's event callbacks, and the
// software blink of the identification LED.
#include "tovi/src/device_i_events.h"

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"

namespace {

constexpr UINT32 kResetMask = TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_ADAPTER_START;
constexpr UINT32 kResetLinkMask = TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_LINK;
constexpr UINT32 kResetLinkDelayMask = TOVI_DEBUG_LINK;

// The functions that return this code make it before they look at the handle, so ToviMakeCode runs
// in successful calls as well. Moving it into the failure branch would change when the code is
// made.
TOVI_STATUS InvalidHandle() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}
TOVI_STATUS NotImplemented() {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}

// The module's slot with the arguments, or "Not Implemented" for an empty slot.
template <auto Member, typename... Arguments>
TOVI_STATUS CallSlot(TOVI_ADAPTER_STRUCTURE& adapter, Arguments... arguments) {
    // `adapter` goes in twice: first for the helper to find the slot, then as the handle the slot
    // itself receives.
    return _ToviCallStatusSlot<Member>(adapter, &adapter, arguments...);
}

// Calls the event's callback when one is registered, announced by `text`.
void Notify(const TOVI_ADAPTER_STRUCTURE& adapter, UINT32 event, const CHAR* text) {
    // The index is not checked here, so callers have to pass an event below
    // TOVI_EVENT_CALLBACK_COUNT.
    const TOVI_EVENT_CALLBACK_STRUCTURE& entry = adapter.EventCallbacks[event];
    if (entry.Callback == nullptr) return;
    ToviMaskedDebugPrint(kResetMask, "%s", text);
    entry.Callback(entry.Context);
}

// Starts and unit enables: the callback after a successful slot.
template <auto Member, typename... Arguments>
TOVI_STATUS StartOperation(TOVI_ADAPTER_HANDLE Handle, UINT32 event, Arguments... arguments) {
    const TOVI_STATUS invalid = InvalidHandle();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    const TOVI_STATUS status = CallSlot<Member>(*adapter, arguments...);
    // The slot's status alone decides, so turning a unit off with Enable FALSE calls the callback
    // too. The three operations that come this way share the same text.
    if (status == TOVI_SUCCESS) Notify(*adapter, event, "Calling user-registered start event callback.\n");
    return status;
}

}  // namespace

TOVI_STATUS ToviRegisterEventCallback(TOVI_ADAPTER_HANDLE Handle, TOVI_TIMER_CALLBACK Callback, UINT32 Event,
                                      void* Context) {
    const TOVI_STATUS invalid = InvalidHandle();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    // Checked after the handle, so a bad handle with a null callback reports the handle. The range
    // test keeps Event inside EventCallbacks.
    if (Callback == nullptr || Event >= TOVI_EVENT_CALLBACK_COUNT) return TOVI_INVALID_PARAMETER;
    // There is one callback per event, so a second registration replaces the first. Context is
    // stored as a bare pointer: what it points to must last as long as the callback may use it.
    adapter->EventCallbacks[Event] = {Callback, Context};
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviUnregisterEventCallback(TOVI_ADAPTER_HANDLE Handle, UINT32 Event) {
    const TOVI_STATUS invalid = InvalidHandle();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    if (Event >= TOVI_EVENT_CALLBACK_COUNT) return TOVI_INVALID_PARAMETER;
    // A null Callback is what Notify takes as unregistered. Clearing an event that had none
    // succeeds as well.
    adapter->EventCallbacks[Event] = {};
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviSetResetDelay(TOVI_ADAPTER_HANDLE Handle, UINT32 Milliseconds) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A bad handle gives TOVI_INVALID_PARAMETER here, not the code from InvalidHandle.
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    adapter->ResetDelay = Milliseconds;
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviResetAdapter(TOVI_ADAPTER_HANDLE Handle) {
    // Holds the result for a bad handle until the slot's status replaces it, so that path reaches
    // the closing line too.
    TOVI_STATUS status = InvalidHandle();
    ToviMaskedDebugPrint(kResetMask, "Entering ToviResetAdapter\n");
    if (TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle)) {
        status = CallSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncResetAdapter>(*adapter);
        // The callback runs before the settling delay, so the hardware may not have settled yet
        // when it is called.
        if (status == TOVI_SUCCESS) {
            Notify(*adapter, TOVI_EVENT_ADAPTER_RESET, "Calling user-registered reset event callback.\n");
        }
        // The hardware settles after a failed reset too.
        ToviDelayMilliseconds(adapter->ResetDelay);
    }
    ToviMaskedDebugPrint(kResetMask, "ToviResetAdapter completed\n");
    return status;
}

TOVI_STATUS ToviResetPhy(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS invalid = InvalidHandle();
    ToviMaskedDebugPrint(kResetMask, "Entering ToviResetPhy\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    const TOVI_STATUS status = CallSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncResetPhy>(*adapter);
    // Unlike in ToviResetAdapter, a failure returns at once, with no delay and no completed line.
    if (status != TOVI_SUCCESS) return status;
    ToviDelayMilliseconds(adapter->ResetDelay);
    ToviMaskedDebugPrint(kResetMask, "ToviResetPhy completed\n");
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviResetLink(TOVI_ADAPTER_HANDLE Handle, TOVI_LINK_SETTINGS* LinkSettings, TOVI_LINK_STATE* LinkState) {
    const TOVI_STATUS invalid = InvalidHandle();
    ToviMaskedDebugPrint(kResetLinkMask, "Entering ToviResetLink\n");
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return invalid;
    const TOVI_STATUS status = CallSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncResetLink>(*adapter, LinkSettings, LinkState);
    // A failed reset waits too, and its status is still returned. A delay of 0 skips both the line
    // and the wait. A delay of 0xFFFFFFFF would be shown as -1.
    if (adapter->ResetDelay != 0) {
        // The line shows the delay as a signed number, as it always has.
        ToviMaskedDebugPrint(kResetLinkDelayMask, "Delaying %d milliseconds requested by ToviSetResetDelay\n",
                             static_cast<int>(adapter->ResetDelay));
        ToviDelayMilliseconds(adapter->ResetDelay);
    }
    return status;
}

TOVI_STATUS ToviStartAdapter(TOVI_ADAPTER_HANDLE Handle) {
    return StartOperation<&TOVI_NDI_FUNCTION_TABLE::ToviFuncStartAdapter>(Handle, TOVI_EVENT_ADAPTER_START);
}

TOVI_STATUS ToviSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    return StartOperation<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetTransmitUnit>(Handle, TOVI_EVENT_TRANSMIT_UNIT_SET,
                                                                             Enable);
}

TOVI_STATUS ToviSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    return StartOperation<&TOVI_NDI_FUNCTION_TABLE::ToviFuncSetReceiveUnit>(Handle, TOVI_EVENT_RECEIVE_UNIT_SET,
                                                                            Enable);
}

TOVI_STATUS ToviBlinkAdapterLed(TOVI_ADAPTER_HANDLE Handle, UINT32 TimeInterval, UINT32 BlinkInterval) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS notImplemented = NotImplemented();
    const TOVI_STATUS status =
        CallSlot<&TOVI_NDI_FUNCTION_TABLE::ToviFuncBlinkAdapterLed>(*adapter, TimeInterval, BlinkInterval);
    // Any other status, success or failure, is the slot's own and ends the call. A slot that
    // itself returns the not-implemented code is treated like an empty one and gets the software
    // blink.
    if (status != notImplemented) return status;
    // With either interval at 0 the LED is just switched off and the caller gets the
    // not-implemented code. SoftwareBlinkToggles is therefore not called with a 0.
    if (TimeInterval == 0 || BlinkInterval == 0) {
        ToviToggleAdapterLed(Handle, FALSE);
        return notImplemented;
    }
    const UINT64 toggles = device_i_events::SoftwareBlinkToggles(TimeInterval, BlinkInterval);
    for (UINT64 toggle = 0; toggle < toggles; ++toggle) {
        // Even steps are off, so 4 toggles give off, on, off, on. With a BlinkInterval of 500 the
        // call asks for 4 delays of 500 ms, 2000 ms in all, before it returns.
        ToviToggleAdapterLed(Handle, (toggle % 2 == 0) ? FALSE : TRUE);
        ToviDelayMilliseconds(BlinkInterval);
    }
    // An even number of toggles ends with the LED on, so it is switched off here.
    ToviToggleAdapterLed(Handle, FALSE);
    return TOVI_SUCCESS;
}
