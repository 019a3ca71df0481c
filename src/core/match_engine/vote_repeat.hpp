#pragma once
// Whether a judge's vote would only repeat its own open vote.
#include "core/match_engine/engine.hpp"
#include "core/match_engine/engine_env.hpp"

namespace kavel::match_engine {

// True when the vote only repeats its judge's open vote of the same side, points and
// technique inside the window (two-judge rules): deciding it would change nothing but the
// window's start. Read under the engine mutex (held by the caller).
bool vote_repeats_open(const MatchEngine& engine, const EngineEnvironment& env, const JudgeVote& vote);

}  // namespace kavel::match_engine
