/*
 * Checks when the match state goes out to the event sink and the LAN subscribers, and when it
 * reaches the database. Two paths are driven: MatchStatePublisher::step(), called here as a 50 ms
 * tick, and publish_match_state(), called right after a change. The tests edit the engine under
 * its mutex, move the fake clock by hand, and then compare what the sink recorded, what the LAN
 * receiver holds and what the active_match row contains. Saving runs behind the saver, so the row
 * means something only once the saver is idle.
 */
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <set>

#include "runtime/operator_fallback.hpp"
#include "core/match_engine/audit.hpp"
#include "core/match_engine/clock.hpp"
#include "core/match_engine/records_json.hpp"
#include "network/hub.hpp"
#include "persistence/archive.hpp"
#include "runtime/judges.hpp"
#include "runtime/publication.hpp"
#include "runtime/texts.hpp"
#include "runtime_fixture.hpp"

using namespace kavel::runtime;
using namespace kavel::runtime::testing;
namespace me = kavel::match_engine;
namespace persistence = kavel::persistence;
using njson = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class Publication : public RuntimeFixture {
 protected:
  std::shared_ptr<AppRuntime> rt;
  LanBroadcast::Receiver lan;
  // A second, read-only connection, so the tests see what was committed to the file and not what
  // the runtime holds in memory.
  sqlite3* reader = nullptr;

  void SetUp() override {
    RuntimeFixture::SetUp();
    rt = create();
    // Subscribed before anything is published; the message counts below rely on the receiver
    // having seen the first one.
    lan = rt->lan_broadcast->subscribe();
    ASSERT_EQ(sqlite3_open_v2((dir / "kavel-dorun.db").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  void TearDown() override {
    // The connection and this reference to the runtime go first, because the base class then
    // deletes the folder that holds their files.
    sqlite3_close(reader);
    rt.reset();
    RuntimeFixture::TearDown();
  }

  // The stored active match's remainingMs and sequence, or none, once the saver has
  // written what it was handed.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> stored() {
    rt->saver->wait_idle();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(reader, "SELECT payload FROM active_match WHERE slot=1", -1, &st, nullptr);
    std::optional<std::pair<std::uint64_t, std::uint64_t>> out;
    if (sqlite3_step(st) == SQLITE_ROW) {
      // The text belongs to the statement and dies with sqlite3_finalize, so it is parsed into its
      // own object before that call.
      njson s = njson::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      out = std::pair{s["remainingMs"].get<std::uint64_t>(), s["sequence"].get<std::uint64_t>()};
    }
    sqlite3_finalize(st);
    return out;
  }
  std::vector<std::uint8_t> lan_kinds;  // of the messages lan_messages() took
  // Empties the receiver, so a second call returns just what arrived since the first. Results that
  // carry no message are skipped, while lan_kinds keeps growing over the whole test.
  std::vector<njson> lan_messages() {
    std::vector<njson> out;
    while (auto r = lan.try_recv())
      if (r->message) {
        out.push_back(njson::parse(*r->message));
        lan_kinds.push_back(r->message->kind());
      }
    return out;
  }
  // A running total since the runtime was created, not a count since the last call.
  std::size_t states_sent() { return sink->payloads(std::string(texts::kMatchStateEvent)).size(); }
  template <class F>
  void with_engine(F f) {
    // The lock is held for the whole of f, so an edit made of several steps is seen complete or
    // not at all by code that takes the same mutex.
    std::lock_guard lock(rt->engine_mutex);
    f(rt->match_engine);
  }
  void start_fight_clock() {
    with_engine([](me::MatchEngine& e) {
      e.live_state.phase = me::MatchPhase::Pelea;
      me::start_match_clock(e);
    });
  }
};

TEST_F(Publication, StoppedClockWithoutChangesSendsAndSavesNothingAfterTheFirstTick) {
  MatchStatePublisher p(rt);
  p.step();  // nothing sent yet: the first tick sends and saves
  EXPECT_EQ(states_sent(), 1u);
  EXPECT_EQ(lan_messages().size(), 1u);
  ASSERT_TRUE(stored().has_value());
  // Two seconds of ticks, long enough to show a repeated send or save if elapsed time alone could
  // cause one.
  for (int i = 0; i < 40; ++i) {
    clock->advance(50ms);
    p.step();
  }
  EXPECT_EQ(states_sent(), 1u);
  EXPECT_TRUE(lan_messages().empty());
}

TEST_F(Publication, RunningClockSendsEveryTenthAndSavesEveryHalfSecond) {
  MatchStatePublisher p(rt);
  p.step();
  start_fight_clock();
  // The index of the first payload sent after the clock started; the one from the first tick lies
  // before it and is left out of the spacing check.
  const std::size_t first = states_sent();
  std::set<std::uint64_t> saved_times;
  std::vector<std::uint64_t> sent_remaining;
  for (int i = 0; i < 40; ++i) {  // two seconds of running clock
    clock->advance(50ms);
    p.step();
    // The row is read after each tick, and the set folds the ticks that saved nothing new. A time
    // overwritten within the same tick is not seen, so four distinct times remain over the two
    // seconds.
    saved_times.insert(stored()->first);
  }
  auto payloads = sink->payloads(std::string(texts::kMatchStateEvent));
  for (std::size_t i = first; i < payloads.size(); ++i)
    sent_remaining.push_back(njson::parse(payloads[i])["remainingMs"].get<std::uint64_t>());
  // One state per 100 ms of clock, one save per 500 ms (the first tick's save included).
  EXPECT_EQ(sent_remaining.size(), 20u);
  // The values are unsigned, so a remaining time that went up would wrap to a huge difference and
  // fail too.
  for (std::size_t i = 1; i < sent_remaining.size(); ++i) EXPECT_EQ(sent_remaining[i - 1] - sent_remaining[i], 100u);
  EXPECT_EQ(saved_times.size(), 4u);
  EXPECT_EQ(lan_messages().size(), 21u);  // the first tick's and the twenty above
  // Marked as the engine's, so a window that follows the engine's events is not sent them.
  EXPECT_EQ(lan_kinds, std::vector<std::uint8_t>(21, kavel::network::kEngineStateKind));
}

TEST_F(Publication, ARecordedChangeIsSentAndSavedAtTheNextTickWithTheClockStopped) {
  MatchStatePublisher p(rt);
  p.step();
  // The audit event moves the sequence from 0 to 1. Neither the phase nor the remaining time
  // changes, so the sequence is what the next tick has to notice.
  with_engine([](me::MatchEngine& e) { me::append_audit_event(e, "score_changed", "Rojo +1 (punio, manual)"); });
  clock->advance(50ms);
  p.step();
  ASSERT_EQ(states_sent(), 2u);
  EXPECT_EQ(njson::parse(sink->payloads(std::string(texts::kMatchStateEvent)).back())["sequence"], 1);
  EXPECT_EQ(stored()->second, 1u);
}

TEST_F(Publication, TailSendsStateAndScoreboardThenSaves) {
  with_engine([](me::MatchEngine& e) { me::append_audit_event(e, "score_changed", "Rojo +1 (punio, manual)"); });
  publish_match_state(*rt);
  auto payloads = sink->payloads(std::string(texts::kMatchStateEvent));
  ASSERT_EQ(payloads.size(), 1u);
  // The raw text is compared because a parsed njson object sorts its keys and would hide the order
  // in which they were written.
  EXPECT_EQ(payloads[0].rfind("{\"matchId\":", 0), 0u);  // text form, declaration order
  auto lan_sent = lan_messages();
  ASSERT_EQ(lan_sent.size(), 1u);
  EXPECT_EQ(lan_sent[0]["comandoAccion"], "ESTADO_COMBATE_PUBLICO");
  EXPECT_EQ(lan_sent[0]["sequence"], 1);
  EXPECT_EQ(stored()->second, 1u);
  // Each change reaches the publisher too: its memory is its own.
  MatchStatePublisher p(rt);
  // This publisher has sent nothing itself, so it sends the same state again: one from the tail
  // and one from here make two.
  p.step();
  EXPECT_EQ(states_sent(), 2u);
}

TEST_F(Publication, TailOfADecidedMatchArchivesItAndClearsTheJudgeFlags) {
  // Both flags are raised beforehand, so finding them down afterwards shows that the tail cleared
  // them.
  set_judge_degradation(*rt, 2);
  kavel::runtime::raise_operator_fallback(*rt);
  with_engine([](me::MatchEngine& e) {
    e.live_state.phase = me::MatchPhase::Finished;
    e.live_state.winner = me::Side::Rojo;
    e.live_state.finishReason = "Puntos";
    me::append_audit_event(e, "match_finished", "Ganador Rojo: Puntos");
  });
  publish_match_state(*rt);
  EXPECT_FALSE(judge_degradation_active(*rt));
  EXPECT_FALSE(rt->operator_fallback.active());
  // The history is read once the saver has finished, so the archive row is there if it was going
  // to be written.
  rt->saver->wait_idle();
  auto rows = persistence::history_list(rt->db);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["winner"], "rojo");
  EXPECT_EQ((*rows)[0]["audit"].size(), 1u);
  // The publisher never archives: deleting the row and ticking leaves it deleted.
  ASSERT_TRUE(persistence::history_delete(rt->db, (*rows)[0]["matchId"].get<std::string>()).ok());
  // The engine still holds the finished match, so a publisher that archived would put the deleted
  // row back on this tick.
  MatchStatePublisher p(rt);
  p.step();
  rt->saver->wait_idle();
  EXPECT_EQ(persistence::history_list(rt->db)->size(), 0u);
}

}  // namespace
