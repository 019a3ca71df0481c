// The command bridge of the pages: their calls run in slices on the main thread, the
// answers and the events go back to them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/bridge_message.hpp"
#include "shell/shell_state.hpp"
#include "shell/shell_texts.hpp"

namespace kavel::shell {
namespace detail {
namespace {

// The events and answers of a slice's calls go out together at its end, a state that a
// newer one replaces left out.
gboolean run_calls(gpointer) {
  st().in_call_slice = true;
  const bool more = st().calls.run_slice();
  st().in_call_slice = false;
  drain_queue(nullptr);
  if (more) {
    g_source_set_priority(g_main_current_source(), kBackloggedCallPriority);
    return G_SOURCE_CONTINUE;
  }
  st().calls_source = 0;
  return G_SOURCE_REMOVE;
}

void queue_call(std::function<void()> call) {
  st().calls.push(std::move(call));
  if (!st().calls_source) st().calls_source = g_idle_add_full(G_PRIORITY_DEFAULT, run_calls, nullptr, nullptr);
}

// The reply is the text of an envelope {ok, value} or {ok: false, error}.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, CommandOutcome outcome) {
  std::string text;
  if (outcome.ok && outcome.value_text) {
    // Wrapped where it lies: a long answer is not copied once more.
    text = std::move(*outcome.value_text);
    text.insert(0, R"({"ok":true,"value":)");
    text += '}';
  } else {
    json envelope = outcome.ok ? json{{"ok", true}, {"value", std::move(outcome.value)}}
                               : json{{"ok", false}, {"error", outcome.error}};
    text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A call from a page: read, checked and run in its turn in the call queue, so that a flood
// of calls costs the window loop next to nothing as it comes.
void run_call(const std::string& window_label, const std::string& text, const Responder& respond) {
  auto msg = read_bridge_message(text);
  if (!msg.ok()) return respond(CommandOutcome::failure(msg.error()));
  CommandCall call{window_label, std::move(msg->name), std::move(msg->args)};
  // The build-time window permissions: a window outside them gets nothing from the bridge.
  if (!window_permitted(st().config.permitted_windows, call.window_label))
    return respond(CommandOutcome::failure(texts::window_not_permitted(call.window_label, call.name)));
  if (call.name == "__shell_close_current") {
    if (!call.window_label.empty()) close_window(call.window_label);
    return respond(CommandOutcome::success(nullptr));
  }
  bool handled = false, escaped = true;
  run_main_job([&] {
    handled = st().config.commands && st().config.commands(call, respond);
    escaped = false;
  });
  if (escaped) return respond(CommandOutcome::failure(texts::command_failed(call.name)));
  if (!handled) respond(CommandOutcome::failure("Command " + call.name + " not found"));
}

std::string js_string(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  JSCContext* ctx = jsc_value_get_context(message);
  // Only pages of our own scheme may call the backend.
  if (!is_own_uri(webkit_web_view_get_uri(view)) || !jsc_value_is_string(message)) {
    send_reply(reply, ctx, CommandOutcome::failure(texts::kBridgeRefused));
    return TRUE;
  }
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [reply, ctx, answered](CommandOutcome outcome) {
    if (answered->exchange(true)) return;
    auto deliver = [reply, ctx, outcome = std::move(outcome)]() mutable {
      send_reply(reply, ctx, std::move(outcome));
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (on_main_thread() && !st().in_call_slice)
      deliver();
    else
      push_job(std::move(deliver));
  };
  queue_call([label = label_of(view), text = std::move(text), respond = std::move(respond)] {
    run_call(label, text, respond);
  });
  return TRUE;
}

}  // namespace detail

using namespace detail;

void emit_all(const std::string& event, const json& payload) {
  emit_all_text(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {
// Through the queue even on the main thread, so events keep their order.
void emit_script(const std::string& event, const std::string& payload_json, std::string key) {
  std::string script =
      "window.__KAVEL_SHELL_INTERNAL__&&window.__KAVEL_SHELL_INTERNAL__.emit(" + js_string(event) + "," + payload_json + ")";
  auto deliver = [script = std::move(script)] {
    for (auto& [label, w] : st().windows) {
      if (!is_own_uri(webkit_web_view_get_uri(w->view))) continue;
      if (!window_permitted(st().config.permitted_windows, label)) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  };
  push_job(std::move(deliver), std::move(key));
}
}  // namespace

void emit_all_text(const std::string& event, const std::string& payload_json) { emit_script(event, payload_json, {}); }

void emit_latest_text(const std::string& event, const std::string& payload_json) {
  emit_script(event, payload_json, "event:" + event);
}

}  // namespace kavel::shell
