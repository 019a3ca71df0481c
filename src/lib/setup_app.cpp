#include "lib/setup_app.hpp"

#include "lib/startup_log.hpp"
#include "shell/shell.hpp"

namespace kavel::app {

// Until the runtime exists: resolve the data folder and bring the window "main" forward.
Status setup_app() {
  append_startup_log("Iniciando la configuración del shell KAVEL (GTK/WebKitGTK)");
  auto dir = shell::app_local_data_dir();
  if (!dir.ok()) {
    append_startup_log("ERROR obteniendo app_local_data_dir: " + dir.error());
    return Status::failure(dir.error());
  }
  append_startup_log("Directorio de datos: " + dir->string());
  if (shell::has_window("main")) {
    shell::show_window("main");
    shell::focus_window("main");
    append_startup_log("Ventana main encontrada, show() y set_focus() solicitados");
  } else {
    append_startup_log("ERROR: ventana main no encontrada durante setup");
  }
  append_startup_log("Configuración del shell KAVEL (GTK/WebKitGTK) terminada");
  return ok_status();
}

}  // namespace kavel::app
