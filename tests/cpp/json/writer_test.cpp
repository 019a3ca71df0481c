/*
 * Checks the JSON writer, the string escaper and the RFC 3339 time conversion against exact text.
 * The writer's calls chain in document order: the caller supplies keys and matching begin and end
 * calls, and the writer adds the commas. Formatted times must also read back to the same instant.
 */
#include <gtest/gtest.h>

#include "core/json/rfc3339.hpp"
#include "core/json/writer.hpp"

namespace kavel::json {
namespace {

using namespace std::chrono;

// Keys written by call keep their order, z before a. The inserted tree comes from nlohmann/json,
// which sorts its keys, so b comes before y inside it.
TEST(Writer, CompactTextInCallersOrder) {
  Writer w;
  w.begin_object().key("z").unsigned_integer(std::uint64_t{1}).key("a").begin_array();
  w.null().boolean(false).signed_integer(-5).unsigned_integer(~static_cast<u128>(0));
  w.begin_object().end_object().begin_array().end_array().end_array();
  w.key("t").tree(nlohmann::json::parse(R"({"y":1.0,"b":[2]})")).key("s").string("ñ");
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"z":1,"a":[null,false,-5,340282366920938463463374607431768211455,{},[]],"t":{"b":[2],"y":1.0},"s":"ñ"})");
}

TEST(Writer, StringEscapesLikeNlohmann) {
  const std::string samples[] = {"plain", "q\"b\\s/", "\b\f\n\r\t", std::string("\x01\x1f\x7f", 3),
                                 std::string("nul\0x", 5), "Peña – · ° 😀"};
  for (const std::string& s : samples) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(out, nlohmann::json(s).dump()) << s;
  }
  // Invalid UTF-8 is checked against fixed bytes, because a plain nlohmann dump() throws on it.
  // Each bad byte here becomes U+FFFD, the bytes EF BF BD.
  std::string bad;
  // The literal is split because a hex escape takes every hex digit that follows: joined, the b
  // would become part of \xFF.
  append_json_string(bad, "a\xFF" "b\xC3");
  EXPECT_EQ(bad, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(dump_compact(nlohmann::json("x\xFF")), "\"x\xEF\xBF\xBD\"");
}

system_clock::time_point at(int y, unsigned m, unsigned d, int h, int mi, int s, long long ns) {
  // The fields are added as UTC durations. The result converts to the return type without a cast
  // only where system_clock counts in nanoseconds.
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

TEST(Rfc3339, WritesPlusZeroOffsetAndTheShortestOfThreeSixNineDigits) {
  // The fraction has 3, 6 or 9 digits, the fewest that lose nothing: 500000000 ns is .500, and 1
  // ns needs all nine. A zero fraction is left out, point included.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {at(2026, 6, 1, 10, 0, 0, 0), "2026-06-01T10:00:00+00:00"},
      {at(2026, 6, 1, 10, 0, 0, 123000000), "2026-06-01T10:00:00.123+00:00"},
      {at(2026, 6, 1, 10, 0, 0, 500000000), "2026-06-01T10:00:00.500+00:00"},
      {at(2026, 6, 1, 10, 0, 0, 123456000), "2026-06-01T10:00:00.123456+00:00"},
      {at(2026, 6, 1, 10, 0, 0, 1), "2026-06-01T10:00:00.000000001+00:00"},
      {at(2024, 2, 29, 23, 59, 59, 999999999), "2024-02-29T23:59:59.999999999+00:00"},
      {at(1969, 12, 31, 23, 59, 59, 900000000), "1969-12-31T23:59:59.900+00:00"},
      {at(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& [t, text] : cases) {
    EXPECT_EQ(format_rfc3339_utc(t), text);
    Result<system_clock::time_point> back = parse_rfc3339(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(back.value(), t) << text;
  }
}

TEST(Rfc3339, ReadsOtherFormsOfTheSameInstant) {
  const auto t = at(2026, 6, 1, 10, 0, 0, 123000000);
  // The offset is subtracted to reach UTC: 12:00 at +02:00 and 07:30 at -02:30 are both 10:00.
  // Digits past the ninth are dropped, so .1230000009 reads as .123.
  for (const char* text : {"2026-06-01T10:00:00.123Z", "2026-06-01t10:00:00.123z", "2026-06-01 10:00:00.123+00:00",
                           "2026-06-01T12:00:00.123+02:00", "2026-06-01T07:30:00.123-02:30",
                           "2026-06-01T10:00:00.1230000009Z"}) {
    Result<system_clock::time_point> r = parse_rfc3339(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(r.value(), t) << text;
  }
  // A leap second reads as the first second of the next minute.
  EXPECT_EQ(parse_rfc3339("2016-12-31T23:59:60Z").value(), at(2017, 1, 1, 0, 0, 0, 0));
}

TEST(Rfc3339, RefusesMalformedText) {
  // The year 9999 is well formed but cannot be held in a signed 64-bit count of nanoseconds since
  // 1970, which ends in 2262.
  for (const char* text : {"", "2026-06-01", "2026-06-01T10:00:00", "2026-06-01T10:00:00+0000",
                           "2026-13-01T10:00:00Z", "2026-02-30T10:00:00Z", "2026-06-01T24:00:00Z",
                           "2026-06-01T10:60:00Z", "2026-06-01T10:00:00.Z", "2026-06-01T10:00:00Z ",
                           " 2026-06-01T10:00:00Z", "2026-06-01T10:00:00+24:00", "9999-01-01T00:00:00Z",
                           "26-06-01T10:00:00Z", "2026-06-01X10:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(text).ok()) << text;
  }
}

}  // namespace
}  // namespace kavel::json
