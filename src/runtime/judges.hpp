#pragma once
// Judge availability, the one-judge round switch and the engine's view of the runtime.
#include <cstdint>
#include <string>

#include "core/match_engine/engine_env.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime {

inline constexpr std::chrono::seconds kPhoneJudgeTimeout{7};
inline constexpr std::chrono::seconds kWebPadTimeout{2};
// A failed listing is not a disconnection: for this long after the first of a run of
// failures the controllers of the last good listing still count.
inline constexpr std::chrono::seconds kListingGrace{3};

// Switch the one-judge round on (for `round`) or off; never with the engine lock held.
void set_judge_degradation(AppRuntime& rt, std::uint8_t round);
void clear_judge_degradation(AppRuntime& rt);
bool judge_degradation_active(AppRuntime& rt);

// A phone judge pad for `judge` was heard within the last 7 s (older entries are forgotten).
bool phone_judge_live(AppRuntime& rt, std::uint8_t judge);
// Whether judge slot `judge` has a working input. Takes the input and presence locks:
// never call it with the engine lock held.
bool judge_input_available(AppRuntime& rt, std::uint8_t judge);
// Whether the judges the rules require are available (for the manual-mode command).
bool required_judges_available(AppRuntime& rt);

// The runtime as the engine sees it.
class RuntimeEnvironment final : public match_engine::EngineEnvironment {
 public:
  explicit RuntimeEnvironment(AppRuntime& rt) : rt_(rt) {}
  bool manual_operator_mode() const override;
  bool update_in_progress() const override;
  bool operator_fallback_active() const override;
  void set_operator_fallback(bool active) override;
  bool judge_degradation_active() const override;
  void set_judge_degradation(std::uint8_t round) override;
  void clear_judge_degradation() override;
  bool judge_available(std::uint8_t judge) const override;
  void emit_judge_vote(const std::string& resolution_json) override;
  void broadcast_lan(const nlohmann::json& message) override;
  void publish_match_state() override;

 private:
  AppRuntime& rt_;
};

}  // namespace kavel::runtime
