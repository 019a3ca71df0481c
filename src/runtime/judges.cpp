/*
 * Answers whether a judge slot can score right now and adapts the runtime to the engine's
 * environment interface. A slot is tried against manual mode, then phones, then either the listed
 * controllers or the pads reported by the browser, never both of these. Each source has its own
 * mutex, taken and released in turn, so no two are held together here. The one-judge switch lowers
 * what `required_judges_available` asks for, not what a single slot needs.
 */
#include "runtime/judges.hpp"

#include <algorithm>

#include "runtime/publication.hpp"
#include "runtime/operator_fallback.hpp"
#include "runtime/texts.hpp"

namespace kavel::runtime {

void set_judge_degradation(AppRuntime& rt, std::uint8_t round) {
  std::lock_guard lock(rt.judge_degradation.mutex);
  rt.judge_degradation.value = {true, round};
}

void clear_judge_degradation(AppRuntime& rt) {
  std::lock_guard lock(rt.judge_degradation.mutex);
  rt.judge_degradation.value = {false, 0};
}

bool judge_degradation_active(AppRuntime& rt) {
  std::lock_guard lock(rt.judge_degradation.mutex);
  return rt.judge_degradation.value.active;
}

bool phone_judge_live(AppRuntime& rt, std::uint8_t judge) {
  if (judge >= kJudgeSlots) return false;
  const SteadyTime now = rt.now();
  std::lock_guard lock(rt.mobile_judge_pads.mutex);
  auto& pads = rt.mobile_judge_pads.value;
  // Forgetting happens on each question, whichever judge is asked about. An entry exactly 7 s old
  // still counts.
  std::erase_if(pads, [&](const auto& e) { return now - e.second.last_seen > kPhoneJudgeTimeout; });
  return std::any_of(pads.begin(), pads.end(), [&](const auto& e) { return e.second.judge == judge; });
}

bool judge_input_available(AppRuntime& rt, std::uint8_t judge) {
  // Manual mode counts each slot as available, so a caller looking for real losses has to test the
  // mode itself.
  if (rt.manual_operator_mode.load()) return true;
  if (phone_judge_live(rt, judge)) return true;
  bool native = false;  // the controllers decide (the backend reads, or a short listing failure)
  std::optional<std::string> assigned;
  bool connected = false;
  const SteadyTime now = rt.now();
  {
    std::lock_guard lock(rt.input_mutex);
    const InputManager& m = rt.input_manager;
    // With the first failure at 10 s, the last good listing still decides at 12.9 s; from 13 s on
    // the browser's pads do, until the backend is ready again.
    native = m.backend_ready || (m.listing_failed_since && now - *m.listing_failed_since < kListingGrace);
    // A slot beyond the stored assignments stays unassigned and so counts as not connected.
    if (judge < m.assignments.size()) assigned = m.assignments[judge];
    if (assigned)
      connected = std::any_of(m.devices.begin(), m.devices.end(),
                              [&](const InputDeviceStatus& d) { return d.stableId == *assigned; });
  }
  // Here `connected` is ignored, since the device list is too old to trust. The browser's report
  // must be less than 2 s old and hold a device for this slot.
  if (!native) {
    std::lock_guard lock(rt.web_judge_pads.mutex);
    const WebJudgePresence& w = rt.web_judge_pads.value;
    return now - w.updated_at < kWebPadTimeout && judge < w.devices.size() && w.devices[judge].has_value();
  }
  return connected;
}

bool required_judges_available(AppRuntime& rt) {
  if (rt.manual_operator_mode.load()) return true;
  const std::uint8_t configured = snapshot_match_state(rt).rules.coincidencesRequired;
  // Rules asking for 0 judges need one, and rules asking for 3 need two.
  const std::uint8_t r = std::clamp<std::uint8_t>(configured, 1, 2);
  // In a one-judge round either slot will do, not just the first. Rules that ask for one judge
  // skip this and need slot 0.
  if (configured > 1 && judge_degradation_active(rt))
    return judge_input_available(rt, 0) || judge_input_available(rt, 1);
  for (std::uint8_t j = 0; j < r; ++j)
    if (!judge_input_available(rt, j)) return false;
  return true;
}

bool RuntimeEnvironment::manual_operator_mode() const { return rt_.manual_operator_mode.load(); }
bool RuntimeEnvironment::update_in_progress() const { return rt_.update_in_progress.load(); }
bool RuntimeEnvironment::operator_fallback_active() const { return rt_.operator_fallback.active(); }
void RuntimeEnvironment::set_operator_fallback(bool active) {
  (void)(active ? raise_operator_fallback(rt_) : drop_operator_fallback(rt_));
}
// The `runtime::` prefix is needed in these forwarders: inside the class the bare name finds the
// member, which hides the free function.
bool RuntimeEnvironment::judge_degradation_active() const { return runtime::judge_degradation_active(rt_); }
void RuntimeEnvironment::set_judge_degradation(std::uint8_t round) { runtime::set_judge_degradation(rt_, round); }
void RuntimeEnvironment::clear_judge_degradation() { runtime::clear_judge_degradation(rt_); }
bool RuntimeEnvironment::judge_available(std::uint8_t judge) const { return judge_input_available(rt_, judge); }
void RuntimeEnvironment::emit_judge_vote(const std::string& resolution_json) {
  if (rt_.events) rt_.events->emit(std::string(texts::kJudgeVoteEvent), resolution_json);
}
void RuntimeEnvironment::broadcast_lan(const nlohmann::json& message) { runtime::broadcast_lan(rt_, message); }
void RuntimeEnvironment::publish_match_state() { runtime::publish_match_state(rt_); }

}  // namespace kavel::runtime
