/*
 * Offers the set-up step and the notice about a database kept aside, with the texts both are built
 * from. Many texts are fragments that setup_app.cpp joins around run-time values, so their spaces,
 * brackets and full stops matter. A failure of the data folder, database or runtime is logged,
 * shown in a window and ends the start; a failure to load SDL3 is logged and the start goes on.
 * The database notice runs in a fixed order: cause, names of the kept files, fresh database, then
 * what was copied.
 */
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "persistence/database.hpp"

#include "core/result.hpp"

namespace kavel::app {

// The shell's set-up hook: runs once on the main thread after the window "main" exists.
// Opens the database, loads SDL3, builds and starts the runtime, then shows "main".
Status setup_app();

// The line that tells the operator (start-up log and pages) what became of a database file
// that was kept aside (damaged, another program's or of a newer version).
std::string damaged_database_notice(const persistence::DamagedDatabase& damaged);

namespace setup_texts {
inline constexpr std::string_view kStarted = "Iniciando la configuración del shell KAVEL (GTK/WebKitGTK)";
inline constexpr std::string_view kDataDirFailed = "ERROR obteniendo app_local_data_dir: ";
inline constexpr std::string_view kDataDir = "Directorio de datos: ";
inline constexpr std::string_view kSqliteFailed = "ERROR abriendo SQLite: ";
inline constexpr std::string_view kSqliteOpen = "SQLite abierto correctamente";
inline constexpr std::string_view kResourceDir = "Resource dir: ";
inline constexpr std::string_view kSdl3Loaded = "SDL3 cargado correctamente";
inline constexpr std::string_view kSdl3Missing = "SDL3 no disponible al iniciar (no fatal): ";
inline constexpr std::string_view kRuntimeFailed = "ERROR creando AppRuntime: ";
inline constexpr std::string_view kRuntimeCreated = "AppRuntime creado";
inline constexpr std::string_view kRuntimeStarted = "Runtime iniciado";
inline constexpr std::string_view kMainShown = "Ventana main encontrada, show() y set_focus() solicitados";
inline constexpr std::string_view kMainMissing = "ERROR: ventana main no encontrada durante setup";
// Followed by the count, a middle dot and the folder; logged only when at least one file was
// removed.
inline constexpr std::string_view kPartialFilesRemoved = "Archivos a medias de guardados interrumpidos eliminados: ";
inline constexpr std::string_view kFinished = "Configuración del shell KAVEL (GTK/WebKitGTK) terminada";
// Also the title of the notice when the profile lock fails, before set-up has begun.
inline constexpr std::string_view kCannotStartTitle = "KAVEL DORUN no puede iniciar";
inline constexpr std::string_view kCannotStartClose = "CERRAR";
inline constexpr std::string_view kCannotStartDataDir = "No se encontró la carpeta de datos de la aplicación: ";
// The folder's path, a colon, a line break and the error follow, then kCannotStartHint.
inline constexpr std::string_view kCannotStartDatabase = "No se pudo abrir la base de datos en ";
inline constexpr std::string_view kCannotStartRuntime = "No se pudo preparar el combate guardado: ";
inline constexpr std::string_view kCannotStartHint =
    "\n\nCompruebe que la carpeta existe, que se puede escribir en ella y que el disco tiene espacio; "
    "después vuelva a abrir KAVEL DORUN.";
// The database error goes between this and kDamagedKeptAs, which closes the bracket.
inline constexpr std::string_view kDamagedDatabase = "La base de datos estaba dañada (";
inline constexpr std::string_view kDamagedKeptAs = "); se guardó aparte como ";
inline constexpr std::string_view kDamagedFresh = " y se inició una base de datos nueva.";
// What still read of a damaged file and went into the fresh one.
inline constexpr std::string_view kCopiedLead = " Lo que aún se leía pasó a la base nueva: ";
// Must end in a full stop: copied_notice removes that last character when a count of unreadable
// rows follows.
inline constexpr std::string_view kCopiedNothing = " No quedó nada legible para pasar a la base nueva.";
inline constexpr std::string_view kCopiedUnreadable = "; no se pudieron leer ";
// Takes a number before it, so 2 gives "2 filas"; the singular below already contains its "1".
inline constexpr std::string_view kCopiedUnreadableRows = " filas";
inline constexpr std::string_view kCopiedUnreadableRow = "1 fila";
// Replaces the whole account of copied and unreadable rows when the copy reports an error.
inline constexpr std::string_view kCopyFailed = " No se pudo pasar a la base nueva lo que aún se leía: ";
// In each pair, the first text stands alone for a count of one and the second follows the number:
// 3 gives "3 combates del historial". A count of zero leaves the table out.
inline constexpr std::string_view kCopiedArchiveOne = "1 combate del historial";
inline constexpr std::string_view kCopiedArchive = " combates del historial";
inline constexpr std::string_view kCopiedDocumentOne = "el documento del torneo";
inline constexpr std::string_view kCopiedDocuments = " documentos del torneo";
inline constexpr std::string_view kCopiedMetadataOne = "1 registro de la aplicación";
inline constexpr std::string_view kCopiedMetadata = " registros de la aplicación (consentimiento, avisos, bandeja del torneo)";
// Has no plural, like kCopiedInputConfig: the table holds one row, so the noun is used without a
// number.
inline constexpr std::string_view kCopiedActiveMatch = "el combate en curso";
inline constexpr std::string_view kCopiedEventOne = "1 evento de auditoría";
inline constexpr std::string_view kCopiedEvents = " eventos de auditoría";
inline constexpr std::string_view kCopiedInputConfig = "la configuración de los mandos";
// Used only in the list of unreadable rows; the list of copied rows never asks for the old event
// table.
inline constexpr std::string_view kCopiedOldEventOne = "1 evento de auditoría en su forma antigua";
inline constexpr std::string_view kCopiedOldEvents = " eventos de auditoría en su forma antigua";
// The rows that did not read, named, and where they still are.
inline constexpr std::string_view kUnreadableNamed = ": ";
// Followed by the name of the first kept file, even when several were kept.
inline constexpr std::string_view kUnreadableKeptIn = ", que siguen en ";
inline constexpr std::string_view kForeignDatabase =
    "El archivo kavel-dorun.db no era una base de datos de KAVEL DORUN (es de otro programa); se guardó aparte sin "
    "cambios como ";
// The schema number goes between this and its tail, which closes the bracket: 9 would read
// "(esquema 9), que esta versión…".
inline constexpr std::string_view kNewerDatabase =
    "La base de datos la escribió una versión más nueva de KAVEL DORUN (esquema ";
inline constexpr std::string_view kNewerDatabaseTail =
    "), que esta versión no puede usar sin dañarla; se guardó aparte sin cambios como ";
}  // namespace setup_texts

}  // namespace kavel::app
