// Fills a store's archive with decided matches written by the archive step itself (the
// writer's compact form), for the history page benchmark:
//   kavel_history_fill <folder> <matches> <events per match>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "match_support.hpp"
#include "persistence/archive.hpp"

int main(int argc, char** argv) {
  namespace persistence = kavel::persistence;
  if (argc != 4) {
    std::fprintf(stderr, "usage: kavel_history_fill <folder> <matches> <events>\n");
    return 2;
  }
  auto db = persistence::open_database(argv[1]);
  if (!db.ok()) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }
  const std::uint64_t matches = std::strtoull(argv[2], nullptr, 10), events = std::strtoull(argv[3], nullptr, 10);
  for (std::uint64_t i = 0; i < matches; ++i) {
    persistence::testing::TestMatch match(1 + i * (events + 10));  // ids of one match never meet another's
    match.events(static_cast<std::size_t>(events));
    match.engine.live_state.winner = kavel::match_engine::Side::Rojo;
    match.engine.live_state.finishReason = "Puntos";
    if (auto done = persistence::archive_won_match(*db, match.state(), match.log()); !done.ok()) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      return 1;
    }
  }
  return 0;
}
