// One press is one vote on every road: the controller cycle's presses and a page's presses
// through the vote command meet the same bounce, each on its press's own time.
#include "input_fixture.hpp"
#include "run_command.hpp"

using namespace kavel;
using namespace kavel::runtime;
using njson = nlohmann::json;
using std::chrono::milliseconds;

namespace {

enum class Road { Controllers, Page };

const char* road_name(Road r) { return r == Road::Controllers ? "controller cycle" : "page"; }

// A one-judge fight (every counted press is a point) on a timeline in whole milliseconds:
// the engine's fake clock and the page's clock move together.
class PressBounce : public kavel::testing::InputFixture {
 protected:
  std::int64_t t_ms = 0;
  bool page_down = false;

  void SetUp() override {
    InputFixture::SetUp();
    plug(1);
    plug(2);
    step();
    set_required(1);
    {
      std::lock_guard lock(rt->engine_mutex);
      rt->match_engine.live_state.rules.pointGapEnabled = false;  // the points never end the fight
    }
    start_clock();
  }
  void advance_to(std::int64_t ms) {
    ASSERT_GE(ms, t_ms);
    clock->advance(milliseconds(ms - t_ms));
    t_ms = ms;
  }
  // One reading of J1's rojo_punio at the current time, `late_ms` behind the road's pace.
  void read(Road road, bool down, std::int64_t late_ms = 0) {
    if (road == Road::Controllers) {
      if (down)
        hold(1, 12);
      else
        release(1, 12);
      step();
      return;
    }
    const bool press = down && !page_down;
    page_down = down;
    if (!press) return;
    njson args = {{"judge", 0}, {"side", "rojo"}, {"points", 1}, {"action", "punio"},
                  {"pressedAtUs", t_ms * 1000}, {"pressLateUs", late_ms * 1000}};
    (void)runtime::testing::run_command(rt, "kavel_judge_vote", args);
  }
  // The road's usual pace between readings.
  static std::int64_t pace_ms(Road road) { return road == Road::Controllers ? 10 : 20; }

  // The engine times (ms) of the votes decided since the last clear.
  std::vector<std::int64_t> vote_times() {
    std::vector<std::int64_t> out;
    for (const auto& v : events(texts::kJudgeVoteEvent))
      out.push_back(static_cast<std::int64_t>(v["vote"]["timestampNs"].get<std::uint64_t>() / 1000000));
    return out;
  }
};

TEST_F(PressBounce, ChatterCountsAtMostOncePerBounceTimeOnEveryRoad) {
  struct Pattern {
    std::int64_t down_ms, up_ms;
  };
  const Pattern patterns[] = {{30, 30}, {12, 12}, {50, 50}};
  const std::int64_t chatter_ms = 3000;
  for (Road road : {Road::Controllers, Road::Page}) {
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(std::string(road_name(road)) + " " + std::to_string(p.down_ms) + "/" + std::to_string(p.up_ms));
      advance_to(t_ms + 1000);  // nothing counted within the bounce time before
      read(road, false);
      clear_events();
      const int before = state().rojo.score;
      const std::int64_t start = t_ms;
      for (std::int64_t at = start; at < start + chatter_ms; at += pace_ms(road)) {
        advance_to(at);
        read(road, (at - start) % (p.down_ms + p.up_ms) < p.down_ms);
      }
      const auto times = vote_times();
      ASSERT_FALSE(times.empty()) << "the pad was read";
      for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], kPressBounce.count()) << "vote " << i;
      EXPECT_LE(times.size(), static_cast<std::size_t>(chatter_ms / kPressBounce.count() + 1));
      EXPECT_EQ(state().rojo.score - before, static_cast<int>(times.size()));
    }
  }
}

TEST_F(PressBounce, APersonsPressesAllCountWhenTheirReadingsComeLate) {
  struct Case {
    const char* label;
    std::int64_t gap_ms;
    int presses;
    std::vector<std::int64_t> late_ms;  // each press's reading behind the road's pace, in turn
  };
  // A late reading of one press beside a timely one of the next is the hard case: the
  // readings are closer than the presses.
  const Case cases[] = {{"400 ms apart", 400, 5, {0}},
                        {"200 ms apart, readings on time", 200, 50, {0}},
                        {"200 ms apart, every other reading late", 200, 50, {60, 0}},
                        {"200 ms apart, readings late by turns", 200, 50, {35, 0, 80, 10, 0, 45}}};
  for (Road road : {Road::Controllers, Road::Page}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road_name(road)) + ", " + c.label);
      advance_to(t_ms + 1000);
      read(road, false);
      clear_events();
      const int before = state().rojo.score;
      const std::int64_t start = t_ms + pace_ms(road);
      for (int k = 0; k < c.presses; ++k) {
        const std::int64_t pressed = start + k * c.gap_ms;
        const std::int64_t late = c.late_ms[static_cast<std::size_t>(k) % c.late_ms.size()];
        // The last reading before the press, then the one that sees it, late.
        advance_to(pressed - pace_ms(road));
        read(road, false);
        advance_to(pressed + late);
        read(road, true, late);
        // Held 80 ms, released, read at the road's pace.
        for (std::int64_t at = pressed + late + pace_ms(road); at < pressed + c.gap_ms - pace_ms(road);
             at += pace_ms(road)) {
          advance_to(at);
          read(road, at < pressed + 80);
        }
      }
      EXPECT_EQ(vote_times().size(), static_cast<std::size_t>(c.presses));
      EXPECT_EQ(state().rojo.score - before, c.presses);
    }
  }
}

TEST_F(PressBounce, TheBounceIsEachJudgesButtonsOwnAndAPagesPressWithoutATimeIsNoDevicePress) {
  auto vote = [&](std::uint8_t judge, const char* side, int points, const char* action, std::optional<std::int64_t> at) {
    njson args = {{"judge", judge}, {"side", side}, {"points", points}, {"action", action}};
    if (at) args["pressedAtUs"] = *at * 1000;
    return runtime::testing::run_command(rt, "kavel_judge_vote", args);
  };
  advance_to(1000);
  ASSERT_TRUE(vote(0, "rojo", 1, "punio", 1000).ok());
  // The same button 100 ms later bounces, with its reason; another button, side or judge does not.
  const auto again = vote(0, "rojo", 1, "punio", 1100);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), texts::kPressBounced);
  EXPECT_TRUE(vote(0, "rojo", 2, "peto", 1100).ok());
  EXPECT_TRUE(vote(0, "azul", 1, "punio", 1100).ok());
  EXPECT_TRUE(vote(1, "rojo", 1, "punio", 1100).ok());
  // A vote that carries no press time (the operator's tools) is not a device's press.
  EXPECT_TRUE(vote(0, "rojo", 1, "punio", std::nullopt).ok());
  // A time out of range is refused as such, and counts nothing.
  const auto bad = vote(0, "rojo", 1, "casco", -5);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("pressedAtUs"), std::string::npos);
  EXPECT_TRUE(vote(0, "rojo", 1, "punio", 1180).ok()) << "a full bounce time after the counted press";
}

}  // namespace
