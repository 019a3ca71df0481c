#pragma once
#include <string>

namespace kavel::shell {
// The page-side global injected at document start into pages of our own scheme, with the
// media script of the bundle inside it.
std::string bridge_script(const std::string& version, const std::string& media_script);
}  // namespace kavel::shell
