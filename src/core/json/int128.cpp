/*
 * Converts 128-bit counts to and from decimal text, one digit at a time.
 */
#include "core/json/int128.hpp"

#include <algorithm>

namespace kavel::json {

std::string u128_to_string(u128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::optional<u128> u128_from_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr u128 kMax = ~static_cast<u128>(0);
  u128 v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tested before multiplying, as the product would wrap. The maximum ends in 5, so when v is
    // kMax / 10 a 5 passes and a 6 is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace kavel::json
