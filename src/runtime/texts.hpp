#pragma once
// Texts of the runtime, shared by the code and its tests.
#include <string_view>

namespace kavel::runtime::texts {

inline constexpr std::string_view kRestored = "Combate activo restaurado desde SQLite";
inline constexpr std::string_view kRestoreFailed = "ADVERTENCIA: no se pudo restaurar active_match; se inicia limpio: ";
inline constexpr std::string_view kKeptAside = " · copia guardada: ";
inline constexpr std::string_view kKeepAsideFailed = " · no se pudo guardar una copia: ";
inline constexpr std::string_view kUnreadablePayloadFile = "active-match-unreadable-";
inline constexpr std::string_view kUnreadableBackupFile = "active-match-backup-unreadable-";
inline constexpr std::string_view kBackupAheadFile = "active-match-backup-kept-";
inline constexpr std::string_view kBackupKeptAside =
    "La base de datos no tiene el combate de active-match-backup.json; esa copia se guardó aparte: ";
inline constexpr std::string_view kBackupKeepFailed =
    "La base de datos no tiene el combate de active-match-backup.json y no se pudo guardar aparte: ";
inline constexpr std::string_view kBackupUnreadable =
    "El archivo active-match-backup.json no se pudo leer; se guardó aparte: ";
inline constexpr std::string_view kBackupUnreadableKeepFailed =
    "El archivo active-match-backup.json no se pudo leer ni guardar aparte: ";
inline constexpr std::string_view kRestoredFromOlderCopy =
    "El combate se recuperó de una copia anterior de la base de datos; cambios que faltan: ";
inline constexpr std::string_view kChangesBehind = " (solo están en active-match-backup.json)";
inline constexpr std::string_view kNewerCopyKept = "; esa copia se guardó aparte: ";
inline constexpr std::string_view kNewerCopyKeepFailed = " y no se pudo guardar aparte: ";
inline constexpr std::string_view kRestoreRefused = "No se pudo recuperar el combate guardado (";
inline constexpr std::string_view kRestoreRefusedNew = "); se inició un combate nuevo";
inline constexpr std::string_view kDecidedArchived = "Un combate terminado no estaba en el historial; se archivó al iniciar: ";
inline constexpr std::string_view kDecidedArchiveFailed = "Un combate terminado no se pudo archivar al iniciar: ";
inline constexpr std::string_view kPersistenceStatusEvent = "kavel:persistence-status";

inline constexpr std::string_view kMatchStateEvent = "kavel:match-state";
inline constexpr std::string_view kInputStatusEvent = "kavel:input-status";
inline constexpr std::string_view kInputErrorEvent = "kavel:input-error";
inline constexpr std::string_view kJudgeVoteEvent = "kavel:judge-vote";

inline constexpr std::string_view kPublicState = "ESTADO_COMBATE_PUBLICO";
inline constexpr std::string_view kInputStatusMessage = "INPUT_STATUS";
inline constexpr std::string_view kDefaultRedName = "HONG";
inline constexpr std::string_view kDefaultBlueName = "CHONG";
inline constexpr std::string_view kDefaultCategory = "DIVISIÓN OFICIAL WT";
inline constexpr std::string_view kPhaseRest = "DESCANSO";
inline constexpr std::string_view kPhaseMedical = "TIEMPO MÉDICO";
inline constexpr std::string_view kPhaseFinished = "COMBATE FINALIZADO";
inline constexpr std::string_view kPhaseGolden = "PUNTO DE ORO";
inline constexpr std::string_view kPhaseRound = "ROUND";

}  // namespace kavel::runtime::texts
