// One active-match save at several log lengths, and the history list over a
// full archive, against real database files in a temporary folder.
#include <benchmark/benchmark.h>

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

// Each iteration is the save that follows one new audit event.
void BM_SaveActiveMatch(benchmark::State& st) {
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
    auto saved = persistence::save_active_match(db, state, log, snapshots.take());
    if (!saved) st.SkipWithError(saved.error().c_str());
  }
  st.counters["events"] = static_cast<double>(log.size());
}
BENCHMARK(BM_SaveActiveMatch)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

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
