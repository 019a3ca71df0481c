#pragma once
// Judge control of a running round, as the controller thread and the supervisor move it:
// the `kavel:input-alert` payloads and the steps both take with their own words.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/app_runtime.hpp"
#include "runtime/judge_step.hpp"
#include "runtime/operator_fallback.hpp"

namespace kavel::runtime {

// Required judges: the rules' coincidencesRequired clamped to 1..2 (0 counts as 1).
std::uint8_t required_judges(std::uint8_t coincidences_required);
// How many of the first `required` slots have input (takes the input and presence locks).
std::uint8_t available_judges(AppRuntime& rt, std::uint8_t required);

// The judges' view for the judge step: `available` of `required` as the caller counted them,
// the runtime's flags as they stand now (takes their locks).
JudgeView judge_view(AppRuntime& rt, std::uint8_t required, std::uint8_t available, bool losses_count);

// "J1", "J2".
std::string judge_name(std::uint8_t judge);
// "J1 / J2".
std::string judge_names(const std::vector<std::uint8_t>& judges);

nlohmann::ordered_json failover_alert(std::uint8_t judge, const std::string& stable_id, const std::string& message);
nlohmann::ordered_json degraded_round_alert(const std::vector<std::uint8_t>& judges, std::uint8_t round,
                                            std::uint8_t configured, const std::string& message);
nlohmann::ordered_json operator_fallback_alert(const std::vector<std::uint8_t>& judges, const std::string& message);
nlohmann::ordered_json restored_full_alert(std::uint8_t round, std::string_view message);

// While the operator fallback or a one-judge round is on (and not in manual operator
// mode): a free controller takes each of the first `required` slots that has no input, in
// slot order, before the judges are counted, so a pad plugged back ends the fallback or
// brings back the full rule whether the clock runs or not. True when a slot was filled.
// Takes every lock itself: call it with no lock held.
bool fill_lost_slots(AppRuntime& rt, std::uint8_t required);

// `kavel:input-alert` to the pages.
void send_input_alert(AppRuntime& rt, const nlohmann::ordered_json& alert);

// No judge left: raises the fallback flag, pauses the clock for safety with `reason`,
// sends the `operator_fallback` alert with it as message, publishes the match
// (`enter_operator_fallback`, runtime/operator_fallback.hpp).

// Judges back, whether the clock runs or not: the fallback ends (its alert in the caller's
// `restored` words), or the one-judge round ends with `back_to_two` told and the match
// published. False while the fallback still holds. Takes every lock itself.
bool take_judges_back(AppRuntime& rt, std::uint8_t required, std::uint8_t round, const FallbackRestoredAlert& restored,
                      std::string_view back_to_two);

}  // namespace kavel::runtime
