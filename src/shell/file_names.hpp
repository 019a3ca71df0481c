#pragma once
// Names of files the program saves for the operator (generated files and web-view downloads).
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace kavel::shell {

// ASCII letters, digits, "-", "." and "_" stay; every other character becomes "_".
// An empty result becomes "kavel_export.html".
std::string clean_file_name(const std::string& name);

// folder/name when free, else stem_2.ext ... stem_999.ext, else stem_<unix seconds>.ext.
Result<std::filesystem::path> choose_free_path(const std::filesystem::path& folder, const std::string& name);

}  // namespace kavel::shell
