// One active-match save at several log lengths, and the history list over a
// full archive, against real database files in a temporary folder.
#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/writer.hpp"
#include "match_support.hpp"
#include "persistence/active_match.hpp"
#include "persistence/archive.hpp"
#include "temp_folder.hpp"

namespace {

using kavel::persistence::testing::TempFolder;
using kavel::persistence::testing::TestMatch;
namespace persistence = kavel::persistence;

// Each iteration is the save that follows one new audit event: `write` is one of the
// parts (or the whole save) given the database, the state, the log and a snapshot number.
template <class Write>
void save_after_each_event(benchmark::State& st, Write write) {
  TempFolder tmp;
  auto db = persistence::open_database(tmp.path()).value();
  TestMatch match;
  match.events(static_cast<std::size_t>(st.range(0)));
  auto state = match.state();
  auto log = match.log();
  persistence::SnapshotCounter snapshots;
  if (!persistence::save_active_match(db, state, log, snapshots.take())) st.SkipWithError("first save failed");
  for (auto _ : st) {
    ++state.sequence;
    log.back().sequence = state.sequence;  // the newest event, not stored yet
    if (auto error = write(db, state, log, snapshots.take())) st.SkipWithError(error->c_str());
  }
  st.counters["events"] = static_cast<double>(log.size());
}

using Log = std::vector<kavel::match_engine::MatchEventRecord>;
using Error = std::optional<std::string>;

// The whole save, rows and backup file, as one call.
void BM_SaveActiveMatch(benchmark::State& st) {
  save_after_each_event(st, [](persistence::Database& db, const auto& state, const Log& log, std::uint64_t n) -> Error {
    auto saved = persistence::save_active_match(db, state, log, n);
    return saved ? Error() : Error(saved.error());
  });
}
BENCHMARK(BM_SaveActiveMatch)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// What the command's tail does before it answers: the rows, with the tail's copy of the log
// (the events after the stored ones and the newest 200).
void BM_TailCommit(benchmark::State& st) {
  save_after_each_event(st, [](persistence::Database& db, const auto& state, const Log& log, std::uint64_t n) -> Error {
    const std::size_t tail = std::min<std::size_t>(log.size(), persistence::kBackupHistoryLimit);
    const std::span<const kavel::match_engine::MatchEventRecord> copy(log.data() + log.size() - tail, tail);
    auto session = db.lock();
    return persistence::commit_active_match(session, state, copy, n, persistence::BusyWait::Never).error;
  });
}
BENCHMARK(BM_TailCommit)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// What the saver thread adds: the backup file, the event texts kept from the last one.
void BM_WriterBackupFile(benchmark::State& st) {
  persistence::BackupEventTexts kept;
  save_after_each_event(st, [&](persistence::Database& db, const auto& state, const Log& log, std::uint64_t) -> Error {
    auto written = persistence::write_active_match_backup(db.folder(), state, log, db.now_utc(), &kept);
    return written ? Error() : Error(written.error());
  });
}
BENCHMARK(BM_WriterBackupFile)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

struct Archive {
  TempFolder tmp;
  persistence::Database db = persistence::open_database(tmp.path()).value();
  Archive() {
    for (std::uint64_t i = 0; i < 300; ++i) {
      TestMatch match(1 + i * 1000);
      match.events(300);
      match.engine.live_state.winner = kavel::match_engine::Side::Rojo;
      match.engine.live_state.finishReason = "Puntos";
      (void)persistence::archive_won_match(db, match.state(), match.log());
    }
  }
};

Archive& archive() {
  static Archive a;
  return a;
}

void BM_HistoryList(benchmark::State& st) {
  auto& db = archive().db;
  std::size_t rows = 0;
  for (auto _ : st) {
    auto list = persistence::history_list(db);
    rows = list->size();
    benchmark::DoNotOptimize(list);
  }
  st.counters["rows"] = static_cast<double>(rows);
  st.counters["bytes"] = static_cast<double>(kavel::json::dump_compact(*persistence::history_list(db)).size());
}
BENCHMARK(BM_HistoryList)->Unit(benchmark::kMillisecond);

// The list and its text, as the command answer crosses the bridge.
void BM_HistoryListAnswerText(benchmark::State& st) {
  auto& db = archive().db;
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto text = kavel::json::dump_compact(*persistence::history_list(db));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryListAnswerText)->Unit(benchmark::kMillisecond);

// The answer as the command writes it for the shell: straight from the stored texts.
void BM_HistoryListStoredText(benchmark::State& st) {
  auto& db = archive().db;
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto text = persistence::history_list_text(db);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HistoryListStoredText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
