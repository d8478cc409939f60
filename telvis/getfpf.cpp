/*
 * Reads platform fuse values by asking for named fuse files and unpacking the replies. The public
 * functions supply a file name and choose how the bytes are read: as a raw block, a byte, a single
 * bit or a combination of two files. Their requests pass through ReadFuse, which checks the reply
 * before copying. A null output pointer is refused before any command is sent, and the output is
 * written only on success.
 */
#include "telvis/getfpf.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "telvis/plat_info.h"
#include "telvis/vrask_client.h"

namespace {

// The `out.size()` data bytes of the fuse file `name`. A reply that claims or
// holds fewer than asked is refused: its tail would read as the cleared
// buffer's zeros, which are valid fuse values.
UINT32 ReadFuse(const char* name, std::span<UINT8> out) {
    std::array<UINT8, VRASK_FPF_REPLY_CAPACITY> reply{};
    const auto size = static_cast<UINT32>(out.size());
    UINT32 received = 0;
    const UINT32 status = GetFpfVobiCommand(name, size, reply.data(), &received);
    if (status != STATUS_SUCCESS) return status;
    // Both lengths must cover the request: the bytes received and the length the reply states at
    // offset 4. For a 2-byte fuse a stated length of 1 is refused, while a larger one passes and
    // only 2 bytes are copied.
    if (!le::Fits(received, VRASK_FILE_DATA_OFFSET, size) || le::Read32Or(reply, 4, 0) < size) {
        return TELVIS_STATUS_UNEXPECTED_RESULT;
    }
    std::copy_n(reply.begin() + VRASK_FILE_DATA_OFFSET, size, out.begin());
    return STATUS_SUCCESS;
}

UINT32 ReadFuseByte(const char* name, UINT8& byte) {
    std::array<UINT8, 1> data{};
    const UINT32 status = ReadFuse(name, data);
    if (status == STATUS_SUCCESS) byte = data[0];
    return status;
}

UINT32 ByteReader(const char* name, UINT8* out) {
    if (out == nullptr) return STATUS_NULL_ARGUMENT;
    return ReadFuseByte(name, *out);
}

UINT32 BitReader(const char* name, UINT8* on) {
    if (on == nullptr) return STATUS_NULL_ARGUMENT;
    UINT8 byte = 0;
    const UINT32 status = ReadFuseByte(name, byte);
    // Only bit 0 counts: a byte of 0x03 gives 1 and 0x02 gives 0.
    if (status == STATUS_SUCCESS) *on = byte & 1;
    return status;
}

UINT32 HashReader(const char* name, UINT8* hash) {
    if (hash == nullptr) return STATUS_NULL_ARGUMENT;
    return ReadFuse(name, std::span<UINT8>(hash, FPF_HASH_SIZE));
}

}  // namespace

UINT32 RetrieveFpfOemPublicKeyHash(UINT8 hash[FPF_HASH_SIZE]) {
    return HashReader("/fpf/OemCred", hash);
}

UINT32 RetrieveFpfSecureBootPolicy(UINT8 policy[2]) {
    if (policy == nullptr) return STATUS_NULL_ARGUMENT;
    return ReadFuse("/fpf/SbPolicies", std::span<UINT8>(policy, 2));
}

UINT32 RetrieveFpfXbn(UINT8* on) {
    return BitReader("/fpf/XbnEnabled", on);
}

UINT32 RetrieveFpfXbnOvrEnforcement(UINT8* on) {
    return BitReader("/fpf/XbnOwr", on);
}

UINT32 RetrieveFpfAcmSvn(UINT8* svn) {
    return ByteReader("/fpf/SbAcmSvn", svn);
}

UINT32 RetrieveFpfKmSvn(UINT8* svn) {
    return ByteReader("/fpf/SbKmSvn", svn);
}

UINT32 RetrieveFpfBsmmSvn(UINT8* svn) {
    return ByteReader("/fpf/SbBsmmSvn", svn);
}

UINT32 RetrieveFpfAntiHammering(UINT8* count) {
    return ByteReader("/fpf/FtpmAH", count);
}

UINT32 RetrieveFpfEkRevokeState(UINT16* revoked) {
    if (revoked == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<UINT8, 2> data{};
    const UINT32 status = ReadFuse("/fpf/FtpmEkRev", data);
    // Both bytes must arrive, yet only bit 0 of the first one decides, so the result is 0 or 1.
    if (status == STATUS_SUCCESS) *revoked = data[0] & 1;
    return status;
}

UINT32 RetrieveFpfHozKeyHash(UINT8 hash[FPF_HASH_SIZE]) {
    return HashReader("/fpf/HozHash", hash);
}

UINT32 RetrieveFpfEnf(UINT8* policy) {
    if (policy == nullptr) return STATUS_NULL_ARGUMENT;
    UINT8 enf0 = 0, enf1 = 0;
    const UINT32 first = ReadFuseByte("/fpf/Enf0", enf0);
    const UINT32 second = ReadFuseByte("/fpf/Enf1", enf1);
    // Both files are read even if the first fails, and either failure leaves the policy unwritten.
    // Enf0 is the low part: 0 and 1 give 2, 1 and 1 give 3.
    const UINT32 status = first | second;
    if (status == STATUS_SUCCESS) *policy = static_cast<UINT8>(enf0 + 2 * enf1);
    return status;
}

UINT32 RetrieveFpfClearDetection(UINT8* value) {
    return ByteReader("/fpf/DRTCC", value);
}
