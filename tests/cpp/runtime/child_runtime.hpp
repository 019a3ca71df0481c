#pragma once
// A forked child's runtime on a database folder, as the program starts it: restored from
// the store, with the worker pool and the publisher running. Ends the child on a failure.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "persistence/database.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/publication.hpp"

namespace kavel::runtime::testing {

struct NullSink final : EventSink {
  void emit(const std::string&, const std::string&) override {}
};

inline std::shared_ptr<AppRuntime> start_child_runtime(const std::filesystem::path& dir) {
  auto db = persistence::open_database(dir);
  if (!db) _exit(2);
  RuntimeDeps deps;
  deps.events = std::make_shared<NullSink>();
  auto created = create_app_runtime(std::move(db).value(), std::move(deps));
  if (!created) _exit(3);
  auto runtime = created.value();
  start_worker_pool(2);
  start_match_state_publisher(runtime);
  return runtime;
}

}  // namespace kavel::runtime::testing
