#pragma once
// A store opened in a fresh temporary folder, with a wall clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "persistence/database.hpp"
#include "persistence/sqlite.hpp"
#include "temp_folder.hpp"

namespace kavel::persistence::testing {

// 2026-06-01T10:00:00+00:00
inline std::chrono::system_clock::time_point base_utc() {
  return std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{10};
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens (again) the file in the same folder, as a restart would.
  void reopen() {
    db_.reset();
    auto opened = open_database(tmp_.path());
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_.emplace(std::move(opened.value()));
    db_->set_wall_clock([this] { return now_; });
  }

  Database& db() { return *db_; }
  void set_now(std::chrono::system_clock::time_point t) { now_ = t; }
  void advance(std::chrono::milliseconds d) { now_ += d; }

  // One text or integer cell of a query, as text ("" when there is no row).
  std::string cell(const std::string& sql) {
    auto session = db_->lock();
    auto stmt = session.connection().prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql;
    if (!stmt) return {};
    auto row = stmt->step();
    EXPECT_TRUE(row.ok()) << sql;
    if (!row || !*row) return {};
    return stmt->column_text(0);
  }

  TempFolder tmp_;
  std::optional<Database> db_;
  std::chrono::system_clock::time_point now_ = base_utc();
};

}  // namespace kavel::persistence::testing
