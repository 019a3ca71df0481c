#pragma once
// What still reads of a damaged database, copied row by row into a fresh one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/sqlite.hpp"

namespace kavel::persistence {

// What the copy came to: rows copied per table (every table of ours, in the schema's order),
// the rows found but unreadable, and the fresh file's refusal (then nothing was copied).
struct CopiedRows {
  std::vector<std::pair<std::string, std::size_t>> tables;
  std::size_t unreadable = 0;
  std::optional<std::string> error;
  std::size_t of(std::string_view table) const;
};

// Copies every row of our tables that still reads from `damaged` into the same tables of
// `fresh`, in one transaction of `fresh`. A row is looked for from both ends of its table
// and through the table's indexes, then read by itself: a damaged page loses only its rows.
// `damaged` is only read.
CopiedRows copy_readable_rows(sqlite::Connection& damaged, sqlite::Connection& fresh);

}  // namespace kavel::persistence
