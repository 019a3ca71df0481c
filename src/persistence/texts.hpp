#pragma once
// The store's own messages to the operator.
#include <string_view>

namespace kavel::persistence::texts {

inline constexpr const char* kImportWithoutState = "El historial no contiene estado nativo.";
inline constexpr const char* kImportWithoutWinner = "El historial incluye un combate sin ganador.";
inline constexpr const char* kExportProduct = "KAVEL DORUN";  // the history export file's "product"
inline constexpr const char* kInboxFull = "La bandeja del torneo está llena: abrí el torneo para recibir lo pendiente.";

// A database file that is not used, as the open's failure and its kept-aside name.
inline constexpr std::string_view kForeignDatabase = "el archivo no es una base de datos de KAVEL DORUN";
inline constexpr std::string_view kNewerDatabase = "la base de datos es de una versión más nueva de KAVEL DORUN (esquema ";
inline constexpr std::string_view kDamagedStem = "kavel-dorun-damaged-";
inline constexpr std::string_view kForeignStem = "kavel-dorun-foreign-";
inline constexpr std::string_view kNewerStem = "kavel-dorun-newer-";
// A start killed while it replaced the file finds the kept name taken by another file.
inline constexpr std::string_view kKeptNameTaken =
    "no se pudo terminar de reemplazar la base de datos: el nombre para guardarla aparte ya está ocupado: ";
// A commit refused because the database file is no longer where it was opened.
inline constexpr std::string_view kDatabaseVanished =
    "la base de datos ya no está en su carpeta (se borró o se movió); nada de lo nuevo queda guardado: ";

// Files kept aside at the start, and what the operator is told of them.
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
inline constexpr std::string_view kKeptAside = " · copia guardada: ";
inline constexpr std::string_view kKeepAsideFailed = " · no se pudo guardar una copia: ";

}  // namespace kavel::persistence::texts
