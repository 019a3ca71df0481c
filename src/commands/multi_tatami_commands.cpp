// The multi-tatami service calls of the main PC and of a station, on the outside lanes (the
// local ones, store only, on the worker pool). The tokens stay in the store of the data folder; pages get the service's answers without them.
#include <filesystem>
#include <initializer_list>

#include "commands/runtime_command_support.hpp"
#include "commands/app_settings.hpp"
#include "tournament/multi_tatami/rules.hpp"
#include "tournament/multi_tatami/service.hpp"

namespace kavel::commands {
namespace {

namespace mt = multi_tatami;

// The limit given to arg_secret for both secrets a page can send, the creation key and the station
// token.
constexpr std::size_t kSecretChars = 512;
// 4 shifted left by 20 is 4194304 bytes, or 4 MiB. It bounds each JSON object a page sends on: the
// patch, the match and the station row.
constexpr std::size_t kObjectBytes = 4u << 20;

// What each command here gets before it reads its arguments: the data folder with the store, the
// options for calling the service and the address used when the page gives none.
struct Place {
  std::filesystem::path folder;
  mt::ServiceOptions options;
  std::string default_base_url;
};

// Fails when there is no runtime, as can happen in tests. Commands call it first, which is why
// cloud_create_event can use c.runtime afterwards without a test of its own.
Result<Place> place(CommandContext& c) {
  if (!c.runtime) return Result<Place>::failure(std::string(kNoRuntime));
  app::MultiTatamiSettings s = app::app_settings().multi_tatami;
#ifdef KAVEL_TEST_HOOKS
  // Test builds only: "--cloud-ca=" trusts the local stand-in's certificate.
  if (auto ca = app::command_line_value("--cloud-ca=")) s.ca_file = std::move(*ca);
#endif
  Place p{c.runtime->db.folder(), {}, s.default_base_url};
  p.options.ca_file = s.ca_file;
  return p;
}

// A failed call keeps its own error text; an answer from the service goes through answer_value
// before a page sees it.
Result<json> answered(const Result<mt::CloudAnswer>& r) {
  if (!r.ok()) return Result<json>::failure(r.error());
  return mt::answer_value(*r);
}

// For steps with nothing to tell: success is answered with null.
Result<json> done(const Status& s) {
  if (!s.ok()) return Result<json>::failure(s.error());
  return json(nullptr);
}

// A value that could not be read keeps its first error, since the sign is tested only on a good
// one. Zero passes; -1 is refused with the number in the message.
Result<std::int64_t> non_negative(const Args& a, std::string_view key) {
  auto n = arg_i64(a, key);
  if (n.ok() && *n < 0)
    return Result<std::int64_t>::failure(
        arg_error(a.command, key, "invalid value: integer `" + std::to_string(*n) + "`, expected a non-negative integer"));
  return n;
}

// The comparison is exact, so accepted in lower case is refused where ACCEPTED is allowed. The
// list of expected words grows while the loop looks for a match and is used only when none is
// found.
Result<std::string> one_of(const Args& a, std::string_view key, std::initializer_list<std::string_view> allowed) {
  auto text = arg_text(a, key);
  if (!text.ok()) return text;
  std::string expected;
  for (auto choice : allowed) {
    if (*text == choice) return text;
    expected += (expected.empty() ? "`" : ", `") + std::string(choice) + "`";
  }
  return Result<std::string>::failure(arg_error(a.command, key, "unknown variant `" + *text + "`, expected " + expected));
}

// An optional message, cut to its first 180 characters.
Result<std::string> message_arg(const Args& a) {
  // A missing message becomes an empty text, so the service is sent the key in either case.
  auto text = arg_opt_text(a, "message");
  if (!text.ok()) return Result<std::string>::failure(text.error());
  return mt::first_chars(text->value_or(""));
}

// An empty base address stands for the build's default one.
Result<std::string> base_arg(const Args& a, const Place& p) {
  // The key itself is still read as a plain text argument: only an empty value takes the default,
  // and a read error is returned as it is.
  auto base = arg_text(a, "baseUrl");
  if (base.ok() && base->empty()) return p.default_base_url;
  return base;
}

// ---- main PC ----

Result<json> cloud_status(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return mt::event_status(p.folder, p.default_base_url);
}

Result<json> cloud_create_event(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(base, base_arg(c.args, p));
  KAVEL_TRY(name, arg_text(c.args, "name"));
  KAVEL_TRY(key, arg_secret(c.args, "creationKey", kSecretChars));
  return answered(mt::create_event(p.options, p.folder, base, name, key, c.runtime->db.now_utc()));
}

Result<json> cloud_publish(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(patch, arg_object(c.args, "patch", kObjectBytes));
  // The path is empty because the patch goes to the event itself; the other calls add a part such
  // as /stations. The page names no event: it is looked up through the folder.
  return answered(mt::event_call(p.options, p.folder, "PUT", "", patch));
}

Result<json> cloud_rotate_station_key(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return answered(mt::rotate_station_key(p.options, p.folder));
}

Result<json> cloud_station_access_text(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(text, mt::station_access_text(p.folder));
  return json{{"text", text}};
}

Result<json> cloud_stations(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  // The last argument is the request body; a GET has none, so it is nullopt and not an empty
  // object.
  return answered(mt::event_call(p.options, p.folder, "GET", "/stations", std::nullopt));
}

Result<json> cloud_assign(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(station, arg_text(c.args, "stationId"));
  KAVEL_TRY(assignment, arg_text(c.args, "assignmentId"));
  KAVEL_TRY(match, arg_object(c.args, "match", kObjectBytes));
  return answered(mt::event_call(p.options, p.folder, "POST", "/tatami-assignment",
                                 json{{"stationId", station}, {"assignmentId", assignment}, {"match", match}}));
}

Result<json> cloud_assignment_status(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(station, arg_text(c.args, "stationId"));
  KAVEL_TRY(assignment, arg_text(c.args, "assignmentId"));
  // Checked before the call, so a status outside these three never leaves this PC.
  KAVEL_TRY(status, one_of(c.args, "status", {"ACCEPTED", "REJECTED", "CANCELLED"}));
  KAVEL_TRY(message, message_arg(c.args));
  return answered(mt::event_call(
      p.options, p.folder, "POST", "/tatami-assignment-status",
      json{{"stationId", station}, {"assignmentId", assignment}, {"status", status}, {"message", message}}));
}

Result<json> cloud_commands(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(after, non_negative(c.args, "after"));
  // The number was checked as non-negative and is written in plain digits, so it needs no escaping
  // in the query.
  return answered(mt::event_call(p.options, p.folder, "GET", "/commands?after=" + std::to_string(after), std::nullopt));
}

Result<json> cloud_command_result(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(seq, non_negative(c.args, "seq"));
  KAVEL_TRY(ok, arg_bool(c.args, "ok"));
  KAVEL_TRY(message, message_arg(c.args));
  return answered(mt::event_call(p.options, p.folder, "POST", "/command-result",
                                 json{{"seq", seq}, {"ok", ok}, {"message", message}}));
}

// Takes the folder but no service options, so the unlinking is done in the local store. That is
// why it runs on the worker pool.
Result<json> cloud_unlink(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return done(mt::unlink_event(p.folder));
}

// ---- station PC ----

Result<json> station_status(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return mt::station_status(p.folder, p.default_base_url);
}

Result<json> station_join(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(base, base_arg(c.args, p));
  KAVEL_TRY(code, arg_text(c.args, "code"));
  KAVEL_TRY(token, arg_secret(c.args, "token", kSecretChars));
  KAVEL_TRY(station, arg_text(c.args, "stationId"));
  KAVEL_TRY(name, arg_text(c.args, "name"));
  KAVEL_TRY(role, arg_text(c.args, "role"));
  // The braces fill the fields by position, and all six values are strings: swapping two would
  // still compile and send, say, the token as the code. Keep this order in step with the struct.
  return answered(mt::join_station(p.options, p.folder, {code, base, token, station, name, role}));
}

// The page sends nothing: which station this is comes from the store in the folder, where joining
// left it.
Result<json> station_heartbeat(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return answered(mt::station_heartbeat(p.options, p.folder));
}

Result<json> station_action(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  KAVEL_TRY(row, arg_object(c.args, "row", kObjectBytes));
  return answered(mt::station_action(p.options, p.folder, row));
}

Result<json> station_leave(CommandContext& c) {
  KAVEL_TRY(p, place(c));
  return done(mt::leave_station(p.folder));
}

}  // namespace

// The lane follows from what a command uses. Those that pass p.options call the service and are
// Outside; those that pass only the folder are Async. A new service call marked Async would hold a
// pool worker for as long as the service takes to answer.
std::vector<CommandSpec> multi_tatami_commands() {
  return {{"kavel_cloud_status", Thread::Async, cloud_status},
          {"kavel_cloud_create_event", Thread::Outside, cloud_create_event},
          {"kavel_cloud_publish", Thread::Outside, cloud_publish},
          {"kavel_cloud_rotate_station_key", Thread::Outside, cloud_rotate_station_key},
          {"kavel_cloud_station_access_text", Thread::Async, cloud_station_access_text},
          {"kavel_cloud_stations", Thread::Outside, cloud_stations},
          {"kavel_cloud_assign", Thread::Outside, cloud_assign},
          {"kavel_cloud_assignment_status", Thread::Outside, cloud_assignment_status},
          {"kavel_cloud_commands", Thread::Outside, cloud_commands},
          {"kavel_cloud_command_result", Thread::Outside, cloud_command_result},
          {"kavel_cloud_unlink", Thread::Async, cloud_unlink},
          {"kavel_station_status", Thread::Async, station_status},
          {"kavel_station_join", Thread::Outside, station_join},
          {"kavel_station_heartbeat", Thread::Outside, station_heartbeat},
          {"kavel_station_action", Thread::Outside, station_action},
          {"kavel_station_leave", Thread::Async, station_leave}};
}

}  // namespace kavel::commands
