#pragma once
// 128-bit unsigned counts (nanosecond times) and their decimal text.
#include <optional>
#include <string>
#include <string_view>

namespace kavel::json {

using u128 = unsigned __int128;

// Decimal digits of the value, no sign, no leading zeros ("0" for zero).
std::string u128_to_string(u128 value);

// Reads a plain run of decimal digits (no sign, no spaces); none when empty,
// not all digits, or beyond 2^128 - 1.
std::optional<u128> u128_from_digits(std::string_view digits);

}  // namespace kavel::json
