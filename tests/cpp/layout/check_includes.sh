#!/usr/bin/env bash
# The folders of src/ include one way: each folder below names the folders its files may
# include from (its own always). Prints every include that breaks the rule; fails on any.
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
)

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$src/$folder" ] || continue
  ok=" $folder ${allowed[$folder]} "
  while IFS= read -r hit; do
    target="${hit#*#include \"}"
    target="${target%%/*}"
    case "$ok" in *" $target "*) ;; *) echo "src/$folder may not include $target: ${hit#"$src/"}"; bad=1 ;; esac
  done < <(grep -rHn --include='*.cpp' --include='*.hpp' --include='*.inl' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$src/$folder" |
           sed -E 's/#[[:space:]]*include[[:space:]]*"/#include "/' || true)
done
exit "$bad"
