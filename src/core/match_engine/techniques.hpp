#pragma once
// The five techniques and the points each one gives: the one table read by the
// controller actions, the superiority weights and the hub's phone-vote check.
// A score itself may carry any points with any action (the operator's +N buttons).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavel::match_engine {

struct Technique {
  std::string_view name;
  std::int32_t points;
};

inline constexpr std::array<Technique, 5> kTechniques{{
    {"punio", 1},
    {"peto", 2},
    {"casco", 3},
    {"petogiro", 4},
    {"cascogiro", 6},
}};

// The points of technique `name`; none for a text that names no technique.
constexpr std::optional<std::int32_t> technique_points(std::string_view name) {
  for (const auto& t : kTechniques)
    if (t.name == name) return t.points;
  return std::nullopt;
}

// For tables built at compile time: the points of a technique that must exist.
consteval std::int32_t points_of(std::string_view name) {
  const auto p = technique_points(name);
  if (!p) throw "unknown technique";
  return *p;
}

}  // namespace kavel::match_engine
