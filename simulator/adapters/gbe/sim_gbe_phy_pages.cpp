#include "simulator/adapters/gbe/sim_gbe_phy_pages.h"

#include <utility>

namespace sim::gbe {

namespace {

constexpr struct {
    std::string_view name;
    PhyKind kind;
} kKindNames[] = {{"plain", PhyKind::kPlain}, {"ydk", PhyKind::kYdk}, {"m88", PhyKind::kM88},
                  {"vz143", PhyKind::kVz143}, {"wy", PhyKind::kWy},   {"qk", PhyKind::kQk}};

constexpr unsigned kIdHigh = 2;
constexpr unsigned kIdLow = 3;
constexpr unsigned kFirstPagedRegister = 16;
constexpr unsigned kYdkSelect = 31;
constexpr unsigned kPageRegister = 22;
constexpr unsigned kM88DebugAddress = 29;
constexpr unsigned kM88DebugData = 30;
constexpr unsigned kWakeupAddressRegister = 17;
constexpr unsigned kWakeupDataRegister = 18;
constexpr unsigned kSecondAddressOffset = 1;
constexpr uint16_t kQkDebugAddressMask = 0x3F;

constexpr unsigned kControl = 0;
constexpr unsigned kStatus = 1;
constexpr unsigned kPartnerAbility = 5;
constexpr unsigned kStatus1000t = 10;
constexpr uint16_t kControlReset = 1u << 15;
constexpr uint16_t kControlPowerDown = 1u << 11;
constexpr uint16_t kControlRestart = 1u << 9;
constexpr uint16_t kStatusAutonegDone = 1u << 5;
constexpr uint16_t kStatusLink = 1u << 2;

constexpr std::string_view kEventNames[] = {"", "reset", "restart", "power_down", "power_up"};

bool TwoAddresses(PhyKind kind) {
    return kind == PhyKind::kWy || kind == PhyKind::kQk;
}

}  // namespace

std::optional<PhyKind> PhyKindNamed(std::string_view name) {
    for (const auto& entry : kKindNames) {
        if (entry.name == name) return entry.kind;
    }
    return std::nullopt;
}

std::string_view PhyEventName(PhyEvent event) {
    return kEventNames[static_cast<size_t>(event)];
}

PhyDevice::PhyDevice(PhySetup setup, uint64_t startNs) : setup_(std::move(setup)), restartNs_(startNs) {
    setup_.registers.try_emplace(PhyKey(0, kIdHigh), static_cast<uint16_t>(setup_.id >> 16));
    setup_.registers.try_emplace(PhyKey(0, kIdLow), static_cast<uint16_t>(setup_.id & 0xFFFF));
    if (setup_.link) {
        Stored(0, kControl) &= static_cast<uint16_t>(~(kControlReset | kControlRestart));
        linkDropped_ = !LinkUp(startNs);
    }
}

bool PhyDevice::AnswersAt(unsigned address) const {
    if (!setup_.address) return false;
    return address == *setup_.address || (TwoAddresses(setup_.kind) && address == *setup_.address + 1);
}

bool PhyDevice::WakeupOpen() const {
    const auto found = setup_.registers.find(PhyKey(kPhyPortControlPage, kWakeupAddressRegister));
    return found != setup_.registers.end() && (found->second & kPhyWakeupEnable) != 0;
}

PhyDevice::Target PhyDevice::Resolve(unsigned address, unsigned reg) const {
    if (reg == kIdHigh || reg == kIdLow) return {Reaches::kIdentifier};
    const bool second = setup_.address && address == *setup_.address + kSecondAddressOffset;
    switch (setup_.kind) {
        case PhyKind::kPlain:
            return {};
        case PhyKind::kYdk:
            if (reg == kYdkSelect) return {Reaches::kPageSelect};
            break;
        case PhyKind::kM88:
            if (reg == kPageRegister) return {Reaches::kPageSelect};
            if (reg == kM88DebugAddress) return {Reaches::kDebugAddress};
            if (reg == kM88DebugData) return {Reaches::kDebugData};
            return {Reaches::kStored, page_};
        case PhyKind::kVz143:
            if (reg == kPageRegister) return {Reaches::kPageSelect};
            return {Reaches::kStored, page_};
        case PhyKind::kWy:
        case PhyKind::kQk:
            if (reg == (second ? kPageRegister : kYdkSelect)) return {Reaches::kPageSelect};
            if (setup_.kind == PhyKind::kQk && second && page_ == 0) {
                if (reg == setup_.debugPorts[0]) return {Reaches::kDebugAddress};
                if (reg == setup_.debugPorts[1]) return {Reaches::kDebugData};
            }
            if (page_ == kPhyWakeupPage && WakeupOpen()) {
                if (reg == kWakeupAddressRegister) return {Reaches::kWakeupAddress, kPhyWakeupPage};
                if (reg == kWakeupDataRegister) return {Reaches::kWakeupData, kPhyWakeupPage};
            }
            break;
    }
    if (reg < kFirstPagedRegister) return {};
    return {Reaches::kStored, page_};
}

uint16_t PhyDevice::PageOf(unsigned address, unsigned reg) const {
    return Resolve(address, reg).page;
}

uint16_t PhyDevice::SelectValue(unsigned address) const {
    switch (setup_.kind) {
        case PhyKind::kVz143:
            return page_;
        case PhyKind::kWy:
        case PhyKind::kQk:
            return AnswersAt(address) && address != *setup_.address ? page_ : static_cast<uint16_t>(page_ << 5);
        default:
            return select_;
    }
}

void PhyDevice::Select(unsigned address, uint16_t value) {
    select_ = value;
    switch (setup_.kind) {
        case PhyKind::kYdk:
            page_ = value >> 5;
            break;
        case PhyKind::kM88:
            page_ = value & 0xFF;
            break;
        case PhyKind::kWy:
        case PhyKind::kQk:
            page_ = address != *setup_.address ? value : static_cast<uint16_t>(value >> 5);
            break;
        default:
            page_ = value;
    }
}

bool PhyDevice::PoweredDown() const {
    const auto found = setup_.registers.find(PhyKey(0, kControl));
    return found != setup_.registers.end() && (found->second & kControlPowerDown) != 0;
}

bool PhyDevice::AutonegDone(uint64_t nowNs) const {
    return !setup_.link->never && !PoweredDown() && nowNs >= restartNs_ + setup_.link->autonegNs;
}

bool PhyDevice::LinkUp(uint64_t nowNs) const {
    const PhyLinkSetup& link = *setup_.link;
    return link.up && !link.never && !PoweredDown() && nowNs >= restartNs_ + link.linkNs.value_or(link.autonegNs);
}

std::optional<uint16_t> PhyDevice::InTurn(uint16_t page, unsigned reg) {
    const uint32_t key = PhyKey(page, static_cast<uint16_t>(reg));
    const auto found = setup_.values.find(key);
    if (found == setup_.values.end()) return std::nullopt;
    size_t& next = nextValue_[key];
    const uint16_t value = found->second[next];
    if (next + 1 < found->second.size()) ++next;
    return value;
}

uint16_t PhyDevice::LinkRead(unsigned reg, uint64_t nowNs) {
    const uint16_t stored = Stored(0, reg);
    switch (reg) {
        case kControl:
            return nowNs < resetUntilNs_ ? stored | kControlReset : stored;
        case kStatus: {
            uint16_t value = stored & static_cast<uint16_t>(~(kStatusAutonegDone | kStatusLink));
            if (AutonegDone(nowNs)) value |= kStatusAutonegDone;
            if (LinkUp(nowNs) && !linkDropped_) value |= kStatusLink;
            linkDropped_ = false;
            return value;
        }
        case kPartnerAbility:
            if (!setup_.link->partner) return stored;
            return AutonegDone(nowNs) ? *setup_.link->partner : 0;
        case kStatus1000t:
            if (!setup_.link->status1000t) return stored;
            return AutonegDone(nowNs) ? *setup_.link->status1000t : 0;
        default:
            return stored;
    }
}

PhyEvent PhyDevice::LinkWrite(uint16_t value, uint64_t nowNs) {
    uint16_t& control = Stored(0, kControl);
    const bool wasDown = (control & kControlPowerDown) != 0;
    const bool down = (value & kControlPowerDown) != 0;
    control = value & static_cast<uint16_t>(~(kControlReset | kControlRestart));
    PhyEvent event = PhyEvent::kNone;
    if ((value & kControlReset) != 0) {
        resetUntilNs_ = nowNs + setup_.link->resetNs;
        event = PhyEvent::kReset;
    } else if ((value & kControlRestart) != 0) {
        event = PhyEvent::kRestart;
    } else if (down != wasDown) {
        event = down ? PhyEvent::kPowerDown : PhyEvent::kPowerUp;
    }
    if (event == PhyEvent::kNone) return event;
    if (event != PhyEvent::kPowerDown) restartNs_ = nowNs;
    linkDropped_ = true;
    return event;
}

uint16_t PhyDevice::Read(unsigned address, unsigned reg, uint64_t nowNs) {
    const Target target = Resolve(address, reg);
    switch (target.reaches) {
        case Reaches::kPageSelect:
            return SelectValue(address);
        case Reaches::kWakeupAddress:
            return wakeupAddress_;
        case Reaches::kWakeupData:
            return setup_.wakeup[wakeupAddress_];
        case Reaches::kDebugAddress:
            return debugAddress_;
        case Reaches::kDebugData:
            return setup_.debug[debugAddress_];
        case Reaches::kIdentifier:
        case Reaches::kStored:
            break;
    }
    if (const auto value = InTurn(target.page, reg)) return *value;
    if (setup_.link && target.page == 0) return LinkRead(reg, nowNs);
    return Stored(target.page, reg);
}

PhyEvent PhyDevice::Write(unsigned address, unsigned reg, uint16_t value, uint64_t nowNs) {
    const Target target = Resolve(address, reg);
    switch (target.reaches) {
        case Reaches::kIdentifier:
            break;
        case Reaches::kPageSelect:
            Select(address, value);
            break;
        case Reaches::kWakeupAddress:
            wakeupAddress_ = value;
            break;
        case Reaches::kWakeupData:
            setup_.wakeup[wakeupAddress_] = value;
            break;
        case Reaches::kDebugAddress:
            debugAddress_ = setup_.kind == PhyKind::kQk ? value & kQkDebugAddressMask : value;
            break;
        case Reaches::kDebugData:
            setup_.debug[debugAddress_] = value;
            break;
        case Reaches::kStored:
            if (setup_.link && target.page == 0 && reg == kControl) return LinkWrite(value, nowNs);
            Stored(target.page, reg) = value;
    }
    return PhyEvent::kNone;
}

}  // namespace sim::gbe
