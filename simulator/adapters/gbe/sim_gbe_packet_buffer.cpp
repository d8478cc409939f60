/*
 * Models an on-chip packet buffer behind registers, reached either through a memory window, which
 * one family pages, or as 16-byte lines moved to and from four data registers. The loader
 * validates the JSON options into a setup, from which the constructor derives the list of answered
 * registers; ReadField and WriteField then decode those same offsets, ending in a fall-through for
 * the last group. Buffer dwords sit in a sparse map keyed by region and byte address. A device
 * reset puts the register state back to the setup but leaves the buffer, the caches and the load
 * and store counters alone.
 */
#include "simulator/adapters/gbe/sim_gbe_packet_buffer.h"

#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Takes the bits set in lanes from value and the others from old: old 0x11223344, value 0xAABBCCDD
// and lanes 0xFF give 0x112233DD.
uint32_t Merge(uint32_t old, uint32_t value, uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
}

bool Within(uint64_t reg, uint64_t first, uint64_t bytes) {
    return reg >= first && reg < first + bytes;
}

}  // namespace

// The argument is moved into setup_, so the body must read setup_ and not the parameter. Every
// register listed here needs a matching branch in ReadField and WriteField, because their last
// branches compute an index or address from whatever offset is left.
PacketBufferPart::PacketBufferPart(PacketBufferSetup setup) : setup_(std::move(setup)) {
    for (const auto& [reg, value] : setup_.sizes) fields_.push_back({reg, 0xFFFFFFFF});
    switch (setup_.family) {
        case BufferFamily::kVz10x:
            for (uint64_t reg = kBufferWindow; reg < kBufferWindow + kBufferWindowBytes; reg += Store::kRegisterSize) {
                fields_.push_back({reg, 0xFFFFFFFF});
            }
            break;
        case BufferFamily::kVz121:
            fields_.push_back({kBufferPage, 0xFFFFFFFF});
            for (uint64_t reg = kBufferWindow; reg < kBufferWindow + kBufferPageBytes; reg += Store::kRegisterSize) {
                fields_.push_back({reg, 0xFFFFFFFF});
            }
            break;
        default:
            fields_.push_back({kBufferAccess, 0xFFFFFFFF});
            for (unsigned k = 0; k < kBufferLineDwords; ++k) {
                fields_.push_back({kBufferData + Store::kRegisterSize * k, 0xFFFFFFFF});
            }
            break;
    }
    if (setup_.descriptorCaches) {
        fields_.push_back({kRxCachePage, kCachePageBits});
        fields_.push_back({kTxCachePage, kCachePageBits});
        for (const uint64_t window : {kRxCacheWindow, kTxCacheWindow}) {
            for (unsigned dword = 0; dword < kCachePageDwords; ++dword) {
                fields_.push_back({window + Store::kRegisterSize * dword, 0xFFFFFFFF});
            }
        }
    }
    // Buffer and caches are filled here and not in Restore, since Restore also runs at a device
    // reset, which they must survive.
    memory_ = setup_.contents;
    for (unsigned cache = 0; cache < caches_.size(); ++cache) {
        caches_[cache] = setup_.caches[cache];
        // Pads a short list with zeros, so the highest index a window read can form, 3 * 1024 +
        // 1023 = 4095, stays in range.
        caches_[cache].resize(kCacheDwords);
    }
    Restore();
}

// True for every family except the two window ones. A family added to the enum counts as a line
// family here, in the constructor's default branch and in LoadContents unless all three are
// changed.
bool PacketBufferPart::Lines() const {
    return setup_.family != BufferFamily::kVz10x && setup_.family != BufferFamily::kVz121;
}

void PacketBufferPart::Restore() {
    sizes_ = setup_.sizes;
    access_ = 0;
    line_ = {};
    page_ = 0;
    cachePages_ = {};
}

std::vector<Part::Field> PacketBufferPart::Fields() const {
    return fields_;
}

// On vz121 with page 2, register 0x10010 reaches byte 0x2010. The page is widened to 64 bits
// before the multiplication because a 32-bit product would wrap for large page numbers.
uint64_t PacketBufferPart::WindowAddress(uint64_t reg) const {
    const uint64_t offset = reg - kBufferWindow;
    return setup_.family == BufferFamily::kVz121 ? uint64_t{page_} * kBufferPageBytes + offset : offset;
}

// Looks up without inserting, so reading an address that was never written gives 0 and does not
// grow the map.
uint32_t PacketBufferPart::Dword(unsigned region, uint64_t address) const {
    const auto found = memory_.find({region, address});
    return found != memory_.end() ? found->second : 0;
}

// The address is used as the key unchanged, so one that is not a multiple of 4 would create an
// entry that no register access finds.
void PacketBufferPart::SetDword(unsigned region, uint64_t address, uint32_t value) {
    memory_[{region, address}] = value;
}

uint32_t PacketBufferPart::ReadField(uint64_t reg, uint64_t) {
    if (const auto size = sizes_.find(reg); size != sizes_.end()) return size->second;
    if (setup_.descriptorCaches) {
        if (reg == kRxCachePage) return cachePages_[kRxCache];
        if (reg == kTxCachePage) return cachePages_[kTxCache];
        for (const CacheKind cache : {kRxCache, kTxCache}) {
            const uint64_t window = cache == kRxCache ? kRxCacheWindow : kTxCacheWindow;
            if (Within(reg, window, Store::kRegisterSize * kCachePageDwords)) {
                const auto dword = static_cast<unsigned>((reg - window) / Store::kRegisterSize);
                // With page 3 selected, dword 5 of the window is cache dword 3 * 1024 + 5 = 3077.
                return caches_[cache][cachePages_[cache] * kCachePageDwords + dword];
            }
        }
    }
    if (Lines()) {
        // WriteField leaves the request bits in access_, so they are masked out here to read as 0.
        if (reg == kBufferAccess) return access_ & ~(kBufferReadRequest | kBufferWriteCommit);
        // Only the four data registers are left at this point: 0x3118 gives (0x3118 - 0x3110) / 4
        // = 2.
        return line_[(reg - kBufferData) / Store::kRegisterSize];
    }
    if (reg == kBufferPage) return page_;
    return Dword(kRegionRx, WindowAddress(reg));
}

void PacketBufferPart::WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t) {
    if (const auto size = sizes_.find(reg); size != sizes_.end()) {
        size->second = Merge(size->second, value, lanes);
        return;
    }
    if (setup_.descriptorCaches) {
        // The windows are read only; the page selects keep their two bits.
        if (reg == kRxCachePage) cachePages_[kRxCache] = Merge(cachePages_[kRxCache], value, lanes) & kCachePageBits;
        if (reg == kTxCachePage) cachePages_[kTxCache] = Merge(cachePages_[kTxCache], value, lanes) & kCachePageBits;
        const uint64_t windowBytes = Store::kRegisterSize * kCachePageDwords;
        // Cache accesses must end here. Falling through, a window offset such as 0x6000 would
        // index far past line_ in the line families, or give a wrapped buffer address on vz121.
        if (reg == kRxCachePage || reg == kTxCachePage || Within(reg, kRxCacheWindow, windowBytes) ||
            Within(reg, kTxCacheWindow, windowBytes)) {
            return;
        }
    }
    if (Lines()) {
        if (reg != kBufferAccess) {
            // A data register write changes only the line held here; the buffer sees it when a
            // later access write asks for a store.
            uint32_t& dword = line_[(reg - kBufferData) / Store::kRegisterSize];
            dword = Merge(dword, value, lanes);
            return;
        }
        access_ = Merge(access_, value, lanes);
        const auto region = static_cast<unsigned>(access_ >> kBufferRegionShift & kBufferRegionBits);
        const uint64_t line = access_ & kBufferLineAddress;
        // Only a request whose byte the write covers is carried out: the store first, then the load.
        if ((value & lanes & kBufferWriteCommit) != 0) {
            for (unsigned k = 0; k < kBufferLineDwords; ++k)
                SetDword(region, line + Store::kRegisterSize * k, line_[k]);
            ++stores_;
        }
        // When one write sets both requests, the load fetches the line just stored, so the data
        // registers keep their values while both counters rise.
        if ((value & lanes & kBufferReadRequest) != 0) {
            for (unsigned k = 0; k < kBufferLineDwords; ++k) line_[k] = Dword(region, line + Store::kRegisterSize * k);
            ++loads_;
        }
        return;
    }
    if (reg == kBufferPage) {
        page_ = Merge(page_, value, lanes);
        return;
    }
    const uint64_t address = WindowAddress(reg);
    // The old dword is read first so that a partial write keeps the bytes it does not cover.
    SetDword(kRegionRx, address, Merge(Dword(kRegionRx, address), value, lanes));
}

void PacketBufferPart::DeviceReset(uint64_t) {
    Restore();
}

void PacketBufferPart::Joined(Part& other) {
    std::unordered_map<uint64_t, uint32_t> mine;
    // Offsets are rounded down to their dword and the masks combined, so several fields within one
    // register are compared as a whole.
    for (const Field& field : fields_) mine[field.reg & ~(Store::kRegisterSize - 1)] |= field.mask;
    for (const Field& theirs : other.Fields()) {
        // Fields on another access path cannot clash with these memory registers, and an empty
        // mask claims no bits.
        if (theirs.path != Path::kMemory || theirs.mask == 0) continue;
        const uint64_t reg = theirs.reg & ~(Store::kRegisterSize - 1);
        const auto found = mine.find(reg);
        if (found == mine.end()) continue;
        // Sharing a register is allowed as long as the masks are disjoint. The cache page selects,
        // for instance, claim only bits 0-1.
        if (const uint32_t both = found->second & theirs.mask; both != 0) {
            Malformed(setup_.where, "register " + Hex(reg, 5) + " bits " + Hex(both, 8) + " belong to another part");
        }
    }
}

namespace {

constexpr std::string_view kKeyList[] = {"family",      "pba",      "rx_size",          "tx_size",
                                         "switch_size", "contents", "descriptor_caches"};
constexpr description::ObjectKeys kKeys{"gbe.packet_buffer", kKeyList};
constexpr std::string_view kContentKeyList[] = {"region", "address", "dwords"};
constexpr description::ObjectKeys kContentKeys{"gbe.packet_buffer.contents[]", kContentKeyList};
constexpr std::string_view kCacheKeyList[] = {"rx", "tx"};
constexpr description::ObjectKeys kCacheKeys{"gbe.packet_buffer.descriptor_caches", kCacheKeyList};
constexpr const description::ObjectKeys* kObjectList[] = {&kKeys, &kContentKeys, &kCacheKeys};

constexpr description::Named<BufferFamily> kFamilies[] = {{"vz10x", BufferFamily::kVz10x},
                                                          {"vz121", BufferFamily::kVz121},
                                                          {"yelvan", BufferFamily::kYelvan},
                                                          {"vz123", BufferFamily::kVz123},
                                                          {"vz126", BufferFamily::kVz126}};

struct SizeKey {
    const char* key;
    uint64_t reg;
};
// Drives the loop in LoadPacketBuffer. A new row also needs its key in kKeyList, which OnlyKeys
// checks first, and a decision in HasSize.
constexpr SizeKey kSizeKeys[] = {
    {"pba", kBufferPba}, {"rx_size", kBufferRxSize}, {"tx_size", kBufferTxSize}, {"switch_size", kBufferSwitchSize}};

// Which size registers a family has.
bool HasSize(BufferFamily family, uint64_t reg) {
    switch (family) {
        case BufferFamily::kVz10x:
        case BufferFamily::kVz121:
            return reg == kBufferPba;
        case BufferFamily::kYelvan:
            // This accepts the receive, transmit and switch sizes, and holds only because callers
            // pass offsets taken from kSizeKeys.
            return reg != kBufferPba;
        default:
            return reg == kBufferRxSize || reg == kBufferTxSize;
    }
}

// The buffer's bytes a family's accesses can reach: a line address's 18 bits, the window, or 32-bit pages of it.
uint64_t ReachedBytes(BufferFamily family) {
    switch (family) {
        case BufferFamily::kVz10x:
            return kBufferWindowBytes;
        case BufferFamily::kVz121:
            // The page register is 32 bits wide, so there are 2^32 pages of 4096 bytes, 2^44 bytes
            // in all. Widening before the + 1 keeps the sum from wrapping to 0.
            return (uint64_t{std::numeric_limits<uint32_t>::max()} + 1) * kBufferPageBytes;
        default:
            // The highest line starts at 0x3FFF0 and is 16 bytes long, which gives 0x40000 bytes.
            return kBufferLineAddress + 0x10;
    }
}

uint32_t Value32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(description::NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

std::vector<uint32_t> Dwords(const json& list, size_t most, const std::string& where) {
    std::vector<uint32_t> dwords;
    description::ForEachEntry(
        list, where, [&](const json& each, const std::string& at, size_t) { dwords.push_back(Value32(each, at)); });
    if (dwords.size() > most) Malformed(where, "at most " + std::to_string(most) + " dwords");
    return dwords;
}

void LoadContents(const json& list, PacketBufferSetup& setup, const std::string& where) {
    const bool lines = setup.family != BufferFamily::kVz10x && setup.family != BufferFamily::kVz121;
    description::ForEachEntry(list, where, [&](const json& entry, const std::string& at, size_t) {
        description::OnlyKeys(entry, kContentKeys, at);
        if (!entry.contains("address") || !entry.contains("dwords")) Malformed(at, "needs \"address\" and \"dwords\"");
        unsigned region = kRegionRx;
        if (entry.contains("region")) {
            region =
                static_cast<unsigned>(description::NumberAtMost(entry["region"], kBufferRegionBits, at + ".region"));
            // Window accesses go to region 0, so contents placed in another region could not be
            // reached through the registers.
            if (!lines && region != kRegionRx) Malformed(at + ".region", "the window families have region 0 alone");
        }
        const uint64_t address = description::Number(entry["address"], at + ".address");
        if (address % Store::kRegisterSize != 0) Malformed(at + ".address", "a multiple of 4");
        const uint64_t limit = ReachedBytes(setup.family);
        // This must precede the subtraction below, which would wrap for an address past the limit.
        // In a line family, address 0x3FFF8 leaves (0x40000 - 0x3FFF8) / 4 = 2 dwords.
        if (address >= limit) Malformed(at + ".address", "beyond the bytes the family reaches");
        const std::vector<uint32_t> dwords =
            Dwords(entry["dwords"], (limit - address) / Store::kRegisterSize, at + ".dwords");
        for (size_t i = 0; i < dwords.size(); ++i)
            setup.contents[{region, address + Store::kRegisterSize * i}] = dwords[i];
    });
}

}  // namespace

std::span<const description::ObjectKeys* const> PacketBufferObjects() {
    return kObjectList;
}

std::shared_ptr<Part> LoadPacketBuffer(const json& options, const std::string& where) {
    description::OnlyKeys(options, kKeys, where);
    // The path is kept in the setup because Joined reports register clashes with it after loading
    // is over.
    PacketBufferSetup setup{.where = where};
    if (!options.contains("family")) Malformed(where, "needs \"family\"");
    const json& family = options["family"];
    // A family that is not a string takes the same path as an unknown name and gets the same
    // message.
    const BufferFamily* found =
        family.is_string() ? description::FindNamed(kFamilies, family.get<std::string>()) : nullptr;
    // The dereference below relies on Malformed not returning. The family has to be settled first,
    // since the size and contents checks depend on it.
    if (found == nullptr) Malformed(where + ".family", "one of \"vz10x\", \"vz121\", \"yelvan\", \"vz123\", \"vz126\"");
    setup.family = *found;
    for (const SizeKey& size : kSizeKeys) {
        if (!options.contains(size.key)) continue;
        const std::string at = where + "." + size.key;
        if (!HasSize(setup.family, size.reg)) Malformed(at, "not a size register of this family");
        setup.sizes[size.reg] = Value32(options[size.key], at);
    }
    if (options.contains("contents")) LoadContents(options["contents"], setup, where + ".contents");
    if (options.contains("descriptor_caches")) {
        const std::string at = where + ".descriptor_caches";
        if (setup.family == BufferFamily::kVz10x) Malformed(at, "the vz10x family has no descriptor caches");
        const json& caches = options["descriptor_caches"];
        description::OnlyKeys(caches, kCacheKeys, at);
        // The key's presence alone switches the caches on; an empty object gives caches that read
        // 0 throughout.
        setup.descriptorCaches = true;
        if (caches.contains("rx")) setup.caches[kRxCache] = Dwords(caches["rx"], kCacheDwords, at + ".rx");
        if (caches.contains("tx")) setup.caches[kTxCache] = Dwords(caches["tx"], kCacheDwords, at + ".tx");
    }
    return std::make_shared<PacketBufferPart>(std::move(setup));
}

}  // namespace sim::gbe
