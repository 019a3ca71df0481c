#pragma once
// The system's faults in the updater's own words, and the disk room an install needs.
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace kavel::updates {

// What an errno value means, in Spanish.
std::string system_reason(int err);
std::string system_reason(const std::error_code& ec);
// "118 MB", rounded up.
std::string megabytes(std::uint64_t bytes);
// The bytes this user may still write in `folder`; nullopt when it cannot be told.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);
// A failure that names what is needed and what is free when `needed` does not fit in `free`.
Status check_room(const std::filesystem::path& folder, std::uint64_t needed, std::optional<std::uint64_t> free);
Status check_room(const std::filesystem::path& folder, std::uint64_t needed);

}  // namespace kavel::updates
