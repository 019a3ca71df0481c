/*
 * Tells a judge's repeated press from a new vote by keeping the last counted press of each button;
 * the key is built before the lock is taken.
 */
#include "runtime/press_bounce.hpp"

#include <mutex>

#include "core/match_engine/records_json.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

namespace {

constexpr std::int64_t kBounceNs = std::chrono::nanoseconds(kPressBounce).count();

}  // namespace

bool PressBounces::bounces(const std::string& button, const PressTime& press) {
  auto it = counted_.find(button);
  if (it != counted_.end()) {
    const PressTime& last = it->second;
    // The counted press's margin widens the gap: 150 ms later is a bounce with no margin, but with
    // 40 ms it makes 190 and counts. A bounce leaves the stored time unchanged.
    if (last.clock == press.clock && press.at_ns >= last.at_ns && press.at_ns - last.at_ns + last.late_ns < kBounceNs)
      return true;
    it->second = press;
    return false;
  }
  // Only a new button grows the map. If no entry has expired, all are dropped, so the bound holds.
  if (counted_.size() >= kPressBounceButtons) {
    std::erase_if(counted_, [&](const auto& e) {
      const PressTime& t = e.second;
      return t.clock != press.clock || press.at_ns < t.at_ns || press.at_ns - t.at_ns + t.late_ns >= kBounceNs;
    });
    if (counted_.size() >= kPressBounceButtons) counted_.clear();
  }
  counted_.emplace(button, press);
  return false;
}

std::string press_button(const match_engine::JudgeVote& vote) {
  return std::to_string(vote.judge) + "|" + std::string(match_engine::side_text(vote.side)) + "|" +
         std::to_string(vote.points) + "|" + vote.action;
}

bool press_bounces(AppRuntime& rt, const match_engine::JudgeVote& vote, const PressTime& press) {
  const std::string button = press_button(vote);
  std::lock_guard lock(rt.press_bounces.mutex);
  return rt.press_bounces.value.bounces(button, press);
}

}  // namespace kavel::runtime
