// Module 3's flash access on the simulated controller, opened through module 3 itself: the register descriptions,
// mapping and identification, the getters, the write-enable field, FLOP, the register-set erase, the wait for the
// pins' grant and the VZ403's programming mode and protected flash.
#include "tovi/adapters/module3/tanvo_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tovi/adapters/module3/module3.h"
#include "tovi/adapters/module3/tanvo_api.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_xgbe_fixture.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_flash.h"
#include "tovi/src/toviflash.h"

namespace {

using tanvo_fixture::Access;
using tanvo_fixture::XgbeAdapter;
using tanvo_fixture::XgbeSetup;

// The statuses and offsets below are written as plain numbers, so a comparison pins the value a
// caller of module 3 receives and would notice a header constant that changed.
constexpr TOVI_STATUS kInvalidParameter = 1;
constexpr TOVI_STATUS kInvalidHandle = 0xC86A2001;
constexpr TOVI_STATUS kNoFlash = 0xC86A200D;
constexpr TOVI_STATUS kFlashWriteFailed = 0xC86A2011;
// Adapters opened with this InitFlags bit map and identify the flash while opening. Tests that
// must prepare registers, mapping failures or EEPROM words first open without it and call MapNow
// later.
constexpr UINT32 kFlashFlag = 0x40000000;
constexpr UINT32 kNvmFlag = 0x20000000;
// Serves twice: Make passes it as the debug mask, and X().Lines uses it to pick the flash messages
// out again.
constexpr UINT32 kFlashLines = 0x80000;

// Physical base of the register BAR. It is 0xF0000000, as the expected line "Flash Address:
// 00000000'F0040000" for BAR 0 + 0x40000 shows.
constexpr UINT64 kBar0 = XgbeAdapter::kMemoryBar;
// Two fields of this register matter here: bits 5:4 hold the flash write enable, and bit 8 decides
// whether a VZ403 reports a flash at all.
constexpr UINT32 kEec = 0x10010;
// One register carries several jobs in these tests: bits 0 to 3 are clock, chip select, data in
// and data out, bit 4 requests the pins and bit 5 grants them, bit 6 marks protected flash, bit 30
// says busy and bit 31 starts an erase.
constexpr UINT32 kFla = 0x1001C;
// The chip erase opcode sits in the high byte and the sector erase opcode in the low one, so 0xC7
// and 0xD8 give 0xC7D8.
constexpr UINT32 kFlop = 0x1013C;

using Lines = std::vector<std::string>;
using Accesses = std::vector<Access>;

// The driver's mapping requests: physical address and length.
struct Mapping {
    UINT64 physical = 0;
    UINT32 length = 0;
    // Whole-list comparisons and std::erase rely on this; two requests are equal only if both
    // address and length match.
    bool operator==(const Mapping&) const = default;
};

// Holds one simulated machine at a time and reads back what the driver did to it: register
// accesses, debug lines and mapping requests. Table-driven tests call Make once per case, and
// X().Forget() separates the preparation from the accesses that are compared.
class TanvoFlash : public ::testing::Test {
protected:
    // A fresh machine with the controller opened through module 3.
    XgbeAdapter& Make(XgbeSetup setup) {
        // The previous machine is gone from here on, so references obtained from X(), Adapter() or
        // Flash() do not outlive the next Make. The loops therefore take them anew inside each
        // case.
        fixture_.reset();
        setup.throughModule3 = true;
        setup.debugMask = kFlashLines;
        return fixture_.emplace(setup);
    }
    // A VZ403 whose 0x11048 locates the flash at BAR 0 + 0x40000, with its registers' reset values.
    XgbeAdapter& MakeVz403(const std::string& registers, UINT32 initFlags, UINT64 barBytes = 0x100000) {
        // The registers argument is spliced in as the inside of a JSON object, so callers pass
        // pairs such as "0x10010": "0x100" without braces; an empty string leaves the object
        // empty.
        return Make({.device = TANVO_DEV_ID_VZ403_0,
                     .initFlags = initFlags,
                     .modelOptions = R"({"register_window": "0x40000", "registers": {)" + registers + "}}",
                     .barBytes = barBytes});
    }
    // Needs a Make before it: the optional is dereferenced without a check.
    XgbeAdapter& X() { return *fixture_; }
    // The handle is the adapter structure itself, so tests can read the driver's state and also
    // change it in place, for instance its MAC type, between two calls.
    TOVI_ADAPTER_STRUCTURE& Adapter() { return *static_cast<TOVI_ADAPTER_STRUCTURE*>(X().Handle()); }
    TOVI_FLASH_INFORMATION& Flash() { return Adapter().FlashInfo; }
    TOVI_ADAPTER_HANDLE H() { return X().Handle(); }

    // A failed ASSERT_EQ leaves only this helper, not the calling test. The write goes through the
    // library and so reaches the access record, which is why callers Forget before they compare
    // accesses.
    void Poke(UINT32 offset, UINT32 value) { ASSERT_EQ(ToviWriteMacRegister32(H(), offset, value), TOVI_SUCCESS); }
    // Flash mapping on an adapter opened without it, as initialisation would have set it up.
    TOVI_STATUS MapNow() {
        // The flag has to be set before the mapping call, which answers kNoFlash without it. The
        // two register descriptions are filled in next because identification drives the chip
        // through them.
        Adapter().InitFlags |= kFlashFlag;
        _ToviTanvoSetFlashDetectRegisters(&Adapter());
        _ToviTanvoSetFlswFlashRegisters(&Adapter());
        return _ToviTanvoMapAndIdFlash(&Adapter());
    }

    std::vector<Mapping> Requests(const std::string& code) {
        std::vector<Mapping> found;
        // Request 0x801/25 is a mapping and 0x801/26 gives one back. A block carries the physical
        // address as 64 bits at byte 32 and the length as 32 bits at byte 40, both little-endian.
        for (const sim::Event& event : X().Machine().GetRecord().OfKind("tovi_request")) {
            if (event.subject != "0x801/" + code) continue;
            const std::span<const uint8_t> block(event.data);
            // A block too short for a field yields 0 in its place instead of stopping the test, so
            // such a request shows up as a mismatch in the comparison.
            found.push_back({le::Read64(block, 32).value_or(0), le::Read32Or(block, 40, 0)});
        }
        return found;
    }
    // The mappings of `physical` asked for and given back since the last Forget.
    std::vector<Mapping> Maps(UINT64 physical) { return Of(Requests("25"), physical); }
    std::vector<Mapping> Unmaps(UINT64 physical) { return Of(Requests("26"), physical); }
    // Filters a copy and keeps the order, so the callers can check which mapping came first as
    // well as how many there were.
    static std::vector<Mapping> Of(std::vector<Mapping> all, UINT64 physical) {
        std::erase_if(all, [&](const Mapping& m) { return m.physical != physical; });
        return all;
    }
    // Leaves one register's accesses in their order; how they were interleaved with other
    // registers is lost, so tests that care about that compare X().Accesses() instead.
    Accesses At(UINT32 offset) {
        Accesses found = X().Accesses();
        std::erase_if(found, [&](const Access& a) { return a.offset != offset; });
        return found;
    }

    // Empty until Make runs, because each test, and often each case, chooses its own device and
    // model options.
    std::optional<XgbeAdapter> fixture_;
};

// ---- register descriptions --------------------------------------------------------------------------------------

TEST_F(TanvoFlash, TheSerialPinsAreOnFlaForEveryTypeAndTheSoftwareInterfaceOnlyOnTheVz403) {
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 control, data, count;
    } cases[] = {
        {TOVI_TANVO_MAC_VZ411, 0, 0, 0},
        {TOVI_TANVO_MAC_VZ412, 0, 0, 0},
        {TOVI_TANVO_MAC_VZ402, 0, 0, 0},
        {TOVI_TANVO_MAC_VZ403, 0x15F48, 0x15F4C, 0x15F50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // No machine is needed here: both routines are run on a bare structure in which only the
        // MAC type is set.
        TOVI_ADAPTER_STRUCTURE adapter{};
        adapter.ToviMacType = c.type;
        TOVI_FLASH_INFORMATION& flash = adapter.FlashInfo;
        // Every field starts with a value that differs from the expected one, so a field the
        // routines left alone would be noticed.
        flash.SerialFlashOffsets.FlashClockRegister = {.RegisterOffset = 0x10, .Sck = 0x40, .Cs = 0x80};
        flash.SerialFlashOffsets.FlashDataRegister = {
            .RegisterOffset = 0x10, .Si = 0x100, .So = 0x200, .SoPosition = 9};
        // For the three types without the software interface these 1, 2 and 3 must come back as 0,
        // which shows that the offsets are cleared and not merely skipped.
        flash.FlswFlashOffsets = {{1}, {2}, {3}};
        _ToviTanvoSetFlashDetectRegisters(&adapter);
        _ToviTanvoSetFlswFlashRegisters(&adapter);
        const TOVI_SERIAL_FLASH_OFFSETS& serial = flash.SerialFlashOffsets;
        EXPECT_EQ(serial.FlashClockRegister.RegisterOffset, kFla);
        EXPECT_EQ(serial.FlashClockRegister.Sck, 0x1u);
        EXPECT_EQ(serial.FlashClockRegister.Cs, 0x2u);
        EXPECT_EQ(serial.FlashDataRegister.RegisterOffset, kFla);
        EXPECT_EQ(serial.FlashDataRegister.Si, 0x4u);
        EXPECT_EQ(serial.FlashDataRegister.So, 0x8u);
        // The position is the bit number of the data-out mask: 0x8 is 1 << 3.
        EXPECT_EQ(serial.FlashDataRegister.SoPosition, 3);
        EXPECT_EQ(serial._ToviEnableSerialFlashInterface, &_ToviTanvoSerialFlashEnableBitInterface);
        EXPECT_EQ(serial._ToviDisableSerialFlashInterface, &_ToviTanvoSerialFlashDisableBitInterface);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswCtlRegister.RegisterOffset, c.control);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswDataRegister.RegisterOffset, c.data);
        EXPECT_EQ(flash.FlswFlashOffsets.FlashFlswCntRegister.RegisterOffset, c.count);
    }
}

// ---- no flash -------------------------------------------------------------------------------------------------------

TEST_F(TanvoFlash, WithoutTheFlashFlagNothingIsMappedAndEveryGetterSeesNoFlash) {
    // Here 0x110F4 makes the driver find a flash address, and the missing flash flag alone is what
    // prevents the mapping.
    Make({.device = TANVO_DEV_ID_VZ412_SFP,
          .modelOptions = R"({"registers": {"0x110F4": "0x2200"}})",
          .barBytes = 0x80000});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    ASSERT_EQ(Flash().FlashAddress, kBar0 + 0x20000) << "the address is stored all the same";
    X().Forget();
    // Planted so that the reset to 0 can be seen; the mapping call clears the percentage even
    // though it fails.
    Flash().FlashWritePercentage = 40;
    EXPECT_EQ(_ToviTanvoMapAndIdFlash(&Adapter()), kNoFlash);
    EXPECT_EQ(Flash().FlashId, 0xFFFF);
    EXPECT_EQ(Flash().FlashChipInfo.FlashId, 0xFFFF);
    EXPECT_EQ(Flash().FlashWritePercentage, 0u);
    UINT16 id = 0;
    EXPECT_EQ(_ToviTanvoGetFlashChipId(H(), &id), kNoFlash);
    EXPECT_EQ(id, 0xFFFF);
    // Starts at 1 so that the 0 expected below must have been written by the failing getter. The
    // getters store a "nothing there" value as well as returning a status.
    UINT32 size = 1;
    EXPECT_EQ(_ToviTanvoGetFlashSize(H(), &size), kNoFlash);
    EXPECT_EQ(size, 0u);
    TOVI_FLASH_INFORMATION info{};
    EXPECT_EQ(_ToviTanvoGetFlashInfoStructure(H(), &info), kNoFlash);
    EXPECT_EQ(info.FlashId, 0xFFFF);
    void* mapped = nullptr;
    // The third argument, the physical address, may be null: the answer is kNoFlash and not
    // kInvalidParameter.
    EXPECT_EQ(_ToviTanvoGetFlashAddress(H(), &mapped, nullptr), kNoFlash);
    EXPECT_EQ(mapped, nullptr);
    EXPECT_TRUE(X().Accesses().empty());
    EXPECT_TRUE(Maps(kBar0 + 0x20000).empty());
}

TEST_F(TanvoFlash, WithoutAFlashAddressNothingIsMapped) {
    // The opposite of the test above: the flag is set, but 0x110F4 is not preset and the address
    // comes out as 0. Opening still succeeds.
    Make({.device = TANVO_DEV_ID_VZ412_SFP, .initFlags = kFlashFlag, .barBytes = 0x80000});
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    EXPECT_EQ(Flash().FlashAddress, 0u);
    EXPECT_EQ(X().Lines(kFlashLines), Lines{"Flash Address: 00000000'00000000\n"});
    X().Forget();
    EXPECT_EQ(_ToviTanvoMapAndIdFlash(&Adapter()), kNoFlash);
    EXPECT_EQ(Flash().MappedFlashAddress, nullptr);
    EXPECT_TRUE(X().Accesses().empty());
    // Looks at every mapping request, not at one address, since there is no flash address to
    // filter by.
    EXPECT_TRUE(Requests("25").empty());
}

TEST_F(TanvoFlash, TheAddressGetterChecksItsArguments) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    void* mapped = nullptr;
    // Its address is a non-null pointer that is no adapter, so the handle itself has to be
    // recognised rather than just compared with null.
    int other = 0;
    EXPECT_EQ(_ToviTanvoGetFlashAddress(&other, &mapped, nullptr), kInvalidHandle);
    EXPECT_EQ(_ToviTanvoGetFlashAddress(H(), nullptr, nullptr), kInvalidParameter);
    UINT16 id = 0;
    EXPECT_EQ(_ToviTanvoGetFlashChipId(H(), nullptr), kInvalidParameter);
    EXPECT_EQ(_ToviTanvoGetFlashChipId(&other, &id), kInvalidHandle);
}

// ---- write field, FLOP, erase ---------------------------------------------------------------------------------------

TEST_F(TanvoFlash, WritesAreEnabledAndDisabledInEecBits5And4Alone) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    // Bits 5:4 read 10 for enabled and 01 for disabled, and all others must survive. Enabling
    // turns 0x3510 into 0x3520, and turns all ones into 0xFFFFFFEF because only bit 4 has to fall.
    // Disabling 0x0100 only raises bit 4, giving 0x0110.
    const struct {
        const char* name;
        TOVI_STATUS (*routine)(TOVI_ADAPTER_HANDLE);
        UINT32 before, after;
    } cases[] = {
        {"enable from disabled", _ToviTanvoEnableFlashWrites, 0x3510, 0x3520},
        {"enable from 11", _ToviTanvoEnableFlashWrites, 0xFFFFFFFF, 0xFFFFFFEF},
        {"disable from enabled", _ToviTanvoDisableFlashWrites, 0x3520, 0x3510},
        {"disable from 00", _ToviTanvoDisableFlashWrites, 0x0100, 0x0110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Poke(kEec, c.before);
        X().Forget();
        EXPECT_EQ(c.routine(H()), TOVI_SUCCESS);
        // Exactly one read and one write: the field goes from one state to the other in a single
        // step, with no value in between on the register.
        EXPECT_EQ(X().Accesses(), (Accesses{{'R', kEec, c.before}, {'W', kEec, c.after}}));
    }
}

TEST_F(TanvoFlash, FlopHoldsTheChipEraseAndTheFamilysSectorEraseWrittenOnlyWhenItDiffers) {
    Make({.device = TANVO_DEV_ID_VZ412_SFP});
    // VZ411 and VZ412 take the large sector erase (0xD8) as the low byte, VZ402 and VZ403 the
    // small one (0x20). Two rows start with the right value and expect no write; two start with
    // the other family's value, which must be replaced.
    const struct {
        TOVI_MAC_TYPE type;
        UINT32 before;
        UINT32 opcodes;
        bool written;
    } cases[] = {
        {TOVI_TANVO_MAC_VZ411, 0, 0xC7D8, true},       {TOVI_TANVO_MAC_VZ412, 0xC720, 0xC7D8, true},
        {TOVI_TANVO_MAC_VZ412, 0xC7D8, 0xC7D8, false}, {TOVI_TANVO_MAC_VZ402, 0xC7D8, 0xC720, true},
        {TOVI_TANVO_MAC_VZ403, 0xC720, 0xC720, false},
    };
    // The adapter was opened without flash, so no chip has filled in these opcodes. The three
    // values differ from one another, which shows which of them the routine picked.
    Flash().FlashChipInfo.ChipErase = 0xC7;
    Flash().FlashChipInfo.SmallSectorErase = 0x20;
    Flash().FlashChipInfo.LargeSectorErase = 0xD8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Poke(kFlop, c.before);
        X().Forget();
        // One opened VZ412 plays all four types, since the routine chooses by this field.
        Adapter().ToviMacType = c.type;
        EXPECT_EQ(_ToviTanvoSetFlashOpcodesInRegisterSet(&Adapter()), TOVI_SUCCESS);
        // The read is expected in every case, the write and its debug line only when the register
        // holds something else.
        Accesses expected{{'R', kFlop, c.before}};
        Lines lines;
        if (c.written) {
            expected.push_back({'W', kFlop, c.opcodes});
            lines.push_back("Wrote " + (c.opcodes == 0xC7D8 ? std::string("C7D8") : "C720") + " to FLOP register\n");
        }
        EXPECT_EQ(X().Accesses(), expected);
        EXPECT_EQ(X().Lines(kFlashLines), lines);
    }
    // Puts back the type the adapter was opened with, so the teardown does not run as a VZ403.
    Adapter().ToviMacType = TOVI_TANVO_MAC_VZ412;
}

TEST_F(TanvoFlash, TheRegisterSetEraseHoldsFlashWritesOffAndRestoresEec) {
    Make({.device = TANVO_DEV_ID_VZ403_0, .modelOptions = R"({"register_window": "0x40000"})", .barBytes = 0x40000});
    Poke(kEec, 0x3520);
    X().Forget();
    EXPECT_EQ(_ToviTanvoRegisterSetEraseFlashImage(H()), TOVI_SUCCESS);
    // Bits 5:4 are cleared to 00 for the erase, taking 0x3520 to 0x3500, and the saved value is
    // written back at the end. FLA gets bit 31 alone, without being read first. The model keeps it
    // as a plain register here, so the first read shows bit 30 clear and the wait ends at once.
    EXPECT_EQ(X().Accesses(), (Accesses{{'R', kEec, 0x3520},
                                        {'W', kEec, 0x3500},
                                        {'W', kFla, 0x80000000},
                                        {'R', kFla, 0x80000000},
                                        {'W', kEec, 0x3520}}));
    EXPECT_TRUE(X().Lines(kFlashLines).empty());
}

TEST_F(TanvoFlash, AnEraseThatStaysBusyTimesOutAfterAHundredThousandWaitsOfAMillisecond) {
    // Bit 30 is preset and read-only, so writing bit 31 cannot clear it and the erase looks busy
    // for ever.
    Make({.device = TANVO_DEV_ID_VZ403_0,
          .modelOptions = R"({"register_window": "0x40000",
                              "registers": {"0x1001C": {"value": "0x40000000", "read_only": "0x40000000"}}})",
          .barBytes = 0x40000});
    Poke(kEec, 0x0120);
    X().Forget();
    // Each wait goes through a driver request; none is read here.
    X().Machine().GetRecord().Ignore("tovi_request");
    const uint64_t start = X().NowUs();
    EXPECT_EQ(_ToviTanvoRegisterSetEraseFlashImage(H()), kFlashWriteFailed);
    const uint64_t spent = X().NowUs() - start;
    // 100,000 waits of 1,000 microseconds make 100,000,000. The upper bound leaves one percent for
    // everything else, so it catches waits that are longer than a millisecond.
    EXPECT_GE(spent, 100'000'000u);
    EXPECT_LT(spent, 101'000'000u);
    const Accesses fla = At(kFla);
    ASSERT_FALSE(fla.empty());
    EXPECT_EQ(fla.front(), (Access{'W', kFla, 0x80000000}));
    EXPECT_EQ(fla.size(), 1u + 100'001u) << "the first read and one after each wait";
    // EEC is restored after a failed erase too, which leaves the write-enable field as the caller
    // had it.
    EXPECT_EQ(At(kEec), (Accesses{{'R', kEec, 0x0120}, {'W', kEec, 0x0100}, {'W', kEec, 0x0120}}));
    EXPECT_EQ(X().Lines(kFlashLines),
              Lines{"FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n"});
}

// ---- the pins' grant ------------------------------------------------------------------------------------------------

TEST_F(TanvoFlash, TheGrantIsAwaitedAtMostTenThousandPollsOf100MicrosecondsWithoutAFailure) {
    const struct {
        const char* name;
        UINT32 fla;  // FLA as a plain register: bit 5 reads as preset
        size_t polls;
    } cases[] = {
        {"granted at once: one poll and its wait", 0x20, 1},
        {"never granted", 0x00, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make({.device = TANVO_DEV_ID_VZ412_SFP});
        // The enable routine finds the pins through these descriptions, and this adapter was
        // opened without flash, so they are set up by hand.
        _ToviTanvoSetFlashDetectRegisters(&Adapter());
        Poke(kFla, c.fla);
        X().Forget();
        const uint64_t start = X().NowUs();
        _ToviTanvoSerialFlashEnableBitInterface(&Adapter());
        const uint64_t spent = X().NowUs() - start;
        // Only the request bit is added to what FLA held: 0x20 becomes 0x30 and 0x00 becomes 0x10.
        const UINT32 requested = c.fla | 0x10;
        const Accesses seen = X().Accesses();
        // Guards the indexing and the iterator arithmetic below: one read, one write and the polls
        // must be there before they are looked at.
        ASSERT_GE(seen.size(), 2 + c.polls);
        EXPECT_EQ(seen[0], (Access{'R', kFla, c.fla}));
        EXPECT_EQ(seen[1], (Access{'W', kFla, requested}));
        for (size_t i = 0; i < c.polls; ++i) EXPECT_EQ(seen[2 + i], (Access{'R', kFla, requested})) << i;
        // Then chip select high, data in low, clock low, each by the library's read-modify-write.
        const Accesses lines(seen.begin() + static_cast<long>(2 + c.polls), seen.end());
        // Only the first pair changes anything: chip select rises, for example from 0x30 to 0x32.
        // Data in and clock are already low, yet each still costs its own read and write of the
        // same value.
        EXPECT_EQ(lines, (Accesses{{'R', kFla, requested},
                                   {'W', kFla, requested | 0x2},
                                   {'R', kFla, requested | 0x2},
                                   {'W', kFla, requested | 0x2},
                                   {'R', kFla, requested | 0x2},
                                   {'W', kFla, requested | 0x2}}));
        // Each poll is followed by its wait, the successful one included, so a grant at once still
        // takes 100 microseconds and no grant takes 10,000 x 100, or one second.
        EXPECT_GE(spent, 100u * c.polls);
        EXPECT_LT(spent, 100u * c.polls + 1000);
        X().Forget();
        _ToviTanvoSerialFlashDisableBitInterface(&Adapter());
        // Giving the pins back drops bit 4 alone, so 0x32 becomes 0x22 and chip select stays high.
        EXPECT_EQ(X().Accesses(), (Accesses{{'R', kFla, requested | 0x2}, {'W', kFla, (requested | 0x2) & ~0x10u}}));
    }
}

// ---- the VZ403's programming mode and protected flash ---------------------------------------------------------------

TEST_F(TanvoFlash, TheProgrammingModeIsEecBit8ThenFlaBit6) {
    MakeVz403("", 0, 0x40000);
    // Each register is tried with the deciding bit alone and with everything but that bit:
    // 0xFFFFFEFF lacks only bit 8 and 0xFFFFFFBF lacks only bit 6. A test of any other bit would
    // give a wrong mode in one of the rows.
    const struct {
        UINT32 eec, fla;
        TOVI_FLASH_MODE mode;
        bool readsFla;
    } cases[] = {
        {0x00000000, 0x40, TOVI_FLASH_MODE_NO_FLASH_DETECTED, false},
        {0xFFFFFEFF, 0x40, TOVI_FLASH_MODE_NO_FLASH_DETECTED, false},
        {0x00000100, 0x00, TOVI_FLASH_MODE_UNPROTECTED, true},
        {0x00000100, 0xFFFFFFBF, TOVI_FLASH_MODE_UNPROTECTED, true},
        {0x00000100, 0x40, TOVI_FLASH_MODE_PROTECTED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.eec << " " << c.fla);
        Poke(kEec, c.eec);
        Poke(kFla, c.fla);
        X().Forget();
        EXPECT_EQ(_ToviVZ403GetFlashProgrammingMode(H()), c.mode);
        Accesses expected{{'R', kEec, c.eec}};
        // With EEC bit 8 clear the answer is already known, and FLA must not be read.
        if (c.readsFla) expected.push_back({'R', kFla, c.fla});
        EXPECT_EQ(X().Accesses(), expected);
    }
}

TEST_F(TanvoFlash, AProtectedVz403IsSizedByFlaIdentifiedOnceAndReachedOnlyThroughTheSoftwareInterface) {
    // The size is 0x10000 shifted left by the field's code, so 3 gives 0x80000, 2 gives 0x40000
    // and 1 gives 0x20000. The last row fills both fields, 1 in bits 19:17 and 5 in bits 14:12,
    // and the higher field must win.
    const struct {
        const char* name;
        UINT32 fla;
        UINT32 size;
        const char* line;
    } cases[] = {
        {"bits 19:17", 0x40 | 3u << 17, 0x80000, "Flash ID: FAFA Size: 00080000\n"},
        {"bits 14:12 when 19:17 are 0", 0x40 | 2u << 12, 0x40000, "Flash ID: FAFA Size: 00040000\n"},
        {"bits 19:17 before 14:12", 0x40 | 1u << 17 | 5u << 12, 0x20000, "Flash ID: FAFA Size: 00020000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x11048: bits 8:6 = 7 and bit 2, a BAR of 8 MB that limits nothing.
        char registers[128];
        // The mask is printed as hexadecimal text for the model: 0x40 | 3 << 17 becomes "0x60040".
        std::snprintf(registers, sizeof registers, R"("0x10010": "0x100", "0x1001C": "0x%X", "0x11048": "0x1C4")",
                      c.fla);
        MakeVz403(registers, kFlashFlag);
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        const TOVI_FLASH_INFORMATION& flash = Flash();
        EXPECT_EQ(flash.FlashId, TOVI_PROTECTED_FLASH_ID);
        EXPECT_EQ(flash.FlashChipInfo.FlashId, TOVI_PROTECTED_FLASH_ID);
        EXPECT_EQ(flash.ActualFlashSize, c.size);
        EXPECT_EQ(flash.UsableFlashSize, c.size);
        // Both mappings made while opening were temporary. Protected flash ends up identified and
        // sized but without an address to read through.
        EXPECT_EQ(flash.MappedFlashAddress, nullptr);
        EXPECT_EQ(X().Lines(kFlashLines),
                  (Lines{"Flash Address: 00000000'F0040000\n", c.line, "Wrote C720 to FLOP register\n"}));
        // The first request is the window of 0x5555 bytes used for identification, the second the
        // whole flash at the size read from FLA.
        EXPECT_EQ(Maps(kBar0 + 0x40000), (std::vector<Mapping>{{kBar0 + 0x40000, 0x5555}, {kBar0 + 0x40000, c.size}}));
        EXPECT_EQ(Unmaps(kBar0 + 0x40000), Maps(kBar0 + 0x40000)) << "both given back";

        // For protected flash the function table must lead away from the memory-mapped routines,
        // because no mapping is left for them. The slots are compared one by one, so one that
        // still pointed to the old routine would be noticed.
        const TOVI_NDI_FUNCTION_TABLE& t = Adapter().NdiFunctions;
        EXPECT_EQ(t.ToviFuncReadFlash32, &ToviFlswReadFlash32);
        EXPECT_EQ(t.ToviFuncReadFlash16, &ToviFlswReadFlash16);
        EXPECT_EQ(t.ToviFuncReadFlash8, &ToviFlswReadFlash8);
        EXPECT_EQ(t.ToviFuncWriteFlash32, &ToviFlswWriteFlash32);
        EXPECT_EQ(t.ToviFuncWriteFlash16, &ToviFlswWriteFlash16);
        EXPECT_EQ(t.ToviFuncWriteFlash8, &ToviFlswWriteFlash8);
        EXPECT_EQ(t.ToviFuncFlashWriteEnable, &_ToviFlswFlashWriteEnable);
        EXPECT_EQ(t.ToviFuncFlashWriteDisable, &_ToviFlswFlashWriteDisable);
        EXPECT_EQ(t.ToviFuncEraseFlashRegion, &ToviFlswEraseFlashRegion);
        EXPECT_EQ(t.ToviFuncReadFlashImage, &_ToviFlswReadFlashImage);
        EXPECT_EQ(t.ToviFuncWriteFlashRegion, &_ToviFlswWriteFlashRegion);
        EXPECT_EQ(t.ToviFuncIsFlashModuleSupported, &_ToviVZ403IsFlashModuleSupported);
        EXPECT_EQ(t.ToviFuncGetFlashModuleSize, &_ToviVZ403GetFlashModuleSize);
        EXPECT_EQ(t.ToviFuncWriteFlashImage, &_ToviVZ403WriteProtectedFlashImage);
        EXPECT_EQ(t.ToviFuncWriteSharedFlashImage, &_ToviVZ403WriteSharedFlashImage);
        EXPECT_EQ(t.ToviFuncReadFlashModule, &_ToviVZ403ReadFlashModule);
        EXPECT_EQ(t.ToviFuncVerifyFlash, &_ToviVerifyFlash);
        EXPECT_EQ(t.ToviFuncEraseFlashImage, &_ToviTanvoRegisterSetEraseFlashImage) << "not one of them";

        X().Forget();
        void* mapped = nullptr;
        // A null mapping counts as no flash for this getter, while the size and the identifier
        // stay available below.
        EXPECT_EQ(_ToviTanvoGetFlashAddress(H(), &mapped, nullptr), kNoFlash);
        UINT32 size = 0;
        EXPECT_EQ(_ToviTanvoGetFlashSize(H(), &size), TOVI_SUCCESS);
        EXPECT_EQ(size, c.size);
        UINT16 id = 0;
        EXPECT_EQ(_ToviTanvoGetFlashChipId(H(), &id), TOVI_SUCCESS);
        EXPECT_EQ(id, TOVI_PROTECTED_FLASH_ID);
        // Each getter asked for the programming mode and went no further.
        const Accesses once{{'R', kEec, 0x100}, {'R', kFla, c.fla}};
        Accesses thrice;
        for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
        EXPECT_EQ(X().Accesses(), thrice);
        EXPECT_TRUE(X().Lines(kFlashLines).empty());
        EXPECT_TRUE(Requests("25").empty());
    }
}

TEST_F(TanvoFlash, AnUnprotectedVz403KeepsTheLibrarysSlots) {
    MakeVz403(R"("0x10010": "0x100", "0x1001C": "0x60000", "0x11048": "0x1C4")", 0);
    // A copy, not a reference, since the calls below work on the live table.
    const TOVI_NDI_FUNCTION_TABLE before = Adapter().NdiFunctions;
    // The slots change only when both conditions hold. This call has the right type but FLA bit 6
    // clear, the second has the bit set but the wrong type, and the third has both.
    _ToviVZ403InitFlashFunctions(&Adapter());
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, before.ToviFuncReadFlash8);
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, &ToviMemReadFlash8);
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncWriteFlashImage, before.ToviFuncWriteFlashImage);
    Poke(kFla, 0x40);
    Adapter().ToviMacType = TOVI_TANVO_MAC_VZ402;
    _ToviVZ403InitFlashFunctions(&Adapter());
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, &ToviMemReadFlash8) << "below the VZ403";
    Adapter().ToviMacType = TOVI_TANVO_MAC_VZ403;
    _ToviVZ403InitFlashFunctions(&Adapter());
    EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, &ToviFlswReadFlash8);
}

// A mapping that fails leaves nothing mapped and nothing identified, so that a later getter tries again.
TEST_F(TanvoFlash, AFailedMappingIsAnsweredAndTriedAgainByTheNextGetter) {
    const struct {
        const char* name;
        // The first range hits the identification window itself. The second begins at 0x48000,
        // past that window's end at 0x45555, so identification still gets its mapping and only the
        // 0x80000 bytes from 0x40000 run into the failure.
        UINT64 failFrom, failBytes;  // the first window covers 0x5555 bytes, the second the flash's 0x80000
        size_t unmapped;
    } cases[] = {
        {"the identification window", kBar0 + 0x40000, 0x1000, 0},
        {"the flash's mapping", kBar0 + 0x48000, 0x1000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened without the flash flag, so the failure can be armed before the first mapping is
        // attempted.
        MakeVz403(R"("0x10010": "0x100", "0x1001C": "0x60040", "0x11048": "0x1C4")", 0);
        X().Machine().FailMappings(c.failFrom, c.failBytes, EIO);
        X().Forget();
        EXPECT_NE(MapNow(), TOVI_SUCCESS);
        EXPECT_EQ(Flash().MappedFlashAddress, nullptr);
        EXPECT_EQ(Flash().UsableFlashSize, 0u);
        EXPECT_EQ(Unmaps(kBar0 + 0x40000).size(), c.unmapped) << "the identification window given back";
        // The software interface slots must not be installed for a flash that was never set up.
        EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, &ToviMemReadFlash8);

        // An error of 0 for the same range lets mappings through again. The getter then does the
        // whole mapping and identification itself, without another call of MapNow.
        X().Machine().FailMappings(c.failFrom, c.failBytes, 0);
        UINT32 size = 0;
        EXPECT_EQ(_ToviTanvoGetFlashSize(H(), &size), TOVI_SUCCESS);
        EXPECT_EQ(size, 0x80000u);
        EXPECT_EQ(Flash().FlashId, TOVI_PROTECTED_FLASH_ID);
        EXPECT_EQ(Adapter().NdiFunctions.ToviFuncReadFlash8, &ToviFlswReadFlash8);
        // The counts run from the Forget above, over both attempts. In the first case three
        // mappings are asked for and two given back; in the second it is four and three.
        EXPECT_EQ(Unmaps(kBar0 + 0x40000).size() + 1, Maps(kBar0 + 0x40000).size()) << "all but the failed one";
    }
}

// ---- mapping and identifying a chip on FLA's pins -------------------------------------------------------------------

constexpr UINT64 kFlashBar = 0xF1000000;
// 1 MB is 0x100000, larger than most BAR sizes in the table below, while 512 KB is 0x80000. Both
// identifiers share their upper two bytes, so the expected FlashId is the same.
constexpr const char* kChip1Mb = R"("size": 1048576, "jedec_id": "0xEF4014")";
constexpr const char* kChip512Kb = R"("size": 524288, "jedec_id": "0xEF4013")";

// The device with the chip on FLA's pins: behind BAR 0's registers, or on BAR 1 for the VZ411.
struct Board {
    UINT16 device;
    std::string registers;
    std::string chip;
    std::string more;  // further model options, with their leading comma
};

class TanvoFlashChip : public TanvoFlash {
protected:
    XgbeAdapter& MakeBoard(const Board& board, UINT32 initFlags) {
        const bool vz411 = board.device == TANVO_DEV_ID_VZ411_CX4_0;
        const bool vz403 = board.device == TANVO_DEV_ID_VZ403_0;
        // Puts the model options together as JSON. A VZ412 board with the small chip gives
        // "registers" with its one pair and "flash" with size and identifier; a VZ403 gets the
        // register window in front, and a VZ411 gets "bar": 1 inside the flash object.
        std::string options = "{";
        if (vz403) options += R"("register_window": "0x40000", )";
        // The registers object is written even when the board names none, so the text stays
        // well-formed for the VZ411 row with an empty string.
        options += R"("registers": {)" + board.registers + R"(}, "flash": {)" + board.chip;
        if (vz411) options += R"(, "bar": 1)";
        options += "}" + board.more + "}";
        XgbeSetup setup{.device = board.device, .initFlags = initFlags, .modelOptions = options, .barBytes = 0x100000};
        // The VZ411's flash lies on a BAR of its own, which has to exist in the machine as well as
        // in the model's options.
        if (vz411) setup.bars = {{1, {.kind = sim::PciBarKind::kMemory32, .address = kFlashBar, .size = 0x100000}}};
        return Make(setup);
    }
};

TEST_F(TanvoFlashChip, TheFlashIsMappedWithThePartsSizeOrTheBarsWhenThatIsSmaller) {
    const struct {
        const char* name;
        Board board;
        // Usable is the smaller of the part and the BAR, actual is always the part. The BAR size
        // is 0x10000 shifted by the code. With the second bit clear, VZ412 and VZ402 lose 0x20000
        // and the VZ403 loses 0x40000, but only if the size is larger than that: code 3 on a VZ402
        // gives 0x80000 - 0x20000 = 0x60000.
        UINT32 usable, actual;
        const char* flop;
        // Decimal, unlike the sizes in the other debug lines: 0x60000 appears as 393216.
        const char* cut;  // the line's size, none when the BAR limits nothing
    } cases[] = {
        {"VZ412 bits 10:8 = 2, bit 13 clear: 0x40000 - 0x20000",
         {TANVO_DEV_ID_VZ412_SFP, R"("0x110F4": "0x0200")", kChip1Mb},
         0x20000,
         0x100000,
         "C7D8",
         "131072"},
        {"VZ412 bits 10:8 = 1, bit 13 clear: nothing taken below 0x20001",
         {TANVO_DEV_ID_VZ412_SFP, R"("0x110F4": "0x0100")", kChip1Mb},
         0x20000,
         0x100000,
         "C7D8",
         "131072"},
        {"VZ412 bit 13 set: a 1 MB part behind a 256 KB BAR",
         {TANVO_DEV_ID_VZ412_SFP, R"("0x110F4": "0x2200")", kChip1Mb},
         0x40000,
         0x100000,
         "C7D8",
         "262144"},
        {"VZ412 a BAR as large as the part",
         {TANVO_DEV_ID_VZ412_SFP, R"("0x110F4": "0x2300")", kChip512Kb},
         0x80000,
         0x80000,
         "C7D8",
         nullptr},
        {"VZ402 bits 10:8 = 3, bit 13 clear, its small sectors",
         {TANVO_DEV_ID_VZ402_0, R"("0x110F4": "0x0300")", kChip512Kb},
         0x60000,
         0x80000,
         "C720",
         "393216"},
        {"VZ403 bits 8:6 = 3, bit 2 clear: 0x80000 - 0x40000",
         {TANVO_DEV_ID_VZ403_0, R"("0x10010": "0x100", "0x11048": "0x0C0")", kChip1Mb},
         0x40000,
         0x100000,
         "C720",
         "262144"},
        {"VZ403 bits 8:6 = 1, bit 2 clear: nothing taken below 0x40001",
         {TANVO_DEV_ID_VZ403_0, R"("0x10010": "0x100", "0x11048": "0x040")", kChip1Mb},
         0x20000,
         0x100000,
         "C720",
         "131072"},
        {"VZ403 bits 8:6 = 2, bit 2 clear: nothing taken at 0x40000",
         {TANVO_DEV_ID_VZ403_0, R"("0x10010": "0x100", "0x11048": "0x080")", kChip1Mb},
         0x40000,
         0x100000,
         "C720",
         "262144"},
        {"VZ403 bit 2 set",
         {TANVO_DEV_ID_VZ403_0, R"("0x10010": "0x100", "0x11048": "0x084")", kChip1Mb},
         0x40000,
         0x100000,
         "C720",
         "262144"},
        {"VZ411 without a valid EEPROM: 64 KB",
         {TANVO_DEV_ID_VZ411_CX4_0, "", kChip1Mb},
         0x10000,
         0x100000,
         "C7D8",
         "65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoard(c.board, kFlashFlag);
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        const TOVI_FLASH_INFORMATION& flash = Flash();
        // Copied by value because it is needed after the release at the end of the case.
        const UINT64 window = flash.FlashAddress;
        // The upper two bytes of the chip's three-byte identifier; 0xEF4014 and 0xEF4013 both give
        // 0xEF40.
        EXPECT_EQ(flash.FlashId, 0xEF40);
        EXPECT_EQ(flash.UsableFlashSize, c.usable);
        EXPECT_EQ(flash.ActualFlashSize, c.actual);
        EXPECT_EQ(flash.FlashWritePercentage, 0u);
        ASSERT_NE(flash.MappedFlashAddress, nullptr);
        char address[64];
        std::snprintf(address, sizeof address, "Flash Address: 00000000'%08X\n", static_cast<unsigned>(window));
        char id[64];
        std::snprintf(id, sizeof id, "Flash ID: EF40 Size: %08X\n", c.actual);
        // The order is part of the check: address, identifier with the part's full size, FLOP, and
        // last the reduction to the BAR, if there is one.
        Lines lines{address, id, std::string("Wrote ") + c.flop + " to FLOP register\n"};
        if (c.cut != nullptr) {
            lines.push_back(std::string("Physical flash size is larger than EEPROM setting - setting flash size to ") +
                            c.cut + "\n");
        }
        EXPECT_EQ(X().Lines(kFlashLines), lines);
        // The VZ411's MSI-X table shares the flash's BAR.
        std::vector<Mapping> maps = Maps(window);
        std::erase(maps, Mapping{window, TANVO_MSIX_WINDOW_SIZE});
        // The flash is mapped at its usable size, not the part's, so the mapping never reaches
        // past the BAR. Only the identification window has been given back so far.
        EXPECT_EQ(maps, (std::vector<Mapping>{{window, 0x5555}, {window, c.usable}}));
        EXPECT_EQ(Unmaps(window), (std::vector<Mapping>{{window, 0x5555}}));

        // From here on the getters must answer from what is stored; a new mapping request would
        // show in the check below.
        X().Forget();
        UINT32 size = 0;
        EXPECT_EQ(_ToviTanvoGetFlashSize(H(), &size), TOVI_SUCCESS);
        EXPECT_EQ(size, c.usable);
        TOVI_FLASH_INFORMATION info{};
        EXPECT_EQ(_ToviTanvoGetFlashInfoStructure(H(), &info), TOVI_SUCCESS);
        EXPECT_EQ(info.ActualFlashSize, c.actual);
        EXPECT_EQ(info.MappedFlashAddress, flash.MappedFlashAddress);
        void* mapped = nullptr;
        TOVI_PHYSICAL_ADDRESS physical = 0;
        EXPECT_EQ(_ToviTanvoGetFlashAddress(H(), &mapped, &physical), TOVI_SUCCESS);
        EXPECT_EQ(mapped, flash.MappedFlashAddress);
        EXPECT_EQ(physical, window);
        EXPECT_TRUE(Requests("25").empty()) << "mapped once";
        UINT8 byte = 0;
        EXPECT_EQ(ToviMemReadFlash8(H(), 0, &byte), TOVI_SUCCESS);
        // The chip was given no data, so it reads as erased. The variable starts at 0, which shows
        // that the byte really came through the mapping.
        EXPECT_EQ(byte, 0xFF);
        ASSERT_EQ(X().Release(), TOVI_SUCCESS);
        std::vector<Mapping> unmaps = Unmaps(window);
        std::erase(unmaps, Mapping{window, TANVO_MSIX_WINDOW_SIZE});
        EXPECT_EQ(unmaps, (std::vector<Mapping>{{window, c.usable}})) << "the release gives it back";
    }
}

// The VZ411's BAR size code: bits 10:8 of the word 7 behind word 6, once the EEPROM's checksum holds.
TEST_F(TanvoFlashChip, TheVz411FollowsWord6OnlyToAWordItCanPointTo) {
    // Without a usable pointer the size falls back to 0x10000. With pointer 0x20 the code comes
    // from word 0x20 + 7 = 0x27, where 0x0200 holds 2 in bits 10:8 and gives 0x40000. The last row
    // puts 0x0300 in word 7, which would give 0x80000 if pointer 0 were followed.
    const struct {
        const char* name;
        UINT16 word6, pointed, word7;
        bool valid;
        UINT32 usable;
    } cases[] = {
        {"pointer 0x20: word 0x27 bits 10:8 = 2", 0x20, 0x0200, 0, true, 0x40000},
        {"a checksum that fails", 0x20, 0x0200, 0, false, 0x10000},
        // Word 6 + 7 would wrap to word 6 itself (bits 10:8 = 7), or read word 7.
        {"pointer 0xFFFF", 0xFFFF, 0x0200, 0, true, 0x10000},
        {"pointer 0", 0, 0x0200, 0x0300, true, 0x10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoard({TANVO_DEV_ID_VZ411_CX4_0, R"("0x10010": "0x0")", kChip1Mb,
                   R"(, "eeprom": {"address_bits": 8, "word_count": 256})"},
                  kNvmFlag);
        ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
        ASSERT_EQ(ToviWriteEeprom16(H(), 6, c.word6), TOVI_SUCCESS);
        ASSERT_EQ(ToviWriteEeprom16(H(), 7, c.word7), TOVI_SUCCESS);
        ASSERT_EQ(ToviWriteEeprom16(H(), 0x27, c.pointed), TOVI_SUCCESS);
        // Comes after the three words, because the checksum covers them; the failing case then
        // spoils it by adding one to word 0x3F.
        ASSERT_EQ(tanvo_update_eeprom_checksum(&X().Hw()), 0);
        if (!c.valid) {
            UINT16 checksum = 0;
            ASSERT_EQ(ToviReadEeprom16(H(), 0x3F, &checksum), TOVI_SUCCESS);
            ASSERT_EQ(ToviWriteEeprom16(H(), 0x3F, static_cast<UINT16>(checksum + 1)), TOVI_SUCCESS);
        }
        X().Forget();
        EXPECT_EQ(MapNow(), TOVI_SUCCESS);
        EXPECT_EQ(Flash().UsableFlashSize, c.usable);
        EXPECT_EQ(Flash().ActualFlashSize, 0x100000u);
    }
}

TEST_F(TanvoFlashChip, AGrantThatNeverComesIsWaitedOutAndTheChipIdentifiedAllTheSame) {
    MakeBoard(
        {TANVO_DEV_ID_VZ412_SFP, R"("0x110F4": "0x2300")", std::string(kChip512Kb) + R"(, "never_granted": true)"}, 0);
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    X().Forget();
    // Ten thousand polls would otherwise pile up in the model's trail and the machine's record,
    // and this test compares neither.
    X().Model().KeepTrail(false);
    X().Machine().GetRecord().Ignore("tovi_request");
    const uint64_t start = X().NowUs();
    EXPECT_EQ(MapNow(), TOVI_SUCCESS);
    EXPECT_EQ(Flash().FlashId, 0xEF40);
    EXPECT_EQ(Flash().UsableFlashSize, 0x80000u);
    // One wait of 10,000 polls for the JEDEC identifier; the chip needs no unprotecting.
    EXPECT_GE(X().NowUs() - start, 1'000'000u);
    EXPECT_LT(X().NowUs() - start, 1'100'000u);
}

TEST_F(TanvoFlashChip, TheRegisterSetEraseEmptiesTheChipWithFlopsOpcodes) {
    // EEC 0x120 sets bit 8, so the VZ403 reports a flash, and enables writes in bits 5:4. FLA bit
    // 6 is not preset, so the flash is unprotected and stays mapped for the direct reads below.
    MakeBoard({TANVO_DEV_ID_VZ403_0, R"("0x10010": "0x120", "0x11048": "0x1C4")",
               std::string(kChip512Kb) + R"(, "data": "55AA0102", "erase_us": 20000)"},
              kFlashFlag);
    ASSERT_EQ(X().OpenStatus(), TOVI_SUCCESS);
    UINT8 byte = 0;
    // Reading 0xAA at offset 1 first proves that the mapping shows the chip's own data, so the
    // 0xFF after the erase means something.
    ASSERT_EQ(ToviMemReadFlash8(H(), 1, &byte), TOVI_SUCCESS);
    ASSERT_EQ(byte, 0xAA);
    X().Forget();
    const uint64_t start = X().NowUs();
    EXPECT_EQ(_ToviTanvoRegisterSetEraseFlashImage(H()), TOVI_SUCCESS);
    // The routine may return only once the chip's 20,000 microseconds are over.
    EXPECT_GE(X().NowUs() - start, 20000u);
    const Accesses eec = At(kEec);
    EXPECT_EQ(eec, (Accesses{{'R', kEec, 0x120}, {'W', kEec, 0x100}, {'W', kEec, 0x120}}));
    const Accesses fla = At(kFla);
    ASSERT_GE(fla.size(), 3u);
    EXPECT_EQ(fla.front(), (Access{'W', kFla, 0x80000000}));
    // Entry 0 is the write that starts the erase and entry 1 the first read after it. Bit 30 must
    // be set there and clear in the last read, which shows that the loop waited for the bit and
    // did not simply give up.
    EXPECT_NE(fla[1].value & 0x40000000, 0u) << "busy at first";
    EXPECT_EQ(fla.back().value & 0x40000000, 0u);
    // Covers exactly the four bytes preset in the chip, 55 AA 01 02, each of which must now read
    // as erased.
    for (UINT32 i = 0; i < 4; ++i) {
        ASSERT_EQ(ToviMemReadFlash8(H(), i, &byte), TOVI_SUCCESS);
        EXPECT_EQ(byte, 0xFF) << i;
    }
}

}  // namespace
