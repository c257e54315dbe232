#!/usr/bin/env bash
# Runs zqrenew.exe in its demo sandbox: a Wine prefix under build/demo with
# a Visual Studio 2005 folder, its registry value, five stand-in packages
# and stand-ins for vsvars32.bat and devenv. The tool runs in this
# terminal, so its final prompt waits for a key.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/drop_stale_cache.sh win32
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null

export ZQ_PREFIX="$PWD/build/demo/prefix"
python3 tools/demo_env.py prepare
echo "Running zqrenew.exe:"
echo
set +e
# Wine takes TEMP from the prefix, not from this shell: cmd sets it and starts
# the tool, which keeps this terminal for its output and its key.
temp=$(python3 tools/demo_env.py temp)
exe="Z:$(realpath build/win32/zqrenew.exe | tr / '\\')"
WINEPREFIX="$ZQ_PREFIX" WINEDEBUG=-all wine cmd /c "set TEMP=$temp&& $exe"
status=$?
set -e
echo
echo "zqrenew.exe ended with exit status $status."
echo
python3 tools/demo_env.py report
