// The catalogue's getters over the kernel client (one request each: the
// manageability state, the OEM tag, the revenue-share slots, the self-test
// switch, the C-link state) and over the attestation client (re-key needed,
// the attestation group identifier).
#pragma once

#include <cstdint>

inline constexpr uint32_t TELVIS_ERROR_SLOT_INVALID_INDEX = 92;
inline constexpr uint32_t TELVIS_ERROR_SLOT_IN_USE = 93;
// The attestation reply's fields end at 40; a client that cannot carry that
// much gets no request.
inline constexpr uint32_t ATTESTATION_MIN_LENGTH = 40;

// Each fills the 4096-byte value buffer (at most 4095 characters) and answers
// 0, 3 for a null buffer, or the failing status; a reply too short for the
// field read from it answers 32.
uint32_t GetBrxGlobalState(char* value);
uint32_t GetOemTagFeature(char* value);
// Results 0xE4 and 0xE5 print errors 92 and 93 and answer them; 0xE6 is "Unused".
uint32_t GetSlot1SysIndIDFeature(char* value);
uint32_t GetSlot2SysIndIDFeature(char* value);
uint32_t GetSlot3SysIndIDFeature(char* value);
uint32_t GetAutobistFeature(char* value);
uint32_t GetClinkAllowedStateFeature(char* value);
// The attestation client's answers: failures print 83 (connect), 43, 28
// (send, receive) or 32 (an answer refused, empty or too short).
uint32_t GetReKeyNeeded(char* value);
uint32_t GetQattestGid(char* value);
