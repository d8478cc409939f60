// Looking variables up, reading them through the kernel client and handing
// the value to a handler; the two retrievals the getters call.
#include "telvis/nvar_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/test_console.h"
#include "common/test_workdir.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/smbios/sim_smbios.h"
#include "telvis/nvar_support_test_support.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace {

using nvar_test::ResetUnits;
using nvar_test::Row;
using nvar_test::Shown;
using telvis_test::Bytes;
using telvis_test::HasErrorLine;

// Key under which the simulated kernel's file table holds the rule records. Several variables live
// in this one file, so a lookup by this path alone gives its first row, while a name picks the row
// meant.
constexpr char kRuleFile[] = "/home/policy/cfgmgr/cfg_rules";
constexpr char kHostNameFile[] = "/home/brx/rtfd/host.fqdn";
// The OEM Tag record starts at this byte of the rule file. The expected request reads 12 bytes
// from here: 8 of record header and 4 of value.
constexpr UINT32 kOemTagOffset = 516;
constexpr UINT32 kOemTagRule = 43;
// Sentinel for output words. Finding it unchanged after a call shows that the call never wrote the
// word, which a zero could not tell apart from a written zero.
constexpr UINT32 kUnset = 0xDEADBEEF;

// A file read request as the firmware expects it: the header, the name at 4,
// offset and size at 68 and 72, the flag byte at 76.
Bytes ReadRequest(const std::string& path, UINT32 offset, UINT32 size, UINT8 flag) {
    // Zero filling matters: the name is copied without its terminator, and the zeros after it end
    // it and pad its field. The path has to fit in the 64 bytes from 4 to 67, since offset and
    // size are written right behind.
    Bytes request(77, 0);
    request[0] = 0x0A;
    request[1] = 0x02;
    std::memcpy(request.data() + 4, path.data(), path.size());
    // Both numbers go out low byte first, whatever the host's byte order: offset 516 (0x204)
    // becomes 04 02 00 00 at 68 to 71.
    for (int i = 0; i < 4; ++i) {
        request[68 + i] = static_cast<UINT8>(offset >> (8 * i));
        request[72 + i] = static_cast<UINT8>(size >> (8 * i));
    }
    request[76] = flag;
    return request;
}

// A file read reply: the header with the response bit, the claimed length, the data.
Bytes ReadReply(UINT32 claimed, const Bytes& data) {
    // The claimed length is independent of the size of `data`, so a test can build a reply that
    // promises more than it carries. A claim of 4000 (0xFA0) is written as A0 0F 00 00.
    Bytes reply = {0x0A,
                   0x82,
                   0,
                   0,
                   static_cast<UINT8>(claimed),
                   static_cast<UINT8>(claimed >> 8),
                   static_cast<UINT8>(claimed >> 16),
                   static_cast<UINT8>(claimed >> 24)};
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// A configuration-rule file holding one record at `offset`.
Bytes RuleFile(UINT32 offset, UINT32 rule, UINT8 lengthByte, const Bytes& value) {
    // Zeros fill the file up to the record, so `offset` is also the file's size before it. The
    // record is the rule number low byte first, three zeros, the length byte and then the value:
    // with offset 516 the value begins at 524.
    Bytes file(offset, 0);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<UINT8>(rule >> (8 * i)));
    file.insert(file.end(), {0, 0, 0, lengthByte});
    file.insert(file.end(), value.begin(), value.end());
    return file;
}

// Neighbouring bytes differ, so data copied from a wrong offset shows up in a comparison. The
// values wrap at 256: Pattern(256) runs from 1 to 255 and ends in 0.
Bytes Pattern(size_t count, UINT8 first = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<UINT8>(first + i);
    return bytes;
}

// ---- lookup ----------------------------------------------------------------------------

TEST(NvarLookup, ByNameOrPath) {
    // Names match without regard to case and by short alias as well as by full name, and paths
    // ignore case too. An empty string counts like a null one, and the end marker of the table
    // can't be looked up. If both name and path are given, both have to fit the same row.
    struct Case {
        const char* name;
        const char* path;
        const char* found;  // null: not found
    };
    const Case cases[] = {
        {"cfgsrvfqdn", nullptr, "Config Server FQDN"},
        {"CONFIG SERVER fqdn", "", "Config Server FQDN"},
        {"OEM_TAG", nullptr, "OEM Tag"},
        {"End_Of_NVAR_List", nullptr, nullptr},
        {"end_of_nvar_list", nullptr, nullptr},
        {"No Such Variable", nullptr, nullptr},
        {"", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
        // A path alone takes the first row on it; with a name, the row of that name.
        {nullptr, kHostNameFile, "Host Name"},
        {"domainname", "/HOME/BRX/RTFD/HOST.FQDN", "Domain Name"},
        {"", kRuleFile, "OEMSkuRule"},
        {"oem_tag", kRuleFile, "OEM Tag"},
        {"Host Name", "/home/brx/rtfd/srv.fqdn", nullptr},
        {nullptr, "/home/no/such/file", nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name ? c.name : "(null)") + " / " + (c.path ? c.path : "(null)");
        _NVAR_SUPPORT_ENTRY entry{};
        const UINT32 status = GetNvarFileInfo(c.name, c.path, &entry);
        if (c.found == nullptr) {
            EXPECT_EQ(status, 1u) << what;
            EXPECT_EQ(entry.Found, 0u) << what;
            continue;
        }
        ASSERT_EQ(status, 0u) << what;
        EXPECT_STREQ(entry.Name, c.found) << what;
        EXPECT_EQ(entry.Found, 1u);
        // The copy is the row itself, but for Found.
        const _NVAR_SUPPORT_ENTRY* row = nullptr;
        // The expected row is found by its exact full name, independently of the lookup under
        // test.
        for (const _NVAR_SUPPORT_ENTRY& r : gNvars) {
            if (std::strcmp(r.Name, c.found) == 0) row = &r;
        }
        ASSERT_NE(row, nullptr);
        // Found is the one field the lookup sets itself. With it back at zero the whole structure
        // can be compared byte for byte, so a field the copy left out would show.
        entry.Found = 0;
        EXPECT_EQ(std::memcmp(&entry, row, sizeof entry), 0) << what;
    }
    EXPECT_EQ(GetNvarFileInfo("OEM Tag", nullptr, nullptr), 1u);
}

// An entry whose Found is already 1 counts as looked up: the call succeeds at once and changes
// nothing, even though Size and the empty Name don't belong to OEM Tag. Whoever reuses an entry
// for another variable has to clear Found first.
TEST(NvarLookup, AFoundCopyIsKept) {
    _NVAR_SUPPORT_ENTRY entry{};
    entry.Found = 1;
    entry.Size = 77;
    EXPECT_EQ(GetNvarFileInfo("OEM Tag", nullptr, &entry), 0u);
    EXPECT_EQ(entry.Size, 77u);
    EXPECT_EQ(entry.Name[0], '\0');
}

TEST(NvarLookup, PreProcessLooksUpByNameOnly) {
    ScopedWorkDir work;
    display_testing::ResetState();
    SetVerbose(1);
    _NVAR_SUPPORT_ENTRY entry{};
    // The alias is enough, and the entry comes back with the row's full name, which later messages
    // can use.
    EXPECT_EQ(NvarRetrievePreProcess("xbnenable", &entry), 0u);
    EXPECT_STREQ(entry.Name, "Corva(R) XBN Supported");
    _NVAR_SUPPORT_ENTRY other{};
    UINT32 status = 0;
    // A path that GetNvarFileInfo would accept is an invalid name here, because it is passed on as
    // a name only.
    EXPECT_EQ(Shown([&] { status = NvarRetrievePreProcess(kRuleFile, &other); }),
              "Invalid variable name /home/policy/cfgmgr/cfg_rules!\n");
    // An unknown name gives 2 and a null argument 3, so callers can tell a bad variable from a bad
    // call.
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(NvarRetrievePreProcess(nullptr, &other), 3u);
    EXPECT_EQ(NvarRetrievePreProcess("OEM Tag", nullptr), 3u);
    display_testing::ResetState();
}

// ---- post-processing -----------------------------------------------------------------------

// A handler that keeps what it was given.
struct HandlerCall {
    int calls = 0;
    const UINT8* data = nullptr;
    UINT32 length = 0;
    _NVAR_OUTPUT_KIND kind = NvarDisplay;
    void* text = nullptr;
    UINT32 extra = 0;
    UINT32 result = NVAR_RESULT_FILLED;
};
// Global because the handler is a plain function with no place for test state. It has to be reset
// before a test counts calls.
HandlerCall gCall;

// Has the signature of a row's Handler, so it can stand in for a real one. It leaves data and text
// alone and returns whatever the test stored in gCall.result.
UINT32 Recorder(_NVAR_SUPPORT_ENTRY*, const UINT8* data, UINT32 length, _NVAR_OUTPUT_KIND kind, void* text,
                UINT32 extra) {
    ++gCall.calls;
    gCall.data = data;
    gCall.length = length;
    gCall.kind = kind;
    gCall.text = text;
    gCall.extra = extra;
    return gCall.result;
}

class NvarPostProcessTest : public testing::Test {
protected:
    NvarPostProcessTest() {
        display_testing::ResetState();
        gCall = {};
    }
    ~NvarPostProcessTest() override { display_testing::ResetState(); }

    // Works on a copy of the table row, so swapping the handler doesn't affect gNvars or other
    // tests. The rest of the row, such as its file and size, stays real.
    _NVAR_SUPPORT_ENTRY Mine(const char* name) {
        _NVAR_SUPPORT_ENTRY row = Row(name);
        row.Handler = Recorder;
        return row;
    }

    ScopedWorkDir work_;
    UINT8 reply_[NVAR_REPLY_AREA] = {};
};

TEST_F(NvarPostProcessTest, AValueStartsAfterTheReplyHeader) {
    _NVAR_SUPPORT_ENTRY row = Mine("Host Name");
    int text = 0;
    // The handler's result is handed back unchanged, whether it stands for success or not.
    for (UINT32 result : {0u, 2u, 3u, 4u, 5u}) {
        gCall.result = result;
        EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 40, NvarCompareData, &text, 7), result);
        EXPECT_EQ(gCall.data, reply_ + 8);
        EXPECT_EQ(gCall.length, 40u);
        EXPECT_EQ(gCall.kind, NvarCompareData);
        EXPECT_EQ(gCall.text, &text);
        EXPECT_EQ(gCall.extra, 7u);
    }
    // No length beyond the reply area reaches the handler.
    NvarRetrievePostProcess(&row, reply_, 600, NvarRetrieve, &text, 4);
    EXPECT_EQ(gCall.length, 504u);
}

TEST_F(NvarPostProcessTest, ARuleValueStartsAfterItsRecord) {
    _NVAR_SUPPORT_ENTRY row = Mine("OEM Tag");
    // The reply claims 12 bytes, the record header and the value, while the call below passes 4:
    // the length given to post-processing already leaves the record header out. The value then
    // starts at 8 + 8 = 16.
    const Bytes reply = ReadReply(12, {43, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4});
    std::memcpy(reply_, reply.data(), reply.size());
    EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 4, NvarRetrieve, nullptr, 4), NVAR_RESULT_FILLED);
    EXPECT_EQ(gCall.data, reply_ + 16);
    EXPECT_EQ(gCall.length, 4u);

    // Another rule's record: nothing to show, no handler.
    gCall = {};
    // Byte 8 is the low byte of the record's rule number, which follows the reply header directly.
    reply_[8] = 44;
    EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 4, NvarRetrieve, nullptr, 4), NVAR_RESULT_NOTHING);
    EXPECT_EQ(gCall.calls, 0);
    reply_[8] = 43;

    // A record shorter than the value, by its length byte or by what came.
    SetVerbose(1);
    struct Case {
        UINT8 lengthByte;
        UINT32 received;
        const char* line;
    };
    // The smaller of the length byte and the received length is what counts and what the message
    // reports: 3 of 3 and 4, then 2 of 4 and 2. Both have to reach the expected size of 4.
    for (const Case& c : {Case{3, 4, "Unexpected variable data size 3 expected size at least 4\n"},
                          Case{4, 2, "Unexpected variable data size 2 expected size at least 4\n"},
                          Case{0, 0, "Unexpected variable data size 0 expected size at least 4\n"}}) {
        // Byte 15 is the record's length byte: 8 bytes of reply header plus position 7 in the
        // record.
        reply_[15] = c.lengthByte;
        UINT32 result = 0;
        EXPECT_EQ(Shown([&] { result = NvarRetrievePostProcess(&row, reply_, c.received, NvarRetrieve, nullptr, 4); }),
                  c.line);
        EXPECT_EQ(result, NVAR_RESULT_INVALID);
    }
    EXPECT_EQ(gCall.calls, 0);
    // A longer record is fine: the handler gets the row's size.
    reply_[15] = 9;
    EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 9, NvarRetrieve, nullptr, 4), NVAR_RESULT_FILLED);
    EXPECT_EQ(gCall.length, 4u);
}

TEST_F(NvarPostProcessTest, UnusableArguments) {
    _NVAR_SUPPORT_ENTRY row = Mine("Host Name");
    EXPECT_EQ(NvarRetrievePostProcess(nullptr, reply_, 4, NvarDisplay, nullptr, 0), 1u);
    EXPECT_EQ(NvarRetrievePostProcess(&row, nullptr, 4, NvarDisplay, nullptr, 0), 1u);
    EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 4, static_cast<_NVAR_OUTPUT_KIND>(5), nullptr, 0), 1u);
    // The handler is removed last, so that the calls above fail for their own bad argument and not
    // for want of a handler.
    row.Handler = nullptr;
    EXPECT_EQ(NvarRetrievePostProcess(&row, reply_, 4, NvarDisplay, nullptr, 0), 1u);
    EXPECT_EQ(gCall.calls, 0);
}

// ---- reads on a simulated machine ------------------------------------------------------------

class NvarReadTest : public nvar_test::KernelClientTest {
protected:
    // Puts a new kernel client with another maximum message length on the device. kernel_ then
    // points to the new one, so replies and faults have to be set up after this call.
    void Reinstall(uint32_t maxLength) { kernel_ = sim::InstallKernelClient(*device_, maxLength); }
    void OemTag(UINT32 rule, UINT8 lengthByte, const Bytes& value) {
        kernel_->GetInfo().files[kRuleFile] = RuleFile(kOemTagOffset, rule, lengthByte, value);
    }
    // One read of `name` into a 512-byte buffer full of 0xEE.
    struct Read {
        UINT32 status;
        UINT32 length;
        UINT32 fwStatus;
        Bytes buffer;
        std::string printed;
    };
    // Runs GetNvarValue with sentinels in the outputs and captures what it prints. The status is
    // returned unchecked, since many tests expect a failure.
    Read ReadOf(const char* name, UINT8 flags = 0) {
        const _NVAR_SUPPORT_ENTRY row = Row(name);
        Read read{.status = 0, .length = kUnset, .fwStatus = kUnset, .buffer = Bytes(NVAR_REPLY_AREA, 0xEE)};
        read.printed = Shown([&] {
            read.status = GetNvarValue(&row, flags, read.buffer.data(), static_cast<UINT32>(read.buffer.size()),
                                       &read.length, &read.fwStatus, true);
        });
        // Checked after each read, failed ones included: whatever way GetNvarValue ends, it has to
        // close the device again.
        EXPECT_EQ(device_->OpenDescriptors(), 0u) << name;
        return read;
    }
};

TEST_F(NvarReadTest, RequestsAreByteExact) {
    struct Case {
        const char* name;
        UINT8 flags;
        Bytes request;
    };
    // The caller's flags and the row's own are combined: a hashed variable sets bit 0, so 0x04
    // from the caller goes out as 0x05. For the OEM Tag the size is 8 + 4 = 12.
    const Case cases[] = {
        // A rule variable asks for its record's header too.
        {"OEM Tag", 0, ReadRequest(kRuleFile, 516, 12, 0)},
        // A hashed one asks for the 32-byte hash.
        {"ZRPkPassword", 0, ReadRequest("/home/policy/pwdmgr/segreto", 0, 32, 1)},
        {"Domain Name", 0, ReadRequest(kHostNameFile, 64, 192, 0)},
        {"Domain Name", 0x06, ReadRequest(kHostNameFile, 64, 192, 0x06)},
        {"ZRPkPassword", 0x04, ReadRequest("/home/policy/pwdmgr/segreto", 0, 32, 0x05)},
    };
    for (const Case& c : cases) {
        // Clears the machine's record so that Connects() counts this read alone. The client's
        // request list keeps growing, which is why it is compared with its size before the read.
        m_.GetRecord().Clear();
        const size_t before = kernel_->Requests().size();
        ReadOf(c.name, c.flags);
        ASSERT_EQ(kernel_->Requests().size(), before + 1) << c.name;
        EXPECT_EQ(kernel_->Requests().back(), c.request) << c.name;
        // One connection learns the maximum length, the other carries the request.
        EXPECT_EQ(Connects(), 2u);
    }
}

TEST_F(NvarReadTest, ASuccessfulReadFillsTheBuffer) {
    // The file is longer than the variable: of its 256 bytes only the first 64 belong to Host
    // Name, and the Domain Name request covers the 192 after them.
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    Read read = ReadOf("Host Name");
    EXPECT_EQ(read.status, 0u);
    EXPECT_EQ(read.fwStatus, 0u);
    EXPECT_EQ(read.length, 64u);
    Bytes expected = ReadReply(64, Pattern(64));
    expected.resize(NVAR_REPLY_AREA, 0);  // the cleared reply area beyond the reply
    EXPECT_EQ(read.buffer, expected);
    EXPECT_EQ(read.printed, "");

    // A rule variable's length leaves out the record header.
    OemTag(kOemTagRule, 4, {0xDE, 0xAD, 0xBE, 0xEF});
    read = ReadOf("OEM Tag");
    EXPECT_EQ(read.status, 0u);
    EXPECT_EQ(read.length, 4u);
    // The buffer still holds the full reply, record header included: 8 + 8 + 4 = 20 bytes. Only
    // the reported length is reduced, so post-processing can check the rule number and length
    // byte.
    EXPECT_EQ(Bytes(read.buffer.begin(), read.buffer.begin() + 20),
              ReadReply(12, {43, 0, 0, 0, 0, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF}));
}

// The length is the smaller of what the reply claims and what arrived after its 8-byte header. A
// reply of 28 bytes gives 20. A short reply is still a successful read, so callers have to look at
// the length as well as the status.
TEST_F(NvarReadTest, LengthsAreBoundedByWhatCame) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    struct Case {
        const char* what;
        const char* name;
        std::optional<UINT32> claimed;
        std::optional<size_t> cut;  // the reply's length
        UINT32 length;
    };
    const Case cases[] = {
        {"claims more than sent", "Host Name", 4000, std::nullopt, 64},
        {"claims less", "Host Name", 10, std::nullopt, 10},
        {"cut inside the data", "Host Name", std::nullopt, 8 + 20, 20},
        {"cut inside the length", "Host Name", std::nullopt, 6, 0},
        {"header alone", "Host Name", std::nullopt, 4, 0},
        // A rule variable's record cut short has no value, not a wrapped one.
        {"rule header cut", "OEM Tag", std::nullopt, 8 + 5, 0},
        {"rule claims 3", "OEM Tag", 3, std::nullopt, 0},
        {"rule claims 10", "OEM Tag", 10, std::nullopt, 2},
    };
    OemTag(kOemTagRule, 4, {1, 2, 3, 4});
    for (const Case& c : cases) {
        // Each fault has to replace the one before it: the claim of 10 must be gone when the next
        // case expects 20 bytes. An empty optional leaves that part of the reply as the model made
        // it.
        kernel_->InjectFault(0x0A, 0x02, {.count = c.claimed, .length = c.cut});
        const Read read = ReadOf(c.name);
        EXPECT_EQ(read.status, 0u) << c.what;
        EXPECT_EQ(read.length, c.length) << c.what;
    }
}

TEST_F(NvarReadTest, FirmwareResults) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    struct Case {
        UINT8 result;
        UINT32 status;
    };
    // The results with a status of their own map to 506 plus the result: 2 gives 508 and 22 gives
    // 528. Others, here 9 and 1, share 529. The same number is returned and stored in fwStatus.
    for (const Case& c : {Case{2, 508}, Case{3, 509}, Case{5, 511}, Case{7, 513}, Case{11, 517}, Case{22, 528},
                          Case{9, 529}, Case{1, 529}}) {
        kernel_->InjectFault(0x0A, 0x02, {.result = c.result});
        const Read read = ReadOf("Host Name");
        EXPECT_EQ(read.status, c.status) << int(c.result);
        EXPECT_EQ(read.fwStatus, c.status) << int(c.result);
        // The length comes with the reply; the buffer only with a good read.
        EXPECT_EQ(read.length, 64u);
        EXPECT_EQ(read.buffer, Bytes(NVAR_REPLY_AREA, 0xEE)) << int(c.result);
        EXPECT_EQ(read.printed, "");
    }
}

// A reply counts only if group and command match the request and the response bit 0x80 is set, so
// command 2 has to come back as 0x82. Anything else is reported as 529, like an unknown firmware
// result, and its data doesn't reach the caller.
TEST_F(NvarReadTest, RepliesMustAnswerTheRead) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    const Case cases[] = {
        {"no response bit", [](std::vector<uint8_t>& r) { r[1] = 0x02; }},
        {"another group", [](std::vector<uint8_t>& r) { r[0] = 0x0B; }},
        {"another command", [](std::vector<uint8_t>& r) { r[1] = 0x83; }},
        {"shorter than the header", [](std::vector<uint8_t>& r) { r.resize(3); }},
    };
    for (const Case& c : cases) {
        kernel_->InjectFault(0x0A, 0x02, {.edit = c.edit});
        const Read read = ReadOf("Host Name");
        EXPECT_EQ(read.status, 529u) << c.what;
        EXPECT_EQ(read.fwStatus, 529u) << c.what;
        EXPECT_EQ(read.buffer, Bytes(NVAR_REPLY_AREA, 0xEE)) << c.what;
    }
}

TEST_F(NvarReadTest, ExchangeFailures) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    struct Case {
        const char* what;
        std::function<void()> fault;
        UINT32 status;
        bool line;  // the kernel client's error line, 83
        size_t requests;
    };
    // The faults are stored as functions that look up kernel_ when they run, so they act on the
    // client installed for their own case.
    const Case cases[] = {
        {"empty reply", [&] { kernel_->InjectFault(0x0A, 0x02, {.length = 0}); }, 83, true, 1},
        {"failed send", [&] { device_->LimitWrite(0); }, 28, true, 0},
        {"refused", [&] { device_->FindClient(sim::KernelClientId())->refuseError = EBUSY; }, 83, false, 0},
        {"no reply", [&] { kernel_->InjectFault(0x0A, 0x02, {.noReply = true}); }, 31, true, 1},
    };
    for (const Case& c : cases) {
        Reinstall(4096);
        // The write limit belongs to the device, not to the client, so it is lifted here or the
        // failed send would carry over into the next cases. The fault comes after both resets,
        // which would otherwise undo it.
        device_->LimitWrite(std::nullopt);
        c.fault();
        const Read read = ReadOf("Host Name");
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_EQ(HasErrorLine(read.printed, 83), c.line) << c.what << read.printed;
        if (c.line) {
            EXPECT_EQ(read.printed,
                      "\nError 83: Communication error between application and Corva(R) ZELM module "
                      "(HCI client)\n");
        }
        // A short write still reaches the model, cut.
        const auto& requests = kernel_->Requests();
        // Counting only requests of the full 77 bytes leaves out a cut one as well as the client's
        // other traffic.
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const Bytes& r) { return r.size() == 77; }),
                  static_cast<ptrdiff_t>(c.requests))
            << c.what;
        // No reply: nothing is written.
        EXPECT_EQ(read.length, kUnset) << c.what;
        EXPECT_EQ(read.fwStatus, kUnset) << c.what;
        EXPECT_EQ(read.buffer, Bytes(NVAR_REPLY_AREA, 0xEE)) << c.what;
    }
}

TEST_F(NvarReadTest, UnusableArguments) {
    const _NVAR_SUPPORT_ENTRY row = Row("Host Name");
    Bytes buffer(NVAR_REPLY_AREA, 0xEE);
    UINT32 length = kUnset, fwStatus = kUnset;
    UINT32 status = 0;
    // One byte less than the 512-byte reply area is refused. The last argument decides only
    // whether the error line is printed; the status is 3 either way.
    std::string printed = Shown([&] { status = GetNvarValue(&row, 0, buffer.data(), 511, &length, &fwStatus, true); });
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(printed, "\nError 25: OS failed to allocate memory\n");
    printed = Shown([&] { status = GetNvarValue(&row, 0, buffer.data(), 511, &length, &fwStatus, false); });
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(GetNvarValue(nullptr, 0, buffer.data(), 512, &length, &fwStatus, false), 3u);
    EXPECT_EQ(GetNvarValue(&row, 0, nullptr, 512, &length, &fwStatus, false), 3u);
    EXPECT_EQ(GetNvarValue(&row, 0, buffer.data(), 512, nullptr, &fwStatus, false), 3u);
    EXPECT_EQ(GetNvarValue(&row, 0, buffer.data(), 512, &length, nullptr, false), 3u);
    EXPECT_EQ(length, kUnset);
    EXPECT_EQ(fwStatus, kUnset);
    // The arguments are checked before the device is opened, so none of these calls may have
    // connected, and the output words are still untouched.
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(NvarReadTest, AFirmwareOutOfItsWorkingStateIsNotAsked) {
    Status(0x00030005);  // operation mode 3, state 5
    OemTag(kOemTagRule, 4, {1, 2, 3, 4});
    _NVAR_VALUE_RECORD record{};
    UINT32 status = 0;
    // The state is checked before any exchange. The message appears although the last argument is
    // false, so that flag doesn't silence this line.
    EXPECT_EQ(Shown([&] { status = RetrieveNvarValue("OEM Tag", &record, NvarRetrieve, false); }),
              "The ZELM is not in a functional state.  Cannot read NVAR. \n");
    EXPECT_EQ(status, 369u);
    EXPECT_TRUE(kernel_->Requests().empty());
    EXPECT_EQ(Connects(), 0u);
}

// A reply longer than the client's maximum length is cut at the reply area,
// which is never smaller than the caller's 512 bytes.
TEST_F(NvarReadTest, LongRepliesStayInsideTheBuffers) {
    struct Case {
        uint32_t maxLength;
        size_t replyLength;
        UINT32 length;
    };
    for (const Case& c : {Case{600, 1000, 504}, Case{4096, 3000, 504}, Case{100, 300, 292}}) {
        Reinstall(c.maxLength);
        // The claim of 4000 is above anything sent here, so the resulting length depends on the
        // bytes received and the buffer sizes alone.
        const Bytes reply = ReadReply(4000, Pattern(c.replyLength - 8));
        kernel_->SetFixedReply(0x0A, 0x02, reply);
        const Read read = ReadOf("Host Name");
        EXPECT_EQ(read.status, 0u) << c.maxLength;
        EXPECT_EQ(read.length, c.length) << c.maxLength;
        // The receive is bounded by the reply, by 2048, and by the client's maximum raised to at
        // least 512. The cases give 600, 2048 and 300. The caller's buffer takes at most 512 of
        // that, hence lengths of 504, 504 and 292.
        const size_t received = std::min<size_t>({c.replyLength, 2048, std::max<size_t>(c.maxLength, 512)});
        Bytes expected(reply.begin(), reply.begin() + static_cast<ptrdiff_t>(std::min<size_t>(received, 512)));
        expected.resize(NVAR_REPLY_AREA, 0);
        EXPECT_EQ(read.buffer, expected) << c.maxLength;
        const auto receives = m_.GetRecord().OfKind("vobi_receive");
        ASSERT_FALSE(receives.empty());
        EXPECT_EQ(receives.back().data.size(), received);

        Bytes raw(c.length, 0);
        // The raw retrieval is asked for exactly the number of bytes the read reported, the
        // largest count it can satisfy, and has to return the data from behind the reply header.
        EXPECT_EQ(RetrieveNvarValueSize("Host Name", raw.data(), c.length), 0u) << c.maxLength;
        EXPECT_EQ(raw, Bytes(reply.begin() + 8, reply.begin() + 8 + c.length));
        _NVAR_VALUE_RECORD record{};
        Shown([&] { RetrieveNvarValue("Host Name", &record, NvarRetrieve, true); });
    }
}

// ---- decoded retrieval ------------------------------------------------------------------------

TEST_F(NvarReadTest, ValuesNeverShownAreNotRead) {
    SetVerbose(1);
    struct Case {
        const char* name;
    };
    for (const Case& c :
         {Case{"RCFG/ZTC"}, Case{"Redirection"}, Case{"Disable All Pre-Installed Certificate Hashes"}, Case{"rcfg"}}) {
        _NVAR_VALUE_RECORD record{};
        UINT32 status = 0;
        const std::string printed = Shown([&] { status = RetrieveNvarValue(c.name, &record, NvarRetrieve, true); });
        EXPECT_EQ(status, 551u) << c.name;
        EXPECT_EQ(printed, "\nRetrieving Variable \"" + std::string(c.name) + "\" \n\nError 551: Variable \"" + c.name +
                               "\" found, but unable to display by design.\n\n");
        EXPECT_EQ(Shown([&] { status = RetrieveNvarValue(c.name, &record, NvarRetrieve, false); }),
                  "\nRetrieving Variable \"" + std::string(c.name) + "\" \n");
        EXPECT_EQ(status, 551u);
    }
    EXPECT_TRUE(kernel_->Requests().empty());
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(NvarReadTest, UnknownNamesForgetTheVariableFile) {
    SetVerbose(1);
    // The handle has to be set beforehand, or finding it null after the failed lookup would prove
    // nothing.
    gVarFileHandle = std::fopen("values.txt", "w");
    ASSERT_NE(gVarFileHandle, nullptr);
    _NVAR_VALUE_RECORD record{};
    UINT32 status = 0;
    const std::string printed = Shown([&] { status = RetrieveNvarValue("No Such", &record, NvarRetrieve, true); });
    // The lookup's own status of 2 doesn't come through: an unknown name ends as 57, while null
    // arguments give 3.
    EXPECT_EQ(status, 57u);
    EXPECT_EQ(printed,
              "\nRetrieving Variable \"No Such\" \nInvalid variable name No Such!\n\nError 57: Failed getting "
              "variable \"No Such\",\nPlease make sure you are running on appropriate SKU\n\n\n");
    EXPECT_EQ(gVarFileHandle, nullptr);
    EXPECT_EQ(RetrieveNvarValue(nullptr, &record, NvarRetrieve, true), 3u);
    EXPECT_EQ(RetrieveNvarValue("OEM Tag", nullptr, NvarRetrieve, true), 3u);
    EXPECT_EQ(Connects(), 0u);
}

// Another rule's record is not an error: the status is 0, yet the record isn't filled. A caller
// can't take status 0 as proof of a value. Records that are too short give 57.
TEST_F(NvarReadTest, RuleRecords) {
    struct Case {
        const char* what;
        UINT32 rule;
        UINT8 lengthByte;
        Bytes value;
        UINT32 status;
    };
    const Case cases[] = {
        {"another rule's record", 44, 4, {1, 2, 3, 4}, 0},
        {"length byte below the size", kOemTagRule, 3, {1, 2, 3, 4}, 57},
        {"record cut by the end of the file", kOemTagRule, 4, {1, 2}, 57},
        {"no record at all", kOemTagRule, 4, {}, 57},
    };
    for (const Case& c : cases) {
        OemTag(c.rule, c.lengthByte, c.value);
        // RuleFile writes the 8-byte header even for an empty value. Cutting the file to 520 bytes
        // leaves just the rule number, so not even the header is complete.
        if (c.value.empty()) kernel_->GetInfo().files[kRuleFile].resize(kOemTagOffset + 4);
        _NVAR_VALUE_RECORD record;
        // A non-zero fill shows any write to the record, even one that merely clears it.
        std::memset(&record, 0xA5, sizeof record);
        UINT32 status = 0;
        const std::string printed = Shown([&] { status = RetrieveNvarValue("oem_tag", &record, NvarRetrieve, true); });
        EXPECT_EQ(status, c.status) << c.what;
        // The handler never ran.
        _NVAR_VALUE_RECORD untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << c.what;
        // The error names the row.
        EXPECT_EQ(printed.find("Failed getting variable \"OEM Tag\"") != std::string::npos, c.status == 57)
            << c.what << printed;
    }
}

TEST_F(NvarReadTest, FailedReadsAndHandlersGive57Lines) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    _NVAR_VALUE_RECORD record{};
    UINT32 status = 0;
    kernel_->InjectFault(0x0A, 0x02, {.result = 2});
    std::string printed = Shown([&] { status = RetrieveNvarValue("hostname", &record, NvarRetrieve, true); });
    // The status is the firmware's, 2 + 506 = 508, although the printed line carries number 57.
    // Code that needs the cause has to use the returned value.
    EXPECT_EQ(status, 508u);
    EXPECT_EQ(printed,
              "\nError 57: Failed getting variable \"Host Name\",\nPlease make sure you are running on "
              "appropriate SKU\n\n\n");
    // The injected fault is still in force, so this second read fails the same way and shows that
    // the false flag silences the error line.
    EXPECT_EQ(Shown([&] { status = RetrieveNvarValue("hostname", &record, NvarRetrieve, false); }), "");
    EXPECT_EQ(status, 508u);

    // A kind no handler knows.
    kernel_->ClearFaults();
    printed = Shown([&] { status = RetrieveNvarValue("Host Name", &record, static_cast<_NVAR_OUTPUT_KIND>(5), true); });
    EXPECT_EQ(status, 57u);
    EXPECT_TRUE(HasErrorLine(printed, 57));
}

TEST_F(NvarReadTest, ADecodedRetrievalFillsTheRecord) {
    OemTag(kOemTagRule, 4, {0xDE, 0xAD, 0xBE, 0xEF});
    // The zeros after the name end the text: Host Name covers 64 bytes, of which the record shows
    // only the five characters before the first zero.
    Bytes hostNames(256, 0);
    std::memcpy(hostNames.data(), "host1", 5);
    kernel_->GetInfo().files[kHostNameFile] = hostNames;
    _NVAR_VALUE_RECORD record{};
    EXPECT_EQ(RetrieveNvarValue("OEM Tag", &record, NvarRetrieve, true), 0u);
    EXPECT_EQ(record.Kind, NVAR_VALUE_BINARY);
    EXPECT_EQ(Bytes(record.Raw, record.Raw + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // Reset between the two retrievals so that nothing left from the binary value can satisfy the
    // text checks.
    record = {};
    EXPECT_EQ(RetrieveNvarValue("HostName", &record, NvarRetrieve, true), 0u);
    EXPECT_EQ(record.Kind, NVAR_VALUE_TEXT);
    EXPECT_STREQ(record.Text, "host1");
}

// ---- raw retrieval ----------------------------------------------------------------------------

TEST_F(NvarReadTest, RawRetrievalOfAnUnknownName) {
    SetVerbose(1);
    gVarFileHandle = std::fopen("values.txt", "w");
    Bytes buffer(8, 0xEE);
    UINT32 status = 0;
    const std::string printed = Shown([&] { status = RetrieveNvarValueSize("No Such", buffer.data(), 4); });
    EXPECT_EQ(status, 252u);
    // The same text follows both error 10 and error 57, so it is built once.
    const std::string failed =
        "Failed getting variable \"No Such\",\nPlease make sure you are running on appropriate SKU\n\n\n";
    // The raw path reports an unknown name in three steps, errors 10, 252 and 57, and returns the
    // middle one, where the decoded retrieval returns 57.
    EXPECT_EQ(printed, "\nRetrieving Variable \"No Such\" \nInvalid variable name No Such!\n\nError 10: " + failed +
                           "\nVariable: \"No Such\" not found\n\nError 252: File size is zero\n\nError 57: " + failed);
    EXPECT_EQ(gVarFileHandle, nullptr);
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
    EXPECT_EQ(Connects(), 0u);
}

// Asking for fewer bytes than came is fine, even 0, which still costs a request. Asking for more
// gives 10 and copies nothing, not even the part that arrived. A count above 504 is refused with 3
// before anything is sent.
TEST_F(NvarReadTest, RawRetrievalCounts) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    OemTag(kOemTagRule, 4, {0xDE, 0xAD, 0xBE, 0xEF});
    struct Case {
        const char* name;
        UINT32 count;
        UINT32 status;
        Bytes copied;
        size_t requests;  // sent by the call
    };
    const Case cases[] = {
        {"Host Name", 0, 0, {}, 1},
        {"Host Name", 64, 0, Pattern(64), 1},
        {"Host Name", 65, 10, {}, 1},  // more than came
        {"Host Name", 505, 3, {}, 0},  // more than the reply area holds
        // A rule variable's data begins with its record header.
        {"OEM Tag", 12, 0, {43, 0, 0, 0, 0, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF}, 1},
        {"OEM Tag", 13, 10, {}, 1},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE and longer than the copies expected, so that a byte written past the
        // requested count is noticed.
        Bytes buffer(NVAR_DATA_MAX + 8, 0xEE);
        const size_t before = kernel_->Requests().size();
        UINT32 status = 0;
        const std::string printed = Shown([&] { status = RetrieveNvarValueSize(c.name, buffer.data(), c.count); });
        EXPECT_EQ(status, c.status) << c.name << " " << c.count;
        EXPECT_EQ(kernel_->Requests().size() - before, c.requests);
        Bytes expected = c.copied;
        expected.resize(buffer.size(), 0xEE);
        EXPECT_EQ(buffer, expected) << c.name << " " << c.count;
        // The error line goes with a read that brought too little. A count refused in advance
        // prints no such line.
        EXPECT_EQ(HasErrorLine(printed, 57), c.status == 10) << printed;
    }
    EXPECT_EQ(RetrieveNvarValueSize(nullptr, Bytes(4).data(), 4), 3u);
    EXPECT_EQ(RetrieveNvarValueSize("Host Name", nullptr, 4), 3u);
}

TEST_F(NvarReadTest, RawRetrievalOfAFailedRead) {
    kernel_->GetInfo().files[kHostNameFile] = Pattern(256);
    Bytes buffer(8, 0xEE);
    UINT32 status = 0;
    // The firmware's refusal carries no data: the zero-length lines.
    kernel_->InjectFault(0x0A, 0x02, {.result = 2, .count = 0});
    std::string printed = Shown([&] { status = RetrieveNvarValueSize("Host Name", buffer.data(), 4); });
    EXPECT_EQ(status, 252u);
    EXPECT_TRUE(HasErrorLine(printed, 57));
    // An exchange that brought nothing likewise.
    kernel_->InjectFault(0x0A, 0x02, {.length = 0});
    printed = Shown([&] { status = RetrieveNvarValueSize("Host Name", buffer.data(), 4); });
    EXPECT_EQ(status, 252u);
    EXPECT_TRUE(HasErrorLine(printed, 83));
    EXPECT_TRUE(HasErrorLine(printed, 57));
    // Data with a failed result.
    kernel_->InjectFault(0x0A, 0x02, {.result = 5});
    printed = Shown([&] { status = RetrieveNvarValueSize("Host Name", buffer.data(), 4); });
    EXPECT_EQ(status, 10u);
    EXPECT_EQ(printed,
              "\nError 57: Failed getting variable \"Host Name\",\nPlease make sure you are running on "
              "appropriate SKU\n\n\n");
    // Covers the three failures above together, since the buffer is not refilled between them:
    // none may have copied anything.
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
}

}  // namespace
