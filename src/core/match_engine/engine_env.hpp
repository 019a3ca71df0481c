#pragma once
// What the engine reads from the runtime around it: operator flags, the
// judge-degradation switch and judge availability. The runtime implements
// this over its atomics and mutexes; tests use a plain fake.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kavel::match_engine {

class EngineEnvironment {
 public:
  virtual ~EngineEnvironment() = default;

  // Atomic flags of the runtime.
  virtual bool manual_operator_mode() const { return false; }
  virtual bool update_in_progress() const { return false; }
  virtual bool operator_fallback_active() const { return false; }
  virtual void set_operator_fallback(bool active) { (void)active; }

  // Judge degradation, under its own mutex. The switch is called without
  // the engine mutex held; the read may be called with it held.
  virtual bool judge_degradation_active() const { return false; }
  virtual void set_judge_degradation(std::uint8_t round) { (void)round; }
  virtual void clear_judge_degradation() {}

  // Whether judge slot `judge` (0 = J1, 1 = J2) has a working input.
  virtual bool judge_available(std::uint8_t judge) const {
    (void)judge;
    return true;
  }

  // After a decided vote, with no engine lock held: the desktop event with the
  // resolution text, the LAN message, and the publication tail.
  virtual void emit_judge_vote(const std::string& resolution_json) { (void)resolution_json; }
  virtual void broadcast_lan(const nlohmann::json& message) { (void)message; }
  virtual void publish_match_state() {}
};

}  // namespace kavel::match_engine
