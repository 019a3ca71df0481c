/*
 * Makes a name fit for saving and finds a path for it that does not overwrite an existing file.
 * The two steps are separate: choose_free_path uses the name as given.
 */
#include "shell/file_names.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace kavel::shell {
namespace {

// Looks at the link itself, not its target, so a dangling symbolic link still counts as taken.
bool taken(const std::filesystem::path& p) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(p, ec);
  return !ec;
}

}  // namespace

std::string clean_file_name(const std::string& name) {
  std::string out;
  // One "_" per character: a UTF-8 sequence counts once.
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) len = 2;
    else if (c >= 0xE0 && c < 0xF0) len = 3;
    else if (c >= 0xF0 && c < 0xF8) len = 4;
    bool keep = c < 0x80 && (std::isalnum(c) || c == '-' || c == '.' || c == '_');
    out += keep ? static_cast<char>(c) : '_';
    // A sequence cut short at the end of the name must not carry i past it.
    i += std::min(len, name.size() - i);
  }
  return out.empty() ? "kavel_export.html" : out;
}

Result<std::filesystem::path> choose_free_path(const std::filesystem::path& folder, const std::string& name) {
  auto first = folder / name;
  if (!taken(first)) return first;
  std::filesystem::path n(name);
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar_2.gz". A name such as ".html"
  // has no extension here and becomes ".html_2".
  std::string stem = n.has_extension() ? n.stem().string() : name;
  std::string ext = n.has_extension() ? n.extension().string().substr(1) : "";
  if (stem.empty()) stem = "kavel_export";
  auto numbered = [&](const std::string& k) { return folder / (ext.empty() ? stem + "_" + k : stem + "_" + k + "." + ext); };
  for (int k = 2; k <= 999; ++k) {
    auto p = numbered(std::to_string(k));
    if (!taken(p)) return p;
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return numbered(std::to_string(secs));
}

}  // namespace kavel::shell
