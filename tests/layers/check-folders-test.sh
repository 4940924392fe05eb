#!/bin/sh
# Test of scripts/check-folders.sh: a small area with a folders block, one
# fault each, and what the check must answer for them.
# Usage: check-folders-test.sh [SCRIPT]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/check-folders.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# path line...: a file of those lines, its folders made as needed.
write() {
  path=$1
  shift
  [ -d "${path%/*}" ] || mkdir -p "${path%/*}"
  printf '%s\n' "// $path" "#pragma once" "" "#include <vector>" "$@" > "$path"
}

# The clean tree: an area "gfxarea" with three folders in order, a nested
# folder, a file of the area itself and an include of another area.
base=$tmp/base
mkdir -p "$base/docs/areas" "$base/engine/gameengine" "$base/scripts"
cat > "$base/docs/areas/gfxarea.md" <<'PAGE'
# gfxarea

```folders
low
middle peer   # two folders on one level
high
```
PAGE
(
  cd "$base/engine/gameengine"
  write core/base.h
  write gfxarea/gfxarea.h '#include "gameengine/gfxarea/high/top.h"'
  write gfxarea/low/bottom.h '#include "gameengine/core/base.h"' '#include "gameengine/gfxarea/gfxarea.h"'
  write gfxarea/low/nested/deep.h '#include "gameengine/gfxarea/low/bottom.h"'
  write gfxarea/middle/mid.cpp '#include "gameengine/gfxarea/low/nested/deep.h"'
  write gfxarea/peer/other.h '#include "gameengine/gfxarea/low/bottom.h"'
  write gfxarea/high/top.h '#include "gameengine/gfxarea/middle/mid.h"' '#include "gameengine/gfxarea/peer/other.h"'
)

case_upward() { write gameengine/gfxarea/low/bottom.h '#include "gameengine/gfxarea/high/top.h"'; }
case_peer() { write gameengine/gfxarea/peer/other.h '#include "gameengine/gfxarea/middle/mid.h"'; }
case_unplaced() { write gameengine/gfxarea/extra/thing.h; }
case_missing() { rm -r gameengine/gfxarea/peer; write gameengine/gfxarea/high/top.h; }
case_listed() {
  write gameengine/gfxarea/low/bottom.h '#include "gameengine/gfxarea/high/top.h"'
  echo "engine/gameengine/gfxarea/low/bottom.h gameengine/gfxarea/high/top.h" > ../scripts/folder-exceptions.txt
}
case_stale() { echo "engine/gameengine/gfxarea/low/bottom.h gameengine/gfxarea/high/top.h" > ../scripts/folder-exceptions.txt; }
case_twice() { printf '```folders\nlow\nlow\n```\n' > ../docs/areas/gfxarea.md; }
clean() { :; }

passed=0
failed=0
# name | exit status | text the output must hold | set-up
while IFS='|' read -r name status text setup; do
  [ -n "$name" ] || continue
  tree=$tmp/$name
  cp -R "$base" "$tree"
  (cd "$tree/engine" && "$setup")
  got=0
  out=$("$script" "$tree" 2>&1 </dev/null) || got=$?
  if [ "$got" -eq "$status" ] && printf '%s\n' "$out" | grep -qF -- "$text"; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name: exit $got (wanted $status), wanted a line with: $text"
    printf '%s\n' "$out" | sed 's/^/    /'
  fi
done <<'CASES'
clean|0|gfxarea: 4 includes across its folders, all reaching down|clean
upward|1|engine/gameengine/gfxarea/low/bottom.h:5: low/ includes gameengine/gfxarea/high/top.h, which is above it|case_upward
peer on one level|1|peer/ includes gameengine/gfxarea/middle/mid.h, which is on its own level|case_peer
unplaced folder|1|engine/gameengine/gfxarea/extra/: no place in the folders block|case_unplaced
listed folder missing|1|peer is in the folders block but engine/gameengine/gfxarea/peer/ does not exist|case_missing
listed exception|0|but 1 listed in scripts/folder-exceptions.txt|case_listed
stale exception|1|no longer reaches up; take the line out|case_stale
folder named twice|2|low appears twice in the folders block|case_twice
CASES

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
