// What the host-interface device's description sections share: the device
// the clients join, and the values the client sections read alike.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "simulator/description_sections.h"
#include "simulator/description_values.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_update_client.h"

namespace sim::description {

// The device the host_interface section built; without that section, a
// default one at /dev/yro, installed by the first client section.
HostInterfaceDevice& DescribedHostInterface(Context& context);

// "refused": true for EBUSY, false for none, or an errno.
int RefuseValue(const json& object, const std::string& where);
// A UUID text ("12F80028-B4B7-4B2D-ACA8-46E0FF65814C"), or nullopt.
std::optional<ClientId> UuidValue(const json& value);
// A partition tag: four characters ("BYMT") or a number.
uint32_t TagValue(const json& value, const std::string& where);
FirmwareVersion FirmwareVersionValue(const json& value, const std::string& where);

// The model of a firmware client section: installed by `install` with the
// section's "max_length" and refused as its "refused" says. `name` tells
// the client in the error when host_interface.clients scripts it too.
template <typename Model>
std::shared_ptr<Model> InstallDescribedClient(Context& context, const json& section, const std::string& where,
                                              const ClientId& id, const std::string& name,
                                              std::shared_ptr<Model> (*install)(HostInterfaceDevice&, uint32_t)) {
    HostInterfaceDevice& device = DescribedHostInterface(context);
    if (device.FindClient(id) != nullptr) Malformed(where, "the " + name + " is also listed in host_interface.clients");
    auto model = install(device, static_cast<uint32_t>(Number(section.value("max_length", json(4096)), where)));
    device.FindClient(id)->refuseError = RefuseValue(section, where);
    return model;
}

}  // namespace sim::description
