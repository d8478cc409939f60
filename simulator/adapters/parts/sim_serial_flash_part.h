// The two front ends through which an adapter model reaches its serial
// flash (`SerialFlash`, the "serial_flash" key), both over the one chip:
//
// - the pins: a clock register (chip select and clock lines) and a data
//   register (the line into the chip, which the program writes, and the line
//   out of it, which it reads); the registers read back as last written, the
//   data register's SO bit as the chip drives it;
// - the flash software interface: a control register (flash address 23:0,
//   opcode 27:24: 0 read, 1 write, 2 erase the 4-KB sector, 3 erase the
//   device; 28 reads 1 when the command was taken; 30:29 the state, 10b done
//   and 01b busy; 31 set when the operation failed), a data register through
//   which a burst's next word moves (little-endian bytes in flash order) and
//   a counter register (the burst's bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "simulator/adapters/parts/sim_adapter_parts.h"
#include "simulator/spi_flash/sim_serial_flash.h"

namespace sim {

class SerialFlashPins : public PartRegisters {
public:
    static constexpr uint32_t kSck = 0x1;
    static constexpr uint32_t kCs = 0x2;
    static constexpr uint32_t kSi = 0x4;
    static constexpr uint32_t kSo = 0x8;

    struct Layout {
        uint64_t clock = 0;
        uint64_t data = 0;
    };

    SerialFlashPins(std::shared_ptr<SerialFlash> flash, Layout layout);

    std::vector<uint64_t> Offsets() const override { return {layout_.clock, layout_.data}; }
    uint32_t Read(uint64_t offset) override;
    void Write(uint64_t offset, uint32_t value) override;

private:
    std::shared_ptr<SerialFlash> flash_;
    Layout layout_;
    uint32_t clock_ = kCs;  // deselected, clock low
    uint32_t data_ = 0;
};

class FlswRegisters : public PartRegisters {
public:
    static constexpr uint32_t kAddressMask = 0x00FFFFFF;
    static constexpr uint32_t kOpcodeShift = 24;
    static constexpr uint32_t kAccepted = 0x10000000;
    static constexpr uint32_t kDone = 0x40000000;
    static constexpr uint32_t kBusy = 0x20000000;
    static constexpr uint32_t kError = 0x80000000;

    struct Layout {
        uint64_t control = 0;
        uint64_t data = 0;
        uint64_t counter = 0;
    };

    static constexpr uint32_t kCounterMask = 0xFFF;
    static constexpr uint64_t kSectorBytes = 0x1000;

    FlswRegisters(std::shared_ptr<SerialFlash> flash, Layout layout, FlswTimings timings, FlswFaults faults);

    std::vector<uint64_t> Offsets() const override { return {layout_.control, layout_.data, layout_.counter}; }
    uint32_t Read(uint64_t offset) override;
    void Write(uint64_t offset, uint32_t value) override;

private:
    std::shared_ptr<SerialFlash> flash_;
    Layout layout_;
    FlswTimings timings_;
    FlswFaults faults_;
    enum class Burst { kNone, kRead, kWrite };

    // The last command's address and opcode, as written.
    uint32_t control_ = 0;
    uint32_t counter_ = 0;
    bool commanded_ = false;
    bool accepted_ = false;
    bool failed_ = false;
    // The running burst: its next flash address and the bytes left.
    Burst burst_ = Burst::kNone;
    uint64_t address_ = 0;
    uint32_t left_ = 0;
};

}  // namespace sim
