#pragma once
// Where the runtime's events to the desktop pages go: the shell in the program (the
// process entry's adapter, lib/shell_event_sink), a recorder in tests.
#include <memory>
#include <string>

namespace kavel::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `event` with its payload (JSON text) to every window, in call order.
  // Callable from any thread; failures are the sink's own and are never reported.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // The same for a whole state: a newer payload of the same event may replace this one
  // while it still waits to go out.
  virtual void emit_latest(const std::string& event, const std::string& payload_json) { emit(event, payload_json); }
};

}  // namespace kavel::runtime
