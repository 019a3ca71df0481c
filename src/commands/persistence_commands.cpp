// Whether the match and the archive are safely on disk, for a page opened after a failure.
#include "commands/runtime_command_support.hpp"
#include "persistence/rows.hpp"
#include "persistence/saver.hpp"

namespace kavel::commands {
namespace {

// The record of `kavel:persistence-status`, with what this start must tell the operator
// under "notice" (absent when nothing).
Result<json> persistence_status(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  json record = json::parse(persistence::persistence_status_value(rt->saver->status()).dump());
  if (!rt->startup_notices.empty()) {
    std::string notice;
    for (const auto& line : rt->startup_notices) notice += (notice.empty() ? "" : "\n") + line;
    record["notice"] = notice;
  }
  return record;
}

// ENTENDIDO: the operator has read this start's notices; they are not told again.
Result<json> dismiss_startup_notice(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  rt->startup_notices.clear();
  if (auto st = persistence::forget_startup_notices(rt->db); !st) return Result<json>::failure(st.error());
  return json{{"ok", true}};
}

}  // namespace

std::vector<CommandSpec> persistence_commands() {
  return {{"kavel_persistence_status", Thread::Main, persistence_status},
          {"kavel_dismiss_startup_notice", Thread::Main, dismiss_startup_notice}};
}

}  // namespace kavel::commands
