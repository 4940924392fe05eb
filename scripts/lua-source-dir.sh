#!/bin/sh
# Prints the folder that holds the unpacked lua5.2 source package, outside the
# tree: $QV_LUA_SOURCE_DIR when set, else under the user's cache folder
# ($XDG_CACHE_HOME, ~/.cache, or /var/cache without a home).
# scripts/install-deps.sh fills it; CMake reads it from the same place.
if [ -n "${QV_LUA_SOURCE_DIR:-}" ]; then
  echo "$QV_LUA_SOURCE_DIR"
elif [ -n "${XDG_CACHE_HOME:-}" ]; then
  echo "$XDG_CACHE_HOME/quorvane-build/lua5.2"
elif [ -n "${HOME:-}" ]; then
  echo "$HOME/.cache/quorvane-build/lua5.2"
else
  echo "/var/cache/quorvane-build/lua5.2"
fi
