/*
 * Gives tests a runtime, a set of fake devices and the controller cycle that joins them. A test
 * changes the devices with plug, unplug, hold and release, and the change reaches the runtime when
 * step() runs the cycle. The outcome is then read from the slots, the match state or the event
 * sink.
 */
#pragma once
// A runtime with the in-process SDL stand-in and a controller cycle run one step at a time.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/match_engine/clock.hpp"
#include "fake_sdl.hpp"
#include "input/manager/texts.hpp"
#include "runtime/input_engine.hpp"
#include "runtime/judges.hpp"
#include "runtime/publication.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

namespace kavel::testing {

class InputFixture : public runtime::testing::RuntimeFixture {
 protected:
  std::shared_ptr<runtime::AppRuntime> rt;
  sdl3::Sdl3Api api = fake_sdl_api();
  input::OpenDevices open;
  std::unique_ptr<runtime::ControllerCycle> cycle;
  // The presence tables' clock.
  runtime::SteadyTime now = runtime::SteadyTime{} + std::chrono::hours(1);

  void SetUp() override {
    RuntimeFixture::SetUp();
    FakeSdl::reset();
    rt = create();
    // Reads the member at each call, so a test that moves `now` moves the runtime's clock too.
    rt->now = [this] { return now; };
    rt->web_judge_pads.value.updated_at = now;
    {
      std::lock_guard lock(rt->input_mutex);
      rt->input_manager.backend_ready = true;
    }
    cycle = std::make_unique<runtime::ControllerCycle>(rt);
  }

  // Plugging an id again replaces its device, so buttons held before are no longer down.
  FakeDevice& plug(std::uint32_t id, std::string name = "") {
    FakeDevice d;
    d.name = name.empty() ? "Pad " + std::to_string(id) : name;
    return FakeSdl::world().devices[id] = d;
  }
  void unplug(std::uint32_t id) { FakeSdl::world().devices.erase(id); }
  void hold(std::uint32_t id, int button) { FakeSdl::world().devices[id].down.insert(button); }
  void release(std::uint32_t id, int button) { FakeSdl::world().devices[id].down.erase(button); }
  std::chrono::milliseconds step() { return cycle->run(api, open); }

  // Must build the name as plug() does, or the ids differ: id_of(1) gives
  // "sdl3:054c:0ce6:pad-1:session-1".
  static std::string id_of(std::uint32_t instance, std::string name = "") {
    if (name.empty()) name = "Pad " + std::to_string(instance);
    return input::stable_device_id(0x054c, 0x0ce6, std::nullopt, name, instance);
  }
  runtime::JudgeSlots slots() {
    std::lock_guard lock(rt->input_mutex);
    return rt->input_manager.assignments;
  }
  // Starts the fight clock (no judge check).
  void start_clock() {
    std::lock_guard lock(rt->engine_mutex);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(match_engine::toggle_match_clock(rt->match_engine).ok());
  }
  void set_required(std::uint8_t r) {
    std::lock_guard lock(rt->engine_mutex);
    rt->match_engine.live_state.rules.coincidencesRequired = r;
  }
  match_engine::MatchState state() { return runtime::snapshot_match_state(*rt); }

  std::vector<nlohmann::json> events(std::string_view name) {
    std::vector<nlohmann::json> out;
    for (const auto& p : sink->payloads(std::string(name))) out.push_back(nlohmann::json::parse(p));
    return out;
  }
  std::vector<std::string> alert_kinds() {
    std::vector<std::string> out;
    // Every input alert must carry a string "kind", as the lookup is on a const value and adds no
    // missing key.
    for (const auto& a : events(input::texts::kInputAlertEvent)) out.push_back(a["kind"]);
    return out;
  }
  void clear_events() {
    std::lock_guard l(sink->m);
    sink->events.clear();
  }
};

}  // namespace kavel::testing
