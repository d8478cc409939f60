// The firmware status registers FWSTS1 to FWSTS6 of the host-interface
// device (PCI 0:22.0, or the BIOS's SMBIOS copy when the device is hidden),
// the small queries built on them, and their decoding into named fields.
#pragma once

#include <cstdint>
#include <span>

// A reading whose FWSTS1 is 0 or all ones.
inline constexpr uint32_t STATUS_FWSTS_READ_FAILED = 542;

// Clears the six outputs first; with `print` also prints them. 0, 3 for a
// null output, the PCI read's or the SMBIOS fallback's status, or 542 for
// an invalid reading (whose values are still delivered).
uint32_t ReadFwStatus(uint32_t* fs1, uint32_t* fs2, uint32_t* fs3, uint32_t* fs4, uint32_t* fs5, uint32_t* fs6,
                      uint32_t print);
// FWSTS2 bits 31:28 and 23:16; both 0 after a failed read.
uint32_t GetZelmState(uint8_t* phase, uint8_t* phaseStatus, uint32_t print);
// FWSTSn for n = 1 to 6 (low 8 bits of `number`); 3 and 0 otherwise.
uint32_t ReadSpecificFwStatusRegValue(uint32_t number, uint32_t* value);
// 0 when the host-interface device answers with the maker's vendor id.
uint32_t CheckVobiStatus(uint32_t* absent);

// The decoded report of five registers (FWSTS5 is not decoded): its length
// when it fits below `size`, else 0 with nothing copied.
uint64_t DecodeFWStatus(uint32_t fs1, uint32_t fs2, uint32_t fs3, uint32_t fs4, uint32_t fs6, char* text,
                        uint32_t size);

// ---- decoding tables -------------------------------------------------------------
namespace fwsts {

// One entry of a lookup table. Several tables below have gaps, so an entry has to be found by
// comparing `value`; the position in the array is not the field's value.
struct ValueName {
    // The field after shifting and masking, not the raw register: FWSTS1 = 9 << 12 holds the error
    // code 9.
    uint32_t value;
    // In the tables of this header a string literal, which lives as long as the program, so nobody
    // frees it and copies of the pointer stay valid.
    const char* name;
};

// A field's names; a value missing from `names` takes `fallback`, shown with
// its number when `showFallbackNumber` is set. `numbered` lists values named
// in the table that are shown with their number too.
struct FieldNames {
    // A view that owns nothing. The array behind it must outlive the FieldNames, which holds for
    // the namespace-level tables here but would not for a local array.
    std::span<const ValueName> names;
    // Needed for fields with unnamed values: a current state of 14 has no entry and comes out as
    // "Unknown (14)".
    const char* fallback;
    // Off by default, so the fallback stands alone, as with mode of operation 7, which reads just
    // "Unknown".
    bool showFallbackNumber = false;
    // Meant for a value whose table name alone doesn't identify it. Empty by default, in which
    // case a value found in the table shows its name only.
    std::span<const uint32_t> numbered = {};
};

// FWSTS1 bits 3:0. The field can hold 0 to 15, so 14 and 15 are left to the fallback.
inline constexpr ValueName kCurrentState[] = {
    {0, "Reset"},
    {1, "Init"},
    {2, "Recovery"},
    {3, "Test"},
    {4, "Disabled"},
    {5, "Normal"},
    {6, "Disabled and waiting to timeout"},
    {7, "State transition"},
    {8, "Invalid CPU and VQT combination"},
    {9, "Invalid VQT SKU emulation"},
    {10, "Orbisk failure: ACM module failure"},
    {11, "Orbisk failure: SM module failure"},
    {12, "Orbisk failure: SM Timer zeroed out, infinite wait"},
    {13, "Orbisk enabled: VQT is plugged in"},
};

// FWSTS1 bits 8:6. Three bits give 0 to 7 and each has a name, so the fallback is never reached
// for this field.
inline constexpr ValueName kOperationalState[] = {
    {0, "Transitioning"},   {1, "CM0 with UMA"},    {2, "CM0 Power Gated"}, {3, "Unknown"},
    {4, "CM3 with no UMA"}, {5, "CM0 with no UMA"}, {6, "Bring Up"},        {7, "FW error when CM0 with no UMA"},
};
// State 3 is named "Unknown" in the table itself, so its number is added and the report reads
// "Unknown (3)".
inline constexpr uint32_t kOperationalStateNumbered[] = {3};

// FWSTS1, from bit 12 up. The name of value 1 is also the text used for values outside the table,
// and only the number tells them apart: 1 prints "Unknown Failure", 9 prints "Unknown Failure
// (9)".
inline constexpr ValueName kErrorCode[] = {
    {0, "No Error"},      {1, "Unknown Failure"}, {2, "Disabled"},
    {3, "Image Failure"}, {4, "Debug Error"},     {5, "PG exit Failure"},
};

// FWSTS1, from bit 16 up. A value above 5 prints "Unknown" without its number.
inline constexpr ValueName kModeOfOperation[] = {
    {0, "Normal"},
    {1, "Emvrel"},
    {2, "Alt Disable Mode"},
    {3, "Temporary Disable mode"},
    {4, "Unsecured mode by H/W jumper"},
    {5, "Unsecured mode by VOBI message"},
};

// FWSTS2 bits 31:28, so 0x90000000 is phase 9, which has no entry. The phase also selects the
// table for the status in bits 23:16, see PhaseStatusNames; a phase named here need not have such
// a table.
inline constexpr ValueName kPhase[] = {
    {0, "ROM/Preboot"},     {1, "TKD"},     {2, "Privilege Micro-Kernel"},
    {3, "BringUp"},         {4, "Loading"}, {5, "ZADR Specific"},
    {6, "HOSTCOMM Module"}, {7, "Rendle"},  {8, "Lirvano"},
};

// FWSTS2 bits 2:1. The four entries cover both bits completely: 3 << 1 gives the last one.
inline constexpr ValueName kIcc[] = {
    {0, "No valid OEM data, ICC not programmed"},
    {1, "No valid OEM data, ICC programmed with default values"},
    {2, "Valid OEM data, ICC not programmed"},
    {3, "Valid OEM data, ICC programmed"},
};

// FWSTS6 bits 31:30, again with all four values named: 0x40000000 is 1, "Match".
inline constexpr ValueName kConfigStatus[] = {
    {0, "Not committed"}, {1, "Match"}, {2, "Internal Error"}, {3, "No match"}};

// Lines 10 and 11 by FWSTS4 bits 24:21, when FWSTS3 bits 6:4 equal 3.
struct FpfPatchRow {
    const char* source;
    const char* patch;
};
// The texts used by more than one row are named once, so that rows with the same meaning print
// exactly the same words.
inline constexpr const char* kFpfOriginal = "Original FPF HW Fuse Bank";
inline constexpr const char* kFpfNotSet = "FPF HW Not Set";
inline constexpr const char* kPatchRequired = "ZELM FPF Fusing patch required, but not applied";
inline constexpr const char* kPatchNotRequired = "ZELM FPF Fusing patch NOT required";
// The longest text in the patch column. The test of the longest report selects it through value 7,
// so a longer text here calls for another look at that test.
inline constexpr const char* kPatchNotRestored =
    "ZELM FPF Fusing patch applied and FPF functionality was NOT successfully restored";
// Unlike the other tables this one has no value member: the row's position is the field's value,
// so rows must not be moved or dropped. Four bits give 0 to 15 and all sixteen rows exist. FWSTS4
// = 0x00E00004 shifted right by 21 and masked with 15 is 7, the first row whose patch was applied
// without restoring FPF.
inline constexpr FpfPatchRow kFpfPatch[16] = {
    {kFpfNotSet, "ZELM FPF Fusing patch NOT supported in this FW Version"},
    {kFpfOriginal, kPatchRequired},
    {kFpfOriginal, kPatchRequired},
    {kFpfOriginal, kPatchNotRequired},
    {kFpfNotSet, kPatchNotRequired},
    {kFpfOriginal, kPatchNotRequired},
    {"Secondary FPF HW Fuse Bank used", "ZELM FPF Fusing patch applied and FPF functionality successfully restored"},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {kFpfOriginal, kPatchNotRestored},
    {"Unknown", "Unknown"},
    {"Unknown", "Unknown"},
};

// Has wide gaps, 22 to 240 and 247 to 253. Entries here and in the next three tables must stay in
// strictly ascending order without duplicates, and the tests fix their number too, so adding a
// name means updating the expected count.
inline constexpr ValueName kRomPhaseStatus[] = {
    {0, "BEGIN"},
    {1, "INIT_HARDWARE"},
    {2, "INIT_TPM_EST"},
    {3, "INIT_SUSRAM"},
    {4, "GET_FUSES"},
    {5, "DERIVE_XEPLOR"},
    {6, "DISABLE"},
    {7, "INIT_VOBI"},
    {8, "FIND_IMAGE"},
    {9, "MANIFEST_FOUND"},
    {10, "LOAD_MODULE"},
    {11, "CALL_NEXT_MODULE"},
    {12, "FIND_DWQ"},
    {13, "FIND_CODE_PARTITION"},
    {14, "INIT_PAGING_LOGIC"},
    {15, "PATCH_FAILURE"},
    {16, "HW_PAGE_FAULT"},
    {17, "DWQ_INVALID"},
    {18, "BRUCE_FORCE_SCAN"},
    {19, "ZADR_FOUND"},
    {20, "PG_EXIT_START"},
    {21, "PG_EXIT_KERNEL_LOAD"},
    {241, "PROTECTED_START"},
    {242, "PRE_PMC_HANDSHAKE"},
    {243, "POST_PMC_HANDSHAKE"},
    {244, "FUSES_PULLED"},
    {245, "BEFORE_SRAM_INIT"},
    {246, "AFTER_SRAM_INIT"},
    {254, "OLU_HALT"},
    {255, "DO_RESET"},
};

// Runs from 0 to 29 without a gap: FWSTS2 = 0x201D0000 is phase 2 with status 0x1D = 29, the last
// entry.
inline constexpr ValueName kKernelPhaseStatus[] = {
    {0, "BEGIN"},
    {1, "APPDEFINE_START"},
    {2, "APPDEFINE_END"},
    {3, "PM_GO_S3_RCVD"},
    {4, "PM_GO_S4_RCVD"},
    {5, "PM_GO_S5_RCVD"},
    {6, "PM_POWER_DOWN_RCVD"},
    {7, "PM_PWR_CYCLE_RST_RCVD"},
    {8, "PM_NON_PWR_CYCLE_RST_RCVD"},
    {9, "PM_HOST_WAKE_RCVD"},
    {10, "PM_AC_PWR_SRC"},
    {11, "PM_DC_PWR_SRC"},
    {12, "PM_DID_RCVD"},
    {13, "UNKNOWN_FLASH_DEVICE"},
    {14, "INVALID_VSCC_TABLE"},
    {15, "INVALID_FLASH_PARTITION_BOUNDARY"},
    {16, "CHIPSET_DESCRIPTOR_ACCESS_DENIED"},
    {17, "UNSUPPORTED_FLASH_CONFIGURATION"},
    {18, "STATUS_LOAD_QNV"},
    {19, "ARC_EXCEPTION"},
    {20, "BACKBONE_EXCEPTION"},
    {21, "NON-COMP_EXCEPTION"},
    {22, "PCIM_EXCEPTION"},
    {23, "WATCHDOG_EXCEPTION"},
    {24, "SUPERTASK_CODE_CACHE_EXCEPTION"},
    {25, "SUPERTASK_DATA_CACHE_EXCEPTION"},
    {26, "SUPERTASK_AUX_EXCEPTION"},
    {27, "SUPERTASK_ARC_EXCEPTION"},
    {28, "SUPERTASK_CODE_EXCEPTION"},
    {29, "PM_GO_DS3_RCVD"},
};

// 69 is missing and so are 77 to 122. FWSTS2 = 0x30450000 has status 0x45 = 69 and is reported as
// "UNKNOWN", while 0x307B0000 has 0x7B = 123 and finds the last entry.
inline constexpr ValueName kBringUpPhaseStatus[] = {
    {0, "BEGIN"},
    {1, "DISABLE_HOST_WAKE_EVENT"},
    {2, "ENABLE_CLOCK_GATING"},
    {3, "PM_ZELM_HANDSHAKING"},
    {4, "FLOW_DETERMINATION"},
    {5, "PMC_PATCHING"},
    {6, "GET_FLASH_VSCC"},
    {7, "SET_FLASH_VSCC"},
    {8, "VSCC_FAILURE"},
    {9, "EFFS_INITIALIZATION"},
    {10, "CHECK_ZELM_STRAP_DISABLED"},
    {11, "TIMEOUT_WAITING_T34"},
    {12, "CHECK_STRAP_DISABLED"},
    {13, "CHECK_QNV_OVERRIDE_STRAP"},
    {14, "CHECK_ZELM_POLICY_DISABLED"},
    {15, "PKTPM_INITIALIZATION"},
    {16, "BLOB_INITIALIZATION"},
    {17, "CM3"},
    {18, "CM0"},
    {19, "FLOW_ERROR"},
    {20, "CM3_CLOCK_SWITCH"},
    {21, "CM3_CLOCK_SWITCH_ERROR"},
    {22, "CM3_FLASH_PAGING"},
    {23, "CM3_ICV_RECOVERY"},
    {24, "CM3_LOAD_KERNEL"},
    {25, "CM0_HOST_PREP"},
    {26, "CM0_SKIP_HOST_PREP"},
    {27, "CM0_ICC_PROG"},
    {28, "CM0_T34_ERROR"},
    {29, "CM0_FLEX_SKU"},
    {30, "CM0_TPM_START"},
    {31, "CM0_DID_WAIT"},
    {32, "CM0_DID_ERROR"},
    {33, "CM0_DID_NOMEM"},
    {34, "CM0_UMA_ENABLE"},
    {35, "CM0_UMA_ENABLE_ERROR"},
    {36, "CM0_DID_ACK"},
    {37, "CM0_DID_ACK_ERROR"},
    {38, "CM0_CLOCK_SWITCH"},
    {39, "CM0_CLOCK_SWITCH_ERROR"},
    {40, "CM0_TEMP_DISABLE"},
    {41, "CM0_TEMP_DISABLE_ERROR"},
    {42, "CM0_TEMP_DISABLE_UMA_ENABLE"},
    {43, "CM0_IPK_CHECK"},
    {44, "CM0_IPK_RECREATION"},
    {45, "CM0_IPK_RECREATION_ERROR"},
    {46, "CM0_UMA_VALIDATION"},
    {47, "CM0_UMA_VALIDATION_ERROR"},
    {48, "CM0_UMA_VALIDATION_IPK"},
    {49, "CM0_QLATRON_START"},
    {50, "CM0_LOAD_KERNEL"},
    {51, "CM0_FTPM_INIT"},
    {52, "CM0_FTPM_ABORT"},
    {53, "HALT_UPON_FIPS_QNV_ERR"},
    {54, "HALT_UPON_FIPS_CRYPTO_DRV_ERR"},
    {55, "HALT_UPON_FIPS_TLS_ERR"},
    {56, "HALT_UPON_FIPS_DT_ERR"},
    {57, "HALT_UPON_FIPS_UNKNOWN_ERR"},
    {58, "CM0_MEMORY_ACCESS_RANGE_ERR"},
    {59, "QAR_RESET_LIMIT_ERR"},
    {60, "QAR_RESET_ENTER_RECOVERY"},
    {61, "HALT_UPON_UNKNOWN_ERROR"},
    {62, "VALIDATE_NFT"},
    {63, "READ_FIXED_DATA"},
    {64, "READ_ICC_DATA"},
    {65, "ZERO_UMA"},
    {66, "HALT_UPON_SKU_ERROR"},
    {67, "DERIVE_CHIPSET_KEY_ERROR"},
    {68, "HOST_ERROR"},
    {70, "FTP_LOAD_ERROR"},
    {71, "MFG_CMRST"},
    {72, "MPR_VIOLATION_CMRST"},
    {73, "ICC_START_POLL_BEGIN"},
    {74, "ICC_START_POLL_END"},
    {75, "HOBIT_SET"},
    {76, "POLL_CPURST_DEASSERT_BEGIN"},
    {123, "VQT ID MISMATCH"},
};

// 12 is missing, so FWSTS2 = 0x500C0000 reports the status as "UNKNOWN".
inline constexpr ValueName kLoaderPhaseStatus[] = {
    {0, "START"},
    {1, "XEPLOR_NOT_PROGRAMMED"},
    {2, "PLATFORM_NOT_AUTHORIZED"},
    {3, "FAILED_TO_VALIDATE_DWQ"},
    {4, "GOLX_PARTITION_NOT_FOUND"},
    {5, "FAILED_TO_VALIDATE_MANIFEST"},
    {6, "FAILED_TO_ALLOCATE_PAGES"},
    {7, "FAILED_TO_FIND_QNV_MODULE"},
    {8, "LOADING_BRINGUP"},
    {9, "GDID_FOUND_ON_NON_KRV_VQT"},
    {10, "BACKBONE_EXCEPTION_FOUND"},
    {11, "PIDS_MANIFEST_MARKER_NOT_FOUND"},
    {13, "PIDS_MODULE_NOT_FOUND"},
    {14, "FAILED_TO_LOAD_PIDS_MODULE"},
    {15, "EXCEEDED_MAX_NUMBER_PIDS"},
    {16, "FAILED_TO_VALIDATE_PIDS_MANIFEST"},
    {17, "FAILED_TO_VALIDATE_PIDS_MARKER"},
};

// The phase-status names of a phase; empty for a phase without a table.
constexpr std::span<const ValueName> PhaseStatusNames(uint32_t phase) {
    // Each array converts to a span that carries its own length. Returning it is sound because the
    // tables have static storage.
    switch (phase) {
        case 0:
            return kRomPhaseStatus;
        case 2:
            return kKernelPhaseStatus;
        case 3:
            return kBringUpPhaseStatus;
        case 5:
            return kLoaderPhaseStatus;
        default:
            // An empty span differs from a table without the value: for phase 4 the report has no
            // PhaseStatus line at all, whereas a gap in an existing table still gives a line with
            // "UNKNOWN".
            return {};
    }
}

}  // namespace fwsts
