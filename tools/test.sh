#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests of the logic
# (native, with sanitizers; and built for Win32, under Wine), the release
# test and the end-to-end tests of the real .exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32

status=0
ctest --preset native || status=1
ctest --preset win32 || status=1
exit $status
