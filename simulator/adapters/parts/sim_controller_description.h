// The readers an adapter model's description shares with the other models:
// register objects (reset value, masks, values in turn, a timed change),
// the timing keys, and the controller's windows (its I/O BAR and the memory
// BARs beside the registers' that answer a store of their own). Each model
// names its objects itself, so that each document heads its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "simulator/adapters/parts/sim_controller_core.h"
#include "simulator/adapters/parts/sim_register_store.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"

namespace sim::adapter {

// The keys of a register object, of its change, of the change's trigger and of a timing (a change's or a
// model's own bits that clear after a write).
inline constexpr std::string_view kRegisterKeyList[] = {"value",  "read_only", "read_to_clear", "write_1_to_clear",
                                                        "values", "change"};
inline constexpr std::string_view kChangeKeyList[] = {"bits", "to", "reads_before", "after_us", "never", "on_write"};
inline constexpr std::string_view kTriggerKeyList[] = {"register", "bits"};
inline constexpr std::string_view kTimingKeyList[] = {"reads_before", "after_us", "never"};

// A model's names for the register objects.
struct RegisterObjects {
    const description::ObjectKeys* reg;
    const description::ObjectKeys* change;
    const description::ObjectKeys* trigger;
};

uint32_t Bits32(const description::json& value, const std::string& where);
// A register offset: a multiple of 4 below `windowSize`.
uint64_t RegisterOffset(const description::json& value, uint64_t windowSize, const std::string& where);
// The timing keys `reads_before`, `after_us` and `never` of `entry` into `change`.
void LoadTiming(const description::json& entry, Change& change, const std::string& where);
// The `registers` object of a model's options, each entry into `setups` (over the model's defaults).
void LoadRegisters(const description::json& registers, std::map<uint64_t, RegisterSetup>& setups,
                   const RegisterObjects& objects, uint64_t windowSize, const std::string& where);

std::shared_ptr<PciFunction> FunctionOf(const AdapterBinding& binding, const std::string& where);
unsigned BarIndex(const description::json& value, const std::string& where);
// The I/O window at `io_bar` of `options` or the function's first I/O BAR; without a memory BAR it holds the
// controller.
void LoadIoWindow(const AdapterBinding& binding, const description::json& options,
                  const std::shared_ptr<Controller>& controller, const std::string& where);

// A memory BAR beside the registers' that answers the controller's store of `path`, by its option key.
struct WindowBar {
    const char* key;
    Path path;
};
void BindWindowBars(const AdapterBinding& binding, const description::json& options,
                    const std::shared_ptr<Controller>& controller, std::span<const WindowBar> windows,
                    const std::string& where);

}  // namespace sim::adapter
