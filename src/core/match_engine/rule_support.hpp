/*
 * Keeps match counters and scores inside their types: a sum too large stays at the maximum and a
 * difference below zero stays at 0, so a counter never wraps. The two side helpers let a rule be
 * written once for either competitor; corner returns a reference into the state, so writing
 * through it changes the match itself.
 */
#pragma once
// Saturating arithmetic and small state helpers shared by the clock, scoring
// and rounds.
#include <cstdint>
#include <limits>

#include "core/match_engine/records.hpp"

namespace kavel::match_engine::rule_support {

// The test compares with max - b because a + b would already have wrapped.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}
inline std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max()
                                                           : a + b;
}
inline std::uint32_t floor_sub32(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
// The product is formed in 64 bits, where two 32-bit factors cannot overflow, and only then
// capped.
inline std::uint32_t sat_mul32(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
  return p > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(p);
}
inline std::uint8_t sat_inc8(std::uint8_t a) { return a == 255 ? a : static_cast<std::uint8_t>(a + 1); }

// i32 score plus a signed amount: saturating at the maximum, floored at 0 when
// the amount is negative.
inline std::int32_t score_add(std::int32_t score, std::int64_t amount) {
  std::int64_t v = static_cast<std::int64_t>(score) + amount;
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  // Only a deduction is floored: 2 with -3 gives 0, while -5 with +2 gives -3.
  if (amount < 0 && v < 0) v = 0;
  if (v < std::numeric_limits<std::int32_t>::min()) v = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

inline CompetitorState& corner(MatchState& s, Side side) { return side == Side::Rojo ? s.rojo : s.azul; }
inline Side other_side(Side side) { return side == Side::Rojo ? Side::Azul : Side::Rojo; }
using match_engine::is_traditional;

}  // namespace kavel::match_engine::rule_support
