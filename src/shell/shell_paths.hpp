#pragma once
#include <string>

namespace kavel::shell {
// The application identifier that names the per-user data folders.
void set_identifier(const std::string& identifier);
}  // namespace kavel::shell
