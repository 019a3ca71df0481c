// The command bridge of the pages: their calls run in slices on the main thread, the
// answers and the events go back to them.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <thread>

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

// The reply is the text of an envelope {ok, value} or {ok: false, error}; a long one stays
// here and the page takes it in pieces.
void send_text(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string text) {
  if (text.size() > kAnswerPieceBytes) text = st().long_answers.keep(std::move(text));
  send_text(reply, ctx, text);
}

// One piece of a long answer, asked for by the page.
void send_answer_piece(WebKitScriptMessageReply* reply, JSCContext* ctx, const Piece& piece) {
  auto text = st().long_answers.piece(piece.id, piece.at);
  if (!text.ok()) return send_text(reply, ctx, kPieceFailed + text.error());
  send_text(reply, ctx, *text);
  // A long text's memory is given back on a thread of its own: that too takes its time.
  if (auto done = st().long_answers.taken(piece.id, piece.at)) std::thread([gone = std::move(*done)] {}).detach();
}

// A call read from its text: checked and run (on the main thread, in the call queue).
void run_message(const std::string& window_label, Result<BridgeMessage>& msg, const Responder& respond) {
  if (!msg.ok()) return respond(CommandOutcome::failure(msg.error()));
  CommandCall call{window_label, std::move(msg->name), std::move(msg->args)};
  // The build-time window permissions: a window outside them gets nothing from the bridge.
  if (!window_permitted(st().config.permitted_windows, call.window_label))
    return respond(CommandOutcome::failure(texts::window_not_permitted(call.window_label, call.name)));
  if (call.name == "__shell_close_current") {
    if (!call.window_label.empty())
      if (auto s = close_window(call.window_label); !s.ok()) return respond(CommandOutcome::failure(s.error()));
    return respond(CommandOutcome::success(nullptr));
  }
  const std::string name = call.name;
  bool handled = false, escaped = true;
  run_main_job([&] {
    handled = st().config.commands && st().config.commands(std::move(call), respond);
    escaped = false;
  });
  if (escaped) return respond(CommandOutcome::failure(texts::command_failed(name)));
  if (!handled) respond(CommandOutcome::failure("Command " + name + " not found"));
}

// A call from a page: read, checked and run in its turn in the call queue, so that a flood
// of calls costs the window loop next to nothing as it comes.
void run_call(const std::string& window_label, std::string text, const Responder& respond) {
  queue_call([window_label, text = std::move(text), respond] {
    auto msg = read_bridge_message(text);
    run_message(window_label, msg, respond);
  });
}

// A long call, joined and read on a thread of its own; its call joins the queue once read.
void run_long_call(const std::string& window_label, LongCalls::Pieces pieces, const Responder& respond) {
  std::thread([window_label, pieces = std::move(pieces), respond]() mutable {
    std::string text = joined(pieces);
    LongCalls::Pieces().swap(pieces);
    auto msg = std::make_shared<Result<BridgeMessage>>(read_bridge_message(text));
    std::string().swap(text);
    push_job([window_label, msg, respond] {
      queue_call([window_label, msg, respond] { run_message(window_label, *msg, respond); });
    });
  }).detach();
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* view = WEBKIT_WEB_VIEW(user_data);
  JSCContext* ctx = jsc_value_get_context(message);
  // Only pages of our own scheme may call the backend.
  if (!is_own_uri(webkit_web_view_get_uri(view)) || !jsc_value_is_string(message)) {
    send_reply(reply, ctx, reply_text(CommandOutcome::failure(texts::kBridgeRefused)));
    return TRUE;
  }
  char* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  const std::string label = label_of(view);

  Result<std::optional<LongCalls::Pieces>> whole = std::optional<LongCalls::Pieces>();
  if (!text.empty() && (text.front() == kCallPiece || text.front() == kAnswerPiece)) {
    auto piece = read_piece(text);
    if (!piece) {
      send_reply(reply, ctx, reply_text(CommandOutcome::failure(texts::kBridgeMalformed)));
      return TRUE;
    }
    if (text.front() == kAnswerPiece) {
      send_answer_piece(reply, ctx, *piece);
      return TRUE;
    }
    whole = st().long_calls.add(label, *piece);
    if (!whole.ok() || !whole->has_value()) {
      send_reply(reply, ctx, reply_text(whole.ok() ? CommandOutcome::success(nullptr) : CommandOutcome::failure(whole.error())));
      return TRUE;
    }
  }

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [reply, ctx, answered](CommandOutcome outcome) {
    if (answered->exchange(true)) return;
    // Written where the answer is made: a long answer of a worker never on the window thread.
    auto deliver = [reply, ctx, text = std::make_shared<std::string>(reply_text(std::move(outcome)))] {
      send_reply(reply, ctx, std::move(*text));
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    };
    if (on_main_thread() && !st().in_call_slice)
      deliver();
    else
      push_job(std::move(deliver));
  };
  if (whole.ok() && whole->has_value())
    run_long_call(label, std::move(**whole), respond);
  else
    run_call(label, std::move(text), respond);
  return TRUE;
}

}  // namespace detail

using namespace detail;

void emit_all(const std::string& event, const json& payload) {
  emit_all_text(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {
// One fixed function takes every event, its payload text as an argument: nothing is compiled
// per event.
constexpr std::string_view kEmitFunction =
    "const s = window.__KAVEL_SHELL_INTERNAL__; if (s) s.emit(e, JSON.parse(p));";

// A GVariant string takes UTF-8 only.
GVariant* text_variant(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return g_variant_new_string(s.c_str());
  return g_variant_new_take_string(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
}

// Through the queue even on the main thread, so events keep their order.
void emit_script(const std::string& event, const std::string& payload_json, std::string key) {
  auto deliver = [event, payload_json] {
    GVariant* args = nullptr;
    for (auto& [label, w] : st().windows) {
      if (!is_own_uri(webkit_web_view_get_uri(w->view))) continue;
      if (!window_permitted(st().config.permitted_windows, label)) continue;
      if (!args) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "e", text_variant(event));
        g_variant_builder_add(&b, "{sv}", "p", text_variant(payload_json));
        args = g_variant_ref_sink(g_variant_builder_end(&b));
      }
      webkit_web_view_call_async_javascript_function(w->view, kEmitFunction.data(),
                                                     static_cast<gssize>(kEmitFunction.size()), args, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
    if (args) g_variant_unref(args);
  };
  push_job(std::move(deliver), std::move(key));
}
}  // namespace

void emit_all_text(const std::string& event, const std::string& payload_json) { emit_script(event, payload_json, {}); }

void emit_latest_text(const std::string& event, const std::string& payload_json) {
  emit_script(event, payload_json, "event:" + event);
}

}  // namespace kavel::shell
