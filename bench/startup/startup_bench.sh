#!/usr/bin/env bash
# Start-up benchmark: time from process start to the window "main" mapped on the X server, and the
# resident memory after start (the program alone and with its web processes). Run under Xvfb:
#   xvfb-run -a bench/startup/startup_bench.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KAVEL_BINARY:-$root/build/src/lib/kavel-dorun}
runs=${1:-5}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() { local c; for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
tree_rss_kb() {
  local total=0 p
  for p in $1 $(descendants "$1"); do total=$((total + $(rss_kb "$p"))); done
  echo $total
}
times=()
for i in $(seq "$runs"); do
  tmp=$(mktemp -d)
  export HOME=$tmp XDG_DATA_HOME=$tmp/d XDG_CONFIG_HOME=$tmp/c XDG_CACHE_HOME=$tmp/k XDG_STATE_HOME=$tmp/s LOCALAPPDATA=$tmp/l
  start=$(date +%s%N)
  "$bin" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"KAVEL DORUN"'; do
    if ! kill -0 $pid 2>/dev/null; then echo "el programa terminó antes de mostrar la ventana"; exit 1; fi
    sleep 0.005
  done
  shown=$(date +%s%N)
  times+=($(( (shown - start) / 1000000 )))
  sleep 3
  echo "run $i: ventana main visible en ${times[-1]} ms; RSS programa $(( $(rss_kb $pid) / 1024 )) MiB, con procesos web $(( $(tree_rss_kb $pid) / 1024 )) MiB"
  kill $pid; wait $pid 2>/dev/null || true
  rm -rf "$tmp"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "mediana de arranque: ${sorted[$(( ${#sorted[@]} / 2 ))]} ms sobre $runs arranques"
