// The "gbe" model's options: its registers, the controller's own behaviours,
// its windows and configuration words, and one key per part.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/adapters/gbe/sim_gbe_dma.h"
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
#include "simulator/adapters/parts/sim_controller_description.h"
#include "simulator/adapters/sim_adapter_models.h"
#include "simulator/description_values.h"

namespace sim::gbe {

namespace {

using adapter::BindWindowBars;
using adapter::Bits32;
using adapter::FunctionOf;
using adapter::LoadIoWindow;
using adapter::LoadTiming;
using adapter::WindowBar;
using description::json;
using description::Malformed;
using description::NumberAtMost;
using description::ObjectKeys;

// STATUS starts with bit 19 alone set, so software that polls it after a master disable can see
// the bit go from 1 to 0.
constexpr uint32_t kStatusResetValue = kStatusMasterEnable;
// The capability ID is at 0xE4, the 16-bit command two bytes on at 0xE6 and the 32-bit status at
// 0xE8, so the writes in LoadConfig don't overlap.
constexpr uint32_t kPcixCapabilityOffset = 0xE4;
constexpr uint32_t kPcixCommandOffset = 0xE6;
constexpr uint32_t kPcixStatusOffset = 0xE8;

// Build refuses a key outside this list before it reads any option, so a new part needs its key
// here as well as a row in kParts. Seven keys have no row there, because Build and the functions
// it calls handle them: registers, reset_bit_29, gio_master_disable, io_bar, flash_bar, msix_bar
// and config.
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
// Each ObjectKeys pairs the name of a JSON object with the keys it may hold. The same constants
// serve the checks while loading and, through kObjects, the model's registration.
constexpr ObjectKeys kOptionKeys{"gbe.model_options", kOptionKeyList};
constexpr ObjectKeys kRegisterKeys{"gbe.registers{}", adapter::kRegisterKeyList};
constexpr ObjectKeys kChangeKeys{"gbe.registers{}.change", adapter::kChangeKeyList};
constexpr ObjectKeys kTriggerKeys{"gbe.registers{}.change.on_write", adapter::kTriggerKeyList};
constexpr adapter::RegisterObjects kRegisterObjects{&kRegisterKeys, &kChangeKeys, &kTriggerKeys};
constexpr ObjectKeys kMasterKeys{"gbe.gio_master_disable", adapter::kTimingKeyList};
constexpr std::string_view kConfigKeyList[] = {"header_type", "command", "pcix_command", "pcix_status"};
constexpr ObjectKeys kConfigKeys{"gbe.config", kConfigKeyList};

// One part per key; a later part adds its row.
struct PartLoader {
    // Both the option looked up and the last piece of the location given to the loader: phy is
    // loaded under where + ".phy".
    std::string_view key;
    // Receives the value of its own key, not the whole options, so a rule between two keys has to
    // be checked outside the loader, as RequireFlashBar is in Build.
    std::shared_ptr<Part> (*load)(const json& options, const std::string& where);
};
// Build walks this table from top to bottom, so parts are added in this order and not in that of
// the JSON. The key flash has two rows: one object in the description gives two parts, first from
// LoadFlash, then from LoadFlashBytes.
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

// The registers the controller starts with: STATUS with the master enable
// bit that a master disable clears, and the statistics counters and the
// interrupt causes read-to-clear.
std::map<uint64_t, RegisterSetup> DefaultRegisters(const json& options, const std::string& where) {
    std::map<uint64_t, RegisterSetup> setups;
    // The last counter is included, so the range runs from 0x4000 through 0x4140. The mask of all
    // ones covers every bit of a counter.
    for (uint64_t counter = kFirstCounter; counter <= kLastCounter; counter += Store::kRegisterSize) {
        setups[counter].readToClear = 0xFFFFFFFF;
    }
    setups[kIcr].readToClear = 0xFFFFFFFF;
    // Writing CTRL with bit 2 set triggers the change that takes STATUS bit 19 to 0. Bits, target
    // and trigger are fixed here; the option gio_master_disable accepts timing keys alone.
    Change master{.bits = kStatusMasterEnable, .to = 0, .trigger = Trigger{.reg = kCtrl, .bits = kCtrlMasterDisable}};
    if (options.contains("gio_master_disable")) {
        const std::string at = where + ".gio_master_disable";
        description::OnlyKeys(options["gio_master_disable"], kMasterKeys, at);
        LoadTiming(options["gio_master_disable"], master, at);
    }
    setups[kStatus] = {.reset = kStatusResetValue, .change = master};
    return setups;
}

// The memory BARs beside the registers' that answer a store of their own, by their option key.
constexpr WindowBar kWindowBars[] = {{"flash_bar", Path::kFlashWindow}, {"msix_bar", Path::kMsix}};

// Puts the given words into the adapter's own PCI function. Every key is optional, and an absent
// one leaves its bytes as they were.
void LoadConfig(const AdapterBinding& binding, const json& options, const std::string& where) {
    if (!options.contains("config")) return;
    const std::string at = where + ".config";
    const json& config = options["config"];
    description::OnlyKeys(config, kConfigKeys, at);
    const auto function = FunctionOf(binding, where);
    if (config.contains("header_type")) {
        // Here and below, the bound is checked before the cast and matches its width, so the cast
        // can't drop bits: a command of 0x10000 is refused instead of becoming 0.
        function->SetByte(kPciHeaderTypeOffset,
                          static_cast<uint8_t>(NumberAtMost(config["header_type"], 0xFF, at + ".header_type")));
    }
    if (config.contains("command")) {
        function->SetWord(kPciCommandOffset,
                          static_cast<uint16_t>(NumberAtMost(config["command"], 0xFFFF, at + ".command")));
    }
    // Either PCI-X word alone is enough to bring in the capability ID at 0xE4; with neither key,
    // nothing from 0xE4 on is written.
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

// Checks the options, then defines the registers, adds the parts and connects the windows. A
// refusal on the way throws, with where as the start of the location it names.
std::shared_ptr<RegisterBlock> Build(const AdapterBinding& binding, const json& options, const std::string& where) {
    description::OnlyKeys(options, kOptionKeys, where);
    RequireFlashBar(options, where);
    // A binding without a memory BAR passes, in step with withoutMemoryBar in the registration.
    // With one, the whole register range must fit: 0x10000 bytes are refused, 0x20000 or more
    // accepted.
    if (binding.bar && binding.barSize < kMemoryBarSize) {
        Malformed(where, "the gbe model needs a memory BAR of 0x20000 bytes");
    }
    // Without the option the flag is false, and a write of CTRL bit 29 is then no device reset.
    auto controller = std::make_shared<Controller>(
        binding.address, ControllerOptions{.resetBit29 = description::Flag(options, "reset_bit_29", false, where)});

    // Defaults and described registers meet in one map before anything is defined, so each offset
    // is defined once. The defaults must go in first: an entry for STATUS at 0x0008 is then loaded
    // over the default and not lost under it.
    std::map<uint64_t, RegisterSetup> setups = DefaultRegisters(options, where);
    if (options.contains("registers")) {
        adapter::LoadRegisters(options["registers"], setups, kRegisterObjects, kMemoryBarSize, where + ".registers");
    }
    // Moves each setup out of the map, which isn't read again after this loop.
    for (auto& [offset, setup] : setups) controller->Registers().Define(offset, std::move(setup));

    for (const PartLoader& part : kParts) {
        // The location is built with +, which in C++20 can't join a std::string and a string_view,
        // hence the copy.
        const std::string key(part.key);
        if (options.contains(key)) controller->AddPart(part.load(options[key], where + "." + key));
    }
    // Needs the binding and options but not the controller. The two calls after it connect the
    // controller to its I/O and memory windows, when its registers and parts are already in place.
    LoadConfig(binding, options, where);
    LoadIoWindow(binding, options, controller, where);
    // The flash_bar row comes first in kWindowBars, so when both keys name BAR 1 it is msix_bar
    // that is refused as another window's BAR.
    BindWindowBars(binding, options, controller, kWindowBars, where);
    return controller;
}

// The semaphore objects are listed here directly, while the other part keys supply theirs through
// the functions called in kObjects.
constexpr const ObjectKeys* kOwnObjects[] = {&kOptionKeys, &kRegisterKeys, &kChangeKeys,     &kTriggerKeys,
                                             &kMasterKeys, &kConfigKeys,   &kSemaphoresKeys, &kSemaphoreBitKeys};

// The controller's own objects and every part's.
const std::vector<const ObjectKeys*> kObjects = [] {
    std::vector<const ObjectKeys*> objects(std::begin(kOwnObjects), std::end(kOwnObjects));
    // The loop variable's list is braced, so all these functions must return the same type. A part
    // missing here would still load, but its objects would not reach the registration.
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

// Constructed during static initialization, which makes the model known by name without a call
// from elsewhere. It must stay below kObjects: such variables in one source file are initialized
// from top to bottom, and this one reads that vector.
const AdapterModelRegistrar kModel({.name = Controller::kModelName,
                                    .build = Build,
                                    .doc = "simulator/adapters/gbe/README.md",
                                    .objects = kObjects,
                                    .withoutMemoryBar = true});

}  // namespace

}  // namespace sim::gbe
