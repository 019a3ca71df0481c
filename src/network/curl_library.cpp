/*
 * Binds the libcurl functions the HTTP client calls to a table of pointers and initialises the
 * library as part of loading it. Callers reach curl through that table and must handle a null
 * result.
 */
#include "network/curl_library.hpp"

#include "core/system_library.hpp"

namespace kavel::network {

const CurlLibrary* curl_library() {
  return load_system_library<CurlLibrary>("libcurl.so.4", [](void* lib, CurlLibrary& api) {
    // global_init is itself one of the pointers filled here, so it may run only after take_symbols
    // has reported success.
    return take_symbols(lib, "curl_global_init", api.global_init, "curl_easy_init", api.easy_init,
                        "curl_easy_cleanup", api.easy_cleanup, "curl_easy_setopt", api.easy_setopt,
                        "curl_easy_getinfo", api.easy_getinfo, "curl_easy_perform", api.easy_perform,
                        "curl_easy_strerror", api.easy_strerror, "curl_slist_append", api.slist_append,
                        "curl_slist_free_all", api.slist_free_all, "curl_url", api.url, "curl_url_cleanup",
                        api.url_cleanup, "curl_url_set", api.url_set, "curl_url_get", api.url_get, "curl_free",
                        api.free) &&
           api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
}

}  // namespace kavel::network
