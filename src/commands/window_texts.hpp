/*
 * Spanish texts of the window commands. The two failure texts end in a space because the caller
 * appends the window label or the error.
 */
#pragma once
// Texts of the window commands.
#include <string>

namespace kavel::commands::texts {

inline const std::string kPublicTitle = "KAVEL DORUN - PANTALLA PUBLICA";
inline const std::string kCreateFailed = "No se pudo crear la ventana ";
inline const std::string kModeFailed = "No se pudo configurar el modo de ventana: ";
inline const std::string kMainNotClosable =
    "La ventana principal no se cierra desde este comando de pantalla auxiliar.";

}  // namespace kavel::commands::texts
