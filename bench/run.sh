#!/usr/bin/env bash
# The benchmark, from a fresh machine: installs what it needs, builds
# zqrenew.exe and the empty program, and reports the medians and their
# ratios. Options go to bench.py.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/drop_stale_cache.sh win32
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
exec python3 bench/bench.py "$@"
