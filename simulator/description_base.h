// Base descriptions: a description may name another as its base ("base":
// a path relative to the describing file's folder) and hold only how it
// differs. Resolving merges the chain of bases into one description before
// any section loads. docs/simulator.md gives the rule.
#pragma once

#include <filesystem>
#include <string_view>

#include "simulator/description_values.h"

namespace sim::description {

// `difference` over `base`: where both are objects they merge key by key,
// recursively; any other value of `difference` (an array, text, number,
// true, false or null) replaces the base's whole.
json Merge(json base, const json& difference);

// The description in `text` with its bases resolved; a relative base is
// looked for in `folder`.
json Resolve(std::string_view text, const std::filesystem::path& folder);
// The description file at `path`, its bases resolved.
json ResolveFile(const std::filesystem::path& path);

}  // namespace sim::description
