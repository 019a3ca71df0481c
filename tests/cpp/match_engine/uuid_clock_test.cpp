/*
 * Checks the small building blocks that give engine tests repeatable ids and times, together with
 * the random id source and the Unicode text helpers. Ids are examined in their text form, and the
 * clock through differences from its first readings.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/match_engine/engine_clock.hpp"
#include "core/match_engine/unicode_text.hpp"
#include "core/match_engine/uuid.hpp"

namespace kavel::match_engine {
namespace {

using namespace std::chrono_literals;

TEST(RandomUuidSource, VersionFourVariantOneAndDistinct) {
  RandomUuidSource source;
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string s = uuid_to_string(source.next_v4());
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4') << s;
    // Position 14 holds the version digit and position 19 the variant, whose two fixed top bits
    // leave 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    EXPECT_EQ(s, uuid_to_string(uuid_from_string(s).value()));
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SequenceUuidSource, CountsUp) {
  SequenceUuidSource source(0xabc);
  EXPECT_EQ(uuid_to_string(source.next_v4()), "00000000-0000-4000-8000-000000000abc");
  EXPECT_EQ(uuid_to_string(source.next_v4()), "00000000-0000-4000-8000-000000000abd");
}

TEST(FakeEngineClock, BothReadingsMoveTogetherAndTheWallClockCanStep) {
  FakeEngineClock clock;
  const auto m0 = clock.now_monotonic();
  const auto u0 = clock.now_utc();
  EXPECT_EQ(u0, FakeEngineClock::default_utc());
  clock.advance(1234500us);
  EXPECT_EQ(clock.now_monotonic() - m0, 1234500us);
  EXPECT_EQ(clock.now_utc() - u0, 1234500us);
  // Setting the wall clock back must leave the monotonic reading alone, since elapsed time is
  // measured on that one.
  clock.set_utc(u0 - 1h);
  EXPECT_EQ(clock.now_monotonic() - m0, 1234500us);
  EXPECT_EQ(clock.now_utc(), u0 - 1h);
}

TEST(UnicodeText, TrimAndCaseMapping) {
  EXPECT_EQ(trim_unicode("\u00a0\u2003 a b\t\u3000\n"), "a b");
  EXPECT_EQ(trim_unicode("\u200b"), "\u200b");  // zero width space is not white space
  EXPECT_EQ(trim_unicode(" \u0085"), "");
  // Case mapping can change the length and depends on position: a sigma ending a word becomes ς.
  EXPECT_EQ(to_lower_unicode("ÉLITE İ ΣΑΣ"), "élite i̇ σας");
  EXPECT_EQ(to_upper_unicode("ar straße ñ"), "AR STRASSE Ñ");
}

}  // namespace
}  // namespace kavel::match_engine
