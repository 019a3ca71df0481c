#pragma once
// The runtime's events handed to the shell, which delivers them on the GTK main thread.
#include <memory>

#include "runtime/event_sink.hpp"

namespace kavel::app {

std::shared_ptr<runtime::EventSink> shell_event_sink();

}  // namespace kavel::app
