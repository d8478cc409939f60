// The "gbe" model's options: its registers, the controller's own behaviours,
// its windows and configuration words, and one key per part.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_dma.h"
#include "simulator/adapters/gbe/sim_gbe_duration.h"
#include "simulator/adapters/gbe/sim_gbe_eeprom.h"
#include "simulator/adapters/gbe/sim_gbe_firmware.h"
#include "simulator/adapters/gbe/sim_gbe_flash.h"
#include "simulator/adapters/gbe/sim_gbe_flash_window.h"
#include "simulator/adapters/gbe/sim_gbe_host_interface.h"
#include "simulator/adapters/gbe/sim_gbe_i2c.h"
#include "simulator/adapters/gbe/sim_gbe_invm.h"
#include "simulator/adapters/gbe/sim_gbe_ipsec.h"
#include "simulator/adapters/gbe/sim_gbe_link.h"
#include "simulator/adapters/gbe/sim_gbe_mailbox.h"
#include "simulator/adapters/gbe/sim_gbe_mdio_pins.h"
#include "simulator/adapters/gbe/sim_gbe_onboard_flash.h"
#include "simulator/adapters/gbe/sim_gbe_packet_buffer.h"
#include "simulator/adapters/gbe/sim_gbe_phy.h"
#include "simulator/adapters/gbe/sim_gbe_semaphores.h"
#include "simulator/adapters/gbe/sim_gbe_sfp.h"
#include "simulator/adapters/gbe/sim_gbe_shadow_ram.h"
#include "simulator/adapters/gbe/sim_gbe_sriov.h"
#include "simulator/adapters/gbe/sim_gbe_stats.h"
#include "simulator/adapters/gbe/sim_gbe_sync.h"
#include "simulator/adapters/gbe/sim_gbe_timesync.h"
#include "simulator/adapters/gbe/sim_gbe_vf.h"
#include "simulator/adapters/gbe/sim_gbe_vth.h"
#include "simulator/adapters/gbe/sim_gbe_vz10x.h"
#include "simulator/adapters/gbe/sim_gbe_vz111.h"
#include "simulator/adapters/gbe/sim_gbe_vz121.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_values.h"

namespace sim::gbe {

namespace {

using description::json;
using description::Malformed;
using description::Number;
using description::NumberAtMost;
using description::ObjectKeys;

constexpr uint32_t kStatusResetValue = kStatusMasterEnable;
constexpr uint32_t kPcixCapabilityOffset = 0xE4;
constexpr uint32_t kPcixCommandOffset = 0xE6;
constexpr uint32_t kPcixStatusOffset = 0xE8;

constexpr std::string_view kOptionKeyList[] = {"registers", "reset_bit_29",  "gio_master_disable",
                                               "io_bar",    "flash_bar",     "msix_bar",
                                               "config",    "semaphores",    "eeprom",
                                               "phy",       "link",          "host_interface",
                                               "sync",      "vz121",         "sfp",
                                               "i2c",       "flash_window",  "shadow_ram",
                                               "invm",      "vth",           "vz111",
                                               "mailbox",   "mdio_pins",     "vz10x",
                                               "timesync",  "dma",           "stats",
                                               "firmware",  "packet_buffer", "ipsec",
                                               "flash",     "onboard_flash", "sriov",
                                               "vf"};
constexpr ObjectKeys kOptionKeys{"gbe.model_options", kOptionKeyList};
constexpr std::string_view kRegisterKeyList[] = {"value",  "read_only", "read_to_clear", "write_1_to_clear",
                                                 "values", "change"};
constexpr ObjectKeys kRegisterKeys{"gbe.registers{}", kRegisterKeyList};
constexpr std::string_view kChangeKeyList[] = {"bits", "to", "reads_before", "after_us", "never", "on_write"};
constexpr ObjectKeys kChangeKeys{"gbe.registers{}.change", kChangeKeyList};
constexpr std::string_view kTriggerKeyList[] = {"register", "bits"};
constexpr ObjectKeys kTriggerKeys{"gbe.registers{}.change.on_write", kTriggerKeyList};
constexpr std::string_view kMasterKeyList[] = {"reads_before", "after_us", "never"};
constexpr ObjectKeys kMasterKeys{"gbe.gio_master_disable", kMasterKeyList};
constexpr std::string_view kConfigKeyList[] = {"header_type", "command", "pcix_command", "pcix_status"};
constexpr ObjectKeys kConfigKeys{"gbe.config", kConfigKeyList};

// One part per key; a later part adds its row.
struct PartLoader {
    std::string_view key;
    std::shared_ptr<Part> (*load)(const json& options, const std::string& where);
};
constexpr PartLoader kParts[] = {{"semaphores", LoadSemaphores},
                                 {"eeprom", LoadEeprom},
                                 {"phy", LoadPhy},
                                 {"link", LoadLink},
                                 {"host_interface", LoadHostInterface},
                                 {"sync", LoadSync},
                                 {"vz121", LoadVz121},
                                 {"sfp", LoadSfp},
                                 {"i2c", LoadI2c},
                                 {"flash_window", LoadFlashWindow},
                                 {"flash", LoadFlash},
                                 {"flash", LoadFlashBytes},
                                 {"shadow_ram", LoadShadowRam},
                                 {"onboard_flash", LoadOnboardFlash},
                                 {"invm", LoadInvm},
                                 {"vth", LoadVth},
                                 {"vz111", LoadVz111},
                                 {"mailbox", LoadMailbox},
                                 {"mdio_pins", LoadMdioPins},
                                 {"vz10x", LoadVz10x},
                                 {"timesync", LoadTimesync},
                                 {"dma", LoadDma},
                                 {"stats", LoadStats},
                                 {"firmware", LoadFirmware},
                                 {"packet_buffer", LoadPacketBuffer},
                                 {"ipsec", LoadIpsec},
                                 {"vf", LoadVirtualFunction},
                                 {"sriov", LoadSriov}};

uint32_t Bits32(const json& value, const std::string& where) {
    return static_cast<uint32_t>(NumberAtMost(value, std::numeric_limits<uint32_t>::max(), where));
}

uint64_t RegisterOffset(const json& value, const std::string& where) {
    const uint64_t offset = Number(value, where);
    if (offset % Store::kRegisterSize != 0 || offset >= kMemoryBarSize) {
        Malformed(where, "a register lies at a multiple of 4 below 0x20000");
    }
    return offset;
}

// The timing keys a change and the master disable share.
void LoadTiming(const json& entry, Change& change, const std::string& where) {
    if (entry.contains("reads_before")) {
        change.readsBefore = static_cast<unsigned>(
            NumberAtMost(entry["reads_before"], std::numeric_limits<unsigned>::max(), where + ".reads_before"));
    }
    if (entry.contains("after_us")) change.afterNs = DurationNs(entry, "after_us", where);
    change.never = description::Flag(entry, "never", false, where);
}

Change LoadChange(const json& entry, const std::string& where) {
    description::OnlyKeys(entry, kChangeKeys, where);
    if (!entry.contains("bits")) Malformed(where, "needs \"bits\"");
    Change change{.bits = Bits32(entry["bits"], where + ".bits")};
    if (entry.contains("to")) change.to = Bits32(entry["to"], where + ".to");
    LoadTiming(entry, change, where);
    if (entry.contains("on_write")) {
        const std::string at = where + ".on_write";
        const json& trigger = entry["on_write"];
        description::OnlyKeys(trigger, kTriggerKeys, at);
        if (!trigger.contains("register") || !trigger.contains("bits"))
            Malformed(at, "needs \"register\" and \"bits\"");
        change.trigger = Trigger{.reg = RegisterOffset(trigger["register"], at + ".register"),
                                 .bits = Bits32(trigger["bits"], at + ".bits")};
        if (change.trigger->bits == 0) Malformed(at + ".bits", "not 0");
    }
    return change;
}

std::vector<uint32_t> LoadValues(const json& list, const std::string& where) {
    if (!list.is_array() || list.empty()) Malformed(where, "expected a list of values");
    std::vector<uint32_t> values;
    for (const json& each : list) values.push_back(Bits32(each, where));
    return values;
}

void LoadRegister(RegisterSetup& setup, const json& entry, const std::string& where) {
    if (entry.is_array()) {
        setup.values = LoadValues(entry, where);
        return;
    }
    if (!entry.is_object()) {
        setup.reset = Bits32(entry, where);
        return;
    }
    description::OnlyKeys(entry, kRegisterKeys, where);
    if (entry.contains("value")) setup.reset = Bits32(entry["value"], where + ".value");
    if (entry.contains("read_only")) setup.readOnly = Bits32(entry["read_only"], where + ".read_only");
    if (entry.contains("read_to_clear")) setup.readToClear = Bits32(entry["read_to_clear"], where + ".read_to_clear");
    if (entry.contains("write_1_to_clear")) {
        setup.writeOneToClear = Bits32(entry["write_1_to_clear"], where + ".write_1_to_clear");
    }
    if (entry.contains("values")) setup.values = LoadValues(entry["values"], where + ".values");
    if (entry.contains("change")) setup.change = LoadChange(entry["change"], where + ".change");
}

// The registers the controller starts with: STATUS with the master enable
// bit that a master disable clears, and the statistics counters and the
// interrupt causes read-to-clear.
std::map<uint64_t, RegisterSetup> DefaultRegisters(const json& options, const std::string& where) {
    std::map<uint64_t, RegisterSetup> setups;
    for (uint64_t counter = kFirstCounter; counter <= kLastCounter; counter += Store::kRegisterSize) {
        setups[counter].readToClear = 0xFFFFFFFF;
    }
    setups[kIcr].readToClear = 0xFFFFFFFF;
    Change master{.bits = kStatusMasterEnable, .to = 0, .trigger = Trigger{.reg = kCtrl, .bits = kCtrlMasterDisable}};
    if (options.contains("gio_master_disable")) {
        const std::string at = where + ".gio_master_disable";
        description::OnlyKeys(options["gio_master_disable"], kMasterKeys, at);
        LoadTiming(options["gio_master_disable"], master, at);
    }
    setups[kStatus] = {.reset = kStatusResetValue, .change = master};
    return setups;
}

std::shared_ptr<PciFunction> FunctionOf(const AdapterBinding& binding, const std::string& where) {
    auto function = FindPciFunction(Current(), binding.address);
    if (function == nullptr) Malformed(where, "no function " + binding.address.Text() + " on the machine");
    return function;
}

unsigned BarIndex(const json& value, const std::string& where) {
    return static_cast<unsigned>(NumberAtMost(value, 5, where));
}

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
        for (unsigned index = 0; index < 6 && !io; ++index) {
            const auto bar = function->Bar(index);
            if (bar && bar->kind == PciBarKind::kIo) io = index;
        }
    }
    // Without a memory BAR the window may be the controller's only way in, so it holds the controller.
    if (io) AttachIoWindow(function, *io, controller, !binding.bar);
}

// The memory BARs beside the registers' that answer a store of their own, by their option key.
struct WindowBar {
    const char* key;
    Path path;
};
constexpr WindowBar kWindowBars[] = {{"flash_bar", Path::kFlashWindow}, {"msix_bar", Path::kMsix}};

void BindWindowBars(const AdapterBinding& binding, const json& options, const std::shared_ptr<Controller>& controller,
                    const std::string& where) {
    std::vector<unsigned> taken;
    for (const WindowBar& window : kWindowBars) {
        if (!options.contains(window.key)) continue;
        const std::string at = where + "." + window.key;
        const auto function = FunctionOf(binding, where);
        const unsigned index = BarIndex(options[window.key], at);
        const auto bar = function->Bar(index);
        if (!bar || bar->kind == PciBarKind::kIo) Malformed(at, "not a memory BAR of the function");
        if (index == binding.bar) Malformed(at, "the registers' own BAR");
        if (std::find(taken.begin(), taken.end(), index) != taken.end()) Malformed(at, "another window's BAR");
        taken.push_back(index);
        if (binding.takeBar) binding.takeBar(index);
        function->BindRegisters(index, WindowBlock(controller, window.path));
    }
}

void LoadConfig(const AdapterBinding& binding, const json& options, const std::string& where) {
    if (!options.contains("config")) return;
    const std::string at = where + ".config";
    const json& config = options["config"];
    description::OnlyKeys(config, kConfigKeys, at);
    const auto function = FunctionOf(binding, where);
    if (config.contains("header_type")) {
        function->SetByte(kPciHeaderTypeOffset,
                          static_cast<uint8_t>(NumberAtMost(config["header_type"], 0xFF, at + ".header_type")));
    }
    if (config.contains("command")) {
        function->SetWord(kPciCommandOffset,
                          static_cast<uint16_t>(NumberAtMost(config["command"], 0xFFFF, at + ".command")));
    }
    if (config.contains("pcix_command") || config.contains("pcix_status")) {
        function->SetByte(kPcixCapabilityOffset, kPciCapabilityPcix);
        if (config.contains("pcix_command")) {
            function->SetWord(kPcixCommandOffset, static_cast<uint16_t>(NumberAtMost(config["pcix_command"], 0xFFFF,
                                                                                     at + ".pcix_command")));
        }
        if (config.contains("pcix_status")) {
            function->SetDword(kPcixStatusOffset, Bits32(config["pcix_status"], at + ".pcix_status"));
        }
    }
}

std::shared_ptr<RegisterBlock> Build(const AdapterBinding& binding, const json& options, const std::string& where) {
    description::OnlyKeys(options, kOptionKeys, where);
    RequireFlashBar(options, where);
    if (binding.bar && binding.barSize < kMemoryBarSize) {
        Malformed(where, "the gbe model needs a memory BAR of 0x20000 bytes");
    }
    auto controller = std::make_shared<Controller>(
        binding.address, ControllerOptions{.resetBit29 = description::Flag(options, "reset_bit_29", false, where)});

    std::map<uint64_t, RegisterSetup> setups = DefaultRegisters(options, where);
    if (options.contains("registers")) {
        const std::string at = where + ".registers";
        if (!options["registers"].is_object()) Malformed(at, "expected an object of offsets");
        for (const auto& [key, value] : options["registers"].items()) {
            const std::string here = at + "." + key;
            LoadRegister(setups[RegisterOffset(json(key), here)], value, here);
        }
    }
    for (auto& [offset, setup] : setups) controller->Registers().Define(offset, std::move(setup));

    for (const PartLoader& part : kParts) {
        const std::string key(part.key);
        if (options.contains(key)) controller->AddPart(part.load(options[key], where + "." + key));
    }
    LoadConfig(binding, options, where);
    LoadIoWindow(binding, options, controller, where);
    BindWindowBars(binding, options, controller, where);
    return controller;
}

constexpr const ObjectKeys* kOwnObjects[] = {&kOptionKeys, &kRegisterKeys, &kChangeKeys,     &kTriggerKeys,
                                             &kMasterKeys, &kConfigKeys,   &kSemaphoresKeys, &kSemaphoreBitKeys};

// The controller's own objects and every part's.
const std::vector<const ObjectKeys*> kObjects = [] {
    std::vector<const ObjectKeys*> objects(std::begin(kOwnObjects), std::end(kOwnObjects));
    for (const auto part : {EepromObjects(),       PhyObjects(),       LinkObjects(),     HostInterfaceObjects(),
                            SyncObjects(),         Vz121Objects(),     SfpObjects(),      I2cObjects(),
                            FlashWindowObjects(),  ShadowRamObjects(), InvmObjects(),     VthObjects(),
                            Vz111Objects(),        MailboxObjects(),   MdioPinsObjects(), Vz10xObjects(),
                            TimesyncObjects(),     DmaObjects(),       StatsObjects(),    FirmwareObjects(),
                            PacketBufferObjects(), IpsecObjects(),     FlashObjects(),    OnboardFlashObjects(),
                            SriovObjects(),        VfObjects()})
        objects.insert(objects.end(), part.begin(), part.end());
    return objects;
}();

const AdapterModelRegistrar kModel({.name = Controller::kModelName,
                                    .build = Build,
                                    .doc = "simulator/adapters/gbe/README.md",
                                    .objects = kObjects,
                                    .withoutMemoryBar = true});

}  // namespace

}  // namespace sim::gbe
