// One PHY behind the gigabit controller's management paths: its registers
// by page, the way its kind selects a page, and its side windows (the
// debug registers of an M88 or qk PHY, the wake-up registers of page 800 on
// a WY or qk PHY). A WY or qk PHY answers at two MDIO addresses, 1 and 2,
// with one page state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace sim::gbe {

enum class PhyKind { kPlain, kYdk, kM88, kVz143, kWy, kQk };

// The kind by its description name, or nullopt.
std::optional<PhyKind> PhyKindNamed(std::string_view name);

// A register of a page: page << 16 | register.
constexpr uint32_t PhyKey(uint16_t page, uint16_t reg) {
    return uint32_t{page} << 16 | reg;
}

inline constexpr uint16_t kPhyWakeupPage = 800;
inline constexpr uint16_t kPhyPortControlPage = 769;
inline constexpr uint16_t kPhyWakeupEnable = 1u << 2;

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
};

class PhyDevice {
public:
    explicit PhyDevice(PhySetup setup);

    const PhySetup& Setup() const { return setup_; }
    // Whether it answers MDIO address `address`.
    bool AnswersAt(unsigned address) const;
    // The page register `reg` at `address` lies on now: 0 for a register
    // common to every page (identifiers, page selects, unpaged registers),
    // 800 for the wake-up window.
    uint16_t PageOf(unsigned address, unsigned reg) const;
    uint16_t Read(unsigned address, unsigned reg);
    void Write(unsigned address, unsigned reg, uint16_t value);
    // The page state back to 0; register values stay.
    void ResetPages() { page_ = 0, select_ = 0; }

private:
    enum class Reaches { kIdentifier, kPageSelect, kStored, kWakeupAddress, kWakeupData, kDebugAddress, kDebugData };
    struct Target {
        Reaches reaches = Reaches::kStored;
        uint16_t page = 0;
    };
    Target Resolve(unsigned address, unsigned reg) const;
    bool WakeupOpen() const;
    uint16_t& Stored(uint16_t page, unsigned reg) { return setup_.registers[PhyKey(page, static_cast<uint16_t>(reg))]; }
    uint16_t SelectValue(unsigned address) const;
    void Select(unsigned address, uint16_t value);

    PhySetup setup_;
    uint16_t page_ = 0;
    uint16_t select_ = 0;  // the page select register as written (YDK, M88)
    uint16_t wakeupAddress_ = 0;
    uint16_t debugAddress_ = 0;
};

}  // namespace sim::gbe
