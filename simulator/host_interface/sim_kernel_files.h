// The kernel client's file system, read side: the files by name, how reads
// of each are answered, and the configuration-rule file's records.
//
// A file read (group 0x0A, command 0x02) names the file at 4 (64 bytes,
// NUL-terminated), the offset at 68 (u32), the size at 72 (u32) and flags
// at 76 (u8, bit 0: the caller knows the file is hashed). Its reply: the
// header, the u32 data length at 4, the data from 8; data past the end of
// the file is cut. An unknown file gets result 2 and the header alone.
//
// The other file requests (attributes 0x01, write 0x03, commit 0x04) are
// still unknown to the model; a write will keep its data pending until the
// commit, so the contents below stay what reads are served from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint8_t kKernelFileGroup = 0x0A;
inline constexpr uint8_t kKernelFileRead = 0x02;
inline constexpr uint8_t kKernelFileHashedFlag = 0x01;
// A read of a hashed file without the hashed flag.
inline constexpr uint8_t kKernelResultHashOnly = 3;

inline constexpr char kConfigRuleFile[] = "/home/policy/cfgmgr/cfg_rules";

// How reads of one file are answered, applied in this order.
struct KernelFileBehaviour {
    bool noReply = false;
    // The firmware keeps only the hash: a read without the hashed flag gets
    // result 3 and length 0; with it the read is served from the contents.
    bool hashed = false;
    uint8_t result = 0;                     // not 0: every read gets it and length 0
    std::optional<uint32_t> claimedLength;  // the data length claimed at 4, whatever the reply holds
    std::optional<size_t> replyLength;      // cut or zero-padded to this length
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

// Writes a record of the configuration-rule file into `file` at `offset`:
// u32 rule identifier, 3 zero bytes, u8 length, the value; the file grows,
// zero-filled, to hold it. The length byte is the low byte of the value's
// size unless `lengthByte` gives one that differs from it.
void PutRuleRecord(std::vector<uint8_t>& file, uint32_t rule, uint32_t offset, std::span<const uint8_t> value,
                   std::optional<uint8_t> lengthByte = {});

}  // namespace sim
