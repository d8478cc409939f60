// The "xgbe" model's options: its register window, its registers, CTRL's
// reset bits, the master disable, the LAN function, its windows, the
// semaphore and owner parts, the EEPROM and the flash.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulator/adapters/parts/sim_controller_description.h"
#include "simulator/adapters/parts/sim_owner_register.h"
#include "simulator/adapters/parts/sim_semaphore_bits.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/adapters/xgbe/sim_xgbe_adapter.h"
#include "simulator/adapters/xgbe/sim_xgbe_eeprom.h"
#include "simulator/adapters/xgbe/sim_xgbe_flash.h"
#include "simulator/description_values.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim::xgbe {

namespace {

using adapter::Change;
using adapter::RegisterSetup;
using adapter::Store;
using adapter::Trigger;
using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr std::string_view kOptionKeyList[] = {
    "register_window", "registers",  "ctrl_reset", "master_disable", "lan_id", "io_bar",
    "msix_bar",        "semaphores", "sync",       "eeprom",         "flash"};
constexpr ObjectKeys kOptionKeys{"xgbe.model_options", kOptionKeyList};
constexpr ObjectKeys kRegisterKeys{"xgbe.registers{}", adapter::kRegisterKeyList};
constexpr ObjectKeys kChangeKeys{"xgbe.registers{}.change", adapter::kChangeKeyList};
constexpr ObjectKeys kTriggerKeys{"xgbe.registers{}.change.on_write", adapter::kTriggerKeyList};
constexpr adapter::RegisterObjects kRegisterObjects{&kRegisterKeys, &kChangeKeys, &kTriggerKeys};
constexpr std::string_view kCtrlResetKeyList[] = {"reads", "never"};
constexpr ObjectKeys kCtrlResetKeys{"xgbe.ctrl_reset", kCtrlResetKeyList};
constexpr ObjectKeys kMasterKeys{"xgbe.master_disable", adapter::kTimingKeyList};
constexpr std::string_view kSemaphoresKeyList[] = {"smbi", "swesmbi"};
constexpr ObjectKeys kSemaphoresKeys{"xgbe.semaphores", kSemaphoresKeyList};
constexpr ObjectKeys kSemaphoreBitKeys{"xgbe.semaphores.<bit>", adapter::kSemaphoreBitKeyList};
constexpr std::string_view kSyncKeyList[] = {"firmware"};
constexpr ObjectKeys kSyncKeys{"xgbe.sync", kSyncKeyList};
constexpr ObjectKeys kFirmwareKeys{"xgbe.sync.firmware[]", adapter::kFirmwareHoldKeyList};

// Both semaphores are bits of the one SWSM register, so they differ by mask, not by offset.
constexpr adapter::SemaphorePlace kSemaphorePlaces[] = {{"smbi", kSwsm, kSwsmSmbi}, {"swesmbi", kSwsm, kSwsmSwesmbi}};
constexpr adapter::WindowBar kWindowBars[] = {{"msix_bar", adapter::Path::kMsix}};
// Ids 0 to 3 fill two bits of STATUS from kStatusLanIdShift, so a larger one would spill into the
// bits above.
constexpr unsigned kLanIds = 4;

// Just the two known sizes pass. The result is where the Controller splits the BAR, the bound for
// register offsets and the base of a flash that shares the BAR.
uint64_t LoadRegisterWindow(const json& options, const std::string& where) {
    if (!options.contains("register_window")) return kRegisterWindow;
    const uint64_t window = description::Number(options["register_window"], where + ".register_window");
    if (window != kRegisterWindow && window != kLargeRegisterWindow) {
        Malformed(where + ".register_window", "0x20000 or 0x40000");
    }
    return window;
}

// The registers the controller starts with: STATUS with the LAN function and the master enable bit a master
// disable clears, and the statistics counters read-to-clear.
std::map<uint64_t, RegisterSetup> DefaultRegisters(const json& options, const std::string& where) {
    std::map<uint64_t, RegisterSetup> setups;
    for (const CounterRun& run : kCounters) {
        // operator[] creates the setup and all 32 bits clear on a read. The run {0x1030, 16, 64}
        // covers 0x1030, 0x1070 and so on up to 0x13F0.
        for (unsigned i = 0; i < run.count; ++i) setups[run.first + run.stride * i].readToClear = 0xFFFFFFFF;
    }
    // A CTRL write with bit 2 set drives the master enable bit to 0. Without the "master_disable"
    // option the change keeps its default timing; with it, LoadTiming fills the timing into this
    // same object before it is stored below.
    Change master{.bits = kStatusMasterEnable, .to = 0, .trigger = Trigger{.reg = kCtrl, .bits = kCtrlMasterDisable}};
    if (options.contains("master_disable")) {
        const std::string at = where + ".master_disable";
        description::OnlyKeys(options["master_disable"], kMasterKeys, at);
        adapter::LoadTiming(options["master_disable"], master, at);
    }
    uint32_t lanId = 0;
    if (options.contains("lan_id")) {
        lanId = static_cast<uint32_t>(NumberAtMost(options["lan_id"], kLanIds - 1, where + ".lan_id"));
    }
    // The shift binds tighter than the or: lan_id 3 gives 0x80000 | 0xC = 0x8000C as the reset
    // value.
    setups[kStatus] = {.reset = kStatusMasterEnable | lanId << kStatusLanIdShift, .change = master};
    return setups;
}

// The write probe and EERD keep their defaults unless the description names them: then they are plain registers.
// With the "eeprom" option its engine answers EERD.
void AddUnnamedDefaults(std::map<uint64_t, RegisterSetup>& setups, const json& options, uint64_t window,
                        const std::string& where) {
    // Holds resolved offsets rather than the key text, so a register counts as named however its
    // offset is spelled.
    std::set<uint64_t> named;
    // An option of another JSON type is passed over here and reaches LoadRegisters in Build, which
    // reads the same entry.
    if (options.contains("registers") && options["registers"].is_object()) {
        for (const auto& [key, value] : options["registers"].items()) {
            named.insert(adapter::RegisterOffset(json(key), window, where + ".registers." + key));
        }
    }
    if (!named.contains(kWriteProbe)) setups[kWriteProbe] = {.readOnly = 0xFFFFFFFF};
    if (!named.contains(kEerd) && !options.contains("eeprom")) {
        // The trigger is EERD's own start bit. A write of 0x1D (word 7 with start) reads back
        // 0xFFFF001E: data all ones, done set, start dropped, and the address bits outside the
        // change kept. A driver polling for done therefore finishes even though no EEPROM answers.
        setups[kEerd] = {.change = Change{.bits = kEerdData | kEerdDone | kEerdStart,
                                          .to = kEerdData | kEerdDone,
                                          .trigger = Trigger{.reg = kEerd, .bits = kEerdStart}}};
    }
}

// Runs for a description without "ctrl_reset" too: the bits then show for a single read after the
// write.
std::shared_ptr<adapter::Part> LoadCtrlReset(const json& options, const std::string& where) {
    std::optional<unsigned> reads = 1;
    if (options.contains("ctrl_reset")) {
        const std::string at = where + ".ctrl_reset";
        const json& entry = options["ctrl_reset"];
        description::OnlyKeys(entry, kCtrlResetKeys, at);
        const bool never = description::Flag(entry, "never", false, at);
        // Refused only when "never" is true, so "never": false may stand beside a count.
        if (never && entry.contains("reads")) Malformed(at, "\"reads\" and \"never\" exclude each other");
        // An empty optional is how CtrlResetPart knows never to clear the bits; a count of 0 means
        // the opposite, gone at the first read.
        if (never) reads.reset();
        if (entry.contains("reads")) {
            reads = static_cast<unsigned>(NumberAtMost(entry["reads"], 0xFFFFFFFF, at + ".reads"));
        }
    }
    return std::make_shared<CtrlResetPart>(reads);
}

std::shared_ptr<adapter::Part> LoadSync(const json& options, const std::string& where) {
    description::OnlyKeys(options, kSyncKeys, where);
    std::vector<adapter::FirmwareHold> holds;
    if (options.contains("firmware")) {
        holds = adapter::LoadFirmwareHolds(options["firmware"], 0xFFFFFFFF, kFirmwareKeys, where + ".firmware");
    }
    // The union is built before the call below because that call moves the holds away, and the
    // order in which arguments are evaluated is not fixed. Holds on 0x20 and 0x40 give 0x60, so
    // the register gets the mask 0xFFFFFF9F.
    uint32_t firmwareBits = 0;
    for (const adapter::FirmwareHold& hold : holds) firmwareBits |= hold.bits;
    return std::make_shared<adapter::OwnerRegisterPart>(
        kSwFwSync, adapter::OwnerRegister(~firmwareBits, 0, std::move(holds), Current().Clock().MonotonicNs()));
}

// The flash's own BAR (its "bar" key): a memory BAR of the function other than the registers' and the MSI-X table's.
std::optional<unsigned> LoadFlashBar(const AdapterBinding& binding, const json& options, const std::string& where) {
    // A "flash" value that is no object also ends here without an error; Build still hands it to
    // AddFlash.
    if (!options.contains("flash") || !options["flash"].is_object() || !options["flash"].contains("bar")) {
        return std::nullopt;
    }
    const std::string at = where + ".flash.bar";
    const auto function = adapter::FunctionOf(binding, where);
    const unsigned index = adapter::BarIndex(options["flash"]["bar"], at);
    const auto bar = function->Bar(index);
    // The index must name a BAR the function has, and an I/O BAR cannot carry the flash window.
    if (!bar || bar->kind == PciBarKind::kIo) Malformed(at, "not a memory BAR of the function");
    if (index == binding.bar) Malformed(at, "the registers' own BAR");
    if (options.contains("msix_bar") && adapter::BarIndex(options["msix_bar"], where + ".msix_bar") == index) {
        Malformed(at, "the MSI-X table's BAR");
    }
    return index;
}

// Turns one description into a bound controller. Register setups are gathered in a map first, with
// the defaults before the description's own entries, and defined in one pass; the parts follow,
// and the BARs are bound last, when the controller they lead to is complete. Malformed input ends
// the build at the point where it is read.
std::shared_ptr<RegisterBlock> Build(const AdapterBinding& binding, const json& options, const std::string& where) {
    description::OnlyKeys(options, kOptionKeys, where);
    const uint64_t window = LoadRegisterWindow(options, where);
    // Without a register BAR there is no size to check; the registrar below sets withoutMemoryBar
    // for this model. With one, a BAR smaller than the window would leave registers out of reach.
    if (binding.bar && binding.barSize < window) {
        Malformed(where, "the xgbe model needs a memory BAR of at least its register window");
    }
    auto controller = std::make_shared<Controller>(binding.address, window);

    std::map<uint64_t, RegisterSetup> setups = DefaultRegisters(options, where);
    AddUnnamedDefaults(setups, options, window, where);
    if (options.contains("registers")) {
        // Works on the map that already holds the defaults, so the description has the last word
        // on a register both name.
        adapter::LoadRegisters(options["registers"], setups, kRegisterObjects, window, where + ".registers");
    }
    // Moves the setups out, so the map must not be read after this loop.
    for (auto& [offset, setup] : setups) controller->Registers().Define(offset, std::move(setup));

    controller->AddPart(LoadCtrlReset(options, where));
    if (options.contains("semaphores")) {
        controller->AddPart(adapter::LoadSemaphoreBits(options["semaphores"], kSemaphorePlaces, kSemaphoresKeys,
                                                       kSemaphoreBitKeys, where + ".semaphores"));
    }
    if (options.contains("sync")) controller->AddPart(LoadSync(options["sync"], where + ".sync"));
    // Must be known before AddFlash, since it decides the flash's base. In a BAR of its own the
    // flash starts at offset 0. In the registers' BAR the Controller passes offsets on unrebased,
    // so the flash starts at the window: with 0x20000, BAR offset 0x20010 is flash byte 0x10.
    const std::optional<unsigned> flashBar = LoadFlashBar(binding, options, where);
    if (options.contains("flash")) AddFlash(*controller, options["flash"], flashBar ? 0 : window, where + ".flash");
    // Three cases for the flash software interface: an EEPROM brings it with its words in front, a
    // flash alone gets it without words, and with neither no part answers those registers. The
    // else keeps two parts from claiming the same registers.
    if (options.contains("eeprom")) {
        AddEeprom(*controller, options["eeprom"], where + ".eeprom");
    } else if (options.contains("flash")) {
        AddFlsw(*controller);
    }
    adapter::LoadIoWindow(binding, options, controller, where);
    adapter::BindWindowBars(binding, options, controller, kWindowBars, where);
    // The BAR is first reported as taken, if the binding has a callback for that, and then led to
    // the controller's flash window path. That is the path Controller::Read and Write use past the
    // register window, so the flash answers alike in both places.
    if (flashBar) {
        if (binding.takeBar) binding.takeBar(*flashBar);
        adapter::FunctionOf(binding, where)
            ->BindRegisters(*flashBar, adapter::WindowBlock(controller, adapter::Path::kFlashWindow));
    }
    return controller;
}

// A new option object needs its entry here as well as its OnlyKeys check. The array holds
// addresses alone, so it stays constexpr although the EEPROM and flash key sets are defined in
// other source files and may be initialised later.
constexpr const ObjectKeys* kObjects[] = {&kOptionKeys,
                                          &kRegisterKeys,
                                          &kChangeKeys,
                                          &kTriggerKeys,
                                          &kCtrlResetKeys,
                                          &kMasterKeys,
                                          &kSemaphoresKeys,
                                          &kSemaphoreBitKeys,
                                          &kSyncKeys,
                                          &kFirmwareKeys,
                                          &kEepromKeys,
                                          &kEepromGrantKeys,
                                          &kEepromEerdKeys,
                                          &kEepromEewrKeys,
                                          &kEepromFailingWritesKeys,
                                          &kEepromFlswKeys,
                                          &kFlashKeys,
                                          &kFlashFlswKeys,
                                          &kFlashAuthenticationKeys};

// Constructed during static initialisation, which is what makes the model known; Build is reached
// through this entry and not by a direct call.
const AdapterModelRegistrar kModel({.name = Controller::kModelName,
                                    .build = Build,
                                    .doc = "simulator/adapters/xgbe/README.md",
                                    .objects = kObjects,
                                    .withoutMemoryBar = true});

}  // namespace

}  // namespace sim::xgbe
