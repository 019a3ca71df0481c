// The history of decided matches.
#include "commands/runtime_command_support.hpp"
#include "persistence/archive.hpp"
#include "runtime/texts.hpp"

namespace kavel::commands {
namespace {

// The archive as it stands once every copy handed to the saver has been tried, so a
// match finished just before is listed.
Result<runtime::AppRuntime*> settled_runtime(CommandContext& c) {
  auto rt = need_runtime(c);
  if (rt.ok() && rt.value()->saver) rt.value()->saver->wait_idle();
  return rt;
}

Result<json> history_list(CommandContext& c) {
  KAVEL_TRY(rt, settled_runtime(c));
  return persistence::history_list(rt->db);
}

// The answer the shell sends: written from the stored texts, without a tree per payload;
// with `audit` false (the history page's list) the rows leave their audit logs out.
Result<std::string> history_list_text(CommandContext& c) {
  using R = Result<std::string>;
  auto audit = arg_opt_bool(c.args, "audit");
  if (!audit.ok()) return R::failure(audit.error());
  auto rt = settled_runtime(c);
  if (!rt.ok()) return R::failure(rt.error());
  const auto form = audit.value().value_or(true) ? persistence::HistoryAudit::Included : persistence::HistoryAudit::Left;
  return persistence::history_list_text(rt.value()->db, form);
}

// The rows an import takes back, and how many were left out; with `fileName`, those rows
// written by the backend as the export file (stamped `exportedAt`) in the saved-files folder,
// its progress told to the pages: the archive never crosses the bridge.
Result<json> history_export(CommandContext& c) {
  KAVEL_TRY(name, arg_opt_text(c.args, "fileName"));
  if (!name) {
    KAVEL_TRY(rt, settled_runtime(c));
    return persistence::history_export(rt->db);
  }
  KAVEL_TRY(exported_at, arg_text_up_to(c.args, "exportedAt", 64));
  KAVEL_TRY(rt, settled_runtime(c));
  KAVEL_TRY(path, saved_file_path(*name));
  auto events = rt->events;
  std::size_t told = 0;
  auto progress = [&](std::size_t done, std::size_t total) {
    // Once per hundredth, and the last row.
    if (!events || (done * 100 / total == told * 100 / total && done != total)) return;
    told = done;
    events->emit_latest(std::string(runtime::texts::kHistoryExportProgressEvent),
                        json{{"done", done}, {"total", total}}.dump());
  };
  KAVEL_TRY(count, persistence::write_history_export(rt->db, path, exported_at, progress));
  return json{{"ok", true}, {"filePath", path.string()}, {"exported", count.exported}, {"omitted", count.omitted}};
}

Result<json> history_delete(CommandContext& c) {
  KAVEL_TRY(id, arg_text(c.args, "matchId"));
  KAVEL_TRY(rt, need_runtime(c));
  return persistence::history_delete(rt->db, id);
}

Result<json> history_import(CommandContext& c) {
  KAVEL_TRY(rows, arg_ref(c.args, "rows"));
  if (!rows->is_array())
    return Result<json>::failure(arg_error(c.args.command, "rows", "invalid type: " +
                                                                       std::string(rows->type_name()) +
                                                                       ", expected a sequence"));
  KAVEL_TRY(rt, need_runtime(c));
  return persistence::history_import(rt->db, *rows);
}

}  // namespace

std::vector<CommandSpec> history_commands() {
  // Off the window thread: a long archive takes its time to read, write and import, never
  // the window's.
  return {{"kavel_history_list", Thread::Async, history_list, history_list_text},
          {"kavel_history_export", Thread::Async, history_export},
          {"kavel_history_delete", Thread::Main, history_delete},
          {"kavel_history_import", Thread::Async, history_import}};
}

}  // namespace kavel::commands
