// The fake's synchronisation and clock: the waits for every waitable object
// (each object of the handle table says how it is waited for), the threads
// the tool starts, its events, the machine's mutex, sleeps, ticks and the
// local time; and the security of the
// named objects, as Windows keeps it: each has the owner it was made with
// (its security descriptor's, else the token's default), and the tool's
// process runs as one user.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_base.h"
#include "system/sync.h"

namespace zq {

class FakeSystem;

class FakeSync : public virtual FakeBase, public virtual Sync {
 public:
  static inline const Handle kMutex = reinterpret_cast<Handle>(0x502);
  static inline const Handle kWatchdogThread = reinterpret_cast<Handle>(0x504);

  FakeSync();

  // The local time, and its zone: Central European Time in winter by
  // default (UTC = local time - 60 min), on Friday 18 December 2026.
  SystemTime local_time{2026, 12, 5, 18, 9, 5, 7, 0};
  std::uint32_t time_zone_id = win::TIME_ZONE_ID_STANDARD;
  TimeZoneInformation time_zone{-60, 0, -60};

  // The renewal mutex. A named object exists while a handle to it is open:
  // another run holds it owned (until released_after_ms of a wait, or
  // never); a run that ended while another process held it open left it
  // abandoned; another process holds it open without owning it (a /check,
  // or any process at all); or it is not to be had.
  bool mutex_held_by_other = false;
  std::optional<std::uint32_t> mutex_released_after_ms;
  bool mutex_abandoned = false;
  bool mutex_open_elsewhere = false;
  bool mutex_unavailable = false;
  std::string mutex_name;
  // Called at each wait for the mutex that blocks: what happens meanwhile.
  std::function<void(FakeSystem&)> on_mutex_wait;
  std::optional<std::uint32_t> mutex_error;  // CreateMutexA fails with it
  // Whether the tool's process owns it now (taken and not released), and
  // how many handles to it the tool's process holds open.
  bool mutex_owned_by_tool = false;
  int mutex_handles = 0;

  // Security. Owners are "BA" (Administrators), "SY" (SYSTEM) or a user's
  // SID; an object made with a descriptor that names no owner gets the
  // token's default owner. The existing objects of the scripts above have
  // existing_owner (none: made with no security descriptor at all).
  std::string user_sid = "S-1-5-21-1085031214-1563985344-725345543-1001";
  std::string default_owner = "BA";  // an elevated administrator's
  // The groups of the token that may own what it makes: Administrators for
  // an elevated administrator and for SYSTEM; none for a filtered
  // administrator's token or a standard user's. An object or a file made
  // with a descriptor whose owner is neither these nor the token's user
  // fails with 1307 (ERROR_INVALID_OWNER), as on Windows.
  std::set<std::string> owner_groups = {"BA"};
  bool MayOwn(const std::string& owner) const { return owner == user_sid || owner_groups.count(owner) != 0; }
  std::optional<std::string> mutex_owner = std::string("BA");
  // What the named objects were made with, as SDDL: the last of each.
  std::string mutex_descriptor;
  std::string job_descriptor;

  // The threads the tool starts are not run by themselves: RunThread runs
  // the one started `index`-th (the first: the watchdog), as if its time
  // had come, where a test wants it to. What a new thread does first, set
  // the event its starter waits for, is taken as done: the first wait for
  // an event that is not set, after a thread was started, returns as that
  // thread's start.
  bool RunThread(std::size_t index = 0);

  // Events, as Windows keeps them: each its own object, set until a wait
  // returns (auto-reset) or for good (manual reset), gone once closed
  // (SetEvent and waits then fail with 6). A wait for an event that is not
  // set ends after its time; one without a limit never ends, as no other
  // thread of the fake runs meanwhile: the waiting thread stops there for
  // good (ThreadStopped).
  std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
  std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) override;
  std::uint32_t GetTickCount() override;
  void GetLocalTime(SystemTime* time) override;
  std::uint32_t GetTimeZoneInformation(TimeZoneInformation* information) override;
  Handle CreateThread(ThreadStart start, void* parameter) override;
  Handle CreateEventA(bool manual_reset, bool initial_state) override;
  bool SetEvent(Handle event) override;
  Handle CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) override;
  bool ReleaseMutex(Handle mutex) override;
  Handle OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) override;
  std::uint32_t GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info, void** owner,
                                void** group, void** dacl, void** sacl, void** security_descriptor) override;
  bool IsWellKnownSid(void* sid, std::uint32_t sid_type) override;
  bool EqualSid(void* sid1, void* sid2) override;
  bool GetTokenInformation(Handle token, std::uint32_t information_class, void* information, std::uint32_t length,
                           std::uint32_t* return_length) override;
  bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                            void** descriptor) override;
  bool ConvertSidToStringSidW(void* sid, char16_t** text) override;
  void* LocalFree(void* memory) override;

  // The owner an object made now gets from these attributes.
  std::string OwnerFrom(const SecurityAttributes* attributes);
  // The SDDL of these attributes' descriptor ("none" without one).
  std::string DescriptorText(const SecurityAttributes* attributes);

 protected:
  // The tool's process has ended: what it held goes.
  void EndSync();

 private:
  std::uint32_t WaitForMutex(std::uint32_t milliseconds);
  std::uint32_t WaitForEvent(Handle event, std::uint32_t milliseconds);
  bool MutexExists() const {
    return mutex_handles > 0 || mutex_held_by_other || mutex_abandoned || mutex_open_elsewhere;
  }

  std::vector<std::pair<ThreadStart, void*>> threads_;
  int starts_to_await_ = 0;  // threads started whose start no wait has taken yet
  struct Event {
    bool manual_reset;
    bool set;
  };
  std::map<Handle, Event> events_;
  // Memory the security calls hand out (descriptors, SIDs), until LocalFree.
  std::map<void*, std::unique_ptr<std::string>> security_memory_;
  std::map<void*, std::unique_ptr<std::u16string>> sid_texts_;
  std::string token_user_;  // what GetTokenInformation's SID points to
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_SYNC_H_
