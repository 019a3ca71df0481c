#pragma once
// Build-time application settings, compiled in.
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace kavel::app {

struct UpdaterSettings {
  std::string endpoint;    // the release manifest
  std::string public_key;  // minisign public key, Base64 of its two lines
  std::string install_mode;
  std::string ca_file;  // empty: the system's CA store
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string main_page;
  shell::WindowConfig main_window;
  std::string installed_resource;
  UpdaterSettings updater;
  std::vector<std::string> permission_windows;  // labels or "prefix-*" patterns
};

const AppSettings& app_settings();

}  // namespace kavel::app
