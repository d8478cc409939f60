// Module 0's vz126 OTP and shadow-RAM routines on a vz126 without flash that it opens itself, against the simulated
// "invm" part's register front end and the "shadow_ram" part: the geometry, the reads with their register and
// bounds, programming with its read-back, attempts and ready waits, the lock bits, and the shadow-RAM image.
#include "tovi/adapters/module0/vz10x_i_otp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_invm.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/vz10x_test_support.h"
#include "tovi/src/device_i_otp.h"
#include "tovi/src/tovicodes.h"

namespace {

using sim::description::json;

constexpr UINT32 kOtpFlags = 0x20000000;
constexpr UINT32 kProtection = 0x12114;
// Data registers lie four bytes apart, one per OTP dword, so the register of a byte offset is this
// base plus the offset rounded down to 4: offset 20 is dword 5 at 0x12134.
constexpr UINT32 kData = 0x12120;
// Lock registers are also four bytes apart, but each one covers eight OTP bytes. Offset 20 belongs
// to range 20 / 8 = 2 and so to register 0x12220 + 2 * 4 = 0x12228.
constexpr UINT32 kLock = 0x12220;
constexpr UINT32 kControl = 0x12324;
// One write to this register starts one shadow-RAM word: the data in bits 16 to 31, the word index
// in bits 2 to 15 and a 1 in bit 0. Data 0x4433 for word 1 is therefore 0x44330005.
constexpr UINT32 kSrwr = 0x12018;
constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
constexpr TOVI_STATUS kTimeout = 0xC86A0004;
constexpr TOVI_STATUS kOtpAccessFailed = 0xC86A1009;
// The first ready poll of a word write waits OneBitWriteTimeoutUs (10) x 384 / 10.
constexpr uint64_t kWordReadyTimeOutUs = 384;

using Write = std::pair<UINT32, UINT32>;

// The unlock value is process-wide state, so the fixture installs it before each test and removes
// it afterwards; no test inherits what another one installed. A test that needs a different value,
// or none, changes it in its own body after OpenOtp.
class Vz126OtpTest : public vz10x_test::Vz10xAdapterTest {
protected:
    Vz126OtpTest() { (void)_ToviVz126InstallOtpUnlockValue(&TOVI_VZ126_INVENTED_OTP_UNLOCK_VALUE); }
    ~Vz126OtpTest() override { (void)_ToviVz126InstallOtpUnlockValue(nullptr); }

    // The vz126 opened for its OTP, with these keys of the "invm" part besides the unlock value and the dwords, and
    // these of the "shadow_ram" part.
    void OpenOtp(const json& invm = json::object(), const json& shadowRam = json::object()) {
        // The caller's keys are copied first and the fixed ones are set over them, so a test
        // cannot replace the unlock value or the starting dwords through this argument.
        json part = invm;
        part["unlock"] = TOVI_VZ126_INVENTED_OTP_UNLOCK_VALUE;
        // Dword 2, at byte offset 8, starts as 0xFF00 while its neighbours are blank. Tests use it
        // to tell the right register from a wrong one, and as a word whose set bits cannot be
        // cleared again.
        part["dwords"] = {0, 0, 0x0000FF00};
        json shadow = shadowRam;
        shadow["flash_present"] = false;
        const json options{{"invm", part},
                           {"eeprom", {{"protocol", "spi"}, {"address_bits", 16}, {"word_count", 2048}}},
                           {"shadow_ram", shadow}};
        // A fatal assertion needs a void function and returns from this helper only, not from the
        // test that called it.
        ASSERT_EQ(Open(KEVRA_DEV_ID_VZ126_0, options.dump(), kOtpFlags), TOVI_SUCCESS);
    }
    // Gives direct sight of the simulated part's stored dwords, lock states and control value, so
    // that a result can be checked without going through the routines under test.
    sim::gbe::InvmPart& Invm() { return *sim::gbe::FindPart<sim::gbe::InvmPart>(*gbe_); }
    // The register writes since the last Forget(), as offset and value.
    std::vector<Write> RegisterWrites() const {
        std::vector<Write> writes;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            // One log entry can stand for several equal accesses, so it is expanded into
            // access.count writes. For a read the condition is false at once and nothing is added.
            for (unsigned i = 0; access.write && i < access.count; ++i) {
                writes.emplace_back(static_cast<UINT32>(access.offset), static_cast<UINT32>(access.value));
            }
        }
        return writes;
    }
    unsigned WritesOf(UINT32 offset) const {
        unsigned count = 0;
        // The comparison adds 1 for a match and 0 otherwise; the value written does not matter,
        // which makes this a count of programming attempts.
        for (const auto& [reg, value] : RegisterWrites()) count += reg == offset;
        return count;
    }
    // Sums the repeat counts instead of the entries, so a hundred polls of one register count as
    // 100 even if the log folds them together.
    unsigned ReadsOf(UINT32 offset) const {
        unsigned reads = 0;
        for (const sim::gbe::Access& access : gbe_->Log()) {
            if (!access.write && access.offset == offset) reads += access.count;
        }
        return reads;
    }
    // The shadow-RAM words written, in order: word, data.
    std::vector<std::pair<int64_t, uint16_t>> ShadowWrites() const {
        std::vector<std::pair<int64_t, uint16_t>> writes;
        for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_shadow_ram_write")) {
            writes.emplace_back(event.value, le::Read16Or(event.data, 0, 0xDEAD));
        }
        return writes;
    }
    // Returns traces only if the test has enabled TOVI_DEBUG_EEPROM before the call it watches.
    // One trailing newline is cut off, so expected texts are written without it.
    std::vector<std::string> EepromTraces() {
        std::vector<std::string> texts;
        for (std::string text : Traces(TOVI_DEBUG_EEPROM)) {
            if (text.ends_with('\n')) text.pop_back();
            texts.push_back(text);
        }
        return texts;
    }
    // The simulated machine's clock cut down to whole microseconds. Tests take the difference of
    // two readings to measure how long a routine waited.
    uint64_t NowUs() { return machine_.Clock().MonotonicNs() / 1000; }
    // These two writes bracket a programming routine: the unlock value goes to the control
    // register first and 0 goes there last, on success as well as after a failed attempt.
    const Write unlock_{kControl, TOVI_VZ126_INVENTED_OTP_UNLOCK_VALUE};
    const Write relock_{kControl, 0};
};

// ---- geometry and reads ----------------------------------------------------------------------------------------

TEST_F(Vz126OtpTest, InitialisationSetsTheGeometryAndTheCoreSeesTheArea) {
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    OpenOtp();
    // The numbers fix all offset arithmetic below: 64 units of 4 bytes make 256 bytes, and 2 units
    // per lock bit make ranges of 8 bytes, hence 32 lock registers.
    const TOVI_OTP_INFORMATION& info = Adapter().OtpInfo;
    EXPECT_EQ(info.AccessUnitSizeInBytes, 4);
    EXPECT_EQ(info.SizeInAccessUnits, 64);
    EXPECT_EQ(info.AccessUnitsPerLockBit, 2);
    EXPECT_EQ(info.OneBitWriteTimeoutUs, 10u);
    BOOLEAN available = FALSE;
    EXPECT_EQ(_ToviVz126IsOtpAvailable(h_, &available), TOVI_SUCCESS);
    EXPECT_TRUE(available);
    UINT32 size = 0;
    EXPECT_EQ(ToviGetOtpSize(h_, &size), TOVI_SUCCESS);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(_ToviVz126IsOtpAvailable(h_, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Log(), std::vector<vz10x_test::RegisterAccess>{}) << "no register behind the geometry";
}

TEST_F(Vz126OtpTest, InitialisationTracesTheGeometry) {
    OpenOtp();
    // Enabled only after OpenOtp, so that the list holds nothing from the opening and the explicit
    // call must account for the single expected line.
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    EXPECT_EQ(_ToviVz126InitializeOtp(h_), TOVI_SUCCESS);
    EXPECT_EQ(EepromTraces(), std::vector<std::string>{"_ToviVz126InitializeOtp: AccessUnitSizeInBytes = 4, "
                                                       "SizeInAccessUnits = 64, AccessUnitsPerLockBit = 2, "
                                                       "OneBitWriteTimeoutUs = 10"});
}

TEST_F(Vz126OtpTest, ReadsTakeTheRegisterOfTheOffset) {
    // Lock index 2 covers bytes 16 to 23, which is why only the case with offset 20 expects a set
    // lock bit.
    OpenOtp({{"locked", {2}}, {"protected", true}});
    // Offset: the data register (the offset rounded down to 4) and the lock register (index offset / 8).
    const struct {
        UINT32 offset;
        UINT32 dataRegister;
        UINT32 value;
        UINT32 lockRegister;
        bool locked;
    } cases[] = {
        {8, kData + 8, 0xFF00, kLock + 4, false},
        {10, kData + 8, 0xFF00, kLock + 4, false},
        {20, kData + 20, 0, kLock + 8, true},
        {255, kData + 252, 0, kLock + 124, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Forget();
        UINT32 value = 0xDEAD;
        EXPECT_EQ(_ToviVz126ReadOtp32(h_, c.offset, &value), TOVI_SUCCESS);
        EXPECT_EQ(value, c.value);
        // Starts as neither TRUE nor FALSE, so the comparison fails if the routine returns success
        // without storing a result. The 0xDEAD above does the same for the data read.
        BOOLEAN locked = 2;
        EXPECT_EQ(_ToviVz126GetOtpLockBit(h_, c.offset, &locked), TOVI_SUCCESS);
        EXPECT_EQ(locked, c.locked ? TRUE : FALSE);
        EXPECT_EQ(ReadsOf(c.dataRegister), 1u);
        EXPECT_EQ(ReadsOf(c.lockRegister), 1u);
        // One data read and one lock read are the whole cost of the two calls; any additional
        // access would show up here.
        EXPECT_EQ(Log().size(), 2u);
    }
    BOOLEAN enabled = FALSE;
    EXPECT_EQ(_ToviVz126GetOtpProtectionStatus(h_, &enabled), TOVI_SUCCESS);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(ToviGetOtpProtectionStatus(h_, &enabled), TOVI_SUCCESS) << "through the core";
    // The last Forget was in the final loop pass, so the two reads are the direct call and the one
    // through the core.
    EXPECT_EQ(ReadsOf(kProtection), 2u);
}

TEST_F(Vz126OtpTest, ReadsTraceTheirInputsAndResult) {
    OpenOtp({{"locked", {2}}});
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    UINT32 value = 0;
    BOOLEAN locked = FALSE;
    BOOLEAN enabled = TRUE;
    EXPECT_EQ(_ToviVz126ReadOtp32(h_, 8, &value), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz126GetOtpLockBit(h_, 20, &locked), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz126GetOtpProtectionStatus(h_, &enabled), TOVI_SUCCESS);
    // The lines must match in number and order as well as text. The register in the second is
    // 0x12220 + (0x14 / 8) * 4 = 0x12228.
    EXPECT_EQ(EepromTraces(), (std::vector<std::string>{
                                  "_ToviVz126ReadOtp32: ByteOffset = 0x8, Value = 0x0000FF00, Status = 0x00000000",
                                  "_ToviVz126GetOtpLockBit: ByteOffset = 0x14, Register = 0x12228, LockBit = 1",
                                  "_ToviVz126GetOtpProtectionStatus: ProtectingEnabled = 0"}));
}

TEST_F(Vz126OtpTest, AnOffsetPastTheAreaIsRefusedWithoutARegisterAccess) {
    OpenOtp();
    UINT32 value = 0;
    BOOLEAN bit = FALSE;
    // 256 is the first offset past the area and 257 an unaligned one. 0xFFFFFFFC would wrap to 0
    // in a check that added the 4 bytes of a unit before comparing.
    for (const UINT32 offset : {256u, 257u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(_ToviVz126ReadOtp32(h_, offset, &value), TOVI_INVALID_PARAMETER);
        EXPECT_EQ(_ToviVz126WriteOtp32(h_, offset, 1), TOVI_INVALID_PARAMETER);
        EXPECT_EQ(_ToviVz126GetOtpLockBit(h_, offset, &bit), TOVI_INVALID_PARAMETER);
        EXPECT_EQ(_ToviVz126SetOtpLockBit(h_, offset, TRUE), TOVI_INVALID_PARAMETER);
    }
    EXPECT_EQ(_ToviVz126ReadOtp32(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz126GetOtpLockBit(h_, 0, nullptr), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz126GetOtpProtectionStatus(h_, nullptr), TOVI_INVALID_PARAMETER);
    // Covers the refused null pointers as well as the offsets, and shows that a refused write does
    // not even unlock the control register.
    EXPECT_EQ(Log(), std::vector<vz10x_test::RegisterAccess>{});
}

// ---- word programming -------------------------------------------------------------------------------------------

TEST_F(Vz126OtpTest, WithoutAnUnlockValueNothingIsProgrammed) {
    OpenOtp();
    ASSERT_EQ(_ToviVz126InstallOtpUnlockValue(nullptr), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 0, 0x1234), kNotImplemented);
    EXPECT_EQ(_ToviVz126SetOtpLockBit(h_, 0, TRUE), kNotImplemented);
    EXPECT_EQ(ToviWriteOtp32(h_, 4, 0x1234), kNotImplemented) << "through the core";
    // Only writes are compared here. With no value installed there must be neither an unlock nor a
    // closing 0.
    EXPECT_EQ(RegisterWrites(), std::vector<Write>{});
    EXPECT_EQ(Invm().Dwords()[0], 0u);
    EXPECT_FALSE(Invm().Locked(0));
}

TEST_F(Vz126OtpTest, TheInstalledValueIsTheOneWrittenToTheControlRegister) {
    OpenOtp();
    constexpr UINT32 kOther = 0x11111110;
    ASSERT_EQ(_ToviVz126InstallOtpUnlockValue(&kOther), TOVI_SUCCESS);
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 0, 0x1), kOtpAccessFailed) << "the part takes no other value";
    // Only the first and last writes are pinned, because what matters is which value opens the
    // sequence and that the control register is cleared even though programming failed.
    const std::vector<Write> writes = RegisterWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Write{kControl, kOther}));
    EXPECT_EQ(writes.back(), relock_);
    EXPECT_EQ(Invm().Dwords()[0], 0u);
}

TEST_F(Vz126OtpTest, AWordAlreadyHoldingTheValueCostsOneReadAndNoDataWrite) {
    OpenOtp();
    // The value equals what OpenOtp stored in dword 2, so the comparison before the first write
    // already succeeds.
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 8, 0xFF00), TOVI_SUCCESS);
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{unlock_, relock_}));
    EXPECT_EQ(ReadsOf(kData + 8), 1u);
    EXPECT_EQ(ReadsOf(kControl), 0u) << "no ready wait";
}

TEST_F(Vz126OtpTest, AWordIsWrittenAfterTheReadyWaitAndReadBack) {
    OpenOtp({{"ready_us", 100}});
    const uint64_t start = NowUs();
    // The new value contains all bits of the stored 0xFF00 and only adds to them, so it can read
    // back exactly as written.
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 8, 0x0012FF34), TOVI_SUCCESS);
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{unlock_, {kData + 8, 0x0012FF34}, relock_}));
    EXPECT_EQ(Invm().Dwords()[2], 0x0012FF34u);
    EXPECT_EQ(Invm().Control(), 0u) << "locked out again";
    // The part is busy for 100 us after the unlock and again after the data write, 2 * 100 = 200
    // us in all; each wait is well inside the 384 us limit.
    EXPECT_GE(NowUs() - start, 200u) << "ready after the unlock and after the data write";
    EXPECT_EQ(ReadsOf(kData + 8), 2u) << "read before the write and read back after it";
}

TEST_F(Vz126OtpTest, AWordNeedingSeveralWritesIsWrittenUntilItReadsBack) {
    // The key is a dword index: 5 is byte offset 20. The part takes the value at the third write
    // only, so the read-back comparison has to fail twice before it succeeds.
    OpenOtp({{"writes_needed", {{"5", 3}}}});
    EXPECT_EQ(ToviWriteOtp32(h_, 20, 0xA5A5A5A5), TOVI_SUCCESS) << "through the core";
    EXPECT_EQ(WritesOf(kData + 20), 3u);
    EXPECT_EQ(Invm().Dwords()[5], 0xA5A5A5A5u);
}

TEST_F(Vz126OtpTest, ABitToClearEndsAfterTenAttempts) {
    OpenOtp();
    ToviEnableDebugPrint(TOVI_DEBUG_EEPROM);
    // The core refuses such a value; the module's primitive tries it.
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 8, 0x00FF), kOtpAccessFailed);
    EXPECT_EQ(ToviGetStatusCodeDescription(kOtpAccessFailed), std::string("OTP access failed."));
    // Bits can only be added: 0xFF00 OR 0x00FF is 0xFFFF, which never equals the requested 0x00FF,
    // so every read-back fails until the attempts run out.
    EXPECT_EQ(WritesOf(kData + 8), 10u);
    const std::vector<Write> writes = RegisterWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), unlock_);
    EXPECT_EQ(writes.back(), relock_);
    EXPECT_EQ(Invm().Dwords()[2], 0xFFFFu) << "only the bits to set took";
    const std::vector<std::string> traces = EepromTraces();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back(),
              "_ToviVz126WriteOtp32: OTP access failed. ByteOffset = 0x8, Value = 0x000000FF, Register = 0x12128");
}

TEST_F(Vz126OtpTest, AnOtpNeverReadyFailsAtTheFirstWaitsTimeOut) {
    OpenOtp({{"ready_never", true}});
    const uint64_t start = NowUs();
    EXPECT_EQ(_ToviVz126WriteOtp32(h_, 12, 0x1), kOtpAccessFailed);
    const uint64_t waited = NowUs() - start;
    EXPECT_GE(waited, kWordReadyTimeOutUs);
    // The margin of 50 us leaves room for the polling step and the register accesses. The read
    // count below, not this limit, shows that no second attempt was made.
    EXPECT_LT(waited, kWordReadyTimeOutUs + 50);
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{unlock_, relock_})) << "no data write";
    EXPECT_EQ(ReadsOf(kData + 12), 1u) << "one attempt";
}

TEST_F(Vz126OtpTest, TheReadyWaitFailsAtOnceForATimeOutOfZero) {
    OpenOtp();
    // The arguments are the mask, the pattern, the time-out and the step. Mask 5 with pattern 1
    // asks for bit 0 set and bit 2 clear; pattern 4 asks for the reverse, which this part does not
    // show.
    EXPECT_EQ(_ToviVz126PoolOnOtpWriteState(h_, 5, 1, 0, 5), kOtpAccessFailed);
    EXPECT_EQ(ReadsOf(kControl), 0u);
    EXPECT_EQ(_ToviVz126PoolOnOtpWriteState(h_, 5, 1, 10, 5), TOVI_SUCCESS) << "ready as described";
    EXPECT_EQ(_ToviVz126PoolOnOtpWriteState(h_, 5, 4, 10, 0), kOtpAccessFailed) << "a step of 0 still ends";
}

// ---- lock bits --------------------------------------------------------------------------------------------------

TEST_F(Vz126OtpTest, ALockBitIsSetOnTheLockRegisterOfTheOffset) {
    // Busy 100 us after each write: more than a later attempt's 12 us, less than the first one's 384.
    OpenOtp({{"ready_us", 100}});
    EXPECT_EQ(ToviSetOtpLockBit(h_, 20, TRUE), TOVI_SUCCESS) << "through the core";
    // Offset 20 gives index 2 and so the register at kLock + 8. One data write is enough because
    // the bit reads back as set.
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{unlock_, {kLock + 8, 1}, relock_}));
    EXPECT_TRUE(Invm().Locked(2));
    BOOLEAN locked = FALSE;
    EXPECT_EQ(ToviGetOtpLockBit(h_, 16, &locked), TOVI_SUCCESS);
    EXPECT_TRUE(locked) << "the two units of one lock bit";
}

TEST_F(Vz126OtpTest, ALockThatNeverReadsBackEndsWithTheShorterLaterWaits) {
    OpenOtp({{"ready_us", 100}, {"locked", {1}}});
    // First attempt: ready within its 384 us, the bit written and waited for; the second finds it ready and writes
    // again, but its 12 us waits end before the OTP is ready again.
    EXPECT_EQ(_ToviVz126SetOtpLockBit(h_, 8, FALSE), kOtpAccessFailed);
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{unlock_, {kLock + 4, 0}, {kLock + 4, 0}, relock_}));
    // Writing 0 leaves a set lock bit as it is, so the read-back never matches the requested
    // FALSE.
    EXPECT_TRUE(Invm().Locked(1));
}

// ---- shadow RAM ---------------------------------------------------------------------------------------------------

TEST_F(Vz126OtpTest, AnImageIsWrittenAfterTheWholeShadowRamIsCleared) {
    // Bytes: the image's size; words written after the 2,048 zeros.
    const struct {
        // Zero bytes must still clear everything, five bytes make two words with the odd byte
        // dropped, and 4,096 bytes fill the shadow RAM exactly.
        UINT32 bytes;
        UINT32 words;
    } cases[] = {{0, 0}, {5, 2}, {4096, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Each case opens and closes the adapter, because the size check below expects the writes
        // of a single load: 2,048 + 2 for five bytes.
        OpenOtp({}, {{"write_polls", 2}});
        // At least one byte, so that an empty image still has a buffer.
        std::vector<UINT8> image(c.bytes + 1);
        // The factor runs from 1 to 15, giving 0x11 to 0xFF and never 0, so an image word cannot
        // be mistaken for one of the clearing writes.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(0x11 * (i % 15 + 1));
        image.back() = 0xEE;  // past the count: never written
        EXPECT_EQ(_ToviVz126WriteOtpToShadowRam(h_, image.data(), c.bytes), TOVI_SUCCESS);
        const auto writes = ShadowWrites();
        ASSERT_EQ(writes.size(), 2048u + c.words);
        for (unsigned word = 0; word < 2048; ++word) ASSERT_EQ(writes[word], (std::pair<int64_t, uint16_t>{word, 0}));
        for (unsigned word = 0; word < c.words; ++word) {
            const auto expected = static_cast<uint16_t>(image[2 * word] | image[2 * word + 1] << 8);
            ASSERT_EQ(writes[2048 + word], (std::pair<int64_t, uint16_t>{word, expected})) << word;
        }
        Close();
    }
}

TEST_F(Vz126OtpTest, ShadowRamWordsAreStartedWithTheirIndexAndData) {
    OpenOtp();
    UINT8 image[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(_ToviVz126WriteOtpToShadowRam(h_, image, sizeof image), TOVI_SUCCESS);
    const std::vector<Write> writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 2050u);
    EXPECT_EQ(writes[0], (Write{kSrwr, 0x00000001}));
    EXPECT_EQ(writes[2047], (Write{kSrwr, 2047u << 2 | 1}));
    // Bytes 0x11 and 0x22 form the little-endian word 0x2211 for index 0. The fifth byte has no
    // partner and causes no write, hence 2,050 writes in all.
    EXPECT_EQ(writes[2048], (Write{kSrwr, 0x22110001}));
    EXPECT_EQ(writes[2049], (Write{kSrwr, 0x44330005}));
}

TEST_F(Vz126OtpTest, AnOversizedOrMissingImageIsRefusedBeforeAnyWrite) {
    OpenOtp();
    std::vector<UINT8> image(4098);
    // 4,098 bytes are 2,049 words, one more than the shadow RAM holds. The empty log below shows
    // that the size and the pointer are checked before the clearing starts.
    EXPECT_EQ(_ToviVz126WriteOtpToShadowRam(h_, image.data(), 4098), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(_ToviVz126WriteOtpToShadowRam(h_, nullptr, 2), TOVI_INVALID_PARAMETER);
    EXPECT_EQ(Log(), std::vector<vz10x_test::RegisterAccess>{});
}

TEST_F(Vz126OtpTest, AShadowRamWordNeverDoneTimesOutAfterAHundredPolls) {
    OpenOtp({}, {{"write_never", true}});
    UINT8 image[] = {1, 2};
    EXPECT_EQ(_ToviVz126WriteOtpToShadowRam(h_, image, sizeof image), kTimeout);
    EXPECT_EQ(ToviGetStatusCodeDescription(kTimeout), std::string("Timeout Error"));
    EXPECT_EQ(RegisterWrites(), (std::vector<Write>{{kSrwr, 1}})) << "the first failure ends it";
    EXPECT_EQ(ReadsOf(kSrwr), 100u);
    // The index field has 14 bits, so 0x3FFF is the last index that fits; 0x4000 shifted left by 2
    // would run into the data half.
    EXPECT_EQ(_ToviVz126WriteShadowRam16(h_, 0x4000, 1), TOVI_INVALID_PARAMETER) << "past the index bits";
}

}  // namespace
