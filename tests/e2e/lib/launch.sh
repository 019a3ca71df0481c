#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the program: records the program's pid and exit code.
# KAVEL_NOFILE: the program's limit of open descriptors (soft and hard), as a session may set it.
if [ -n "${KAVEL_NOFILE:-}" ]; then ulimit -n "$KAVEL_NOFILE" || exit 1; fi
"$KAVEL_BINARY" "$@" &
child=$!
echo "$child" > "$KAVEL_RUN_DIR/pid"
trap 'kill -TERM $child 2>/dev/null' TERM INT
wait "$child"
code=$?
# wait returns early when a trapped signal arrives; wait again for the real status.
while kill -0 "$child" 2>/dev/null; do wait "$child"; code=$?; done
echo "$code" > "$KAVEL_RUN_DIR/exit"
exit "$code"
