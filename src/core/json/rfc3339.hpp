#pragma once
// RFC 3339 UTC times as the backend writes them: "+00:00" (never "Z"), the
// fraction of seconds only when it is not zero, with 3, 6 or 9 digits.
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavel::json {

using UtcTime = std::chrono::system_clock::time_point;
static_assert(std::ratio_equal_v<UtcTime::period, std::nano>, "system_clock counts nanoseconds");

// "2026-06-01T10:00:00.123+00:00".
std::string format_rfc3339_utc(UtcTime t);

// Reads full RFC 3339 date-time text with "Z"/"z" or a numeric offset, "T",
// "t" or a space between date and time, any number of fraction digits (beyond
// nanoseconds truncated) and a leap second (":60" counted as the next second).
// Instants outside the clock's range (about 1678 to 2262) are refused.
Result<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace kavel::json
