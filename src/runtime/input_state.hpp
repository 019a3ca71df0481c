#pragma once
// The judge-input state as the runtime holds it (the manager's records live in
// input/manager), and the steps that need the runtime: saving the configuration and the
// automatic replacement of a lost controller.
#include <cstdint>
#include <optional>

#include "core/result.hpp"
#include "input/manager/manager.hpp"

namespace kavel::runtime {

using input::ButtonMappings;
using input::fit_judge_slots;
using input::input_manager_from;
using input::input_status;
using input::InputDeviceStatus;
using input::InputManager;
using input::JudgeSlots;
using input::kInputActive;
using input::kInputBackend;
using input::kInputStarting;
using input::kJudgeSlots;
using input::kPollIntervalMs;
using input::LearnRequest;
using input::parse_input_config;
using input::PersistedInputConfig;
using input::write_input_config;

struct AppRuntime;

// Copies the slots and bindings under the input lock, then writes them. Of two saves
// racing, the later copy is the one stored: an older copy is skipped.
Status save_input_config(AppRuntime& rt);

// The automatic replacement for slot `judge` during a match: puts in the first listed
// controller no other slot holds, then saves (an error is ignored) and publishes the input
// status. Answers the controller put in.
std::optional<InputDeviceStatus> auto_assign_judge_device(AppRuntime& rt, std::uint8_t judge);

}  // namespace kavel::runtime
