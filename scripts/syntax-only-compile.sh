#!/bin/sh
# Compiler launcher of the header check's units (cmake/checkheaders.cmake):
# the compiler parses and checks the unit without generating code
# (-fsyntax-only, a quarter cheaper), still writing its dependency file, and
# the object file the build expects is left empty: nothing links these units.
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : > "$out"
