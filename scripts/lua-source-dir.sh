#!/bin/sh
# Prints the folder that holds the unpacked lua5.2 source package, outside the
# tree: $QV_LUA_SOURCE_DIR when set, else under the user's cache folder.
# scripts/install-deps.sh fills it; CMake reads it from the same place.
if [ -n "${QV_LUA_SOURCE_DIR:-}" ]; then
  echo "$QV_LUA_SOURCE_DIR"
else
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-build/lua5.2"
fi
