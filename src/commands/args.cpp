/*
 * Turns the JSON arguments of a command into checked C++ values, or into an error text naming the
 * command and the key. Each reader looks its key up through find, checks type and range or size,
 * and reports through arg_error. The optional readers accept a missing or null key and otherwise
 * apply the same checks as the required ones. A value meant to be kept goes through a stricter
 * walk over everything nested in it.
 */
#include "commands/args.hpp"

#include "core/match_engine/records_json.hpp"

#include <limits>
#include <vector>

namespace kavel::commands {
namespace {

// Scalars are shown with their value and containers by kind alone, so a large array or object
// never lands in an error text. Since strings are quoted whole, arg_secret must not report through
// here.
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + type_name(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + type_name(v) + ", expected " + std::string(expected);
}

// Null means the key is absent. A key present with a JSON null gives a real pointer, which is why
// the optional readers test for both. The pointer leads into the caller's arguments and lives only
// as long as they do.
const json* find(const Args& a, std::string_view key) {
  if (!a.object.is_object()) return nullptr;
  auto it = a.object.find(std::string(key));
  return it == a.object.end() ? nullptr : &*it;
}

// Characters of UTF-8 text (the strings of a parsed value are valid UTF-8).
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted. "ñ" is C3 B1: C3 masks to C0
  // and counts, B1 masks to 80 and does not, so the result is 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string too_long(std::size_t chars, std::string_view where, std::size_t max_chars = limits::kTextChars) {
  return "invalid length " + std::to_string(chars) + std::string(where) + ", expected a text of at most " +
         std::to_string(max_chars) + " characters";
}

// Empty when the value's JSON text stays within max_bytes.
std::string size_fault(const json& v, std::size_t max_bytes) {
  // Measures the compact text in bytes, with quotes and escapes included, unlike the text bounds,
  // which count characters. The replace handler keeps dump from throwing on malformed UTF-8.
  const std::size_t bytes = v.dump(-1, ' ', false, json::error_handler_t::replace).size();
  if (bytes <= max_bytes) return {};
  return "invalid length " + std::to_string(bytes) + " bytes, expected a value of at most " + std::to_string(max_bytes) +
         " bytes";
}

// The first fault of a kept value, or empty. Walks without recursion.
std::string kept_value_fault(const json& root) {
  // Points into the value being checked, which must stay unchanged during the walk.
  struct Frame {
    const json* value;
    std::size_t depth;  // of the arrays and objects holding it
    std::string path;
  };
  // The pending values sit on the heap, so deep nesting cannot exhaust the call stack. The last
  // one pushed is looked at first: of two faulty elements in an array, the later is reported.
  std::vector<Frame> stack{{&root, 0, ""}};
  auto text_fault = [](const std::string& s, const std::string& path) {
    const std::size_t n = characters(s);
    return n > limits::kTextChars ? too_long(n, " at `" + path + "`") : std::string();
  };
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    const json& v = *f.value;
    if (v.is_string()) {
      if (auto e = text_fault(v.get_ref<const std::string&>(), f.path); !e.empty()) return e;
      continue;
    }
    if (!v.is_structured()) continue;
    // Only arrays and objects add a level: a bare number has depth 0, {} has 1, and the inner
    // array of {"a":[1]} has 2.
    const std::size_t depth = f.depth + 1;
    if (depth > limits::kKeptValueDepth)
      return "recursion limit exceeded: nested more than " + std::to_string(limits::kKeptValueDepth) +
             " levels deep, the saved match could not be read back";
    // Path parts are joined with dots and the root has none: the second element under "a" is
    // reported as `a.1`.
    const std::string prefix = f.path.empty() ? "" : f.path + ".";
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (auto e = text_fault(it.key(), prefix + "(key)"); !e.empty()) return e;
        stack.push_back({&it.value(), depth, prefix + it.key().substr(0, 40)});
      }
    } else {
      for (std::size_t i = 0; i < v.size(); ++i) stack.push_back({&v[i], depth, prefix + std::to_string(i)});
    }
  }
  // The size check comes last because dump recurses into nested values, and by now the walk has
  // bounded their depth.
  return size_fault(root, limits::kKeptValueBytes);
}

template <class T>
Result<T> fail(const Args& a, std::string_view key, const std::string& detail) {
  // All failures in the typed readers take this one form, for example "invalid args `n` for
  // command `c`: " followed by the detail.
  return Result<T>::failure(arg_error(a.command, key, detail));
}

// Whole numbers only: a fraction or exponent form (1000.0) is refused.
template <class T>
Result<T> integer(const Args& a, std::string_view key, std::string_view expected) {
  const json* v = find(a, key);
  if (!v) return fail<T>(a, key, missing_key_error(a.command, key));
  // This test must come before is_number_integer, which is also true for unsigned values. A number
  // above the int64 maximum would otherwise be read as int64 and turn negative.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // For std::uint8_t the maximum is 255, so 255 passes and 256 is refused instead of being cut
    // to 0.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail<T>(a, key, invalid_value(*v, expected));
    return static_cast<T>(u);
  }
  if (v->is_number_integer()) {
    auto s = v->get<std::int64_t>();
    // The s > 0 guard keeps a negative number out of the unsigned comparison, where -1 would
    // become the largest uint64 and be refused even for signed types. For unsigned types the
    // minimum is 0, so the first test already refuses -1.
    if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (s > 0 && static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return fail<T>(a, key, invalid_value(*v, expected));
    return static_cast<T>(s);
  }
  return fail<T>(a, key, invalid_type(*v, expected));
}

}  // namespace

std::string arg_error(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string not_found_error(std::string_view command) { return "Command " + std::string(command) + " not found"; }

Result<match_engine::Side> arg_side(const Args& a, std::string_view key) {
  using match_engine::Side;
  const json* v = find(a, key);
  if (!v) return fail<Side>(a, key, missing_key_error(a.command, key));
  if (v->is_string()) {
    // The accepted spellings are decided by side_variant, whose own error text is passed on as the
    // detail.
    Result<Side> side = match_engine::side_variant(v->get_ref<const std::string&>());
    if (side.ok()) return side;
    return fail<Side>(a, key, side.error());
  }
  return fail<Side>(a, key, invalid_type(*v, "`rojo` or `azul`"));
}

Result<std::int32_t> arg_i32(const Args& a, std::string_view key) { return integer<std::int32_t>(a, key, "i32"); }
Result<std::uint32_t> arg_u32(const Args& a, std::string_view key) { return integer<std::uint32_t>(a, key, "u32"); }
// Only the range 0 to 255 is checked here; whether such a judge exists is left to the caller.
Result<std::uint8_t> arg_judge(const Args& a, std::string_view key) { return integer<std::uint8_t>(a, key, "u8"); }
Result<std::int64_t> arg_i64(const Args& a, std::string_view key) { return integer<std::int64_t>(a, key, "i64"); }

Result<std::optional<std::int64_t>> arg_opt_i64(const Args& a, std::string_view key) {
  using R = Result<std::optional<std::int64_t>>;
  const json* v = find(a, key);
  if (!v || v->is_null()) return R(std::optional<std::int64_t>{});
  // Past this point the key is present and not null, so a wrong type or range fails just as for a
  // required argument and does not count as none.
  Result<std::int64_t> n = arg_i64(a, key);
  if (!n.ok()) return R::failure(n.error());
  return R(std::optional<std::int64_t>(*n));
}

Result<bool> arg_bool(const Args& a, std::string_view key) {
  const json* v = find(a, key);
  if (!v) return fail<bool>(a, key, missing_key_error(a.command, key));
  if (!v->is_boolean()) return fail<bool>(a, key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::string> arg_long_text(const Args& a, std::string_view key) {
  const json* v = find(a, key);
  if (!v) return fail<std::string>(a, key, missing_key_error(a.command, key));
  if (!v->is_string()) return fail<std::string>(a, key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::string> arg_text(const Args& a, std::string_view key) { return arg_text_up_to(a, key, limits::kTextChars); }

Result<std::string> arg_text_up_to(const Args& a, std::string_view key, std::size_t max_chars) {
  auto text = arg_long_text(a, key);
  if (!text.ok()) return text;
  // The bound is inclusive: with a maximum of 200, a text of 200 characters passes and one of 201
  // fails.
  if (const std::size_t n = characters(*text); n > max_chars) return fail<std::string>(a, key, too_long(n, "", max_chars));
  return text;
}

Result<std::string> arg_secret(const Args& a, std::string_view key, std::size_t max_chars) {
  const json* v = find(a, key);
  // A wrong type and an excessive length both fall through to the same fixed message, which
  // reveals neither the value nor its length.
  if (v && v->is_string() && characters(v->get_ref<const std::string&>()) <= max_chars) return v->get<std::string>();
  // The value itself never goes into the text.
  if (!v) return fail<std::string>(a, key, missing_key_error(a.command, key));
  return fail<std::string>(a, key, "expected a text of at most " + std::to_string(max_chars) + " characters");
}

Result<json> arg_object(const Args& a, std::string_view key, std::size_t max_bytes) {
  const json* v = find(a, key);
  if (!v) return fail<json>(a, key, missing_key_error(a.command, key));
  if (!v->is_object()) return fail<json>(a, key, invalid_type(*v, "a map"));
  // Only the outer type and the total size are checked; nesting depth and the length of inner
  // texts are not, as they are in arg_kept_value.
  if (auto fault = size_fault(*v, max_bytes); !fault.empty()) return fail<json>(a, key, fault);
  return *v;
}

Result<std::optional<std::string>> arg_opt_text(const Args& a, std::string_view key) {
  using R = Result<std::optional<std::string>>;
  const json* v = find(a, key);
  if (!v || v->is_null()) return R(std::optional<std::string>{});
  auto text = arg_text(a, key);
  if (!text.ok()) return R::failure(text.error());
  return R(std::optional<std::string>(std::move(text).value()));
}

Result<std::optional<bool>> arg_opt_bool(const Args& a, std::string_view key) {
  using R = Result<std::optional<bool>>;
  const json* v = find(a, key);
  if (!v || v->is_null()) return R(std::optional<bool>{});
  if (!v->is_boolean()) return R::failure(arg_error(a.command, key, invalid_type(*v, "a boolean")));
  return R(std::optional<bool>(v->get<bool>()));
}

// A JSON null counts as present and succeeds. The pointer must not outlive the arguments, so work
// that runs later needs the copy from arg_value.
Result<const json*> arg_ref(const Args& a, std::string_view key) {
  const json* v = find(a, key);
  if (!v) return fail<const json*>(a, key, missing_key_error(a.command, key));
  return v;
}

Result<json> arg_value(const Args& a, std::string_view key) {
  auto v = arg_ref(a, key);
  if (!v) return Result<json>::failure(v.error());
  // The first star opens the result, the second follows the pointer, and returning by value makes
  // the copy.
  return **v;
}

Result<json> arg_kept_value(const Args& a, std::string_view key) {
  const json* v = find(a, key);
  if (!v) return fail<json>(a, key, missing_key_error(a.command, key));
  // The whole value is checked where it lies, so a refused one is never copied.
  if (auto fault = kept_value_fault(*v); !fault.empty()) return fail<json>(a, key, fault);
  return *v;
}

}  // namespace kavel::commands
