/*
 * Emulates SR-IOV for a gigabit controller: configuration writes on the physical function create
 * and remove virtual functions on the simulated machine. LoadSriov checks the options and builds
 * the part; Meet later finds the PF, fills its capability dwords and hooks the control dword. A
 * write there runs State::Control, which compares the layout the registers ask for with the one in
 * place and, if they differ, removes the old VFs before making new ones. The hook and the part
 * share State, so the select/data register pair looks up whatever VFs the last control write left.
 */
#include "simulator/adapters/gbe/sim_gbe_sriov.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_mailbox.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

// The version sits in bits 16-19 of the header dword, above the id, so id 0x0010 gives 0x00010010
// with a next offset of 0.
constexpr uint32_t kCapabilityVersion = 1u << 16;
// 4 KB, 8 KB, 64 KB, 256 KB, 1 MB and 4 MB pages.
constexpr uint32_t kSupportedPageSizes = 0x553;
// The page size register counts in these units: bit n set means pages of 4096 << n bytes.
constexpr uint64_t kPageBytes = 4096;
// Above this page size a VF's window would not fit a 32-bit BAR.
constexpr uint32_t kLargestPage = 1u << 19;
// VF i's MSI-X window starts 2 * W * i past VF BAR3, although the window itself is kVfWindowBytes
// long.
constexpr unsigned kMsixWindowsPerWindow = 2;
constexpr uint16_t kCommandMemoryAndMaster = kPciCommandMemorySpace | 1u << 2;
// Routing ids are 16 bits: bus in 8, device in 5, function in 3. An id at or past this limit has
// no address on the segment.
constexpr uint32_t kRoutingIds = 0x10000;
constexpr uint32_t kSelectNumberMask = 0x7FFF;
constexpr uint32_t kSelectOffsetMask = 0xFFFF;
constexpr char kVfsKind[] = "gbe_sriov_vfs";
constexpr char kConfigKind[] = "gbe_sriov_config";

constexpr std::string_view kSriovKeyList[] = {"capability", "absent",    "total_vfs", "offset",
                                              "stride",     "page_size", "vf_options"};
constexpr description::ObjectKeys kSriovKeys{"gbe.sriov", kSriovKeyList};
constexpr const description::ObjectKeys* kSriovObjectList[] = {&kSriovKeys};
// The VF's BARs, header and capability come from the PF.
constexpr const char* kRefusedVfKeys[] = {"io_bar", "flash_bar", "msix_bar", "config", "sriov"};

// The inverse of RoutingId within one segment: 0x0382 splits into bus 3, device 0x10, function 2.
// The id must be below kRoutingIds, since the bus cast would drop higher bits.
PciAddress AddressOfRoutingId(uint32_t segment, uint32_t id) {
    return {.segment = segment,
            .bus = static_cast<uint8_t>(id >> 8),
            .device = static_cast<uint8_t>(id >> 3 & 0x1F),
            .function = static_cast<uint8_t>(id & 7)};
}

uint32_t RoutingId(const PciAddress& address) {
    return uint32_t{address.bus} << 8 | uint32_t{address.device} << 3 | address.function;
}

}  // namespace

// Held by shared pointer from both the part and the PF's control dword writer, so the writer's
// state stays valid even if the part goes first.
struct SriovPart::State {
    // What the VFs were made from: a write leaving the same keeps them.
    struct Layout {
        // These four values are the whole test for keeping the VFs. Anything new that Make takes
        // from PF registers and that should cause a rebuild must be added here, where the
        // defaulted comparison picks it up.
        unsigned count = 0;
        uint32_t bar0 = 0;
        uint32_t bar3 = 0;
        uint64_t window = 0;
        friend bool operator==(const Layout&, const Layout&) = default;
    };

    // Fixed once the part is constructed; OptionsOf works on a copy of its vfOptions.
    SriovSetup setup;
    PciAddress pf;
    // The PF, which owns the behaviours that hold this state.
    PciFunction* function = nullptr;
    std::vector<Vf> vfs;
    // Empty while the VFs are disabled, so enabling again with unchanged registers still builds
    // them.
    std::optional<Layout> layout;

    // Adds what is particular to one VF to the shared options: its number, and a mailbox on the
    // "vf" side. Number and side overwrite whatever the description gave, while a "pf_function"
    // given there wins over the link to this PF. Indexing "vf" and "mailbox" relies on LoadSriov
    // having refused values that are not objects.
    json OptionsOf(unsigned number, bool linkPf) const {
        json options = setup.vfOptions;
        json vf = options.contains("vf") ? options["vf"] : json::object();
        vf["number"] = number;
        options["vf"] = vf;
        json mailbox = options.contains("mailbox") ? options["mailbox"] : json::object();
        mailbox["side"] = "vf";
        mailbox["vf"] = number;
        if (linkPf && !mailbox.contains("pf_function")) mailbox["pf_function"] = pf.Text();
        options["mailbox"] = mailbox;
        return options;
    }

    // Reads the layout from the PF's current registers. Page size 8 gives W = 8 * 4096 = 0x8000;
    // page size 2 gives 0x2000, which is raised to the 0x4000 minimum. A count of 9 with totalVfs
    // 6 becomes 6. The low four bits of both BARs are flags, not address, and are masked off.
    Layout Wanted() const {
        const uint32_t page = function->Dword(kSriovPageSizeOffset);
        // A page size of more than one bit takes its lowest.
        const uint32_t lowest = page & (~page + 1);
        // A page size of 0 has no lowest bit and counts as 1, so the window is still the minimum.
        Layout wanted{.count = std::min<unsigned>(function->Dword(kSriovNumberOffset) & 0xF, setup.totalVfs),
                      .bar0 = function->Dword(kSriovBar0Offset) & ~0xFu,
                      .bar3 = function->Dword(kSriovBar3Offset) & ~0xFu,
                      .window = std::max<uint64_t>(uint64_t{lowest == 0 ? 1 : lowest} * kPageBytes, kVfWindowBytes)};
        // Making no VFs replaces a window that would not fit: 1 << 20 pages of 4 KB are 4 GB.
        if (lowest > kLargestPage) wanted.count = 0;
        return wanted;
    }

    // Runs on writes of the control dword. Count, page size and BAR writes have no effect on
    // existing VFs until the next control write, so a driver can program them in any order first.
    // The new control value comes in as the argument instead of being read back from the PF.
    void Control(uint32_t control) {
        const size_t before = vfs.size();
        if ((control & (kSriovVfEnable | kSriovVfMemoryEnable)) != (kSriovVfEnable | kSriovVfMemoryEnable)) {
            Remove();
            layout.reset();
        } else {
            const Layout wanted = Wanted();
            // Rewriting the same enable bits must not rebuild the VFs, or their register state and
            // any mappings' targets would be lost.
            if (layout == wanted) return;
            // Removal comes first because the new VFs usually take the same addresses as the old
            // ones.
            Remove();
            Make(wanted);
            layout = wanted;
        }
        // A control write that finds none and leaves none is not recorded. A replacement adds one
        // record with the new count, without a 0 in between.
        if (before == 0 && vfs.empty()) return;
        Machine& machine = Current();
        machine.GetRecord().Add({.kind = kVfsKind,
                                 .subject = pf.Text(),
                                 .value = static_cast<int64_t>(vfs.size()),
                                 .timeNs = machine.Clock().MonotonicNs()});
    }

    // Takes a VF off the machine if its address still holds that same function; another function
    // installed there since is left alone. Holders of a shared pointer to a removed VF keep a live
    // object that the machine no longer lists.
    void Remove() {
        Machine& machine = Current();
        for (const Vf& vf : vfs) {
            if (FindPciFunction(machine, vf.function->Address()) == vf.function) {
                RemovePciFunction(machine, vf.function->Address());
            }
        }
        vfs.clear();
    }

    // Builds up to made.count VFs. VF numbers follow i even when one is skipped, so `vfs` may have
    // gaps and an index into it need not equal the VF number; lookups compare `number`.
    void Make(const Layout& made) {
        Machine& machine = Current();
        const bool linkPf = PfMailboxOf(pf) != nullptr;
        for (unsigned i = 0; i < made.count; ++i) {
            // The sum is 32 bits wide, so an id past 0xFFFF is seen and not wrapped. Ids do not
            // decrease with i, so the first one out of range ends the loop. With the defaults, PF
            // 0x0300 puts VF 3 at 0x0300 + 128 + 6 = 0x0386.
            const uint32_t id = RoutingId(pf) + setup.offset + i * uint32_t{setup.stride};
            if (id >= kRoutingIds) break;
            const PciAddress address = AddressOfRoutingId(pf.segment, id);
            // An offset of 0 would put VF 0 on the PF itself, and a stride of 0 would put the VFs
            // on one address. Those are skipped so that one function does not displace another.
            if (address == pf ||
                std::any_of(vfs.begin(), vfs.end(), [&](const Vf& vf) { return vf.function->Address() == address; })) {
                continue;
            }
            auto vf = std::make_shared<PciFunction>(address, function->VendorId(), kSriovVfDevice,
                                                    PciFunction::kExtendedConfigSize);
            vf->SetClass(0x02, 0x00);
            // Dword 0x08 holds the revision in its low byte and the class code above it; the cast
            // keeps the revision.
            vf->SetRevision(static_cast<uint8_t>(function->Dword(0x08)));
            const uint32_t subsystem = function->Dword(0x2C);
            vf->SetSubsystem(static_cast<uint16_t>(subsystem), static_cast<uint16_t>(subsystem >> 16));
            // Computed in 32 bits, as the PF's BAR registers hold them.
            const auto bar0 = static_cast<uint32_t>(made.bar0 + made.window * i);
            const auto bar3 = static_cast<uint32_t>(made.bar3 + kMsixWindowsPerWindow * made.window * i);
            vf->SetBar(0, {.kind = PciBarKind::kMemory32, .address = bar0, .size = made.window});
            vf->SetBar(3, {.kind = PciBarKind::kMemory32, .address = bar3, .size = kVfWindowBytes});
            // Memory decoding and bus mastering are on from the start, so a VF's BARs answer
            // without a write to its command register.
            vf->SetWord(kPciCommandOffset, kCommandMemoryAndMaster);
            // Installed before the model is bound, so the catch below has to take it off again
            // when binding throws.
            InstallPciFunction(machine, vf);
            try {
                auto controller = std::dynamic_pointer_cast<Controller>(BindAdapter(
                    *vf, std::nullopt, Controller::kModelName, OptionsOf(i, linkPf), setup.where + ".vf_options"));
                vf->BindRegisters(0, controller);
                // BAR 3 leads to the same controller through its MSI-X path, so both windows act
                // on one model.
                vf->BindRegisters(3, WindowBlock(controller, Path::kMsix));
                vfs.push_back({.number = i, .function = vf, .controller = std::move(controller)});
            } catch (const std::exception&) {
                // The options were tried when the part loaded; a VF that still cannot be built is left out.
                RemovePciFunction(machine, address);
            }
        }
    }
};

// Touches neither the machine nor the PF; that waits for Meet.
SriovPart::SriovPart(SriovSetup setup) : state_(std::make_shared<State>()) {
    state_->setup = std::move(setup);
}

// Connects the part to its PF, once. Being called from the const Fields is why met_ is mutable.
// The checks and the trial build come before any change to the PF's configuration space.
void SriovPart::Meet() const {
    if (met_) return;
    met_ = true;
    const SriovSetup& setup = state_->setup;
    Machine& machine = Current();
    const auto address = PciAddress::FromText(Subject());
    const auto function = address ? FindPciFunction(machine, *address) : nullptr;
    if (function == nullptr) Malformed(setup.where, "no function " + Subject() + " on the machine");
    if (function->ConfigSize() != PciFunction::kExtendedConfigSize) {
        Malformed(setup.where, "the function needs a configuration space of 4096 bytes (config_size)");
    }
    // A VF that cannot be built is refused now, not at the configuration write that would make it.
    auto trial = std::make_shared<PciFunction>(
        PciAddress{.segment = std::numeric_limits<uint32_t>::max(), .bus = 0xFF, .device = 31, .function = 7},
        function->VendorId(), kSriovVfDevice, PciFunction::kExtendedConfigSize);
    // The trial function is not installed and its controller is dropped. It has no PF link,
    // because state_->pf is not set yet.
    BindAdapter(*trial, std::nullopt, Controller::kModelName, state_->OptionsOf(0, false), setup.where + ".vf_options");

    state_->pf = *address;
    // A raw pointer, because the PF holds the writer that holds this state; a shared pointer back
    // would keep both alive forever.
    state_->function = function.get();
    PciFunction& pf = *function;
    // The value is set before the bits are made read-only, and the mask covers the whole dword.
    const auto fixed = [&pf](uint32_t offset, uint32_t value) {
        pf.SetDword(offset, value);
        pf.SetReadOnlyBits(offset, 0xFFFFFFFF);
    };
    // "absent" clears just the header. The other dwords are still filled in and the control writer
    // is still installed.
    fixed(kSriovCapabilityOffset, setup.absent ? 0 : setup.capability | kCapabilityVersion);
    // Initial VFs in the low half, total in the high half, both the same: 8 gives 0x00080008.
    fixed(kSriovTotalOffset, setup.totalVfs << 16 | setup.totalVfs);
    fixed(kSriovOffsetStrideOffset, uint32_t{setup.stride} << 16 | setup.offset);
    fixed(kSriovDeviceOffset, uint32_t{kSriovVfDevice} << 16);
    fixed(kSriovPageSizesOffset, kSupportedPageSizes);
    pf.SetDword(kSriovPageSizeOffset, setup.pageSize);
    // Captures the shared state and not `this`, so it does not depend on the part's lifetime.
    pf.SetDwordWriter(kSriovControlOffset, [state = state_](uint32_t, uint32_t written, uint8_t) {
        state->Control(written);
        return written;
    });
}

std::vector<Part::Field> SriovPart::Fields() const {
    Meet();
    return {{kVfConfigSelect, 0xFFFFFFFF}, {kVfConfigData, 0xFFFFFFFF}};
}

const std::vector<SriovPart::Vf>& SriovPart::Vfs() const {
    return state_->vfs;
}

std::shared_ptr<Controller> SriovPart::VfController(unsigned number) const {
    for (const Vf& vf : state_->vfs) {
        if (vf.number == number) return vf.controller;
    }
    return nullptr;
}

// Decodes the select register: 0x80020040 is VF 2, byte offset 0x40. The low two offset bits are
// dropped to give a whole dword. For a VF number that does not exist the offset is still returned,
// so the record shows it; with bit 31 clear it is 0.
SriovPart::Target SriovPart::Selected() const {
    if ((select_ & kVfConfigSelectEnable) == 0) return {};
    const unsigned number = select_ >> 16 & kSelectNumberMask;
    const uint32_t offset = select_ & kSelectOffsetMask & ~3u;
    for (const Vf& vf : state_->vfs) {
        if (vf.number == number) return {.function = vf.function.get(), .number = number, .offset = offset};
    }
    return {.offset = offset};
}

// The record's value is the configuration offset; the dword read or written goes in `data`,
// little-endian.
void SriovPart::NoteWindow(bool write, const Target& target, uint32_t value, uint64_t nowNs) const {
    std::vector<uint8_t> data;
    le::Append32(data, value);
    Current().GetRecord().Add(
        {.kind = kConfigKind,
         .subject = Subject(),
         .arguments = {write ? "write" : "read", target.function != nullptr ? std::to_string(target.number) : "none"},
         .data = std::move(data),
         .value = target.offset,
         .timeNs = nowNs});
}

uint32_t SriovPart::ReadField(uint64_t reg, uint64_t nowNs) {
    if (reg == kVfConfigSelect) return select_;
    const Target target = Selected();
    const uint32_t value = target.function != nullptr ? target.function->ReadDword(target.offset) : 0xFFFFFFFF;
    NoteWindow(false, target, value, nowNs);
    return value;
}

// `lanes` has ones in the bits being written. A select write merges just those: 0x80020000 written
// with 0x40 on lanes 0xFF becomes 0x80020040.
void SriovPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    if (reg == kVfConfigSelect) {
        select_ = (select_ & ~lanes) | (value & lanes);
        return;
    }
    const Target target = Selected();
    if (target.function != nullptr) {
        uint8_t bytes = 0;
        for (unsigned byte = 0; byte < 4; ++byte) {
            // Turns the bit mask into one enable bit per byte, as the configuration write takes
            // it: lanes 0x0000FFFF give 0b0011.
            if ((lanes >> 8 * byte & 0xFF) != 0) bytes |= static_cast<uint8_t>(1u << byte);
        }
        target.function->WriteDword(target.offset, value, bytes);
    }
    // Noted even when no VF was selected and the value was dropped.
    NoteWindow(true, target, value & lanes, nowNs);
}

// Clears the selection alone; the VFs and the PF's configuration dwords stay as they are.
void SriovPart::DeviceReset(uint64_t) {
    select_ = 0;
}

std::span<const description::ObjectKeys* const> SriovObjects() {
    return kSriovObjectList;
}

// Options left out keep SriovSetup's defaults. The bounds passed to NumberAtMost are what make the
// narrowing casts lossless.
std::shared_ptr<Part> LoadSriov(const json& options, const std::string& where) {
    description::OnlyKeys(options, kSriovKeys, where);
    SriovSetup setup;
    setup.where = where;
    if (options.contains("capability")) {
        setup.capability =
            static_cast<uint16_t>(description::NumberAtMost(options["capability"], 0xFFFF, where + ".capability"));
    }
    setup.absent = description::Flag(options, "absent", false, where);
    if (options.contains("total_vfs")) {
        setup.totalVfs =
            static_cast<unsigned>(description::NumberAtMost(options["total_vfs"], kMostSriovVfs, where + ".total_vfs"));
    }
    if (options.contains("offset")) {
        setup.offset = static_cast<uint16_t>(description::NumberAtMost(options["offset"], 0xFFFF, where + ".offset"));
    }
    if (options.contains("stride")) {
        setup.stride = static_cast<uint16_t>(description::NumberAtMost(options["stride"], 0xFFFF, where + ".stride"));
    }
    // The full 32-bit range is accepted; Wanted deals with zero, several bits or too large a page
    // when VFs are enabled.
    if (options.contains("page_size")) {
        setup.pageSize = static_cast<uint32_t>(description::NumberAtMost(
            options["page_size"], std::numeric_limits<uint32_t>::max(), where + ".page_size"));
    }
    if (options.contains("vf_options")) {
        const std::string at = where + ".vf_options";
        const json& vf = options["vf_options"];
        if (!vf.is_object()) Malformed(at, "expected an object of gbe model options");
        for (const char* key : kRefusedVfKeys) {
            if (vf.contains(key)) Malformed(at + "." + key, "a VF's BARs, header and capabilities come from the PF");
        }
        // OptionsOf adds keys inside these two, so they must be objects. Their contents are
        // checked by the trial build in Meet.
        for (const char* key : {"vf", "mailbox"}) {
            if (vf.contains(key) && !vf[key].is_object()) Malformed(at + "." + key, "expected an object");
        }
        setup.vfOptions = vf;
    }
    return std::make_shared<SriovPart>(std::move(setup));
}

}  // namespace sim::gbe
