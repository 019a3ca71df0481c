#!/usr/bin/env bash
# The folders of src/ include one way: each folder below names the folders its files may
# include from and link against (its own always). Every folder of src/ needs a row. Prints
# every include that breaks the rule ("…" or <…>, any file of the folder), every include
# that climbs with "..", every CMakeLists.txt that links a target of a folder it may not
# use and every CMakeLists.txt that builds a file of another folder; the outside libraries
# with one home (GTK/WebKit, SQLite, Boost.Asio and Beast): every include of their headers
# and every link to them from another folder, and a link of WebKit from src/shell that is not
# PRIVATE (its headers would reach the folders that link the shell); fails on any.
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

# Header (a folder or a file of the include path) -> the folders that may include it.
declare -A lib_headers=(
  [gtk]="shell" [gdk]="shell" [webkit2]="shell" [jsc]="shell" [JavaScriptCore]="shell"
  [sqlite3.h]="persistence"
  [boost/asio]="network runtime" [boost/asio.hpp]="network runtime"
  [boost/beast]="network" [boost/beast.hpp]="network"
)
# A name in CMake files (extended regex, whole word) -> the folders that may link it.
declare -A lib_links=(
  ['PkgConfig::WEBKIT|WEBKIT_[A-Z_]+|webkit2gtk[-.0-9]*|javascriptcoregtk[-.0-9]*|gtk\+?-3(\.0)?']="shell"
  ['SQLite::SQLite3|SQLite3_[A-Z_]+|sqlite3']="persistence"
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
  # The outside libraries' headers, by the path the include names.
  while IFS= read -r hit; do
    header="$(sed -E 's/.*#[[:space:]]*include[[:space:]]*[<"]([^">]+)[">].*/\1/' <<<"$hit")"
    for lib in "${!lib_headers[@]}"; do
      [ "$header" = "$lib" ] || [ "${header#"$lib"/}" != "$header" ] || continue
      case " ${lib_headers[$lib]} " in *" $folder "*) ;; *) echo "src/$folder may not include <$lib>: ${hit#"$src/"}"; bad=1 ;; esac
    done
  done < <(grep -rHn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$src/$folder" --exclude=CMakeLists.txt --exclude='*.cmake' || true)
  # Their link names in the folder's CMake files, comments aside.
  for names in "${!lib_links[@]}"; do
    case " ${lib_links[$names]} " in *" $folder "*) continue ;; esac
    while IFS= read -r hit; do
      echo "src/$folder may not link ${hit##* }: ${hit% *}"; bad=1
    done < <(find "$src/$folder" \( -name CMakeLists.txt -o -name '*.cmake' \) -exec awk -v root="$src/" -v re="(^|[^[:alnum:]_:])($names)([^[:alnum:]_]|$)" '
               { sub(/#.*/, ""); s = $0
                 while (match(s, re)) {
                   w = substr(s, RSTART, RLENGTH); sub(/^[^[:alnum:]_]/, "", w); sub(/[^[:alnum:]_]$/, "", w)
                   f = substr(FILENAME, length(root) + 1)
                   print f ":" FNR " " w; s = substr(s, RSTART + RLENGTH) } }' {} +)
  done
done

# The shell links WebKit PRIVATE: a folder that links the shell gets no GTK header.
while IFS= read -r hit; do
  echo "src/shell links WebKit ${hit##*:}, not PRIVATE: ${hit%:*}"; bad=1
done < <(find "$src/shell" \( -name CMakeLists.txt -o -name '*.cmake' \) -exec awk -v root="$src/" '
           FNR == 1 { if (text != "") scan(); text = ""; file = substr(FILENAME, length(root) + 1) }
           { sub(/#.*/, ""); text = text $0 "\n" }
           END { scan() }
           function scan(   s, call, before, line, n, w, i, scope) {
             s = text; before = ""
             while (match(s, /target_link_libraries[[:space:]]*\([^)]*\)/)) {
               before = before substr(s, 1, RSTART - 1); call = substr(s, RSTART, RLENGTH)
               line = 1 + gsub(/\n/, "\n", before)
               sub(/^target_link_libraries[[:space:]]*\(/, "", call); sub(/\)$/, "", call)
               n = split(call, w, /[[:space:]]+/); scope = "sin ámbito"
               for (i = 1; i <= n; i++) {
                 if (w[i] ~ /^(PUBLIC|PRIVATE|INTERFACE)$/) scope = w[i]
                 else if (w[i] == "PkgConfig::WEBKIT" && scope != "PRIVATE") print file ":" line ":" scope
               }
               before = before substr(s, RSTART, RLENGTH); s = substr(s, RSTART + RLENGTH)
             }
           }' {} +)
exit "$bad"
