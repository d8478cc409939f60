#include "tovi/adapters/module3/tanvo_flash.h"

#include "tovi/src/tovicodes.h"

// Until the operations exist, they answer "Not Implemented"; a query without a status answers its empty value.
TOVI_STATUS _ToviVZ402GetFlashModuleSize(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ402GetModuleFromComboImage(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT8*, UINT32, UINT8**,
                                              UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
BOOLEAN _ToviVZ402IsFlashModuleSupported(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES) {
    return {};
}
TOVI_STATUS _ToviVZ402ReadFlashModule(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT32, UINT8*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ402WriteProtectedFlashImage(TOVI_ADAPTER_HANDLE, UINT8*, UINT32, TOVI_WRITE_FLASH_CALLBACK) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ402WriteSharedFlashImage(TOVI_ADAPTER_HANDLE, UINT8*, UINT32, TOVI_WRITE_FLASH_CALLBACK) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ403GetFirmwareVersion(TOVI_ADAPTER_HANDLE, CHAR*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
TOVI_STATUS _ToviVZ403GetModuleFromComboImage(TOVI_ADAPTER_HANDLE, TOVI_FLASH_MODULES, UINT8*, UINT32, UINT8**,
                                              UINT32*) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
