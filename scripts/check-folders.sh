#!/bin/sh
# Folder check: inside an area, the folders keep an order as the areas do.
# An area page docs/areas/<area>.md may hold one "folders" block: the area's
# first-level folders, one level per line, lowest first. A file in a folder
# may include headers of its own folder (and the folders below it in the
# tree) and of folders on earlier lines, never of a folder on its own line or
# a later one. Every first-level folder of an area with a block must have a
# place in it. Files directly in the area folder are the area's own: they
# may include any folder, and any folder may include them.
# scripts/folder-exceptions.txt may list upward includes still being taken
# apart, one "engine/<file> <included path>" per line; a listed include that
# is gone is reported too, so the list only shrinks.
# Usage: scripts/check-folders.sh [ROOT]   (ROOT: the tree to check, default this one)
# Exit status: 0 clean, 1 offending includes or unplaced folders, 2 a broken block.
set -eu
LC_ALL=C
export LC_ALL
case $0 in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
root=$(cd "${1:-$here/..}" && pwd) || exit 2
[ -d "$root/engine/gameengine" ] || { echo "check-folders: $root/engine/gameengine not found" >&2; exit 2; }
exceptions="$root/scripts/folder-exceptions.txt"
[ -f "$exceptions" ] || exceptions=/dev/null
cd "$root"

status=0
areas=0
for page in docs/areas/*.md; do
  [ -f "$page" ] || continue
  grep -q '^[ \t]*```[ \t]*folders[ \t]*$' "$page" || continue
  area=${page##*/}
  area=${area%.md}
  dir=engine/gameengine/$area
  if [ ! -d "$dir" ]; then
    echo "check-folders: $page has a folders block but $dir does not exist" >&2
    status=2
    continue
  fi
  areas=$((areas + 1))
  {
    for sub in "$dir"/*/; do
      [ -d "$sub" ] && echo "D ${sub#"$dir"/}" | sed 's|/$||'
    done
    echo "X"
    cat "$exceptions"
    echo "I"
    find "$dir" -type f \( -name '*.h' -o -name '*.inl' -o -name '*.inc' -o -name '*.cpp' \) \
      -exec grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"gameengine/'"$area"'/' /dev/null {} +
  } | awk -v page="$page" -v area="$area" -v dir="$dir" '
function fatal(message) {
  print "check-folders: " message > "/dev/stderr"
  failed = 2
  exit 2
}
BEGIN {
  state = 0
  levels = 0
  while ((getline line < page) > 0) {
    if (state == 0) {
      if (line ~ /^[ \t]*```[ \t]*folders[ \t]*$/) state = 1
      continue
    }
    if (state == 2) {
      if (line ~ /^[ \t]*```[ \t]*folders[ \t]*$/) fatal(page ": more than one folders block")
      continue
    }
    if (line ~ /^[ \t]*```/) { state = 2; continue }
    sub(/#.*/, "", line)
    n = split(line, names)
    if (n == 0) continue
    levels++
    for (i = 1; i <= n; i++) {
      if (names[i] !~ /^[A-Za-z0-9_]+$/) fatal(page ": \"" names[i] "\" in the folders block is not a folder name")
      if (names[i] in level) fatal(page ": " names[i] " appears twice in the folders block")
      level[names[i]] = levels
    }
  }
  close(page)
  if (state == 1) fatal(page ": the folders block is not closed")
  mode = "D"
}
$0 == "X" { mode = "X"; next }
$0 == "I" { mode = "I"; next }
mode == "D" {
  present[$2] = 1
  if (!($2 in level)) {
    print dir "/" $2 "/: no place in the folders block of " page
    problems++
  }
  next
}
mode == "X" {
  if (NF >= 2 && $1 !~ /^#/) { allowed[$1 " " $2] = 1 }
  next
}
{
  rest = $0
  colon = index(rest, ":")
  file = substr(rest, 1, colon - 1)
  rest = substr(rest, colon + 1)
  colon = index(rest, ":")
  where = file ":" substr(rest, 1, colon - 1)
  text = substr(rest, colon + 1)
  inner = substr(file, length(dir) + 2)
  if (index(inner, "/") == 0) next  # a file of the area itself
  from = substr(inner, 1, index(inner, "/") - 1)
  if (!(from in level)) next  # reported with its folder
  match(text, /"gameengine\/[^"]*"/)
  path = substr(text, RSTART + 1, RLENGTH - 2)
  target = substr(path, length("gameengine/" area "/") + 1)
  if (index(target, "/") == 0) next  # a header of the area itself
  to = substr(target, 1, index(target, "/") - 1)
  if (to == from) next
  checked++
  key = file " " path
  if (!(to in level)) {
    print where ": " from "/ includes " path ", whose folder has no place in " page
    problems++
  } else if (level[to] >= level[from]) {
    if (key in allowed) { used[key] = 1; excepted++; next }
    print where ": " from "/ includes " path ", which is " (level[to] == level[from] ? "on its own level" : "above it") " (" to "/ at " level[to] ", " from "/ at " level[from] ")"
    problems++
  }
}
END {
  if (failed) exit failed
  for (f in level)
    if (!(f in present)) { print page ": " f " is in the folders block but " dir "/" f "/ does not exist"; problems++ }
  for (k in allowed) {
    split(k, p, " ")
    if (index(p[1], dir "/") == 1 && !(k in used)) {
      print "scripts/folder-exceptions.txt: \"" k "\" no longer reaches up; take the line out"
      problems++
    }
  }
  if (problems) {
    print "check-folders: " area ": " problems " problem(s); the order is the folders block of " page
    exit 1
  }
  print "check-folders: " area ": " checked + 0 " includes across its folders, all reaching down" (excepted ? " but " excepted " listed in scripts/folder-exceptions.txt" : "")
}
' || status=$?
done
[ "$areas" -gt 0 ] || echo "check-folders: no area page has a folders block"
exit "$status"
