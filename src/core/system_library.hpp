#pragma once
// A system library loaded at its first use rather than at the program's start: for one that only
// a later feature needs and that brings more libraries with it.
#include <dlfcn.h>

#include <mutex>

namespace kavel {

inline bool take_symbols(void*) { return true; }

// Each entry point named into its pointer, in pairs ("name", pointer, ...); false at the first the
// library lacks.
template <class F, class... Rest>
bool take_symbols(void* lib, const char* name, F& into, Rest&... rest) {
  into = reinterpret_cast<F>(::dlsym(lib, name));
  return into != nullptr && take_symbols(lib, rest...);
}

// `soname` loaded once for the process and `fill(lib, api)` run on it (its entry points taken,
// the library set up); nullptr, the library closed again, when it cannot be loaded or `fill`
// fails. From the system's search path only (never the working folder): `soname` has no slash.
template <class Api, class Fill>
const Api* load_system_library(const char* soname, Fill fill) {
  static std::once_flag once;
  static Api api{};
  static const Api* loaded = nullptr;
  std::call_once(once, [&] {
    void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    if (fill(lib, api))
      loaded = &api;
    else
      ::dlclose(lib);
  });
  return loaded;
}

}  // namespace kavel
