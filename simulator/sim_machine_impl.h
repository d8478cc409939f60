// The simulated machine's state, shared by the model (sim_machine.cpp) and
// the seam's simulated side (machine_sim.cpp). Not for tests: they use the
// Machine API.
#pragma once

#include "simulator/sim_machine.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct MemoryRegion {
    uint64_t base = 0;
    std::vector<uint8_t> bytes;
};

struct RegisterRegion {
    uint64_t base = 0;
    uint64_t length = 0;
    std::shared_ptr<RegisterBlock> model;
};

struct MappingFault {
    uint64_t base = 0;
    uint64_t length = 0;
    int error = 0;
};

// A mapping of physical addresses that plain memory does not hold, until it
// is unmapped. Its host bytes are only addresses: loads and stores that land
// there go to what decodes the physical address at the time.
struct DeviceMapping {
    uint64_t physical = 0;
    std::vector<uint8_t> shadow;
};

struct Machine::Impl {
    std::map<std::string, std::shared_ptr<Node>> nodes;
    std::map<int, std::unique_ptr<OpenFile>> files;
    std::map<std::string, ProgramHandler> programs;
    SocketHandler socketHandler;

    std::optional<std::string> input = std::string();  // nullopt: real standard input
    size_t inputPosition = 0;
    std::optional<std::pair<unsigned, unsigned>> terminal;

    std::string sysname = "Linux";
    std::string release = "6.1.0-sim";
    std::string machineType = "x86_64";
    uid_t uid = 0;
    std::map<std::string, std::string> environment;
    std::map<std::pair<uint32_t, uint32_t>, std::array<uint32_t, 4>> cpuid;

    int rebootResult = 0;
    int rebootError = 0;

    // unique_ptr keeps each region's bytes where a mapping points at them.
    std::vector<std::unique_ptr<MemoryRegion>> memory;
    std::vector<std::unique_ptr<RegisterRegion>> registers;
    std::vector<std::weak_ptr<RegisterWindow>> windows;
    std::map<uintptr_t, std::unique_ptr<DeviceMapping>> deviceMappings;  // by host address of the shadow
    std::map<uintptr_t, size_t> mappings;                                // live mappings: host address -> length
    std::vector<MappingFault> mappingFaults;
    PortHandler ports;

    // Whether registers sit at every byte of [physical, physical + length),
    // decoding or not (so the range can be mapped).
    bool HoldsRegisters(uint64_t physical, uint64_t length) const;
    // The errno a mapping of [physical, physical + length) fails with, or 0.
    int MappingError(uint64_t physical, uint64_t length) const;
    // The physical address a host address of a device mapping stands for.
    std::optional<uint64_t> PhysicalOf(const volatile void* address) const;
    // The block that decodes an access of `width` bytes at `physical` now
    // (kept alive for the access), with the offset in it; null when nothing does.
    std::pair<std::shared_ptr<RegisterBlock>, uint64_t> DecoderAt(uint64_t physical, unsigned width) const;
};

}  // namespace sim
