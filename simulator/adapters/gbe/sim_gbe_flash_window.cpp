#include "simulator/adapters/gbe/sim_gbe_flash_window.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/little_endian.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/sim_machine.h"

namespace sim::gbe {

namespace {

constexpr uint16_t kHsfstsWriteToClear = kHsfstsDone | kHsfstsError | kHsfstsAccessError;
constexpr uint32_t kSectorField = 0x1FFF;
constexpr uint32_t kWordLanes = 0xFFFF;

uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

}  // namespace

const char* FlashCycleName(FlashCycleKind kind) {
    switch (kind) {
        case FlashCycleKind::kRead:
            return "read";
        case FlashCycleKind::kReserved:
            return "reserved";
        case FlashCycleKind::kWrite:
            return "write";
        case FlashCycleKind::kErase:
            return "erase";
    }
    return "read";
}

const char* FlashFaultName(FlashFaultKind kind) {
    switch (kind) {
        case FlashFaultKind::kNone:
            return "";
        case FlashFaultKind::kError:
            return "error";
        case FlashFaultKind::kHang:
            return "hang";
        case FlashFaultKind::kUnprogrammed:
            return "unprogrammed";
        case FlashFaultKind::kAccessError:
            return "access_error";
    }
    return "";
}

FlashWindowPart::FlashWindowPart(FlashWindowSetup setup, uint64_t startNs)
    : setup_(std::move(setup)), startNs_(startNs), faultMatches_(setup_.faults.size(), 0) {}

std::vector<Part::Field> FlashWindowPart::Fields() const {
    return {{kGfpreg, 0xFFFFFFFF, Path::kFlashWindow},
            {kHsfsts, 0xFFFFFFFF, Path::kFlashWindow},
            {kFlashLinearAddr, 0xFFFFFFFF, Path::kFlashWindow},
            {kFlashData, 0xFFFFFFFF, Path::kFlashWindow}};
}

bool FlashWindowPart::ForeignBusy(uint64_t nowNs) const {
    const uint64_t elapsed = nowNs - startNs_;
    return std::any_of(setup_.foreign.begin(), setup_.foreign.end(), [&](const ForeignCycle& cycle) {
        return elapsed >= cycle.fromNs && (!cycle.untilNs || elapsed < *cycle.untilNs);
    });
}

// Ends the own cycle once its time is up, latching how it ended.
uint16_t FlashWindowPart::Status(uint64_t nowNs) {
    if (running_ && running_->fault != FlashFaultKind::kHang && nowNs >= running_->endNs) {
        latched_ |= kHsfstsDone;
        if (running_->fault == FlashFaultKind::kError) latched_ |= kHsfstsError;
        if (running_->fault == FlashFaultKind::kAccessError) latched_ |= kHsfstsError | kHsfstsAccessError;
        running_.reset();
    }
    uint16_t status = latched_ | static_cast<uint16_t>((setup_.eraseSize & 3) << kHsfstsEraseSizeShift);
    if (running_ || ForeignBusy(nowNs)) status |= kHsfstsInProgress;
    if (setup_.descriptorValid) status |= kHsfstsDescriptorValid;
    return status;
}

uint32_t FlashWindowPart::ReadField(uint64_t reg, uint64_t nowNs) {
    switch (reg) {
        case kGfpreg:
            return (setup_.firstSector & kSectorField) | (setup_.lastSector & kSectorField) << 16;
        case kHsfsts:
            return Status(nowNs) | uint32_t{control_} << 16;
        case kFlashLinearAddr:
            return address_;
        case kFlashData:
            return data_;
        default:
            return 0;
    }
}

void FlashWindowPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) {
    switch (reg) {
        case kHsfsts: {
            if ((lanes & kWordLanes) != 0) {
                Status(nowNs);
                latched_ &= static_cast<uint16_t>(~(value & lanes & kHsfstsWriteToClear));
            }
            const auto controlLanes = static_cast<uint16_t>(lanes >> 16);
            const auto control = static_cast<uint16_t>(value >> 16);
            control_ = static_cast<uint16_t>(Merge(control_, control, controlLanes) & ~kHsflctlGo);
            if ((control & controlLanes & kHsflctlGo) != 0) Start(nowNs);
            break;
        }
        case kFlashLinearAddr:
            address_ = Merge(address_, value, lanes);
            break;
        case kFlashData:
            data_ = Merge(data_, value, lanes);
            break;
        default:
            break;
    }
}

FlashFaultKind FlashWindowPart::FaultFor(FlashCycleKind kind, uint64_t first, uint64_t bytes) {
    FlashFaultKind chosen = FlashFaultKind::kNone;
    for (size_t i = 0; i < setup_.faults.size(); ++i) {
        const FlashFault& fault = setup_.faults[i];
        if (fault.kind && *fault.kind != kind) continue;
        if (fault.address && (*fault.address < first || *fault.address - first >= bytes)) continue;
        const uint64_t match = ++faultMatches_[i];
        const bool holds = match > fault.skip && (fault.forever || match - fault.skip <= fault.count);
        if (holds && chosen == FlashFaultKind::kNone) chosen = fault.fault;
    }
    return chosen;
}

void FlashWindowPart::Start(uint64_t nowNs) {
    Status(nowNs);
    if (running_ || ForeignBusy(nowNs)) return;
    const auto kind = static_cast<FlashCycleKind>(control_ >> kHsflctlCycleShift & 3);
    const uint64_t size = setup_.flash.size();
    FlashCycle cycle{.kind = kind, .address = address_, .startNs = nowNs};
    uint64_t durationNs = kind == FlashCycleKind::kWrite ? setup_.writeNs : setup_.readNs;
    if (kind == FlashCycleKind::kErase) {
        cycle.bytes = EraseBlockBytes(setup_.eraseSize);
        cycle.address = address_ & ~uint64_t{cycle.bytes - 1};
        durationNs = setup_.eraseNs / kFlashSectorBytes * cycle.bytes +
                     setup_.eraseNs % kFlashSectorBytes * cycle.bytes / kFlashSectorBytes;
    } else {
        cycle.bytes = (control_ >> kHsflctlCountShift & 3) + 1u;
    }
    const uint64_t coveredEnd = kind == FlashCycleKind::kErase ? cycle.address + 1 : cycle.address + cycle.bytes;
    if (kind == FlashCycleKind::kReserved) {
        cycle.fault = FlashFaultKind::kError;
    } else if (coveredEnd > size) {
        cycle.fault = FlashFaultKind::kAccessError;
    } else {
        cycle.fault = FaultFor(kind, cycle.address, cycle.bytes);
    }
    const bool acts = cycle.fault == FlashFaultKind::kNone;
    const std::span<uint8_t> flash(setup_.flash);
    switch (kind) {
        case FlashCycleKind::kRead:
            if (acts || cycle.fault == FlashFaultKind::kUnprogrammed) {
                cycle.data.assign(flash.begin() + static_cast<ptrdiff_t>(cycle.address),
                                  flash.begin() + static_cast<ptrdiff_t>(cycle.address + cycle.bytes));
                data_ = 0;
                for (unsigned i = 0; i < cycle.bytes; ++i) data_ |= uint32_t{cycle.data[i]} << 8 * i;
            }
            break;
        case FlashCycleKind::kWrite:
            le::Append32(cycle.data, data_);
            cycle.data.resize(cycle.bytes);
            if (acts) {
                for (unsigned i = 0; i < cycle.bytes; ++i) flash[cycle.address + i] &= cycle.data[i];
            }
            break;
        case FlashCycleKind::kErase:
            if (acts) {
                const auto end = std::min<uint64_t>(cycle.address + cycle.bytes, size);
                std::fill(flash.begin() + static_cast<ptrdiff_t>(cycle.address),
                          flash.begin() + static_cast<ptrdiff_t>(end), uint8_t{0xFF});
            }
            break;
        case FlashCycleKind::kReserved:
            break;
    }
    running_ = Running{.endNs = nowNs + durationNs, .fault = cycle.fault};

    std::vector<std::string> arguments{FlashCycleName(kind), std::to_string(cycle.bytes)};
    if (cycle.fault != FlashFaultKind::kNone) arguments.emplace_back(FlashFaultName(cycle.fault));
    Current().GetRecord().Add({.kind = "gbe_flash_cycle",
                               .subject = Subject(),
                               .arguments = std::move(arguments),
                               .data = cycle.data,
                               .value = static_cast<int64_t>(cycle.address),
                               .timeNs = nowNs});
    cycles_.push_back(std::move(cycle));
}

FlashWindowPart* FindFlashWindow(Controller& controller) {
    return FindPart<FlashWindowPart>(controller);
}

namespace {

using description::json;
using description::Malformed;
using description::Named;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr uint64_t kLargestFlash = 0x4000000;

constexpr std::string_view kFlashWindowKeyList[] = {"size",        "fill",     "contents",         "first_sector",
                                                    "last_sector", "berasesz", "descriptor_valid", "read_us",
                                                    "write_us",    "erase_us", "foreign_cycles",   "faults"};
constexpr ObjectKeys kFlashWindowKeys{"gbe.flash_window", kFlashWindowKeyList};
constexpr std::string_view kContentsKeyList[] = {"at", "bytes", "words"};
constexpr ObjectKeys kContentsKeys{"gbe.flash_window.contents[]", kContentsKeyList};
constexpr std::string_view kForeignKeyList[] = {"from_us", "until_us", "forever"};
constexpr ObjectKeys kForeignKeys{"gbe.flash_window.foreign_cycles[]", kForeignKeyList};
constexpr std::string_view kFaultKeyList[] = {"fault", "cycle", "address", "skip", "count", "forever"};
constexpr ObjectKeys kFaultKeys{"gbe.flash_window.faults[]", kFaultKeyList};
constexpr const ObjectKeys* kFlashWindowObjectList[] = {&kFlashWindowKeys, &kContentsKeys, &kForeignKeys, &kFaultKeys};

constexpr Named<FlashFaultKind> kFaultNames[] = {{"error", FlashFaultKind::kError},
                                                 {"hang", FlashFaultKind::kHang},
                                                 {"unprogrammed", FlashFaultKind::kUnprogrammed}};
constexpr Named<FlashCycleKind> kCycleNames[] = {
    {"read", FlashCycleKind::kRead}, {"write", FlashCycleKind::kWrite}, {"erase", FlashCycleKind::kErase}};

template <typename Value, size_t N>
Value NameOf(const json& value, const Named<Value> (&table)[N], const std::string& where) {
    const Value* found = value.is_string() ? description::FindNamed(table, value.get<std::string>()) : nullptr;
    if (found == nullptr) Malformed(where, "unknown name");
    return *found;
}

void LoadContents(const json& entry, std::vector<uint8_t>& flash, const std::string& where) {
    description::OnlyKeys(entry, kContentsKeys, where);
    if (!entry.contains("at")) Malformed(where, "needs \"at\"");
    if (entry.contains("bytes") == entry.contains("words")) Malformed(where, "needs one of \"bytes\" and \"words\"");
    const uint64_t at = NumberAtMost(entry["at"], flash.size(), where + ".at");
    std::vector<uint8_t> bytes;
    if (entry.contains("bytes")) {
        if (!entry["bytes"].is_string()) Malformed(where + ".bytes", "expected hex text");
        bytes = description::HexBytes(entry["bytes"].get<std::string>(), where + ".bytes");
    } else {
        description::ForEachEntry(entry["words"], where + ".words",
                                  [&](const json& word, const std::string& here, size_t) {
                                      le::Append16(bytes, static_cast<uint16_t>(NumberAtMost(word, 0xFFFF, here)));
                                  });
    }
    if (bytes.size() > flash.size() - at) Malformed(where, "does not fit the flash");
    std::copy(bytes.begin(), bytes.end(), flash.begin() + static_cast<ptrdiff_t>(at));
}

ForeignCycle LoadForeign(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kForeignKeys, where);
    ForeignCycle cycle;
    if (entry.contains("from_us")) cycle.fromNs = DurationNs(entry, "from_us", where);
    const bool forever = description::Flag(entry, "forever", false, where);
    if (forever == entry.contains("until_us")) Malformed(where, "needs one of \"until_us\" and \"forever\"");
    if (!forever) {
        cycle.untilNs = DurationNs(entry, "until_us", where);
        if (*cycle.untilNs <= cycle.fromNs) Malformed(where + ".until_us", "after \"from_us\"");
    }
    return cycle;
}

FlashFault LoadFault(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kFaultKeys, where);
    FlashFault fault;
    if (entry.contains("fault")) fault.fault = NameOf(entry["fault"], kFaultNames, where + ".fault");
    if (entry.contains("cycle")) fault.kind = NameOf(entry["cycle"], kCycleNames, where + ".cycle");
    if (entry.contains("address")) fault.address = description::Number(entry["address"], where + ".address");
    if (entry.contains("skip")) fault.skip = description::Number(entry["skip"], where + ".skip");
    fault.forever = description::Flag(entry, "forever", false, where);
    if (fault.forever && entry.contains("count")) Malformed(where, "\"count\" and \"forever\" exclude each other");
    if (entry.contains("count")) {
        fault.count = description::Number(entry["count"], where + ".count");
        if (fault.count == 0) Malformed(where + ".count", "at least 1");
    }
    return fault;
}

}  // namespace

std::span<const description::ObjectKeys* const> FlashWindowObjects() {
    return kFlashWindowObjectList;
}

void RequireFlashBar(const json& modelOptions, const std::string& where) {
    if (modelOptions.contains("flash_window") && !modelOptions.contains("flash_bar")) {
        Malformed(where + ".flash_window", "needs \"flash_bar\"");
    }
}

std::shared_ptr<Part> LoadFlashWindow(const json& options, const std::string& where) {
    description::OnlyKeys(options, kFlashWindowKeys, where);
    FlashWindowSetup setup;
    uint64_t size = setup.flash.size();
    if (options.contains("size")) {
        size = NumberAtMost(options["size"], kLargestFlash, where + ".size");
        if (size == 0 || size % kFlashSectorBytes != 0) Malformed(where + ".size", "a multiple of 4096, not 0");
    }
    const auto fill = options.contains("fill")
                          ? static_cast<uint8_t>(NumberAtMost(options["fill"], 0xFF, where + ".fill"))
                          : uint8_t{0xFF};
    setup.flash.assign(size, fill);
    if (options.contains("contents")) {
        description::ForEachEntry(
            options["contents"], where + ".contents",
            [&](const json& entry, const std::string& at, size_t) { LoadContents(entry, setup.flash, at); });
    }
    if (options.contains("first_sector")) {
        setup.firstSector =
            static_cast<uint32_t>(NumberAtMost(options["first_sector"], kSectorField, where + ".first_sector"));
    }
    if (options.contains("last_sector")) {
        setup.lastSector =
            static_cast<uint32_t>(NumberAtMost(options["last_sector"], kSectorField, where + ".last_sector"));
    }
    if (options.contains("berasesz")) {
        setup.eraseSize = static_cast<unsigned>(NumberAtMost(options["berasesz"], 3, where + ".berasesz"));
    }
    setup.descriptorValid = description::Flag(options, "descriptor_valid", true, where);
    if (options.contains("read_us")) setup.readNs = DurationNs(options, "read_us", where);
    if (options.contains("write_us")) setup.writeNs = DurationNs(options, "write_us", where);
    // A 64 KiB erase takes 16 times the 4 KiB one.
    if (options.contains("erase_us")) setup.eraseNs = DurationNs(options, "erase_us", where, kLongestDurationUs / 16);
    if (options.contains("foreign_cycles")) {
        description::ForEachEntry(
            options["foreign_cycles"], where + ".foreign_cycles",
            [&](const json& entry, const std::string& at, size_t) { setup.foreign.push_back(LoadForeign(entry, at)); });
    }
    if (options.contains("faults")) {
        description::ForEachEntry(
            options["faults"], where + ".faults",
            [&](const json& entry, const std::string& at, size_t) { setup.faults.push_back(LoadFault(entry, at)); });
    }
    return std::make_shared<FlashWindowPart>(std::move(setup), Current().Clock().MonotonicNs());
}

}  // namespace sim::gbe
