// The vz126 flash against the simulated controller: the function table each programming mode gets, the secure-mode
// identifier, the modules located by the NVM's pointer words on the device and in an image, module reads, flash
// ownership, the protected firmware area, the whole-flash erase and the whole-image writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_flash_vz126_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/toviflash.h"

namespace {

using vz10x_test::CaseName;
using vz10x_test::RegisterAccess;
using vz126_flash_test::Vz126FlashTest;

// The tests match these codes in two ways: as returned statuses, and as the lower-case hex the
// library prints in its traces. kReadFailedCode therefore reappears in an expected text as
// c86a2011 and kBadImage as c86a2010. Changing a value here means changing those strings as well.
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kBadImage = 0xC86A2010;
constexpr TOVI_STATUS kReadFailedCode = 0xC86A2011;
constexpr TOVI_STATUS kRegionProtected = 0xC86A2035;
constexpr TOVI_STATUS kRegionEmpty = 0xC86A2036;
constexpr TOVI_STATUS kPointersCorrupted = 0xC86A2038;

// Every interface command shows up as one write to this register, so the tests count its writes to
// learn how many commands were sent, and expect none where a call must be refused early. For a
// read the value written is the flash address, such as 0x40004; the device erase is 0x03000000.
constexpr UINT32 kFlswControl = 0x12048;
// Holds the byte count of the next read: 4 for a dword, 1 for a single byte.
constexpr UINT32 kFlswCounter = 0x12050;
// Bit 19 is the hold that an erase may have to release. The erase test seeds 0x000C0000 and
// expects 0x00040000 once the bit is released, so bit 18 must survive.
constexpr UINT32 kEraseRetry = 0x12044;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdNvmSize2048Words = 5u << 11;

// A 512 KB chip the serial identification finds (manufacturer 0xEF, type 0x40, capacity 2^19).
const std::string kChip = R"(, "size": 524288, "jedec_id": "0xEF4013")";
// A fragment of JSON members, not a whole object. The leading comma lets it follow members already
// written, and lets tests append further members such as "active_bank" to it.
std::string Unprotected() {
    return kChip + R"(, "secure_mode": false)";
}
// FLA reports 64 KB << `exponent`.
std::string Protected(unsigned exponent) {
    // Exponent 3 gives 0x80000 bytes, 4 gives 0x100000 and 5 gives 0x200000. The size key in kChip
    // stays at 524288 whatever the exponent, so with 4 or 5 the size reported by FLA is larger
    // than the size given for the chip.
    return kChip + R"(, "secure_mode": true, "size_exponent": )" + std::to_string(exponent);
}

// The board's LAN address in words 0-2, low byte first.
constexpr std::array<UINT8, 6> kBoardMac = {0x00, 0x1B, 0x21, 0x43, 0x87, 0x65};
// Word 0x12: a valid bank (bits 15:14 = 01) of 2,048 words (bits 13:10 = 5).
constexpr UINT16 kSizeWord = 0x541F;

using WordList = std::vector<std::pair<unsigned, UINT16>>;
// The same address as kBoardMac in word form: 0x1B00 is stored as the bytes 00 1B, 0x4321 as 21 43
// and 0x6587 as 87 65. The two constants have to change together.
const WordList kBoardMacWords = {{0x00, 0x1B00}, {0x01, 0x4321}, {0x02, 0x6587}};

// Base of the suites below. Open brings the simulated board to a known state with an empty record,
// and the small helpers then read back what a call did: the flash bytes, the register writes in
// order, and the debug traces. A fatal assertion inside Open returns from Open alone, which is why
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
class Vz126FlashModeTest : public Vz126FlashTest {
protected:
    // The shadow RAM as OpenVz126 lays it, `words` laid over it before the flash is identified.
    void Open(const std::string& flashKeys, const WordList& words = {}, UINT16 device = KEVRA_DEV_ID_VZ126_0,
              const std::string& shadowRamKeys = "") {
        // The size word must be in place while the device is opened. The words under test come
        // later, once the NVM is known to be large enough to hold them.
        ASSERT_EQ(OpenVz126(flashKeys, {{0x12, kSizeWord}}, device, shadowRamKeys), TOVI_SUCCESS);
        // EECD bits 14:11 size the NVM: 2,048 words, so that the free-area words 0x40 and 0x41 are within it.
        gbe_->Registers().Poke(kEecd, gbe_->Registers().Peek(kEecd) | kEecdNvmSize2048Words);
        // The size bits were changed after the device had been opened, so the EEPROM has to be
        // detected again for the new size to count. The check that follows is skipped for a board
        // without flash, which need not report 2,048 words.
        ASSERT_EQ(ToviManuallyDetectEeprom(h_), TOVI_SUCCESS);
        UINT32 nvmWords = 0;
        ASSERT_EQ(ToviGetEepromSize(h_, &nvmWords), TOVI_SUCCESS);
        if (ToviGetFlashProgrammingMode(h_) != TOVI_FLASH_MODE_NO_FLASH_DETECTED) {
            ASSERT_EQ(nvmWords, 2048u);
        }
        // The order matters: the words are laid first and the checksum is computed over the
        // result. The at() call throws for a word outside the shadow RAM instead of writing past
        // it.
        std::vector<uint16_t>& shadow = ShadowWords();
        for (const auto& [word, value] : words) shadow.at(word) = value;
        // Word 0x3F is chosen so that words 0 to 0x3F add up to 0xBABA modulo 65,536; both the sum
        // and the subtraction may wrap. Words 0x40 and 0x41 lie outside the sum, so a test can
        // corrupt them and still have a valid checksum.
        UINT16 sum = 0;
        for (unsigned word = 0; word < 0x3F; ++word) sum = static_cast<UINT16>(sum + shadow[word]);
        shadow[0x3F] = static_cast<UINT16>(0xBABA - sum);
        // The size itself is of no interest here, and the status is dropped because Open also
        // serves the board without flash.
        UINT32 size = 0;
        // The first flash operation identifies the part and installs the table of its mode.
        (void)ToviGetFlashSize(h_, &size);
        // Clears what opening and identification recorded, so that a test's expectations on writes
        // and traces cover its own calls. Flash traces are switched on afterwards for the same
        // reason.
        Forget();
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    }
    // Direct access to the simulated chip's contents. Filling it goes past the controller, so it
    // leaves no writes to the interface's control register behind and can be used to prepare a
    // test that expects none.
    std::span<uint8_t> Bytes() { return Flash().Bytes(); }
    // Returns the values written to one register in the order they were written, cut to 32 bits.
    // Comparing the whole vector therefore checks the number of writes and their order as well as
    // the values.
    std::vector<UINT32> WritesTo(UINT32 offset) {
        std::vector<UINT32> values;
        for (const RegisterAccess& access : Writes()) {
            if (access.offset == offset) values.push_back(static_cast<UINT32>(access.value));
        }
        return values;
    }
    // Looks for one complete trace, with the final newline added here. A part of a longer message
    // does not match, and a message with a newline in its middle has to be passed as one string.
    bool Traced(const std::string& text) {
        const std::vector<std::string> traces = Traces(TOVI_DEBUG_FLASH);
        return std::find(traces.begin(), traces.end(), text + "\n") != traces.end();
    }
};

// ---- the function table ------------------------------------------------------------------------------------------

struct SlotCase {
    // Passed through CaseName into the name of the generated test, so it has to be unique within
    // its table and made of characters GoogleTest accepts. The same holds for the name field of
    // the other case types.
    std::string name;
    std::string flashKeys;
    std::string shadowRamKeys;
    UINT16 device;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteFlashImage) writeImage;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteFlashRegion) writeRegion;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncVerifyFlash) verify;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncEraseFlashImage) erase;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncReadFlash32) read32;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncWriteSharedFlashImage) writeShared;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncIsFlashModuleSupported) moduleSupported;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncReadFlashModule) readModule;
    decltype(TOVI_NDI_FUNCTION_TABLE::ToviFuncUpdateFlashModule) updateModule;
    // Kept in every mode.
    bool sizeFromBufferKept;
};

class Vz126FlashSlotTest : public Vz126FlashModeTest, public testing::WithParamInterface<SlotCase> {};

// Secure mode exchanges the image write, the region write and the verify for its own versions and
// leaves the erase slot null, since the chip may not be erased as a whole there. The moduleless
// device also loses the module query, read and update. Without flash all nine slots listed in a
// row are null.
const SlotCase kSlotCases[] = {
    {"Unprotected", Unprotected(), "", KEVRA_DEV_ID_VZ126_0, _ToviVz126WriteFlashImage, _ToviFlswWriteFlashRegion,
     _ToviVerifyFlash, _ToviVz126EraseFlashImage, ToviFlswReadFlash32, _ToviVz126WriteSharedFlashImage,
     _ToviVz126IsFlashModuleSupported, _ToviVz126ReadFlashModule, _ToviVz126UpdateFlashModule, true},
    {"Protected", Protected(3), "", KEVRA_DEV_ID_VZ126_0, _ToviVz126WriteProtectedFlashImage,
     _ToviVz126WriteFlashRegionWithProtectionCheck, _ToviVerifyFlashVz126, nullptr, ToviFlswReadFlash32,
     _ToviVz126WriteSharedFlashImage, _ToviVz126IsFlashModuleSupported, _ToviVz126ReadFlashModule,
     _ToviVz126UpdateFlashModule, true},
    {"ProtectedModuleless", Protected(3), "", TOVI_VZ126_MODULELESS_DEVICE_ID, _ToviVz126WriteProtectedFlashImage,
     _ToviVz126WriteFlashRegionWithProtectionCheck, _ToviVerifyFlashVz126, nullptr, ToviFlswReadFlash32,
     _ToviVz126WriteSharedFlashImage, nullptr, nullptr, nullptr, true},
    {"NoFlash", Unprotected(), R"(, "flash_present": false)", KEVRA_DEV_ID_VZ126_0, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, true},
};

TEST_P(Vz126FlashSlotTest, EachModeGetsItsOperations) {
    const SlotCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(row.flashKeys, {}, row.device, row.shadowRamKeys));
    // Read after Open, because it is the first flash operation inside Open that installs the table
    // being compared.
    const TOVI_NDI_FUNCTION_TABLE& t = Adapter().NdiFunctions;
    EXPECT_EQ(t.ToviFuncWriteFlashImage, row.writeImage);
    EXPECT_EQ(t.ToviFuncWriteFlashRegion, row.writeRegion);
    EXPECT_EQ(t.ToviFuncVerifyFlash, row.verify);
    EXPECT_EQ(t.ToviFuncEraseFlashImage, row.erase);
    EXPECT_EQ(t.ToviFuncReadFlash32, row.read32);
    EXPECT_EQ(t.ToviFuncWriteSharedFlashImage, row.writeShared);
    EXPECT_EQ(t.ToviFuncIsFlashModuleSupported, row.moduleSupported);
    EXPECT_EQ(t.ToviFuncReadFlashModule, row.readModule);
    EXPECT_EQ(t.ToviFuncUpdateFlashModule, row.updateModule);
    // These four slots are compared with fixed functions instead of fields of the row: they are
    // the same in each mode, including the one where no flash was found.
    EXPECT_EQ(t.ToviFuncGetFlashModuleSizeFromBuffer, _ToviVz126GetFlashModuleSizeFromBuffer);
    EXPECT_EQ(t.ToviFuncReadFlashImage, _ToviFlswReadFlashImage);
    EXPECT_EQ(t.ToviFuncAcquireFlashOwnership, _ToviVz126AcquireFlashOwnership);
    EXPECT_EQ(t.ToviFuncReleaseFlashOwnership, _ToviVz126ReleaseFlashOwnership);
}

INSTANTIATE_TEST_SUITE_P(Modes, Vz126FlashSlotTest, testing::ValuesIn(kSlotCases), CaseName());

// ---- secure identifier and module support ------------------------------------------------------------------------

struct SupportCase {
    std::string name;
    unsigned exponent;
    UINT32 flashSize;
    TOVI_FLASH_MODULES module;
    BOOLEAN supported;
};

class Vz126FlashSupportTest : public Vz126FlashModeTest, public testing::WithParamInterface<SupportCase> {};

// The first two rows set the boundary for the option ROM: 64 KB << 4 is one megabyte and is
// refused, 64 KB << 5 is two megabytes and is accepted. The manageability module is refused even
// at two megabytes, so there the size is not what decides.
const SupportCase kSupportCases[] = {
    {"OptionRomOnOneMegabyte", 4, 0x100000, TOVI_FLASH_MODULE_OPTION_ROM, FALSE},
    {"OptionRomOnTwoMegabytes", 5, 0x200000, TOVI_FLASH_MODULE_OPTION_ROM, TRUE},
    {"ShadowRam", 3, 0x80000, TOVI_FLASH_MODULE_SHADOW_RAM, TRUE},
    {"Firmware", 3, 0x80000, TOVI_FLASH_MODULE_EMP_IMAGE, TRUE},
    {"FreeArea", 3, 0x80000, TOVI_FLASH_MODULE_FREE_AREA_1, TRUE},
    {"Manageability", 5, 0x200000, TOVI_FLASH_MODULE_MANAGEABILITY, FALSE},
};

TEST_P(Vz126FlashSupportTest, TheSecureFlashIsSizedByFlaAndCarriesTheModulesItHasRoomFor) {
    const SupportCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Protected(row.exponent)));
    EXPECT_EQ(Adapter().FlashInfo.FlashId, TOVI_PROTECTED_FLASH_ID);
    UINT32 size = 0;
    EXPECT_EQ(ToviGetFlashSize(h_, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, row.flashSize);
    EXPECT_EQ(ToviIsFlashModuleSupported(h_, row.module), row.supported);
    // Compares two booleans, so the row fails both when an unsupported module leaves no trace and
    // when a supported one is reported as unsupported. The text ends in the enumerator's number,
    // not its name.
    EXPECT_EQ(Traced("Flash module not supported: " + std::to_string(row.module)), row.supported == FALSE);
}

INSTANTIATE_TEST_SUITE_P(Modules, Vz126FlashSupportTest, testing::ValuesIn(kSupportCases), CaseName());

// ---- modules on the device -----------------------------------------------------------------------------------------

struct DeviceModuleCase {
    std::string name;
    WordList words;
    std::string flashKeys;
    TOVI_FLASH_MODULES module;
    TOVI_STATUS offsetStatus;
    UINT32 offset;
    TOVI_STATUS sizeStatus;
    UINT32 size;
};

class Vz126DeviceModuleTest : public Vz126FlashModeTest, public testing::WithParamInterface<DeviceModuleCase> {};

// Word 0x10 points to the firmware, word 0x40 to the free area, and word 0x41 gives the size in 4
// KB blocks. With bit 15 set a pointer counts 4 KB blocks, so 0x8040 is 0x40000; with it clear it
// is a byte offset, so 0x0400 is 0x400. A size of 0x0000 or 0xFFFF counts as corrupt. The option
// ROM starts at 0x2000, behind the two 4 KB banks, and ends at the lower pointer: 0x30000 - 0x2000
// = 0x2E000. On one megabyte its offset is refused, yet its size is still computed.
const DeviceModuleCase kDeviceModuleCases[] = {
    {"FirmwareInBlocks",
     {{0x10, 0x8040}, {0x41, 0x0010}},
     Unprotected(),
     TOVI_FLASH_MODULE_EMP_IMAGE,
     TOVI_SUCCESS,
     0x40000,
     TOVI_SUCCESS,
     0x10000},
    {"FirmwareInBytes",
     {{0x10, 0x0400}, {0x41, 0x0002}},
     Unprotected(),
     TOVI_FLASH_MODULE_EMP_IMAGE,
     TOVI_SUCCESS,
     0x400,
     TOVI_SUCCESS,
     0x2000},
    {"FirmwarePointerCorrupt",
     {{0x10, 0xFFFF}, {0x41, 0xFFFF}},
     Unprotected(),
     TOVI_FLASH_MODULE_EMP_IMAGE,
     kPointersCorrupted,
     0,
     kPointersCorrupted,
     0},
    {"FreeAreaEmptySize",
     {{0x40, 0x8060}, {0x41, 0x0000}},
     Unprotected(),
     TOVI_FLASH_MODULE_FREE_AREA_1,
     TOVI_SUCCESS,
     0x60000,
     kPointersCorrupted,
     0},
    {"ShadowRamBank1",
     {},
     Unprotected() + R"(, "active_bank": 1)",
     TOVI_FLASH_MODULE_SHADOW_RAM,
     TOVI_SUCCESS,
     0x1000,
     TOVI_SUCCESS,
     0x1000},
    {"ShadowRamBank0",
     {},
     Unprotected() + R"(, "active_bank": 0)",
     TOVI_FLASH_MODULE_SHADOW_RAM,
     TOVI_SUCCESS,
     0,
     TOVI_SUCCESS,
     0x1000},
    {"OptionRomUpToTheFreeArea",
     {{0x10, 0x8040}, {0x40, 0x8030}},
     Protected(5),
     TOVI_FLASH_MODULE_OPTION_ROM,
     TOVI_SUCCESS,
     0x2000,
     TOVI_SUCCESS,
     0x2E000},
    {"OptionRomUpToTheFirmware",
     {{0x10, 0x8010}, {0x40, 0x8030}},
     Protected(5),
     TOVI_FLASH_MODULE_OPTION_ROM,
     TOVI_SUCCESS,
     0x2000,
     TOVI_SUCCESS,
     0xE000},
    // A pointer into the banks would make the area's size wrap.
    {"OptionRomBelowTheBanks",
     {{0x10, 0x1000}, {0x40, 0x8030}},
     Protected(5),
     TOVI_FLASH_MODULE_OPTION_ROM,
     TOVI_SUCCESS,
     0x2000,
     kPointersCorrupted,
     0},
    {"OptionRomFreeAreaCorrupt",
     {{0x10, 0x8010}, {0x40, 0xFFFF}},
     Protected(5),
     TOVI_FLASH_MODULE_OPTION_ROM,
     TOVI_SUCCESS,
     0x2000,
     kPointersCorrupted,
     0},
    {"OptionRomOnOneMegabyte",
     {{0x10, 0x8040}, {0x40, 0x8030}},
     Protected(4),
     TOVI_FLASH_MODULE_OPTION_ROM,
     kRegionEmpty,
     0,
     TOVI_SUCCESS,
     0x2E000},
    {"NoSuchModule",
     {},
     Unprotected(),
     TOVI_FLASH_MODULE_PE_IMAGE,
     TOVI_INVALID_PARAMETER,
     0,
     TOVI_INVALID_PARAMETER,
     0},
};

TEST_P(Vz126DeviceModuleTest, TheNvmPointerWordsLocateTheModules) {
    const DeviceModuleCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(row.flashKeys, row.words));
    // The offset is compared only where the call succeeds; in the failing rows the 0 in the table
    // is a filler, not an expectation. The size below is treated the same way.
    UINT32 offset = 0;
    EXPECT_EQ(_ToviVz126GetFlashModuleOffset(h_, row.module, &offset), row.offsetStatus);
    if (row.offsetStatus == TOVI_SUCCESS) {
        EXPECT_EQ(offset, row.offset);
    }
    UINT32 size = 0;
    EXPECT_EQ(_ToviVz126GetFlashModuleSize(h_, row.module, &size), row.sizeStatus);
    if (row.sizeStatus == TOVI_SUCCESS) {
        EXPECT_EQ(size, row.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Vz126DeviceModuleTest, testing::ValuesIn(kDeviceModuleCases), CaseName());

// ---- modules in an image -------------------------------------------------------------------------------------------

// An image of `bytes` bytes of 0x00 with `words` set, low byte first.
std::vector<UINT8> Image(size_t bytes, std::initializer_list<std::pair<unsigned, UINT16>> words = {}) {
    // Word w occupies bytes 2w and 2w + 1, so 0x8040 in word 0x10 puts 0x40 at 0x20 and 0x80 at
    // 0x21. A word outside the image makes at() throw, and as the tables are built during static
    // initialization that would end the program before a test runs. Rows with short images must
    // leave such words out.
    std::vector<UINT8> image(bytes, 0x00);
    for (const auto& [word, value] : words) {
        image.at(2 * word) = static_cast<UINT8>(value);
        image.at(2 * word + 1) = static_cast<UINT8>(value >> 8);
    }
    return image;
}

// The same split into offset and size as for the device, with the words now taken from the image.
// An empty trace means that the row makes no claim about traces.
struct BufferCase {
    std::string name;
    std::vector<UINT8> image;
    TOVI_FLASH_MODULES module;
    TOVI_STATUS offsetStatus;
    UINT32 offset;
    TOVI_STATUS sizeStatus;
    UINT32 size;
    std::string trace;
};

class Vz126BufferModuleTest : public Vz126FlashModeTest, public testing::WithParamInterface<BufferCase> {};

// Finding a module does not require the image to contain it: 0x100 bytes are enough to learn that
// the firmware lies at 0x40000. What must fit is the word being read. Word 0x10 ends at byte 0x22,
// so an image of 0x22 bytes yields the offset but not the size, whose word starts at 0x82. The
// free-area pointer starts at 0x80, so 0x80 bytes are just too few for the option ROM's size. An
// empty firmware pointer refuses the offset but not the size.
const BufferCase kBufferCases[] = {
    {"FirmwareInBlocks", Image(0x100, {{0x10, 0x8040}, {0x41, 0x0020}}), TOVI_FLASH_MODULE_EMP_IMAGE, TOVI_SUCCESS,
     0x40000, TOVI_SUCCESS, 0x20000, ""},
    {"FirmwareInBytes", Image(0x100, {{0x10, 0x0400}, {0x41, 0x0001}}), TOVI_FLASH_MODULE_EMP_IMAGE, TOVI_SUCCESS,
     0x400, TOVI_SUCCESS, 0x1000, ""},
    {"FirmwareEmpty", Image(0x100, {{0x10, 0x0000}, {0x41, 0x0001}}), TOVI_FLASH_MODULE_EMP_IMAGE, kRegionEmpty, 0,
     TOVI_SUCCESS, 0x1000, "Pointer for module 9 is empty"},
    {"FreeAreaSizeCorrupt", Image(0x100, {{0x40, 0x8070}, {0x41, 0xFFFF}}), TOVI_FLASH_MODULE_FREE_AREA_1, TOVI_SUCCESS,
     0x70000, kPointersCorrupted, 0, "Shadow RAM FPA size offset corrupted!"},
    // Word 0x10 fits, word 0x41 does not.
    {"TooShortForTheSizeWord", Image(0x22, {{0x10, 0x8040}}), TOVI_FLASH_MODULE_EMP_IMAGE, TOVI_SUCCESS, 0x40000,
     kBadImage, 0, ""},
    {"TooShortForThePointer", Image(0x20), TOVI_FLASH_MODULE_EMP_IMAGE, kBadImage, 0, kBadImage, 0, ""},
    {"OptionRomTooShortForTheFreeArea", Image(0x80, {{0x10, 0x8040}}), TOVI_FLASH_MODULE_OPTION_ROM, TOVI_SUCCESS,
     0x2000, kBadImage, 0, ""},
    {"OptionRomInTheImage", Image(0x100, {{0x10, 0x8040}, {0x40, 0x8008}}), TOVI_FLASH_MODULE_OPTION_ROM, TOVI_SUCCESS,
     0x2000, TOVI_SUCCESS, 0x6000, ""},
};

TEST_P(Vz126BufferModuleTest, TheImagesOwnPointerWordsLocateItsModules) {
    // A copy instead of a reference, so that the row's image can be handed over as writable bytes.
    BufferCase row = GetParam();
    // Two megabytes, because the option ROM rows would get kRegionEmpty for their offset on a
    // smaller flash.
    ASSERT_NO_FATAL_FAILURE(Open(Protected(5)));
    const auto size = static_cast<UINT32>(row.image.size());
    UINT32 offset = 0;
    EXPECT_EQ(_ToviVz126GetFlashModuleOffsetFromBuffer(h_, row.module, row.image.data(), size, &offset),
              row.offsetStatus);
    if (row.offsetStatus == TOVI_SUCCESS) {
        EXPECT_EQ(offset, row.offset);
    }
    UINT32 moduleSize = 0;
    EXPECT_EQ(ToviGetFlashModuleSizeFromBuffer(h_, row.module, row.image.data(), size, &moduleSize), row.sizeStatus);
    if (row.sizeStatus == TOVI_SUCCESS) {
        EXPECT_EQ(moduleSize, row.size);
    }
    if (!row.trace.empty()) {
        EXPECT_TRUE(Traced(row.trace));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, Vz126BufferModuleTest, testing::ValuesIn(kBufferCases), CaseName());

// The signatures are the high bytes of word 0x12 in each bank, which hold its bits 15:8.
struct BankCase {
    std::string name;
    size_t bytes;
    UINT8 bank0Signature;
    UINT8 bank1Signature;
    TOVI_STATUS status;
    UINT32 offset;
};

class Vz126ImageBankTest : public Vz126FlashModeTest, public testing::WithParamInterface<BankCase> {};

// Only the top two bits of a signature count: 0x40 and 0x7F both start with 01 and are valid,
// while 0x80 (10), 0xC0 (11) and 0x00 (00) are not. When both banks are valid the first wins. In
// the last row bank 1 would be valid, but the image ends at 0x1000, before it begins.
const BankCase kBankCases[] = {
    {"Bank0", 0x2000, 0x40, 0x40, TOVI_SUCCESS, 0},
    {"Bank0WithOtherBits", 0x2000, 0x7F, 0x00, TOVI_SUCCESS, 0},
    {"Bank1", 0x2000, 0x80, 0x40, TOVI_SUCCESS, 0x1000},
    {"Neither", 0x2000, 0xC0, 0x00, kBadImage, 0},
    {"Bank1BeyondTheImage", 0x1000, 0x80, 0x40, kBadImage, 0},
};

TEST_P(Vz126ImageBankTest, TheValidBankIsTheFirstWhoseWord0x12HasBits15To14Equal01) {
    const BankCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected()));
    // Built at the full two banks first so that both signature bytes can be stored, and cut to the
    // row's length afterwards. Byte 0x25 is the high byte of word 0x12 (2 * 0x12 + 1), and 0x1025
    // is the same byte one bank later.
    std::vector<UINT8> image(0x2000, 0x00);
    image[0x25] = row.bank0Signature;
    image[0x1025] = row.bank1Signature;
    image.resize(row.bytes);
    // Starts at a value no row expects, so that an offset of 0 for bank 0 proves the call stored
    // it.
    UINT32 offset = 0xDEAD;
    EXPECT_EQ(_ToviVz126GetFlashModuleOffsetFromBuffer(h_, TOVI_FLASH_MODULE_SHADOW_RAM, image.data(),
                                                       static_cast<UINT32>(image.size()), &offset),
              row.status);
    if (row.status == TOVI_SUCCESS) {
        EXPECT_EQ(offset, row.offset);
    } else {
        EXPECT_TRUE(Traced("No valid Shadow RAM bank found in image!"));
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, Vz126ImageBankTest, testing::ValuesIn(kBankCases), CaseName());

// ---- modules out of a combined image -------------------------------------------------------------------------------

TEST_F(Vz126FlashModeTest, AComboImageGivesThePlaceAndSizeOfItsModule) {
    // In the first image the firmware runs from 0x2000 for 0x1000 bytes and ends exactly at the
    // image's end, which is still allowed. Word 0x812 is word 0x12 of bank 1, as a bank has 0x800
    // words; bank 0's own word is zero, so the shadow RAM is found at 0x1000.
    ASSERT_NO_FATAL_FAILURE(Open(Protected(5)));
    std::vector<UINT8> image = Image(0x3000, {{0x10, 0x8002}, {0x40, 0x8002}, {0x41, 0x0001}, {0x812, 0x4000}});
    UINT8* module = nullptr;
    UINT32 size = 0;
    EXPECT_EQ(ToviGetModuleFromComboImage(h_, TOVI_FLASH_MODULE_EMP_IMAGE, image.data(), 0x3000, &module, &size),
              TOVI_SUCCESS);
    // The result points into the caller's image and is not a copy, so it is good for as long as
    // that buffer lives.
    EXPECT_EQ(module, image.data() + 0x2000);
    EXPECT_EQ(size, 0x1000u);
    EXPECT_EQ(ToviGetModuleFromComboImage(h_, TOVI_FLASH_MODULE_SHADOW_RAM, image.data(), 0x3000, &module, &size),
              TOVI_SUCCESS);
    EXPECT_EQ(module, image.data() + 0x1000);
    EXPECT_EQ(size, 0x1000u);

    // The option ROM from 0x2000 up to the firmware at 0x4000.
    image = Image(0x5000, {{0x10, 0x8004}, {0x40, 0x8008}, {0x41, 0x0001}});
    // The firmware pointer 0x8004 is lower than the free area's 0x8008 and so sets the end: 0x4000
    // - 0x2000 = 0x2000 bytes.
    EXPECT_EQ(ToviGetModuleFromComboImage(h_, TOVI_FLASH_MODULE_OPTION_ROM, image.data(), 0x5000, &module, &size),
              TOVI_SUCCESS);
    EXPECT_EQ(module, image.data() + 0x2000);
    EXPECT_EQ(size, 0x2000u);
}

// Rows for images that cannot deliver the module asked for. The trace is the specific message
// expected ahead of the general error line, and is empty where the row expects none in particular.
struct ComboFailureCase {
    std::string name;
    std::vector<UINT8> image;
    TOVI_FLASH_MODULES module;
    TOVI_STATUS status;
    std::string trace;
};

class Vz126ComboFailureTest : public Vz126FlashModeTest, public testing::WithParamInterface<ComboFailureCase> {};

// The first row is one byte short: 0x2000 + 0x1000 needs 0x3000 bytes and the image has 0x2FFF.
// The shadow RAM row is one byte short of two banks and is refused although bank 0 is complete and
// carries a valid signature. A firmware starting at 0x2000 leaves no bytes for an option ROM,
// which is reported as an empty region and not as a bad image.
const ComboFailureCase kComboFailureCases[] = {
    {"ModuleBeyondTheImage", Image(0x2FFF, {{0x10, 0x8002}, {0x41, 0x0001}}), TOVI_FLASH_MODULE_EMP_IMAGE, kBadImage,
     "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size"},
    // 0xFFFFF000 + 0x1000 wraps to 0 in 32 bits.
    {"OffsetAndSizeWrap", Image(0x100, {{0x10, 0xFFFF}, {0x40, 0x7FFF}, {0x41, 0x0001}}), TOVI_FLASH_MODULE_FREE_AREA_1,
     kBadImage, "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size"},
    {"ShadowRamOfASmallImage", Image(0x1FFF, {{0x12, 0x4000}}), TOVI_FLASH_MODULE_SHADOW_RAM, kBadImage,
     "Given image is too small!"},
    {"NoOptionRomBeforeTheFirmware", Image(0x10000, {{0x10, 0x8002}, {0x40, 0x8008}}), TOVI_FLASH_MODULE_OPTION_ROM,
     kRegionEmpty, ""},
    {"EmptyFirmwarePointer", Image(0x100, {{0x10, 0x0000}, {0x41, 0x0001}}), TOVI_FLASH_MODULE_EMP_IMAGE, kRegionEmpty,
     "Pointer for module 9 is empty"},
    {"UnsupportedModule", Image(0x100), TOVI_FLASH_MODULE_PHY_FIRMWARE, TOVI_INVALID_PARAMETER, ""},
};

TEST_P(Vz126ComboFailureTest, AModuleTheImageCannotHoldIsRefused) {
    ComboFailureCase row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Protected(5)));
    UINT8* module = nullptr;
    // The non-zero start value makes it visible below that a refused call has cleared the size.
    UINT32 size = 0xDEAD;
    const TOVI_STATUS status = ToviGetModuleFromComboImage(h_, row.module, row.image.data(),
                                                           static_cast<UINT32>(row.image.size()), &module, &size);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(module, nullptr);
    // A cleared size is demanded only from the rows where the module was located but ran past the
    // image. The other rows leave the size unchecked, while the module pointer must stay null in
    // all of them.
    if (row.status == kBadImage && !row.trace.empty() && row.trace.starts_with("Corrupted")) {
        EXPECT_EQ(size, 0u);
    }
    if (!row.trace.empty()) {
        EXPECT_TRUE(Traced(row.trace));
    }
    // Each row, whatever its status, must also leave the general error line with the status in
    // hex. With eight hex digits the text has 58 characters, so 64 bytes hold it and its
    // terminator; a longer function name would need a larger array.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Error: _ToviVz126GetModuleFromComboImage returned %x", status);
    EXPECT_TRUE(Traced(expected));
}

INSTANTIATE_TEST_SUITE_P(Images, Vz126ComboFailureTest, testing::ValuesIn(kComboFailureCases), CaseName());

// ---- module reads ---------------------------------------------------------------------------------------------------

TEST_F(Vz126FlashModeTest, AModuleReadTakesWholeDwordsThenSingleBytes) {
    // The firmware starts at 0x40000, so offset 4 in the module is flash address 0x40004, where
    // the pattern is placed.
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), {{0x10, 0x8040}, {0x41, 0x0010}}));
    for (size_t i = 0; i < 16; ++i) Bytes()[0x40004 + i] = static_cast<uint8_t>(0xA0 + i);
    std::array<UINT8, 10> buffer{};
    ASSERT_EQ(ToviReadFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, 4, buffer.data(), 10), TOVI_SUCCESS);
    EXPECT_EQ(buffer, (std::array<UINT8, 10>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}));
    // Ten bytes are read as 4 + 4 + 1 + 1. The counter and the control register are written once
    // per read, and the addresses advance by the size of the read before: 0x40004, 0x40008,
    // 0x4000C, 0x4000D.
    EXPECT_EQ(WritesTo(kFlswCounter), (std::vector<UINT32>{4, 4, 1, 1}));
    EXPECT_EQ(WritesTo(kFlswControl), (std::vector<UINT32>{0x40004, 0x40008, 0x4000C, 0x4000D}));
}

TEST_F(Vz126FlashModeTest, AReadPastTheModulesEndIsShortenedAndTheRestLeftErased) {
    // The module is one block, 0x40000 to 0x40FFF. Offset 0xFFA leaves 0x1000 - 0xFFA = 6 bytes of
    // it, so half of the 12 requested bytes come from flash.
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), {{0x10, 0x8040}, {0x41, 0x0001}}));
    std::fill_n(Bytes().begin() + 0x40FF8, 8, uint8_t{0x11});
    std::array<UINT8, 12> buffer{};
    ASSERT_EQ(ToviReadFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, 0xFFA, buffer.data(), 12), TOVI_SUCCESS);
    // The buffer starts as zeros, so the six 0xFF bytes at its end were put there by the call. The
    // shortened read still reports success, and the warning is the one sign of it.
    EXPECT_EQ(buffer, (std::array<UINT8, 12>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(Traced("Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to 6"));
}

TEST_F(Vz126FlashModeTest, AFlashReadThatFailsEndsTheModuleRead) {
    // A later "flsw" member replaces the fixture's: no command is ever taken.
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected() + R"(, "flsw": {"reject": true})", {{0x10, 0x8040}, {0x41, 0x0010}}));
    std::array<UINT8, 8> buffer{};
    // Eight bytes would take two dword reads. The first one fails, its status is passed on
    // unchanged, and the single control write shows that the second was not tried.
    EXPECT_EQ(ToviReadFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, 0, buffer.data(), 8), kReadFailedCode);
    EXPECT_EQ(WritesTo(kFlswControl).size(), 1u) << "no read after the first failing one";
    EXPECT_TRUE(Traced("Error: _ToviVz126ReadFlashModule returned c86a2011"));
}

// firmwarePointer goes into word 0x10 and firmwareBlocks into word 0x41; offset and bytes describe
// a read relative to the start of the module.
struct ReadRefusalCase {
    std::string name;
    UINT16 firmwarePointer;
    UINT16 firmwareBlocks;
    UINT32 offset;
    UINT32 bytes;
    std::string trace;
};

class Vz126ReadRefusalTest : public Vz126FlashModeTest, public testing::WithParamInterface<ReadRefusalCase> {};

// In the first row 0x70000 + 0xFFFC + 4 is exactly 0x80000, the flash size, and that is already
// refused. In the second the module itself extends past the chip and the read begins at 0x78000 +
// 0x8000 = 0x80000. In the third the offset equals the module's size, so nothing is left to
// shorten the read to. A corrupt size word surfaces as an invalid parameter here, not as
// kPointersCorrupted.
const ReadRefusalCase kReadRefusalCases[] = {
    // The module ends exactly at the end of the 512 KB flash.
    {"EndingAtTheFlashEnd", 0x8070, 0x0010, 0xFFFC, 4, "Error: Requested read region overlaps flash size!"},
    {"PastTheFlashEnd", 0x8078, 0x0010, 0x8000, 4, "Error: Requested read region overlaps flash size!"},
    {"OffsetAtTheModuleEnd", 0x8040, 0x0001, 0x1000, 4, ""},
    {"SizeCorrupt", 0x8040, 0xFFFF, 0, 4, ""},
};

TEST_P(Vz126ReadRefusalTest, AReadTheModuleOrFlashCannotServeIsRefused) {
    const ReadRefusalCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), {{0x10, row.firmwarePointer}, {0x41, row.firmwareBlocks}}));
    std::array<UINT8, 4> buffer{};
    EXPECT_EQ(ToviReadFlashModule(h_, TOVI_FLASH_MODULE_EMP_IMAGE, row.offset, buffer.data(), row.bytes),
              TOVI_INVALID_PARAMETER);
    // The refusal has to come before any command reaches the flash interface.
    EXPECT_TRUE(WritesTo(kFlswControl).empty());
    if (!row.trace.empty()) {
        EXPECT_TRUE(Traced(row.trace));
    }
    EXPECT_TRUE(Traced("Error: _ToviVz126ReadFlashModule returned 1"));
}

INSTANTIATE_TEST_SUITE_P(Reads, Vz126ReadRefusalTest, testing::ValuesIn(kReadRefusalCases), CaseName());

// ---- ownership
// -------------------------------------------------------------------------------------------------------

unsigned g_acquires = 0;
unsigned g_refusals = 0;
// Replaces the shared code's acquire operation. That slot is a plain function pointer, so the
// counters are globals. It counts each call and refuses while g_refusals is above zero, using up
// one refusal per call, and succeeds from then on.
INT32 RefusingAcquire(kevra_hw*) {
    ++g_acquires;
    if (g_refusals == 0) return KEVRA_SUCCESS;
    --g_refusals;
    return KEVRA_ERR_NVM;
}

TEST_F(Vz126FlashModeTest, WriteOwnershipIsRetriedTenTimes800MsApart) {
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected()));
    // Installed after Open, so that opening the device still runs with the regular acquire.
    Hw().nvm.ops.acquire = RefusingAcquire;
    g_acquires = 0;
    // More refusals than there are attempts, so the call gives up by its own limit. The limit of
    // 8,000 ms is 10 * 800, which means that the last failed attempt is followed by a wait too.
    g_refusals = 100;
    uint64_t start = NowMs();
    EXPECT_EQ(_ToviVz126AcquireFlashOwnership(h_, TRUE), kTimeout);
    EXPECT_EQ(g_acquires, 10u);
    // The platform's delay may round each wait up by a millisecond.
    EXPECT_GE(NowMs() - start, 8000u);
    EXPECT_LT(NowMs() - start, 8100u);
    EXPECT_TRUE(Traced("Error: Unable to acquire SW semaphore"));

    g_acquires = 0;
    // Two refusals cost two waits, 1,600 ms, and the third attempt succeeds without a further one.
    g_refusals = 2;
    start = NowMs();
    EXPECT_EQ(_ToviVz126AcquireFlashOwnership(h_, TRUE), TOVI_SUCCESS);
    EXPECT_EQ(g_acquires, 3u);
    EXPECT_GE(NowMs() - start, 1600u);
    EXPECT_LT(NowMs() - start, 1700u);

    // Without the write flag the call succeeds at once and does not touch the semaphore, which the
    // zero count proves.
    g_acquires = 0;
    EXPECT_EQ(_ToviVz126AcquireFlashOwnership(h_, FALSE), TOVI_SUCCESS);
    EXPECT_EQ(g_acquires, 0u);
}

// ---- the protected firmware area -----------------------------------------------------------------------------------

struct RegionCase {
    std::string name;
    UINT32 offset;
    UINT32 size;
    bool refused;
};

// The rows probe both edges of the firmware. A write from 0x3F000 of 0x1000 bytes ends at 0x3FFFF
// and passes; one byte more reaches 0x40000 and is refused. The write of 0x12000 bytes starts
// before and ends after the firmware, so testing only its two ends against the area would miss it.
class Vz126ProtectedRegionTest : public Vz126FlashModeTest, public testing::WithParamInterface<RegionCase> {};

// The firmware at 0x40000-0x4FFFF.
const RegionCase kRegionCases[] = {
    {"InTheBanks", 0x1000, 0x1000, true},
    {"JustBeforeTheFirmware", 0x3F000, 0x1000, false},
    {"IntoTheFirmwaresFirstByte", 0x3F000, 0x1001, true},
    {"TheFirmwaresLastByte", 0x4FFFF, 1, true},
    {"AcrossTheFirmware", 0x3F000, 0x12000, true},
    {"JustAfterTheFirmware", 0x50000, 0x1000, false},
};

TEST_P(Vz126ProtectedRegionTest, RegionWritesInSecureModeKeepOutOfTheBanksAndTheFirmware) {
    const RegionCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Protected(3), {{0x10, 0x8040}, {0x41, 0x0010}}));
    std::vector<UINT8> data(row.size, 0x5C);
    const TOVI_STATUS status = ToviWriteFlashRegion(h_, data.data(), row.size, row.offset, nullptr);
    // A view and not a copy: it shows the chip's bytes as they are after the write. For a refused
    // write none may hold the 0x5C pattern and no command may have been sent, so a refusal is not
    // allowed to write a part first.
    const std::span<const uint8_t> written = Bytes().subspan(row.offset, row.size);
    if (row.refused) {
        EXPECT_EQ(status, kRegionProtected);
        EXPECT_TRUE(Traced("ERROR: Trying to write to protected region"));
        EXPECT_TRUE(WritesTo(kFlswControl).empty());
        EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](uint8_t b) { return b == 0x5C; }));
    } else {
        EXPECT_EQ(status, TOVI_SUCCESS);
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](uint8_t b) { return b == 0x5C; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, Vz126ProtectedRegionTest, testing::ValuesIn(kRegionCases), CaseName());

TEST_F(Vz126FlashModeTest, AFirmwareAreaThatCannotBeLocatedProtectsEverything) {
    // The pointer is good but the size word is corrupt, so the end of the firmware is unknown. The
    // region at 0x60000 lies well clear of where the firmware starts, and the check must still
    // call it protected instead of guessing an end.
    ASSERT_NO_FATAL_FAILURE(Open(Protected(3), {{0x10, 0x8040}, {0x41, 0xFFFF}}));
    EXPECT_EQ(_ToviVz126IsFlashRegionProtected(h_, 0x60000, 0x1000), TRUE);
    EXPECT_TRUE(Traced("Error reading FLASH module size"));
}

// ---- erase ---------------------------------------------------------------------------------------------------------

struct EraseCase {
    std::string name;
    // The value of the "flsw" member as JSON text, spliced into the flash description.
    std::string flsw;
    bool firmwareValid;
    // Device-erase commands written, and those the interface took.
    unsigned commands;
    unsigned accepted;
    // Whether bit 19 of the register at kEraseRetry must have been released. It does not stand for
    // a second command: the corrupt-firmware row releases the bit and still sends a single erase.
    bool retried;
    // In order, among the erase's own texts.
    std::vector<std::string> traces;
};

class Vz126EraseTest : public Vz126FlashModeTest, public testing::WithParamInterface<EraseCase> {};

// A hanging erase is accepted and times out twice, with the bit released in between, before
// bit-banging starts. A refused command is not repeated: one write, none accepted, and straight on
// to bit-banging with the bit left as it was.
const EraseCase kEraseCases[] = {
    {"ValidFirmware", "{}", true, 1, 1, false, {"Entering _ToviVz126EraseFlashmage", "Flash erased successfully."}},
    {"CorruptFirmware", "{}", false, 1, 1, true, {"Entering _ToviVz126EraseFlashmage", "Firmware is corrupted!."}},
    // Each time-out is the interface's 10,000,000 polls.
    {"EveryEraseHangs",
     R"({"erase_hangs_forever": true})",
     true,
     2,
     2,
     true,
     {"Entering _ToviVz126EraseFlashmage", "Flash erase timed out Retrying.", "Flash erase timed out.",
      "Erase operation failed using FLSW! Trying to erase using Bit-banging"}},
    {"Refused",
     R"({"reject": true})",
     true,
     1,
     0,
     false,
     {"Entering _ToviVz126EraseFlashmage", "Command not valid!",
      "Erase operation failed using FLSW! Trying to erase using Bit-banging"}},
};

TEST_P(Vz126EraseTest, TheFlswEraseIsRetriedAfterReleasingTheFirmwaresHoldThenBitBanged) {
    const EraseCase& row = GetParam();
    // Taken from the row's JSON text, so a new row that runs into time-outs needs "hangs" in its
    // key to get the same treatment.
    const bool timesOut = std::string_view(row.flsw).find("hangs") != std::string_view::npos;
#ifdef ZELM_SANITIZED
    // Each time-out is the core's ten million status polls: minutes under the sanitizers, for a loop of reads.
    if (timesOut) GTEST_SKIP() << "time-outs not run";
#endif
    // Each poll waits through a driver request, and none is read here.
    if (timesOut) machine_.GetRecord().Ignore("tovi_request");
    // A later "flsw" member replaces the fixture's.
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected() + R"(, "flsw": )" + row.flsw + R"(, "firmware_valid": )" +
                                 (row.firmwareValid ? "true" : "false")));
    // A filler other than 0xFF, so that the erased state checked afterwards can only come from the
    // erase.
    std::fill(Bytes().begin(), Bytes().end(), uint8_t{0x33});
    gbe_->Registers().Poke(kEraseRetry, 0x000C0000);
    // The counter is read before the call and compared as a difference, which keeps the result
    // independent of anything counted earlier.
    const unsigned acceptedBefore = Flash().FlswDeviceErases();
    EXPECT_EQ(ToviEraseFlashImage(h_), TOVI_SUCCESS);
    EXPECT_TRUE(std::all_of(Bytes().begin(), Bytes().end(), [](uint8_t b) { return b == 0xFF; }));
    const std::vector<UINT32> commands = WritesTo(kFlswControl);
    // Counts just the device-erase value; other writes to the control register do not disturb the
    // row.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x03000000u), row.commands);
    EXPECT_EQ(Flash().FlswDeviceErases() - acceptedBefore, row.accepted);
    // Only the retry releases bit 19.
    EXPECT_EQ(gbe_->Registers().Peek(kEraseRetry), row.retried ? 0x00040000u : 0x000C0000u);
    // Keeps the traces that appear in the row, with the newline cut off, and compares them in
    // order. A missing, repeated or misplaced text fails the row, but a text the row does not list
    // is dropped and goes unnoticed.
    std::vector<std::string> traces;
    for (const std::string& text : Traces(TOVI_DEBUG_FLASH)) {
        if (std::find(row.traces.begin(), row.traces.end(), text.substr(0, text.size() - 1)) != row.traces.end()) {
            traces.push_back(text.substr(0, text.size() - 1));
        }
    }
    EXPECT_EQ(traces, row.traces);
}

INSTANTIATE_TEST_SUITE_P(Erases, Vz126EraseTest, testing::ValuesIn(kEraseCases), CaseName());

// ---- whole images
// ----------------------------------------------------------------------------------------------------

std::vector<UINT32> g_progress;
// The progress callback is a plain function without a context argument, so the percentages go into
// a global that the test has to clear before the call.
void RecordProgress(UINT32 percent) {
    g_progress.push_back(percent);
}

TEST_F(Vz126FlashModeTest, AnUnprotectedImageWriteKeepsTheBoardsAddressAndReplacesTheWholeFlash) {
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected() + R"(, "firmware_valid": true)", kBoardMacWords));
    // With the chip filled with 0x33, the 0xFF bytes expected behind the image can only come from
    // the erase that precedes the write.
    std::fill(Bytes().begin(), Bytes().end(), uint8_t{0x33});
    std::vector<UINT8> image(0x3000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 7);
    g_progress.clear();
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), RecordProgress), TOVI_SUCCESS);
    // The first six bytes on the chip are the board's address and not the image's, so the
    // comparison with the image starts at byte 6. From 0x3000, where the image ends, the chip must
    // be blank.
    EXPECT_TRUE(std::equal(kBoardMac.begin(), kBoardMac.end(), Bytes().begin()));
    EXPECT_TRUE(std::equal(image.begin() + 6, image.end(), Bytes().begin() + 6));
    EXPECT_TRUE(std::all_of(Bytes().begin() + 0x3000, Bytes().end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(Flash().FlswDeviceErases(), 1u);
    ASSERT_FALSE(g_progress.empty());
    // Intermediate percentages are left open; the last report has to be 100.
    EXPECT_EQ(g_progress.back(), 100u);
}

TEST_F(Vz126FlashModeTest, AnImageLargerThanTheFlashIsRefusedBeforeAnythingIsErased) {
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), kBoardMacWords));
    std::fill(Bytes().begin(), Bytes().end(), uint8_t{0x33});
    // One byte more than the 0x80000 bytes of the chip.
    std::vector<UINT8> image(0x80001, 0x00);
    EXPECT_EQ(ToviWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr), kBadImage);
    EXPECT_TRUE(Traced("Flash image doesn't fit flash device"));
    EXPECT_TRUE(WritesTo(kFlswControl).empty());
    // The board's address is not copied into the image before the size has been checked, so a
    // refused image comes back with its first bytes unchanged.
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 6, [](UINT8 b) { return b == 0x00; }));
}

// imageSize is the length told to the call and may be smaller than the eight-byte buffer. The
// bytes behind it keep the 0xEE filler and so reveal a write past the end.
struct MacCase {
    std::string name;
    WordList words;
    UINT32 imageSize;
    std::array<UINT8, 8> expected;
};

class Vz126MacAddressTest : public Vz126FlashModeTest, public testing::WithParamInterface<MacCase> {};

// An address of all ones or all zeros counts as blank and leaves the image's own bytes alone. The
// all-zeros row sets no words and relies on words 0 to 2 being zero in the shadow RAM laid by the
// fixture. With an image of four bytes, the first four bytes of the address are copied and the
// rest is dropped.
const MacCase kMacCases[] = {
    {"BoardAddress",
     {{0x00, 0x1B00}, {0x01, 0x4321}, {0x02, 0x6587}},
     8,
     {0x00, 0x1B, 0x21, 0x43, 0x87, 0x65, 0xEE, 0xEE}},
    {"AllOnes", {{0x00, 0xFFFF}, {0x01, 0xFFFF}, {0x02, 0xFFFF}}, 8, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"AllZeros", {}, 8, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"ShortImage",
     {{0x00, 0x1B00}, {0x01, 0x4321}, {0x02, 0x6587}},
     4,
     {0x00, 0x1B, 0x21, 0x43, 0xEE, 0xEE, 0xEE, 0xEE}},
};

TEST_P(Vz126MacAddressTest, TheBoardsAddressReplacesTheImagesUnlessItIsBlank) {
    const MacCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), row.words));
    std::array<UINT8, 8> image{};
    image.fill(0xEE);
    // Success is expected in each row: neither a blank address nor a short image is an error.
    EXPECT_EQ(_ToviVz126ProtectMacAddress(h_, image.data(), row.imageSize), TOVI_SUCCESS);
    EXPECT_EQ(image, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Vz126MacAddressTest, testing::ValuesIn(kMacCases), CaseName());

// Needs no simulated device, since the function works on the buffer alone.
TEST(Vz126ImageChecksumTest, Word0x3fBringsWords0To0x3fTo0xBaba) {
    std::vector<UINT8> image = Image(0x200);
    for (unsigned word = 0; word < 0x3F; ++word) image[2 * word] = static_cast<UINT8>(word + 1);
    // A byte behind word 0x3F, which ends at 0x7F. It must neither enter the sum nor be changed.
    image[0x100] = 0x77;
    // 1 + 2 + ... + 63 = 0x07E0.
    ASSERT_EQ(_ToviVZ10xUpdateChecksumInImage(image.data(), 0x200), TOVI_SUCCESS);
    // 0xBABA - 0x07E0 = 0xB2DA, stored low byte first at 0x7E and 0x7F.
    EXPECT_EQ(image[0x7E], 0xDA);
    EXPECT_EQ(image[0x7F], 0xB2);
    EXPECT_EQ(image[0x100], 0x77);

    // Words 0 to 0x3F take 128 bytes, so 100 are too few. The image must be left as it was, and a
    // null image gets the same status.
    std::vector<UINT8> tooSmall(100, 0x11);
    EXPECT_EQ(_ToviVZ10xUpdateChecksumInImage(tooSmall.data(), 100), kBadImage);
    EXPECT_EQ(tooSmall, std::vector<UINT8>(100, 0x11));
    EXPECT_EQ(_ToviVZ10xUpdateChecksumInImage(nullptr, 0x200), kBadImage);
}

TEST_F(Vz126FlashModeTest, AnUnprotectedSharedImageCarriesTheBoardsIdentityAndAValidChecksum) {
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected() + R"(, "firmware_valid": true)", kBoardMacWords));
    // Bank 0 valid, its alternate address area at word 0x50.
    std::vector<UINT8> image = Image(0x4000, {{0x00, 0xAAAA},
                                              {0x01, 0xAAAA},
                                              {0x02, 0xAAAA},
                                              {0x05, 0x1234},
                                              {0x12, 0x4000},
                                              {0x37, 0x0050},
                                              {0x50, 0x1111},
                                              {0x3F, 0x0000}});
    // The image is altered in place before it is written: the board's address goes into words 0 to
    // 2, and word 0x3F is recomputed to match. A caller who needs the original has to keep a copy.
    ASSERT_EQ(ToviWriteSharedFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr), TOVI_SUCCESS);
    const std::span<const uint8_t> flash = Bytes();
    EXPECT_TRUE(std::equal(kBoardMac.begin(), kBoardMac.end(), flash.begin()));
    // Word 5 is the image's own and has to pass through unchanged. Byte 0xA0 is word 0x50, to
    // which word 0x37 points; its 0x1111 must have been blanked to 0xFFFF.
    EXPECT_EQ(le::Read16Or(flash, 0x0A), 0x1234);
    EXPECT_EQ(le::Read16Or(flash, 0xA0), 0xFFFF);
    // Adds up what is on the chip, the checksum word included, so it would also catch an image
    // changed after its checksum was computed.
    UINT16 sum = 0;
    for (unsigned word = 0; word <= 0x3F; ++word) sum = static_cast<UINT16>(sum + le::Read16Or(flash, 2 * word));
    EXPECT_EQ(sum, 0xBABA);
    // The caller's image is the one written.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST_F(Vz126FlashModeTest, ASharedImageTooShortForItsChecksumIsRefusedUntouched) {
    ASSERT_NO_FATAL_FAILURE(Open(Unprotected(), kBoardMacWords));
    // Below the 128 bytes that the checksum needs. The unchanged 0x11 bytes show that the refusal
    // comes before the board's address is copied in.
    std::vector<UINT8> image(100, 0x11);
    EXPECT_EQ(ToviWriteSharedFlashImage(h_, image.data(), 100, nullptr), kBadImage);
    EXPECT_EQ(image, std::vector<UINT8>(100, 0x11));
    EXPECT_TRUE(WritesTo(kFlswControl).empty());
    EXPECT_TRUE(Traced("Error: _ToviVz126WriteSharedFlashImage returned c86a2010"));
}

unsigned g_protectedWrites = 0;
// Stands in for the image write in the function table. It ignores its arguments and counts the
// call, so a test can tell that the firmware step was reached without carrying it out.
TOVI_STATUS AcceptingImageWrite(TOVI_ADAPTER_HANDLE, UINT8*, UINT32, TOVI_WRITE_FLASH_CALLBACK) {
    ++g_protectedWrites;
    return TOVI_SUCCESS;
}

TEST_F(Vz126FlashModeTest, AProtectedSharedImageWritesItsShadowRamWithTheDevicesFreeAreaWords) {
    // Words 5, 0x40 and 0x41 differ from those in the image below, so each check at the end can
    // tell which side a word came from.
    ASSERT_NO_FATAL_FAILURE(Open(Protected(3), {{0x10, 0x8040}, {0x40, 0x8060}, {0x41, 0x0010}, {0x05, 0x0101}}));
    // The firmware module update is another unit's; here it only has to succeed.
    Adapter().NdiFunctions.ToviFuncWriteFlashImage = AcceptingImageWrite;
    g_protectedWrites = 0;
    // Bank 1 valid: its words are the ones written.
    std::vector<UINT8> image = Image(
        0x4000, {{0x812, 0x4000}, {0x805, 0x5A5A}, {0x840, 0x8070}, {0x841, 0x0020}, {0x810, 0x8040}, {0x806, 0x0606}});
    ASSERT_EQ(ToviWriteSharedFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr), TOVI_SUCCESS);
    // The firmware part goes through the replaced table slot exactly once. The slot had to be
    // replaced after Open, because the identification there fills the table.
    EXPECT_EQ(g_protectedWrites, 1u);
    EXPECT_TRUE(Traced("Writing EEPROM portion of shared flash image."));
    const std::vector<uint16_t>& words = ShadowWords();
    // Word 0x805 of the image is word 5 of bank 1, and its value replaces the device's 0x0101.
    // Words 0x40 and 0x41 stay at the device's 0x8060 and 0x0010 although the image carries 0x8070
    // and 0x0020, so the free area keeps the place and size it has on this board.
    EXPECT_EQ(words[0x05], 0x5A5A);
    EXPECT_EQ(words[0x06], 0x0606);
    EXPECT_EQ(words[0x40], 0x8060);
    EXPECT_EQ(words[0x41], 0x0010);
}

}  // namespace
