#pragma once
// A panic: an error that ends the task or thread it happens on, reported with its location.
#include <source_location>
#include <stdexcept>
#include <string>

namespace kavel {

struct PanicError : std::runtime_error {
  PanicError(const std::string& message, std::source_location where)
      : std::runtime_error(message),
        location(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                 std::to_string(where.column())) {}
  std::string location;
};

[[noreturn]] inline void panic(const std::string& message,
                               std::source_location where = std::source_location::current()) {
  throw PanicError(message, where);
}

}  // namespace kavel
