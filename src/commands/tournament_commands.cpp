// Bracket generation and the tournament document.
#include "commands/runtime_command_support.hpp"
#include "core/json/value.hpp"
#include "tournament/bracket.hpp"
#include "tournament/document.hpp"

namespace kavel::commands {
namespace {

Result<json> generate_bracket(CommandContext& c) {
  KAVEL_TRY(raw, arg_value(c.args, "request"));
  auto request = tournament::read_bracket_request(kavel::json::from_tree(raw));
  if (!request.ok()) return Result<json>::failure(arg_error(c.args.command, "request", request.error()));
  auto result = tournament::generate_bracket(request.value());
  if (!result.ok()) return Result<json>::failure(result.error());
  return tournament::bracket_result_to_value(result.value());
}

Result<json> save_tournament_document(CommandContext& c) {
  KAVEL_TRY(id, arg_text(c.args, "tournamentId"));
  KAVEL_TRY(name, arg_text(c.args, "name"));
  KAVEL_TRY(payload, arg_value(c.args, "payload"));
  KAVEL_TRY(rt, need_runtime(c));
  Status st = tournament::save_tournament_document(rt->db, id, name, payload);
  if (!st.ok()) return Result<json>::failure(st.error());
  return json{{"ok", true}};
}

Result<json> load_tournament_document(CommandContext& c) {
  KAVEL_TRY(id, arg_text(c.args, "tournamentId"));
  KAVEL_TRY(rt, need_runtime(c));
  return tournament::load_tournament_document(rt->db, id);
}

}  // namespace

std::vector<CommandSpec> tournament_commands() {
  return {{"kavel_generate_bracket", Thread::Main, generate_bracket},
          {"kavel_save_tournament_document", Thread::Main, save_tournament_document},
          {"kavel_load_tournament_document", Thread::Main, load_tournament_document}};
}

}  // namespace kavel::commands
