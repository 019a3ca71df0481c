/*
 * Fills a ZipLibrary with libzip's functions, looked up by name in the library loaded at run time,
 * so callers go through the table and must first handle a null result.
 */
#include "updates/zip_library.hpp"

#include "core/system_library.hpp"

namespace kavel::updates {

const ZipLibrary* zip_library() {
  return load_system_library<ZipLibrary>(kZipLibraryName, [](void* lib, ZipLibrary& api) {
    // Each symbol name stands directly before the member that receives it; a new member of
    // ZipLibrary needs its own pair here.
    return take_symbols(lib, "zip_discard", api.discard, "zip_fclose", api.fclose, "zip_error_code_zip",
                        api.error_code_zip, "zip_error_init", api.error_init, "zip_error_fini", api.error_fini,
                        "zip_get_error", api.get_error, "zip_file_get_error", api.file_get_error,
                        "zip_source_buffer_create", api.source_buffer_create, "zip_source_free", api.source_free,
                        "zip_open_from_source", api.open_from_source, "zip_get_num_entries", api.get_num_entries,
                        "zip_stat_index", api.stat_index, "zip_file_get_external_attributes",
                        api.file_get_external_attributes, "zip_fopen_index", api.fopen_index, "zip_fread", api.fread);
  });
}

}  // namespace kavel::updates
