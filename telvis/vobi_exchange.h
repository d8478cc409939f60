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

// One request to `client` on `handle`, connected for it and closed again:
// the connection must allow `minimum` bytes (else 43), the reply buffer is
// the connection's maximum length and the receive asks for at most
// `receiveLimit` bytes of it. On success `reply` holds the reply (never
// empty); a failure prints `clientError` (or 43, 25) and returns the status,
// with `reply` emptied once the exchange has started.
UINT32 VobiExchange(VOBI_CLIENT_HANDLE& handle, VOBI_GUID client, std::span<const UINT8> request, UINT32 minimum,
                    UINT32 receiveLimit, UINT32 clientError, std::vector<UINT8>& reply);
