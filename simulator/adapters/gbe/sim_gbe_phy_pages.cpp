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

PhyDevice::PhyDevice(PhySetup setup) : setup_(std::move(setup)) {
    setup_.registers.try_emplace(PhyKey(0, kIdHigh), static_cast<uint16_t>(setup_.id >> 16));
    setup_.registers.try_emplace(PhyKey(0, kIdLow), static_cast<uint16_t>(setup_.id & 0xFFFF));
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

uint16_t PhyDevice::Read(unsigned address, unsigned reg) {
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
    return Stored(target.page, reg);
}

void PhyDevice::Write(unsigned address, unsigned reg, uint16_t value) {
    const Target target = Resolve(address, reg);
    switch (target.reaches) {
        case Reaches::kIdentifier:
            return;
        case Reaches::kPageSelect:
            Select(address, value);
            return;
        case Reaches::kWakeupAddress:
            wakeupAddress_ = value;
            return;
        case Reaches::kWakeupData:
            setup_.wakeup[wakeupAddress_] = value;
            return;
        case Reaches::kDebugAddress:
            debugAddress_ = setup_.kind == PhyKind::kQk ? value & kQkDebugAddressMask : value;
            return;
        case Reaches::kDebugData:
            setup_.debug[debugAddress_] = value;
            return;
        case Reaches::kStored:
            Stored(target.page, reg) = value;
    }
}

}  // namespace sim::gbe
