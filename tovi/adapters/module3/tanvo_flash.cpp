#include "tovi/adapters/module3/tanvo_flash.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, what an adapter's initialisation, start, stop, reset or release calls does
// nothing and succeeds.
TOVI_STATUS _ToviTanvoMapAndIdFlash(TOVI_ADAPTER_STRUCTURE*) {
    return TOVI_SUCCESS;
}
void _ToviTanvoSetFlashDetectRegisters(TOVI_ADAPTER_STRUCTURE*) {}
void _ToviTanvoSetFlswFlashRegisters(TOVI_ADAPTER_STRUCTURE*) {}

// Until the operations exist, the others answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviTanvoDisableFlashWrites(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoEnableFlashWrites(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetFlashAddress(TOVI_ADAPTER_HANDLE, void**, TOVI_PHYSICAL_ADDRESS*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetFlashChipId(TOVI_ADAPTER_HANDLE, UINT16*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetFlashInfoStructure(TOVI_ADAPTER_HANDLE, TOVI_FLASH_INFORMATION*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoGetFlashSize(TOVI_ADAPTER_HANDLE, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviTanvoRegisterSetEraseFlashImage(TOVI_ADAPTER_HANDLE) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_FLASH_MODE _ToviVZ403GetFlashProgrammingMode(TOVI_ADAPTER_HANDLE) {
    return {};
}
