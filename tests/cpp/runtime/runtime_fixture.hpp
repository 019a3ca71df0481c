/*
 * Gives the runtime tests an AppRuntime they control: a real database in a folder of its own, a
 * clock that moves only when told to, predictable identifiers, and a sink that records events. A
 * test calls open() to prepare stored data and create() to start a runtime over it, as often as it
 * needs to imitate restarts. Clock, identifier source and sink are shared by the runtimes of one
 * test, so they carry on across those restarts.
 */
#pragma once
// A runtime over a database in a temporary folder, with a fake engine clock, counted
// identifiers, a recording event sink and the start-up log lines collected.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/match_engine/engine_clock.hpp"
#include "core/match_engine/uuid.hpp"
#include "persistence/database.hpp"
#include "runtime/app_runtime.hpp"

namespace kavel::runtime::testing {

// Keeps events in the order they were emitted. The mutex covers emitting from other threads, and
// payloads() returns copies, so its result does not change as more events arrive.
struct RecordingSink final : EventSink {
  struct Event {
    std::string name;
    std::string payload;
  };
  std::mutex m;
  std::vector<Event> events;
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard l(m);
    events.push_back({event, payload_json});
  }
  std::vector<std::string> payloads(const std::string& name) {
    std::lock_guard l(m);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
};

class RuntimeFixture : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  std::shared_ptr<match_engine::FakeEngineClock> clock = std::make_shared<match_engine::FakeEngineClock>();
  // One source for the whole test: a source restarted at 1 for each runtime could give a new match
  // the id of the stored one.
  std::shared_ptr<match_engine::SequenceUuidSource> uuids = std::make_shared<match_engine::SequenceUuidSource>(1);
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::vector<std::string> log;
  // Weak references, so the fixture does not keep a runtime alive that the test has dropped to
  // imitate a restart.
  std::vector<std::weak_ptr<AppRuntime>> created;

  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/kavel-runtime-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    // The saver of a runtime still alive writes the backup file after the last answer.
    for (const auto& weak : created)
      if (auto rt = weak.lock(); rt && rt->saver) rt->saver->wait_idle();
    std::filesystem::remove_all(dir);
  }

  persistence::Database open() {
    auto db = persistence::open_database(dir);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(db.ok()) << db.error();
    return std::move(db).value();
  }
  void exec(persistence::Database& db, const std::string& sql) {
    auto st = db.lock().connection().exec(sql.c_str());
    // A failure here leaves only this helper; the test is marked failed but carries on.
    ASSERT_TRUE(st.ok()) << st.error();
  }
  std::shared_ptr<AppRuntime> create(persistence::Database db) {
    RuntimeDeps deps;
    deps.events = sink;
    deps.clock = clock;
    deps.uuids = uuids;
    // The lambda writes into this fixture, so a runtime must not log after the fixture is gone.
    deps.log = [this](const std::string& l) { log.push_back(l); };
    auto rt = create_app_runtime(std::move(db), std::move(deps));
    EXPECT_TRUE(rt.ok()) << rt.error();
    created.push_back(rt.value());
    return rt.value();
  }
  std::shared_ptr<AppRuntime> create() { return create(open()); }
};

}  // namespace kavel::runtime::testing
