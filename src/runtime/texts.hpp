#pragma once
// Texts of the runtime, shared by the code and its tests.
#include <string_view>

namespace kavel::runtime::texts {

inline constexpr std::string_view kRestored = "Combate activo restaurado desde SQLite";
inline constexpr std::string_view kRestoreFailed = "ADVERTENCIA: no se pudo restaurar active_match; se inicia limpio: ";
inline constexpr std::string_view kRestoreRefused = "No se pudo recuperar el combate guardado (";
inline constexpr std::string_view kRestoreRefusedNew = "); se inició un combate nuevo";
inline constexpr std::string_view kDecidedArchived = "Un combate terminado no estaba en el historial; se archivó al iniciar: ";
inline constexpr std::string_view kDecidedArchiveFailed = "Un combate terminado no se pudo archivar al iniciar: ";
inline constexpr std::string_view kPersistenceStatusEvent = "kavel:persistence-status";

inline constexpr std::string_view kMatchStateEvent = "kavel:match-state";
// How far the history's export file is written: {done, total} archived rows.
inline constexpr std::string_view kHistoryExportProgressEvent = "kavel:history-export-progress";
inline constexpr std::string_view kInputStatusEvent = "kavel:input-status";
inline constexpr std::string_view kInputErrorEvent = "kavel:input-error";
inline constexpr std::string_view kJudgeVoteEvent = "kavel:judge-vote";
// A page's press of a judge's button within the bounce time of its last counted press.
inline constexpr std::string_view kPressBounced =
    "Pulsación ignorada: el mismo botón del juez se pulsó hace menos de 180 ms (rebote del mando).";

inline constexpr std::string_view kInputStatusMessage = "INPUT_STATUS";

}  // namespace kavel::runtime::texts
