#pragma once
// Compact JSON text written in the caller's order (declaration order of a
// record): no spaces or line breaks, texts as UTF-8 (not escaped), integers
// as plain decimal digits, 128-bit ones included.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/int128.hpp"

namespace kavel::json {

// Appends s as a JSON string literal: quotes, backslash and control characters
// escaped as nlohmann/json does, other text kept as UTF-8; bytes that are not
// valid UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view s);

// Compact text of a JSON value tree (keys in the tree's order, sorted for
// nlohmann::json); never throws (invalid UTF-8 becomes U+FFFD).
std::string dump_compact(const nlohmann::json& tree);

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& string(std::string_view v);
  Writer& signed_integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  Writer& unsigned_integer(u128 v);
  Writer& tree(const nlohmann::json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // one entry per open array/object: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace kavel::json
