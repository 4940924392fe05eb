#!/bin/sh
# Seams: the registration setters of the engine (Set... functions that keep a
# callback, hook, service table, interface, factory or lookup for later calls)
# and who calls each. A setter only tests call is a test double's entry (its
# header says so), or a seam whose filler has not landed; one nothing calls is
# dead.
# Usage: scripts/list-seams.sh [--root DIR] [--tests-only]
#          prints "state<TAB>Scope::Setter<TAB>header:line<TAB>callers<TAB>mark",
#          state "engine" (engine/ or tools/ calls it), "tests" (only tests/
#          do) or "none"; mark, on a "tests" row, "marked" when the header
#          calls it a test double's entry, else "unmarked"; --tests-only
#          prints the "tests" rows alone.
#        scripts/list-seams.sh [--root DIR] --symbols SYMBOL...
#          prints "SYMBOL<TAB>landed" for each function the engine both
#          declares and calls (or registers) from engine/ or tools/ code, and
#          "SYMBOL<TAB>open" for the rest; "Scope::Name" narrows a name, a
#          trailing "*" takes every name it begins, and a script function
#          "Name" is the engine's "luaName".
#        scripts/list-seams.sh [--root DIR] --routines [--build DIR]
#            [--tool PATH] [--jobs N] [--tests] [--check]
#          lists the routines only tests reach: every function and method
#          defined under engine/ that nothing under engine/ or tools/ uses (a
#          call, its address, a registration table or the code metagen
#          generates from tools/metagen/tables, a call through a virtual base,
#          which uses every override), and every one whose engine users are
#          all listed themselves (a whole chain or cycle nothing else reaches).
#          The references are read by clang from the build's compilation
#          database (DIR/compile_commands.json, default ROOT/build) through
#          tools/routine-refs (PATH, default DIR/tools/routine-refs/routine-
#          refs; N threads, default every core). Prints
#          "routine<TAB>Scope::Name<TAB>file:line<TAB>mark", mark "double",
#          "tool", "specified" or "unmarked" as the comment lines right over
#          a declaration of it say "Test double's entry", "Tool's routine
#          (TOOL)" or "Specified with no engine user named"; --tests reads the
#          tests too and adds a column, "tests" or "none", whether a test uses
#          it. --check prints instead each routine listed but not marked (and
#          not in scripts/routines-open.txt, the routines still to be wired or
#          marked), each mark over a routine the engine uses, and each entry
#          of that list that is not listed unmarked, and fails on any.
#          --refs FILE reads the reader's output saved in FILE instead.
# Exit status: 0; 1 when --check finds a fault or the reader fails; 2 when
# the tree has no engine/, or on a bad argument.
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
mode=table
build= tool= jobs= with_tests= check= refs=
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$(cd "$2" && pwd); shift 2 ;;
    --tests-only) mode=tests; shift ;;
    --symbols) mode=symbols; shift; break ;;
    --routines) mode=routines; shift ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --tool) tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --tests) with_tests=--tests; shift ;;
    --check) check=1; shift ;;
    --refs) refs=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) echo "list-seams: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -d "$root/engine" ] || { echo "list-seams: $root/engine not found" >&2; exit 2; }
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ "$mode" = routines ]; then
  if [ -n "$refs" ]; then
    cp "$refs" "$tmp/refs"
  else
    build=$(cd "${build:-$root/build}" 2>/dev/null && pwd) || { echo "list-seams: no build folder" >&2; exit 2; }
    tool=${tool:-$build/tools/routine-refs/routine-refs}
    [ -x "$tool" ] || { echo "list-seams: $tool not built (the routine-refs target)" >&2; exit 2; }
    # The reader runs clang's front end on several threads; a run it does
    # not finish because it was killed by a signal (seen about once in a few
    # busy runs, never twice in a row) is run again, then on one thread. A
    # unit that does not parse fails at once.
    refs_status=0
    for refs_jobs in "${jobs:-$(nproc)}" "${jobs:-$(nproc)}" 1; do
      refs_status=0
      "$tool" --jobs "$refs_jobs" $with_tests "$build" "$root" > "$tmp/refs" || refs_status=$?
      [ "$refs_status" -ge 128 ] || break
      echo "list-seams: $tool ended by signal $((refs_status - 128)); reading again" >&2
    done
    [ "$refs_status" -eq 0 ] || {
      echo "list-seams: $tool could not read every unit" >&2; exit 1; }
  fi
  # F USR DEF FILE:LINE KIND FLAGS NAME (a declaration), R USR CONTEXT (a use;
  # "-" from outside the engine's functions, "t" from a test), O USR BASE (an
  # override). The engine's users reach out from the uses made outside its
  # functions, main and extern "C" functions, destructors (the compiler calls
  # them where an object ends, which no reference shows), and overrides of a
  # library's methods; a use reaches what it names, a base's use its overrides.
  awk -F'\t' -v tests="$with_tests" '
  function comment(s) { return s ~ /^[ \t]*(\/\/|\/\*|\*)/ }
  # The mark in the comment lines right over a declaration (past the lines of
  # the declaration itself: a template head, a return type on its own line).
  function mark(at,   f, n, k, i, text, m) {
    f = at; sub(/:[0-9]+$/, "", f); n = substr(at, length(f) + 2) + 0
    if (!(f in loaded)) { loaded[f] = 1; k = 0; while ((getline text < f) > 0) src[f, ++k] = text; close(f) }
    i = n - 1
    while (i > 0 && n - i < 4 && (f, i) in src && !comment(src[f, i]) && src[f, i] !~ /[;{}:][ \t]*$/ &&
           src[f, i] !~ /^[ \t]*(#.*)?$/) i--
    m = ""
    for (; i > 0 && (f, i) in src && comment(src[f, i]); i--) {
      text = src[f, i]
      if (index(text, "Test double\047s entry")) m = "double"
      else if (text ~ /Tool\047s routine \([^)]+\)/) m = "tool"
      else if (index(text, "Specified with no engine user named")) m = "specified"
    }
    return m
  }
  $1 == "F" {
    known[$2] = 1; name[$2] = $7; kind[$2] = $5; flags[$2] = $6
    if ($3 == 1) { defined[$2] = 1; if (!($2 in defat)) defat[$2] = $4 }
    else if (!($2 in declat)) declat[$2] = $4
    if (!(($2 SUBSEP $4) in atseen)) { atseen[$2, $4] = 1; at[$2] = at[$2] " " $4 }
    if ($6 ~ /e/ || $5 == "destructor") root[$2] = 1
    next
  }
  $1 == "R" && $3 == "t" { bytest[$2] = 1; next }
  # USRs hold spaces ("operator bool"): lists of them are joined with \001.
  $1 == "R" { if ($3 == "-") root[$2] = 1; else adj[$3] = adj[$3] "\001" $2; next }
  $1 == "O" { over[$2] = over[$2] "\001" $3; adj[$3] = adj[$3] "\001" $2; next }
  END {
    for (u in over) { n = split(over[u], b, "\001"); for (i = 2; i <= n; i++) if (!(b[i] in known)) root[u] = 1 }
    q = 0
    for (u in root) { queue[++q] = u; used[u] = 1 }
    for (h = 1; h <= q; h++) {
      n = split(adj[queue[h]], t, "\001")
      for (i = 1; i <= n; i++) if (!(t[i] in used)) { used[t[i]] = 1; queue[++q] = t[i] }
    }
    for (u in defined) {
      # Destructors, defaulted and deleted functions and lambdas are the
      # compiler'"'"'s to call.
      if (kind[u] == "destructor" || flags[u] ~ /[xle]/) continue
      n = split(at[u], places, " "); m = ""
      for (i = 1; i <= n; i++) if ((k = mark(places[i])) != "") { m = k; where = places[i] }
      first = (u in declat) ? declat[u] : defat[u]
      if (u in used) {
        if (m != "") printf "used\t%s\t%s\t%s\n", name[u], where, m
        continue
      }
      printf "routine\t%s\t%s\t%s%s\n", name[u], first, m == "" ? "unmarked" : m,
        tests == "" ? "" : (u in bytest) ? "\ttests" : "\tnone"
    }
  }' "$tmp/refs" | sort -t "$(printf '\t')" -k3,3 -k2,2 > "$tmp/routines"
  if [ -z "$check" ]; then grep '^routine' "$tmp/routines" || true; exit 0; fi
  # scripts/routines-open.txt may list routines still to be wired or marked,
  # one "file<TAB>Scope::Name" a line; a listed one that is marked, used or
  # gone is reported too, so the list only shrinks.
  open=scripts/routines-open.txt
  [ -f "$open" ] || open=/dev/null
  awk -F'\t' -v open="$open" '
    FILENAME == open { if ($0 !~ /^(#|$)/) { pending[$1 "\t" $2]++; order[++n] = $1 "\t" $2 } next }
    $1 == "routine" && $4 == "unmarked" {
      split($3, w, ":")
      if (pending[w[1] "\t" $2] > 0) { pending[w[1] "\t" $2]--; still++ }
      else { printf "list-seams: %s (%s): no engine user and no mark\n", $2, $3; bad++ }
    }
    $1 == "used" { printf "list-seams: %s (%s): marked (%s), but the engine uses it\n", $2, $3, $4; bad++ }
    $1 == "routine" { listed++ }
    END {
      for (i = 1; i <= n; i++) if (pending[order[i]] > 0) {
        pending[order[i]]--; split(order[i], e, "\t")
        printf "list-seams: %s (%s): in scripts/routines-open.txt, but not listed unmarked\n", e[2], e[1]; bad++
      }
      printf "list-seams: %d routines only tests reach (%d of them still open), %d faults\n", listed, still, bad
      exit bad > 0
    }' "$open" "$tmp/routines"
  exit $?
fi
dirs=
for d in engine tools tests; do [ -d "$d" ] && dirs="$dirs $d"; done
find $dirs -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) | sort > "$tmp/files"
grep '^engine/.*\.h$' "$tmp/files" > "$tmp/headers" || true

# Comment and string text removed, so a name in prose is no reference.
clean='function clean(s) {
  gsub(/"([^"\\]|\\.)*"/, "\"\"", s); gsub(/\047([^\047\\]|\\.)*\047/, "\"\"", s)
  sub(/\/\/.*/, "", s)
  while (match(s, /\/\*([^*]|\*+[^*\/])*\*+\//)) s = substr(s, 1, RSTART - 1) " " substr(s, RSTART + RLENGTH)
  if (s ~ /^[ \t]*(\*|\/\*)/) s = ""
  return s
}'

# Every Set... declaration of the engine's headers with its scope (the classes
# and namespaces around it) and its parameters.
xargs awk "$clean"'
FNR == 1 { depth = 0; pending = ""; joining = 0 }
{
  s = clean($0)
  if (joining) { buf = buf " " s; if (index(s, ")")) { emit(); joining = 0 } }
  else if (match(s, /(^|[^A-Za-z0-9_:.>])Set[A-Z][A-Za-z0-9_]*[ \t]*\(/)) {
    pre = substr(s, 1, RSTART); decl = substr(s, RSTART); sub(/^[^S]*/, "", decl)
    name = decl; sub(/[ \t]*\(.*/, "", name)
    if (pre ~ /[A-Za-z0-9_>*&][ \t]*$/ && pre !~ /(^|[^A-Za-z0-9_])(return|else|case|new|throw)[ \t]*$/) {
      line = FNR; buf = decl
      if (index(decl, ")")) emit(); else joining = 1
    }
  }
  t = s
  while (t != "") {
    o = index(t, "{"); c = index(t, "}")
    if (o == 0 && c == 0) break
    if (o && (c == 0 || o < c)) {
      head = pending " " substr(t, 1, o - 1); nm = ""
      while (match(head, /(namespace|class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[^;(]*$/)) {
        nm = substr(head, RSTART); head = substr(head, RSTART + 1); sub(/^(namespace|class|struct)[ \t]+/, "", nm); sub(/[^A-Za-z0-9_].*/, "", nm)
      }
      scope[++depth] = nm; pending = ""; t = substr(t, o + 1)
    } else { if (depth > 0) depth--; pending = ""; t = substr(t, c + 1) }
  }
  if (s ~ /(namespace|class|struct)[ \t]+[A-Za-z_]/ && s !~ /[{;]/) pending = s
}
function emit(   q, i, p) {
  q = ""
  for (i = 1; i <= depth; i++) if (scope[i] != "") q = (q == "" ? scope[i] : q "::" scope[i])
  p = buf; sub(/^[^(]*\(/, "", p); sub(/\)[^)]*$/, "", p)
  printf "%s\t%d\t%s\t%s\t%s\n", FILENAME, line, q, name, p
}' < "$tmp/headers" > "$tmp/decls"

# Names of callable types: aliases and typedefs of function pointers or
# std::function.
xargs grep -hoE '^[ \t]*using[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*=.*(\(\*|std::function|\)[ \t]*\()' < "$tmp/headers" |
  sed -E 's/^[ \t]*using[ \t]+([A-Za-z0-9_]+).*/\1/' > "$tmp/callables" || true
xargs grep -hoE 'typedef[^;]*\([ \t]*\*[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\)' < "$tmp/headers" |
  sed -E 's/.*\([ \t]*\*[ \t]*([A-Za-z0-9_]+)[ \t]*\).*/\1/' >> "$tmp/callables" || true

# A registration setter takes a callable, or a service table, hook table,
# interface or factory (named so), or is named for one.
kinds='Services|Service|Hooks|Hook|Sources|Callbacks|Callback|Sink|Provider|Factory|Lookup|Handler|Listener|Query|Resolver|Writer|Reader|Loader|Opener|Creator|Recorder|Drawer|Transport|BackEnd|Backend'
awk -F'\t' -v kinds="$kinds" '
FNR == NR { callable[$1] = 1; next }
{
  p = $5; reg = ($4 ~ ("(" kinds "|Override|Function)$"))
  if (p ~ /std::function|\(\*/) reg = 1
  n = split(p, parts, ",")
  for (i = 1; i <= n; i++) {
    t = parts[i]; sub(/=.*/, "", t); gsub(/const|[&*]/, " ", t)
    m = split(t, w, /[ \t]+/); c = 0
    for (j = 1; j <= m; j++) if (w[j] != "") words[++c] = w[j]
    ty = (c >= 2 ? words[c - 1] : words[c]); sub(/.*::/, "", ty)
    if (ty in callable || ty ~ ("(" kinds ")$")) reg = 1
  }
  # A setter of a script callback by its function name belongs to the script
  # API, not to a seam.
  if ($4 ~ /(Callback|Function)$/ && p ~ /(^|,)[ \t]*(const[ \t]+)?(String|LuaRef|CallbackList)[ \t&]/) reg = 0
  if (reg) print
}' "$tmp/callables" "$tmp/decls" > "$tmp/setters"

# The includes of each file, as "file<TAB>included".
xargs grep -HoE '^[ \t]*#[ \t]*include[ \t]+"[^"]+"' < "$tmp/files" |
  sed -E 's/^([^:]*):[ \t]*#[ \t]*include[ \t]+"([^"]+)"/\1\t\2/' > "$tmp/includes" || true

: > "$tmp/wanted"
: > "$tmp/table"
: > "$tmp/mentions"
if [ "$mode" = symbols ]; then
  for sym in "$@"; do printf '%s\n' "$sym" >> "$tmp/wanted"; done
  [ -s "$tmp/wanted" ] || exit 0
  # A setter's answer is its row of the table.
  sh "$0" --root "$root" > "$tmp/table"
  : > "$tmp/setters"
  # The files that name each scope a symbol is given with.
  for scope in $(sed -n 's/::[^:]*$//p' "$tmp/wanted" | sed 's/.*:://' | sort -u); do
    xargs grep -lw -- "$scope" < "$tmp/files" | sed "s/\$/\t$scope/" >> "$tmp/mentions" || true
  done
  # Candidate names: each symbol's last part (and lua<Name>), as word prefixes.
  sed -E 's/.*:://; s/\*$//' "$tmp/wanted" | sed -E 's/^(.*)$/\1\nlua\1/' | sort -u > "$tmp/names"
else
  cut -f4 "$tmp/setters" | sort -u > "$tmp/names"
fi
[ -s "$tmp/names" ] || exit 0
sed -E 's/^(.*)$/(^|[^A-Za-z0-9_])\1/' "$tmp/names" > "$tmp/patterns"
xargs grep -HnE -f "$tmp/patterns" < "$tmp/files" > "$tmp/refs" || true

# Each reference sorted into a declaration or definition (a type before the
# name) or a use; a use names its scope ("Scope::Name") or, bare or through an
# object, belongs to the setters whose header its file includes.
awk -F'\t' -v mode="$mode" "$clean"'
function base(f) { sub(/.*\//, "", f); sub(/\.[^.]*$/, "", f); return f }
function dir(f) { sub(/\/[^\/]*$/, "", f); return f }
FILENAME ~ /setters$/ {
  n = ++count; file[n] = $1; line[n] = $2; scope[n] = $3; name[n] = $4
  q = $3; sub(/.*::/, "", q); last[n] = q; decls[$4]++
  inc = $1; sub(/^engine\//, "", inc); hpath[n] = inc
  want[$4] = 1; next
}
FILENAME ~ /wanted$/ {
  n = ++count; sym[n] = $0; nm = $0; sub(/.*::/, "", nm); q = ""
  if (index($0, "::")) { q = $0; sub(/::[^:]*$/, "", q); sub(/.*::/, "", q) }
  prefix[n] = sub(/\*$/, "", nm); name[n] = nm; last[n] = q; next
}
FILENAME ~ /includes$/ { includes[$1 "\t" $2] = 1; next }
FILENAME ~ /mentions$/ { mentions[$1 "\t" $2] = 1; next }
FILENAME ~ /table$/ { rows++; tstate[rows] = $1; tname[rows] = $2; next }
{
  f = $0; sub(/:.*/, "", f); rest = substr($0, length(f) + 2); ln = rest; sub(/:.*/, "", ln)
  s = clean(substr(rest, length(ln) + 2))
  done = ""
  while (match(s, /[A-Za-z_][A-Za-z0-9_]*/)) {
    word = substr(s, RSTART, RLENGTH); pre = done substr(s, 1, RSTART - 1); s = substr(s, RSTART + RLENGTH)
    done = pre word
    after = s; sub(/^[ \t]*/, "", after)
    q = ""; p = pre
    if (match(p, /[A-Za-z_][A-Za-z0-9_]*::[ \t]*$/)) { q = substr(p, RSTART); sub(/::.*/, "", q) }
    while (match(p, /[A-Za-z_][A-Za-z0-9_<>,]*::[ \t]*$/)) p = substr(p, 1, RSTART - 1)
    sub(/[ \t]+$/, "", p)
    isdef = (substr(after, 1, 1) == "(" && p ~ /[A-Za-z0-9_>*&]$/ && p !~ /->$/ && p !~ /(^|[^A-Za-z0-9_])(return|else|case|new|delete|throw|co_return|and|or|not)$/)
    if (mode == "symbols") symbolword(f, word, q, isdef, after)
    else if (word in want && !isdef) use(f, word, q)
  }
}
# Whether the few lines over a declaration mark it as a test double entry.
function marked(f, n,   k, text, found) {
  k = 0; found = 0
  while (k < n && (getline text < f) > 0)
    if (++k >= n - 4 && k < n && index(text, "Test double\047s entry")) found = 1
  close(f)
  return found
}
function use(f, word, q,   i, hit) {
  for (i = 1; i <= count; i++) {
    if (name[i] != word) continue
    hit = 0
    if (q != "") hit = (q == last[i] || index("::" scope[i] "::", "::" q "::") > 0)
    else if (decls[word] == 1) hit = 1
    else hit = (f "\t" hpath[i]) in includes || (dir(f) == dir(file[i]) && base(f) == base(file[i]))
    if (hit) callers[i] = callers[i] " " f
  }
}
function symbolword(f, word, q, isdef, after,   i, nm) {
  for (i = 1; i <= count; i++) {
    nm = name[i]
    if (!(word == nm || word == "lua" nm || (prefix[i] && (index(word, nm) == 1 || index(word, "lua" nm) == 1)))) continue
    if (last[i] != "" && !(q == last[i] || (q == "" && (f "\t" last[i]) in mentions))) continue
    # A class is no function: its constructors do not count.
    if (pre ~ /(^|[^A-Za-z0-9_])(class|struct|enum)[ \t]+$/) { if (!prefix[i]) istype[i] = 1 }
    else if (isdef) defined[i] = 1
    else if (f !~ /^tests\//) used[i] = 1
  }
}
END {
  if (mode == "symbols") {
    for (i = 1; i <= count; i++) {
      state = (defined[i] && used[i] && !istype[i]) ? "landed" : "open"
      for (r = 1; r <= rows; r++) {
        n = split(tname[r], part, "::")
        if (part[n] == name[i] && !prefix[i] && (last[i] == "" || (n > 1 && part[n - 1] == last[i])))
          state = tstate[r] == "engine" ? "landed" : "open"
      }
      printf "%s\t%s\n", sym[i], state
    }
    exit
  }
  for (i = 1; i <= count; i++) {
    n = split(callers[i], c, " "); delete seen; list = ""; engine = 0; tests = 0
    for (j = 1; j <= n; j++) {
      if (c[j] in seen) continue
      seen[c[j]] = 1; list = list (list == "" ? "" : " ") c[j]
      if (c[j] ~ /^tests\//) tests = 1; else engine = 1
    }
    state = engine ? "engine" : tests ? "tests" : "none"
    if (mode == "tests" && state != "tests") continue
    printf "%s\t%s%s\t%s:%d\t%s\t%s\n", state, scope[i] == "" ? "" : scope[i] "::", name[i], file[i], line[i], list,
      state == "tests" ? (marked(file[i], line[i]) ? "marked" : "unmarked") : ""
  }
}' "$tmp/setters" "$tmp/wanted" "$tmp/includes" "$tmp/mentions" "$tmp/table" "$tmp/refs" > "$tmp/out"
sort -t "$(printf '\t')" -k1,1 -k2,2 "$tmp/out"
