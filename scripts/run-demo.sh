#!/bin/sh
# Runs the engine on the demo data in build/demo (its working folder), with
# the demo's cipher configuration, headless where there is no display.
# Usage: scripts/run-demo.sh [EXECUTABLE] [--frames N] [--screenshot DIR]
# (default build/gameengine); the flags go to the engine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=build/gameengine
case ${1:-} in
  ""|--*) ;;
  *) exe=$1; shift ;;
esac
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
# A screenshot folder named relative to here stays so in the data folder.
previous=
for argument do
  shift
  if [ "$previous" = "--screenshot" ]; then
    case $argument in
      /*) ;;
      *) argument=$PWD/$argument ;;
    esac
  fi
  set -- "$@" "$argument"
  previous=$argument
done
cd "$data"
exec "$exe" "$@"
