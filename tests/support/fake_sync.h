// The fake's synchronisation and clock: the threads the tool starts, its
// events, the machine's mutex, the private namespace, sleeps and ticks.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_base.h"

namespace zq {

class FakeSystem;

class FakeSync : public virtual FakeBase {
 public:
  static inline const Handle kMutex = reinterpret_cast<Handle>(0x502);
  static inline const Handle kEvent = reinterpret_cast<Handle>(0x503);
  static inline const Handle kWatchdogThread = reinterpret_cast<Handle>(0x504);
  static inline const Handle kBoundary = reinterpret_cast<Handle>(0x505);
  static inline const Handle kNamespace = reinterpret_cast<Handle>(0x506);

  FakeSync();

  // The renewal mutex: held by another run (until released_after_ms of a
  // wait, or never), left abandoned by one that ended, or not to be had.
  bool mutex_held_by_other = false;
  std::optional<std::uint32_t> mutex_released_after_ms;
  bool mutex_abandoned = false;
  bool mutex_unavailable = false;
  std::string mutex_name;
  // Called at each wait for the mutex that blocks: what happens meanwhile.
  std::function<void(FakeSystem&)> on_mutex_wait;
  std::optional<std::uint32_t> mutex_error;  // CreateMutexA fails with it
  // Private namespaces: without them (Windows XP; Wine, whose
  // CreateBoundaryDescriptorW fails with 126), each call fails with
  // namespace_error; with them, the namespace may already exist (made by
  // an earlier run), and opening it may fail.
  bool private_namespaces = false;
  std::uint32_t namespace_error = 126;
  bool namespace_exists = false;
  std::optional<std::uint32_t> namespace_open_error;

  // The threads the tool starts are not run by themselves: RunThread runs
  // the one started `index`-th (the first: the watchdog), as if its time
  // had come, where a test wants it to. Their started events count as set.
  bool RunThread(std::size_t index = 0);

  std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) override;
  std::uint32_t GetTickCount() override;
  Handle CreateThread(ThreadStart start, void* parameter) override;
  Handle CreateEventA(bool manual_reset, bool initial_state) override;
  bool SetEvent(Handle event) override;
  Handle CreateMutexA(bool initial_owner, const char* name) override;
  Handle OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) override;
  Handle CreateBoundaryDescriptorW(const wchar_t* name, std::uint32_t flags) override;
  bool CreateWellKnownSid(std::uint32_t sid_type, void* sid, std::uint32_t* sid_size) override;
  bool AddSIDToBoundaryDescriptor(Handle* boundary, void* sid) override;
  void DeleteBoundaryDescriptor(Handle boundary) override;
  bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                            void** descriptor) override;
  void* LocalFree(void* memory) override;
  Handle CreatePrivateNamespaceW(void* security_descriptor, Handle boundary, const wchar_t* alias) override;
  Handle OpenPrivateNamespaceW(Handle boundary, const wchar_t* alias) override;

 private:
  std::uint32_t WaitForMutex(std::uint32_t milliseconds);

  std::vector<std::pair<ThreadStart, void*>> threads_;
  std::string security_descriptor_;
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_
