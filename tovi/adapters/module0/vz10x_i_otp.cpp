// The vz126's one-time-programmable memory and shadow-RAM writes of module 0.
#include "tovi/adapters/module0/vz10x_i_otp.h"

#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- reached by initialisation: do nothing and succeed ----

TOVI_STATUS _ToviVz126InitializeOtp(TOVI_ADAPTER_HANDLE) {
    return Vz10xQuietStub();
}

// ---- not built yet: "Not Implemented" ----

TOVI_STATUS _ToviVz126GetOtpLockBit(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetOtpProtectionStatus(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126IsOtpAvailable(TOVI_ADAPTER_HANDLE, BOOLEAN*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126ReadOtp32(TOVI_ADAPTER_HANDLE, UINT32, UINT32*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126SetOtpLockBit(TOVI_ADAPTER_HANDLE, UINT32, BOOLEAN) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126WriteOtp32(TOVI_ADAPTER_HANDLE, UINT32, UINT32) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return Vz10xNotBuiltStub();
}
