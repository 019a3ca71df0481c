/*
 * Builds the program's fixed settings once, on first use, and hands out the same constant record
 * from then on. Separately, it reads this process's own command line back from the system, so a
 * flag's value can be fetched anywhere without passing argv along.
 */
#include "commands/app_settings.hpp"

#include <fstream>
#include <iterator>

// The build sets the version; a test build also makes a newer program from this file.
#ifndef KAVEL_VERSION_TEXT
#define KAVEL_VERSION_TEXT "2.4.9"
#endif

namespace kavel::app {

const AppSettings& app_settings() {
  // A function-local static is initialised exactly once even when several threads call first, and
  // the returned reference stays good until the program exits.
  static const AppSettings s = [] {
    AppSettings a;
    a.product_name = "KAVEL DORUN";
    a.version = KAVEL_VERSION_TEXT;
    a.identifier = "app.kaveldorun.console";
    a.main_page = "boot.html";
    a.main_window.label = "main";
    a.main_window.url = "boot.html";
    a.main_window.title = "KAVEL DORUN";
    a.main_window.width = 1440;
    a.main_window.height = 900;
    a.main_window.min_width = 1100;
    a.main_window.min_height = 700;
    a.main_window.center = true;
    a.main_window.visible = false;  // shown by the set-up hook once the runtime runs
    a.main_window.resizable = true;
    a.main_window.fullscreen = false;
    a.main_window.background = "#06080c";  // the boot page's own, from the first frame
    a.installed_resource = "resources/TERMINOS_INSTALACION_KAVEL_DORUN.txt";
    a.updater.endpoint = "https://descargas.kaveldorun.app/updates/public/latest.json";
    a.updater.public_key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRCNEQ5QzdFMzVBMkY4MUQKUldRZCtLSTFmcHhOU3pyS2ZKN"
        "jl2Q1pOWGF6WmxZM3V4NnVVZ2hHY0ZZVTdxSW9WZk1ETHR2ZUgK";
    a.updater.install_mode = "passive";
    a.multi_tatami.default_base_url = "https://multitatami.kaveldorun.app";
    a.permission_windows = {"main", "operator-*", "public-*", "tournament-*"};
    return a;
  }();
  return s;
}

std::optional<std::string> command_line_value(std::string_view flag) {
  // The kernel gives the arguments as one block with a NUL after each. If the file cannot be
  // opened, the text is empty, the loop never runs and the answer is none.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::string> found;
  for (std::size_t at = 0; at < all.size();) {
    auto end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    const std::string_view arg(all.data() + at, end - at);
    at = end + 1;
    // A later match overwrites an earlier one: with "--n=1" and "--n=2" the answer is "2". A bare
    // "--n=" gives an empty text, not none.
    if (arg.starts_with(flag)) found = std::string(arg.substr(flag.size()));
  }
  return found;
}

}  // namespace kavel::app
