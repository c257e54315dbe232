#include "support/fake_sync.h"

#include <cstring>

#include "support/fake_system.h"
#include "support/sddl.h"

namespace zq {

FakeSync::FakeSync() {
  AddObject(kMutex, FakeObject{"mutex",
                               [this] {
                                 // The tool's last handle goes; an owned mutex is left
                                 // abandoned to whoever else holds it open.
                                 if (mutex_handles > 0 && --mutex_handles == 0) mutex_owned_by_tool = false;
                                 return true;
                               },
                               [this](std::uint32_t ms) { return WaitForMutex(ms); },
                               {}});
  // No wait function is given, so WaitForSingleObject on this handle fails with
  // ERROR_INVALID_HANDLE.
  AddObject(kWatchdogThread, FakeObject{"watchdog", {}, {}, {}});
}

std::uint32_t FakeSync::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
  FakeObject* found = Object(object);
  const bool waitable = found != nullptr && found->wait;
  calls.push_back("WaitForSingleObject " + (waitable ? found->name : std::string("other")) + " " +
                  std::to_string(milliseconds));
  if (!waitable) return Fail(win::ERROR_INVALID_HANDLE, win::WAIT_FAILED);
  return found->wait(milliseconds);
}

std::uint32_t FakeSync::SleepEx(std::uint32_t milliseconds, bool alertable) {
  calls.push_back("SleepEx " + std::to_string(milliseconds) + (alertable ? " alertable" : ""));
  // An endless sleep that nothing can wake would hang the test, so it leaves the thread's function
  // by an exception. An endless alertable sleep returns at once instead, as if woken, and no time
  // passes.
  if (milliseconds == win::INFINITE && !alertable) throw ThreadStopped{};
  if (milliseconds != win::INFINITE) Elapse(milliseconds);
  return 0;
}

std::uint32_t FakeSync::GetTickCount() {
  calls.push_back("GetTickCount");
  return tick_count;
}

void FakeSync::GetLocalTime(SystemTime* time) {
  calls.push_back("GetLocalTime");
  *time = local_time;
}

std::uint32_t FakeSync::GetTimeZoneInformation(TimeZoneInformation* information) {
  calls.push_back("GetTimeZoneInformation");
  *information = time_zone;
  return time_zone_id;
}

Handle FakeSync::CreateThread(ThreadStart start, void* parameter) {
  calls.push_back("CreateThread");
  threads_.emplace_back(start, parameter);
  ++starts_to_await_;
  return HandOut(kWatchdogThread);
}

// Returns true only when the thread's function returns; a ThreadStopped thrown inside it goes on
// to the caller. The entry stays in threads_, so the index remains valid and the thread can be run
// again.
bool FakeSync::RunThread(std::size_t index) {
  if (index >= threads_.size()) return false;
  threads_[index].first(threads_[index].second);
  return true;
}

Handle FakeSync::CreateEventA(bool manual_reset, bool initial_state) {
  calls.push_back(std::string("CreateEventA") + (manual_reset ? " manual" : "") + (initial_state ? " set" : ""));
  const Handle event = NewHandle();
  events_[event] = Event{manual_reset, initial_state};
  AddObject(event, FakeObject{"event",
                              [this, event] {
                                events_.erase(event);
                                RemoveObject(event);
                                return true;
                              },
                              [this, event](std::uint32_t ms) { return WaitForEvent(event, ms); },
                              {}});
  return event;
}

bool FakeSync::SetEvent(Handle event) {
  const auto found = events_.find(event);
  calls.push_back(std::string("SetEvent ") + (found != events_.end() ? "event" : "other"));
  if (found == events_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  found->second.set = true;
  return true;
}

std::uint32_t FakeSync::WaitForEvent(Handle handle, std::uint32_t milliseconds) {
  Event& event = events_.at(handle);
  if (event.set) {
    // A wait that succeeds resets an auto-reset event, while a manual one stays set.
    event.set = event.manual_reset;
    return win::WAIT_OBJECT_0;
  }
  // No thread has really run, so the first wait after a CreateThread counts as signalled. With one
  // thread started and an unset auto-reset event, a wait of 100 ms gives WAIT_OBJECT_0, and a
  // second one passes 100 ms and gives WAIT_TIMEOUT.
  if (starts_to_await_ > 0) {
    --starts_to_await_;
    event.set = event.manual_reset;  // set by the new thread, and taken
    return win::WAIT_OBJECT_0;
  }
  if (milliseconds == win::INFINITE) throw ThreadStopped{};
  Elapse(milliseconds);
  return win::WAIT_TIMEOUT;
}

std::string FakeSync::DescriptorText(const SecurityAttributes* attributes) {
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return "none";
  const auto found = security_memory_.find(attributes->lpSecurityDescriptor);
  return found != security_memory_.end() ? *found->second : "other";
}

std::string FakeSync::OwnerFrom(const SecurityAttributes* attributes) {
  const std::string text = DescriptorText(attributes);
  const std::string owner = testing_support::ParseSddl(text).owner;
  return owner.empty() ? default_owner : owner;
}

Handle FakeSync::CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) {
  mutex_descriptor = DescriptorText(attributes);
  calls.push_back(std::string("CreateMutexA ") + (initial_owner ? "owned " : "") + name + " [" + mutex_descriptor + "]");
  mutex_name = name;
  if (mutex_error) return Fail<Handle>(*mutex_error, nullptr);
  if (mutex_unavailable) return Fail<Handle>(win::ERROR_NOT_ENOUGH_MEMORY, nullptr);
  if (MutexExists()) {
    // What the tool's own handles keep has the owner it was made with.
    if (mutex_handles == 0) owners_[kMutex] = mutex_owner;
    last_error = win::ERROR_ALREADY_EXISTS;
  } else {
    owners_[kMutex] = OwnerFrom(attributes);
    if (!MayOwn(*owners_[kMutex])) return Fail<Handle>(1307u, nullptr);  // ERROR_INVALID_OWNER
    last_error = 0;
    // Made anew and asked for, it is the maker's (one that existed is not).
    if (initial_owner) mutex_owned_by_tool = true;
  }
  ++mutex_handles;
  return HandOut(kMutex);
}

bool FakeSync::ReleaseMutex(Handle mutex) {
  calls.push_back(std::string("ReleaseMutex ") + (mutex == kMutex ? "mutex" : "other"));
  if (mutex != kMutex) return Fail(win::ERROR_INVALID_HANDLE, false);
  // Ownership is gained in WaitForMutex, so a release without a successful wait before it fails.
  // Releasing leaves mutex_handles alone: the handle still has to be closed.
  if (!mutex_owned_by_tool) return Fail(288u, false);  // ERROR_NOT_OWNER
  mutex_owned_by_tool = false;
  return true;
}

Handle FakeSync::OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) {
  calls.push_back("OpenMutexA " + Hex(desired_access) + (inherit_handle ? " inherit " : " ") + name);
  mutex_name = name;
  if (mutex_error) return Fail<Handle>(*mutex_error, nullptr);
  // The mutex exists while a handle to it is open.
  if (!MutexExists()) return Fail<Handle>(win::ERROR_FILE_NOT_FOUND, nullptr);
  if (mutex_handles == 0) owners_[kMutex] = mutex_owner;
  ++mutex_handles;
  return HandOut(kMutex);
}

std::uint32_t FakeSync::WaitForMutex(std::uint32_t milliseconds) {
  // Abandonment is reported once: the flag is cleared and the tool owns the mutex, as Windows
  // grants ownership with WAIT_ABANDONED too.
  if (mutex_abandoned) {
    mutex_abandoned = false;
    mutex_owned_by_tool = true;
    return win::WAIT_ABANDONED;
  }
  if (!mutex_held_by_other) {
    mutex_owned_by_tool = true;
    return win::WAIT_OBJECT_0;
  }
  // Runs before mutex_released_after_ms is read, so the hook can still change how this very wait
  // ends. A wait of 0 ms is a mere poll and does not call it. With a release after 500 ms, a wait
  // of 600 gets the mutex and one of 400 times out.
  if (milliseconds != 0 && on_mutex_wait) on_mutex_wait(whole());
  if (mutex_released_after_ms && *mutex_released_after_ms <= milliseconds) {
    mutex_held_by_other = false;
    mutex_owned_by_tool = true;
    return win::WAIT_OBJECT_0;
  }
  // A wait that would never end.
  if (milliseconds == win::INFINITE) return Fail(win::ERROR_INVALID_HANDLE, win::WAIT_FAILED);
  Elapse(milliseconds);
  return win::WAIT_TIMEOUT;
}

std::uint32_t FakeSync::GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info,
                                        void** owner, void** group, void** dacl, void** sacl,
                                        void** security_descriptor) {
  FakeObject* object = Object(handle);
  calls.push_back("GetSecurityInfo " + (object != nullptr ? object->name : std::string("other")) + " " +
                  std::to_string(object_type) + " " + Hex(security_info));
  if (group != nullptr) *group = nullptr;
  if (dacl != nullptr) *dacl = nullptr;
  if (sacl != nullptr) *sacl = nullptr;
  // The code is returned directly, as GetSecurityInfo does, and last_error is not set.
  if (object == nullptr) return win::ERROR_INVALID_HANDLE;
  // Held as its descriptor; the owner points into it.
  const std::optional<std::string> made_by = owners_[handle];
  auto descriptor = std::make_unique<std::string>(made_by.value_or(""));
  void* memory = descriptor.get();
  if (owner != nullptr) *owner = made_by ? memory : nullptr;
  if (security_descriptor != nullptr) *security_descriptor = memory;
  security_memory_[memory] = std::move(descriptor);
  return 0;
}

bool FakeSync::IsWellKnownSid(void* sid, std::uint32_t sid_type) {
  // The pointer must lead to a std::string, as those from GetSecurityInfo and GetTokenInformation
  // do; the bytes of a real SID would be misread. The same holds for EqualSid.
  const std::string& text = *static_cast<const std::string*>(sid);
  calls.push_back("IsWellKnownSid " + text + " " + std::to_string(sid_type));
  return (sid_type == win::WinBuiltinAdministratorsSid && text == "BA") ||
         (sid_type == win::WinLocalSystemSid && text == "SY");
}

bool FakeSync::EqualSid(void* sid1, void* sid2) {
  calls.push_back("EqualSid");
  return *static_cast<const std::string*>(sid1) == *static_cast<const std::string*>(sid2);
}

bool FakeSync::GetTokenInformation(Handle token, std::uint32_t information_class, void* information,
                                   std::uint32_t length, std::uint32_t* return_length) {
  calls.push_back("GetTokenInformation " + std::to_string(information_class));
  (void)token;
  *return_length = 2 * sizeof(void*) + 28;
  if (information_class != win::TokenUser) return NotModelled(calls.back(), false);
  if (length < *return_length) return Fail(122u, false);  // ERROR_INSUFFICIENT_BUFFER
  token_user_ = user_sid;
  void* sid = &token_user_;
  std::memcpy(information, &sid, sizeof sid);
  return true;
}

bool FakeSync::ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                    void** descriptor) {
  auto made = std::make_unique<std::string>(Utf8(text));
  calls.push_back("ConvertStringSecurityDescriptorToSecurityDescriptorW " + *made + " " + std::to_string(revision));
  *descriptor = made.get();
  // The key is the same address the caller was given, which is how DescriptorText and LocalFree
  // find the text again. The text is stored unparsed, so no descriptor is rejected here.
  security_memory_[made.get()] = std::move(made);
  return true;
}

bool FakeSync::ConvertSidToStringSidW(void* sid, char16_t** text) {
  calls.push_back("ConvertSidToStringSidW");
  if (sid == nullptr) return Fail(win::ERROR_INVALID_PARAMETER, false);
  auto made = std::make_unique<std::u16string>(Utf16(*static_cast<const std::string*>(sid)));
  *text = made->data();
  sid_texts_[made->data()] = std::move(made);
  return true;
}

void* FakeSync::LocalFree(void* memory) {
  const auto found = security_memory_.find(memory);
  const auto sid_text = sid_texts_.find(memory);
  calls.push_back(std::string("LocalFree ") + (found != security_memory_.end()  ? "descriptor"
                                               : sid_text != sid_texts_.end() ? "sid"
                                                                               : "other"));
  if (found != security_memory_.end()) security_memory_.erase(found);
  if (sid_text != sid_texts_.end()) sid_texts_.erase(sid_text);
  return nullptr;
}

void FakeSync::EndSync() {
  mutex_owned_by_tool = false;
  mutex_handles = 0;
  threads_.clear();
  starts_to_await_ = 0;
  // Must come before events_ is cleared, since the handles to remove are read from it. The mutex
  // and thread objects added by the constructor stay registered.
  for (const auto& event : events_) RemoveObject(event.first);
  events_.clear();
}

}  // namespace zq
