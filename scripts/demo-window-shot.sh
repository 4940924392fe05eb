#!/bin/sh
# The README's picture of the demo in its window: the demo game run as
# `make run` runs it on an Xvfb server started here, its window read back
# through X (build/tools/window-shot) once the game offers its choices, the
# pointer over the first.
# Usage: scripts/demo-window-shot.sh [OUT.png]   (default docs/demo-window.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/demo-window.png}
case $out in
  /*) ;;
  *) out=$PWD/$out ;;
esac
work=$(mktemp -d)
xvfb=
engine=
finish() {
  [ -n "$engine" ] && kill "$engine" 2>/dev/null && wait "$engine" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  [ $tries -le 100 ] || { echo "demo-window-shot: Xvfb reported no display" >&2; exit 1; }
  sleep 0.1
done
display=:$(cat "$work/display")
# User folders of the run's own: the player's preferences stay untouched.
for d in data config cache runtime; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
env DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy \
    "$root/scripts/run-demo.sh" "$root/build/gameengine" >"$work/out" 2>"$work/err" &
engine=$!
tries=0
# The choices are offered under the loading screen; the demo says when it
# has gone (its program builds of the first frames may take seconds).
while ! grep -q "demo: choice 2:" "$work/out" || ! grep -q "demo: the scene shows" "$work/out"; do
  tries=$((tries + 1))
  [ $tries -le 1800 ] || { echo "demo-window-shot: the demo offered no choices" >&2; cat "$work/err" >&2; exit 1; }
  sleep 0.1
done
sleep 1  # a frame or two of the scene with its choices
# The pointer over the first choice, which lights up under it (xdotool moves
# it, as a player's mouse would).
window=$(DISPLAY="$display" xdotool search --onlyvisible --name '^Quorvane Games$' 2>/dev/null | head -n 1)
if [ -n "$window" ]; then
  DISPLAY="$display" xdotool mousemove --window "$window" 560 462
  sleep 2
fi
DISPLAY="$display" "$root/build/tools/window-shot/window-shot" "$out"
