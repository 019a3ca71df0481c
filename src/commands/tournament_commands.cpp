// Bracket generation, the tournament document and the tournament inbox.
#include "commands/runtime_command_support.hpp"
#include "core/json/value.hpp"
#include "persistence/rows.hpp"
#include "tournament/bracket.hpp"
#include "tournament/document.hpp"
#include "tournament/inbox.hpp"
#include "tournament/texts.hpp"

namespace kavel::commands {
namespace {

// An inbox id: a request id, or a tournament, bracket and fight of texts within the bound.
constexpr std::size_t kInboxIdBytes = 4 * limits::kTextChars * 4;

// The request passes two checks, first as a JSON tree and then as a typed record, and a failure in
// either is reported against the "request" argument. A failure of the generation itself goes back
// with its own text. No runtime is needed, as nothing is stored here.
Result<json> generate_bracket(CommandContext& c) {
  KAVEL_TRY(raw, arg_value(c.args, "request"));
  auto doc = kavel::json::from_tree(raw);
  if (!doc.ok()) return Result<json>::failure(arg_error(c.args.command, "request", doc.error()));
  auto request = tournament::read_bracket_request(doc.value());
  if (!request.ok()) return Result<json>::failure(arg_error(c.args.command, "request", request.error()));
  auto result = tournament::generate_bracket(request.value());
  if (!result.ok()) return Result<json>::failure(result.error());
  return tournament::bracket_result_to_value(result.value());
}

// The arguments are read before the runtime is asked for, so a bad argument is reported even when
// there is no runtime.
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

// A missing tournamentId is kept as empty text, while a missing winnerId stays none, so a result
// without a winner remains distinct from one whose winner is empty text.
Result<json> keep_bracket_result(CommandContext& c) {
  KAVEL_TRY(tournament_id, arg_opt_text(c.args, "tournamentId"));
  KAVEL_TRY(key, arg_text(c.args, "keyLlave"));
  KAVEL_TRY(match_id, arg_text(c.args, "matchId"));
  KAVEL_TRY(winner_id, arg_opt_text(c.args, "winnerId"));
  KAVEL_TRY(rt, need_runtime(c));
  tournament::KeptBracketResult result{tournament_id.value_or(""), key, match_id, winner_id};
  Status st = tournament::keep_bracket_result(rt->db, result);
  if (!st.ok()) return Result<json>::failure(st.error());
  return json{{"ok", true}};
}

// Both inbox commands read their kind through here, so an unknown one is refused as an argument
// error before the database is touched.
Result<std::string> arg_inbox_kind(const Args& a) {
  auto kind = arg_text(a, "kind");
  if (kind.ok() && !tournament::is_inbox_kind(kind.value()))
    return Result<std::string>::failure(arg_error(a.command, "kind", tournament::texts::kUnknownInboxKind));
  return kind;
}

Result<json> tournament_inbox(CommandContext& c) {
  KAVEL_TRY(kind, arg_inbox_kind(c.args));
  KAVEL_TRY(rt, need_runtime(c));
  return tournament::inbox_list(rt->db, kind);
}

// All ids are checked before the inbox is touched: one bad id refuses the whole request and takes
// nothing.
Result<json> take_tournament_inbox(CommandContext& c) {
  KAVEL_TRY(kind, arg_inbox_kind(c.args));
  KAVEL_TRY(list, arg_value(c.args, "ids"));
  std::vector<std::string> ids;
  // The array test comes first because size() also answers for other JSON types. An empty array
  // passes, and the cap bounds the loop below.
  if (!list.is_array() || list.size() > persistence::kInboxCap)
    return Result<json>::failure(arg_error(c.args.command, "ids", tournament::texts::kBadInboxIds));
  for (const auto& id : list) {
    // The type test must stay first, since get_ref throws on a value that is not a string. The
    // size is in bytes, not characters.
    if (!id.is_string() || id.get_ref<const std::string&>().size() > kInboxIdBytes)
      return Result<json>::failure(arg_error(c.args.command, "ids", tournament::texts::kBadInboxIds));
    ids.push_back(id.get<std::string>());
  }
  KAVEL_TRY(rt, need_runtime(c));
  Status st = tournament::inbox_take(rt->db, kind, ids);
  if (!st.ok()) return Result<json>::failure(st.error());
  return json{{"ok", true}};
}

}  // namespace

std::vector<CommandSpec> tournament_commands() {
  return {{"kavel_generate_bracket", Thread::Main, generate_bracket},
          {"kavel_save_tournament_document", Thread::Main, save_tournament_document},
          {"kavel_load_tournament_document", Thread::Main, load_tournament_document},
          {"kavel_keep_bracket_result", Thread::Main, keep_bracket_result},
          {"kavel_tournament_inbox", Thread::Main, tournament_inbox},
          {"kavel_take_tournament_inbox", Thread::Main, take_tournament_inbox}};
}

}  // namespace kavel::commands
