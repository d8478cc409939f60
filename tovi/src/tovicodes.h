// The adapter library's status codes, their text registry, and masked debug
// print with its masks, mask stack and sinks.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common/zelm_types.h"

// ---- status codes -----------------------------------------------------------
// 0 success, 1 invalid parameter; every other value comes from ToviMakeCode:
// severity << 30 | 0x08600000 | component << 16 | code.
using TOVI_STATUS = UINT32;

inline constexpr TOVI_STATUS TOVI_SUCCESS = 0;
inline constexpr TOVI_STATUS TOVI_INVALID_PARAMETER = 1;

// Keeps the first failure of a sequence whose steps all run.
class ToviFirstFailure {
public:
    void Note(TOVI_STATUS Status) {
        if (status_ == TOVI_SUCCESS) status_ = Status;
    }
    TOVI_STATUS Status() const { return status_; }

private:
    TOVI_STATUS status_ = TOVI_SUCCESS;
};

inline constexpr UINT32 TOVI_SEVERITY_ERROR = 3;
inline constexpr UINT32 TOVI_COMPONENT_LIBRARY = 10;

// The value ToviMakeCode gives, without registering anything.
constexpr TOVI_STATUS ToviCodeValue(UINT32 Severity, UINT32 Component, UINT32 Code) {
    if (Severity == 0 && Code == 0) return 0;
    return Severity << 30 | 0x08600000u | Component << 16 | Code;
}

// Makes the status and registers its text the first time the value is made
// (the text is kept by pointer: it must live as long as the process).
TOVI_STATUS ToviMakeCode(UINT32 Severity, UINT32 Component, UINT32 Code, const CHAR* Description);
// "Success" for 0, "A parameter was invalid" for 1, the registered text, or
// null for a status nobody has made yet.
const CHAR* ToviGetStatusCodeDescription(TOVI_STATUS Status);

// One code of the library with the text it is made with. Two numbers carry
// two texts; whichever is made first in a process keeps its text.
struct TOVI_CODE {
    UINT32 Severity;
    UINT32 Code;
    const CHAR* Text;
    constexpr TOVI_STATUS Value() const { return ToviCodeValue(Severity, TOVI_COMPONENT_LIBRARY, Code); }
};
// ToviMakeCode for a code of the list below (component 10).
TOVI_STATUS ToviMakeCode(const TOVI_CODE& Code);

#define TOVI_LIBRARY_CODE(name, code, text)                             \
    inline constexpr TOVI_CODE name {                                   \
        .Severity = TOVI_SEVERITY_ERROR, .Code = (code), .Text = (text) \
    }
TOVI_LIBRARY_CODE(TOVI_ERR_NOT_ENOUGH_SPACE, 0x0002, "Not enough space");
TOVI_LIBRARY_CODE(TOVI_ERR_NOT_IMPLEMENTED, 0x0003, "Not Implemented");
TOVI_LIBRARY_CODE(TOVI_ERR_TIMEOUT, 0x0004, "Timeout Error");
TOVI_LIBRARY_CODE(TOVI_ERR_FEATURE_NOT_ENABLED, 0x0005, "Feature not enabled in HW");
TOVI_LIBRARY_CODE(TOVI_ERR_CONFIGURATION_FAILED, 0x0006, "Configuration failed");
TOVI_LIBRARY_CODE(TOVI_ERR_ADMIN_QUEUE_FAILED, 0x0007, "Admin Queue command failed");
TOVI_LIBRARY_CODE(TOVI_ERR_ADMIN_QUEUE_TIMEOUT, 0x0008, "Admin Queue command timeout");
TOVI_LIBRARY_CODE(TOVI_ERR_RSDP_NOT_FOUND, 0x1001, "RSDP BIOS Table was not found");
TOVI_LIBRARY_CODE(TOVI_ERR_ACPI_NOT_FOUND, 0x1002, "ACPI BIOS Table was not found");
TOVI_LIBRARY_CODE(TOVI_ERR_QUEUE_DISABLE_FAILED, 0x1004, "Failed to disable the queue");
TOVI_LIBRARY_CODE(TOVI_ERR_QUEUE_ENABLE_FAILED, 0x1005, "Failed to enable the queue");
TOVI_LIBRARY_CODE(TOVI_ERR_ADMIN_QUEUE_INIT_FAILED, 0x1006, "Failed to initialize admin queue");
TOVI_LIBRARY_CODE(TOVI_ERR_PROTECTION_DOMAIN_MISMATCH, 0x1007, "Protection Domain Mismatch");
TOVI_LIBRARY_CODE(TOVI_ERR_OTP_CANNOT_UPDATE, 0x1008, "OTP can't be updated");
TOVI_LIBRARY_CODE(TOVI_ERR_OTP_ACCESS_FAILED, 0x1009, "OTP access failed.");
TOVI_LIBRARY_CODE(TOVI_ERR_SFP_EEPROM_ACCESS_FAILED, 0x100A, "SFP EEPROM access failed.");
TOVI_LIBRARY_CODE(TOVI_ERR_PHY_MODE_NOT_SUPPORTED, 0x100D, "Current PHY mode is not supported.");
TOVI_LIBRARY_CODE(TOVI_ERR_INVALID_ADAPTER_HANDLE, 0x2001, "Adapter handle is invalid");
TOVI_LIBRARY_CODE(TOVI_ERR_ADAPTER_INIT_FAILED, 0x2002, "Adapter initialization failed");
TOVI_LIBRARY_CODE(TOVI_ERR_ADAPTER_START_REQUIRED, 0x2003, "Adapter start required for this operation");
TOVI_LIBRARY_CODE(TOVI_ERR_ADAPTER_RESET_FAILED, 0x2005, "Adapter reset failed");
TOVI_LIBRARY_CODE(TOVI_ERR_INVALID_MAC_REGISTER, 0x2006, "Invalid MAC register");
TOVI_LIBRARY_CODE(TOVI_ERR_NO_LINK, 0x2008, "Adapter has no link");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_BAD_INDEX, 0x200A, "EEPROM index is bad or out of range");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_BAD_IMAGE, 0x200B, "EEPROM image is bad");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_WRITE_FAILURE, 0x200C, "EEPROM write failure");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_DOES_NOT_EXIST, 0x200D, "Flash does not exist");
inline constexpr TOVI_CODE TOVI_ERR_FLASH_ID_UNKNOWN{.Severity = 0, .Code = 0x200E, .Text = "Flash ID is unknown"};
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_BAD_INDEX, 0x200F, "Flash index is bad or our of range");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_BAD_IMAGE, 0x2010, "Flash image is bad");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_READ_FAILED, 0x2011, "Flash read failed");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_WRITE_FAILED, 0x2011, "Flash write failed");
TOVI_LIBRARY_CODE(TOVI_ERR_RESOURCE_ALLOCATION_FAILED, 0x2013, "Resource allocation failed");
TOVI_LIBRARY_CODE(TOVI_ERR_RESOURCE_UNAVAILABLE, 0x2014, "Resource is unavailable");
TOVI_LIBRARY_CODE(TOVI_ERR_DRIVER_CONNECTION_FAILED, 0x2015, "Connection to driver failed");
TOVI_LIBRARY_CODE(TOVI_ERR_DRIVER_IOCTL_FAILED, 0x2017, "IOCTL to driver failed");
TOVI_LIBRARY_CODE(TOVI_ERR_HARDWARE_FAILURE, 0x2019, "Hardware Failure");
TOVI_LIBRARY_CODE(TOVI_ERR_ADAPTER_IN_USE, 0x201A, "Adapter is already in use");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_SIZE_INCORRECT, 0x201B, "EEPROM size is incorrect");
TOVI_LIBRARY_CODE(TOVI_ERR_HOST_INTERFACE_FAILURE, 0x201C, "Host interface command failure");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_SIZE_WRITE_FAILED, 0x201D, "Writing of EEPROM size failed");
TOVI_LIBRARY_CODE(TOVI_ERR_NO_VALIDITY_SIGNATURE, 0x201E, "Module does not contain validity signature");
TOVI_LIBRARY_CODE(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE, 0x201F, "This module does not support this device");
TOVI_LIBRARY_CODE(TOVI_ERR_PACKET_TOO_LARGE, 0x2022, "The packet size is too large for this adapter");
TOVI_LIBRARY_CODE(TOVI_ERR_NO_RECEIVE_PENDING, 0x2023, "No receive is pending");
TOVI_LIBRARY_CODE(TOVI_ERR_TRANSMIT_TIMEOUT, 0x2024, "Transmit packet timed out");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_ERASE_FAILED, 0x2025, "Flash could not be erased");
TOVI_LIBRARY_CODE(TOVI_ERR_FEATURE_NOT_SUPPORTED, 0x2026, "The adapter does not support this feature");
TOVI_LIBRARY_CODE(TOVI_ERR_HEAD_WRITEBACK_FAILED, 0x2027, "Head Writeback failed");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_READ_FAILED, 0x2029, "Failed to read EEPROM or EEPROM image.");
TOVI_LIBRARY_CODE(TOVI_ERR_MNG_CHECKSUM_FAILED, 0x202A, "Failed to calculate Manageability CRC/Checksum.");
TOVI_LIBRARY_CODE(TOVI_ERR_ASF1_CRC_FAILED, 0x202B, "ASF1 CRC validation failed.");
TOVI_LIBRARY_CODE(TOVI_ERR_ASF2_CHECKSUM_FAILED, 0x202C, "ASF2 Checksum validation failed.");
TOVI_LIBRARY_CODE(TOVI_ERR_FIRMWARE_CHECKSUM_FAILED, 0x202D, "Failed to calculate Firmware CRC/Checksum.");
TOVI_LIBRARY_CODE(TOVI_ERR_FIRMWARE_MNG_CHECKSUM_FAILED, 0x202D, "Failed to calculate Manageability CRC/Checksum.");
TOVI_LIBRARY_CODE(TOVI_ERR_ALLOCATED_LESS_THAN_REQUESTED, 0x202E,
                  "Resource allocation succeeded but allocated less than requested.");
TOVI_LIBRARY_CODE(TOVI_ERR_REGISTER_TEST_FAILED, 0x202F, "The register test for some value failed.");
TOVI_LIBRARY_CODE(TOVI_ERR_NO_TIMESTAMP, 0x2030, "No timestamp found");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_NOT_MAPPED, 0x2031, "Flash is not mapped in the memory BAR");
TOVI_LIBRARY_CODE(TOVI_ERR_HMC_PAGE_NOT_ALLOCATED, 0x2033, "Requested HMC page is not allocated");
TOVI_LIBRARY_CODE(TOVI_ERR_HMC_PAGE_NOT_VALID, 0x2034, "Requested HMC page is not marked valid");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_REGION_PROTECTED, 0x2035, "Flash region protected");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_REGION_EMPTY, 0x2036, "Flash region empty");
TOVI_LIBRARY_CODE(TOVI_ERR_EEPROM_MERGE_FAILED, 0x2037, "Cannot merge EEPROM images");
TOVI_LIBRARY_CODE(TOVI_ERR_SHADOW_RAM_POINTERS_CORRUPTED, 0x2038, "Pointers in Shadow RAM are corrupted");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_AUTHENTICATION_FAILED, 0x2039, "FLASH image authentication failed");
TOVI_LIBRARY_CODE(TOVI_ERR_FIRMWARE_AUTHENTICATION_FAILED, 0x203A,
                  "Current firmware authentication failed - try performing full power cycle");
TOVI_LIBRARY_CODE(TOVI_ERR_FIRMWARE_AUTHENTICATION_TIMEOUT, 0x203B, "Firmware authentication timeout");
TOVI_LIBRARY_CODE(TOVI_ERR_MPHY_READ_FAILED, 0x203C, "mPHY reading failed");
TOVI_LIBRARY_CODE(TOVI_ERR_MPHY_WRITE_FAILED, 0x203D, "mPHY writing failed");
TOVI_LIBRARY_CODE(TOVI_ERR_RO_WORD_WRITE_FAILED, 0x203E, "Attempt to write RO word failed");
TOVI_LIBRARY_CODE(TOVI_ERR_FLASH_TOO_SMALL, 0x203F, "Flash device is too small for this image");
TOVI_LIBRARY_CODE(TOVI_ERR_ALTRAM_READ_FAILED, 0x2040, "AltRAM read failed");
TOVI_LIBRARY_CODE(TOVI_ERR_ALTRAM_WRITE_FAILED, 0x2041, "AltRAM write failed");
TOVI_LIBRARY_CODE(TOVI_ERR_INVALID_PCI_SLOT, 0x4002, "Invalid PCI Slot");
TOVI_LIBRARY_CODE(TOVI_ERR_PCI_CONFIG_NOT_AVAILABLE, 0x4003, "PCI Config is not available");
TOVI_LIBRARY_CODE(TOVI_ERR_NOT_A_VALID_PCI_SLOT, 0x4006, "Not a valid PCI slot");
TOVI_LIBRARY_CODE(TOVI_ERR_PCI_CAPABILITY_NOT_FOUND, 0x4008, "PCI Capability not found");
TOVI_LIBRARY_CODE(TOVI_ERR_PCI_DEVICE_IN_D3, 0x4011, "PCI Device in D3 state");
TOVI_LIBRARY_CODE(TOVI_ERR_INITIALIZATION_FAILED, 0x8001, "Initialization Failed");
TOVI_LIBRARY_CODE(TOVI_ERR_IO_FAILURE, 0x8002, "IO Failure");
TOVI_LIBRARY_CODE(TOVI_ERR_MEMORY_MAPPING_FAILED, 0x8004, "Memory Mapping Failed");
TOVI_LIBRARY_CODE(TOVI_ERR_ADDRESS_NOT_MAPPED, 0x8005, "Memory Map Address Not Mapped");
TOVI_LIBRARY_CODE(TOVI_ERR_ACCESS_DENIED, 0x8009, "Access Denied");
TOVI_LIBRARY_CODE(TOVI_ERR_DEBUG_PRINT_FAILED, 0x800B, "Debug Print Failed");
TOVI_LIBRARY_CODE(TOVI_ERR_TIMER_CALLBACK_FAILED, 0x800C, "Timer Callback Failed");
TOVI_LIBRARY_CODE(TOVI_ERR_INCORRECT_OS, 0x800F, "Incorrect OS");
TOVI_LIBRARY_CODE(TOVI_ERR_DEBUG_STACK_FULL, 0x8010, "Debug Stack Space Is Full");
#undef TOVI_LIBRARY_CODE

// The registry: filled first-free from index 0, never freed; a full
// registry registers nothing more.
inline constexpr UINT32 TOVI_CODE_REGISTRY_SIZE = 1000;
struct _TOVI_CODE_ENTRY {
    UINT8 InUse;
    TOVI_STATUS Status;
    const CHAR* Description;
};
extern _TOVI_CODE_ENTRY Global_CodeStruct[TOVI_CODE_REGISTRY_SIZE];

// ---- debug print ----------------------------------------------------------------
// Category bits of debug lines; a line is written when its mask shares a bit
// with the current mask (or the SDK mask).
inline constexpr UINT32 TOVI_DEBUG_UNPREFIXED = 0x00000001;
inline constexpr UINT32 TOVI_DEBUG_REGISTER_READ = 0x00000002;
inline constexpr UINT32 TOVI_DEBUG_REGISTER_WRITE = 0x00000004;
inline constexpr UINT32 TOVI_DEBUG_TRANSMIT_RING = 0x00000008;
inline constexpr UINT32 TOVI_DEBUG_OFFLOAD = 0x00000010;
inline constexpr UINT32 TOVI_DEBUG_DATA_PATH = 0x00000020;
inline constexpr UINT32 TOVI_DEBUG_HARDWARE_LAYER = 0x00000040;
inline constexpr UINT32 TOVI_DEBUG_PHY_READ = 0x00000080;
inline constexpr UINT32 TOVI_DEBUG_PHY_WRITE = 0x00000100;
inline constexpr UINT32 TOVI_DEBUG_INIT = 0x00000200;
inline constexpr UINT32 TOVI_DEBUG_RELEASE = 0x00000400;
inline constexpr UINT32 TOVI_DEBUG_ADAPTER_START = 0x00000800;
inline constexpr UINT32 TOVI_DEBUG_LINK = 0x00001000;
inline constexpr UINT32 TOVI_DEBUG_MEDIA = 0x00002000;
inline constexpr UINT32 TOVI_DEBUG_INTERFACE = 0x00004000;
inline constexpr UINT32 TOVI_DEBUG_FUNCTION_ENTRY = 0x00010000;
inline constexpr UINT32 TOVI_DEBUG_MEMORY_MAP = 0x00020000;
inline constexpr UINT32 TOVI_DEBUG_EEPROM = 0x00040000;
inline constexpr UINT32 TOVI_DEBUG_FLASH = 0x00080000;
inline constexpr UINT32 TOVI_DEBUG_PCIEXP = 0x00100000;
inline constexpr UINT32 TOVI_DEBUG_DMA = 0x00200000;
inline constexpr UINT32 TOVI_DEBUG_PCI_SCAN = 0x00400000;
inline constexpr UINT32 TOVI_DEBUG_ERROR = 0x00800000;
inline constexpr UINT32 TOVI_DEBUG_RDMA_ERROR = 0x02000000;
inline constexpr UINT32 TOVI_DEBUG_HMC_ERROR = 0x04000000;

// The default destination of debug lines (reached through the machine seam).
inline constexpr const CHAR* TOVI_SYSTEM_LOG_PATH = "/var/log/zjlinux.log";
// The SDK log, in the current directory.
inline constexpr const CHAR* TOVI_SDK_LOG_NAME = "ZJSDK.LOG";

inline constexpr UINT32 TOVI_DEBUG_MASK_STACK_SIZE = 256;
inline constexpr size_t TOVI_MASKED_LINE_LENGTH = 560;
inline constexpr size_t TOVI_UNPREFIXED_LINE_LENGTH = 512;

extern UINT32 Global_DebugPrintMask;
extern UINT32 Global_DebugMaskStack[TOVI_DEBUG_MASK_STACK_SIZE];
extern UINT32 Global_DebugMaskStackIndex;
extern UINT32 Global_SdkDebugPrintMask;
extern BOOLEAN Global_FileDebugPrintEnabled;
extern FILE* Global_DebugFilePointer;
extern BOOLEAN Global_SdkDebugPrintEnabled;
extern FILE* Global_SdkDebugFilePointer;

// Lines longer than their buffer (560 characters with the prefix, 512 for
// unprefixed lines) are cut.
void ToviMaskedDebugPrint(UINT32 Mask, const CHAR* Format, ...) __attribute__((format(printf, 2, 3)));
void ToviDebugPrint(const CHAR* Format, ...) __attribute__((format(printf, 1, 2)));

void ToviEnableDebugPrint(UINT32 Mask);
TOVI_STATUS ToviDebugPrintPushMask(UINT32 Mask);
UINT32 ToviDebugPrintPopMask(void);
TOVI_STATUS ToviDebugPrintCheckAndPushMask(UINT32 Required, UINT32 Mask, UINT32* StackIndex, BOOLEAN AddCurrent);
UINT32 ToviDebugPrintCheckAndPopMask(UINT32 Required, UINT32 StackIndex);
UINT32 ToviGetCurrentDebugPrintMask(void);
BOOLEAN ToviIsDebugFileOpen(void);

TOVI_STATUS ToviDebugPrintOpenFile(const CHAR* Path);
TOVI_STATUS ToviDebugPrintCloseFile(void);

void _ToviEnableSdkDebugPrint(UINT32 Mask);
TOVI_STATUS _ToviSdkDebugPrintOpenFile(void);
TOVI_STATUS _ToviSdkDebugPrintCloseFile(void);

// The mask from ZJ_DEBUG_LOG ("0x" and eight hexadecimal digits, not zero).
BOOLEAN _ToviCheckSystemVariableForDebugMask(UINT32* Mask);
// Appends the text (one trailing newline dropped, then a newline) to the
// system log; the caller's text is not changed. Always 0.
UINT32 _ToviDebugPrintToDebugger(const CHAR* Text);
void _ToviEnableDebugPrint(BOOLEAN Enable);

// Stores 11 when Flags is not null; always 0.
UINT32 ToviDebugPrintSupport(UINT32* Flags);
const CHAR* ToviGetReleaseYear(void);
extern CHAR Global_Year[5];

// The lowest Count bits of Value in reverse order, the other bits 0.
UINT32 _ToviBitSwap(UINT32 Value, UINT32 Count);

namespace tovicodes_testing {
// Empties the registry, closes the debug file and the SDK log, and forgets
// every mask, flag and the time origin, as at process start.
void ResetState();
}  // namespace tovicodes_testing
