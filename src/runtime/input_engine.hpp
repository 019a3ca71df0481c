#pragma once
// The controller thread: about 100 times a second it brings the controllers up to date,
// reads their buttons, completes a pending learning, turns mapped presses into judge votes
// and reacts when an assigned controller disappears while the clock runs.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "input/manager/devices.hpp"
#include "input/sdl3_dynamic/sdl3_library.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/press_bounce.hpp"

namespace kavel::runtime {

inline constexpr std::chrono::milliseconds kInputCyclePause{10};
inline constexpr std::chrono::milliseconds kInputFailurePause{250};
// A device's kavel:input-button reaches the pages at most once in this many cycles (about
// a frame): the newest press with the count of presses it stands for.
inline constexpr std::uint32_t kInputButtonEventCycles = 2;
// The thread's name as the program reports it, and the OS thread's (Linux keeps at most
// 15 characters).
inline constexpr std::string_view kControllerThreadName = "kavel-input-engine";
inline constexpr const char* kControllerThreadOsName = "kavel-input";
inline constexpr std::string_view kControllerThreadFailed = "No se pudo iniciar el hilo kavel-input-engine: ";

// One mapped press found in a cycle.
struct PressEvent {
  std::uint64_t timestampNs = 0;
  std::string technique;
  std::int32_t points = 0;
  std::string side;
  std::uint8_t judge = 0;
  std::string deviceId;
  std::string action;
  // When the cycle read it, for the bounce (kPressBounce, whatever the rules).
  PressTime read;
};

// The cycle with what it keeps between cycles; tests run it one cycle at a time over any
// table of SDL entry points.
class ControllerCycle {
 public:
  explicit ControllerCycle(std::shared_ptr<AppRuntime> rt);
  // One cycle; answers the pause before the next.
  std::chrono::milliseconds run(const sdl3::Sdl3Api& api, input::OpenDevices& open);

 private:
  // The presses of a device not yet told to the pages: the newest and how many.
  struct ButtonNews {
    PressEvent newest;
    std::uint32_t count = 0;
    std::uint64_t sent_at_cycle = 0;
  };

  // The status to the pages when its text changed.
  void publish_status_if_changed(AppRuntime& rt);
  // The votes of the cycle's presses; a bounce in the running fight, or a press that only
  // repeats its judge's open vote, is dropped before it reaches the engine or the pages.
  void submit_presses(AppRuntime& rt, const std::vector<PressEvent>& presses, bool fighting);
  // The time of this cycle's reading of the devices, with how late it came.
  PressTime reading_time();
  // Each device's pending kavel:input-button whose gap has passed.
  void send_button_news(AppRuntime& rt);

  std::shared_ptr<AppRuntime> rt_;
  input::DeviceStatuses statuses_;
  std::string last_status_;
  std::map<std::string, ButtonNews> button_news_;
  // The engine's monotonic clock, and when the devices were last read on it.
  std::shared_ptr<match_engine::EngineClock> clock_;
  std::optional<std::int64_t> last_reading_ns_;
  std::uint64_t cycles_ = 0;
  // The last listing failed; the failures have outlasted the grace (the browser layer reads
  // the pads).
  bool listing_failing_ = false;
  bool browser_road_ = false;
};

// The thread body; returns only when a cycle fails beyond repair (reported as a panic).
void input_engine_loop(sdl3::Sdl3Library library, std::shared_ptr<AppRuntime> rt);

// Starts a detached thread running `body`; false with the reason when it cannot.
using ThreadStarter = std::function<bool(std::function<void()> body, std::string& error)>;
bool start_detached_thread(std::function<void()> body, std::string& error);

// Starts the controller thread with the library. When the thread cannot be created the
// input status says not ready with the reason (and is published).
bool start_controller_thread(const std::shared_ptr<AppRuntime>& rt, sdl3::Sdl3Library library,
                             const ThreadStarter& starter = start_detached_thread);

}  // namespace kavel::runtime
