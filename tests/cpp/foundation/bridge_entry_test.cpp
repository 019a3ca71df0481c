// The bridge's entry: a message read from the page's text, then the command's argument checks.
// Deep, long and malformed messages end in an error text, never in a crash.
#include <gtest/gtest.h>

#include <random>

#include "commands/dispatcher.hpp"
#include "commands/runtime_command_support.hpp"
#include "shell/bridge_message.hpp"
#include "shell/shell_texts.hpp"

using namespace kavel;
using nlohmann::json;

namespace {

std::string deep(std::size_t levels, char open = '[', char close = ']', std::string inner = "") {
  return std::string(levels, open) + inner + std::string(levels, close);
}

std::string message(const std::string& cmd, const std::string& args) {
  return R"({"cmd":")" + cmd + R"(","args":)" + args + "}";
}

// Config nested `levels` deep in total: {"a":{"a":...{}}}.
std::string nested_config(std::size_t levels) {
  std::string s;
  for (std::size_t i = 1; i < levels; ++i) s += R"({"a":)";
  return s + "{}" + std::string(levels - 1, '}');
}

// Runs a read message through the dispatcher (no runtime registered) and returns its answer.
shell::CommandOutcome dispatch(const shell::BridgeMessage& m) {
  shell::CommandCall call{"main", m.name, m.args};
  int answers = 0;
  shell::CommandOutcome out;
  bool handled = commands::dispatch(call, [&](shell::CommandOutcome o) {
    ++answers;
    out = std::move(o);
  });
  if (!handled) return shell::CommandOutcome::failure(commands::not_found_error(m.name));
  EXPECT_EQ(answers, 1) << m.name;
  return out;
}

// The answer of the whole entry for one text.
std::string answer(const std::string& text) {
  auto m = shell::read_bridge_message(text);
  if (!m.ok()) return m.error();
  auto out = dispatch(*m);
  return out.ok ? "ok" : out.error;
}

const std::string kNoRuntime(commands::kNoRuntime);

}  // namespace

TEST(BridgeEntry, MessagesAndTheirAnswers) {
  const std::string big_name(4'000'000, 'x');
  const struct {
    std::string text;
    std::string answer_starts;
  } cases[] = {
      {message("kavel_get_state", "{}"), kNoRuntime},
      {R"({"cmd":"kavel_get_state"})", kNoRuntime},
      {message("kavel_get_state", "[1,2]"), kNoRuntime},  // args that are not an object: none
      {message("kavel_nada", "{}"), "Command kavel_nada not found"},
      {"", shell::texts::kBridgeMalformed},
      {"null", shell::texts::kBridgeMalformed},
      {"[]", shell::texts::kBridgeMalformed},
      {R"({"cmd":5})", shell::texts::kBridgeMalformed},
      {R"({"cmd":"kavel_get_state","args":{})", shell::texts::kBridgeMalformed},
      {"{\"cmd\":\"kavel_get_state\"}\xff", shell::texts::kBridgeMalformed},
      {message("kavel_get_state", R"({"x":)" + deep(150000) + "}"), shell::texts::kBridgeTooDeep},
      {message("kavel_get_state", R"({"x":)" + deep(150000, '{', '}') + "}"), shell::texts::kBridgeTooDeep},
      {deep(150000), shell::texts::kBridgeTooDeep},
      {std::string(150000, '['), shell::texts::kBridgeTooDeep},  // never closed
      // brackets inside strings do not count
      {message("kavel_get_state", R"({"x":")" + std::string(150000, '[') + R"("})"), kNoRuntime},
      // the deepest message the reader takes (128 levels): a configuration of 126
      {message("kavel_new_match", R"({"config":)" + nested_config(126) + "}"),
       "invalid args `config` for command `kavel_new_match`: recursion limit exceeded"},
      {message("kavel_new_match", R"({"config":)" + nested_config(127) + "}"), shell::texts::kBridgeTooDeep},
      {message("kavel_bootstrap_match", R"({"config":)" + nested_config(125) + "}"), kNoRuntime},
      {message("kavel_bootstrap_match", R"({"config":{"activeMatch":{"nombreRojo":")" + big_name + R"("}}})"),
       "invalid args `config` for command `kavel_bootstrap_match`: invalid length 4000000 at "
       "`activeMatch.nombreRojo`, expected a text of at most 200 characters"},
      {message("kavel_score", R"({"side":"rojo","points":1,"action":")" + big_name + R"("})"),
       "invalid args `action` for command `kavel_score`: invalid length 4000000, expected a text of at most 200"},
      {message("kavel_gamjeom", R"({"side":"azul","delta":1,"reason":")" + std::string(201, 'r') + R"("})"),
       "invalid args `reason` for command `kavel_gamjeom`: invalid length 201"},
      {message("kavel_gamjeom", R"({"side":"azul","delta":1,"reason":")" + std::string(200, 'r') + R"("})"),
       kNoRuntime},
  };
  for (const auto& c : cases) {
    const std::string got = answer(c.text);
    EXPECT_EQ(got.rfind(c.answer_starts, 0), 0u) << c.text.substr(0, 120) << "\n -> " << got.substr(0, 300);
  }
}

// A seeded random loop over deep, long and malformed texts, and valid messages cut or spliced.
TEST(BridgeEntry, RandomMessagesAlwaysGetAnAnswer) {
  std::mt19937_64 rng(20261215);
  const char* names[] = {"kavel_get_state", "kavel_new_match", "kavel_bootstrap_match", "kavel_score",
                         "kavel_gamjeom",   "kavel_award_round", "kavel_judge_vote",    "kavel_pause_timer",
                         "kavel_adjust_time", "kavel_nada"};
  const std::string pieces[] = {"{", "}", "[", "]", "\"", "\\", ",", ":", "\"a\":", "1", "-0.5e3", "null",
                                "true", "\"rojo\"", "\\u00e9", "\xc3\xb1", "\xff", " ", "\"config\":",
                                "\"side\":", "\"action\":", "{\"activeMatch\":"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::size_t deep_refused = 0, answered = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string args;
    switch (pick(4)) {
      case 0: {  // a random soup of JSON pieces
        const std::size_t n = 1 + pick(400);
        for (std::size_t i = 0; i < n; ++i) args += pieces[pick(std::size(pieces))];
        break;
      }
      case 1: {  // deep nesting, sometimes with strings in between, sometimes never closed
        const std::size_t levels = 100 + pick(200000);
        for (std::size_t i = 0; i < levels; ++i) args += pick(10) == 0 ? "[\"]\"," : "[";
        if (pick(2)) args += std::string(levels, ']');
        break;
      }
      case 2:  // a long text
        args = "{\"action\":\"" + std::string(pick(300000), 'x') + "\",\"side\":\"rojo\",\"points\":1}";
        break;
      default: {  // a valid object cut at a random place
        std::string whole = R"({"config":{"activeMatch":{"nombreRojo":"Ana","tiempoRound":120}},"side":"azul"})";
        args = whole.substr(0, pick(whole.size() + 1));
      }
    }
    const std::string text = message(names[pick(std::size(names))], args);
    std::string got;
    ASSERT_NO_THROW(got = answer(text));
    ASSERT_FALSE(got.empty());
    deep_refused += got == shell::texts::kBridgeTooDeep;
    ++answered;
  }
  EXPECT_EQ(answered, 1500u);
  EXPECT_GT(deep_refused, 250u);  // the deep rounds met the depth check, not the parser
}

TEST(BridgeEntry, WindowPermissions) {
  const std::vector<std::string> patterns = {"main", "operator-*", "public-*", "tournament-*"};
  const struct {
    const char* label;
    bool permitted;
  } cases[] = {{"main", true},          {"public-display", true}, {"operator-2", true}, {"tournament-a", true},
               {"public-", false},      {"public", false},        {"popup-1", false},   {"tv", false},
               {"mainx", false},        {"", false},              {"Main", false}};
  for (const auto& c : cases) EXPECT_EQ(shell::window_permitted(patterns, c.label), c.permitted) << c.label;
}
