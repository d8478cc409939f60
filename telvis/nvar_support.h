// Configuration variables: the firmware keeps them as files of its own file
// system (some as records of one configuration-rule file) and the tool
// reaches them through the kernel client's file requests. One table names
// every variable the tool knows; a row's handler decodes and presents its
// value in one of five ways (show, write to the variable file, compare with
// bytes, compare with a text, fill a value record for a getter).
#pragma once

#include <cstdio>

#include "common/zelm_types.h"

inline constexpr UINT32 NVAR_PATH_SIZE = 64;
inline constexpr UINT32 NVAR_NAME_SIZE = 85;
inline constexpr UINT32 NVAR_NOT_A_RULE = 999;
inline constexpr UINT32 NVAR_REPLY_AREA = 512;  // the caller's reply buffer, at least
inline constexpr UINT32 NVAR_DATA_MAX = 504;    // of it after the 8-byte reply header
inline constexpr UINT32 NVAR_RULE_HEADER = 8;   // before a rule variable's value
inline constexpr UINT32 NVAR_HASH_SIZE = 32;
inline constexpr char NVAR_RULE_FILE[] = "/home/policy/cfgmgr/cfg_rules";
inline constexpr char NVAR_END_OF_LIST[] = "End_Of_NVAR_List";

// Row flags.
inline constexpr UINT8 NVAR_FLAG_LISTED = 0x01;     // in the filtered listing
inline constexpr UINT8 NVAR_FLAG_ENCRYPTED = 0x02;  // the display adds the encryption note
inline constexpr UINT8 NVAR_FLAG_TEXT = 0x10;
inline constexpr UINT8 NVAR_FLAG_RULE = 0x40;  // a record of the configuration-rule file

// Row attributes.
inline constexpr UINT8 NVAR_ATTR_HASHED = 0x01;  // the firmware keeps a 32-byte hash only
inline constexpr UINT8 NVAR_ATTR_HIDDEN = 0x02;
inline constexpr UINT8 NVAR_ATTR_BY_NAME = 0x04;
inline constexpr UINT8 NVAR_ATTR_COUNTED = 0x08;
inline constexpr UINT8 NVAR_ATTR_WRITE_ONCE = 0x10;

// Tool statuses of the variable functions.
inline constexpr UINT32 NVAR_STATUS_RAW_READ_FAILED = 10;
inline constexpr UINT32 NVAR_STATUS_FAILED = 57;
inline constexpr UINT32 NVAR_STATUS_USE_FULL_NAME = 58;
inline constexpr UINT32 NVAR_STATUS_NOT_FOUND = 252;
inline constexpr UINT32 NVAR_STATUS_NOT_SHOWN = 551;

// Handler results.
inline constexpr UINT32 NVAR_RESULT_NOTHING = 0;
inline constexpr UINT32 NVAR_RESULT_INVALID = 1;
inline constexpr UINT32 NVAR_RESULT_SHOWN = 2;
inline constexpr UINT32 NVAR_RESULT_MATCH = 3;
inline constexpr UINT32 NVAR_RESULT_DIFFER = 4;
inline constexpr UINT32 NVAR_RESULT_FILLED = 5;

enum _NVAR_OUTPUT_KIND : UINT32 {
    NvarDisplay = 0,
    NvarWriteToFile = 1,
    NvarCompareData = 2,
    NvarCompareString = 3,
    NvarRetrieve = 4,
};

struct _NVAR_SUPPORT_ENTRY;

// `entry` is the caller's copy of a row and may be changed; `text` is the
// expected bytes (kind 2), the expected text (kind 3) or the value record
// (kind 4); `extra` is the expected length of kind 2.
using NVAR_HANDLER = UINT32 (*)(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                                void* text, UINT32 extra);

#pragma pack(push, 1)
struct _NVAR_SUPPORT_ENTRY {
    UINT32 Found;
    char FilePath[NVAR_PATH_SIZE];
    char Name[NVAR_NAME_SIZE];
    char ShortName[NVAR_NAME_SIZE];
    UINT32 RuleId;
    UINT8 Flags;
    UINT8 Attributes;
    UINT8 Reserved[3];
    UINT8 Operations;
    UINT32 Size;
    const INT32* ValueList;
    UINT8 ValueMask;
    NVAR_HANDLER Handler;
    UINT32 Offset;
    UINT64 RequiredDependencies;
    UINT64 ExcludedDependencies;
};
#pragma pack(pop)

// What kind 4 leaves for a getter; the caller clears it first.
struct _NVAR_VALUE_RECORD {
    UINT8 Kind;    // 2 a text or list value, 3 a binary value of at most 16 bytes
    UINT8 Length;  // low byte of the data length
    UINT8 Raw[4];
    char Text[512];
};
static_assert(sizeof(_NVAR_VALUE_RECORD) == 518);

inline constexpr UINT8 NVAR_VALUE_TEXT = 2;
inline constexpr UINT8 NVAR_VALUE_BINARY = 3;

// ---- the tables ---------------------------------------------------------------------
inline constexpr UINT32 NVAR_TABLE_ROWS = 104;  // the terminator last
extern const _NVAR_SUPPORT_ENTRY gNvars[NVAR_TABLE_ROWS];

struct _STRING_SUPPORT_ENTRY {
    char Text[80];
    UINT8 Value;
};
inline constexpr UINT32 STRING_SUPPORT_ROWS = 96;
inline constexpr INT32 STRING_SUPPORT_LAST = 94;  // a list index above it ends the list
extern const _STRING_SUPPORT_ENTRY gStringSupportTable[STRING_SUPPORT_ROWS];

// Value lists: rows of gStringSupportTable, ending with 95.
extern const INT32 gLd1_Ud0[];
extern const INT32 gHex0_F[];
extern const INT32 gEnfPolicy[];
extern const INT32 gAcmMinVersion[];
extern const INT32 gNfcSmbusAdd[];
extern const INT32 gPrivLevel[];
extern const INT32 gPptr[];
extern const INT32 gTfAn[];
extern const INT32 gEd23b[];
extern const INT32 gTfEd[];
extern const INT32 gTfCnc[];
extern const INT32 gBootProfile[];
extern const INT32 gProcEmu[];
extern const INT32 gProcMis[];
extern const INT32 gWpwc[];
extern const INT32 gLpwc[];
extern const INT32 gFwu[];
extern const INT32 gM3Pwr[];
extern const INT32 gYes0_No1[];
extern const INT32 gYes1_No0[];
extern const INT32 gEd0_Dd1[];
extern const INT32 gEd1_Dd0[];
extern const INT32 gTrueFalse0[];

struct _GPIO_GROUP_ENTRY {
    char Name[80];
    UINT32 PinCount;
};
inline constexpr UINT32 GPIO_GROUP_ROWS = 11;
extern const _GPIO_GROUP_ENTRY gGpioGppStr[GPIO_GROUP_ROWS];

struct _GPIO_NAME_ENTRY {
    char Name[80];
    UINT8 Index;
};
inline constexpr UINT32 GPIO_NAME_ROWS = 255;
extern _GPIO_NAME_ENTRY gGpioStr[GPIO_NAME_ROWS];
extern UINT32 gTotalGpioList;  // counts the names built, never a position

// The variable output file of kind 1; whoever asks for kind 1 opens it.
extern FILE* gVarFileHandle;

// ---- access -------------------------------------------------------------------------
// 0 when found (the row copied into the cleared `entry`, Found 1), else 1.
UINT32 GetNvarFileInfo(const char* name, const char* path, _NVAR_SUPPORT_ENTRY* entry);
// One file read of the row into `buffer` (at least 512 bytes); `length` gets
// the value's length, `fwStatus` the mapped firmware result.
UINT32 GetNvarValue(const _NVAR_SUPPORT_ENTRY* entry, UINT8 flags, UINT8* buffer, UINT32 bufferSize, UINT32* length,
                    UINT32* fwStatus, bool printErrors);
// Hands a read reply to the row's handler.
UINT32 NvarRetrievePostProcess(_NVAR_SUPPORT_ENTRY* entry, const UINT8* reply, UINT32 length, _NVAR_OUTPUT_KIND kind,
                               void* text, UINT32 extra);
// Looks `name` up, reads it and hands it to its handler with `kind`.
UINT32 RetrieveNvarValue(const char* name, _NVAR_VALUE_RECORD* record, _NVAR_OUTPUT_KIND kind, bool printErrors);
// The first `count` raw data bytes (at most 504) of `name`; no handler runs.
UINT32 RetrieveNvarValueSize(const char* name, UINT8* buffer, UINT32 count);
UINT32 NvarRetrievePreProcess(const char* name, _NVAR_SUPPORT_ENTRY* entry);

// ---- write, commit, compare, listings ---------------------------------------------------
inline constexpr UINT32 NVAR_WRITE_MAX = 512;
inline constexpr UINT32 NVAR_ATTRIBUTE_REPLY_SIZE = 2048;  // the attribute reply's buffer
inline constexpr UINT32 NVAR_STATUS_MISMATCH = 344;
inline constexpr UINT32 NVAR_STATUS_LOCKED = 516;  // no change after end of manufacturing

// The attribute request for the row's path; the reply (file size at 4) is
// left in `reply`, NVAR_ATTRIBUTE_REPLY_SIZE bytes.
UINT32 GetNvarAttribute(const _NVAR_SUPPORT_ENTRY* entry, UINT8* reply);
// Writes `length` bytes (1 to 512) as the row's value; `flags` go into the
// request's flag byte.
UINT32 SetNvarValue(const _NVAR_SUPPORT_ENTRY* entry, UINT8 flags, const UINT8* data, UINT32 length, UINT32* fwStatus);
UINT32 ModifyNvarValue(const char* name, const UINT8* data, UINT32 length);
// `resetRequired` is set to 1 when the firmware asks for a reset.
UINT32 CommitNvarValues(UINT32* resetRequired);
// 0 when the variable holds `expected` (bytes, or with `asText` a text of at
// most `expectedLength` characters);
// `asWarning` prints its error lines as warnings.
UINT32 CompareNvarValue(const char* name, const void* expected, UINT32 expectedLength, bool asText, bool asWarning);
void DisplaySupportedNvars(bool filtered);
// The variable's accepted value texts in slots of `slotSize` bytes, in a
// block the caller frees with free(); `firstText` (slotSize bytes) gets the
// first or default text.
UINT32 RetrieveStringListForNvar(const _NVAR_SUPPORT_ENTRY* entry, char** list, UINT32* count, UINT32 slotSize,
                                 char* firstText);

// ---- presentation -------------------------------------------------------------------
UINT32 VarDisplayCompare(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind,
                         void* text, UINT32 extra);
UINT32 VarDisplayToScreen(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length);
UINT32 VarWriteToFile(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length);
UINT32 VarCompareData(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, const UINT8* expected,
                      UINT32 expectedLength);
UINT32 VarCompareString(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, const char* expected);
UINT32 VarRetrieveData(const _NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_VALUE_RECORD* record);
void NvarDisplayBuffer(const UINT8* data, UINT32 count, UINT32 start);

// ---- decoders -----------------------------------------------------------------------
#define NVAR_HANDLER_DECL(name)                                                                                   \
    UINT32 name(_NVAR_SUPPORT_ENTRY* entry, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind, void* text, \
                UINT32 extra)
NVAR_HANDLER_DECL(Field_SecureBootCommit);
NVAR_HANDLER_DECL(Field_KmId);
NVAR_HANDLER_DECL(Field_Enf);
NVAR_HANDLER_DECL(Field_PerformVerifiedBootEnabled);
NVAR_HANDLER_DECL(Field_PerformMeasuredBootEnabled);
NVAR_HANDLER_DECL(Field_ProtectBiosEnvEnabled);
NVAR_HANDLER_DECL(Field_DisableBspInit);
NVAR_HANDLER_DECL(Field_DisableCpuDebug);
NVAR_HANDLER_DECL(Field_ForceBootPolicyEnabled);
NVAR_HANDLER_DECL(Field_ZelmAutoBistEnable);
NVAR_HANDLER_DECL(Field_BiosSecure);
NVAR_HANDLER_DECL(Field_BiosPause);
NVAR_HANDLER_DECL(Field_BiosSetup);
NVAR_HANDLER_DECL(Field_BiosReflash);
NVAR_HANDLER_DECL(Field_Xbn);
NVAR_HANDLER_DECL(Field_MngApps);
NVAR_HANDLER_DECL(Field_Touch);
NVAR_HANDLER_DECL(Field_Nfc);
NVAR_HANDLER_DECL(Field_mDNSProxy);
NVAR_HANDLER_DECL(Field_Tls);
NVAR_HANDLER_DECL(Field_Kvm);
NVAR_HANDLER_DECL(Field_Ipv6);
NVAR_HANDLER_DECL(Field_Wek);
NVAR_HANDLER_DECL(Field_Brx);
NVAR_HANDLER_DECL(Field_MngFull);
NVAR_HANDLER_DECL(Field_Hap);
NVAR_HANDLER_DECL(Field_Zelmjoq);
NVAR_HANDLER_DECL(ProcessGpio);
NVAR_HANDLER_DECL(ProcessGpioSelect);
NVAR_HANDLER_DECL(ProcessOptInPolicy);
NVAR_HANDLER_DECL(ProcessIpaddress);
NVAR_HANDLER_DECL(ProcessCertActive);
NVAR_HANDLER_DECL(ProcessCertFriendlyName);
NVAR_HANDLER_DECL(ProcessCertStream);
NVAR_HANDLER_DECL(RetrieveCertData);
NVAR_HANDLER_DECL(RetrieveOrbiskorProfile);
NVAR_HANDLER_DECL(ProcessUuId);
#undef NVAR_HANDLER_DECL

// Prints 16 bytes as a GUID text and "\n\n"; 1 for a null pointer.
UINT32 DisplayOemId(const UINT8* bytes);
void CreateGpioList();
UINT32 GpioNvarStructureSize();

namespace nvar_support_testing {
// Closes the variable output file and forgets the built GPIO names.
void ResetState();
}  // namespace nvar_support_testing
