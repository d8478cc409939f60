// The firmware clients' identifiers, identical in both programs.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"

// A client identifier as the driver takes it: 16 bytes in memory order (the
// first three groups of the usual text form stored little-endian).
struct _VOBI_GUID {
    UINT8 bytes[16];
    friend bool operator==(const _VOBI_GUID&, const _VOBI_GUID&) = default;
};
using VOBI_GUID = _VOBI_GUID;
static_assert(sizeof(VOBI_GUID) == 16);

inline constexpr size_t VOBI_GUID_COUNT = 11;

// Entries of GuidList by client; 2, 3, 9 and 10 serve neither program.
inline constexpr size_t VOBI_CLIENT_MANAGEMENT = 0;
inline constexpr size_t VOBI_CLIENT_UPDATE = 1;
inline constexpr size_t VOBI_CLIENT_ATTESTATION = 4;
inline constexpr size_t VOBI_CLIENT_NFC = 5;
inline constexpr size_t VOBI_CLIENT_KERNEL = 6;
inline constexpr size_t VOBI_CLIENT_KEYBOX = 7;
inline constexpr size_t VOBI_CLIENT_TOUCH = 8;

extern const VOBI_GUID GuidList[VOBI_GUID_COUNT];
