#include "telvis/vobi_exchange.h"

#include <algorithm>
#include <new>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/string_list.h"

namespace {
constexpr uint32_t kErrorPrefix = 85;  // "\nError %d: "
}  // namespace

void PrintClientError(UINT32 code) {
    TextOutput(MSG_ERROR, GetCommonString(kErrorPrefix), static_cast<int>(code));
    TextOutput(MSG_ERROR, "%s\n", GetErrorString(code));
}

UINT32 VobiExchange(VOBI_CLIENT_HANDLE& handle, VOBI_GUID client, std::span<const UINT8> request, UINT32 minimum,
                    UINT32 receiveLimit, UINT32 clientError, std::vector<UINT8>& reply) {
    UINT32 status = VobiConnectClient(client, &handle);
    if (status != STATUS_SUCCESS) {
        VobiUninitialize(&handle);
        PrintClientError(clientError);
        return status;
    }
    const UINT32 maxLength = GetBufferSize(&handle);
    // A zero length would make the receive ask for its default capacity.
    if (maxLength < minimum || maxLength == 0) {
        PrintClientError(TELVIS_STATUS_LENGTH_TOO_SMALL);
        VobiUninitialize(&handle);
        return TELVIS_STATUS_LENGTH_TOO_SMALL;
    }
    // A reply buffer the size of the client's maximum can be large; running
    // out of memory is a reported failure, not a crash.
    try {
        reply.assign(maxLength, 0);
    } catch (const std::bad_alloc&) {
        PrintClientError(TELVIS_STATUS_NO_MEMORY);
        VobiUninitialize(&handle);
        return TELVIS_STATUS_NO_MEMORY;
    }
    UINT32 received = 0;
    status = VobiSendMessage(&handle, request.data(), static_cast<UINT32>(request.size()), 0);
    if (status == STATUS_SUCCESS) {
        received = std::min(receiveLimit, maxLength);
        status = VobiReceiveMessage(&handle, reply.data(), &received, 0);
    }
    VobiUninitialize(&handle);
    if (status == STATUS_SUCCESS && received == 0) status = STATUS_NO_MESSAGE;
    if (status != STATUS_SUCCESS) {
        reply.clear();
        PrintClientError(clientError);
        return status;
    }
    reply.resize(received);
    return STATUS_SUCCESS;
}
