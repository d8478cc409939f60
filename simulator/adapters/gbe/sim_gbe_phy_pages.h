// One PHY behind the gigabit controller's management paths: its registers
// by page, the way its kind selects a page, and its side windows (the
// debug registers of an M88 or qk PHY, the wake-up registers of page 800 on
// a WY or qk PHY). A WY or qk PHY answers at two MDIO addresses, 1 and 2,
// with one page state. A PHY may carry a copper link (register 0's reset,
// restart and power down, register 1's latched link and autonegotiation
// complete, registers 5 and 10 after autonegotiation) and registers that
// read a list of values in turn. The VQT-generation kinds (vz134, vz133,
// vz135, vz131) are qk PHYs whose address 1 with page 0 selected reaches
// page 768, with the EMI window behind page-0 registers 16 and 17 at
// address 2, their link status register (17 or 26), statistics on page 778
// that clear when read, and a reset that brings back their first values.
// A VZ139 has two page selects: register 22 for registers 0-29, register 29
// for registers 30 and 31; either may be made to read back a wrong value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace sim::gbe {

enum class PhyKind { kPlain, kYdk, kM88, kVz143, kWy, kQk, kVz134, kVz133, kVz135, kVz131, kVz139 };

// The kinds of the VQT generation.
constexpr bool VqtGeneration(PhyKind kind) {
    return kind == PhyKind::kVz134 || kind == PhyKind::kVz133 || kind == PhyKind::kVz135 || kind == PhyKind::kVz131;
}
// A PHY at two MDIO addresses, 1 and 2, with one page state.
constexpr bool TwoAddresses(PhyKind kind) {
    return kind == PhyKind::kWy || kind == PhyKind::kQk || VqtGeneration(kind);
}
// The identifier a kind has without an "id" (0 for the older kinds but the VZ139).
uint32_t DefaultPhyId(PhyKind kind);

// The kind by its description name, or nullopt.
std::optional<PhyKind> PhyKindNamed(std::string_view name);

// A register of a page: page << 16 | register.
constexpr uint32_t PhyKey(uint16_t page, uint16_t reg) {
    return uint32_t{page} << 16 | reg;
}

inline constexpr uint16_t kPhyWakeupPage = 800;
inline constexpr uint16_t kPhyPortControlPage = 769;
inline constexpr uint16_t kPhyFirstHighPage = 768;
inline constexpr uint16_t kPhyStatisticsPage = 778;
inline constexpr uint16_t kPhyWakeupEnable = 1u << 2;

// The copper link's timing, counted from each restart: the start, a write of
// register 0 setting bit 15 or 9, or clearing bit 11 while it was set.
struct PhyLinkSetup {
    uint64_t resetNs = 0;                 // register 0 bit 15 reads set this long after a reset
    uint64_t autonegNs = 0;               // register 1 bit 5 sets this long after a restart
    std::optional<uint64_t> linkNs;       // the link comes up this long after a restart (default autonegNs)
    bool up = true;                       // false: the link never comes up
    bool never = false;                   // neither autonegotiation nor the link ever completes
    std::optional<uint16_t> partner;      // register 5 once autonegotiation completed
    std::optional<uint16_t> status1000t;  // register 10 once autonegotiation completed
    unsigned speed = 1000;                // the VQT kinds' status register: 10, 100 or 1000 Mb/s
    bool fullDuplex = true;
};

// What a register 0 write started on a PHY with a link.
enum class PhyEvent { kNone, kReset, kRestart, kPowerDown, kPowerUp };

// The record's name of `event` ("reset", ...), empty for kNone.
std::string_view PhyEventName(PhyEvent event);

struct PhySetup {
    PhyKind kind = PhyKind::kPlain;
    uint32_t id = 0;
    // The MDIO address (the first of two for a WY or qk PHY), or the I2C
    // device address; exactly one is set.
    std::optional<unsigned> address;
    std::optional<unsigned> i2cAddress;
    std::map<uint32_t, uint16_t> registers;  // by PhyKey
    std::map<uint16_t, uint16_t> wakeup;
    std::map<uint16_t, uint16_t> debug;
    std::array<unsigned, 2> debugPorts{0x10, 0x11};  // qk: address port, data port
    std::optional<PhyLinkSetup> link;
    std::map<uint32_t, std::vector<uint16_t>> values;  // by PhyKey: read in turn, the last repeating
    std::map<uint16_t, uint16_t> emi;                  // VQT kinds but vz134: behind page-0 registers 16 and 17
    uint64_t resetNs = 0;                              // VQT kinds: reads all ones this long after a reset
    std::optional<uint16_t> selectReads;               // VZ139: what both page selects read, whatever was written
};

class PhyDevice {
public:
    // `startNs`: the virtual time the link's timers first count from.
    PhyDevice(PhySetup setup, uint64_t startNs);

    const PhySetup& Setup() const { return setup_; }
    // Whether it answers MDIO address `address`.
    bool AnswersAt(unsigned address) const;
    // The page register `reg` at `address` lies on now: 0 for a register
    // common to every page (identifiers, page selects, unpaged registers),
    // 800 for the wake-up window.
    uint16_t PageOf(unsigned address, unsigned reg) const;
    // Whether register `reg` at `address` selects a page (rather than holding a value of one).
    bool SelectsPage(unsigned address, unsigned reg) const;
    uint16_t Read(unsigned address, unsigned reg, uint64_t nowNs);
    PhyEvent Write(unsigned address, unsigned reg, uint16_t value, uint64_t nowNs);
    // The page state back to 0; register values stay.
    void ResetPages() { page_ = 0, select_ = 0, highPage_ = 0; }
    // A hardware reset at `nowNs` (VQT kinds): every register, window and page back to its first state, the
    // link restarting; all ones are read until the reset's time has passed.
    void Reset(uint64_t nowNs);
    // Whether a reset is still under way.
    bool Resetting(uint64_t nowNs) const { return nowNs < answersFromNs_; }

    // For tests: a stored register (the VQT kinds' page 768 as 768), a wake-up register of page 800, an EMI
    // register; without side effects.
    uint16_t Register(uint16_t page, uint16_t reg) const;
    uint16_t Wakeup(uint16_t reg) const;
    uint16_t Emi(uint16_t address) const;

private:
    enum class Reaches {
        kIdentifier,
        kPageSelect,
        kHighPageSelect,
        kStored,
        kWakeupAddress,
        kWakeupData,
        kDebugAddress,
        kDebugData,
        kEmiAddress,
        kEmiData,
        kLinkStatus
    };
    struct Target {
        Reaches reaches = Reaches::kStored;
        uint16_t page = 0;
    };
    Target Resolve(unsigned address, unsigned reg) const;
    bool WakeupOpen() const;
    uint16_t& Stored(uint16_t page, unsigned reg) { return setup_.registers[PhyKey(page, static_cast<uint16_t>(reg))]; }
    uint16_t SelectValue(unsigned address) const;
    void Select(unsigned address, uint16_t value);
    // The next of the register's values in turn, or nullopt without them.
    std::optional<uint16_t> InTurn(uint16_t page, unsigned reg);
    uint16_t LinkRead(unsigned reg, uint64_t nowNs);
    PhyEvent LinkWrite(uint16_t value, uint64_t nowNs);
    bool PoweredDown() const;
    bool AutonegDone(uint64_t nowNs) const;
    bool LinkUp(uint64_t nowNs) const;
    uint16_t VqtStatus(unsigned reg, uint16_t stored, uint64_t nowNs) const;

    PhySetup setup_;
    PhySetup first_;  // as described, for a reset
    uint16_t page_ = 0;
    uint16_t select_ = 0;    // the page select register as written (YDK, M88)
    uint16_t highPage_ = 0;  // VZ139: the page of registers 30 and 31 (register 29)
    uint16_t wakeupAddress_ = 0;
    uint16_t debugAddress_ = 0;
    std::map<uint32_t, size_t> nextValue_;  // by PhyKey: the index the next read takes
    uint64_t restartNs_ = 0;
    uint64_t resetUntilNs_ = 0;
    bool linkDropped_ = false;  // the link went down since register 1 was last read
    uint16_t emiAddress_ = 0;
    uint64_t answersFromNs_ = 0;
};

}  // namespace sim::gbe
