/*
 * Turns parsed Values into typed fields and words the refusals. Integers arrive as source text:
 * integer_parts splits off the sign and reads the magnitude in 128 bits, and the signed and
 * unsigned readers then check it against the range of the target type. ObjectReader looks up each
 * key among the object's members and keeps the first error, so a chain of reads can be checked
 * once at its end.
 */
#include "core/json/fields.hpp"

#include <limits>

#include "core/json/writer.hpp"

namespace kavel::json {
namespace {

// Numbers are quoted from their source text, so a refused 2.0 is shown as written; strings go
// through the JSON writer, quotes included.
std::string unexpected(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
    case Kind::Integer: return "integer `" + v.text + "`";
    case Kind::Float: return "floating point `" + v.text + "`";
    case Kind::String: {
      std::string s = "string ";
      append_json_string(s, v.text);
      return s;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// Reads an Integer literal as sign and magnitude; none when v is not an Integer.
struct IntegerParts {
  bool negative = false;
  std::optional<u128> magnitude;  // none: beyond 128 bits
};

// Fails only on the wrong kind. A magnitude beyond 128 bits is left as none, so that the caller
// reports it as a bad value and not as a bad type.
Status integer_parts(const Value& v, std::string_view expected, IntegerParts& out) {
  if (v.kind != Kind::Integer) return Status::failure(invalid_type(v, expected));
  std::string_view digits = v.text;
  out.negative = !digits.empty() && digits[0] == '-';
  if (out.negative) digits.remove_prefix(1);
  out.magnitude = u128_from_digits(digits);
  return ok_status();
}

template <class T>
Status read_unsigned(const Value& v, T& out, std::string_view expected) {
  IntegerParts p;
  Status st = integer_parts(v, expected, p);
  if (!st.ok()) return st;
  // "-0" is accepted as 0, so a minus sign refuses the value only when the magnitude is not zero.
  const bool zero = p.magnitude && *p.magnitude == 0;
  if ((p.negative && !zero) || !p.magnitude ||
      *p.magnitude > static_cast<u128>(std::numeric_limits<T>::max())) {
    return Status::failure(invalid_value(v, expected));
  }
  out = static_cast<T>(*p.magnitude);
  return ok_status();
}

template <class T>
Status read_signed(const Value& v, T& out, std::string_view expected) {
  IntegerParts p;
  Status st = integer_parts(v, expected, p);
  if (!st.ok()) return st;
  const u128 max_pos = static_cast<u128>(std::numeric_limits<T>::max());
  // The negative side reaches one further: for i32 the limits are 2147483647 and, with a minus
  // sign, 2147483648.
  const u128 max_neg = max_pos + 1;
  if (!p.magnitude || *p.magnitude > (p.negative ? max_neg : max_pos)) {
    return Status::failure(invalid_value(v, expected));
  }
  if (p.negative) {
    // Negated in 128 bits because the lowest value has no positive twin in T: for i32, 2147483648
    // becomes -2147483648 and only then is narrowed.
    out = static_cast<T>(-static_cast<__int128>(*p.magnitude));
  } else {
    out = static_cast<T>(*p.magnitude);
  }
  return ok_status();
}

}  // namespace


std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected) +
         position_suffix(v.begin);
}

std::string invalid_value(const Value& v, std::string_view expected) {
  return "invalid value: " + unexpected(v) + ", expected " + std::string(expected) +
         position_suffix(v.begin);
}

// Expects a String value, since the name shown is v.text. The wording follows the number of
// allowed names: one alone, two joined by "or", otherwise a list after "one of".
std::string unknown_variant(const Value& v, const std::vector<std::string_view>& allowed) {
  std::string msg = "unknown variant `" + v.text + "`, expected ";
  if (allowed.size() == 1) {
    msg += "`" + std::string(allowed[0]) + "`";
  } else if (allowed.size() == 2) {
    msg += "`" + std::string(allowed[0]) + "` or `" + std::string(allowed[1]) + "`";
  } else {
    msg += "one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      if (i) msg += ", ";
      msg += "`" + std::string(allowed[i]) + "`";
    }
  }
  return msg + position_suffix(v.begin);
}

Status read_value(const Value& v, bool& out) {
  if (v.kind != Kind::Bool) return Status::failure(invalid_type(v, "a boolean"));
  out = v.boolean;
  return ok_status();
}

Status read_value(const Value& v, std::string& out) {
  if (v.kind != Kind::String) return Status::failure(invalid_type(v, "a string"));
  out = v.text;
  return ok_status();
}

Status read_value(const Value& v, std::uint8_t& out) { return read_unsigned(v, out, "u8"); }
Status read_value(const Value& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }
Status read_value(const Value& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read_value(const Value& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }
// Any magnitude that could be read already fits, so only the sign and an overflow are left to
// check.
Status read_value(const Value& v, u128& out) {
  IntegerParts p;
  Status st = integer_parts(v, "u128", p);
  if (!st.ok()) return st;
  const bool zero = p.magnitude && *p.magnitude == 0;
  if ((p.negative && !zero) || !p.magnitude) return Status::failure(invalid_value(v, "u128"));
  out = *p.magnitude;
  return ok_status();
}
Status read_value(const Value& v, std::int32_t& out) { return read_signed(v, out, "i32"); }
Status read_value(const Value& v, std::int64_t& out) { return read_signed(v, out, "i64"); }

Status read_value(const Value& v, nlohmann::json& out) {
  out = to_tree(v);
  return ok_status();
}

// The object is held by reference and must outlive the reader. A value of another kind sets the
// error at once, which turns every later read into a no-op.
ObjectReader::ObjectReader(const Value& object, std::string_view what) : object_(object) {
  if (object.kind != Kind::Object) error_ = invalid_type(object, what);
}

// The search goes on after a match, because a second one must be refused; the error then points at
// the repeated key. nullptr therefore means absent or refused, and field_with looks at error_
// again to tell them apart.
const Value* ObjectReader::find(std::string_view key) {
  const Value* found = nullptr;
  for (const Member& m : object_.members) {
    if (m.key != key) continue;
    if (found != nullptr) {
      error_ = "duplicate field `" + std::string(key) + "`" + position_suffix(m.key_pos);
      return nullptr;
    }
    found = &m.value;
  }
  return found;
}

// There is no key to point at, so the position is the end of the object.
void ObjectReader::fail_missing(std::string_view key) {
  error_ = "missing field `" + std::string(key) + "`" + position_suffix(object_.end);
}

}  // namespace kavel::json
