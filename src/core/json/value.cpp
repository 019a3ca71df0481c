/*
 * Converts between Value, which keeps numbers as text, and nlohmann trees, and formats positions
 * for error texts. Both directions recurse through arrays and objects. to_tree parses number text
 * into a 64-bit integer where it fits and a double otherwise; from_tree delegates to convert,
 * which turns numbers back into text and enforces the depth limit. A round trip does not restore
 * repeated keys, positions or the original spelling of a number.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kavel::json {

std::string position_suffix(const Position& pos) {
  if (!pos.known()) return {};
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

namespace {

// A number literal as a double, independent of the locale.
double literal_to_double(const std::string& text) {
  double d = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto res = std::from_chars(first, last, d);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves d unchanged on overflow and underflow; tell them apart.
    bool neg = !text.empty() && text[0] == '-';
    // A minus sign after the exponent mark is taken as underflow: "-1e-400" gives -0.0, while
    // "1e400" gives infinity.
    const auto epos = text.find_first_of("eE");
    bool tiny = epos != std::string::npos && text.find('-', epos) != std::string::npos;
    if (tiny) return neg ? -0.0 : 0.0;
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return d;
}

}  // namespace

nlohmann::json to_tree(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return v.boolean;
    case Kind::String:
      return v.text;
    case Kind::Integer: {
      const char* first = v.text.data();
      const char* last = v.text.data() + v.text.size();
      // The sign picks the integer type, so 18446744073709551615 still fits as unsigned. One more
      // than that fails the conversion and falls through to a double. Requiring r.ptr == last
      // makes sure the whole literal was used.
      if (!v.text.empty() && v.text[0] == '-') {
        std::int64_t i = 0;
        auto r = std::from_chars(first, last, i);
        if (r.ec == std::errc() && r.ptr == last) return i;
      } else {
        std::uint64_t u = 0;
        auto r = std::from_chars(first, last, u);
        if (r.ec == std::errc() && r.ptr == last) return u;
      }
      return literal_to_double(v.text);
    }
    case Kind::Float:
      return literal_to_double(v.text);
    case Kind::Array: {
      nlohmann::json arr = nlohmann::json::array();
      for (const Value& item : v.items) arr.push_back(to_tree(item));
      return arr;
    }
    case Kind::Object: {
      nlohmann::json obj = nlohmann::json::object();
      for (const Member& m : v.members) obj[m.key] = to_tree(m.value);
      return obj;
    }
  }
  // Every enumerator returns above, so this is reached only by a kind outside the enum.
  return nullptr;
}

namespace {

// False when the tree nests deeper than kMaxDepth below `depth`.
bool convert(const nlohmann::json& t, std::size_t depth, Value& v) {
  switch (t.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      v.kind = Kind::Null;
      break;
    case nlohmann::json::value_t::boolean:
      v.kind = Kind::Bool;
      v.boolean = t.get<bool>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = Kind::String;
      v.text = t.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      v.kind = Kind::Integer;
      v.text = std::to_string(t.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      v.kind = Kind::Integer;
      v.text = std::to_string(t.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      // JSON has no literal for NaN or infinity, so for those v keeps its default kind, Null.
      if (std::isfinite(t.get<double>())) {
        v.kind = Kind::Float;
        // The tree writer keeps a fraction or exponent in the text, so 120.0 becomes "120.0" and
        // still reads as a Float.
        v.text = dump_compact(t);
      }
      break;
    case nlohmann::json::value_t::array:
      // depth counts the containers around this one, starting at 0 for the outermost. With the
      // limit at 128, depths 0 to 127 pass and a 129th nested level is refused; scalars need no
      // test because they do not nest.
      if (depth >= kMaxDepth) return false;
      v.kind = Kind::Array;
      v.items.resize(t.size());
      for (std::size_t i = 0; i < t.size(); ++i)
        if (!convert(t[i], depth + 1, v.items[i])) return false;
      break;
    case nlohmann::json::value_t::object:
      if (depth >= kMaxDepth) return false;
      v.kind = Kind::Object;
      v.members.reserve(t.size());
      for (auto it = t.begin(); it != t.end(); ++it) {
        // The member is added first and its value filled in place, which avoids copying a finished
        // subtree. The reference stays valid because the recursion grows only the child's own
        // vectors.
        v.members.push_back(Member{it.key(), Position{}, Value{}});
        if (!convert(it.value(), depth + 1, v.members.back().value)) return false;
      }
      break;
    case nlohmann::json::value_t::binary:
      v.kind = Kind::Null;
      break;
  }
  return true;
}

}  // namespace

Result<Value> from_tree(const nlohmann::json& t) {
  Value v;
  // A failure at any level unwinds to here, and the partly filled v is dropped.
  if (!convert(t, 0, v)) return Result<Value>::failure("recursion limit exceeded");
  return v;
}

}  // namespace kavel::json
