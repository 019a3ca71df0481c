// A job queued to the main thread that throws reaches the panic report, and the jobs
// after it still run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/panic.hpp"
#include "runtime/async_runtime.hpp"
#include "shell/shell.hpp"

namespace {

std::vector<std::string> g_reports;
void record(const std::string& report) { g_reports.push_back(report); }

TEST(MainThreadJobs, WhatEscapesAJobIsReportedAsAPanic) {
  kavel::runtime::set_panic_reporter(record);
  kavel::shell::main_job_guard().store(kavel::runtime::run_guarded);  // as the process entry does
  g_reports.clear();
  bool later_ran = false;
  // No window loop runs here: the default context is free, so the queue drains at once.
  kavel::shell::run_on_main([] { throw std::runtime_error("fallo en la ventana"); });
  kavel::shell::run_on_main([] { kavel::panic("pánico en la ventana"); });
  kavel::shell::run_on_main([&] { later_ran = true; });
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "panicked at main thread job:\nfallo en la ventana");
  EXPECT_EQ(g_reports[1].rfind("panicked at ", 0), 0u);
  EXPECT_NE(g_reports[1].find("main_job_test.cpp:"), std::string::npos) << g_reports[1];
  EXPECT_NE(g_reports[1].find(":\npánico en la ventana"), std::string::npos) << g_reports[1];
  EXPECT_TRUE(later_ran);
  kavel::shell::main_job_guard().store(nullptr);
  kavel::runtime::set_panic_reporter(nullptr);
}

}  // namespace
