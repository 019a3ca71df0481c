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

// What a package may unpack to in all.
inline constexpr std::uint64_t kMaxUnpacked = 4ull << 30;

// Unpacks `archive` into `folder` (existing and empty); stops at the first refused entry.
// The bytes each entry really inflates to are counted: past its declared size or past
// `max_bytes` in all, unpacking stops with texts::kUnpackedTooLarge.
Status unpack_package(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                      std::uint64_t max_bytes = kMaxUnpacked);

}  // namespace kavel::updates
