// Module 0's flash: the size the EEPROM configures and the EEPROM validity it rests on (on a VZ121 whose adapter
// type is set to the one under test, the size rules differ by type only); detection, identification through the
// serial chip on FLA's pins, the getters, the I/O window, the write-enable field, FLOP, the FLA erase and the
// VZ114's whole-image erase and write that keep the first 8 KB, against the simulated controller's "flash" part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_init_test_support.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/toviflash.h"

namespace {

constexpr UINT32 kNvm = 0x20000000;
constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdEepromValid = 1u << 8;

// The EEPROM holding these words, zeros elsewhere, and word 0x3F making words 0x00-0x3F sum to 0xBABA (or not).
void LayWords(sim::gbe::Controller& gbe, std::initializer_list<std::pair<unsigned, UINT16>> given, bool valid) {
    // Works on the simulator's words directly, with no driver access. Each given word must be
    // listed once and lie below 0x3F: a repeated one would be summed twice but stored once, and
    // one beyond 0x3F would be summed although the checksum does not cover it.
    std::vector<uint16_t>& words = sim::gbe::FindPart<sim::gbe::EepromPart>(gbe)->Words();
    // Clears what the previous case laid, which would otherwise upset both the size and the sum.
    std::fill(words.begin(), words.end(), 0);
    UINT16 sum = 0;
    for (const auto& [word, value] : given) {
        words[word] = value;
        sum = static_cast<UINT16>(sum + value);
    }
    // With 0x0700 as the only word, 0x3F becomes 0xB3BA and the sum is 0xBABA; an invalid EEPROM
    // sums to 0xBABB. The casts keep the arithmetic modulo 65,536, as the checksum needs.
    words[0x3F] = static_cast<UINT16>(0xBABA - sum + (valid ? 0 : 1));
}

class Vz10xFlashSizeTest : public vz10x_test::Vz10xAdapterTest {
protected:
    void SetUp() override {
        // Opened with the NVM flag alone, so these tests need no flash part and exercise only the
        // EEPROM rules.
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ121_0,
                       R"({"registers": {"0x0010": "0x1100"},
                           "eeprom": {"protocol": "spi", "address_bits": 8, "word_count": 256, "eerd": {}}})",
                       kNvm),
                  TOVI_SUCCESS);
    }
    void Words(std::initializer_list<std::pair<unsigned, UINT16>> given, bool valid = true) {
        LayWords(*gbe_, given, valid);
    }
};

// The size is 64 KB << code, and the types differ in where the code lies and which bit cuts 128
// KB. For type 67, word 0x0F = 0x0300 is code 3, 512 KB; bit 0 of word 0x28 is clear, so 0x80000 -
// 0x20000 = 0x60000 remains. For type 60, 0x0500 is code 5 and 0x10000 << 5 = 0x200000.
TEST_F(Vz10xFlashSizeTest, TheSizeCodeAndTheFirmwareBitOfEachType) {
    const struct {
        const char* name;
        TOVI_MAC_TYPE type;
        std::initializer_list<std::pair<unsigned, UINT16>> words;
        UINT32 size;
    } cases[] = {
        {"type 7: bits 10:9 of word 0x0F", 7, {{0x0F, 0x0700}}, 0x80000},
        {"type 7: bit 8 not counted", 7, {{0x0F, 0x0100}}, 0x10000},
        {"type 60: bits 10:8 of word 0x0F", 60, {{0x0F, 0x0500}}, 0x200000},
        {"type 62: 256 KB, no cut below type 64", 62, {{0x0F, 0x0200}}, 0x40000},
        {"type 64: word 0x0F bit 5 clear cuts 128 KB", 64, {{0x0F, 0x0200}}, 0x20000},
        {"type 64: bit 5 set keeps the size", 64, {{0x0F, 0x0220}}, 0x40000},
        {"type 64: below 256 KB nothing is cut", 64, {{0x0F, 0x0100}}, 0x20000},
        {"type 65: bits 3:1 of word 0x28, bit 0 set", 65, {{0x28, 0x0007}}, 0x80000},
        {"type 65: bit 0 clear cuts 128 KB", 65, {{0x28, 0x0006}}, 0x60000},
        {"type 67: word 0x0F code, word 0x28 bit 0 clear", 67, {{0x0F, 0x0300}}, 0x60000},
        {"type 68: bits 2:0 of word 0x11", 68, {{0x11, 0x0004}, {0x28, 0x0001}}, 0x100000},
        {"type 68: a code below 3 gives 64 KB", 68, {{0x11, 0x0002}, {0x28, 0x0001}}, 0x10000},
        {"type 68: code 3, bit 0 clear", 68, {{0x11, 0x0003}}, 0x60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Words(c.words);
        // The type is read at each call, so one open adapter serves all the cases.
        Adapter().ToviMacType = c.type;
        EXPECT_EQ(_ToviVz10xGetEepromFlashSize(&Adapter()), c.size);
    }
}

// The same word 0x0F is laid twice and only the checksum differs, so the fall back to 64 KB comes
// from validity and not from the size code.
TEST_F(Vz10xFlashSizeTest, AnEepromThatIsNotValidGives64Kb) {
    Words({{0x0F, 0x0700}}, false);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), FALSE);
    EXPECT_EQ(_ToviVz10xGetEepromFlashSize(&Adapter()), 0x10000u);
    Words({{0x0F, 0x0700}});
    // Turned on only now, so the list compared below holds the traces of the second validity check
    // alone.
    ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), TRUE);
    EXPECT_EQ(Traces(TOVI_DEBUG_FLASH),
              (std::vector<std::string>{"Entering _ToviVz10xIsEepromValid\n", "Validating EEPROM checksum\n"}));
}

TEST_F(Vz10xFlashSizeTest, AnOnboardNvmFlashIsValidByEecdBit8Alone) {
    // A bad checksum throughout, so a TRUE further down cannot come from the checksum.
    Words({{0x0F, 0x0300}}, false);
    Adapter().ToviMacType = 31;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), FALSE) << "an EEPROM, not the flash";
    // Type 31 was not enough by itself; the NVM kind has to be the on-board flash as well.
    Hw().nvm.type = kevra_nvm_flash_hw;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), TRUE);
    ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, kEecdEepromValid), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), TRUE) << "whatever the checksum";
    ASSERT_EQ(ToviWriteMacRegister32(h_, kEecd, 0), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xIsEepromValid(&Adapter()), FALSE);
    // The converse: the NVM kind is still the on-board flash, but type 60 is not one that has it.
    Adapter().ToviMacType = 60;
    EXPECT_EQ(_ToviVz10xIsVarnokOnboardNvmFlash(&Adapter()), FALSE) << "only types 30 and 31";
}

// ---- detection, identification and access -------------------------------------------------------------------------

constexpr UINT32 kFlashFlags = 0x40000000;
constexpr TOVI_STATUS kNoFlash = 0xC86A200D;
constexpr UINT64 kFlashBar = 0xF7D00000;
constexpr UINT32 kFla = 0x001C;
constexpr UINT32 kFlop = 0x103C;

// A VZ121 (type 60) with a flash BAR 1 and a third memory BAR, so that detection finds the flash window, and the
// "flash" part on FLA, the flash BAR and the I/O window.
class Vz10xFlashTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // Takes the flash part as the text of a JSON object, and in more the members that follow it,
    // without the closing brace. BAR 1 must be in place before the open, since detection looks for
    // the flash window there.
    TOVI_STATUS OpenFlash(const std::string& flash, UINT32 initFlags = kFlashFlags,
                          const std::string& more = R"("eeprom": {"protocol": "spi", "address_bits": 8,
                                                        "word_count": 256, "eerd": {}})") {
        const auto options = sim::description::json::parse(R"({"flash_bar": 1, "registers": {"0x0010": "0x1100"},
                                                               "flash": )" +
                                                           flash + ", " + more + "}");
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId,
                                            KEVRA_DEV_ID_VZ121_0, sim::PciFunction::kExtendedConfigSize);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = 0x20000});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = 0x80000});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        function_->SetBar(3, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7E00000, .size = 0x4000});
        function_->SetWord(sim::kPciCommandOffset, 0x0007);
        gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
        // Reported as a status because a helper that returns a value cannot use ASSERT; the
        // callers assert on it.
        if (gbe_ == nullptr) return TOVI_INVALID_PARAMETER;
        return OpenInstalled(initFlags);
    }
    sim::gbe::FlashPart& Flash() { return *sim::gbe::FindFlash(*gbe_); }
    void Words(std::initializer_list<std::pair<unsigned, UINT16>> given) { LayWords(*gbe_, given, true); }
    // Simulated time in whole milliseconds, rounded down, so the long waits below cost no real
    // time.
    uint64_t NowMs() { return machine_.Clock().MonotonicNs() / 1'000'000; }
};

// A chip is present, so only the missing flag can cause these answers. Each query must also set
// its output to the "no flash" value, not just return the error.
TEST_F(Vz10xFlashTest, WithoutTheFlashFlagEveryQueryAnswersNoFlash) {
    ASSERT_EQ(OpenFlash(R"({"size": 65536, "jedec_id": "0xEF1112"})", 0), TOVI_SUCCESS);
    UINT16 id = 0;
    EXPECT_EQ(_ToviVz10xGetFlashChipId(h_, &id), kNoFlash);
    EXPECT_EQ(id, 0xFFFF);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    UINT32 size = 1;
    EXPECT_EQ(_ToviVz10xGetFlashSize(h_, &size), kNoFlash);
    EXPECT_EQ(size, 0u);
    TOVI_FLASH_INFORMATION info{};
    EXPECT_EQ(_ToviVz10xGetFlashInfoStructure(h_, &info), kNoFlash);
    EXPECT_EQ(info.FlashId, 0xFFFF);
    EXPECT_EQ(info.FlashChipInfo.FlashId, 0xFFFF);
    void* mapped = nullptr;
    EXPECT_EQ(ToviVz10xGetFlashAddress(h_, &mapped, nullptr), kNoFlash);
    EXPECT_EQ(mapped, nullptr);
    UINT8 byte = 0;
    EXPECT_EQ(ToviVz10xReadFlashIo8(h_, 0, &byte), kNoFlash);
    // None of the queries may have mapped the window on its way to the error.
    EXPECT_EQ(Adapter().FlashInfo.MappedFlashAddress, nullptr);
}

class Vz10xFlashInitTest : public vz10x_init_test::Vz10xInitTest {};

// Initialisation fails after it has begun, so the test looks at what is left behind: no handle and
// no mapping.
TEST_F(Vz10xFlashInitTest, AVthAdapterWithNvmButNoFlashFlagDoesNotInitialise) {
    Install({.device = KEVRA_DEV_ID_VTH8LAN_0});
    EXPECT_EQ(Open(0x20000000), kNoFlash);
    EXPECT_EQ(h_, nullptr);
    // Without this the next check would also pass if the open had failed before mapping anything.
    EXPECT_FALSE(Maps().empty());
    EXPECT_TRUE(StillMapped().empty()) << "every window mapped is unmapped again";
}

// The ID comes from a register here, not from the serial pins. 0x4D12BF01 has maker 0xBF in bits
// 15:8 and takes 0x4D from bits 31:24; 0x0040EF01 has maker 0xEF and takes 0x40 from bits 23:16.
// In the first two cases BARCTRL does carry flash bits, so the window is missing because there is
// no ID.
TEST_F(Vz10xFlashTest, TheJedecRegisterOfAVz126) {
    ASSERT_EQ(OpenFlash("{}"), TOVI_SUCCESS);
    const struct {
        const char* name;
        UINT32 jedec;
        UINT32 barctrl;
        UINT16 id;
        bool window;
    } cases[] = {
        {"all ones above the low byte: none", 0xFFFFFF12, 0x2700, 0xFFFF, false},
        {"low byte 0xFF: none", 0x001240FF, 0x2700, 0xFFFF, false},
        {"manufacturer 0xBF: 0xBF00 | bits 31:24", 0x4D12BF01, 0x0100, 0xBF4D, true},
        {"another maker: bits 15:8, then bits 23:16", 0x0040EF01, 0x2000, 0xEF40, true},
        {"BARCTRL without flash bits: no window", 0x0040EF01, 0x08FF, 0xEF40, false},
    };
    Adapter().ToviMacType = 68;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in the simulated controller directly, so detection starts from these values.
        gbe_->Registers().Poke(0x12068, c.jedec);
        gbe_->Registers().Poke(0x05BFC, c.barctrl);
        // A non-zero start, so a case without a window shows that detection clears the address.
        Adapter().FlashInfo.FlashAddress = 1;
        _TOVI_DEVICE device{};
        _ToviVz10xDetectFlash(&Adapter(), &device);
        EXPECT_EQ(Adapter().FlashInfo.FlashId, c.id);
        // The window lies inside BAR 0, 128 KB from its start, and not in a BAR of its own.
        EXPECT_EQ(Adapter().FlashInfo.FlashAddress, c.window ? kMemoryBar + 0x20000 : 0u);
    }
}

// Two sizes have to stay apart: the chip's real 256 KB in ActualFlashSize and the smaller size the
// getter returns after the EEPROM's cut.
TEST_F(Vz10xFlashTest, SerialIdentificationThroughFlaAndTheEepromCut) {
    ASSERT_EQ(OpenFlash(R"({"size": 262144, "jedec_id": "0xEF1112"})", kFlashFlags | kNvm), TOVI_SUCCESS);
    EXPECT_EQ(Adapter().FlashInfo.FlashAddress, kFlashBar) << "the second memory BAR";
    EXPECT_EQ(Adapter().FlashInfo.SerialFlashOffsets.FlashClockRegister.RegisterOffset, kFla);
    // A VZ123's flash size word: 256 KB, bit 5 clear.
    Words({{0x0F, 0x0200}});
    // Type 64 is the first whose word 0x0F bit 5 matters; under the VZ121's type 60 the same word
    // would give the full 256 KB.
    Adapter().ToviMacType = 64;
    Adapter().FlashInfo.FlashAddress = kFlashBar;
    UINT32 size = 0;
    EXPECT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 0x20000u) << "the EEPROM's 256 KB less 128 KB";
    EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 0x40000u);
    EXPECT_EQ(Adapter().FlashInfo.FlashId, 0xEF11);
    UINT32 flop = 0;
    ASSERT_EQ(ToviReadMacRegister32(h_, kFlop, &flop), TOVI_SUCCESS);
    // Type 64 gets the plain opcodes; bits 16 and 18 are used for the on-board flash types.
    EXPECT_EQ(flop, 0x00C7u) << "chip erase 0xC7, no small sector erase";
    void* mapped = nullptr;
    TOVI_PHYSICAL_ADDRESS physical = 0;
    EXPECT_EQ(ToviVz10xGetFlashAddress(h_, &mapped, &physical), TOVI_SUCCESS);
    EXPECT_EQ(physical, kFlashBar);
    // Stored in the chip after the window was mapped, so the read below must reach the chip itself
    // and not a copy.
    Flash().Bytes()[5] = 0x5A;
    EXPECT_EQ(mapped, Adapter().FlashInfo.MappedFlashAddress);
    UINT8 byte = 0;
    EXPECT_EQ(ToviMemReadFlash8(h_, 5, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 0x5A) << "the mapped window shows the chip's bytes";
}

// An access writes the address port first and then uses a data port chosen by the low two bits of
// the index. For index 2 the address is 0x80002 and the data port is kIoBase + 4 + 2.
TEST_F(Vz10xFlashTest, TheIoWindowAndItsBounds) {
    ASSERT_EQ(OpenFlash(R"({"size": 65536, "jedec_id": "0xEF1112"})"), TOVI_SUCCESS);
    UINT32 size = 0;
    // The bounds below are measured against this identified size of 64 KB.
    ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    ASSERT_EQ(size, 0x10000u);
    Forget();
    EXPECT_EQ(ToviVz10xWriteFlashIo16(h_, 2, 0xBEEF), TOVI_SUCCESS);
    const std::vector<vz10x_test::PortWrite> writes = PortWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (vz10x_test::PortWrite{kIoBase, 0x80002}));
    EXPECT_EQ(writes[1].port, kIoBase + 6u) << "data port 4 + (index & 3)";
    Forget();
    // Placed in the chip directly, so the read is checked independently of the write above; the
    // lower address holds the low byte.
    Flash().Bytes()[2] = 0x34;
    Flash().Bytes()[3] = 0x12;
    UINT16 word = 0;
    EXPECT_EQ(ToviVz10xReadFlashIo16(h_, 2, &word), TOVI_SUCCESS);
    EXPECT_EQ(word, 0x1234u) << "bytes 2 and 3";
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().path, sim::gbe::Path::kIo);
    UINT32 dword = 0;
    Flash().Bytes()[0x100] = 0x11;
    Flash().Bytes()[0x103] = 0x44;
    EXPECT_EQ(ToviVz10xReadFlashIo32(h_, 0x100, &dword), TOVI_SUCCESS);
    // Only bytes 0x100 and 0x103 were set here, so the middle two are masked out.
    EXPECT_EQ(dword & 0xFF0000FFu, 0x44000011u);

    // 0xFFFC + 4 is exactly 0x10000 and still fits, while 0xFFFD + 4 is one too many. 0xFFFFFFFE +
    // 4 would wrap to 2 in 32 bits and seem to fit, so the check must not rely on a 32-bit sum.
    const struct {
        const char* name;
        UINT32 index;
        TOVI_STATUS status;
    } bounds[] = {
        {"last dword", 0xFFFC, TOVI_SUCCESS},
        {"one byte beyond", 0xFFFD, TOVI_INVALID_PARAMETER},
        {"wraps in 32 bits", 0xFFFFFFFE, TOVI_INVALID_PARAMETER},
    };
    for (const auto& c : bounds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToviVz10xReadFlashIo32(h_, c.index, &dword), c.status);
        EXPECT_EQ(ToviVz10xWriteFlashIo32(h_, c.index, 0), c.status);
    }
    // The index is valid here, so the refusal is for the null buffer; the null handle below has a
    // status of its own.
    EXPECT_EQ(ToviVz10xReadFlashIo8(h_, 0xFFFF, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(ToviVz10xReadFlashIo8(nullptr, 0, reinterpret_cast<UINT8*>(&dword)), 0xC86A2001);
}

TEST_F(Vz10xFlashTest, WriteEnableFieldAndFlopOpcodes) {
    ASSERT_EQ(OpenFlash("{}"), TOVI_SUCCESS);
    // Starts with both bits of the write field set, so each call must clear one as well as keep
    // the other: 0x1133 becomes 0x1123 when enabled and 0x1113 when disabled. The remaining low
    // bits must survive.
    ASSERT_EQ(ToviWriteMacRegister32(h_, 0x0010, 0x1133), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz10xEnableFlashWrites(h_), TOVI_SUCCESS);
    UINT32 eecd = 0;
    ASSERT_EQ(ToviReadMacRegister32(h_, 0x0010, &eecd), TOVI_SUCCESS);
    EXPECT_EQ(eecd & 0xFFFF, 0x1123u);
    EXPECT_EQ(_ToviVz10xDisableFlashWrites(h_), TOVI_SUCCESS);
    ASSERT_EQ(ToviReadMacRegister32(h_, 0x0010, &eecd), TOVI_SUCCESS);
    EXPECT_EQ(eecd & 0xFFFF, 0x1113u);

    TOVI_FLASH_CHIP_INFORMATION& chip = Adapter().FlashInfo.FlashChipInfo;
    // For type 31 with 4 KB sectors of maker 0xEF: 0xC7 | 0x20 << 8 is 0x20C7, then bit 16 for the
    // sector size and bit 18 for bursts make 0x520C7. A 0xBF part takes no bursts, and with 32 KB
    // sectors no bit 16 either.
    const struct {
        const char* name;
        TOVI_MAC_TYPE type;
        UINT16 id;
        UINT32 smallSector;
        UINT32 flop;
    } cases[] = {
        {"type 60: chip erase | sector erase << 8", 60, 0xBF41, 0x1000, 0x20C7},
        {"type 31, 4 KB sectors of another maker: bits 16 and 18", 31, 0xEF40, 0x1000, 0x520C7},
        {"type 31, 0xBF part of 32 KB sectors: no bits", 31, 0xBF41, 0x8000, 0x20C7},
        {"type 40 writes nothing", 40, 0xEF40, 0x1000, 0x12345678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value none of the opcodes produce, so it shows whether FLOP was written at all and
        // that a write replaces the whole register.
        ASSERT_EQ(ToviWriteMacRegister32(h_, kFlop, 0x12345678), TOVI_SUCCESS);
        Adapter().ToviMacType = c.type;
        chip.FlashId = c.id;
        chip.ChipErase = 0xC7;
        chip.SmallSectorErase = 0x20;
        chip.SmallSectorSize = c.smallSector;
        _ToviVz10xSetFlashOpcodesInRegisterSet(&Adapter());
        UINT32 flop = 0;
        ASSERT_EQ(ToviReadMacRegister32(h_, kFlop, &flop), TOVI_SUCCESS);
        EXPECT_EQ(flop, c.flop);
    }

    // The way back, from FLOP to a chip row. The low byte is 0 in each case, so the sector-erase
    // byte in bits 15:8 decides: 0xD7 and 0x20 are known and 0x52 is not.
    const struct {
        UINT32 flop;
        TOVI_STATUS status;
        UINT16 id;
    } back[] = {{0xD700, TOVI_SUCCESS, 0x9D00}, {0x2000, TOVI_SUCCESS, 0xBF00}, {0x5200, 0x086A200E, 0}};
    for (const auto& c : back) {
        SCOPED_TRACE(c.flop);
        // Cleared so that the result of the previous case cannot carry over.
        Adapter().FlashInfo.FlashId = 0;
        ASSERT_EQ(ToviWriteMacRegister32(h_, kFlop, c.flop), TOVI_SUCCESS);
        EXPECT_EQ(_ToviVz10xSetSerialCommandsFromRegisterSet(&Adapter()), c.status);
        if (c.status == TOVI_SUCCESS) {
            // FLOP holds no capacity, so a row found this way gets a fixed 512 KB.
            EXPECT_EQ(Adapter().FlashInfo.ActualFlashSize, 0x80000u);
        }
    }
}

// The chip stays busy for 5 ms, so the call has to wait for FLA's busy bit before it restores
// EECD.
TEST_F(Vz10xFlashTest, EraseThroughFla) {
    ASSERT_EQ(OpenFlash(R"({"size": 4096, "jedec_id": "0xEF1112", "erase_us": 5000})"), TOVI_SUCCESS);
    // The write field starts at 0x20, writes enabled, so the test can tell restoring it from
    // merely disabling writes.
    ASSERT_EQ(ToviWriteMacRegister32(h_, 0x0010, 0x1120), TOVI_SUCCESS);
    Flash().Bytes()[7] = 0;
    Forget();
    EXPECT_EQ(_ToviVz10xRegisterSetEraseFlashImage(h_), TOVI_SUCCESS);
    EXPECT_EQ(Flash().Bytes()[7], 0xFF);
    const std::vector<vz10x_test::RegisterAccess> writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, 0x0010u);
    // Both bits of the field must be clear before the erase bit is written, hence the fixed order
    // of the three writes.
    EXPECT_EQ(writes[0].value & 0x30, 0u) << "write field cleared";
    EXPECT_EQ(writes[1].offset, kFla);
    EXPECT_EQ(writes[1].value, 0x80000000u);
    EXPECT_EQ(writes[2].offset, 0x0010u);
    EXPECT_EQ(writes[2].value & 0xFFFF, 0x1120u) << "restored";
}

// The chip stays busy for good, so only the time limit can end the wait. The result must be the
// write failure, with the busy trace as its single message.
TEST_F(Vz10xFlashTest, AnEraseBusyForEverFailsAfter100000Ms) {
    ASSERT_EQ(OpenFlash(R"({"size": 4096, "jedec_id": "0xEF1112", "erase_never": true})"), TOVI_SUCCESS);
    ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
    const uint64_t start = NowMs();
    EXPECT_EQ(_ToviVz10xRegisterSetEraseFlashImage(h_), 0xC86A2011);
    EXPECT_GE(NowMs() - start, 100000u);
    // The upper bound catches a poll loop that overshoots its limit by a second or more.
    EXPECT_LT(NowMs() - start, 101000u);
    EXPECT_EQ(
        Traces(TOVI_DEBUG_FLASH),
        (std::vector<std::string>{"FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n"}));
}

// The enable call returns no status. When the grant does not come it stops waiting and still sets
// the pins to idle.
TEST_F(Vz10xFlashTest, TheGrantIsAwaitedThenThePinsIdle) {
    ASSERT_EQ(OpenFlash(R"({"never_granted": true})"), TOVI_SUCCESS);
    const uint64_t start = NowMs();
    Forget();
    _ToviVz10xSerialFlashEnableBitInterface(&Adapter());
    EXPECT_GE(NowMs() - start, 1000u) << "10,000 polls 100 us apart";
    UINT32 fla = 0;
    ASSERT_EQ(ToviReadMacRegister32(h_, kFla, &fla), TOVI_SUCCESS);
    // The mask covers the three output pins and bits 4 and 5. 0x12 is the request in bit 4 plus
    // chip select in bit 1, so clock, data in and bit 5 must be 0.
    EXPECT_EQ(fla & 0x37, 0x12u) << "request held, chip select high, data in and clock low";
    _ToviVz10xSerialFlashDisableBitInterface(&Adapter());
    ASSERT_EQ(ToviReadMacRegister32(h_, kFla, &fla), TOVI_SUCCESS);
    // The disable call must drop the request even though it was not granted.
    EXPECT_EQ(fla & 0x10, 0u);
}

// Three layouts: type 7 splits the pins over two registers, type 68 has them at 0x1201C and type
// 40 in FLA. SoPosition is the bit number of the So mask, so 0x40000 goes with 18 and 0x8 with 3.
TEST_F(Vz10xFlashTest, TheRegistersTheSerialAndFlswInterfacesUse) {
    ASSERT_EQ(OpenFlash("{}"), TOVI_SUCCESS);
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 clock, sck, cs, data, si, so;
        UINT8 position;
        UINT32 flswControl, flswData, flswCount;
    } cases[] = {
        {7, 0x00018, 0x40, 0x80, 0x00000, 0x80000, 0x40000, 18, 0, 0, 0},
        {68, 0x1201C, 0x1, 0x2, 0x1201C, 0x4, 0x8, 3, 0x12048, 0x1204C, 0x12050},
        {40, 0x0001C, 0x1, 0x2, 0x0001C, 0x4, 0x8, 3, 0, 0, 0},
    };
    TOVI_FLASH_INFORMATION& flash = Adapter().FlashInfo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Adapter().ToviMacType = c.type;
        // Filled with ones so that the zeros expected for types 7 and 40 must have been written.
        flash.FlswFlashOffsets = {{1}, {1}, {1}};
        _ToviVz10xSerialFlashDetectRegisters(&Adapter());
        _ToviVz10xFlswFlashDetectRegisters(&Adapter());
        const TOVI_SERIAL_FLASH_OFFSETS& serial = flash.SerialFlashOffsets;
        EXPECT_EQ(serial.FlashClockRegister.RegisterOffset, c.clock);
        EXPECT_EQ(serial.FlashClockRegister.Sck, c.sck);
        EXPECT_EQ(serial.FlashClockRegister.Cs, c.cs);
        EXPECT_EQ(serial.FlashDataRegister.RegisterOffset, c.data);
        EXPECT_EQ(serial.FlashDataRegister.Si, c.si);
        EXPECT_EQ(serial.FlashDataRegister.So, c.so);
        EXPECT_EQ(serial.FlashDataRegister.SoPosition, c.position);
        EXPECT_EQ(serial._ToviEnableSerialFlashInterface, &_ToviVz10xSerialFlashEnableBitInterface);
        EXPECT_EQ(serial._ToviDisableSerialFlashInterface, &_ToviVz10xSerialFlashDisableBitInterface);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswCtlRegister.RegisterOffset, c.flswControl);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswDataRegister.RegisterOffset, c.flswData);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswCntRegister.RegisterOffset, c.flswCount);
    }
}

TEST_F(Vz10xFlashTest, AVz104DrivesTheFlashPinsThroughCtrlAndCtrlExt) {
    constexpr UINT32 kCtrl = 0x0000;
    constexpr UINT32 kCtrlExt = 0x0018;
    ASSERT_EQ(OpenFlash("{}"), TOVI_SUCCESS);
    Adapter().ToviMacType = 7;
    _ToviVz10xSerialFlashDetectRegisters(&Adapter());
    // Bit 22 starts set, and so does the clock bit 0x40 in the next register, so the enable call
    // has to clear both.
    gbe_->Registers().Poke(kCtrl, 0x00400000);
    gbe_->Registers().Poke(kCtrlExt, 0x00000040);
    Forget();
    _ToviVz10xSerialFlashEnableBitInterface(&Adapter());
    std::vector<vz10x_test::RegisterAccess> writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().offset, kCtrlExt);
    // 0x0C00 for bits 10 and 11, 0x80 for chip select and 0x10 for bit 4 add up to 0x0C90.
    EXPECT_EQ(writes.back().value, 0x0C90u) << "bits 10 and 11, then bit 4; chip select high, clock low";
    UINT32 ctrl = 0;
    ASSERT_EQ(ToviReadMacRegister32(h_, kCtrl, &ctrl), TOVI_SUCCESS);
    // The mask takes bits 23, 22 and 19; bit 19 is this type's data-in pin.
    EXPECT_EQ(ctrl & 0x00C80000, 0x00800000u) << "bit 22 cleared, bit 23 set, data in low";

    Forget();
    _ToviVz10xSerialFlashDisableBitInterface(&Adapter());
    writes = Writes();
    ASSERT_GE(writes.size(), 3u);
    // Only the last three writes matter, as pin changes may come before them. Their order is the
    // enable's in reverse: bit 4, then CTRL bit 23, then bits 10 and 11, with chip select still
    // high at the end.
    const std::vector<vz10x_test::RegisterAccess> last(writes.end() - 3, writes.end());
    EXPECT_EQ(last[0].offset, kCtrlExt);
    EXPECT_EQ(last[0].value, 0x0C80u) << "bit 4 cleared first";
    EXPECT_EQ(last[1].offset, kCtrl);
    EXPECT_EQ(last[1].value & 0x00800000, 0u);
    EXPECT_EQ(last[2].offset, kCtrlExt);
    EXPECT_EQ(last[2].value, 0x0080u) << "bits 10 and 11 cleared";
}

// A VZ114 (type 31) whose NVM is the on-board flash, on the VZ121's windows.
class Vz10xQuelmarFlashTest : public Vz10xFlashTest {
protected:
    // The type and the NVM kind are changed after the open, as the on-board rules need both.
    void SetUp() override {
        ASSERT_EQ(OpenFlash(R"({"size": 262144, "jedec_id": "0xEF1112"})"), TOVI_SUCCESS);
        Adapter().ToviMacType = 31;
        Hw().nvm.type = kevra_nvm_flash_hw;
        std::span<uint8_t> bytes = Flash().Bytes();
        // Neighbouring bytes differ and the pattern is not the erased value throughout, so a kept
        // area that was lost or shifted shows up against the saved copy.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        original_.assign(bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> original_;
};

// The erase takes the whole chip, so the first 8 KB have to be read beforehand and written back.
// The 0x300-byte image then occupies 0x2000 to 0x22FF.
TEST_F(Vz10xQuelmarFlashTest, AWriteKeepsTheFirst8Kb) {
    std::vector<UINT8> image(0x300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(0xA0 ^ i);
    EXPECT_EQ(_ToviVz10xQuelmarWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr),
              TOVI_SUCCESS);
    const std::span<uint8_t> bytes = Flash().Bytes();
    EXPECT_TRUE(std::equal(original_.begin(), original_.begin() + 0x2000, bytes.begin())) << "the NVM is kept";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + 0x2000)) << "the image follows it";
}

// 0x40000 - 0x2000 leaves 0x3E000 bytes behind the NVM, and this image is one byte longer.
TEST_F(Vz10xQuelmarFlashTest, AnImageThatDoesNotFitBehindTheNvmIsBad) {
    std::vector<UINT8> image(0x40000 - 0x2000 + 1, 0x11);
    EXPECT_EQ(_ToviVz10xQuelmarWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr),
              0xC86A2010);
    // 0xFFFFF000 + 0x2000 would wrap to 0x1000 and seem to fit. The buffer is far shorter than
    // that length, so the refusal must come before the image is read.
    EXPECT_EQ(_ToviVz10xQuelmarWriteFlashImage(h_, image.data(), 0xFFFFF000, nullptr), 0xC86A2010)
        << "the sum is not cut to 32 bits";
    EXPECT_EQ(_ToviVz10xQuelmarWriteFlashImage(h_, nullptr, 16, nullptr), 0xC86A2010);
    // Each refusal must come before the erase, or the NVM would be lost with the rest.
    EXPECT_TRUE(std::ranges::equal(Flash().Bytes(), original_));
}

TEST_F(Vz10xQuelmarFlashTest, AFailedReadOfTheKeptAreaErasesNothing) {
    UINT32 size = 0;
    // Identifies the flash first, so that the later call does not fill in the record again and
    // undo the shortened size.
    ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    // Reads through the mapping stop short of the kept area's end.
    Adapter().FlashInfo.UsableFlashSize = 0x1000;
    // The kept area is 0x2000 bytes, so with 0x1000 usable its second half cannot be read. An
    // erase at that point would destroy an NVM of which there is no full copy.
    std::vector<UINT8> image(0x100, 0x22);
    EXPECT_EQ(_ToviVz10xQuelmarWriteFlashImage(h_, image.data(), static_cast<UINT32>(image.size()), nullptr),
              0xC86A2011);
    EXPECT_EQ(Flash().Erases(), 0u);
    EXPECT_TRUE(std::ranges::equal(Flash().Bytes(), original_));
}

TEST_F(Vz10xQuelmarFlashTest, AnEraseNeedsMoreThanTheNvm) {
    TOVI_FLASH_INFORMATION& flash = Adapter().FlashInfo;
    UINT32 size = 0;
    // Makes the record current before the test alters it, so the size set below is the one the
    // erase sees.
    ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    ASSERT_EQ(flash.ActualFlashSize, 0x40000u);
    // Exactly the size of the kept area: with nothing behind the NVM there is no flash to erase,
    // so equality is refused too.
    flash.ActualFlashSize = 0x2000;
    EXPECT_EQ(_ToviVz10xQuelmarEraseFlashImage(h_), kNoFlash);
    EXPECT_TRUE(std::ranges::equal(Flash().Bytes(), original_));
}

}  // namespace
