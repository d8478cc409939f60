#include "tovi/adapters/module0/vz10x_i.h"

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kLastMacRegister = 0x1FFFF;
constexpr UINT16 kIoDataPortDistance = 4;

// The window's address port for a valid adapter, or the status to answer.
TOVI_STATUS IoWindowPort(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT16* Port) {
    const UINT16 base = static_cast<const TOVI_ADAPTER_STRUCTURE*>(Handle)->HardwareIoAddress;
    if (base == 0) return ToviMakeCode(TOVI_ERR_IO_FAILURE);
    if (RegisterOffset > kLastMacRegister) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    *Port = base;
    return TOVI_SUCCESS;
}

}  // namespace

TOVI_STATUS ToviVz10xReadMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32* Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 port = 0;
    if (const TOVI_STATUS status = IoWindowPort(Handle, RegisterOffset, &port); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort32(port, RegisterOffset);
    *Value = ToviReadPort32(static_cast<UINT16>(port + kIoDataPortDistance));
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviVz10xWriteMacRegisterIo32(TOVI_ADAPTER_HANDLE Handle, UINT32 RegisterOffset, UINT32 Value) {
    const TOVI_STATUS invalidHandle = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (!_ToviIsHandleValid(Handle)) return invalidHandle;
    UINT16 port = 0;
    if (const TOVI_STATUS status = IoWindowPort(Handle, RegisterOffset, &port); status != TOVI_SUCCESS) return status;
    (void)ToviWritePort32(port, RegisterOffset);
    (void)ToviWritePort32(static_cast<UINT16>(port + kIoDataPortDistance), Value);
    return TOVI_SUCCESS;
}

// Stub until the adapter initialisation is built: the initialisation itself is the missing routine, so it answers
// "Not Implemented" rather than a success that leaves no adapter behind.
TOVI_STATUS ToviVz10xInitializeAdapter(_TOVI_DEVICE_LOCATION, _TOVI_DEVICE*, TOVI_ADAPTER_HANDLE*, UINT32) {
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}
