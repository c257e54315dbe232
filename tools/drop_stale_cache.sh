#!/usr/bin/env bash
# Drops the CMake cache of a build folder (build/<preset>) that another
# generator made, so that the preset's own (Ninja) configures it afresh.
# What the folder holds besides (the Wine prefixes) is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in "$@"; do
  cache="build/$preset/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
    rm -rf "$cache" "build/$preset/CMakeFiles"
  fi
done
