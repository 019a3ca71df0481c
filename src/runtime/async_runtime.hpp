#pragma once
// The asynchronous worker pool: one io_context run by a few threads. Tasks that throw are
// reported through the panic reporter and end only themselves.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

namespace kavel::runtime {

// Starts the pool (idempotent). Threads run until the process ends.
void start_worker_pool(unsigned threads = 4);
boost::asio::io_context& io();
// Runs fn as a task on the pool.
void spawn(std::function<void()> fn);

// Calls to outside services, apart from the pool: each kind (a command name) has its own
// thread and runs one call at a time, so a stalled service never holds a worker that local
// commands and the publisher need. At most kOutsideWaiting calls wait behind the running one;
// one more is not taken (answers false).
inline constexpr std::size_t kOutsideWaiting = 4;
bool spawn_outside(std::string_view kind, std::function<void()> fn);
// A thread of its own for one long outside call whose work refuses a second one by itself.
void spawn_own_thread(std::function<void()> fn);

// Where an escaped exception of a task or thread is reported ("PANIC: ..." in the start-up log).
using PanicReporter = void (*)(const std::string& report);
void set_panic_reporter(PanicReporter reporter);
// Formats the report of an escaped exception and hands it to the reporter.
void report_panic(const std::string& where, const std::string& message);
// Runs fn, catching whatever escapes and reporting it as a panic; returns false if it escaped.
bool run_guarded(const char* where, const std::function<void()>& fn);

}  // namespace kavel::runtime
