// Within the configuration-variable unit only: the steps its reads, writes
// and checks share.
#pragma once

#include <span>

#include "telvis/nvar_support.h"

// The unit's rows of the common message table.
namespace nvar_text {
inline constexpr UINT32 kSupportedVariables = 35;   // "\nSupported Variables:\n"
inline constexpr UINT32 kUnexpectedSize = 36;       // "Unexpected variable data size %d expected size at least %d\n"
inline constexpr UINT32 kActiveCaption = 37;        // "Active "
inline constexpr UINT32 kFriendlyNameCaption = 38;  // "Friendly Name "
inline constexpr UINT32 kStreamCaption = 39;        // "Stream "
inline constexpr UINT32 kVariableLine = 40;         // "\nVariable: \"%s\"\n"
inline constexpr UINT32 kDataMismatch = 41;         // "Data Mismatch!\n"
inline constexpr UINT32 kExpecting = 42;            // "\nExpecting:"
inline constexpr UINT32 kFwReturned = 43;           // "\nFW Returned:"
inline constexpr UINT32 kDataMatch = 44;            // "Data match!\n"
inline constexpr UINT32 kDataSizeMismatch = 45;     // "Data Size Mismatch!\n"
inline constexpr UINT32 kValuePrefix = 46;          // "Value: "
inline constexpr UINT32 kInvalidFormat = 47;        // "Invalid string format \"%s\"\n"
inline constexpr UINT32 kExpectedFormat = 48;       // "Expected format: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n"
inline constexpr UINT32 kInvalidName = 49;          // "Invalid variable name %s!\n"
inline constexpr UINT32 kRetrieving = 50;           // "\nRetrieving Variable \"%s\" \n"
inline constexpr UINT32 kVariableNotFound = 51;     // "\nVariable: \"%s\" not found\n"
inline constexpr UINT32 kUseFullName = 52;          // "       Use the complete NVAR name: \n"
inline constexpr UINT32 kUseActive = 53;            // "             \"%s Active\", \n"
inline constexpr UINT32 kUseFriendlyName = 54;      // and the friendly name and stream lines
inline constexpr UINT32 kUseStream = 55;
inline constexpr UINT32 kNoDataRead = 57;          // "No data read, file may be empty.\n\n"
inline constexpr UINT32 kNotFunctionalRead = 60;   // "The ZELM is not in a functional state.  Cannot read NVAR. \n"
inline constexpr UINT32 kNotFunctionalWrite = 61;  // "The ZELM is not in a functional state.  Cannot update CVAR. \n"
inline constexpr UINT32 kIpv4Format = 84;          // "%d.%d.%d.%d"
inline constexpr UINT32 kErrorPrefix = 85;         // "\nError %d: "
inline constexpr UINT32 kWarningPrefix = 86;       // "\nWarning %d: "
inline constexpr UINT32 kCheckPassed = 92;         // "Checking variable \"%s\" passed\n"
inline constexpr UINT32 kAnyText = 96;             // "Any"
inline constexpr UINT32 kHexWord = 97;             // "Hex"
inline constexpr UINT32 kStringWord = 98;          // "String"
inline constexpr UINT32 kZeroNumber = 99;          // "0x0"
inline constexpr UINT32 kHashWords = 103;          // "32 hex pairs with space between pairs"
inline constexpr UINT32 kHashExample = 104;        // a hash of 32 hex pairs
inline constexpr UINT32 kGuidExample = 107;        // the all-zero GUID
}  // namespace nvar_text

namespace nvar_internal {

// "\nError <code>: " and the message text `textCode`, which names the variable.
void PrintVariableError(UINT32 code, UINT32 textCode, const char* name);
// A name the table does not know: the verbose line, and the variable file closed.
void ForgetUnknown(const char* name);

// How one request on HciClient fails.
struct HciExchangeRules {
    UINT32 errorCode;     // the status of an empty reply, and the error line of a failed exchange
    bool printed = true;  // whether the error line is printed
    UINT32 minimum = 0;   // the connection's maximum message length the request needs, else 43 unprinted
};
// One request on HciClient, connected for it and closed again; one reply is
// received into `reply`, at most 2048 bytes of it. `received` is its length,
// 0 on failure.
UINT32 HciExchange(std::span<const UINT8> request, std::span<UINT8> reply, UINT32& received,
                   const HciExchangeRules& rules);

// The name a row is reported by: its Name, or its ShortName when that is empty.
inline const char* ShownName(const _NVAR_SUPPORT_ENTRY& row) {
    return row.Name[0] != '\0' ? row.Name : row.ShortName;
}

}  // namespace nvar_internal
