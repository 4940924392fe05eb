#!/bin/sh
# Docs check: the pages a newcomer reads stay short enough to read in minutes.
# README.md under 8 KB; docs/architecture.md (the map) under 40 KB with no
# line over 600 characters; every page of docs/areas/ linked from the map;
# no page left with a merge's conflict markers; no open-seam row naming a
# function the engine defines and calls.
# Usage: scripts/check-docs.sh [ROOT]   (ROOT: the tree to check, default this one)
# Exit status: 0 clean, 1 a page out of bounds or unlinked, 2 a page missing.
set -eu
export LC_ALL=C
root=$(cd "${1:-$(dirname "$0")/..}" && pwd) || exit 2
readme="$root/README.md"
map="$root/docs/architecture.md"
for page in "$readme" "$map"; do
  [ -f "$page" ] || { echo "check-docs: $page not found" >&2; exit 2; }
done

readme_limit=8192
map_limit=40960
line_limit=600
problems=0

size=$(wc -c < "$readme")
if [ "$size" -ge "$readme_limit" ]; then
  echo "README.md: $size bytes, over $readme_limit: build detail belongs in docs/building.md"
  problems=$((problems + 1))
fi
size=$(wc -c < "$map")
if [ "$size" -ge "$map_limit" ]; then
  echo "docs/architecture.md: $size bytes, over $map_limit: an area's detail belongs on its page in docs/areas/"
  problems=$((problems + 1))
fi
# Characters, not bytes: UTF-8 continuation bytes are not counted.
long=$(awk -v limit="$line_limit" '{ s = $0; gsub(/[\200-\277]/, "", s) }
  length(s) > limit { print "docs/architecture.md:" NR ": " length(s) " characters, over " limit }' "$map")
if [ -n "$long" ]; then
  echo "$long"
  problems=$((problems + $(printf '%s\n' "$long" | wc -l)))
fi
if [ -d "$root/docs/areas" ]; then
  for page in "$root"/docs/areas/*.md; do
    [ -f "$page" ] || continue
    name=${page##*/}
    pattern=$(printf '%s' "$name" | sed 's/[].[*^$\\]/\\&/g')
    # A link is "(areas/<name>)" or "(areas/<name>#...)".
    if ! grep -qE "\(areas/$pattern(#[^)]*)?\)" "$map"; then
      echo "docs/areas/$name: not linked from docs/architecture.md"
      problems=$((problems + 1))
    fi
  done
fi

# A merge's conflict markers left in any page.
for page in "$readme" "$root"/docs/*.md "$root"/docs/areas/*.md; do
  [ -f "$page" ] || continue
  markers=$(grep -nE '^(<<<<<<<|>>>>>>>)( |$)' "$page" || true)
  if [ -n "$markers" ]; then
    printf '%s\n' "$markers" | sed "s|^|${page#"$root"/}:|"
    problems=$((problems + $(printf '%s\n' "$markers" | wc -l)))
  fi
done

# Open seams: a row of the map's seam table may not name a function the
# engine both defines and calls from its own code (engine/, tools/): its
# filler has landed. scripts/list-seams.sh tells.
seams="$(cd "$(dirname "$0")" && pwd)/list-seams.sh"
if [ -d "$root/engine" ] && [ -f "$seams" ]; then
  rows=$(for page in "$map"; do
    [ -f "$page" ] || continue
    awk -v page="${page#"$root"/}" '/^## / { open = ($0 ~ /^## Open seams/) }
      open && /^(\||- )/ { print page ":" NR ":" $0 }' "$page"
  done)
  symbols=$(printf '%s\n' "$rows" | grep -o '`[^`]*`' | tr -d '`' |
    grep -E '^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*\*?$' | sort -u || true)
  if [ -n "$symbols" ]; then
    set -f  # a name ending in "*" is a prefix, not a file pattern
    # shellcheck disable=SC2086
    if answers=$(sh "$seams" --root "$root" --symbols $symbols); then
      landed=$(printf '%s\n' "$answers" | awk -F '\t' '$2 == "landed" { print $1 }')
    else
      echo "check-docs: scripts/list-seams.sh failed"
      problems=$((problems + 1))
      landed=
    fi
    for symbol in $landed; do
      printf '%s\n' "$rows" | grep -F "\`$symbol\`" | cut -d: -f1,2 | while read -r where; do
        echo "$where: seam row names \`$symbol\`, which the engine defines and calls: its filler has landed"
      done
      problems=$((problems + $(printf '%s\n' "$rows" | grep -cF "\`$symbol\`")))
    done
    set +f
  fi
fi

if [ "$problems" -gt 0 ]; then
  echo "check-docs: $problems problem(s)"
  exit 1
fi
echo "check-docs: README.md and docs/architecture.md within bounds, every area page linked, no landed seam open"
