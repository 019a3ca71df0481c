#pragma once
#include "core/result.hpp"

namespace kavel::app {
// The shell's set-up hook: runs once on the main thread after the window "main" exists.
Status setup_app();
}  // namespace kavel::app
