#include "network/curl_library.hpp"

#include <mutex>

#include "core/system_library.hpp"

namespace kavel::network {
namespace {

const CurlLibrary* load() {
  void* lib = open_system_library("libcurl.so.4");
  if (!lib) return nullptr;
  static CurlLibrary api{};
  const bool all =
      take_symbol(lib, "curl_global_init", api.global_init) && take_symbol(lib, "curl_easy_init", api.easy_init) &&
      take_symbol(lib, "curl_easy_cleanup", api.easy_cleanup) &&
      take_symbol(lib, "curl_easy_setopt", api.easy_setopt) &&
      take_symbol(lib, "curl_easy_getinfo", api.easy_getinfo) &&
      take_symbol(lib, "curl_easy_perform", api.easy_perform) &&
      take_symbol(lib, "curl_easy_strerror", api.easy_strerror) &&
      take_symbol(lib, "curl_slist_append", api.slist_append) &&
      take_symbol(lib, "curl_slist_free_all", api.slist_free_all) && take_symbol(lib, "curl_url", api.url) &&
      take_symbol(lib, "curl_url_cleanup", api.url_cleanup) && take_symbol(lib, "curl_url_set", api.url_set) &&
      take_symbol(lib, "curl_url_get", api.url_get) && take_symbol(lib, "curl_free", api.free);
  if (!all || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    close_system_library(lib);
    return nullptr;
  }
  return &api;
}

}  // namespace

const CurlLibrary* curl_library() {
  static std::once_flag once;
  static const CurlLibrary* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace kavel::network
