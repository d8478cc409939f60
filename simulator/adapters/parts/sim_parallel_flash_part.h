// The "parallel_flash" part: a byte-wide flash behind a memory BAR of its
// own, bytes erased to 0xFF, programming only clearing bits. The unlock
// cycles 0xAA to 0x5555 and 0x55 to 0x2AAA, then 0x90 to 0x5555, enter
// identification: byte 0 reads the manufacturer code, byte 1 the device code
// (the identifier's high and low bytes). The same unlock with 0xF0, or 0xF0
// alone anywhere, returns to reading the array. A write that breaks the
// sequence starts it again.
//
// Two command sets program and erase it:
// - JEDEC: the unlock then 0xA0 to 0x5555; the next write programs its byte,
//   or, with a page size, starts gathering the page it lies in: the page's
//   bytes written after it are programmed together when a write leaves the
//   page or a read comes. The unlock, 0x80 to 0x5555, the unlock again and
//   0x10 to 0x5555 erase the chip.
// - program/verify (parts that cannot be polled): 0x40 anywhere, then the
//   byte written to its offset programs it; 0x20 to offset 0 twice in a row
//   erases the chip; 0xC0 (program verify) or 0xA0 (erase verify) before a
//   read; reads answer the array either way.
// While a program or erase runs, writes change nothing and every read
// answers a status: bit 6 toggles from read to read, bit 7 is the complement
// of the byte's bit 7 (0 for an erase), the other bits are the byte's.
//
// Each program and erase is recorded as it starts:
//
//   "parallel_flash_command"  subject: the owner (an adapter's address);
//                             value: the offset the command took (the byte,
//                             the page's lowest written byte, 0x5555 for
//                             the chip erase, 0 for the two-command erase);
//                             arguments: "program", "page", "chip_erase"
//                             or "two_command_erase"; data: the bytes
//                             programmed (a page's from its lowest to its
//                             highest written offset, bytes not written
//                             0xFF)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim {

enum class ParallelCommandSet { kJedec, kProgramVerify };

// Virtual time each operation keeps the part busy.
struct ParallelFlashTimings {
    uint64_t byteProgramNs = 10'000;  // below the 20 us a program/verify writer waits before its verify
    uint64_t pageProgramNs = 5'000'000;
    uint64_t chipEraseNs = 100'000'000;
    uint64_t twoCommandEraseNs = 10'000'000;
};

struct ParallelFlashOptions {
    uint64_t size = 0;  // above 0x5555, so the unlock addresses lie inside
    uint16_t id = 0;
    ParallelCommandSet commands = ParallelCommandSet::kJedec;
    // JEDEC page mode: the page's bytes (a power of two); 0 programs byte by byte.
    uint64_t pageBytes = 0;
    ParallelFlashTimings timings;
    // Bytes that neither programming nor erasing changes.
    std::set<uint64_t> stuckBytes;
    // Once a program or erase starts, the part stays busy for ever and the operation never completes.
    bool neverSettles = false;
    // The record's subject.
    std::string owner;
};

class ParallelFlashPart : public RegisterBlock {
public:
    static constexpr uint64_t kUnlockFirst = 0x5555;
    static constexpr uint64_t kUnlockSecond = 0x2AAA;
    static constexpr uint8_t kUnlockFirstByte = 0xAA;
    static constexpr uint8_t kUnlockSecondByte = 0x55;
    static constexpr uint8_t kIdentify = 0x90;
    static constexpr uint8_t kReadArray = 0xF0;
    // JEDEC commands after the unlock.
    static constexpr uint8_t kJedecProgram = 0xA0;
    static constexpr uint8_t kJedecEraseSetup = 0x80;
    static constexpr uint8_t kJedecChipErase = 0x10;
    // Program/verify commands.
    static constexpr uint8_t kProgram = 0x40;
    static constexpr uint8_t kProgramVerify = 0xC0;
    static constexpr uint8_t kErase = 0x20;
    static constexpr uint8_t kEraseVerify = 0xA0;
    static constexpr uint8_t kToggleBit = 0x40;

    // Throws std::invalid_argument for a size that does not hold the unlock
    // addresses or a page size that is no power of two within the size.
    explicit ParallelFlashPart(ParallelFlashOptions options);
    // A JEDEC part programmed byte by byte, with the default timings.
    ParallelFlashPart(uint64_t size, uint16_t id);

    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

    uint64_t Size() const { return bytes_.size(); }
    uint16_t Id() const { return options_.id; }
    const ParallelFlashOptions& Options() const { return options_; }
    bool Identifying() const { return identifying_; }
    // A program or erase runs.
    bool Busy() const;
    // The array's bytes (the test's view) and their setting at `offset`.
    std::span<const uint8_t> Bytes() const { return bytes_; }
    void SetBytes(uint64_t offset, std::span<const uint8_t> bytes);

private:
    uint8_t ReadByte(uint64_t offset);
    void WriteByte(uint64_t offset, uint8_t value);
    void WriteJedec(uint64_t offset, uint8_t value);
    void WriteProgramVerify(uint64_t offset, uint8_t value);
    // Follows the unlock cycles; answers the command written after a complete unlock.
    std::optional<uint8_t> Unlocked(uint64_t offset, uint8_t value);
    // Programs `data` from `offset` on (bits only cleared, stuck bytes kept), then busy `ns`.
    void Program(uint64_t offset, std::span<const uint8_t> data, uint64_t ns, std::string_view kind);
    void EraseAll(uint64_t offset, uint64_t ns, std::string_view kind);
    // Programs the gathered page, if any.
    void EndPage();
    void Start(uint8_t target, uint64_t ns);
    void Record(uint64_t offset, std::string_view kind, std::span<const uint8_t> data) const;

    ParallelFlashOptions options_;
    std::vector<uint8_t> bytes_;
    bool identifying_ = false;
    // Unlock cycles seen of the current command (0 to 2).
    unsigned cycle_ = 0;
    // JEDEC: 0x80 came after an unlock; the next unlock with 0x10 erases.
    bool eraseArmed_ = false;
    // JEDEC: 0xA0 came after an unlock; the next write is data.
    bool programArmed_ = false;
    // JEDEC page mode: the page being gathered (its first offset) and its bytes.
    std::optional<uint64_t> page_;
    std::map<uint64_t, uint8_t> gathered_;
    // Program/verify: 0x40 came (the next write is data), 0x20 came (a second one at 0 erases).
    bool programPending_ = false;
    bool erasePending_ = false;
    // The running operation: its end, the byte its status shows, the toggle bit's last answer.
    uint64_t busyUntilNs_ = 0;
    bool busyForever_ = false;
    uint8_t target_ = 0xFF;
    uint8_t toggle_ = 0;
};

}  // namespace sim
