/*
 * Simulates one PHY's registers: each access goes through Resolve, which turns address, register
 * number and current page state into a target, and Read or Write then acts on that target.
 * Register contents and the wakeup, debug and EMI maps live in setup_ and change in place, while
 * first_ keeps the starting copy that Reset restores. No timer drives the link; its state is
 * worked out at each access from nowNs, restartNs_ and the delays in setup_.link. Reads can change
 * state too (latched link loss, scripted values, registers cleared by reading), so an extra read
 * alters what the next one sees.
 */
#include "simulator/adapters/gbe/sim_gbe_phy_pages.h"

#include <utility>

namespace sim::gbe {

namespace {

// PhyKindNamed compares these names exactly, case included; a kind without an entry cannot be
// chosen by name.
constexpr struct {
    std::string_view name;
    PhyKind kind;
} kKindNames[] = {{"plain", PhyKind::kPlain}, {"ydk", PhyKind::kYdk},     {"m88", PhyKind::kM88},
                  {"vz143", PhyKind::kVz143}, {"wy", PhyKind::kWy},       {"qk", PhyKind::kQk},
                  {"vz134", PhyKind::kVz134}, {"vz133", PhyKind::kVz133}, {"vz135", PhyKind::kVz135},
                  {"vz131", PhyKind::kVz131}, {"vz139", PhyKind::kVz139}};

// The identifiers of the VQT kinds and the VZ139, revision 0, as the shared code knows them.
constexpr struct {
    PhyKind kind;
    uint32_t id;
} kDefaultIds[] = {{PhyKind::kVz134, 0x0D5E0090},
                   {PhyKind::kVz133, 0x0D5E00D0},
                   {PhyKind::kVz135, 0x0D5E0110},
                   {PhyKind::kVz131, 0x0D5E0120},
                   {PhyKind::kVz139, 0x0D5E0020}};

constexpr unsigned kIdHigh = 2;
constexpr unsigned kIdLow = 3;
// For most paged kinds, registers below this number ignore the selected page; m88, vz143 and vz139
// page the low ones as well.
constexpr unsigned kFirstPagedRegister = 16;
// Also the page select at the first address of the two-address kinds; their second address uses
// register 22.
constexpr unsigned kYdkSelect = 31;
constexpr unsigned kPageRegister = 22;
constexpr unsigned kM88DebugAddress = 29;
constexpr unsigned kM88DebugData = 30;
constexpr unsigned kWakeupAddressRegister = 17;
constexpr unsigned kWakeupDataRegister = 18;
constexpr unsigned kSecondAddressOffset = 1;
// Limits debug addresses to six bits for every kind with a debug port except m88.
constexpr uint16_t kQkDebugAddressMask = 0x3F;
constexpr unsigned kEmiAddressPort = 16;
constexpr unsigned kEmiDataPort = 17;
constexpr unsigned kVz139HighSelect = 29;
constexpr unsigned kVz139FirstHighRegister = 30;
constexpr unsigned kVz134Status = 17;
constexpr unsigned kVz133Status = 26;
constexpr uint16_t kVz135PcsStatus = 0x182E;
constexpr uint16_t kVz131PcsStatus = 0x9401;

// vz134 register 17: bits 14-15 speed, 13 full duplex, 11 resolved, 10 link.
constexpr uint16_t kVz134Link = 1u << 10;
constexpr uint16_t kVz134Resolved = 1u << 11;
constexpr uint16_t kVz134Duplex = 1u << 13;
constexpr unsigned kVz134SpeedShift = 14;
// Bits 10, 11, 13, 14 and 15: everything VqtStatus computes for this register, cleared from the
// stored value first.
constexpr uint16_t kVz134Bits = 0xEC00;
// vz133, vz135, vz131 register 26: bit 6 link, bits 8-9 speed, 12 autonegotiation complete, 13 full duplex.
constexpr uint16_t kVz133Link = 1u << 6;
constexpr unsigned kVz133SpeedShift = 8;
constexpr uint16_t kVz133AutonegDone = 1u << 12;
constexpr uint16_t kVz133Duplex = 1u << 13;
// Bits 6, 8, 9, 12 and 13, the computed part of register 26; the other bits come from the stored
// value.
constexpr uint16_t kVz133Bits = 0x3340;

constexpr unsigned kControl = 0;
constexpr unsigned kStatus = 1;
constexpr unsigned kPartnerAbility = 5;
constexpr unsigned kStatus1000t = 10;
constexpr uint16_t kControlReset = 1u << 15;
constexpr uint16_t kControlPowerDown = 1u << 11;
constexpr uint16_t kControlRestart = 1u << 9;
constexpr uint16_t kStatusAutonegDone = 1u << 5;
constexpr uint16_t kStatusLink = 1u << 2;

// Indexed by the numeric value of PhyEvent, so the order must follow the enum and a new event
// needs its name at the same position.
constexpr std::string_view kEventNames[] = {"", "reset", "restart", "power_down", "power_up"};

// The speed field's code: 0 for 10 Mb/s, 1 for 100, 2 for 1000.
constexpr uint16_t SpeedCode(unsigned speed) {
    return speed == 1000 ? 2 : speed == 100 ? 1 : 0;
}

}  // namespace

// Gives 0 for a kind without an entry in kDefaultIds, such as plain or m88.
uint32_t DefaultPhyId(PhyKind kind) {
    for (const auto& entry : kDefaultIds) {
        if (entry.kind == kind) return entry.id;
    }
    return 0;
}

std::optional<PhyKind> PhyKindNamed(std::string_view name) {
    for (const auto& entry : kKindNames) {
        if (entry.name == name) return entry.kind;
    }
    return std::nullopt;
}

std::string_view PhyEventName(PhyEvent event) {
    return kEventNames[static_cast<size_t>(event)];
}

// Fills in what the setup leaves open, then takes the snapshot for Reset. Link timing starts at
// startNs.
PhyDevice::PhyDevice(PhySetup setup, uint64_t startNs) : setup_(std::move(setup)), restartNs_(startNs) {
    // try_emplace keeps an identifier register the setup already lists; otherwise id 0x0D5E0090
    // becomes 0x0D5E in register 2 and 0x0090 in register 3.
    setup_.registers.try_emplace(PhyKey(0, kIdHigh), static_cast<uint16_t>(setup_.id >> 16));
    setup_.registers.try_emplace(PhyKey(0, kIdLow), static_cast<uint16_t>(setup_.id & 0xFFFF));
    if (setup_.link) {
        // Reset and restart clear themselves on a PHY with a simulated link, so they must not be
        // stored as set.
        Stored(0, kControl) &= static_cast<uint16_t>(~(kControlReset | kControlRestart));
        // A link that is up at once (zero delay) shows on the first status read; any other start
        // counts as a drop still to be reported.
        linkDropped_ = !LinkUp(startNs);
    }
    // Must come last, so that a reset restores the identifiers and the cleaned control register as
    // well.
    first_ = setup_;
}

// Full reset: all register writes are lost, along with page selections and window addresses. This
// differs from control bit 15, which LinkWrite handles without restoring registers.
void PhyDevice::Reset(uint64_t nowNs) {
    setup_ = first_;
    page_ = 0, select_ = 0, highPage_ = 0;
    wakeupAddress_ = 0, debugAddress_ = 0, emiAddress_ = 0;
    // Scripted value lists start again from their first entry.
    nextValue_.clear();
    answersFromNs_ = nowNs + setup_.resetNs;
    // Negotiation time counts from the end of the reset: at nowNs 1000 with resetNs 500 and
    // autonegNs 2000, it completes at 3500.
    restartNs_ = answersFromNs_;
    resetUntilNs_ = 0;
    linkDropped_ = true;
}

// Returns the raw stored value, or 0 if there is none, without adding an entry. Computed link bits
// and scripted values do not appear, and nothing is cleared by looking.
uint16_t PhyDevice::Register(uint16_t page, uint16_t reg) const {
    const auto found = setup_.registers.find(PhyKey(page, reg));
    return found != setup_.registers.end() ? found->second : 0;
}

uint16_t PhyDevice::Wakeup(uint16_t reg) const {
    const auto found = setup_.wakeup.find(reg);
    return found != setup_.wakeup.end() ? found->second : 0;
}

uint16_t PhyDevice::Emi(uint16_t address) const {
    const auto found = setup_.emi.find(address);
    return found != setup_.emi.end() ? found->second : 0;
}

// A PHY without an address answers none; a two-address kind also answers the address after its
// own.
bool PhyDevice::AnswersAt(unsigned address) const {
    if (!setup_.address) return false;
    return address == *setup_.address || (TwoAddresses(setup_.kind) && address == *setup_.address + 1);
}

// The enable bit sits in register 17 of the port control page, not of the wakeup page. While it is
// clear, registers 17 and 18 of the wakeup page are ordinary stored registers.
bool PhyDevice::WakeupOpen() const {
    const auto found = setup_.registers.find(PhyKey(kPhyPortControlPage, kWakeupAddressRegister));
    return found != setup_.registers.end() && (found->second & kPhyWakeupEnable) != 0;
}

// Decides what an access reaches without changing anything. The order of the tests matters:
// selectors are matched before paged storage, otherwise a register on the current page would hide
// the way to leave that page.
PhyDevice::Target PhyDevice::Resolve(unsigned address, unsigned reg) const {
    // Identifiers come before all paging, so they read the same on every page and at both
    // addresses.
    if (reg == kIdHigh || reg == kIdLow) return {Reaches::kIdentifier};
    // Both addresses share one page_, so a page selected through one also applies to accesses
    // through the other.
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
        case PhyKind::kVz139:
            if (reg == kPageRegister) return {Reaches::kPageSelect};
            if (reg == kVz139HighSelect) return {Reaches::kHighPageSelect};
            // Registers 30 and 31 follow their own page, set through register 29; changing
            // register 22 does not move them.
            return {Reaches::kStored, reg >= kVz139FirstHighRegister ? highPage_ : page_};
        case PhyKind::kWy:
        case PhyKind::kQk:
            // At the second address register 31 is not a selector, nor is register 22 at the
            // first.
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
        case PhyKind::kVz134:
        case PhyKind::kVz133:
        case PhyKind::kVz135:
        case PhyKind::kVz131:
            if (reg == (second ? kPageRegister : kYdkSelect)) return {Reaches::kPageSelect};
            // These ports exist only at the second address on page 0; on other pages the same
            // numbers fall through to the tests below.
            if (second && page_ == 0) {
                if (setup_.kind == PhyKind::kVz134) {
                    if (reg == setup_.debugPorts[0]) return {Reaches::kDebugAddress};
                    if (reg == setup_.debugPorts[1]) return {Reaches::kDebugData};
                    if (reg == kVz134Status) return {Reaches::kLinkStatus};
                } else {
                    if (reg == kEmiAddressPort) return {Reaches::kEmiAddress};
                    if (reg == kEmiDataPort) return {Reaches::kEmiData};
                    if (reg == kVz133Status) return {Reaches::kLinkStatus};
                }
            }
            if (page_ == kPhyWakeupPage && WakeupOpen()) {
                if (reg == kWakeupAddressRegister) return {Reaches::kWakeupAddress, kPhyWakeupPage};
                if (reg == kWakeupDataRegister) return {Reaches::kWakeupData, kPhyWakeupPage};
            }
            // Page 0 at address 1 is the first page of that address.
            if (reg >= kFirstPagedRegister && !second && page_ == 0) return {Reaches::kStored, kPhyFirstHighPage};
            break;
    }
    // Low registers are shared by all pages of the kinds that get here, so page_ is left out of
    // the target.
    if (reg < kFirstPagedRegister) return {};
    return {Reaches::kStored, page_};
}

// Answers for the page state at the moment of the call; selectors and window ports other than the
// wakeup ones carry no page of their own.
uint16_t PhyDevice::PageOf(unsigned address, unsigned reg) const {
    return Resolve(address, reg).page;
}

bool PhyDevice::SelectsPage(unsigned address, unsigned reg) const {
    const Reaches reaches = Resolve(address, reg).reaches;
    return reaches == Reaches::kPageSelect || reaches == Reaches::kHighPageSelect;
}

// What a read of the page select shows. Kinds in the default branch return the last value written,
// including bits that did not count towards the page.
uint16_t PhyDevice::SelectValue(unsigned address) const {
    switch (setup_.kind) {
        case PhyKind::kVz143:
            return page_;
        case PhyKind::kVz139:
            return setup_.selectReads.value_or(page_);
        case PhyKind::kWy:
        case PhyKind::kQk:
        case PhyKind::kVz134:
        case PhyKind::kVz133:
        case PhyKind::kVz135:
        case PhyKind::kVz131:
            // The first address shows the page in bits 5 and up: page 769 reads 0x6020 there but
            // 769 (0x0301) at the second address.
            return AnswersAt(address) && address != *setup_.address ? page_ : static_cast<uint16_t>(page_ << 5);
        default:
            return select_;
    }
}

// Keeps the raw value for SelectValue and derives page_ from it by kind.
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
        case PhyKind::kVz134:
        case PhyKind::kVz133:
        case PhyKind::kVz135:
        case PhyKind::kVz131:
            // Inverse of the shift in SelectValue: 0x6020 written at the first address selects
            // page 769. The low five bits are dropped, so 0x6021 selects the same page and reads
            // back as 0x6020.
            page_ = address != *setup_.address ? value : static_cast<uint16_t>(value >> 5);
            break;
        default:
            page_ = value;
    }
}

// A control register that was never stored counts as powered up.
bool PhyDevice::PoweredDown() const {
    const auto found = setup_.registers.find(PhyKey(0, kControl));
    return found != setup_.registers.end() && (found->second & kControlPowerDown) != 0;
}

// Needs setup_.link to be set, as does LinkUp. It does not look at link.up, so negotiation can
// complete while the link stays down.
bool PhyDevice::AutonegDone(uint64_t nowNs) const {
    return !setup_.link->never && !PoweredDown() && nowNs >= restartNs_ + setup_.link->autonegNs;
}

// Without linkNs the link comes up together with negotiation. With a restart at 1000, linkNs 2000
// and autonegNs 3000, the link is up from 3000 and negotiation is done from 4000.
bool PhyDevice::LinkUp(uint64_t nowNs) const {
    const PhyLinkSetup& link = *setup_.link;
    return link.up && !link.never && !PoweredDown() && nowNs >= restartNs_ + link.linkNs.value_or(link.autonegNs);
}

// Steps through a scripted list, one value per read. Each list must hold at least one value.
std::optional<uint16_t> PhyDevice::InTurn(uint16_t page, unsigned reg) {
    const uint32_t key = PhyKey(page, static_cast<uint16_t>(reg));
    const auto found = setup_.values.find(key);
    if (found == setup_.values.end()) return std::nullopt;
    size_t& next = nextValue_[key];
    const uint16_t value = found->second[next];
    // Stops at the last entry, which then repeats: a list of 5, 7 reads 5, 7, 7 and so on.
    if (next + 1 < found->second.size()) ++next;
    return value;
}

// Reads page 0 of a PHY with a simulated link, laying time-dependent bits over the stored values,
// which stay unchanged.
uint16_t PhyDevice::LinkRead(unsigned reg, uint64_t nowNs) {
    const uint16_t stored = Stored(0, reg);
    switch (reg) {
        case kControl:
            // The reset bit is never stored; it shows only until the time LinkWrite set, for
            // drivers that poll for its end.
            return nowNs < resetUntilNs_ ? stored | kControlReset : stored;
        case kStatus: {
            uint16_t value = stored & static_cast<uint16_t>(~(kStatusAutonegDone | kStatusLink));
            if (AutonegDone(nowNs)) value |= kStatusAutonegDone;
            if (LinkUp(nowNs) && !linkDropped_) value |= kStatusLink;
            // Cleared after the test above, so the first status read after a drop shows no link
            // even if it is back, and the second shows the present state. A read made while the
            // link is still down uses up the latch too.
            linkDropped_ = false;
            return value;
        }
        case kPartnerAbility:
            if (!setup_.link->partner) return stored;
            // The partner's abilities read 0 until negotiation is done.
            return AutonegDone(nowNs) ? *setup_.link->partner : 0;
        case kStatus1000t:
            if (!setup_.link->status1000t) return stored;
            return AutonegDone(nowNs) ? *setup_.link->status1000t : 0;
        default:
            return stored;
    }
}

// Computes the link status register of the VQT kinds. It ignores linkDropped_, so it shows the
// present link even while the status register still reports a drop.
uint16_t PhyDevice::VqtStatus(unsigned reg, uint16_t stored, uint64_t nowNs) const {
    const PhyLinkSetup& link = *setup_.link;
    const bool up = LinkUp(nowNs);
    const bool resolved = up && AutonegDone(nowNs);
    const uint16_t speed = SpeedCode(link.speed);
    if (reg == kVz134Status) {
        uint16_t value = stored & static_cast<uint16_t>(~kVz134Bits);
        if (up) value |= kVz134Link;
        // Speed and duplex appear here only once negotiation is done as well: 1000 Mb/s full
        // duplex then gives 0xAC00, while a link still negotiating shows just 0x0400.
        if (resolved) value |= static_cast<uint16_t>(kVz134Resolved | speed << kVz134SpeedShift);
        if (resolved && link.fullDuplex) value |= kVz134Duplex;
        return value;
    }
    uint16_t value = stored & static_cast<uint16_t>(~kVz133Bits);
    // Here speed and duplex come with the link itself, before negotiation ends: 1000 Mb/s full
    // duplex gives 0x2240, then 0x3240 when done.
    if (up) value |= static_cast<uint16_t>(kVz133Link | speed << kVz133SpeedShift);
    if (up && link.fullDuplex) value |= kVz133Duplex;
    if (AutonegDone(nowNs)) value |= kVz133AutonegDone;
    return value;
}

// Carries out a control write and returns the one event it started; reset wins over restart, and
// restart over a power change.
PhyEvent PhyDevice::LinkWrite(uint16_t value, uint64_t nowNs) {
    uint16_t& control = Stored(0, kControl);
    // Taken before the store below, since control refers to the register itself.
    const bool wasDown = (control & kControlPowerDown) != 0;
    const bool down = (value & kControlPowerDown) != 0;
    // Self-clearing bits are left out: writing 0x1200 stores 0x1000 and reports a restart.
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
    // A write that starts nothing must leave timing and latch alone, or rewriting the same value
    // would take the link down.
    if (event == PhyEvent::kNone) return event;
    // Power-down needs no new start time because PoweredDown already holds the link down; the
    // later power-up starts the delays afresh.
    if (event != PhyEvent::kPowerDown) restartNs_ = nowNs;
    linkDropped_ = true;
    return event;
}

// Selectors and windows answer directly. For the rest, scripted values come first, then the
// simulated link on page 0, then storage.
uint16_t PhyDevice::Read(unsigned address, unsigned reg, uint64_t nowNs) {
    const Target target = Resolve(address, reg);
    switch (target.reaches) {
        case Reaches::kPageSelect:
            return SelectValue(address);
        case Reaches::kHighPageSelect:
            return setup_.selectReads.value_or(highPage_);
        case Reaches::kWakeupAddress:
            return wakeupAddress_;
        case Reaches::kWakeupData:
            // An address never written reads 0 and gains an entry. Data accesses do not advance
            // the window's address.
            return setup_.wakeup[wakeupAddress_];
        case Reaches::kDebugAddress:
            return debugAddress_;
        case Reaches::kDebugData:
            return setup_.debug[debugAddress_];
        case Reaches::kEmiAddress:
            return emiAddress_;
        case Reaches::kEmiData: {
            // A reference, so that the status can be cleared in place after its value was copied.
            uint16_t& stored = setup_.emi[emiAddress_];
            const uint16_t value = stored;
            // The PCS status latches its low-power indications until read.
            if ((setup_.kind == PhyKind::kVz135 && emiAddress_ == kVz135PcsStatus) ||
                (setup_.kind == PhyKind::kVz131 && emiAddress_ == kVz131PcsStatus))
                stored = 0;
            return value;
        }
        case Reaches::kLinkStatus:
            if (const auto value = InTurn(0, reg)) return *value;
            return setup_.link ? VqtStatus(reg, Stored(0, reg), nowNs) : Stored(0, reg);
        case Reaches::kIdentifier:
        case Reaches::kStored:
            break;
    }
    if (const auto value = InTurn(target.page, reg)) return *value;
    if (setup_.link && target.page == 0) return LinkRead(reg, nowNs);
    if (VqtGeneration(setup_.kind) && target.page == kPhyStatisticsPage && reg >= kFirstPagedRegister) {
        // VQT statistics counters clear on reading: the old value is returned and 0 stored.
        return std::exchange(Stored(target.page, reg), uint16_t{0});
    }
    return Stored(target.page, reg);
}

// Returns an event only for a control write with a simulated link. Scripted values are not
// affected by writes; they still win on the next read.
PhyEvent PhyDevice::Write(unsigned address, unsigned reg, uint16_t value, uint64_t nowNs) {
    const Target target = Resolve(address, reg);
    switch (target.reaches) {
        // Identifiers are read-only; the write is dropped without an error.
        case Reaches::kIdentifier:
            break;
        case Reaches::kPageSelect:
            Select(address, value);
            break;
        case Reaches::kHighPageSelect:
            highPage_ = value;
            break;
        case Reaches::kWakeupAddress:
            wakeupAddress_ = value;
            break;
        case Reaches::kWakeupData:
            setup_.wakeup[wakeupAddress_] = value;
            break;
        case Reaches::kDebugAddress:
            // For the masked kinds 0x47 selects debug address 0x07.
            debugAddress_ = setup_.kind != PhyKind::kM88 ? value & kQkDebugAddressMask : value;
            break;
        case Reaches::kDebugData:
            setup_.debug[debugAddress_] = value;
            break;
        case Reaches::kEmiAddress:
            emiAddress_ = value;
            break;
        case Reaches::kEmiData:
            setup_.emi[emiAddress_] = value;
            break;
        case Reaches::kLinkStatus:
        case Reaches::kStored:
            // Without a simulated link register 0 is plain storage. Writes to a link status
            // register are stored, but its computed bits are replaced on reading when there is a
            // link.
            if (setup_.link && target.page == 0 && reg == kControl) return LinkWrite(value, nowNs);
            Stored(target.page, reg) = value;
    }
    return PhyEvent::kNone;
}

}  // namespace sim::gbe
