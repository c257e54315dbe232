// Win32System::RunPackageCode: a package's code run so that a structured
// exception it does not handle itself comes back to the tool at the call.
//
// On x86 a thread's structured exception handlers are a chain of
// registration records on its stack (fs:[0]), innermost first; the system
// offers an exception to each record's handler in turn, after the vectored
// handlers. The call puts a record of its own on the chain for its time:
// what the package's own records let through reaches it.
//
// Around a DllMain the loader has a record of its own, inside the call,
// that takes every exception (the load then fails: with 998 up to Windows
// 7, 1114 after, and the exception's code under Wine; an unload simply
// completes). So while a load or an unload runs, a vectored handler, the
// first time an exception is raised, puts the tool's handler into the
// loader's record: the first record on the chain whose handler lies in
// ntdll, when the exception was not raised inside ntdll itself (where a
// record of ntdll's own may be the one that handles it). What the package
// lets through to the loader then comes to the tool instead, and what its
// own records handle stays the package's; an exception raised inside
// ntdll stays the loader's to answer, there too.
//
// The tool's handler leaves the package where it stands: it puts the chain
// back as it was before the call and resumes the tool after the call,
// with no unwinding, so that none of the package's code runs again. The
// loader may be left holding its lock for this thread.
#include "system/win32_system.h"

#include <cstddef>

#include <windows.h>

namespace zq {
namespace {

struct Registration {  // EXCEPTION_REGISTRATION_RECORD
  Registration* next;
  void* handler;
};

using Handler = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);

struct Guard {
  void* resume[5];   // __builtin_setjmp's buffer: where the tool goes on
  Registration record;  // the call's own record on the chain
  Registration* outer;  // the chain before the call
  DWORD thread;
  bool in_loader;
  Registration* loader_record;  // the loader's record, once its handler is the tool's
  Handler loader_handler;       // the loader's own handler
  void* vectored;               // the vectored handler, during a load or an unload
  CodeCrash crash;
};

// The call in progress: the working thread alone runs a package's code.
Guard* volatile guard_in_progress = nullptr;

constexpr DWORD kUnwinding = 0x6;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND

Registration* Chain() {
  Registration* first = nullptr;
  asm volatile("movl %%fs:0, %0" : "=r"(first));
  return first;
}

void SetChain(Registration* first) { asm volatile("movl %0, %%fs:0" : : "r"(first) : "memory"); }

// The module an address lies in: the base of its image's mapping.
HMODULE ModuleOf(const void* address) {
  MEMORY_BASIC_INFORMATION region = {};
  if (::VirtualQuery(address, &region, sizeof region) == 0 || region.Type != MEM_IMAGE) return nullptr;
  return static_cast<HMODULE>(region.AllocationBase);
}

[[noreturn]] void ResumeTheTool(Guard* guard, const EXCEPTION_RECORD* record) {
  guard->crash.code = record->ExceptionCode;
  guard->crash.address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
  guard->crash.module = ModuleOf(record->ExceptionAddress);
  SetChain(guard->outer);
  __builtin_longjmp(guard->resume, 1);
}

// The handler of the call's own record. During a load or an unload, an
// exception raised inside ntdll is the loader's own (reading an image it
// maps): it goes on to the records outside the call, as it would without
// the call's; should one of them unwind past the call, the call is over.
EXCEPTION_DISPOSITION __cdecl AtTheCall(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
  Guard* const guard = reinterpret_cast<Guard*>(static_cast<char*>(frame) - offsetof(Guard, record));
  if ((record->ExceptionFlags & kUnwinding) != 0) {
    guard_in_progress = nullptr;
    if (guard->vectored != nullptr) ::RemoveVectoredExceptionHandler(guard->vectored);
    return ExceptionContinueSearch;
  }
  if (guard->in_loader && ModuleOf(record->ExceptionAddress) == ::GetModuleHandleA("ntdll.dll")) {
    return ExceptionContinueSearch;
  }
  ResumeTheTool(guard, record);
}

// The handler put into the loader's record. An unwind that passes the
// record, and an exception raised inside ntdll (the loader reading an image
// it maps, which it answers with a failed load), are the loader's own
// business.
EXCEPTION_DISPOSITION __cdecl AtTheLoader(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                          void* dispatcher) {
  Guard* const guard = guard_in_progress;
  if ((record->ExceptionFlags & kUnwinding) != 0 ||
      ModuleOf(record->ExceptionAddress) == ::GetModuleHandleA("ntdll.dll")) {
    return guard->loader_handler(record, frame, context, dispatcher);
  }
  ResumeTheTool(guard, record);
}

LONG CALLBACK WhenRaised(EXCEPTION_POINTERS* exception) {
  Guard* const guard = guard_in_progress;
  if (guard == nullptr || !guard->in_loader || guard->loader_record != nullptr ||
      guard->thread != ::GetCurrentThreadId()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr || ModuleOf(exception->ExceptionRecord->ExceptionAddress) == ntdll) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  for (Registration* record = Chain(); record != &guard->record && record != nullptr &&
                                       record != reinterpret_cast<Registration*>(-1);
       record = record->next) {
    if (ModuleOf(record->handler) == ntdll) {
      guard->loader_record = record;
      guard->loader_handler = reinterpret_cast<Handler>(record->handler);
      record->handler = reinterpret_cast<void*>(&AtTheLoader);
      break;
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool Win32System::RunPackageCode(void (*body)(void* context), void* context, bool in_loader, CodeCrash* crash) {
  Guard guard = {};
  guard.thread = ::GetCurrentThreadId();
  guard.in_loader = in_loader;
  guard.outer = Chain();
  guard.record.next = guard.outer;
  guard.record.handler = reinterpret_cast<void*>(&AtTheCall);
  guard.vectored = in_loader ? ::AddVectoredExceptionHandler(1, &WhenRaised) : nullptr;
  guard_in_progress = &guard;
  volatile bool returned = false;
  if (__builtin_setjmp(guard.resume) == 0) {
    SetChain(&guard.record);
    body(context);
    SetChain(guard.outer);
    returned = true;
  }
  guard_in_progress = nullptr;
  if (guard.vectored != nullptr) ::RemoveVectoredExceptionHandler(guard.vectored);
  if (!returned) *crash = guard.crash;
  return returned;
}

}  // namespace zq
