#!/usr/bin/env bash
# Runs zqrenew.exe in its demo sandbox: a Wine prefix under build/demo with
# a Visual Studio 2005 folder, its registry value and five stand-in packages. The tool runs in this
# terminal, so its final prompt waits for a key.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null

export ZQ_PREFIX="$PWD/build/demo/prefix"
python3 tools/demo_env.py prepare
echo "Running zqrenew.exe:"
echo
set +e
WINEPREFIX="$ZQ_PREFIX" WINEDEBUG=-all wine build/win32/zqrenew.exe
status=$?
set -e
echo
echo "zqrenew.exe ended with exit status $status."
echo
python3 tools/demo_env.py report
