/*
 * Holds the Spanish and English texts that the process entry writes to the start-up log, stderr
 * and notice windows. They are std::string so that an error can be appended with a plain +, and
 * those ending in a colon and space, or an open bracket, expect one.
 */
#pragma once
// Texts of the process entry and the set-up.
#include <string>

namespace kavel::app::texts {

inline const std::string kProductName = "KAVEL DORUN";
inline const std::string kProcessStarted = "Proceso KAVEL DORUN iniciado";
inline const std::string kBuildingShell = "Construyendo el shell de escritorio KAVEL (GTK/WebKitGTK)";
inline const std::string kLoopEnded = "Bucle de eventos del shell KAVEL (GTK/WebKitGTK) finalizado";
inline const std::string kLoopError = "ERROR en el bucle de eventos del shell KAVEL (GTK/WebKitGTK): ";
inline const std::string kRunPanic = "error al ejecutar KAVEL DORUN: ";
inline const std::string kPanicLog = "PANIC: ";
inline const std::string kPanicStderr = "KAVEL DORUN panic: ";
inline const std::string kThreadStack = "unable to create thread with 8MiB stack";
// Goes to stderr alone, just before the process leaves with code 101.
inline const std::string kContextFailed = "el contexto generado de la aplicación falló durante su creación";

inline const std::string kAlreadyOpenTitle = "KAVEL DORUN ya está abierto";
// Shown when another process holds the profile; that start ends with code 0, while a lock that
// failed ends with 1.
inline const std::string kAlreadyOpenText =
    "KAVEL DORUN ya está abierto en este PC con estos datos. Use la ventana que ya está abierta: "
    "dos consolas sobre los mismos datos se pisarían el combate.";
inline const std::string kAlreadyOpenClose = "CERRAR";
inline const std::string kAlreadyOpenLog = "Segundo inicio rechazado: KAVEL DORUN ya está abierto en este PC";
inline const std::string kLockFailed = "ERROR: no se pudo tomar el bloqueo del perfil; el inicio termina: ";
// Opens a bracket that kLockFailedHint closes: the error goes between the two, and the data
// folder's path after the hint.
inline const std::string kLockFailedText = "No se pudo tomar el bloqueo de los datos de KAVEL DORUN (";
inline const std::string kLockFailedHint =
    "). Sin él, dos consolas podrían usar los mismos datos, así que KAVEL DORUN no se abre. "
    "Compruebe que se puede escribir en la carpeta de datos y vuelva a abrirlo: ";

}  // namespace kavel::app::texts
