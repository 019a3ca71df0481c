// Whether the match and the archive are safely on disk, for a page opened after a failure.
#include "commands/runtime_command_support.hpp"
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

}  // namespace

std::vector<CommandSpec> persistence_commands() {
  return {{"kavel_persistence_status", Thread::Main, persistence_status}};
}

}  // namespace kavel::commands
