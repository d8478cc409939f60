// The "phy" part of the gigabit controller: the PHYs behind MDIC (0x0020)
// and I2CCMD (0x1028), the SFP module's ID EEPROM on the I2C bus, the
// Jaltor registers (0x0034, unless the description leaves that register
// to the store, as the connection switch of later families) and the mPHY
// window (control 0x0024, data 0x0E10). An "sfp" part may put its cage's module in place of its own.
// A command written to MDIC or I2CCMD is carried out at once; its answer
// (ready bit, data, error) shows after a number of reads, or never.
// Each PHY access is recorded as "gbe_phy_access", a register 0 write with
// the link event it started.
// With a PHY of the VQT generation the part also answers CTRL bits 16
// (LANPHYPC) and 31 (PHY reset) and CTRL_EXT bits 2 (LANPHYPC cycle done)
// and 11 (SMBus forced): such a PHY resets with bit 31 or the device reset,
// a LANPHYPC pulse power-cycles it, and it may stay silent (reads all ones)
// until a pulse or SMBus forcing wakes it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_phy_pages.h"
#include "simulator/adapters/gbe/sim_gbe_sfp.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kMdic = 0x0020;
inline constexpr uint64_t kMphyControl = 0x0024;
inline constexpr uint64_t kJaltor = 0x0034;
inline constexpr uint64_t kMphyData = 0x0E10;
inline constexpr uint64_t kI2ccmd = 0x1028;
inline constexpr unsigned kJaltorRegisters = 32;
inline constexpr uint32_t kCtrlLanphypcOverride = 1u << 16;
inline constexpr uint32_t kCtrlPhyHardReset = 1u << 31;
inline constexpr uint32_t kCtrlExtLanphypcDone = 1u << 2;
inline constexpr uint32_t kCtrlExtForceSmbus = 1u << 11;

// When a VQT-generation PHY answers.
enum class PhySilence {
    kNone,                // from the start
    kUntilPulse,          // once a LANPHYPC cycle has completed
    kUntilSmbusForced,    // once CTRL_EXT bit 11 was set
    kUntilPulseUnforced,  // after a completed LANPHYPC cycle, while CTRL_EXT bit 11 is clear
    kAlways,
};

// An access that answers ready with the error bit and is not carried out.
struct PhyFailure {
    uint16_t page = 0;
    unsigned reg = 0;
    bool write = false;
};

struct PhyBusFaults {
    unsigned readyAfterPolls = 1;  // the read that first shows ready (0 as 1)
    bool neverReady = false;
    bool error = false;
    std::optional<unsigned> echoRegister;
    std::vector<PhyFailure> failures;
};

struct PhyPartSetup {
    std::vector<PhySetup> phys;
    PhyBusFaults mdic;
    PhyBusFaults i2c;
    SfpBytes sfp{};
    bool hasJaltor = true;
    std::array<uint16_t, kJaltorRegisters> jaltor{};
    std::map<uint16_t, uint32_t> mphy;
    unsigned mphyBusyReads = 0;
    bool mphyDisabled = false;
    std::vector<PhySilence> silence;   // by PHY, as `phys`
    uint64_t lanphypcNs = 10'000'000;  // from the pulse's end to the cycle done
    uint64_t phyResetNs = 1'000'000;   // from a reset's end until the PHY answers
};

class PhyPart : public Part {
public:
    explicit PhyPart(PhyPartSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

    // A management access that bypasses MDIC (another path to the same PHYs, `path` naming it in the record):
    // an absent or silent PHY reads all ones and ignores writes.
    uint16_t ManagementRead(const char* path, unsigned address, unsigned reg, uint64_t nowNs);
    void ManagementWrite(const char* path, unsigned address, unsigned reg, uint16_t value, uint64_t nowNs);

    // Every PHY's page state back to page 0 (a reset pin's release); register values stay.
    void ResetPages();

    // The PHY answering MDIO address `address`, or null; for tests.
    const PhyDevice* Phy(unsigned address) const;

    // The module device address 0 reaches.
    const SfpModule& Sfp() const { return *sfp_; }
    void UseSfp(std::shared_ptr<SfpModule> module) { sfp_ = std::move(module); }

private:
    // A command register's state: the command as written, the answer it
    // shows once ready, and the reads seen since it was written.
    struct Command {
        uint32_t written = 0;
        uint32_t answer = 0;
        unsigned reads = 0;
    };
    uint32_t Poll(Command& command, const PhyBusFaults& faults);
    bool Fails(const PhyBusFaults& faults, uint16_t page, unsigned reg, bool write) const;
    void Mdic(uint32_t command, uint64_t nowNs);
    void I2c(uint32_t command, uint64_t nowNs);
    void Jaltor(uint32_t value, uint64_t nowNs);
    PhyDevice* MdioPhy(unsigned address);
    PhyDevice* I2cPhy(unsigned address);
    bool Silent(size_t index, uint64_t nowNs) const;
    void ResetVqtPhys(uint64_t nowNs);
    void Ctrl(uint32_t value, uint32_t lanes, uint64_t nowNs);
    void Note(const char* path, bool write, unsigned address, uint16_t page, uint32_t reg, uint32_t value,
              unsigned valueBytes, uint64_t nowNs, PhyEvent event = PhyEvent::kNone);
    bool SelectsPage(const char* path, unsigned address, uint32_t reg);

    PhyPartSetup setup_;
    std::vector<PhyDevice> phys_;
    std::shared_ptr<SfpModule> sfp_;
    Command mdic_;
    Command i2c_;
    uint32_t jaltor_ = 0;  // bits 16-21 as last written
    uint32_t mphyControl_;
    unsigned mphyBusyLeft_ = 0;
    bool vqt_ = false;          // a VQT-generation PHY is here: the CTRL and CTRL_EXT bits are the part's
    uint32_t ctrl_ = 0;         // CTRL bits 16 and 31 as written
    bool smbusForced_ = false;  // CTRL_EXT bit 11 as written
    bool everForced_ = false;
    std::optional<uint64_t> cycleDoneNs_;  // the last LANPHYPC cycle's end
};

// The "phy" part of `controller`, or null.
PhyPart* FindPhy(Controller& controller);

// The description objects of the "phy" option, for the documentation check.
std::span<const description::ObjectKeys* const> PhyObjects();
// The part from the "phy" option.
std::shared_ptr<Part> LoadPhy(const description::json& options, const std::string& where);

}  // namespace sim::gbe
