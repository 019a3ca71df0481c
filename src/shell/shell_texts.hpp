/*
 * Holds the Spanish messages that the shell's failures carry back to pages and callers. Fixed
 * texts are inline strings, one object shared by the sources that include them; texts built around
 * a label or a command are functions.
 */
#pragma once
// Texts of the desktop shell.
#include <string>

namespace kavel::shell::texts {

// Answers both a page outside the shell's scheme and a message that is not a string.
inline const std::string kBridgeRefused = "El puente de órdenes solo atiende a páginas propias del programa.";
inline const std::string kBridgeMalformed = "Mensaje del puente de órdenes no válido.";
inline const std::string kBridgeTooDeep =
    "Mensaje del puente de órdenes rechazado: anida listas u objetos a más de 128 niveles.";
inline std::string window_not_permitted(const std::string& label, const std::string& command) {
  return "La ventana \"" + label + "\" no tiene permiso para usar el puente de órdenes (" + command + ").";
}
inline std::string command_failed(const std::string& command) {
  return "La orden " + command + " terminó con un error interno.";
}
inline const std::string kEmptyLabel = "La ventana necesita una etiqueta.";
// Ends in a space because create_window appends the label; kNoWindow works the same way.
inline const std::string kLabelTaken = "Ya existe una ventana con la etiqueta ";
inline const std::string kNoWindow = "No existe la ventana ";
inline const std::string kNoDisplay = "No se pudo abrir la pantalla (GTK no inicializado).";
inline const std::string kNoResource = "Recurso no encontrado: ";
inline const std::string kNoDataDir = "No se pudo resolver la carpeta de datos de la aplicación.";
inline const std::string kNoDownloads = "No se pudo resolver la carpeta de descargas.";
inline const std::string kNoDesktop = "No se pudo resolver la carpeta del escritorio.";
inline const std::string kNoResourceDir = "No se pudo resolver la carpeta de recursos.";

}  // namespace kavel::shell::texts
