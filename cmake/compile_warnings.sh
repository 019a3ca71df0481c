#!/bin/sh
# Compiler launcher of every compile (ahead of ccache when that is the launcher too): the
# compiler's warnings are kept beside its object as <object>.warnings, which a compile without
# one removes. With KAVEL_WARNINGS_AS_ERRORS=ON in the environment (scripts/test) a compile that
# warns fails and leaves no object, as -Werror would, yet no compile flag depends on the switch:
# scripts/run and scripts/test share one build without recompiling it.
obj=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && obj=$arg
  prev=$arg
done
err=$(mktemp) || exit 1
"$@" 2>"$err"
status=$?
cat "$err" >&2
if [ -n "$obj" ]; then
  if grep -q 'warning:' "$err"; then cp "$err" "$obj.warnings"; else rm -f "$obj.warnings"; fi
  if [ "$status" -eq 0 ] && [ "${KAVEL_WARNINGS_AS_ERRORS:-OFF}" = ON ] && [ -e "$obj.warnings" ]; then
    rm -f "$obj"
    status=1
  fi
fi
rm -f "$err"
exit "$status"
