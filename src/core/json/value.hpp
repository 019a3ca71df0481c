#pragma once
// A JSON document as read from text: every member in the order written
// (repeated keys kept, so record readers can refuse them), numbers with their
// literal text (so 120 and 120.0 stay apart and 128-bit integers survive), and
// the line and column of every value for error texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavel::json {

// 1-based line and column (column counted in bytes); line 0 means unknown
// (a value that came from a JSON value tree, not from text).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

enum class Kind {
  Null,
  Bool,
  Integer,  // a number written without fraction or exponent, sign allowed
  Float,    // a number written with a fraction or an exponent
  String,
  Array,
  Object,
};

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  // String: the decoded UTF-8 text. Integer/Float: the number exactly as written.
  std::string text;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in the order read; repeated keys kept
  Position begin;               // first character of the value
  Position end;                 // just after its last character
};

struct Member {
  std::string key;
  Position key_pos;
  Value value;
};

// The deepest nesting of arrays and objects the strict reader takes (the outermost is level 1).
inline constexpr std::size_t kMaxDepth = 128;

struct ParseOptions {
  // Arrays and objects nested deeper than this are refused.
  std::size_t max_depth = kMaxDepth;
};

// True when arrays and objects in the text nest deeper than `limit`. One pass without
// recursion, brackets inside strings (escapes included) not counted; the text need not be
// valid JSON, so it can guard any reader before it recurses.
bool nested_deeper_than(std::string_view text, std::size_t limit);

// Text from outside read into a JSON value tree. nlohmann's reader keeps its own stack, but
// its writer, copies and comparisons recurse: text nested deeper than `limit` is refused
// before it is read. So is text holding a NUL byte, which that reader takes for the end of
// the text. `value` is discarded when refused; `too_deep` tells the first refusal apart.
struct TreeRead {
  nlohmann::json value = nlohmann::json(nlohmann::json::value_t::discarded);
  bool too_deep = false;
  bool ok() const { return !value.is_discarded(); }
};
TreeRead read_tree(std::string_view text, std::size_t limit = kMaxDepth);

// Strict RFC 8259 reader: one value, white space around it allowed, anything
// else after it refused; strings must be valid UTF-8; errors name line and column.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// The value as a JSON value tree. Objects keep one entry per key (the last
// one read); integers become unsigned or signed 64-bit values when they fit,
// any other number a double.
nlohmann::json to_tree(const Value& value);

// A JSON value tree as a Value (positions unknown). Number kinds follow the
// tree: unsigned and signed integers become Integer, doubles become Float. A tree
// nested deeper than kMaxDepth is refused, as the strict reader refuses such text.
Result<Value> from_tree(const nlohmann::json& tree);

// " at line L column C" when the position is known, else empty.
std::string position_suffix(const Position& pos);

}  // namespace kavel::json
