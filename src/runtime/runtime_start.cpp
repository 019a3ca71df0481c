/*
 * Starts the LAN, the match publisher, the judge supervisor and, when SDL3 loaded, the controller
 * thread, and reports the input backend's state. A failed load does not stop the start: its error
 * becomes the backend message and goes out as an event, and the rest runs without that thread.
 */
#include "runtime/runtime_start.hpp"

#include "runtime/input_engine.hpp"
#include "runtime/judge_supervisor.hpp"
#include "runtime/lan_inbound.hpp"
#include "runtime/publication.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {

using ojson = nlohmann::ordered_json;

ojson build_input_status(AppRuntime& rt) {
  std::lock_guard lock(rt.input_mutex);
  return input_status(rt.input_manager);
}

void publish_input_status(AppRuntime& rt) {
  // One copy serves both sends, so pages and LAN get the same status, and the input lock is free
  // before either.
  ojson status = build_input_status(rt);
  if (rt.events) rt.events->emit(std::string(texts::kInputStatusEvent), status.dump());
  ojson message;
  message["comandoAccion"] = texts::kInputStatusMessage;
  message["data"] = std::move(status);
  broadcast_lan_text(rt, message.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

void start_app_runtime(const std::shared_ptr<AppRuntime>& rt, Sdl3LoadResult sdl3) {
  start_lan(rt);
  start_match_state_publisher(rt);
  if (sdl3.ok()) {
    {
      // The block must end before publish_input_status, which locks the same mutex to copy the
      // status.
      std::lock_guard lock(rt->input_mutex);
      rt->input_manager.backend_ready = true;
      rt->input_manager.backend_message = std::string(kInputActive);
    }
    publish_input_status(*rt);
    (void)start_controller_thread(rt, std::move(sdl3).value());
  } else {
    {
      std::lock_guard lock(rt->input_mutex);
      rt->input_manager.backend_ready = false;
      rt->input_manager.backend_message = sdl3.error();
    }
    if (rt->events) {
      ojson payload;
      payload["error"] = sdl3.error();
      rt->events->emit(std::string(texts::kInputErrorEvent), payload.dump());
    }
    publish_input_status(*rt);
  }
  start_judge_supervisor(rt);
  publish_match_state(*rt);
}

}  // namespace kavel::runtime
