#pragma once
// The engine's own texts for records, rules, the audit chain and match start.
// Typed with their exact characters; code and tests both use this table.
#include <string>
#include <string_view>

namespace kavel::match_engine::texts {

// Display texts of the sides.
inline constexpr std::string_view kSideLabelRojo = "Rojo";
inline constexpr std::string_view kSideLabelAzul = "Azul";

// Names given to corners the hand-off record leaves unnamed.
inline constexpr std::string_view kDefaultRedName = "HONG";
inline constexpr std::string_view kDefaultBlueName = "CHONG";

// Refusals of the match start.
inline constexpr std::string_view kNamesRequired = "Hong y Chong deben tener nombre.";
inline constexpr std::string_view kPauseBeforeJudgeChange =
    "Pausá el combate antes de cambiar la cantidad de jueces.";

// Audit kinds and details of the match start.
inline constexpr std::string_view kKindCompetitorsConfigured = "competitors_configured";
inline constexpr std::string_view kDetailCompetitorsConfigured = "Competidores configurados";
inline constexpr std::string_view kKindJudgeTopologyChanged = "judge_topology_changed";
// "Configuración de jueces: {c}"
inline std::string judge_topology_detail(unsigned c) {
  return std::string("Configuración de jueces: ") + std::to_string(c);
}

}  // namespace kavel::match_engine::texts
