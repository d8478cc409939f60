/*
 * Turns the "flash" option into a flash part and a memory window on the controller. AddFlash first
 * refuses a non-object or an unknown key, then lets the shared loader parse the option into one
 * setup and adds what is particular to this controller. The finished setup is moved into the part,
 * and the window is added after it.
 */
#include "simulator/adapters/xgbe/sim_xgbe_flash.h"

#include <string_view>
#include <utility>

#include "simulator/adapters/xgbe/sim_xgbe_eeprom.h"

namespace sim::xgbe {

namespace {

using description::json;
using description::Malformed;

// A key missing here makes OnlyKeys refuse the description, so a new option must be listed as well
// as read.
constexpr std::string_view kFlashKeyList[] = {
    "size",        "jedec_id", "data",        "grant_us",      "never_granted",        "erase_us",
    "erase_never", "flsw",     "secure_mode", "size_exponent", "second_size_exponent", "authentication",
    "bar"};

// The pins and the erase, busy and size bits share one register, hence kFla twice.
constexpr adapter::FlashLayout kLayout{.pins = kFla,
                                       .fla = kFla,
                                       .flsw = {.control = kFlswControl, .data = kFlswData, .counter = kFlswCounter},
                                       .answersFlsw = false,
                                       .authentication = kFlashAuthentication,
                                       .eraseOpcode = kFlop,
                                       .secureModeSeals = true,
                                       .authenticationRecord = "xgbe_flash_authentication"};

}  // namespace

const description::ObjectKeys kFlashKeys{"xgbe.flash", kFlashKeyList};
const description::ObjectKeys kFlashFlswKeys{"xgbe.flash.flsw", adapter::kFlashFlswKeyList};
const description::ObjectKeys kFlashAuthenticationKeys{"xgbe.flash.authentication",
                                                       adapter::kFlashAuthenticationKeyList};

void AddFlash(adapter::Controller& controller, const json& options, uint64_t windowBase, const std::string& where) {
    if (!options.is_object()) Malformed(where, "expected an object");
    description::OnlyKeys(options, kFlashKeys, where);
    adapter::FlashSetup setup =
        adapter::LoadFlashSetup(options, {&kFlashFlswKeys, &kFlashAuthenticationKeys}, kFlashMaxBytes, "16 MB", where);
    // The interface is always there: it is the chip's road in secure mode.
    if (!setup.flsw) {
        // Without "flsw" the interface runs on its default timings, and the chip's own erase time
        // is set to match its device erase.
        setup.flsw = adapter::FlswSetup{};
        setup.chip.timings.chipEraseNs = setup.flsw->deviceEraseNs;
    }
    if (options.contains("second_size_exponent")) {
        // Limited to 7 because the code fills three bits, FLA's 14:12.
        setup.secondSizeExponent = static_cast<uint32_t>(
            description::NumberAtMost(options["second_size_exponent"], 7, where + ".second_size_exponent"));
    }
    // The setup is moved from here, so every change to it has to come before this line.
    auto part = std::make_shared<adapter::FlashPart>(kLayout, std::move(setup));
    adapter::LoadFlashData(*part, options, where);
    controller.AddPart(part);
    controller.AddWindowPart(
        adapter::Path::kFlashWindow,
        std::make_shared<adapter::FlashWindowPart>(adapter::FlashWindowSetup{
            .places = {{.path = adapter::Path::kFlashWindow, .base = windowBase}}, .writeEnable = kEec}));
}

}  // namespace sim::xgbe
