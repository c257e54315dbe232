# Puts each deliberate fault into the logic in turn, builds the native unit
# tests and runs them: each fault must be caught by at least one test.
# Usage (from the project root): python3 tools/deliberate_faults.py [NAME ...]
import subprocess, sys
mutations = [
 ("no read-back compare", "src/driver/setup_launch.cc", "if (std::string_view(read_back, length) != batch.bytes) return kChangedBatchCode;", "(void)length;"),
 ("NoDefaultCurrentDirectoryInExePath passed on", "src/driver/setup_environment.cc", 'if (Sets(entry, "NoDefaultCurrentDirectoryInExePath")) continue;', ""),
 ("! allowed in the root", "src/driver/install_root.cc", "case '^': case '!':", "case '^':"),
 ("no hard-link check", "src/system/plain_file.cc", "if (information.nNumberOfLinks != 1) return false;", ""),
 ("no % refusal", "src/driver/setup_launch.cc", "if (batch.path.find('%') != std::string_view::npos) return NotLaunched(tool, win::ERROR_INVALID_NAME);", ""),
 ("no fatal report after held failures", "src/console/console_output.cc", "if (failed_) WriteFailure(system_, failure_unit_, failure_code_);", ""),
 ("watchdog start not awaited", "src/driver/watchdog.cc", "if (thread) system.WaitForSingleObject(started.get(), win::INFINITE);", ""),
 ("wait never returns the watchdog to working", "src/driver/watchdog.cc", "if (!watchdog_.stage_.compare_exchange_strong(expected, kWorking) && expected == kEnding) {", "(void)expected; if (false) {"),
 ("outcome never announced", "src/driver/watchdog.cc", "void Watchdog::Announce(std::uint32_t status) {\n", "void Watchdog::Announce(std::uint32_t status) {\n  return;\n"),
]
only = sys.argv[1:]
for name, path, old, new in mutations:
    if only and name not in only: continue
    s = open(path).read()
    assert old in s, (name, old)
    open(path, "w").write(s.replace(old, new, 1))
    try:
        b = subprocess.run(["cmake", "--build", "--preset", "native"], capture_output=True, text=True)
        if b.returncode != 0:
            print(f"{name}: BUILD FAILED\n{b.stdout[-2000:]}")
            continue
        t = subprocess.run(["./build/native/unit_tests", "--gtest_brief=1"], capture_output=True, text=True, timeout=300)
        failed = [l for l in t.stdout.splitlines() if l.startswith("[  FAILED  ]") and "listed below" not in l]
        print(f"{name}: {'CAUGHT' if t.returncode != 0 else 'NOT CAUGHT'} ({len(failed)} failing) {failed[:3]}")
    finally:
        open(path, "w").write(s)
subprocess.run(["cmake", "--build", "--preset", "native"], capture_output=True)
