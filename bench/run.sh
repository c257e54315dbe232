#!/usr/bin/env bash
# The benchmark, from a fresh machine: installs what it needs (hyperfine
# besides the build's own tools), builds zqrenew.exe and the empty program,
# and reports the medians and their ratios. Options go to bench.py.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
if ! command -v hyperfine >/dev/null; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
fi
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
exec python3 bench/bench.py "$@"
