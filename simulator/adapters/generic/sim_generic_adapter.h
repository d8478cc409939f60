// The "generic" adapter model: a register file behind a memory BAR. Its
// registers are 32 bits wide at 4-aligned offsets; a read answers the last
// value written (0 before), or the next value of a script (the last one
// repeating). Narrower and unaligned accesses see and change the bytes of
// the registers they cover, and an access advances a script only when it
// covers the register's last byte, so four byte reads see one value whole.
// A write stores its bytes also where a script answers reads, which goes on
// answering. Every write is recorded as
//
//   "adapter_register_write"  subject: the function's address
//                             ("0000:03:00.0"); value: the offset; data: the
//                             value's bytes, little-endian, in the access width
//
// Parts the adapter owns answer registers of their own (kEepromIndex ...);
// writes of those are stored and recorded as any other.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim {

class GenericAdapter : public RegisterBlock, public PartOwner {
public:
    static constexpr char kModelName[] = "generic";
    // Where its parts answer.
    static constexpr uint64_t kSerialClock = 0x0010;
    static constexpr uint64_t kSerialData = 0x0014;
    static constexpr uint64_t kFlswControl = 0x0020;
    static constexpr uint64_t kFlswData = 0x0024;
    static constexpr uint64_t kFlswCounter = 0x0028;
    static constexpr uint64_t kEepromIndex = 0x0030;
    static constexpr uint64_t kEepromData = 0x0034;
    static constexpr uint64_t kLed = 0x0040;
    static constexpr uint64_t kOtpUnitIndex = 0x0050;
    static constexpr uint64_t kOtpUnitData = 0x0054;
    static constexpr uint64_t kOtpLockIndex = 0x0058;
    static constexpr uint64_t kOtpLockBit = 0x005C;
    static constexpr uint64_t kOtpShadowIndex = 0x0060;
    static constexpr uint64_t kOtpShadowData = 0x0064;

    struct RegisterWrite {
        uint64_t offset = 0;
        unsigned width = 0;
        uint64_t value = 0;
        friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
    };

    explicit GenericAdapter(PciAddress address) : address_(address) {}

    uint64_t Read(uint64_t offset, unsigned width) override;
    void Write(uint64_t offset, unsigned width, uint64_t value) override;

    // The register at `offset` (4-aligned) reads `value` until written.
    void SetRegister(uint64_t offset, uint32_t value);
    // Reads of the register at `offset` answer `values` in turn, the last
    // repeating; an empty list ends the script (reads see the stored value).
    void ScriptRegister(uint64_t offset, std::vector<uint32_t> values);
    // The register's stored value, as the last writes left it.
    uint32_t Stored(uint64_t offset) const;
    // Every write, in order.
    const std::vector<RegisterWrite>& Writes() const { return writes_; }

    void ConnectParts(const AdapterParts& parts) override;
    // The registers `front` answers are its from now on.
    void AttachPartRegisters(std::shared_ptr<PartRegisters> front);

private:
    struct Register {
        uint32_t value = 0;
        std::vector<uint32_t> script;
        size_t next = 0;
    };

    // What a read of the register at `offset` sees; `advance` moves its script on.
    uint32_t Visible(uint64_t offset, bool advance);

    PciAddress address_;
    std::map<uint64_t, Register> registers_;
    std::vector<RegisterWrite> writes_;
    std::map<uint64_t, std::shared_ptr<PartRegisters>> partRegisters_;
};

}  // namespace sim
