#include "support/fake_sync.h"

#include <cstring>

#include "support/fake_system.h"

namespace zq {

FakeSync::FakeSync() {
  AddObject(kMutex, FakeObject{"mutex", {}, [this](std::uint32_t ms) { return WaitForMutex(ms); }, {}});
  // The events the tool waits for are set by the time it waits.
  AddObject(kEvent, FakeObject{"event", {}, [](std::uint32_t) { return win::WAIT_OBJECT_0; }, {}});
  AddObject(kWatchdogThread, FakeObject{"watchdog", {}, {}, {}});
  AddObject(kNamespace, FakeObject{"namespace", {}, {}, {}});
}

std::uint32_t FakeSync::SleepEx(std::uint32_t milliseconds, bool alertable) {
  calls.push_back("SleepEx " + std::to_string(milliseconds) + (alertable ? " alertable" : ""));
  if (milliseconds == win::INFINITE && !alertable) throw ThreadStopped{};
  if (milliseconds != win::INFINITE) tick_count += milliseconds;
  return 0;
}

std::uint32_t FakeSync::GetTickCount() {
  calls.push_back("GetTickCount");
  return tick_count;
}

Handle FakeSync::CreateThread(ThreadStart start, void* parameter) {
  calls.push_back("CreateThread");
  threads_.emplace_back(start, parameter);
  return kWatchdogThread;
}

bool FakeSync::RunThread(std::size_t index) {
  if (index >= threads_.size()) return false;
  threads_[index].first(threads_[index].second);
  return true;
}

Handle FakeSync::CreateEventA(bool manual_reset, bool initial_state) {
  calls.push_back(std::string("CreateEventA") + (manual_reset ? " manual" : "") + (initial_state ? " set" : ""));
  return kEvent;
}

bool FakeSync::SetEvent(Handle event) {
  calls.push_back(std::string("SetEvent ") + (event == kEvent ? "event" : "other"));
  return true;
}

Handle FakeSync::CreateMutexA(bool initial_owner, const char* name) {
  calls.push_back(std::string("CreateMutexA ") + (initial_owner ? "owned " : "") + name);
  mutex_name = name;
  if (mutex_error) return Fail<Handle>(*mutex_error, nullptr);
  if (mutex_unavailable) return Fail<Handle>(win::ERROR_NOT_ENOUGH_MEMORY, nullptr);
  return kMutex;
}

Handle FakeSync::OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) {
  calls.push_back("OpenMutexA " + Hex(desired_access) + (inherit_handle ? " inherit " : " ") + name);
  mutex_name = name;
  // The mutex exists while a renewal holds it, to the end of its process.
  if (!mutex_held_by_other) return Fail<Handle>(win::ERROR_FILE_NOT_FOUND, nullptr);
  return kMutex;
}

std::uint32_t FakeSync::WaitForMutex(std::uint32_t milliseconds) {
  if (mutex_abandoned) {
    mutex_abandoned = false;
    return win::WAIT_ABANDONED;
  }
  if (!mutex_held_by_other) return win::WAIT_OBJECT_0;
  if (milliseconds != 0 && on_mutex_wait) on_mutex_wait(whole());
  if (mutex_released_after_ms && *mutex_released_after_ms <= milliseconds) {
    mutex_held_by_other = false;
    return win::WAIT_OBJECT_0;
  }
  // A wait that would never end.
  if (milliseconds == win::INFINITE) return Fail(win::ERROR_INVALID_HANDLE, win::WAIT_FAILED);
  return win::WAIT_TIMEOUT;
}

Handle FakeSync::CreateBoundaryDescriptorW(const wchar_t* name, std::uint32_t flags) {
  calls.push_back("CreateBoundaryDescriptorW " + Utf8(name) + " " + std::to_string(flags));
  if (!private_namespaces) return Fail<Handle>(namespace_error, nullptr);
  return kBoundary;
}

bool FakeSync::CreateWellKnownSid(std::uint32_t sid_type, void* sid, std::uint32_t* sid_size) {
  calls.push_back("CreateWellKnownSid " + std::to_string(sid_type));
  if (*sid_size < 16) return Fail(122u, false);  // ERROR_INSUFFICIENT_BUFFER
  std::memset(sid, 0x5A, 16);
  *sid_size = 16;
  return true;
}

bool FakeSync::AddSIDToBoundaryDescriptor(Handle* boundary, void*) {
  calls.push_back(std::string("AddSIDToBoundaryDescriptor ") + (*boundary == kBoundary ? "boundary" : "other"));
  return true;
}

void FakeSync::DeleteBoundaryDescriptor(Handle boundary) {
  calls.push_back(std::string("DeleteBoundaryDescriptor ") + (boundary == kBoundary ? "boundary" : "other"));
}

bool FakeSync::ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                    void** descriptor) {
  security_descriptor_ = Utf8(text);
  calls.push_back("ConvertStringSecurityDescriptorToSecurityDescriptorW " + security_descriptor_ + " " +
                  std::to_string(revision));
  *descriptor = &security_descriptor_;
  return true;
}

void* FakeSync::LocalFree(void* memory) {
  calls.push_back(std::string("LocalFree ") + (memory == &security_descriptor_ ? "descriptor" : "other"));
  return nullptr;
}

Handle FakeSync::CreatePrivateNamespaceW(void* security_descriptor, Handle boundary, const wchar_t* alias) {
  calls.push_back("CreatePrivateNamespaceW " +
                  (security_descriptor == &security_descriptor_ ? security_descriptor_ : std::string("other")) +
                  (boundary == kBoundary ? " boundary " : " other ") + Utf8(alias));
  if (namespace_exists) return Fail<Handle>(win::ERROR_ALREADY_EXISTS, nullptr);
  return kNamespace;
}

Handle FakeSync::OpenPrivateNamespaceW(Handle boundary, const wchar_t* alias) {
  calls.push_back(std::string("OpenPrivateNamespaceW") + (boundary == kBoundary ? " boundary " : " other ") +
                  Utf8(alias));
  if (namespace_open_error) return Fail<Handle>(*namespace_open_error, nullptr);
  return kNamespace;
}

}  // namespace zq
