/*
 * Turns a Range header and a body size into the bytes to send, and writes the matching
 * Content-Range value. Anything it cannot read as one byte range falls back to the whole body;
 * only a well-formed range that selects nothing is unsatisfiable.
 */
#include "shell/byte_range.hpp"

#include <charconv>

namespace kavel::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be decimal digits: a sign, trailing characters or a value beyond 64 bits
// gives none.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangeAnswer resolve_range(std::optional<std::string_view> header, std::uint64_t size) {
  RangeAnswer whole;
  if (!header) return whole;
  std::string_view h = trim(*header);
  constexpr std::string_view unit = "bytes=";
  if (h.substr(0, unit.size()) != unit) return whole;
  h = trim(h.substr(unit.size()));
  if (h.find(',') != std::string_view::npos) return whole;
  const auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view a = trim(h.substr(0, dash));
  const std::string_view b = trim(h.substr(dash + 1));
  RangeAnswer out{RangeKind::Partial, {}};
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return whole;
    // An empty body is answered here, before size - 1 below could wrap around.
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // With size 1000, "-200" gives 800-999 and "-5000" gives 0-999.
    out.range.first = *n >= size ? 0 : size - *n;
    out.range.last = size - 1;
    return out;
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    if (!last || *last < *first) return whole;
  }
  // With size 0 every start lands here, which keeps size - 1 below from wrapping.
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  out.range.first = *first;
  // With size 1000, "900-5000" gives 900-999.
  out.range.last = last && *last < size ? *last : size - 1;
  return out;
}

std::string content_range(const RangeAnswer& answer, std::uint64_t size) {
  if (answer.kind == RangeKind::Partial)
    return "bytes " + std::to_string(answer.range.first) + "-" + std::to_string(answer.range.last) + "/" +
           std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace kavel::shell
