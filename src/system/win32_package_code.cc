// Win32System::SetUnhandledExceptionFilter: the worker's last word on a
// package's crash. The packages' code runs in the worker alone; an
// exception that nothing of theirs handles reaches the process's filter,
// which tells the tool and ends the worker at once. It ends it with
// TerminateProcess, which calls no DllMain: the crashed package's code
// never runs again, and a loader lock it may hold cannot stop the end.
// The filter runs on the thread that crashed, on what is left of its
// stack (little, after a stack overflow): it uses none of its own beyond
// a few words.
#include "system/win32_system.h"

#include <windows.h>

namespace zq {
namespace {

Loader::CrashReport crash_report = nullptr;

LONG WINAPI AtTheLastHandler(EXCEPTION_POINTERS* exception) {
  static CodeCrash crash;  // off the crashed thread's stack
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  crash.code = record.ExceptionCode;
  crash.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
  MEMORY_BASIC_INFORMATION region = {};
  crash.module = ::VirtualQuery(record.ExceptionAddress, &region, sizeof region) != 0 && region.Type == MEM_IMAGE
                     ? region.AllocationBase
                     : nullptr;
  if (crash_report != nullptr) crash_report(crash);
  ::TerminateProcess(::GetCurrentProcess(), crash.code);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void Win32System::SetUnhandledExceptionFilter(CrashReport report) {
  crash_report = report;
  ::SetUnhandledExceptionFilter(&AtTheLastHandler);
}

}  // namespace zq
