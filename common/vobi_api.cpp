/*
 * Gives the message limit stored at connect; choosing a device does nothing.
 */
#include "common/vobi_api.h"

UINT32 GetBufferSize(const VOBI_CLIENT_HANDLE* handle) {
    return handle == nullptr ? 0 : handle->maxMessageLength;
}

void SetVobiDevice(UINT32) {}
