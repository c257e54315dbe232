// The synchronisation part of the seam: waits, sleeps and the clock, the
// unattended run's watchdog thread and its event, the machine's renewal
// mutex, and the security of the named objects the tool makes or finds.
#ifndef ZQRENEW_SYSTEM_SYNC_H_
#define ZQRENEW_SYSTEM_SYNC_H_

#include <cstdint>

#include "system/kernel.h"

namespace zq {

// A thread's start: its parameter in, its exit code out.
using ThreadStart = std::uint32_t (*)(void* parameter);

// TIME_ZONE_INFORMATION, reduced to its biases (minutes, UTC = local + bias).
struct TimeZoneInformation {
  std::int32_t Bias = 0;
  std::int32_t StandardBias = 0;
  std::int32_t DaylightBias = 0;
};

// SYSTEMTIME.
struct SystemTime {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  std::uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

class Sync : public virtual Kernel {
 public:
  // Waits for any kernel object (a process, a thread, an event, a mutex),
  // sleeps, and the milliseconds since the system started.
  virtual std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) = 0;
  virtual std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) = 0;
  virtual std::uint32_t GetTickCount() = 0;
  // The local time, and its offset from UTC: which bias holds now, or
  // TIME_ZONE_ID_INVALID (the run log's header, its closing line, the
  // detection record).
  virtual void GetLocalTime(SystemTime* time) = 0;
  virtual std::uint32_t GetTimeZoneInformation(TimeZoneInformation* information) = 0;

  // The unattended run's watchdog thread, and one renewal at a time on a
  // machine (a named mutex). Handles are null on failure.
  virtual Handle CreateThread(ThreadStart start, void* parameter) = 0;
  virtual Handle CreateEventA(bool manual_reset, bool initial_state) = 0;
  virtual bool SetEvent(Handle event) = 0;
  virtual Handle CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) = 0;
  virtual bool ReleaseMutex(Handle mutex) = 0;
  // The same mutex opened by name, never made: for /check, which only
  // looks whether another renewal holds it.
  virtual Handle OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) = 0;

  // Who made a named object that existed already: its owner, which only
  // the owner's own processes, Administrators and SYSTEM may be (0, or the
  // code of the failure; the descriptor, which holds the owner, is handed
  // back with LocalFree), and the security descriptor a named object is
  // made with (handed back with LocalFree too).
  virtual std::uint32_t GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info,
                                        void** owner, void** group, void** dacl, void** sacl,
                                        void** security_descriptor) = 0;
  virtual bool IsWellKnownSid(void* sid, std::uint32_t sid_type) = 0;
  virtual bool EqualSid(void* sid1, void* sid2) = 0;
  // TokenUser only: the buffer receives a TOKEN_USER, whose first field is
  // the user's SID.
  virtual bool GetTokenInformation(Handle token, std::uint32_t information_class, void* information,
                                   std::uint32_t length, std::uint32_t* return_length) = 0;
  virtual bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                    void** descriptor) = 0;
  // A SID's string form (S-1-5-...), handed back with LocalFree.
  virtual bool ConvertSidToStringSidW(void* sid, char16_t** text) = 0;
  virtual void* LocalFree(void* memory) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_SYNC_H_
