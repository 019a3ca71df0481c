#pragma once
// The one byte range of an HTTP "Range" request header, as the media stack sends it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavel::shell {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeKind {
  Whole,          // no header, a unit other than bytes, several ranges or a malformed one: answer 200
  Partial,        // answer 206 with `range`
  Unsatisfiable,  // answer 416
};

struct RangeAnswer {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" against a body of `size` bytes; b beyond the end is cut to it.
RangeAnswer resolve_range(std::optional<std::string_view> header, std::uint64_t size);

// "bytes a-b/size" for a 206, "bytes */size" for a 416.
std::string content_range(const RangeAnswer& answer, std::uint64_t size);

}  // namespace kavel::shell
