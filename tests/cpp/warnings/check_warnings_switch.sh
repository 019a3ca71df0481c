#!/bin/sh
# The compiler launcher with KAVEL_WARNINGS_AS_ERRORS=ON, over a stand-in compiler that speaks
# as gcc does in the caller's locale (Spanish where the messages' locale is Spanish): a warning
# fails the compile and is kept beside the object in English, in Spanish and in any locale
# setting; a note alone does not; and the compile's capture is made in the build folder, never
# in the temporary folder. Prints each case that goes wrong; fails on any.
set -u
launcher="${1:?usage: check_warnings_switch.sh COMPILE_WARNINGS_SH}"
build="$(mktemp -d)"
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/obj"
# The stand-in: writes its object, then what it says (warning | note | nothing) in the language
# gettext would choose (the messages' locale from LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE
# before it unless that locale is C), and where its stderr goes.
cat >"$build/cc" <<'STANDIN'
#!/bin/sh
says=$1; shift
while [ $# -gt 0 ]; do [ "$1" = -o ] && obj=$2; shift; done
echo objeto >"$obj"
readlink "/proc/$$/fd/2" >"$obj.stderr-was"
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
case $locale in C | C.* | POSIX) ;; *) locale=${LANGUAGE:-$locale} ;; esac
case "$says:$locale" in
  warning:es*) echo "a.cpp:3:7: aviso: variable 'x' sin usar [-Wunused-variable]" >&2 ;;
  warning:*) echo "a.cpp:3:7: warning: unused variable 'x' [-Wunused-variable]" >&2 ;;
  note:es*) echo "a.cpp:3:7: nota: declarado aquí" >&2 ;;
  note:*) echo "a.cpp:3:7: note: declared here" >&2 ;;
esac
exit 0
STANDIN
chmod +x "$build/cc"

bad=0
# name | what the compiler says | the locale variables of the build | whether the compile fails
while IFS='|' read -r name says vars fails; do
  [ -n "$name" ] || continue
  rm -f "$build/obj/a.o" "$build/obj/a.o.warnings" "$build/obj/a.o.stderr-was"
  (cd "$build" && env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE $vars TMPDIR=/nonexistent/tmp \
     KAVEL_WARNINGS_AS_ERRORS=ON sh "$launcher" ./cc "$says" -c a.cpp -o obj/a.o 2>/dev/null)
  status=$?
  if [ "$fails" = yes ]; then
    [ "$status" -ne 0 ] || { echo "$name: the compile passed"; bad=1; }
    [ ! -e "$build/obj/a.o" ] || { echo "$name: the object was left"; bad=1; }
    [ -s "$build/obj/a.o.warnings" ] || { echo "$name: the warning was not kept beside the object"; bad=1; }
  else
    [ "$status" -eq 0 ] || { echo "$name: the compile failed ($status)"; bad=1; }
    [ -e "$build/obj/a.o" ] || { echo "$name: the object is gone"; bad=1; }
    [ ! -e "$build/obj/a.o.warnings" ] || { echo "$name: a warning was kept"; bad=1; }
  fi
  case "$(cat "$build/obj/a.o.stderr-was" 2>/dev/null)" in
    "$build"/*) ;;
    *) echo "$name: the capture was not in the build folder: $(cat "$build/obj/a.o.stderr-was" 2>/dev/null)"; bad=1 ;;
  esac
done <<'CASES'
in English|warning|LANG=C.UTF-8|yes
LANG Spanish|warning|LANG=es_ES.UTF-8|yes
LC_MESSAGES Spanish|warning|LC_MESSAGES=es_ES.UTF-8|yes
LC_ALL Spanish (LC_MESSAGES cannot win)|warning|LC_ALL=es_ES.UTF-8|yes
LANGUAGE Spanish|warning|LANG=es_ES.UTF-8 LANGUAGE=es|yes
LC_ALL and LANGUAGE Spanish|warning|LC_ALL=es_ES.UTF-8 LANGUAGE=es:en|yes
a note in English|note|LANG=C.UTF-8|no
a note in Spanish|note|LC_ALL=es_ES.UTF-8|no
nothing said|nothing|LC_ALL=es_ES.UTF-8|no
CASES
# No capture is left behind in the build folder.
left="$(find "$build" -name '*.stderr.*')"
[ -z "$left" ] || { echo "captures left: $left"; bad=1; }
exit "$bad"
