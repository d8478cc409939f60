// Test-only helpers shared by the adapter library's tests and the tests of
// the code built on it, so that every suite builds locations and register
// doubles the same way.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "tovi/src/device_i.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

#include <gtest/gtest.h>

namespace tovi_test {

// Statuses the library makes, by their texts (severity 3, component 10).
inline constexpr TOVI_STATUS kNotEnoughSpace = 0xC86A0002;
inline constexpr TOVI_STATUS kNotImplemented = 0xC86A0003;
inline constexpr TOVI_STATUS kRsdpNotFound = 0xC86A1001;
inline constexpr TOVI_STATUS kAcpiNotFound = 0xC86A1002;
inline constexpr TOVI_STATUS kAdapterHandleInvalid = 0xC86A2001;
inline constexpr TOVI_STATUS kAdapterInitFailed = 0xC86A2002;
inline constexpr TOVI_STATUS kAdapterResetFailed = 0xC86A2005;
inline constexpr TOVI_STATUS kEepromBadIndex = 0xC86A200A;
inline constexpr TOVI_STATUS kFlashDoesNotExist = 0xC86A200D;
inline constexpr TOVI_STATUS kResourceAllocationFailed = 0xC86A2013;
inline constexpr TOVI_STATUS kDriverConnectionFailed = 0xC86A2015;
inline constexpr TOVI_STATUS kIoctlFailed = 0xC86A2017;
inline constexpr TOVI_STATUS kHardwareFailure = 0xC86A2019;
inline constexpr TOVI_STATUS kAdapterInUse = 0xC86A201A;
inline constexpr TOVI_STATUS kPciConfigNotAvailable = 0xC86A4003;
inline constexpr TOVI_STATUS kNoValiditySignature = 0xC86A201E;
inline constexpr TOVI_STATUS kWrongModule = 0xC86A201F;
inline constexpr TOVI_STATUS kInvalidPciSlot = 0xC86A4002;
inline constexpr TOVI_STATUS kNotAValidPciSlot = 0xC86A4006;
inline constexpr TOVI_STATUS kCapabilityNotFound = 0xC86A4008;
inline constexpr TOVI_STATUS kAccessDenied = 0xC86A8009;
inline constexpr TOVI_STATUS kIncorrectOs = 0xC86A800F;

// The maker's PCI vendor identifier, which the simulated adapters carry.
inline constexpr UINT16 kMakerVendorId = 0x1E7C;
// Where the ACPI tests put the memory-mapped configuration area.
inline constexpr UINT32 kEcamBase = 0xE0000000;
// Device nodes the tests make.
inline constexpr char kMemoryDevice[] = "/dev/mem";
inline constexpr char kDriverNode[] = "/dev/tovi";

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
    return out << a.kind << "@0x" << std::hex << a.offset << "/" << std::dec << a.width << "=0x" << std::hex << a.value;
}

// How often `what` stands in `text` (debug logs repeat lines).
inline size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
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

// The values the library measures or asks for once per process (the tick
// rates, the processor count), forgotten as at its start.
inline void ForgetKeptValues() {
    os_i_testing::ForgetTickRates();
    linuxlibraryos_i_testing::ForgetProcessorCount();
}

// Mapping mode as a process with /dev/mem enters it; the assertion keeps a
// test from going on without it.
inline void EnterMappingMode(sim::Machine& machine) {
    machine.AddFile(kMemoryDevice, "", true);
    Global_TryMapUserSpace = TRUE;
    Global_CanMapUserSpace = ToviCanMapMemoryToUserSpace();
    ASSERT_TRUE(Global_CanMapUserSpace);
}

}  // namespace tovi_test
