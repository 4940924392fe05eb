#!/bin/sh
# Test of scripts/check-docs.sh: a small tree of pages within bounds, then one
# fault each, and what the check must answer for them.
# Usage: check-docs-test.sh [SCRIPT]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/check-docs.sh}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# repeat COUNT TEXT: TEXT written COUNT times with no separator.
repeat() { awk -v n="$1" -v t="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", t }'; }

base=$tmp/base
mkdir -p "$base/docs/areas"
printf '# game\n\nRun it: `make run`.\n' > "$base/README.md"
{
  echo "# Map"
  echo
  echo "- core: [areas/core.md](areas/core.md)"
  echo "- the render area's seams: [render](areas/render.md#open-seams)"
  # 600 characters, two of them two bytes each in UTF-8: at the limit, not over it.
  printf '%s%s\n' "$(repeat 598 x)" "éé"
} > "$base/docs/architecture.md"
printf '# core\n' > "$base/docs/areas/core.md"
printf '# render\n' > "$base/docs/areas/render.md"
# A seam only a test fills, named by the map's seam table and the render page.
mkdir -p "$base/engine/gameengine/core" "$base/engine/gameengine/app" "$base/tests/core"
cat > "$base/engine/gameengine/core/hooks.h" <<'EOT'
namespace Hooks {
using ThingHook = void (*)(int value);
void SetThingHook(ThingHook hook);
void RunThing(int value);
}  // namespace Hooks
EOT
cat > "$base/engine/gameengine/core/hooks.cpp" <<'EOT'
#include "gameengine/core/hooks.h"
namespace Hooks {
ThingHook gHook = nullptr;
void SetThingHook(ThingHook hook) { gHook = hook; }
void RunThing(int value) {
    if (gHook) gHook(value);
}
}  // namespace Hooks
EOT
printf '#include "gameengine/core/hooks.h"\nvoid Count(int) {}\nvoid Test() { Hooks::SetThingHook(&Count); }\n' \
  > "$base/tests/core/hooks_test.cpp"
{
  echo
  echo "## Open seams"
  echo "| seam (area page) | neutral answer | filled by |"
  echo "|---|---|---|"
  echo "| \`Hooks::SetThingHook\` ([render](areas/render.md#open-seams)) | nothing runs | a thing (\`ThingMaker\` later) |"
} >> "$base/docs/architecture.md"
printf '\n## Open seams\n- `Hooks::SetThingHook`: nothing runs until a thing registers.\n' >> "$base/docs/areas/render.md"

# Each case runs in its own copy of the clean tree; its arguments are the
# expected exit status and a text the output must hold.
case_clean() { :; }
case_big_readme() { repeat 8192 'a' >> README.md; }
case_big_map() { for i in $(seq 1 80); do repeat 550 'b' >> docs/architecture.md; echo >> docs/architecture.md; done; }
case_long_line() { repeat 601 'c' >> docs/architecture.md; echo >> docs/architecture.md; }
case_unlinked_page() { printf '# sound\n' > docs/areas/sound.md; }
case_dot_is_literal() { sed -i 's/(areas\/core.md)/(areas\/corexmd)/' docs/architecture.md; }
case_no_map() { rm docs/architecture.md; }
# The engine's start-up fills the seam: the map's row and the page's go stale.
case_seam_filled() {
  printf '#include "gameengine/core/hooks.h"\nvoid Thing(int) {}\nvoid Install() { Hooks::SetThingHook(&Thing); }\n' \
    > engine/gameengine/app/install.cpp
}
# A row that names a function the engine defines and calls, its filler.
case_seam_names_called_function() {
  printf '| the things ([render](areas/render.md#open-seams)) | none | `Hooks::RunThing` |\n' >> docs/architecture.md
  printf '#include "gameengine/core/hooks.h"\nvoid Frame() { Hooks::RunThing(1); }\n' > engine/gameengine/app/frame.cpp
}
# Seam rows outside the open-seam sections, and names in prose, are not held.
case_seam_outside_open_seams() {
  printf '#include "gameengine/core/hooks.h"\nvoid Thing(int) {}\nvoid Install() { Hooks::SetThingHook(&Thing); }\n' \
    > engine/gameengine/app/install.cpp
  sed -i 's/^## Open seams$/## Registered seams/' docs/architecture.md docs/areas/render.md
}
# A second setter only a test calls, neither listed nor marked; then marked.
case_setter_unlisted() {
  printf 'namespace Hooks {\nvoid SetOtherHook(void (*hook)());\n}\n' >> engine/gameengine/core/hooks.h
  printf 'void Test2() { Hooks::SetOtherHook(nullptr); }\n' >> tests/core/hooks_test.cpp
}
case_setter_marked() {
  printf "namespace Hooks {\n// Test double's entry: the engine sets none.\nvoid SetOtherHook(void (*hook)());\n}\n" \
    >> engine/gameengine/core/hooks.h
  printf 'void Test2() { Hooks::SetOtherHook(nullptr); }\n' >> tests/core/hooks_test.cpp
}
# A setter nothing calls.
case_setter_uncalled() { printf 'namespace Hooks {\nvoid SetUnusedHook(void (*hook)());\n}\n' >> engine/gameengine/core/hooks.h; }
case_conflict_markers() { printf '<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> branch\n' >> docs/areas/core.md; }
# --- Area pages' limits: 16384 bytes a page, 600 characters a line.
# A page of exactly 16384 bytes, lines of 600 characters (two of them two bytes
# each): at the limits, not over them.
case_area_at_limits() {
  { printf '%s%s\n' "$(repeat 598 x)" "éé"; for i in $(seq 1 26); do repeat 600 'y'; echo; done; } > docs/areas/core.md
  size=$(wc -c < docs/areas/core.md); repeat $((16383 - size)) 'z' >> docs/areas/core.md; echo >> docs/areas/core.md
}
case_big_area_page() { for i in $(seq 1 30); do repeat 550 'd' >> docs/areas/render.md; echo >> docs/areas/render.md; done; }
case_long_area_line() { echo >> docs/areas/core.md; repeat 601 'e' >> docs/areas/core.md; echo >> docs/areas/core.md; }
# --- end of the area pages' cases.

passed=0
failed=0
run() {
  name=$1 status=$2 text=$3
  rm -rf "$tmp/case"
  cp -R "$base" "$tmp/case"
  (cd "$tmp/case" && "case_$name")
  set +e
  out=$("$script" "$tmp/case" 2>&1)
  got=$?
  set -e
  if [ "$got" -eq "$status" ] && printf '%s' "$out" | grep -qF "$text"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: exit $got (expected $status), output:"
    printf '%s\n' "$out" | sed 's/^/  /'
  fi
}
run clean 0 "within bounds"
run big_readme 1 "README.md: 82"
run big_map 1 "docs/architecture.md: 4"
run long_line 1 "601 characters, over 600"
run conflict_markers 1 "docs/areas/core.md:2:<<<<<<< HEAD"
run unlinked_page 1 "docs/areas/sound.md: not linked"
run dot_is_literal 1 "docs/areas/core.md: not linked"
run no_map 2 "not found"
run area_at_limits 0 "within bounds"
run big_area_page 1 "bytes, over 16384"
run long_area_line 1 "docs/areas/core.md:3: 601 characters, over 600"
run seam_filled 1 "docs/architecture.md:10: seam row names \`Hooks::SetThingHook\`"
run seam_filled 1 "docs/areas/render.md:4: seam row names \`Hooks::SetThingHook\`"
run seam_filled 1 "check-docs: 2 problem(s)"
run seam_names_called_function 1 "seam row names \`Hooks::RunThing\`, which the engine defines and calls"
run seam_outside_open_seams 0 "no landed seam open"
run setter_unlisted 1 "\`Hooks::SetOtherHook\` is called only by tests"
run setter_marked 0 "no landed seam open"
run setter_uncalled 1 "\`Hooks::SetUnusedHook\` is called by nothing"
echo "check-docs-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
