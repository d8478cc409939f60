// The "sfp" part of the gigabit controller: the SFP cage. Its module's
// 512-byte ID EEPROM answers I2CCMD (the "phy" part's path, device address
// 0) only while the cage is powered, CTRL_EXT (0x0018) bit 7 clear, and only
// when a module sits in it. An access it cannot answer reads ready with the
// error bit, as an I2C transfer nobody acknowledges, and is not carried out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kCtrlExt = 0x0018;
inline constexpr uint32_t kCtrlExtCageOff = 1u << 7;
inline constexpr unsigned kSfpBytes = 512;

using SfpBytes = std::array<uint8_t, kSfpBytes>;

// The module as the I2C path sees it. Without an "sfp" part the "phy" part
// keeps one of its own, always there and powered.
struct SfpModule {
    SfpBytes bytes{};
    bool present = true;
    bool powered = true;

    bool Answers() const { return present && powered; }
    // The byte at `offset` in bits 0-7, the next in 8-15 (0xFF past the end).
    uint16_t Word(unsigned offset) const;
};

struct SfpSetup {
    std::optional<SfpBytes> bytes;  // none: the "phy" part's bytes
    bool present = true;
    bool poweredDown = false;  // CTRL_EXT bit 7 at the start and after a device reset
};

class SfpPart : public Part {
public:
    explicit SfpPart(SfpSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Puts the module behind the "phy" part's I2CCMD.
    void Joined(Part& other) override;

private:
    SfpSetup setup_;
    std::shared_ptr<SfpModule> module_;
};

// The description objects of the "sfp" option, for the documentation check.
std::span<const description::ObjectKeys* const> SfpObjects();
// Up to 512 bytes of an ID EEPROM from byte 0, the rest 0xFF.
SfpBytes LoadSfpBytes(const description::json& list, const std::string& where);
// The part from the "sfp" option.
std::shared_ptr<Part> LoadSfp(const description::json& options, const std::string& where);

}  // namespace sim::gbe
