#pragma once
// Typed reading of record fields from a Value, with the error texts the
// records share: "missing field `k`", "duplicate field `k`",
// "invalid type: ..., expected ...", "invalid value: ..., expected ...",
// "unknown variant `x`, expected ...", each followed by the position when known.
//
// Integers are strict: a number written with a fraction or an exponent is
// refused even when whole ("2.0"), and so is a value outside the field's type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/int128.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace kavel::json {

// "invalid type: string \"abc\", expected u8 at line 1 column 9" and the like.
std::string invalid_type(const Value& v, std::string_view expected);
// "invalid value: integer `256`, expected u8 ..." (the value shown as in invalid_type).
std::string invalid_value(const Value& v, std::string_view expected);
// "unknown variant `Rojo`, expected `rojo` or `azul` ..."
std::string unknown_variant(const Value& v, const std::vector<std::string_view>& allowed);

// Field readers. Each leaves `out` untouched when it fails.
Status read_value(const Value& v, bool& out);
Status read_value(const Value& v, std::string& out);
Status read_value(const Value& v, std::uint8_t& out);
Status read_value(const Value& v, std::uint16_t& out);
Status read_value(const Value& v, std::uint32_t& out);
Status read_value(const Value& v, std::uint64_t& out);
Status read_value(const Value& v, u128& out);
Status read_value(const Value& v, std::int32_t& out);
Status read_value(const Value& v, std::int64_t& out);
// Any JSON value, kept as a value tree.
Status read_value(const Value& v, nlohmann::json& out);

// null means none; anything else must read as T.
template <class T>
Status read_value(const Value& v, std::optional<T>& out) {
  if (v.kind == Kind::Null) {
    out.reset();
    return ok_status();
  }
  T inner{};
  Status st = read_value(v, inner);
  if (!st.ok()) return st;
  out = std::move(inner);
  return ok_status();
}

template <class T>
Status read_value(const Value& v, std::vector<T>& out) {
  if (v.kind != Kind::Array) return Status::failure(invalid_type(v, "a sequence"));
  std::vector<T> items;
  items.reserve(v.items.size());
  for (const Value& item : v.items) {
    T inner{};
    Status st = read_value(item, inner);
    if (!st.ok()) return st;
    items.push_back(std::move(inner));
  }
  out = std::move(items);
  return ok_status();
}

// Reads the fields of one object. Keys are matched exactly; keys that name no
// field are skipped; a field key written twice is refused (only text can hold
// repeats). The first failure is kept and every later call does nothing.
class ObjectReader {
 public:
  // `what` names the record in the type error ("struct MatchState").
  ObjectReader(const Value& object, std::string_view what);

  // Missing key: refused with "missing field `key`".
  template <class T>
  ObjectReader& required(std::string_view key, T& out) {
    return field(key, out, true);
  }
  // Missing key: `out` keeps the value it has (the record's default).
  template <class T>
  ObjectReader& optional(std::string_view key, T& out) {
    return field(key, out, false);
  }
  // As above with a reader of the caller's: Status fn(const Value&, T&).
  template <class T, class Fn>
  ObjectReader& required_with(std::string_view key, T& out, Fn&& fn) {
    return field_with(key, out, true, fn);
  }
  template <class T, class Fn>
  ObjectReader& optional_with(std::string_view key, T& out, Fn&& fn) {
    return field_with(key, out, false, fn);
  }

  bool ok() const { return !error_.has_value(); }
  Status status() const { return error_ ? Status::failure(*error_) : ok_status(); }

 private:
  // The member for key, or nullptr when absent; refuses a repeated key.
  const Value* find(std::string_view key);
  void fail_missing(std::string_view key);

  template <class T>
  ObjectReader& field(std::string_view key, T& out, bool is_required) {
    return field_with(key, out, is_required,
                      [](const Value& v, T& o) { return read_value(v, o); });
  }
  template <class T, class Fn>
  ObjectReader& field_with(std::string_view key, T& out, bool is_required, const Fn& fn) {
    if (error_) return *this;
    const Value* v = find(key);
    if (error_) return *this;
    if (v == nullptr) {
      if (is_required) fail_missing(key);
      return *this;
    }
    Status st = fn(*v, out);
    if (!st.ok()) error_ = st.error();
    return *this;
  }

  const Value& object_;
  std::optional<std::string> error_;
};

}  // namespace kavel::json
