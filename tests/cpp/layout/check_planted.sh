#!/usr/bin/env bash
# The include rule catches what it should: in a copy of src/, one planted include from each
# folder into a folder it may not use (quoted, angled, in a subfolder), includes that climb
# with "..", a new folder without a row, a link to a target of a folder it may not use and
# a CMakeLists.txt building another folder's file must each be reported.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${1:?usage: check_planted.sh SRC_DIR}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp -r "$src" "$tmp/src"
bash "$here/check_includes.sh" "$tmp/src" >/dev/null || { echo "the tree itself breaks the rule"; exit 1; }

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

if out="$(bash "$here/check_includes.sh" "$tmp/src")"; then
  echo "the planted tree passed"
  exit 1
fi
missed=0
for e in "${expected[@]}"; do
  grep -qF "$e" <<<"$out" || { echo "not reported: $e"; missed=1; }
done
exit "$missed"
