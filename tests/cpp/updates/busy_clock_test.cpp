// While an installation runs, the clock cannot start through the command.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "core/match_engine/rule_texts.hpp"
#include "runtime_fixture.hpp"

namespace cmd = kavel::commands;
using namespace kavel::runtime::testing;

namespace {

class BusyClock : public RuntimeFixture {};

TEST_F(BusyClock, ToggleIsRefusedWhileTheFlagIsSetAndWorksAfter) {
  auto rt = create();
  const cmd::CommandSpec* toggle = cmd::find_command("kavel_toggle_timer");
  ASSERT_NE(toggle, nullptr);
  // Apart from the worker pool: the check on its lane, the installation on its own thread.
  for (auto [name, thread] : {std::pair{"kavel_check_update", cmd::Thread::Outside},
                              std::pair{"kavel_install_update", cmd::Thread::OwnThread},
                              std::pair{"kavel_cancel_update", cmd::Thread::Main}}) {
    ASSERT_NE(cmd::find_command(name), nullptr) << name;
    EXPECT_EQ(cmd::find_command(name)->thread, thread) << name;
  }
  cmd::CommandContext ctx{"main", cmd::Args{toggle->name, nlohmann::json::object()}, rt};
  rt->update_in_progress = true;
  auto refused = toggle->run(ctx);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), std::string(kavel::match_engine::rule_texts::kUpdateInProgress));
  EXPECT_FALSE(rt->match_engine.live_state.running);
  rt->update_in_progress = false;
  EXPECT_TRUE(toggle->run(ctx).ok());
  EXPECT_TRUE(rt->match_engine.live_state.running);
}

}  // namespace
