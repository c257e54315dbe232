// The Win32 unit tests' main: GoogleTest's, and before the process ends, a
// bounded wait until every thread of the process has begun to run; started
// as a child by the processes' contract test, it tells how it was started.
//
// Works around Wine (8.0): a process that ends while one of its threads is
// still starting, before that thread has reached Windows code, dies with
// SIGSEGV in the starting thread's signal handler, after every test has
// passed. Windows ends such a thread with its process. GoogleTest starts one
// itself, at a test's first SCOPED_TRACE or expected failure: the watcher of
// its thread-local values, which on a loaded machine may not have run yet
// when the test ends a few milliseconds later.
#include <atomic>

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

// The threads other than the main one that have begun to run Windows code
// and not ended: each new thread calls the image's TLS callbacks first.
std::atomic<long> threads_running{0};

void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) threads_running.fetch_add(1);
  if (reason == DLL_THREAD_DETACH) threads_running.fetch_sub(1);
}

// Every thread the system lists for this process, the main one among them,
// those still starting too; -1 where the list cannot be had.
long ThreadsListed() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  long count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine alone, where the fault lies: Windows ends a thread that is
// still starting with its process. Bounded well within a test's limit.
void AwaitThreadsStarted() {
  if (!UnderWine()) return;
  constexpr DWORD kMostMilliseconds = 20000;
  constexpr DWORD kPollMilliseconds = 2;
  for (DWORD waited = 0; waited < kMostMilliseconds; waited += kPollMilliseconds) {
    const long listed = ThreadsListed();
    if (listed < 0 || listed <= threads_running.load() + 1) return;
    ::Sleep(kPollMilliseconds);
  }
}

}  // namespace

// In the section the C runtime's TLS directory lists its callbacks from.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK zq_thread_callback = OnThread;

int main(int argc, char** argv) {
  // Started so by the processes' contract test: a child that ends with what
  // it read of its own start, its flags in the high word and its show state
  // in the low one.
  if (argc == 2 && lstrcmpA(argv[1], "--zq-report-startup") == 0) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    return static_cast<int>((startup.dwFlags & 0xFFFF) << 16 | startup.wShowWindow);
  }
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  AwaitThreadsStarted();
  return failed;
}
