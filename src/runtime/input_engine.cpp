#include "runtime/input_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/votes.hpp"
#include "input/manager/texts.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judges.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/publication.hpp"
#include "runtime/runtime_start.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {

namespace me = match_engine;
namespace t = input::texts;
using ojson = nlohmann::ordered_json;

namespace {

bool match_under_way(me::MatchPhase phase) {
  return phase == me::MatchPhase::Pelea || phase == me::MatchPhase::Descanso || phase == me::MatchPhase::Kyeshi;
}

struct MatchView {
  bool running = false;
  me::MatchPhase phase = me::MatchPhase::Configuring;
  std::uint8_t round = 1;
  std::uint8_t coincidences = 2;
  std::uint64_t now_ns = 0;
};

struct Learned {
  std::uint8_t judge;
  std::string action;
  std::uint16_t code;
};

void emit(AppRuntime& rt, std::string_view event, const ojson& payload) {
  if (rt.events) rt.events->emit(std::string(event), payload.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

}  // namespace

std::chrono::milliseconds ControllerCycle::run(const sdl3::Sdl3Api& api, input::OpenDevices& open) {
  AppRuntime& rt = *rt_;
  // 1-4. The devices as SDL lists them now.
  input::DeviceRefresh refresh = input::refresh_devices(api, open, statuses_);
  if (refresh.error) {
    const SteadyTime now = rt.now();
    {
      std::lock_guard lock(rt.input_mutex);
      rt.input_manager.backend_ready = false;
      rt.input_manager.backend_message = *refresh.error;
      if (!rt.input_manager.listing_failed_since) rt.input_manager.listing_failed_since = now;
    }
    ojson payload;
    payload["error"] = *refresh.error;
    emit(rt, texts::kInputErrorEvent, payload);
    last_status_.clear();  // the pages hear of the recovery with the next good cycle
    return kInputFailurePause;
  }
  // 5.
  {
    std::lock_guard lock(rt.input_mutex);
    rt.input_manager.backend_message = std::string(input::kInputActive);
    rt.input_manager.backend_ready = true;
    rt.input_manager.listing_failed_since.reset();
  }
  // 6. One engine time for every press of the cycle.
  MatchView m;
  {
    std::lock_guard lock(rt.engine_mutex);
    me::tick_match_clock(rt.match_engine);
    const me::MatchState& s = rt.match_engine.live_state;
    m.running = s.running;
    m.phase = s.phase;
    m.round = s.currentRound;
    m.coincidences = s.rules.coincidencesRequired;
    m.now_ns = static_cast<std::uint64_t>(me::engine_elapsed_ns(rt.match_engine));
  }
  const bool under_way = match_under_way(m.phase);
  // 7. Slots, presses and learning in one critical section.
  std::vector<std::uint8_t> lost;
  std::vector<PressEvent> presses;
  std::optional<Learned> learned;
  bool config_changed = false;
  {
    std::lock_guard lock(rt.input_mutex);
    InputManager& im = rt.input_manager;
    input::fit_judge_slots(im.assignments);
    std::set<std::string> ids;
    for (const auto& d : refresh.devices) ids.insert(d.stableId);
    for (std::uint8_t j = 0; j < kJudgeSlots; ++j) {
      const auto& slot = im.assignments[j];
      if (slot && im.connected_ids.count(*slot) && !ids.count(*slot)) lost.push_back(j);
    }
    std::erase_if(im.held_codes, [&](const auto& e) { return !ids.count(e.first); });
    im.devices = refresh.devices;
    im.connected_ids = ids;
    if (!under_way) config_changed |= input::keep_slots(im);
    for (const auto& d : im.devices) {
      const bool known = im.held_codes.count(d.stableId) > 0;
      std::set<std::uint16_t>& held = im.held_codes[d.stableId];
      std::vector<std::uint16_t> fresh;
      for (std::uint16_t c : d.pressedCodes)
        if (!held.count(c)) fresh.push_back(c);
      held = std::set<std::uint16_t>(d.pressedCodes.begin(), d.pressedCodes.end());
      if (!known && under_way) continue;  // buttons held on arrival during a match
      for (std::uint16_t code : fresh) {
        const auto& req = im.learn_request;
        if (req && req->judge < kJudgeSlots && im.assignments[req->judge] == d.stableId) {
          learned = Learned{req->judge, req->action, code};
          input::learn_binding(im, d.stableId, req->action, code);
          im.learn_request.reset();
          config_changed = true;
          continue;
        }
        auto judge = input::slot_of(im, d.stableId);
        if (!judge) continue;
        const input::ScoringAction* action = input::action_for_code(im, d, code);
        if (!action) continue;
        presses.push_back(PressEvent{m.now_ns, std::string(action->technique), action->points,
                                     std::string(action->side), *judge, d.stableId, std::string(action->name)});
      }
    }
  }
  // 8.
  if (config_changed) (void)save_input_config(rt);

  const bool manual = rt.manual_operator_mode.load();
  const std::uint8_t r = required_judges(m.coincidences);
  // A pad plugged in during the fallback or a one-judge round takes a lost slot first.
  (void)fill_lost_slots(rt, r);
  // 9. A judge back during the operator fallback.
  if (rt.operator_fallback_active.load() && !manual) {
    const std::uint8_t a = available_judges(rt, r);
    if (a > 0) (void)end_operator_fallback(rt, r, a, m.round, kControllerThreadRestored);
  }
  // 10. Both judges back during a one-judge round.
  if (!manual && m.coincidences >= 2 && judge_degradation_active(rt) && judge_input_available(rt, 0) &&
      judge_input_available(rt, 1)) {
    clear_judge_degradation(rt);
    send_input_alert(rt, restored_full_alert(m.round, t::kThreadBackToTwo));
  }
  // 11. A controller lost while the clock runs.
  if (m.running && !manual && !lost.empty()) {
    for (std::uint8_t j : lost) {
      if (j >= r || phone_judge_live(rt, j)) continue;
      if (auto put = auto_assign_judge_device(rt, j)) {
        const std::string n = std::to_string(j + 1);
        send_input_alert(rt, failover_alert(j, put->stableId,
                                            "J" + n + std::string(t::kThreadFailoverMiddle) + put->name +
                                                std::string(t::kThreadFailoverTail) + n));
      }
    }
    const std::uint8_t a = available_judges(rt, r);
    if (a < r && !(a == 0 && rt.operator_fallback_active.load())) {
      if (a > 0 && m.phase == me::MatchPhase::Pelea && r == 2) {
        set_judge_degradation(rt, m.round);
        send_input_alert(rt, degraded_round_alert(lost, m.round, r,
                                                  std::string(t::kThreadDegradedHead) + std::to_string(m.round) +
                                                      std::string(t::kDegradedTail)));
      } else if (a == 0 && m.phase == me::MatchPhase::Pelea) {
        enter_operator_fallback(rt, lost, std::string(t::kThreadFallback));
      }
    }
  }
  // 12.
  if (learned) {
    ojson payload;
    payload["judge"] = learned->judge;
    payload["action"] = learned->action;
    payload["code"] = learned->code;
    emit(rt, t::kInputLearnedEvent, payload);
  }
  // 13. The votes, in reading order.
  if (!presses.empty()) {
    RuntimeEnvironment env(rt);
    for (const PressEvent& p : presses) {
      ojson payload;
      payload["deviceId"] = p.deviceId;
      payload["action"] = p.action;
      payload["judge"] = p.judge;
      payload["timestampNs"] = p.timestampNs;
      emit(rt, t::kInputButtonEvent, payload);
      me::JudgeVote vote{p.judge, p.side == "azul" ? me::Side::Azul : me::Side::Rojo, p.points, p.technique,
                         static_cast<me::u128>(p.timestampNs)};
      (void)me::submit_judge_vote(rt.engine_mutex, rt.match_engine, env, std::move(vote), "sdl3");
    }
  }
  // 14. The status, when its text changed.
  std::string status = build_input_status(rt).dump(-1, ' ', false, ojson::error_handler_t::replace);
  if (status != last_status_) {
    if (rt.events) rt.events->emit(std::string(texts::kInputStatusEvent), status);
    last_status_ = std::move(status);
  }
  return kInputCyclePause;
}

void input_engine_loop(sdl3::Sdl3Library library, std::shared_ptr<AppRuntime> rt) {
  ControllerCycle cycle(rt);
  // Whatever escapes is reported as a panic and ends this thread only.
  run_guarded(std::string(kControllerThreadName).c_str(), [&] {
    for (;;) std::this_thread::sleep_for(cycle.run(library.api(), library.open_devices()));
  });
}

bool start_detached_thread(std::function<void()> body, std::string& error) {
  try {
    std::thread([body = std::move(body)] {
      pthread_setname_np(pthread_self(), kControllerThreadOsName);
      body();
    }).detach();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool start_controller_thread(const std::shared_ptr<AppRuntime>& rt, sdl3::Sdl3Library library,
                             const ThreadStarter& starter) {
  auto held = std::make_shared<sdl3::Sdl3Library>(std::move(library));
  std::string error;
  if (starter([held, rt] { input_engine_loop(std::move(*held), rt); }, error)) return true;
  {
    std::lock_guard lock(rt->input_mutex);
    rt->input_manager.backend_ready = false;
    rt->input_manager.backend_message = std::string(kControllerThreadFailed) + error;
  }
  publish_input_status(*rt);
  return false;
}

}  // namespace kavel::runtime
