#pragma once
// Turns the freshly built runtime into a running system: the publisher, the input
// backend's first status and the first publication of the match.
#include <memory>

#include "core/result.hpp"
#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

using Sdl3LoadResult = Result<sdl3::Sdl3Library>;

// The `InputStatus` of the moment (a copy made under the input lock).
nlohmann::ordered_json build_input_status(AppRuntime& rt);
// `kavel:input-status` to the pages, then INPUT_STATUS to the LAN.
void publish_input_status(AppRuntime& rt);

// Never fails; returns once everything is started.
void start_app_runtime(const std::shared_ptr<AppRuntime>& rt, Sdl3LoadResult sdl3);

}  // namespace kavel::runtime
