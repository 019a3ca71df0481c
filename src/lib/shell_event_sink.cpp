/*
 * Adapts the runtime's event interface to the shell: both overrides pass the event name and JSON
 * text on unchanged and differ only in the shell call they choose.
 */
#include "lib/shell_event_sink.hpp"

#include "shell/shell.hpp"

namespace kavel::app {

using runtime::EventSink;
namespace {

class ShellEventSink final : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    shell::emit_all_text(event, payload_json);
  }
  void emit_latest(const std::string& event, const std::string& payload_json) override {
    shell::emit_latest_text(event, payload_json);
  }
};

}  // namespace

std::shared_ptr<runtime::EventSink> shell_event_sink() { return std::make_shared<ShellEventSink>(); }

}  // namespace kavel::app
