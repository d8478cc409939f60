// The "sriov" part of the gigabit controller: the physical function's (PF's) SR-IOV capability in its extended
// configuration space at 0x160, the virtual functions (VFs) it makes, and the PF's window onto their configuration
// spaces.
// - Configuration dwords (by dword number): 88 the capability header (the id, version 1, next 0; or 0 when absent),
//   91 initial and total VFs, 93 first VF offset | stride << 16, 94 the VF device id in bits 16-31, 95 the supported
//   page sizes, all read-only; 90 (control), 92 (number of VFs), 96 (system page size, from the description until
//   written), 97 (VF BAR0) and 100 (VF BAR3) keep what is written.
// - A write leaving dword 90 with bits 0 (VF enable) and 3 (VF memory space enable) set makes n = dword 92 bits
//   0-3 (at most the total) VF functions, VF i at routing id PF + offset + i * stride, each a "gbe" model with a
//   "vf" part and a "mailbox" VF side, its registers at VF BAR0 + W * i (W bytes, W = page size * 4 KB but at least
//   16 KB), its MSI-X table at VF BAR3 + 2 * W * i (16 KB). A write leaving either bit clear removes them; one that
//   leaves them set with another count, page size or base makes them anew. Each change is recorded as
//   "gbe_sriov_vfs" (value the number of VFs now).
// - 0x5B88 selects a VF's configuration dword (bit 31, VF number bits 16-30, byte offset bits 0-15); 0x5B8C reads
//   and writes it (all ones and dropped without bit 31 or such a VF); each access of 0x5B8C is recorded as
//   "gbe_sriov_config".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"

namespace sim::gbe {

inline constexpr uint32_t kSriovCapabilityOffset = 0x160;
inline constexpr uint32_t kSriovControlOffset = 0x168;
inline constexpr uint32_t kSriovTotalOffset = 0x16C;
inline constexpr uint32_t kSriovNumberOffset = 0x170;
inline constexpr uint32_t kSriovOffsetStrideOffset = 0x174;
inline constexpr uint32_t kSriovDeviceOffset = 0x178;
inline constexpr uint32_t kSriovPageSizesOffset = 0x17C;
inline constexpr uint32_t kSriovPageSizeOffset = 0x180;
inline constexpr uint32_t kSriovBar0Offset = 0x184;
inline constexpr uint32_t kSriovBar3Offset = 0x190;
inline constexpr uint32_t kSriovVfEnable = 1u << 0;
inline constexpr uint32_t kSriovVfMemoryEnable = 1u << 3;
inline constexpr uint16_t kSriovCapabilityId = 0x0010;
inline constexpr uint16_t kSriovVfDevice = 0x7A9C;
inline constexpr unsigned kMostSriovVfs = 15;
inline constexpr uint64_t kVfWindowBytes = 0x4000;
inline constexpr uint64_t kVfConfigSelect = 0x5B88;
inline constexpr uint64_t kVfConfigData = 0x5B8C;
inline constexpr uint32_t kVfConfigSelectEnable = 1u << 31;

struct SriovSetup {
    uint16_t capability = kSriovCapabilityId;
    bool absent = false;
    unsigned totalVfs = 8;
    uint16_t offset = 128;
    uint16_t stride = 2;
    uint32_t pageSize = 1;
    // The VFs' model options, before each VF's "vf" number and "mailbox" side.
    description::json vfOptions = description::json::object();
    std::string where = "sriov";
};

class SriovPart : public Part {
public:
    explicit SriovPart(SriovSetup setup);

    // Also sets up the function's configuration space, the first time.
    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    void DeviceReset(uint64_t nowNs) override;

    // The VFs now, by VF number.
    struct Vf {
        unsigned number = 0;
        std::shared_ptr<PciFunction> function;
        std::shared_ptr<Controller> controller;
    };
    const std::vector<Vf>& Vfs() const;
    // VF `number`'s model, or null.
    std::shared_ptr<Controller> VfController(unsigned number) const;

    // Shared with the function's configuration behaviours.
    struct State;

private:
    // The VF configuration dword 0x5B88 selects: the VF's function (null without bit 31 or such a VF).
    struct Target {
        PciFunction* function = nullptr;
        unsigned number = 0;
        uint32_t offset = 0;
    };

    void Meet() const;
    Target Selected() const;
    void NoteWindow(bool write, const Target& target, uint32_t value, uint64_t nowNs) const;

    std::shared_ptr<State> state_;
    mutable bool met_ = false;
    uint32_t select_ = 0;
};

// The description objects of the "sriov" option, for the documentation check.
std::span<const description::ObjectKeys* const> SriovObjects();
// The part from the "sriov" option.
std::shared_ptr<Part> LoadSriov(const description::json& options, const std::string& where);

}  // namespace sim::gbe
