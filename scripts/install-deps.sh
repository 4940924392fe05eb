#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need,
# and fetches the Lua 5.2 source package the script runtime is built from.
# Package lists live in scripts/deps/*.txt (one file per area). A machine that
# already has everything is left alone and needs no network.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
pkgs=$(cat "$here"/deps/*.txt | sed 's/#.*//' | tr -s ' \t\n' ' ')
missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

# Lua is built from Debian's source package with Debian's patches applied,
# kept outside the tree; CMake reads it from the folder lua-source-dir.sh names.
lua_dir=$("$here"/lua-source-dir.sh)
lua_stamp="$lua_dir/.unpacked"
need_lua=""
[ -f "$lua_stamp" ] || need_lua=1

[ -z "$missing" ] && [ -z "$need_lua" ] && exit 0

# The apt configuration folder (another one only to try the entry derivation).
apt_etc=${QV_APT_ETC:-/etc/apt}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

# True when apt already knows a source-package entry.
has_deb_src() {
  for f in $apt_etc/sources.list $apt_etc/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in $apt_etc/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^Types:([[:space:]].*)?[[:space:]]deb-src([[:space:]]|$)' "$f" && return 0
  done
  return 1
}

# A deb-src twin of every configured Debian entry: same URIs, suites and
# components, in the format it was found in, written to files of our own.
add_deb_src() {
  tmp=$(mktemp -d)
  for f in $apt_etc/sources.list $apt_etc/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -i debian |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$tmp/one-line" || true
  done
  for f in $apt_etc/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas are separated by blank lines; keep enabled "deb" stanzas whose
    # URIs name a Debian archive, with Types rewritten.
    awk '
      function flush() {
        if (n > 0 && isdeb && isdebian && enabled) {
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; isdeb = 0; isdebian = 0; enabled = 1
      }
      BEGIN { n = 0; enabled = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      {
        line = $0
        if (tolower(line) ~ /^types:/) {
          if (line ~ /(^|[[:space:]:])deb([[:space:]]|$)/) isdeb = 1
          line = "Types: deb-src"
        }
        if (tolower(line) ~ /^uris:/ && tolower(line) ~ /debian/) isdebian = 1
        if (tolower(line) ~ /^enabled:[[:space:]]*no/) enabled = 0
        lines[++n] = line
      }
      END { flush() }
    ' "$f" >> "$tmp/deb822"
  done
  if [ -s "$tmp/one-line" ]; then
    $SUDO cp "$tmp/one-line" $apt_etc/sources.list.d/quorvane-deb-src.list
  fi
  if [ -s "$tmp/deb822" ]; then
    $SUDO cp "$tmp/deb822" $apt_etc/sources.list.d/quorvane-deb-src.sources
  fi
  rm -rf "$tmp"
  if ! has_deb_src; then
    echo "install-deps: no Debian source entry found to derive a deb-src entry from" >&2
    exit 1
  fi
}

if [ -n "$need_lua" ] && ! has_deb_src; then
  echo "install-deps: adding a deb-src entry for the Lua source package"
  add_deb_src
fi

$SUDO apt-get update
if [ -n "$missing" ]; then
  echo "install-deps: installing:$missing"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi

if [ -n "$need_lua" ]; then
  echo "install-deps: fetching the lua5.2 source package into $lua_dir"
  download="$lua_dir.download"
  mkdir -p "$download"
  if ! ls "$download"/lua5.2_*.dsc > /dev/null 2>&1; then
    (cd "$download" && apt-get source --download-only lua5.2)
  fi
  rm -rf "$lua_dir"
  dsc=$(ls "$download"/lua5.2_*.dsc | head -n 1)
  dpkg-source -x "$dsc" "$lua_dir"
  basename "$dsc" .dsc > "$lua_stamp"
  rm -rf "$download"
fi
