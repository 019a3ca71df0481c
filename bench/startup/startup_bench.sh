#!/usr/bin/env bash
# Start-up benchmark: time from process start to the window "main" mapped on the X server, and the
# resident memory after start (the program alone and with its web processes), each start beside a
# start of the bare WebKitGTK window (build/bench/startup/kavel_bare_webkit_window), alternating.
# Run under Xvfb:
#   xvfb-run -a bench/startup/startup_bench.sh [runs]
# KAVEL_STARTUP_WAIT_S: seconds from the window shown to the memory reading (10).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KAVEL_BINARY:-$root/build/src/lib/kavel-dorun}
bare=${KAVEL_BARE_BINARY:-$root/build/bench/startup/kavel_bare_webkit_window}
runs=${1:-5}
wait_s=${KAVEL_STARTUP_WAIT_S:-10}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
tree_rss_kb() {
  local total=0 p
  for p in $1 $(descendants "$1"); do total=$((total + $(rss_kb "$p"))); done
  echo $total
}
# One start of $1 whose window is titled $2: sets ms, rss and tree (kB).
start_once() {
  local tmp start pid
  tmp=$(mktemp -d)
  export HOME=$tmp XDG_DATA_HOME=$tmp/d XDG_CONFIG_HOME=$tmp/c XDG_CACHE_HOME=$tmp/k XDG_STATE_HOME=$tmp/s LOCALAPPDATA=$tmp/l
  start=$(date +%s%N)
  "$1" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q "\"$2\""; do
    if ! kill -0 $pid 2>/dev/null; then echo "$1 terminó antes de mostrar la ventana"; exit 1; fi
    sleep 0.005
  done
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep "$wait_s"
  rss=$(rss_kb $pid)
  tree=$(tree_rss_kb $pid)
  kill $pid; wait $pid 2>/dev/null || true
  rm -rf "$tmp"
}
times=()
bare_times=()
for i in $(seq "$runs"); do
  start_once "$bare" "BARE WEBKIT"
  bare_times+=("$ms"); bare_rss=$rss
  start_once "$bin" "KAVEL DORUN"
  times+=("$ms")
  echo "run $i (carga $(cut -d' ' -f1 /proc/loadavg)): ventana main visible en $ms ms (ventana básica ${bare_times[-1]} ms," \
    "$(awk -v a="$ms" -v b="${bare_times[-1]}" 'BEGIN {printf "%.2f", a / b}')×); RSS a los $wait_s s: programa" \
    "$(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}') MiB, ventana básica $(awk -v k="$bare_rss" 'BEGIN {printf "%.1f", k / 1024}') MiB" \
    "(+$(awk -v a="$rss" -v b="$bare_rss" 'BEGIN {printf "%.1f", (a - b) / 1024}')); con procesos web $(( tree / 1024 )) MiB"
done
median() { local s; s=($(printf '%s\n' "$@" | sort -n)); echo "${s[$(( ${#s[@]} / 2 ))]}"; }
m=$(median "${times[@]}"); b=$(median "${bare_times[@]}")
echo "mediana de arranque: $m ms (ventana básica $b ms, $(awk -v a="$m" -v b="$b" 'BEGIN {printf "%.2f", a / b}')×) sobre $runs arranques"
