// What every part of the fake system shares: the log of the calls made, the
// last error, the clock, and one table of the handles it has handed out,
// whose objects know how they are closed, waited for and written to. It
// implements the calls every part of the seam has (system/kernel.h); each
// part (fake_registry.h, fake_loader.h, ...) implements its own part's
// calls on top of it; FakeSystem puts them together.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_BASE_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_BASE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/kernel.h"

namespace zq {

// What ExitProcess throws in the fake, so that a test can watch a run end.
struct ProcessExit {
  std::uint32_t code;
};

// What SleepEx(INFINITE) throws in the fake: a thread that stops for good
// while the process is being ended.
struct ThreadStopped {};

// Runs `body`, which the fake's ExitProcess, or its TerminateProcess of the
// tool's own process, may end: the exit status then; none when it returned.
template <typename Body>
std::optional<std::uint32_t> ExitOf(Body&& body) {
  try {
    body();
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

class FakeSystem;

// An object behind a handle, as the call log names it. Each call it does
// not answer fails as Win32 fails on a handle of the wrong kind.
struct FakeObject {
  std::string name;
  std::function<bool()> close;                       // CloseHandle: what it reports
  std::function<std::uint32_t(std::uint32_t)> wait;  // WaitForSingleObject, with its milliseconds
  std::function<bool(const std::string&)> write;     // WriteFile, with its bytes
  // ReadFile of a pipe: up to the bytes asked for; false with the last
  // error set when the pipe is closed.
  std::function<bool(std::string& bytes, std::uint32_t most)> read = nullptr;
};

// The log of the calls made, one entry per call, in order. A test may stop
// the tool's thread at a call and let another run there (`on_call`, told of
// each entry as it is added), which makes each interleaving a plain test.
// The other may be a thread of the test's own (support/turns.h), which
// makes calls while the first waits in its hook: each thread is told of its
// own calls, and a hook never of the calls it makes itself.
class CallLog : public std::vector<std::string> {
 public:
  void push_back(std::string call) {
    std::vector<std::string>::push_back(call);
    if (on_call && !in_hook_) {
      in_hook_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{in_hook_};
      on_call(call);  // its own copy: the log may grow meanwhile
    }
  }
  std::function<void(const std::string&)> on_call;

 private:
  static inline thread_local bool in_hook_ = false;
};

class FakeBase : public virtual Kernel {
 public:
  FakeBase() = default;
  // Its objects and hooks refer to it where it stands.
  FakeBase(const FakeBase&) = delete;
  FakeBase& operator=(const FakeBase&) = delete;

  static inline const Handle kCurrentProcess = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));

  CallLog calls;
  std::uint32_t last_error = 0;
  // The bytes written to each pipe that no read has taken yet, by the
  // handle of its read end; whether every write end of that pipe has
  // closed (the processes' part, which makes pipes, knows).
  std::map<Handle, std::string> pipe_bytes;
  virtual bool PipeWriterGone(Handle) { return false; }
  // The clock: GetTickCount gives it; sleeps and waits that run their time
  // advance it. On Windows they end late (the timer's granularity, 10 to
  // 16 ms): each that lasts at all lasts this much more than asked.
  std::uint32_t tick_count = 1000000;
  std::uint32_t sleep_late_ms = 0;

  std::uint32_t GetLastError() override;
  // As on Windows, a handle that was never handed out, or is closed
  // already, is refused with 6 (ERROR_INVALID_HANDLE): the log shows
  // "CloseHandle unknown" or "CloseHandle closed <name>". Such a close is a
  // fault of the tool's (the value may name another object by then), and
  // fails the test it happens in, unless the test closes one on purpose.
  bool CloseHandle(Handle object) override;
  bool bad_close_fails_the_test = true;
  // What a call the fake has no model of answers (see NotModelled).
  static constexpr std::uint32_t kCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
  // `handle` is handed out once more: it may be closed once more. A test
  // that holds one of the fake's fixed objects itself hands it out so.
  Handle HandOut(Handle handle) {
    ++handed_out_[handle];
    return handle;
  }

 protected:
  // The whole fake, as the tests' hooks are handed it.
  FakeSystem& whole() { return *whole_; }
  FakeSystem* whole_ = nullptr;

  // A sleep or a wait of `milliseconds` runs its time, and ends late.
  void Elapse(std::uint32_t milliseconds) {
    if (milliseconds != 0) tick_count += milliseconds + sleep_late_ms;
  }
  // The object behind a handle, or null.
  FakeObject* Object(Handle handle) {
    const auto found = objects_.find(handle);
    return found != objects_.end() ? &found->second : nullptr;
  }
  // The owners of the named objects behind handles, as GetSecurityInfo
  // reads them ("BA", "SY" or a user's SID); none where one has no
  // security descriptor.
  std::map<Handle, std::optional<std::string>> owners_;
  // A handle never handed out before.
  Handle NewHandle() { return HandOut(reinterpret_cast<Handle>(next_handle_++)); }

  // Puts `object` in the table under `handle`.
  void AddObject(Handle handle, FakeObject object) { objects_[handle] = std::move(object); }
  void RemoveObject(Handle handle) { objects_.erase(handle); }
  // Fails the call: sets the last error and gives `result`.
  template <typename Result>
  Result Fail(std::uint32_t code, Result result) {
    last_error = code;
    return result;
  }
  // A call with arguments the fake has no model of (a new use of a call):
  // refused with ERROR_CALL_NOT_IMPLEMENTED, and the test it happens in
  // fails, so that the fake learns Windows' answer before the tool relies
  // on one.
  template <typename Result>
  Result NotModelled(const std::string& call, Result result) {
    ReportNotModelled(call);
    return Fail(kCallNotImplemented, result);
  }


 private:
  static void ReportNotModelled(const std::string& call);
  std::map<Handle, FakeObject> objects_;
  std::map<Handle, int> handed_out_;  // how many times each may still be closed
  std::uintptr_t next_handle_ = 0x1000;
};

// A number as the call log shows flags: 0x1F.
std::string Hex(std::uint32_t value);

// UTF-8 to UTF-16 and back, for the fake's texts and call log.
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);
std::string Utf8(const wchar_t* text);

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_BASE_H_
