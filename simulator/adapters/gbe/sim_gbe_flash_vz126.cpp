/*
 * Turns two optional settings, a firmware-valid flag and an active bank, into register bits that
 * exist only when the description gives them. LoadVz126Flash reads the options and Fields lists
 * the bits they claim. A caller asks Answers before Read, because Read gives 0 for a setting that
 * is absent as well as for one that is false.
 */
#include "simulator/adapters/gbe/sim_gbe_flash_vz126.h"

#include "simulator/adapters/gbe/sim_gbe_eeprom.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;

}  // namespace

std::vector<Part::Field> Vz126FlashRegisters::Fields() const {
    std::vector<Part::Field> fields;
    if (setup_.firmwareValid) fields.push_back({.reg = kFlashFirmwareStatus, .mask = kAllBits});
    if (setup_.activeBank) fields.push_back({.reg = kEecd, .mask = kEecdActiveBank});
    return fields;
}

// Looks at whether a setting is present, not at its value: with active_bank 0 EECD is still
// answered, with the bank bit clear.
bool Vz126FlashRegisters::Answers(uint64_t reg) const {
    return (reg == kFlashFirmwareStatus && setup_.firmwareValid) || (reg == kEecd && setup_.activeBank);
}

uint32_t Vz126FlashRegisters::Read(uint64_t reg) const {
    if (reg == kFlashFirmwareStatus) return setup_.firmwareValid.value_or(false) ? kFlashFirmwareValid : 0;
    if (reg == kEecd) return setup_.activeBank.value_or(false) ? kEecdActiveBank : 0;
    return 0;
}

const description::ObjectKeys kFlashFlswKeys{"gbe.flash.flsw", adapter::kFlashFlswKeyList};
const description::ObjectKeys kFlashAuthenticationKeys{"gbe.flash.authentication",
                                                       adapter::kFlashAuthenticationKeyList};

Vz126FlashSetup LoadVz126Flash(const description::json& options, const std::string& where) {
    Vz126FlashSetup setup;
    if (options.contains("firmware_valid")) {
        setup.firmwareValid = description::Flag(options, "firmware_valid", false, where);
    }
    if (options.contains("active_bank")) {
        setup.activeBank = description::NumberAtMost(options["active_bank"], 1, where + ".active_bank") == 1;
    }
    return setup;
}

}  // namespace sim::gbe
