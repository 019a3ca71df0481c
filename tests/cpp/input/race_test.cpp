// The controller thread, the supervisor and the phone-pad path all see the judge that came
// back and race to end one operator fallback: it ends once, with one "safety_cleared"; a
// pad that comes back as a new instance ends up in J1 alone.
#include <thread>

#include "input_fixture.hpp"
#include "runtime/judge_supervisor.hpp"
#include "persistence/rows.hpp"
#include "runtime/operator_fallback.hpp"

using namespace kavel;
using namespace kavel::runtime;
namespace t = kavel::input::texts;

namespace {

class FallbackRace : public kavel::testing::InputFixture {
 protected:
  std::size_t cleared() {
    std::lock_guard lock(rt->engine_mutex);
    std::size_t n = 0;
    for (const auto& e : rt->match_engine.audit_events) n += e.kind == "safety_cleared";
    return n;
  }
};

TEST_F(FallbackRace, ThreeWaysOutEndOneFallbackOnce) {
  plug(1);
  plug(2);
  step();
  std::uint32_t j1 = 1;
  for (int round = 0; round < 20; ++round) {
    start_clock();
    unplug(j1);
    unplug(2);
    step();
    ASSERT_TRUE(rt->operator_fallback.active());
    // J1's controller comes back in the device list the supervisor reads, and in SDL's:
    // every other round as a new instance, which a slot has to take first.
    const std::uint32_t back = round % 2 ? 100 + round : j1;
    plug(back);
    {
      std::lock_guard lock(rt->input_mutex);
      input::InputDeviceStatus d;
      d.name = "Pad " + std::to_string(back);
      d.stableId = id_of(back);
      d.instanceId = back;
      rt->input_manager.devices.push_back(d);
    }
    j1 = back;
    const std::size_t before = cleared();
    clear_events();
    std::atomic<bool> go{false};
    auto when_ready = [&](auto fn) {
      return std::thread([&, fn] {
        while (!go.load()) std::this_thread::yield();
        fn();
      });
    };
    std::thread thread = when_ready([&] { step(); });
    std::thread supervisor = when_ready([&] { supervise_judges(*rt); });
    std::thread phone = when_ready([&] {
      (void)end_operator_fallback(*rt, 2, 1, 1, std::nullopt);
      if (required_judges_available(*rt)) (void)clear_judges_missing_pause(*rt);
    });
    go.store(true);
    thread.join();
    supervisor.join();
    phone.join();
    ASSERT_EQ(cleared(), before + 1) << round;
    ASSERT_LE(alert_kinds().size(), 1u) << round;
    ASSERT_FALSE(rt->operator_fallback.active());
    supervise_judges(*rt);  // a later look fills what the race left (the phone path ended it first)
    ASSERT_EQ(slots()[0], id_of(back)) << round;
    ASSERT_EQ(slots()[1], id_of(2)) << round;  // J2 keeps its lost id
    ASSERT_FALSE(state().safetyPauseReason.has_value());
    // Back to two controllers for the next round.
    plug(2);
    step();
    {
      std::lock_guard lock(rt->input_mutex);
      rt->input_manager.assignments = {id_of(back), id_of(2)};
    }
    clear_judge_degradation(*rt);
  }
}

}  // namespace

namespace {

// The controller thread and a command save the configuration at the same time: what is
// stored at the end is the configuration in memory, never an older copy.
TEST_F(FallbackRace, ConfigurationSavesRacingStoreTheLaterCopy) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> go{false};
    auto saver = [&](int judge) {
      return std::thread([&, judge] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) {
          {
            std::lock_guard lock(rt->input_mutex);
            rt->input_manager.mappings["sdl3:pad"]["j" + std::to_string(judge)] = static_cast<std::uint16_t>(i);
          }
          (void)save_input_config(*rt);
        }
      });
    };
    std::thread a = saver(0), b = saver(1);
    go.store(true);
    a.join();
    b.join();
    std::string memory;
    {
      std::lock_guard lock(rt->input_mutex);
      memory = input::write_input_config({rt->input_manager.assignments, rt->input_manager.mappings});
    }
    auto row = persistence::read_input_config(rt->db);
    ASSERT_TRUE(row.ok() && row.value());
    ASSERT_EQ(*row.value(), memory) << round;
  }
}

}  // namespace
