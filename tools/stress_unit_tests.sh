#!/usr/bin/env bash
# Runs the Win32 unit tests under Wine RUNS times (20 unless given) on two
# cores that 30 CPU hogs keep busy (a load of 30 and more, as a shared CI
# machine may have), and fails when any run had a test fail or crash. Each
# run's CTest output is kept in build/stress/. Needs the Win32 build (bash
# tools/test.sh makes it) and stress(1), which it installs where apt-get can.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-20}"
command -v stress >/dev/null || apt-get install -y stress >/dev/null
[ -x build/win32/unit_tests.exe ] || { echo "no build/win32/unit_tests.exe: run bash tools/test.sh first" >&2; exit 2; }
mkdir -p build/stress
cores=0,1
[ "$(nproc)" -ge 2 ] || cores=0
taskset -c "$cores" stress --cpu 30 >/dev/null 2>&1 &
hogs=$!
trap 'pkill -P $hogs 2>/dev/null; kill $hogs 2>/dev/null || true' EXIT
failed=0
for run in $(seq 1 "$runs"); do
  log="build/stress/run$run.log"
  if taskset -c "$cores" ctest --test-dir build/win32 -R '^win32\.' -j 12 --output-on-failure >"$log" 2>&1; then
    result="passed"
  else
    result="FAILED: $(grep -c '\*\*\*\|Failed  ' "$log" || true) tests"
    failed=$((failed + 1))
  fi
  echo "run $run of $runs: $result (load$(uptime | sed 's/.*average[s]*://'))"
done
echo "$failed of $runs runs had a test fail or crash"
[ "$failed" -eq 0 ]
