// The kernel client's file system: how reads of each file are answered,
// attribute requests, writes held until a commit, the configuration-rule
// file built from records, and its description.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "simulator/sim_test_support.h"

namespace {

using sim_test::Bytes;
using sim_test::Connection;
using sim_test::FileRead;

// Spelled out apart from kConfigRuleFile, which AddRuleRecord writes to, so the rule tests fail if
// the two paths ever differ.
constexpr char kRules[] = "/home/policy/cfgmgr/cfg_rules";

// The flags byte is patched into a finished read request, which must therefore be at least 77
// bytes long.
Bytes FlaggedRead(const std::string& name, uint32_t offset, uint32_t size, uint8_t flags) {
    Bytes request = FileRead(name, offset, size);
    request[76] = flags;
    return request;
}

Bytes FileAttributes(const std::string& name) {
    // 4 header bytes, 64 for the name and one more. The name must fit its 64 bytes, since the copy
    // below does not check; byte 68 lies past the part that KernelFileName reads.
    Bytes request(69, 0);
    request[0] = 0x0A;
    request[1] = 0x01;
    std::copy(name.begin(), name.end(), request.begin() + 4);
    request[68] = 1;
    return request;
}

// A write of `data` at `offset`; `length` claims another length at 72.
Bytes FileWrite(const std::string& name, uint32_t offset, const Bytes& data, std::optional<uint32_t> length = {}) {
    // A write has its name, offset and length where a read has its name, offset and size, so the
    // read request is reused and only the command changes. The data is appended, which puts it at
    // 77 only because the read request ends with its flags byte at 76.
    Bytes request = FileRead(name, offset, length.value_or(static_cast<uint32_t>(data.size())));
    request[1] = 0x03;
    // The client stores this byte with the write, so the expected KernelFileWrite values in the
    // tests below carry flags 0x01 too.
    request[76] = 0x01;
    request.insert(request.end(), data.begin(), data.end());
    return request;
}

const Bytes kCommit = {0x0A, 0x04, 0, 0};
// The answer to a write taken: command 0x03 with the response bit 0x80, result 0. A later write to
// a write-once file gets the same four bytes, so only Written() or the contents tell the two
// apart.
const Bytes kWritten = {0x0A, 0x83, 0, 0};

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each byte holds its own index, so a read from the wrong offset shows in the data. Past 255 the
// values start again at 0.
Bytes Counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// The members are initialised in the order they are declared, and each needs the one before it:
// the machine, the device on it, the client on the device, then a reference to the client's
// settings. As info_ is a reference, a change made through it in the middle of a test applies to
// the next request.
class KernelFilesTest : public testing::Test {
protected:
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
    sim::KernelClient::Info& info_ = kernel_->GetInfo();
};

TEST_F(KernelFilesTest, HashedFileIsServedOnlyWithFlagBitZero) {
    info_.files["/home/policy/pwdmgr/segreto"] = Counting(32);
    info_.fileBehaviour["/home/policy/pwdmgr/segreto"].hashed = true;
    Connection c(sim::KernelClientId());
    const Bytes refused = {0x0A, 0x82, 0, 3, 0, 0, 0, 0};
    const Bytes served = Concat({0x0A, 0x82, 0, 0, 32, 0, 0, 0}, Counting(32));
    // Only bit 0 counts: flags 0 and 2 lack it and are refused with result 3 and length 0, while 1
    // and 3 have it and get the 32 bytes.
    for (const auto& [flags, expected] : {std::pair{uint8_t{0}, refused}, std::pair{uint8_t{2}, refused},
                                          std::pair{uint8_t{1}, served}, std::pair{uint8_t{3}, served}}) {
        EXPECT_EQ(c.Ask(FlaggedRead("/home/policy/pwdmgr/segreto", 0, 32, flags)), expected) << int(flags);
    }
    // Not hashed: the flag changes nothing.
    info_.fileBehaviour.clear();
    // Offset 30 with size 32 runs past the end of the 32-byte file, so the read is cut to its last
    // two bytes, 30 and 31.
    EXPECT_EQ(c.Ask(FlaggedRead("/home/policy/pwdmgr/segreto", 30, 32, 0)),
              (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 30, 31}));
}

TEST_F(KernelFilesTest, EachBehaviourShapesTheReply) {
    struct Case {
        const char* what;
        sim::KernelFileBehaviour behaviour;
        // Empty when the request must stay unanswered, which Ask reports as an empty optional.
        std::optional<Bytes> reply;
    };
    // The same 4-byte read is shaped by one behaviour at a time. A claim changes only the field at
    // 4: 4000 is 0x0FA0, stored as A0 0F, and the four data bytes stay. A reply length counts from
    // the start of the header, so 10 leaves two data bytes and 3 cuts off the result byte itself.
    // The two cases that combine keys show that the claim also overwrites the 0 length of a failed
    // read.
    const Case cases[] = {
        {"none", {}, Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}},
        {"result", {.result = 11}, Bytes{0x0A, 0x82, 0, 11, 0, 0, 0, 0}},
        {"claims more", {.claimedLength = 4000}, Bytes{0x0A, 0x82, 0, 0, 0xA0, 0x0F, 0, 0, 1, 2, 3, 4}},
        {"claims less", {.claimedLength = 1}, Bytes{0x0A, 0x82, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}},
        {"cut", {.replyLength = 10}, Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 1, 2}},
        {"padded", {.replyLength = 14}, Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0, 0}},
        {"cut into the header", {.replyLength = 3}, Bytes{0x0A, 0x82, 0}},
        {"no reply", {.noReply = true}, std::nullopt},
        {"result, claim and length",
         {.result = 5, .claimedLength = 8, .replyLength = 12},
         Bytes{0x0A, 0x82, 0, 5, 8, 0, 0, 0, 0, 0, 0, 0}},
        {"hashed and claiming", {.hashed = true, .claimedLength = 32}, Bytes{0x0A, 0x82, 0, 3, 32, 0, 0, 0}},
    };
    info_.files["/fpf/SbPolicies"] = {1, 2, 3, 4};
    Connection c(sim::KernelClientId());
    for (const Case& test : cases) {
        // The assignment replaces the whole behaviour, so no key is carried over from the case
        // before.
        info_.fileBehaviour["/fpf/SbPolicies"] = test.behaviour;
        EXPECT_EQ(c.Ask(FileRead("/fpf/SbPolicies", 0, 4)), test.reply) << test.what;
    }
    // Other files keep their plain reads; a behaviour alone makes an empty file.
    info_.files["/fpf/Enf0"] = {1};
    EXPECT_EQ(c.Ask(FileRead("/fpf/Enf0", 0, 1)), (Bytes{0x0A, 0x82, 0, 0, 1, 0, 0, 0, 1}));
    info_.fileBehaviour["/fpf/Enf1"] = {};
    EXPECT_EQ(c.Ask(FileRead("/fpf/Enf1", 0, 1)), (Bytes{0x0A, 0x82, 0, 0, 0, 0, 0, 0}));
    info_.fileBehaviour["/fpf/Enf1"].result = 11;
    EXPECT_EQ(c.Ask(FileRead("/fpf/Enf1", 0, 1)), (Bytes{0x0A, 0x82, 0, 11, 0, 0, 0, 0}));
    // A fault by request still applies over the file's own behaviour.
    info_.fileBehaviour["/fpf/SbPolicies"] = {.claimedLength = 7};
    // The fault rewrites only the result byte of the finished reply, so the claimed length 7 and
    // the data byte are still there beside result 9. It stays set for later reads, which is why it
    // comes last.
    kernel_->InjectFault(0x0A, 0x02, {.result = 9});
    EXPECT_EQ(c.Ask(FileRead("/fpf/SbPolicies", 0, 1)), (Bytes{0x0A, 0x82, 0, 9, 7, 0, 0, 0, 1}));
}

TEST_F(KernelFilesTest, RuleRecordsBuildTheRuleFile) {
    Connection c(sim::KernelClientId());
    kernel_->AddRuleRecord(28, 336, Bytes{0x01, 0, 0, 0});
    // The reference remains valid for the whole test: map entries do not move when others are
    // added, and the steps below resize or refill this same vector.
    const Bytes& file = info_.files[kRules];
    // 336 bytes of zero fill, 8 of record header and 4 of value make 348.
    ASSERT_EQ(file.size(), 348u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 336), Bytes(336, 0));
    const Bytes rule28 = {0x1C, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0, 0, 0};
    EXPECT_EQ(Bytes(file.begin() + 336, file.end()), rule28);
    EXPECT_EQ(c.Ask(FileRead(kRules, 336, 12)), Concat({0x0A, 0x82, 0, 0, 12, 0, 0, 0}, rule28));

    // A second record beyond the first grows the file; one below it leaves its size.
    kernel_->AddRuleRecord(33, 396, Bytes{0x01, 0x02, 0x03, 0x04});
    // This record ends at 84 + 8 + 1 = 93, inside the file, so the size stays at the 396 + 12 =
    // 408 set by the record before it.
    kernel_->AddRuleRecord(7, 84, Bytes{0x01});
    ASSERT_EQ(file.size(), 408u);
    EXPECT_EQ(Bytes(file.begin() + 84, file.begin() + 93), (Bytes{0x07, 0, 0, 0, 0, 0, 0, 0x01, 0x01}));
    EXPECT_EQ(Bytes(file.begin() + 336, file.begin() + 348), rule28);
    // The gap between the two records, 348 to 396, is filled with zeros by the growth.
    EXPECT_EQ(Bytes(file.begin() + 348, file.begin() + 396), Bytes(48, 0));
    EXPECT_EQ(Bytes(file.begin() + 396, file.end()), (Bytes{0x21, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0x02, 0x03, 0x04}));

    // A length byte that differs from the value's size, over earlier bytes.
    info_.files[kRules].assign(520, 0xEE);
    // The record spans 516 to 528 and so straddles the old end at 520: its first four bytes
    // replace 0xEE and the other eight are new. The length byte says 2, yet all four value bytes
    // are written.
    kernel_->AddRuleRecord(43, 516, Bytes{0xDE, 0xAD, 0xBE, 0xEF}, 2);
    ASSERT_EQ(file.size(), 528u);
    // The byte just below the record keeps its old value, so nothing is written ahead of the
    // offset.
    EXPECT_EQ(file[515], 0xEE);
    EXPECT_EQ(Bytes(file.begin() + 516, file.end()), (Bytes{0x2B, 0, 0, 0, 0, 0, 0, 0x02, 0xDE, 0xAD, 0xBE, 0xEF}));

    // With the file's own behaviour.
    info_.fileBehaviour[kRules].claimedLength = 504;
    // 504 is 0x01F8, stored as F8 01. Only the claim changes; the reply still carries the 12 bytes
    // asked for.
    EXPECT_EQ(c.Ask(FileRead(kRules, 516, 12)),
              Concat({0x0A, 0x82, 0, 0, 0xF8, 0x01, 0, 0}, {0x2B, 0, 0, 0, 0, 0, 0, 0x02, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(KernelFilesTest, AttributesAnswerTheCommittedSize) {
    // 300 does not fit in one byte, so the expected size 0x012C shows the byte order as 2C 01.
    info_.files["/home/netw/hostname"] = Counting(300);
    info_.files["/fpf/Enf0"] = {};
    // A behaviour without contents counts as an empty file and answers size 0, unlike a name in
    // neither map, which gets result 2.
    info_.fileBehaviour["/fpf/Enf1"] = {};
    info_.files["/fpf/OemCred"] = {1, 2};
    // The two results differ so that the test can tell which one is used: attribute requests
    // answer 7 and ignore the 11 meant for reads. In the same way, a hashed file gives its size
    // without any flag.
    info_.fileBehaviour["/fpf/OemCred"] = {.result = 11, .attributeResult = 7};
    info_.files["/home/policy/pwdmgr/segreto"] = Counting(32);
    info_.fileBehaviour["/home/policy/pwdmgr/segreto"].hashed = true;
    const std::pair<const char*, Bytes> cases[] = {
        {"/home/netw/hostname", {0x0A, 0x81, 0, 0, 0x2C, 0x01, 0, 0}},
        {"/fpf/Enf0", {0x0A, 0x81, 0, 0, 0, 0, 0, 0}},
        {"/fpf/Enf1", {0x0A, 0x81, 0, 0, 0, 0, 0, 0}},
        {"/fpf/OemCred", {0x0A, 0x81, 0, 7}},
        {"/home/policy/pwdmgr/segreto", {0x0A, 0x81, 0, 0, 32, 0, 0, 0}},
        {"/fpf/unknown", {0x0A, 0x81, 0, 2}},
    };
    Connection c(sim::KernelClientId());
    for (const auto& [name, expected] : cases) EXPECT_EQ(c.Ask(FileAttributes(name)), expected) << name;
    // The request faults still apply on top.
    kernel_->InjectFault(0x0A, 0x01, {.result = 3});
    // The fault changes the result byte but does not shorten the reply, so the size still follows
    // result 3.
    EXPECT_EQ(c.Ask(FileAttributes("/home/netw/hostname")), (Bytes{0x0A, 0x81, 0, 3, 0x2C, 0x01, 0, 0}));
}

TEST_F(KernelFilesTest, WritesLandAtTheCommit) {
    info_.files["/home/netw/hostname"] = {'a', 'b', 'c', 'd'};
    Connection c(sim::KernelClientId());
    // The file has 4 bytes, so a write at 6 leaves a gap at 4 and 5 that the commit has to fill.
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", 6, {0x11, 0x22})), kWritten);
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", 1, {'X', 'Y'})), kWritten);
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/newfile", 2, {0x33, 0x44})), kWritten);
    // Reads and attributes answer the committed contents meanwhile.
    EXPECT_EQ(c.Ask(FileRead("/home/netw/hostname", 0, 16)), (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(c.Ask(FileAttributes("/home/netw/hostname")), (Bytes{0x0A, 0x81, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(c.Ask(FileRead("/home/netw/newfile", 0, 16)), (Bytes{0x0A, 0x82, 0, 2}));
    EXPECT_EQ(c.Ask(FileAttributes("/home/netw/newfile")), (Bytes{0x0A, 0x81, 0, 2}));
    // Both lists keep the writes in the order they were sent, with the offset and flags of each
    // request.
    const std::vector<sim::KernelFileWrite> written = {{"/home/netw/hostname", 6, 0x01, {0x11, 0x22}},
                                                       {"/home/netw/hostname", 1, 0x01, {'X', 'Y'}},
                                                       {"/home/netw/newfile", 2, 0x01, {0x33, 0x44}}};
    EXPECT_EQ(kernel_->FileWrites().Pending(), written);

    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 0}));
    // The first write grows "abcd" to 8 bytes with zeros at 4 and 5, then the second puts X and Y
    // at 1 and 2. Byte 3 keeps its 'd', as a write replaces only the range it covers.
    EXPECT_EQ(c.Ask(FileRead("/home/netw/hostname", 0, 16)),
              (Bytes{0x0A, 0x82, 0, 0, 8, 0, 0, 0, 'a', 'X', 'Y', 'd', 0, 0, 0x11, 0x22}));
    EXPECT_EQ(c.Ask(FileAttributes("/home/netw/hostname")), (Bytes{0x0A, 0x81, 0, 0, 8, 0, 0, 0}));
    // The file did not exist before the commit. A first write at offset 2 gives it two leading
    // zero bytes, for a size of 4.
    EXPECT_EQ(c.Ask(FileRead("/home/netw/newfile", 0, 16)), (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 0, 0, 0x33, 0x44}));
    EXPECT_TRUE(kernel_->FileWrites().Pending().empty());
    // The commit empties the pending list but leaves the record of writes taken as it was.
    EXPECT_EQ(kernel_->FileWrites().Written(), written);

    // A later write over the middle, a rule record over the rule file's.
    kernel_->AddRuleRecord(15, 180, Bytes{0x00});
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", 2, {'Q'})), kWritten);
    EXPECT_EQ(c.Ask(FileWrite(kRules, 180, {0x0F, 0, 0, 0, 0, 0, 0, 0x01, 0x01})), kWritten);
    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 0}));
    EXPECT_EQ(c.Ask(FileRead("/home/netw/hostname", 0, 4)), (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 'a', 'X', 'Q', 'd'}));
    EXPECT_EQ(c.Ask(FileRead(kRules, 180, 9)), (Bytes{0x0A, 0x82, 0, 0, 9, 0, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST_F(KernelFilesTest, RefusedWritesLeaveNothingPending) {
    info_.files["/home/netw/hostname"] = {'a'};
    info_.fileBehaviour["/fpf/OemCred"].writeResult = 11;
    // With no data the request is exactly 77 bytes. Dropping the last one removes the flags byte,
    // so the write is refused although its length of 0 would need no data.
    const Bytes shortOfTheFlags = FileWrite("/home/netw/hostname", 0, {});
    // The refusals in turn: the file's own write result, a claimed length of 3 with 2 bytes
    // present, a request cut to 76 bytes, a write that ends one byte past the 1 MiB limit, and an
    // offset whose sum with the length would wrap in 32 bits.
    const std::pair<Bytes, Bytes> cases[] = {
        {FileWrite("/fpf/OemCred", 0, {1}), {0x0A, 0x83, 0, 11}},
        {FileWrite("/home/netw/hostname", 0, {1, 2}, 3), {0x0A, 0x83, 0, 22}},
        {Bytes(shortOfTheFlags.begin(), shortOfTheFlags.end() - 1), {0x0A, 0x83, 0, 22}},
        {FileWrite("/home/netw/hostname", (1u << 20) - 1, {1, 2}), {0x0A, 0x83, 0, 22}},
        {FileWrite("/home/netw/hostname", 0xFFFFFFFF, {1}), {0x0A, 0x83, 0, 22}},
    };
    Connection c(sim::KernelClientId());
    for (const auto& [request, expected] : cases) EXPECT_EQ(c.Ask(request), expected) << request.size();
    EXPECT_TRUE(kernel_->FileWrites().Written().empty());
    // Result 8, nothing pending, shows from the caller's side that none of the refused writes was
    // queued.
    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 8}));
    // The last byte the file may hold.
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", (1u << 20) - 1, {1})), kWritten);
    // A fault by request applies over a write taken.
    kernel_->InjectFault(0x0A, 0x03, {.result = 5});
    // The fault is applied to the reply after the client has handled the request, so the caller
    // sees result 5 although the write is queued. With the last-byte write above, that makes two
    // pending.
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", 0, {'b'})), (Bytes{0x0A, 0x83, 0, 5}));
    EXPECT_EQ(kernel_->FileWrites().Pending().size(), 2u);
}

TEST_F(KernelFilesTest, WriteOnceFileKeepsItsFirstWrite) {
    info_.files["/home/policy/once"] = {0, 0};
    info_.fileBehaviour["/home/policy/once"].writeOnce = true;
    Connection c(sim::KernelClientId());
    EXPECT_EQ(c.Ask(FileWrite("/home/policy/once", 0, {0xA1})), kWritten);
    // This write touches a different byte from the first but is still dropped: the rule goes by
    // file name, not by range. The answer does not show it.
    EXPECT_EQ(c.Ask(FileWrite("/home/policy/once", 1, {0xA2})), kWritten);
    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 0}));
    EXPECT_EQ(c.Ask(FileWrite("/home/policy/once", 0, {0xB1})), kWritten);
    // The commit above did not reopen the file, so the write of 0xB1 was dropped as well and the
    // pending list is empty: result 8.
    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 8}));
    // The first byte comes from the first write; the second is still the original 0, since 0xA2
    // never landed.
    EXPECT_EQ(c.Ask(FileRead("/home/policy/once", 0, 2)), (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 0xA1, 0}));
    EXPECT_EQ(kernel_->FileWrites().Written(),
              (std::vector<sim::KernelFileWrite>{{"/home/policy/once", 0, 0x01, {0xA1}}}));
}

TEST(KernelFilesCommit, EachResult) {
    struct Case {
        const char* what;
        sim::KernelCommitBehaviour commit;
        std::vector<const char*> writes;
        uint8_t result;
        bool lands;
    };
    // The order of the checks shows in the cases with two causes: a lock answers 10 even with
    // nothing pending, and a given result wins over the lock. "given 0" answers 0 like a real
    // commit but lands nothing. One file with resetOnCommit among two is enough for result 1.
    const Case cases[] = {
        {"nothing pending", {}, {}, 8, false},
        {"committed", {}, {"/home/netw/hostname"}, 0, true},
        {"a reset asked", {}, {"/home/netw/hostname", "/home/gpio/pins"}, 1, true},
        {"locked", {.lockedAfterEom = true}, {"/home/netw/hostname"}, 10, false},
        {"locked, nothing pending", {.lockedAfterEom = true}, {}, 10, false},
        {"given", {.lockedAfterEom = true, .result = 3}, {"/home/netw/hostname"}, 3, false},
        {"given 0", {.result = 0}, {"/home/netw/hostname"}, 0, false},
    };
    // Each case builds its own machine and client, because pending and recorded writes would
    // otherwise carry over into the next one.
    for (const Case& test : cases) {
        sim::Reset();
        auto device = sim::HostInterfaceDevice::Install(sim::Current());
        auto kernel = sim::InstallKernelClient(*device);
        kernel->GetInfo().fileBehaviour["/home/gpio/pins"].resetOnCommit = true;
        kernel->GetInfo().commit = test.commit;
        Connection c(sim::KernelClientId());
        for (const char* name : test.writes) EXPECT_EQ(c.Ask(FileWrite(name, 0, {'z'})), kWritten) << test.what;
        EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, test.result})) << test.what;
        // The list is empty either because nothing was written or because the writes landed; after
        // a refusal they are still in it.
        EXPECT_EQ(kernel->FileWrites().Pending().empty(), test.writes.empty() || test.lands) << test.what;
        if (test.writes.empty()) continue;
        const Bytes landed = {0x0A, 0x82, 0, 0, 1, 0, 0, 0, 'z'};
        if (test.lands) {
            EXPECT_EQ(c.Ask(FileRead(test.writes.back(), 0, 1)), landed) << test.what;
            continue;
        }
        // Refused, the writes wait for a commit that is not.
        EXPECT_EQ(c.Ask(FileRead(test.writes.back(), 0, 1)), (Bytes{0x0A, 0x82, 0, 2})) << test.what;
        // Back to the default commit behaviour, so the same pending writes land without being sent
        // again.
        kernel->GetInfo().commit = {};
        EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 0})) << test.what;
        EXPECT_EQ(c.Ask(FileRead(test.writes.back(), 0, 1)), landed) << test.what;
    }
}

TEST(KernelFilesDescription, LoadsFilesBehavioursAndRuleRecords) {
    sim::Machine& m = sim::Reset();
    // A file is given either as a plain hex string or as an object that adds behaviour keys, and
    // numbers may be JSON numbers or strings such as "0x0B". The rule file appears twice, under
    // files and through rule_records, and the reads below find both: 0xAA at 0 and the records at
    // 336 and 516.
    sim::LoadDescription(m, R"({"kernel_client": {
      "files": {"/fpf/SbPolicies": "4600",
                "/home/policy/pwdmgr/segreto": {"contents": "00010203", "hashed": true},
                "/fpf/Enf0": {"contents": "01", "result": "0x0B"},
                "/fpf/Enf1": {"contents": "01", "claimed_length": 4000},
                "/fpf/OemCred": {"contents": "0102", "reply_length": 11},
                "/fpf/DRTCC": {"contents": "05", "no_reply": true, "hashed": false},
                "/home/policy/cfgmgr/cfg_rules": {"contents": "AA", "claimed_length": 5}},
      "rule_records": [{"rule": 28, "offset": 336, "value": "01000000"},
                       {"rule": "0x2B", "offset": "516", "value": "DEADBEEF", "length": 2}]}})");
    // The test never calls InstallKernelClient: loading the kernel_client section is what makes
    // this connection possible.
    Connection c(sim::KernelClientId());
    EXPECT_EQ(c.Ask(FileRead("/fpf/SbPolicies", 0, 2)), (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 0x46, 0x00}));
    EXPECT_EQ(c.Ask(FileRead("/home/policy/pwdmgr/segreto", 0, 32)), (Bytes{0x0A, 0x82, 0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(c.Ask(FlaggedRead("/home/policy/pwdmgr/segreto", 0, 32, 1)),
              (Bytes{0x0A, 0x82, 0, 0, 4, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(c.Ask(FileRead("/fpf/Enf0", 0, 1)), (Bytes{0x0A, 0x82, 0, 11, 0, 0, 0, 0}));
    EXPECT_EQ(c.Ask(FileRead("/fpf/Enf1", 0, 1)), (Bytes{0x0A, 0x82, 0, 0, 0xA0, 0x0F, 0, 0, 1}));
    // A reply length of 11 is the 8 bytes before the data, the 2 bytes of contents and one byte of
    // padding.
    EXPECT_EQ(c.Ask(FileRead("/fpf/OemCred", 0, 32)), (Bytes{0x0A, 0x82, 0, 0, 2, 0, 0, 0, 1, 2, 0}));
    EXPECT_EQ(c.Ask(FileRead("/fpf/DRTCC", 0, 1)), std::nullopt);
    EXPECT_EQ(c.Ask(FileRead(kRules, 0, 1)), (Bytes{0x0A, 0x82, 0, 0, 5, 0, 0, 0, 0xAA}));
    // The claim of 5 belongs to the file, so every read of it says 5, although this one carries 12
    // bytes.
    EXPECT_EQ(c.Ask(FileRead(kRules, 336, 12)),
              (Bytes{0x0A, 0x82, 0, 0, 5, 0, 0, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0, 0, 0}));
    // The last record ends the file at 516 + 12 = 528, so a read of 100 bytes from 516 is cut to
    // 12.
    EXPECT_EQ(c.Ask(FileRead(kRules, 516, 100)),
              (Bytes{0x0A, 0x82, 0, 0, 5, 0, 0, 0, 0x2B, 0, 0, 0, 0, 0, 0, 0x02, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(KernelFilesDescription, LoadsTheWriteSide) {
    sim::Machine& m = sim::Reset();
    sim::LoadDescription(m, R"({"kernel_client": {
      "locked_after_eom": true,
      "files": {"/home/netw/hostname": {"contents": "6162", "attribute_result": 7, "write_result": "0x0B"},
                "/home/policy/once": {"write_once": true, "reset_on_commit": true}}}})");
    Connection c(sim::KernelClientId());
    EXPECT_EQ(c.Ask(FileAttributes("/home/netw/hostname")), (Bytes{0x0A, 0x81, 0, 7}));
    EXPECT_EQ(c.Ask(FileWrite("/home/netw/hostname", 0, {1})), (Bytes{0x0A, 0x83, 0, 11}));
    EXPECT_EQ(c.Ask(FileWrite("/home/policy/once", 0, {1})), kWritten);
    // Dropped, since the file is write-once, but answered like the first write.
    EXPECT_EQ(c.Ask(FileWrite("/home/policy/once", 0, {2})), kWritten);
    // The lock is tested before the pending writes are looked at, so the file's reset_on_commit
    // does not come into play and the answer is 10, not 1.
    EXPECT_EQ(c.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 10}));

    sim::LoadDescription(sim::Reset(), R"({"kernel_client": {"commit_result": "0x03", "locked_after_eom": false}})");
    Connection again(sim::KernelClientId());
    // Nothing is pending on this fresh machine, yet the answer is the configured 3 and not 8,
    // because a given result is tested first.
    EXPECT_EQ(again.Ask(kCommit), (Bytes{0x0A, 0x84, 0, 3}));
}

TEST(KernelFilesDescription, RefusesMalformedFilesAndRecordsSayingWhere) {
    // 512 hex digits make a 256-byte value, one more than a length byte can state.
    const std::string longValue(2 * 256, '0');
    // Each entry pairs a kernel_client section with the start of the message it must cause. An
    // entry that ends in a colon and a space checks only the reported place; the others also check
    // the key named there. In the rule_records[1] case the first record is valid, so the index
    // counts from 0 and an empty value is accepted.
    const std::pair<std::string, std::string> bad[] = {
        {R"({"files": {"/f": 5}})", "kernel_client.files./f: "},
        {R"({"files": {"/f": {"contents": "00", "hash": true}}})", "kernel_client.files./f: unknown key \"hash\""},
        {R"({"files": {"/f": {"contents": 0}}})", "kernel_client.files./f.contents: "},
        {R"({"files": {"/f": {"contents": "0"}}})", "kernel_client.files./f.contents: "},
        {R"({"files": {"/f": {"hashed": 1}}})", "kernel_client.files./f: "},
        {R"({"files": {"/f": {"result": 256}}})", "kernel_client.files./f.result: "},
        {R"({"files": {"/f": {"claimed_length": "0x100000000"}}})", "kernel_client.files./f.claimed_length: "},
        {R"({"files": {"/f": {"reply_length": -1}}})", "kernel_client.files./f.reply_length: "},
        {R"({"files": {"/f": {"attribute_result": 256}}})", "kernel_client.files./f.attribute_result: "},
        {R"({"files": {"/f": {"write_result": "x"}}})", "kernel_client.files./f.write_result: "},
        {R"({"files": {"/f": {"write_once": 1}}})", "kernel_client.files./f: \"write_once\""},
        {R"({"files": {"/f": {"reset_on_commit": "yes"}}})", "kernel_client.files./f: \"reset_on_commit\""},
        {R"({"files": {"/f": {"writeonce": true}}})", "kernel_client.files./f: unknown key \"writeonce\""},
        {R"({"locked_after_eom": 1})", "kernel_client: \"locked_after_eom\""},
        {R"({"commit_result": 300})", "kernel_client.commit_result: "},
        {R"({"commit": 1})", "kernel_client: unknown key \"commit\""},
        {R"({"rule_records": {}})", "kernel_client.rule_records: "},
        {R"({"rule_records": [{"rule": 1, "offset": 0, "value": ""}, {"rule": 1, "offset": 0}]})",
         "kernel_client.rule_records[1]: "},
        {R"({"rule_records": [{"rule": 1, "offset": 0, "value": "00", "size": 1}]})",
         "kernel_client.rule_records[0]: unknown key \"size\""},
        {R"({"rule_records": [{"rule": "0x100000000", "offset": 0, "value": ""}]})",
         "kernel_client.rule_records[0].rule: "},
        {R"({"rule_records": [{"rule": 1, "offset": -4, "value": ""}]})", "kernel_client.rule_records[0].offset: "},
        {R"({"rule_records": [{"rule": 1, "offset": 0, "value": "0g"}]})", "kernel_client.rule_records[0].value: "},
        {R"({"rule_records": [{"rule": 1, "offset": 0, "value": "00", "length": 256}]})",
         "kernel_client.rule_records[0].length: "},
        {R"({"rule_records": [{"rule": 1, "offset": 0, "value": ")" + longValue + R"("}]})",
         "kernel_client.rule_records[0].value: "},
    };
    for (const auto& [section, where] : bad) {
        sim::Machine& m = sim::Reset();
        try {
            sim::LoadDescription(m, R"({"kernel_client": )" + section + "}");
            // Reached only when the load did not throw. Without it, a malformed section that is
            // accepted would pass unnoticed.
            ADD_FAILURE() << "accepted: " << section;
        } catch (const std::runtime_error& error) {
            // Searches for the place as a substring, so the wording that follows it may change
            // without breaking the test.
            EXPECT_NE(std::string(error.what()).find("machine description: " + where), std::string::npos)
                << error.what();
        }
    }
    // The same long value with its length byte given is accepted.
    sim::Machine& m = sim::Reset();
    // A given length, even 0, replaces the one taken from the value's size, so the 256-byte value
    // that was refused above now loads.
    EXPECT_NO_THROW(sim::LoadDescription(
        m, R"({"kernel_client": {"rule_records": [{"rule": 1, "offset": 0, "length": 0, "value": ")" + longValue +
               R"("}]}})"));
}

}  // namespace
