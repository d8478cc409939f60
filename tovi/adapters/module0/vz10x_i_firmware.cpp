// Stand-ins until these routines are built; each says by its body which rule it follows.
#include "tovi/adapters/module0/vz10x_i_firmware.h"

#include "tovi/adapters/module0/module0.h"
#include "tovi/adapters/module0/vz10x_stubs.h"

// ---- not built yet: "Not Implemented", or the empty answer of a query ----

TOVI_STATUS _ToviVz10xGetUltData(TOVI_ADAPTER_HANDLE, TOVI_ULT_DATA*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xRcvPhysicalFunctionMail(TOVI_ADAPTER_HANDLE, TOVI_VIRTUAL_MAIL_MSG*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz10xSendPhysicalFunctionMail(TOVI_ADAPTER_HANDLE, TOVI_VIRTUAL_MAIL_MSG*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz124GetFirmwareVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetFirmwareStatus(TOVI_ADAPTER_HANDLE, TOVI_FIRMWARE_STATUS*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz126GetFirmwareVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return Vz10xNotBuiltStub();
}

TOVI_STATUS _ToviVz127LoadFirmware(TOVI_ADAPTER_HANDLE, UINT8*, UINT32) {
    return Vz10xNotBuiltStub();
}
