// The judge-vote coincidence window.
#include "rig.hpp"

namespace kavel::match_engine::testing {
namespace {

using P = MatchPhase;
const auto R = Side::Rojo;
const auto A = Side::Azul;
const char* kPending = kVoteStatusPending;
const char* kConfirmed = kVoteStatusConfirmed;

// A rig with the fight clock running.
struct FightRig : Rig {
  // Uses EXPECT because a fatal ASSERT holds a return statement that gtest does not allow in a
  // constructor. A toggle that fails is reported, but the test body still runs.
  explicit FightRig(MatchRules rules = best3_rules()) : Rig(std::move(rules)) {
    EXPECT_TRUE(toggle_timer(mutex, engine, env).ok());
  }
};

TEST(VoteWindow, Coincidence) {
  FightRig rig;
  // Judges are numbered from 0 here, so J1 is judge 0. The window is inclusive: a matching vote
  // 1000 ms later confirms, one at 1001 ms does not. In that last row a single vote stays open
  // because the expired one is dropped and not just ignored. The judges are listed in the order
  // they voted, hence {0, 1} in one match and {1, 0} in the other.
  run_rows(rig, {
      {.what = "J1 peto 2 rojo", .act = Vote(0, R, 2, "peto"), .kinds = {t::kKindJudgeVote}, .open_votes = 1,
       .vote_status = kPending, .vote_judges = std::vector<int>{0}, .light_ms = 1120},
      {.what = "J2 the same 800 ms later", .advance_ms = 800, .act = Vote(1, R, 2, "peto"),
       .kinds = {t::kKindJudgeVote, t::kKindScoreChanged}, .red = 2, .open_votes = 0,
       .vote_status = kConfirmed, .vote_judges = std::vector<int>{0, 1}, .light_ms = 700},
      {.what = "J2 first this time", .advance_ms = 3000, .act = Vote(1, A, 3, "casco"),
       .kinds = {t::kKindJudgeVote}, .open_votes = 1, .vote_status = kPending},
      {.what = "J1 at exactly 1000 ms still matches", .advance_ms = 1000, .act = Vote(0, A, 3, "casco"),
       .kinds = {t::kKindJudgeVote, t::kKindScoreChanged}, .blue = 3, .open_votes = 0,
       .vote_status = kConfirmed, .vote_judges = std::vector<int>{1, 0}},
      {.what = "J1 again", .advance_ms = 3000, .act = Vote(0, R, 2, "peto"), .kinds = {t::kKindJudgeVote},
       .open_votes = 1, .vote_status = kPending},
      {.what = "J2 at 1001 ms: J1's vote has expired", .advance_ms = 1001, .act = Vote(1, R, 2, "peto"),
       .kinds = {t::kKindJudgeVote}, .red = 2, .open_votes = 1, .vote_status = kPending,
       .vote_judges = std::vector<int>{1}},
  });
  // The end of the log is read backwards. The last two entries are the two pending votes, before
  // them comes the confirmed score, and before that the vote that caused it, so a vote is logged
  // ahead of its score.
  const auto& events = rig.engine.audit_events;
  EXPECT_EQ(events[events.size() - 1].detail, "J2 Rojo +2 peto => pending");
  EXPECT_EQ(events[events.size() - 1].actor, "judge");
  // Six votes give six messages and six publications. The two that also changed the score did not
  // publish a second time.
  ASSERT_EQ(rig.env.emitted.size(), 6u);
  EXPECT_EQ(rig.env.publications, 6);
  // The confirming score is a judge score.
  EXPECT_EQ(events[events.size() - 3].detail, "Azul +3 (casco, judge)");
  EXPECT_EQ(events[events.size() - 4].detail, "J1 Azul +3 casco => confirmed");
}

TEST(VoteWindow, DifferentVotesStayOpen) {
  FightRig rig;
  // Side, points and action must all agree, and a judge has one open vote at a time. The first six
  // votes fall within 200 + 200 + 100 + 100 + 100 = 700 ms, so none of the misses is due to
  // expiry. The count stays at 2 because each new vote replaces that judge's earlier one.
  run_rows(rig, {
      {.what = "J1 peto 2 rojo", .act = Vote(0, R, 2, "peto"), .kinds = {t::kKindJudgeVote}, .open_votes = 1},
      {.what = "J2 peto 3 rojo: points differ", .advance_ms = 200, .act = Vote(1, R, 3, "peto"),
       .kinds = {t::kKindJudgeVote}, .red = 0, .open_votes = 2, .vote_status = kPending},
      {.what = "J1 peto 3 azul: sides differ", .advance_ms = 200, .act = Vote(0, A, 3, "peto"),
       .kinds = {t::kKindJudgeVote}, .blue = 0, .open_votes = 2, .vote_status = kPending},
      {.what = "J1 casco 3 azul replaces J1's open vote", .advance_ms = 100, .act = Vote(0, A, 3, "casco"),
       .kinds = {t::kKindJudgeVote}, .open_votes = 2, .vote_status = kPending},
      {.what = "J2 peto 3 azul: J1's peto was replaced", .advance_ms = 100, .act = Vote(1, A, 3, "peto"),
       .kinds = {t::kKindJudgeVote}, .blue = 0, .open_votes = 2, .vote_status = kPending},
      {.what = "J2 casco 3 azul matches J1's latest", .advance_ms = 100, .act = Vote(1, A, 3, "casco"),
       .kinds = {t::kKindJudgeVote, t::kKindScoreChanged}, .blue = 3, .open_votes = 0,
       .vote_status = kConfirmed, .vote_judges = std::vector<int>{0, 1}},
      {.what = "one judge pressing twice never confirms", .act = Vote(0, R, 1, "punio"), .kinds = {t::kKindJudgeVote}},
      {.what = "its repeat replaces it", .advance_ms = 10, .act = Vote(0, R, 1, "punio"), .kinds = {t::kKindJudgeVote}, .red = 0,
       .open_votes = 1, .vote_status = kPending},
  });
}

TEST(VoteWindow, Refusals) {
  FightRig rig;
  // Builds the vote by hand, keeps the result in last_vote and turns it into a plain Status, which
  // is what a row's action returns here.
  auto negative = [](Rig& r) {
    JudgeVote v{0, Side::Azul, -3, "casco", 0};
    r.last_vote = submit_judge_vote(r.mutex, r.engine, r.env, v, "mobile");
    return r.last_vote->ok() ? ok_status() : Status::failure(r.last_vote->error());
  };
  // Refused votes leave J1's open vote alone, but pausing clears it. In the negative row 100 ms
  // have gone by and the remaining time still reads 120000 with utc unmoved, so the refusal comes
  // before the clock is brought up to date.
  run_rows(rig, {
      {.what = "J1 open vote", .act = Vote(0, A, 3, "casco"), .kinds = {t::kKindJudgeVote}, .open_votes = 1},
      {.what = "judge 3 from a phone", .act = Vote(2, A, 3, "casco"), .refusal = t::kOnlyTwoJudges,
       .open_votes = 1},
      {.what = "negative points never reach the score, and change nothing", .advance_ms = 100, .act = negative,
       .refusal = t::kVotePointsInvalid, .remaining = 120000, .blue = 0, .open_votes = 1, .utc_moves = false},
      {.what = "zero points", .act = Vote(1, A, 0, "casco"), .refusal = t::kVotePointsInvalid, .open_votes = 1},
      {.what = "seven points", .act = Vote(1, A, 7, "casco"), .refusal = t::kVotePointsInvalid,
       .open_votes = 1},
      {.what = "pause", .act = Toggle(), .kinds = {t::kKindTimerPaused}, .open_votes = 0},
      {.what = "J1 open vote is gone; a new one while paused", .act = Vote(0, A, 3, "casco"),
       .refusal = t::kVoteClockStopped, .open_votes = 0},
  });
  // One vote was accepted, so there is one message on each of the two outputs. The refusals sent
  // nothing.
  EXPECT_TRUE(rig.env.emitted.size() == 1 && rig.env.lan.size() == 1);

  FightRig running;
  // An open vote and a winner are planted while the clock runs. The new vote is refused with the
  // clock-stopped text, and the planted one is cleared as well.
  running.engine.pending_votes.push_back(JudgeVote{1, A, 2, "peto", 1});
  running.engine.live_state.winner = R;
  run_rows(running, {{.what = "decided match", .act = Vote(0, A, 2, "peto"), .refusal = t::kVoteClockStopped,
                      .open_votes = 0}});
  FightRig manual;
  // The clock is running, so the refusal can come only from the manual mode. The operator's own
  // scores still pass in the same rig.
  manual.env.manual = true;
  run_rows(manual, {{.what = "manual operator mode", .act = Vote(0, A, 2, "peto"),
                     .refusal = t::kManualOperatorVotes}});
  // Operator corrections keep their signed amounts.
  run_rows(manual, {{.what = "operator correction", .act = Score(A, 2, "peto"), .kinds = {t::kKindScoreChanged}},
                    {.what = "operator takes them back", .act = Score(A, -2, "peto"), .kinds = {t::kKindScoreChanged}, .blue = 0}});
  // A confirmed vote the scoring refuses: the vote stays chained, nothing is sent.
  FightRig pending;

  // With one coincidence required the vote confirms at once and goes on to the scoring, where the
  // pending superiority refuses it. The row therefore expects both a vote event and a refusal.
  pending.state().rules.coincidencesRequired = 1;
  pending.state().pendingSuperiority = true;
  run_rows(pending, {{.what = "score refused", .act = Vote(0, R, 2, "peto"), .kinds = {t::kKindJudgeVote},
                      .refusal = t::kScoreSuperiority}});
  EXPECT_TRUE(pending.env.emitted.empty());
  EXPECT_EQ(pending.env.publications, 0);
}

TEST(VoteWindow, OneVoteModes) {
  struct Case {
    const char* what;
    int required;
    bool degraded;
    bool confirms;
  };
  // A degraded round confirms on one vote even though two are required, so the flag overrides the
  // configured number.
  const std::vector<Case> cases = {
      {"one coincidence required", 1, false, true},
      {"degraded round in the fight", 2, true, true},
      {"two judges, full", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FightRig rig(rules_from_config({{"coincidenciasRequeridas", c.required}}));
    rig.env.degraded = c.degraded;
    // An open vote from the other judge for the other side. It is not old enough to expire 5 ms
    // later. A confirmation clears it without listing its judge, and a pending result leaves it
    // next to the new one, which makes two.
    rig.engine.pending_votes.push_back(JudgeVote{1, A, 2, "peto", 1});
    if (c.confirms) {
      run_rows(rig, {{.what = "vote", .advance_ms = 5, .act = Vote(0, R, 4, "petogiro"),
                      .kinds = {t::kKindJudgeVote, t::kKindScoreChanged}, .red = 4, .open_votes = 0,
                      .vote_status = kConfirmed, .vote_judges = std::vector<int>{0}, .light_ms = 700}});
    } else {
      run_rows(rig, {{.what = "vote", .advance_ms = 5, .act = Vote(0, R, 4, "petogiro"),
                      .kinds = {t::kKindJudgeVote}, .red = 0, .open_votes = 2, .vote_status = kPending}});
    }
  }
}

TEST(VoteWindow, ResolutionForms) {
  FightRig rig(rules_from_config({{"tiempoRound", 90}}));
  // Written to the state after the rules are built, so the short window does not depend on what
  // the config accepts.
  rig.state().rules.voteWindowMs = 150;
  // 2.5 ms is 2500000 ns, which is the timestamp expected in the vote below. The fraction shows
  // that it is not rounded to whole milliseconds.
  rig.advance_ms(2.5);
  ASSERT_TRUE(Vote(1, A, 2, "peto")(rig).ok());
  const VoteResolution& res = rig.last_vote->value();
  EXPECT_EQ(res.vote.timestampNs, static_cast<u128>(2500000));
  EXPECT_EQ(res.expiresInMs, 150u);
  EXPECT_EQ(vote_light_ms(res), 1100u);
  // Compared as text, so the order of the keys counts here. The next check compares parsed values,
  // where key order does not matter.
  EXPECT_EQ(rig.env.emitted.back(),
            R"({"status":"pending","vote":{"judge":1,"side":"azul","points":2,"action":"peto","timestampNs":2500000},"judges":[1],"expiresInMs":150})");
  EXPECT_EQ(vote_resolution_to_value(res),
            nlohmann::json::parse(R"({"expiresInMs":150,"judges":[1],"status":"pending",
              "vote":{"action":"peto","judge":1,"points":2,"side":"azul","timestampNs":2500000}})"));
  // The LAN message has its own field names and a one-line alphabetical form. The judge stays
  // numbered from 0, and the light time is sent along as duracionMs.
  EXPECT_EQ(json::dump_compact(rig.env.lan.back()),
            R"({"bando":"azul","cantidad":2,"comandoAccion":"VOTO_JUEZ_VISUAL","duracionMs":1100,"estado":"pending","juez":1,"source":"ipc","tipo":"peto"})");
  // A vote stamped by its source keeps its own time.
  JudgeVote stamped{0, A, 2, "peto", 2400000};
  // This vote arrives second but is stamped 2400000 ns, 0.1 ms before the open one. Judge 0 is
  // therefore listed first, which arrival order would not give.
  auto confirmed = submit_judge_vote(rig.mutex, rig.engine, rig.env, stamped, "sdl3");
  ASSERT_TRUE(confirmed.ok());
  EXPECT_EQ(confirmed->status, kConfirmed);
  EXPECT_EQ(confirmed->judges, (std::vector<std::uint8_t>{0, 1}));  // ordered by vote time
  EXPECT_EQ(rig.env.lan.back()["source"], "sdl3");
  EXPECT_EQ(rig.env.lan.back()["duracionMs"], 700);
  // Reads the engine's time, which is still 2.5 ms because the rig was not advanced and the
  // earlier stamp did not move it back.
  EXPECT_EQ(read_vote_time(rig.mutex, rig.engine), static_cast<u128>(2500000));
}

}  // namespace
}  // namespace kavel::match_engine::testing
