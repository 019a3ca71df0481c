// Strict JSON text reader producing a Value with positions.
#include <cstdint>
#include <string>

#include "core/json/utf8.hpp"
#include "core/json/value.hpp"

namespace kavel::json {
namespace {

// Recursive descent over the text in one pass, without going back over accepted input. The parse
// methods share the cursor i_, return false on failure and leave the message in error_, so each
// caller only has to pass the false on. The text is borrowed and must outlive the parser, and
// run() is meant for one call, since nothing resets the cursor.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), opt_(options) {}

  // Exactly one value is accepted, with whitespace around it; anything after it is an error, so "1
  // 2" is refused at the 2.
  Result<Value> run() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return Result<Value>::failure(error_);
    skip_ws();
    if (i_ < s_.size()) return fail_r("trailing characters");
    return v;
  }

 private:
  Result<Value> fail_r(const std::string& msg) {
    fail(msg);
    return Result<Value>::failure(error_);
  }
  // Keeps the first message only. The position is taken from the cursor at the time of the call,
  // so callers must fail before moving past the offending byte.
  bool fail(const std::string& msg) {
    if (error_.empty()) error_ = msg + position_suffix(pos());
    return false;
  }

  // Columns count bytes from 1: with line_start_ at 5 and i_ at 7 the column is 3, and a two-byte
  // character takes two columns.
  Position pos() const { return Position{line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)}; }

  void skip_ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Lines are counted only here. That is enough because a raw newline inside a string is
      // refused as a control character.
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word such as "nul" simply compares
    // unequal. The cursor has not moved, and the error points at the first letter of the word.
    if (s_.substr(i_, word.size()) != word) return fail("expected value");
    i_ += word.size();
    return true;
  }

  // depth is the number of containers around this value; only arrays and objects add one. begin
  // and end enclose the value without surrounding whitespace, and the error texts of the field
  // readers use them.
  bool parse_value(Value& v, std::size_t depth) {
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    v.begin = pos();
    const char c = s_[i_];
    bool ok = true;
    switch (c) {
      case 'n':
        v.kind = Kind::Null;
        ok = literal("null");
        break;
      case 't':
        v.kind = Kind::Bool;
        v.boolean = true;
        ok = literal("true");
        break;
      case 'f':
        v.kind = Kind::Bool;
        v.boolean = false;
        ok = literal("false");
        break;
      case '"':
        v.kind = Kind::String;
        ok = parse_string(v.text);
        break;
      case '[':
        ok = parse_array(v, depth + 1);
        break;
      case '{':
        ok = parse_object(v, depth + 1);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(v);
        } else {
          ok = fail("expected value");
        }
    }
    v.end = pos();
    return ok;
  }

  bool parse_number(Value& v) {
    const std::size_t start = i_;
    bool is_float = false;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    // A leading zero must stand alone before any fraction or exponent: "0" and "0.5" pass, "01" is
    // refused.
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail("invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return fail("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    v.kind = is_float ? Kind::Float : Kind::Integer;
    // The literal is kept as written and not converted, so no digits are lost and the range check
    // waits until the field's type is known. "1e3" is a Float here although it is whole.
    v.text.assign(s_.substr(start, i_ - start));
    return true;
  }

  // Writes one code point in one to four bytes: U+00E9 falls in the second range and gives C3 A9.
  // The caller has already joined or refused surrogates, so none is encoded here.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Starts just after the "u" and moves four digits on. A bad digit leaves the cursor on itself,
  // which is where the error points.
  bool hex4(std::uint32_t& out) {
    if (i_ + 4 > s_.size()) return fail("EOF while parsing a string");
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_];
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("invalid escape");
      out = out * 16 + d;
      ++i_;
    }
    return true;
  }

  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    while (true) {
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      // Unsigned, because where char is signed the bytes from 0x80 up would be negative and be
      // taken for control characters below.
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return fail("EOF while parsing a string");
        const char e = s_[i_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (s_.substr(i_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
              i_ += 2;
              std::uint32_t lo = 0;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("lone trailing surrogate in hex escape");
            }
            put_utf8(out, cp);
            break;
          }
          default:
            // The cursor already passed the escape letter; stepping back makes the error point at
            // it.
            --i_;
            return fail("invalid escape");
        }
        continue;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      // The sequence is copied whole, so the cursor does not stop inside a character; a length of
      // 0 refuses the text.
      const std::size_t n = utf8_sequence_length(s_, i_);
      if (n == 0) return fail("invalid unicode code point");
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  bool parse_array(Value& v, std::size_t depth) {
    v.kind = Kind::Array;
    // The outermost container has depth 1, so a limit of 1 accepts [] and refuses [[]]. The check
    // comes before any item is read and bounds the recursion, and with it the use of the stack.
    if (depth > opt_.max_depth) return fail("recursion limit exceeded");
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      skip_ws();
      Value item;
      if (!parse_value(item, depth)) return false;
      v.items.push_back(std::move(item));
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing a list");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        // Looked for here to name the mistake; otherwise the next turn would report only "expected
        // value".
        if (i_ < s_.size() && s_[i_] == ']') return fail("trailing comma");
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool parse_object(Value& v, std::size_t depth) {
    v.kind = Kind::Object;
    if (depth > opt_.max_depth) return fail("recursion limit exceeded");
    ++i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      if (s_[i_] != '"') return fail("key must be a string");
      Member m;
      // Taken at the opening quote, before the key is read, so that a duplicate-field error can
      // point at it.
      m.key_pos = pos();
      if (!parse_string(m.key)) return false;
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      if (s_[i_] != ':') return fail("expected `:`");
      ++i_;
      skip_ws();
      if (!parse_value(m.value, depth)) return false;
      // Repeated keys are all kept, in the order of the text; ObjectReader refuses them when it
      // looks up such a field.
      v.members.push_back(std::move(m));
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      if (s_[i_] == ',') {
        ++i_;
        skip_ws();
        if (i_ < s_.size() && s_[i_] == '}') return fail("trailing comma");
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }

  std::string_view s_;
  ParseOptions opt_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  std::string error_;
};

}  // namespace

// A flat scan without recursion, so it can run ahead of a parser that has no depth limit of its
// own. It does not validate: a closing bracket of either kind lowers the depth. With a limit of 1,
// "[{" answers true at the brace, while brackets inside strings do not count.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Without this skip an escaped quote would end the string early, and brackets in the rest of
      // it would be counted.
      if (c == '\\') ++i;  // the escaped character, whatever it is
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // depth is unsigned, so a stray closing bracket at 0 must not lower it: it would wrap to a
        // huge value and exceed the limit at the next opening.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

// Depth is checked first and is the only refusal that sets too_deep; the caller can tell it from
// malformed text.
TreeRead read_tree(std::string_view text, std::size_t limit) {
  TreeRead out;
  if (nested_deeper_than(text, limit)) {
    out.too_deep = true;
    return out;
  }
  // nlohmann's lexer takes a NUL byte as the end of the input, so whatever follows one would be
  // dropped without an error.
  if (text.find('\0') != std::string_view::npos) return out;
  // No callback and no exceptions: malformed text yields a discarded value, which the caller has
  // to test for.
  out.value = nlohmann::json::parse(text, nullptr, false);
  return out;
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  return Parser(text, options).run();
}

}  // namespace kavel::json
