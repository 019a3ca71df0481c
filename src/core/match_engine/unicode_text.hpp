#pragma once
// Unicode-aware text helpers (UTF-8 in and out).
#include <string>
#include <string_view>

namespace kavel::match_engine {

// Removes Unicode white space (the White_Space property) from both ends.
std::string trim_unicode(std::string_view s);
// Full Unicode case mapping, independent of the locale.
std::string to_lower_unicode(std::string_view s);
std::string to_upper_unicode(std::string_view s);

}  // namespace kavel::match_engine
