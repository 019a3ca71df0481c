/*
 * Scans a JSON text once, from left to right, and accepts it only if reading it and dumping it
 * again with nlohmann would give the same bytes. A recursive descent moves one shared position
 * through the text, and the first deviation ends the scan with no result. Only the outermost
 * object records its members, as slices of the input, so nothing is copied. A refusal does not
 * mean the JSON is invalid, only that its text cannot be reused as it stands.
 */
#include "persistence/canonical_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace kavel::persistence {

namespace {

// Bounds the recursion, and so the stack: the outermost value has depth 0, and one at depth 257 is
// refused.
constexpr int kMaxDepth = 256;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// Holds only for characters that passed is_lower_hex.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::optional<std::vector<JsonMember>> top() {
    std::vector<JsonMember> members;
    // Text left after the value, even one space or newline, refuses the whole.
    if (!value(0, &members) || i_ != t_.size()) return std::nullopt;
    return members;
  }

 private:
  // Past the end this gives 0, which no caller accepts, so looking ahead needs no length check and
  // truncated text fails by itself.
  unsigned char at(std::size_t k) const { return k < t_.size() ? static_cast<unsigned char>(t_[k]) : 0; }

  bool value(int depth, std::vector<JsonMember>* members) {
    if (depth > kMaxDepth) return false;
    switch (at(i_)) {
      case '{': return object(depth, members);
      case '[': return array(depth);
      case '"': return string(false, nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool object(int depth, std::vector<JsonMember>* members) {
    ++i_;
    if (at(i_) == '}') return ++i_, true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      if (at(i_) != '"' || !string(true, &key)) return false;
      // The views compare as unsigned bytes, so "B" must come before "a". The flag is needed for
      // an empty first key, which is not greater than the empty initial `previous`.
      if (!first && !(previous < key)) return false;  // the writer's order, no key twice
      previous = key;
      if (at(i_) != ':') return false;
      const std::size_t start = ++i_;
      if (!value(depth + 1, nullptr)) return false;
      if (members) members->push_back({key, t_.substr(start, i_ - start)});
      if (at(i_) == '}') return ++i_, true;
      if (at(i_) != ',') return false;
      ++i_;
    }
  }

  bool array(int depth) {
    ++i_;
    if (at(i_) == ']') return ++i_, true;
    for (;;) {
      if (!value(depth + 1, nullptr)) return false;
      if (at(i_) == ']') return ++i_, true;
      if (at(i_) != ',') return false;
      ++i_;
    }
  }

  // Skips the plain bytes from i_ on (printable ASCII but the quote and the backslash), eight
  // at a time while all eight are plain.
  void skip_plain() {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // Nonzero exactly when some byte of v is zero. A borrow may also flag bytes above that one, so
    // the result tells that there is a hit, not where.
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (i_ + 8 <= t_.size()) {
      std::uint64_t v;
      std::memcpy(&v, t_.data() + i_, 8);
      const std::uint64_t odd = (v & highs) | ((v - 0x20 * ones) & ~v & highs) | has_zero(v ^ ('"' * ones)) |
                                has_zero(v ^ ('\\' * ones));
      // The position stays at the start of this block; the loop below finds the exact byte and
      // also handles a tail shorter than eight.
      if (odd) break;
      i_ += 8;
    }
    while (i_ < t_.size()) {
      const unsigned char c = at(i_);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return;
      ++i_;
    }
  }

  // A string with only the escapes the writer makes; in a key, none at all.
  bool string(bool key, std::string_view* raw) {
    const std::size_t start = ++i_;
    for (;;) {
      skip_plain();
      if (i_ >= t_.size()) return false;
      const unsigned char c = at(i_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c == '\\') {
        // Keys are compared as raw text, and an escape would sort by its backslash instead of the
        // character it stands for.
        if (key) return false;
        const unsigned char e = at(i_ + 1);
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          i_ += 2;
          continue;
        }
        if (e != 'u' || at(i_ + 2) != '0' || at(i_ + 3) != '0') return false;
        const char h = static_cast<char>(at(i_ + 4)), l = static_cast<char>(at(i_ + 5));
        if (!is_lower_hex(h) || !is_lower_hex(l)) return false;
        const int code = hex_value(h) * 16 + hex_value(l);
        if (code >= 0x20 || code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c || code == 0x0d) return false;
        i_ += 6;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    if (raw) *raw = t_.substr(start, i_ - start);
    ++i_;
    return true;
  }

  // One multi-byte UTF-8 sequence as the reader accepts it (no overlong form, no
  // surrogate, nothing above U+10FFFF).
  bool utf8_sequence() {
    const unsigned char c = at(i_);
    auto in = [&](std::size_t k, unsigned char lo, unsigned char hi) { return at(i_ + k) >= lo && at(i_ + k) <= hi; };
    // Stays 0 for a stray continuation byte or a lead byte that is never valid, which refuses the
    // text.
    std::size_t n = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      n = in(1, 0x80, 0xbf) ? 2 : 0;
    } else if (c == 0xe0) {
      n = in(1, 0xa0, 0xbf) && in(2, 0x80, 0xbf) ? 3 : 0;
    } else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) {
      n = in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf) ? 3 : 0;
    } else if (c == 0xed) {
      n = in(1, 0x80, 0x9f) && in(2, 0x80, 0xbf) ? 3 : 0;
    } else if (c == 0xf0) {
      n = in(1, 0x90, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
    } else if (c >= 0xf1 && c <= 0xf3) {
      n = in(1, 0x80, 0xbf) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
    } else if (c == 0xf4) {
      n = in(1, 0x80, 0x8f) && in(2, 0x80, 0xbf) && in(3, 0x80, 0xbf) ? 4 : 0;
    }
    i_ += n;
    return n != 0;
  }

  // A number that reads back as itself: an integer with no "-0", no leading zero, within
  // 64 bits; a number with a fraction or an exponent only when it is the text the writer
  // gives its value (shortest round trip, as 54.3 or 1.0).
  bool number() {
    const std::size_t begin = i_;
    const bool negative = at(i_) == '-';
    if (negative) ++i_;
    const std::size_t start = i_;
    if (at(i_) == '0') {
      ++i_;
    } else if (at(i_) >= '1' && at(i_) <= '9') {
      while (at(i_) >= '0' && at(i_) <= '9') ++i_;
    } else {
      return false;
    }
    const unsigned char next = at(i_);
    // Must come before the "-0" check, since -0.5 is a valid fraction.
    if (next == '.' || next == 'e' || next == 'E') return fraction(begin);
    if (negative && t_[start] == '0') return false;
    // Only reachable after a leading 0, as in 01.
    if (next >= '0' && next <= '9') return false;
    const std::string_view digits = t_.substr(start, i_ - start);
    const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
    // With equal lengths, text order is numeric order. 18446744073709551616 is refused: the reader
    // would turn it into a double and write it differently.
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
  }

  bool fraction(std::size_t begin) {
    if (at(i_) == '.') {
      ++i_;
      if (!(at(i_) >= '0' && at(i_) <= '9')) return false;
      while (at(i_) >= '0' && at(i_) <= '9') ++i_;
    }
    if (at(i_) == 'e' || at(i_) == 'E') {
      ++i_;
      if (at(i_) == '+' || at(i_) == '-') ++i_;
      if (!(at(i_) >= '0' && at(i_) <= '9')) return false;
      while (at(i_) >= '0' && at(i_) <= '9') ++i_;
    }
    const std::string_view text = t_.substr(begin, i_ - begin);
    double value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || !std::isfinite(value)) return false;
    // 1.50 comes back as 1.5 and 1e5 as 100000.0, so both are refused.
    return nlohmann::json(value).dump() == text;
  }

  std::string_view t_;
  // Next unread byte; a failed scan leaves it midway, so a Scanner serves one call of top().
  std::size_t i_ = 0;
};

}  // namespace

// The slices point into the caller's text, which must outlive them.
std::optional<std::vector<JsonMember>> canonical_members(std::string_view text) { return Scanner(text).top(); }

}  // namespace kavel::persistence
