/*
 * Builds compact JSON by appending to one string. Values, keys and container openings all pass
 * through before_value, which places commas using one flag per open container and a marker for a
 * key still waiting for its value. Callers must pair each begin with its matching end and follow
 * each key with one value. String escaping is shared by keys and string values, and whole trees go
 * through dump_compact.
 */
#include "core/json/writer.hpp"

#include "core/json/utf8.hpp"

namespace kavel::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s, i);
      if (n == 0) {
        // These three bytes are U+FFFD in UTF-8. Moving on by a single byte lets valid text right
        // after a bad byte survive: FF followed by "a" gives the replacement and then "a".
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

std::string dump_compact(const nlohmann::json& tree) {
  // The -1 turns off line breaks and indentation, and false leaves non-ASCII text unescaped, in
  // line with append_json_string.
  return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// In an object, the first key finds the flag true and writes no comma, its value only clears
// after_key_, and the second key writes the comma. At top level the stack is empty and nothing is
// written.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  // This must run before the push, because the comma belongs to the enclosing container. It also
  // clears that container's flag, so after end_object pops, the next sibling gets its comma.
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
  return *this;
}

Writer& Writer::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t v) {
  before_value();
  out_.append(std::to_string(v));
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_.append(std::to_string(v));
  return *this;
}

Writer& Writer::unsigned_integer(u128 v) {
  before_value();
  out_.append(u128_to_string(v));
  return *this;
}

Writer& Writer::tree(const nlohmann::json& v) {
  before_value();
  out_.append(dump_compact(v));
  return *this;
}

}  // namespace kavel::json
