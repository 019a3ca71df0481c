// Jobs queued to the main thread: one that throws reaches the panic report and the jobs
// after it still run; a job runs on the window loop's thread, never on the one that queued it.
#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/panic.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/shell.hpp"

namespace {

std::vector<std::string> g_reports;
void record(const std::string& report) { g_reports.push_back(report); }

// The test thread plays the window loop: it runs what the default context has ready.
void run_window_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainThreadJobs, WhatEscapesAJobIsReportedAsAPanic) {
  kavel::runtime::set_panic_reporter(record);
  kavel::shell::main_job_guard().store(kavel::runtime::run_guarded);  // as the process entry does
  g_reports.clear();
  bool later_ran = false;
  kavel::shell::run_on_main([] { throw std::runtime_error("fallo en la ventana"); });
  kavel::shell::run_on_main([] { kavel::panic("pánico en la ventana"); });
  kavel::shell::run_on_main([&] { later_ran = true; });
  run_window_loop();
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "panicked at main thread job:\nfallo en la ventana");
  EXPECT_EQ(g_reports[1].rfind("panicked at ", 0), 0u);
  EXPECT_NE(g_reports[1].find("main_job_test.cpp:"), std::string::npos) << g_reports[1];
  EXPECT_NE(g_reports[1].find(":\npánico en la ventana"), std::string::npos) << g_reports[1];
  EXPECT_TRUE(later_ran);
  kavel::shell::main_job_guard().store(nullptr);
  kavel::runtime::set_panic_reporter(nullptr);
}

// Queued from a worker while the loop is not iterating (as during the start-up's set-up),
// the jobs wait for the loop and run there, in order.
TEST(MainThreadJobs, AJobQueuedFromAWorkerRunsOnTheWindowLoop) {
  std::vector<std::thread::id> ran_on;
  std::thread::id worker;
  std::thread([&] {
    worker = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) kavel::shell::run_on_main([&] { ran_on.push_back(std::this_thread::get_id()); });
  }).join();
  EXPECT_TRUE(ran_on.empty()) << "a job ran on the thread that queued it";
  run_window_loop();
  ASSERT_EQ(ran_on.size(), 3u);
  for (auto id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
