// The kernel client's file system: the files by name, how requests on each
// are answered, writes held until a commit, and the configuration-rule
// file's records.
//
// A file read (group 0x0A, command 0x02) names the file at 4 (64 bytes,
// NUL-terminated), the offset at 68 (u32), the size at 72 (u32) and flags
// at 76 (u8, bit 0: the caller knows the file is hashed). Its reply: the
// header, the u32 data length at 4, the data from 8; data past the end of
// the file is cut. An unknown file gets result 2 and the header alone.
//
// An attribute request (0x01, 69 bytes, the name at 4) is answered with the
// header and the u32 size of the file at 4. A write (0x03: the name at 4,
// u32 offset at 68, u32 length at 72, flags at 76, the data from 77) is
// answered with the header alone; its bytes stay pending, unseen by reads
// and attribute requests, until a commit (0x04, the header alone) lands
// them in the contents, in the order written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint8_t kKernelFileGroup = 0x0A;
inline constexpr uint8_t kKernelFileAttributes = 0x01;
inline constexpr uint8_t kKernelFileRead = 0x02;
inline constexpr uint8_t kKernelFileWrite = 0x03;
inline constexpr uint8_t kKernelFileCommit = 0x04;
inline constexpr uint8_t kKernelFileHashedFlag = 0x01;
// A read of a hashed file without the hashed flag.
inline constexpr uint8_t kKernelResultHashOnly = 3;
// A write whose data does not cover its length, or that would take the file
// past kKernelFileLimit.
inline constexpr uint8_t kKernelResultBadWrite = 22;
inline constexpr size_t kKernelFileLimit = size_t{1} << 20;
// Commit results: a committed file asks for a reset, nothing was pending,
// the files may not change after end of manufacturing.
inline constexpr uint8_t kKernelCommitReset = 1;
inline constexpr uint8_t kKernelCommitNothing = 8;
inline constexpr uint8_t kKernelCommitLocked = 10;

inline constexpr char kConfigRuleFile[] = "/home/policy/cfgmgr/cfg_rules";

// How requests on one file are answered; the read keys apply in this order.
struct KernelFileBehaviour {
    bool noReply = false;
    // The firmware keeps only the hash: a read without the hashed flag gets
    // result 3 and length 0; with it the read is served from the contents.
    bool hashed = false;
    uint8_t result = 0;                     // not 0: every read gets it and length 0
    std::optional<uint32_t> claimedLength;  // the data length claimed at 4, whatever the reply holds
    std::optional<size_t> replyLength;      // cut or zero-padded to this length

    uint8_t attributeResult = 0;  // not 0: attribute requests get it and the header alone
    uint8_t writeResult = 0;      // not 0: writes get it and leave nothing pending
    // The first write taken sticks; later ones are answered 0 and dropped.
    bool writeOnce = false;
    bool resetOnCommit = false;  // a commit that lands a write here asks for a reset
};

// How the client answers a commit.
struct KernelCommitBehaviour {
    bool lockedAfterEom = false;    // result 10, nothing lands, the pending writes stay
    std::optional<uint8_t> result;  // answered instead of all others; nothing lands, the pending writes stay
};

// A write the client took.
struct KernelFileWrite {
    std::string name;
    uint32_t offset = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> data;
    bool operator==(const KernelFileWrite&) const = default;
};

using KernelFiles = std::map<std::string, std::vector<uint8_t>>;
using KernelFileBehaviours = std::map<std::string, KernelFileBehaviour>;

// The name a file request carries at 4.
std::string KernelFileName(std::span<const uint8_t> request);

// The reply to the file read `request`, or nullopt when it is never
// answered. A name with a behaviour but no contents is an empty file.
std::optional<std::vector<uint8_t>> KernelFileReadReply(const KernelFiles& files,
                                                        const KernelFileBehaviours& behaviours,
                                                        std::span<const uint8_t> request);

// The reply to the attribute request `request`.
std::vector<uint8_t> KernelFileAttributesReply(const KernelFiles& files, const KernelFileBehaviours& behaviours,
                                               std::span<const uint8_t> request);

// Writes held until a commit, and the record of every write taken.
class KernelFileWrites {
public:
    // The reply to the write `request`; a write taken joins the pending ones.
    std::vector<uint8_t> Write(const KernelFileBehaviours& behaviours, std::span<const uint8_t> request);
    // The reply to a commit; the pending writes land in `files` unless it
    // is refused.
    std::vector<uint8_t> Commit(KernelFiles& files, const KernelFileBehaviours& behaviours,
                                const KernelCommitBehaviour& commit);

    const std::vector<KernelFileWrite>& Pending() const { return pending_; }
    // Every write taken, pending or committed, in order; not those answered
    // with a result or dropped as a write-once file's later writes.
    const std::vector<KernelFileWrite>& Written() const { return written_; }

private:
    std::vector<KernelFileWrite> pending_;
    std::vector<KernelFileWrite> written_;
};

// Writes a record of the configuration-rule file into `file` at `offset`:
// u32 rule identifier, 3 zero bytes, u8 length, the value; the file grows,
// zero-filled, to hold it. The length byte is the low byte of the value's
// size unless `lengthByte` gives one that differs from it.
void PutRuleRecord(std::vector<uint8_t>& file, uint32_t rule, uint32_t offset, std::span<const uint8_t> value,
                   std::optional<uint8_t> lengthByte = {});

}  // namespace sim
