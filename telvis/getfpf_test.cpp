/*
 * Checks the fuse readers against a simulated kernel client. A test puts named files into the
 * simulator, calls a reader, then compares the status, the output and the request bytes the client
 * recorded. The fixture starts from a fresh machine, and the list of requests grows through a
 * test, so checks look at its last entry or its running size. Outputs start with a filler such as
 * 0xEE where an untouched one must be told from one that was written. Injected faults produce the
 * replies a plain file cannot.
 */
#include "telvis/getfpf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/display.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_kernel_client.h"
#include "simulator/sim_machine.h"
#include "telvis/telvis_test_support.h"
#include "telvis/vrask_client.h"

namespace {

using telvis_test::Bytes;
using telvis_test::Printed;

// The file read request of a fuse file: group 0x0A command 2, the name in 64
// bytes, offset 0, `size` bytes, no flags.
Bytes FuseRequest(const std::string& name, uint8_t size) {
    // The 77 bytes are 4 of header, 64 of name, 4 of offset, 4 of size and 1 of flags, so the size
    // starts at 4 + 64 + 4 = 72. What is not set below keeps the zero fill.
    Bytes request(77, 0);
    request[0] = 0x0A;
    request[1] = 0x02;
    // Copied without a terminator; a name must fit its 64 bytes, or it would run into the offset
    // and size.
    std::memcpy(request.data() + 4, name.data(), name.size());
    request[72] = size;
    return request;
}

class FuseReaderTest : public testing::Test {
protected:
    // The members below are initialised before this body runs, so the machine is already new when
    // the units' own state is cleared.
    FuseReaderTest() {
        display_testing::ResetState();
        vrask_client_testing::ResetState();
    }
    ~FuseReaderTest() override {
        // Counted before the resets, so the number is what the test itself left open.
        EXPECT_EQ(device_->OpenDescriptors(), 0u);
        vrask_client_testing::ResetState();
        display_testing::ResetState();
    }

    // A second call for the same name replaces the contents, which lets a test change a fuse
    // between reads.
    void File(const std::string& name, Bytes contents) { kernel_->GetInfo().files[name] = std::move(contents); }
    const std::vector<Bytes>& Sent() const { return kernel_->Requests(); }

    // The order of these three matters: the device is installed on the machine and the kernel
    // client on the device.
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::KernelClient> kernel_ = sim::InstallKernelClient(*device_);
};

// One byte-valued reader: what it reads and what it makes of the byte 0x5B.
struct ByteReader {
    const char* file;
    UINT32 (*read)(UINT8*);
    // 1 marks a reader that reduces the byte to a flag, 0x5B one that passes it through; the
    // result for 0x5A is worked out from this too.
    UINT8 of5B;
};
constexpr ByteReader kByteReaders[] = {
    {"/fpf/XbnEnabled", RetrieveFpfXbn, 1},          {"/fpf/XbnOwr", RetrieveFpfXbnOvrEnforcement, 1},
    {"/fpf/SbAcmSvn", RetrieveFpfAcmSvn, 0x5B},      {"/fpf/SbKmSvn", RetrieveFpfKmSvn, 0x5B},
    {"/fpf/SbBsmmSvn", RetrieveFpfBsmmSvn, 0x5B},    {"/fpf/FtpmAH", RetrieveFpfAntiHammering, 0x5B},
    {"/fpf/DRTCC", RetrieveFpfClearDetection, 0x5B},
};

TEST_F(FuseReaderTest, EachByteReaderReadsOneByteOfItsFile) {
    for (const ByteReader& r : kByteReaders) {
        // The second byte must not matter, since the request asks for one.
        File(r.file, {0x5B, 0x77});
        UINT8 out = 0xEE;
        EXPECT_EQ(r.read(&out), 0u) << r.file;
        EXPECT_EQ(out, r.of5B) << r.file;
        EXPECT_EQ(Sent().back(), FuseRequest(r.file, 1)) << r.file;
        // 0x5A differs from 0x5B in bit 0 alone, so a flag reader must give 0 although the byte is
        // not zero.
        File(r.file, {0x5A});
        EXPECT_EQ(r.read(&out), 0u) << r.file;
        EXPECT_EQ(out, r.of5B == 1 ? 0 : 0x5A) << r.file;
    }
}

TEST_F(FuseReaderTest, WiderReadersAndTheirRequests) {
    File("/fpf/SbPolicies", {0x46, 0x00});
    std::array<UINT8, 2> policy{};
    EXPECT_EQ(RetrieveFpfSecureBootPolicy(policy.data()), 0u);
    EXPECT_EQ(policy, (std::array<UINT8, 2>{0x46, 0x00}));
    // Written out: 0A 02 00 00, "/fpf/SbPolicies" padded to 64 bytes, offset 0, size 2, flags 0.
    Bytes request = {0x0A, 0x02, 0x00, 0x00, '/', 'f', 'p', 'f', '/', 'S', 'b', 'P', 'o', 'l', 'i', 'c', 'i', 'e', 's'};
    // The 19 bytes so far grow to 72, which covers the rest of the name and the offset. Building
    // this request by hand keeps the check independent of FuseRequest.
    request.resize(72, 0);
    request.insert(request.end(), {0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(Sent().back(), request);

    File("/fpf/FtpmEkRev", {0x01, 0x00});
    UINT16 revoked = 0xEEEE;
    EXPECT_EQ(RetrieveFpfEkRevokeState(&revoked), 0u);
    EXPECT_EQ(revoked, 1u);
    EXPECT_EQ(Sent().back(), FuseRequest("/fpf/FtpmEkRev", 2));
    // As a little-endian word this is 0xFFFE, every bit but bit 0 set, and the reader still gives
    // 0.
    File("/fpf/FtpmEkRev", {0xFE, 0xFF});
    EXPECT_EQ(RetrieveFpfEkRevokeState(&revoked), 0u);
    EXPECT_EQ(revoked, 0u);

    Bytes hash(32);
    // Bytes 0 to 31 all differ, so a shifted or reordered copy would show.
    std::iota(hash.begin(), hash.end(), 0);
    struct HashReader {
        const char* file;
        UINT32 (*read)(UINT8*);
    };
    for (const HashReader& r :
         {HashReader{"/fpf/OemCred", RetrieveFpfOemPublicKeyHash}, HashReader{"/fpf/HozHash", RetrieveFpfHozKeyHash}}) {
        File(r.file, hash);
        std::array<UINT8, 32> out{};
        EXPECT_EQ(r.read(out.data()), 0u) << r.file;
        EXPECT_EQ(Bytes(out.begin(), out.end()), hash) << r.file;
        EXPECT_EQ(Sent().back(), FuseRequest(r.file, 32)) << r.file;
    }
}

TEST_F(FuseReaderTest, EnforcementReadsBothFilesAndOrsTheirStatuses) {
    const Bytes enf0 = FuseRequest("/fpf/Enf0", 1);
    const Bytes enf1 = FuseRequest("/fpf/Enf1", 1);
    File("/fpf/Enf0", {1});
    File("/fpf/Enf1", {1});
    UINT8 policy = 0xEE;
    EXPECT_EQ(RetrieveFpfEnf(&policy), 0u);
    EXPECT_EQ(policy, 3u);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{enf0, enf1}));

    // Enf0 missing: result 2 of the first read, the second still sent.
    kernel_->GetInfo().files.erase("/fpf/Enf0");
    policy = 0xEE;
    EXPECT_EQ(RetrieveFpfEnf(&policy), 2u);
    EXPECT_EQ(policy, 0xEE);
    // The first call's two requests are still listed, so this call's are at index 2 and 3.
    EXPECT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Sent()[2], enf0);
    EXPECT_EQ(Sent()[3], enf1);

    File("/fpf/Enf0", {1});
    kernel_->GetInfo().files.erase("/fpf/Enf1");
    EXPECT_EQ(RetrieveFpfEnf(&policy), 2u);
    EXPECT_EQ(policy, 0xEE);
    EXPECT_EQ(Sent().size(), 6u);

    // Two different failures, result 2 and a cut reply (32): their bits together.
    kernel_->GetInfo().files.erase("/fpf/Enf0");
    File("/fpf/Enf1", {1});
    // The fault is set for the command, so both replies are cut to 8 bytes. Enf0 still reports its
    // result 2, while Enf1 has no data left and gives 32.
    kernel_->InjectFault(0x0A, 0x02, {.length = 8});
    EXPECT_EQ(RetrieveFpfEnf(&policy), 2u | 32u);
    EXPECT_EQ(Sent().size(), 8u);
    EXPECT_EQ(policy, 0xEE);
}

TEST_F(FuseReaderTest, FailuresLeaveTheOutputAlone) {
    File("/fpf/SbAcmSvn", {0x07});
    struct Case {
        const char* what;
        sim::KernelReplyFault fault;
        UINT32 status;
    };
    // Result 11 comes back unchanged, but result 5 is translated to 299. The other replies hold no
    // data byte and end in 32.
    const Case cases[] = {
        {"result 11", {.result = 11}, 11},
        {"result 5", {.result = 5}, 299},
        {"data length 0", {.count = 0}, 32},
        {"cut after the header", {.length = 8}, 32},
        {"cut inside the header", {.length = 6}, 32},
    };
    for (const Case& c : cases) {
        kernel_->InjectFault(0x0A, 0x02, c.fault);
        UINT8 svn = 0xEE;
        std::string printed = Printed([&] { EXPECT_EQ(RetrieveFpfAcmSvn(&svn), c.status) << c.what; });
        EXPECT_EQ(svn, 0xEE) << c.what;
        EXPECT_EQ(printed, "") << c.what;
    }
    kernel_->ClearFaults();

    // A 32-byte read answered with 31 bytes, claimed or held.
    File("/fpf/OemCred", Bytes(31, 0xAB));
    std::array<UINT8, 32> hash{};
    hash.fill(0xEE);
    EXPECT_EQ(RetrieveFpfOemPublicKeyHash(hash.data()), 32u);
    File("/fpf/OemCred", Bytes(32, 0xAB));
    // The reply's header takes 8 bytes, so a full reply is 8 + 32 = 40 long; 39 leaves 31 bytes of
    // data while the file has all 32.
    kernel_->InjectFault(0x0A, 0x02, {.length = 39});
    EXPECT_EQ(RetrieveFpfOemPublicKeyHash(hash.data()), 32u);
    EXPECT_EQ(hash[0], 0xEE);
    kernel_->ClearFaults();

    // A reply claiming more than asked but holding what was asked is fine.
    kernel_->InjectFault(0x0A, 0x02, {.count = 64});
    EXPECT_EQ(RetrieveFpfOemPublicKeyHash(hash.data()), 0u);
    EXPECT_EQ(hash[31], 0xAB);
}

TEST_F(FuseReaderTest, NullOutputsSendNothing) {
    for (const ByteReader& r : kByteReaders) EXPECT_EQ(r.read(nullptr), 3u) << r.file;
    EXPECT_EQ(RetrieveFpfSecureBootPolicy(nullptr), 3u);
    EXPECT_EQ(RetrieveFpfEkRevokeState(nullptr), 3u);
    EXPECT_EQ(RetrieveFpfOemPublicKeyHash(nullptr), 3u);
    EXPECT_EQ(RetrieveFpfHozKeyHash(nullptr), 3u);
    EXPECT_EQ(RetrieveFpfEnf(nullptr), 3u);
    // This covers RetrieveFpfEnf too: neither of its two reads may go out.
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
