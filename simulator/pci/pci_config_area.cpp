// The memory-mapped configuration area: a register block in physical memory
// that forwards every load and store to the configuration space of the
// function whose 4096 bytes it lands in.
#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine_impl.h"

namespace sim {

namespace {

// The register is 64 bits wide and is held as two dwords, this one being the upper half.
constexpr uint32_t kHighDwordOffset = kPciExpressBarOffset + 4;
// Each shift adds the width of the field below it: 12 bits of offset, then 3 bits of function make
// 15, then 5 bits of device make 20. One bus therefore spans 1 MB.
constexpr unsigned kFunctionShift = 12;
constexpr unsigned kDeviceShift = 15;
constexpr unsigned kBusShift = 20;

// Looks the function up anew on each access, so functions installed or removed after the area are
// taken into account without telling the block.
class ConfigAreaBlock : public RegisterBlock {
public:
    ConfigAreaBlock(Machine& machine, PciConfigArea area) : machine_(machine), area_(area) {}

    const PciConfigArea& Area() const { return area_; }
    void SetArea(PciConfigArea area) { area_ = area; }

    // Bytes that no function answers read as 0xFF, as on a real bus. The rest are joined in
    // little-endian order: 0x86 at the lower address and 0x80 after it give 0x8086.
    uint64_t Read(uint64_t offset, unsigned width) override {
        std::array<uint8_t, 8> bytes{};
        // The value has room for eight bytes, so a wider access is cut to that.
        const auto access = std::span<uint8_t>(bytes).first(std::min<size_t>(width, bytes.size()));
        ForEachFunction(offset, access.size(), [&](PciFunction* function, uint32_t at, size_t done, size_t count) {
            const auto part = access.subspan(done, count);
            if (function == nullptr) {
                std::fill(part.begin(), part.end(), uint8_t{0xFF});
            } else {
                function->ReadBytes(at, part);
            }
        });
        uint64_t value = 0;
        for (size_t i = access.size(); i-- > 0;) value = value << 8 | access[i];
        return value;
    }

    // The mirror of Read: the value is spread with its lowest byte first, and parts that meet no
    // function are dropped.
    void Write(uint64_t offset, unsigned width, uint64_t value) override {
        std::array<uint8_t, 8> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        const auto access = std::span<const uint8_t>(bytes).first(std::min<size_t>(width, bytes.size()));
        ForEachFunction(offset, access.size(), [&](PciFunction* function, uint32_t at, size_t done, size_t count) {
            if (function != nullptr) function->WriteBytes(at, access.subspan(done, count));
        });
    }

private:
    // Splits an access at the functions' boundaries; null where nothing answers.
    template <typename Act>
    void ForEachFunction(uint64_t offset, size_t count, Act act) {
        // An 8-byte access at offset 0xFFC takes two rounds: 4 bytes at 0xFFC of function 0, then
        // 4 bytes at 0 of function 1. `done` tells the callback where its part lies in the whole
        // access.
        for (size_t done = 0; done < count;) {
            const uint64_t at = offset + done;
            const auto within = static_cast<uint32_t>(at % kConfigAreaFunctionSize);
            const size_t part = std::min<size_t>(count - done, kConfigAreaFunctionSize - within);
            // Offset 0xB2010 yields bus 0, device 0x16, function 2, with 0x10 left as the offset
            // inside the function.
            const PciAddress address{.segment = 0,
                                     .bus = static_cast<uint8_t>(at >> kBusShift),
                                     .device = static_cast<uint8_t>(at >> kDeviceShift & 0x1F),
                                     .function = static_cast<uint8_t>(at >> kFunctionShift & 0x7)};
            // A disabled area stays mapped but behaves as if no function were there.
            const bool decodes = area_.enabled && at < area_.Length();
            const auto function = decodes ? FindPciFunction(machine_, address) : nullptr;
            act(function.get(), within, done, part);
            done += part;
        }
    }

    Machine& machine_;
    PciConfigArea area_;
};

// The block is recognised by its type, so no separate pointer to the region has to be kept in step
// with the list.
bool HoldsArea(const std::unique_ptr<RegisterRegion>& region) {
    return dynamic_cast<const ConfigAreaBlock*>(region->model.get()) != nullptr;
}

// The machine's region that holds the area's block, or null.
RegisterRegion* FindAreaRegion(Machine& machine) {
    auto& regions = machine.State().registers;
    const auto found = std::find_if(regions.begin(), regions.end(), HoldsArea);
    return found == regions.end() ? nullptr : found->get();
}

}  // namespace

uint64_t PciConfigArea::RegisterValue() const {
    // Bit 0 is the enable bit and bits 1 and 2 hold the bus count. Base 0xE0000000 with field 1,
    // enabled, gives 0xE0000003; registerBits are then added on top.
    return base | uint64_t{busCountField & 0x3u} << 1 | (enabled ? 1u : 0u) | registerBits;
}

// The inverse of the split in ForEachFunction: with base 0xE0000000, device 0x16, function 0 and
// offset 0x40 give 0xE00B0040.
uint64_t PciConfigArea::AddressOf(PciAddress address, uint32_t offset) const {
    return base +
           (uint64_t{address.bus} << kBusShift | uint64_t{address.device & 0x1Fu} << kDeviceShift |
            uint64_t{address.function & 0x7u} << kFunctionShift) +
           offset;
}

void PciFunction::ShowConfigArea(const std::optional<PciConfigArea>& area) {
    // Earlier scripts and writers on the two dwords are dropped first, since they could otherwise
    // answer in place of the area's value. With no area the work ends there.
    for (const uint32_t offset : {kPciExpressBarOffset, kHighDwordOffset}) {
        ClearDwordBehaviour(offset);
        SetDwordWriter(offset, nullptr);
    }
    if (!area) return;
    const uint64_t value = area->RegisterValue();
    SetDword(kPciExpressBarOffset, static_cast<uint32_t>(value));
    SetDword(kHighDwordOffset, static_cast<uint32_t>(value >> 32));
    SetReadOnlyBits(kPciExpressBarOffset, 0xFFFFFFFF);
    SetReadOnlyBits(kHighDwordOffset, 0xFFFFFFFF);
}

void SetPciConfigArea(Machine& machine, PciConfigArea area) {
    // Both checks come before any change, so a refused area leaves the previous one in force.
    if (area.base % kConfigAreaFunctionSize != 0 || area.base >= kConfigAreaBaseLimit) {
        throw std::invalid_argument("the configuration area starts on 4 KB below address bit 39");
    }
    if (area.busCountField > 3) throw std::invalid_argument("the bus-count field is 0 to 3");
    // An existing region is altered in place, which keeps the machine at one area. Base, length
    // and the block's own copy have to change together, because the block checks offsets against
    // its copy.
    if (RegisterRegion* region = FindAreaRegion(machine)) {
        region->base = area.base;
        region->length = area.Length();
        static_cast<ConfigAreaBlock&>(*region->model).SetArea(area);
    } else {
        machine.AddRegisterBlock(area.base, area.Length(), std::make_shared<ConfigAreaBlock>(machine, area));
    }
    // The host bridge is optional: without it the area still works, only no register shows it.
    if (const auto bridge = FindPciFunction(machine, kHostBridgePciAddress)) bridge->ShowConfigArea(area);
}

std::optional<PciConfigArea> FindPciConfigArea(Machine& machine) {
    const RegisterRegion* region = FindAreaRegion(machine);
    if (region == nullptr) return std::nullopt;
    return static_cast<const ConfigAreaBlock&>(*region->model).Area();
}

void RemovePciConfigArea(Machine& machine) {
    // Does nothing when there is no area, so it may be called at any time.
    std::erase_if(machine.State().registers, HoldsArea);
    if (const auto bridge = FindPciFunction(machine, kHostBridgePciAddress)) bridge->ShowConfigArea(std::nullopt);
}

}  // namespace sim
