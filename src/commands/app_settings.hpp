#pragma once
// Build-time application settings, compiled in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace kavel::app {

struct UpdaterSettings {
  std::string endpoint;    // the release manifest
  std::string public_key;  // minisign public key, Base64 of its two lines
  std::string install_mode;
  std::string ca_file;  // empty: the system's CA store
};

struct MultiTatamiSettings {
  std::string default_base_url;  // the event service
  std::string ca_file;           // empty: the system's CA store
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string main_page;
  shell::WindowConfig main_window;
  std::string installed_resource;
  UpdaterSettings updater;
  MultiTatamiSettings multi_tatami;
  std::vector<std::string> permission_windows;  // labels or "prefix-*" patterns
};

const AppSettings& app_settings();

// The text after `flag` ("--name=") of the last such argument on this process's command
// line; read by the test builds' hooks only.
std::optional<std::string> command_line_value(std::string_view flag);

}  // namespace kavel::app
