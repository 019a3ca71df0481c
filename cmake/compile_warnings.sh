#!/bin/sh
# Compiler launcher of every compile (ahead of ccache when that is the launcher too): the
# compiler's warnings are kept beside its object as <object>.warnings, which a compile without
# one removes. With KAVEL_WARNINGS_AS_ERRORS=ON in the environment (scripts/test) a compile that
# warns fails and leaves no object, as -Werror would, yet no compile flag depends on the switch:
# scripts/run and scripts/test share one build without recompiling it.
# A warning is known in any language: the compiler runs with LC_MESSAGES=C, and a translated
# one (LC_ALL or LANGUAGE win over LC_MESSAGES) still carries gcc's and clang's untranslated
# option tag, "[-W…]". The capture is kept beside the object, in the build folder, never in
# the machine's shared temporary folder.
obj=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && obj=$arg
  prev=$arg
done
err=$(mktemp "${obj:-compile}.stderr.XXXXXX" 2>/dev/null || mktemp ./compile.stderr.XXXXXX) || exit 1
LC_MESSAGES=C "$@" 2>"$err"
status=$?
cat "$err" >&2
if [ -n "$obj" ]; then
  if grep -Eq 'warning:|\[-W[^]=]+\]' "$err"; then cp "$err" "$obj.warnings"; else rm -f "$obj.warnings"; fi
  if [ "$status" -eq 0 ] && [ "${KAVEL_WARNINGS_AS_ERRORS:-OFF}" = ON ] && [ -e "$obj.warnings" ]; then
    rm -f "$obj"
    status=1
  fi
fi
rm -f "$err"
exit "$status"
