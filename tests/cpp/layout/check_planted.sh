#!/usr/bin/env bash
# The include rule catches what it should: in a copy of src/ and of the tree's CMake files, one
# planted include from each folder into a folder it may not use (quoted, angled, in a
# subfolder), includes that climb with "..", a new folder without a row, a link to a target of
# a folder it may not use, a CMakeLists.txt building another folder's file, an outside
# library's header or link outside its home (GLib and GIO among them), the same links written
# in the root CMakeLists.txt, in cmake/*.cmake and in another folder's file, and WebKit given
# by the shell but not PRIVATE (its link, its include folders) must each be reported.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tree="${1:?usage: check_planted.sh TREE}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp -r "$tree/src" "$tmp/src"
(cd "$tree" && find . \( -path './build*' -o -path ./node_modules -o -path ./.git -o -path ./web -o -path ./src \) -prune -o \
   \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -exec cp --parents {} "$tmp" \;)
bash "$here/check_includes.sh" "$tmp" >/dev/null || { echo "the tree itself breaks the rule"; exit 1; }

# folder -> a folder it may not include, and how the include is written.
plants=(
  "core runtime quoted" "channels core quoted" "persistence network angled" "input persistence quoted"
  "legal network quoted" "network runtime angled" "tournament runtime quoted" "updates tournament quoted"
  "runtime commands quoted" "shell runtime angled" "commands lib quoted"
)
expected=()
for p in "${plants[@]}"; do
  read -r from to how <<<"$p"
  sub="$(find "$tmp/src/$from" -mindepth 1 -type d | head -n 1)"
  dir="${sub:-$tmp/src/$from}"
  if [ "$how" = angled ]; then line="#include <$to/planted.hpp>"; else line="#include \"$to/planted.hpp\""; fi
  printf '%s\n' "$line" >"$dir/planted_$from.cpp"
  expected+=("src/$from may not include $to")
done
mkdir "$tmp/src/newfolder"
printf '#include "core/result.hpp"\n' >"$tmp/src/newfolder/x.cpp"
expected+=("src/newfolder has no row")
printf '#include "../commands/dispatcher.hpp"\n' >"$tmp/src/runtime/planted_up.cpp"
expected+=("src/runtime climbs out with ..: runtime/planted_up.cpp")
printf '#include "./../shell/shell.hpp"\n' >"$tmp/src/core/json/planted_up.hpp"
expected+=("src/core climbs out with ..: core/json/planted_up.hpp")
printf 'target_link_libraries(kavel_network\n  PUBLIC kavel_runtime)\n' >>"$tmp/src/network/CMakeLists.txt"
expected+=("src/network may not link runtime (kavel_runtime)")
printf 'add_library(x STATIC ${CMAKE_SOURCE_DIR}/src/shell/shell.cpp)\n' >>"$tmp/src/lib/CMakeLists.txt"
expected+=("src/lib builds a file of src/shell")

# The outside libraries with one home: their headers and links elsewhere (file of src/ | line
# added | what must be reported).
libs=(
  "runtime/planted_gtk.cpp|#include <gtk/gtk.h>|src/runtime may not include <gtk>: runtime/planted_gtk.cpp"
  "commands/planted_webkit.cpp|#include <webkit2/webkit2.h>|src/commands may not include <webkit2>: commands/planted_webkit.cpp"
  "network/planted_sqlite.cpp|#include <sqlite3.h>|src/network may not include <sqlite3.h>: network/planted_sqlite.cpp"
  "core/match_engine/planted_asio.cpp|#include <boost/asio/post.hpp>|src/core may not include <boost/asio>: core/match_engine/planted_asio.cpp"
  "runtime/planted_beast.cpp|#include <boost/beast/http.hpp>|src/runtime may not include <boost/beast>: runtime/planted_beast.cpp"
  "core/match_engine/CMakeLists.txt|target_link_libraries(kavel_match_engine PRIVATE PkgConfig::WEBKIT)|src/core may not link PkgConfig::WEBKIT: core/match_engine/CMakeLists.txt"
  "network/CMakeLists.txt|target_link_libraries(kavel_network PRIVATE SQLite::SQLite3)|src/network may not link SQLite::SQLite3: network/CMakeLists.txt"
  # GLib and GIO outside their homes (the shell and the start-up log's folder).
  "network/planted_glib.cpp|#include <glib.h>|src/network may not include <glib.h>: network/planted_glib.cpp"
  "runtime/planted_gio.cpp|#include <gio/gio.h>|src/runtime may not include <gio>: runtime/planted_gio.cpp"
  "persistence/CMakeLists.txt|target_link_libraries(kavel_persistence PRIVATE PkgConfig::GLIB)|src/persistence may not link PkgConfig::GLIB: persistence/CMakeLists.txt"
)
# Calls on a folder's target written outside it (the root file, cmake/, another folder's file),
# and the shell's WebKit given on (its link, its include folders): file of the tree | line
# added | what must be reported.
sed -i 's/PRIVATE PkgConfig::WEBKIT/PUBLIC PkgConfig::WEBKIT/' "$tmp/src/shell/CMakeLists.txt"
expected+=("src/shell links WebKit PUBLIC, not PRIVATE: src/shell/CMakeLists.txt")
calls=(
  'CMakeLists.txt|target_link_libraries(kavel_match_engine PRIVATE PkgConfig::WEBKIT)|kavel_match_engine (src/core) may not link PkgConfig::WEBKIT: CMakeLists.txt'
  'cmake/planted.cmake|target_link_libraries(kavel_network\n  PUBLIC kavel_runtime)|kavel_network (src/network) may not link runtime (kavel_runtime): cmake/planted.cmake:1'
  'cmake/planted.cmake|target_sources(kavel_persistence PRIVATE ${CMAKE_SOURCE_DIR}/src/network/pairing.cpp)|kavel_persistence (src/persistence) builds a file of src/network: cmake/planted.cmake:3'
  'src/lib/CMakeLists.txt|target_link_libraries(kavel_match_engine PUBLIC kavel_network)|kavel_match_engine (src/core) may not link network (kavel_network): src/lib/CMakeLists.txt'
  'src/shell/CMakeLists.txt|target_include_directories(kavel_shell PUBLIC ${WEBKIT_INCLUDE_DIRS})|src/shell gives WebKit (${WEBKIT_INCLUDE_DIRS}, target_include_directories) PUBLIC, not PRIVATE: src/shell/CMakeLists.txt'
  'CMakeLists.txt|target_include_directories(kavel_shell SYSTEM INTERFACE /usr/include/webkitgtk-4.1)|src/shell gives WebKit (/usr/include/webkitgtk-4.1, target_include_directories) INTERFACE, not PRIVATE: CMakeLists.txt'
)
for l in "${libs[@]/#/src/}" "${calls[@]}"; do
  IFS='|' read -r file line report <<<"$l"
  printf '%b\n' "$line" >>"$tmp/$file"
  expected+=("$report")
done

if out="$(bash "$here/check_includes.sh" "$tmp")"; then
  echo "the planted tree passed"
  exit 1
fi
missed=0
for e in "${expected[@]}"; do
  grep -qF "$e" <<<"$out" || { echo "not reported: $e"; missed=1; }
done
exit "$missed"
