#pragma once
#include <string>

namespace kavel::shell {
// The page-side global injected at document start into pages of our own scheme.
std::string bridge_script(const std::string& version);
}  // namespace kavel::shell
