/*
 * Describes the three semaphore bits by name, register and mask, and hands that table with the
 * accepted option keys to the adapters' shared loader, which builds the part.
 */
#include "simulator/adapters/gbe/sim_gbe_semaphores.h"

#include <string_view>

namespace sim::gbe {

namespace {

constexpr std::string_view kSemaphoresKeyList[] = {"smbi", "swesmbi", "swflag"};
// "smbi" and "swesmbi" share one register, so only the mask tells them apart.
constexpr adapter::SemaphorePlace kPlaces[] = {
    {"smbi", kSwsm, kSwsmSmbi}, {"swesmbi", kSwsm, kSwsmSwesmbi}, {"swflag", kExtcnfCtrl, kExtcnfSwFlag}};

}  // namespace

const description::ObjectKeys kSemaphoresKeys{"gbe.semaphores", kSemaphoresKeyList};
const description::ObjectKeys kSemaphoreBitKeys{"gbe.semaphores.<bit>", adapter::kSemaphoreBitKeyList};

std::shared_ptr<Part> LoadSemaphores(const description::json& options, const std::string& where) {
    return adapter::LoadSemaphoreBits(options, kPlaces, kSemaphoresKeys, kSemaphoreBitKeys, where);
}

}  // namespace sim::gbe
