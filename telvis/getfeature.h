// The feature catalogue's getters: each fills the 4096-byte value buffer the
// catalogue hands it with one row's value text (at most 4095 characters) and
// answers 0, 3 for a null buffer, or the failing status, for which the
// catalogue shows "Unknown". A row that falls back to a text of its own
// ("Not Available", "Unknown") answers 0.
//
// Every field of a firmware reply is read only from the bytes received: a
// reply too short for a field answers 32, which prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vobi_api.h"
#include "telvis/getfeature_flash.h"
#include "telvis/getfeature_fpf.h"
#include "telvis/getfeature_kernel.h"
#include "telvis/getfeature_network.h"
#include "telvis/tplex.h"

inline constexpr uint32_t TELVIS_VALUE_SIZE = 4096;
inline constexpr uint32_t TELVIS_ERROR_NFC_CLIENT = 85;

// ---- versions ------------------------------------------------------------------------
uint32_t GetBiosVer(char* value);
uint32_t GetZrPkVer(char* value);
uint32_t GetGbeVersion(char* value);
uint32_t GetVendorInfo(char* value);
uint32_t GetVqtVer(char* value);
uint32_t GetFwVersion(char* value);
// Sends its own security-information request to the update client.
uint32_t GetSecurityVersion(char* value);
uint32_t GetQwsVer(char* value);
uint32_t GetVobiDriverVer(char* value);
uint32_t GetWirelessDriverVer(char* value);
uint32_t GetWirelessHwVer(char* value);
// Sends its own version request to the NFC client.
uint32_t GetNfcFwVer(char* value);
// The information tool's own version; no row uses it.
uint32_t GetInfoVer(char* value);

// ---- capabilities and firmware state ----------------------------------------------------
// "PRESENT/ENABLED", "PRESENT/DISABLED" or "NOT PRESENT"; the three SKU rows
// answer 61 while the platform information is not initialised.
uint32_t GetBrxPresentEnablement(char* value);
uint32_t GetStdPresentEnablement(char* value);
uint32_t GetSmbPresentEnablement(char* value);
uint32_t GetYelqPresentEnablement(char* value);
uint32_t GetWekPresentEnablement(char* value);
uint32_t GetJoqPresentEnablement(char* value);
uint32_t GetMdnsPresentEnablement(char* value);
uint32_t GetNfcPresentEnablement(char* value);
uint32_t GetXbnPresentEnablement(char* value);
uint32_t GetTirplxPresentEnablement(char* value);
uint32_t GetVorikPresentEnablement(char* value);

uint32_t GetFwCap(char* value);
uint32_t GetBrxState(char* value);
uint32_t GetStdState(char* value);
uint32_t GetVelmor(char* value);
uint32_t GetReKeyCapabale(char* value);
uint32_t GetCryptographyFuseFeature(char* value);

// Each sends one update-client request of its own.
uint32_t GetZelmLastReset(char* value);
uint32_t GetBiosBootState(char* value);
uint32_t GetLocalFwuState(char* value);
uint32_t GetFwuOemIdMsg(char* value);
uint32_t GetIfrRecovery(char* value);
// The installed locale partition's language: at most the first four
// partition entries are looked at, and only those the reply holds whole.
uint32_t GetPhuvIdFeature(char* value);

// The getters' own handles, one per GuidList entry (apart from the platform
// information's); every exchange closes its handle again.
inline constexpr size_t GETFEATURE_HANDLE_COUNT = 255;
VOBI_CLIENT_HANDLE& GetterClient(size_t entry);

namespace getfeature_testing {
// Closes the getters' handles, as at start.
void ResetState();
}  // namespace getfeature_testing
