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
    // Host addresses handed out for the block; loads and stores that land
    // here go to the model instead.
    std::vector<uint8_t> shadow;
};

struct Machine::Impl {
    std::map<std::string, std::shared_ptr<Node>> nodes;
    std::map<int, std::unique_ptr<OpenFile>> files;
    std::map<std::string, ProgramHandler> programs;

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
    std::map<uintptr_t, size_t> mappings;  // host address -> length
    PortHandler ports;

    // The register block whose shadow holds `address`, with the offset in it.
    std::pair<RegisterRegion*, uint64_t> RegisterAt(const volatile void* address) const;
};

}  // namespace sim
