/*
 * Feeds Range header values to resolve_range for bodies of 1000 and 0 bytes and checks which kind
 * of answer comes back. A partial answer must also have the right inclusive bounds and length. For
 * partial and unsatisfiable answers the text from content_range is compared as well.
 */
#include <gtest/gtest.h>

#include "shell/byte_range.hpp"

using namespace kavel::shell;

TEST(ByteRange, HeadersAgainstABodyOf1000Bytes) {
  struct Case {
    const char* header;  // nullptr: no header
    RangeKind kind;
    // Both ends are inclusive, and they are compared only in Partial rows; elsewhere the zeros are
    // fillers.
    std::uint64_t first, last;
    const char* content_range;
  };
  // An end past the body is clipped, so 1445 becomes 999, and "-100" means the last 100 bytes, 900
  // to 999. Headers that are malformed, reversed, overflowing, in another unit or with several
  // ranges fall back to Whole; well-formed ones that select no byte are Unsatisfiable.
  const Case cases[] = {
      {nullptr, RangeKind::Whole, 0, 0, ""},
      {"bytes=0-1445", RangeKind::Partial, 0, 999, "bytes 0-999/1000"},  // the media stack's first probe
      {"bytes=0-99", RangeKind::Partial, 0, 99, "bytes 0-99/1000"},
      {"bytes=500-", RangeKind::Partial, 500, 999, "bytes 500-999/1000"},
      {"bytes=-100", RangeKind::Partial, 900, 999, "bytes 900-999/1000"},
      {"bytes=-5000", RangeKind::Partial, 0, 999, "bytes 0-999/1000"},
      {" bytes= 10 - 20 ", RangeKind::Partial, 10, 20, "bytes 10-20/1000"},
      {"bytes=999-999", RangeKind::Partial, 999, 999, "bytes 999-999/1000"},
      {"bytes=1000-", RangeKind::Unsatisfiable, 0, 0, "bytes */1000"},
      {"bytes=-0", RangeKind::Unsatisfiable, 0, 0, "bytes */1000"},
      {"bytes=20-10", RangeKind::Whole, 0, 0, ""},
      {"bytes=0-10,20-30", RangeKind::Whole, 0, 0, ""},
      {"items=0-10", RangeKind::Whole, 0, 0, ""},
      {"bytes=x-10", RangeKind::Whole, 0, 0, ""},
      {"bytes=99999999999999999999-", RangeKind::Whole, 0, 0, ""},
      {"bytes=", RangeKind::Whole, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(none)");
    // The null case must become nullopt first, since building a string_view from a null pointer is
    // undefined.
    auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
    RangeAnswer a = resolve_range(header, 1000);
    EXPECT_EQ(a.kind, c.kind);
    if (a.kind == RangeKind::Partial) {
      EXPECT_EQ(a.range.first, c.first);
      EXPECT_EQ(a.range.last, c.last);
      EXPECT_EQ(a.range.length(), c.last - c.first + 1);
    }
    if (a.kind != RangeKind::Whole) { EXPECT_EQ(content_range(a, 1000), c.content_range); }
  }
}

TEST(ByteRange, AnEmptyBodyHasNoSatisfiableRange) {
  EXPECT_EQ(resolve_range("bytes=0-", 0).kind, RangeKind::Unsatisfiable);
  EXPECT_EQ(resolve_range("bytes=-1", 0).kind, RangeKind::Unsatisfiable);
}
