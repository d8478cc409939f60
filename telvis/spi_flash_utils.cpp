/*
 * Drives the SPI flash controller through its memory-mapped registers: it locates the register
 * base over PCI, learns the flash layout from the descriptor and moves data by hardware
 * sequencing. SpiRead, SpiWrite and SpiEraseBlock test bounds and hand the work to HwSeqExecute,
 * which runs one controller cycle per chunk. Results of detection live in the globals below,
 * shared by nearly all functions. ScanForInstalledDevices or SpiControllerInit must run first,
 * since they set g_RegisterBase; until then register access answers SPI_STATUS_PCI_ACCESS. The
 * region helpers build on SpiRead and also need g_DescriptorValid.
 */
#include "telvis/spi_flash_utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/product_ids.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "common/timer.h"
#include "common/utils.h"
#include "machine/machine.h"
#include "telvis/pci_mmio_utils.h"
#include "telvis/plat_info.h"

// ---- module state -------------------------------------------------------------------
uint64_t g_RegisterBase = 0;
// Copied from the FDV status bit by the scan or by SpiControllerInit. While it is 0, the size and
// permission checks are skipped and region lookups are refused.
int g_DescriptorValid = 0;
// SpiRead, SpiWrite and SpiEraseBlock refuse to work unless this is 1.
int g_UseHwSequencing = 0;
int g_HwSequencingAvail = 0;
// Sum of the device sizes in bytes; outside SAF mode it is the upper bound for reads, writes and
// erases.
uint32_t g_TotalFlashMemorySize = 0;
// Ordered by address: record 0 covers the flash from address 0, record 1 starts where the size of
// record 0 ends.
_SPI_FLASH_DEVICE g_InstalledDevices[2] = {};
uint32_t g_NumInstalledDevices = 0;
// Positions of opcodes in the controller's opcode menu, filled by IsOpMenuUsable; 0xFF there means
// the opcode was not found.
uint8_t g_WriteIdx = 0, g_ReadIdx = 0, g_EraseIdx = 0, g_ReadIdIdx = 0, g_WriteEnableIdx = 0, g_WriteStatusIdx = 0,
        g_EnableWSRIdx = 0;
_SPI_FLASH_DEVICE g_ZelmFlashDescVsccTable[SPI_DESC_VSCC_TABLE_SIZE] = {};
uint32_t g_TotalZelmVsccEntries = 0;
// Highest region limit plus one, so it reflects the region registers and not the sizes of the
// devices found.
uint32_t g_AvailableSpiMemory = 0;
// Set to 1 only after a scan that found a device, so a failed InitializeSpiFlashUsage can be
// repeated.
int gSpiInit = 0;

// Maps a region register index to its region bit. Indexes 9 and 10 share 512, so from index 10 on
// the bit is no longer 1 << index: index 11 gives 1024, which is the 0x400 row of SpiRegionTable.
const uint32_t SpiRegionBits[SPI_REGION_BIT_COUNT] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512, 1024, 2048};

// The size is 0, so in SAF mode this record cannot serve as a bound; the range tests are skipped
// in that mode for this reason.
const _SPI_FLASH_DEVICE gSpiDefaultSafDevice = {.name = "Default SAF mode SPI device",
                                                .id = SPI_DEVICE_FLAGS_SAF,
                                                .size = 0,
                                                .eraseBlockSize = 4096,
                                                .eraseOpcode = 0x20,
                                                .writeGranularity = 64,
                                                .enableWriteStatus = 0,
                                                .reserved = 0,
                                                .vscc = 0};

// Each offset is 0x54 plus 4 times the register index: 0x80 is index 11. A bit without a row, such
// as 0x200, makes SpiGetRegionLocation report an invalid descriptor.
const SpiRegionEntry SpiRegionTable[SPI_REGION_TABLE_SIZE] = {
    {0x1, 0x54, "DESCRIPTOR"},
    {0x2, 0x58, "BIOS"},
    {0x4, 0x5C, "QARN"},
    {0x8, 0x60, "GbE"},
    {0x10, 0x64, "PDR"},
    {0x20, 0x68, "DEVICE EXPANSION"},
    {0x40, 0x6C, "BIOS_2"},
    {0x80, 0x70, "MICRO CODE"},
    {0x100, 0x74, "EMBEDDED CONTROLLER"},
    {0x400, 0x80, "QUILLANE 10GBE"},
    {0x800, 0x84, "QUILLANE UPLINK INITIALIZATION ROM"},
};

// Indexed by region register number. SpiControllerInit prints the first 10 entries of this table,
// or SPI_MAX_REGIONS entries of WkstnRegionNames on a workstation, so the order must follow the
// registers.
const char* const ClientRegionNames[SPI_MAX_REGIONS] = {"DESC", "BIOS", "QARN", "GbE", "PDR", "", "", "",
                                                        "",     "EC",   "",     "",    "",    "", "", ""};
const char* const WkstnRegionNames[SPI_MAX_REGIONS] = {"DESC", "BIOS", "QARN", "GbE",   "PDR",      "", "", "",
                                                       "",     "EC",   "",     "10GBE", "10GBE UI", "", "", ""};

namespace {

constexpr uint32_t kErrorPrefixRow = 85;  // "\nError %d: "
constexpr uint32_t kFlashDevicesFoundRow = 110;
constexpr uint32_t kSafModeRow = 111;

// Access mode and lock-down, each detected once.
int g_AccessModeDetected = 0;
// Meaningful only once g_AccessModeDetected is 1.
int g_SafMode = 0;
// A cached tri-state: value stays -1 until a register read succeeds, then becomes 0 or 1 and is
// not read again.
struct LockDown {
    int checked = 0;
    int value = -1;
};
LockDown g_BiosLockDown;
LockDown g_GbeLockDown;

// Regions of the last message printed, per operation family.
uint32_t g_LastRegionLocation = 0;
uint32_t g_LastRegionWord = 0;
uint32_t g_LastRegionDword = 0;
// The walks' next positions: the protected range (1 to 5), the installed device.
uint32_t g_ProtectedRangePosition = 1;
uint32_t g_InstalledVsccWalk = 0;

// Extracts bits high to low, both included: Field(0x07FF0500, 30, 16) is 0x7FF. The width must
// stay below 32, because shifting 1u by 32 is undefined.
constexpr uint32_t Field(uint32_t value, unsigned high, unsigned low) {
    return value >> low & ((1u << (high - low + 1)) - 1);
}

// A base of 0 never reaches memory: its operation answers 62.
uint32_t ReadAt32(uint64_t base, uint32_t offset, uint32_t* value) {
    // The base is a parameter because lock-down tests and region lookups work from a base handed
    // to them or freshly looked up, not from g_RegisterBase.
    if (base == 0) return SPI_STATUS_PCI_ACCESS;
    return CommonMemIoRead32(base + offset, 1, value);
}
uint32_t Read32(uint32_t offset, uint32_t* value) {
    return ReadAt32(g_RegisterBase, offset, value);
}
uint32_t Write32(uint32_t offset, uint32_t value) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    return CommonMemIoWrite32(g_RegisterBase + offset, 1, &value);
}
uint32_t Read8(uint32_t offset, uint32_t count, void* buffer) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    return CommonMemIoRead8(g_RegisterBase + offset, count, buffer);
}
uint32_t Write8(uint32_t offset, uint32_t count, const void* buffer) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    return CommonMemIoWrite8(g_RegisterBase + offset, count, const_cast<void*>(buffer));
}

// The error text goes through "%s", so a percent sign in it is not taken as a format.
void PrintErrorLine(uint32_t code) {
    TextOutput(MSG_ERROR, GetCommonString(kErrorPrefixRow), static_cast<int>(code));
    TextOutput(MSG_ERROR, "%s", GetErrorString(code));
    TextOutput(MSG_ERROR, "\n");
}

// Waits until (status & mask) == wanted; 337 after 20,000 ms.
uint32_t WaitForStatus(uint32_t mask, uint32_t wanted) {
    // Polls without sleeping. The register is read once before the loop, so a condition that
    // already holds returns at once, and the limit is tested only after a reading that did not
    // match. A failing clock or register read ends the wait with its own code.
    _TIME_STAMP start{}, now{};
    if (const uint32_t status = GetTime(&start); status != 0) return status;
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    while ((value & mask) != wanted) {
        if (const uint32_t status = GetTime(&now); status != 0) return status;
        uint64_t elapsed = 0;
        if (const uint32_t status = GetTimeDiffInMilliseconds(&start, &now, &elapsed); status != 0) return status;
        if (elapsed > SPI_WAIT_LIMIT_MS) return SPI_STATUS_TIMEOUT;
        if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    }
    return 0;
}

// Keeps only the status's three write-to-clear bits (the control half is
// written as 0), then reads the dword again.
uint32_t ClearStatus() {
    // These bits clear when a 1 is written, so writing back the value just read clears exactly
    // those that were set. The zeroed control half loses its cycle type and byte count, which is
    // why HwSeqExecute programs the control fields after this call and not before.
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    if (const uint32_t status = Write32(SPI_REG_HSFSTS, value & (SPI_STS_FDONE | SPI_STS_FCERR | SPI_STS_AEL));
        status != 0) {
        return status;
    }
    return Read32(SPI_REG_HSFSTS, &value);
}

// Read-modify-write of the whole dword: clear names the fields to empty, set the new bits. Status
// bits that read as 1 are written back as 1 and so get cleared, which is harmless directly after
// ClearStatus.
uint32_t UpdateControl(uint32_t clear, uint32_t set) {
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    return Write32(SPI_REG_HSFSTS, (value & ~clear) | set);
}

// Bits outside SPI_FADDR_MASK keep their register value, and address bits beyond the mask are
// dropped without an error.
uint32_t WriteFlashAddress(uint32_t address) {
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_FADDR, &value); status != 0) return status;
    return Write32(SPI_REG_FADDR, (value & ~SPI_FADDR_MASK) | (address & SPI_FADDR_MASK));
}

// Returns the largest piece that fits the data window and does not cross a multiple of boundary.
// For address 0xF0, 32 bytes left and boundary 0x100, the last byte would be 0x10F, so the piece
// shrinks to 0x100 - 0xF0 = 16, provided the window holds 32 bytes. The boundary must be a power
// of two and remaining must not be 0, or the last-byte sum goes wrong.
uint32_t ChunkWithin(uint32_t address, uint32_t remaining, uint32_t boundary) {
    uint32_t chunk = std::min(remaining, SPI_DATA_WINDOW_SIZE);
    const uint64_t last = uint64_t{address} + chunk - 1;
    if ((address & ~(boundary - 1)) != (last & ~uint64_t{boundary - 1})) chunk = boundary - (address & (boundary - 1));
    return chunk;
}

// Reads and writes pass the chunk length minus one, so a 16-byte chunk is encoded as 15. Bits that
// do not fit the field are masked off.
uint32_t ControlCount(uint32_t count) {
    return count << SPI_CTL_COUNT_SHIFT & SPI_CTL_COUNT_MASK;
}
uint32_t ControlCycle(uint32_t cycle) {
    return cycle << SPI_CTL_CYCLE_SHIFT & SPI_CTL_CYCLE_MASK;
}

// The sizes are whole kilobytes, rounded down: 1536 bytes show as 1KB. The carriage return lets
// the next call overwrite the line.
void PrintProgress(uint32_t type, int verify, uint32_t address, uint32_t done, uint32_t length, float percent) {
    const int doneKb = static_cast<int>(done / 1024);
    const int totalKb = static_cast<int>(length / 1024);
    const double shown = percent;
    // The read and ID messages use %lX, which needs an unsigned long; the write message uses %X
    // and takes the uint32_t itself.
    const auto wide = static_cast<unsigned long>(address);
    switch (type) {
        case SPI_OP_WRITE:
            TextOutput(MSG_INFO, "- Programming Flash [0x%07X] %5dKB of %5dKB - %3.0f percent complete.\r", address,
                       doneKb, totalKb, shown);
            break;
        case SPI_OP_READ:
            if (verify != 0) {
                TextOutput(MSG_INFO, "- Verifying Flash [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r", wide,
                           doneKb, totalKb, shown);
            } else {
                TextOutput(MSG_INFO, "- Reading Flash [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r", wide,
                           doneKb, totalKb, shown);
            }
            break;
        case SPI_OP_READ_ID:
            TextOutput(MSG_INFO, "- SPI Flash Operation [0x%07lX] %5dKB of %5dKB - %3.0f percent complete.\r", wide,
                       doneKb, totalKb, shown);
            break;
        default:
            return;
    }
    // The text ends without a newline, so a line-buffered terminal would hold it back without this
    // flush.
    std::fflush(stdout);
}

// The checked region and protected-range registers of SpiCheckAccess.
struct Span {
    uint64_t start;
    uint64_t end;  // exclusive
    bool Holds(uint64_t a) const { return a >= start && a < end; }
};
// Both fields count pages and the limit field names the last page included, hence the + 1. With
// 4096-byte pages, 0x07FF0500 becomes 0x500000 up to, but not including, 0x800000. A register
// whose limit lies below its base yields a span that holds no address.
Span SpanOf(uint32_t reg) {
    return {uint64_t{Field(reg, 14, 0)} * SPI_PAGE_SIZE, (uint64_t{Field(reg, 30, 16)} + 1) * SPI_PAGE_SIZE};
}

// The value is dropped; what counts is whether the register can still be read.
uint32_t ReadRegisterStatusUnused() {
    uint32_t unused = 0;
    return Read32(SPI_REG_HSFSTS, &unused);
}

// A base of 0 or an earlier success returns the stored value, so a different base passed later has
// no effect. A failed read is not stored as checked, and the next call tries again.
int LockDownTest(LockDown& state, uint32_t base) {
    if (base == 0 || state.checked != 0) return state.value;
    uint32_t value = 0;
    if (ReadAt32(base, SPI_REG_HSFSTS, &value) != 0) return state.value;
    state.value = (value & SPI_STS_FLOCKDN) != 0 ? 1 : 0;
    state.checked = 1;
    return state.value;
}

// The first match wins, and 0xFF stands for an opcode that is not in the menu.
uint8_t MenuIndex(const std::array<uint8_t, SPI_OPMENU_SIZE>& menu, uint8_t opcode) {
    for (uint32_t i = 0; i < menu.size(); ++i) {
        if (menu[i] == opcode) return static_cast<uint8_t>(i);
    }
    return 0xFF;
}

uint32_t ReadOpMenu(std::array<uint8_t, SPI_OPMENU_SIZE>& menu) {
    return Read8(SPI_REG_OPMENU, SPI_OPMENU_SIZE, menu.data());
}

// A 4-byte read of the descriptor with the engine, bypassing the checks.
bool EngineDword(uint32_t address, uint32_t* value) {
    // While the descriptor is first being parsed, g_TotalFlashMemorySize is still 0, and SpiRead
    // would reject the address as past the end. Going straight to the engine avoids that circle.
    return HwSeqExecute(address, value, 4, SPI_OP_READ, 0, 0) == 0;
}

// Unlike EngineDword, this takes the checked path through SpiRead, so the device sizes must
// already be known outside SAF mode.
uint32_t FlashDword(uint32_t address, uint32_t* value) {
    return SpiRead(address, value, 4, 0, 0, 1);
}

// The low byte of the dword at offset 8 counts 16-byte units: 0x08 places the master section at
// 0x80.
uint32_t MasterBase(uint32_t descriptorOffset, uint32_t* base) {
    uint32_t map1 = 0;
    if (const uint32_t status = FlashDword(descriptorOffset + 8, &map1); status != 0) return status;
    *base = Field(map1, 7, 0) * 16;
    return 0;
}

// Read permission is bit 10 of the master word and write permission bit 22. The outputs stay
// untouched when one of the two flash reads fails.
uint32_t HostAccess(int* read, int* write, uint32_t descriptorOffset, uint32_t masterOffset) {
    uint32_t base = 0;
    if (const uint32_t status = MasterBase(descriptorOffset, &base); status != 0) return status;
    uint32_t word = 0;
    if (const uint32_t status = FlashDword(base + masterOffset, &word); status != 0) return status;
    *read = static_cast<int>(Field(word, 10, 10));
    *write = static_cast<int>(Field(word, 22, 22));
    return 0;
}

// The access words at the given offsets from the master base, then the
// permission register; 0xFFFFFFFF for any failure.
uint32_t AccessWords(std::span<uint32_t* const> words, std::span<const uint32_t> offsets, uint32_t* permissions,
                     uint32_t descriptorOffset) {
    constexpr uint32_t kFailed = 0xFFFFFFFF;
    // The null tests come before any flash access. After that the words are filled in order, so a
    // later failure leaves the earlier ones already written. The offsets must be at least as many
    // as the words.
    if (permissions == nullptr || std::any_of(words.begin(), words.end(), [](uint32_t* w) { return w == nullptr; })) {
        return kFailed;
    }
    uint32_t base = 0;
    if (MasterBase(descriptorOffset, &base) != 0) return kFailed;
    for (size_t i = 0; i < words.size(); ++i) {
        if (FlashDword(base + offsets[i], words[i]) != 0) return kFailed;
    }
    return Read32(SPI_REG_FRAP, permissions) != 0 ? kFailed : 0;
}

// Turns a region-relative offset into a flash address and reads one word or dword. The last
// reported region is remembered per width, so a caller looping over one broken region prints the
// error once.
template <typename Value>
uint32_t ReadRegionValue(uint32_t regionBit, uint32_t offset, Value* value, uint32_t& lastReported) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t base = 0, size = 0;
    if (const uint32_t status = SpiGetRegionLocation(regionBit, &base, &size, 1); status != 0) return status;
    // The sum is 64 bits wide, so a huge offset cannot wrap. In a region of 0x1000 bytes, offset
    // 0xFFE is accepted for a 2-byte value and refused for a 4-byte one.
    if (uint64_t{offset} + sizeof(Value) > size) return STATUS_NULL_ARGUMENT;
    const uint32_t status = SpiRead(base + offset, value, sizeof(Value), 0, 0, 1);
    if (status != 0 && regionBit != lastReported) {
        // Codes outside this span are printed as SPI_STATUS_NO_HW_SEQ, but the caller still
        // receives the real status.
        const bool named = status >= SPI_STATUS_PROTECTED_RANGE && status <= SPI_STATUS_READ_PAST_END;
        PrintErrorLine(named ? status : SPI_STATUS_NO_HW_SEQ);
        lastReported = regionBit;
    }
    return status;
}

// The top two bits of the signature byte must be binary 10, which means 0x80 to 0xBF. An erased
// byte, 0xFF, does not pass.
bool GbeBankValid(const std::array<uint8_t, GBE_BANK_CHECK_LENGTH>& bank) {
    const uint8_t mark = bank[GBE_BANK_SIGNATURE_OFFSET];
    return mark != 0xFF && (mark >> 6) == 2;
}

uint32_t ReadBank(uint32_t address, std::array<uint8_t, GBE_BANK_CHECK_LENGTH>& bank) {
    return ReadFromFlashBlock(address, bank.data(), GBE_BANK_CHECK_LENGTH, 0, 0);
}

void SetUnknownName(_SPI_FLASH_DEVICE& device) {
    std::snprintf(device.name, sizeof device.name, "%s", "<unknown>");
}

// The bit count is computed in 64 bits because 512 MB times 8 already exceeds 32 bits. A 16 MB
// part prints as 16384KB and 131072Kb.
void PrintDevice(const _SPI_FLASH_DEVICE& device) {
    TextOutput(MSG_INFO, "    %s    ID:0x%06X    Size: %dKB (%dKb)\n", device.name, device.id & SPI_DEVICE_KEY_MASK,
               static_cast<int>(device.size / 1024), static_cast<int>(uint64_t{device.size} * 8 / 1024));
    TextOutput(MSG_INFO, "\n");
}

}  // namespace

// ---- controller access --------------------------------------------------------------

uint32_t RetrieveSpiAddress(uint32_t* base) {
    // Three routes lead to the same kind of base: a direct PCI read on server chipsets, the
    // memory-mapped configuration area on ordinary ones, and a bus-dependent area on special ones.
    // The server test comes first, so it also wins on a machine that is special.
    if (base == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t lpc = 0;
    if (const uint32_t status = ReadPCI(0x8000F800, &lpc); status != 0) return status;
    // A PCI configuration dword at offset 0 holds the device ID in its upper half, which is
    // compared with the known IDs.
    const uint32_t lpcId = lpc >> 16;
    const bool workstation = lpcId == product_ids::WQM_1SWS_LPC_ID_0 || lpcId == product_ids::WQM_1SWS_LPC_ID_1;
    if (const uint32_t status = ReadPCI(0x8000F800, &lpc); status != 0) return status;
    bool highEndDesktop = false;
    if (lpc >> 16 == product_ids::WQM_HEDT_LPC_ID) {
        uint32_t regs[4] = {};
        machine::Cpuid(0, 0, regs);
        // CPUID leaf 0 returns the highest supported leaf, so leaf 1 is queried only if it exists.
        // Shifting its result by 4 drops the stepping, and every stepping of the model matches.
        if (regs[0] >= 1) {
            machine::Cpuid(1, 0, regs);
            highEndDesktop = regs[0] >> 4 == WQM_HEDT_CPU_SIGNATURE;
        }
    }
    const bool special = workstation || highEndDesktop;
    const bool serverChipset = RetrieveVqtType() == VQT_TYPE_WORKSTATION;

    uint32_t value = 0;
    if (serverChipset) {
        if (const uint32_t status = ReadPciDword(0, 31, 5, 0x10, &value); status != 0) return status;
    } else if (!special) {
        uint32_t low = 0, high = 0;
        const uint32_t lowStatus = ReadPciDword(0, 0, 0, PCIEXBAR_OFFSET, &low);
        const uint32_t highStatus = ReadPciDword(0, 0, 0, PCIEXBAR_OFFSET + 4, &high);
        // Both halves are read before either status is judged; the OR is nonzero if at least one
        // failed.
        if (lowStatus != 0 || highStatus != 0) return lowStatus | highStatus;
        constexpr uint32_t kMasks[] = {0xF0000000, 0xF8000000, 0xFC000000};
        // The two-bit code selects how many address bits belong to the area: 0 keeps the top 4
        // bits of the low dword, 1 the top 5, 2 the top 6. Code 3 has no mask and is refused
        // before it can index past the array.
        const uint32_t busCount = Field(low, 2, 1);
        if (busCount >= std::size(kMasks)) return SPI_STATUS_PCI_ACCESS;
        const uint64_t area = uint64_t{Field(high, 6, 0)} << 32 | (low & kMasks[busCount]);
        // In the memory-mapped configuration layout, 0xFD010 is bus 0, device 31, function 5,
        // register 0x10: 31 << 15 is 0xF8000, 5 << 12 is 0x5000, and 0x10 is added. It is the
        // register the server branch reads directly.
        if (const uint32_t status = CommonMemIoRead32(area + 0xFD010, 1, &value); status != 0) return status;
    } else {
        // The workstation's area: bus B of 0:8.2, then B:29.1. Nothing read
        // is used unset: a failed read leaves base 0, and no scan runs.
        uint32_t busRegister = 0;
        if (ReadPciDword(0, 8, 2, 0xCC, &busRegister) != 0) {
            *base = 0;
            return 0;
        }
        const auto bus = static_cast<uint8_t>(Field(busRegister, 15, 8));
        uint32_t areaRegister = 0;
        if (const uint32_t status = ReadPciDword(bus, 29, 1, 0xC0, &areaRegister); status != 0) return status;
        if (CommonMemIoRead32(uint64_t{areaRegister & 0xFC000000} + 0xFD010, 1, &value) != 0) value = 0;
        *base = value;
        return 0;
    }
    // All ones is what a PCI read returns when no device answers. Special machines skip this test
    // and may deliver 0, which InitializeSpiFlashUsage takes as nothing to scan.
    if (!special && (value == 0 || value == 0xFFFFFFFF)) return SPI_STATUS_PCI_ACCESS;
    *base = value;
    return 0;
}

// Detects SAF mode once and answers from the cache afterwards. A failed detection is not cached,
// so the next caller repeats it.
uint32_t GetSpiAccessMode(int* saf) {
    if (saf == nullptr) return STATUS_FAILURE;
    if (g_AccessModeDetected != 0) {
        *saf = g_SafMode;
        return 0;
    }
    // The mode is read only after a cycle in progress has ended.
    if (const uint32_t status = WaitForStatus(SPI_STS_SCIP, 0); status != 0) return status;
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    g_SafMode = (value & SPI_STS_SAF) != 0 ? 1 : 0;
    g_AccessModeDetected = 1;
    *saf = g_SafMode;
    return 0;
}

// Each round waits for idle, clears the status, programs cycle, count and address, starts the
// cycle, waits for completion, checks errors and moves the data. A failure returns at once,
// leaving the earlier chunks done. An erase does not touch the buffer, which may then be null;
// reading the ID needs at least 4 bytes and finishes after one round whatever the length.
uint32_t HwSeqExecute(uint32_t address, void* buffer, uint32_t length, uint32_t type, int progress, int verify) {
    if (length == 0) return 0;
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t remaining = length;
    uint32_t done = 0;
    int lastPrinted = -1;
    while (remaining != 0) {
        if (const uint32_t status = WaitForStatus(SPI_STS_SCIP, 0); status != 0) {
            if (status == SPI_STATUS_TIMEOUT) {
                TextOutput(MSG_VERBOSE_WARNING, "\nTime out waiting for hardware to become available!\n");
            }
            return status;
        }
        // Stale completion and error bits must go first, or the wait below could end on the
        // previous cycle's FDONE.
        if (const uint32_t status = ClearStatus(); status != 0) return status;

        uint32_t chunk = 0;
        bool last = false;
        switch (type) {
            case SPI_OP_READ:
                chunk = ChunkWithin(address, remaining, SPI_PAGE_SIZE);
                if (const uint32_t status = UpdateControl(SPI_CTL_CYCLE_MASK | SPI_CTL_COUNT_MASK,
                                                          ControlCycle(SPI_CYCLE_READ) | ControlCount(chunk - 1));
                    status != 0) {
                    return status;
                }
                break;
            case SPI_OP_WRITE:
                // SPI NOR flash programs inside one 256-byte page, and a cycle crossing the edge
                // would wrap to the page's start. A write of 32 bytes at 0x1F0 is therefore split
                // into 16 bytes at 0x1F0 and 16 at 0x200.
                chunk = ChunkWithin(address, remaining, 0x100);
                if (const uint32_t status = UpdateControl(SPI_CTL_CYCLE_MASK | SPI_CTL_COUNT_MASK,
                                                          ControlCycle(SPI_CYCLE_WRITE) | ControlCount(chunk - 1));
                    status != 0) {
                    return status;
                }
                // The data window has to be loaded before the cycle starts. Reads do the reverse
                // and empty it after completion, which is why done advances in a different place
                // for each.
                if (const uint32_t status = Write8(SPI_REG_FDATA, chunk, bytes + done); status != 0) return status;
                done += chunk;
                break;
            case SPI_OP_ERASE: {
                if (const uint32_t status = UpdateControl(SPI_CTL_CYCLE_MASK | SPI_CTL_COUNT_MASK | SPI_CTL_BIT31,
                                                          ControlCycle(SPI_CYCLE_ERASE_4K));
                    status != 0) {
                    return status;
                }
                if (const uint32_t status = WriteFlashAddress(address); status != 0) return status;
                uint32_t control = 0;
                // The step follows the cycle type the controller reports back, not the one
                // requested: 0x1000 for a 4K erase, 0x10000 for a 64K erase. Another value ends
                // the call before anything is erased in this round.
                if (const uint32_t status = Read32(SPI_REG_HSFSTS, &control); status != 0) return status;
                const uint32_t cycle = Field(control, 20, 17);
                if (cycle == SPI_CYCLE_ERASE_4K) {
                    chunk = 0x1000;
                } else if (cycle == SPI_CYCLE_ERASE_64K) {
                    chunk = 0x10000;
                } else {
                    uint16_t unused = 0;
                    if (g_RegisterBase != 0) CommonMemIoRead16(g_RegisterBase + SPI_REG_HSFSTS, 1, &unused);
                    return SPI_STATUS_ERASE_TYPE;
                }
                break;
            }
            case SPI_OP_READ_ID:
                if (const uint32_t status = UpdateControl(SPI_CTL_CYCLE_MASK | SPI_CTL_COUNT_MASK,
                                                          ControlCycle(SPI_CYCLE_READ_ID) | ControlCount(4));
                    status != 0) {
                    return status;
                }
                break;
            default:
                return STATUS_FAILURE;
        }
        // The erase case has already written its address, ahead of reading the cycle type back.
        if (type != SPI_OP_ERASE) {
            if (const uint32_t status = WriteFlashAddress(address); status != 0) return status;
        }
        uint8_t control = 0;
        if (const uint32_t status = Read8(SPI_REG_HSFCTL_LOW, 1, &control); status != 0) return status;
        // Setting bit 0 starts the cycle, so the type, count, address and any write data must be
        // in place by now.
        control |= 1;
        if (const uint32_t status = Write8(SPI_REG_HSFCTL_LOW, 1, &control); status != 0) return status;

        if (const uint32_t status = WaitForStatus(SPI_STS_FDONE, SPI_STS_FDONE); status != 0) {
            if (status == SPI_STATUS_TIMEOUT) {
                TextOutput(MSG_VERBOSE_WARNING, "\nTime out waiting for hardware to complete operation!\n");
            }
            return status;
        }
        uint32_t value = 0;
        if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
        // The access error is tested before the cycle error and wins when both are set. The bits
        // stay set on these returns; the next call clears them before its own cycle.
        if ((value & SPI_STS_AEL) != 0) return SPI_STATUS_ACCESS_ERROR;
        if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
        if ((value & SPI_STS_FCERR) != 0) return SPI_STATUS_CYCLE_ERROR;

        if (type == SPI_OP_READ) {
            // The window is copied out only after the error checks, so a failed cycle puts nothing
            // into the buffer.
            if (const uint32_t status = Read8(SPI_REG_FDATA, chunk, bytes + done); status != 0) return status;
            done += chunk;
        } else if (type == SPI_OP_READ_ID) {
            if (const uint32_t status = Read32(SPI_REG_FDATA, static_cast<uint32_t*>(buffer)); status != 0) {
                return status;
            }
            // The chunk is 0 for this type, so without the flag remaining would never shrink and
            // the loop would not end.
            last = true;
        }

        address += chunk;
        // An erase step past what remains ends the operation.
        remaining = last || chunk >= remaining ? 0 : remaining - chunk;
        if (const uint32_t status = ClearStatus(); status != 0) return status;

        if (progress != 0 && type != SPI_OP_ERASE) {
            const float percent = static_cast<float>(done) * 100.0f / static_cast<float>(length);
            const int whole = static_cast<int>(percent);
            // Prints the first chunk and after that only when the whole percent grows, so a long
            // transfer prints about a hundred lines at most and not one per chunk.
            if (lastPrinted < 0 || whole > lastPrinted) {
                PrintProgress(type, verify, address, done, length, percent);
                lastPrinted = whole;
            }
        }
    }
    return 0;
}

// Needs g_HwSequencingAvail, set by the scan or by SpiControllerInit. Without it the user gets a
// warning and the caller a plain 1, and the flash is not touched.
uint32_t RedirectToHwSeq(uint32_t address, void* buffer, uint32_t length, uint32_t type, int progress, int verify) {
    if (g_HwSequencingAvail == 1) return HwSeqExecute(address, buffer, length, type, progress, verify);
    TextOutput(MSG_WARNING,
               "\nThe SPI registers are write-protected, no valid flash descriptor was found, and the OPMENU register "
               "does not contain the correct command! Cannot access the flash!\n");
    return 1;
}

// Returns 0 when access is granted, 1 when a region is missing or denies it, and
// SPI_STATUS_PROTECTED_RANGE when a protected range is hit. Callers turn the 1 into their own read
// or erase code.
uint32_t SpiCheckAccess(uint32_t address, uint32_t length, int write, int checkRegions) {
    // Limited to the size of the regions array, whatever the platform reports.
    const uint32_t count = std::min<uint32_t>(RetrieveNumRegions() & 0xFF, SPI_MAX_REGIONS);
    std::array<Span, SPI_MAX_REGIONS> regions{};
    std::array<Span, SPI_PROTECTED_RANGES> ranges{};
    std::array<bool, SPI_PROTECTED_RANGES> protects{};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t reg = 0;
        if (const uint32_t status = Read32(SPI_REG_FREG0 + 4 * i, &reg); status != 0) return status;
        regions[i] = SpanOf(reg);
    }
    // A protected range counts only if its bit for the requested direction is set, so a
    // write-protected range can still be read.
    const uint32_t protectBit = write != 0 ? SPI_PR_WRITE_PROTECT : SPI_PR_READ_PROTECT;
    for (uint32_t i = 0; i < SPI_PROTECTED_RANGES; ++i) {
        uint32_t reg = 0;
        if (const uint32_t status = Read32(SPI_REG_PR0 + 4 * i, &reg); status != 0) return status;
        ranges[i] = SpanOf(reg);
        protects[i] = (reg & protectBit) != 0;
    }

    uint32_t result = 0;
    uint32_t touched = 0;
    bool protectedBefore = false;
    // Every page the range touches, its last one too.
    const uint64_t end = uint64_t{address} + length;
    // Starts at the page holding the first byte. With 4096-byte pages, 2 bytes at 0x1FFF end at
    // 0x2001, so pages 0x1000 and 0x2000 are both checked.
    for (uint64_t a = address & ~uint64_t{SPI_PAGE_SIZE - 1}; a < end; a += SPI_PAGE_SIZE) {
        // After the first protected page the rest of the range counts as protected without another
        // lookup.
        bool inRange = protectedBefore;
        for (uint32_t i = 0; i < SPI_PROTECTED_RANGES && !inRange; ++i) inRange = protects[i] && ranges[i].Holds(a);
        if (inRange) {
            TextOutput(MSG_VERBOSE,
                       "Please assert Flash Descriptor Override Strap (GPIO33) to low, Power Cycle and "
                       "Retry.\n");
            TextOutput(MSG_VERBOSE,
                       "If Protected Range Registers (memory address: SPIBAR + 74h -> 8Fh) are still "
                       "set, contact the BIOS vendor.\n");
            result = SPI_STATUS_PROTECTED_RANGE;
            protectedBefore = true;
            continue;
        }
        // Once a page lies in no region the lookups stop, but the loop goes on, because a
        // protected page further on still replaces the 1 with its more specific code.
        if (result != 0 || checkRegions == 0) continue;
        uint32_t i = 0;
        while (i < count && !regions[i].Holds(a)) ++i;
        if (i == count) {
            result = 1;
        } else if (i < SPI_REGION_BIT_COUNT) {
            touched |= SpiRegionBits[i];
        }
    }
    if (result != 0) {
        ReadRegisterStatusUnused();
        return result;
    }
    // Without a valid descriptor there are no master permissions to compare with.
    if (g_DescriptorValid == 0) return 0;
    if (const uint32_t status = ReadRegisterStatusUnused(); status != 0) return status;
    // Only these four regions are compared with the permission register; touching another one does
    // not fail here.
    for (const uint32_t bit : {SPI_REGION_DESCRIPTOR, SPI_REGION_QARN, SPI_REGION_GBE, SPI_REGION_PDR}) {
        if ((touched & bit) == 0) continue;
        uint32_t permissions = 0;
        if (const uint32_t status = Read32(SPI_REG_FRAP, &permissions); status != 0) return status;
        // Read grants start at bit 0 and write grants 8 bits higher: region bit 0x8 is granted for
        // reading by bit 3 and for writing by bit 11.
        const uint32_t granted = write != 0 ? permissions >> 8 : permissions;
        if ((granted & bit) == 0) return 1;
    }
    return 0;
}

// Checks run from cheap to costly: base, access mode, total size, then regions and protected
// ranges, and only then the engine. The engine's detailed codes are folded into
// SPI_STATUS_HW_SEQ_FAILED.
uint32_t SpiRead(uint32_t address, void* buffer, uint32_t length, int progress, int verify, int checkRegions) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    int saf = 0;
    if (const uint32_t status = GetSpiAccessMode(&saf); status != 0) return status;
    // The sum is 64 bits wide, so an address near 4 GB cannot wrap round and pass.
    if (saf == 0 && g_DescriptorValid != 0 && g_TotalFlashMemorySize < uint64_t{address} + length) {
        return SPI_STATUS_READ_PAST_END;
    }
    const uint32_t check = SpiCheckAccess(address, length, 0, checkRegions);
    if (check == 1) return SPI_STATUS_NO_READ_ACCESS;
    if (check != 0) return check;
    if (g_UseHwSequencing != 1) return SPI_STATUS_NO_HW_SEQ;
    return HwSeqExecute(address, buffer, length, SPI_OP_READ, progress, verify) != 0 ? SPI_STATUS_HW_SEQ_FAILED : 0;
}

// Programs without erasing. On NOR flash programming only turns 1 bits into 0, so the target must
// have been erased before, for example with SpiEraseBlock.
uint32_t SpiWrite(uint32_t address, const void* buffer, uint32_t length, int progress) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    int saf = 0;
    if (const uint32_t status = GetSpiAccessMode(&saf); status != 0) return status;
    if (saf == 0 && g_DescriptorValid != 0 && g_TotalFlashMemorySize < uint64_t{address} + length) {
        return SPI_STATUS_WRITE_PAST_END;
    }
    if (g_UseHwSequencing != 1) return SPI_STATUS_NO_HW_SEQ;
    // The engine only reads the buffer of a write.
    return HwSeqExecute(address, const_cast<void*>(buffer), length, SPI_OP_WRITE, progress, 0) != 0
               ? SPI_STATUS_HW_SEQ_FAILED
               : 0;
}

// Erases exactly one block, whose size comes from the device holding the address. The block size
// must be known, which takes identification through the supported-device table or SAF mode.
uint32_t SpiEraseBlock(uint32_t address) {
    if (g_RegisterBase == 0) return SPI_STATUS_PCI_ACCESS;
    // With two devices, the second begins at the size of the first: if that is 8 MB, address
    // 0x800000 already belongs to the second.
    const bool second = g_NumInstalledDevices == 2 && address >= g_InstalledDevices[0].size;
    const uint32_t block = g_InstalledDevices[second ? 1 : 0].eraseBlockSize;
    int saf = 0;
    if (const uint32_t status = GetSpiAccessMode(&saf); status != 0) return status;
    if (saf == 0 && g_DescriptorValid != 0 && g_TotalFlashMemorySize < uint64_t{address} + block) {
        return SPI_STATUS_ERASE_PAST_END;
    }
    // Scanned records carry no block size: nothing to align to, nothing to erase.
    if (block == 0) return SPI_STATUS_ERASE_MISALIGNED;
    // With 4096-byte blocks, 0x1800 leaves a remainder of 0x800 and is refused, since an erase
    // would also reach data below the address.
    if (address % block != 0) {
        TextOutput(MSG_ERROR, GetCommonString(kErrorPrefixRow), static_cast<int>(SPI_STATUS_ERASE_ALIGNMENT_TEXT));
        // This text serves as the format itself and takes the address, which is why PrintErrorLine
        // and its "%s" cannot be used here.
        TextOutput(MSG_ERROR, GetErrorString(SPI_STATUS_ERASE_ALIGNMENT_TEXT), address);
        TextOutput(MSG_ERROR, "\n");
        return SPI_STATUS_ERASE_MISALIGNED;
    }
    // The whole block is checked for write permission, not just its first page.
    const uint32_t check = SpiCheckAccess(address, block, 1, 1);
    if (check == 1) return SPI_STATUS_NO_ERASE_ACCESS;
    if (check != 0) return check;
    if (g_UseHwSequencing != 1) return SPI_STATUS_NO_HW_SEQ;
    return HwSeqExecute(address, nullptr, block, SPI_OP_ERASE, 0, 0) != 0 ? SPI_STATUS_HW_SEQ_FAILED : 0;
}

// Answers 1 for locked, 0 for unlocked and -1 while no read has succeeded. The GbE variant runs
// the same test but keeps a cache of its own.
int IsBiosFlashLockedDown(uint32_t base) {
    return LockDownTest(g_BiosLockDown, base);
}

int IsGbeFlashLockedDown(uint32_t base) {
    return LockDownTest(g_GbeLockDown, base);
}

// A set bit means the jumper is open, so the result is inverted. Nothing is cached, and an
// unreadable register counts as not installed.
int IsManufactureJmpInstalled(uint32_t base) {
    uint32_t value = 0;
    if (ReadAt32(base, SPI_REG_HSFSTS, &value) != 0) return 0;
    return (value & SPI_STS_MFG_JUMPER_OPEN) == 0 ? 1 : 0;
}

// Returns -1 both for an opcode missing from the menu and for a menu that cannot be read.
int GetCommandIndex(uint8_t opcode) {
    std::array<uint8_t, SPI_OPMENU_SIZE> menu{};
    if (ReadOpMenu(menu) != 0) return -1;
    const uint8_t index = MenuIndex(menu, opcode);
    return index == 0xFF ? -1 : index;
}

// Refreshes the menu positions and demands write, read, erase and write-status opcodes. The
// remaining three indexes are reset to 0xFF and not looked up.
int IsOpMenuUsable() {
    g_WriteIdx = g_ReadIdx = g_EraseIdx = g_ReadIdIdx = g_WriteEnableIdx = g_WriteStatusIdx = g_EnableWSRIdx = 0xFF;
    std::array<uint8_t, SPI_OPMENU_SIZE> menu{};
    if (ReadOpMenu(menu) != 0) return 0;
    g_WriteIdx = MenuIndex(menu, 0x02);
    g_ReadIdx = MenuIndex(menu, 0x03);
    // The erase opcode depends on the part, so the first device must have been identified before
    // this call.
    g_EraseIdx = MenuIndex(menu, g_InstalledDevices[0].eraseOpcode);
    g_WriteStatusIdx = MenuIndex(menu, 0x01);
    uint32_t unused = 0;
    Read32(SPI_REG_PREOP_OPTYPE, &unused);
    const bool missing = g_WriteIdx == 0xFF || g_ReadIdx == 0xFF || g_EraseIdx == 0xFF || g_WriteStatusIdx == 0xFF;
    return missing ? 0 : 1;
}

// ---- descriptor and region permissions -------------------------------------------------

uint32_t SpiDensityToBytes(uint32_t code) {
    // Codes 0 to 7 double from 512 KB: 0 is 512 KB, 5 is 16 MB, 7 is 64 MB. Larger codes come back
    // unchanged.
    return code <= 7 ? (512u * 1024u) << code : code;
}

// Finds a region's start and length in bytes from the live region register. It looks up the
// controller base anew, but relies on an earlier scan or init for g_DescriptorValid. The outputs
// are written only on success.
uint32_t SpiGetRegionLocation(uint32_t regionBit, uint32_t* base, uint32_t* size, int display) {
    if (base == nullptr || size == nullptr) return STATUS_NULL_ARGUMENT;
    if (g_DescriptorValid == 0) {
        // Looping callers would repeat this message, so it is printed only when the region differs
        // from the last one reported.
        if (regionBit != g_LastRegionLocation) {
            PrintErrorLine(SPI_STATUS_INVALID_DESCRIPTOR);
            g_LastRegionLocation = regionBit;
        }
        return SPI_STATUS_INVALID_DESCRIPTOR;
    }
    uint32_t controller = 0;
    if (const uint32_t status = RetrieveSpiAddress(&controller); status != 0) return status;
    const SpiRegionEntry* entry = std::find_if(std::begin(SpiRegionTable), std::end(SpiRegionTable),
                                               [regionBit](const SpiRegionEntry& e) { return e.bit == regionBit; });
    if (entry == std::end(SpiRegionTable)) {
        PrintErrorLine(SPI_STATUS_INVALID_DESCRIPTOR);
        return SPI_STATUS_INVALID_DESCRIPTOR;
    }
    uint32_t reg = 0;
    if (const uint32_t status = ReadAt32(controller, entry->offset, &reg); status != 0) return status;
    const uint32_t baseField = Field(reg, 14, 0);
    const uint32_t limitField = Field(reg, 30, 16);
    // A limit below the base is how a region register marks an absent region.
    if (limitField < baseField) {
        if (regionBit != g_LastRegionLocation) {
            if (display != 0) TextOutput(MSG_WARNING, "%s Region does not exist.\n", entry->name);
            g_LastRegionLocation = regionBit;
        }
        return SPI_STATUS_NO_REGION;
    }
    *base = baseField * SPI_PAGE_SIZE;
    *size = (limitField + 1) * SPI_PAGE_SIZE - *base;
    return 0;
}

uint32_t GetFlashSpecsFromDescriptor(uint32_t descriptorOffset) {
    // Both flags have to be set by the caller before this call, which returns 1 for success and 0
    // for any failure.
    if (g_UseHwSequencing == 0 || g_DescriptorValid == 0) return 0;
    uint32_t map0 = 0, components = 0, upperMap = 0;
    if (!EngineDword(descriptorOffset + 4, &map0)) return 0;
    if (!EngineDword(Field(map0, 7, 0) * 16, &components)) return 0;
    if (!EngineDword(SPI_UPPER_MAP_ADDRESS, &upperMap)) return 0;

    // The old totals are replaced only after the three map reads have succeeded.
    g_TotalFlashMemorySize = 0;
    // The field counts dwords and each table entry takes two, so 42 means 21 entries. The cap
    // keeps the fill loop inside the table.
    g_TotalZelmVsccEntries = std::min(Field(upperMap, 15, 8) >> 1, SPI_DESC_VSCC_MAX_ENTRIES);
    // Only two records exist: three or four components count as two.
    g_NumInstalledDevices = std::min<uint32_t>(Field(map0, 9, 8) + 1, 2);
    for (uint32_t c = 0; c < g_NumInstalledDevices; ++c) {
        _SPI_FLASH_DEVICE& device = g_InstalledDevices[c];
        SetUnknownName(device);
        device.id = 0;
        uint32_t vscc = 0;
        if (Read32(SPI_REG_LVSCC + 4 * c, &vscc) != 0) return 0;
        device.writeGranularity = (vscc & 0x4) != 0 ? 64 : 1;
        // Each component has its own 4-bit density code: bits 3 to 0 for the first, bits 7 to 4
        // for the second.
        device.size = SpiDensityToBytes(Field(components, 4 * c + 3, 4 * c));
        g_TotalFlashMemorySize += device.size;
        device.eraseOpcode = 0xFF;
    }
    // The base is in 16-byte units, and each 8-byte entry holds the device identifier followed by
    // its VSCC value.
    const uint32_t tableBase = Field(upperMap, 7, 0) * 16;
    for (uint32_t j = 0; j < g_TotalZelmVsccEntries; ++j) {
        uint32_t identifier = 0, vscc = 0;
        if (!EngineDword(tableBase + 8 * j, &identifier) || !EngineDword(tableBase + 8 * j + 4, &vscc)) return 0;
        g_ZelmFlashDescVsccTable[j].id = identifier & SPI_DEVICE_KEY_MASK;
        g_ZelmFlashDescVsccTable[j].vscc = vscc;
    }
    return 1;
}

uint32_t CheckHost2ZelmAccessPermission(int* read, int* write, uint32_t descriptorOffset) {
    if (read == nullptr || write == nullptr) return STATUS_NULL_ARGUMENT;
    if (g_DescriptorValid == 0) return SPI_STATUS_INVALID_DESCRIPTOR;
    return HostAccess(read, write, descriptorOffset, 0);
}

// Uses the master word at offset 16 with the same two permission bits as
// CheckHost2ZelmAccessPermission.
uint32_t CheckHost2EcAccessPermission(int* read, int* write, uint32_t descriptorOffset) {
    if (read == nullptr || write == nullptr) return STATUS_NULL_ARGUMENT;
    return HostAccess(read, write, descriptorOffset, 16);
}

// Collects four master words, leaving out the one at offset 12, together with the live permission
// register. A failure is reported as 0xFFFFFFFF and not as a status code.
uint32_t GetRegionAccessPermission(uint32_t* host, uint32_t* master1, uint32_t* master2, uint32_t* master4,
                                   uint32_t* permissions, uint32_t descriptorOffset) {
    const std::array words = {host, master1, master2, master4};
    constexpr std::array<uint32_t, 4> kOffsets = {0, 4, 8, 16};
    return AccessWords(words, kOffsets, permissions, descriptorOffset);
}

uint32_t GetWkstnRegionAccessPermission(uint32_t words[6], uint32_t* permissions, uint32_t descriptorOffset) {
    // Tested here because the element addresses below are formed before AccessWords could test
    // them.
    if (words == nullptr) return 0xFFFFFFFF;
    const std::array pointers = {&words[0], &words[1], &words[2], &words[3], &words[4], &words[5]};
    constexpr std::array<uint32_t, 6> kOffsets = {0, 4, 8, 12, 16, 20};
    return AccessWords(pointers, kOffsets, permissions, descriptorOffset);
}

// A nonzero n reads that range, counted from 1, and returns n. Zero walks: the first call reads
// range 1 and returns 2, the next position. After the last range it returns 0 and stays there
// until the state is reset. The results are raw page fields, not byte addresses.
uint32_t GetProtectedRangeRegisterVals(uint32_t n, uint32_t* base, uint32_t* limit) {
    if (base == nullptr || limit == nullptr || n > SPI_PROTECTED_RANGES) return 0;
    const uint32_t range = n == 0 ? g_ProtectedRangePosition - 1 : n - 1;
    if (range >= SPI_PROTECTED_RANGES) return 0;
    uint32_t reg = 0;
    if (Read32(SPI_REG_PR0 + 4 * range, &reg) != 0) return 0;
    *base = Field(reg, 14, 0);
    *limit = Field(reg, 30, 16);
    if (n != 0) return n;
    return ++g_ProtectedRangePosition;
}

// Joins the low halves of both registers: 0x2015 above and 0x2005 below give 0x20152005. A
// register that cannot be read contributes 0, and the pointer may be null.
uint32_t GetBiosVsccValues(uint32_t* value) {
    uint32_t upper = 0, lower = 0;
    Read32(SPI_REG_UVSCC, &upper);
    Read32(SPI_REG_LVSCC, &lower);
    const uint32_t combined = (upper & 0xFFFF) << 16 | (lower & 0xFFFF);
    if (value != nullptr) *value = combined;
    return combined;
}

// Index 0 walks the devices: with two installed, successive calls return 1, 2, then 0, after which
// the walk starts over. Other indexes are 1-based and leave the walk alone.
uint32_t GetInstalledDeviceVsccValById(uint32_t index, uint32_t* id, uint32_t* vscc, uint32_t* descriptorVscc) {
    if (id == nullptr || vscc == nullptr || descriptorVscc == nullptr) return 0;
    const uint32_t count = std::min<uint32_t>(g_NumInstalledDevices, 2);
    const auto deliver = [&](const _SPI_FLASH_DEVICE& device) {
        *id = device.id & SPI_DEVICE_KEY_MASK;
        *vscc = device.vscc;
        const uint32_t entries = std::min(g_TotalZelmVsccEntries, SPI_DESC_VSCC_TABLE_SIZE);
        for (uint32_t j = 0; j < entries; ++j) {
            // Only the masked ID bits are compared. Without a matching entry descriptorVscc keeps
            // its old value, so the caller should set it beforehand.
            if ((g_ZelmFlashDescVsccTable[j].id & SPI_DEVICE_KEY_MASK) == *id) {
                *descriptorVscc = g_ZelmFlashDescVsccTable[j].vscc;
                break;
            }
        }
    };
    if (index == 0) {
        if (g_InstalledVsccWalk >= count) {
            g_InstalledVsccWalk = 0;
            return 0;
        }
        deliver(g_InstalledDevices[g_InstalledVsccWalk]);
        return ++g_InstalledVsccWalk;
    }
    if (count == 0 || index > count) return 0;
    deliver(g_InstalledDevices[index - 1]);
    return index;
}

// The word and dword readers keep separate last-reported regions, so each can print an error for
// the same region.
uint32_t ReadFlashRegionWord(uint32_t regionBit, uint32_t offset, uint16_t* value) {
    return ReadRegionValue(regionBit, offset, value, g_LastRegionWord);
}

uint32_t ReadFlashRegionDword(uint32_t regionBit, uint32_t offset, uint32_t* value) {
    return ReadRegionValue(regionBit, offset, value, g_LastRegionDword);
}

// Reads like SpiRead, but offers to shorten a range that runs past the end of the flash. The
// shortened length is not reported back, so the tail of the buffer stays as it was.
uint32_t ReadFromFlashBlock(uint32_t address, void* buffer, uint32_t length, int progress, int askUser) {
    if (buffer == nullptr) return STATUS_FAILURE;
    int saf = 0;
    if (const uint32_t status = GetSpiAccessMode(&saf); status != 0) return status;
    if (saf == 0 && g_DescriptorValid != 0 && uint64_t{address} + length > g_TotalFlashMemorySize) {
        TextOutput(MSG_WARNING,
                   "\nWarning: The length of data to read from flash extends past the end \n         of flash memory!  "
                   "\n            Start Address: 0x%08X \n            Read Length: %i \n            Total Flash Size: "
                   "%dKB\n\n",
                   address, static_cast<int>(length), static_cast<int>(g_TotalFlashMemorySize / 1024));
        // Nothing of the range lies in the flash: nothing to truncate to.
        if (address >= g_TotalFlashMemorySize) return SPI_STATUS_READ_PAST_END;
        uint8_t answer = 0;
        PromptUser("Do you want to truncate the data and continue?", &answer, askUser == 0 ? 1 : 0);
        // Only No and Quit decline; another answer continues with the shortened read.
        if (answer == USER_ANSWER_NO || answer == USER_ANSWER_QUIT) return SPI_STATUS_DECLINED;
        // In a 16 MB flash, 0x2000 bytes from 0xFFF000 shrink to 0x1000. The test above guarantees
        // that at least one byte is left.
        length = g_TotalFlashMemorySize - address;
    }
    if (progress != 0) TextOutput(MSG_INFO, "\n");
    const uint32_t status = SpiRead(address, buffer, length, progress, 0, 1);
    if (progress != 0 && status == 0) TextOutput(MSG_INFO, "\n");
    return status;
}

// Looks for a valid bank at the region's start, then at its middle, and reads the version from the
// first one that passes.
uint32_t RetrieveGbeVersion(uint16_t* version) {
    if (version == nullptr) return STATUS_NULL_ARGUMENT;
    *version = 0;
    uint32_t base = 0, size = 0;
    if (const uint32_t status = SpiGetRegionLocation(SPI_REGION_GBE, &base, &size, 0); status != 0) {
        // A board without this region is no error: the result is 0 with version 0.
        return status == SPI_STATUS_NO_REGION ? 0 : status;
    }
    std::array<uint8_t, GBE_BANK_CHECK_LENGTH> bank{};
    uint32_t bankAddress = base;
    if (ReadBank(bankAddress, bank) != 0 || !GbeBankValid(bank)) {
        bankAddress = base + size / 2;
        if (ReadBank(bankAddress, bank) != 0 || !GbeBankValid(bank)) return SPI_STATUS_NO_REGION;
    }
    // The version is stored with its bytes in the other order, so a word read as 0x1203 is
    // returned as 0x0312.
    uint16_t stored = 0;
    if (const uint32_t status = ReadFromFlashBlock(bankAddress + GBE_BANK_VERSION_OFFSET, &stored, 2, 0, 0);
        status != 0) {
        return status;
    }
    *version = static_cast<uint16_t>(stored << 8 | stored >> 8);
    return 0;
}

// The flag is written only when the bank could be read; an unreadable bank returns its status
// instead.
uint32_t CheckGbeBankActivity(uint32_t address, int* valid) {
    if (valid == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<uint8_t, GBE_BANK_CHECK_LENGTH> bank{};
    if (const uint32_t status = ReadBank(address, bank); status != 0) return status;
    *valid = GbeBankValid(bank) ? 1 : 0;
    return 0;
}

// ---- identification and scan -----------------------------------------------------------

uint32_t InitializeSpiFlashUsage() {
    // Returns 0 even when the scan finds nothing, so success of the call does not prove that a
    // device exists; gSpiInit tells that.
    if (gSpiInit == 1) return 0;
    uint32_t base = 0;
    if (const uint32_t status = RetrieveSpiAddress(&base); status != 0) return status;
    if (base == 0) return 0;
    uint32_t boundary = 0, firstSize = 0;
    if (ScanForInstalledDevices(base, &boundary, &firstSize, FLASH_DESCRIPTOR_OFFSET) != 0) gSpiInit = 1;
    // The results are ignored here: the calls fill both lock-down caches while the base is known.
    IsBiosFlashLockedDown(base);
    IsGbeFlashLockedDown(base);
    return 0;
}

// Outside SAF mode it reads the ID and looks it up in the supported-device table. With
// identifyOnly it fills only the id and still returns SPI_STATUS_NO_SUPPORTED_DEVICE, which the
// scan accepts as success.
uint32_t GetInstalledDevice(uint32_t address, int identifyOnly, _SPI_FLASH_DEVICE* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    int saf = 0;
    if (const uint32_t status = GetSpiAccessMode(&saf); status != 0) return status;
    if (saf != 0) {
        // SAF mode has a single default device at address 0, so a search for a second one ends
        // here.
        if (address != 0) return SPI_STATUS_NO_SUPPORTED_DEVICE;
        *out = gSpiDefaultSafDevice;
        return 0;
    }
    uint8_t key[4] = {};
    if (const uint32_t status = ReadDeviceId(address, key); status != 0) return status;
    key[3] = 0xE0;
    // On a little-endian machine key[0] becomes the lowest byte: the key 33 22 11 E0 gives
    // 0xE0112233. Table entries are compared in full, so they need 0xE0 in the top byte to match.
    std::memcpy(&out->id, key, sizeof key);
    if (identifyOnly != 0 || g_pSupportedDevices == nullptr || g_NumSupportedDevices == 0) {
        return SPI_STATUS_NO_SUPPORTED_DEVICE;
    }
    for (uint32_t i = 0; i < g_NumSupportedDevices; ++i) {
        if (g_pSupportedDevices[i].id == out->id) {
            *out = g_pSupportedDevices[i];
            return 0;
        }
    }
    return SPI_STATUS_NO_SUPPORTED_DEVICE;
}

// Reverses the three ID bytes: data 0x00332211 gives the key 33 22 11. The fourth byte is ORed, so
// the caller must have initialized it.
uint32_t ReadDeviceId(uint32_t address, uint8_t key[4]) {
    if (key == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t data = 0;
    if (const uint32_t status = HwSeqExecute(address, &data, 4, SPI_OP_READ_ID, 0, 0); status != 0) return status;
    key[0] = static_cast<uint8_t>(data >> 16);
    key[1] = static_cast<uint8_t>(data >> 8);
    key[2] = static_cast<uint8_t>(data);
    key[3] |= 0xE0;
    return 0;
}

// The index is 0-based here, unlike in GetInstalledDeviceVsccValById. An empty first record, with
// id 0, means nothing has been identified yet.
uint32_t SpiGetDeviceInfo(uint32_t index, _SPI_FLASH_DEVICE* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    if ((g_InstalledDevices[0].id & SPI_DEVICE_INFO_VALID) == 0) return SPI_STATUS_INTERNAL;
    if (index >= std::min<uint32_t>(g_NumInstalledDevices, 2)) return SPI_STATUS_INDEX_RANGE;
    *out = g_InstalledDevices[index];
    return 0;
}

// Takes sizes from the descriptor, then adds each device's ID and VSCC value, and returns the
// number of devices, 0 on failure. Both output pointers may be null; boundary is counted in pages
// and firstSize in bytes.
uint32_t ScanForInstalledDevices(uint32_t base, uint32_t* boundary, uint32_t* firstSize, uint32_t descriptorOffset) {
    uint32_t unusedBoundary = 0, unusedFirstSize = 0;
    uint32_t& boundaryOut = boundary != nullptr ? *boundary : unusedBoundary;
    uint32_t& firstSizeOut = firstSize != nullptr ? *firstSize : unusedFirstSize;
    boundaryOut = 0;
    firstSizeOut = 0;
    // Set before anything else because the register helpers below depend on it.
    g_RegisterBase = base;
    if (base == 0) return 0;
    uint32_t value = 0;
    if (Read32(SPI_REG_HSFSTS, &value) != 0) return 0;
    g_DescriptorValid = (value & SPI_STS_FDV) != 0 ? 1 : 0;
    g_NumInstalledDevices = 0;
    // GetFlashSpecsFromDescriptor gives up unless this and g_DescriptorValid are set.
    g_UseHwSequencing = 1;
    g_InstalledDevices[0] = {};
    g_InstalledDevices[1] = {};
    if (GetFlashSpecsFromDescriptor(descriptorOffset) == 0) return 0;

    uint32_t address = 0;
    for (uint32_t i = 0; i < 2 && i < g_NumInstalledDevices; ++i) {
        _SPI_FLASH_DEVICE working{};
        int saf = 0;
        uint32_t status = GetSpiAccessMode(&saf);
        if (status == 0) {
            if (saf != 0) {
                if (address == 0) working = gSpiDefaultSafDevice;
            } else {
                status = GetInstalledDevice(address, 1, &working);
            }
        }
        _SPI_FLASH_DEVICE& device = g_InstalledDevices[i];
        if (status == 0 || status == SPI_STATUS_NO_SUPPORTED_DEVICE) {
            if (working.id != 0 && g_NumInstalledDevices <= 2) {
                // Only the ID and VSCC value are taken over, so the size found in the descriptor
                // survives.
                device.id = working.id;
                const bool upper = i == 0 || (g_NumInstalledDevices == 2 && g_InstalledDevices[0].id == device.id);
                // A boundary is reported only if the second device differs from the first: an 8 MB
                // first part gives 2048 with 4096-byte pages, while equal parts give 0.
                boundaryOut = upper ? 0 : g_InstalledDevices[0].size / SPI_PAGE_SIZE;
                Read32(upper ? SPI_REG_UVSCC : SPI_REG_LVSCC, &device.vscc);
            }
        } else if (i == 0) {
            // A failure on the first device voids the whole scan; one on the second keeps its
            // descriptor data and the count.
            g_NumInstalledDevices = 0;
            g_TotalFlashMemorySize = 0;
            PrintErrorLine(status);
            break;
        }
        if (device.size != 0) {
            // The next ID read must use an address inside the second device to reach it.
            address += device.size;
            if (i == 0) firstSizeOut = device.size;
        }
    }
    g_HwSequencingAvail = 1;
    return g_NumInstalledDevices;
}

// The verbose counterpart of the scan: prints the region limits, identifies devices through the
// supported-device table and falls back to the descriptor. Register failures are returned at once.
uint32_t SpiControllerInit(uint32_t base, uint32_t descriptorOffset) {
    const bool workstation = RetrieveVqtType() == VQT_TYPE_WORKSTATION;
    const char* const* names = workstation ? WkstnRegionNames : ClientRegionNames;
    g_RegisterBase = base;
    uint32_t value = 0;
    if (const uint32_t status = Read32(SPI_REG_HSFSTS, &value); status != 0) return status;
    g_DescriptorValid = (value & SPI_STS_FDV) != 0 ? 1 : 0;
    TextOutput(MSG_INFO, "Reading HSFSTS register... Flash Descriptor: %s \n",
               g_DescriptorValid != 0 ? "Valid" : "Invalid");
    TextOutput(MSG_VERBOSE, "\nRegion Limits as programmed into the SPI Registers \n");

    const uint32_t regions = workstation ? SPI_MAX_REGIONS : 10;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < regions; ++i) {
        uint32_t reg = 0;
        if (const uint32_t status = Read32(SPI_REG_FREG0 + 4 * i, &reg); status != 0) return status;
        // The limit is the last byte of the region, so 4095 is added to the start of its last
        // page: field 0x7FF gives 0x7FFFFF with 4096-byte pages.
        const uint32_t limit = Field(reg, 30, 16) * SPI_PAGE_SIZE + 4095;
        TextOutput(MSG_VERBOSE, "    FREG%d -  %-10s Region:", static_cast<int>(i), names[i]);
        TextOutput(MSG_VERBOSE, "Base Address: 0x%06X", Field(reg, 14, 0) * SPI_PAGE_SIZE);
        TextOutput(MSG_VERBOSE, "   Limit :  0x%06X \n", limit);
        highest = std::max(highest, limit);
    }
    g_AvailableSpiMemory = highest + 1;
    TextOutput(MSG_VERBOSE, "Address Limit 0x%06X    Maximum Memory %dkB \n\n", g_AvailableSpiMemory,
               static_cast<int>(g_AvailableSpiMemory / 1024));

    int saf = 0;
    // A failed mode detection is not returned; the device list then stays as it was.
    if (GetSpiAccessMode(&saf) == 0) {
        if (saf != 0) {
            g_InstalledDevices[0] = gSpiDefaultSafDevice;
            g_NumInstalledDevices = 1;
            TextOutput(MSG_INFO, "\n%s\n\n", GetCommonString(kSafModeRow));
        } else {
            TextOutput(MSG_INFO, "\n%s\n", GetCommonString(kFlashDevicesFoundRow));
            g_NumInstalledDevices = 0;
            g_TotalFlashMemorySize = 0;
            g_InstalledDevices[0] = {};
            g_InstalledDevices[1] = {};
            uint32_t address = 0;
            for (uint32_t i = 0; i < 2; ++i) {
                _SPI_FLASH_DEVICE found{};
                // The first address without a known device ends the search, which leaves
                // g_NumInstalledDevices at 0 or 1.
                if (GetInstalledDevice(address, 0, &found) != 0) break;
                g_InstalledDevices[i] = found;
                ++g_NumInstalledDevices;
                g_TotalFlashMemorySize += found.size;
                PrintDevice(found);
                address = found.size;
            }
        }
    }

    if (g_NumInstalledDevices == 2) {
        const _SPI_FLASH_DEVICE& a = g_InstalledDevices[0];
        const _SPI_FLASH_DEVICE& b = g_InstalledDevices[1];
        // Packs opcode and granularity into one number for comparison: 0x20 with 64 gives 0x4020.
        const auto commands = [](const _SPI_FLASH_DEVICE& d) { return d.eraseOpcode | d.writeGranularity << 8; };
        // Two parts that differ in erase size, erase opcode or write granularity are refused as a
        // pair.
        if (a.eraseBlockSize != b.eraseBlockSize || commands(a) != commands(b)) return SPI_STATUS_INCOMPATIBLE;
    }
    if (g_DescriptorValid == 0) return 0;
    TextOutput(MSG_VERBOSE, "Using hardware sequencing.\n");
    g_HwSequencingAvail = 1;
    g_UseHwSequencing = 1;
    // The descriptor is consulted only if the table identified nothing; devices found there keep
    // their richer records.
    if (g_NumInstalledDevices == 0 && GetFlashSpecsFromDescriptor(descriptorOffset) == 0) {
        return SPI_STATUS_NO_DEVICE_IDENTIFIED;
    }
    return 0;
}

namespace spi_flash_utils_testing {

// Restores the module's mutable state to its starting values, including the detection caches and
// walk positions, which would otherwise leak from one test into the next. A new global or cache
// has to be added here too.
void ResetState() {
    g_RegisterBase = 0;
    g_DescriptorValid = 0;
    g_UseHwSequencing = 0;
    g_HwSequencingAvail = 0;
    g_TotalFlashMemorySize = 0;
    g_InstalledDevices[0] = {};
    g_InstalledDevices[1] = {};
    g_NumInstalledDevices = 0;
    g_WriteIdx = g_ReadIdx = g_EraseIdx = g_ReadIdIdx = g_WriteEnableIdx = g_WriteStatusIdx = g_EnableWSRIdx = 0;
    std::fill(std::begin(g_ZelmFlashDescVsccTable), std::end(g_ZelmFlashDescVsccTable), _SPI_FLASH_DEVICE{});
    g_TotalZelmVsccEntries = 0;
    g_AvailableSpiMemory = 0;
    gSpiInit = 0;
    g_AccessModeDetected = 0;
    g_SafMode = 0;
    g_BiosLockDown = {};
    g_GbeLockDown = {};
    g_LastRegionLocation = 0;
    g_LastRegionWord = 0;
    g_LastRegionDword = 0;
    g_ProtectedRangePosition = 1;
    g_InstalledVsccWalk = 0;
}

}  // namespace spi_flash_utils_testing
