/*
 * Checks the conversion between unsigned 128-bit integers and decimal text at zero, at the largest
 * value and on malformed digits.
 */
#include <gtest/gtest.h>

#include "core/json/int128.hpp"

namespace kavel::json {
namespace {

TEST(Int128, DigitsRoundTripAtTheEdges) {
  const u128 max = ~static_cast<u128>(0);
  EXPECT_EQ(u128_to_string(0), "0");
  EXPECT_EQ(u128_to_string(max), "340282366920938463463374607431768211455");
  EXPECT_TRUE(u128_from_digits("340282366920938463463374607431768211455") == max);
  // One more than the largest value, 2^128 - 1: it must be refused, not wrapped to 0.
  EXPECT_FALSE(u128_from_digits("340282366920938463463374607431768211456").has_value());
  EXPECT_FALSE(u128_from_digits("").has_value());
  EXPECT_FALSE(u128_from_digits("-1").has_value());
  EXPECT_FALSE(u128_from_digits(" 1").has_value());
}

}  // namespace
}  // namespace kavel::json
