/*
 * Simulates an array of one-time-programmable dwords and, when an unlock value is given, the
 * registers that program it. LoadInvm checks the option object and builds the part with or without
 * an InvmFrontEnd, which decides the registers Fields lists and whether writes have an effect. A
 * control write is stored and restarts the busy time. A data or lock write goes through Program,
 * which tests the stored control value, then for data the lock and the write count, before it sets
 * bits. Reads are answered from the same state, so the control register must hold the unlock value
 * before a data or lock write.
 */
#include "simulator/adapters/gbe/sim_gbe_invm.h"

#include <string_view>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint32_t kReady = 1u << 0;
constexpr uint32_t kBusy = 1u << 2;
constexpr uint32_t kLockBit = 1u << 0;

// The index of `reg` in the array of `count` registers from `base`; nullopt outside it.
std::optional<unsigned> IndexIn(uint64_t reg, uint64_t base, unsigned count) {
    // The lower bound is tested first because the unsigned subtraction would wrap below base. From
    // base 0x12120, register 0x12128 gives index 2, while 0x12220 gives 64, which is outside the
    // array and is lock register 0.
    if (reg < base || (reg - base) % Store::kRegisterSize != 0) return std::nullopt;
    const uint64_t index = (reg - base) / Store::kRegisterSize;
    if (index >= count) return std::nullopt;
    return static_cast<unsigned>(index);
}

}  // namespace

std::vector<Part::Field> InvmPart::Fields() const {
    std::vector<Field> fields;
    for (unsigned i = 0; i < kInvmDwords; ++i) fields.push_back({kInvmData + Store::kRegisterSize * i, 0xFFFFFFFFu});
    if (!frontEnd_) return fields;
    fields.push_back({kInvmProtection, 0x1u});
    for (unsigned i = 0; i < kInvmLocks; ++i) fields.push_back({kInvmLock + Store::kRegisterSize * i, 0xFFFFFFFFu});
    fields.push_back({kInvmControl, 0xFFFFFFFFu});
    return fields;
}

bool InvmPart::Ready(uint64_t nowNs) const {
    // Callers check frontEnd_ first. With readyNs 50000 the part is busy 49999 ns after the last
    // write and ready at 50000; with no write since the start or a reset it is ready at once.
    if (!frontEnd_->readyNs) return false;
    return !busySinceNs_ || nowNs - *busySinceNs_ >= *frontEnd_->readyNs;
}

uint32_t InvmPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (const auto index = IndexIn(reg, kInvmData, kInvmDwords)) return dwords_[*index];
    if (!frontEnd_) return 0;
    if (reg == kInvmProtection) return frontEnd_->protectionEnabled ? 1 : 0;
    if (const auto index = IndexIn(reg, kInvmLock, kInvmLocks)) return frontEnd_->locked[*index] ? kLockBit : 0;
    // Bits 0 and 2 as written are masked out and replaced by the state, so exactly one of them
    // reads set.
    if (reg == kInvmControl) return (control_ & ~(kReady | kBusy)) | (Ready(nowNs) ? kReady : kBusy);
    return 0;
}

void InvmPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    // Without the front end the array is only read.
    if (!frontEnd_) return;
    if (reg == kInvmControl) {
        control_ = (control_ & ~lanes) | (value & lanes);
        busySinceNs_ = nowNs;
        return;
    }
    // Bits outside the written lanes arrive as 0, which programs nothing because bits are only
    // ever added. A protection write matches neither array and is dropped.
    if (IndexIn(reg, kInvmData, kInvmDwords) || IndexIn(reg, kInvmLock, kInvmLocks)) Program(reg, value & lanes, nowNs);
}

void InvmPart::Program(uint64_t reg, uint32_t value, uint64_t nowNs) {
    // The busy time restarts even for a write that is refused below.
    busySinceNs_ = nowNs;
    const auto dword = IndexIn(reg, kInvmData, kInvmDwords);
    // Dereferencing the lock index relies on WriteField passing on data and lock registers only.
    const unsigned index = dword ? *dword : *IndexIn(reg, kInvmLock, kInvmLocks);
    std::vector<std::string> arguments{dword ? "data" : "lock"};
    // The whole stored control value must match, including bits 0 and 2 as written, although a
    // read shows the state there instead.
    if (control_ != frontEnd_->unlock) {
        arguments.emplace_back("not_unlocked");
    } else if (dword && frontEnd_->locked[index / 2]) {
        arguments.emplace_back("locked");
    } else if (dword) {
        const auto needed = frontEnd_->writesNeeded.find(index);
        // Only writes that pass the unlock and lock checks are counted. With 3 needed, the first
        // two are dropped along with their bits, and the third and later ones program.
        if (++writes_[index] < (needed == frontEnd_->writesNeeded.end() ? 1 : needed->second)) {
            arguments.emplace_back("not_taken");
        } else {
            dwords_[index] |= value;
        }
    } else if ((value & kLockBit) != 0) {
        frontEnd_->locked[index] = true;
    }
    std::vector<uint8_t> after;
    le::Append32(after, dword ? dwords_[index] : (frontEnd_->locked[index] ? kLockBit : 0));
    Current().GetRecord().Add({.kind = "gbe_invm_write",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(after),
                               .value = index,
                               .timeNs = nowNs});
}

void InvmPart::DeviceReset(uint64_t) {
    // The array and the locks are the OTP's own; the control register starts over.
    control_ = 0;
    // With no busy start the part is ready again, unless it never becomes ready. The counts in
    // writes_ stay, so a dword that has had two of three writes needs one more.
    busySinceNs_.reset();
}

namespace {

using description::json;
using description::Malformed;

constexpr std::string_view kInvmKeyList[] = {"dwords",   "unlock",      "protected",    "locked",
                                             "ready_us", "ready_never", "writes_needed"};
const description::ObjectKeys kInvmKeys{"gbe.invm", kInvmKeyList};
const description::ObjectKeys* const kInvmObjectList[] = {&kInvmKeys};

InvmFrontEnd LoadFrontEnd(const json& options, const std::string& where) {
    InvmFrontEnd frontEnd;
    // LoadInvm calls this only when "unlock" is present.
    frontEnd.unlock =
        static_cast<uint32_t>(description::NumberAtMost(options["unlock"], 0xFFFFFFFFu, where + ".unlock"));
    frontEnd.protectionEnabled = description::Flag(options, "protected", false, where);
    if (options.contains("locked")) {
        description::ForEachEntry(options["locked"], where + ".locked",
                                  [&](const json& entry, const std::string& at, size_t) {
                                      frontEnd.locked[description::NumberAtMost(entry, kInvmLocks - 1, at)] = true;
                                  });
    }
    const bool never = description::Flag(options, "ready_never", false, where);
    if (never && options.contains("ready_us")) Malformed(where, "\"ready_us\" and \"ready_never\" exclude each other");
    if (never) frontEnd.readyNs.reset();
    if (options.contains("ready_us")) frontEnd.readyNs = DurationNs(options, "ready_us", where);
    if (options.contains("writes_needed")) {
        const std::string at = where + ".writes_needed";
        const json& needed = options["writes_needed"];
        if (!needed.is_object()) Malformed(at, "expected an object by dword index");
        for (const auto& [key, count] : needed.items()) {
            // The dword index is an object key and so a string, such as "6", which NumberAtMost
            // turns into a number.
            const auto index = static_cast<unsigned>(description::NumberAtMost(key, kInvmDwords - 1, at + "." + key));
            const auto writes = static_cast<unsigned>(description::NumberAtMost(count, 1000, at + "." + key));
            if (writes == 0) Malformed(at + "." + key, "at least 1");
            frontEnd.writesNeeded[index] = writes;
        }
    }
    return frontEnd;
}

}  // namespace

std::span<const description::ObjectKeys* const> InvmObjects() {
    return kInvmObjectList;
}

std::shared_ptr<Part> LoadInvm(const json& options, const std::string& where) {
    description::OnlyKeys(options, kInvmKeys, where);
    InvmDwords dwords{};
    if (options.contains("dwords")) {
        const std::string at = where + ".dwords";
        // The length is checked before the loop because the lambda stores into a fixed array by
        // entry number without a check of its own.
        if (options["dwords"].is_array() && options["dwords"].size() > kInvmDwords) {
            Malformed(at, "at most 64 dwords");
        }
        description::ForEachEntry(options["dwords"], at, [&](const json& entry, const std::string& here, size_t i) {
            dwords[i] = static_cast<uint32_t>(description::NumberAtMost(entry, 0xFFFFFFFFu, here));
        });
    }
    if (!options.contains("unlock")) {
        // These keys mean nothing without a front end, so they are refused rather than ignored.
        for (const char* key : {"protected", "locked", "ready_us", "ready_never", "writes_needed"}) {
            if (options.contains(key)) Malformed(where, "\"" + std::string(key) + "\" needs \"unlock\"");
        }
        return std::make_shared<InvmPart>(dwords);
    }
    return std::make_shared<InvmPart>(dwords, LoadFrontEnd(options, where));
}

}  // namespace sim::gbe
