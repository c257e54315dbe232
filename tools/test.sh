#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests of the logic
# (native, with sanitizers; and built for Win32, under Wine), the release
# test and the end-to-end tests of the real .exe under Wine. Each of the two
# is a CMake workflow (CMakePresets.json). Then the PE reader is fuzzed, and
# the PowerShell snippets of the README and docs/ are parsed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

# Tests side by side: the end-to-end modules mostly wait on Wine, each in a
# prefix of its own or taking turns on the shared one.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 4))}"

bash tools/drop_stale_cache.sh native win32
status=0
cmake --workflow --preset native || status=1
cmake --workflow --preset win32 || status=1
# The PE reader under libFuzzer, for a bounded time.
bash tools/fuzz.sh || status=1
# The PowerShell snippets of the README and docs/, in PowerShell's grammar.
bash tools/readme_powershell.sh || status=1
exit $status
