/*
 * Builds a controller part from JSON options that answers the EECD and FLOP registers and copies
 * the EEPROM words into the flash chip's bytes on command. The loader checks the options and fills
 * the setup that the part starts from. Reads are assembled from that setup and the stored FLOP
 * value, while a write that sets the commit bit runs Commit on the neighbouring parts handed over
 * through Joined. Without a flash neighbour a commit is still counted and recorded, but no bytes
 * change.
 */
#include "simulator/adapters/gbe/sim_gbe_onboard_flash.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kEecdFields =
    kOnboardEecdNvmValid | kOnboardEecdSizeMask | kOnboardEecdCommit | kOnboardEecdAutoUpdate | kOnboardEecdProtected;
constexpr size_t kShadowRamWords = 2048;
constexpr size_t kErasedBytes = 2 * 4096;

}  // namespace

std::vector<Part::Field> OnboardFlashPart::Fields() const {
    return {{.reg = kEecd, .mask = kEecdFields}, {.reg = kOnboardFlop, .mask = 0xFFFFFFFF}};
}

uint32_t OnboardFlashPart::ReadField(uint64_t reg, uint64_t) {
    if (reg == kOnboardFlop) return flop_;
    // The commit bit is left out of the sum, so it reads 0 even right after a commit. A size code
    // of 10 contributes 10 << 11 = 0x5000.
    return (setup_.nvmValid ? kOnboardEecdNvmValid : 0) | setup_.sizeCode << kOnboardEecdSizeShift |
           (setup_.autoUpdate ? kOnboardEecdAutoUpdate : 0) | (setup_.protectedFlash ? kOnboardEecdProtected : 0);
}

void OnboardFlashPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == kOnboardFlop) {
        flop_ = (flop_ & ~lanes) | (value & lanes);
        return;
    }
    // Auto update is the one EECD bit that a write changes; the valid, size and protected bits
    // keep their described values.
    if ((lanes & kOnboardEecdAutoUpdate) != 0) setup_.autoUpdate = (value & kOnboardEecdAutoUpdate) != 0;
    if ((lanes & kOnboardEecdCommit) != 0 && (value & kOnboardEecdCommit) != 0) Commit(nowNs);
}

void OnboardFlashPart::Joined(Part& other) {
    if (auto* eeprom = dynamic_cast<EepromPart*>(&other)) eeprom_ = eeprom;
    if (auto* flash = dynamic_cast<FlashPart*>(&other)) flash_ = flash;
}

void OnboardFlashPart::Commit(uint64_t nowNs) {
    ++commits_;
    // FLOP bits outside kOnboardFlopEraseBits, such as bit 17, do not affect the match. With
    // eraseFlop unset nothing matches.
    const bool erase = setup_.eraseFlop && (flop_ & kOnboardFlopEraseBits) == *setup_.eraseFlop;
    // An empty span stands in for an absent flash, which turns both the fill and the programming
    // loop into no-ops.
    std::span<uint8_t> bytes = flash_ != nullptr ? flash_->Bytes() : std::span<uint8_t>{};
    if (erase) {
        ++erases_;
        std::fill_n(bytes.begin(), std::min(bytes.size(), kErasedBytes), uint8_t{0xFF});
    }
    if (eeprom_ != nullptr) {
        const std::vector<uint16_t>& words = eeprom_->Words();
        for (size_t word = 0; word < std::min(words.size(), kShadowRamWords) && 2 * word + 1 < bytes.size(); ++word) {
            // The low byte goes first: 0x1234 over erased bytes gives 0x34, 0x12. The AND leaves
            // bits that are already 0 at 0, so a new value is stored exactly only over bytes that
            // have those bits set.
            bytes[2 * word] &= static_cast<uint8_t>(words[word]);
            bytes[2 * word + 1] &= static_cast<uint8_t>(words[word] >> 8);
        }
    }
    std::vector<std::string> arguments;
    if (erase) arguments.emplace_back("erased");
    Current().GetRecord().Add({.kind = "gbe_onboard_flash_commit",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .value = flop_,
                               .timeNs = nowNs});
}

namespace {

using description::json;

constexpr std::string_view kOnboardFlashKeyList[] = {"nvm_valid",   "size_code", "protected",
                                                     "auto_update", "flop",      "erase_flop"};
const description::ObjectKeys kOnboardFlashKeys{"gbe.onboard_flash", kOnboardFlashKeyList};
const description::ObjectKeys* const kOnboardFlashObjectList[] = {&kOnboardFlashKeys};

}  // namespace

std::span<const description::ObjectKeys* const> OnboardFlashObjects() {
    return kOnboardFlashObjectList;
}

std::shared_ptr<Part> LoadOnboardFlash(const json& options, const std::string& where) {
    description::OnlyKeys(options, kOnboardFlashKeys, where);
    OnboardFlashSetup setup;
    setup.nvmValid = description::Flag(options, "nvm_valid", setup.nvmValid, where);
    setup.protectedFlash = description::Flag(options, "protected", setup.protectedFlash, where);
    setup.autoUpdate = description::Flag(options, "auto_update", setup.autoUpdate, where);
    if (options.contains("size_code")) {
        setup.sizeCode =
            static_cast<uint32_t>(description::NumberAtMost(options["size_code"], 15, where + ".size_code"));
    }
    if (options.contains("flop")) {
        setup.flop = static_cast<uint32_t>(description::NumberAtMost(options["flop"], 0xFFFFFFFF, where + ".flop"));
    }
    if (options.contains("erase_flop")) {
        const uint64_t flop = description::NumberAtMost(options["erase_flop"], 0xFFFFFFFF, where + ".erase_flop");
        // Commit masks FLOP before comparing, so a value with other bits could never match. The
        // check runs on the 64-bit number, before it is narrowed.
        if ((flop & ~uint64_t{kOnboardFlopEraseBits}) != 0) {
            description::Malformed(where + ".erase_flop", "only bits 0-16 and 18");
        }
        // An explicit 0 differs from a missing key: it makes a commit erase while the masked FLOP
        // bits are 0, which is also the default FLOP.
        setup.eraseFlop = static_cast<uint32_t>(flop);
    }
    return std::make_shared<OnboardFlashPart>(setup);
}

}  // namespace sim::gbe
