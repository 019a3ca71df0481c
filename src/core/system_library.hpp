#pragma once
// A system library loaded at its first use rather than at the program's start: for one that only
// a later feature needs and that brings more libraries with it.
#include <dlfcn.h>

namespace kavel {

// From the system's search path only (never the working folder): `soname` has no slash.
// nullptr when it cannot be loaded.
inline void* open_system_library(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

inline void close_system_library(void* lib) { ::dlclose(lib); }

// The entry point `name` of `lib` into `into`; false when the library has none.
template <class F>
bool take_symbol(void* lib, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(lib, name));
  return into != nullptr;
}

}  // namespace kavel
