#pragma once
// The engine's steps under the runtime's engine lock: each takes the mutex itself, does its
// engine work under it and talks to the runtime (the judge check, the events, the tail)
// with it released. The engine itself stays lock-free.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/match_engine/engine.hpp"
#include "core/match_engine/engine_env.hpp"
#include "core/match_engine/votes.hpp"
#include "core/result.hpp"

namespace kavel::runtime {

// Command operation of the clock toggle: the judge step of a stopped fight clock (outside
// the engine lock), then the toggle under it. The caller runs the publication tail on
// success.
Status toggle_timer(std::mutex& engine_mutex, match_engine::MatchEngine& engine, match_engine::EngineEnvironment& env);

// Command operation of the pause: nothing while stopped; a plain pause without a reason; a
// safety pause with one. Never refuses.
void pause_timer(std::mutex& engine_mutex, match_engine::MatchEngine& engine, const std::optional<std::string>& reason);

// Whole vote intake: refuses in manual operator mode, decides under the mutex, then
// (unlocked) emits kavel:judge-vote, broadcasts VOTO_JUEZ_VISUAL and runs the publication
// tail through `env`. `source` is "ipc", "sdl3" or "mobile".
Result<match_engine::VoteResolution> submit_judge_vote(std::mutex& engine_mutex, match_engine::MatchEngine& engine,
                                                       match_engine::EngineEnvironment& env,
                                                       match_engine::JudgeVote vote, std::string_view source);

// The vote time a command stamps: nanoseconds since the engine's start, read under the mutex.
match_engine::u128 read_vote_time(std::mutex& engine_mutex, match_engine::MatchEngine& engine);

}  // namespace kavel::runtime
