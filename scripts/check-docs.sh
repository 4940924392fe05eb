#!/bin/sh
# Docs check: the pages a newcomer reads stay short enough to read in minutes.
# README.md under 8 KB; docs/architecture.md (the map) under 40 KB with no
# line over 600 characters; every page of docs/areas/ linked from the map,
# at most 16 KB and no line over 600 characters;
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
# long_lines PAGE NAME: each line of PAGE over the line limit reported as
# "NAME:LINE: N characters", one problem each. Characters, not bytes: UTF-8
# continuation bytes are not counted.
long_lines() {
  long=$(awk -v limit="$line_limit" -v page="$2" '{ s = $0; gsub(/[\200-\277]/, "", s) }
    length(s) > limit { print page ":" NR ": " length(s) " characters, over " limit }' "$1")
  if [ -n "$long" ]; then
    echo "$long"
    problems=$((problems + $(printf '%s\n' "$long" | wc -l)))
  fi
}
long_lines "$map" docs/architecture.md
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

# --- Area pages: each docs/areas/*.md a map read in minutes, at most
# 16384 bytes and no line over 600 characters; the detail lives in the code's
# comments. Reported by page, and by page and line.
area_limit=16384
if [ -d "$root/docs/areas" ]; then
  for page in "$root"/docs/areas/*.md; do
    [ -f "$page" ] || continue
    rel=${page#"$root"/}
    size=$(wc -c < "$page")
    if [ "$size" -gt "$area_limit" ]; then
      echo "$rel: $size bytes, over $area_limit: the detail belongs in the code's comments"
      problems=$((problems + 1))
    fi
    long_lines "$page" "$rel"
  done
fi
# --- end of the area pages' limits.

# A merge's conflict markers left in any page.
for page in "$readme" "$root"/docs/*.md "$root"/docs/areas/*.md; do
  [ -f "$page" ] || continue
  markers=$(grep -nE '^(<<<<<<<|>>>>>>>)( |$)' "$page" || true)
  if [ -n "$markers" ]; then
    printf '%s\n' "$markers" | sed "s|^|${page#"$root"/}:|"
    problems=$((problems + $(printf '%s\n' "$markers" | wc -l)))
  fi
done

# Open seams: a row of the map's seam table or of an area page's "Open seams"
# may not name a function the engine both defines and calls from its own
# code (engine/, tools/): its filler has landed. scripts/list-seams.sh tells.
seams="$(cd "$(dirname "$0")" && pwd)/list-seams.sh"
if [ -d "$root/engine" ] && [ -f "$seams" ]; then
  rows=$(for page in "$map" "$root"/docs/areas/*.md; do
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
  # A setter only tests call is a test double's entry (its header says so) or
  # an open seam the pages list; one that is neither has lost its filler.
  # One nothing calls is dead.
  if doubles=$(sh "$seams" --root "$root"); then
    unlisted=$(printf '%s\n' "$doubles" | awk -F '\t' '$1 == "none" { print $3 ": `" $2 "` is called by nothing: remove it" }')
    if [ -n "$unlisted" ]; then
      printf '%s\n' "$unlisted"
      problems=$((problems + $(printf '%s\n' "$unlisted" | wc -l)))
    fi
    unlisted=$(printf '%s\n' "$doubles" | awk -F '\t' '$1 == "tests" && $5 == "unmarked" { print $2 "\t" $3 }' |
      while IFS="$(printf '\t')" read -r setter where; do
        [ -n "$setter" ] || continue
        printf '%s\n' "$rows" | grep -qF "\`$setter\`" && continue
        echo "$where: \`$setter\` is called only by tests: fill it in the engine, call it a test double's entry in its header, or list it under Open seams"
      done)
    if [ -n "$unlisted" ]; then
      printf '%s\n' "$unlisted"
      problems=$((problems + $(printf '%s\n' "$unlisted" | wc -l)))
    fi
  else
    echo "check-docs: scripts/list-seams.sh failed"
    problems=$((problems + 1))
  fi
fi

if [ "$problems" -gt 0 ]; then
  echo "check-docs: $problems problem(s)"
  exit 1
fi
echo "check-docs: README.md, docs/architecture.md and the area pages within bounds, every area page linked, no landed seam open"
