#pragma once
// What still reads of a damaged database, copied row by row into a fresh one.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/sqlite.hpp"

namespace kavel::persistence {

// What the copy came to: rows copied per table (every table of ours, in the schema's order),
// the rows found but unreadable, per table too, and the fresh file's refusal (then nothing
// was copied).
struct CopiedRows {
  std::vector<std::pair<std::string, std::size_t>> tables;
  std::size_t unreadable = 0;
  std::vector<std::pair<std::string, std::size_t>> unreadable_tables;
  std::optional<std::string> error;
  std::size_t of(std::string_view table) const;
  std::size_t unreadable_of(std::string_view table) const;
};

// Copies every row of our tables that still reads from `damaged` into the same tables of
// `fresh`, in one transaction of `fresh`. A row is looked for from both ends of its table
// and through the table's indexes, then read by itself: a damaged page loses only its rows.
// A row reads when its texts are UTF-8 and its JSON columns hold JSON the program reads
// (SQLite does not check the last page of a long text's chain): one that does not is
// counted unreadable and not copied. `damaged` is only read.
CopiedRows copy_readable_rows(sqlite::Connection& damaged, sqlite::Connection& fresh);

// Tests only: called with the name of each step of a salvage as it is reached (each table's
// copy, the copy's end, each move of a file), so a test can stop the process at that step.
using SalvageStepHook = std::function<void(std::string_view step)>;
void set_salvage_step_hook(SalvageStepHook hook);
void salvage_step(std::string_view step);

}  // namespace kavel::persistence
