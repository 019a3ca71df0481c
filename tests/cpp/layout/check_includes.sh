#!/usr/bin/env bash
# The folders of src/ include one way: each folder below names the folders its files may
# include from and link against (its own always). Every folder of src/ needs a row. Prints
# every include that breaks the rule ("…" or <…>, any file of the folder), every include
# that climbs with "..", every CMakeLists.txt that links a target of a folder it may not
# use and every CMakeLists.txt that builds a file of another folder; fails on any.
set -euo pipefail
src="${1:?usage: check_includes.sh SRC_DIR}"

declare -A allowed=(
  [core]=""
  [channels]=""
  [persistence]="core channels"
  [input]="core channels"
  [legal]="core channels persistence"
  [network]="core channels persistence"
  [tournament]="core channels network persistence"
  [updates]="core channels network persistence"
  [runtime]="core channels input legal network persistence"
  [shell]="core channels"
  [commands]="core channels input legal network persistence runtime shell tournament updates"
  [lib]="core channels input legal network persistence runtime shell tournament updates commands"
)

bad=0
folders=()
for dir in "$src"/*/; do folders+=("$(basename "$dir")"); done

# target -> the folder whose CMakeLists.txt defines it.
declare -A owner=()
while IFS= read -r hit; do
  file="${hit%%:*}"
  rel="${file#"$src/"}"
  name="$(sed -E 's/.*add_(library|executable)\([[:space:]]*([^[:space:])]+).*/\2/' <<<"$hit")"
  owner[$name]="${rel%%/*}"
done < <(grep -rH -E '^[[:space:]]*add_(library|executable)\(' "$src" --include=CMakeLists.txt || true)
for folder in "${folders[@]}"; do
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "src/$folder has no row in tests/cpp/layout/check_includes.sh"
    bad=1
    continue
  fi
  ok=" $folder ${allowed[$folder]} "
  while IFS= read -r hit; do
    target="${hit#*#include }"
    target="${target:1}"
    target="${target%%/*}"
    case " ${folders[*]} " in *" $target "*) ;; *) continue ;; esac  # a library's own header
    case "$ok" in *" $target "*) ;; *) echo "src/$folder may not include $target: ${hit#"$src/"}"; bad=1 ;; esac
  done < <(grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">/]+/' "$src/$folder" --exclude=CMakeLists.txt |
           sed -E 's/#[[:space:]]*include[[:space:]]*([<"])/#include \1/' || true)
  # The include resolves next to the file first, so ".." would reach any folder.
  while IFS= read -r hit; do
    echo "src/$folder climbs out with ..: ${hit#"$src/"}"; bad=1
  done < <(grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\.(/|[">])' "$src/$folder" --exclude=CMakeLists.txt || true)
  # Any target named in the folder's CMake files (links, generator expressions, lists a loop
  # links) is a dependency on the folder that defines it.
  while IFS= read -r hit; do
    file="${hit%%:*}"; rest="${hit#*:}"; line="${rest%%:*}"; word="${rest#*:}"
    dep="${owner[$word]-}"
    [ -n "$dep" ] || continue
    case "$ok" in *" $dep "*) ;; *) echo "src/$folder may not link $dep ($word): ${file#"$src/"}:$line"; bad=1 ;; esac
  done < <(find "$src/$folder" \( -name CMakeLists.txt -o -name '*.cmake' \) -exec awk '
             { sub(/#.*/, ""); s = $0
               while (match(s, /kavel[-_[:alnum:]]*/)) {
                 print FILENAME ":" FNR ":" substr(s, RSTART, RLENGTH); s = substr(s, RSTART + RLENGTH) } }' {} +)
  while IFS= read -r hit; do
    target="${hit#*CMAKE_SOURCE_DIR\}/src/}"
    target="${target%%/*}"
    [ "$target" = "$folder" ] || { echo "src/$folder builds a file of src/$target: ${hit#"$src/"}"; bad=1; }
  done < <(grep -rHn -E 'CMAKE_SOURCE_DIR\}/src/[^/ )]+/[^ )]*\.(cpp|cc|c)\b' "$src/$folder" --include=CMakeLists.txt || true)
done
exit "$bad"
