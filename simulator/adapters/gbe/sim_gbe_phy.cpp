/*
 * Simulates the ways a driver reaches the PHYs of a gigabit controller: MDIC, the I2C command
 * register with its SFP module, the jaltor register and the mphy window. LoadPhy checks the JSON
 * description and builds a PhyPartSetup, from which PhyPart makes its PhyDevices; after that,
 * register accesses arrive through ReadField and WriteField. A command is carried out when it is
 * written, and its answer is held back until enough polls have been read. Accesses that are
 * carried out go to the trail and the machine's record through Note. The control bits for PHY
 * reset, power cycle and forced SMBus feed Silent, which decides whether a VQT PHY answers on
 * MDIO.
 */
#include "simulator/adapters/gbe/sim_gbe_phy.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

// MDIC and the I2C command share this layout: data in bits 0 to 15 and the register number from
// bit 16. The jaltor register places both the same way.
constexpr uint32_t kDataMask = 0xFFFF;
constexpr unsigned kRegisterShift = 16;

// Register in bits 16 to 20, PHY address in bits 21 to 25. Writing 0x1140 to register 0 of address
// 1 is thus 0x04201140: bit 26 for the write, 1 << 21 for the address, and the data.
constexpr uint32_t kMdicRegisterMask = 0x1F;
constexpr unsigned kMdicAddressShift = 21;
constexpr uint32_t kMdicAddressMask = 0x1F;
constexpr uint32_t kMdicWrite = 1u << 26;
constexpr uint32_t kMdicRead = 1u << 27;
constexpr uint32_t kMdicReady = 1u << 28;
constexpr uint32_t kMdicError = 1u << 30;

constexpr uint32_t kI2cRegisterMask = 0xFF;
// An SFP offset takes nine bits, 16 to 24, while the device number takes bits 24 to 26. Bit 24 is
// part of both, so offset 0x100 also reads as device 1, and I2c looks for a PHY there before it
// turns to the module.
constexpr uint32_t kI2cOffsetMask = 0x1FF;
constexpr unsigned kI2cDeviceShift = 24;
constexpr uint32_t kI2cDeviceMask = 0x7;
constexpr uint32_t kI2cRead = 1u << 27;
constexpr uint32_t kI2cReady = 1u << 29;
constexpr uint32_t kI2cError = 1u << 31;

constexpr uint32_t kJaltorRegisterMask = 0x1F;
constexpr uint32_t kJaltorReadEnable = 1u << 21;
// The 22 bits the register uses: data, register number and read enable. Bits above them are not
// claimed and a write to them is dropped.
constexpr uint32_t kJaltorField = 0x003FFFFF;

constexpr uint32_t kMphyAddressMask = 0xFFFF;
constexpr uint32_t kMphyBusy = 1u << 16;
constexpr uint32_t kMphyEnable = 1u << 30;
constexpr uint32_t kMphyDisabled = 1u << 31;
// The bits a write can change. Busy is left out because ReadField derives it from the count of
// busy reads still to come.
constexpr uint32_t kMphyKept = kMphyAddressMask | kMphyEnable | kMphyDisabled;

// The shift works on a promoted int, and the cast drops what moved past bit 15: 0x1234 gives
// 0x123412 and then 0x3412.
constexpr uint16_t Swapped(uint16_t value) {
    return static_cast<uint16_t>(value << 8 | value >> 8);
}

// Takes the bits set in `lanes` from `value` and the others from `old`, which is how a narrow
// write leaves its neighbours alone. With old 0xAABBCCDD, value 0x11223344 and lanes 0xFF00 the
// result is 0xAABB33DD.
constexpr uint32_t Merged(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

}  // namespace

// Needs a current machine, whose clock gives the PHYs their start time. The SFP bytes and the mphy
// state are initialized from setup_, so setup_ has to be initialized before them.
PhyPart::PhyPart(PhyPartSetup setup)
    : setup_(std::move(setup)),
      sfp_(std::make_shared<SfpModule>(SfpModule{.bytes = setup_.sfp})),
      mphyControl_(setup_.mphyDisabled ? kMphyDisabled : 0) {
    const uint64_t startNs = Current().Clock().MonotonicNs();
    // Silent indexes silence and phys_ with the same number, so the list is brought to one entry
    // per PHY; those added mean a PHY that is not silent by description.
    setup_.silence.resize(setup_.phys.size(), PhySilence::kNone);
    for (PhySetup& phy : setup_.phys) {
        // The kind is read and the reset time set before the setup is moved into its device;
        // afterwards `phy` must not be used.
        vqt_ = vqt_ || VqtGeneration(phy.kind);
        if (VqtGeneration(phy.kind)) phy.resetNs = setup_.phyResetNs;
        phys_.emplace_back(std::move(phy), startNs);
    }
    // The entries have been moved from. From here on a PHY's setup is reached through its
    // PhyDevice.
    setup_.phys.clear();
}

// Claims registers by bit, since a bit can belong to one part alone. The control registers are
// claimed when a VQT PHY is present, and then just for the bits that act on PHYs; "jaltor": false
// leaves that register to others.
std::vector<Part::Field> PhyPart::Fields() const {
    std::vector<Field> fields = {
        {kMdic, 0xFFFFFFFF}, {kMphyControl, kMphyKept | kMphyBusy}, {kMphyData, 0xFFFFFFFF}, {kI2ccmd, 0xFFFFFFFF}};
    if (setup_.hasJaltor) fields.push_back({kJaltor, kJaltorField});
    if (vqt_) {
        fields.push_back({kCtrl, kCtrlLanphypcOverride | kCtrlPhyHardReset});
        fields.push_back({kCtrlExt, kCtrlExtLanphypcDone | kCtrlExtForceSmbus});
    }
    return fields;
}

// Returns the PHY that answers at this MDIO address, or null. LoadPhy refuses two PHYs at one
// address, so the first match is the sole one. Silence is left to the callers.
PhyDevice* PhyPart::MdioPhy(unsigned address) {
    for (PhyDevice& phy : phys_) {
        if (phy.AnswersAt(address)) return &phy;
    }
    return nullptr;
}

void PhyPart::ResetPages() {
    for (PhyDevice& phy : phys_) phy.ResetPages();
}

const PhyDevice* PhyPart::Phy(unsigned address) const {
    for (const PhyDevice& phy : phys_) {
        if (phy.AnswersAt(address)) return &phy;
    }
    return nullptr;
}

// Tells whether a PHY ignores MDIO at this moment. `index` counts in phys_. Other kinds answer
// regardless; a VQT PHY is mute while its hard reset bit is held or its reset still runs, and
// beyond that as its description says.
bool PhyPart::Silent(size_t index, uint64_t nowNs) const {
    const PhyDevice& phy = phys_[index];
    if (!VqtGeneration(phy.Setup().kind)) return false;
    if ((ctrl_ & kCtrlPhyHardReset) != 0 || phy.Resetting(nowNs)) return true;
    // True from the end of a power cycle onwards. If the override bit falls at 1000 ns and the
    // cycle takes 50 ns, this holds from 1050 ns, until the bit rises again and clears the time.
    const bool cycled = cycleDoneNs_ && nowNs >= *cycleDoneNs_;
    switch (setup_.silence[index]) {
        case PhySilence::kNone:
            return false;
        case PhySilence::kUntilPulse:
            return !cycled;
        case PhySilence::kUntilSmbusForced:
            return !everForced_;
        // Needs both a finished power cycle and SMBus not forced at present, so forcing it again
        // silences the PHY once more.
        case PhySilence::kUntilPulseUnforced:
            return !cycled || smbusForced_;
        // Leaves the switch for the `return true` below it.
        case PhySilence::kAlways:
            break;
    }
    return true;
}

void PhyPart::ResetVqtPhys(uint64_t nowNs) {
    for (PhyDevice& phy : phys_) {
        if (VqtGeneration(phy.Setup().kind)) phy.Reset(nowNs);
    }
}

// Takes a write to the control register and acts on edges rather than levels, so writing the same
// value twice has no second effect. Bits outside the two claimed ones are masked off before they
// reach ctrl_.
void PhyPart::Ctrl(uint32_t value, uint32_t lanes, uint64_t nowNs) {
    const uint32_t was = ctrl_;
    ctrl_ = Merged(ctrl_, value, lanes & (kCtrlLanphypcOverride | kCtrlPhyHardReset));
    const uint32_t fell = was & ~ctrl_;
    const uint32_t rose = ctrl_ & ~was;
    // The PHYs reset while bit 31 is set and start again when it clears.
    if (((rose | fell) & kCtrlPhyHardReset) != 0) ResetVqtPhys(nowNs);
    // A new pulse begins, so the done bit in the extended control register must read 0 until this
    // pulse has ended as well.
    if ((rose & kCtrlLanphypcOverride) != 0) cycleDoneNs_.reset();
    if ((fell & kCtrlLanphypcOverride) != 0) {
        // The end lies in the future and no timer runs for it: Silent and ReadField compare it
        // with the time they are given.
        cycleDoneNs_ = nowNs + setup_.lanphypcNs;
        // The pulse power-cycles the PHYs: they come back as they were at the start.
        for (PhyDevice& phy : phys_) {
            // Dated at the end of the cycle, not at the present. It comes after the hard reset
            // above, so when one write changes both bits this later date is the last one set.
            if (VqtGeneration(phy.Setup().kind)) phy.Reset(*cycleDoneNs_);
        }
    }
}

PhyDevice* PhyPart::I2cPhy(unsigned address) {
    for (PhyDevice& phy : phys_) {
        if (phy.Setup().i2cAddress == address) return &phy;
    }
    return nullptr;
}

// Returns what a poll of a command register sees. With readyAfterPolls 3, the first two reads give
// the command back without its ready bit and the third gives the answer. With neverReady the
// answer does not come at all.
uint32_t PhyPart::Poll(Command& command, const PhyBusFaults& faults) {
    // Before the first command the three fields are zero and the register reads 0. Any command
    // leaves an answer with the ready bit set, so this cannot hide one, not even a command of 0.
    if (command.reads == 0 && command.written == 0 && command.answer == 0) return 0;
    // Capped just past the threshold, so that endless polling cannot overflow the counter.
    command.reads = std::min(command.reads + 1, faults.readyAfterPolls + 1);
    if (faults.neverReady || command.reads < faults.readyAfterPolls) return command.written;
    return command.answer;
}

// With `error` set every access fails. Otherwise one fails when a listed failure matches its page,
// register and direction together, so a failing read leaves a write to the same register working.
bool PhyPart::Fails(const PhyBusFaults& faults, uint16_t page, unsigned reg, bool write) const {
    if (faults.error) return true;
    return std::any_of(faults.failures.begin(), faults.failures.end(), [&](const PhyFailure& failure) {
        return failure.page == page && failure.reg == reg && failure.write == write;
    });
}

// Puts one access on the trail and into the machine's record. The record's data is the direction
// letter, the address, the page and the value, little-endian: writing 0x1140 to register 0 on page
// 0 of address 1 gives 57 01 00 00 40 11. The register number goes in the record's `value`.
void PhyPart::Note(const char* path, bool write, unsigned address, uint16_t page, uint32_t reg, uint32_t value,
                   unsigned valueBytes, uint64_t nowNs, PhyEvent event) {
    std::vector<uint8_t> data = {static_cast<uint8_t>(write ? 'W' : 'R'), static_cast<uint8_t>(address)};
    le::Append16(data, page);
    if (valueBytes == 4) {
        le::Append32(data, value);
    } else {
        le::Append16(data, static_cast<uint16_t>(value));
    }
    // The path's text selects the kind of trail entry. Names other than "jaltor" and "mphy" count
    // as PHY accesses and carry the path along in `via`, which includes the names that management
    // callers pass in.
    const std::string_view via = path;
    TrailEntry entry{.kind = via == "jaltor" ? TrailEntry::Kind::kJaltor
                             : via == "mphy" ? TrailEntry::Kind::kMphy
                                             : TrailEntry::Kind::kPhy,
                     .write = write,
                     .address = address,
                     .page = page,
                     .selectsPage = SelectsPage(path, address, reg),
                     .offset = reg,
                     .value = value,
                     .timeNs = nowNs};
    if (entry.kind == TrailEntry::Kind::kPhy) entry.via = path;
    NoteOnTrail(std::move(entry));
    std::vector<std::string> arguments = {path};
    // The event's name is added as a second argument, so a plain access has the path as its single
    // one.
    if (event != PhyEvent::kNone) arguments.emplace_back(PhyEventName(event));
    Current().GetRecord().Add({.kind = "gbe_phy_access",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = std::move(data),
                               .value = reg,
                               .timeNs = nowNs});
}

// Tells the trail whether the access addressed a page select. The three paths named here have no
// pages; "i2c" is looked up by I2C address and any other path by MDIO address.
bool PhyPart::SelectsPage(const char* path, unsigned address, uint32_t reg) {
    const std::string_view via = path;
    if (via == "jaltor" || via == "mphy" || via == "sfp") return false;
    const PhyDevice* phy = via == "i2c" ? I2cPhy(address) : MdioPhy(address);
    return phy != nullptr && phy->SelectsPage(address, reg);
}

// Carries out an MDIC command at once and stores its answer for Poll. A command that fails touches
// no PHY and is not noted, but it still ends with ready set, together with the error bit.
void PhyPart::Mdic(uint32_t command, uint64_t nowNs) {
    // Ready and error are the controller's bits, so they are stripped from what was written.
    // Starting again at zero reads makes each command wait its full number of polls.
    mdic_ = {.written = command & ~(kMdicReady | kMdicError), .answer = 0, .reads = 0};
    uint32_t answer = mdic_.written | kMdicReady;
    const bool write = (command & kMdicWrite) != 0;
    const auto reg = command >> kRegisterShift & kMdicRegisterMask;
    const auto address = command >> kMdicAddressShift & kMdicAddressMask;
    PhyDevice* phy = MdioPhy(address);
    // A silent PHY is treated like an empty address: reads give 0xFFFF, writes vanish, and the
    // command still completes without an error. The index comes from pointer arithmetic, which
    // needs phys_ to be contiguous.
    if (phy != nullptr && Silent(static_cast<size_t>(phy - phys_.data()), nowNs)) phy = nullptr;
    // Asked before the access, because a write to a page select would change the page and the note
    // would then name the wrong one.
    const uint16_t page = phy != nullptr ? phy->PageOf(address, reg) : 0;
    // Exactly one of the read and write bits must be set. With both or neither the two sides are
    // equal and the command ends in an error.
    if (write == ((command & kMdicRead) != 0) || Fails(setup_.mdic, page, reg, write)) {
        answer |= kMdicError;
    } else if (write) {
        const auto data = static_cast<uint16_t>(command & kDataMask);
        const PhyEvent event = phy != nullptr ? phy->Write(address, reg, data, nowNs) : PhyEvent::kNone;
        Note("mdic", true, address, page, reg, data, 2, nowNs, event);
    } else {
        const uint16_t data = phy != nullptr ? phy->Read(address, reg, nowNs) : 0xFFFF;
        answer = (answer & ~kDataMask) | data;
        Note("mdic", false, address, page, reg, data, 2, nowNs);
    }
    // Changes the register number shown in the answer and nothing else; the access went to the
    // register asked for. An echo of 5 puts 0x50000 into bits 16 to 20, whatever register the
    // command named.
    if (setup_.mdic.echoRegister) {
        answer = (answer & ~(kMdicRegisterMask << kRegisterShift)) | *setup_.mdic.echoRegister << kRegisterShift;
    }
    mdic_.answer = answer;
}

// Reads a PHY register for a management path. It uses the same PHYs, silence and pages as MDIC,
// but skips the configured faults and leaves mdic_ alone, so a command the driver is still polling
// keeps its state. An empty address or a silent PHY gives 0xFFFF.
uint16_t PhyPart::ManagementRead(const char* path, unsigned address, unsigned reg, uint64_t nowNs) {
    PhyDevice* phy = MdioPhy(address);
    if (phy != nullptr && Silent(static_cast<size_t>(phy - phys_.data()), nowNs)) phy = nullptr;
    const uint16_t page = phy != nullptr ? phy->PageOf(address, reg) : 0;
    const uint16_t data = phy != nullptr ? phy->Read(address, reg, nowNs) : 0xFFFF;
    Note(path, false, address, page, reg, data, 2, nowNs);
    return data;
}

// The counterpart of ManagementRead. A write to an empty address or a silent PHY is lost but still
// noted, with page 0 and no event.
void PhyPart::ManagementWrite(const char* path, unsigned address, unsigned reg, uint16_t value, uint64_t nowNs) {
    PhyDevice* phy = MdioPhy(address);
    if (phy != nullptr && Silent(static_cast<size_t>(phy - phys_.data()), nowNs)) phy = nullptr;
    const uint16_t page = phy != nullptr ? phy->PageOf(address, reg) : 0;
    const PhyEvent event = phy != nullptr ? phy->Write(address, reg, value, nowNs) : PhyEvent::kNone;
    Note(path, true, address, page, reg, value, 2, nowNs, event);
}

// Works like Mdic, with one bit for the direction: set means read, clear means write. A PHY at the
// device number gets the command, and any other device number reaches the SFP module.
void PhyPart::I2c(uint32_t command, uint64_t nowNs) {
    i2c_ = {.written = command & ~(kI2cReady | kI2cError), .answer = 0, .reads = 0};
    uint32_t answer = i2c_.written | kI2cReady;
    const bool write = (command & kI2cRead) == 0;
    const auto device = command >> kI2cDeviceShift & kI2cDeviceMask;
    const auto data = static_cast<uint16_t>(command & kDataMask);
    if (PhyDevice* phy = I2cPhy(device)) {
        const auto reg = command >> kRegisterShift & kI2cRegisterMask;
        const uint16_t page = phy->PageOf(device, reg);
        if (Fails(setup_.i2c, page, reg, write)) {
            answer |= kI2cError;
        } else if (write) {
            // PHY data crosses this bus with its bytes swapped: register value 0x0141 appears in
            // the command as 0x4101. PhyDevice and Note are given the unswapped value, so the
            // trail reads the same for MDIC and I2C.
            const PhyEvent event = phy->Write(device, reg, Swapped(data), nowNs);
            Note("i2c", true, device, page, reg, Swapped(data), 2, nowNs, event);
        } else {
            const uint16_t value = phy->Read(device, reg, nowNs);
            answer = (answer & ~kDataMask) | Swapped(value);
            Note("i2c", false, device, page, reg, value, 2, nowNs);
        }
    } else {
        const auto offset = command >> kRegisterShift & kI2cOffsetMask;
        // A module that does not answer gives an error, unlike an empty MDIO address. Failures for
        // the module are matched on page 0, with the byte offset as the register.
        if (!sfp_->Answers() || Fails(setup_.i2c, 0, offset, write)) {
            answer |= kI2cError;
        } else if (write) {
            // A write changes one byte, the low one of the data field, whereas the read below
            // returns a word.
            sfp_->bytes[offset] = static_cast<uint8_t>(data);
            Note("sfp", true, 0, 0, offset, data & 0xFF, 2, nowNs);
        } else {
            const uint16_t word = sfp_->Word(offset);
            answer = (answer & ~kDataMask) | word;
            Note("sfp", false, 0, 0, offset, word, 2, nowNs);
        }
    }
    if (setup_.i2c.echoRegister) {
        answer = (answer & ~(kI2cRegisterMask << kRegisterShift)) | *setup_.i2c.echoRegister << kRegisterShift;
    }
    i2c_.answer = answer;
}

// There is no ready bit here: the access is complete when the write returns. Writing 0x00031234
// stores 0x1234 in register 3; writing 0x00230000 then selects register 3 for reading, and the
// register reads 0x00231234.
void PhyPart::Jaltor(uint32_t value, uint64_t nowNs) {
    // The data is not kept here but fetched from the selected register on each read.
    jaltor_ = value & (kJaltorRegisterMask << kRegisterShift | kJaltorReadEnable);
    const auto reg = value >> kRegisterShift & kJaltorRegisterMask;
    const bool write = (value & kJaltorReadEnable) == 0;
    if (write) setup_.jaltor[reg] = static_cast<uint16_t>(value & kDataMask);
    Note("jaltor", write, 0, 0, reg, setup_.jaltor[reg], 2, nowNs);
}

// Returns the bits this part owns. Reading is not free of effects: it counts a poll of MDIC or
// I2C, uses up a busy read of mphy control, and notes an mphy data access.
uint32_t PhyPart::ReadField(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kMdic:
            return Poll(mdic_, setup_.mdic);
        case kI2ccmd:
            return Poll(i2c_, setup_.i2c);
        case kJaltor:
            return jaltor_ | setup_.jaltor[jaltor_ >> kRegisterShift & kJaltorRegisterMask];
        case kCtrl:
            return ctrl_;
        case kCtrlExt: {
            uint32_t value = smbusForced_ ? kCtrlExtForceSmbus : 0;
            if (cycleDoneNs_ && nowNs >= *cycleDoneNs_) value |= kCtrlExtLanphypcDone;
            return value;
        }
        case kMphyControl:
            // With two busy reads configured, the first two reads after a write to this register
            // show busy and the third does not.
            if (mphyBusyLeft_ == 0) return mphyControl_;
            --mphyBusyLeft_;
            return mphyControl_ | kMphyBusy;
        case kMphyData: {
            // While the enable bit is clear the window reads 0, and nothing is noted.
            if ((mphyControl_ & kMphyEnable) == 0) return 0;
            const auto address = static_cast<uint16_t>(mphyControl_ & kMphyAddressMask);
            const uint32_t value = setup_.mphy[address];
            Note("mphy", false, 0, 0, address, value, 4, nowNs);
            return value;
        }
        default:
            return 0;
    }
}

// Applies a write of which `lanes` marks the bits covered. Narrow writes are completed from the
// bits already held, so even a single byte written to MDIC or the I2C command issues a whole
// command.
void PhyPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    switch (reg) {
        case kMdic:
            // Merges with the stored command and not with ReadField, since that would count as a
            // poll and could mix answer bits into the new command.
            Mdic(Merged(mdic_.written, value, lanes), nowNs);
            break;
        case kI2ccmd:
            I2c(Merged(i2c_.written, value, lanes), nowNs);
            break;
        case kJaltor:
            Jaltor(Merged(ReadField(kJaltor, nowNs), value, lanes & kJaltorField), nowNs);
            break;
        case kCtrl:
            Ctrl(value, lanes, nowNs);
            break;
        case kCtrlExt:
            if ((lanes & kCtrlExtForceSmbus) != 0) {
                smbusForced_ = (value & kCtrlExtForceSmbus) != 0;
                // A latch: one forcing is enough for kUntilSmbusForced, even after the bit is
                // cleared again.
                everForced_ = everForced_ || smbusForced_;
            }
            break;
        case kMphyControl:
            mphyControl_ = Merged(mphyControl_, value, lanes & kMphyKept);
            // Any write to this register starts the busy count afresh, even one that changes no
            // bit.
            mphyBusyLeft_ = setup_.mphyBusyReads;
            break;
        case kMphyData:
            if ((mphyControl_ & kMphyEnable) != 0) {
                const auto address = static_cast<uint16_t>(mphyControl_ & kMphyAddressMask);
                uint32_t& stored = setup_.mphy[address];
                stored = Merged(stored, value, lanes);
                // Notes the whole dword after the merge, so a narrow write shows up with the value
                // the register now holds.
                Note("mphy", true, 0, 0, address, stored, 4, nowNs);
            }
            break;
        default:
            break;
    }
}

// Runs at a reset of the controller. The finished power cycle and the everForced_ latch are kept,
// so a PHY that was woken stays awake, apart from the time its own reset takes.
void PhyPart::DeviceReset(uint64_t nowNs) {
    for (PhyDevice& phy : phys_) phy.ResetPages();
    // Cleared directly and not through Ctrl, where a set override bit would look like the falling
    // edge of a pulse and start a power cycle.
    ctrl_ = 0;
    smbusForced_ = false;
    ResetVqtPhys(nowNs);
}

PhyPart* FindPhy(Controller& controller) {
    return FindPart<PhyPart>(controller);
}

namespace {

using description::json;
using description::Malformed;

// The lists below hold the keys each object accepts. OnlyKeys checks against them, so a key that a
// loader learns to read must be added here too, and a new object also needs its place in
// kPhyObjects.
constexpr std::string_view kPhyKeyList[] = {"phys", "mdic", "i2c", "jaltor", "mphy", "lanphypc_us", "phy_reset_us"};
constexpr std::string_view kEntryKeyList[] = {"address",   "i2c_address", "kind",   "id",          "revision",
                                              "registers", "wakeup",      "debug",  "debug_ports", "link",
                                              "values",    "emi",         "silent", "select_reads"};
constexpr std::string_view kLinkKeyList[] = {"reset_us", "autoneg_us",   "link_us", "up",         "never",
                                             "partner",  "status_1000t", "speed",   "full_duplex"};
constexpr std::string_view kMdicKeyList[] = {"ready_after_polls", "never_ready", "error", "echo_register", "fail"};
constexpr std::string_view kI2cKeyList[] = {"ready_after_polls", "never_ready", "error",
                                            "echo_register",     "fail",        "sfp"};
constexpr std::string_view kFailKeyList[] = {"page", "register", "direction"};
constexpr std::string_view kJaltorKeyList[] = {"registers"};
constexpr std::string_view kMphyKeyList[] = {"registers", "busy_reads", "access_disabled"};

const description::ObjectKeys kPhyKeys{"gbe.phy", kPhyKeyList};
const description::ObjectKeys kEntryKeys{"gbe.phy.phys[]", kEntryKeyList};
const description::ObjectKeys kLinkKeys{"gbe.phy.phys[].link", kLinkKeyList};
const description::ObjectKeys kMdicKeys{"gbe.phy.mdic", kMdicKeyList};
const description::ObjectKeys kI2cKeys{"gbe.phy.i2c", kI2cKeyList};
const description::ObjectKeys kFailKeys{"gbe.phy.fail[]", kFailKeyList};
const description::ObjectKeys kJaltorKeys{"gbe.phy.jaltor", kJaltorKeyList};
const description::ObjectKeys kMphyKeys{"gbe.phy.mphy", kMphyKeyList};
const description::ObjectKeys* const kPhyObjects[] = {&kPhyKeys, &kEntryKeys, &kLinkKeys,   &kMdicKeys,
                                                      &kI2cKeys, &kFailKeys,  &kJaltorKeys, &kMphyKeys};

// A description may use addresses 0 to 7, although the MDIC address field has room for 32.
constexpr unsigned kMdioAddresses = 8;
constexpr unsigned kMdicRegisters = 32;
constexpr unsigned kI2cRegisters = 256;
constexpr unsigned kTwoAddressFirst = 1;

// NumberAtMost has already bounded the value, so the cast cannot drop bits.
uint16_t Word(const json& value, const std::string& where) {
    return static_cast<uint16_t>(description::NumberAtMost(value, 0xFFFF, where));
}

// Calls `each(key number, value, where)` for every "<number>" key of `object`.
template <typename Each>
void ForEachNumberedKey(const json& object, uint64_t limit, const std::string& where, Each each) {
    if (!object.is_object()) Malformed(where, "expected an object by number");
    for (const auto& [key, value] : object.items()) {
        const std::string at = where + "." + key;
        // The key is wrapped as a JSON string so that it is parsed like a value, hexadecimal
        // included. "16" and "0x10" are therefore two calls with the same number, and where a
        // caller assigns by number the later call stands.
        each(description::NumberAtMost(json(key), limit, at), value, at);
    }
}

// Reads the list of accesses that are to fail. `registers` is the number of registers on the bus,
// so with 32 the highest accepted is 31.
std::vector<PhyFailure> LoadFailures(const json& list, unsigned registers, const std::string& where) {
    std::vector<PhyFailure> failures;
    description::ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        description::OnlyKeys(entry, kFailKeys, at);
        if (!entry.contains("register") || !entry.contains("direction"))
            Malformed(at, "needs \"register\" and \"direction\"");
        PhyFailure failure{.reg = static_cast<unsigned>(
                               description::NumberAtMost(entry["register"], registers - 1, at + ".register"))};
        if (entry.contains("page")) failure.page = Word(entry["page"], at + ".page");
        const json& direction = entry["direction"];
        // A direction that is not a string equals neither word and is refused here too.
        if (direction != "read" && direction != "write") Malformed(at + ".direction", "\"read\" or \"write\"");
        failure.write = direction == "write";
        failures.push_back(failure);
    });
    return failures;
}

// Shared by MDIC and I2C, which pass their own key lists and register counts.
PhyBusFaults LoadFaults(const json& entry, const description::ObjectKeys& keys, unsigned registers,
                        const std::string& where) {
    description::OnlyKeys(entry, keys, where);
    PhyBusFaults faults;
    if (entry.contains("ready_after_polls")) {
        // 0 is raised to 1, as the first poll is the earliest that can see an answer.
        faults.readyAfterPolls = std::max(1u, static_cast<unsigned>(description::NumberAtMost(
                                                  entry["ready_after_polls"], 1000000, where + ".ready_after_polls")));
    }
    faults.neverReady = description::Flag(entry, "never_ready", false, where);
    // Refused when the flag is true; an explicit "never_ready": false may stand beside a poll
    // count.
    if (faults.neverReady && entry.contains("ready_after_polls"))
        Malformed(where, "\"ready_after_polls\" and \"never_ready\" exclude each other");
    faults.error = description::Flag(entry, "error", false, where);
    if (entry.contains("echo_register")) {
        faults.echoRegister = static_cast<unsigned>(
            description::NumberAtMost(entry["echo_register"], registers - 1, where + ".echo_register"));
    }
    if (entry.contains("fail")) faults.failures = LoadFailures(entry["fail"], registers, where + ".fail");
    return faults;
}

// Calls `each(PhyKey, value, where)` for every "<page>.<register>" or "<register>" (page 0) key of `object`.
template <typename Each>
void ForEachRegisterKey(const json& object, const PhySetup& phy, unsigned registers, const std::string& where,
                        Each each) {
    if (!object.is_object()) Malformed(where, "expected an object by \"<page>.<register>\"");
    for (const auto& [key, value] : object.items()) {
        const std::string at = where + "." + key;
        const size_t dot = key.find('.');
        // Splits at the first dot: "769.17" is register 17 on page 769, and "17" is register 17 on
        // page 0.
        const uint64_t page =
            dot == std::string::npos ? 0 : description::NumberAtMost(json(key.substr(0, dot)), 0xFFFF, at);
        const uint64_t reg =
            description::NumberAtMost(json(dot == std::string::npos ? key : key.substr(dot + 1)), registers - 1, at);
        // These two registers do not change with the page, so they may be given for page 0 alone;
        // a second value under another page would be ambiguous.
        if ((reg == 2 || reg == 3) && page != 0) Malformed(at, "registers 2 and 3 are on every page");
        if (page != 0 && phy.kind == PhyKind::kPlain) Malformed(at, "a plain PHY has no pages");
        each(PhyKey(static_cast<uint16_t>(page), static_cast<uint16_t>(reg)), value, at);
    }
}

// A link takes at most an hour to come up.
constexpr uint64_t kLongestLinkUs = 3600ull * 1000 * 1000;

// Times, partner and status that are absent keep the defaults of PhyLinkSetup, while `up` and
// `full_duplex` default to true and `never` to false.
PhyLinkSetup LoadLink(const json& object, const std::string& where) {
    description::OnlyKeys(object, kLinkKeys, where);
    PhyLinkSetup link;
    if (object.contains("reset_us")) link.resetNs = DurationNs(object, "reset_us", where, kLongestLinkUs);
    if (object.contains("autoneg_us")) link.autonegNs = DurationNs(object, "autoneg_us", where, kLongestLinkUs);
    if (object.contains("link_us")) link.linkNs = DurationNs(object, "link_us", where, kLongestLinkUs);
    link.up = description::Flag(object, "up", true, where);
    link.never = description::Flag(object, "never", false, where);
    if (object.contains("partner")) link.partner = Word(object["partner"], where + ".partner");
    if (object.contains("status_1000t")) link.status1000t = Word(object["status_1000t"], where + ".status_1000t");
    if (object.contains("speed")) {
        const json& speed = object["speed"];
        if (speed != 10 && speed != 100 && speed != 1000) Malformed(where + ".speed", "10, 100 or 1000");
        link.speed = speed.get<unsigned>();
    }
    link.fullDuplex = description::Flag(object, "full_duplex", true, where);
    return link;
}

// Builds the setup of one PHY. The kind is read first, because the default id, the debug ports,
// the permitted addresses and several of the keys further down depend on it.
PhySetup LoadEntry(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kEntryKeys, where);
    PhySetup phy;
    if (entry.contains("kind")) {
        const json& kind = entry["kind"];
        const auto named = kind.is_string() ? PhyKindNamed(kind.get<std::string>()) : std::nullopt;
        if (!named) {
            Malformed(where + ".kind",
                      "\"plain\", \"ydk\", \"m88\", \"vz143\", \"wy\", \"qk\", \"vz134\", \"vz133\", "
                      "\"vz135\", \"vz131\" or \"vz139\"");
        }
        phy.kind = *named;
    }
    phy.id = DefaultPhyId(phy.kind);
    if (phy.kind == PhyKind::kVz134) phy.debugPorts = {29, 30};
    // Equal means both or neither, so exactly one of the two keys gets through, and the code below
    // can tell the bus by whether `address` is set.
    if (entry.contains("address") == entry.contains("i2c_address"))
        Malformed(where, "needs either \"address\" or \"i2c_address\"");
    if (entry.contains("address")) {
        phy.address =
            static_cast<unsigned>(description::NumberAtMost(entry["address"], kMdioAddresses - 1, where + ".address"));
    } else {
        phy.i2cAddress =
            static_cast<unsigned>(description::NumberAtMost(entry["i2c_address"], 7, where + ".i2c_address"));
        if (*phy.i2cAddress == 0) Malformed(where + ".i2c_address", "1 to 7");
    }
    const bool twoAddresses = TwoAddresses(phy.kind);
    // Also refuses such a PHY on I2C: its `address` is then empty, which differs from 1.
    if (twoAddresses && phy.address != kTwoAddressFirst)
        Malformed(where + ".address", "a \"wy\", \"qk\" or VQT-kind PHY answers at addresses 1 and 2: \"address\" 1");
    if (entry.contains("id"))
        phy.id = static_cast<uint32_t>(description::NumberAtMost(entry["id"], 0xFFFFFFFF, where + ".id"));
    if (entry.contains("revision")) {
        const auto revision = description::NumberAtMost(entry["revision"], 15, where + ".revision");
        // Replaces the low four bits of the id, whether that is the default or was given just
        // above: 0x12345678 with revision 3 becomes 0x12345673.
        phy.id = (phy.id & ~0xFu) | static_cast<uint32_t>(revision);
    }
    // Register numbers are bounded by the bus: 0 to 31 on MDIO, 0 to 255 on I2C.
    const unsigned registers = phy.address ? kMdicRegisters : kI2cRegisters;
    if (entry.contains("registers")) {
        ForEachRegisterKey(entry["registers"], phy, registers, where + ".registers",
                           [&](uint32_t key, const json& v, auto& at) { phy.registers[key] = Word(v, at); });
    }
    if (entry.contains("values")) {
        ForEachRegisterKey(entry["values"], phy, registers, where + ".values",
                           [&](uint32_t key, const json& v, auto& at) {
                               // An empty list would leave nothing to read, so it takes at least
                               // one value.
                               if (!v.is_array() || v.empty()) Malformed(at, "a list of values read in turn");
                               std::vector<uint16_t>& values = phy.values[key];
                               for (size_t i = 0; i < v.size(); ++i)
                                   values.push_back(Word(v[i], at + "[" + std::to_string(i) + "]"));
                           });
    }
    if (entry.contains("link")) phy.link = LoadLink(entry["link"], where + ".link");
    if (entry.contains("wakeup")) {
        if (!twoAddresses) Malformed(where + ".wakeup", "only a two-address PHY has wake-up registers");
        ForEachNumberedKey(entry["wakeup"], 0xFFFF, where + ".wakeup", [&](uint64_t reg, const json& v, auto& at) {
            phy.wakeup[static_cast<uint16_t>(reg)] = Word(v, at);
        });
    }
    if (entry.contains("debug")) {
        if (phy.kind != PhyKind::kQk && phy.kind != PhyKind::kM88 && phy.kind != PhyKind::kVz134)
            Malformed(where + ".debug", "only a \"qk\" or \"m88\" PHY, or a \"vz134\", has debug registers");
        // An "m88" takes debug register numbers of 16 bits, the other two kinds numbers of six
        // bits, up to 0x3F.
        const uint64_t limit = phy.kind == PhyKind::kM88 ? 0xFFFF : 0x3F;
        ForEachNumberedKey(entry["debug"], limit, where + ".debug", [&](uint64_t reg, const json& v, auto& at) {
            phy.debug[static_cast<uint16_t>(reg)] = Word(v, at);
        });
    }
    if (entry.contains("debug_ports")) {
        const std::string at = where + ".debug_ports";
        const json& ports = entry["debug_ports"];
        if (phy.kind != PhyKind::kQk && phy.kind != PhyKind::kVz134)
            Malformed(at, "only a \"qk\" or \"vz134\" PHY has debug ports");
        if (!ports.is_array() || ports.size() != 2) Malformed(at, "expected [address port, data port]");
        for (size_t i = 0; i < 2; ++i) {
            phy.debugPorts[i] = static_cast<unsigned>(description::NumberAtMost(ports[i], kMdicRegisters - 1, at));
            // [29, 30] passes, while [22, 30] and [16, 31] are refused. For a "vz134" the pair
            // given replaces the default 29 and 30.
            if (phy.debugPorts[i] < 16 || phy.debugPorts[i] == 22 || phy.debugPorts[i] == 31)
                Malformed(at, "ports are paged registers 16-30 but 22");
        }
        if (phy.debugPorts[0] == phy.debugPorts[1]) Malformed(at, "two different registers");
    }
    if (entry.contains("select_reads")) {
        if (phy.kind != PhyKind::kVz139)
            Malformed(where + ".select_reads", "only a \"vz139\" PHY has two page selects");
        phy.selectReads = Word(entry["select_reads"], where + ".select_reads");
    }
    if (entry.contains("emi")) {
        if (!VqtGeneration(phy.kind) || phy.kind == PhyKind::kVz134)
            Malformed(where + ".emi", "only a \"vz133\", \"vz135\" or \"vz131\" PHY has EMI registers");
        ForEachNumberedKey(entry["emi"], 0xFFFF, where + ".emi", [&](uint64_t reg, const json& v, auto& at) {
            phy.emi[static_cast<uint16_t>(reg)] = Word(v, at);
        });
    }
    return phy;
}

// The words a description may use. kNone has none: leaving out "silent" selects it.
constexpr struct {
    std::string_view name;
    PhySilence silence;
} kSilences[] = {{"until_pulse", PhySilence::kUntilPulse},
                 {"until_smbus_forced", PhySilence::kUntilSmbusForced},
                 {"until_pulse_unforced", PhySilence::kUntilPulseUnforced},
                 {"always", PhySilence::kAlways}};

PhySilence LoadSilence(const json& entry, const PhySetup& phy, const std::string& where) {
    if (!entry.contains("silent")) return PhySilence::kNone;
    const std::string at = where + ".silent";
    if (!VqtGeneration(phy.kind)) Malformed(at, "only a PHY of the VQT kinds is silent");
    const json& value = entry["silent"];
    // A value that is not a string matches no entry and ends in the Malformed call below, which
    // does not return.
    for (const auto& known : kSilences) {
        if (value.is_string() && value.get<std::string>() == known.name) return known.silence;
    }
    Malformed(at, "\"until_pulse\", \"until_smbus_forced\", \"until_pulse_unforced\" or \"always\"");
}

}  // namespace

std::span<const description::ObjectKeys* const> PhyObjects() {
    return kPhyObjects;
}

// Checks the whole description before the part is built. What is left out keeps the default of
// PhyPartSetup, apart from the SFP bytes, which are filled with 0xFF here.
std::shared_ptr<Part> LoadPhy(const json& options, const std::string& where) {
    description::OnlyKeys(options, kPhyKeys, where);
    PhyPartSetup setup;
    setup.sfp.fill(0xFF);
    if (options.contains("phys")) {
        // Addresses are counted per bus, so an MDIO PHY at 3 and an I2C PHY at 3 can stand side by
        // side.
        std::set<unsigned> mdio;
        std::set<unsigned> i2c;
        description::ForEachEntry(
            options["phys"], where + ".phys", [&](const json& entry, const std::string& at, size_t) {
                PhySetup phy = LoadEntry(entry, at);
                const bool taken =
                    phy.address ? !mdio.insert(*phy.address).second : !i2c.insert(*phy.i2cAddress).second;
                // A two-address PHY also takes the next address: a "wy" at 1 occupies 2 as well,
                // and a plain PHY at 2 is then refused. The dereference holds because LoadEntry
                // insists on address 1 for these kinds.
                const bool secondTaken = TwoAddresses(phy.kind) && !mdio.insert(*phy.address + 1).second;
                if (taken || secondTaken) Malformed(at, "another PHY answers at that address");
                // The two lists grow together, because PhyPart matches a silence to its PHY by
                // position.
                setup.silence.push_back(LoadSilence(entry, phy, at));
                setup.phys.push_back(std::move(phy));
            });
    }
    if (options.contains("mdic")) setup.mdic = LoadFaults(options["mdic"], kMdicKeys, kMdicRegisters, where + ".mdic");
    if (options.contains("i2c")) {
        const std::string at = where + ".i2c";
        const json& i2c = options["i2c"];
        // Bounded by the size of the module and not by the 256 PHY registers, so that a failure
        // can name any byte offset of the SFP.
        setup.i2c = LoadFaults(i2c, kI2cKeys, kSfpBytes, at);
        if (i2c.contains("sfp")) setup.sfp = LoadSfpBytes(i2c["sfp"], at + ".sfp");
    }
    // `false` removes the register from the part, and an object fills it; `true` is refused since
    // it would say nothing.
    if (options.contains("jaltor") && options["jaltor"].is_boolean()) {
        if (options["jaltor"].get<bool>()) Malformed(where + ".jaltor", "an object, or false");
        setup.hasJaltor = false;
    } else if (options.contains("jaltor")) {
        const std::string at = where + ".jaltor";
        description::OnlyKeys(options["jaltor"], kJaltorKeys, at);
        if (options["jaltor"].contains("registers")) {
            ForEachNumberedKey(options["jaltor"]["registers"], kJaltorRegisters - 1, at + ".registers",
                               [&](uint64_t reg, const json& v, auto& here) { setup.jaltor[reg] = Word(v, here); });
        }
    }
    if (options.contains("mphy")) {
        const std::string at = where + ".mphy";
        const json& mphy = options["mphy"];
        description::OnlyKeys(mphy, kMphyKeys, at);
        if (mphy.contains("registers")) {
            ForEachNumberedKey(mphy["registers"], 0xFFFF, at + ".registers",
                               [&](uint64_t a, const json& v, auto& here) {
                                   setup.mphy[static_cast<uint16_t>(a)] =
                                       static_cast<uint32_t>(description::NumberAtMost(v, 0xFFFFFFFF, here));
                               });
        }
        if (mphy.contains("busy_reads")) {
            setup.mphyBusyReads =
                static_cast<unsigned>(description::NumberAtMost(mphy["busy_reads"], 1000000, at + ".busy_reads"));
        }
        setup.mphyDisabled = description::Flag(mphy, "access_disabled", false, at);
    }
    if (options.contains("lanphypc_us")) setup.lanphypcNs = DurationNs(options, "lanphypc_us", where, kLongestLinkUs);
    if (options.contains("phy_reset_us")) setup.phyResetNs = DurationNs(options, "phy_reset_us", where, kLongestLinkUs);
    // The constructor reads the machine's clock, so the PHYs' start time is the moment of loading.
    return std::make_shared<PhyPart>(std::move(setup));
}

}  // namespace sim::gbe
