// The legal consent.
#include "commands/runtime_command_support.hpp"
#include "legal/legal_store.hpp"
#include "shell/shell.hpp"

namespace kavel::commands {
namespace {

Result<json> legal_status(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return legal::stored_legal_status(rt->db);
}

// The version accepted is the one the shell reports at this call. It is not read from the
// arguments, so a page has no say in which version the consent is stored for.
Result<json> accept_legal(CommandContext& c) {
  KAVEL_TRY(rt, need_runtime(c));
  return legal::accept_legal(rt->db, shell::app_version());
}

}  // namespace

std::vector<CommandSpec> legal_commands() {
  return {{"kavel_legal_status", Thread::Main, legal_status},
          {"kavel_accept_legal", Thread::Main, accept_legal}};
}

}  // namespace kavel::commands
