#include "persistence/kept_aside.hpp"

#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "core/match_engine/records_json.hpp"
#include "persistence/kept_files.hpp"
#include "persistence/texts.hpp"

namespace kavel::persistence {
namespace {

namespace fs = std::filesystem;
namespace me = match_engine;

// Moves `from` aside to stem + stamp + ".json"; answers the new name, or the failure after ": ".
std::string move_aside(const fs::path& from, std::string_view stem, const std::string& stamp, bool* ok) {
  fs::path out = unused_name(from.parent_path(), stem, stamp, ".json");
  std::error_code ec;
  fs::rename(from, out, ec);
  *ok = !ec;
  return ec ? out.filename().string() + ": " + ec.message() : out.filename().string();
}

// How the backup file stands to the stored match.
struct BackupComparison {
  enum class Kind { Behind, Unreadable, OtherMatch, Ahead } kind = Kind::Behind;
  std::uint64_t file_sequence = 0;  // Ahead: the file's sequence
};

// Ahead when the backup file holds a later change of the stored match, OtherMatch when it
// holds a match the database has not got (a truncated file or a damaged write-ahead log
// lost it): then the backup is the last readable copy. Unreadable when it does not read.
BackupComparison compare_backup(const fs::path& backup, const std::optional<StoredMatch>& stored) {
  using Kind = BackupComparison::Kind;
  std::ifstream in(backup, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = json::read_tree(text).value;
  const nlohmann::json* value = parsed.is_object() ? &parsed : nullptr;
  if (value && value->contains("state")) value = &(*value)["state"];
  // Read through the state's own field list.
  const Result<me::MatchState> state = value ? me::match_state_from_value(*value) : Result<me::MatchState>::failure("");
  if (!state.ok()) return {Kind::Unreadable};
  if (!stored) return {Kind::OtherMatch};
  if (state->matchId != stored->state.matchId) return {Kind::OtherMatch};
  if (state->sequence > stored->state.sequence) return {Kind::Ahead, state->sequence};
  return {};
}

}  // namespace

// Keeps the stored payload that could not be read and the backup file beside the database,
// before the first save of the clean match overwrites them. Answers the log line's tail.
std::string keep_unreadable_match_aside(const fs::path& folder, const std::optional<std::string>& payload,
                                        std::chrono::system_clock::time_point now) {
  const std::string stamp = file_time_stamp(now);
  std::vector<std::string> kept;
  std::string failure;
  if (payload) {
    fs::path out = unused_name(folder, texts::kUnreadablePayloadFile, stamp, ".json");
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << *payload;
    f.close();
    if (f) {
      kept.push_back(out.filename().string());
    } else {
      failure = out.filename().string();
    }
  }
  const fs::path backup = folder / kActiveMatchBackupFile;
  std::error_code ec;
  if (fs::exists(backup, ec)) {
    bool moved = false;
    std::string name = move_aside(backup, texts::kUnreadableBackupFile, stamp, &moved);
    if (moved) {
      kept.push_back(name);
    } else {
      failure = name;
    }
  }
  std::string tail;
  if (!kept.empty()) {
    tail += texts::kKeptAside;
    for (std::size_t i = 0; i < kept.size(); ++i) tail += (i ? ", " : "") + kept[i];
  }
  if (!failure.empty()) tail += std::string(texts::kKeepAsideFailed) + failure;
  return tail;
}

// Keeps a backup file that tells more than the store (or does not read) aside, before the
// first save of this run overwrites it; answers the notice, none when nothing to tell.
std::optional<std::string> keep_backup_that_differs(const fs::path& backup,
                                                    const std::optional<StoredMatch>& stored,
                                                    std::chrono::system_clock::time_point now) {
  using Kind = BackupComparison::Kind;
  std::error_code ec;
  if (!fs::exists(backup, ec)) return std::nullopt;
  const auto cmp = compare_backup(backup, stored);
  if (cmp.kind == Kind::Behind) return std::nullopt;
  const auto stem = cmp.kind == Kind::Unreadable ? texts::kUnreadableBackupFile : texts::kBackupAheadFile;
  bool moved = false;
  const std::string name = move_aside(backup, stem, file_time_stamp(now), &moved);
  if (cmp.kind == Kind::Unreadable)
    return std::string(moved ? texts::kBackupUnreadable : texts::kBackupUnreadableKeepFailed) + name;
  if (cmp.kind == Kind::Ahead) {
    const std::uint64_t missing = cmp.file_sequence - stored->state.sequence;
    return std::string(texts::kRestoredFromOlderCopy) + std::to_string(missing) + std::string(texts::kChangesBehind) +
           std::string(moved ? texts::kNewerCopyKept : texts::kNewerCopyKeepFailed) + name;
  }
  return std::string(moved ? texts::kBackupKeptAside : texts::kBackupKeepFailed) + name;
}

}  // namespace kavel::persistence
