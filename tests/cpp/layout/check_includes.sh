#!/usr/bin/env bash
# The folders of src/ include one way: each folder below names the folders its files may
# include from and link against (its own always). Every folder of src/ needs a row. Prints
# every include that breaks the rule ("…" or <…>, any file of the folder), every include
# that climbs with "..", every CMakeLists.txt that links a target of a folder it may not
# use and every CMakeLists.txt that builds a file of another folder; the outside libraries
# with one home (GTK/WebKit, GLib/GIO, SQLite, Boost.Asio and Beast): every include of their
# headers and every link to them from another folder. Every CMake file of the tree is read: a
# call on a target of src/ (its links, include folders, options, sources) written anywhere
# (the root CMakeLists.txt, cmake/*.cmake, another folder) is held to the rule of the target's
# folder, and the shell gives WebKit (its link, its include folders, its options) PRIVATE only,
# so its headers never reach the folders that link the shell. Fails on any.
set -euo pipefail
root="${1:?usage: check_includes.sh TREE}"
src="$root/src"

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
  [glib.h]="shell lib" [glib]="shell lib" [glib-object.h]="shell lib" [gio]="shell lib" [gobject]="shell lib"
  [sqlite3.h]="persistence"
  [boost/asio]="network runtime" [boost/asio.hpp]="network runtime"
  [boost/beast]="network" [boost/beast.hpp]="network"
)
# A name in CMake files (extended regex, whole word) -> the folders that may link it.
webkit_names='PkgConfig::WEBKIT|WEBKIT_[A-Z_]+|webkit2?gtk[-.0-9]*|javascriptcoregtk[-.0-9]*|gtk\+?-3(\.0)?'
declare -A lib_links=(
  [$webkit_names]="shell"
  ['PkgConfig::GLIB|GLIB_[A-Z_]+|glib-2\.0|gio-2\.0|gobject-2\.0']="shell lib"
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

# Every CMake file of the tree (build folders and installed packages aside): each call on a
# target of src/ as "file:line|command|target|scope|word", one line a word after the target.
cmake_files() {
  find "$root" \( -path "$root/build*" -o -path "$root/node_modules" -o -path "$root/.git" -o -path "$root/web" \) -prune -o \
    \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -print
}
target_calls() {
  cmake_files | xargs -r awk -v root="$root/" '
    FNR == 1 { if (text != "") scan(); text = ""; file = substr(FILENAME, length(root) + 1) }
    { sub(/#.*/, ""); text = text $0 "\n" }
    END { if (text != "") scan() }
    function scan(   s, call, before, line, n, w, i, scope, cmd, re) {
      s = text; before = ""
      re = "(target_link_libraries|target_include_directories|target_compile_options|target_compile_definitions|target_link_options|target_sources|target_precompile_headers|add_dependencies)[[:space:]]*[(][^)]*[)]"
      while (match(s, re)) {
        before = before substr(s, 1, RSTART - 1); call = substr(s, RSTART, RLENGTH)
        line = 1 + gsub(/\n/, "\n", before)
        cmd = call; sub(/[[:space:]]*[(].*/, "", cmd)
        sub(/^[^(]*[(][[:space:]]*/, "", call); sub(/[)]$/, "", call)
        n = split(call, w, /[[:space:]]+/); scope = "sin ámbito"
        for (i = 2; i <= n; i++) {
          if (w[i] ~ /^(PUBLIC|PRIVATE|INTERFACE)$/) scope = w[i]
          else if (w[i] !~ /^(SYSTEM|BEFORE|AFTER)?$/) print file ":" line "|" cmd "|" w[1] "|" scope "|" w[i]
        }
        before = before substr(s, RSTART, RLENGTH); s = substr(s, RSTART + RLENGTH)
      }
    }'
}
while IFS='|' read -r where cmd target scope word; do
  folder="${owner[$target]-}"
  [ -n "$folder" ] || continue
  ok=" $folder ${allowed[$folder]-} "
  # WebKit given by the shell to the folders that link it.
  if [ "$folder" = shell ] && [ "$scope" != PRIVATE ] && [[ "$word" =~ (^|[^[:alnum:]_:])($webkit_names)([^[:alnum:]_]|$) ]]; then
    case "$cmd" in
      target_link_libraries) echo "src/shell links WebKit $scope, not PRIVATE: $where" ;;
      *) echo "src/shell gives WebKit ($word, $cmd) $scope, not PRIVATE: $where" ;;
    esac
    bad=1
  fi
  # A call in the target's own folder is read above with the rest of its files.
  case "$where" in "src/$folder/"*) continue ;; esac
  dep="${owner[$word]-}"
  if [ -n "$dep" ]; then
    case "$ok" in *" $dep "*) ;; *) echo "$target (src/$folder) may not link $dep ($word): $where"; bad=1 ;; esac
  fi
  for names in "${!lib_links[@]}"; do
    [[ "$word" =~ (^|[^[:alnum:]_:])($names)([^[:alnum:]_]|$) ]] || continue
    case " ${lib_links[$names]} " in *" $folder "*) ;; *) echo "$target (src/$folder) may not link ${BASH_REMATCH[2]}: $where"; bad=1 ;; esac
  done
  if [[ "$word" =~ CMAKE_SOURCE_DIR\}/src/([^/]+)/.*\.(cpp|cc|c)$ ]] && [ "${BASH_REMATCH[1]}" != "$folder" ]; then
    echo "$target (src/$folder) builds a file of src/${BASH_REMATCH[1]}: $where"; bad=1
  fi
done < <(target_calls)
exit "$bad"
