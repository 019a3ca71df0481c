#pragma once
// libzip, loaded at its first use rather than at the program's start: only an update's
// installation reads a ZIP, and libzip brings libcrypto with it.
#include <zip.h>

namespace kavel::updates {

struct ZipLibrary {
  decltype(&::zip_discard) discard;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_error_code_zip) error_code_zip;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_get_error) get_error;
  decltype(&::zip_file_get_error) file_get_error;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
};

// The name looked for on the system's search path.
inline constexpr const char* kZipLibraryName = "libzip.so.4";

// The loaded library, or nullptr when it cannot be loaded.
const ZipLibrary* zip_library();

}  // namespace kavel::updates
