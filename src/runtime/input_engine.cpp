#include "runtime/input_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "core/match_engine/vote_repeat.hpp"
#include "core/match_engine/votes.hpp"
#include "input/manager/texts.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/engine_steps.hpp"
#include "runtime/input_state.hpp"
#include "runtime/judge_control.hpp"
#include "runtime/judge_step.hpp"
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

// The listing failed: the backend is not ready (the controllers of the last good listing
// still count for a short grace), and the pages are told, with what is left of the grace
// (graceMs; the browser layer waits for it). Answers that too.
std::chrono::milliseconds report_listing_failure(AppRuntime& rt, const std::string& error) {
  const SteadyTime now = rt.now();
  std::chrono::milliseconds left{0};
  {
    std::lock_guard lock(rt.input_mutex);
    InputManager& im = rt.input_manager;
    im.backend_ready = false;
    im.backend_message = error;
    if (!im.listing_failed_since) im.listing_failed_since = now;
    const auto failing = std::chrono::duration_cast<std::chrono::milliseconds>(now - *im.listing_failed_since);
    left = std::max(std::chrono::milliseconds{0}, std::chrono::milliseconds(kListingGrace) - failing);
  }
  ojson payload;
  payload["error"] = error;
  payload["graceMs"] = left.count();
  emit(rt, texts::kInputErrorEvent, payload);
  return left;
}

// The judges' input changes road (the browser layer takes over, or gives back): the open
// votes of the other road are dropped, so no press counts for two judges.
void drop_open_votes(AppRuntime& rt) {
  std::lock_guard lock(rt.engine_mutex);
  rt.match_engine.pending_votes.clear();
}

void mark_listing_good(AppRuntime& rt) {
  std::lock_guard lock(rt.input_mutex);
  rt.input_manager.backend_message = std::string(input::kInputActive);
  rt.input_manager.backend_ready = true;
  rt.input_manager.listing_failed_since.reset();
}

// One engine time for every press of the cycle.
MatchView read_match(AppRuntime& rt) {
  MatchView m;
  std::lock_guard lock(rt.engine_mutex);
  me::tick_match_clock(rt.match_engine);
  const me::MatchState& s = rt.match_engine.live_state;
  m.running = s.running;
  m.phase = s.phase;
  m.round = s.currentRound;
  m.coincidences = s.rules.coincidencesRequired;
  m.now_ns = static_cast<std::uint64_t>(me::engine_elapsed_ns(rt.match_engine));
  return m;
}

// What one listing brings: the slots it lost, the mapped presses, a completed learning.
struct CycleInput {
  std::vector<std::uint8_t> lost;
  std::vector<PressEvent> presses;
  std::optional<Learned> learned;
  bool config_changed = false;
};

// The new presses of one device (buttons held on arrival during a match are not presses);
// a pending learning of its slot takes the first.
void read_device_presses(InputManager& im, const InputDeviceStatus& d, bool under_way, std::uint64_t now_ns,
                         const PressTime& read, CycleInput& out) {
  const bool known = im.held_codes.count(d.stableId) > 0;
  std::set<std::uint16_t>& held = im.held_codes[d.stableId];
  std::vector<std::uint16_t> fresh;
  for (std::uint16_t c : d.pressedCodes)
    if (!held.count(c)) fresh.push_back(c);
  held = std::set<std::uint16_t>(d.pressedCodes.begin(), d.pressedCodes.end());
  if (!known && under_way) return;
  for (std::uint16_t code : fresh) {
    const auto& req = im.learn_request;
    if (req && req->judge < kJudgeSlots && im.assignments[req->judge] == d.stableId) {
      out.learned = Learned{req->judge, req->action, code};
      input::learn_binding(im, d.stableId, req->action, code);
      im.learn_request.reset();
      out.config_changed = true;
      continue;
    }
    auto judge = input::slot_of(im, d.stableId);
    if (!judge) continue;
    const input::ScoringAction* action = input::action_for_code(im, d, code);
    if (!action) continue;
    out.presses.push_back(PressEvent{now_ns, std::string(action->technique), action->points,
                                     std::string(action->side), *judge, d.stableId, std::string(action->name), read});
  }
}

// Slots, presses and learning in one critical section.
CycleInput take_devices(AppRuntime& rt, const std::vector<InputDeviceStatus>& devices, bool under_way,
                        std::uint64_t now_ns, const PressTime& read) {
  CycleInput out;
  std::lock_guard lock(rt.input_mutex);
  InputManager& im = rt.input_manager;
  input::fit_judge_slots(im.assignments);
  std::set<std::string> ids;
  for (const auto& d : devices) ids.insert(d.stableId);
  for (std::uint8_t j = 0; j < kJudgeSlots; ++j) {
    const auto& slot = im.assignments[j];
    if (slot && im.connected_ids.count(*slot) && !ids.count(*slot)) out.lost.push_back(j);
  }
  std::erase_if(im.held_codes, [&](const auto& e) { return !ids.count(e.first); });
  im.devices = devices;
  im.connected_ids = ids;
  if (!under_way) out.config_changed |= input::keep_slots(im);
  for (const auto& d : im.devices) read_device_presses(im, d, under_way, now_ns, read, out);
  return out;
}

// Controllers lost this cycle while the clock runs: a free controller takes each lost slot
// a phone does not cover, then the step the judges still missing call for (in "pelea").
void take_losses(AppRuntime& rt, const MatchView& m, std::uint8_t r, const std::vector<std::uint8_t>& lost) {
  for (std::uint8_t j : lost) {
    if (j >= r || phone_judge_live(rt, j)) continue;
    if (auto put = auto_assign_judge_device(rt, j)) {
      const std::string n = std::to_string(j + 1);
      send_input_alert(rt, failover_alert(j, put->stableId,
                                          "J" + n + std::string(t::kThreadFailoverMiddle) + put->name +
                                              std::string(t::kThreadFailoverTail) + n));
    }
  }
  const JudgeView v = judge_view(rt, r, available_judges(rt, r), m.phase == me::MatchPhase::Pelea);
  switch (decide_judge_step(v)) {
    case JudgeStep::Restore:
      (void)take_judges_back(rt, r, m.round, kControllerThreadRestored, t::kThreadBackToTwo);
      break;
    case JudgeStep::Degrade:
      set_judge_degradation(rt, m.round);
      send_input_alert(rt, degraded_round_alert(lost, m.round, r,
                                                std::string(t::kThreadDegradedHead) + std::to_string(m.round) +
                                                    std::string(t::kDegradedTail)));
      break;
    case JudgeStep::HandOver:
      enter_operator_fallback(rt, lost, std::string(t::kThreadFallback));
      break;
    case JudgeStep::Nothing:
      break;
  }
}

void apply_judge_steps(AppRuntime& rt, const MatchView& m, const std::vector<std::uint8_t>& lost) {
  const std::uint8_t r = required_judges(m.coincidences);
  // A pad plugged in during the fallback or a one-judge round takes a lost slot first.
  (void)fill_lost_slots(rt, r);
  if (rt.manual_operator_mode.load()) return;
  (void)take_judges_back(rt, r, m.round, kControllerThreadRestored, t::kThreadBackToTwo);
  if (m.running && !lost.empty()) take_losses(rt, m, r, lost);
}

void emit_learned(AppRuntime& rt, const Learned& learned) {
  ojson payload;
  payload["judge"] = learned.judge;
  payload["action"] = learned.action;
  payload["code"] = learned.code;
  emit(rt, t::kInputLearnedEvent, payload);
}

}  // namespace

ControllerCycle::ControllerCycle(std::shared_ptr<AppRuntime> rt) : rt_(std::move(rt)) {
  std::lock_guard lock(rt_->engine_mutex);
  clock_ = rt_->match_engine.clock;
}

PressTime ControllerCycle::reading_time() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               clock_->now_monotonic().time_since_epoch())
                               .count();
  PressTime t{PressClock::Controllers, now, 0};
  // A cycle later than its pace may have missed the press by that much.
  if (last_reading_ns_) {
    const std::int64_t pace = std::chrono::nanoseconds(kInputCyclePause).count();
    t.late_ns = std::max<std::int64_t>(0, now - *last_reading_ns_ - pace);
  }
  last_reading_ns_ = now;
  return t;
}

std::chrono::milliseconds ControllerCycle::run(const sdl3::Sdl3Api& api, input::OpenDevices& open) {
  AppRuntime& rt = *rt_;
  input::DeviceRefresh refresh = input::refresh_devices(api, open, statuses_);
  const PressTime read = reading_time();
  if (refresh.error) {
    const auto grace_left = report_listing_failure(rt, *refresh.error);
    listing_failing_ = true;
    if (grace_left.count() == 0 && !browser_road_) {
      browser_road_ = true;  // past the grace the browser layer reads the pads
      drop_open_votes(rt);
    }
    last_status_.clear();  // the pages hear of the recovery with the next good cycle
    return kInputFailurePause;
  }
  const bool back = std::exchange(listing_failing_, false);
  if (std::exchange(browser_road_, false)) drop_open_votes(rt);
  mark_listing_good(rt);
  const MatchView m = read_match(rt);
  const CycleInput in = take_devices(rt, refresh.devices, match_under_way(m.phase), m.now_ns, read);
  if (in.config_changed) (void)save_input_config(rt);
  apply_judge_steps(rt, m, in.lost);
  if (in.learned) emit_learned(rt, *in.learned);
  // Back from a failure: the pages leave the browser layer before a press held across it.
  if (back) publish_status_if_changed(rt);
  submit_presses(rt, in.presses, m.running && m.phase == me::MatchPhase::Pelea);
  send_button_news(rt);
  publish_status_if_changed(rt);
  return kInputCyclePause;
}

// The votes, in reading order.
void ControllerCycle::submit_presses(AppRuntime& rt, const std::vector<PressEvent>& presses, bool fighting) {
  if (presses.empty()) return;
  RuntimeEnvironment env(rt);
  for (const PressEvent& p : presses) {
    const auto side = me::side_variant(p.side);
    me::JudgeVote vote{p.judge, side.ok() ? *side : me::Side::Rojo, p.points, p.technique,
                       static_cast<me::u128>(p.timestampNs)};
    if (fighting && press_bounces(rt, vote, p.read)) continue;
    {
      std::lock_guard lock(rt.engine_mutex);
      if (me::vote_repeats_open(rt.match_engine, env, vote)) continue;
    }
    ButtonNews& news = button_news_[p.deviceId];
    news.newest = p;
    ++news.count;
    (void)submit_judge_vote(rt.engine_mutex, rt.match_engine, env, std::move(vote), "sdl3");
  }
}

void ControllerCycle::send_button_news(AppRuntime& rt) {
  ++cycles_;
  for (auto it = button_news_.begin(); it != button_news_.end();) {
    ButtonNews& news = it->second;
    const bool gap_passed = news.sent_at_cycle == 0 || cycles_ - news.sent_at_cycle >= kInputButtonEventCycles;
    if (news.count == 0) {
      // Nothing new for a whole gap: forgotten, so the next press goes out at once.
      it = gap_passed ? button_news_.erase(it) : std::next(it);
      continue;
    }
    if (!gap_passed) {
      ++it;
      continue;
    }
    ojson payload;
    payload["deviceId"] = news.newest.deviceId;
    payload["action"] = news.newest.action;
    payload["judge"] = news.newest.judge;
    payload["timestampNs"] = news.newest.timestampNs;
    payload["count"] = news.count;
    emit(rt, t::kInputButtonEvent, payload);
    news.count = 0;
    news.sent_at_cycle = cycles_;
    ++it;
  }
}

void ControllerCycle::publish_status_if_changed(AppRuntime& rt) {
  std::string status = build_input_status(rt).dump(-1, ' ', false, ojson::error_handler_t::replace);
  if (status == last_status_) return;
  if (rt.events) rt.events->emit(std::string(texts::kInputStatusEvent), status);
  last_status_ = std::move(status);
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
