/*
 * Saves the judge input configuration and puts spare controllers into lost slots, changing or
 * copying the shared records under `input_mutex` and leaving the saving and publishing until that
 * lock is released.
 */
#include "runtime/input_state.hpp"

#include "persistence/rows.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/runtime_start.hpp"

namespace kavel::runtime {

Status save_input_config(AppRuntime& rt) {
  PersistedInputConfig copy;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(rt.input_mutex);
    copy.assignments = rt.input_manager.assignments;
    copy.mappings = rt.input_manager.mappings;
    // Numbered under the same lock as the copy, so a higher number is a later copy: once copy 6
    // has been handled, copy 5 is skipped below.
    number = ++rt.input_manager.config_copies;
  }
  std::lock_guard lock(rt.input_config_saved.mutex);
  if (number <= rt.input_config_saved.value) return ok_status();  // a later copy is stored
  rt.input_config_saved.value = number;
  return persistence::save_input_config(rt.db, write_input_config(copy));
}

std::optional<InputDeviceStatus> auto_assign_judge_device(AppRuntime& rt, std::uint8_t judge) {
  std::optional<InputDeviceStatus> put;
  {
    std::lock_guard lock(rt.input_mutex);
    put = input::take_spare_device(rt.input_manager, judge);
  }
  if (!put) return put;
  (void)save_input_config(rt);
  publish_input_status(rt);
  return put;
}

}  // namespace kavel::runtime
