// Flash chip names by identifier, over the chip table.
#include "tovi/src/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"

namespace {

using tovi_test::kFlashDoesNotExist;
constexpr TOVI_STATUS kFlashIdUnknown = 0x086A200E;

class FlashChipNameTest : public testing::Test {
protected:
    FlashChipNameTest() { tovicodes_testing::ResetState(); }
    ~FlashChipNameTest() override { tovicodes_testing::ResetState(); }
};

TEST_F(FlashChipNameTest, AbsentFlashHasNoNameAndAnyOtherIdentifierHasARow) {
    struct Case {
        UINT16 id;
        TOVI_STATUS status;
        const char* name;  // null: none
    };
    const Case cases[] = {
        {0x0000, kFlashDoesNotExist, nullptr},
        {0x9090, kFlashDoesNotExist, nullptr},
        {0x9292, kFlashDoesNotExist, nullptr},
        {0xE700, kFlashDoesNotExist, nullptr},
        {0xFFFF, kFlashDoesNotExist, nullptr},
        {0x20FD, 0, "Numonyx M25P10"},
        {0xFAFA, 0, "Protected Flash"},
        {0xFDFD, 0, "Generic JEDEC Flash"},
        // Not listed: the generic row, and still no failure.
        {0x1234, 0, "Generic JEDEC Flash"},
        {0x9091, 0, "Generic JEDEC Flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        const CHAR* name = "left over";
        EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(c.id, &name), c.status);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
        EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(c.id, nullptr), c.status);
    }
}

TEST_F(FlashChipNameTest, RegistersItsCodesOnEveryCall) {
    ASSERT_EQ(ToviGetStatusCodeDescription(kFlashIdUnknown), nullptr);
    ASSERT_EQ(ToviGetStatusCodeDescription(kFlashDoesNotExist), nullptr);
    // A listed chip answers neither code, yet both texts are known afterwards.
    EXPECT_EQ(_ToviLookupFlashChipIdAndStatus(0x20FD, nullptr), 0u);
    ASSERT_NE(ToviGetStatusCodeDescription(kFlashIdUnknown), nullptr);
    EXPECT_EQ(std::string(ToviGetStatusCodeDescription(kFlashIdUnknown)), "Flash ID is unknown");
    ASSERT_NE(ToviGetStatusCodeDescription(kFlashDoesNotExist), nullptr);
    EXPECT_EQ(std::string(ToviGetStatusCodeDescription(kFlashDoesNotExist)), "Flash does not exist");
}

}  // namespace
