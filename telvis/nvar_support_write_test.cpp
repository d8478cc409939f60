// Writing variables through the kernel client's attribute and write requests,
// and committing what was written.
#include "telvis/nvar_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "telvis/nvar_support_test_support.h"
#include "telvis/telvis_test_support.h"

namespace {

using nvar_test::Row;
using nvar_test::Shown;
using telvis_test::Bytes;

// These paths serve both as keys of the simulated firmware's file map and as names in the expected
// write requests. They must equal the FilePath of the rows the tests look up; otherwise the
// attribute request finds no such file and the write ends with 508.
constexpr char kRuleFile[] = "/home/policy/cfgmgr/cfg_rules";
constexpr char kHostNameFile[] = "/home/brx/rtfd/host.fqdn";
constexpr char kIdleTimeoutFile[] = "/home/brx/rtfd/brx.wol";  // "Corva(R) BRX Idle Timeout", 2 bytes
constexpr char kPasswordFile[] = "/home/policy/pwdmgr/segreto";
constexpr char kOdmIdFile[] = "/home/policy/hci/sysintid1";
// Start value of the outputs. It differs from 0 and from each status the tests expect, so finding
// it afterwards proves that the call never stored a firmware result.
constexpr UINT32 kUnset = 0xDEADBEEF;

// Commit prints this for a failed exchange. A write that fails the same way stays silent, because
// it passes printed = false, so the write tests expect an empty string instead.
const std::string kError83 =
    "\nError 83: Communication error between application and Corva(R) ZELM module (HCI client)\n";
// Printed when the exchange of an attribute request fails, whatever status that exchange returns.
const std::string kError397 = "\nError 397: There was a communications error between DWQ and the ZELM.\n";

// Copies the path without a terminator and without a length check. The rest of the field is zero
// only because callers pass a zero-filled buffer, and a path over 64 bytes would run into the
// fields from 68 on.
void PutName(Bytes& request, const std::string& path) {
    std::memcpy(request.data() + 4, path.data(), path.size());
}

// Low byte first, whatever the host's byte order: offset 516 is 0x204 and becomes 04 02 00 00.
void Put32(Bytes& bytes, size_t at, UINT32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<UINT8>(value >> (8 * i));
}

// The attribute request: the header, the name at 4, a 1 at 68.
Bytes AttributeRequest(const std::string& path) {
    // 4 header bytes, 64 for the name and the final 1 make 69.
    Bytes request(69, 0);
    request[0] = 0x0A;
    // The command byte. The reply repeats it with the top bit set, so 0x01 is answered by 0x81 and
    // the write's 0x03 by 0x83.
    request[1] = 0x01;
    PutName(request, path);
    request[68] = 1;
    return request;
}

// The write request: the header, the name at 4, offset and length at 68
// and 72, the flag byte at 76, the data from 77.
Bytes WriteRequest(const std::string& path, UINT32 offset, UINT32 length, UINT8 flag, const Bytes& data) {
    // The request ends with its data and has no padding, so its size shows how many bytes were
    // really sent. The rule write of 9 data bytes gives 86.
    Bytes request(77 + data.size(), 0);
    request[0] = 0x0A;
    request[1] = 0x03;
    PutName(request, path);
    Put32(request, 68, offset);
    Put32(request, 72, length);
    request[76] = flag;
    std::copy(data.begin(), data.end(), request.begin() + 77);
    return request;
}

// Takes the characters without a terminating zero, so "lab" is 3 bytes and the write's length
// field must say 3.
Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// Fills the simulated firmware with the files the tests write to, then lets them call the unit
// through Set or Modify and compare the recorded requests byte by byte. An attribute request
// precedes each write request, so a test counts both from the number recorded before its call.
// Injected faults and file contents persist within a test until they are replaced or cleared.
class NvarWriteTest : public nvar_test::KernelClientTest {
protected:
    NvarWriteTest() {
        // Covers two fields, the host name in bytes 0 to 63 and the domain name in the 192 bytes
        // from 64. The uniform fill makes it visible which bytes a later write changed.
        Files()[kHostNameFile] = Bytes(256, 'h');
        // Large enough for the furthest rule write used here, the 12-byte record at 516, which
        // ends at 528.
        Files()[kRuleFile] = Bytes(600, 0);
        // The content matters less than its length: the attribute reply reports 2, and that
        // decides how many of the caller's bytes are sent for this variable.
        Files()[kIdleTimeoutFile] = {0x10, 0x0E};
        // Shorter than the 36-byte password written in one of the tests, which shows that a hashed
        // or encrypted value is not cut to the file's size.
        Files()[kPasswordFile] = Bytes(32, 0x5A);
        Files()[kOdmIdFile] = Bytes(32, 0x33);
    }
    // Checks after every test that each opened descriptor was closed again, on the failing paths
    // too. The device is a member of the base class and therefore still exists here.
    ~NvarWriteTest() override { EXPECT_EQ(device_->OpenDescriptors(), 0u); }

    // Returns the files of the client that kernel_ points to now. After a test replaces kernel_,
    // what the constructor stored belongs to the former client.
    sim::KernelFiles& Files() { return kernel_->GetInfo().files; }
    const std::vector<Bytes>& Requests() const { return kernel_->Requests(); }

    // The outcome of one call: its return value, the separate firmware status and the printed
    // text. The two statuses differ when a write stops before a firmware result has been mapped.
    struct Written {
        UINT32 status;
        UINT32 fwStatus;
        std::string printed;
    };
    // Goes straight to SetNvarValue with a looked-up row, so it can pass flags and see the
    // firmware status, but gets neither the retrieving line nor the notes that ModifyNvarValue
    // adds.
    Written Set(const char* name, const Bytes& value, UINT8 flags = 0) {
        const _NVAR_SUPPORT_ENTRY row = Row(name);
        Written written{.status = 0, .fwStatus = kUnset};
        written.printed = Shown([&] {
            written.status =
                SetNvarValue(&row, flags, value.data(), static_cast<UINT32>(value.size()), &written.fwStatus);
        });
        EXPECT_EQ(device_->OpenDescriptors(), 0u) << name;
        return written;
    }
    // Goes through the look-up by name. ModifyNvarValue keeps the firmware status to itself, so
    // fwStatus stays kUnset here and tells nothing about the write.
    Written Modify(const char* name, const Bytes& value) {
        Written written{.status = 0, .fwStatus = kUnset};
        written.printed =
            Shown([&] { written.status = ModifyNvarValue(name, value.data(), static_cast<UINT32>(value.size())); });
        EXPECT_EQ(device_->OpenDescriptors(), 0u) << name;
        return written;
    }
};

// ---- what is refused before the firmware is asked ----------------------------------------------

TEST_F(NvarWriteTest, ValuesThatDoNotFitAreRefusedUnsent) {
    struct Case {
        const char* what;
        std::function<UINT32()> call;
    };
    // One byte over the largest write. 512 bytes pass this first check, as the file size test
    // shows by getting as far as the attribute request.
    const Bytes big(513, 1);
    const _NVAR_SUPPORT_ENTRY hostName = Row("Host Name");
    // Shared by the calls that take a status output, so one check after the loop proves that none
    // of the refusals stored anything.
    UINT32 fwStatus = kUnset;
    const auto set = [&](const char* name, const Bytes& value) {
        const _NVAR_SUPPORT_ENTRY row = Row(name);
        return SetNvarValue(&row, 0, value.data(), static_cast<UINT32>(value.size()), &fwStatus);
    };
    const auto modify = [](const char* name, const Bytes& value) {
        return ModifyNvarValue(name, value.data(), static_cast<UINT32>(value.size()));
    };
    const Case cases[] = {
        {"513 bytes", [&] { return set("Corva(R) BRX Idle Timeout", big); }},
        {"513 bytes by name", [&] { return modify("Corva(R) BRX Idle Timeout", big); }},
        {"no bytes", [&] { return SetNvarValue(&hostName, 0, big.data(), 0, &fwStatus); }},
        {"no bytes by name", [&] { return ModifyNvarValue("Host Name", big.data(), 0); }},
        // A rule record is followed by the next rule's (LAN Power Well's 15 at 180, 16 at 192).
        {"rule value longer than its size",
         [&] {
             // The limit is the row's size, not the room up to the next record. With 8 header
             // bytes and 2 value bytes the record would end at 190, before 192, and it is refused
             // all the same.
             return modify("LAN Power Well", {1, 2});
         }},
        {"rule value of 13 bytes", [&] { return set("OEM Tag", Bytes(13, 1)); }},
        // "Host Name" (64 bytes at 0) is followed by "Domain Name" at 64.
        {"text longer than its field", [&] { return modify("Host Name", Bytes(65, 'a')); }},
        {"text longer than its field, set", [&] { return set("HostName", Bytes(65, 'a')); }},
        {"domain name of 193", [&] { return modify("Domain Name", Bytes(193, 'a')); }},
        {"no data", [&] { return SetNvarValue(&hostName, 0, nullptr, 4, &fwStatus); }},
        {"no data by name", [&] { return ModifyNvarValue("Host Name", nullptr, 4); }},
        {"no row", [&] { return SetNvarValue(nullptr, 0, big.data(), 4, &fwStatus); }},
        {"no status output", [&] { return SetNvarValue(&hostName, 0, big.data(), 4, nullptr); }},
        {"no name", [&] { return ModifyNvarValue(nullptr, big.data(), 4); }},
    };
    // Each refusal returns 3 and prints nothing, which holds for the calls by name only because
    // verbose mode is off.
    for (const Case& c : cases) {
        UINT32 status = 0;
        EXPECT_EQ(Shown([&] { status = c.call(); }), "") << c.what;
        EXPECT_EQ(status, 3u) << c.what;
    }
    EXPECT_EQ(fwStatus, kUnset);
    // An empty request list shows that even the attribute request was not sent; the arguments are
    // checked before the firmware's state is looked at.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(NvarWriteTest, AnUnknownNameIs10) {
    SetVerbose(1);
    // Opened so that the failed look-up has a handle to give up. The test expects the global to be
    // null afterwards.
    gVarFileHandle = std::fopen("values.txt", "w");
    ASSERT_NE(gVarFileHandle, nullptr);
    const Written written = Modify("No Such", {1});
    EXPECT_EQ(written.status, 10u);
    EXPECT_EQ(written.printed,
              "\nRetrieving Variable \"No Such\" \nInvalid variable name No Such!\n\nError 10: Failed getting "
              "variable \"No Such\",\nPlease make sure you are running on appropriate SKU\n\n\n");
    EXPECT_EQ(gVarFileHandle, nullptr);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NvarWriteTest, AFirmwareOutOfItsWorkingStateIsNotWritten) {
    // Replaces the normal state the fixture installed. The write asks for the state before
    // anything else that involves the firmware, so it returns 369 without connecting.
    Status(0x00030005);  // operation mode 3, state 5
    const Written written = Set("Host Name", Text("host"));
    EXPECT_EQ(written.status, 369u);
    EXPECT_EQ(written.fwStatus, kUnset);
    EXPECT_EQ(written.printed, "The ZELM is not in a functional state.  Cannot update CVAR. \n");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Connects(), 0u);
}

// ---- the requests -------------------------------------------------------------------------------

TEST_F(NvarWriteTest, RequestsAreByteExact) {
    // `value` is what the caller passes and `write` the complete request expected from it, so a
    // case pins down the offset, the length, the flag byte and the data together.
    struct Case {
        const char* what;
        const char* name;
        Bytes value;
        UINT8 flags;
        Bytes write;
    };
    const Bytes host64 = Text(std::string(64, 'n'));
    const Bytes password = Text("a-password-longer-than-32-bytes-here");  // 36 bytes
    // For anything but a rule, bit 0 is added to the caller's flags: 0x06 goes out as 0x07, while
    // a rule's 0x04 stays as it is. Offsets come from the row, so "Domain Name" is written at 64
    // of the file it shares with "Host Name".
    const Case cases[] = {
        {"text of its field's size", "Host Name", host64, 0, WriteRequest(kHostNameFile, 0, 64, 0x01, host64)},
        {"shorter text", "Domain Name", Text("lab"), 0, WriteRequest(kHostNameFile, 64, 3, 0x01, Text("lab"))},
        // The rule record: identifier 7, three zero bytes, the length, the value.
        {"rule",
         "Rendlet",
         {0x01},
         0,
         WriteRequest(kRuleFile, 84, 9, 0x00, {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01})},
        {"rule with flags",
         "OEM Tag",
         {1, 2, 3, 4},
         0x04,
         WriteRequest(kRuleFile, 516, 12, 0x04, {43, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4})},
        // Any other variable: the file's size, from the caller's bytes.
        {"file size",
         "Corva(R) BRX Idle Timeout",
         {0x2C, 0x01},
         0,
         WriteRequest(kIdleTimeoutFile, 0, 2, 0x01, {0x2C, 0x01})},
        {"file size with flags",
         "IdleTO",
         {0x2C, 0x01},
         0x06,
         WriteRequest(kIdleTimeoutFile, 0, 2, 0x07, {0x2C, 0x01})},
        {"file size below the caller's",
         "IdleTO",
         {0x2C, 0x01, 0x77, 0x88},
         0,
         WriteRequest(kIdleTimeoutFile, 0, 2, 0x01, {0x2C, 0x01})},
        // Hashed and encrypted values keep the caller's length.
        {"hashed and encrypted", "ZRPkPassword", password, 0, WriteRequest(kPasswordFile, 0, 36, 0x01, password)},
        {"hashed", "ODM_ID", Text("odm"), 0, WriteRequest(kOdmIdFile, 0, 3, 0x01, Text("odm"))},
    };
    for (const Case& c : cases) {
        // The attribute request is built from the row's own path and the write request from the
        // constants above, so a row that points to another file fails the comparison.
        const std::string path(Row(c.name).FilePath);
        const size_t before = Requests().size();
        const Written written = Set(c.name, c.value, c.flags);
        EXPECT_EQ(written.status, 0u) << c.what;
        EXPECT_EQ(written.fwStatus, 0u) << c.what;
        EXPECT_EQ(written.printed, "") << c.what;
        // Exactly two requests per write, the attributes first. This assertion must stop the test,
        // because the next lines index both entries.
        ASSERT_EQ(Requests().size(), before + 2) << c.what;
        EXPECT_EQ(Requests()[before], AttributeRequest(path)) << c.what;
        EXPECT_EQ(Requests()[before + 1], c.write) << c.what;
    }
    // The rule write of one byte is 86 bytes long.
    EXPECT_EQ(cases[2].write.size(), 86u);
}

TEST_F(NvarWriteTest, AFileSizeTheCallerDoesNotCoverIsRefused) {
    struct Case {
        const char* what;
        Bytes file;
        Bytes value;
        UINT32 status;
        std::optional<Bytes> data;  // what the write sends
    };
    // A file of 3 bytes is not covered by 2, and one of 513 is over the largest write even before
    // the caller's 512 bytes are compared with it. Size 0 means there is no size to fill, so all 3
    // bytes of the caller are sent.
    const Case cases[] = {
        {"larger file", {1, 2, 3}, {0x2C, 0x01}, 3, std::nullopt},
        {"file beyond 512 bytes", Bytes(513, 0), Bytes(512, 7), 3, std::nullopt},
        // An empty file takes the caller's length.
        {"empty file", {}, {0x2C, 0x01, 0x05}, 0, Bytes{0x2C, 0x01, 0x05}},
    };
    for (const Case& c : cases) {
        Files()[kIdleTimeoutFile] = c.file;
        const size_t before = Requests().size();
        const Written written = Set("IdleTO", c.value);
        EXPECT_EQ(written.status, c.status) << c.what;
        // A refused size ends the call between the two requests, so no firmware result exists and
        // the output keeps its start value.
        EXPECT_EQ(written.fwStatus, c.status == 0 ? 0u : kUnset) << c.what;
        EXPECT_EQ(written.printed, "") << c.what;
        ASSERT_EQ(Requests().size(), before + (c.data ? 2 : 1)) << c.what;
        EXPECT_EQ(Requests()[before], AttributeRequest(kIdleTimeoutFile)) << c.what;
        if (c.data) {
            EXPECT_EQ(Requests().back(),
                      WriteRequest(kIdleTimeoutFile, 0, static_cast<UINT32>(c.data->size()), 0x01, *c.data));
        }
    }
    // A reply too short to carry the size counts as size 0.
    Files()[kIdleTimeoutFile] = {1, 2, 3};
    // Four bytes hold the header with its result, but not the size that starts at byte 4. The
    // cleared buffer then reads as size 0 and the caller's 2 bytes are sent; the real size of 3
    // would have been refused with status 3.
    kernel_->InjectFault(0x0A, 0x01, {.length = 4});
    EXPECT_EQ(Set("IdleTO", {0x2C, 0x01}).status, 0u);
    EXPECT_EQ(Requests().back(), WriteRequest(kIdleTimeoutFile, 0, 2, 0x01, {0x2C, 0x01}));
}

TEST_F(NvarWriteTest, AWriteLongerThanTheClientTakesIs43) {
    // The 69-byte attribute request still fits this limit and only the write exceeds it, so the
    // refusal comes after the first exchange.
    kernel_ = sim::InstallKernelClient(*device_, 140);  // one byte short of 77 + 64
    // The replacement client has its own file map, so the host name file is put there again for
    // the attribute request to find.
    Files()[kHostNameFile] = Bytes(256, 'h');
    const Written written = Set("Host Name", Bytes(64, 'n'));
    EXPECT_EQ(written.status, 43u);
    EXPECT_EQ(written.fwStatus, kUnset);
    EXPECT_EQ(written.printed, "");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0], AttributeRequest(kHostNameFile));

    // The limit is inclusive: 77 + 63 is exactly 140 bytes and goes through.
    const Written fits = Set("Host Name", Bytes(63, 'n'));
    EXPECT_EQ(fits.status, 0u);
    EXPECT_EQ(Requests().back().size(), 140u);
}

// ---- results ------------------------------------------------------------------------------------

TEST_F(NvarWriteTest, AttributeResults) {
    // An attribute result has a smaller mapping than a write result: 2, 3 and 7 have their own
    // statuses and the others tried here become 41, whereas a write turns 5 into 511 and 22 into
    // 529.
    const _NVAR_SUPPORT_ENTRY row = Row("IdleTO");
    struct Case {
        std::optional<UINT8> result;
        UINT32 status;
    };
    for (const Case& c :
         {Case{std::nullopt, 0}, Case{3, 509}, Case{7, 513}, Case{2, 508}, Case{1, 41}, Case{5, 41}, Case{22, 41}}) {
        const std::string what = c.result ? std::to_string(*c.result) : "none";
        // The injected result stays in force for both calls of this pass, the direct request and
        // the write further down. The next case replaces it.
        if (c.result) kernel_->InjectFault(0x0A, 0x01, {.result = *c.result});
        std::array<UINT8, NVAR_ATTRIBUTE_REPLY_SIZE> reply;
        // Filled with a value the reply does not contain, so the comparison below proves that
        // GetNvarAttribute clears the bytes the reply does not reach.
        reply.fill(0xEE);
        UINT32 status = 0;
        EXPECT_EQ(Shown([&] { status = GetNvarAttribute(&row, reply.data()); }), "") << what;
        EXPECT_EQ(status, c.status) << what;
        // The reply is left in the buffer, the rest of it cleared.
        std::array<UINT8, NVAR_ATTRIBUTE_REPLY_SIZE> expected{};
        // Command 0x01 with the response bit, the result at index 3, then the file size 2 in four
        // bytes. The reply stays in the caller's buffer even when its result is an error.
        const Bytes header = {0x0A, 0x81, 0, c.result.value_or(0), 2, 0, 0, 0};
        std::copy(header.begin(), header.end(), expected.begin());
        EXPECT_EQ(reply, expected) << what;

        // A write stops at a failed attribute request.
        const size_t before = Requests().size();
        const Written written = Set("IdleTO", {1, 2});
        EXPECT_EQ(written.status, c.status) << what;
        EXPECT_EQ(Requests().size(), before + (c.status == 0 ? 2 : 1)) << what;
    }
    // A file the firmware does not hold.
    Files().erase(kIdleTimeoutFile);
    // The last case left result 22 in force, which would give 41 and hide the 508 for the erased
    // file.
    kernel_->ClearFaults();
    EXPECT_EQ(Set("IdleTO", {1, 2}).status, 508u);

    std::array<UINT8, NVAR_ATTRIBUTE_REPLY_SIZE> reply{};
    EXPECT_EQ(GetNvarAttribute(nullptr, reply.data()), 3u);
    EXPECT_EQ(GetNvarAttribute(&row, nullptr), 3u);
}

TEST_F(NvarWriteTest, FailedAttributeExchangesPrint397) {
    const _NVAR_SUPPORT_ENTRY row = Row("IdleTO");
    struct Case {
        const char* what;
        std::function<void()> fault;
        UINT32 status;
    };
    // When the exchange itself fails, its status is returned and 397 is the text printed; an empty
    // reply also returns 397, the error code passed in. Three bytes count as a completed exchange,
    // so the missing result byte is found afterwards and gives 41.
    const Case cases[] = {
        {"empty reply", [&] { kernel_->InjectFault(0x0A, 0x01, {.length = 0}); }, 397},
        {"reply without a result", [&] { kernel_->InjectFault(0x0A, 0x01, {.length = 3}); }, 41},
        {"failed send", [&] { device_->LimitWrite(0); }, 28},
        {"no reply", [&] { kernel_->InjectFault(0x0A, 0x01, {.noReply = true}); }, 31},
    };
    for (const Case& c : cases) {
        // Reply faults and the write limit are kept in different objects, so both are lifted
        // before the next case. Otherwise a failed send would mask the reply fault that follows
        // it.
        kernel_->ClearFaults();
        device_->LimitWrite(std::nullopt);
        c.fault();
        std::array<UINT8, NVAR_ATTRIBUTE_REPLY_SIZE> reply{};
        UINT32 status = 0;
        const std::string printed = Shown([&] { status = GetNvarAttribute(&row, reply.data()); });
        EXPECT_EQ(status, c.status) << c.what;
        // 41 is decided after a successful exchange, and that path prints nothing.
        EXPECT_EQ(printed, c.status == 41 ? "" : kError397) << c.what;
        EXPECT_EQ(device_->OpenDescriptors(), 0u) << c.what;
    }
}

TEST_F(NvarWriteTest, WriteResults) {
    struct Case {
        UINT8 result;
        UINT32 status;
    };
    // Once a reply has arrived, the mapped result is both returned and stored, so the two statuses
    // must agree for failures as well. Results without a status of their own, such as 1 and 22,
    // become 529.
    for (const Case& c : {Case{0, 0}, Case{2, 508}, Case{3, 509}, Case{5, 511}, Case{7, 513}, Case{11, 517},
                          Case{22, 529}, Case{1, 529}}) {
        kernel_->InjectFault(0x0A, 0x03, {.result = c.result});
        const Written written = Set("Host Name", Text("host"));
        EXPECT_EQ(written.status, c.status) << int(c.result);
        EXPECT_EQ(written.fwStatus, c.status) << int(c.result);
        EXPECT_EQ(written.printed, "") << int(c.result);
    }
    // A reply that does not answer the write.
    struct Edit {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    // A valid reply starts with 0x0A 0x83. Each edit breaks one part of that or cuts the reply to
    // 3 bytes. The check of the header fails before the result byte is read, and its 529 is stored
    // as the firmware status too.
    for (const Edit& e : {Edit{"no response bit", [](std::vector<uint8_t>& r) { r[1] = 0x03; }},
                          Edit{"another command", [](std::vector<uint8_t>& r) { r[1] = 0x82; }},
                          Edit{"another group", [](std::vector<uint8_t>& r) { r[0] = 0x0B; }},
                          Edit{"shorter than the header", [](std::vector<uint8_t>& r) { r.resize(3); }}}) {
        kernel_->InjectFault(0x0A, 0x03, {.edit = e.edit});
        const Written written = Set("Host Name", Text("host"));
        EXPECT_EQ(written.status, 529u) << e.what;
        EXPECT_EQ(written.fwStatus, 529u) << e.what;
    }
    // No reply: nothing to map, nothing printed.
    kernel_->InjectFault(0x0A, 0x03, {.length = 0});
    // An empty reply fails inside the exchange, so the call returns 83 before any result is
    // mapped.
    Written written = Set("Host Name", Text("host"));
    EXPECT_EQ(written.status, 83u);
    EXPECT_EQ(written.fwStatus, kUnset);
    EXPECT_EQ(written.printed, "");
    kernel_->InjectFault(0x0A, 0x03, {.noReply = true});
    written = Set("Host Name", Text("host"));
    EXPECT_EQ(written.status, 31u);
    EXPECT_EQ(written.printed, "");
}

// ---- notes after a write --------------------------------------------------------------------

TEST_F(NvarWriteTest, NotesFollowASuccessfulWrite) {
    struct Case {
        const char* name;
        Bytes value;
        std::string note;
    };
    // The note uses the row's display name, not the "odm_id" that the caller typed.
    const std::string once =
        "\n\"ODM ID used by Corva(R) Services\" NVAR's value can only be programmed into FW once, "
        "following write attempts will not be effective.\n";
    // The names are given in other letter cases than the table's to show that the look-up ignores
    // case, while the notes keep the table's spelling. The last two rows have neither property and
    // print nothing.
    const Case cases[] = {
        {"odm_id", Text("odm"), once},
        {"oemskurule",
         {1, 0, 0, 0},
         "\nSome of the bits in \"OEMSkuRule\" are reserved. DWQ will update configurable bits only.\n"},
        {"FEATURESHIPSTATE",
         {1, 0, 0, 0},
         "\nSome of the bits in \"FeatureShipState\" are reserved. DWQ will update configurable bits only.\n"},
        {"Host Name", Text("host"), ""},
        {"Rendlet", {1}, ""},
    };
    for (const Case& c : cases) {
        const Written written = Modify(c.name, c.value);
        EXPECT_EQ(written.status, 0u) << c.name;
        EXPECT_EQ(written.printed, c.note) << c.name;
    }
    // Only after a write that took.
    kernel_->InjectFault(0x0A, 0x03, {.result = 3});
    // The refused write returns before the notes are chosen, so a write-once value is not reported
    // as programmed when the firmware did not take it.
    const Written refused = Modify("ODM_ID", Text("odm"));
    EXPECT_EQ(refused.status, 509u);
    EXPECT_EQ(refused.printed, "");
    // In verbose mode the retrieving line comes first, with the name given.
    kernel_->ClearFaults();
    SetVerbose(1);
    EXPECT_EQ(Modify("odm_id", Text("odm")).printed, "\nRetrieving Variable \"odm_id\" \n" + once);
}

// ---- secrets ------------------------------------------------------------------------------------

TEST_F(NvarWriteTest, AHashedValueIsNeverShown) {
    // Verbose output and an open log give the value the most places in which it could appear.
    SetVerbose(1);
    ASSERT_EQ(SetLogFilePath("run.log"), 0u);
    const std::string secret = "Zq7-secret-Pa55word";
    // Both files must exist, or the attribute request would fail and the secret would never get as
    // far as the write that is being tested.
    Files()["/home/brx/skip_rtfd/pki.suffix"] = Bytes(32, 0);
    Files()["/home/brx/rtfd/srv.fqdn"] = Bytes(32, 0);
    std::string printed = Modify("ZRPkPassword", Text(secret)).printed;
    kernel_->InjectFault(0x0A, 0x03, {.result = 3});
    printed += Modify("ZRPkPassword", Text(secret)).printed;
    // Result 3 is still injected here, so this covers a refused write made without the look-up by
    // name. The empty reply set next covers a failed exchange.
    printed += Set("PkiDns", Text(secret)).printed;
    kernel_->InjectFault(0x0A, 0x03, {.length = 0});
    printed += Modify("Config Server FQDN", Text(secret)).printed;
    display_testing::ResetState();  // closes the logs
    // Makes sure that something was printed at all; the search for the secret would also succeed
    // on empty output.
    EXPECT_NE(printed.find("Retrieving Variable"), std::string::npos);
    EXPECT_EQ(printed.find(secret), std::string::npos) << printed;
    // Searches each file in the working directory instead of one named log, so a copy of the value
    // written under another name is found too.
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::current_path())) {
        EXPECT_EQ(FileContent(file.path()).find(secret), std::string::npos) << file.path();
    }
    // It did reach the firmware.
    ASSERT_FALSE(kernel_->FileWrites().Written().empty());
    // The first recorded write belongs to the first Modify, which ran without a fault. It shows
    // that the secret was really sent, so its absence from the output means something.
    EXPECT_EQ(kernel_->FileWrites().Written()[0].data, Text(secret));
}

// ---- commit -------------------------------------------------------------------------------------

TEST_F(NvarWriteTest, CommitResults) {
    struct Case {
        const char* what;
        sim::KernelReplyFault fault;
        UINT32 status;
        UINT32 reset;
        std::string printed;
    };
    // Results 0, 1 and 8 all count as success: 1 also asks for a reset and 8 only prints a
    // warning. Malformed replies become 529 silently, while failed exchanges print error 83 and
    // keep their own status, such as 31 for no reply.
    const Case cases[] = {
        {"committed", {.result = 0}, 0, 0, ""},
        {"reset", {.result = 1}, 0, 1, ""},
        {"nothing to commit",
         {.result = 8},
         0,
         0,
         "\nWarning 514: Cannot access the CVAR file; No CVAR files to commit.\n"},
        {"locked", {.result = 10}, 516, 0, ""},
        {"other", {.result = 3}, 529, 0, ""},
        {"no response bit", {.edit = [](std::vector<uint8_t>& r) { r[1] = 0x04; }}, 529, 0, ""},
        {"shorter than the header", {.length = 3}, 529, 0, ""},
        {"empty reply", {.length = 0}, 83, 0, kError83},
        {"no reply", {.noReply = true}, 31, 0, kError83},
    };
    for (const Case& c : cases) {
        kernel_->InjectFault(0x0A, 0x04, c.fault);
        const size_t before = Requests().size();
        UINT32 reset = 0;
        // Starts at a value no case expects, so a call that never ran cannot pass as success.
        UINT32 status = kUnset;
        EXPECT_EQ(Shown([&] { status = CommitNvarValues(&reset); }), c.printed) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(reset, c.reset) << c.what;
        ASSERT_EQ(Requests().size(), before + 1) << c.what;
        // A commit is the bare 4-byte header. It names no file, so it applies to whatever was
        // written before it.
        EXPECT_EQ(Requests().back(), (Bytes{0x0A, 0x04, 0x00, 0x00})) << c.what;
        EXPECT_EQ(device_->OpenDescriptors(), 0u) << c.what;
    }
    kernel_->ClearFaults();
    // Makes the send itself fail. The text is the same error 83 as for a lost reply, but the
    // status is 28.
    device_->LimitWrite(0);
    UINT32 reset = 0;
    UINT32 status = 0;
    EXPECT_EQ(Shown([&] { status = CommitNvarValues(&reset); }), kError83);
    EXPECT_EQ(status, 28u);
    EXPECT_EQ(CommitNvarValues(nullptr), 3u);
}

// ---- through the simulated firmware's file system -----------------------------------------------

TEST_F(NvarWriteTest, AWrittenValueIsReadAfterTheCommit) {
    // Makes the commit answer that a reset is needed once this file is among those committed,
    // which is where the 1 in resetRequired comes from.
    kernel_->GetInfo().fileBehaviour[kRuleFile].resetOnCommit = true;
    // Puts a record with value 0 at offset 84, where the "Rendlet" write goes, so there is an old
    // value to read before the commit.
    kernel_->AddRuleRecord(7, 84, std::array<uint8_t, 1>{0});
    Bytes host = Text("newhost");
    // A text write sends only the caller's bytes. Without the padding, 7 bytes would be replaced
    // and the other 57 of the field would still be 'h'.
    host.resize(64, 0);
    ASSERT_EQ(Modify("HostName", host).status, 0u);
    ASSERT_EQ(Modify("Rendlet", {1}).status, 0u);

    // Before the commit the firmware still holds the old values.
    std::array<UINT8, 64> read{};
    // Reads the field between write and commit: all 64 bytes must still be the old fill although
    // the write returned success.
    EXPECT_EQ(RetrieveNvarValueSize("Host Name", read.data(), 64), 0u);
    EXPECT_EQ(Bytes(read.begin(), read.end()), Bytes(64, 'h'));
    _NVAR_VALUE_RECORD record{};
    EXPECT_EQ(RetrieveNvarValue("Rendlet", &record, NvarRetrieve, true), 0u);
    EXPECT_EQ(record.Raw[0], 0u);

    UINT32 reset = 0;
    EXPECT_EQ(CommitNvarValues(&reset), 0u);
    EXPECT_EQ(reset, 1u);
    EXPECT_EQ(RetrieveNvarValueSize("Host Name", read.data(), 64), 0u);
    EXPECT_EQ(Bytes(read.begin(), read.end()), host);
    // The next field of the file is untouched.
    std::array<UINT8, 8> domain{};
    // The domain name starts at byte 64, right after the 64 bytes written. Eight unchanged 'h'
    // show that the write ended at its field's border.
    EXPECT_EQ(RetrieveNvarValueSize("Domain Name", domain.data(), 8), 0u);
    EXPECT_EQ(Bytes(domain.begin(), domain.end()), Bytes(8, 'h'));
    // Cleared so that the value checked next can only come from the second read.
    record = {};
    EXPECT_EQ(RetrieveNvarValue("Rendlet", &record, NvarRetrieve, true), 0u);
    EXPECT_EQ(record.Raw[0], 1u);

    // Nothing left to commit.
    std::string printed = Shown([&] { EXPECT_EQ(CommitNvarValues(&reset), 0u); });
    EXPECT_EQ(printed, "\nWarning 514: Cannot access the CVAR file; No CVAR files to commit.\n");
}

}  // namespace
