/*
 * Runs the tournament commands by name against a live runtime and checks the JSON or the error
 * text that comes back. Requests pass through call(), which hands the name and arguments to
 * run_command, and bracket() adds the "request" wrapper around its argument. The bracket tests
 * build their competitors with roll() or numbered(), and pairs() reduces a first round to short
 * strings. In the document and inbox tests the order of calls matters, because later steps read
 * what earlier ones stored in the same runtime. The last test compares placements with a table
 * file, or rewrites that file when the environment asks for it.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "run_command.hpp"
#include "runtime_fixture.hpp"
#include "tournament/bracket.hpp"

using namespace kavel::runtime::testing;
namespace cmd = kavel::commands;
using njson = nlohmann::json;

namespace {

// GoogleTest builds a new fixture object for each test, so every test here works on a runtime of
// its own.
class TournamentCommands : public RuntimeFixture {
 protected:
  std::shared_ptr<kavel::runtime::AppRuntime> rt;
  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
  }
  kavel::Result<njson> call(std::string_view name, const njson& args) {
    return kavel::runtime::testing::run_command(rt, name, args);
  }
  // The command takes one argument named "request"; tests that need that wrapper missing or
  // malformed use call() directly.
  kavel::Result<njson> bracket(const njson& request) { return call("kavel_generate_bracket", {{"request", request}}); }
};

// Ids follow the place in the roll, not the name: roll({"C", "A", "B"}) gives C the id "id0" and A
// the id "id1". No seed is set, so the name decides the order.
njson roll(const std::vector<std::string>& names) {
  njson list = njson::array();
  for (std::size_t i = 0; i < names.size(); ++i) list.push_back({{"id", "id" + std::to_string(i)}, {"name", names[i]}});
  return list;
}
njson numbered(std::size_t n) {
  std::vector<std::string> names;
  // Starting at 1000 keeps four digits in each number up to the 257 entries used here, so text
  // order and numeric order agree.
  for (std::size_t i = 0; i < n; ++i) names.push_back("A" + std::to_string(1000 + i));
  return roll(names);
}
// "hong-chong" per bout, names or BYE; a filled slot facing a BYE carries "*".
std::vector<std::string> pairs(const njson& result) {
  std::vector<std::string> out;
  for (const auto& b : result["firstRound"]) {
    // The bye flag is set on both sides of such a bout, so the id tells them apart: the empty slot
    // has a null id and stays "BYE", while the competitor who advances gets the star, as in
    // "A*-BYE".
    auto side = [](const njson& s) { return s["name"].get<std::string>() + (s["bye"].get<bool>() && !s["competitorId"].is_null() ? "*" : ""); };
    out.push_back(side(b["hong"]) + "-" + side(b["chong"]));
  }
  return out;
}

// Neighbours in the list meet in the first round and add up to slots + 1: for 8 the pairs are 1-8,
// 4-5, 2-7 and 3-6, each 9. Seeds 1 and 2 fall in opposite halves, so they can meet only in the
// final.
TEST(SeedOrder, FollowsTheStandardPlacement) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(kavel::tournament::seed_order(2), (V{1, 2}));
  EXPECT_EQ(kavel::tournament::seed_order(8), (V{1, 8, 4, 5, 2, 7, 3, 6}));
  EXPECT_EQ(kavel::tournament::seed_order(16), (V{1, 16, 8, 9, 4, 13, 5, 12, 2, 15, 7, 10, 3, 14, 6, 11}));
}

TEST_F(TournamentCommands, BracketSizesPlacementAndWarnings) {
  struct Case {
    const char* what;
    njson request;
    std::uint32_t slots;
    std::uint32_t rounds;
    std::vector<std::string> pairs;  // empty: not checked
    std::vector<std::string> warnings;
  };
  // The slots expected are the smallest power of two that holds both the competitors and the
  // requested size, capped at 256: 5 requested for three gives 8, 2 requested gives 4, and 1000
  // would give 1024 but stops at 256. A warning is due when a requested number differs from the
  // result; null counts as no request. In "five", the sorted order A to E laid over 1-8, 4-5, 2-7,
  // 3-6 gives A, B and C the byes and pairs D with E.
  const Case cases[] = {
      {"two", {{"competitors", roll({"A", "B"})}}, 2, 1, {"A-B"}, {}},
      {"three", {{"competitors", roll({"C", "A", "B"})}}, 4, 2, {"A*-BYE", "B-C"}, {}},
      {"five", {{"competitors", roll({"E", "D", "C", "B", "A"})}}, 8, 3, {"A*-BYE", "D-E", "B*-BYE", "C*-BYE"}, {}},
      {"requested 5 for three",
       {{"competitors", roll({"A", "B", "C"})}, {"requestedSlots", 5}},
       8, 3, {"A*-BYE", "BYE-BYE", "B*-BYE", "C*-BYE"}, {"El tamaño solicitado (5) se normalizó a 8 posiciones."}},
      {"requested 2 for three", {{"competitors", roll({"A", "B", "C"})}, {"requestedSlots", 2}}, 4, 2, {},
       {"El tamaño solicitado (2) se normalizó a 4 posiciones."}},
      {"requested 0", {{"competitors", roll({"A", "B", "C"})}, {"requestedSlots", 0}}, 4, 2, {},
       {"El tamaño solicitado (0) se normalizó a 4 posiciones."}},
      {"requested exact", {{"competitors", roll({"A", "B", "C"})}, {"requestedSlots", 4}}, 4, 2, {}, {}},
      {"requested null", {{"competitors", roll({"A", "B", "C"})}, {"requestedSlots", nullptr}}, 4, 2, {}, {}},
      {"requested 1000 for ten", {{"competitors", numbered(10)}, {"requestedSlots", 1000}}, 256, 8, {},
       {"El tamaño solicitado (1000) se normalizó a 256 posiciones."}},
      {"requested 2^63", {{"competitors", numbered(3)}, {"requestedSlots", std::uint64_t{1} << 63}}, 256, 8, {},
       {"El tamaño solicitado (9223372036854775808) se normalizó a 256 posiciones."}},
      {"256 competitors", {{"competitors", numbered(256)}}, 256, 8, {}, {}},
  };
  for (const Case& c : cases) {
    auto r = bracket(c.request);
    // Stops the test on a refusal, since the value read next exists only on success.
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    const njson& v = r.value();
    EXPECT_EQ(v["slots"], c.slots) << c.what;
    EXPECT_EQ(v["rounds"], c.rounds) << c.what;
    EXPECT_EQ(v["competitorCount"], c.request["competitors"].size()) << c.what;
    EXPECT_EQ(v["firstRound"].size(), c.slots / 2) << c.what;
    if (!c.pairs.empty()) {
      EXPECT_EQ(pairs(v), c.pairs) << c.what;
    }
    // Compared for every case, so an empty list means that no warning may appear.
    EXPECT_EQ(v["warnings"].get<std::vector<std::string>>(), c.warnings) << c.what;
  }
  // Bout fields and the written form of a BYE.
  auto r = bracket({{"competitors", roll({"A", "B", "C"})}});
  // With four slots the placement is 1-4, 2-3: bout 0 is A against the empty fourth place and bout
  // 1 is B against C, which is why the full bout is read from index 1 and the BYE from index 0.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["firstRound"][1], njson::parse(R"({"boutId":"R1-M2","round":1,"position":1,
    "hong":{"competitorId":"id1","name":"B","seed":null,"bye":false},
    "chong":{"competitorId":"id2","name":"C","seed":null,"bye":false}})"));
  EXPECT_EQ(r.value()["firstRound"][0]["chong"], njson::parse(R"({"competitorId":null,"name":"BYE","seed":null,"bye":true})"));
}

TEST_F(TournamentCommands, BracketOrderBySeedThenLowerCasedNameThenId) {
  struct Case {
    const char* what;
    njson competitors;
    std::vector<std::string> hong_chong_ids;  // of bout 1 and 2 in a four-slot bracket
  };
  // Four competitors sorted as w, x, y, z come out as w, z, x, y, because the slots follow 1, 4,
  // 2, 3. In the second case the order is ALFA, beta, delta, Gamma (ids 2, 1, 4, 3), so the
  // expected ids read 2, 3, 1, 4.
  const Case cases[] = {
      {"seed 0 first, unseeded last",
       njson::parse(R"([{"id":"u","name":"A"},{"id":"s5","name":"Z","seed":5},{"id":"s0","name":"Y","seed":0},{"id":"m","name":"B","seed":4294967295}])"),
       {"s0", "m", "s5", "u"}},  // order s0, s5, u (A), m (B): a missing seed ties with 4294967295
      {"same seed by lower-cased name",
       njson::parse(R"([{"id":"1","name":"beta","seed":1},{"id":"2","name":"ALFA","seed":1},{"id":"3","name":"Gamma"},{"id":"4","name":"delta"}])"),
       {"2", "3", "1", "4"}},
      {"case-only difference by id, prefix first",
       njson::parse(R"([{"id":"b","name":"ANA"},{"id":"a","name":"ana"},{"id":"c","name":"an"},{"id":"d","name":"ñandú"}])"),
       {"c", "d", "a", "b"}},
      {"full Unicode lower-casing",
       njson::parse(R"([{"id":"1","name":"ÉMILE"},{"id":"2","name":"élan"},{"id":"3","name":"ΣΟΦΙΑ"},{"id":"4","name":"σοφια"}])"),
       {"2", "4", "1", "3"}},
      {"club and country never matter",
       njson::parse(R"([{"id":"2","name":"B","club":"Z","country":"zz"},{"id":"1","name":"B","club":"A","country":"ar"},{"id":"3","name":"C"},{"id":"4","name":"D"}])"),
       {"1", "4", "2", "3"}},
  };
  for (const Case& c : cases) {
    auto r = bracket({{"competitors", c.competitors}});
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    const auto& b = r.value()["firstRound"];
    // Each id converts to a string here, which would throw on null; the cases all have four
    // competitors for four slots, so no side is a BYE.
    std::vector<std::string> ids{b[0]["hong"]["competitorId"], b[0]["chong"]["competitorId"], b[1]["hong"]["competitorId"],
                                 b[1]["chong"]["competitorId"]};
    EXPECT_EQ(ids, c.hong_chong_ids) << c.what;
  }
}

TEST_F(TournamentCommands, BracketRefusals) {
  const std::string arg = "invalid args `request` for command `kavel_generate_bracket`: ";
  struct Case {
    const char* what;
    njson args;
    std::string error;  // exact, or a prefix when ending in ": "
  };
  // Refusals by the bracket's own rules are bare sentences, while arguments that cannot be read
  // carry the prefix with the argument and command. The limits are tested from just outside: 257
  // competitors, and a seed of 4294967296 where 4294967295 is accepted by the ordering test. A
  // seed of 1.0 is refused although its value is whole. A requested size of 2^63 + 1 is refused
  // rather than capped, unlike 2^63: the next power of two, 2^64, does not fit in 64 bits.
  const Case cases[] = {
      {"none", {{"request", {{"competitors", njson::array()}}}}, "Se necesitan al menos dos competidores para generar una llave."},
      {"one", {{"request", {{"competitors", roll({"A"})}}}}, "Se necesitan al menos dos competidores para generar una llave."},
      {"257", {{"request", {{"competitors", numbered(257)}}}}, "La llave admite hasta 256 competidores en esta versión."},
      {"above 2^63", {{"request", {{"competitors", numbered(3)}, {"requestedSlots", (std::uint64_t{1} << 63) + 1}}}},
       "Hay más competidores que lugares disponibles en la llave."},
      {"no request", njson::object(), "invalid args `request` for command `kavel_generate_bracket`: "},
      {"no competitors", {{"request", njson::object()}}, arg + "missing field `competitors`"},
      {"no name", {{"request", {{"competitors", {{{"id", "1"}}, {{"id", "2"}, {"name", "B"}}}}}}}, arg + "missing field `name`"},
      {"negative seed", {{"request", {{"competitors", {{{"id", "1"}, {"name", "A"}, {"seed", -1}}, {{"id", "2"}, {"name", "B"}}}}}}}, arg},
      {"fractional seed", {{"request", {{"competitors", {{{"id", "1"}, {"name", "A"}, {"seed", 1.0}}, {{"id", "2"}, {"name", "B"}}}}}}}, arg},
      {"seed beyond 32 bits", {{"request", {{"competitors", {{{"id", "1"}, {"name", "A"}, {"seed", 4294967296}}, {{"id", "2"}, {"name", "B"}}}}}}}, arg},
      {"fractional slots", {{"request", {{"competitors", roll({"A", "B"})}, {"requestedSlots", 4.5}}}}, arg},
      {"numeric id", {{"request", {{"competitors", {{{"id", 1}, {"name", "A"}}, {{"id", "2"}, {"name", "B"}}}}}}}, arg},
  };
  for (const Case& c : cases) {
    auto r = call("kavel_generate_bracket", c.args);
    ASSERT_FALSE(r.ok()) << c.what;
    // The trailing ": " marks a case whose remaining text is the JSON reader's own wording, so
    // only the start is compared.
    if (c.error.size() >= 2 && c.error.substr(c.error.size() - 2) == ": ") {
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST_F(TournamentCommands, DocumentSaveLoadTrimAndErrors) {
  // The payload nests JSON inside a string, with quotes and markup in it, to show that it comes
  // back with the same content and not parsed further or escaped.
  const njson payload = njson::parse(R"({"schema":2,"savedUtc":"2026-06-01T10:00:00.000Z","data":{"kavel_atletas":"[{\"nombre\":\"<b>ANA</b>\"}]"}})");
  // Missing → null, not an error.
  auto none = call("kavel_load_tournament_document", {{"tournamentId", "kavel-tournament-main"}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none.value().is_null());

  // The id is wrapped in a no-break space, a plain space and a newline; the loads below find the
  // row under the bare id, so trimming covers more than ASCII blanks.
  auto saved = call("kavel_save_tournament_document", {{"tournamentId", "\u00a0 kavel-tournament-main\n"}, {"name", "  KAVEL DORUN · Torneo principal "}, {"payload", payload}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), njson({{"ok", true}}));
  // The second form shows that loading trims its id as well; otherwise it would find nothing and
  // return null.
  for (const char* id : {"kavel-tournament-main", " kavel-tournament-main\t"}) {
    auto loaded = call("kavel_load_tournament_document", {{"tournamentId", id}});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value(), payload) << id;
  }
  // A later save replaces the whole payload; another id is a row of its own.
  ASSERT_TRUE(call("kavel_save_tournament_document", {{"tournamentId", "kavel-tournament-main"}, {"name", "X"}, {"payload", {{"schema", 2}}}}).ok());
  // An explicit null is a valid payload, unlike the absent payload refused further down. This row
  // is the one damaged below.
  ASSERT_TRUE(call("kavel_save_tournament_document", {{"tournamentId", "otro"}, {"name", "Y"}, {"payload", nullptr}}).ok());
  // Only "schema" is left: the earlier savedUtc and data are gone, so nothing was merged, and the
  // save under "otro" did not touch this row.
  EXPECT_EQ(call("kavel_load_tournament_document", {{"tournamentId", "kavel-tournament-main"}}).value(), njson({{"schema", 2}}));

  // Unreadable stored text (not JSON, not UTF-8) → the reader's error after the lead the page
  // tells from a database that does not answer; argument errors name the key.
  for (const char* text : {"'{\"schema\":'", "CAST(X'7B22736368656D61223A2230FF227D' AS TEXT)"}) {
    // Written straight through SQL because the save command takes parsed JSON and could not store
    // such text. Each `text` is a whole SQL expression with its own quoting, so it is pasted in,
    // not bound.
    exec(rt->db, std::string("UPDATE tournament_document SET payload=") + text + " WHERE tournament_id='otro'");
    auto broken = call("kavel_load_tournament_document", {{"tournamentId", "otro"}});
    ASSERT_FALSE(broken.ok()) << text;
    EXPECT_EQ(broken.error().rfind("la copia del torneo en la base de datos no se puede leer: ", 0), 0u) << broken.error();
    // The reader's position must survive in the message, not just the fixed lead.
    EXPECT_NE(broken.error().find("line 1"), std::string::npos) << broken.error();
  }
  struct Bad {
    const char* name;
    njson args;
    const char* key;
  };
  // Each entry has exactly one faulty argument, missing or of the wrong type, so the key named in
  // the error can be only that one.
  const Bad bad[] = {
      {"kavel_save_tournament_document", {{"name", "X"}, {"payload", 1}}, "tournamentId"},
      {"kavel_save_tournament_document", {{"tournamentId", "a"}, {"name", 5}, {"payload", 1}}, "name"},
      {"kavel_save_tournament_document", {{"tournamentId", "a"}, {"name", "X"}}, "payload"},
      {"kavel_load_tournament_document", {{"tournamentId", nullptr}}, "tournamentId"},
  };
  for (const Bad& b : bad) {
    auto r = call(b.name, b.args);
    ASSERT_FALSE(r.ok()) << b.key;
    EXPECT_EQ(r.error().rfind("invalid args `" + std::string(b.key) + "` for command `" + b.name + "`", 0), 0u) << r.error();
  }
}

TEST_F(TournamentCommands, InboxKeepsBracketResultsAndPhoneWeighInsUntilTaken) {
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns
  // one. On failure it yields JSON null, which differs from an empty array, so the caller's
  // comparison fails too.
  auto list = [&](const char* kind) {
    auto r = call("kavel_tournament_inbox", {{"kind", kind}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : njson();
  };
  EXPECT_EQ(list("bracket_result"), njson::array());
  const njson fin = {{"tournamentId", "torneo_1"}, {"keyLlave", "Negro__Danes__SENIOR_M__54_Kg"}, {"matchId", "match_final"}, {"winnerId", "atleta_2"}};
  ASSERT_TRUE(call("kavel_keep_bracket_result", fin).ok());
  // A later result of the same fight replaces it; no tournament means the active one.
  njson again = fin;
  again["winnerId"] = "atleta_3";
  ASSERT_TRUE(call("kavel_keep_bracket_result", again).ok());
  ASSERT_TRUE(call("kavel_keep_bracket_result", {{"keyLlave", "K"}, {"matchId", "match_1"}, {"winnerId", nullptr}}).ok());
  const njson kept = list("bracket_result");
  // Three results were kept but two remain, since the second replaced the first. The size is
  // asserted because the lines below index both entries.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["payload"], again);
  // The absent tournament is stored as an empty string, and the null winner is kept as null, not
  // dropped.
  EXPECT_EQ(kept[1]["payload"], njson({{"tournamentId", ""}, {"keyLlave", "K"}, {"matchId", "match_1"}, {"winnerId", nullptr}}));
  EXPECT_EQ(list("weigh_in"), njson::array());  // kinds are apart

  // "nunca" matches no entry; an unknown id must not make the call fail or keep the known one from
  // being taken.
  ASSERT_TRUE(call("kavel_take_tournament_inbox", {{"kind", "bracket_result"}, {"ids", {kept[0]["id"], "nunca"}}}).ok());
  // Compares the whole entry, id included, so the one left behind must be unchanged.
  EXPECT_EQ(list("bracket_result"), njson::array({kept[1]}));

  struct Bad {
    const char* name;
    njson args;
    const char* key;
  };
  // A lone string is not accepted as a list of ids, nor is a list of numbers; a winner may be
  // null, as above, but not a number.
  const Bad bad[] = {
      {"kavel_tournament_inbox", {{"kind", "otro"}}, "kind"},
      {"kavel_take_tournament_inbox", {{"kind", "weigh_in"}, {"ids", "mw-1"}}, "ids"},
      {"kavel_take_tournament_inbox", {{"kind", "weigh_in"}, {"ids", {1, 2}}}, "ids"},
      {"kavel_keep_bracket_result", {{"matchId", "match_1"}}, "keyLlave"},
      {"kavel_keep_bracket_result", {{"keyLlave", "K"}, {"matchId", "m"}, {"winnerId", 5}}, "winnerId"},
  };
  for (const Bad& b : bad) {
    auto r = call(b.name, b.args);
    ASSERT_FALSE(r.ok()) << b.key;
    EXPECT_EQ(r.error().rfind("invalid args `" + std::string(b.key) + "` for command `" + b.name + "`", 0), 0u) << r.error();
  }
}

// The command's first rounds for 2 to 33 competitors in roll order (seed = place in the roll),
// as pairs of ids or null. The page test reads the same file and checks the pages' builder
// against it, so the command and the pages place alike. KAVEL_WRITE_BRACKET_TABLE=1 rewrites it.
TEST_F(TournamentCommands, FirstRoundsMatchTheSharedTable) {
  njson table = njson::object();
  // The range reaches each bracket size from 2 to 64 slots; 33 is the first count that needs 64.
  for (int n = 2; n <= 33; ++n) {
    njson list = njson::array();
    // All names are equal, so the seed alone decides the order and the result does not depend on
    // name sorting.
    for (int i = 1; i <= n; ++i) list.push_back({{"id", "atleta_" + std::to_string(i)}, {"name", "Z"}, {"seed", i}});
    auto r = bracket({{"competitors", list}});
    ASSERT_TRUE(r.ok()) << r.error();
    njson bouts = njson::array();
    // For three competitors this gives [["atleta_1",null],["atleta_2","atleta_3"]], null being the
    // BYE.
    for (const auto& b : r.value()["firstRound"]) bouts.push_back({b["hong"]["competitorId"], b["chong"]["competitorId"]});
    table[std::to_string(n)] = bouts;
  }
  const std::string file = KAVEL_BRACKET_TABLE;
  const char* write = std::getenv("KAVEL_WRITE_BRACKET_TABLE");
  if (write && std::string(write) == "1") {
    std::ofstream out(file);
    // The JSON object sorts its keys as text, with "10" before "2", so the file is written by
    // counting n, which keeps the lines in numeric order with one bracket on each.
    for (int n = 2; n <= 33; ++n) out << (n == 2 ? "{\n" : ",\n") << " \"" << n << "\": " << table[std::to_string(n)].dump();
    out << "\n}\n";
    // Leaves the test here, so a run that rewrites the table is reported as skipped and never as a
    // passed comparison.
    GTEST_SKIP() << "written " << file;
  }
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  std::stringstream text;
  text << in.rdbuf();
  // Parsed values are compared, so the layout and key order of the file do not matter.
  EXPECT_EQ(njson::parse(text.str()), table) << "the command no longer places as " << file;
}

}  // namespace
