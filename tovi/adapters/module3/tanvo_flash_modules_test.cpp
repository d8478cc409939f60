// The VZ402 and VZ403 flash modules on controllers module 3 opened, over a device double in the library's slots
// (shadow-RAM words, flash bytes, the update register, the PHY): the module table, offsets and sizes, modules cut
// from combined images, module reads, the two families' module writes, partial updates, the module-wise and the
// shared image writes, and the firmware version.
#include "tovi/adapters/module3/tanvo_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/tovicodes.h"

namespace {

using tanvo_fixture::XgbeAdapter;
using tanvo_fixture::XgbeSetup;

// Serves twice: Open puts this bit in the controller's debug mask so that the flash messages get
// logged, and Lines() picks the same class back out. Without it in the mask, HasLine would find
// none of the expected messages.
constexpr UINT32 kFlashLines = TOVI_DEBUG_FLASH;
// The status values are spelled out as numbers, so a changed value in the library's headers shows
// up as a failing test. The code for an unreadable shadow-RAM word, 0xC86A2029, has no name here;
// ReadWord returns it and SharedImageWrites expects it to come through unchanged.
constexpr TOVI_STATUS kInvalid = 1;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kNoFlash = 0xC86A200D;
constexpr TOVI_STATUS kBadImage = 0xC86A2010;
constexpr TOVI_STATUS kReadFailed = 0xC86A2011;
constexpr TOVI_STATUS kEmpty = 0xC86A2036;
constexpr TOVI_STATUS kCorrupted = 0xC86A2038;
constexpr TOVI_STATUS kBadFirmware = 0xC86A2039;
constexpr TOVI_STATUS kPreviousFailed = 0xC86A203A;
constexpr TOVI_STATUS kTimeout = 0xC86A203B;
constexpr TOVI_STATUS kTooSmall = 0xC86A203F;

// The table and the log texts use these modules by number: 0 is the shadow RAM, 7 the option ROM,
// 9 the EMP image, 10 the PHY firmware and 13 the free area. Some messages print the number in
// decimal ("module 10"), others in hex ("pointer a").
constexpr TOVI_FLASH_MODULES kShadowRam = TOVI_FLASH_MODULE_SHADOW_RAM;
constexpr TOVI_FLASH_MODULES kOptionRom = TOVI_FLASH_MODULE_OPTION_ROM;
constexpr TOVI_FLASH_MODULES kEmp = TOVI_FLASH_MODULE_EMP_IMAGE;
constexpr TOVI_FLASH_MODULES kPhy = TOVI_FLASH_MODULE_PHY_FIRMWARE;
constexpr TOVI_FLASH_MODULES kFreeArea = TOVI_FLASH_MODULE_FREE_AREA_1;

// Writing this register with bit 31 set starts an update for the module whose id is in the low
// bits. The double then answers with bit 29 once done and adds bit 30 when the image was rejected.
constexpr UINT32 kUpdate = 0x15F54;
constexpr UINT32 kUpdateDone = 1u << 29;

using Bytes = std::vector<UINT8>;
using WordWrite = std::pair<UINT32, UINT16>;

// ---- the device double ----

enum class Auth { kPass, kBad, kNever };

// The defaulted comparison lets a test compare the whole list of region writes in one EXPECT_EQ,
// so offsets, contents, number and order of the writes are checked together.
struct RegionWrite {
    UINT32 offset;
    Bytes bytes;
    bool operator==(const RegionWrite&) const = default;
};

// Holds both the state the slots act on and a record of what was done to it. The state stays live:
// a word or flash byte written through a slot is what the next read returns, so a sequence such as
// the pointer swap of several module writes plays out as on a device.
struct Device {
    // 0xFFFF is the value of an erased word and counts as a corrupted pointer, so a module whose
    // pointer word a test leaves unset cannot be located by accident. There are 0x8000 words, and
    // an index past them fails to read.
    std::vector<UINT16> words = std::vector<UINT16>(0x8000, 0xFFFF);
    std::set<UINT32> failingWordReads;
    std::vector<WordWrite> wordWrites;
    Bytes flash;
    // A single byte address. A read of whatever width fails if it covers this byte, so the same
    // field can break a dword read or a byte read of the tail.
    std::optional<UINT32> failingFlashRead;
    unsigned reads32 = 0;
    unsigned reads8 = 0;
    std::vector<RegionWrite> regionWrites;
    unsigned acquires = 0;
    unsigned releases = 0;
    unsigned checksumUpdates = 0;
    TOVI_FLASH_MODE mode = TOVI_FLASH_MODE_PROTECTED;
    // The update register: `update` until a start, then the firmware's answer.
    UINT32 update = kUpdateDone;
    Auth auth = Auth::kPass;
    // The values written with bit 31 set, in order. Once this holds an entry, ReadRegister stops
    // returning `update` and answers according to `auth`; a refused write is recognised by its
    // being empty.
    std::vector<UINT32> starts;
    // Counts reads of the update register after a start. Reads before it, such as the check on the
    // previous update, are left out, so the number is that of the wait loop alone.
    unsigned polls = 0;
    std::map<UINT32, UINT32> registers;
    std::vector<std::pair<UINT32, UINT32>> registerWrites;
    std::map<UINT32, UINT16> phy;
    std::vector<std::pair<UINT32, UINT16>> phyWrites;
    // Optional, so that a shared write that never happened can be told from one that delivered no
    // words.
    std::optional<std::vector<UINT16>> sharedEeprom;
};
// The library's slots are plain function pointers without a context argument, so the double is
// reached through this global. It points at the running fixture's device_ from SetUp to TearDown.
Device* g_device = nullptr;

// A failing or out-of-range index leaves *value untouched, so code that ignores the status would
// go on with whatever it had there before.
TOVI_STATUS ReadWord(TOVI_ADAPTER_HANDLE, UINT32 index, UINT16* value) {
    if (index >= g_device->words.size() || g_device->failingWordReads.count(index) != 0) return 0xC86A2029;
    *value = g_device->words[index];
    return 0;
}
// Logs the write and also applies it, because later lookups have to see swapped pointers: in the
// module-wise image test the PHY firmware lands where the EMP image was only because word 62 has
// changed by then.
TOVI_STATUS WriteWord(TOVI_ADAPTER_HANDLE, UINT32 index, UINT16 value) {
    g_device->wordWrites.emplace_back(index, value);
    g_device->words.at(index) = value;
    return 0;
}
TOVI_STATUS FlashSize(TOVI_ADAPTER_HANDLE, UINT32* size) {
    *size = static_cast<UINT32>(g_device->flash.size());
    return 0;
}
// A read that ends exactly at the flash's end is allowed; one byte further fails. With the failing
// byte at 0x90006, a dword at 0x90000 covers 0x90000 to 0x90003 and succeeds, and the byte read at
// 0x90006 is the one that fails.
bool FlashReadFails(UINT32 at, UINT32 bytes) {
    return at + bytes > g_device->flash.size() || (g_device->failingFlashRead && *g_device->failingFlashRead >= at &&
                                                   *g_device->failingFlashRead < at + bytes);
}
// Assembles the dword with the lowest address in the lowest byte. The top byte is cast before its
// shift, as a value of 0x80 or more shifted by 24 would not fit a signed int. The counter goes up
// before the failure check, so failed attempts count too.
TOVI_STATUS Read32(TOVI_ADAPTER_HANDLE, UINT32 at, UINT32* value) {
    ++g_device->reads32;
    if (FlashReadFails(at, 4)) return kReadFailed;
    const Bytes& f = g_device->flash;
    *value = f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<UINT32>(f[at + 3]) << 24;
    return 0;
}
TOVI_STATUS Read16(TOVI_ADAPTER_HANDLE, UINT32 at, UINT16* value) {
    if (FlashReadFails(at, 2)) return kReadFailed;
    *value = static_cast<UINT16>(g_device->flash[at] | g_device->flash[at + 1] << 8);
    return 0;
}
TOVI_STATUS Read8(TOVI_ADAPTER_HANDLE, UINT32 at, UINT8* value) {
    ++g_device->reads8;
    if (FlashReadFails(at, 1)) return kReadFailed;
    *value = g_device->flash[at];
    return 0;
}
// Records the write as one piece and copies it into the flash, overwriting what was there without
// modelling an erase. The copy does no range check, so offset plus size must stay within the flash
// a test has opened.
TOVI_STATUS WriteRegion(TOVI_ADAPTER_HANDLE, UINT8* bytes, UINT32 size, UINT32 offset, TOVI_WRITE_FLASH_CALLBACK) {
    g_device->regionWrites.push_back({offset, Bytes(bytes, bytes + size)});
    std::copy(bytes, bytes + size, g_device->flash.begin() + offset);
    return 0;
}
// Open does not install this pair; a test that wants to count ownership puts them in the slots
// itself. The counters then show whether a failing path gave back what it took.
TOVI_STATUS Acquire(TOVI_ADAPTER_HANDLE, BOOLEAN) {
    ++g_device->acquires;
    return 0;
}
TOVI_STATUS Release(TOVI_ADAPTER_HANDLE) {
    ++g_device->releases;
    return 0;
}
// Counts the call and leaves the words alone, so the checksum word never shows up among the word
// writes a test compares.
TOVI_STATUS UpdateChecksum(TOVI_ADAPTER_HANDLE) {
    ++g_device->checksumUpdates;
    return 0;
}
TOVI_STATUS EvaluateCrcs(TOVI_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN) {
    return 0;
}
// Registers other than the update register read back what was last written or seeded, and 0 if
// neither happened. The update register has its own answer, and although WriteRegister stores its
// value too, that stored copy is not what is read here.
TOVI_STATUS ReadRegister(TOVI_ADAPTER_HANDLE, TOVI_REGISTER reg, UINT32* value) {
    if (reg != kUpdate) {
        *value = g_device->registers[reg];
        return 0;
    }
    if (g_device->starts.empty()) {
        *value = g_device->update;
        return 0;
    }
    ++g_device->polls;
    // Drops bits 29 to 31 of the start value so that each outcome sets just its own. A start of
    // 0xA00000FE leaves 0x000000FE, which is read as 0x200000FE after a pass, 0x600000FE for a bad
    // image, and 0x000000FE on each poll when the firmware never finishes.
    const UINT32 started = g_device->starts.back() & ~(kUpdateDone | (1u << 30) | (1u << 31));
    switch (g_device->auth) {
        case Auth::kPass:
            *value = started | kUpdateDone;
            break;
        case Auth::kBad:
            *value = started | kUpdateDone | (1u << 30);
            break;
        case Auth::kNever:
            *value = started;
            break;
    }
    return 0;
}
// A start also overwrites words 0 to 2. The code under test must therefore have read them before
// the start, since after it only 0x5A5A is left to read, and the VZ403 write test expects the old
// values back.
TOVI_STATUS WriteRegister(TOVI_ADAPTER_HANDLE, TOVI_REGISTER reg, UINT32 value) {
    g_device->registerWrites.emplace_back(reg, value);
    if (reg == kUpdate && (value & (1u << 31)) != 0) {
        g_device->starts.push_back(value);
        // The new image brings addresses of its own.
        std::fill_n(g_device->words.begin(), 3, UINT16{0x5A5A});
    }
    g_device->registers[reg] = value;
    return 0;
}
TOVI_STATUS ReadPhy(TOVI_ADAPTER_HANDLE, TOVI_REGISTER reg, UINT16* value) {
    *value = g_device->phy[reg];
    return 0;
}
// Stores as well as logs, so a read-modify-write sees the current value and the log shows what it
// made of it, as with 0x1230 becoming 0x1231 in register 0xC442.
TOVI_STATUS WritePhy(TOVI_ADAPTER_HANDLE, TOVI_REGISTER reg, UINT16 value) {
    g_device->phyWrites.emplace_back(reg, value);
    g_device->phy[reg] = value;
    return 0;
}
// Refuses a call with either flag set, so a shared image write that asked for the MAC address or
// the pointers to be treated specially comes back with kInvalid and fails its test. The words are
// copied, so they can be checked after the caller's buffer is gone.
TOVI_STATUS WriteSharedEeprom(TOVI_ADAPTER_HANDLE, UINT16* words, UINT32 count, BOOLEAN mac, BOOLEAN pointers,
                              UINT16*) {
    if (mac != FALSE || pointers != FALSE) return kInvalid;
    g_device->sharedEeprom.emplace(words, words + count);
    return 0;
}
TOVI_FLASH_MODE Mode(TOVI_ADAPTER_HANDLE) {
    return g_device->mode;
}

// The progress callback gets nothing but the percentage, so the values are collected in a global.
// SetUp clears it, and a test with several rows has to clear it again for each.
std::vector<UINT32> g_progress;
void Progress(UINT32 percent) {
    g_progress.push_back(percent);
}

// A recognisable pattern, different for each seed.
Bytes Pattern(UINT32 size, UINT8 seed) {
    Bytes bytes(size);
    // Since 7 * 256 is a multiple of 256, seed + i * 7 alone would repeat every 256 bytes, and a
    // copy off by that much would go unnoticed. The i >> 8 term shifts each block by one: with
    // seed 3, byte 0 is 3 and byte 0x100 is 4.
    for (UINT32 i = 0; i < size; ++i) bytes[i] = static_cast<UINT8>(seed + i * 7 + (i >> 8));
    return bytes;
}
// Takes a word index, not a byte offset, and stores the low byte first: word 15 goes to bytes 30
// and 31. An index past the image throws through at().
void PutWord(Bytes& image, UINT32 word, UINT16 value) {
    image.at(2 * word) = static_cast<UINT8>(value);
    image.at(2 * word + 1) = static_cast<UINT8>(value >> 8);
}

// Each test opens its controller with Open, OpenVz402 or OpenVz403 rather than in SetUp, as the
// device type and flash size vary. Table tests open one controller per row and reset xgbe_ at the
// row's end, so no state of the double passes from row to row.
class TanvoFlashModulesTest : public testing::Test {
protected:
    void SetUp() override {
        g_device = &device_;
        g_progress.clear();
    }
    void TearDown() override {
        // The controller has to close before g_device is cleared, because its slots still point at
        // the double and would follow a null pointer if closing used them.
        xgbe_.reset();
        g_device = nullptr;
    }

    // Opened through module 3, the library's EEPROM, flash, register and PHY slots on the double; a VZ403 gets
    // the module slots its protected mode installs.
    void Open(UINT16 device, UINT32 flashBytes) {
        xgbe_ = std::make_unique<XgbeAdapter>(XgbeSetup{.device = device,
                                                        .modelOptions = R"({"register_window": "0x40000"})",
                                                        .barBytes = 0x40000,
                                                        .debugMask = TOVI_DEBUG_FUNCTION_ENTRY | kFlashLines,
                                                        .throughModule3 = true});
        // In a helper, an ASSERT leaves only the helper. A test whose controller did not open is
        // marked as failed but carries on after Open returns.
        ASSERT_EQ(xgbe_->OpenStatus(), TOVI_SUCCESS);
        // Assigned in place, so g_device stays valid while words, logs and counters all return to
        // their defaults. This comes after the opening and before the slots are installed, so the
        // logs start empty.
        device_ = Device{};
        device_.flash.assign(flashBytes, 0xFF);
        // The usable size is kept equal to the size FlashSize reports, so limits derived from
        // either agree.
        Adapter().FlashInfo.UsableFlashSize = flashBytes;
        TOVI_NDI_FUNCTION_TABLE& t = Adapter().NdiFunctions;
        t.ToviFuncReadEeprom16 = ReadWord;
        t.ToviFuncWriteEeprom16 = WriteWord;
        t.ToviFuncGetFlashSize = FlashSize;
        t.ToviFuncReadFlash32 = Read32;
        t.ToviFuncReadFlash16 = Read16;
        t.ToviFuncReadFlash8 = Read8;
        t.ToviFuncWriteFlashRegion = WriteRegion;
        t.ToviFuncUpdateEepromChecksum = UpdateChecksum;
        t.ToviFuncEvaluateManageabilityCrcs = EvaluateCrcs;
        // With these two slots empty, what happens to the address in words 0 to 2 is visible in
        // the double: the VZ403 write test expects its restoration as three ordinary entries in
        // wordWrites.
        t.ToviFuncReadMacAddressFromEeprom = nullptr;
        t.ToviFuncWriteMacAddressToEeprom = nullptr;
        t.ToviFuncReadMacRegister32 = ReadRegister;
        t.ToviFuncWriteMacRegister32 = WriteRegister;
        t.ToviFuncReadPhyRegister16 = ReadPhy;
        t.ToviFuncWritePhyRegister16 = WritePhy;
        t.ToviFuncWriteSharedEepromImage = WriteSharedEeprom;
        // A VZ402 keeps the module functions that opening through module 3 gave it, and just the
        // common slots above are replaced. The VZ403 gets its set by hand, along with the mode
        // slot that the firmware version test switches.
        if (device == TANVO_DEV_ID_VZ403_0) {
            t.ToviFuncGetFlashProgrammingMode = Mode;
            t.ToviFuncIsFlashModuleSupported = _ToviVZ403IsFlashModuleSupported;
            t.ToviFuncGetFlashModuleSize = _ToviVZ403GetFlashModuleSize;
            t.ToviFuncReadFlashModule = _ToviVZ403ReadFlashModule;
            t.ToviFuncWriteFlashImage = _ToviVZ403WriteProtectedFlashImage;
            t.ToviFuncWriteSharedFlashImage = _ToviVZ403WriteSharedFlashImage;
        }
        xgbe_->Forget();
    }
    // A VZ402 on 2 MB: option ROM at 0x2000, EMP image at 0x90000, PHY firmware at 0xD0000, free area at 0x110000.
    void OpenVz402() {
        Open(TANVO_DEV_ID_VZ402_0, 0x200000);
        // In a pointer word, bit 15 says that the remaining bits count 4 KB units: 0x80D0 is 0xD0
        // * 0x1000 = 0xD0000. With bit 15 clear the word is the byte offset itself.
        SetWords({{5, 0x8002}, {15, 0x8090}, {4, 0x80D0}, {62, 0x8110}});
    }
    // A VZ403 on 2 MB: option ROM at 0x2000, EMP image at 0x90000, PHY firmware at 0x110000, free area at
    // 0x190000 of 0x40 blocks.
    void OpenVz403() {
        Open(TANVO_DEV_ID_VZ403_0, 0x200000);
        // The EMP and free-area pointers are in words 58 and 64 here, against 15 and 62 on the
        // VZ402. Word 65 gives the free area's size in 4 KB blocks, 0x40 * 0x1000 = 0x40000. Words
        // 0 to 2 hold recognisable values so that their restoration after an update can be
        // checked.
        SetWords({{5, 0x8002},
                  {58, 0x8090},
                  {4, 0x8110},
                  {64, 0x8190},
                  {65, 0x0040},
                  {0, 0x1100},
                  {1, 0x3322},
                  {2, 0x5544}});
    }
    // Sets the words directly, bypassing WriteWord, so the preparation does not appear in
    // wordWrites and NothingWritten still holds afterwards.
    void SetWords(const std::vector<WordWrite>& words) {
        for (const auto& [word, value] : words) device_.words[word] = value;
    }
    TOVI_ADAPTER_HANDLE H() const { return xgbe_->Handle(); }
    TOVI_ADAPTER_STRUCTURE& Adapter() const { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(xgbe_->Handle()); }
    std::vector<std::string> Lines() { return xgbe_->Lines(kFlashLines); }
    // Looks for a complete line, not a part of one. Expected texts may be given with or without
    // the closing newline; one is added where it is missing, since a text without it would match
    // nothing.
    bool HasLine(const std::string& text) {
        const std::vector<std::string> lines = Lines();
        // The log ends every line.
        const std::string ended = text.ends_with('\n') ? text : text + "\n";
        return std::find(lines.begin(), lines.end(), ended) != lines.end();
    }
    // Covers flash regions, shadow-RAM words, update starts and checksum updates. Other register
    // writes, PHY writes and the shared EEPROM write are not included, so a test that cares about
    // those checks them separately.
    bool NothingWritten() const {
        return device_.regionWrites.empty() && device_.wordWrites.empty() && device_.starts.empty() &&
               device_.checksumUpdates == 0;
    }

    // Declared before xgbe_, so it is destroyed after the controller whose slots work on it.
    Device device_;
    std::unique_ptr<XgbeAdapter> xgbe_;
};

// ---- the module table, offsets and sizes ----

TEST_F(TanvoFlashModulesTest, ModuleTableRowsBySupportPointerSizeAndUpdateId) {
    // The pointer columns are indexes of shadow-RAM words, not offsets. The two families differ
    // for the EMP image (15 and 58) and the free area (62 and 64). The shadow RAM reports pointer
    // 0, since it lies at the start of the flash.
    struct Row {
        UINT32 module;
        bool supported;
        UINT16 pointer402, pointer403;
        UINT32 size402, size403;
        UINT16 updateId;
    };
    // The VZ402's option ROM at 0x2000 of 2 MB keeps its full size; the VZ403's modules on 2 MB are 0x7D000.
    const Row rows[] = {
        {0, true, 0, 0, 0x1000, 0x4000, 0xFF},
        {7, true, 5, 5, 0x80000, 0x7D000, 0xFE},
        {9, true, 15, 58, 0x40000, 0x7D000, 1},
        {10, true, 4, 4, 0x40000, 0x7D000, 5},
        {13, true, 62, 64, 0x40000, 0x40000, 0},
        {1, false, 0, 0, 0, 0, 0},
        {5, false, 0, 0, 0, 0, 0},
        {8, false, 0, 0, 0, 0, 0},
        {11, false, 0, 0, 0, 0, 0},
        {12, false, 0, 0, 0, 0, 0},
        {14, false, 0, 0, 0, 0, 0},
        {20, false, 0, 0, 0, 0, 0},
    };
    for (const UINT16 device : {TANVO_DEV_ID_VZ402_0, TANVO_DEV_ID_VZ403_0}) {
        const bool vz402 = device == TANVO_DEV_ID_VZ402_0;
        vz402 ? OpenVz402() : OpenVz403();
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "device " << device << " module " << row.module);
            const auto module = static_cast<TOVI_FLASH_MODULES>(row.module);
            const BOOLEAN supported =
                vz402 ? _ToviVZ402IsFlashModuleSupported(H(), module) : _ToviVZ403IsFlashModuleSupported(H(), module);
            EXPECT_EQ(supported, row.supported ? TRUE : FALSE);
            // Both results start from a value no row expects, so the pointer 0 of the shadow RAM
            // has to be written by the call and cannot be left over from the initialisation.
            UINT16 pointer = 0xABCD;
            UINT32 size = 0xABCD;
            const TOVI_STATUS pointerStatus = vz402 ? _ToviVZ402GetFlashModulePointer(H(), module, &pointer)
                                                    : _ToviVZ403GetFlashModulePointer(H(), module, &pointer);
            const TOVI_STATUS sizeStatus = vz402 ? _ToviVZ402GetFlashModuleSize(H(), module, &size)
                                                 : _ToviVZ403GetFlashModuleSize(H(), module, &size);
            if (!row.supported) {
                EXPECT_EQ(pointerStatus, kInvalid);
                EXPECT_EQ(sizeStatus, kInvalid);
                continue;
            }
            EXPECT_EQ(pointerStatus, TOVI_SUCCESS);
            EXPECT_EQ(pointer, vz402 ? row.pointer402 : row.pointer403);
            EXPECT_EQ(sizeStatus, TOVI_SUCCESS);
            EXPECT_EQ(size, vz402 ? row.size402 : row.size403);
            // Update ids exist for the VZ403 alone; they are what the write test finds in the low
            // bits of the start value.
            if (!vz402) {
                EXPECT_EQ(_ToviVZ403GetModuleId(module), row.updateId);
            }
        }
        xgbe_.reset();
    }
}

TEST_F(TanvoFlashModulesTest, PointerWordsGiveOffsetsOrCorruption) {
    // The families disagree about a pointer of 0: the VZ402 reports it as corrupted, the VZ403
    // accepts it as offset 0. 0xFFFF is corrupted on both. The two valid forms are 0x8010, which
    // is 0x10 units of 4 KB or 0x10000, and 0x0400, taken as bytes.
    struct Row {
        UINT16 device;
        UINT16 pointer;
        TOVI_STATUS status;
        UINT32 offset;
    };
    const Row rows[] = {
        {TANVO_DEV_ID_VZ402_0, 0x8010, TOVI_SUCCESS, 0x10000}, {TANVO_DEV_ID_VZ402_0, 0x0400, TOVI_SUCCESS, 0x400},
        {TANVO_DEV_ID_VZ402_0, 0xFFFF, kCorrupted, 0},         {TANVO_DEV_ID_VZ402_0, 0x0000, kCorrupted, 0},
        {TANVO_DEV_ID_VZ403_0, 0x8010, TOVI_SUCCESS, 0x10000}, {TANVO_DEV_ID_VZ403_0, 0xFFFF, kCorrupted, 0},
        {TANVO_DEV_ID_VZ403_0, 0x0000, TOVI_SUCCESS, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "device " << row.device << " pointer " << row.pointer);
        Open(row.device, 0x200000);
        const bool vz402 = row.device == TANVO_DEV_ID_VZ402_0;
        device_.words[vz402 ? 15 : 58] = row.pointer;
        UINT32 offset = 0;
        EXPECT_EQ(vz402 ? _ToviVZ402GetFlashModuleOffset(H(), kEmp, &offset)
                        : _ToviVZ403GetFlashModuleOffset(H(), kEmp, &offset),
                  row.status);
        if (row.status == TOVI_SUCCESS) {
            EXPECT_EQ(offset, row.offset);
        }
        // Compared with the status in both directions, so the message must appear for a corrupted
        // pointer and must stay away for a good one.
        EXPECT_EQ(HasLine("Shadow RAM pointer corrupted!\n"), row.status == kCorrupted);
        // The shadow RAM has a fixed offset of 0 and needs no pointer word, so this succeeds even
        // in the rows whose pointer is corrupted.
        UINT32 shadow = 0xABCD;
        EXPECT_EQ(_ToviVZ402GetFlashModuleOffset(H(), kShadowRam, &shadow), TOVI_SUCCESS);
        EXPECT_EQ(shadow, 0u);
        xgbe_.reset();
    }
}

TEST_F(TanvoFlashModulesTest, SizesThatDependOnTheDevice) {
    // The row's value goes into the given shadow-RAM word before the size is asked for. For the
    // option ROM that word is its pointer: 0x80C0 is 0xC0000, which leaves 0x40000 of a 1 MB
    // flash, so the size is cut to that. 0x8100 is exactly the flash's end, leaves nothing and
    // counts as corrupted. For the VZ403's free area the word is the number of 4 KB blocks, where
    // 0 and 0xFFFF are refused.
    struct Row {
        const char* name;
        UINT16 device;
        UINT32 flash;
        TOVI_FLASH_MODULES module;
        UINT16 word;
        UINT16 value;
        TOVI_STATUS status;
        UINT32 size;
        const char* line;
    };
    const Row rows[] = {
        {"VZ402 option ROM cut at the flash's end", TANVO_DEV_ID_VZ402_0, 0x100000, kOptionRom, 5, 0x80C0, TOVI_SUCCESS,
         0x40000, "Warning! OROM size decreased to 0x40000"},
        {"VZ402 option ROM at the flash's end", TANVO_DEV_ID_VZ402_0, 0x100000, kOptionRom, 5, 0x8100, kCorrupted, 0,
         nullptr},
        {"VZ402 option ROM past the flash", TANVO_DEV_ID_VZ402_0, 0x100000, kOptionRom, 5, 0x8200, kCorrupted, 0,
         nullptr},
        {"VZ403 option ROM on 4 MB", TANVO_DEV_ID_VZ403_0, 0x400000, kOptionRom, 5, 0x8002, TOVI_SUCCESS, 0x80000,
         nullptr},
        {"VZ403 EMP image on 2 MB", TANVO_DEV_ID_VZ403_0, 0x200000, kEmp, 58, 0x8002, TOVI_SUCCESS, 0x7D000, nullptr},
        {"VZ403 free area of 0x40 blocks", TANVO_DEV_ID_VZ403_0, 0x200000, kFreeArea, 65, 0x40, TOVI_SUCCESS, 0x40000,
         nullptr},
        {"VZ403 free area of no blocks", TANVO_DEV_ID_VZ403_0, 0x200000, kFreeArea, 65, 0, kCorrupted, 0,
         "Shadow RAM FPA size corrupted!\n"},
        {"VZ403 free area size erased", TANVO_DEV_ID_VZ403_0, 0x200000, kFreeArea, 65, 0xFFFF, kCorrupted, 0,
         "Shadow RAM FPA size corrupted!\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open(row.device, row.flash);
        device_.words[row.word] = row.value;
        UINT32 size = 0;
        // Goes through the public function and thus through the slot, so these rows also check
        // that each family's size function is the one reached.
        EXPECT_EQ(ToviGetFlashModuleSize(H(), row.module, &size), row.status);
        if (row.status == TOVI_SUCCESS) {
            EXPECT_EQ(size, row.size);
        }
        if (row.line != nullptr) {
            EXPECT_TRUE(HasLine(row.line));
        }
        xgbe_.reset();
    }
}

// ---- modules cut from a combined image ----

TEST_F(TanvoFlashModulesTest, ModulesCutFromCombinedImages) {
    // The size is compared on failures too: an image too small for the shadow RAM still reports
    // the module's size, while an empty pointer or a module past the buffer reports 0. The pointer
    // is not null on every failure either, as an option ROM marked absent returns kEmpty with its
    // position filled in.
    struct Row {
        const char* name;
        UINT16 device;
        TOVI_FLASH_MODULES module;
        UINT32 imageBytes;
        std::vector<std::pair<UINT32, UINT8>> imageBytesSet;
        TOVI_STATUS status;
        std::optional<UINT32> offset;  // where the module pointer lands, when handed out
        UINT32 size;
        const char* line;
    };
    // The rows accept a shadow-RAM bank whose first byte has 01 as its top two bits: 0x40 and 0x7F
    // pass, 0x00, 0x80, 0xC0 and the 0xFF filling do not. The EMP pointer 0x8010 gives 0x10000,
    // and with 0x40000 bytes the module ends at 0x50000, so that image size just fits and 0x4FFFF
    // is one byte short. In the 31-byte image, the pointer's high byte at 31 is already outside.
    const Row rows[] = {
        {"VZ402 shadow RAM, image too small",
         TANVO_DEV_ID_VZ402_0,
         kShadowRam,
         0x1FFF,
         {{0, 0x40}},
         kBadImage,
         std::nullopt,
         0x1000,
         "Given image is too small!\n"},
        {"VZ402 shadow RAM, bank 1",
         TANVO_DEV_ID_VZ402_0,
         kShadowRam,
         0x2000,
         {{0, 0x00}, {0x1000, 0x40}},
         TOVI_SUCCESS,
         0x1000,
         0x1000,
         nullptr},
        {"VZ402 shadow RAM, bank 0 preferred",
         TANVO_DEV_ID_VZ402_0,
         kShadowRam,
         0x2000,
         {{0, 0x7F}, {0x1000, 0x40}},
         TOVI_SUCCESS,
         0,
         0x1000,
         nullptr},
        {"VZ402 shadow RAM, no valid bank",
         TANVO_DEV_ID_VZ402_0,
         kShadowRam,
         0x2000,
         {{0, 0x80}, {0x1000, 0xC0}},
         kBadImage,
         std::nullopt,
         0x1000,
         "No valid Shadow RAM bank found in image!\n"},
        {"VZ403 shadow RAM, image too small",
         TANVO_DEV_ID_VZ403_0,
         kShadowRam,
         0x7FFF,
         {{0, 0x40}},
         kBadImage,
         std::nullopt,
         0x4000,
         "Given image is too small!\n"},
        {"VZ403 shadow RAM, bank 1",
         TANVO_DEV_ID_VZ403_0,
         kShadowRam,
         0x8000,
         {{0x4000, 0x40}},
         TOVI_SUCCESS,
         0x4000,
         0x4000,
         nullptr},
        {"VZ403 option ROM marked absent",
         TANVO_DEV_ID_VZ403_0,
         kOptionRom,
         0x100000,
         {{0x21, 0x08}},
         kEmpty,
         0x2000,
         0x7D000,
         nullptr},
        {"VZ403 option ROM at the device's offset",
         TANVO_DEV_ID_VZ403_0,
         kOptionRom,
         0x100000,
         {{0x21, 0xF7}},
         TOVI_SUCCESS,
         0x2000,
         0x7D000,
         nullptr},
        {"VZ402 EMP pointer 0x8010",
         TANVO_DEV_ID_VZ402_0,
         kEmp,
         0x50000,
         {{30, 0x10}, {31, 0x80}},
         TOVI_SUCCESS,
         0x10000,
         0x40000,
         nullptr},
        {"VZ402 EMP pointer past the image's end",
         TANVO_DEV_ID_VZ402_0,
         kEmp,
         31,
         {{30, 0x10}},
         kBadImage,
         std::nullopt,
         0x40000,
         nullptr},
        {"VZ402 EMP pointer empty",
         TANVO_DEV_ID_VZ402_0,
         kEmp,
         32,
         {{30, 0xFF}, {31, 0xFF}},
         kEmpty,
         std::nullopt,
         0,
         "Pointer for module 9 is empty\n"},
        {"VZ402 PHY pointer 0",
         TANVO_DEV_ID_VZ402_0,
         kPhy,
         0x100,
         {{8, 0}, {9, 0}},
         kEmpty,
         std::nullopt,
         0,
         "Pointer for module 10 is empty\n"},
        {"VZ402 module past the buffer",
         TANVO_DEV_ID_VZ402_0,
         kEmp,
         0x4FFFF,
         {{30, 0x10}, {31, 0x80}},
         kBadImage,
         std::nullopt,
         0,
         "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n"},
        {"VZ403 PHY pointer in bytes",
         TANVO_DEV_ID_VZ403_0,
         kPhy,
         0x80000,
         {{8, 0x00}, {9, 0x04}},
         TOVI_SUCCESS,
         0x400,
         0x7D000,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool vz402 = row.device == TANVO_DEV_ID_VZ402_0;
        vz402 ? OpenVz402() : OpenVz403();
        // The 0xFF filling leaves the image's pointer words empty unless a row sets them. The
        // VZ403 option ROM is still found at 0x2000, which shows that its offset comes from the
        // device's word 5 and not from the image.
        Bytes image(row.imageBytes, 0xFF);
        for (const auto& [at, value] : row.imageBytesSet) image.at(at) = value;
        // Starts as a non-null dummy that is never dereferenced, so a row expecting null proves
        // that the call cleared the pointer.
        UINT8* module = reinterpret_cast<UINT8*>(1);
        UINT32 size = 0xABCD;
        const TOVI_STATUS status =
            vz402 ? _ToviVZ402GetModuleFromComboImage(H(), row.module, image.data(), row.imageBytes, &module, &size)
                  : _ToviVZ403GetModuleFromComboImage(H(), row.module, image.data(), row.imageBytes, &module, &size);
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(module, row.offset ? image.data() + *row.offset : nullptr);
        EXPECT_EQ(size, row.size);
        if (row.line != nullptr) {
            EXPECT_TRUE(HasLine(row.line));
        }
        if (status != TOVI_SUCCESS) {
            char error[96];
            // The message carries the status in hex, so it is built from the status returned. It
            // is expected for kEmpty as well, not just for damaged images.
            std::snprintf(error, sizeof error, "Error: _ToviVZ40%cGetModuleFromComboImage returned %x\n",
                          vz402 ? '2' : '3', status);
            EXPECT_TRUE(HasLine(error));
        }
        xgbe_.reset();
    }
}

// ---- module reads ----

TEST_F(TanvoFlashModulesTest, ReadsByDwordsThenBytesWithinTheModule) {
    // readBytes is how much really comes from the flash. At offset 0x7CF80 of a 0x7D000-byte
    // module, 0x80 bytes are left, read as 0x20 dwords although the buffer asks for 0x100. Six
    // bytes take one dword and two single bytes.
    struct Row {
        const char* name;
        UINT32 offset;
        UINT32 bufferBytes;
        UINT32 readBytes;
        unsigned dwords;
        unsigned bytes;
    };
    // The VZ403 EMP image: 0x7D000 bytes at 0x90000.
    const Row rows[] = {
        {"cut at the module's end", 0x7CF80, 0x100, 0x80, 0x20, 0},
        {"a tail of two bytes", 0x10, 6, 6, 1, 2},
        {"the whole module", 0, 0x7D000, 0x7D000, 0x7D000 / 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz403();
        const Bytes flash = Pattern(0x200000, 3);
        device_.flash = flash;
        Bytes buffer(row.bufferBytes, 0);
        EXPECT_EQ(ToviReadFlashModule(H(), kEmp, row.offset, buffer.data(), row.bufferBytes), TOVI_SUCCESS);
        EXPECT_EQ(device_.reads32, row.dwords);
        EXPECT_EQ(device_.reads8, row.bytes);
        const auto from = flash.begin() + 0x90000 + row.offset;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + row.readBytes, from));
        // The buffer began as zeros, so the part beyond the module's end must have been filled
        // with 0xFF by the read; a short read still succeeds.
        EXPECT_TRUE(std::all_of(buffer.begin() + row.readBytes, buffer.end(), [](UINT8 b) { return b == 0xFF; }));
        // No ownership slot: nothing taken, nothing given back.
        EXPECT_FALSE(HasLine("Warning! Trying to release flash ownership that was not acquired!\n"));
        xgbe_.reset();
    }
}

TEST_F(TanvoFlashModulesTest, ReadFailuresAndRefusedRanges) {
    // The last column is the expected count of both acquires and releases. A failure in the middle
    // of reading has to give the ownership back, while a refused range or module must be turned
    // down before it is taken. The dword row breaks the fifth dword; the tail row reads 7 bytes,
    // so the dword passes and the third single byte fails.
    struct Row {
        const char* name;
        TOVI_FLASH_MODULES module;
        UINT32 offset;
        UINT32 bufferBytes;
        UINT32 flashBytes;
        std::optional<UINT32> failingByte;
        TOVI_STATUS status;
        unsigned releases;
    };
    const Row rows[] = {
        {"a failing dword", kEmp, 0, 0x100, 0x200000, 0x90010, kReadFailed, 1},
        {"a failing tail byte", kEmp, 0, 7, 0x200000, 0x90006, kReadFailed, 1},
        {"offset at the module's size", kEmp, 0x7D000, 4, 0x200000, std::nullopt, kInvalid, 0},
        {"the region ending at the flash's end", kFreeArea, 0, 0x70000, 0x200000, std::nullopt, kInvalid, 0},
        {"an unsupported module", TOVI_FLASH_MODULE_PE_IMAGE, 0, 4, 0x200000, std::nullopt, kInvalid, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz403();
        // The free area at 0x190000: 0x70000 bytes end exactly at 2 MB.
        device_.words[65] = 0x70;
        device_.failingFlashRead = row.failingByte;
        Adapter().NdiFunctions.ToviFuncAcquireFlashOwnership = Acquire;
        Adapter().NdiFunctions.ToviFuncReleaseFlashOwnership = Release;
        Bytes buffer(row.bufferBytes, 0);
        EXPECT_EQ(_ToviVZ403ReadFlashModule(H(), row.module, row.offset, buffer.data(), row.bufferBytes), row.status);
        EXPECT_EQ(device_.acquires, row.releases);
        EXPECT_EQ(device_.releases, row.releases);
        char error[64];
        std::snprintf(error, sizeof error, "Error: _ToviVZ403ReadFlashModule returned %x\n", row.status);
        EXPECT_TRUE(HasLine(error));
        xgbe_.reset();
    }
}

// ---- module writes ----

TEST_F(TanvoFlashModulesTest, Vz402WritesSwapTheModuleWithTheFreeArea) {
    // A VZ402 module is written to the free area and the two pointers then change places, so the
    // old copy becomes the next free area. With the EMP image at 0x10000 and the free area at
    // 0x40000, the data goes to 0x40000, word 15 becomes 0x8040 and word 62 becomes 0x8010. The
    // option ROM is the exception: it is written where it lies and no pointer moves.
    struct Row {
        const char* name;
        TOVI_FLASH_MODULES module;
        std::vector<WordWrite> words;
        UINT32 bytes;
        TOVI_STATUS status;
        std::vector<WordWrite> written;  // empty: nothing written at all
        UINT32 regionAt;
        const char* line;
    };
    const Row rows[] = {
        {"EMP image into the free area",
         kEmp,
         {{15, 0x8010}, {62, 0x8040}},
         0x100,
         TOVI_SUCCESS,
         {{15, 0x8040}, {62, 0x8010}},
         0x40000,
         nullptr},
        {"PHY firmware into the free area",
         kPhy,
         {{4, 0x80D0}, {62, 0x8110}},
         0x40000,
         TOVI_SUCCESS,
         {{4, 0x8110}, {62, 0x80D0}},
         0x110000,
         nullptr},
        {"option ROM in place", kOptionRom, {{5, 0x8002}}, 0x1000, TOVI_SUCCESS, {}, 0x2000, nullptr},
        {"too big for the free area",
         kEmp,
         {{15, 0x8010}, {62, 0x8040}},
         0x40001,
         kTooSmall,
         {},
         0,
         "Module too big for provisioning area.\n"},
        {"a free area off the 4 KB grid", kEmp, {{15, 0x8010}, {62, 0x0400}}, 0x100, kCorrupted, {}, 0, nullptr},
        {"a module off the 4 KB grid", kEmp, {{15, 0x0800}, {62, 0x8040}}, 0x100, kCorrupted, {}, 0, nullptr},
        {"a corrupted free-area pointer",
         kEmp,
         {{15, 0x8010}, {62, 0}},
         0x100,
         kCorrupted,
         {},
         0,
         "Shadow RAM pointer corrupted!\n"},
        {"the shadow RAM has no pointer to swap", kShadowRam, {}, 0x100, kInvalid, {}, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz402();
        // Applied on top of the layout from OpenVz402, so words a row does not name keep their
        // normal values.
        SetWords(row.words);
        Bytes buffer = Pattern(row.bytes, 9);
        UINT32 size = row.bytes;
        EXPECT_EQ(_ToviVZ402WriteFlashModule(H(), row.module, buffer.data(), &size), row.status);
        if (row.status != TOVI_SUCCESS) {
            // Each refusal must come before the first write. Data written without the swap, or one
            // pointer changed without the other, would leave the shadow RAM pointing at the wrong
            // image.
            EXPECT_TRUE(NothingWritten());
            if (row.line != nullptr) {
                EXPECT_TRUE(HasLine(row.line));
            }
        } else {
            EXPECT_EQ(device_.regionWrites, (std::vector<RegionWrite>{{row.regionAt, buffer}}));
            EXPECT_EQ(device_.wordWrites, row.written);
            // The checksum depends on the shadow RAM's words, so it is renewed once after a swap
            // and not at all for the option ROM, which changes no word.
            EXPECT_EQ(device_.checksumUpdates, row.written.empty() ? 0u : 1u);
            EXPECT_TRUE(HasLine("Writing new image to free area\n"));
        }
        xgbe_.reset();
    }
}

TEST_F(TanvoFlashModulesTest, Vz403WritesThroughTheFreeAreaAndTheAuthentication) {
    // The times fit a wait of 200 ms before the first poll and again after each unfinished one:
    // one poll takes 200 ms, 25 polls take 200 + 25 * 200 = 5200 ms. On FPGA the limit is ten
    // times as many polls, 250, which gives 50200 ms.
    struct Row {
        const char* name;
        TOVI_FLASH_MODULES module;
        UINT32 bytes;
        UINT32 update;  // before the start
        Auth auth;
        bool fpga;
        TOVI_STATUS status;
        unsigned polls;
        uint64_t elapsedUs;
    };
    const Row rows[] = {
        {"option ROM authenticated", kOptionRom, 0x1000, kUpdateDone | 0x1234, Auth::kPass, false, TOVI_SUCCESS, 1,
         200000},
        {"EMP image authenticated", kEmp, 0x1000, kUpdateDone, Auth::kPass, false, TOVI_SUCCESS, 1, 200000},
        {"PHY firmware authenticated", kPhy, 0x1000, kUpdateDone, Auth::kPass, false, TOVI_SUCCESS, 1, 200000},
        {"bad image", kEmp, 0x1000, kUpdateDone, Auth::kBad, false, kBadFirmware, 1, 200000},
        {"never done", kEmp, 0x1000, kUpdateDone, Auth::kNever, false, kTimeout, 25, 5200000},
        {"never done on FPGA", kEmp, 0x1000, kUpdateDone, Auth::kNever, true, kTimeout, 250, 50200000},
        {"PHY firmware never done", kPhy, 0x1000, kUpdateDone, Auth::kNever, false, kTimeout, 25, 5200000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz403();
        xgbe_->Hw().mac.is_fpga = row.fpga ? TRUE : FALSE;
        device_.update = row.update;
        device_.auth = row.auth;
        // The seeds show how each register is changed. For the PHY firmware, 0x81 becomes 0xC1 and
        // then 0x81 again, so bit 6 is pulsed and the rest kept. Register 0xC474 goes from 0xFFFF
        // to 0x0001, so its old value is not carried over, whereas 0xC442 keeps its other bits and
        // gains bit 0.
        device_.registers[0x10210] = 0x81;
        device_.phy[0xC474] = 0xFFFF;
        device_.phy[0xC442] = 0x1230;
        Bytes buffer = Pattern(row.bytes, 5);
        // The PHY firmware's version sits at 0x5FE with the high byte first, unlike the shadow-RAM
        // words. These two bytes must therefore arrive in word 25 as 0x1234.
        buffer[0x5FE] = 0x12;
        buffer[0x5FF] = 0x34;
        UINT32 size = row.bytes;
        const uint64_t before = xgbe_->NowUs();
        EXPECT_EQ(_ToviVZ403WriteFlashModule(H(), row.module, buffer.data(), &size), row.status);
        // The waits, and a little for the accesses.
        EXPECT_GE(xgbe_->NowUs() - before, row.elapsedUs);
        EXPECT_LT(xgbe_->NowUs() - before, row.elapsedUs + 1000);
        EXPECT_EQ(device_.polls, row.polls);
        // Expected for bad images and timeouts too: the data reaches the free area before the
        // firmware is asked to judge it.
        EXPECT_EQ(device_.regionWrites, (std::vector<RegionWrite>{{0x190000, buffer}}));
        ASSERT_EQ(device_.starts.size(), 1u);
        // The upper half of the register's earlier value is kept, the lower half replaced by the
        // module's id, and bit 31 added. From 0x20001234 the option ROM's start becomes
        // 0xA00000FE.
        EXPECT_EQ(device_.starts[0], (row.update & 0xFFFF0000) | 0x80000000 | _ToviVZ403GetModuleId(row.module));
        const bool authenticated = row.status == TOVI_SUCCESS;
        std::vector<WordWrite> words;
        // The address words and the checksum are restored only when the firmware accepted the
        // image. The PHY version in word 25 is written whatever the outcome, and after the address
        // words, so the order of these two lines matters for the comparison.
        if (authenticated) words = {{0, 0x1100}, {1, 0x3322}, {2, 0x5544}};
        if (row.module == kPhy) words.emplace_back(25, 0x1234);
        EXPECT_EQ(device_.wordWrites, words);
        EXPECT_EQ(device_.checksumUpdates, authenticated ? 1u : 0u);
        using Writes = std::vector<std::pair<UINT32, UINT32>>;
        Writes registers{{kUpdate, device_.starts[0]}};
        std::vector<std::pair<UINT32, UINT16>> phy;
        if (row.module == kPhy) {
            registers.insert(registers.end(), {{0x10210, 0xC1}, {0x10210, 0x81}});
            phy = {{0xC474, 0x0001}, {0xC442, 0x1231}};
        }
        EXPECT_EQ(device_.registerWrites, registers);
        EXPECT_EQ(device_.phyWrites, phy);
        xgbe_.reset();
    }
    // ids 0xFE, 1 and 5 with bit 31 were checked above through the table; they are the firmware's.
    EXPECT_EQ(_ToviVZ403GetModuleId(kOptionRom), 0xFE);
    EXPECT_EQ(_ToviVZ403GetModuleId(kEmp), 1);
    EXPECT_EQ(_ToviVZ403GetModuleId(kPhy), 5);
}

TEST_F(TanvoFlashModulesTest, Vz403WritesRefusedBeforeAnythingIsWritten) {
    // The sizes sit just past their limits: 0x5FF bytes end at index 0x5FE and lack the second
    // version byte, and 0x71 blocks from 0x190000 end at 0x201000, beyond 2 MB. PHY firmware on
    // FPGA is skipped rather than refused, so it returns success with nothing written.
    struct Row {
        const char* name;
        TOVI_FLASH_MODULES module;
        UINT32 bytes;
        UINT32 update;
        bool fpga;
        UINT16 freeAreaBlocks;
        TOVI_STATUS status;
        const char* line;
    };
    const Row rows[] = {
        {"previous update not authenticated", kEmp, 0x1000, 0x40000000, false, 0x40, kPreviousFailed,
         "Previous FW update not succeeded.\n"},
        {"PHY firmware on FPGA", kPhy, 0x1000, kUpdateDone, true, 0x40, TOVI_SUCCESS, nullptr},
        {"PHY firmware without its version bytes", kPhy, 0x5FF, kUpdateDone, false, 0x40, kInvalid, nullptr},
        {"too big for the free area", kEmp, 0x40001, kUpdateDone, false, 0x40, kTooSmall,
         "Module too big for provisioning area.\n"},
        {"a free area past the flash", kEmp, 0x1000, kUpdateDone, false, 0x71, kCorrupted, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz403();
        xgbe_->Hw().mac.is_fpga = row.fpga ? TRUE : FALSE;
        device_.update = row.update;
        device_.words[65] = row.freeAreaBlocks;
        Bytes buffer = Pattern(row.bytes, 1);
        UINT32 size = row.bytes;
        EXPECT_EQ(_ToviVZ403WriteFlashModule(H(), row.module, buffer.data(), &size), row.status);
        EXPECT_TRUE(NothingWritten());
        // NothingWritten does not look at ordinary register or PHY writes, so these two checks
        // make sure that a refused call has not touched the hardware either.
        EXPECT_TRUE(device_.registerWrites.empty());
        EXPECT_TRUE(device_.phyWrites.empty());
        if (row.line != nullptr) {
            EXPECT_TRUE(HasLine(row.line));
        }
        xgbe_.reset();
    }
}

// ---- partial updates ----

TEST_F(TanvoFlashModulesTest, PartialUpdatesMergeIntoTheWholeModule) {
    OpenVz402();
    const Bytes flash = Pattern(0x200000, 11);
    device_.flash = flash;
    Bytes patch = Pattern(0x40, 200);
    // The module is read whole, patched in memory and written to the free area like a full module
    // write. The 0x40 new bytes thus lead to one region write of 0x40000 bytes at 0x110000,
    // followed by the usual pointer swap.
    EXPECT_EQ(_ToviVZ402UpdateFlashModule(H(), kEmp, 0x100, patch.data(), 0x40), TOVI_SUCCESS);
    Bytes expected(flash.begin() + 0x90000, flash.begin() + 0xD0000);
    std::copy(patch.begin(), patch.end(), expected.begin() + 0x100);
    EXPECT_EQ(device_.regionWrites, (std::vector<RegionWrite>{{0x110000, expected}}));
    EXPECT_EQ(device_.wordWrites, (std::vector<WordWrite>{{15, 0x8110}, {62, 0x8090}}));

    struct Row {
        UINT32 offset;
        UINT32 bytes;
    };
    // 0x3FFC1 + 0x40 is one byte more than the module's 0x40000, and offset 0x40000 is already its
    // end. In the last row the sum wraps to 0 in 32 bits, so a check of the sum alone would let it
    // through. The patch holds just 0x40 bytes, so the refusal must also come before that length
    // is copied.
    for (const Row& row : {Row{0x3FFC1, 0x40}, Row{0x40000, 1}, Row{0x100, 0xFFFFFF00}}) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset << " bytes " << row.bytes);
        // Removes the traces of the successful update above, and of the previous row, so that
        // NothingWritten speaks for this call alone.
        device_.regionWrites.clear();
        device_.wordWrites.clear();
        device_.checksumUpdates = 0;
        EXPECT_EQ(_ToviVZ402UpdateFlashModule(H(), kEmp, row.offset, patch.data(), row.bytes), kInvalid);
        EXPECT_TRUE(NothingWritten());
        EXPECT_TRUE(HasLine("Error: Requested Offset+BufferSize overlaps module size.\n"));
    }
}

// ---- combined images ----

// A VZ402 combined image laid out as the device: shadow RAM bank 0, option ROM, EMP image, PHY firmware.
Bytes Vz402Image(UINT16 optionRom, UINT16 phy) {
    // 0x150000 bytes reach to the end of the free area, 0x110000 + 0x40000, so each module of the
    // layout lies completely inside the image.
    Bytes image = Pattern(0x150000, 21);
    // Makes bank 0 a valid shadow RAM; the pattern's own first byte, 21, would not pass.
    image[0] = 0x40;
    PutWord(image, 5, optionRom);
    PutWord(image, 15, 0x8090);
    PutWord(image, 4, phy);
    PutWord(image, 62, 0x8110);
    return image;
}

TEST_F(TanvoFlashModulesTest, ModuleWiseImageWrites) {
    // The modules go out as option ROM, EMP image, PHY firmware. An image without an option ROM
    // skips that step and its progress value and still succeeds. One without PHY firmware ends
    // with kEmpty, but by then the option ROM and the EMP image are already in the flash.
    struct Row {
        const char* name;
        UINT16 optionRom;
        UINT16 phy;
        TOVI_STATUS status;
        std::vector<UINT32> regionsAt;
        std::vector<UINT32> progress;
        const char* warning;
    };
    const Row rows[] = {
        {"all three modules", 0x8002, 0x80D0, TOVI_SUCCESS, {0x2000, 0x110000, 0x90000}, {0, 58, 75, 83}, nullptr},
        {"no option ROM",
         0xFFFF,
         0x80D0,
         TOVI_SUCCESS,
         {0x110000, 0x90000},
         {0, 75, 83},
         "Warning: Empty module pointer 7\n"},
        {"no PHY firmware",
         0x8002,
         0x0000,
         kEmpty,
         {0x2000, 0x110000},
         {0, 58, 75},
         "Warning: Empty module pointer a\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenVz402();
        g_progress.clear();
        Bytes image = Vz402Image(row.optionRom, row.phy);
        EXPECT_EQ(ToviWriteFlashImage(H(), image.data(), static_cast<UINT32>(image.size()), Progress), row.status);
        std::vector<UINT32> at;
        for (const RegionWrite& write : device_.regionWrites) at.push_back(write.offset);
        EXPECT_EQ(at, row.regionsAt);
        EXPECT_EQ(g_progress, row.progress);
        if (row.warning != nullptr) {
            EXPECT_TRUE(HasLine(row.warning));
        }
        // The PHY firmware went to the area the EMP image gave up.
        if (row.phy != 0) {
            // In the image the PHY firmware runs from 0xD0000 to 0x110000, which is 0x40000 before
            // its end. On the device it goes to 0x90000, because the EMP write just before made
            // its old place the free area.
            EXPECT_EQ(device_.regionWrites.back().bytes, Bytes(image.begin() + 0xD0000, image.end() - 0x40000));
        }
        xgbe_.reset();
    }
}

TEST_F(TanvoFlashModulesTest, SharedImageWrites) {
    // VZ402: modules, then the shadow RAM's words through the EEPROM's shared write.
    OpenVz402();
    Bytes image = Vz402Image(0x8002, 0x80D0);
    EXPECT_EQ(ToviWriteSharedFlashImage(H(), image.data(), static_cast<UINT32>(image.size()), nullptr), TOVI_SUCCESS);
    EXPECT_EQ(device_.regionWrites.size(), 3u);
    ASSERT_TRUE(device_.sharedEeprom);
    // 0x800 words are the 0x1000 bytes of the VZ402's shadow RAM, so one bank is handed over and
    // not the whole image.
    ASSERT_EQ(device_.sharedEeprom->size(), 0x800u);
    EXPECT_EQ((*device_.sharedEeprom)[0], 0x0040 | image[1] << 8);
    EXPECT_EQ((*device_.sharedEeprom)[15], 0x8090);
    EXPECT_TRUE(HasLine("Writing EEPROM portion of shared flash image.\n"));
    xgbe_.reset();

    // VZ402 with a corrupted EMP pointer: the library's generic shared write, nothing module-wise.
    OpenVz402();
    // An unreadable module layout makes the library fall back to its generic write. Which way was
    // taken is seen from the function-entry lines, so the returned status is not of interest here.
    device_.words[15] = 0xFFFF;
    (void)ToviWriteSharedFlashImage(H(), image.data(), static_cast<UINT32>(image.size()), nullptr);
    const std::vector<std::string> entries = xgbe_->Lines(TOVI_DEBUG_FUNCTION_ENTRY);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Entering ToviGenericWriteSharedFlashImage. \n"),
              entries.end());
    EXPECT_FALSE(HasLine("Writing new image to free area\n"));
    xgbe_.reset();

    // VZ403: the device keeps its free-area words 64 and 65; unreadable, nothing goes to the EEPROM.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "words 64/65 readable" : "word 65 unreadable");
        OpenVz403();
        // Replaces the module-wise part with a stub that succeeds, so this section tests nothing
        // but the handling of the shadow-RAM words.
        Adapter().NdiFunctions.ToviFuncWriteFlashImage = [](TOVI_ADAPTER_HANDLE, UINT8*, UINT32,
                                                            TOVI_WRITE_FLASH_CALLBACK) -> TOVI_STATUS { return 0; };
        if (!readable) device_.failingWordReads.insert(65);
        Bytes combined = Pattern(0x8000, 17);
        combined[0] = 0x41;
        // The image's free-area words differ from the device's 0x8190 and 0x0040 on purpose; if
        // they matched, the test could not tell which side the words came from.
        PutWord(combined, 64, 0x8001);
        PutWord(combined, 65, 0x0001);
        EXPECT_EQ(ToviWriteSharedFlashImage(H(), combined.data(), 0x8000, nullptr),
                  readable ? TOVI_SUCCESS : 0xC86A2029);
        if (readable) {
            ASSERT_TRUE(device_.sharedEeprom);
            // 0x2000 words are one 0x4000-byte bank of the VZ403. Word 66, taken from bytes 132
            // and 133 of the image, shows that the replacement stops after word 65.
            EXPECT_EQ(device_.sharedEeprom->size(), 0x2000u);
            EXPECT_EQ((*device_.sharedEeprom)[64], 0x8190);
            EXPECT_EQ((*device_.sharedEeprom)[65], 0x0040);
            EXPECT_EQ((*device_.sharedEeprom)[66], combined[132] | combined[133] << 8);
        } else {
            EXPECT_FALSE(device_.sharedEeprom);
        }
        xgbe_.reset();
    }
}

// ---- firmware version ----

TEST_F(TanvoFlashModulesTest, FirmwareVersionFromTheEmpImage) {
    OpenVz403();
    // The version is the word at 0x290 of the EMP image, found at 0x90000 through word 58. The
    // byte at 0x291 is the number before the dot and the one at 0x290 the number after it, so 02
    // 01 reads as 1.2.
    device_.flash[0x90290] = 0x02;
    device_.flash[0x90291] = 0x01;
    std::array<CHAR, 32> text{};
    EXPECT_EQ(ToviGetFirmwareVersion(H(), text.data()), TOVI_SUCCESS);
    EXPECT_STREQ(text.data(), "REV:1.2");

    device_.mode = TOVI_FLASH_MODE_NO_FLASH_DETECTED;
    EXPECT_EQ(_ToviVZ403GetFirmwareVersion(H(), text.data()), kNoFlash);
    EXPECT_TRUE(HasLine("Flash not present"));
    // The mode is put back first, as a missing flash is reported ahead of the pointer and would
    // hide the failures tested next.
    device_.mode = TOVI_FLASH_MODE_PROTECTED;
    device_.words[58] = 0xFFFF;
    EXPECT_EQ(_ToviVZ403GetFirmwareVersion(H(), text.data()), kCorrupted);
    EXPECT_TRUE(HasLine("Error reading EEPROM"));
    // A well-formed pointer, but 0x200 * 0x1000 is 0x200000, the very end of the flash. The offset
    // is accepted and the read itself fails, which gives a different status and message from the
    // corrupted pointer above.
    device_.words[58] = 0x8200;
    EXPECT_EQ(_ToviVZ403GetFirmwareVersion(H(), text.data()), kReadFailed);
    EXPECT_TRUE(HasLine("Error reading FLASH"));
}

}  // namespace
