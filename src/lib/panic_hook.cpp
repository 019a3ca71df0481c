/*
 * Sends a panic report to the start-up log first, then to stderr as one write.
 */
#include <cstdio>

#include "lib/app_texts.hpp"
#include "lib/entry.hpp"
#include "lib/startup_log.hpp"

namespace kavel::app {

void panic_hook(const std::string& report) {
  append_startup_log(texts::kPanicLog + report);
  std::string line = texts::kPanicStderr + report + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  // on_terminate calls _Exit next, which need not flush stdio.
  std::fflush(stderr);
}

}  // namespace kavel::app
