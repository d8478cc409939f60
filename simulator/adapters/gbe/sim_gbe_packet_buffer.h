// The "packet_buffer" part of the gigabit controller: the on-chip packet buffer as the diagnostics reach it, by
// family.
// - "vz10x": the buffer in the 64 KB window 0x10000-0x1FFFC, byte address = offset - 0x10000.
// - "vz121": a 4 KB page of it at 0x10000-0x10FFC, the page in 0x3400 (byte address = page << 12 | offset).
// - "yelvan", "vz123", "vz126": 16-byte lines through the access control 0x3100 (bits 0-17 the line's byte address,
//   the low four bits ignored; bits 19-20 the region; bit 30 loads the line into the data registers 0x3110-0x311C,
//   bit 31 stores them back; both read 0) and the four data registers.
// The size registers the description gives (PBA 0x1000; 0x2404, 0x3404 and 0x3004) read as written and return to
// the given values at each device reset. With "descriptor_caches" the receive and transmit descriptor caches: page
// select 0x25FC/0x35FC bits 0-1, windows 0x6000/0x7000 of 1,024 dwords, read only. The buffer and the caches keep
// their contents over a device reset. A register another part answers is refused beside it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kBufferPba = 0x01000;
inline constexpr uint64_t kBufferRxSize = 0x02404;
inline constexpr uint64_t kBufferTxSize = 0x03404;
inline constexpr uint64_t kBufferSwitchSize = 0x03004;
inline constexpr uint64_t kBufferAccess = 0x03100;
inline constexpr uint64_t kBufferData = 0x03110;
inline constexpr unsigned kBufferLineDwords = 4;
inline constexpr uint64_t kBufferPage = 0x03400;
inline constexpr uint64_t kBufferWindow = 0x10000;
inline constexpr uint64_t kBufferWindowBytes = 0x10000;
inline constexpr uint64_t kBufferPageBytes = 0x1000;
inline constexpr uint32_t kBufferReadRequest = 1u << 30;
inline constexpr uint32_t kBufferWriteCommit = 1u << 31;
inline constexpr uint32_t kBufferLineAddress = 0x3FFF0;
inline constexpr unsigned kBufferRegionShift = 19;
inline constexpr uint32_t kBufferRegionBits = 0x3;
inline constexpr uint64_t kRxCachePage = 0x025FC;
inline constexpr uint64_t kTxCachePage = 0x035FC;
inline constexpr uint64_t kRxCacheWindow = 0x06000;
inline constexpr uint64_t kTxCacheWindow = 0x07000;
inline constexpr uint32_t kCachePageBits = 0x3;
inline constexpr unsigned kCachePageDwords = 1024;
inline constexpr unsigned kCacheDwords = 4 * kCachePageDwords;

enum class BufferFamily { kVz10x, kVz121, kYelvan, kVz123, kVz126 };
// Region numbers as the access control's bits 19-20 select them.
enum BufferRegion : unsigned { kRegionRx = 0, kRegionTx = 1, kRegionSwitch = 2, kRegionThree = 3 };
enum CacheKind : unsigned { kRxCache = 0, kTxCache = 1 };

struct PacketBufferSetup {
    std::string where = "packet_buffer";
    BufferFamily family = BufferFamily::kVz10x;
    // Reset values of the size registers the part answers, by offset.
    std::map<uint64_t, uint32_t> sizes;
    // Dwords by (region, byte address); the rest read 0.
    std::map<std::pair<unsigned, uint64_t>, uint32_t> contents;
    bool descriptorCaches = false;
    std::array<std::vector<uint32_t>, 2> caches;
};

class PacketBufferPart : public Part {
public:
    explicit PacketBufferPart(PacketBufferSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;
    // Refuses a part answering one of its bits.
    void Joined(Part& other) override;

    // The buffer's dword at byte `address` (a multiple of 4) of `region` (0 for the window families).
    uint32_t Dword(unsigned region, uint64_t address) const;
    void SetDword(unsigned region, uint64_t address, uint32_t value);
    // Dword `index` (page * 1024 + dword of the window) of a descriptor cache.
    uint32_t CacheDword(CacheKind cache, unsigned index) const { return caches_.at(cache).at(index); }
    void SetCacheDword(CacheKind cache, unsigned index, uint32_t value) { caches_.at(cache).at(index) = value; }
    // Line loads (bit 30) and stores (bit 31) carried out.
    unsigned LineLoads() const { return loads_; }
    unsigned LineStores() const { return stores_; }

private:
    bool Lines() const;
    // The byte address a window register reaches.
    uint64_t WindowAddress(uint64_t reg) const;
    void Restore();

    PacketBufferSetup setup_;
    std::vector<Field> fields_;
    std::map<uint64_t, uint32_t> sizes_;
    std::map<std::pair<unsigned, uint64_t>, uint32_t> memory_;
    uint32_t access_ = 0;
    std::array<uint32_t, kBufferLineDwords> line_{};
    uint32_t page_ = 0;
    std::array<uint32_t, 2> cachePages_{};
    std::array<std::vector<uint32_t>, 2> caches_;
    unsigned loads_ = 0;
    unsigned stores_ = 0;
};

// The description objects of the "packet_buffer" option, for the documentation check.
std::span<const description::ObjectKeys* const> PacketBufferObjects();
// The part from the "packet_buffer" option.
std::shared_ptr<Part> LoadPacketBuffer(const description::json& options, const std::string& where);

}  // namespace sim::gbe
