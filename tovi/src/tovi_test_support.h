// Test-only helpers shared by the adapter library's tests and the tests of
// the code built on it, so that every suite builds locations and register
// doubles the same way.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "tovi/src/device_i.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "simulator/sim_machine.h"
#include "simulator/pci/sim_pci.h"
#include "tovi/src/tovioctllib.h"

#include <gtest/gtest.h>

namespace tovi_test {

inline _TOVI_DEVICE_LOCATION Slot(unsigned bus, unsigned device, unsigned function = 0, unsigned segment = 0) {
    _TOVI_DEVICE_LOCATION location{};
    location.Pci.Bus = bus;
    location.Pci.Device = device;
    location.Pci.Function = function;
    location.Pci.Segment = segment;
    return location;
}

inline sim::PciAddress Address(unsigned bus, unsigned device, unsigned function = 0, unsigned segment = 0) {
    return {.segment = static_cast<uint16_t>(segment),
            .bus = static_cast<uint8_t>(bus),
            .device = static_cast<uint8_t>(device),
            .function = static_cast<uint8_t>(function)};
}

// A register block that keeps every access with its width, over plain bytes.
class RecordingRegisters : public sim::RegisterBlock {
public:
    struct Access {
        char kind;
        uint64_t offset;
        unsigned width;
        uint64_t value;
        bool operator==(const Access&) const = default;
    };

    uint64_t Read(uint64_t offset, unsigned width) override {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes[offset + i]} << (8 * i);
        accesses.push_back({'R', offset, width, value});
        return value;
    }
    void Write(uint64_t offset, unsigned width, uint64_t value) override {
        for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        accesses.push_back({'W', offset, width, value});
    }

    std::map<uint64_t, uint8_t> bytes;
    std::vector<Access> accesses;
};

inline std::ostream& operator<<(std::ostream& out, const RecordingRegisters::Access& a) {
    return out << a.kind << "@0x" << std::hex << a.offset << "/" << std::dec << a.width << "=0x" << std::hex
               << a.value;
}

// The library's process-wide OS state as start-up leaves it: no mappings,
// no driver connection, mapping mode off.
inline void ResetOsState() {
    _ToviLinuxClearOsTables();
    Global_ToviDeviceFileDescriptor = -1;
    Global_DevMemFilePtr = 0;
    Global_TryMapUserSpace = FALSE;
    Global_CanMapUserSpace = FALSE;
}

// Mapping mode as a process with /dev/mem enters it; the assertion keeps a
// test from going on without it.
inline void EnterMappingMode(sim::Machine& machine) {
    machine.AddFile("/dev/mem", "", true);
    Global_TryMapUserSpace = TRUE;
    Global_CanMapUserSpace = ToviCanMapMemoryToUserSpace();
    ASSERT_TRUE(Global_CanMapUserSpace);
}

}  // namespace tovi_test
