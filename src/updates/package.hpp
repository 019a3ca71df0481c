#pragma once
// The update package: a ZIP of the install tree, unpacked entry by entry. Absolute
// names, "..", links and anything but plain files and folders are refused.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace kavel::updates {

Status check_entry_name(std::string_view name);

// Unpacks `archive` into `folder` (existing and empty); stops at the first refused entry.
Status unpack_package(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace kavel::updates
