#!/bin/sh
# Layer check: every engine area includes only its own headers and those of
# areas below it, and every area folder has a place in the order.
# The order is the "layers" block of docs/architecture.md: one level per line,
# lowest first; an area may include areas on earlier lines, never one on its
# own line or a later one. Files directly in engine/gameengine/ or
# engine/platform/ belong to no area: anyone may include them.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT: the tree to check, default this one)
# Exit status: 0 clean, 1 offending includes or unplaced folders, 2 no usable block.
set -eu
# Byte-wise matching: quicker, and the same on every machine.
LC_ALL=C
export LC_ALL
case $0 in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
root=$(cd "${1:-$here/..}" && pwd) || exit 2
doc="$root/docs/architecture.md"
[ -f "$doc" ] || { echo "check-layers: $doc not found" >&2; exit 2; }
[ -d "$root/engine" ] || { echo "check-layers: $root/engine not found" >&2; exit 2; }
cd "$root/engine"

# One stream for one awk pass: "D <folder>" for every area folder, then
# "<file>:<line>:<text>" for every include line of every area file
# (/dev/null keeps grep naming the file when it is given only one).
set --
for top in gameengine platform; do
  [ -d "$top" ] && set -- "$@" "$top"
done
{
  for dir in gameengine/*/ platform/*/; do
    [ -d "$dir" ] && echo "D ${dir%/}"
  done
  [ $# -eq 0 ] || find "$@" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.inl' \
    -o -name '*.inc' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \) \
    -exec grep -nE '^[[:space:]]*#[[:space:]]*include' /dev/null {} +
} | awk -v doc="$doc" '
function fatal(message) {
  print "check-layers: " message > "/dev/stderr"
  failed = 2
  exit 2
}
BEGIN {
  state = 0  # 0 before the block, 1 inside, 2 after
  levels = 0
  while ((getline line < doc) > 0) {
    if (state == 0) {
      if (line ~ /^[ \t]*```[ \t]*layers[ \t]*$/) state = 1
      continue
    }
    if (state == 2) {
      if (line ~ /^[ \t]*```[ \t]*layers[ \t]*$/) fatal(doc ": more than one layers block")
      continue
    }
    if (line ~ /^[ \t]*```/) { state = 2; continue }
    sub(/#.*/, "", line)
    n = split(line, names)
    if (n == 0) continue
    levels++
    for (i = 1; i <= n; i++) {
      name = names[i]
      if (name !~ /^(gameengine|platform)\/[A-Za-z0-9_]+$/)
        fatal(doc ": \"" name "\" in the layers block is not an area (gameengine/<area> or platform/<layer>)")
      if (name in level) fatal(doc ": " name " appears twice in the layers block")
      level[name] = levels
    }
  }
  close(doc)
  if (state == 0) fatal(doc ": no ```layers block")
  if (state == 1) fatal(doc ": the layers block is not closed")
  if (levels == 0) fatal(doc ": the layers block names no area")
}
$1 == "D" {
  areas++
  if (!($2 in level)) {
    print "engine/" $2 "/: the area " $2 " has no place in the layers block of docs/architecture.md"
    problems++
  }
  next
}
{
  rest = $0
  colon = index(rest, ":")
  file = substr(rest, 1, colon - 1)
  rest = substr(rest, colon + 1)
  colon = index(rest, ":")
  where = "engine/" file ":" substr(rest, 1, colon - 1)
  text = substr(rest, colon + 1)
  if (split(file, parts, "/") < 3) next  # a file of no area
  area = parts[1] "/" parts[2]
  if (!(area in level)) next  # reported with its folder
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
  quote = substr(text, 1, 1)
  if (quote != "\"" && quote != "<") next  # a macro include names no file here
  path = substr(text, 2)
  stop = index(path, quote == "<" ? ">" : "\"")
  if (stop == 0) next
  path = substr(path, 1, stop - 1)
  if (path ~ /(^|\/)\.\.(\/|$)/) {
    print where ": " area " includes \"" path "\": a path through .. escapes this check; write it from engine/"
    problems++
    next
  }
  if (path !~ /^(gameengine|platform)\/[^\/]+\//) next  # not an area header
  split(path, parts, "/")
  other = parts[1] "/" parts[2]
  if (other == area) next
  checked++
  if (!(other in level)) {
    print where ": " area " includes " other ", which has no place in the layers block"
    problems++
  } else if (level[other] == level[area]) {
    print where ": " area " includes " other ", which shares its level (" level[area] ")"
    problems++
  } else if (level[other] > level[area]) {
    print where ": " area " includes " other ", which is above it (level " level[other] " over " level[area] ")"
    problems++
  }
}
END {
  if (failed) exit failed
  if (problems) {
    print "check-layers: " problems " problem(s); the order is the layers block of docs/architecture.md"
    exit 1
  }
  print "check-layers: " areas + 0 " area folders, " checked + 0 " includes across areas, all reaching down"
}
'
