/*
 * Pins down the JSON reader: what it refuses and in which words, what its values keep (member
 * order, repeated keys, number spelling, positions) and how they convert to and from
 * nlohmann/json. Typed reads, alone or through an ObjectReader, are then checked on parsed values
 * for range, kind and error wording. The same nesting limit of 128 holds in the reader, in the
 * tree conversion and in a bracket scan over raw text, and the tests keep the three in step. The
 * last test covers read_tree, which reports text that is too deep apart from text that is
 * malformed.
 */
#include <gtest/gtest.h>

#include "core/json/fields.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace kavel::json {
namespace {

// Gives valid JSON with exactly depth open braces: depth 2 is {"a":{"a":0}}. The innermost 0 adds
// no level.
std::string nested_objects(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  s += "0";
  return s + std::string(depth, '}');
}

TEST(Parse, RefusesWhatIsNotStrictJson) {
  // The words are a fragment to be found in the error, which may say more. Lines and columns count
  // from 1: in `{} x` the x is at column 4. The rows with raw \x bytes are malformed UTF-8 inside
  // otherwise good strings.
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF"},
      {"   ", "EOF"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters"},
      {"01", "invalid number"},
      {"1.", "invalid number"},
      {".5", "expected value"},
      {"-", "EOF"},
      {"1e", "invalid number"},
      {"+1", "expected value"},
      {"NaN", "expected value"},
      {"[1,]", "trailing comma"},
      {"{\"a\":1,}", "trailing comma"},
      {"{a:1}", "key must be a string"},
      {"{\"a\" 1}", "expected `:`"},
      {"[1 2]", "expected `,` or `]`"},
      {"\"a\\x\"", "invalid escape"},
      {"\"\\ud800\"", "lone leading surrogate"},
      {"\"\\udc00\"", "lone trailing surrogate"},
      {"\"tab\there\"", "control character"},
      {"\"\xC3\"", "invalid unicode"},
      {"\"\xC0\xAF\"", "invalid unicode"},
      {"\"\xED\xA0\x80\"", "invalid unicode"},
      {"\"open", "EOF while parsing a string"},
      {"tru", "expected value"},
      {"{\"a\":\n  [1,\n  x]}", "expected value at line 3 column 3"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded"},
      {nested_objects(129), "recursion limit exceeded"},
  };
  for (const auto& [text, words] : cases) {
    Result<Value> r = parse(text);
    // Stops the test here, because the error read below has a meaning only for a failed parse.
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(words), std::string::npos) << text << " -> " << r.error();
  }
}

TEST(Parse, AcceptsTheEdgesOfTheGrammar) {
  // 128 levels is the deepest nesting accepted; the refused cases above start at 129.
  const std::string cases[] = {
      std::string(128, '[') + std::string(128, ']'),
      nested_objects(128),
      " \t\r\n{}\n",
      "-0",
      "0.0e-0",
      "1E+2",
      "\"\\u00f1\\ud83d\\ude00\\/\"",
      "\"ñ😀\"",
      "[[],{},null,true,false]",
  };
  for (const std::string& text : cases) EXPECT_TRUE(parse(text).ok()) << text;
}

TEST(Parse, KeepsMembersInOrderWithRepeatsAndPositions) {
  Result<Value> r = parse("{\"b\":1,\n \"a\":2.50,\"b\":-3}");
  ASSERT_TRUE(r.ok()) << r.error();
  const Value& v = r.value();
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].key, "b");
  EXPECT_EQ(v.members[1].key, "a");
  EXPECT_EQ(v.members[1].value.kind, Kind::Float);
  // The number keeps its spelling; as a double it would lose the final zero.
  EXPECT_EQ(v.members[1].value.text, "2.50");
  EXPECT_EQ(v.members[2].value.kind, Kind::Integer);
  EXPECT_EQ(v.members[1].key_pos.line, 2u);
  EXPECT_EQ(v.members[1].key_pos.column, 2u);
  // The value tree keeps the last of repeated keys.
  EXPECT_EQ(to_tree(v), nlohmann::json::parse(R"({"a":2.5,"b":-3})"));
}

TEST(Parse, DecodesEscapesToUtf8) {
  // The two surrogate escapes join into one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
  // which is four bytes in UTF-8.
  Result<Value> r = parse("\"\\u00f1\\ud83d\\ude00\\n\\\"\"");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "ñ😀\n\"");
}

// The spelling decides the kind, not the value: 120 and 120.0 stay apart in both directions, and
// 1e2 is a float that is written back as 100.0.
TEST(TreeConversion, NumberKindsSurviveBothWays) {
  Result<Value> r = parse(R"([120,120.0,-7,18446744073709551615,18446744073709551616,1e2])");
  ASSERT_TRUE(r.ok());
  const nlohmann::json t = to_tree(r.value());
  EXPECT_TRUE(t[0].is_number_unsigned());
  EXPECT_TRUE(t[1].is_number_float());
  EXPECT_TRUE(t[2].is_number_integer());
  EXPECT_TRUE(t[3].is_number_unsigned());
  EXPECT_TRUE(t[4].is_number_float());  // beyond 64 bits, as nlohmann/json reads it
  EXPECT_EQ(dump_compact(t), "[120,120.0,-7,18446744073709551615,1.8446744073709552e+19,100.0]");
  const Value back = from_tree(t).value();
  EXPECT_EQ(back.items[0].kind, Kind::Integer);
  EXPECT_EQ(back.items[1].kind, Kind::Float);
  EXPECT_EQ(back.items[1].text, "120.0");
  EXPECT_EQ(back.items[2].text, "-7");
  // A value built from a tree has no source text, so it has no position.
  EXPECT_FALSE(back.begin.known());
}

// Parses any JSON text, not just numbers; the rows with null and a quoted 5 use it too. The text
// must parse, since the result is taken without a check.
Value number(const char* text) { return parse(text).value(); }

// Each row tries one text against four integer types. A fraction or an exponent is refused by all
// four even when the value is whole, as in 2.0 and 2e0, while -0 is accepted even by the unsigned
// types.
TEST(Fields, StrictIntegers) {
  struct Case {
    const char* text;
    bool ok_u8, ok_u64, ok_i32, ok_u128;
  };
  const Case cases[] = {
      {"0", true, true, true, true},
      {"-0", true, true, true, true},
      {"255", true, true, true, true},
      {"256", false, true, true, true},
      {"-1", false, false, true, false},
      {"2.0", false, false, false, false},
      {"2e0", false, false, false, false},
      {"2147483647", false, true, true, true},
      {"2147483648", false, true, false, true},
      {"-2147483648", false, false, true, false},
      {"-2147483649", false, false, false, false},
      {"18446744073709551615", false, true, false, true},
      {"18446744073709551616", false, false, false, true},
      {"340282366920938463463374607431768211455", false, false, false, true},
      {"340282366920938463463374607431768211456", false, false, false, false},
      {"\"5\"", false, false, false, false},
      {"null", false, false, false, false},
  };
  for (const Case& c : cases) {
    // Even 2^128 parses, because the reader keeps a number as text; the range is checked only by
    // the typed reads below.
    const Value v = number(c.text);
    std::uint8_t a;
    std::uint64_t b;
    std::int32_t d;
    u128 e;
    EXPECT_EQ(read_value(v, a).ok(), c.ok_u8) << c.text;
    EXPECT_EQ(read_value(v, b).ok(), c.ok_u64) << c.text;
    EXPECT_EQ(read_value(v, d).ok(), c.ok_i32) << c.text;
    EXPECT_EQ(read_value(v, e).ok(), c.ok_u128) << c.text;
  }
  std::int32_t i = 0;
  ASSERT_TRUE(read_value(number("-2147483648"), i).ok());
  // The literal 2147483648 does not fit a 32-bit int, so the minimum is reached by subtraction.
  EXPECT_EQ(i, -2147483647 - 1);
}

// A value of the wrong kind is an "invalid type"; an integer outside the target's range is an
// "invalid value".
TEST(Fields, ErrorShapes) {
  std::uint8_t u = 0;
  EXPECT_EQ(read_value(number("2.0"), u).error(), "invalid type: floating point `2.0`, expected u8 at line 1 column 1");
  EXPECT_EQ(read_value(number("-1"), u).error(), "invalid value: integer `-1`, expected u8 at line 1 column 1");
  std::string s;
  EXPECT_EQ(read_value(number("[1]"), s).error(), "invalid type: sequence, expected a string at line 1 column 1");
  bool b = false;
  // The value comes from a tree, so the message ends without a position. The quote inside the
  // string is escaped in the message.
  EXPECT_EQ(read_value(from_tree("x\"y").value(), b).error(), "invalid type: string \"x\\\"y\", expected a boolean");
}

TEST(ObjectReader, RequiredOptionalDuplicateAndUnknownKeys) {
  Result<Value> doc = parse(R"({"a":1,"skip":{"deep":[1,2.5]},"c":null})");
  ASSERT_TRUE(doc.ok());
  std::uint32_t a = 0, b = 9;
  std::optional<std::string> c = "x";
  ObjectReader r(doc.value(), "struct T");
  // The key "skip" is never asked for and is no error. The absent b keeps its 9, and the null c
  // becomes empty.
  r.required("a", a).optional("b", b).optional("c", c);
  ASSERT_TRUE(r.ok()) << r.status().error();
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 9u);
  EXPECT_FALSE(c.has_value());

  ObjectReader missing(doc.value(), "struct T");
  missing.required("b", b).required("a", a);
  // The text has 40 characters, so column 41 is just past its closing brace. The error survives
  // the later, successful read of a.
  EXPECT_EQ(missing.status().error(), "missing field `b` at line 1 column 41");
  EXPECT_EQ(a, 1u);

  Result<Value> twice = parse(R"({"a":1,"a":2})");
  ObjectReader dup(twice.value(), "struct T");
  dup.optional("a", a);
  // Seven characters come before the second "a", so the position is that of the repeated key, not
  // the first one.
  EXPECT_EQ(dup.status().error(), "duplicate field `a` at line 1 column 8");

  Result<Value> arr = parse("[]");
  // The wrong kind is already an error before a field is asked for.
  EXPECT_EQ(ObjectReader(arr.value(), "struct T").status().error(),
            "invalid type: sequence, expected struct T at line 1 column 1");
}

TEST(DepthScan, CountsBracketsOutsideStringsOnly) {
  // The limit is the deepest level still allowed: [[]] reaches 2, so it passes with limit 2 and is
  // too deep with limit 1.
  const struct {
    std::string text;
    std::size_t limit;
    bool deeper;
  } cases[] = {
      {"[[]]", 2, false},
      {"[[]]", 1, true},
      {"{\"a\":[{}]}", 3, false},
      {"{\"a\":[{}]}", 2, true},
      {"\"[[[{{{\"", 0, false},               // brackets in a string
      {"[\"\\\"[[\"]", 1, false},            // an escaped quote does not end the string
      {"[\"\\\\\"[", 1, true},              // an escaped backslash does
      {"[\"\\u005b[\"]", 1, false},           // neither does an escape sequence
      {"]]]][", 0, true},                     // stray closers never go below zero
      {"{\"k\":\"open string [[[", 1, false},  // malformed text is still scanned
      {std::string(150000, '['), kMaxDepth, true},
      {"", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(nested_deeper_than(c.text, c.limit), c.deeper) << c.text << " / " << c.limit;
}

TEST(DepthScan, AgreesWithTheReadersLimit) {
  // Covers both sides of the limit and a depth far beyond it.
  for (int depth : {1, 127, 128, 129, 1000}) {
    const std::string text = nested_objects(depth);
    EXPECT_EQ(nested_deeper_than(text, kMaxDepth), !parse(text).ok()) << depth;
    // The tree conversion keeps the same bound.
    const auto tree = nlohmann::json::parse(text);
    // nlohmann/json reads all these depths itself, so the refusal comes from from_tree.
    EXPECT_EQ(from_tree(tree).ok(), parse(text).ok()) << depth;
  }
  const auto deep = nlohmann::json::parse(std::string(30000, '[') + std::string(30000, ']'));
  EXPECT_EQ(from_tree(deep).error(), "recursion limit exceeded");
}

TEST(TreeRead, RefusesDeepTextAndTextPastANulByte) {
  using namespace std::string_literals;
  // The flag too_deep is set for nesting alone; malformed text fails with it clear.
  const struct {
    std::string text;
    bool ok;
    bool too_deep;
  } cases[] = {
      {R"({"a":[1,{"b":null}]})", true, false},
      {nested_objects(128), true, false},
      {nested_objects(129), false, true},
      {std::string(1000000, '[') + std::string(1000000, ']'), false, true},
      {"{\"a\":1}\0{\"b\":2}"s, false, false},  // the reader alone would take {"a":1}
      {"{\"a\":\"x\0y\"}"s, false, false},
      {"hola", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const TreeRead r = read_tree(c.text);
    // Only the start is printed, as one case is two million characters long.
    EXPECT_EQ(r.ok(), c.ok) << c.text.substr(0, 40);
    EXPECT_EQ(r.too_deep, c.too_deep) << c.text.substr(0, 40);
  }
  // The second argument replaces the usual limit: with 8, nine levels are refused and eight pass.
  EXPECT_FALSE(read_tree(nested_objects(9), 8).ok());
  EXPECT_TRUE(read_tree(nested_objects(8), 8).ok());
}

}  // namespace
}  // namespace kavel::json
