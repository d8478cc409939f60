// The VTH/VQT GbE flash behind the platform flash controller: the window's mapping and the region's size, the
// hardware-sequencing accessors and erases over the shared code's banks, the descriptor check, and the
// software-sequencing cycles, identification trial and erases, against the simulated "flash_window" part.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_flash_window.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_flash.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr UINT64 kFlashBar = 0xF7D00000;
// Flash and NVM: the window is mapped before the shared code sizes its banks.
constexpr UINT32 kFlashFlags = 0x60000000;
// Flash alone: nothing maps the window before the first flash operation.
constexpr UINT32 kFlashOnly = 0x40000000;
// Expected for a descriptor whose signature does not match, for a part that answers no
// identification opcode, for a MAC type outside the VTH family, and for a software image write
// given a null buffer or too great a length.
constexpr TOVI_STATUS kBadImage = 0xC86A2010;
// Equal in value to kWriteFailed, so a status compared against either cannot tell a failed read
// from a failed write. The two names only record which operation the test ran.
constexpr TOVI_STATUS kReadFailed = 0xC86A2011;
// Expected from two sources: a region register whose limit lies below its base, and a software
// cycle that ends with the error bit.
constexpr TOVI_STATUS kHardwareFailure = 0xC86A2019;
constexpr TOVI_STATUS kWriteFailed = 0xC86A2011;
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kNoFlash = 0xC86A200D;
// The eight-entry opcode menu, one byte an entry with entry 0 in the lowest byte: entries 0 to 3
// are here and 4 to 7 in kMenuHigh. A value of 0x04030201 therefore puts opcode 0x01 in entry 0
// and 0x04 in entry 3.
constexpr UINT32 kMenuLow = 0x98;
constexpr UINT32 kMenuHigh = 0x9C;
// The low half holds the prefix opcodes, the high half two type bits for each menu entry.
constexpr UINT32 kPrefixAndTypes = 0x94;

// A VTH8LAN with the platform flash controller on BAR 1 as the "flash_window" part of `window`.
class Vz10xFlashVthTest : public vz10x_test::Vz10xAdapterTest {
protected:
    // Builds a new simulated function, binds the controller to it and opens it through the
    // library. The open's own status is returned rather than asserted, because one test expects
    // the open to fail. A test that opens more than once must call Close in between.
    TOVI_STATUS OpenVth(const std::string& window, UINT32 flags = kFlashFlags) {
        // `window` is pasted in as JSON text, so it must be a complete object, braces included.
        const auto options = sim::description::json::parse(R"({"flash_bar": 1, "flash_window": )" + window + "}");
        function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId,
                                            KEVRA_DEV_ID_VTH8LAN_0, sim::PciFunction::kExtendedConfigSize);
        function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = 0x20000});
        function_->SetBar(1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = 0x1000});
        function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
        // Sets the I/O space, memory space and bus master bits of the PCI command register, so
        // that the BARs given above are decoded when the library opens the device.
        function_->SetWord(sim::kPciCommandOffset, 0x0007);
        gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
        if (gbe_ == nullptr) return TOVI_INVALID_PARAMETER;
        // Must come before the open, since with kFlashFlags the window is already mapped during it
        // and its flash traces would otherwise be lost.
        ToviEnableDebugPrint(TOVI_DEBUG_FLASH);
        const TOVI_STATUS status = OpenInstalled(flags);
        // Set only after a successful open. After a failed one it does not refer to the new
        // adapter and must not be used.
        if (status == TOVI_SUCCESS) adapter_ = static_cast<TOVI_ADAPTER_STRUCTURE*>(h_);
        return status;
    }
    // Looked up again at each call, so it follows the controller of the latest OpenVth. It needs
    // gbe_ to be bound already.
    sim::gbe::FlashWindowPart& Part() { return *sim::gbe::FindFlashWindow(*gbe_); }
    // Reads the simulated controller directly through its flash window, not through the library,
    // so a test sees what the library really left in the register.
    UINT32 Register(UINT32 offset) {
        return static_cast<UINT32>(gbe_->ReadThrough(sim::gbe::Path::kFlashWindow, offset, 4));
    }
    // The mapping and a software-sequencing identification of the part the window answers for.
    void IdentifySoftware() {
        // The size query comes first because it maps the window that the identification then uses.
        // A failing ASSERT here ends this helper alone; the calling test runs on with the failure
        // recorded.
        UINT32 size = 0;
        ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
        ASSERT_EQ(ToviVthFlashControlInitSwSeq(h_), TOVI_SUCCESS);
    }
    // Compares whole trace lines, so `text` needs its closing newline.
    bool HasTrace(const std::string& text) { return std::ranges::count(Traces(TOVI_DEBUG_FLASH), text) != 0; }
    // Keeps one line for each identification opcode that gave no usable answer, which lets tests
    // count the attempts.
    std::vector<std::string> NotRecognized() {
        std::vector<std::string> texts = Traces(TOVI_DEBUG_FLASH);
        std::erase_if(texts, [](const std::string& t) { return t.find("is not recognized") == std::string::npos; });
        return texts;
    }

    TOVI_ADAPTER_STRUCTURE* adapter_ = nullptr;
};

TEST_F(Vz10xFlashVthTest, TheRegionRegisterSizesTheFlash) {
    // Both sector numbers are inclusive: 32 - 1 + 1 = 32 sectors of 4 KB, which is 0x20000 bytes.
    // Starting at sector 1 shows that the base is subtracted and the limit is not taken as the
    // size.
    ASSERT_EQ(OpenVth(R"({"first_sector": 1, "last_sector": 32})"), TOVI_SUCCESS);
    UINT32 size = 0;
    EXPECT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    TOVI_FLASH_INFORMATION info{};
    EXPECT_EQ(_ToviVz10xGetFlashInfoStructure(h_, &info), TOVI_SUCCESS);
    EXPECT_EQ(info.FlashId, 0xA086);
    // No software identification has run in this test; after one, the chip's identifier reads as a
    // maker and device pair such as 0xEF40.
    EXPECT_EQ(info.FlashChipInfo.FlashId, 0xFFFF);
    EXPECT_EQ(info.ActualFlashSize, 0x20000u);
    EXPECT_EQ(info.FlashWritePercentage, 0u);
    EXPECT_NE(info.MappedFlashAddress, nullptr);
}

TEST_F(Vz10xFlashVthTest, MappingIsTracedAndNeedsAWindow) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 2, "last_sector": 9})"), TOVI_SUCCESS);
    TOVI_FLASH_INFORMATION& flash = adapter_->FlashInfo;
    kevra_hw* hw = ToviVz10xSharedCode(adapter_);
    ASSERT_NE(hw, nullptr);
    // The adapter and the shared code each keep a pointer to the window, and the two must agree.
    EXPECT_EQ(static_cast<void*>(hw->flash_address), flash.MappedFlashAddress);
    // Clears both copies of the pointer along with the mapping. If either stayed, the next mapping
    // call would not start from an unmapped state. The 0xA0 bytes end just past the menu register
    // at 0x9C.
    const auto unmap = [&] {
        ASSERT_EQ(ToviUnmapAddress(flash.MappedFlashAddress, flash.FlashAddress, 0xA0), TOVI_SUCCESS);
        flash.MappedFlashAddress = nullptr;
        hw->flash_address = nullptr;
    };
    unmap();
    EXPECT_EQ(_ToviVz10xMapAndIdFlash(adapter_), TOVI_SUCCESS);
    EXPECT_TRUE(HasTrace("Mapping VTH8 Flash Controller\n"));
    // Sectors 2 to 9 are eight sectors of 4 KB.
    EXPECT_EQ(flash.UsableFlashSize, 0x8000u);
    unmap();
    const TOVI_PHYSICAL_ADDRESS address = flash.FlashAddress;
    // A physical address of zero stands for a device without a flash window. The call must then
    // fail and leave no mapped pointer behind. The real address is put back below, before the
    // fixture closes the adapter.
    flash.FlashAddress = 0;
    EXPECT_EQ(_ToviVz10xMapAndIdFlash(adapter_), kNoFlash);
    EXPECT_EQ(flash.MappedFlashAddress, nullptr);
    flash.FlashAddress = address;
}

TEST_F(Vz10xFlashVthTest, ARegionLimitBelowItsBaseIsRefused) {
    // Sectors 5 to 2: sized in 32 bits the region would be 0xFFFFE000 bytes.
    const std::string window = R"({"first_sector": 5, "last_sector": 2, "size": 65536, "fill": "0x5A"})";
    // With kFlashFlags the bad region already fails the open, which leaves no handle to test
    // further. The second open therefore uses kFlashOnly, which puts the refusal off until the
    // first flash operation.
    EXPECT_EQ(OpenVth(window), kHardwareFailure) << "the NVM maps the window at initialisation";
    Close();
    ASSERT_EQ(OpenVth(window, kFlashOnly), TOVI_SUCCESS);
    // A value that cannot be mistaken for a result: reading 0 afterwards proves that the failing
    // call wrote the size itself.
    UINT32 size = 0xDEADBEEF;
    EXPECT_EQ(_ToviVz10xGetFlashSize(h_, &size), kHardwareFailure);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(adapter_->FlashInfo.MappedFlashAddress, nullptr);
    EXPECT_EQ(ToviVz10xSharedCode(adapter_)->flash_address, nullptr);

    // Refused again at each later operation; nothing reaches the flash.
    EXPECT_EQ(_ToviVth8EraseFlashImage(h_), kHardwareFailure);
    EXPECT_EQ(_ToviVth8EraseFlashRegion(h_, 0, 0x1000), kHardwareFailure);
    // The erases pass on the mapping's status, while the writes report their own failure code for
    // the same cause.
    EXPECT_EQ(_ToviVth8WriteFlash8(h_, 0x10, 0x00), kWriteFailed);
    EXPECT_EQ(_ToviVth8WriteFlash32(h_, 0x10, 0), kWriteFailed);
    // From here the general flash calls go through the software-sequencing routines, so the second
    // path is tested against the same bad region. Only failure is required of them, not a
    // particular status.
    ASSERT_EQ(ToviVthSetSoftwareSequencing(h_), TOVI_SUCCESS);
    const std::vector<UINT8> image(0x1000, 0x00);
    EXPECT_NE(ToviWriteFlashImage(h_, const_cast<UINT8*>(image.data()), 0x1000, nullptr), TOVI_SUCCESS);
    EXPECT_NE(ToviEraseFlashRegion(h_, 0, 0x1000), TOVI_SUCCESS);
    EXPECT_NE(ToviVthFlashControlSSWriteData(h_, 0x10, 0x00), TOVI_SUCCESS);
    EXPECT_TRUE(Part().Cycles().empty());
    EXPECT_TRUE(Part().SoftwareCycles().empty());
    // 0x10000 is the part's whole size of 65536 bytes, so this shows that every byte still has its
    // fill value.
    EXPECT_EQ(std::ranges::count(Part().Flash(), 0x5A), 0x10000);
}

TEST_F(Vz10xFlashVthTest, HardwareReadsTakeWordOffsets) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31,
                          "contents": [{"at": "0x20", "bytes": "3412785600"}]})"),
              TOVI_SUCCESS);
    UINT16 word = 0;
    ASSERT_EQ(_ToviVth8ReadFlash16(h_, 0x20, &word), TOVI_SUCCESS);
    // The bytes 34 12 are read low byte first. The dword below adds 78 56 from 0x22 as its high
    // half, giving 0x56781234, and the byte at 0x23 is that dword's top byte, 0x56.
    EXPECT_EQ(word, 0x1234);
    ASSERT_FALSE(Part().Cycles().empty());
    // Word offset 0x10 is bytes 0x20-0x21 of the region.
    EXPECT_EQ(Part().Cycles().back().address, 0x20u);
    UINT32 dword = 0;
    ASSERT_EQ(_ToviVth8ReadFlash32(h_, 0x20, &dword), TOVI_SUCCESS);
    EXPECT_EQ(dword, 0x56781234u);
    UINT8 byte = 0;
    ASSERT_EQ(_ToviVth8ReadFlash8(h_, 0x23, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 0x56);
    // A null argument gives the plain value 1, not one of the 0xC86A status codes.
    EXPECT_EQ(_ToviVth8ReadFlash16(h_, 0x20, nullptr), 1u);
    EXPECT_EQ(_ToviVth8ReadFlash16(nullptr, 0x20, &word), 1u);
}

TEST_F(Vz10xFlashVthTest, AFailingLowHalfOfADwordIsReported) {
    // The faults name only the low words, at 0x20 and 0x40. The high words at 0x22 and 0x42 still
    // succeed, so an accessor that kept only its second half's status would report success here.
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31,
                          "faults": [{"cycle": "read", "address": "0x20", "forever": true},
                                     {"cycle": "write", "address": "0x40", "forever": true}]})"),
              TOVI_SUCCESS);
    UINT32 dword = 0;
    EXPECT_EQ(_ToviVth8ReadFlash32(h_, 0x20, &dword), kReadFailed);
    EXPECT_EQ(_ToviVth8WriteFlash32(h_, 0x40, 0x12345678), kWriteFailed);
}

TEST_F(Vz10xFlashVthTest, HardwareRegionEraseIsBoundedByTheUsableSize) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31})"), TOVI_SUCCESS);
    // Usable: 0x20000 bytes. Rounded out to 4 KB the first ends at 0x21000.
    EXPECT_EQ(_ToviVth8EraseFlashRegion(h_, 0x1F001, 0x1000), 1u);
    // The bound is checked before the first cycle, so a refused erase has touched nothing.
    EXPECT_TRUE(Part().Cycles().empty());
    // Whatever the region, both banks: the 32 sectors of the region's 128 KB.
    std::vector<uint64_t> expected;
    for (uint64_t address = 0; address < 0x20000; address += 0x1000) expected.push_back(address);
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "image erase" : "region erase");
        // The cycle log grows across both passes; counting from here keeps the first pass's erases
        // out of the second's.
        const size_t before = Part().Cycles().size();
        // The region asked for is only the last sector, 0x1F000 to 0x1FFFF, yet the erases
        // expected are the same 32 as for the whole image.
        EXPECT_EQ(image ? _ToviVth8EraseFlashImage(h_) : _ToviVth8EraseFlashRegion(h_, 0x1F000, 0x1000), TOVI_SUCCESS);
        std::vector<uint64_t> erased;
        for (size_t i = before; i < Part().Cycles().size(); ++i) {
            if (Part().Cycles()[i].kind == sim::gbe::FlashCycleKind::kErase)
                erased.push_back(Part().Cycles()[i].address);
        }
        EXPECT_EQ(erased, expected);
    }
}

// The region of sectors 0-3 holds two 8 KB banks of two 4 KB sectors each: bank 0 at 0 and 0x1000, bank 1 at
// 0x2000 and 0x3000; its bytes 0x5A.
class Vz10xFlashVthEraseTest : public Vz10xFlashVthTest {
protected:
    // `window` is a piece of JSON placed last in the window's object, so it takes no braces and no
    // trailing comma. `erases` lists the erase cycles in order, attempts that failed included.
    struct Case {
        const char* name;
        const char* window;
        TOVI_STATUS status;
        std::vector<uint64_t> erases;
        bool bank0Erased;
    };
    // Opens and closes its own adapter, so it can be called repeatedly and no case sees another's
    // cycles or flash contents. Both kinds of erase are held to the same expectations, although
    // the region erase asks for the first sector alone.
    void ExpectErase(const Case& c, bool image) {
        SCOPED_TRACE(std::string(c.name) + (image ? ", image erase" : ", region erase"));
        ASSERT_EQ(OpenVth(std::string(R"({"first_sector": 0, "last_sector": 3, "fill": "0x5A", )") + c.window + "}"),
                  TOVI_SUCCESS);
        EXPECT_EQ(image ? _ToviVth8EraseFlashImage(h_) : _ToviVth8EraseFlashRegion(h_, 0, 0x1000), c.status);
        std::vector<uint64_t> erases;
        for (const sim::gbe::FlashCycle& cycle : Part().Cycles()) {
            if (cycle.kind == sim::gbe::FlashCycleKind::kErase) erases.push_back(cycle.address);
        }
        EXPECT_EQ(erases, c.erases);
        // The last byte of bank 0 lies in its second sector, so it reads 0xFF only if the erase
        // got past the first one.
        EXPECT_EQ(Part().Flash()[0x1FFF], c.bank0Erased ? 0xFF : 0x5A);
        EXPECT_EQ(Part().Flash()[0x2000], 0x5A) << "bank 1 not erased";
        Close();
    }
};

TEST_F(Vz10xFlashVthEraseTest, AHardwareEraseEndsAtTheFirstFailingBank) {
    std::vector<uint64_t> bank0ThenBank1 = {0, 0x1000};
    // The failing sector at 0x2000 is tried ten times before the erase gives up. Sector 0x3000 is
    // absent because nothing follows a bank that failed.
    bank0ThenBank1.insert(bank0ThenBank1.end(), 10, 0x2000);
    // In the first case an erase block is larger than the whole bank, so the erase fails without
    // starting a cycle and bank 0 keeps its fill. In the second, bank 0 is already erased when
    // bank 1 fails, and it stays erased.
    const Case cases[] = {
        {"64 KB erase blocks on 8 KB banks", R"("berasesz": 3)", kWriteFailed, {}, false},
        {"bank 1's cycles fail", R"("faults": [{"cycle": "erase", "address": "0x2000", "forever": true}])",
         kWriteFailed, bank0ThenBank1, true},
    };
    for (const Case& c : cases) {
        for (const bool image : {true, false}) ExpectErase(c, image);
    }
}

// Each of these waits 10,000,000 polls 1 µs apart, so each takes one erase kind alone.
// Each time-out is the shared code's ten million status polls: minutes under the sanitizers, for a loop of reads.
#ifdef ZELM_SANITIZED
#define SKIP_TIME_OUTS_WHEN_SANITIZED() GTEST_SKIP() << "time-outs not run"
#else
// Expands to an expression so that the semicolon at the point of use is valid in both builds.
// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body,
// not in a helper.
#define SKIP_TIME_OUTS_WHEN_SANITIZED() (void)0
#endif

TEST_F(Vz10xFlashVthEraseTest, AnEraseCycleThatNeverEndsTimesOut) {
    SKIP_TIME_OUTS_WHEN_SANITIZED();
    // Each poll waits through a driver request, and none is read here.
    machine_.GetRecord().Ignore("tovi_request");
    // The cycle at 0 was started and so is logged, but it never completes: the erase ends there
    // and bank 0 keeps its fill.
    ExpectErase({"bank 0's first cycle", R"("faults": [{"cycle": "erase", "fault": "hang"}])", kTimeout, {0}, false},
                true);
}

TEST_F(Vz10xFlashVthEraseTest, AControllerHeldByAForeignCycleTimesOut) {
    SKIP_TIME_OUTS_WHEN_SANITIZED();
    // Each poll waits through a driver request, and none is read here.
    machine_.GetRecord().Ignore("tovi_request");
    // The controller is never free, so no erase cycle is started at all, in contrast to the
    // hanging cycle above, which is logged once.
    ExpectErase({"for ever", R"("foreign_cycles": [{"forever": true}])", kTimeout, {}, false}, false);
}

TEST_F(Vz10xFlashVthTest, TheDescriptorSignatureIsChecked) {
    struct Case {
        const char* name;
        const char* bytes;
        TOVI_STATUS status;
    };
    // After the four signature bytes comes 30 00: the section byte 0x30 counts units of 16 bytes,
    // which gives the component section at 0x300. Only the signature differs between the cases, so
    // it alone decides the status.
    const Case cases[] = {
        {"bytes 5A A5 F0 0F", "5AA5F00F3000", TOVI_SUCCESS},
        {"the signature's bytes reversed", "0FF0A55A3000", kBadImage},
        {"one byte off", "5AA5F00E3000", kBadImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The component section at 0x300; density 2: 2 MB.
        ASSERT_EQ(OpenVth(std::string(R"({"first_sector": 0, "last_sector": 31, "contents": [{"at": 0, "bytes": ")") +
                          c.bytes + R"("}, {"at": "0x300", "bytes": "020000"}]})"),
                  TOVI_SUCCESS);
        EXPECT_EQ(ToviVthDetectFlashComponents(h_), c.status);
        if (c.status == TOVI_SUCCESS) {
            // The detected component size replaces the size taken from the region register, which
            // was 0x20000 for these 32 sectors. The density doubles the size at each step: 1 gives
            // 0x100000 and 2 gives 0x200000.
            EXPECT_EQ(adapter_->FlashInfo.UsableFlashSize, 0x200000u);
            EXPECT_EQ(adapter_->FlashInfo.ActualFlashSize, 0x200000u);
            EXPECT_EQ(adapter_->FlashInfo.FlashChipInfo.FlashSize, 0x200000u);
        }
        // Descriptor valid: the hardware-sequencing slots stay.
        EXPECT_EQ(adapter_->NdiFunctions.ToviFuncReadFlash8, _ToviVth8ReadFlash8);
        Close();
    }
}

TEST_F(Vz10xFlashVthTest, AnInvalidDescriptorSwitchesToSoftwareSequencing) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31, "descriptor_valid": false,
                          "descriptor": {"component_section": 3, "density": 1}, "identifier": "EF4017"})"),
              TOVI_SUCCESS);
    // Must come before the detection: without a valid descriptor the component bytes are read by
    // software cycles, which need the opcode menu set up.
    IdentifySoftware();
    EXPECT_EQ(ToviVthDetectFlashComponents(h_), TOVI_SUCCESS);
    const TOVI_NDI_FUNCTION_TABLE& t = adapter_->NdiFunctions;
    EXPECT_EQ(t.ToviFuncReadFlash8, ToviVthFlashControlSSReadData);
    EXPECT_EQ(t.ToviFuncWriteFlash8, ToviVthFlashControlSSWriteData);
    EXPECT_EQ(t.ToviFuncEraseFlashImage, ToviVthFlashControlSSEraseFlash);
    EXPECT_EQ(t.ToviFuncEraseFlashRegion, ToviVthFlashControlSSEraseRegion);
    EXPECT_EQ(t.ToviFuncFlashWriteEnable, ToviVthFlashControlWriteEnable);
    EXPECT_EQ(t.ToviFuncFlashWriteDisable, ToviVthFlashControlWriteDisable);
    EXPECT_EQ(t.ToviFuncWriteFlashImage, _ToviVthFlashControlSSWriteFlashImage);
    EXPECT_EQ(adapter_->FlashInfo.UsableFlashSize, 0x100000u);
    // Signature, section, count and three component bytes, one read cycle (opcode 0x03) each.
    const auto& cycles = Part().SoftwareCycles();
    // The log also holds the identification's cycles, so only read opcodes are counted: 4 + 1 + 1
    // + 3 = 9. Component section 3 starts at 0x30, which makes 0x32 the address of the last
    // component byte.
    const auto reads = std::ranges::count_if(cycles, [](const auto& c) { return c.opcode == 0x03; });
    EXPECT_EQ(reads, 9);
    EXPECT_EQ(cycles.back().address, 0x32u);
}

TEST_F(Vz10xFlashVthTest, IdentificationProgramsTheMenuAndTheChipsOpcodes) {
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017"})"), TOVI_SUCCESS);
    IdentifySoftware();
    // Answered at the first opcode, 0x90; the W25Q row: erases 0x20 and 0xD8, prefix 0x0006, no size.
    EXPECT_EQ(Register(kMenuLow), 0x04030201u);
    EXPECT_EQ(Register(kMenuHigh), 0xD8209005u);
    // Taken two bits at a time from entry 0 upwards, 0xFA6F gives type 2 to the reading opcodes
    // 0x03, 0x05 and 0x90, type 3 to 0x01, 0x02, 0x20 and 0xD8, and type 1 to the write disable
    // 0x04.
    EXPECT_EQ(Register(kPrefixAndTypes), 0xFA6F0006u);
    // Made of the first two identifier bytes with the maker's in the high half; the third, 0x17,
    // plays no part in it.
    EXPECT_EQ(adapter_->FlashInfo.FlashChipInfo.FlashId, 0xEF40);
    EXPECT_EQ(adapter_->FlashInfo.FlashChipInfo.FlashSize, 0x10000u);
    EXPECT_TRUE(HasTrace("Flash 0xef40 not in table, setting size to 64k default\n"));
    // Read identifier: entry 5, 3 data bytes, data phase.
    const auto& first = Part().SoftwareCycles().front();
    EXPECT_EQ(first.opcode, 0x90);
    EXPECT_EQ(first.data, (std::vector<uint8_t>{0xEF, 0x40, 0x17}));
}

TEST_F(Vz10xFlashVthTest, OnlyTheLastOpcodeIdentifies) {
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017", "identifier_opcode": "0x9F"})"), TOVI_SUCCESS);
    IdentifySoftware();
    const std::string text = "FlashId 0x0000 is not recognized, trying another method to ID\n";
    // Three misses before the answer make 0x9F the fourth opcode tried. Each attempt that gets no
    // identifier reads as 0x0000.
    EXPECT_EQ(NotRecognized(), (std::vector<std::string>{text, text, text}));
    // Menu entry 5 is the second byte of the high register. It held 0x90 when the first opcode
    // answered, so each trial rewrites this entry and the one that worked stays there.
    EXPECT_EQ(Register(kMenuHigh) >> 8 & 0xFF, 0x9Fu);
    EXPECT_EQ(adapter_->FlashInfo.FlashChipInfo.FlashId, 0xEF40);
}

TEST_F(Vz10xFlashVthTest, EqualIdentifierBytesAreTakenAsTheSecondMaker) {
    // The first two bytes are both 0x13. The identifier comes back as 0xEF13: the maker byte is
    // replaced and the second byte kept.
    ASSERT_EQ(OpenVth(R"({"identifier": "131300"})"), TOVI_SUCCESS);
    UINT32 size = 0;
    ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    UINT16 id = 0;
    EXPECT_EQ(ToviVthFlashControlInitSwSeq(h_), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVthFlashControlGetFlashId(h_, &id), TOVI_SUCCESS);
    EXPECT_EQ(id, 0xEF13);
}

TEST_F(Vz10xFlashVthTest, NoOpcodeIdentifiesThePart) {
    ASSERT_EQ(OpenVth(R"({"identifier": "000000"})"), TOVI_SUCCESS);
    UINT32 size = 0;
    ASSERT_EQ(_ToviVz10xGetFlashSize(h_, &size), TOVI_SUCCESS);
    EXPECT_EQ(ToviVthFlashControlInitSwSeq(h_), kBadImage);
    // One line for each of the four opcodes, so all were tried before the failure was returned.
    EXPECT_EQ(NotRecognized().size(), 4u);
    const TOVI_MAC_TYPE type = adapter_->ToviMacType;
    // The type is changed in the open adapter to reach the check on the MAC type, and restored
    // below so that the adapter is closed as the type it was opened as.
    adapter_->ToviMacType = 60;
    EXPECT_EQ(ToviVthFlashControlInitSwSeq(h_), kBadImage) << "not a VTH type";
    adapter_->ToviMacType = type;
}

TEST_F(Vz10xFlashVthTest, CycleErrorsAndHangsEndTheCycle) {
    struct Case {
        const char* name;
        const char* fault;
        TOVI_STATUS status;
    };
    // The fault is tied to opcode 3, the data read, so the identification, which uses 0x90, still
    // succeeds and the failure falls on the read under test.
    for (const Case& c : {Case{"error", "error", kHardwareFailure}, Case{"hang", "hang", kTimeout}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenVth(std::string(R"({"identifier": "EF4017", "software_faults": [{"opcode": 3, "fault": ")") +
                          c.fault + R"("}]})"),
                  TOVI_SUCCESS);
        IdentifySoftware();
        UINT8 byte = 0x5A;
        EXPECT_EQ(ToviVthFlashControlSSReadData(h_, 0x10, &byte), c.status);
        // The caller's byte is left as it was when the cycle fails.
        EXPECT_EQ(byte, 0x5A);
        Close();
    }
}

TEST_F(Vz10xFlashVthTest, SoftwareCyclesMoveBytes) {
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017", "contents": [{"at": "0x1234", "bytes": "A5"}]})"), TOVI_SUCCESS);
    IdentifySoftware();
    UINT8 byte = 0;
    ASSERT_EQ(ToviVthFlashControlSSReadData(h_, 0x1234, &byte), TOVI_SUCCESS);
    EXPECT_EQ(byte, 0xA5);
    ASSERT_EQ(ToviVthFlashControlSSWriteData(h_, 0x2000, 0x3C), TOVI_SUCCESS);
    EXPECT_EQ(Part().Flash()[0x2000], 0x3C);
    ASSERT_EQ(ToviVthFlashControlWriteDisable(h_), TOVI_SUCCESS);
    EXPECT_EQ(Part().SoftwareCycles().back().opcode, 0x04);
    EXPECT_TRUE(Part().SoftwareCycles().back().data.empty());
}

TEST_F(Vz10xFlashVthTest, SoftwareRegionEraseIsBoundedAndStepsBySectors) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31, "identifier": "EF4017", "fill": 0})"), TOVI_SUCCESS);
    IdentifySoftware();
    const size_t before = Part().SoftwareCycles().size();
    EXPECT_EQ(ToviVthFlashControlSSEraseRegion(h_, 0x1F001, 0x1000), 1u);
    // 0xFFFFF000 + 0x2000 wraps to 0x1000 in 32 bits, which would pass a plain comparison with the
    // size. The request has to be refused despite the wrap.
    EXPECT_EQ(ToviVthFlashControlSSEraseRegion(h_, 0xFFFFF000, 0x2000), 1u);
    EXPECT_EQ(Part().SoftwareCycles().size(), before);
    ASSERT_EQ(ToviVthFlashControlSSEraseRegion(h_, 0x1000, 0x2000), TOVI_SUCCESS);
    std::vector<uint32_t> erased;
    for (const auto& c : Part().SoftwareCycles()) {
        if (c.opcode == 0x20) erased.push_back(c.address);
    }
    EXPECT_EQ(erased, (std::vector<uint32_t>{0x1000, 0x2000}));
    // The fill is 0x00, the opposite of erased flash, so the bytes just outside 0x1000 to 0x2FFF
    // show that neither neighbouring sector was touched.
    EXPECT_EQ(Part().Flash()[0x0FFF], 0x00);
    EXPECT_EQ(Part().Flash()[0x1000], 0xFF);
    EXPECT_EQ(Part().Flash()[0x2FFF], 0xFF);
    EXPECT_EQ(Part().Flash()[0x3000], 0x00);
}

// The progress callback receives only a percentage and no context, so its calls are collected in a
// global that each test must clear before use.
std::vector<UINT32> g_vthProgress;
void RecordVthProgress(UINT32 percent) {
    g_vthProgress.push_back(percent);
}

TEST_F(Vz10xFlashVthTest, ASoftwareImageWriteErasesItsRegionAndWritesItsBytes) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31, "identifier": "EF4017", "fill": 0})"), TOVI_SUCCESS);
    IdentifySoftware();
    // Bytes of 0xFF equal erased flash and can be skipped; only the first and last bytes differ,
    // so they mark both ends of what must be programmed.
    std::vector<UINT8> image(0x1800, 0xFF);
    image[0] = 0x12;
    image[0x17FF] = 0x34;
    g_vthProgress.clear();
    ASSERT_EQ(_ToviVthFlashControlSSWriteFlashImage(h_, image.data(), 0x1800, RecordVthProgress), TOVI_SUCCESS);
    const auto& flash = Part().Flash();
    EXPECT_EQ(flash[0], 0x12);
    EXPECT_EQ(flash[1], 0xFF) << "erased, not written";
    EXPECT_EQ(flash[0x17FF], 0x34);
    EXPECT_EQ(flash[0x1800], 0xFF) << "the erase goes by 4 KB sectors";
    // 0x1800 bytes round up to two sectors, 0 to 0x1FFF, so the third sector keeps its fill.
    EXPECT_EQ(flash[0x2000], 0x00);
    EXPECT_EQ(g_vthProgress.size(), 100u);
    EXPECT_EQ(g_vthProgress.back(), 100u);

    // Too long an image, or none, is refused before any cycle.
    const size_t before = Part().SoftwareCycles().size();
    // The buffer holds only 0x1800 bytes, so the length has to be refused before the data is read.
    EXPECT_EQ(_ToviVthFlashControlSSWriteFlashImage(h_, image.data(), 0x100001, nullptr), kBadImage);
    EXPECT_EQ(_ToviVthFlashControlSSWriteFlashImage(h_, nullptr, 1, nullptr), kBadImage);
    EXPECT_EQ(Part().SoftwareCycles().size(), before);
}

TEST_F(Vz10xFlashVthTest, AWrittenAndVerifiedImageTakesOneCycleForEachByteEachWay) {
    ASSERT_EQ(OpenVth(R"({"first_sector": 0, "last_sector": 31, "identifier": "EF4017", "fill": 0})"), TOVI_SUCCESS);
    IdentifySoftware();
    // Points the adapter's flash routines at software sequencing, so that the general write and
    // verify calls below run as software cycles.
    ASSERT_EQ(ToviVthSetSoftwareSequencing(h_), TOVI_SUCCESS);
    constexpr UINT32 kSize = 0x10000;
    std::vector<UINT8> image(kSize);
    // The remainders run from 0 to 250 and so never reach 0xFF, the value that the write would
    // skip.
    for (UINT32 i = 0; i < kSize; ++i) image[i] = static_cast<UINT8>(i % 251);  // no erased byte: each one written
    const size_t before = Part().SoftwareCycles().size();
    ASSERT_EQ(ToviWriteFlashImage(h_, image.data(), kSize, nullptr), TOVI_SUCCESS);
    UINT32 failOffset = 0xDEADBEEF;
    ASSERT_EQ(ToviVerifyFlash(h_, 0, image.data(), kSize, &failOffset, nullptr), TOVI_SUCCESS);

    // The region's erase: the write-status cycle of the SST write enable (the identification left done set) and
    // one 4 KB sector erase per 4 KB; one program per byte; the write disable; the verify's one read per byte.
    std::map<uint8_t, size_t> byOpcode;
    for (size_t i = before; i < Part().SoftwareCycles().size(); ++i) ++byOpcode[Part().SoftwareCycles()[i].opcode];
    EXPECT_EQ(byOpcode, (std::map<uint8_t, size_t>{{0x01, 1}, {0x20, 16}, {0x02, kSize}, {0x04, 1}, {0x03, kSize}}));
    // 1 + 16 + 65536 + 1 + 65536 = 131090. An added or missing cycle anywhere in the write or the
    // verify changes this sum.
    constexpr size_t kFloor = 1 + kSize / 0x1000 + kSize + 1 + kSize;
    static_assert(kFloor == 131'090);
    EXPECT_EQ(Part().SoftwareCycles().size() - before, kFloor);

    // A byte that did not take its value: the verify reports it at its offset.
    Part().Flash()[0x8001] = 0xFF;
    // The part's memory was changed directly, behind the library. No image byte is 0xFF, so this
    // is certain to differ; a mismatch returns 1 and not a status code.
    EXPECT_EQ(ToviVerifyFlash(h_, 0, image.data(), kSize, &failOffset, nullptr), 1u);
    EXPECT_EQ(failOffset, 0x8001u);
}

TEST_F(Vz10xFlashVthTest, ASoftwareImageWriteStopsAtAFailingCycle) {
    // Skipping one lets the program of byte 0 through and fails the program of byte 1.
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017", "software_faults": [{"opcode": 2, "fault": "error", "skip": 1}]})"),
              TOVI_SUCCESS);
    IdentifySoftware();
    const std::vector<UINT8> image = {0x01, 0x02, 0x03};
    EXPECT_NE(_ToviVthFlashControlSSWriteFlashImage(h_, const_cast<UINT8*>(image.data()), 3, nullptr), TOVI_SUCCESS);
    EXPECT_EQ(Part().Flash()[0], 0x01);
    EXPECT_EQ(Part().Flash()[2], 0xFF) << "nothing after the failing byte";
}

TEST_F(Vz10xFlashVthTest, WholeEraseGoesByLargeBlocksAndRefusesZeroSizes) {
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017"})"), TOVI_SUCCESS);
    IdentifySoftware();
    // 64 KB default size, 64 KB blocks: one block erase (0xD8) at 0.
    const size_t before = Part().SoftwareCycles().size();
    ASSERT_EQ(ToviVthFlashControlSSEraseFlash(h_), TOVI_SUCCESS);
    ASSERT_EQ(Part().SoftwareCycles().size(), before + 1);
    EXPECT_EQ(Part().SoftwareCycles().back().opcode, 0xD8);
    EXPECT_EQ(Part().SoftwareCycles().back().address, 0u);
    for (const bool sector : {true, false}) {
        SCOPED_TRACE(sector ? "no large sector size" : "no flash size");
        TOVI_FLASH_CHIP_INFORMATION& chip = adapter_->FlashInfo.FlashChipInfo;
        // Each pass zeroes one field of the live chip record, so the copy restores it and the next
        // pass tests the other field alone.
        const TOVI_FLASH_CHIP_INFORMATION kept = chip;
        (sector ? chip.LargeSectorSize : chip.FlashSize) = 0;
        EXPECT_EQ(ToviVthFlashControlSSEraseFlash(h_), 1u);
        EXPECT_EQ(Part().SoftwareCycles().size(), before + 1);
        chip = kept;
    }
}

TEST_F(Vz10xFlashVthTest, WriteEnableClearsTheProtectionOfAnSstPartAlone) {
    ASSERT_EQ(OpenVth(R"({"identifier": "EF4017"})"), TOVI_SUCCESS);
    IdentifySoftware();
    // The identification's cycle left done set.
    const size_t before = Part().SoftwareCycles().size();
    EXPECT_EQ(ToviVthFlashControlWriteEnable(h_), TOVI_SUCCESS);
    EXPECT_EQ(Part().SoftwareCycles().size(), before) << "not an SST part";
    // Only the recorded identifier is changed, to one with maker byte 0xBF, the SST maker. The
    // simulated part is the same, so the extra cycle comes from this value alone.
    adapter_->FlashInfo.FlashChipInfo.FlashId = 0xBF41;
    EXPECT_EQ(ToviVthFlashControlWriteEnable(h_), TOVI_SUCCESS);
    ASSERT_EQ(Part().SoftwareCycles().size(), before + 1);
    // Entry 0 (0x01, write status), one data byte: done (bit 2) AND 0x32.
    EXPECT_EQ(Part().SoftwareCycles().back().opcode, 0x01);
    // 0x04 AND 0x32 is 0x00, so the status byte written has every protection bit clear.
    EXPECT_EQ(Part().SoftwareCycles().back().data, (std::vector<uint8_t>{0x00}));
    // Neither done nor error: nothing to do.
    ASSERT_EQ(ToviVthFlashControlSSInitCycle(h_), TOVI_SUCCESS);
    EXPECT_EQ(ToviVthFlashSSTWriteEnable(h_), TOVI_SUCCESS);
    EXPECT_EQ(Part().SoftwareCycles().size(), before + 1);
}

// No adapter is opened: the handle must be checked before anything is read through it. These
// routines return a status code for a null handle, where the hardware accessor
// _ToviVth8ReadFlash16 returns 1.
TEST_F(Vz10xFlashVthTest, SoftwareSequencingChecksTheHandle) {
    EXPECT_EQ(ToviVthFlashControlInitSwSeq(nullptr), 0xC86A2001u);
    EXPECT_EQ(ToviVthDetectFlashComponents(nullptr), 0xC86A2001u);
    EXPECT_EQ(ToviVthFlashControlSSEraseFlash(nullptr), 0xC86A2001u);
}

}  // namespace
