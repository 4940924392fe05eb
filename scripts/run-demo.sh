#!/bin/sh
# Runs the engine on the bundled demo data, headless where there is no display.
set -eu
exe=${1:-build/gameengine}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd "$root/demo"
exec "$root/$exe"
