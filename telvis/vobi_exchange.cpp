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
                    UINT32 receiveLimit, UINT32 clientError, std::vector<UINT8>& reply,
                    const VobiExchangeOptions& options, VobiExchangeStep* failedStep) {
    VobiExchangeStep step = VobiExchangeStep::kNone;
    if (failedStep == nullptr) failedStep = &step;
    *failedStep = VobiExchangeStep::kNone;
    const auto report = [&options, failedStep](VobiExchangeStep at, UINT32 code) {
        *failedStep = at;
        if (options.printErrors) PrintClientError(code);
    };
    UINT32 status = VobiConnectClient(client, &handle);
    if (status != STATUS_SUCCESS) {
        VobiUninitialize(&handle);
        report(VobiExchangeStep::kConnect, clientError);
        return status;
    }
    const UINT32 maxLength = GetBufferSize(&handle);
    // A zero length would make the receive ask for its default capacity.
    if (maxLength < minimum || maxLength == 0) {
        report(VobiExchangeStep::kLength, TELVIS_STATUS_LENGTH_TOO_SMALL);
        VobiUninitialize(&handle);
        return TELVIS_STATUS_LENGTH_TOO_SMALL;
    }
    // A reply buffer the size of the client's maximum can be large; running
    // out of memory is a reported failure, not a crash.
    try {
        reply.assign(maxLength, 0);
    } catch (const std::bad_alloc&) {
        report(VobiExchangeStep::kMemory, options.noMemoryStatus);
        VobiUninitialize(&handle);
        return options.noMemoryStatus;
    }
    UINT32 received = 0;
    VobiExchangeStep at = VobiExchangeStep::kSend;
    status = VobiSendMessage(&handle, request.data(), static_cast<UINT32>(request.size()), options.timeoutMs);
    if (status == STATUS_SUCCESS) {
        at = VobiExchangeStep::kReceive;
        received = std::min(receiveLimit, maxLength);
        status = VobiReceiveMessage(&handle, reply.data(), &received, options.timeoutMs);
    }
    VobiUninitialize(&handle);
    // The transport answers an empty reply (and a failed read) with "no message".
    if (status == STATUS_SUCCESS && received == 0) status = STATUS_NO_MESSAGE;
    if (at == VobiExchangeStep::kReceive && status == STATUS_NO_MESSAGE) at = VobiExchangeStep::kEmpty;
    if (status != STATUS_SUCCESS) {
        reply.clear();
        report(at, clientError);
        return status;
    }
    reply.resize(received);
    return STATUS_SUCCESS;
}
