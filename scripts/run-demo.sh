#!/bin/sh
# Runs the engine on the demo data in build/demo (its working folder), with
# the demo's cipher configuration, headless where there is no display.
# Usage: scripts/run-demo.sh [EXECUTABLE]   (default build/gameengine)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-build/gameengine}
case $exe in
  /*) ;;
  *) exe=$root/$exe ;;
esac
data=${QUORVANE_DEMO_DATA:-$root/build/demo}
export QUORVANE_LEGACY_CIPHER="${QUORVANE_LEGACY_CIPHER:-$root/demo/demo-cipher.conf}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
fi
cd "$data"
exec "$exe"
