/*
 * Turns the JSON options of an adapter model into register setups and window bindings, and stops
 * at the first value that does not fit. LoadRegisters walks the offsets and fills one setup per
 * register, going down through its value list, its timed change and the change's trigger. Each
 * reader passes a `where` path that grows with the depth, so that an error names the exact key.
 * The window functions look up the PCI function on the current machine, so it must be there before
 * they run. Checks come before the use of a value and rely on Malformed not returning.
 */
#include "simulator/adapters/parts/sim_controller_description.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "simulator/adapters/parts/sim_duration.h"
#include "simulator/sim_machine.h"

namespace sim::adapter {

namespace {

using description::json;
using description::Malformed;
using description::Number;
using description::NumberAtMost;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// `bits` is required, while `to`, the timing keys and `on_write` are optional; a change without
// `on_write` has no trigger. The trigger's register must lie in the same window as the registers
// themselves.
Change LoadChange(const json& entry, const RegisterObjects& objects, uint64_t windowSize, const std::string& where) {
    description::OnlyKeys(entry, *objects.change, where);
    if (!entry.contains("bits")) Malformed(where, "needs \"bits\"");
    Change change{.bits = Bits32(entry["bits"], where + ".bits")};
    if (entry.contains("to")) change.to = Bits32(entry["to"], where + ".to");
    LoadTiming(entry, change, where);
    if (entry.contains("on_write")) {
        const std::string at = where + ".on_write";
        const json& trigger = entry["on_write"];
        description::OnlyKeys(trigger, *objects.trigger, at);
        if (!trigger.contains("register") || !trigger.contains("bits"))
            Malformed(at, "needs \"register\" and \"bits\"");
        change.trigger = Trigger{.reg = RegisterOffset(trigger["register"], windowSize, at + ".register"),
                                 .bits = Bits32(trigger["bits"], at + ".bits")};
        // A trigger mask of 0 would name no bit of a write, so it is refused here.
        if (change.trigger->bits == 0) Malformed(at + ".bits", "not 0");
    }
    return change;
}

// An empty list is refused, so a register given values in turn has at least one. An entry's error
// carries the path of the whole list, not its position.
std::vector<uint32_t> LoadValues(const json& list, const std::string& where) {
    if (!list.is_array() || list.empty()) Malformed(where, "expected a list of values");
    std::vector<uint32_t> values;
    for (const json& each : list) values.push_back(Bits32(each, where));
    return values;
}

// An entry has three forms: a list gives the values in turn, a plain number the reset value, an
// object any of the keys. Just what the entry names is assigned, so the rest of `setup` keeps the
// defaults the model put there.
void LoadRegister(RegisterSetup& setup, const json& entry, const RegisterObjects& objects, uint64_t windowSize,
                  const std::string& where) {
    if (entry.is_array()) {
        setup.values = LoadValues(entry, where);
        return;
    }
    if (!entry.is_object()) {
        setup.reset = Bits32(entry, where);
        return;
    }
    description::OnlyKeys(entry, *objects.reg, where);
    if (entry.contains("value")) setup.reset = Bits32(entry["value"], where + ".value");
    if (entry.contains("read_only")) setup.readOnly = Bits32(entry["read_only"], where + ".read_only");
    if (entry.contains("read_to_clear")) setup.readToClear = Bits32(entry["read_to_clear"], where + ".read_to_clear");
    if (entry.contains("write_1_to_clear")) {
        setup.writeOneToClear = Bits32(entry["write_1_to_clear"], where + ".write_1_to_clear");
    }
    if (entry.contains("values")) setup.values = LoadValues(entry["values"], where + ".values");
    if (entry.contains("change")) setup.change = LoadChange(entry["change"], objects, windowSize, where + ".change");
}

}  // namespace

uint32_t Bits32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

// With a window of 0x100 bytes, 0xFC is the last offset accepted; 0x100 lies outside and 0x0E is
// no multiple of 4. A window of size 0 accepts no offset.
uint64_t RegisterOffset(const json& value, uint64_t windowSize, const std::string& where) {
    const uint64_t offset = Number(value, where);
    if (offset % Store::kRegisterSize != 0 || offset >= windowSize) {
        Malformed(where, "a register lies at a multiple of 4 below " + Hex(windowSize));
    }
    return offset;
}

// Absent `reads_before` and `after_us` leave `change` as it was, but `never` is assigned every
// time and falls back to false.
void LoadTiming(const json& entry, Change& change, const std::string& where) {
    if (entry.contains("reads_before")) {
        change.readsBefore = static_cast<unsigned>(
            NumberAtMost(entry["reads_before"], std::numeric_limits<unsigned>::max(), where + ".reads_before"));
    }
    if (entry.contains("after_us")) change.afterNs = DurationNs(entry, "after_us", where);
    change.never = description::Flag(entry, "never", false, where);
}

void LoadRegisters(const json& registers, std::map<uint64_t, RegisterSetup>& setups, const RegisterObjects& objects,
                   uint64_t windowSize, const std::string& where) {
    if (!registers.is_object()) Malformed(where, "expected an object of offsets");
    for (const auto& [key, value] : registers.items()) {
        const std::string here = where + "." + key;
        // The key is wrapped as a JSON string so that Number reads it like any other value. The
        // offset is checked before the map is touched, and an existing setup is changed in place;
        // two keys that give the same offset load into one setup, one over the other.
        LoadRegister(setups[RegisterOffset(json(key), windowSize, here)], value, objects, windowSize, here);
    }
}

std::shared_ptr<PciFunction> FunctionOf(const AdapterBinding& binding, const std::string& where) {
    auto function = FindPciFunction(Current(), binding.address);
    if (function == nullptr) Malformed(where, "no function " + binding.address.Text() + " on the machine");
    return function;
}

unsigned BarIndex(const json& value, const std::string& where) {
    return static_cast<unsigned>(NumberAtMost(value, 5, where));
}

// A named `io_bar` is strict: the function must exist and the BAR must be I/O. Without the key the
// search is lenient, and a missing function or one with no I/O BAR simply gets no window.
void LoadIoWindow(const AdapterBinding& binding, const json& options, const std::shared_ptr<Controller>& controller,
                  const std::string& where) {
    std::optional<unsigned> io;
    auto function = FindPciFunction(Current(), binding.address);
    if (options.contains("io_bar")) {
        function = FunctionOf(binding, where);
        const unsigned index = BarIndex(options["io_bar"], where + ".io_bar");
        const auto bar = function->Bar(index);
        if (!bar || bar->kind != PciBarKind::kIo) Malformed(where + ".io_bar", "not an I/O BAR of the function");
        io = index;
    } else if (function != nullptr) {
        // The loop ends as soon as `io` is set, so the lowest I/O BAR wins: with I/O at BARs 2 and
        // 4 it takes 2.
        for (unsigned index = 0; index < 6 && !io; ++index) {
            const auto bar = function->Bar(index);
            if (bar && bar->kind == PciBarKind::kIo) io = index;
        }
    }
    // Without a memory BAR the window may be the controller's only way in, so it holds the controller.
    if (io) AttachIoWindow(function, *io, controller, !binding.bar);
}

// A window whose key is absent from the options stays unbound. The others are bound one by one as
// they pass their checks, so an error at a later window comes after the earlier ones are already
// bound.
void BindWindowBars(const AdapterBinding& binding, const json& options, const std::shared_ptr<Controller>& controller,
                    std::span<const WindowBar> windows, const std::string& where) {
    std::vector<unsigned> taken;
    for (const WindowBar& window : windows) {
        if (!options.contains(window.key)) continue;
        const std::string at = where + "." + window.key;
        const auto function = FunctionOf(binding, where);
        const unsigned index = BarIndex(options[window.key], at);
        const auto bar = function->Bar(index);
        if (!bar || bar->kind == PciBarKind::kIo) Malformed(at, "not a memory BAR of the function");
        if (index == binding.bar) Malformed(at, "the registers' own BAR");
        // `taken` covers the windows of this call; two windows on one BAR would compete for the
        // same accesses.
        if (std::find(taken.begin(), taken.end(), index) != taken.end()) Malformed(at, "another window's BAR");
        taken.push_back(index);
        // The callback may be empty. When set, it hears of the BAR before the window is bound to
        // it.
        if (binding.takeBar) binding.takeBar(index);
        function->BindRegisters(index, WindowBlock(controller, window.path));
    }
}

}  // namespace sim::adapter
