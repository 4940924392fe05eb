#!/bin/sh
# Test of scripts/check-layers.sh: small trees with a copy of the real layers
# block, one fault each, and what the check must answer for them.
# Usage: check-layers-test.sh [SCRIPT [ARCHITECTURE_PAGE]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/check-layers.sh}
page=${2:-$here/../../docs/architecture.md}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# file line text: `text` becomes line `line` of the file.
put() {
  awk -v n="$2" -v t="$3" 'NR == n { print t } { print } END { if (NR < n) print t }' "$1" > "$1.new"
  mv "$1.new" "$1"
}

# path line...: a file of those lines, its folders made as needed.
write() {
  path=$1
  shift
  [ -d "${path%/*}" ] || mkdir -p "${path%/*}"
  printf '%s\n' "// $path" "#pragma once" "" "#include <vector>" "$@" > "$path"
}

# The clean tree: a few areas of both families that include only downward,
# a header of no area, a commented-out upward include and a system header.
base=$tmp/base
mkdir -p "$base/docs" "$base/engine"
{
  echo "# Layers"
  echo
  awk 'inside && /^```/ { print; exit } /^```layers[ \t]*$/ { inside = 1 } inside { print }' "$page"
} > "$base/docs/architecture.md"
(
  cd "$base/engine"
  write platform/os/thread.h
  write platform/gpu/device.h '#include "platform/os/thread.h"'
  write platform/audio/audio.h '#include "platform/os/thread.h"'
  write gameengine/buildinfo.h
  write gameengine/core/text/symbol.h '#include "gameengine/buildinfo.h"' '#include "platform/os/thread.h"' \
    '// #include "gameengine/render/mesh.h" would reach up'
  write gameengine/meta/system/stream/metastream.cpp '#include "gameengine/meta/system/stream/metastream.h"' \
    '#include "gameengine/core/text/symbol.h"' '#include "platform/gpu/device.h"'
  write gameengine/render/mesh.h '#include "gameengine/meta/system/stream/metastream.h"'
)

# Each case runs in engine/ of its own copy of the clean tree.
case_upward() { put gameengine/core/text/symbol.h 3 '#include "gameengine/meta/system/stream/metastream.h"'; }
case_peer() { put platform/gpu/device.h 3 '#include "platform/audio/audio.h"'; }
case_platform_up() { put platform/os/thread.h 3 '#  include <gameengine/core/text/symbol.h>'; }
case_dotdot() { put gameengine/core/text/symbol.h 3 '#include "../render/mesh.h"'; }
case_unplaced_folder() { write gameengine/widgets/widget.h; }
case_unplaced_include() { put gameengine/meta/system/stream/metastream.cpp 3 '#include "gameengine/widgets/widget.h"'; }
case_no_block() { printf '# Layers\n\nNo order here.\n' > ../docs/architecture.md; }
case_twice() { put ../docs/architecture.md 4 'gameengine/core'; }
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
done <<'EOF'
clean|0|all reaching down|clean
upward|1|engine/gameengine/core/text/symbol.h:3: gameengine/core includes gameengine/meta, which is above it|case_upward
peer on one line|1|engine/platform/gpu/device.h:3: platform/gpu includes platform/audio, which shares its level|case_peer
platform reaching the engine|1|engine/platform/os/thread.h:3: platform/os includes gameengine/core, which is above it|case_platform_up
path through ..|1|engine/gameengine/core/text/symbol.h:3: gameengine/core includes "../render/mesh.h"|case_dotdot
unplaced folder|1|engine/gameengine/widgets/: the area gameengine/widgets has no place in the layers block|case_unplaced_folder
include of an unplaced area|1|engine/gameengine/meta/system/stream/metastream.cpp:3: gameengine/meta includes gameengine/widgets, which has no place|case_unplaced_include
no block|2|no ```layers block|case_no_block
area named twice|2|gameengine/core appears twice in the layers block|case_twice
EOF

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
