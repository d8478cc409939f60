// The information tool's one-request exchange with a firmware client, shared
// by its update-, management- and kernel-client queries.
#pragma once

#include <span>
#include <vector>

#include "common/vobi_api.h"
#include "common/zelm_types.h"

inline constexpr UINT32 TELVIS_STATUS_NO_MEMORY = 25;
inline constexpr UINT32 TELVIS_STATUS_LENGTH_TOO_SMALL = 43;

// The tool's error line: "\nError %d: " with `code`, then its text.
void PrintClientError(UINT32 code);

// How an exchange differs for a client whose requests print nothing (the
// keybox client): its out-of-memory status and its time-out.
struct VobiExchangeOptions {
    bool printErrors = true;
    UINT32 noMemoryStatus = TELVIS_STATUS_NO_MEMORY;
    UINT32 timeoutMs = 0;  // 0: the transport's default
};

// One request to `client` on `handle`, connected for it and closed again:
// the connection must allow `minimum` bytes (else 43), the reply buffer is
// the connection's maximum length and the receive asks for at most
// `receiveLimit` bytes of it. On success `reply` holds the reply (never
// empty); a failure prints `clientError` (or 43, 25) and returns the status,
// with `reply` emptied once the exchange has started.
// `failedStep`, when given, tells which step failed (kNone on success), for a
// client whose error lines differ by step (print nothing, then report);
// kEmpty: no message came back, the transport's 41 (an empty reply, or a
// read that failed).
enum class VobiExchangeStep { kNone, kConnect, kLength, kMemory, kSend, kReceive, kEmpty };
UINT32 VobiExchange(VOBI_CLIENT_HANDLE& handle, VOBI_GUID client, std::span<const UINT8> request, UINT32 minimum,
                    UINT32 receiveLimit, UINT32 clientError, std::vector<UINT8>& reply,
                    const VobiExchangeOptions& options = {}, VobiExchangeStep* failedStep = nullptr);
