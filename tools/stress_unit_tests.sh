#!/usr/bin/env bash
# Runs the Win32 unit tests under Wine RUNS times (20 unless given) on two
# cores that 30 CPU hogs keep busy (a load of 30 and more, as a shared CI
# machine may have), and fails when any run had a test fail or crash. With
# TESTS=e2e it runs the end-to-end modules instead, 3 times unless given, on
# four cores that 4 hogs keep busy (HOGS and CORES say otherwise for
# either): their runs have limits of a few seconds of their own, as the
# tool's /timeout: is. Each run's CTest output is kept in build/stress/.
# Needs the Win32 build (bash tools/test.sh makes it) and stress(1), which
# it installs where apt-get can.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${TESTS:-unit}" in
  unit) pattern='^win32\.'; runs="${RUNS:-20}"; hogs="${HOGS:-30}"; cores="${CORES:-0,1}" ;;
  e2e) pattern='^e2e_'; runs="${RUNS:-3}"; hogs="${HOGS:-4}"; cores="${CORES:-0-3}" ;;
  *) echo "TESTS is unit or e2e" >&2; exit 2 ;;
esac
command -v stress >/dev/null || apt-get install -y stress >/dev/null
[ -x build/win32/unit_tests.exe ] || { echo "no build/win32/unit_tests.exe: run bash tools/test.sh first" >&2; exit 2; }
mkdir -p build/stress
[ "$(nproc)" -ge 4 ] || cores=0
taskset -c "$cores" stress --cpu "$hogs" >/dev/null 2>&1 &
hogger=$!
trap 'pkill -P $hogger 2>/dev/null; kill $hogger 2>/dev/null || true' EXIT
failed=0
for run in $(seq 1 "$runs"); do
  log="build/stress/${TESTS:-unit}-run$run.log"
  if taskset -c "$cores" ctest --test-dir build/win32 -R "$pattern" -j 12 --output-on-failure >"$log" 2>&1; then
    result="passed"
  else
    result="FAILED: $(grep -c '\*\*\*\|Failed  ' "$log" || true) tests"
    failed=$((failed + 1))
  fi
  echo "run $run of $runs: $result (load$(uptime | sed 's/.*average[s]*://'))"
done
echo "$failed of $runs runs had a test fail or crash"
[ "$failed" -eq 0 ]
