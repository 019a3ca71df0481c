#pragma once
#include <string_view>

#include "core/result.hpp"

namespace kavel::app {

// The shell's set-up hook: runs once on the main thread after the window "main" exists.
// Opens the database, loads SDL3, builds and starts the runtime, then shows "main".
Status setup_app();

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
inline constexpr std::string_view kFinished = "Configuración del shell KAVEL (GTK/WebKitGTK) terminada";
}  // namespace setup_texts

}  // namespace kavel::app
