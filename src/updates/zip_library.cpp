#include "updates/zip_library.hpp"

#include <mutex>

#include "core/system_library.hpp"

namespace kavel::updates {
namespace {

const ZipLibrary* load() {
  void* lib = open_system_library(kZipLibraryName);
  if (!lib) return nullptr;
  static ZipLibrary api{};
  const bool all =
      take_symbol(lib, "zip_discard", api.discard) && take_symbol(lib, "zip_fclose", api.fclose) &&
      take_symbol(lib, "zip_error_code_zip", api.error_code_zip) &&
      take_symbol(lib, "zip_error_init", api.error_init) &&
      take_symbol(lib, "zip_error_fini", api.error_fini) && take_symbol(lib, "zip_get_error", api.get_error) &&
      take_symbol(lib, "zip_file_get_error", api.file_get_error) &&
      take_symbol(lib, "zip_source_buffer_create", api.source_buffer_create) &&
      take_symbol(lib, "zip_source_free", api.source_free) &&
      take_symbol(lib, "zip_open_from_source", api.open_from_source) &&
      take_symbol(lib, "zip_get_num_entries", api.get_num_entries) &&
      take_symbol(lib, "zip_stat_index", api.stat_index) &&
      take_symbol(lib, "zip_file_get_external_attributes", api.file_get_external_attributes) &&
      take_symbol(lib, "zip_fopen_index", api.fopen_index) && take_symbol(lib, "zip_fread", api.fread);
  if (!all) {
    close_system_library(lib);
    return nullptr;
  }
  return &api;
}

}  // namespace

const ZipLibrary* zip_library() {
  static std::once_flag once;
  static const ZipLibrary* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace kavel::updates
