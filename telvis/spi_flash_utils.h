// The information tool's SPI flash unit: the chipset's SPI flash controller
// (base address, access mode, the hardware-sequencing engine, bounded and
// checked reads, lock-down and opcode-menu tests), the flash descriptor and
// region permissions, and the identification and scan of the installed flash
// devices. The program never programs the flash: SpiWrite and SpiEraseBlock
// have no caller.
#pragma once

#include <cstdint>

#include "telvis/flash_device.h"
#include "telvis/spi_flash_utils_files.h"

// ---- constants ----------------------------------------------------------------
// CPUID leaf 1 EAX >> 4 of the server processor of the high-end desktop platform.
inline constexpr uint32_t WQM_HEDT_CPU_SIGNATURE = 0x00C0DE5;

// Register map, offsets from the controller's base.
inline constexpr uint32_t SPI_REG_HSFSTS = 0x04;  // status 15:0, control 31:16
inline constexpr uint32_t SPI_REG_HSFCTL_LOW = 0x06;
inline constexpr uint32_t SPI_REG_FADDR = 0x08;
inline constexpr uint32_t SPI_REG_FDATA = 0x10;
inline constexpr uint32_t SPI_DATA_WINDOW_SIZE = 64;
inline constexpr uint32_t SPI_REG_FRAP = 0x50;
inline constexpr uint32_t SPI_REG_FREG0 = 0x54;  // + 4 * region
inline constexpr uint32_t SPI_REG_PR0 = 0x84;    // + 4 * range
inline constexpr uint32_t SPI_PROTECTED_RANGES = 5;
inline constexpr uint32_t SPI_MAX_REGIONS = 16;
inline constexpr uint32_t SPI_REG_PREOP_OPTYPE = 0xA4;
inline constexpr uint32_t SPI_REG_OPMENU = 0xA8;
inline constexpr uint32_t SPI_OPMENU_SIZE = 8;
inline constexpr uint32_t SPI_REG_LVSCC = 0xC4;
inline constexpr uint32_t SPI_REG_UVSCC = 0xC8;

// Status bits.
inline constexpr uint32_t SPI_STS_FDONE = 1u << 0;
inline constexpr uint32_t SPI_STS_FCERR = 1u << 1;
inline constexpr uint32_t SPI_STS_AEL = 1u << 2;
inline constexpr uint32_t SPI_STS_SCIP = 1u << 5;
inline constexpr uint32_t SPI_STS_SAF = 1u << 7;
inline constexpr uint32_t SPI_STS_MFG_JUMPER_OPEN = 1u << 13;  // clear when the jumper is installed
inline constexpr uint32_t SPI_STS_FDV = 1u << 14;
inline constexpr uint32_t SPI_STS_FLOCKDN = 1u << 15;
// Control bits (of the status and control dword).
inline constexpr uint32_t SPI_CTL_GO = 1u << 16;
inline constexpr uint32_t SPI_CTL_CYCLE_SHIFT = 17;
inline constexpr uint32_t SPI_CTL_CYCLE_MASK = 0xFu << SPI_CTL_CYCLE_SHIFT;
inline constexpr uint32_t SPI_CTL_COUNT_SHIFT = 24;
inline constexpr uint32_t SPI_CTL_COUNT_MASK = 0x3Fu << SPI_CTL_COUNT_SHIFT;
inline constexpr uint32_t SPI_CTL_BIT31 = 1u << 31;
// Cycle type field values.
inline constexpr uint32_t SPI_CYCLE_READ = 0;
inline constexpr uint32_t SPI_CYCLE_WRITE = 2;
inline constexpr uint32_t SPI_CYCLE_ERASE_4K = 3;
inline constexpr uint32_t SPI_CYCLE_ERASE_64K = 4;
inline constexpr uint32_t SPI_CYCLE_READ_ID = 6;
inline constexpr uint32_t SPI_FADDR_MASK = 0x07FFFFFF;
// Protected range bits.
inline constexpr uint32_t SPI_PR_READ_PROTECT = 1u << 15;
inline constexpr uint32_t SPI_PR_WRITE_PROTECT = 1u << 31;

// The engine's operation types (HwSeqExecute's `type`).
inline constexpr uint32_t SPI_OP_READ = 0;
inline constexpr uint32_t SPI_OP_WRITE = 1;
inline constexpr uint32_t SPI_OP_ERASE = 2;
inline constexpr uint32_t SPI_OP_READ_ID = 3;

inline constexpr uint32_t SPI_WAIT_LIMIT_MS = 20000;
inline constexpr uint32_t SPI_PAGE_SIZE = 0x1000;

// Statuses of the unit.
inline constexpr uint32_t SPI_STATUS_PCI_ACCESS = 62;  // "Could not access PCI device"
inline constexpr uint32_t SPI_STATUS_INCOMPATIBLE = 308;
inline constexpr uint32_t SPI_STATUS_NO_DEVICE_IDENTIFIED = 309;
inline constexpr uint32_t SPI_STATUS_PROTECTED_RANGE = 316;
inline constexpr uint32_t SPI_STATUS_HW_SEQ_FAILED = 317;
inline constexpr uint32_t SPI_STATUS_NO_READ_ACCESS = 318;
inline constexpr uint32_t SPI_STATUS_READ_PAST_END = 319;
inline constexpr uint32_t SPI_STATUS_NO_HW_SEQ = 320;
inline constexpr uint32_t SPI_STATUS_INTERNAL = 325;
inline constexpr uint32_t SPI_STATUS_INDEX_RANGE = 326;
inline constexpr uint32_t SPI_STATUS_INVALID_DESCRIPTOR = 328;
inline constexpr uint32_t SPI_STATUS_NO_REGION = 329;
inline constexpr uint32_t SPI_STATUS_WRITE_PAST_END = 330;
inline constexpr uint32_t SPI_STATUS_ERASE_PAST_END = 331;
inline constexpr uint32_t SPI_STATUS_ERASE_MISALIGNED = 332;
inline constexpr uint32_t SPI_STATUS_ERASE_ALIGNMENT_TEXT = 333;
inline constexpr uint32_t SPI_STATUS_NO_ERASE_ACCESS = 334;
inline constexpr uint32_t SPI_STATUS_TIMEOUT = 337;
inline constexpr uint32_t SPI_STATUS_NO_SUPPORTED_DEVICE = 338;
inline constexpr uint32_t SPI_STATUS_ERASE_TYPE = 339;
inline constexpr uint32_t SPI_STATUS_ACCESS_ERROR = 340;
inline constexpr uint32_t SPI_STATUS_CYCLE_ERROR = 341;
inline constexpr uint32_t SPI_STATUS_DECLINED = 454;

// Region bits of regions 0 to 12; regions 9 and 10 share one.
inline constexpr uint32_t SPI_REGION_BIT_COUNT = 13;
extern const uint32_t SpiRegionBits[SPI_REGION_BIT_COUNT];
inline constexpr uint32_t SPI_REGION_DESCRIPTOR = 0x1;
inline constexpr uint32_t SPI_REGION_BIOS = 0x2;
inline constexpr uint32_t SPI_REGION_QARN = 0x4;
inline constexpr uint32_t SPI_REGION_GBE = 0x8;
inline constexpr uint32_t SPI_REGION_PDR = 0x10;

// ---- module state (process-global, zero at start) ---------------------------------
extern uint64_t g_RegisterBase;
extern int g_DescriptorValid;
extern int g_UseHwSequencing;
extern int g_HwSequencingAvail;
extern uint32_t g_TotalFlashMemorySize;
extern _SPI_FLASH_DEVICE g_InstalledDevices[2];
extern uint32_t g_NumInstalledDevices;
extern uint8_t g_WriteIdx, g_ReadIdx, g_EraseIdx, g_ReadIdIdx, g_WriteEnableIdx, g_WriteStatusIdx, g_EnableWSRIdx;

extern const _SPI_FLASH_DEVICE gSpiDefaultSafDevice;

// ---- controller access ------------------------------------------------------------
uint32_t RetrieveSpiAddress(uint32_t* base);
uint32_t GetSpiAccessMode(int* saf);
uint32_t HwSeqExecute(uint32_t address, void* buffer, uint32_t length, uint32_t type, int progress, int verify);
uint32_t RedirectToHwSeq(uint32_t address, void* buffer, uint32_t length, uint32_t type, int progress, int verify);
uint32_t SpiCheckAccess(uint32_t address, uint32_t length, int write, int checkRegions);
uint32_t SpiRead(uint32_t address, void* buffer, uint32_t length, int progress, int verify, int checkRegions);
uint32_t SpiWrite(uint32_t address, const void* buffer, uint32_t length, int progress);
uint32_t SpiEraseBlock(uint32_t address);
int IsBiosFlashLockedDown(uint32_t base);
int IsGbeFlashLockedDown(uint32_t base);
int IsManufactureJmpInstalled(uint32_t base);
int GetCommandIndex(uint8_t opcode);
int IsOpMenuUsable();

// ---- descriptor and region permissions -----------------------------------------------
inline constexpr uint32_t SPI_DESC_VSCC_TABLE_SIZE = 128;
inline constexpr uint32_t SPI_DESC_VSCC_MAX_ENTRIES = 127;
extern _SPI_FLASH_DEVICE g_ZelmFlashDescVsccTable[SPI_DESC_VSCC_TABLE_SIZE];
extern uint32_t g_TotalZelmVsccEntries;

inline constexpr uint32_t SPI_UPPER_MAP_ADDRESS = 0xEFC;
inline constexpr uint32_t GBE_BANK_CHECK_LENGTH = 126;
inline constexpr uint32_t GBE_BANK_SIGNATURE_OFFSET = 0x27;
inline constexpr uint32_t GBE_BANK_VERSION_OFFSET = 10;

// Bytes of a component by its density code.
uint32_t SpiDensityToBytes(uint32_t code);

struct SpiRegionEntry {
    uint32_t bit;
    uint32_t offset;
    const char* name;
};
inline constexpr uint32_t SPI_REGION_TABLE_SIZE = 11;
extern const SpiRegionEntry SpiRegionTable[SPI_REGION_TABLE_SIZE];
extern const char* const ClientRegionNames[SPI_MAX_REGIONS];
extern const char* const WkstnRegionNames[SPI_MAX_REGIONS];

uint32_t SpiGetRegionLocation(uint32_t regionBit, uint32_t* base, uint32_t* size, int display);
uint32_t GetFlashSpecsFromDescriptor(uint32_t descriptorOffset);
uint32_t CheckHost2ZelmAccessPermission(int* read, int* write, uint32_t descriptorOffset);
uint32_t CheckHost2EcAccessPermission(int* read, int* write, uint32_t descriptorOffset);
uint32_t GetRegionAccessPermission(uint32_t* host, uint32_t* master1, uint32_t* master2, uint32_t* master4,
                                   uint32_t* permissions, uint32_t descriptorOffset);
uint32_t GetWkstnRegionAccessPermission(uint32_t words[6], uint32_t* permissions, uint32_t descriptorOffset);
uint32_t GetProtectedRangeRegisterVals(uint32_t n, uint32_t* base, uint32_t* limit);
uint32_t GetBiosVsccValues(uint32_t* value);
uint32_t GetInstalledDeviceVsccValById(uint32_t index, uint32_t* id, uint32_t* vscc, uint32_t* descriptorVscc);
uint32_t ReadFlashRegionWord(uint32_t regionBit, uint32_t offset, uint16_t* value);
uint32_t ReadFlashRegionDword(uint32_t regionBit, uint32_t offset, uint32_t* value);
uint32_t ReadFromFlashBlock(uint32_t address, void* buffer, uint32_t length, int progress, int askUser);
uint32_t RetrieveGbeVersion(uint16_t* version);
uint32_t CheckGbeBankActivity(uint32_t address, int* valid);

// ---- identification and scan -----------------------------------------------------------
extern uint32_t g_AvailableSpiMemory;
// 1 once the flash devices were found; the set-up then runs no more.
extern int gSpiInit;

uint32_t InitializeSpiFlashUsage();
uint32_t ScanForInstalledDevices(uint32_t base, uint32_t* boundary, uint32_t* firstSize, uint32_t descriptorOffset);
uint32_t GetInstalledDevice(uint32_t address, int identifyOnly, _SPI_FLASH_DEVICE* out);
uint32_t ReadDeviceId(uint32_t address, uint8_t key[4]);
uint32_t SpiGetDeviceInfo(uint32_t index, _SPI_FLASH_DEVICE* out);
uint32_t SpiControllerInit(uint32_t base, uint32_t descriptorOffset);

namespace spi_flash_utils_testing {
// Forgets the base, the flags, the installed devices, the access mode, the
// lock-down values, the opcode indices, the descriptor's VSCC table, the
// last reported regions and both walk positions, as at start.
void ResetState();
}  // namespace spi_flash_utils_testing
