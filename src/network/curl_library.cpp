#include "network/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace kavel::network {
namespace {

template <class F>
bool take(void* lib, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(lib, name));
  return into != nullptr;
}

const CurlLibrary* load() {
  // The system's search path only (never the working folder): the name has no slash.
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  static CurlLibrary api{};
  const bool all = take(lib, "curl_global_init", api.global_init) && take(lib, "curl_easy_init", api.easy_init) &&
                   take(lib, "curl_easy_cleanup", api.easy_cleanup) && take(lib, "curl_easy_setopt", api.easy_setopt) &&
                   take(lib, "curl_easy_getinfo", api.easy_getinfo) && take(lib, "curl_easy_perform", api.easy_perform) &&
                   take(lib, "curl_easy_strerror", api.easy_strerror) &&
                   take(lib, "curl_slist_append", api.slist_append) &&
                   take(lib, "curl_slist_free_all", api.slist_free_all) && take(lib, "curl_url", api.url) &&
                   take(lib, "curl_url_cleanup", api.url_cleanup) && take(lib, "curl_url_set", api.url_set) &&
                   take(lib, "curl_url_get", api.url_get) && take(lib, "curl_free", api.free);
  if (!all || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    ::dlclose(lib);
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
