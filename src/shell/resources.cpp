// The embedded page set, compiled in as a GResource bundle.
#include <gio/gio.h>

#include <map>

#include "shell/shell.hpp"
#include "shell/shell_texts.hpp"

// Both functions come from the compiled bundle and have C linkage, so these declarations must
// match its names exactly.
extern "C" GResource* kavel_web_get_resource(void);
extern "C" void kavel_web_register_resource(void);

namespace kavel::shell {
namespace {

// The trailing slash matters: the checked relative path is appended directly.
constexpr const char* kPrefix = "/kavel/web/";

// Paths never leave the bundle: no "..", no empty segments.
bool clean_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  // The "<=" gives a trailing slash its own empty last segment: for "js/", start reaches 3, the
  // size, and the path is refused. With "<" it would pass.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string seg = path.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Result<std::string> embedded_file(const std::string& path) {
  // Registration runs once, on the first call, and C++ makes other threads wait for it. The
  // pointer is then reused by later calls.
  static GResource* bundle = [] {
    kavel_web_register_resource();
    return kavel_web_get_resource();
  }();
  // Checked before the lookup, with the same error as a file that is not there.
  if (!clean_path(path)) return Result<std::string>::failure(texts::kNoResource + path);
  std::string full = kPrefix + path;
  GError* err = nullptr;
  GBytes* bytes = g_resource_lookup_data(bundle, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &err);
  if (!bytes) {
    if (err) g_error_free(err);
    return Result<std::string>::failure(texts::kNoResource + path);
  }
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The bytes belong to the GBytes, so they are copied out before the reference is dropped.
  std::string out(data, size);
  g_bytes_unref(bytes);
  return out;
}

std::string content_type_for(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"ico", "image/x-icon"},
      {"wav", "audio/wav"}, {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"}, {"webmanifest", "application/manifest+json"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  // The last dot of the whole path is used, not of the file name: "a.b/readme" gives "b/readme",
  // which is not in the table and so falls to the generic type.
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos) return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  // Lower case makes "LOGO.PNG" match "png". The cast to unsigned char is needed because tolower
  // is undefined for negative values.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace kavel::shell
