// The net section: `/sys/class/net`, the network interfaces a datagram
// socket asks about, a failing socket and the interface program.
#include <cerrno>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/net/sim_net.h"

namespace sim::description {

namespace {

constexpr std::string_view kNetKeyList[] = {"class_net", "socket_error", "program_missing", "program_exit",
                                            "interfaces"};
constexpr ObjectKeys kNetKeys{"net", kNetKeyList};

constexpr std::string_view kInterfaceKeyList[] = {
    "name", "bus_info", "driver", "up", "fail_driver_info", "fail_read_flags", "fail_write_flags"};
constexpr ObjectKeys kInterfaceKeys{"net.interfaces[]", kInterfaceKeyList};

// An absent key gives the fallback, while a key of another type is refused under its own path:
// "bus_info": 3 in the first entry fails at net.interfaces[0].bus_info.
std::string Text(const json& object, const char* key, const std::string& fallback, const std::string& where) {
    if (!object.contains(key)) return fallback;
    if (!object[key].is_string()) Malformed(where + "." + key, "expected a text");
    return object[key].get<std::string>();
}

// Zero means "does not fail" throughout the model, so an absent key needs no separate flag.
int ErrorOf(const json& object, const char* key, const std::string& where) {
    return object.contains(key) ? ErrnoValue(object[key], where + "." + key) : 0;
}

void LoadNet(Context& context, const json& section) {
    const std::string where = "net";
    OnlyKeys(section, kNetKeys, where);
    Network::Options options;
    options.classNet = Flag(section, "class_net", true, where);
    options.socketError = ErrorOf(section, "socket_error", where);
    options.programMissing = Flag(section, "program_missing", false, where);
    if (section.contains("program_exit"))
        options.programExit = static_cast<int>(Number(section["program_exit"], where + ".program_exit"));
    // The model must exist before the list is read: the loop below asks it for duplicates, and
    // AddInterface consults the options fixed here.
    auto network = Network::Install(context.machine, options);
    // Without a list the socket and program handlers stay installed and simply know no interface.
    if (!section.contains("interfaces")) return;
    ForEachEntry(section["interfaces"], where + ".interfaces", [&](const json& entry, const std::string& at, size_t) {
        OnlyKeys(entry, kInterfaceKeys, at);
        Network::Interface interface;
        interface.name = Text(entry, "name", "", at);
        // A missing name arrives here as "", so one test covers both cases. The name becomes a
        // folder under /sys/class/net, where a slash would split it into two levels.
        if (interface.name.empty() || interface.name.find('/') != std::string::npos)
            Malformed(at + ".name", "needs a name without '/'");
        // This tests whether the optional holds a value, not the flags in it, so an interface that
        // is down still counts as taken. Lookups stop at the first match, so a second entry of the
        // same name could not be reached.
        if (network->Flags(interface.name)) Malformed(at + ".name", "names an interface twice");
        interface.busInfo = Text(entry, "bus_info", "", at);
        // The fallback is the struct's own default, which keeps the default driver name in one
        // place.
        interface.driver = Text(entry, "driver", interface.driver, at);
        interface.up = Flag(entry, "up", true, at);
        interface.driverInfoError = ErrorOf(entry, "fail_driver_info", at);
        interface.readFlagsError = ErrorOf(entry, "fail_read_flags", at);
        interface.writeFlagsError = ErrorOf(entry, "fail_write_flags", at);
        network->AddInterface(std::move(interface));
    });
}

// The interface program replaces one `programs` describes.
constexpr std::string_view kNeeds[] = {"programs"};
constexpr const ObjectKeys* kObjects[] = {&kNetKeys, &kInterfaceKeys};

const SectionRegistrar kSection({.key = "net",
                                 .order = 510,
                                 .load = LoadNet,
                                 .needs = kNeeds,
                                 .doc = "simulator/net/README.md",
                                 .objects = kObjects});

}  // namespace

}  // namespace sim::description
